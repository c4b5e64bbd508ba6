// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash, read and written by our own code.
#include "platform/Trash.h"

#include "platform/AskingUser.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/FindEntries.h"

#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

Q_LOGGING_CATEGORY(lcTrash, "qb.platform.trash")

namespace {

const QString FilesSub = QStringLiteral("/files");
const QString InfoSub = QStringLiteral("/info");
const char DateFormat[] = "yyyy-MM-ddThh:mm:ss";

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(path);
}

QString parentPath(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The trash folders' own subfolders, made when asked and checked to be ours.
bool prepareTrashDir(const QString &dir, bool create)
{
    if (create) {
        using fileprim::ensureTrashFolder;
        if (!ensureTrashFolder(dir) || !ensureTrashFolder(dir + FilesSub) || !ensureTrashFolder(dir + InfoSub))
            return false;
        return true;
    }
    return isFolderPath(dir + FilesSub) && isFolderPath(dir + InfoSub) && !isSymbolicLink(dir);
}

// A folder of a volume's trash as only its user could have made it: a real folder (never a
// link), owned by the trash's user, that no one else may write in. Another user of the volume
// can make the place first; what they made is never listed or written.
bool isUsersOwnFolder(const QString &path)
{
    struct stat st;
    return ::lstat(fileNameToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == fileprim::trashUserId() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

bool isUsersVolumeTrash(const QString &dir)
{
    return isUsersOwnFolder(dir) && isUsersOwnFolder(dir + FilesSub) && isUsersOwnFolder(dir + InfoSub);
}

// The shared trash of a volume as only its administrator (or the user) could have made it: a
// real folder with the sticky bit, owned by root or by the trash's user. One that another user
// owns is not: they could take away what the user puts in it.
bool isSharedTrashUsable(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && (st.st_uid == 0 || st.st_uid == fileprim::trashUserId());
}

QString sharedTrashOf(const QString &topDir)
{
    return (topDir == QLatin1String("/") ? QString() : topDir) + QStringLiteral("/.Trash");
}

QString ownTrashOf(const QString &topDir)
{
    return (topDir == QLatin1String("/") ? QString() : topDir) + QStringLiteral("/.Trash-") +
           QString::number(fileprim::trashUserId());
}

// The trash folders a volume may hold for this user, the preferred first: $topdir/.Trash/$uid
// when the administrator made $topdir/.Trash, then $topdir/.Trash-$uid.
QStringList volumeTrashCandidates(const QString &topDir)
{
    const QString shared = sharedTrashOf(topDir);
    QStringList dirs;
    struct stat st;
    if (::lstat(fileNameToBytes(shared).constData(), &st) == 0 && isSharedTrashUsable(st))
        dirs << shared + QLatin1Char('/') + QString::number(fileprim::trashUserId());
    dirs << ownTrashOf(topDir);
    return dirs;
}

// The volume's trash folders of this user that exist and pass the checks: both kinds are listed.
QStringList volumeTrashDirs(const QString &topDir)
{
    QStringList dirs = volumeTrashCandidates(topDir);
    dirs.removeIf([](const QString &dir) { return !isUsersVolumeTrash(dir); });
    return dirs;
}

// The trash folder that receives the volume's items: the first that is the user's, made when
// `create` allows (a folder of another owner is refused, and the next kind is taken).
QString volumeTrashDir(const QString &topDir, bool create)
{
    for (const QString &dir : volumeTrashCandidates(topDir)) {
        if (create ? prepareTrashDir(dir, true) && isUsersVolumeTrash(dir) : isUsersVolumeTrash(dir))
            return dir;
    }
    return {};
}

// A trash folder that is not there yet, where the user may make it.
bool canBeMade(const QString &dir)
{
    struct stat st;
    return ::lstat(fileNameToBytes(dir).constData(), &st) != 0 && errno == ENOENT &&
           ::access(fileNameToBytes(parentPath(dir)).constData(), W_OK | X_OK) == 0;
}

QString ownerText(quint32 uid)
{
    const QString name = findentries::userNameOf(uid);
    return name.isEmpty() ? QString::number(uid) : name;
}

// Why the folder at `path` (or its files/ or info/) cannot be the user's trash, for a person;
// empty when it can serve or be made.
QString trashPlaceProblem(const QString &dir)
{
    for (const QString &path : {dir, dir + FilesSub, dir + InfoSub}) {
        struct stat st;
        if (::lstat(fileNameToBytes(path).constData(), &st) != 0) {
            if (errno != ENOENT)
                return QStringLiteral("%1: %2").arg(path, errnoText(errno));
            if (path != dir || canBeMade(dir))
                return {};
            const int err = ::access(fileNameToBytes(parentPath(dir)).constData(), W_OK | X_OK) == 0 ? 0 : errno;
            return QStringLiteral("%1 cannot be made: %2").arg(dir, errnoText(err ? err : EACCES));
        }
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("%1 is a link").arg(path);
        if (st.st_uid != fileprim::trashUserId())
            return QStringLiteral("%1 belongs to the user \"%2\"").arg(path, ownerText(st.st_uid));
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is not a folder").arg(path);
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return QStringLiteral("other users may change %1").arg(path);
    }
    return {};
}

bool isKernelFileSystem(const MountEntry &m)
{
    return m.isPseudo() && m.fsType != QLatin1String("tmpfs");
}

QString nearestExistingFolder(QString path)
{
    while (!path.isEmpty() && !isFolderPath(path)) {
        const int slash = int(path.lastIndexOf(QLatin1Char('/')));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    return path;
}

QByteArray infoText(const QString &pathInRecord)
{
    QByteArray text("[Trash Info]\nPath=");
    text += fileNameToBytes(pathInRecord).toPercentEncoding("/");
    text += "\nDeletionDate=";
    text += QDateTime::currentDateTime().toString(QLatin1String(DateFormat)).toLatin1();
    text += "\n";
    return text;
}

// Reserves `info/<name>.trashinfo` exclusively and writes the record; false when the name is taken.
bool writeInfoExclusive(const QString &infoPath, const QByteArray &text, int &err)
{
    const int fd = ::open(fileNameToBytes(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
        return false;
    }
    fileprim::settleTrashFile(fd);
    err = 0;
    for (qsizetype done = 0; done < text.size() && !err;) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR)
            err = n == 0 ? EIO : errno;
    }
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err != 0) {
        ::unlink(fileNameToBytes(infoPath).constData());
        return false;
    }
    return true;
}

QString numberedName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot > 0)
        return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
    return name + QStringLiteral(" (%1)").arg(n);
}

