// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's reactions: the panes' notifications, the focus moving between them, the
// events log, the idle turns, the application's activation, device and language changes, and
// the small commands (command prompt, refreshing both panes).
#include "app/frmMain.h"

#include "app/RSSReader.h"
#include "app/clsAppBar.h"
#include "app/frmMainMenus.h"
#include "app/uFrmAutoUpdater.h"
#include "common/DialogRunner.h"
#include "common/OffGuiCall.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellNew.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/QBCrumbBar.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBListerManager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace qb
{

namespace
{

const CatalogueTexts frmMainEventsTexts{
    {"QBUnexpectedError", "Unexpected error"},
    {"QBOpsTrdCopy", "Copy"},
    {"QBOpsTrdDelete", "Delete"},
    {"QBOpsTrdMove", "Move"},
    {"QBOpsTrdRename", "Renaming"},
    {"QBUnitByte", "B"},
    {"QBUnitKB", "KB"},
    {"QBUnitMB", "MB"},
    {"QBUnitGB", "GB"},
    {"QBUnitTB", "TB"},
    {"QBUnitPB", "PB"},
    {"QBCmdPromptFailed", "The terminal could not be started: %s"},
};

constexpr int EventsLogMaxLines = 1000;
// A pane's folder that does not answer within this time is not entered by the command prompt.
constexpr int CommandPromptTimeoutMs = 2000;
// The pace of the turns that serve the update check and the news feed.
constexpr int SlowTurnIntervalMs = 60 * 1000;
// How long keys and mouse rest before the first slow turn comes.
constexpr int FirstSlowTurnRestMs = 1500;

} // namespace

// ---------------------------------------------------------------------------------------------
// Pane notifications

void TfrmMainGui::OnPaneProperty(TFrame2 *Sender, TPropertyChanged PropertyName, bool PropertyValue)
{
    const bool mainPane = Sender == Frame21 || Sender == Frame22;
    const bool left = Sender == Frame21;
    switch (PropertyName) {
    case pcFrame2Focused:
        PropertyValue ? SetActionShortcuts() : ClearActionShortcuts();
        if (PropertyValue)
            OnPaneEnter(Sender);
        break;
    case pcFileOperation:
        PropertyValue ? ClearActionShortcuts() : SetActionShortcuts();
        break;
    case pcBeginDrag:
    case pcEndDrag:
        Frame21->DragDropFromThisApp = PropertyName == pcBeginDrag;
        Frame22->DragDropFromThisApp = PropertyName == pcBeginDrag;
        m_dragSource = PropertyName == pcBeginDrag ? Sender : nullptr;
        break;
    case pcPathChanged: {
        const PIDL desktop = GetDesktopPIDL();
        for (bool side : {true, false}) {
            TFrame2 *pane = side ? Frame21 : Frame22;
            const bool enabled = !(pane->FullPIDL() == desktop);
            Action(QLatin1String(side ? "ActGotoRootL" : "ActGotoRootR"))->setEnabled(enabled);
            Action(QLatin1String(side ? "ActGoUpDirL" : "ActGoUpDirR"))->setEnabled(enabled);
        }
        UpdateItemButtonsState(Sender);
        break;
    }
    case pcQueryQuickView:
        execute("ActQuickView");
        break;
    case pcBackWard:
        if (mainPane)
            Action(QLatin1String(left ? "ActBackwardL" : "ActBackwardR"))->setEnabled(PropertyValue);
        break;
    case pcForward:
        if (mainPane)
            Action(QLatin1String(left ? "ActForwardL" : "ActForwardR"))->setEnabled(PropertyValue);
        break;
    case pcViewStyleWithThumb:
        if (mainPane) {
            const TLVViewMode mode = Sender->ViewMode();
            if (mode == vmReport && !isChecked(left ? "ActFlowL" : "ActFlowR"))
                setChecked(left ? "ActReportL" : "ActReportR", true);
            else if (mode == vmThumbs)
                setChecked(left ? "ActThumbsL" : "ActThumbsR", true);
        }
        break;
    case pcRenamedNode:
        if (mainPane && Frame21->FPath == Frame22->FPath) {
            (left ? Frame22 : Frame21)->tbToolRefreshClick(true);
            if (QWidget *list = Sender->frmLVSyncsManager1->CurrentListView())
                list->setFocus();
        }
        break;
    // Viewers showing the items are closed. Nothing is copied for it: an item of a virtual
    // folder (the Trash, an archive, a server) is shown from a copy of its own, never from here.
    case pcBeforeRename: {
        const QStringList files = Sender->SelectedPathsOnDisk();
        if (!files.isEmpty())
            GetListerManager().DeleteProcess(files.first(), true);
        break;
    }
    case pcBeforeDelete: {
        for (const QString &file : Sender->SelectedPathsOnDisk())
            GetListerManager().DeleteProcess(file, true);
        break;
    }
    }
    ScheduleIdleTurn();
}

void TfrmMainGui::OnPaneEnter(TFrame2 *Pane)
{
    FrmLVFocused = Pane;
    UpdateRibbonForFocusedPane();
    Pane->FrameEnter();
    UpdateItemButtonsState(Pane);
}

void TfrmMainGui::OnPaneExit(TFrame2 *Pane)
{
    Pane->FrameExit();
    FrmLVFocused = Pane;
}

void TfrmMainGui::UpdateRibbonForFocusedPane()
{
    // The ribbon's items follow the focused side through the menus' unit; here the actions
    // that need one of the two main panes are enabled or not.
    const bool main = FrmLVFocused == Frame21 || FrmLVFocused == Frame22;
    for (const char *name : {"ActShowCtxtMenuDir",
                             "ActPropDir",
                             "ActGotoRoot",
                             "ActGoUpDir",
                             "ActRefresh",
                             "ActMakeDir",
                             "ActMakeShortcut",
                             "ActHistory",
                             "actFilterSetting",
                             "actTCFNew",
                             "actTCFNewBack",
                             "actTCFDelete",
                             "actTCFDeleteByMenu",
                             "actTCFScrollLeft",
                             "actTCFScrollRight",
                             "actTCFToggleLock",
                             "actTCFAllUnlocked",
                             "actShowHideFolderTab",
                             "ActEditPath",
                             "ActLeftIsRight",
                             "ActInvertLists",
                             "ActThumbs",
                             "ActFlow",
                             "ActCalcDirsSizes",
                             "ActCalcOneDirSize",
                             "ActShowTooltip"})
        if (QAction *a = Action(QLatin1String(name)))
            a->setEnabled(main);
    for (bool left : {true, false}) {
        const bool exploring = (left ? PCLeft->currentWidget() == LExpl : PcRight->currentWidget() == RExpl);
        const QChar side = left ? u'L' : u'R';
        for (const char *family :
             {"ActShowHideDrivePane", "ActShowHideTree", "actShowHideFolderTab", "ActThumbs", "ActFlow"})
            if (QAction *a = Action(QLatin1String(family) + side))
                a->setEnabled(exploring);
        if (QAction *a = Action(QLatin1String(left ? "ActShowLListTB" : "ActShowRListTB")))
            a->setEnabled(exploring);
    }
    if (main)
        showFocusedPaneViewModeImage();
}

void TfrmMainGui::showFocusedPaneViewModeImage()
{
    // The View mode button shows the image of the focused pane's mode, the cover flow's while
    // that shows.
    auto *menu = findChild<QMenu *>(QStringLiteral("mnuViewModes"));
    if (!menu)
        return;
    const QChar side = FrmLVFocused == Frame22 ? u'R' : u'L';
    for (const char *family : {"ActFlow", "ActReport", "ActReportLarge", "ActIcons", "ActList", "ActThumbs"})
        if (QAction *mode = Action(QLatin1String(family) + side); mode && mode->isChecked()) {
            menu->menuAction()->setIcon(mode->icon());
            return;
        }
}

void TfrmMainGui::UpdateItemButtonsState(TFrame2 *Pane)
{
    if (!Pane || !Pane->MyFrmLVControler())
        return;
    bool renamable = false, movable = false, copiable = false, recyclable = false, deletable = false,
         parentIsTarget = false, parentIsPastable = false;
    Pane->GetFocusedItemCapabilities(renamable, movable, copiable, recyclable, deletable, parentIsTarget,
                                     parentIsPastable);
    // The buttons of the pane's own toolbar follow its focused item; the actions stay enabled
    // (their keys act on the selection, which the operation checks itself).
    QToolBar *toolbar =
        PCLeft->isAncestorOf(Pane) ? TBXTbLeft : (PcRight->isAncestorOf(Pane) ? TBXTbRight : nullptr);
    if (!toolbar)
        return;
    const struct {
        const char *Name;
        bool Enabled;
    } buttons[] = {{"ActCutItems", movable},
                   {"ActCopyItems", copiable},
                   {"ActRecycle", recyclable},
                   {"ActKill", deletable},
                   {"ActPasteItems", parentIsPastable}};
    for (const auto &b : buttons)
        if (QWidget *button = toolbar->widgetForAction(Action(QLatin1String(b.Name))))
            button->setEnabled(b.Enabled);
}

void TfrmMainGui::QueryRefreshBothLists()
{
    Frame21->HideInfoTip();
    Frame22->HideInfoTip();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    Frame21->tbToolRefreshClick(true);
    Frame22->tbToolRefreshClick(true);
    if (TFrame2 *p = FrmLVFocused; p && p->MyFrmLVControler() && p->MyFrmLVControler()->Count() > 0)
        if (QWidget *list = p->frmLVSyncsManager1->CurrentListView())
            list->setFocus();
}

void TfrmMainGui::refreshAfterElevatedOperation()
{
    Frame21->ChangeInFolder = true;
    Frame21->RefreshListIfChangeInFolder();
    Frame22->ChangeInFolder = true;
    Frame22->RefreshListIfChangeInFolder();
}

void TfrmMainGui::devicesChanged()
{
    constexpr int DBT_DEVICEARRIVAL = 0x8000;
    Frame21->WMDeviceChange(DBT_DEVICEARRIVAL);
    Frame22->WMDeviceChange(DBT_DEVICEARRIVAL);
}

void TfrmMainGui::applySkinToPanes()
{
    const QPalette palette = SkinManager().SkinPalette(SkinManager().CurrentSkin());
    for (TFrame2 *pane : {Frame21, Frame22})
        if (pane) {
            pane->setPalette(palette);
            pane->QBCrumbBar1->Repaint();
            pane->frmLVSyncsManager1->RepaintAll();
        }
    GetListerManager().UpdateSkin(SkinManager().CurrentSkinName());
}

// ---------------------------------------------------------------------------------------------
// Focus and keys

bool TfrmMainGui::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        break;
    case QEvent::KeyPress:
        deferFirstSlowTurn();
        if (keypadSelectionKey(watched, static_cast<QKeyEvent *>(event)))
            return true;
        // Media and browser keys arrive as keys here; they are application commands.
        if (watched->isWidgetType() &&
            appCommandKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event)->key()))
            return true;
        return QMainWindow::eventFilter(watched, event);
    case QEvent::MouseButtonPress: {
        deferFirstSlowTurn();
        // A mouse's side buttons are the browser's back and forward commands.
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        const Qt::Key key = button == Qt::BackButton      ? Qt::Key_Back
                            : button == Qt::ForwardButton ? Qt::Key_Forward
                                                          : Qt::Key_unknown;
        if (key != Qt::Key_unknown && watched->isWidgetType() && appCommandKey(static_cast<QWidget *>(watched), key))
            return true;
        return QMainWindow::eventFilter(watched, event);
    }
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        ScheduleIdleTurn();
        break;
    case QEvent::Resize:
        // A viewer embedded in a "Preview" page fills the page at its new size.
        if (watched == LVisual || watched == RVisual)
            GetListerManager().ResizeHandle(static_cast<QWidget *>(watched));
        return QMainWindow::eventFilter(watched, event);
    case QEvent::Paint:
        // The first idle turn waits for the window's first frame (see the constructor): this
        // paint starts it, and the turn is asked for once the rest of the frame is drawn.
        if (watched == this && !m_firstPaintSeen) {
            m_firstPaintSeen = true;
            QTimer::singleShot(0, this, &TfrmMainGui::ScheduleIdleTurn);
            QTimer::singleShot(0, this, &TfrmMainGui::openFoldersAfterFirstPaint);
        }
        return QMainWindow::eventFilter(watched, event);
    default:
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // The focus entering a pane makes it the focused pane; a text field takes the pane
        // shortcuts away so that its keys reach it.
        auto *w = static_cast<QWidget *>(watched);
        for (TFrame2 *pane : {Frame21, Frame22, SearchFrame.data()})
            if (pane && (pane == w || pane->isAncestorOf(w)) && FrmLVFocused != pane) {
                if (FrmLVFocused)
                    OnPaneExit(FrmLVFocused);
                OnPaneEnter(pane);
            }
        if (qobject_cast<QLineEdit *>(w) ||
            (qobject_cast<QComboBox *>(w) && static_cast<QComboBox *>(w)->isEditable()))
            ClearActionShortcuts();
        else if (FrmLVFocused && FrmLVFocused->isAncestorOf(w))
            SetActionShortcuts();
    }
    return QMainWindow::eventFilter(watched, event);
}

