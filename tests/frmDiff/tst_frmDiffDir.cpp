// SPDX-License-Identifier: GPL-3.0-or-later
// The folder compare frame on real folders: comparison on its thread, display options, marks,
// synchronisation through the file-operation thread, deletions, restarts.
#include "DropOn.h"
#include "ScriptedMessageBoxes.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmDiff/frmComparisonProgress.h"
#include "frmDiff/frmDiffDir.h"
#include "frmDiff/uFormDiffOps.h"
#include "common/DialogRunner.h"
#include "tests/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QMenu>
#include <QTreeView>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <optional>

using namespace qb;

using qbtest::readFile;
using qbtest::writeFile;

namespace {

// Records every dialog that would be shown, and closes it unanswered.
struct QuestionRecorder {
    // Names of the dialogs in the order they came up. It is declared before the runner, whose
    // lambda writes here through this, so it is built first and destroyed last. A test that
    // expects no dialog compares the list with an empty one at its end.
    QStringList asked;
    ScopedModalDialogRunner runner{[this](QDialog &d) {
        asked << d.objectName();
        return int(QDialog::Rejected);
    }};
};

// Linear search by relative path, taking the left entry's path when the pair has one and the right
// entry's otherwise. A pair whose two names differ in case is therefore found under its left
// spelling: "Docs/Readme.txt", not "docs/readme.txt". The result is null when the comparison does
// not list the path. The tests look pairs up again after a new comparison instead of keeping the
// old pointers.
TFolderDiffItem *pairOf(const TFrameDiffDir &frame, const QString &rel)
{
    for (TFolderDiffItem *p : frame.result()->FFolderDiffItems) {
        const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
        if (e->RelativePath() == rel)
            return p;
    }
    return nullptr;
}

} // namespace

// The slots share one temporary directory, but init() gives each test function its own left and
// right folder in it and new scripted answers. A typical test runs compare(), picks pairs with
// selectPairs(), marks them with MarkItems(), and then either looks at the marks or lets
// syncDialog() carry them out with runGroups(), after which the frame compares again by itself.
class tst_frmDiffDir : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void comparesOnItsThread();
    void similarHiddenWithIdenticalFolders();
    void markingAFolderMarksItsWholeSubtree();
    void synchronizeCopiesMarkedItems();
    void syncDialogIsAsHighAsItsShownPanel_data();
    void syncDialogIsAsHighAsItsShownPanel();
    void synchronizeMovesToTheirOwnPlaces();
    void synchronizeCopiesOntoTheNameItMet();
    void deletionsAskFirst();
    void deletionsRunThroughFileOperations_data();
    void deletionsRunThroughFileOperations();
    void optionChangeComparesAgain();
    void refusals_data();
    void refusals();
    void navigationReachesHiddenPairs();
    void statusImages_data();
    void statusImages();
    void dropsSetFolders();
    void noFocusFrameOnTheSideWithoutAnEntry();

private:
    // Gives false when no comparison has finished within 20 seconds, so callers wrap it in QVERIFY
    // before they touch frame.result().
    bool compare(TFrameDiffDir &frame);
    QTemporaryDir m_dir;
    QString m_left, m_right;
    // Held in an optional so that init() can build a new one for each run; messages recorded by
    // one test cannot be counted in the next.
    std::optional<ScriptedMessageBoxes> m_boxes;
};

void tst_frmDiffDir::initTestCase()
{
    // Qt and the trash find their folders through these variables, so they are set before the
    // first frame exists. It keeps the user's own settings and trash out of the test, and gives
    // deletionsRunThroughFileOperations a known place to look for trashed files.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
}

