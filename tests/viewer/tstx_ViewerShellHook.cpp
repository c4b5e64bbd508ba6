// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's media keys on a private session bus: the MPRIS2 player appears while a medium
// plays, hands the desktop's commands to the frame, tells the position and seeks.
#include "viewer/ViewerShellHook.h"
#include "viewer/frmSumatra.h"
#include "viewer/frmViewer.h"

#include "tests/TestFiles.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "viewer/clsMMWrappers.h"
#include "viewer/frmMMPlayerDS.h"

#include <cstdlib>

using namespace qb;

namespace {

// Drives the bus player from the client side through QDBusInterface and checks what comes out at
// the other end. Most cases use a bare TViewerShellHook: callbacks stand in for the player,
// setActive(true) puts it on the bus, and method calls or property reads arrive back in those
// callbacks. The last two cases go through TFrmViewer instead, one with a real engine and a
// generated video, one with text files. The callbacks have to be set and the hook activated before
// a client is created, because the service name must exist by then.
const QString PlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A medium of 10 s at 2 s, seekable unless told otherwise; records seeks and commands.
struct FakeMedium {
    qint64 positionMs = 2000;
    qint64 lengthMs = 10000;
    bool seekable = true;
    QList<int> commands;

    // The callbacks capture this medium's address, so it must not be copied or moved elsewhere
    // while the hook can still call them.
    void attach(TViewerShellHook &hook)
    {
        hook.positionMSec = [this] { return positionMs; };
        hook.durationMSec = [this] { return lengthMs; };
        hook.canSeek = [this] { return seekable; };
        // Stores whatever it is given, with no clamping. A result of 0 for a seek before the start
        // therefore shows that the limit was applied before this callback.
        hook.setPositionMSec = [this](qint64 ms) { positionMs = ms; };
        hook.onAppCommand = [this](int c) {
            commands << c;
            return true;
        };
    }
};

// Receives the player's Seeked signal over the bus.
class SeekedListener : public QObject
{
    Q_OBJECT
public:
    QList<qlonglong> positions;
public Q_SLOTS:
    // The parameter type has to match the signal's 64-bit integer, as the bus connection is made
    // by signature.
    void seeked(qlonglong position) { positions << position; }
};

} // namespace

