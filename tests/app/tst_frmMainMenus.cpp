// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus over a window that owns the real actions: every action reachable with
// its shortcut in the ribbon and in the classic layout, the ribbon's tabs, its collapsed mode with
// the pop-up, skins loaded from disk, history menu entries and the favorites bar.
#include "app/clsAppBar.h"
#include "app/frmMainMenus.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/clsQBHistorique.h"
#include "platform/ShellFolder.h"
#include "tests/frmLV/PaneHarness.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace qb;

namespace
{

// The window's actions with the shortcuts they carry (those set at start included).
const std::pair<const char *, const char *> kActions[] = {
    {"actNewInstance", "Ctrl+N"},
    {"actNewInstanceAdmin", ""},
    {"ActExitQB", "Alt+F4"},
    {"ActSendToTray", ""},
    {"ActCloseToTray", ""},
    {"ActNetConnect", ""},
    {"ActNetDisconnect", ""},
    {"ActDiskProperties", ""},
    {"ActImmersiveTheme", ""},
    {"ActPreferences", "Ctrl+O"},
    {"ActCmdLine", "F9"},
    {"ActCmdLineAdmin", "Shift+F9"},
    {"ActCloseAllListers", ""},
    {"ActShowHideAppBar", ""},
    {"ActDisplayAppBarWithBigIcons", ""},
    {"ActShowHideCentreBar", ""},
    {"ActShowMainTB", ""},
    {"ActShowLListTB", ""},
    {"ActShowRListTB", ""},
    {"ActShowHideFavtab", ""},
    {"ActFolderTabBottom", ""},
    {"actShowHideFolderTab", ""},
    {"actShowHideFolderTabL", ""},
    {"actShowHideFolderTabR", ""},
    {"actTCFShowHideTabFolders", ""},
    {"ActGotoRoot", "Alt+Home"},
    {"ActGotoRootL", ""},
    {"ActGotoRootR", ""},
    {"ActGoUpDir", "Backspace"},
    {"ActGoUpDirL", ""},
    {"ActGoUpDirR", ""},
    {"ActRefresh", "Ctrl+R"},
    {"ActRefreshL", ""},
    {"ActRefreshR", ""},
    {"ActRefreshBoth", ""},
    {"ActBackward", "Alt+Left"},
    {"ActBackwardL", ""},
    {"ActBackwardR", ""},
    {"ActForward", "Alt+Right"},
    {"ActForwardL", ""},
    {"ActForwardR", ""},
    {"ActHistory", "Ctrl+H"},
    {"ActHistoryL", ""},
    {"ActHistoryR", ""},
    {"ActLeftIsRight", "Ctrl+E"},
    {"ActInvertLists", ""},
    {"ActOpenInOppositePaneL", "Ctrl+Right"},
    {"ActOpenInOppositePaneR", "Ctrl+Left"},
    {"ActExecuteShell", ""},
    {"ActForceInArchive", "Ctrl+PgDown"},
    {"ActEditPath", "Alt+D"},
    {"ActShowCtxtMenuDir", "Shift+F10"},
    {"ActShowPopupLst", "Shift+Alt+F10"},
    {"ActPropDir", "Ctrl+Alt+Return"},
    {"ActShowCtxtItem", "Ctrl+Shift+F10"},
    {"ActShowPropItem", "Alt+Return"},
    {"ActShowTooltip", "Ctrl+Shift+I"},
    {"ActCutItems", "Ctrl+X"},
    {"ActCopyItems", "Ctrl+C"},
    {"ActPasteItems", "Ctrl+V"},
    {"ActRecycle", "Del"},
    {"ActKill", "Shift+Del"},
    {"ActCopyToOtherList", "F5"},
    {"ActMoveToOtherList", "F6"},
    {"ActMakeShortcut", "F8"},
    {"ActRename", "F2"},
    {"ActMakeDir", "F7"},
    {"ActCalcDirsSizes", "Shift+Alt+Return"},
    {"ActCalcOneDirSize", "Space"},
    {"actCreateArchive", "Alt+F5"},
    {"actUnArchive", "Alt+F6"},
    {"ActCopyFileName", "Ctrl+J"},
    {"ActCopyFileName83", "Ctrl+Alt+J"},
    {"ActCopyFileDir", "Ctrl+K"},
    {"ActCopyFileDir83", "Ctrl+Alt+K"},
    {"ActCopyFilePath", "Ctrl+L"},
    {"ActCopyFilePath83", "Ctrl+Alt+L"},
    {"ActCopyFileNameList", "Ctrl+Shift+J"},
    {"ActCopyFileNameList83", "Ctrl+Shift+Alt+J"},
    {"ActCopyFileDirList", "Ctrl+Shift+K"},
    {"ActCopyFileDirList83", "Ctrl+Shift+Alt+K"},
    {"ActCopyFilePathList", "Ctrl+Shift+L"},
    {"ActCopyFilePathList83", "Ctrl+Shift+Alt+L"},
    {"ActSelAllItems", "Ctrl+A"},
    {"ActSelOnlyFiles", "Ctrl+Shift+A"},
    {"ActDeselAll", "Ctrl+Alt+A"},
    {"ActInvertSel", "Ctrl+I"},
    {"ActRestoreSelection", ""},
    {"actFilterSetting", "Ctrl+F12"},
    {"actFilterSelection", "Num++"},
    {"actFilterDeselection", "Num+-"},
    {"ActReport", ""},
    {"ActReportL", ""},
    {"ActReportR", ""},
    {"ActReportLarge", ""},
    {"ActReportLargeL", ""},
    {"ActReportLargeR", ""},
    {"ActIcons", ""},
    {"ActIconsL", ""},
    {"ActIconsR", ""},
    {"ActList", ""},
    {"ActListL", ""},
    {"ActListR", ""},
    {"ActThumbs", ""},
    {"ActThumbsL", ""},
    {"ActThumbsR", ""},
    {"ActFlow", ""},
    {"ActFlowL", ""},
    {"ActFlowR", ""},
    {"ActShowHideHiddenItems", ""},
    {"ActSortFolder", ""},
    {"ActSortWithLogicalOrder", ""},
    {"ActLVCheckBoxes", ""},
    {"ActLVRectangleMarquee", ""},
    {"ActThumbInInfoTip", ""},
    {"ActLVAutoShowInfotip", ""},
    {"ActShowHideDrivePaneL", "Alt+F1"},
    {"ActShowHideDrivePaneR", "Alt+F2"},
    {"ActShowHideTreeL", "Ctrl+Shift+F1"},
    {"ActShowHideTreeR", "Ctrl+Shift+F2"},
    {"actMaximizeLeft", ""},
    {"actMaximizeRight", ""},
    {"actEqualizeBothPanels", ""},
    {"act20_80", ""},
    {"act30_70", ""},
    {"act40_60", ""},
    {"act50_50", ""},
    {"act60_40", ""},
    {"act70_30", ""},
    {"act80_20", ""},
    {"ActOpenThisItem", ""},
    {"ActInvertSort", ""},
    {"ActAddLeftPathToFav", ""},
    {"ActAddRightPathToFav", ""},
    {"ActDeleteThisItem", ""},
    {"ActDeleteAll", ""},
    {"ActDeleteUnexistingPaths", ""},
    {"ActFavoritesManager", ""},
    {"ActQuickView", "Shift+F3"},
    {"ActQuickViewOut", "F3"},
    {"ActEdit", "F4"},
    {"ActSearchForShellItem", "Ctrl+F"},
    {"actDiff", ""},
    {"actDiffPaths", ""},
    {"actHash", ""},
    {"ActEscape", "Esc"},
    {"actTCFNew", "Ctrl+T"},
    {"actTCFNewBack", "Ctrl+Shift+T"},
    {"actTCFDelete", "Ctrl+W"},
    {"actTCFDeleteByMenu", ""},
    {"actTCFScrollLeft", "Ctrl+Tab"},
    {"actTCFScrollRight", "Ctrl+Shift+Tab"},
    {"actTCFToggleLock", ""},
    {"actTCFAllUnlocked", ""},
    {"actDummy", ""},
    {"ActDummySort", ""},
};

// A main window that owns the actions, as the real one does; no panes.
class FakeHost : public TMainMenuHost
{
public:
    // Builds one action for each row of the table. The window is the parent of the actions and
    // deletes them with itself, so the map below only borrows the pointers.
    FakeHost()
    {
        for (const auto &[name, keys] : kActions) {
            auto *a = new QAction(&window);
            a->setObjectName(QString::fromLatin1(name));
            const QString n = QString::fromLatin1(name);
            // The caption is the name without its first three letters, as both "Act" and "act" are
            // that long: "ActCopyItems" gets "CopyItems". The three names left out keep no caption
            // of their own.
            if (n != QLatin1String("actDummy") && n != QLatin1String("ActDummySort") &&
                n != QLatin1String("ActEscape"))
                a->setText(n.mid(3));
            a->setShortcut(QKeySequence(QString::fromLatin1(keys)));
            m_actions.insert(n, a);
        }
    }
    // A name the table does not have gives a null pointer, since value() answers a default one.
    // The sparse host further down uses the same answer to stand for an action the window lacks.
    QAction *ActionByName(const QString &Name) const override { return m_actions.value(Name); }
    QMainWindow *Window() override { return &window; }
    // With no pane on either side, the menus have to be built and run without one. The test that
    // needs a pane overrides these answers.
    TFrame2 *FocusedPane() override { return nullptr; }
    TFrame2 *LeftPane() override { return nullptr; }
    TFrame2 *RightPane() override { return nullptr; }
    TFrame2 *OppositePane() override { return nullptr; }
    TQBFavList *FavList() override { return favs; }
    TQBListerManager *ListerManager() override { return nullptr; }
    TAppBar *AppBar() override { return appBar; }
    void ShowViewer(int) override {}
    // Nothing is copied or moved here. The call is written down as "first,second -> folder
    // (effect)", and the launcher test compares that text: effect 1 stands in its rows for a plain
    // drop, 2 for one with Shift.
    void DropIntoFolder(const PIDL &target, const QStringList &paths, quint32 effect) override
    {
        dropped
            << QStringLiteral("%1 -> %2 (%3)").arg(paths.join(','), GetPIDLDisplayName(target)).arg(effect);
    }