void tst_frmDiffDir::init()
{
    // The function name makes the folders distinct, since m_dir lives as long as the test object.
    // The rows of one data-driven test do share their folders: init() runs before each row and
    // writes the standard files back, but does not remove what an earlier row added.
    m_left = m_dir.filePath(QString("L%1").arg(QTest::currentTestFunction()));
    m_right = m_dir.filePath(QString("R%1").arg(QTest::currentTestFunction()));
    // The counts checked below come from this tree. Left only are onlyleft, onlyleft/a,
    // onlyleft/a/deep.txt and onlyleft/b.txt, which makes 4; right only is onlyright.txt; modified
    // is diff.txt, with 4 bytes against 6. The pairs same.txt, equal and equal/x.txt are
    // identical.
    writeFile(m_left + "/same.txt", "same");
    writeFile(m_right + "/same.txt", "same");
    writeFile(m_left + "/diff.txt", "left");
    writeFile(m_right + "/diff.txt", "right!");
    writeFile(m_left + "/onlyleft/a/deep.txt", "deep");
    writeFile(m_left + "/onlyleft/b.txt", "b");
    writeFile(m_right + "/onlyright.txt", "r");
    writeFile(m_left + "/equal/x.txt", "x");
    writeFile(m_right + "/equal/x.txt", "x");
    m_boxes.emplace();
}

void tst_frmDiffDir::cleanup()
{
    // QtTest calls cleanup() after a failed test too, so the scripted answers do not outlive the
    // test that set them.
    m_boxes.reset();
}

bool tst_frmDiffDir::compare(TFrameDiffDir &frame)
{
    // The spy is connected before the comparison starts, so that a quick finish is not lost.
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    frame.OpenFolder1(m_left);
    frame.OpenFolder2(m_right);
    frame.ResetAndCompare();
    // wait() looks for a further signal only and would time out on one that has already come,
    // hence the count is asked first.
    return done.count() > 0 || done.wait(20000);
}

void tst_frmDiffDir::comparesOnItsThread()
{
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    QVERIFY(frame.result());
    QVERIFY(!frame.isComparing());
    QVERIFY(!frame.progressWindow()->isVisible());
    QCOMPARE(int(pairOf(frame, "diff.txt")->Existence), int(esBoth));
    QVERIFY(pairOf(frame, "diff.txt")->Modified);
    // Folders count as items here: two folders and two files make the 4.
    QCOMPARE(frame.findChild<QLabel *>("stbLblDel")->text(), QStringLiteral(" Left only: 4"));
    QCOMPARE(frame.findChild<QLabel *>("stbLblAdd")->text(), QStringLiteral(" Right only: 1"));
    QCOMPARE(frame.findChild<QLabel *>("stbLblMod")->text(), QStringLiteral(" Modified: 1"));
    // stateText() describes the focused pair, so the focus has to move before each check.
    frame.focusPair(pairOf(frame, "diff.txt"));
    QCOMPARE(frame.stateText(), QStringLiteral("- Different size "));
    frame.focusPair(pairOf(frame, "same.txt"));
    QCOMPARE(frame.stateText(), QStringLiteral("- Identical "));
    const QString report = m_dir.filePath("folders.txt");
    QVERIFY(frame.SaveDiffReport(report));
    // The report names the side by its full folder path and ends its lines with CR LF, whatever
    // the platform uses.
    QVERIFY(readFile(report).contains("File only in " + m_right.toUtf8() + "/onlyright.txt\r\n"));
}

void tst_frmDiffDir::similarHiddenWithIdenticalFolders()
{
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    // The display options act on the finished result: IsVisible changes at once, with no new
    // comparison to wait for.
    frame.setShowSimilar(false);
    QVERIFY(!pairOf(frame, "same.txt")->IsVisible);
    QVERIFY(!pairOf(frame, "equal")->IsVisible);        // all identical inside: gone with its content
    QVERIFY(!pairOf(frame, "equal/x.txt")->IsVisible);
    QVERIFY(pairOf(frame, "diff.txt")->IsVisible);
    QVERIFY(pairOf(frame, "onlyleft")->IsVisible);
    frame.setShowDiffOnLeft(false);
    QVERIFY(!pairOf(frame, "onlyleft")->IsVisible);
    // Both options go back on, which must bring back a pair nested in a folder that had been
    // hidden whole.
    frame.setShowSimilar(true);
    frame.setShowDiffOnLeft(true);
    QVERIFY(pairOf(frame, "equal/x.txt")->IsVisible);
}

