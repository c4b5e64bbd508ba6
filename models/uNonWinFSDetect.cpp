// SPDX-License-Identifier: GPL-3.0-or-later
// Archive type detection by content and the 7-Zip format table (see uNonWinFS.h).
#include "models/uNonWinFS.h"

#include "platform/FileName.h"

#include <QByteArrayView>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace qb
{

namespace
{

// Works out what kind of archive a file holds by matching its bytes against known signatures, and
// maps the kinds to 7-Zip class ids, names and capability bits. DetectArchiveType opens the file,
// reads its head and hands it, with a reader for other offsets, to DetectArchiveTypeOfData. That
// function looks first for archives appended to executables, then runs the single-format tests in
// a fixed order where the first match wins. If none matches, DetectWithEngine lets the 7-Zip
// library try its own formats. The outcome is also kept in fields of the object.
constexpr qint64 HeadSize = 0x20001;

struct FormatRow {
    const char *name;
    int xx; // last byte but two of the class id; -1: none
};

// Indexed directly by the TArchiveType value, so the rows must stand in the order of that enum. A
// row missing at the end would still compile, as a null name with xx 0 rather than -1, so a new
// type needs its row here.
const FormatRow formatTable[ArchiveTypeCount] = {
    {"Unk", -1},    {"rar", 0x03},    {"zip", 0x01},   {"7z", 0x07},       {"z", 0x05},
    {"tar", 0xEE},  {"cab", 0x08},    {"arj", 0x04},   {"lzh", 0x06},      {"gz", 0xEF},
    {"bz2", 0x02},  {"iso", 0xE7},    {"chm", 0xE9},   {"deb", 0xEC},      {"rpm", 0xEB},
    {"cpio", 0xED}, {"nsis", 0x09},   {"wim", 0xE6},   {"compound", 0xE5}, {"lzma", 0x0A},
    {"pe", 0xDD},   {"elf", 0xDE},    {"machO", 0xDF}, {"udf", 0xE0},      {"xar", 0xE1},
    {"mub", 0xE2},  {"hfs", 0xE3},    {"dmg", 0xE4},   {"bkf", 0xE8},      {"split", 0xEA},
    {"xz", 0x0C},   {"lzma86", 0x0B}, {"mslz", 0xD5},  {"squashfs", 0xD2}, {"cramfs", 0xD3},
    {"swf", 0xD7},  {"swfc", 0xD8},   {"flv", 0xD6},   {"mbr", 0xDB},      {"zstd", 0x0E},
    {"rar5", 0xCC}, {"engine", -1},
};

// The head buffer: bytes beyond what was read are zeros.
class Head
{
public:
    Head(const QByteArray &data, qint64 n) : m_data(data), m_n(n) {}
    // The count of bytes really read, which can be less than the size of the padded data. A test
    // whose pattern could be met by padding zeros has to check it.
    qint64 n() const { return m_n; }
    // An index before the start or past the end gives 0, so the tests can read at computed offsets
    // without checking them first.
    quint8 b(qint64 i) const { return i >= 0 && i < m_data.size() ? quint8(m_data[i]) : 0; }
    // Little-endian whatever the machine: the bytes 50 4B give 0x4B50.
    quint16 w(qint64 i) const { return quint16(b(i) | (b(i + 1) << 8)); }
    quint32 d(qint64 i) const { return quint32(w(i)) | (quint32(w(i + 2)) << 16); }
    quint32 dBE(qint64 i) const
    {
        // The top byte is widened to quint32 before its shift: as a promoted int, a value of 0x80
        // or more shifted by 24 would run into the sign bit.
        return (quint32(b(i)) << 24) | (b(i + 1) << 16) | (b(i + 2) << 8) | b(i + 3);
    }
    bool is(qint64 at, std::initializer_list<int> bytes) const
    {
        qint64 i = at;
        for (int v : bytes)
            if (b(i++) != quint8(v))
                return false;
        return true;
    }
    // Stops at the NUL that ends s, so it cannot ask for zero bytes; a signature that contains
    // some goes through is().
    bool text(qint64 at, const char *s) const
    {
        for (qint64 i = 0; s[i]; ++i)
            if (b(at + i) != quint8(s[i]))
                return false;
        return true;
    }
    quint32 crc(qint64 from, qint64 count) const
    {
        // The range is checked against the padded data, not against n(). A range that does not fit
        // gives 0 instead of reading outside the buffer.
        if (from < 0 || count <= 0 || from + count > m_data.size())
            return 0;
        return quint32(::crc32(0, reinterpret_cast<const Bytef *>(m_data.constData() + from), uInt(count)));
    }

private:
    QByteArray m_data;
    qint64 m_n;
};

using ReadAt = std::function<QByteArray(qint64, qint64)>;

// Returns the offset of the PE header, which doubles as the answer: 0 means this is no Windows
// executable. The offset comes from the 16-bit word at 60 of the MZ header, so it is at most 65535
// and lies inside the head buffer.
qint64 peValue(const Head &h)
{
    if (h.n() <= 258 || !h.is(0, {0x4D, 0x5A}))
        return 0;
    const qint64 e = h.w(60);
    return e != 0 && h.is(e, {0x50, 0x45, 0, 0}) ? e : 0;
}

bool isRar(const Head &h)
{
    // Two forms: the old RE~^ mark together with RSFX at 28, or the seven-byte Rar! signature
    // whose first block, at byte 9, is of type 0x73. RAR 5 has 01 where this signature has its
    // final 00, so the two tests exclude each other.
    return h.n() > 30 && ((h.is(0, {0x52, 0x45, 0x7E, 0x5E}) && h.is(28, {0x52, 0x53, 0x46, 0x58})) ||
                          (h.is(0, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}) && h.b(9) == 0x73));
}

// RAR 5: its eight-byte signature (version byte 01).
bool isRar5(const Head &h)
{
    return h.n() > 8 && h.is(0, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00});
}

