// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager ends when it is asked to from outside (SIGTERM, SIGINT), whatever it is doing;
// here with a copy waiting on its overwrite question. It runs as a child process started the
// program's way (its own entry on the command line the program gets); the test sends the signal
// and looks at what is left. And what processes that ended without their normal end leave in
// the temporary folders goes at the next start.
#include "app/ProgramEntry.h"
#include "app/frmMain.h"
#include "common/DialogRunner.h"
#include "common/ProcessServer.h"
#include "fileops/frmFileOperationsProgress.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "tests/TestFiles.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/models/FtpTestServer.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace qb;
using namespace qbtest;

namespace
{

// Set for the child: the folder holding "src" and "dst".
constexpr char ChildFolderVariable[] = "QB_PROCESS_END_CHILD";
// Set for the child whose GUI thread never comes back to its loop (as one held in a destructor).
constexpr char ChildHeldVariable[] = "QB_PROCESS_END_HELD";
// Set for the child whose session ends (the desktop's logout) once its question is open.
constexpr char ChildSessionVariable[] = "QB_PROCESS_END_SESSION";
// Set for the child whose question is the message that a file has no program to open it.
constexpr char ChildOpenVariable[] = "QB_PROCESS_END_OPEN";
// Set for the child that uploads "big.bin" to the server this address names (its right pane).
constexpr char ChildFtpVariable[] = "QB_PROCESS_END_FTP";

TfrmMainGui *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = dynamic_cast<TfrmMainGui *>(w); window && window->isVisible())
            return window;
    return nullptr;
}

bool lists(TFrame2 *pane, const QString &name)
{
    return !pane->MyFrmLVControler()->IsListing() && indexOf(pane, name) >= 0;
}

// A process in the group of the program's own session bus, as a service the bus started (a
// keyring daemon) is; its id, or 0 where the program has no bus of its own.
pid_t startServiceOfOwnBus()
{
    pid_t bus = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (stat.contains("(dbus-daemon)") && fields.size() > 1 && fields[1].toInt() == ::getpid())
            bus = pid_t(entry.toInt());
    }
    if (bus <= 0)
        return 0;
    const pid_t service = ::fork();
    if (service == 0) {
        ::setpgid(0, bus);
        ::execlp("sleep", "sleep", "300", nullptr);
        ::_exit(127);
    }
    return service > 0 ? service : 0;
}

// Whether `pid` runs (an ended process not yet reaped does not).
bool runs(pid_t pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// The child's user: once both panes list, F5 on "a.txt" and OK; when the overwrite question is
// on screen, "QUESTION" on the standard output. Each step is its own event, as a user's are.
void driveChild()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        TfrmMainGui *w = mainWindow();
        if (!w)
            return;
        if (*step == 0 && lists(w->Frame21, QStringLiteral("a.txt")) && lists(w->Frame22, QStringLiteral("a.txt")) &&
            qEnvironmentVariableIsSet(ChildHeldVariable)) {
            timer->stop();
            std::printf("HELD %d\n", int(startServiceOfOwnBus()));
            std::fflush(stdout);
            for (;;)
                ::pause(); // a signal's handler returns here: the thread stays held
        }
        if (*step == 0 && lists(w->Frame21, QStringLiteral("b.qbnone")) && qEnvironmentVariableIsSet(ChildOpenVariable)) {
            *step = 2;
            QTimer::singleShot(0, w, [w] {
                w->Frame21->frmLVSyncsManager1->CurrentListView()->setFocus();
                w->FrmLVFocused = w->Frame21;
                w->Frame21->frmLVSyncsManager1->SetFocusedItemIndex(indexOf(w->Frame21, QStringLiteral("b.qbnone")));
                w->Frame21->ExecuteFocusedItem();
            });
        } else if (*step == 0 && lists(w->Frame21, QStringLiteral("a.txt")) && lists(w->Frame22, QStringLiteral("a.txt"))) {
            *step = 1;
            QTimer::singleShot(0, w, [w] {
                w->Frame21->frmLVSyncsManager1->CurrentListView()->setFocus();
                w->FrmLVFocused = w->Frame21;
                w->Frame21->MyFrmLVControler()->DeselectAll();
                w->Frame21->frmLVSyncsManager1->SetFocusedItemIndex(indexOf(w->Frame21, QStringLiteral("a.txt")));
                w->Action(QStringLiteral("ActCopyToOtherList"))->trigger();
            });
        } else if (*step == 1) {
            if (QDialog *dialog = shownDialog("qb::TformFileOp")) {
                *step = 2;
                QTimer::singleShot(0, dialog, [dialog] { pressDialogButton(*dialog, QStringLiteral("btOK")); });
            }
        } else if (*step == 2 && (shownDialog("qb::TfrmConfirmDialog") || shownDialog("qb::TEmulatedTaskDialog"))) {
            *step = 3;
            std::puts("QUESTION");
            std::fflush(stdout);
            timer->stop();
            if (qEnvironmentVariableIsSet(ChildSessionVariable))
                QTimer::singleShot(0, w, [w] { w->SessionEnds(); });
        }
    });
    timer->start(50);
}