void tst_frmDiffDir::markingAFolderMarksItsWholeSubtree()
{
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    // The folder was never expanded: its rows below do not exist, its pairs are marked anyway.
    frame.selectPairs({pairOf(frame, "onlyleft")});
    // MarkItems() works on the selection, so each mark in these tests is preceded by
    // selectPairs().
    frame.MarkItems(otCopyLTR);
    QCOMPARE(pairOf(frame, "onlyleft")->OperationTodo, otCopyLTR);
    QCOMPARE(pairOf(frame, "onlyleft/a/deep.txt")->OperationTodo, otCopyLTR);
    // Not allowed for a right-only pair: the mark goes back to nothing.
    frame.selectPairs({pairOf(frame, "onlyright.txt")});
    frame.MarkItems(otCopyLTR);
    QCOMPARE(pairOf(frame, "onlyright.txt")->OperationTodo, otNone);
    // For a pair on both sides the third argument decides about the copy: with true it is allowed,
    // with false there is nothing to bring over. The last two lines take the same arguments and
    // differ in the operation alone, comparing being refused and deleting on both sides allowed.
    QVERIFY(TFrameDiffDir::IsOpAllowed(otCopyLTR, esBoth, true, false));
    QVERIFY(!TFrameDiffDir::IsOpAllowed(otCopyLTR, esBoth, false, false));
    QVERIFY(!TFrameDiffDir::IsOpAllowed(otCompare, esBoth, false, true));
    QVERIFY(TFrameDiffDir::IsOpAllowed(otDelBoth, esBoth, false, true));
}

void tst_frmDiffDir::synchronizeCopiesMarkedItems()
{
    // A folder goes whole: also what the comparison does not list, hidden or outside the mask.
    writeFile(m_left + "/onlyleft/.hidden/h.txt", "h");
    // Excluded by the "*.txt" mask set below, so pairOf() finds no pair for it, and yet it has to
    // arrive on the right with its folder.
    writeFile(m_left + "/onlyleft/notes.md", "md");
    TFrameDiffDir frame;
    frame.setMask("*.txt");
    QVERIFY(compare(frame));
    QVERIFY(!pairOf(frame, "onlyleft/notes.md"));
    frame.selectPairs({pairOf(frame, "onlyleft"), pairOf(frame, "diff.txt")});
    frame.MarkItems(otCopyLTR);
    frame.selectPairs({pairOf(frame, "onlyright.txt")});
    frame.MarkItems(otCopyRTL);
    frame.Synchronize();
    TfrmDiffOps *ops = frame.syncDialog();
    QVERIFY(ops);
    // The list holds two strings for each item, its source and its target. The items are onlyleft,
    // a, a/deep.txt, b.txt, .hidden, .hidden/h.txt, notes.md and diff.txt: 8 items, 16 strings,
    // and the 8 that the check box shows.
    QCOMPARE(ops->lstCopyLTR.size(), 16); // the folder, all its content item by item, and diff.txt
    QCOMPARE(ops->lstCopyRTL.size(), 2);
    auto *confirm = ops->findChild<QCheckBox *>("chkConfirmOverwrites");
    confirm->setChecked(false); // diff.txt exists on the right: replaced without a question
    // isHidden() tells whether the panel itself was hidden. isVisible() would also depend on the
    // dialog being on screen.
    QVERIFY(!ops->findChild<QWidget *>("pnlMoveCopy")->isHidden());
    QVERIFY(ops->findChild<QWidget *>("pnlDelete")->isHidden());
    QVERIFY(!ops->findChild<QCheckBox *>("chkMvLTR")->isEnabled());
    QCOMPARE(ops->findChild<QCheckBox *>("chkCpLTR")->text(), QStringLiteral("Copy 8 item(s) from left to right"));
    // compare() had a spy of its own that is gone by now. This one starts at zero, so the signal
    // it waits for belongs to the comparison that follows the operations.
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    QStringList alerts;
    // desktopAlert() returns a reference to the replaceable handler. This lambda keeps a reference
    // to the local list of alerts, which is why the standard handler is put back as soon as the
    // run is over.
    TfrmFileOpProgr::desktopAlert() = [&](const QString &title, const QString &text, bool error) {
        alerts << title + u'|' + text + (error ? "|error" : "");
    };
    ops->runGroups();
    QVERIFY(done.wait(30000)); // after the groups, the frame compares again
    TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert;
    // One alert for the whole synchronisation, with what it did.
    QCOMPARE(alerts.size(), 1);
    // The total of 9 is the 8 items copied to the right and onlyright.txt copied to the left: both
    // directions are added up in the one alert.
    QVERIFY2(alerts.first().endsWith(" - Synchronization finished|9 item(s) copied, 0 moved, 0 deleted, 0 skipped"),
             qPrintable(alerts.first()));
    QCOMPARE(readFile(m_right + "/onlyleft/a/deep.txt"), QByteArray("deep"));
    QCOMPARE(readFile(m_right + "/onlyleft/.hidden/h.txt"), QByteArray("h"));
    QCOMPARE(readFile(m_right + "/onlyleft/notes.md"), QByteArray("md"));
    QCOMPARE(readFile(m_right + "/diff.txt"), QByteArray("left"));
    QCOMPARE(readFile(m_left + "/onlyright.txt"), QByteArray("r"));
    QCOMPARE(frame.findChild<QLabel *>("stbLblMod")->text(), QStringLiteral(" Modified: 0"));
}

