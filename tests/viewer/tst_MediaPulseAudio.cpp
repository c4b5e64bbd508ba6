// SPDX-License-Identifier: GPL-3.0-or-later
// The media engines' sound on a real sound server: a private PulseAudio with null sinks, the
// sound recorded back from the sink's monitor. Each engine's tone must arrive there; the slot-0
// engine's PCM tap must see it too; a second sink made default moves the audio-device watcher
// (and restarts the music visualiser). Skipped with a message where PulseAudio cannot start.
#include "viewer/clsMMWrappers.h"
#include "viewer/frmBeatDrop.h"
#include "viewer/uAudioEndPointWatcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace qb;

namespace {

// The magnitudes of signed 16-bit little-endian PCM.
std::vector<int> magnitudesOf(const QByteArray &pcm)
{
    std::vector<int> out;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        out.push_back(std::abs(int(qint16(quint16(uchar(pcm[i])) | quint16(uchar(pcm[i + 1])) << 8))));
    return out;
}

// The loudest sample of signed 16-bit little-endian PCM.
int peakOf(const QByteArray &pcm)
{
    const std::vector<int> m = magnitudesOf(pcm);
    return m.empty() ? 0 : *std::max_element(m.begin(), m.end());
}

// A steady tone's amplitude: the 98th percentile of the magnitudes, which a sine reaches at
// 0.998 of its peak, and still at 0.995 when a player dropped half of it. A click where the sound
// server fell behind on a busy machine overshoots the peak by up to 1.5 dB; it does not move this.
int toneLevelOf(const QByteArray &pcm)
{
    std::vector<int> m = magnitudesOf(pcm);
    if (m.empty())
        return 0;
    const auto at = m.begin() + qsizetype(m.size() * 98 / 100);
    std::nth_element(m.begin(), at, m.end());
    return *at;
}

// Records what is played on a sink, as mono 16-bit PCM, for as long as it lives.
class SinkRecorder
{
public:
    explicit SinkRecorder(const QString &sink)
    {
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=%1.monitor").arg(sink), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                       QStringLiteral("--rate=8000"), QStringLiteral("--latency-msec=50")});
    }
    ~SinkRecorder()
    {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
    bool started() { return m_parec.waitForStarted(20000); }
    int peak()
    {
        m_pcm += m_parec.readAllStandardOutput();
        return peakOf(m_pcm);
    }
    int toneLevel()
    {
        m_pcm += m_parec.readAllStandardOutput();
        return toneLevelOf(m_pcm);
    }

private:
    QProcess m_parec;
    QByteArray m_pcm;
};

} // namespace

class tst_MediaPulseAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void toneReachesTheSink_data();
    void toneReachesTheSink();
    void sameVolumeSameLoudness_data();
    void sameVolumeSameLoudness();
    void newDefaultSinkMovesTheWatcher();

private:
    bool pactl(const QStringList &args, QByteArray *out = nullptr);
    bool ffmpeg(const QStringList &args);

    QTemporaryDir m_dir;
    QProcess m_server;
    bool m_serverUp = false;
    std::unique_ptr<QWidget> m_window;
    QWidget *m_host = nullptr;
    int m_ended = 0, m_errors = 0;
    QMap<std::pair<int, int>, int> m_levels; // the tone's level by engine and volume
};

bool tst_MediaPulseAudio::pactl(const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    return ok;
}

bool tst_MediaPulseAudio::ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

void tst_MediaPulseAudio::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("PulseAudio (pulseaudio, pulseaudio-utils) is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is not installed: no test media");

    // A sound server of the test's own, reached only through its socket in the test's folder.
    // Everything that plays sound from here on (GStreamer, Qt Multimedia, libvlc, pactl) finds
    // it through PULSE_SERVER; Qt Multimedia is first used after this point.
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-module-loading=no"),
                    QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=qbnull")});
    if (!m_server.waitForStarted(20000))
        QSKIP("PulseAudio does not start here");
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    QDeadlineTimer deadline(20000);
    while (!(m_serverUp = pactl({QStringLiteral("info")})) && !deadline.hasExpired()
           && m_server.state() == QProcess::Running)
        QTest::qWait(100);
    if (!m_serverUp)
        QSKIP(qPrintable(QStringLiteral("PulseAudio does not start here: %1")
                             .arg(QString::fromLocal8Bit(m_server.readAll()).trimmed())));

    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ac", "2", "-c:a", "libvorbis",
                    "tone.ogg"}));

    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_host = new QWidget;
    layout->addWidget(m_host);
    m_window->resize(320, 240);
    m_window->show();
}

void tst_MediaPulseAudio::cleanupTestCase()
{
    FreeMMWrappers();
    m_window.reset();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

void tst_MediaPulseAudio::cleanup()
{
    FreeMMWrappers();
    m_ended = m_errors = 0;
}

void tst_MediaPulseAudio::toneReachesTheSink_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("DShow (GStreamer)") << int(mmselDS);
    QTest::newRow("WMP (Qt Multimedia)") << int(mmselWMP9);
    QTest::newRow("VLC") << int(mmselVLC);
}