    // Owns the actions and the tool bars put into it. The tests declare the menus after the host,
    // so the menus, which hold a reference to it, are destroyed before this window.
    QMainWindow window;
    // Borrowed, like the launcher below: a test that needs one sets it before it builds the menus
    // and keeps the object alive as long as they are.
    TQBFavList *favs = nullptr;
    TAppBar *appBar = nullptr;
    QStringList dropped;

private:
    // Looks up by object name. The pointers are the window's children and are not deleted from
    // here.
    QHash<QString, QAction *> m_actions;
};

// Every action a user reaches from these widgets: tool-bar items, tool buttons with their
// default action and menu, and submenus, followed recursively; hidden items do not count.
void collect(QAction *a, QSet<QAction *> &seen);
// Calls collect() for each entry, which calls back here for a submenu; together they walk a menu
// tree of any depth. A null menu is normal, because an action or a button without a drop-down
// answers one.
void collectMenu(QMenu *menu, QSet<QAction *> &seen)
{
    if (!menu)
        return;
    for (QAction *a : menu->actions())
        collect(a, seen);
}
// Adds the action, then whatever its submenu holds. A hidden action ends the walk at once, so
// entries beneath a hidden submenu do not count unless another way leads to them.
void collect(QAction *a, QSet<QAction *> &seen)
{
    if (!a || !a->isVisible() || seen.contains(a))
        return;
    // Inserted before the submenu is followed: a menu that leads back to itself then meets its own
    // action in the set and the recursion ends.
    seen.insert(a);
    collectMenu(a->menu(), seen);
}
// Qt shows a plain action of a tool bar through a QToolButton whose default action it is, and a
// button added as a widget has a wrapping action that means nothing to the tests. Asking the
// button for its default action and its menu covers both; what is not a button, such as a
// separator, goes in by its own action.
void collectBar(QToolBar *bar, QSet<QAction *> &seen)
{
    for (QAction *a : bar->actions()) {
        if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a))) {
            collect(button->defaultAction(), seen);
            collectMenu(button->menu(), seen);
        } else {
            collect(a, seen);
        }
    }
}

