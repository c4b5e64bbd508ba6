// SPDX-License-Identifier: GPL-3.0-or-later
// Copies, moves and trash records under system calls that are interrupted and move less than
// asked, that fail on one side of a copy, or that end with the process killed (a preloaded
// library disturbs this thread's calls on regular files while armed, see tests/helpers/interrupting.c).
#include "fileops/OperationCommandFile.h"
#include "fileops/trdFileOperations.h"
#include "platform/FileOpPrimitives.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

class SilentAnswerer : public IOperationAnswerer
{
public:
    QStringList asked;
    QStringList said; // the texts, as the user reads them
    QList<TDlgMessModalResult> answers;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key;
        said << q.text;
        return {answers.isEmpty() ? dmmrNone : answers.takeFirst(), {}};
    }
};

// Sets one fault on this thread's calls while alive (see qbtest_set_fault).
class Faulting
{
public:
    enum Kind { ReadFrom = 1, WriteFrom, ShrinkAt, Naming };
    Faulting(Kind kind, qint64 offset, qint64 value) { set()(kind, offset, value); }
    ~Faulting() { set()(0, 0, 0); }

private:
    using Set = void (*)(int, long long, long long);
    static Set set() { return reinterpret_cast<Set>(::dlsym(RTLD_DEFAULT, "qbtest_set_fault")); }
};

QStringList entryNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Puts the last change of `path` a minute back: a file left by a process that ended a while ago.
void ageBy60s(const QString &path)
{
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    const struct timespec times[2] = {{st.st_atime - 60, 0}, {st.st_mtime - 60, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Arms the preloaded library for this thread while alive.
class Interrupting
{
public:
    static bool available() { return set() != nullptr; }
    Interrupting() { set()(1); }
    ~Interrupting() { set()(0); }
    static unsigned calls()
    {
        using Count = unsigned (*)();
        return reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "qbtest_interrupted_calls"))();
    }

private:
    using Arm = void (*)(int);
    static Arm set() { return reinterpret_cast<Arm>(::dlsym(RTLD_DEFAULT, "qbtest_interrupt_calls")); }
};

QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(i * 13 % 251);
    return b;
}

bool hasPartFiles(const QString &root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next().contains(QLatin1String(".qbpart-")))
            return true;
    return false;
}

} // namespace

