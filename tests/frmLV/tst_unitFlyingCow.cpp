// SPDX-License-Identifier: GPL-3.0-or-later
// The cover flow's geometry (targets, animation, drawing order, picture sizes, picking), its
// drawing (pictures in perspective, darker away from the middle, the mirror image darker still,
// no OpenGL driver loaded), the view, and the flow in a real main window at the settings'
// defaults (the left pane shows it):
// its renderer exists only while it is on screen, draws nothing while nothing changes, takes a
// long listing at once and ends at once with the window, shows pictures the right way up, and
// follows the pane's cursor.
#include "frmLV/frmLVAltCoverFlow.h"
#include "frmLV/unitFlyingCow.h"
#include "common/QuillbarrowSetting.h"
#include "tests/TestProcesses.h"
#include "tests/app/MainWindowFixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace qb;
using namespace qb::coverflow;
using namespace qbtest;

namespace
{

TfrmLVAlterCoverFlow *flowOf(TFrame2 *pane)
{
    return qobject_cast<TfrmLVAlterCoverFlow *>(pane->AlternativeFrmLV());
}

// Frames drawn so far by the flow's renderer (0 without one).
qint64 framesOf(const TFlyingCow *cow)
{
    return cow && cow->Renderer() ? cow->Renderer()->FramesDone.load() : 0;
}

// Waits until the flow has drawn, has no picture on its way and has then drawn nothing for a
// second; false when it never rests.
bool restsAfterDrawing(const TFlyingCow *cow, int timeoutMs = 60000)
{
    QElapsedTimer t, quiet;
    t.start();
    qint64 frames = -1;
    while (t.elapsed() < timeoutMs) {
        QTest::qWait(50);
        const qint64 now = framesOf(cow);
        if (now != frames) {
            frames = now;
            quiet.start();
        } else if (now > 0 && quiet.elapsed() > 1000 && !cow->Renderer()->Gliding) {
            return true;
        }
    }
    return false;
}

// CPU time (user and system) this process has used, in milliseconds.
qint64 processCpuMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis, from the third on: utime and stime are
    // the 14th and 15th.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toLongLong() + f.value(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Calls `painted` after each paint of `widget`.
class PaintSpy : public QObject
{
public:
    PaintSpy(QWidget *widget, std::function<void()> painted) : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted(); // before the paint itself: what the list is about to show
        return false;
    }

private:
    std::function<void()> m_painted;
};

// Whether an OpenGL driver (Mesa's, with its LLVM) is mapped into this process.
bool openGLDriverLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = maps.readAll();
    return all.contains("_dri.so") || all.contains("libLLVM") || all.contains("libgallium");
}

// What openWindow() waits for, said when it did not come.
const char *const flowStarted = "the flow is on screen and its renderer started within 60 s";

void makeFiles(const QString &folder, int count, const QString &pattern)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder + u'/' + pattern.arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY2(fd >= 0, path.constData());
        ::close(fd);
    }
}

} // namespace

