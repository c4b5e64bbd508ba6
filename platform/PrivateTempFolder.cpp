// The private temporary folder.
#include "platform/PrivateTempFolder.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QMutex>

#include <cerrno>
#include <cstdlib>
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
