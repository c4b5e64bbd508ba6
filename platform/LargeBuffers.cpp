// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LargeBuffers.h"
#include "platform/ThreadName.h"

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
#include <new>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

std::uintptr_t mapAlignedPages(std::size_t bytes, std::size_t alignment)
{
    if (!alignment)
        alignment = bytes;
    const std::size_t mapped = bytes + alignment;
    void *area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return 0;
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (const std::uintptr_t end = aligned + bytes; end < start + mapped)
        ::munmap(reinterpret_cast<void *>(end), start + mapped - end);
    return aligned;
}

void unmapPages(std::uintptr_t start, std::size_t bytes)
{
    ::munmap(reinterpret_cast<void *>(start), bytes);
}

void populatePages([[maybe_unused]] std::uintptr_t start, [[maybe_unused]] std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    ::madvise(reinterpret_cast<void *>(start), bytes, MADV_POPULATE_WRITE);
#endif
}

bool populateAsHugePages([[maybe_unused]] std::uintptr_t start, [[maybe_unused]] std::size_t bytes)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    return ::madvise(reinterpret_cast<void *>(start), bytes, MADV_HUGEPAGE) == 0 &&
           ::madvise(reinterpret_cast<void *>(start), bytes, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

namespace {
// From this size an array gets a mapping of its own (see allocateLargeArray).
constexpr std::size_t LargeArrayBytes = std::size_t(4) << 20;
constexpr std::size_t LargeArrayPage = std::size_t(2) << 20;

std::size_t largeArrayMapping(std::size_t bytes)
{
    return (bytes + LargeArrayPage - 1) & ~(LargeArrayPage - 1);
}
} // namespace

void *allocateLargeArray(std::size_t bytes)
{
    if (bytes < LargeArrayBytes)
        return ::operator new(bytes);
    const std::size_t mapped = largeArrayMapping(bytes);
    const std::uintptr_t start = mapAlignedPages(mapped, LargeArrayPage);
    if (!start)
        throw std::bad_alloc();
    adviseHugePages(reinterpret_cast<void *>(start), mapped);
    return reinterpret_cast<void *>(start);
}

void freeLargeArray(void *data, std::size_t bytes) noexcept
{
    if (!data)
        return;
    if (bytes < LargeArrayBytes)
        ::operator delete(data);
    else
        unmapPages(reinterpret_cast<std::uintptr_t>(data), largeArrayMapping(bytes));
}

namespace {

constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;

// The heap's ranges advised for huge pages by a readied listing, until the next trim.
struct AdvisedHeap {
    std::mutex lock;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
};

AdvisedHeap &advisedHeap()
{
    static auto *advised = new AdvisedHeap; // never destroyed: trims may run at exit
    return *advised;
}

// Takes the advice back from the readied ranges: once their listing is gone, the pages it leaves
// used here and there must not be gathered into huge pages by the kernel's collector.
void unadviseReadiedHeap()
{
    AdvisedHeap &advised = advisedHeap();
    const std::lock_guard guard(advised.lock);
    for (const auto &[first, last] : advised.ranges)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_NOHUGEPAGE); // a part gone: ENOMEM
    advised.ranges.clear();
}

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
            unadviseReadiedHeap();
            ::malloc_trim(0);
        } while (pending.fetch_sub(seen) != seen);
    });
}

// The allocator maps a request of this size or more alone until it has freed a mapped block, whose
// size then becomes the bound (up to 32 MiB). Below it, requests are cut from the heap.
constexpr std::size_t MappedFrom = std::size_t(16) << 20;
// The pieces a readied heap is taken in: below the bound, so that they are cut from the heap.
constexpr std::size_t ReadiedPiece = MappedFrom - (std::size_t(1) << 20);
// Less than this is not worth readying: a few pages fault as they come.
constexpr std::size_t ReadiedAtLeast = std::size_t(4) << 20;
// At most this much of a readied heap is made ahead of the listing.
constexpr std::size_t PopulatedAtMost = std::size_t(48) << 20;
// At most this much is mapped for the pages a readied listing takes whole, and this many of them
// are made ahead of it.
constexpr std::size_t WholePagesAtMost = std::size_t(64) << 20;
constexpr std::size_t WholePagesAhead = 4;
constexpr std::uintptr_t SmallPage = 4096;
// The heap's own chunk header before each piece.
constexpr std::size_t ChunkHeader = 2 * sizeof(std::size_t);