// Walks the widgets of one layout and answers the actions found. It reads the menus as they stand
// at the call: entries a menu gets only when it opens are not in the set unless it was filled
// before. Nothing has to be on the screen, since only the actions' own visibility is asked.
QSet<QAction *> reachable(TMainMenus &menus, bool classic)
{
    QSet<QAction *> seen;
    if (classic) {
        for (QAction *a : menus.SpTBXTlbMainMenu->actions())
            collect(a, seen);
        collectBar(menus.TBXtbMain01, seen);
    } else {
        // In the ribbon layout the File button has a menu of its own beside the five tabs, so both
        // are walked.
        collectMenu(menus.btnRibbonFile->menu(), seen);
        // The tabs are numbered from 1 to 5, the same numbers the tab tests use and the tab strip
        // keeps as its tab data.
        for (int tab = 1; tab <= 5; ++tab)
            collectBar(menus.RibbonToolBar(TRibbonTab(tab)), seen);
    }
    // The favorites bar and its menu belong to both layouts.
    collectBar(menus.tbFavTabs, seen);
    collectMenu(menus.PopUpFavTnt, seen);
    return seen;
}

// The folder must exist already, as QFile makes none. A failed QVERIFY leaves only this helper:
// the test is marked as failed, but its body runs on after the call. The file is closed, and so
// written out, when `f` goes out of scope.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that is missing and one that is empty both give an empty array. The skin test relies on
// it to compare "not copied" with QByteArray().
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestMainMenus : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        // No desktop language files or skins of the machine are read.
        QVERIFY(m_config.isValid());
        // The trailing slash belongs to the value, since names are appended to it directly, as in
        // DataDir + "Skins". The folder is a member of the test object and so outlives every test
        // that reads the path.
        DataDir = m_config.path() + QStringLiteral("/");
    }

    // One row for each action in each layout, so a failure names both, as in
    // "classic/ActCopyItems". Each row builds its own host and menus, and no state of one action
    // reaches the next.
    void inventory_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keys");
        for (bool classic : {false, true})
            for (const auto &[name, keys] : kActions) {
                if (qstrcmp(name, "actDummy") == 0 || qstrcmp(name, "ActDummySort") == 0)
                    continue; // no caption, no handler
                QTest::addRow("%s/%s", classic ? "classic" : "ribbon", name)
                    << classic << QString::fromLatin1(name) << QString::fromLatin1(keys);
            }
    }
    // Checks three things for one action: the layout shows it, its shortcut is still the one of
    // the table after the menus were installed, and pressing those keys triggers it once.
    void inventory()
    {
        QFETCH(bool, classic);
        QFETCH(QString, name);
        QFETCH(QString, keys);
        FakeHost host;
        // Both settings are globals that the menus read and that other tests change, so they are
        // set here before the menus are built.
        ShowOldToolbars = classic;
        ShowRibbonExpanded = true;
        TMainMenus menus(host);
        menus.Install();
        host.window.resize(900, 600);
        host.window.show();
        host.window.activateWindow();
        // A shortcut with Qt's default context answers only in the active window. Without this
        // wait the key press below could come too early and trigger nothing.
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QCOMPARE(menus.ClassicShown(), classic);
        QCOMPARE(menus.Ribbon()->isVisible(), !classic);

        QAction *a = host.ActionByName(name);
        // Escape is a key only; "Close this tab" of the tab menu is in each folder tab's own menu
        // (the window's menus have the other "Close this tab", that of the active tab).
        if (name != QLatin1String("ActEscape") && name != QLatin1String("actTCFDeleteByMenu"))
            QVERIFY2(reachable(menus, classic).contains(a), "not reachable in this layout");
        // Counts by caption, not by pointer, so a second action with the same text would show up
        // as 2. The set holds an action once however many menus list it, so the same action in two
        // places still counts as 1.
        if (name == QLatin1String("actTCFDelete")) {
            int closers = 0;
            for (QAction *shown : reachable(menus, classic))
                closers += shown->text() == a->text();
            QCOMPARE(closers, 1);
        }
        if (!keys.isEmpty()) {
            // The text is parsed the way the host parsed it for the action. "Num++" reads as the
            // plus key with the keypad modifier: the first plus joins the two, the second is the
            // key.
            const QKeySequence seq(keys);
            QCOMPARE(a->shortcut(), seq);
            QSignalSpy fired(a, &QAction::triggered);
            // An action's shortcut works through the widgets it was added to; having the window as
            // parent is not enough. The press therefore also shows that Install attached the
            // action. Exactly one signal is expected: two actions with the same keys would make
            // the shortcut ambiguous, and Qt then triggers neither.
            QTest::keySequence(&host.window, seq);
            QCOMPARE(fired.count(), 1);
        }
    }

    // Each group lands on its ribbon tab, directly or in a drop-down of the tab.
    void ribbonTab_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tab");
        QTest::newRow("navigation") << "ActBackward" << 1;
        QTest::newRow("clipboard") << "ActCopyItems" << 1;
        QTest::newRow("operations") << "ActCopyToOtherList" << 1;
        QTest::newRow("copy names") << "ActCopyFilePathList83" << 1;
        QTest::newRow("folder tabs") << "actTCFNew" << 1;
        QTest::newRow("archives") << "actCreateArchive" << 2;
        QTest::newRow("hash") << "actHash" << 2;
        QTest::newRow("properties") << "ActShowPropItem" << 2;
        QTest::newRow("system") << "ActCmdLine" << 2;
        QTest::newRow("selection") << "ActInvertSel" << 3;
        QTest::newRow("filters") << "actFilterSelection" << 3;
        QTest::newRow("right modes") << "ActThumbsR" << 4;
        QTest::newRow("list options") << "ActShowHideHiddenItems" << 4;
        QTest::newRow("widths") << "act30_70" << 4;
        QTest::newRow("bars") << "ActShowHideFavtab" << 4;
        QTest::newRow("viewers") << "ActQuickViewOut" << 5;
        QTest::newRow("close viewers") << "ActCloseAllListers" << 5;
        QTest::newRow("options") << "ActPreferences" << 5;
    }
    // The window is never shown, as the tool bars are filled by Install and collectBar() reads
    // only their actions.
    void ribbonTab()
    {
        QFETCH(QString, name);
        QFETCH(int, tab);
        FakeHost host;
        ShowOldToolbars = false;
        TMainMenus menus(host);
        menus.Install();
        for (int t = 1; t <= 5; ++t) {
            QSet<QAction *> seen;
            collectBar(menus.RibbonToolBar(TRibbonTab(t)), seen);
            // Compared for each of the five tabs, so the action must be on its own tab and on none
            // of the others. For "ActCmdLine" the five answers are no, yes, no, no, no.
            QCOMPARE(seen.contains(host.ActionByName(name)), t == tab);
        }
        // The tab's number is read from its data, not taken from its position in the strip.
        const int index = menus.tcRibbon->currentIndex();
        QCOMPARE(menus.tcRibbon->tabData(index).toInt(), 1); // Home at start
    }

    void missingActionsAreSkipped()
    {
        // Hides the actions whose names begin with "ActCopy", such as ActCopyItems and
        // ActCopyToOtherList, while the rest come from the full host. Install asks for them all
        // the same and must get past the null answers.
        struct Sparse : FakeHost {
            QAction *ActionByName(const QString &Name) const override
            {
                return Name.startsWith(QLatin1String("ActCopy")) ? nullptr : FakeHost::ActionByName(Name);
            }
        } host;
        TMainMenus menus(host);
        menus.Install();
        const QSet<QAction *> seen = reachable(menus, false);
        QVERIFY(seen.contains(host.ActionByName("ActRecycle")));
        QVERIFY(!seen.contains(nullptr));
    }

    // Goes from the ribbon to the classic menus and back. After each click the global setting and
    // the visible widgets must agree, since the setting decides which layout the next start shows.
    void switchLayouts()
    {
        FakeHost host;
        ShowOldToolbars = false;
        // Starts collapsed, so that the way back can show the state was kept: a ribbon that merely
        // came back expanded would fail at the end.
        ShowRibbonExpanded = false;
        TMainMenus menus(host);
        menus.Install();
        host.window.show();
        // isVisible() is true only when the parents are shown too, so the window has to be up
        // before any of the checks below mean something.
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QVERIFY(!menus.RibbonExpanded());
        menus.itSwitchToMenuUIClick();
        QVERIFY(ShowOldToolbars);
        QVERIFY(menus.SpTBXTlbMainMenu->isVisible());
        QVERIFY(menus.TBXtbMain01->isVisible());
        QVERIFY(!menus.Ribbon()->isVisible());
        menus.itSwitchToRibbonUIClick();
        QVERIFY(!ShowOldToolbars);
        QVERIFY(!menus.SpTBXTlbMainMenu->isVisible());
        QVERIFY(!menus.TBXtbMain01->isVisible());
        QVERIFY(menus.Ribbon()->isVisible());
        // The ribbon keeps the collapsed state it had.
        QVERIFY(!menus.RibbonExpanded());
        QVERIFY(!ShowRibbonExpanded);
    }

    // Follows one ribbon through its states in order: expanded, collapsed, pop-up with tab 4,
    // pop-up with tab 2, pop-up closed, expanded again. Each step starts from what the one before
    // it left, so the steps cannot be reordered.
    void collapsedRibbonPopup()
    {
        FakeHost host;
        ShowOldToolbars = false;
        ShowRibbonExpanded = true;
        TMainMenus menus(host);
        menus.Install();
        host.window.resize(900, 600);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QToolBar *view = menus.RibbonToolBar(TRibbonTab::View);
        QVERIFY(menus.RibbonExpanded());
        // Measured before the collapse, to have something to compare the smaller height with.
        const int expandedHeight = menus.Ribbon()->height();

        // A double click on the tab strip collapses the ribbon to its tabs.
        emit menus.tcRibbon->tabBarDoubleClicked(0);
        // The state and the setting change within the click itself, while the height follows when
        // the layout is next worked out, hence the waiting check for it.
        QVERIFY(!menus.RibbonExpanded());
        QVERIFY(!ShowRibbonExpanded);
        QTRY_VERIFY_WITH_TIMEOUT(menus.Ribbon()->height() < expandedHeight, 20000);

        // A tab click while collapsed shows that tab's tool bar in the pop-up.
        menus.tabRibbonClick(4);
        QVERIFY(menus.RibbonPopupShowing());
        TfrmEmptyForFlyingRibbon *popup = menus.FlyingRibbon();
        QVERIFY(popup->windowFlags() & Qt::Popup);
        // The pop-up remembers the number of the tab it shows. That is how the tests tell which
        // one is open.
        QCOMPARE(popup->Tag, 4);
        // The tool bar itself moves into the pop-up; there is no second copy. Whoever takes it
        // must give it back, or the ribbon would have an empty tab.
        QCOMPARE(view->parentWidget(), popup);
        QVERIFY(view->isVisible());
        QCOMPARE(popup->width(), menus.Ribbon()->width());
        // Clicking the same tab again leaves it as it is.
        menus.tabRibbonClick(4);
        QVERIFY(menus.RibbonPopupShowing());
        QCOMPARE(view->parentWidget(), popup);

        // Another tab: its tool bar replaces the first, which returns to the ribbon.
        menus.tabRibbonClick(2);
        QCOMPARE(popup->Tag, 2);
        QCOMPARE(menus.RibbonToolBar(TRibbonTab::Manage)->parentWidget(), popup);
        // Only the parent is checked: the tool bar of tab 4 must have left the pop-up when that of
        // tab 2 came in.
        QVERIFY(view->parentWidget() != popup);

        popup->close();
        QVERIFY(!menus.RibbonPopupShowing());
        // Closing the pop-up hands its tool bar back as well, which the expanded ribbon needs a
        // moment later to show tab 2.
        QVERIFY(menus.RibbonToolBar(TRibbonTab::Manage)->parentWidget() != popup);

        // Expanding shows the tab last opened.
        menus.itToggleRibbonCollapseClick();
        QVERIFY(menus.RibbonExpanded());
        QVERIFY(ShowRibbonExpanded);
        // Tab 2 was opened only in the pop-up, yet it is the current one after expanding: the
        // choice made while collapsed carries over.
        QCOMPARE(menus.tcRibbon->tabData(menus.tcRibbon->currentIndex()).toInt(), 2);
        QVERIFY(menus.RibbonToolBar(TRibbonTab::Manage)->isVisible());
        // While expanded a tab click opens no pop-up.
        menus.tabRibbonClick(5);
        QVERIFY(!menus.RibbonPopupShowing());
    }

    // The rows set the rule: one to three digits after the last percent sign, with nothing behind
    // them, are the index, and what stands before the sign is the path. Otherwise the whole text
    // is the path and the index is 0. "/tmp/100%25%3" splits at the second sign and keeps
    // "/tmp/100%25".
    void historyEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::newRow("plain") << "/home/u/docs%7"
                               << "/home/u/docs" << 7;
        QTest::newRow("three digits") << "/a%999"
                                      << "/a" << 999;
        QTest::newRow("percent in path") << "/tmp/50%off%12"
                                         << "/tmp/50%off" << 12;
        QTest::newRow("percent digits in path") << "/tmp/100%25%3"
                                                << "/tmp/100%25" << 3;
        QTest::newRow("no index") << "/tmp/50%"
                                  << "/tmp/50%" << 0;
        QTest::newRow("four digits") << "/a%1234"
                                     << "/a%1234" << 0;
        QTest::newRow("not digits") << "/a%12b"
                                    << "/a%12b" << 0;
        // A number conversion alone would take "+1" for 1. The characters after the sign have to
        // be digits, so this text stays a path.
        QTest::newRow("signed") << "/a%+1"
                                << "/a%+1" << 0;
        QTest::newRow("no percent") << "/a/b"
                                    << "/a/b" << 0;
        QTest::newRow("virtual") << "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}%2"
                                 << "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}" << 2;
    }
    void historyEntry()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QFETCH(int, index);
        const THistoryMenuEntry entry = SplitHistoryEntry(text);
        QCOMPARE(entry.Path, path);
        QCOMPARE(entry.Index, index);
    }

    // The entries carry path and index apart. Read as menu text, "/b%25" would split into "/b" and
    // 25, so these names show that the paths come through whole.
    void historyMenuEntries()
    {
        THistorique history;
        for (const char *p : {"/a", "/b%25", "/c%1", "/d", "/e"})
            history.AddPath(QString::fromLatin1(p));
        // Counts from 0: of the five paths, index 3 is "/d". That leaves 2, 1 and 0 behind it and
        // 4 ahead.
        history.ChosenPathTagIndex(3); // at "/d"

        // Joins path and index into one text, such as "/e@4", so that a whole list can be compared
        // at once, order included.
        auto pairs = [](const QList<THistoryMenuEntry> &entries) {
            QStringList out;
            for (const auto &e : entries)
                out << e.Path + QLatin1Char('@') + QString::number(e.Index);
            return out;
        };
        // Backward: nearest first, with the indexes the pane jumps to.
        QCOMPARE(pairs(HistoryMenuEntries(THistoryMenuKind::Backward, history, "/d")),
                 QStringList({"/c%1@2", "/b%25@1", "/a@0"}));
        QCOMPARE(pairs(HistoryMenuEntries(THistoryMenuKind::Forward, history, "/d")), QStringList({"/e@4"}));
        // The history lists paths whole, sorted, the current one checked.
        const auto all = HistoryMenuEntries(THistoryMenuKind::History, history, "/b%25");
        // Paths and checked paths are gathered apart: the first list shows that nothing is missing
        // or doubled, the second that exactly one entry has the mark.
        QStringList paths;
        QStringList checked;
        for (const auto &e : all) {
            paths << e.Path;
            if (e.Checked)
                checked << e.Path;
        }
        QCOMPARE(paths, QStringList({"/a", "/b%25", "/c%1", "/d", "/e"}));
        QCOMPARE(checked, QStringList({"/b%25"}));
    }

    // Up to 60 characters stay as they are; from 61 on, the first 50 are kept and three dots
    // follow. An ampersand is doubled because a single one in a Qt menu marks the shortcut letter
    // and is not drawn.
    void menuCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        const QString sixty(60, QLatin1Char('x'));
        QTest::newRow("60 kept") << sixty << sixty;
        QTest::newRow("61 cut") << sixty + "y" << QString(50, QLatin1Char('x')) + "...";
        QTest::newRow("ampersand") << "/a&b"
                                   << "/a&&b";
        // The cut comes first, the doubling second. Here 49 letters and the ampersand make up the
        // 50 characters kept, and the ampersand then becomes two. Doubling first would let the cut
        // fall between the two and leave a single one.
        QTest::newRow("ampersand after cut")
            << QString(49, 'x') + "&" + QString(20, 'z') << QString(49, 'x') + "&&...";
    }
    void menuCaption()
    {
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QCOMPARE(MenuCaptionOfPath(text), caption);
    }

    // Loading skin files: a file without a name, a new skin, a name already loaded answered No
    // (switch, no copy) and Yes (reload), and a file name already in the skins folder (kept).
    void skinFromDisk_data()
    {
        QTest::addColumn<QString>("skinName");
        QTest::addColumn<bool>("preload");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("copied");
        // The columns are the skin's name, whether a skin of that name is loaded beforehand, the
        // answer to the question, whether the target file exists, the expected result and whether
        // the file is copied. The answer matters only in the preloaded rows, as the others ask
        // nothing.
        QTest::newRow("no name") << "" << false << false << false << int(TSkinLoadResult::NotASkin) << false;
        QTest::newRow("new skin") << "Sea" << false << false << false << int(TSkinLoadResult::Loaded) << true;
        QTest::newRow("loaded, No") << "Sand" << true << false << false
                                    << int(TSkinLoadResult::SwitchedToLoaded) << false;
        QTest::newRow("loaded, Yes") << "Moss" << true << true << false << int(TSkinLoadResult::Loaded)
                                     << true;
        // The skin is loaded and becomes the current one all the same; only the copy is left out,
        // because the file already there is not overwritten.
        QTest::newRow("file name taken")
            << "Rock" << false << false << true << int(TSkinLoadResult::LoadedNotCopied) << false;
    }
    // Loaded skins stay in the skin manager from one row to the next. Each row therefore uses a
    // name of its own; a name used twice would count as already loaded and bring up the question.
    void skinFromDisk()
    {
        QFETCH(QString, skinName);
        QFETCH(bool, preload);
        QFETCH(bool, answerYes);
        QFETCH(bool, fileThere);
        QFETCH(int, result);
        QFETCH(bool, copied);
        QTemporaryDir dir;
        // Made by the test only when a file is to lie there already. In the other rows that copy,
        // loading the skin has to create the folder.
        const QString skinsDir = dir.filePath("data/Skins");
        const QByteArray body =
            "[Skin]\nName=" + skinName.toUtf8() + "\n[Panel]\nNormal.Body=0:#102030,-,-,-\n";
        const QString source = dir.filePath("mine.skn");
        writeFile(source, body);
        if (preload) {
            const QString older = dir.filePath("older.skn");
            // The older file has the same name but no colours. That is what lets the check at the
            // end tell a replaced entry from the old one.
            writeFile(older, "[Skin]\nName=" + skinName.toUtf8() + "\n");
            QCOMPARE(SkinManager().AddSkinFromFile(older), skinName);
            // Back to another skin, so that the name compared after the load shows a real switch
            // and not the state left by the preload.
            SkinManager().SetSkin(QStringLiteral("Default"));
        }
        if (fileThere) {
            QVERIFY(QDir().mkpath(skinsDir));
            writeFile(skinsDir + "/mine.skn", "theirs");
        }
        QStringList asked;
        // Stands for the question box: it notes the name asked about and gives the row's answer.
        const auto outcome = LoadSkinFromDisk(source, skinsDir, [&](const QString &name) {
            asked << name;
            return answerYes;
        });
        QCOMPARE(int(outcome), result);
        // Asked once when the name was loaded, and not at all otherwise. A second question for the
        // same load would make the list longer and fail.
        QCOMPARE(asked, preload ? QStringList{skinName} : QStringList{});
        if (result != int(TSkinLoadResult::NotASkin))
            QCOMPARE(SkinManager().CurrentSkinName().toLower(), skinName.toLower());
        const QByteArray there = readFile(skinsDir + "/mine.skn");
        if (copied)
            QCOMPARE(there, body);
        else
            QCOMPARE(there, fileThere ? QByteArray("theirs") : QByteArray());
        // Nothing but the skin is left in the folder.
        const QStringList left = QDir(skinsDir).entryList(QDir::Files | QDir::Hidden);
        // Hidden files are listed too, so a leftover with a leading dot would be found. A folder
        // that was never made gives an empty list, which is what the rows without a copy expect.
        QCOMPARE(left, (copied || fileThere) ? QStringList{"mine.skn"} : QStringList{});
        // Only the row answered Yes gets here. Its preloaded entry had no colours, so any colour
        // now comes from the file just read.
        if (answerYes) // the file's colours replaced the loaded entry
            QVERIFY(!SkinManager().CurrentSkin().HasNoColours());
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // A skin file in Windows-1252 is known by its name as the skin manager reads it: loading it
    // again asks before replacing the loaded one.
    void skinNameInWindows1252()
    {
        QTemporaryDir dir;
        // The byte fc is the u with dots in Windows-1252 and is not valid UTF-8. The letter n
        // after it is no hexadecimal digit, so the escape ends where it should.
        const QByteArray body = "[Skin]\nName=Gr\xfcn\n[Panel]\nNormal.Body=0:#102030,-,-,-\n";
        writeFile(dir.filePath("older.skn"), body);
        const QString name = SkinManager().AddSkinFromFile(dir.filePath("older.skn"));
        QCOMPARE(name, QStringLiteral("Gr\u00fcn"));
        SkinManager().SetSkin(QStringLiteral("Default"));
        writeFile(dir.filePath("mine.skn"), body);
        QStringList asked;
        // The same file under another name. The question comes only if the name is decoded as it
        // was the first time; read as UTF-8 it would differ from the loaded one and the skin would
        // pass as new.
        const auto outcome = LoadSkinFromDisk(dir.filePath("mine.skn"), dir.filePath("data/Skins"), [&](const QString &n) {
            asked << n;
            return false;
        });
        QCOMPARE(asked, QStringList{name});
        QCOMPARE(int(outcome), int(TSkinLoadResult::SwitchedToLoaded));
        QCOMPARE(SkinManager().CurrentSkinName(), name);
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // Covers the bar, the "Navigate" menu and the bar again after a deletion. The list may keep
    // its entries in another order than they were added, so the checks go by index or by content
    // and not by a fixed place.
    void favoritesBar()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("one")));
        QVERIFY(QDir().mkpath(dir.filePath("two")));
        TQBFavList favs;
        for (const auto &[folder, alias] : {std::pair{"one", "R&D"}, std::pair{"two", "Plain"}}) {
            PIDL pidl;
            ShellFolder::pidlOfPath(dir.filePath(folder), pidl);
            QVERIFY(!pidl.isNull());
            QVERIFY(favs.AddFav(pidl, QString(), QString::fromLatin1(alias)));
        }
        FakeHost host;
        // Set before Install, which fills the bar from the list.
        host.favs = &favs;
        TMainMenus menus(host);
        menus.Install();
        const QList<QAction *> items = menus.tbFavTabs->actions();
        // The manager's button comes first and the favorites follow, so the action at place i
        // belongs to favorite i - 1. The same number is in the action's data.
        QCOMPARE(items.size(), 1 + favs.Count());
        QCOMPARE(items.first(), host.ActionByName("ActFavoritesManager"));
        QStringList captions;
        for (int i = 1; i < items.size(); ++i) {
            captions << items.at(i)->text();
            QCOMPARE(items.at(i)->data().toInt(), i - 1);
            QCOMPARE(items.at(i)->toolTip(), favs.GetHint(i - 1));
        }
        // Doubled so that the button shows "R&D" and does not take the D for a shortcut letter.
        QVERIFY(captions.contains("R&&D"));
        // The "Navigate" menu lists them by index and alias as stored.
        menus.MainMenuClick(menus.ClassicMenu(TClassicMenu::Navigate));
        QStringList nav;
        // Separators and entries without data are passed over, which leaves those that carry a
        // favorite's index.
        for (QAction *a : menus.mnuNavFavorites->actions())
            if (!a->isSeparator() && a->data().isValid())
                nav << a->text();
        QCOMPARE(nav.size(), 2);
        // The expected number depends on where the list put the alias: "0 R&D" if it is the first,
        // "1 R&D" if it is the second.
        QVERIFY(nav.contains(QString::number(favs.GetAlias(0) == "R&D" ? 0 : 1) + " R&D"));
        // Rebuilt after a change.
        favs.DeleteFavItem(0);
        // The bar is brought up to date by this call. Two actions remain: the manager's and that
        // of the favorite not deleted.
        menus.TbFavTabsUpdate();
        QCOMPARE(menus.tbFavTabs->actions().size(), 2);
    }

    // Items dropped on the launcher: after the last button they are appended in order; on a
    // separator they are inserted at its place (the last dropped first); on a folder button
    // they are copied, or moved with Shift, into that folder.
    void launcherDrop_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("handed");
        QTest::newRow("after last") << "empty" << false << QStringList{"a.sh", "|", "dest", "c.sh", "d.sh"}
                                    << "";
        // The separator is at place 1. c.sh goes in there and gives a, c, separator, dest; d.sh
        // then goes in at the same place 1 and pushes c.sh on, which gives a, d, c, separator,
        // dest.
        QTest::newRow("on separator")
            << "separator" << false << QStringList{"a.sh", "d.sh", "c.sh", "|", "dest"} << "";
        // A drop on a folder leaves the launcher's own order alone. The paths go to the host,
        // whose note ends in 1 for a copy and 2 for a move.
        QTest::newRow("on folder") << "folder" << false << QStringList{"a.sh", "|", "dest"} << "dest (1)";
        QTest::newRow("on folder, Shift")
            << "folder" << true << QStringList{"a.sh", "|", "dest"} << "dest (2)";
    }
    void launcherDrop()
    {
        QFETCH(QString, target);
        QFETCH(bool, shift);
        QFETCH(QStringList, order);
        QFETCH(QString, handed);
        QTemporaryDir dir;
        for (const char *name : {"a.sh", "c.sh", "d.sh"}) {
            writeFile(dir.filePath(name), "#!/bin/sh\nexit 0\n");
            // Files that QFile creates are not executable, so the owner's right to run them is
            // added to make these scripts count as programs.
            QFile::setPermissions(dir.filePath(name),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QVERIFY(QDir().mkpath(dir.filePath("dest")));
        auto pidl = [&](const QString &name) {
            PIDL p;
            ShellFolder::pidlOfPath(dir.filePath(name), p);
            return p;
        };

        FakeHost host;
        // The window owns the tool bar, and the launcher works on it. The launcher is declared
        // after the host and before the menus, so on leaving the test the menus go first, then the
        // launcher, then the window with the tool bar.
        auto *toolbar = new QToolBar(QStringLiteral("Application launcher"), &host.window);
        toolbar->setObjectName(QStringLiteral("TBXTbAppBar"));
        TAppBar appBar(toolbar);
        // Points the launcher's settings at the temporary folder. The rows that change the
        // launcher look for this file afterwards to see that it was saved.
        appBar.FIniPath = dir.filePath("QBFavorites.ini");
        appBar.AppendAppToBar(pidl("a.sh"), false);
        // An empty PIDL makes a separator. The launcher thus has a.sh at 0, the separator at 1 and
        // the folder at 2, and the places below are taken from these numbers.
        appBar.AppendAppToBar(PIDL(), false);
        appBar.AppendAppToBar(pidl("dest"), true);
        QCOMPARE(appBar.Count(), 3);
        host.appBar = &appBar;
        TMainMenus menus(host);
        menus.Install();
        // Puts the launcher on a row of its own in the top area, so there is free space to the
        // right of its last button for the "empty" target.
        host.window.addToolBarBreak();
        host.window.addToolBar(Qt::TopToolBarArea, toolbar);
        host.window.resize(900, 400);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));

        QPoint at;
        // Button positions are known only once the tool bar has been laid out, hence after the
        // window is exposed. The points are in the tool bar's own coordinates, as the drop expects
        // them.
        const QRect last = toolbar->actionGeometry(appBar.ButtonAction(2));
        if (target == "empty")
            at = QPoint(last.right() + 40, last.center().y());
        else if (target == "separator")
            at = toolbar->actionGeometry(appBar.ButtonAction(1)).center();
        else
            at = last.center();
        // Guards the "empty" case, whose point lies 40 pixels past the last button: outside the
        // tool bar it would test nothing.
        QVERIFY(toolbar->rect().contains(at));
        QVERIFY(menus.DropPIDLTargetAppBarDrop(at, shift, {dir.filePath("c.sh"), dir.filePath("d.sh")}));

        QStringList now;
        for (int i = 0; i < appBar.Count(); ++i)
            now << (appBar.Rec(i)->IsSeparator ? QStringLiteral("|")
                                               : QFileInfo(appBar.Rec(i)->Path).fileName());
        QCOMPARE(now, order);
        if (handed.isEmpty()) {
            QVERIFY(host.dropped.isEmpty());
            QVERIFY(QFileInfo::exists(appBar.FIniPath)); // the launcher was saved
        } else {
            // The note is waited for because the folder's button is resolved in the background.
            // Both files arrive in one call, in the order they were dropped.
            QTRY_COMPARE(host.dropped, // once the button's folder answered
                         QStringList{dir.filePath("c.sh") + "," + dir.filePath("d.sh") + " -> " + handed});
        }
    }

    // The "Run" box splits what is typed into words and starts the program with them: shell
    // characters reach it as plain arguments. A program that cannot start is reported.
    // "System tools" offers the desktop's dialogs found as it opens: one installed, or removed,
    // since the start shows, or goes.
    void systemToolsFoundAsTheMenuOpens()
    {
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH");
        // The search path is now one empty folder, so tools installed on the machine have no
        // influence on what the menu finds.
        qputenv("PATH", bin.path().toLocal8Bit());
        FakeHost host;
        TMainMenus menus(host);
        menus.Install();
        QAction *display = menus.QBOtherSysWiz1->findChild<QAction *>(QStringLiteral("QBDisplayProps1"));
        QAction *shutdown = menus.QBOtherSysWiz1->findChild<QAction *>(QStringLiteral("QBShutDown1"));
        QVERIFY(display && shutdown);
        const QString tool = bin.filePath(QStringLiteral("xfce4-display-settings"));
        writeFile(tool, "#!/bin/sh\n");
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Sends the signal that opening the menu would send, so the search runs without a menu on
        // the screen.
        Q_EMIT menus.QBOtherSysWiz1->aboutToShow();
        // Kept in variables and checked after PATH is restored: a failed QVERIFY returns at once
        // and would leave the changed path to the tests that follow. The shutdown entry shows that
        // an entry without its program stays hidden while another is shown.
        const bool shown = display->isVisible(), shutdownShown = shutdown->isVisible();
        QVERIFY(QFile::remove(tool));
        Q_EMIT menus.QBOtherSysWiz1->aboutToShow();
        const bool shownAfterRemoval = display->isVisible();
        qputenv("PATH", path);
        QVERIFY(shown);
        QVERIFY(!shutdownShown);
        QVERIFY(!shownAfterRemoval);
    }

    void runBox_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("program") << true;
        QTest::newRow("unknown program") << false;
    }
    void runBox()
    {
#ifndef QB_RECORDER
        QSKIP("the launch recorder is not built");
#else
        QFETCH(bool, known);
        QTemporaryDir dir;
        const QString record = dir.filePath("record");
        // The started program inherits this variable and writes the arguments it got to the file
        // named there.
        qputenv("QB_RECORD_FILE", record.toLocal8Bit());
        const QString program = known ? QStringLiteral(QB_RECORDER) : dir.filePath("no-such-program");
        QStringList errors;
        // The handler holds a reference to `errors`, a local of this test. It is taken out again
        // right after the click, before that list can go away.
        SetShowErrorDlgHandler([&](const QString &, const QString &text) { errors << text; });
        FakeHost host;
        TMainMenus menus(host);
        menus.Install();
        // Answers the modal dialog in place of a user, so it has to be in place before the click
        // below. A dialog without the command field is rejected, so that the test does not hang on
        // it.
        const ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("edtCommand"));
            if (!edit)
                return int(QDialog::Rejected);
            // The quotes hold "two words" together as one argument. A shell would end the command
            // at the semicolon and run touch, which would create the file "pwned"; here the words
            // must reach the program as they are.
            edit->setText(program + QStringLiteral(" \"two words\" ; touch ") + dir.filePath("pwned"));
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        menus.QBRun1Click();
        SetShowErrorDlgHandler({});
        if (known) {
            // The program runs on its own, so its file appears some time after the click returns.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
            const QList<QByteArray> parts = readFile(record).split('\0');
            // The arguments are separated by zero bytes, which cannot occur inside one. The first
            // part is passed over; the four after it are what was typed behind the program's name.
            QCOMPARE(parts.mid(1, 4),
                     (QList<QByteArray>{"two words", ";", "touch", dir.filePath("pwned").toUtf8()}));
            QVERIFY(errors.isEmpty());
        } else {
            // One message and no more, and it names the program that could not be started.
            QCOMPARE(errors.size(), 1);
            QVERIFY(errors.first().contains(program));
        }
        // Checked in both rows: no shell may have carried out the second half of the line.
        QVERIFY(!QFileInfo::exists(dir.filePath("pwned")));
