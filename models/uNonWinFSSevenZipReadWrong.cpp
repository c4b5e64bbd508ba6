// SPDX-License-Identifier: GPL-3.0-or-later
// What the 7-Zip engine is known to read wrong: GNU tar's pax sparse files and zisofs files are
// read here; entries it names wrong are named when the archive opens and refused when it is
// extracted, rather than written wrong without a word.
#include "models/uNonWinFS.h"

#include "models/TarExtendedHeader.h"
#include "platform/ContainedFolder.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace qb
{

namespace
{

const CatalogueTexts uNonWinFSSevenZipReadWrongTexts{
    {"QBArcErrSparseMap", "Not extracted: its map of a sparse file does not fit its data"},
    {"QBArcErrCutName", "Not extracted: the engine cuts its long name to the name of another entry"},
    {"QBArcErrZisofs", "Not extracted: its zisofs compressed data are damaged"},
};

const char ZisofsMagic[8] = {'\x37', '\xE4', '\x53', '\x96', '\xC9', '\xDB', '\xD6', '\x07'};

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

bool readAt(int fd, void *into, qint64 size, qint64 at)
{
    auto *p = static_cast<char *>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= n;
        at += n;
    }
    return true;
}

// Decodes the zisofs data of `size` bytes in `fd` (its header, its table of blocks, each block
// a zlib stream, none for a block of zeros) into `out`. 0, or EINVAL for damaged data, or the
// write's errno.
int decodeZisofs(int fd, qint64 size, contained::PartFile &out)
{
    uchar head[16];
    if (!readAt(fd, head, 16, 0))
        return EINVAL;
    const qint64 total = le32(head + 8), headerSize = qint64(head[12]) * 4, log2 = head[13];
    if (headerSize < 16 || log2 < 15 || log2 > 17)
        return EINVAL;
    const qint64 block = qint64(1) << log2, blocks = (total + block - 1) / block;
    QByteArray table(4 * (blocks + 1), Qt::Uninitialized);
    if (headerSize + table.size() > size || !readAt(fd, table.data(), table.size(), headerSize))
        return EINVAL;
    const auto *pointers = reinterpret_cast<const uchar *>(table.constData());
    QByteArray packed, plain(block, Qt::Uninitialized);
    for (qint64 i = 0; i < blocks; ++i) {
        const qint64 from = le32(pointers + 4 * i), to = le32(pointers + 4 * (i + 1));
        const qint64 want = qMin(block, total - i * block);
        if (to < from || to > size || to - from > 2 * block + 1024)
            return EINVAL;
        if (to == from) {
            std::memset(plain.data(), 0, size_t(want));
        } else {
            packed.resize(to - from);
            uLongf made = uLongf(block);
            if (!readAt(fd, packed.data(), packed.size(), from) ||
                ::uncompress(reinterpret_cast<Bytef *>(plain.data()), &made,
                             reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())) != Z_OK ||
                qint64(made) != want)
                return EINVAL;
        }
        if (const int err = out.write(plain.constData(), want))
            return err;
    }
    return 0;
}

// A number of a tar header field: octal digits, or base-256 where the first byte says so.
qint64 tarNumber(const QByteArray &field)
{
    if (!field.isEmpty() && (quint8(field[0]) & 0x80)) {
        qint64 v = 0;
        for (qsizetype k = 1; k < field.size(); ++k)
            v = (v << 8) | quint8(field[k]);
        return v;
    }
    qint64 v = 0;
    for (const char c : field) {
        if (c >= '0' && c <= '7')
            v = v * 8 + (c - '0');
        else if (c != ' ' || v)
            break;
    }
    return v;
}

// The GNU sparse keys of a pax header's records into `m`; false when it has none.
bool readSparseKeys(const tarheader::Records &records, TArcSevenZipNonWinFS::SparseTarMember &m)
{
    bool sparse = false;
    qint64 pendingOffset = -1;
    for (const auto &[key, value] : records) {
        if (!key.startsWith("GNU.sparse."))
            continue;
        sparse = true;
        if (key == "GNU.sparse.name")
            m.name = QString::fromUtf8(value);
        else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize")
            m.map.realSize = value.toLongLong();
        else if (key == "GNU.sparse.major")
            m.map.mapInData = true;
        else if (key == "GNU.sparse.offset")
            pendingOffset = value.toLongLong();
        else if (key == "GNU.sparse.numbytes" && pendingOffset >= 0)
            m.map.chunks.push_back({std::exchange(pendingOffset, -1), value.toLongLong()});
        else if (key == "GNU.sparse.map") {
            const QList<QByteArray> n = value.split(',');
            for (qsizetype k = 0; k + 1 < n.size(); k += 2)
                m.map.chunks.push_back({n[k].toLongLong(), n[k + 1].toLongLong()});
        }
    }
    return sparse;
}

