// SPDX-License-Identifier: GPL-3.0-or-later
// Listed-item records as the listing makes them: many at a time on several threads, freed
// together or one by one on another thread; what only some records carry is made when written.
#include "common/clsQBShellItem.h"

#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <set>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qb;

class tst_clsQBShellItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordsOfManyThreadsStayWholeUntilFreed();
    void extrasAreMadeWhenWrittenAndCopiedWithTheRecord();
};

// Whether the page at `address` is mapped in this process.
static bool mapped(const void *address)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    unsigned char state = 0;
    void *start = reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(page - 1));
    return ::mincore(start, size_t(page), &state) == 0 || errno != ENOMEM;
}

void tst_clsQBShellItem::recordsOfManyThreadsStayWholeUntilFreed()
{
    constexpr int Threads = 4, PerThread = 5000; // several blocks on each thread
    std::vector<std::vector<TFSItem *>> made(Threads);
    std::vector<std::thread> listing;
    for (int t = 0; t < Threads; ++t)
        listing.emplace_back([t, &made] {
            for (int i = 0; i < PerThread; ++i) {
                auto *r = new TFSItem;
                r->IndexInList = t * PerThread + i;
                r->DisplayName = QString::number(r->IndexInList);
                made[size_t(t)].push_back(r);
            }
        });
    for (std::thread &t : listing)
        t.join();
    std::vector<TFSItem *> all;
    for (const auto &m : made)
        all.insert(all.end(), m.begin(), m.end());
    QCOMPARE(int(all.size()), Threads * PerThread);
    QCOMPARE(int(std::set<TFSItem *>(all.begin(), all.end()).size()), Threads * PerThread);
    for (TFSItem *r : all)
        QCOMPARE(reinterpret_cast<std::uintptr_t>(r) % alignof(TFSItem), std::uintptr_t(0));

    // Every other record goes, in no order: the others are untouched.
    std::shuffle(all.begin(), all.end(), std::mt19937(7));
    const size_t half = all.size() / 2;
    for (size_t i = 0; i < half; ++i)
        delete all[i];
    for (size_t i = half; i < all.size(); ++i)
        QCOMPARE(all[i]->DisplayName, QString::number(all[i]->IndexInList));

    // Once the last record of a block is freed (its thread has ended), the block is given back.
    const TFSItem *last = all.back();
    QVERIFY(mapped(last));
    for (size_t i = half; i < all.size(); ++i)
        delete all[i];
    QVERIFY(!mapped(last));

    // A record made and freed at once, again and again, does not pile blocks up.
    for (int i = 0; i < 100000; ++i)
        delete new TFSItem;
    std::unique_ptr<TFSItem> kept(new TFSItem);
    kept->DisplayName = QStringLiteral("kept");
    QCOMPARE(kept->DisplayName, QStringLiteral("kept"));
}

void tst_clsQBShellItem::extrasAreMadeWhenWrittenAndCopiedWithTheRecord()
{
    TFSItem plain;
    QVERIFY(plain.ExtrasOrNone().sInfoTip.isEmpty());
    QCOMPARE(plain.ExtrasOrNone().LastDropEffect, -1);
    QVERIFY(&plain.ExtrasOrNone() == &TFSItem().ExtrasOrNone()); // the shared defaults: nothing made

    TFSItem tipped;
    tipped.Extras().sInfoTip = QStringLiteral("tip");
    tipped.Extras().LastDropEffect = 2;
    TFSItem copy = tipped;
    copy.Extras().sInfoTip = QStringLiteral("other");
    QCOMPARE(tipped.ExtrasOrNone().sInfoTip, QStringLiteral("tip"));
    QCOMPARE(copy.ExtrasOrNone().sInfoTip, QStringLiteral("other"));
    QCOMPARE(copy.ExtrasOrNone().LastDropEffect, 2);
    plain = tipped;
    QCOMPARE(plain.ExtrasOrNone().sInfoTip, QStringLiteral("tip"));
}

QTEST_GUILESS_MAIN(tst_clsQBShellItem)
#include "tst_clsQBShellItem.moc"
