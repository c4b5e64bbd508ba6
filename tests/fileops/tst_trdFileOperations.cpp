// SPDX-License-Identifier: GPL-3.0-or-later
// The own engine on real file systems, with a scripted answerer playing the user.
#include "fileops/OperationCommandFile.h"
#include "fileops/trdFileOperations.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "tests/FullVolume.h"
#include "tests/helpers/HangFsMount.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qb;

using qbtest::writeFile;
using qbtest::readFile;
using qbtest::allocatedBytes;
using qbtest::writeSparseFile;

namespace {
// Answers from a queue and records every question asked (its catalogue key).
class ScriptedAnswerer : public IOperationAnswerer
{
public:
    // Taken from the front, one for each question. Once the queue is empty, ask() returns a
    // default TQuestionAnswer, so an unexpected question does not block the test but shows up in
    // asked.
    QList<TQuestionAnswer> answers;
    QStringList asked;
    // Runs inside ask(), after the question is recorded and before its answer is taken. Tests use
    // it to change the disk or to pause the work at the moment the user would be looking at the
    // question. It runs on whatever thread the engine asks from.
    std::function<void(const TOperationQuestion &)> onQuestion;

    // logs, texts and buttons grow in step with asked: the entries at one index belong to the same
    // question.
    QStringList logs;
    QStringList texts;
    QList<TBtnTypes> buttons;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key;
        buttons << q.buttons;
        logs << q.log;
        texts << q.text;
        if (onQuestion)
            onQuestion(q);
        return answers.isEmpty() ? TQuestionAnswer{} : answers.takeFirst();
    }
};

// The multiplication and the remainder bind before the sum, so byte i is seed + (i * 7) % 251.
// With seed 1 the bytes start 1, 8, 15, and byte 36 is 2, as 252 % 251 is 1. The run repeats only
// after 251 bytes, a prime, so a block written at an offset wrong by a power of two does not match
// by chance.
QByteArray pattern(qint64 size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 % 251);
    return b;
}

// Every part file or stray entry below `root`, for "nothing half-written is left" checks.
QStringList partFiles(const QString &root)
{
    QStringList found;
    // Hidden and System entries must be asked for, or the iterator would pass over part files
    // whose names start with a dot. Links to folders are not followed, as that flag is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.contains(QLatin1String(".qbpart-")))
            found << p;
    }
    return found;
}

struct Run {
    std::unique_ptr<TtrdFileOperations> op;
    ScriptedAnswerer answerer;
};

// Builds the operation without running it, so that a test can still queue answers, set flags or
// make folders before Execute(). The operation holds only a pointer to the answerer, which must
// therefore outlive it: the tests declare the answerer first.
std::unique_ptr<TtrdFileOperations> makeOp(TOperationKind kind, const QStringList &paths, const QString &dest,
                                           ScriptedAnswerer &answerer)
{
    auto op = std::make_unique<TtrdFileOperations>(true, false);
    op->OperationKind = kind;
    op->ListPaths = paths;
    op->DestPath = dest;
    op->setAnswerer(&answerer);
    return op;
}

// The second value is the full path of the new name and is given only together with dmmrRename.
TQuestionAnswer answer(TDlgMessModalResult r, const QString &rename = {}) { return {r, rename}; }

// The folder is made first because mount() needs an existing mount point. False usually means that
// the process may not mount; callers then skip the test or fall back to another folder.
bool mountTmpfs(const QString &where, const QByteArray &options)
{
    QDir().mkpath(where);
    return ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options.constData()) == 0;
}

// A folder on a volume other than the test's: a tmpfs mounted for the test (root), else /dev/shm.
struct OtherVolume {
    // Stays empty when neither the tmpfs nor the folder in /dev/shm could be made. Callers test
    // for that, and also that the volume really differs from the test's own, before they rely on
    // it.
    QString path;
    bool mounted = false;
    std::unique_ptr<QTemporaryDir> shm;
    explicit OtherVolume(const QString &mountPoint)
    {
        if (mountTmpfs(mountPoint, "size=64m")) {
            path = mountPoint;
            mounted = true;
            return;
        }
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qbtest-XXXXXX"));
        if (shm->isValid())
            path = shm->path();
    }
    // Only a mount made here is undone; the folder in /dev/shm goes with its QTemporaryDir.
    // MNT_DETACH takes the mount out of the tree even while something below it is still open, so
    // the next test's clean-up does not meet it.
    ~OtherVolume()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

// The permission bits and the modification time of a folder in whole seconds. The default
// comparison lets QCOMPARE check both at once.
struct FolderFacts {
    quint32 mode = 0;
    qint64 mtime = 0;
    bool operator==(const FolderFacts &) const = default;
};

// lstat() looks at a link itself and not at its target. The mask 07777 cuts the file type from the
// mode and keeps the set-id and sticky bits. A path that cannot be read gives zeros for both,
// which match none of the facts the tests set.
FolderFacts folderFacts(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint32(st.st_mode & 07777), qint64(st.st_mtim.tv_sec)};
}

// Call it only after the folder's content is in place: each entry made in a folder moves that
// folder's modification time to now. times[0] is the access time and times[1] the modification
// time.
void setFolderFacts(const QString &path, quint32 mode, qint64 mtime)
{
    const QByteArray p = QFile::encodeName(path);
    QCOMPARE(::chmod(p.constData(), mode), 0);
    const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, p.constData(), times, 0), 0);
}

// A tree of every-byte names below `root`/box: one file of each name at the top, and a folder
// named like the second holding a file named like the third and two named by blanks only.
QMap<QByteArray, QByteArray> makeEveryByteTree(const QByteArray &box)
{
    const QList<QByteArray> names = qbtest::everyByteNames();
    ::mkdir(box.constData(), 0755);
    // The names are handled as raw bytes all through, with writeRaw() and mkdir(), since a QString
    // cannot carry every byte sequence through the usual file classes.
    for (const QByteArray &name : names)
        qbtest::writeRaw(box + '/' + name, "content of " + name);
    ::mkdir((box + '/' + names[1] + ".d").constData(), 0755);
    for (const QByteArray &blank : {QByteArray(" "), QByteArray("\t\n")})
        qbtest::writeRaw(box + '/' + names[1] + ".d/" + blank, "a name of blanks");
    qbtest::writeRaw(box + '/' + names[1] + ".d/" + names[2], "inner");
    // The listing maps each path below the box to its content, so that a test can compare whole
    // trees before and after an operation without decoding a name.
    return qbtest::rawTree(box);
}

// Runs of data of a sparse test file of `size`: at its start, unaligned in its middle, at its end.
QList<QPair<qint64, QByteArray>> sparseRuns(qint64 size)
{
    // For a size of 1 GiB the runs start at 0, at 536871035 and 64 KiB before the end. Together
    // they hold 307200 + 70000 + 65536 = 442736 bytes, under half a mebibyte. The middle run
    // starts off any block boundary, and the last one ends exactly at the file's length.
    return {{0, pattern(300 * 1024, 1)}, {size / 2 + 123, pattern(70000, 2)}, {size - 65536, pattern(65536, 3)}};
}

// Changing to another user takes root, and it is done by the setpriv tool. Without either, the
// tests on closed folders cannot run, as root itself may list every folder.
bool runsAsAnotherUser()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

} // namespace

// A test lays out files below root(), queues the answers, builds the operation and calls
// Execute(), then compares the questions asked, the disk and the counters. The questions are
// compared by key and in order, so one too many fails as surely as one missing. Some tests replace
// process-wide hooks such as trashAvailable(), elevatedStarter() or onNetworkMount(); a scope
// guard puts each one back even when a check returns early.
class tst_trdFileOperations : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString root() const { return m_tmp.path(); }

