// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager's main window: two panes side by side, the actions every menu, toolbar and
// key runs, the settings applied at start and collected at shutdown, the tray, the events log
// and the idle turns.
#pragma once

#include "common/libFileFolderFcts.h"
#include "frmLV/frmLV.h"
#include "models/frmFilter.h"

#include <QHash>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;

namespace qb
{

class TAppBar;
class TformAppBarParams;
class TMainMenus;
class TQBFavList;
struct TMainWindowHosts;
class TfrmFilterSettings;
class TfrmMainGui;
class TFrmLVControler;

// The borderless start-up window: the program's name, tag line, version and the current step.
class TSplash : public QWidget
{
public:
    TSplash();
    ~TSplash() override;
    QLabel *lblAboutName = nullptr;
    QLabel *lblAboutTagLine = nullptr;
    QLabel *lblAboutVersion = nullptr;
    QLabel *Label2 = nullptr;
    // Shows a step's catalogue text and lets the window paint.
    void ShowStep(const char *key);
    // The one splash of the process, null when none exists.
    static TSplash *Current();
};

// The pane-width commands: a proportion (20 to 80) or one of the three special ones.
enum class TPaneWidthCommand { Proportion, Equalize, MaximizeLeft, MaximizeRight };

struct TPaneWidths {
    int Left = 0;            // the new width of the left side
    int SplitterPercent = 0; // what the settings keep
};

// The left side's width and the percentage stored for a command, from the two sides' widths
// and their minimum widths (round half to even, as the stored proportions are).
TPaneWidths ComputePaneWidths(TPaneWidthCommand Command, int Percent, int LeftWidth, int RightWidth,
                              int LeftMinimum, int RightMinimum);
int RoundHalfToEven(double Value);
// The stored split of two sides and the left width it gives back, each rounded.
int SplitterPercentOf(int LeftWidth, int Total);
int LeftWidthOfPercent(int Percent, int Total);

// The folders a "-QBLeft" / "-QBRight" command line names (arguments: the program first), or the
// one a desktop hands over as the first argument ("quillbarrow <path or file:// URI>", the desktop
// entry's %U), which opens in the active pane.
struct TCommandLinePaths {
    QString Left, Right;
    QString Active;
};
TCommandLinePaths ParseCommandLinePaths(const QStringList &Arguments);
// The path a desktop hands over: a file:// URI of this machine as its path (the bytes it
// escapes kept), any other text as it stands; empty for a URI naming another machine.
QString DesktopHandedPath(const QString &Argument);
// The same arguments with the folder after each switch, and a folder handed over by the desktop,
// made absolute (against `CurrentDir`), for a start that hands its command line to a running
// instance.
QStringList AbsoluteCommandLinePaths(const QStringList &Arguments, const QString &CurrentDir);

// The events-log entry of an unhandled exception: four lines (time and "Unexpected error",
// message, class, 81 hyphens).
QStringList EventsLogEntry(const QString &Message, const QString &ClassName, const QDateTime &When);

// The nearest of `Folder` and its ancestors that exists, checked from the top down, each level
// on a thread of its own: a level that does not answer within `LevelTimeoutMs` (a mount that
// hangs) counts as gone. Null when not even the desktop answers. Blocks the caller.
PIDL NearestExistingFolder(const PIDL &Folder, int LevelTimeoutMs);

// The freedesktop icon an action shows (its family's, for a left or right variant); empty when it
// shows none.
QString ActionImageName(const QString &ActionName);

// A starting point of a search: a folder to look into, or a file whose name becomes a mask and
// whose folder is looked into.
struct TSearchStartPoint {
    QString Path;
    bool IsFolder = true;
};
struct TSearchStart {
    QStringList Masks;
    QStringList BaseDirs; // sorted, without duplicates
};
TSearchStart SearchStartOf(const QList<TSearchStartPoint> &Points);

// The file-manager role: builds the main window and runs the event loop.
int RunFileManagerRole(const QStringList &arguments);

// (No Q_OBJECT: the window's hooks are plain callbacks, so that its header stays out of the
// library's one moc unit, where another header names a class of the panes again.)
class TfrmMainGui : public QMainWindow
{
public:
    // `asked`: the folders the command line names, opened in place of the panes' last folders.
    explicit TfrmMainGui(QWidget *parent = nullptr, const TCommandLinePaths &asked = {});
    ~TfrmMainGui() override;

