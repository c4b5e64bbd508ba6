// SPDX-License-Identifier: GPL-3.0-or-later
// The companions of one pane and the pane's side of each: the folder tabs with their menu, the
// folder tree with its splitter and button, the drive panel, the breadcrumb bar's events and
// the dock of an alternative view. The companions never browse by themselves: they raise
// events, and this glue makes the pane browse.
//
// The main window makes one glue per pane, after it has set the pane's events:
//     auto *glue = new TPaneGlue(pane);   // child of the pane; installs itself as its companions
//     pane->LVInit();                     // the glue finishes its set-up when the pane is ready
// (a glue made after LVInit finishes it at once). At that point the tabs of the settings file
// are loaded from the section TabSection() of IniFilePath; LVClose stores and saves them again.
//
// For the main window:
// - Tab commands: NewPageClick, NewPageBackGroundClick, ToggleLockPageClick, CloseThisPageClick,
//   CloseAllUnlockedPageClick, ShowHideTabFoldersClick, TCFScrollLeftExecute (next tab),
//   TCFScrollRightExecute (previous tab), SetTabFolderPosition. The tab menu's items are found by
//   name with TabMenuItem ("NewPage", "NewPageBackGround", "RenameTCF", "ToggleLockPage",
//   "CloseThisPage", "CloseAllUnlockedPage", "ShowHideTabFolders"); triggering one runs the
//   pane operation of the same name.
// - Tabs in the settings file: LoadTabs / SaveTabs with a document or a file, RestoreActiveTab
//   to show the active tab's location.
// - Tree: spShellTreeClick shows or hides it (the pane's tree button does the same).
// - Drive panel: ShowDrivesPane, HideDrivesPane. Breadcrumb bar: EditCrumb.
// - Alternative view (cover flow): ShowAlternativeView, HideAlternativeView.
// - Search pane: SearchShow turns the pane into one (with its search panel); btnSearchClick,
//   GetSearchModeSearching, the LastValidSearch* fields; LoadSearch / SaveSearch for a file.
#pragma once

#include "frmLV/frmLV.h"

#include <QObject>
#include <QPointer>

class QAction;
class QLabel;
class QTimer;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolButton;

namespace qb
{

class IniDocument;
class TFrmPanelDrive;
class TQBTabRow;
class TTabFolder;
class TframeShellTree;
class TfrmLVAlterBase;
class TSearchPanel;

enum TSpTBXTabPosition { ttpTop, ttpBottom };

class TPaneGlue : public QObject, public TPaneCompanions
{
    Q_OBJECT
public:
    // Images of the tree button: the tree is shown / hidden.
    static constexpr int TreeShownImage = 8;
    static constexpr int TreeHiddenImage = 9;

    // Lives as long as the pane (it is its child and is never deleted by itself).
    explicit TPaneGlue(TFrame2 *Pane);
    ~TPaneGlue() override;

    TFrame2 *Pane() const { return m_pane; }
    // Whether the tabs are read from and saved into the settings file (set before LVInit; a
    // search pane's are not).
    bool PersistTabs = true;

    // ---- Parts (by the object names they carry) ----
    TQBTabRow *TCFolderTabs = nullptr;
    QToolButton *SpTBXSpeedButton1 = nullptr; // new tab
    QMenu *puTabFolder = nullptr;
    TframeShellTree *frmShellTree1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    TFrmPanelDrive *FrmPanelDrive1 = nullptr;
    QWidget *dckpnlAltView = nullptr;
    QToolButton *dckpnlAltViewCloseButton = nullptr;
    TTabFolder *TabFolder() const { return m_tabFolder; }
    // "Details" of the pane's view menu: when the main window gives it an action, closing the
    // alternative view runs that action instead of hiding the view itself.
    QAction *Details = nullptr;

    // ---- Tabs ----
    QAction *TabMenuItem(const QString &Name) const;
    void NewPageClick();
    void NewPageBackGroundClick();
    void ToggleLockPageClick();
    // Closes the tab `TabIndex`, or with -1 the tab under the tab menu.
    void CloseThisPageClick(int TabIndex = -1);
    void CloseAllUnlockedPageClick();
    void ShowHideTabFoldersClick();
    void TCFScrollLeftExecute();
    void TCFScrollRightExecute();
    void SetTabFolderPosition(TSpTBXTabPosition Value);
    // "TabFolder" + the last character of the pane's name ("Frame21" -> "TabFolder1").
    QString TabSection() const;
    // Reads the tabs from the section; false when the section gave no tab (the next change of
    // location then makes one).
    bool LoadTabs(const IniDocument &Ini);
    bool LoadTabs(const QString &IniPath);
    // Writes the section into the document / the file (atomically; false with `error` when the
    // file could not be written, which then stays as it was).
    void SaveTabs(IniDocument &Ini) const;
    bool SaveTabs(const QString &IniPath, QString *error = nullptr) const;
    // Shows the location of the active tab (after LoadTabs).
    void RestoreActiveTab();

