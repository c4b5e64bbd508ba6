// SPDX-License-Identifier: GPL-3.0-or-later
// The private temporary folder.
#include "platform/PrivateTempFolder.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QMutex>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// Where a process that had to make a folder of its own names it for the processes it starts.
constexpr char OwnFolderVariable[] = "QB_PRIVATE_TMP";

// A real folder (not a link) of `uid` that no one else may enter.
bool isPrivateFolderOf(const QByteArray &path, uid_t uid)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0077) == 0;
}

QString usualFolder()
{
    const QString runtime = fileNameFromBytes(qgetenv("XDG_RUNTIME_DIR"));
    return runtime.startsWith(QLatin1Char('/')) && isFolderPath(runtime)
               ? QDir::cleanPath(runtime) + QStringLiteral("/QBTmp")
               : QStringLiteral("/tmp/QBTmp-%1").arg(::getuid());
}

// The usual folder, made when missing; empty when it is not the user's own.
QString usableUsualFolder()
{
    const QString folder = usualFolder();
    const QByteArray native = fileNameToBytes(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat: a link planted in the folder's place is refused, not followed.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return {};
    return folder;
}

QMutex g_ownLock;
QString g_own; // the folder this process made or took over in place of the usual one

// A folder of the process's own when the usual one is taken: the one the starting process made
// (when it is still private to this user), else a new one with a name no one can foresee.
QString ownFolder()
{
    QMutexLocker lock(&g_ownLock);
    if (!g_own.isEmpty() && isPrivateFolderOf(fileNameToBytes(g_own), ::getuid()))
        return g_own;
    const QByteArray inherited = qgetenv(OwnFolderVariable);
    if (inherited.startsWith("/tmp/QBTmp-") && isPrivateFolderOf(inherited, ::getuid())) {
        g_own = fileNameFromBytes(inherited);
        return g_own;
    }
    QByteArray pattern = "/tmp/QBTmp-" + QByteArray::number(::getuid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    g_own = fileNameFromBytes(pattern);
    qputenv(OwnFolderVariable, pattern);
    return g_own;
}

} // namespace

QString privateTempFolder()
{
    const QString usual = usableUsualFolder();
    return usual.isEmpty() ? ownFolder() : usual;
}

QStringList privateTempFoldersOf(uint uid)
{
    if (uid == ::getuid()) {
        const QString own = privateTempFolder();
        return own.isEmpty() ? QStringList() : QStringList{own};
    }
    QStringList folders;
    for (const QString &folder : {QStringLiteral("/run/user/%1/QBTmp").arg(uid), QStringLiteral("/tmp/QBTmp-%1").arg(uid)})
        if (isPrivateFolderOf(fileNameToBytes(folder), uid))
            folders << folder;
    // The folders its processes made when the usual one was taken from them.
    const QByteArray prefix = "QBTmp-" + QByteArray::number(uid) + '-';
    if (DIR *tmp = ::opendir("/tmp")) {
        while (const dirent *e = ::readdir(tmp)) {
            const QByteArray name(e->d_name);
            if (name.startsWith(prefix) && name.size() == prefix.size() + 6 && isPrivateFolderOf("/tmp/" + name, uid))
                folders << fileNameFromBytes("/tmp/" + name);
        }
        ::closedir(tmp);
    }
    return folders;
}

namespace {

// The process id a server socket's name holds ("QB_" + digits), else 0.
pid_t serverProcessOf(const QByteArray &name)
{
    if (!name.startsWith("QB_") || name.size() == 3 || name.size() > 13)
        return 0;
    bool ok = false;
    const qlonglong pid = name.mid(3).toLongLong(&ok);
    return ok && pid > 0 && name.mid(3) == QByteArray::number(pid) ? pid_t(pid) : 0;
}

// A process that is not ours any more: gone, or its id now another user's.
bool processEnded(pid_t pid)
{
    return ::kill(pid, 0) != 0; // ESRCH: gone; EPERM: the id is another user's process now
}

// Removes the sockets of ended processes in `folder`; answers whether a running one is left.
bool removeEndedServers(const QByteArray &folder)
{
    bool running = false;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return true; // unknown: kept
    while (const dirent *e = ::readdir(dir)) {
        const pid_t pid = serverProcessOf(QByteArray(e->d_name));
        if (!pid)
            continue;
        const QByteArray path = folder + '/' + e->d_name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        if (pid != ::getpid() && processEnded(pid))
            ::unlink(path.constData());
        else
            running = true;
    }
    ::closedir(dir);
    return running;
}

// `folder` made when missing, as a real folder of this user that no one else may enter; what
// stands in the way is described in `refusal`.
bool makePrivateFolder(const QByteArray &folder, PrivateFolderRefusal &refusal)
{
    refusal.folder = fileNameFromBytes(folder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        refusal.error = errno;
        return false;
    }
    struct stat st {
    };
    // lstat: a link planted in the folder's place is refused, not followed.
    if (::lstat(folder.constData(), &st) != 0) {
        refusal.error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        refusal.error = S_ISDIR(st.st_mode) ? EACCES : ENOTDIR;
        refusal.owner = st.st_uid;
        refusal.link = S_ISLNK(st.st_mode);
        if (refusal.link) {
            char target[4096];
            const ssize_t n = ::readlink(folder.constData(), target, sizeof target);
            refusal.linkTarget = n > 0 ? fileNameFromBytes(QByteArray(target, int(n))) : QString();
        }
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(folder.constData(), 0700) != 0) {
        refusal.error = errno;
        return false;
    }
    return true;
}

// The process id that names a copy folder ("<pid>-XXXXXX"), else 0.
pid_t copyFolderProcess(const QByteArray &name)
{
    const qsizetype dash = name.indexOf('-');
    bool ok = false;
    const qlonglong pid = dash > 0 ? name.left(dash).toLongLong(&ok) : 0;
    return ok && pid > 0 ? pid_t(pid) : 0;
}

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache); empty when neither is absolute.
QByteArray cacheFolder()
{
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.startsWith('/'))
        return cache;
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home + "/.cache" : QByteArray();
}

