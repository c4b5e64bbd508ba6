// SPDX-License-Identifier: GPL-3.0-or-later
// The file-list pane: the list views of one location with the navigation aids around them
// (breadcrumb bar, history, status bars, folder-size panel, info tips) and the links to the
// companions that other units provide (tabs, tree, drive panel, search panel, alternative view).
// The pane asks its controller for everything it shows and reports to the main window only
// through its events.
#pragma once

#include "common/OffGuiCall.h"
#include "frmLV/FolderLister.h"
#include "models/frmFilter.h"
#include "models/frmLVSyncs.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/ItemIdList.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMimeData;
class QListWidget;
class QMenu;
class QSplitter;
class QToolButton;
class QProgressBar;
class QStyleOptionViewItem;

namespace qb
{

class FolderWatcher;
class TStatusLabel;
struct VolumeDetails;
class TFrmLVControler;
class THistorique;
class TQBCrumbBar;
class TQBHintWindow;
class TWMThreadRequest;
class TFrame2;
class TDiskGauge;

namespace paneDetail
{
// Restores the cursor on every path out of a browse.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Sets a flag for a scope and clears it on every path.
class FlagScope
{
public:
    explicit FlagScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};
} // namespace paneDetail

// What the pane reports to the main window, each with a Boolean.
enum TPropertyChanged {
    pcFrame2Focused,
    pcFileOperation,
    pcBeginDrag,
    pcEndDrag,
    pcPathChanged,
    pcQueryQuickView,
    pcBackWard,
    pcForward,
    pcViewStyleWithThumb,
    pcRenamedNode,
    pcBeforeRename,
    pcBeforeDelete,
};

// Private messages of a pane, delivered as queued calls (TFrame2::PostMessage).
constexpr int WM_PANE_RENAMEFOCUSED = 1579;
constexpr int WM_PANE_RECYCLESELECTION = 1580;
constexpr int WM_PANE_DELETESELECTION = 1581;
constexpr int WM_PANE_SHELLNEW = 1582;
constexpr int WM_PANE_FREEALTVIEW = 1583;

using TOnPropertyChanged = std::function<void(TFrame2 *Sender, TPropertyChanged PropertyName, bool PropertyValue)>;
using TPaneNotify = std::function<void(TFrame2 *Sender)>;
using TOnQueryAddToFavorites = std::function<void(TFrame2 *Sender, const PIDL &aFullPIDL, const QString &aAlias)>;
using TOnQueryShellNew = std::function<void(TFrame2 *Sender, int ShellNewItemIndex)>;
using TOnFocusLastFor500ms = std::function<void(TFrame2 *Sender, quint32 FocusIndex)>;
using TOnQuerySearch = std::function<void(TFrame2 *Sender, const QStringList &FolderPaths)>;
using TOnSearchQueryOpenFolder = std::function<void(TFrame2 *Sender, const PIDL &FolderFullID)>;
// The application commands of media keys that a pane passes on to the main form.
using TOnForwardAppCommand = std::function<void(TFrame2 *Sender, qint64 lParam)>;
// A drop of a drag that started in this program, asked before the target pane takes it: false
// when the drop has been carried out another way (the pane then ignores it).
using TOnQueryDropFromThisApp = std::function<bool(TFrame2 *Target, TDragType DragType)>;

// The companions of a pane that another unit builds (folder tabs, tree, drive panel, search
// panel, alternative view). The pane calls them at the update steps that touch them; every
// operation has a harmless default so that a pane works without them.
class TPaneCompanions
{
public:
    virtual ~TPaneCompanions() = default;
    // Tree: shown or not; select the node of a location (and scroll it into view); refresh the
    // selected node after a re-read.
    virtual bool TreeVisible() const { return false; }
    // The tree as the settings keep it: shown or not, and its width.
    virtual int TreeWidth() const { return 0; }
    virtual void SetTreeShown(bool Visible, int Width) { Q_UNUSED(Visible); Q_UNUSED(Width); }
    virtual bool TreeHasFocus() const { return false; }
    virtual void TreeSelectPIDL(const PIDL &FullPIDL) { Q_UNUSED(FullPIDL); }
    virtual void TreeFocus() {}
    virtual void TreeRefreshSelectedNode() {}
    virtual void TreeRefreshTopNode() {}
    virtual void TreeEditSelectedNode() {}
    // The pane's own setting for hidden items, which the tree lists (or not) as the list does.
    virtual void TreeShowHidden(bool Value) { Q_UNUSED(Value); }
    // Drive panel: collapse it when expanded; FTP connections shown as its buttons.
    virtual void HideDrivesPane() {}
    virtual void FTPListInsert(int Index, const QString &FTPName) { Q_UNUSED(Index); Q_UNUSED(FTPName); }
    virtual bool FTPListDelete(int Index, const QString &FTPName) { Q_UNUSED(Index); Q_UNUSED(FTPName); return false; }
    // Tabs: make the tab manager when missing, a first tab when there is none, and store the
    // current location into the active tab; save them when the pane closes (why they could not
    // be saved, or empty).
    virtual void StoreLocationInActiveTab(TFrame2 *Pane) { Q_UNUSED(Pane); }
    virtual QString SaveTabs(TFrame2 *Pane) { Q_UNUSED(Pane); return {}; }
    // The pane waits for a place named `Name` (the window's start): the active tab shows its name
    // meanwhile, not that of the place it held before.
    virtual void ShowAwaitedPlace(const QString &Name) { Q_UNUSED(Name); }
    // The hint of the breadcrumb bar after a change of location.
    virtual void UpdateCrumbHint(TFrame2 *Pane) { Q_UNUSED(Pane); }
    // An alternative view waiting to be freed (message 1583).
    virtual void FreePendingAltView() {}
    // Device arrival or removal.
    virtual void DevicesChanged() {}
    // The pane's controller and history exist (end of LVInit): the companions bind to them.
    virtual void PaneInitialized(TFrame2 *Pane) { Q_UNUSED(Pane); }
};

class TFrame2 : public QFrame
{
    Q_OBJECT
public:
    // The text of the folder-size panel.
    static QString CalcDirSizeCaption();

