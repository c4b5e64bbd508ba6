// SPDX-License-Identifier: GPL-3.0-or-later
// Every action of the main window, in the ribbon and in the classic layout, run as a user runs it
// (its shortcut where it has one, else its entry in that layout's menus or bars) in a real
// window on real folders, must change something a user sees: a widget, a folder, a selection, the
// clipboard, a dialog, a menu, a program started, or a setting. Dialogs are answered "Cancel";
// programs are a recorder that writes down its start.
#include <QAbstractItemView>

#include "tests/app/MainWindowFixture.h"

#include "app/MainToolLaunch.h"
#include "app/frmMainMenus.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/SpTBXSkins.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/framePanelDrive.h"
#include "frmLV/frmLVSearchPanel.h"
#include "frmLV/QBHintWindow.h"
#include "frmLV/frmShellTree.h"
#include "models/frmFilter.h"
#include "platform/FolderWatcher.h"
#include "viewer/QBListerManager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace
{

// What an action needs around it to show what it does.
enum class Setup {
    None,        // the left list focused on "alpha.txt", nothing selected
    Folder,      // the left list focused on its folder "sub"
    Right,       // the right list focused on "gamma.txt"
    Selected,    // "alpha.txt" selected
    OtherMode,   // both panes in a view mode other than the action's
    Back,        // the left pane has a folder to go back to
    Forward,     // ... and one to go forward to
    TwoTabs,     // the left pane has two folder tabs
    LockedTab,   // ... the active one locked
    Favorites,   // two favorites, the bar's menu opened on the second
    GoneFavorite,// a favorite whose folder is gone
    DrivePanel,  // the left drive panel open
    Split,       // the sides at 35 / 65
    Clipboard,   // the right pane's "gamma.txt" copied to the clipboard
    Viewer,      // a viewer process running
    SavedSelection,
    Unseen,      // a file added that the lists have not shown yet
};

struct ActionCase {
    const char *Name;
    Setup Before = Setup::None;
    bool MenuWithItems = false; // the menu it pops up lists something
};

// Actions that show no effect in this window yet, each with what is known of why: expected to
// fail, so that the one that starts working is reported (XPASS) and taken off this list.
struct KnownDead {
    const char *Name;
    const char *Why;
    const char *Layout = nullptr; // "classic" or "ribbon" when only there
};
const std::vector<KnownDead> kKnownDead = {};

// Actions whose effect shows on some runs only: skipped with the reason until understood.
const std::vector<KnownDead> kUnsettled = {};

const char *unsettledReason(const char *name)
{
    for (const KnownDead &d : kUnsettled)
        if (qstrcmp(d.Name, name) == 0)
            return d.Why;
    return nullptr;
}

const char *knownDeadReason(const char *name, bool classic)
{
    for (const KnownDead &d : kKnownDead)
        if (qstrcmp(d.Name, name) == 0 && (!d.Layout || qstrcmp(d.Layout, classic ? "classic" : "ribbon") == 0))
            return d.Why;
    return nullptr;
}

// Every action of the window but the two without caption or handler (actDummy, ActDummySort).
const ActionCase kCases[] = {
    {"actNewInstance"},
    {"actNewInstanceAdmin"},
    {"ActSendToTray"},
    {"ActCloseToTray"},
    {"ActNetConnect"},
    {"ActNetDisconnect"},
    {"ActDiskProperties"},
    {"ActImmersiveTheme"},
    {"ActPreferences"},
    {"ActCmdLine"},
    {"ActCmdLineAdmin"},
    {"ActCloseAllListers", Setup::Viewer},
    {"ActShowHideAppBar"},
    {"ActDisplayAppBarWithBigIcons"},
    {"ActShowHideCentreBar"},
    {"ActShowMainTB"},
    {"ActShowLListTB"},
    {"ActShowRListTB"},
    {"ActShowHideFavtab"},
    {"ActFolderTabBottom"},
    {"actShowHideFolderTab"},
    {"actShowHideFolderTabL"},
    {"actShowHideFolderTabR"},
    {"actTCFShowHideTabFolders"},
    {"ActGotoRoot"},
    {"ActGotoRootL"},
    {"ActGotoRootR"},
    {"ActGoUpDir"},
    {"ActGoUpDirL"},
    {"ActGoUpDirR"},
    {"ActRefresh", Setup::Unseen},
    {"ActRefreshL", Setup::Unseen},
    {"ActRefreshR", Setup::Unseen},
    {"ActRefreshBoth", Setup::Unseen},
    {"ActBackward", Setup::Back},
    {"ActBackwardL", Setup::Back},
    {"ActBackwardR", Setup::Back},
    {"ActForward", Setup::Forward},
    {"ActForwardL", Setup::Forward},
    {"ActForwardR", Setup::Forward},
    {"ActHistory", Setup::Back, true},
    {"ActHistoryL", Setup::Back, true},
    {"ActHistoryR", Setup::Back, true},
    {"ActLeftIsRight"},
    {"ActInvertLists"},
    {"ActOpenInOppositePaneL", Setup::Folder},
    {"ActOpenInOppositePaneR", Setup::Right},
    {"ActExecuteShell", Setup::Folder},
    {"ActForceInArchive", Setup::Folder},
    {"ActEditPath"},
    {"ActShowCtxtMenuDir"},
    {"ActShowPopupLst"},
    {"ActPropDir"},
    {"ActShowCtxtItem"},
    {"ActShowPropItem"},
    {"ActShowTooltip"},
    {"ActCutItems"},
    {"ActCopyItems"},
    {"ActPasteItems", Setup::Clipboard},
    {"ActRecycle"},
    {"ActKill"},
    {"ActCopyToOtherList"},
    {"ActMoveToOtherList"},
    {"ActMakeShortcut"},
    {"ActRename"},
    {"ActMakeDir"},
    {"ActCalcDirsSizes", Setup::Folder},
    {"ActCalcOneDirSize", Setup::Folder},
    {"actCreateArchive"},
    {"actUnArchive"},
    {"ActCopyFileName"},
    {"ActCopyFileName83"},
    {"ActCopyFileDir"},
    {"ActCopyFileDir83"},
    {"ActCopyFilePath"},
    {"ActCopyFilePath83"},
    {"ActCopyFileNameList"},
    {"ActCopyFileNameList83"},
    {"ActCopyFileDirList"},
    {"ActCopyFileDirList83"},
    {"ActCopyFilePathList"},
    {"ActCopyFilePathList83"},
    {"ActSelAllItems"},
    {"ActSelOnlyFiles"},
    {"ActDeselAll", Setup::Selected},
    {"ActInvertSel"},
    {"ActRestoreSelection", Setup::SavedSelection},
    {"actFilterSetting"},
    {"actFilterSelection"},
    {"actFilterDeselection"},
    {"ActReport", Setup::OtherMode},
    {"ActReportL", Setup::OtherMode},
    {"ActReportR", Setup::OtherMode},
    {"ActReportLarge", Setup::OtherMode},
    {"ActReportLargeL", Setup::OtherMode},
    {"ActReportLargeR", Setup::OtherMode},
    {"ActIcons", Setup::OtherMode},
    {"ActIconsL", Setup::OtherMode},
    {"ActIconsR", Setup::OtherMode},
    {"ActList", Setup::OtherMode},
    {"ActListL", Setup::OtherMode},
    {"ActListR", Setup::OtherMode},
    {"ActThumbs", Setup::OtherMode},
    {"ActThumbsL", Setup::OtherMode},
    {"ActThumbsR", Setup::OtherMode},
    {"ActFlow", Setup::OtherMode},
    {"ActFlowL", Setup::OtherMode},
    {"ActFlowR", Setup::OtherMode},
    {"ActShowHideHiddenItems"},
    {"ActSortFolder"},
    {"ActSortWithLogicalOrder"},
    {"ActLVCheckBoxes"},
    {"ActLVRectangleMarquee"},
    {"ActThumbInInfoTip"},
    {"ActLVAutoShowInfotip"},
    {"ActShowHideDrivePaneL"},
    {"ActShowHideDrivePaneR"},
    {"ActShowHideTreeL"},
    {"ActShowHideTreeR"},
    {"actMaximizeLeft", Setup::Split},
    {"actMaximizeRight", Setup::Split},
    {"actEqualizeBothPanels", Setup::Split},
    {"act20_80", Setup::Split},
    {"act30_70", Setup::Split},
    {"act40_60", Setup::Split},
    {"act50_50", Setup::Split},
    {"act60_40", Setup::Split},
    {"act70_30", Setup::Split},
    {"act80_20", Setup::Split},
    {"ActOpenThisItem", Setup::Favorites},
    {"ActInvertSort", Setup::Favorites},
    {"ActAddLeftPathToFav"},
    {"ActAddRightPathToFav", Setup::Right},
    {"ActDeleteThisItem", Setup::Favorites},
    {"ActDeleteAll", Setup::Favorites},
    {"ActDeleteUnexistingPaths", Setup::GoneFavorite},
    {"ActFavoritesManager", Setup::Favorites},
    {"ActQuickView"},
    {"ActQuickViewOut"},
    {"ActEdit"},
    {"ActSearchForShellItem"},
    {"actDiff"},
    {"actDiffPaths"},
    {"actHash"},
    {"ActEscape", Setup::DrivePanel},
    {"actTCFNew"},
    {"actTCFNewBack"},
    {"actTCFDelete", Setup::TwoTabs},
    {"actTCFDeleteByMenu", Setup::TwoTabs},
    {"actTCFScrollLeft", Setup::TwoTabs},
    {"actTCFScrollRight", Setup::TwoTabs},
    {"actTCFToggleLock"},
    {"actTCFAllUnlocked", Setup::LockedTab},
    {"ActExitQB"},
};

// Records and dismisses whatever pops up: menus (which may run their own event loop) and
// dialogs that are not shown through the program's runner.
class PopupWatcher : public QObject
{
public:
    QStringList Seen;
    PopupWatcher()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { sweep(); });
        m_timer.start();
    }
    void sweep()
    {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            const int items = qobject_cast<QMenu *>(popup) ? int(popup->actions().size()) : -1;
            Seen << QStringLiteral("popup %1 %2 items=%3")
                        .arg(QLatin1String(popup->metaObject()->className()), popup->objectName())
                        .arg(items);
            popup->close();
        }
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            Seen << QStringLiteral("modal ") + QLatin1String(modal->metaObject()->className());
            modal->reject();
        }
    }

