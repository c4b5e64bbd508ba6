// SPDX-License-Identifier: GPL-3.0-or-later
// The pane over a real temporary tree: open, select, rename, recycle, back and forward; events
// and history; refresh of a vanished folder; status texts, gauge, FTP log colours, info tips and
// folder sizes; queued messages and application commands; its own menus; files pasted from the
// clipboard of other programs; a folder the user may not read.
#include "tests/frmLV/PaneHarness.h"

#include "common/CommonHelpers.h"
#include "common/QuillbarrowSetting.h"
#include "common/libShellNew.h"
#include "frmLV/QBHintWindow.h"
#include "frmLV/clsQBHistorique.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVNonFSModel.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
#include "platform/Trash.h"
#include "tests/TestFiles.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using namespace qb::test;

class tst_frmLV : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A folder whose name is not UTF-8 has a time stamp like any other.
    void folderStampOfANameThatIsNotUtf8()
    {
        QTemporaryDir dir;
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9";
        QCOMPARE(::mkdir(raw.constData(), 0700), 0);
        QVERIFY(TFrame2::GetFolderTimeStamp(fileNameFromBytes(raw)) > 0);
        QCOMPARE(TFrame2::GetFolderTimeStamp(fileNameFromBytes(raw + "-gone")), qint64(-1));
    }

    void openSelectRenameRecycleBackForward();
    void historyAndPathEvents();
    void vanishedFolderFallsBackAndFocusesTheWay();
    void renameCaseOnlyIsRealAndFailureKeepsEditor();
    void shiftRangeFollowsTheRealModifiers();
    void statusTexts();
    void gaugeColour_data();
    void gaugeColour();
    void ftpLogColour_data();
    void ftpLogColour();
    void ftpLogRowsThatStay_data();
    void ftpLogRowsThatStay();
    void tipPlacement_data();
    void tipPlacement();
    void infoTip();
    void folderSizes();
    void spaceTogglesOutsideReport();
    void queuedMessagesAndAppCommands();
    void watcherRefreshesEveryChange();
    void nameBeingTypedSurvivesChangesByOthers();
    void oddNamesAndRenameOntoExistingName();
    void dropOnTheList_data();
    void dropOnTheList();
    void ownMenus_data();
    void ownMenus();
    void ownMenuEntriesAct_data();
    void ownMenuEntriesAct();
    void mainWindowActionsOnMenuEntries();
    void clipboardUnderX11();
    void clipboardFromAnotherProgram_data();
    void clipboardFromAnotherProgram();
    void clipboardOwner();
    void unreadableFolderAsAnotherUser();
};

void tst_frmLV::openSelectRenameRecycleBackForward()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("a.txt"));
    h.makeFile(QStringLiteral("b.txt"));
    h.makeFile(QStringLiteral("sub/inner.txt"));
    QVERIFY(h.open(h.root));
    QCOMPARE(h.consistencyProblem(), QString());
    QCOMPARE(h.pane->FPath, h.root);

    // Select with the keyboard: Insert toggles and moves down.
    h.list()->setFocus();
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("a.txt")));
    QTest::keyClick(h.list(), Qt::Key_Insert);
    QVERIFY(h.controler().GetItemSelected(h.indexOf(QStringLiteral("a.txt"))));
    QVERIFY(h.pane->stbLbl2->text().startsWith(QStringLiteral("1 items selected")));

    // Rename through the editor (message 1579 starts it).
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("b.txt")));
    TFrame2::PostMessage(h.pane, WM_PANE_RENAMEFOCUSED);
    QTRY_VERIFY2_WITH_TIMEOUT(h.views().IsEditing(), h.state().constData(), 20000);
    h.views().LabelEditor()->setText(QStringLiteral("c.txt"));
    QTest::keyClick(h.views().LabelEditor(), Qt::Key_Return);
    QVERIFY(h.settle());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(h.path(QStringLiteral("c.txt"))), 20000);
    QVERIFY(!QFile::exists(h.path(QStringLiteral("b.txt"))));
    QTRY_COMPARE_WITH_TIMEOUT(h.focusedName(), QStringLiteral("c.txt"), 20000);
    QCOMPARE(h.countOf(pcBeforeRename), 1);
    QCOMPARE(h.countOf(pcRenamedNode), 1);
    QTRY_COMPARE_WITH_TIMEOUT(h.consistencyProblem(), QString(), 20000);

    // Recycle the focused file (no selection left after the rename): the operation dialog is
    // answered by the script, the file goes to the test's Trash.
    h.controler().DeselectAll();
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("c.txt")));
    TFrame2::PostMessage(h.pane, WM_PANE_RECYCLESELECTION);
    QDialog *operation = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((operation = PaneHarness::shownDialog("qb::TformFileOp")), 20000);
    QVERIFY(h.events.contains(PaneEvent(pcFileOperation, true)));
    const int pressed = pressDialogButton(*operation, QStringLiteral("btOK"));
    QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(h.path(QStringLiteral("c.txt"))),
                              qPrintable(QString::number(pressed) + h.dialogsShown.join(u'|')), 15000);
    bool inTrash = false;
    for (const TrashEntry &e : Trash::list())
        inTrash |= e.originalPath == h.path(QStringLiteral("c.txt"));
    QVERIFY(inTrash);
    h.pane->tbToolRefreshClick(true);
    QVERIFY(h.settle());
    QTRY_COMPARE_WITH_TIMEOUT(h.consistencyProblem(), QString(), 20000);

    // Into the subfolder, back, forward.
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("sub")));
    QTest::keyClick(h.list(), Qt::Key_Return);
    QVERIFY(h.settle());
    QCOMPARE(h.pane->FPath, h.path(QStringLiteral("sub")));
    QCOMPARE(h.consistencyProblem(), QString());
    h.pane->tbHistPrevClick();
    QVERIFY(h.settle());
    QCOMPARE(h.pane->FPath, h.root);
    QCOMPARE(h.focusedName(), QStringLiteral("sub")); // the folder one came from
    QCOMPARE(h.consistencyProblem(), QString());
    h.pane->tbHistNextClick();
    QVERIFY(h.settle());
    QCOMPARE(h.pane->FPath, h.path(QStringLiteral("sub")));
    QCOMPARE(h.consistencyProblem(), QString());
    QCOMPARE(h.pane->clsHistorique()->Count(), 2); // history moves record nothing
}