    explicit TFrame2(QWidget *AOwner = nullptr);
    ~TFrame2() override;

    // ---- Controls (by the object names they carry) ----
    QWidget *Panelexplor = nullptr;
    QWidget *pnlTreeSpb = nullptr;
    QToolButton *spShellTree = nullptr;
    QWidget *pnlSearch = nullptr;
    QSplitter *SplitterFTP = nullptr;
    QListWidget *spTBXlbFTPLog = nullptr;
    QWidget *pnlListViews = nullptr;
    TfrmLVSyncsManager *frmLVSyncsManager1 = nullptr;
    QFrame *PanelInfoSizeDir = nullptr;
    QLabel *lblCalcDirSize = nullptr;
    QWidget *SpTBXPnlTabFolder = nullptr;
    QWidget *pnlCrumbBar = nullptr;
    QWidget *pnlStatusBars = nullptr;
    QWidget *SpTBXStatusBar1 = nullptr;
    QWidget *SpTBXStatusBar2 = nullptr;
    TDiskGauge *pbDiskGauge = nullptr;
    TStatusLabel *stbLbl0 = nullptr;
    TStatusLabel *stbLbl1 = nullptr;
    TStatusLabel *stbLbl2 = nullptr;
    QWidget *dckAltView = nullptr;
    QMenu *PopupFolder = nullptr;
    QMenu *PopupCtxtNonFS = nullptr;
    // Entries of PopupFolder: the "Display" submenu with the view modes, "Paste", the "New"
    // submenu and its separator, the "Sort by" submenu, "Refresh", "Properties".
    QMenu *mnuDisplay = nullptr;
    QAction *Details = nullptr, *DetailLarge = nullptr, *Icons = nullptr, *List = nullptr, *Thumbs = nullptr,
            *Flow = nullptr;
    QAction *mnuPasteFolder = nullptr, *mnuNewSeparator = nullptr, *Rafraichir1 = nullptr, *Proprietes1 = nullptr;
    QMenu *Nouveau2 = nullptr;
    QMenu *Trier1 = nullptr;
    // Entries of PopupCtxtNonFS, the menu of items inside archives and FTP folders.
    QAction *mnuNonFSCopy = nullptr, *mnuNonFSRename = nullptr, *mnuNonFSDelete = nullptr, *mnuNonFSCut = nullptr,
            *mnuNonFSCopyClip = nullptr, *mnuNonFSPaste = nullptr, *mnuNonFSView = nullptr, *mnuNonFSInfos = nullptr;
    TQBCrumbBar *QBCrumbBar1 = nullptr;

