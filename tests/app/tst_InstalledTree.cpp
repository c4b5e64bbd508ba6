// SPDX-License-Identifier: GPL-3.0-or-later
// The program as `cmake --install` lays it out, installed from this build into a staging folder
// (DESTDIR) and checked as the desktop meets it: the files are there, the desktop entry and the
// AppStream metadata pass their validators, the icon is found by its name, the program runs from
// the tree, and its menu entry starts it on a folder the desktop hands over, also into the
// instance already running.
#include "tests/app/MainWindowFixture.h"
#include "app/RoleTable.h"
#include "fileops/OperationCommandFile.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"
#include "platform/ProgramFolders.h"
#include "tests/TestFiles.h"
#include "tests/TestProcesses.h"

#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

constexpr const char *Prefix = "/usr";
constexpr const char *DesktopFile = "share/applications/quillbarrow.desktop";
constexpr const char *MetainfoFile = "share/metainfo/org.quillbarrow.Quillbarrow.metainfo.xml";
const QList<int> PngSizes{16, 22, 24, 32, 48, 64, 128, 256};

quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The keys of the group `[Desktop Action <id>]` of a desktop entry's text; empty when it has none.
QHash<QString, QString> desktopActionGroup(const QByteArray &text, const QString &id)
{
    QHash<QString, QString> keys;
    bool inside = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inside = line == QStringLiteral("[Desktop Action %1]").arg(id);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inside && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

// Whether process `pid` holds an inotify watch on `path` (a pane watches the folder it lists).
bool processWatches(qint64 pid, const QString &path)
{
    const QString needle = QStringLiteral(" ino:%1 ").arg(inodeOf(path), 0, 16);
    const QDir fdinfo(QStringLiteral("/proc/%1/fdinfo").arg(pid));
    for (const QString &entry : fdinfo.entryList(QDir::Files)) {
        QFile f(fdinfo.filePath(entry));
        if (f.open(QIODevice::ReadOnly) && QString::fromLatin1(f.readAll()).contains(needle))
            return true;
    }
    return false;
}

} // namespace

