// The music visualiser's host: opening once, refusing what is missing, restarting on a new
// default audio output, preset commands without a picture.
#include "viewer/frmBeatDrop.h"
#include "viewer/uAudioEndPointWatcher.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
