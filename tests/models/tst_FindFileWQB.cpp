// SPDX-License-Identifier: GPL-3.0-or-later
// The search engine on real temporary trees: masks, depth, content, dates, sizes, attributes,
// links and loops, unreadable folders, entries vanishing during the walk, abort.
#include "models/FindFileWQB.h"

#include "../TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qbtest::writeFile;

// The _data tables below carry whole criteria objects as test columns. QTest stores such values by
// meta type, so the type has to be registered before addColumn() and QFETCH() can use it.
Q_DECLARE_METATYPE(qb::TSearchCriteria)

namespace
{

// What one finished search left behind. batches counts the OnFileMatch signals, not the files in
// them.
struct Result {
    QStringList paths; // relative to the root, sorted
    int batches = 0;
    bool aborted = false;
    QString error;
};

// Runs an engine that is already set up and collects its hits. The handler is connected before
// Execute(), so no early batch is lost. guard is the context object: the handler runs in this
// thread, and because guard is declared after r it is destroyed first, which ends the connection
// before the captured references go.
Result search(TFindFileWQB &engine, const QString &root)
{
    Result r;
    QObject guard;
    QObject::connect(&engine, &TFindFileWQB::OnFileMatch, &guard, [&](const QList<TFoundFile> &files) {
        ++r.batches;
        // Cuts the root and the slash after it: with root "/tmp/x/tree" (11 characters), mid(12)
        // turns "/tmp/x/tree/a.txt" into "a.txt". The root must therefore be passed without a
        // trailing slash.
        for (const TFoundFile &f : files)
            r.paths << f.FullPath().mid(root.size() + 1);
    });
    engine.Execute();
    if (!engine.WaitForFinish(20000))
        qWarning("search did not finish");
    // Sorting makes the result independent of the order of the walk. It compares by character
    // code, so the expected lists in the tests must be written that way too: "." comes before
    // letters, and "sub/deep/f.log" before "sub/e.txt".
    r.paths.sort();
    r.aborted = engine.Aborted();
    r.error = engine.ErrorText();
    return r;
}

// Works on a copy of the criteria, so a test can reuse its own. root is the place to search only
// when the criteria name none; in both cases it is the prefix cut from the hits, so a test with
// several targets passes a common parent.
Result search(const TSearchCriteria &c, const QString &root, TFindFileWQB::TFolderCheck check = {})
{
    TFindFileWQB engine;
    engine.Criteria = c;
    if (engine.Criteria.Files.Location.isEmpty())
        engine.Criteria.Files.Location = root;
    engine.SetFolderCheck(std::move(check));
    return search(engine, root);
}

// Criteria with a semicolon-separated mask list and everything else at its default; the tests then
// change just the fields they are about.
TSearchCriteria masks(const QString &m)
{
    TSearchCriteria c;
    c.Files.FileName = m;
    return c;
}

// Root passes over the permission bits, so a folder is unreadable only to a process that has given
// up root. That takes both the right to change the user and the setpriv tool.
bool runsAsAnotherUser()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

} // namespace

// The tests share one temporary directory, but those that build a tree of their own do so in a
// separate subfolder, so that no test finds another's files. The path from root() has no trailing
// slash, hence the "/" in front of each name.
class tst_FindFileWQB : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString root() const { return m_dir.path(); }

