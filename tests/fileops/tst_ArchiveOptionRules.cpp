// SPDX-License-Identifier: GPL-3.0-or-later
// The archive-creation option rules by tables: lists and their defaults, output names, typed
// volume sizes, the TAR question and the password checks.
#include "fileops/ArchiveOptionRules.h"

#include <QtTest>

using namespace qb;
using namespace qb::arcrules;
using M = sevenzip::NCompressMethodID;

namespace
{
// Looks a format up by its table name, so rows can say "Zip" instead of an index. The result
// refers into what FormatTable() returns, so that table has to outlive the call.
const TFormatInfo &fmt(const char *name)
{
    // The comparison is case-sensitive: "GZip" is found, "gzip" is not.
    for (const TFormatInfo &f : FormatTable())
        if (f.Name == QLatin1String(name))
            return f;
    // Ends the whole test program, so a mistyped format name in a row cannot pass for a failed
    // rule. It never returns, which is why no return follows the loop.
    qFatal("no format %s", name);
}

// Turns a choice list into the text of its selected entry. A negative index means nothing is
// selected and gives a null string, which compares equal to the "" that the rows use for "no
// selection".
QString selectedText(const TChoices &c)
{
    return c.selected >= 0 ? c.texts.at(c.selected) : QString();
}

// 64-bit on purpose: products such as 4096 * MiB reach 2^32, which 32-bit arithmetic would wrap to
// 0.
constexpr quint64 MiB = 1024 * 1024;
} // namespace