bool isZip(const Head &h)
{
    // A PK00 marker may stand before the first real header; the offsets below then move by 4.
    const qint64 s = h.is(0, {0x50, 0x4B, 0x30, 0x30}) ? 4 : 0;
    // An empty zip is nothing but its 22-byte end record, too short for the length check that
    // follows, so it is accepted first.
    if (h.n() == 22 && h.is(0, {0x50, 0x4B, 0x05, 0x06}))
        return true;
    if (h.n() < s + 30)
        return false;
    if (h.is(s, {0x50, 0x4B, 0x05, 0x06}))
        return true;
    // The local header must also be plausible: a compression method below 20, or 98 or 99, and a
    // version byte other than 255. This keeps a chance PK 03 04 inside a program from passing when
    // detectSfx scans it.
    const quint16 method = h.w(s + 8);
    return h.d(s) == 0x04034B50 && (method < 20 || method == 98 || method == 99) && h.b(s + 4) != 255;
}

bool is7z(const Head &h)
{
    // The signature alone is not enough: the CRC stored at 8 must match the 20 bytes from 12 to
    // 31, hence the minimum of 32 bytes. That makes a false match in the middle of a program very
    // unlikely.
    return h.n() > 31 && h.is(0, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}) && h.crc(12, 20) == h.d(8);
}

bool isZ(const Head &h)
{
    return h.n() > 3 && h.is(0, {0x1F, 0x9D});
}

// Accepts a text field that is either ended by a NUL or full up to and including last. Only bytes
// 1 to 31 are refused; values from 128 up pass, so names in UTF-8 or another 8-bit encoding do
// too.
bool printableUntilZero(const Head &h, qint64 from, qint64 last)
{
    for (qint64 i = from; i <= last; ++i) {
        if (h.b(i) == 0)
            return true;
        if (h.b(i) < 32)
            return false;
    }
    return true;
}

// Needs no ustar magic, so older tars are found too. It checks the shape of three header fields
// instead: a name that is not empty (0 to 99), a mode of octal digits, spaces or NULs (100 to 107)
// and a time that starts printable (136 to 147).
bool isTar(const Head &h)
{
    if (h.n() < 500 || !printableUntilZero(h, 0, 99) || h.b(0) < 32)
        return false;
    for (qint64 i = 100; i <= 107; ++i) {
        const quint8 c = h.b(i);
        if (!((c >= 0x30 && c <= 0x37) || c == 0x20 || c == 0))
            return false;
    }
    return h.b(136) >= 32 && printableUntilZero(h, 136, 147);
}

bool isCab(const Head &h)
{
    // The fields up to 27 are read though only 21 bytes are demanded: in a shorter head they come
    // out as 0, and the version and folder count tests then fail.
    return h.n() >= 21 && h.text(0, "MSCF") && h.d(8) > 36 && h.d(16) > 36 && h.d(16) < 65535 &&
           h.b(25) >= 1 && h.b(25) <= 15 && h.w(26) != 0;
}

bool isArj(const Head &h)
{
    if (h.n() < 35 || !h.is(0, {0x60, 0xEA}))
        return false;
    // The header's size decides where its CRC lies. With a size of 43, the bytes 4 to 46 are
    // summed and compared with the dword at 47.
    const qint64 size = h.w(2);
    return size <= 2600 && h.n() >= size + 4 && h.b(7) < 16 && h.b(10) == 2 &&
           h.crc(4, size) == h.d(4 + size);
}

bool isLzh(const Head &h)
{
    if (h.n() < 21)
        return false;
    // The method id at 2 to 5: -lh or -lz followed by a digit, such as -lh5.
    if (h.b(2) == 0x2D && h.b(3) == 0x6C && (h.b(4) == 0x68 || h.b(4) == 0x7A) && h.b(5) >= 0x30 &&
        h.b(5) <= 0x39)
        return true;
    return (h.b(5) == 0x64 || h.b(5) == 0x73) && h.b(6) == 0x2D && h.b(20) <= 2;
}

bool isGz(const Head &h)
{
    return h.n() > 9 && h.is(0, {0x1F, 0x8B}) && h.b(2) <= 8 && (h.b(9) < 14 || h.b(9) == 255);
}

