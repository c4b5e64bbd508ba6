// SPDX-License-Identifier: GPL-3.0-or-later
// Access lists, extended attributes and set-group-ID bits through copies and moves, compared with
// `cp -a` on the same volume, on a tmpfs (another volume), and on a ramfs, which holds neither;
// and the answers "to all" of questions that have no such rule of their own.
#include "fileops/trdFileOperations.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileOpPrimitives.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QCoreApplication>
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

// The owner, group and mode of `path`: "uid:gid mode".
QString ownersAndMode(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1:%2 %3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

bool giveTo(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return ::chown(p.constData(), uid, gid) == 0 && ::chmod(p.constData(), mode) == 0;
}

// The groups of the set-group-ID test: the source's, and the one of a set-group-ID destination.
constexpr gid_t SourceGroup = 1;      // daemon
constexpr gid_t DestinationGroup = 4; // adm
constexpr uid_t OtherUser = 65534;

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
        if (qEnvironmentVariableIsSet("QB_SGID_DEST"))
            return; // the child of setGroupIdGoesWithItsGroup, which needs none of the tools below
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

        // Two items, so that the free room would be weighed: a ramfs counts no blocks, it is
        // not full, and nothing is asked about its room.
        writeFile(dir + "/src/second", "x");
        ScriptedAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = okMove;
        op.ListPaths = {dir + "/src/tree", dir + "/src/second"};
        op.DestPath = dest;
        op.setAnswerer(&user);
        op.Execute();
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

    // Security and trusted attributes are not carried; a copy that lacks them is told so, as one
    // that lost its access list is. An item without them is not told of.
    void attributesNotCarriedAreTold()
    {
        if (::geteuid() != 0)
            QSKIP("trusted attributes are set by root only");
        const QString dir = root() + "/notcarried";
        writeFile(dir + "/src/marked", "marked");
        writeFile(dir + "/src/plain", "plain");
        QDir().mkpath(dir + "/dst");
        if (!ran("setfattr", {"-n", "trusted.qbnote", "-v", "kept", dir + "/src/marked"}))
            QSKIP("the test's folder holds no trusted attributes");
        const bool security = ran("setfattr", {"-n", "security.qbnote", "-v", "kept", dir + "/src/marked"});

        ScriptedAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = okCopy;
        op.ListPaths = {dir + "/src/marked", dir + "/src/plain"};
        op.DestPath = dir + "/dst";
        op.setAnswerer(&user);
        op.Execute();
        QCOMPARE(user.asked, QStringList());
        QCOMPARE(qbtest::readFile(dir + "/dst/marked"), QByteArray("marked"));
        QVERIFY(op.control()->anyFailure);
        const QString told = op.control()->snapshot().LastProblem;
        QVERIFY2(told.contains(dir + "/dst/marked") && told.contains(QLatin1String("trusted.qbnote"))
                     && told.contains(QLatin1String("are not copied")) && !told.contains(QLatin1String("plain"))
                     && !told.contains(QLatin1String("other item(s)")),
                 qPrintable(told));
        QCOMPARE(told.contains(QLatin1String("security.qbnote")), security);
    }

    // A set-group-ID file or folder of another group than its copier's: the copy has the bit only
    // where it has the source's group too, as `cp -a` gives it, whether root copies, or a user who
    // is of that group, or one who is not (and cannot give it). Into a set-group-ID folder of a
    // third group too, whose group new items take.
    void setGroupIdGoesWithItsGroup_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("runner"); // "root", "member" (of the source's group), "other"
        QTest::addColumn<bool>("intoSetGroupId");
        for (const char *runner : {"root", "member", "other"})
            for (const bool folder : {false, true})
                for (const bool into : {false, true})
                    QTest::addRow("copy, %s, %s%s", folder ? "folder" : "file", runner,
                                  into ? ", into a set-group-ID folder" : "")
                        << int(okCopy) << folder << QString::fromLatin1(runner) << into;
        QTest::newRow("move to a tmpfs, file, root") << int(okMove) << false << QStringLiteral("root") << false;
        QTest::newRow("move to a tmpfs, folder, other") << int(okMove) << true << QStringLiteral("other") << false;
    }

    void setGroupIdGoesWithItsGroup()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root (to give items another group) and setpriv");
        QFETCH(int, kind);
        QFETCH(bool, folder);
        QFETCH(QString, runner);
        QFETCH(bool, intoSetGroupId);
        const uid_t uid = runner == QLatin1String("root") ? 0 : OtherUser;
        const gid_t gid = uid == 0 ? 0 : OtherUser;
        const QString dir = root() + "/sgid/" + QTest::currentDataTag();
        const QString dest = dir + "/dst";
        std::unique_ptr<Mount> mount;
        if (kind == okMove) {
            mount = std::make_unique<Mount>(dest, "tmpfs");
            QVERIFY(mount->mounted());
        }
        QVERIFY(giveTo(root(), 0, 0, 0755) && QDir().mkpath(dir + "/src") && QDir().mkpath(dest) && giveTo(root() + "/sgid", 0, 0, 0755)
                && giveTo(dir, 0, 0, 0755));
        QVERIFY(giveTo(dir + "/src", uid, gid, 0755) && giveTo(dest, uid, gid, 0755));
        const QString name = folder ? QStringLiteral("shared") : QStringLiteral("prog");
        for (const char *sub : {"/cp", "/ours"}) {
            QVERIFY(QDir().mkpath(dir + "/src" + sub) && giveTo(dir + "/src" + sub, uid, gid, 0755));
            const QString item = dir + "/src" + sub + u'/' + name;
            if (folder) {
                writeFile(item + "/inside", "in");
                QVERIFY(giveTo(item + "/inside", uid, SourceGroup, 0664));
            } else {
                writeFile(item, "#!/bin/sh\n");
            }
            QVERIFY(giveTo(item, uid, SourceGroup, folder ? 02775 : 02755));
            QVERIFY(QDir().mkpath(dest + sub));
            QVERIFY(intoSetGroupId ? giveTo(dest + sub, uid, DestinationGroup, 02775) : giveTo(dest + sub, uid, gid, 0755));
        }

        QStringList asUser;
        if (uid != 0)
            asUser << "setpriv" << "--reuid=" + QString::number(uid) << "--regid=" + QString::number(gid)
                   << (runner == QLatin1String("member") ? "--groups=" + QString::number(SourceGroup)
                                                         : QStringLiteral("--clear-groups"))
                   << "--";
        const QStringList cp = asUser + QStringList{"cp", "-a", dir + "/src/cp/" + name, dest + "/cp/"};
        QVERIFY(ran(cp.first(), cp.mid(1)));
        const QString expected = ownersAndMode(dest + "/cp/" + name);
        // The reference itself: the bit, where it stays, with the source's group only.
        QVERIFY2(expected.endsWith(QLatin1String(folder ? " 0775" : " 0755"))
                     || expected.startsWith(QStringLiteral("%1:%2 ").arg(uid).arg(SourceGroup)),
                 qPrintable(expected));

        const QString ours = dir + "/src/ours/" + name;
        if (uid == 0) {
            ScriptedAnswerer user;
            TtrdFileOperations op(true, false);
            op.OperationKind = TOperationKind(kind);
            op.ListPaths = {ours};
            op.DestPath = dest + "/ours";
            op.setAnswerer(&user);
            op.Execute();
            QCOMPARE(user.asked, QStringList());
            QVERIFY(!op.control()->anyFailure);
        } else {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QB_SGID_SRC", ours);
            env.insert("QB_SGID_DEST", dest + "/ours");
            env.insert("QB_SGID_KIND", QString::number(kind));
            env.insert("HOME", dir);
            child.setProcessEnvironment(env);
            child.start(asUser.first(), asUser.mid(1) << QCoreApplication::applicationFilePath() << "setGroupIdChild");
            QVERIFY(child.waitForFinished(20000));
            const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
            QVERIFY2(child.exitCode() == 0 && output.contains("PASS   : tst_CopyRights::setGroupIdChild"), output);
        }
        QCOMPARE(ownersAndMode(dest + "/ours/" + name), expected);
        QCOMPARE(QFileInfo::exists(ours), kind == okCopy);
    }

    // The operation of setGroupIdGoesWithItsGroup, run as another user.
    void setGroupIdChild()
    {
        if (!qEnvironmentVariableIsSet("QB_SGID_DEST"))
            QSKIP("runs only as the child of setGroupIdGoesWithItsGroup");
        ScriptedAnswerer user;
        TtrdFileOperations op(true, false);
        op.OperationKind = TOperationKind(qEnvironmentVariableIntValue("QB_SGID_KIND"));
        op.ListPaths = {qEnvironmentVariable("QB_SGID_SRC")};
        op.DestPath = qEnvironmentVariable("QB_SGID_DEST");
        op.setAnswerer(&user);
        op.Execute();
        QCOMPARE(user.asked, QStringList());
        QVERIFY2(!op.control()->anyFailure, qPrintable(op.control()->snapshot().LastProblem));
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
