// SPDX-License-Identifier: GPL-3.0-or-later
// Outside a desktop session (a display, but no session bus named and none in the runtime
// folder), what the program starts for itself ends with it: the session bus it needs, and a
// keyring daemon that bus started, are gone once the program has ended, whether it closed or was
// killed.
#include "tests/X11Fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>

using namespace qbtest;

namespace {

// The processes other than `self` whose environment holds `mark` (they were started by the
// program or by what it started).
QList<qint64> processesMarked(const QByteArray &mark, qint64 self)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            found << pid;
    }
    return found;
}

QString commandOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().replace('\0', ' ')) : QString();
}

} // namespace

class tstx_ProgramLeavesNoProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    WindowManager m_wm;

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_dir.isValid());
        m_wm.start();
    }

    void busAndKeyringEndWithTheProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("killed");
        QTest::newRow("file manager, closed") << QStringList{"-New", QDir::tempPath()} << false;
        QTest::newRow("file manager, killed") << QStringList{"-New", QDir::tempPath()} << true;
        QTest::newRow("hash tool with VirusTotal on, closed") << QStringList{"-QBHash", QStringLiteral(QB_PROGRAM)} << false;
    }

    void busAndKeyringEndWithTheProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, killed);
        const QString root = m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128));
        for (const char *sub : {"config/Quillbarrow/Ini", "data", "cache", "run"})
            QVERIFY(QDir().mkpath(root + u'/' + QLatin1String(sub)));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The hash tool's lookup wants the key from the keyring at its start.
        QFile ini(root + QStringLiteral("/config/Quillbarrow/Ini/Quillbarrow.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[HashTool]\nVirusTotal=1\n");
        ini.close();

        const QByteArray mark = "QB_LEFTOVER_MARK=" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QString::fromLatin1(mark.left(mark.indexOf('='))), QString::fromLatin1(mark.mid(mark.indexOf('=') + 1)));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QB_PROGRAM), arguments);
        QVERIFY(program.waitForStarted());
        auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
        });
        const XServer x;
        QVERIFY(QTest::qWaitFor([&] { return x.mainWindowOf(program.processId()) != 0; }, 60000));
        // It has a session bus of its own: the test would see nothing otherwise.
        QVERIFY2(QTest::qWaitFor([&] { return !processesMarked(mark, program.processId()).isEmpty(); }, 20000),
                 "the program started no process");

        if (killed) {
            ::kill(pid_t(program.processId()), SIGKILL);
        } else {
            program.terminate();
        }
        QVERIFY(program.waitForFinished(30000));
        QStringList left;
        QTest::qWaitFor([&] { return processesMarked(mark, program.processId()).isEmpty(); }, 10000);
        for (qint64 pid : processesMarked(mark, program.processId()))
            left << QStringLiteral("%1 %2").arg(pid).arg(commandOf(pid));
        for (const QString &l : std::as_const(left)) // leave nothing behind ourselves
            ::kill(pid_t(l.section(u' ', 0, 0).toLongLong()), SIGKILL);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u"; ")));
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_ProgramLeavesNoProcess>(argc, argv);
}

#include "tstx_ProgramLeavesNoProcess.moc"
