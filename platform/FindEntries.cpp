// SPDX-License-Identifier: GPL-3.0-or-later
// Entry facts over statx, never following links (see FindEntries.h).
#include "platform/FindEntries.h"

#include "platform/FileName.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::findentries
{

namespace
{

FILETIME fileTimeOf(const struct statx_timestamp &t)
{
    return fileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

// Shared by entryOf and listFolder, whose statx calls don't follow links, so a link is described
// by its own mode, size and times.
void fill(const struct statx &st, const QString &name, FoundEntry &out)
{
    out.name = name;
    out.mode = st.stx_mode;
    out.attributes = attributesOfMode(st.stx_mode, name);
    out.size = S_ISDIR(st.stx_mode) ? 0 : qint64(st.stx_size);
    out.lastWriteTime = fileTimeOf(st.stx_mtime);
    // A file system that keeps no birth time leaves this bit clear in the returned mask; the
    // creation time is then zero.
    out.creationTime = (st.stx_mask & STATX_BTIME) ? fileTimeOf(st.stx_btime) : FILETIME{};
    out.uid = st.stx_uid;
    out.gid = st.stx_gid;
}

// Every field that fill reads needs its bit here, since statx need not supply what was not asked
// for.
constexpr unsigned StatxMask =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_UID | STATX_GID;

} // namespace

bool FoundEntry::isFolder() const
{
    return S_ISDIR(mode);
}
bool FoundEntry::isLink() const
{
    return S_ISLNK(mode);
}

QString userNameOf(quint32 uid)
{
    passwd pw{};
    passwd *found = nullptr;
    char buf[4096];
    // An unknown uid is no error: the call returns 0 and leaves `found` null, so both are tested.
    // The name points into `buf` and must be converted before returning.
    if (::getpwuid_r(uid_t(uid), &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_name)
        return {};
    return fileNameFromBytes(QByteArray(found->pw_name));
}

QString groupNameOf(quint32 gid)
{
    group gr{};
    group *found = nullptr;
    char buf[4096];
    if (::getgrgid_r(gid_t(gid), &gr, buf, sizeof buf, &found) != 0 || !found || !found->gr_name)
        return {};
    return fileNameFromBytes(QByteArray(found->gr_name));
}

quint32 processUid()
{
    return ::getuid();
}

quint32 processGid()
{
    return ::getgid();
}

quint32 attributesOfMode(quint32 mode, const QString &name)
{
    // A regular file of mode 0100644 (0x81A4) gives 0x81A48000 here, and 0x81A48020 once the
    // archive bit is added.
    quint32 a = UnixModeExtension | (quint32(mode & 0xFFFF) << 16);
    if (S_ISDIR(mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else
        a |= FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit counts, not whether this process may write.
    if (!(mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    if (name.startsWith(u'.'))
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

bool entryOf(const QString &path, FoundEntry &out, int *err)
{
    struct statx st;
    if (::statx(AT_FDCWD, fileNameToBytes(path).constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatxMask,
                &st) != 0) {
        if (err)
            *err = errno;
        return false;
    }
    // "/a/b.txt" gives "b.txt"; a path without a slash is the name itself.
    const qsizetype slash = path.lastIndexOf(u'/');
    fill(st, slash < 0 ? path : path.mid(slash + 1), out);
    return true;
}

int listFolder(const QString &folder, const std::function<void(const FoundEntry &)> &sink)
{
    const int fd = openPath(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    // On success the stream owns `fd` and closedir closes it; on failure it is still ours to
    // close, with errno saved first because close may change it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared each round because statx or `sink` may have left a value.
        errno = 0;
        struct dirent *d = ::readdir(dir);
        if (!d) {
            result = errno;
            break;
        }
        const char *n = d->d_name;
        // Matches exactly "." and ".."; names such as ".a" or "..a" pass.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct statx st;
        if (::statx(::dirfd(dir), n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatxMask, &st) != 0)
            continue; // vanished meanwhile
        FoundEntry e;
        fill(st, fileNameFromBytes(n, qsizetype(strlen(n))), e);
        sink(e);
    }
    ::closedir(dir);
    return result;
}

QByteArray linkTarget(const QString &path)
{
    QByteArray buf(4096, Qt::Uninitialized);
    // readlink writes no terminating NUL, so the returned count alone gives the length.
    const ssize_t n = ::readlink(fileNameToBytes(path).constData(), buf.data(), size_t(buf.size()));
    return n < 0 ? QByteArray() : buf.left(n);
}

} // namespace qb::findentries
