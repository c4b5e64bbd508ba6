// SPDX-License-Identifier: GPL-3.0-or-later
// The music visualiser's host: opening once, refusing what is missing, restarting on a new
// default audio output, preset commands (with and without a picture), opened and closed many
// times, frames only while shown and playing.
#include "viewer/frmBeatDrop.h"
#include "viewer/clsMMWrappers.h"
#include "viewer/uAudioEndPointWatcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <unistd.h>
#include <vector>

using namespace qb;

namespace {

// A folder of presets of the installed projectM data, when there is one.
QString presetsFolder()
{
    const QString all = DefaultVisualiserPath();
    if (all.isEmpty())
        return {};
    for (const QString &name : {QStringLiteral("presets_projectM"), QStringLiteral("presets_stock")})
        if (QFileInfo(all + QLatin1Char('/') + name).isDir())
            return all + QLatin1Char('/') + name;
    return all;
}

// The visualiser's OpenGL windows (its view draws in a window of its own).
QList<QOpenGLWindow *> visualiserWindows()
{
    QList<QOpenGLWindow *> found;
    for (QWindow *w : QGuiApplication::allWindows())
        if (auto *gl = qobject_cast<QOpenGLWindow *>(w))
            found << gl;
    return found;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The frame on screen, opened on `presets`, drawing a preset: it starts on its idle picture, and
// the first command brings a preset once it draws.
bool openOnAPreset(TfrmBeatDrop &frame, const QString &presets)
{
    frame.resize(320, 240);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame) || !frame.open(presets, 1))
        return false;
    QDeadlineTimer deadline(20000);
    while (frame.PresetNextHardCut(), frame.PresetName().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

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
        const WId window = frame.winId();
        QVERIFY(frame.open(presets.path(), 1));
        QVERIFY(frame.BeatDropLoaded());
        QVERIFY(!frame.open(presets.path(), 1)); // already running
        QVERIFY(frame.audioDevicesWatcher());
        // The view gets painted: without a usable OpenGL (the offscreen platform) it stays black.
        QTest::qWait(300);
        // Its OpenGL lives in a window of its own: the window holding it is not made anew (a
        // viewer embedded in another program's window would leave it).
        QCOMPARE(frame.winId(), window);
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
        QCOMPARE(visualiserWindows().size(), 1);
        QOpenGLWindow *view = visualiserWindows().first();
        QSignalSpy frames(view, &QOpenGLWindow::frameSwapped);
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

    // Next (soft and hard cut) and Previous change the preset drawn; the title is shown and hidden.
    void presetCommands_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("the folder the program uses") << true;
        QTest::newRow("one collection") << false;
    }

    void presetCommands()
    {
        QFETCH(bool, whole);
        if (!VisualiserAvailable())
            QSKIP("no projectM or no OpenGL on this display");
        const QString presets = whole ? DefaultVisualiserPath() : presetsFolder();
        if (presets.isEmpty())
            QSKIP("no projectM presets installed");
        TfrmBeatDrop frame;
        QVERIFY(openOnAPreset(frame, presets));
        const auto changes = [&frame](void (TfrmBeatDrop::*command)()) {
            // Presets are picked at random: the same one may come again, a few times at most.
            const QString before = frame.PresetName();
            for (int i = 0; i < 8; ++i) {
                (frame.*command)();
                if (frame.PresetName() != before)
                    return true;
            }
            return false;
        };
        QVERIFY(changes(&TfrmBeatDrop::PresetNextHardCut));
        QVERIFY(changes(&TfrmBeatDrop::PresetNextSoftCut));
        QVERIFY(changes(&TfrmBeatDrop::PresetPrevious));
        QVERIFY(!frame.PresetNameShowing());
        frame.PresetShowHideTitle();
        QVERIFY(frame.PresetNameShowing());
        frame.PresetShowHideTitle();
        QVERIFY(!frame.PresetNameShowing());
        // Closed, the commands do nothing.
        frame.Close();
        frame.PresetNextHardCut();
        frame.PresetShowHideTitle();
        QVERIFY(!frame.PresetNameShowing());
        QCOMPARE(frame.PresetName(), QString());
    }

    // "Show/Hide preset title" puts the preset's name over the picture: light text on a dark band
    // along its top, drawn by the host (projectM's own build draws no text), and takes it away.
    void titleDrawnOverThePicture()
    {
        if (!VisualiserAvailable())
            QSKIP("no projectM or no OpenGL on this display");
        const QString presets = presetsFolder();
        if (presets.isEmpty())
            QSKIP("no projectM presets installed");
        TfrmBeatDrop frame;
        QVERIFY(openOnAPreset(frame, presets));
        QOpenGLWindow *view = visualiserWindows().first();
        // The top band of the picture: how much of it is black, and how many pixels are light.
        const auto band = [view] {
            const QImage picture = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            const int height = std::max(1, picture.height() / 12);
            int black = 0, light = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QRgb pixel = picture.pixel(x, y);
                    black += (pixel & 0xffffff) == 0;
                    light += qGray(pixel) > 200;
                }
            return std::pair {double(black) / (height * std::max(1, picture.width())), light};
        };
        // The next frame drawn (one comes at once, also while the music rests) is grabbed.
        QSignalSpy frames(view, &QOpenGLWindow::frameSwapped);
        frame.PresetShowHideTitle();
        QVERIFY(frame.PresetNameShowing());
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20000);
        const auto [blackShown, lightShown] = band();
        QVERIFY2(blackShown > 0.5 && lightShown > 20,
                 qPrintable(QStringLiteral("%1 black, %2 light").arg(blackShown).arg(lightShown)));
        frames.clear();
        frame.PresetShowHideTitle();
        QVERIFY(!frame.PresetNameShowing());
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20000);
        const auto [blackHidden, lightHidden] = band();
        QVERIFY2(blackHidden < 0.5 || lightHidden == 0,
                 qPrintable(QStringLiteral("%1 black, %2 light").arg(blackHidden).arg(lightHidden)));
        frame.Close();
    }

    // Opened and closed again and again (each audio file of a playlist does it): one view, no
    // memory left behind by each round, and it still draws at the end.
    void openedAndClosedManyTimes()
    {
        if (!VisualiserAvailable())
            QSKIP("no projectM or no OpenGL on this display");
        const QString presets = presetsFolder().isEmpty() ? QDir::tempPath() : presetsFolder();
        TfrmBeatDrop frame;
        frame.resize(320, 240);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        TMMAudioTap tap;
        frame.setAudioTap(&tap);
        std::vector<qint16> buffer(1024 * 2);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = qint16((i * 977) % 20000 - 10000);
        const auto round = [&] {
            QVERIFY(frame.open(presets, 1));
            tap.write(buffer.data(), 1024, 2, 44100);
            QTest::qWait(60);
            frame.Close();
            QVERIFY(!frame.BeatDropLoaded());
        };
        for (int i = 0; i < 5; ++i)
            round();
        const qint64 before = residentBytes();
        for (int i = 0; i < 40; ++i)
            round();
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 24 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown / 1024)));
        QCOMPARE(visualiserWindows().size(), 1);
        // Still alive: it draws when the music plays.
        QVERIFY(frame.open(presets, 1));
        QOpenGLWindow *view = visualiserWindows().first();
        QVERIFY(view->isVisible());
        QSignalSpy frames(view, &QOpenGLWindow::frameSwapped);
        QTimer player;
        connect(&player, &QTimer::timeout, &frame, [&] { tap.write(buffer.data(), 1024, 2, 44100); });
        player.start(25);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 5, 20000);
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