// A trash record, at most 64 KiB; false when it cannot be read or is larger.
bool readRecord(const QString &path, QByteArray &text)
{
    constexpr qsizetype Limit = 64 * 1024;
    const int fd = openPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    text.clear();
    char buf[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buf, n);
        if (text.size() > Limit) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// Errors are read by a person: bytes of a name that are not UTF-8 show as U+FFFD.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = displayFileName(text);
}

// The volume that relative paths of a trash folder start from; empty for the home trash.
QString topDirOfTrash(const QString &trashDir)
{
    if (trashDir == Trash::homeTrashDir())
        return {};
    QString top = trashDir.left(trashDir.lastIndexOf(QLatin1Char('/')));
    if (top.endsWith(QStringLiteral("/.Trash")))
        top.chop(7);
    return top.isEmpty() ? QStringLiteral("/") : top;
}

} // namespace

QString TrashEntry::originalName() const
{
    const int slash = int(originalPath.lastIndexOf(QLatin1Char('/')));
    return slash >= 0 ? originalPath.mid(slash + 1) : originalPath;
}

QString Trash::homeTrashDir()
{
    // The elevated copy recycles into the trash of the user it works for.
    const QString askingHome = fileprim::askingUserHome();
    if (!askingHome.isEmpty())
        return cleanAbsolute(askingHome) + QStringLiteral("/.local/share/Trash");
    QString data = fileNameFromBytes(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty() || !data.startsWith(QLatin1Char('/')))
        data = homeFolder() + QStringLiteral("/.local/share");
    return cleanAbsolute(data) + QStringLiteral("/Trash");
}