void tst_frmLV::historyAndPathEvents()
{
    PaneHarness h;
    h.makeFolder(QStringLiteral("one"));
    h.makeFolder(QStringLiteral("One"));
    QVERIFY(h.open(h.root));
    // The first location: back/forward reported, no path change.
    QCOMPARE(h.countOf(pcPathChanged), 0);
    QVERIFY(h.events.contains(PaneEvent(pcBackWard, false)));
    QVERIFY(h.events.contains(PaneEvent(pcForward, false)));
    QCOMPARE(h.pane->Lecteur, mountPointOf(h.root));
    QCOMPARE(h.pane->DriveMemory.value(h.pane->Lecteur), h.root);

    // Names differing in case only are different folders.
    QVERIFY(h.open(h.path(QStringLiteral("one"))));
    QVERIFY(h.open(h.path(QStringLiteral("One"))));
    QCOMPARE(h.pane->clsHistorique()->Count(), 3);
    QVERIFY(h.countOf(pcPathChanged) >= 2);
    QCOMPARE(h.events.last(), PaneEvent(pcForward, false));

    // A refresh of the same folder reports a path change but records nothing.
    const int before = h.countOf(pcPathChanged);
    h.pane->tbToolRefreshClick(true);
    QVERIFY(h.settle());
    QVERIFY(h.countOf(pcPathChanged) > before);
    QCOMPARE(h.pane->clsHistorique()->Count(), 3);
}

void tst_frmLV::vanishedFolderFallsBackAndFocusesTheWay()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("keep/gone/deeper/f.txt"));
    h.makeFile(QStringLiteral("keep/other.txt"));
    QVERIFY(h.open(h.path(QStringLiteral("keep/gone/deeper"))));
    QVERIFY(QDir(h.path(QStringLiteral("keep/gone"))).removeRecursively());
    h.pane->tbToolRefreshClick(false);
    QVERIFY(h.settle());
    QTRY_COMPARE_WITH_TIMEOUT(h.pane->FPath, h.path(QStringLiteral("keep")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(h.consistencyProblem(), QString(), 20000);
}

void tst_frmLV::renameCaseOnlyIsRealAndFailureKeepsEditor()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("name.txt"));
    h.makeFile(QStringLiteral("taken.txt"));
    QVERIFY(h.open(h.root));
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("name.txt")));
    h.pane->RenameFocused();
    // The editor opens once the item's folder answered a look on a worker.
    QTRY_VERIFY2_WITH_TIMEOUT(h.views().IsEditing(), h.state().constData(), 20000);
    h.views().LabelEditor()->setText(QStringLiteral("Name.txt"));
    QTest::keyClick(h.views().LabelEditor(), Qt::Key_Return);
    QVERIFY(h.settle());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(h.root).entryList().contains(QStringLiteral("Name.txt")), 20000);
    QVERIFY(!QDir(h.root).entryList().contains(QStringLiteral("name.txt")));

    // A name with a slash is refused: the editor stays with the reason.
    QTRY_COMPARE_WITH_TIMEOUT(h.focusedName(), QStringLiteral("Name.txt"), 20000);
    h.pane->RenameFocused();
    QTRY_VERIFY2_WITH_TIMEOUT(h.views().IsEditing(), h.state().constData(), 20000);
    h.views().LabelEditor()->setText(QStringLiteral("a/b"));
    QTest::keyClick(h.views().LabelEditor(), Qt::Key_Return);
    QVERIFY(h.views().IsEditing());
    QVERIFY(!h.pane->LastRenameError.isEmpty());
    QVERIFY(QFile::exists(h.path(QStringLiteral("Name.txt"))));
    QTest::keyClick(h.views().LabelEditor(), Qt::Key_Escape);
    QVERIFY(!h.views().IsEditing());
    QVERIFY(h.events.contains(PaneEvent(pcFrame2Focused, true)));

    // ".." cannot be renamed.
    h.views().SetFocusedItemIndex(0);
    QVERIFY(h.controler().ItemIsUpDirDotDot(0));
    h.pane->RenameFocused();
    QVERIFY(!h.views().IsEditing());
}

void tst_frmLV::shiftRangeFollowsTheRealModifiers()
{
    PaneHarness h;
    for (int i = 0; i < 6; ++i)
        h.makeFile(QStringLiteral("f%1").arg(i));
    QVERIFY(h.open(h.root));
    h.list()->setFocus();
    h.views().SetFocusedItemIndex(2);
    h.controler().DeselectAll();
    QTest::keyClick(h.list(), Qt::Key_Down, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(h.controler().GetItemSelected(2) && h.controler().GetItemSelected(3), 20000);
    // A focus moved by the program selects nothing.
    h.controler().DeselectAll();
    h.views().SetFocusedItemIndex(5);
    QVERIFY(!h.controler().GetItemSelected(5));
    QVERIFY(!h.controler().GetItemSelected(3));
}

void tst_frmLV::statusTexts()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("a"), QByteArray(2048, 'a'));
    h.makeFolder(QStringLiteral("d"));
    QVERIFY(h.open(h.root));
    // ".." is not counted.
    QVERIFY2(h.pane->stbLbl0->text().startsWith(QStringLiteral("2 items (1 folders, 1 files")),
             qPrintable(h.pane->stbLbl0->text()));
    // The free space is read off the GUI thread: it may come a little after the listing.
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->stbLbl1->text().contains(QStringLiteral(" free on ")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->pbDiskGauge->isVisibleTo(h.pane), 20000);
    QCOMPARE(h.pane->pnlStatusBars->height(),
             h.pane->SpTBXStatusBar1->sizeHint().height() + h.pane->SpTBXStatusBar2->sizeHint().height());
    // A virtual folder has no free space and no gauge.
    h.pane->ChangePath(quint8(2));
    QVERIFY(h.settle());
    QVERIFY(h.pane->ReturnIsPathVirtual());
    QCOMPARE(h.pane->stbLbl1->text(), QString());
    QVERIFY(!h.pane->pbDiskGauge->isVisibleTo(h.pane));
}

void tst_frmLV::gaugeColour_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("empty") << qint64(1000) << qint64(0) << 0 << QColor(0, 200, 0);
    QTest::newRow("half") << qint64(1000) << qint64(500) << 50 << QColor(100, 100, 0);
    QTest::newRow("full") << qint64(1000) << qint64(1000) << 100 << QColor(200, 0, 0);
    // 1 TiB with 250 GiB free, in MiB.
    QTest::newRow("1TiB") << qint64(1048576) << qint64(1048576 - 256000) << 75 << QColor(150, 50, 0);
    QTest::newRow("past the end") << qint64(1000) << qint64(5000) << 100 << QColor(200, 0, 0);
    QTest::newRow("no range") << qint64(0) << qint64(10) << 0 << QColor(0, 200, 0);
}

void tst_frmLV::gaugeColour()
{
    QFETCH(qint64, total);
    QFETCH(qint64, used);
    QFETCH(int, percent);
    QFETCH(QColor, colour);
    qint64 position = used;
    QCOMPARE(TFrame2::GaugePercent(0, total, position), percent);
    QVERIFY(position <= qMax<qint64>(total, 0));
    QCOMPARE(TFrame2::GaugeColor(percent), colour);
}

