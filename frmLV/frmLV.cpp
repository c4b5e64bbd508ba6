// SPDX-License-Identifier: GPL-3.0-or-later
// The pane: its controls, creation and release, properties, browsing and the update after a
// change of location, refresh and folder watcher, idle work, messages and timers.
#include "frmLV/frmLV.h"

#include "common/CommonHelpers.h"
#include "common/MPThreadManagerQB.h"
#include "common/OffGuiCall.h"
#include "common/WhenPathsAnswer.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/QBHintWindow.h"
#include "frmLV/clsQBHistorique.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVShellModel.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <sys/stat.h>

namespace qb
{

namespace
{

// Whether the window's keyboard focus lies in a pane other than `pane`.
bool focusIsInAnotherPane(const TFrame2 *pane)
{
    for (QWidget *w = pane->window()->focusWidget(); w; w = w->parentWidget())
        if (auto *owner = qobject_cast<TFrame2 *>(w))
            return owner != pane;
    return false;
}

const CatalogueTexts frmLVTexts{
    {"QBListWaitingFor", "Waiting for %s\u2026"},
    {"frmLVCrumbFilterHint", "This folder is filtered: click to change or remove the filter"},
    {"frmLVTreeButtonHint",
     "Display or hide a \"tree\" view of all drives, some virtual folders, your favorites and system folders"},
    {"frmLVCalcDirSize", "Calculating folder size : to abort, click outside this frame or press the tabulation key "
                         "(TAB) of your  keyboard."},
};

constexpr int FocusTimerMs = 500;
constexpr int TreeHoverMs = 2000;

QWidget *namedPanel(const char *name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

using paneDetail::BusyCursor;
using paneDetail::FlagScope;

paneDetail::BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

paneDetail::BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

QString TFrame2::CalcDirSizeCaption()
{
    return qbText(QStringLiteral("frmLVCalcDirSize"));
}

TFrame2::TFrame2(QWidget *AOwner) : QFrame(AOwner)
{
    buildControls();
    installDropTargets();
}

TFrame2::~TFrame2()
{
    LVClose();
}

void TFrame2::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panelexplor = namedPanel("Panelexplor", this);
    outer->addWidget(Panelexplor, 1);
    auto *explor = new QVBoxLayout(Panelexplor);
    explor->setContentsMargins(0, 0, 0, 0);
    explor->setSpacing(0);

    SpTBXPnlTabFolder = namedPanel("SpTBXPnlTabFolder", Panelexplor);
    SpTBXPnlTabFolder->setLayout(new QHBoxLayout);
    SpTBXPnlTabFolder->layout()->setContentsMargins(0, 0, 0, 0);
    SpTBXPnlTabFolder->hide();
    explor->addWidget(SpTBXPnlTabFolder);

    auto *crumbRow = new QHBoxLayout;
    crumbRow->setContentsMargins(0, 0, 0, 0);
    crumbRow->setSpacing(0);
    pnlTreeSpb = namedPanel("pnlTreeSpb", Panelexplor);
    auto *treeLayout = new QHBoxLayout(pnlTreeSpb);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    spShellTree = new QToolButton(pnlTreeSpb);
    spShellTree->setObjectName(QStringLiteral("spShellTree"));
    spShellTree->setAutoRaise(true);
    spShellTree->setToolTip(qbText(QStringLiteral("frmLVTreeButtonHint")));
    treeLayout->addWidget(spShellTree);
    crumbRow->addWidget(pnlTreeSpb);
    pnlCrumbBar = namedPanel("pnlCrumbBar", Panelexplor);
    auto *crumbLayout = new QHBoxLayout(pnlCrumbBar);
    crumbLayout->setContentsMargins(0, 0, 0, 0);
    QBCrumbBar1 = new TQBCrumbBar(pnlCrumbBar);
    QBCrumbBar1->setObjectName(QStringLiteral("QBCrumbBar1"));
    QBCrumbBar1->PopupIsLikeMenu = true;
    QBCrumbBar1->PopupIsPIDLEnum = true;
    QBCrumbBar1->PopupMaxHeight = 0;
    QBCrumbBar1->PopupMaxWidth = 0;
    crumbLayout->addWidget(QBCrumbBar1);
    crumbRow->addWidget(pnlCrumbBar, 1);
    explor->addLayout(crumbRow);

    pnlSearch = namedPanel("pnlSearch", Panelexplor);
    pnlSearch->setLayout(new QVBoxLayout);
    pnlSearch->layout()->setContentsMargins(0, 0, 0, 0);
    pnlSearch->hide();
    explor->addWidget(pnlSearch);

    SplitterFTP = new QSplitter(Qt::Vertical, Panelexplor);
    SplitterFTP->setObjectName(QStringLiteral("SplitterFTP"));
    explor->addWidget(SplitterFTP, 1);
    pnlListViews = namedPanel("pnlListViews", SplitterFTP);
    auto *lists = new QVBoxLayout(pnlListViews);
    lists->setContentsMargins(0, 0, 0, 0);
    frmLVSyncsManager1 = new TfrmLVSyncsManager(pnlListViews);
    frmLVSyncsManager1->setObjectName(QStringLiteral("frmLVSyncsManager1"));
    lists->addWidget(frmLVSyncsManager1);
    SplitterFTP->addWidget(pnlListViews);
    spTBXlbFTPLog = new QListWidget(SplitterFTP);
    spTBXlbFTPLog->setObjectName(QStringLiteral("spTBXlbFTPLog"));
    // Read and copied with the mouse; Tab passes it by, to the other pane.
    spTBXlbFTPLog->setFocusPolicy(Qt::ClickFocus);
    SplitterFTP->addWidget(spTBXlbFTPLog);
    spTBXlbFTPLog->hide();
    spTBXlbFTPLog->installEventFilter(this);

    // The folder-size panel floats over the list.
    PanelInfoSizeDir = new QFrame(frmLVSyncsManager1);
    PanelInfoSizeDir->setObjectName(QStringLiteral("PanelInfoSizeDir"));
    PanelInfoSizeDir->setFrameShape(QFrame::Box);
    PanelInfoSizeDir->setAutoFillBackground(true);
    PanelInfoSizeDir->setFocusPolicy(Qt::StrongFocus);
    auto *infoLayout = new QVBoxLayout(PanelInfoSizeDir);
    lblCalcDirSize = new QLabel(CalcDirSizeCaption(), PanelInfoSizeDir);
    lblCalcDirSize->setObjectName(QStringLiteral("lblCalcDirSize"));
    lblCalcDirSize->setWordWrap(true);
    lblCalcDirSize->setAlignment(Qt::AlignCenter);
    infoLayout->addWidget(lblCalcDirSize);
    PanelInfoSizeDir->resize(360, 80);
    PanelInfoSizeDir->hide();
    PanelInfoSizeDir->installEventFilter(this);

    dckAltView = namedPanel("dckAltView", this);
    dckAltView->setLayout(new QVBoxLayout);
    dckAltView->layout()->setContentsMargins(0, 0, 0, 0);
    dckAltView->hide();
    outer->addWidget(dckAltView);

    pnlStatusBars = namedPanel("pnlStatusBars", this);
    auto *bars = new QVBoxLayout(pnlStatusBars);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    SpTBXStatusBar1 = namedPanel("SpTBXStatusBar1", pnlStatusBars);
    auto *bar1 = new QHBoxLayout(SpTBXStatusBar1);
    bar1->setContentsMargins(2, 1, 2, 1);
    pbDiskGauge = new TDiskGauge(SpTBXStatusBar1);
    pbDiskGauge->setObjectName(QStringLiteral("pbDiskGauge"));
    bar1->addWidget(pbDiskGauge);
    stbLbl0 = new TStatusLabel(QStringLiteral("..."), SpTBXStatusBar1);
    stbLbl0->setObjectName(QStringLiteral("stbLbl0"));
    bar1->addWidget(stbLbl0);
    stbLbl1 = new TStatusLabel(QStringLiteral("..."), SpTBXStatusBar1);
    stbLbl1->setObjectName(QStringLiteral("stbLbl1"));
    // The free space takes what the item count leaves: short of room, it is the one cut.
    stbLbl1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar1->addWidget(stbLbl1, 1);
    SpTBXStatusBar2 = namedPanel("SpTBXStatusBar2", pnlStatusBars);
    auto *bar2 = new QHBoxLayout(SpTBXStatusBar2);
    bar2->setContentsMargins(2, 1, 2, 1);
    stbLbl2 = new TStatusLabel(QStringLiteral("..."), SpTBXStatusBar2);
    stbLbl2->setObjectName(QStringLiteral("stbLbl2"));
    stbLbl2->setTextFormat(Qt::PlainText);
    stbLbl0->setTextFormat(Qt::PlainText);
    stbLbl1->setTextFormat(Qt::PlainText);
    bar2->addWidget(stbLbl2, 1);
    bars->addWidget(SpTBXStatusBar1);
    bars->addWidget(SpTBXStatusBar2);
    outer->addWidget(pnlStatusBars);
    connect(pbDiskGauge, &TDiskGauge::clicked, this, [this] {
        if (OnQueryMoreDiskInfos)
            OnQueryMoreDiskInfos(this);
    });

    buildMenus();

    m_watcher = new FolderWatcher(this);
    m_watcher->setObjectName(QStringLiteral("ShellChangeNotifier"));
    connect(m_watcher, &FolderWatcher::changed, this, &TFrame2::shellChangeNotifierChange);
    // A change seen while the pane could not re-list is taken up a moment later.
    auto *watchRetry = new QTimer(this);
    watchRetry->setObjectName(QStringLiteral("WatchRetry"));
    watchRetry->setSingleShot(true);
    watchRetry->setInterval(FolderWatcher::DefaultMergeMs);
    connect(watchRetry, &QTimer::timeout, this, &TFrame2::shellChangeNotifierChange);

    setFocusProxy(frmLVSyncsManager1);
}

// ---- Life ----

void TFrame2::LVInit()
{
    if (m_initialized)
        return;
    FAlternativeFrmLV = nullptr;
    GetCommonThreadManager()->RegisterControl(this);
    m_controler = std::make_unique<TFrmLVControler>(frmLVSyncsManager1, this);
    GenerateUpDirThumb();
    m_controler->SetUseShellNameSpacesIfPossible(true);
    m_controler->SetOnFTPConnectAction(
        [this](QObject *, const QString &FTPName, int Index, FTPConnectionAction Action) {
            FTPConnectionChange(FTPName, Index, Action == ftpcaConnect);
        });
    m_controler->SetFTPLog(&m_ftpLogLines);
    m_controler->SetAlternativeView(nullptr);
    m_controler->SetImageSortAscIdx(1);
    m_controler->SetImageSortDescIdx(2);
    m_controler->SetShowHiddenAndSystem(FShowSystemAndHidden);
    m_controler->SetFolderMustBeSorted(FbSortFolders);
    m_controler->SetSortWithLogicalOrder(FbSortWithLogicalOrder);
    TIShellFolderList *shell = m_controler->ModelInUseForThisFS();
    connect(shell, &TIShellFolderList::LocationChanged, this, &TFrame2::modelLocationChanged);
    connect(shell, &TIShellFolderList::ListingFinished, this, &TFrame2::modelListingFinished);
    // Another model (an archive, a server, the shell again) shows: the pane follows it, even when
    // the update owed to the path change already ran for the folder shown before.
    // Back to the folders, the update waits for the code that switched to run on: it goes on to
    // list the folder asked for, and the folder the shell model showed before is not announced
    // (nor recorded in the history) in between.
    connect(m_controler.get(), &TFrmLVControler::ModelInUseChanged, this, [this] {
        m_updatePending = true;
        if (modelIsShell())
            QTimer::singleShot(0, this, [this] { modelListingFinished(); });
        else
            modelListingFinished();
    });
    connect(m_controler->ModelInUseForThisFS(), &TIShellFolderList::DirSizeDone, this, &TFrame2::dirSizeStepDone);
    connect(m_controler.get(), &TFrmLVControler::ModelListReRead, this, [this] {
        UpdateFolderStats();
        SetAppHintToSelectionState();
    });
    // A server that could not be opened: the status bar says so (and why) rather than go on
    // saying that the pane waits for it.
    connect(m_controler.get(), &TFrmLVControler::PlaceNotOpened, this, [this](const QString &Text) {
        m_placeNotOpened = Text;
        // Told beside the place shown when the failure is known; a pane still on its way to a
        // place (its first, or one the failure falls back to) tells it beside that place.
        m_placeNotOpenedAwaitsPlace = busyOpening() || (m_controler->Path().isEmpty() && m_controler->FullPIDL().isNull());
        m_placeShownInstead = m_controler->Path();
        m_pidlShownInstead = m_controler->FullPIDL();
        stbLbl0->setText(Text);
        stbLbl0->setToolTip(Text);
        AdjustStatusBarsHeight();
    });

    bindViewManager();
    frmLVSyncsManager1->SetViewMode(vmReport);

    m_history = std::make_unique<THistorique>();
    QBCrumbBar1->OnNewPath = [this](const QString &NewPath, const PIDL &NewPIDL) {
        firePropertyChanged(pcFrame2Focused, true);
        if (!NewPIDL.isNull())
            ChangePath(NewPIDL, PIDL());
        else
            ChangePath(NewPath);
    };
    QBCrumbBar1->OnBeginEdit = [this](QObject *) { firePropertyChanged(pcFrame2Focused, false); };
    QBCrumbBar1->OnEndEdit = [this](QObject *) { firePropertyChanged(pcFrame2Focused, true); };
    if (QToolButton *filtered = QBCrumbBar1->FilteredDirButton()) {
        filtered->setToolTip(qbText(QStringLiteral("frmLVCrumbFilterHint")));
        connect(filtered, &QToolButton::clicked, this, [this] {
            if (DirIsFilteredButtonClick)
                DirIsFilteredButtonClick(this);
        });
    }
    m_initialized = true;
    companions()->PaneInitialized(this);
    UpdateAfterPathChange();
    SavSelectionBeforeOperation.clear();
    SetAppHintToSelectionState();
}

QString TFrame2::LVClose()
{
    if (!m_initialized)
        return {};
    m_initialized = false;
    if (m_focusTimer)
        killTimer(std::exchange(m_focusTimer, 0));
    if (m_treeHoverTimer)
        killTimer(std::exchange(m_treeHoverTimer, 0));
    HideInfoTip();
    frmLVSyncsManager1->OnLVQueryMouseMove = nullptr;
    GetCommonThreadManager()->UnRegisterControl(this);
    companions()->StoreLocationInActiveTab(this);
    const QString tabsNotSaved = companions()->SaveTabs(this);
    SavSelectionBeforeOperation.clear();
    m_watcher->setPath(QString());
    m_history.reset();
    if (m_controler) {
        m_controler->ModelInUseForThisFS()->disconnect(this);
        // The pane may close in the loop of a message that one of the controller's own calls
        // shows (the process asked to end meanwhile): then the controller goes once that call
        // has returned.
        if (QThread::currentThread()->loopLevel() > 1)
            m_controler.release()->deleteLater();
    }
    frmLVSyncsManager1->SetItemsCount(0);
    m_controler.reset();
    return tabsNotSaved;
}

void TFrame2::GenerateUpDirThumb()
{
    if (!m_controler)
        return;
    // The ".." pictures are shipped beside the program; the model falls back to its built-in
    // ones when they are missing, so no temporary copy is ever written.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/");
    const QString up16 = dir + QStringLiteral("up16.png");
    const QString up256 = dir + QStringLiteral("up256.png");
    m_controler->SetGlobalUpdirIcons(QFileInfo::exists(up16) ? up16 : QString(),
                                     QFileInfo::exists(up256) ? up256 : QString());
}

TPaneCompanions *TFrame2::companions() const
{
    return m_companions ? m_companions : const_cast<TPaneCompanions *>(&m_noCompanions);
}

// ---- Properties ----

void TFrame2::SetShowSystemAndHidden(bool Value)
{
    if (Value == FShowSystemAndHidden)
        return;
    FShowSystemAndHidden = Value;
    companions()->TreeShowHidden(Value);
    if (!m_controler)
        return;
    m_controler->SetShowHiddenAndSystem(Value);
    // Archives and servers list their hidden items anyway (ghosted): the pane stays where it is.
    // Their PIDL is the file or place holding them, which browsing again would leave them for.
    if (!modelIsWinFS()) {
        frmLVSyncsManager1->RepaintAll();
        return;
    }
    if (!m_controler->FullPIDL().isNull())
        ChangePath(m_controler->FullPIDL(), PIDL());
}

void TFrame2::SetbSortFolders(bool Value)
{
    if (Value == FbSortFolders)
        return;
    FbSortFolders = Value;
    if (!m_controler)
        return;
    m_controler->SetFolderMustBeSorted(Value);
    SortList(columntosort, SortOrderAsc, true);
}

void TFrame2::SetbSortWithLogicalOrder(bool Value)
{
    if (Value == FbSortWithLogicalOrder)
        return;
    FbSortWithLogicalOrder = Value;
    if (!m_controler)
        return;
    m_controler->SetSortWithLogicalOrder(Value);
    SortList(columntosort, SortOrderAsc, true);
}

void TFrame2::SetShowGridLines(bool Value)
{
    FShowGridLines = Value;
    frmLVSyncsManager1->SetShowGridLineInReport(Value);
}

TLVViewMode TFrame2::ViewMode() const
{
    return frmLVSyncsManager1->ViewMode();
}

void TFrame2::SetViewMode(TLVViewMode Value)
{
    FViewStyleWithThumb = Value == vmReportLarge || Value == vmThumbs;
    frmLVSyncsManager1->SetViewMode(Value);
    firePropertyChanged(pcViewStyleWithThumb, FViewStyleWithThumb);
}

QMenu *TFrame2::ListsCheckBoxPopup() const
{
    return frmLVSyncsManager1->CheckBoxPopupMenu;
}

void TFrame2::SetListsCheckBoxPopup(QMenu *Value)
{
    frmLVSyncsManager1->CheckBoxPopupMenu = Value;
}

void TFrame2::SetAlternativeFrmLV(TfrmLVAlterBase *Value)
{
    FAlternativeFrmLV = Value;
    if (m_controler)
        m_controler->SetAlternativeView(Value);
}

PFSItem TFrame2::FocusedItem() const
{
    if (!m_controler)
        return nullptr;
    const int index = frmLVSyncsManager1->FocusedItemIndex();
    return index >= 0 && m_controler->ItemExist(index) ? m_controler->GetItemFSItem(index) : nullptr;
}

PIDL TFrame2::FullPIDL() const
{
    return m_controler ? m_controler->FullPIDL() : PIDL();
}

QString TFrame2::ReturnPath() const
{
    return m_controler ? m_controler->Path() : QString();
}

bool TFrame2::ReturnIsPathVirtual() const
{
    return m_controler && m_controler->PathIsVirtualFolder();
}

void TFrame2::firePropertyChanged(TPropertyChanged Name, bool Value)
{
    if (OnPropertyChanged)
        OnPropertyChanged(this, Name, Value);
}

bool TFrame2::isShowing() const
{
    return isVisible() && window()->isVisible();
}

void TFrame2::focusListIfShowing()
{
    // A pane never takes the keyboard from the other one: a refresh of the target of a copy
    // would otherwise send the next key to the pane the user is not looking at.
    // Nor does it take the keys from a path or a name the user is typing in it.
    QWidget *focus = QApplication::focusWidget();
    const bool typing =
        focus && (QBCrumbBar1->isAncestorOf(focus) || frmLVSyncsManager1->IsLabelEditor(focus));
    if (isShowing() && frmLVSyncsManager1->CurrentListView() && !focusIsInAnotherPane(this) && !typing)
        frmLVSyncsManager1->CurrentListView()->setFocus();
}

bool TFrame2::focusNextPrevChild(bool next)
{
    // A widget of the pane that hides while it has the keyboard (the size panel, the name or
    // path editor, the tree, the drive panel, an alternative view) hands it to the pane's own
    // list: Qt would pass it on to the next widget of the window, the other pane's list.
    QWidget *focus = QApplication::focusWidget();
    QAbstractItemView *list = frmLVSyncsManager1->CurrentListView();
    if (focus && !focus->isVisible() && isAncestorOf(focus) && list && list->isVisible() && isShowing()) {
        list->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QFrame::focusNextPrevChild(next);
}

void TFrame2::setFocusedItemQuietly(int Index)
{
    if (!m_controler)
        return;
    FlagScope quiet(IgnoreKeyboardPressWhenFocusChanges);
    m_controler->SetFocusedItem(Index);
}

// ---- Navigation ----

void TFrame2::ForceInArchive()
{
    if (m_controler)
        m_controler->ForceInArchive();
}

void TFrame2::ChangePath(const QString &PathToBrowse)
{
    if (!m_controler)
        return;
    ForceInArchive();
    PrevClicked = false;
    m_controler->SetPath(PathToBrowse, false);
    UpdateAfterPathChange();
}

void TFrame2::ChangePath(const PIDL &PIDLToBrowse, const PIDL &PreselectID)
{
    if (!m_controler)
        return;
    ForceInArchive();
    // Whether the PIDL is a file (an archive to open, or a file to focus in its folder) is
    // asked by the controller on a worker.
    const PIDL target = PIDLToBrowse; // the caller's PIDL may be the controller's own
    m_controler->SetPath(target, PreselectID, 0);
    UpdateAfterPathChange();
}

void TFrame2::ChangePath(quint8 IDL)
{
    if (!m_controler)
        return;
    switch (IDL) {
    case 1:
        m_controler->SetPath(DesktopPIDL, PIDL(), 0);
        break;
    case 2:
        m_controler->SetPath(MyComputerPIDL, PIDL(), 0);
        break;
    case 3:
        m_controler->SetPath(NetworkPIDL, PIDL(), 0);
        break;
    default:
        break;
    }
    UpdateAfterPathChange();
}

void TFrame2::WaitForFolder(const PIDL &Folder)
{
    m_awaitedFolder = Folder;
    if (Folder.isNull())
        return;
    // Named from the PIDL alone: the folder itself may not answer. A virtual folder (the Trash,
    // Computer, Network) has no path: it is named as the breadcrumb names it.
    QString name;
    const ShellFolder::Place place = ShellFolder::resolve(Folder, &name);
    const bool virtualFolder = place != ShellFolder::Place::Invalid && name.isEmpty();
    if (virtualFolder)
        name = GetPIDLDisplayName(Folder);
    if (place == ShellFolder::Place::Invalid || name.isEmpty())
        name = PIDLToText(Folder);
    stbLbl0->setText(qbText(QStringLiteral("QBListWaitingFor")).replace(QLatin1String("%s"), displayFileName(name)));
    stbLbl0->setToolTip(QString());
    if (Folder.count() > 0)
        companions()->ShowAwaitedPlace(displayFileName(virtualFolder ? name : Folder.lastItem().nameText()));
}

void TFrame2::WaitForPlace(const QString &Text)
{
    m_awaitedFolder = PIDL();
    stbLbl0->setText(qbText(QStringLiteral("QBListWaitingFor")).replace(QLatin1String("%s"), displayFileName(Text)));
    stbLbl0->setToolTip(QString());
    // A folder is named as its tab names it; a server by its address.
    QString name = Text;
    if (!Text.contains(QLatin1String("://"))) {
        while (name.size() > 1 && name.endsWith(u'/'))
            name.chop(1);
        name = name.mid(name.lastIndexOf(u'/') + 1);
    }
    companions()->ShowAwaitedPlace(displayFileName(name.isEmpty() ? Text : name));
}

bool TFrame2::leaveAwaitedFolder()
{
    // A pane that has shown nothing yet goes up from the folder it waits for.
    if (m_awaitedFolder.isNull() || !m_controler->FullPIDL().isNull())
        return false;
    const PIDL from = m_awaitedFolder;
    if (from.isDesktop())
        return false;
    ChangePath(from.parent(), from);
    return true;
}

void TFrame2::GoUpDir()
{
    if (!m_controler)
        return;
    if (leaveAwaitedFolder())
        return;
    HideInfoTip();
    BusyCursor busy;
    m_controler->Back();
    UpdateAfterPathChange();
}

void TFrame2::tbToolParentPathClick()
{
    if (!m_controler || leaveAwaitedFolder())
        return;
    m_controler->Back();
    UpdateAfterPathChange();
}

// How many of `pidl`'s items name the folder `path` (0 when `path` is none of its ancestors).
static int ancestorDepth(const PIDL &pidl, const QString &path)
{
    const QString wanted = ExcludeTrailingPathDelimiter(path);
    for (int depth = pidl.count(); depth > 0; --depth)
        if (ExcludeTrailingPathDelimiter(GetPIDLParsingName(pidl.first(depth))) == wanted)
            return depth;
    return 0;
}

void TFrame2::tbToolRootClick()
{
    if (!m_controler)
        return;
    // Inside an archive or on a server its own root is the root, and the folder one came from
    // takes the cursor; at that root already, the pane stays.
    if (auto *inner = qobject_cast<TNonFSFolderList *>(m_controler->ModelInUse())) {
        if (inner->GoToRoot())
            UpdateAfterPathChange();
        return;
    }
    const QString path = m_controler->Path();
    QString target;
    if (modelIsWinFS())
        target = mountPointOf(path);
    else if (!m_controler->FullPIDL().isNull()) // a gone one is left by the listing, on its worker
        target = IncludeTrailingPathDelimiter(GetPIDLParsingName(m_controler->FullPIDL()));
    else
        target = QStringLiteral("/");
    const PIDL tmpPIDL = m_controler->FullPIDL();
    if (m_controler->PathIsVirtualFolder() && modelIsWinFS()) {
        m_controler->SetPath(DesktopPIDL, PIDL(), 0);
    } else if (const int depth = ancestorDepth(tmpPIDL, target); depth > 0) {
        // The folder one came from is focused once the root's listing is there, not before.
        const PIDL cameFrom = depth < tmpPIDL.count() ? tmpPIDL.first(depth + 1) : PIDL();
        m_controler->SetPath(tmpPIDL.first(depth), cameFrom, 0);
    } else {
        m_controler->SetPath(target, false);
        m_controler->SetFocusedByParenthood(tmpPIDL);
    }
    UpdateAfterPathChange();
}

void TFrame2::tbHistPrevClick()
{
    if (!m_controler || !m_history || !m_history->CanGoBackward())
        return;
    const PIDL entry = m_history->GetPreviousID();
    const PIDL current = m_controler->FullPIDL();
    if (!entry.isNull())
        m_controler->SetPath(entry, current, 0);
    else
        m_controler->SetPath(m_history->CurrentPath(), false);
    PrevClicked = true; // until the update of this move has run
    UpdateAfterPathChange();
}

void TFrame2::tbHistNextClick()
{
    if (!m_controler || !m_history || !m_history->CanGoForward())
        return;
    const PIDL entry = m_history->GetNextID();
    if (!entry.isNull())
        m_controler->SetPath(entry, PIDL(), 0);
    else
        m_controler->SetPath(m_history->CurrentPath(), false);
    PrevClicked = true; // until the update of this move has run
    UpdateAfterPathChange();
}

void TFrame2::PrevClick(const QString &Hint, int Tag)
{
    if (!m_controler || !m_history)
        return;
    QString path = Hint;
    path.replace(QStringLiteral("&&"), QStringLiteral("&"));
    m_controler->SetPath(path, false);
    m_history->ChosenPathTagIndex(Tag);
    PrevClicked = true; // until the update of this move has run
    UpdateAfterPathChange();
}

void TFrame2::PopUpHistoryClick(const QString &Caption)
{
    if (!m_controler)
        return;
    QString path = Caption;
    path.replace(QStringLiteral("&&"), QStringLiteral("&"));
    m_controler->SetPath(path, false);
    UpdateAfterPathChange();
}

void TFrame2::ExecuteFocusedItem()
{
    if (!m_controler)
        return;
    HideInfoTip();
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    PFSItem item = m_controler->GetItemFSItem(focused);
    // A folder is entered by the listing's worker; a file is tested for an archive and opened
    // here, once it answered.
    if (!item || item->IsFolder || item->IsUpDir || !item->IsFileSystem) {
        enterItem(focused);
        return;
    }
    const PIDL asked = item->FullID();
    WhenOperatedItemsAnswer([this, asked] {
        // The listing may have changed meanwhile: only the item asked for is opened.
        const int now = FocusedIndexIfStill(asked);
        if (now >= 0)
            enterItem(now);
    });
}

void TFrame2::enterItem(int index)
{
    BusyCursor busy;
    m_controler->EnterOrDblClickPressed(index);
    // Opening may have shown a message, in whose loop the pane was closed (the process asked to
    // end): the update then finds no controller.
    UpdateAfterPathChange();
}

int TFrame2::FocusedIndexIfStill(const PIDL &Asked) const
{
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    if (!m_controler || focused < 0 || !m_controler->ItemExist(focused) || m_controler->ItemFullPIDL(focused) != Asked)
        return -1;
    return focused;
}

void TFrame2::WhenOperatedItemsAnswer(std::function<void()> Action, const QStringList &MorePaths)
{
    if (!m_controler)
        return;
    PFSItem first = nullptr;
    for (int i = 0; i < m_controler->Count() && !first; ++i)
        if (m_controler->GetItemSelected(i) && !m_controler->ItemIsUpDirDotDot(i))
            first = m_controler->GetItemFSItem(i);
    if (!first)
        first = m_controler->GetFocusedFSItem();
    QStringList paths = MorePaths;
    paths.removeIf([](const QString &path) { return !path.startsWith(u'/'); });
    int items = 0;
    if (first && !first->IsUpDir && first->IsFileSystem && first->FullPath().startsWith(u'/')) {
        paths.prepend(first->FullPath());
        items = 1;
    }
    if (paths.isEmpty()) {
        m_itemActionAnswers.forget();
        Action();
        return;
    }
    whenPathsAnswer(this, m_itemActionAnswers, paths, std::move(Action), items);
}

void TFrame2::EnumTroughShell(bool UseShell, bool Refresh)
{
    if (!m_controler)
        return;
    m_controler->SetUseShellNameSpacesIfPossible(UseShell);
    if (Refresh) {
        ChangeInFolder = true;
        RefreshListIfChangeInFolder();
    }
}

void TFrame2::FTPLogGrew()
{
    if (m_ftpLogShowPending)
        return;
    m_ftpLogShowPending = true;
    QTimer::singleShot(0, this, [this] {
        m_ftpLogShowPending = false;
        if (spTBXlbFTPLog->isVisibleTo(this))
            trimFTPLog();
    });
}

void TFrame2::trimFTPLog()
{
    const int first = qMax(0, int(m_ftpLogLines.size()) - FTPLogMaxLines);
    if (first > 0)
        m_ftpLogLines = m_ftpLogLines.mid(first);
    // The log grows at its end and loses lines at its start: the rows that stay are kept, so that
    // a reply (or a folder shown) lays out and colours only its own lines while a folder is listed.
    const qsizetype stay = ftpLogRowsThatStay(m_ftpLogShown, m_ftpLogLines);
    if (stay == m_ftpLogShown.size() && stay == m_ftpLogLines.size())
        return; // shown as it stands
    const int gone = int(m_ftpLogShown.size() - stay);
    if (stay == 0)
        spTBXlbFTPLog->clear();
    else
        for (int i = 0; i < gone; ++i)
            delete spTBXlbFTPLog->takeItem(0);
    spTBXlbFTPLog->addItems(m_ftpLogLines.mid(stay));
    m_ftpLogShown = m_ftpLogLines;
    applyFTPLogColours(int(stay));
    if (spTBXlbFTPLog->count() > 0)
        spTBXlbFTPLog->setCurrentRow(spTBXlbFTPLog->count() - 1);
}

bool TFrame2::modelIsShell() const
{
    return m_controler && m_controler->ModelInUse() == m_controler->ModelInUseForThisFS();
}

bool TFrame2::modelIsWinFS() const
{
    return m_controler && m_controler->ModelInUse()->IsWindowsFS();
}

bool TFrame2::busyOpening() const
{
    return m_controler &&
           (m_controler->IsResolving() || (modelIsShell() && m_controler->ModelInUseForThisFS()->IsOpening()));
}

void TFrame2::UpdateAfterPathChange()
{
    if (!m_controler)
        return;
    // A location opens on a worker: the update runs when it is shown (or the listing ends).
    if (busyOpening()) {
        HideInfoTip();
        m_updatePending = true;
        return;
    }
    runUpdateSteps();
}

void TFrame2::runUpdateSteps()
{
    m_updatePending = false;
    if (!m_controler->FullPIDL().isNull() || !m_controler->Path().isEmpty())
        m_awaitedFolder = PIDL(); // a location is shown
    // The place is told by its PIDL as well: the Desktop's path is the home folder's.
    if (m_placeNotOpenedAwaitsPlace) {
        m_placeNotOpenedAwaitsPlace = m_controler->Path().isEmpty() && m_controler->FullPIDL().isNull();
        m_placeShownInstead = m_controler->Path();
        m_pidlShownInstead = m_controler->FullPIDL();
    } else if (m_placeShownInstead != m_controler->Path() || m_pidlShownInstead != m_controler->FullPIDL()) {
        m_placeNotOpened.clear();
    }
    // 1. The FTP log shows with the current FTP connection only.
    const bool ftp = m_controler->ModelInUseForNonWinFSFTP() &&
                     m_controler->ModelInUseForNonWinFSFTP() == m_controler->ModelInUse();
    spTBXlbFTPLog->setVisible(ftp);
    if (ftp)
        trimFTPLog();
    // 2. Something is always focused.
    if (frmLVSyncsManager1->FocusedItemIndex() < 0 && m_controler->Count() > 0)
        setFocusedItemQuietly(0);
    // 3. Editors, tip and size computation end; a path being typed stays while the folder shown
    //    is only read again.
    if (m_controler->Path() != FPath)
        QBCrumbBar1->SetEditing(false);
    HideInfoTip();
    if (!keepEditorOnItsItem())
        frmLVSyncsManager1->EditStop();
    if (IsCalculatingDirSize())
        PanelInfoSizeDirExit();
    const QString path = m_controler->Path();
    // 4. Another folder (any difference at all): nothing stays selected.
    if (path != FPath)
        m_controler->DeselectAll();
    // 5. Breadcrumb bar.
    m_crumbShellLister = std::make_unique<TModelFolderLister<TIShellFolderList>>(m_controler->ModelInUseForThisFS());
    m_crumbModelLister = std::make_unique<TModelFolderLister<TBaseFrmLVModel>>(m_controler->ModelInUse());
    QBCrumbBar1->ShellModel = m_crumbShellLister.get();
    QBCrumbBar1->ModelToUseToEnum = m_crumbModelLister.get();
    if (modelIsWinFS() && !m_controler->FullPIDL().isNull())
        QBCrumbBar1->SetPIDL(m_controler->FullPIDL());
    else
        QBCrumbBar1->SetPath(path);
    if (QToolButton *filtered = QBCrumbBar1->FilteredDirButton())
        filtered->setVisible(DirIsFiltered);
    // 6. The volume of the path, and the last path shown on it.
    Lecteur.clear();
    if (modelIsWinFS() && !m_controler->PathIsVirtualFolder() && path.startsWith(u'/')) {
        Lecteur = mountPointOf(path);
        DriveMemory.insert(Lecteur, path);
    }
    // 7. Tree.
    if (companions()->TreeVisible() && !m_controler->FullPIDL().isNull()) {
        const bool treeHadFocus = companions()->TreeHasFocus();
        companions()->TreeSelectPIDL(m_controler->FullPIDL());
        if (treeHadFocus)
            companions()->TreeFocus();
        else
            focusListIfShowing();
    }
    // 8. Drive panel.
    companions()->HideDrivesPane();
    // 9. Status.
    UpdateDiskSpaceStatus();
    UpdateFolderStats();
    companions()->UpdateCrumbHint(this);
    // 10. Tabs.
    // A server's root has no display name; its tab names the server. Nor has an archive's root
    // reached from inside it: its tab names the archive.
    const bool server = m_controler->ModelInUseForNonWinFSFTP() &&
                        m_controler->ModelInUse() == m_controler->ModelInUseForNonWinFSFTP();
    const bool archive = m_controler->ModelInUse() == m_controler->ModelInUseForNonWinFS();
    if (!m_controler->DisplayName().trimmed().isEmpty() || server || archive)
        companions()->StoreLocationInActiveTab(this);
    // 11. A recorded pane reports every update.
    if (!FPath.isEmpty())
        firePropertyChanged(pcPathChanged, true);
    // 12. A new location (names are bytes: letter case counts).
    if (path != FPath) {
        FPath = path;
        FPathDisplayName = m_controler->DisplayName();
        readFolderStampLater();
        if (!PrevClicked && m_history) {
            if (modelIsShell() && !m_controler->FullPIDL().isNull())
                m_history->AddPIDL(m_controler->FullPIDL());
            else
                m_history->AddPath(FPath);
        }
        if (m_history) {
            firePropertyChanged(pcBackWard, m_history->CanGoBackward());
            firePropertyChanged(pcForward, m_history->CanGoForward());
        }
        watchCurrentFolder();
    }
    PrevClicked = false;
}

bool TFrame2::keepEditorOnItsItem()
{
    // The folder shown may be read again while a name is typed in it (a listing under way when the
    // editor opened, a copy into it that ended): what was typed stays, on its item's new row, as
    // long as the item is still listed.
    if (!frmLVSyncsManager1->IsEditing() || m_editedItem.isNull() || m_controler->Path() != FPath)
        return false;
    for (int i = 0; i < m_controler->Count(); ++i)
        if (m_controler->ItemFullPIDL(i) == m_editedItem) {
            frmLVSyncsManager1->EditFollowItem(i);
            return true;
        }
    return false;
}

void TFrame2::watchCurrentFolder()
{
    // The watcher's thread finds out whether the folder can be watched: a name is bytes, and no
    // look-up on the user's path runs here.
    if (showsTrash())
        watchTrash();
    else if (m_controler->PathIsVirtualFolder())
        m_watcher->setPath(QString());
    else if (modelIsWinFS() && FPath.startsWith(u'/'))
        m_watcher->setPath(FPath, modelIsShell() ? m_controler->ModelInUseForThisFS()->ListingStartedAt()
                                                 : std::chrono::system_clock::time_point());
}

bool TFrame2::showsTrash() const
{
    return modelIsWinFS() &&
           m_controler->FullPIDL() == ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
}

void TFrame2::watchTrash()
{
    // Every trash listed (an item in or out: its record) and every place where one may appear;
    // found on a worker, since volumes are looked at, and taken only while the Trash shows.
    runOffGui(
        this, [] { return Trash::watchPlaces(); },
        [this](const Trash::WatchPlaces &places) {
            if (showsTrash())
                m_watcher->setPaths(places.folders, places.awaited);
        });
}

void TFrame2::withFolderStamp(std::function<void(qint64 Stamp)> Answer)
{
    const QString path = FPath;
    if (m_stampRead.ticket && m_stampRead.path == path) {
        m_stampRead.waiters.push_back(std::move(Answer)); // a read of this folder is under way
        return;
    }
    m_stampRead = {path, m_stampAnswers.ask(), {std::move(Answer)}};
    runOffGui(this, [path] { return GetFolderTimeStamp(path); }, [this, ticket = m_stampRead.ticket](qint64 stamp) {
        if (!m_stampAnswers.isLatest(ticket))
            return;
        const StampRead read = std::exchange(m_stampRead, StampRead());
        if (read.path != FPath)
            return; // the pane has moved meanwhile
        for (const auto &waiter : read.waiters)
            waiter(stamp);
    });
}

void TFrame2::readFolderStampLater()
{
    CurrentLastModificationDate = -1; // unknown until the worker answers
    if (m_controler->PathIsVirtualFolder() || !FPath.startsWith(u'/'))
        return;
    withFolderStamp([this](qint64 stamp) {
        if (!ChangeInFolder)
            CurrentLastModificationDate = stamp;
    });
}

qint64 TFrame2::GetFolderTimeStamp(const QString &Path)
{
    struct stat st;
    const QByteArray name = fileNameToBytes(Path);
    if (Path.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    // Nanoseconds: a change right after a read is never hidden by a coarse stamp.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// ---- Refresh ----

void TFrame2::tbToolRefreshClick(bool ForceRefresh)
{
    if (FIsRefreshing || !m_controler)
        return;
    HideInfoTip();
    if (ForceRefresh || ChangeInFolder || m_controler->PathIsVirtualFolder() || CurrentLastModificationDate == -1 ||
        !FPath.startsWith(u'/')) {
        ChangeInFolder = true;
        RefreshListIfChangeInFolder();
        return;
    }
    // The folder's last write is read on a worker: a folder that does not answer stays as listed.
    withFolderStamp([this](qint64 stamp) {
        if (FIsRefreshing)
            return;
        if (stamp != CurrentLastModificationDate)
            ChangeInFolder = true;
        if (ChangeInFolder)
            RefreshListIfChangeInFolder();
        else
            UpdateDiskSpaceStatus();
    });
}

void TFrame2::RefreshListIfChangeInFolder()
{
    if (!m_controler || !m_initialized)
        return;
    UpdateDiskSpaceStatus();
    if (ChangeInFolder)
        refreshNow();
    else
        leaveIfFolderGone();
}

void TFrame2::leaveIfFolderGone()
{
    // A folder that has gone is left for its nearest ancestor; whether it has is asked on a
    // worker (a folder on a mount that stopped answering stays as listed).
    if (m_controler->PathIsVirtualFolder() || !FPath.startsWith(u'/'))
        return;
    withFolderStamp([this](qint64 stamp) {
        if (stamp != -1 || FIsRefreshing)
            return;
        ChangeInFolder = true;
        refreshNow();
    });
}

void TFrame2::refreshNow()
{
    FlagScope refreshing(FIsRefreshing);
    m_refreshRestore = RefreshRestore();
    m_refreshRestore.pending = true;
    m_refreshRestore.folder = m_controler->FullPIDL();
    if (modelIsShell() && m_controler->Count() > 0) {
        // The folder is read again on a worker and swapped in whole when it lands, with the focus,
        // selection and scroll position the user has then (by name; gone items drop out): what
        // the user chose meanwhile is never replaced by what was chosen when the reading started.
        m_refreshRestore.viewKeptByModel = true;
    } else {
        const int focused = frmLVSyncsManager1->FocusedItemIndex();
        m_refreshRestore.offset = frmLVSyncsManager1->OffsetXY();
        m_refreshRestore.focused = focused;
        if (focused >= 0 && m_controler->ItemExist(focused)) {
            m_refreshRestore.fileName = m_controler->ItemFileName(focused, false);
            if (m_refreshRestore.fileName.isEmpty())
                m_refreshRestore.displayName = m_controler->ItemDisplayName(focused);
        }
        m_refreshRestore.selected = selectedNames();
    }
    frmLVSyncsManager1->BeginUpdate();
    m_controler->ReReadSource();
    UpdateAfterPathChange();
    frmLVSyncsManager1->EndUpdate();
    if (!busyOpening())
        applyRefreshRestore();
    ChangeInFolder = false;
    readFolderStampLater();
    focusListIfShowing();
}

void TFrame2::applyRefreshRestore()
{
    if (!m_refreshRestore.pending || !m_controler)
        return;
    const RefreshRestore r = std::exchange(m_refreshRestore, RefreshRestore());
    if (!r.folder.isNull() && m_controler->FullPIDL() != r.folder) {
        // The folder went while it was re-read: the way it was is focused in its ancestor.
        m_controler->SetFocusedByParenthood(r.folder);
        return;
    }
    if (r.viewKeptByModel) {
        if (companions()->TreeVisible())
            companions()->TreeRefreshSelectedNode();
        return;
    }
    bool found = false;
    if (!r.displayName.isEmpty())
        found = m_controler->SetFocusedByDisplayName(r.displayName);
    else if (!r.fileName.isEmpty())
        found = m_controler->SetFocusedByFileName(r.fileName);
    if (!found && r.focused >= 0) {
        const int count = m_controler->Count();
        if (count > 0)
            setFocusedItemQuietly(r.focused < count ? r.focused : count - 1);
    }
    if (!r.selected.isEmpty())
        selectNames(r.selected);
    if (companions()->TreeVisible())
        companions()->TreeRefreshSelectedNode();
    frmLVSyncsManager1->SetOffsetXY(r.offset);
}

void TFrame2::modelLocationChanged()
{
    // The first rows of a new location are shown: the pane follows at once.
    if (m_controler)
        runUpdateSteps();
}

void TFrame2::modelListingFinished()
{
    // The list is whole: an update still owed runs now, and a refresh puts focus, selection
    // and scroll position back.
    if (!m_controler || busyOpening())
        return;
    if (m_updatePending)
        runUpdateSteps();
    applyRefreshRestore();
    if (!m_pendingParenthood.isNull())
        m_controler->SetFocusedByParenthood(std::exchange(m_pendingParenthood, PIDL()));
    if (!m_pendingFocusName.isEmpty())
        m_controler->SetFocusedByFileName(std::exchange(m_pendingFocusName, QString()));
    UpdateFolderStats();
    SetAppHintToSelectionState();
    showOpenRefusal();
}

void TFrame2::showOpenRefusal()
{
    // A folder the user may not enter opened its parent: the status bar says why.
    const TIShellFolderList *shell = m_controler->ModelInUseForThisFS();
    if (!shell || m_controler->ModelInUse() != shell || shell->LastOpenRefusal.isEmpty())
        return;
    stbLbl0->setText(shell->LastOpenRefusal);
    stbLbl0->setToolTip(shell->LastOpenRefusal);
    AdjustStatusBarsHeight();
}

void TFrame2::shellChangeNotifierChange()
{
    // What another program changes shows at once (the watcher merges a busy folder's notices);
    // a name being edited or a listing under way takes it up a moment later.
    ChangeInFolder = true;
    if (!m_initialized)
        return;
    if (frmLVSyncsManager1->IsEditing() || busyOpening() || FIsRefreshing) {
        findChild<QTimer *>(QStringLiteral("WatchRetry"), Qt::FindDirectChildrenOnly)->start();
        return;
    }
    WatchCanRefresh = false;
    // A trash made since, or one on a volume mounted since, is watched too.
    if (showsTrash())
        watchTrash();
    tbToolRefreshClick(false);
}

void TFrame2::WMDeviceChange(int Event)
{
    constexpr int DBT_DEVICEARRIVAL = 0x8000;
    constexpr int DBT_DEVICEREMOVECOMPLETE = 0x8004;
    if (Event != DBT_DEVICEARRIVAL && Event != DBT_DEVICEREMOVECOMPLETE)
        return;
    if (m_controler && m_controler->FullPIDL() == MyComputerPIDL) {
        ChangeInFolder = true;
        RefreshListIfChangeInFolder();
    }
    if (m_controler && showsTrash())
        watchTrash(); // a volume that came or went takes its trash with it
    companions()->HideDrivesPane();
    if (companions()->TreeVisible())
        companions()->TreeRefreshTopNode();
    companions()->DevicesChanged();
}

void TFrame2::FrameEnter()
{
    frmLVSyncsManager1->RepaintAll(); // the cursor row shows which pane has the keys
    if (FSearchMode)
        return;
    QBCrumbBar1->SetActive(true);
    if (m_controler && m_controler->Count() > 0 && !QBCrumbBar1->Editing() && frmLVSyncsManager1->CurrentListView())
        frmLVSyncsManager1->CurrentListView()->setFocus();
}

void TFrame2::FrameExit()
{
    frmLVSyncsManager1->RepaintAll();
    QBCrumbBar1->SetActive(false);
}

void TFrame2::OnIdle()
{
    ListviewIsScrolling = false;
    if (!FPIDLToBrowseOnIdle.isNull()) {
        const PIDL target = std::exchange(FPIDLToBrowseOnIdle, PIDL());
        if (m_controler) {
            m_controler->SetPath(target, PIDL(), 0);
            UpdateAfterPathChange();
        }
        return;
    }
    const int width = frmLVSyncsManager1->width();
    if (ViewMode() == vmReportLarge && width != LastResizeWidth)
        frmLVSyncsManager1->SetViewMode(vmReportLarge);
    LastResizeWidth = width;
}

// ---- Messages and timers ----

void TFrame2::PostMessage(TFrame2 *pane, int Msg, qint64 lParam)
{
    if (!pane)
        return;
    QPointer<TFrame2> guard(pane);
    QMetaObject::invokeMethod(
        pane,
        [guard, Msg, lParam] {
            if (guard)
                guard->paneMessage(Msg, lParam);
        },
        Qt::QueuedConnection);
}

void TFrame2::paneMessage(int Msg, qint64 lParam)
{
    switch (Msg) {
    case WM_PANE_RENAMEFOCUSED:
        RenameFocused();
        break;
    case WM_PANE_RECYCLESELECTION:
        RecycleOrDeleteSelection(false);
        break;
    case WM_PANE_DELETESELECTION:
        RecycleOrDeleteSelection(true);
        break;
    case WM_PANE_SHELLNEW:
        if (OnQueryShellNew)
            OnQueryShellNew(this, int(lParam));
        break;
    case WM_PANE_FREEALTVIEW:
        companions()->FreePendingAltView();
        break;
    default:
        break;
    }
}

int TFrame2::WMAppCommand(qint64 lParam)
{
    const int command = GetAppCommandFromLParam(lParam);
    if (IsMediaAppCommand(command)) {
        if (OnForwardAppCommand)
            OnForwardAppCommand(this, lParam);
        return 0;
    }
    switch (command) {
    case APPCOMMAND_BROWSER_BACKWARD:
        tbHistPrevClick();
        return 1;
    case APPCOMMAND_BROWSER_FORWARD:
        tbHistNextClick();
        return 1;
    case APPCOMMAND_BROWSER_REFRESH:
        tbToolRefreshClick(true);
        return 1;
    default:
        return 0;
    }
}

void TFrame2::startFocusTimer()
{
    if (m_focusTimer)
        killTimer(m_focusTimer);
    m_focusTimer = startTimer(FocusTimerMs);
}

void TFrame2::StartTreeButtonDragHover(std::function<void()> ShowTree)
{
    if (m_treeHoverTimer)
        killTimer(m_treeHoverTimer);
    m_treeButtonClick = std::move(ShowTree);
    m_treeHoverTimer = startTimer(TreeHoverMs);
    m_treeHoverPending = true;
    spShellTree->setDown(true);
}

void TFrame2::endDragHover()
{
    if (!m_treeHoverPending)
        return;
    m_treeHoverPending = false;
    spShellTree->setDown(false);
}

void TFrame2::timerEvent(QTimerEvent *e)
{
    const int id = e->timerId();
    // Any timer ends a pending drag hover over the tree button.
    const bool hoverTimer = id == m_treeHoverTimer && m_treeHoverTimer;
    endDragHover();
    if (hoverTimer) {
        killTimer(std::exchange(m_treeHoverTimer, 0));
        if (m_treeButtonClick)
            m_treeButtonClick();
        return;
    }
    if (id == m_focusTimer && m_focusTimer) {
        killTimer(std::exchange(m_focusTimer, 0));
        if (OnFocusLastFor500ms)
            OnFocusLastFor500ms(this, quint32(frmLVSyncsManager1->FocusedItemIndex()));
        return;
    }
    QFrame::timerEvent(e);
}

bool TFrame2::event(QEvent *e)
{
    if (e->type() == QEvent::Type(WM_COMMONTHREADCALLBACK)) {
        WMCommonThreadCallback(*static_cast<TWMThreadRequest *>(e));
        return true;
    }
    return QFrame::event(e);
}

void TFrame2::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    frmLVSyncsManager1Resize();
}

void TFrame2::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        lblCalcDirSize->setText(CalcDirSizeCaption());
        retranslateMenus();
        spShellTree->setToolTip(qbText(QStringLiteral("frmLVTreeButtonHint")));
        if (m_controler) {
            m_controler->LanguageHasChanged();
            UpdateDiskSpaceStatus();
            UpdateFolderStats();
            SetAppHintToSelectionState();
        }
    }
    QFrame::changeEvent(e);
}

} // namespace qb
