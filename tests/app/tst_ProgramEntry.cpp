// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry: role choice by the first argument, the installer's language hand-over,
// the language choice, the start-up guard, and the real program started in each role.
#include "app/ProgramEntry.h"
#include "common/QuillbarrowSetting.h"
#include "platform/TextCatalogue.h"
#include "tests/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cstring>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace qb;

// Checks the program's entry in two ways: by calling role choice, language choice and the start-up
// guard inside the test process, and by starting the built program and judging its exit status and
// output. Child environments come from environment() or withoutDisplay(), and most runs go through
// runProgram(), which hands back an Ended. The temporary folder belongs to the whole object, so
// files one test leaves there are still present for the next. The last tests compare the symbols
// of the built modules with those of the program and need the nm tool.
class TestProgramEntry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Settings and runtime files of a started program land in the temporary folder, not in the
    // user's own. QTemporaryDir makes its folder accessible to the owner alone, as a runtime
    // directory has to be; Qt warns on standard error otherwise, and several tests compare that
    // stream. HOME is left as it is.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_tmp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // The desktop's platform, with no display to reach.
    QProcessEnvironment withoutDisplay() const
    {
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The offscreen platform set by environment() would start without a display, so it has to
        // be replaced for a missing display to matter at all.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // The status stays -1 after a crash, a timeout or a failed start alike, so comparing it with
    // an expected exit code also rules these out.
    struct Ended {
        int status = -1; // -1: it did not end normally within 30 s
        QByteArray out, err;
    };

    // Runs the program to its end.
    static Ended runProgram(const QStringList &arguments, const QProcessEnvironment &env)
    {
        // A program still running after the 30 seconds is killed when this QProcess is destroyed,
        // so a hung child does not outlive the call. Waiting also drains both pipes, so a long
        // output cannot block the child.
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), arguments);
        Ended ended;
        if (program.waitForFinished(30000) && program.exitStatus() == QProcess::NormalExit)
            ended.status = program.exitCode();
        ended.out = program.readAllStandardOutput();
        ended.err = program.readAllStandardError();
        return ended;
    }

    // The folder of `path` must exist, as QFile creates none. A failed QVERIFY leaves only this
    // helper: the test is marked as failed, but its caller goes on. The bytes are on disk when the
    // function returns, because the file is closed as it goes out of scope.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private Q_SLOTS:
    // The switch text is checked beside the kind because two switches lead to the viewer:
    // "-QBViewer" is itself a prefix of "-QBViewerIPC", and the kind alone would not show which of
    // the two entries was found.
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
        // This role needs its file to be chosen: with one argument the choice falls back to the
        // file manager, whereas "-QBDiff" and "-QBHash" are accepted alone.
        QTest::newRow("operation alone is the file manager") << QStringList({"-QBOperation"}) << fm << "";
        QTest::newRow("hash with a list") << QStringList({"-qbhash", "/tmp/l"}) << hash << "-QBHash";
        // A menu's or a dock's "Compute Checksums" hands no file: the hash tool asks for them.
        QTest::newRow("hash alone") << QStringList({"-QBHash"}) << hash << "-QBHash";
        // Only the first argument chooses a role. Here it is "-QBLeft", so the "-QBDiff" behind it
        // has no effect.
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
        // The "f" is needed: without a file "-QBOperation" is the file manager, and the title
        // would be that of the last line.
        QCOMPARE(RoleTitle(FindRole({"-QBOperation", "f"})), QString("Quillbarrow operation"));
        QCOMPARE(RoleTitle(FindRole({"-QBHash", "f"})), QString("Quillbarrow Hash Tool"));
        QCOMPARE(RoleTitle(FindRole({})), QString("Quillbarrow"));
    }

    // An id of 0 means that nothing was handed over, and ChooseLanguage() then goes by the
    // settings file. English, an empty name and a missing key all give it.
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
        // The file has to go for the rows that give 0 as well: it is consumed by being read, not
        // by holding a usable language.
        QVERIFY(!QFile::exists(path)); // a second start no longer sees it
        QCOMPARE(TakeInstallerLanguage(path), 0);
    }

    // The order of the calls matters, since the catalogue is one instance for the whole process
    // and each check of it sees the language loaded by the call just before.
    void languageChoice()
    {
        const QString langDir = QStringLiteral(QB_TEST_DATA_DIR "/Lang");
        const QString settings = m_tmp.filePath("lang.ini");
        writeFile(settings, "[General]\nLanguageID=1036\n");
        // With 0 from the installer the settings decide: LanguageID=1036 is returned and its texts
        // are loaded.
        QCOMPARE(ChooseLanguage(0, settings, langDir), 1036);
        QCOMPARE(TextCatalogue::instance().languageId(), 1036);
        // The installer's choice wins over the settings file, which keeps its value.
        QCOMPARE(ChooseLanguage(1053, settings, langDir), 1053);
        // The id returned and the id loaded can differ: the call above answered 1053, the language
        // chosen, while the catalogue reports the one whose texts are in use.
        QCOMPARE(TextCatalogue::instance().languageId(), 1033); // no Swedish file: built-in texts
        QCOMPARE(IniDocument(settings).readInteger("General", "LanguageID", 0), 1036);
        // Neither an installer's choice nor a settings file: the built-in language is the last
        // resort.
        QCOMPARE(ChooseLanguage(0, m_tmp.filePath("none.ini"), langDir), 1033);
    }

    void startupErrorIsReported()
    {
        QString reported;
        // The return type is spelled out because a body that only throws would be deduced as void,
        // and the guard needs a status.
        const int status = RunGuarded([]() -> int { throw std::runtime_error("main window failed"); },
                                      [&](const QString &message) { reported = message; });
        // The same status 3 is what the real program returns in everyRoleWithoutDisplayTellsWhy().
        QCOMPARE(status, 3);
        QVERIFY(reported.contains("main window failed"));
        // Without an exception the function's own result passes through and the report is not
        // called. The QFAIL would return from the lambda alone, but it still marks the test as
        // failed.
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
        // The table asked here is the one linked into this test, while runProgram() starts the
        // built program, so both must come from the same build for the skip to be right.
        if (role.Main)
            QSKIP("this role's form is part of the build");
        const Ended ended = runProgram(arguments, environment());
        // Status 2 is also the answer to an unknown option, so the text on standard error has to
        // tell the two apart.
        QCOMPARE(ended.status, 2);
        QVERIFY(ended.err.contains("is not available in this build"));
    }

    // "--help", "-h" and "--version" print and end at once, wherever they stand before a "--" and
    // whatever the role, before anything of the desktop is asked for: without a display, where any
    // window would fail the start.
    void helpAndVersionPrintAndEnd_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("start");
        // The version ends with its line break, so the comparison by prefix still pins the whole
        // first line: a longer version number would not pass. The usage is matched by its opening
        // words only.
        const QByteArray usage("Usage: quillbarrow "), version("Quillbarrow " QB_VERSION "\n");
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("-h") << QStringList{"-h"} << usage;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("--help after a folder") << QStringList{"/tmp", "--help"} << usage;
        QTest::newRow("-h after the panes' folders") << QStringList{"-QBLeft", "/tmp", "-QBRight", "/", "-h"} << usage;
        QTest::newRow("--version after a role") << QStringList{"-QBViewer", "--version"} << version;
        QTest::newRow("--help among a role's files") << QStringList{"-QBDiff", "a", "--help", "b"} << usage;
    }

    void helpAndVersionPrintAndEnd()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, start);
        // Status 0 here proves the order of the start: had the display been looked for first, the
        // run would end with status 3.
        const Ended ended = runProgram(arguments, withoutDisplay());
        QCOMPARE(ended.status, 0);
        QVERIFY2(ended.out.startsWith(start), ended.out.constData());
        QVERIFY2(ended.err.isEmpty(), "nothing to say on standard error");
        if (start.startsWith("Usage"))
            for (const char *role : {"-QBViewer", "-QBDiff", "-QBHash", "--version"})
                QVERIFY2(ended.out.contains(role), role);
    }

    // After "--" the arguments are names, and the file manager's other options are its own.
    void optionsOfTheCommandLine_data()
    {
        // `question` says whether CommandLineInfo() has an answer to print. The rows here expect
        // none; the arguments that do get one are run through the real program in
        // helpAndVersionPrintAndEnd().
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("question");
        QTest::addColumn<QString>("unknown");
        QTest::newRow("a name after --") << QStringList{"--", "--help"} << false << "";
        QTest::newRow("a folder") << QStringList{"/tmp"} << false << "";
        QTest::newRow("new window and folders") << QStringList{"-new", "-QBLeft", "/a", "-qbright", "/b"} << false << "";
        // The argument after "-QBLeft" is its value whatever it looks like, so "-x" is a folder
        // here, while the same "-x" after "/tmp" is an unknown option.
        QTest::newRow("a pane's folder that looks like an option") << QStringList{"-QBLeft", "-x"} << false << "";
        QTest::newRow("an unknown option") << QStringList{"--bogus"} << false << "--bogus";
        QTest::newRow("an unknown option after a folder") << QStringList{"/tmp", "-x"} << false << "-x";
        // "-New" counts only as the first argument: further back it is reported as unknown, though
        // "-new" in front is accepted in any case of letters.
        QTest::newRow("-New in the second place") << QStringList{"/tmp", "-New"} << false << "-New";
        QTest::newRow("a role's file that looks like an option") << QStringList{"-QBViewer", "-x"} << false << "";
        QTest::newRow("a name after -- in the file manager") << QStringList{"--", "-x"} << false << "";
        // "-session" with its id is an option of Qt's own, passed by session managers, so it must
        // not be refused.
        QTest::newRow("a session the desktop restores") << QStringList{"-session", "1a2b"} << false << "";
    }

    void optionsOfTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, question);
        QFETCH(QString, unknown);
        QCOMPARE(CommandLineInfo(arguments).has_value(), question);
        QCOMPARE(UnknownOption(arguments).value_or(QString()), unknown);
    }

    // An option the file manager does not know is not taken for a folder: the usage, status 2,
    // whether a display is there or not.
    void unknownOptionPrintsTheUsage_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("with a display") << true;
        QTest::newRow("without a display") << false;
    }

    void unknownOptionPrintsTheUsage()
    {
        QFETCH(bool, display);
        const Ended ended = runProgram({QStringLiteral("--bogus")}, display ? environment() : withoutDisplay());
        // Status 2 also without a display, not 3: the options are checked before the display is.
        QCOMPARE(ended.status, 2);
        QVERIFY2(ended.err.startsWith("quillbarrow: unknown option \"--bogus\"\nUsage: quillbarrow "),
                 ended.err.constData());
        // The usage goes to standard error when it answers a mistake, and to standard output only
        // when it was asked for.
        QVERIFY(ended.out.isEmpty());
    }

    // The version or the usage that cannot be written (a full disk) is a failure, and says why.
    void informationOnAFullOutputFails_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("--version") << "--version";
        QTest::newRow("--help") << "--help";
    }

    void informationOnAFullOutputFails()
    {
        QFETCH(QString, option);
        QProcess program;
        program.setProcessEnvironment(withoutDisplay());
        // Linux fails each write to this device as if the disk were full. Buffered output may seem
        // to succeed until it is flushed, so the program has to check the flush too.
        program.setStandardOutputFile(QStringLiteral("/dev/full"));
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), {option});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QByteArray err = program.readAllStandardError();
        // Only the fixed beginning is compared, as the reason that follows is the system's text.
        QVERIFY2(err.startsWith("quillbarrow: cannot write to standard output: "), err.constData());
    }

    // Without a display every role ends with the start-up failure's status and one line of reason,
    // never an abort.
    void everyRoleWithoutDisplayTellsWhy_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("file manager") << QStringList{};
        QTest::newRow("new file manager") << QStringList{"-New", "/tmp"};
        QTest::newRow("viewer") << QStringList{"-QBViewer", "/etc/hostname"};
        QTest::newRow("viewer for the file manager") << QStringList{"-QBViewerIPC", "0", "Default", "x", "1", "0"};
        QTest::newRow("compare") << QStringList{"-QBDiff", "/etc/hostname", "/etc/hostname"};
        QTest::newRow("hash tool") << QStringList{"-QBHash", "/etc/hostname"};
        // The file named here does not exist, yet the reason expected is the display: that check
        // comes before the role looks at its files.
        QTest::newRow("operation") << QStringList{"-QBOperation", "/nonexistent", "1", "Default", "0"};
    }

    void everyRoleWithoutDisplayTellsWhy()
    {
        QFETCH(QStringList, arguments);
        const Ended ended = runProgram(arguments, withoutDisplay());
        QCOMPARE(ended.status, 3);
        // The whole stream is compared, so a single extra warning fails the row. Qt aborts the
        // process when its application object finds no usable platform, which would leave the
        // status at -1; the program must therefore notice the missing display earlier.
        QCOMPARE(ended.err, QByteArray("Quillbarrow could not start: there is no display to open (neither DISPLAY nor "
                                 "WAYLAND_DISPLAY is set)\n"));
    }

    void installerFileTakenAtStart()
    {
        // This must be the folder the program derives from XDG_CONFIG_HOME as environment() sets
        // it, or the program would not see the file.
        const QString iniDir = m_tmp.filePath("config/Quillbarrow/Ini");
        QDir().mkpath(iniDir);
        writeFile(iniDir + "/Installer.ini", "[General]\nLanguageName=French\n");
        QProcess program;
        program.setProcessEnvironment(environment());
        // The file manager opens; it is asked to end once the file is gone.
        program.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), {"-New"});
        QVERIFY(program.waitForStarted(30000));
        // Waiting for the file to vanish comes before terminate(): a program ended too early might
        // not have reached the hand-over yet.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(iniDir + "/Installer.ini"), 30000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
    }

    // The modules beside the program (the test programs' stand-ins aside).
    static QStringList programModules()
    {
        // The names come without their folder; callers put QB_BIN_DIR in front.
        QStringList modules;
        for (const QString &name : QDir(QStringLiteral(QB_BIN_DIR)).entryList({QStringLiteral("libqb_*.so")}, QDir::Files))
            if (!name.startsWith(u"libqb_standin"))
                modules << name;
        return modules;
    }

    // The names of the dynamic symbols of `file` that nm lists with `which`, demangled.
    static QSet<QString> dynamicSymbols(const QString &file, const QString &which)
    {
        // A failed run of nm gives an empty set, which cannot make the export test pass by
        // mistake: an empty set for the program is refused there, and one for a module only leaves
        // more symbols looking needless.
        QByteArray listing;
        if (!qbtest::runTool(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("-C"), which,
                                                    QStringLiteral("--format=just-symbols"), file},
                             {}, &listing))
            return {};
        // nm may append a symbol version after "@" or "@@", so "name@VERSION" is cut to "name";
        // otherwise a symbol taken and the same symbol defined might not match. Variants with the
        // same demangled name fall together in the set.
        QSet<QString> names;
        for (const QByteArray &line : listing.split('\n'))
            if (!line.isEmpty())
                names.insert(QString::fromUtf8(line).section(u'@', 0, 0));
        return names;
    }

    // Each module finds in the program everything it takes from it: loaded into the program
    // before anything else (with every symbol bound at once, as the build links modules), the
    // program still runs.
    void everyModuleLoadsIntoTheProgram_data()
    {
        QTest::addColumn<QString>("module");
        const QStringList modules = programModules();
        // With no module found there would be no row to run, and the test would prove nothing.
        QVERIFY(!modules.isEmpty());
        for (const QString &module : modules)
            QTest::newRow(qPrintable(module)) << module;
    }

    void everyModuleLoadsIntoTheProgram()
    {
        QFETCH(QString, module);
        QProcessEnvironment env = withoutDisplay();
        // These variables reach the child alone; the test process itself is not affected.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QB_BIN_DIR "/") + module);
        // Without this a missing function could stay unnoticed until its first call, which
        // "--version" never makes.
        env.insert(QStringLiteral("LD_BIND_NOW"), QStringLiteral("1"));
        const Ended ended = runProgram({QStringLiteral("--version")}, env);
        // The empty standard error matters as much as the status: the loader only prints a message
        // and carries on when it cannot open a preloaded library, so the program would still end
        // with 0.
        QVERIFY2(ended.status == 0 && ended.err.isEmpty(), ended.err.constData());
        QCOMPARE(ended.out, QByteArray("Quillbarrow " QB_VERSION "\n"));
    }

    // The program's own symbols are exported only where a module takes them: the loader then
    // neither maps nor searches a table of all the program's functions at each start.
    void programExportsOnlyWhatItsModulesTake()
    {
        QSet<QString> taken;
        // The union over all modules: a symbol is justified as soon as one of them takes it.
        for (const QString &module : programModules())
            taken += dynamicSymbols(QStringLiteral(QB_BIN_DIR "/") + module, QStringLiteral("--undefined-only"));
        const QSet<QString> exported =
            dynamicSymbols(QStringLiteral(QB_BIN_DIR "/quillbarrow"), QStringLiteral("--defined-only"));
        QVERIFY(!exported.isEmpty());
        QStringList needless;
        for (const QString &name : exported) {
            if (taken.contains(name))
                continue;
            // Tables and thunks made for a class are listed with a description in front, so
            // "vtable for qb::X" is reduced to "qb::X" to be recognised as the program's own. The
            // lookup in `taken` above uses the full name, as nm writes it the same way on both
            // sides.
            QString entity = name;
            for (const char *prefix : {"vtable for ", "typeinfo for ", "typeinfo name for ", "non-virtual thunk to ",
                                       "guard variable for "})
                if (entity.startsWith(QLatin1String(prefix)))
                    entity = entity.mid(qsizetype(strlen(prefix)));
            // Names outside the namespace, such as those from library templates, are not counted.
            if (entity.startsWith(u"qb::"))
                needless << name;
        }
        // The message gives the number and at most three names; which three may change between
        // runs, as a QSet has no fixed order.
        QVERIFY2(needless.isEmpty(), qPrintable(QStringLiteral("%1 symbols, such as %2")
                                                    .arg(needless.size())
                                                    .arg(needless.mid(0, 3).join(QStringLiteral(", ")))));
    }
};

// The test process has a GUI application of its own and needs a platform to run on;
// withoutDisplay() takes the display from the started programs only.
QTEST_MAIN(TestProgramEntry)
#include "tst_ProgramEntry.moc"