    // ---- Parts made by LVInit ----
    TFrmLVControler *MyFrmLVControler() const { return m_controler.get(); }
    THistorique *clsHistorique() const { return m_history.get(); }
    FolderWatcher *ShellChangeNotifier() const { return m_watcher; }
    TPaneCompanions *Companions() const { return m_companions; }
    // Set by the unit that builds the companions (not owned; may stay null).
    void SetCompanions(TPaneCompanions *Value) { m_companions = Value; }

    // ---- State ----
    QString FPath, FPathDisplayName;
    qint64 CurrentLastModificationDate = -1; // last write, ms since the epoch (full resolution)
    QHash<QString, QString> DriveMemory;      // mount point -> last path shown on it
    QString Lecteur;                          // mount point of the path; empty when virtual
    bool ChangeInFolder = false;
    bool WatchCanRefresh = true;
    bool PrevClicked = false;
    int columntosort = 0;
    bool SortOrderAsc = true;
    bool DirIsFiltered = false;
    TNotifyEvent DirIsFilteredButtonClick;
    quint8 FormatSizeSetting = 5;
    bool IgnoreKeyboardPressWhenFocusChanges = false;
    PIDL FPIDLToBrowseOnIdle;
    bool ListviewIsScrolling = false;
    int LastResizeWidth = -1;
    bool DragDropFromThisApp = false;
    bool DragOver = false;
    bool FContextMenuReturnsForParentFolder = false;
    int iIndexOnWichMouseWasPressed = -1;
    bool bMouseHasMoved = false;
    QPoint DragPoint;
    bool ContextInvokedThroughKeyboard = false;
    QStringList SavSelectionBeforeOperation; // sorted, no duplicates
    // The FTP log keeps at most this many lines after an update.
    static constexpr int FTPLogMaxLines = 200;

    // ---- Properties ----
    bool ShowSystemAndHidden() const { return FShowSystemAndHidden; }
    void SetShowSystemAndHidden(bool Value);
    bool bSortFolders() const { return FbSortFolders; }
    void SetbSortFolders(bool Value);
    bool bSortWithLogicalOrder() const { return FbSortWithLogicalOrder; }
    void SetbSortWithLogicalOrder(bool Value);
    bool ShowGridLines() const { return FShowGridLines; }
    void SetShowGridLines(bool Value);
    TLVViewMode ViewMode() const;
    void SetViewMode(TLVViewMode Value);
    bool ViewStyleWithThumb() const { return FViewStyleWithThumb; }
    QMenu *ListsCheckBoxPopup() const;
    void SetListsCheckBoxPopup(QMenu *Value);
    TfrmLVAlterBase *AlternativeFrmLV() const { return FAlternativeFrmLV; }
    void SetAlternativeFrmLV(TfrmLVAlterBase *Value);
    bool IsRefreshing() const { return FIsRefreshing; }
    bool SearchMode() const { return FSearchMode; }
    // Set once by the search panel's owner when the pane becomes a search pane.
    void SetSearchMode(bool Value) { FSearchMode = Value; }
    PFSItem FocusedItem() const;
    PIDL FullPIDL() const;

    // ---- Events ----
    TOnPropertyChanged OnPropertyChanged;
    TPaneNotify OnDisplayDrivesPane;
    TPaneNotify OnQueryExpandDrivePanel;
    TPaneNotify OnQueryMoreDiskInfos;
    TOnQueryAddToFavorites OnQueryAddToFavorites;
    TPaneNotify OnQueryHashVT;
    TOnQueryShellNew OnQueryShellNew;
    TOnFocusLastFor500ms OnFocusLastFor500ms;
    TOnQuerySearch OnQuerySearch;
    TPaneNotify OnQueryFavoritesShow;
    TPaneNotify OnQueryFocusedItemChanged;
    TPaneNotify OnSearchQuit;
    TOnSearchQueryOpenFolder OnSearchQueryOpenFolder;
    TOnForwardAppCommand OnForwardAppCommand;
    TOnQueryDropFromThisApp OnQueryDropFromThisApp;