void tst_frmLV::ftpLogColour_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QColor>("colour");
    const QColor skin(1, 2, 3);
    QTest::newRow("error reply") << QStringLiteral("< 12:00:01 : 550 No such file") << QColor(Qt::red);
    QTest::newRow("temporary error") << QStringLiteral("< 9 : 421 Busy") << QColor(Qt::red);
    QTest::newRow("success reply") << QStringLiteral("< 5 : 226 Done") << QColor(Qt::darkGreen);
    QTest::newRow("no separator") << QStringLiteral("<>530 Login") << QColor(Qt::red);
    QTest::newRow("command") << QStringLiteral("> RETR a") << skin;
    QTest::newRow("other") << QStringLiteral("Connected") << QColor();
    QTest::newRow("empty") << QString() << QColor();
}

void tst_frmLV::ftpLogColour()
{
    QFETCH(QString, line);
    QFETCH(QColor, colour);
    QCOMPARE(TFrame2::FTPLogLineColor(line, QColor(1, 2, 3)), colour);
}

// The log's rows keep the lines still shown: a wrong count would show a line twice or lose one.
void tst_frmLV::ftpLogRowsThatStay_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<qsizetype>("stay");
    const QStringList abc{u"a"_qs, u"b"_qs, u"c"_qs};
    QTest::newRow("nothing shown yet") << QStringList() << abc << qsizetype(0);
    QTest::newRow("as it stands") << abc << abc << qsizetype(3);
    QTest::newRow("grew") << abc << (abc + QStringList{u"d"_qs}) << qsizetype(3);
    QTest::newRow("grew, first lines trimmed") << abc << QStringList{u"b"_qs, u"c"_qs, u"d"_qs} << qsizetype(2);
    QTest::newRow("every line trimmed") << abc << QStringList{u"d"_qs, u"e"_qs} << qsizetype(0);
    QTest::newRow("log emptied") << abc << QStringList() << qsizetype(0);
    QTest::newRow("a new log") << abc << QStringList{u"x"_qs, u"y"_qs, u"z"_qs, u"w"_qs} << qsizetype(0);
    // Lines repeat (the same command within a second): the rows stay only where all of them match.
    QTest::newRow("repeated line, trimmed by one") << QStringList{u"n"_qs, u"n"_qs, u"c"_qs}
                                                   << QStringList{u"n"_qs, u"c"_qs, u"d"_qs} << qsizetype(2);
    QTest::newRow("repeated line, grew") << QStringList{u"n"_qs, u"n"_qs}
                                         << QStringList{u"n"_qs, u"n"_qs, u"n"_qs} << qsizetype(2);
    QTest::newRow("shown longer than the log") << abc << QStringList{u"a"_qs, u"b"_qs} << qsizetype(0);
}

void tst_frmLV::ftpLogRowsThatStay()
{
    QFETCH(QStringList, shown);
    QFETCH(QStringList, log);
    QFETCH(qsizetype, stay);
    QCOMPARE(TFrame2::ftpLogRowsThatStay(shown, log), stay);
}

void tst_frmLV::tipPlacement_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<int>("width");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<int>("desktopRight");
    QTest::addColumn<int>("x");
    const QRect list(100, 100, 400, 300); // right edge 499
    QTest::newRow("fits") << QPoint(150, 200) << 100 << list << 1919 << 150;
    QTest::newRow("ends at the list's edge") << QPoint(450, 200) << 100 << list << 1919 << 399;
    QTest::newRow("wider than the list") << QPoint(450, 200) << 500 << list << 1919 << 100;
    QTest::newRow("never past the desktop") << QPoint(450, 200) << 500 << QRect(1700, 0, 200, 100) << 1919 << 1419;
}

void tst_frmLV::tipPlacement()
{
    QFETCH(QPoint, anchor);
    QFETCH(int, width);
    QFETCH(QRect, list);
    QFETCH(int, desktopRight);
    QFETCH(int, x);
    QCOMPARE(TFrame2::PlaceInfoTip(anchor, width, list, desktopRight).x(), x);
}

void tst_frmLV::infoTip()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("a.txt"), "hello");
    h.makeFile(QStringLiteral("b.txt"), "hello");
    QVERIFY(h.open(h.root));
    const int a = h.indexOf(QStringLiteral("a.txt"));
    const int b = h.indexOf(QStringLiteral("b.txt"));
    h.controler().SetItemSelected(b, true);
    h.pane->DisplayItemInfoTip(a, false);
    TQBHintWindow *tip = ExistingHintWindow();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->Tag, a);
    QVERIFY(!tip->FollowMouse);
    QVERIFY(tip->Header.startsWith(QStringLiteral("1 items selected")));
    QVERIFY(!tip->WideCaption().isEmpty());
    QVERIFY(tip->testAttribute(Qt::WA_ShowWithoutActivating));
    // Shown at the mouse for another item: it follows the mouse from now on.
    h.pane->DisplayItemInfoTip(b, true);
    QCOMPARE(tip->Tag, b);
    QVERIFY(tip->FollowMouse);
    // Over no item, a tip that follows the mouse goes.
    h.pane->InfoTipTrackMouse(5, h.list()->viewport()->height() - 2);
    QVERIFY(!tip->isVisible());
    QCOMPARE(tip->Tag, -1);
    // Navigation hides it; the window outlives the pane.
    h.pane->DisplayItemInfoTip(a, false);
    QVERIFY(tip->isVisible());
    h.pane->tbToolRefreshClick(true);
    QVERIFY(!tip->isVisible());
    QPointer<TQBHintWindow> guard(tip);
    delete h.pane;
    h.pane = nullptr;
    QVERIFY(guard);
}

