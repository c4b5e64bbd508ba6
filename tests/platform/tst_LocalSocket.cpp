// SPDX-License-Identifier: GPL-3.0-or-later
// Local stream sockets: what a server puts at its place (and leaves to others), what a stream
// sends and receives whole, and the ends a peer can take.
#include "platform/FileName.h"
#include "platform/LocalSocket.h"
#include "platform/LocalUser.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qb;

namespace {

// A socket file whose server has gone: bound, never unlinked, closed.
bool plantStaleSocket(const QString &path)
{
    const QByteArray bytes = fileNameToBytes(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd.isValid() && ::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

bool closeOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

// The accepted end of a client's connection, once the server took it in.
LocalStream *acceptedBy(LocalServer &server)
{
    QSignalSpy arrived(&server, &LocalServer::newConnection);
    if (LocalStream *s = server.nextPendingConnection())
        return s;
    if (!arrived.wait(20000))
        return nullptr;
    return server.nextPendingConnection();
}

} // namespace

class tst_LocalSocket : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString socketPath(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The socket is its user's alone, takes no place another server holds, and leaves no
    // trace of how it was made; closing removes it.
    void serverTakesOnlyAFreePlace()
    {
        const QString path = socketPath("free");
        LocalServer server;
        QVERIFY2(server.listen(path), qPrintable(server.errorString()));
        QCOMPARE(server.fullServerName(), path);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("free")});

        LocalServer second;
        QVERIFY(!second.listen(path));
        QCOMPARE(second.error(), LocalServer::Error::AddressInUse);
        LocalStream client;
        QVERIFY(client.connectTo(path, 5000));
        QVERIFY(acceptedBy(server)); // the first server still holds the place

        server.close();
        QVERIFY(!QFile::exists(path));
        QVERIFY(second.listen(path));
    }

    // A socket left by a server that ended blocks the place until it is removed.
    void staleSocketIsRemovedBeforeListening()
    {
        const QString path = socketPath("stale");
        QVERIFY(plantStaleSocket(path));
        LocalStream client;
        QVERIFY(!client.connectTo(path, 1000));
        LocalServer server;
        QVERIFY(!server.listen(path));
        QCOMPARE(server.error(), LocalServer::Error::AddressInUse);
        QVERIFY(LocalServer::removeServer(path));
        QVERIFY(server.listen(path));
        QVERIFY(client.connectTo(path, 5000));
    }

    // A server whose name another one took since leaves that one's socket alone when it closes.
    void closingLeavesAnotherServersSocket()
    {
        const QString path = socketPath("taken");
        LocalServer old;
        QVERIFY(old.listen(path));
        QVERIFY(LocalServer::removeServer(path));
        LocalServer current;
        QVERIFY(current.listen(path));
        old.close();
        LocalStream client;
        QVERIFY(client.connectTo(path, 5000));
        QVERIFY(acceptedBy(current));
    }

    // No descriptor of a server, a client or an accepted connection reaches a started program.
    void descriptorsStayOutOfChildren()
    {
        LocalServer server;
        QVERIFY(server.listen(socketPath("cloexec")));
        LocalStream client;
        QVERIFY(client.connectTo(server.fullServerName(), 5000));
        LocalStream *accepted = acceptedBy(server);
        QVERIFY(accepted);
        QVERIFY(closeOnExec(client.descriptor()));
        QVERIFY(closeOnExec(accepted->descriptor()));
        QProcess child;
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray fds = child.readAllStandardOutput();
        QVERIFY2(!fds.contains("socket:"), fds.constData());
    }