    // ---- Life ----
    void LVInit();
    // Ends the pane's work and saves its folder tabs: why they could not be saved, or empty.
    QString LVClose();
    void GenerateUpDirThumb();

    // ---- Navigation ----
    // The connection log received lines: the log shown follows (once for a burst of lines).
    Q_INVOKABLE void FTPLogGrew();
    void ChangePath(const QString &PathToBrowse);
    void ChangePath(const PIDL &PIDLToBrowse, const PIDL &PreselectID);
    void ChangePath(quint8 IDL);
    void GoUpDir();
    void tbToolParentPathClick();
    // The pane waits for a folder that has not answered yet (the last folder at start): it says
    // so, and going up leaves for that folder's parent at once. Any location shown ends it.
    void WaitForFolder(const PIDL &Folder);
    // The same for a place known by its text alone (a path not parsed yet, a server's address).
    void WaitForPlace(const QString &Text);
    const PIDL &AwaitedFolder() const { return m_awaitedFolder; }
    void tbToolRootClick();
    void tbHistPrevClick();
    void tbHistNextClick();
    // A history entry chosen in a menu: hint = path, tag = history index (PrevClick); caption
    // = path, recorded again (PopUpHistoryClick).
    void PrevClick(const QString &Hint, int Tag);
    void PopUpHistoryClick(const QString &Caption);
    void ExecuteFocusedItem();
    // Runs `Action` once the pane's first operated item (the first selected, else the focused
    // one) and `MorePaths` answered a look on a worker; when they do not answer in time (a mount
    // whose server stopped answering) the user is told instead. A newer action of the pane drops
    // an older one still waiting. Items that are not the file system's run `Action` at once.
    void WhenOperatedItemsAnswer(std::function<void()> Action, const QStringList &MorePaths = {});
    // The focused item's index when it is still `Asked`, else -1. The listing may have been read
    // again meanwhile (the folder changed), which moves items but keeps the focus on its item.
    int FocusedIndexIfStill(const PIDL &Asked) const;
    void ForceInArchive();
    void tbToolRefreshClick(bool ForceRefresh);
    void RefreshListIfChangeInFolder();
    void EnumTroughShell(bool UseShell, bool Refresh);
    void UpdateAfterPathChange();
    void OnIdle();
    QString ReturnPath() const;
    bool ReturnIsPathVirtual() const;
    void FrameEnter();
    void FrameExit();
    void WMDeviceChange(int Event);
    // WM_APPCOMMAND; 1 when the pane handled it.
    int WMAppCommand(qint64 lParam);

    // Queues one of the pane's private messages (1579 to 1583) for `pane`; dropped when the
    // pane is gone by then.
    static void PostMessage(TFrame2 *pane, int Msg, qint64 lParam = 0);

    // The last-write time of a folder, -1 when it is no existing folder.
    static qint64 GetFolderTimeStamp(const QString &Path);

    // ---- Selection, sorting, rename, item questions (frmLVEvents.cpp) ----
    void SelectAll(bool WithFolders);
    void DeselectAll();
    void Inverserlaselection();
    void SelectByFilter();
    void DeSelectByFilter();
    void ResetFilter(const TFilterAttributes &FilterRec);
    void ResetSelFilter(const TFilterAttributes &FilterRec);
    bool SaveCurrentSelection();
    void RestoreSelection();
    void SortList(int ColumnIndex, bool Ascending, bool ApplyImmediately);
    void SortListItems(int Column);
    void RenameFocused();
    // Why the last in-place rename failed (empty after a success).
    QString LastRenameError;
    // No short 8.3 names on these file systems: warns when asked and answers False.
    bool CheckIfVolumeSupportsHeightThree(const QString &aPath, bool bShowAlert);
    QString QueryFocusedFilePath(bool HeightThree);
    QString QueryFocusedFileName(bool HeightThree);
    QString QueryFocusedFileDir(bool HeightThree);
    QStringList QuerySelectedFilePathList(bool HeightThree, bool IncludeNonSelectedFocusedIfNoHit,
                                          QList<PFSItem> *SrcObjects = nullptr);
    QStringList QuerySelectedFileNameList(bool HeightThree, bool IncludeNonSelectedFocusedIfNoHit);
    QStringList QuerySelectedFileDirList(bool HeightThree, bool IncludeNonSelectedFocusedIfNoHit);
    std::unique_ptr<QStringList> ReturnFileSelectedArray(bool bFullPath, bool AllowPartial, bool FocusedFileOnly);
    // The full paths of the selection (else the focused item) where they lie on disk, without
    // copying anything: items of archives, FTP servers and other virtual folders (the Trash)
    // give none. What a delete or a rename is about to change.
    QStringList SelectedPathsOnDisk();
    void GetFocusedItemCapabilities(bool &Renamable, bool &Movable, bool &Copiable, bool &Recyclable,
                                    bool &Deletable, bool &ParentIsTarget, bool &ParentIsPastable);

