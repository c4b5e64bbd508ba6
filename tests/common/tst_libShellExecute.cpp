// SPDX-License-Identifier: GPL-3.0-or-later
// Starting files: programs run with an argument list, documents open with their default
// application, failures map to the start codes and their messages.
#include "common/ContextMenuX64/ContextMenu.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace qb;

namespace {

// Starts programs, documents and shell items for real and checks what reaches them. initTestCase
// builds a private desktop environment in a temporary directory, with two shell scripts that
// record their arguments beside themselves, one of them the default application for plain text. A
// test starts something, checks the returned code, then waits for the recording and compares it
// with what was passed. Error messages go to m_shown instead of a dialog. init clears the messages
// and recordings before each test or data row, while the EditFiles setting stays as the last test
// left it.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions perms = {})
{
    QFile f(path);
    // A failed check returns from this helper only; the calling test is marked as failed but runs
    // on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
    f.close();
    // An empty set leaves the mode alone: a new file gets the default mode, and a rewritten one
    // keeps the mode it had.
    if (perms)
        f.setPermissions(perms);
}

// Read permission matters as well as execute, because the shell named in a script's first line has
// to read the script.
constexpr QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Waits for a file a started program writes.
QByteArray waitForFile(const QString &path)
{
    // Polls for the ".done" marker, not the output itself, because the shell creates the output
    // file before anything is written to it. It gives up after 100 waits of 50 ms, about 5
    // seconds.
    for (int i = 0; i < 100 && !QFile::exists(path + ".done"); ++i)
        QTest::qWait(50);
    QFile f(path);
    // After a timeout a missing file gives an empty array, so the caller's comparison fails
    // instead of the test hanging.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits for the argument list a recording program writes (each argument ended by a NUL byte).
QStringList waitForArguments(const QString &recorder)
{
    const QByteArray bytes = waitForFile(recorder + ".out");
    QStringList args;
    for (const QByteArray &a : bytes.split('\0'))
        args << QString::fromUtf8(a);
    // Splitting "a\0b\0" gives "a", "b" and an empty tail, which is dropped here. Empty arguments
    // before the tail survive. No bytes at all split into one empty element, so the result is then
    // an empty list.
    if (!args.isEmpty())
        args.removeLast(); // after the last NUL
    return args;
}

} // namespace

class tst_libShellExecute : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_script;
    QString m_recorder;
    // Instruction and text of each reported error, in the order they came.
    QList<QPair<QString, QString>> m_shown;

private Q_SLOTS:
    void initTestCase()
    {
        const QString root = m_dir.path();
        // Only the applications and associations of this test exist.
        for (const char *sub : {"data/applications", "dirs", "config", "configdirs", "My App"})
            QVERIFY(QDir(root).mkpath(sub));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        // The system's MIME database stays; its applications do not.
        QVERIFY(QFile::link("/usr/share/mime", root + "/dirs/mime"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root + "/dirs"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + "/configdirs"));
        // A program that writes its first argument, byte for byte, next to itself.
        m_script = root + "/My App/record";
        // The marker is touched after printf has finished, so its presence means the output is
        // complete. printf '%s' adds no newline, which lets tests compare the bytes directly.
        writeFile(m_script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\ntouch \"$0.out.done\"\n", Executable);
        // The program path is quoted because "My App" has a blank, which would otherwise end the
        // program name. %f passes a single file, matching a script that records only its first
        // argument.
        writeFile(root + "/data/applications/qbtest-viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=\"" + QFile::encodeName(m_script)
                      + "\" %f\nMimeType=text/x-qbtest;\n");
        // This makes the script the application for the .txt documents that the tests open.
        writeFile(root + "/config/mimeapps.list", "[Default Applications]\ntext/plain=qbtest-viewer.desktop\n");
        // A program that writes every argument it gets, each ended by a NUL byte.
        m_recorder = root + "/My App/argv recorder";
        // "$@" in quotes keeps each argument whole, and NUL is a clear separator because no
        // program argument can contain it.
        writeFile(m_recorder,
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.out\"\ntouch \"$0.out.done\"\n",
                  Executable);
        SetShowErrorDlgHandler([this](const QString &instruction, const QString &text) { m_shown.append({instruction, text}); });
    }