private Q_SLOTS:
    // Runs once before the tests. Several of them search this tree and compare complete lists, so
    // none may add or remove anything in it.
    void initTestCase()
    {
        // a.txt b.log c.TXT d.dat .h.txt sub/e.txt sub/deep/f.log sub/deep/g.bin .hid/i.txt
        for (const char *f : {"a.txt", "b.log", "c.TXT", "d.dat", ".h.txt", "sub/e.txt", "sub/deep/f.log",
                              "sub/deep/g.bin", ".hid/i.txt"})
            writeFile(root() + "/tree/" + f, "x");
    }

    void namesAndLevels_data()
    {
        QTest::addColumn<TSearchCriteria>("criteria");
        QTest::addColumn<QStringList>("expected");
        // "c.TXT" belongs here although the mask is written in lower case: masks ignore case.
        const QStringList allTxtLog{".h.txt", ".hid/i.txt",     "a.txt",    "b.log",
                                    "c.TXT",  "sub/deep/f.log", "sub/e.txt"};
        QTest::newRow("two masks, each hit once") << masks("*.txt;*.log") << allTxtLog;
        // "a.txt" fits all three masks and must still be listed once.
        QTest::newRow("overlapping masks")
            << masks("*.txt;?.txt;a*") << QStringList{".h.txt", ".hid/i.txt", "a.txt", "c.TXT", "sub/e.txt"};
        TSearchCriteria top = masks("*.txt;*.log");
        top.Files.Subfolders = false;
        QTest::newRow("no subfolders") << top << QStringList{".h.txt", "a.txt", "b.log", "c.TXT"};
        // Levels count from 1 for the start folder: tree is 1, sub is 2, sub/deep is 3. With a
        // maximum of 2, "b.log" is the only hit, as the other two files lie on level 3.
        TSearchCriteria two = masks("*.log;*.bin");
        two.Files.MaxLevel = 2;
        QTest::newRow("max level 2") << two << QStringList{"b.log"};
        two.Files.MaxLevel = 3;
        QTest::newRow("max level 3") << two << QStringList{"b.log", "sub/deep/f.log", "sub/deep/g.bin"};
        // The lower bound limits what is reported, not what is walked: the files directly in tree
        // are dropped, but the walk still goes through level 1 to reach the others.
        TSearchCriteria min = masks("*.txt;*.log");
        min.Files.MinLevel = 2;
        QTest::newRow("min level 2") << min << QStringList{".hid/i.txt", "sub/deep/f.log", "sub/e.txt"};
        // The name "i.txt" is not hidden itself; it is missing from the list because its folder
        // ".hid" is.
        TSearchCriteria noHidden = masks("*.txt");
        noHidden.Attributes.Hidden = TFileAttributeStatus::fsUnset;
        QTest::newRow("hidden unset: no hidden hit, no hidden folder walked")
            << noHidden << QStringList{"a.txt", "c.TXT", "sub/e.txt"};
        TSearchCriteria folders = masks("*");
        folders.Attributes.Directory = TFileAttributeStatus::fsSet;
        QTest::newRow("folders only") << folders << QStringList{".hid", "sub", "sub/deep"};
        // Folders are unset here because an empty mask accepts the names "sub" and ".hid" as well.
        TSearchCriteria empty = masks("");
        empty.Files.Subfolders = false;
        empty.Attributes.Directory = TFileAttributeStatus::fsUnset;
        QTest::newRow("empty mask is every name")
            << empty << QStringList{".h.txt", "a.txt", "b.log", "c.TXT", "d.dat"};
    }

    void namesAndLevels()
    {
        QFETCH(TSearchCriteria, criteria);
        QFETCH(QStringList, expected);
        criteria.Files.Location = root() + "/tree";
        const Result r = search(criteria, root() + "/tree");
        QCOMPARE(r.paths, expected);
        QVERIFY(!r.aborted);
        QVERIFY(r.error.isEmpty());
    }

    // The second target lies inside the first, so "sub/e.txt" can be reached by both. The location
    // text also covers the list syntax: a semicolon, a blank after it, and a path in quotes.
    void overlappingTargetsReportOnce()
    {
        TSearchCriteria c = masks("*.txt");
        c.Files.Location = root() + "/tree; \"" + root() + "/tree/sub\"";
        QCOMPARE(search(c, root() + "/tree").paths,
                 (QStringList{".h.txt", ".hid/i.txt", "a.txt", "c.TXT", "sub/e.txt"}));
    }

    // One missing target ends the whole search: the second target exists and "*" would match its
    // files, yet no hit may come.
    void missingTargetEndsWithError()
    {
        TSearchCriteria c = masks("*");
        c.Files.Location = root() + "/nothing-here;" + root() + "/tree";
        const Result r = search(c, root());
        QVERIFY(r.paths.isEmpty());
        QVERIFY(r.error.contains("nothing-here"));
    }

    void folderCheckSkips_data()
    {
        // The enum travels as int, which needs no meta type registration, and is cast back in the
        // folder check.
        QTest::addColumn<int>("ignore");
        QTest::addColumn<QStringList>("expected");
        // The three masks pick one file per depth: "a.txt" in tree, "e.txt" in sub, "f.log" in
        // sub/deep. Skipping just sub loses "e.txt", skipping just its subfolders loses "f.log",
        // and skipping both leaves "a.txt".
        QTest::newRow("just this") << int(TFolderIgnore::fiJustThis)
                                   << QStringList{"a.txt", "sub/deep/f.log"};
        QTest::newRow("just subfolders")
            << int(TFolderIgnore::fiJustSubfolders) << QStringList{"a.txt", "sub/e.txt"};
        QTest::newRow("this and subfolders")
            << int(TFolderIgnore::fiThisAndSubfolders) << QStringList{"a.txt"};
    }

    void folderCheckSkips()
    {
        QFETCH(int, ignore);
        QFETCH(QStringList, expected);
        // The engine passes folder paths with a trailing slash. Without it here the comparison
        // would never hold and no folder would be skipped.
        const QString sub = root() + "/tree/sub/";
        TSearchCriteria c = masks("a.txt;e.txt;f.log");
        const Result r = search(c, root() + "/tree", [sub, ignore](const QString &folder) {
            return folder == sub ? TFolderIgnore(ignore) : TFolderIgnore::fiNone;
        });
        QCOMPARE(r.paths, expected);
    }

    void content_data()
    {
        QTest::addColumn<QByteArray>("phrase");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("negate");
        QTest::addColumn<QStringList>("expected");
        // plain: "Hello world"; word: "the cat_s catalog"; utf: "Ünïcode ÉTÉ"; bin: 00 FF 41 00
        QTest::newRow("any case") << QByteArray("hello") << true << false << false << false
                                  << QStringList{"plain"};
        QTest::newRow("case sensitive")
            << QByteArray("hello") << true << true << false << false << QStringList{};
        QTest::newRow("negate") << QByteArray("hello") << true << false << false << true
                                << QStringList{"big", "bin", "utf", "word"};
        // "cat" occurs twice in the file, at the start of "cat_s" and of "catalog".
        QTest::newRow("word found as part")
            << QByteArray("cat") << true << false << false << false << QStringList{"word"};
        // Neither place counts as a whole word: the underscore is a word character, and "catalog"
        // goes on with a letter.
        QTest::newRow("whole word refuses parts")
            << QByteArray("cat") << true << false << true << false << QStringList{};
        QTest::newRow("whole word") << QByteArray("catalog") << true << false << true << false
                                    << QStringList{"word"};
        // The file has "ÉTÉ", so ignoring case has to work beyond ASCII, on characters of two
        // bytes each in UTF-8.
        QTest::newRow("utf-8 any case")
            << QByteArray("été") << true << false << false << false << QStringList{"utf"};
        // In "Ünïcode" the phrase follows "ï". That must count as a letter although its bytes are
        // outside ASCII; otherwise "code" would pass as a word.
        QTest::newRow("utf-8 whole word after a letter")
            << QByteArray("code") << true << false << true << false << QStringList{};
        QTest::newRow("hex exact bytes")
            << QByteArray("\xff\x41", 2) << false << false << false << false << QStringList{"bin"};
        // 0x61 is "a" and 0x41 is "A". Case sensitivity is off in this row, but a phrase that is
        // not text is compared byte for byte, so FF 61 must not find FF 41.
        QTest::newRow("hex never folds")
            << QByteArray("\xff\x61", 2) << false << false << false << false << QStringList{};
        QTest::newRow("across the read buffer")
            << QByteArray("NEEDLE") << true << true << true << false << QStringList{"big"};
    }

    void content()
    {
        QFETCH(QByteArray, phrase);
        QFETCH(bool, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(bool, negate);
        QFETCH(QStringList, expected);
        const QString dir = root() + "/content";
        // The first row builds the folder and the later rows reuse it.
        if (!QFile::exists(dir)) {
            writeFile(dir + "/plain", "Hello world");
            writeFile(dir + "/word", "the cat_s catalog");
            writeFile(dir + "/utf", "Ünïcode ÉTÉ");
            // The length is given because the data starts with a zero byte; without it the array
            // would end there and be empty.
            writeFile(dir + "/bin", QByteArray("\x00\xff\x41\x00", 4));
            // The phrase straddles the 256 KiB read buffer, the word boundary after it in the next read.
            QByteArray big(256 * 1024 - 3, 'x');
            // The blank lands at offset 262141, "N" and "E" at 262142 and 262143, and the buffer
            // ends at 262144. The first read thus ends with " NE" and the second starts with "EDLE
            // ".
            big += " NEEDLE ";
            big += QByteArray(1000, 'y');
            writeFile(dir + "/big", big);
            // Opening a fifo for reading blocks until a writer comes, and none ever does here. An
            // engine that tried to read it would hang instead of giving a wrong hit.
            QVERIFY(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0644) == 0);
            QVERIFY(QFile::link(dir + "/plain", dir + "/link"));
            QDir().mkpath(dir + "/folder");
        }
        TSearchCriteria c = masks("*");
        c.Content.Phrase = phrase;
        c.Content.PhraseIsText = text;
        c.Content.CaseSensitive = caseSensitive;
        c.Content.WholeWord = wholeWord;
        c.Content.Negate = negate;
        // A fifo, a link and a folder never meet a content criterion, negated or not.
        QCOMPARE(search(c, dir).paths, expected);
    }

    void datesSizesAttributes_data()
    {
        QTest::addColumn<TSearchCriteria>("criteria");
        QTest::addColumn<QStringList>("expected");
        const QDateTime now = QDateTime::currentDateTime();
        TSearchCriteria recent = masks("*");
        // The files are written during the test, so all but "old" are recent. "old" is set back 30
        // days, well past the limit of 7.
        recent.TimeStamp.ModifiedAfter = now.addDays(-7);
        QTest::newRow("modified last week") << recent << QStringList{"new", "ro", "small"};
        TSearchCriteria old = masks("*");
        old.TimeStamp.ModifiedBefore = now.addDays(-7);
        QTest::newRow("modified before") << old << QStringList{"old"};
        TSearchCriteria size = masks("*");
        // "new" has 1536 KiB, midway between the bounds; the other files hold one byte each.
        size.Size.Min = 1024 * 1024;
        size.Size.Max = 2 * 1024 * 1024;
        QTest::newRow("1 to 2 MB") << size << QStringList{"new"};
        TSearchCriteria ro = masks("*");
        ro.Attributes.Readonly = TFileAttributeStatus::fsSet;
        QTest::newRow("read-only set") << ro << QStringList{"ro"};
        TSearchCriteria link = masks("*");
        link.Attributes.ReparsePoint = TFileAttributeStatus::fsSet;
        QTest::newRow("links") << link << QStringList{"link"};
        // Links are left out as well, since the link is not sparse either and would join the list.
        TSearchCriteria sparse = masks("*");
        sparse.Attributes.SparseFile = TFileAttributeStatus::fsUnset;
        sparse.Attributes.ReparsePoint = TFileAttributeStatus::fsUnset;
        QTest::newRow("sparse unset") << sparse << QStringList{"new", "old", "ro", "small"};
    }

    void datesSizesAttributes()
    {
        QFETCH(TSearchCriteria, criteria);
        QFETCH(QStringList, expected);
        const QString dir = root() + "/attrs";
        if (!QFile::exists(dir)) {
            // Real data in every block, so that the file has no holes and does not count as
            // sparse.
            writeFile(dir + "/new", QByteArray(1536 * 1024, 'n'));
            writeFile(dir + "/old", "o");
            writeFile(dir + "/small", "s");
            writeFile(dir + "/ro", "r");
            QVERIFY(::chmod(QFile::encodeName(dir + "/ro").constData(), 0444) == 0);
            // setFileTime() works only on an open file. ReadWrite opens it without truncating, so
            // its byte stays.
            QFile old(dir + "/old");
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                    QFileDevice::FileModificationTime));
            // The target does not exist, so the link can be judged only by its own data.
            QVERIFY(QFile::link("/nowhere", dir + "/link"));
        }
        // Keeps the link out of rows that are not about it. Just the read-only row can meet this
        // condition: the others set a date, a minimum size or ReparsePoint themselves.
        if (!criteria.TimeStamp.ModifiedAfter.isValid() && !criteria.TimeStamp.ModifiedBefore.isValid() &&
            criteria.Attributes.ReparsePoint == TFileAttributeStatus::fsIgnore && criteria.Size.Min == 0)
            criteria.Attributes.ReparsePoint = TFileAttributeStatus::fsUnset;
        QStringList got = search(criteria, dir).paths;
        if (criteria.TimeStamp.ModifiedAfter.isValid())
            got.removeAll("link"); // a link made now is recent too
        QCOMPARE(got, expected);
    }

    void linksAndLoopsEnd()
    {
        const QString dir = root() + "/loops";
        writeFile(dir + "/a/x.txt", "x");
        QVERIFY(QFile::link(dir, dir + "/a/up"));             // a loop through a link
        QVERIFY(QFile::link(dir + "/a", dir + "/elsewhere")); // a link to a folder walked anyway
        // Links are reported by their own name but not entered. Following them would add
        // "elsewhere/x.txt" and "a/up/a/x.txt".
        const Result r = search(masks("*.txt;up;elsewhere"), dir);
        QCOMPARE(r.paths, (QStringList{"a/up", "a/x.txt", "elsewhere"}));
    }

    // A bind mount is no link, so not following links does not help here. If the mounted folder
    // were walked, "y.txt" would come a second time as "inner/y.txt".
    void bindMountLoopEnds()
    {
        const QString dir = root() + "/bind";
        writeFile(dir + "/y.txt", "y");
        QDir().mkpath(dir + "/inner");
        QProcess mount;
        mount.start("mount", {"--bind", dir, dir + "/inner"});
        if (!mount.waitForFinished(5000) || mount.exitCode() != 0)
            QSKIP("bind mounts are not allowed here");
        // Set up only once the mount has succeeded, so the skip above leaves nothing to undo. The
        // mount must be gone before the temporary directory is removed, or the removal would reach
        // dir again through inner.
        const auto cleanup = qScopeGuard([&] { QProcess::execute("umount", {"-l", dir + "/inner"}); });
        // inner is dir again (same device and inode): not walked a second time.
        QCOMPARE(search(masks("*.txt"), dir).paths, (QStringList{"y.txt"}));
    }

    void entriesVanishingDuringTheWalk()
    {
        const QString dir = root() + "/vanish";
        // The numbers are padded to three digits, as in "f007.txt"; the removal and the final
        // checks must build the names in the same way.
        for (int i = 0; i < 400; ++i)
            writeFile(QString("%1/f%2.txt").arg(dir).arg(i, 3, 10, QLatin1Char('0')), "v");
        for (int i = 0; i < 40; ++i)
            writeFile(QString("%1/d%2/in.txt").arg(dir).arg(i, 2, 10, QLatin1Char('0')), "v");
        // When the first subfolder is walked, its parent's listing is read already: every odd
        // entry disappears under the walk.
        bool done = false;
        // The check is called for the start folder too, where nothing may be removed yet. done
        // limits the removal to one time; it is captured by reference, which holds because
        // search() waits for the end of the walk.
        const Result r = search(masks("*.txt"), dir, [&done, dir](const QString &folder) {
            if (!done && folder != dir + "/") {
                done = true;
                for (int i = 1; i < 400; i += 2)
                    QFile::remove(QString("%1/f%2.txt").arg(dir).arg(i, 3, 10, QLatin1Char('0')));
                for (int i = 1; i < 40; i += 2)
                    QDir(QString("%1/d%2").arg(dir).arg(i, 2, 10, QLatin1Char('0'))).removeRecursively();
            }
            return TFolderIgnore::fiNone;
        });
        // Without this the test could pass with nothing removed at all.
        QVERIFY(done);
        // Only the even entries are certain. An odd one may or may not be reported, depending on
        // how far the walk had come, so the test does not ask.
        for (int i = 0; i < 400; i += 2)
            QVERIFY(r.paths.contains(QString("f%1.txt").arg(i, 3, 10, QLatin1Char('0'))));
        for (int i = 0; i < 40; i += 2)
            QVERIFY(r.paths.contains(QString("d%1/in.txt").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(r.error.isEmpty());
    }

    // 30 folders with 100 files each. Fewer than 300 signals for 3000 hits means more than 10 hits
    // per signal on average, so a signal for each file would fail.
    void hitsComeInBatches()
    {
        const QString dir = root() + "/many";
        for (int i = 0; i < 3000; ++i)
            writeFile(QString("%1/d%2/f%3").arg(dir).arg(i % 30).arg(i), {});
        const Result r = search(masks("f*"), dir);
        QCOMPARE(r.paths.size(), 3000);
        QVERIFY(r.batches >= 1 && r.batches < 300);
    }

    void abortAndDestroyWhileRunning()
    {
        const QString dir = root() + "/many2";
        for (int i = 0; i < 2000; ++i)
            writeFile(QString("%1/d%2/f%3").arg(dir).arg(i % 100).arg(i), {});
        TFindFileWQB engine;
        engine.Criteria = masks("*");
        engine.Criteria.Files.Location = dir;
        // The folder check holds the walk at its first folder until the abort is given.
        std::atomic_bool release{false};
        // The check has to run outside this thread, because release is set only after Execute()
        // has returned. While it waits, the engine is certain to be busy, however fast the disk
        // is.
        engine.SetFolderCheck([&release](const QString &) {
            while (!release.load())
                QThread::msleep(1);
            return TFolderIgnore::fiNone;
        });
        QSignalSpy begin(&engine, &TFindFileWQB::OnSearchBegin);
        QSignalSpy finish(&engine, &TFindFileWQB::OnSearchFinish);
        engine.Execute();
        // No event loop has run since Execute(), so the begin signal must come from within that
        // call.
        QCOMPARE(begin.size(), 1);
        QVERIFY(engine.Busy());
        engine.Execute(); // busy: nothing
        QCOMPARE(begin.size(), 1);
        // The abort is given before the walk is let go, so the walk cannot finish normally first.
        // An aborted search still reports its end, and does so once.
        engine.Abort();
        release = true;
        QVERIFY(engine.WaitForFinish(10000));
        QCOMPARE(finish.size(), 1);
        QVERIFY(engine.Aborted());
        QVERIFY(!engine.Busy());

        // Destroyed while the walk runs: returns at once, the walk ends on its own.
        auto later = std::make_unique<TFindFileWQB>();
        // This engine has no folder check, so nothing holds its walk when the object goes.
        later->Criteria = engine.Criteria;
        later->Execute();
        later.reset();
        // Gives the orphaned walk time to run on, so that a late access to the destroyed engine
        // shows up in this test.
        QTest::qWait(50);
    }

    void unreadableSubfolderIsSkipped()
    {
        if (!runsAsAnotherUser())
            QSKIP("needs root and setpriv to search as another user");
        // A directory of its own, because QTemporaryDir gives access to its owner only. Each
        // folder on the way, starting with the temporary one itself (""), is opened to others, and
        // "locked" alone stays closed.
        QTemporaryDir shared;
        writeFile(shared.path() + "/t/open/a.txt", "a");
        writeFile(shared.path() + "/t/locked/b.txt", "b");
        writeFile(shared.path() + "/t/z/c.txt", "c");
        for (const char *d : {"", "/t", "/t/open", "/t/z"})
            QVERIFY(::chmod(QFile::encodeName(shared.path() + d).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared.path() + "/t/locked").constData(), 0700) == 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_CHILD_DIR", shared.path() + "/t");
        child.setProcessEnvironment(env);
        // Starts this same test program under another user and group, with the name of the one
        // test to run.
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QCoreApplication::applicationFilePath(), "unreadableSubfolderChild"});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, output);
        // The exit code is not enough: a skipped test also ends with 0. The PASS line shows that
        // the child really searched.
        QVERIFY2(output.contains("PASS   : tst_FindFileWQB::unreadableSubfolderChild"), output);
    }

    // Does the searching for unreadableSubfolderIsSkipped(), which names the folder in the
    // environment. In a normal run the variable is not set and the test is skipped.
    void unreadableSubfolderChild()
    {
        const QString dir = qEnvironmentVariable("QB_CHILD_DIR");
        if (dir.isEmpty())
            QSKIP("runs only as the child of unreadableSubfolderIsSkipped");
        TSearchCriteria c = masks("*.txt");
        c.Content.Phrase = "a";
        c.Content.Negate = true; // "c.txt" only: "a.txt" holds it, "b.txt" cannot be reached
        QCOMPARE(search(masks("*.txt"), dir).paths, (QStringList{"open/a.txt", "z/c.txt"}));
        QCOMPARE(search(c, dir).paths, (QStringList{"z/c.txt"}));
    }
};

QTEST_GUILESS_MAIN(tst_FindFileWQB)
#include "tst_FindFileWQB.moc"