TfrmFileOpProgr *shownProgressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *progress = qobject_cast<TfrmFileOpProgr *>(w); progress && progress->isVisible())
            return progress;
    return nullptr;
}

// The child's user of a server pane: F5 on "big.bin", Yes to every box; a second after the
// progress window shows, its Cancel (and Yes to the abort question), then "CANCELLED" on the
// standard output.
void driveFtpChild()
{
    new ScopedModalDialogRunner([](QDialog &d) {
        if (!qobject_cast<QMessageBox *>(&d))
            return int(QDialog::Rejected);
        d.show();
        const int yes = pressDialogButton(d, QStringLiteral("btnYes"));
        return yes >= 0 ? yes : pressDialogButton(d, QStringLiteral("btnOK"));
    });
    auto *timer = new QTimer(QCoreApplication::instance());
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        TfrmMainGui *w = mainWindow();
        if (!w)
            return;
        TFrmLVControler &server = *w->Frame22->MyFrmLVControler();
        const bool serverListed = server.ModelInUse() == server.ModelInUseForNonWinFSFTP() && !server.IsListing();
        if (*step == 0 && lists(w->Frame21, QStringLiteral("big.bin")) && serverListed) {
            *step = 1;
            QTimer::singleShot(0, w, [w] {
                w->Frame21->frmLVSyncsManager1->CurrentListView()->setFocus();
                w->FrmLVFocused = w->Frame21;
                w->Frame21->MyFrmLVControler()->DeselectAll();
                w->Frame21->frmLVSyncsManager1->SetFocusedItemIndex(indexOf(w->Frame21, QStringLiteral("big.bin")));
                w->Action(QStringLiteral("ActCopyToOtherList"))->trigger();
            });
        } else if (*step >= 1 && shownProgressWindow() && ++*step == 20) {
            timer->stop();
            TfrmFileOpProgr *progress = shownProgressWindow();
            QTimer::singleShot(0, progress, [progress] {
                progress->btnCancel->click();
                std::puts("CANCELLED");
                std::fflush(stdout);
            });
        }
    });
    timer->start(50);
}

