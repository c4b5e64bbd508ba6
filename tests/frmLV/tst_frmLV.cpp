// The pane over a real temporary tree: open, select, rename, recycle, back and forward; events
// and history; refresh of a vanished folder; status texts, gauge, FTP log colours, info tips and
// folder sizes; queued messages and application commands.
#include "tests/frmLV/PaneHarness.h"

#include "common/CommonHelpers.h"
#include "common/QuillbarrowSetting.h"
#include "frmLV/QBHintWindow.h"
#include "frmLV/clsQBHistorique.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
#include "platform/Trash.h"

#include <QAbstractButton>
#include <QMimeData>
#include <QUrl>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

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
    void tipPlacement_data();
    void tipPlacement();
    void infoTip();
    void folderSizes();
    void spaceTogglesOutsideReport();
    void queuedMessagesAndAppCommands();
    void watcherRefreshesOncePerGrant();
    void oddNamesAndRenameOntoExistingName();
    void dropOnTheList_data();
    void dropOnTheList();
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
    QTRY_VERIFY_WITH_TIMEOUT(h.views().IsEditing(), 20000);
    h.views().edLabelEdit->setText(QStringLiteral("c.txt"));
    QTest::keyClick(h.views().edLabelEdit, Qt::Key_Return);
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
    QVERIFY(h.views().IsEditing());
    h.views().edLabelEdit->setText(QStringLiteral("Name.txt"));
    QTest::keyClick(h.views().edLabelEdit, Qt::Key_Return);
    QVERIFY(h.settle());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(h.root).entryList().contains(QStringLiteral("Name.txt")), 20000);
    QVERIFY(!QDir(h.root).entryList().contains(QStringLiteral("name.txt")));

    // A name with a slash is refused: the editor stays with the reason.
    QTRY_COMPARE_WITH_TIMEOUT(h.focusedName(), QStringLiteral("Name.txt"), 20000);
    h.pane->RenameFocused();
    QVERIFY(h.views().IsEditing());
    h.views().edLabelEdit->setText(QStringLiteral("a/b"));
    QTest::keyClick(h.views().edLabelEdit, Qt::Key_Return);
    QVERIFY(h.views().IsEditing());
    QVERIFY(!h.pane->LastRenameError.isEmpty());
    QVERIFY(QFile::exists(h.path(QStringLiteral("Name.txt"))));
    QTest::keyClick(h.views().edLabelEdit, Qt::Key_Escape);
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
    QVERIFY(h.pane->stbLbl1->text().contains(QStringLiteral(" free on ")));
    QVERIFY(h.pane->pbDiskGauge->isVisibleTo(h.pane));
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

void tst_frmLV::watcherRefreshesOncePerGrant()
{
    PaneHarness h;
    h.makeFile(QStringLiteral("first"));
    QVERIFY(h.open(h.root));
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->ShellChangeNotifier()->isWatching(), 20000);
    h.makeFile(QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(h.indexOf(QStringLiteral("second")) >= 0, 10000);
    QVERIFY(h.settle());
    QVERIFY(!h.pane->WatchCanRefresh); // the grant is spent
    h.makeFile(QStringLiteral("third"));
    QTRY_VERIFY_WITH_TIMEOUT(h.pane->ChangeInFolder, 10000);
    QTest::qWait(200);
    QCOMPARE(h.indexOf(QStringLiteral("third")), -1); // waits for the next refresh
    h.pane->tbToolRefreshClick(false);
    QVERIFY(h.settle());
    QTRY_VERIFY_WITH_TIMEOUT(h.indexOf(QStringLiteral("third")) >= 0, 20000);
    QCOMPARE(h.consistencyProblem(), QString());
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
    h.views().edLabelEdit->setText(QStringLiteral("taken.txt"));
    QTest::keyClick(h.views().edLabelEdit, Qt::Key_Return);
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

QTEST_MAIN(tst_frmLV)
#include "tst_frmLV.moc"
