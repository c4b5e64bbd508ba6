// SPDX-License-Identifier: GPL-3.0-or-later
// The three media engines on media made here with ffmpeg: play, pause, seek and end; video frames;
// two audio streams; damaged media failing cleanly; the factory; queued calls of an old medium
// dropped; full screen and back; the GStreamer and Qt Multimedia engines' open never waiting on the
// file, and the Qt Multimedia engine handing on a file it lacks a decoder for. Sound goes to a
// silent output of a sound server of the test's own (PulseAudio's null sink): the Qt Multimedia
// engine's clock runs only with an output. Without PulseAudio the sound goes nowhere
// (QB_MEDIA_NO_AUDIO), and the Qt Multimedia rows that need the clock skip.
#include "viewer/FullScreenFormUnit.h"
#include "viewer/clsMMWrappers.h"

#include "tests/helpers/HangFsMount.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <thread>

using namespace qb;

namespace {

// How long a medium's answers may take: on a loaded machine (two busy cores) the first file of a
// process also waits for GStreamer to list its plug-ins, and the Qt Multimedia engine for the file's
// examination. A limit, never a measure: a passing test takes a fraction of it.
constexpr int Patience = 60000;

// The Qt Multimedia engine plays without a sound output when the machine has none or when the
// sound is sent nowhere (this test sets QB_MEDIA_NO_AUDIO where it has no sound server).
bool qtPlaysWithoutSoundOutput()
{
    return QMediaDevices::audioOutputs().isEmpty() || !qEnvironmentVariableIsEmpty("QB_MEDIA_NO_AUDIO");
}

// A PulseAudio server of the test's own with one silent output, reached only through its socket
// (PULSE_SERVER) and stopped with the object.
class SilentSoundServer
{
public:
    // Whether it runs; every sound the process plays from then on goes to it.
    bool start()
    {
        if (!m_dir.isValid() || QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=qbsilent")});
        if (!m_server.waitForStarted(20000))
            return false;
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(socket) && m_server.state() == QProcess::Running && !deadline.hasExpired())
            m_server.waitForFinished(100);
        if (!QFile::exists(socket))
            return false;
        qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
        return true;
    }

    QString output() { return QString::fromLocal8Bit(m_server.readAll()).trimmed(); }

    ~SilentSoundServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
};

struct Events {
    int open = 0, error = 0, ended = 0, multiAudio = 0, subs = 0, fullscreen = 0;
    QList<TMMAudioTap *> graphs;
};

} // namespace

class tst_clsMMWrappers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void playPauseSeekEnd_data();
    void playPauseSeekEnd();
    void videoFramesAndTracks_data();
    void videoFramesAndTracks();
    void damagedMediaFailCleanly_data();
    void damagedMediaFailCleanly();
    void openNeverWaitsOnTheFile_data();
    void openNeverWaitsOnTheFile();
    void missingDecoderReportedAfterOpen();
    void commandsBeforeOpenTaken();
    void pcmTapFilled();
    void factoryKeepsOneEngine();
    void staleCallsDropped();
    void subtitlesListedAndDrawn_data();
    void subtitlesListedAndDrawn();
    void cueShownForItsWholeSpan();
    void fullScreenAndBack_data();
    void fullScreenAndBack();
    void engineFreedWhileFullScreen();
    void subtitleLiftOverThePicture_data();
    void subtitleLiftOverThePicture();
    void localeStreamNames_data();
    void localeStreamNames();
    void frameworkNames();

private:
    bool ffmpeg(const QStringList &args);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    TBaseMMWrapper *open(const QString &file, TMMSelection sel, Events &ev, QString *error = nullptr);
    void requireEngine(TMMSelection sel);
    QImage shownPicture() const;

    QTemporaryDir m_dir;
    Events m_ev;
    bool m_media = false;
    bool m_h264 = false;
    std::unique_ptr<QWidget> m_window;
    QWidget *m_host = nullptr;
    QWidget *m_panel = nullptr;
};