// The folder of the copies, below the cache folder; empty without one.
QByteArray copiesFolder()
{
    const QByteArray cache = cacheFolder();
    return cache.isEmpty() ? QByteArray() : cache + "/Quillbarrow/Copies";
}

// Removes the copy folders in `copies` of processes that ended (a crash, a kill).
void removeCopiesOfEndedProcesses(const QByteArray &copies)
{
    QList<QByteArray> left;
    if (DIR *dir = ::opendir(copies.constData())) {
        while (const dirent *e = ::readdir(dir))
            if (const pid_t pid = copyFolderProcess(QByteArray(e->d_name)); pid && pid != ::getpid() && processEnded(pid))
                left << copies + '/' + e->d_name;
        ::closedir(dir);
    }
    for (const QByteArray &folder : std::as_const(left))
        removeTree(fileNameFromBytes(folder));
}

} // namespace

void RemoveLeftoversOfEndedProcesses(int quietSeconds)
{
    const uid_t uid = ::getuid();
    const QString own = privateTempFolder();
    const QString usual = usualFolder();
    if (isPrivateFolderOf(fileNameToBytes(usual), uid))
        removeEndedServers(fileNameToBytes(usual));
    const QByteArray prefix = "QBTmp-" + QByteArray::number(uid) + '-';
    QList<QByteArray> fallbacks;
    if (DIR *tmp = ::opendir("/tmp")) {
        while (const dirent *e = ::readdir(tmp)) {
            const QByteArray name(e->d_name);
            if (name.startsWith(prefix) && name.size() == prefix.size() + 6)
                fallbacks << "/tmp/" + name;
        }
        ::closedir(tmp);
    }
    for (const QByteArray &folder : std::as_const(fallbacks)) {
        if (fileNameFromBytes(folder) == own || !isPrivateFolderOf(folder, uid))
            continue;
        // Read before the sockets go, which changes it.
        struct stat st {};
        const bool quiet = ::lstat(folder.constData(), &st) == 0 && std::time(nullptr) - st.st_mtime >= quietSeconds;
        if (!removeEndedServers(folder) && quiet)
            removeTree(fileNameFromBytes(folder));
    }
    // The copies of ended processes, where the folder of the copies is this user's own (it is
    // never made here).
    const QByteArray copies = copiesFolder();
    if (!copies.isEmpty() && isPrivateFolderOf(copies.left(copies.lastIndexOf('/')), uid) &&
        isPrivateFolderOf(copies, uid))
        removeCopiesOfEndedProcesses(copies);
}

QString newPrivateCopyFolder(PrivateFolderRefusal *refusal)
{
    PrivateFolderRefusal why;
    const auto fail = [&] {
        if (!why.error)
            why.error = EACCES;
        if (refusal)
            *refusal = why;
        return QString();
    };
    const QByteArray copies = copiesFolder();
    if (copies.isEmpty())
        return fail();
    const QByteArray own = copies.left(copies.lastIndexOf('/'));
    const QByteArray cache = own.left(own.lastIndexOf('/'));
    if (::mkdir(cache.constData(), 0700) != 0 && errno != EEXIST) {
        why.folder = fileNameFromBytes(cache);
        why.error = errno;
        return fail();
    }
    if (!makePrivateFolder(own, why) || !makePrivateFolder(copies, why))
        return fail();
    // What processes that ended left behind (a crash, a kill) goes now.
    removeCopiesOfEndedProcesses(copies);
    QByteArray pattern = copies + '/' + QByteArray::number(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why.folder = fileNameFromBytes(copies);
        why.error = errno;
        return fail();
    }
    if (refusal)
        *refusal = PrivateFolderRefusal{};
    return fileNameFromBytes(pattern);
}

bool isInPrivateTempFolder(const QString &path)
{
    const QString folder = privateTempFolder();
    if (folder.isEmpty() || path.isEmpty())
        return false;
    QString absolute = path;
    if (!absolute.startsWith(QLatin1Char('/'))) {
        const QString cwd = currentFolder();
        if (cwd.isEmpty())
            return false;
        absolute = cwd + QLatin1Char('/') + absolute;
    }
    absolute = QDir::cleanPath(absolute);
    return absolute.left(absolute.lastIndexOf(QLatin1Char('/'))) == folder;
}

} // namespace qb