    // A write larger than the socket takes at once is kept and sent whole, in order, as the
    // peer reads; both ends see their own user.
    void largeWriteArrivesWhole()
    {
        LocalServer server;
        QVERIFY(server.listen(socketPath("large")));
        LocalStream client;
        QVERIFY(client.connectTo(server.fullServerName(), 5000));
        LocalStream *accepted = acceptedBy(server);
        QVERIFY(accepted);
        QVERIFY(peerIsCurrentUser(client.descriptor()));
        QVERIFY(peerIsCurrentUser(accepted->descriptor()));

        QByteArray sent(8 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 7 + i / 251);
        client.write(sent);
        QVERIFY(client.bytesToWrite() > 0); // the kernel took a part; the rest waits
        QByteArray received;
        connect(accepted, &LocalStream::readyRead, this, [&] { received += accepted->readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 30000);
        QVERIFY(received == sent);
        QCOMPARE(client.bytesToWrite(), 0);
    }

    // A peer that goes away: what it sent before is read, then the end is told once; a writer
    // to a gone peer is told the same way (and lives: no SIGPIPE).
    void peerThatGoesAway()
    {
        LocalServer server;
        QVERIFY(server.listen(socketPath("gone")));
        auto client = std::make_unique<LocalStream>();
        QVERIFY(client->connectTo(server.fullServerName(), 5000));
        LocalStream *accepted = acceptedBy(server);
        QVERIFY(accepted);
        QSignalSpy ended(accepted, &LocalStream::disconnected);
        QByteArray received;
        connect(accepted, &LocalStream::readyRead, this, [&] { received += accepted->readAll(); });
        client->write("last words");
        client.reset();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(received, QByteArray("last words"));
        QVERIFY(!accepted->isOpen());

        LocalStream writer;
        QVERIFY(writer.connectTo(server.fullServerName(), 5000));
        LocalStream *reader = acceptedBy(server);
        QVERIFY(reader);
        delete reader;
        QSignalSpy writerEnded(&writer, &LocalStream::disconnected);
        writer.write(QByteArray(1 << 20, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(writerEnded.size(), 1, 20000);
        QVERIFY(!writer.isOpen());
        QVERIFY(!writer.waitForBytesWritten(100));
    }

    // Blocking waits for clients without an event loop: an answer, the end of the stream, or
    // the time-out.
    void blockingWaits()
    {
        LocalServer server;
        QVERIFY(server.listen(socketPath("blocking")));
        LocalStream client;
        QVERIFY(client.connectTo(server.fullServerName(), 5000));
        QVERIFY(server.waitForNewConnection(5000));
        std::unique_ptr<LocalStream> accepted(server.nextPendingConnection());
        QVERIFY(accepted);
        QVERIFY(!client.waitForReadyRead(50));
        accepted->write("abcdef");
        QVERIFY(accepted->waitForBytesWritten(5000));
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.read(2), QByteArray("ab"));
        QCOMPARE(client.readAll(), QByteArray("cdef"));
        accepted.reset();
        QVERIFY(!client.waitForReadyRead(5000)); // the end of the stream
        QVERIFY(!client.isOpen());
    }

    // A server that takes no connection in: both connects give up at their time.
    void fullQueueGivesUpInTime()
    {
        const QString path = socketPath("full");
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QVERIFY(::bind(server.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(server.get(), 0) == 0);
        std::vector<UniqueFd> queued;
        for (int i = 0; i < 64; ++i) {
            UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                break;
            queued.push_back(std::move(fd));
        }
        QElapsedTimer clock;
        clock.start();
        LocalStream blocking;
        QVERIFY(!blocking.connectTo(path, 200));
        QVERIFY(clock.elapsed() >= 150); // it waited for a place in the queue
        LocalStream later;
        QSignalSpy ended(&later, &LocalStream::disconnected);
        QSignalSpy connected(&later, &LocalStream::connected);
        clock.restart();
        later.connectLater(path, 200);
        QVERIFY(ended.wait(20000));
        QVERIFY(clock.elapsed() >= 150);
        QCOMPARE(connected.size(), 0);
        queued.clear();
    }

    // Nothing listens: a blocking connect fails at once, a later one tells its end.
    void nothingListens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("serverCanListen");
        QTest::newRow("no file") << socketPath("none") << true;
        QTest::newRow("a plain file") << socketPath("plain") << false;
        QTest::newRow("too long for a socket address") << m_dir.filePath(QString(120, u'n')) << false;
    }
    void nothingListens()
    {
        QFETCH(QString, path);
        QFETCH(bool, serverCanListen);
        if (path.endsWith(u"plain")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QElapsedTimer clock;
        clock.start();
        LocalStream client;
        QVERIFY(!client.connectTo(path, 10000));
        QVERIFY(clock.elapsed() < 5000);
        QSignalSpy ended(&client, &LocalStream::disconnected);
        QSignalSpy connected(&client, &LocalStream::connected);
        client.connectLater(path, 10000);
        QVERIFY(ended.wait(20000));
        QCOMPARE(connected.size(), 0);
        LocalServer server;
        QCOMPARE(server.listen(path), serverCanListen);
    }
};

QTEST_GUILESS_MAIN(tst_LocalSocket)
#include "tst_LocalSocket.moc"
