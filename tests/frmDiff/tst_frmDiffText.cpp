// SPDX-License-Identifier: GPL-3.0-or-later
// The text compare frame: loading, comparing, navigation and the unified diff report, which GNU
// patch must apply to the left file to give the right file.
#include "DropOn.h"
#include "ScriptedMessageBoxes.h"
#include "frmDiff/frmDiffText.h"
#include "platform/FileName.h"
#include "tests/TestFiles.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace qb;

using qbtest::readFile;
using qbtest::writeFile;

namespace {

// Writes the bytes exactly as given, without text conversion, and returns the full path. Failing
// to write ends the whole program, as a test on a missing or short file would say nothing.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The hunk headers and body lines of a report (its two header lines left out).
QStringList reportBody(const QString &path)
{
    // Splits at LF alone, so the CR of a CR LF line stays in the body. A report ending in LF gives
    // an empty last string, which is taken off below: "h1\nh2\n@@\n+X\n" splits into five parts
    // and leaves two.
    QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n');
    if (lines.size() >= 2) {
        lines.removeFirst();
        lines.removeFirst();
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Most slots pass two byte strings through compare() and check the resulting frame, its
// statistics, its in-line marks or its saved report. The slots about loading, re-entry, drops and
// focus build their own frame. The message boxes are scripted, so a test can also check what the
// user was told, or that nothing was said.
class tst_frmDiffText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void reportHunks_data();
    void reportHunks();
    void patchGivesRightFile_data();
    void patchGivesRightFile();
    void noNewlineMarker_data();
    void noNewlineMarker();
    void caseAndBlankDifferencesAreNoDifference();
    void emptySideIsNotCompared();
    void navigationJumpsBetweenBlocks();
    void inlineMarksCoverChangedCharacters();
    void inlineMarksAfterTabs();
    void badInputIsComparedWithoutHanging();
    void samePathIsRefused();
    void comparisonInProgressIsNotReentered();
    void specialFilesAreNeverOpened();
    void bothSidesLoadedAtOnce();
    void namesThatAreNotUtf8();
    void dropsLoadTheirSide();
    void focusedSideShowsOnItsPathPanel();

private:
    // Made anew by init() for each test function and data row, so tests can compare the whole list
    // of messages.
    std::optional<ScriptedMessageBoxes> m_boxes;
    // The caller owns the returned frame. The two files are named a.txt and b.txt in dir, so a
    // second call with the same directory overwrites them.
    TFrameDiffTxt *compare(const QByteArray &a, const QByteArray &b, QTemporaryDir &dir);
};

void tst_frmDiffText::init()
{
    m_boxes.emplace();
}

void tst_frmDiffText::cleanup()
{
    m_boxes.reset();
}

TFrameDiffTxt *tst_frmDiffText::compare(const QByteArray &a, const QByteArray &b, QTemporaryDir &dir)
{
    auto *frame = new TFrameDiffTxt;
    // The frame is not shown here, so it is given a definite size.
    frame->resize(800, 600);
    frame->OpenFile1(writeFile(dir, "a.txt", a));
    frame->OpenFile2(writeFile(dir, "b.txt", b));
    // Returns when the comparison is over, so callers can read the result at once without waiting
    // for a signal.
    frame->DoCompare();
    return frame;
}

void tst_frmDiffText::reportHunks_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QStringList>("body");
    QTest::newRow("insertion") << QByteArray("A\nB\n") << QByteArray("A\nX\nB\n")
                               << QStringList{"@@ -1,0 +2,1 @@", "+X"};
    QTest::newRow("deletion") << QByteArray("A\nB\nC\n") << QByteArray("A\nC\n")
                              << QStringList{"@@ -2,1 +1,0 @@", "-B"};
    QTest::newRow("modification") << QByteArray("A\nB\n") << QByteArray("A\nQ\n")
                                  << QStringList{"@@ -2,1 +2,1 @@", "-B", "+Q"};
    QTest::newRow("modifications then additions: two hunks")
        << QByteArray("A\nB\nC\nZ\n") << QByteArray("A\nX\nY\nP\nQ\nZ\n")
        << QStringList{"@@ -2,2 +2,2 @@", "-B", "+X", "-C", "+Y", "@@ -3,0 +4,2 @@", "+P", "+Q"};
    // With no line before it, the empty left range is 0,0.
    QTest::newRow("addition at the start") << QByteArray("B\n") << QByteArray("A\nB\n")
                                           << QStringList{"@@ -0,0 +1,1 @@", "+A"};
}

void tst_frmDiffText::reportHunks()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QStringList, body);
    QTemporaryDir dir;
    std::unique_ptr<TFrameDiffTxt> frame(compare(a, b, dir));
    QVERIFY(frame->hasResult());
    const QString report = dir.filePath("DiffReport.txt");
    QVERIFY(frame->SaveDiffReport(report));
    QCOMPARE(reportBody(report), body);
    const QStringList head = QString::fromUtf8(readFile(report)).split(u'\n');
    // The space is part of the check: the path must end there and the time stamp follow.
    QVERIFY(head[0].startsWith("--- " + dir.filePath("a.txt") + ' '));
    QVERIFY(head[1].startsWith("+++ " + dir.filePath("b.txt") + ' '));
    // Date, time with milliseconds and zone offset have to close the header line, as the pattern
    // is anchored at its end.
    QVERIFY(QRegularExpression(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}$)").match(head[0]).hasMatch());
}

