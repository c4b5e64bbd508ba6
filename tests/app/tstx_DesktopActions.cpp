// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop entry's actions started as a menu or a dock starts them, through GIO and without
// files, on a real X server with openbox: each opens its role ready to be given files. The
// viewer's open dialog takes a file typed into it (keys from xdotool) and the viewer shows it.
#include "tests/TestFiles.h"
#include "tests/X11Fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace qbtest;

namespace {

// What xdotool printed; `ok` says whether it ended well.
QByteArray runXdotool(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), arguments);
    const bool ended = p.waitForFinished(20000);
    if (ok)
        *ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ended ? p.readAllStandardOutput() : QByteArray();
}

QStringList commandLineOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &a : f.readAll().split('\0'))
        if (!a.isEmpty())
            out << QString::fromLocal8Bit(a);
    return out;
}

struct RoleWindow {
    quint32 id = 0;
    qint64 pid = 0;
};

// Whether the process runs with this test's own settings folder: other tests start the same roles
// at the same time, each with its own folders and X server.
bool startedByThisTest(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray ours = "XDG_CONFIG_HOME=" + qgetenv("XDG_CONFIG_HOME");
    return f.readAll().split('\0').contains(ours);
}

// The process that runs the program with `role` as its only argument, started by this test's
// launches; 0 when there is none.
qint64 roleProcess(const QString &role)
{
    const QString program = QFileInfo(QLatin1String(QB_PROGRAM)).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid <= 0)
            continue;
        const QStringList command = commandLineOf(pid);
        if (command.size() == 2 && command.value(1) == role &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program &&
            startedByThisTest(pid))
            return pid;
    }
    return 0;
}

// A shown window of the role's process titled as `title` (a regular expression) says; none
// (zeros) while there is none yet. The title is the one a window manager shows (_NET_WM_NAME,
// which xdotool's getwindowname reads): a window without a title of its own has only the
// program's name there.
RoleWindow roleWindow(const QString &title, const QString &role)
{
    const qint64 pid = roleProcess(role);
    if (pid <= 0)
        return {};
    const QRegularExpression wanted(title);
    const QByteArray ids = runXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), QString::number(pid)});
    for (const QByteArray &id : ids.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const QString name = QString::fromUtf8(runXdotool({QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())}));
        if (wanted.match(name.trimmed()).hasMatch())
            return {quint32(id.trimmed().toULong()), pid};
    }
    return {};
}

qint64 roleWindowOwner(const QString &title, const QString &role) { return roleWindow(title, role).pid; }

} // namespace

class tstx_DesktopActions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    WindowManager m_wm;
    QList<qint64> m_started; // the roles' processes this test made, ended at its end

    void launch(const QString &action)
    {
        QProcess gio;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The entry names the program by name, as installed: the build's comes first.
        env.insert(QStringLiteral("PATH"), QFileInfo(QLatin1String(QB_PROGRAM)).absolutePath() + u':' + env.value(QStringLiteral("PATH")));
        gio.setProcessEnvironment(env);
        gio.setProcessChannelMode(QProcess::ForwardedChannels);
        gio.start(QStringLiteral(QB_LAUNCHER), {QStringLiteral(QB_DESKTOP_ENTRY), action});
        QVERIFY(gio.waitForFinished(20000));
        QCOMPARE(gio.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        m_wm.start();
    }

    void init()
    {
        // A start with nothing saved: the settings file of this test's own folders goes.
        QFile::remove(settingsFile());
    }

    static QString settingsFile()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) +
               QStringLiteral("/Quillbarrow/Ini/Quillbarrow.ini");
    }

    void cleanup()
    {
        for (qint64 pid : std::as_const(m_started))
            ::kill(pid_t(pid), SIGKILL);
        m_started.clear();
    }

    void actionOpensItsRoleReadyForFiles_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("title"); // of the window that shows first
        QTest::newRow("Open in the Viewer") << "Viewer" << "-QBViewer" << "^Open a file in the viewer";
        QTest::newRow("Compute Checksums") << "Hash" << "-QBHash" << "^Add files";
        QTest::newRow("Compare Files or Folders") << "Compare" << "-QBDiff" << "Diff & Sync";
    }

    void actionOpensItsRoleReadyForFiles()
    {
        QFETCH(QString, action);
        QFETCH(QString, role);
        QFETCH(QString, title);
        launch(action);
        qint64 pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = roleWindowOwner(title, role)) > 0, 60000);
        m_started << pid;
        if (action == QLatin1String("Hash"))
            QTRY_VERIFY_WITH_TIMEOUT(roleWindowOwner(QStringLiteral("^Quillbarrow Hashes"), role) == pid, 20000);
        if (action != QLatin1String("Viewer"))
            return;
        // The dialog takes a file as a user gives it, and the viewer shows that file.
        const QString file = writtenFile(m_tmp.filePath(QStringLiteral("typed into the dialog.txt")), "shown\n");
        bool ok = false;
        runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), file}, &ok);
        QVERIFY(ok);
        runXdotool({QStringLiteral("key"), QStringLiteral("Return")}, &ok);
        QVERIFY(ok);
        QTRY_COMPARE_WITH_TIMEOUT(roleWindowOwner(QStringLiteral("^typed into the dialog\\.txt"), role), pid, 60000);
    }

    // The desktop names no skin: each role draws in the one the user chose in the file manager,
    // saved in the settings ("Dark" here), and in the light one without it.
    void actionDrawsInTheSavedSkin_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("title"); // of the window that shows first
        QTest::newRow("Open in the Viewer") << "Viewer" << "-QBViewer" << "^Open a file in the viewer";
        QTest::newRow("Compute Checksums") << "Hash" << "-QBHash" << "^Add files";
        QTest::newRow("Compare Files or Folders") << "Compare" << "-QBDiff" << "Diff & Sync";
    }

    void actionDrawsInTheSavedSkin()
    {
        QFETCH(QString, action);
        QFETCH(QString, role);
        QFETCH(QString, title);
        XServer x;
        QVERIFY(x.ok());
        for (const bool dark : {false, true}) {
            QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
            QFile ini(settingsFile());
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(dark ? "[General]\nLastTheme=Dark\n" : "[General]\nLastTheme=Default\n");
            ini.close();
            launch(action);
            RoleWindow shown;
            QTRY_VERIFY_WITH_TIMEOUT((shown = roleWindow(title, role)).pid > 0, 60000);
            m_started << shown.pid;
            // In front: the server keeps no pixels of what another window covers.
            runXdotool({QStringLiteral("windowraise"), QString::number(shown.id)});
            // Drawn once shown; the commonest colour is its background.
            QColor back;
            QTRY_VERIFY_WITH_TIMEOUT((back = commonestColour(x.image(shown.id))).isValid() && back != QColor(Qt::black), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT((commonestColour(x.image(shown.id)).lightness() < 100) == dark,
                                      qPrintable(commonestColour(x.image(shown.id)).name()), 20000);
            cleanup();
        }
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_DesktopActions>(argc, argv);
}

#include "tstx_DesktopActions.moc"
