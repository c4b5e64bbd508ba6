// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus: the ribbon (a tab strip over five tool bars, with a "File" button and a
// collapsed mode that shows a tab's tool bar in a pop-up), the classic menu bar with its "View and
// tools" tool bar, the menus filled when they open (current path and item, history, column sorting,
// external viewers, languages, favorites, skins, system tools, help), the favorites bar and the
// drop of shell items on the launcher tool bar.
//
// The window's actions stay the window's: the menus only place them, looked up by object name.
#pragma once

#include "app/RSSReader.h"
#include "platform/ItemIdList.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QUrl;
class QWidget;

namespace qb
{

class TFrame2;
class TQBFavList;
class TQBListerManager;
class TAppBar;
class THistorique;

// What the menus need of the main window. Every pane, list and manager may be null (a window
// still being built, or one without that part); the menus then leave the matching items alone.
class TMainMenuHost
{
public:
    virtual ~TMainMenuHost() = default;
    // The window's action of that object name; null when it has none.
    virtual QAction *ActionByName(const QString &Name) const = 0;
    virtual QMainWindow *Window() = 0;
    // The pane that last had the focus (FrmLVFocused), the left and right panes, and the pane
    // on the other side of the focused one (GetOppositeFrame).
    virtual TFrame2 *FocusedPane() = 0;
    virtual TFrame2 *LeftPane() = 0;
    virtual TFrame2 *RightPane() = 0;
    virtual TFrame2 *OppositePane() = 0;
    virtual TQBFavList *FavList() = 0;
    virtual TQBListerManager *ListerManager() = 0;
    virtual TAppBar *AppBar() = 0;
    // Brings the window of viewer process `index` to the front.
    virtual void ShowViewer(int index) = 0;
    // Copies (DROPEFFECT_COPY), moves or links `paths` into the folder `target` through the left
    // pane's model, as a drop on a launcher button that stands for a folder asks.
    virtual void DropIntoFolder(const PIDL &target, const QStringList &paths, quint32 effect) = 0;
};

// The ribbon's tabs; the value is the tab's tag and index.
enum class TRibbonTab { File = 0, Home = 1, Manage = 2, Selection = 3, View = 4, Tools = 5 };
// The classic menu bar's submenus; the value is the submenu's tag. Help and the "View and tools"
// tool bar come after them.
enum class TClassicMenu {
    File = 0,
    Edit = 1,
    Manage = 2,
    Tools = 3,
    View = 4,
    Navigate = 5,
    Themes = 6,
    Help = 7,
    ViewAndTools = 8
};

// Where an action sits in each layout.
struct TActionPlace {
    const char *Name;
    TRibbonTab Ribbon;
    TClassicMenu Classic;
};
const std::vector<TActionPlace> &ActionPlaces();

// The pop-up that shows a tab's tool bar while the ribbon is collapsed.
class TfrmEmptyForFlyingRibbon : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmEmptyForFlyingRibbon(QWidget *owner);
    int Tag = -1; // the tab shown
Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
};

// One entry of a history, backward or forward menu.
struct THistoryMenuEntry {
    QString Path;
    int Index = 0;
    bool Checked = false;
};
enum class THistoryMenuKind { History, Backward, Forward };
// Splits a menu text: the index is the 1 to 3 digits after the last "%" that ends the text;
// any other text is a path with index 0 (a "%" inside a path stays in it).
THistoryMenuEntry SplitHistoryEntry(const QString &text);
// The entries a history menu shows for `history` (`currentPath` is checked in the history list).
QList<THistoryMenuEntry> HistoryMenuEntries(THistoryMenuKind kind, const THistorique &history,
                                            const QString &currentPath);

// A text for the "File" menu: "&" doubled, cut to 50 characters and "..." when longer than 60.
QString MenuCaptionOfPath(const QString &text);
// A caption shown as it reads: its "&" are no mnemonic marks.
QString doubleAmpersands(QString text);