// The keypad's "+" and "-" in a pane's list select and deselect by mask. The X keyboard layer
// hands these keys to the shortcuts without their keypad mark, so that the two shortcuts never
// match there: the window takes the keys on their way to the list instead.
bool TfrmMainGui::keypadSelectionKey(QObject *watched, QKeyEvent *key)
{
    if (!key->modifiers().testFlag(Qt::KeypadModifier) ||
        (key->key() != Qt::Key_Plus && key->key() != Qt::Key_Minus))
        return false;
    TFrame2 *pane = FrmLVFocused;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!pane || !target || !pane->frmLVSyncsManager1->isAncestorOf(target))
        return false;
    QAction *a = Action(QLatin1String(key->key() == Qt::Key_Plus ? "actFilterSelection" : "actFilterDeselection"));
    if (!a || a->shortcut().isEmpty() || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Events log

QStringList EventsLogEntry(const QString &Message, const QString &ClassName, const QDateTime &When)
{
    return {QLocale().toString(When, QLocale::ShortFormat) + QStringLiteral(" - ") +
                qbText(QStringLiteral("QBUnexpectedError")),
            Message, ClassName, QString(81, u'-')};
}

void TfrmMainGui::LogException(const QString &Message, const QString &ClassName)
{
    if (QCoreApplication::closingDown() || !Memo1)
        return;
    if (Memo1->document()->blockCount() > EventsLogMaxLines)
        Memo1->clear();
    for (const QString &line : EventsLogEntry(Message, ClassName, QDateTime::currentDateTime()))
        Memo1->appendPlainText(line);
}

// ---------------------------------------------------------------------------------------------
// Idle turns

void TfrmMainGui::ScheduleIdleTurn()
{
    if (m_idleQueued)
        return;
    m_idleQueued = true;
    QTimer::singleShot(0, this, &TfrmMainGui::IdleTurn);
}

// Called once the window is shown: the listings that come within `maxWaitMs` are taken before
// the window's first paint, so that it shows its panes whole at once (not empty lists painted
// once, then again with their rows). A slow folder keeps listing after the wait as usual.
namespace {

// Runs the workers' results, which come as queued calls (and those alone), until `done` or
// `maxWaitMs` have passed.
void takeQueuedCallsUntil(const std::function<bool()> &done, int maxWaitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (done() || waited.elapsed() >= maxWaitMs)
            return;
        QThread::usleep(500);
    }
}

} // namespace

