// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and removing a handed-off file (see HandOffFile.h).
#include "platform/HandOffFile.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::fileprim
{

namespace
{

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool takeHandOffFile(const QString &path, quint32 uid, QByteArray &content, QString *refusal, qint64 maxBytes)
{
    // Returns false so that each check can report its reason and leave in one statement.
    auto refuse = [&](const QString &why) {
        if (refusal)
            *refusal = why;
        return false;
    };
    const QByteArray bytes = fileNameToBytes(path);
    // "/run/x.txt" gives slash 4, folder "/run" and name "x.txt"; "/x.txt" gives slash 0, whose
    // folder is "/" and not an empty string. "/run/" has no name after the slash and is refused,
    // as is an empty path.
    const int slash = bytes.lastIndexOf('/');
    if (!bytes.startsWith('/') || slash == bytes.size() - 1)
        return refuse(QStringLiteral("not an absolute file path"));
    const QByteArray folderPath = slash == 0 ? QByteArray("/") : bytes.left(slash);
    const QByteArray name = bytes.mid(slash + 1);
    if (name == "." || name == "..")
        return refuse(QStringLiteral("not an absolute file path"));

    Fd folder{::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        return refuse(errorText(errno));
    // Opened before anything is known about it, hence the flags: a symbolic link as the last
    // component fails, a FIFO without a writer does not block the open, and a terminal does not
    // become the controlling one.
    Fd file{::openat(folder.fd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0)
        return refuse(errorText(errno));
    struct stat st;
    // Asks the descriptor, not the path, so type, owner, mode and size all describe the very file
    // that is read below.
    if (::fstat(file.fd, &st) != 0)
        return refuse(errorText(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    if (st.st_uid != uid)
        return refuse(QStringLiteral("owned by another user"));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("writable by other users"));
    if (st.st_size > maxBytes)
        return refuse(QStringLiteral("too large"));

    // The name is removed only while it still names the file that was checked.
    struct stat now;
    // Device and inode together identify a file. If the name is gone or now leads elsewhere, it is
    // left alone and the read goes on: the open descriptor keeps the content reachable without a
    // name.
    if (::fstatat(folder.fd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        ::unlinkat(folder.fd, name.constData(), 0);

    // The limit is passed again because the file may have grown since its size was checked; EFBIG
    // then gives the same reason as the check above.
    if (const int error = readToEnd(file.fd, content, maxBytes))
        return refuse(error == EFBIG ? QStringLiteral("too large") : errorText(error));
    return true;
}

} // namespace qb::fileprim
