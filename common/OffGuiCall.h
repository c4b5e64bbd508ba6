// SPDX-License-Identifier: GPL-3.0-or-later
// Calls that may block on a user's path (stat, access, a listing, free space) run on a worker:
// the GUI thread asks, goes on, and gets the answer as a queued call when (if ever) it comes.
//
// A worker stuck on a mount that stopped answering keeps only its own thread; its answer, should
// it come, is dropped once the object that asked has gone. Callers that may ask again before an
// answer keep a `TLatestAnswer` so that an older answer never overrides a newer question.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace qb
{

// Runs `work()` on a thread of its own; `done(result)` runs on the GUI thread afterwards, unless
// `context` (when given) has been destroyed meanwhile.
template <typename Work, typename Done> void runOffGui(QObject *context, Work work, Done done)
{
    QPointer<QObject> guard(context ? context : QCoreApplication::instance());
    std::thread([guard = std::move(guard), work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // The application outlives every window: the answer travels through it.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    }).detach();
}

// The same with a time limit: `done` runs once, with the answer when it comes within `timeoutMs`,
// else with an empty optional at the limit (the late answer is then dropped).
template <typename T, typename Work, typename Done>
void runOffGuiWithin(QObject *context, int timeoutMs, Work work, Done done)
{
    auto state = std::make_shared<std::pair<bool, Done>>(false, std::move(done));
    runOffGui(context, std::move(work), [state](T result) {
        if (!std::exchange(state->first, true))
            state->second(std::optional<T>(std::move(result)));
    });
    QTimer::singleShot(timeoutMs, context ? context : QCoreApplication::instance(), [state] {
        if (!std::exchange(state->first, true))
            state->second(std::optional<T>());
    });
}

// A question put to a worker whose asker first waits a moment for it, then lets the worker post
// the answer to the GUI thread (to `onArrival`) when it comes.
template <typename T> struct TOffGuiQuestion {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<T> answer;
    bool posted = false;             // the asker stopped waiting: the answer travels as a queued call
    std::function<void()> onArrival; // GUI thread only
};

template <typename T, typename Work> std::shared_ptr<TOffGuiQuestion<T>> askWorker(Work work)
{
    auto q = std::make_shared<TOffGuiQuestion<T>>();
    std::thread([q, work = std::move(work)]() mutable {
        T result = work();
        std::unique_lock lock(q->mutex);
        q->answer = std::move(result);
        if (!q->posted) {
            q->arrived.notify_all();
            return;
        }
        lock.unlock();
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [q] {
                    if (q->onArrival)
                        std::exchange(q->onArrival, {})();
                },
                Qt::QueuedConnection);
    }).detach();
    return q;
}

// The answer when it comes within `ms`; else nothing, and the worker will post it.
template <typename T> std::optional<T> waitBriefly(TOffGuiQuestion<T> &q, int ms)
{
    std::unique_lock lock(q.mutex);
    q.arrived.wait_for(lock, std::chrono::milliseconds(ms), [&q] { return q.answer.has_value(); });
    if (!q.answer)
        q.posted = true;
    return q.answer;
}

// A call that answers at once on a healthy disk: `work()` runs on a worker and the GUI thread waits
// `briefMs` for it (far below what a user notices), returning the answer when it came. Otherwise
// nothing is returned and `late(answer)` runs on the GUI thread when the answer comes within
// `timeoutMs`, or `late()` with nothing at that limit, unless `context` has gone.
template <typename T, typename Work, typename Late>
std::optional<T> askOffGui(QObject *context, int briefMs, int timeoutMs, Work work, Late late)
{
    auto q = askWorker<T>(std::move(work));
    if (std::optional<T> now = waitBriefly(*q, briefMs))
        return now;
    QObject *owner = context ? context : QCoreApplication::instance();
    auto finish = std::make_shared<std::function<void(std::optional<T>)>>(std::move(late));
    q->onArrival = [guard = QPointer<QObject>(owner), finish, q = q.get()] {
        if (guard && *finish)
            std::exchange(*finish, {})(q->answer);
    };
    QTimer::singleShot(std::max(0, timeoutMs - briefMs), owner, [finish] {
        if (*finish)
            std::exchange(*finish, {})(std::nullopt);
    });
    return std::nullopt;
}

// The program's windows take no input while the GUI thread waits for work done elsewhere (those
// that `spared` names excepted); afterwards the widget that had the keyboard has it again, as
// disabling its window took it away. So does the widget each window would give the keyboard to
// when it is next activated: right after a question closes, no window has the keyboard until the
// window manager hands it back, and a window that lost its own focus widget meanwhile would take
// the next key itself instead of passing it to the list it came from.
class TInputPause
{
public:
    explicit TInputPause(const std::function<bool(const QWidget *)> &spared = {})
        : m_focus(QApplication::focusWidget())
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isEnabled() && !(spared && spared(w))) {
                m_paused.append(Paused{w, w->focusWidget()});
                w->setEnabled(false);
            }
    }
    ~TInputPause()
    {
        for (const Paused &p : std::as_const(m_paused)) {
            if (!p.window)
                continue;
            p.window->setEnabled(true);
            if (p.focus && !p.window->focusWidget() && p.focus->window() == p.window && p.focus->isVisible() &&
                p.focus->isEnabled())
                p.focus->setFocus(Qt::OtherFocusReason);
        }
        // Unless the wait moved the keyboard on itself (a question, a window that showed).
        QWidget *now = QApplication::focusWidget();
        if (m_focus && m_focus->isVisible() && m_focus->isEnabled() && (!now || now == m_focus->window()))
            m_focus->setFocus(Qt::OtherFocusReason);
    }
    TInputPause(const TInputPause &) = delete;
    TInputPause &operator=(const TInputPause &) = delete;

private:
    struct Paused {
        QPointer<QWidget> window;
        QPointer<QWidget> focus; // the widget the window gives the keyboard to
    };
    QList<Paused> m_paused;
    QPointer<QWidget> m_focus;
};

