// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's side of its companions: tabs, tree, drive panel, breadcrumb bar, alternative view.
#include "frmLV/frmLVGlue.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/clsQBHistorique.h"
#include "frmLV/clsQBTabFolder.h"
#include "frmLV/framePanelDrive.h"
#include "frmLV/frmLVSearchPanel.h"
#include "frmLV/frmShellTree.h"
#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"
#include "models/frmLVAltBase.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <cmath>

namespace qb
{

namespace
{
// The width, in 96-dpi units, that shows the names of a few levels of folders.
constexpr int TreeOpeningWidth = 220;

// The strings are found by key through qbText. buildTabs makes its menu keys by putting "frmLV"
// before an entry's object name, so "NewPage" needs the key frmLVNewPage here: rename one and the
// other must follow. The %s in the search texts is filled in with QString::replace, not by a
// formatter, so a translation has to keep it as written.
const CatalogueTexts frmLVGlueTexts{
    {"QBListTabFolderEmptyCaption",
     "There must always be at least one folder in the tab.\\nThis one will not be removed this time."},
    {"QBListTabFolderEmptyTitle", "Folder Tab cannot be empty"},
    {"QBListTabFolderRemoveLocked", "This item is locked, are you sure you want to remove it?"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBListCurPath", "Current path"},
    {"frmLVNewPage", "New page"},
    {"frmLVNewPageBackGround", "New page in background"},
    {"frmLVRenameTCF", "Rename page"},
    {"frmLVToggleLockPage", "Toggle lock"},
    {"frmLVCloseThisPage", "Close this page"},
    {"frmLVCloseAllUnlockedPage", "Close all unlocked pages"},
    {"frmLVShowHideTabFolders", "Show hide Folder Tab"},
    {"frmLVNewTabHint", "New page"},
    {"frmLVAltViewClose", "Close"},
    {"QBListFindErrCreate", "Failed to initiate the Search module ;("},
    {"QBListFindErrHexaTitle", "Hexadecimal value error"},
    {"QBListFindSearching", "Searching..."},
    {"QBListFindAbort", "Abort"},
    {"QBListFindResItemsFound", "%s items matching"},
    {"QBListFindSearch", "Search"},
    {"QBListFindResAborted", "Search aborted"},
    {"QBListFindResComplete", "Search finished"},
    {"QBListFindWait", "Wait..."},
    {"QBListFindAborting", "Aborting search..."},
    {"QBListFindLoad", "Load search criteria"},
    {"QBListFindSave", "Save search criteria"},
    {"QBListFindSaveSuccess", "Criteria saved successfully"},
    {"QBListFindSaveFailed", "The criteria could not be saved: %s"},
    {"QBListFindLoadFailed", "The criteria could not be read: %s"},
    {"QBListFindAddSrcFolder", "Add a folder to look into"},
    {"QBListFindAddSrcFolderConfirm", "How do you want to use the folder you selected?"},
    {"QBListFindAddSrcFolderConfirmAddTitle", "Add it"},
    {"QBListFindAddSrcFolderConfirmAddCaption", "The folder is added to the list of folders to look into"},
    {"QBListFindAddSrcFolderConfirmReplaceTitle", "Replace the list"},
    {"QBListFindAddSrcFolderConfirmReplaceCaption", "The folder replaces the list of folders to look into"},
    {"QBListFindAddSrcFolderConfirmCancelTitle", "Cancel"},
};

// Icons standing for the tool images the pane's buttons show.
QIcon toolImage(int index)
{
    // An index without a case gives a null icon, which leaves the button bare. Where the theme
    // lacks the first icon, the second argument supplies an arrow instead.
    switch (index) {
    case TPaneGlue::TreeShownImage:
        return ThemeIcon(QStringLiteral("view-list-tree"), ThemeIcon(QStringLiteral("go-previous")));
    case TPaneGlue::TreeHiddenImage:
        return ThemeIcon(QStringLiteral("view-list-tree"), ThemeIcon(QStringLiteral("go-next")));
    case 11:
        return ThemeIcon(QStringLiteral("go-jump"), ThemeIcon(QStringLiteral("go-next")));
    default:
        return {};
    }
}

// The cast happens only after the range test, which relies on vmReport and vmThumbs being the two
// ends of the enumeration. A mode added outside them would be turned into the details view.
TLVViewMode viewModeOf(int stored)
{
    // A damaged settings file may hold anything: an unknown mode shows the details.
    return stored >= vmReport && stored <= vmThumbs ? TLVViewMode(stored) : vmReport;
}

// Detaches the tab set's active-tab-change handler for a scope.
class ChangeHandlerOff
{
public:
    // A moved-from function object is not guaranteed to be empty, so the handler is also cleared
    // by hand in the body. Without that, a tab change inside the scope could still reach it.
    explicit ChangeHandlerOff(TTabFolder *folder) : m_folder(folder), m_saved(std::move(folder->OnChange))
    {
        m_folder->OnChange = nullptr;
    }
    // Puts back what the constructor found, over anything assigned in between. Guards may nest:
    // the inner one saves and restores an empty handler, and the outer one brings the real one
    // back. The tab folder has to outlive the guard.
    ~ChangeHandlerOff() { m_folder->OnChange = std::move(m_saved); }
    // A copy that died early would switch the handler back on while the first guard still means to
    // hold it off.
    ChangeHandlerOff(const ChangeHandlerOff &) = delete;
    ChangeHandlerOff &operator=(const ChangeHandlerOff &) = delete;

private:
    TTabFolder *m_folder;
    TTabFolder::TActiveTabChange m_saved;
};
} // namespace

// Builds the companion widgets first, then ties them to the pane. Binding to the controller waits
// for PaneInitialized, which runs at once when the pane already has a controller and otherwise has
// to be called when it gets one. Everything made here is parented to the pane or to one of its
// widgets.
TPaneGlue::TPaneGlue(TFrame2 *Pane) : QObject(Pane), m_pane(Pane)
{
    setObjectName(QStringLiteral("PaneGlue"));
    buildTabs();
    buildBody();
    buildAltDock();
    m_pane->installEventFilter(this);
    // Comes after the build steps, so a call the pane makes on its companions finds the tabs, the
    // tree and the drive panel in place.
    m_pane->SetCompanions(this);
    if (m_pane->MyFrmLVControler())
        PaneInitialized(m_pane);
}

// The glue goes with its pane (whose widgets hold the companions): nothing to undo here.
TPaneGlue::~TPaneGlue() = default;

// ---- Building ----

void TPaneGlue::buildTabs()
{
    // Only the widgets are made here. The TTabFolder that drives the row comes later, from
    // ensureTabFolder, so code that runs in between has to allow for a null m_tabFolder.
    TCFolderTabs = new TQBTabRow(m_pane->SpTBXPnlTabFolder);
    TCFolderTabs->setObjectName(QStringLiteral("TCFolderTabs"));
    SpTBXSpeedButton1 = new QToolButton(m_pane->SpTBXPnlTabFolder);
    SpTBXSpeedButton1->setObjectName(QStringLiteral("SpTBXSpeedButton1"));
    SpTBXSpeedButton1->setAutoRaise(true);
    SpTBXSpeedButton1->setIcon(ThemeIcon(QStringLiteral("tab-new")));
    // A theme without the icon would leave an empty button, so a plain plus sign stands in.
    if (SpTBXSpeedButton1->icon().isNull())
        SpTBXSpeedButton1->setText(QStringLiteral("+"));
    SpTBXSpeedButton1->setToolTip(qbText(QStringLiteral("frmLVNewTabHint")));
    m_pane->SpTBXPnlTabFolder->layout()->addWidget(TCFolderTabs);
    m_pane->SpTBXPnlTabFolder->layout()->addWidget(SpTBXSpeedButton1);
    // The cast needs the panel's layout to be a box layout. The stretch goes to its first item,
    // the tab row, which leaves the button at its natural width beside it.
    static_cast<QBoxLayout *>(m_pane->SpTBXPnlTabFolder->layout())->setStretch(0, 1);
    connect(SpTBXSpeedButton1, &QToolButton::clicked, this, &TPaneGlue::sbNewTabClick);

    puTabFolder = new QMenu(m_pane);
    puTabFolder->setObjectName(QStringLiteral("puTabFolder"));
    // One name serves three ends: the text key, the object name that TabMenuItem searches for, and
    // the label in the calls below. A null op creates the entry without a slot, for the caller to
    // connect or leave.
    const auto item = [this](const char *name, void (TPaneGlue::*op)()) {
        QAction *a = puTabFolder->addAction(qbText(QStringLiteral("frmLV") + QLatin1String(name)));
        a->setObjectName(QLatin1String(name));
        if (op)
            connect(a, &QAction::triggered, this, op);
        return a;
    };
    item("NewPage", &TPaneGlue::NewPageClick);
    item("NewPageBackGround", &TPaneGlue::NewPageBackGroundClick);
    item("RenameTCF", nullptr)->setVisible(false);
    item("ToggleLockPage", &TPaneGlue::ToggleLockPageClick);
    // CloseThisPageClick takes an index, which the triggered signal cannot supply. The -1 sends it
    // to the tab the menu was opened on.
    connect(item("CloseThisPage", nullptr), &QAction::triggered, this, [this] { CloseThisPageClick(-1); });
    item("CloseAllUnlockedPage", &TPaneGlue::CloseAllUnlockedPageClick);
    item("ShowHideTabFolders", &TPaneGlue::ShowHideTabFoldersClick);
    connect(puTabFolder, &QMenu::aboutToShow, this, [this] { focusList(); });
    // The tab the menu was opened on is forgotten once the menu is gone (after its entry acted),
    // so that a later entry of the window's menus does not act on it.
    connect(puTabFolder, &QMenu::aboutToHide, this, [this] {
        // Qt can emit aboutToHide before the chosen entry's triggered signal. Clearing the index
        // here directly would lose the tab before the entry's slot reads it, so the reset waits
        // for the next turn of the event loop.
        QTimer::singleShot(0, this, [this] {
            if (m_tabFolder)
                m_tabFolder->SetTabUnderPopup(-1);
        });
    });
}

void TPaneGlue::buildBody()
{
    // The drive panel, the tree and the lists side by side, above the FTP log.
    auto *body = new QWidget(m_pane->SplitterFTP);
    body->setObjectName(QStringLiteral("pnlExplorBody"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FrmPanelDrive1 = new TFrmPanelDrive(body);
    FrmPanelDrive1->setObjectName(QStringLiteral("FrmPanelDrive1"));
    row->addWidget(FrmPanelDrive1);
    Splitter1 = new QSplitter(Qt::Horizontal, body);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // The user cannot drag the tree down to nothing, which would leave it gone from sight while
    // TreeVisible and the button's image still say it is shown.
    Splitter1->setChildrenCollapsible(false);
    frmShellTree1 = new TframeShellTree(Splitter1);
    frmShellTree1->setObjectName(QStringLiteral("frmShellTree1"));
    frmShellTree1->hide();
    // The order of these two additions fixes the indexes used elsewhere: size 0 is the tree, size
    // 1 the lists, and handle 1 the one between them.
    Splitter1->addWidget(frmShellTree1);
    Splitter1->addWidget(m_pane->pnlListViews);
    // Extra width goes to the lists, so the tree keeps its width when the pane grows.
    Splitter1->setStretchFactor(1, 1);
    row->addWidget(Splitter1, 1);
    // insertWidget puts the body first whatever the splitter already holds, which makes index 0 in
    // the next line the body's.
    m_pane->SplitterFTP->insertWidget(0, body);
    m_pane->SplitterFTP->setStretchFactor(0, 1);
    // The splitter's handle goes with the tree.
    Splitter1->handle(1)->hide();

    // Matches the hidden state the tree was given above. From here on the image and the tree's
    // visibility have to change together, as in SetTreeShown and spShellTreeClick.
    setTreeButtonImage(TreeHiddenImage);
    connect(m_pane->spShellTree, &QToolButton::clicked, this, &TPaneGlue::spShellTreeClick);
}

// Prepares an empty, hidden dock: a header row whose stretch pushes the close button to the right,
// with room below for the view that ShowAlternativeView adds to the same layout.
void TPaneGlue::buildAltDock()
{
    dckpnlAltView = new QWidget(m_pane->dckAltView);
    dckpnlAltView->setObjectName(QStringLiteral("dckpnlAltView"));
    auto *column = new QVBoxLayout(dckpnlAltView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->addStretch(1);
    dckpnlAltViewCloseButton = new QToolButton(dckpnlAltView);
    dckpnlAltViewCloseButton->setObjectName(QStringLiteral("dckpnlAltViewClose"));
    dckpnlAltViewCloseButton->setAutoRaise(true);
    dckpnlAltViewCloseButton->setIcon(ThemeIcon(QStringLiteral("window-close")));
    dckpnlAltViewCloseButton->setToolTip(qbText(QStringLiteral("frmLVAltViewClose")));
    head->addWidget(dckpnlAltViewCloseButton);
    column->addLayout(head);
    m_pane->dckAltView->layout()->addWidget(dckpnlAltView);
    dckpnlAltView->hide();
    connect(dckpnlAltViewCloseButton, &QToolButton::clicked, this, &TPaneGlue::AltViewCloseRequest);
}

// Does its work once, however often it is called. The controller must exist by now, because
// bindPane uses it unchecked. When no tabs are loaded the row starts empty, and
// StoreLocationInActiveTab makes the first tab.
void TPaneGlue::PaneInitialized(TFrame2 *)
{
    if (m_initialized)
        return;
    // Set before the work starts, so a call that comes back in while binding or loading tabs
    // returns at once.
    m_initialized = true;
    bindPane();
    ensureTabFolder();
    if (!IniFilePath.isEmpty() && PersistTabs)
        LoadTabs(IniFilePath);
}

// Connects the companions' callbacks to the pane and its controller. The two optional handlers
// tested below are looked at now, so an owner must set OnQueryExpandDrivePanel and OnQuerySearch
// before the pane is initialized; OnQueryFavoritesShow is looked at on each click instead.
void TPaneGlue::bindPane()
{
    TFrmPanelDrive *drives = FrmPanelDrive1;
    drives->OnBtnDriveClick = [this](const PIDL &p) { DriveButtonClick(p); };
    drives->OnBtnFTPClick = [this](const QString &line) { m_pane->ChangePath(line); };
    drives->OnBtnPlusClick = [this](QObject *) {
        if (m_pane->OnQueryFavoritesShow)
            m_pane->OnQueryFavoritesShow(m_pane);
    };
    drives->OnDisplayDrives = [this](QObject *) { DrivePanelDisplayed(); };
    drives->OnHideDrives = [this](QObject *) { DrivePanelHidden(); };
    if (m_pane->OnQueryExpandDrivePanel)
        drives->OnQueryExpandPanel = [this](QObject *) { m_pane->OnQueryExpandDrivePanel(m_pane); };
    if (m_pane->OnQuerySearch) {
        drives->OnSearchInFolder = [this](QObject *, const QStringList &paths) { m_pane->OnQuerySearch(m_pane, paths); };
        // The tree gets a copy of the drive panel's handler, so a search started from either place
        // asks the owner in the same way.
        frmShellTree1->OnSearchInFolder = drives->OnSearchInFolder;
    }

    // Given before InitShellTree so that the tree is set up with the pane's choice on hidden items
    // rather than changed afterwards.
    frmShellTree1->SetShowHidden(m_pane->ShowSystemAndHidden());
    frmShellTree1->InitShellTree();
    // Attached after InitShellTree, so a selection made during that call has no handler yet and
    // cannot move the pane.
    frmShellTree1->OnNodeSelect = [this](const PIDL &p) { TreeNodeSelected(p); };
    // While a name is being edited the pane reports itself as not focused, and reports the
    // opposite when the edit ends. The breadcrumb bar does the same in its own begin and end
    // handlers, and the search panel when focus enters or leaves it.
    frmShellTree1->OnNodeEditBegin = [this](QObject *) { firePropertyChanged(pcFrame2Focused, false); };
    frmShellTree1->OnNodeEditEnd = [this](QObject *) { firePropertyChanged(pcFrame2Focused, true); };

    TQBCrumbBar *crumbs = m_pane->QBCrumbBar1;
    crumbs->OnNewPath = [this](const QString &path, const PIDL &pidl) { QBCrumbBar1NewPath(path, pidl); };
    crumbs->OnBeginEdit = [this](QObject *) { QBCrumbBar1BeginEdit(); };
    crumbs->OnEndEdit = [this](QObject *) { QBCrumbBar1EndEdit(); };

    // A restored tab's focused item and scroll position wait for its list.
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    // Either signal may be the one that makes the pane idle. applyPendingTabState checks for
    // itself whether something is pending and whether the pane is still busy, so extra signals do
    // no harm.
    connect(c->ModelInUseForThisFS(), &TIShellFolderList::ListingFinished, this, &TPaneGlue::applyPendingTabState);
    connect(c, &TFrmLVControler::ModelInUseChanged, this, &TPaneGlue::applyPendingTabState);
}

// Creates the tab folder on first need and returns at once afterwards. Operations that can run
// before PaneInitialized call it first; the others test m_tabFolder and do nothing without it.
void TPaneGlue::ensureTabFolder()
{
    if (m_tabFolder)
        return;
    // Must stay ahead of the contextPopup connection below: Qt runs slots in the order they were
    // connected, and the menu has to be the later one.
    m_tabFolder = new TTabFolder(TCFolderTabs, this);
    m_tabFolder->setObjectName(QStringLiteral("TabFolder"));
    m_tabFolder->OnChange = [this](int index) { TCFolderTabsActiveTabChange(index); };
    // The callback's bool is left untouched. Closing, with its checks for the last tab and for a
    // lock, is left to CloseThisPageClick.
    m_tabFolder->OnTabCloseButtonClicked = [this](QObject *, int index, bool &) { CloseThisPageClick(index); };
    m_tabFolder->OnQueryNewTab = [this](QObject *) { NewPageClick(); };
    m_tabFolder->OnDblClick = [this](QObject *) { TCFolderTabsDblClick(); };
    m_tabFolder->OnMouseUp = [this](QObject *, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        TCFolderTabsMouseUp(b, x, y);
    };
    // The tab folder records the tab under the mouse first; then the menu opens.
    connect(TCFolderTabs, &TQBTabRow::contextPopup, this,
            [this](const QPoint &pos) { puTabFolder->popup(TCFolderTabs->mapToGlobal(pos)); });
    m_pane->SpTBXPnlTabFolder->setVisible(m_tabFolder->Visible());
}

// ---- Helpers ----

bool TPaneGlue::paneBusy() const
{
    // Busy means that a path is being resolved or the local file system's model is opening a
    // folder. Without a controller the answer is no.
    const TFrmLVControler *c = m_pane->MyFrmLVControler();
    return c && (c->IsResolving() || c->ModelInUseForThisFS()->IsOpening());
}

// Moves the keyboard to the current list, but not while the pane or its window is hidden: Qt would
// remember such a request and apply it when the window appears.
void TPaneGlue::focusList() const
{
    QAbstractItemView *list = m_pane->frmLVSyncsManager1->CurrentListView();
    if (list && m_pane->isVisible() && m_pane->window()->isVisible())
        list->setFocus();
}

void TPaneGlue::firePropertyChanged(TPropertyChanged Name, bool Value) const
{
    if (m_pane->OnPropertyChanged)
        m_pane->OnPropertyChanged(m_pane, Name, Value);
}

// Keeps the field, the icon and the ImageIndex property in step, so change the image through here.
void TPaneGlue::setTreeButtonImage(int image)
{
    m_treeButtonImage = image;
    m_pane->spShellTree->setIcon(toolImage(image));
    m_pane->spShellTree->setProperty("ImageIndex", image);
}

// Gives -1 before the tab folder exists. Callers pass the result through ValidIndex or raise it to
// 0 before using it as an index.
int TPaneGlue::activeTab() const
{
    return m_tabFolder ? TCFolderTabs->currentIndex() : -1;
}

// Searches by object name, such as "CloseThisPage", not by the text key with its prefix. An
// unknown name gives null.
QAction *TPaneGlue::TabMenuItem(const QString &Name) const
{
    for (QAction *a : puTabFolder->actions())
        if (a->objectName() == Name)
            return a;
    return nullptr;
}

// ---- Tabs ----

QString TPaneGlue::TabSection() const
{
    // The last character of the pane's object name tells the sections apart: a pane named "Pane2"
    // uses "TabFolder2". Panes that share a settings file therefore need names with different last
    // characters.
    const QString name = m_pane->objectName();
    return QStringLiteral("TabFolder") + name.right(1);
}

// Replaces the whole tab set and says whether there are tabs afterwards. It does not move the pane
// to one of them; that is RestoreActiveTab's part. The handler is off throughout, otherwise the
// deletions and additions would store the pane's place into tabs, or browse, halfway through the
// load.
bool TPaneGlue::LoadTabs(const IniDocument &Ini)
{
    ensureTabFolder();
    {
        // The section replaces the tabs there are.
        ChangeHandlerOff off(m_tabFolder);
        // Deleting from the end leaves the indexes of the remaining tabs unchanged.
        while (m_tabFolder->Count() > 0)
            m_tabFolder->DeleteTab(m_tabFolder->Count() - 1);
        // The index remembered from the old set means nothing in the new one. Left in place, the
        // next tab change could store the pane's state into an unrelated tab.
        m_tabFolder->SetCurrentUsedByClient(TTabFolder::NoTab);
        m_tabFolder->LoadFromIni(Ini, TabSection());
    }
    m_pane->SpTBXPnlTabFolder->setVisible(m_tabFolder->Visible());
    return m_tabFolder->Count() > 0;
}

bool TPaneGlue::LoadTabs(const QString &IniPath)
{
    return LoadTabs(IniDocument(IniPath));
}

void TPaneGlue::SaveTabs(IniDocument &Ini) const
{
    if (m_tabFolder)
        m_tabFolder->WriteToIni(Ini, TabSection());
}

// Having no tab folder counts as success, since there is nothing to write.
bool TPaneGlue::SaveTabs(const QString &IniPath, QString *error) const
{
    return !m_tabFolder || m_tabFolder->SaveToIni(IniPath, TabSection(), error);
}

// The return value is the error text, and an empty string means that there is nothing to report:
// the tabs were saved, or saving was not wanted.
QString TPaneGlue::SaveTabs(TFrame2 *)
{
    // The pane is closing: the tree stops its work, then the tabs are saved.
    frmShellTree1->DestroyShellTree();
    if (IniFilePath.isEmpty() || !m_tabFolder || !PersistTabs)
        return {};
    QString error;
    if (SaveTabs(IniFilePath, &error))
        return {};
    qWarning("The folder tabs could not be saved: %s", qPrintable(error));
    // An empty result would read as success, so a failure that came without a text gets one here.
    return error.isEmpty() ? QStringLiteral("The folder tabs could not be saved") : error;
}

void TPaneGlue::RestoreActiveTab()
{
    // With no valid active tab the last one is taken: with three tabs and index -1, tab 2 is
    // restored. An empty set restores nothing.
    if (m_tabFolder && m_tabFolder->Count() > 0)
        RestoreTabInfos(m_tabFolder->ValidIndex(activeTab()) ? activeTab() : m_tabFolder->Count() - 1);
}

// Overwrites the active tab with the place the pane now shows, making a first tab if there is
// none. The handler is off because choosing that first tab would otherwise count as a tab change
// and send the pane browsing.
void TPaneGlue::StoreLocationInActiveTab(TFrame2 *)
{
    ensureTabFolder();
    ChangeHandlerOff off(m_tabFolder);
    if (m_tabFolder->Count() == 0) {
        m_tabFolder->AddTab();
        m_tabFolder->TabFolderChoose(0);
    }
    StoreTabInfos(m_tabFolder->ValidIndex(activeTab()) ? activeTab() : 0, false, false);
}

void TPaneGlue::ShowAwaitedPlace(const QString &Name)
{
    // Only the caption: the tab keeps its location until the place answers.
    if (!m_tabFolder || !m_tabFolder->ValidIndex(activeTab()) || Name.isEmpty())
        return;
    // An address with "://" gets the caption of a server path. In other names an ampersand would
    // mark a shortcut letter, so it is doubled: "R&D" is set as "R&&D".
    TCFolderTabs->setTabCaption(activeTab(), Name.contains(QLatin1String("://"))
                                                 ? TabCaptionOfServerPath(Name)
                                                 : QString(Name).replace(u'&', QStringLiteral("&&")));
}

// Writes the pane's current place, focused item, sorting and view into the tab set: over tab
// aIndex when CreateNewTab is false, otherwise as a request for a new tab, in the background if
// asked.
void TPaneGlue::StoreTabInfos(int aIndex, bool CreateNewTab, bool CreateTabBackgrnd)
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    // A negative index is a normal case: a tab change with no previous tab arrives here and has
    // nothing to save.
    if (aIndex < 0 || !c || !m_tabFolder)
        return;
    QString focused;
    if (c->Count() > 0) {
        const int i = m_pane->frmLVSyncsManager1->FocusedItemIndex();
        // Remembers the focused item by its display name, since its index may differ when the
        // folder is listed again. If nothing valid has the focus the first item is used, and an
        // empty list leaves the name empty.
        focused = c->ItemDisplayName(i >= 0 && c->ItemExist(i) ? i : 0);
    }
    // Relevant to new tabs only: the tab the menu was opened on, if still valid, otherwise aIndex.
    // The popup index is cleared once read, so a later command does not pick it up again.
    int overIdx = -1;
    if (CreateNewTab) {
        overIdx = m_tabFolder->ValidIndex(m_tabFolder->TabUnderPopup()) ? m_tabFolder->TabUnderPopup() : aIndex;
        m_tabFolder->SetTabUnderPopup(-1);
    }
    // A server's folder has no place in the namespace: the tab keeps its address and names it.
    const bool ftp = c->ModelInUseForNonWinFSFTP() && c->ModelInUse() == c->ModelInUseForNonWinFSFTP();
    // An archive's tab is named for the archive's file without asking its folder (which may no
    // longer answer).
    const bool archive = c->ModelInUse() == c->ModelInUseForNonWinFS() && c->FullPIDL().count() > 0;
    const QString caption = ftp       ? TabCaptionOfServerPath(c->Path())
                            : archive ? c->FullPIDL().lastItem().nameText().replace(u'&', QStringLiteral("&&"))
                                      : QString();
    // A server's folder is stored with an empty PIDL on purpose. RestoreTabInfos then finds no
    // target and goes by the path.
    m_tabFolder->SetTabInfos(aIndex, ftp ? PIDL() : c->FullPIDL(), c->Path(), focused, caption, c->SortColumn(), 0,
                             c->SortOrderAsc(), int(m_pane->ViewMode()), m_pane->ViewStyleWithThumb(), CreateNewTab,
                             CreateTabBackgrnd, overIdx);
}

// Brings the pane to the tab's place, then gives back its sorting, focus and scroll position. The
// place is opened by path when it lies inside the tab's item, by PIDL when there is one, and by
// path otherwise. The test adds a slash: for an item "/a/x.zip", "/a/x.zip/docs" lies inside it
// but "/a/x.zip2" does not. Browsing may end later, so the last part waits in m_pendingTab.
void TPaneGlue::RestoreTabInfos(int Index)
{
    if (Index < 0 || !m_tabFolder || !m_pane->MyFrmLVControler())
        return;
    PIDL pidl;
    QString path, focused;
    int sortCol = 0, offsetY = 0, viewStyle = 0;
    bool ascending = true, thumbs = false;
    if (!m_tabFolder->GetTabInfos(Index, pidl, path, focused, sortCol, offsetY, ascending, viewStyle, thumbs))
        return;
    const PIDL target = pidl; // the tab's own PIDL may be replaced while browsing
    m_pane->SetViewMode(viewModeOf(viewStyle));
    TTabFolderItem *item = m_tabFolder->Item(Index);
    const bool locked = item->Lock;
    // The lock is lifted while the pane browses to the tab's own place, and put back further down.
    item->Lock = false;
    // Filled before ChangePath, since the signals that consume it may arrive while that call is
    // still running.
    m_pendingTab = {true, focused, offsetY, path};
    // A location inside the tab's item (a folder of an archive) goes by its path; an archive
    // itself is told from a folder by the controller, on a worker.
    if (target && !target.isDesktop() && path.startsWith(GetPIDLParsingName(target) + u'/'))
        m_pane->ChangePath(path);
    else if (target)
        m_pane->ChangePath(target, PIDL());
    else
        m_pane->ChangePath(path);
    // The tab is looked up again because browsing may have replaced or removed it, so the earlier
    // pointer must not be used here. The toggle runs only if the tab is still unlocked; otherwise
    // it would undo the lock.
    if (TTabFolderItem *still = m_tabFolder->Item(Index); still && locked && !still->Lock) {
        // ToggleLockPageClick takes no index and works on the popup tab, so that is pointed at
        // this one first.
        m_tabFolder->SetTabUnderPopup(Index);
        m_tabFolder->ToggleLockPageClick(this);
    }
    m_pane->SortList(sortCol, ascending, true);
    // When the place is already listed, no further signal may come to trigger this. When it is
    // not, the signals connected in bindPane do it.
    if (!paneBusy())
        applyPendingTabState();
}

void TPaneGlue::applyPendingTabState()
{
    if (!m_pendingTab.pending || paneBusy())
        return;
    // Taken out and cleared before use, so the state is applied once at most and a signal raised
    // by the calls below finds nothing pending.
    const PendingTabState s = std::exchange(m_pendingTab, PendingTabState());
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    // If the pane ended up somewhere other than the tab's path, the focus and scroll position
    // belong to another list and are dropped.
    if (!c || (!s.path.isEmpty() && c->Path() != s.path))
        return;
    if (!s.focusedName.isEmpty())
        c->SetFocusedByDisplayName(s.focusedName);
    const QPoint offset = m_pane->frmLVSyncsManager1->OffsetXY();
    // The tab holds a vertical position only, so the horizontal one stays as it is.
    m_pane->frmLVSyncsManager1->SetOffsetXY(QPoint(offset.x(), s.offsetY));
}

// The order matters. Going from tab 0 to tab 2, the pane's state is first written to tab 0, then
// tab 2 is loaded, and only then is tab 2 chosen. Choosing it earlier would make the first step
// overwrite tab 2 with the place being left.
void TPaneGlue::TCFolderTabsActiveTabChange(int TabIndex)
{
    paneDetail::BusyCursor busy;
    StoreTabInfos(m_tabFolder->CurrentUsedByClient(), false, false);
    RestoreTabInfos(TabIndex);
    m_tabFolder->TabFolderChoose(TabIndex);
}

void TPaneGlue::NewPageClick()
{
    ensureTabFolder();
    // Nothing happens while the row is hidden, unless there is no tab yet. isVisibleTo asks about
    // the row's own state within the pane, so the answer holds even while the window is not on
    // screen.
    if (m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane) || m_tabFolder->Count() == 0)
        StoreTabInfos(qMax(0, activeTab()), true, false);
}

void TPaneGlue::NewPageBackGroundClick()
{
    ensureTabFolder();
    if (m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane) || m_tabFolder->Count() == 0)
        StoreTabInfos(qMax(0, activeTab()), true, true);
}

void TPaneGlue::sbNewTabClick()
{
    if (!m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane))
        return;
    NewPageClick();
    focusList();
}

void TPaneGlue::ToggleLockPageClick()
{
    if (m_tabFolder && m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane))
        m_tabFolder->ToggleLockPageClick(this);
}

