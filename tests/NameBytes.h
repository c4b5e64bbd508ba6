// SPDX-License-Identifier: GPL-3.0-or-later
// File names made of raw bytes for tests: every byte from 0x01 to 0xFF except "/", and a look
// at a tree as the kernel holds it (names as bytes, never through a text conversion).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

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

} // namespace qbtest