// Ends `loop` when the worker's answer arrives, or after `remainingMs`.
template <typename Question> void quitOnAnswer(QEventLoop &loop, Question &q, int remainingMs)
{
    q.onArrival = [loop = QPointer<QEventLoop>(&loop)] {
        if (loop)
            loop->quit();
    };
    QTimer::singleShot(std::max(0, remainingMs), &loop, &QEventLoop::quit);
}

// For callers that need the answer before they go on: `work()` runs on a worker while the GUI
// thread keeps turning its event loop (the program's windows take no input meanwhile, as during a
// foreground operation), at most `timeoutMs`. The answer, or nothing when it did not come in time.
template <typename T, typename Work> std::optional<T> waitOffGui(int timeoutMs, Work work, int briefMs = 20)
{
    auto q = askWorker<T>(std::move(work));
    if (std::optional<T> now = waitBriefly(*q, briefMs))
        return now;
    QEventLoop loop;
    quitOnAnswer(loop, *q, timeoutMs - briefMs);
    {
        TInputPause pause;
        loop.exec();
    }
    std::lock_guard lock(q->mutex);
    return q->answer;
}

// The same for a wait the user may end: after `showAfterMs` a window naming what is waited for
// (`label`) shows with Cancel, which ends the wait at once (the worker's late answer is dropped).
// The answer; nothing when it did not come in time or when the user cancelled (`cancelled` says
// which).
template <typename T, typename Work>
std::optional<T> waitOffGuiCancellable(const QString &label, int timeoutMs, Work work, bool *cancelled,
                                       int showAfterMs = 300, int briefMs = 20)
{
    if (cancelled)
        *cancelled = false;
    auto q = askWorker<T>(std::move(work));
    if (std::optional<T> now = waitBriefly(*q, briefMs))
        return now;
    QEventLoop loop;
    quitOnAnswer(loop, *q, timeoutMs - briefMs);
    bool userCancelled = false;
    {
        TInputPause pause;
        QProgressDialog wait(label, QApplication::translate("QDialogButtonBox", "Cancel"), 0, 0);
        wait.setObjectName(QStringLiteral("dlgWaitOffGui"));
        wait.setWindowModality(Qt::ApplicationModal);
        wait.setAutoClose(false);
        wait.setAutoReset(false);
        wait.setMinimumDuration(std::max(0, showAfterMs - briefMs));
        const auto cancel = [&loop, &userCancelled] {
            userCancelled = true;
            loop.quit();
        };
        QObject::connect(&wait, &QProgressDialog::canceled, &loop, cancel);
        QObject::connect(&wait, &QDialog::rejected, &loop, cancel); // Escape

        QTimer::singleShot(std::max(0, showAfterMs - briefMs), &wait, [&wait] { wait.show(); });
        loop.exec();
    }
    if (cancelled)
        *cancelled = userCancelled;
    if (userCancelled)
        return std::nullopt;
    std::lock_guard lock(q->mutex);
    return q->answer;
}

// Numbers the questions of one kind an object asks: only the answer to the latest one counts.
class TLatestAnswer
{
public:
    quint64 ask() { return ++m_latest; }
    bool isLatest(quint64 ticket) const { return ticket == m_latest; }
    // Drops the answers to every question asked so far.
    void forget() { ++m_latest; }

private:
    quint64 m_latest = 0;
};

} // namespace qb