// Closes the tab at TabIndex or, for a negative value, the one recorded as the popup tab. At least
// one tab has to remain, so a request against the last one ends in a message.
void TPaneGlue::CloseThisPageClick(int TabIndex)
{
    if (!m_tabFolder || !m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane))
        return;
    if (m_tabFolder->Count() <= 1) {
        TaskMessageDlg(qbText(QStringLiteral("QBListTabFolderEmptyCaption")),
                       qbText(QStringLiteral("QBListTabFolderEmptyTitle")), {cbOK}, ticError);
        return;
    }
    int index = TabIndex;
    if (index < 0) {
        // Read and cleared together. If no tab was recorded, the lookup below finds no item and
        // the call ends quietly.
        index = m_tabFolder->TabUnderPopup();
        m_tabFolder->SetTabUnderPopup(-1);
    }
    const TTabFolderItem *item = m_tabFolder->Item(index);
    if (!item)
        return;
    if (item->Lock) {
        // The answer can be remembered under the given key, in which case the question need not be
        // asked again.
        const int answer = TaskMessageDlgRemChoice(
            QStringLiteral("List_TabRemoveLocked"), qbText(QStringLiteral("QBListTabFolderRemoveLocked")),
            qbText(QStringLiteral("QBMsgRememberChoice")), {cbYes, cbNo}, ticWarning);
        if (answer == IDNO)
            return;
    }
    // Read before the deletion, which can shift the indexes. The second argument below is -1 when
    // the active tab itself goes, and otherwise names the tab that was active.
    const int active = activeTab();
    m_tabFolder->TabFolderDelete(index, index == active ? -1 : active);
    // The pane follows whichever tab is active now, which is a different one if the active tab was
    // closed.
    RestoreTabInfos(activeTab());
}