bool isBz2(const Head &h)
{
    // After BZh and a level from 1 to 9 comes the magic of a compressed block. An empty bzip2
    // stream has its end mark there instead and is not matched by this test.
    return h.n() > 13 && h.text(0, "BZ") && h.b(2) == 0x68 && h.b(3) >= 0x31 && h.b(3) <= 0x39 &&
           h.is(4, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
}

bool isIso(const Head &h)
{
    // The volume descriptor sits in sector 16 of 2048 bytes: 16 * 2048 = 32768, with CD001 one
    // byte further.
    return h.n() >= 32775 && h.is(32769, {0x43, 0x44, 0x30, 0x30, 0x31, 0x01});
}

// GUIDs in their 16-byte memory layout.
bool isGuid(const QByteArray &data, qint64 at, quint32 d1, quint16 d2, quint16 d3,
            std::initializer_list<int> d4)
{
    // The first three parts are compared as little-endian numbers, the last eight as plain bytes,
    // which is how a GUID lies in memory.
    const Head h(data, data.size());
    if (at + 16 > data.size() || h.d(at) != d1 || h.w(at + 4) != d2 || h.w(at + 6) != d3)
        return false;
    return h.is(at + 8, d4);
}

bool isChm(const Head &h, const QByteArray &raw, const ReadAt &readAt)
{
    if (h.text(0, "ITSF")) {
        // The two GUIDs differ only in the last digit of their first part. The second runs to byte
        // 55; in a head of 40 to 55 bytes its missing end is zeros and the comparison fails.
        return h.n() >= 40 && h.d(12) <= 1 &&
               isGuid(raw, 24, 0x7C01FD10, 0x7BAA, 0x11D0,
                      {0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}) &&
               isGuid(raw, 40, 0x7C01FD11, 0x7BAA, 0x11D0, {0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC});
    }
    const qint64 e = peValue(h);
    if (!e || h.n() < e + 24)
        return false;
    const int sections = qMin<int>(h.w(e + 6), 64);
    const qint64 table = e + 24 + h.w(e + 20);
    const QByteArray sec = readAt(table, qint64(sections) * 40);
    if (sec.size() < qint64(sections) * 40)
        return false;
    const Head s(sec, sec.size());
    for (int i = 0; i < sections; ++i) {
        const qint64 at = qint64(i) * 40;
        if (!s.text(at, ".its"))
            continue;
        const qint64 offset = qint64(s.d(at + 8)) + s.d(at + 12);
        const QByteArray block = readAt(offset, 40);
        if (block.size() < 40)
            return false;
        const Head bh(block, 40);
        return bh.text(0, "ITOLITLS") && bh.d(8) == 1 &&
               isGuid(block, 24, 0x0A9007C1, 0x4076, 0x11D3,
                      {0x87, 0x89, 0x00, 0x00, 0xF8, 0x10, 0x57, 0x54});
    }
    return false;
}

bool isDeb(const Head &h)
{
    // The ar signature takes 8 bytes and the first member's header 60, whose last two, at 66 and
    // 67, are the fixed end mark tested here.
    return h.n() >= 68 && h.is(0, {0x21, 0x3C, 0x61, 0x72, 0x63, 0x68, 0x3E, 0x0A}) && h.is(66, {0x60, 0x0A});
}

bool isRpm(const Head &h)
{
    // The lead is 96 bytes long and its numbers are big-endian, so the bytes at 7, 9 and 77 are
    // the low halves of 16-bit fields.
    return h.n() >= 96 && h.is(0, {0xED, 0xAB, 0xEE, 0xDB}) && h.b(7) < 2 && h.b(9) >= 1 && h.b(9) <= 7 &&
           h.b(77) >= 1 && h.b(77) <= 8;
}

// A cpio is known by its first header: the magic, then fields of the digits its form writes (the
// trailer may lie anywhere: GNU cpio pads the archive to 512 bytes, an initramfs goes on).
bool isCpio(const Head &h)
{
    const auto digits = [&h](qint64 from, qint64 to, bool hex) {
        for (qint64 i = from; i < to; ++i) {
            const char c = char(h.b(i));
            if (!((c >= '0' && c <= '7') || (hex && ((c >= '8' && c <= '9') || (c >= 'A' && c <= 'F') ||
                                                     (c >= 'a' && c <= 'f')))))
                return false;
        }
        return true;
    };
    // The header is 110 bytes of hex digits after the magic. The name size at 94 must be below
    // 65536 (four leading zeros) and not zero: an entry named "." has 00000002 there and passes.
    if (h.text(0, "070701") || h.text(0, "070702"))
        return h.n() >= 110 && digits(6, 110, true) && h.text(94, "0000") && !h.text(94, "00000000");
    if (h.text(0, "070707"))
        return h.n() >= 76 && digits(6, 76, false) && !h.text(59, "000000");
    // The binary form, in either byte order: a name of at least its NUL, ending where it says.
    const bool little = h.is(0, {0xC7, 0x71}), big = h.is(0, {0x71, 0xC7});
    if (!little && !big)
        return false;
    // The size counts the closing NUL. For the name "." it is 2, so the file needs 28 bytes and
    // byte 27 must be 0.
    const qint64 nameSize = little ? h.w(20) : (qint64(h.b(20)) << 8) | h.b(21);
    return nameSize >= 1 && nameSize <= 4096 && h.n() >= 26 + nameSize && h.b(26 + nameSize - 1) == 0;
}

bool isNsis(const ReadAt &readAt, qint64 fileSize)
{
    // The mark is expected 4 bytes into a 512-byte block, so only the offsets 4, 516, 1028 and so
    // on are read. Within the 16 MiB bound that is at most 32768 small reads, made only for files
    // detectSfx has already recognised.
    for (qint64 offset = 4; offset < 16777216 && offset < fileSize - 16; offset += 512) {
        const QByteArray b = readAt(offset, 16);
        if (b.size() == 16 && b.startsWith(QByteArray::fromHex("EFBEADDE")) && b.mid(4) == "NullsoftInst")
            return true;
    }
    return false;
}

bool isWim(const Head &h)
{
    return h.is(0, {'M', 'S', 'W', 'I', 'M', 0, 0, 0});
}

bool isCompound(const Head &h)
{
    // The byte order mark at 28 and the sector shift at 30 are fixed: 9 means sectors of 512
    // bytes, so compound files with larger sectors do not match.
    return h.n() >= 512 && h.is(0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) && h.w(28) == 0xFFFE &&
           h.w(30) == 9 && h.w(34) == 0 && h.d(36) == 0 && h.d(40) == 0 && h.w(52) == 0 && h.w(54) == 0;
}

// Tests for an LZMA header at offset o: 0 for a bare stream, 1 when a filter byte (0 or 1) comes
// before it. The properties byte must be below 225 (9 * 5 * 5), and the dictionary size must be
// one an encoder commonly writes.
bool lzmaHeaderAt(const Head &h, int o)
{
    if (h.b(o) >= 225 || (o == 1 && h.b(0) >= 2))
        return false;
    const quint32 dict = h.d(o + 1);
    if (dict == 0xFFFFFFFFu)
        return true;
    for (int k = 2; k <= 31; ++k)
        if (dict == (1u << k))
            return true;
    // Sizes of the form 3 * 2^k count as well: 0x00C00000 (12 MiB) is 3 * 2^22. k stops at 30
    // because 3 * 2^31 no longer fits in 32 bits.
    for (int k = 1; k <= 30; ++k)
        if (dict == 3u * (1u << k))
            return true;
    return false;
}

bool isLzma(const Head &h)
{
    // Refuses whatever also reads as an LZMA86 header, since this test runs well before isLzma86
    // and would otherwise take those files. Byte 13 follows the 13-byte header (1 + 4 + 8) and is
    // 0 at the start of an LZMA stream; with the filter byte it moves to 14.
    return !lzmaHeaderAt(h, 1) && lzmaHeaderAt(h, 0) && h.b(13) == 0;
}
bool isLzma86(const Head &h)
{
    return lzmaHeaderAt(h, 1) && h.b(14) == 0;
}

bool isElf(const Head &h)
{
    if (h.n() <= 16 || !h.is(0, {0x7F, 0x45, 0x4C, 0x46}))
        return false;
    // Class, byte order and version must be valid and the padding from 9 to 15 zero; the two ABI
    // bytes at 7 and 8 are left free. elfImageEnd relies on class and byte order having been
    // checked here.
    return (h.b(4) == 1 || h.b(4) == 2) && (h.b(5) == 1 || h.b(5) == 2) && h.b(6) == 1 &&
           h.is(9, {0, 0, 0, 0, 0, 0, 0});
}

bool isMachO(const Head &h)
{
    // Read as little-endian, the four values are the 32-bit and 64-bit magics in either byte
    // order.
    const quint32 v = h.d(0);
    return v == 0xCEFAEDFE || v == 0xCFFAEDFE || v == 0xFEEDFACE || v == 0xFEEDFACF;
}

bool isUdf(const Head &h)
{
    // Three descriptors in consecutive 2048-byte sectors, from sector 16 on. The digit after NSR0
    // is left open, so both revisions match. A disc with CD001 in sector 16 has already been
    // answered as atIso.
    return h.n() > 34820 && h.is(32768, {0x00, 0x42, 0x45, 0x41, 0x30, 0x31}) &&
           h.is(34816, {0x00, 0x4E, 0x53, 0x52, 0x30}) && h.is(36864, {0x00, 0x54, 0x45, 0x41, 0x30, 0x31});
}

bool isXar(const Head &h)
{
    return h.n() > 27 && h.is(0, {0x78, 0x61, 0x72, 0x21, 0x00, 0x1C, 0x00, 0x01});
}

bool isMub(const Head &h)
{
    if (h.n() <= 7 || !h.is(0, {0xCA, 0xFE, 0xBA, 0xBE}))
        return false;
    // Java class files start with the same CAFEBABE, but their version stands here: 52 for Java 8,
    // for instance, which the limit of 10 refuses. A real count k needs k entries of 20 bytes
    // after the 8-byte start.
    const qint64 k = h.dBE(4);
    return k < 10 && h.n() >= 20 * k + 8;
}

bool isHfs(const Head &h)
{
    if (h.n() < 1536)
        return false;
    for (qint64 i = 0; i < 1024; ++i)
        if (h.b(i))
            return false;
    return h.b(1024) == 0x48 && (h.b(1025) == 0x2B || h.b(1025) == 0x58) &&
           (h.b(1027) == 4 || h.b(1027) == 5);
}

// Big-endian, and without a bounds check: the caller must make sure that at + 8 bytes are there.
quint64 be64(const QByteArray &b, qint64 at)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

bool isDmg(const Head &h, const ReadAt &readAt, qint64 fileSize)
{
    if (h.n() < 480 || fileSize < 480)
        return false;
    const QByteArray t = readAt(fileSize - 480, 480);
    if (t.size() < 480)
        return false;
    const quint64 p = quint64(fileSize - 480);
    const quint64 d = be64(t, 0), x = be64(t, 184), l = be64(t, 192);
    // x < p and the cap on l come before the sum, so x + l cannot overflow. The range must end
    // before the trailer: with 10480 bytes p is 10000, and x 9000 with l 1000 passes while l 1001
    // does not.
    return d == x && l > 0 && l < 0x7FFFC000 && x < p && x + l <= p;
}

bool isTape(const Head &h)
{
    if (h.n() < 52 || !h.text(0, "TAPE"))
        return false;
    // The header tells where the first descriptor block starts, up to 65535 bytes in; one of the
    // known four-letter names must stand there.
    const qint64 o = h.w(8);
    for (const char *s : {"SPAD", "CRPT", "SPAR", "TSMP", "TFDD", "MAP2", "FDD2"})
        if (h.text(o, s))
            return true;
    return false;
}

bool isXz(const Head &h, const ReadAt &readAt, qint64 fileSize)
{
    // The end of the file is tested as well as its start, so a cut xz, or one with padding after
    // its footer, is left to the later tests and the engine. A file too short for both is already
    // refused by the length check.
    return h.n() >= 8 && h.is(0, {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}) &&
           readAt(fileSize - 2, 2) == QByteArray("YZ");
}

// A Zstandard frame (its magic number, little-endian 0xFD2FB528).
bool isZstd(const Head &h)
{
    return h.n() >= 9 && h.is(0, {0x28, 0xB5, 0x2F, 0xFD});
}

bool isMslz(const Head &h)
{
    return h.n() > 8 && h.is(0, {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 0x41});
}

bool isSquashFs(const Head &h)
{
    return h.n() > 3 && (h.is(0, {0x68, 0x73, 0x71, 0x73}) || h.is(0, {0x73, 0x71, 0x73, 0x68}) ||
                         h.is(0, {0x71, 0x73, 0x68, 0x73}));
}

bool isCramFs(const Head &h, const QByteArray &raw)
{
    return h.n() >= 32 && raw.mid(16, 16).toLower() == QByteArray("compressed romfs") &&
           (h.is(0, {0x45, 0x3D, 0xCD, 0x28}) || h.is(0, {0x28, 0xCD, 0x3D, 0x45}));
}

bool isSwf(const Head &h)
{
    return h.n() > 15 && h.is(0, {0x46, 0x57, 0x53});
}
bool isSwfc(const Head &h)
{
    return h.n() > 15 && h.is(0, {0x43, 0x57, 0x53});
}

bool isFlv(const Head &h)
{
    // The mask 0xFA leaves only bits 0 and 2 free, so flags of 1, 4 or 5 pass. Then come the
    // header length 9 and a zero previous-tag size.
    return h.n() > 12 && h.is(0, {0x46, 0x4C, 0x56, 0x01}) && (h.b(4) & 0xFA) == 0 && h.is(5, {0, 0, 0, 9}) &&
           h.is(9, {0, 0, 0, 0});
}

bool isMbr(const Head &h)
{
    if (h.n() < 512 || !h.is(510, {0x55, 0xAA}))
        return false;
    const quint8 status = h.b(446), type = h.b(450);
    if (type == 0)
        return true;
    // Sector and cylinder share a byte: the low six bits are the sector, the high two belong to
    // the cylinder. Bytes C1 02 mean sector 1 and cylinder 3 * 256 + 2 = 770.
    const int startHead = h.b(447), startSector = h.b(448) & 0x3F,
              startCyl = (h.b(448) >> 6) * 256 + h.b(449);
    const int endHead = h.b(451), endSector = h.b(452) & 0x3F, endCyl = (h.b(452) >> 6) * 256 + h.b(453);
    // The last condition below keeps first + count within 32 bits; it is written as a subtraction
    // because the sum itself would wrap.
    const quint32 first = h.d(454), count = h.d(458);
    return (status == 0 || status == 0x80) && startSector != 0 && endSector != 0 && startCyl != endCyl &&
           startHead != endHead && startSector != endSector && count != 0 && 0xFFFFFFFFu - first >= count;
}

// The archive whose signature a 40-byte window bears (zeros beyond the bytes read), or atUnk.
TArchiveType appendedArchiveAt(const QByteArray &window)
{
    // The window always counts as 40 bytes long, so zeros after the end of the data pass the
    // length checks and it is the signatures that decide. A format added here also needs its first
    // byte in the filter in detectSfx.
    const Head w(window, 40);
    if (isRar(w))
        return atRar;
    if (isRar5(w))
        return atRar5;
    if (is7z(w))
        return at7z;
    if (isCab(w))
        return atCab;
    if (isZip(w))
        return atZip;
    return atUnk;
}

// Where an ELF program's own bytes end: its headers, segments, sections and section table.
// What follows is data appended to the program (a self-extracting archive's). 0 when the headers
// do not hold together.
qint64 elfImageEnd(const Head &h, const ReadAt &readAt, qint64 fileSize)
{
    const bool is64 = h.b(4) == 2, big = h.b(5) == 2;
    // Reads a number in the program's own byte order; bytes missing from a short read count as 0.
    // For a size of 2, the bytes 00 40 give 64 when big and 16384 when little.
    const auto number = [big](const QByteArray &b, qint64 at, int size) {
        quint64 v = 0;
        for (int i = 0; i < size; ++i) {
            const quint8 byte = at + i < b.size() ? quint8(b[at + i]) : 0;
            v |= quint64(byte) << (8 * (big ? size - 1 - i : i));
        }
        return v;
    };
    const QByteArray header = readAt(0, 64);
    const int word = is64 ? 8 : 4;
    const quint64 phoff = number(header, is64 ? 0x20 : 0x1C, word);
    const quint64 shoff = number(header, is64 ? 0x28 : 0x20, word);
    const quint64 phentsize = number(header, is64 ? 0x36 : 0x2A, 2),
                  phnum = number(header, is64 ? 0x38 : 0x2C, 2);
    const quint64 shentsize = number(header, is64 ? 0x3A : 0x2E, 2),
                  shnum = number(header, is64 ? 0x3C : 0x30, 2);
    const quint64 size = quint64(fileSize);
    // Tables larger than any program's are no program's (and are not read).
    if (phoff > size || shoff > size || phentsize > 256 || shentsize > 256 ||
        phnum * phentsize > (1u << 20) || shnum * shentsize > (4u << 20))
        return 0;
    // Starts from whichever table ends later, since the section table often closes the file and no
    // segment or section covers it; the loops then only move the end outward.
    quint64 end = std::max(phoff + phnum * phentsize, shoff + shnum * shentsize);
    const QByteArray programs = readAt(qint64(phoff), qint64(phnum * phentsize));
    for (quint64 i = 0; i < phnum && phentsize >= quint64(is64 ? 48 : 32); ++i) {
        const qint64 at = qint64(i * phentsize);
        const quint64 offset = number(programs, at + (is64 ? 8 : 4), word);
        const quint64 filesz = number(programs, at + (is64 ? 32 : 16), word);
        // An entry pointing outside the file is passed over. Both values being at most the file's
        // size, their sum cannot overflow.
        if (offset <= size && filesz <= size)
            end = std::max(end, offset + filesz);
    }
    const QByteArray sections = readAt(qint64(shoff), qint64(shnum * shentsize));
    for (quint64 i = 0; i < shnum && shentsize >= quint64(is64 ? 64 : 40); ++i) {
        const qint64 at = qint64(i * shentsize);
        if (number(sections, at + 4, 4) == 8) // a section that takes no room in the file
            continue;
        const quint64 offset = number(sections, at + (is64 ? 24 : 16), word);
        const quint64 sz = number(sections, at + (is64 ? 32 : 20), word);
        if (offset <= size && sz <= size)
            end = std::max(end, offset + sz);
    }
    // An end past the file's size means a cut or inconsistent program: 0 tells detectElfSfx that
    // there is nothing to search.
    return end <= size ? qint64(end) : 0;
}

// An ELF program followed by an archive (a self-extracting archive made for this system): the
// archive that starts where the program ends, or a little after (padding). atUnk otherwise.
TArchiveType detectElfSfx(const Head &h, const ReadAt &readAt, qint64 fileSize, qint64 *offset)
{
    const qint64 end = elfImageEnd(h, readAt, fileSize);
    // Fewer than 32 bytes after the program are taken to hold no archive.
    if (end <= 0 || end + 32 > fileSize)
        return atUnk;
    constexpr qint64 padding = 4096;
    // 40 bytes more than the padding searched, so that the last start, 4095, still has a full
    // window; the resize fills with zeros what the file does not have.
    QByteArray tail = readAt(end, padding + 40);
    tail.resize(padding + 40, 0);
    for (qint64 at = 0; at < padding; ++at) {
        const TArchiveType t = appendedArchiveAt(tail.mid(at, 40));
        if (t != atUnk) {
            *offset = end + at;
            return t;
        }
    }
    return atUnk;
}

// A Windows executable: an appended archive, or a plain executable.
TArchiveType detectSfx(const Head &h, const ReadAt &readAt, qint64 fileSize, qint64 *offset)
{
    if (!peValue(h))
        return atUnk;
    // An ARJ self-extractor is known by this text near its start. No offset is set for it, and the
    // caller reports 0.
    if (readAt(0, 1000).contains("aRJsfX"))
        return atArj;
    // Only about the first 4 MiB are searched, so a large executable without an archive costs a
    // bounded amount of reading.
    const qint64 limit = qMin<qint64>(fileSize, 4194344);
    constexpr qint64 block = 131072;
    qint64 start = 0;
    for (;;) {
        QByteArray data = readAt(start, block);
        const qint64 got = data.size();
        data.resize(block + 40, 0);
        for (qint64 at = 0; at <= 131032; ++at) {
            // Only the first bytes of the signatures ("R", "7", "M", "P") can start a pass.
            const quint8 first = quint8(data[at]);
            if (first != 0x52 && first != 0x37 && first != 0x4D && first != 0x50)
                continue;
            if (const TArchiveType t = appendedArchiveAt(data.mid(at, 40)); t != atUnk) {
                *offset = start + at;
                return t;
            }
        }
        const qint64 end = start + got;
        if (got < block || end + 40 >= limit)
            break;
        // Consecutive blocks overlap by 40 bytes, so a signature across their border is seen
        // whole: the first block tests starts up to 131032, and the second begins at 131032.
        start = end - 40;
    }
    return atPe;
}

} // namespace