void TfrmMainGui::TakeQueuedCallsWhileAPane(bool (TFrmLVControler::*busy)() const, int maxWaitMs)
{
    takeQueuedCallsUntil(
        [this, busy] {
            if (m_initialFoldersPending > 0)
                return false; // a folder asked at start is still being checked
            for (TFrame2 *pane : {Frame21, Frame22}) {
                TFrmLVControler *c = pane ? pane->MyFrmLVControler() : nullptr;
                if (c && (c->*busy)())
                    return false;
            }
            return true;
        },
        maxWaitMs);
}

void TfrmMainGui::StartFirstListings(int maxWaitMs)
{
    // A pane whose path is being looked up starts its listing only once the answer is taken.
    TakeQueuedCallsWhileAPane(&TFrmLVControler::IsResolving, maxWaitMs);
}

void TfrmMainGui::TakeQuickFirstListings(int maxWaitMs)
{
    TakeQueuedCallsWhileAPane(&TFrmLVControler::IsListing, maxWaitMs);
}

void TfrmMainGui::IdleTurn()
{
    m_idleQueued = false;
    if (!bPopulatedShellNew && m_firstPaintSeen)
        runFirstIdleTurn();
    Frame21->OnIdle();
    Frame22->OnIdle();
}

void TfrmMainGui::runFirstIdleTurn()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    if (TSplash *splash = TSplash::Current())
        splash->ShowStep("frmSplashInitTools");
    LoadShellNewTypes();
    if (QAction *dummy = Action(QStringLiteral("actDummy")))
        dummy->setVisible(false);
    FillNewItemSubmenu(QBShellNew1, GetSmallSystemImageList(), 16, [this](int tag) {
        if (TFrame2 *p = FrmLVFocused; p && !p->SearchMode())
            ShowCreateItemDialog(p, tag);
    });
    bPopulatedShellNew = true;
    RefreshOnActivate = true;
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(ProgramIcon());
    if (AppBarManager)
        AppBarManager->AddPendingDefaultButtons();
}