void tst_frmDiffText::patchGivesRightFile_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::newRow("lf") << QByteArray("one\ntwo\nthree\nfour\n") << QByteArray("one\n2\nthree\nfour\nfive\n");
    QTest::newRow("crlf") << QByteArray("one\r\ntwo\r\nthree\r\n") << QByteArray("zero\r\none\r\nthree\r\n");
    // The expected result is compared byte by byte, so a line that differs just in its CR must
    // appear in the report.
    QTest::newRow("line ends changed") << QByteArray("a\r\nb\r\nc\r\n") << QByteArray("a\nb\r\nc\n");
    // The comparison takes these lines as equal, as caseAndBlankDifferencesAreNoDifference shows,
    // but the patched file would be wrong if the report left them out. The report therefore has to
    // be stricter than the displayed result.
    QTest::newRow("case and blanks changed") << QByteArray("Hello World\nx\n") << QByteArray("hello  world\nx\n");
    QTest::newRow("newline added at end") << QByteArray("a\nb") << QByteArray("a\nb\n");
    QTest::newRow("newline removed at end") << QByteArray("a\nb\n") << QByteArray("a\nb");
    QTest::newRow("last line changed, no newline") << QByteArray("a\nb") << QByteArray("a\nc");
    // The old last line gains a line end while new lines follow it, and the new last line has
    // none: b itself counts as changed.
    QTest::newRow("lines appended after a last line without newline") << QByteArray("a\nb") << QByteArray("a\nb\nc\nd");
    // A frame with an empty side holds no comparison result, as emptySideIsNotCompared shows, and
    // still has to save a report that patch can apply.
    QTest::newRow("left empty") << QByteArray() << QByteArray("x\ny\n");
    QTest::newRow("right empty") << QByteArray("x\ny\n") << QByteArray();
    QTest::newRow("duplicates") << QByteArray("x\nx\nx\ny\nx\nx\n") << QByteArray("x\ny\nx\nx\ny\nx\n");
    QTest::newRow("utf-8") << QByteArray("Grüße\nœuvre\n") << QByteArray("Grüße\nŒuvre!\n");
    // Windows-1252 lines go into the report with their own bytes, not as UTF-8.
    QTest::newRow("windows-1252") << QByteArray("caf\xe9\nna\xefve\nend\n")
                                  << QByteArray("caf\xe9 cr\xe8me\nna\xefve\nend\n\x80 sign\n");
    QTest::newRow("windows-1252 against utf-8") << QByteArray("a\nd\xe9j\xe0\nz\n")
                                                << QByteArray("a\nd\xc3\xa9j\xc3\xa0\nz\n");
    QTest::newRow("byte-order mark on a changed first line") << QByteArray("\xEF\xBB\xBFone\ntwo\n")
                                                             << QByteArray("\xEF\xBB\xBFuno\ntwo\n");
    // A larger edit of many kinds at once.
    QByteArray big1, big2;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = "line " + QByteArray::number(i % 97) + "\n";
        big1 += line;
        if (i % 50 == 3)
            continue;
        if (i % 71 == 5)
            big2 += "changed " + QByteArray::number(i) + "\n";
        else
            big2 += line;
        if (i % 113 == 7)
            big2 += "inserted\ninserted too\n";
    }
    QTest::newRow("many edits") << big1 << big2;
    // Too costly for a minimal script searched in full: the lines that cannot match are left out.
    QByteArray left, right;
    for (int i = 0; i < 6000; ++i) {
        left += "left " + QByteArray::number(i) + "\n";
        // The byte E9 makes most lines on the right invalid as UTF-8, while those at multiples of
        // 500 are plain ASCII.
        right += "right " + QByteArray::number(i) + (i % 500 == 0 ? "" : "\xe9") + "\n";
        // Gives 7 common lines, at 0, 997, 1994 and so on to 5982, among about 6000 on each side
        // that match nothing.
        if (i % 997 == 0) {
            left += "shared " + QByteArray::number(i) + "\n";
            right += "shared " + QByteArray::number(i) + "\n";
        }
    }
    QTest::newRow("few lines in common") << left << right;
}

