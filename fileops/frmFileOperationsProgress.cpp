// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window and the base of the operation threads (see frmFileOperationsProgress.h).
#include "fileops/frmFileOperationsProgress.h"

#include "common/GuiThreadCall.h"
#include "common/QBNotifPopup/uNotificationPopup.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/frmGetPassWord.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"
#include "platform/FontFamilies.h"
#include "platform/TaskbarProgress.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTime>
#include <QScreen>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qb {

namespace {

const CatalogueTexts frmFileOperationsProgressTexts{
    {"QBOpsConfirmAbort", "Are you sure you want to abort the operation?"},
    {"QBOpsEnd", "Operation finished"},
    {"QBOpsEndCopy", "Copy finished"},
    {"QBOpsEndMove", "Move finished"},
    {"QBOpsEndRecycle", "Move to the Trash finished"},
    {"QBOpsEndKill", "Delete finished"},
    {"QBOpsEndShortcut", "Shortcut creation finished"},
    {"QBOpsEndExtract", "Extraction finished"},
    {"QBOpsEndInsert", "Insertion finished"},
    {"QBOpsEndRename", "Rename finished"},
    {"QBOpsEndCreateDir", "Folder creation finished"},
    {"QBOpsEndError", "The operation has been aborted or has encountered a problem."},
    {"QBOpsEndSuccess", "The operation completed successfully"},
    {"QBOpsEndCounts", "%s of %s items done, %s not done."},
    {"QBOpsTrdDlgItemsToDo", "Number of items to do: %s"},
    {"QBOpsTrdDlgItemsDone", "Number of items done: %s"},
    {"QBOpsTrdDlgFrom", "From: %s"},
    {"QBOpsTrdDlgTo", "To: %s"},
    {"QBOpsTrdDlgAvgSpeed", "Average speed: %s KB/s"},
    {"QBOpsTrdDlgRemainTime", "Remaining time: %s"},
    {"QBOpsTrdDlgGather", "Quillbarrow [gathering info]"},
    {"QBOpsTrdDlgVolToDo", "Volume to do: %s"},
    {"QBOpsTrdDlgVolDone", "Volume done: %s"},
    {"QBOpsTrdDlgCurSize", "Current item size: %s"},
    {"QBUnitByte", "B"},
    {"QBOpsTrdDlgBarItem", "Current item: %p%"},
    {"QBOpsTrdDlgBarTotal", "Whole operation: %p%"},
};

// The operation threads alive that were made on the GUI thread (an engine run inside another
// operation shares that one's control).
QMutex g_liveLock;
QSet<TThreadWithDesktopAlert *> g_liveOperations;

int &windowCounter()
{
    static int count = 0;
    return count;
}

QString withArg(const QString &key, const QString &arg)
{
    QString t = qbText(key);
    const int at = t.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        t.replace(at, 2, arg);
    return t;
}

QString groupedNumber(qint64 n)
{
    return QLocale::system().toString(n);
}

void setTaskbarState(TaskbarProgressState state) { TaskbarProgress::instance().setState(state); }

QWidget *visibleMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

// Runs `show`, which shows a window meant to be seen, not typed into: the keys stay with the
// window the user works in. Such windows ask not to be activated; a platform that activates
// every shown window all the same gives the activation back.
template <class Show>
void showLeavingKeys(Show show)
{
    QPointer<QWidget> working = QApplication::activeWindow();
    show();
    if (working && working->isVisible())
        working->activateWindow();
}

// The confirmation dialog of operations; after Rename the new path is read back within the
// same GUI call.
TQuestionAnswer confirmationDialog(QWidget *parent, const TOperationQuestion &q)
{
    TfrmConfirmDialog dialog(parent);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.MemLog->setPlainText(q.log);
    ConfirmDialogRenameTarget = q.fileToRename;
    dialog.Design(q.buttons, q.type, q.text, QString());
    TQuestionAnswer a;
    a.result = TDlgMessModalResult(dialog.ShowModal());
    if (a.result == dmmrRename)
        a.renameTarget = ConfirmDialogRenameTarget;
    ConfirmDialogRenameTarget.clear();
    return a;
}

// The one question that is a choice between two ways on rather than a confirmation: not enough
// free space for the whole operation. Command link 100 cancels (the default), 101 goes on.
TQuestionAnswer diskSpaceTaskDialog(QWidget *parent, const TOperationQuestion &)
{
    TTaskDialog dialog;
    dialog.Instruction = qbText(QStringLiteral("QBOpsTrdErrDiskFullTitle"));
    dialog.Content = qbText(QStringLiteral("QBOpsTrdErrDiskFullHint"));
    dialog.CustomButtons = qbText(QStringLiteral("QBOpsTrdErrDiskFullCancelTitle")) + QStringLiteral("\\n")
                           + qbText(QStringLiteral("QBOpsTrdErrDiskFullCancelHint")) + u'\n'
                           + qbText(QStringLiteral("QBOpsTrdErrDiskFullContinueTitle")) + QStringLiteral("\\n")
                           + qbText(QStringLiteral("QBOpsTrdErrDiskFullContinueHint"));
    const int answer = dialog.Execute({}, FirstCustomButtonId, {TDF_USE_COMMAND_LINKS, TDF_ALLOW_DIALOG_CANCELLATION},
                                      ticWarning, tficNone, 0, 0, parent);
    return TQuestionAnswer{answer == FirstCustomButtonId + 1 ? dmmrOK : dmmrCancel, {}};
}

} // namespace