    // ---- Tree ----
    void spShellTreeClick();
    int TreeButtonImage() const { return m_treeButtonImage; }

    // ---- Drive panel and breadcrumb bar ----
    void ShowDrivesPane();
    void EditCrumb();

    // ---- Alternative view ----
    // Docks `AltObject` under the list (the glue owns it from then on).
    void ShowAlternativeView(TfrmLVAlterBase *AltObject);
    void HideAlternativeView();
    TfrmLVAlterBase *AltViewToFree() const { return m_altViewToFree; }

    // ---- Search pane ----
    TSearchPanel *SearchPanel = nullptr;
    // Switches the pane into search mode: navigation aids hidden, panel reset (BaseDir null:
    // the home folder).
    void SearchShow(const QStringList &ItemMasks, const QStringList *BaseDir);
    // The search button starts or aborts; the exit button aborts or leaves the search.
    void btnSearchClick(QObject *Sender);
    bool GetSearchModeSearching() const;
    // The content of the last search started, for the viewer's search.
    QString LastValidSearchExpression;
    bool LastValidSearchWholeWord = false, LastValidSearchCaseSensitive = false, LastValidSearchHexa = false;
    // Saved searches; false (with `error`) when the file could not be read or written.
    bool LoadSearch(const QString &Path, QString *error = nullptr);
    bool SaveSearch(const QString &Path, QString *error = nullptr);

    // ---- TPaneCompanions ----
    bool TreeVisible() const override;
    int TreeWidth() const override;
    void SetTreeShown(bool Visible, int Width) override;
    bool TreeHasFocus() const override;
    void TreeSelectPIDL(const PIDL &FullPIDL) override;
    void TreeFocus() override;
    void TreeRefreshSelectedNode() override;
    void TreeRefreshTopNode() override;
    void TreeShowHidden(bool Value) override;
    void TreeEditSelectedNode() override;
    void HideDrivesPane() override;
    void FTPListInsert(int Index, const QString &FTPName) override;
    bool FTPListDelete(int Index, const QString &FTPName) override;
    void StoreLocationInActiveTab(TFrame2 *Pane) override;
    QString SaveTabs(TFrame2 *Pane) override;
    void ShowAwaitedPlace(const QString &Name) override;
    void UpdateCrumbHint(TFrame2 *Pane) override;
    void FreePendingAltView() override;
    void DevicesChanged() override;
    void PaneInitialized(TFrame2 *Pane) override;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    struct PendingTabState {
        bool pending = false;
        QString focusedName;
        int offsetY = 0;
        QString path; // the tab's location: a list elsewhere (the folder was gone) keeps its focus
    };

    void buildTabs();
    void buildBody();
    void buildAltDock();
    void bindPane();
    void ensureTabFolder();
    void StoreTabInfos(int aIndex, bool CreateNewTab, bool CreateTabBackgrnd);
    void RestoreTabInfos(int Index);
    void TCFolderTabsActiveTabChange(int TabIndex);
    void TCFolderTabsDblClick();
    void TCFolderTabsMouseUp(Qt::MouseButton Button, int X, int Y);
    void sbNewTabClick();
    void TreeNodeSelected(const PIDL &aPIDL);
    void DriveButtonClick(const PIDL &aPIDL);
    void DrivePanelDisplayed();
    void DrivePanelHidden();
    void QBCrumbBar1NewPath(const QString &NewPath, const PIDL &NewPIDL);
    void QBCrumbBar1BeginEdit();
    void QBCrumbBar1EndEdit();
    void AltViewCloseRequest();
    void FrameResize();
    // Shows the alternative view's dock at its height within `limit`, or hides it without room.
    void placeAltDock(int limit);
    void applyPendingTabState();
    void StartSearch();
    void AbortSearch();
    void QuitSearch();
    void searchBegin();
    void searchFinish();
    void searchProgress();
    void btnLoadSearchClick();
    void btnSaveSearchClick();
    void addSearchFolder();
    void setStatus(QLabel *label, const QString &text, const QColor &color = {});
    bool paneBusy() const;
    void focusList() const;
    void firePropertyChanged(TPropertyChanged Name, bool Value) const;
    void setTreeButtonImage(int image);
    int activeTab() const;

    TFrame2 *m_pane;
    TTabFolder *m_tabFolder = nullptr;
    QPointer<TfrmLVAlterBase> m_altViewToFree;
    PendingTabState m_pendingTab;
    int m_treeButtonImage = TreeHiddenImage;
    bool m_initialized = false;
    QTimer *m_searchTimer = nullptr; // timer 2
    QScrollArea *m_searchScroll = nullptr; // holds the search panel
    void fitSearchScrollHeight();
    int m_searchFrame = 0;
};

} // namespace qb
