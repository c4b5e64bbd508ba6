// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qb {

namespace {
// Finds the program's own folder and the resource folders that belong to it. An override held in a
// function-local static wins over the folder of the executable, and resourceDirs() builds on
// whichever of the two appDir() returns. Folders are kept with a trailing slash, so names can be
// appended directly.
QString &appDirOverride()
{
    static QString dir;
    return dir;
}

QString withSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}
} // namespace

QString appDir()
{
    if (!appDirOverride().isEmpty())
        return appDirOverride();
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) // no application object yet: ask the kernel
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    return withSlash(dir);
}

QString appExecutablePath()
{
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty())
        return QFileInfo(path).canonicalFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void setAppDirOverride(const QString &dir)
{
    // An empty folder must stay empty: withSlash() would turn it into "/", which appDir() would
    // then take for an override.
    appDirOverride() = dir.isEmpty() ? QString() : withSlash(dir);
}

QStringList resourceDirs(const QString &name)
{
    QStringList dirs{appDir() + name + u'/'};
    // An installed build: <prefix>/bin/quillbarrow with <prefix>/share/quillbarrow/<name>.
    const QString shared = QDir::cleanPath(appDir() + QStringLiteral("../share/quillbarrow/") + name);
    if (QFileInfo(shared).isDir())
        dirs << withSlash(shared);
    return dirs;
}

} // namespace qb
