// Calls that may block on a user's path (stat, access, a listing, free space) run on a worker:
// the GUI thread asks, goes on, and gets the answer as a queued call when (if ever) it comes.
//
// A worker stuck on a mount that stopped answering keeps only its own thread; its answer, should
// it come, is dropped once the object that asked has gone. Callers that may ask again before an
// answer keep a `TLatestAnswer` so that an older answer never overrides a newer question.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>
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
