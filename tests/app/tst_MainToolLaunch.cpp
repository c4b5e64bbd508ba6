// SPDX-License-Identifier: GPL-3.0-or-later
// The tool launches over two real panes: which items "Compare items" takes, the compare, hash and
// editor command lines as a recording program receives them (awkward names arrive as one argument
// each), the hash list file, and the refusals (nothing started).
#include "app/MainToolLaunch.h"

#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "models/frmLVNonFSModel.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"
#include "tests/frmLV/PaneHarness.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace qb;
using namespace qb::test;

namespace
{

// Stands in for the main window: it answers the launch functions from three plain fields. The pane
// pointers are borrowed from the harnesses, so a Host must not outlive the test that built it. The
// skin name is the last argument the internal compare and hash tools are expected to receive.
struct Host : TMainToolHost {
    TFrame2 *focused = nullptr;
    TFrame2 *opposite = nullptr;
    bool focusedOnRight = false;
    TFrame2 *FocusedPane() const override { return focused; }
    TFrame2 *OppositePane() const override { return opposite; }
    // One flag places both panes: a pane that is not the focused one is taken to be on the other
    // side.
    bool IsOnRightSide(const TFrame2 *Pane) const override { return Pane == focused ? focusedOnRight : !focusedOnRight; }
    QWidget *MainWindowWidget() const override { return nullptr; }
    QString CurrentSkinName() const override { return QStringLiteral("Office 2007 Blue"); }
};

// The awkward names that must reach a program as one argument each.
const QStringList Awkward{QStringLiteral("a name.txt"), QStringLiteral("q\"uo'te.txt"), QStringLiteral("$(touch pwned)"),
                          QStringLiteral("-leading"), QStringLiteral("new\nline")};

} // namespace

