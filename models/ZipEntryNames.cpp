// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ZipEntryNames.h"

#include "platform/AnsiText.h"
#include "platform/FileName.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace qb
{

namespace
{

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Systems whose file names are bytes that the zip keeps as they were.
bool madeOnUnix(const QString &hostOS)
{
    return hostOS.compare(QLatin1String("Unix"), Qt::CaseInsensitive) == 0
           || hostOS.compare(QLatin1String("OS/X"), Qt::CaseInsensitive) == 0;
}

// A "\" (a separator where zips are made with code pages) or a control character.
bool holdsNoNameCharacter(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\\' || u < 0x20 || (u >= 0x7F && u < 0xA0);
    });
}

quint32 zipLe(QByteArrayView b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | quint8(b[at + k]);
    return v;
}

// The Unicode Path field (version 1, CRC of the stored name, the name) among the extra fields
// `extra` of the entry stored as `stored`; false when it has none.
bool unicodePathOf(QByteArrayView extra, QByteArrayView stored, QByteArray &field, bool &crcMatches)
{
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint32 id = zipLe(extra, at, 2), size = zipLe(extra, at + 2, 2);
        if (at + 4 + qsizetype(size) > extra.size())
            break;
        if (id == 0x7075 && size > 5 && quint8(extra[at + 4]) == 1) {
            const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(stored.constData()),
                                                uInt(stored.size())));
            crcMatches = zipLe(extra, at + 5, 4) == crc;
            field = extra.sliced(at + 9, size - 5).toByteArray();
            return true;
        }
        at += 4 + size;
    }
    return false;
}

QByteArray withoutTrailingSlashes(QByteArray name)
{
    while (name.endsWith('/'))
        name.chop(1);
    return name;
}

// The central directory of a zip read from its end record (the zip64 one where it says so):
// where it starts and its size; false when there is none to read.
bool findCentralDirectory(QFile &file, qint64 &start, qint64 &size)
{
    const qint64 fileSize = file.size();
    const qint64 tail = qMin<qint64>(fileSize, 22 + 0xFFFF + 20);
    if (tail < 22 || !file.seek(fileSize - tail))
        return false;
    const QByteArray end = file.read(tail);
    const qsizetype record = end.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    if (record < 0 || record + 22 > end.size())
        return false;
    size = zipLe(end, record + 12, 4);
    qint64 recordAt = fileSize - tail + record;
    // A zip64 end record lies before its locator, just before the end record: where the locator
    // says, or (a program stub leads the archive) where a record without extensible data would lie.
    if (const qsizetype locator = record - 20; locator >= 0 && end.mid(locator, 4) == QByteArrayView("PK\x06\x07", 4)) {
        const qint64 locatorAt = fileSize - tail + locator;
        const qint64 said = qint64(zipLe(end, locator + 8, 4)) | qint64(zipLe(end, locator + 12, 4)) << 32;
        for (const qint64 zip64At : {said, locatorAt - 56}) {
            if (zip64At < 0 || zip64At + 56 > locatorAt || !file.seek(zip64At))
                continue;
            const QByteArray zip64 = file.read(56);
            if (zip64.size() == 56 && zip64.startsWith(QByteArrayView("PK\x06\x06", 4))) {
                size = qint64(zipLe(zip64, 40, 4)) | qint64(zipLe(zip64, 44, 4)) << 32;
                recordAt = zip64At;
                break;
            }
        }
    }
    // Where the directory ends the next record starts: this holds also where a program stub
    // leads the archive (its offsets then count from the stub's end).
    start = recordAt - size;
    return start >= 0 && size >= 0 && size < (qint64(1) << 31);
}

} // namespace

QString zipEntryName(const QString &engineName, bool utf8Mark, const QString &unicodePath, const QString &hostOS,
                     ZipNameCharset charset, ZipNameDoubt &doubt)
{
    doubt = ZipNameDoubt::None;
    if (!utf8Mark && !unicodePath.isEmpty())
        return unicodePath;
    if (isAscii(engineName))
        return engineName;
    if (utf8Mark || madeOnUnix(hostOS)) {
        if (hasEscapedBytes(engineName))
            doubt = ZipNameDoubt::Undecoded;
        return engineName;
    }
    const QByteArray bytes = fileNameToBytes(engineName);
    QString text;
    if (charset == ZipNameCharset::Dos437)
        text = decodeCp437(bytes);
    else if (!decodeLocaleText(bytes, text)) {
        doubt = ZipNameDoubt::Undecoded;
        return engineName;
    }
    if (holdsNoNameCharacter(text))
        doubt = ZipNameDoubt::NotAFileName;
    return text;
}

ZipUnicodePaths::ZipUnicodePaths(const QString &path)
{
    QFile file;
    qint64 start = 0, size = 0;
    if (!openFileForReading(file, path) || !findCentralDirectory(file, start, size) || !file.seek(start))
        return;
    // Read a piece at a time into one buffer: every zip is read here, also one of a million
    // entries, after the engine has read the same directory; the buffer's pages are taken once.
    constexpr qint64 piece = 256 << 10, largestRecord = 46 + 3 * 0xFFFF;
    QByteArray buffer(piece + largestRecord, Qt::Uninitialized);
    qsizetype filled = 0;
    qint64 left = size;
    for (qsizetype at = 0;;) {
        if (filled - at < largestRecord && left > 0) {
            std::memmove(buffer.data(), buffer.constData() + at, size_t(filled - at));
            filled -= at;
            at = 0;
            const qint64 got = file.read(buffer.data() + filled, qMin(left, qint64(buffer.size() - filled)));
            left = got > 0 ? left - got : 0;
            filled += qMax<qint64>(got, 0);
        }
        const QByteArrayView central(buffer.constData(), filled);
        if (at + 46 > central.size() || zipLe(central, at, 4) != 0x02014B50)
            break;
        const qsizetype nameLength = zipLe(central, at + 28, 2), extraLength = zipLe(central, at + 30, 2),
                        commentLength = zipLe(central, at + 32, 2);
        const qsizetype next = at + 46 + nameLength + extraLength + commentLength;
        if (next > central.size())
            break;
        // Looked at in place: most entries have no such field, and a zip may hold a million.
        const QByteArrayView stored = central.sliced(at + 46, nameLength);
        QByteArray field;
        bool crcMatches = false;
        if (unicodePathOf(central.sliced(at + 46 + nameLength, extraLength), stored, field, crcMatches)) {
            ZipUnicodePath entry{withoutTrailingSlashes(stored.toByteArray()), {}};
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString name = utf8.decode(withoutTrailingSlashes(field));
            if (crcMatches && !utf8.hasError())
                entry.name = name;
            const qsizetype index = m_fields.size();
            m_byName[entry.stored] << index;
            if (const QByteArray named = withoutTrailingSlashes(field); named != entry.stored)
                m_byName[named] << index;
            m_fields << entry;
            m_taken << false;
        }
        at = next;
    }
}

const ZipUnicodePath *ZipUnicodePaths::take(const QByteArray &name)
{
    const auto found = m_byName.constFind(withoutTrailingSlashes(name));
    if (found == m_byName.cend())
        return nullptr;
    for (const qsizetype index : *found)
        if (!m_taken[index]) {
            m_taken[index] = true;
            return &m_fields[index];
        }
    return nullptr;
}

} // namespace qb
