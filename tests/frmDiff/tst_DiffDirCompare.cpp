// SPDX-License-Identifier: GPL-3.0-or-later
// The folder comparison: listing, pairing, status bits, the tree of pairs and the report, on
// real folders (unreadable ones under another user).
#include "frmDiff/DiffDirCompare.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <unistd.h>
#include <sys/stat.h>
#include <utime.h>

using namespace qb;

namespace {

// Builds two folder trees on disk, compares them and checks the pairs that come out. Most tests
// fill the sides L and R of a temporary folder, run CompareFolders, look a pair up by its relative
// path and read its existence, modified flag and comment bits; others walk the tree from the root
// list or read the report. Files written here get a fixed modification time, so that dates differ
// just where a test asks for it. The test of unreadable entries starts this same program again as
// another user and reads its findings from a file.
void put(const QString &path, const QByteArray &bytes, qint64 mtime = 1700000000)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Stamped after the close, since writing sets the time to now and the two sides could then
    // differ by chance.
    struct utimbuf t{mtime, mtime};
    ::utime(QFile::encodeName(path).constData(), &t);
}

// One temporary folder with both sides in it, removed when the object goes. Both roots are made at
// once, so a test may leave a side empty and still compare.
struct Trees {
    QTemporaryDir dir;
    QString left, right;
    Trees()
    {
        left = dir.filePath("L");
        right = dir.filePath("R");
        QDir().mkpath(left);
        QDir().mkpath(right);
    }
    void both(const QString &rel, const QByteArray &l, const QByteArray &r, qint64 tl = 1700000000,
              qint64 tr = 1700000000)
    {
        put(left + '/' + rel, l, tl);
        put(right + '/' + rel, r, tr);
    }
};

// Looks a pair up by the key the comparison itself uses, in which a folder starts with a slash:
// "/sub" is the folder, "sub" would be a file. The left item names the pair if there is one, so
// Case.txt paired with case.txt is found as "Case.txt". Gives null when no pair has that key.
const TFolderDiffItem *findPair(const FolderComparison &c, const QString &rel)
{
    for (const TFolderDiffItem *p : c.FFolderDiffItems) {
        const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
        if (e && e->RelativePathForCompare() == rel)
            return p;
    }
    return nullptr;
}

// The caller has to keep the returned comparison for as long as it uses pairs from findPair, which
// are plain pointers taken from its list.
std::unique_ptr<FolderComparison> runCompare(const Trees &t, const FolderCompareOptions &o)
{
    auto c = std::make_unique<FolderComparison>(t.left, t.right, o);
    CompareControl control;
    c->CompareFolders(control);
    return c;
}

} // namespace

class tst_DiffDirCompare : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void statusOfPairs_data();
    void statusOfPairs();
    void fileAndFolderOfOneNameStayApart();
    void treeOfPairs();
    void masks();
    void linksAreNeverFollowed();
    void report();
    void abortStopsTheRun();
    void unreadableUnderAnotherUser();
    void childUnreadable(); // runs only inside the child started by the test above
};

void tst_DiffDirCompare::statusOfPairs_data()
{
    QTest::addColumn<bool>("ignoreContent");
    QTest::addColumn<bool>("ignoreDate");
    QTest::addColumn<bool>("ignoreNameCase");
    QTest::addColumn<QString>("rel");
    QTest::addColumn<int>("existence");
    QTest::addColumn<bool>("modified");
    // The expected bits of CommentID, as the rows use them: 1 on both sides, 2 right only, 4 left
    // only, 8 content, 16 size, 32 date, 64 case of the name, 128 content not compared, 512 a pipe
    // against a file. Several can be set at once, so a content difference gives 1 | 8 = 9.
    QTest::addColumn<int>("comment");
    QTest::newRow("identical") << false << false << false << "same.txt" << int(esBoth) << false << 1;
    QTest::newRow("content differs") << false << true << true << "content.txt" << int(esBoth) << true << (1 | 8);
    QTest::newRow("content ignored") << true << true << true << "content.txt" << int(esBoth) << false << 1;
    // 3 bytes against 4: the size settles it, so bit 8 for the content stays clear.
    QTest::newRow("size differs, content not read") << false << true << true << "size.txt" << int(esBoth) << true << (1 | 16);
    QTest::newRow("date differs") << true << false << true << "date.txt" << int(esBoth) << true << (1 | 32);
    QTest::newRow("date ignored") << true << true << true << "date.txt" << int(esBoth) << false << 1;
    // Names that differ in case only meet; the difference counts unless it is ignored.
    QTest::newRow("case differs") << true << true << false << "Case.txt" << int(esBoth) << true << (1 | 64);
    QTest::newRow("case ignored") << true << true << true << "Case.txt" << int(esBoth) << false << 1;
    // A named pipe is listed as what it is and never opened (opening it would wait for a writer).
    QTest::newRow("pipes on both sides") << false << true << true << "pipe" << int(esBoth) << false << (1 | 128);
    // Both have size 0, so just the kind of entry can tell them apart.
    QTest::newRow("pipe against an empty file") << false << true << true << "pipe2" << int(esBoth) << true << (1 | 512);
    QTest::newRow("left only") << true << true << true << "sub/left.txt" << int(esLeft) << false << 4;
    QTest::newRow("right only") << true << true << true << "sub/right.txt" << int(esRight) << false << 2;
    // The folder counts as unmodified although each side holds a file the other lacks: differences
    // inside don't pass up to the parent.
    QTest::newRow("folder on both") << false << true << true << "/sub" << int(esBoth) << false << 1;
    // The bytes are abc and abd, yet the pair isn't modified: a second hard link on the left is
    // enough to leave the content uncompared under the default options.
    QTest::newRow("hard link skipped") << false << true << true << "linked.txt" << int(esBoth) << false << (1 | 128);
}

