// The viewer's media keys on a private session bus: the MPRIS2 player appears while a medium
// plays and hands the desktop's commands to the frame.
#include "viewer/ViewerShellHook.h"
#include "viewer/frmSumatra.h"
#include "viewer/frmViewer.h"

#include "tests/TestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tstx_ViewerShellHook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        SetPdfViewerProgramOverride(QString());
    }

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
        player.asyncCall(method);
        QTRY_COMPARE_WITH_TIMEOUT(received, QList<int> {command}, 20000);
        QVERIFY(hook.setActive(false));
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(hook.serviceName()).value());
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
        QVERIFY(f.WMAppCommand(acNextTrack));
        QCOMPARE(f.FilePlaying(), files[1]);
        QVERIFY(!f.WMAppCommand(acPlayPause)); // only while a medium is shown
    }
};

QTEST_MAIN(tstx_ViewerShellHook)
#include "tstx_ViewerShellHook.moc"