// A socket file at `path` with nobody listening, as a process that was killed leaves it.
bool plantSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (fd < 0 || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The id of a process that has ended.
qint64 endedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A folder as a process makes one of its own when the usual one is taken.
QString makeFallbackFolder()
{
    QByteArray pattern = "/tmp/QBTmp-" + QByteArray::number(::getuid()) + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
}

// A copy folder below `cache` as the process `pid` makes one, with a copy in it; its path.
QString plantCopyFolder(const QString &cache, qint64 pid)
{
    const QString copies = cache + QStringLiteral("/Quillbarrow/Copies");
    const QString folder = copies + u'/' + QString::number(pid) + QStringLiteral("-a1b2c3");
    if (!QDir().mkpath(folder))
        return {};
    for (const QString &f : {cache + QStringLiteral("/Quillbarrow"), copies, folder})
        QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(folder + QStringLiteral("/pack.tar"), QByteArray(4096, 't'));
    return folder;
}

// The environment of a child that lives in `home`: its own private run folder and offline
// settings, offscreen.
QProcessEnvironment offlineChildEnvironment(const QTemporaryDir &home)
{
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeOfflineSettings(home.filePath(QStringLiteral("config/Quillbarrow/Ini/Quillbarrow.ini")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(ChildFolderVariable), home.path());
    return env;
}

void makeOld(const QString &path)
{
    const time_t old = std::time(nullptr) - 600;
    const utimbuf times{old, old};
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

class tst_ProcessEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With the overwrite question of a copy on screen (or the message that a file opened with Enter
    // has no program), the signal (or the session's end) ends the process within seconds, normally:
    // the question is answered Cancel (the file that was to be replaced is as it was, nothing
    // half-written is left), and the settings are saved as a normal close saves them. The start
    // has removed the socket a killed process left.
    void endsWithAQuestionOpen_data()
    {
        QTest::addColumn<int>("signal"); // 0: the session ends
        QTest::addColumn<bool>("openFailed"); // the question: the overwrite, or a file not opened
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("logout") << 0 << false;
        QTest::newRow("SIGTERM, a file not opened") << int(SIGTERM) << true;
    }

    void endsWithAQuestionOpen()
    {
        QFETCH(int, signal);
        QFETCH(bool, openFailed);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString src = home.filePath(QStringLiteral("src")), dst = home.filePath(QStringLiteral("dst"));
        writeFile(src + QStringLiteral("/a.txt"), "new");
        writeFile(dst + QStringLiteral("/a.txt"), "old");
        writeFile(src + QStringLiteral("/b.qbnone"), QByteArray("\x01\x02\x03\xfe\xff", 5));
        const QString run = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run + QStringLiteral("/QBTmp")));
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(run + QStringLiteral("/QBTmp"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString stale = run + QStringLiteral("/QBTmp/") + processServerName(endedProcessId());
        QVERIFY(plantSocket(stale));
        // The copy a process killed with an archive open left (its folder named by its id).
        const QString cache = home.filePath(QStringLiteral("cache"));
        const QString staleCopy = plantCopyFolder(cache, endedProcessId());
        QVERIFY(!staleCopy.isEmpty());
        const QString ini = home.filePath(QStringLiteral("config/Quillbarrow/Ini/Quillbarrow.ini"));
        writeOfflineSettings(ini);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QString::fromLatin1(ChildFolderVariable), home.path());
        if (!signal)
            env.insert(QString::fromLatin1(ChildSessionVariable), QStringLiteral("1"));
        if (openFailed)
            env.insert(QString::fromLatin1(ChildOpenVariable), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(20000));
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished(20000);
        });
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("QUESTION"), said + child.readAllStandardError(),
                                  90000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stale), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(staleCopy), 20000);

        QElapsedTimer ending;
        ending.start();
        if (signal)
            QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        QVERIFY2(child.state() == QProcess::NotRunning || child.waitForFinished(60000), "the process did not end");
        stop.dismiss();
        qInfo("ended %lld ms after the request", ending.elapsed());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QCOMPARE(readFile(dst + QStringLiteral("/a.txt")), QByteArray("old"));
        QCOMPARE(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("a.txt")});
        // Saved on the way out: the panes' folders are written only then.
        const IniDocument saved(ini);
        QVERIFY(!saved.readString(QStringLiteral("RootPaths"), QStringLiteral("CheminLV1-1")).isEmpty());
        QVERIFY(!saved.readString(QStringLiteral("RootPaths"), QStringLiteral("CheminLV2-1")).isEmpty());
    }

    // A GUI thread that never comes back to its loop (held in a destructor, say) cannot answer:
    // the process ends all the same, a little later, and its own session bus's services with it.
    void endsWithItsWindowHeld()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        writeFile(home.filePath(QStringLiteral("src/a.txt")), "new");
        writeFile(home.filePath(QStringLiteral("dst/a.txt")), "old");
        QProcessEnvironment env = offlineChildEnvironment(home);
        env.insert(QString::fromLatin1(ChildHeldVariable), QStringLiteral("1"));
        // The program starts a bus of its own: none named, a display (offscreen, it is not opened).
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(20000));
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished(20000);
        });
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("HELD") && said.endsWith('\n'),
                                  said + child.readAllStandardError(), 90000);
        const pid_t service = pid_t(said.mid(said.indexOf("HELD ") + 5).trimmed().toInt());
        QVERIFY2(service > 0 && runs(service), "the program has no session bus of its own");
        auto endService = qScopeGuard([service] { ::kill(service, SIGKILL); });
        QElapsedTimer ending;
        ending.start();
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY2(child.waitForFinished(60000), "the process did not end");
        stop.dismiss();
        qInfo("ended %lld ms after the signal", ending.elapsed());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(readFile(home.filePath(QStringLiteral("dst/a.txt"))), QByteArray("old"));
        QTRY_VERIFY_WITH_TIMEOUT(!runs(service), 5000);
    }

    // A cancelled upload waits a while for a server that answers "ABOR" late, to remove the cut
    // file then. The end asked meanwhile (SIGTERM) does not wait that out: the process is gone
    // before the server's answer comes, and never asks for the removal.
    void endsWhileACancelledUploadWaitsForTheServer()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        writeFile(home.filePath(QStringLiteral("src/big.bin")), QByteArray(20 * 1024 * 1024, 'b'));
        const QString root = home.filePath(QStringLiteral("server"));
        QVERIFY(QDir().mkpath(root));
        constexpr int AnswerDelayMs = 2500;
        FtpServer server(QStringLiteral("end-Secr3t"));
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("409600"), QStringLiteral("--abor-reply"),
                                    QStringLiteral("delay:%1").arg(AnswerDelayMs / 1000.0), QStringLiteral("--abor-reply"),
                                    QStringLiteral("226 Abort done.")}));
        QProcessEnvironment env = offlineChildEnvironment(home);
        env.insert(QString::fromLatin1(ChildFtpVariable),
                   QStringLiteral("ftp://joe:end-Secr3t@127.0.0.1:%1/").arg(server.port));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(20000));
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished(20000);
        });
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("CANCELLED"),
                                  said + child.readAllStandardError(), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("<- ABOR"), 20000);
        QElapsedTimer ending;
        ending.start();
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY2(child.waitForFinished(60000), "the process did not end");
        stop.dismiss();
        qInfo("ended %lld ms after the signal (the server answers %d ms after ABOR)", ending.elapsed(), AnswerDelayMs);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // The removal would follow the late answer: the end did not wait for it.
        QVERIFY2(!server.log().contains("<- DELE"), server.log().right(600).constData());
    }

    // At a start: the sockets of ended processes go, and so do the folders that processes made
    // of their own once none of their processes runs; what a running process uses stays, as
    // does a folder made a moment ago (its process has not started its server yet).
    void leftoversOfEndedProcessesGo()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("run"))));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("run"))));
        const QString usual = privateTempFolder();
        QCOMPARE(usual, home.filePath(QStringLiteral("run/QBTmp")));

        QProcess alive;
        alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(alive.waitForStarted(20000));
        auto stopAlive = qScopeGuard([&] {
            alive.kill();
            alive.waitForFinished(20000);
        });
        const qint64 ended = endedProcessId();
        const QString deadSocket = usual + u'/' + processServerName(ended);
        const QString liveSocket = usual + u'/' + processServerName(alive.processId());
        const QString ownSocket = usual + u'/' + processServerName(::getpid());
        const QString notASocket = usual + u'/' + processServerName(ended + 1);
        for (const QString &s : {deadSocket, liveSocket, ownSocket})
            QVERIFY(plantSocket(s));
        writeFile(notASocket, "a file of that name is no server's");

        const QString deadFolder = makeFallbackFolder(), liveFolder = makeFallbackFolder(),
                      freshFolder = makeFallbackFolder();
        QVERIFY(!deadFolder.isEmpty() && !liveFolder.isEmpty() && !freshFolder.isEmpty());
        QVERIFY(plantSocket(deadFolder + u'/' + processServerName(ended)));
        writeFile(deadFolder + QStringLiteral("/QBO1234.tmp"), "left");
        QVERIFY(plantSocket(liveFolder + u'/' + processServerName(alive.processId())));
        for (const QString &folder : {deadFolder, liveFolder})
            makeOld(folder);
        // The copies of an ended process go; a running one's stay.
        const QString cache = home.filePath(QStringLiteral("cache"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString deadCopy = plantCopyFolder(cache, ended), liveCopy = plantCopyFolder(cache, alive.processId());
        QVERIFY(!deadCopy.isEmpty() && !liveCopy.isEmpty());

        RemoveLeftoversOfEndedProcesses();
        QVERIFY(!QFile::exists(deadCopy));
        QVERIFY(QFile::exists(liveCopy + QStringLiteral("/pack.tar")));
        qunsetenv("XDG_CACHE_HOME");
        QVERIFY(!QFile::exists(deadSocket));
        QVERIFY(QFile::exists(liveSocket));
        QVERIFY(QFile::exists(ownSocket));
        QVERIFY(QFile::exists(notASocket));
        QVERIFY(!QFile::exists(deadFolder));
        QVERIFY(QFile::exists(liveFolder + u'/' + processServerName(alive.processId())));
        QVERIFY(QFile::exists(freshFolder));
        for (const QString &folder : {liveFolder, freshFolder})
            QDir(folder).removeRecursively();
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

int main(int argc, char **argv)
{
    const QByteArray childFolder = qgetenv(ChildFolderVariable);
    if (!childFolder.isEmpty()) {
        // The file manager as the program starts it, on the two folders.
        const QByteArray server = qgetenv(ChildFtpVariable);
        QByteArray left = childFolder + "/src", right = server.isEmpty() ? childFolder + "/dst" : server;
        char leftSwitch[] = "-QBLeft", rightSwitch[] = "-QBRight";
        char *childArgv[] = {argv[0], leftSwitch, left.data(), rightSwitch, right.data(), nullptr};
        int childArgc = 5;
        qAddPreRoutine(server.isEmpty() ? driveChild : driveFtpChild);
        return ProgramEntry(childArgc, childArgv);
    }
    QApplication app(argc, argv);
    tst_ProcessEnd tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProcessEnd.moc"