void TPaneGlue::CloseAllUnlockedPageClick()
{
    if (!m_tabFolder || !m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane))
        return;
    m_tabFolder->CloseAllUnlockedPageClick(this);
    RestoreTabInfos(activeTab());
}

// The panel and the tab folder's own flag change together, because ensureTabFolder and LoadTabs
// set the panel's visibility from that flag.
void TPaneGlue::ShowHideTabFoldersClick()
{
    ensureTabFolder();
    const bool show = !m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane);
    m_pane->SpTBXPnlTabFolder->setVisible(show);
    m_tabFolder->SetVisible(show);
}

// Moves to the tab with the next higher index and wraps round: with three tabs, index 2 gives 3,
// which becomes 0. Setting the row's current index lets the change handler store and load the
// tabs.
void TPaneGlue::TCFScrollLeftExecute()
{
    if (!m_tabFolder || !m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane) || m_tabFolder->Count() <= 1)
        return;
    const int next = activeTab() + 1;
    TCFolderTabs->setCurrentIndex(next >= m_tabFolder->Count() ? 0 : next);
}

// The opposite step, to the next lower index: with three tabs, index 0 gives -1, which becomes 2.
void TPaneGlue::TCFScrollRightExecute()
{
    if (!m_tabFolder || !m_pane->SpTBXPnlTabFolder->isVisibleTo(m_pane) || m_tabFolder->Count() <= 1)
        return;
    const int previous = activeTab() - 1;
    TCFolderTabs->setCurrentIndex(previous < 0 ? m_tabFolder->Count() - 1 : previous);
}

