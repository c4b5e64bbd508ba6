// SPDX-License-Identifier: GPL-3.0-or-later
// A heap readied for a large listing: what the listing allocates (small records, names, a large
// buffer) lands in memory advised for huge pages, on the application's thread only; the advice is
// taken back when freed memory next goes back to the system, and so is what the listing left.
#include "platform/LargeBuffers.h"
#include "tests/helpers/SelfMappings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace qb;

namespace
{

bool anyAdvisedWithin(std::uintptr_t begin, std::uintptr_t end)
{
    for (const qbtest::Mapping &m : qbtest::selfMappings())
        if (m.hugePagesAdvised && m.begin < end && m.end > begin)
            return true;
    return false;
}

bool resident(std::uintptr_t address)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    unsigned char state = 0;
    void *start = reinterpret_cast<void *>(address & ~(page - 1));
    return ::mincore(start, page, &state) == 0 && (state & 1);
}

constexpr std::size_t Readied = std::size_t(64) << 20;

// The threads of this process making a readied listing's pages.
int pageMakers()
{
    int makers = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        makers += comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "qb::Ready";
    }
    return makers;
}

} // namespace

class tst_LargeBuffers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The records' and names' small allocations and the engine's large buffers come from the
    // advised pages; once the listing and its memory are gone, so is the advice.
    void aListingAllocatesInAdvisedPagesUntilItsMemoryGoesBack()
    {
        std::vector<char *> small;
        char *large = nullptr;
        std::uintptr_t low = UINTPTR_MAX, high = 0;
        {
            const THeapReadiedForListing readied(Readied);
            if (readied.advised() == 0)
                QSKIP("the system offers no huge pages to advise");
            QVERIFY(readied.advised() >= Readied / 2);
            for (int i = 0; i < 100000; ++i) {
                small.push_back(static_cast<char *>(std::malloc(48)));
                std::memset(small.back(), 1, 48);
            }
            large = static_cast<char *>(std::malloc(std::size_t(8) << 20)); // below the bound the readying sets
            std::memset(large, 1, std::size_t(8) << 20);
            for (const char *p : {small[small.size() / 2], small.back(), large + (std::size_t(4) << 20)})
                QVERIFY(qbtest::inHugePageMapping(p));
            for (const char *p : small) {
                low = std::min(low, reinterpret_cast<std::uintptr_t>(p));
                high = std::max(high, reinterpret_cast<std::uintptr_t>(p));
            }
        }
        const auto middle = reinterpret_cast<std::uintptr_t>(large) + (std::uintptr_t(4) << 20);
        for (char *p : small)
            std::free(p);
        std::free(large);
        QVERIFY(anyAdvisedWithin(low, high));
        returnFreedMemoryLater();
        QTRY_VERIFY_WITH_TIMEOUT(!anyAdvisedWithin(low, high) && !resident(middle), 30000);
    }

    // Only the application's thread allocates from the heap that is readied, and a small listing
    // is not worth it.
    void nothingIsReadiedOnAnotherThreadNorForLittle()
    {
        QCOMPARE(THeapReadiedForListing(std::size_t(1) << 20).advised(), std::size_t(0));
        std::size_t advisedThere = 1;
        QThread *other = QThread::create([&advisedThere] { advisedThere = THeapReadiedForListing(Readied).advised(); });
        other->start();
        QVERIFY(other->wait(30000));
        delete other;
        QCOMPARE(advisedThere, std::size_t(0));
    }

    // The whole pages of a readied listing (its record blocks) are huge pages on their boundary,
    // and what the listing writes to one it took stays: the thread that makes them ahead never
    // writes to a page once taken, however close behind the listing it is. Another thread, and a
    // listing with nothing readied, get none.
    void wholePagesTakenKeepWhatTheListingWrites()
    {
        constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
        QCOMPARE(takeReadiedHugePage(), std::uintptr_t(0));
        std::vector<std::uintptr_t> taken;
        {
            const THeapReadiedForListing readied(Readied);
            if (readied.advised() == 0)
                QSKIP("the system offers no huge pages to advise");
            std::uintptr_t elsewhere = 1;
            QThread *other = QThread::create([&elsewhere] { elsewhere = takeReadiedHugePage(); });
            other->start();
            QVERIFY(other->wait(30000));
            delete other;
            QCOMPARE(elsewhere, std::uintptr_t(0));
            // Taken as fast as they come, each filled at once, while the thread makes the next.
            while (const std::uintptr_t page = takeReadiedHugePage()) {
                QCOMPARE(page % HugePage, std::uintptr_t(0));
                std::memset(reinterpret_cast<void *>(page), int(0x40 + taken.size()), HugePage);
                taken.push_back(page);
            }
            QVERIFY(taken.size() >= 8);
            QVERIFY(qbtest::inHugePageMapping(reinterpret_cast<void *>(taken.back())));
        }
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const auto *bytes = reinterpret_cast<const unsigned char *>(taken[k]);
            for (std::uintptr_t at = 0; at < HugePage; at += 4096)
                QVERIFY2(bytes[at] == 0x40 + k, qPrintable(QStringLiteral("page %1 at %2").arg(k).arg(at)));
        }
        for (const std::uintptr_t page : taken)
            unmapPages(page, HugePage);
    }

    // Once another thread works beside the listing (its entries' reader, which allocates), the
    // heap's pages are no longer made ahead; the whole pages still are.
    void heapPagesAreNoLongerMadeAheadOnceAnotherThreadWorksBeside()
    {
        std::vector<char *> taken;
        const auto freeTaken = qScopeGuard([&taken] {
            for (char *p : taken)
                std::free(p);
        });
        const THeapReadiedForListing readied(Readied);
        if (readied.advised() == 0)
            QSKIP("the system offers no huge pages to advise");
        stopReadyingHeapAhead();
        QTest::qWait(1000); // the time to make all of it ahead
        // Some 30 MiB on, the readied heap a few more MiB further is made only as it is taken.
        for (int i = 0; i < 32; ++i)
            taken.push_back(static_cast<char *>(std::malloc(std::size_t(1) << 20)));
        const auto further = reinterpret_cast<std::uintptr_t>(taken.back()) + (std::uintptr_t(8) << 20);
        QVERIFY(qbtest::inHugePageMapping(reinterpret_cast<void *>(further)));
        QVERIFY(!resident(further));
        QTRY_COMPARE_WITH_TIMEOUT(pageMakers(), 1, 10000);
        const std::uintptr_t page = takeReadiedHugePage();
        QVERIFY(page != 0);
        QTRY_VERIFY_WITH_TIMEOUT(resident(page + (std::uintptr_t(2) << 20)), 10000); // the next, ahead
        unmapPages(page, std::size_t(2) << 20);
    }

    // A large array lies in a mapping of its own advised for huge pages, keeps what it holds as
    // it grows, and takes its advised pages along once gone; a small one is the heap's.
    void aLargeArrayHasAnAdvisedMappingOfItsOwn()
    {
        TLargeArray<quint32> small(1000, 7);
        const auto smallAt = reinterpret_cast<std::uintptr_t>(small.data());
        QVERIFY(!anyAdvisedWithin(smallAt, smallAt + small.size() * sizeof(quint32)));
        std::uintptr_t begin = 0, end = 0;
        {
            TLargeArray<quint32> large(std::size_t(3) << 20); // 12 MiB
            for (std::size_t i = 0; i < large.size(); ++i)
                large[i] = quint32(i);
            large.resize(large.size() + (std::size_t(1) << 20)); // moved into a larger mapping
            begin = reinterpret_cast<std::uintptr_t>(large.data());
            end = begin + large.size() * sizeof(quint32);
            QCOMPARE(begin % (std::uintptr_t(2) << 20), std::uintptr_t(0));
            QVERIFY(anyAdvisedWithin(begin, end));
            QCOMPARE(large[(std::size_t(3) << 20) - 1], quint32((std::size_t(3) << 20) - 1));
            QCOMPARE(large.back(), quint32(0));
        }
        QVERIFY(!anyAdvisedWithin(begin, end));
    }
};

QTEST_GUILESS_MAIN(tst_LargeBuffers)
#include "tst_LargeBuffers.moc"