void tst_frmLV::folderSizes()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("d1/x"), QByteArray(1000, 'x'));
    h.makeFile(QStringLiteral("d2/y/z"), QByteArray(3000, 'z'));
    h.makeFile(QStringLiteral("f"), "f");
    QVERIFY(h.open(h.root));
    h.pane->CalcDirSize(true);
    QTRY_VERIFY_WITH_TIMEOUT(!h.pane->IsCalculatingDirSize(), 15000);
    QCOMPARE(h.controler().GetItemFSItem(h.indexOf(QStringLiteral("d2")))->LVSize, qint64(3000));
    QCOMPARE(h.controler().GetItemFSItem(h.indexOf(QStringLiteral("d1")))->LVSize, qint64(1000));
    QCOMPARE(h.views().FocusedItemIndex(), qMax(h.indexOf(QStringLiteral("d1")), h.indexOf(QStringLiteral("d2"))));

    // Space on an unselected folder computes it and selects it; on a selected one it only
    // toggles.
    const int d1 = h.indexOf(QStringLiteral("d1"));
    h.views().SetFocusedItemIndex(d1);
    h.list()->setFocus();
    QTest::keyClick(h.list(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!h.pane->IsCalculatingDirSize(), 15000);
    QVERIFY(h.controler().GetItemSelected(d1));
    QTest::keyClick(h.list(), Qt::Key_Space);
    QVERIFY(!h.controler().GetItemSelected(d1));
    QVERIFY(!h.pane->IsCalculatingDirSize());

    // Tab aborts a computation that runs.
    h.pane->CalcDirSize(true);
    if (h.pane->IsCalculatingDirSize()) {
        QTest::keyClick(h.pane->PanelInfoSizeDir, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(!h.pane->IsCalculatingDirSize(), 20000);
    }
}

void tst_frmLV::spaceTogglesOutsideReport()
{
    PaneHarness h;
    h.makeFolder(QStringLiteral("d"));
    QVERIFY(h.open(h.root));
    h.pane->SetViewMode(vmThumbs);
    QVERIFY(h.events.contains(PaneEvent(pcViewStyleWithThumb, true)));
    const int d = h.indexOf(QStringLiteral("d"));
    h.views().SetFocusedItemIndex(d);
    h.pane->CalcDirSize(false);
    QVERIFY(!h.pane->IsCalculatingDirSize());
    QVERIFY(h.controler().GetItemSelected(d));
}

void tst_frmLV::queuedMessagesAndAppCommands()
{
    PaneHarness h;
    h.makeFolder(QStringLiteral("a"));
    QVERIFY(h.open(h.root));
    QVERIFY(h.open(h.path(QStringLiteral("a"))));
    int shellNew = 0;
    h.pane->OnQueryShellNew = [&](TFrame2 *, int index) { shellNew = index; };
    TFrame2::PostMessage(h.pane, WM_PANE_SHELLNEW, -2);
    QCOMPARE(shellNew, 0); // queued, not called at once
    QTRY_COMPARE_WITH_TIMEOUT(shellNew, -2, 20000);

    // Browser back goes back as the button does; media keys go on to the main window.
    QCOMPARE(h.pane->WMAppCommand(MakeAppCommandLParam(APPCOMMAND_BROWSER_BACKWARD)), 1);
    QVERIFY(h.settle());
    QCOMPARE(h.pane->FPath, h.root);
    QCOMPARE(h.pane->WMAppCommand(MakeAppCommandLParam(APPCOMMAND_MEDIA_PLAY)), 0);
    QCOMPARE(h.forwardedAppCommands.size(), 1);
    QCOMPARE(h.pane->WMAppCommand(MakeAppCommandLParam(APPCOMMAND_VOLUME_UP)), 0);
    QCOMPARE(h.forwardedAppCommands.size(), 1);

    // A message for a pane already gone is dropped.
    TFrame2::PostMessage(h.pane, WM_PANE_SHELLNEW, 7);
    delete h.pane;
    h.pane = nullptr;
    QTest::qWait(20);
    QCOMPARE(shellNew, -2);
}

void tst_frmLV::watcherRefreshesEveryChange()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("first"));
    QVERIFY(h.open(h.root));
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->ShellChangeNotifier()->isWatching(), 20000);
    h.makeFile(QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(h.indexOf(QStringLiteral("second")) >= 0, 10000);
    QVERIFY(h.settle());
    // Every later change shows by itself too, not only the first one.
    h.makeFile(QStringLiteral("third"));
    QTRY_VERIFY_WITH_TIMEOUT(h.indexOf(QStringLiteral("third")) >= 0, 10000);
    QVERIFY(h.settle());
    QCOMPARE(h.consistencyProblem(), QString());
}

void tst_frmLV::nameBeingTypedSurvivesChangesByOthers()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("edit.txt"));
    h.makeFile(QStringLiteral("other.txt"));
    QVERIFY(h.open(h.root));
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->ShellChangeNotifier()->isWatching(), 20000);
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("edit.txt")));
    h.pane->RenameFocused();
    QTRY_VERIFY2_WITH_TIMEOUT(h.views().IsEditing(), h.state().constData(), 20000);
    h.views().LabelEditor()->selectAll();
    QTest::keyClicks(h.views().LabelEditor(), QStringLiteral("typed.txt"));

    // Another program adds a file and renames one, and the list is read again meanwhile (as when
    // a copy into this folder ends), with the edited item on another row. The editor stays on it
    // with what was typed.
    h.makeFile(QStringLiteral("arrived.txt"));
    QVERIFY(QFile::rename(h.path(QStringLiteral("other.txt")), h.path(QStringLiteral("aaa.txt"))));
    h.pane->tbToolRefreshClick(true);
    QVERIFY(h.settle());
    QVERIFY(h.indexOf(QStringLiteral("arrived.txt")) >= 0 && h.indexOf(QStringLiteral("aaa.txt")) >= 0);
    QVERIFY2(h.views().IsEditing(), h.state().constData());
    QCOMPARE(h.views().LabelEditor()->text(), QStringLiteral("typed.txt"));
    QCOMPARE(h.views().EditLabelOnItemIndex(), h.indexOf(QStringLiteral("edit.txt")));
    QTest::keyClick(h.views().LabelEditor(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(h.path(QStringLiteral("typed.txt"))), 20000);
    QVERIFY(!QFile::exists(h.path(QStringLiteral("edit.txt"))));
    QVERIFY(QFile::exists(h.path(QStringLiteral("aaa.txt"))));

    // The item being renamed goes away: the editor closes, and nothing else is renamed.
    QVERIFY(h.settle());
    QTRY_COMPARE_WITH_TIMEOUT(h.focusedName(), QStringLiteral("typed.txt"), 20000);
    h.pane->RenameFocused();
    QTRY_VERIFY2_WITH_TIMEOUT(h.views().IsEditing(), h.state().constData(), 20000);
    QVERIFY(QFile::remove(h.path(QStringLiteral("typed.txt"))));
    h.pane->tbToolRefreshClick(true);
    QVERIFY(h.settle());
    QVERIFY2(!h.views().IsEditing(), h.state().constData());
    QCOMPARE(h.consistencyProblem(), QString());
    QCOMPARE(QDir(h.root).entryList(QDir::Files), QStringList({QStringLiteral("aaa.txt"), QStringLiteral("arrived.txt")}));
}