void TPaneGlue::TCFolderTabsDblClick()
{
    // The double-click callback brings no position, so it is taken from the mouse pointer.
    const QPoint pos = TCFolderTabs->mapFromGlobal(QCursor::pos());
    const int tab = TCFolderTabs->tabAt(pos);
    // A double click beside the tabs opens a new page; one on a tab closes that tab.
    if (tab < 0) {
        sbNewTabClick();
        m_tabFolder->SetUnderDBlClick(-2);
        focusList();
        return;
    }
    bool handled = false;
    // Lets the tab folder record the tab under the mouse, as for the menu, which is the tab that
    // CloseThisPageClick(-1) then reads.
    m_tabFolder->TCFolderTabsContextPopup(this, pos, handled);
    CloseThisPageClick(-1);
    m_tabFolder->SetUnderDBlClick(-2);
}

void TPaneGlue::TCFolderTabsMouseUp(Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::MiddleButton)
        return;
    // As a double click, at the place of the release.
    const int tab = TCFolderTabs->tabAt(QPoint(X, Y));
    if (tab < 0) {
        sbNewTabClick();
        focusList();
        return;
    }
    m_tabFolder->SetTabUnderPopup(tab);
    CloseThisPageClick(-1);
    m_tabFolder->SetUnderDBlClick(-2);
}

