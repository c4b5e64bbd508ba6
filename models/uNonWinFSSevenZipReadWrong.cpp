// SPDX-License-Identifier: GPL-3.0-or-later
// Entries the 7-Zip engine is known to read wrong: named when the archive opens and refused when
// it is extracted, rather than written wrong without a word.
#include "models/uNonWinFS.h"

#include "platform/ContainedFolder.h"
#include "platform/TextCatalogue.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace qb
{

namespace
{

const CatalogueTexts uNonWinFSSevenZipReadWrongTexts{
    {"QBArcErrSparseForm",
     "Not extracted: a sparse file of a form the engine reads as its stored parts, without its holes"},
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

// The places (among the members, as the engine lists them) of the members of a plain tar whose
// pax header holds a GNU sparse map: the forms 0.0, 0.1 and 1.0, which the engine reads as their
// stored data (the old GNU form it reads whole).
QList<std::uint32_t> paxSparseMembers(const QString &path)
{
    QList<std::uint32_t> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    constexpr qint64 MaxPaxHeader = 1 << 20;
    std::uint32_t member = 0;
    bool sparseNext = false;
    for (qint64 at = 0; file.seek(at);) {
        const QByteArray header = file.read(512);
        if (header.size() < 512 || header.count('\0') == 512)
            break;
        const qint64 size = tarNumber(header.mid(124, 12));
        if (size < 0)
            break;
        const char type = header[156];
        const qint64 data = at + 512;
        at = data + (size + 511) / 512 * 512;
        if (type == 'x' || type == 'X') {
            if (size <= MaxPaxHeader && file.seek(data))
                sparseNext = sparseNext || file.read(size).contains(" GNU.sparse.");
            continue;
        }
        if (type == 'g' || type == 'L' || type == 'K')
            continue;
        if (sparseNext)
            out << member;
        sparseNext = false;
        ++member;
    }
    return out;
}

} // namespace

bool TArcSevenZipNonWinFS::unpackZisofs(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder,
                                        const QString &rel, std::shared_ptr<contained::PartFile> &part)
{
    // The engine gives a file of an ISO stored with zisofs (Rock Ridge's transparent compression)
    // as its compressed data; the part written is read back (a part that cannot be read stays).
    const int fd = part->fd();
    char magic[8];
    if (part->written() < 16 || !readAt(fd, magic, 8, 0) || std::memcmp(magic, ZisofsMagic, 8) != 0)
        return true;
    int err = 0;
    std::shared_ptr<contained::PartFile> plain = folder->createPart(rel, err);
    if (plain)
        err = decodeZisofs(fd, part->written(), *plain);
    if (err) {
        refuse(thread, record->FullPath(),
               err == EINVAL ? qbText(QStringLiteral("QBArcErrZisofs"))
                             : sevenzip::SystemMessage(std::int32_t(0x80070000u | quint32(err & 0xFFFF))));
        return false;
    }
    part = std::move(plain);
    return true;
}

QHash<std::uint32_t, QString> TArcSevenZipNonWinFS::entriesReadWrong(
    const std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made) const
{
    QHash<std::uint32_t, QString> wrong;
    if (FArcType == atTar)
        for (const std::uint32_t index : paxSparseMembers(FLongNonFSPath))
            wrong.insert(index, qbText(QStringLiteral("QBArcErrSparseForm")));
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
