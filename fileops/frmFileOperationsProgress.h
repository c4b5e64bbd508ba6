// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every long-running operation thread and the progress window that serves it:
// delayed showing, counters read from the thread on a timer, cooperative pause and cancel,
// the thread's questions shown on the GUI thread, the end action and the desktop alert.
#pragma once

#include "common/frmConfirmationdlg.h"

#include <QDialog>
#include <QPointer>
#include <QLabel>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class QGroupBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qb {

// A question that an operation thread puts to the user.
struct TOperationQuestion {
    QString key;            // catalogue key of the text (names the kind of question)
    TBtnTypes buttons;
    TDlgType type = dtConfirmation;
    QString text;           // the filled-in text
    QString fileToRename;   // what the Rename button offers
    QString log;            // secondary text
};

struct TQuestionAnswer {
    TDlgMessModalResult result = dmmrNone;
    QString renameTarget;   // the path that the user chose with Rename
};

// Whoever answers an operation's questions: the progress window on the GUI thread, or a
// scripted answerer in tests.
class IOperationAnswerer
{
public:
    virtual ~IOperationAnswerer() = default;
    virtual TQuestionAnswer ask(const TOperationQuestion &question) = 0;
};

// The counters that the progress window shows; the thread publishes them, the window polls.
struct TOperationProgress {
    qint64 NbTotFiles = 0;
    qint64 NbDoneFiles = 0;
    qint64 VolTotal = 0;
    qint64 VolDone = 0;
    qint64 VolCurFile = 0;
    qint64 CurrentFileSize = 1;
    qint64 CurrentFileProgress = 0;
    QString FichierSrcEnCours;
    QString FichierDstEnCours;
    QString sOperation;
    // The catalogue key of sOperation, when it has one: the caption follows the language.
    QString sOperationKey;
    QString toLabel;        // the "to" line (empty for permanent deletion)
    bool countsBytes = true; // volume counted in bytes (copy, move) rather than in items
    // The caption says "gathering info" until some volume is done (the file operations gather
    // their items first); otherwise it names the operation from the start.
    bool gatherTitleUntilFirstProgress = true;
    // For the end box: the items done and those not done (skipped, refused or not reached);
    // -1 where the operation does not count them.
    qint64 ItemsDone = -1;
    qint64 ItemsNotDone = -1;
    // The last failure put to the user (the item and the system's reason), for the end box.
    QString LastProblem;
    // The first items not done, each with its reason ("item - reason"), for the end box.
    QStringList NotDoneItems;
};

// State shared by an operation thread and its window. Flags are atomics; a pause is a wait of
// the worker at its next check point: threads are never suspended from outside.
class TOperationControl
{
public:
    std::atomic<bool> bCancel{false};
    std::atomic<bool> bAskedForElevation{false};
    std::atomic<bool> ThreadRunning{false};
    std::atomic<bool> EveryOpAreDone{false};
    std::atomic<bool> anyFailure{false}; // an item was skipped after an error or refusal

    void setPaused(bool paused);
    bool isPaused() const;
    // Called by the worker between steps: returns once not paused (or cancelled). When a pause
    // holds it, the worker first tells its counters (publishAtPause), so that the window shows
    // what is done while the user decides.
    void waitWhilePaused();
    // The same for the worker's helpers: they hold, and tell nothing.
    void holdWhilePaused();
    // GUI thread, after setPaused(true): waits at most `timeoutMs` for the worker to stand at
    // the pause with its counters told; false when it did not come (busy in a long step).
    bool waitForWorkerAtPause(int timeoutMs);
    void cancel();
    // Set by the worker before its work (and called on it): publishes its counters.
    std::function<void()> publishAtPause;

