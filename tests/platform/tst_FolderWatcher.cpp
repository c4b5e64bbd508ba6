// SPDX-License-Identifier: GPL-3.0-or-later
// The folder and mount watchers on real folders and a real tmpfs mount.
#include "platform/FolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace qb;

// Each test drives a real FolderWatcher or MountWatcher through the event loop and reads its
// signals with QSignalSpy. The usual path is setPath or setPaths, then a wait for watchStarted,
// whose argument tells whether the watch holds, then a change on disk and a wait for changed. The
// change has to follow watchStarted, or the test could not tell a missed notice from a watch not
// yet set. Where single notices matter the merge interval is set to 0; the burst test keeps the
// default.
class tst_FolderWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mergesABurst();
    void folderRemoved();
    void missingFolder();
    void oldPathIsSilent();
    void refusedWatchIsTriedAgain();
    void awaitedItemAloneCounts();
    void writtenBetweenListingAndWatch_data();
    void writtenBetweenListingAndWatch();
    void destroyedWhileBusy();
    void mountChange();

private:
    // The helper returns void because QVERIFY leaves the function it stands in with a plain
    // return. Opening for writing creates the file, and the destructor closes it, so one call
    // gives both a creation and a close.
    static void touch(const QString &path) { QFile f(path); QVERIFY(f.open(QIODevice::WriteOnly)); }
};

void tst_FolderWatcher::mergesABurst()
{
    QTemporaryDir dir;
    FolderWatcher watcher;
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    QSignalSpy changed(&watcher, &FolderWatcher::changed);
    watcher.setPath(dir.path());
    // The spy counts signals that arrive during the wait, so the test relies on watchStarted
    // coming from the event loop after setPath has returned.
    QVERIFY(started.wait());
    QCOMPARE(started.at(0).at(0).toBool(), true);
    for (int i = 0; i < 2000; ++i)
        touch(dir.filePath(QStringLiteral("f%1").arg(i)));
    QVERIFY(changed.wait());
    // The first wait ends at the first notice; this pause lets the rest of the burst come in
    // before the count is judged.
    QTest::qWait(1200);
    // 2000 creations (and their closes) arrive as a handful of merged notices.
    QVERIFY(changed.count() >= 1);
    QVERIFY2(changed.count() < 20, qPrintable(QString::number(changed.count())));
}

// The watched folder itself goes away here, not an entry in it, and that too has to be told as a
// change.
void tst_FolderWatcher::folderRemoved()
{
    QTemporaryDir dir;
    const QString sub = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkdir(sub));
    FolderWatcher watcher;
    watcher.setMergeInterval(0);
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    QSignalSpy changed(&watcher, &FolderWatcher::changed);
    watcher.setPath(sub);
    QVERIFY(started.wait());
    QVERIFY(QDir(sub).removeRecursively());
    QVERIFY(changed.wait());
}

// A watch that cannot be set still ends in watchStarted, with false, so a caller can wait for the
// same signal in both cases.
void tst_FolderWatcher::missingFolder()
{
    FolderWatcher watcher;
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    watcher.setPath(QStringLiteral("/nonexistent/quillbarrow"));
    QVERIFY(started.wait());
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QVERIFY(!watcher.isWatching());
}

void tst_FolderWatcher::oldPathIsSilent()
{
    QTemporaryDir a, b;
    FolderWatcher watcher;
    watcher.setMergeInterval(0);
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    QSignalSpy changed(&watcher, &FolderWatcher::changed);
    watcher.setPath(a.path());
    QVERIFY(started.wait());
    watcher.setPath(b.path());
    // One watchStarted comes for each setPath, so a count of 2 means the switch to the second
    // folder is complete. Touching the first folder earlier could still produce a rightful notice.
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 20000);
    touch(a.filePath(QStringLiteral("x")));
    QVERIFY(!changed.wait(400));
    // The new folder must still be heard; without this step a watcher gone deaf would pass the
    // silence check above.
    touch(b.filePath(QStringLiteral("y")));
    QVERIFY(changed.wait());
}

// Several folders as one place: one that is missing at first is watched once it is made, and
// a change in it is then told.
void tst_FolderWatcher::refusedWatchIsTriedAgain()
{
    QTemporaryDir dir;
    const QString later = dir.filePath(QStringLiteral("later"));
    FolderWatcher watcher;
    watcher.setMergeInterval(0);
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    QSignalSpy changed(&watcher, &FolderWatcher::changed);
    watcher.setPaths({dir.path(), later});
    QVERIFY(started.wait());
    // One missing folder makes the answer false for the whole set, although the other folder
    // exists.
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QVERIFY(QDir().mkdir(later));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), 20000);
    // The notice may have come while the line above was polling. wait() sees new signals alone, so
    // the count is looked at first.
    QVERIFY(changed.count() > 0 || changed.wait());
    changed.clear();
    touch(later + QStringLiteral("/x"));
    QVERIFY(changed.wait());
}

