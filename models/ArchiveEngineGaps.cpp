// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ArchiveEngineGaps.h"

#include "platform/FileName.h"

#include <QFile>
#include <QSet>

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


namespace
{

constexpr qint64 IsoSector = 2048;

quint32 isoLe32(const QByteArray &b, qsizetype at)
{
    return quint8(b[at]) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
           | quint32(quint8(b[at + 3])) << 24;
}

// What the walk of one directory tree of an ISO image found.
struct IsoTreeWalk {
    QFile &file;
    bool joliet = false;
    int suspSkip = 0;
    QHash<quint32, qint64> zisofsExtents{}; // the primary tree's compressed files' sizes, by first sector
    QHash<QString, qint64> zisofsPaths{};
    QSet<quint32> foldersSeen{};   // a folder that holds itself is walked once
    qint64 recordsLeft = 1000000; // a damaged image is not walked for ever
};

// An ISO 9660 name without its version (";1") and a dot that ends it.
QString isoPlainName(QString name)
{
    const qsizetype semicolon = name.lastIndexOf(u';');
    if (semicolon >= 0)
        name.truncate(semicolon);
    if (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

// The Rock Ridge fields of a record, from its system use entries and the continuation areas ("CE")
// they lead to: its name, its mode, the folder a relocated folder's stand-in leads to ("CL"),
// whether it is the relocated folder ("RE"), and, where it is marked compressed ("ZF"), the size
// it decodes to (else -1).
struct RockRidgeFields {
    QByteArray name;
    quint32 mode = 0;
    qint64 childLink = -1;
    bool relocated = false;
    qint64 zisofsSize = -1;
};

RockRidgeFields rockRidgeFields(QFile &file, QByteArray area)
{
    RockRidgeFields f;
    for (int hops = 0; hops < 16 && !area.isEmpty(); ++hops) {
        QByteArray next;
        for (qsizetype at = 0; at + 4 <= area.size();) {
            const int length = quint8(area[at + 2]);
            if (length < 4 || at + length > area.size())
                break;
            const QByteArray signature = area.mid(at, 2);
            if (signature == "NM" && length >= 5 && !(quint8(area[at + 4]) & 0x06))
                f.name += area.mid(at + 5, length - 5);
            else if (signature == "ZF" && length >= 16 && area.mid(at + 4, 2) == "pz")
                f.zisofsSize = isoLe32(area, at + 8); // (then the same, big-endian)
            else if (signature == "PX" && length >= 12)
                f.mode = isoLe32(area, at + 4);
            else if (signature == "CL" && length >= 12)
                f.childLink = isoLe32(area, at + 4);
            else if (signature == "RE")
                f.relocated = true;
            else if (signature == "CE" && length >= 28) {
                const quint32 block = isoLe32(area, at + 4), offset = isoLe32(area, at + 12),
                              size = isoLe32(area, at + 20);
                if (size <= IsoSector && offset < IsoSector)
                    next = readAt(file, qint64(block) * IsoSector + offset, size);
            } else if (signature == "ST")
                break;
            at += length;
        }
        area = next;
    }
    return f;
}

// The image's primary volume descriptor and its Joliet one (UCS-2 escapes), each empty when missing.
void readIsoVolumeDescriptors(QFile &file, QByteArray &primary, QByteArray &joliet)
{
    for (qint64 sector = 16; sector < 16 + 64; ++sector) {
        const QByteArray d = readAt(file, sector * IsoSector, IsoSector);
        if (d.size() != IsoSector || d.mid(1, 5) != "CD001" || quint8(d[0]) == 255)
            break;
        const QByteArray escapes = d.mid(88, 3);
        if (quint8(d[0]) == 1 && primary.isEmpty())
            primary = d;
        else if (quint8(d[0]) == 2 && joliet.isEmpty() && (escapes == "%/@" || escapes == "%/C" || escapes == "%/E"))
            joliet = d;
    }
}

// A Joliet name: UCS-2, big-endian, without its version.
QString jolietName(const QByteArray &stored)
{
    QString name;
    for (qsizetype k = 0; k + 1 < stored.size(); k += 2)
        name += QChar(char16_t(quint8(stored[k]) << 8 | quint8(stored[k + 1])));
    return isoPlainName(name);
}

// Hands each directory record of `folder` but "." and ".." to `take(record, storedName)`, while
// `recordsLeft` lasts: padding at a sector's end is passed over, and a damaged record ends the folder.
template <typename Take>
void forEachIsoRecord(const QByteArray &folder, qint64 &recordsLeft, Take take)
{
    for (qsizetype at = 0; at < folder.size() && recordsLeft-- > 0;) {
        const int length = quint8(folder[at]);
        if (length == 0) { // the rest of the sector is padding
            at = (at / IsoSector + 1) * IsoSector;
            continue;
        }
        if (length < 34 || at + length > folder.size())
            break;
        const QByteArray record = folder.mid(at, length);
        at += length;
        const int nameLength = quint8(record[32]);
        if (33 + nameLength > length)
            continue;
        const QByteArray stored = record.mid(33, nameLength);
        if (nameLength == 1 && (stored[0] == '\0' || stored[0] == '\1'))
            continue; // "." and ".."
        take(record, stored);
    }
}

// Where a record's system use area starts (the name padded to an even length, then the
// image's SUSP skip).
int isoSystemUseStart(const QByteArray &stored, int suspSkip)
{
    const int nameLength = int(stored.size());
    return 33 + nameLength + ((nameLength & 1) ? 0 : 1) + suspSkip;
}

void walkIsoFolder(IsoTreeWalk &walk, quint32 extent, quint32 size, const QString &prefix, int depth)
{
    if (depth > 128 || walk.foldersSeen.contains(extent) || size > (64u << 20))
        return;
    walk.foldersSeen.insert(extent);
    const QByteArray folder = readAt(walk.file, qint64(extent) * IsoSector, size);
    forEachIsoRecord(folder, walk.recordsLeft, [&](const QByteArray &record, const QByteArray &stored) {
        const quint32 dataExtent = isoLe32(record, 2), dataSize = isoLe32(record, 10);
        const bool isFolder = quint8(record[25]) & 0x02;
        QStringList names;
        qint64 zisofsSize = -1;
        if (walk.joliet) {
            names << jolietName(stored);
            zisofsSize = walk.zisofsExtents.value(dataExtent, -1);
        } else {
            const int systemUse = isoSystemUseStart(stored, walk.suspSkip);
            const RockRidgeFields f =
                systemUse < record.size() ? rockRidgeFields(walk.file, record.mid(systemUse)) : RockRidgeFields{};
            zisofsSize = f.zisofsSize;
            names << isoPlainName(QString::fromLatin1(stored));
            if (!f.name.isEmpty())
                names << fileNameFromBytes(f.name);
            if (zisofsSize >= 0 && !isFolder)
                walk.zisofsExtents.insert(dataExtent, zisofsSize);
        }
        for (const QString &name : std::as_const(names)) {
            const QString path = prefix.isEmpty() ? name : prefix + u'/' + name;
            if (isFolder)
                walkIsoFolder(walk, dataExtent, dataSize, path, depth + 1);
            else if (zisofsSize >= 0)
                walk.zisofsPaths.insert(path, zisofsSize);
        }
    });
}

} // namespace

QHash<QString, qint64> isoZisofsFiles(const QString &path)
{
    QFile file;
    if (!openFileForReading(file, path))
        return {};
    QByteArray primary, joliet;
    readIsoVolumeDescriptors(file, primary, joliet);
    if (primary.isEmpty())
        return {};
    IsoTreeWalk walk{file};
    // The root's own record (".") says, by its "SP" entry, how many bytes lead each system use area.
    const quint32 rootExtent = isoLe32(primary, 156 + 2), rootSize = isoLe32(primary, 156 + 10);
    const QByteArray dot = readAt(file, qint64(rootExtent) * IsoSector, 256);
    if (dot.size() >= 34 + 7 && quint8(dot[0]) >= 34 + 7 && dot.mid(34, 2) == "SP")
        walk.suspSkip = quint8(dot[34 + 6]);
    walkIsoFolder(walk, rootExtent, rootSize, QString(), 0);
    if (!joliet.isEmpty() && !walk.zisofsExtents.isEmpty()) {
        walk.joliet = true;
        walk.foldersSeen.clear();
        walkIsoFolder(walk, isoLe32(joliet, 156 + 2), isoLe32(joliet, 156 + 10), QString(), 0);
    }
    return walk.zisofsPaths;
}

namespace
{

// One record of a folder of an ISO image, as one of its trees names it.
struct IsoRecord {
    QString name;
    bool folder = false;
    bool linkOrSpecial = false; // Rock Ridge: a link, a device, a FIFO or a socket
    quint32 extent = 0;
    quint32 size = 0;
};

// The records of the folder at `extent` in the Joliet tree or, with `suspSkip` >= 0, in the
// Rock Ridge one; a relocated folder at its own place (a stand-in leads to it), not where it lies.
QList<IsoRecord> isoFolderRecords(QFile &file, quint32 extent, quint32 size, int suspSkip, qint64 &recordsLeft)
{
    QList<IsoRecord> records;
    const QByteArray folder = readAt(file, qint64(extent) * IsoSector, qMin<quint32>(size, 64u << 20));
    forEachIsoRecord(folder, recordsLeft, [&](const QByteArray &record, const QByteArray &stored) {
        IsoRecord r{{}, bool(quint8(record[25]) & 0x02), false, isoLe32(record, 2), isoLe32(record, 10)};
        if (suspSkip < 0) {
            r.name = jolietName(stored);
        } else {
            const int systemUse = isoSystemUseStart(stored, suspSkip);
            const RockRidgeFields f =
                systemUse < record.size() ? rockRidgeFields(file, record.mid(systemUse)) : RockRidgeFields{};
            if (f.relocated)
                return;
            r.name = f.name.isEmpty() ? isoPlainName(QString::fromLatin1(stored)) : fileNameFromBytes(f.name);
            const quint32 type = f.mode & 0170000;
            r.linkOrSpecial = type != 0 && type != 0040000 && type != 0100000;
            if (f.childLink >= 0) {
                // The relocated folder's own "." record gives its size.
                r.folder = true;
                r.extent = quint32(f.childLink);
                const QByteArray dot = readAt(file, f.childLink * IsoSector, 34);
                r.size = dot.size() == 34 ? isoLe32(dot, 10) : 0;
            }
        }
        records << r;
    });
    return records;
}

// Walks a Rock Ridge folder and the Joliet folder that stands for it, side by side.
struct IsoTreesCompare {
    QFile &file;
    int suspSkip = 0;
    QList<IsoJolietGap> gaps{};
    QSet<quint32> foldersSeen{};
    qint64 recordsLeft = 1000000;

    static QString below(const QString &prefix, const QString &name)
    {
        return prefix.isEmpty() ? name : prefix + u'/' + name;
    }

    // Every file below a folder the Joliet tree lacks (the folder itself when it holds none).
    void lacking(const IsoRecord &r, const QString &path, int depth)
    {
        if (r.linkOrSpecial)
            return;
        if (!r.folder) {
            gaps << IsoJolietGap{path, {}};
            return;
        }
        const qsizetype before = gaps.size();
        if (depth < 128 && !foldersSeen.contains(r.extent)) {
            foldersSeen.insert(r.extent);
            for (const IsoRecord &child : isoFolderRecords(file, r.extent, r.size, suspSkip, recordsLeft))
                lacking(child, below(path, child.name), depth + 1);
        }
        if (gaps.size() == before)
            gaps << IsoJolietGap{path, {}};
    }

    void compare(const IsoRecord &rockRidge, const IsoRecord &joliet, const QString &rrPath, const QString &jPath,
                 int depth)
    {
        if (depth > 128 || foldersSeen.contains(rockRidge.extent))
            return;
        foldersSeen.insert(rockRidge.extent);
        const QList<IsoRecord> rr = isoFolderRecords(file, rockRidge.extent, rockRidge.size, suspSkip, recordsLeft);
        const QList<IsoRecord> jo = isoFolderRecords(file, joliet.extent, joliet.size, -1, recordsLeft);
        QList<qsizetype> match(rr.size(), -1);
        QList<bool> taken(jo.size(), false);
        // The same name first; then a file by its data, a folder by the longest start its name
        // shares with one of the folders left.
        for (qsizetype i = 0; i < rr.size(); ++i)
            for (qsizetype k = 0; k < jo.size() && match[i] < 0; ++k)
                if (!taken[k] && jo[k].folder == rr[i].folder && jo[k].name == rr[i].name) {
                    match[i] = k;
                    taken[k] = true;
                }
        const auto sharedStart = [](const QString &a, const QString &b) {
            qsizetype n = 0;
            while (n < a.size() && n < b.size() && a[n] == b[n])
                ++n;
            return n;
        };
        for (qsizetype i = 0; i < rr.size(); ++i) {
            if (match[i] >= 0 || rr[i].linkOrSpecial)
                continue;
            qsizetype best = -1;
            for (qsizetype k = 0; k < jo.size(); ++k) {
                if (taken[k] || jo[k].folder != rr[i].folder)
                    continue;
                if (!rr[i].folder && (jo[k].extent != rr[i].extent || jo[k].size != rr[i].size))
                    continue;
                if (best < 0 || sharedStart(jo[k].name, rr[i].name) > sharedStart(jo[best].name, rr[i].name))
                    best = k;
            }
            if (best >= 0) {
                match[i] = best;
                taken[best] = true;
            }
        }
        for (qsizetype i = 0; i < rr.size(); ++i) {
            if (rr[i].linkOrSpecial)
                continue;
            const QString path = below(rrPath, rr[i].name);
            if (match[i] < 0) {
                lacking(rr[i], path, depth + 1);
                continue;
            }
            const IsoRecord &j = jo[match[i]];
            const QString jolietPath = below(jPath, j.name);
            if (j.name != rr[i].name)
                gaps << IsoJolietGap{path, jolietPath};
            if (rr[i].folder)
                compare(rr[i], j, path, jolietPath, depth + 1);
        }
    }
};

} // namespace

QList<IsoJolietGap> isoJolietGaps(const QString &path)
{
    if (!isoHasRockRidgeAndJoliet(path))
        return {};
    QFile file;
    if (!openFileForReading(file, path))
        return {};
    QByteArray primary, joliet;
    readIsoVolumeDescriptors(file, primary, joliet);
    if (primary.isEmpty() || joliet.isEmpty())
        return {};
    IsoTreesCompare trees{file};
    const IsoRecord rrRoot{{}, true, false, isoLe32(primary, 156 + 2), isoLe32(primary, 156 + 10)};
    const QByteArray dot = readAt(file, qint64(rrRoot.extent) * IsoSector, 256);
    if (dot.size() >= 34 + 7 && quint8(dot[0]) >= 34 + 7 && dot.mid(34, 2) == "SP")
        trees.suspSkip = quint8(dot[34 + 6]);
    trees.compare(rrRoot, IsoRecord{{}, true, false, isoLe32(joliet, 156 + 2), isoLe32(joliet, 156 + 10)}, {}, {}, 0);
    return trees.gaps;
}

namespace
{

quint32 lhaLe(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | quint8(b[at + k]);
    return v;
}

// The mode among the extended headers of a level 2 entry, which start at `at` of `header` with
// the size `size` (each ends with the size of the next; 0 ends them).
quint32 lhaExtendedMode(const QByteArray &header, qsizetype at, quint32 size)
{
    quint32 mode = 0;
    for (int count = 0; size >= 3 && at + qsizetype(size) <= header.size() && count < 256; ++count) {
        if (quint8(header[at]) == 0x50 && size >= 5)
            mode = lhaLe(header, at + 1, 2);
        const quint32 next = lhaLe(header, at + qsizetype(size) - 2, 2);
        at += size;
        size = next;
    }
    return mode;
}

// The same for a level 1 entry, whose extended headers follow its base header in the file, at
// `at`, within the `packed` bytes it counts for them and its data: read a header at a time, not
// the entry's data.
quint32 lhaLevel1Mode(QFile &file, qint64 at, quint32 size, qint64 packed)
{
    quint32 mode = 0;
    for (int count = 0; size >= 3 && qint64(size) <= packed && count < 256; ++count) {
        const QByteArray header = readAt(file, at, size);
        if (header.size() != qsizetype(size))
            break;
        if (quint8(header[0]) == 0x50 && size >= 5)
            mode = lhaLe(header, 1, 2);
        at += size;
        packed -= size;
        size = lhaLe(header, qsizetype(size) - 2, 2);
    }
    return mode;
}

} // namespace

QList<quint32> lhaUnixModes(const QString &path)
{
    QFile file;
    if (!openFileForReading(file, path))
        return {};
    QList<quint32> modes;
    const qint64 fileSize = file.size();
    for (qint64 at = 0; at + 22 <= fileSize && modes.size() < 1000000;) {
        const QByteArray head = readAt(file, at, 27);
        if (head.size() < 22 || head[0] == '\0' || head.mid(2, 2) != "-l" || head[6] != '-')
            break;
        const int level = quint8(head[20]);
        const quint32 packed = lhaLe(head, 7, 4);
        if (level == 0 || level == 1) {
            const qint64 headerSize = 2 + quint8(head[0]);
            const QByteArray header = readAt(file, at, headerSize);
            const int nameLength = quint8(head[21]);
            if (header.size() != headerSize || 24 + nameLength > headerSize)
                break;
            quint32 mode = 0;
            if (level == 0) {
                // After the name's CRC: "U", a minor version, the time, then the mode.
                const qsizetype unix = 24 + nameLength;
                if (unix + 12 <= headerSize && header[unix] == 'U')
                    mode = lhaLe(header, unix + 6, 2);
            } else if (27 + nameLength <= headerSize) {
                // The extended headers follow the base header; the packed size holds them.
                mode = lhaLevel1Mode(file, at + headerSize, lhaLe(header, 25 + nameLength, 2), packed);
            }
            modes << mode;
            at += headerSize + packed;
        } else if (level == 2) {
            const quint32 headerSize = lhaLe(head, 0, 2);
            const QByteArray header = readAt(file, at, headerSize);
            if (header.size() != qsizetype(headerSize) || headerSize < 26)
                break;
            modes << lhaExtendedMode(header, 26, lhaLe(header, 24, 2));
            at += headerSize + packed;
        } else {
            break;
        }
    }
    return modes;
}

} // namespace qb
