// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerTextDecoder.h"

#include "platform/AnsiText.h"

#include <cerrno>
#include <iconv.h>

namespace qb {

namespace {

// The table follows the grouping users know from Windows code-page menus.
const ViewerCodepage kCodepages[] = {
    {"", "ANSI (Windows)", "ANSI"},
    {"", "OEM (DOS)", "CP437"},
    {"", "Mac", "MACINTOSH"},
    {"Central European", "Windows-1250", "WINDOWS-1250"},
    {"Central European", "ISO-8859-2", "ISO-8859-2"},
    {"Central European", "DOS 852", "CP852"},
    {"Central European", "Mac Central European", "MAC-CENTRALEUROPE"},
    {"Western European", "Windows-1252", "WINDOWS-1252"},
    {"Western European", "ISO-8859-1", "ISO-8859-1"},
    {"Western European", "ISO-8859-15", "ISO-8859-15"},
    {"Western European", "DOS 850", "CP850"},
    {"Baltic", "Windows-1257", "WINDOWS-1257"},
    {"Baltic", "ISO-8859-4", "ISO-8859-4"},
    {"Baltic", "ISO-8859-13", "ISO-8859-13"},
    {"Baltic", "DOS 775", "CP775"},
    {"Cyrillic", "Windows-1251", "WINDOWS-1251"},
    {"Cyrillic", "ISO-8859-5", "ISO-8859-5"},
    {"Cyrillic", "KOI8-R", "KOI8-R"},
    {"Cyrillic", "KOI8-U", "KOI8-U"},
    {"Cyrillic", "DOS 866", "CP866"},
    {"Greek", "Windows-1253", "WINDOWS-1253"},
    {"Greek", "ISO-8859-7", "ISO-8859-7"},
    {"Greek", "DOS 737", "CP737"},
    {"Turkey", "Windows-1254", "WINDOWS-1254"},
    {"Turkey", "ISO-8859-9", "ISO-8859-9"},
    {"Turkey", "DOS 857", "CP857"},
    {"Indian", "ISCII Devanagari", "ISCII-DEV"},
    {"Arabic", "Windows-1256", "WINDOWS-1256"},
    {"Arabic", "ISO-8859-6", "ISO-8859-6"},
    {"Arabic", "DOS 864", "CP864"},
    {"Hebrew", "Windows-1255", "WINDOWS-1255"},
    {"Hebrew", "ISO-8859-8", "ISO-8859-8"},
    {"Hebrew", "DOS 862", "CP862"},
    {"Chinese Simplified", "GB2312", "GB2312"},
    {"Chinese Simplified", "GBK", "GBK"},
    {"Chinese Simplified", "GB18030", "GB18030"},
    {"Chinese Traditional", "Big5", "BIG5"},
    {"Chinese Traditional", "Big5-HKSCS", "BIG5-HKSCS"},
    {"Japanese", "Shift-JIS", "SHIFT_JIS"},
    {"Japanese", "EUC-JP", "EUC-JP"},
    {"Korean", "EUC-KR", "EUC-KR"},
    {"Korean", "Johab", "JOHAB"},
    {"Thai", "Windows-874", "CP874"},
    {"Thai", "TIS-620", "TIS-620"},
    {"Vietnamese", "Windows-1258", "WINDOWS-1258"},
    {"Unicode", "UTF-8", "UTF-8"},
};

// A charset not named here counts as single-byte, and setCodepage() then gives it a 256-entry
// table. A multi-byte row added to kCodepages must therefore be added here too, spelled exactly
// the same, or its lead bytes would be looked up alone.
bool isSingleByteCharset(const QByteArray &cs)
{
    static const char *multi[] = {"GB2312", "GBK", "GB18030", "BIG5", "BIG5-HKSCS", "SHIFT_JIS",
                                  "EUC-JP", "EUC-KR", "JOHAB", "UTF-8", "ISCII-DEV"};
    for (const char *m : multi)
        if (cs == m)
            return false;
    return true;
}

} // namespace

// Callers address rows by index, up to viewerCodepageCount(). Row 0 has to stay the "ANSI" row,
// because the constructor and the fallback in setCodepage() use it.
const ViewerCodepage *viewerCodepages() { return kCodepages; }
int viewerCodepageCount() { return int(std::size(kCodepages)); }

bool viewerCodepageAvailable(int index)
{
    if (index < 0 || index >= viewerCodepageCount())
        return false;
    const QByteArray cs = kCodepages[index].charset;
    // These two are decoded without iconv, and "ANSI" is no iconv name but a request to guess. The
    // other rows depend on what the system's iconv supports, so each is tried by opening it.
    if (cs == "ANSI" || cs == "UTF-8")
        return true;
    iconv_t cd = iconv_open("UTF-32LE", cs.constData());
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

// Closes the descriptor with its owner. iconv_t(-1) is what a failed iconv_open() returns and must
// not be closed; a copy of this struct would close the same descriptor twice.
struct ViewerTextDecoder::Iconv {
    iconv_t cd = iconv_t(-1);
    ~Iconv()
    {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
};

ViewerTextDecoder::ViewerTextDecoder()
{
    setCodepage(0);
}

ViewerTextDecoder::~ViewerTextDecoder() = default;

// Returns the bytes used, and 0 only when n is not positive, leaving out untouched. Faulty input
// gives U+FFFD and a length of 1, so decoding picks up again at the very next byte. Callers can
// tell a real U+FFFD in the text by its length of 3.
int decodeUtf8Char(const uchar *p, qsizetype n, char32_t &out)
{
    if (n <= 0)
        return 0;
    const uchar c = p[0];
    out = 0xFFFD;
    if (c < 0x80) {
        out = c;
        return 1;
    }
    int len;
    char32_t cp;
    char32_t min;
    // The lead byte gives the length, the first bits and the smallest value that needs this
    // length. Stray continuation bytes and values from 0xF8 up match none of the patterns.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 1;
    if (n < len)
        return 1;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 1;
        // E2 82 AC starts with 0x2, becomes 0x82 and ends as 0x20AC, the euro sign.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // C0 AF would give 0x2F, which fits in one byte, so it is refused as overlong. ED A0 80 gives
    // 0xD800, a surrogate, which has no place in UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 1;
    out = cp;
    return len;
}

bool looksLikeUtf8(QByteArrayView sample)
{
    const auto *p = reinterpret_cast<const uchar *>(sample.data());
    qsizetype sequences = 0, badBytes = 0;
    for (qsizetype i = 0; i < sample.size();) {
        char32_t c;
        const int used = decodeUtf8Char(p + i, sample.size() - i, c);
        // The length is tested first so that a properly encoded U+FFFD counts as a valid sequence.
        // Plain ASCII counts for neither side, so an ASCII or empty sample passes as UTF-8.
        if (used > 1)
            ++sequences;
        else if (c == 0xFFFD)
            ++badBytes;
        i += used;
    }
    // In 8-bit text, the bytes above 0x7F seldom fall into valid sequences: most stand alone
    // (an accented letter between plain ones). Text with many valid sequences and a bad byte
    // here and there is UTF-8 with a few faults; one bad byte in three sequences is the limit.
    return badBytes == 0 || (sequences > 0 && badBytes * 3 <= sequences);
}

// Picks the decoding route for a row: UTF-8 directly, a 256-entry table, or an iconv descriptor.
// An index out of range falls back to row 0. The sample matters for the "ANSI" row alone, which
// settles on UTF-8 or Windows-1252; m_charset holds the result, and encode() uses it.
void ViewerTextDecoder::setCodepage(int index, const QByteArray &sample)
{
    if (index < 0 || index >= viewerCodepageCount())
        index = 0;
    m_codepage = index;
    m_iconv.reset();
    QByteArray cs = kCodepages[index].charset;
    if (cs == "ANSI") {
        // A sample cut inside a character is still UTF-8: only its last 3 bytes may be partial.
        QByteArray head = sample;
        int back = 0;
        // Steps back over up to 3 continuation bytes and drops them with their lead byte. A sample
        // ending in E2 82 loses both. A complete C3 A9 at the end goes too, which costs one
        // character of evidence.
        while (back < 3 && head.size() > back && (quint8(head.at(head.size() - 1 - back)) & 0xC0) == 0x80)
            ++back;
        if (head.size() > back && quint8(head.at(head.size() - 1 - back)) >= 0xC0)
            head.chop(back + 1);
        cs = looksLikeUtf8(head) ? "UTF-8" : "WINDOWS-1252";
    }
    m_charset = cs;
    if (cs == "UTF-8") {
        m_kind = Kind::Utf8;
        return;
    }
    if (cs == "WINDOWS-1252") {
        for (int b = 0; b < 256; ++b) {
            const char ch = char(b);
            // Filled without iconv, so the fallback of the "ANSI" guess does not depend on what
            // iconv supports.
            m_table[b] = decodeWindows1252(QByteArrayView(&ch, 1)).at(0).unicode();
        }
        m_kind = Kind::SingleByte;
        return;
    }
    auto ic = std::make_unique<Iconv>();
    ic->cd = iconv_open("UTF-32LE", cs.constData());
    if (ic->cd == iconv_t(-1)) {
        // A charset unknown to iconv is shown as UTF-8 instead of failing;
        // viewerCodepageAvailable() tells beforehand.
        m_charset = "UTF-8";
        m_kind = Kind::Utf8;
        return;
    }
    if (isSingleByteCharset(cs)) {
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            char32_t outCp = 0xFFFD;
            char *ip = &in, *op = reinterpret_cast<char *>(&outCp);
            size_t il = 1, ol = 4;
            // Puts the converter back into its initial state, so that a byte that failed cannot
            // affect the next one.
            iconv(ic->cd, nullptr, nullptr, nullptr, nullptr);
            // The table holds 16-bit units, so bytes without a character and results above 0xFFFF
            // become U+FFFD. Once it is filled, the descriptor is closed on return.
            if (iconv(ic->cd, &ip, &il, &op, &ol) == size_t(-1) || outCp > 0xFFFF)
                outCp = 0xFFFD;
            m_table[b] = char16_t(outCp);
        }
        m_kind = Kind::SingleByte;
        return;
    }
    m_iconv = std::move(ic);
    m_kind = Kind::MultiByte;
}

// UTF-16 has no row in the table. m_codepage keeps its old value, which is why name() asks for
// these two kinds first.
void ViewerTextDecoder::setUtf16(bool bigEndian)
{
    m_iconv.reset();
    m_kind = bigEndian ? Kind::Utf16BE : Kind::Utf16LE;
    m_charset = bigEndian ? "UTF-16BE" : "UTF-16LE";
}

QString ViewerTextDecoder::name() const
{
    if (m_kind == Kind::Utf16LE)
        return QStringLiteral("Unicode (UTF-16 LE)");
    if (m_kind == Kind::Utf16BE)
        return QStringLiteral("Unicode (UTF-16 BE)");
    // "ANSI" is a guess: the name is the one of the encoding it took.
    if (qstrcmp(kCodepages[m_codepage].charset, "ANSI") == 0 && m_kind == Kind::Utf8)
        return QStringLiteral("UTF-8");
    return QString::fromLatin1(kCodepages[m_codepage].name);
}

// Decodes one character and returns the bytes it used, at least 1 whenever n is positive, so loops
// such as decodeAll() keep advancing. The multi-byte kind works on the shared iconv descriptor
// although the method is const: two threads must not use one such decoder at once.
int ViewerTextDecoder::decode(const uchar *p, qsizetype n, char32_t &out) const
{
    if (n <= 0)
        return 0;
    switch (m_kind) {
    case Kind::Utf8:
        return decodeUtf8Char(p, n, out);
    case Kind::SingleByte:
        out = m_table[p[0]];
        return 1;
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        out = 0xFFFD;
        if (n < 2)
            return 1; // odd last byte
        const bool be = m_kind == Kind::Utf16BE;
        auto unit = [&](int i) { return be ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]); };
        const char16_t u = unit(0);
        // In little endian, 3D D8 00 DE is the pair D83D DE00 and gives U+1F600. A surrogate
        // without its partner gives U+FFFD and uses 2 bytes, also when the data ends between the
        // halves, so a caller reading in pieces should not cut there.
        if (QChar::isHighSurrogate(u) && n >= 4 && QChar::isLowSurrogate(unit(2))) {
            out = QChar::surrogateToUcs4(u, unit(2));
            return 4;
        }
        out = QChar::isSurrogate(u) ? 0xFFFD : u;
        return 2;
    }
    case Kind::MultiByte: {
        // One character at a time: an output room of one UTF-32 unit makes iconv stop after it.
        iconv(m_iconv->cd, nullptr, nullptr, nullptr, nullptr);
        char *ip = reinterpret_cast<char *>(const_cast<uchar *>(p));
        size_t il = size_t(std::min<qsizetype>(n, 8));
        char32_t cp = 0xFFFD;
        char *op = reinterpret_cast<char *>(&cp);
        size_t ol = 4;
        const size_t before = il;
        const size_t r = iconv(m_iconv->cd, &ip, &il, &op, &ol);
        const int used = int(before - il);
        // iconv's return value does not tell success here: with input left over it reports an
        // error because the output is full. In Shift-JIS, 82 A0 41 yields U+3042 with 2 bytes used
        // and the 41 still waiting. A filled output unit is the real sign.
        if (ol == 0 && used > 0) {
            out = cp > 0x10FFFF ? 0xFFFD : cp;
            return used;
        }
        (void)r;
        // An invalid or cut character uses one byte; ASCII bytes still stand for themselves.
        out = p[0] < 0x80 ? char32_t(p[0]) : char32_t(0xFFFD);
        return 1;
    }
    }
    return 1;
}