// The first slow turn starts helper processes that load the network and TLS libraries: it waits
// until the user has left keys and mouse alone for a moment and no operation runs, so that it never
// slows the answer to the first keys pressed (an F5 just after the start) or steals from a copy.
void TfrmMainGui::deferFirstSlowTurn()
{
    if (m_slowTurnsBegun || !m_slowTimer)
        return;
    const qint64 left = FirstSlowTurnDelayMs() - m_sinceStart.elapsed();
    m_slowTimer->start(int(qMax<qint64>(FirstSlowTurnRestMs, left)));
}

void TfrmMainGui::slowTurn()
{
    if (!m_slowTurnsBegun && ProgressWindowCount() > 0)
        return; // asked again at the first turn's pace
    // The first turn comes once the window runs and the user rests; the next ones at the slow pace.
    m_slowTurnsBegun = true;
    m_slowTimer->setInterval(SlowTurnIntervalMs);
    if (TSplash::Current())
        return;
    if (AutoUpdateFrequency != 3)
        CheckForUpdates(false); // returns at once when not due or already running
    pollNewsFeed();
}

void TfrmMainGui::pollNewsFeed()
{
    if (!m_menus)
        return;
    if (!GetNewsRSS) {
        m_menus->HideNewsFeed();
        return;
    }
    TRSSFeedFetcher *feed = TRSSFeedFetcher::RSSFetchInstance(WebSiteAddress(QStringLiteral("QBWebSiteFeed")));
    if (!feed->IsFetchCompleted()) {
        // The menu is filled as soon as the fetch ends, not a slow turn later.
        connect(feed, &TRSSFeedFetcher::fetchEnded, this, &TfrmMainGui::pollNewsFeed, Qt::UniqueConnection);
        feed->StartFetch();
        return;
    }
    if (!m_menus->NewsFeedShown())
        m_menus->ShowNewsFeed(feed->FeedItems());
}

