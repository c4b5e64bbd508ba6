// SPDX-License-Identifier: GPL-3.0-or-later
// The places of the local server: a frame must arrive whole in its time however its bytes
// trickle in, one client process cannot take every place, and root's message that an elevated
// operation ended is heard even when the user's clients hold them all.
#include "common/ProcessServer.h"
#include "platform/LocalSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

constexpr quint32 EndedMessage = 1025;

// Child mode: a server at argv[2] that prints "heard" for each message root may send.
int serveMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TProcessServer server;
    QObject owner;
    server.addMessageHandler(EndedMessage, &owner, [](qint64, qint64) {
        std::printf("heard\n");
        std::fflush(stdout);
    }, TProcessServer::Senders::UserOrRoot);
    if (!server.listenAtPath(QString::fromLocal8Bit(argv[2])))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}

// Python clients in `processes` processes of `places` connections each, silent; each process
// ends when the server drops its first connection.
const char *const FloodScript = R"(
import os, socket, sys, time
path, processes, places = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for p in range(processes):
    if os.fork() == 0:
        held = []
        for i in range(places):
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            held.append(s)
        held[0].settimeout(30)
        try:
            held[0].recv(1)
        except OSError:
            pass
        os._exit(0)
time.sleep(1)
print('connected', flush=True)
for p in range(processes):
    os.wait()
)";

QByteArray message() { return encodeProcessFrame(ProcessFrame::message(EndedMessage)); }

// One message sent by a python process of the test's user (another client process).
bool sendFromAnotherProcess(const QString &path)
{
    const QString script = QStringLiteral(
        "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
        "s.sendall(bytes.fromhex(sys.argv[2]))\ns.settimeout(2)\n"
        "try:\n  s.recv(1)\nexcept OSError:\n  pass\n");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, QString::fromLatin1(message().toHex())});
    // The server answers on this thread: wait with its events running.
    QElapsedTimer waited;
    waited.start();
    while (p.state() != QProcess::NotRunning && waited.elapsed() < 30000)
        QTest::qWait(20);
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class tst_ProcessServerPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tricklingFrameIsDropped()
    {
        QTemporaryDir dir;
        TProcessServer server;
        server.setIdleTimeout(500);
        QVERIFY(server.listenAtPath(dir.filePath(QStringLiteral("QB_1"))));
        LocalStream client;
        QVERIFY(client.connectTo(server.fullServerName(), 2000));
        const QByteArray frame = message();
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = 0; i < frame.size() - 1 && client.isOpen(); ++i) {
            client.write(frame.mid(i, 1));
            QTest::qWait(100);
        }
        QVERIFY(!client.isOpen());
        QVERIFY(clock.elapsed() < 2000);
    }

    void oneProcessCannotTakeEveryPlace()
    {
        QTemporaryDir dir;
        TProcessServer server;
        int heard = 0;
        QObject owner;
        server.addMessageHandler(EndedMessage, &owner, [&heard](qint64, qint64) { ++heard; });
        QVERIFY(server.listenAtPath(dir.filePath(QStringLiteral("QB_1"))));
        std::vector<std::unique_ptr<LocalStream>> held;
        int connected = 0;
        for (int i = 0; i < TProcessServer::MaxConnections; ++i) {
            held.push_back(std::make_unique<LocalStream>());
            connect(held.back().get(), &LocalStream::connected, this, [&connected] { ++connected; });
            held.back()->connectLater(server.fullServerName(), 20000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(connected, TProcessServer::MaxConnections, 20000);
        const auto open = [&held] { return std::count_if(held.begin(), held.end(), [](const auto &s) { return s->isOpen(); }); };
        QTRY_COMPARE_WITH_TIMEOUT(open(), qsizetype(TProcessServer::MaxConnectionsPerProcess), 20000);
        QTest::qWait(100);
        QCOMPARE(open(), qsizetype(TProcessServer::MaxConnectionsPerProcess));
        QVERIFY(sendFromAnotherProcess(server.fullServerName()));
        QTRY_COMPARE(heard, 1);
    }

    // Clients that leave in the middle of a frame give their places back at once.
    void aPeerLeavingMidFrameGivesBackItsPlace()
    {
        QTemporaryDir dir;
        TProcessServer server;
        server.setIdleTimeout(600000);
        int heard = 0;
        QObject owner;
        server.addMessageHandler(EndedMessage, &owner, [&heard](qint64, qint64) { ++heard; });
        QVERIFY(server.listenAtPath(dir.filePath(QStringLiteral("QB_1"))));
        for (int i = 0; i < 3 * TProcessServer::MaxConnectionsPerProcess; ++i) {
            LocalStream client;
            QVERIFY(client.connectTo(server.fullServerName(), 5000));
            client.write(message().left(5 + i % 7));
            QVERIFY(client.waitForBytesWritten(5000));
            QTest::qWait(20); // the server reads the part before the client goes
        }
        LocalStream last;
        QVERIFY(last.connectTo(server.fullServerName(), 5000));
        last.write(message());
        QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 20000);
        QVERIFY(last.isOpen());
    }

    void rootIsHeardWhenEveryPlaceIsTaken()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv: the server runs as another user");
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const QString path = dir.filePath(QStringLiteral("QB_2"));
        const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        QProcess server;
        server.start(QStringLiteral("setpriv"), asNobody + QStringList{QCoreApplication::applicationFilePath(), "--serve", path});
        QVERIFY(server.waitForReadyRead(10000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("ready"));
        // The user's own clients take every place, none more than it may.
        QProcess flood;
        const int processes = TProcessServer::MaxConnections / TProcessServer::MaxConnectionsPerProcess;
        flood.start(QStringLiteral("setpriv"), asNobody + QStringList{"/usr/bin/python3", "-c", FloodScript, path,
                                                                      QString::number(processes),
                                                                      QString::number(TProcessServer::MaxConnectionsPerProcess)});
        QVERIFY(flood.waitForReadyRead(10000));
        QCOMPARE(flood.readLine().trimmed(), QByteArray("connected"));
        // root tells that its operation ended.
        LocalStream root;
        QVERIFY(root.connectTo(path, 2000));
        root.write(message());
        QVERIFY(root.waitForBytesWritten(2000));
        QVERIFY(server.waitForReadyRead(3000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("heard"));
        flood.kill();
        server.kill();
        flood.waitForFinished();
        server.waitForFinished();
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--serve") == 0)
        return serveMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_ProcessServerPlaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ProcessServerPlaces.moc"