TQuestionAnswer OperationQuestionDialog(QWidget *parent, const TOperationQuestion &question)
{
    if (question.key == QLatin1String(DiskSpaceQuestionKey))
        return diskSpaceTaskDialog(parent, question);
    return confirmationDialog(parent, question);
}

void TOperationControl::setPaused(bool paused)
{
    QMutexLocker lock(&m_mutex);
    m_paused = paused;
    if (!paused)
        m_resumed.wakeAll();
}

bool TOperationControl::isPaused() const
{
    QMutexLocker lock(&m_mutex);
    return m_paused;
}

void TOperationControl::waitWhilePaused()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_paused || bCancel)
            return;
    }
    if (publishAtPause)
        publishAtPause();
    QMutexLocker lock(&m_mutex);
    m_workerAtPause = true;
    m_atPause.wakeAll();
    while (m_paused && !bCancel)
        m_resumed.wait(&m_mutex, 200);
    m_workerAtPause = false;
}

void TOperationControl::holdWhilePaused()
{
    QMutexLocker lock(&m_mutex);
    while (m_paused && !bCancel)
        m_resumed.wait(&m_mutex, 200);
}

bool TOperationControl::waitForWorkerAtPause(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // In slices: a worker that ends meanwhile never comes to the pause, and says so by its flag.
    while (m_paused && !m_workerAtPause && !bCancel && !EveryOpAreDone && !deadline.hasExpired())
        m_atPause.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(50, deadline.remainingTime())));
    return m_workerAtPause;
}

void TOperationControl::cancel()
{
    bCancel = true;
    QMutexLocker lock(&m_mutex);
    m_resumed.wakeAll();
}

void TOperationControl::publish(const TOperationProgress &progress)
{
    {
        QMutexLocker lock(&m_mutex);
        QString lastProblem = std::move(m_progress.LastProblem);
        m_progress = progress;
        if (m_progress.LastProblem.isEmpty())
            m_progress.LastProblem = std::move(lastProblem);
    }
    if (onPublished)
        onPublished(progress);
}

void TOperationControl::noteProblem(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_progress.LastProblem = text;
}

TOperationProgress TOperationControl::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

TThreadWithDesktopAlert::TThreadWithDesktopAlert(QObject *parent)
    : QThread(parent), m_control(std::make_shared<TOperationControl>())
{
    connect(this, &QThread::finished, this, &TThreadWithDesktopAlert::workFinished, Qt::QueuedConnection);
    if (isGuiThread()) {
        QMutexLocker lock(&g_liveLock);
        g_liveOperations.insert(this);
    }
}

