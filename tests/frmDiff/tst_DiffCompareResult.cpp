// SPDX-License-Identifier: GPL-3.0-or-later
// The text compare's whole result for small files of every kind the reader tells apart: which
// lines match without regard to case and blanks, the text each side shows, and the report's
// exact bytes (each line written with the file's own bytes and line end).
#include "ScriptedMessageBoxes.h"
#include "frmDiff/frmDiffText.h"
#include "tests/TestFiles.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

// Takes pairs of small files through the text compare, from bytes on disk to the written report.
// Each data function fills a table, and Qt Test calls the slot of the same name once for each row.
// The slot writes both files to a temporary folder, opens them in a frame, runs DoCompare and
// reads the outcome back from that frame. One table checks shown lines, record kinds and report
// bytes, the other checks kinds under a chosen default locale.
class tst_DiffCompareResult : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resultOfSmallFixture_data();
    void resultOfSmallFixture();
    void caseFollowsTheUserLocale_data();
    void caseFollowsTheUserLocale();
};

void tst_DiffCompareResult::resultOfSmallFixture_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QStringList>("lines1");
    QTest::addColumn<QStringList>("lines2");
    QTest::addColumn<QString>("kinds"); // one letter a record: = match, + add, - delete, m modify
    QTest::addColumn<QByteArray>("body");

    // Not UTF-8 as a whole: each line is UTF-8 when it can be, else Windows-1252.
    QTest::newRow("ANSI line among UTF-8 lines")
        << QByteArray("Hello World\n  indented line\ncaf\xE9 au lait\nStra\xC3\x9F"
                      "e \xC3\x84pfel\r\nsame\nto be removed\nlast line")
        << QByteArray("HELLO   world\nindented line\nCAF\xC9 AU LAIT\nSTRA\xC3\x9F"
                      "E \xC3\xA4PFEL\nsame\nadded\nlast line")
        << QStringList{"Hello World", "  indented line", QStringLiteral("caf\u00e9 au lait"), QStringLiteral("Stra\u00dfe \u00c4pfel"),
                       "same", "to be removed", "last line"}
        << QStringList{"HELLO   world", "indented line", QStringLiteral("CAF\u00c9 AU LAIT"), QStringLiteral("STRA\u00dfE \u00e4PFEL"),
                       "same", "added", "last line"}
        << "=====m="
        << QByteArray("@@ -1,4 +1,4 @@\n-Hello World\n+HELLO   world\n-  indented line\n+indented line\n"
                      "-caf\xE9 au lait\n+CAF\xC9 AU LAIT\n-Stra\xC3\x9F"
                      "e \xC3\x84pfel\r\n+STRA\xC3\x9F"
                      "E \xC3\xA4PFEL\n@@ -6,1 +6,1 @@\n-to be removed\n+added\n");
    // The byte-order mark is absent from the shown text but stays in the report, as part of the
    // first line's bytes. The literal is split after \xBF because the A of Alpha would be read as
    // one more hex digit.
    QTest::newRow("UTF-8 with byte-order mark, CR and CR LF")
        << QByteArray("\xEF\xBB\xBF"
                      "Alpha\rbeta\r\nGamma \xCE\xB3\nkept\n")
        << QByteArray("alpha\rBETA\r\ngamma \xCE\x93\nkept\nnew\n")
        << QStringList{"Alpha", "beta", QStringLiteral("Gamma \u03b3"), "kept"}
        << QStringList{"alpha", "BETA", QStringLiteral("gamma \u0393"), "kept", "new"} << "====+"
        << QByteArray("@@ -1,3 +1,3 @@\n-\xEF\xBB\xBF"
                      "Alpha\r+alpha\r-beta\r\n+BETA\r\n-Gamma \xCE\xB3\n+gamma \xCE\x93\n@@ -4,0 +5,1 @@\n+new\n");
    // The length is given because QByteArray would otherwise stop at the first zero byte: 2 for
    // the mark, 10 each for One and Two with their ends, 6 for the last line, 28 together. The
    // report holds the UTF-16 side as UTF-8.
    QTest::newRow("UTF-16 against UTF-8")
        << QByteArray("\xFF\xFEO\0n\0e\0\r\0\n\0T\0w\0o\0\r\0\n\0\xE9\0\r\0\n\0", 28)
        << QByteArray("one\r\ntwo\r\nthree\r\n\xC3\x89\r\n")
        << QStringList{"One", "Two", QStringLiteral("\u00e9")} << QStringList{"one", "two", "three", QStringLiteral("\u00c9")} << "==+="
        << QByteArray("@@ -1,2 +1,2 @@\n-One\r\n+one\r\n-Two\r\n+two\r\n@@ -2,0 +3,1 @@\n+three\r\n"
                      "@@ -3,1 +4,1 @@\n-\xC3\xA9\r\n+\xC3\x89\r\n");
}

