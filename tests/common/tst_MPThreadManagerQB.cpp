// SPDX-License-Identifier: GPL-3.0-or-later
// The background request manager: delivery, release on every path, failures, flushing,
// unregistering, priorities, and icons and thumbnails of a real folder.
#include "common/MPThreadManagerQB.h"
#include "common/libQBPIDLFcts.h"
#include "common/uOnlineStorageStatus.h"
#include "platform/IconRegistry.h"
#include "platform/ShellFolder.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace qb;

namespace {

// Exercises the background request manager end to end: a test request goes to the manager, a
// worker thread runs a clone of it, and the result comes back as an event to a receiver on the
// test's own thread. Requests count themselves in g_live and log their tag in g_order when they
// run, while receivers log what reaches them, so the tests can compare work done with work
// delivered. Semaphores hold a handler in mid-run where a test needs a known queue state. After
// each test the live count must fall back to zero, which turns any request left unfreed into a
// failure.
std::atomic<int> g_live{0};
// Guards g_order, which the worker appends to and the tests read and clear from their own thread.
QMutex g_orderLock;
QList<int> g_order; // Tag of each request as the worker ran it

enum Behaviour { Succeed, Throw, ReturnFalse, Block };

class TestRequest : public TCommonThreadRequest
{
public:
    TestRequest() { ++g_live; }
    ~TestRequest() override { --g_live; }
    TCommonThreadRequest *Create() const override { return new TestRequest; }
    // The worker runs a clone, so whatever HandleRequest reads has to be copied here; otherwise
    // the clone would run with the defaults, succeeding at once without touching a semaphore. The
    // semaphores are copied as pointers, so the clone and the test share the same ones. The cast
    // requires Source to be a TestRequest.
    void Assign(const TCommonThreadRequest &Source) override
    {
        TCommonThreadRequest::Assign(Source);
        auto &src = static_cast<const TestRequest &>(Source);
        behaviour = src.behaviour;
        gate = src.gate;
        started = src.started;
    }
    bool HandleRequest() override
    {
        {
            // The inner scope drops the lock before the gate can block; holding it there would
            // stall a test that reads g_order.
            QMutexLocker lock(&g_orderLock);
            g_order << Tag;
        }
        // Signalled before waiting on the gate, so a test that acquires it knows the handler is
        // running and has left the queue.
        if (started)
            started->release();
        if (gate)
            gate->acquire();
        if (behaviour == Throw)
            throw std::runtime_error("broken handler");
        return behaviour != ReturnFalse;
    }
    Behaviour behaviour = Succeed;
    QSemaphore *gate = nullptr;
    QSemaphore *started = nullptr;
};

// Builds a request for one receiver, or for a broadcast when window is null. The tests never
// delete what they pass to AddRequest: the manager takes ownership even when it refuses the
// request, as refusals() checks through g_live.
TestRequest *request(QObject *window, int tag, const void *item = nullptr, Behaviour b = Succeed)
{
    auto *r = new TestRequest;
    r->ID = 7;
    r->Tag = tag;
    r->Item = item;
    r->behaviour = b;
    r->SetWindow(window);
    return r;
}

// A receiver as a pane is one: reads the result and releases it once, on every path.
class Receiver : public QObject
{
public:
    QList<int> tags;
    QList<bool> failed;
    std::function<void(TCommonThreadRequest *)> onResult;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::Type(WM_COMMONTHREADCALLBACK))
            return QObject::event(e);
        auto *message = static_cast<TWMThreadRequest *>(e);
        // Declared before anything reads the request, so the release comes on leaving the scope,
        // after onResult is done with it.
        TThreadRequestReleaser release(message->Request);
        tags << message->Request->Tag;
        failed << message->Request->Failed;
        if (onResult)
            onResult(message->Request);
        return true;
    }
};

} // namespace