    // The window of the running process (null when none).
    static TfrmMainGui *Instance();
    // How long after the start the first turn of the update check and the news feed comes, once
    // the user rests (tests shorten it).
    static int &FirstSlowTurnDelayMs();

    // ---- Controls and fields ----
    TFrame2 *Frame21 = nullptr;
    TFrame2 *Frame22 = nullptr;
    QPointer<TFrame2> FrmLVFocused;
    QPointer<TFrame2> SearchFrame;
    QTabWidget *PCLeft = nullptr;
    QTabWidget *PcRight = nullptr;
    QWidget *LExpl = nullptr, *RExpl = nullptr, *LVisual = nullptr, *RVisual = nullptr, *ErrorLog = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QSplitter *SpTBXSplitter1 = nullptr;
    QWidget *TBXDockCentrLeft = nullptr, *TBXDockCentrCenter = nullptr, *TBXDockCentrRight = nullptr;
    QToolBar *TBXtbMain01 = nullptr;        // "View and tools"
    QToolBar *TBXTbLeft = nullptr;          // left pane toolbar
    QToolBar *TBXTbRight = nullptr;         // right pane toolbar
    QToolBar *TBXTbCenterActions = nullptr; // "Main actions"
    QToolBar *TBXTbAppBar = nullptr;        // "Application launcher"
    QToolBar *tbFavTabs = nullptr;          // "Favorites tab"
    QMenu *QBShellNew1 = nullptr;           // "New item"
    QMenu *QBLanguages = nullptr;           // "Languages"
    QLabel *stbHint = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr; // made when first needed: trayIcon()
    QMenu *PopUpMainWindow = nullptr;
    std::unique_ptr<TQBFavList> MyQBFavList;
    std::unique_ptr<TAppBar> AppBarManager;
    QPointer<TformAppBarParams> m_launcherEditor; // the launcher's editor, made on first use
    // The item of the left (right) pane shown in the other side's "Preview" page.
    QString EmbeddedViewFilePathLeft, EmbeddedViewFilePathRight;
    bool bPopulatedShellNew = false;
    bool RefreshOnActivate = false;
    bool FSessionEnding = false;

    // ---- Actions ----
    // The action of that object name (null when there is none).
    QAction *Action(const QString &Name) const;
    QList<QAction *> Actions() const { return m_actionList; }
    // The sixteen shortcuts that belong to the panes.
    void SetActionShortcuts();
    void ClearActionShortcuts();

    // ---- Routing ----
    TFrame2 *GetOppositeFrame();
    // The main pane of the side that has (or last had) the keyboard; the left one at start.
    TFrame2 *ActiveMainPane() const;
    void DoOperationBetweenFrames(TFrame2 *Src, TFrame2 *Dest, TOperationBetweenFrames Op);
    void ProcessCommandLine(const QStringList &Arguments);
    // Whether a pane still waits for its last folder to be checked (the check runs off the GUI
    // thread, so that a folder on a mount that does not answer never holds up the start).
    bool InitialFoldersPending() const { return m_initialFoldersPending > 0; }
    void ShowFilterDialog(TFilterUsage Usage);
    void ShowCreateItemDialog(TFrame2 *Pane, int ShellNewIndex);
    void ShowDiskProperties(TFrame2 *Pane);
    void UpdateRibbonForFocusedPane();
    void QueryRefreshBothLists();
    void ApplyPaneWidthCommand(TPaneWidthCommand Command, int Percent);

    // ---- Pane events ----
    void OnPaneProperty(TFrame2 *Sender, TPropertyChanged PropertyName, bool PropertyValue);
    void OnPaneEnter(TFrame2 *Pane);
    void OnPaneExit(TFrame2 *Pane);
    void UpdateItemButtonsState(TFrame2 *Pane);
    // A drag that started in the left (right) pane is dropped: archive or FTP items dropped on a
    // file-system pane are copied there by the program (ContinueDrop false), not as shell data.
    void OnLeftDropSourceDrop(TDragType DragType, bool &ContinueDrop);
    void OnRightDropSourceDrop(TDragType DragType, bool &ContinueDrop);
    // An application command (in its message parameter): the media commands go to the viewer of
    // the "Preview" page that is showing, the left one first; other commands are dropped.
    void WMAppCommand(qint64 lParam);

