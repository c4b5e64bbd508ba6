// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ArchiveEngineGaps.h"

#include "platform/FileName.h"

#include <QFile>

namespace qb
{

namespace
{

QByteArray readAt(QFile &file, qint64 offset, qint64 count)
{
    return file.seek(offset) ? file.read(count) : QByteArray();
}

// The name of a member as its header gives it: GNU's "name/" and long names kept in the "//"
// table as "/offset", BSD's "#1/length" with the name before the data.
QString arMemberName(const QByteArray &field, const QByteArray &longNames, QFile &file, qint64 dataStart,
                     qint64 &nameInData)
{
    nameInData = 0;
    QByteArray name = field.trimmed();
    if (name.startsWith("#1/")) {
        bool ok = false;
        nameInData = name.mid(3).toLongLong(&ok);
        if (!ok || nameInData < 0 || nameInData > 4096)
            return {};
        name = readAt(file, dataStart, nameInData);
        const qsizetype nul = name.indexOf('\0');
        if (nul >= 0)
            name.truncate(nul);
    } else if (name.size() > 1 && name.startsWith('/')) {
        bool ok = false;
        const qsizetype at = qsizetype(name.mid(1).toLongLong(&ok));
        if (!ok || at < 0 || at >= longNames.size())
            return {};
        const qsizetype end = longNames.indexOf('\n', at);
        name = longNames.mid(at, end < 0 ? -1 : end - at);
    }
    if (name.endsWith('/') && name != "/" && name != "//")
        name.chop(1);
    return fileNameFromBytes(name);
}

} // namespace

QStringList arMemberNames(const QString &path)
{
    QFile file;
    if (!openFileForReading(file, path) || file.read(8) != "!<arch>\n")
        return {};
    QStringList names;
    QByteArray longNames;
    const qint64 size = file.size();
    // A member count far beyond any real archive ends the walk: a damaged file is not read for ever.
    for (qint64 at = 8; at + 60 <= size && names.size() < 100000;) {
        const QByteArray header = readAt(file, at, 60);
        if (header.size() != 60 || header.mid(58, 2) != "`\n")
            break;
        bool ok = false;
        const qint64 length = header.mid(48, 10).trimmed().toLongLong(&ok);
        if (!ok || length < 0 || at + 60 + length > size)
            break;
        const QByteArray field = header.left(16).trimmed();
        if (field == "//") {
            longNames = readAt(file, at + 60, qMin<qint64>(length, 1 << 20));
        } else if (field != "/" && field != "/SYM64/" && !field.startsWith("__.SYMDEF")) {
            qint64 nameInData = 0;
            const QString name = arMemberName(field, longNames, file, at + 60, nameInData);
            if (!name.isEmpty() && !name.startsWith(QLatin1String("__.SYMDEF")))
                names << name;
        }
        at += 60 + length + (length & 1);
    }
    return names;
}

bool isoHasRockRidgeAndJoliet(const QString &path)
{
    QFile file;
    if (!openFileForReading(file, path))
        return false;
    constexpr qint64 Sector = 2048;
    bool joliet = false;
    QByteArray primary;
    // The volume descriptors from sector 16 up to the set terminator (type 255).
    for (qint64 sector = 16; sector < 16 + 64; ++sector) {
        const QByteArray d = readAt(file, sector * Sector, Sector);
        if (d.size() != Sector || d.mid(1, 5) != "CD001")
            break;
        const quint8 type = quint8(d[0]);
        if (type == 255)
            break;
        if (type == 1 && primary.isEmpty())
            primary = d;
        // A supplementary descriptor with one of the UCS-2 escape sequences is Joliet's.
        const QByteArray escapes = d.mid(88, 3);
        if (type == 2 && (escapes == "%/@" || escapes == "%/C" || escapes == "%/E"))
            joliet = true;
    }
    if (!joliet || primary.isEmpty())
        return false;
    // The root's own record ("." of the root folder) starts its system use area with the SUSP
    // "SP" entry where the image has Rock Ridge.
    const QByteArray root = primary.mid(156, 34);
    const quint32 extent = quint8(root[2]) | quint32(quint8(root[3])) << 8 | quint32(quint8(root[4])) << 16
                           | quint32(quint8(root[5])) << 24;
    const QByteArray dot = readAt(file, qint64(extent) * Sector, 256);
    if (dot.size() < 34)
        return false;
    const int recordLength = quint8(dot[0]);
    const int nameLength = quint8(dot[32]);
    const int systemUse = 33 + nameLength + ((nameLength & 1) ? 0 : 1);
    if (recordLength > dot.size() || systemUse + 7 > recordLength)
        return false;
    return dot.mid(systemUse, 2) == "SP" && quint8(dot[systemUse + 4]) == 0xBE && quint8(dot[systemUse + 5]) == 0xEF;
}

} // namespace qb