TThreadWithDesktopAlert::~TThreadWithDesktopAlert()
{
    {
        QMutexLocker lock(&g_liveLock);
        g_liveOperations.remove(this);
    }
    wait();
}

void TThreadWithDesktopAlert::workFinished()
{
    Q_EMIT OnThreadEnds(this);
    if (FreeOnTerminate)
        deleteLater();
}

int ProgressWindowCount() { return windowCounter(); }

void CancelAllOperations()
{
    QMutexLocker lock(&g_liveLock);
    for (TThreadWithDesktopAlert *thread : std::as_const(g_liveOperations))
        thread->control()->cancel();
}

bool WaitForOperationsToEnd(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<TThreadWithDesktopAlert *> threads;
    {
        QMutexLocker lock(&g_liveLock);
        threads = g_liveOperations.values();
    }
    bool all = true;
    for (TThreadWithDesktopAlert *thread : threads)
        all = thread->wait(deadline) && all;
    return all;
}

std::function<TQuestionAnswer(QWidget *, const TOperationQuestion &)> &TfrmFileOpProgr::questionDialog()
{
    static std::function<TQuestionAnswer(QWidget *, const TOperationQuestion &)> dialog = OperationQuestionDialog;
    return dialog;
}

std::function<void(const QString &, const QString &, bool)> &TfrmFileOpProgr::desktopAlert()
{
    static std::function<void(const QString &, const QString &, bool)> alert =
        ShowOperationEndAlert;
    return alert;
}

void ShowOperationEndAlert(const QString &title, const QString &text, bool error)
{
    // System colours: button face for the window, active caption for the caption strip.
    constexpr TColor clBtnFace = 0xFF00000F;
    constexpr TColor clActiveCaption = 0xFF000002;
    constexpr int displayMs = 5000;

    // Owned by the main window when there is one (never by a progress window: it goes away
    // right after this); either way it frees itself once it has closed.
    QWidget *mainWindow = visibleMainWindow();
    auto *alert = new TSpTBXDesktopAlert(mainWindow);
    alert->AutoFree = true;
    alert->Font = mainWindow ? mainWindow->font() : QApplication::font();
    alert->HeaderFont = alert->Font;
    alert->HeaderFont.setBold(true);
    alert->Colors.WindowFrom = alert->Colors.WindowTo = clBtnFace;
    alert->Colors.CaptionFrom = alert->Colors.CaptionTo = clActiveCaption;
    alert->HeaderText = title;
    alert->MessageText = text;
    const int iconSize = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    alert->Image = QApplication::style()
                       ->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation)
                       .pixmap(iconSize, iconSize);
    alert->StyleHandler()->DisplayDuration = displayMs;
    showLeavingKeys([alert] { alert->Execute(); });
    // The texts take the skin's text colour of panels, as the rest of the skinned window.
    const TColor skinText = SkinManager().CurrentSkin().Options(skncPanel, sknsNormal).TextColor;
    if (skinText != clNone && alert->Form()) {
        for (QLabel *label : {alert->Form()->lblHeader, alert->Form()->lblText}) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, TColorToQColor(skinText));
            label->setPalette(pal);
        }
    }
}