void tst_frmDiffDir::syncDialogIsAsHighAsItsShownPanel_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("copies") << int(soCopy);
    QTest::newRow("deletions") << int(soDelete);
}

// The form of copies alone, or of deletions alone, is its shown panel's height, and the rows
// of that panel follow each other without empty space between them.
void tst_frmDiffDir::syncDialogIsAsHighAsItsShownPanel()
{
    QFETCH(int, operation);
    TfrmDiffOps ops;
    // Same layout as the frame fills in: source then target for a copy, and for a deletion the
    // path followed by an empty string. Both lists are filled in both rows, so it is
    // SetOperation() that decides which panel shows.
    ops.lstCopyLTR = {QStringLiteral("/l/a"), QStringLiteral("/r/a")};
    ops.lstDelL = {QStringLiteral("/l/b"), QStringLiteral("")};
    ops.SetOperation(TSyncOperation(operation));
    ops.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ops));
    // Lets pending layout requests be handled first; the heights compared below are those of the
    // settled window.
    QCoreApplication::processEvents();
    QCOMPARE(ops.height(), ops.sizeHint().height());
    const bool copies = operation == soCopy;
    QWidget *shown = ops.findChild<QWidget *>(copies ? "pnlMoveCopy" : "pnlDelete");
    QCOMPARE(shown->height(), shown->sizeHint().height());
    QWidget *first = ops.findChild<QWidget *>(copies ? "chkCpLTR" : "chkDelL");
    QWidget *below = ops.findChild<QWidget *>(copies ? "chkMvLTR" : "chkDel2Recycle");
    // QRect::bottom() is top + height - 1, so two rows that touch give a gap of 1. With a layout
    // spacing of 6 the limit would be 16 pixels, enough for normal spacing but not for a row
    // stretched to fill the form.
    const int gap = below->y() - first->geometry().bottom();
    QVERIFY2(gap <= 2 * shown->layout()->spacing() + 4, qPrintable(QString::number(gap)));
}