    // ---- Keys, mouse, context menus, operations (frmLVInput.cpp) ----
    bool SelectionStateOfRClicked = false;
    bool InitializedByLeftButton = false;
    void ContextPopup(bool InvokedThroughKeyboard, bool ForParentFolder);
    // The program's own entries of the shell context menu (0x7000 to 0x7006); below them a
    // shell verb ran; -1 nothing was chosen.
    void OnShellCtxtMenuReturned(int Command);
    void RecycleOrDeleteSelection(bool Delete);
    void CopySelectionToClipboard();
    void CutSelectionToClipboard();
    void PasteFromClipboard();
    static bool ClipboardHasItems();

    // ---- The pane's own menus (frmLVMenus.cpp) ----
    // The main window gives an entry of PopupFolder or PopupCtxtNonFS one of its actions: the
    // entry then shows that action and runs it (null gives the entry back its own operation).
    void SetMenuItemAction(QAction *Item, QAction *Action);
    void PopupFolderPopup();
    void PopupCtxtNonFSPopup();
    void AddNewFiles(QMenu *MenuItem);
    void Raccourcis1Click(int Tag);
    void MenuSort(int Tag);
    void Rafraichir1Click();
    void ShowDirProperties();
    void proprietesFocusedClick();
    void tbClipCutFileClick();
    void tbClipCopyFileClick();
    void tbClipPasteFileClick();
    // Codes of the context menu that ask for PopupCtxtNonFS; it pops up at ScreenPos.
    static bool IsNonFSMenuCode(int Code);
    void PopupNonFSMenu(int Code, const QPoint &ScreenPos);
    // Drops on the list and on the breadcrumb bar. Effects are DROPEFFECT_* bits; the drop hands
    // the data to the controller, which carries the operation out (the source never deletes).
    void DropFileTarget1DragOver(const QMimeData *Data, TShiftState Shift, const QPoint &Point, int &Effect);
    void DropFileTarget1DragLeave();
    void DropFileTarget1Drop(const QMimeData *Data, TShiftState Shift, const QPoint &Point, int &Effect);
    void DropEditPathTargetDragOver(const QMimeData *Data, TShiftState Shift, int &Effect);
    void DropEditPathTargetDrop(const QMimeData *Data, TShiftState Shift, int &Effect);

    // A drag hovering over the tree button: after 2 s the tree shows (`ShowTree`).
    void StartTreeButtonDragHover(std::function<void()> ShowTree);