void tst_MediaPulseAudio::toneReachesTheSink()
{
    QFETCH(int, engine);
    const auto sel = TMMSelection(engine);
    QString why;
    if (!MMEngineAvailable(sel, &why))
        QSKIP(qPrintable(QStringLiteral("engine %1 cannot start here: %2").arg(MMFrameworkName(sel), why)));
    if (sel == mmselWMP9)
        QVERIFY2(!QMediaDevices::audioOutputs().isEmpty(), "Qt Multimedia sees the null sink");

    SinkRecorder recorder(QStringLiteral("qbnull"));
    QVERIFY(recorder.started());
    QString error;
    TBaseMMWrapper *e = CreateMMWrapper(
        m_dir.filePath(QStringLiteral("tone.ogg")), m_host, sel, {}, {}, {}, [this] { ++m_ended; },
        [this] { ++m_errors; }, {}, &error);
    QVERIFY2(e, qPrintable(error));
    // The null sink is silent unless something plays (the player may play at half volume). The
    // tone lasts long enough for a player that drops its first second when the machine is busy
    // (libvlc flushes and resynchronises when the sound server falls behind) to be heard after.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.peak() > 300, 20000);
    if (sel == mmselDS) {
        TMMAudioTap *tap = e->FilterGraph();
        QVERIFY(tap);
        QTRY_VERIFY_WITH_TIMEOUT(tap->snapshot().serial > 0, 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_ended, 1, 20000);
    QCOMPARE(m_errors, 0);
}

void tst_MediaPulseAudio::sameVolumeSameLoudness_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("volume");
    for (auto [name, sel] : {std::pair {"GStreamer", mmselDS}, {"Qt Multimedia", mmselWMP9}, {"VLC", mmselVLC}})
        for (int volume : {10, 5, 2})
            QTest::addRow("%s at %d", name, volume) << int(sel) << volume;
}

// One volume, one loudness (within 1 dB): at full volume every engine plays the tone as loud as
// GStreamer, and each scales it by the volume's tenths, so switching engines keeps the loudness.
void tst_MediaPulseAudio::sameVolumeSameLoudness()
{
    QFETCH(int, engine);
    QFETCH(int, volume);
    const auto sel = TMMSelection(engine);
    QString why;
    if (!MMEngineAvailable(sel, &why))
        QSKIP(qPrintable(QStringLiteral("engine %1 cannot start here: %2").arg(MMFrameworkName(sel), why)));
    QString error;
    TBaseMMWrapper *e = CreateMMWrapper(m_dir.filePath(QStringLiteral("tone.ogg")), m_host, sel, {}, {}, {}, {},
                                        [this] { ++m_errors; }, {}, &error);
    QVERIFY2(e, qPrintable(error));
    e->SetMediaVolume10(volume);
    QTRY_VERIFY_WITH_TIMEOUT(e->PlayState() == mmsPlaying && e->MediaPositionMSec() > 300, 20000);
    e->SetMediaVolume10(volume);
    // Recorded from here on: the first moments, played before the volume was set, stay out.
    QTest::qWait(300);
    SinkRecorder recorder(QStringLiteral("qbnull"));
    QVERIFY(recorder.started());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.peak() > 100, 20000);
    QTest::qWait(1500);
    const int level = recorder.toneLevel();
    m_levels[{engine, volume}] = level;
    // At full volume as loud as GStreamer; below it, that loudness times the volume's tenths.
    const int full = m_levels.value({volume == 10 ? int(mmselDS) : engine, 10});
    if (full == 0)
        QSKIP("no loudness at full volume to compare with");
    const double expected = double(full) * volume / 10;
    const double dB = 20 * std::log10(level / expected);
    QVERIFY2(std::abs(dB) <= 1.0, qPrintable(QStringLiteral("level %1 where %2 is expected: %3 dB")
                                                  .arg(level)
                                                  .arg(expected)
                                                  .arg(dB, 0, 'f', 1)));
    QCOMPARE(e->MediaVolume10(), volume);
    QCOMPARE(m_errors, 0);
}

void tst_MediaPulseAudio::newDefaultSinkMovesTheWatcher()
{
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::audioOutputs().isEmpty(), 20000);
    const qsizetype outputs = QMediaDevices::audioOutputs().size();
    TAudioDevicesWatcher watcher;
    QSignalSpy moved(&watcher, &TAudioDevicesWatcher::OnDefaultDeviceChangedEvent);
    const QByteArray first = watcher.defaultOutputId();
    QVERIFY(!first.isEmpty());

    // The visualiser captures the default output's sound: a new default restarts it.
    std::unique_ptr<TfrmBeatDrop> visualiser;
    QTemporaryDir presets;
    if (VisualiserAvailable()) {
        visualiser = std::make_unique<TfrmBeatDrop>();
        QVERIFY(visualiser->open(presets.path(), 1));
    }

    // The watcher listens once it hears the server: nudged (a volume set) until it does.
    QDeadlineTimer listening(20000);
    while (watcher.serverReports() == 0 && !listening.hasExpired()) {
        pactl({QStringLiteral("set-sink-volume"), QStringLiteral("qbnull"), QStringLiteral("100%")});
        QTest::qWait(200);
    }
    QVERIFY2(watcher.serverReports() > 0, "the watcher hears the sound server");

    QByteArray module;
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=qbnull2")}, &module));
    // Another sink coming is no new default.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::audioOutputs().size(), outputs + 1, 20000);
    QCOMPARE(moved.count(), 0);
    QVERIFY(pactl({QStringLiteral("set-default-sink"), QStringLiteral("qbnull2")}));
    QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 20000);
    QVERIFY(watcher.defaultOutputId() != first);
    QCOMPARE(watcher.defaultOutputId(), QByteArray("qbnull2"));
    if (visualiser) {
        QTRY_COMPARE_WITH_TIMEOUT(visualiser->restarts(), 1, 20000);
        QVERIFY(visualiser->BeatDropLoaded());
    }

    QVERIFY(pactl({QStringLiteral("set-default-sink"), QStringLiteral("qbnull")}));
    QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 2, 20000);
    QCOMPARE(watcher.defaultOutputId(), first);
    QVERIFY(pactl({QStringLiteral("unload-module"), QString::fromLatin1(module.trimmed())}));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_MediaPulseAudio t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_MediaPulseAudio.moc"