class tstx_ViewerShellHook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test of the class, not just this function.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        SetPdfViewerProgramOverride(QString());
    }

    // The command numbers are written out instead of using the ac constants, so the table pins the
    // values that onAppCommand receives.
    void playerTakesTheDesktopsCommands_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("command");
        QTest::newRow("next") << "Next" << 11;
        QTest::newRow("previous") << "Previous" << 12;
        QTest::newRow("stop") << "Stop" << 13;
        QTest::newRow("play/pause") << "PlayPause" << 14;
        QTest::newRow("play") << "Play" << 46;
        QTest::newRow("pause") << "Pause" << 47;
    }
    void playerTakesTheDesktopsCommands()
    {
        QFETCH(QString, method);
        QFETCH(int, command);
        TViewerShellHook hook;
        QList<int> received;
        hook.onAppCommand = [&received](int c) {
            received << c;
            return true;
        };
        hook.playbackStatus = [] { return QStringLiteral("Playing"); };
        QVERIFY(hook.setActive(true));
        QDBusInterface player(hook.serviceName(), QStringLiteral("/org/mpris/MediaPlayer2"),
                              QStringLiteral("org.mpris.MediaPlayer2.Player"));
        QVERIFY(player.isValid());
        QCOMPARE(player.property("PlaybackStatus").toString(), QStringLiteral("Playing"));
        // Returns without waiting for a reply; the next check runs the event loop until the
        // command has come through.
        player.asyncCall(method);
        QTRY_COMPARE_WITH_TIMEOUT(received, QList<int> {command}, 20000);
        QVERIFY(hook.setActive(false));
        // Switching off must release the service name too, otherwise the desktop would still see a
        // player.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(hook.serviceName()).value());
    }

    // Arguments are in microseconds, expected positions in milliseconds, and each row starts at
    // 2000 of 10000 ms. Seek is relative: 1500000 gives 2000 + 1500 = 3500, while 9000000 would
    // give 11000, past the end, so the next medium is asked for and the position stays.
    // SetPosition is absolute: 7250000 gives 7250.
    void positionAndSeeking_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qlonglong>("argument"); // microseconds
        QTest::addColumn<bool>("currentTrack");  // SetPosition: for the medium shown
        QTest::addColumn<bool>("seekable");
        QTest::addColumn<qlonglong>("positionMs"); // after the call
        QTest::addColumn<bool>("next");            // went on to the next medium instead
        QTest::newRow("seek forward") << "Seek" << 1500000LL << true << true << 3500LL << false;
        QTest::newRow("seek back before the start") << "Seek" << -5000000LL << true << true << 0LL << false;
        QTest::newRow("seek past the end") << "Seek" << 9000000LL << true << true << 2000LL << true;
        QTest::newRow("seek without seeking") << "Seek" << 1000000LL << true << false << 2000LL << false;
        QTest::newRow("set position") << "SetPosition" << 7250000LL << true << true << 7250LL << false;
        // The end itself is still a valid target; the row with 10001000, one millisecond more, is
        // ignored.
        QTest::newRow("set position to the end") << "SetPosition" << 10000000LL << true << true << 10000LL << false;
        // Carries the track id of the previous activation, so a late request cannot move the
        // medium that followed it.
        QTest::newRow("set position, earlier medium") << "SetPosition" << 7000000LL << false << true << 2000LL << false;
        QTest::newRow("set position past the end") << "SetPosition" << 10001000LL << true << true << 2000LL << false;
        // Dividing -1 by 1000 gives 0 in integer arithmetic, so a sign test made only after
        // converting to milliseconds would take this for a jump to the start.
        QTest::newRow("set position before the start") << "SetPosition" << -1LL << true << true << 2000LL << false;
        QTest::newRow("set position without seeking") << "SetPosition" << 7000000LL << true << false << 2000LL << false;
    }
    void positionAndSeeking()
    {
        QFETCH(QString, method);
        QFETCH(qlonglong, argument);
        QFETCH(bool, currentTrack);
        QFETCH(bool, seekable);
        QFETCH(qlonglong, positionMs);
        QFETCH(bool, next);
        TViewerShellHook hook;
        FakeMedium medium;
        medium.seekable = seekable;
        medium.attach(hook);
        QVERIFY(hook.setActive(true));
        const QString earlierTrack = hook.trackId();
        // Every activation is a new medium with a track id of its own.
        QVERIFY(hook.setActive(false));
        QVERIFY(hook.setActive(true));
        QVERIFY(hook.trackId() != earlierTrack);

        QDBusInterface player(hook.serviceName(), PlayerPath, PlayerInterface);
        QVERIFY(player.isValid());
        QCOMPARE(player.property("Position").toLongLong(), 2000000LL);
        QCOMPARE(player.property("CanSeek").toBool(), seekable);
        const QVariantMap metadata = qdbus_cast<QVariantMap>(player.property("Metadata"));
        QCOMPARE(metadata.value("mpris:length").toLongLong(), 10000000LL);
        QCOMPARE(qdbus_cast<QDBusObjectPath>(metadata.value("mpris:trackid")).path(), hook.trackId());

        SeekedListener listener;
        // Subscribed before the call under test, since a signal sent earlier would not be
        // delivered later.
        QVERIFY(QDBusConnection::sessionBus().connect(hook.serviceName(), PlayerPath, PlayerInterface,
                                                      QStringLiteral("Seeked"), &listener,
                                                      SLOT(seeked(qlonglong))));
        // SetPosition takes the track as an object path, which a plain string would not be on the
        // bus, followed by the position; Seek takes only the offset.
        const QDBusMessage answer = method == QLatin1String("Seek")
            ? player.call(method, argument)
            : player.call(method, QVariant::fromValue(QDBusObjectPath(currentTrack ? hook.trackId() : earlierTrack)),
                          argument);
        // Ignored requests get a normal reply as well, not an error.
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(medium.positionMs, positionMs);
        QCOMPARE(player.property("Position").toLongLong(), positionMs * 1000);
        if (next)
            QTRY_COMPARE_WITH_TIMEOUT(medium.commands, QList<int> {acNextTrack}, 20000);
        // 2000 doubles as the mark for "did not move", so a new row must not use it as the target
        // of a successful seek.
        if (positionMs != 2000)
            QTRY_COMPARE_WITH_TIMEOUT(listener.positions, QList<qlonglong> {positionMs * 1000}, 20000);
        // Nothing else arrives: a call after this one is answered after any signal of this one.
        QCOMPARE(player.call(QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(medium.commands.contains(acPause), 20000);
        QCOMPARE(listener.positions.size(), positionMs != 2000 ? 1 : 0);
        QCOMPARE(medium.commands.contains(acNextTrack), next);
    }

    // The frame's player on the bus seeks the medium that really plays.
    void frameSeeksThePlayingMedium()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed: no test medium");
        QString why;
        if (!MMEngineAvailable(mmselDS, &why))
            QSKIP(qPrintable(why));
        QTemporaryDir dir;
        QProcess ffmpeg;
        // The output name is relative, so this is what puts long.ogv in the temporary folder.
        ffmpeg.setWorkingDirectory(dir.path());
        // A video: sound alone would bring up the music visualiser, which needs OpenGL.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                "testsrc=size=160x120:rate=10:duration=20", "-f", "lavfi", "-i",
                                                "sine=frequency=440:duration=20", "-c:v", "libtheora", "-c:a",
                                                "libvorbis", "long.ogv"});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        const QStringList files {dir.filePath(QStringLiteral("long.ogv"))};
        TFrmViewer f;
        f.resize(500, 400);
        f.show();
        f.OpenFileList(&files, false);
        QVERIFY(f.shellHook()->Active());
        TBaseMMWrapper *engine = f.mediaPlayer()->engine();
        QVERIFY(engine);
        // Seeking and length may become known only some time after opening. The clip lasts 20 s;
        // the limit of 19000 ms leaves room for a slightly shorter reported length.
        QTRY_VERIFY_WITH_TIMEOUT(engine->CanSeek() && engine->MediaDurationMSec() > 19000, 20000);
        // Paused, so that the position does not run on while the checks below wait and compare.
        engine->Pause();
        QTRY_COMPARE_WITH_TIMEOUT(engine->PlayState(), mmsPaused, 20000);

        QDBusInterface player(f.shellHook()->serviceName(), PlayerPath, PlayerInterface);
        QVERIFY(player.isValid());
        QVERIFY(player.property("CanSeek").toBool());
        // Needs the current track id; with another one the request would be ignored. 12000000
        // microseconds is 12 s, and the engine may land up to a second to either side.
        const QDBusMessage answer = player.call(QStringLiteral("SetPosition"),
                                                QVariant::fromValue(QDBusObjectPath(f.shellHook()->trackId())),
                                                qlonglong(12000000));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(engine->MediaPositionMSec() - 12000) < 1000, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player.property("Position").toLongLong() - 12000000) < 1000000, 20000);
        // Relative to the position reached, so the waits above must have passed first: 12 s - 4 s
        // = 8 s.
        QCOMPARE(player.call(QStringLiteral("Seek"), qlonglong(-4000000)).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(engine->MediaPositionMSec() - 8000) < 1000, 20000);
    }

    // Text files are no media: the player is not on the bus; Next still walks the list.
    void frameOffersThePlayerOnlyForMedia()
    {
        QTemporaryDir dir;
        const QStringList files {qbtest::writtenFile(dir.filePath(QStringLiteral("a.txt")), "a\n"),
                                 qbtest::writtenFile(dir.filePath(QStringLiteral("b.txt")), "b\n")};
        TFrmViewer f;
        f.show();
        f.OpenFileList(&files, false);
        QVERIFY(!f.shellHook()->Active());
        // Goes straight to the frame, which shows that the command does not depend on the player
        // being on the bus.
        QVERIFY(f.WMAppCommand(acNextTrack));
        QCOMPARE(f.FilePlaying(), files[1]);
        QVERIFY(!f.WMAppCommand(acPlayPause)); // only while a medium is shown
    }
};

int main(int argc, char **argv)
{
    // Set before the application and any engine exist, so the variable is already there whenever
    // it is read.
    qputenv("QB_MEDIA_NO_AUDIO", "1");
    QApplication app(argc, argv);
    tstx_ViewerShellHook t;
    return QTest::qExec(&t, argc, argv);
}
#include "tstx_ViewerShellHook.moc"