    // ---- Status bars, folder sizes, info tips ----
    void CalcDirSize(bool AllFolders);
    bool IsCalculatingDirSize() const;
    void DisplayItemInfoTip(int ItemIndex, bool AtCursorPos);
    void SetAppHintToSelectionState();
    void PanelInfoSizeDirExit();
    void UpdateDiskSpaceStatus();
    void UpdateFolderStats();
    void AdjustStatusBarsHeight();
    void HideInfoTip();
    // A fill percentage's colour: green at 0, red at 100.
    static QColor GaugeColor(int Percent);
    // The percentage a gauge shows (position clamped into the range first).
    static int GaugePercent(qint64 Minimum, qint64 Maximum, qint64 &Position);
    // The colour of an FTP log line; invalid for "as it stands".
    static QColor FTPLogLineColor(const QString &Line, const QColor &SkinText);
    // Of the log rows showing `shown`, how many stay (from the last ones) to show `log`: the log
    // grew at its end and lost lines at its start. 0 when none of them does.
    static qsizetype ftpLogRowsThatStay(const QStringList &shown, const QStringList &log);
    // Where a tip of width W goes, in screen coordinates (rules in the .cpp).
    static QPoint PlaceInfoTip(QPoint Anchor, int W, const QRect &ListScreenRect, int DesktopRight);
    QPoint GetInfoTipPosition(int ItemIndex, const QRect &TipRect, bool AtCursorPos) const;
    void FTPConnectionChange(const QString &FTPName, int Index, bool Connect);
    void InfoTipTrackMouse(int X, int Y);

    // A finished background request (0x8164): to the controller, which releases it; then a
    // thumbnail for the item of a shown tip becomes the tip's picture.
    void WMCommonThreadCallback(TWMThreadRequest &Msg);

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool focusNextPrevChild(bool next) override;

private Q_SLOTS:
    void shellChangeNotifierChange();
    void modelLocationChanged();
    void modelListingFinished();
    void showOpenRefusal();
    void dirSizeStepDone(const qb::PIDL &folder, qint64 sizeBytes, bool complete);

private:
    // Enters a folder or opens a file of the list, then updates the pane for where it is.
    void enterItem(int index);
    struct RefreshRestore {
        bool pending = false;
        QPoint offset;
        int focused = -1;
        QString displayName, fileName;
        QSet<QString> selected;
        bool viewKeptByModel = false; // the model carries the user's focus and selection over
        PIDL folder; // the folder refreshed: a listing that lands elsewhere means it went
    };
    // The last write of the pane's folder, read on a worker; waiters asked for the same folder
    // share one read, so a folder that does not answer holds one thread, not one per question.
    struct StampRead {
        QString path;
        quint64 ticket = 0;
        std::vector<std::function<void(qint64)>> waiters;
    };
    void paneMessage(int Msg, qint64 lParam);
    void buildControls();
    void buildMenus();
    void retranslateMenus();
    QAction *addMenuItem(QMenu *Menu, const char *Name, const char *Key, std::function<void()> Fallback);
    void setMenuItemEnabled(QAction *Item, bool Enabled);
    void refreshMenuItem(QAction *Item);
    void rebuildSortMenu();
    void bindViewManager();
    TPaneCompanions *companions() const;
    bool modelIsShell() const;
    bool modelIsWinFS() const;
    bool busyOpening() const;
    void runUpdateSteps();
    bool keepEditorOnItsItem();
    void applyRefreshRestore();
    void takeKeysForDrop();
    QSet<QString> selectedNames() const;
    void selectNames(const QSet<QString> &Names);
    void firePropertyChanged(TPropertyChanged Name, bool Value);
    void focusListIfShowing();
    void setFocusedItemQuietly(int Index);
    void startFocusTimer();
    void endDragHover();
    void frmLVSyncsManager1Resize();
    void finishCalcDirSize();
    void calcDirSizeNext();
    void toggleSelection(int Index);
    void focusChanged(int OldIndex, int NewIndex);
    void itemDblClick(int ItemIndex);
    void drawThumbnail(int ItemIndex, const QRect &rDest, QPainter *aCanvas);
    void queryEdited(int ItemIndex, QString &NewLabelValue);
    void keyDown(int &Key, TShiftState Shift);
    void mouseDown(Qt::MouseButton Button, int X, int Y);
    void mouseMove(TShiftState Shift, int X, int Y);
    void startDragOfItems();
    void installDropTargets();
    void installDropTarget(QAbstractItemView *view);
    void contextPopup(int ItemIndex, const QPoint &MousePos);
    void trimFTPLog();
    // The reply colours of the log's rows from `from` on.
    void applyFTPLogColours(int from = 0);
    TQBHintWindow *existingHintWindow() const;
    bool isShowing() const;
    void watchCurrentFolder();
    bool showsTrash() const;
    void watchTrash();
    void withFolderStamp(std::function<void(qint64 Stamp)> Answer);
    void readFolderStampLater();
    void refreshNow();
    void leaveIfFolderGone();
    bool leaveAwaitedFolder();
    void showDiskSpace(const VolumeDetails *Volume);

