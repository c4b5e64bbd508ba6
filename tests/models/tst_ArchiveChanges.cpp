// SPDX-License-Identifier: GPL-3.0-or-later
// Changes of an archive in place that must never lose content: two changes at once, an archive
// reached through a link, a rename over an entry, a change killed half-way.
#include "tests/TestProcesses.h"
#include "models/uNonWinFS.h"

#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qbtest::answerOperationQuestionsAs;
using qbtest::readFile;
using qbtest::ScriptedUser;
using qbtest::writeFile;

namespace
{

bool run(const QString &program, const QStringList &args, const QString &cwd = {}, QByteArray *out = nullptr)
{
    return qbtest::runTool(program, args, cwd, out, qbtest::ToolOutput::StandardOnly);
}

// The names an archive holds, as the engine's own command lists them.
QStringList namesIn(const QString &arc)
{
    QByteArray out;
    if (!run("7z", {"l", "-slt", "-ba", arc}, {}, &out))
        return {"<unreadable>"};
    QStringList names;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("Path = ") && !line.contains('/'))
            names << QString::fromUtf8(line.mid(7).trimmed());
    names.sort();
    return names;
}

QStringList entriesOf(const QString &folder)
{
    QDir d(folder);
    return d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A change run in a child process of this test (killed half-way by the test): adds the file
// QBT_ADD to the archive QBT_ARCHIVE.
int childChange()
{
    auto fs = std::make_unique<TArcSevenZipNonWinFS>();
    fs->OpenNonWinFS(qEnvironmentVariable("QBT_ARCHIVE"));
    TTrdNonFS thread(false);
    thread.Operation = opAddToExisting;
    thread.aSrcFullPath = QStringList{qEnvironmentVariable("QBT_ADD")};
    thread.NonWinFSObject = std::move(fs);
    thread.Execute();
    return thread.LastOperOnError ? 1 : 0;
}

} // namespace

class tst_ArchiveChanges : public QObject
{
    Q_OBJECT

    ScriptedUser m_answers;
    QTemporaryDir m_tmp;

    QString big() const { return m_tmp.filePath("big.bin"); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        answerOperationQuestionsAs(m_answers);
        // Data that does not compress: adding it takes a while.
        QVERIFY(run("python3", {"-c", "import os\nopen('big.bin','wb').write(os.urandom(40 << 20))\n"},
                    m_tmp.path()));
        writeFile(m_tmp.filePath("small.txt"), "small");
    }