TfrmFileOpProgr::TfrmFileOpProgr(QWidget *parent)
    // A dialog: the X11 platform names the window it is transient for only for dialogs.
    : QDialog(parent, Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_control(std::make_shared<TOperationControl>())
{
    setObjectName(QStringLiteral("frmFileOpProgr"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(506, 280);
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(this);
    m_statusGroup = group;
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *panels = new QHBoxLayout(group);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    auto label = [this](const char *name, QVBoxLayout *into) {
        auto *l = new TEllipsisLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        into->addWidget(l);
        return l;
    };
    lblItemsToDo = label("lblItemsToDo", left);
    lblItemsDone = label("lblItemsDone", left);
    lblAvgSpeed = label("lblAvgSpeed", left);
    lblRemainTime = label("lblRemainTime", left);
    lblVolToDo = label("lblVolToDo", right);
    lblVolDone = label("lblVolDone", right);
    lblCurSize = label("lblCurSize", right);
    right->addStretch();
    panels->addLayout(left, 1);
    panels->addLayout(right, 1);
    layout->addWidget(group);
    GgParFichier = new QProgressBar(this);
    GgParFichier->setObjectName(QStringLiteral("GgParFichier"));
    GgParFichier->setFormat(qbText(QStringLiteral("QBOpsTrdDlgBarItem")));
    layout->addWidget(GgParFichier);
    QFont bold = font();
    bold.setBold(true);
    lblFichierEnCours = new QLabel(this);
    lblFichierEnCours->setObjectName(QStringLiteral("lblFichierEnCours"));
    lblFichierEnCours->setFont(bold);
    lblFichierEnCours->setTextFormat(Qt::PlainText);
    lblFichierEnCree = new QLabel(this);
    lblFichierEnCree->setObjectName(QStringLiteral("lblFichierEnCree"));
    lblFichierEnCree->setFont(bold);
    lblFichierEnCree->setTextFormat(Qt::PlainText);
    layout->addWidget(lblFichierEnCours);
    layout->addWidget(lblFichierEnCree);
    GgGenerale = new QProgressBar(this);
    GgGenerale->setObjectName(QStringLiteral("GgGenerale"));
    GgGenerale->setFormat(qbText(QStringLiteral("QBOpsTrdDlgBarTotal")));
    layout->addWidget(GgGenerale);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    auto button = [this, bar](const char *name, const char *text) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(100, 26);
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    // Resume takes the place of Pause, so that Cancel never moves under the user's pointer.
    BtnPause = button("BtnPause", "&Pause");
    btnResume = button("btnResume", "&Resume");
    btnCancel = button("btnCancel", "&Cancel");
    btnResume->hide();
    layout->addLayout(bar);
    connect(BtnPause, &QPushButton::clicked, this, &TfrmFileOpProgr::BtnPauseClick);
    connect(btnResume, &QPushButton::clicked, this, &TfrmFileOpProgr::btnResumeClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmFileOpProgr::btnCancelClick);
    // A skin chosen while the window shows reaches it too (its colours are set when it shows).
    connect(&SkinManager(), &TSpTBXSkinManager::skinChanged, this, [this] {
        if (isVisible())
            ApplyThemeToControlTree(this);
    });
    for (QLabel *l : findChildren<QLabel *>())
        l->setTextInteractionFlags(Qt::NoTextInteraction);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmFileOpProgr::Timer1Timer);
    Timer1->start();

    // The question belongs to this window (whatever window is active): it closes with the work.
    confirmAbort = [this] {
        return AppMessageBox(qbText(QStringLiteral("QBOpsConfirmAbort")), MB_YESNO | MB_ICONQUESTION, this) == IDYES;
    };
    windowCounter() += 1;
    m_counted = true;
    if (isGuiThread())
        m_starter = QApplication::activeWindow();
    setTaskbarState(TaskbarProgressState::Normal);
    m_startTick = QDateTime::currentMSecsSinceEpoch();
    DKLCLanguageChanged();
}

TfrmFileOpProgr::~TfrmFileOpProgr()
{
    if (m_counted && !m_ended)
        windowCounter() = qMax(0, windowCounter() - 1);
}

void TfrmFileOpProgr::DKLCLanguageChanged()
{
    setLayoutDirection(CatalogueLayoutDirection());
}

void TfrmFileOpProgr::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        DKLCLanguageChanged();
        // The operation's name in the caption follows at once, not at the next tick.
        if (m_control->ThreadRunning && !m_ended && isVisible())
            refreshTitleAndGauge();
    }
    QDialog::changeEvent(event);
}

class TfrmFileOpProgr::QuestionScope
{
public:
    explicit QuestionScope(TfrmFileOpProgr *window) : m_window(window) { m_window->m_openQuestions += 1; }
    ~QuestionScope()
    {
        m_window->m_openQuestions -= 1;
        if (m_window->m_openQuestions == 0 && m_window->m_releaseWanted)
            m_window->deleteLater();
    }
    QuestionScope(const QuestionScope &) = delete;
    QuestionScope &operator=(const QuestionScope &) = delete;

private:
    TfrmFileOpProgr *m_window;
};