void tst_frmLV::oddNamesAndRenameOntoExistingName()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("a&b"));
    h.makeFile(QStringLiteral("line\nbreak"));
    h.makeFile(QStringLiteral("taken.txt"), "keep me");
    h.makeFile(QStringLiteral("mine.txt"), "mine");
    QVERIFY(h.open(h.root));
    QCOMPARE(h.consistencyProblem(), QString());
    QVERIFY(h.indexOf(QStringLiteral("a&b")) >= 0);

    // Onto an existing name: the user is asked and answers No; nothing is lost.
    h.script.push_back([](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (!box || !box->button(QMessageBox::No))
            return int(QDialog::Rejected);
        box->button(QMessageBox::No)->click();
        return box->result();
    });
    h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("mine.txt")));
    h.pane->RenameFocused();
    QTRY_VERIFY2_WITH_TIMEOUT(h.views().IsEditing(), h.state().constData(), 20000);
    h.views().LabelEditor()->setText(QStringLiteral("taken.txt"));
    QTest::keyClick(h.views().LabelEditor(), Qt::Key_Return);
    QVERIFY(h.settle());
    QCOMPARE(h.dialogsShown.size(), 1);
    QFile taken(h.path(QStringLiteral("taken.txt")));
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("keep me"));
    QVERIFY(QFile::exists(h.path(QStringLiteral("mine.txt"))));
    QTRY_COMPARE_WITH_TIMEOUT(h.consistencyProblem(), QString(), 20000);
}


// Files dropped by another program (a uri-list) or dragged from a pane (the item-ID list) land in
// the folder under the point: the folder shown, or a folder item. The source stays for a copy.
void tst_frmLV::dropOnTheList_data()
{
    QTest::addColumn<bool>("ownItemIds");
    QTest::addColumn<bool>("onFolderItem");
    QTest::newRow("uri-list on the empty area") << false << false;
    QTest::newRow("uri-list on a folder item") << false << true;
    QTest::newRow("item IDs on the empty area") << true << false;
    QTest::newRow("item IDs on a folder item") << true << true;
}

void tst_frmLV::dropOnTheList()
{
    QFETCH(bool, ownItemIds);
    QFETCH(bool, onFolderItem);
    PaneHarness h;
    h.makeFile(QStringLiteral("sub/keep.txt"));
    QTemporaryDir elsewhere;
    const QString source = elsewhere.path() + QStringLiteral("/dropped name.txt");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("payload");
    }
    QVERIFY(h.open(h.root));

    QMimeData data;
    if (ownItemIds) {
        const PIDL item = TryPathToPIDL(source);
        QVERIFY(item);
        SetDragDataOfItems(data, TIDListArray{TryPathToPIDL(elsewhere.path()), item}, {source});
    } else {
        data.setUrls({QUrl::fromLocalFile(source)});
    }
    QAbstractItemView *list = h.list();
    QPoint at(list->viewport()->width() / 2, list->viewport()->height() - 5);
    if (onFolderItem) {
        const int row = h.indexOf(QStringLiteral("sub"));
        QVERIFY(row >= 0);
        at = list->visualRect(list->model()->index(row, 0)).center();
    }
    const QString target = onFolderItem ? h.path(QStringLiteral("sub/dropped name.txt"))
                                        : h.path(QStringLiteral("dropped name.txt"));

    // Ctrl asks for a copy, whatever the volumes.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::ControlModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QVERIFY(h.pane->DragOver);
    h.script.push_back(pressButton(QStringLiteral("btOK")));
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    QVERIFY(!h.pane->DragOver);
    // The operation window may ask first; it is answered with OK.
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(target) || PaneHarness::shownDialog("qb::TformFileOp"),
                              qPrintable(h.dialogsShown.join(u'|')), 20000);
    if (QDialog *operation = PaneHarness::shownDialog("qb::TformFileOp"))
        pressDialogButton(*operation, QStringLiteral("btOK"));
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(target), qPrintable(h.dialogsShown.join(u'|')), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(target).size(), qint64(7), 20000);
    QVERIFY(QFile::exists(source));
    if (onFolderItem)
        QVERIFY(QFile::exists(h.path(QStringLiteral("sub/keep.txt"))));
}

