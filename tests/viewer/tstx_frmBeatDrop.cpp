// The music visualiser's host: opening once, refusing what is missing, restarting on a new
// default audio output, preset commands without a picture, frames only while shown and playing.
#include "viewer/frmBeatDrop.h"
#include "viewer/clsMMWrappers.h"
#include "viewer/uAudioEndPointWatcher.h"

#include <QOpenGLWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qb;

class tstx_frmBeatDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesWhatIsMissing()
    {
        TfrmBeatDrop frame;
        QVERIFY(!frame.open(QString(), 1));
        QVERIFY(!frame.open(QStringLiteral("/nonexistent/presets"), 1));
        QVERIFY(!frame.BeatDropLoaded());
        QVERIFY(!frame.audioDevicesWatcher());
    }

    void opensOnceAndCloses()
    {
        QTemporaryDir presets;
        TfrmBeatDrop frame;
        frame.resize(320, 240);
        frame.show();
        if (!VisualiserAvailable()) {
            QVERIFY(!frame.open(presets.path(), 1));
            QSKIP("no projectM or no OpenGL on this display: the visualiser never opens");
        }
        QVERIFY(frame.open(presets.path(), 1));
        QVERIFY(frame.BeatDropLoaded());
        QVERIFY(!frame.open(presets.path(), 1)); // already running
        QVERIFY(frame.audioDevicesWatcher());
        // The view gets painted: without a usable OpenGL (the offscreen platform) it stays black.
        QTest::qWait(300);
        // Without a picture yet the preset commands do nothing, and nothing breaks.
        frame.PresetNextSoftCut();
        frame.PresetNextHardCut();
        frame.PresetPrevious();
        frame.Close();
        QVERIFY(!frame.BeatDropLoaded());
        QVERIFY(!frame.audioDevicesWatcher());
        frame.Close(); // twice is harmless
    }

    void newDefaultOutputRestartsIt()
    {
        if (!VisualiserAvailable())
            QSKIP("no projectM or no OpenGL on this display");
        QTemporaryDir presets;
        TfrmBeatDrop frame;
        QVERIFY(frame.open(presets.path(), 1));
        TAudioDevicesWatcher *first = frame.audioDevicesWatcher();
        QVERIFY(first);
        Q_EMIT first->OnDefaultDeviceChangedEvent();
        QTRY_COMPARE_WITH_TIMEOUT(frame.restarts(), 1, 20000);
        QVERIFY(frame.BeatDropLoaded());
        QCOMPARE(frame.BeatDropPath(), presets.path());
    }

    void drawsOnlyWhileShownAndPlaying()
    {
        if (!VisualiserAvailable())
            QSKIP("no projectM or no OpenGL on this display");
        QTemporaryDir presets;
        TfrmBeatDrop frame;
        frame.resize(320, 240);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        TMMAudioTap tap;
        frame.setAudioTap(&tap);
        QVERIFY(frame.open(presets.path(), 1));
        auto *view = frame.findChild<QOpenGLWidget *>();
        QVERIFY(view);
        QSignalSpy frames(view, &QOpenGLWidget::frameSwapped);
        const auto framesOver = [&frames](int ms) {
            frames.clear();
            QTest::qWait(ms);
            return frames.count();
        };
        // Nothing plays: once settled, no frame.
        QTest::qWait(1500);
        QCOMPARE(framesOver(1500), 0);
        // The music plays: frames again, and none once it stops.
        std::vector<qint16> buffer(1024 * 2);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = qint16((i * 977) % 20000 - 10000);
        QTimer player;
        connect(&player, &QTimer::timeout, &frame, [&] { tap.write(buffer.data(), 1024, 2, 44100); });
        player.start(25);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 10, 20000);
        player.stop();
        QTest::qWait(1500);
        QCOMPARE(framesOver(1500), 0);
        // Hidden, it draws nothing even while the music plays.
        frame.hide();
        player.start(25);
        QTest::qWait(500);
        QCOMPARE(framesOver(1500), 0);
        player.stop();
        frame.setAudioTap(nullptr);
        frame.Close();
    }

    void clickReachesThePlayer()
    {
        TfrmBeatDrop frame;
        frame.resize(100, 100);
        frame.show();
        int clicks = 0;
        frame.OnBeatDropClicked = [&clicks] { ++clicks; };
        QTest::mouseClick(&frame, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicks, 1);
    }
};

QTEST_MAIN(tstx_frmBeatDrop)
#include "tstx_frmBeatDrop.moc"
