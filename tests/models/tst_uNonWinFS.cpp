// SPDX-License-Identifier: GPL-3.0-or-later
// The 7-Zip archive back-end on its operation thread, against the real engine, with archives made
// by 7z, GNU tar and python3's zipfile in real temporary folders.
#include "tests/TestProcesses.h"
#include "models/uNonWinFS.h"
#include "models/ArchiveEntryReader.h"

#include "common/DialogRunner.h"
#include "common/frmGetPassWord.h"
#include "platform/LargeBuffers.h"
#include "platform/TextCatalogue.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QLineEdit>
#include <QThread>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <malloc.h>
#include <memory>
#include <optional>
#include <utility>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qbtest::answerOperationQuestionsAs;
using qbtest::readFile;
using qbtest::recordPaths;
using qbtest::runArchiveThread;
using qbtest::runArchiveThreadOn;
using qbtest::ScriptedUser;
using qbtest::writeFile;

namespace
{

// The wrapper used for the outside tools that make and check archives. Callers put it inside
// QVERIFY, so a tool that fails ends the test there and not later, at an archive that was never
// made.
bool run(const QString &program, const QStringList &args, const QString &cwd = {}, QByteArray *out = nullptr)
{
    // WithErrors is passed for each tool run from here, and the caller's out pointer may stay null
    // when the text is not wanted.
    return qbtest::runTool(program, args, cwd, out, qbtest::ToolOutput::WithErrors);
}

// The script goes to the interpreter as one argument, with no shell between, so its quotes and
// line breaks need no shell escaping. Relative names inside the script are taken from cwd.
bool python(const QString &script, const QString &cwd)
{
    return run(QStringLiteral("python3"), {QStringLiteral("-c"), script}, cwd);
}

// Gives the paths below dir relative to it, folders and hidden names included, so that one
// comparison shows both missing and surplus files. A folder that does not exist gives an empty
// list, which the tests of refused or cancelled work rely on.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    // QDir::System brings in broken links and special files too. Without it a stray link left by
    // an extraction would go unseen.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The cut takes off dir and one slash, so dir must come without a slash at its end: with
    // "/t/out" (6 characters), "/t/out/a.txt" loses 7 and becomes "a.txt".
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    // The order in which a folder is read is not fixed, so the list is sorted; expected lists must
    // be written in the same order, ".dot" before "a.txt" and capitals before small letters.
    out.sort();
    return out;
}

// Everything the listing made of each record, in the order of the records.
QStringList listingAsMade(const TArcSevenZipNonWinFS &fs)
{
    // Flattens each record into one line joined by bars, so that two listings made in different
    // ways can be compared as plain text and the line that differs shows which field went wrong.
    QStringList out;
    for (const TFSItem *r : fs.records()) {
        const auto &e = r->EntryOrNone();
        const FILETIME t = r->EntryTime();
        out << QStringList{r->FullPath(), r->DisplayName, QString::number(r->IsFolder), QString::number(r->IsLink),
                           QString::number(r->FileData.dwFileAttributes, 16), QString::number(r->UnpackedSize()),
                           QString::number(e.PackSize), e.Method, e.HostOS, QString::number(e.FileCRC),
                           QString::number(e.UnpVer), QString::number(t.dwHighDateTime) + ':' + QString::number(t.dwLowDateTime),
                           QString::number(fs.LinksToFolder(const_cast<TFSItem *>(r)))}
                   .join(u'|');
    }
    // The warning is added even when it is empty, so the list is always one longer than the number
    // of records.
    out << fs.OpenWarning();
    return out;
}

// The threads of this process that read an archive's entries.
int entryReaders()
{
    // Finds the threads by the name the kernel keeps for each of them. That name is cut at 15
    // characters, and the one looked for has 11, so it can be compared whole once the line break
    // is trimmed.
    int readers = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        readers += readFile(QStringLiteral("/proc/self/task/%1/comm").arg(task)).trimmed() == "qb::Entries";
    return readers;
}

// The bytes written into the files below `dir`, those not yet named (open by this process) too.
qint64 bytesWrittenBelow(const QString &dir)
{
    // Adds two sums that cannot overlap: files that have a name below dir, found by walking it,
    // and files this process holds open without a name, found through its descriptors.
    qint64 bytes = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    // Entries here are links, and one whose target has no name any more counts as broken, so
    // QDir::System is needed for it to be listed.
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        // The size is asked through this link and not through its target's text: the kernel leads
        // the link to the open file itself, even though the path it shows does not exist.
        const QString link = QStringLiteral("/proc/self/fd/") + fd;
        // The slash after dir keeps a neighbour such as "out2" from being counted for "out". The "
        // (deleted)" ending is how the kernel marks an open file without a name; files that still
        // have one were counted by the walk above.
        if (QFile::symLinkTarget(link).startsWith(dir + u'/') && QFile::symLinkTarget(link).endsWith(QLatin1String(" (deleted)")))
            bytes += QFileInfo(link).size();
    }
    return bytes;
}

} // namespace

// Runs the operation's thread and clicks its window's Cancel once the first bytes are written (the
// worker waits for the click); the end the user is told (its text, and whether it is an error),
// none when it does not come within a minute.
static std::optional<std::pair<QString, bool>> endAfterCancelMidway(TTrdNonFS *thread)
{
    // The window and the control are taken from the thread before it starts, so that each hook is
    // in place when the first progress arrives.
    TfrmFileOpProgr *window = thread->progressWindow();
    // Answers the window's own "really abort?" check with yes; otherwise the click would wait for
    // a person.
    window->confirmAbort = [] { return true; };
    // The flag lives in the lambda, which is why that is mutable. The exchange returns the old
    // value: false at the first progress with bytes, so the click is made, and true from then on,
    // so later progress does not click again.
    thread->control()->onPublished = [window, clicked = false](const TOperationProgress &p) mutable {
        if (p.VolDone > 0 && !std::exchange(clicked, true))
            QMetaObject::invokeMethod(window, &TfrmFileOpProgr::btnCancelClick, Qt::BlockingQueuedConnection);
    };
    // Stays empty until the alert arrives. That lets the caller tell an operation that never ended
    // from one that ended with an empty text.
    std::optional<std::pair<QString, bool>> end;
    TfrmFileOpProgr::desktopAlert() = [&end](const QString &, const QString &text, bool error) {
        end = {text, error};
    };
    // The alert hook is shared by the whole program and the one above writes into a local
    // variable. The guard swaps in a handler that does nothing, so an alert that comes after the
    // return cannot write into a dead variable.
    const auto quiet = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
    // The wait that follows has to run the event loop and not merely sleep: the click is a
    // blocking call into the window's thread, so a sleeping test and a waiting worker would hold
    // each other up until the minute is over.
    thread->Resume();
    (void)QTest::qWaitFor([&end] { return end.has_value(); }, 60000);
    return end;
}