namespace
{

// A zip made by 7z from files named after their content, with a folder "sub" inside.
QString makeZip(PaneHarness &h, const QString &name)
{
    const QString src = h.path(QStringLiteral("zsrc"));
    h.makeFile(QStringLiteral("zsrc/one.txt"), "one");
    h.makeFile(QStringLiteral("zsrc/sub/two.txt"), "two");
    QProcess p;
    p.setWorkingDirectory(src);
    p.start(QStringLiteral("7z"), {"a", "-bd", "-tzip", h.path(name), "one.txt", "sub"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QDir(src).removeRecursively();
    return h.path(name);
}


void setClipboardFiles(const QStringList &paths)
{
    if (paths.isEmpty()) {
        QGuiApplication::clipboard()->clear();
        return;
    }
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

// The pane's two menus in a folder of the file system and in an archive: every entry is there,
// in the state the place and the clipboard call for.
void tst_frmLV::ownMenus_data()
{
    QTest::addColumn<QString>("place"); // "folder", "archive", "archive folder", "read-only archive"
    QTest::addColumn<bool>("clipboardHasFiles");
    QTest::addColumn<bool>("newShown");
    QTest::addColumn<bool>("writable");
    QTest::newRow("folder, empty clipboard") << "folder" << false << true << true;
    QTest::newRow("folder, files on the clipboard") << "folder" << true << true << true;
    QTest::newRow("archive, files on the clipboard") << "archive" << true << true << true;
    QTest::newRow("folder inside an archive, empty clipboard") << "archive folder" << false << false << true;
    QTest::newRow("read-only archive") << "read-only archive" << true << true << false;
}

void tst_frmLV::ownMenus()
{
    QFETCH(QString, place);
    QFETCH(bool, clipboardHasFiles);
    QFETCH(bool, newShown);
    QFETCH(bool, writable);
    RegisterArchiveModelRoutes();
    PaneHarness h;
    h.makeFile(QStringLiteral("a.txt"));
    setClipboardFiles(clipboardHasFiles ? QStringList{h.path(QStringLiteral("a.txt"))} : QStringList());
    if (place == QLatin1String("folder")) {
        QVERIFY(h.open(h.root));
    } else if (place == QLatin1String("read-only archive")) {
        // An ar archive: the engine reads it but cannot write it.
        QProcess ar;
        ar.setWorkingDirectory(h.root);
        ar.start(QStringLiteral("ar"), {"rc", "lib.a", "a.txt"});
        QVERIFY(ar.waitForFinished(60000) && ar.exitCode() == 0);
        QVERIFY(h.openArchive(h.path(QStringLiteral("lib.a"))));
    } else {
        const QString zip = makeZip(h, QStringLiteral("z.zip"));
        QVERIFY(!zip.isEmpty());
        QVERIFY(h.openArchive(place == QLatin1String("archive") ? zip : zip + QStringLiteral("/sub")));
    }

    // The folder background menu.
    h.pane->PopupFolder->popup(h.list()->mapToGlobal(QPoint(5, 5)));
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->PopupFolder->isVisible(), 20000);
    QStringList display;
    for (QAction *a : h.pane->mnuDisplay->actions())
        display << a->objectName() + (a->isEnabled() ? QString() : QStringLiteral("-off"));
    // The cover flow needs the main window's action.
    QCOMPARE(display, (QStringList{"Details", "DetailLarge", "Icons", "List", "Thumbs", "Flow-off"}));
    QCOMPARE(h.pane->mnuPasteFolder->isEnabled(), clipboardHasFiles);
    QCOMPARE(h.pane->Nouveau2->menuAction()->isVisible(), newShown);
    QCOMPARE(h.pane->mnuNewSeparator->isVisible(), newShown);
    if (newShown)
        QVERIFY(h.pane->Nouveau2->actions().size() >= 4); // file, folder, shortcut, separator
    QVERIFY(h.pane->Rafraichir1->isEnabled());
    QVERIFY(h.pane->Proprietes1->isEnabled());
    // Sort by: one entry per visible column, the sort column checked.
    const QHeaderView *header = h.views().ReportHeader();
    int visible = 0;
    for (int i = 0; i < header->count(); ++i)
        visible += !header->isSectionHidden(i);
    const QList<QAction *> sorts = h.pane->Trier1->actions();
    QCOMPARE(sorts.size(), visible);
    QVERIFY(visible > 1);
    for (QAction *a : sorts) {
        QCOMPARE(a->text(), header->model()->headerData(a->data().toInt(), Qt::Horizontal).toString());
        QCOMPARE(a->isChecked(), a->data().toInt() == h.pane->columntosort);
    }
    h.pane->PopupFolder->close();

    if (place == QLatin1String("folder"))
        return;
    // The item menu of an archive: what changes the archive only where the archive can change.
    h.pane->ContextPopup(true, false);
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->PopupCtxtNonFS->isVisible(), 20000);
    QStringList items;
    for (QAction *a : h.pane->PopupCtxtNonFS->actions())
        if (!a->isSeparator())
            items << a->objectName();
    QCOMPARE(items, (QStringList{"mnuNonFSCopy", "mnuNonFSRename", "mnuNonFSDelete", "mnuNonFSCut", "mnuNonFSCopyClip",
                                 "mnuNonFSPaste", "mnuNonFSView", "mnuNonFSInfos"}));
    QVERIFY(!h.pane->mnuNonFSCopy->isEnabled()); // the main window's copy to the other pane
    QCOMPARE(h.pane->mnuNonFSRename->isEnabled(), writable);
    QCOMPARE(h.pane->mnuNonFSDelete->isEnabled(), writable);
    QCOMPARE(h.pane->mnuNonFSCut->isEnabled(), writable);
    QVERIFY(h.pane->mnuNonFSCopyClip->isEnabled());
    QCOMPARE(h.pane->mnuNonFSPaste->isVisible(), clipboardHasFiles);
    QCOMPARE(h.pane->mnuNonFSPaste->isEnabled(), clipboardHasFiles);
    QVERIFY(h.pane->mnuNonFSView->isEnabled());
    QVERIFY(h.pane->mnuNonFSInfos->isEnabled());
    h.pane->PopupCtxtNonFS->close();
    setClipboardFiles({});
}

// Entries of the menus carried out: each row triggers one and checks its effect on disk or on
// the pane.
void tst_frmLV::ownMenuEntriesAct_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("sort by size") << "sort";
    QTest::newRow("refresh shows a file made meanwhile") << "refresh";
    QTest::newRow("paste copies the clipboard's file") << "paste";
    QTest::newRow("new folder asks the main window") << "new";
    QTest::newRow("display as list") << "display";
    QTest::newRow("delete inside an archive") << "archive delete";
}

void tst_frmLV::ownMenuEntriesAct()
{
    QFETCH(QString, what);
    RegisterArchiveModelRoutes();
    PaneHarness h;
    h.makeFile(QStringLiteral("big.txt"), QByteArray(5000, 'b'));
    h.makeFile(QStringLiteral("small.txt"), "s");
    QTemporaryDir elsewhere;
    QList<int> shellNew;
    h.pane->OnQueryShellNew = [&](TFrame2 *, int tag) { shellNew << tag; };
    QVERIFY(h.open(h.root));
    auto trigger = [&](QMenu *menu, QAction *item) {
        menu->popup(h.list()->mapToGlobal(QPoint(5, 5)));
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 20000);
        QVERIFY(item && item->isEnabled());
        item->trigger();
        menu->close();
    };

    if (what == QLatin1String("sort")) {
        h.pane->PopupFolder->popup(h.list()->mapToGlobal(QPoint(5, 5)));
        QAction *size = nullptr;
        for (QAction *a : h.pane->Trier1->actions())
            if (a->data().toInt() == dcSize)
                size = a;
        h.pane->PopupFolder->close();
        QVERIFY(size);
        size->trigger();
        QCOMPARE(h.pane->columntosort, int(dcSize));
        QCOMPARE(h.controler().SortColumn(), int(dcSize));
        QVERIFY(h.controler().SortOrderAsc());
        QVERIFY(h.indexOf(QStringLiteral("small.txt")) < h.indexOf(QStringLiteral("big.txt")));
    } else if (what == QLatin1String("refresh")) {
        h.pane->WatchCanRefresh = false; // only the entry may show it
        h.makeFile(QStringLiteral("later.txt"));
        trigger(h.pane->PopupFolder, h.pane->Rafraichir1);
        QVERIFY(h.settle());
        QTRY_VERIFY_WITH_TIMEOUT(h.indexOf(QStringLiteral("later.txt")) >= 0, 20000);
        QCOMPARE(h.consistencyProblem(), QString());
    } else if (what == QLatin1String("paste")) {
        const QString source = elsewhere.path() + QStringLiteral("/pasted.txt");
        qbtest::writeFile(source, "pasted");
        setClipboardFiles({source});
        h.script.push_back(pressButton(QStringLiteral("btOK")));
        trigger(h.pane->PopupFolder, h.pane->mnuPasteFolder);
        QTRY_COMPARE_WITH_TIMEOUT(qbtest::readFile(h.path(QStringLiteral("pasted.txt"))), QByteArray("pasted"), 20000);
        QVERIFY(QFile::exists(source)); // a copy
        setClipboardFiles({});
    } else if (what == QLatin1String("new")) {
        h.pane->PopupFolder->popup(h.list()->mapToGlobal(QPoint(5, 5)));
        QTRY_VERIFY_WITH_TIMEOUT(h.pane->PopupFolder->isVisible(), 20000);
        QAction *folder = nullptr;
        for (QAction *a : h.pane->Nouveau2->actions())
            if (!a->isSeparator() && a->data().toInt() == NewItemFolder)
                folder = a;
        QVERIFY(folder);
        folder->trigger();
        h.pane->PopupFolder->close();
        QCOMPARE(shellNew, QList<int>{NewItemFolder});
    } else if (what == QLatin1String("display")) {
        trigger(h.pane->PopupFolder, h.pane->List);
        QCOMPARE(h.pane->ViewMode(), vmList);
    } else if (what == QLatin1String("archive delete")) {
        const QString zip = makeZip(h, QStringLiteral("z.zip"));
        QVERIFY(h.openArchive(zip));
        h.controler().DeselectAll();
        h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("one.txt")));
        h.controler().SetItemSelected(h.indexOf(QStringLiteral("one.txt")), true);
        h.script.push_back(pressButton(QStringLiteral("btnYes"))); // the deletion question
        h.pane->ContextPopup(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(h.pane->PopupCtxtNonFS->isVisible(), 20000);
        h.pane->mnuNonFSDelete->trigger();
        h.pane->PopupCtxtNonFS->close();
        QVERIFY(h.events.contains(PaneEvent(pcBeforeDelete, true)));
        QTRY_VERIFY_WITH_TIMEOUT(h.indexOf(QStringLiteral("one.txt")) < 0, 20000);
        QProcess list;
        list.start(QStringLiteral("7z"), {"l", "-ba", zip});
        QVERIFY(list.waitForFinished(60000));
        const QByteArray listing = list.readAllStandardOutput();
        QVERIFY2(!listing.contains("one.txt") && listing.contains("two.txt"), listing.constData());
    }
}