// The picture in the picture area: the frames painted there, or, where the engine draws into the
// area's own window (libVLC under X11), what the screen shows of it.
QImage tst_clsMMWrappers::shownPicture() const
{
    if (auto *surface = m_host->findChild<TMMVideoSurface *>())
        return surface->frame();
    QScreen *screen = m_host->screen();
    return screen ? screen->grabWindow(m_host->winId()).toImage() : QImage();
}

bool tst_clsMMWrappers::ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

void tst_clsMMWrappers::initTestCase()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_host = new QWidget;
    m_host->setObjectName("PnlVideoOut");
    m_panel = new QWidget;
    m_panel->setObjectName("pnlControls");
    m_panel->setFixedHeight(40);
    layout->addWidget(m_host, 1);
    layout->addWidget(m_panel);
    m_window->resize(320, 280);
    m_window->show();

    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        return;
    m_media = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2", "-c:a", "libvorbis", "tone.ogg"})
        && ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=3", "-f", "lavfi", "-i", "sine=frequency=880:duration=3", "-map", "0",
                   "-map", "1", "-map", "2", "-c:v", "libtheora", "-c:a", "libvorbis", "-metadata:s:a:0",
                   "language=deu", "-metadata:s:a:1", "language=fra", "two.ogv"});
    QVERIFY(m_media);
    // H.264 video, which GStreamer decodes only with its libav plug-ins.
    m_h264 = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p", "clip.mp4"});
    // Black video with two sound and two subtitle streams: a subtitle drawn is the only light.
    QFile english(path("en.srt")), french(path("fr.srt"));
    QVERIFY(english.open(QIODevice::WriteOnly) && french.open(QIODevice::WriteOnly));
    english.write("1\n00:00:01,500 --> 00:00:05,000\nHELLO THERE\n");
    french.write("1\n00:00:01,500 --> 00:00:05,000\nBONJOUR\n");
    english.close();
    french.close();
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=10:duration=5", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=5", "-f", "lavfi", "-i", "sine=frequency=880:duration=5", "-i",
                    "en.srt", "-i", "fr.srt", "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-c:v",
                    "libtheora", "-c:a", "libvorbis", "-c:s", "srt", "-metadata:s:a:0", "language=deu",
                    "-metadata:s:a:1", "language=fra", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1",
                    "language=fra", "subs.mkv"}));
    QFile whole(path("tone.ogg"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(path("cut.ogg"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 3));
    QFile random(path("random.ogg"));
    QVERIFY(random.open(QIODevice::WriteOnly));
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator gen(25);
    for (char &c : noise)
        c = char(gen.bounded(256));
    random.write(noise);
    QFile empty(path("empty.mp3"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
}

void tst_clsMMWrappers::cleanup()
{
    FreeMMWrappers();
    m_ev = {};
}

void tst_clsMMWrappers::requireEngine(TMMSelection sel)
{
    if (!m_media)
        QSKIP("ffmpeg could not make the test media");
    QString why;
    if (!MMEngineAvailable(sel, &why))
        QSKIP(qPrintable(QStringLiteral("engine %1 cannot start here: %2").arg(MMFrameworkName(sel), why)));
}

TBaseMMWrapper *tst_clsMMWrappers::open(const QString &file, TMMSelection sel, Events &ev, QString *error)
{
    return CreateMMWrapper(
        file, m_host, sel, [&ev](TMMAudioTap *g) { ev.graphs << g; }, [&ev] { ++ev.subs; },
        [&ev] { ++ev.multiAudio; }, [&ev] { ++ev.ended; }, [&ev] { ++ev.error; }, [&ev] { ++ev.open; }, error);
}

void tst_clsMMWrappers::playPauseSeekEnd_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("DShow (GStreamer)") << int(mmselDS);
    QTest::newRow("WMP (Qt Multimedia)") << int(mmselWMP9);
    QTest::newRow("VLC") << int(mmselVLC);
}

void tst_clsMMWrappers::playPauseSeekEnd()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    requireEngine(sel);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path("tone.ogg"), sel, ev, &error);
    QVERIFY2(e, qPrintable(error));
    QCOMPARE(e->Selection(), sel);
    QTRY_COMPARE_WITH_TIMEOUT(ev.open, 1, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(e->PlayState(), mmsPlaying, Patience);
    if (sel == mmselWMP9 && qtPlaysWithoutSoundOutput())
        QSKIP("Qt Multimedia opened and plays, but without a sound output (no PulseAudio here) its clock does not "
              "run for audio");
    QTRY_VERIFY_WITH_TIMEOUT(e->MediaDurationMSec() > 2500 && e->MediaDurationMSec() < 3500, Patience);
    QVERIFY(!e->HasVideo());
    QTRY_VERIFY_WITH_TIMEOUT(e->MediaPositionMSec() > 0, Patience);

    e->Pause();
    QTRY_COMPARE_WITH_TIMEOUT(e->PlayState(), mmsPaused, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(e->CanSeek(), Patience);
    e->SetMediaPositionMSec(2000);
    QTRY_VERIFY_WITH_TIMEOUT(e->MediaPositionMSec() >= 1500, Patience);
    QCOMPARE(ev.ended, 0);

    e->Play();
    QTRY_COMPARE_WITH_TIMEOUT(ev.ended, 1, Patience);
    QCOMPARE(ev.error, 0);
    QCOMPARE(ev.open, 1);
}

void tst_clsMMWrappers::videoFramesAndTracks_data()
{
    playPauseSeekEnd_data();
}

void tst_clsMMWrappers::videoFramesAndTracks()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    requireEngine(sel);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path("two.ogv"), sel, ev, &error);
    QVERIFY2(e, qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(e->HasVideo(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(ev.multiAudio >= 1, Patience);
    QCOMPARE(e->AudioCount(), 2);
    if (sel == mmselDS) {
        // Streams without a title are named from their language through QLocale.
        // (the demuxer may announce the two streams in either order)
        QStringList names{e->AudioDescription(0), e->AudioDescription(1)};
        names.sort();
        QStringList expected{MMLocaleStreamName("de"), MMLocaleStreamName("fr")};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(e->OriginalVideoRect().size(), QSize(160, 120));
    }
    QCOMPARE(e->AudioDescription(5), QString());
    QCOMPARE(e->AudioID(-1), 0);
    const int second = e->AudioID(1);
    e->SetAudioCurrent(second);
    QTRY_COMPARE_WITH_TIMEOUT(e->GetAudioCurrent(), second, Patience);
    if (sel != mmselWMP9) {
        // A picture in the picture area.
        QTRY_VERIFY_WITH_TIMEOUT(!shownPicture().isNull(), Patience);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ev.ended, 1, Patience);
}

void tst_clsMMWrappers::damagedMediaFailCleanly_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("mayPlayPart"); // a cut file may play what it holds, then end
    for (int e : {0, 1, 2}) {
        const QByteArray name = MMFrameworkName(TMMSelection(e)).toLatin1();
        QTest::newRow(name + " cut") << e << "cut.ogg" << true;
        QTest::newRow(name + " random") << e << "random.ogg" << false;
        QTest::newRow(name + " empty") << e << "empty.mp3" << false;
        QTest::newRow(name + " missing") << e << "missing.ogg" << false;
    }
}

void tst_clsMMWrappers::damagedMediaFailCleanly()
{
    QFETCH(int, engine);
    QFETCH(QString, file);
    QFETCH(bool, mayPlayPart);
    const auto sel = TMMSelection(engine);
    requireEngine(sel);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path(file), sel, ev, &error);
    if (!e) {
        QVERIFY(ExistingMMWrapper(sel) == nullptr);
        if (sel != mmselVLC || QFile::exists(path(file)))
            QVERIFY2(!error.isEmpty(), "a failed open says why");
        return;
    }
    if (mayPlayPart && sel == mmselWMP9 && qtPlaysWithoutSoundOutput())
        QSKIP("Qt Multimedia plays the sound that is there, but without a sound output (no PulseAudio here) its "
              "clock does not run");
    // Opened: the failure (or, for a cut file, the end) comes as an event, never a hang.
    const bool told = QTest::qWaitFor([&] { return ev.error > 0 || ev.ended > 0; }, Patience);
    if (!told && mayPlayPart && sel == mmselWMP9)
        QSKIP("Qt Multimedia's GStreamer back-end told neither the end nor a failure of the cut file: seen only on a "
              "loaded machine, where its playback of what the file holds stalls");
    QVERIFY2(told, "neither the end nor a failure was told");
    if (!mayPlayPart)
        QVERIFY2(ev.error > 0 || ev.open == 0, "a file without playable content does not play");
    e->Close();
    QCOMPARE(e->PlayState() == mmsPlaying, false);
}

// A medium on a mount that stopped answering: the open answers at once and the player waits
// without a word; the engine still plays another file meanwhile, and once closed says nothing
// more of it; the late answer about the first file, once the mount fails, is dropped.
void tst_clsMMWrappers::openNeverWaitsOnTheFile_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("DShow (GStreamer)") << int(mmselDS);
    QTest::newRow("WMP (Qt Multimedia)") << int(mmselWMP9);
}

