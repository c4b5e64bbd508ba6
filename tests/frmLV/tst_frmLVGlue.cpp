// SPDX-License-Identifier: GPL-3.0-or-later
// The pane with its companions on real folders: tabs stored, switched, closed, saved and read
// back (also from damaged sections), the tab menu, the tree shown and following the pane, the
// breadcrumb bar's events browsing it, drive buttons, the alternative-view dock, and a folder
// deleted under all of them.
#include "PaneHarness.h"

#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/clsQBTabFolder.h"
#include "frmLV/frmLVAltCoverFlow.h"
#include "frmLV/framePanelDrive.h"
#include "frmLV/frmLVGlue.h"
#include "frmLV/frmShellTree.h"
#include "models/frmLVAltBase.h"
#include "platform/FileSystem.h"
#include "platform/IniDocument.h"
#include "platform/ShellFolder.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace qb;
using namespace qb::test;

namespace
{

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

// A pane in its window with its glue, over a tree a/b/c, d and a file in a.
struct GluedPane : PaneHarness {
    TPaneGlue *glue = nullptr;
    GluedPane()
    {
        glue = new TPaneGlue(pane);
        makeFolder(QStringLiteral("a/b/c"));
        makeFolder(QStringLiteral("d"));
        makeFile(QStringLiteral("a/file.txt"));
    }
    TTabFolder &tabs() const { return *glue->TabFolder(); }
    int TCFolderTabsIndex() const { return glue->TCFolderTabs->currentIndex(); }
    QString tabPath(int i) const { return tabs().Item(i) ? tabs().Item(i)->Path : QString(); }
    bool go(const QString &relative) { return open(path(relative)) && pane->FPath == path(relative); }
    // Waits until the tab switch, close or restore has browsed and the list is whole.
    bool settled() { return settle() && consistencyProblem().isEmpty(); }
};

// A minimal alternative view that notes nothing.
class StubAltView : public TfrmLVAlterBase
{
public:
    void SetParentLV(QObject *Value) override { FParentLV = Value; }
    void SetFocusedItem(int) override {}
    void SetSelectedItem(int, bool) override {}
    void Clear() override {}
    void AddItem(PFSItem) override {}
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void ThumbGenerated(PFSItem) override {}
    void IconGenerated(PFSItem) override {}
    void AskToClose() { CloseRequest(); }
};

} // namespace