class tst_InstalledTree : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_root; // the staging folder's <prefix>

    QString installed(const QString &relative) const { return m_root + u'/' + relative; }

    // The environment of a program started from the tree: the folders of this test, the tree's
    // programs first in PATH and its data folder first among the desktop's.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_tmp.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), installed(QStringLiteral("share")) + QStringLiteral(":/usr/share"));
        env.insert(QStringLiteral("PATH"), installed(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    DesktopEntry menuEntry() const
    {
        DesktopEntry entry;
        readDesktopEntry(installed(QLatin1String(DesktopFile)), entry);
        return entry;
    }

    // Starts what the menu entry runs for `files`, with the program found in the tree.
    void startFromMenuEntry(QProcess &program, const QStringList &files) const
    {
        QStringList arguments = execArguments(menuEntry(), files);
        QVERIFY(!arguments.isEmpty());
        QCOMPARE(arguments.first(), QStringLiteral("quillbarrow"));
        program.setProcessEnvironment(programEnvironment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(installed(QStringLiteral("bin/quillbarrow")), arguments.mid(1));
        QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
    }

    static bool runValidator(const QString &program, const QStringList &arguments, QByteArray &output)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        if (!p.waitForFinished(60000))
            return false;
        output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("config"))));
        QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("run"))));
        QVERIFY(QFile::setPermissions(m_tmp.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The build is installed as it stands: nothing is built again.
        const QString stage = m_tmp.filePath(QStringLiteral("stage"));
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), stage);
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(QB_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(QB_BUILD_DIR), QStringLiteral("--prefix"),
                       QLatin1String(Prefix)});
        QVERIFY(install.waitForFinished(120000));
        const QByteArray log = install.readAll();
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, log.constData());
        m_root = stage + QLatin1String(Prefix);
    }

    void treeHoldsTheProgramAndItsFiles_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"bin/quillbarrow", "lib/quillbarrow/libqb_media.so", "lib/quillbarrow/libqb_pdf.so",
                                 "lib/quillbarrow/libqb_digests.so", "lib/quillbarrow/libqb_network.so",
                                 "share/quillbarrow/Skins/Dark.ini",
                                 "share/quillbarrow/Lexers/_QBSciHighlighter.ini",
                                 "share/quillbarrow/Icons/quillbarrow.svg", DesktopFile, MetainfoFile,
                                 "share/icons/hicolor/scalable/apps/quillbarrow.svg", "share/man/man1/quillbarrow.1.gz",
                                 "share/doc/quillbarrow/copyright", "share/doc/quillbarrow/changelog.gz"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void treeHoldsTheProgramAndItsFiles()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path + QStringLiteral(" is missing")));
    }

    // The installed program owes nothing to the build folder: no search path into it.
    void programNeedsNothingOfTheBuild()
    {
        QByteArray dynamic;
        QVERIFY(qbtest::runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(QStringLiteral("bin/quillbarrow"))},
                                {}, &dynamic));
        QVERIFY2(!dynamic.contains(QB_BUILD_DIR), dynamic.constData());
        QVERIFY(QFileInfo(installed(QStringLiteral("bin/quillbarrow"))).isExecutable());
    }

    void desktopEntryValidates()
    {
        QByteArray output;
        QVERIFY2(runValidator(QStringLiteral("desktop-file-validate"), {installed(QLatin1String(DesktopFile))}, output),
                 output.constData());
        QVERIFY2(!output.contains("error:") && !output.contains("warning:"), output.constData());
        const DesktopEntry entry = menuEntry();
        QCOMPARE(entry.type, QStringLiteral("Application"));
        QCOMPARE(entry.genericName, QStringLiteral("File Manager"));
        QCOMPARE(entry.exec, QStringLiteral("quillbarrow %U"));
        QCOMPARE(entry.mimeTypes, QStringList{QStringLiteral("inode/directory")});
        QCOMPARE(entry.icon, QLatin1String(ProgramIconName));
        // The roles that take files are the entry's actions.
        const QByteArray text = qbtest::readFile(installed(QLatin1String(DesktopFile)));
        // One main category: the program shows once in a menu.
        QVERIFY(text.contains("\nCategories=System;FileTools;FileManager;Qt;\n"));
        QVERIFY(text.contains("\nActions=Viewer;Compare;Hash;\n"));
        QVERIFY(text.contains("\nExec=quillbarrow -QBViewer %f\n"));
        QVERIFY(text.contains("\nExec=quillbarrow -QBDiff %F\n"));
        QVERIFY(text.contains("\nExec=quillbarrow -QBHash %F\n"));
    }

    // Each action of the menu entry (its Exec as a menu or a dock starts it: the file codes stand
    // for nothing) names the tree's program, with a role switch the program lists in its --help
    // and that starts that role without files, not the file manager.
    void desktopActionsResolveToTheTree_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("role");
        QTest::newRow("Open in the Viewer") << "Viewer" << int(RoleKind::Viewer);
        QTest::newRow("Compare Files or Folders") << "Compare" << int(RoleKind::Compare);
        QTest::newRow("Compute Checksums") << "Hash" << int(RoleKind::Hash);
    }

    void desktopActionsResolveToTheTree()
    {
        QFETCH(QString, action);
        QFETCH(int, role);
        const QByteArray text = qbtest::readFile(installed(QLatin1String(DesktopFile)));
        const QRegularExpressionMatch listed = QRegularExpression(QStringLiteral("\nActions=([^\n]*)\n")).match(QString::fromUtf8(text));
        QVERIFY(listed.hasMatch());
        QVERIFY(listed.captured(1).split(u';', Qt::SkipEmptyParts).contains(action));
        const QHash<QString, QString> group = desktopActionGroup(text, action);
        QVERIFY2(!group.value(QStringLiteral("Name")).isEmpty(), qPrintable(action + QStringLiteral(" has no name")));
        QStringList words;
        QVERIFY(splitExec(group.value(QStringLiteral("Exec")), words));
        words.removeIf([](const QString &w) { return w.size() == 2 && w.startsWith(u'%'); });
        QVERIFY(words.size() >= 2);

        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(installed(QStringLiteral("bin"))) + ':' + path);
        const QString program = findProgram(words.first());
        qputenv("PATH", path);
        QCOMPARE(QFileInfo(program).canonicalFilePath(), QFileInfo(installed(QStringLiteral("bin/quillbarrow"))).canonicalFilePath());

        QByteArray help;
        QVERIFY(qbtest::runTool(program, {QStringLiteral("--help")}, {}, &help));
        QVERIFY2(help.contains(' ' + words.at(1).toUtf8() + ' '), help.constData());
        QCOMPARE(int(FindRole(words.mid(1)).Kind), role);
    }

    void metainfoValidates()
    {
        QByteArray output;
        QVERIFY2(runValidator(QStringLiteral("appstreamcli"),
                              {QStringLiteral("validate"), QStringLiteral("--no-net"), installed(QLatin1String(MetainfoFile))},
                              output),
                 output.constData());
        // The whole tree: the metadata finds its desktop entry there.
        QVERIFY2(runValidator(QStringLiteral("appstreamcli"),
                              {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_tmp.filePath(QStringLiteral("stage"))},
                              output),
                 output.constData());
    }

    // The desktop's lookup of the entry's icon name: the hicolor theme's folders (its index from
    // the system) over the tree's icons alone, so that an icon installed elsewhere does not count.
    void iconIsFoundByName()
    {
        const QString themes = m_tmp.filePath(QStringLiteral("themes"));
        QVERIFY(QDir().mkpath(themes + QStringLiteral("/hicolor")));
        QVERIFY(QFile::copy(QStringLiteral("/usr/share/icons/hicolor/index.theme"), themes + QStringLiteral("/hicolor/index.theme")));
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({installed(QStringLiteral("share/icons")), themes});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const QIcon icon = QIcon::fromTheme(menuEntry().icon);
        const QList<QSize> sizes = icon.availableSizes();
        const bool drawn = !icon.pixmap(48).isNull() && !icon.pixmap(300).isNull(); // the SVG beyond 256
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
        for (int size : PngSizes)
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QStringLiteral("no %1 px icon").arg(size)));
        QVERIFY(drawn);
        // Each fixed-size file is drawn at its folder's size.
        for (int size : PngSizes) {
            const QImage png(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/quillbarrow.png").arg(size)));
            QCOMPARE(png.size(), QSize(size, size));
        }
    }

    // The windows' icon: the tree's renderings, or the SVG of a copy of the program folder alone.
    void programIconOfTheTree()
    {
        setAppDirOverride(installed(QStringLiteral("bin")));
        const QIcon fromTree = ProgramIcon();
        const QList<QSize> sizes = fromTree.availableSizes();
        const bool treeDrawn = fromTree.pixmap(48).size() == QSize(48, 48) && fromTree.pixmap(256).size() == QSize(256, 256);
        const QString copy = m_tmp.filePath(QStringLiteral("portable"));
        QVERIFY(QDir().mkpath(copy + QStringLiteral("/Icons")));
        QVERIFY(QFile::copy(installed(QStringLiteral("share/quillbarrow/Icons/quillbarrow.svg")),
                            copy + QStringLiteral("/Icons/quillbarrow.svg")));
        setAppDirOverride(copy);
        const QIcon fromCopy = ProgramIcon();
        const bool copyDrawn = !fromCopy.pixmap(64).isNull();
        setAppDirOverride({});
        for (int size : {16, 24, 32, 48, 64})
            QVERIFY(sizes.contains(QSize(size, size)));
        QVERIFY(treeDrawn);
        QVERIFY(copyDrawn);
    }

    // A role that ends by itself, run from the tree: an operation replayed from its command file.
    void programRunsFromTheTree()
    {
        const QString source = m_tmp.filePath(QStringLiteral("source.txt"));
        const QString copy = m_tmp.filePath(QStringLiteral("copy.txt"));
        qbtest::writeFile(source, QByteArray("installed\n"));
        const QString command = m_tmp.filePath(QStringLiteral("run/QBO-install.tmp"));
        const QByteArray bytes = encodeOperationCommandFile(okCopy, {{source, copy, 10, osPending}});
        qbtest::writeFile(command, bytes);
        QVERIFY(QFile::setPermissions(command, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QProcess program;
        program.setProcessEnvironment(programEnvironment());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(installed(QStringLiteral("bin/quillbarrow")),
                      {QStringLiteral("-QBOperation"), command, QStringLiteral("0"), QStringLiteral("Dark"),
                       operationCommandDigest(bytes)});
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(qbtest::readFile(copy), QByteArray("installed\n"));
        QVERIFY(!QFile::exists(command));
    }

    // The desktop offers the entry for folders; started from it on a folder, the program opens
    // the folder, and with RunOnce a second start hands its folder to the running instance.
    void menuEntryOpensTheFolderItIsHanded()
    {
        qputenv("XDG_DATA_DIRS", QFile::encodeName(installed(QStringLiteral("share"))));
        bool offered = false;
        for (const DesktopEntry &app : applicationsFor(QStringLiteral("inode/directory")))
            offered = offered || app.id == QLatin1String("quillbarrow.desktop");
        qunsetenv("XDG_DATA_DIRS");
        QVERIFY(offered);

        const QString ini = m_tmp.filePath(QStringLiteral("config/Quillbarrow/Ini/Quillbarrow.ini"));
        qbtest::writeOfflineSettings(ini);
        {
            IniDocument settings(ini);
            settings.writeBool(QStringLiteral("General"), QStringLiteral("RunOnce"), true);
            QVERIFY(settings.save());
        }
        const QString first = m_tmp.filePath(QStringLiteral("handed over"));
        const QString second = m_tmp.filePath(QStringLiteral("handed over again"));
        QVERIFY(QDir().mkpath(first));
        QVERIFY(QDir().mkpath(second));
        QProcess program;
        startFromMenuEntry(program, {first});
        // The folder arrives as a file:// URI (the entry's %U).
        QVERIFY(program.arguments().constFirst().startsWith(QLatin1String("file:///")));
        QTRY_VERIFY_WITH_TIMEOUT(processWatches(program.processId(), first), 60000);
        // The instance listens for second starts once its window is built.
        const QString socket = m_tmp.filePath(QStringLiteral("run/Quillbarrow.%1.%2").arg(QStringLiteral(QB_VERSION)).arg(::getuid()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 60000);
        QProcess again;
        startFromMenuEntry(again, {second});
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processWatches(program.processId(), second), 60000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(tst_InstalledTree)
#include "tst_InstalledTree.moc"