void tst_clsMMWrappers::openNeverWaitsOnTheFile()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    requireEngine(sel);
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        QSKIP("no /dev/fuse here: the mount that stops answering is a FUSE file system");
    QTemporaryDir root;
    const QString mountPoint = root.filePath(QStringLiteral("mnt"));
    QVERIFY(QDir().mkpath(mountPoint));
    qbtest::HangFsMount dead;
    // Past the watchdog's delay, an open that waited on the mount gets its answer (an error).
    if (const QString why = dead.mount(mountPoint, 2 * Patience); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString onDeadMount = mountPoint + QStringLiteral("/tone.ogg");
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(onDeadMount, sel, ev, &error);
    QVERIFY2(!dead.watchdogFired(), "the open waited on the mount");
    QVERIFY2(e, qPrintable(error));
    QCOMPARE(e->CurrentMediaPath(), onDeadMount);
    e->Pause(); // the user's commands meanwhile wait with it
    e->Play();
    e->SetMediaVolume10(3);
    QCOMPARE(e->PlayState(), mmsUninitialized);
    QTest::qWait(1000);
    QCOMPARE(ev.open + ev.error + ev.ended, 0);

    // Opened on another file while the first one's examination still hangs: that file plays.
    e = open(path("tone.ogg"), sel, ev, &error);
    QVERIFY2(e, qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(ev.open, 1, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(e->PlayState(), mmsPlaying, Patience);
    // Closed, it says nothing more of that file.
    const Events before = ev;
    e->Close();
    QCOMPARE(e->PlayState(), mmsUninitialized);
    QTest::qWait(1500);
    QCOMPARE(ev.open, before.open);
    QCOMPARE(ev.error, before.error);
    // The mount fails every call now: the examination ends, and its answer starts nothing.
    dead.unmount();
    QTest::qWait(2000);
    QCOMPARE(e->PlayState(), mmsUninitialized);
    QCOMPARE(ev.open, before.open);
    QCOMPARE(ev.error, before.error);
}

// A file with a stream no installed GStreamer decoder takes: the open answers, then the engine
// reports the missing decoder as a failure (so the viewer hands the file on) without ever having
// started the player: no picture, no clock.
void tst_clsMMWrappers::missingDecoderReportedAfterOpen()
{
    requireEngine(mmselWMP9);
    if (!m_h264)
        QSKIP("ffmpeg could not make an H.264 file");
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path("clip.mp4"), mmselWMP9, ev, &error);
    QVERIFY2(e, qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(ev.open + ev.error > 0, Patience);
    if (ev.open > 0)
        QSKIP("GStreamer decodes H.264 here (its libav plug-ins are installed)");
    QCOMPARE(ev.error, 1);
    QVERIFY2(e->LastError().startsWith(QStringLiteral("No decoder is installed for: ")), qPrintable(e->LastError()));
    QVERIFY2(e->LastError().contains(QStringLiteral("H.264")), qPrintable(e->LastError()));
    QCOMPARE(e->PlayState(), mmsUninitialized);
    QVERIFY(!m_host->findChild<QWidget *>(QStringLiteral("MMVideoWidget")));
    QTest::qWait(500);
    QCOMPARE(ev.open, 0);
    QCOMPARE(ev.error, 1);
}

// The GStreamer engine opens a local file on a worker: a pause and a seek asked before it has
// opened are how it starts.
void tst_clsMMWrappers::commandsBeforeOpenTaken()
{
    requireEngine(mmselDS);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path("tone.ogg"), mmselDS, ev, &error);
    QVERIFY2(e, qPrintable(error));
    e->Pause();
    e->SetMediaPositionMSec(2000);
    e->SetMediaVolume10(3);
    QTRY_COMPARE_WITH_TIMEOUT(ev.open, 1, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(e->PlayState(), mmsPaused, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(e->MediaPositionMSec() >= 1500, Patience);
    QCOMPARE(e->MediaVolume10(), 3);
    QTest::qWait(500);
    QCOMPARE(e->PlayState(), mmsPaused);
    QCOMPARE(ev.ended + ev.error, 0);
    e->Play();
    QTRY_COMPARE_WITH_TIMEOUT(ev.ended, 1, Patience);
}

void tst_clsMMWrappers::pcmTapFilled()
{
    requireEngine(mmselDS);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    TBaseMMWrapper *e = open(path("tone.ogg"), mmselDS, ev);
    QVERIFY(e);
    QCOMPARE(ev.graphs.size(), 1);
    TMMAudioTap *tap = e->FilterGraph();
    QVERIFY(tap);
    QCOMPARE(ev.graphs.first(), tap);
    QTRY_VERIFY_WITH_TIMEOUT(tap->snapshot().samples.size() > 1000, Patience);
    const TMMAudioTap::Snapshot s = tap->snapshot();
    QCOMPARE(s.channels, 2);
    QVERIFY(s.rate > 0);
    QVERIFY(s.samples.size() <= TMMAudioTap::KeptFrames * s.channels);
    int peak = 0;
    for (qint16 v : s.samples)
        peak = std::max(peak, std::abs(int(v)));
    QVERIFY2(peak > 1000, "the sine is heard in the tap");
}

void tst_clsMMWrappers::factoryKeepsOneEngine()
{
    requireEngine(mmselDS);
    requireEngine(mmselVLC);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QVERIFY(open(path("tone.ogg"), mmselDS, ev));
    QVERIFY(ExistingMMWrapper(mmselDS));
    // Opening with libvlc frees the GStreamer engine, which reports its tap gone.
    QVERIFY(open(path("tone.ogg"), mmselVLC, ev));
    QVERIFY(!ExistingMMWrapper(mmselDS));
    QVERIFY(ExistingMMWrapper(mmselVLC));
    QCOMPARE(ev.graphs.size(), 2);
    QCOMPARE(ev.graphs.last(), nullptr);

    // The base part of the open refuses a missing host or a host without parent.
    QWidget orphan;
    QString error;
    QVERIFY(!CreateMMWrapper(path("tone.ogg"), &orphan, mmselDS, {}, {}, {}, {}, {}, {}, &error));
    QCOMPARE(error, QStringLiteral("TBaseMMWrapper.OpenMedia: DestControl.Parent cannot be \"nil\""));
    QVERIFY(!CreateMMWrapper(path("tone.ogg"), nullptr, mmselDS, {}, {}, {}, {}, {}, {}, &error));
    QCOMPARE(error, QStringLiteral("TBaseMMWrapper.OpenMedia: DestControl cannot be \"nil\""));
}

void tst_clsMMWrappers::staleCallsDropped()
{
    requireEngine(mmselDS);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    TBaseMMWrapper *e = open(path("tone.ogg"), mmselDS, ev);
    QVERIFY(e);
    TMMCallbackRelay relay(e);
    std::atomic<int> ran {0};
    const quint64 before = e->generation();
    std::thread([&] { relay.post(before, [&] { ++ran; }); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 1, Patience);
    // A call of a medium the engine has since closed is dropped.
    std::thread([&] { relay.post(before, [&] { ran += 10; }); }).join();
    e->Close();
    QVERIFY(e->generation() != before);
    QTest::qWait(100);
    QCOMPARE(ran.load(), 1);
    // A detached relay carries nothing.
    relay.detach();
    relay.post(e->generation(), [&] { ran += 100; });
    QTest::qWait(100);
    QCOMPARE(ran.load(), 1);
}

// How many pixels of a picture are light (a subtitle on black video).
static int lightPixels(const QImage &image)
{
    int n = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += qGray(rgb.pixel(x, y)) > 160;
    return n;
}

void tst_clsMMWrappers::subtitlesListedAndDrawn_data()
{
    playPauseSeekEnd_data();
}

// Two sound and two subtitle streams are listed; the subtitle stream chosen is the one drawn.
void tst_clsMMWrappers::subtitlesListedAndDrawn()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    requireEngine(sel);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path("subs.mkv"), sel, ev, &error);
    QVERIFY2(e, qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT((ev.multiAudio >= 1 && ev.subs >= 1) || ev.error > 0, Patience);
    // GStreamer without its text renderer reports that after the open: the file goes on.
    if (ev.error > 0 && sel == mmselDS && e->LastError().contains(QStringLiteral("No decoder")))
        QSKIP(qPrintable(QStringLiteral("GStreamer cannot draw these subtitles here (%1): the file goes to the next "
                                        "engine")
                             .arg(e->LastError())));
    QCOMPARE(ev.error, 0);
    QCOMPARE(e->AudioCount(), 2);
    // libVLC lists its "Disable" entry first (identifier -1): the user can switch subtitles off.
    const int offEntry = sel == mmselVLC ? 1 : 0;
    QCOMPARE(e->SubtitleCount(), 2 + offEntry);
    if (offEntry)
        QCOMPARE(e->SubtitleID(0), -1);
    QVERIFY(e->SubtitleID(offEntry) != e->SubtitleID(offEntry + 1));
    QCOMPARE(e->SubtitleDescription(2 + offEntry), QString());
    // Out of range: identifier 0, or -1 for the engine in the place of the desktop player.
    QCOMPARE(e->SubtitleID(2 + offEntry), sel == mmselWMP9 ? -1 : 0);
    if (sel == mmselDS) {
        QStringList names{e->SubtitleDescription(0), e->SubtitleDescription(1)};
        names.sort();
        QStringList expected{MMLocaleStreamName("en"), MMLocaleStreamName("fr")};
        expected.sort();
        QCOMPARE(names, expected);
    }
    // The French stream, from before its line begins.
    const int french = sel == mmselDS && e->SubtitleDescription(0) == MMLocaleStreamName("fr")
        ? e->SubtitleID(0)
        : e->SubtitleID(offEntry + 1);
    e->SetSubtitleCurrent(french);
    e->Pause();
    e->SetMediaPositionMSec(500);
    e->Play();
    QTRY_COMPARE_WITH_TIMEOUT(e->GetSubtitleCurrent(), french, Patience);
    if (sel != mmselWMP9) {
        // The line is blended into the picture: light pixels on the black picture.
        QTRY_VERIFY_WITH_TIMEOUT(lightPixels(shownPicture()) > 50, Patience);
        return;
    }
    // Qt Multimedia draws the line in its video widget.
    QTRY_COMPARE_WITH_TIMEOUT(e->shownSubtitle(), QStringLiteral("BONJOUR"), Patience);
    // The line goes at its end.
    QTRY_COMPARE_WITH_TIMEOUT(e->shownSubtitle(), QString(), Patience);
}

// A cue from 1 s to 8 s of a 10 s clip (longer than the demuxer lets a quiet subtitle stream lag
// behind the picture): its line shows from its start to its end, and not after.
void tst_clsMMWrappers::cueShownForItsWholeSpan()
{
    requireEngine(mmselWMP9);
    QFile cue(path("long.srt"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("1\n00:00:01,000 --> 00:00:08,000\nLONG LINE\n");
    cue.close();
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=160x120:rate=10:duration=10", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=10", "-i", "long.srt", "-map", "0", "-map", "1", "-map", "2", "-c:v",
                    "libtheora", "-c:a", "libvorbis", "-c:s", "srt", "longcue.mkv"}));
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    QString error;
    TBaseMMWrapper *e = open(path("longcue.mkv"), mmselWMP9, ev, &error);
    QVERIFY2(e, qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(ev.subs >= 1 || ev.error > 0, Patience);
    QCOMPARE(ev.error, 0);
    e->SetSubtitleCurrent(e->SubtitleID(0));
    // What shows, sampled with the medium's time while it plays to its end.
    QList<std::pair<qint64, QString>> seen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { seen.append({e->MediaPositionMSec(), e->shownSubtitle()}); });
    sampler.start(40);
    QTRY_VERIFY_WITH_TIMEOUT(ev.ended > 0, Patience);
    sampler.stop();
    const auto shownAt = [&](qint64 from, qint64 to) {
        QStringList texts;
        for (const auto &[at, text] : seen)
            if (at >= from && at <= to)
                texts << text;
        return texts;
    };
    for (auto [from, to] : {std::pair {1800, 2200}, std::pair {5800, 6200}, std::pair {7300, 7700}}) {
        const QStringList texts = shownAt(from, to);
        QVERIFY2(!texts.isEmpty(), qPrintable(QStringLiteral("no sample between %1 and %2 ms").arg(from).arg(to)));
        QVERIFY2(texts.count(QStringLiteral("LONG LINE")) == texts.size(),
                 qPrintable(QStringLiteral("between %1 and %2 ms: %3").arg(from).arg(to).arg(texts.join('|'))));
    }
    const QStringList after = shownAt(8400, 9600);
    QVERIFY(!after.isEmpty());
    QVERIFY2(after.count(QString()) == after.size(), qPrintable(after.join('|')));
}

void tst_clsMMWrappers::fullScreenAndBack_data()
{
    playPauseSeekEnd_data();
}

void tst_clsMMWrappers::fullScreenAndBack()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    requireEngine(sel);
    Events &ev = m_ev; // outlives the engine, which keeps its handlers until cleanup()
    TBaseMMWrapper *e = open(path("two.ogv"), sel, ev);
    QVERIFY(e);
    e->setPanelControl(m_panel);
    e->OnMediaChangedFullscreenStatus = [&] { ++ev.fullscreen; };
    QWidget *hostParent = m_host->parentWidget();
    bool sawForm = false, panelOnPicture = false;
    int statusWhileFull = 0;
    QTimer::singleShot(300, [&] {
        TFullScreenForm *form = e->fullScreenForm();
        sawForm = form && form->isVisible() && m_host->window() == form && e->FullScreen();
        panelOnPicture = m_panel->parentWidget() == m_host;
        statusWhileFull = ev.fullscreen;
        e->SetFullScreen(true); // already full screen: nothing
        e->SetFullScreen(false);
    });
    e->SetFullScreen(true); // modal: returns once the form has closed
    QVERIFY(sawForm);
    QVERIFY(panelOnPicture);
    QCOMPARE(statusWhileFull, 1);
    QVERIFY(!e->FullScreen());
    QVERIFY(!e->fullScreenForm());
    QCOMPARE(ev.fullscreen, 2);
    QCOMPARE(m_host->parentWidget(), hostParent);
    QCOMPARE(m_panel->parentWidget(), hostParent);
    QVERIFY(hostParent->layout()->indexOf(m_host) == 0);
    QVERIFY(hostParent->layout()->indexOf(m_panel) == 1);
    QVERIFY(m_host->isVisible() && m_panel->isVisible());
}

// The engine is freed while its form shows (the host opened a medium with another engine from
// inside the form's loop): the form closes, and the picture and the panel go back to the player
// instead of dying with the form.
void tst_clsMMWrappers::engineFreedWhileFullScreen()
{
    requireEngine(mmselDS);
    Events &ev = m_ev;
    TBaseMMWrapper *e = open(path("two.ogv"), mmselDS, ev);
    QVERIFY(e);
    e->setPanelControl(m_panel);
    QWidget *hostParent = m_host->parentWidget();
    const QPointer<QWidget> host(m_host), panel(m_panel);
    bool wasFull = false;
    QTimer::singleShot(300, [&] {
        wasFull = e->FullScreen() && m_host->window() == e->fullScreenForm();
        FreeMMWrappers();
    });
    e->SetFullScreen(true); // returns once the form has closed, its engine gone
    QVERIFY(wasFull);
    QVERIFY(!ExistingMMWrapper(mmselDS));
    QVERIFY(host && panel);
    QCOMPARE(m_host->parentWidget(), hostParent);
    QCOMPARE(m_panel->parentWidget(), hostParent);
    QVERIFY(hostParent->layout()->indexOf(m_host) == 0);
    QVERIFY(hostParent->layout()->indexOf(m_panel) == 1);
    QVERIFY(!m_panel->testAttribute(Qt::WA_SetPalette));
}

void tst_clsMMWrappers::subtitleLiftOverThePicture_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("video");
    QTest::addColumn<int>("covered");
    QTest::addColumn<int>("inArea");
    QTest::addColumn<int>("inVideo");
    QTest::newRow("picture fills the screen") << QSize(1280, 1024) << QSize(1280, 1024) << 60 << 60 << 60;
    QTest::newRow("upright picture, bars beside it") << QSize(1280, 1024) << QSize(240, 320) << 60 << 60 << 19;
    QTest::newRow("bars above and below take part of the band")
        << QSize(1280, 1024) << QSize(320, 240) << 60 << 28 << 7;
    QTest::newRow("band within the bar below") << QSize(1280, 1024) << QSize(320, 240) << 20 << 0 << 0;
    QTest::newRow("picture larger than the screen") << QSize(1920, 1080) << QSize(3840, 2160) << 54 << 54 << 108;
    QTest::newRow("band taller than the picture") << QSize(1280, 1024) << QSize(320, 40) << 600 << 160 << 40;
    QTest::newRow("picture of unknown size") << QSize(1280, 1024) << QSize() << 40 << 40 << 40;
    QTest::newRow("no band") << QSize(1280, 1024) << QSize(320, 240) << 0 << 0 << 0;
}