// Moves the row to the first or last place of the pane's layout; other positions are ignored.
// Removing a widget from a layout neither hides nor deletes it, so adding it again is enough.
void TPaneGlue::SetTabFolderPosition(TSpTBXTabPosition Value)
{
    auto *layout = qobject_cast<QBoxLayout *>(m_pane->Panelexplor->layout());
    if (!layout || (Value != ttpTop && Value != ttpBottom))
        return;
    layout->removeWidget(m_pane->SpTBXPnlTabFolder);
    if (Value == ttpTop)
        layout->insertWidget(0, m_pane->SpTBXPnlTabFolder);
    else
        layout->addWidget(m_pane->SpTBXPnlTabFolder);
}

// ---- Tree ----

bool TPaneGlue::TreeVisible() const
{
    // Asks about the tree's state within the pane, so the answer stays right while the pane itself
    // is hidden.
    return frmShellTree1->isVisibleTo(m_pane);
}

// A hidden widget has size 0 in a splitter. The tree's own width is used then, which SetTreeShown
// keeps up to date for this purpose.
int TPaneGlue::TreeWidth() const
{
    const QList<int> sizes = Splitter1->sizes();
    return TreeVisible() && sizes.value(0) > 0 ? sizes.value(0) : frmShellTree1->width();
}

// Applies a visibility and a width without refreshing the tree or moving the focus, unlike the
// button's handler. A width of 0 or less leaves the present one.
void TPaneGlue::SetTreeShown(bool Visible, int Width)
{
    if (Width > 0) {
        frmShellTree1->resize(Width, frmShellTree1->height());
        // Leaves the lists at least one unit, even when the splitter has not been laid out. For a
        // splitter width of 100 and a wanted 200, the total is 201 and the sizes are 200 and 1.
        const int total = qMax(Splitter1->width(), Width + 1);
        Splitter1->setSizes({Width, total - Width});
    }
    if (Visible != TreeVisible()) {
        frmShellTree1->setVisible(Visible);
        Splitter1->handle(1)->setVisible(Visible);
        setTreeButtonImage(Visible ? TreeShownImage : TreeHiddenImage);
    }
}

bool TPaneGlue::TreeHasFocus() const
{
    return frmShellTree1->TreeView()->hasFocus();
}

void TPaneGlue::TreeSelectPIDL(const PIDL &FullPIDL)
{
    frmShellTree1->SelectNodeByPIDL(FullPIDL);
}

void TPaneGlue::TreeFocus()
{
    frmShellTree1->TreeView()->setFocus();
}

void TPaneGlue::TreeRefreshSelectedNode()
{
    frmShellTree1->RefreshNode(frmShellTree1->SelectedNode());
}

void TPaneGlue::TreeRefreshTopNode()
{
    frmShellTree1->RefreshNode(frmShellTree1->Model()->Root());
}

void TPaneGlue::TreeShowHidden(bool Value)
{
    if (frmShellTree1->ShowHidden() != Value)
        frmShellTree1->SetShowHidden(Value);
}

void TPaneGlue::TreeEditSelectedNode()
{
    frmShellTree1->TreeView()->edit(frmShellTree1->TreeView()->currentIndex());
}

// Switches the tree on or off for the user. On opening it is refreshed, set to the pane's folder
// and given the keyboard; on closing the keyboard goes back to the list.
void TPaneGlue::spShellTreeClick()
{
    m_pane->FrameEnter();
    if (TreeVisible()) {
        Splitter1->handle(1)->hide();
        frmShellTree1->hide();
        focusList();
        setTreeButtonImage(TreeHiddenImage);
        return;
    }
    frmShellTree1->SkipNextChange = true;
    // Done before the tree is shown: TreeNodeSelected returns while the tree is hidden, so finding
    // the current folder here does not make the pane browse. A tree without a root yet has nothing
    // to refresh.
    if (frmShellTree1->Model()->Root()) {
        frmShellTree1->RefreshNode(frmShellTree1->Model()->Root());
        frmShellTree1->SelectNodeByPIDL(m_pane->FullPIDL());
    }
    frmShellTree1->show();
    frmShellTree1->TreeView()->setFocus();
    Splitter1->handle(1)->show();
    setTreeButtonImage(TreeShownImage);
    // The tree opens wide enough for its names (within half the pane).
    const QList<int> sizes = Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // At 96 dpi a total of 1000 gives 220, while a total of 300 gives 150. A tree that is already
    // wider keeps its width.
    const int wanted = std::min(ScaleFrom96(TreeOpeningWidth), total / 2);
    if (sizes.value(0) < wanted)
        Splitter1->setSizes({wanted, total - wanted});
}

// Follows a selection in the tree. A node for the folder already shown is ignored, so the pane and
// the tree do not send each other round in circles, and so is a selection in a hidden tree.
void TPaneGlue::TreeNodeSelected(const PIDL &aPIDL)
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    if (!c || ILIsEqual(aPIDL, c->FullPIDL()) || !TreeVisible())
        return;
    c->SetPath(aPIDL, PIDL(), 0);
    // SetPath was called on the controller directly, so the pane is told here to bring its own
    // parts up to date.
    m_pane->UpdateAfterPathChange();
}

// ---- Drive panel ----

void TPaneGlue::DriveButtonClick(const PIDL &aPIDL)
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    if (!c)
        return;
    // A volume's button returns to the folder last shown on it in this pane.
    const QString mountPoint = GetPIDLParsingName(aPIDL);
    const QString remembered = m_pane->DriveMemory.value(mountPoint);
    // If this pane remembers "/mnt/data/photos" for the volume at "/mnt/data", the button goes
    // there. With nothing remembered, or no mount point to look up, it goes to the volume itself.
    if (!mountPoint.isEmpty() && !remembered.isEmpty())
        c->SetPath(remembered, false);
    else
        c->SetPath(aPIDL, PIDL(), 0);
    m_pane->UpdateAfterPathChange();
}

void TPaneGlue::DrivePanelDisplayed()
{
    if (m_pane->OnDisplayDrivesPane)
        m_pane->OnDisplayDrivesPane(m_pane);
    // The owner has been told by now. What follows is about the keyboard, which should not be
    // claimed while the pane's parent is absent or hidden.
    if (!m_pane->parentWidget() || !m_pane->parentWidget()->isVisible())
        return;
    // The pane takes the focus first, as a fallback for a folder whose drive button is missing,
    // disabled or hidden.
    m_pane->setFocus();
    if (TZKVspTBXButton *button = FrmPanelDrive1->GetDriveButton(m_pane->FullPIDL());
        button && button->isEnabled() && button->isVisible()) {
        button->setFocus();
        if (button->isCheckable())
            button->setChecked(true);
    }
}

void TPaneGlue::DrivePanelHidden()
{
    focusList();
}