void TfrmFileOpProgr::release()
{
    // A question open in a nested event loop holds the window (the dialog is its child, and the
    // code that opened it reads the answer and the window after it): it closes, and the window
    // goes once that code has returned.
    if (m_openQuestions > 0) {
        m_releaseWanted = true;
        closeOpenQuestions();
        return;
    }
    deleteLater();
}

void TfrmFileOpProgr::closeOpenQuestions()
{
    for (QDialog *dialog : findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible())
            dialog->reject();
}

void TfrmFileOpProgr::setCurrentThread(TThreadWithDesktopAlert *thread)
{
    m_thread = thread;
    if (!thread)
        return;
    m_control = thread->control();
    connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, this, &TfrmFileOpProgr::ThreadEnded);
}

TQuestionAnswer TfrmFileOpProgr::ask(const TOperationQuestion &question)
{
    // Given up (the application quits, or the operation was cancelled before the question
    // showed), the question counts as answered "Cancel": a waiting worker never deadlocks.
    auto control = m_control;
    return askOnGuiThread<TQuestionAnswer>([this, &question] { return DisplayMessage(question); },
                                           TQuestionAnswer{dmmrCancel, {}}, [control] { return bool(control->bCancel); });
}

TQuestionAnswer TfrmFileOpProgr::DisplayMessage(const TOperationQuestion &question)
{
    // A question shows the window at once (it may not have shown yet).
    if (!isVisible() && m_control->ThreadRunning)
        show();
    const QuestionScope open(this);
    if (isVisible())
        refreshProgress();
    if (question.type == dtError)
        setTaskbarState(TaskbarProgressState::Error);
    const TQuestionAnswer answer = questionDialog()(this, question);
    if (question.type == dtError)
        setTaskbarState(TaskbarProgressState::Normal);
    return answer;
}

int TfrmFileOpProgr::AskForPassword(const QString &Filename, QString &Password)
{
    auto ask = [this, &Filename, &Password] {
        show();
        const QuestionScope open(this);
        QPointer<TformGetPassword> dialog = new TformGetPassword(this);
        dialog->ArcPathName = Filename;
        const int result = dialog->ShowModal();
        // Gone meanwhile (with its window), the dialog gave no password.
        const bool gone = !dialog;
        Password = !gone && result == 1 ? dialog->TntEdTypePwd->text() : QString();
        delete dialog;
        return gone ? 2 : result;
    };
    // From the worker the question waits for the GUI thread; a cancelled operation gives up.
    auto control = m_control;
    return askOnGuiThread<int>(ask, 2, [control] { return bool(control->bCancel); });
}

void TfrmFileOpProgr::ExecuteTerminatingAction()
{
    hideKeepingKeys();
    if (LastActionToExecute) {
        // The main window comes forward before it refreshes its panes.
        if (QWidget *main = visibleMainWindow())
            main->activateWindow();
        LastActionToExecute();
    }
}

void TfrmFileOpProgr::hideKeepingKeys()
{
    // A hidden window that still had the keyboard would swallow every key pressed after it.
    const bool hadKeys = isActiveWindow();
    hide();
    if (hadKeys)
        if (QWidget *main = visibleMainWindow())
            main->activateWindow();
}

qint64 TfrmFileOpProgr::CalcTransfertDebit(qint64 TimeElapsed_ms, qint64 VolumeDone)
{
    if (TimeElapsed_ms <= 0 || VolumeDone < 0)
        return 0;
    return VolumeDone * 1000 / TimeElapsed_ms / 1024;
}

void TfrmFileOpProgr::Timer1Timer()
{
    if (!m_control->ThreadRunning || m_ended)
        return;
    if (!isVisible()) {
        // Shown because the work takes a while, not because it needs the user.
        showLeavingKeys([this] { show(); });
        Timer1->setInterval(500);
    }
    refreshProgress();
    // One taskbar button for every window: each shows its share.
    if (windowCounter() == 0) {
        windowCounter() = 1;
        m_counted = true;
        setTaskbarState(TaskbarProgressState::Normal);
    }
    TaskbarProgress::instance().setValue(GgGenerale->value() / windowCounter());
}