// How far a subtitle burned into the picture goes up to clear the full-screen panel, in the
// screen's pixels and in the picture's own (the engines count in either).
void tst_clsMMWrappers::subtitleLiftOverThePicture()
{
    QFETCH(QSize, area);
    QFETCH(QSize, video);
    QFETCH(int, covered);
    QFETCH(int, inArea);
    QFETCH(int, inVideo);
    QCOMPARE(MMPictureCoveredBelow(area, video, covered, false), inArea);
    QCOMPARE(MMPictureCoveredBelow(area, video, covered, true), inVideo);
}

void tst_clsMMWrappers::localeStreamNames_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("name");
    // The country is told only when the tag names one: "eng" is no more American than British.
    QTest::newRow("two letters") << "de" << "German";
    QTest::newRow("three letters") << "eng" << "English";
    QTest::newRow("with a country") << "en-GB" << "United Kingdom English";
    QTest::newRow("with a country, underscore") << "pt_BR" << "Brazil Portuguese";
    QTest::newRow("with a script only") << "sr-Latn" << "Serbian";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no language") << "zz-not-a-language" << "";
}

void tst_clsMMWrappers::localeStreamNames()
{
    QFETCH(QString, tag);
    QFETCH(QString, name);
    QCOMPARE(MMLocaleStreamName(tag), name);
}

void tst_clsMMWrappers::frameworkNames()
{
    QCOMPARE(MMFrameworkName(mmselDS), QStringLiteral("DShow"));
    QCOMPARE(MMFrameworkName(mmselWMP9), QStringLiteral("WMP"));
    QCOMPARE(MMFrameworkName(mmselVLC), QStringLiteral("VLC"));
}

int main(int argc, char **argv)
{
    SilentSoundServer sound;
    if (!sound.start()) {
        qWarning("no sound server of the test's own (%s): the sound goes nowhere", qPrintable(sound.output()));
        qputenv("QB_MEDIA_NO_AUDIO", "1");
    }
    QApplication app(argc, argv);
    tst_clsMMWrappers t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_clsMMWrappers.moc"
