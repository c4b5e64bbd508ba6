// SPDX-License-Identifier: GPL-3.0-or-later
// Worker-to-GUI hand-off: a queued call guarded so that a lost or refused call never leaves its
// worker waiting.
#include "common/GuiThreadCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qb
{

namespace
{

std::atomic_bool g_quitting{false};
std::atomic_bool g_ending{false};

void watchForQuit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { g_quitting = true; });
    });
}

// Shared by the waiting worker and the queued call.
struct Handoff {
    enum class State { Waiting, Running, Done, GivenUp };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Waiting;

    // Moves Waiting -> `to`; false when the other side got there first.
    bool claim(State to)
    {
        std::lock_guard lock(mutex);
        if (state != State::Waiting)
            return false;
        state = to;
        return true;
    }
    void finish(State to)
    {
        {
            std::lock_guard lock(mutex);
            state = to;
        }
        changed.notify_all();
    }
};

// Releases the worker when the last copy of a queued call goes away unrun (the application was
// destroyed with the event still queued).
struct UnrunGuard {
    std::shared_ptr<Handoff> handoff;
    ~UnrunGuard()
    {
        if (handoff && handoff->claim(Handoff::State::GivenUp))
            handoff->changed.notify_all();
    }
};

struct QueuedCall {
    std::shared_ptr<Handoff> handoff;
    std::function<void()> call;
    std::shared_ptr<UnrunGuard> guard;

    void operator()()
    {
        if (!handoff->claim(Handoff::State::Running))
            return; // the worker gave up already
        call();
        handoff->finish(Handoff::State::Done);
    }
};

} // namespace

void MarkProcessEnding()
{
    g_ending = true;
}

bool ProcessEnding()
{
    return g_ending;
}

bool isGuiThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool callOnGuiThread(const std::function<void()> &call, const std::function<bool()> &abandon)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (isGuiThread()) {
        call();
        return true;
    }
    watchForQuit();
    if (g_quitting || g_ending)
        return false;

    auto handoff = std::make_shared<Handoff>();
    auto guard = std::make_shared<UnrunGuard>();
    guard->handoff = handoff;
    QMetaObject::invokeMethod(app, QueuedCall{handoff, call, std::move(guard)}, Qt::QueuedConnection);

    std::unique_lock lock(handoff->mutex);
    using namespace std::chrono_literals;
    for (;;) {
        if (handoff->changed.wait_for(lock, 20ms, [&] {
                return handoff->state == Handoff::State::Done || handoff->state == Handoff::State::GivenUp;
            }))
            return handoff->state == Handoff::State::Done;
        if (handoff->state == Handoff::State::Waiting) {
            lock.unlock();
            const bool giveUp = g_quitting || g_ending || (abandon && abandon());
            lock.lock();
            if (giveUp && handoff->state == Handoff::State::Waiting) {
                handoff->state = Handoff::State::GivenUp;
                return false;
            }
        }
    }
}

} // namespace qb