void TPaneGlue::ShowDrivesPane()
{
    // The search pane hides the drive panel, so it is not unfolded in that mode, nor when it is
    // already open.
    if (m_pane->SearchMode() || FrmPanelDrive1->OpenMode())
        return;
    FrmPanelDrive1->Expand(this);
}

void TPaneGlue::HideDrivesPane()
{
    // The list takes the keys back from an open drive panel only: a pane that re-lists
    // leaves the keyboard where it is.
    if (FrmPanelDrive1->OpenMode()) {
        FrmPanelDrive1->Collapse(this);
        focusList();
    }
}

// An index outside the list is brought to its nearest end: with three names, 9 appends and -1 puts
// the name in front.
void TPaneGlue::FTPListInsert(int Index, const QString &FTPName)
{
    QStringList &list = FrmPanelDrive1->FTPList;
    list.insert(qBound(0, Index, int(list.size())), FTPName);
}

// The index counts only if it still holds that name, because the lists may have drifted apart.
// Otherwise the first entry with the name is removed. The result says whether an entry was
// removed.
bool TPaneGlue::FTPListDelete(int Index, const QString &FTPName)
{
    QStringList &list = FrmPanelDrive1->FTPList;
    if (Index >= 0 && Index < list.size() && list.at(Index) == FTPName) {
        list.removeAt(Index);
        return true;
    }
    return list.removeOne(FTPName);
}

void TPaneGlue::DevicesChanged()
{
    // The panel and the tree follow the mount table themselves; a folded panel rebuilds when
    // it next unfolds.
}

// ---- Breadcrumb bar ----

void TPaneGlue::QBCrumbBar1NewPath(const QString &NewPath, const PIDL &NewPIDL)
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    if (!c)
        return;
    // A PIDL, when given, takes precedence over the text.
    if (NewPIDL) {
        // Going up: the folder one came from is focused once the list is there.
        const PIDL current = c->FullPIDL();
        // The part of the old location one level below the new one. Going from /home/a/b to /home,
        // it is /home/a. When the new place is not a parent of the old one, there is nothing to
        // focus.
        const PIDL cameFrom = NewPIDL.isParentOf(current) ? current.first(NewPIDL.count() + 1) : PIDL();
        c->SetPath(NewPIDL, cameFrom, 0);
    } else {
        QString path = NewPath;
        // Trailing slashes are dropped, so "/home//" becomes "/home". The size test keeps the root
        // "/" from becoming empty.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        c->SetPath(path, false);
    }
    focusList();
    firePropertyChanged(pcFrame2Focused, true);
    m_pane->UpdateAfterPathChange();
}

void TPaneGlue::QBCrumbBar1BeginEdit()
{
    focusList();
    // The button is dressed on the first edit that finds it without an icon. Once it has one, this
    // is skipped.
    if (QToolButton *go = m_pane->QBCrumbBar1->GoButton(); go && go->icon().isNull()) {
        go->setText(QString());
        go->setIcon(toolImage(11));
        go->setFixedWidth(ScaleFrom96(22));
    }
    firePropertyChanged(pcFrame2Focused, false);
}

void TPaneGlue::QBCrumbBar1EndEdit()
{
    firePropertyChanged(pcFrame2Focused, true);
    focusList();
}

void TPaneGlue::EditCrumb()
{
    m_pane->QBCrumbBar1->SetEditing(true);
}

// The hint has the caption on its first line and the path in brackets on the next, such as
// "[/home/a]". For a virtual folder of the local system its address comes before the brackets.
void TPaneGlue::UpdateCrumbHint(TFrame2 *)
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    if (!c)
        return;
    QString hint = qbText(QStringLiteral("QBListCurPath")) + u'\n';
    if (c->ModelInUse()->IsWindowsFS() && c->PathIsVirtualFolder())
        hint += c->Address();
    // An FTP location's password never shows.
    hint += u'[' + THistorique::WithoutPassword(c->Path()) + u']';
    m_pane->QBCrumbBar1->SetHint(hint);
}

// ---- Alternative view ----

void TPaneGlue::ShowAlternativeView(TfrmLVAlterBase *AltObject)
{
    if (!AltObject)
        return;
    // One view at a time. The old one is taken down first, and if the pane still has one after
    // that the new view is not installed.
    if (m_pane->AlternativeFrmLV())
        HideAlternativeView();
    if (m_pane->AlternativeFrmLV())
        return;
    AltObject->setParent(dckpnlAltView);
    dckpnlAltView->layout()->addWidget(AltObject);
    // A click anywhere in the view leaves the keyboard with the pane's list: the keys that follow
    // (Ctrl+A, Del, F5) act on this pane.
    AltObject->setFocusPolicy(Qt::ClickFocus);
    AltObject->setFocusProxy(m_pane);
    // One close button: the view's own when it has one.
    dckpnlAltViewCloseButton->setVisible(!AltObject->HasCloseButton());
    // Changing a widget's parent hides it, so the view has to be shown again by hand.
    AltObject->show();
    dckpnlAltView->show();
    // Must come before placeAltDock, which returns without doing anything when the pane has no
    // alternative view.
    m_pane->SetAlternativeFrmLV(AltObject);
    AltObject->SetOnCloseRequest([this](QObject *) { AltViewCloseRequest(); });
    placeAltDock(m_pane->height() / 3);
}

// Sets the dock's height to one and a half thumbnails, but not above limit. With thumbnails of 100
// and a limit of 120 the 150 wanted becomes 120. It runs again on each resize or show of the pane
// outside search mode, so a dock hidden here can come back.
void TPaneGlue::placeAltDock(int limit)
{
    TfrmLVAlterBase *view = m_pane->AlternativeFrmLV();
    if (!view)
        return;
    const int height = qMin(int(std::nearbyint(1.5 * ThumbnailSize)), limit);
    // A pane not laid out yet has no height to share; a dock lower than what the view needs to
    // show its caption and some of its pictures stays hidden rather than showing a cut strip.
    const int needed = dckpnlAltView->minimumSizeHint().height();
    if (!m_pane->isVisible() || height < needed) {
        m_pane->dckAltView->hide();
        return;
    }
    m_pane->dckAltView->setFixedHeight(height);
    m_pane->dckAltView->show();
}

// Takes the view off the pane at once but leaves deleting it for later.
void TPaneGlue::HideAlternativeView()
{
    TfrmLVAlterBase *view = m_pane->AlternativeFrmLV();
    if (!view)
        return;
    m_pane->dckAltView->hide();
    dckpnlAltView->hide();
    // The field holds a single waiting view. An earlier one still in it is deleted now, or the
    // assignment below would lose track of it.
    if (m_altViewToFree && m_altViewToFree != view)
        delete m_altViewToFree.data();
    m_altViewToFree = view;
    m_pane->SetAlternativeFrmLV(nullptr);
    // The view may be asking from inside one of its own handlers: it goes on the next turn.
    TFrame2::PostMessage(m_pane, WM_PANE_FREEALTVIEW);
    focusList();
}

// Deletes the view set aside by HideAlternativeView. Having none is fine, since deleting a null
// pointer does nothing.
void TPaneGlue::FreePendingAltView()
{
    delete m_altViewToFree.data();
    m_altViewToFree = nullptr;
}

void TPaneGlue::AltViewCloseRequest()
{
    // With an enabled Details action the close goes through it, so whatever is tied to that action
    // follows; otherwise the view is simply hidden.
    if (Details && Details->isEnabled())
        Details->trigger();
    else
        HideAlternativeView();
}

// ---- Search pane ----

