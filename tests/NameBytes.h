// SPDX-License-Identifier: GPL-3.0-or-later
// File names made of raw bytes for tests: every byte from 0x01 to 0xFF except "/", a look at a
// tree as the kernel holds it (names as bytes, never through a text conversion), and a
// temporary folder removed whole whatever its names.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qbtest {

// Three names that together hold each byte 0x01..0xFF except '/' once, in ascending order
// (a name holds at most 255 bytes, and a trash record adds ".trashinfo" to it).
inline QList<QByteArray> everyByteNames()
{
    QByteArray all;
    for (int b = 1; b <= 0xFF; ++b)
        if (b != '/')
            all += char(b);
    const qsizetype third = (all.size() + 2) / 3;
    return {all.left(third), all.mid(third, third), all.mid(2 * third)};
}

// Creates the file `path` (bytes) with `content`; false on failure.
inline bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Every entry below `root` by its relative path of bytes: a file maps to its content, a folder
// to "<folder>", a link to "<link>" + its target. Empty when `root` cannot be read.
inline void rawTreeInto(const QByteArray &root, const QByteArray &relative, QMap<QByteArray, QByteArray> &out)
{
    DIR *dir = ::opendir((relative.isEmpty() ? root : root + '/' + relative).constData());
    if (!dir)
        return;
    while (dirent *d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        const QByteArray rel = relative.isEmpty() ? QByteArray(d->d_name) : relative + '/' + d->d_name;
        const QByteArray full = root + '/' + rel;
        struct stat st;
        if (::lstat(full.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out.insert(rel, "<folder>");
            rawTreeInto(root, rel, out);
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(full.constData(), target.data(), size_t(target.size()));
            out.insert(rel, "<link>" + target.left(n < 0 ? 0 : n));
        } else {
            QByteArray content;
            const int fd = ::open(full.constData(), O_RDONLY | O_CLOEXEC);
            char buf[65536];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                content.append(buf, n);
            if (fd >= 0)
                ::close(fd);
            out.insert(rel, content);
        }
    }
    ::closedir(dir);
}

inline QMap<QByteArray, QByteArray> rawTree(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> out;
    rawTreeInto(root, {}, out);
    return out;
}

// Removes `path` and everything below it by the names' bytes (QDir::removeRecursively() stops at
// a name that is not UTF-8); a link is removed as the link. True when nothing of it is left.
inline bool removeRawTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    ::chmod(path.constData(), 0700); // a folder of mode 0555 gives its entries up (for a user)
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(path.constData())) {
        while (dirent *d = ::readdir(dir))
            if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
                names << QByteArray(d->d_name);
        ::closedir(dir);
    }
    for (const QByteArray &name : std::as_const(names))
        removeRawTree(path + '/' + name);
    return ::rmdir(path.constData()) == 0;
}

// A temporary folder (made as QTemporaryDir makes it from `templatePath`) that goes whole with
// the object, whatever bytes the names below it hold.
class ScratchFolder
{
public:
    explicit ScratchFolder(const QString &templatePath) : m_dir(templatePath) { m_dir.setAutoRemove(false); }
    ~ScratchFolder()
    {
        if (m_dir.isValid())
            removeRawTree(QFile::encodeName(m_dir.path()));
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace qbtest