TArchiveType TArcSevenZipNonWinFS::DetectArchiveTypeOfData(const QByteArray &head, const ReadAt &readAt,
                                                           qint64 fileSize, qint64 *archiveOffset)
{
    qint64 offset = 0;
    if (archiveOffset)
        *archiveOffset = 0;
    // The count is taken before the padding, because Head needs both: the bytes really read and a
    // buffer of fixed size behind them. The fixed offsets used by the tests all lie inside
    // HeadSize.
    QByteArray buffer = head.left(HeadSize);
    const qint64 n = buffer.size();
    buffer.resize(HeadSize, 0);
    const Head h(buffer, n);
    const TArchiveType sfx = detectSfx(h, readAt, fileSize, &offset);
    if (sfx != atUnk) {
        // Asked before the other result is used: an installer may carry data that looks like a 7z
        // or another appended archive, yet it is to be opened as NSIS. Its offset stays 0, as it
        // does for a plain executable and for ARJ.
        if (isNsis(readAt, fileSize))
            return atNsis;
        if (archiveOffset && sfx != atPe && sfx != atArj)
            *archiveOffset = offset;
        return sfx;
    }
    // Only an ELF program with an archive behind it is answered here; a plain one goes on through
    // the list and is named atElf further down.
    if (isElf(h)) {
        if (const TArchiveType t = detectElfSfx(h, readAt, fileSize, &offset); t != atUnk) {
            if (archiveOffset)
                *archiveOffset = offset;
            return t;
        }
    }
    if (isRar(h))
        return atRar;
    if (isRar5(h))
        return atRar5;
    if (isZip(h))
        return atZip;
    if (is7z(h))
        return at7z;
    if (isZ(h))
        return atZ;
    // Before the tar test, which an ASCII cpio header passes too.
    if (isCpio(h))
        return atCpio;
    if (isTar(h))
        return atTar;
    if (isCab(h))
        return atCab;
    if (isArj(h))
        return atArj;
    if (isLzh(h))
        return atLzh;
    if (isGz(h))
        return atGz;
    if (isBz2(h))
        return atBz2;
    if (isIso(h))
        return atIso;
    if (isChm(h, buffer, readAt))
        return atChm;
    if (isDeb(h))
        return atDeb;
    if (isRpm(h))
        return atRpm;
    if (isWim(h))
        return atWim;
    if (isCompound(h))
        return atComp;
    if (isLzma(h))
        return atLzma;
    if (isElf(h))
        return atElf;
    if (isMachO(h))
        return atMach_O;
    if (isUdf(h))
        return atUdf;
    if (isXar(h))
        return atXar;
    if (isMub(h))
        return atMub;
    if (isHfs(h))
        return atHfs;
    if (isDmg(h, readAt, fileSize))
        return atDmg;
    if (isTape(h))
        return atBkf;
    if (isXz(h, readAt, fileSize))
        return atXz;
    if (isZstd(h))
        return atZstd;
    if (isLzma86(h))
        return atLzma86;
    if (isMslz(h))
        return atMSLZ;
    if (isSquashFs(h))
        return atSquashFS;
    if (isCramFs(h, buffer))
        return atCramFS;
    if (isSwf(h))
        return atSWF;
    if (isSwfc(h))
        return atSWFc;
    if (isFlv(h))
        return atFLV;
    // Last because it asks for little: 55 AA at 510 and a zero partition type are enough. A disc
    // image that also carries a boot sector has been named by its own test before.
    if (isMbr(h))
        return atMBR;
    return atUnk;
}

