// The line hash of the text compare.
#include "frmDiff/HashUnit.h"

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

// What each ASCII unit becomes under the four option sets (bit 0: ignore case, bit 1: ignore
// blanks); -1 drops it.
constexpr std::array<std::array<qint16, 128>, 4> makeAsciiMaps()
{
    std::array<std::array<qint16, 128>, 4> maps{};
    for (int options = 0; options < 4; ++options) {
        for (int c = 0; c < 128; ++c) {
            const bool blank = (c >= 0x09 && c <= 0x0D) || c == 0x20;
            const bool lower = c >= 'a' && c <= 'z';
            maps[size_t(options)][size_t(c)] =
                (options & 2) && blank ? qint16(-1) : (options & 1) && lower ? qint16(c - 32) : qint16(c);
        }
    }
    return maps;
}

constexpr auto asciiMaps = makeAsciiMaps();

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

bool asciiLineHash(QByteArrayView line, bool ignoreCase, bool ignoreBlanks, quint32 &hash)
{
    const qsizetype n = line.size();
    const auto *src = reinterpret_cast<const unsigned char *>(line.data());
    constexpr qsizetype Stack = 1024;
    unsigned char stackBuf[Stack];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char *buf = stackBuf;
    if (n > Stack) {
        heap.reset(new unsigned char[size_t(n)]);
        buf = heap.get();
    }
    const auto &ascii = asciiMaps[size_t((ignoreCase ? 1 : 0) | (ignoreBlanks ? 2 : 0))];
    unsigned char any = 0;
    qsizetype len = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = src[i];
        any |= c;
        const qint16 mapped = ascii[c & 0x7F];
        buf[len] = static_cast<unsigned char>(mapped);
        len += mapped >= 0;
    }
    if (any >= 0x80)
        return false;
    hash = len == 0 ? 0 : crc32UpdateWidened(0, buf, size_t(len));
    return true;
}

quint32 ComputeLineHash(QStringView Line, bool IgnoreCase, bool IgnoreBlanks)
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
    const auto &ascii = asciiMaps[size_t((IgnoreCase ? 1 : 0) | (IgnoreBlanks ? 2 : 0))];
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
        if (IgnoreCase && !QChar::isSurrogate(c)) {
            // Simple (one-to-one) case mapping: the length never changes.
            const char32_t u = QChar::toUpper(char32_t(c));
            if (u <= 0xFFFF)
                c = char16_t(u);
        }
        buf[len++] = c;
    }
    if (len == 0)
        return 0;
    // UTF-16 code units low byte first: the in-memory layout on little-endian machines.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "line hash assumes a little-endian machine");
    return crc32Update(0, buf, size_t(len) * 2);
}

} // namespace qb