void TPaneGlue::SearchShow(const QStringList &ItemMasks, const QStringList *BaseDir)
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    if (!c)
        return;
    if (!SearchPanel) {
        // In a narrow pane the panel scrolls sideways rather than cut its texts.
        m_searchScroll = new QScrollArea(m_pane->pnlSearch);
        m_searchScroll->setObjectName(QStringLiteral("SearchPanelScroll"));
        m_searchScroll->setFrameShape(QFrame::NoFrame);
        m_searchScroll->setWidgetResizable(true);
        m_searchScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SearchPanel = new TSearchPanel(m_searchScroll);
        m_searchScroll->setWidget(SearchPanel);
        m_pane->pnlSearch->layout()->addWidget(m_searchScroll);
        fitSearchScrollHeight();
        connect(SearchPanel->btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(SearchPanel->btnSearch); });
        connect(SearchPanel->btnExit, &QPushButton::clicked, this, [this] { btnSearchClick(SearchPanel->btnExit); });
        connect(SearchPanel->btnLoadSearch, &QPushButton::clicked, this, &TPaneGlue::btnLoadSearchClick);
        connect(SearchPanel->btnSaveSearch, &QPushButton::clicked, this, &TPaneGlue::btnSaveSearchClick);
        connect(SearchPanel, &TSearchPanel::addFolderRequested, this, &TPaneGlue::addSearchFolder);
        // Entering the panel hands it the keyboard (the search button is the default one);
        // leaving gives it back to the pane.
        connect(qApp, &QApplication::focusChanged, SearchPanel, [this](QWidget *old, QWidget *now) {
            // Focus moving between two fields of the panel, or between two widgets outside it,
            // changes nothing. Only a crossing of its border counts.
            const bool wasIn = old && SearchPanel->isAncestorOf(old);
            const bool isIn = now && SearchPanel->isAncestorOf(now);
            if (wasIn == isIn)
                return;
            SearchPanel->btnSearch->setDefault(isIn);
            firePropertyChanged(pcFrame2Focused, !isIn);
        });
        // Lets eventFilter refit the height when the panel's layout changes, and handle the Escape
        // and Enter keys its fields leave over.
        SearchPanel->installEventFilter(this);
        m_searchTimer = new QTimer(this);
        // Drives the spinner and the count of matches ten times a second. searchBegin starts it
        // and searchFinish stops it.
        m_searchTimer->setInterval(100);
        connect(m_searchTimer, &QTimer::timeout, this, &TPaneGlue::searchProgress);
    }
    m_pane->pnlSearch->show();
    // These parts serve browsing and are hidden for the search. The splitter's handle goes too,
    // since the tree is among them.
    for (QWidget *w : std::initializer_list<QWidget *>{m_pane->pnlTreeSpb, frmShellTree1, FrmPanelDrive1,
                                                       m_pane->pnlCrumbBar, m_pane->SpTBXPnlTabFolder})
        w->hide();
    Splitter1->handle(1)->hide();
    for (QLabel *l : {m_pane->stbLbl0, m_pane->stbLbl1, m_pane->stbLbl2})
        l->setText(QStringLiteral(" "));
    m_pane->pbDiskGauge->hide();
    // From here on FrameResize leaves the dock alone and ShowDrivesPane refuses to open the panel.
    m_pane->SetSearchMode(true);
    c->SearchFrameShow();
    SearchPanel->ShowSystemAndHidden = m_pane->ShowSystemAndHidden();
    SearchPanel->Reset(ItemMasks, BaseDir);
}

bool TPaneGlue::GetSearchModeSearching() const
{
    const TFrmLVControler *c = m_pane->MyFrmLVControler();
    return m_pane->SearchMode() && c && c->SearchModel() && c->SearchModel()->IsSearching();
}

// While a search runs, both buttons abort it, whichever was pressed. Leaving the search pane from
// there takes a second press of the exit button once the search has ended.
void TPaneGlue::btnSearchClick(QObject *Sender)
{
    if (!SearchPanel)
        return;
    if (GetSearchModeSearching())
        AbortSearch();
    else if (Sender == SearchPanel->btnSearch)
        StartSearch();
    else if (Sender == SearchPanel->btnExit)
        QuitSearch();
}

// Checks everything that can fail before the search starts: the controller, the finder and the
// criteria. A failure leaves the pane as it was, apart from the remembered texts.
void TPaneGlue::StartSearch()
{
    TFrmLVControler *c = m_pane->MyFrmLVControler();
    if (!c || !SearchPanel)
        return;
    // Adds the trimmed text to the remembered entries and refills the box from them. The text is
    // read first and put back last, because clearing the box empties its edit field too.
    const auto trimmed = [](QComboBox *box, void (*remember)(const QString &, QStringList *), QStringList &list) {
        const QString text = box->currentText().trimmed();
        remember(text, nullptr);
        box->clear();
        box->addItems(list);
        box->setEditText(text);
    };
    trimmed(SearchPanel->cboFileMasks, &AddFilterStringMRU, FilterStringMRU);
    trimmed(SearchPanel->cboFileContent, &AddContentStringMRU, ContentStringsMRU);

    TFindFileWQB *finder = c->SearchModel() ? c->SearchFindFile() : nullptr;
    if (!finder) {
        ShowInfoOrErrorDlg(qbText(QStringLiteral("QBListFindErrCreate")), true);
        return;
    }
    TSearchCriteria criteria;
    QString error;
    if (!SearchPanel->BuildCriteria(criteria, &error)) {
        TaskMessageDlg(error, qbText(QStringLiteral("QBListFindErrHexaTitle")), {cbOK}, ticError);
        return;
    }
    // The handlers are set before SearchFrameStart, so that the beginning of the search is not
    // missed.
    c->SetOnSearchBegin([this](QObject *) { searchBegin(); });
    c->SetOnSearchFinish([this](QObject *) { searchFinish(); });
    // Matches are not followed one by one here: searchProgress reads the controller's count on its
    // timer.
    c->SetOnFileMatch([](QObject *, const TFileDetails &) {});
    c->SetOnFolderChange([this](QObject *, const QString &folder) {
        setStatus(m_pane->stbLbl2, QString(folder).replace(u'&', QLatin1String("&&")));
    });
    c->SetOnSearchOpenFolder([this](QObject *, const PIDL &folder) {
        if (m_pane->OnSearchQueryOpenFolder)
            m_pane->OnSearchQueryOpenFolder(m_pane, folder);
    });
    // Symbolic links to folders are left out when asked; the rule runs on the search thread.
    const bool skipLinks = SearchPanel->chkIgnoreReparsePoints->isChecked();
    // The check box was read beforehand and its value copied into the rule, because widgets must
    // not be touched from another thread.
    c->SearchModel()->SetFolderSkipRule([skipLinks](const QString &folder) {
        QString f = folder;
        // A trailing slash would make the test look at the link's target instead of the link, so
        // "/a/link/" is tested as "/a/link". The root keeps its slash.
        while (f.size() > 1 && f.endsWith(u'/'))
            f.chop(1);
        return skipLinks && QFileInfo(f).isSymLink() ? TFolderIgnore::fiThisAndSubfolders : TFolderIgnore::fiNone;
    });
    finder->Criteria = criteria;
    c->SearchFrameStart();
    // Recorded only once the criteria were accepted and the search started, so a refused search
    // leaves the previous values.
    LastValidSearchExpression = SearchPanel->cboFileContent->currentText();
    LastValidSearchWholeWord = SearchPanel->chkWholeWordOnly->isChecked();
    LastValidSearchCaseSensitive = SearchPanel->chkCaseSensitive->isChecked();
    LastValidSearchHexa = SearchPanel->chkHexadecimal->isChecked();
}

// Without a valid colour the label takes the pane's normal text colour again. That is how the red
// of an aborted search goes away with the next message.
void TPaneGlue::setStatus(QLabel *label, const QString &text, const QColor &color)
{
    label->setText(text);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color.isValid() ? color : m_pane->palette().color(QPalette::WindowText));
    label->setPalette(pal);
}

// Turns the search button into the abort button and keeps both buttons usable, while loading and
// saving criteria wait until the search ends.
void TPaneGlue::searchBegin()
{
    SearchPanel->btnSearch->setEnabled(true);
    SearchPanel->btnExit->setEnabled(true);
    SearchPanel->btnLoadSearch->setEnabled(false);
    SearchPanel->btnSaveSearch->setEnabled(false);
    setStatus(m_pane->stbLbl0, QStringLiteral("."));
    setStatus(m_pane->stbLbl2, QStringLiteral("."));
    setStatus(m_pane->stbLbl1, qbText(QStringLiteral("QBListFindSearching")));
    SearchPanel->btnSearch->setText(qbText(QStringLiteral("QBListFindAbort")));
    m_searchFrame = 0;
    m_searchTimer->start();
}

void TPaneGlue::searchProgress()
{
    // The button's spinner: the next of its frames.
    static const char *const frames[] = {"|", "/", "-", "\\"};
    // The modulus has to equal the number of frames. After searchBegin sets 0 the first tick shows
    // frame 1, and frame 3 is followed by 0.
    m_searchFrame = (m_searchFrame + 1) % 4;
    SearchPanel->btnSearch->setProperty("ProgressFrame", m_searchFrame);
    SearchPanel->btnSearch->setText(qbText(QStringLiteral("QBListFindAbort")) + u' ' + QLatin1String(frames[m_searchFrame]));
    const TFrmLVControler *c = m_pane->MyFrmLVControler();
    setStatus(m_pane->stbLbl0, qbText(QStringLiteral("QBListFindResItemsFound"))
                                   .replace(QLatin1String("%s"), QString::number(c ? c->Count() : 0)));
}

