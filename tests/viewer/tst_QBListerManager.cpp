// The viewer IPC protocol and the viewer-process manager: frames, the request table, the
// server's checks on a real socket, and real viewer processes started and closed.
#include "viewer/QBListerManager.h"

#include "platform/FileOpPrimitives.h"
#include "tests/TestFiles.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <sys/stat.h>

using namespace qb;

class tst_QBListerManager : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    static QByteArray u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        ViewerIpcFrame f;
        f.id = QStringLiteral("id");
        f.setValue(QStringLiteral("list_0"), QString::fromUtf8("/tmp/\xC3\xA9"));
        const QByteArray good = encodeViewerFrame(f);
        QTest::newRow("whole frame") << good << int(FrameDecode::Ok);
        QTest::newRow("cut frame") << good.left(good.size() - 2) << int(FrameDecode::NeedMore);
        QTest::newRow("length 0xFFFFFFFF") << u32(0xFFFFFFFF) + QByteArray(8, '\1') << int(FrameDecode::Bad);
        QTest::newRow("past the cap") << u32((16u << 20) + 1) << int(FrameDecode::Bad);
        QTest::newRow("inner length overruns") << u32(9) + '\1' + u32(1000) + "abcd" << int(FrameDecode::Bad);
        QTest::newRow("invalid UTF-8") << u32(9) + '\1' + u32(2) + "\xFF\xFE" + u32(0) << int(FrameDecode::Bad);
        QTest::newRow("unknown kind") << u32(9) + '\7' + u32(0) + u32(0) << int(FrameDecode::Bad);
        QTest::newRow("pair count past the bytes") << u32(9) + '\1' + u32(0) + u32(0xFFFFFFFF) << int(FrameDecode::Bad);
        QTest::newRow("trailing bytes") << u32(10) + '\1' + u32(0) + u32(0) + "z" << int(FrameDecode::Bad);
    }
    void frames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        ViewerIpcFrame out;
        qsizetype used = 0;
        QCOMPARE(int(decodeViewerFrame(bytes, out, used)), result);
        if (result == int(FrameDecode::Ok)) {
            QCOMPARE(used, bytes.size());
            QCOMPARE(encodeViewerFrame(out), bytes);
        }
    }

    void serverNamesAreChecked()
    {
        QVERIFY(viewerServerPath(QStringLiteral("QB_123")).endsWith(QStringLiteral("/QB_123")));
        QVERIFY(viewerServerPath(QStringLiteral("QB_../../etc")).isEmpty());
        QVERIFY(viewerServerPath(QStringLiteral("/tmp/x")).isEmpty());
    }

    void requestTable()
    {
        TQBListerManager m;
        m.currentSkinName = [] { return QStringLiteral("Dark"); };
        // entries as CreateNewQBLister makes them (without a process)
        auto &list = const_cast<std::vector<std::unique_ptr<TIPCProcess>> &>(m.ProcessList());
        auto e = std::make_unique<TIPCProcess>();
        e->ID = QStringLiteral("A");
        e->FileList = QStringList{"/a", "/b", "/c", "/d", "/e"};
        list.push_back(std::move(e));
        ViewerIpcFrame req, ans;
        req.id = QStringLiteral("A");
        req.setValue(QStringLiteral("list"), QStringLiteral("ready"));
        m.IPCExecuteRequest(req, ans);
        QCOMPARE(ans.values.size(), 5);
        QCOMPARE(ans.value(QStringLiteral("list_4")), QStringLiteral("/e"));
        QCOMPARE(ans.id, QString::number(fileprim::processId()));
        // an unknown ID writes nothing
        req.id = QStringLiteral("B");
        ans = ViewerIpcFrame();
        m.IPCExecuteRequest(req, ans);
        QVERIFY(ans.values.isEmpty());
        // "myhandle", then "embedded" for an entry without a host answers nothing
        req = ViewerIpcFrame();
        req.id = QStringLiteral("A");
        req.setValue(QStringLiteral("myhandle"), QStringLiteral("4242"));
        m.IPCExecuteRequest(req, ans);
        QCOMPARE(m.ProcessList()[0]->ProcessMainformHandle, 4242);
        req = ViewerIpcFrame();
        req.id = QStringLiteral("A");
        req.setValue(QStringLiteral("skin"), QStringLiteral("ready"));
        ans = ViewerIpcFrame();
        m.IPCExecuteRequest(req, ans);
        QCOMPARE(ans.value(QStringLiteral("skin")), QStringLiteral("Dark"));
        req.values.clear();
        req.setValue(QStringLiteral("skin"), QStringLiteral("READY")); // compared exactly
        ans = ViewerIpcFrame();
        m.IPCExecuteRequest(req, ans);
        QVERIFY(ans.values.isEmpty());
        QCOMPARE(m.GetProcessMainformTitle(0), QStringLiteral("a"));
        QCOMPARE(m.GetProcessMainformTitle(7), QString());
        list.clear();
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
        TViewerIPCServer server;
        server.setIdleTimeout(300);
        server.setHandler([](const ViewerIpcFrame &req, ViewerIpcFrame &ans) {
            ans.setValue(QStringLiteral("echo"), req.value(QStringLiteral("k")));
        });
        QVERIFY(server.listenAtPath(path));
        ::chmod(QFile::encodeName(path).constData(), 0777);

        // a good request is answered
        QLocalSocket s;
        s.connectToServer(path);
        QVERIFY(s.waitForConnected(2000));
        ViewerIpcFrame req;
        req.id = QStringLiteral("x");
        req.setValue(QStringLiteral("k"), QStringLiteral("v"));
        s.write(encodeViewerFrame(req));
        QTRY_VERIFY(s.bytesAvailable() > 0);
        ViewerIpcFrame ans;
        qsizetype used;
        QCOMPARE(decodeViewerFrame(s.readAll(), ans, used), FrameDecode::Ok);
        QCOMPARE(ans.value(QStringLiteral("echo")), QStringLiteral("v"));

        // garbage closes the connection; so does a cut frame followed by silence
        QLocalSocket g;
        g.connectToServer(path);
        QVERIFY(g.waitForConnected(2000));
        g.write(u32(0xFFFFFFFF) + "junk");
        QTRY_COMPARE(g.state(), QLocalSocket::UnconnectedState);
        QLocalSocket cut;
        cut.connectToServer(path);
        QVERIFY(cut.waitForConnected(2000));
        cut.write(encodeViewerFrame(req).left(7));
        QTRY_COMPARE_WITH_TIMEOUT(cut.state(), QLocalSocket::UnconnectedState, 3000);

        // a flood: connections past the limit are closed at once
        std::vector<std::unique_ptr<QLocalSocket>> flood;
        for (int i = 0; i < TViewerIPCServer::MaxConnections + 5; ++i) {
            flood.push_back(std::make_unique<QLocalSocket>());
            flood.back()->connectToServer(path);
        }
        QTRY_VERIFY(std::count_if(flood.begin(), flood.end(), [](auto &f) {
            return f->state() == QLocalSocket::UnconnectedState;
        }) >= 5);
        flood.clear();

        // another user's client is dropped unread
        QProcess other;
        const QString script = QStringLiteral(
            "import socket,struct,sys\n"
            "s=socket.socket(socket.AF_UNIX);s.connect(sys.argv[1])\n"
            "p=b'\\x01'+struct.pack('<I',1)+b'x'+struct.pack('<I',1)+struct.pack('<I',1)+b'k'+struct.pack('<I',1)+b'v'\n"
            "s.sendall(struct.pack('<I',len(p))+p)\n"
            "s.settimeout(3)\n"
            "try:\n  r=s.recv(100)\nexcept OSError:\n  r=b''\n"
            "print('answered' if r else 'dropped')\n");
        other.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c",
                                               script, path});
        QVERIFY(other.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 8000);
        const QByteArray err = other.readAllStandardError();
        if (err.contains("setpriv"))
            QSKIP("setpriv cannot change user here");
        QVERIFY2(err.isEmpty(), err.constData());
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("dropped"));
    }

    void clientGivesUpOnAServerThatNeverAnswers()
    {
        QLocalServer silent;
        const QString name = QStringLiteral("QB_999999901");
        const QString path = viewerServerPath(name);
        QLocalServer::removeServer(path);
        QVERIFY(silent.listen(path));
        TViewerIPCClient client(name);
        ViewerIpcFrame ans;
        QElapsedTimer t;
        t.start();
        QVERIFY(!client.request(QStringLiteral("x"), QStringLiteral("list"), QStringLiteral("ready"), ans, 200));
        QVERIFY(t.elapsed() >= 1100); // the time-out and ten looks 100 ms apart
        QVERIFY(!TViewerIPCClient(QStringLiteral("QB_999999902")).request({}, "k", "v", ans, 100));
    }

    void realViewersThroughRequestsMessagesAndClose()
    {
        TQBListerManager &m = GetListerManager();
        m.setViewerProgram(QStringLiteral(QB_BIN_DIR "/quillbarrow"));
        QSignalSpy served(&m, &TQBListerManager::requestServed);
        QSignalSpy ended(&m, &TQBListerManager::OnProcessTerminate);
        QSignalSpy embeddedEnded(&m, &TQBListerManager::OnEmbeddedProcessTerminate);
        const QString a = qbtest::writtenFile(m_dir.filePath(QStringLiteral("a.txt")), "alpha\n");
        const QString b = qbtest::writtenFile(m_dir.filePath(QStringLiteral("b.txt")), "beta\n");

        QVERIFY(m.CreateNewQBLister({a, b}, false, false, nullptr, QStringLiteral("101abc")));
        QTRY_VERIFY_WITH_TIMEOUT(served.size() >= 3, 15000);
        QCOMPARE(served.at(0).at(1).toString(), QStringLiteral("myhandle"));
        QCOMPARE(served.at(1).at(1).toString(), QStringLiteral("searchparams"));
        QCOMPARE(served.at(2).at(1).toString(), QStringLiteral("list"));
        QVERIFY(m.ProcessList()[0]->ProcessMainformHandle > 0);

        // an embedded viewer (free under this platform) asks to be embedded, then for new files
        QWidget host;
        host.resize(300, 200);
        served.clear();
        QVERIFY(m.CreateNewQBLister({a}, false, false, &host, QStringLiteral("000")));
        QTRY_VERIFY_WITH_TIMEOUT(served.size() >= 4, 15000);
        QCOMPARE(served.at(1).at(1).toString(), QStringLiteral("embedded"));
        QVERIFY(m.IsProcessEmbedded(1));
        served.clear();
        m.EmbeddedChangeFile(&host, b, false);
        QTRY_VERIFY_WITH_TIMEOUT(!served.isEmpty(), 10000);
        QCOMPARE(served.at(0).at(1).toString(), QStringLiteral("filename"));
        served.clear();
        m.UpdateSkin(QStringLiteral("Dark"));
        QTRY_VERIFY_WITH_TIMEOUT(served.size() >= 2, 10000);
        QCOMPARE(served.at(0).at(1).toString(), QStringLiteral("skin"));
        m.ResizeHandle(&host);

        // a second viewer for the same host replaces the first
        QVERIFY(m.CreateNewQBLister({b}, false, false, &host, QStringLiteral("000")));
        QCOMPARE(m.ProcessList().size(), size_t(2));
        QTRY_VERIFY_WITH_TIMEOUT(m.ProcessList()[1]->ProcessMainformHandle > 0, 15000);

        // the free viewer closes on its close message and is reported
        m.PostMessageToProcessByIndice(WM_CLOSE_VIEWER, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(m.ProcessList().size(), size_t(1));
        m.Clear();
        QVERIFY(m.ProcessList().empty());
        Q_UNUSED(embeddedEnded);

        // a program that cannot start leaves no entry
        m.setViewerProgram(m_dir.filePath(QStringLiteral("no-such-program")));
        QVERIFY(!m.CreateNewQBLister({a}, false, false, nullptr, QString()));
        QVERIFY(m.ProcessList().empty());
    }
};

QTEST_MAIN(tst_QBListerManager)
#include "tst_QBListerManager.moc"
