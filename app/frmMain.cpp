// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's life: the splash, the creation steps, the settings applied to the window
// and the panes and collected back, the toolbar layout file, the tray and the shutdown.
#include "app/frmMain.h"

#include "app/frmAppBarParams.h"
#include "app/frmDiskInfos.h"
#include "app/frmFavorites.h"
#include "app/BenchStamp.h"
#include "app/frmMainHosts.h"

#include "app/QBApplication.h"
#include "common/GuiThreadCall.h"
#include "fileops/frmFileOperationsProgress.h"
#include "app/clsAppBar.h"
#include "common/ContextMenuX64/ContextMenu.h"
#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SettingsChanges.h"
#include "common/SpTBXSkins.h"
#include "common/UMySingleInst.h"
#include "common/clsQBXPluginManagment.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBHintWindow.h"
#include "frmLV/clsQBFavList.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "platform/FolderWatcher.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"
#include "platform/ShellFolder.h"
#include "platform/StringOrder.h"
#include "platform/TerminationSignal.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBListerManager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QUrl>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <future>
#include <optional>
#include <memory>
#include <thread>

namespace qb
{

namespace
{

const CatalogueTexts frmMainTexts{
    {"frmSplashLoadSettings", "Loading settings..."},
    {"frmSplashInitAppl", "Initializing application..."},
    {"frmSplashInitLists", "Initializing list views..."},
    {"frmSplashApplySettings", "Applying settings..."},
    {"frmSplashInitTools", "Initializing tools..."},
    {"QBPortable", "Portable"},
    {"QBStartFolderNoAnswer", "%1 does not answer: the pane shows %2 instead."},
    {"QBTrayOpen", "Open Quillbarrow"},
    {"QBTrayExit", "Exit Quillbarrow"},
};

TSplash *g_splash = nullptr;
TfrmMainGui *g_mainWindow = nullptr;

constexpr int ToolbarLayoutRev = 2000;
// How long one level of the last folder may take to answer before it counts as gone.
constexpr int LastFolderLevelTimeoutMs = 5000;

constexpr int FirstIdleTurnLatestMs = 1000;
// How long the window's first paint may wait for the panes' first listings.
constexpr int QuickFirstListingsMs = 100;
// How long the window waits, before it shows, for the answers that start the panes' listings
// (they come within a millisecond or two; a mount that does not answer holds the start no longer).
constexpr int StartListingsWaitMs = 10;

QString areaName(Qt::ToolBarArea area)
{
    switch (area) {
    case Qt::TopToolBarArea:
        return QStringLiteral("TBXDockTop");
    case Qt::BottomToolBarArea:
        return QStringLiteral("TBXDockBottom");
    case Qt::LeftToolBarArea:
        return QStringLiteral("TBXDockLeft");
    case Qt::RightToolBarArea:
        return QStringLiteral("TBXDockRight");
    default:
        return QString();
    }
}

Qt::ToolBarArea areaOfName(const QString &name)
{
    for (Qt::ToolBarArea a :
         {Qt::TopToolBarArea, Qt::BottomToolBarArea, Qt::LeftToolBarArea, Qt::RightToolBarArea})
        if (areaName(a) == name)
            return a;
    return Qt::NoToolBarArea;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Splash

TSplash::TSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TSplash"));
    setFixedSize(372, 106);
    auto *icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    lblAboutName = new QLabel(
        QStringLiteral("Quillbarrow") + (PortableMode ? QStringLiteral(" (Portable)") : QString()), this);
    lblAboutName->setObjectName(QStringLiteral("lblAboutName"));
    QFont big = lblAboutName->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblAboutName->setFont(big);
    lblAboutTagLine = new QLabel(QStringLiteral("Dual-pane file manager"), this);
    lblAboutTagLine->setObjectName(QStringLiteral("lblAboutTagLine"));
    lblAboutVersion = new QLabel(QStringLiteral("Version ") + QStringLiteral(QB_VERSION), this);
    lblAboutVersion->setObjectName(QStringLiteral("lblAboutVersion"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    auto *texts = new QVBoxLayout;
    texts->addWidget(lblAboutName);
    texts->addWidget(lblAboutTagLine);
    texts->addWidget(lblAboutVersion);
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Label2);
    g_splash = this;
}

TSplash::~TSplash()
{
    if (g_splash == this)
        g_splash = nullptr;
}

TSplash *TSplash::Current()
{
    return g_splash;
}

void TSplash::ShowStep(const char *key)
{
    Label2->setText(qbText(QLatin1String(key)));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

static void splashStep(const char *key)
{
    if (TSplash *s = TSplash::Current())
        s->ShowStep(key);
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmMainGui *TfrmMainGui::Instance()
{
    return g_mainWindow;
}

int &TfrmMainGui::FirstSlowTurnDelayMs()
{
    static int delay = 20 * 1000;
    return delay;
}

TfrmMainGui::TfrmMainGui(QWidget *parent, const TCommandLinePaths &asked) : QMainWindow(parent), m_askedPaths(asked)
{
    g_mainWindow = this;
    setObjectName(QStringLiteral("frmMainGui"));
    // 1. A command line forwarded by a second start arrives here.
    TSingleInst &single = GetSingleInst();
    single.OnProcessParam = [this](const QStringList &arguments) { ProcessCommandLine(arguments); };
    single.MainForm = this;
    connect(&single, &TSingleInst::restoreRequested, this, &TfrmMainGui::RestoreFromTray);
    TQBApplication::SetExceptionHandler([](const QString &message, const QString &className) {
        if (TfrmMainGui *window = Instance())
            window->LogException(message, className);
    });
    // 2. The splash is the role's: it exists from before the window until the window shows.
    createControls();
    createActions();
    applyActionImages();
    connectActions();
    BuildMenus();
    // 3.
    UpdateCaption();
    FillLanguagesMenu();
    // 4.
    splashStep("frmSplashLoadSettings");
    LoadSettings(IniFilePath);
    // 6. The info tips' look is the hint window's own.
    // A volume's row (under Computer, in the tree) shows the disk's properties.
    TShellContextMenu::setVolumePropertiesHandler(
        [](const QString &mountPoint, QWidget *parent) { ShowDiskPropertiesFor(mountPoint, parent); });
    // 8.
    splashStep("frmSplashInitAppl");
    // 9. The current skin's file, read among the others, is not applied as it is read: the window
    // applies its skin once, below (step 25).
    LoadSkinsFromFolders(false);
    connect(&SkinManager(), &TSpTBXSkinManager::skinChanged, this, [this] { applySkinToPanes(); });
    // 10, 11.
    createPanes();
    for (QTabWidget *side : {PCLeft, PcRight}) {
        connect(side, &QTabWidget::currentChanged, this, [this, side] { sidePageChanged(side); });
        connect(side->tabBar(), &QTabBar::tabBarClicked, this, [this, side](int index) { sideTabClicked(side, index); });
    }
    connect(&GetListerManager(), &TQBListerManager::OnEmbeddedProcessTerminate, this,
            &TfrmMainGui::embeddedViewerEnded);
    // 12.
    splashStep("frmSplashInitLists");
    for (TFrame2 *pane : {Frame21, Frame22}) {
        pane->LVInit();
        pane->MyFrmLVControler()->SetActionAfterOperation(Action(QStringLiteral("ActRefreshBoth")));
        AttachPaneGlue(pane);
    }
    // 13.
    LinkPaneMenus(Frame21, true);
    LinkPaneMenus(Frame22, false);
    // 14.
    GetUserSettings(false);
    if (m_menus)
        m_menus->ApplyLayoutSettings();
    splashStep("frmSplashApplySettings");
    // 15.
    if (SortOnLV1 >= 0)
        Frame21->SortList(SortOnLV1, SortOrderLV1, true);
    if (SortOnLV2 >= 0)
        Frame22->SortList(SortOnLV2, SortOrderLV2, true);
    // 16.
    bPopulatedShellNew = false;
    MyQBFavList = std::make_unique<TQBFavList>();
    MyQBFavList->LoadFromIni(IniDir + QStringLiteral("QBFavorites.ini"), QStringLiteral("Favorites"));
    if (m_menus)
        m_menus->TbFavTabsUpdate(true); // the bar shows the favorites read
    tbFavTabs->setVisible(MyQBFavList->Visible && MyQBFavList->Count() > 0);
    // 17.
    LoadToolbarLayout(IniDir + QStringLiteral("QBToolBars.ini"));
    setChecked("ActShowMainTB", !TBXtbMain01->isHidden());
    setChecked("ActShowLListTB", !TBXTbLeft->isHidden());
    setChecked("ActShowRListTB", !TBXTbRight->isHidden());
    setChecked("ActShowHideCentreBar", !TBXTbCenterActions->isHidden());
    setChecked("ActShowHideFavtab", !tbFavTabs->isHidden());
    setChecked("ActShowHideAppBar", !TBXTbAppBar->isHidden());
    // 19.
    MyQBFavList->SortList();
    // 20.
    openInitialFolders();
    // 22. The pane shortcuts start on; the panes switch them as the focus moves.
    SetActionShortcuts();
    // 23.
    AppBarManager = std::make_unique<TAppBar>(TBXTbAppBar);
    AppBarManager->FIniPath = IniDir + QStringLiteral("QBFavorites.ini");
    AppBarManager->FIniSection = QStringLiteral("AppBar");
    // On a first start, finding the desktop's default applications waits for the first paint.
    AppBarManager->LoadFromIni(TAppBar::Defaults::Later);
    AppBarManager->OnContextMenu = [this](int index, const QPoint &at) { ShowLauncherMenu(index, at); };
    AppBarManager->FOnFolderToBrowse = [this](const PIDL &folder, const PIDL &preselect) {
        if (TFrame2 *p = FrmLVFocused; p && !p->SearchMode())
            p->ChangePath(folder, preselect);
    };
    if (DisplayAppBarWithBigIcons) {
        setChecked("ActDisplayAppBarWithBigIcons", true);
        execute("ActDisplayAppBarWithBigIcons");
    }
    AttachLauncherToMenus();
    // 25. The skin chosen last, else the current one; the panes take it from the change itself.
    if (!SkinManager().SetSkin(LastTheme) && !SkinManager().SetSkin(SkinManager().CurrentSkinName()))
        applySkinToPanes();
    // 26.
    if (ThumbFlowLV1Visible)
        execute("ActFlowL");
    if (ThumbFlowLV2Visible)
        execute("ActFlowR");
    // 27.
    if (PortableMode)
        OpenFirstRunPage();
    // 28.
    Frame21->FrameExit();
    Frame22->FrameExit();
    // The keyboard goes to the left list when the window first takes it (not to the first tab
    // bar, where the arrow keys would switch the side's pages).
    if (QWidget *list = Frame21->frmLVSyncsManager1->CurrentListView())
        list->setFocus(Qt::OtherFocusReason);

    setupTray();
    setupSessionEnd();
    connectElevatedOperations();
    auto *mounts = new MountWatcher(this);
    connect(mounts, &MountWatcher::mountsChanged, this, &TfrmMainGui::devicesChanged);
    connect(SpTBXSplitter1, &QSplitter::splitterMoved, this, &TfrmMainGui::Splitter1Moved);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationActivated();
        else
            applicationDeactivated();
    });
    qApp->installEventFilter(this);
    // The slow timer serves the update check and the news feed: its first turn comes once the
    // first seconds of the start have passed and the user rests (each request starts a helper
    // process that loads the network and TLS libraries, which would weigh on the start and on the
    // first keys: see deferFirstSlowTurn), the next ones at its own pace.
    m_sinceStart.start();
    m_slowTimer = new QTimer(this);
    m_slowTimer->setInterval(FirstSlowTurnDelayMs());
    connect(m_slowTimer, &QTimer::timeout, this, &TfrmMainGui::slowTurn);
    m_slowTimer->start();
    // The first idle turn (the "New" menu's types, ...) comes after the window's first paint; at
    // the latest after FirstIdleTurnLatestMs, for a window that is not shown.
    QTimer::singleShot(FirstIdleTurnLatestMs, this, [this] {
        m_firstPaintSeen = true;
        ScheduleIdleTurn();
        openFoldersAfterFirstPaint();
    });
}

TfrmMainGui::~TfrmMainGui()
{
    // A name being typed ends now, while the window can still hear of it: left to the deletion of
    // the children, its editor's loss of focus would call back into a window already half gone.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    Shutdown();
    // The menus watch widgets that go with the window's members: they go first.
    delete std::exchange(m_menus, nullptr);
    qApp->removeEventFilter(this);
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
    TSingleInst &single = GetSingleInst();
    single.OnProcessParam = nullptr;
}

void TfrmMainGui::createControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    SpTBXSplitter1 = new QSplitter(Qt::Horizontal, central);
    SpTBXSplitter1->setObjectName(QStringLiteral("SpTBXSplitter1"));
    SpTBXSplitter1->setChildrenCollapsible(false);
    layout->addWidget(SpTBXSplitter1);

    auto page = [](QTabWidget *tabs, const QString &name, const QString &caption) {
        auto *w = new QWidget;
        w->setObjectName(name);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        tabs->addTab(w, caption);
        return w;
    };
    PCLeft = new QTabWidget(SpTBXSplitter1);
    PCLeft->setObjectName(QStringLiteral("PCLeft"));
    PCLeft->setMinimumWidth(100);
    LExpl = page(PCLeft, QStringLiteral("LExpl"), tr("Exploration"));
    LVisual = page(PCLeft, QStringLiteral("LVisual"), tr("Preview"));

    // The three centre docks between the two sides, holding "Main actions".
    auto *centre = new QWidget(SpTBXSplitter1);
    centre->setObjectName(QStringLiteral("pnlCentre"));
    auto *centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    for (QWidget **dock : {&TBXDockCentrLeft, &TBXDockCentrCenter, &TBXDockCentrRight}) {
        *dock = new QWidget(centre);
        auto *l = new QVBoxLayout(*dock);
        l->setContentsMargins(0, 0, 0, 0);
        centreLayout->addWidget(*dock);
    }
    TBXDockCentrLeft->setObjectName(QStringLiteral("TBXDockCentrLeft"));
    TBXDockCentrCenter->setObjectName(QStringLiteral("TBXDockCentrCenter"));
    TBXDockCentrRight->setObjectName(QStringLiteral("TBXDockCentrRight"));
    TBXTbCenterActions = new QToolBar(tr("Main actions"), TBXDockCentrCenter);
    TBXTbCenterActions->setObjectName(QStringLiteral("TBXTbCenterActions"));
    TBXTbCenterActions->setOrientation(Qt::Vertical);
    TBXDockCentrCenter->layout()->addWidget(TBXTbCenterActions);
    centre->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    PcRight = new QTabWidget(SpTBXSplitter1);
    PcRight->setObjectName(QStringLiteral("PcRight"));
    PcRight->setMinimumWidth(100);
    RExpl = page(PcRight, QStringLiteral("RExpl"), tr("Exploration"));
    RVisual = page(PcRight, QStringLiteral("RVisual"), tr("Preview"));
    ErrorLog = page(PcRight, QStringLiteral("ErrorLog"), tr("Events Log"));
    Memo1 = new QPlainTextEdit(ErrorLog);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ErrorLog->layout()->addWidget(Memo1);
    SpTBXSplitter1->setStretchFactor(0, 1);
    SpTBXSplitter1->setStretchFactor(1, 0);
    SpTBXSplitter1->setStretchFactor(2, 1);
    setCentralWidget(central);

    auto toolbar = [this](const char *name, const QString &title) {
        auto *tb = new QToolBar(title, this);
        tb->setObjectName(QLatin1String(name));
        return tb;
    };
    TBXtbMain01 = toolbar("TBXtbMain01", tr("View and tools"));
    TBXTbAppBar = toolbar("TBXTbAppBar", tr("Application launcher"));
    tbFavTabs = toolbar("tbFavTabs", tr("Favorites tab"));
    addToolBar(Qt::TopToolBarArea, TBXtbMain01);
    addToolBar(Qt::TopToolBarArea, TBXTbAppBar);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, tbFavTabs);
    TBXtbMain01->hide(); // shown with the classic menu
    TBXTbLeft = new QToolBar(tr("Quillbarrow left pane toolbar"), LExpl);
    TBXTbLeft->setObjectName(QStringLiteral("TBXTbLeft"));
    TBXTbRight = new QToolBar(tr("Quillbarrow right pane toolbar"), RExpl);
    TBXTbRight->setObjectName(QStringLiteral("TBXTbRight"));