void TfrmMainGui::applicationActivated()
{
    if (ProgressWindowCount() > 0 || !RefreshOnActivate)
        return;
    Frame21->RefreshListIfChangeInFolder();
    Frame22->RefreshListIfChangeInFolder();
    // A viewer in a "Preview" page that has the keys keeps them: the window is activated again by
    // the click that gave them to it, or by the next click, on a tab of that side, which hands
    // them on to the pane it shows.
    if (QWidget *focus = focusWidget();
        focus && ((PCLeft->currentWidget() == LVisual && LVisual->isAncestorOf(focus))
                  || (PcRight->currentWidget() == RVisual && RVisual->isAncestorOf(focus))))
        return;
    if (TFrame2 *p = FrmLVFocused; p && !p->frmLVSyncsManager1->IsEditing())
        if (QWidget *list = p->frmLVSyncsManager1->CurrentListView())
            list->setFocus();
}

void TfrmMainGui::applicationDeactivated()
{
    for (TFrame2 *pane : {Frame21, Frame22})
        if (pane->frmLVSyncsManager1->IsEditing())
            pane->frmLVSyncsManager1->EditStop();
}

// ---------------------------------------------------------------------------------------------
// Language

void TfrmMainGui::languageChanged()
{
    if (AppBarManager)
        AppBarManager->CreateHints(-1);
    ReloadFileFolderTexts();
    const int id = TextCatalogue::instance().languageId();
    GetListerManager().UpdateLang(id);
    UpdateCaption();
    LanguageID = quint16(id);
    QString error;
    if (!SaveLanguageID(&error))
        reportSaveFailure(IniFilePath, error);
}