void tst_frmDiffDir::synchronizeMovesToTheirOwnPlaces()
{
    writeFile(m_left + "/onlyleft/.hidden/h.txt", "h");
    writeFile(m_left + "/onlyleft/notes.md", "md");
    TFrameDiffDir frame;
    frame.setMask("*.txt");
    QVERIFY(compare(frame));
    // In place before the operations start: a question during the move would be rejected and
    // listed here, and the empty list further down shows that none was asked.
    QuestionRecorder questions;
    frame.selectPairs({pairOf(frame, "onlyleft")});
    frame.MarkItems(otMoveLTR);
    frame.selectPairs({pairOf(frame, "onlyright.txt")});
    frame.MarkItems(otMoveRTL);
    frame.Synchronize();
    TfrmDiffOps *ops = frame.syncDialog();
    QVERIFY(ops);
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    ops->runGroups();
    QVERIFY(done.wait(30000));
    QCOMPARE(questions.asked, QStringList());
    // A nested file must keep its path below the moved folder. The later check on /deep.txt rules
    // out that it landed directly in the right folder.
    QCOMPARE(readFile(m_right + "/onlyleft/a/deep.txt"), QByteArray("deep"));
    QCOMPARE(readFile(m_right + "/onlyleft/b.txt"), QByteArray("b"));
    QCOMPARE(readFile(m_right + "/onlyleft/.hidden/h.txt"), QByteArray("h"));
    QCOMPARE(readFile(m_right + "/onlyleft/notes.md"), QByteArray("md"));
    QVERIFY(!QFileInfo::exists(m_left + "/onlyleft")); // a moved folder leaves nothing behind
    QVERIFY(!QFileInfo::exists(m_right + "/deep.txt"));
    QCOMPARE(readFile(m_left + "/onlyright.txt"), QByteArray("r"));
    QVERIFY(!QFileInfo::exists(m_right + "/onlyright.txt"));
}

// Names that differ in case only meet (as a copy from a FAT stick has them): a copy goes onto
// the name its item met, and into the folder its folder met, never into a new one beside it.
void tst_frmDiffDir::synchronizeCopiesOntoTheNameItMet()
{
    // Needs a file system that tells Docs from docs, as the last check looks for a separate Docs
    // on the right.
    writeFile(m_left + "/Docs/Readme.txt", "new text");
    writeFile(m_left + "/Docs/added.txt", "added");
    writeFile(m_right + "/docs/readme.txt", "old");
    TFrameDiffDir frame;
    // Even with this option off the names pair up. Existence is esBoth, and the difference in case
    // is kept as the dsCaseDiffers bit of CommentID.
    frame.setIgnoreNameCase(false);
    QVERIFY(compare(frame));
    TFolderDiffItem *folder = pairOf(frame, "Docs"), *readme = pairOf(frame, "Docs/Readme.txt");
    QVERIFY(folder && readme);
    QCOMPARE(folder->Existence, esBoth);
    QVERIFY(folder->CommentID & dsCaseDiffers);
    QCOMPARE(readme->Existence, esBoth);
    // The file added.txt has no counterpart, so its target name can come only from its folder's
    // match: it has to go into docs.
    frame.selectPairs({folder, readme, pairOf(frame, "Docs/added.txt")});
    frame.MarkItems(otCopyLTR);
    frame.Synchronize();
    TfrmDiffOps *ops = frame.syncDialog();
    QVERIFY(ops);
    ops->findChild<QCheckBox *>("chkConfirmOverwrites")->setChecked(false);
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    ops->runGroups();
    QVERIFY(done.wait(30000));
    QCOMPARE(readFile(m_right + "/docs/readme.txt"), QByteArray("new text"));
    QCOMPARE(readFile(m_right + "/docs/added.txt"), QByteArray("added"));
    // The whole listing is compared, so a Readme.txt left beside readme.txt would show as a third
    // name.
    QCOMPARE(QDir(m_right + "/docs").entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"added.txt", "readme.txt"}));
    QVERIFY(!QFileInfo::exists(m_right + "/Docs"));
}

