// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop user folders (Desktop, Templates, ...) as user-dirs.dirs names them.
#include "platform/XdgUserDirs.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace qb {

// Scans the user's configuration line by line for one key and turns its value into a clean
// absolute path; the templates lookup builds on it and adds a default and an "off" case.
QString xdgUserDir(const QString &name)
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = "XDG_" + name.toUtf8() + "_DIR";
    QString result;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(8192).trimmed();
        if (line.startsWith('#') || !line.startsWith(key))
            continue;
        QByteArray value = line.mid(key.size()).trimmed();
        // A longer key with the same start, such as XDG_DESKTOP_DIR2, leaves "2=..." here and is
        // skipped.
        if (!value.startsWith('='))
            continue;
        value = value.mid(1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        QString path = fileNameFromBytes(value);
        if (path.startsWith(QLatin1String("$HOME")))
            path = homeFolder() + path.mid(5);
        // The scan goes on, so the last matching line wins, even when its relative path empties an
        // earlier result.
        result = QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
    }
    return result;
}

QString xdgTemplatesDir()
{
    QString dir = xdgUserDir(QStringLiteral("TEMPLATES"));
    // An unreadable file, a missing entry and a relative path all arrive here as empty.
    if (dir.isEmpty())
        return homeFolder() + QStringLiteral("/Templates");
    // "$HOME/" matches too, as cleanPath dropped its slash.
    if (dir == homeFolder())
        return {};
    return dir;
}

} // namespace qb