    // Both files of each recording must go: a leftover marker would make waitForFile return at
    // once, before the new program has written. For the same reason a test can wait for only one
    // start of the same script per row.
    void init()
    {
        m_shown.clear();
        QFile::remove(m_script + ".out");
        QFile::remove(m_script + ".out.done");
        QFile::remove(m_recorder + ".out");
        QFile::remove(m_recorder + ".out.done");
    }

    void commandSplit_data()
    {
        QTest::addColumn<QString>("command");
        // Counted from 1, the position just after the program: in the first row the path has 26
        // characters, so 27 is expected.
        QTest::addColumn<int>("position");
        QTest::newRow("exe path with blanks") << "C:\\Program Files\\Ed\\ed.exe -n file" << 27;
        QTest::newRow("exe at the end") << "C:\\Tools\\ed.EXE" << 16;
        QTest::newRow("dll") << "lib.Dll x" << 8;
        QTest::newRow("four characters") << "abcd" << 5;
        QTest::newRow("program name in PATH") << "sh -c x" << 3;
        // No part of the text is recognised as a program, so the whole command of 22 characters
        // counts and the position is 23.
        QTest::newRow("nothing known") << "no-such-program-qb --x" << 23;
        // The quotes belong to the program part: 19 characters of path and two quotes make 21, so
        // the position is 22.
        QTest::newRow("program in quotes") << "\"/opt/My Editor/edit\" --flag" << 22;
        QTest::newRow("program in quotes alone") << "\"/opt/My Editor/edit\"" << 22;
    }
    void commandSplit()
    {
        QFETCH(QString, command);
        QFETCH(int, position);
        QCOMPARE(FindCommandExeEnd(command), position);
    }

    void programPathWithBlanks()
    {
        // The script has no .exe ending and its folder has a blank, so stopping at the first blank
        // would cut the path at "My".
        const QString command = m_script + " --flag";
        QCOMPARE(FindCommandExeEnd(command), int(m_script.size()) + 1);
    }