void tst_frmDiffDir::deletionsAskFirst()
{
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    m_boxes->answer = "btnNo";
    frame.selectPairs({pairOf(frame, "onlyright.txt")});
    // Triggering the action marks the selected pair and then asks; the scripted No must take the
    // mark off again and open no dialog.
    frame.action(otDelRight)->trigger();
    QCOMPARE(m_boxes->messages.last(), QStringLiteral("Are you sure you want to delete?"));
    QCOMPARE(pairOf(frame, "onlyright.txt")->OperationTodo, otNone); // No: unmarked again
    QVERIFY(!frame.syncDialog());
    m_boxes->answer = "btnYes";
    frame.selectPairs({pairOf(frame, "onlyleft")});
    frame.action(otDelLeft)->trigger();
    TfrmDiffOps *ops = frame.syncDialog();
    QVERIFY(ops);
    // A folder that goes whole is one item.
    QCOMPARE(ops->lstDelL, (QStringList{m_left + "/onlyleft", QString()}));
    QVERIFY(ops->findChild<QWidget *>("pnlMoveCopy")->isHidden());
    QVERIFY(!ops->findChild<QCheckBox *>("chkDelR")->isEnabled());
}

void tst_frmDiffDir::deletionsRunThroughFileOperations_data()
{
    QTest::addColumn<bool>("toTrash");
    // This row comes first on purpose of the last trash check: both rows delete a folder of the
    // same name and share the trash below m_dir, so the folder trashed by the other row would be
    // found here if the order were reversed.
    QTest::newRow("permanently") << false;
    QTest::newRow("to the trash") << true;
}

void tst_frmDiffDir::deletionsRunThroughFileOperations()
{
    QFETCH(bool, toTrash);
    // A right-only file inside a folder that exists on both sides. A deletion on the left must not
    // touch it, and it is the second item in the " Right only: 2" checked at the end.
    writeFile(m_right + "/equal/y.txt", "y");
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    // Any question of the file operations would show here: none is expected.
    QuestionRecorder questions;
    // A whole left-only tree, and a folder on both sides of which one item is kept.
    frame.selectPairs({pairOf(frame, "onlyleft"), pairOf(frame, "equal")});
    frame.MarkItems(otDelBoth);
    QCOMPARE(pairOf(frame, "onlyleft")->OperationTodo, otNone); // not on both sides
    // Marks again with an operation that both selected folders allow, replacing what otDelBoth
    // left. The mark on x.txt is then taken off, so "equal" can no longer go as a whole.
    frame.MarkItems(otDelLeft);
    frame.selectPairs({pairOf(frame, "equal/x.txt")});
    frame.MarkItems(otNone);
    frame.selectPairs({pairOf(frame, "onlyleft")});
    frame.RunDeletions(otDelLeft);
    TfrmDiffOps *ops = frame.syncDialog();
    QVERIFY(ops);
    QCOMPARE(ops->lstDelL, (QStringList{m_left + "/onlyleft", QString()})); // "equal" stays with x.txt
    ops->findChild<QCheckBox *>("chkDel2Recycle")->setChecked(toTrash);
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    ops->runGroups();
    QVERIFY(done.wait(30000)); // the frame compares again after the operations
    QCOMPARE(questions.asked, QStringList());
    QVERIFY(!QFileInfo::exists(m_left + "/onlyleft"));
    QCOMPARE(readFile(m_left + "/equal/x.txt"), QByteArray("x"));
    QVERIFY(QFileInfo::exists(m_right + "/equal/y.txt"));
    // The freedesktop.org home trash is the Trash folder below XDG_DATA_HOME, with the items under
    // files. The folder must be there after the trash row and absent after the permanent one.
    QCOMPARE(QFileInfo::exists(m_dir.filePath("data/Trash/files/onlyleft")), toTrash);
    QCOMPARE(frame.findChild<QLabel *>("stbLblDel")->text(), QStringLiteral(" Left only: 0"));
    QCOMPARE(frame.findChild<QLabel *>("stbLblAdd")->text(), QStringLiteral(" Right only: 2"));
}