TArchiveType TArcSevenZipNonWinFS::DetectArchiveType(const QString &FileName)
{
    // Reset before the open, so that a file that cannot be opened leaves no earlier answer behind
    // when this throws.
    bLastCheckedArcType = atUnk;
    FLastCheckedFilename = FileName;
    const int fd = openPath(FileName, O_RDONLY);
    // The error number becomes a Windows-style code: ENOENT (2) gives 0x80070002.
    if (fd < 0)
        throw sevenzip::E7zError(QStringLiteral("Cannot open file \"%1\". %2")
                                     .arg(displayFileName(FileName), sevenzip::SystemMessage(std::int32_t(
                                                                         0x80070000u | quint32(errno)))));
    struct stat st;
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    // pread may return less than asked, so it is repeated until count bytes are there, the file
    // ends or an error comes. The tests see any of these as a short array. The descriptor must
    // stay open until the detection is over.
    auto readAt = [fd](qint64 offset, qint64 count) {
        QByteArray out;
        if (offset < 0 || count <= 0)
            return out;
        out.resize(count);
        qint64 got = 0;
        while (got < count) {
            const ssize_t r = ::pread(fd, out.data() + got, size_t(count - got), offset + got);
            if (r <= 0)
                break;
            got += r;
        }
        out.resize(got);
        return out;
    };
    const QByteArray head = readAt(0, HeadSize);
    TArchiveType type = DetectArchiveTypeOfData(head, readAt, size, &FLastCheckedOffset);
    ::close(fd);
    // Cleared first, because DetectWithEngine fills it in again. An empty file, or one whose size
    // could not be read, is not given to the engine.
    FEngineFormatName.clear();
    if (type == atUnk && size > 0)
        type = DetectWithEngine(FileName);
    bLastCheckedArcType = type;
    FPluginName = QStringLiteral("7zdll-") + (type == atEngine ? FEngineFormatName : ArchiveTypeName(type));
    return type;
}