// Outcome of loading a skin file from disk.
enum class TSkinLoadResult { Cancelled, NotASkin, SwitchedToLoaded, Loaded, LoadedNotCopied };
// Loads the skin file `path` (see QBSkinFromDiskClick): `replaceLoaded` answers whether a skin
// of the same name that is already loaded is replaced. The file is copied into `skinsDir`
// unless a file of that name is there already.
TSkinLoadResult LoadSkinFromDisk(const QString &path, const QString &skinsDir,
                                 const std::function<bool(const QString &name)> &replaceLoaded);

class TMainMenus : public QObject
{
    Q_OBJECT
public:
    explicit TMainMenus(TMainMenuHost &host, QObject *parent = nullptr);
    ~TMainMenus() override;

    // Builds both layouts into the host's window: the ribbon and the classic menu bar share the
    // window's menu widget; "View and tools" is a tool bar of the top area. Then shows the
    // layout of ShowOldToolbars.
    void Install();
    // Takes drops on the launcher's tool bar (once the launcher exists; Install does it when
    // it already does).
    void AttachLauncher();
    // Shows the layout and ribbon state of the settings (ShowOldToolbars, ShowRibbonExpanded),
    // once they are read.
    void ApplyLayoutSettings();

    // ---- Layouts ----
    void itSwitchToMenuUIClick();
    void itSwitchToRibbonUIClick();
    bool ClassicShown() const;
    void itToggleRibbonCollapseClick();
    bool RibbonExpanded() const;
    // A click on a ribbon tab (opens the pop-up while collapsed).
    void tabRibbonClick(int tab);
    bool RibbonPopupShowing() const;
    void CloseRibbonPopup();

    QWidget *Ribbon() const { return m_ribbon; }
    QTabBar *tcRibbon = nullptr;
    QToolButton *btnRibbonFile = nullptr;
    QToolButton *btnRibbonToggle = nullptr;
    // A ribbon tab's tool bar, with its buttons (made now when the tab has not shown yet).
    QToolBar *RibbonToolBar(TRibbonTab tab);
    // Whether the buttons of a ribbon tab exist: they are made when the tab first shows.
    bool RibbonPageBuilt(TRibbonTab tab) const;
    QMenuBar *SpTBXTlbMainMenu = nullptr;
    QToolBar *TBXtbMain01 = nullptr; // "View and tools"
    QMenu *ClassicMenu(TClassicMenu menu) const;
    TfrmEmptyForFlyingRibbon *FlyingRibbon() const { return m_flying; }

    // ---- Menus filled when they open ----
    void MainMenuClick(QMenu *submenu);
    QMenu *QBShellNew1 = nullptr;       // "New item": filled by the window
    QMenu *QBCurrentMainDir1 = nullptr; // "Current path"
    QMenu *QBCurrentSHItem1 = nullptr;  // "Current item"
    QMenu *mnuColumnSort = nullptr;     // "Column sorting"
    QMenu *mnuViewers = nullptr;        // "External viewers" ("Close all", separator, viewers)
    QMenu *popLanguages = nullptr;
    QMenu *mnuNavFavorites = nullptr;  // "Navigate" > "Favorites"
    QMenu *mnuSkins = nullptr;         // "Themes" skins
    QMenu *QBOtherSysWiz1 = nullptr;   // "System tools"
    QMenu *mnuSystemDisplay = nullptr; // "View" > "System display"
    QMenu *subitSplitter = nullptr;
    QMenu *mnuHelp = nullptr;
    // The history, backward and forward menus of a side (generic ones follow the focused pane).
    QMenu *HistoryMenu(const QString &actionName) const;
    void FillHistoryMenu(QMenu *menu, const QString &actionName);
    void FillColumnSortMenu(QMenu *menu, TFrame2 *pane);
    void FillViewersListMenu(QMenu *menu);
    void popLanguagesInitPopup();
    void SpTBXSkinGroupItem1FillStrings();

    // ---- Favorites bar ----
    QToolBar *tbFavTabs = nullptr;
    QMenu *PopUpFavTnt = nullptr;
    int PopUpFavTntTag = -1;
    void TbFavTabsUpdate(bool Silent = false);
    void TbFavTabsClick(int index);