void tst_DiffDirCompare::statusOfPairs()
{
    QFETCH(bool, ignoreContent);
    QFETCH(bool, ignoreDate);
    QFETCH(bool, ignoreNameCase);
    QFETCH(QString, rel);
    QFETCH(int, existence);
    QFETCH(bool, modified);
    QFETCH(int, comment);
    Trees t;
    t.both("same.txt", "abc", "abc");
    t.both("content.txt", "abc", "abd");
    t.both("size.txt", "abc", "abcd");
    t.both("date.txt", "abc", "abc", 1700000000, 1700000002);
    put(t.left + "/Case.txt", "x");
    put(t.right + "/case.txt", "x");
    put(t.left + "/sub/left.txt", "l");
    put(t.right + "/sub/right.txt", "r");
    t.both("linked.txt", "abc", "abd");
    // The second name lies beside L and R, not in them, so it adds no pair of its own.
    QVERIFY(::link(QFile::encodeName(t.left + "/linked.txt"), QFile::encodeName(t.dir.filePath("elsewhere"))) == 0);
    for (const QString &fifo : {t.left + "/pipe", t.right + "/pipe", t.left + "/pipe2"})
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    put(t.right + "/pipe2", "");
    put(t.left + "/.hidden", "h");
    put(t.right + "/.hidden", "h2");

    FolderCompareOptions o;
    o.IgnoreContent = ignoreContent;
    o.IgnoreDate = ignoreDate;
    o.IgnoreNameCase = ignoreNameCase;
    const auto cp = runCompare(t, o);
    const FolderComparison &c = *cp;
    const TFolderDiffItem *p = findPair(c, rel);
    QVERIFY(p);
    QCOMPARE(int(p->Existence), existence);
    QCOMPARE(p->Modified, modified);
    QCOMPARE(int(p->CommentID), comment);
    QVERIFY(!findPair(c, ".hidden")); // hidden entries are never listed
    // Each row builds the same tree, so the totals don't depend on the options. The left side has
    // six regular files at the top, sub/left.txt and two pipes, which makes 9; .hidden isn't
    // counted.
    QCOMPARE(c.ItemsTotalFilesA, 9);
    QCOMPARE(c.ItemsTotalFoldersA, 1);
}

void tst_DiffDirCompare::fileAndFolderOfOneNameStayApart()
{
    Trees t;
    put(t.left + "/a", "file");
    put(t.right + "/a/inside.txt", "x");
    const auto cp = runCompare(t, {});
    const FolderComparison &c = *cp;
    QCOMPARE(int(findPair(c, "a")->Existence), int(esLeft));
    QCOMPARE(int(findPair(c, "/a")->Existence), int(esRight));
    // The file a and the folder a are separate roots; inside.txt hangs below the folder and
    // doesn't count here.
    QCOMPARE(c.FVTVRootList.size(), size_t(2));
    QVERIFY(c.FVTVRootList[0]->IsFolder); // folders first
}