TArchiveType TArcSevenZipNonWinFS::DetectWithEngine(const QString &FileName, const sevenzip::abi::GUID *tried)
{
    using sevenzip::EngineFormat;
    const QString lib = sevenzip::defaultEnginePath();
    const QList<EngineFormat> formats = sevenzip::EngineFormats(lib);
    QByteArray head;
    {
        QFile file;
        if (!openFileForReading(file, FileName))
            return atUnk;
        head = file.read(1 << 16);
    }
    if (head.isEmpty())
        return atUnk;
    // The formats whose signature the file bears, then the others (a zstd stream may follow a
    // skippable frame, a zip's last volume starts with data, an archive may follow a program),
    // as the engine's own command tries them; never one it opens by the name only, nor a hash.
    QList<const EngineFormat *> order;
    // order holds pointers into formats, so that list must stay unchanged until the loop over the
    // handlers has ended.
    for (const EngineFormat &f : formats)
        if (f.signedIn(head))
            order << &f;
    for (const EngineFormat &f : formats)
        if (!f.signedIn(head) && !(f.flags & (EngineFormat::ByExtensionOnly | EngineFormat::HashHandler)))
            order << &f;
    constexpr std::uint32_t isNotArchive = 1; // the engine's error flag
    // One reader, the library loaded once: each format's handler in turn.
    std::unique_ptr<sevenzip::T7zInArchive> arc;
    try {
        arc = std::make_unique<sevenzip::T7zInArchive>(lib);
    } catch (const sevenzip::E7zError &) {
        return atUnk;
    }
    for (const EngineFormat *f : std::as_const(order)) {
        // A format the caller names in tried is left out, so the search goes on to the others.
        if (tried && f->classId == *tried)
            continue;
        bool reads = false;
        arc->Close();
        arc->setForcedClassID(f->classId);
        try {
            arc->OpenFile(FileName);
            reads = !(arc->ArchiveErrorFlags() & isNotArchive);
        } catch (const sevenzip::E7zError &) {
            // An archive that fails to open only because its names are encrypted still proves its
            // format, so it counts as read.
            reads = arc->namesEncrypted(); // it asked for the password of its names
        }
        if (!reads)
            continue;
        ClassID = f->classId;
        FEngineFormatName = f->name;
        // The class id is turned back into a type of the table when it has one; otherwise atEngine
        // is returned and the name just stored says which format it was.
        for (int t = 0; t < ArchiveTypeCount; ++t)
            if (formatTable[t].xx >= 0 &&
                sevenzip::abi::formatClassId(std::uint8_t(formatTable[t].xx)) == f->classId)
                return TArchiveType(t);
        return atEngine;
    }
    return atUnk;
}