QString Trash::trashDirFor(const QString &path, bool create)
{
    const QString clean = cleanAbsolute(path);
    const QString parent = parentPath(clean);
    const quint64 dev = deviceOf(parent);
    if (dev == 0)
        return {};
    const QString home = homeTrashDir();
    if (deviceOf(nearestExistingFolder(home)) == dev) {
        if (create)
            fileprim::makeFolders(parentPath(home)); // XDG_DATA_HOME itself may not exist yet
        if (prepareTrashDir(home, create) || (!create && deviceOf(nearestExistingFolder(home)) == dev))
            return home;
        return {};
    }
    const MountEntry m = mountOf(parent);
    if (isKernelFileSystem(m))
        return {};
    const QString dir = volumeTrashDir(m.mountPoint, create);
    if (dir.isEmpty() && !create) {
        // Not made yet: it can be made when its place is free and the folder above takes a
        // folder of ours (a place another user took first cannot serve).
        for (const QString &candidate : volumeTrashCandidates(m.mountPoint)) {
            if (canBeMade(candidate))
                return candidate;
        }
        return {};
    }
    if (!dir.isEmpty() && deviceOf(dir) != dev)
        return {}; // the volume root is on another file system than the item (a bind mount)
    return dir;
}

bool Trash::deletesPermanently(const QString &path)
{
    return trashDirFor(path, false).isEmpty();
}

QString Trash::whyNoTrash(const QString &path)
{
    if (!trashDirFor(path, false).isEmpty())
        return {};
    const QString parent = parentPath(cleanAbsolute(path));
    const quint64 dev = deviceOf(parent);
    if (dev == 0)
        return QStringLiteral("%1: %2").arg(parent, errnoText(ENOENT));
    const QString home = homeTrashDir();
    if (deviceOf(nearestExistingFolder(home)) == dev) {
        const QString problem = trashPlaceProblem(home);
        return problem.isEmpty() ? QStringLiteral("%1 cannot be used").arg(home) : problem;
    }
    const MountEntry m = mountOf(parent);
    if (isKernelFileSystem(m))
        return QStringLiteral("%1 is a system file system (%2), which keeps no trash").arg(m.mountPoint, m.fsType);
    // Each place the volume's trash could be, with what stands against it.
    QStringList problems;
    struct stat st;
    const QString shared = sharedTrashOf(m.mountPoint);
    if (::lstat(fileNameToBytes(shared).constData(), &st) == 0 && !isSharedTrashUsable(st)) {
        if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
            problems << QStringLiteral("%1 is not a folder").arg(shared);
        else if (!(st.st_mode & S_ISVTX))
            problems << QStringLiteral("%1 has no sticky bit").arg(shared);
        else
            problems << QStringLiteral("%1 belongs to the user \"%2\"").arg(shared, ownerText(st.st_uid));
    }
    for (const QString &dir : volumeTrashCandidates(m.mountPoint)) {
        const QString problem = trashPlaceProblem(dir);
        if (!problem.isEmpty())
            problems << problem;
    }
    if (problems.isEmpty()) // the volume's root lies on another file system than the item (a bind mount)
        problems << QStringLiteral("%1 is not on the file system of %2").arg(m.mountPoint, parent);
    return problems.join(QStringLiteral("; "));
}