namespace
{
int overallPercent(const TOperationProgress &p)
{
    return p.VolTotal > 0 ? int(qBound(qint64(0), p.VolDone * 100 / p.VolTotal, qint64(100))) : 0;
}

// The caption: the operation, in the language of the moment, and how far it is. While a question
// is open the work stands at a step of its own: the caption names it, never the gathering.
QString progressTitle(const TOperationProgress &p, bool questionOpen)
{
    if (p.VolDone == 0 && p.gatherTitleUntilFirstProgress && !questionOpen)
        return qbText(QStringLiteral("QBOpsTrdDlgGather"));
    const QString name = p.sOperationKey.isEmpty() ? p.sOperation : qbText(p.sOperationKey);
    return name + u' ' + QString::number(overallPercent(p)) + u'%';
}

// What the end box says of an operation that did not do everything: the counts, and the last
// failure the user was told of.
QString endFailureDetails(const TOperationProgress &p)
{
    QString text;
    if (p.ItemsDone >= 0 && p.ItemsNotDone >= 0)
        text += u'\n' + fillTextPlaces(qbText(QStringLiteral("QBOpsEndCounts")),
                                       {groupedNumber(p.ItemsDone), groupedNumber(p.ItemsDone + p.ItemsNotDone),
                                        groupedNumber(p.ItemsNotDone)});
    // The items not done, the first ones by name with their reason, then the last failure told
    // (unless it is one of them).
    for (const QString &item : p.NotDoneItems)
        text += u'\n' + item;
    const qint64 unnamed = p.ItemsNotDone - p.NotDoneItems.size();
    if (!p.NotDoneItems.isEmpty() && unnamed > 0)
        text += u'\n' + QStringLiteral("\u2026");
    if (!p.LastProblem.isEmpty() && !p.NotDoneItems.contains(p.LastProblem))
        text += u'\n' + p.LastProblem;
    return text;
}
} // namespace

void TfrmFileOpProgr::refreshTitleAndGauge()
{
    const TOperationProgress p = m_control->snapshot();
    GgGenerale->setValue(overallPercent(p));
    setWindowTitle(progressTitle(p, questionOpen()));
}

