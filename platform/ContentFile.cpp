// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a user's file to read its content.
#include "platform/ContentFile.h"

#include "platform/FileName.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb
{

// Classifies what a path leads to from its stat mode, and hands out a descriptor for reading only
// when it is a regular file. The queries by path follow symbolic links and describe one moment
// only, so openFileForContent() does not build on them: it opens first and then judges the open
// descriptor, which keeps naming the same file even if the path is replaced meanwhile.
ItemKind itemKindOfMode(quint32 mode)
{
    if (S_ISREG(mode))
        return ItemKind::File;
    if (S_ISDIR(mode))
        return ItemKind::Folder;
    if (S_ISFIFO(mode))
        return ItemKind::Fifo;
    if (S_ISSOCK(mode))
        return ItemKind::Socket;
    if (S_ISCHR(mode))
        return ItemKind::CharDevice;
    if (S_ISBLK(mode))
        return ItemKind::BlockDevice;
    return ItemKind::Other;
}

ItemKind itemKindOf(const QString &path)
{
    struct stat st;
    // Every stat failure ends here, so a dangling link or a folder that may not be searched also
    // counts as Missing.
    if (path.isEmpty() || ::stat(fileNameToBytes(path).constData(), &st) != 0)
        return ItemKind::Missing;
    return itemKindOfMode(st.st_mode);
}

QDateTime modificationTimeOf(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(fileNameToBytes(path).constData(), &st) != 0)
        return {};
    // Nanoseconds are cut to whole milliseconds: 5 s and 1999999 ns give 5001.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

bool sameItemFollowingLinks(const QString &a, const QString &b)
{
    struct stat sa, sb;
    // Inode numbers are unique only within one device, so both must match; two paths that cannot
    // be examined are never the same item.
    return !a.isEmpty() && !b.isEmpty() && ::stat(fileNameToBytes(a).constData(), &sa) == 0 &&
           ::stat(fileNameToBytes(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool openFileForContent(const QString &path, QFile &file, QString *error, ItemKind *kind)
{
    auto fail = [&](ItemKind k, int err) {
        if (kind)
            *kind = k;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    };
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // Failures other than ENOENT report File, with errno giving the reason.
    if (fd < 0)
        return fail(errno == ENOENT ? ItemKind::Missing : ItemKind::File, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Kept before close(), which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(ItemKind::File, err);
    }
    const ItemKind k = itemKindOfMode(st.st_mode);
    if (k != ItemKind::File) {
        ::close(fd);
        return fail(k, k == ItemKind::Folder ? EISDIR : EINVAL);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success `file` owns the descriptor and closes it; until then each failing path must.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(ItemKind::File, EIO);
    }
    if (kind)
        *kind = ItemKind::File;
    return true;
}

void adviseSequentialReading(const QFile &file)
{
    // The handle is -1 while no file is open; length 0 means up to the end.
    if (file.handle() >= 0)
        ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

} // namespace qb