class tst_InterruptedTransfers : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_otherVolume;
    QString root() const { return m_tmp.path(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(Interrupting::available(), "the interrupting library is not preloaded");
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/xdgdata"));
        QDir().mkpath(root() + "/xdgdata");
        m_otherVolume = root() + "/othervol";
        QDir().mkpath(m_otherVolume);
        if (::mount("tmpfs", QFile::encodeName(m_otherVolume).constData(), "tmpfs", 0, "size=64m") != 0)
            m_otherVolume.clear();
    }

    void cleanupTestCase()
    {
        if (!m_otherVolume.isEmpty())
            ::umount2(QFile::encodeName(m_otherVolume).constData(), MNT_DETACH);
    }

    // Every byte arrives, and a move takes its source away only once it has.
    void operationsCarryOnThroughInterruptions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("otherVolume");
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("copy") << int(okCopy) << false << true;
        QTest::newRow("copy through a part file") << int(okCopy) << false << false;
        QTest::newRow("move across volumes") << int(okMove) << true << true;
    }

    void operationsCarryOnThroughInterruptions()
    {
        QFETCH(int, kind);
        QFETCH(bool, otherVolume);
        QFETCH(bool, unnamed);
        if (otherVolume && m_otherVolume.isEmpty())
            QSKIP("needs a tmpfs mount (root)");
        fileprim::FileCopy::setUnnamedFilesAllowed(unnamed);
        auto restore = qScopeGuard([] { fileprim::FileCopy::setUnnamedFilesAllowed(true); });
        const QString src = root() + "/src/" + QTest::currentDataTag();
        const QString dest = (otherVolume ? m_otherVolume : root()) + "/dst/" + QTest::currentDataTag();
        const QByteArray data = pattern(20000);
        writeFile(src + "/a.bin", data);
        QDir().mkpath(dest);

        SilentAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = TOperationKind(kind);
        op.ListPaths = {src + "/a.bin"};
        op.DestPath = dest;
        op.setAnswerer(&user);
        {
            Interrupting on;
            op.Execute();
            QVERIFY(Interrupting::calls() > 2);
        }
        QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(u',')));
        QCOMPARE(readFile(dest + "/a.bin"), data);
        QCOMPARE(QFile::exists(src + "/a.bin"), kind == okCopy);
        QVERIFY(!op.control()->anyFailure);
        QVERIFY(!hasPartFiles(dest));
    }

    // A copy that stopped before the end of its source is never given the destination's name.
    void aShortCopyIsNotCommitted()
    {
        const QString dir = root() + "/short";
        writeFile(dir + "/src.bin", pattern(100000));
        fileprim::FileCopy copy;
        QCOMPARE(copy.openSource(dir + "/src.bin"), 0);
        QCOMPARE(copy.createPart(dir + "/dst.bin"), 0);
        {
            Interrupting on;
            qint64 n = 0;
            for (int i = 0; i < 3; ++i)
                QCOMPARE(copy.copyChunk(n), 0);
            QVERIFY(n > 0);
        }
        QCOMPARE(copy.commit(false), EIO);
        QVERIFY(!QFile::exists(dir + "/dst.bin"));
        QVERIFY(!hasPartFiles(dir));
    }

    // A failure is told on the side where it happened: a read (the disk under the source fails,
    // the source is shortened by another program) with the source, a write or the naming of the
    // copy with the destination. Nothing partial takes the destination's name.
    void failuresAreToldOnTheirSide_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("reason");
        const QString read = QStringLiteral("QBOpsTrdErrFileRead"), write = QStringLiteral("QBOpsTrdErrFileWrite");
        const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
        const QString enoent = QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("source fails with EIO") << int(Faulting::ReadFrom) << qint64(EIO) << true << read << eio;
        QTest::newRow("source fails, part file") << int(Faulting::ReadFrom) << qint64(EIO) << false << read << eio;
        QTest::newRow("source shrinks") << int(Faulting::ShrinkAt) << qint64(1 << 20) << true << read
                                        << "The file became shorter while it was read";
        QTest::newRow("destination fails with EIO") << int(Faulting::WriteFrom) << qint64(EIO) << true << write << eio;
        QTest::newRow("naming fails with ENOENT") << int(Faulting::Naming) << qint64(ENOENT) << true << write << enoent;
        QTest::newRow("naming fails, part file") << int(Faulting::Naming) << qint64(ENOENT) << false << write << enoent;
        QTest::newRow("file size limit") << 0 << qint64(0) << true << write << qbtest::FileSizeLimit::reason();
    }

    void failuresAreToldOnTheirSide()
    {
        QFETCH(int, fault);
        QFETCH(qint64, value);
        QFETCH(bool, unnamed);
        QFETCH(QString, question);
        QFETCH(QString, reason);
        fileprim::FileCopy::setUnnamedFilesAllowed(unnamed);
        auto restore = qScopeGuard([] { fileprim::FileCopy::setUnnamedFilesAllowed(true); });
        const QString dir = root() + "/sides/" + QTest::currentDataTag();
        const QString src = dir + "/src/eio-big.bin";
        const QString dest = dir + "/dst";
        writeFile(src, pattern(12 << 20));
        QDir().mkpath(dest);

        SilentAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = okCopy;
        op.ListPaths = {src};
        op.DestPath = dest;
        op.setAnswerer(&user);
        {
            // The faults meet the copy past its first 8 MiB.
            std::optional<Faulting> faulting;
            std::optional<qbtest::FileSizeLimit> limit;
            if (fault)
                faulting.emplace(Faulting::Kind(fault), fault == Faulting::Naming ? 0 : 8 << 20, value);
            else
                limit.emplace(10 << 20);
            op.Execute();
        }
        QCOMPARE(user.asked, QStringList{question});
        const QString named = question == QLatin1String("QBOpsTrdErrFileRead") ? src : dest + "/eio-big.bin";
        QVERIFY2(user.said.first().contains(named) && user.said.first().contains(reason), qPrintable(user.said.first()));
        QVERIFY(op.control()->anyFailure || op.control()->bCancel);
        QCOMPARE(entryNames(dest), QStringList());
    }

    // A copy killed on a file system without unnamed files leaves its hidden part file; the next
    // copy into that folder takes it away once no copy writes it. A copy killed in an agreed
    // overwrite leaves the complete copy, which the next copy puts to the user: put in its place,
    // or taken away. Never a file of another program.
    void leftPartsGoAtTheNextCopy_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("finalContent");
        QTest::newRow("killed mid-copy") << false << int(dmmrNone) << QByteArray();
        QTest::newRow("killed in an overwrite, finished") << true << int(dmmrYes) << QByteArray("new");
        QTest::newRow("killed in an overwrite, refused") << true << int(dmmrNo) << QByteArray("old");
    }

    void leftPartsGoAtTheNextCopy()
    {
        QFETCH(bool, overwrite);
        QFETCH(int, answer);
        QFETCH(QByteArray, finalContent);
        const QString dir = root() + "/killed/" + QTest::currentDataTag();
        const QString dest = dir + "/dst";
        const QByteArray data = overwrite ? QByteArray("new") : pattern(12 << 20);
        writeFile(dir + "/src/a.bin", data);
        writeFile(dir + "/src/b.txt", "b");
        if (overwrite)
            writeFile(dest + "/a.bin", "old");
        QDir().mkpath(dest);
        // A part file that a live writer holds, and (as root) another user's under such a name.
        QFile held(dest + "/.c.bin.qbpart-2e");
        QVERIFY(held.open(QIODevice::WriteOnly));
        QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        ageBy60s(held.fileName());
        QStringList expected{".c.bin.qbpart-2e", "b.txt"};
        if (::geteuid() == 0) {
            writeFile(dest + "/.notes.qbpart-1f", "theirs");
            QCOMPARE(::chown(QFile::encodeName(dest + "/.notes.qbpart-1f").constData(), 65534, 65534), 0);
            ageBy60s(dest + "/.notes.qbpart-1f");
            expected.insert(1, ".notes.qbpart-1f");
        }
        if (overwrite)
            expected.insert(expected.size() - 1, "a.bin");

        const QString cmd = writeOperationCommandFile(okCopy, {{dir + "/src/a.bin", dest + "/a.bin", data.size(), osPending}});
        QProcess role;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_TEST_NO_UNNAMED", "1");
        env.insert(overwrite ? "QBTEST_KILL_AT_WHOLE" : "QBTEST_KILL_AT_WRITTEN", overwrite ? "1" : QString::number(9 << 20));
        env.insert("QB_TEST_ANSWERS", QString::number(int(dmmrYes))); // the overwrite is agreed
        role.setProcessEnvironment(env);
        role.start(QStringLiteral(QB_BIN_DIR "/tstx_OperationRole"),
                   elevatedOperationArguments(cmd, 0, QString(), operationCommandDigest(readFile(cmd))));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitStatus(), QProcess::CrashExit);
        const QStringList left = entryNames(dest).filter(overwrite ? ".a.bin.qbwhole-" : ".a.bin.qbpart-");
        QCOMPARE(left.size(), 1);
        QCOMPARE(QFile::exists(dest + "/a.bin"), overwrite);
        if (overwrite)
            QCOMPARE(readFile(dest + "/a.bin"), QByteArray("old"));
        ageBy60s(dest + "/" + left.first());

        SilentAnswerer user;
        user.answers = {TDlgMessModalResult(answer)};
        TtrdFileOperations op(true, false);
        op.OperationKind = okCopy;
        op.ListPaths = {dir + "/src/b.txt"};
        op.DestPath = dest;
        op.setAnswerer(&user);
        op.Execute();
        QCOMPARE(user.asked, overwrite ? QStringList{"QBOpsTrdLeftWholeCopy"} : QStringList());
        if (overwrite)
            QVERIFY2(user.said.first().contains(dest + "/a.bin"), qPrintable(user.said.first()));
        QCOMPARE(readFile(dest + "/b.txt"), QByteArray("b"));
        if (overwrite)
            QCOMPARE(readFile(dest + "/a.bin"), finalContent);
        QCOMPARE(entryNames(dest), expected);
    }

    // The trash record is written whole although its writes are cut short.
    void recycleWritesItsRecordWhole()
    {
        const QString file = root() + "/recycled.txt";
        writeFile(file, "to the trash");
        SilentAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = okRecycle;
        op.ListPaths = {file};
        op.setAnswerer(&user);
        {
            Interrupting on;
            op.Execute();
        }
        QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(u',')));
        QVERIFY(!QFile::exists(file));
        const QString trash = root() + "/xdgdata/Trash";
        QCOMPARE(readFile(trash + "/files/recycled.txt"), QByteArray("to the trash"));
        const QByteArray record = readFile(trash + "/info/recycled.txt.trashinfo");
        QVERIFY2(record.startsWith("[Trash Info]\nPath=") && record.contains("\nDeletionDate="), record.constData());
        QVERIFY(record.endsWith('\n'));
    }
};

QTEST_GUILESS_MAIN(tst_InterruptedTransfers)
#include "tst_InterruptedTransfers.moc"
