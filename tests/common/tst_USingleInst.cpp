// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance between real processes (this program serving as the running instance, the
// real quillbarrow as the second start), the frame rules, and the command-line tokenizer.
#include "common/UMySingleInst.h"
#include "common/LocalConnectionLimits.h"
#include "platform/FileName.h"
#include "platform/LocalSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qb;

namespace {

// The running instance: serves under the agreed name and writes what it receives to a file.
int serveMain(const QStringList &args)
{
    const QString out = args.value(2);
    TMySingleInst inst(args.value(3, QStringLiteral(QB_VERSION)));
    auto append = [out](const QString &line) {
        QFile file(out);
        if (file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    };
    if (args.value(1) == u"--serve")
        inst.OnProcessParam = [append](const QStringList &arguments) {
            for (const QString &argument : arguments)
                append(QStringLiteral("ARG ") + argument);
        };
    QObject::connect(&inst, &TSingleInst::restoreRequested, [append] { append(QStringLiteral("RESTORE")); });
    QString error;
    if (!inst.Listen(&error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    fprintf(stdout, "READY\n");
    fflush(stdout);
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace

class TestUSingleInst : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_received;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_tmp.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    void setRunOnce(bool on)
    {
        const QString dir = m_tmp.filePath("config/Quillbarrow/Ini");
        QDir().mkpath(dir);
        QFile file(dir + "/Quillbarrow.ini");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(on ? "[General]\nRunOnce=1\n" : "[General]\nRunOnce=0\n");
    }

    // Starts this program as the running instance.
    void startServer(QProcess &server, const QString &mode = QStringLiteral("--serve"),
                     const QString &version = QStringLiteral(QB_VERSION))
    {
        QFile::remove(m_received);
        server.setProcessEnvironment(environment());
        server.start(QCoreApplication::applicationFilePath(), {mode, m_received, version});
        QVERIFY(server.waitForReadyRead(10000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("READY"));
    }

    void stopServer(QProcess &server)
    {
        server.kill();
        server.waitForFinished(5000);
    }

    // Starts the real program as the second instance; its exit status: 0 when it handed its
    // command line over, or StartedOnItsOwn when it went on with a window of its own (it is
    // then ended through SIGTERM, which closes the file manager for real).
    static constexpr int StartedOnItsOwn = 2;
    // A start expected to hand over is given all the time a loaded machine may need.
    int secondStart(const QStringList &arguments, bool expectHandOver = true)
    {
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), arguments);
        if (program.waitForFinished(expectHandOver ? 30000 : 5000))
            return program.exitCode();
        program.terminate();
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(5000);
            return -1;
        }
        return StartedOnItsOwn;
    }

    QStringList received()
    {
        // The server writes after answering; give it a moment to do so.
        QTest::qWait(100);
        QFile file(m_received);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDir().mkpath(m_tmp.filePath("run"));
        QFile::setPermissions(m_tmp.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_received = m_tmp.filePath("received.txt");
    }

    void secondStartHandsItsArgumentsOver()
    {
        setRunOnce(true);
        QProcess server;
        startServer(server);
        const QString folder = QStringLiteral("/tmp/a folder with \"quotes\" and blanks");
        QCOMPARE(secondStart({"-QBLeft", folder}), 0);
        QCOMPARE(received(), QStringList({"ARG " QB_BIN_DIR "/quillbarrow", "ARG -QBLeft", "ARG " + folder, "RESTORE"}));
        stopServer(server);
    }

    void secondStartWithoutArgumentsOnlyRestores()
    {
        setRunOnce(true);
        QProcess server;
        startServer(server);
        QCOMPARE(secondStart({}), 0);
        QCOMPARE(received(), QStringList({"RESTORE"}));
        stopServer(server);
    }

    void startsOnItsOwn_data()
    {
        QTest::addColumn<bool>("runOnce");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("RunOnce off") << false << "--serve" << QB_VERSION << QStringList({"-QBLeft", "/tmp"});
        QTest::newRow("-New first") << true << "--serve" << QB_VERSION << QStringList({"-new", "-QBLeft", "/tmp"});
        QTest::newRow("another product version") << true << "--serve" << "9.9.9" << QStringList({"-QBLeft", "/tmp"});
        QTest::newRow("no handler set yet") << true << "--serve-nohandler" << QB_VERSION << QStringList({"-QBLeft", "/tmp"});
    }

    void startsOnItsOwn()
    {
        QFETCH(bool, runOnce);
        QFETCH(QString, mode);
        QFETCH(QString, version);
        QFETCH(QStringList, arguments);
        setRunOnce(runOnce);
        QProcess server;
        startServer(server, mode, version);
        QCOMPARE(secondStart(arguments, false), StartedOnItsOwn); // no hand-over: the program goes on
        QCOMPARE(received(), QStringList());
        stopServer(server);
    }

    void socketLeftByACrash()
    {
        setRunOnce(true);
        QProcess server;
        startServer(server);
        ::kill(pid_t(server.processId()), SIGKILL);
        server.waitForFinished(5000);
        TMySingleInst inst;
        qputenv("XDG_RUNTIME_DIR", m_tmp.filePath("run").toUtf8());
        QVERIFY(QFile::exists(inst.ServerName())); // left behind
        QCOMPARE(secondStart({"-QBLeft", "/tmp"}, false), StartedOnItsOwn); // nobody answers: a first instance
        QVERIFY(inst.Listen());
        QVERIFY(inst.IsListening());
        // A live instance's socket is never taken over.
        TMySingleInst other;
        QString error;
        QVERIFY(!other.Listen(&error));
        QVERIFY2(error.startsWith(QStringLiteral("Another instance")), qPrintable(error));
        LocalStream client;
        QVERIFY(client.connectTo(inst.ServerName(), 5000));
    }

    void serverAnswers()
    {
        TMySingleInst inst;
        QStringList got;
        QCOMPARE(inst.HandleMessage(WM_COPYDATA, TMySingleInst::CopyDataID, EncodeCommandLine({"p", "x"})), 0u); // no handler
        inst.OnProcessParam = [&](const QStringList &arguments) { got = arguments; };
        QCOMPARE(inst.HandleMessage(WM_COPYDATA, 0x1234, EncodeCommandLine({"p", "x"})), 0u);
        QVERIFY(got.isEmpty());
        QCOMPARE(inst.HandleMessage(0x4711, TMySingleInst::CopyDataID, {}), 0u);
        QCOMPARE(inst.HandleMessage(WM_COPYDATA, TMySingleInst::CopyDataID, EncodeCommandLine({"p", "x"})), 1u);
        QCOMPARE(got, QStringList({"p", "x"}));
        QCOMPARE(inst.GetWindowClassName(), QString("Quillbarrow." QB_VERSION));
    }

    void frameTextIsBoundedByItsLength_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("with its terminator") << QByteArray("prog\0-QBLeft\0/tmp\0", 18) << QStringList({"prog", "-QBLeft", "/tmp"});
        QTest::newRow("without terminator") << QByteArray("prog\0/tmp", 9) << QStringList({"prog", "/tmp"});
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("only the terminator") << QByteArray("\0", 1) << QStringList();
        QTest::newRow("UTF-8") << QByteArray("p\0\xc3\xa9t\xc3\xa9", 7) << QStringList({"p", "\u00e9t\u00e9"});
        QTest::newRow("a path that is not UTF-8") << QByteArray("p\0/tmp/caf\xe9", 11)
                                                  << QStringList({"p", qb::fileNameFromBytes("/tmp/caf\xe9")});
    }

    void frameTextIsBoundedByItsLength()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, arguments);
        QCOMPARE(DecodeCommandLine(data), arguments);
        if (!arguments.isEmpty())
            QCOMPARE(DecodeCommandLine(EncodeCommandLine(arguments)), arguments);
    }

