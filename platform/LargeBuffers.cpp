// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LargeBuffers.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace qb {

void adviseHugePages(void *data, std::size_t size)
{
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

namespace {

// The pass that hands the heap's free pages back, on a pooled thread. Requests made while it runs
// are served by one further pass.
void trimHeapNow()
{
    static std::atomic<int> pending{0};
    if (pending.fetch_add(1) != 0)
        return;
    QThreadPool::globalInstance()->start([] {
        int seen = 0;
        do {
            seen = pending.load();
            ::malloc_trim(0);
        } while (pending.fetch_sub(seen) != seen);
    });
}

// Freed memory waits this long after the last request before it goes back (and at most
// FreedKeptAtMostMs after the first one waiting): a listing made meanwhile (the archive the user
// left entered again) takes the heap's pages as they are, instead of faulting them in anew.
constexpr qint64 FreedKeptMs = 4000;
constexpr qint64 FreedKeptAtMostMs = 20000;

struct TrimWait {
    std::mutex lock;
    qint64 firstMs = -1; // -1: no trim waits
    qint64 lastMs = 0;
};

TrimWait &trimWait()
{
    static auto *wait = new TrimWait; // never destroyed: requests may come at exit
    return *wait;
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// On the application's thread: trims once the requests have rested, or comes back when they will.
void trimWhenRested()
{
    TrimWait &wait = trimWait();
    qint64 remainingMs = 0;
    {
        const std::lock_guard guard(wait.lock);
        const qint64 now = steadyMs();
        remainingMs = std::min(wait.lastMs + FreedKeptMs, wait.firstMs + FreedKeptAtMostMs) - now;
        if (remainingMs <= 0)
            wait.firstMs = -1;
    }
    if (remainingMs <= 0)
        trimHeapNow();
    else
        QTimer::singleShot(std::chrono::milliseconds(remainingMs), QCoreApplication::instance(),
                           trimWhenRested);
}

} // namespace

void returnFreedMemoryLater()
{
    if (QCoreApplication::instance()) {
        TrimWait &wait = trimWait();
        const std::lock_guard guard(wait.lock);
        // A pause under way (an archive just left) takes this request in: it trims once it ends.
        if (wait.firstMs >= 0) {
            wait.lastMs = steadyMs();
            return;
        }
    }
    trimHeapNow();
}

void returnFreedMemoryAfterAPause()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        trimHeapNow();
        return;
    }
    TrimWait &wait = trimWait();
    bool arm = false;
    {
        const std::lock_guard guard(wait.lock);
        wait.lastMs = steadyMs();
        if (wait.firstMs < 0) {
            wait.firstMs = wait.lastMs;
            arm = true;
        }
    }
    const auto armTimer = [] {
        QTimer::singleShot(std::chrono::milliseconds(FreedKeptMs), QCoreApplication::instance(), trimWhenRested);
    };
    if (arm)
        QMetaObject::invokeMethod(app, armTimer, Qt::QueuedConnection);
}

namespace {

// One thread for every large release, sleeping while there is none. It outlives static
// destruction on purpose (it is never deleted): its end is `abandon`, called as the application
// object goes.
class BackgroundReleaser
{
public:
    static BackgroundReleaser &instance()
    {
        static BackgroundReleaser *releaser = [] {
            auto *r = new BackgroundReleaser;
            qAddPostRoutine(abandonBackgroundReleases);
            return r;
        }();
        return *releaser;
    }

    void post(std::function<void(const std::atomic<bool> &)> release)
    {
        std::lock_guard lock(m_mutex);
        if (m_abandoned)
            return; // the process ends: the system takes the memory back
        m_queue.push_back(std::move(release));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    void abandon()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
            // Kept, never destroyed: destroying what they hold is the work being spared.
            for (auto &release : m_queue)
                m_leftOver.push_back(std::move(release));
            m_queue.clear();
            m_wake.notify_one();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "qb::Release");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_abandoned || !m_queue.empty(); });
            if (m_abandoned)
                return;
            auto release = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            release(m_abandoned);
            lock.lock();
            if (m_abandoned) {
                m_leftOver.push_back(std::move(release));
                return;
            }
            release = nullptr;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(const std::atomic<bool> &)>> m_queue;
    std::vector<std::function<void(const std::atomic<bool> &)>> m_leftOver; // at the end
    std::atomic<bool> m_abandoned{false};
    std::thread m_thread;
};

} // namespace

void releaseInBackground(std::function<void(const std::atomic<bool> &abandoned)> release)
{
    BackgroundReleaser::instance().post(std::move(release));
}

void abandonBackgroundReleases()
{
    BackgroundReleaser::instance().abandon();
}

} // namespace qb