void TPaneGlue::searchFinish()
{
    m_searchTimer->stop();
    // One last pass after the timer has stopped brings the count up to the final number. It also
    // writes the abort text on the button, so the search text has to be set after it.
    searchProgress();
    // Also undoes AbortSearch, which disables these four buttons.
    for (QPushButton *b : {SearchPanel->btnSearch, SearchPanel->btnExit, SearchPanel->btnLoadSearch,
                           SearchPanel->btnSaveSearch})
        b->setEnabled(true);
    SearchPanel->btnSearch->setText(qbText(QStringLiteral("QBListFindSearch")));
    const TFrmLVControler *c = m_pane->MyFrmLVControler();
    const bool aborted = c && c->SearchModel() && c->SearchModel()->FindFileObject() &&
                         c->SearchModel()->FindFileObject()->Aborted();
    if (aborted)
        setStatus(m_pane->stbLbl1, qbText(QStringLiteral("QBListFindResAborted")), Qt::red);
    else
        setStatus(m_pane->stbLbl1, qbText(QStringLiteral("QBListFindResComplete")));
}

// Asks the running search to stop and disables the buttons until searchFinish enables them again.
// The caller must know that a search is running, as the controller and the panel are used
// unchecked.
void TPaneGlue::AbortSearch()
{
    SearchPanel->btnSearch->setText(qbText(QStringLiteral("QBListFindWait")));
    for (QPushButton *b : {SearchPanel->btnSearch, SearchPanel->btnExit, SearchPanel->btnLoadSearch,
                           SearchPanel->btnSaveSearch})
        b->setEnabled(false);
    setStatus(m_pane->stbLbl1, qbText(QStringLiteral("QBListFindAborting")), Qt::red);
    m_pane->MyFrmLVControler()->SearchFrameAbort();
}

void TPaneGlue::QuitSearch()
{
    if (GetSearchModeSearching())
        AbortSearch();
    // Leaving is up to the owner; the panel is not hidden here.
    if (m_pane->OnSearchQuit)
        m_pane->OnSearchQuit(m_pane);
}

// Saves the criteria into the file at Path. An existing file is read first, so content that the
// panel does not write is kept, and if it cannot be read the save stops rather than replacing it.
bool TPaneGlue::SaveSearch(const QString &Path, QString *error)
{
    if (!SearchPanel)
        return false;
    IniDocument ini;
    if (QFileInfo::exists(Path) && !ini.load(Path)) {
        if (error)
            *error = Path;
        return false;
    }
    // A new file was not loaded, so the document does not yet know where to save.
    ini.setFileName(Path);
    SearchPanel->SaveToIni(ini);
    return ini.save(error);
}

bool TPaneGlue::LoadSearch(const QString &Path, QString *error)
{
    if (!SearchPanel)
        return false;
    IniDocument ini;
    // Missing files and folders are refused before reading. On failure the panel keeps its present
    // criteria, and error receives the path.
    if (!QFileInfo(Path).isFile() || !ini.load(Path)) {
        if (error)
            *error = Path;
        return false;
    }
    SearchPanel->LoadFromIni(ini);
    return true;
}

namespace
{
// The dialog of a saved search: starts in the settings folder, no filter, no default suffix.
QString askSearchFile(QWidget *parent, bool save)
{
    // Gives an empty string when the user cancels, which both callers take as nothing to do.
    QFileDialog dialog(parent, qbText(save ? QStringLiteral("QBListFindSave") : QStringLiteral("QBListFindLoad")),
                       IniDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
} // namespace

void TPaneGlue::btnLoadSearchClick()
{
    const QString path = askSearchFile(m_pane, false);
    QString error;
    // A cancelled dialog passes silently. LoadSearch puts the path in error, and that takes the
    // place of %s in the message.
    if (!path.isEmpty() && !LoadSearch(path, &error))
        ShowInfoOrErrorDlg(qbText(QStringLiteral("QBListFindLoadFailed")).replace(QLatin1String("%s"), error), true);
}

void TPaneGlue::btnSaveSearchClick()
{
    const QString path = askSearchFile(m_pane, true);
    if (path.isEmpty())
        return;
    QString error;
    if (SaveSearch(path, &error))
        AppMessageBox(qbText(QStringLiteral("QBListFindSaveSuccess")), MB_OK | MB_ICONINFORMATION);
    else
        ShowInfoOrErrorDlg(qbText(QStringLiteral("QBListFindSaveFailed")).replace(QLatin1String("%s"), error), true);
}

void TPaneGlue::addSearchFolder()
{
    QLineEdit *list = SearchPanel->edFolderList;
    list->setText(list->text().trimmed());
    QFileDialog dialog(m_pane, qbText(QStringLiteral("QBListFindAddSrcFolder")), QDir::homePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().constFirst();
    // With no folder listed yet there is nothing to add to or replace, so the question is skipped.
    if (list->text().isEmpty()) {
        list->setText(folder);
        return;
    }
    TTaskDialog ask;
    ask.Instruction = qbText(QStringLiteral("QBListFindAddSrcFolderConfirm"));
    ask.Content = folder;
    // A real line break separates the buttons, while the two characters backslash and n separate a
    // button's title from its caption. Mixing them up would change the number of buttons and so
    // the answers tested below.
    ask.CustomButtons = qbText(QStringLiteral("QBListFindAddSrcFolderConfirmAddTitle")) + QStringLiteral("\\n") +
                        qbText(QStringLiteral("QBListFindAddSrcFolderConfirmAddCaption")) + u'\n' +
                        qbText(QStringLiteral("QBListFindAddSrcFolderConfirmReplaceTitle")) + QStringLiteral("\\n") +
                        qbText(QStringLiteral("QBListFindAddSrcFolderConfirmReplaceCaption")) + u'\n' +
                        qbText(QStringLiteral("QBListFindAddSrcFolderConfirmCancelTitle"));
    const int answer = ask.Execute({}, 100, {}, ticQuestion);
    // The answers count from 100 in the order of the buttons: 100 adds and 101 replaces. Other
    // answers, such as cancelling, leave the list alone.
    if (answer == 100) {
        QString text = list->text();
        // Folders are separated by semicolons: "/a" and "/b" give "/a;/b", and a list that already
        // ends in one gets no second.
        if (!text.endsWith(u';'))
            text += u';';
        list->setText(text + folder);
    } else if (answer == 101) {
        list->setText(folder);
    }
}

// ---- Frame ----

void TPaneGlue::FrameResize()
{
    if (m_pane->SearchMode())
        return;
    // The dock takes its share again as the pane grows back (it has no handle to drag).
    const int dock = m_pane->dckAltView->isVisible() ? m_pane->dckAltView->height() : 0;
    // The dock takes its height from the panel above, so it is added back before dividing. With
    // 400 left and a dock of 200 the limit is 600 / 3 = 200 again; dividing 400 alone would give
    // 133 and change the dock at each resize.
    placeAltDock((m_pane->Panelexplor->height() + dock) / 3);
}

void TPaneGlue::fitSearchScrollHeight()
{
    // As tall as the panel wants (its parts roll in and out), and its scroll bar when shown.
    const QScrollBar *bar = m_searchScroll->horizontalScrollBar();
    // The bar's height is added when the panel's minimum width exceeds the visible width, which is
    // when it has to scroll sideways.
    const int barHeight = SearchPanel->minimumSizeHint().width() > m_searchScroll->viewport()->width() ? bar->sizeHint().height() : 0;
    m_searchScroll->setFixedHeight(SearchPanel->sizeHint().height() + barHeight);
}

bool TPaneGlue::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == SearchPanel && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize))
        QTimer::singleShot(0, this, [this] {
            // Runs on the next turn of the event loop, once the panel has dealt with the event.
            // The panel is tested again because it may be gone by then.
            if (SearchPanel)
                fitSearchScrollHeight();
        });
    if (watched == m_pane) {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
            FrameResize();
        else if (e->type() == QEvent::LanguageChange && m_pane->MyFrmLVControler() && !m_pane->SearchMode())
            UpdateCrumbHint(m_pane);
    } else if (watched == SearchPanel && e->type() == QEvent::KeyPress) {
        // A key press reaches the panel after the focused field has ignored it, so the keys below
        // are those that no field wanted.
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Escape) {
            // Escape that no field of the panel took is its exit button.
            btnSearchClick(SearchPanel->btnExit);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter that no field took presses the focused button, else the search button (the
            // panel's default one: a button outside a dialog never takes Enter by itself).
            auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
            // A focused button of the panel is clicked in preference to the search button. If
            // neither applies, for instance when the search button is disabled, the key is still
            // consumed.
            if (button && SearchPanel->isAncestorOf(button))
                button->click();
            else if (SearchPanel->btnSearch->isEnabled())
                SearchPanel->btnSearch->click();
            return true;
        }
    }
    // Events that were looked at but not consumed go on to their widget as usual.
    return QObject::eventFilter(watched, e);
}

} // namespace qb
