// SPDX-License-Identifier: GPL-3.0-or-later
// Hidden part files and the removal of those left behind (see PartFiles.h).
#include "platform/PartFiles.h"

#include "platform/FileName.h"

#include <QRandomGenerator>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::fileprim {

namespace {

constexpr char PartMarker[] = ".qbpart-";
constexpr char WholeMarker[] = ".qbwhole-";
constexpr qsizetype LongestKeptName = 200;

QByteArray hiddenName(const QByteArray &name, const char *marker)
{
    return "." + name.left(LongestKeptName) + marker + QByteArray::number(QRandomGenerator::global()->generate(), 16);
}

// The position of `marker` in a name of the form ".<name><marker><hex>", or -1.
qsizetype markerIn(const QByteArray &name, const QByteArray &marker)
{
    const qsizetype at = name.lastIndexOf(marker);
    if (!name.startsWith('.') || at < 2)
        return -1;
    const QByteArray suffix = name.mid(at + marker.size());
    const bool hex = !suffix.isEmpty() && suffix.size() <= 8
                     && std::all_of(suffix.cbegin(), suffix.cend(),
                                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? at : -1;
}

// Removes the entry `name` of `dir` when no writer holds it: the lock is taken on the very file
// that was looked at.
void removeUnheld(int dir, const char *name, const struct stat &st)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(dir, name, 0);
    ::close(fd);
}

} // namespace

QByteArray partFileName(const QByteArray &name) { return hiddenName(name, PartMarker); }
QByteArray wholeCopyName(const QByteArray &name) { return hiddenName(name, WholeMarker); }
bool isPartFileName(const QByteArray &name) { return markerIn(name, PartMarker) >= 0; }
bool isWholeCopyName(const QByteArray &name) { return markerIn(name, WholeMarker) >= 0; }

QByteArray nameReplacedBy(const QByteArray &hidden)
{
    const qsizetype at = markerIn(hidden, WholeMarker);
    if (at < 0 || at - 1 >= LongestKeptName)
        return {};
    return hidden.mid(1, at - 1);
}

namespace {

// removeStaleParts() of `dir`, of the part files of `only` alone where it is given.
QList<QByteArray> removeStalePartsIn(int dir, const QByteArray &only)
{
    const QByteArray prefix = only.isEmpty() ? QByteArray() : "." + only.left(LongestKeptName) + PartMarker;
    QList<QByteArray> wholeCopies;
    const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return wholeCopies;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uid_t self = ::geteuid();
    while (const struct dirent *e = ::readdir(listing)) {
        const QByteArray name(e->d_name);
        const bool whole = prefix.isEmpty() && isWholeCopyName(name);
        if ((!whole && !isPartFileName(name)) || !name.startsWith(prefix))
            continue;
        struct stat st;
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != self
            || now.tv_sec - st.st_mtim.tv_sec < StalePartAgeSeconds)
            continue;
        // A link part lives for a moment, between being made and its rename.
        if (S_ISLNK(st.st_mode) && !whole) {
            ::unlinkat(dir, e->d_name, 0);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (whole) {
            // Complete: whether it takes its place or goes is not for a listing to decide. Yet
            // a copy still about to rename it holds its lock.
            const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                wholeCopies << name;
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        removeUnheld(dir, e->d_name, st);
    }
    ::closedir(listing);
    return wholeCopies;
}

} // namespace

QList<QByteArray> removeStaleParts(int dir) { return removeStalePartsIn(dir, {}); }

void removeStalePartsOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    removeStalePartsIn(dir, path.mid(slash + 1));
    ::close(dir);
}

QList<QByteArray> removeStaleParts(const QString &folder)
{
    const int dir = ::open(fileNameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {};
    QList<QByteArray> wholeCopies = removeStaleParts(dir);
    ::close(dir);
    return wholeCopies;
}

} // namespace qb::fileprim