class tst_unitFlyingCow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

    // A main window at the default settings on `left` (the flow on) and an empty right folder; the
    // flow on screen and its renderer started. Null when not (the test fails then: the default
    // window has room for the flow).
    TfrmLVAlterCoverFlow *openWindow(const QString &left)
    {
        openPanesWindow(m_w, left, m_right);
        TfrmLVAlterCoverFlow *flow = flowOf(m_w->Frame21);
        if (!flow || !flow->isVisible())
            return nullptr;
        const auto running = [flow] { return flow->FlyingCow() && flow->FlyingCow()->Running(); };
        return QTest::qWaitFor(running, 60000) ? flow : nullptr;
    }

    // The same on fresh folders, the left one holding `count` empty files named by `pattern`.
    TfrmLVAlterCoverFlow *openWindowOnFiles(int count, const QString &pattern)
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        makeFiles(m_left, count, pattern);
        return openWindow(m_left);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void cleanup()
    {
        m_w.reset();
    }

    void targetsAndAnimation()
    {
        QCOMPARE(TargetOf(0, 2).x, -4.0);
        QCOMPARE(TargetOf(4, 2).x, 4.0);
        QCOMPARE(TargetOf(1, 2).r, -SideAngle);
        QCOMPARE(TargetOf(3, 2).r, SideAngle);
        QCOMPARE(TargetOf(2, 2).r, 0.0);
        QCOMPARE(TargetOf(2, 2).z, 1.0);
        QCOMPARE(TargetOf(3, 2).z, 0.0);
        // Every item standing in the middle, bound for its place.
        std::vector<TCoverRenderItem> items(5);
        for (int i = 0; i < 5; ++i)
            PlaceAt(items[size_t(i)], Pose{}, TargetOf(i, 2));
        // Each step takes the same share of the way left: after n steps (1 - (1 - s)^n) of it.
        Step(items, 10, 0.1);
        QVERIFY(std::fabs(PoseOf(items, 4, 2).x - 4.0 * (1 - std::pow(0.9, 10))) < 1e-9);
        QVERIFY(std::fabs(PoseOf(items, 0, 2).r + SideAngle * (1 - std::pow(0.9, 10))) < 1e-6);
        // Focusing the last item: every item stays where it stands, bound for its new place.
        std::vector<Pose> before;
        for (int i = 0; i < 5; ++i)
            before.push_back(PoseOf(items, i, 2));
        const QSize viewport(700, 300);
        Retarget(items, 2, 4, viewport);
        for (int i = 0; i < 5; ++i) {
            const Pose now = PoseOf(items, i, 4);
            QVERIFY(std::fabs(now.x - before[size_t(i)].x) < 1e-9);
            QVERIFY(std::fabs(now.r - before[size_t(i)].r) < 1e-6);
            QVERIFY(std::fabs(now.z - before[size_t(i)].z) < 1e-6);
        }
        // It glides (a step does not put it there) and faces the viewer in the middle within a
        // few hundred milliseconds of steps.
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        const double share = GlideShare(Settle(items, 4, mvp, viewport));
        Step(items, 1, share);
        QVERIFY(Settle(items, 4, mvp, viewport) > 0 && std::fabs(PoseOf(items, 4, 4).x) > 0.1);
        int ms = StepMs;
        while (Settle(items, 4, mvp, viewport) > 0 && ms < 5000) {
            Step(items, 1, share);
            ms += StepMs;
        }
        QVERIFY2(ms <= 500, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(PoseOf(items, 4, 4).x, 0.0);
        QCOMPARE(PoseOf(items, 4, 4).z, 1.0);
    }

    // A glide ends within a few hundred milliseconds, whatever the number of items, wherever the
    // current one stands and however far it goes: once every picture that can be seen is within
    // half a pixel of its place it is put there, those out of sight at once. (In float, a small
    // step no longer moved an item 64 places out, and the pictures glided for ever; at 0.5 % of
    // the way per step, a glide to the next picture took 7 s and one to the end 15 s.)
    void glideEnds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("8, to the next") << 8 << 0 << 1;
        QTest::newRow("1,000, to the next") << 1000 << 0 << 1;
        QTest::newRow("1,000, far along") << 1000 << 600 << 601;
        QTest::newRow("100,000, to the next") << 100000 << 0 << 1;
        QTest::newRow("1,000, to the end") << 1000 << 0 << 999;
        QTest::newRow("5, to the end") << 5 << 0 << 4;
        QTest::newRow("100,000, back to the start") << 100000 << 99999 << 0;
    }
    void glideEnds()
    {
        QFETCH(int, count);
        QFETCH(int, from);
        QFETCH(int, to);
        const QSize viewport(700, 300);
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        std::vector<TCoverRenderItem> items(static_cast<size_t>(count)); // on their places
        Retarget(items, from, to, viewport);
        double left = Settle(items, to, mvp, viewport);
        QVERIFY(left > 0);
        // Out of sight before and after: on its place at once.
        if (const size_t far = size_t(from + 200); far < items.size() && to == from + 1)
            QVERIFY(items[far].atTarget());
        const double share = GlideShare(left);
        int ms = 0; // of the glide's own time, not the machine's
        while (left > 0 && ms < 60000) {
            Step(items, 1, share);
            ms += StepMs;
            left = Settle(items, to, mvp, viewport);
        }
        QVERIFY2(left == 0 && ms <= 500, qPrintable(QStringLiteral("%1 px away after %2 ms").arg(left).arg(ms)));
        for (const TCoverRenderItem &it : items)
            QVERIFY(it.atTarget());
        // The item now current faces the viewer in the middle.
        QCOMPARE(PoseOf(items, to, to).x, 0.0);
        QCOMPARE(PoseOf(items, to, to).z, 1.0);
    }

    // A jump across a million items: the pictures that come into sight enter from the edge of the
    // visible range and stand where the exact positions put them (within a tenth of a pixel; in
    // float, an item two million units from its place was drawn pixels off), the others are put
    // on their places at once, and the glide ends with every item on its place.
    void longJumpAmongAMillion_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("to the end") << 0 << 999999;
        QTest::newRow("back to the start") << 999999 << 0;
    }
    void longJumpAmongAMillion()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        const int count = 1000000;
        const QSize viewport(700, 300);
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        const double bound = FarBound(viewport);
        std::vector<TCoverRenderItem> items(static_cast<size_t>(count)); // on their places
        Retarget(items, from, to, viewport);
        std::vector<int> moving;
        for (int i = 0; i < count; ++i)
            if (!items[size_t(i)].atTarget())
                moving.push_back(i);
        qint64 steps = 0;
        double left = 1, worst = 0, worstZ = 0;
        int compared = 0;
        const double share = GlideShare(Settle(items, moving, to, mvp, viewport));
        while ((left = Settle(items, moving, to, mvp, viewport)) > 0 && steps < 60 * 100) {
            Step(items, moving, 1, share);
            const double rest = Remaining(++steps, share);
            for (int i : moving) {
                const Pose was = TargetOf(i, from), place = TargetOf(i, to);
                const double start = std::clamp(was.x, -bound, bound);
                const Pose exact{place.x + (start - place.x) * rest, place.r + (was.r - place.r) * rest,
                                 place.z + (was.z - place.z) * rest};
                const Pose got = PoseOf(items, i, to);
                const QPointF off = ScreenPosition(got.x, got.r, mvp, viewport) -
                                    ScreenPosition(exact.x, exact.r, mvp, viewport);
                worst = std::max(worst, std::fabs(off.x()) + std::fabs(off.y()));
                worstZ = std::max(worstZ, std::fabs(got.z - exact.z));
                ++compared;
            }
        }
        QVERIFY2(left == 0, qPrintable(QStringLiteral("still %1 px away after %2 s").arg(left).arg(steps / 100.0)));
        QVERIFY(moving.empty());
        QVERIFY(std::all_of(items.begin(), items.end(), [](const TCoverRenderItem &it) { return it.atTarget(); }));
        QVERIFY2(compared >= steps, qPrintable(QString::number(compared))); // a picture in sight at every step
        QVERIFY2(worst < 0.1, qPrintable(QStringLiteral("drawn %1 px off").arg(worst)));
        QVERIFY(worstZ < 1e-6);
    }

    // A glide over many pictures costs about what a glide to the next one costs: as few pictures
    // move (those that can be seen) and the glide lasts about as long. (Every picture between the
    // two used to glide across the screen, for 20 s and more.)
    void longGlideCostsAStep_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("End among 1,000") << 1000 << 0 << 999;
        QTest::newRow("Home among 1,000") << 1000 << 999 << 0;
        QTest::newRow("PgDn among 1,000") << 1000 << 500 << 520;
        QTest::newRow("End among 100,000") << 100000 << 0 << 99999;
        QTest::newRow("Home among 100,000") << 100000 << 99999 << 0;
    }
    void longGlideCostsAStep()
    {
        QFETCH(int, count);
        QFETCH(int, from);
        QFETCH(int, to);
        const QSize viewport(700, 300);
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        // The moves of pictures (one picture, one step) and the steps a glide takes until it ends.
        const auto cost = [&](int a, int b, qint64 &moves) {
            std::vector<TCoverRenderItem> items(static_cast<size_t>(count));
            Retarget(items, a, b, viewport);
            std::vector<int> moving;
            for (int i = 0; i < count; ++i)
                if (!items[size_t(i)].atTarget())
                    moving.push_back(i);
            qint64 steps = 0;
            moves = 0;
            const double share = GlideShare(Settle(items, moving, b, mvp, viewport));
            while (Settle(items, moving, b, mvp, viewport) > 0 && steps < 60 * 100) {
                Step(items, moving, 1, share);
                moves += qint64(moving.size());
                ++steps;
            }
            return steps;
        };
        qint64 nextMoves = 0, longMoves = 0;
        const qint64 nextSteps = cost(from, from < to ? from + 1 : from - 1, nextMoves);
        const qint64 longSteps = cost(from, to, longMoves);
        QVERIFY2(longSteps <= nextSteps * 3 / 2 && longMoves <= nextMoves * 3,
                 qPrintable(QStringLiteral("%1 steps, %2 moves; to the next: %3 steps, %4 moves")
                                .arg(longSteps)
                                .arg(longMoves)
                                .arg(nextSteps)
                                .arg(nextMoves)));
    }

    void drawOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("none") << 0 << 0 << QList<int>{};
        QTest::newRow("one") << 1 << 0 << QList<int>{0};
        QTest::newRow("middle") << 5 << 2 << QList<int>{0, 1, 4, 3, 2};
        QTest::newRow("first") << 3 << 0 << QList<int>{2, 1, 0};
        QTest::newRow("last") << 3 << 2 << QList<int>{0, 1, 2};
    }
    void drawOrder()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(QList<int>, order);
        const std::vector<int> got = DrawOrder(count, current);
        QCOMPARE(QList<int>(got.begin(), got.end()), order);
    }

    void pictureLayout()
    {
        // Small pictures are drawn proportionally smaller, large ones one unit high.
        const PictureLayout small = LayoutFor(50, 25, 100);
        QCOMPARE(small.w, 0.5f);
        QCOMPARE(small.h, 0.25f);
        const PictureLayout large = LayoutFor(300, 200, 100);
        QCOMPARE(large.w, 1.5f);
        QCOMPARE(large.h, 1.0f);

        // A picture with alpha keeps it; one without comes out opaque in its own colours.
        QImage picture(3, 2, QImage::Format_ARGB32);
        picture.fill(QColor(10, 20, 30, 40));
        picture.setPixelColor(0, 0, QColor(200, 100, 50, 128));
        const QImage withAlpha = PictureFor(picture, true);
        QVERIFY(withAlpha.hasAlphaChannel());
        QCOMPARE(withAlpha.pixelColor(0, 0).alpha(), 128);
        QVERIFY(std::abs(withAlpha.pixelColor(0, 0).red() - 200) <= 2);
        QCOMPARE(PictureFor(picture, false).pixel(1, 1), qRgb(10, 20, 30));
        // The form the renderer draws is shared, not copied: one stand-in for every item.
        QCOMPARE(PictureFor(withAlpha, true).constBits(), withAlpha.constBits());
    }

    void pickingProjectsTheQuads()
    {
        const QSize viewport(640, 400);
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        std::vector<TCoverRenderItem> items(3); // on their places
        for (TCoverRenderItem &it : items) {
            it.texture->picture = QImage(2, 2, QImage::Format_RGB32);
            it.texture->w = 0.5f;
            it.texture->h = 0.5f;
        }
        // The middle of the picture standing in the middle.
        const QPointF centre = ScreenPosition(0, 0, mvp, viewport);
        QCOMPARE(centre, QPointF(320, 200));
        // The picture stands on the floor (about y 171 to 364 here), its mirror image below.
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(320, 250)), 1);
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(320, 390)), 1);
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(320, 120)), -1);
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(2, 2)), -1);
        // A side picture left of the middle.
        int left = -1;
        for (int x = 0; x < 320 && left < 0; x += 4)
            if (Pick(items, 1, mvp, viewport, QPoint(x, 250)) == 0)
                left = x;
        QVERIFY(left >= 0);
        // Without a picture nothing can be picked.
        items[1].texture->picture = QImage();
        QVERIFY(Pick(items, 1, mvp, viewport, QPoint(320, 250)) != 1);
    }

    void atMost250Pictures()
    {
        TFlyingCow cow;
        QImage picture(8, 8, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        cow.SetViewport(QSize(320, 200));
        cow.Start();
        cow.BeginUpdate();
        for (int i = 0; i < 300; ++i)
            cow.Add({QStringLiteral("p%1").arg(i)});
        for (int i = 0; i < 300; ++i)
            cow.SetPreview(i, picture, false);
        cow.EndUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(&cow) > 0, 20000);
        // The least recently drawn go first, down to the cap.
        QTRY_COMPARE_WITH_TIMEOUT(cow.Renderer()->PictureCount.load(), MaxPictures, 20000);
        QCOMPARE(cow.Item(7).Kind, QStringLiteral("1"));
    }

    // A list filled again finds the pictures of the items that came back: same name, size and
    // time. A changed file, or an item without a key, is asked for again. The list keeps each
    // item's name, kind and tag as given.
    void refillKeepsThePicturesOfTheSameItems()
    {
        TFlyingCow cow;
        cow.SetViewport(QSize(320, 200));
        cow.Start();
        const TCoverKey keyA{1, 10, true}, keyB{2, 20, true};
        cow.BeginUpdate();
        cow.Add({QStringLiteral("a"), QStringLiteral("0"), QStringLiteral("tag a"), keyA});
        cow.Add({QStringLiteral("b"), QStringLiteral("0"), QString(), keyB});
        cow.Add({QStringLiteral("c")});
        cow.EndUpdate();
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        for (int i = 0; i < 3; ++i)
            cow.SetPreview(i, picture, i == 0);
        QTRY_COMPARE_WITH_TIMEOUT(cow.Renderer()->PictureCount.load(), 3, 20000);
        QCOMPARE(cow.Item(0).Name, QStringLiteral("a"));
        QCOMPARE(cow.Item(0).Kind, QStringLiteral("2"));
        QCOMPARE(cow.Item(0).Tag, QStringLiteral("tag a"));
        QCOMPARE(cow.Item(1).Kind, QStringLiteral("1"));
        QVERIFY(cow.Item(1).Tag.isEmpty());
        QVERIFY(cow.Item(0).Key == keyA);

        cow.BeginUpdate();
        cow.Clear();
        cow.Add({QStringLiteral("c")});
        cow.Add({QStringLiteral("b"), QStringLiteral("0"), QString(), TCoverKey{2, 21, true}});
        cow.Add({QStringLiteral("a"), QStringLiteral("0"), QString(), keyA});
        cow.EndUpdate();
        QCOMPARE(cow.Count(), 3);
        QCOMPARE(cow.Item(2).Kind, QStringLiteral("0"));
        // Read on the renderer's thread once the refill's commands before it have run.
        struct Seen {
            QList<bool> loaded;
            std::atomic<bool> done{false};
        };
        auto seen = std::make_shared<Seen>();
        cow.Renderer()->Post([seen](TRenderThread &r) {
            for (const TCoverRenderItem &it : r.fItem)
                seen->loaded.append(it.texture.loaded());
            seen->done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(seen->done.load(), 20000);
        QCOMPARE(seen->loaded, (QList<bool>{false, false, true}));
    }

    // A list taken from a source is read only where it is shown: a million items cost the few the
    // caption and the pictures ask for; the renderer has them all. An insert or a delete copies
    // them out first, each with its name, picture kind and tag.
    void sourcedListReadsOnlyWhatItShows()
    {
        TFlyingCow cow;
        cow.SetViewport(QSize(320, 200));
        cow.Start();
        int reads = 0;
        const auto source = [&reads](int i) {
            ++reads;
            return TFlyingCowItem{QStringLiteral("n%1").arg(i), QStringLiteral("0"),
                                  i == 3 ? QStringLiteral("tag") : QString(), TCoverKey{i, 0, true}};
        };
        cow.BeginUpdate();
        cow.Add({QStringLiteral("before")});
        cow.SetSource(1000000, source);
        cow.SetCurrentItem(500000);
        cow.EndUpdate();
        QCOMPARE(cow.Count(), 1000000);
        QCOMPARE(reads, 0);
        QCOMPARE(cow.Item(500000).Name, QStringLiteral("n500000"));
        QVERIFY(cow.Item(7).Key == (TCoverKey{7, 0, true}));
        QVERIFY(reads <= 2);
        struct Seen {
            std::atomic<int> count{0}, current{-1};
        };
        auto seen = std::make_shared<Seen>();
        cow.Renderer()->Post([seen](TRenderThread &r) {
            seen->current = r.fCurrentItem;
            seen->count = int(r.fItem.size());
        });
        QTRY_COMPARE_WITH_TIMEOUT(seen->count.load(), 1000000, 20000);
        QCOMPARE(seen->current.load(), 500000);

        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        cow.SetPreview(2, picture, true);
        QCOMPARE(cow.Item(2).Kind, QStringLiteral("2"));
        cow.Delete(0);
        QCOMPARE(cow.Count(), 999999);
        QCOMPARE(cow.Item(0).Name, QStringLiteral("n1"));
        QCOMPARE(cow.Item(1).Kind, QStringLiteral("2"));
        QCOMPARE(cow.Item(2).Tag, QStringLiteral("tag"));
        QCOMPARE(cow.CurrentItem(), 499999);
        QCOMPARE(cow.Item(cow.CurrentItem()).Name, QStringLiteral("n500000"));
        cow.Clear();
        QCOMPARE(cow.Count(), 0);
    }

    void stopDropsWhatIsQueued()
    {
        // A million items at once, then a thousand moves queued: the renderer ends at once.
        TFlyingCow cow;
        cow.SetViewport(QSize(320, 200));
        cow.Start();
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(&cow) > 0, 20000);
        cow.BeginUpdate();
        for (int i = 0; i < 1000000; ++i)
            cow.Add({QString()});
        cow.EndUpdate();
        for (int i = 1; i <= 1000; ++i)
            cow.SetCurrentItem(i * 997 % 1000000);
        QElapsedTimer t;
        t.start();
        cow.Release();
        // Generous on a loaded machine: the work queued would take minutes.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!cow.Running());
        QCOMPARE(cow.Count(), 1000000);
    }

    void drawsPicturesInPerspective()
    {
        // Three white pictures, the middle one current: it faces the viewer in full light with its
        // mirror image below it at half, and the side pictures are darkened by their distance.
        TFlyingCow cow;
        QImage frame;
        connect(&cow, &TFlyingCow::frameReady, this, [&frame](const QImage &f) { frame = f; });
        cow.SetViewport(QSize(640, 300));
        for (int i = 0; i < 3; ++i)
            cow.Add({QStringLiteral("p%1").arg(i)});
        cow.SetCurrentItem(1);
        cow.Start();
        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        for (int i = 0; i < 3; ++i)
            cow.SetPreview(i, white, false);
        QTRY_COMPARE_WITH_TIMEOUT(cow.Renderer()->PictureCount.load(), 3, 20000);
        QVERIFY(restsAfterDrawing(&cow));
        QCOMPARE(frame.size(), QSize(640, 300));
        const auto grey = [&frame](int x, int y) { return qRed(frame.pixel(x, y)); };
        const auto near = [](int value, int expected) { return std::abs(value - expected) <= 4; };
        QCOMPARE(qAlpha(frame.pixel(2, 2)), 0); // the background is the panel's
        QVERIFY2(near(grey(320, 150), 255), qPrintable(QString::number(grey(320, 150))));
        QVERIFY2(near(grey(320, 285), 128), qPrintable(QString::number(grey(320, 285))));
        QCOMPARE(cow.ItemAt({320, 150}), 1);
        // Inside the left picture (not at an edge), 1 - 2/7 of full light.
        int inside = -1;
        for (int x = 0; x < 320 && inside < 0; ++x)
            if (cow.ItemAt({x - 3, 150}) == 0 && cow.ItemAt({x + 3, 150}) == 0)
                inside = x;
        QVERIFY(inside >= 0);
        QVERIFY2(near(grey(inside, 150), 182), qPrintable(QString::number(grey(inside, 150))));
        QCOMPARE(qAlpha(frame.pixel(inside, 150)), 255);
        QVERIFY(!openGLDriverLoaded());
    }

    void viewDraws()
    {
        // Stand-in pictures of 256 pixels: one unit high, across the middle of the panel.
        ThumbnailSize = 256;
        TfrmLVAlterCoverFlow view;
        view.resize(640, 300);
        int focused = -1;
        view.SetOnFocusedItemChanged([&focused](QObject *, int index) { focused = index; });
        view.SetParentLV(nullptr);
        TFlyingCow *cow = view.FlyingCow();
        QVERIFY(cow);
        view.BeginUpdate();
        std::vector<std::unique_ptr<TFSItem>> items;
        for (int i = 0; i < 5; ++i) {
            auto item = std::make_unique<TFSItem>();
            item->DisplayName = QStringLiteral("item %1").arg(i);
            item->IndexInList = i;
            view.AddItem(item.get());
            items.push_back(std::move(item));
        }
        view.EndUpdate();
        view.SetFocusedItem(2);
        QCOMPARE(view.lblCaption->text(), QStringLiteral("item 2"));
        // No renderer before the view is on screen.
        QVERIFY(!cow->Running());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(cow) > 0, 20000);
        // Every visible item asks for a picture in turn and gets the stand-in.
        QTRY_COMPARE_WITH_TIMEOUT(cow->Renderer()->PictureCount.load(), 5, 20000);
        QSignalSpy arrived(cow, &TFlyingCow::itemArrived);
        view.SetFocusedItem(4);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty() && arrived.last().at(0).toInt() == 4, 20000);
        // A frame read back shows something other than the background in the middle.
        QTRY_VERIFY_WITH_TIMEOUT(!view.pnlRender->frame().isNull(), 20000);
        const QImage frame = view.pnlRender->frame();
        bool drawn = false;
        for (int y = 0; y < frame.height() && !drawn; y += 4)
            drawn = qAlpha(frame.pixel(frame.width() / 2, y)) != 0;
        QVERIFY(drawn);
        // A click on the middle picks the current item.
        const QPoint middle(view.pnlRender->width() / 2, view.pnlRender->height() * 6 / 10);
        QTest::mouseMove(view.pnlRender, middle);
        QTRY_COMPARE_WITH_TIMEOUT(cow->ItemUnderMouse(), 4, 20000);
        QTest::mouseClick(view.pnlRender, Qt::LeftButton, {}, middle);
        QCOMPARE(focused, 4);
        // Hidden, the renderer and its context go; shown again, a new one draws.
        view.hide();
        QVERIFY(!cow->Running());
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(cow) > 0, 20000);
    }

    // ---- In a real main window, at the default settings ----

    void flowStartsOnScreenAndRests()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        makeFiles(m_left, 300, QStringLiteral("file %1.txt"));
        // Made with the window, before it shows: no renderer yet.
        m_w = std::make_unique<TfrmMainGui>();
        TfrmLVAlterCoverFlow *flow = flowOf(m_w->Frame21);
        QVERIFY2(flow, "the left pane shows the flow at the default settings");
        QVERIFY(!flowOf(m_w->Frame22));
        QVERIFY(!flow->FlyingCow() || !flow->FlyingCow()->Running());
        m_w.reset();
        flow = openWindow(m_left);
        QVERIFY2(flow, flowStarted);
        TFlyingCow *cow = flow->FlyingCow();
        QTRY_COMPARE_WITH_TIMEOUT(cow->Count(), m_w->Frame21->MyFrmLVControler()->Count(), 20000);
        // Pictures asked for and drawn, every one on screen, then nothing more while nothing
        // changes.
        QVERIFY(restsAfterDrawing(cow));
        // Drawn without OpenGL: no driver (and its LLVM, tens of MiB) in the process.
        QVERIFY(!openGLDriverLoaded());
        QVERIFY2(cow->Renderer()->PictureCount >= 5,
                 qPrintable(QString::number(cow->Renderer()->PictureCount)));
        const qint64 frames = framesOf(cow);
        QTest::qWait(2000);
        QCOMPARE(framesOf(cow), frames);
        // One close button on the dock: the flow's own.
        QVERIFY(flow->btnClose->isVisible());
        QVERIFY(!glueOf(m_w->Frame21)->dckpnlAltViewCloseButton->isVisible());
    }

    // Return on an archive: the list shows its entries on screen before the flow asks a picture of
    // them (reading one holds the window).
    void enteredArchiveIsPaintedBeforeItsPicturesAreAsked()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        makeFiles(m_right, 3, QStringLiteral("entry %1.txt"));
        QVERIFY(run7z(m_right, {QStringLiteral("a"), m_left + QStringLiteral("/pack.7z"), QStringLiteral("entry*")}));
        TfrmLVAlterCoverFlow *flow = openWindow(m_left);
        QVERIFY2(flow, flowStarted);
        TFrame2 *pane = m_w->Frame21;
        focusItem(*m_w, pane, QStringLiteral("pack.7z"));
        QVERIFY(restsAfterDrawing(flow->FlyingCow()));
        QSignalSpy asked(flow->FlyingCow(), &TFlyingCow::pictureWanted);
        int askedAtPaint = -1;
        TFrmLVControler &c = *pane->MyFrmLVControler();
        PaintSpy painted(listOf(pane)->viewport(), [&] {
            if (askedAtPaint < 0 && showsArchive(pane) && c.Count() == 4)
                askedAtPaint = int(asked.count());
        });
        QCOMPARE(QApplication::focusWidget(), listOf(pane));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(askedAtPaint >= 0, 20000);
        QCOMPARE(askedAtPaint, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 20000); // and asked then
    }

    void flowHasRoomOrStaysHidden_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("tall") << 900;
        QTest::newRow("low") << 330;
        QTest::newRow("very low") << 200;
    }
    void flowHasRoomOrStaysHidden()
    {
        QFETCH(int, height);
        freshPaneFolders(m_tmp, m_left, m_right);
        openPanesWindow(m_w, m_left, m_right);
        m_w->resize(1000, height);
        QTest::qWait(200);
        TFrame2 *pane = m_w->Frame21;
        TfrmLVAlterCoverFlow *flow = flowOf(pane);
        QVERIFY(flow);
        // Shown whole (its caption and some of its pictures) or not at all: never a cut strip.
        QTRY_VERIFY_WITH_TIMEOUT(!pane->dckAltView->isVisible() ||
                                     (flow->lblCaption->isVisible() &&
                                      flow->pnlRender->height() >= flow->pnlRender->minimumHeight()),
                                 5000);
        if (pane->dckAltView->isVisible())
            QVERIFY(pane->dckAltView->height() <= pane->height() / 3 + 1);
        // A tall window has room for it.
        if (height == 900)
            QTRY_VERIFY_WITH_TIMEOUT(pane->dckAltView->isVisible() && flow->pnlRender->height() >= 40, 5000);
    }

    // A folder listed while the flow is out of sight (its dock hidden, as in a window too low for
    // it): shown again, the flow shows that listing's items, on the list's cursor.
    void flowShowsTheListingMadeOutOfSight()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        const QString other = m_tmp.filePath(QStringLiteral("listed unseen"));
        if (!QFileInfo::exists(other))
            makeFiles(other, 30, QStringLiteral("item %1"));
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *pane = m_w->Frame21;
        TfrmLVAlterCoverFlow *flow = flowOf(pane);
        QVERIFY(flow && flow->FlyingCow());
        pane->dckAltView->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!flow->FlyingCow()->Running(), 5000);
        pane->ChangePath(other);
        QVERIFY(settle(pane));
        focusItem(*m_w, pane, QStringLiteral("item 000011"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedName(pane), QStringLiteral("item 000012"));
        pane->dckAltView->show();
        QTRY_VERIFY_WITH_TIMEOUT(flow->FlyingCow()->Running(), 20000);
        TFlyingCow *cow = flow->FlyingCow();
        QCOMPARE(cow->Count(), pane->MyFrmLVControler()->Count());
        QCOMPARE(cow->CurrentItem(), indexOf(pane, QStringLiteral("item 000012")));
        QCOMPARE(flow->lblCaption->text(), QStringLiteral("item 000012"));
        const int last = indexOf(pane, QStringLiteral("item 000029"));
        QCOMPARE(cow->Item(last).Name, QStringLiteral("item 000029"));
    }

    void flowFollowsTheCursor()
    {
        TfrmLVAlterCoverFlow *flow = openWindowOnFiles(40, QStringLiteral("item %1"));
        QVERIFY2(flow, flowStarted);
        TFrame2 *pane = m_w->Frame21;
        TFlyingCow *cow = flow->FlyingCow();
        focusItem(*m_w, pane, QStringLiteral("item 000010"));
        // Keys in the list move the flow along.
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_Up}) {
            QTest::keyClick(listOf(pane), key);
            QCOMPARE(cow->CurrentItem(), pane->frmLVSyncsManager1->FocusedItemIndex());
        }
        // A flow shown anew starts on the cursor, its caption naming the item.
        m_w->Action(QStringLiteral("ActReportL"))->trigger();
        m_w->Action(QStringLiteral("ActFlowL"))->trigger();
        flow = flowOf(pane);
        QVERIFY(flow && flow->FlyingCow());
        cow = flow->FlyingCow();
        QTRY_COMPARE_WITH_TIMEOUT(cow->Count(), pane->MyFrmLVControler()->Count(), 20000);
        QCOMPARE(cow->CurrentItem(), pane->frmLVSyncsManager1->FocusedItemIndex());
        QCOMPARE(flow->lblCaption->text(), focusedName(pane));
        QTRY_VERIFY_WITH_TIMEOUT(cow->Running(), 20000);
        // A press on a side picture moves the pane's cursor there at once.
        focusItem(*m_w, pane, QStringLiteral("item 000020"));
        QTest::keyClick(listOf(pane), Qt::Key_Down);
        QVERIFY(restsAfterDrawing(cow));
        const int current = cow->CurrentItem();
        QPoint side;
        int picked = -1;
        for (int x = 0; x < flow->pnlRender->width() && picked < 0; x += 3)
            for (int y = 0; y < flow->pnlRender->height() && picked < 0; y += 3)
                if (const int i = cow->ItemAt({x, y}); i >= 0 && i != current) {
                    picked = i;
                    side = {x, y};
                }
        QVERIFY(picked >= 0);
        QTest::mousePress(flow->pnlRender, Qt::LeftButton, {}, side);
        QCOMPARE(pane->frmLVSyncsManager1->FocusedItemIndex(), picked);
        QCOMPARE(cow->CurrentItem(), picked);
        QTest::mouseRelease(flow->pnlRender, Qt::LeftButton, {}, side);
    }

    void picturesStandUpright()
    {
        // A picture red above and blue below, the only item besides "..".
        freshPaneFolders(m_tmp, m_left, m_right);
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                picture.setPixel(x, y, qRgb(255, 0, 0));
        QVERIFY(picture.save(m_left + QStringLiteral("/two colours.png")));
        TfrmLVAlterCoverFlow *flow = openWindow(m_left);
        QVERIFY2(flow, flowStarted);
        TFrame2 *pane = m_w->Frame21;
        focusItem(*m_w, pane, QStringLiteral("two colours.png"));
        QTest::keyClick(listOf(pane), Qt::Key_Up);
        QTest::keyClick(listOf(pane), Qt::Key_Down);
        QCOMPARE(flow->FlyingCow()->CurrentItem(), indexOf(pane, QStringLiteral("two colours.png")));
        const auto colourAt = [](QRgb c) { return qRed(c) > 2 * qBlue(c) + 40 ? 'r' : qBlue(c) > 2 * qRed(c) + 40 ? 'b' : '-'; };
        // Down the middle of the frame: the picture (red, then blue) stands on the floor and its
        // mirror image (blue, then red further down, where the frame still shows it) hangs below.
        QString column;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage frame = flow->pnlRender->frame();
                column.clear();
                for (int y = 0; y < frame.height(); ++y) {
                    const char c = colourAt(frame.pixel(frame.width() / 2, y));
                    if (c != '-' && (column.isEmpty() || column.back() != QLatin1Char(c)))
                        column += QLatin1Char(c);
                }
                return column.startsWith(QLatin1String("rb"));
            }(),
            30000);
        QVERIFY2(column == QLatin1String("rb") || column == QLatin1String("rbr"), qPrintable(column));
    }

    void closeEndsTheFlowAfterALongListing()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        const QString big = m_tmp.filePath(QStringLiteral("100000 files"));
        if (!QFileInfo::exists(big))
            makeFiles(big, 100000, QStringLiteral("f%1"));
        TfrmLVAlterCoverFlow *flow = openWindow(m_left);
        QVERIFY2(flow, flowStarted);
        m_w->Frame21->ChangePath(big);
        QVERIFY(settle(m_w->Frame21, 120000));
        QTRY_VERIFY_WITH_TIMEOUT(flow->FlyingCow()->Count() >= 100000, 60000);
        // Whatever the renderer still has queued, the window goes at once.
        QElapsedTimer t;
        t.start();
        m_w.reset();
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    }

    // One key among many files: the pictures glide to their places, the renderer stops drawing, and
    // the process then rests (a test of rest, not of speed: it fails when frames never stop).
    void restsAfterAMove_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Down among 1,000") << int(Qt::Key_Down);
        QTest::newRow("End among 1,000") << int(Qt::Key_End);
    }
    void restsAfterAMove()
    {
        QFETCH(int, key);
        TfrmLVAlterCoverFlow *flow = openWindowOnFiles(1000, QStringLiteral("file %1.txt"));
        QVERIFY2(flow, flowStarted);
        TFrame2 *pane = m_w->Frame21;
        TFlyingCow *cow = flow->FlyingCow();
        QTRY_COMPARE_WITH_TIMEOUT(cow->Count(), pane->MyFrmLVControler()->Count(), 20000);
        focusItem(*m_w, pane, QStringLiteral("file 000000.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QVERIFY(restsAfterDrawing(cow, 120000));
        const qint64 before = framesOf(cow);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(cow->CurrentItem(), pane->frmLVSyncsManager1->FocusedItemIndex());
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(cow) > before, 20000);
        QVERIFY2(restsAfterDrawing(cow, 120000), "the flow still draws two minutes after the key");
        // The glide lasts a few hundred milliseconds: a frame a sixtieth of a second at most, and
        // one for each picture that came. (At 0.5 % of the way per 10 ms, a frame a pixel moved
        // for 7 to 15 s: hundreds.)
        const qint64 frames = framesOf(cow);
        QVERIFY2(frames - before <= 80, qPrintable(QStringLiteral("%1 frames").arg(frames - before)));
        // Then nothing is drawn and next to nothing is spent.
        const qint64 cpu = processCpuMs();
        QTest::qWait(5000);
        QCOMPARE(framesOf(cow), frames);
        const qint64 spent = processCpuMs() - cpu;
        QVERIFY2(spent < 1000, qPrintable(QStringLiteral("%1 ms of CPU over 5 s at rest").arg(spent)));
    }

    // The items of the list change around the current one: it stays current, in the middle.
    void insertAndDeleteKeepTheCurrentItem()
    {
        TFlyingCow cow;
        for (int i = 0; i < 10; ++i)
            cow.Add({QStringLiteral("p%1").arg(i)});
        cow.SetCurrentItem(5);
        const auto current = [&cow] { return cow.Item(cow.CurrentItem()).Name; };
        cow.Insert(2, {QStringLiteral("before")});
        QCOMPARE(current(), QStringLiteral("p5"));
        cow.Insert(8, {QStringLiteral("after")});
        QCOMPARE(current(), QStringLiteral("p5"));
        cow.Delete(0);
        QCOMPARE(current(), QStringLiteral("p5"));
        cow.Delete(cow.Count() - 1);
        QCOMPARE(current(), QStringLiteral("p5"));
        // The current item itself deleted: the next one takes its place.
        cow.Delete(cow.CurrentItem());
        QCOMPARE(current(), QStringLiteral("p6"));
    }

    // An item inserted or deleted near the current one: in the renderer every other picture stays
    // where it stood (bound for its new place, it glides there), an inserted one comes on its place.
    void listChangesLeaveThePicturesWhereTheyStand_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("index");
        QTest::newRow("inserted before the current") << true << 2;
        QTest::newRow("inserted after the current") << true << 8;
        QTest::newRow("deleted before the current (nothing glides)") << false << 0;
        QTest::newRow("deleted after the current") << false << 7;
        QTest::newRow("the current deleted") << false << 5;
    }
    void listChangesLeaveThePicturesWhereTheyStand()
    {
        QFETCH(bool, insert);
        QFETCH(int, index);
        TFlyingCow cow;
        cow.SetViewport(QSize(700, 300));
        for (int i = 0; i < 10; ++i)
            cow.Add({QStringLiteral("p%1").arg(i)});
        cow.SetCurrentItem(5);
        cow.Start(); // every picture on its place
        // Within an update nothing glides: what the renderer holds is where the change left it.
        cow.BeginUpdate();
        if (insert)
            cow.Insert(index, {QStringLiteral("new")});
        else
            cow.Delete(index);
        struct Seen {
            std::vector<Pose> poses;
            std::vector<bool> placed;
            std::atomic<bool> done{false};
        };
        auto seen = std::make_shared<Seen>();
        cow.Renderer()->Post([seen](TRenderThread &r) {
            for (int i = 0; i < int(r.fItem.size()); ++i) {
                seen->poses.push_back(PoseOf(r.fItem, i, r.fCurrentItem));
                seen->placed.push_back(r.fItem[size_t(i)].atTarget());
            }
            seen->done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(seen->done.load(), 20000);
        cow.EndUpdate();
        QCOMPARE(int(seen->poses.size()), cow.Count());
        const int current = cow.CurrentItem();
        for (int i = 0; i < cow.Count(); ++i) {
            const Pose got = seen->poses[size_t(i)];
            if (insert && i == index) {
                QVERIFY(seen->placed[size_t(i)]);
                continue;
            }
            const int was = insert ? (i < index ? i : i - 1) : (i < index ? i : i + 1);
            const Pose stood = TargetOf(was, 5);
            QVERIFY2(std::fabs(got.x - stood.x) < 1e-9 && std::fabs(got.r - stood.r) < 1e-6 &&
                         std::fabs(got.z - stood.z) < 1e-6,
                     qPrintable(QStringLiteral("item %1 moved to %2").arg(i).arg(got.x)));
            // Those whose place changed have their glide still to come.
            const Pose place = TargetOf(i, current);
            QCOMPARE(bool(seen->placed[size_t(i)]), place.x == stood.x && place.r == stood.r && place.z == stood.z);
        }
    }

    // A file made or removed before the focused one: the pane lists its folder again, and the flow
    // keeps its item in the middle without a glide.
    void keepsItsItemWhenTheListChanges_data()
    {
        QTest::addColumn<bool>("make");
        QTest::newRow("a file made before it") << true;
        QTest::newRow("a file removed before it") << false;
    }
    void keepsItsItemWhenTheListChanges()
    {
        QFETCH(bool, make);
        TfrmLVAlterCoverFlow *flow = openWindowOnFiles(40, QStringLiteral("item %1"));
        QVERIFY2(flow, flowStarted);
        TFrame2 *pane = m_w->Frame21;
        TFlyingCow *cow = flow->FlyingCow();
        const QString name = QStringLiteral("item 000020");
        focusItem(*m_w, pane, QStringLiteral("item 000019"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedName(pane), name);
        QCOMPARE(cow->CurrentItem(), indexOf(pane, name));
        QVERIFY(restsAfterDrawing(cow, 120000));
        const int count = cow->Count();
        const QString other = m_left + QStringLiteral("/item 000005");
        if (make)
            QVERIFY(QFile(other + QStringLiteral("a")).open(QIODevice::WriteOnly));
        else
            QVERIFY(QFile::remove(other));
        // Until the flow holds the new list, and a while after, nothing glides.
        bool glided = false;
        const auto refilled = [&] {
            glided = glided || cow->Renderer()->Gliding;
            return cow->Count() == count + (make ? 1 : -1);
        };
        QVERIFY(QTest::qWaitFor(refilled, 20000));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000 && !glided) {
            QTest::qWait(20);
            glided = cow->Renderer()->Gliding;
        }
        QCOMPARE(focusedName(pane), name);
        QCOMPARE(cow->CurrentItem(), indexOf(pane, name));
        QCOMPARE(flow->lblCaption->text(), name);
        QVERIFY2(!glided, "the pictures glided");
    }

    // Space on a folder finds its size; the flow shown again from View mode keeps it, and the
    // selection's total with it.
    void folderSizeSurvivesTheFlowShownAgain()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        QVERIFY(QDir().mkpath(m_left + QStringLiteral("/sub")));
        QFile data(m_left + QStringLiteral("/sub/data"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        QCOMPARE(data.write(QByteArray(12345, 'd')), 12345);
        data.close();
        TfrmLVAlterCoverFlow *flow = openWindow(m_left);
        QVERIFY2(flow, flowStarted);
        TFrame2 *pane = m_w->Frame21;
        TFrmLVControler *c = pane->MyFrmLVControler();
        focusItem(*m_w, pane, QStringLiteral("sub"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        const auto sub = [&] { return c->GetItemFSItem(indexOf(pane, QStringLiteral("sub"))); };
        QTRY_VERIFY_WITH_TIMEOUT(sub()->DirSizeComputed, 20000);
        QCOMPARE(sub()->LVSize, 12345);
        const auto selectedSize = [&] {
            qint64 shell = 0, files = 0, folders = 0, virtuals = 0, sizeFiles = 0, sizeFolders = 0;
            c->ModelInUse()->ReturnSelectionStats(shell, files, folders, virtuals, sizeFiles, sizeFolders);
            return sizeFiles + sizeFolders;
        };
        QCOMPARE(selectedSize(), 12345);

        m_w->Action(QStringLiteral("ActFlowL"))->trigger();
        QVERIFY(settle(pane));
        flow = flowOf(pane);
        QVERIFY(flow && flow->FlyingCow());
        QTRY_COMPARE_WITH_TIMEOUT(flow->FlyingCow()->Count(), c->Count(), 20000);
        QVERIFY(settle(pane));
        QVERIFY(sub()->DirSizeComputed);
        QCOMPARE(sub()->LVSize, 12345);
        QVERIFY(sub()->Selected);
        QCOMPARE(selectedSize(), 12345);
    }

    // A click on a picture of the flow while the other pane has the keys: the keys go to the
    // flow's pane, and Ctrl+A selects its items.
    void clickLeavesTheKeysWithThePane()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        makeFiles(m_left, 20, QStringLiteral("item %1"));
        makeFiles(m_right, 5, QStringLiteral("other %1"));
        TfrmLVAlterCoverFlow *flow = openWindow(m_left);
        QVERIFY2(flow, flowStarted);
        TFrame2 *left = m_w->Frame21, *right = m_w->Frame22;
        TFlyingCow *cow = flow->FlyingCow();
        focusItem(*m_w, left, QStringLiteral("item 000010"));
        QVERIFY(restsAfterDrawing(cow, 120000));
        focusItem(*m_w, right, QStringLiteral("other 000001"));
        QCOMPARE(QApplication::focusWidget(), listOf(right));
        QPoint side;
        int picked = -1;
        for (int x = 0; x < flow->pnlRender->width() && picked < 0; x += 3)
            for (int y = 0; y < flow->pnlRender->height() && picked < 0; y += 3)
                if (const int i = cow->ItemAt({x, y}); i >= 0 && i != cow->CurrentItem()) {
                    picked = i;
                    side = {x, y};
                }
        QVERIFY(picked >= 0);
        QTest::mouseClick(flow->pnlRender, Qt::LeftButton, {}, side);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), listOf(left), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_w->FrmLVFocused.data(), left, 20000);
        QCOMPARE(left->frmLVSyncsManager1->FocusedItemIndex(), picked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        const auto selected = [](TFrame2 *pane) {
            int n = 0;
            for (int i = 0; i < pane->MyFrmLVControler()->Count(); ++i)
                n += pane->MyFrmLVControler()->GetItemSelected(i) ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(selected(left), 20, 20000);
        QCOMPARE(selected(right), 0);
    }

    // A frame draws the pictures in sight only, each from a copy scaled to its size in the middle
    // of the flow (the largest it is drawn), never from the picture as large as it came.
    void drawsFromPicturesScaledToTheirSize()
    {
        TFlyingCow cow;
        const QSize viewport(640, 240);
        cow.SetViewport(viewport);
        cow.BeginUpdate();
        for (int i = 0; i < 1000; ++i)
            cow.Add({QStringLiteral("p%1").arg(i)});
        cow.EndUpdate();
        cow.SetCurrentItem(500);
        cow.Start();
        QImage large(1024, 768, QImage::Format_RGB32);
        large.fill(Qt::darkGreen);
        // The items about the middle, fewer than the renderer keeps.
        for (int i = 450; i < 550; ++i)
            cow.SetPreview(i, large, false);
        QTRY_COMPARE_WITH_TIMEOUT(cow.Renderer()->PictureCount.load(), 100, 20000);
        QVERIFY(restsAfterDrawing(&cow));
        struct Seen {
            int scaled = 0;
            QSize largest;
            std::atomic<bool> done{false};
        };
        auto seen = std::make_shared<Seen>();
        cow.Renderer()->Post([seen](TRenderThread &r) {
            for (const TCoverRenderItem &it : r.fItem)
                if (it.texture->drawn && !it.texture->drawn->scaled.isNull()) {
                    ++seen->scaled;
                    seen->largest = seen->largest.expandedTo(it.texture->drawn->scaled.size());
                }
            seen->done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(seen->done.load(), 20000);
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        const QSizeF middle = MiddleSize(4.0f / 3.0f, 1.0f, mvp, viewport);
        QVERIFY2(seen->scaled > 3 && seen->scaled < 40, qPrintable(QString::number(seen->scaled)));
        QVERIFY2(seen->largest.width() <= std::ceil(middle.width()) && seen->largest.height() <= std::ceil(middle.height()),
                 qPrintable(QStringLiteral("%1x%2 for %3x%4").arg(seen->largest.width()).arg(seen->largest.height())
                                .arg(middle.width()).arg(middle.height())));
        QVERIFY(seen->largest.height() < 768 / 2);
    }
};

QTEST_MAIN(tst_unitFlyingCow)
#include "tst_unitFlyingCow.moc"