void tst_frmDiffText::patchGivesRightFile()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    const QString patch = QStandardPaths::findExecutable(QStringLiteral("patch"));
    if (patch.isEmpty())
        QSKIP("GNU patch is not installed");
    QTemporaryDir dir;
    std::unique_ptr<TFrameDiffTxt> frame(compare(a, b, dir));
    const QString report = dir.filePath("DiffReport.txt");
    QVERIFY(frame->SaveDiffReport(report));
    // A copy of the left file, because patch changes its target in place. Naming the target on the
    // command line keeps patch from choosing a file by the names in the report's header.
    const QString target = writeFile(dir, "target.txt", a);
    QProcess p;
    p.start(patch, {QStringLiteral("-s"), QStringLiteral("-i"), report, target});
    QVERIFY(p.waitForFinished(20000));
    // An exit code other than 0 means that a hunk was rejected or the report could not be read;
    // the report is printed along with patch's own output.
    QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput() + p.readAllStandardError() + "\n" + readFile(report));
    QCOMPARE(readFile(target), b);
}

void tst_frmDiffText::noNewlineMarker_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("markers");
    // One marker for each side whose last line is in the report and has no line end: here the
    // removed "b" alone, in the last row "b" and "c".
    QTest::newRow("left without newline, last line changed") << QByteArray("a\nb") << QByteArray("a\nc\n") << 1;
    QTest::newRow("left ends with newline") << QByteArray("a\nb\n") << QByteArray("a\nc\n") << 0;
    // The file ends with LF, after an empty line, and must not be taken for one whose last line is
    // unfinished.
    QTest::newRow("left ends with an empty line") << QByteArray("a\nb\n\n") << QByteArray("a\nc\n\n") << 0;
    QTest::newRow("both without newline, last line changed") << QByteArray("a\nb") << QByteArray("a\nc") << 2;
}

void tst_frmDiffText::noNewlineMarker()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, markers);
    QTemporaryDir dir;
    std::unique_ptr<TFrameDiffTxt> frame(compare(a, b, dir));
    const QString report = dir.filePath("r.txt");
    QVERIFY(frame->SaveDiffReport(report));
    QCOMPARE(int(reportBody(report).count(QStringLiteral("\\ No newline at end of file"))), markers);
}

void tst_frmDiffText::caseAndBlankDifferencesAreNoDifference()
{
    QTemporaryDir dir;
    // Covers letter case, a longer run of blanks, a leading tab and a trailing blank.
    std::unique_ptr<TFrameDiffTxt> frame(compare("Alpha beta\n\tGamma\n", "alpha   BETA\nGAMMA \n", dir));
    QVERIFY(frame->hasResult());
    QCOMPARE(frame->diff().DiffStats().matches, 2);
    // No difference is still a result: hasResult() is true, both lines count as matches, and the
    // user is told.
    QCOMPARE(m_boxes->messages, QStringList{"There is no difference between the two files"});
}