    void errorMessages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << 42 << "";
        // An empty text means no message at all. 0 and 11 stay as silent as 42, so silence alone
        // does not show that a start succeeded.
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("eleven") << 11 << "";
        QTest::newRow("not found") << 2 << "File not found";
        QTest::newRow("path") << 3 << "Path not found";
        QTest::newRow("denied") << 5 << "Access denied";
        QTest::newRow("no association") << 31 << "File association not available";
        QTest::newRow("dll") << 32 << "Dynamic-link library not found";
    }
    void errorMessages()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        ReportShellExecuteError(code);
        if (text.isEmpty()) {
            QVERIFY(m_shown.isEmpty());
        } else {
            // The size is checked first because a failed comparison leaves the function, which
            // keeps the index below in range.
            QCOMPARE(m_shown.size(), 1);
            QCOMPARE(m_shown[0].first, QStringLiteral("Error"));
            QCOMPARE(m_shown[0].second, text);
        }
    }

    void missingItems()
    {
        QCOMPARE(ShellExecuteFile(nullptr, m_dir.path() + "/missing.txt", {}, SW_SHOWNORMAL), SE_ERR_FNF);
        // value(0) gives an empty pair when nothing was reported, so that case fails as a plain
        // mismatch.
        QCOMPARE(m_shown.value(0).second, QStringLiteral("File not found"));
        // Here the folder is missing too, which gives the path code; a missing name in an existing
        // folder, or an empty name, gives the file code.
        QCOMPARE(ShellExecuteFileQuiet(m_dir.path() + "/no/such/file", {}), SE_ERR_PNF);
        QCOMPARE(ShellExecuteFileQuiet(QString(), {}), SE_ERR_FNF);
    }

    void programRunsWithArgumentsNotAShell()
    {
        // Blanks, "|", ";" and "$" reach the program as they are: no shell reads them.
        QCOMPARE(ShellExecuteFile(nullptr, m_script, "\"a b|c;$HOME\"", SW_SHOWNORMAL), ShellExecuteSuccess);
        // The double quotes only group the text into one argument and are gone on arrival: 13
        // characters are passed and 11 bytes are recorded.
        QCOMPARE(waitForFile(m_script + ".out"), QByteArray("a b|c;$HOME"));
        QVERIFY(m_shown.isEmpty());
    }

    void documentOpensWithDefaultApplication()
    {
        // The script records its first argument only, so a path split at the blank would come back
        // cut short.
        const QString doc = m_dir.path() + "/-dash name|x.txt";
        writeFile(doc, "text");
        QCOMPARE(ShellExecuteFileQuiet(doc, {}), ShellExecuteSuccess);
        QCOMPARE(waitForFile(m_script + ".out"), QFile::encodeName(doc));
    }

    void executableBitAloneDoesNotRun()
    {
        // A text file marked executable is a document, not a program.
        const QString doc = m_dir.path() + "/marked.txt";
        writeFile(doc, "not a program", Executable);
        // This file and the script have the same permissions, so the execute bit cannot be what
        // tells them apart.
        QVERIFY(!IsRunnableFile(doc));
        QVERIFY(IsRunnableFile(m_script));
        QCOMPARE(ShellExecuteFileQuiet(doc, {}), ShellExecuteSuccess);
        QCOMPARE(waitForFile(m_script + ".out"), QFile::encodeName(doc));
    }

    void typeWithoutApplication()
    {
        const QString doc = m_dir.path() + "/picture.qbunknown";
        // The unknown suffix and control bytes keep the file from passing as plain text, which
        // does have an application here.
        writeFile(doc, "\x01\x02\x03");
        QCOMPARE(ShellExecuteFile(nullptr, doc, {}, SW_SHOWNORMAL), SE_ERR_NOASSOC);
        QCOMPARE(m_shown.value(0).second, QStringLiteral("File association not available"));
    }

    void shellItems()
    {
        const QString doc = m_dir.path() + "/item.txt";
        writeFile(doc, "text");
        QCOMPARE(ShellExecutePIDL(nullptr, TryPathToPIDL(doc), "open", SW_HIDE), ShellExecuteSuccess);
        QCOMPARE(waitForFile(m_script + ".out"), QFile::encodeName(doc));
        // An item that nothing can open and a null item give different codes: no association here,
        // file not found below.
        QCOMPARE(ShellExecutePIDL(nullptr, MyComputerPIDL, {}, SW_SHOWNORMAL), SE_ERR_NOASSOC);
        QCOMPARE(ShellExecutePIDL(nullptr, PIDL(), {}, SW_SHOWNORMAL), SE_ERR_FNF);
    }

    void editorGetsTheFileNameAsOneArgument_data()
    {
        QTest::addColumn<QString>("command"); // "@" stands for the recording program's path
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("fileInWord"); // the file sits inside the option "--file=%1"
        // The command has no %1, so the file is expected as an extra last argument. The program
        // path has blanks but no quotes, so its end has to be found first.
        QTest::newRow("program path with blanks, no %1") << "@ --line 3" << QStringList{"--line", "3"} << false;
        QTest::newRow("quoted program, %1 in the middle") << "\"@\" --file=%1 -x" << QStringList{"--file=", "-x"} << true;
        QTest::newRow("no options") << "@" << QStringList{} << false;
    }

    void editorGetsTheFileNameAsOneArgument()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        QFETCH(bool, fileInWord);
        // A name built to break out of quotes: the editor must get it whole, as one argument.
        const QString file = m_dir.path() + "/x\" -c \"!touch pwned";
        writeFile(file, "text");
        // The file name has no dot, yet the mask "*.*" has to match it for the recorder to start.
        EditFiles = {{"*.*", command.replace("@", m_recorder)}};
        QCOMPARE(ShellExecutePIDL(nullptr, TryPathToPIDL(file), "edit", SW_SHOWNORMAL), ShellExecuteSuccess);
        QStringList expected = options;
        // With %1 inside a word the file completes that word: "--file=" becomes "--file=" plus the
        // full path, still one argument. Otherwise it follows the options.
        if (fileInWord)
            expected[0] += file;
        else
            expected << file;
        QCOMPARE(waitForArguments(m_recorder), expected);
        QVERIFY(m_shown.isEmpty());
        QVERIFY(!QFile::exists(m_dir.path() + "/pwned"));
    }

    void namesThatAreNotUtf8ReachTheProgramUnchanged()
    {
        const QByteArray bytes = fileNameToBytes(m_dir.path()) + "/caf\xe9 \xff.txt";
        // Created through the system call so that exactly these bytes become the name, without a
        // text conversion by QFile.
        const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString name = fileNameFromBytes(bytes);
        EditFiles = {{"*.*", m_recorder + " --edit"}};
        QCOMPARE(StartEditorForFile(name), ShellExecuteSuccess);
        // The length 7 keeps the NUL after the six characters of "--edit". Raw bytes are compared
        // because waitForArguments decodes UTF-8 and would replace the invalid ones.
        QCOMPARE(waitForFile(m_recorder + ".out"), QByteArray("--edit\0", 7) + bytes + '\0');
    }

    void dropOnProgramsStartsThemWithTheFiles_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("started");
        QTest::newRow("program") << "@" << true;
        QTest::newRow("executable launcher") << "launcher.desktop" << true;
        // Its text is the same as that of the executable launcher, so the permission alone decides
        // the outcome.
        QTest::newRow("launcher without execute bit") << "plain.desktop" << false;
        QTest::newRow("document") << "notes.txt" << false;
    }

    void dropOnProgramsStartsThemWithTheFiles()
    {
        QFETCH(QString, target);
        QFETCH(bool, started);
        // %F expands to the dropped files, one argument each. "--from-drop" shows that the start
        // went through the launcher's Exec line and not straight to the program.
        const QString launcherText = "[Desktop Entry]\nType=Application\nName=Rec\nExec=\"" + m_recorder + "\" --from-drop %F\n";
        writeFile(m_dir.path() + "/launcher.desktop", launcherText.toUtf8(), Executable);
        writeFile(m_dir.path() + "/plain.desktop", launcherText.toUtf8());
        writeFile(m_dir.path() + "/notes.txt", "text");
        const QString a = m_dir.path() + "/one \"quoted\" $HOME.txt", b = m_dir.path() + "/two;rm -rf x.txt";
        writeFile(a, "a");
        writeFile(b, "b");
        const QString path = target == "@" ? m_recorder : m_dir.path() + "/" + target;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        IShellFolder parent;
        PIDL child;
        QVERIFY(SUCCEEDED(BindToParentOfPIDL(TryPathToPIDL(path), nullptr, parent, child)));
        // Goes in as the effects the source allows and comes back as the one performed. Copy and
        // move are offered and only copy may return, so the files are not reported as moved.
        quint32 effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        QCOMPARE(DropOnItemWithDropHandler(&data, parent, child, effect), started);
        // Nothing was started, so waiting for a recording would only run into the timeout.
        if (!started)
            return;
        QCOMPARE(effect, DROPEFFECT_COPY);
        const QStringList expected = target == "@" ? QStringList{a, b} : QStringList{"--from-drop", a, b};
        QCOMPARE(waitForArguments(m_recorder), expected);
    }

    void propertiesThroughOurOwnEntry()
    {
        const QString doc = m_dir.path() + "/props.txt";
        writeFile(doc, "text");
        QStringList asked;
        TShellContextMenu::setPropertiesHandler([&](const QStringList &paths) { asked = paths; });
        // Properties are answered by the installed handler, which gets the item's path. An unknown
        // verb, tried below, ends with the no-association code.
        QCOMPARE(ShellExecutePIDL(nullptr, TryPathToPIDL(doc), "properties", SW_SHOWNORMAL), ShellExecuteSuccess);
        TShellContextMenu::setPropertiesHandler({});
        QCOMPARE(asked, QStringList{doc});
        QCOMPARE(ShellExecutePIDL(nullptr, TryPathToPIDL(doc), "no-such-verb", SW_SHOWNORMAL), SE_ERR_NOASSOC);
    }

    void virtualFolderOpensWithTheHandlerOfItsAddress()
    {
        const QString apps = m_dir.path() + "/data/applications/";
        writeFile(apps + "qbtest-files.desktop",
                  "[Desktop Entry]\nType=Application\nName=Files\nExec=\"" + m_recorder.toUtf8() + "\" %u\n");
        const QString list = m_dir.path() + "/config/mimeapps.list";
        QFile old(list);
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray before = old.readAll();
        old.close();
        // The old content ends inside the [Default Applications] group, so the appended line
        // becomes one more default there.
        writeFile(list, before + "inode/directory=qbtest-files.desktop\n");
        // The code is kept and compared only after the list is restored: a failed comparison
        // leaves the function, and later lookups would still see the folder handler.
        const int code = ShellExecutePIDL(nullptr, ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), "open",
                                          SW_SHOWNORMAL);
        writeFile(list, before);
        QCOMPARE(code, ShellExecuteSuccess);
        // The trash has no ordinary path to pass, so the folder application gets its address
        // through %u.
        QCOMPARE(waitForArguments(m_recorder), QStringList{"trash:///"});
    }
};

QTEST_MAIN(tst_libShellExecute)
#include "tst_libShellExecute.moc"