    // A publication without a failure of its own keeps the last one told (batches of one
    // operation publish in turn).
    void publish(const TOperationProgress &progress);
    // A failure told outside the counters' publisher, for the end box.
    void noteProblem(const QString &text);
    TOperationProgress snapshot() const;
    // Called on the worker thread after each publish, outside the lock (set before the
    // operation starts): lets an observer react at an exact point of the operation.
    std::function<void(const TOperationProgress &)> onPublished;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_resumed;
    QWaitCondition m_atPause;
    bool m_paused = false;
    bool m_workerAtPause = false;
    TOperationProgress m_progress;
};

class TfrmFileOpProgr;

// A label of the progress window's panels: a text too long for it ends with an ellipsis.
class TEllipsisLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text as painted.
    QString shownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Base of the operation threads. The object lives on the GUI thread; run() works on the worker.
// When the work ends, the end action and the window's end handler run on the GUI thread, then the
// object deletes itself (callers that wait keep the shared control, never the thread pointer).
class TThreadWithDesktopAlert : public QThread
{
    Q_OBJECT
public:
    explicit TThreadWithDesktopAlert(QObject *parent = nullptr);
    ~TThreadWithDesktopAlert() override;

    std::shared_ptr<TOperationControl> control() const { return m_control; }
    // Works under the control of another operation (its window, pause and cancel); before start.
    void shareControl(std::shared_ptr<TOperationControl> control) { m_control = std::move(control); }
    // Key of the text that heads the end alert ("QBOpsEnd" unless a thread knows better).
    virtual QString operationEndKey() const { return QStringLiteral("QBOpsEnd"); }
    // Whether the operation ended badly beyond a cancel (a thread may know better).
    virtual bool endedWithError() const { return false; }

    // The operation owns the object: it deletes itself after its end handler.
    bool FreeOnTerminate = true;

Q_SIGNALS:
    void OnThreadEnds(qb::TThreadWithDesktopAlert *thread);

private Q_SLOTS:
    void workFinished();

protected:
    std::shared_ptr<TOperationControl> m_control;
};

// Number of progress windows whose operation is running.
int ProgressWindowCount();

// Cancels every operation thread alive, as its Cancel button does but without asking (the
// process ends). GUI thread.
void CancelAllOperations();
// Waits for the operation threads alive to end their work, at most `timeoutMs` in all; true when
// every one has. GUI thread (the threads are deleted there).
bool WaitForOperationsToEnd(int timeoutMs);

class TfrmFileOpProgr : public QDialog, public IOperationAnswerer
{
    Q_OBJECT
public:
    explicit TfrmFileOpProgr(QWidget *parent = nullptr);
    ~TfrmFileOpProgr() override;

    void setCurrentThread(TThreadWithDesktopAlert *thread);
    TThreadWithDesktopAlert *CurrentThread() const { return m_thread; }
    std::shared_ptr<TOperationControl> control() const { return m_control; }

    // Flags of the operation this window serves.
    bool bCancel() const { return m_control->bCancel; }
    bool bAskedForElevation() const { return m_control->bAskedForElevation; }
    bool ThreadRunning() const { return m_control->ThreadRunning; }
    bool isPaused() const { return m_control->isPaused(); }

    std::function<void()> LastActionToExecute;
    bool ShowDesktopAlert = true;
    // How long the abort question waits for the worker to stop and tell what it has done.
    static constexpr int AbortQuestionWaitMs = 500;

    // Asked when the user cancels: answers whether to abort. Tests set a scripted answer.
    std::function<bool()> confirmAbort;
    // Shows a question on the GUI thread; the default is the confirmation dialog.
    static std::function<TQuestionAnswer(QWidget *, const TOperationQuestion &)> &questionDialog();
    // Shows the end alert (title, text, error?); the default uses the desktop alert.
    static std::function<void(const QString &, const QString &, bool)> &desktopAlert();

    // IOperationAnswerer: called from the worker; blocks it until the GUI thread answered.
    TQuestionAnswer ask(const TOperationQuestion &question) override;
    TQuestionAnswer DisplayMessage(const TOperationQuestion &question);
    // Asks the password of the archive or server `Filename` in the password dialog; callable
    // from the worker. Answers the dialog's result (1 OK, 2 Cancel) and, after OK, the password.
    int AskForPassword(const QString &Filename, QString &Password);