// Each test except singleManager builds its own manager as a local, so the manager is already
// destroyed when cleanup() checks the live count.
class TestThreadManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QMutexLocker lock(&g_orderLock);
        g_order.clear();
    }
    // Waits rather than comparing once, since a request may still be on its way to being freed
    // when the test body returns.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(g_live.load(), 0, 20000); }

    void deliversAndReleasesEachResult()
    {
        TCommonThreadManager manager;
        Receiver pane, other;
        QVERIFY(manager.RegisterControl(&pane));
        QVERIFY(manager.RegisterControl(&other));
        for (int i = 0; i < 20; ++i)
            QVERIFY(manager.AddRequest(request(&pane, i)));
        QTRY_COMPARE_WITH_TIMEOUT(pane.tags.size(), 20, 20000);
        QVERIFY(other.tags.isEmpty());
        // No wait is needed: the twentieth result was released inside the receiver's event
        // handler, before the loop saw its tag.
        QCOMPARE(g_live.load(), 0);
        QCOMPARE(manager.RequestCount(), 0);
    }

    void broadcastReachesEveryRegistration()
    {
        TCommonThreadManager manager;
        Receiver twice, once;
        // Registrations are counted: two of them bring two copies of a broadcast, and it takes two
        // UnRegisterControl calls to end them.
        manager.RegisterControl(&twice);
        manager.RegisterControl(&twice);
        manager.RegisterControl(&once);
        manager.AddRequest(request(nullptr, 1));
        QTRY_COMPARE_WITH_TIMEOUT(once.tags.size(), 1, 20000);
        // Checked without waiting, so it relies on both copies for the twice-registered receiver
        // having arrived by the time the last registered one has its own.
        QCOMPARE(twice.tags.size(), 2);
        manager.UnRegisterControl(&twice);
        QVERIFY(manager.IsRegistered(&twice));
        manager.UnRegisterControl(&twice);
        QVERIFY(!manager.IsRegistered(&twice));
        // A receiver that goes away without unregistering gets nothing and leaks nothing.
        {
            Receiver gone;
            manager.RegisterControl(&gone);
        }
        manager.AddRequest(request(nullptr, 2));
        QTRY_COMPARE_WITH_TIMEOUT(once.tags.size(), 2, 20000);
    }

    void failuresAreDeliveredOnce()
    {
        TCommonThreadManager manager;
        Receiver pane;
        manager.RegisterControl(&pane);
        manager.AddRequest(request(&pane, 1, nullptr, Throw));
        manager.AddRequest(request(&pane, 2, nullptr, ReturnFalse));
        manager.AddRequest(request(&pane, 3, nullptr, Succeed));
        QTRY_COMPARE_WITH_TIMEOUT(pane.tags.size(), 3, 20000);
        // Gives a wrongly repeated delivery time to show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(pane.tags.size(), 3);
        // Compares by tag, not position, because the order of delivery is not fixed here: tags 1
        // and 2 must be marked failed, tag 3 not.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pane.failed[i], pane.tags[i] != 3);
        QMutexLocker lock(&g_orderLock);
        QCOMPARE(g_order.count(1), 1);                                    // a throw is not retried
        QCOMPARE(g_order.count(2), int(TCommonThread::MaxFailedTries)); // "no result" is, a few times
    }

    // Covers a null request, an unregistered receiver and a disabled manager. The live count is
    // read straight after each refusal, so a refused request must be freed within AddRequest
    // itself.
    void refusals()
    {
        TCommonThreadManager manager;
        Receiver stranger;
        QVERIFY(!manager.AddRequest(nullptr));
        QVERIFY(!manager.AddRequest(request(&stranger, 1)));
        QCOMPARE(g_live.load(), 0);
        manager.RegisterControl(&stranger);
        manager.SetEnabled(false);
        QVERIFY(!manager.AddRequest(request(&stranger, 2)));
        QCOMPARE(g_live.load(), 0);
        QCOMPARE(manager.RequestCount(), 0);
        manager.SetEnabled(true);
        QVERIFY(manager.AddRequest(request(&stranger, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(stranger.tags, QList<int>{3}, 20000);
    }

    void flushWhileRunningAndUnregisterInFlight()
    {
        TCommonThreadManager manager;
        Receiver pane, other;
        manager.RegisterControl(&pane);
        manager.RegisterControl(&other);
        QSemaphore gate, started;
        auto *blocked = request(&pane, 1);
        blocked->gate = &gate;
        blocked->started = &started;
        manager.AddRequest(blocked);
        // Until the first request is known to be running, the later ones might be picked up before
        // it and the counts below would vary.
        QVERIFY(started.tryAcquire(1, 5000));
        for (int i = 2; i < 6; ++i)
            manager.AddRequest(request(&pane, i));
        manager.AddRequest(request(&other, 9));
        // The running request counts too: 1 running, 4 waiting for the pane and 1 for the other
        // receiver make 6.
        QCOMPARE(manager.RequestCount(), 6);
        // The pane closes while its clone runs and four more wait: nothing reaches it, all is freed.
        manager.UnRegisterControl(&pane);
        // Only the other receiver's request is left; the pane's running one stops counting
        // although its handler is still blocked on the gate.
        QCOMPARE(manager.RequestCount(), 1);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(other.tags, QList<int>{9}, 20000);
        QTest::qWait(20);
        QVERIFY(pane.tags.isEmpty());
    }

    void flushKeepsOtherItems()
    {
        TCommonThreadManager manager;
        Receiver pane;
        manager.RegisterControl(&pane);
        // Only the addresses matter, as two distinct item identities: even tags belong to itemA,
        // odd ones to itemB.
        int itemA = 0, itemB = 0;
        for (int i = 0; i < 4; ++i)
            manager.AddRequest(request(&pane, i, i % 2 ? &itemB : &itemA));
        // Let the worker finish everything without running the event loop: results wait undelivered.
        auto doneCount = [&] {
            QMutexLocker lock(&manager.Thread()->Lock);
            return manager.Thread()->DoneList.size();
        };
        // Sleeps instead of using qWait, which would process events and deliver the results; gives
        // up after about 5 seconds.
        for (int waited = 0; doneCount() < 4 && waited < 5000; waited += 5)
            QThread::msleep(5);
        QCOMPARE(doneCount(), 4);
        // The requests carry ID 7, so the 0 passed here matches them whatever their ID. Tags 0 and
        // 2 are dropped from the finished results, 1 and 3 stay.
        manager.FlushMessageCache(&pane, 0, &itemA);
        // Delivers the manager's pending events at once, so the sizes can be checked without a
        // wait.
        QCoreApplication::sendPostedEvents(&manager);
        QCOMPARE(pane.tags.size(), 2);
        QCOMPARE(pane.tags[0] % 2, 1);
        QCOMPARE(pane.tags[1] % 2, 1);
    }

    void prioritiesResortEveryTenthPass()
    {
        TCommonThreadManager manager;
        Receiver pane;
        manager.RegisterControl(&pane);
        QSemaphore gate, started;
        auto *first = request(&pane, 0);
        first->gate = &gate;
        first->started = &started;
        manager.AddRequest(first); // pass 0 runs it
        QVERIFY(started.tryAcquire(1, 5000));
        // Queued before the fillers, so by newest-first order alone it would come last, after tag
        // 1; only the re-sort can bring it forward.
        auto *urgent = request(&pane, 50);
        urgent->Priority = 50;
        manager.AddRequest(urgent);
        // Ten fillers leave a choice for pass 10: passes 1 to 9 use up tags 10 down to 2, and 50
        // and 1 remain.
        for (int i = 1; i <= 10; ++i) {
            auto *r = request(&pane, i);
            r->Priority = 1;
            manager.AddRequest(r);
        }
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(pane.tags.size(), 12, 20000);
        // Passes 1-9 take the newest first; pass 10 re-sorts and the priority 50 comes next.
        QCOMPARE(pane.tags, QList<int>({0, 10, 9, 8, 7, 6, 5, 4, 3, 2, 50, 1}));
    }

    // Calls back into the manager from inside a delivery. Each result below tag 3 queues the next,
    // giving 0, 1, 2, 3; the flush names an item that no request carries, so it must not drop the
    // one just queued.
    void receiverMayQueueAndFlushWhileHandling()
    {
        TCommonThreadManager manager;
        Receiver pane;
        manager.RegisterControl(&pane);
        pane.onResult = [&](TCommonThreadRequest *r) {
            if (r->Tag < 3)
                manager.AddRequest(request(&pane, r->Tag + 1));
            manager.FlushAllMessageCache(&pane, &pane);
        };
        manager.AddRequest(request(&pane, 0));
        QTRY_COMPARE_WITH_TIMEOUT(pane.tags, QList<int>({0, 1, 2, 3}), 20000);
    }

    void iconsAndThumbnailsOfRealFiles()
    {
        QTemporaryDir dir;
        QImage picture(300, 150, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(dir.filePath("wide.png")));
        QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkdir("sub");
        QVERIFY(QFile::link(dir.filePath("notes.txt"), dir.filePath("alias.txt")));
        // Set before any request runs, so that thumbnail caching which follows this variable stays
        // inside the temporary folder.
        qputenv("XDG_CACHE_HOME", dir.filePath(".cache").toUtf8());

        // Requests and results identify a record by its address, so this list must not be resized
        // or copied while requests are outstanding.
        QList<TFSItem> items(4);
        const QStringList names = {"wide.png", "notes.txt", "sub", "alias.txt"};
        for (int i = 0; i < 4; ++i) {
            PIDL pidl;
            QCOMPARE(ShellFolder::pidlOfPath(dir.filePath(names[i]), pidl), S_OK);
            items[i].SetFullID(pidl);
            items[i].Extras().ThumbRqstFrmt.Width = 64;
            items[i].Extras().ThumbRqstFrmt.Height = 64;
        }
        TCommonThreadManager manager;
        Receiver pane;
        int applied = 0;
        pane.onResult = [&](TCommonThreadRequest *r) {
            for (TFSItem &item : items)
                if (r->Item == &item && ApplyThreadResultToItem(item, *r))
                    ++applied;
        };
        manager.RegisterControl(&pane);
        for (TFSItem &item : items) {
            auto *icon = new TShellIconThreadRequest;
            icon->ID = ThreadRequestShellIcon;
            icon->Priority = 1;
            icon->Item = &item;
            icon->PIDL = item.FullID();
            icon->SetWindow(&pane);
            manager.AddRequest(icon);
            auto *thumb = new TThumbnailThreadRequest;
            thumb->ID = ThreadRequestThumbnail;
            thumb->Item = &item;
            thumb->PIDL = item.FullID();
            thumb->ThumbRqstFrmt = item.Extras().ThumbRqstFrmt;
            thumb->SetWindow(&pane);
            manager.AddRequest(thumb);
            auto *online = new TOnlineStatusThreadRequest;
            online->Item = &item;
            online->PIDL = item.FullID();
            online->SetWindow(&pane);
            manager.AddRequest(online);
        }
        // A result for a record whose item changed meanwhile is not applied.
        auto *stale = new TShellIconThreadRequest;
        stale->Item = &items[0];
        stale->PIDL = items[1].FullID();
        stale->SetWindow(&pane);
        manager.AddRequest(stale);

        // Four items with three requests each, plus the stale one, give 13 deliveries, of which 12
        // are applied.
        QTRY_COMPARE_WITH_TIMEOUT(pane.tags.size(), 13, 20000);
        QCOMPARE(applied, 12);
        QCOMPARE(items[0].ImageIndex, IconRegistry::instance().indexOfExtension("png"));
        QCOMPARE(items[2].ImageIndex, int(IconRegistry::ClosedFolder));
        // An icon result is the closed form too, and brings the overlay along.
        for (const TFSItem &item : items)
            QCOMPARE(item.ClosedImageIndex, item.ImageIndex);
        QCOMPARE(items[0].OverlayIndex, -1);
        QCOMPARE(items[3].OverlayIndex, OverlaySlotLink);
        // The 300 by 150 picture keeps its 2:1 shape inside the 64 by 64 box, hence 64 by 32.
        QCOMPARE(items[0].Extras().ThumbRqstFrmt.Bitmap.size(), QSize(64, 32));
        QVERIFY(!items[0].ThumbIsForViewOnly);
        QVERIFY(items[1].ThumbIsForViewOnly); // the icon stands in for a text file
        QCOMPARE(items[1].Extras().ThumbRqstFrmt.Bitmap.size(), QSize(64, 64));
        QCOMPARE(items[2].OnlineStorageStatus, quint8(ossiNothing));
        for (const TFSItem &item : items)
            QCOMPARE(item.ThumbExtractionStatus, tesExtractedIfAny);
    }

    // Both calls must return the same pointer, and the shared manager must accept requests without
    // being enabled first.
    void singleManager()
    {
        QCOMPARE(GetCommonThreadManager(), GetCommonThreadManager());
        QVERIFY(GetCommonThreadManager()->Enabled());
    }
};

QTEST_MAIN(TestThreadManager)
#include "tst_MPThreadManagerQB.moc"
