// SPDX-License-Identifier: GPL-3.0-or-later
// Listed-item records as the listing makes them: many at a time on several threads, freed
// together or one by one on another thread, their memory kept a while for the next listing; what
// only some records carry is made when written.
#include "common/clsQBShellItem.h"
#include "platform/FileName.h"
#include "tests/helpers/SelfMappings.h"

#include <QFile>
#include <QTemporaryDir>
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
    void aLargeListingTakesItsBlocksFromHugePages_data();
    void aLargeListingTakesItsBlocksFromHugePages();
    void extrasAreMadeWhenWrittenAndCopiedWithTheRecord();
    void pathOfAPlainEntryIsItsFoldersAndName_data();
    void pathOfAPlainEntryIsItsFoldersAndName();
    void idOfAPlainEntryIsItsFoldersAndName_data();
    void idOfAPlainEntryIsItsFoldersAndName();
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

    // Once the last record of a block is freed (its thread has ended), the block waits for the
    // next listing, which takes it instead of fresh memory; left unused, it is given back.
    const TFSItem *last = all.back();
    QVERIFY(mapped(last));
    const std::size_t keptBefore = KeptRecordBlocks();
    for (size_t i = half; i < all.size(); ++i)
        delete all[i];
    const std::size_t keptBlocks = KeptRecordBlocks();
    QVERIFY(keptBlocks > keptBefore);
    std::size_t keptWhileListing = keptBlocks;
    std::thread([&keptWhileListing] {
        std::unique_ptr<TFSItem> next(new TFSItem);
        keptWhileListing = KeptRecordBlocks();
    }).join();
    QCOMPARE(keptWhileListing, keptBlocks - 1);
    QCOMPARE(KeptRecordBlocks(), keptBlocks); // back once that listing is gone
    QTRY_COMPARE_WITH_TIMEOUT(KeptRecordBlocks(), std::size_t(0), 30000);
    QVERIFY(!mapped(last));

    // A record made and freed at once, again and again, does not pile blocks up.
    for (int i = 0; i < 100000; ++i)
        delete new TFSItem;
    std::unique_ptr<TFSItem> kept(new TFSItem);
    kept->DisplayName = QStringLiteral("kept");
    QCOMPARE(kept->DisplayName, QStringLiteral("kept"));
}

void tst_clsQBShellItem::aLargeListingTakesItsBlocksFromHugePages_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("large listing") << true;
    QTest::newRow("any other") << false;
}