QString ViewerTextDecoder::decodeAll(const QByteArray &bytes) const
{
    QString out;
    // One unit per byte is enough: an ASCII byte gives one UTF-16 unit, a 4-byte UTF-8 character a
    // surrogate pair.
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    qsizetype i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        i += decode(p + i, bytes.size() - i, cp);
        out.append(QChar::fromUcs4(cp));
    }
    return out;
}

QByteArray ViewerTextDecoder::encode(const QString &text) const
{
    switch (m_kind) {
    case Kind::Utf8:
        return text.toUtf8();
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        QByteArray out;
        // Units are written as they stand, so pairs need no special care. No byte order mark is
        // added.
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (m_kind == Kind::Utf16LE)
                out.append(char(u & 0xFF)).append(char(u >> 8));
            else
                out.append(char(u >> 8)).append(char(u & 0xFF));
        }
        return out;
    }
    default: {
        // Needs a descriptor of its own, since the decoder's converts the other way and the table
        // kinds keep none.
        iconv_t cd = iconv_open(m_charset.constData(), "UTF-8");
        if (cd == iconv_t(-1))
            return text.toLatin1();
        QByteArray in = text.toUtf8();
        QByteArray out(in.size() * 4 + 16, '\0');
        char *ip = in.data(), *op = out.data();
        size_t il = in.size(), ol = out.size();
        while (il > 0) {
            // An arrow missing from Windows-1252 is E2 86 92 in UTF-8. Each of its bytes is
            // refused and skipped in turn, so "a", arrow, "b" comes out as "ab".
            if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) {
                if (errno != EILSEQ && errno != EINVAL)
                    break;
                ++ip; // a character the code page cannot hold is left out
                --il;
            }
        }
        iconv_close(cd);
        out.truncate(op - out.data());
        return out;
    }
    }
}

bool ViewerTextDecoder::isLineFeedAt(const uchar *p, qsizetype n) const
{
    if (isUtf16()) {
        if (n < 2)
            return false;
        // Compares the whole unit: in little endian, 0A 01 is U+010A, which a test of single bytes
        // would take for a line feed. p must therefore stand at the start of a unit.
        const char16_t u = m_kind == Kind::Utf16LE ? char16_t(p[1] << 8 | p[0]) : char16_t(p[0] << 8 | p[1]);
        return u == '\n';
    }
    return n > 0 && p[0] == '\n';
}

} // namespace qb