// An awaited item: its folder's other changes are not told, its appearance is.
void tst_FolderWatcher::awaitedItemAloneCounts()
{
    QTemporaryDir dir;
    FolderWatcher watcher;
    watcher.setMergeInterval(0);
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    QSignalSpy changed(&watcher, &FolderWatcher::changed);
    watcher.setPaths({}, {dir.filePath(QStringLiteral(".Trash-1000"))});
    QVERIFY(started.wait());
    // A missing awaited item does not count as a refused watch, unlike a missing folder in the
    // first list.
    QVERIFY(watcher.isWatching());
    touch(dir.filePath(QStringLiteral("busy.txt")));
    QVERIFY(!changed.wait(400));
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral(".Trash-1000"))));
    QVERIFY(changed.wait());
}

// The watch is added after the folder was listed: a folder written in between is told as changed
// once the watch holds; one written before the listing began is not.
void tst_FolderWatcher::writtenBetweenListingAndWatch_data()
{
    QTest::addColumn<int>("listedMs");  // when the listing began, from now
    QTest::addColumn<bool>("written");   // whether the folder is written now
    QTest::addColumn<bool>("changed");
    // The folder's time is about now and the listing began 1000 ms ago, so the write is later than
    // the listing and must be told. In the next row the listing time is taken after the write, and
    // in the last the folder's time is 3600 s back against a listing 1 s back; both stay silent.
    QTest::newRow("written after the listing began") << -1000 << true << true;
    QTest::newRow("written just before the listing began") << 0 << true << false;
    QTest::newRow("last written an hour before") << -1000 << false << false;
}

void tst_FolderWatcher::writtenBetweenListingAndWatch()
{
    QFETCH(int, listedMs);
    QFETCH(bool, written);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // This must come before the file is made: creating an entry sets the folder's modification
    // time to now, and setting it back afterwards would hide the write.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dir.path()).constData(), anHourAgo, 0), 0);
    if (written)
        touch(dir.filePath(QStringLiteral("made")));
    const auto listed = std::chrono::system_clock::now() + std::chrono::milliseconds(listedMs);
    FolderWatcher watcher;
    watcher.setMergeInterval(0);
    QSignalSpy started(&watcher, &FolderWatcher::watchStarted);
    QSignalSpy notices(&watcher, &FolderWatcher::changed);
    watcher.setPath(dir.path(), listed);
    QVERIFY(started.wait());
    if (changed) {
        QVERIFY(notices.count() > 0 || notices.wait());
    } else {
        // Silence can be shown just by giving a wrong notice time to arrive.
        QTest::qWait(500);
        QCOMPARE(notices.count(), 0);
    }
}

// The watcher is destroyed without waiting for watchStarted and without returning to the event
// loop, so its start and its notices may still be under way. There is nothing to compare; the test
// passes if the later event processing does not crash.
void tst_FolderWatcher::destroyedWhileBusy()
{
    QTemporaryDir dir;
    {
        FolderWatcher watcher;
        watcher.setMergeInterval(0);
        watcher.setPath(dir.path());
        for (int i = 0; i < 200; ++i)
            touch(dir.filePath(QStringLiteral("f%1").arg(i)));
    }
    // Notices posted before the destruction must not reach a freed object.
    QTest::qWait(200);
}

void tst_FolderWatcher::mountChange()
{
    QTemporaryDir dir;
    MountWatcher watcher;
    QSignalSpy changed(&watcher, &MountWatcher::mountsChanged);
    // Mounting needs rights that many machines do not give. A mount program that fails or cannot
    // be started gives a nonzero result, and the test is skipped.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                    QStringLiteral("-o"), QStringLiteral("size=1m"),
                                                    QStringLiteral("tmpfs"), dir.path()})
        != 0)
        QSKIP("mounting a tmpfs is not allowed here");
    QVERIFY(changed.wait());
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dir.path()});
    // Mounting and unmounting should give at least two notices in all; the second may already have
    // been counted.
    QVERIFY(changed.count() >= 2 || changed.wait());
}

QTEST_GUILESS_MAIN(tst_FolderWatcher)
#include "tst_FolderWatcher.moc"