    void oversizedFrameIsRefused()
    {
        setRunOnce(true);
        QProcess server;
        startServer(server);
        LocalStream socket;
        QVERIFY(socket.connectTo(TMySingleInst().ServerName(), 5000));
        quint32 answer = 7;
        QVERIFY(!SendSingleInstFrame(socket, WM_COPYDATA, TMySingleInst::CopyDataID, QByteArray(SingleInstMaxFrame + 1, 'a'),
                                     answer, 3000));
        QCOMPARE(received(), QStringList());
        stopServer(server);
    }

    // The running instance takes as many connections as the program's other local servers: one
    // process holds a few places at most, and a connection that does not send its frame whole in
    // time is closed, so that one client cannot take every descriptor of the window's process.
    void connectionsAreLimited()
    {
        qputenv("XDG_RUNTIME_DIR", m_tmp.filePath("run").toUtf8());
        TMySingleInst inst(QStringLiteral("limits"));
        QStringList got;
        inst.OnProcessParam = [&got](const QStringList &arguments) { got = arguments; };
        QVERIFY(inst.Listen());
        std::vector<std::unique_ptr<LocalStream>> clients;
        int dropped = 0;
        for (int i = 0; i < TLocalConnectionLimits::MaxConnectionsPerProcess + 3; ++i) {
            clients.push_back(std::make_unique<LocalStream>());
            connect(clients.back().get(), &LocalStream::disconnected, this, [&dropped] { ++dropped; });
            clients.back()->connectLater(inst.ServerName(), 20000); // the server takes them in as they come
        }
        QTRY_COMPARE_WITH_TIMEOUT(dropped, 3, 20000);
        QTest::qWait(200);
        QCOMPARE(dropped, 3); // the eight others keep their places for now
        clients.clear();

        // A frame cut short, or sent a byte now and then, loses its place once its time is up.
        inst.setIdleTimeout(300);
        LocalStream slow;
        bool slowClosed = false;
        connect(&slow, &LocalStream::disconnected, this, [&slowClosed] { slowClosed = true; });
        QVERIFY(slow.connectTo(inst.ServerName(), 5000));
        for (int i = 0; i < 6 && !slowClosed; ++i) {
            slow.write(QByteArray(1, '\0'));
            QTest::qWait(100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(slowClosed, 20000);
        // Whole frames are answered (the server runs on this thread: the answer is awaited
        // through the event loop).
        LocalStream whole;
        QVERIFY(whole.connectTo(inst.ServerName(), 5000));
        const QByteArray data = EncodeCommandLine({"p", "x"});
        QByteArray frame(12, Qt::Uninitialized);
        qToLittleEndian<quint32>(WM_COPYDATA, frame.data());
        qToLittleEndian<quint32>(TMySingleInst::CopyDataID, frame.data() + 4);
        qToLittleEndian<quint32>(quint32(data.size()), frame.data() + 8);
        whole.write(frame + data);
        QTRY_VERIFY_WITH_TIMEOUT(whole.bytesAvailable() >= 4, 20000);
        QCOMPARE(qFromLittleEndian<quint32>(whole.read(4).constData()), 1u);
        QCOMPARE(got, QStringList({"p", "x"}));
    }

    // Without XDG_RUNTIME_DIR the place is in the temporary folder users share: another user's
    // socket there turns the single instance off (it is not taken over), and the notice for the
    // user is given once.
    void placeOfAnotherUserTurnsItOff()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: to make another user's socket");
        QTemporaryDir shared;
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("TMPDIR", tmp);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        TMySingleInst inst(QStringLiteral("held"));
        const QString place = localSocketPath(inst.ServerName());
        QVERIFY(place.startsWith(shared.path()));
        LocalServer other;
        QVERIFY(other.listen(place));
        QCOMPARE(::chown(QFile::encodeName(place).constData(), 65534, 65534), 0);
        QString why;
        QVERIFY(!inst.Listen(&why));
        QVERIFY(!inst.IsListening());
        QVERIFY2(why.contains(QStringLiteral("another user")) && why.contains(place), qPrintable(why));
        QCOMPARE(inst.HeldByAnotherUserNotice(), why);
        QCOMPARE(inst.TakeHeldByAnotherUserNotice(), why);
        QCOMPARE(inst.TakeHeldByAnotherUserNotice(), QString()); // told once
        QVERIFY(QFileInfo::exists(place)); // never taken over
    }

    void tokenizer_data()
    {
        QTest::addColumn<QString>("cmdLine");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("params");
        QTest::newRow("quoted program, quoted parameter")
            << "\"C:/Program Files/qb.exe\" -QBLeft \"/my docs/a b\"" << 2 << QStringList({"-QBLeft", "/my docs/a b"});
        QTest::newRow("empty quoted pairs skipped") << "qb \"\" a \"\"   \"\" b" << 2 << QStringList({"a", "b"});
        QTest::newRow("quotes inside a word") << "qb ab\"c d\"e" << 1 << QStringList({"abc de"});
        QTest::newRow("unclosed quote runs to the end") << "qb \"x y" << 1 << QStringList({"x y"});
        QTest::newRow("tabs and control characters") << "qb\ta\x01\x02" "b\r\nc" << 3 << QStringList({"a", "b", "c"});
        QTest::newRow("ends at a zero character") << QString::fromUtf8("qb a\0 b", 7) << 1 << QStringList({"a"});
        QTest::newRow("program only") << "qb   " << 0 << QStringList();
        QTest::newRow("empty") << "" << 0 << QStringList();
    }

    void tokenizer()
    {
        QFETCH(QString, cmdLine);
        QFETCH(int, count);
        QFETCH(QStringList, params);
        QCOMPARE(CmdLineParamCount(cmdLine), count);
        for (int i = 0; i < params.size(); ++i)
            QCOMPARE(CmdLineParamStr(i + 1, cmdLine), params[i]);
        QCOMPARE(CmdLineParamStr(count + 1, cmdLine), QString());
        QCOMPARE(CmdLineParamStr(0, cmdLine), QCoreApplication::applicationFilePath());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]).startsWith("--serve"))
        return serveMain(app.arguments());
    TestUSingleInst test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_USingleInst.moc"
