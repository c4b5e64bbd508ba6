// SPDX-License-Identifier: GPL-3.0-or-later
// Item-ID lists: byte layout, well-formedness, parent/append/compare.
#include "platform/ItemIdList.h"

#include <QtTest>

using namespace qb;

// Checks lists of item IDs against their exact bytes and against each other. An item is a two-byte
// size, low byte first, that counts itself, then a kind byte and the name; two zero bytes end the
// list. The tests build lists from the desktop or from a single item, then take them apart again
// and compare the pieces. Lists are values: appending returns a new list and leaves its operands
// alone.
class tst_ItemIdList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void desktopIsTwoZeroBytes()
    {
        const PIDL d = PIDL::desktop();
        QCOMPARE(d.bytes(), QByteArray(2, '\0'));
        QVERIFY(d.isDesktop());
        QCOMPARE(d.count(), 0);
        // Null and desktop differ: null has no bytes at all, while the desktop is a valid list
        // with no items.
        QVERIFY(PIDL().isNull());
        QVERIFY(!PIDL().isDesktop());
        // The desktop is its own parent, so a loop that climbs by parent() must stop at
        // isDesktop(), not wait for a null list.
        QCOMPARE(d.parent(), d);
        QCOMPARE(d.lastId(), d);
    }

    void layoutOfOneItem()
    {
        const PIDL p = PIDL::ofItem(ItemIdList::KindFileSystem, "AB");
        // size 5 (two size bytes, kind, two name bytes), then the terminator.
        QCOMPARE(p.bytes(), QByteArray("\x05\x00\x03" "AB" "\x00\x00", 7));
        QCOMPARE(p.size(), 7);
        QCOMPARE(p.lastItem().name, QByteArray("AB"));
    }

    void wellFormed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("desktop") << QByteArray(2, '\0') << true;
        QTest::newRow("one item") << QByteArray("\x04\x00\x03" "A" "\x00\x00", 6) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << false;
        QTest::newRow("no terminator") << QByteArray("\x04\x00\x03" "A", 4) << false;
        QTest::newRow("size overruns") << QByteArray("\x09\x00\x03" "A" "\x00\x00", 6) << false;
        // A size has to cover its own two bytes and the kind byte, so 3 is the least.
        QTest::newRow("size below three") << QByteArray("\x02\x00\x00\x00", 4) << false;
        QTest::newRow("bytes after terminator") << QByteArray("\x00\x00\x01", 3) << false;
    }
    void wellFormed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QCOMPARE(ItemIdList::isWellFormed(bytes), ok);
        // fromBytes applies the same check and answers malformed bytes with a null list.
        QCOMPARE(ItemIdList::fromBytes(bytes).isNull(), !ok);
    }

    void parentAppendAndCompare()
    {
        const PIDL a = PIDL::desktop().appended(ItemIdList::KindVirtual, "computer");
        const PIDL ab = a.appended(ItemIdList::KindVolume, "/");
        const PIDL abc = ab.appended(ItemIdList::KindFileSystem, "x y");
        QCOMPARE(abc.count(), 3);
        QCOMPARE(abc.parent(), ab);
        QCOMPARE(abc.first(1), a);
        QCOMPARE(abc.lastId(), PIDL::ofItem(ItemIdList::KindFileSystem, "x y"));
        // The argument may hold several items: "/" and "x y" are joined first, then added to a in
        // one step.
        QCOMPARE(a.appended(ab.lastId().appended(abc.lastId())), abc);
        QVERIFY(a.isParentOf(abc));
        // With true, only a direct parent counts: a is two levels above abc, ab one.
        QVERIFY(!a.isParentOf(abc, true));
        QVERIFY(ab.isParentOf(abc, true));
        QVERIFY(PIDL::desktop().isParentOf(a, true));
        QVERIFY(!abc.isParentOf(abc));
        // A name that only begins like the parent's last name is no child of it.
        const PIDL other = PIDL::ofItem(ItemIdList::KindFileSystem, "x");
        const PIDL longer = PIDL::ofItem(ItemIdList::KindFileSystem, "xy");
        QVERIFY(!other.isParentOf(longer));
        // A null list stays null when appended to; it isn't taken for the desktop.
        QVERIFY(PIDL().appended(a).isNull());
    }

    // A listing keeps each item's full list and its last item ID: the second is the end of the
    // first and shares its bytes, and each stays what it was when the other changes.
    void lastIdSharesTheListsBytes()
    {
        const PIDL folder = PIDL::desktop().appended(ItemIdList::KindVolume, "/").appended(ItemIdList::KindFileSystem, "tmp");
        PIDL full = folder.appended(ItemIdList::KindFileSystem, "name.txt");
        const PIDL child = full.lastId();
        QCOMPARE(child, PIDL::ofItem(ItemIdList::KindFileSystem, "name.txt"));
        // The items take 4, 6 and 11 bytes, so full is 23 bytes with its terminator and child 13:
        // the last item starts at offset 10, and both end with the same terminator.
        QCOMPARE(child.bytes().constData(), full.bytes().constData() + full.size() - child.size());
        QCOMPARE(child.bytes().constData()[child.size()], '\0'); // still ends as a byte array does
        full = full.appended(ItemIdList::KindFileSystem, "more");
        QCOMPARE(child, PIDL::ofItem(ItemIdList::KindFileSystem, "name.txt"));
        // Appending to the child builds a separate list of two items, though its bytes are the
        // tail of another list.
        QCOMPARE(child.appended(PIDL::ofItem(ItemIdList::KindFileSystem, "x")).count(), 2);
        QCOMPARE(full.count(), 4);
    }

    void nameTooLongGivesNil()
    {
        // One byte past the limit gives null, not a shortened name that would denote another item;
        // exactly the limit still works.
        QVERIFY(PIDL::ofItem(3, QByteArray(ItemIdList::MaxNameBytes + 1, 'a')).isNull());
        QVERIFY(!PIDL::ofItem(3, QByteArray(ItemIdList::MaxNameBytes, 'a')).isNull());
    }
};

QTEST_GUILESS_MAIN(tst_ItemIdList)
#include "tst_ItemIdList.moc"
