// SPDX-License-Identifier: GPL-3.0-or-later
// Entries the 7-Zip engine is known to read wrong: named when the archive opens and refused when
// it is extracted, rather than written wrong without a word.
#include "models/uNonWinFS.h"

#include "platform/TextCatalogue.h"

#include <QFile>

namespace qb
{

namespace
{

const CatalogueTexts uNonWinFSSevenZipReadWrongTexts{
    {"QBArcErrSparseForm",
     "Not extracted: a sparse file of a form the engine reads as its stored parts, without its holes"},
    {"QBArcErrCutName", "Not extracted: the engine cuts its long name to the name of another entry"},
};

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