void tst_frmDiffText::emptySideIsNotCompared()
{
    QTemporaryDir dir;
    std::unique_ptr<TFrameDiffTxt> frame(compare("", "a\nb\n", dir));
    // The filled side is loaded all the same, its two lines without an extra empty one for the
    // final line end, and no message appears.
    QVERIFY(!frame->hasResult());
    QCOMPARE(frame->source2(), (QStringList{"a", "b"}));
    QVERIFY(m_boxes->messages.isEmpty());
}

void tst_frmDiffText::navigationJumpsBetweenBlocks()
{
    QTemporaryDir dir;
    // rows: 0 =, 1-2 changed, 3 =, 4 =, 5 changed, 6 =
    std::unique_ptr<TFrameDiffTxt> frame(compare("a\nb\nc\nd\ne\nf\ng\n", "a\nB1\nC1\nd\ne\nF1\ng\n", dir));
    QCOMPARE(frame->focusedRow(), 1); // the comparison focuses the first difference
    frame->FocusNextDiff();
    QCOMPARE(frame->focusedRow(), 5);
    frame->FocusNextDiff(); // the last block: nothing further, the focus stays
    QCOMPARE(frame->focusedRow(), 5);
    // Going back lands on the last row of the previous block, 2, while going forward lands on the
    // first row of the next one.
    frame->FocusPrevDiff();
    QCOMPARE(frame->focusedRow(), 2);
    frame->FocusLastDiff();
    QCOMPARE(frame->focusedRow(), 5);
    frame->FocusFirstDiff();
    QCOMPARE(frame->focusedRow(), 1);
}

void tst_frmDiffText::inlineMarksCoverChangedCharacters()
{
    QTemporaryDir dir;
    std::unique_ptr<TFrameDiffTxt> frame(compare("same\nabcdef\n", "same\nabXYef\n", dir));
    // The first argument of markup() is the side, 1 for left and 2 for right, and the second is
    // the row. An unchanged row has no marks.
    QCOMPARE(frame->markup(1, 0).size(), size_t(0));
    const TLeftRightRecArray left = frame->markup(1, 1), right = frame->markup(2, 1);
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(right.size(), size_t(1));
    const QFontMetrics fm(frame->findChild<QWidget *>("VT1")->font());
    // "ab" is common, so the mark begins after its width plus 3 pixels, and it ends after the
    // width of "cd". The widths are taken in the view's own font, as the result is in pixels.
    QCOMPARE(left[0].Left, 3 + fm.horizontalAdvance("ab"));
    QCOMPARE(left[0].Right, left[0].Left + fm.horizontalAdvance("cd"));
}

// A tab is shown as blanks to the next multiple of eight columns, and the marks after it lie
// under the characters as shown (the font's measure of a tab is not what the painter draws).
void tst_frmDiffText::inlineMarksAfterTabs()
{
    QTemporaryDir dir;
    std::unique_ptr<TFrameDiffTxt> frame(compare("same\n\tab\tcd\n", "same\n\tab\tXd\n", dir));
    const auto *view = frame->findChild<QAbstractItemView *>("VT1");
    QVERIFY(view);
    const QString shown = view->model()->index(1, 0).data(Qt::DisplayRole).toString();
    // The first tab fills columns 0 to 7 and "ab" takes 8 and 9, so the second tab is six blanks
    // wide and "cd" starts at column 16.
    QCOMPARE(shown, QStringLiteral("        ab      cd"));
    const TLeftRightRecArray left = frame->markup(1, 1);
    QCOMPARE(left.size(), size_t(1));
    const QFontMetrics fm(view->font());
    // Measured over the 16 characters as displayed. The "d" is common to both lines, so the mark
    // is one character wide.
    QCOMPARE(left[0].Left, 3 + fm.horizontalAdvance(shown.left(16)));
    QCOMPARE(left[0].Right, left[0].Left + fm.horizontalAdvance(QStringLiteral("c")));
}

