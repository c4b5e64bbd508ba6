// SPDX-License-Identifier: GPL-3.0-or-later
// Large releases (a folder's records) run beside the caller, one after another, and never hold
// the process's end: abandoned, the one under way stops at its next check and those queued are
// dropped, their memory left to the system. What they free goes back to the system (a few seconds
// later once an archive is left).
#include "platform/LargeBuffers.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace qb;

// Whether the page holding `address` is in memory.
static bool resident(const void *address)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    unsigned char state = 0;
    void *start = reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    return ::mincore(start, page, &state) == 0 && (state & 1);
}

class tst_BackgroundRelease : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releasesRunBesideTheCallerInOrder()
    {
        auto order = std::make_shared<std::vector<int>>();
        auto done = std::make_shared<std::atomic<int>>(0);
        auto mainThreadSeen = std::make_shared<std::atomic<bool>>(false);
        QThread *const caller = QThread::currentThread();
        for (int i = 0; i < 3; ++i)
            releaseInBackground([order, done, mainThreadSeen, caller, i](const std::atomic<bool> &) {
                if (QThread::currentThread() == caller)
                    *mainThreadSeen = true;
                QThread::msleep(20);
                order->push_back(i);
                ++*done;
            });
        QTRY_COMPARE_WITH_TIMEOUT(done->load(), 3, 30000);
        QCOMPARE(*order, (std::vector<int>{0, 1, 2}));
        QVERIFY(!*mainThreadSeen);
    }

    // Memory a release freed stays the process's while the user may come back to what was left
    // (the next listing takes its pages as they are), and goes back to the system after.
    void freedMemoryGoesBackOnceRequestsRest()
    {
        // Chunks too big for the allocator's caches of small ones, below one kept: freed, they
        // make one free stretch inside the heap, which only a trim gives back.
        constexpr int Chunks = 2048;
        constexpr std::size_t ChunkBytes = 8000;
        const auto freedStretch = [&]() -> std::pair<const char *, std::unique_ptr<void, void (*)(void *)>> {
            std::vector<char *> chunks;
            for (int i = 0; i < Chunks; ++i) {
                chunks.push_back(static_cast<char *>(std::malloc(ChunkBytes)));
                std::memset(chunks.back(), 1, ChunkBytes);
            }
            std::unique_ptr<void, void (*)(void *)> kept(std::malloc(ChunkBytes), std::free);
            const char *inside = chunks[Chunks / 2];
            for (char *chunk : chunks)
                std::free(chunk);
            return {inside, std::move(kept)};
        };
        // Without a pause: given back as soon as the trim has run.
        {
            const auto [inside, kept] = freedStretch();
            QVERIFY(resident(inside));
            returnFreedMemoryLater();
            QTRY_VERIFY_WITH_TIMEOUT(!resident(inside), 30000);
        }
        // After an archive is left: kept a while, a request meanwhile waiting with it, then given back.
        const auto [inside, kept] = freedStretch();
        QVERIFY(resident(inside));
        QVERIFY(!freedMemoryHeldAfterAPause());
        returnFreedMemoryAfterAPause();
        returnFreedMemoryLater();
        QTest::qWait(300);
        QVERIFY(resident(inside));
        QVERIFY(freedMemoryHeldAfterAPause());
        QTRY_VERIFY_WITH_TIMEOUT(!resident(inside), 30000);
        QVERIFY(!freedMemoryHeldAfterAPause());
    }

    // Last: an abandoned releaser stays so for the rest of the process.
    void abandonStopsTheReleaseUnderWayAndDropsTheRest()
    {
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto stoppedEarly = std::make_shared<std::atomic<bool>>(false);
        auto queuedRan = std::make_shared<std::atomic<bool>>(false);
        // A release that would go on for a minute, checking between its steps as a folder's
        // records are freed.
        releaseInBackground([started, stoppedEarly](const std::atomic<bool> &abandoned) {
            *started = true;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 60000) {
                if (abandoned) {
                    *stoppedEarly = true;
                    return;
                }
                QThread::msleep(1);
            }
        });
        releaseInBackground([queuedRan](const std::atomic<bool> &) { *queuedRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(started->load(), 30000);
        QElapsedTimer t;
        t.start();
        abandonBackgroundReleases();
        // Generous on a loaded machine: the release would take a minute.
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(*stoppedEarly);
        QVERIFY(!*queuedRan);
        // Posted after the end, a release is dropped, not run.
        auto lateRan = std::make_shared<std::atomic<bool>>(false);
        releaseInBackground([lateRan](const std::atomic<bool> &) { *lateRan = true; });
        QTest::qWait(200);
        QVERIFY(!*lateRan);
    }
};

QTEST_GUILESS_MAIN(tst_BackgroundRelease)
#include "tst_BackgroundRelease.moc"