    void ExecuteTerminatingAction();
    // The owner's end (the thread is going away): deletes the window, once no question it shows
    // is open any more.
    void release();
    // Whether a question of the window (the abort question, a question of the work) is open.
    bool questionOpen() const { return m_openQuestions > 0; }
    static qint64 CalcTransfertDebit(qint64 TimeElapsed_ms, qint64 VolumeDone);

    // The controls, by the names the language files use.
    QPushButton *BtnPause = nullptr;
    QPushButton *btnResume = nullptr;
    QPushButton *btnCancel = nullptr;
    QProgressBar *GgParFichier = nullptr;
    QProgressBar *GgGenerale = nullptr;
    QLabel *lblFichierEnCours = nullptr;
    QLabel *lblFichierEnCree = nullptr;
    QLabel *lblItemsToDo = nullptr;
    QLabel *lblItemsDone = nullptr;
    QLabel *lblAvgSpeed = nullptr;
    QLabel *lblRemainTime = nullptr;
    QLabel *lblVolToDo = nullptr;
    QLabel *lblVolDone = nullptr;
    QLabel *lblCurSize = nullptr;
    QTimer *Timer1 = nullptr;

public Q_SLOTS:
    void BtnPauseClick();
    void btnResumeClick();
    void btnCancelClick();
    void Timer1Timer();
    void ThreadEnded(qb::TThreadWithDesktopAlert *thread);
    // Refreshes the labels from the thread's counters.
    void refreshProgress();
    void refreshTitleAndGauge();
    // The reading order follows the language of the text catalogue.
    void DKLCLanguageChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void setVisible(bool visible) override;
    void changeEvent(QEvent *event) override;

private:
    // Counts a question of the window while it is open; the last one closed carries out a
    // release asked for meanwhile.
    class QuestionScope;
    // The work has ended under its questions: they close unanswered (nothing is left to ask).
    void closeOpenQuestions();
    void showPausedState();
    // Hides the window; when it had the keyboard, the main window takes it back.
    void hideKeepingKeys();
    void fitHeightToLabels();
    void fitWidthToColumns();
    // Keeps the window over the one the operation was started from while it runs.
    void standInFrontOfStarter();

    TThreadWithDesktopAlert *m_thread = nullptr;
    std::shared_ptr<TOperationControl> m_control;
    // The window the user worked in when the operation was made.
    QPointer<QWidget> m_starter;
    bool m_counted = false;
    // The captions are given when the window first shows: a caption measured in a font (the
    // frame's title) would load the fonts, which an operation that ends unseen never needs.
    bool m_captionsGiven = false;
    QGroupBox *m_statusGroup = nullptr;
    bool m_ended = false;
    int m_openQuestions = 0;
    bool m_releaseWanted = false;
    qint64 m_lastLabelTick = 0;
    qint64 m_lastCalcDebitTime = 0;
    qint64 m_lastCalcDebitVolume = 0;
    qint64 m_startTick = 0;
};

// The key of the question asked once before a copy or move when the destination's free space
// is smaller than the work.
inline constexpr const char *DiskSpaceQuestionKey = "QBOpsTrdErrDiskFullTitle";

// The default way of showing an operation's question: the task dialog with its two command
// links for the disk-space question (answers dmmrOK to go on, dmmrCancel otherwise), the
// confirmation dialog for every other question.
TQuestionAnswer OperationQuestionDialog(QWidget *parent, const TOperationQuestion &question);

// The desktop alert at the end of an operation: the header and text given, the information or
// error icon, shown for five seconds without taking the focus; it frees itself.
void ShowOperationEndAlert(const QString &title, const QString &text, bool error);

// Size text: the short form, then the exact number of bytes, as the progress window shows it.
QString operationSizeText(qint64 bytes);

} // namespace qb