// The tests share one source tree, one temporary folder and one scripted user. Files put directly
// into the shared folder stay for the tests after it, so each of them needs a name of its own;
// tests that inspect a whole folder make a separate QTemporaryDir instead.
class tst_uNonWinFS : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the source tree and the archives put beside it can be
    // used by any later test.
    QTemporaryDir m_tmp;
    // Stands in for the person at the progress window: answers queued in it are what the operation
    // is told, and the questions put to it are kept for the checks.
    ScriptedUser m_user;
    QString path(const QString &name) const { return m_tmp.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in this slot skips the whole class, so without the engine the other tests are not
        // run at all, rather than failing one after the other.
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        // Freed memory is overwritten, so that a read of a freed back-end shows.
        mallopt(M_PERTURB, 0xa5);
        // Routes the questions of operations to m_user. A test that puts in a question dialog of
        // its own has to restore this one afterwards.
        answerOperationQuestionsAs(m_user);
        // The three files cover a small file, one large enough to need splitting and room on a
        // disk, and one in a hidden folder. Later tests compare against these exact contents, so a
        // change here changes their expected values.
        writeFile(path("src/a.txt"), "alpha");
        writeFile(path("src/sub/b.txt"), QByteArray(100000, 'b'));
        writeFile(path("src/.dot/c.txt"), "gamma");
    }

    // Runs before each test and before each data row, so answers left over from one row cannot be
    // used up by the next, and counts of questions start from zero.
    void init()
    {
        m_user.answers.clear();
        m_user.asked.clear();
        // By default the password question is cancelled. A test that needs a password replaces the
        // hook, and this line also removes a hook that such a test left behind.
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &) { return false; };
    }

    void detectsByContent_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("type");
        // 4 signature bytes and 18 zeros make the 22 bytes of a zip's end record, which is all
        // that an empty zip consists of. The next row has the same length and differs in the
        // signature alone, so length by itself cannot be what decides.
        QByteArray emptyZip = QByteArray::fromHex("504B0506") + QByteArray(18, 0);
        QTest::newRow("empty zip, 22 bytes") << emptyZip << int(atZip);
        QTest::newRow("22 bytes of a local header")
            << QByteArray::fromHex("504B0304") + QByteArray(18, 0) << int(atUnk);
        QTest::newRow("rar 4") << QByteArray::fromHex("526172211A0700CF9073") + QByteArray(40, 0)
                               << int(atRar);
        QTest::newRow("rar 5") << QByteArray::fromHex("526172211A070100") + QByteArray(40, 0) << int(atRar5);
        // The header is built to agree with itself: byte 8 holds 20, and the word SPAD stands at
        // offset 20. The opening word alone would not show that the detection follows that offset.
        QByteArray tape = QByteArray("TAPE") + QByteArray(60, 0);
        tape[8] = 20;
        tape.replace(20, 4, "SPAD");
        QTest::newRow("tape backup") << tape << int(atBkf);
        // One whole sector of zeros with the two mark bytes at its last places, 510 and 511; the
        // partition table in front of them stays empty.
        QByteArray mbr(512, 0);
        mbr[510] = char(0x55);
        mbr[511] = char(0xAA);
        QTest::newRow("mbr, first partition type 0") << mbr << int(atMBR);
        QTest::newRow("text") << QByteArray("just some words\n") << int(atUnk);
        // Shows that a magic at the start is not enough for a format whose magic is plain digits:
        // text that happens to begin with them must stay unknown.
        QTest::newRow("cpio's magic, then words")
            << QByteArray("070701 is how a new cpio header starts, and this is no header at all: ") + QByteArray(60, 'x')
            << int(atUnk);
        QTest::newRow("elf") << QByteArray::fromHex("7F454C46020101000000000000000000") + QByteArray(50, 0)
                             << int(atElf);
    }
    void detectsByContent()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, type);
        // Lets the detection read further parts on demand from memory, as it would from a file. A
        // read past the end gives fewer bytes or none, as at a file's end.
        const auto readAt = [&head](qint64 offset, qint64 count) { return head.mid(offset, count); };
        // Both sides are turned into int because the data column is one; a failure then prints the
        // two numbers.
        QCOMPARE(int(TArcSevenZipNonWinFS::DetectArchiveTypeOfData(head, readAt, head.size())), type);
    }

    // Uses files made by the real tools, where the test above uses bytes made by hand, and asks
    // one back-end object several times over, so a type found earlier must not colour the next
    // answer.
    void detectsRealArchives()
    {
        QVERIFY(run("7z", {"a", "-bd", path("d.7z"), "a.txt"}, path("src")));
        QVERIFY(run("tar", {"czf", path("d.tgz"), "a.txt"}, path("src")));
        QVERIFY(run("tar", {"cf", path("d.tar"), "a.txt"}, path("src")));
        QVERIFY(run("7z", {"a", "-bd", "-txz", path("d.xz"), "a.txt"}, path("src")));
        TArcSevenZipNonWinFS fs;
        QCOMPARE(fs.DetectArchiveType(path("d.7z")), at7z);
        // Asked right after the 7z detection, because the name follows the type that the object
        // detected.
        QCOMPARE(fs.GetPluginName(), QStringLiteral("Plugin/7zdll-7z"));
        QCOMPARE(fs.DetectArchiveType(path("d.tgz")), atGz);
        QCOMPARE(fs.DetectArchiveType(path("d.tar")), atTar);
        QCOMPARE(fs.DetectArchiveType(path("d.xz")), atXz);
        // A damaged start header is no 7z archive.
        QByteArray damaged = readFile(path("d.7z"));
        // Byte 20 lies in the part of the 32-byte start header that its own checksum covers. The
        // signature stays whole, so the refusal must come from the checksum and not from the first
        // bytes.
        damaged[20] = char(damaged[20] ^ 0x55);
        writeFile(path("damaged.7z"), damaged);
        QCOMPARE(fs.DetectArchiveType(path("damaged.7z")), atUnk);
        QVERIFY(!fs.CanYouHandleThis(path("src/a.txt")));
        // These values pin the capability masks, which are sums of single bits: 75 is 64+8+2+1,
        // zip's 79 is the same with 4 added, and 324 is 256+64+4. A new capability bit for one of
        // these types has to be entered here too.
        QCOMPARE(TArcSevenZipNonWinFS::CapsOfArchiveType(atGz), 75u);
        QCOMPARE(TArcSevenZipNonWinFS::CapsOfArchiveType(atChm), 324u);
        QCOMPARE(TArcSevenZipNonWinFS::CapsOfArchiveType(atZip), 79u);
    }

    // A Zstandard file is detected and read through the engine, under the name its extension
    // gives, and never offered for a change (the engine cannot write it).
    void readsZstandard()
    {
        QVERIFY(run("tar", {"--zstd", "-cf", path("z.tzst"), "a.txt"}, path("src")));
        TArcSevenZipNonWinFS fs;
        QCOMPARE(fs.DetectArchiveType(path("z.tzst")), atZstd);
        fs.OpenNonWinFS(path("z.tzst"));
        fs.SetPath(QString());
        // The engine sees one compressed stream and not the tar inside it, so the listing has a
        // single item, named z.tar after the archive's own name z.tzst.
        QVERIFY(fs.IsSingleStream());
        QCOMPARE(fs.ItemCount(), 1);
        QCOMPARE(fs.GetPArcQBItem(0)->FullPath(), QStringLiteral("z.tar"));
        // Changing and adding are separate capabilities, so each is checked for itself.
        QVERIFY(!fs.CompareCapsToNonFSCaps(fs.NonFSCaps(), nwcCanModify));
        QVERIFY(!fs.CompareCapsToNonFSCaps(fs.NonFSCaps(), nwcCanPut));
    }

    // A format without a handler (bkf) fails to open with the archive's error text.
    void formatWithoutHandlerFailsToOpen()
    {
        // The tape header from the detection test, so that the type is recognised and the failure
        // comes from opening it, not from an unknown type.
        QByteArray tape = QByteArray("TAPE") + QByteArray(100, 0);
        tape[8] = 20;
        tape.replace(20, 4, "SPAD");
        writeFile(path("t.bkf"), tape);
        TArcSevenZipNonWinFS fs;
        try {
            // Has to throw: if it returns, the next line fails the test and leaves it.
            fs.OpenNonWinFS(path("t.bkf"));
            QFAIL("opened");
        } catch (const sevenzip::E7zError &e) {
            // Compares the beginning alone, which leaves open what details follow the text.
            QVERIFY(e.text().startsWith(qbText("QBArcErrOpenArc")));
        }
    }

    void listsWithImpliedFolders()
    {
        // The tar gets the file sub/b.txt but no entry for sub itself, so the folder in the
        // listing has to be made from the file's path.
        QVERIFY(run("tar", {"cf", path("deep.tar"), "sub/b.txt", "a.txt"}, path("src")));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(path("deep.tar"));
        // Two entries give three records, the folder ahead of what it holds.
        QCOMPARE(recordPaths(fs), (QStringList{"a.txt", "sub/", "sub/b.txt"}));
        // The root shows a.txt and sub; the file inside sub is not counted there.
        fs.SetPath(QString());
        QCOMPARE(fs.ItemCount(), 2);
        // A path that does not exist falls back to the deepest folder that does: "nothing" is not
        // in sub, so the position becomes "sub/", with its one file shown.
        fs.SetPath(QStringLiteral("/sub/nothing/deeper"));
        QCOMPARE(fs.Path(), QStringLiteral("sub/"));
        QCOMPARE(fs.ItemCount(), 1);
        // Backslashes and colons are name characters here.
        QVERIFY(python(
            "import zipfile\nwith zipfile.ZipFile('w.zip','w') as z:\n z.writestr('x\\\\y:z.txt','1')\n",
            m_tmp.path()));
        TArcSevenZipNonWinFS zip;
        zip.OpenNonWinFS(path("w.zip"));
        // The four backslashes in the script's C++ text reach Python as two and the entry's name
        // as one, the same single backslash as in this expected value. Nothing may be cut at it or
        // at the colon.
        QCOMPARE(recordPaths(zip), QStringList{"x\\y:z.txt"});
    }

    // Closing lets go of the archive's files at once; what the engine read is freed beside the
    // caller (a zip's entries are an allocation or more each), after the releases before it.
    void closingClosesTheFilesAtOnceAndFreesTheEngineBeside()
    {
        // A thousand entries make the engine's data worth freeing away from the caller; the count
        // comes back at the end, when the listing is checked.
        QVERIFY(python("import zipfile\nwith zipfile.ZipFile('closed.zip','w') as z:\n"
                       " [z.writestr('f%d.txt' % i, '1') for i in range(1000)]\n",
                       m_tmp.path()));
        // The kernel shows resolved paths for open files. If the temporary folder were reached
        // through a link, the plain path would never match and the count would be zero from the
        // start.
        const QString archive = QFileInfo(path("closed.zip")).canonicalFilePath();
        // Counts this process's descriptors that lead to the archive, which shows the closing from
        // outside the back-end.
        const auto filesOpen = [&archive] {
            int open = 0;
            for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
                open += fd.symLinkTarget() == archive;
            return open;
        };
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(archive);
        QVERIFY(filesOpen() > 0);
        // Watches the engine object without keeping it alive; a shared pointer here would itself
        // prevent the release being tested.
        const std::weak_ptr<sevenzip::I7zInArchive> engine = fs.InArchive;
        // Shared with the background job and with the guard, because the job may still be looking
        // at the flag when this function has returned.
        auto held = std::make_shared<std::atomic<bool>>(true);
        // Lets the job go also when a check in between fails and returns early; otherwise it would
        // go on waiting and hold up the releases behind it.
        const auto letGo = qScopeGuard([held] { *held = false; });
        // Takes up the background release first. What is handed over by the close below must queue
        // behind this job, so the engine stays observable for as long as held is true. The
        // abandoned flag gives the job a second way to end.
        releaseInBackground([held](const std::atomic<bool> &abandoned) {
            while (*held && !abandoned)
                QThread::msleep(1);
        });
        fs.CloseNonWinFS();
        // Must hold while the background job is still stuck, which proves that closing the files
        // does not wait for the freeing.
        QCOMPARE(filesOpen(), 0);
        QVERIFY(!engine.expired());
        *held = false;
        // With the job let go the queue moves on, and the release happens on another thread at a
        // moment of its own, so the check is repeated for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(engine.expired(), 30000);
        QCOMPARE(recordPaths(fs).size(), 1000); // the listing stays
    }

    // In the window the engine's reading is freed a moment after the close, once the listing is
    // shown: freed at once, beside the listing, it took the heap from the listing's last steps.
    void engineReadingIsFreedOnceTheListingIsShown()
    {
        QVERIFY(python("import zipfile\nwith zipfile.ZipFile('shown.zip','w') as z:\n"
                       " [z.writestr('f%d.txt' % i, '1') for i in range(1000)]\n",
                       m_tmp.path()));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(path("shown.zip"));
        // Taken before the close, while the back-end still has the engine to point at.
        const std::weak_ptr<sevenzip::I7zInArchive> engine = fs.InArchive;
        fs.CloseNonWinFS();
        // Runs the event loop for 200 milliseconds, time in which an immediate release would have
        // come through. The delay before the release therefore has to be longer than this.
        QTest::qWait(200);
        QVERIFY(!engine.expired());
        // The release has to come in the end, by way of the event loop that this check keeps
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(engine.expired(), 30000);
    }

    void entryPathsAsListed_data()
    {
        // The first column is the name as the archive stores it, the second the path that the
        // listing must show for it.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("listed");
        QTest::newRow("plain") << "a/b.txt" << "a/b.txt";
        QTest::newRow("slashes around") << "/a/b/" << "a/b";
        // Nothing is left of this name, so the path is empty; the same goes for the lone dot
        // below.
        QTest::newRow("only a slash") << "/" << "";
        QTest::newRow("dot slash") << "./x" << "x";
        QTest::newRow("dot inside") << "a/./b" << "a/b";
        QTest::newRow("dot at the end") << "a/." << "a";
        QTest::newRow("dot alone") << "." << "";
        QTest::newRow("double slash") << "a//b" << "a/b";
        QTest::newRow("double slash at the end") << "a//" << "a";
        // A dot goes only when it is a whole part of the path; in ".a" or "b." it belongs to the
        // name.
        QTest::newRow("dot names") << ".a/b./.c" << ".a/b./.c";
        // Parts that climb are kept, not resolved. Extraction has to see them in order to refuse
        // them.
        QTest::newRow("climbing stays") << "../x/.." << "../x/..";
    }

    void entryPathsAsListed()
    {
        QFETCH(QString, stored);
        // Compares with the column called "listed" of the current row.
        QTEST(TArcSevenZipNonWinFS::EntryFullPath(stored), "listed");
    }

    // The path index of the records: found by their paths, the first of a path kept, also once
    // the table has grown past the room made for it.
    void pathIndexFindsEveryPath()
    {
        // Owns the records, while the vector after it holds plain pointers in listing order. The
        // owner has to outlive both that vector and the index.
        std::vector<std::unique_ptr<TFSItem>> records;
        std::vector<TFSItem *> listed;
        // Appends a record to both vectors, so that its position is listed.size() - 1 right after
        // the call; the insert below depends on this order.
        const auto make = [&](const QString &path) {
            records.push_back(std::make_unique<TFSItem>());
            records.back()->SetFullPath(path);
            listed.push_back(records.back().get());
            return records.back().get();
        };
        // The index is built over the still empty vector and later given positions in it, so it
        // sees what is appended afterwards. The vector must stay in place for as long as the index
        // is used.
        TArchivePathIndex index(listed);
        // Room for 4 paths against the 500 that come, so the table must grow several times, and
        // what was entered before has to be found after each growth.
        index.reserve(4);
        QHash<QString, TFSItem *> first;
        for (int i = 0; i < 1000; ++i) {
            // The folder follows from the file number, so i = 3 and i = 503 both give "d3/f3". The
            // first 500 rounds bring new paths and the last 500 repeat them.
            const QString path = QStringLiteral("d%1/f%2").arg(i % 500 % 7).arg(i % 500); // every path twice
            TFSItem *record = make(path);
            // Returns the record that already had this path, or null for a new one. The hash
            // beside it keeps the same rule and serves as the expected answer.
            TFSItem *before = index.insert(listed.size() - 1);
            QCOMPARE(before, first.value(path));
            if (!before)
                first.insert(path, record);
        }
        QCOMPARE(first.size(), 500);
        // Repeated paths must not add to the count: 1000 inserts leave 500.
        QCOMPARE(index.size(), size_t(first.size()));
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            QCOMPARE(index.value(it.key()), it.value());
        // "d0" occurs as a folder in the paths but was never inserted itself; the index must not
        // make up parents.
        QVERIFY(!index.contains(QStringLiteral("d0")));
        QVERIFY(!index.contains(QString()));
        // After clearing, even a path that was found a moment ago must be gone.
        index.clear();
        QVERIFY(!index.contains(first.cbegin().key()));
    }

    // A record that shares its folder is indexed by that folder and its name: the same path as a
    // record that keeps its whole path, and another path where only the slash moved.
    void pathIndexTakesFolderAndName()
    {
        std::vector<std::unique_ptr<TFSItem>> records;
        std::vector<TFSItem *> listed;
        // No room is reserved here, so the index also has to work from its initial state.
        TArchivePathIndex index(listed);
        TFSItem *const none = nullptr;
        // Builds a record in one of the two forms and inserts it, giving back the earlier record
        // of the same path or null.
        const auto insert = [&](const QString &folder, const QString &name) {
            records.push_back(std::make_unique<TFSItem>());
            TFSItem &r = *records.back();
            r.FileData.cFileName = r.DisplayName = name;
            // A null folder means that the record keeps its whole path itself. An empty folder
            // that is not null means the root, shared like any other folder, so the test is isNull
            // and not isEmpty.
            if (folder.isNull())
                r.SetFullPath(name);
            else
                r.SetFullPathInFolder(PListedFolder(new TListedFolder(folder)));
            listed.push_back(&r);
            return index.insert(listed.size() - 1);
        };
        // Position 0 is a/bc and position 1 is ab/c: the same letters with the slash moved, so an
        // index that just ran folder and name together would take them for one path.
        QCOMPARE(insert(QStringLiteral("a"), QStringLiteral("bc")), none);
        QCOMPARE(insert(QStringLiteral("ab"), QStringLiteral("c")), none);
        // The whole path "a/bc" must meet the record made of "a" and "bc", so both forms have to
        // hash and compare alike.
        QCOMPARE(insert(QString(), QStringLiteral("a/bc")), listed[0]);
        QCOMPARE(insert(QStringLiteral(""), QStringLiteral("x")), none); // the root
        // A name in the root folder has no slash in front of it: it equals the plain path "x",
        // which is at position 3.
        QCOMPARE(insert(QString(), QStringLiteral("x")), listed[3]);
        // The same name in another folder is a new path, so the name alone may not decide either.
        QCOMPARE(insert(QStringLiteral("a"), QStringLiteral("x")), none);
        // Lookups use the position of the first record. The repeats at 2 and 4 were reported but
        // must not have taken the places of 0 and 3.
        QCOMPARE(index.value(QStringLiteral("ab/c")), listed[1]);
        QCOMPARE(index.value(QStringLiteral("x")), listed[3]);
        QCOMPARE(index.value(QStringLiteral("a/x")), listed[5]);
        QCOMPARE(listed[5]->FullPath(), QStringLiteral("a/x"));
        QCOMPARE(listed[3]->FullPath(), QStringLiteral("x"));
        // The comparison without building the path must follow the same rule for the root: "x"
        // matches and "/x" does not.
        QVERIFY(listed[3]->FullPathIs(QStringLiteral("x")) && !listed[3]->FullPathIs(QStringLiteral("/x")));
        QVERIFY(!index.contains(QStringLiteral("/x")));
    }

    // An archive's entries are found and listed by their paths wherever they lie, a name longer
    // than the list shows included.
    void listsEntriesByFolderAndName()
    {
        // With "ab/" in front the path has 303 characters, so a lookup through a shortened display
        // name would miss it.
        const QString longName = QString(300, u'n');
        // The folder "a" gets an entry of its own while "ab" is known only from its files; both
        // must be found and listed alike.
        QVERIFY(python(QStringLiteral("import zipfile\nwith zipfile.ZipFile('f.zip','w') as z:\n z.writestr('a/', '')\n"
                                      " for n in ['a/a','a/bc','ab/c','ab/") +
                           longName + QStringLiteral("','x']: z.writestr(n, n)\n"),
                       m_tmp.path()));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(path("f.zip"));
        for (const QString &p : {QStringLiteral("a"), QStringLiteral("a/a"), QStringLiteral("a/bc"), QStringLiteral("ab"),
                                 QStringLiteral("ab/c"), QStringLiteral("ab/") + longName, QStringLiteral("x")}) {
            // Looked up without a slash at the end, for folders as well as for files.
            const TFSItem *r = fs.recordOf(p);
            QVERIFY2(r && r->FullPath() == p, qPrintable(p));
        }
        // "a/b" is only the beginning of "a/bc", and a lookup must not be content with that.
        QVERIFY(!fs.recordOf(QStringLiteral("a/b")));
        // Changes into the folder and gives the paths shown there. They are sorted, so the display
        // order is not part of this test.
        const auto shown = [&fs](const QString &folder) {
            fs.SetPath(folder);
            QStringList names;
            for (const TFSItem *r : fs.displayed())
                names << r->FullPath();
            names.sort();
            return names;
        };
        QCOMPARE(shown(QString()), (QStringList{"a", "ab", "x"}));
        QCOMPARE(shown(QStringLiteral("/a")), (QStringList{"a/a", "a/bc"}));
        QCOMPARE(shown(QStringLiteral("/ab")), (QStringList{"ab/c", "ab/" + longName}));
        // The folder tree's questions.
        QStringList listed;
        // With false as the second argument the files are listed too; a holds nothing but files.
        QVERIFY(fs.EnumerateSubFolders(QStringLiteral("/a"), false, true, true, listed));
        QCOMPARE(listed, (QStringList{"a/a", "a/bc"}));
        // With true the file x is left out. The same list is passed again and must hold just the
        // new names, so the call replaces its content.
        QVERIFY(fs.EnumerateSubFolders(QString(), true, true, true, listed));
        QCOMPARE(listed, (QStringList{"a", "ab"}));
        QVERIFY(fs.HasSubFolder(QString()));
        QVERIFY(!fs.HasSubFolder(QStringLiteral("/a")));
    }

    // An archive's entries read on a thread of their own beside the records made of them list
    // as those read in turn: entry for entry, in several parts, with the folders the paths
    // imply, a path twice, odd names, links, entries without a place and the texts most entries
    // share.
    void entriesReadAlongsideListAsReadInTurn_data()
    {
        // The three rows share one set of archives, each read by a different handler of the
        // engine.
        QTest::addColumn<QString>("archive");
        QTest::newRow("tar") << "alongside.tar";
        QTest::newRow("zip") << "alongside.zip";
        QTest::newRow("7z") << "alongside.7z";
    }

    void entriesReadAlongsideListAsReadInTurn()
    {
        QFETCH(QString, archive);
        const QString tar = path("alongside.tar");
        // Whichever row runs first makes all the archives, and the others find them. The tar is
        // the mark, so a row run by itself works too.
        if (!QFile::exists(tar)) {
            // 7,000 files in 50 folders that have no entry of their own, and odd ones between.
            QVERIFY(python(
                "import tarfile, io\n"
                "def add(t, name, data=b'x', **kw):\n"
                " i = tarfile.TarInfo(name); i.size = len(data); i.mtime = 1000000 + len(name)\n"
                " for k, v in kw.items(): setattr(i, k, v)\n"
                " if not i.isreg(): i.size = 0\n"
                " t.addfile(i, io.BytesIO(data) if i.isreg() else None)\n"
                "with tarfile.open('alongside.tar', 'w', format=tarfile.PAX_FORMAT, encoding='utf-8',"
                " errors='surrogateescape') as t:\n"
                " for n in range(7000):\n"
                "  add(t, 'd%d/f%d.txt' % (n % 50, n), b'y' * (n % 7))\n"
                "  if n == 1500: add(t, 'd3/f3.txt', b'again')\n"
                "  if n == 2100: add(t, 'odd/\\udcff\\udcfe name\\nline \\U0001F600 a\\\\b')\n"
                "  if n == 2500: add(t, 'odd/link', type=tarfile.SYMTYPE, linkname='../d1')\n"
                "  if n == 3000: add(t, 'odd/hard', type=tarfile.LNKTYPE, linkname='d2/f2.txt')\n"
                "  if n == 3500: add(t, './dotted//x', b'z')\n"
                "  if n == 4000: add(t, '../climbs', b'z')\n",
                m_tmp.path()));
            // The tar is unpacked merely to give 7z something to pack. The closing "true" keeps
            // tar's exit status, which may complain about the odd names, from failing the step.
            QVERIFY(run("sh", {"-c", "mkdir -p unpacked && tar -xf alongside.tar -C unpacked 2>/dev/null; true"},
                        m_tmp.path()));
            // A file that is also a folder on another path, and a pipe: the tar alone holds them.
            QVERIFY(python("import tarfile, io\nwith tarfile.open('alongside.tar', 'a') as t:\n"
                           " i = tarfile.TarInfo('d7/f7.txt/below'); i.size = 1; t.addfile(i, io.BytesIO(b'z'))\n"
                           " i = tarfile.TarInfo('odd/pipe'); i.type = tarfile.FIFOTYPE; t.addfile(i)\n",
                           m_tmp.path()));
            // The zip repeats d3/f3.txt with other content, for the path that occurs twice, and
            // has a name outside ASCII. The accented letters are put in by C++, the last character
            // by Python's own escape.
            QVERIFY(python("import zipfile\nwith zipfile.ZipFile('alongside.zip', 'w') as z:\n"
                           " for n in range(7000): z.writestr('d%d/f%d.txt' % (n % 50, n), 'y' * (n % 7))\n"
                           " z.writestr('d3/f3.txt', 'again')\n"
                           " z.writestr('odd/\u00e9t\u00e9 \\U0001F600.txt', 'z')\n",
                           m_tmp.path()));
            QVERIFY(run("7z", {"a", "-bd", "-ms=1m", path("alongside.7z"), "."}, path("unpacked")));
        }
        // The threshold is a setting of the whole program, so the old value is kept and put back
        // by the guard, also when a comparison fails and returns early.
        const std::uint32_t alongsideBefore = TArchiveEntryReader::alongsideFrom();
        const auto restore = qScopeGuard([alongsideBefore] { TArchiveEntryReader::setAlongsideFrom(alongsideBefore); });
        // Opens the archive with a fresh back-end, so nothing of one reading can be carried into
        // the other. The threshold is the number of entries from which a second thread reads them.
        const auto listing = [&](std::uint32_t alongsideFrom) {
            TArchiveEntryReader::setAlongsideFrom(alongsideFrom);
            TArcSevenZipNonWinFS fs;
            fs.OpenNonWinFS(path(archive));
            return listingAsMade(fs);
        };
        // No archive reaches the largest possible threshold, so this reading is done in turn and
        // serves as the pattern; a threshold of 1 below puts the same archive on the second
        // thread.
        const QStringList inTurn = listing(std::numeric_limits<std::uint32_t>::max());
        // Makes sure that the archive really fills more than three parts. With a single part the
        // handing over from thread to thread would not be tested.
        QVERIFY(inTurn.size() > 3 * int(TArchiveEntryReader::EntriesPerPart));
        const QStringList alongside = listing(1);
        // The listing's back-end is gone by now, and its reading thread has to be gone with it.
        QCOMPARE(entryReaders(), 0);
        QCOMPARE(alongside.size(), inTurn.size());
        // The sizes were found equal before this, so the index is valid in both lists; comparing
        // line by line names the first record that differs.
        for (int k = 0; k < inTurn.size(); ++k)
            QCOMPARE(alongside[k], inTurn[k]);
    }

    // A name the engine gives that cannot be read, midway through a large archive, ends its
    // listing with the engine's error whether the entries are read beside the records or in turn;
    // the reading thread is gone by then.
    void engineErrorMidwayEndsTheListing()
    {
        // Entry 4000 of 6000 gets a name of 20000 times "d/" and then "long", 40,004 characters in
        // all, so thousands of good entries have been read before the failure.
        QVERIFY(python("import tarfile, io\n"
                       "with tarfile.open('longname.tar', 'w', format=tarfile.PAX_FORMAT) as t:\n"
                       " for n in range(6000):\n"
                       "  name = ('d/' * 20000 + 'long') if n == 4000 else 'f%d' % n\n"
                       "  i = tarfile.TarInfo(name); t.addfile(i, io.BytesIO(b''))\n",
                       m_tmp.path()));
        const std::uint32_t alongsideBefore = TArchiveEntryReader::alongsideFrom();
        const auto restore = qScopeGuard([alongsideBefore] { TArchiveEntryReader::setAlongsideFrom(alongsideBefore); });
        // The first round reads in turn and the second on the separate thread; the same checks
        // hold for both.
        for (const std::uint32_t alongsideFrom : {std::numeric_limits<std::uint32_t>::max(), std::uint32_t(1)}) {
            TArchiveEntryReader::setAlongsideFrom(alongsideFrom);
            TArcSevenZipNonWinFS fs;
            // Stays empty if nothing is thrown, and the comparison with the expected text then
            // fails, so no separate check for a missing exception is needed.
            QString error;
            try {
                fs.OpenNonWinFS(path("longname.tar"));
            } catch (const sevenzip::E7zError &e) {
                error = e.text();
            }
            QCOMPARE(error, qbText("QB7zErrNameTooLong").arg(sevenzip::MaxEngineTextLength));
            // The text must also stay with the back-end, for callers that ask it after the
            // failure.
            QCOMPARE(fs.GetLastErrorMsg(), error);
            // The entries read before the bad one are dropped, so a half listing is never taken
            // for a whole one.
            QCOMPARE(fs.records().size(), size_t(0));
            QCOMPARE(entryReaders(), 0);
        }
    }

    void listingKeepsCrcAndNamesSingleStreams()
    {
        QVERIFY(run("7z", {"a", "-bd", path("crc.7z"), "a.txt"}, path("src")));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(path("crc.7z"));
        // The value is above 2,147,483,647, so it is compared as a 64-bit number; in a signed
        // 32-bit one it would turn negative.
        QCOMPARE(fs.records().front()->EntryOrNone().FileCRC, qint64(0xd0e0396a)); // CRC-32 of "alpha"
        QVERIFY(fs.GetItemsProperties(true, nullptr).contains("7zdll-7z"));
        // A gzip stream without a stored name is named after the archive.
        QVERIFY(run("sh", {"-c", "gzip -n -c a.txt > " + path("noname.tgz")}, path("src")));
        // gzip's -n leaves the name out of the stream, so the entry is named after noname.tgz,
        // with the ending that a tgz holds: noname.tar.
        TArcSevenZipNonWinFS gz;
        gz.OpenNonWinFS(path("noname.tgz"));
        QCOMPARE(recordPaths(gz), QStringList{"noname.tar"});
    }

    // Each entry shows its own block's method, also where blocks of several methods alternate
    // with entries that have no block (empty files, folders).
    void methodsOfSeveralBlocks()
    {
        // Files of one repeated letter, each going into a block with another method, and between
        // them empty files that get no block. A method counted per entry and not per block would
        // slip by one at the first empty file.
        writeFile(path("blocks/one.txt"), QByteArray(5000, 'o'));
        writeFile(path("blocks/empty1"), {});
        writeFile(path("blocks/two.txt"), QByteArray(5000, 't'));
        writeFile(path("blocks/sub/three.txt"), QByteArray(5000, 'h'));
        writeFile(path("blocks/empty2"), {});
        const QString arc = path("blocks.7z");
        // Three separate runs on the same archive, each with another method: blocks already there
        // are kept, so the archive ends up with three kinds.
        QVERIFY(run("7z", {"a", "-bd", "-m0=LZMA2", arc, "one.txt", "empty1"}, path("blocks")));
        QVERIFY(run("7z", {"a", "-bd", "-m0=PPMd", arc, "two.txt", "empty2"}, path("blocks")));
        QVERIFY(run("7z", {"a", "-bd", "-m0=BZip2", arc, "sub"}, path("blocks")));
        QByteArray slt;
        QVERIFY(run("7z", {"l", "-slt", arc}, {}, &slt));
        // The expected methods are read from the 7z tool's own listing, so the test does not
        // depend on how a version of it writes them, such as a dictionary size after the name.
        QMap<QString, QString> expected;
        QString entry;
        // In this listing a Path line opens an entry and its Method line follows. The cuts of 7
        // and 9 are the lengths of "Path = " and "Method = ".
        for (const QByteArray &line : slt.split('\n')) {
            if (line.startsWith("Path = "))
                entry = QString::fromUtf8(line.mid(7).trimmed());
            else if (line.startsWith("Method = ") && !entry.isEmpty())
                expected[entry] = QString::fromUtf8(line.mid(9).trimmed());
        }
        expected.remove(arc); // the archive's own block
        // Three files with content, two empty ones and the folder sub. The count guards against a
        // listing that was not understood, which would make the final comparison empty on both
        // sides.
        QCOMPARE(expected.size(), 6);
        QCOMPARE(QSet<QString>(expected.cbegin(), expected.cend()).size(), 4); // three, and none

        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QMap<QString, QString> listed;
        // Takes over the paths that the tool listed too; an entry the back-end lacks is then
        // missing from the map, and the comparison shows it.
        for (const TFSItem *record : fs.records())
            if (expected.contains(record->FullPath()))
                listed[record->FullPath()] = record->EntryOrNone().Method;
        QCOMPARE(listed, expected);
    }

    void extractsThroughTheThread_data()
    {
        QTest::addColumn<QString>("maker");
        // The commands run in a shell, with %1 replaced by the archive's path. They name .dot
        // outright, so that the hidden folder is packed.
        QTest::newRow("7z") << "7z a -bd %1 a.txt sub .dot";
        QTest::newRow("zip") << "7z a -bd -tzip %1 a.txt sub .dot";
        QTest::newRow("tar") << "tar cf %1 a.txt sub .dot";
    }
    void extractsThroughTheThread()
    {
        QFETCH(QString, maker);
        QTemporaryDir dir;
        // The ending .arc says nothing about the format, so each row is also opened by its content
        // alone.
        const QString arc = dir.filePath("x.arc");
        QVERIFY(run("sh", {"-c", maker.arg(arc)}, path("src")));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        const QString dest = dir.filePath("out");
        // An empty selection means the whole archive. The argument before the last is false for
        // work in the foreground, where the call returns once the operation has ended.
        QVERIFY(fs.GetFiles({}, arc, dest, QString(), QString(), {}, false, false));
        QCOMPARE(filesBelow(dest), (QStringList{".dot", ".dot/c.txt", "a.txt", "sub", "sub/b.txt"}));
        QCOMPARE(readFile(dest + "/sub/b.txt"), QByteArray(100000, 'b'));
        // The thread has been counted out by the time a foreground call returns.
        QCOMPARE(fs.ThreadRunningCount, 0);
        // A selection: only the folder sub.
        const QString dest2 = dir.filePath("out2");
        // Selecting a folder brings what is below it, and the folder keeps its place under the
        // destination.
        QVERIFY(fs.GetFiles({"sub"}, arc, dest2, QString(), QString(), {}, false, false));
        QCOMPARE(filesBelow(dest2), (QStringList{"sub", "sub/b.txt"}));
        // In the background: the call returns at once, the end handler counts the thread out.
        const QString dest3 = dir.filePath("out3");
        // Set by the end handler. It has to outlive the background thread, which the wait below
        // makes sure of.
        bool ended = false;
        QVERIFY(fs.GetFiles(
            {"a.txt"}, arc, dest3, QString(), QString(), [&ended] { ended = true; }, true, false));
        // Counted when the thread is started and not when it first runs, so the count is right as
        // soon as the call returns.
        QCOMPARE(fs.ThreadRunningCount, 1);
        // The end is delivered through the event loop, which this wait keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(!fs.IsOperationThreadRunning(), 30000);
        QVERIFY(ended);
        QCOMPARE(readFile(dest3 + "/a.txt"), QByteArray("alpha"));
    }

    // The answers to an existing destination, each as the user gives it.
    // The operation's end may refresh the pane, which drops the back-end that started the
    // operation before its wait returns: the answer is still the thread's own.
    void foregroundOutcomeOutlivesTheBackEnd_data()
    {
        // Both outcomes are needed: with just one of them, a fixed return value or one left over
        // in freed memory could look right by chance.
        QTest::addColumn<bool>("refused");
        QTest::newRow("extracted") << false;
        QTest::newRow("destination refused") << true;
    }
    void foregroundOutcomeOutlivesTheBackEnd()
    {
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString arc = dir.filePath("x.zip");
        QVERIFY(run("7z", {"a", "-bd", "-tzip", arc, "a.txt"}, path("src")));
        // A file where the destination folder belongs cannot be written into.
        const QString dest = dir.filePath("out");
        if (refused)
            writeFile(dest, "a file");
        // Held by a pointer so that it can be destroyed in the middle of its own call.
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(arc);
        // A reference to the program-wide hook, so assigning to it replaces the wait for everyone.
        // The original is copied first and put back by the guard.
        auto &wait = TArcSevenZipNonWinFS::foregroundWait();
        const auto original = wait;
        auto restore = qScopeGuard([&] { wait = original; });
        // Waits as usual and then drops the back-end, just as a refreshed pane would, while
        // GetFiles is still on the call stack.
        wait = [&](TTrdNonFS *thread, const std::function<bool()> &finished) {
            original(thread, finished);
            fs.reset();
        };
        // The call goes through a plain pointer because fs is emptied during it. After the wait
        // GetFiles may not touch its members; freed memory is overwritten in these tests, so such
        // a read would show.
        TArcSevenZipNonWinFS *backEnd = fs.get();
        const bool done = backEnd->GetFiles({"a.txt"}, arc, dest, QString(), QString(), {}, false, true);
        // Proves that the replaced wait was really used; otherwise the test would pass without
        // having tested anything.
        QVERIFY(!fs);
        QCOMPARE(done, !refused);
        if (!refused)
            QCOMPARE(readFile(dest + "/a.txt"), QByteArray("alpha"));
    }
    void collisionAnswers_data()
    {
        // The queued answers, the content that each file must have afterwards, and how often the
        // user may be asked.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QByteArray>("aAfter");
        QTest::addColumn<QByteArray>("bAfter");
        QTest::addColumn<int>("questions");
        // Answers apply one at a time, in the archive's order: a.txt is asked first and replaced,
        // sub/b.txt second and kept. The "to all" rows need one answer for both files, so a second
        // question would be a mistake.
        QTest::newRow("yes, no") << QList<int>{dmmrYes, dmmrNo} << QByteArray("alpha") << QByteArray("old b")
                                 << 2;
        QTest::newRow("no to all") << QList<int>{dmmrNoToAll} << QByteArray("old a") << QByteArray("old b")
                                   << 1;
        QTest::newRow("yes to all") << QList<int>{dmmrYesToAll} << QByteArray("alpha")
                                    << QByteArray(100000, 'b') << 1;
    }
    void collisionAnswers()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QByteArray, aAfter);
        QFETCH(QByteArray, bAfter);
        QFETCH(int, questions);
        QTemporaryDir dir;
        const QString arc = dir.filePath("c.7z");
        QVERIFY(run("7z", {"a", "-bd", arc, "a.txt", "sub/b.txt"}, path("src")));
        writeFile(dir.filePath("out/a.txt"), "old a");
        writeFile(dir.filePath("out/sub/b.txt"), "old b");
        // The answers are used up in the order in which they are queued here.
        for (int a : answers)
            m_user.answers << TQuestionAnswer{TDlgMessModalResult(a), {}};
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        // The return value is not checked, since the rows differ in whether anything was left out;
        // the files and the number of questions decide.
        fs.GetFiles({}, arc, dir.filePath("out"), QString(), QString(), {}, false, false);
        QCOMPARE(m_user.asked.size(), questions);
        QCOMPARE(readFile(dir.filePath("out/a.txt")), aAfter);
        QCOMPARE(readFile(dir.filePath("out/sub/b.txt")), bAfter);
        // Neither a partial file nor a second copy under another name may stay beside the two,
        // whatever the answers were.
        QCOMPARE(filesBelow(dir.filePath("out")), (QStringList{"a.txt", "sub", "sub/b.txt"}));
    }

    // Nothing leaves the destination: "..", absolute names, links out, paths through links.
    void staysBeneathTheDestination()
    {
        // Each hostile entry is paired with a check below. Good entries lie between them, to show
        // that one refusal does not stop the rest.
        QTemporaryDir dir;
        const QString zip = dir.filePath("evil.zip");
        QVERIFY(
            python(QStringLiteral("import zipfile\nz=zipfile.ZipFile('%1','w')\n"
                                  "def link(name,target):\n i=zipfile.ZipInfo(name); i.create_system=3; "
                                  "i.external_attr=(0o120777<<16); z.writestr(i,target)\n"
                                  "z.writestr('../up.txt','x')\nz.writestr('/abs.txt','x')\nlink('absl','/"
                                  "etc')\nlink('climb','../../outside')\n"
                                  "link('inner','ok.txt')\nlink('dirlink','%2')\nz.writestr('dirlink/"
                                  "through.txt','x')\nz.writestr('ok.txt','fine')\n"
                                  "z.writestr('realdir/','')\nlink('inlink','realdir')\nz.writestr('inlink/"
                                  "passes.txt','x')\nz.close()\n")
                       .arg(zip, dir.filePath("target")),
                   dir.path()));
        // dirlink points at this folder by its absolute path and a later entry goes through that
        // link. If it were followed, through.txt would appear here.
        QDir().mkpath(dir.filePath("target"));
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(zip);
        // Two levels deep on purpose: "../up.txt" would land in d1 and "../../outside" beside it,
        // both still inside this test's own folder, where they can be looked for without harm.
        const QString dest = dir.filePath("d1/d2");
        // False although several entries come out, because others were refused.
        QVERIFY(!fs.GetFiles({}, zip, dest, QString(), QString(), {}, false, false));
        // The ordinary file is written even though it comes after refused entries.
        QCOMPARE(readFile(dest + "/ok.txt"), QByteArray("fine"));
        // A link that stays inside is made; Qt gives its target as an absolute path, hence the
        // comparison with the full name.
        QCOMPARE(QFileInfo(dest + "/inner").symLinkTarget(), dest + "/ok.txt");
        QVERIFY(!QFileInfo::exists(dir.filePath("d1/up.txt")));
        QVERIFY(!QFileInfo(dest + "/absl").isSymLink());
        QVERIFY(!QFileInfo(dest + "/climb").isSymLink());
        QVERIFY(QDir(dir.filePath("target")).isEmpty());
        // A later entry whose path passes through a link is refused, even a link that stays inside.
        QVERIFY(QFileInfo(dest + "/inlink").isSymLink());
        // inlink leads to realdir, so inlink/passes.txt would turn up here if it were written
        // through the link.
        QVERIFY(!QFileInfo::exists(dest + "/realdir/passes.txt"));
        // The operation ends with the error question and its log, never as a success.
        QVERIFY(!m_user.asked.isEmpty());
        // The error question comes last, after the entries are through, and its log must name the
        // refused ones; climb is taken as a sample.
        const TOperationQuestion &last = m_user.asked.last();
        QCOMPARE(last.key, QStringLiteral("msgError"));
        QVERIFY(last.buttons.contains(btViewLog));
        QVERIFY(last.log.contains("climb"));
        // The names of files still being written contain ".qbpart", so none of those may be left
        // either.
        QVERIFY(!filesBelow(dest).join(' ').contains(".qbpart"));
    }

    // An existing file is replaced, never written through (a link stays pointing at the old data).
    void replacesRatherThanWritesThrough()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("r.7z");
        QVERIFY(run("7z", {"a", "-bd", arc, "a.txt"}, path("src")));
        // This file lies outside the destination and is what a careless write through the link
        // would change.
        writeFile(dir.filePath("precious"), "keep me");
        QDir().mkpath(dir.filePath("out"));
        // The destination already has the name a.txt, but as a link to the file above. Opening it
        // for writing would follow the link.
        QVERIFY(::symlink(QFile::encodeName(dir.filePath("precious")).constData(),
                          QFile::encodeName(dir.filePath("out/a.txt")).constData()) == 0);
        // The link counts as an existing file, so the user is asked, and agrees to replace it.
        m_user.answers << TQuestionAnswer{dmmrYes, {}};
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.GetFiles({}, arc, dir.filePath("out"), QString(), QString(), {}, false, false));
        QCOMPARE(readFile(dir.filePath("precious")), QByteArray("keep me"));
        // The link is gone and a real file has its name, so what was replaced is the name and not
        // the content behind it.
        QVERIFY(!QFileInfo(dir.filePath("out/a.txt")).isSymLink());
        QCOMPARE(readFile(dir.filePath("out/a.txt")), QByteArray("alpha"));
    }

    // A wrong or refused password leaves the old file and no partial one; the user who cancels
    // the password question is asked nothing more.
    void passwordsAndCancel()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("p.7z");
        // Without the option that encrypts names the listing is readable, so opening asks nothing
        // and the password is first needed when data comes out.
        QVERIFY(run("7z", {"a", "-bd", "-psecret", arc, "a.txt", "sub"}, path("src")));
        writeFile(dir.filePath("out/a.txt"), "old");
        // Returns true, meaning that the user typed something, with a password that does not fit;
        // returning false would mean a cancel.
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &pw) {
            pw = "wrong";
            return true;
        };
        m_user.answers << TQuestionAnswer{dmmrYes, {}} << TQuestionAnswer{dmmrYes, {}};
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QVERIFY(!fs.GetFiles({}, arc, dir.filePath("out"), QString(), QString(), {}, false, false));
        // The user had agreed to the replacement, yet the old file must survive: it may be given
        // up only once the new content has proved right.
        QCOMPARE(readFile(dir.filePath("out/a.txt")), QByteArray("old"));
        QCOMPARE(filesBelow(dir.filePath("out")).filter("qbpart"), QStringList());

        int asked = 0;
        // The same back-end goes on after the failure, so the wrong password must not be kept for
        // the second try.
        TTrdNonFS::passwordPrompt() = [&asked](const QString &, QString &pw) {
            ++asked;
            pw = "secret";
            return true;
        };
        m_user.answers << TQuestionAnswer{dmmrYes, {}};
        QVERIFY(fs.GetFiles({}, arc, dir.filePath("out"), QString(), QString(), {}, false, false));
        // Two files are encrypted and one question is enough for both.
        QCOMPARE(asked, 1);
        QCOMPARE(readFile(dir.filePath("out/a.txt")), QByteArray("alpha"));

        // The user cancels the password question: aborted, nothing left half-written.
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &) { return false; };
        // Cleared so that the check below sees just the questions that follow the cancelled
        // prompt.
        m_user.asked.clear();
        QVERIFY(!fs.GetFiles({}, arc, dir.filePath("out3"), QString(), QString(), {}, false, false));
        QCOMPARE(m_user.keys(), QStringList());
        // Looks for names with "txt" in them, so files of the archive are excluded while folders
        // already made may stay.
        QCOMPARE(filesBelow(dir.filePath("out3")).filter(QRegularExpression("txt")), QStringList());
    }

    // The Cancel of the progress window, midway through an extraction, ends it quietly: no box
    // after the user's own stop, the end tells an operation not completed, and the file cut short
    // is not left.
    void cancelOfTheWindowEndsQuietly()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("big.7z");
        // 48 << 20 is 50,331,648 bytes. Random data does not shrink and is stored without
        // compression below, so the work is long enough to be caught after its first bytes.
        QVERIFY(python("import os\nopen('big.bin','wb').write(os.urandom(48 << 20))\nopen('z.txt','w').write('z')\n",
                       dir.path()));
        QVERIFY(run("7z", {"a", "-bd", "-mx0", arc, "big.bin", "z.txt"}, dir.path()));
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(arc);
        // The thread takes over the back-end, and fs is empty afterwards. The empty list again
        // stands for the whole archive.
        TTrdNonFS *thread = NewExtractionThread(std::move(fs), {}, arc, dir.filePath("out"), QString(), {}, true, false);
        const std::optional<std::pair<QString, bool>> end = endAfterCancelMidway(thread);
        QVERIFY(end.has_value());
        // No question was put, though the operation did not complete: the user who stopped it
        // knows why.
        QCOMPARE(m_user.keys(), QStringList());
        QVERIFY(end->second);
        QVERIFY2(end->first.startsWith(qbText("QBOpsEndError")), qPrintable(end->first));
        // The cut file is removed, and z.txt, which comes after it, was never begun.
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
    }

    // The Cancel of the progress window, midway through writing an archive, ends as a cancelled
    // extraction does: no box, the end tells an operation not completed, and nothing half written
    // is left or takes an archive's name (an archive changed keeps its old content whole).
    void cancelWhileWritingEndsQuietly_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("existing"); // a.7z holds z.txt (and in/big.bin to delete from) before
        QTest::newRow("create") << int(opInsert) << false;
        QTest::newRow("create over an archive") << int(opInsert) << true;
        QTest::newRow("add") << int(opAddToExisting) << true;
        QTest::newRow("delete") << int(opDeleteItems) << true;
    }

    void cancelWhileWritingEndsQuietly()
    {
        QFETCH(int, operation);
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString arc = dir.filePath("a.7z");
        QVERIFY(python("import os\nos.mkdir('in')\nopen('in/big.bin','wb').write(os.urandom(48 << 20))\n"
                       "open('z.txt','w').write('z')\n",
                       dir.path()));
        // Deleting needs the large file inside the archive, the other operations need it beside
        // it.
        const bool deleting = operation == opDeleteItems;
        // For the deletion z.txt goes and in/big.bin stays, so the large entry has to be carried
        // over into the new archive, and that is the work being cancelled.
        if (existing)
            QVERIFY(run("7z", deleting ? QStringList{"a", "-bd", "-mx0", arc, "z.txt", "in/big.bin"}
                                       : QStringList{"a", "-bd", "-mx0", arc, "z.txt"},
                        dir.path()));
        // The whole content before the operation, kept so that the archive can be compared byte
        // for byte afterwards.
        const QByteArray before = existing ? readFile(arc) : QByteArray();

        auto *thread = new TTrdNonFS;
        thread->Operation = TThreadOperation(operation);
        thread->setOperationTitle(QStringLiteral("QBOpsTrdArchive"));
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        // Creation takes its sources and its target from the compression settings and needs no
        // opened archive; the other operations change the one that fs has open.
        if (operation == opInsert) {
            thread->FCompressionInfos.ArcFormat = at7z;
            thread->FCompressionInfos.optComprLvl = 1;
            thread->FCompressionInfos.OriginalItems = {dir.filePath("in/big.bin")};
            thread->FCompressionInfos.DestMask = arc;
            // Overwriting is agreed beforehand, so no question comes up when the archive exists.
            // One would be counted by the check that nothing was asked.
            thread->ActOnExistingDestination = nonwinfs::aqSilent;
            thread->DoOverwrite = true;
        } else {
            fs->OpenNonWinFS(arc);
            // A deletion names a path inside the archive, an addition a file on the disk.
            thread->aSrcFullPath = deleting ? QStringList{"z.txt"} : QStringList{dir.filePath("in/big.bin")};
            thread->aSrcGiven = true;
            thread->aContainerPath = arc;
            thread->adstFullPath = arc;
        }
        // The last step before starting, since fs is given away here.
        thread->NonWinFSObject = std::move(fs);
        const std::optional<std::pair<QString, bool>> end = endAfterCancelMidway(thread);
        QVERIFY(end.has_value());
        QCOMPARE(m_user.keys(), QStringList());
        QVERIFY(end->second);
        QVERIFY2(end->first.startsWith(qbText("QBOpsEndError")), qPrintable(end->first));
        // Nothing of it is on the disk, and the end counts it so.
        QVERIFY2(end->first.contains("0 of 1 items done, 1 not done."), qPrintable(end->first));
        // Written in sorted order, as filesBelow gives it. "a.7z" sorts before "in" and therefore
        // goes to the front when the archive existed; a temporary file beside it would break the
        // comparison.
        QStringList left = {"in", "in/big.bin", "z.txt"};
        if (existing)
            left.prepend("a.7z");
        QCOMPARE(filesBelow(dir.path()), left);
        if (existing)
            QVERIFY(readFile(arc) == before);
    }

    // A pause holds the engine where it is: nothing more is written into the destination until
    // the work resumes, and the work then ends whole.
    void pauseHoldsTheEngine_data()
    {
        // Extraction writes the unpacked file below the watched folder and creation writes the new
        // archive there, so the same measurement serves both.
        QTest::addColumn<int>("operation");
        QTest::newRow("extraction") << int(opExtract);
        QTest::newRow("creation") << int(opInsert);
    }

    void pauseHoldsTheEngine()
    {
        QFETCH(int, operation);
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(python("import os\nos.mkdir('in')\nopen('in/big.bin','wb').write(os.urandom(48 << 20))\n",
                       dir.path()));
        auto *thread = new TTrdNonFS;
        thread->Operation = TThreadOperation(operation);
        thread->setOperationTitle(QStringLiteral("QBOpsTrdExtract"));
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        if (operation == opInsert) {
            thread->FCompressionInfos.ArcFormat = at7z;
            thread->FCompressionInfos.optComprLvl = 1;
            thread->FCompressionInfos.OriginalItems = {dir.filePath("in/big.bin")};
            // The target lies in out, where the bytes are counted; the source stays outside, so
            // that it is not counted with them.
            thread->FCompressionInfos.DestMask = out + "/n.7z";
        } else {
            const QString arc = dir.filePath("a.7z");
            // Packed with BZip2, so the engine has to decode the data rather than copy it, and the
            // pause falls into real work.
            QVERIFY(run("7z", {"a", "-bd", "-mx1", "-m0=BZip2", arc, "in/big.bin"}, dir.path()));
            fs->OpenNonWinFS(arc);
            thread->aContainerPath = arc;
            thread->adstFullPath = out;
        }
        thread->NonWinFSObject = std::move(fs);
        TfrmFileOpProgr *window = thread->progressWindow();
        const auto control = thread->control();
        // Paused as the user does, once the first bytes are done.
        control->onPublished = [window, paused = false](const TOperationProgress &p) mutable {
            // The click is a blocking call from the working thread: it goes on only after the
            // window has taken the pause. The flag makes it happen once, so the resumed work is
            // not paused again.
            if (p.VolDone > 0 && !std::exchange(paused, true))
                QMetaObject::invokeMethod(window, &TfrmFileOpProgr::BtnPauseClick, Qt::BlockingQueuedConnection);
        };
        // Three states: empty while the work runs, then false for a good end or true for an error.
        // Tested without the star it only says whether the end has come.
        std::optional<bool> endedInError;
        TfrmFileOpProgr::desktopAlert() = [&endedInError](const QString &, const QString &, bool error) {
            endedInError = error;
        };
        const auto quiet = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
        thread->Resume();
        // Also stops waiting if the operation ended before it could be paused, instead of sitting
        // out the minute.
        QTRY_VERIFY_WITH_TIMEOUT(control->isPaused() || endedInError, 60000);
        // The pause being set does not mean that the worker has reached it. Measuring before it
        // stands still would count bytes still on their way.
        QVERIFY(control->waitForWorkerAtPause(30000));
        // Counts open files without a name too, since the work may be written into one before it
        // gets its final name.
        const qint64 held = bytesWrittenBelow(out);
        // Gives an engine that had not really stopped a second and a half to write more.
        QTest::qWait(1500);
        QCOMPARE(bytesWrittenBelow(out), held);
        QVERIFY(!endedInError);
        window->btnResumeClick();
        QTRY_VERIFY_WITH_TIMEOUT(endedInError.has_value(), 60000);
        // With the star this is the value: the end that came was not an error.
        QVERIFY(!*endedInError);
        // A pause must leave no gap: the extracted file is compared with its source, and the new
        // archive is tested by the 7z tool.
        if (operation == opExtract)
            QCOMPARE(readFile(out + "/in/big.bin"), readFile(dir.filePath("in/big.bin")));
        else
            QVERIFY(run("7z", {"t", "-bd", out + "/n.7z"}, dir.path()));
    }

    // The box at the end of an extraction comes over the whole work done: the window behind it
    // reads 100%, not what its last refresh showed.
    void endBoxComesOverTheWholeWork()
    {
        QTemporaryDir dir;
        QVERIFY(python("import os\nopen('a.bin','wb').write(os.urandom(4 << 20))\nopen('b.bin','wb').write(os.urandom(4 << 20))\n",
                       dir.path()));
        const QString arc = dir.filePath("bad.zip");
        // Stored without compression, so a changed byte in the archive is the same single changed
        // byte in the file, and nothing but the checksum notices it.
        QVERIFY(run("7z", {"a", "-bd", "-tzip", "-mx0", arc, "a.bin", "b.bin"}, dir.path()));
        // A byte of the first entry's data changed: its CRC fails, the second comes out whole.
        QByteArray bytes = readFile(arc);
        // The header in front of the first entry's data is far shorter than 1000 bytes and a.bin
        // has 4 MB, so this byte surely belongs to its data.
        bytes[1000] = char(~bytes[1000]);
        writeFile(arc, bytes);
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(arc);
        auto *thread = new TTrdNonFS;
        thread->Operation = opExtract;
        thread->setOperationTitle(QStringLiteral("QBOpsTrdExtract"));
        thread->aContainerPath = arc;
        thread->adstFullPath = dir.filePath("out");
        thread->NonWinFSObject = std::move(fs);
        // A copy of the dialog that initTestCase installed. The tests after this one need it back,
        // which the guard sees to.
        const auto scripted = TfrmFileOpProgr::questionDialog();
        const auto restore = qScopeGuard([&scripted] { TfrmFileOpProgr::questionDialog() = scripted; });
        QList<int> shown;
        // Reads the bar at the very moment the box would open, and answers OK without showing
        // anything.
        TfrmFileOpProgr::questionDialog() = [&shown](QWidget *window, const TOperationQuestion &) {
            shown << static_cast<TfrmFileOpProgr *>(window)->GgGenerale->value();
            return TQuestionAnswer{dmmrOK, {}};
        };
        bool ended = false;
        TfrmFileOpProgr::desktopAlert() = [&ended](const QString &, const QString &, bool) { ended = true; };
        const auto quiet = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
        thread->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        // One box in all, with the bar at 100. A bar left at its last refresh would show less.
        QCOMPARE(shown, QList<int>{100});
        // The damaged first entry did not keep the second from coming out whole.
        QCOMPARE(readFile(dir.filePath("out/b.bin")), readFile(dir.filePath("b.bin")));
    }

    // An extraction that its destination refuses stops at the first entry: the box tells it (OK
    // alone, nothing is left to decide) and the end counts every entry as not done, naming the first
    // with the system's reason.
    void extractionRefusedByItsDestination()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for the mount");
        QTemporaryDir dir;
        const QString mnt = dir.filePath("mnt");
        QDir().mkpath(mnt);
        // Root may write whatever the permission bits say, so a destination that refuses him has
        // to be a file system mounted read-only.
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", MS_RDONLY, "size=100k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        // Made after dir and therefore run before it: the mount is gone when the temporary folder
        // is removed.
        const auto unmount = qScopeGuard([&mnt] { ::umount(QFile::encodeName(mnt).constData()); });
        QStringList names;
        for (int i = 1; i <= 12; ++i) {
            // Two digits with a leading zero keep the names in order, so e01.txt is the first
            // entry, the one that the end text must name.
            names << QStringLiteral("e%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            writeFile(dir.filePath("t/" + names.last()), "entry");
        }
        const QString arc = dir.filePath("twelve.7z");
        QVERIFY(run("7z", QStringList{"a", "-bd", arc} + names, dir.filePath("t")));
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(arc);
        auto *thread = new TTrdNonFS;
        thread->Operation = opExtract;
        thread->setOperationTitle(QStringLiteral("QBOpsTrdExtract"));
        thread->aContainerPath = arc;
        thread->adstFullPath = mnt;
        thread->NonWinFSObject = std::move(fs);
        std::optional<QString> end;
        TfrmFileOpProgr::desktopAlert() = [&end](const QString &, const QString &text, bool) { end = text; };
        const auto quiet = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
        // Cleared so that the count below covers this operation alone.
        m_user.asked.clear();
        thread->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(end.has_value(), 60000);
        // One question for twelve entries: the operation stops and does not ask again for each of
        // them.
        QCOMPARE(m_user.asked.size(), 1);
        QVERIFY(m_user.asked.first().buttons == TBtnTypes{btOK});
        QVERIFY(m_user.asked.first().text.endsWith(qbText("QBOpsTrdErrTermination")));
        QCOMPARE(QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // All twelve are counted as not done although just the first was tried. The system's
        // reason after the dash is not compared, as its wording depends on the system.
        QVERIFY2(end->contains("0 of 12 items done, 12 not done.\ne01.txt - "), qPrintable(*end));
    }

    // Without a replacement prompt, the operation's progress window asks from the worker thread
    // and the typed password opens the archive.
    void progressWindowAsksThePassword()
    {
        QTemporaryDir dir;
        const QString arc = dir.filePath("w.7z");
        QVERIFY(run("7z", {"a", "-bd", "-psecret", arc, "a.txt"}, path("src")));
        // With no hook set the thread falls back on its progress window, which is the way that the
        // other tests bypass.
        TTrdNonFS::passwordPrompt() = nullptr;
        bool onGuiThread = false, fromProgressWindow = false;
        // Works the password dialog when it opens. It notes the thread and the parent window
        // first, types the password and presses the button.
        ScopedModalDialogRunner runner([&](QDialog &d) {
            onGuiThread = QThread::currentThread() == qApp->thread();
            fromProgressWindow = qobject_cast<TfrmFileOpProgr *>(d.parentWidget()) != nullptr;
            static_cast<TformGetPassword &>(d).TntEdTypePwd->setText("secret");
            return pressDialogButton(d, "btnOK");
        });
        TArcSevenZipNonWinFS fs;
        // The names are not encrypted, so this asks nothing and the dialog comes from the
        // extraction.
        fs.OpenNonWinFS(arc);
        QVERIFY(fs.GetFiles({}, arc, dir.filePath("out"), QString(), QString(), {}, false, false));
        // A dialog may be used only on the GUI thread, so the worker has to hand the question over
        // and wait for the answer.
        QVERIFY(onGuiThread && fromProgressWindow);
        QCOMPARE(readFile(dir.filePath("out/a.txt")), QByteArray("alpha"));
    }

    // Encrypted names: the listing asks the password.
    void opensEncryptedNames()
    {
        const QString arc = path("names.7z");
        // -mhe=on encrypts the list of names as well, so the archive cannot even be listed without
        // the password.
        QVERIFY(run("7z", {"a", "-bd", "-psecret", "-mhe=on", arc, "a.txt"}, path("src")));
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &pw) {
            pw = "secret";
            return true;
        };
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(arc);
        QCOMPARE(recordPaths(fs), QStringList{"a.txt"});
        // The password stays with the back-end, so later work on the archive need not ask again.
        QCOMPARE(fs.Password, QStringLiteral("secret"));
        // A change keeps the names encrypted.
        QVERIFY(runArchiveThreadOn(m_user, arc, opCreateDir, {"folder"}, {}, "secret"));
        QByteArray listing;
        // Listing without the right password has to fail. If it worked, the rewritten archive
        // would have its names in the clear.
        QVERIFY(!run("7z", {"l", "-p", arc}, {}, &listing));
        QVERIFY(run("7z", {"l", "-psecret", arc}, {}, &listing));
        QVERIFY(listing.contains("folder"));
    }

    // Creation in the seven writable formats, read back by 7z itself.
    void createsArchives_data()
    {
        // The last column marks the formats that hold one compressed stream; these get one source
        // file and are not changed afterwards.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("single");
        QTest::newRow("7z") << int(at7z) << "n.7z" << false;
        QTest::newRow("zip") << int(atZip) << "n.zip" << false;
        QTest::newRow("tar") << int(atTar) << "n.tar" << false;
        QTest::newRow("wim") << int(atWim) << "n.wim" << false;
        QTest::newRow("gz") << int(atGz) << "n.gz" << true;
        QTest::newRow("bz2") << int(atBz2) << "n.bz2" << true;
        QTest::newRow("xz") << int(atXz) << "n.xz" << true;
    }
    void createsArchives()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(bool, single);
        QTemporaryDir dir;
        TCompressionInfo ci;
        ci.ArcFormat = TArchiveType(format);
        // The sources lie in the shared tree, and each is stored under its last name: a.txt and
        // sub, not the full path.
        ci.OriginalItems =
            single ? QStringList{path("src/a.txt")} : QStringList{path("src/a.txt"), path("src/sub")};
        ci.DestMask = dir.filePath(name);
        QVERIFY(runArchiveThread(m_user, opInsert, std::make_unique<TArcSevenZipNonWinFS>(), {}, {}, {}, ci));
        QTemporaryDir check;
        // An independent reader, so a mistake that the back-end makes alike in writing and reading
        // would still show.
        QVERIFY(run("7z", {"x", "-bd", "-y", dir.filePath(name)}, check.path()));
        // The name of the unpacked file depends on the format, as not each of them stores one, so
        // the file is taken by being the only one.
        if (single) {
            QCOMPARE(filesBelow(check.path()).size(), 1);
            QCOMPARE(readFile(check.filePath(filesBelow(check.path()).first())), QByteArray("alpha"));
        } else {
            QCOMPARE(readFile(check.filePath("a.txt")), QByteArray("alpha"));
            QCOMPARE(readFile(check.filePath("sub/b.txt")), QByteArray(100000, 'b'));
        }
        // Sound as made: opening it raises no warning.
        {
            TArcSevenZipNonWinFS made;
            made.OpenNonWinFS(dir.filePath(name));
            QCOMPARE(made.OpenWarning(), QString());
        }
        // And it opens and changes through the back-end.
        if (!single) {
            // A change rewrites the archive just made, which shows that its own output is accepted
            // as input.
            QVERIFY(runArchiveThreadOn(m_user, dir.filePath(name), opDeleteItems, {"a.txt"}));
            TArcSevenZipNonWinFS after;
            after.OpenNonWinFS(dir.filePath(name));
            QCOMPARE(recordPaths(after), (QStringList{"sub/", "sub/b.txt"}));
        }
    }

    void createsVolumesAndSelfExtractors()
    {
        QTemporaryDir dir;
        TCompressionInfo ci;
        ci.ArcFormat = at7z;
        // Level 0 stores the data. The 100,000 equal bytes would otherwise shrink to almost
        // nothing and fit into one volume.
        ci.optComprLvl = 0;
        ci.OriginalItems = {path("src/sub")};
        ci.DestMask = dir.filePath("v.7z");
        ci.optSplitVolumes = true;
        // One size given for all volumes: a little over 100,000 bytes make two of 40,000 and a
        // smaller third, so v.7z.003 is the last.
        ci.optVolumesSizes = {40000};
        QVERIFY(runArchiveThread(m_user, opInsert, std::make_unique<TArcSevenZipNonWinFS>(), {}, {}, {}, ci));
        QVERIFY(QFile::exists(dir.filePath("v.7z.003")));
        // The name without a number must not exist, neither as a joined archive nor as an empty
        // file.
        QVERIFY(!QFile::exists(dir.filePath("v.7z")));
        QCOMPARE(QFileInfo(dir.filePath("v.7z.001")).size(), 40000);
        TArcSevenZipNonWinFS fs;
        // Opening the first volume has to find the others by itself, because the list of entries
        // stands at the end of a 7z archive.
        fs.OpenNonWinFS(dir.filePath("v.7z.001"));
        QCOMPARE(recordPaths(fs), (QStringList{"sub/", "sub/b.txt"}));
        QCOMPARE(fs.OpenWarning(), QString()); // the first volume is no archive cut short

        // The module comes with the p7zip package. Without it the volumes have been tested and the
        // rest is skipped.
        if (!QFile::exists("/usr/lib/p7zip/7zCon.sfx"))
            QSKIP("no self-extracting module");
        TCompressionInfo sfx;
        sfx.ArcFormat = at7z;
        sfx.CreateSFX = true;
        sfx.OriginalItems = {path("src/a.txt")};
        sfx.DestMask = dir.filePath("self");
        QVERIFY(runArchiveThread(m_user, opInsert, std::make_unique<TArcSevenZipNonWinFS>(), {}, {}, {}, sfx));
        QVERIFY(QFileInfo(dir.filePath("self")).isExecutable());
        // Runs the new file as a program, which needs both the module in front and the archive
        // behind it to be whole.
        QVERIFY(run(dir.filePath("self"), {"-y", "-o" + dir.filePath("sfxout")}, dir.path()));
        QCOMPARE(readFile(dir.filePath("sfxout/a.txt")), QByteArray("alpha"));
    }

    // Renames compare exactly: folder a is not ab, a case-only change is a rename, and entries
    // below a folder known only from their paths follow it.
    void renamesInPlace()
    {
        QTemporaryDir dir;
        // a, ab and A are three different folders, which needs a file system that tells capitals
        // apart.
        writeFile(dir.filePath("t/a/x.txt"), "x");
        writeFile(dir.filePath("t/ab/y.txt"), "y");
        writeFile(dir.filePath("t/A/z.txt"), "z");
        const QString arc = dir.filePath("ren.zip");
        QVERIFY(python(QStringLiteral("import zipfile\nwith zipfile.ZipFile('%1','w') as z:\n"
                                      " z.write('t/a/x.txt','a/x.txt')\n z.write('t/ab/y.txt','ab/y.txt')\n "
                                      "z.write('t/A/z.txt','A/z.txt')\n")
                           .arg(arc),
                       dir.path()));
        ::chmod(QFile::encodeName(arc).constData(), 0640);
        // Each rename opens the archive anew, so it works on what the one before it wrote.
        auto rename = [&](const QString &from, const QString &to) {
            return runArchiveThreadOn(m_user, arc, opRenameItems, {from}, to);
        };
        QVERIFY(rename("a", "b"));
        TArcSevenZipNonWinFS after;
        after.OpenNonWinFS(arc);
        // Only a became b. ab merely begins with the same letter, and A differs in case, so both
        // keep their names, and x.txt has followed its folder.
        QCOMPARE(recordPaths(after), (QStringList{"A/", "A/z.txt", "ab/", "ab/y.txt", "b/", "b/x.txt"}));
        QVERIFY(rename("b/x.txt", "b/X.txt"));
        after.OpenNonWinFS(arc);
        QVERIFY(recordPaths(after).contains("b/X.txt"));
        struct stat st;
        // The archive was given mode 0640 above. A change writes a new file in its place, so the
        // mode has to be carried over.
        QCOMPARE(::stat(QFile::encodeName(arc).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0640u);
        // Temporary files of a change begin with "QB" and lie beside the archive; none may remain.
        QCOMPARE(filesBelow(dir.path()).filter(QRegularExpression("^QB")), QStringList());
    }

    void deletesAndAddsInPlace()
    {
        QTemporaryDir dir;
        // "doc" is also the end of "mydoc", so a deletion that compared only a part of the path
        // would take both folders.
        writeFile(dir.filePath("t/doc/f.txt"), "f");
        writeFile(dir.filePath("t/mydoc/file.txt"), "g");
        const QString arc = dir.filePath("del.7z");
        QVERIFY(run("7z", {"a", "-bd", arc, "doc", "mydoc"}, dir.filePath("t")));
        // Gives back whether the operation succeeded. The two calls below whose result is not used
        // are judged by the archive's content or by the question put.
        auto op = [&](TThreadOperation kind, const QStringList &src, const QString &dst = {}) {
            return runArchiveThreadOn(m_user, arc, kind, src, dst);
        };
        QVERIFY(op(opDeleteItems, {"doc"}));
        TArcSevenZipNonWinFS after;
        after.OpenNonWinFS(arc);
        QCOMPARE(recordPaths(after), (QStringList{"mydoc/", "mydoc/file.txt"}));

        // The destination is the archive's path with the folder inside it appended, so the
        // operation must find out where the archive ends.
        QVERIFY(op(opAddToExisting, {path("src/a.txt"), path("src/.dot")}, arc + "/mydoc"));
        after.OpenNonWinFS(arc);
        // The hidden folder comes in with its content, and the file that was there before stays.
        QCOMPARE(recordPaths(after),
                 (QStringList{"mydoc/", "mydoc/.dot/", "mydoc/.dot/c.txt", "mydoc/a.txt", "mydoc/file.txt"}));

        // Everything exists already and the answer is "No to all": nothing is written.
        const QByteArray before = readFile(arc);
        m_user.answers << TQuestionAnswer{dmmrNoToAll, {}};
        op(opAddToExisting, {path("src/a.txt")}, arc + "/mydoc");
        QCOMPARE(readFile(arc), before);

        // Both levels are missing, and one operation makes them.
        QVERIFY(op(opCreateDir, {"new/deeper"}));
        after.OpenNonWinFS(arc);
        QVERIFY(recordPaths(after).contains("new/deeper/"));
        // Cleared first, so that the message found below belongs to the second attempt, at a
        // folder that exists by now.
        m_user.asked.clear();
        op(opCreateDir, {"new/deeper"});
        QVERIFY(m_user.keys().contains("msgSimpleMessageOK"));
    }

    // A single-stream format takes one file only.
    void singleFileFormatsRefuseASecondFile()
    {
        QTemporaryDir dir;
        const QString gz = dir.filePath("one.gz");
        // The file is given to gzip by name, so the name a.txt is stored in the stream. The
        // replacement further down depends on it.
        QVERIFY(run("sh", {"-c", "gzip -c a.txt > " + gz}, path("src")));
        // Another name would mean a second file in the archive, so it is refused, not used as a
        // replacement.
        QVERIFY(!runArchiveThreadOn(m_user, gz, opAddToExisting, {path("src/sub/b.txt")}));
        // Told with the archive it refuses.
        QCOMPARE(m_user.asked.last().text, qbText("QBErrArcOnlyOneFile") + "\r\n" + gz);

        // Its one file replaced by a file of the same name is allowed.
        writeFile(dir.filePath("new/a.txt"), "a new alpha");
        // Putting in a file of the same name is a replacement, and that asks first; the answer has
        // to be queued before the operation runs.
        m_user.answers << TQuestionAnswer{dmmrYes, {}};
        QVERIFY(runArchiveThreadOn(m_user, gz, opAddToExisting, {dir.filePath("new/a.txt")}));
        QByteArray content;
        // Unpacked by gzip itself, which shows that the stream was rewritten as a whole and not
        // extended.
        QVERIFY(run("sh", {"-c", "gzip -dc " + gz}, {}, &content));
        QCOMPARE(content, QByteArray("a new alpha"));
    }

    // Slots follow each record's engine index: an unnamed entry left out of the listing does not
    // shift the later ones.
    void slotsFollowEngineIndexes()
    {
        // In the engine the entries are first 0, unnamed 1, third 2 and fourth 3, while the
        // listing has three records. Taken by its place among those, third.txt would be number 1,
        // and the unnamed entry would be deleted in its stead.
        QTemporaryDir dir;
        const QString zip = dir.filePath("gap.zip");
        QVERIFY(python(
            QStringLiteral("import zipfile\nwith zipfile.ZipFile('%1','w') as z:\n"
                           " z.writestr('first.txt','1')\n z.writestr(zipfile.ZipInfo(''),'unnamed')\n "
                           "z.writestr('third.txt','3')\n z.writestr('fourth.txt','4')\n")
                .arg(zip),
            dir.path()));
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(zip);
        QCOMPARE(recordPaths(*fs), (QStringList{"first.txt", "fourth.txt", "third.txt"}));
        QVERIFY(runArchiveThread(m_user, opDeleteItems, std::move(fs), {"third.txt"}));
        QByteArray listing;
        QVERIFY(run(
            "python3",
            {"-c", QStringLiteral("import zipfile;print(sorted(zipfile.ZipFile('%1').namelist()))").arg(zip)},
            {}, &listing));
        // Read with Python because the back-end does not list the unnamed entry: it must still be
        // there, and third.txt alone must be gone.
        QCOMPARE(listing.trimmed(), QByteArray("['', 'first.txt', 'fourth.txt']"));
    }

    // A path the archive holds twice is deleted with both its entries.
    void deletesEveryEntryOfAPath()
    {
        QTemporaryDir dir;
        const QString tar = dir.filePath("twice.tar");
        QVERIFY(run("tar", {"cf", tar, "a.txt", "sub/b.txt"}, path("src")));
        // tar's r appends without looking for the name, so the archive now holds a.txt at two
        // places.
        QVERIFY(run("tar", {"rf", tar, "a.txt"}, path("src")));
        TArcSevenZipNonWinFS before;
        before.OpenNonWinFS(tar);
        // Makes sure that both entries are known as records of this path before the deletion is
        // tried.
        QCOMPARE(before.recordsOf("a.txt").size(), 2);
        QVERIFY(runArchiveThreadOn(m_user, tar, opDeleteItems, {"a.txt"}));
        TArcSevenZipNonWinFS after;
        after.OpenNonWinFS(tar);
        // Had just one of the two been deleted, a.txt would still be listed.
        QCOMPARE(recordPaths(after), (QStringList{"sub/", "sub/b.txt"}));
    }

    // A change that cannot complete leaves the archive byte for byte and no temporary file.
    void failedChangesLeaveTheArchiveWhole()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for the mounts");
        QTemporaryDir dir;
        const QString mnt = dir.filePath("mnt");
        QDir().mkpath(mnt);
        // A small file system of its own, so that a full disk can be produced without filling the
        // real one.
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=600k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        const QString arc = mnt + "/full.7z";
        // Stored without compression, so the archive is a little over 100,000 bytes, and rewriting
        // it needs about as much again.
        QVERIFY(run("7z", {"a", "-bd", "-mx0", arc, "sub/b.txt", "a.txt"}, path("src")));
        const QByteArray original = readFile(arc);
        // Fills the disk up to about 60 KB: 614,400 bytes less the archive and less 61,440. The
        // copy of over 100,000 bytes cannot fit, though it can begin, so the failure comes in the
        // middle of writing.
        writeFile(mnt + "/filler", QByteArray(600 * 1024 - original.size() - 60 * 1024, 'f'));
        // Opens the archive afresh for each change and runs the operation directly on the test's
        // thread, so it has ended when the call returns and the files can be looked at.
        auto change = [&](TThreadOperation kind, const QStringList &src, const QString &dst, bool cancel) {
            auto fs = std::make_unique<TArcSevenZipNonWinFS>();
            fs->OpenNonWinFS(arc);
            TTrdNonFS thread(false);
            thread.setAnswerer(&m_user);
            thread.Operation = kind;
            thread.aSrcFullPath = src;
            thread.adstFullPath = dst;
            thread.NonWinFSObject = std::move(fs);
            if (cancel)
                thread.control()->onPublished = [&thread](const TOperationProgress &p) {
                    if (p.VolDone > 0)
                        thread.TerminateThread();
                };
            thread.Execute();
            // The thread keeps its outcome as an error flag; turned round, true means that the
            // change succeeded.
            return !thread.LastOperOnError;
        };
        // The disk is full.
        QVERIFY(!change(opRenameItems, {"a.txt"}, "renamed.txt", false));
        // The new content is written beside the archive, so a write that fails leaves the old one
        // as it was.
        QCOMPARE(readFile(arc), original);
        QCOMPARE(QDir(mnt).entryList({"QB*"}, QDir::Files | QDir::Hidden), QStringList());
        // Cancelled while writing (an archive large enough to be caught in the middle).
        const QString big = dir.filePath("big.7z");
        QVERIFY(python("import os\nopen('big.bin','wb').write(os.urandom(48 << 20))\n", dir.path()));
        QVERIFY(run("7z", {"a", "-bd", "-mx0", big, "big.bin"}, dir.path()));
        const QByteArray bigOriginal = readFile(big);
        // The full disk above has already caused questions, so the count is remembered and
        // compared, not expected to be zero.
        const qsizetype askedBefore = m_user.asked.size();
        {
            auto fs = std::make_unique<TArcSevenZipNonWinFS>();
            fs->OpenNonWinFS(big);
            TTrdNonFS thread(false);
            thread.setAnswerer(&m_user);
            thread.Operation = opRenameItems;
            thread.aSrcFullPath = QStringList{"big.bin"};
            thread.adstFullPath = "renamed.bin";
            thread.NonWinFSObject = std::move(fs);
            // The stop comes from the progress report itself, after the first bytes and so in the
            // middle of the rewriting, independent of how fast the machine is.
            thread.control()->onPublished = [&thread](const TOperationProgress &p) {
                if (p.VolDone > 0)
                    thread.TerminateThread();
            };
            thread.Execute();
            // A change that was stopped counts as not done, even though no box tells it.
            QVERIFY(thread.LastOperOnError);
        }
        QCOMPARE(readFile(big), bigOriginal);
        QCOMPARE(QDir(dir.path()).entryList({"QB*"}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(m_user.asked.size(), askedBefore); // the user's own stop: no box after it
        // A read-only volume.
        QVERIFY(::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                        "size=600k") == 0);
        // The same file system is now mounted read-only with its files kept, so this change cannot
        // even begin its temporary file.
        QVERIFY(!change(opDeleteItems, {"a.txt"}, "", false));
        QCOMPARE(readFile(arc), original);
        ::umount(QFile::encodeName(mnt).constData());
    }
};

// Makes the application object that the progress windows need and runs the slots in their declared
// order. The class is declared in a source file, so its generated meta-object code has to be
// included after it.
QTEST_MAIN(tst_uNonWinFS)
#include "tst_uNonWinFS.moc"