void tst_frmDiffDir::optionChangeComparesAgain()
{
    // Equal length and different bytes: the pair can be told apart only by reading the content.
    writeFile(m_left + "/samesize.txt", "aaaa");
    writeFile(m_right + "/samesize.txt", "bbbb");
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    QVERIFY(!pairOf(frame, "samesize.txt")->Modified); // content ignored at creation
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    frame.setIgnoreContent(false);
    QVERIFY(done.count() > 0 || done.wait(20000));
    QVERIFY(pairOf(frame, "samesize.txt")->Modified);
    // Two restarts in a row: the first comparison is stopped and waited for.
    frame.setIgnoreContent(true);
    frame.setIgnoreContent(false);
    // The spy already holds the signal of the earlier change, so its count says nothing here and a
    // further signal has to be awaited. The result must then follow the last setting, false, and
    // report the pair as modified.
    QVERIFY(done.wait(20000));
    QVERIFY(pairOf(frame, "samesize.txt")->Modified);
    QVERIFY(!frame.isComparing());
}

void tst_frmDiffDir::refusals_data()
{
    QTest::addColumn<bool>("same");
    QTest::addColumn<QString>("message");
    // With "same" true both sides get m_right, an existing folder, so the identity of the paths is
    // the one reason to refuse. The other row uses a folder that is not created anywhere in this
    // class.
    QTest::newRow("same path") << true << "The two paths are identical";
    QTest::newRow("missing left") << false << "The left folder is invalid or not supported";
}

void tst_frmDiffDir::refusals()
{
    QFETCH(bool, same);
    QFETCH(QString, message);
    TFrameDiffDir frame;
    frame.OpenFolder1(same ? m_right : m_dir.filePath("nowhere"));
    frame.OpenFolder2(m_right);
    // Called directly and not through compare(), which would wait for a finished comparison. The
    // refusal has taken place by the time DoCompare() returns, with exactly one message.
    frame.DoCompare();
    QVERIFY(!frame.isComparing());
    QCOMPARE(m_boxes->messages.size(), 1);
    QVERIFY(m_boxes->messages.first().startsWith(message));
}

void tst_frmDiffDir::navigationReachesHiddenPairs()
{
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    // Hides diff.txt, the pair the next step has to reach.
    frame.setShowDiffOnBoth(false);
    frame.focusPair(pairOf(frame, "onlyright.txt"));
    frame.FocusPrevDiff();
    QCOMPARE(frame.focusedPair(), pairOf(frame, "diff.txt")); // hidden, still reached
    frame.FocusFirstDiff();
    // The pair "equal" is passed over, since nothing in it differs.
    QCOMPARE(frame.focusedPair(), pairOf(frame, "onlyleft"));
    frame.focusPair(pairOf(frame, "diff.txt"));
    frame.FocusNextDiff();
    QCOMPARE(frame.focusedPair(), pairOf(frame, "onlyright.txt"));
    // The identical same.txt does not count as a further difference.
    frame.FocusNextDiff(); // the last one: the focus stays
    QCOMPARE(frame.focusedPair(), pairOf(frame, "onlyright.txt"));
}

void tst_frmDiffDir::statusImages_data()
{
    QTest::addColumn<int>("existence");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("image");
    QTest::newRow("differing file") << int(esBoth) << true << false << int(otNone) << 0;
    QTest::newRow("left-only file") << int(esLeft) << false << false << int(otNone) << 1;
    QTest::newRow("right-only folder") << int(esRight) << false << true << int(otNone) << 6;
    QTest::newRow("identical folder") << int(esBoth) << false << true << int(otNone) << 7;
    QTest::newRow("unreadable") << int(esUnk) << false << true << int(otNone) << 19;
    // A mark wins over the state of the pair: unmarked, this both-sided differing file gives image
    // 0 as in the first row. In the same way the identical folder goes from 7 to 20 in the row
    // below.
    QTest::newRow("marked move right to left") << int(esBoth) << true << false << int(otMoveRTL) << 11;
    QTest::newRow("marked delete on both") << int(esBoth) << false << true << int(otDelBoth) << 20;
}