// ---------------------------------------------------------------------------------------------
// Command prompt

QString TfrmMainGui::CommandPromptFolder(const QString &PanePath)
{
    QString folder = PanePath;
    // Asked of the folder's own bytes (a name that is not UTF-8 included).
    while (!folder.isEmpty() && !isFolderPath(folder)) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder || parent == QLatin1String("."))
            return QString();
        folder = parent;
    }
    return folder;
}

void TfrmMainGui::StartCommandPrompt(bool Admin)
{
    // The folder is looked for on a worker; one that does not answer in time is not entered.
    const QString panePath = FrmLVFocused ? FrmLVFocused->FPath : QString();
    runOffGuiWithin<QString>(
        this, CommandPromptTimeoutMs, [panePath] { return CommandPromptFolder(panePath); },
        [this, Admin](std::optional<QString> folder) { startCommandPromptIn(folder.value_or(QString()), Admin); });
}

bool TfrmMainGui::startCommandPromptIn(const QString &folder, bool Admin)
{
    const QString terminal = QStringLiteral("x-terminal-emulator");
    QProcess process;
    process.setWorkingDirectory(folder);
    if (Admin) {
        // The administrator's terminal starts as elevated operations do; pkexec keeps no
        // working folder, so the folder is entered by the shell it starts.
        process.setProgram(QStringLiteral("pkexec"));
        process.setArguments({QStringLiteral("env"),
                              QStringLiteral("--chdir=") + (folder.isEmpty() ? QDir::rootPath() : folder),
                              terminal});
    } else {
        process.setProgram(terminal);
    }
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    const QString text =
        qbText(QStringLiteral("QBCmdPromptFailed")).replace(QLatin1String("%s"), process.errorString());
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    runModalDialog(box);
    return false;
}

} // namespace qb