    std::unique_ptr<TFrmLVControler> m_controler;
    std::unique_ptr<THistorique> m_history;
    FolderWatcher *m_watcher = nullptr;
    TPaneCompanions *m_companions = nullptr;
    TPaneCompanions m_noCompanions;
    bool FIsRefreshing = false;
    bool FSearchMode = false;
    bool FViewStyleWithThumb = false;
    bool FShowGridLines = false;
    bool FShowSystemAndHidden = false;
    bool FbSortFolders = false;
    bool FbSortWithLogicalOrder = true;
    TfrmLVAlterBase *FAlternativeFrmLV = nullptr;
    int m_focusTimer = 0;     // timer 3
    int m_treeHoverTimer = 0; // timer 1
    bool m_initialized = false;
    // Folder sizes: the indexes left to compute, in order; the last one computed.
    QList<int> m_dirSizeQueue;
    int m_dirSizeCurrent = -1;
    QStringList m_ftpLogLines;
    QStringList m_ftpLogShown; // the lines the log's rows show
    bool m_ftpLogShowPending = false;
    std::unique_ptr<IFolderLister> m_crumbShellLister, m_crumbModelLister;
    RefreshRestore m_refreshRestore;
    StampRead m_stampRead;
    PIDL m_awaitedFolder;
    // Why the place asked for last was not opened, said beside the folder shown instead until
    // the pane goes elsewhere (that folder's path, once it is shown).
    QString m_placeNotOpened, m_placeShownInstead;
    bool m_placeNotOpenedAwaitsPlace = false; // the place shown beside the note is the next one
    PIDL m_pidlShownInstead;
    TLatestAnswer m_stampAnswers, m_diskSpaceAnswers, m_itemActionAnswers;
    PIDL m_editedItem; // the item whose name the in-place editor was opened on
    QString m_diskSpaceReading; // the volume whose free space a worker reads, while it reads
    // Sizes of selected files that the listing did not give, read by a worker, for the folder
    // `m_selectionSizesFolder` (-1: none to read); the paths a worker is reading now.
    QString m_selectionSizesFolder;
    QHash<QString, qint64> m_selectionSizes;
    QSet<QString> m_selectionSizesReading;
    // Reads the sizes of `paths` on a worker, then shows the selection's statistics again.
    void readSelectionSizes(const QStringList &paths);
    PIDL m_pendingParenthood;
    QString m_pendingFocusName;
    bool m_updatePending = false;
    bool m_treeHoverPending = false;
    std::function<void()> m_treeButtonClick;
    int m_dirSizeLast = -1;
    bool m_dirSizeAll = false;
    // A menu entry's own operation, the main window's action it shows instead, and whether the
    // pane holds it enabled.
    struct MenuItemLink {
        std::function<void()> fallback;
        QPointer<QAction> action;
        QMetaObject::Connection changed;
        bool paneEnabled = true;
    };
    QHash<QAction *, MenuItemLink> m_menuLinks;
};

// The drawn disk gauge of the first status bar: a frame, white background and the used part in
// the colour of its percentage, with the percentage as its text.
class TDiskGauge : public QWidget
{
    Q_OBJECT
public:
    explicit TDiskGauge(QWidget *parent = nullptr);
    qint64 Minimum = 0;
    qint64 Maximum = 100;
    qint64 Position = 0;
    QString Caption() const { return m_caption; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QString m_caption = QStringLiteral("0%");
};

// A status-bar label that gives up room to its neighbours: a text too long for the room it gets
// ends in an ellipsis instead of being cut, and text() keeps the whole of it.
class TStatusLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // Shorter wordings of the text, longest first: the first that fits is shown where the text
    // itself would be cut (set after the text; a new text drops them).
    void setShorterTexts(const QStringList &texts);
    // What the label draws at its width: the text, else the longest shorter wording that fits,
    // else the shortest one cut at the end.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QStringList m_shorterTexts;
    QString m_shorterTextsOf; // the text they stand for
};

} // namespace qb
