// SPDX-License-Identifier: GPL-3.0-or-later
// The archive-creation option rules (see ArchiveOptionRules.h).
#include "fileops/ArchiveOptionRules.h"

#include "platform/TextCatalogue.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <limits>

namespace qb::arcrules
{

namespace
{

// Decides what an archive-creation dialog may offer and which entry it starts with. A fixed format
// table says which levels, methods and features each format has; from a table entry, a method and
// a level, the list builders return parallel texts and values with a selected index. The remaining
// functions turn the user's input into an output name, volume sizes, a block size or a password
// verdict. The rules keep no state besides constant tables, so a changed format, method or level
// means asking for the dependent lists again.
const CatalogueTexts ArchiveOptionRulesTexts{
    {"QBArcCompLvlStore", "Store"},
    {"QBArcCompLvlFastest", "Fastest"},
    {"QBArcCompLvlFast", "Fast"},
    {"QBArcCompLvlNormal", "Normal"},
    {"QBArcCompLvlMaximum", "Maximum"},
    {"QBArcCompLvlUltra", "Ultra"},
    {"QBUnitByte", "B"},
    {"QBUnitKB", "KB"},
    {"QBUnitMB", "MB"},
    {"QBUnitGB", "GB"},
    {"QBArcNonSolid", "Non solid"},
    {"QBArcSolid", "Solid"},
    {"QBArcNoSplit", "No split"},
};

using M = NCompressMethodID;
// Units are powers of 1024, although the texts shown beside them read KB, MB and GB.
constexpr quint64 KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

TFormatInfo format(const char *name, quint32 levels, TArchiveType type, QList<M> methods, M defaultMethod,
                   const char *ext, const char *extTar, std::initializer_list<bool TFormatInfo::*> flags)
{
    TFormatInfo f;
    f.Name = QString::fromLatin1(name);
    f.LevelsMask = levels;
    f.ArcType = type;
    f.MethodIDs = std::move(methods);
    // Counted from the member, because `methods` has just been moved from.
    f.NumMethods = int(f.MethodIDs.size());
    f.DefaultMethod = defaultMethod;
    f.Extension = QString::fromLatin1(ext);
    f.ExtensionTar = QString::fromLatin1(extTar);
    // Each flag is a pointer to a bool member, so a table row names just the features it has and
    // the others keep their defaults.
    for (bool TFormatInfo::*flag : flags)
        f.*flag = true;
    return f;
}

// 2^n and 1.5 x 2^n MiB from `first` MiB up to `last` MiB.
QList<quint64> halfStepsMiB(quint64 first, quint64 last)
{
    QList<quint64> sizes;
    for (quint64 p = 1; p <= last; p *= 2) {
        if (p >= first)
            sizes << p * MiB;
        // p = 1 is left out because 1 + 1/2 is 1 again in whole numbers and would list 1 MiB
        // twice. From 1 to 8 the result is 1, 2, 3, 4, 6, 8.
        if (p >= 2 && p + p / 2 <= last && p + p / 2 >= first)
            sizes << (p + p / 2) * MiB;
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Every value of `values` shown with SizeText or as a plain number; the largest one not above
// `preferred` selected, else the first (or none when `noneWhenBelow`).
TChoices choicesOf(const QList<quint64> &values, quint64 preferred, bool asSizes, bool noneWhenBelow = false)
{
    TChoices c;
    for (quint64 v : values)
        c.add(asSizes ? SizeText(v) : QString::number(v), v);
    // The last match wins, so `values` must ascend for this to be the largest one not above
    // `preferred`.
    for (int i = 0; i < c.values.size(); ++i)
        if (c.values.at(i) <= preferred)
            c.selected = i;
    if (c.selected < 0 && !c.isEmpty() && !noneWhenBelow)
        c.selected = 0;
    return c;
}

// Both ends are included; the list is empty when `from` is above `to`.
QList<quint64> range(quint64 from, quint64 to)
{
    QList<quint64> r;
    for (quint64 v = from; v <= to; ++v)
        r << v;
    return r;
}

} // namespace

// Bit n of the level mask stands for level n: 0x2AB offers 0, 1, 3, 5, 7 and 9, 0x2AA drops 0,
// 0x2A2 also drops 3, and 0x001 leaves 0 alone. An extension starting with ".*" keeps the mask's
// own extension in front, see BuildOutputName. The position of a row is the index FormatAt takes,
// so reordering rows changes what an index means.
const QList<TFormatInfo> &FormatTable()
{
    using F = TFormatInfo;
    static const QList<TFormatInfo> table{
        format("7zip", 0x2AB, at7z, {M::kLZMA, M::kLZMA2, M::kPPMd, M::kBZip2}, M::kLZMA, ".7z", ".7z",
               {&F::Filter, &F::Solid, &F::MultiThread, &F::SFX, &F::Encrypt, &F::EncryptFileNames}),
        format("Zip", 0x2AB, atZip, {M::kLZMA, M::kBZip2, M::kDeflate, M::kDeflate64, M::kPPMdZip}, M::kDeflate,
               ".zip", ".zip", {&F::MultiThread, &F::Encrypt}),
        format("GZip", 0x2A2, atGz, {M::kDeflate}, M::kDeflate, ".gz", ".tgz", {&F::MonoFile}),
        format("BZip2", 0x2AA, atBz2, {M::kBZip2}, M::kBZip2, ".*.bz2", ".tbz2", {&F::MultiThread, &F::MonoFile}),
        format("Xz", 0x2AA, atXz, {M::kLZMA2}, M::kLZMA2, ".*.xz", ".txz", {&F::MultiThread, &F::MonoFile}),
        format("Tar", 0x001, atTar, {M::kGnu, M::kPosix}, M::kGnu, ".tar", ".tar", {}),
        format("Wim", 0x001, atWim, {}, M::kCopy, ".wim", ".wim", {}),
    };
    return table;
}

// Null for an index outside the table, such as the -1 of an empty selection. The table is static,
// so a returned pointer stays valid while the program runs.
const TFormatInfo *FormatAt(int index)
{
    const QList<TFormatInfo> &table = FormatTable();
    return index >= 0 && index < table.size() ? &table.at(index) : nullptr;
}

QString MethodName(NCompressMethodID method)
{
    // Indexed by the number of the method, so the order must follow NCompressMethodID. A number
    // outside the table gives an empty name.
    static const char *const names[] = {"Copy", "LZMA", "LZMA2", "PPMd",  "BZip2", "Deflate", "Deflate64",
                                        "PPMd", "SHA256", "SHA1", "CRC32", "CRC64", "GNU",   "POSIX"};
    const int i = int(method);
    return i >= 0 && i < int(std::size(names)) ? QString::fromLatin1(names[i]) : QString();
}

// Tries the names in ascending order and returns the first that matches exactly, or -1. "PPMd"
// stands in the table at 3 and at 7, so that text gives 3.
int MethodIDFromName(const QString &text)
{
    for (int i = 0; i <= int(M::kPosix); ++i)
        if (MethodName(M(i)) == text)
            return i;
    return -1;
}

QString LevelName(int level)
{
    switch (level) {
    case 0: return qbText(QStringLiteral("QBArcCompLvlStore"));
    case 1: return qbText(QStringLiteral("QBArcCompLvlFastest"));
    case 3: return qbText(QStringLiteral("QBArcCompLvlFast"));
    case 5: return qbText(QStringLiteral("QBArcCompLvlNormal"));
    case 7: return qbText(QStringLiteral("QBArcCompLvlMaximum"));
    case 9: return qbText(QStringLiteral("QBArcCompLvlUltra"));
    default: return {};
    }
}

// Compares with the texts LevelName gives at this moment, so the text must come from the same
// language; -1 when none matches.
int LevelFromText(const QString &text)
{
    for (int level : {0, 1, 3, 5, 7, 9})
        if (LevelName(level) == text)
            return level;
    return -1;
}

// Level 0 is not carried over: after "Store", as after an unknown number, the next start is at 5.
int RememberedLevel(int lastLevelUsed)
{
    switch (lastLevelUsed) {
    case 1: case 3: case 5: case 7: case 9: return lastLevelUsed;
    default: return 5;
    }
}

TChoices Levels(const TFormatInfo &format, int lastLevelUsed)
{
    TChoices c;
    const int wanted = RememberedLevel(lastLevelUsed);
    for (int level : {0, 1, 3, 5, 7, 9}) {
        if (!(format.LevelsMask & (1u << level)))
            continue;
        // The index is taken before add, when the size is still the position the new entry will
        // get.
        if (level == wanted)
            c.selected = int(c.texts.size());
        c.add(LevelName(level), quint64(level));
    }
    // The wanted level may be missing from the format: GZip has no level 3, so 3 falls back to its
    // first entry, level 1, and Tar ends at 0.
    if (c.selected < 0 && !c.isEmpty())
        c.selected = 0;
    return c;
}

TChoices Methods(const TFormatInfo &format, bool sfx)
{
    TChoices c;
    for (NCompressMethodID m : format.MethodIDs) {
        // Self-extracting archives are limited to the same three methods that SfxAllowed accepts.
        if (sfx && m != M::kLZMA && m != M::kLZMA2 && m != M::kPPMd)
            continue;
        if (m == format.DefaultMethod)
            c.selected = int(c.texts.size());
        c.add(MethodName(m), quint64(m));
    }
    return c;
}

// The level picks the preferred size and choicesOf selects the nearest listed size not above it.
// LZMA at level 5 prefers 16 MiB, which is in the list; at level 1 it prefers 64 KiB, the entry
// put in front of the MiB steps. A method without a case gets an empty list.
TChoices DictionarySizes(int method, int level)
{
    switch (M(method)) {
    case M::kLZMA: {
        const quint64 preferred = level >= 9 ? 64 * MiB : level >= 7 ? 32 * MiB : level >= 5 ? 16 * MiB
                                  : level >= 3 ? MiB : 64 * KiB;
        return choicesOf(QList<quint64>{64 * KiB} + halfStepsMiB(1, 64), preferred, true);
    }
    case M::kPPMd: {
        const quint64 preferred = level >= 9 ? 192 * MiB : level >= 7 ? 64 * MiB : level >= 5 ? 16 * MiB : 4 * MiB;
        return choicesOf(halfStepsMiB(1, 512), preferred, true);
    }
    case M::kBZip2: {
        // Blocks go in steps of 100 KiB: levels 5 and up select 900 KB, level 3 selects 500 KB and
        // level 1 selects 100 KB.
        const quint64 preferred = (level >= 5 ? 9 : level >= 3 ? 5 : 1) * 100 * KiB;
        QList<quint64> sizes;
        for (quint64 n = 1; n <= 9; ++n)
            sizes << n * 100 * KiB;
        return choicesOf(sizes, preferred, true);
    }
    case M::kDeflate: return choicesOf({32 * KiB}, 32 * KiB, true);
    case M::kDeflate64: return choicesOf({64 * KiB}, 64 * KiB, true);
    case M::kPPMdZip: {
        QList<quint64> sizes;
        for (quint64 s = MiB; s <= 256 * MiB; s *= 2)
            sizes << s;
        // Doubles with each level: level 1 gives 2^20, 1 MiB, level 5 gives 2^24, 16 MiB, and 8 or
        // more stop at 2^27, 128 MiB. Level 0 gives 512 KiB, below the smallest entry, and the
        // last argument of choicesOf then leaves nothing selected.
        const quint64 preferred = quint64(1) << (19 + std::clamp(level, 0, 8));
        return choicesOf(sizes, preferred, true, true);
    }
    default: return {};
    }
}

TChoices WordSizes(int method, int level)
{
    const QList<quint64> lzmaDeflate{8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};
    switch (M(method)) {
    case M::kLZMA:
    case M::kLZMA2: return choicesOf(lzmaDeflate + QList<quint64>{273}, level >= 7 ? 64 : 32, false);
    case M::kPPMd:
        return choicesOf({2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32},
                         level >= 9 ? 32 : level >= 7 ? 16 : level >= 5 ? 6 : 4, false);
    case M::kDeflate:
    case M::kDeflate64:
        // The two Deflate kinds share the list and differ in the largest value, 258 or 257.
        return choicesOf(lzmaDeflate + QList<quint64>{M(method) == M::kDeflate ? 258u : 257u},
                         level >= 9 ? 128 : level >= 7 ? 64 : 32, false);
    // Level 5 selects 8 and level 9 selects 12. The lower bound of 0 matters because a negative
    // sum turned into quint64 would be huge and select the last entry.
    case M::kPPMdZip: return choicesOf(range(2, 16), quint64(std::max(level + 3, 0)), false);
    default: return {};
    }
}

TChoices SolidBlockSizes(const TFormatInfo &format, int level, qint64 dictionary)
{
    TChoices c;
    // An empty list means that the choice does not apply: the format has no solid mode, or nothing
    // is compressed.
    if (!format.Solid || level == 0)
        return c;
    c.add(qbText(QStringLiteral("QBArcNonSolid")), 0);
    // The value is the exponent of the size, which SolidBlockBytes turns back into bytes. n % 10
    // gives the number shown: 20 is 1 MB, 29 is 512 MB, 30 is 1 GB and 36 is 64 GB. 0 and 64 are
    // the codes for non solid and solid.
    for (int n = 20; n <= 36; ++n)
        c.add(QString::number(1 << (n % 10)) + u' ' + qbText(n < 30 ? QStringLiteral("QBUnitMB") : QStringLiteral("QBUnitGB")),
              quint64(n));
    c.add(qbText(QStringLiteral("QBArcSolid")), 64);
    int preferred = 64;
    if (dictionary > 0) {
        // Finds the largest power of two up to 128 dictionaries, at most 2^32. A 16 MiB dictionary
        // allows 2^31, so code 31, "2 GB", is preferred; 64 KiB allows 2^23, "8 MB". Without a
        // known dictionary the preference stays at 64, solid.
        for (int n = 32; n >= 20; --n)
            if ((quint64(1) << n) <= 128 * quint64(dictionary)) {
                preferred = n;
                break;
            }
    }
    for (int i = 0; i < c.values.size(); ++i)
        if (c.values.at(i) <= quint64(preferred))
            c.selected = i;
    return c;
}

TChoices ThreadCounts(const TFormatInfo &format, int method, int cpus)
{
    if (!format.MultiThread)
        return {};
    // At least one processor, since 0 would make the range empty.
    cpus = std::max(cpus, 1);
    int max = 1;
    // The Zip limit goes by the format, so it is tested before the method; a method without a
    // limit of its own stays at one thread.
    if (format.Name == QLatin1String("Zip"))
        max = 128;
    else if (method == int(M::kLZMA))
        max = 2;
    else if (method == int(M::kLZMA2) || method == int(M::kBZip2))
        max = 32;
    // Offers up to twice the processors within the limit and selects their number or the largest
    // below it. With 8 processors LZMA2 offers 1 to 16 and selects 8, while LZMA offers 1 and 2
    // and selects 2.
    return choicesOf(range(1, quint64(std::min(2 * cpus, max))), quint64(cpus), false);
}

TChoices EncryptionModes(const TFormatInfo &format)
{
    TChoices c;
    if (format.Name == QLatin1String("7zip"))
        c.add(QStringLiteral("AES-256"), 0);
    else if (format.Name == QLatin1String("Zip")) {
        c.add(QStringLiteral("ZipCrypto"), 0);
        c.add(QStringLiteral("AES-256"), 1);
    }
    if (!c.isEmpty())
        c.selected = 0;
    return c;
}

// A negative method means that none is chosen yet, and then the format alone decides.
bool SfxAllowed(const TFormatInfo &format, int method)
{
    return format.SFX && (method < 0 || method == int(M::kLZMA) || method == int(M::kLZMA2) || method == int(M::kPPMd));
}

QString SizeText(quint64 bytes)
{
    // A unit is used only when it divides evenly, so nothing is rounded: 1536 KiB shows as "1536
    // KB" and 1500 bytes as "1500 B". There is no GB step, so 1 GiB shows as "1024 MB".
    if (bytes % MiB == 0)
        return QString::number(bytes / MiB) + u' ' + qbText(QStringLiteral("QBUnitMB"));
    if (bytes % KiB == 0)
        return QString::number(bytes / KiB) + u' ' + qbText(QStringLiteral("QBUnitKB"));
    return QString::number(bytes) + u' ' + qbText(QStringLiteral("QBUnitByte"));
}

QString BuildOutputName(const TFormatInfo &format, const QString &mask, bool tar)
{
    QString ext = tar ? format.ExtensionTar : format.Extension;
    // A leading dot names a hidden file here, not an extension.
    const qsizetype dot = mask.lastIndexOf(u'.');
    const bool hasExt = dot > 0;
    QString maskExt = hasExt ? mask.mid(dot) : QString();
    // The mask "name.*" has a placeholder, not an extension, so nothing of it is carried into the
    // name.
    if (maskExt == QLatin1String(".*"))
        maskExt.clear();
    // mid(2) removes the ".*" and the mask's extension takes its place: "data.txt" with ".*.bz2"
    // becomes "data.txt.bz2". With a plain ".7z" the extension is replaced instead, giving
    // "data.7z".
    if (ext.contains(QLatin1String(".*")))
        ext = maskExt + ext.mid(2);
    return (hasExt ? mask.left(dot) : mask) + ext;
}

// Reads numbers with an optional unit B, K, M or G, either attached or after spaces: "10M 700 K"
// gives 10485760 and 716800. On false, `sizes` may already hold the numbers read so far, so it
// must not be used.
bool ParseVolumesSizes(const QString &text, QList<quint64> &sizes)
{
    sizes.clear();
    QStringList tokens = text.split(QRegularExpression(QStringLiteral(" +")));
    bool afterNumber = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString token = tokens.at(i).toUpper();
        // Empty text and a space at either end produce an empty token and are refused.
        if (token.isEmpty())
            return false;
        // A lone dash ends the sizes; what follows it is a remark and is not checked.
        if (token == QLatin1String("-"))
            return true;
        if (afterNumber && token.size() == 1) {
            // The position in "BKMG" times 10 is the shift: M is at 2, so 20 bits. Another
            // character gives -10 and falls through, so in "5 7" the 7 is read as a second number.
            const int shift = int(QStringLiteral("BKMG").indexOf(token.at(0))) * 10;
            if (shift >= 0) {
                // Checked before shifting, because the bits shifted out would be lost without
                // notice.
                if (sizes.last() > (std::numeric_limits<quint64>::max() >> shift))
                    return false;
                sizes.last() <<= shift;
                afterNumber = false;
                continue;
            }
        }
        qsizetype digits = 0;
        while (digits < token.size() && token.at(digits) >= u'0' && token.at(digits) <= u'9')
            ++digits;
        if (digits == 0)
            return false;
        bool ok = false;
        const quint64 value = token.left(digits).toULongLong(&ok);
        if (!ok || value == 0)
            return false;
        sizes << value;
        afterNumber = true;
        // The rest of the token is queued as the next one, so "10M" takes the same path as "10 M".
        // "10MB" leaves "MB", which is neither a single unit letter nor a number, and fails.
        if (digits < token.size())
            tokens.insert(i + 1, token.mid(digits));
    }
    return true;
}

// Reverses the codes of SolidBlockSizes: 0 is no solid block, 20 becomes 1048576 bytes, and 64 or
// more hands over CompressionDefault.
quint64 SolidBlockBytes(int code)
{
    if (code <= 0)
        return 0;
    if (code < 64)
        return quint64(1) << code;
    return CompressionDefault;
}

QString NoSplitText()
{
    return qbText(QStringLiteral("QBArcNoSplit"));
}

const QList<TSplitPreset> &SplitPresets()
{
    // Each volume must fit its medium: the floppy sizes are what FAT12 leaves free on the disk,
    // the removable disks' are their formatted capacities, FAT32 holds files up to 4 GiB - 1,
    // and a single-layer DVD holds 4,707,319,808 bytes.
    static const QList<TSplitPreset> presets{
        {QString::fromUtf8("1.2 MB (disquette 5¼)"), 1213952},
        {QString::fromUtf8("1.44 MB (disquette 3½)"), 1457664},
        {QString::fromUtf8("2.88 MB (disquette 3½ XHD)"), 2931712},
        {QStringLiteral("3 MB"), 3 * MiB},
        {QStringLiteral("4 MB"), 4 * MiB},
        {QStringLiteral("5 MB"), 5 * MiB},
        {QStringLiteral("100 MB (ZIP 100)"), 100431872},
        {QStringLiteral("250 MB (ZIP 250)"), 250640384},
        {QStringLiteral("650 MB (CD-ROM 74 min.)"), 650 * MiB},
        {QStringLiteral("700 MB (CD-ROM 80 min.)"), 700 * MiB},
        {QStringLiteral("4 GB (Max. FAT32 size)"), 4 * GiB - 1},
        {QStringLiteral("4.7 GB (DVD)"), 4480 * MiB},
    };
    return presets;
}

// Asks when a format that holds a single file would get several items in one archive, or any
// folder. One archive per item settles the first case but not the second, since a folder is still
// no single file.
bool NeedsTarQuestion(const TFormatInfo &format, bool tarUsable, bool tarChecked, bool multipleItems,
                      bool perItemChecked, bool anyFolder)
{
    if (!tarUsable || !format.MonoFile || tarChecked)
        return false;
    return (multipleItems && !perItemChecked) || anyFolder;
}

TPasswordProblem CheckPassword(const TFormatInfo &format, const QString &password, const QString &confirmation,
                               bool revealed, const QString &encryptionMode)
{
    // A password shown in plain text needs no second entry, so the confirmation is ignored then.
    if (!revealed && password != confirmation)
        return TPasswordProblem::Mismatch;
    if (format.Name.toUpper() == QLatin1String("ZIP")) {
        for (QChar ch : password)
            if (ch.unicode() < 32 || ch.unicode() > 127)
                return TPasswordProblem::ZipCharSet;
        // The character check came first, so size() counts plain one-unit characters here. The
        // limit of 99 applies to modes without "AES" in their name.
        if (!encryptionMode.toUpper().contains(QLatin1String("AES")) && password.size() > 99)
            return TPasswordProblem::ZipTooLong;
    }
    return TPasswordProblem::None;
}

// Empty for the first mode or when there is no real choice, so an empty record stands for the
// default; the second Zip mode, "AES-256", is written as "AES256".
QString EncryptModeForRecord(const QStringList &modes, int selected)
{
    if (modes.size() < 2 || selected < 1 || selected >= modes.size())
        return {};
    return QString(modes.at(selected)).remove(u'-');
}

} // namespace qb::arcrules