// The main window hands its actions to the entries: the entry shows the action and runs it, and
// an entry the pane holds disabled stays so whatever the action says.
void tst_frmLV::mainWindowActionsOnMenuEntries()
{
    RegisterArchiveModelRoutes();
    PaneHarness h;
    QVERIFY(h.open(h.root));
    QAction flow(QIcon(), QStringLiteral("Cover Flow (main)"));
    flow.setCheckable(true);
    flow.setChecked(true);
    int runs = 0;
    QObject::connect(&flow, &QAction::triggered, [&] { ++runs; });
    h.pane->SetMenuItemAction(h.pane->Flow, &flow);
    QCOMPARE(h.pane->Flow->text(), flow.text());
    QVERIFY(h.pane->Flow->isChecked());
    QVERIFY(h.pane->Flow->isEnabled());
    h.pane->Flow->trigger();
    QCOMPARE(runs, 1);
    flow.setEnabled(false);
    QVERIFY(!h.pane->Flow->isEnabled());
    flow.setText(QStringLiteral("Renamed"));
    QCOMPARE(h.pane->Flow->text(), QStringLiteral("Renamed"));

    // The entries of the archive menu that change the archive stay off in a read-only one even
    // with an enabled action behind them.
    QAction rename(QStringLiteral("Rename (main)"));
    h.pane->SetMenuItemAction(h.pane->mnuNonFSRename, &rename);
    h.pane->PopupNonFSMenu(0xFFFD, QPoint(10, 10));
    QVERIFY(!h.pane->mnuNonFSRename->isEnabled());
    h.pane->PopupCtxtNonFS->close();
    h.pane->PopupNonFSMenu(0xFFFF, QPoint(10, 10));
    QVERIFY(h.pane->mnuNonFSRename->isEnabled());
    h.pane->PopupCtxtNonFS->close();

    // Given back: the entry runs the pane's own operation again.
    h.pane->SetMenuItemAction(h.pane->Flow, nullptr);
    QVERIFY(!h.pane->Flow->isEnabled());
    h.pane->SetMenuItemAction(h.pane->List, &flow);
    flow.setEnabled(true);
    h.pane->List->trigger();
    QCOMPARE(runs, 2);
    QCOMPARE(h.pane->ViewMode(), vmReport); // the main window's action ran, not the pane's
}

namespace
{

// Runs one test function (with its data tag) of this program again in another setting (another
// user, an X server) and fails with its output when it does not pass there.
QByteArray runSelf(const QString &program, const QStringList &before, const QString &function,
                   const QProcessEnvironment &env, int &exitCode)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, before + QStringList{QCoreApplication::applicationFilePath(), function});
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        exitCode = -1;
    } else {
        exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    return child.readAll();
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Puts `data` on the X clipboard as `type` with xclip, as a desktop program would.
bool xclipPut(const QString &type, const QByteArray &data)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", type, "-i"});
    if (!xclip.waitForStarted(20000))
        return false;
    xclip.write(data);
    xclip.closeWriteChannel();
    // xclip serves the selection from a child of its own; the one started here ends at once.
    return xclip.waitForFinished(20000) && xclip.exitCode() == 0;
}

bool clipboardOffersFiles()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && (data->hasUrls() || data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
}

} // namespace

// Files put on the clipboard by other programs, the way GNOME (x-special/gnome-copied-files) and
// KDE (text/uri-list, with application/x-kde-cutselection for a cut) do it, then pasted in the
// pane: a copy copies, a cut moves and empties the clipboard, and an entry that is no file of
// this computer refuses the paste with a message, moving nothing. Needs an X server: run under
// Xvfb.
void tst_frmLV::clipboardFromAnotherProgram_data()
{
    QTest::addColumn<QString>("how");    // "gnome", "uri-list", "kde-cut"
    QTest::addColumn<QString>("marker"); // "copy" or "cut" (GNOME's first line)
    QTest::addColumn<QStringList>("extra"); // further URIs put after the file's
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("moved");
    QTest::newRow("GNOME copy") << "gnome" << "copy" << QStringList() << true << false;
    QTest::newRow("GNOME cut") << "gnome" << "cut" << QStringList() << true << true;
    QTest::newRow("KDE copy (uri-list)") << "uri-list" << "" << QStringList() << true << false;
    QTest::newRow("KDE cut") << "kde-cut" << "" << QStringList() << true << true;
    QTest::newRow("GNOME cut with a web address") << "gnome" << "cut" << QStringList{"https://example.com/x.txt"}
                                                 << false << false;
    QTest::newRow("cut of a file that does not exist")
        << "gnome" << "cut" << QStringList{"file:///nonexistent-qb/gone.txt"} << false << false;
    QTest::newRow("uri-list of a file on another host") << "uri-list" << "" << QStringList{"file://elsewhere/etc/hosts"}
                                                     << false << false;
    QTest::newRow("garbage") << "gnome" << "copy" << QStringList{"::not a uri at all%%"} << false << false;
}

// The clipboard tests need an X server: they run again under Xvfb.
void tst_frmLV::clipboardUnderX11()
{
    if (onX11())
        QSKIP("already on X11");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty())
        QSKIP("no Xvfb on this machine");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "xclip is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    int code = 0;
    const QByteArray output =
        runSelf(xvfb, {QStringLiteral("-a")}, QStringLiteral("clipboardFromAnotherProgram"), env, code);
    QVERIFY2(code == 0 && output.contains("PASS   : tst_frmLV::clipboardFromAnotherProgram(KDE cut)") &&
                 !output.contains("SKIP"),
             output.constData());
}