    // A second change while a first one runs in the background waits for it and works on the
    // archive the first one left.
    void twoChangesTakeTurns_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("add, then delete") << "delete" << QStringList{"big.bin", "keep.txt"};
        QTest::newRow("add, then add") << "add" << QStringList{"big.bin", "gone.txt", "keep.txt", "small.txt"};
        QTest::newRow("add, then rename") << "rename" << QStringList{"big.bin", "keep.txt", "renamed.txt"};
    }
    void twoChangesTakeTurns()
    {
        QFETCH(QString, second);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/keep.txt"), "keep");
        writeFile(dir.filePath("t/gone.txt"), "gone");
        const QString arc = dir.filePath("two.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", arc, "keep.txt", "gone.txt"}, dir.filePath("t")));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.PutFiles({big()}, arc, arc, QString(), {}, true));
        if (second == "delete") {
            QVERIFY(fs.DeleteItems({fs.recordOf("gone.txt")}, QString(), {}, false));
        } else if (second == "add") {
            QVERIFY(fs.PutFiles({m_tmp.filePath("small.txt")}, arc, arc, QString(), {}, true));
        } else {
            QVERIFY(fs.RenameItem(fs.recordOf("gone.txt"), "renamed.txt", {}, false));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!fs.IsOperationThreadRunning(), 120000);
        QCOMPARE(namesIn(arc), after);
        QCOMPARE(entriesOf(dir.path()), (QStringList{"t", "two.zip"}));
    }

    // An archive reached through a symbolic link is changed where it lives; the link stays.
    void changesAnArchiveWhereItLives()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/a.txt"), "a");
        writeFile(dir.filePath("t/b.txt"), "b");
        QDir().mkpath(dir.filePath("real"));
        const QString real = dir.filePath("real/x.7z");
        QVERIFY(run("7z", {"a", "-bd", real, "a.txt", "b.txt"}, dir.filePath("t")));
        const QString link = dir.filePath("link.7z");
        QVERIFY(QFile::link("real/x.7z", link));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(link);
        QVERIFY(fs.DeleteItems({fs.recordOf("a.txt")}, QString(), {}, false));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(namesIn(real), QStringList{"b.txt"});
        QCOMPARE(entriesOf(dir.filePath("real")), QStringList{"x.7z"});
    }

    // A rename over an existing entry replaces it in the same rewrite.
    void renamesOverAnEntry()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/a.txt"), "alpha");
        writeFile(dir.filePath("t/b.txt"), "beta");
        writeFile(dir.filePath("t/c.txt"), "gamma");
        const QString arc = dir.filePath("r.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", arc, "a.txt", "b.txt", "c.txt"}, dir.filePath("t")));
        m_answers.answers << TQuestionAnswer{dmmrYes, {}};
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.RenameItem(fs.recordOf("a.txt"), "b.txt", {}, false));
        QCOMPARE(namesIn(arc), (QStringList{"b.txt", "c.txt"}));
        QByteArray content;
        QVERIFY(run("7z", {"x", "-so", arc, "b.txt"}, {}, &content));
        QCOMPARE(content, QByteArray("alpha"));
    }

    // Another program changes the archive while a change of ours writes the new one (a file
    // renamed onto its name, or the same bytes count rewritten in place with its time put back),
    // or, for an inner archive written back, before the change starts: the other program's
    // archive stays, ours is not made, the user is told where, and nothing is left beside it.
    void aChangeOfAnotherProgramIsKept_data()
    {
        QTest::addColumn<bool>("inPlace");  // else a file renamed onto the archive's name
        QTest::addColumn<bool>("before");   // before the change starts, else while it writes
        QTest::addColumn<bool>("writeBack"); // the change must go into the archive as it was read
        QTest::newRow("renamed onto it while written") << false << false << false;
        QTest::newRow("rewritten in place, time put back, while written") << true << false << false;
        QTest::newRow("renamed onto it while written back") << false << false << true;
        QTest::newRow("rewritten in place, time put back, before a write-back") << true << true << true;
    }
    void aChangeOfAnotherProgramIsKept()
    {
        QFETCH(bool, inPlace);
        QFETCH(bool, before);
        QFETCH(bool, writeBack);
        QTemporaryDir dir;
        // Two archives of the same size: hello.txt says "hello from A" in ours, "HELLO FROM B" in
        // the other program's.
        const QString arc = dir.filePath("a.zip");
        const QString other = dir.filePath("b/b.zip");
        for (const auto &[archive, text] : {std::pair{arc, "hello from A"}, std::pair{other, "HELLO FROM B"}}) {
            QVERIFY(QDir().mkpath(dir.filePath("t")) && QDir().mkpath(dir.filePath("b")));
            writeFile(dir.filePath("t/hello.txt"), text);
            QVERIFY(run("touch", {"-d", "@1700000000", "hello.txt"}, dir.filePath("t")));
            QVERIFY(run("7z", {"a", "-bd", "-tzip", "-mx0", archive, "hello.txt"}, dir.filePath("t")));
        }
        const QByteArray theirs = readFile(other);
        QCOMPARE(QFileInfo(arc).size(), QFileInfo(other).size());
        const auto change = [&] {
            if (!inPlace) {
                QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(arc).constData()) == 0);
                return;
            }
            struct stat was;
            QVERIFY(::stat(QFile::encodeName(arc).constData(), &was) == 0);
            QFile file(arc);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(theirs), qint64(theirs.size()));
            file.close();
            const struct timespec times[2] = {was.st_atim, was.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(arc).constData(), times, 0) == 0);
        };
        const QByteArray read = ArchiveFileIdentity(arc);
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        if (before)
            change();
        else
            TArcSevenZipNonWinFS::whileReplacingArchive() = [&](const QString &) { change(); };
        const auto noHook = qScopeGuard([] { TArcSevenZipNonWinFS::whileReplacingArchive() = {}; });
        m_answers.asked.clear();
        const bool made = writeBack ? fs.ReplaceEntry(m_tmp.filePath("small.txt"), QString(), read)
                                    : fs.PutFiles({m_tmp.filePath("small.txt")}, arc, arc, QString(), {}, false);
        QVERIFY(!made);
        QCOMPARE(readFile(arc), theirs);
        QCOMPARE(entriesOf(dir.path()), (QStringList{"a.zip", "b", "t"}));
        QCOMPARE(m_answers.asked.size(), 1);
        QVERIFY2(m_answers.asked.first().text.contains("changed on disk") &&
                     m_answers.asked.first().text.contains(arc),
                 qPrintable(m_answers.asked.first().text));
    }

    // A change waits while another instance of the program changes the same archive (which holds
    // its lock), then works on the archive that one left: both changes are in it.
    void anotherInstanceGoesFirst()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/keep.txt"), "keep");
        writeFile(dir.filePath("t/theirs.txt"), "theirs");
        const QString arc = dir.filePath("i.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", arc, "keep.txt"}, dir.filePath("t")));
        const int held = ::open(QFile::encodeName(arc).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.PutFiles({m_tmp.filePath("small.txt")}, arc, arc, QString(), {}, true));
        QTest::qWait(500);
        // The other instance writes its new archive and puts it in the old one's place.
        const QString next = dir.filePath("t/next.zip");
        QVERIFY(QFile::copy(arc, next));
        QVERIFY(run("7z", {"a", "-bd", "-tzip", next, "theirs.txt"}, dir.filePath("t")));
        QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(arc).constData()) == 0);
        ::close(held);
        QTRY_VERIFY_WITH_TIMEOUT(!fs.IsOperationThreadRunning(), 120000);
        QCOMPARE(namesIn(arc), (QStringList{"keep.txt", "small.txt", "theirs.txt"}));
    }

    // An entry packed again (an inner archive written back) keeps the owner and group it had in
    // the tar, with their names; a file the user puts over it is the user's.
    void repackedEntryKeepsItsOwner_data()
    {
        QTest::addColumn<bool>("repacked");
        QTest::newRow("written back") << true;
        QTest::newRow("copied over it by the user") << false;
    }
    void repackedEntryKeepsItsOwner()
    {
        QFETCH(bool, repacked);
        QTemporaryDir dir;
        writeFile(dir.filePath("t/inner.zip"), "old inner");
        writeFile(dir.filePath("t/other.txt"), "other");
        writeFile(dir.filePath("new/inner.zip"), "new inner");
        const QString arc = dir.filePath("o.tar");
        QVERIFY(run("tar", {"--owner=alice:1234", "--group=staff:555", "-cf", arc, "inner.zip", "other.txt"},
                    dir.filePath("t")));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        if (repacked) {
            QVERIFY(fs.ReplaceEntry(dir.filePath("new/inner.zip"), QString()));
        } else {
            m_answers.answers << TQuestionAnswer{dmmrYes, {}};
            QVERIFY(fs.PutFiles({dir.filePath("new/inner.zip")}, arc, arc, QString(), {}, false));
        }
        QByteArray content;
        QVERIFY(run("tar", {"-xOf", arc, "inner.zip"}, {}, &content));
        QCOMPARE(content, QByteArray("new inner"));
        // "-rw-r--r-- 1234/555 9 2024-01-01 00:00 inner.zip", by number and by name.
        const auto ownerOf = [&](const QString &entry, bool numeric) {
            QByteArray listing;
            const QStringList args = numeric ? QStringList{"--numeric-owner", "-tvf", arc} : QStringList{"-tvf", arc};
            if (!run("tar", args, {}, &listing))
                return QString("<unreadable>");
            for (const QString &line : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts))
                if (line.endsWith(u' ' + entry))
                    return line.split(u' ', Qt::SkipEmptyParts).value(1);
            return QString("<missing>");
        };
        QCOMPARE(ownerOf("other.txt", true), QString("1234/555"));
        QCOMPARE(ownerOf("other.txt", false), QString("alice/staff"));
        if (repacked) {
            QCOMPARE(ownerOf("inner.zip", true), QString("1234/555"));
            QCOMPARE(ownerOf("inner.zip", false), QString("alice/staff"));
        } else {
            QCOMPARE(ownerOf("inner.zip", true), QString("%1/%2").arg(::getuid()).arg(::getgid()));
        }
    }

    // A change killed while it writes leaves the archive as it was and nothing beside it.
    void aKilledChangeLeavesNothingBehind()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/a.txt"), "a");
        const QString arc = dir.filePath("k.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", arc, "a.txt"}, dir.filePath("t")));
        const QByteArray before = readFile(arc);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QBT_CHILD_CHANGE", "1");
        env.insert("QBT_ARCHIVE", arc);
        env.insert("QBT_ADD", big());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Killed once the child holds a new file in the archive's folder.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
        bool writing = false;
        for (int i = 0; i < 2000 && !writing && child.state() == QProcess::Running; ++i) {
            for (const QString &fd :
                 QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
                char link[4096];
                const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), link, sizeof link);
                const QString target = QFile::decodeName(QByteArray(link, n > 0 ? int(n) : 0));
                if (target.startsWith(dir.path() + u'/') && target != arc && !target.startsWith(dir.filePath("t")))
                    writing = true;
            }
            if (!writing)
                QTest::qWait(5);
        }
        QVERIFY(writing);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(entriesOf(dir.path()), (QStringList{"k.zip", "t"}));
        QCOMPARE(readFile(arc), before);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QBT_CHILD_CHANGE"))
        return childChange();
    tst_ArchiveChanges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ArchiveChanges.moc"