// What the member of a header the engine reads wrong needs from it here: its name and link
// target (a sparse file's own name stays), and where the header lies, for its attributes.
void readHeaderReadHere(const tarheader::Records &records, qint64 at, qint64 size,
                       TArcSevenZipNonWinFS::SparseTarMember &m)
{
    m.paxAt = at;
    m.paxSize = size;
    for (const auto &[key, value] : records) {
        if (key == "path" && m.name.isEmpty())
            m.name = fileNameFromBytes(value); // bytes that are not UTF-8 kept as they are
        else if (key == "linkpath")
            m.linkTarget = value;
        else if (key == "mtime") {
            qint64 seconds = 0;
            quint32 nanoseconds = 0;
            if (tarheader::paxTime(value, seconds, nanoseconds))
                m.mtime = fileTimeFromUnix(seconds, nanoseconds);
        }
    }
}

// Whether the checksum of the tar header `header` (512 bytes) is the one it holds.
bool tarChecksumFits(const QByteArray &header)
{
    qint64 sum = 0;
    for (qsizetype k = 0; k < 512; ++k)
        sum += (k >= 148 && k < 156) ? ' ' : quint8(header[k]);
    return sum == tarNumber(header.mid(148, 8));
}

// The chunks of data a sparse file's stored data hold, in the order stored, from the map that
// leads them (the form 1.0: decimal lines, the count then offset and size pairs, padded to 512
// bytes); the offset of the first chunk's data, or -1 when the map cannot be read.
qint64 readDataMap(int fd, qint64 stored, QList<std::pair<qint64, qint64>> &chunks)
{
    constexpr qint64 MaxMap = 4 << 20;
    QByteArray head(qMin(stored, MaxMap), Qt::Uninitialized);
    if (!readAt(fd, head.data(), head.size(), 0))
        return -1;
    qsizetype at = 0;
    const auto number = [&head, &at](qint64 &v) {
        const qsizetype nl = head.indexOf('\n', at);
        if (nl <= at)
            return false;
        bool ok = false;
        v = head.mid(at, nl - at).toLongLong(&ok);
        at = nl + 1;
        return ok && v >= 0;
    };
    qint64 count = 0;
    if (!number(count))
        return -1;
    for (qint64 k = 0; k < count; ++k) {
        qint64 offset = 0, size = 0;
        if (!number(offset) || !number(size))
            return -1;
        chunks.push_back({offset, size});
    }
    return (at + 511) / 512 * 512;
}

// Lays the chunks of the stored data in `fd` (from `from`) out at their offsets in `out`, the
// holes between them left unwritten, up to the file's real size. 0, EINVAL when the map does not
// fit the data, or the write's errno.
int layOutChunks(int fd, qint64 stored, qint64 from, const TArcSevenZipNonWinFS::SparseMap &map,
                 const QList<std::pair<qint64, qint64>> &chunks, contained::PartFile &out)
{
    QByteArray buffer;
    qint64 at = from;
    for (const auto &[offset, size] : chunks) {
        if (offset < 0 || size < 0 || at + size > stored || offset + size > map.realSize)
            return EINVAL;
        out.seek(offset);
        for (qint64 done = 0; done < size;) {
            const qint64 n = qMin<qint64>(size - done, 1 << 20);
            buffer.resize(n);
            if (!readAt(fd, buffer.data(), n, at + done))
                return EINVAL;
            if (const int err = out.write(buffer.constData(), n))
                return err;
            done += n;
        }
        at += size;
    }
    // A hole at the end: the file still has its whole length.
    if (out.written() < map.realSize) {
        out.seek(map.realSize - 1);
        if (const int err = out.write("", 1))
            return err;
    }
    return 0;
}

} // namespace

bool TArcSevenZipNonWinFS::unpackZisofs(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder,
                                        const QString &rel, std::shared_ptr<contained::PartFile> &part)
{
    // The engine gives a file of an ISO stored with zisofs (Rock Ridge's transparent compression)
    // as its compressed data; the part written is read back (a part that cannot be read stays).
    // Only a file that its Rock Ridge entry marks so: another one may hold such data as they are.
    if (!m_zisofsFiles.contains(record->FullPath()))
        return true;
    const int fd = part->fd();
    char magic[8];
    if (part->written() < 16 || !readAt(fd, magic, 8, 0) || std::memcmp(magic, ZisofsMagic, 8) != 0)
        return true;
    return rewritePart(thread, record, folder, rel, part, QStringLiteral("QBArcErrZisofs"),
                       [fd, &part](contained::PartFile &plain) { return decodeZisofs(fd, part->written(), plain); });
}

bool TArcSevenZipNonWinFS::rewritePart(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder,
                                       const QString &rel, std::shared_ptr<contained::PartFile> &part,
                                       const QString &damagedKey,
                                       const std::function<int(contained::PartFile &)> &write)
{
    int err = 0;
    std::shared_ptr<contained::PartFile> rewritten = folder->createPart(rel, err);
    if (rewritten)
        err = write(*rewritten);
    if (err) {
        refuse(thread, record->FullPath(),
               err == EINVAL ? qbText(damagedKey)
                             : sevenzip::SystemMessage(std::int32_t(0x80070000u | quint32(err & 0xFFFF))));
        return false;
    }
    part = std::move(rewritten);
    return true;
}

