// SPDX-License-Identifier: GPL-3.0-or-later
// Copies, moves and trash records under system calls that are interrupted and move less than
// asked (a preloaded library disturbs this thread's calls on regular files while armed).
#include "fileops/trdFileOperations.h"
#include "platform/FileOpPrimitives.h"
#include "tests/TestFiles.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <sys/mount.h>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

class SilentAnswerer : public IOperationAnswerer
{
public:
    QStringList asked;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key;
        return {};
    }
};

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
