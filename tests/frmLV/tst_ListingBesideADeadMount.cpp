// SPDX-License-Identifier: GPL-3.0-or-later
// A folder holding the mount point of a file system that stopped answering (a dead network or
// FUSE server) still lists at once: the mounted folder is described from what the kernel knows,
// so the user can always go up out of a dead mount.
#include "../helpers/HangFsMount.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace qb;

class tst_ListingBesideADeadMount : public QObject
{
    Q_OBJECT
private slots:
    void parentListsAtOnce_data();
    void parentListsAtOnce();
};

void tst_ListingBesideADeadMount::parentListsAtOnce_data()
{
    QTest::addColumn<bool>("parallel");
    QTest::newRow("one thread") << false;
    QTest::newRow("several threads") << true;
}

void tst_ListingBesideADeadMount::parentListsAtOnce()
{
    QFETCH(bool, parallel);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString point = parent.filePath(QStringLiteral("dead"));
    QVERIFY(QDir().mkdir(point));
    QFile neighbour(parent.filePath(QStringLiteral("beside.txt")));
    QVERIFY(neighbour.open(QIODevice::WriteOnly));
    neighbour.write("x");
    neighbour.close();

    qbtest::HangFsMount fs;
    // The watchdog ends a listing that waits on the mount, which then fails the test below.
    const QString refused = fs.mount(point, 20000, parent.filePath(QStringLiteral("trigger")));
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    fs.stopAnswering();

    std::atomic<bool> finished = false;
    QStringList names;
    bool deadIsFolder = false;
    std::thread lister([&] {
        auto sink = [&](const FolderEntry &e) {
            names << fileNameFromBytes(e.rawName);
            if (e.rawName == "dead")
                deadIsFolder = S_ISDIR(e.mode);
            return true;
        };
        if (parallel)
            readFolderParallel(parent.path(), true, 4, sink);
        else
            readFolder(parent.path(), true, sink);
        finished = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return finished.load(); }, 10000);
    if (!inTime)
        fs.unmount(); // lets the listing end, so the thread can be joined
    lister.join();
    QVERIFY2(inTime, "listing the parent waited on the dead mount");
    QVERIFY(!fs.watchdogFired());
    QVERIFY(names.contains(QStringLiteral("dead")));
    QVERIFY(names.contains(QStringLiteral("beside.txt")));
    QVERIFY(deadIsFolder);
}

QTEST_GUILESS_MAIN(tst_ListingBesideADeadMount)
#include "tst_ListingBesideADeadMount.moc"