void tst_frmDiffText::badInputIsComparedWithoutHanging()
{
    QTemporaryDir dir;
    // The length is given because the data contains zero bytes, at which the constructor would
    // otherwise stop. The literal is split after \x7f so that the E is not read as a further
    // hexadecimal digit.
    QByteArray binary("\x7f" "ELF\x01\x00\x00\x00garbage\n\x00\x01\x02\n", 20);
    QByteArray invalidUtf8("caf\xe9\n\xff\xfe\xfd tail\n");
    QByteArray hugeLine(4 * 1024 * 1024, 'x');
    QByteArray hugeLine2 = hugeLine;
    // One differing byte in the middle of 4 MiB, so both the common start and the common end are
    // very long.
    hugeLine2[2 * 1024 * 1024] = 'y';
    QElapsedTimer clock;
    clock.start();
    {
        std::unique_ptr<TFrameDiffTxt> frame(compare(binary, binary + "more\n", dir));
        QVERIFY(frame->hasResult());
        QVERIFY(!m_boxes->messages.isEmpty()); // told that the file looks binary
    }
    {
        std::unique_ptr<TFrameDiffTxt> frame(compare(invalidUtf8, invalidUtf8 + "x\n", dir));
        QCOMPARE(frame->source1().first(), QStringLiteral("café")); // read as Windows-1252
    }
    {
        std::unique_ptr<TFrameDiffTxt> frame(compare("a\n" + hugeLine + "\n", "a\n" + hugeLine2 + "\n", dir));
        // The two huge lines must be paired as one modification, not as a deletion and an
        // addition.
        QCOMPARE(frame->diff().DiffStats().modifies, 1);
        QVERIFY(!frame->markup(1, 1).empty());
        const QString report = dir.filePath("r.txt");
        QVERIFY(frame->SaveDiffReport(report));
        // Both versions of the line go into the report in full, 4 MiB each, and the headers take
        // it past 8 MiB.
        QVERIFY(readFile(report).size() > 8 * 1024 * 1024);
    }
    {
        // Long lines with nothing in common: the in-line marks are computed when the row is
        // painted, and stay cheap.
        QByteArray l1, l2;
        // A fixed seed gives the same two lines in each run; the unsigned arithmetic wraps by
        // definition.
        quint32 seed = 1;
        for (int i = 0; i < 15000; ++i) {
            seed = seed * 1103515245u + 12345u;
            l1 += char('a' + (seed >> 16) % 26);
            l2 += char('a' + (seed >> 8) % 26);
        }
        std::unique_ptr<TFrameDiffTxt> frame(compare("a\n" + l1 + "\n", "a\n" + l2 + "\n", dir));
        QCOMPARE(frame->diff().DiffStats().modifies, 1);
        const TLeftRightRecArray marks = frame->markup(1, 1);
        QVERIFY(!marks.empty());
        for (size_t i = 1; i < marks.size(); ++i)
            QVERIFY(marks[i].Left >= marks[i - 1].Right); // in order, never overlapping
    }
    // One limit for the four cases together. It is there to catch a search that grows out of hand,
    // not to measure speed.
    QVERIFY(clock.elapsed() < 60000);
}

// Lines in the reverse order keep the comparison busy long enough to let the event loop turn
// inside it; what arrives then must not touch the lines the comparison reads.
void tst_frmDiffText::comparisonInProgressIsNotReentered()
{
    QTemporaryDir dir;
    QByteArray forward, backward;
    for (int i = 0; i < 6000; ++i) {
        forward += "line " + QByteArray::number(i) + "\n";
        backward.prepend("line " + QByteArray::number(i) + "\n");
    }
    const QString a = writeFile(dir, "a.txt", forward), b = writeFile(dir, "b.txt", backward);
    const QString c = writeFile(dir, "c.txt", "other\n");
    // An undisturbed run on the same files gives the figures that the disturbed run has to
    // reproduce.
    TFrameDiffTxt reference;
    reference.OpenFile1(a);
    reference.OpenFile2(b);
    reference.DoCompare();
    const TDiffStats expected = reference.diff().DiffStats();
    QVERIFY(expected.modifies + expected.adds + expected.deletes > 0);

    // F5 during the run waits for it: one result, the right one, and no "no difference".
    TFrameDiffTxt frame;
    frame.OpenFile1(a);
    frame.OpenFile2(b);
    int reentries = 0;
    // A zero timer fires when the event loop next turns, which here happens inside DoCompare(). If
    // the comparison did not let it turn, reentries would still be 0 when checked below.
    QTimer::singleShot(0, &frame, [&] {
        ++reentries;
        QVERIFY(frame.isComparing());
        frame.DoCompare();
    });
    // Drops whatever the reference run reported, so that the empty list checked later speaks for
    // this run alone.
    m_boxes->messages.clear();
    frame.DoCompare();
    QCOMPARE(reentries, 1);
    QVERIFY(frame.hasResult());
    QCOMPARE(frame.diff().DiffStats().modifies, expected.modifies);
    QCOMPARE(frame.diff().DiffStats().adds, expected.adds);
    QCOMPARE(m_boxes->messages, QStringList());

    // Loading a side during the run stops it first; the side is loaded once it has unwound.
    QTimer::singleShot(0, &frame, [&] { frame.OpenFile2(c); });
    // By the time this returns, the interrupted run has left no result and c.txt is loaded, so the
    // checks need no waiting.
    frame.DoCompare();
    QCOMPARE(frame.File2(), c);
    QVERIFY(!frame.hasResult());
    QCOMPARE(frame.source2(), QStringList{"other"});
    frame.DoCompare();
    QVERIFY(frame.hasResult());
    // The right side has one line, which is counted either as a change of some left line or as an
    // addition; the other left lines are deletions.
    QCOMPARE(frame.diff().DiffStats().adds + frame.diff().DiffStats().modifies, 1);
}

