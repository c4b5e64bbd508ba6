// SPDX-License-Identifier: GPL-3.0-or-later
// A heap readied for a large listing: what the listing allocates (small records, names, a large
// buffer) lands in memory advised for huge pages, on the application's thread only; the advice is
// taken back when freed memory next goes back to the system, and so is what the listing left.
#include "platform/LargeBuffers.h"
#include "tests/helpers/SelfMappings.h"

#include <QFile>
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