// Makes 40 pairs: three folders d0 to d2, an e in each, 30 files spread over them by i % 3,
// only.txt, and the two folders and one file under d1/extra.
void tst_DiffDirCompare::treeOfPairs()
{
    Trees t;
    for (int i = 0; i < 30; ++i)
        t.both(QStringLiteral("d%1/e/f%2.txt").arg(i % 3).arg(i), "x", "x");
    put(t.right + "/d1/e/only.txt", "r");
    put(t.left + "/d1/extra/deep/x.txt", "l");
    const auto cp = runCompare(t, {});
    const FolderComparison &c = *cp;
    QCOMPARE(c.FVTVRootList.size(), size_t(3));
    size_t total = 0;
    // A std::function because the lambda calls itself by name. A failing check inside it returns
    // from that one call, not from the test.
    std::function<void(const TFolderDiffItem *)> walk = [&](const TFolderDiffItem *p) {
        ++total;
        for (const TFolderDiffItem *child : p->ChildrenItems) {
            QCOMPARE(child->ParentItem, p);
            const TFolderItem *e = child->FolderItem1 ? child->FolderItem1 : child->FolderItem2;
            const TFolderItem *pe = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
            // The added slash makes this a test for a real parent: without it "d10/x" would pass
            // as a child of "d1".
            QVERIFY(e->RelativePath().startsWith(pe->RelativePath() + '/'));
            walk(child);
        }
    };
    for (const TFolderDiffItem *root : c.FVTVRootList)
        walk(root);
    QCOMPARE(total, c.FFolderDiffItems.size()); // every pair hangs in the tree exactly once
    QCOMPARE(int(findPair(c, "d1/e/only.txt")->Existence), int(esRight));
    QCOMPARE(int(findPair(c, "/d1/extra/deep")->Existence), int(esLeft));
}

void tst_DiffDirCompare::masks()
{
    Trees t;
    t.both("a.txt", "1", "1");
    t.both("b.TXT", "1", "1");
    t.both("c.log", "1", "1");
    t.both("sub/d.log", "1", "1");
    FolderCompareOptions o;
    o.Mask = "*.txt;*.log";
    // The exclusion wins over the inclusion: c.log fits *.log and is dropped all the same.
    o.MaskExclude = "c*";
    const auto cp = runCompare(t, o);
    const FolderComparison &c = *cp;
    QVERIFY(findPair(c, "a.txt"));
    QVERIFY(findPair(c, "b.TXT")); // masks ignore case
    QVERIFY(!findPair(c, "c.log"));
    QVERIFY(findPair(c, "sub/d.log"));
    QVERIFY(findPair(c, "/sub")); // folders always qualify
}

void tst_DiffDirCompare::linksAreNeverFollowed()
{
    Trees t;
    t.both("f.txt", "x", "x");
    // A link back to the compared folder would recurse forever if followed.
    QVERIFY(::symlink("..", QFile::encodeName(t.left + "/loop")) == 0);
    QVERIFY(::symlink("..", QFile::encodeName(t.right + "/loop")) == 0);
    QVERIFY(::symlink("f.txt", QFile::encodeName(t.left + "/lnk")) == 0);
    QVERIFY(::symlink("other-target", QFile::encodeName(t.right + "/lnk")) == 0);
    for (bool ignoreLinks : {true, false}) {
        FolderCompareOptions o;
        o.IgnoreReparse = ignoreLinks;
        o.IgnoreContent = false;
        const auto cp = runCompare(t, o);
    const FolderComparison &c = *cp;
        QCOMPARE(c.FFolderDiffItems.size(), size_t(3));
        // The option changes how a link to a folder is listed: as a folder, with the leading slash
        // in its key, when links are ignored, and like a file otherwise.
        const TFolderDiffItem *loop = findPair(c, ignoreLinks ? "/loop" : "loop");
        QVERIFY(loop);
        QVERIFY(loop->ChildrenItems.empty());
        QCOMPARE(int(loop->Existence), int(esBoth));
        const TFolderDiffItem *lnk = findPair(c, "lnk");
        QVERIFY(lnk);
        // The size of a link is the length of its target, here 5 for f.txt against 12 for
        // other-target, so the pair is modified under either setting.
        QVERIFY(lnk->Modified); // the targets differ in length
    }
    // Links of the same length and different targets: compared by their targets.
    QFile::remove(t.right + "/lnk");
    QVERIFY(::symlink("g.txt", QFile::encodeName(t.right + "/lnk")) == 0);
    FolderCompareOptions o;
    o.IgnoreReparse = false;
    o.IgnoreContent = false;
    // f.txt and g.txt are both 5 long, so just reading the targets shows the difference. The pair
    // is read within the same expression because the comparison is a temporary that ends with it.
    QCOMPARE(int(findPair(*runCompare(t, o), "lnk")->CommentID), 1 | 8);
    o.IgnoreReparse = true;
    QCOMPARE(int(findPair(*runCompare(t, o), "lnk")->CommentID), 1 | 128);
}