void tst_frmDiffText::specialFilesAreNeverOpened()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    TextFileLines lines;
    QString error;
    // Opening a FIFO for reading blocks until a writer appears, so the kind of file has to be
    // found out first. A reader that opened the pipe would hang the test here.
    QVERIFY(!lines.read(fifo, &error)); // at once: nobody writes into the pipe
    QCOMPARE(error, QStringLiteral("not a regular file"));
    TFrameDiffTxt frame;
    frame.OpenFile1(fifo);
    QVERIFY(frame.File1().isEmpty());
    QCOMPARE(m_boxes->messages.size(), 1); // told that it cannot be read
}

void tst_frmDiffText::bothSidesLoadedAtOnce()
{
    // Large enough for each side's lines to be hashed on several threads while the other side
    // is read: lines that differ in case and blanks only match, the others are found.
    QTemporaryDir dir;
    QByteArray a, b;
    for (int i = 0; i < 100000; ++i) {
        a += "line " + QByteArray::number(i) + "\n";
        b += i % 1000 == 7 ? "changed " + QByteArray::number(i) + "\n" : "LINE  " + QByteArray::number(i) + "\n";
    }
    const QString pa = writeFile(dir, "a.txt", a), pb = writeFile(dir, "b.txt", b);
    TFrameDiffTxt frame;
    frame.OpenFiles(pa, pb);
    QCOMPARE(frame.File1(), pa);
    QCOMPARE(frame.File2(), pb);
    frame.DoCompare();
    QVERIFY(frame.hasResult());
    QCOMPARE(frame.diff().DiffStats().modifies, 100);
    QCOMPARE(frame.diff().DiffStats().matches, 99900);

    // A side that cannot be read is told and left empty; the other side loads.
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    TFrameDiffTxt other;
    other.OpenFiles(pa, fifo);
    QCOMPARE(other.File1(), pa);
    // The side's name stays empty along with its content, and the failure brings up one message,
    // not one for each side.
    QVERIFY(other.File2().isEmpty());
    QCOMPARE(m_boxes->messages.size(), 1);
}

void tst_frmDiffText::namesThatAreNotUtf8()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray rawName = folder + "/caf\xe9.txt"; // Latin-1 "café": not UTF-8
    // Created with the system call so that the byte E9 reaches the file system as it is. O_EXCL
    // makes the call fail if the name already exists.
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "one\ntwo\n", 8), ssize_t(8));
    ::close(fd);
    // The string has to lead back to the same bytes: the frame opens the file by it, and the
    // report header must show the raw name again.
    const QString left = fileNameFromBytes(rawName);
    const QString right = writeFile(dir, "b.txt", "one\n2\n");
    TFrameDiffTxt frame;
    frame.OpenFile1(left);
    frame.OpenFile2(right);
    QCOMPARE(frame.File1(), left);
    frame.DoCompare();
    QVERIFY(frame.hasResult());
    QCOMPARE(frame.diff().DiffStats().modifies, 1);
    const QString report = dir.filePath("r.txt");
    QVERIFY(frame.SaveDiffReport(report));
    QVERIFY(readFile(report).startsWith("--- " + rawName + ' ')); // the name's own bytes
}

