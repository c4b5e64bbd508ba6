// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AnsiText.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

namespace qb {

namespace {

// 0x80..0x9F of Windows-1252; everything else is the same as Latin-1.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// 0x80..0xFF of code page 437, the DOS code page zip names without the UTF-8 mark are in.
constexpr char16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Byte by byte: the bytes from 0x80 on that `high` covers through it, the others as Latin-1.
template <std::size_t N>
QString decodeByTable(QByteArrayView bytes, const char16_t (&high)[N])
{
    // Each byte gives exactly one UTF-16 unit, so the length is known beforehand and the loop
    // fills every uninitialized place.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // A plain char may be signed, and bytes from 0x80 on would then be negative and miss the
        // table. Byte 0xE9 lies past a table of 32 and stays U+00E9; in the table of 128 it takes
        // index 0x69, U+0398.
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0x80 + N) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return text;
}

} // namespace

QString decodeWindows1252(QByteArrayView bytes)
{
    return decodeByTable(bytes, cp1252High);
}

QString decodeCp437(QByteArrayView bytes)
{
    return decodeByTable(bytes, cp437High);
}

bool decodeLocaleText(QByteArrayView bytes, QString &text)
{
    // The locale's character set as the C library knows it (Qt takes UTF-8 for every Unix).
    const char *codeset = ::nl_langinfo(CODESET);
    if (!codeset || !*codeset || qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0) {
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // `text` is overwritten even when the answer is false; the iconv path below sets it only
        // on success.
        text = utf8.decode(bytes);
        return !utf8.hasError();
    }
    const iconv_t cd = ::iconv_open("UTF-8", codeset);
    if (cd == iconv_t(-1))
        return false;
    // A code point takes at most four bytes in UTF-8; 10 input bytes get 56. Should the room still
    // run out, iconv fails and the answer is false.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *to = out.data();
    size_t outLeft = size_t(out.size());
    // The second call, without input, writes out what a stateful converter still holds back;
    // without it the last characters could be lost.
    const bool ok = ::iconv(cd, &in, &inLeft, &to, &outLeft) != size_t(-1) && inLeft == 0
                    && ::iconv(cd, nullptr, nullptr, &to, &outLeft) != size_t(-1);
    ::iconv_close(cd);
    if (!ok)
        return false;
    // `outLeft` counts the unused bytes: 44 left of 56 keeps 12.
    out.truncate(out.size() - qsizetype(outLeft));
    text = QString::fromUtf8(out);
    return true;
}

QString decodeAnsi(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // UTF-8 must be tried first, as the Windows-1252 table accepts any bytes. C3 A9 becomes U+00E9
    // here; a lone E9 is invalid and reaches the same character through the fallback.
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

} // namespace qb