HRESULT Trash::moveToTrash(const QString &path, QString *trashedPath, QString *error)
{
    const QString clean = cleanAbsolute(path);
    if (!clean.startsWith(QLatin1Char('/')) || clean == QLatin1String("/")) {
        setError(error, QStringLiteral("Not an item that can be trashed: %1").arg(path));
        return E_INVALIDARG;
    }
    if (!pathExists(clean)) {
        setError(error, QStringLiteral("%1: %2").arg(path, errnoText(ENOENT)));
        return E_FILE_NOT_FOUND;
    }
    // Only the trash folders this item could lie in are looked at: another volume may be a
    // server that stopped answering.
    const QStringList ownVolumeTrashes = QStringList{homeTrashDir()} + volumeTrashDirs(mountPointOf(parentPath(clean)));
    for (const QString &dir : ownVolumeTrashes) {
        if (isInside(clean, dir)) {
            setError(error, QStringLiteral("The trash cannot be moved into itself: %1").arg(path));
            return E_INVALIDARG;
        }
    }
    const QString dir = trashDirFor(clean, true);
    if (dir.isEmpty()) {
        setError(error, QStringLiteral("%1 cannot go to the trash: %2").arg(path, whyNoTrash(clean)));
        return E_NOTIMPL;
    }
    const bool homeTrash = dir == homeTrashDir();
    const QString topDir = mountPointOf(parentPath(clean));
    QString recorded = clean;
    if (!homeTrash && isInside(clean, topDir) && topDir != QLatin1String("/"))
        recorded = clean.mid(topDir.size() + 1); // relative to the volume, so it survives another mount point
    const QByteArray text = infoText(recorded);
    const QString baseName = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    for (int n = 1; n < 10000; ++n) {
        const QString name = numberedName(baseName, n);
        const QString infoPath = dir + InfoSub + QLatin1Char('/') + name + QStringLiteral(".trashinfo");
        int err = 0;
        if (!writeInfoExclusive(infoPath, text, err)) {
            if (err == EEXIST)
                continue;
            setError(error, QStringLiteral("%1: %2").arg(infoPath, errnoText(err)));
            return hresultFromErrno(err);
        }
        const QString target = dir + FilesSub + QLatin1Char('/') + name;
        const int rc = renameNoReplace(clean, target);
        if (rc == 0) {
            if (trashedPath)
                *trashedPath = target;
            return S_OK;
        }
        ::unlink(fileNameToBytes(infoPath).constData());
        if (rc == EEXIST || rc == ENOTEMPTY)
            continue; // a leftover without its record holds that name
        setError(error, QStringLiteral("%1: %2").arg(path, errnoText(rc)));
        return hresultFromErrno(rc);
    }
    setError(error, QStringLiteral("No free name in the trash for %1").arg(path));
    return E_FAIL;
}

bool Trash::isTrashDir(const QString &dir)
{
    const QString home = homeTrashDir();
    if (dir == home)
        return prepareTrashDir(home, false);
    // A volume's trash lies at its top: only that volume is looked at.
    const QString top = topDirOfTrash(dir);
    const MountEntry m = mountOf(top);
    return m.mountPoint == top && !isKernelFileSystem(m) && volumeTrashDirs(top).contains(dir);
}

QList<QString> Trash::trashDirs()
{
    QList<QString> dirs;
    const QString home = homeTrashDir();
    if (prepareTrashDir(home, false))
        dirs.append(home);
    for (const MountEntry &m : mountTable()) {
        if (isKernelFileSystem(m))
            continue;
        for (const QString &dir : volumeTrashDirs(m.mountPoint))
            if (!dirs.contains(dir))
                dirs.append(dir);
    }
    return dirs;
}

Trash::WatchPlaces Trash::watchPlaces()
{
    WatchPlaces places;
    const auto add = [](QStringList &list, const QString &path) {
        if (!list.contains(path))
            list << path;
    };
    // A folder that exists is watched (when the user may look into it); one that does not is
    // awaited in its parent.
    const auto watchOrAwait = [&](const QString &path) {
        if (!isFolderPath(path))
            add(places.awaited, path);
        else if (::access(fileNameToBytes(path).constData(), R_OK | X_OK) == 0)
            add(places.folders, path);
    };
    const QString home = homeTrashDir();
    const QString homeParent = nearestExistingFolder(parentPath(home));
    if (homeParent == parentPath(home))
        watchOrAwait(home);
    else // the folder that holds it is still to be made: its first missing step is awaited
        add(places.awaited, home.left(home.indexOf(QLatin1Char('/'), homeParent.size() + 1)));
    // A server that stopped answering would hold the watcher (and it tells nothing of what
    // other machines change): network volumes are left out.
    for (const QString &dir : trashDirs()) {
        if (dir != home && mountOf(dir).isNetwork())
            continue;
        add(places.folders, dir);
        add(places.folders, dir + InfoSub);
    }
    for (const MountEntry &m : mountTable()) {
        if (isKernelFileSystem(m) || m.isNetwork() || !isFolderPath(m.mountPoint) ||
            ::access(fileNameToBytes(m.mountPoint).constData(), R_OK | X_OK) != 0)
            continue; // a volume the user may not look into holds no trash of the user's
        const QString base = m.mountPoint == QLatin1String("/") ? QString() : m.mountPoint;
        QStringList candidates = volumeTrashCandidates(m.mountPoint);
        candidates << base + QStringLiteral("/.Trash"); // the administrator may make it later
        for (const QString &candidate : std::as_const(candidates))
            watchOrAwait(candidate);
    }
    return places;
}

