// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer IPC protocol and the viewer-process manager: the request table, the client's
// patience, and real viewer processes started and closed. (Frames and the server's checks are
// the process server's: tests/common/tst_ProcessServer.cpp.)
#include "viewer/QBListerManager.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/LocalSocket.h"
#include "tests/TestFiles.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tst_QBListerManager : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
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
        ProcessFrame req, ans;
        req.id = QStringLiteral("A");
        req.setValue(QStringLiteral("list"), QStringLiteral("ready"));
        m.IPCExecuteRequest(req, ans);
        QCOMPARE(ans.values.size(), 5);
        QCOMPARE(ans.value(QStringLiteral("list_4")), QStringLiteral("/e"));
        // a name that is not UTF-8 crosses whole
        const QString odd = fileNameFromBytes(QByteArray("/tmp/n\xE9 %.txt"));
        QCOMPARE(pathFromIpcValue(pathToIpcValue(odd)), odd);
        QCOMPARE(fileNameToBytes(pathFromIpcValue(pathToIpcValue(odd))), QByteArray("/tmp/n\xE9 %.txt"));
        QCOMPARE(ans.id, QString::number(fileprim::processId()));
        // an unknown ID writes nothing
        req.id = QStringLiteral("B");
        ans = ProcessFrame();
        m.IPCExecuteRequest(req, ans);
        QVERIFY(ans.values.isEmpty());
        // "myhandle", then "embedded" for an entry without a host answers nothing
        req = ProcessFrame();
        req.id = QStringLiteral("A");
        req.setValue(QStringLiteral("myhandle"), QStringLiteral("4242"));
        m.IPCExecuteRequest(req, ans);
        QCOMPARE(m.ProcessList()[0]->ProcessMainformHandle, 4242);
        req = ProcessFrame();
        req.id = QStringLiteral("A");
        req.setValue(QStringLiteral("skin"), QStringLiteral("ready"));
        ans = ProcessFrame();
        m.IPCExecuteRequest(req, ans);
        QCOMPARE(ans.value(QStringLiteral("skin")), QStringLiteral("Dark"));
        req.values.clear();
        req.setValue(QStringLiteral("skin"), QStringLiteral("READY")); // compared exactly
        ans = ProcessFrame();
        m.IPCExecuteRequest(req, ans);
        QVERIFY(ans.values.isEmpty());
        QCOMPARE(m.GetProcessMainformTitle(0), QStringLiteral("a"));
        QCOMPARE(m.GetProcessMainformTitle(7), QString());
        list.clear();
    }

    void clientGivesUpOnAServerThatNeverAnswers()
    {
        LocalServer silent;
        const QString name = QStringLiteral("QB_999999901");
        const QString path = processServerPath(name);
        LocalServer::removeServer(path);
        QVERIFY(silent.listen(path));
        TViewerIPCClient client(name);
        ProcessFrame ans;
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
