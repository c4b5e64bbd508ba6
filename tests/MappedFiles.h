// SPDX-License-Identifier: GPL-3.0-or-later
// What the running test process has mapped: the libraries and plug-ins loaded so far.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace qbtest
{

// The files mapped into this process whose name contains `part`.
inline QStringList mappedFiles(const QString &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(/proc/self/maps unreadable)")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash));
        if (file.contains(part) && !found.contains(file))
            found << file;
    }
    return found;
}

} // namespace qbtest
