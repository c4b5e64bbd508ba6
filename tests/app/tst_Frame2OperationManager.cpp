// SPDX-License-Identifier: GPL-3.0-or-later
// Operations between two real panes over real folders: copy, move and link between folders with
// the operation dialog, and the archive routes through the real 7-Zip engine (out of a zip, into
// a zip, zip to zip through the temporary folder), with the temporary folder gone afterwards.
#include "tests/TestProcesses.h"
#include "app/Frame2OperationManager.h"

#include "common/libFileFolderFcts.h"
#include "fileops/frmFileOperationsProgress.h"
#include "models/frmLVNonFSModel.h"
#include "models/sevenzip.h"
#include "tests/TestFiles.h"
#include "tests/frmLV/PaneHarness.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QComboBox>
#include <stdexcept>

using namespace qb;
using namespace qb::test;

namespace
{

// The working directory matters: the 7z calls made through here pass bare member names, which are
// resolved against `cwd` and stored in the archive without any folder part.
bool run(const QString &program, const QStringList &args, const QString &cwd)
{
    return qbtest::runTool(program, args, cwd);
}

// The names inside an archive, as 7z lists them.
QStringList archiveNames(const QString &archive)
{
    // With -ba the listing leaves out the headings, and -slt prints one property per line, so each
    // entry has its own "Path = " line. That prefix is 7 characters long, hence mid(7): "Path =
    // two.txt" gives "two.txt". If 7z cannot start or read the archive, the list comes back short
    // or empty and no error is raised here; the caller's comparison has to catch it.
    QProcess p;
    p.start(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt"), archive});
    p.waitForFinished(60000);
    QStringList names;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Path = ")))
            names << line.mid(7).trimmed();
    // Sorted so that callers can compare with a fixed list whatever the order inside the archive.
    // Expected lists must therefore be written in sorted order too, such as "one.txt",
    // "three.txt", "two.txt".
    names.sort();
    return names;
}

// What operations have left in the application's temporary folder, hidden entries included.
// QBHash.lst is left out because its presence does not count as a leftover.
QStringList tmpEntries()
{
    QStringList out = QDir(GetAppTempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    out.removeAll(QStringLiteral("QBHash.lst"));
    return out;
}

// The answer to an operation's questions (a name collision), and the texts the operations showed
// in their progress windows (errors included).
TDlgMessModalResult g_answer = dmmrCancel;
// Filled by the question hook that initTestCase installs and emptied by init before each row, so
// it holds the messages of the current row only.
QStringList g_operationMessages;

// The program's own archive dialogs, kept before the tests answer for them.
TArchiveDialogs g_realArchiveDialogs;

// Extracts one member of an archive into `into` with 7z; its path there.
QString extractMember(const QString &archive, const QString &member, const QString &into)
{
    // The "e" command drops folder parts, so the member lands directly in `into`; -o takes its
    // folder with no space between. The returned path is composed, not checked: after a failed
    // extraction it names a file that does not exist.
    QProcess p;
    p.start(QStringLiteral("7z"), {QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-bd"),
                                   QStringLiteral("-o") + into, archive, member});
    p.waitForFinished(60000);
    return into + u'/' + member;
}

// The scripted user of the create-archive dialog: zip format, then OK.
int answerCreateDialogWithZip(QDialog &dialog)
{
    // The format is looked up by its text without regard to case, so its position in the list does
    // not matter. If there is no such entry, the dialog keeps the format it came up with. The
    // result of the button press becomes the result of this script step.
    dialog.show();
    if (auto *format = dialog.findChild<QComboBox *>(QStringLiteral("cboArcFormat"))) {
        for (int i = 0; i < format->count(); ++i)
            if (format->itemText(i).compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0)
                format->setCurrentIndex(i);
    }
    return pressDialogButton(dialog, QStringLiteral("btnOK"));
}

} // namespace

// Runs each operation from the left pane to the right one. Modal dialogs are answered from the
// right pane's script, a queue that must be filled in the order the dialogs appear and before the
// call that raises them; their texts are then read from dialogsShown. Questions from the progress
// window do not use that queue: they go through a hook that returns g_answer. After each row
// cleanup requires an empty temporary folder, so an operation that leaves something behind fails
// even if its own checks passed.
class tst_Frame2OperationManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    // Created by init and released by cleanup, so both are null outside a running row and L() and
    // R() may be used only within one.
    std::unique_ptr<PaneHarness> m_left, m_right;

    PaneHarness &L() { return *m_left; }
    PaneHarness &R() { return *m_right; }

    // Selects the named items of a pane (and focuses the first).
    static void select(PaneHarness &h, const QStringList &names)
    {
        // Clearing first makes the selection exactly `names`. A missing name marks the test as
        // failed, but QVERIFY2 returns only from this helper: the calling test carries on with
        // whatever was selected so far.
        h.controler().DeselectAll();
        for (const QString &n : names) {
            const int i = h.indexOf(n);
            QVERIFY2(i >= 0, qPrintable(n));
            h.controler().SetItemSelected(i, true);
        }
        h.views().SetFocusedItemIndex(h.indexOf(names.value(0)));
    }

    // Builds a zip in the pane's root from scratch files whose content is their own name, so a
    // test can recognise an extracted member: "one.txt" contains the text "one.txt". For "a.zip"
    // the scratch folder is "zsrc-a.zip"; 7z runs inside it so that the members are stored without
    // a path. Returns an empty string when 7z fails.
    QString zipOf(PaneHarness &h, const QString &name, const QStringList &members)
    {
        const QString src = h.path(QStringLiteral("zsrc-") + name);
        for (const QString &m : members)
            qbtest::writeFile(src + u'/' + m, m.toUtf8());
        const QString zip = h.path(name);
        if (!run(QStringLiteral("7z"), QStringList{"a", "-bd", "-tzip", zip} + members, src))
            return {};
        QDir(src).removeRecursively();
        return zip;
    }

    // Runs the "not writable" row as another user over a zip in a folder that only root may
    // write (root writes everywhere, so the refusal needs someone else).
    void packAsAnotherUser()
    {
        // QSKIP returns from this helper only, so the caller has to return straight after calling
        // it.
        if (::geteuid() != 0)
            QSKIP("needs root to run a part as another user");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed");
        // QTemporaryDir creates a folder that only its owner may enter. Without the chmod to 0755
        // that follows, the other user could not even reach the zip, and the row would fail for
        // the wrong reason.
        QTemporaryDir base;
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        const QString src = base.path() + QStringLiteral("/src");
        qbtest::writeFile(src + QStringLiteral("/two.txt"), "two.txt");
        // The "locked" folder stays owned by root, unlike "home" below, which is handed over. The
        // child can read the zip but has no right to replace it.
        const QString zip = base.path() + QStringLiteral("/locked/b.zip");
        QVERIFY(QDir().mkpath(base.path() + QStringLiteral("/locked")));
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", "-tzip", zip, "two.txt"}, src));
        // Taken before the child runs, so that the last check can show that the refused operation
        // left the archive unchanged byte for byte.
        const QByteArray before = qbtest::readFile(zip);
        const QString home = base.path() + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(home));
        // Root has just created this folder, so it must change owner before the child can create
        // its configuration and cache folders in it.
        QCOMPARE(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable does two jobs: it names the zip to work on, and its presence makes the
        // child run the row itself. Without it the child would call packAsAnotherUser again.
        env.insert(QStringLiteral("QB_PACK_TARGET"), zip);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // root's; the run makes its own
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program under user and group 65534. Clearing the supplementary
        // groups matters because the child would otherwise keep root's. The last argument has the
        // form function:row, so QtTest runs just that one row; it must match the row name in
        // packIntoAnArchive_data exactly.
        child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                              QCoreApplication::applicationFilePath(), "packIntoAnArchive:zip the user may not write"});
        QVERIFY(child.waitForFinished(240000));
        const QByteArray output = child.readAll();
        // The exit code alone is not enough, since QtTest also ends with 0 when a test was
        // skipped. The PASS line shows that the row really ran to its end.
        const bool passed =
            child.exitCode() == 0 && output.contains("PASS   : tst_Frame2OperationManager::packIntoAnArchive");
        // The child's report is printed only on failure; otherwise the reason for it would be lost
        // with the process.
        if (!passed)
            std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
        QVERIFY(passed);
        QCOMPARE(qbtest::readFile(zip), before);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the temporary folder is reset and before any pane exists, so that code
        // reading the variable from here on gets a folder that goes away with the test object.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        ResetAppTempDirForTests();
        RegisterArchiveModelRoutes();
        // Must come before the next statement, which overwrites the dialogs. packIntoAnArchive
        // puts the saved Create back for its own run.
        g_realArchiveDialogs = ArchiveDialogs();
        // The default answers open no window: an extraction is accepted with its choice unchanged,
        // creating an archive is refused, and the string list question is agreed to.
        ArchiveDialogs() = TArchiveDialogs{[](TExtractChoice &) { return true; }, [](TCreateChoice &) { return false; },
                                           [](const QStringList &) { return true; }};
        // g_answer is read when a question is asked, not now, so a test can still choose its
        // answer after this hook is installed. Each question is also recorded, which lets a test
        // see that an error was shown.
        TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) {
            g_operationMessages << q.text + q.log;
            return TQuestionAnswer{g_answer, {}};
        };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
    }

    void init()
    {
        // Both globals outlive a row, so they are reset here; otherwise the answer set by one
        // moveOutOfAnArchive row would carry over to the next test.
        g_answer = dmmrCancel;
        g_operationMessages.clear();
        m_left = std::make_unique<PaneHarness>();
        m_right = std::make_unique<PaneHarness>(); // its script answers the modal dialogs
    }

    void cleanup()
    {
        // The panes are destroyed first, so that the check sees what is left once nothing of
        // theirs is alive.
        m_right.reset();
        m_left.reset();
        QVERIFY2(tmpEntries().isEmpty(), qPrintable(tmpEntries().join(u',')));
    }

    void betweenFolders_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("sourceStays");
        QTest::addColumn<bool>("targetIsLink");
        // The move row alone expects the source to disappear, and the link row alone expects
        // symbolic links at the target.
        QTest::newRow("copy") << int(opCopy) << true << false;
        QTest::newRow("move") << int(opMoveRename) << false << false;
        QTest::newRow("link") << int(opLink) << true << true;
    }
    void betweenFolders()
    {
        QFETCH(int, operation);
        QFETCH(bool, sourceStays);
        QFETCH(bool, targetIsLink);
        // A name with a space and one with a leading dash would go wrong if they were split or
        // taken for options on the way. "other.txt" is never selected and has to survive every
        // row.
        L().makeFile(QStringLiteral("from/a name.txt"), "alpha");
        L().makeFile(QStringLiteral("from/-b.txt"), "beta");
        L().makeFile(QStringLiteral("from/other.txt"), "other");
        R().makeFolder(QStringLiteral("to"));
        QVERIFY(L().open(L().path(QStringLiteral("from"))));
        QVERIFY(R().open(R().path(QStringLiteral("to"))));
        select(L(), {QStringLiteral("a name.txt"), QStringLiteral("-b.txt")});

        // The call returns before its dialog has been answered, so the dialog is waited for and
        // pressed here instead of being scripted beforehand.
        QVERIFY(DoOperationFS2FS(L().pane, R().pane, TOperationBetweenFrames(operation)));
        QDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = PaneHarness::shownDialog("qb::TformFileOp")), 20000);
        QVERIFY(pressDialogButton(*dialog, QStringLiteral("btOK")) >= 0);

        QDir to(R().path(QStringLiteral("to")));
        QTRY_COMPARE_WITH_TIMEOUT(to.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 2,
                                  20000);
        // Names are matched by a part only, so a link whose name carries extra text passes as
        // well.
        for (const QString &name : to.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            const QFileInfo info(to.filePath(name));
            QCOMPARE(info.isSymLink(), targetIsLink);
            QVERIFY2(name.contains(QStringLiteral("a name")) || name.contains(QStringLiteral("-b")), qPrintable(name));
        }
        // An entry can appear in the folder before its data is written, so the content is polled
        // too rather than read once.
        if (!targetIsLink)
            QTRY_COMPARE_WITH_TIMEOUT(qbtest::readFile(to.filePath(QStringLiteral("a name.txt"))), QByteArray("alpha"),
                                      20000);
        // In a move the source may disappear only after the target has appeared, hence another
        // wait. For copy and link the condition has to hold with the file still there.
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(L().path(QStringLiteral("from/a name.txt"))), sourceStays, 20000);
        QVERIFY(QFile::exists(L().path(QStringLiteral("from/other.txt"))));
    }

    void noOperationForOthers()
    {
        L().makeFile(QStringLiteral("a.txt"));
        QVERIFY(L().open(L().root));
        QVERIFY(R().open(R().root));
        select(L(), {QStringLiteral("a.txt")});
        // Operations that do not carry files from one pane to the other are turned down with
        // false, and the selected file stays where it is.
        QVERIFY(!DoOperationFS2FS(L().pane, R().pane, opRecycle));
        QVERIFY(!DoOperationFS2FS(L().pane, R().pane, opNone));
        QVERIFY(QFile::exists(L().path(QStringLiteral("a.txt"))));
    }

    void temporaryFolderGoesOnEveryWayOut()
    {
        // Declared outside the try block because the path is still needed after the folder object
        // has been destroyed.
        QString made;
        const QString outside = R().path(QStringLiteral("keep"));
        qbtest::writeFile(outside + QStringLiteral("/precious.txt"), "keep");
        try {
            TTempOperationFolder tmp;
            QVERIFY(tmp.ok());
            made = tmp.path();
            QVERIFY(made.startsWith(GetAppTempDir() + QStringLiteral("Tmp")));
            QVERIFY(!tmp.pidl().isNull());
            qbtest::writeFile(made + QStringLiteral("/sub/file.txt"), "x");
            // The link leads to a folder outside the temporary one. A removal that followed it
            // would delete precious.txt, which the last check would notice.
            QVERIFY(QFile::link(outside, made + QStringLiteral("/link-to-folder")));
            // Two entries, "sub" and the link: "sub/file.txt" is not counted, so the list covers
            // the top level only.
            QCOMPARE(tmp.list(false).size(), 2);
            // Unwinding runs the destructor of `tmp` before the handler is entered, so the folder
            // must already be gone when the checks below run.
            throw std::runtime_error("a step failed");
        } catch (const std::runtime_error &) {
        }
        QVERIFY(!QFileInfo::exists(made));
        QCOMPARE(qbtest::readFile(outside + QStringLiteral("/precious.txt")), QByteArray("keep"));
    }

    void noTemporaryFolderNothingCopied()
    {
        const QString zip = zipOf(L(), QStringLiteral("a.zip"), {QStringLiteral("one.txt")});
        QVERIFY(!zip.isEmpty());
        const QString zip2 = zipOf(R(), QStringLiteral("b.zip"), {QStringLiteral("two.txt")});
        QVERIFY(L().openArchive(zip));
        QVERIFY(R().openArchive(zip2));
        select(L(), {QStringLiteral("one.txt")});
        // Every "Tmp<n>" name taken.
        for (int n = 0; n < 1000; ++n)
            qbtest::writeFile(GetAppTempDir() + QStringLiteral("Tmp%1").arg(n));
        // Two dialogs are expected: the confirmation, and then the failure message, which is
        // simply accepted. The count below fails if a further one appears.
        R().script.push_back(pressButton(QStringLiteral("btnOK")));
        R().script.push_back([](QDialog &) { return int(QDialog::Accepted); });
        QVERIFY(!DoOperationNonFS2NonFS(L().pane, R().pane, opCopy));
        QCOMPARE(R().dialogsShown.size(), 2);
        QVERIFY(R().dialogsShown.last().contains(QStringLiteral("The creation of the temporary folder has failed.")));
        QCOMPARE(archiveNames(zip2), QStringList{"two.txt"});
        // The thousand placeholder files have to go, or cleanup would report them as leftovers.
        for (int n = 0; n < 1000; ++n)
            QFile::remove(GetAppTempDir() + QStringLiteral("Tmp%1").arg(n));
    }

    void copyOutOfAnArchive()
    {
        const QString zip = zipOf(L(), QStringLiteral("a.zip"), {QStringLiteral("one.txt"), QStringLiteral("two.txt")});
        QVERIFY(!zip.isEmpty());
        R().makeFolder(QStringLiteral("to"));
        QVERIFY(L().openArchive(zip));
        QVERIFY(R().open(R().path(QStringLiteral("to"))));
        select(L(), {QStringLiteral("one.txt")});
        QVERIFY(DoOperationNonFS2FS(L().pane, R().pane, opCopy));
        // zipOf wrote each member's name as its content, so the expected text is the file name
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(qbtest::readFile(R().path(QStringLiteral("to/one.txt"))), QByteArray("one.txt"),
                                  20000);
        QVERIFY(!QFile::exists(R().path(QStringLiteral("to/two.txt"))));
        QCOMPARE(archiveNames(zip), (QStringList{"one.txt", "two.txt"}));
    }

    void moveOutOfAnArchive_data()
    {
        QTest::addColumn<bool>("collision");
        QTest::addColumn<int>("answer");
        QTest::newRow("all copied: removed from the archive") << false << int(dmmrCancel);
        // Answering No skips the one colliding file while the copy as a whole still succeeds.
        // Deleting from the archive on that result would lose the member, so the move has to
        // notice that a name was not copied.
        QTest::newRow("a name already there, kept: the archive stays whole") << true << int(dmmrNo);
        QTest::newRow("a name already there, cancelled: the archive stays whole") << true << int(dmmrCancel);
    }
    void moveOutOfAnArchive()
    {
        QFETCH(bool, collision);
        QFETCH(int, answer);
        // Picked up by the question hook when the name collision is raised; the row without a
        // collision does not depend on it.
        g_answer = TDlgMessModalResult(answer);
        const QString zip = zipOf(L(), QStringLiteral("a.zip"), {QStringLiteral("one.txt"), QStringLiteral("two.txt")});
        QVERIFY(!zip.isEmpty());
        R().makeFolder(QStringLiteral("to"));
        if (collision)
            R().makeFile(QStringLiteral("to/one.txt"), "older");
        QVERIFY(L().openArchive(zip));
        QVERIFY(R().open(R().path(QStringLiteral("to"))));
        select(L(), {QStringLiteral("one.txt")});
        // Scripted only here, because the deletion question must not come up when something was
        // left uncopied; the collision branch checks that it did not.
        if (!collision)
            R().script.push_back(pressButton(QStringLiteral("btnYes"))); // the deletion question
        const bool done = DoOperationNonFS2FS(L().pane, R().pane, opMoveRename);
        QCOMPARE(done, !collision);
        if (collision) {
            QCOMPARE(qbtest::readFile(R().path(QStringLiteral("to/one.txt"))), QByteArray("older"));
            QCOMPARE(archiveNames(zip), (QStringList{"one.txt", "two.txt"}));
            QVERIFY(!R().dialogsShown.join(u'|').contains(QStringLiteral("Are you sure")));
            if (answer == dmmrNo) // the copy reported success, yet one name was not copied
                QVERIFY2(R().dialogsShown.join(u'|').contains(QStringLiteral("aborted or has encountered a problem")),
                         qPrintable(R().dialogsShown.join(u'|')));
        } else {
            QCOMPARE(qbtest::readFile(R().path(QStringLiteral("to/one.txt"))), QByteArray("one.txt"));
            QTRY_COMPARE_WITH_TIMEOUT(archiveNames(zip), QStringList{"two.txt"}, 20000);
        }
    }

    void copyIntoAnArchive_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("added");
        QTest::newRow("copy, Yes") << int(opCopy) << "btnYes" << true;
        QTest::newRow("copy, No") << int(opCopy) << "btnNo" << false;
        QTest::newRow("move becomes a copy") << int(opMoveRename) << "btnYes" << true;
    }
    void copyIntoAnArchive()
    {
        QFETCH(int, operation);
        QFETCH(QString, answer);
        QFETCH(bool, added);
        L().makeFile(QStringLiteral("from/new file.txt"), "fresh");
        const QString zip = zipOf(R(), QStringLiteral("b.zip"), {QStringLiteral("two.txt")});
        QVERIFY(L().open(L().path(QStringLiteral("from"))));
        QVERIFY(R().openArchive(zip));
        select(L(), {QStringLiteral("new file.txt")});
        R().script.push_back(pressButton(answer));
        // The return value says whether anything was added: Yes gives true, No gives false with
        // the archive unchanged.
        QCOMPARE(DoOperationFS2NonFS(L().pane, R().pane, TOperationBetweenFrames(operation)), added);
        QVERIFY(R().dialogsShown.value(0).contains(R().pane->ReturnPath()));
        const QStringList expected = added ? QStringList{"new file.txt", "two.txt"} : QStringList{"two.txt"};
        QTRY_COMPARE_WITH_TIMEOUT(archiveNames(zip), expected, 20000);
        QVERIFY(QFile::exists(L().path(QStringLiteral("from/new file.txt")))); // never moved
    }

    // A selection of a folder packed into a new archive that lands inside the archive shown by the
    // other pane: the create dialog is answered like a user would, the real engine packs, and
    // the temporary folder goes. A target the user cannot write is reported and not counted done.
    void packIntoAnArchive_data()
    {
        QTest::addColumn<QString>("target"); // "writable", "damaged", "not writable"
        QTest::newRow("writable zip") << "writable";
        QTest::newRow("zip damaged after it was opened") << "damaged";
        QTest::newRow("zip the user may not write") << "not writable";
    }
    void packIntoAnArchive()
    {
        QFETCH(QString, target);
        // The outer run hands this row to a child process under another user. In that child the
        // variable is set, so the condition is false and the rest of the function runs there.
        if (target == QLatin1String("not writable") && !qEnvironmentVariableIsSet("QB_PACK_TARGET")) {
            packAsAnotherUser();
            return;
        }
        ArchiveDialogs().Create = g_realArchiveDialogs.Create;
        // Puts the refusing answer back on every way out, including a failed check that returns
        // early, so that later tests do not meet the real dialog.
        auto restore = qScopeGuard([] { ArchiveDialogs().Create = [](TCreateChoice &) { return false; }; });
        L().makeFile(QStringLiteral("from/new file.txt"), "fresh");
        L().makeFile(QStringLiteral("from/-dash.txt"), "dash");
        // In the child this is the zip prepared by packAsAnotherUser; in the other rows it is
        // empty and a fresh archive is built in the right pane.
        QString zip = qEnvironmentVariable("QB_PACK_TARGET");
        if (zip.isEmpty())
            zip = zipOf(R(), QStringLiteral("b.zip"), {QStringLiteral("two.txt")});
        QVERIFY(!zip.isEmpty());
        const QByteArray before = qbtest::readFile(zip);
        QVERIFY(L().open(L().path(QStringLiteral("from"))));
        QVERIFY(R().openArchive(zip));
        select(L(), {QStringLiteral("new file.txt"), QStringLiteral("-dash.txt")});
        // Overwritten only after the pane has opened it, so the operation starts from a listing
        // that looked fine and meets the damage when it comes to add to the archive.
        if (target == QLatin1String("damaged"))
            qbtest::writeFile(zip, QByteArray("PK\x03\x04 this is no longer a zip"));
        R().script.push_back(pressButton(QStringLiteral("btnYes")));
        R().script.push_back(answerCreateDialogWithZip);
        const bool done = DoOperationFS2NonFS(L().pane, R().pane, opArchive);
        const QString shown = R().dialogsShown.join(u'|');
        QVERIFY2(shown.contains(QStringLiteral("TformCreateArchive")), qPrintable(shown));
        QVERIFY(tmpEntries().isEmpty());
        QVERIFY(QFile::exists(L().path(QStringLiteral("from/new file.txt"))));
        if (target == QLatin1String("writable")) {
            QVERIFY2(done, qPrintable(shown));
            const QStringList names = archiveNames(zip);
            QCOMPARE(names.size(), 2);
            QVERIFY(names.contains(QStringLiteral("two.txt")));
            // The new archive's name is not fixed, so it is found by elimination among the two
            // entries: if "two.txt" is at index 0 the other is at 1, otherwise it is at 0.
            const QString packed = names.value(names.indexOf(QStringLiteral("two.txt")) == 0 ? 1 : 0);
            QVERIFY2(packed.endsWith(QStringLiteral(".zip")), qPrintable(packed));
            QTemporaryDir out;
            // The packed file is an archive inside the archive, so it is taken out first and
            // listed on its own. It must hold the two selected files and nothing else.
            const QString inner = extractMember(zip, packed, out.path());
            QCOMPARE(archiveNames(inner), (QStringList{"-dash.txt", "new file.txt"}));
            return;
        }
        // Refused by the archive: the user is told, nothing counts as done, nothing is lost.
        QVERIFY2(!done, qPrintable(shown));
        // Both scripted answers were used, so the refusal came after the question and the create
        // dialog and not because one of them failed to appear.
        QCOMPARE(R().script.size(), size_t(0));
        // Besides the question and the create dialog, an error: a message box, or the operation's
        // own window.
        QVERIFY2(R().dialogsShown.size() >= 3 || !g_operationMessages.isEmpty(),
                 qPrintable(R().dialogsShown.join(u'|')));
        // Only this row can compare the bytes, since the damaged row has rewritten the zip itself.
        if (target == QLatin1String("not writable")) {
            QCOMPARE(qbtest::readFile(zip), before);
            QCOMPARE(archiveNames(zip), QStringList{"two.txt"});
        }
    }

    void archiveToArchiveThroughTheTemporaryFolder()
    {
        const QString zip = zipOf(L(), QStringLiteral("a.zip"), {QStringLiteral("one.txt"), QStringLiteral("two.txt")});
        const QString zip2 = zipOf(R(), QStringLiteral("b.zip"), {QStringLiteral("three.txt")});
        QVERIFY(L().openArchive(zip));
        QVERIFY(R().openArchive(zip2));
        select(L(), {QStringLiteral("one.txt"), QStringLiteral("two.txt")});
        R().script.push_back(pressButton(QStringLiteral("btnOK")));
        // The results are compared at once, without polling: when this call returns, the members
        // are in the target and the temporary folder has been removed.
        QVERIFY(DoOperationNonFS2NonFS(L().pane, R().pane, opMoveRename));
        QCOMPARE(archiveNames(zip2), (QStringList{"one.txt", "three.txt", "two.txt"}));
        QCOMPARE(archiveNames(zip), (QStringList{"one.txt", "two.txt"})); // a move is carried out as a copy
        QVERIFY(tmpEntries().isEmpty());

        // Cancel: nothing changes.
        R().script.push_back(pressButton(QStringLiteral("btnCancel")));
        // Cancelling returns false, and the target still lists the three names from the first run.
        QVERIFY(!DoOperationNonFS2NonFS(L().pane, R().pane, opCopy));
        QCOMPARE(archiveNames(zip2), (QStringList{"one.txt", "three.txt", "two.txt"}));
    }
};

// The generated main also parses function:row arguments, which packAsAnotherUser relies on when it
// starts this program again. The moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_MAIN(tst_Frame2OperationManager)
#include "tst_Frame2OperationManager.moc"