void tst_frmLV::clipboardFromAnotherProgram()
{
    if (!onX11())
        QSKIP("needs an X server (clipboardUnderX11 runs it under Xvfb)");
    QFETCH(QString, how);
    QFETCH(QString, marker);
    QFETCH(QStringList, extra);
    QFETCH(bool, accepted);
    QFETCH(bool, moved);
    PaneHarness h;
    h.makeFolder(QStringLiteral("target"));
    QTemporaryDir elsewhere;
    const QString source = elsewhere.path() + QStringLiteral("/a b&c ü.txt");
    qbtest::writeFile(source, "payload");
    const QString landed = h.path(QStringLiteral("target/a b&c ü.txt"));
    QList<QByteArray> uris{QUrl::fromLocalFile(source).toEncoded()};
    for (const QString &e : extra)
        uris << e.toUtf8();

    QProcess owner;
    if (how == QLatin1String("gnome")) {
        QVERIFY(xclipPut(QStringLiteral("x-special/gnome-copied-files"), marker.toUtf8() + '\n' + uris.join('\n')));
    } else if (how == QLatin1String("uri-list")) {
        QVERIFY(xclipPut(QStringLiteral("text/uri-list"), uris.join("\r\n") + "\r\n"));
    } else {
        // xclip offers one type at a time: KDE's two come from a helper process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QB_OWN_CLIPBOARD"), QString::fromUtf8(uris.join('\n')));
        owner.setProcessEnvironment(env);
        owner.setProcessChannelMode(QProcess::MergedChannels);
        owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("clipboardOwner")});
        QVERIFY(owner.waitForReadyRead(60000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(clipboardOffersFiles(), 20000);
    QVERIFY(TFrame2::ClipboardHasItems());

    QVERIFY(h.open(h.path(QStringLiteral("target"))));
    h.script.push_back(pressButton(QStringLiteral("btOK")));
    h.pane->tbClipPasteFileClick();
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(qbtest::readFile(landed), QByteArray("payload"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(source), !moved, 20000);
        // After a cut the clipboard names nothing any more; a copy can be pasted again.
        QTRY_COMPARE_WITH_TIMEOUT(clipboardOffersFiles(), !moved, 20000);
        QVERIFY(h.settle());
        QTRY_COMPARE_WITH_TIMEOUT(h.consistencyProblem(), QString(), 20000);
    } else {
        QVERIFY(h.settle());
        QCOMPARE(h.dialogsShown.size(), 1);
        QVERIFY2(h.dialogsShown.first().contains(QStringLiteral("Nothing was pasted")), qPrintable(h.dialogsShown.first()));
        QVERIFY(!QFile::exists(landed));
        QCOMPARE(qbtest::readFile(source), QByteArray("payload"));
        QVERIFY(clipboardOffersFiles()); // kept as it was
    }
    if (owner.state() != QProcess::NotRunning) {
        QGuiApplication::clipboard()->setText(QStringLiteral("done")); // the helper ends when it loses it
        QVERIFY(owner.waitForFinished(60000));
    }
}

// The helper of the test above: holds the clipboard as KDE does for a cut (text/uri-list and
// application/x-kde-cutselection "1") until another program takes it.
void tst_frmLV::clipboardOwner()
{
    const QByteArray uris = qgetenv("QB_OWN_CLIPBOARD");
    if (uris.isEmpty())
        QSKIP("helper of clipboardFromAnotherProgram");
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QByteArray &u : uris.split('\n'))
        urls << QUrl::fromEncoded(u);
    data->setUrls(urls);
    data->setData(QStringLiteral("application/x-kde-cutselection"), "1");
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    QVERIFY(clipboard->ownsClipboard());
    std::fputs("owner ready\n", stdout);
    std::fflush(stdout);
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard->ownsClipboard(), 200000);
}

// A folder the user may not read, opened as another user (tests run as root, which reads
// everything): the pane opens its parent with the folder focused, and goes on working.
void tst_frmLV::unreadableFolderAsAnotherUser()
{
    const QString tree = qEnvironmentVariable("QB_PANE_UNREADABLE");
    if (!tree.isEmpty()) {
        PaneHarness h;
        const QString locked = tree + QStringLiteral("/locked");
        h.pane->ChangePath(tree);
        QVERIFY(h.settle());
        QCOMPARE(h.pane->FPath, tree);
        h.pane->ChangePath(locked);
        QVERIFY(h.settle());
        QTRY_COMPARE_WITH_TIMEOUT(h.pane->FPath, tree, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(h.focusedName(), QStringLiteral("locked"), 20000);
        QCOMPARE(h.consistencyProblem(), QString());
        // Enter on it again: the same, without a hang.
        h.list()->setFocus();
        QTest::keyClick(h.list(), Qt::Key_Return);
        QVERIFY(h.settle());
        QCOMPARE(h.pane->FPath, tree);
        // Still usable: into a readable folder and back.
        h.views().SetFocusedItemIndex(h.indexOf(QStringLiteral("open")));
        QTest::keyClick(h.list(), Qt::Key_Return);
        QVERIFY(h.settle());
        QCOMPARE(h.pane->FPath, tree + QStringLiteral("/open"));
        QCOMPARE(h.shownNames(), QStringList{QStringLiteral("visible.txt")});
        QTest::keyClick(h.list(), Qt::Key_Backspace);
        QVERIFY(h.settle());
        QCOMPARE(h.pane->FPath, tree);
        QCOMPARE(h.consistencyProblem(), QString());
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root to run the pane as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    QTemporaryDir base;
    ::chmod(fileNameToBytes(base.path()).constData(), 0755);
    const QString tree0 = base.path() + QStringLiteral("/tree");
    qbtest::writeFile(tree0 + QStringLiteral("/open/visible.txt"), "v");
    qbtest::writeFile(tree0 + QStringLiteral("/locked/secret.txt"), "s");
    ::chmod(fileNameToBytes(tree0 + QStringLiteral("/locked")).constData(), 0700);
    const QString home = base.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
    for (const QString &p : {home, home + QStringLiteral("/run")}) {
        QCOMPARE(::chown(fileNameToBytes(p).constData(), 65534, 65534), 0);
        ::chmod(fileNameToBytes(p).constData(), 0700);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_PANE_UNREADABLE"), tree0);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    int code = 0;
    const QByteArray output = runSelf(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--"},
                                      QStringLiteral("unreadableFolderAsAnotherUser"), env, code);
    QVERIFY2(code == 0 && output.contains("PASS   : tst_frmLV::unreadableFolderAsAnotherUser"), output.constData());
}

QTEST_MAIN(tst_frmLV)
#include "tst_frmLV.moc"