private Q_SLOTS:
    // XDG_DATA_HOME is set before any operation runs, so that recycled files land in a Trash below
    // the test's folder and not in the user's own. The runtime folder is closed to others with
    // mode 0700, as the XDG rules ask of it.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/xdgdata"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root() + "/run"));
        QDir().mkpath(root() + "/run");
        QDir().mkpath(root() + "/xdgdata");
        ::chmod(QFile::encodeName(root() + "/run").constData(), 0700);
    }

    // Empties the test folder before each test. Keys without a slash are the entries at the top,
    // and removing each of them takes its content too. xdgdata and run stay, since initTestCase()
    // makes them only once; the Trash therefore keeps what earlier tests put there.
    void init()
    {
        // Through the lossless removal: some tests leave names Qt's own classes cannot spell.
        for (const QByteArray &e : qbtest::rawTree(QFile::encodeName(root())).keys())
            if (!e.contains('/') && e != "xdgdata" && e != "run")
                QVERIFY(removeTree(fileNameFromBytes(QFile::encodeName(root()) + '/' + e)));
    }

    void copiesTreeKeepingLinksModesAndTimes()
    {
        const QString src = root() + "/src/tree";
        writeFile(src + "/a.txt", pattern(100000, 1));
        writeFile(src + "/sub/b.bin", pattern(3 << 20, 2));
        writeFile(root() + "/outside.txt", "outside");
        QDir().mkpath(src + "/empty");
        QVERIFY(QFile::link(root() + "/outside.txt", src + "/link"));
        // A link to a folder inside the same tree: were it entered, sub/b.bin would be copied
        // twice and the volume total checked below would be too high.
        QVERIFY(QFile::link(src + "/sub", src + "/dirlink"));
        ::chmod(QFile::encodeName(src + "/a.txt").constData(), 0640);
        // A time far in the past shows a copy that was merely stamped with the moment of copying.
        const QDateTime old = QDateTime::currentDateTime().addDays(-100);
        QFile f(src + "/sub/b.bin");
        QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
        f.close();

        ScriptedAnswerer user;
        auto op = makeOp(okCopy, {src}, root() + "/dst", user);
        // The destination folder does not exist yet, so one question is due before any file is
        // copied.
        user.answers << answer(dmmrOK); // create the destination folder
        op->Execute();

        const QString dst = root() + "/dst/tree";
        QCOMPARE(user.asked, QStringList{"QBOpsTrdConfirmCreateDstDir"});
        QCOMPARE(readFile(dst + "/a.txt"), pattern(100000, 1));
        QCOMPARE(readFile(dst + "/sub/b.bin"), pattern(3 << 20, 2));
        QVERIFY(QFileInfo(dst + "/empty").isDir());
        QCOMPARE(QFileInfo(dst + "/link").symLinkTarget(), root() + "/outside.txt");
        QVERIFY(QFileInfo(dst + "/dirlink").isSymLink()); // a link to a folder is not entered
        QCOMPARE(QFileInfo(dst + "/a.txt").permissions(), QFileInfo(src + "/a.txt").permissions());
        QCOMPARE(QFileInfo(dst + "/sub/b.bin").lastModified(), QFileInfo(src + "/sub/b.bin").lastModified());
        QVERIFY(partFiles(root()).isEmpty());
        QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
        QCOMPARE(op->VolDone, op->VolTotal);
        // 100000 + 3145728 = 3245728 bytes: the content of the two files alone. Links and the
        // empty folder add nothing to the volume.
        QCOMPARE(op->VolTotal, qint64(100000 + (3 << 20)));
        QVERIFY(!op->control()->bCancel && !op->control()->anyFailure && op->EveryOpAreDone());
    }

    void collisionAnswers_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QByteArray>("finalA");
        QTest::addColumn<QByteArray>("finalB");
        QTest::addColumn<bool>("renamedCopy");
        QTest::addColumn<bool>("cancelled");
        // The answers go to a.txt first and then to b.txt. "To all" settles both with one
        // question, a rename settles only the file asked about, and a question closed without an
        // answer counts as a cancel. The two byte columns are what the destination must hold at
        // the end.
        QTest::newRow("yes, no") << QList<int>{dmmrYes, dmmrNo} << 2 << QByteArray("new-a") << QByteArray("old-b") << false << false;
        QTest::newRow("no to all") << QList<int>{dmmrNoToAll} << 1 << QByteArray("old-a") << QByteArray("old-b") << false << false;
        QTest::newRow("yes to all") << QList<int>{dmmrYesToAll} << 1 << QByteArray("new-a") << QByteArray("new-b") << false << false;
        QTest::newRow("rename, no") << QList<int>{dmmrRename, dmmrNo} << 2 << QByteArray("old-a") << QByteArray("old-b") << true << false;
        QTest::newRow("cancel") << QList<int>{dmmrCancel} << 1 << QByteArray("old-a") << QByteArray("old-b") << false << true;
        QTest::newRow("closed without answer") << QList<int>{dmmrNone} << 1 << QByteArray("old-a") << QByteArray("old-b") << false << true;
    }

    void collisionAnswers()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        writeFile(root() + "/s/a.txt", "new-a");
        writeFile(root() + "/s/b.txt", "new-b");
        writeFile(root() + "/d/a.txt", "old-a");
        writeFile(root() + "/d/b.txt", "old-b");
        ScriptedAnswerer user;
        // A rename carries the full path of the new name; the other answers leave it empty.
        for (int a : answers)
            user.answers << answer(TDlgMessModalResult(a), a == dmmrRename ? root() + "/d/a (2).txt" : QString());
        auto op = makeOp(okCopy, {root() + "/s/a.txt", root() + "/s/b.txt"}, root() + "/d", user);
        op->Execute();

        QCOMPARE(user.asked.size(), questions);
        QCOMPARE(user.asked.first(), QString("QBOpsTrdErrCreateCollision"));
        QTEST(readFile(root() + "/d/a.txt"), "finalA");
        QTEST(readFile(root() + "/d/b.txt"), "finalB");
        QFETCH(bool, renamedCopy);
        QCOMPARE(QFile::exists(root() + "/d/a (2).txt"), renamedCopy);
        if (renamedCopy)
            QCOMPARE(readFile(root() + "/d/a (2).txt"), QByteArray("new-a"));
        QTEST(bool(op->control()->bCancel), "cancelled");
        // Whatever was answered, a copy must leave both sources as they were.
        QCOMPARE(readFile(root() + "/s/a.txt"), QByteArray("new-a"));
        QCOMPARE(readFile(root() + "/s/b.txt"), QByteArray("new-b"));
        QVERIFY(partFiles(root()).isEmpty());
    }

    void copyOntoItselfNeverLosesTheSource_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("overwrite") << int(dmmrYes);
        QTest::newRow("cancel") << int(dmmrCancel);
        QTest::newRow("yes to all") << int(dmmrYesToAll);
    }

    void copyOntoItselfNeverLosesTheSource()
    {
        QFETCH(int, reply);
        writeFile(root() + "/same/f.txt", pattern(70000, 3));
        ScriptedAnswerer user;
        user.answers << answer(TDlgMessModalResult(reply));
        auto op = makeOp(okCopy, {root() + "/same/f.txt"}, root() + "/same", user);
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCreateCollision"});
        // Source and destination are one file here. Even an agreed overwrite must not empty it
        // before it has been read, so all 70000 bytes have to be there after each answer.
        QCOMPARE(readFile(root() + "/same/f.txt"), pattern(70000, 3));
        // Exactly one entry, hidden ones included: neither a part file nor a second copy is left
        // beside the source.
        QCOMPARE(QDir(root() + "/same").entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void folderIntoItselfIsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dest");
        QTest::newRow("copy into a subfolder") << int(okCopy) << "/box/inner";
        QTest::newRow("move into a subfolder") << int(okMove) << "/box/inner";
        // An empty destination means root(), the folder that already holds box, so the target of
        // the copy or move is box itself.
        QTest::newRow("copy onto itself") << int(okCopy) << "";
        QTest::newRow("move onto itself") << int(okMove) << "";
    }

    void folderIntoItselfIsRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, dest);
        writeFile(root() + "/box/f.txt", "data");
        // The inner folder is made beforehand, so that no question about creating the destination
        // comes before the refusal.
        QDir().mkpath(root() + "/box/inner");
        ScriptedAnswerer user;
        user.answers << answer(dmmrOK);
        auto op = makeOp(TOperationKind(kind), {root() + "/box"}, root() + dest, user);
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrIntoItself"});
        QCOMPARE(readFile(root() + "/box/f.txt"), QByteArray("data"));
        QVERIFY(!QFile::exists(root() + "/box/inner/box"));
        QVERIFY(op->control()->anyFailure);
    }

    void moveOnOneVolumeRenamesAndRefusedSourceStays()
    {
        writeFile(root() + "/m/tree/x.txt", "x");
        writeFile(root() + "/m/tree/y.txt", "y");
        writeFile(root() + "/m/ro.txt", "read-only");
        ::chmod(QFile::encodeName(root() + "/m/ro.txt").constData(), 0444);
        // Taken before the move. A rename keeps the inode number while a copied file gets a new
        // one, so comparing it afterwards tells which way the file went.
        const ino_t inode = QFileInfo(root() + "/m/tree/x.txt").fileName().isEmpty() ? 0 : [&] {
            struct stat st;
            ::stat(QFile::encodeName(root() + "/m/tree/x.txt").constData(), &st);
            return st.st_ino;
        }();
        // The name is already taken at the destination, so ro.txt cannot simply be renamed into
        // place as the tree can.
        writeFile(root() + "/to/ro.txt", "existing");

        ScriptedAnswerer user;
        // ro.txt: the rename is refused by the existing name, then the full treatment asks
        // whether to touch the read-only source: No.
        user.answers << answer(dmmrNo);
        auto op = makeOp(okMove, {root() + "/m/tree", root() + "/m/ro.txt"}, root() + "/to", user);
        op->Execute();

        QCOMPARE(user.asked, QStringList{"QBOpsTrdConfirmReadOnly"});
        QVERIFY(!QFile::exists(root() + "/m/tree"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(root() + "/to/tree/x.txt").constData(), &st), 0);
        QCOMPARE(st.st_ino, inode); // renamed, not copied
        QCOMPARE(readFile(root() + "/m/ro.txt"), QByteArray("read-only"));
        QCOMPARE(readFile(root() + "/to/ro.txt"), QByteArray("existing"));
        // The tree that was renamed whole never enters the file list. Only ro.txt, which was left
        // for the full treatment, is in it.
        QCOMPARE(op->arrFileList.size(), 1);
        QCOMPARE(op->arrFileList.first().OperationStatus, osSkipped); // not counted as moved
        QVERIFY(op->control()->anyFailure);
    }

    // Each folder keeps its mode and times, read before the source folder goes.
    void moveAcrossVolumesRemovesSourceOnlyAfterCopy()
    {
        OtherVolume other(root() + "/othervol");
        // On a single volume the move would be a plain rename, and the copy followed by the
        // removal would not be tested at all.
        if (other.path.isEmpty() || fileprim::sameVolume(other.path, root()))
            QSKIP("needs a tmpfs mount or /dev/shm on a volume of its own");
        const QString src = root() + "/cross";
        writeFile(src + "/big.bin", pattern(5 << 20, 4));
        writeFile(src + "/deep/small.txt", "small");
        QVERIFY(QFile::link("big.bin", src + "/rel-link"));
        // Set once the files are written and on the inner folder first. The modes and times differ
        // between the two folders and from what a new folder gets, so a mix-up or a default shows.
        setFolderFacts(src + "/deep", 0750, 1000000000);
        setFolderFacts(src, 0705, 1100000000);
        ScriptedAnswerer user;
        auto op = makeOp(okMove, {src}, other.path, user);
        op->Execute();
        QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(',')));
        QVERIFY(!QFile::exists(src));
        QCOMPARE(readFile(other.path + "/cross/big.bin"), pattern(5 << 20, 4));
        QCOMPARE(readFile(other.path + "/cross/deep/small.txt"), QByteArray("small"));
        // The link holds the relative text "big.bin". Qt resolves it against the folder of the
        // link, so an unchanged link now points to the moved file beside it.
        QCOMPARE(QFile::symLinkTarget(other.path + "/cross/rel-link"), other.path + "/cross/big.bin");
        QCOMPARE(folderFacts(other.path + "/cross/deep"), (FolderFacts{0750, 1000000000}));
        QCOMPARE(folderFacts(other.path + "/cross"), (FolderFacts{0705, 1100000000}));
        QCOMPARE(op->VolDone, op->VolTotal);
        QVERIFY(partFiles(other.path).isEmpty());
        QVERIFY(removeTree(other.path + "/cross"));
    }

    // Names holding every byte but "/" go through each operation with their bytes unchanged,
    // and each is counted done only when it was done.
    void everyByteNamesKeepTheirBytes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("copy") << int(okCopy) << false;
        QTest::newRow("move on one volume") << int(okMove) << false;
        QTest::newRow("move across volumes") << int(okMove) << true;
        QTest::newRow("recycle and restore") << int(okRecycle) << false;
        QTest::newRow("delete permanently") << int(okKill) << false;
    }

    void everyByteNamesKeepTheirBytes()
    {
        QFETCH(int, kind);
        QFETCH(bool, otherVolume);
        // Lives until the end of the test, as its destructor unmounts the volume that the
        // destination is on.
        std::unique_ptr<OtherVolume> other;
        QString destination = root() + "/bytesOut";
        if (otherVolume) {
            other = std::make_unique<OtherVolume>(root() + "/othervol");
            if (other->path.isEmpty() || fileprim::sameVolume(other->path, root()))
                QSKIP("needs a tmpfs mount or /dev/shm on a volume of its own");
            destination = other->path + "/bytesOut";
        }
        QDir().mkpath(destination);
        // The literal is split because "b" is a hex digit: written in one piece, the escape would
        // run on into "box". The lone byte E9 is not valid UTF-8, so the parent folder's name
        // cannot be decoded either.
        const QByteArray box = QFile::encodeName(root()) + "/bytes\xe9" "box";
        const QMap<QByteArray, QByteArray> before = makeEveryByteTree(box);
        // Three files at the top, the folder, and three files in it: the two named by blanks and
        // the inner one.
        QCOMPARE(before.size(), 7);
        const QByteArray sub = qbtest::everyByteNames()[1] + ".d";
        // The destination already holds the subfolder: a move cannot rename it whole and goes
        // through its content item by item.
        QVERIFY(::mkdir((fileNameToBytes(destination) + '/' + sub).constData(), 0755) == 0);

        QStringList items;
        // Only the entries at the top are chosen, as a user would choose them; what the folder
        // holds must follow with it. fileNameFromBytes() keeps the bytes that a plain conversion
        // to QString would lose.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!it.key().contains('/'))
                items << fileNameFromBytes(box + '/' + it.key());
        ScriptedAnswerer user;
        // Queued for each kind but used only by the permanent delete; the other kinds must ask
        // nothing that would change the outcome.
        user.answers << answer(dmmrYes); // the non-empty folder of a permanent delete
        auto op = makeOp(TOperationKind(kind), items, destination, user);
        op->Execute();
        QVERIFY2(!op->control()->anyFailure && !op->control()->bCancel, qPrintable(user.asked.join(',')));
        QCOMPARE(op->NbSkipped, 0);

        // Both sides are listed again as raw bytes. The box itself is not among the chosen items
        // and stays; on a move or a delete only its content goes.
        const QMap<QByteArray, QByteArray> source = qbtest::rawTree(box);
        const QMap<QByteArray, QByteArray> copied = qbtest::rawTree(fileNameToBytes(destination));
        switch (kind) {
        case okCopy:
            QCOMPARE(source, before);
            QCOMPARE(copied, before);
            break;
        case okMove:
            QVERIFY(source.isEmpty());
            QCOMPARE(copied, before);
            break;
        case okRecycle: {
            QVERIFY(source.isEmpty());
            int restored = 0;
            // The Trash is shared by the tests of this class, so only entries that came from this
            // box are restored. Restoring them must bring back the very tree of before, names and
            // contents alike.
            for (const TrashEntry &e : Trash::listDir(Trash::homeTrashDir(), {})) {
                if (fileNameToBytes(e.originalPath).startsWith(box + '/')) {
                    QCOMPARE(Trash::restore(e), S_OK);
                    ++restored;
                }
            }
            QCOMPARE(restored, items.size());
            QCOMPARE(qbtest::rawTree(box), before);
            break;
        }
        case okKill:
            QVERIFY(source.isEmpty());
            // The question shows the folder's undecodable byte as U+FFFD.
            QCOMPARE(user.asked, QStringList{"QBOpsTrdDeleteNonEmptyDir"});
            QVERIFY2(user.texts.first().contains(QStringLiteral("/bytes\uFFFDbox")), qPrintable(user.texts.first()));
            break;
        }
        if (kind == okCopy || kind == okKill) // no first pass that moves whole items
            QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
        QVERIFY(removeTree(fileNameFromBytes(box)));
        QVERIFY(removeTree(destination));
    }

    // A folder that cannot be listed while gathering is asked about; leaving it out is a failure
    // that the counts show, never a success. Run as another user, for whom the folder is closed.
    void unreadableSubfolderIsAsked_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reply");
        QTest::newRow("copy, ignore") << int(okCopy) << int(dmmrIgnore);
        QTest::newRow("copy, cancel") << int(okCopy) << int(dmmrCancel);
        QTest::newRow("move, ignore") << int(okMove) << int(dmmrIgnore);
        QTest::newRow("delete, ignore") << int(okKill) << int(dmmrIgnore);
    }

    void unreadableSubfolderIsAsked()
    {
        if (!runsAsAnotherUser())
            QSKIP("needs root and setpriv to run the operation as another user");
        QFETCH(int, kind);
        QFETCH(int, reply);
        // A folder of its own, opened with mode 0777 below, so that the other user can reach the
        // files without the test's main folder being opened.
        QTemporaryDir shared;
        const QString src = shared.path() + "/tree", dst = shared.path() + "/out";
        writeFile(src + "/open.txt", "open");
        writeFile(src + "/locked/secret.txt", "secret");
        // A move finds its destination taken, so that it goes through the folder's content.
        QDir().mkpath(kind == okMove ? dst + "/tree" : dst);
        QStringList open{shared.path(), src, dst};
        if (kind == okMove)
            open << dst + "/tree";
        for (const QString &d : std::as_const(open))
            QVERIFY(::chmod(QFile::encodeName(d).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(src + "/open.txt").constData(), 0666) == 0);
        // Owned by root and closed to everyone else: the other user sees the folder's name in its
        // parent but cannot list what it holds.
        QVERIFY(::chmod(QFile::encodeName(src + "/locked").constData(), 0700) == 0); // root's own

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_CHILD_DIR", shared.path());
        child.setProcessEnvironment(env);
        // The test program starts itself again under another user id and group id, without further
        // groups. The argument names the one function to run and, after the colon, the row of the
        // present test.
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QCoreApplication::applicationFilePath(),
                                "unreadableSubfolderChild:" + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitCode() == 0, output);
        // The exit code alone is not enough: a skipped test also ends with 0. Only the PASS line
        // shows that the child really did the work.
        QVERIFY2(output.contains("PASS   : tst_trdFileOperations::unreadableSubfolderChild"), output);
        QCOMPARE(readFile(src + "/locked/secret.txt"), QByteArray("secret"));
        const bool ignored = reply == dmmrIgnore;
        // open.txt can be reached, so after "ignore" a move or a delete takes it away. It stays
        // where the answer was "cancel" and where the operation was a copy.
        QCOMPARE(QFile::exists(src + "/open.txt"), !ignored || kind == okCopy);
        QCOMPARE(QFile::exists(dst + "/tree/open.txt"), ignored && kind != okKill);
        QVERIFY(!QFile::exists(dst + "/tree/locked")); // never made as if it were empty
    }

    // The same rows under the same tags, since the parent passes its own tag on the command line
    // and the child must find it here.
    void unreadableSubfolderChild_data() { unreadableSubfolderIsAsked_data(); }

    // The half that runs as the other user. In an ordinary run the variable is not set and the
    // test skips itself; in the child it names the folder that the parent prepared.
    void unreadableSubfolderChild()
    {
        const QString dir = qEnvironmentVariable("QB_CHILD_DIR");
        if (dir.isEmpty())
            QSKIP("runs only as the child of unreadableSubfolderIsAsked");
        QFETCH(int, kind);
        QFETCH(int, reply);
        ScriptedAnswerer user;
        // A delete first asks about the non-empty folder, so that answer must stand in the queue
        // before the one for the closed folder.
        if (kind == okKill)
            user.answers << answer(dmmrYes); // the folder is not empty
        user.answers << answer(TDlgMessModalResult(reply));
        auto op = makeOp(TOperationKind(kind), {dir + "/tree"}, dir + "/out", user);
        op->Execute();
        QStringList expected{"QBOpsTrdErrCantRead"};
        if (kind == okKill)
            expected.prepend("QBOpsTrdDeleteNonEmptyDir");
        QCOMPARE(user.asked, expected);
        // The last question is the one about the closed folder, and its log text must be the
        // system's reason, access denied.
        QCOMPARE(user.logs.last(), fileprim::errorText(EACCES));
        QVERIFY(op->control()->anyFailure || op->control()->bCancel);
        QCOMPARE(bool(op->control()->bCancel), reply == dmmrCancel);
        if (reply == dmmrIgnore) {
            QCOMPARE(op->NbSkipped, 1);
            QVERIFY(op->NbDoneFiles < op->NbTotFiles); // the unread folder is not counted done
            // The closed folder is still in the list but marked as skipped. It is not dropped
            // silently, nor treated as a folder that happened to be empty.
            const auto locked = std::find_if(op->arrFileList.cbegin(), op->arrFileList.cend(),
                                             [&](const TOperationItem &i) { return i.SrcItem.endsWith("/locked"); });
            QVERIFY(locked != op->arrFileList.cend());
            QCOMPARE(locked->OperationStatus, osSkipped);
        }
    }

    // "Try elevated" at a folder that cannot be made hands the list over once and stops there:
    // no source folder is removed and nothing more is asked.
    void tryElevatedAtAFolderStopsAtOnce()
    {
        writeFile(root() + "/ef/a/keep.txt", "keep");
        QDir().mkpath(root() + "/ef/b");
        writeFile(root() + "/ef/blocker", "a file where a folder must go");
        int started = 0;
        auto saved = TtrdFileOperations::elevatedStarter();
        auto restore = qScopeGuard([&] { TtrdFileOperations::elevatedStarter() = saved; });
        // Stands in for the real elevated start: it counts the calls, removes the command file
        // that would otherwise be left over, and reports success.
        TtrdFileOperations::elevatedStarter() = [&](const QString &file, const QString &) {
            ++started;
            QFile::remove(file);
            return true;
        };
        ScriptedAnswerer user;
        // A second answer is queued although it must never be used: if the work went on, the next
        // question would show in asked and started would be 2.
        user.answers << answer(dmmrTryElevated) << answer(dmmrTryElevated);
        // The list holds source and destination by turns. The first folder can be made; the second
        // would have to go below "blocker", which is a file, so making it fails even for root.
        auto op = makeOp(okMove, {root() + "/ef/a", root() + "/ef/out/a", root() + "/ef/b", root() + "/ef/blocker/b"},
                         root() + "/ef/out", user);
        op->SrcAndDstPopulatedByCaller = true;
        QDir().mkpath(root() + "/ef/out");
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCreateDir"});
        QCOMPARE(started, 1);
        QVERIFY(op->control()->bAskedForElevation);
        QCOMPARE(readFile(root() + "/ef/a/keep.txt"), QByteArray("keep"));
        QVERIFY(QFileInfo(root() + "/ef/b").isDir());
        QCOMPARE(op->NbDoneFiles, 1); // the folder made; not the one handed over
    }

    // A folder that the user names anew at the collision question receives the files meant for
    // the old name, the one asked about and the later ones alike.
    void renamedFolderReceivesTheFiles_data()
    {
        QTest::addColumn<bool>("pairs");
        QTest::newRow("pairs given by the caller") << true;
        QTest::newRow("gathered folder") << false;
    }

    void renamedFolderReceivesTheFiles()
    {
        QFETCH(bool, pairs);
        writeFile(root() + "/rf/tree/f.txt", "f");
        writeFile(root() + "/rf/tree/g.txt", "g");
        writeFile(root() + "/rf/out/tree", "a file in the folder's way");
        ScriptedAnswerer user;
        // One answer only. The second file has to follow into tree2 without another question.
        user.answers << answer(dmmrRename, root() + "/rf/out/tree2");
        // With pairs the caller names each file's destination itself, so the paths already given
        // for f.txt and g.txt must be turned to the new folder. With the gathered folder, the
        // engine works out those paths.
        const QStringList list = pairs ? QStringList{root() + "/rf/tree/f.txt", root() + "/rf/out/tree/f.txt",
                                                     root() + "/rf/tree/g.txt", root() + "/rf/out/tree/g.txt"}
                                       : QStringList{root() + "/rf/tree"};
        auto op = makeOp(okCopy, list, root() + "/rf/out", user);
        op->SrcAndDstPopulatedByCaller = pairs;
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCreateDirCollision"});
        QCOMPARE(readFile(root() + "/rf/out/tree2/f.txt"), QByteArray("f"));
        QCOMPARE(readFile(root() + "/rf/out/tree2/g.txt"), QByteArray("g"));
        QCOMPARE(readFile(root() + "/rf/out/tree"), QByteArray("a file in the folder's way"));
        QVERIFY(!op->control()->anyFailure);
        // Nothing was skipped on the way: the rename counts as a normal outcome, without a
        // failure.
        QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
    }

    // A listed file that is not found when it is to be deleted was not deleted by us: asked about,
    // and counted as skipped, not done.
    void deleteOfAVanishedNameIsAnError()
    {
        writeFile(root() + "/vn/.first", "hidden, so it is asked about");
        writeFile(root() + "/vn/second.txt", "second");
        ScriptedAnswerer user;
        // The first file is hidden and so brings up a question. At that moment the second one,
        // already listed, is taken off the disk, as another program might do.
        user.onQuestion = [&](const TOperationQuestion &q) {
            if (q.key == "QBOpsTrdConfirmSystemHidden")
                QFile::remove(root() + "/vn/second.txt");
        };
        user.answers << answer(dmmrYes) << answer(dmmrIgnore);
        auto op = makeOp(okKill, {root() + "/vn/.first", root() + "/vn/second.txt"}, {}, user);
        op->Execute();
        QCOMPARE(user.asked, (QStringList{"QBOpsTrdConfirmSystemHidden", "QBOpsTrdErrFileDelete"}));
        QCOMPARE(op->arrFileList.at(1).OperationStatus, osSkipped);
        QCOMPARE(op->NbSkipped, 1);
        QVERIFY(op->control()->anyFailure);
    }

    // A pause holds the work also while folders are listed and while they are removed.
    void pauseHoldsGatheringAndFolderRemoval_data()
    {
        // Each row names the question at which the pause is set. The one about the non-empty
        // folder comes before its content is listed, the one about the hidden file after all
        // listing is done.
        QTest::addColumn<QString>("pauseAt");
        QTest::newRow("while gathering") << "QBOpsTrdDeleteNonEmptyDir";
        QTest::newRow("while removing folders") << "QBOpsTrdConfirmSystemHidden";
    }

    void pauseHoldsGatheringAndFolderRemoval()
    {
        QFETCH(QString, pauseAt);
        writeFile(root() + "/pz/tree/sub/.last", "hidden: asked about, after every other item");
        ScriptedAnswerer user;
        user.answers << answer(dmmrYes) << answer(dmmrYes);
        auto op = makeOp(okKill, {root() + "/pz/tree"}, {}, user);
        auto control = op->control();
        std::atomic<bool> pausedThere{false}; // the worker's own lists are read once it has ended
        user.onQuestion = [&](const TOperationQuestion &q) {
            if (q.key == pauseAt) {
                control->setPaused(true);
                pausedThere = true;
            }
        };
        // Execute() needs a thread of its own here, since a pause holds the thread that it runs
        // on.
        std::thread worker([&] { op->Execute(); });
        // If a check fails and returns early, the pause has to be lifted before the join, or the
        // join would wait for ever. A std::thread destroyed without a join would end the whole
        // program.
        auto join = qScopeGuard([&] {
            control->setPaused(false);
            worker.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(pausedThere, 20000);
        // Gives the worker time to go on if the pause did not hold it. After that the work must be
        // unfinished and the folder still there.
        QTest::qWait(300);
        QVERIFY(!op->EveryOpAreDone());
        QVERIFY(QFileInfo(root() + "/pz/tree/sub").isDir());
        if (pauseAt == "QBOpsTrdDeleteNonEmptyDir") {
            control->cancel(); // the listing must not have gone on while paused
            worker.join();
            // The worker has been joined by hand, and a second join from the guard would throw.
            join.dismiss();
            // Only the chosen folder itself is in the list: nothing below it was gathered before
            // the cancel.
            QCOMPARE(op->arrFileList.size(), 1);
            QVERIFY(QFile::exists(root() + "/pz/tree/sub/.last"));
        } else {
            control->setPaused(false);
            worker.join();
            join.dismiss();
            QVERIFY(!QFile::exists(root() + "/pz/tree"));
        }
    }

    // Two windows moving the same 300 files: the later one finds every source gone. It says so
    // once, with the reason, and "ignore all" leaves the others that vanish without a question;
    // nothing is lost.
    void sourcesThatVanishAreAskedOnce()
    {
        const QString dir = root() + "/vanish";
        QStringList paths;
        for (int i = 0; i < 300; ++i) {
            paths << dir + QStringLiteral("/s/%1.txt").arg(i);
            writeFile(paths.last(), QByteArray::number(i));
        }
        // Both destinations exist before the moves, so no question about creating a folder mixes
        // with the one under test.
        QVERIFY(QDir().mkpath(dir + "/d1") && QDir().mkpath(dir + "/d2"));
        ScriptedAnswerer first, later;
        later.answers << answer(dmmrIgnoreAll);
        makeOp(okMove, paths, dir + "/d1", first)->Execute();
        auto op = makeOp(okMove, paths, dir + "/d2", later);
        op->Execute();
        QVERIFY(first.asked.isEmpty());
        QCOMPARE(later.asked, QStringList{"QBOpsTrdErrCantRead"});
        QVERIFY2(later.texts.first().contains(paths.first()) && later.texts.first().contains(fileprim::errorText(ENOENT)),
                 qPrintable(later.texts.first()));
        // One question, yet every one of the 300 files is counted as skipped: the answer for all
        // must not drop the later ones from the count.
        QCOMPARE(op->NbSkipped, 300);
        QVERIFY(op->control()->anyFailure && !op->control()->bCancel);
        // Each file holds its own number, so a file that arrived under another's name would be
        // noticed.
        for (int i = 0; i < 300; ++i)
            QCOMPARE(readFile(dir + QStringLiteral("/d1/%1.txt").arg(i)), QByteArray::number(i));
        QVERIFY(QDir(dir + "/d2").isEmpty());
    }

    // The warning before any copy that the destination has too little free space is for local
    // volumes: a network server's free space says little about what it takes, so there each file
    // that does not fit is asked about on its own.
    void freeSpaceWarningOnlyForLocalDestinations_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("local") << false;
        QTest::newRow("network") << true;
    }

    void freeSpaceWarningOnlyForLocalDestinations()
    {
        QFETCH(bool, network);
        const QString mnt = root() + (network ? "/netsmall" : "/localsmall");
        if (!mountTmpfs(mnt, "size=1m"))
            QSKIP("cannot mount a tmpfs here (needs root)");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH); });
        const auto localOnly = TtrdFileOperations::onNetworkMount();
        auto restore = qScopeGuard([&] { TtrdFileOperations::onNetworkMount() = localOnly; });
        QString asked;
        // Takes the place of the real check and notes the path it was given, which must be the
        // destination and not a source.
        TtrdFileOperations::onNetworkMount() = [&](const QString &path) {
            asked = path;
            return network;
        };
        // Each file takes 768 KiB and the volume holds 1024 KiB, so either one fits alone but not
        // both. On a local volume the sum of 1536 KiB brings the warning before any copy. On a
        // network volume a.bin goes first, and a question comes only when b.bin does not fit in
        // what remains.
        writeFile(root() + "/two/a.bin", pattern(768 * 1024, 1));
        writeFile(root() + "/two/b.bin", pattern(768 * 1024, 2));
        ScriptedAnswerer user;
        user.answers << answer(dmmrCancel);
        auto op = makeOp(okCopy, {root() + "/two/a.bin", root() + "/two/b.bin"}, mnt, user);
        op->Execute();
        QCOMPARE(asked, mnt);
        QVERIFY(!user.asked.isEmpty());
        QCOMPARE(user.asked.first() == QLatin1String(DiskSpaceQuestionKey), !network);
        QVERIFY(partFiles(mnt).isEmpty());
    }

    // A file whose file system reports no blocks for it (some FUSE and network file systems) is
    // all holes only where SEEK_DATA says so: otherwise its length counts, before the copy and in
    // the warning before all copies, so that a full disk shows before any data moves.
    void fileReportedWithoutBlocksCountsItsLength_data()
    {
        QTest::addColumn<bool>("withAnother");
        QTest::addColumn<QString>("firstQuestion");
        // A single file is asked about on its own; with a second one the warning for the whole
        // list comes first.
        QTest::newRow("one file") << false << "QBOpsTrdErrDiskFullBestEffort";
        QTest::newRow("with another") << true << "QBOpsTrdErrDiskFullTitle";
    }

    void fileReportedWithoutBlocksCountsItsLength()
    {
        QFETCH(bool, withAnother);
        const QString mnt = root() + "/small4m";
        if (!mountTmpfs(mnt, "size=4m"))
            QSKIP("cannot mount a tmpfs here (needs root)");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH); });
        // 6 MiB for a volume of 4 MiB: counted by its length the file cannot fit, counted by its
        // blocks, of which none are reported, it would seem to need no room.
        writeFile(root() + "/served/big.bin", pattern(6 << 20, 4));
        writeFile(root() + "/served/small.txt", "small");
        QDir().mkpath(root() + "/fuse");
        qbtest::HangFsMount fs;
        fs.serveFile(root() + "/served/big.bin");
        if (const QString why = fs.mount(root() + "/fuse", 60000, root() + "/never"); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Checks that the mount really reports no blocks for the file; otherwise the test would
        // prove nothing.
        QCOMPARE(allocatedBytes(root() + "/fuse/a.7z"), 0);
        QStringList sources{root() + "/fuse/a.7z"};
        if (withAnother)
            sources << root() + "/served/small.txt";
        ScriptedAnswerer user;
        user.answers << answer(dmmrCancel);
        auto op = makeOp(okCopy, sources, mnt, user);
        op->Execute();
        QTEST(user.asked.value(0), "firstQuestion");
        QVERIFY(!QFile::exists(mnt + "/a.7z"));
        QVERIFY(partFiles(mnt).isEmpty());
    }

    // A socket or a device has no content to copy: refused as such, with its name.
    void socketOrDeviceIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("socket") << "socket";
        QTest::newRow("device") << "/dev/null";
    }

    void socketOrDeviceIsNotARegularFile()
    {
        QFETCH(QString, source);
        // Stays -1 in the device row, so the guard closes nothing there.
        int sock = -1;
        auto closeSocket = qScopeGuard([&] { if (sock >= 0) ::close(sock); });
        if (source == QLatin1String("socket")) {
            QDir().mkpath(root() + "/sock");
            source = root() + "/sock/listening";
            sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The structure is zeroed and the copy leaves out the last byte, so the path always
            // ends in a null byte. A longer path would be cut, and bind() would then make the
            // socket under another name.
            std::strncpy(address.sun_path, QFile::encodeName(source).constData(), sizeof address.sun_path - 1);
            QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        }
        QDir().mkpath(root() + "/sockdst");
        ScriptedAnswerer user;
        auto op = makeOp(okCopy, {source}, root() + "/sockdst", user);
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCantRead"});
        // The text has to name the item and give the reason. Reading /dev/null would otherwise
        // succeed and leave an empty file at the destination.
        QVERIFY2(user.texts.first().contains(source) && user.texts.first().contains("It is not a regular file"),
                 qPrintable(user.texts.first()));
        QVERIFY(QDir(root() + "/sockdst").isEmpty());
    }

    void diskFillingMidCopyLeavesNoPartialFile_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("cancelled");
        // The first question is the one warning before any copy (not enough space for all).
        const QString all = "QBOpsTrdErrDiskFullTitle", best = "QBOpsTrdErrDiskFullBestEffort";
        // dmmrOK at the first question only starts the copies. dmmrYes at the second asks for as
        // much of the file as fits, and the write then fails for lack of room; the third answer
        // decides between leaving out the file and stopping.
        QTest::newRow("warned, best effort, then skip") << QList<int>{dmmrOK, dmmrYes, dmmrYes}
            << QStringList{all, best, "QBOpsTrdErrFileWrite"} << false;
        QTest::newRow("warned, ignore") << QList<int>{dmmrOK, dmmrIgnore} << QStringList{all, best} << false;
        QTest::newRow("warned, cancel") << QList<int>{dmmrOK, dmmrCancel} << QStringList{all, best} << true;
        QTest::newRow("warned, best effort, then cancel") << QList<int>{dmmrOK, dmmrYes, dmmrCancel}
            << QStringList{all, best, "QBOpsTrdErrFileWrite"} << true;
        QTest::newRow("cancel at the warning") << QList<int>{dmmrCancel} << QStringList{all} << true;
    }

    void diskFillingMidCopyLeavesNoPartialFile()
    {
        const QString mnt = root() + "/small";
        if (!mountTmpfs(mnt, "size=2m"))
            QSKIP("cannot mount a tmpfs here (needs root)");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH); });
        // 512 KiB and 3 MiB for a volume of 2 MiB: the first file fits, the second does not fit
        // even into the empty volume. The sum of 3.5 MiB is what brings up the warning before any
        // copy.
        writeFile(root() + "/big/fits.bin", pattern(512 * 1024, 5));
        writeFile(root() + "/big/huge.bin", pattern(3 << 20, 6));
        QFETCH(QList<int>, answers);
        ScriptedAnswerer user;
        for (int a : answers)
            user.answers << answer(TDlgMessModalResult(a));
        auto op = makeOp(okCopy, {root() + "/big/fits.bin", root() + "/big/huge.bin"}, mnt, user);
        op->ActOnNoDiskSpace = aqConfirmAll;
        op->Execute();
        QTEST(user.asked, "questions");
        QTEST(bool(op->control()->bCancel), "cancelled");
        // A second question means that the warning was passed, so the small file must have arrived
        // whole, even where the user cancelled at the large one.
        if (user.asked.size() > 1)
            QCOMPARE(readFile(mnt + "/fits.bin"), pattern(512 * 1024, 5));
        // After "copy as much as possible" the disk that is full again says why, as the first
        // question did, and offers no elevation: it would not give the disk room.
        if (user.asked.size() > 2) {
            QVERIFY2(user.texts.at(2).contains(fileprim::errorText(ENOSPC)), qPrintable(user.texts.at(2)));
            QVERIFY(!user.buttons.at(2).contains(btElevate));
            QVERIFY(user.buttons.at(2).contains(btCancel));
        }
        QVERIFY(!QFile::exists(mnt + "/huge.bin"));
        QVERIFY(partFiles(mnt).isEmpty());
        QCOMPARE(readFile(root() + "/big/huge.bin"), pattern(3 << 20, 6));
        // Bytes written and then thrown away must not push the progress beyond its total.
        QVERIFY(op->VolDone <= op->VolTotal);
    }

    // Both ways of writing a copy give it its name only once complete: an unnamed file where the
    // file system has them, else a hidden part file. A name taken meanwhile is never replaced
    // unless the overwrite was agreed, and a dropped copy leaves nothing.
    void fileCopyNamesOnlyCompleteData_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed file") << true;
        QTest::newRow("part file") << false;
    }

    void fileCopyNamesOnlyCompleteData()
    {
        QFETCH(bool, unnamed);
        // The switch holds for the whole process, so the guard below sets it back to true for the
        // tests that follow.
        fileprim::FileCopy::setUnnamedFilesAllowed(unnamed);
        auto restore = qScopeGuard([] { fileprim::FileCopy::setUnnamedFilesAllowed(true); });
        const QString dir = root() + (unnamed ? "/fcUnnamed" : "/fcPart");
        const QByteArray data = pattern(300000, 3);
        writeFile(dir + "/src.bin", data);
        QDir().mkpath(dir + "/out");
        if (unnamed) {
            // Tries an unnamed file in the very folder that will be written to, since support
            // depends on the file system. With only the part file allowed there is nothing to try.
            const int fd = ::open(QFile::encodeName(dir + "/out").constData(), O_TMPFILE | O_WRONLY, 0600);
            if (fd < 0)
                QSKIP("this file system has no unnamed files");
            ::close(fd);
        }
        auto listing = [&] {
            return QDir(dir + "/out").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        // Does all of a copy except giving it its name: the caller decides whether to commit or to
        // drop it. copyChunk() returns an error code and sets n to the bytes it copied; zero bytes
        // mean the end of the source.
        auto copyTo = [&](fileprim::FileCopy &copy, const QString &name) {
            QCOMPARE(copy.openSource(dir + "/src.bin"), 0);
            QCOMPARE(copy.createPart(dir + "/out/" + name), 0);
            QCOMPARE(copy.isUnnamed(), unnamed);
            qint64 n = 0;
            do {
                QCOMPARE(copy.copyChunk(n), 0);
            } while (n > 0);
        };
        {
            fileprim::FileCopy copy;
            copyTo(copy, "new.bin");
            // All data is written but not yet committed: an unnamed file does not show in the
            // folder at all, a part file shows as one entry under a name that is not the final
            // one.
            QCOMPARE(listing().size(), unnamed ? 0 : 1);
            QVERIFY(!listing().contains("new.bin"));
            QCOMPARE(copy.commit(false), 0);
        }
        QCOMPARE(readFile(dir + "/out/new.bin"), data);
        {
            fileprim::FileCopy copy;
            copyTo(copy, "taken.bin");
            // The name is taken after the data was copied and before the commit, the moment at
            // which a check made earlier would no longer help. Without agreement to overwrite,
            // commit() must refuse with EEXIST and leave the other file alone.
            writeFile(dir + "/out/taken.bin", "other");
            QCOMPARE(copy.commit(false), EEXIST);
        }
        QCOMPARE(readFile(dir + "/out/taken.bin"), QByteArray("other"));
        {
            fileprim::FileCopy copy;
            copyTo(copy, "taken.bin");
            QCOMPARE(copy.commit(true), 0);
        }
        QCOMPARE(readFile(dir + "/out/taken.bin"), data);
        {
            // Never committed: when the object goes out of scope, its data must go too, so
            // dropped.bin is absent from the listing and no part file is there either.
            fileprim::FileCopy copy;
            copyTo(copy, "dropped.bin");
        }
        QCOMPARE(listing(), QStringList({"new.bin", "taken.bin"}));
    }

    // A file of many of the kernel's copy steps (which grow as they go), ending inside a step,
    // arrives byte for byte under its name, both ways of writing a copy.
    void aFileOfManyStepsArrivesWhole_data() { fileCopyNamesOnlyCompleteData_data(); }

    void aFileOfManyStepsArrivesWhole()
    {
        QFETCH(bool, unnamed);
        fileprim::FileCopy::setUnnamedFilesAllowed(unnamed);
        auto restore = qScopeGuard([] { fileprim::FileCopy::setUnnamedFilesAllowed(true); });
        const QString dir = root() + (unnamed ? "/stepsUnnamed" : "/stepsPart");
        // 75497472 + 4097 = 75501569 bytes. The odd rest makes the last step a short one, where a
        // wrong end would cut the file or add to it.
        const QByteArray data = pattern((72 << 20) + 4097, 5);
        writeFile(dir + "/src/big.bin", data);
        QDir().mkpath(dir + "/out");
        ScriptedAnswerer user;
        auto op = makeOp(okCopy, {dir + "/src/big.bin"}, dir + "/out", user);
        op->Execute();
        QVERIFY(user.asked.isEmpty());
        QVERIFY(!op->control()->anyFailure);
        QVERIFY(readFile(dir + "/out/big.bin") == data);
        QVERIFY(partFiles(dir + "/out").isEmpty());
        QCOMPARE(op->VolDone, op->VolTotal);
    }

    // A tree of many small folders (as /usr/share/doc is): the queue that copies small files
    // ahead makes the folders inside folders made here itself; every folder still gets its mode
    // and time after its content, and each file and folder is counted once.
    void treeOfManySmallFoldersKeepsFolderFacts()
    {
        const QString src = root() + "/smallFolders/tree";
        // Starts with the tree folder itself. Each inner folder adds 4, itself and its three
        // files, and each outer folder adds 1: 1 + 12 * (4 * 4 + 1) = 205.
        int entries = 1;
        for (int a = 0; a < 12; ++a) {
            const QString outer = src + QStringLiteral("/p%1").arg(a);
            for (int b = 0; b < 4; ++b) {
                const QString inner = outer + QStringLiteral("/q%1").arg(b);
                for (int f = 0; f < 3; ++f)
                    writeFile(inner + QStringLiteral("/f%1").arg(f), pattern(100 + a * 10 + b + f, char(a + f)));
                // Done after the three files are written, and the outer folder only after its four
                // inner ones are made, as each new entry would move the time again. Each folder
                // gets a time of its own, so facts given to the wrong folder show up.
                setFolderFacts(inner, 0700 + b, 1000000000 + a * 100 + b);
                entries += 4;
            }
            setFolderFacts(outer, 0750, 1100000000 + a);
            entries += 1;
        }
        setFolderFacts(src, 0705, 1200000000);
        QDir().mkpath(root() + "/smallFoldersOut");
        ScriptedAnswerer user;
        auto op = makeOp(okCopy, {src}, root() + "/smallFoldersOut", user);
        op->Execute();
        QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(',')));
        QVERIFY(!op->control()->anyFailure);
        const QString dst = root() + "/smallFoldersOut/tree";
        for (int a = 0; a < 12; ++a) {
            const QString outer = dst + QStringLiteral("/p%1").arg(a);
            for (int b = 0; b < 4; ++b) {
                const QString inner = outer + QStringLiteral("/q%1").arg(b);
                for (int f = 0; f < 3; ++f)
                    QCOMPARE(readFile(inner + QStringLiteral("/f%1").arg(f)), pattern(100 + a * 10 + b + f, char(a + f)));
                // Checked folder by folder: a time set too early on the copy would have been moved
                // to now by the files written afterwards.
                QCOMPARE(folderFacts(inner), (FolderFacts{quint32(0700 + b), qint64(1000000000 + a * 100 + b)}));
            }
            QCOMPARE(folderFacts(outer), (FolderFacts{0750, qint64(1100000000 + a)}));
        }
        QCOMPARE(folderFacts(dst), (FolderFacts{0705, 1200000000}));
        QCOMPARE(op->NbDoneFiles, qint64(entries));
        QCOMPARE(op->VolDone, op->VolTotal);
        QVERIFY(partFiles(root() + "/smallFoldersOut").isEmpty());
    }

    // A sparse file keeps its holes through a copy on its volume, a copy to another and a move
    // across volumes: the result takes the blocks its data takes, with every byte where it was,
    // also on a volume far smaller than the file's length (nothing is reserved for the holes).
    void sparseFileKeepsItsHoles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("copy") << int(okCopy) << false;
        QTest::newRow("copy to a tmpfs") << int(okCopy) << true;
        QTest::newRow("move to a tmpfs") << int(okMove) << true;
    }

    void sparseFileKeepsItsHoles()
    {
        QFETCH(int, kind);
        QFETCH(bool, otherVolume);
        std::unique_ptr<OtherVolume> other;
        QString dest = root() + "/sparseOut";
        if (otherVolume) {
            other = std::make_unique<OtherVolume>(root() + "/sparseVol");
            // A folder in /dev/shm is not enough here: the test needs the tmpfs of 64 MiB, far
            // smaller than the file's length of 1 GiB, to show that no room is reserved for holes.
            if (!other->mounted)
                QSKIP("needs a tmpfs mount (root)");
            dest = other->path;
        }
        QDir().mkpath(dest);
        const QString src = root() + "/sparseSrc/disk.img";
        const qint64 size = qint64(1) << 30;
        const QList<QPair<qint64, QByteArray>> runs = sparseRuns(size);
        writeSparseFile(src, size, runs);
        // The next test's clean-up reads what is left: the gigabyte goes now.
        const auto removeBoth = qScopeGuard([&] {
            QFile::remove(src);
            QFile::remove(dest + "/disk.img");
        });
        // Measured rather than worked out, since the file system rounds each run up to whole
        // blocks. The data is about 433 KiB, so anything under 8 MiB shows that the holes are
        // real.
        const qint64 srcBlocks = allocatedBytes(src);
        QVERIFY2(srcBlocks < (8 << 20), "the file system keeps no holes");
        ScriptedAnswerer user;
        auto op = makeOp(TOperationKind(kind), {src}, dest, user);
        op->Execute();
        QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(',')));
        QVERIFY(!op->control()->anyFailure);
        const QString out = dest + "/disk.img";
        QCOMPARE(QFileInfo(out).size(), size);
        // The two volumes may round differently, hence the margin of 1 MiB. A copy that had filled
        // the holes would be off by almost the whole gigabyte.
        QVERIFY2(qAbs(allocatedBytes(out) - srcBlocks) <= (1 << 20),
                 qPrintable(QString::number(allocatedBytes(out))));
        // Around the runs, the holes read as zeros.
        qbtest::compareSparseFile(out, runs, {qint64(1) << 20, size / 2 - 4096, size - (3 << 20)});
        // A failed check inside the helper returns only from the helper, so the test has to stop
        // here by itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QFile::exists(src), kind == okCopy);
        QCOMPARE(op->VolDone, op->VolTotal);
    }

    // Two chosen folders of one name meet in a folder the operation itself made: the second
    // one's files still get the collision question, and the first copy is kept on "No".
    void collisionInAFolderMadeByTheOperationIsAsked()
    {
        // Both folders are called x and so both go to out/x. The first makes it, and f.txt of the
        // second then meets a file that the same operation has just written.
        writeFile(root() + "/twins/a/x/f.txt", "first");
        writeFile(root() + "/twins/b/x/f.txt", "second");
        QDir().mkpath(root() + "/twins/out");
        ScriptedAnswerer user;
        user.answers << answer(dmmrNo);
        auto op = makeOp(okCopy, {root() + "/twins/a/x", root() + "/twins/b/x"}, root() + "/twins/out", user);
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCreateCollision"});
        QCOMPARE(readFile(root() + "/twins/out/x/f.txt"), QByteArray("first"));
        QVERIFY(partFiles(root() + "/twins/out").isEmpty());
        // The file left out on "No" still counts towards the volume gone through, so the progress
        // reaches its end.
        QCOMPARE(op->VolDone, op->VolTotal);
    }

    void sourceDeletedAfterListingIsAskedAndSkipped()
    {
        writeFile(root() + "/g/1.txt", "one");
        writeFile(root() + "/g/2.txt", "two");
        writeFile(root() + "/h/1.txt", "old");
        ScriptedAnswerer user;
        // While the user looks at the first question, the second source disappears.
        user.onQuestion = [&](const TOperationQuestion &q) {
            if (q.key == "QBOpsTrdErrCreateCollision")
                QFile::remove(root() + "/g/2.txt");
        };
        // "Yes" overwrites the old 1.txt; "ignore" is for 2.txt, which was listed but is gone when
        // its turn comes.
        user.answers << answer(dmmrYes) << answer(dmmrIgnore);
        auto op = makeOp(okCopy, {root() + "/g/1.txt", root() + "/g/2.txt"}, root() + "/h", user);
        op->Execute();
        QCOMPARE(user.asked, (QStringList{"QBOpsTrdErrCreateCollision", "QBOpsTrdErrCantRead"}));
        QCOMPARE(readFile(root() + "/h/1.txt"), QByteArray("one"));
        QVERIFY(!QFile::exists(root() + "/h/2.txt"));
        // NbDoneFiles counts items gone through, the skipped one included. NbSkipped tells how
        // many of them were not carried out.
        QCOMPARE(op->NbDoneFiles, 2);
        QCOMPARE(op->NbSkipped, 1);
        QVERIFY(op->control()->anyFailure);
    }

    void cancelDuringCopyRemovesPartialDestination()
    {
        writeFile(root() + "/c/big.bin", pattern(64 << 20, 7));
        writeFile(root() + "/c/next.txt", "next");
        ScriptedAnswerer user;
        auto op = makeOp(okCopy, {root() + "/c/big.bin", root() + "/c/next.txt"}, root() + "/cd", user);
        QDir().mkpath(root() + "/cd");
        auto control = op->control();
        // Cancel as soon as the engine reports progress inside the big file.
        control->onPublished = [control = control.get()](const TOperationProgress &p) {
            // Progress above zero means that part of the big file is already written, so the
            // cancel falls inside the copy and not before it. If no such progress were reported,
            // the copy would finish and the check of bCancel would fail.
            if (p.CurrentFileProgress > 0)
                control->cancel();
        };
        op->Execute();
        QVERIFY(op->control()->bCancel);
        QVERIFY(!QFile::exists(root() + "/cd/big.bin"));
        // The cancel ends the whole list, not just the file being copied.
        QVERIFY(!QFile::exists(root() + "/cd/next.txt"));
        QVERIFY(partFiles(root() + "/cd").isEmpty());
        QCOMPARE(QFileInfo(root() + "/c/big.bin").size(), qint64(64 << 20));
    }

    void deleteAndRecycle()
    {
        writeFile(root() + "/k/tree/a.txt", "a");
        writeFile(root() + "/k/tree/.hidden", "h");
        writeFile(root() + "/k/file.txt", "f");
        ScriptedAnswerer user;
        user.answers << answer(dmmrYes) << answer(dmmrYes); // non-empty folder; hidden item
        auto kill = makeOp(okKill, {root() + "/k/tree", root() + "/k/file.txt"}, {}, user);
        kill->Execute();
        QCOMPARE(user.asked, (QStringList{"QBOpsTrdDeleteNonEmptyDir", "QBOpsTrdConfirmSystemHidden"}));
        QVERIFY(!QFile::exists(root() + "/k/tree") && !QFile::exists(root() + "/k/file.txt"));
        QCOMPARE(kill->NbDoneFiles, kill->NbTotFiles);

        writeFile(root() + "/r/doc.txt", "keep me");
        ScriptedAnswerer user2;
        auto recycle = makeOp(okRecycle, {root() + "/r/doc.txt"}, {}, user2);
        recycle->Execute();
        QVERIFY2(user2.asked.isEmpty(), qPrintable(user2.logs.join(",")));
        QVERIFY(!QFile::exists(root() + "/r/doc.txt"));
        // The file is looked up in the Trash below XDG_DATA_HOME, as initTestCase() set it.
        QCOMPARE(readFile(root() + "/xdgdata/Trash/files/doc.txt"), QByteArray("keep me"));
        // The file holds 7 bytes, yet the volume is 1: moving to the Trash counts items, as no
        // bytes are copied.
        QCOMPARE(recycle->VolDone, 1);
        QCOMPARE(recycle->NbDoneFiles, 1);
    }

    // A tree deleted for good: every kind of entry goes as listed (links as links, never
    // followed, a fifo without being opened), at any depth. A read-only file is asked about
    // where the question stands, and kept on "No" with the folders that hold it; where it is not
    // asked, the listing reads no entry's mode and all goes.
    void deleteOfATreeRemovesEveryKindAsListed_data()
    {
        QTest::addColumn<bool>("askReadOnly");
        QTest::newRow("read-only asked, kept") << true;
        QTest::newRow("read-only not asked") << false;
    }

    void deleteOfATreeRemovesEveryKindAsListed()
    {
        QFETCH(bool, askReadOnly);
        const QString dir = root() + (askReadOnly ? "/killAsk" : "/killAll");
        writeFile(dir + "/outside/keep.txt", "not in the tree");
        writeFile(dir + "/tree/a.txt", "a");
        writeFile(dir + "/tree/sub/b.txt", "b");
        writeFile(dir + "/tree/sub/deeper/c.txt", "c");
        writeFile(dir + "/tree/sub/ro.txt", "read-only");
        QVERIFY(::chmod(QFile::encodeName(dir + "/tree/sub/ro.txt").constData(), 0444) == 0);
        // Both links are relative and lead out of the tree to the folder "outside". If the delete
        // followed either of them, keep.txt would be gone.
        QVERIFY(::symlink("../../outside", QFile::encodeName(dir + "/tree/sub/folderlink").constData()) == 0);
        QVERIFY(::symlink("../outside/keep.txt", QFile::encodeName(dir + "/tree/filelink").constData()) == 0);
        // Opening a fifo waits for the other end, so a delete that opened it would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(dir + "/tree/sub/fifo").constData(), 0600) == 0);
        ScriptedAnswerer user;
        user.answers << answer(dmmrYes) << answer(dmmrNo); // non-empty folder; the read-only file
        auto op = makeOp(okKill, {dir + "/tree"}, {}, user);
        // With this setting read-only files are removed without a question, and the second answer
        // stays unused.
        if (!askReadOnly)
            op->ActOnReadOnly = aqConfirmOnce;
        op->Execute();
        const QStringList expected = askReadOnly ? QStringList{"QBOpsTrdDeleteNonEmptyDir", "QBOpsTrdConfirmReadOnly"}
                                                 : QStringList{"QBOpsTrdDeleteNonEmptyDir"};
        QCOMPARE(user.asked, expected);
        QCOMPARE(readFile(dir + "/outside/keep.txt"), QByteArray("not in the tree"));
        QVERIFY(!op->control()->bCancel);
        // The kept file still counts as gone through; NbSkipped and anyFailure below tell the two
        // cases apart.
        QCOMPARE(op->NbDoneFiles, op->NbTotFiles);
        if (askReadOnly) {
            // Only the refused file and the folders that hold it stay.
            QCOMPARE(readFile(dir + "/tree/sub/ro.txt"), QByteArray("read-only"));
            QCOMPARE(QDir(dir + "/tree").entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"sub"});
            QCOMPARE(QDir(dir + "/tree/sub").entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"ro.txt"});
            QCOMPARE(op->NbSkipped, 1);
            QVERIFY(op->control()->anyFailure);
        } else {
            QVERIFY(!QFileInfo::exists(dir + "/tree"));
            QCOMPARE(op->NbSkipped, 0);
            QVERIFY(!op->control()->anyFailure);
        }
    }

    void failedRecycleAnsweredYesIsNeitherDoneNorCountedTwice()
    {
        writeFile(root() + "/nr/a.txt", "a");
        writeFile(root() + "/nr/b.txt", "b");
        auto saved = TtrdFileOperations::trashAvailable();
        auto restore = qScopeGuard([&] { TtrdFileOperations::trashAvailable() = saved; });
        // Says that there is a Trash, so that the question for volumes without one does not come
        // first and the failure arises only when an item is moved.
        TtrdFileOperations::trashAvailable() = [](const QString &) { return true; };
        // The trash refuses a.txt: make its folder unwritable is no use as root, so the trash
        // itself is made unusable for it by a file where its folder should be.
        QDir(root() + "/xdgdata/Trash").removeRecursively();
        writeFile(root() + "/xdgdata/Trash", "not a folder");
        ScriptedAnswerer user;
        // One "Yes" for each failed item. It passes over the item and does not delete it for good:
        // both files must still be on disk.
        user.answers << answer(dmmrYes) << answer(dmmrYes);
        auto op = makeOp(okRecycle, {root() + "/nr/a.txt", root() + "/nr/b.txt"}, {}, user);
        op->Execute();
        // The file in the Trash's place goes before the checks, since a failed check returns at
        // once and later tests need a Trash folder there.
        QFile::remove(root() + "/xdgdata/Trash");
        QCOMPARE(user.asked, (QStringList{"QBOpsTrdErrFileDelete", "QBOpsTrdErrFileDelete"}));
        QVERIFY(QFile::exists(root() + "/nr/a.txt") && QFile::exists(root() + "/nr/b.txt"));
        // Two items, each counted once, although each was first tried and then asked about. The
        // status must be skipped, so the count is not read as success.
        QCOMPARE(op->NbDoneFiles, 2);
        QCOMPARE(op->VolDone, 2);
        for (const TOperationItem &item : op->arrFileList)
            QCOMPARE(item.OperationStatus, osSkipped);
        QVERIFY(op->control()->anyFailure);
    }

    void volumeWithoutTrashAsksBeforeDeleting()
    {
        writeFile(root() + "/nt/a.txt", "a");
        auto saved = TtrdFileOperations::trashAvailable();
        auto restore = qScopeGuard([&] { TtrdFileOperations::trashAvailable() = saved; });
        TtrdFileOperations::trashAvailable() = [](const QString &) { return false; };
        ScriptedAnswerer user;
        // The question is put before anything is touched, so Cancel must leave the file where it
        // is; the second run agrees with dmmrOK and the file goes.
        user.answers << answer(dmmrCancel);
        auto op = makeOp(okRecycle, {root() + "/nt/a.txt"}, {}, user);
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdNukeOnDelete"});
        QVERIFY(QFile::exists(root() + "/nt/a.txt"));

        ScriptedAnswerer user2;
        user2.answers << answer(dmmrOK);
        auto op2 = makeOp(okRecycle, {root() + "/nt/a.txt"}, {}, user2);
        op2->Execute();
        QVERIFY(!QFile::exists(root() + "/nt/a.txt"));
    }

    void tryElevatedHandsTheRestOver_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::newRow("started") << true;
        QTest::newRow("refused") << false;
    }

    void tryElevatedHandsTheRestOver()
    {
        QFETCH(bool, starts);
        writeFile(root() + "/e/1.txt", "one");
        writeFile(root() + "/e/3.txt", "three");
        QDir().mkpath(root() + "/ed");
        QString handed, handedDigest;
        QByteArray handedBytes;
        auto saved = TtrdFileOperations::elevatedStarter();
        auto restore = qScopeGuard([&] { TtrdFileOperations::elevatedStarter() = saved; });
        // Reads the command file while it surely exists: when the start is refused, the operation
        // removes it afterwards.
        TtrdFileOperations::elevatedStarter() = [&](const QString &file, const QString &digest) {
            handed = file;
            handedBytes = readFile(file);
            handedDigest = digest;
            return starts;
        };
        ScriptedAnswerer user;
        // 2.txt was never written, so the second pair brings up the question. The second answer is
        // for the message that follows only when the start is refused.
        user.answers << answer(dmmrTryElevated) << answer(dmmrOK);
        auto op = makeOp(okCopy, {root() + "/e/1.txt", root() + "/ed/1.txt", root() + "/e/2.txt", root() + "/ed/2.txt",
                                  root() + "/e/3.txt", root() + "/ed/3.txt"}, root() + "/ed", user);
        op->SrcAndDstPopulatedByCaller = true;
        op->Execute();

        TOperationKind kind;
        QList<TOperationItem> items;
        QVERIFY(decodeOperationCommandFile(handedBytes, kind, items));
        // The start carries the digest of exactly the content written.
        QCOMPARE(handedDigest, operationCommandDigest(handedBytes));
        QCOMPARE(kind, okCopy);
        // The whole list is handed over with the state of each item, so the elevated copy can tell
        // the finished first file from the two still to do.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).OperationStatus, osDone);
        QCOMPARE(items.at(1).OperationStatus, osPending); // the item the user asked about
        QCOMPARE(items.at(2).OperationStatus, osPending);
        QVERIFY(!QFile::exists(root() + "/ed/3.txt")); // left to the elevated copy
        // Counts as handed over only if the start succeeded; a refused one is a failure of this
        // operation.
        QCOMPARE(bool(op->control()->bAskedForElevation), starts);
        if (starts) {
            QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCantRead"});
            QVERIFY(QFile::exists(handed));
            QFile::remove(handed);
        } else {
            // Told to the user, and no command file is left behind.
            QCOMPARE(user.asked, (QStringList{"QBOpsTrdErrCantRead", "QBErrOperFailedRetry"}));
            QVERIFY(!QFile::exists(handed));
            QVERIFY(op->control()->anyFailure);
        }
    }

    // What no rights change is not offered "Try Elevated" (an immutable item refuses root too,
    // and a process that has the rights already gains nothing), and still says the system's
    // reason. A link that cannot be made is named in the end box with the reason, and counted
    // as not done.
    void refusalsThatRightsCannotChange()
    {
        writeFile(root() + "/imm/locked.txt", "l");
        writeFile(root() + "/imm/target.txt", "t");
        QDir().mkpath(root() + "/imm/links");
        qbtest::ImmutableItem lockedFile(root() + "/imm/locked.txt");
        qbtest::ImmutableItem lockedFolder(root() + "/imm/links");
        // Setting the flag takes root, so from here on the process has full rights and a refusal
        // cannot come from missing ones.
        if (!lockedFile.set() || !lockedFolder.set())
            QSKIP("needs root and a file system that keeps the immutable flag");
        const QString refused = errnoText(EPERM);
        ScriptedAnswerer user;
        user.answers << answer(dmmrIgnore);
        auto op = makeOp(okKill, {root() + "/imm/locked.txt"}, {}, user);
        op->Execute();
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrFileDelete"});
        QVERIFY(!user.buttons.first().contains(btElevate));
        QVERIFY2(user.texts.first().contains(refused), qPrintable(user.texts.first()));

        ScriptedAnswerer none;
        auto links = makeOp(okCreateShortcut, {}, root() + "/imm/links", none);
        // Links take their targets from this list, which is why the list of paths given to
        // makeOp() is empty.
        links->ListPIDLsForShortCut = {root() + "/imm/target.txt"};
        links->Execute();
        // A link that fails brings up no question. The failure is reported only through
        // LastProblem and the item counts, which makes those checks matter.
        QVERIFY(none.asked.isEmpty());
        const TOperationProgress p = links->control()->snapshot();
        QVERIFY2(p.LastProblem.contains(root() + "/imm/links/target.txt") && p.LastProblem.contains(refused),
                 qPrintable(p.LastProblem));
        QCOMPARE(p.ItemsDone, 0);
        QCOMPARE(p.ItemsNotDone, 1);
        QVERIFY(links->control()->anyFailure);
    }

    // A move of many items to the Trash cancelled half-way: the end counts the items gone and those
    // still there, as the disk has them.
    void recycleCancelledHalfWayCountsWhatWent()
    {
        const QString dir = root() + "/many";
        QVERIFY(QDir().mkpath(dir));
        // So many that progress is likely to be reported while items are still waiting. If all of
        // them went before the cancel took hold, the test skips itself.
        constexpr int Items = 20000;
        QStringList items;
        for (int i = 0; i < Items; ++i) {
            items << dir + QString("/f%1").arg(i);
            QFile f(items.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ScriptedAnswerer user;
        auto op = makeOp(okRecycle, items, {}, user);
        auto control = op->control();
        // Cancels at the first report that shows an item gone, wherever in the list the work then
        // stands.
        control->onPublished = [control](const TOperationProgress &p) {
            if (p.NbDoneFiles > 0)
                control->cancel();
        };
        op->Execute();
        const qint64 left = QDir(dir).entryList(QDir::Files).size();
        if (left == 0)
            QSKIP("every item went before the cancel");
        const TOperationProgress p = control->snapshot();
        // The disk decides, not the point of the cancel: with 12000 files left, ItemsDone must be
        // 8000 and ItemsNotDone 12000. Items that went between the report and the stop must be
        // counted as well.
        QCOMPARE(p.ItemsDone, Items - left);
        QCOMPARE(p.ItemsNotDone, left);
    }

    void shortcutsAreLinksWithFreeNames()
    {
        writeFile(root() + "/l/target.txt", "t");
        QDir().mkpath(root() + "/ld");
        ScriptedAnswerer user;
        auto op = makeOp(okCreateShortcut, {}, root() + "/ld", user);
        // The same target twice, with an empty entry between. The first link takes the target's
        // own name, the second finds it taken and gets " (2)" after the extension. The empty entry
        // uses up no number.
        op->ListPIDLsForShortCut = {root() + "/l/target.txt", QString(), root() + "/l/target.txt"};
        op->Execute();
        QCOMPARE(QFile::symLinkTarget(root() + "/ld/target.txt"), root() + "/l/target.txt");
        QCOMPARE(QFile::symLinkTarget(root() + "/ld/target.txt (2)"), root() + "/l/target.txt");
    }
};

// No window system is needed, as the answerer takes the place of the dialogs.
QTEST_GUILESS_MAIN(tst_trdFileOperations)
#include "tst_trdFileOperations.moc"