// Takes the heap's top up to the next huge page's boundary, where the readied pieces then start:
// the pages below it share their huge page with what the heap held before, and would fault one by
// one. The block taken is never written; none when the top's start is not known for sure.
void *fillToHugePage()
{
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0)) - ::mallinfo2().keepcost;
    // The next piece's header goes just below the boundary, its memory from the boundary on.
    const std::uintptr_t boundary = (top + 4 * ChunkHeader + HugePage - 1) & ~(HugePage - 1);
    void *filler = ::malloc(boundary - top - ChunkHeader - sizeof(std::size_t));
    if (filler && reinterpret_cast<std::uintptr_t>(filler) != top + ChunkHeader) {
        ::free(filler); // cut from a free block elsewhere: no help
        return nullptr;
    }
    return filler;
}

// The readied heap of this thread's listing, while it lives and advised some pages.
thread_local THeapReadiedForListing *readiedHere = nullptr;

} // namespace

std::uintptr_t takeReadiedHugePage()
{
    return readiedHere ? readiedHere->takeHugePage() : 0;
}

void stopReadyingHeapAhead()
{
    if (readiedHere)
        readiedHere->stopHeapAhead();
}

THeapReadiedForListing::THeapReadiedForListing(std::size_t bytes)
{
    // Only the first thread allocates from the heap that grows at the program's break.
    if (bytes < ReadiedAtLeast || ::getpid() != ::gettid())
        return;
    // A mapped block freed raises the allocator's bound to its size: the listing's large buffers
    // (the engine's decoded header, its item tables) are then cut from the readied pieces.
    void *volatile raise = ::malloc(MappedFrom);
    ::free(raise);
    m_filler = fillToHugePage();
    // One piece more than asked: the last one stays held while the listing runs, so that the freed
    // ones below it join no top that a free would give back to the system at once.
    std::vector<char *> pieces;
    for (std::size_t taken = 0; taken < bytes + ReadiedPiece; taken += ReadiedPiece) {
        auto *piece = static_cast<char *>(::malloc(ReadiedPiece));
        if (!piece)
            break;
        pieces.push_back(piece);
    }
    if (pieces.size() < 2) {
        for (char *piece : pieces)
            ::free(piece);
        ::free(std::exchange(m_filler, nullptr));
        return;
    }
    m_keep = pieces.back();
    pieces.pop_back();
    std::sort(pieces.begin(), pieces.end());
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    for (char *piece : pieces) {
        const auto begin = reinterpret_cast<std::uintptr_t>(piece);
        const std::uintptr_t end = begin + ::malloc_usable_size(piece);
        if (!ranges.empty() && begin - ranges.back().second <= ChunkHeader)
            ranges.back().second = end;
        else
            ranges.emplace_back(begin, end);
    }
    for (auto &[begin, end] : ranges) {
        begin = (begin + HugePage - 1) & ~(HugePage - 1);
        end &= ~(HugePage - 1);
        if (end > begin && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE) == 0)
            m_advised += end - begin;
        else
            end = begin;
    }
    {
        AdvisedHeap &advised = advisedHeap();
        const std::lock_guard guard(advised.lock);
        for (const auto &range : ranges)
            if (range.second > range.first)
                advised.ranges.push_back(range);
    }
    for (char *piece : pieces)
        ::free(piece);
    if (m_advised == 0)
        return;
    readiedHere = this;
    // The pages taken whole (the listing's record blocks), made ahead with the heap's.
    const std::size_t pagesBytes = std::min(bytes / 2, WholePagesAtMost) & ~(HugePage - 1);
    if (pagesBytes > 0)
        if (const std::uintptr_t pages = mapAlignedPages(pagesBytes, HugePage)) {
            adviseHugePages(reinterpret_cast<void *>(pages), pagesBytes);
            m_pages = pages;
            m_pageCount = pagesBytes / HugePage;
        }
    populateAhead(std::move(ranges), bytes);
}

std::uintptr_t THeapReadiedForListing::takeHugePage()
{
    const std::size_t page = m_pagesTaken.load(std::memory_order_relaxed);
    if (page >= m_pageCount)
        return 0;
    // A page the thread claimed is waited for while it makes it (it writes to it); one it did not
    // claim is claimed here, for the thread never to touch it.
    for (std::size_t claimed = m_pagesClaimed.load(std::memory_order_acquire);;) {
        if (page < claimed) {
            while (m_pagesMade.load(std::memory_order_acquire) <= page)
                std::this_thread::yield();
            break;
        }
        if (m_pagesClaimed.compare_exchange_weak(claimed, page + 1, std::memory_order_acq_rel))
            break;
    }
    m_pagesTaken.store(page + 1, std::memory_order_release);
    m_wake.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
    return m_pages + page * HugePage;
}