QString TArcSevenZipNonWinFS::ArchiveTypeName(TArchiveType type)
{
    // No range check: type must be a valid index of the table.
    return QString::fromLatin1(formatTable[type].name);
}

void TArcSevenZipNonWinFS::SetFormatClassID(TArchiveType type)
{
    // For atUnk and atEngine the class id is left alone. For atEngine that matters, since
    // DetectWithEngine has already set it to the format that opened the file.
    if (formatTable[type].xx >= 0)
        ClassID = sevenzip::abi::formatClassId(std::uint8_t(formatTable[type].xx));
    Plugin = sevenzip::defaultEnginePath();
}

quint32 TArcSevenZipNonWinFS::CapsOfArchiveType(TArchiveType t)
{
    // The values are separate bits added up: zip gets 64 + 11 + 4 = 79, the value the FTP back-end
    // sets for itself, gz 75, rar 68 and pe 324. An unknown type gets the same 79 as zip.
    quint32 caps = 64; // atRar5 and atEngine are read, never written
    if (t == atUnk || t == atZip || t == at7z || t == atTar || t == atGz || t == atBz2 || t == atWim ||
        t == atXz)
        caps |= 1 | 2 | 8;
    if (!(t == atZ || t == atGz || t == atBz2 || t == atRpm || t == atLzma || t == atXz || t == atMSLZ ||
          t == atZstd))
        caps |= 4;
    if (t == atChm || t == atNsis || t == atComp || t == atPe || t == atHfs || t == atSWF || t == atSWFc ||
        t == atFLV)
        caps |= 256;
    return caps;
}

void TArcSevenZipNonWinFS::SetCapsForArchiveType(TArchiveType type)
{
    FNonFSCaps = CapsOfArchiveType(type);
}

bool TArcSevenZipNonWinFS::CanYouHandleThis(const QString &FilePath)
{
    // The answer is kept before the close. A file that cannot be opened throws out of here instead
    // of giving false.
    const bool known = DetectArchiveType(FilePath) != atUnk;
    CloseNonWinFS();
    return known;
}

} // namespace qb