QHash<std::uint32_t, TArcSevenZipNonWinFS::SparseTarMember>
TArcSevenZipNonWinFS::readTarMembersReadWrong(const QString &path, bool *headersSound)
{
    QHash<std::uint32_t, SparseTarMember> out;
    if (headersSound)
        *headersSound = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    constexpr qint64 MaxPaxHeader = 1 << 20;
    std::uint32_t member = 0;
    SparseTarMember next;
    bool sparseNext = false, sound = true;
    for (qint64 at = 0;;) {
        const QByteArray header = file.seek(at) ? file.read(512) : QByteArray();
        if (header.size() < 512 || header.count('\0') == 512) {
            sound = sound && header.size() == 512;
            break;
        }
        sound = sound && tarChecksumFits(header);
        const qint64 size = tarNumber(header.mid(124, 12));
        if (size < 0) {
            sound = false;
            break;
        }
        const char type = header[156];
        const qint64 data = at + 512;
        at = data + (size + 511) / 512 * 512;
        if (type == 'x' || type == 'X') {
            if (size <= MaxPaxHeader && file.seek(data)) {
                const tarheader::Records records = tarheader::paxRecords(file.read(size));
                sparseNext = readSparseKeys(records, next) || sparseNext;
                if (type == 'x' && tarheader::engineMisreadsHeader(records))
                    readHeaderReadHere(records, data, size, next);
            }
            continue;
        }
        if (type == 'g' || type == 'L' || type == 'K')
            continue;
        if (type == 'A') { // what bsdtar reads as the ACL of the next member
            SparseTarMember acl;
            acl.acl = true;
            out.insert(member++, acl);
            continue;
        }
        next.sparse = sparseNext;
        if (sparseNext || next.paxAt >= 0)
            out.insert(member, next);
        next = {};
        sparseNext = false;
        ++member;
    }
    if (headersSound)
        *headersSound = sound;
    return out;
}

void TArcSevenZipNonWinFS::takeHeaderReadHere(std::uint32_t index, TFSItem &record, const SparseTarMember &member)
{
    m_tarHeadersReadHere.insert(index, {member.paxAt, member.paxSize});
    if (member.mtime.isSet()) { // the plain header holds whole seconds only
        record.Entry().FileTime = member.mtime;
        record.FileData.ftLastWriteTime = member.mtime;
    }
    if (member.linkTarget.isEmpty())
        return;
    // Where the engine dropped the header, it gives the target the plain header holds, cut to 100
    // bytes.
    if (const auto symLink = m_symLinkTargets.find(&record); symLink != m_symLinkTargets.end())
        *symLink = member.linkTarget;
    else if (const auto hardLink = m_hardLinkTargets.find(&record); hardLink != m_hardLinkTargets.end())
        *hardLink = EntryFullPath(fileNameFromBytes(member.linkTarget));
}

tarheader::EntryAttributes TArcSevenZipNonWinFS::attributesOfHeaderReadHere(std::uint32_t index) const
{
    const auto header = m_tarHeadersReadHere.constFind(index);
    if (header == m_tarHeadersReadHere.cend())
        return {};
    QFile file(FLongNonFSPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(header->first))
        return {};
    return tarheader::entryAttributes(tarheader::paxRecords(file.read(header->second)));
}

bool TArcSevenZipNonWinFS::expandSparse(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder,
                                        const QString &rel, std::shared_ptr<contained::PartFile> &part,
                                        const SparseMap &map)
{
    const int fd = part->fd();
    const qint64 stored = part->written();
    QList<std::pair<qint64, qint64>> chunks = map.chunks;
    const qint64 from = map.mapInData ? readDataMap(fd, stored, chunks) : 0;
    return rewritePart(thread, record, folder, rel, part, QStringLiteral("QBArcErrSparseMap"),
                       [&](contained::PartFile &laidOut) {
                           return from < 0 ? EINVAL : layOutChunks(fd, stored, from, map, chunks, laidOut);
                       });
}

QHash<std::uint32_t, QString> TArcSevenZipNonWinFS::entriesReadWrong(
    const std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made) const
{
    QHash<std::uint32_t, QString> wrong;
    // Rock Ridge names beyond what the engine keeps come out cut, two entries to one name.
    if (FArcType == atIso || FArcType == atUdf) {
        QHash<QString, int> named;
        for (const auto &[index, record] : made)
            if (!record->IsFolder)
                named[record->FullPath()] += 1;
        for (const auto &[index, record] : made)
            if (!record->IsFolder && named.value(record->FullPath()) > 1)
                wrong.insert(index, qbText(QStringLiteral("QBArcErrCutName")));
    }
    return wrong;
}

} // namespace qb
