// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry: role choice by the first argument, the installer's language hand-over,
// the language choice, the start-up guard, and the real program started in each role.
#include "app/ProgramEntry.h"
#include "common/QuillbarrowSetting.h"
#include "platform/TextCatalogue.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace qb;

class TestProgramEntry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_tmp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private Q_SLOTS:
    void roleChoice_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("switchText");
        const int viewer = int(RoleKind::Viewer), compare = int(RoleKind::Compare), op = int(RoleKind::Operation),
                  hash = int(RoleKind::Hash), fm = int(RoleKind::FileManager);
        QTest::newRow("no arguments") << QStringList() << fm << "";
        QTest::newRow("viewer lower case") << QStringList({"-qbviewer", "x"}) << viewer << "-QBViewer";
        QTest::newRow("viewer IPC upper case") << QStringList({"-QBVIEWERIPC"}) << viewer << "-QBViewerIPC";
        QTest::newRow("viewer IPC is its own row") << QStringList({"-QBViewerIPC", "a"}) << viewer << "-QBViewerIPC";
        QTest::newRow("diff alone") << QStringList({"-QBDiff"}) << compare << "-QBDiff";
        QTest::newRow("operation with its file") << QStringList({"-QBOperation", "/tmp/f"}) << op << "-QBOperation";
        QTest::newRow("operation alone is the file manager") << QStringList({"-QBOperation"}) << fm << "";
        QTest::newRow("hash with a list") << QStringList({"-qbhash", "/tmp/l"}) << hash << "-QBHash";
        // A menu's or a dock's "Compute Checksums" hands no file: the hash tool asks for them.
        QTest::newRow("hash alone") << QStringList({"-QBHash"}) << hash << "-QBHash";
        QTest::newRow("a switch in the second place") << QStringList({"-QBLeft", "-QBDiff"}) << fm << "";
        QTest::newRow("prefix of a switch") << QStringList({"-QBView"}) << fm << "";
        QTest::newRow("new window") << QStringList({"-New"}) << fm << "";
    }

    void roleChoice()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QString, switchText);
        const TRoleEntry &role = FindRole(arguments);
        QCOMPARE(int(role.Kind), kind);
        QCOMPARE(QString::fromLatin1(role.Switch), switchText);
    }

    void roleTitles()
    {
        QCOMPARE(RoleTitle(FindRole({"-QBDiff"})), QString("Quillbarrow Diff & Sync"));
        QCOMPARE(RoleTitle(FindRole({"-QBViewer"})), QString("Quillbarrow viewer"));
        QCOMPARE(RoleTitle(FindRole({"-QBOperation", "f"})), QString("Quillbarrow operation"));
        QCOMPARE(RoleTitle(FindRole({"-QBHash", "f"})), QString("Quillbarrow Hash Tool"));
        QCOMPARE(RoleTitle(FindRole({})), QString("Quillbarrow"));
    }

    void installerLanguage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("id");
        QTest::newRow("Swedish") << QByteArray("[General]\nLanguageName=Swedish\n") << 1053;
        QTest::newRow("ChineseSimplified") << QByteArray("[General]\nLanguageName=ChineseSimplified\n") << 2052;
        QTest::newRow("english in lower case") << QByteArray("[General]\nLanguageName=english\n") << 0;
        QTest::newRow("empty name") << QByteArray("[General]\nLanguageName=\n") << 0;
        QTest::newRow("no key") << QByteArray("[Other]\nx=1\n") << 0;
    }

    void installerLanguage()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, id);
        const QString path = m_tmp.filePath("Installer.ini");
        writeFile(path, content);
        QCOMPARE(TakeInstallerLanguage(path), id);
        QVERIFY(!QFile::exists(path)); // a second start no longer sees it
        QCOMPARE(TakeInstallerLanguage(path), 0);
    }

    void languageChoice()
    {
        const QString langDir = QStringLiteral(QB_TEST_DATA_DIR "/Lang");
        const QString settings = m_tmp.filePath("lang.ini");
        writeFile(settings, "[General]\nLanguageID=1036\n");
        QCOMPARE(ChooseLanguage(0, settings, langDir), 1036);
        QCOMPARE(TextCatalogue::instance().languageId(), 1036);
        // The installer's choice wins over the settings file, which keeps its value.
        QCOMPARE(ChooseLanguage(1053, settings, langDir), 1053);
        QCOMPARE(TextCatalogue::instance().languageId(), 1033); // no Swedish file: built-in texts
        QCOMPARE(IniDocument(settings).readInteger("General", "LanguageID", 0), 1036);
        QCOMPARE(ChooseLanguage(0, m_tmp.filePath("none.ini"), langDir), 1033);
    }

    void startupErrorIsReported()
    {
        QString reported;
        const int status = RunGuarded([]() -> int { throw std::runtime_error("main window failed"); },
                                      [&](const QString &message) { reported = message; });
        QCOMPARE(status, 3);
        QVERIFY(reported.contains("main window failed"));
        QCOMPARE(RunGuarded([] { return 7; }, [&](const QString &) { QFAIL("nothing to report"); }), 7);
    }

    void rolesWithoutTheirFormSayNotAvailable_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("file manager") << QStringList();
        QTest::newRow("viewer") << QStringList({"-QBViewer", "/tmp/x"});
        QTest::newRow("compare") << QStringList({"-QBDiff", "a", "b"});
        QTest::newRow("operation") << QStringList({"-QBOperation", "/tmp/cmd"});
        QTest::newRow("hash") << QStringList({"-QBHash", "/tmp/list"});
    }

    void rolesWithoutTheirFormSayNotAvailable()
    {
        QFETCH(QStringList, arguments);
        const TRoleEntry &role = FindRole(arguments);
        if (role.Main)
            QSKIP("this role's form is part of the build");
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardError().contains("is not available in this build"));
    }

    // "--help", "-h" and "--version" print and end at once, before anything of the desktop is
    // asked for: without a display, where any window would fail the start.
    void helpAndVersionPrintAndEnd_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("--help") << "--help" << QByteArray("Usage: quillbarrow ");
        QTest::newRow("-h") << "-h" << QByteArray("Usage: quillbarrow ");
        QTest::newRow("--version") << "--version" << QByteArray("Quillbarrow " QB_VERSION "\n");
    }

    void helpAndVersionPrintAndEnd()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, start);
        QProcess program;
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), {argument});
        QVERIFY(program.waitForFinished(30000));
        const QByteArray out = program.readAllStandardOutput();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(out.startsWith(start), out.constData());
        QVERIFY2(program.readAllStandardError().isEmpty(), "nothing to say on standard error");
        if (argument != QLatin1String("--version"))
            for (const char *role : {"-QBViewer", "-QBDiff", "-QBHash", "--version"})
                QVERIFY2(out.contains(role), role);
        // Anything after it is a file manager's start, not a question: no text.
        QVERIFY(!CommandLineInfo({argument, QStringLiteral("/tmp")}).has_value());
    }

    void installerFileTakenAtStart()
    {
        const QString iniDir = m_tmp.filePath("config/Quillbarrow/Ini");
        QDir().mkpath(iniDir);
        writeFile(iniDir + "/Installer.ini", "[General]\nLanguageName=French\n");
        QProcess program;
        program.setProcessEnvironment(environment());
        // The file manager opens; it is asked to end once the file is gone.
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), {"-New"});
        QVERIFY(program.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(iniDir + "/Installer.ini"), 30000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
    }
};

QTEST_MAIN(TestProgramEntry)
#include "tst_ProgramEntry.moc"