void tst_frmDiffDir::statusImages()
{
    QFETCH(int, existence);
    QFETCH(bool, modified);
    QFETCH(bool, folder);
    QFETCH(int, mark);
    QFETCH(int, image);
    // StatusImageIndex() is static and reads the pair alone, so an item filled by hand will do and
    // no frame or comparison is needed.
    TFolderDiffItem p;
    p.Existence = TExistenceInSide(existence);
    p.Modified = modified;
    p.IsFolder = folder;
    p.OperationTodo = TOperationTodo(mark);
    QCOMPARE(TFrameDiffDir::StatusImageIndex(p), image);
}

void tst_frmDiffDir::dropsSetFolders()
{
    TFrameDiffDir frame;
    // The path edit and the tree of a side both take a drop for that side, so one of each is
    // tried.
    QVERIFY(dropOn(frame.findChild<QWidget *>("edPathA"), m_left));
    QVERIFY(dropOn(frame.findChild<QWidget *>("VTVDir2"), m_right));
    QVERIFY(!dropOn(frame.findChild<QWidget *>("edPathB"), m_left + "/same.txt")); // a file: refused
    QCOMPARE(frame.Folder1(), m_left);
    QCOMPARE(frame.Folder2(), m_right);
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    frame.DoCompare();
    QVERIFY(done.count() > 0 || done.wait(20000));
    // The status column shows an image for each pair.
    auto *tree = frame.findChild<QTreeView *>("VTVDir2");
    const QModelIndex first = tree->model()->index(0, 0);
    // value() gives a null pixmap when the model returns nothing for the role, so this catches a
    // missing image as well as an empty one.
    QVERIFY(!tree->model()->data(first, Qt::DecorationRole).value<QPixmap>().isNull());
    QVERIFY(!tree->model()->data(first.siblingAtColumn(1), Qt::DecorationRole).value<QPixmap>().isNull());
    // A left click on the status column opens the popup of the marks.
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // tree. The click returns with the menu still open, which lets the next line look at it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(first).center());
    QVERIFY(frame.popupMenu()->isVisible());
    frame.popupMenu()->hide();
}

// The right tree's cells of a left-only pair draw no focus frame: that side has no entry. A pair
// with an entry there draws it.
void tst_frmDiffDir::noFocusFrameOnTheSideWithoutAnEntry()
{
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    auto *tree = frame.findChild<QTreeView *>("VTVDir2");
    // Looks through the top-level rows by the text of column 1; the invalid index returned for an
    // unknown name is caught below before anything is painted.
    const auto rowOf = [tree](const QString &name) {
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            if (tree->model()->index(r, 1).data().toString() == name)
                return tree->model()->index(r, 1);
        return QModelIndex();
    };
    // Paints one cell with the tree's own delegate into an image, so that focused and unfocused
    // cells can be compared pixel by pixel without depending on the real keyboard focus.
    const auto painted = [tree](const QModelIndex &index, bool focused) {
        QImage image(240, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.widget = tree;
        option.rect = image.rect();
        // Overwrites the state that initFrom() took from the widget. Otherwise the tree's actual
        // focus could leak into the unfocused picture.
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        // Some styles draw the frame only after keyboard navigation, hence the second flag.
        if (focused)
            option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        tree->itemDelegate()->paint(&painter, option, index);
        return image;
    };
    const QModelIndex leftOnly = rowOf("onlyleft"), both = rowOf("diff.txt");
    QVERIFY(leftOnly.isValid() && both.isValid());
    // The control for the last check: in a style without a focus frame the two pictures of the
    // left-only row would be equal whatever the delegate did.
    QVERIFY2(painted(both, true) != painted(both, false), "this style draws no focus frame to compare with");
    QCOMPARE(painted(leftOnly, true), painted(leftOnly, false));
}

QTEST_MAIN(tst_frmDiffDir)
#include "tst_frmDiffDir.moc"