#endif
    }

    // Over a real pane: the backward menu lists the folders before the current one, nearest
    // first, and a click goes back to the one chosen; the "File" menu names the current folder.
    void paneHistoryMenus()
    {
        test::PaneHarness h;
        for (const char *name : {"one", "two&more", "three"})
            h.makeFolder(QString::fromLatin1(name));
        // The order of opening makes the history: "one", "two&more", then "three" as the current
        // folder.
        for (const char *name : {"one", "two&more", "three"})
            QVERIFY(h.open(h.path(QString::fromLatin1(name))));

        // Gives the same pane as the focused and as the left one. "ActBackward" works on the pane
        // in focus, "ActForwardL" on the left one, so both menus read the same history.
        struct PaneHost : FakeHost {
            TFrame2 *pane = nullptr;
            TFrame2 *FocusedPane() override { return pane; }
            TFrame2 *LeftPane() override { return pane; }
        } host;
        host.pane = h.pane;
        TMainMenus menus(host);
        menus.Install();

        QMenu *back = menus.HistoryMenu(QStringLiteral("ActBackward"));
        // Menus of this kind are filled on request from the pane's history, so the call is
        // repeated whenever the history has moved.
        menus.FillHistoryMenu(back, QStringLiteral("ActBackward"));
        QStringList hints;
        for (QAction *a : back->actions())
            hints << a->toolTip();
        // Nearest first, with the ampersand doubled in the hint too. The current folder "three" is
        // not listed.
        QCOMPARE(hints, QStringList({h.path("two&&more"), h.path("one")}));
        // The display names replace the paths once a worker has read them.
        auto captions = [back] {
            // Reads the texts afresh at each call, because the waiting check below calls it until
            // the names have come in.
            QStringList texts;
            for (QAction *a : back->actions())
                texts << a->text();
            return texts;
        };
        QTRY_COMPARE_WITH_TIMEOUT(captions(), QStringList({"two&&more", "one"}), 5000);
        QCOMPARE(menus.HistoryMenu(QStringLiteral("ActForwardL"))->actions().size(), 0);

        // The last entry is the farthest, "one", so this goes back two steps at once.
        back->actions().last()->trigger();
        QVERIFY(h.settle());
        QCOMPARE(h.pane->ReturnPath(), h.path("one"));
        menus.FillHistoryMenu(menus.HistoryMenu(QStringLiteral("ActForwardL")),
                              QStringLiteral("ActForwardL"));
        // From "one", both folders opened after it lie ahead: going back keeps them in the
        // history.
        QCOMPARE(menus.HistoryMenu(QStringLiteral("ActForwardL"))->actions().size(), 2);

        QVERIFY(h.open(h.path("two&more")));
        menus.MainMenuClick(menus.ClassicMenu(TClassicMenu::File));
        // The title goes through the same shortening and doubling as the history captions, so a
        // folder named "two&more" appears with two ampersands in the text.
        QCOMPARE(menus.QBCurrentMainDir1->title(), MenuCaptionOfPath(h.pane->FPathDisplayName));
        QVERIFY(menus.QBCurrentMainDir1->title().contains("two&&more"));
        QVERIFY(menus.QBShellNew1->menuAction()->isVisible());
    }

    // "Load from disk" through its dialogs: the picker starts in the data folder's Skins (made
    // for it); a file without a skin name is refused with the error message.
    void skinFromDiskDialog()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("broken.ini");
        // It has the section of a skin file but no name in it, which is enough to be refused.
        writeFile(file, "[Skin]\nTitle=none\n");
        QStringList seen;
        // Serves the two dialogs that come one after the other, the file picker and then the
        // message box, and notes each in `seen`. Any other dialog is rejected.
        const ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *picker = qobject_cast<QFileDialog *>(&d)) {
                // Noted before the folder is changed, as this is the place where the picker
                // opened.
                seen << QStringLiteral("picker in ") + picker->directory().absolutePath();
                picker->setDirectory(dir.path());
                picker->selectFile(file);
                // QFileDialog keeps accept() protected, so it is called by name through the
                // meta-object. The direct call has finished before the next line reads the result.
                QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
                return picker->result();
            }
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                seen << box->text();
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        });
        FakeHost host;
        TMainMenus menus(host);
        menus.Install();
        const QString before = SkinManager().CurrentSkinName();
        menus.QBSkinFromDiskClick();
        // The order counts as well: the picker first, the refusal after it, and nothing else.
        QCOMPARE(seen, QStringList({QStringLiteral("picker in ") + QDir(DataDir + "Skins").absolutePath(),
                                    QStringLiteral("Not a correct skin file")}));
        QCOMPARE(SkinManager().CurrentSkinName(), before);
        // The refused file must not have been copied, and the skin in use above must be the one
        // from before.
        QVERIFY(QDir(DataDir + "Skins").entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TestMainMenus)
#include "tst_frmMainMenus.moc"