    // ---- Settings ----
    void GetUserSettings(bool bUpdate);
    void SetUserSettings();
    void UpdateCaption();
    void FillLanguagesMenu();
    void TntFormResize();
    void Splitter1Moved();
    int LeftSideWidth() const;
    int RightSideWidth() const;
    void SetLeftSideWidth(int Width);
    // "QBToolBars.ini": the layout of the named toolbars.
    void SaveToolbarLayout(const QString &Path) const;
    void LoadToolbarLayout(const QString &Path);

    // ---- Tray and closing ----
    void HideToTray();
    void RestoreFromTray();
    // Closes for real (tray settings ignored), as "Exit" and the session's end do.
    void CloseForReal();
    // The session ends (the desktop's logout): the process ends as on SIGTERM.
    void SessionEnds();
    // Runs the shutdown steps once: folders, settings, layout, favorites, launcher.
    void Shutdown();

    // ---- Events log ----
    void LogException(const QString &Message, const QString &ClassName);

    // ---- Idle ----
    // Asks for an idle turn (coalesced: one queued turn at a time).
    void ScheduleIdleTurn();
    void IdleTurn();
    // Before the window shows: takes the answers of the start folders' checks and of the panes'
    // path lookups that come within `maxWaitMs`, so that the listings run while the window shows.
    void StartFirstListings(int maxWaitMs);
    // Once shown: takes the panes' listings that come within `maxWaitMs` before the first paint.
    void TakeQuickFirstListings(int maxWaitMs);

    // The menus, ribbon, classic menu bar and favorites bar (their own unit, over this window's
    // actions); the launcher's drop target once the launcher exists.
    void BuildMenus();
    void AttachLauncherToMenus();
    TMainMenus *Menus() const { return m_menus; }
    // The tabs, tree, drive panel and breadcrumb companions of a pane.
    void AttachPaneGlue(TFrame2 *pane);
    void LinkPaneMenus(TFrame2 *pane, bool Left);
    // A folder-tab command (the action's name) for a pane, run by its tabs.
    void FolderTabCommand(TFrame2 *pane, const QString &actionName);
    // The tool actions (viewer, editor, search, compare, hash, escape) by name.
    void RunToolAction(const QString &actionName);

    // ---- The search tab ----
    // Opens (or reuses) the search tab of the focused pane's side and shows the search there.
    void SearchInFolder(const QList<TSearchStartPoint> &Points);
    // Closes the search tab when `Pane` is a search pane.
    void CloseSearchTab(TFrame2 *Pane);
    // The page of `Tabs` that holds `Pane` is removed (the side shows "Exploration" again).
    void RemoveSearchTab(QTabWidget *Tabs, TFrame2 *Pane);
    // A folder found by the search opens in the side's own pane.
    void OpenFolderFromSearch(TFrame2 *Sender, const PIDL &FolderFullID);
    // The search pane's exit: the tab closes once the exit's handlers are done.
    void SearchQuitRequested(TFrame2 *Sender);
    // The search page of a side, null when none is open.
    QWidget *SearchPage(QTabWidget *Tabs) const;

    // The command prompt: the folder it opens in (the nearest existing one, else empty).
    static QString CommandPromptFolder(const QString &PanePath);
    // Starts the terminal in the focused pane's folder, looked for on a worker (the user is told
    // when it cannot start).
    void StartCommandPrompt(bool Admin);