bool Trash::parseTrashInfo(const QByteArray &text, const QString &topDir, QString &originalPath,
                           QDateTime &deletionDate)
{
    bool inGroup = false, sawGroup = false;
    QByteArray pathValue, dateValue;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        if (line.startsWith("Path=") && pathValue.isNull())
            pathValue = line.mid(5);
        else if (line.startsWith("DeletionDate=") && dateValue.isNull())
            dateValue = line.mid(13);
    }
    if (!sawGroup || pathValue.isEmpty())
        return false;
    const QByteArray raw = QByteArray::fromPercentEncoding(pathValue);
    if (raw.contains('\0'))
        return false;
    QString path = fileNameFromBytes(raw);
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return false; // a record that climbs out of where it says it is
    if (!path.startsWith(QLatin1Char('/'))) {
        if (topDir.isEmpty())
            return false; // the home trash keeps absolute paths only
        path = (topDir == QLatin1String("/") ? QString() : topDir) + QLatin1Char('/') + path;
    } else if (!topDir.isEmpty() && !isInside(path, topDir)) {
        return false; // a volume's trash restores onto that volume only
    }
    originalPath = cleanAbsolute(path);
    deletionDate = QDateTime::fromString(QString::fromLatin1(dateValue), QLatin1String(DateFormat));
    return originalPath != QLatin1String("/");
}

QList<TrashEntry> Trash::listDir(const QString &trashDir, const QString &topDir)
{
    QList<TrashEntry> result;
    listDir(trashDir, topDir, [&result](const TrashEntry &e) {
        result.append(e);
        return true;
    });
    return result;
}

bool Trash::listDir(const QString &trashDir, const QString &topDir, const std::function<bool(const TrashEntry &)> &sink)
{
    bool goOn = true;
    const QString infoDir = trashDir + InfoSub;
    readFolder(infoDir, true, [&](const FolderEntry &e) {
        static const QString suffix = QStringLiteral(".trashinfo");
        const QString fileName = e.findData.cFileName;
        if (!fileName.endsWith(suffix) || fileName.size() == suffix.size() || e.findData.isDirectory())
            return true;
        TrashEntry entry;
        entry.trashDir = trashDir;
        entry.name = fileName.left(fileName.size() - suffix.size());
        if (!pathExists(entry.trashedPath()))
            return true; // a record whose item is gone
        const QString infoPath = infoDir + QLatin1Char('/') + fileName;
        QByteArray text;
        if (!readRecord(infoPath, text))
            return true;
        if (!parseTrashInfo(text, topDir, entry.originalPath, entry.deletionDate)) {
            qCWarning(lcTrash) << "damaged trash record skipped:" << displayFileName(infoPath);
            return true;
        }
        goOn = sink(entry);
        return goOn;
    });
    return goOn;
}


QList<TrashEntry> Trash::list()
{
    QList<TrashEntry> result;
    forEach([&result](const TrashEntry &e) {
        result.append(e);
        return true;
    });
    return result;
}

namespace {

// The records the last listing read, by trashed path.
struct ListedRecords {
    QMutex lock;
    QHash<QString, TrashEntry> byPath;
};

ListedRecords &listedRecords()
{
    static ListedRecords records;
    return records;
}

} // namespace

void Trash::forEach(const std::function<bool(const TrashEntry &)> &sink)
{
    ListedRecords &kept = listedRecords();
    QHash<QString, TrashEntry> listed;
    const auto keep = [&](const TrashEntry &e) {
        // Kept before the item is handed on: its row may be sorted at once.
        {
            QMutexLocker lock(&kept.lock);
            kept.byPath.insert(e.trashedPath(), e);
        }
        listed.insert(e.trashedPath(), e);
        return sink(e);
    };
    for (const QString &dir : trashDirs()) {
        if (!listDir(dir, topDirOfTrash(dir), keep))
            return;
    }
    QMutexLocker lock(&kept.lock); // what left the Trash meanwhile goes
    kept.byPath.swap(listed);
}