void tst_DiffDirCompare::report()
{
    Trees t;
    t.both("same.txt", "a", "a");
    t.both("diff.txt", "a", "ab");
    put(t.left + "/sub/l.txt", "l");
    put(t.right + "/sub/r.txt", "r");
    const auto cp = runCompare(t, {});
    const FolderComparison &c = *cp;
    const QByteArray r = c.report(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone(0)));
    const QList<QByteArray> lines = r.split('\n');
    QVERIFY(r.endsWith("\r\n"));
    // The day is cut to its first digit because 03:04 UTC on the 2nd is still the 1st in zones far
    // enough west; the prefix fits both.
    QVERIFY(lines[0].startsWith("--- " + t.left.toUtf8() + " 2026-01-0"));
    QVERIFY(lines[1].startsWith("+++ " + t.right.toUtf8()));
    // Splitting at the line feed leaves the carriage return on each line, so even the blank line
    // is one character long.
    QCOMPARE(lines[2], QByteArray("\r"));
    QCOMPARE(lines[3], "Folders are identical " + t.left.toUtf8() + "/sub and " + t.right.toUtf8() + "/sub\r");
    QCOMPARE(lines[4], "Files are different " + t.left.toUtf8() + "/diff.txt and " + t.right.toUtf8() + "/diff.txt\r");
    QCOMPARE(lines[5], "File only in " + t.left.toUtf8() + "/sub/l.txt\r");
    QCOMPARE(lines[6], "File only in " + t.right.toUtf8() + "/sub/r.txt\r");
    QCOMPARE(lines[7], "Files are identical " + t.left.toUtf8() + "/same.txt and " + t.right.toUtf8() + "/same.txt\r");
}

void tst_DiffDirCompare::abortStopsTheRun()
{
    Trees t;
    for (int i = 0; i < 50; ++i)
        t.both(QStringLiteral("f%1").arg(i), "x", "x");
    FolderComparison c(t.left, t.right, {});
    CompareControl control;
    // Aborted before the start, so the run must leave no pairs at all instead of the 50 it would
    // find.
    control.abort();
    c.CompareFolders(control);
    QVERIFY(c.FFolderDiffItems.empty());
    control.reset();
    QVERIFY(!control.aborted());
}

void tst_DiffDirCompare::unreadableUnderAnotherUser()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Root reads files whatever their mode, so the locked entries have an effect just for another
    // user, and switching to one takes root.
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run a part as another user");
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone; the child couldn't even enter it.
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0755) == 0);
    const QString left = dir.filePath("L"), right = dir.filePath("R"), out = dir.filePath("out");
    put(left + "/locked/a.txt", "x");
    put(right + "/locked/a.txt", "x");
    put(left + "/secret.txt", "abc");
    put(right + "/secret.txt", "abd");
    put(left + "/open.txt", "same");
    put(right + "/open.txt", "same");
    QDir().mkpath(out);
    for (const QString &d : {left, right, out})
        QVERIFY(::chmod(QFile::encodeName(d), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(left + "/locked"), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(left + "/secret.txt"), 0600) == 0);
    for (const QString &f : {right + "/secret.txt", left + "/open.txt", right + "/open.txt"})
        QVERIFY(::chmod(QFile::encodeName(f), 0644) == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QB_CHILD_DIR", dir.path());
    child.setProcessEnvironment(env);
    // The test name as argument makes the second run of this program execute that one slot.
    child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                          QCoreApplication::applicationFilePath(), "childUnreadable"});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput() + child.readAllStandardError());
    QFile result(out + "/result.txt");
    // A child that skipped its test also ends with exit code 0; the absent result file is what
    // reveals it.
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QByteArray r = result.readAll();
    QVERIFY2(r.contains("Left and/or right unreadable ./locked\r\n"), r);
    QVERIFY2(r.contains("Left and/or right unreadable ./locked/a.txt\r\n"), r);
    // On both sides, content not compared, and 256 for unreadable. The pair counts as modified
    // because equality couldn't be shown.
    QVERIFY2(r.contains("secret.txt 1|128|256 modified\n"), r);
    QVERIFY2(r.contains("open.txt 1 same\n"), r);
}

// Qt Test calls this slot in the ordinary run too, where the unset QB_CHILD_DIR makes it skip.
void tst_DiffDirCompare::childUnreadable()
{
    const QString dir = qEnvironmentVariable("QB_CHILD_DIR");
    if (dir.isEmpty())
        QSKIP("runs only as the child of unreadableUnderAnotherUser");
    FolderCompareOptions o;
    o.IgnoreContent = false;
    FolderComparison c(dir + "/L", dir + "/R", o);
    CompareControl control;
    c.CompareFolders(control);
    QByteArray text = c.report(QDateTime::currentDateTime());
    for (const char *name : {"secret.txt", "open.txt"}) {
        const TFolderDiffItem *p = findPair(c, name);
        QVERIFY(p);
        QStringList bits;
        // Goes through the bits from 1 to 256 by doubling, so the parent gets them as text such as
        // 1|128|256.
        for (quint32 b = 1; b <= 256; b <<= 1)
            if (p->CommentID & b)
                bits << QString::number(b);
        text += QByteArray(name) + ' ' + bits.join('|').toUtf8() + (p->Modified ? " modified\n" : " same\n");
    }
    QFile out(dir + "/out/result.txt");
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
}

QTEST_GUILESS_MAIN(tst_DiffDirCompare)
#include "tst_DiffDirCompare.moc"