void THeapReadiedForListing::stopHeapAhead()
{
    m_heapStop = true;
}

void THeapReadiedForListing::stopAhead()
{
    m_stop = true;
    m_wake.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
}

void THeapReadiedForListing::populateAhead(std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges,
                                           std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // One thread makes both: the heap's pages from the start of its pieces on (the listing takes
    // them in that order), filled by the kernel, not written (what the listing put in a page it
    // got before stays), up to what the listing is expected to use; and the pages taken whole, a
    // few ahead of the listing, written (a fill would hold the process's map lock, which the
    // listing, mapping a buffer or a library, would wait for). The whole pages first, the listing
    // taking them at once.
    m_ahead = std::thread([this, ranges = std::move(ranges), left = std::min(bytes, PopulatedAtMost)]() mutable {
        nameCurrentThread("qb::Ready");
        std::size_t range = 0;
        std::uintptr_t heapAt = ranges.empty() ? 0 : ranges.front().first;
        const auto nextHeapPage = [&]() -> std::uintptr_t {
            while (range < ranges.size() && heapAt >= ranges[range].second)
                if (++range < ranges.size())
                    heapAt = ranges[range].first;
            if (range >= ranges.size() || left == 0)
                return 0;
            left -= std::min(left, std::size_t(HugePage));
            return std::exchange(heapAt, heapAt + HugePage);
        };
        // The next whole page claimed, while fewer than WholePagesAhead wait untaken; 0 for none.
        const auto claimWholePage = [this]() -> std::uintptr_t {
            std::size_t claimed = m_pagesClaimed.load(std::memory_order_acquire);
            while (claimed < m_pageCount &&
                   claimed < m_pagesTaken.load(std::memory_order_acquire) + WholePagesAhead)
                if (m_pagesClaimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acq_rel))
                    return m_pages + claimed * HugePage;
            return 0;
        };
        const auto makeWholePage = [this](std::uintptr_t page) {
            // One write per small page: a huge page faults whole at the first, small ones each at
            // theirs where the system has no huge page at hand.
            for (std::uintptr_t at = page; at < page + HugePage; at += SmallPage)
                *reinterpret_cast<volatile char *>(at) = 0;
            m_pagesMade.store((page - m_pages) / HugePage + 1, std::memory_order_release);
        };
        bool heapLeft = true;
        while (!m_stop) {
            const unsigned seen = m_wake.load(std::memory_order_acquire);
            if (const std::uintptr_t page = claimWholePage()) {
                makeWholePage(page);
                continue;
            }
            heapLeft = heapLeft && !m_heapStop;
            if (heapLeft) {
                if (const std::uintptr_t at = nextHeapPage())
                    madvise(reinterpret_cast<void *>(at), HugePage, MADV_POPULATE_WRITE);
                else
                    heapLeft = false;
                continue;
            }
            if (m_pagesClaimed.load(std::memory_order_acquire) >= m_pageCount)
                break;
            m_wake.wait(seen, std::memory_order_acquire); // until a page is taken, or the end
        }
    });
#else
    (void)ranges;
    (void)bytes;
#endif
}

THeapReadiedForListing::~THeapReadiedForListing()
{
    if (readiedHere == this)
        readiedHere = nullptr;
    stopAhead();
    if (m_ahead.joinable())
        m_ahead.join();
    if (const std::size_t taken = m_pagesTaken.load(std::memory_order_relaxed); taken < m_pageCount)
        unmapPages(m_pages + taken * HugePage, (m_pageCount - taken) * HugePage);
    // Joins what the listing left of the pieces (and what was made of it ahead) to the heap's top,
    // which then goes back whole beyond the allocator's bound.
    ::free(m_keep);
    ::free(m_filler);
}

namespace {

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

bool freedMemoryHeldAfterAPause()
{
    TrimWait &wait = trimWait();
    const std::lock_guard guard(wait.lock);
    return wait.firstMs >= 0;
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
        nameCurrentThread("qb::Release");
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