class tst_frmLVGlue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        IniFilePath.clear();
        IniFileInUse.clear();
    }

    void tabsFollowThePaneAndSwitch()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        QCOMPARE(p.tabs().Count(), 1);
        QCOMPARE(p.tabPath(0), p.path(QStringLiteral("a")));
        QVERIFY(p.pane->SpTBXPnlTabFolder->isVisible());

        // A new tab copies the active one and is chosen; browsing then fills it.
        p.controler().SetFocusedByFileName(QStringLiteral("file.txt"));
        p.glue->NewPageClick();
        QVERIFY(p.settled());
        QCOMPARE(p.tabs().Count(), 2);
        QCOMPARE(p.TCFolderTabsIndex(), 1);
        QVERIFY(p.go(QStringLiteral("d")));
        QCOMPARE(p.tabPath(0), p.path(QStringLiteral("a")));
        QCOMPARE(p.tabPath(1), p.path(QStringLiteral("d")));

        // Switching back shows the first tab's folder with its focused item.
        p.glue->TCFolderTabs->setCurrentIndex(0);
        QVERIFY(p.settled());
        QCOMPARE(p.pane->FPath, p.path(QStringLiteral("a")));
        QTRY_COMPARE_WITH_TIMEOUT(p.focusedName(), QStringLiteral("file.txt"), 20000);
        QCOMPARE(p.tabs().CurrentUsedByClient(), 0);
        QCOMPARE(p.tabPath(1), p.path(QStringLiteral("d")));

        // In the background: the active tab stays.
        p.glue->NewPageBackGroundClick();
        QCOMPARE(p.tabs().Count(), 3);
        QCOMPARE(p.TCFolderTabsIndex(), 0);
        QCOMPARE(p.tabPath(2), p.path(QStringLiteral("a")));

        // "Left" is the next tab, wrapping; "right" the previous one.
        p.glue->TCFScrollRightExecute();
        QVERIFY(p.settled());
        QCOMPARE(p.TCFolderTabsIndex(), 2);
        p.glue->TCFScrollLeftExecute();
        QVERIFY(p.settled());
        QCOMPARE(p.TCFolderTabsIndex(), 0);
        p.glue->TCFScrollLeftExecute();
        QVERIFY(p.settled());
        QCOMPARE(p.TCFolderTabsIndex(), 1);
        QCOMPARE(p.pane->FPath, p.path(QStringLiteral("d")));
    }

    void lockedTabKeepsItsFolder()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        p.tabs().SetTabUnderPopup(0);
        p.glue->TabMenuItem(QStringLiteral("ToggleLockPage"))->trigger();
        QVERIFY(p.tabs().Item(0)->Lock);
        // Browsing away from a locked tab opens a new one.
        QVERIFY(p.go(QStringLiteral("d")));
        QCOMPARE(p.tabs().Count(), 2);
        QCOMPARE(p.tabPath(0), p.path(QStringLiteral("a")));
        QCOMPARE(p.tabPath(1), p.path(QStringLiteral("d")));
        // Back on the locked tab: its folder, still locked.
        p.glue->TCFolderTabs->setCurrentIndex(0);
        QVERIFY(p.settled());
        QCOMPARE(p.pane->FPath, p.path(QStringLiteral("a")));
        QVERIFY(p.tabs().Item(0)->Lock);
        QCOMPARE(p.tabs().Count(), 2);
    }

    void closingTabs_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("unlocked closes without a question") << false << 0 << 1;
        QTest::newRow("locked, answered no") << true << int(IDNO) << 2;
        QTest::newRow("locked, answered yes") << true << int(IDYES) << 1;
    }
    void closingTabs()
    {
        QFETCH(bool, locked);
        QFETCH(int, answer);
        QFETCH(int, countAfter);
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        p.glue->NewPageClick();
        QVERIFY(p.go(QStringLiteral("d")));
        if (locked) {
            p.tabs().SetTabUnderPopup(1);
            p.glue->ToggleLockPageClick();
            p.script.push_back([answer](QDialog &) { return answer; });
        }
        p.tabs().SetTabUnderPopup(1);
        p.glue->TabMenuItem(QStringLiteral("CloseThisPage"))->trigger();
        QVERIFY(p.settled());
        QCOMPARE(p.tabs().Count(), countAfter);
        QCOMPARE(p.dialogsShown.size(), locked ? 1 : 0);
        // The pane shows the active tab's folder.
        QCOMPARE(p.pane->FPath, p.tabPath(p.TCFolderTabsIndex()));
        QCOMPARE(p.tabs().TabUnderPopup(), -1);
    }

    void theOnlyTabIsNeverClosed()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        p.script.push_back([](QDialog &) { return int(IDOK); });
        p.glue->CloseThisPageClick(0);
        QCOMPARE(p.tabs().Count(), 1);
        QCOMPARE(p.dialogsShown.size(), 1);
        // Closing all unlocked tabs leaves one.
        p.glue->NewPageBackGroundClick();
        p.glue->NewPageBackGroundClick();
        p.glue->CloseAllUnlockedPageClick();
        QVERIFY(p.settled());
        QCOMPARE(p.tabs().Count(), 1);
    }

    void tabMenuItemsByName()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        const QStringList names{"NewPage",      "NewPageBackGround",    "RenameTCF",         "ToggleLockPage",
                                "CloseThisPage", "CloseAllUnlockedPage", "ShowHideTabFolders"};
        for (const QString &name : names)
            QVERIFY2(p.glue->TabMenuItem(name), qPrintable(name));
        QVERIFY(!p.glue->TabMenuItem(QStringLiteral("RenameTCF"))->isVisible());
        p.glue->TabMenuItem(QStringLiteral("NewPage"))->trigger();
        QCOMPARE(p.tabs().Count(), 2);
        p.glue->TabMenuItem(QStringLiteral("ShowHideTabFolders"))->trigger();
        QVERIFY(!p.pane->SpTBXPnlTabFolder->isVisible());
        QVERIFY(!p.tabs().Visible());
        // Hidden tabs take no new tab and close none.
        p.glue->NewPageClick();
        p.glue->CloseThisPageClick(0);
        QCOMPARE(p.tabs().Count(), 2);
        p.glue->ShowHideTabFoldersClick();
        QVERIFY(p.pane->SpTBXPnlTabFolder->isVisible());
    }

    void tabsSavedAndRestored()
    {
        QTemporaryDir dir;
        const QString iniPath = dir.path() + QStringLiteral("/Quillbarrow.ini");
        QString deleted;
        {
            GluedPane p;
            QVERIFY(p.go(QStringLiteral("a/b")));
            p.glue->NewPageClick();
            QVERIFY(p.go(QStringLiteral("d")));
            p.pane->SetViewMode(vmList);
            p.glue->NewPageClick();
            QVERIFY(p.go(QStringLiteral("a/b/c")));
            p.glue->TCFolderTabs->setCurrentIndex(1);
            QVERIFY(p.settled());
            QString error;
            QVERIFY2(p.glue->SaveTabs(iniPath, &error), qPrintable(error));
            // The saved folder of tab 2 goes before the tabs come back.
            deleted = p.path(QStringLiteral("a/b/c"));
            QVERIFY(QDir(deleted).removeRecursively());

            GluedPane q;
            q.pane->setObjectName(QStringLiteral("Frame21"));
            QVERIFY(q.glue->LoadTabs(iniPath));
            QCOMPARE(q.tabs().Count(), 3);
            QCOMPARE(q.TCFolderTabsIndex(), 1);
            q.glue->RestoreActiveTab();
            QVERIFY(q.settled());
            QCOMPARE(q.pane->FPath, p.path(QStringLiteral("d")));
            QCOMPARE(q.pane->ViewMode(), vmList);
            // A tab whose folder is gone is browsed as stored and ends in an existing folder.
            q.glue->TCFolderTabs->setCurrentIndex(2);
            QVERIFY(q.settle());
            QVERIFY(QFileInfo(q.pane->ReturnPath()).isDir());
        }
        // An unwritable place reports the failure.
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        QString error;
        QVERIFY(!p.glue->SaveTabs(dir.path() + QStringLiteral("/missing/Quillbarrow.ini"), &error));
        QVERIFY(!error.isEmpty());
    }

    void glueMadeBeforeLVInitLoadsAndSavesTheSettings()
    {
        // The main window's order: the glue first, then LVInit, which loads [TabFolder2] of
        // the settings file; closing the pane stores the location and saves the section.
        GluedPane folders;
        QTemporaryDir dir;
        IniFilePath = dir.path() + QStringLiteral("/Quillbarrow.ini");
        {
            IniDocument ini;
            ini.setFileName(IniFilePath);
            ini.writeString(QStringLiteral("TabFolder2"), QStringLiteral("Count"), QStringLiteral("2"));
            ini.writeString(QStringLiteral("TabFolder2"), QStringLiteral("FullPIDL0-1"),
                            PIDLToText(pidlOf(folders.path(QStringLiteral("a")))));
            ini.writeString(QStringLiteral("TabFolder2"), QStringLiteral("FullPIDL1-1"),
                            PIDLToText(pidlOf(folders.path(QStringLiteral("d")))));
            ini.writeString(QStringLiteral("TabFolder2"), QStringLiteral("Active1"), QStringLiteral("0"));
            ini.writeString(QStringLiteral("Other"), QStringLiteral("keep"), QStringLiteral("1"));
            QVERIFY(ini.save());
        }
        {
            QWidget window;
            auto *pane = new TFrame2(&window);
            pane->setObjectName(QStringLiteral("Frame22"));
            auto *glue = new TPaneGlue(pane);
            pane->LVInit();
            QCOMPARE(glue->TabFolder()->Count(), 2);
            QCOMPARE(glue->TCFolderTabs->currentIndex(), 0);
            glue->RestoreActiveTab();
            QTRY_COMPARE_WITH_TIMEOUT(pane->FPath, folders.path(QStringLiteral("a")), 20000);
            glue->TCFolderTabs->setCurrentIndex(1);
            QTRY_COMPARE_WITH_TIMEOUT(pane->FPath, folders.path(QStringLiteral("d")), 20000);
            pane->LVClose();
        }
        const IniDocument back(IniFilePath);
        QCOMPARE(back.readString(QStringLiteral("Other"), QStringLiteral("keep")), QStringLiteral("1"));
        QCOMPARE(back.readInteger(QStringLiteral("TabFolder2"), QStringLiteral("Count"), 0), 2);
        QCOMPARE(back.readString(QStringLiteral("TabFolder2"), QStringLiteral("Active1")), QStringLiteral("1"));
        QCOMPARE(back.readString(QStringLiteral("TabFolder2"), QStringLiteral("Active0")), QStringLiteral("0"));
        IniFilePath.clear();
    }

    void damagedSections_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("viewMode");
        // %1 stands for the PIDL text of the tree's folder "a".
        QTest::newRow("PIDL text that does not decode, no path")
            << "Count=2\nFullPIDL0-1=zz%%not a pidl\nFullPIDL1-1=%1\n" << 1 << int(vmList);
        QTest::newRow("count past the entries") << "Count=7\nFullPIDL0-1=%1\n" << 1 << int(vmList);
        QTest::newRow("absurd view style") << "Count=1\nFullPIDL0-1=%1\nViewStyle0=987654\n" << 1 << int(vmReport);
        QTest::newRow("negative count") << "Count=-3\nFullPIDL0-1=%1\n" << 0 << -1;
        QTest::newRow("binary garbage") << QString::fromLatin1("Count=\x01\x02\x7f\nFullPIDL0-1=\x03\x04\n") << 0 << -1;
    }
    void damagedSections()
    {
        QFETCH(QString, section);
        QFETCH(int, tabs);
        QFETCH(int, viewMode);
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("d")));
        IniDocument ini;
        const QString text = QStringLiteral("[TabFolder1]\n") +
                             QString(section).replace(QLatin1String("%1"), PIDLToText(pidlOf(p.path("a"))));
        ini.parse(text.toUtf8());
        QCOMPARE(p.glue->LoadTabs(ini), tabs > 0);
        QCOMPARE(p.tabs().Count(), tabs);
        p.glue->RestoreActiveTab();
        QVERIFY(p.settled());
        if (tabs > 0) {
            QCOMPARE(p.pane->FPath, p.path(QStringLiteral("a")));
            QCOMPARE(int(p.pane->ViewMode()), viewMode);
        } else {
            // The next change of location makes the first tab.
            QVERIFY(p.go(QStringLiteral("a")));
            QCOMPARE(p.tabs().Count(), 1);
        }
    }

    void treeShowsAndFollows()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        QVERIFY(!p.glue->TreeVisible());
        QCOMPARE(p.glue->TreeButtonImage(), int(TPaneGlue::TreeHiddenImage));
        p.pane->spShellTree->click();
        QVERIFY(p.glue->TreeVisible());
        QCOMPARE(p.glue->TreeButtonImage(), int(TPaneGlue::TreeShownImage));
        TframeShellTree *tree = p.glue->frmShellTree1;
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() && tree->GetFullPIDL() == pidlOf(p.path("a")), 20000);

        // The tree follows the pane...
        QVERIFY(p.go(QStringLiteral("a/b/c")));
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() && tree->GetFullPIDL() == pidlOf(p.path("a/b/c")), 20000);
        // ...and the pane a node chosen in the tree.
        tree->SelectNodeByPIDL(pidlOf(p.path("d")));
        QTRY_COMPARE_WITH_TIMEOUT(p.pane->FPath, p.path(QStringLiteral("d")), 20000);
        QVERIFY(p.settled());
        QCOMPARE(p.tabPath(0), p.path(QStringLiteral("d")));

        p.glue->spShellTreeClick();
        QVERIFY(!p.glue->TreeVisible());
        QCOMPARE(p.glue->TreeButtonImage(), int(TPaneGlue::TreeHiddenImage));
        // A hidden tree neither follows nor browses.
        QVERIFY(p.go(QStringLiteral("a")));
        QCOMPARE(tree->GetFullPIDL(), pidlOf(p.path("d")));
    }

    void breadcrumbEventsBrowseThePane()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a/b/c")));
        TQBCrumbBar *bar = p.pane->QBCrumbBar1;
        int crumbA = -1;
        for (int i = 0; i < bar->CrumbCount(); ++i)
            if (bar->CrumbPIDL(i) == pidlOf(p.path("a")))
                crumbA = i;
        QVERIFY(crumbA >= 0);
        p.events.clear();
        bar->ClickCrumb(crumbA);
        QVERIFY(p.settled());
        QCOMPARE(p.pane->FPath, p.path(QStringLiteral("a")));
        // The folder one came from is focused.
        QTRY_COMPARE_WITH_TIMEOUT(p.focusedName(), QStringLiteral("b"), 20000);
        QVERIFY(p.events.contains(PaneEvent(pcFrame2Focused, true)));

        // A typed text, with a trailing separator.
        bar->OnNewPath(p.path(QStringLiteral("d/")), PIDL());
        QVERIFY(p.settled());
        QCOMPARE(p.pane->FPath, p.path(QStringLiteral("d")));
        QVERIFY(bar->Hint().contains(u'[' + p.path(QStringLiteral("d")) + u']'));

        p.events.clear();
        p.glue->EditCrumb();
        QVERIFY(bar->Editing());
        QVERIFY(p.events.contains(PaneEvent(pcFrame2Focused, false)));
    }

    void driveButtonReturnsToTheLastFolder()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a/b")));
        const QString mountPoint = p.pane->Lecteur;
        QVERIFY(!mountPoint.isEmpty());
        // Away to another volume, so that only the drive's memory can bring the pane back.
        QVERIFY(p.open(QStringLiteral("/proc")));
        QCOMPARE(p.pane->FPath, QStringLiteral("/proc"));
        p.glue->FrmPanelDrive1->OnBtnDriveClick(pidlOf(mountPoint));
        QVERIFY(p.settled());
        QCOMPARE(p.pane->FPath, p.path(QStringLiteral("a/b")));
        // Without a remembered folder the volume's root shows.
        p.pane->DriveMemory.clear();
        p.glue->FrmPanelDrive1->OnBtnDriveClick(pidlOf(mountPoint));
        QVERIFY(p.settle());
        QCOMPARE(p.pane->FPath, mountPoint);
    }

    void alternativeViewDock()
    {
        GluedPane p;
        QVERIFY(p.go(QStringLiteral("a")));
        p.window->resize(800, 900);
        QTRY_COMPARE_WITH_TIMEOUT(p.pane->height() > 600, true, 20000);
        const int savedThumb = ThumbnailSize;
        ThumbnailSize = 96;
        QPointer<StubAltView> view = new StubAltView;
        p.glue->ShowAlternativeView(view);
        QCOMPARE(p.pane->AlternativeFrmLV(), view.data());
        QVERIFY(p.pane->dckAltView->isVisible());
        QCOMPARE(p.pane->dckAltView->maximumHeight(), qMin(p.pane->height() / 3, 144));
        // The view asks to close: the dock hides, the view goes on the next turn.
        view->AskToClose();
        QVERIFY(!p.pane->dckAltView->isVisible());
        QVERIFY(!p.pane->AlternativeFrmLV());
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(!view, 20000);
        ThumbnailSize = savedThumb;
    }

    void coverFlowDockedOnARealFolder()
    {
        GluedPane p;
        for (int i = 0; i < 4; ++i)
            p.makeFile(QStringLiteral("pics/p%1.png").arg(i));
        QVERIFY(p.go(QStringLiteral("pics")));
        QPointer<TfrmLVAlterCoverFlow> flow = new TfrmLVAlterCoverFlow;
        p.glue->ShowAlternativeView(flow);
        QVERIFY(flow->FlyingCow());
        // The model fills the view with the list's items.
        QTRY_COMPARE_WITH_TIMEOUT(flow->FlyingCow()->Count(), p.controler().Count(), 20000);
        p.glue->HideAlternativeView();
        QTRY_VERIFY_WITH_TIMEOUT(!flow, 20000);
        QVERIFY(p.settled());
    }

    void folderDeletedUnderEverything()
    {
        GluedPane p;
        p.makeFolder(QStringLiteral("gone/inner"));
        QVERIFY(p.go(QStringLiteral("gone/inner")));
        p.glue->spShellTreeClick();
        TframeShellTree *tree = p.glue->frmShellTree1;
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() &&
                                     tree->GetFullPIDL() == pidlOf(p.path("gone/inner")), 20000);
        p.glue->NewPageBackGroundClick();
        QVERIFY(QDir(p.path(QStringLiteral("gone"))).removeRecursively());
        p.pane->tbToolRefreshClick(true);
        QVERIFY(p.settled());
        // The pane, its active tab and the tree move to the nearest existing folder.
        QCOMPARE(p.pane->FPath, p.root);
        QCOMPARE(p.tabPath(p.TCFolderTabsIndex()), p.root);
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() && tree->GetFullPIDL() == pidlOf(p.root), 20000);
        // The background tab still names the old folder; choosing it ends somewhere that exists.
        p.glue->TCFolderTabs->setCurrentIndex(1);
        QVERIFY(p.settle());
        QVERIFY(QFileInfo(p.pane->ReturnPath()).isDir());
    }
};

QTEST_MAIN(tst_frmLVGlue)
#include "tst_frmLVGlue.moc"
