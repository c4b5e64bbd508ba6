// The private temporary folder.
#include "platform/PrivateTempFolder.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

QString privateTempFolder()
{
    const QString runtime = fileNameFromBytes(qgetenv("XDG_RUNTIME_DIR"));
    const QString folder = runtime.startsWith(QLatin1Char('/')) && isFolderPath(runtime)
                               ? QDir::cleanPath(runtime) + QStringLiteral("/QBTmp")
                               : QStringLiteral("/tmp/QBTmp-%1").arg(::getuid());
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

QStringList privateTempFoldersOf(uint uid)
{
    if (uid == ::getuid()) {
        const QString own = privateTempFolder();
        return own.isEmpty() ? QStringList() : QStringList{own};
    }
    QStringList folders;
    for (const QString &folder : {QStringLiteral("/run/user/%1/QBTmp").arg(uid), QStringLiteral("/tmp/QBTmp-%1").arg(uid)}) {
        struct stat st {};
        if (::lstat(fileNameToBytes(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
            && (st.st_mode & 0077) == 0)
            folders << folder;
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
