// SPDX-License-Identifier: GPL-3.0-or-later
// The settings-file format: raw values, case-insensitive names, order kept, encodings,
// numbers, and atomic saves.
#include "platform/IniDocument.h"
#include "platform/FileName.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using qb::IniDocument;

// Checks how an INI document reads, edits and writes its text, with expected results spelled out
// as literal values or bytes. Most tests parse a literal or write values into a fresh document,
// then compare what the readers return or the exact output of toBytes. The tests share no state,
// so they can run in any order. Where a test has a partner ending in _data, Qt Test calls that
// partner first and runs the test once for each row it adds. Files on disk are used just for
// saving and loading, inside temporary folders that vanish with the test.
class TestIniDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawValuesAndCase()
    {
        // Blanks around the key, the equals sign and the value's end are dropped, so "Cols =
        // 270;26;90 " yields "270;26;90". Quotes and semicolons belong to the value, and a line
        // starting with a semicolon is an ordinary key if it holds an equals sign.
        IniDocument ini;
        ini.parse("[General]\nPath=#4#0#65\nCols = 270;26;90 \n; not a comment = kept\nquoted=\"a b\"\n");
        QCOMPARE(ini.readString("general", "PATH"), QString("#4#0#65"));
        QCOMPARE(ini.readString("GENERAL", "cols"), QString("270;26;90"));
        QCOMPARE(ini.readString("General", "; not a comment"), QString("kept"));
        QCOMPARE(ini.readString("General", "quoted"), QString("\"a b\""));
        QCOMPARE(ini.readString("General", "missing", "def"), QString("def"));
        QCOMPARE(ini.readString("Nowhere", "Path", "def"), QString("def"));
    }

    void orderKeptOnRoundTrip()
    {
        const QByteArray text = "top line\n[B]\nz=1\na=2\n[A]\nk=v\nfree text\n";
        IniDocument ini;
        ini.parse(text);
        QCOMPARE(ini.toBytes(), text);
        // "b" finds the existing [B], so m goes after a=2, at the end of that section and before
        // [A]. No section matches "C", so one is added at the end of the document.
        ini.writeString("b", "m", "3");
        ini.writeString("C", "x", "y");
        QCOMPARE(ini.toBytes(), QByteArray("top line\n[B]\nz=1\na=2\nm=3\n[A]\nk=v\nfree text\n[C]\nx=y\n"));
        QCOMPARE(ini.sections(), QStringList({"B", "A", "C"}));
        QCOMPARE(ini.keys("B"), QStringList({"z", "a", "m"}));
    }

    void duplicatesReadFirst()
    {
        // [S] and [s] are one section: its first k wins, and j from the second block is found
        // under the same name.
        IniDocument ini;
        ini.parse("[S]\nk=1\nk=2\n[s]\nj=3\n");
        QCOMPARE(ini.readString("S", "k"), QString("1"));
        QCOMPARE(ini.readString("S", "j"), QString("3"));
        QCOMPARE(ini.sections().size(), 1);
    }

    // The number must fill the whole text apart from outer blanks: "12abc" and "1.5" give the
    // default, not 12 or 1. Hex is taken as a 32-bit pattern, so $FFFFFFFF is -1, while
    // 99999999999 exceeds 32 bits and is refused.
    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("blanks") << "  12 " << 12;
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("c hex") << "0x1f" << 31;
        QTest::newRow("hex pattern") << "$FFFFFFFF" << -1;
        QTest::newRow("colour") << "$00FF8000" << 0x00FF8000;
        QTest::newRow("garbage") << "12abc" << -99;
        QTest::newRow("empty") << "" << -99;
        QTest::newRow("too big") << "99999999999" << -99;
        QTest::newRow("sign only") << "-" << -99;
        QTest::newRow("float") << "1.5" << -99;
    }
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        IniDocument ini;
        ini.writeString("S", "v", text);
        // The default -99 is the value of no valid row, so getting it back means the text was
        // refused.
        QCOMPARE(ini.readInteger("S", "v", -99), expected);
    }

    void booleans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("any non-zero") << "-3" << false << true;
        // Together with the last row this shows that words aren't interpreted: "true" gives the
        // default false, "yes" the default true.
        QTest::newRow("words are not numbers") << "true" << false << false;
        QTest::newRow("default kept") << "yes" << true << true;
    }
    void booleans()
    {
        QFETCH(QString, text);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        IniDocument ini;
        ini.writeString("S", "b", text);
        QCOMPARE(ini.readBool("S", "b", def), expected);
        // Writing replaces the row's text under the same key, and the stored form is the plain
        // digit 1 or 0.
        ini.writeBool("S", "b", expected);
        QCOMPARE(ini.readString("S", "b"), expected ? QString("1") : QString("0"));
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("foreign"); // a file written elsewhere (a language file, a skin)
        const QString text = QStringLiteral("[Ä]\nkey=värde €\n");
        QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
        // Splits each UTF-16 unit into two bytes by hand: the euro sign, 0x20AC, becomes AC 20 in
        // le and 20 AC in be. The marks put in front tell the parser which order it has.
        for (QChar c : text) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        for (const bool foreign : {false, true}) {
            const char *kind = foreign ? "foreign" : "own";
            QTest::addRow("utf-8, %s", kind) << text.toUtf8() << foreign;
            QTest::addRow("utf-8 bom, %s", kind) << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << foreign;
            QTest::addRow("utf-16le, %s", kind) << le << foreign;
            QTest::addRow("utf-16be, %s", kind) << be << foreign;
        }
        // Has no "own" counterpart: these single bytes are not valid UTF-8, and only foreign text
        // is expected to read them as Windows-1252, where C4 is Ä, E4 is ä and 80 is the euro
        // sign.
        QTest::newRow("windows-1252, foreign") << QByteArray("[\xC4]\r\nkey=v\xE4rde \x80\r\n") << true;
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, foreign);
        IniDocument ini;
        // Must come before parse, which is where the bytes are decoded.
        ini.setBytes(foreign ? IniDocument::Bytes::ForeignText : IniDocument::Bytes::OwnFile);
        ini.parse(bytes);
        // Asking for "ä" when the file says [Ä] shows that ignoring case also works beyond ASCII.
        QCOMPARE(ini.readString(QStringLiteral("ä"), "KEY"), QStringLiteral("värde €"));
    }

    // A path whose name is not UTF-8 is saved with its own bytes and read back as it was, beside
    // text that is UTF-8, also from a file on disk.
    void pathBytesSurviveSaveAndLoad()
    {
        const QString path = qb::fileNameFromBytes(QByteArray("/R/d\xE9st/\xFF\xFE"));
        IniDocument ini;
        ini.writeString("RecentDest", "Rec1", path);
        ini.writeString("General", "Name", QStringLiteral("värde €"));
        const QByteArray bytes = ini.toBytes();
        QVERIFY2(bytes.contains("Rec1=/R/d\xE9st/\xFF\xFE\n"), bytes.constData());
        // A question mark would mean that some character had no encoding and was replaced, which
        // would make the path point to another file.
        QVERIFY(!bytes.contains('?'));
        QTemporaryDir dir;
        const QString file = dir.filePath("s.ini");
        // Saves through a temporary copy, so ini itself is left as it was.
        QVERIFY(IniDocument(ini).saveAs(file));
        const IniDocument again(file);
        QCOMPARE(again.readString("RecentDest", "Rec1"), path);
        QCOMPARE(again.readString("General", "Name"), QStringLiteral("värde €"));
        QCOMPARE(again.toBytes(), bytes);
    }

    void valuesStayOnOneLine()
    {
        IniDocument ini;
        // Each line-break character turns into one blank, hence two blanks in "a  b". Written as
        // they are, they would start a new line and "b" would be lost from the value.
        ini.writeString("S", "k", "a\r\nb");
        IniDocument again;
        again.parse(ini.toBytes());
        QCOMPARE(again.readString("S", "k"), QString("a  b"));
        QCOMPARE(again.keys("S"), QStringList{"k"});
    }

    void eraseAndDelete()
    {
        IniDocument ini;
        ini.parse("[A]\nx=1\ny=2\n[B]\nz=3\n");
        // Deleting ignores case as reading does. Erasing [B] takes its header line along with its
        // keys.
        ini.deleteKey("a", "X");
        ini.eraseSection("b");
        QCOMPARE(ini.toBytes(), QByteArray("[A]\ny=2\n"));
        QVERIFY(!ini.valueExists("A", "x"));
        QVERIFY(!ini.sectionExists("B"));
    }

    void saveIsAtomicAndReportsFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        IniDocument ini(path);
        ini.writeString("S", "k", "v");
        QString error;
        QVERIFY2(ini.save(&error), qPrintable(error));
        QCOMPARE(IniDocument(path).readString("S", "k"), QString("v"));

        // The target's folder does not exist, and saving does not create it: the save must fail
        // with a message.
        IniDocument nowhere;
        nowhere.setFileName(dir.filePath("missing/folder/s.ini"));
        nowhere.writeString("S", "k", "v");
        QVERIFY(!nowhere.save(&error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(IniDocument(path).readString("S", "k"), QString("v"));

        // A save of a few KiB that cannot reach the disk whole says why and keeps the old file.
        const QByteArray old = qbtest::readFile(path);
        // Makes the document larger than the 4096 bytes allowed below, so the write fails partway
        // and not at opening.
        ini.writeString("S", "long", QString(6000, u'x'));
        {
            // The limit lasts for this block only.
            qbtest::FileSizeLimit limit(4096);
            QVERIFY(!ini.save(&error));
        }
        QCOMPARE(error, qbtest::FileSizeLimit::reason());
        QCOMPARE(qbtest::readFile(path), old);
        // The single entry shows that the failed save left no partial or temporary file behind.
        QCOMPARE(qbtest::entriesOf(dir.path()), QStringList{"s.ini"});
    }

    // Files joined together carry a byte-order mark inside; twice-converted files end lines
    // with "\r\r\n". Both read as plain lines, and what is written reads back the same.
    void joinedAndTwiceConvertedFiles()
    {
        // Line by line: the doubled carriage returns vanish, "note" stays as free text, the mark
        // before [B] does not hide the header, and the blank and mark before j are both dropped.
        const QByteArray bytes("\xEF\xBB\xBF[A]\r\r\nk=1\r\r\nnote\r\r\n\xEF\xBB\xBF[B]\n \xEF\xBB\xBFj=2\n");
        IniDocument ini;
        ini.parse(bytes);
        QCOMPARE(ini.sections(), QStringList({"A", "B"}));
        QCOMPARE(ini.readString("A", "k"), QString("1"));
        QCOMPARE(ini.readString("B", "j"), QString("2"));
        const QByteArray once = ini.toBytes();
        QCOMPARE(once, QByteArray("[A]\nk=1\nnote\n[B]\nj=2\n"));
        // Parsing replaces what the document held; if it added to it, "note" would appear twice.
        ini.parse(once);
        QCOMPARE(ini.toBytes(), once);
    }

    void hostileInputDoesNotCrash()
    {
        IniDocument ini;
        QByteArray junk;
        // As 7919 is odd, its multiples run through all 256 byte values before repeating, 16
        // rounds in 4096 bytes. The junk is the same on every run, so a failure can be repeated.
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) & 0xFF));
        ini.parse(junk);
        // Broken headers, an empty name and a key without a name. "[S" lacks its bracket, yet the
        // check asks only that k is absent there.
        ini.parse("[unterminated\n=novalue\n[]\n]\n[S\n");
        QCOMPARE(ini.readString("S", "k", "d"), QString("d"));
        ini.parse(QByteArray("\xFF\xFE\x41", 3)); // odd UTF-16 length
        // Empty input clears the document, so nothing of the earlier junk remains.
        ini.parse(QByteArray());
        QVERIFY(ini.sections().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_IniDocument.moc"
