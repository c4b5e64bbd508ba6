// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LargeBuffers.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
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

void returnFreedMemoryLater()
{
    // Requests not yet served; the first one starts a pass, which repeats while more came in.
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