bool Trash::listedEntryOf(const QString &trashedPath, TrashEntry &out)
{
    {
        ListedRecords &kept = listedRecords();
        QMutexLocker lock(&kept.lock);
        const auto it = kept.byPath.constFind(trashedPath);
        if (it != kept.byPath.constEnd()) {
            out = *it;
            return true;
        }
    }
    return entryOf(trashedPath, out);
}

bool Trash::entryOf(const QString &trashedPath, TrashEntry &out)
{
    const QString clean = cleanAbsolute(trashedPath);
    const int slash = int(clean.lastIndexOf(QLatin1Char('/')));
    if (slash <= 0)
        return false;
    const QString filesDir = clean.left(slash);
    if (!filesDir.endsWith(FilesSub))
        return false;
    TrashEntry entry;
    entry.trashDir = filesDir.left(filesDir.size() - FilesSub.size());
    entry.name = clean.mid(slash + 1);
    if (!isTrashDir(entry.trashDir) || !pathExists(clean))
        return false;
    QByteArray text;
    if (!readRecord(entry.infoPath(), text))
        return false;
    if (!parseTrashInfo(text, topDirOfTrash(entry.trashDir), entry.originalPath, entry.deletionDate))
        return false;
    out = entry;
    return true;
}

QString Trash::ForeignPlace::text() const
{
    if (isNull())
        return {};
    if (owner.isEmpty())
        return QStringLiteral("other users may take away what is in %1").arg(place);
    return (link ? QStringLiteral("%1 is a link that belongs to the user \"%2\"")
                 : QStringLiteral("%1 belongs to the user \"%2\""))
        .arg(place, owner);
}