void TfrmFileOpProgr::refreshProgress()
{
    const auto fit = qScopeGuard([this] { fitWidthToColumns(); });
    const TOperationProgress p = m_control->snapshot();
    const int overall = overallPercent(p);
    GgGenerale->setValue(overall);
    GgParFichier->setValue(p.CurrentFileSize > 0 ? int(qBound(qint64(0), p.CurrentFileProgress * 100 / p.CurrentFileSize, qint64(100))) : 0);
    lblItemsToDo->setText(withArg(QStringLiteral("QBOpsTrdDlgItemsToDo"), QString::number(p.NbTotFiles)));
    lblItemsDone->setText(withArg(QStringLiteral("QBOpsTrdDlgItemsDone"), QString::number(p.NbDoneFiles)));
    const QFontMetrics fm(lblFichierEnCours->font());
    const int width = qMax(100, lblFichierEnCours->width());
    lblFichierEnCours->setText(fm.elidedText(withArg(QStringLiteral("QBOpsTrdDlgFrom"), p.FichierSrcEnCours), Qt::ElideMiddle, width));
    lblFichierEnCree->setText(p.toLabel.isEmpty() ? QString()
                                                  : fm.elidedText(withArg(QStringLiteral("QBOpsTrdDlgTo"), p.toLabel), Qt::ElideMiddle, width));
    setWindowTitle(progressTitle(p, questionOpen()));
    if (p.VolDone == 0) {
        lblAvgSpeed->setText(withArg(QStringLiteral("QBOpsTrdDlgAvgSpeed"), QStringLiteral("0")));
        lblRemainTime->setText(withArg(QStringLiteral("QBOpsTrdDlgRemainTime"), QStringLiteral("?")));
        lblVolToDo->setText(withArg(QStringLiteral("QBOpsTrdDlgVolToDo"), operationSizeText(p.VolTotal)));
        lblVolDone->setText(withArg(QStringLiteral("QBOpsTrdDlgVolDone"), QStringLiteral("0")));
        lblCurSize->setText(withArg(QStringLiteral("QBOpsTrdDlgCurSize"), QStringLiteral("0")));
        return;
    }
    if (!p.countsBytes) {
        for (QLabel *l : {lblVolToDo, lblVolDone, lblCurSize, lblAvgSpeed, lblRemainTime})
            l->setText(QStringLiteral("--"));
        return;
    }
    lblVolToDo->setText(withArg(QStringLiteral("QBOpsTrdDlgVolToDo"), operationSizeText(p.VolTotal)));
    lblVolDone->setText(withArg(QStringLiteral("QBOpsTrdDlgVolDone"), operationSizeText(p.VolDone)));
    lblCurSize->setText(withArg(QStringLiteral("QBOpsTrdDlgCurSize"), operationSizeText(p.VolCurFile)));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastCalcDebitTime >= 1000) {
        if (m_lastCalcDebitTime == 0) {
            m_lastCalcDebitTime = m_startTick;
            m_lastCalcDebitVolume = 0;
        }
        const qint64 speed = CalcTransfertDebit(now - m_lastCalcDebitTime, p.VolDone - m_lastCalcDebitVolume);
        lblAvgSpeed->setText(withArg(QStringLiteral("QBOpsTrdDlgAvgSpeed"), groupedNumber(speed)));
        m_lastCalcDebitTime = now;
        m_lastCalcDebitVolume = p.VolDone;
        if (speed != 0) {
            const qint64 seconds = (p.VolTotal - p.VolDone) / 1024 / speed;
            lblRemainTime->setText(withArg(QStringLiteral("QBOpsTrdDlgRemainTime"),
                                           QTime(0, 0).addSecs(int(qMin<qint64>(seconds, 86399))).toString(QStringLiteral("hh:mm:ss"))));
        }
    }
}

void TfrmFileOpProgr::showPausedState()
{
    const bool paused = m_control->isPaused();
    BtnPause->setVisible(!paused);
    btnResume->setVisible(paused);
    if (!m_ended)
        setTaskbarState(paused ? TaskbarProgressState::Paused : TaskbarProgressState::Normal);
}

void TfrmFileOpProgr::BtnPauseClick()
{
    m_control->setPaused(true);
    showPausedState();
}

void TfrmFileOpProgr::btnResumeClick()
{
    m_control->setPaused(false);
    showPausedState();
}

void TfrmFileOpProgr::btnCancelClick()
{
    if (m_control->bCancel || m_ended)
        return;
    const QuestionScope open(this);
    if (ProcessEnding()) {
        // Nobody is asked any more: the operation stops.
        m_control->cancel();
        m_control->setPaused(false);
        showPausedState();
        return;
    }
    // The work waits while the user decides, then runs again whatever the answer, also when it
    // had been paused before: "No" goes on with the work, "Yes" lets it stop at once. The question
    // comes over what is done by then: the worker tells its counters as it stops (a worker busy
    // in a long step is not waited for; its counters show at the next tick).
    m_control->setPaused(true);
    showPausedState();
    m_control->waitForWorkerAtPause(AbortQuestionWaitMs);
    if (isVisible())
        refreshProgress();
    QApplication::alert(this);
    const bool abort = confirmAbort ? confirmAbort() : true;
    // Ended meanwhile (the question closed with it): the end was told, and stands.
    if (abort && !m_ended)
        m_control->cancel();
    m_control->setPaused(false);
    showPausedState();
}