// Records made in bulk come from huge pages, eight blocks to one; the blocks a huge page gives
// that the listing did not use wait with the kept ones, and go back as they do.
void tst_clsQBShellItem::aLargeListingTakesItsBlocksFromHugePages()
{
    QFETCH(bool, large);
    QTRY_COMPARE_WITH_TIMEOUT(KeptRecordBlocks(), std::size_t(0), 30000); // fresh blocks only
    constexpr int Records = 3000; // more than two blocks
    std::vector<TFSItem *> made;
    std::size_t keptAfterListing = 0;
    std::thread([&] {
        {
            const TRecordBlocksInBulk bulk(large);
            for (int i = 0; i < Records; ++i)
                made.push_back(new TFSItem);
        }
        keptAfterListing = KeptRecordBlocks();
    }).join();
    const auto hugePage = [](const TFSItem *r) { return reinterpret_cast<std::uintptr_t>(r) >> 21; };
    QFile offered(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (large && (!offered.open(QIODevice::ReadOnly) || offered.readAll().contains("[never]")))
        QSKIP("the system offers no huge pages");
    QCOMPARE(qbtest::inHugePageMapping(made.back()), large);
    if (large) {
        QCOMPARE(hugePage(made.back()), hugePage(made.front()));
        QVERIFY(keptAfterListing >= 5); // of eight, three used at most
    } else {
        QCOMPARE(keptAfterListing, std::size_t(0));
    }
    for (TFSItem *r : made)
        delete r;
    QTRY_COMPARE_WITH_TIMEOUT(KeptRecordBlocks(), std::size_t(0), 30000);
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

void tst_clsQBShellItem::pathOfAPlainEntryIsItsFoldersAndName_data()
{
    QTest::addColumn<bool>("listed"); // a server's folder shared by its records, not a local one
    QTest::addColumn<bool>("inRoot");
    QTest::addColumn<QString>("probe"); // relative to the folder's path with its slash
    QTest::addColumn<bool>("same");
    for (const bool listed : {false, true}) {
        const char *kind = listed ? ", a server's folder" : "";
        QTest::addRow("the path%s", kind) << listed << false << "b c" << true;
        QTest::addRow("in the root%s", kind) << listed << true << "b c" << true;
        QTest::addRow("a longer name%s", kind) << listed << false << "b cd" << false;
        QTest::addRow("a shorter name%s", kind) << listed << false << "b " << false;
        QTest::addRow("a trailing slash%s", kind) << listed << false << "b c/" << false;
        QTest::addRow("a folder between%s", kind) << listed << false << "x/b c" << false;
        QTest::addRow("another case%s", kind) << listed << false << "B c" << false;
    }
}

void tst_clsQBShellItem::pathOfAPlainEntryIsItsFoldersAndName()
{
    QFETCH(bool, listed);
    QFETCH(bool, inRoot);
    QFETCH(QString, probe);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QString folderPath = inRoot ? QStringLiteral("/") : dir.path();
    TFSItem entry;
    entry.FileData.cFileName = QStringLiteral("b c");
    PListedFolder shared;
    if (listed) {
        // No local folder object: the icon and menu code must not take it for a local file.
        shared = new TListedFolder(folderPath);
        entry.SetFullPathInFolder(shared);
        QVERIFY(!entry.ShellFolder);
    } else {
        PIDL folderPIDL;
        QCOMPARE(ShellFolder::pidlOfPath(folderPath, folderPIDL), S_OK);
        entry.ShellFolder = ShellFolder::bind(folderPIDL);
        QVERIFY(entry.ShellFolder);
        entry.SetFullPathFromName();
    }
    const QString withSlash = inRoot ? folderPath : folderPath + QLatin1Char('/');
    QCOMPARE(entry.FullPath(), withSlash + QStringLiteral("b c"));
    QCOMPARE(entry.FullPathIs(withSlash + probe), same);

    // A path set over it is kept as it is (also by a copy), whatever the name.
    TFSItem moved = entry;
    moved.SetFullPath(QStringLiteral("/elsewhere/b c"));
    QCOMPARE(moved.FullPath(), QStringLiteral("/elsewhere/b c"));
    QVERIFY(moved.FullPathIs(QStringLiteral("/elsewhere/b c")));
    QVERIFY(!moved.FullPathIs(withSlash + QStringLiteral("b c")));
    const TFSItem copy = moved;
    QCOMPARE(copy.FullPath(), QStringLiteral("/elsewhere/b c"));
    QCOMPARE(entry.FullPath(), withSlash + QStringLiteral("b c"));
    if (listed) {
        // The records and their copies hold the shared folder, which outlives the listing's own reference.
        QCOMPARE(shared->ref.loadRelaxed(), 2);
        {
            const TFSItem second = entry;
            QCOMPARE(shared->ref.loadRelaxed(), 3);
        }
        QCOMPARE(shared->ref.loadRelaxed(), 2);
        shared.reset();
        QCOMPARE(TFSItem(entry).FullPath(), withSlash + QStringLiteral("b c"));
    }
}

void tst_clsQBShellItem::idOfAPlainEntryIsItsFoldersAndName_data()
{
    QTest::addColumn<QByteArray>("name"); // the entry's own bytes
    QTest::addColumn<QByteArray>("probe"); // the last item's bytes of the PIDL compared
    QTest::addColumn<bool>("same");
    QTest::newRow("the name") << QByteArray("b c") << QByteArray("b c") << true;
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9") << QByteArray("\xc3\xa9t\xc3\xa9") << true;
    QTest::newRow("not UTF-8") << QByteArray("x\xff\xfe") << QByteArray("x\xff\xfe") << true;
    QTest::newRow("another byte") << QByteArray("x\xff\xfe") << QByteArray("x\xff\xfd") << false;
    QTest::newRow("a longer name") << QByteArray("b c") << QByteArray("b cd") << false;
    QTest::newRow("a shorter name") << QByteArray("b c") << QByteArray("b ") << false;
    QTest::newRow("another case") << QByteArray("b c") << QByteArray("B c") << false;
}

void tst_clsQBShellItem::idOfAPlainEntryIsItsFoldersAndName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, probe);
    QFETCH(bool, same);
    QTemporaryDir dir;
    PIDL folderPIDL;
    QCOMPARE(ShellFolder::pidlOfPath(dir.path(), folderPIDL), S_OK);
    TFSItem entry;
    entry.ShellFolder = ShellFolder::bind(folderPIDL);
    QVERIFY(entry.ShellFolder);
    entry.FileData.cFileName = fileNameFromBytes(name);
    entry.SetFullIDFromName();
    const PIDL full = folderPIDL.appended(ItemIdList::KindFileSystem, name);
    QCOMPARE(entry.FullID(), full);
    QCOMPARE(entry.ID(), ItemIdList::ofItem(ItemIdList::KindFileSystem, name));
    QCOMPARE(entry.FullIDIs(folderPIDL.appended(ItemIdList::KindFileSystem, probe)), same);
    // Not the same: another folder, an item below, another kind, nil.
    QVERIFY(!entry.FullIDIs(folderPIDL.parent().appended(ItemIdList::KindFileSystem, name)));
    QVERIFY(!entry.FullIDIs(full.appended(ItemIdList::KindFileSystem, "x")));
    QVERIFY(!entry.FullIDIs(folderPIDL.appended(ItemIdList::KindDesktopEntry, name)));
    QVERIFY(!entry.FullIDIs(PIDL()));

    // An ID set over it is kept as it is (also by a copy).
    TFSItem moved = entry;
    const PIDL elsewhere = folderPIDL.parent().appended(ItemIdList::KindFileSystem, name);
    moved.SetFullID(elsewhere);
    QCOMPARE(moved.FullID(), elsewhere);
    QVERIFY(moved.FullIDIs(elsewhere) && !moved.FullIDIs(full));
    const TFSItem copy = moved;
    QCOMPARE(copy.FullID(), elsewhere);
    QCOMPARE(entry.FullID(), full);
}

QTEST_GUILESS_MAIN(tst_clsQBShellItem)
#include "tst_clsQBShellItem.moc"