// Slots ending in _data fill the table for the slot of the same name, which Qt Test then runs once
// per row. QFETCH reads a column by its name and QTEST compares a result with one, so the column
// names and types must agree in both slots.
class tst_ArchiveOptionRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatTable()
    {
        QCOMPARE(FormatTable().size(), FormatCount);
        QStringList names;
        QList<int> counts;
        for (const TFormatInfo &f : FormatTable()) {
            names << f.Name;
            counts << f.NumMethods;
            QCOMPARE(f.NumMethods, int(f.MethodIDs.size()));
            // Copy is let through without being listed, because a format may offer no methods at
            // all: Wim has none, so its default has to be kCopy.
            QVERIFY(f.DefaultMethod == M::kCopy || f.MethodIDs.contains(f.DefaultMethod));
        }
        // The order counts as well as the names: it has to line up with the method counts below,
        // and FormatAt takes a position. Seven formats make 0 to 6 valid, so -1 and 7 are the
        // nearest positions outside.
        QCOMPARE(names, QStringList({"7zip", "Zip", "GZip", "BZip2", "Xz", "Tar", "Wim"}));
        QCOMPARE(counts, QList<int>({4, 5, 1, 1, 1, 2, 0}));
        QVERIFY(FormatAt(-1) == nullptr && FormatAt(7) == nullptr);
    }

    // Two method IDs share the text "PPMd", so going from ID to name and back is not lossless:
    // kPPMdZip becomes "PPMd", which comes back as kPPMd. Lookups are case-sensitive and answer -1
    // for an unknown text.
    void methodNames()
    {
        QCOMPARE(MethodName(M::kPPMdZip), QStringLiteral("PPMd"));
        QCOMPARE(MethodIDFromName("PPMd"), int(M::kPPMd));
        QCOMPARE(MethodIDFromName("Deflate64"), int(M::kDeflate64));
        QCOMPARE(MethodIDFromName("deflate"), -1);
        QCOMPARE(LevelFromText("Ultra"), 9);
        QCOMPARE(LevelFromText("ultra"), -1);
    }

    void levels_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("remembered");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("selected");
        const QStringList all{"Store", "Fastest", "Fast", "Normal", "Maximum", "Ultra"};
        QTest::newRow("7zip ultra") << "7zip" << 9 << all << "Ultra";
        // Store is in the list, yet a remembered 0 selects Normal.
        QTest::newRow("remembered store comes back as normal") << "7zip" << 0 << all << "Normal";
        QTest::newRow("unnamed level") << "Zip" << 4 << all << "Normal";
        // Level 3 has a name but GZip does not offer it, and the selection lands on Fastest even
        // though Normal is there. The unnamed level 4 above goes to Normal instead.
        QTest::newRow("gzip has no fast") << "GZip" << 3 << QStringList{"Fastest", "Normal", "Maximum", "Ultra"} << "Fastest";
        QTest::newRow("tar store only") << "Tar" << 9 << QStringList{"Store"} << "Store";
        QTest::newRow("wim store only") << "Wim" << 5 << QStringList{"Store"} << "Store";
    }
    void levels()
    {
        QFETCH(QString, format);
        QFETCH(int, remembered);
        // The text made by qPrintable lives until the end of this statement, which is enough
        // because fmt only reads it during the call.
        const TChoices c = Levels(fmt(qPrintable(format)), remembered);
        QTEST(c.texts, "texts");
        QTEST(selectedText(c), "selected");
    }

    void methods_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("sfx");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("selected");
        QTest::newRow("7zip") << "7zip" << false << QStringList{"LZMA", "LZMA2", "PPMd", "BZip2"} << "LZMA";
        // A self-extracting archive loses BZip2 from the list, in step with SfxAllowed, which
        // refuses that method for 7zip.
        QTest::newRow("7zip sfx") << "7zip" << true << QStringList{"LZMA", "LZMA2", "PPMd"} << "LZMA";
        // The default need not be the first entry: Deflate is third here.
        QTest::newRow("zip") << "Zip" << false << QStringList{"LZMA", "BZip2", "Deflate", "Deflate64", "PPMd"} << "Deflate";
        QTest::newRow("tar") << "Tar" << false << QStringList{"GNU", "POSIX"} << "GNU";
        QTest::newRow("wim") << "Wim" << false << QStringList{} << "";
    }
    void methods()
    {
        QFETCH(QString, format);
        QFETCH(bool, sfx);
        const TChoices c = Methods(fmt(qPrintable(format)), sfx);
        QTEST(c.texts, "texts");
        QTEST(selectedText(c), "selected");
    }

    // The count covers the whole dictionary list, while the two texts are only the selected
    // entries. This tells an empty list from a list with nothing selected.
    void dictionaryAndWordSizes_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("dictCount");
        QTest::addColumn<QString>("dict");
        QTest::addColumn<QString>("word");
        QTest::newRow("lzma ultra") << int(M::kLZMA) << 9 << 13 << "64 MB" << "64";
        QTest::newRow("lzma normal") << int(M::kLZMA) << 5 << 13 << "16 MB" << "32";
        QTest::newRow("lzma fastest") << int(M::kLZMA) << 1 << 13 << "64 KB" << "32";
        // An empty dictionary list does not mean an empty word list: LZMA2 still selects 64.
        QTest::newRow("lzma2 has no dictionaries") << int(M::kLZMA2) << 9 << 0 << "" << "64";
        QTest::newRow("ppmd ultra") << int(M::kPPMd) << 9 << 18 << "192 MB" << "32";
        QTest::newRow("ppmd normal") << int(M::kPPMd) << 5 << 18 << "16 MB" << "6";
        QTest::newRow("bzip2 fast") << int(M::kBZip2) << 3 << 9 << "500 KB" << "";
        QTest::newRow("bzip2 maximum") << int(M::kBZip2) << 7 << 9 << "900 KB" << "";
        QTest::newRow("deflate ultra") << int(M::kDeflate) << 9 << 1 << "32 KB" << "128";
        QTest::newRow("deflate64 fast") << int(M::kDeflate64) << 3 << 1 << "64 KB" << "32";
        QTest::newRow("ppmd of zip ultra") << int(M::kPPMdZip) << 9 << 9 << "128 MB" << "12";
        QTest::newRow("ppmd of zip fast") << int(M::kPPMdZip) << 3 << 9 << "4 MB" << "6";
        // All nine sizes are listed but none is selected, so selectedText gives "". The word size
        // is still chosen.
        QTest::newRow("ppmd of zip store selects no dictionary") << int(M::kPPMdZip) << 0 << 9 << "" << "3";
        QTest::newRow("gnu") << int(M::kGnu) << 0 << 0 << "" << "";
        QTest::newRow("no method") << -1 << 5 << 0 << "" << "";
    }
    void dictionaryAndWordSizes()
    {
        QFETCH(int, method);
        QFETCH(int, level);
        const TChoices d = DictionarySizes(method, level);
        QTEST(int(d.texts.size()), "dictCount");
        QTEST(selectedText(d), "dict");
        QTEST(selectedText(WordSizes(method, level)), "word");
    }

    void dictionaryValuesAreBytes()
    {
        const TChoices lzma = DictionarySizes(int(M::kLZMA), 5);
        QCOMPARE(lzma.values.first(), quint64(64 * 1024));
        // Starts at 1 to pass over the 64 KB entry checked above. The steps are not plain
        // doublings: 3 MB and 6 MB lie between the powers of two.
        QCOMPARE(lzma.texts.mid(1, 6), QStringList({"1 MB", "2 MB", "3 MB", "4 MB", "6 MB", "8 MB"}));
        QCOMPARE(quint64(lzma.selectedValue()), 16 * MiB);
        QCOMPARE(DictionarySizes(int(M::kPPMd), 5).texts.last(), QStringLiteral("512 MB"));
        QCOMPARE(DictionarySizes(int(M::kBZip2), 5).values.first(), quint64(102400));
        QCOMPARE(WordSizes(int(M::kDeflate64), 9).texts.last(), QStringLiteral("257"));
        QCOMPARE(WordSizes(int(M::kLZMA), 9).texts.last(), QStringLiteral("273"));
    }

    // The expected sizes follow the dictionary times 128: 16 MB gives 2 GB and 64 KB gives 8 MB.
    // For 900 KB the product is 112.5 MB and the next lower power of two, 64 MB, is selected; for
    // 64 MB it is 8 GB, but 4 GB is selected.
    void solidBlocks_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("dictionary");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<quint64>("bytes");
        QTest::newRow("lzma normal") << "7zip" << 5 << qint64(16 * MiB) << "2 GB" << quint64(2048) * MiB;
        // 4096 MiB is 2^32, one more than an unsigned 32-bit field can hold, so the byte count has
        // to stay 64-bit all the way.
        QTest::newRow("lzma ultra: 4 GB fits the record") << "7zip" << 9 << qint64(64 * MiB) << "4 GB" << quint64(4096) * MiB;
        QTest::newRow("bzip2 900 KB") << "7zip" << 9 << qint64(900 * 1024) << "64 MB" << 64 * MiB;
        QTest::newRow("no dictionary: solid") << "7zip" << 9 << qint64(-1) << "Solid" << quint64(qb::CompressionDefault);
        QTest::newRow("lzma 64 KB") << "7zip" << 1 << qint64(64 * 1024) << "8 MB" << 8 * MiB;
    }
    void solidBlocks()
    {
        QFETCH(QString, format);
        QFETCH(int, level);
        QFETCH(qint64, dictionary);
        const TChoices c = SolidBlockSizes(fmt(qPrintable(format)), level, dictionary);
        QCOMPARE(c.texts.size(), 19);
        // Entries 11 and 17 pin the scale: six doublings lead from 1 GB to 64 GB. Code that picks
        // a block size by position depends on this.
        QCOMPARE(c.texts.at(11), QStringLiteral("1 GB"));
        QCOMPARE(c.texts.at(17), QStringLiteral("64 GB"));
        QTEST(selectedText(c), "selected");
        // The value of an entry is not a byte count; SolidBlockBytes converts it, so the text and
        // the bytes are checked separately.
        QTEST(SolidBlockBytes(int(c.selectedValue())), "bytes");
    }

    // An empty list means the choice does not apply: level 0 stores without compressing, and Zip
    // has no solid blocks at any level tried here. For sizes, SolidBlockBytes takes a power of
    // two, so 36 gives 2^36 bytes (64 GB), and -1 gives 0.
    void noSolidBlocksForStoreOrNonSolidFormats()
    {
        QVERIFY(SolidBlockSizes(fmt("7zip"), 0, 16 * MiB).isEmpty());
        QVERIFY(SolidBlockSizes(fmt("Zip"), 5, 16 * MiB).isEmpty());
        QCOMPARE(SolidBlockBytes(-1), quint64(0));
        QCOMPARE(SolidBlockBytes(36), quint64(1) << 36);
    }

    void threads_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("cpus");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected");
        // Twice the processor count is offered but only the count itself is selected: 16 entries,
        // with 8 chosen.
        QTest::newRow("zip on 8") << "Zip" << int(M::kDeflate) << 8 << 16 << "8";
        QTest::newRow("7zip lzma") << "7zip" << int(M::kLZMA) << 8 << 2 << "2";
        QTest::newRow("7zip lzma2") << "7zip" << int(M::kLZMA2) << 4 << 8 << "4";
        QTest::newRow("7zip ppmd") << "7zip" << int(M::kPPMd) << 8 << 1 << "1";
        // Doubling would offer 64 entries for 32 processors, but the list stops at 32.
        QTest::newRow("xz on 32") << "Xz" << int(M::kLZMA2) << 32 << 32 << "32";
        QTest::newRow("gzip") << "GZip" << int(M::kDeflate) << 8 << 0 << "";
    }
    void threads()
    {
        QFETCH(QString, format);
        QFETCH(int, method);
        QFETCH(int, cpus);
        const TChoices c = ThreadCounts(fmt(qPrintable(format)), method, cpus);
        QTEST(int(c.texts.size()), "count");
        QTEST(selectedText(c), "selected");
    }

    void encryptionAndSfx()
    {
        QCOMPARE(EncryptionModes(fmt("7zip")).texts, QStringList{"AES-256"});
        QCOMPARE(EncryptionModes(fmt("Zip")).texts, QStringList({"ZipCrypto", "AES-256"}));
        QVERIFY(EncryptionModes(fmt("GZip")).isEmpty());
        // The second argument is a position in the list. Position 0 is recorded as an empty text,
        // even when AES-256 is the only entry, and position 1 as "AES256" without the hyphen.
        QCOMPARE(EncryptModeForRecord({"ZipCrypto", "AES-256"}, 0), QString());
        QCOMPARE(EncryptModeForRecord({"ZipCrypto", "AES-256"}, 1), QStringLiteral("AES256"));
        QCOMPARE(EncryptModeForRecord({"AES-256"}, 0), QString());
        // -1 stands for no method, which does not rule out a self-extracting archive; a method
        // outside the allowed ones does.
        QVERIFY(SfxAllowed(fmt("7zip"), -1));
        QVERIFY(SfxAllowed(fmt("7zip"), int(M::kLZMA2)));
        QVERIFY(!SfxAllowed(fmt("7zip"), int(M::kBZip2)));
        QVERIFY(!SfxAllowed(fmt("Zip"), int(M::kLZMA)));
    }

    void outputNames_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("tar");
        QTest::addColumn<QString>("name");
        QTest::newRow("7zip") << "7zip" << "report.txt" << false << "report.7z";
        QTest::newRow("gzip") << "GZip" << "report.txt" << false << "report.gz";
        QTest::newRow("gzip tar") << "GZip" << "report.txt" << true << "report.tgz";
        // BZip2 appends to the full name, where 7zip and GZip replace the extension. With TAR the
        // extension is replaced here too, giving report.tbz2.
        QTest::newRow("bzip2 keeps the extension") << "BZip2" << "report.txt" << false << "report.txt.bz2";
        QTest::newRow("bzip2 tar") << "BZip2" << "report.txt" << true << "report.tbz2";
        // The ".*" of a group mask is a wildcard and not an extension to keep, so the result is
        // not "Docs.*.bz2".
        QTest::newRow("grouped bzip2") << "BZip2" << "Docs.*" << false << "Docs.bz2";
        QTest::newRow("grouped xz") << "Xz" << "Docs.*" << false << "Docs.xz";
        QTest::newRow("per item") << "7zip" << "*.*" << false << "*.7z";
        QTest::newRow("no extension") << "Zip" << "Docs" << false << "Docs.zip";
        // A leading dot starts the name and not an extension; cutting there would leave only
        // ".7z".
        QTest::newRow("hidden file") << "7zip" << ".bashrc" << false << ".bashrc.7z";
    }
    void outputNames()
    {
        QFETCH(QString, format);
        QFETCH(QString, mask);
        QFETCH(bool, tar);
        QTEST(BuildOutputName(fmt(qPrintable(format)), mask, tar), "name");
    }

    void volumeSizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<quint64>>("sizes");
        QTest::newRow("two") << "100M 200M" << true << QList<quint64>{100 * MiB, 200 * MiB};
        QTest::newRow("unit apart, lower case") << "650 m" << true << QList<quint64>{650 * MiB};
        // A lone dash ends the list: 10 and 20 are taken and the 30 after it is ignored, without
        // making the text invalid.
        QTest::newRow("dash ends") << "10 20 - 30" << true << QList<quint64>{10, 20};
        QTest::newRow("blanks run") << "1k   2K" << true << QList<quint64>{1024, 2048};
        QTest::newRow("bytes") << "700b" << true << QList<quint64>{700};
        QTest::newRow("gigabytes past 32 bits") << "5G" << true << QList<quint64>{quint64(5) << 30};
        QTest::newRow("decimal") << "1.44M" << false << QList<quint64>{};
        QTest::newRow("zero") << "0" << false << QList<quint64>{};
        QTest::newRow("letter first") << "M100" << false << QList<quint64>{};
        QTest::newRow("two units") << "10 M M" << false << QList<quint64>{};
        // Twenty nines exceed the largest 64-bit value, 18446744073709551615, so the digits alone
        // overflow.
        QTest::newRow("overflow") << "99999999999999999999" << false << QList<quint64>{};
        // The number itself fits, being 2^34, but times 2^30 it is 2^64, which would wrap to 0.
        // The multiplication needs its own check.
        QTest::newRow("overflow by unit") << "17179869184G" << false << QList<quint64>{};
    }
    void volumeSizes()
    {
        QFETCH(QString, text);
        // Starts with a leftover entry, so a parser that appended to the list instead of replacing
        // it would fail the rows that succeed.
        QList<quint64> sizes{1};
        QTEST(ParseVolumesSizes(text, sizes), "ok");
        QFETCH(bool, ok);
        // Only accepted texts have their sizes compared; the empty lists in the refused rows are
        // fillers, and what a refusal leaves in the list is not fixed here.
        if (ok)
            QTEST(sizes, "sizes");
    }

    void splitPresetsFitTheirMedia()
    {
        const QList<TSplitPreset> &p = SplitPresets();
        QCOMPARE(p.size(), 12);
        QCOMPARE(p.at(1).bytes, quint64(1457664));
        QCOMPARE(p.at(8).bytes, 650 * MiB);
        QVERIFY(p.at(10).bytes < (quint64(4) << 30));      // FAT32's largest file is 4 GiB - 1
        QVERIFY(p.at(11).bytes <= quint64(4707319808));    // a single-layer DVD
        // The shift binds tighter than the comparison, so this asks for more than 4294967296
        // bytes. The DVD preset is therefore too large for a FAT32 volume, unlike the one before
        // it.
        QVERIFY(p.at(11).bytes > quint64(4) << 30);
    }

    void tarQuestion_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("tarChecked");
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<bool>("perItem");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("asks");
        QTest::newRow("gzip two files") << "GZip" << false << true << false << false << true;
        QTest::newRow("gzip two files, one archive each") << "GZip" << false << true << true << false << false;
        // One archive per item normally makes the question needless, as in the row above, but a
        // folder can hold many files and GZip holds a single one, so it is asked again.
        QTest::newRow("gzip folder, per item") << "GZip" << false << true << true << true << true;
        QTest::newRow("gzip one file") << "GZip" << false << false << false << false << false;
        QTest::newRow("tar chosen") << "Xz" << true << true << false << true << false;
        QTest::newRow("7zip holds many") << "7zip" << false << true << false << true << false;
    }
    void tarQuestion()
    {
        QFETCH(QString, format);
        QFETCH(bool, tarChecked);
        QFETCH(bool, multiple);
        QFETCH(bool, perItem);
        QFETCH(bool, folder);
        // The second argument stays true in every row; the rows vary only the arguments after it
        // and the format.
        QTEST(NeedsTarQuestion(fmt(qPrintable(format)), true, tarChecked, multiple, perItem, folder), "asks");
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("problem");
        // Long enough to break the ZipCrypto limit while AES-256 in a Zip still accepts it, so the
        // length rule depends on the mode.
        const QString hundred(100, u'p');
        QTest::newRow("equal") << "7zip" << "secret" << "secret" << false << "AES-256" << int(TPasswordProblem::None);
        QTest::newRow("differ") << "7zip" << "secret" << "secrex" << false << "AES-256" << int(TPasswordProblem::Mismatch);
        QTest::newRow("revealed needs no confirmation") << "7zip" << "secret" << "" << true << "AES-256" << int(TPasswordProblem::None);
        QTest::newRow("zip crypto 100") << "Zip" << hundred << hundred << false << "ZipCrypto" << int(TPasswordProblem::ZipTooLong);
        QTest::newRow("zip aes 100") << "Zip" << hundred << hundred << false << "AES-256" << int(TPasswordProblem::None);
        // The character rule holds for Zip even with AES-256, unlike the length rule; 7zip accepts
        // the same password.
        QTest::newRow("zip accent") << "Zip" << QString::fromUtf8("café") << QString::fromUtf8("café") << false << "AES-256"
                                    << int(TPasswordProblem::ZipCharSet);
        QTest::newRow("7zip accent") << "7zip" << QString::fromUtf8("café") << QString::fromUtf8("café") << false << "AES-256"
                                     << int(TPasswordProblem::None);
    }
    void passwords()
    {
        QFETCH(QString, format);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, revealed);
        QFETCH(QString, mode);
        // The enum is compared as an int because the column holds ints.
        QTEST(int(CheckPassword(fmt(qPrintable(format)), password, confirmation, revealed, mode)), "problem");
    }
};

QTEST_GUILESS_MAIN(tst_ArchiveOptionRules)
#include "tst_ArchiveOptionRules.moc"
