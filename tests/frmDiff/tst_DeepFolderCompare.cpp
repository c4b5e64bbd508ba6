// SPDX-License-Identifier: GPL-3.0-or-later
// The folder comparison of trees deeper than the longest path the system takes: every entry at
// the bottom is listed, paired and compared, nothing is left out as if it were not there.
#include "frmDiff/DiffDirCompare.h"

#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

// Builds two chains of folders whose bottom cannot be named by one path, puts files there and
// checks that the folder comparison finds and judges them. The chains are made, filled and removed
// through descriptors relative to the folder above, because a system call given the full path
// would fail with ENAMETOOLONG. The test runs once per data row, with a fresh temporary folder
// each time and a guard that empties it.
const QByteArray Part(200, 'd');
// The length comes from many levels, since a single name may have at most 255 bytes on common
// Linux file systems.
constexpr int Depth = 25; // 25 * 201 bytes: beyond PATH_MAX

// Makes the chain of folders below `root` and returns the deepest, open (or -1).
int makeChain(const QByteArray &root)
{
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    // Each round moves one level down and closes the folder above, so one descriptor stays open
    // however deep the chain. A failed mkdirat() shows up in the openat() after it, whose -1 ends
    // the loop and is returned.
    for (int i = 0; i < Depth && fd >= 0; ++i) {
        ::mkdirat(fd, Part.constData(), 0755);
        const int child = ::openat(fd, Part.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    return fd;
}

bool writeAt(int folder, const char *name, const QByteArray &content)
{
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and so does -1, which never equals the size.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Removes what lies in the open folder `fd`, however deep (the temporary folder cannot).
void emptyAt(int fd)
{
    // closedir() also closes the descriptor given to fdopendir(), so a duplicate is handed over
    // and `fd` stays usable for the unlinkat() calls and for the caller.
    DIR *dir = ::fdopendir(::dup(fd));
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // Without AT_REMOVEDIR this removes files and links but fails on a folder, which is how
        // the loop tells them apart.
        if (::unlinkat(fd, name.constData(), 0) == 0)
            continue;
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0) {
            // A folder must be empty before AT_REMOVEDIR can remove it, so its content goes first.
            // Two descriptors per level stay open meanwhile.
            emptyAt(child);
            ::close(child);
        }
        ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

} // namespace

class tst_DeepFolderCompare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deepEntriesAreCompared_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("right");
        QTest::addColumn<bool>("onlyLeftExtra");
        QTest::addColumn<quint32>("bottomStatus");
        QTest::newRow("identical") << QByteArray("same") << QByteArray("same") << false << quint32(dsCompared);
        // Both contents are four bytes long, so the sizes agree and only reading the files can
        // show the difference.
        QTest::newRow("content differs") << QByteArray("left") << QByteArray("rite") << false
                                         << quint32(dsCompared | dsContentDiffers);
        QTest::newRow("a file on one side only") << QByteArray("same") << QByteArray("same") << true
                                                 << quint32(dsCompared);
    }

    void deepEntriesAreCompared()
    {
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, right);
        QFETCH(bool, onlyLeftExtra);
        QFETCH(quint32, bottomStatus);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir((root + "/L").constData(), 0755) == 0 && ::mkdir((root + "/R").constData(), 0755) == 0);
        const int l = makeChain(root + "/L"), r = makeChain(root + "/R");
        QVERIFY(l >= 0 && r >= 0);
        QVERIFY(writeAt(l, "bottom.txt", left) && writeAt(r, "bottom.txt", right));
        if (onlyLeftExtra)
            QVERIFY(writeAt(l, "extra.txt", "extra"));
        ::close(l);
        ::close(r);
        // A failing QVERIFY returns from the method, so the clean-up hangs on a guard. Declared
        // after `dir`, it is destroyed first and empties the tree before QTemporaryDir removes the
        // root.
        auto cleanup = qScopeGuard([&] {
            const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
            emptyAt(fd);
            ::close(fd);
        });

        FolderCompareOptions options;
        options.IgnoreContent = false;
        FolderComparison c(dir.filePath("L"), dir.filePath("R"), options);
        CompareControl control;
        c.CompareFolders(control);

        QVERIFY(c.FolderReadable1 && c.FolderReadable2);
        QString deep;
        for (int i = 0; i < Depth; ++i)
            deep += QString::fromLatin1(Part) + u'/';
        // Secures the premise: with a path that fits into PATH_MAX the test would pass without
        // reaching the deep case.
        QVERIFY(QFile::encodeName(dir.path() + "/L/" + deep).size() > PATH_MAX);
        const TFolderDiffItem *bottom = nullptr;
        const TFolderDiffItem *extra = nullptr;
        for (const TFolderDiffItem *p : c.FFolderDiffItems) {
            QVERIFY2(p->Existence != esUnk, qPrintable(p->DisplayName().toString().left(20)));
            // An item found on one side only has no entry on the other, so whichever exists gives
            // the path.
            const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
            if (e->RelativePath() == deep + "bottom.txt")
                bottom = p;
            if (e->RelativePath() == deep + "extra.txt")
                extra = p;
        }
        QVERIFY(bottom);
        QCOMPARE(bottom->Existence, esBoth);
        QCOMPARE(bottom->CommentID, bottomStatus);
        QCOMPARE(bool(extra), onlyLeftExtra);
        if (extra)
            QCOMPARE(extra->Existence, esLeft);
        // A folder present on both sides is one item: 25 folders and bottom.txt make 26, and
        // extra.txt makes 27.
        QCOMPARE(c.FFolderDiffItems.size(), size_t(Depth + 1 + (onlyLeftExtra ? 1 : 0)));
        QCOMPARE(c.ItemsTotalFilesA, qint64(onlyLeftExtra ? 2 : 1));
    }
};

QTEST_GUILESS_MAIN(tst_DeepFolderCompare)
#include "tst_DeepFolderCompare.moc"