void TfrmFileOpProgr::closeEvent(QCloseEvent *event)
{
    if (isVisible() && !m_ended && ProcessEnding()) {
        m_control->cancel();
    } else if (isVisible() && !m_ended) {
        event->ignore();
        btnCancelClick();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmFileOpProgr::setVisible(bool visible)
{
    if (visible && !m_captionsGiven) {
        m_captionsGiven = true;
        FontConfigurationPreload::wait();
        m_statusGroup->setTitle(QStringLiteral("Status"));
        TextCatalogue::instance().translateForm(this);
    }
    if (visible && !isVisible())
        standInFrontOfStarter();
    QDialog::setVisible(visible);
}

void TfrmFileOpProgr::standInFrontOfStarter()
{
    // A window manager keeps a window over the one it is transient for, also when that one is
    // raised (the keys given back to the list raise it). The window keeps no parent widget: it
    // lives as long as its operation, not as its starter.
    QWidget *starter = m_starter && m_starter->isVisible() ? m_starter->window() : visibleMainWindow();
    if (!starter || starter == this || !starter->windowHandle()) {
        // A process without a window of its own (the operation run elevated): no list to keep the
        // keys in; the window comes forward as any new window does.
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        return;
    }
    create();
    if (QWindow *own = windowHandle())
        own->setTransientParent(starter->windowHandle());
}

void TfrmFileOpProgr::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitHeightToLabels();
    ApplyThemeToControlTree(this);
}

// The window is as high as its labels need in its font, and no higher.
void TfrmFileOpProgr::fitHeightToLabels()
{
    layout()->activate();
    resize(width(), layout()->totalSizeHint().height());
}

// The two columns show their counters whole: the window widens for the widest (each column
// keeps half of the width), never past the screen, and never narrows while it is shown. What is
// still too long ends with an ellipsis.
void TfrmFileOpProgr::fitWidthToColumns()
{
    if (!isVisible())
        return;
    int missing = 0;
    for (QLabel *l : {lblItemsToDo, lblItemsDone, lblAvgSpeed, lblRemainTime, lblVolToDo, lblVolDone, lblCurSize})
        missing = qMax(missing, l->fontMetrics().horizontalAdvance(l->text()) - l->contentsRect().width());
    if (missing <= 0)
        return;
    int wanted = width() + 2 * missing;
    if (const QScreen *s = screen())
        wanted = qMin(wanted, s->availableGeometry().width() - (frameGeometry().width() - width()));
    if (wanted > width())
        resize(wanted, height());
}

QString TEllipsisLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TEllipsisLabel::minimumSizeHint() const
{
    // Any width: the text ends with an ellipsis rather than widening the window.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize TEllipsisLabel::sizeHint() const
{
    return {0, QLabel::sizeHint().height()};
}

void TEllipsisLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void TfrmFileOpProgr::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmFileOpProgr::ThreadEnded(TThreadWithDesktopAlert *thread)
{
    // The window ends on the operation's last counters, not on those of its last timer tick (a
    // short operation would otherwise end on "0%"). A window never shown takes only its title and
    // gauge: its labels would measure text, and reading the fonts costs a short operation its start.
    if (isVisible())
        refreshProgress();
    else
        refreshTitleAndGauge();
    m_ended = true;
    closeOpenQuestions();
    ExecuteTerminatingAction();
    m_control->ThreadRunning = false;
    hideKeepingKeys();
    if (m_counted)
        windowCounter() = qMax(0, windowCounter() - 1);
    m_counted = false;
    if (windowCounter() == 0) {
        TaskbarProgress::instance().setValue(0);
        setTaskbarState(TaskbarProgressState::None);
    }
    if (!ShowDesktopAlert || m_control->bAskedForElevation)
        return;
    const QString endKey = thread ? thread->operationEndKey() : QStringLiteral("QBOpsEnd");
    const bool error = m_control->bCancel || m_control->anyFailure || (thread && thread->endedWithError());
    desktopAlert()(QCoreApplication::applicationName() + QStringLiteral(" - ") + qbText(endKey),
                   error ? qbText(QStringLiteral("QBOpsEndError")) + endFailureDetails(m_control->snapshot())
                         : qbText(QStringLiteral("QBOpsEndSuccess")),
                   error);
}

QString operationSizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes) + QStringLiteral(" (") + groupedNumber(bytes) + u' '
           + qbText(QStringLiteral("QBUnitByte")) + u')';
}

} // namespace qb
