// SPDX-License-Identifier: GPL-3.0-or-later
// The process server: its frames, its names, what it hears on a real socket (requests, the
// messages registered, nothing from another user or a flood) and the sending of one message.
#include "common/ProcessServer.h"

#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/LocalSocket.h"
#include "tests/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <sys/stat.h>

using namespace qb;

// Tests the process server from both ends: frames are first encoded and decoded in memory, then
// sent over real Unix sockets to a server living in this same thread. Waiting therefore has to
// keep the event loop running, or the server could not accept, read or answer. QtTest calls
// initTestCase before the other slots, and they rely on it, because the server's paths come from
// the runtime folder it sets. Two tests share the process-wide server, so their handlers are tied
// to local owners, while the test of bad peers builds its own server with a short timeout.
class tst_ProcessServer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Gives the little-endian form used by the length and count fields of a frame, so that rows
    // can assemble broken frames by hand.
    static QByteArray u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString run = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        ::chmod(QFile::encodeName(run).constData(), 0700);
        // Has to be set before a server path is asked for: the names test expects run/QBTmp below
        // this folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        ProcessFrame f;
        f.id = QStringLiteral("id");
        // The value holds a two-byte UTF-8 character, so a length counted in characters instead of
        // bytes would break the round trip.
        f.setValue(QStringLiteral("list_0"), QString::fromUtf8("/tmp/\xC3\xA9"));
        const QByteArray good = encodeProcessFrame(f);
        QTest::newRow("whole frame") << good << int(FrameDecode::Ok);
        QTest::newRow("message") << encodeProcessFrame(ProcessFrame::message(1025, -1, 7)) << int(FrameDecode::Ok);
        // An incomplete frame is not an error, since its rest may still arrive. Bad is kept for
        // input that further bytes cannot mend.
        QTest::newRow("cut frame") << good.left(good.size() - 2) << int(FrameDecode::NeedMore);
        QTest::newRow("length 0xFFFFFFFF") << u32(0xFFFFFFFF) + QByteArray(8, '\1') << int(FrameDecode::Bad);
        // The cap is 16 MiB, and this asks for one byte more. Only the length word is given, so
        // the refusal has to come before the body is waited for.
        QTest::newRow("past the cap") << u32((16u << 20) + 1) << int(FrameDecode::Bad);
        // The outer length is right: 1 byte of kind, 4 of inner length and 4 of text make 9. Only
        // the inner length of 1000 runs past the end.
        QTest::newRow("inner length overruns") << u32(9) + '\1' + u32(1000) + "abcd" << int(FrameDecode::Bad);
        QTest::newRow("invalid UTF-8") << u32(9) + '\1' + u32(2) + "\xFF\xFE" + u32(0) << int(FrameDecode::Bad);
        // Kind, empty id and zero pairs fill the 9 bytes exactly, which leaves the kind as the
        // only reason to refuse.
        QTest::newRow("unknown kind") << u32(9) + '\7' + u32(0) + u32(0) << int(FrameDecode::Bad);
        // The count must be checked against the bytes left before it is used to reserve memory or
        // to loop.
        QTest::newRow("pair count past the bytes") << u32(9) + '\1' + u32(0) + u32(0xFFFFFFFF) << int(FrameDecode::Bad);
        // The outer length of 10 covers the z, so the frame is complete but holds a byte that
        // belongs to no field.
        QTest::newRow("trailing bytes") << u32(10) + '\1' + u32(0) + u32(0) + "z" << int(FrameDecode::Bad);
    }
    void frames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        ProcessFrame out;
        qsizetype used = 0;
        QCOMPARE(int(decodeProcessFrame(bytes, out, used)), result);
        if (result == int(FrameDecode::Ok)) {
            QCOMPARE(used, bytes.size());
            // Encoding the result again must give the same bytes, which shows that no field was
            // lost without comparing them one by one.
            QCOMPARE(encodeProcessFrame(out), bytes);
        }
    }

    void serverNamesAreChecked()
    {
        QCOMPARE(processServerName(123), QStringLiteral("QB_123"));
        QCOMPARE(processServerPath(QStringLiteral("QB_123")), m_dir.filePath(QStringLiteral("run/QBTmp/QB_123")));
        // The prefix is right here, so checking the prefix alone would let the name lead out of
        // the server folder.
        QVERIFY(processServerPath(QStringLiteral("QB_../../etc")).isEmpty());
        QVERIFY(processServerPath(QStringLiteral("/tmp/x")).isEmpty());
    }

    // One server per process, at its place; handlers live as long as their owners.
    void theProcessServerDispatchesToItsHandlers()
    {
        TProcessServer &server = TProcessServer::instance();
        QCOMPARE(&server, &TProcessServer::instance());
        QVERIFY(server.isListening());
        QCOMPARE(server.fullServerName(), processServerPath(ownProcessServerName()));

        QList<qint64> heard;
        // Held by pointer so that it can be destroyed halfway through, which must end its handler.
        auto owner = std::make_unique<QObject>();
        server.addMessageHandler(1524, owner.get(), [&](qint64 w, qint64 l) { heard << w << l; });
        QObject older, newer;
        // Both handlers write the same key, so the answer shows whose value stands: the one added
        // last, until it is removed.
        server.addRequestHandler(&older, [](const ProcessFrame &, ProcessFrame &a) { a.setValue("by", "older"); });
        server.addRequestHandler(&newer, [](const ProcessFrame &, ProcessFrame &a) { a.setValue("by", "newer"); });

        auto ask = [&] {
            LocalStream s;
            if (!s.connectTo(server.fullServerName(), 2000))
                return QString("no connection");
            ProcessFrame req;
            req.setValue("k", "v");
            s.write(encodeProcessFrame(req));
            QByteArray bytes;
            ProcessFrame answer;
            qsizetype used = 0;
            // Polls for about two seconds at most. The bytes are gathered across turns because an
            // answer may arrive in pieces, and qWait lets the server do its part.
            for (int i = 0; i < 100 && decodeProcessFrame(bytes, answer, used) != FrameDecode::Ok; ++i) {
                QTest::qWait(20);
                bytes += s.readAll();
            }
            return answer.value("by");
        };
        QCOMPARE(ask(), QString("newer"));
        server.removeRequestHandler(&newer);
        QCOMPARE(ask(), QString("older"));

        LocalStream s;
        QVERIFY(s.connectTo(server.fullServerName(), 2000));
        // Two frames go out in one write, so the server has to split them. Nothing is registered
        // for 9999, which must add nothing to the list.
        s.write(encodeProcessFrame(ProcessFrame::message(1524, 3, -4)) + encodeProcessFrame(ProcessFrame::message(9999)));
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QList<qint64>{3, -4}), 20000);
        owner.reset();
        s.write(encodeProcessFrame(ProcessFrame::message(1524, 5, 6)));
        // Silence cannot be polled for, so a fixed wait gives a wrongly delivered message time to
        // show.
        QTest::qWait(100);
        QCOMPARE(heard.size(), 2); // its owner is gone
        // The server outlives this function, but the owner on the stack does not.
        server.removeRequestHandler(&older);
    }

    void serverDropsBadPeersAndFrames()
    {
        QTemporaryDir openDir; // reachable by another user
        ::chmod(QFile::encodeName(openDir.path()).constData(), 0755);
        const QString folder = openDir.filePath(QStringLiteral("open"));
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        const QString path = folder + QStringLiteral("/QB_1");
        qbtest::writeFile(path, "stale"); // a stale file where the socket goes
        TProcessServer server;
        // Short enough for the cut frame below to be dropped well within its 3 second limit.
        server.setIdleTimeout(300);
        server.addRequestHandler(this, [](const ProcessFrame &req, ProcessFrame &ans) {
            ans.setValue(QStringLiteral("echo"), req.value(QStringLiteral("k")));
        });
        int heard = 0;
        server.addMessageHandler(1025, this, [&heard](qint64, qint64) { ++heard; }, TProcessServer::Senders::UserOrRoot);
        // Listening has to replace the stale file. The socket is then opened to everyone, so that
        // a foreign client is turned away by the server and not by file permissions.
        QVERIFY(server.listenAtPath(path));
        ::chmod(QFile::encodeName(path).constData(), 0777);

        // a good request is answered
        LocalStream s;
        QVERIFY(s.connectTo(path, 2000));
        ProcessFrame req;
        req.id = QStringLiteral("x");
        req.setValue(QStringLiteral("k"), QStringLiteral("v"));
        s.write(encodeProcessFrame(req));
        QTRY_VERIFY_WITH_TIMEOUT(s.bytesAvailable() > 0, 20000);
        ProcessFrame ans;
        qsizetype used;
        QCOMPARE(decodeProcessFrame(s.readAll(), ans, used), FrameDecode::Ok);
        QCOMPARE(ans.value(QStringLiteral("echo")), QStringLiteral("v"));

        // garbage closes the connection; so does a cut frame followed by silence
        LocalStream g;
        QVERIFY(g.connectTo(path, 2000));
        g.write(u32(0xFFFFFFFF) + "junk");
        QTRY_VERIFY_WITH_TIMEOUT(!g.isOpen(), 20000);
        LocalStream cut;
        QVERIFY(cut.connectTo(path, 2000));
        // Seven bytes are the length word and three bytes of the body, so the server is left
        // waiting until its idle timeout ends the connection.
        cut.write(encodeProcessFrame(req).left(7));
        QTRY_VERIFY_WITH_TIMEOUT(!cut.isOpen(), 3000);

        // a flood: connections past the limit are closed at once
        std::vector<std::unique_ptr<LocalStream>> flood;
        int dropped = 0;
        for (int i = 0; i < TProcessServer::MaxConnections + 5; ++i) {
            flood.push_back(std::make_unique<LocalStream>());
            // Connected before the attempt starts, so that an early drop is counted too.
            connect(flood.back().get(), &LocalStream::disconnected, this, [&dropped] { ++dropped; });
            flood.back()->connectLater(path, 20000); // the server takes them in as they come
        }
        // Five is the least to expect. More may be dropped, since the connections of a single
        // process have a limit of their own.
        QTRY_VERIFY_WITH_TIMEOUT(dropped >= 5, 20000);
        flood.clear();
        QTest::qWait(200); // the server sees the flood's connections close

        // a registered message arrives
        LocalStream op;
        QVERIFY(op.connectTo(path, 2000));
        op.write(encodeProcessFrame(ProcessFrame::message(1025)));
        QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 20000);

        // another user's client is dropped unread, even with the message root may send
        QProcess other;
        // Builds its frames by hand: kind 3 is the message 1025 with three pairs, kind 1 a request
        // with one pair. The request follows because only it would bring bytes back; a closed
        // connection, an error or 3 seconds of silence all print "dropped".
        const QString script = QStringLiteral(
            "import socket,struct,sys\n"
            "def s8(b): return struct.pack('<I',len(b))+b\n"
            "req=b'\\x01'+s8(b'x')+struct.pack('<I',1)+s8(b'k')+s8(b'v')\n"
            "msg=b'\\x03'+s8(b'')+struct.pack('<I',3)+s8(b'message')+s8(b'1025')+s8(b'wparam')+s8(b'0')+s8(b'lparam')+s8(b'0')\n"
            "s=socket.socket(socket.AF_UNIX);s.connect(sys.argv[1])\n"
            "s.sendall(struct.pack('<I',len(msg))+msg+struct.pack('<I',len(req))+req)\n"
            "s.settimeout(3)\n"
            "try:\n  r=s.recv(100)\nexcept OSError:\n  r=b''\n"
            "print('answered' if r else 'dropped')\n");
        other.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c",
                                               script, path});
        QVERIFY(other.waitForStarted());
        // Waits with the event loop running: the server the child talks to lives on this thread
        // and would stand still in waitForFinished.
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 8000);
        const QByteArray err = other.readAllStandardError();
        // Complaints from setpriv itself mean the user could not be changed, so the test is
        // skipped. Other error output, such as a Python traceback, fails it below.
        if (err.contains("setpriv"))
            QSKIP("setpriv cannot change user here");
        QVERIFY2(err.isEmpty(), err.constData());
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("dropped"));
        QCOMPARE(heard, 1);
    }

    // One message to another process of this user; nothing to a process that is not there.
    void aMessageReachesTheProcessNamed()
    {
        TProcessServer &server = TProcessServer::instance();
        QList<qint64> heard;
        QObject owner;
        server.addMessageHandler(1527, &owner, [&](qint64 w, qint64) { heard << w; });
        // The receiver is this very process, so the message is heard only once the event loop runs
        // in the next line.
        QVERIFY(sendProcessMessage(currentUserId(), fileprim::processId(), 1527, 1036));
        QTRY_COMPARE_WITH_TIMEOUT(heard, QList<qint64>{1036}, 20000);
        QVERIFY(!sendProcessMessage(currentUserId(), 999999903, 1527, 1));
        QVERIFY(!sendProcessMessage(currentUserId(), 0, 1527, 1));
        // Something listening under another process's name is not that process: it gets nothing.
        LocalServer impostor;
        // The listener belongs to this process, whose id is not the one in the name, so the sender
        // has to check who is at the other end.
        QVERIFY(impostor.listen(processServerPath(QStringLiteral("QB_999999904"))));
        QVERIFY(!sendProcessMessage(currentUserId(), 999999904, 1527, 1));
        QVERIFY(impostor.waitForNewConnection(1000));
        LocalStream *seen = impostor.nextPendingConnection();
        QVERIFY(seen);
        // The result is ignored because the wait is expected to run out: the connection arrives,
        // but no byte may follow it.
        seen->waitForReadyRead(100);
        QCOMPARE(seen->bytesAvailable(), 0);
    }
};

QTEST_MAIN(tst_ProcessServer)
#include "tst_ProcessServer.moc"