void tst_frmDiffText::samePathIsRefused()
{
    QTemporaryDir dir;
    TFrameDiffTxt frame;
    const QString a = writeFile(dir, "a.txt", "x\n");
    frame.OpenFile1(a);
    frame.OpenFile2(a);
    // The file exists and is readable, so the equal paths are the one ground for refusing.
    frame.DoCompare();
    QVERIFY(!frame.hasResult());
    QCOMPARE(m_boxes->messages, QStringList{"The two paths are identical"});
}

void tst_frmDiffText::dropsLoadTheirSide()
{
    QTemporaryDir dir;
    TFrameDiffTxt frame;
    const QString a = writeFile(dir, "a.txt", "x\n"), b = writeFile(dir, "b.txt", "y\n");
    QVERIFY(dropOn(frame.findChild<QWidget *>("edPathA"), a));
    QVERIFY(dropOn(frame.findChild<QWidget *>("VT2"), b));
    QCOMPARE(frame.File1(), a);
    QCOMPARE(frame.File2(), b);
    // A folder or a missing file is refused while dragged; the side stays as it was.
    QVERIFY(!dropOn(frame.findChild<QWidget *>("VT1Index"), dir.path()));
    QVERIFY(!dropOn(frame.findChild<QWidget *>("edPathB"), dir.filePath("gone.txt")));
    QCOMPARE(frame.File2(), b);
    // A click on "No file loaded" opens the file picker.
    TFrameDiffTxt empty;
    empty.show();
    QTest::mouseClick(empty.findChild<QWidget *>("lblNoFileB"), Qt::LeftButton);
    // The picker is recorded by its object name. As this is the whole list, the accepted and
    // refused drops above brought up no message.
    QCOMPARE(m_boxes->messages, QStringList{"dlgPickFile"});
}

void tst_frmDiffText::focusedSideShowsOnItsPathPanel()
{
    TFrameDiffTxt frame;
    // Two clearly different colours, so that a panel left in the wrong state cannot pass by
    // chance.
    TDiffThemeColors colors;
    colors.BackGround = QColor(10, 20, 30);
    colors.FocusedBackGround = QColor(200, 120, 40);
    frame.setThemeColors(colors);
    frame.resize(800, 600);
    frame.show();
    // Qt gives a widget the keyboard focus only in the active window, so setFocus() below would
    // change nothing before this.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    auto panel = [&frame](const char *name) {
        return frame.findChild<QWidget *>(name)->palette().color(QPalette::Window);
    };
    QCOMPARE(panel("pnlPathA"), colors.BackGround);
    QCOMPARE(panel("pnlPathB"), colors.BackGround);
    frame.findChild<QWidget *>("VT1")->setFocus();
    QCOMPARE(panel("pnlPathA"), colors.FocusedBackGround);
    QCOMPARE(panel("pnlPathB"), colors.BackGround);
    // One step has to clear the left panel and colour the right one; both are checked because the
    // focus moves straight from text view to text view.
    frame.findChild<QWidget *>("VT2")->setFocus();
    QCOMPARE(panel("pnlPathA"), colors.BackGround);
    QCOMPARE(panel("pnlPathB"), colors.FocusedBackGround);
    // A new skin while a side has the focus repaints that side in the new colour.
    colors.FocusedBackGround = QColor(40, 160, 90);
    // The focus does not move here, so the new colour must come from setThemeColors() itself and
    // not from a focus event.
    frame.setThemeColors(colors);
    QCOMPARE(panel("pnlPathB"), colors.FocusedBackGround);
    // Leaving the text view for its own path edit leaves the panel plain again.
    frame.findChild<QWidget *>("edPathB")->setFocus();
    QCOMPARE(panel("pnlPathB"), colors.BackGround);
}

QTEST_MAIN(tst_frmDiffText)
#include "tst_frmDiffText.moc"