    // A tool action whose launch lives in its own unit (viewer, editor, search, compare, hash,
    // escape): called with the action's name.
    std::function<void(const QString &actionName)> OnToolAction;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ActionDef;
    // Takes queued calls until no start folder is being checked and no pane is `busy`, for at
    // most `maxWaitMs`.
    void TakeQueuedCallsWhileAPane(bool (TFrmLVControler::*busy)() const, int maxWaitMs);
    void createControls();
    QList<QToolBar *> layoutToolbars() const;
    void createPanes();
    TFrame2 *createPane(QWidget *Page, const QString &Name, QToolBar *Toolbar);
    void createActions();
    void connectActions();
    QAction *makeAction(const ActionDef &Def);
    void applyActionImages();
    void runAction(const QString &Name, const std::function<void()> &Handler);
    void beforeAction();
    void openInitialFolders();
    void openInitialFolder(TFrame2 *Pane, int Mode, const QString &LastPath, const QString &FixedPath,
                           bool Left);
    void openAskedFolder(TFrame2 *Pane, const QString &Text);
    void openFoldersAfterFirstPaint();
    void applyPaneSettings(TFrame2 *Pane, bool bUpdate, bool Left);
    void applyViewMode(TFrame2 *Pane, TLVViewMode Mode, bool Left);
    void applyFlow(TFrame2 *Pane, bool Left);
    void showFocusedPaneViewModeImage();
    void execute(const char *Name);
    void setChecked(const char *Name, bool Value);
    bool isChecked(const char *Name) const;
    TFrame2 *focusedPane(bool NotSearch) const;
    TFrame2 *operationTarget(bool &Beep);
    enum class TCopiedName { Name, Dir, Path };
    void copyNamesToClipboard(const QStringList &paths, TCopiedName part, bool asList);
    void copyListToClipboard(TCopiedName part);
    void deleteSelection(bool Kill);
    void openInOppositePane(bool FromLeft);
    void dispatchSide(const char *Family);
    void historyStep(bool Forward, TFrame2 *Pane);
    void showHideDrivePane(bool Left);
    void wirePaneEvents(TFrame2 *pane);
    void paneFocusRested(TFrame2 *pane);
    void previewFocusedFileOf(TFrame2 *pane);
    void sidePageChanged(QTabWidget *side);
    void sideTabClicked(QTabWidget *side, int index);
    void embeddedViewerEnded();
    bool m_openingPreview = false;
    void toggleFavoritesBar();
    void favoritesChanged();
    void setupTray();
    QSystemTrayIcon *trayIcon();
    void setupSessionEnd();
    void refreshAfterElevatedOperation();
    void connectElevatedOperations();
    // "New instance as Admin": started through pkexec; a start that could not be made is told.
    void startElevatedInstance();
    void elevatedInstanceFailed(const QString &reason);
    void devicesChanged();
    void languageChanged();
    void runFirstIdleTurn();
    void slowTurn();
    void deferFirstSlowTurn();
    void pollNewsFeed();
    void applicationActivated();
    bool startCommandPromptIn(const QString &folder, bool Admin);
    void applicationDeactivated();
    void reportSaveFailure(const QString &path, const QString &error);
    void showSaveFailures(const QStringList &failures);
    void applySkinToPanes();
    void dropSourceDrop(TFrame2 *Source, TFrame2 *Other, bool &ContinueDrop);
    bool appCommandKey(QWidget *Target, int Key);
    bool keypadSelectionKey(QObject *watched, QKeyEvent *key);
    // The Favorites Manager, opening folders in `Pane`.
    void ShowFavoritesFor(TFrame2 *Pane);
    // The launcher's context menu for its button `Index` (-1: the bar's empty space).
    void ShowLauncherMenu(int Index, const QPoint &At);

    std::unique_ptr<TMainWindowHosts> m_hosts;
    TMainMenus *m_menus = nullptr;
    QHash<QString, QAction *> m_actions;
    QHash<QString, std::function<void()>> m_handlers;
    QList<QAction *> m_actionList;
    QActionGroup *m_groupLeft = nullptr;
    QActionGroup *m_groupRight = nullptr;
    QTimer *m_slowTimer = nullptr;
    TfrmFilterSettings *m_filterDialog = nullptr;
    bool m_closeForReal = false;
    bool m_shutdownDone = false;
    bool m_idleQueued = false;
    bool m_firstPaintSeen = false; // the first idle turn waits for it
    bool m_slowTurnsBegun = false; // the first slow turn waits for the user's rest
    QElapsedTimer m_sinceStart;
    TCommandLinePaths m_askedPaths;
    bool m_applyingSettings = false;
    int m_initialFoldersPending = 0;
    // Places opened once the window has shown (a server that may take long to answer).
    QList<std::function<void()>> m_afterFirstPaint;
    QPointer<TFrame2> m_dragSource; // the pane a drag of this program started in
};

} // namespace qb
