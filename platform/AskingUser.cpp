// SPDX-License-Identifier: GPL-3.0-or-later
// Owner and mode of what the file operations create (see AskingUser.h).
#include "platform/AskingUser.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::fileprim
{

namespace
{

QMutex g_lock;
std::optional<AskingUser> g_user;

QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool ownedBy(const QByteArray &path, quint32 uid)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && st.st_uid == uid;
}

// The folder of a volume's trash: the volume's root itself or the shared sticky ".Trash".
bool isTrashParent(const QByteArray &folder)
{
    struct stat st, up;
    if (::stat(folder.constData(), &st) != 0)
        return false;
    if (st.st_mode & S_ISVTX)
        return true;
    return ::stat((folder + "/..").constData(), &up) != 0 || up.st_dev != st.st_dev || up.st_ino == st.st_ino;
}

} // namespace

std::optional<AskingUser> askingUser()
{
    QMutexLocker lock(&g_lock);
    return g_user;
}

void setAskingUser(const std::optional<AskingUser> &user)
{
    QMutexLocker lock(&g_lock);
    g_user = user;
}

bool takeAskingUserFromPkexec()
{
    if (::geteuid() != 0)
        return false;
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    if (!ok || uid == 0)
        return false;
    struct passwd pw, *found = nullptr;
    char buf[16384];
    if (::getpwuid_r(uid_t(uid), &pw, buf, sizeof buf, &found) != 0 || !found)
        return false;
    setAskingUser(AskingUser{uid, quint32(found->pw_gid), fileNameFromBytes(QByteArray(found->pw_dir))});
    return true;
}

quint32 trashUserId()
{
    const auto user = askingUser();
    return user ? user->uid : currentUserId();
}

QString askingUserHome()
{
    const auto user = askingUser();
    return user ? user->home : QString();
}

quint32 modeForNewItem(quint32 sourceMode, const ItemOwners &source, const ItemOwners &copy)
{
    const quint32 mode = sourceMode & 07777;
    return source == copy ? mode : mode & ~quint32(S_ISUID | S_ISGID);
}

namespace
{

// The owners of the new item open as `fd` (any kind of handle, O_PATH too), its group first made
// the source's where a set-ID bit could then be kept; never on an item given to the asking user of
// an elevated run, who would get a group that user could not give.
int ownersOfNewItem(int fd, quint32 sourceMode, const ItemOwners &source, ItemOwners &copy)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    copy = {quint32(st.st_uid), quint32(st.st_gid)};
    const auto user = askingUser();
    if (!(sourceMode & (S_ISUID | S_ISGID)) || copy.uid != source.uid || copy.gid == source.gid
        || (user && user->uid == copy.uid))
        return 0;
    // Refused where the process is not of that group: the bits then go.
    if (::fchownat(fd, "", uid_t(-1), gid_t(source.gid), AT_EMPTY_PATH) == 0)
        copy.gid = source.gid;
    return 0;
}

} // namespace

int settleNewFile(int fd, const QByteArray &folder, quint32 sourceMode, const ItemOwners &source)
{
    const auto user = askingUser();
    if (user && ownedBy(folder, user->uid) && ::fchown(fd, user->uid, user->gid) != 0)
        return errno;
    // The new owners matter only to the set-ID bits: without them the look is spared.
    ItemOwners copy = source;
    if (sourceMode & (S_ISUID | S_ISGID))
        if (const int err = ownersOfNewItem(fd, sourceMode, source, copy))
            return err;
    return ::fchmod(fd, modeForNewItem(sourceMode, source, copy)) == 0 ? 0 : errno;
}

int settleNewEntry(const QByteArray &path)
{
    const auto user = askingUser();
    if (!user || !ownedBy(parentOf(path), user->uid))
        return 0;
    return ::fchownat(AT_FDCWD, path.constData(), user->uid, user->gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int applySourceMode(const QByteArray &path, quint32 sourceMode, const ItemOwners &source)
{
    // A handle on the item itself (never through a link, readable or not); its /proc name then
    // reaches exactly that inode.
    const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    int err = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!err && !S_ISLNK(st.st_mode)) {
        ItemOwners copy;
        err = ownersOfNewItem(fd, sourceMode, source, copy);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (!err && ::chmod(self.constData(), modeForNewItem(sourceMode, source, copy)) != 0)
            err = errno;
    }
    ::close(fd);
    return err;
}

bool ensureTrashFolder(const QString &path)
{
    const auto user = askingUser();
    if (!user)
        return ensurePrivateFolder(path);
    const QByteArray p = fileNameToBytes(path);
    const bool made = ::mkdir(p.constData(), 0700) == 0;
    if (!made && errno != EEXIST)
        return false;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    // Only a folder made where the user may keep one is given away: the user's own folder, or
    // a volume's trash place.
    const QByteArray parent = parentOf(p);
    if (ok && made && st.st_uid != user->uid && (ownedBy(parent, user->uid) || isTrashParent(parent))) {
        ok = ::fchown(fd, user->uid, user->gid) == 0;
        st.st_uid = user->uid;
    }
    ok = ok && st.st_uid == user->uid;
    if (ok && (st.st_mode & 077))
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

void settleTrashFile(int fd)
{
    // Where the owner cannot be changed the entry stays root's: the user still sees it in the
    // Trash, and nothing else depends on it.
    if (const auto user = askingUser(); user && ::fchown(fd, user->uid, user->gid) != 0)
        return;
}

} // namespace qb::fileprim
