// SPDX-License-Identifier: GPL-3.0-or-later
// Access lists and extended attributes through copies and moves, compared with `cp -a` on the
// same volume, on a tmpfs (another volume), and on a ramfs, which holds neither; and the answers
// "to all" of questions that have no such rule of their own.
#include "fileops/trdFileOperations.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileOpPrimitives.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qbtest::writeFile;

namespace {

class ScriptedAnswerer : public IOperationAnswerer
{
public:
    QList<TQuestionAnswer> answers;
    QStringList asked;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key;
        return answers.isEmpty() ? TQuestionAnswer{} : answers.takeFirst();
    }
};

// What a tool prints, run in `folder`; empty when it fails.
QString run(const QString &folder, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool ran(const QString &program, const QStringList &args) { return QProcess::execute(program, args) == 0; }

// The access lists and user attributes of the tree in `folder` (see makeTree()), as getfacl and
// getfattr print them, in one order whatever the order of the folder's entries.
QString rightsOf(const QString &folder)
{
    const QStringList items{QStringLiteral("tree"), QStringLiteral("tree/secret"), QStringLiteral("tree/plain")};
    return run(folder, QStringLiteral("getfacl"), QStringList{QStringLiteral("-p")} + items)
           + run(folder, QStringLiteral("getfattr"), QStringList{QStringLiteral("-d")} + items);
}

quint32 modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// A file system mounted for the test's lifetime.
class Mount
{
public:
    Mount(const QString &where, const char *type) : m_where(QFile::encodeName(where))
    {
        QDir().mkpath(where);
        m_mounted = ::mount(type, m_where.constData(), type, 0, nullptr) == 0;
    }
    ~Mount()
    {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_where;
    bool m_mounted = false;
};

} // namespace

class tst_CopyRights : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString root() const { return m_root.path(); }

    // A folder "tree" in `parent` that only its owner and nobody may enter (an access list and a
    // default list), holding "secret" (mode 600, read by nobody through its list, with a user
    // attribute) and "plain" (mode 644, no list).
    static bool makeTree(const QString &parent)
    {
        const QString tree = parent + "/tree";
        QDir().mkpath(tree);
        writeFile(tree + "/secret", "only for the owner and nobody");
        writeFile(tree + "/plain", "for all");
        const QByteArray t = QFile::encodeName(tree);
        return ::chmod(t.constData(), 0700) == 0 && ::chmod((t + "/secret").constData(), 0600) == 0
               && ::chmod((t + "/plain").constData(), 0644) == 0
               && ran("setfacl", {"-m", "u:nobody:r", tree + "/secret"})
               && ran("setfattr", {"-n", "user.note", "-v", "kept", tree + "/secret"})
               && ran("setfacl", {"-m", "u:nobody:rx", tree}) && ran("setfacl", {"-d", "-m", "u:nobody:rx", tree});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("getfacl")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("getfattr")).isEmpty())
            QSKIP("getfacl and getfattr (packages acl and attr) are not installed");
        if (!makeTree(root() + "/probe"))
            QSKIP("the test's folder holds no access lists or user attributes");
    }

    // The copy (or move) of the tree carries what `cp -a` carries, where the destination holds
    // it: into a folder that has a default list of its own, which the copies must not take.
    void copiesKeepWhatCpKeeps_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("volume"); // "" the test's own, else a file system to mount
        QTest::newRow("copy, same volume") << int(okCopy) << QString();
        QTest::newRow("copy to a tmpfs") << int(okCopy) << QStringLiteral("tmpfs");
        QTest::newRow("move to a tmpfs") << int(okMove) << QStringLiteral("tmpfs");
    }

    void copiesKeepWhatCpKeeps()
    {
        QFETCH(int, kind);
        QFETCH(QString, volume);
        const QString dir = root() + "/keep/" + QTest::currentDataTag();
        const QString src = dir + "/src";
        QString dest = dir + "/dst";
        std::unique_ptr<Mount> mount;
        if (!volume.isEmpty()) {
            mount = std::make_unique<Mount>(dest, volume.toLatin1().constData());
            if (!mount->mounted())
                QSKIP("mounting a file system needs root");
        }
        QVERIFY(makeTree(src));
        for (const QString sub : {QStringLiteral("/cp"), QStringLiteral("/ours")}) {
            QDir().mkpath(dest + sub);
            QVERIFY(ran("setfacl", {"-d", "-m", "u:nobody:rwx", dest + sub}));
        }
        const QString expected = rightsOf(src);
        QVERIFY(expected.contains(QLatin1String("user:nobody:r--")) && expected.contains(QLatin1String("user.note")));
        QVERIFY(ran("cp", {"-a", src + "/tree", dest + "/cp/"}));
        QCOMPARE(rightsOf(dest + "/cp"), expected);

        ScriptedAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = TOperationKind(kind);
        op.ListPaths = {src + "/tree"};
        op.DestPath = dest + "/ours";
        op.setAnswerer(&user);
        op.Execute();
        QCOMPARE(user.asked, QStringList());
        QCOMPARE(rightsOf(dest + "/ours"), rightsOf(dest + "/cp"));
        QCOMPARE(modeOf(dest + "/ours/tree/secret"), modeOf(dest + "/cp/tree/secret"));
        QCOMPARE(QFile::exists(src + "/tree"), kind == okCopy);
        QVERIFY(!op.control()->anyFailure);
        QCOMPARE(op.control()->snapshot().LastProblem, QString());
    }

    // A volume that holds neither lists nor attributes (ramfs): the copies give the group what
    // the list's group entry gave (nothing), not what its mask showed, and the end tells what was
    // not kept and why.
    void aVolumeWithoutThemGetsNoMoreAndIsTold()
    {
        const QString dir = root() + "/ramfs";
        const QString dest = dir + "/dst";
        Mount ramfs(dest, "ramfs");
        if (!ramfs.mounted())
            QSKIP("mounting a file system needs root");
        QVERIFY(makeTree(dir + "/src"));
        QCOMPARE(modeOf(dir + "/src/tree/secret"), 0640u); // the mask shows in the group bits

        ScriptedAnswerer user;
        // A ramfs tells no free room: the question about it is answered "go on".
        user.answers = {{dmmrOK, {}}};
        TtrdFileOperations op(true, false);
        op.OperationKind = okMove;
        op.ListPaths = {dir + "/src/tree"};
        op.DestPath = dest;
        op.setAnswerer(&user);
        op.Execute();
        user.asked.removeAll(QStringLiteral("QBOpsTrdErrDiskFullTitle"));
        QCOMPARE(user.asked, QStringList());
        QCOMPARE(modeOf(dest + "/tree/secret"), 0600u);
        QCOMPARE(modeOf(dest + "/tree"), 0700u);
        QCOMPARE(modeOf(dest + "/tree/plain"), 0644u);
        QCOMPARE(qbtest::readFile(dest + "/tree/secret"), QByteArray("only for the owner and nobody"));
        QVERIFY(!QFile::exists(dir + "/src/tree")); // moved all the same

        QVERIFY(op.control()->anyFailure);
        const QString told = op.control()->snapshot().LastProblem;
        QVERIFY2(told.contains(dest + "/tree/secret") && told.contains(QLatin1String("its access list"))
                     && told.contains(QLatin1String("user.note"))
                     && told.contains(QString::fromLocal8Bit(std::strerror(EOPNOTSUPP)))
                     && told.contains(QLatin1String("and 1 other item(s)")),
                 qPrintable(told));
    }

    // The binary form of an access list gives the bits a copy may show without it.
    void accessListModes_data()
    {
        QTest::addColumn<QString>("acl");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("within");
        QTest::newRow("group entry below the mask") << "u::rw-,u:nobody:r--,g::---,m::r--,o::---" << 0640 << 0600;
        QTest::newRow("group entry above the mask") << "u::rwx,g::rwx,g:adm:r-x,m::r-x,o::r--" << 0754 << 0754;
        QTest::newRow("set-group-ID kept") << "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::---" << 02770 << 02750;
    }

    void accessListModes()
    {
        QFETCH(QString, acl);
        QFETCH(int, mode);
        QFETCH(int, within);
        const QString file = root() + "/modes/" + QTest::currentDataTag();
        writeFile(file, "x");
        QVERIFY(ran("setfacl", {"--set", acl, file}));
        fileprim::ExtendedAttributes read;
        QCOMPARE(read.readFrom(file), 0);
        QVERIFY(read.hasAccessList());
        QCOMPARE(read.modeWithinAccessList(quint32(mode)), quint32(within));
    }

    // "Yes" with "Apply my choice to following similar questions" on a failed write: the later
    // files that fail so are skipped without asking again; every one is left out, none half
    // written, and the operation ends in failure.
    void aChoiceForAllIsKeptForTheRestOfTheOperation()
    {
        const QString dir = root() + "/choice";
        QStringList sources;
        for (const char *name : {"a.bin", "b.bin", "c.bin"}) {
            writeFile(dir + "/src/" + name, QByteArray(64 * 1024, 'x'));
            sources << dir + "/src/" + name;
        }
        QDir().mkpath(dir + "/dst");
        ScriptedAnswerer user;
        user.answers = {{dmmrYesToAll, {}}};
        TtrdFileOperations op(true, false);
        op.OperationKind = okCopy;
        op.ListPaths = sources;
        op.DestPath = dir + "/dst";
        op.setAnswerer(&user);
        {
            qbtest::FileSizeLimit limit(16 * 1024);
            op.Execute();
        }
        QCOMPARE(user.asked, QStringList{QStringLiteral("QBOpsTrdErrFileWrite")});
        QCOMPARE(QDir(dir + "/dst").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(op.NbSkipped, 3);
        QVERIFY(op.control()->anyFailure && !op.control()->bCancel);
    }
};

QTEST_GUILESS_MAIN(tst_CopyRights)
#include "tst_CopyRights.moc"