// A launch test asks for a fresh record file, calls the action, waits for that file to appear and
// compares what the recorder wrote. Refusals are checked the other way round: the action returns
// false and the record file stays absent.
class tst_MainToolLaunch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    // Rebuilt by init() for every test function and data row, so files and selections made by one
    // do not reach the next.
    std::unique_ptr<PaneHarness> m_left, m_right;
    // Texts of the error dialogs, collected by the handler that initTestCase() installs and
    // emptied by init().
    QStringList m_errors;
    // Not reset between tests: each record name is new, so a wait for a record cannot be satisfied
    // by an earlier child's file.
    int m_record = 0;

    PaneHarness &L() { return *m_left; }
    PaneHarness &R() { return *m_right; }

    // Must be called before the launch, because the child learns the file name from the
    // environment it inherits. The first call gives "record1", the next "record2".
    QString nextRecord()
    {
        const QString file = m_runtime.filePath(QStringLiteral("record%1").arg(++m_record));
        qputenv("QB_RECORD_FILE", QFile::encodeName(file));
        return file;
    }

    // The recorder's working folder followed by its arguments; empty until it has run.
    static QStringList recorded(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList words;
        // Each word ends with a NUL, so the split yields one empty piece after the last word:
        // "/l\0-QBHash\0" gives "/l", "-QBHash" and "". That last piece is dropped; an empty file
        // ends up as an empty list.
        for (const QByteArray &w : f.readAll().split('\0'))
            words << QString::fromUtf8(w);
        words.removeLast();
        return words;
    }

    static void select(PaneHarness &h, const QStringList &names)
    {
        // Clearing first makes the selection exactly `names`; an empty list leaves nothing
        // selected. The order of `names` has no bearing on the pane's own order.
        h.controler().DeselectAll();
        for (const QString &n : names)
            h.controler().SetItemSelected(h.indexOf(n), true);
    }

    static void focus(PaneHarness &h, const QString &name)
    {
        // The focused item matters where a selection gives no answer, as in cases 3 and 5 of
        // compareChoice.
        h.views().SetFocusedItemIndex(h.indexOf(name));
    }

    Host hostFocusing(bool right)
    {
        Host h;
        h.focused = right ? R().pane : L().pane;
        h.opposite = right ? L().pane : R().pane;
        h.focusedOnRight = right;
        return h;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the reset below, so that the program's temporary folder is looked up anew and
        // lands under m_runtime.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        ResetAppTempDirForTests();
        RegisterArchiveModelRoutes();
        // Answers the archive questions in code, so that no dialog waits for a user: extraction is
        // accepted, creating an archive is declined.
        ArchiveDialogs() = TArchiveDialogs{[](TExtractChoice &) { return true; }, [](TCreateChoice &) { return false; },
                                           [](const QStringList &) { return true; }};
        // The internal tools start the recorder instead of the program itself; their arguments
        // stay the same.
        SetChildProgramForTests(QStringLiteral(QB_RECORDER));
        SetShowErrorDlgHandler([this](const QString &, const QString &text) { m_errors << text; });
        // A global setting that the compare tests rely on; externalCompareTool() switches it off
        // and must put it back.
        UseInternalDiffTool = true;
    }

    void init()
    {
        m_errors.clear();
        m_left = std::make_unique<PaneHarness>();
        m_right = std::make_unique<PaneHarness>();
        // Both sides get the same names with different content, so lookups by name can succeed
        // across the panes.
        for (const char *n : {"a.txt", "b.txt", "c.txt", "same.txt"}) {
            L().makeFile(QStringLiteral("l/") + n, "left");
            R().makeFile(QStringLiteral("r/") + n, "right");
        }
        // Only the left side has this folder, which gives compareChoice a name with no counterpart
        // opposite. It is also the empty folder that the refusal tests open.
        L().makeFolder(QStringLiteral("l/dir"));
        // Opened after the files are made, so that the listing holds them.
        QVERIFY(L().open(L().path(QStringLiteral("l"))));
        QVERIFY(R().open(R().path(QStringLiteral("r"))));
    }

    void cleanup()
    {
        m_right.reset();
        m_left.reset();
    }

    // A is "/A x", with a blank to show that a path is never split, and B is "/B". A path whose
    // placeholder is absent is appended, A before B.
    void externalToolArguments_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("default") << "%1 %2" << QStringList{"/A x", "/B"};
        QTest::newRow("reversed") << "%2 %1" << QStringList{"/B", "/A x"};
        QTest::newRow("neither: both appended") << "--diff" << QStringList{"--diff", "/A x", "/B"};
        QTest::newRow("only %2: A appended") << "-r %2" << QStringList{"-r", "/B", "/A x"};
        // The template is split into words first, which takes the quotes off the title, and %1 is
        // filled in afterwards, so the blank in "/A x" stays inside its word. %2 does not occur,
        // so "/B" goes to the end.
        QTest::newRow("inside words") << "--left=%1 \"--title=two words\"" << QStringList{"--left=/A x", "--title=two words", "/B"};
        QTest::newRow("nothing") << "" << QStringList{"/A x", "/B"};
    }
    // In the second check %1 becomes "/x%2y"; a further pass over the result would turn it into
    // "/x/by".
    void externalToolArguments()
    {
        QFETCH(QString, params);
        QFETCH(QStringList, expected);
        QCOMPARE(ExternalDiffToolArguments(params, QStringLiteral("/A x"), QStringLiteral("/B")), expected);
        // One pass: a path that holds a placeholder is not substituted again.
        QCOMPARE(ExternalDiffToolArguments(QStringLiteral("%1 %2"), QStringLiteral("/x%2y"), QStringLiteral("/b")),
                 (QStringList{"/x%2y", "/b"}));
    }

    // The number opening a row's name is the case ChooseCompareItems must report. A and B are
    // written relative to the harness folder, with "l/" or "r/" telling the pane.
    void compareChoice_data()
    {
        QTest::addColumn<QStringList>("selLeft");
        QTest::addColumn<QStringList>("selRight");
        QTest::addColumn<QString>("focusLeft");
        QTest::addColumn<QString>("focusRight");
        QTest::addColumn<bool>("rightFocused");
        QTest::addColumn<int>("expectedCase");
        QTest::addColumn<QString>("a"); // "l/x" or "r/x"
        QTest::addColumn<QString>("b");
        const QStringList none;
        QTest::newRow("1: two in the focused right pane, no swap")
            << none << QStringList{"b.txt", "c.txt"} << "a.txt" << "a.txt" << true << 1 << "r/b.txt" << "r/c.txt";
        // A is the left item although the right pane has the focus: the side decides here, not the
        // focus.
        QTest::newRow("2: one each, right focused: left is A")
            << QStringList{"a.txt"} << QStringList{"c.txt"} << "a.txt" << "c.txt" << true << 2 << "l/a.txt" << "r/c.txt";
        // The name match beats the focus: the right pane's focused item is a.txt, yet B is
        // same.txt.
        QTest::newRow("3: one, same name found opposite")
            << QStringList{"same.txt"} << none << "same.txt" << "a.txt" << false << 3 << "l/same.txt" << "r/same.txt";
        // The choice pairs a folder with a file without objecting. Refusing such a pair is left to
        // ActDiff, as compareRefusals() shows.
        QTest::newRow("3: one, no such name opposite: its focused item")
            << QStringList{"dir"} << none << "dir" << "c.txt" << false << 3 << "l/dir" << "r/c.txt";
        // The selection comes from the unfocused left pane, and its name is looked up in the right
        // one, so B is b.txt and not the focused c.txt.
        QTest::newRow("4: none here, one opposite")
            << QStringList{"b.txt"} << none << "a.txt" << "c.txt" << true << 4 << "l/b.txt" << "r/b.txt";
        QTest::newRow("5: nothing selected, focused items by name")
            << none << none << "c.txt" << "a.txt" << false << 5 << "l/c.txt" << "r/c.txt";
        // Both items come from the pane without the focus; the focused right pane contributes
        // nothing, although c.txt is focused there.
        QTest::newRow("6: two opposite")
            << QStringList{"a.txt", "b.txt"} << none << "a.txt" << "c.txt" << true << 6 << "l/a.txt" << "l/b.txt";
    }
    void compareChoice()
    {
        QFETCH(QStringList, selLeft);
        QFETCH(QStringList, selRight);
        QFETCH(QString, focusLeft);
        QFETCH(QString, focusRight);
        QFETCH(bool, rightFocused);
        QFETCH(int, expectedCase);
        QFETCH(QString, a);
        QFETCH(QString, b);
        select(L(), selLeft);
        select(R(), selRight);
        focus(L(), focusLeft);
        focus(R(), focusRight);
        Host host = hostFocusing(rightFocused);
        const TCompareChoice c = ChooseCompareItems(host.focused, host.opposite, rightFocused);
        QCOMPARE(c.Case, expectedCase);
        // The first letter picks the harness: "r/c.txt" becomes the full path of that file under
        // the right one.
        auto full = [this](const QString &s) { return (s.startsWith(u'l') ? L() : R()).path(s); };
        QCOMPARE(c.A.Path, full(a));
        QCOMPARE(c.B.Path, full(b));
        QVERIFY(c.A.Item && c.B.Item);
    }

    void compareRefusals()
    {
        // A folder against a file.
        select(L(), {QStringLiteral("dir")});
        // The opposite item is selected explicitly, so the pair is case 2: the folder as A, the
        // file as B.
        select(R(), {QStringLiteral("a.txt")});
        Host host = hostFocusing(false);
        const QString file = nextRecord();
        L().script.clear();
        R().script.push_back([](QDialog &) { return int(QDialog::Accepted); });
        QVERIFY(!ActDiff(host));
        QVERIFY(R().dialogsShown.value(0).contains(QStringLiteral("You cannot compare a file with a folder")));
        // Nothing at all to compare: an empty left list.
        QVERIFY(L().open(L().path(QStringLiteral("l/dir"))));
        // The right pane must lose its selection and its focused item too, otherwise it could
        // still offer something to compare.
        R().controler().DeselectAll();
        R().views().SetFocusedItemIndex(-1);
        QVERIFY(!ActDiff(host));
        QVERIFY(R().dialogsShown.value(1).contains(QStringLiteral("Please select two files, or two folders")));
        // A child started by mistake would need a moment to write its record; without the pause
        // its absence would prove little. The one record name covers both refusals.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(file));
    }

    void childrenGetOneArgumentEach()
    {
        for (const QString &n : Awkward) {
            L().makeFile(QStringLiteral("l/") + n, "x");
            R().makeFile(QStringLiteral("r/") + n, "y");
        }
        // Opened again because init() listed the folder before these names existed.
        QVERIFY(L().open(L().path(QStringLiteral("l"))));
        QVERIFY(R().open(R().path(QStringLiteral("r"))));
        Host host = hostFocusing(false);
        for (const QString &n : Awkward) {
            select(L(), {n});
            // With nothing selected on the right, the partner is found by its name, so each
            // awkward name travels twice in one command line.
            R().controler().DeselectAll();
            const QString file = nextRecord();
            QVERIFY(ActDiff(host));
            // The action returns once the tool is started, not when it is done, so the record has
            // to be waited for.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
            QCOMPARE(recorded(file).mid(1), (QStringList{"-QBDiff", L().path("l/" + n), R().path("r/" + n),
                                                          "Office 2007 Blue"}));

            // A new record is needed here: the compare's file already exists and would end the
            // next wait at once.
            const QString hashFile = nextRecord();
            QVERIFY2(ActHash(host), qPrintable(n));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hashFile), 20000);
            QCOMPARE(recorded(hashFile).mid(1), (QStringList{"-QBHash", L().path("l/" + n), "Office 2007 Blue"}));
        }
        // A shell expanding the name "$(touch pwned)" with this folder as its working folder would
        // have created the file.
        QVERIFY(!QFile::exists(L().path(QStringLiteral("l/pwned"))));
        QCOMPARE(m_errors, QStringList());
    }

    void externalCompareTool()
    {
        UseInternalDiffTool = false;
        // The blanks around the path are deliberate: the tool must be found in spite of them.
        PathOfExternalDiffTool = QStringLiteral(" " QB_RECORDER " ");
        ParamsOfExternalDiffTool = QStringLiteral("--right %2 --left %1");
        select(L(), {QStringLiteral("a.txt")});
        select(R(), {QStringLiteral("b.txt")});
        // The right pane has the focus, yet %1 must still stand for the left item and %2 for the
        // right one.
        Host host = hostFocusing(true);
        const QString file = nextRecord();
        const bool started = ActDiff(host);
        // Restored before the first check, because a failing QVERIFY leaves the function and later
        // tests would run with the external tool.
        UseInternalDiffTool = true;
        QVERIFY(started);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        // The external tool gets just its own parameters; no role switch and no skin name is
        // added.
        QCOMPARE(recorded(file).mid(1),
                 (QStringList{"--right", R().path("r/b.txt"), "--left", L().path("l/a.txt")}));
    }

    void hashListForSeveralItems()
    {
        // Selected out of order and with a folder among the files: the list must follow the pane's
        // order, and the folder is listed like any other item.
        select(L(), {QStringLiteral("c.txt"), QStringLiteral("dir"), QStringLiteral("a.txt")});
        Host host = hostFocusing(false);
        const QString file = nextRecord();
        QVERIFY(ActHash(host));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        const QString list = GetAppTempDir() + QStringLiteral("QBHash.lst");
        QCOMPARE(recorded(file).mid(1), (QStringList{"-QBHash", list, "Office 2007 Blue"}));
        const QByteArray bytes = qbtest::readFile(list);
        // The list is UTF-16, little endian, opened by its byte order mark.
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        // The two bytes of the mark are skipped and the rest is counted in units of two bytes: a
        // list of 8 bytes holds (8 - 2) / 2 = 3 units.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        // One full path a line, in the pane's order, each line ended by CR LF.
        QStringList expected;
        // The expected lines are read back from the pane, so the test does not depend on how it
        // sorts. The size check below keeps a lost selection from making both sides agree.
        for (int i = 0; i < L().controler().Count(); ++i)
            if (L().controler().GetItemSelected(i))
                expected << L().controler().ItemFileName(i, true);
        QCOMPARE(expected.size(), 3);
        QCOMPARE(text, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

        // A second start before the first tool took its list: each keeps its own selection.
        select(L(), {QStringLiteral("b.txt"), QStringLiteral("c.txt")});
        const QString second = nextRecord();
        QVERIFY(ActHash(host));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(second), 20000);
        // The recorder leaves the first list in place, so that name is taken and the second list
        // gets the suffix "-1".
        const QString list2 = GetAppTempDir() + QStringLiteral("QBHash-1.lst");
        QCOMPARE(recorded(second).mid(1), (QStringList{"-QBHash", list2, "Office 2007 Blue"}));
        QCOMPARE(qbtest::readFile(list), bytes);
        QVERIFY(qbtest::readFile(list2).size() > 2);
        // The temporary folder outlives this test; a list left there would change the name a later
        // one gets.
        QFile::remove(list);
        QFile::remove(list2);
    }

    void hashRefusals()
    {
        // Nothing to hash: an empty folder.
        Host host = hostFocusing(false);
        QVERIFY(L().open(L().path(QStringLiteral("l/dir"))));
        R().script.push_back([](QDialog &) { return int(QDialog::Accepted); });
        const QString file = nextRecord();
        QVERIFY(!ActHash(host));
        QVERIFY(R().dialogsShown.value(0).contains(QStringLiteral("Please select at least one item")));

        // A QBTmp that cannot be had: the list goes to a private folder the program makes itself.
        QVERIFY(L().open(L().path(QStringLiteral("l"))));
        select(L(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        // The folder is moved aside and a plain file takes its name, so QBTmp can be neither used
        // nor created.
        QDir(m_runtime.path()).rename(QStringLiteral("QBTmp"), QStringLiteral("QBTmp.away"));
        qbtest::writeFile(m_runtime.filePath(QStringLiteral("QBTmp")), "not a folder");
        // Makes the program look for its temporary folder again instead of using the one it
        // already found.
        ResetAppTempDirForTests();
        const bool started = ActHash(host);
        // Everything is put back before the checks, so that a failure here does not leave later
        // tests without their folder.
        QFile::remove(m_runtime.filePath(QStringLiteral("QBTmp")));
        QDir(m_runtime.path()).rename(QStringLiteral("QBTmp.away"), QStringLiteral("QBTmp"));
        ResetAppTempDirForTests();
        QVERIFY(started);
        QVERIFY(m_errors.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        const QStringList arguments = recorded(file);
        // Word 0 is the working folder, word 1 the role switch and word 2 the list's path.
        QVERIFY2(arguments.value(2).startsWith(QStringLiteral("/tmp/QBTmp-%1-").arg(::getuid())),
                 qPrintable(arguments.join(u' ')));
    }

    // A list that cannot be written whole starts no tool: the user reads why, and no part of
    // the list is left for a tool to take.
    void hashListThatCannotBeWritten()
    {
        select(L(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        Host host = hostFocusing(false);
        const QString file = nextRecord();
        // Taken before the attempt; the same entries afterwards show that no partly written list
        // stays behind.
        const QStringList before = qbtest::entriesOf(GetAppTempDir());
        bool started = true;
        {
            // Far too little for two full paths in UTF-16, so the write breaks off. The inner
            // block ends the limit before the checks run.
            qbtest::FileSizeLimit limit(16);
            started = ActHash(host);
        }
        QVERIFY(!started);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().endsWith(qbtest::FileSizeLimit::reason()), qPrintable(m_errors.first()));
        QCOMPARE(qbtest::entriesOf(GetAppTempDir()), before);
        QVERIFY(!QFile::exists(file));
    }

    void compareOfAnArchiveItemThatCannotBeExtracted()
    {
        // Kept beside "l", not in it, so the pane's folder gains only the archive.
        const QString src = L().path(QStringLiteral("zsrc"));
        qbtest::writeFile(src + QStringLiteral("/a.txt"), "zipped");
        QProcess p;
        // Run from the source folder, 7z stores the entry as plain "a.txt", which the pane then
        // shows at the archive's top level.
        p.setWorkingDirectory(src);
        p.start(QStringLiteral("7z"), {"a", "-bd", "-tzip", L().path(QStringLiteral("l/z.zip")), "a.txt"});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        L().pane->ChangePath(L().path(QStringLiteral("l/z.zip")));
        // Both conditions are needed: the folder "l" has an a.txt of its own, so the name alone
        // would be found before the pane has switched to the archive.
        QTRY_VERIFY_WITH_TIMEOUT(L().controler().ModelInUse() == L().controler().ModelInUseForNonWinFS() &&
                                     L().indexOf(QStringLiteral("a.txt")) >= 0,
                                 20000);
        select(L(), {QStringLiteral("a.txt")});
        select(R(), {QStringLiteral("a.txt")});
        // The archive goes away under the pane: the entry cannot be made real.
        QVERIFY(QFile::remove(L().path(QStringLiteral("l/z.zip"))));
        R().script.push_back([](QDialog &) { return int(QDialog::Accepted); });
        Host host = hostFocusing(false);
        const QString file = nextRecord();
        QVERIFY(!ActDiff(host));
        // All dialog texts are searched together, so the message may come at any position among
        // them.
        QVERIFY2(R().dialogsShown.join(u'|').contains(QStringLiteral("The operation has been aborted")),
                 qPrintable(R().dialogsShown.join(u'|')));
        QTest::qWait(200);
        QVERIFY(!QFile::exists(file));
    }

    void editorGetsTheFileAsOneArgument()
    {
        // This name holds a double and a single quote, the characters most likely to upset the
        // splitting of the editor's command line.
        const QString name = QStringLiteral("l/") + Awkward[1];
        L().makeFile(name, "text");
        QVERIFY(L().open(L().path(QStringLiteral("l"))));
        // The program's path is quoted as a user would write it, and %1 stands between other words
        // to show that the file keeps its place.
        EditFiles = {TEditFile{QStringLiteral("*.*"), QStringLiteral("\"" QB_RECORDER "\" --line 3 %1 --end")}};
        focus(L(), Awkward[1]);
        Host host = hostFocusing(false);
        const QString file = nextRecord();
        QVERIFY(ActEdit(host));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
        // Compared whole, without mid(1): the editor must also start in the pane's folder.
        QCOMPARE(recorded(file), (QStringList{L().path("l"), "--line", "3", L().path(name), "--end"}));

        // A folder is not edited; a missing editor is reported with its name.
        focus(L(), QStringLiteral("dir"));
        QVERIFY(!ActEdit(host));
        EditFiles = {TEditFile{QStringLiteral("*.*"), QStringLiteral("/nonexistent/editor %1")}};
        QVERIFY(!LaunchEditor(L().path(QStringLiteral("l/a.txt")), L().path(QStringLiteral("l"))));
        // Exactly one error: the refused folder before it reported none, and the text names the
        // program without its arguments.
        QCOMPARE(m_errors, QStringList{"File not found\r\n/nonexistent/editor"});
    }

    // Bit 0 is the size panel and bit 6 the drive panel. The first rows clear one low bit after
    // another, so each shows which step comes next.
    void escapeOrder_data()
    {
        QTest::addColumn<int>("bits"); // the state's flags, in declaration order after HasPane
        QTest::addColumn<int>("step");
        QTest::newRow("size panel first") << 0b1111111 << int(TEscapeStep::FocusList);
        QTest::newRow("then the info tip") << 0b1111110 << int(TEscapeStep::HideInfoTip);
        QTest::newRow("then a running search") << 0b1111100 << int(TEscapeStep::StopSearch);
        // Bits 3 and 4: a search pane with a preview on the other side. The preview closes first;
        // the next row, with bit 3 alone, closes the search tab.
        QTest::newRow("search pane, other preview shown") << 0b0011000 << int(TEscapeStep::ClosePreview);
        QTest::newRow("search pane") << 0b0001000 << int(TEscapeStep::CloseSearchTab);
        QTest::newRow("a preview") << 0b1100000 << int(TEscapeStep::ClosePreview);
        QTest::newRow("drive panel last") << 0b1000000 << int(TEscapeStep::HideDrivePanel);
        QTest::newRow("nothing") << 0 << int(TEscapeStep::None);
    }
    void escapeOrder()
    {
        QFETCH(int, bits);
        QFETCH(int, step);
        TEscapeState s;
        s.HasPane = true;
        // The order must match the bits of the data rows: entry 3, IsSearchPane, is set by the
        // mask 1 << 3 = 8.
        bool *flags[] = {&s.SizePanelVisible, &s.InfoTipForPane, &s.SearchRunning, &s.IsSearchPane,
                         &s.OtherSidePreviewShowing, &s.AnyPreviewShowing, &s.DrivePanelOpen};
        for (int i = 0; i < 7; ++i)
            *flags[i] = bits & (1 << i);
        QCOMPARE(int(ChooseEscapeStep(s)), step);
        // The other flags keep their values, so this shows that without a pane none of them
        // counts.
        s.HasPane = false;
        QCOMPARE(ChooseEscapeStep(s), TEscapeStep::None);

        // The pane's own part of the state.
        const TEscapeState own = EscapeStateOfPane(L().pane);
        QVERIFY(own.HasPane && !own.SizePanelVisible && !own.SearchRunning && !own.IsSearchPane);
    }
};

QTEST_MAIN(tst_MainToolLaunch)
#include "tst_MainToolLaunch.moc"