Trash::ForeignPlace Trash::foreignPlaceOnWayTo(const QString &target)
{
    const quint32 me = fileprim::trashUserId();
    const auto asking = fileprim::askingUser();
    const gid_t myGroup = asking ? gid_t(asking->gid) : ::getegid();
    ForeignPlace found;
    QStringList rest = parentPath(cleanAbsolute(target)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = QStringLiteral("/"); // reached through the user's and root's folders only
    for (int links = 0; !rest.isEmpty();) {
        const QString next = (at == QLatin1String("/") ? QString() : at) + QLatin1Char('/') + rest.takeFirst();
        const QByteArray bytes = fileNameToBytes(next);
        struct stat st;
        if (::lstat(bytes.constData(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
            break; // missing from here on (Restore makes it), or what the move itself refuses
        const bool trusted = st.st_uid == me || st.st_uid == 0;
        if (S_ISLNK(st.st_mode) && trusted && ++links <= 40) {
            char to[PATH_MAX];
            const ssize_t n = ::readlink(bytes.constData(), to, sizeof to);
            if (n <= 0 || n >= ssize_t(sizeof to))
                break;
            const QString linked = fileNameFromBytes(QByteArray(to, n));
            const QString resolved = cleanAbsolute(linked.startsWith(QLatin1Char('/')) ? linked : at + QLatin1Char('/') + linked);
            rest = resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
            at = QStringLiteral("/");
            continue;
        }
        const bool othersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != myGroup);
        if (!trusted || S_ISLNK(st.st_mode) || (othersWrite && !(st.st_mode & S_ISVTX))) {
            found.place = next;
            found.link = S_ISLNK(st.st_mode);
            if (!trusted)
                found.owner = ownerText(st.st_uid);
            break;
        }
        at = next;
    }
    found.safeFolder = at;
    return found;
}

namespace {

// The missing folders on the way to `folder`, made one level at a time as the user's own. A
// level that appeared meanwhile is taken only when it passes the same checks as the way.
HRESULT makeWayBack(const QString &folder, QString *error)
{
    QStringList missing;
    for (QString p = folder; !pathExists(p) && !isSymbolicLink(p); p = parentPath(p))
        missing.prepend(p);
    const auto asking = fileprim::askingUser();
    for (const QString &level : std::as_const(missing)) {
        const QByteArray bytes = fileNameToBytes(level);
        const bool made = ::mkdir(bytes.constData(), 0777) == 0;
        if (!made && errno != EEXIST) {
            setError(error, QStringLiteral("Cannot create the folder %1: %2").arg(level, errnoText(errno)));
            return hresultFromErrno(errno);
        }
        // The elevated copy makes the way back for the user it works for.
        if (made && asking && ::geteuid() == 0 && ::lchown(bytes.constData(), asking->uid, asking->gid) != 0) {
            setError(error, QStringLiteral("%1: %2").arg(level, errnoText(errno)));
            return hresultFromErrno(errno);
        }
        const Trash::ForeignPlace foreign = Trash::foreignPlaceOnWayTo(level + QStringLiteral("/-"));
        if (!foreign.isNull()) {
            setError(error, foreign.text());
            return Trash::E_FOREIGN_WAY;
        }
    }
    return S_OK;
}

} // namespace

HRESULT Trash::restore(const TrashEntry &entry, QString *error, const QString &destination)
{
    const QString target = cleanAbsolute(destination.isEmpty() ? entry.originalPath : destination);
    if (!target.startsWith(QLatin1Char('/')) || target == QLatin1String("/")) {
        setError(error, QStringLiteral("No place to restore %1 to").arg(entry.name));
        return E_INVALIDARG;
    }
    // Nothing goes where another user can take it, or through a link that another user set.
    const ForeignPlace foreign = foreignPlaceOnWayTo(target);
    if (!foreign.isNull()) {
        setError(error, foreign.text());
        return E_FOREIGN_WAY;
    }
    if (pathExists(target)) {
        setError(error, QStringLiteral("%1 already exists").arg(target));
        return E_FILE_EXISTS;
    }
    if (const HRESULT made = makeWayBack(parentPath(target), error); FAILED(made))
        return made;
    const int rc = renameNoReplace(entry.trashedPath(), target);
    if (rc != 0) {
        setError(error, QStringLiteral("%1: %2").arg(target, errnoText(rc)));
        return hresultFromErrno(rc);
    }
    ::unlink(fileNameToBytes(entry.infoPath()).constData());
    return S_OK;
}

QString Trash::otherOwner(const TrashEntry &entry)
{
    struct stat st;
    if (::lstat(fileNameToBytes(entry.trashedPath()).constData(), &st) != 0 ||
        st.st_uid == fileprim::trashUserId())
        return {};
    return ownerText(st.st_uid);
}

void Trash::forgetRecord(const TrashEntry &entry)
{
    ::unlink(fileNameToBytes(entry.infoPath()).constData());
}

HRESULT Trash::remove(const TrashEntry &entry, QString *error)
{
    QString failure;
    if (!removeTree(entry.trashedPath(), &failure)) {
        setError(error, failure);
        return E_FAIL;
    }
    ::unlink(fileNameToBytes(entry.infoPath()).constData());
    return S_OK;
}

HRESULT Trash::empty(QString *error)
{
    HRESULT result = S_OK;
    for (const QString &dir : trashDirs()) {
        for (const QString &sub : {FilesSub, InfoSub}) {
            readFolder(dir + sub, true, [&](const FolderEntry &e) {
                QString failure;
                if (!removeTree(dir + sub + QLatin1Char('/') + e.findData.cFileName, &failure) && result == S_OK) {
                    setError(error, failure);
                    result = E_FAIL;
                }
                return true;
            });
        }
        ::unlink(fileNameToBytes(dir + QStringLiteral("/directorysizes")).constData());
    }
    return result;
}

namespace
{
bool trashDirIsEmpty(const QString &dir)
{
    bool any = false;
    readFolder(dir + FilesSub, true, [&](const FolderEntry &) {
        any = true;
        return false;
    });
    return !any;
}
} // namespace

bool Trash::isEmpty()
{
    for (const QString &dir : trashDirs())
        if (!trashDirIsEmpty(dir))
            return false;
    return true;
}

bool Trash::homeIsEmpty()
{
    const QString home = homeTrashDir();
    return !prepareTrashDir(home, false) || trashDirIsEmpty(home);
}

} // namespace qb