private:
    QTimer m_timer;
};

} // namespace

class tst_MainWindowActions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right, m_record;
    std::unique_ptr<TfrmMainGui> m_window;
    bool m_classic = false;
    QStringList m_dialogs;
    std::unique_ptr<ScopedModalDialogRunner> m_runner;
    QHash<QString, bool> m_startChecks; // each check mark of the window as it opened


    void writeFixtureFiles()
    {
        QDir().mkpath(m_left + QStringLiteral("/sub"));
        QDir().mkpath(m_right + QStringLiteral("/sub2"));
        for (const QString &f : {m_left + QStringLiteral("/alpha.txt"), m_left + QStringLiteral("/beta.txt"),
                                 m_left + QStringLiteral("/sub/inner.txt"), m_right + QStringLiteral("/gamma.txt")})
            if (!QFile::exists(f))
                writeFile(f, "some text\n");
        QFile::remove(m_left + QStringLiteral("/fresh.txt"));
        QFile::remove(m_right + QStringLiteral("/fresh.txt"));
    }

    // The editor F4 starts is the recorder, set as a user sets it: in the settings the window
    // reads as it opens.
    static void writeEditorSetting()
    {
        IniDocument ini(IniFilePath);
        ini.writeString(QStringLiteral("Editors"), QStringLiteral("Default"), QStringLiteral("\"" QB_RECORDER "\" %1"));
        QVERIFY(ini.save());
    }

    TfrmMainGui &window(bool classic)
    {
        if (m_window && (!m_window->isVisible() || m_classic != classic))
            m_window.reset();
        if (!m_window) {
            writeOfflineSettings(IniFilePath);
            writeEditorSetting();
            m_window = std::make_unique<TfrmMainGui>();
            m_classic = classic;
            m_window->resize(1200, 760);
            if (classic)
                m_window->Menus()->itSwitchToMenuUIClick();
            else
                m_window->Menus()->itSwitchToRibbonUIClick();
            showActive(*m_window);
            m_startChecks.clear();
            for (QAction *a : m_window->Actions())
                if (a->isCheckable())
                    m_startChecks.insert(a->objectName(), a->isChecked());
        }
        return *m_window;
    }

    static bool goTo(TFrame2 *pane, const QString &path)
    {
        // A change of folder still under way (an earlier row's "Invert panes") lands first: the pane
        // names its folder only once it has moved.
        if (!settle(pane))
            return false;
        if (pane->FPath != path)
            pane->ChangePath(path);
        return settle(pane);
    }

    // The window as every case starts from it.
    void reset(TfrmMainGui &w)
    {
        writeFixtureFiles();
        // What earlier rows switched (bars, folder tabs, settings) is switched back, as a user
        // would, so that each row starts from the window as it opened.
        for (QAction *a : w.Actions()) {
            const auto start = m_startChecks.constFind(a->objectName());
            if (start != m_startChecks.cend() && a->isChecked() != *start && a->isEnabled())
                a->trigger();
        }
        for (QTabWidget *tabs : {w.PCLeft, w.PcRight}) {
            if (QWidget *page = w.SearchPage(tabs))
                w.RemoveSearchTab(tabs, page->findChild<TFrame2 *>());
            tabs->setCurrentIndex(0);
        }
        GetListerManager().Clear();
        for (TFrame2 *pane : {w.Frame21, w.Frame22}) {
            TPaneGlue *glue = glueOf(pane);
            glue->HideDrivesPane();
            glue->HideAlternativeView();
            if (glue->TreeVisible())
                glue->spShellTreeClick();
            if (!pane->SpTBXPnlTabFolder->isVisibleTo(pane))
                glue->ShowHideTabFoldersClick();
            if (TTabFolder *folder = glue->TabFolder()) {
                for (int i = 0; i < folder->Count(); ++i)
                    folder->Item(i)->Lock = false;
                while (folder->Count() > 1)
                    glue->CloseThisPageClick(folder->Count() - 1);
            }
        }
        QVERIFY(goTo(w.Frame21, m_left));
        QVERIFY(goTo(w.Frame22, m_right));
        for (TFrame2 *pane : {w.Frame21, w.Frame22}) {
            pane->tbToolRefreshClick(true);
            QVERIFY(settle(pane));
            pane->MyFrmLVControler()->DeselectAll();
        }
        QGuiApplication::clipboard()->clear();
        QFile::remove(m_record);
        m_dialogs.clear();
        focusItem(w, w.Frame21, QStringLiteral("alpha.txt"));
    }

    void prepare(TfrmMainGui &w, const ActionCase &c)
    {
        TFrame2 *left = w.Frame21;
        switch (c.Before) {
        case Setup::None:
            break;
        case Setup::Folder:
            focusItem(w, left, QStringLiteral("sub"));
            break;
        case Setup::Right:
            focusItem(w, w.Frame22, QStringLiteral("gamma.txt"));
            break;
        case Setup::Selected:
            left->MyFrmLVControler()->SetItemSelected(indexOf(left, QStringLiteral("alpha.txt")), true);
            break;
        case Setup::OtherMode: {
            const QString name = QLatin1String(c.Name);
            const bool list = name.startsWith(QLatin1String("ActList"));
            for (const char *side : {"L", "R"})
                w.Action(QLatin1String(list ? "ActIcons" : "ActList") + QLatin1String(side))->trigger();
            break;
        }
        case Setup::Back:
        case Setup::Forward:
            for (TFrame2 *pane : {left, w.Frame22}) {
                const QString home = pane->FPath;
                QVERIFY(goTo(pane, home + (pane == left ? QStringLiteral("/sub") : QStringLiteral("/sub2"))));
                if (c.Before == Setup::Back)
                    continue;
                pane->tbHistPrevClick();
                QVERIFY(settle(pane));
                QCOMPARE(pane->FPath, home);
            }
            focusItem(w, left, QString(c.Before == Setup::Back ? QStringLiteral("inner.txt") : QStringLiteral("alpha.txt")));
            break;
        case Setup::TwoTabs:
        case Setup::LockedTab:
            glueOf(left)->NewPageClick();
            QVERIFY(goTo(left, m_left + QStringLiteral("/sub")));
            if (c.Before == Setup::LockedTab)
                glueOf(left)->ToggleLockPageClick();
            focusItem(w, left, QStringLiteral("inner.txt"));
            break;
        case Setup::Favorites:
        case Setup::GoneFavorite: {
            TQBFavList &favs = *w.MyQBFavList;
            while (favs.Count() > 0)
                favs.DeleteFavItem(0);
            favs.AddFav(PathToPIDL(nullptr, m_left), QString(), QStringLiteral("a here"));
            if (c.Before == Setup::GoneFavorite) {
                QDir().mkpath(m_tmp.filePath(QStringLiteral("gone")));
                favs.AddFav(PathToPIDL(nullptr, m_tmp.filePath(QStringLiteral("gone"))), QString(), QStringLiteral("gone"));
                QDir(m_tmp.filePath(QStringLiteral("gone"))).removeRecursively();
            } else {
                favs.AddFav(PathToPIDL(nullptr, m_right + QStringLiteral("/sub2")), QString(), QStringLiteral("b there"));
            }
            favs.SortList();
            w.Menus()->TbFavTabsUpdate();
            // The bar's menu was opened on the second one.
            w.Menus()->PopUpFavTntTag = 1;
            break;
        }
        case Setup::DrivePanel:
            // Open, with the focus on its buttons (it folds when the focus leaves it).
            glueOf(left)->ShowDrivesPane();
            QTRY_VERIFY_WITH_TIMEOUT(glueOf(left)->FrmPanelDrive1->isAncestorOf(QApplication::focusWidget()), 20000);
            QVERIFY(glueOf(left)->FrmPanelDrive1->OpenMode());
            QCOMPARE(w.FrmLVFocused.data(), left);
            break;
        case Setup::Split: {
            const int total = w.LeftSideWidth() + w.RightSideWidth();
            w.SetLeftSideWidth(total * 35 / 100);
            break;
        }
        case Setup::Clipboard:
            focusItem(w, w.Frame22, QStringLiteral("gamma.txt"));
            w.Frame22->CopySelectionToClipboard();
            QVERIFY(QGuiApplication::clipboard()->mimeData()->hasUrls());
            focusItem(w, left, QStringLiteral("alpha.txt"));
            break;
        case Setup::Viewer:
            QVERIFY(GetListerManager().CreateNewQBLister({m_left + QStringLiteral("/alpha.txt")}, false, false,
                                                         nullptr, QString()));
            QTRY_VERIFY_WITH_TIMEOUT(!GetListerManager().ProcessList().empty(), 20000);
            break;
        case Setup::SavedSelection:
            left->MyFrmLVControler()->SetItemSelected(indexOf(left, QStringLiteral("beta.txt")), true);
            QVERIFY(left->SaveCurrentSelection());
            left->DeselectAll();
            break;
        case Setup::Unseen:
            for (TFrame2 *pane : {left, w.Frame22})
                pane->ShellChangeNotifier()->setPath(QString());
            writeFile(m_left + QStringLiteral("/fresh.txt"));
            writeFile(m_right + QStringLiteral("/fresh.txt"));
            break;
        }
    }

    // Everything a user could see change.
    QStringList observe(TfrmMainGui &w, QAction *acting)
    {
        QStringList o;
        o << QStringLiteral("visible %1").arg(w.isVisible());
        if (!w.isVisible())
            return o; // the window has closed its panes
        for (TFrame2 *pane : {w.Frame21, w.Frame22}) {
            TFrmLVControler &c = *pane->MyFrmLVControler();
            TPaneGlue *glue = glueOf(pane);
            QStringList selected;
            for (int i = 0; i < c.Count(); ++i)
                if (c.GetItemSelected(i))
                    selected << c.ItemFileName(i, false);
            QStringList focusedRow;
            if (QAbstractItemView *list = listOf(pane); list && list->model() && list->currentIndex().isValid())
                for (int col = 0; col < list->model()->columnCount(); ++col)
                    focusedRow << list->model()->index(list->currentIndex().row(), col).data().toString();
            QStringList tabs;
            if (TTabFolder *f = glue->TabFolder())
                for (int i = 0; i < f->Count(); ++i)
                    tabs << f->Item(i)->Path + (f->Item(i)->Lock ? QStringLiteral("[locked]") : QString());
            o << QStringLiteral("%1 path=%2 count=%3 mode=%4 alt=%5 sel=%6 row=%7 tabs=%8 tab=%9")
                     .arg(pane->objectName(), pane->FPath)
                     .arg(c.Count())
                     .arg(int(pane->ViewMode()))
                     .arg(pane->AlternativeFrmLV() != nullptr && pane->dckAltView->isVisible())
                     .arg(selected.join(u','), focusedRow.join(u'|'), tabs.join(u','))
                     .arg(glue->TCFolderTabs->currentIndex());
            o << QStringLiteral("%1 tree=%2 drives=%3 tabsShown=%4 tabsAt=%5 crumbEdit=%6 sizePanel=%7")
                     .arg(pane->objectName())
                     .arg(glue->TreeVisible())
                     .arg(glue->FrmPanelDrive1->OpenMode())
                     .arg(pane->SpTBXPnlTabFolder->isVisibleTo(pane))
                     .arg(pane->Panelexplor->layout()->indexOf(pane->SpTBXPnlTabFolder))
                     .arg(pane->QBCrumbBar1->Editing())
                     .arg(pane->PanelInfoSizeDir->isVisible());
        }
        o << QStringLiteral("pages %1/%2 %3/%4")
                 .arg(w.PCLeft->currentIndex())
                 .arg(w.PCLeft->count())
                 .arg(w.PcRight->currentIndex())
                 .arg(w.PcRight->count());
        o << QStringLiteral("split %1").arg(w.LeftSideWidth());
        for (QToolBar *bar : {w.TBXtbMain01, w.TBXTbLeft, w.TBXTbRight, w.TBXTbCenterActions, w.TBXTbAppBar, w.tbFavTabs})
            o << bar->objectName() + QStringLiteral(" shown=%1 icons=%2").arg(!bar->isHidden()).arg(bar->iconSize().width());
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        o << QStringLiteral("clipboard ") + (clip ? clip->text() + clip->formats().join(u',') : QString());
        QStringList favs;
        for (int i = 0; i < w.MyQBFavList->Count(); ++i)
            favs << PIDLToText(w.MyQBFavList->GetPIDL(i));
        o << QStringLiteral("favorites ") + favs.join(u';') + QString::number(int(w.MyQBFavList->SortOrder()));
        // The focus: a key acts where the user looks.
        if (QWidget *f = QApplication::focusWidget())
            o << QStringLiteral("focus %1 %2").arg(QLatin1String(f->metaObject()->className()), f->objectName());
        QStringList windows;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible() && !top->inherits("QTipLabel"))
                windows << QLatin1String(top->metaObject()->className()) + u':' + top->objectName();
        windows.sort();
        o << QStringLiteral("windows ") + windows.join(u',');
        o << QStringLiteral("dialogs ") + m_dialogs.join(u',');
        o << QStringLiteral("started %1").arg(QFile::exists(m_record));
        o << QStringLiteral("viewers %1").arg(GetListerManager().ProcessList().size());
        // The settings the actions write (the settings file keeps them).
        o << QStringLiteral("settings %1 %2 %3 %4 %5 %6 %7 %8 %9")
                 .arg(ShowHiddenSystem)
                 .arg(SortFolders)
                 .arg(SortWithLogicalOrder)
                 .arg(ShowCheckBoxes)
                 .arg(ShowRectangleMarquee)
                 .arg(ThumbnailInInfotip)
                 .arg(AutoShowInfotip)
                 .arg(PutInSysTray)
                 .arg(PutInSysTrayOnClose);
        o << QStringLiteral("more %1 %2 %3 %4 %5 %6")
                 .arg(DisplayAppBarWithBigIcons)
                 .arg(DisplayFolderTabAtBottom)
                 .arg(ImmersiveSkin)
                 .arg(SplitterPercent)
                 .arg(StyleLV1)
                 .arg(StyleLV2);
        // Check marks count, except the acting one's own: a toggle must do more than flip it.
        QStringList checks;
        for (QAction *a : w.Actions())
            if (a->isCheckable() && a != acting)
                checks << a->objectName() + (a->isChecked() ? u'+' : u'-');
        o << checks.join(u' ');
        return o;
    }

    // The chain of menus from a layout's menu bar or ribbon down to `a`, with the tool button
    // that holds it directly, if any.
    struct Place {
        QList<QMenu *> Menus;
        QToolButton *Button = nullptr;
        bool Found = false;
    };
    static bool findInMenu(QMenu *menu, QAction *a, Place &p)
    {
        if (!menu)
            return false;
        p.Menus << menu;
        for (QAction *item : menu->actions()) {
            if (item == a) {
                p.Found = true;
                return true;
            }
            if (item->menu() && !p.Menus.contains(item->menu()) && findInMenu(item->menu(), a, p))
                return true;
        }
        p.Menus.removeLast();
        return false;
    }
    static bool findInBar(QToolBar *bar, QAction *a, Place &p)
    {
        for (QAction *item : bar->actions()) {
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(item));
            if (item == a || (button && button->defaultAction() == a)) {
                p.Button = button;
                p.Found = true;
                return true;
            }
            // A menu's button: the menu the button drops down, or the one its action holds.
            QMenu *menu = button && button->menu() ? button->menu() : item->menu();
            if (findInMenu(menu, a, p))
                return true;
        }
        return false;
    }
    static Place placeOf(TfrmMainGui &w, QAction *a, bool classic)
    {
        Place p;
        TMainMenus &m = *w.Menus();
        if (classic) {
            for (QAction *top : m.SpTBXTlbMainMenu->actions())
                if (findInMenu(top->menu(), a, p))
                    return p;
            if (findInBar(m.TBXtbMain01, a, p))
                return p;
        } else {
            if (findInMenu(m.btnRibbonFile->menu(), a, p))
                return p;
            for (int tab = 1; tab <= 5; ++tab)
                if (findInBar(m.RibbonToolBar(TRibbonTab(tab)), a, p))
                    return p;
        }
        if (findInMenu(m.PopUpFavTnt, a, p))
            return p;
        // "Close this tab" of the tab a menu was opened on: the focused pane's folder-tab menu,
        // whose entry stands for the window's action.
        if (a->objectName() == QLatin1String("actTCFDeleteByMenu") && w.FrmLVFocused) {
            QMenu *tabMenu = glueOf(w.FrmLVFocused)->puTabFolder;
            for (QAction *item : tabMenu->actions())
                if (item->objectName() == QLatin1String("CloseThisPage")) {
                    p.Menus << tabMenu;
                    p.Found = true;
                }
        }
        return p;
    }

    // As a user: the keys on the widget that has the focus, else the entry (each menu on the way
    // opening first, so that it fills itself).
    static QString runAsUser(TfrmMainGui &w, QAction *a, bool classic)
    {
        if (!a->shortcut().isEmpty()) {
            const QKeyCombination key = a->shortcut()[0];
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
            return QStringLiteral("key ") + a->shortcut().toString();
        }
        const Place p = placeOf(w, a, classic);
        if (!p.Found)
            return QString();
        for (QMenu *menu : p.Menus)
            Q_EMIT menu->aboutToShow();
        if (p.Menus.isEmpty() && p.Button)
            p.Button->click();
        else if (a->isEnabled() && a->isVisible())
            a->trigger();
        return QStringLiteral("entry");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_left = m_tmp.filePath(QStringLiteral("left"));
        m_right = m_tmp.filePath(QStringLiteral("right"));
        m_record = m_tmp.filePath(QStringLiteral("started"));
        writeFixtureFiles();
        // Programs the actions start are the recorder: our own children, the viewers, the
        // editor, and the terminal, elevation and mount helpers found on the path.
        const QString bin = m_tmp.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        for (const char *tool : {"x-terminal-emulator", "pkexec", "gio"})
            QVERIFY(QFile::link(QStringLiteral(QB_RECORDER), bin + u'/' + QLatin1String(tool)));
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        qputenv("QB_RECORD_FILE", QFile::encodeName(m_record));
        SetChildProgramForTests(QStringLiteral(QB_RECORDER));
        // A viewer that stays until it is closed, and records its start.
        const QString viewer = bin + QStringLiteral("/viewer");
        writeFile(viewer, "#!/bin/sh\n\"" QB_RECORDER "\" \"$@\"\nexec sleep 60\n");
        QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GetListerManager().setViewerProgram(viewer);
        m_runner = std::make_unique<ScopedModalDialogRunner>([this](QDialog &d) {
            m_dialogs << QLatin1String(d.metaObject()->className());
            return int(QDialog::Rejected);
        });
    }

    void cleanupTestCase()
    {
        m_window.reset();
        GetListerManager().Clear();
        m_runner.reset();
    }

    void everyActionShowsItsEffect_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::addColumn<int>("row");
        // QB_ACTIONS_LAYOUT ("ribbon" or "classic") and QB_ACTIONS_PART ("k/n": the k-th of n
        // slices of the table) let the runs share the table out.
        const QByteArray layout = qgetenv("QB_ACTIONS_LAYOUT");
        const QList<QByteArray> part = qgetenv("QB_ACTIONS_PART").split('/');
        const int slices = part.size() == 2 ? std::max(1, part[1].toInt()) : 1;
        const int slice = part.size() == 2 ? std::clamp(part[0].toInt(), 1, slices) - 1 : 0;
        const int total = int(std::size(kCases));
        const int first = total * slice / slices, end = total * (slice + 1) / slices;
        for (bool classic : {false, true}) {
            if (!layout.isEmpty() && layout != (classic ? "classic" : "ribbon"))
                continue;
            for (int i = first; i < end; ++i)
                QTest::addRow("%s/%s", classic ? "classic" : "ribbon", kCases[i].Name) << classic << i;
        }
    }
    void everyActionShowsItsEffect()
    {
        QFETCH(bool, classic);
        QFETCH(int, row);
        const ActionCase &c = kCases[row];
        TfrmMainGui &w = window(classic);
        if (const char *why = unsettledReason(c.Name))
            QSKIP(why);
        QAction *a = w.Action(QLatin1String(c.Name));
        QVERIFY(a);
        reset(w);
        if (QTest::currentTestFailed())
            return;
        prepare(w, c);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = observe(w, a);
        PopupWatcher popups;
        const QString how = runAsUser(w, a, classic);
        QVERIFY2(!how.isEmpty(), "neither a shortcut nor an entry of this layout reaches it");
        QStringList after;
        const auto changed = [&] {
            popups.sweep();
            m_dialogs << popups.Seen;
            popups.Seen.clear();
            after = observe(w, a);
            return after != before;
        };
        if (const char *why = knownDeadReason(c.Name, classic)) {
            QTest::qWait(1000);
            QEXPECT_FAIL("", why, Continue);
            QVERIFY2(changed(), qPrintable(how + QStringLiteral(": nothing changed")));
            popups.sweep();
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(top); d && d->isVisible())
                    d->reject();
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(changed(), qPrintable(how + QStringLiteral(": nothing changed")), 5000);
        if (c.MenuWithItems) {
            const QString shown = m_dialogs.join(u' ');
            QVERIFY2(shown.contains(QLatin1String("QMenu")) && !shown.contains(QLatin1String("items=0")),
                     qPrintable(shown));
        }
        // Whatever opened is dismissed before the next case.
        popups.sweep();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(top); d && d->isVisible())
                d->reject();
    }

    // The ribbon's "External viewers" (and the classic tool bar's) lists the viewers running, each
    // entry bringing its viewer up; "Close all" ends them, and the list is then greyed.
    void externalViewersEntry_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::newRow("ribbon") << false;
        QTest::newRow("classic") << true;
    }
    void externalViewersEntry()
    {
        QFETCH(bool, classic);
        TfrmMainGui &w = window(classic);
        reset(w);
        TMainMenus &m = *w.Menus();
        QToolBar *bar = classic ? m.TBXtbMain01 : m.RibbonToolBar(TRibbonTab::Tools);
        QToolButton *button = nullptr;
        for (QToolButton *b : bar->findChildren<QToolButton *>())
            if (b->menu() == m.mnuViewers || b->defaultAction() == m.mnuViewers->menuAction())
                button = b;
        QVERIFY2(button, "no button holds the External viewers menu");
        QCOMPARE(button->text(), QStringLiteral("External viewers"));
        const auto open = [&] {
            Q_EMIT m.mnuViewers->aboutToShow();
            QStringList entries;
            for (QAction *a : m.mnuViewers->actions())
                if (!a->isSeparator())
                    entries << a->text() + (a->isEnabled() ? QString() : QStringLiteral("(off)"));
            return entries;
        };
        QVERIFY(button->isEnabled());
        QCOMPARE(open().value(0), QStringLiteral("Close all viewers(off)"));
        QVERIFY(m.mnuViewers->isEnabled() && button->isEnabled()); // drawn as it opens

        QVERIFY(GetListerManager().CreateNewQBLister({m_left + QStringLiteral("/alpha.txt")}, false, false, nullptr, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!GetListerManager().ProcessList().empty(), 20000);
        QVERIFY(button->isEnabled()); // the user can open it again
        const QStringList entries = open();
        QVERIFY(m.mnuViewers->isEnabled());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.value(0), QStringLiteral("Close all viewers"));
        QVERIFY2(entries.value(1).contains(QStringLiteral("alpha.txt")), qPrintable(entries.join(u'|')));

        // The viewer's entry brings it up; "Close all" ends it.
        m.mnuViewers->actions().constLast()->trigger();
        m.mnuViewers->actions().constFirst()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(GetListerManager().ProcessList().empty(), 20000);
        QCOMPARE(open().size(), 1);
    }

    // A new window gives the keys to a pane: its list has the focus, and the ribbon's entries
    // that act on the focused pane can be used at once.
    void aPaneHasTheKeysAtStart()
    {
        m_window.reset();
        TfrmMainGui &w = window(false);
        QTRY_VERIFY(w.FrmLVFocused == w.Frame21 || w.FrmLVFocused == w.Frame22);
        QTRY_COMPARE(QApplication::focusWidget(), listOf(w.FrmLVFocused));
        for (const char *name : {"ActGoUpDir", "ActRefresh", "ActGotoRoot"})
            QVERIFY2(w.Action(QLatin1String(name))->isEnabled(), name);
    }

    // "Folder tabs at bottom" is on in a new window and applied: each pane's tabs stand below its
    // list, on screen.
    void folderTabsStartAtTheBottom()
    {
        QFile::remove(IniFilePath);
        m_window.reset();
        TfrmMainGui &w = window(false);
        QVERIFY(w.Action(QStringLiteral("ActFolderTabBottom"))->isChecked());
        for (TFrame2 *pane : {w.Frame21, w.Frame22}) {
            QVERIFY(pane->SpTBXPnlTabFolder->isVisible());
            const QRect tabs = pane->SpTBXPnlTabFolder->geometry();
            const QRect list(listOf(pane)->mapTo(pane->Panelexplor, QPoint()), listOf(pane)->size());
            QVERIFY2(tabs.top() >= list.bottom(), qPrintable(QStringLiteral("tabs at %1, list ends at %2").arg(tabs.top()).arg(list.bottom())));
        }
    }

    // "Toggle lock" from a tab's own menu locks that tab; from the window's Folder tabs menu,
    // where no tab menu was opened, the active one, also after a tab menu was dismissed.
    void toggleLockActsOnItsTab()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        TPaneGlue *glue = glueOf(w.Frame21);
        glue->NewPageClick();
        QVERIFY(goTo(w.Frame21, m_left + QStringLiteral("/sub")));
        TTabFolder *folder = glue->TabFolder();
        QCOMPARE(folder->Count(), 2);
        QCOMPARE(glue->TCFolderTabs->currentIndex(), 1);
        const auto locks = [folder] { return QString::fromLatin1("%1%2").arg(folder->Item(0)->Lock).arg(folder->Item(1)->Lock); };
        const auto openTabMenu = [glue](int tab) {
            const QPoint at = glue->TCFolderTabs->tabRect(tab).center();
            QContextMenuEvent menuKey(QContextMenuEvent::Mouse, at, glue->TCFolderTabs->mapToGlobal(at));
            QApplication::sendEvent(glue->TCFolderTabs, &menuKey);
            QTRY_VERIFY(glue->puTabFolder->isVisible());
        };

        openTabMenu(0);
        QAction *toggle = nullptr;
        for (QAction *a : glue->puTabFolder->actions())
            if (a->objectName() == QLatin1String("ToggleLockPage") || a->objectName() == QLatin1String("actTCFToggleLock"))
                toggle = a;
        QVERIFY(toggle);
        glue->puTabFolder->hide();
        toggle->trigger();
        QCOMPARE(locks(), QStringLiteral("10"));

        // A menu opened on the first tab and dismissed: the window's entry locks the active tab.
        openTabMenu(0);
        glue->puTabFolder->hide();
        QTest::qWait(50);
        w.Action(QStringLiteral("actTCFToggleLock"))->trigger();
        QCOMPARE(locks(), QStringLiteral("11"));
    }

    // A widget of a pane that takes the keyboard (the size panel, the rename editor, the path
    // editor, the filter settings, the info tip, the tree, the drive panel, the flow, the search
    // form) hands it back to that pane's list when it goes: the next key acts in the same pane,
    // never in the other one (a Del there would take the other pane's file).
    void keysStayInThePaneAfterItsWidget_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"Space on a folder", "Space on a folder, Tab", "F2, Esc", "F2, Enter",
                                "F2, new name, Enter", "Alt+D, Esc", "Alt+D, Enter", "Ctrl+Shift+I",
                                "Ctrl+F12, Cancel", "tree shown and hidden", "drive panel, Esc",
                                "flow shown and left", "Ctrl+F, Exit"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void keysStayInThePaneAfterItsWidget()
    {
        QFETCH(QString, how);
        TfrmMainGui &w = window(false);
        reset(w);
        TFrame2 *left = w.Frame21;
        TPaneGlue *glue = glueOf(left);
        TFrmLVControler &c = *left->MyFrmLVControler();
        const auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QWidget *target = QApplication::focusWidget();
            QVERIFY(target);
            QTest::keyClick(target, Qt::Key(k), mods);
        };
        QLineEdit *nameEditor = left->frmLVSyncsManager1->LabelEditor();
        QLineEdit *pathEditor = left->QBCrumbBar1->EditCrumb();
        // A window opened afresh (after an earlier row closed it) gives its list the keys once
        // it is active.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), listOf(left), 10000);
        if (how.startsWith(QLatin1String("Space"))) {
            focusItem(w, left, QStringLiteral("sub"));
            key(Qt::Key_Space);
            if (how.endsWith(QLatin1String("Tab"))) {
                QVERIFY(left->PanelInfoSizeDir->isVisible());
                key(Qt::Key_Tab);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!left->PanelInfoSizeDir->isVisible(), 20000);
            QTRY_VERIFY(c.GetItemSelected(indexOf(left, QStringLiteral("sub"))));
        } else if (how.startsWith(QLatin1String("F2"))) {
            key(Qt::Key_F2);
            QTRY_COMPARE(QApplication::focusWidget(), nameEditor);
            if (how.contains(QLatin1String("new name")))
                nameEditor->setText(QStringLiteral("alpha-renamed.txt"));
            key(how.endsWith(QLatin1String("Esc")) ? Qt::Key_Escape : Qt::Key_Return);
            QTRY_VERIFY(!nameEditor->isVisible());
            if (how.contains(QLatin1String("new name"))) {
                QTRY_COMPARE(focusedName(left), QStringLiteral("alpha-renamed.txt"));
                QFile::remove(m_left + QStringLiteral("/alpha-renamed.txt"));
            }
        } else if (how.startsWith(QLatin1String("Alt+D"))) {
            key(Qt::Key_D, Qt::AltModifier);
            QTRY_COMPARE(QApplication::focusWidget(), pathEditor);
            key(how.endsWith(QLatin1String("Esc")) ? Qt::Key_Escape : Qt::Key_Return);
            QTRY_VERIFY(!pathEditor->isVisible());
            QVERIFY(settle(left));
        } else if (how == QLatin1String("Ctrl+Shift+I")) {
            key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_VERIFY(ExistingHintWindow() && ExistingHintWindow()->isVisible());
        } else if (how == QLatin1String("Ctrl+F12, Cancel")) {
            key(Qt::Key_F12, Qt::ControlModifier);
            QTRY_VERIFY(m_dialogs.contains(QStringLiteral("qb::TfrmFilterSettings")));
        } else if (how == QLatin1String("tree shown and hidden")) {
            key(Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier);
            QTRY_VERIFY(glue->TreeVisible());
            glue->frmShellTree1->TreeView()->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), glue->frmShellTree1->TreeView());
            key(Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier);
            QTRY_VERIFY(!glue->TreeVisible());
        } else if (how == QLatin1String("drive panel, Esc")) {
            key(Qt::Key_F1, Qt::AltModifier);
            QTRY_VERIFY_WITH_TIMEOUT(glue->FrmPanelDrive1->isAncestorOf(QApplication::focusWidget()), 20000);
            key(Qt::Key_Escape);
            QTRY_VERIFY(!glue->FrmPanelDrive1->OpenMode());
        } else if (how == QLatin1String("flow shown and left")) {
            w.Action(QStringLiteral("ActFlowL"))->trigger();
            QTRY_VERIFY(left->dckAltView->isVisible());
            left->dckAltView->setFocus();
            if (QWidget *inner = left->dckAltView->focusWidget())
                inner->setFocus();
            w.Action(QStringLiteral("ActReportL"))->trigger();
            QTRY_VERIFY(!left->dckAltView->isVisible());
        } else if (how == QLatin1String("Ctrl+F, Exit")) {
            key(Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(w.SearchPage(w.PCLeft));
            TPaneGlue *search = glueOf(w.SearchPage(w.PCLeft)->findChild<TFrame2 *>());
            QTRY_VERIFY(search->SearchPanel && search->SearchPanel->isAncestorOf(QApplication::focusWidget()));
            search->SearchPanel->btnExit->setFocus();
            key(Qt::Key_Space); // the focused button, as a user presses it
            QTRY_VERIFY(!w.SearchPage(w.PCLeft));
        }
        // No waiting for the focus to come back: the key that follows at once must find it.
        QCOMPARE(QApplication::focusWidget(), listOf(left));
        QCOMPARE(w.FrmLVFocused.data(), left);
        const QString keys = keysActIn(w, left, w.Frame22);
        QVERIFY2(keys.isEmpty(), qPrintable(keys));
    }

    // Type-ahead moves the cursor as any key does: the focus-changed event, the flow and the
    // preview of the other side follow it; it selects nothing (a capital letter holds Shift); and
    // a space inside the name being typed is part of the name, neither a folder size nor a
    // selection.
    void typeAheadIsAMoveLikeAnyOther()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        TFrame2 *left = w.Frame21;
        TFrmLVControler &c = *left->MyFrmLVControler();
        for (const char *name : {"note.txt", "note 30.txt"})
            writeFile(m_left + u'/' + QLatin1String(name), "x\n");
        left->tbToolRefreshClick(true);
        QVERIFY(settle(left));
        focusItem(w, left, QStringLiteral("alpha.txt"));
        int changes = 0;
        const auto reported = left->OnQueryFocusedItemChanged;
        left->OnQueryFocusedItemChanged = [&changes, reported](TFrame2 *s) {
            ++changes;
            reported(s);
        };
        const auto selectedNone = [&c] {
            for (int i = 0; i < c.Count(); ++i)
                if (c.GetItemSelected(i))
                    return false;
            return true;
        };
        QTest::keyClick(listOf(left), Qt::Key_B, Qt::ShiftModifier);
        QCOMPARE(focusedName(left), QStringLiteral("beta.txt"));
        QVERIFY(c.GetItemFocused(indexOf(left, QStringLiteral("beta.txt"))));
        QCOMPARE(changes, 1);
        QVERIFY(selectedNone());
        QTest::qWait(QApplication::keyboardInputInterval() + 100);

        QTest::keyClicks(listOf(left), QStringLiteral("note 3"));
        QCOMPARE(focusedName(left), QStringLiteral("note 30.txt"));
        QVERIFY(selectedNone());
        QVERIFY(!left->PanelInfoSizeDir->isVisible());
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        // Space alone, after the name has timed out, is the list's own again.
        QTest::keyClick(listOf(left), Qt::Key_Space);
        QTRY_VERIFY(c.GetItemSelected(indexOf(left, QStringLiteral("note 30.txt"))));
        left->DeselectAll();
        left->OnQueryFocusedItemChanged = reported;

        // The preview of the other side follows the name typed, once the cursor rests there.
        w.PcRight->setCurrentWidget(w.RVisual);
        QTRY_VERIFY_WITH_TIMEOUT(w.EmbeddedViewFilePathLeft.endsWith(QLatin1String("/note 30.txt")), 10000);
        QCOMPARE(QApplication::focusWidget(), listOf(left));
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        QTest::keyClick(listOf(left), Qt::Key_A);
        QCOMPARE(focusedName(left), QStringLiteral("alpha.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(w.EmbeddedViewFilePathLeft, m_left + QStringLiteral("/alpha.txt"), 10000);
        w.PcRight->setCurrentIndex(0);
        GetListerManager().Clear();

        // The flow shows the item typed.
        w.Action(QStringLiteral("ActFlowL"))->trigger();
        QTRY_VERIFY(left->AlternativeFrmLV() && left->dckAltView->isVisible());
        auto *flow = left->dckAltView->findChild<QLabel *>(QStringLiteral("lblCaption"));
        QVERIFY(flow);
        listOf(left)->setFocus();
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        QTest::keyClick(listOf(left), Qt::Key_B);
        QCOMPARE(focusedName(left), QStringLiteral("beta.txt"));
        QTRY_COMPARE(flow->text(), QStringLiteral("beta.txt"));
        w.Action(QStringLiteral("ActReportL"))->trigger();
        QFile::remove(m_left + QStringLiteral("/note.txt"));
        QFile::remove(m_left + QStringLiteral("/note 30.txt"));
    }

    // Enter in the search form's name field starts the search, as its button does; F4 on a result
    // starts the editor in the result's own folder.
    void searchFormTakesEnterAndEditsInTheResultsFolder()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(w.SearchPage(w.PCLeft));
        TFrame2 *search = w.SearchPage(w.PCLeft)->findChild<TFrame2 *>();
        TSearchPanel *panel = glueOf(search)->SearchPanel;
        panel->edFolderList->setText(m_left);
        QTRY_VERIFY(panel->cboFileMasks->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == panel->cboFileMasks);
        panel->cboFileMasks->setEditText(QStringLiteral("inner*"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(search, QStringLiteral("inner.txt")) >= 0 ||
                                     indexOf(search, m_left + QStringLiteral("/sub/inner.txt")) >= 0,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!glueOf(search)->GetSearchModeSearching(), 20000);
        TFrmLVControler &c = *search->MyFrmLVControler();
        int row = -1;
        for (int i = 0; i < c.Count(); ++i)
            if (c.ItemFileName(i, true).endsWith(QLatin1String("/inner.txt")))
                row = i;
        QVERIFY(row >= 0);
        listOf(search)->setFocus();
        QTRY_VERIFY(w.FrmLVFocused == search);
        search->frmLVSyncsManager1->SetFocusedItemIndex(row);
        QFile::remove(m_record);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 20000);
        QFile record(m_record);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> started = record.readAll().split('\0');
        QCOMPARE(QFile::decodeName(started.value(0)), m_left + QStringLiteral("/sub"));
        w.RemoveSearchTab(w.PCLeft, search);
    }

    // Num- opens "Deselection settings" with the mask Num+ used, and the first Enter answers it.
    // Every key goes where the X server sends it: to the widget with the keyboard.
    void deselectionTakesTheFirstEnter()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        QStringList answered;
        ScopedModalDialogRunner runner([&answered](QDialog &d) {
            d.show();
            if (!QTest::qWaitForWindowExposed(&d))
                return int(QDialog::Rejected);
            d.activateWindow();
            if (!QTest::qWaitForWindowActive(&d)) {
                answered << d.windowTitle() + QStringLiteral(" never active");
                return int(QDialog::Rejected);
            }
            // For Num+ the user ticks "File name" (Space, when the keyboard is on it), goes to the
            // mask and types it; Num- finds it there again, and only Enter is pressed.
            if (answered.isEmpty()) {
                auto *byName = d.findChild<QCheckBox *>(QStringLiteral("TntChkFileName"));
                if (byName && !byName->isChecked()) {
                    if (QApplication::focusWidget() == byName)
                        QTest::keyClick(byName, Qt::Key_Space);
                    else
                        byName->click();
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("*.txt"));
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            answered << d.windowTitle() + (d.isVisible() ? QStringLiteral(" still open") : QString());
            const int result = d.isVisible() ? int(QDialog::Rejected) : d.result();
            d.hide();
            return result;
        });
        TFrame2 *left = w.Frame21;
        TFrmLVControler &c = *left->MyFrmLVControler();
        listOf(left)->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() == listOf(left));
        // The window manager gives the window back its activation when the dialog goes.
        const auto press = [&](int key, const char *text) {
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QVERIFY(QApplication::focusWidget() == listOf(left));
            QKeyEvent e(QEvent::KeyPress, key, Qt::KeypadModifier, QLatin1String(text));
            QApplication::sendEvent(QApplication::focusWidget(), &e);
        };
        press(Qt::Key_Plus, "+");
        QCOMPARE(answered.size(), 1);
        QTRY_VERIFY(c.GetItemSelected(indexOf(left, QStringLiteral("beta.txt"))));
        press(Qt::Key_Minus, "-");
        QCOMPARE(answered.size(), 2);
        QVERIFY2(!answered.join(u',').contains(QLatin1String("still open")), qPrintable(answered.join(u',')));
        QTRY_VERIFY(!c.GetItemSelected(indexOf(left, QStringLiteral("beta.txt"))));
    }

    // After a session in the classic layout, a start with the ribbon shows the ribbon alone: the
    // classic "View and tools" bar the session saved as shown stays hidden; and back in classic,
    // it shows again.
    void ribbonStartAfterAClassicSession()
    {
        m_window.reset();
        window(true);
        QVERIFY(m_window->TBXtbMain01->isVisible());
        QVERIFY(m_window->close());
        m_window.reset();
        for (const bool classic : {false, true}) {
            IniDocument ini(IniFilePath);
            ini.writeBool(QStringLiteral("General"), QStringLiteral("ShowOldToolbars"), classic);
            QVERIFY(ini.save());
            TfrmMainGui w;
            w.resize(1200, 760);
            showActive(w);
            QCOMPARE(w.Menus()->ClassicShown(), classic);
            QCOMPARE(w.TBXtbMain01->isVisible(), classic);
            QCOMPARE(w.Action(QStringLiteral("ActShowMainTB"))->isChecked(), classic);
            QVERIFY(w.close());
        }
    }

    // The cursor row of the list with the keys is readable in each skin: its text against its
    // background reaches the WCAG ratio of 4.5:1, measured on the painted row. With QB_SHOTS set,
    // the window is saved there as each skin paints it.
    void cursorRowContrast_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<bool>("tree"); // the folder tree's cursor row, else the list's
        for (const char *skin : {"Default", "Dark"}) {
            QTest::addRow("%s", skin) << QString::fromLatin1(skin) << false;
            QTest::addRow("%s tree", skin) << QString::fromLatin1(skin) << true;
        }
    }
    void cursorRowContrast()
    {
        QFETCH(QString, skin);
        QFETCH(bool, tree);
        TfrmMainGui &w = window(false);
        reset(w);
        QVERIFY(SkinManager().SetSkin(skin));
        const auto back = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
        focusItem(w, w.Frame21, QStringLiteral("alpha.txt"));
        QAbstractItemView *list = listOf(w.Frame21);
        if (tree) {
            TPaneGlue *glue = glueOf(w.Frame21);
            glue->spShellTreeClick();
            QTRY_VERIFY(glue->TreeVisible());
            TframeShellTree *shellTree = glue->frmShellTree1;
            // What this row measures is the cursor row's colours; the tree's cursor is put on the pane's
            // folder as the pane does on a path change, should the tree's own sync still be under way.
            const auto synced = [shellTree] { return !shellTree->SelectionPending() && shellTree->SelectedNode(); };
            if (!QTest::qWaitFor(synced, 10000))
                shellTree->SelectNodeByPIDL(w.Frame21->FullPIDL());
            QTRY_VERIFY_WITH_TIMEOUT(synced(), 20000);
            list = shellTree->TreeView();
            list->setFocus();
        }
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // The cursor row laid out and in sight (a tree just shown may still be placing its rows).
        QTRY_VERIFY_WITH_TIMEOUT(list->currentIndex().isValid(), 20000);
        list->scrollTo(list->currentIndex());
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(list->currentIndex().siblingAtColumn(0))));
        // The name's text: the first column after its icon, once the row has its height and its width
        // (a tree refreshed under load places its rows again).
        const auto nameRect = [list] {
            QRect r = list->visualRect(list->currentIndex().siblingAtColumn(0));
            r.setLeft(r.left() + std::max(0, list->iconSize().width()) + 6);
            return r;
        };
        QTRY_VERIFY_WITH_TIMEOUT(nameRect().height() > 2 && nameRect().width() > 2
                                     && list->viewport()->rect().intersects(nameRect()),
                                 20000);
        QTest::qWait(100);
        QTRY_VERIFY(nameRect().height() > 2 && nameRect().width() > 2);
        const QRect row = nameRect();
        const QImage shot = list->viewport()->grab().toImage();
        if (const QByteArray dir = qgetenv("QB_SHOTS"); !dir.isEmpty())
            w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/cursor-row-%1%2.png").arg(skin, tree ? QStringLiteral("-tree") : QString()));
        const auto luminance = [](QRgb c) {
            const auto lin = [](int v) {
                const double s = v / 255.0;
                return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
        };
        // The background is what most of the row shows; the text is the pixel farthest from it.
        QHash<QRgb, int> counts;
        for (int x = row.left(); x < std::min(row.right(), shot.width()); ++x)
            for (int y = row.top() + 1; y < row.bottom(); ++y)
                ++counts[shot.pixel(x, y)];
        QVERIFY2(!counts.isEmpty(), qPrintable(QStringLiteral("no row painted at %1,%2").arg(row.left()).arg(row.top())));
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        const double lb = luminance(background);
        double best = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double lt = luminance(it.key());
            best = std::max(best, (std::max(lb, lt) + 0.05) / (std::min(lb, lt) + 0.05));
        }
        const QString measured =
            QStringLiteral("%1: %2:1 on %3").arg(skin).arg(best, 0, 'f', 2).arg(QColor(background).name());
        qInfo("%s", qPrintable(measured));
        QVERIFY2(best >= 4.5, qPrintable(measured));
    }

    // The volume's bar: red when the volume is nearly full, green when it is nearly empty.
    void volumeBarColours()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        TDiskGauge *gauge = w.Frame21->pbDiskGauge;
        QVERIFY(gauge->isVisible());
        const auto fillOf = [gauge](qint64 used) {
            gauge->Minimum = 0;
            gauge->Maximum = 1000;
            gauge->Position = used;
            const QImage shot = gauge->grab().toImage();
            return QColor(shot.pixel(2, shot.height() / 2));
        };
        const QColor full = fillOf(950), empty = fillOf(100);
        QVERIFY2(full.red() > 150 && full.green() < 40, qPrintable(full.name()));
        QVERIFY2(empty.green() > 150 && empty.red() < 40, qPrintable(empty.name()));
        w.Frame21->tbToolRefreshClick(true); // the real figures back
    }

    // A burst of arrow keys in the tree browses once, when the keys have rested, to the folder the
    // cursor stopped on; the pane does not list every folder passed on the way.
    void treeBrowsesOnceAfterAKeyBurst()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        for (const char *name : {"sub/a", "sub/b", "sub/c", "sub/d"})
            QDir().mkpath(m_left + u'/' + QLatin1String(name));
        TPaneGlue *glue = glueOf(w.Frame21);
        TframeShellTree *tree = glue->frmShellTree1;
        if (!glue->TreeVisible())
            glue->spShellTreeClick();
        QTRY_VERIFY(glue->TreeVisible());
        QVERIFY(goTo(w.Frame21, m_left + QStringLiteral("/sub")));
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() && tree->SelectedNode() &&
                                     tree->SelectedNode()->FullPIDL == PathToPIDL(nullptr, m_left + QStringLiteral("/sub")),
                                 20000);
        // A mount elsewhere on the machine refreshes the tree from its volumes down, and the node is
        // made again (closed) when the selection resumes: open it again whenever that happened.
        const PIDL sub = PathToPIDL(nullptr, m_left + QStringLiteral("/sub"));
        const auto subOpen = [tree, &sub] {
            TShellNode *node = tree->SelectedNode();
            if (tree->SelectionPending() || !node || node->FullPIDL != sub)
                return false;
            if (!node->Expanded)
                tree->TreeView()->expand(tree->Model()->IndexOf(node));
            return node->Expanded && node->Children.size() == 4;
        };
        QTRY_VERIFY_WITH_TIMEOUT(subOpen(), 20000);
        tree->TreeView()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), tree->TreeView());
        QList<PIDL> browsed;
        const auto select = tree->OnNodeSelect;
        // A report of the folder already shown (the tree re-selecting it after an outside change
        // refreshed its node) browses nowhere; only a report that moves the pane counts.
        tree->OnNodeSelect = [&browsed, select, &w](const PIDL &p) {
            if (p != w.Frame21->FullPIDL())
                browsed << p;
            select(p);
        };
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(tree->TreeView(), Qt::Key_Down);
        // Once the keys have rested the tree browses; a second browse would follow within its delay.
        QTRY_VERIFY_WITH_TIMEOUT(!browsed.isEmpty(), 20000);
        QTest::qWait(1500);
        tree->OnNodeSelect = select;
        QStringList names;
        for (const PIDL &p : browsed)
            names << GetPIDLParsingName(p);
        QVERIFY2(browsed.size() == 1, qPrintable(names.join(u", ")));
        QCOMPARE(browsed.first(), PathToPIDL(nullptr, m_left + QStringLiteral("/sub/d")));
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->FPath, m_left + QStringLiteral("/sub/d"));
        glue->spShellTreeClick();
        QTRY_VERIFY(!glue->TreeVisible());
        QDir(m_left + QStringLiteral("/sub")).removeRecursively();
        QDir().mkpath(m_left + QStringLiteral("/sub"));
    }

    // The history menu names each folder as the panes do: the Desktop is "Desktop".
    void historyNamesTheDesktop()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        TFrame2 *left = w.Frame21;
        left->ChangePath(GetDesktopPIDL(), PIDL());
        QVERIFY(settle(left));
        const QString desktopName = GetPIDLDisplayName(GetDesktopPIDL());
        QVERIFY(goTo(left, m_left));
        focusItem(w, left, QStringLiteral("alpha.txt"));
        QMenu *menu = w.findChild<QMenu *>(QStringLiteral("mnuActHistoryL"));
        QVERIFY(menu);
        Q_EMIT menu->aboutToShow();
        QStringList entries;
        const auto named = [&] {
            entries.clear();
            for (QAction *a : menu->actions())
                entries << a->text();
            return entries.contains(QStringLiteral("Desktop"));
        };
        QVERIFY2(QTest::qWaitFor(named, 3000), qPrintable(entries.join(u'|')));
        QVERIFY2(!entries.contains(QStringLiteral("home")), qPrintable(entries.join(u'|')));
        QCOMPARE(desktopName, QStringLiteral("Desktop"));
    }

    // The alert at the end of an operation shows its whole title, however long in the window's
    // font (it takes a second line rather than being cut).
    void operationEndAlertShowsItsWholeTitle()
    {
        TfrmMainGui &w = window(false);
        reset(w);
        QFont big = w.font();
        big.setPointSizeF(big.pointSizeF() * 1.5);
        const QFont before = w.font();
        w.setFont(big);
        const auto restore = qScopeGuard([&] { w.setFont(before); });
        const QString title = QStringLiteral("Move to the Trash finished");
        ShowOperationEndAlert(title, QStringLiteral("2 items"), false);
        QLabel *header = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *l = top->findChild<QLabel *>(QStringLiteral("lblHeader")); l && top->isVisible() && l->text() == title)
                    header = l;
            return header != nullptr;
        }());
        const QRect needed = QFontMetrics(header->font()).boundingRect(QRect(0, 0, header->width(), 1000),
                                                                        Qt::TextWordWrap, title);
        QVERIFY2(needed.height() <= header->height() && needed.width() <= header->width(),
                 qPrintable(QStringLiteral("needs %1x%2, has %3x%4").arg(needed.width()).arg(needed.height())
                                .arg(header->width()).arg(header->height())));
        QVERIFY(header->geometry().right() < header->window()->width());
        if (const QByteArray dir = qgetenv("QB_SHOTS"); !dir.isEmpty())
            header->window()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/operation-end-alert.png"));
        header->window()->close();
    }

    // A folder's Properties gives the size of what it holds, under a title of its own.
    void folderPropertiesGiveItsSize_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << QStringLiteral("Default");
        QTest::newRow("Dark") << QStringLiteral("Dark");
    }
    void folderPropertiesGiveItsSize()
    {
        QFETCH(QString, skin);
        TfrmMainGui &w = window(false);
        reset(w);
        QVERIFY(SkinManager().SetSkin(skin));
        const auto back = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
        writeFile(m_left + QStringLiteral("/sub/more.bin"), QByteArray(2000, 'x'));
        focusItem(w, w.Frame21, QStringLiteral("sub"));
        QString title, content;
        bool sized = false;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            d.show();
            auto *label = d.findChild<QLabel *>(QStringLiteral("lblContent"));
            const QString expected = QLocale().formattedDataSize(2000 + 10);
            sized = QTest::qWaitFor([&] { return label && label->text().contains(expected); }, 10000);
            title = d.windowTitle();
            content = label ? label->text() : QString();
            if (const QByteArray dir = qgetenv("QB_SHOTS"); !dir.isEmpty())
                d.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/folder-properties-%1.png").arg(SkinManager().CurrentSkinName()));
            d.hide();
            return int(IDOK);
        });
        w.Action(QStringLiteral("ActShowPropItem"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 20000); // the item is asked about on a worker first
        QVERIFY2(sized && content.contains(QLocale().formattedDataSize(2010)), qPrintable(content));
        QCOMPARE(title, QStringLiteral("Properties"));
        QFile::remove(m_left + QStringLiteral("/sub/more.bin"));
    }

    // The keypad's "+" and "-" as the X keyboard layer delivers them: past the shortcuts, to the
    // list, where they must still select and deselect by mask, not search for "+" in the names.
    void keypadKeysOnTheList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("usage");
        QTest::newRow("Num +") << int(Qt::Key_Plus) << int(fuSelect);
        QTest::newRow("Num -") << int(Qt::Key_Minus) << int(fuDeselect);
    }
    void keypadKeysOnTheList()
    {
        QFETCH(int, key);
        QFETCH(int, usage);
        TfrmMainGui &w = window(false);
        reset(w);
        int shown = -1;
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            if (auto *filter = dynamic_cast<TfrmFilterSettings *>(&d))
                shown = int(filter->FilterUsage);
            return int(QDialog::Rejected);
        });
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeypadModifier, key == Qt::Key_Plus ? QStringLiteral("+") : QStringLiteral("-"));
        QApplication::sendEvent(listOf(w.Frame21), &press);
        QCOMPARE(shown, usage);
        QCOMPARE(w.FrmLVFocused.data(), w.Frame21);
    }
};

QTEST_MAIN(tst_MainWindowActions)
#include "tstx_MainWindowActions.moc"
