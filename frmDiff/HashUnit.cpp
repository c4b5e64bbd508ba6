// SPDX-License-Identifier: GPL-3.0-or-later
// The line hash of the text compare.
#include "frmDiff/HashUnit.h"

#include <QLocale>

#include <array>
#include <memory>

namespace qb {

namespace {

constexpr std::array<std::array<quint32, 256>, 8> makeCrcTables()
{
    std::array<std::array<quint32, 256>, 8> t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (quint32 i = 0; i < 256; ++i)
        for (size_t s = 1; s < 8; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr auto crcTables = makeCrcTables();

// What each ASCII unit becomes under the eight option sets (bit 0: ignore case, bit 1: ignore
// blanks, bit 2: Turkic casing, where i becomes U+0130); -1 drops it.
constexpr std::array<std::array<qint16, 128>, 8> makeAsciiMaps()
{
    std::array<std::array<qint16, 128>, 8> maps{};
    for (int options = 0; options < 8; ++options) {
        for (int c = 0; c < 128; ++c) {
            const bool blank = (c >= 0x09 && c <= 0x0D) || c == 0x20;
            const bool lower = c >= 'a' && c <= 'z';
            qint16 mapped = qint16(c);
            if ((options & 2) && blank)
                mapped = -1;
            else if ((options & 1) && c == 'i' && (options & 4))
                mapped = 0x130;
            else if ((options & 1) && lower)
                mapped = qint16(c - 32);
            maps[size_t(options)][size_t(c)] = mapped;
        }
    }
    return maps;
}

constexpr auto asciiMaps = makeAsciiMaps();

const std::array<qint16, 128> &asciiMap(bool ignoreCase, bool ignoreBlanks, LineCasing casing)
{
    const bool turkic = ignoreCase && casing == LineCasing::Turkic;
    return asciiMaps[size_t((ignoreCase ? 1 : 0) | (ignoreBlanks ? 2 : 0) | (turkic ? 4 : 0))];
}

// Upper-casing of one unit outside ASCII. Simple (one-to-one) case mapping keeps the length;
// the locale changes none of these units (the dotless i becomes I in every locale).
char16_t upperUnit(char16_t c)
{
    if (QChar::isSurrogate(c))
        return c;
    const char32_t u = QChar::toUpper(char32_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}

bool isBlank(char16_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0)
        return true;
    if (c <= 0xFF)
        return false;
    switch (QChar::category(char32_t(c))) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

quint32 crc32Update(quint32 crc, const void *data, size_t length)
{
    const auto *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
    // Eight bytes a step (slicing by eight).
    while (length >= 8) {
        const quint32 lo = crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        const quint32 hi = quint32(p[4]) | quint32(p[5]) << 8 | quint32(p[6]) << 16 | quint32(p[7]) << 24;
        crc = crcTables[7][lo & 0xFF] ^ crcTables[6][(lo >> 8) & 0xFF] ^ crcTables[5][(lo >> 16) & 0xFF] ^
              crcTables[4][lo >> 24] ^ crcTables[3][hi & 0xFF] ^ crcTables[2][(hi >> 8) & 0xFF] ^
              crcTables[1][(hi >> 16) & 0xFF] ^ crcTables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// CRC-32 of bytes each followed by a zero byte (ASCII as UTF-16 code units, low byte first):
// the zero bytes add nothing to the slices they fall in, so four units cost six look-ups.
static quint32 crc32UpdateWidened(quint32 crc, const unsigned char *p, size_t length)
{
    crc = ~crc;
    while (length >= 4) {
        const quint32 lo = crc ^ (quint32(p[0]) | quint32(p[1]) << 16);
        crc = crcTables[7][lo & 0xFF] ^ crcTables[6][(lo >> 8) & 0xFF] ^ crcTables[5][(lo >> 16) & 0xFF] ^
              crcTables[4][lo >> 24] ^ crcTables[3][p[2]] ^ crcTables[1][p[3]];
        p += 4;
        length -= 4;
    }
    while (length--) {
        crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        crc = crcTables[0][crc & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

LineCasing userLineCasing()
{
    switch (QLocale().language()) {
    case QLocale::Turkish:
    case QLocale::Azerbaijani:
        return LineCasing::Turkic;
    default:
        return LineCasing::Common;
    }
}

// Maps ASCII bytes into `Unit`s (a buffer of the line's length, on the stack when small); calls
// `hashUnits(units, count)` unless a byte is not ASCII, then returns false.
template <typename Unit, typename HashUnits>
static bool mapAsciiLine(QByteArrayView line, const std::array<qint16, 128> &ascii, HashUnits hashUnits)
{
    const qsizetype n = line.size();
    const auto *src = reinterpret_cast<const unsigned char *>(line.data());
    constexpr qsizetype Stack = 1024;
    Unit stackBuf[Stack];
    std::unique_ptr<Unit[]> heap;
    Unit *buf = stackBuf;
    if (n > Stack) {
        heap.reset(new Unit[size_t(n)]);
        buf = heap.get();
    }
    unsigned char any = 0;
    qsizetype len = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = src[i];
        any |= c;
        // Written in any case and kept only when the unit stays: no branch on the text.
        const qint16 mapped = ascii[c & 0x7F];
        buf[len] = static_cast<Unit>(mapped);
        len += mapped >= 0;
    }
    if (any >= 0x80)
        return false;
    hashUnits(buf, len);
    return true;
}

bool asciiLineHash(QByteArrayView line, bool ignoreCase, bool ignoreBlanks, LineCasing casing, quint32 &hash)
{
    const auto &ascii = asciiMap(ignoreCase, ignoreBlanks, casing);
    if (ignoreCase && casing == LineCasing::Turkic) {
        // The dotted capital I is no byte: these lines are hashed as UTF-16 units.
        return mapAsciiLine<char16_t>(line, ascii, [&hash](const char16_t *units, qsizetype count) {
            hash = count == 0 ? 0 : crc32Update(0, units, size_t(count) * 2);
        });
    }
    return mapAsciiLine<unsigned char>(line, ascii, [&hash](const unsigned char *bytes, qsizetype count) {
        hash = count == 0 ? 0 : crc32UpdateWidened(0, bytes, size_t(count));
    });
}

quint32 ComputeLineHash(QStringView Line, bool IgnoreCase, bool IgnoreBlanks)
{
    return ComputeLineHash(Line, IgnoreCase, IgnoreBlanks, IgnoreCase ? userLineCasing() : LineCasing::Common);
}

quint32 ComputeLineHash(QStringView Line, bool IgnoreCase, bool IgnoreBlanks, LineCasing casing)
{
    const qsizetype n = Line.size();
    const char16_t *src = reinterpret_cast<const char16_t *>(Line.data());
    // Small lines are transformed on the stack; longer ones in a buffer of their own.
    constexpr qsizetype Stack = 512;
    char16_t stackBuf[Stack];
    std::unique_ptr<char16_t[]> heap;
    char16_t *buf = stackBuf;
    if (n > Stack) {
        heap.reset(new char16_t[size_t(n)]);
        buf = heap.get();
    }
    const auto &ascii = asciiMap(IgnoreCase, IgnoreBlanks, casing);
    qsizetype len = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = src[i];
        if (c < 0x80) {
            // Written in any case and kept only when the unit stays: no branch on the text.
            const qint16 mapped = ascii[c];
            buf[len] = char16_t(mapped);
            len += mapped >= 0;
            continue;
        }
        if (IgnoreBlanks && isBlank(c))
            continue;
        buf[len++] = IgnoreCase ? upperUnit(c) : c;
    }
    if (len == 0)
        return 0;
    // UTF-16 code units low byte first: the in-memory layout on little-endian machines.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "line hash assumes a little-endian machine");
    return crc32Update(0, buf, size_t(len) * 2);
}

} // namespace qb