    QBShellNew1 = new QMenu(tr("New item"), this);
    QBShellNew1->setObjectName(QStringLiteral("QBShellNew1"));
    QBLanguages = new QMenu(tr("Languages"), this);
    QBLanguages->setObjectName(QStringLiteral("QBLanguages"));
    stbHint = new QLabel(this);
    stbHint->setObjectName(QStringLiteral("stbHint"));
    statusBar()->addWidget(stbHint, 1);
}

TFrame2 *TfrmMainGui::createPane(QWidget *Page, const QString &Name, QToolBar *Toolbar)
{
    Page->layout()->addWidget(Toolbar);
    auto *pane = new TFrame2(Page);
    pane->setObjectName(Name);
    Page->layout()->addWidget(pane);
    wirePaneEvents(pane);
    pane->OnDisplayDrivesPane = [this](TFrame2 *) {
        if (TFrame2 *o = GetOppositeFrame())
            o->Companions()->HideDrivesPane();
    };
    pane->OnQueryMoreDiskInfos = [this](TFrame2 *s) { ShowDiskProperties(s); };
    // The drive panel's own button and Alt+F1 / Alt+F2 are the side's drive-pane action.
    pane->OnQueryExpandDrivePanel = [this](TFrame2 *s) {
        execute(s == Frame21 ? "ActShowHideDrivePaneL" : "ActShowHideDrivePaneR");
    };
    pane->OnQueryFavoritesShow = [this](TFrame2 *s) { ShowFavoritesFor(s); };
    pane->OnQueryShellNew = [this](TFrame2 *s, int index) { ShowCreateItemDialog(s, index); };
    // The tree's, the drive panel's and the list's "Find" entries: a search in what they name.
    pane->OnQuerySearch = [this](TFrame2 *s, const QStringList &paths) {
        FrmLVFocused = s;
        QList<TSearchStartPoint> points;
        for (const QString &path : paths) {
            // The list names its focused item, which may be a file; the others name folders.
            TFrmLVControler *c = s->MyFrmLVControler();
            const int focused = s->frmLVSyncsManager1->FocusedItemIndex();
            const bool file = c && focused >= 0 && c->ItemExist(focused) && !c->ItemFolder(focused) &&
                              c->ItemFileName(focused, true) == path;
            points.append({path, !file});
        }
        SearchInFolder(points);
    };
    pane->OnQueryHashVT = [this](TFrame2 *s) {
        s->setFocus();
        execute("actHash");
    };
    pane->DirIsFilteredButtonClick = [this](QObject *) { execute("actFilterSetting"); };
    pane->DragDropFromThisApp = false;
    // The toolbar of a pane runs that pane's actions.
    for (const char *family :
         {"ActGotoRoot", "ActGoUpDir", "ActRefresh", "ActBackward", "ActForward", "ActHistory"})
        Toolbar->addAction(Action(QLatin1String(family) + (Page == LExpl ? u'L' : u'R')));
    Toolbar->addSeparator();
    for (const char *name : {"ActCutItems", "ActCopyItems", "ActPasteItems", "ActRecycle", "ActKill"})
        Toolbar->addAction(Action(QLatin1String(name)));
    return pane;
}

// The events every pane of the window reports, the search tab's included.
void TfrmMainGui::wirePaneEvents(TFrame2 *pane)
{
    pane->OnPropertyChanged = [this](TFrame2 *s, TPropertyChanged n, bool v) { OnPaneProperty(s, n, v); };
    pane->OnQueryAddToFavorites = [this](TFrame2 *, const PIDL &pidl, const QString &alias) {
        MyQBFavList->AddFav(pidl, QString(), alias);
        favoritesChanged();
        if (MyQBFavList->Count() == 1 && tbFavTabs->isHidden()) {
            tbFavTabs->show();
            setChecked("ActShowHideFavtab", true);
        }
    };
    pane->OnFocusLastFor500ms = [this](TFrame2 *s, quint32) { paneFocusRested(s); };
    pane->OnQueryFocusedItemChanged = [this](TFrame2 *s) { UpdateItemButtonsState(s); };
    pane->OnForwardAppCommand = [this](TFrame2 *, qint64 lParam) { WMAppCommand(lParam); };
    pane->OnQueryDropFromThisApp = [this](TFrame2 *, TDragType type) {
        bool continueDrop = true;
        if (m_dragSource == Frame21)
            OnLeftDropSourceDrop(type, continueDrop);
        else if (m_dragSource == Frame22)
            OnRightDropSourceDrop(type, continueDrop);
        return continueDrop;
    };
    pane->installEventFilter(this);
}

void TfrmMainGui::createPanes()
{
    Frame21 = createPane(LExpl, QStringLiteral("Frame21"), TBXTbLeft);
    Frame22 = createPane(RExpl, QStringLiteral("Frame22"), TBXTbRight);
}

// ---------------------------------------------------------------------------------------------
// Initial folders

namespace
{

// How long a start folder as a whole may take to answer before it is checked level by level.
constexpr int WholeFolderAnswerMs = 200;

// The answer of `check` when it comes within `timeoutMs`; nothing otherwise. The check runs on a
// thread of its own, detached: one stuck on a dead mount keeps its thread, never the caller.
template <typename Check>
auto answerWithin(Check check, int timeoutMs) -> std::optional<decltype(check())>
{
    using Answer = decltype(check());
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answered = answer->get_future();
    std::thread([answer, check = std::move(check)] { answer->set_value(check()); }).detach();
    if (answered.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return answered.get();
}

// NearestExistingFolder(), and in `silent` the level that did not answer in time (null when the
// walk stopped at a level that is gone, or went to the end).
PIDL nearestAnsweringFolder(const PIDL &Folder, int LevelTimeoutMs, PIDL &silent)
{
    // The whole folder first: when it is there (as it mostly is), so is every level above it,
    // and one check was enough.
    if (!Folder.isNull() && !Folder.isDesktop()) {
        const std::optional<bool> exists =
            answerWithin([Folder] { return PIDLStillExists(Folder); }, qMin(WholeFolderAnswerMs, LevelTimeoutMs));
        if (exists && *exists)
            return Folder;
    }
    PIDL nearest;
    for (int levels = 0; !Folder.isNull() && levels <= Folder.count(); ++levels) {
        const PIDL level = Folder.first(levels);
        if (level.isDesktop()) {
            nearest = level;
            continue;
        }
        const std::optional<bool> exists = answerWithin([level] { return PIDLStillExists(level); }, LevelTimeoutMs);
        if (!exists) {
            silent = level;
            break;
        }
        if (!*exists)
            break;
        nearest = level;
    }
    return nearest;
}

// Tells, over the window, that the folder a pane was to start on does not answer and which one
// it shows instead.
void tellStartFolderSilent(QWidget *window, const QString &silent, const PIDL &instead)
{
    const QString text = qbText(QStringLiteral("QBStartFolderNoAnswer")).arg(silent, GetPIDLParsingName(instead));
    QTimer::singleShot(0, window, [text] { AppMessageBox(text, MB_OK | MB_ICONWARNING); });
}

} // namespace

PIDL NearestExistingFolder(const PIDL &Folder, int LevelTimeoutMs)
{
    PIDL silent;
    return nearestAnsweringFolder(Folder, LevelTimeoutMs, silent);
}

namespace
{

// The PIDL of `path` when it answers within `timeoutMs` (null when it does not parse); nothing
// when it does not answer in time.
std::optional<PIDL> pathAnswerWithin(const QString &path, int timeoutMs)
{
    return answerWithin([path] { return TryPathToPIDL(path); }, timeoutMs);
}

// Walks down an absolute path level by level. Empty when every level answered in time (the path
// is then opened as written, whatever it names); else the deepest folder that answered before
// the level that did not (the computer when none did).
std::optional<PIDL> folderBeforeSilentLevel(const QString &path, int levelTimeoutMs)
{
    // The whole path first: when it answers (as it mostly does), every level has.
    if (pathAnswerWithin(path, qMin(WholeFolderAnswerMs, levelTimeoutMs)))
        return std::nullopt;
    PIDL nearest;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString level;
    for (int i = 0; i <= parts.size(); ++i) {
        level = i == 0 ? QStringLiteral("/") : (i == 1 ? QString() : level) + u'/' + parts.at(i - 1);
        const std::optional<PIDL> answered = pathAnswerWithin(level, levelTimeoutMs);
        if (!answered)
            return nearest.isNull() ? GetMyComputerPIDL() : nearest;
        if (answered->isNull())
            return std::nullopt; // a name that is not there: the usual way says so
        nearest = *answered;
    }
    return std::nullopt;
}

} // namespace

void TfrmMainGui::openInitialFolders()
{
    // A folder the command line names replaces the pane's last one (ProcessCommandLine's way);
    // one the desktop hands over goes to the left pane, which takes the keyboard at start.
    const QString left = m_askedPaths.Left.isEmpty() ? m_askedPaths.Active : m_askedPaths.Left;
    if (left.isEmpty())
        openInitialFolder(Frame21, AllWaysSameDirLV1, CheminLV1, AllWaysDirLV1, true);
    else
        openAskedFolder(Frame21, left);
    if (m_askedPaths.Right.isEmpty())
        openInitialFolder(Frame22, AllWaysSameDirLV2, CheminLV2, AllWaysDirLV2, false);
    else
        openAskedFolder(Frame22, m_askedPaths.Right);
}

void TfrmMainGui::openAskedFolder(TFrame2 *Pane, const QString &Text)
{
    // Neither a server nor a folder holds the window's start: until the place answers, the pane
    // says it waits for it, and the user may go elsewhere meanwhile.
    if (Text.contains(QLatin1String("://"))) {
        // A connection waits with a window of its own, once this one is on screen. A password
        // in the address is not shown.
        const QUrl address(Text);
        Pane->WaitForPlace(address.isValid() && !address.host().isEmpty() ? address.toString(QUrl::RemovePassword)
                                                                          : Text);
        QPointer<TFrame2> pane(Pane);
        const quint64 request = Pane->MyFrmLVControler()->LastRequest();
        m_afterFirstPaint << [pane, Text, request] {
            if (pane && pane->MyFrmLVControler()->LastRequest() == request)
                pane->ChangePath(Text);
        };
        return;
    }
    if (!Text.startsWith(u'/')) {
        Pane->ChangePath(Text);
        return;
    }
    Pane->WaitForPlace(Text);
    const quint64 request = Pane->MyFrmLVControler()->LastRequest();
    QPointer<TFrame2> pane(Pane);
    QPointer<TfrmMainGui> self(this);
    ++m_initialFoldersPending;
    std::thread([self, pane, Text, request] {
        const std::optional<PIDL> instead = folderBeforeSilentLevel(Text, LastFolderLevelTimeoutMs);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, pane, Text, instead, request] {
                if (!self)
                    return;
                --self->m_initialFoldersPending;
                // A folder asked for meanwhile (the user) wins.
                if (!pane || pane->MyFrmLVControler()->LastRequest() != request)
                    return;
                if (!instead) {
                    pane->ChangePath(Text);
                    return;
                }
                pane->WaitForFolder(*instead);
                pane->ChangePath(*instead, PIDL());
                tellStartFolderSilent(self, Text, *instead);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TfrmMainGui::openFoldersAfterFirstPaint()
{
    const QList<std::function<void()>> open = std::exchange(m_afterFirstPaint, {});
    for (const std::function<void()> &step : open)
        step();
    // A single instance asked for and not possible here is told once, over the window.
    if (RunOnce)
        if (const QString notice = GetSingleInst().TakeHeldByAnotherUserNotice(); !notice.isEmpty())
            QTimer::singleShot(0, this, [notice] { AppMessageBox(notice, MB_OK | MB_ICONWARNING); });
}

void TfrmMainGui::openInitialFolder(TFrame2 *Pane, int Mode, const QString &LastPath,
                                    const QString &FixedPath, bool Left)
{
    if (Mode == -1) {
        if (LastPath.isEmpty()) {
            Pane->ChangePath(Left ? GetDesktopPIDL() : GetMyComputerPIDL(), PIDL());
            return;
        }
        // A last folder that has gone, or that sits on a mount that does not answer: its
        // nearest ancestor that answers. The check runs on a worker; the window goes on.
        const PIDL last = TextToPIDL(LastPath);
        // Until it answers the pane says it waits for it, and the user may go elsewhere.
        Pane->WaitForFolder(last);
        const quint64 request = Pane->MyFrmLVControler()->LastRequest();
        QPointer<TFrame2> pane(Pane);
        QPointer<TfrmMainGui> self(this);
        ++m_initialFoldersPending;
        std::thread([self, pane, last, request] {
            PIDL silent;
            const PIDL nearest = nearestAnsweringFolder(last, LastFolderLevelTimeoutMs, silent);
            // The application outlives the window: the answer goes through it.
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return; // the program has ended meanwhile
            QMetaObject::invokeMethod(
                app,
                [self, pane, nearest, silent, last, request] {
                    if (!self)
                        return;
                    --self->m_initialFoldersPending;
                    // A folder asked for meanwhile (a command line, the user) wins.
                    if (pane && pane->MyFrmLVControler()->LastRequest() == request) {
                        const PIDL folder = nearest.isNull() ? GetMyComputerPIDL() : nearest;
                        pane->WaitForFolder(folder);
                        pane->ChangePath(folder, PIDL());
                        if (!silent.isNull())
                            tellStartFolderSilent(self, GetPIDLParsingName(last), folder);
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    } else if (Mode == 0 || Mode == 5) {
        Pane->ChangePath(FixedPath);
    } else {
        Pane->ChangePath(quint8(Mode));
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

void TfrmMainGui::applyPaneSettings(TFrame2 *Pane, bool bUpdate, bool Left)
{
    int &style = Left ? StyleLV1 : StyleLV2;
    static const char *const left[] = {"ActReportL", "ActReportLargeL", "ActIconsL", "ActListL",
                                       "ActThumbsL"};
    static const char *const right[] = {"ActReportR", "ActReportLargeR", "ActIconsR", "ActListR",
                                        "ActThumbsR"};
    if (bUpdate) {
        if (Left ? ThumbFlowLV1Visible : ThumbFlowLV2Visible)
            execute(Left ? "ActFlowL" : "ActFlowR");
        else if (style >= 0 && style <= 4)
            execute((Left ? left : right)[style]);
    } else {
        if (TQBColumnHeader *header = Pane->frmLVSyncsManager1->QBColumnHeaders()) {
            const QString &order = Left ? ColOrderLV1 : ColOrderLV2;
            if (!order.isEmpty())
                header->SetColumnsArrayFromString(order);
            const QList<quint32> &widths = Left ? ColumnsWidthLV1 : ColumnsWidthLV2;
            for (int i = 0; i < DefaultColumnCount && i < widths.size(); ++i)
                if (widths[i] > 0)
                    header->ColDefaultTitleSizes[i] = int(widths[i]);
            if (widths == DefaultColumnWidths)
                header->FitDefaultWidthsToText(quint8(FormatSize));
        }
        if (style < 0 || style > 4)
            style = 0;
        if (Pane->Companions())
            Pane->Companions()->SetTreeShown(Left ? TreeVisibleLV1 : TreeVisibleLV2,
                                             Left ? TreeWidthLV1 : TreeWidthLV2);
        Pane->SetViewMode(TLVViewMode(style));
        setChecked((Left ? left : right)[style], true);
    }
    Pane->FormatSizeSetting = quint8(FormatSize);
}

void TfrmMainGui::GetUserSettings(bool bUpdate)
{
    m_applyingSettings = true;
    Frame21->EnumTroughShell(BrowseTroughShell, false);
    Frame22->EnumTroughShell(BrowseTroughShell, false);
    applyPaneSettings(Frame21, bUpdate, true);
    applyPaneSettings(Frame22, bUpdate, false);

    const struct {
        const char *Name;
        bool Value;
    } checks[] = {{"ActShowHideHiddenItems", ShowHiddenSystem},
                  {"ActThumbInInfoTip", ThumbnailInInfotip},
                  {"ActSortFolder", SortFolders},
                  {"ActSortWithLogicalOrder", SortWithLogicalOrder},
                  {"ActLVCheckBoxes", ShowCheckBoxes},
                  {"ActLVRectangleMarquee", ShowRectangleMarquee},
                  {"ActShowLListTB", ShowListToolbar},
                  {"ActShowRListTB", ShowListToolbar}};
    for (const auto &c : checks) {
        setChecked(c.Name, c.Value);
        execute(c.Name);
    }
    setChecked("ActLVAutoShowInfotip", AutoShowInfotip);

    if (!bUpdate) {
        // The stored placement is the frame's (kept on the desktop when the settings were read).
        if (MainWinWidth > 0 && MainWinHeight > 0)
            ApplyFrameGeometry(this, QRect(MainWinLeft, MainWinTop, MainWinWidth, MainWinHeight));
        if (MainWinMaximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        setChecked("ActFolderTabBottom", DisplayFolderTabAtBottom);
        execute("ActFolderTabBottom");
    }
    setChecked("ActCloseToTray", PutInSysTrayOnClose);
    setChecked("ActSendToTray", PutInSysTray);
    TBXTbCenterActions->setVisible(CentralToolBarVisible);
    setChecked("ActShowHideCentreBar", CentralToolBarVisible);
    Frame21->SetShowGridLines(GridLine);
    Frame22->SetShowGridLines(GridLine);
    if (!GUIFontUseSystem && !GUIFont.isEmpty() && GUIFontSize > 0) {
        QFont f(GUIFont, GUIFontSize);
        setFont(f);
        Frame21->setFont(f);
        Frame22->setFont(f);
    }
    setChecked("ActImmersiveTheme", ImmersiveSkin);
    if (!bUpdate && !QBPluginManager()) {
        // Filled before it is published: thumbnail threads read it without a lock.
        auto plugins = std::make_unique<TQBPluginManagment>();
        for (const QBXPlugins &plugin : QBXPluginsList)
            plugins->TestAndHandleQBX(AppDir + QStringLiteral("Plugins/") + plugin.Name, plugin.ExtLst);
        setQBPluginManager(std::move(plugins));
    }
    m_applyingSettings = false;
    TntFormResize();
}

void TfrmMainGui::SetUserSettings()
{
    for (bool left : {true, false}) {
        TFrame2 *pane = left ? Frame21 : Frame22;
        (left ? StyleLV1 : StyleLV2) = int(pane->ViewMode()) & 0x7F;
        (left ? ThumbFlowLV1Visible : ThumbFlowLV2Visible) = isChecked(left ? "ActFlowL" : "ActFlowR");
        QList<quint32> &widths = left ? ColumnsWidthLV1 : ColumnsWidthLV2;
        widths.resize(DefaultColumnCount);
        if (TQBColumnHeader *header = pane->frmLVSyncsManager1->QBColumnHeaders()) {
            (left ? ColOrderLV1 : ColOrderLV2) = header->GetColumnsArrayAsString();
            for (int i = 0; i < DefaultColumnCount; ++i)
                widths[i] = quint32(qMax(0, header->ColDefaultTitleSizes[i]));
        }
        (left ? SortOnLV1 : SortOnLV2) = pane->columntosort;
        (left ? SortOrderLV1 : SortOrderLV2) = pane->SortOrderAsc;
        if (pane->Companions()) {
            (left ? TreeVisibleLV1 : TreeVisibleLV2) = pane->Companions()->TreeVisible();
            (left ? TreeWidthLV1 : TreeWidthLV2) = pane->Companions()->TreeWidth();
        }
    }
    SortFolders = isChecked("ActSortFolder");
    SortWithLogicalOrder = isChecked("ActSortWithLogicalOrder");
    ShowCheckBoxes = isChecked("ActLVCheckBoxes");
    ShowRectangleMarquee = isChecked("ActLVRectangleMarquee");
    ThumbnailInInfotip = isChecked("ActThumbInInfoTip");
    AutoShowInfotip = isChecked("ActLVAutoShowInfotip");
    LanguageID = quint16(TextCatalogue::instance().languageId());
    CentralToolBarVisible = !TBXTbCenterActions->isHidden();
    const QRect normal = NormalFrameGeometry(this);
    MainWinLeft = normal.left();
    MainWinTop = normal.top();
    MainWinWidth = normal.width();
    MainWinHeight = normal.height();
    MainWinMaximized = isMaximized();
    const int total = LeftSideWidth() + RightSideWidth();
    // Two zero widths (a window never laid out) keep the stored split.
    if (total > 0)
        SplitterPercent = SplitterPercentOf(LeftSideWidth(), total);
    LastTheme = SkinManager().CurrentSkinName();
    DisplayAppBarWithBigIcons = isChecked("ActDisplayAppBarWithBigIcons");
}

void TfrmMainGui::UpdateCaption()
{
    QString title = QStringLiteral("Quillbarrow ");
    if (PortableMode)
        title += QStringLiteral("(") + qbText(QStringLiteral("QBPortable")) + QStringLiteral(") ");
    title += QStringLiteral(QB_VERSION);
    QGuiApplication::setApplicationDisplayName(QString());
    if (IsUserAdmin()) {
        title += QStringLiteral(" (Admin instance)");
        // The administrator's picture marks every window of this instance.
        EnsureIconTheme();
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("dialog-password"),
                                                     QIcon::fromTheme(QStringLiteral("security-high"))));
    }
    setWindowTitle(title);
}

void TfrmMainGui::FillLanguagesMenu()
{
    QBLanguages->clear();
    for (const LanguageFile &language : TextCatalogue::availableLanguages()) {
        if (language.languageId == TextCatalogue::DefaultLanguageId && language.path.isEmpty())
            continue;
        const QString caption =
            language.path.isEmpty() ? language.name : QFileInfo(language.path).completeBaseName();
        QAction *item = QBLanguages->addAction(caption);
        const int id = language.languageId;
        connect(item, &QAction::triggered, this, [id] { TextCatalogue::instance().setLanguage(id); });
    }
}

// ---------------------------------------------------------------------------------------------
// Sides and splitter

int TfrmMainGui::LeftSideWidth() const
{
    return SpTBXSplitter1->sizes().value(0);
}

int TfrmMainGui::RightSideWidth() const
{
    return SpTBXSplitter1->sizes().value(2);
}

void TfrmMainGui::SetLeftSideWidth(int Width)
{
    QList<int> sizes = SpTBXSplitter1->sizes();
    if (sizes.size() != 3)
        return;
    const int total = sizes[0] + sizes[2];
    Width = qBound(0, Width, total);
    sizes[0] = Width;
    sizes[2] = total - Width;
    SpTBXSplitter1->setSizes(sizes);
}

void TfrmMainGui::TntFormResize()
{
    const int total = LeftSideWidth() + RightSideWidth();
    if (total > 0)
        SetLeftSideWidth(LeftWidthOfPercent(SplitterPercent, total));
}

void TfrmMainGui::Splitter1Moved()
{
    const int total = LeftSideWidth() + RightSideWidth();
    if (total > 0)
        SplitterPercent = SplitterPercentOf(LeftSideWidth(), total);
}

void TfrmMainGui::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The splitter has its new size once the layout ran.
    QTimer::singleShot(0, this, &TfrmMainGui::TntFormResize);
}

// ---------------------------------------------------------------------------------------------
// Toolbar layout

QList<QToolBar *> TfrmMainGui::layoutToolbars() const
{
    // The window's own bars and the two pane bars; not the bars inside the panes.
    QList<QToolBar *> bars{TBXTbLeft, TBXTbRight, TBXTbCenterActions};
    for (QToolBar *tb : findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
        if (!tb->objectName().isEmpty())
            bars << tb;
    return bars;
}

void TfrmMainGui::SaveToolbarLayout(const QString &Path) const
{
    IniDocument ini(Path);
    QHash<Qt::ToolBarArea, int> positions;
    for (QToolBar *tb : layoutToolbars()) {
        const QString s = tb->objectName();
        const Qt::ToolBarArea area = tb->parentWidget() == this ? toolBarArea(tb) : Qt::NoToolBarArea;
        // Under the ribbon the classic bar is hidden by the layout, not by the user: what the
        // classic layout last showed is kept for it.
        const int visible = tb == TBXtbMain01 && !ShowOldToolbars ? ini.readInteger(s, QStringLiteral("Visible"), 1)
                                                                  : (tb->isHidden() ? 0 : 1);
        ini.eraseSection(s);
        ini.writeInteger(s, QStringLiteral("Rev"), ToolbarLayoutRev);
        ini.writeInteger(s, QStringLiteral("Visible"), visible);
        ini.writeString(s, QStringLiteral("DockedTo"),
                        tb->isFloating() ? QStringLiteral("+") : areaName(area));
        ini.writeString(s, QStringLiteral("LastDock"), areaName(area));
        ini.writeInteger(s, QStringLiteral("DockRow"), toolBarBreak(tb) ? 1 : 0);
        ini.writeInteger(s, QStringLiteral("DockPos"), positions[area]++);
        ini.writeInteger(s, QStringLiteral("FloatLeft"), tb->isFloating() ? tb->x() : 0);
        ini.writeInteger(s, QStringLiteral("FloatTop"), tb->isFloating() ? tb->y() : 0);
    }
    QString error;
    if (!ini.saveAs(Path, &error))
        qWarning("QBToolBars.ini not saved: %s", qPrintable(error));
}

void TfrmMainGui::LoadToolbarLayout(const QString &Path)
{
    if (!QFileInfo::exists(Path))
        return;
    const IniDocument ini(Path);
    for (QToolBar *tb : layoutToolbars()) {
        const QString s = tb->objectName();
        if (s.isEmpty() || ini.readInteger(s, QStringLiteral("Rev"), 0) != ToolbarLayoutRev)
            continue;
        // The classic "View and tools" bar belongs to the classic layout: under the ribbon it stays
        // hidden, whatever a classic session saved.
        const bool classicOnly = tb == TBXtbMain01 && !ShowOldToolbars;
        tb->setVisible(!classicOnly && ini.readInteger(s, QStringLiteral("Visible"), tb->isHidden() ? 0 : 1) != 0);
        const QString dockedTo = ini.readString(s, QStringLiteral("DockedTo"));
        if (dockedTo.isEmpty() || tb->parentWidget() != this)
            continue;
        const Qt::ToolBarArea area = areaOfName(
            dockedTo == QLatin1String("+") ? ini.readString(s, QStringLiteral("LastDock")) : dockedTo);
        if (area != Qt::NoToolBarArea && area != toolBarArea(tb)) {
            const bool visible = !tb->isHidden();
            addToolBar(area, tb);
            tb->setVisible(visible);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Tray and closing

void TfrmMainGui::setupTray()
{
    PopUpMainWindow = new QMenu(this);
    PopUpMainWindow->setObjectName(QStringLiteral("PopUpMainWindow"));
    connect(PopUpMainWindow->addAction(qbText(QStringLiteral("QBTrayOpen"))), &QAction::triggered, this,
            &TfrmMainGui::RestoreFromTray);
    connect(PopUpMainWindow->addAction(qbText(QStringLiteral("QBTrayExit"))), &QAction::triggered, this,
            [this] {
                setChecked("ActCloseToTray", false);
                PutInSysTrayOnClose = false;
                CloseForReal();
            });
}

QSystemTrayIcon *TfrmMainGui::trayIcon()
{
    // Made when the window first goes to the notification area: made at start, it would ask the
    // session bus for the desktop's notification area before the window shows. It takes the
    // application's icon as it is then (the window's own, set once the window has painted).
    if (TrayIcon1)
        return TrayIcon1;
    const QIcon icon = QApplication::windowIcon().isNull() ? ProgramIcon() : QApplication::windowIcon();
    TrayIcon1 = new QSystemTrayIcon(icon, this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setContextMenu(PopUpMainWindow);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            RestoreFromTray();
    });
    return TrayIcon1;
}

void TfrmMainGui::HideToTray()
{
    // Without a notification area the window could not come back: it is minimised instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    hide();
    trayIcon()->show();
}

void TfrmMainGui::RestoreFromTray()
{
    if (TrayIcon1)
        TrayIcon1->hide();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMainGui::CloseForReal()
{
    m_closeForReal = true;
    close();
}

void TfrmMainGui::setupSessionEnd()
{
    // Whatever is under way (a question waiting for its answer, a listing, a closing window),
    // the process ends, keeping the settings as a normal close does.
    WatchTerminationSignals(this, [this] {
        EndProcessOnRequest([this] {
            FSessionEnding = true;
            CloseForReal();
        });
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { SessionEnds(); });
}

void TfrmMainGui::SessionEnds()
{
    EndProcessWithinGrace();
    EndProcessOnRequest([this] {
        FSessionEnding = true;
        CloseForReal();
    });
}

void TfrmMainGui::closeEvent(QCloseEvent *event)
{
    if (!m_closeForReal && !FSessionEnding && isChecked("ActCloseToTray")) {
        event->ignore();
        HideToTray();
        return;
    }
    m_closeForReal = false;
    event->accept();
    Shutdown();
}

void TfrmMainGui::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && PutInSysTray &&
        QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, &TfrmMainGui::HideToTray);
    else if (event->type() == QEvent::LanguageChange)
        languageChanged();
}

void TfrmMainGui::Shutdown()
{
    if (m_shutdownDone)
        return;
    m_shutdownDone = true;
    // An open search ends first: what is saved below is the side's own pane.
    for (QTabWidget *tabs : {PCLeft, PcRight})
        if (QWidget *page = SearchPage(tabs))
            RemoveSearchTab(tabs, page->findChild<TFrame2 *>());
    GetListerManager().Clear();
    setQBPluginManager(nullptr);
    Frame21->HideInfoTip();
    Frame22->HideInfoTip();
    RefreshOnActivate = false;
    CheminLV1 = PIDLToText(Frame21->FullPIDL());
    CheminLV2 = PIDLToText(Frame22->FullPIDL());
    QDir().mkpath(IniDir);
    SetUserSettings();
    // One message at the end, each file once: the settings file also holds the folder tabs, the
    // favorites file also the launcher.
    QStringList failures;
    auto failed = [&failures](const QString &path, const QString &why) {
        const QString text = SettingsNotSavedText(path, why);
        if (!failures.contains(text))
            failures << text;
    };
    QString error;
    if (!SaveSettings(IniFilePath, &error))
        failed(IniFilePath, error);
    SaveToolbarLayout(IniDir + QStringLiteral("QBToolBars.ini"));
    // The folder tabs are saved as each pane closes.
    for (TFrame2 *pane : {Frame21, Frame22})
        if (const QString tabsError = pane->LVClose(); !tabsError.isEmpty())
            failed(IniFilePath, tabsError);
    const QString favorites = IniDir + QStringLiteral("QBFavorites.ini");
    if (!MyQBFavList->SaveToIni(favorites, QStringLiteral("Favorites"), &error))
        failed(favorites, error);
    if (AppBarManager && !AppBarManager->SaveToIni(&error))
        failed(AppBarManager->FIniPath, error);
    if (!failures.isEmpty())
        showSaveFailures(failures);
    if (TrayIcon1)
        TrayIcon1->hide();
}

void TfrmMainGui::reportSaveFailure(const QString &path, const QString &error)
{
    showSaveFailures({SettingsNotSavedText(path, error)});
}

void TfrmMainGui::showSaveFailures(const QStringList &failures)
{
    const QString text = failures.join(QStringLiteral("\r\n"));
    qWarning("%s", qPrintable(text));
    if (ProcessEnding())
        return; // nobody is there to read a box any more
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillbarrow"), text, QMessageBox::Ok);
    runModalDialog(box);
}

// ---------------------------------------------------------------------------------------------
// The role

int RunFileManagerRole(const QStringList &arguments)
{
    // The panes' first listings sort by name and name their files' types: the collation and the
    // type database are readied beside the splash and the window's construction instead of by the
    // listings themselves, which the window's first paint waits for.
    SortKeyArena::PrepareLogicalOrder();
    PrepareTypeNames();
    // The windows take the program's icon at the window's first idle turn, once it has painted:
    // each window made with it reads every size of it for the desktop first.
    QApplication::setWindowIcon(QIcon());
    auto splash = std::make_unique<TSplash>();
    splash->show();
    // The folders the command line names are opened by the window's construction; a relative one
    // is taken from the current folder, as a running instance takes it.
    TfrmMainGui window(nullptr, ParseCommandLinePaths(AbsoluteCommandLinePaths(arguments, QDir::currentPath())));
    StartBenchStampLogIfAsked(window);
    GetSingleInst().Listen();
    // The folders' paths were checked on workers meanwhile: their listings start now, beside the
    // window's showing, not after it (a path looked up on a worker is waited for briefly: its
    // answer would otherwise be taken only once the window has shown).
    window.StartFirstListings(StartListingsWaitMs);
    window.show();
    window.TakeQuickFirstListings(QuickFirstListingsMs);
    splash.reset();
    // An end asked while the window was being built has closed it already.
    const int status = ProcessEnding() ? 0 : QApplication::exec();
    // What was closed inside a dialog's loop when the end was asked goes now that every call
    // beneath that loop has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A cancelled operation removes what it had begun to write before the process goes.
    if (ProcessEnding())
        WaitForOperationsToEnd(TerminationGraceMs / 2);
    return status;
}

} // namespace qb