    // ---- Launcher drop ----
    // The effect of a drop at `pos` (tool-bar coordinates) and the index of the item under it.
    quint32 AppBarDropTargetAt(const QPoint &pos, bool shiftHeld, int &index) const;
    // Where items dropped on empty space at `pos` go: the index to insert at, or -1 to append.
    int AppBarInsertPositionAt(const QPoint &pos) const;
    // Handles the drop of `paths` at `pos`; false when nothing happened.
    bool DropPIDLTargetAppBarDrop(const QPoint &pos, bool shiftHeld, const QStringList &paths);

    // ---- Skins ----
    void OnSkinChanged();
    void ApplySkinColorsToPane(TFrame2 *pane);
    void QBSkinFromDiskClick();
    // The skin shown now becomes the saved one, written at once: the tools started from the
    // desktop while the window runs draw in it too.
    static void RememberChosenSkin();

    // ---- System tools and help ----
    void QBNewShortcut1Click();
    void QBRun1Click();
    // The desktop's own dialogs; an empty list when none is installed (the item is hidden).
    static QStringList DesktopToolCommand(const QString &tool);
    static void OpenHelpLink(const QString &key);
    // Who opens the help links (the desktop's browser unless replaced).
    static std::function<void(const QUrl &)> UrlOpener;

    // ---- News feed ----
    // The feed buttons of the ribbon and of the classic menu bar, each after its label
    // "Latest author's posts:"; hidden until a feed with items fills them.
    QToolButton *btnRSSDropDown = nullptr;
    QToolButton *btnRSSDropDown1 = nullptr;
    QLabel *lblRSSDropDown = nullptr;
    QLabel *lblRSSDropDown1 = nullptr;
    QMenu *mnuRSSItems = nullptr; // the items, shared by both buttons
    // Fills both buttons with the first items and shows them; without items they stay hidden.
    void ShowNewsFeed(const TRSSFeedRec &items);
    void HideNewsFeed();
    bool NewsFeedShown() const;

Q_SIGNALS:
    void layoutSwitched(bool classic);

private:
    QAction *act(const char *name) const;
    void buildRibbon();
    void buildClassic();
    void buildSubmenus();
    void buildNewsFeedButtons();
    void placeActions();
    QMenu *newMenu(const QString &objectName, const QString &caption);
    void markFocusedPaneViewMode(QMenu *menu, bool shown);
    QToolButton *addMenuButton(QToolBar *bar, QMenu *menu, QAction *primary = nullptr);
    // Puts an action, or a menu (with `action` as its button's own action when given), on a
    // ribbon tab; the button is made with the tab's others when the tab first shows.
    void addToRibbon(TRibbonTab tab, QAction *action, QMenu *menu = nullptr);
    // The tool bar of tab `tab` (1 to 5), its buttons made first when they do not exist yet.
    QToolBar *ribbonPage(int tab);
    void addSystemToolItem(QMenu *menu, const char *key, const char *caption, const QString &tool);
    void fillFileMenu();
    void fillViewMenu();
    void fillNavigateFavorites();
    void fillCurrentMenus();
    void showRibbonPopup(int tab);
    void ribbonPopupClosed();
    // The tag of the ribbon's tab at that point of the screen, -1 where there is none.
    int ribbonTabAt(QPoint global) const;
    void favBarContextMenu(const QPoint &pos);
    bool eventFilter(QObject *watched, QEvent *event) override;

    TMainMenuHost &m_host;
    QWidget *m_menuArea = nullptr;
    QWidget *m_ribbon = nullptr;
    QStackedWidget *m_ribbonPages = nullptr;
    QToolBar *m_ribbonBars[6] = {};
    struct TRibbonEntry {
        QAction *Action;
        QMenu *Menu;
    };
    std::vector<TRibbonEntry> m_ribbonEntries[6]; // what a tab shows once it has shown, until then
    bool m_installed = false;
    QMenu *m_classic[8] = {};
    QMenu *m_fileMenu = nullptr;
    QPointer<TfrmEmptyForFlyingRibbon> m_flying;
    QList<QMenu *> m_historyMenus;
    mutable QSet<QAction *> m_placed; // every action the menus show
    int SavRibbonActiveTab = 1;
    int RibbonTabIndexUnderMouse = -1;
    int m_ribbonHeight = 0;
    QString m_skinDialogFile; // the last file picked by "Load from disk"
};

} // namespace qb