void tst_DiffCompareResult::resultOfSmallFixture()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QStringList, lines1);
    QFETCH(QStringList, lines2);
    QFETCH(QString, kinds);
    QFETCH(QByteArray, body);
    ScriptedMessageBoxes boxes;
    QTemporaryDir dir;
    const QString left = dir.filePath("a.txt"), right = dir.filePath("b.txt");
    writeFile(left, a);
    writeFile(right, b);
    TFrameDiffTxt frame;
    frame.OpenFile1(left);
    frame.OpenFile2(right);
    // The result is read straight after this call, with no event loop in between, so the compare
    // must be complete on return.
    frame.DoCompare();
    QVERIFY(frame.hasResult());
    QCOMPARE(frame.source1(), lines1);
    QCOMPARE(frame.source2(), lines2);
    // The record kind is the index into the four letters, 0 for a match up to 3 for modified, so
    // the string must follow the enum's order.
    QString shown;
    for (const TCompareRec &r : frame.diff().compareList())
        shown += QStringLiteral("=+-m").at(int(r.Kind));
    QCOMPARE(shown, kinds);
    const QString report = dir.filePath("report.diff");
    QVERIFY(frame.SaveDiffReport(report));
    QByteArray written = readFile(report);
    for (int header = 0; header < 2; ++header)
        written.remove(0, written.indexOf('\n') + 1);
    QCOMPARE(written, body);
}

// Upper-casing in the user's locale: Turkish pairs i with the dotted capital I and the dotless i
// with I. The left files are ASCII (read as bytes), the right ones UTF-8.
void tst_DiffCompareResult::caseFollowsTheUserLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QString>("kinds");

    const QByteArray dottedCapital("K\xC4\xB0L\n"), dotless("k\xC4\xB1l\n");
    QTest::newRow("Turkish: i matches the dotted capital") << "tr_TR" << QByteArray("kil\n") << dottedCapital << "=";
    QTest::newRow("Turkish: i differs from I") << "tr_TR" << QByteArray("kil\n") << QByteArray("KIL\n") << "m";
    QTest::newRow("Turkish: I matches the dotless i") << "tr_TR" << QByteArray("KIL\n") << dotless << "=";
    // 2000 letters of one byte against 2000 of two: the lines differ in byte length, 2000 to 4000,
    // and still match.
    QTest::newRow("Turkish: long ASCII line") << "tr_TR" << QByteArray(2000, 'i') + '\n'
                                               << QByteArray(2000, 'i').replace("i", "\xC4\xB0") + '\n' << "=";
    QTest::newRow("Azerbaijani: i matches the dotted capital") << "az_AZ" << QByteArray("kil\n") << dottedCapital << "=";
    QTest::newRow("English: i differs from the dotted capital") << "en_US" << QByteArray("kil\n") << dottedCapital << "m";
    QTest::newRow("English: i matches I") << "en_US" << QByteArray("kil\n") << QByteArray("KIL\n") << "=";
    QTest::newRow("English: I matches the dotless i") << "en_US" << QByteArray("KIL\n") << dotless << "=";
}

void tst_DiffCompareResult::caseFollowsTheUserLocale()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QString, kinds);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // Runs even when a failing check returns early; otherwise the next row would take this row's
    // locale for the one to go back to.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    ScriptedMessageBoxes boxes;
    QTemporaryDir dir;
    const QString left = dir.filePath("a.txt"), right = dir.filePath("b.txt");
    writeFile(left, a);
    writeFile(right, b);
    TFrameDiffTxt frame;
    frame.OpenFile1(left);
    frame.OpenFile2(right);
    frame.DoCompare();
    QVERIFY(frame.hasResult());
    QString shown;
    for (const TCompareRec &r : frame.diff().compareList())
        shown += QStringLiteral("=+-m").at(int(r.Kind));
    QCOMPARE(shown, kinds);
}

QTEST_MAIN(tst_DiffCompareResult)
#include "tst_DiffCompareResult.moc"
