// SPDX-License-Identifier: GPL-3.0-or-later
// The elevation command file: its bytes, its checks, and its replay by the operation role run
// as a child process (also under another user, for a refusal that root would not meet).
#include "common/ProcessServer.h"
#include "common/SpTBXSkins.h"
#include "fileops/OperationCommandFile.h"
#include "platform/FileName.h"
#include "platform/AskingUser.h"
#include "platform/FileOpPrimitives.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

using qbtest::writeFile;
using qbtest::readFile;

namespace {
QByteArray utf16File(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString roleProgram() { return QStringLiteral(QB_BIN_DIR "/tstx_OperationRole"); }

// The digest the asking side hands over with a command file it wrote.
QString digestOf(const QString &cmdFile) { return operationCommandDigest(qbtest::readFile(cmdFile)); }

constexpr uid_t Nobody = 65534;

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void giveTo(const QString &path, uid_t uid, mode_t mode)
{
    QCOMPARE(::lchown(QFile::encodeName(path).constData(), uid, uid), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Plays the user of the replay: every question is recorded and answered "Cancel".
class RecordingAnswerer : public IOperationAnswerer
{
public:
    QStringList asked;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key + ": " + q.text;
        return {};
    }
};

// Writes `items` as a command file of the asking user `uid` and replays it in this process,
// which runs as root for that user.
QStringList replayFor(const fileprim::AskingUser &user, TOperationKind kind, const QList<TOperationItem> &items,
                      const QString &cmdFolder)
{
    const QString cmd = cmdFolder + "/QBO-replay.tmp";
    const QByteArray bytes = encodeOperationCommandFile(kind, items);
    qbtest::writeFile(cmd, bytes);
    giveTo(cmd, user.uid, 0600);
    qputenv("PKEXEC_UID", QByteArray::number(user.uid));
    fileprim::setAskingUser(user);
    RecordingAnswerer answerer;
    TtrdFileOperations op(true, false);
    op.setAnswerer(&answerer);
    op.UseCmdFile = true;
    op.CmdFile = cmd;
    op.CmdFileDigest = operationCommandDigest(bytes);
    op.Execute();
    fileprim::setAskingUser(std::nullopt);
    qunsetenv("PKEXEC_UID");
    if (QFile::exists(cmd))
        answerer.asked << "command file left behind";
    return answerer.asked;
}

} // namespace

class tst_OperationCommandFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QDir().mkpath(m_tmp.path() + "/run");
        ::chmod(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + "/data"));
        qunsetenv("PKEXEC_UID");
    }

    void bytesAreUtf16WithBomAndCrLf()
    {
        const QByteArray bytes = encodeOperationCommandFile(okCopy, {{"/a.txt", "/b/a.txt", 1024, osPending}});
        QCOMPARE(bytes, utf16File("0\r\n/a.txt|/b/a.txt|1024|0\r\n1\r\n"));
    }

    void pathsSurviveTheRoundTrip()
    {
        const QList<TOperationItem> items{
            {QString::fromUtf8("/src/pipe|name%20\r\nx"), QString::fromUtf8("/dst/été 漢字|%"), 7, osDone},
            {"/s/b", "/d/b", 0, osElevateDelSrc}};
        const QByteArray bytes = encodeOperationCommandFile(okMove, items);
        QVERIFY(bytes.contains(utf16File("%7C").mid(2)));
        QVERIFY(bytes.contains(utf16File("%2520").mid(2)));
        TOperationKind kind = okCopy;
        QList<TOperationItem> back;
        QVERIFY(decodeOperationCommandFile(bytes, kind, back));
        QCOMPARE(kind, okMove);
        QCOMPARE(back, items);
    }

    void malformedFilesAreRejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid, LF line ends") << "1\n/a|/b|5|3\n1\n" << true;
        QTest::newRow("two lines") << "0\r\n0\r\n" << false;
        QTest::newRow("kind 5") << "5\r\n/a|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("kind -1") << "-1\r\n/a|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("count does not match") << "0\r\n/a|/b|1|0\r\n2\r\n" << false;
        QTest::newRow("empty source") << "0\r\n|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("empty destination") << "0\r\n/a||1|0\r\n1\r\n" << false;
        QTest::newRow("size -1") << "0\r\n/a|/b|-1|0\r\n1\r\n" << false;
        QTest::newRow("status 6") << "0\r\n/a|/b|1|6\r\n1\r\n" << false;
        QTest::newRow("relative path") << "0\r\na|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("extra field") << "0\r\n/a|/b|1|0|x\r\n1\r\n" << false;
        // The elevated copy runs as root on these paths: anything that could name another place
        // than the one the user chose refuses the whole file.
        QTest::newRow("NUL escaped") << "0\r\n/a%00/etc/passwd|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("NUL raw") << QString("0\r\n/a|/b|1|0\r\n1\r\n").replace("/a", QString("/a") + QChar(0)) << false;
        QTest::newRow("dot-dot escaped") << "0\r\n/a|/b/%2e%2e/etc|1|0\r\n1\r\n" << false;
        QTest::newRow("dot-dot") << "0\r\n/a/../etc/shadow|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("dot") << "0\r\n/a|/b/./c|1|0\r\n1\r\n" << false;
        QTest::newRow("relative destination") << "0\r\n/a|b|1|0\r\n1\r\n" << false;
        QTest::newRow("relative after valid item") << "0\r\n/a|/b|1|0\r\nx|/c|1|0\r\n2\r\n" << false;
        QTest::newRow("CR inside a path") << "0\r\n/a\r/c|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("CR splits into a valid count") << "0\r\n/a|/b|1|0\r/c|/d|1|0\r\n2\r\n" << false;
        QTest::newRow("broken escape") << "0\r\n/a%zz|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("10 MB line") << "0\r\n/" + QString(10 << 20, u'a') + "|/b|1|0\r\n1\r\n" << false;
        QTest::newRow("dots inside names stay") << "0\r\n/a/..b/.c|/b/c..|1|0\r\n1\r\n" << true;
    }

    void malformedFilesAreRejected()
    {
        QFETCH(QString, text);
        TOperationKind kind;
        QList<TOperationItem> items;
        QTEST(decodeOperationCommandFile(utf16File(text), kind, items), "valid");
    }

    // A name that is not UTF-8 travels as its bytes' stand-in characters and comes back whole.
    void namesThatAreNotUtf8SurviveTheRoundTrip()
    {
        const QString name = fileNameFromBytes(QByteArray("/src/caf\xE9\xFF.txt"));
        QVERIFY(hasEscapedBytes(name));
        const QList<TOperationItem> items{{name, "/dst/x", 1, osPending}};
        TOperationKind kind;
        QList<TOperationItem> back;
        QVERIFY(decodeOperationCommandFile(encodeOperationCommandFile(okCopy, items), kind, back));
        QCOMPARE(fileNameToBytes(back.value(0).SrcItem), QByteArray("/src/caf\xE9\xFF.txt"));
        // A lone surrogate that no name's byte stands for is not ours.
        QByteArray foreign = utf16File("0\r\n/a|/b|1|0\r\n1\r\n");
        foreign.replace(QByteArray("/\0a\0", 4), QByteArray("/\0\x00\xD8", 4));
        QVERIFY(!decodeOperationCommandFile(foreign, kind, back));
    }

    void onlyPrivateFilesOfTheUserAreRead_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("private") << 0600 << -1 << false << true;
        QTest::newRow("group may write") << 0620 << -1 << false << false;
        QTest::newRow("others may write") << 0602 << -1 << false << false;
        QTest::newRow("another user's") << 0600 << 65534 << false << false;
        QTest::newRow("a link to a private file") << 0600 << -1 << true << false;
    }

    void onlyPrivateFilesOfTheUserAreRead()
    {
        QFETCH(int, mode);
        QFETCH(int, owner);
        QFETCH(bool, link);
        QFETCH(bool, accepted);
        const QString file = m_tmp.path() + "/cmd.tmp";
        QFile::remove(file);
        QFile::remove(m_tmp.path() + "/cmd.link");
        writeFile(file, encodeOperationCommandFile(okKill, {{"/x", "/y", 0, osPending}}));
        ::chmod(QFile::encodeName(file).constData(), mode);
        if (owner >= 0) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QCOMPARE(::chown(QFile::encodeName(file).constData(), owner, owner), 0);
        }
        QString path = file;
        if (link) {
            QVERIFY(QFile::link(file, m_tmp.path() + "/cmd.link"));
            path = m_tmp.path() + "/cmd.link";
        }
        TOperationKind kind;
        QList<TOperationItem> items;
        QString why;
        QCOMPARE(readOperationCommandFile(path, digestOf(file), kind, items, &why), accepted);
        QCOMPARE(QFile::exists(path), !accepted); // read means deleted; refused means untouched
        QVERIFY(accepted || !why.isEmpty());
    }

    void writtenFileIsPrivate()
    {
        const QString path = writeOperationCommandFile(okCopy, {{"/a", "/b", 1, osPending}});
        QVERIFY(!path.isEmpty());
        QVERIFY(path.startsWith(m_tmp.path() + "/run/QBTmp/QBO"));
        QVERIFY(path.endsWith(".tmp"));
        QCOMPARE(fileprim::entryInfo(path).mode, quint32(0600));
        QCOMPARE(readFile(path), encodeOperationCommandFile(okCopy, {{"/a", "/b", 1, osPending}}));
        QFile::remove(path);

        // A file that cannot take every byte is never handed over, and nothing of it stays.
        const QString folder = m_tmp.path() + "/run/QBTmp";
        const QStringList before = qbtest::entriesOf(folder);
        QString cut;
        {
            qbtest::FileSizeLimit limit(64);
            cut = writeOperationCommandFile(okCopy, {{"/a/" + QString(100, u'x'), "/b", 1, osPending}});
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        QCOMPARE(qbtest::entriesOf(folder), before);
    }

    void roleReplaysTheFileAndNotifies()
    {
        const QString r = m_tmp.path() + "/replay";
        writeFile(r + "/src/pending.txt", "pending");
        writeFile(r + "/src/delsrc.txt", "copied before");
        writeFile(r + "/dst/delsrc.txt", "copied before");
        writeFile(r + "/dst/done.txt", "done before");
        const QString cmd = writeOperationCommandFile(okMove, {
            {r + "/src/done.txt", r + "/dst/done.txt", 11, osDone},
            {r + "/src/delsrc.txt", r + "/dst/delsrc.txt", 13, osElevateDelSrc},
            {r + "/src/pending.txt", r + "/dst/pending.txt", 7, osPending}});
        QVERIFY(!cmd.isEmpty());
        TElevatedOperationListener *listener = TElevatedOperationListener::instance();
        QSignalSpy ended(listener, &TElevatedOperationListener::elevatedOperationEnded);
        QProcess role;
        role.start(roleProgram(), elevatedOperationArguments(cmd, fileprim::processId(), QString(), digestOf(cmd)));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitCode(), 0);
        QVERIFY2(!role.readAllStandardOutput().contains("QUESTION"), "no question expected");
        QVERIFY(ended.wait(5000) || ended.size() == 1);
        QVERIFY(!QFile::exists(cmd));
        QCOMPARE(readFile(r + "/dst/pending.txt"), QByteArray("pending"));
        QVERIFY(!QFile::exists(r + "/src/pending.txt"));
        QVERIFY(!QFile::exists(r + "/src/delsrc.txt"));
        QCOMPARE(readFile(r + "/dst/delsrc.txt"), QByteArray("copied before"));
        QCOMPARE(readFile(r + "/dst/done.txt"), QByteArray("done before"));
    }

    // The elevated copy runs as root for the asking user (PKEXEC_UID): the real role's end reaches
    // that user's process at its one server, found from the user id alone; root is heard there
    // for that one message, not for what the user's own processes may send.
    void elevatedRoleReachesTheAskingProcess()
    {
        if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs root and setpriv: the asking process runs as another user");
        QTemporaryDir base(QStringLiteral("/tmp/qb-asking-XXXXXX"));
        QVERIFY(base.isValid());
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        const QString own = base.path() + "/nobody";
        writeFile(own + "/src/a.txt", "a");
        QVERIFY(QDir().mkpath(own + "/dst"));
        for (const QString &p : {own, own + "/src", own + "/dst"})
            giveTo(p, Nobody, 0755);
        giveTo(own + "/src/a.txt", Nobody, 0644);
        const QString cmd = own + "/QBO-asking.tmp";
        writeFile(cmd, encodeOperationCommandFile(okCopy, {{own + "/src/a.txt", own + "/dst/a.txt", 1, osPending}}));
        giveTo(cmd, Nobody, 0600);

        QProcess asking;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("XDG_RUNTIME_DIR"); // the user's folder is /tmp/QBTmp-65534
        env.insert("HOME", own);
        asking.setProcessEnvironment(env);
        asking.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                 QStringLiteral(QB_BIN_DIR "/tstx_AskingProcess")});
        auto stop = qScopeGuard([&] { asking.kill(); asking.waitForFinished(); });
        QVERIFY(asking.waitForReadyRead(10000));
        const QByteArray first = asking.readLine();
        QVERIFY2(first.startsWith("LISTENING "), first.constData());
        const qint64 pid = first.mid(10).trimmed().toLongLong();
        QVERIFY(pid > 0);

        QVERIFY(sendProcessMessage(Nobody, pid, 1524)); // delivered, and not heard from root
        // A process of root's is not the asking user's, whatever id it is given.
        QVERIFY(!sendProcessMessage(Nobody, fileprim::processId(), WM_USER_OperationEnded));

        QProcess role;
        QProcessEnvironment roleEnv = QProcessEnvironment::systemEnvironment();
        roleEnv.insert("PKEXEC_UID", "65534");
        roleEnv.insert("XDG_CONFIG_HOME", m_tmp.path() + "/config");
        role.setProcessEnvironment(roleEnv);
        role.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"), elevatedOperationArguments(cmd, pid, QString(), digestOf(cmd)));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitCode(), 0);
        QVERIFY(asking.waitForFinished(10000));
        QCOMPARE(asking.readAll(), QByteArray("ENDED\n"));
        QCOMPARE(asking.exitCode(), 0);
        QCOMPARE(readFile(own + "/dst/a.txt"), QByteArray("a"));
        QCOMPARE(statOf(own + "/dst/a.txt").st_uid, Nobody);
    }

    // The asking side names its skin; the elevated copy takes it (or keeps its default look).
    void skinGoesToTheElevatedCopy_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("inUse");
        QTest::newRow("dark") << "Dark" << "Dark";
        QTest::newRow("unknown") << "NoSuchSkin" << "Default";
    }

    void skinGoesToTheElevatedCopy()
    {
        QFETCH(QString, skin);
        QFETCH(QString, inUse);
        QVERIFY(SkinManager().SetSkin("Dark"));
        const QStringList asked = elevatedCopyCommandLine("/tmp/cmd", "d1");
        QVERIFY(SkinManager().SetSkin("Default"));
        QCOMPARE(asked.mid(asked.size() - 5), elevatedOperationArguments("/tmp/cmd", fileprim::processId(), "Dark", "d1"));

        const QString r = m_tmp.path() + "/skin" + skin;
        writeFile(r + "/src/a.txt", "a");
        const QString cmd = writeOperationCommandFile(okCopy, {{r + "/src/a.txt", r + "/dst/a.txt", 1, osPending}});
        QProcess role;
        role.start(roleProgram(), elevatedOperationArguments(cmd, 0, skin, digestOf(cmd)));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitCode(), 0);
        QVERIFY(role.readAllStandardOutput().contains("SKIN " + inUse.toUtf8() + "\n"));
        QCOMPARE(readFile(r + "/dst/a.txt"), QByteArray("a"));
    }

    // Under a file-size limit ("ulimit -f"), a write past it is a failed write told with the
    // file, not the end of the program: the role is started as the program starts it, in a child
    // that has none of the tests' own handling of SIGXFSZ. Nothing partial keeps a real name.
    void fileSizeLimitIsToldNotFatal()
    {
        const QString r = m_tmp.path() + "/fsize";
        writeFile(r + "/src/big.bin", QByteArray(16 << 20, 'x'));
        QVERIFY(QDir().mkpath(r + "/dst"));
        const QString cmd = writeOperationCommandFile(okCopy, {{r + "/src/big.bin", r + "/dst/big.bin", 16 << 20, osPending}});
        QProcess role;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_TEST_THROUGH_ENTRY", "1");
        role.setProcessEnvironment(env);
        role.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{8 << 20, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        role.start(roleProgram(), elevatedOperationArguments(cmd, 0, QString(), digestOf(cmd)));
        QVERIFY(role.waitForFinished(30000));
        const QByteArray out = role.readAllStandardOutput();
        QCOMPARE(role.exitStatus(), QProcess::NormalExit);
        QVERIFY2(out.contains("QUESTION QBOpsTrdErrFileWrite\nSAID Cannot write in " + QFile::encodeName(r) + "/dst/big.bin"),
                 out.constData());
        QVERIFY2(out.contains(qbtest::FileSizeLimit::reason().toLocal8Bit()), out.constData());
        QCOMPARE(QDir(r + "/dst").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void roleWithoutItsFileEndsWithAnError()
    {
        QProcess role;
        role.start(roleProgram(), elevatedOperationArguments(m_tmp.path() + "/missing.tmp", 0, QString(), QString()));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitCode(), 1);
        QVERIFY(role.readAllStandardOutput().contains("DIALOG"));
    }

    // The elevated copy runs as root for a user: what it makes in that user's folders is theirs,
    // no copy becomes set-user-ID for an owner that did not make it so, and a recycled item
    // lands in the user's trash (home, or the volume's .Trash-$uid), never in root's.
    void replayAsRootForAnotherUser()
    {
        if (::getuid() != 0)
            QSKIP("needs root: the replay runs as root on files of another user");
        QTemporaryDir base(QStringLiteral("/tmp/qb-elevated-XXXXXX"));
        QVERIFY(base.isValid());
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        const QString user = base.path() + "/user", root = base.path() + "/root", home = base.path() + "/home";
        for (const QString &p : {user, user + "/src", user + "/src/sub", user + "/dst", root, home})
            QVERIFY(QDir().mkpath(p));
        for (const QString &p : {user, user + "/src", user + "/src/sub", user + "/dst", home})
            giveTo(p, Nobody, 0755);
        writeFile(user + "/src/suid", "user's own set-user-ID program");
        giveTo(user + "/src/suid", Nobody, 04755);
        writeFile(user + "/src/sub/f.txt", "f");
        giveTo(user + "/src/sub/f.txt", Nobody, 0644);
        giveTo(user + "/src/sub", Nobody, 02775);
        writeFile(root + "/rootsuid", "root's set-user-ID program");
        giveTo(root + "/rootsuid", 0, 04755);
        // The user's own program, set-group-ID for a group the user is not of.
        writeFile(user + "/src/sgid", "set-group-ID for daemon");
        QCOMPARE(::chown(QFile::encodeName(user + "/src/sgid").constData(), Nobody, 1), 0);
        QCOMPARE(::chmod(QFile::encodeName(user + "/src/sgid").constData(), 02755), 0);
        writeFile(root + "/rootsgid", "root's, for daemon");
        QCOMPARE(::chown(QFile::encodeName(root + "/rootsgid").constData(), 0, 1), 0);
        QCOMPARE(::chmod(QFile::encodeName(root + "/rootsgid").constData(), 02755), 0);
        QVERIFY(::mkfifo(QFile::encodeName(user + "/src/fifo").constData(), 0600) == 0);
        giveTo(user + "/src/fifo", Nobody, 0600);
        writeFile(user + "/trash me.txt", "to the user's trash");
        giveTo(user + "/trash me.txt", Nobody, 0644);

        const fileprim::AskingUser asking{Nobody, Nobody, home};
        QStringList asked = replayFor(asking, okCopy, {
            {user + "/src/suid", user + "/dst/suid", 30, osPending},
            {root + "/rootsuid", user + "/dst/rootsuid", 26, osPending},
            {user + "/src/suid", root + "/out/suid", 30, osPending},
            {user + "/src/sgid", user + "/dst/sgid", 23, osPending},
            {root + "/rootsgid", root + "/out/rootsgid", 18, osPending},
            {user + "/src/sub", user + "/dst/sub", 0, osPending},
            {user + "/src/sub/f.txt", user + "/dst/sub/f.txt", 1, osPending},
            {user + "/src/fifo", user + "/dst/fifo", 0, osPending}}, user);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));

        auto check = [](const QString &path, uid_t owner, mode_t mode) {
            const struct stat st = statOf(path);
            QVERIFY2(st.st_uid == owner, qPrintable(path + " owner " + QString::number(st.st_uid)));
            QVERIFY2((st.st_mode & 07777) == mode, qPrintable(path + " mode " + QString::number(st.st_mode & 07777, 8)));
        };
        check(user + "/dst/suid", Nobody, 04755);   // the user's own bit on the user's own copy
        check(user + "/dst/rootsuid", Nobody, 0755); // root's program never set-user-ID for the user
        check(root + "/out/suid", 0, 0755);          // never a set-user-ID program of root's
        check(user + "/dst/sgid", Nobody, 0755);     // the user's group: the bit goes with daemon
        QCOMPARE(statOf(user + "/dst/sgid").st_gid, gid_t(Nobody));
        check(root + "/out/rootsgid", 0, 02755); // root's copy of root's program keeps it, with daemon
        QCOMPARE(statOf(root + "/out/rootsgid").st_gid, gid_t(1));
        QCOMPARE(statOf(root + "/out").st_uid, 0u);  // made in root's folder: stays root's
        check(user + "/dst/sub", Nobody, 02775);
        check(user + "/dst/sub/f.txt", Nobody, 0644);
        check(user + "/dst/fifo", Nobody, 0600);
        QCOMPARE(readFile(user + "/dst/sub/f.txt"), QByteArray("f"));

        // Recycled: into the user's home trash, which is made for the user.
        asked = replayFor(asking, okRecycle, {{user + "/trash me.txt", user + "/trash me.txt", 0, osPending}}, user);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));
        const QString trash = home + "/.local/share/Trash";
        QVERIFY(!QFile::exists(user + "/trash me.txt"));
        QCOMPARE(readFile(trash + "/files/trash me.txt"), QByteArray("to the user's trash"));
        for (const QString &p : {home + "/.local", home + "/.local/share", trash, trash + "/files", trash + "/info",
                                 trash + "/info/trash me.txt.trashinfo"})
            QVERIFY2(statOf(p).st_uid == Nobody, qPrintable(p));
        QVERIFY(!QFile::exists(m_tmp.path() + "/data/Trash/files/trash me.txt"));

        // On a volume of its own the item goes to $topdir/.Trash-$uid of the user.
        const QString vol = base.path() + "/vol";
        QDir().mkpath(vol);
        if (::mount("tmpfs", QFile::encodeName(vol).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a volume here");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(vol).constData(), MNT_DETACH); });
        writeFile(vol + "/v.txt", "v");
        giveTo(vol + "/v.txt", Nobody, 0644);
        asked = replayFor(asking, okRecycle, {{vol + "/v.txt", vol + "/v.txt", 0, osPending}}, user);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));
        QCOMPARE(readFile(vol + "/.Trash-65534/files/v.txt"), QByteArray("v"));
        QCOMPARE(statOf(vol + "/.Trash-65534").st_uid, Nobody);
        QCOMPARE(statOf(vol + "/.Trash-65534/info/v.txt.trashinfo").st_uid, Nobody);
        QVERIFY(!QFile::exists(vol + "/.Trash-0"));
    }

    // pkexec refused, the elevated copy died or could not open its display: the user is told and
    // the command file goes. A normal end is the elevated copy's own to tell.
    void everyEndButSuccessIsTold_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("told");
        QTest::newRow("authentication dismissed") << QByteArray("exit 126") << true;
        QTest::newRow("not authorised") << QByteArray("exit 127") << true;
        QTest::newRow("the copy died") << QByteArray("kill -KILL $$") << true;
        QTest::newRow("no display") << QByteArray("echo 'could not connect to display' >&2; exit 1") << true;
        QTest::newRow("ended with failures it showed") << QByteArray("exit 3") << false;
        QTest::newRow("success") << QByteArray("exit 0") << false;
    }

    void everyEndButSuccessIsTold()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, told);
        const QString bin = m_tmp.path() + "/fakebin";
        writeFile(bin + "/pkexec", "#!/bin/sh\n" + script + "\n");
        ::chmod(QFile::encodeName(bin + "/pkexec").constData(), 0755);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + path);
        auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        const QString cmd = writeOperationCommandFile(okCopy, {{"/a", "/b", 1, osPending}});
        TElevatedOperationListener *listener = TElevatedOperationListener::instance();
        QSignalSpy failed(listener, &TElevatedOperationListener::elevatedStartFailed);
        QVERIFY(listener->startElevated(cmd, digestOf(cmd)));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(cmd), 20000);
        QTest::qWait(50);
        QCOMPARE(failed.size(), told ? 1 : 0);
    }

    // The elevated copy acts only on the content the user approved: a command file rewritten
    // after its digest went on the pkexec command line (any process of the user may write it
    // while pkexec waits for the password), or one started without a digest, is refused, the
    // user is told, and nothing of it is done.
    void changedCommandFileIsRefused_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("rewritten after the digest was taken") << 0;
        QTest::newRow("the same bytes with one byte more") << 1;
        QTest::newRow("started without a digest") << 2;
        QTest::newRow("the approved content") << 3;
    }

    void changedCommandFileIsRefused()
    {
        QFETCH(int, how);
        const QString r = m_tmp.path() + "/changed" + QString::number(how);
        writeFile(r + "/victim.txt", "must stay");
        writeFile(r + "/src/a.txt", "a");
        const QString cmd = writeOperationCommandFile(okCopy, {{r + "/src/a.txt", r + "/dst/a.txt", 1, osPending}});
        QVERIFY(!cmd.isEmpty());
        QString digest = digestOf(cmd);
        if (how == 0)
            writeFile(cmd, encodeOperationCommandFile(okKill, {{r + "/victim.txt", r + "/victim.txt", 0, osPending}}));
        else if (how == 1)
            writeFile(cmd, readFile(cmd) + QByteArray("\n\0", 2));
        else if (how == 2)
            digest.clear();
        QProcess role;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_TEST_ANSWERS", QString::number(dmmrOK));
        role.setProcessEnvironment(env);
        role.start(roleProgram(), elevatedOperationArguments(cmd, 0, QString(), digest));
        QVERIFY(role.waitForFinished(30000));
        const QByteArray out = role.readAllStandardOutput();
        QVERIFY(!QFile::exists(cmd)); // taken either way: it is never replayed later
        QCOMPARE(readFile(r + "/victim.txt"), QByteArray("must stay"));
        if (how == 3) {
            QCOMPARE(role.exitCode(), 0);
            QCOMPARE(readFile(r + "/dst/a.txt"), QByteArray("a"));
            return;
        }
        QVERIFY2(out.contains("QUESTION QBErrOperFileChanged"), out.constData());
        QCOMPARE(role.exitCode(), OperationRoleEndedWithFailures);
        QVERIFY(!QFile::exists(r + "/dst/a.txt"));
    }

    void askingUserComesFromPkexec()
    {
        if (::getuid() != 0)
            QSKIP("only a process of root's takes an asking user");
        qputenv("PKEXEC_UID", "65534");
        QVERIFY(fileprim::takeAskingUserFromPkexec());
        const auto asking = fileprim::askingUser();
        fileprim::setAskingUser(std::nullopt);
        qunsetenv("PKEXEC_UID");
        QVERIFY(asking);
        QCOMPARE(asking->uid, 65534u);
        QCOMPARE(asking->home, QString::fromLocal8Bit(::getpwuid(65534)->pw_dir));
    }

    void refusalUnderAnotherUser()
    {
        if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs root and setpriv to run the role as another user");
        // A folder of root's that "nobody" may read but not change, and nobody's own corner.
        QTemporaryDir base(QStringLiteral("/tmp/qb-refusal-XXXXXX"));
        QVERIFY(base.isValid());
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        writeFile(base.path() + "/roots/victim.txt", "must stay");
        ::chmod(QFile::encodeName(base.path() + "/roots").constData(), 0755);
        const QString own = base.path() + "/nobody";
        QDir().mkpath(own + "/run");
        for (const QString &p : {own, own + "/run"}) {
            QCOMPARE(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
            ::chmod(QFile::encodeName(p).constData(), 0700);
        }
        const QString cmd = own + "/QBO1.tmp";
        writeFile(cmd, encodeOperationCommandFile(okKill, {{base.path() + "/roots/victim.txt", base.path() + "/x", 0, osPending}}));
        ::chmod(QFile::encodeName(cmd).constData(), 0600);
        QCOMPARE(::chown(QFile::encodeName(cmd).constData(), 65534, 65534), 0);

        auto runAsNobody = [&](const QString &file, const QString &answers) {
            QProcess role;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", own);
            env.insert("XDG_RUNTIME_DIR", own + "/run");
            env.insert("XDG_DATA_HOME", own + "/data");
            env.insert("QB_TEST_ANSWERS", answers);
            env.remove("PKEXEC_UID");
            role.setProcessEnvironment(env);
            role.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", roleProgram()}
                                      + elevatedOperationArguments(file, 0, QString(), digestOf(file)));
            role.waitForFinished(30000);
            return std::make_pair(role.exitCode(), QString::fromUtf8(role.readAllStandardOutput()));
        };
        // The deletion is refused by the system: asked, answered "Ignore": the file stays.
        const auto [code, out] = runAsNobody(cmd, QString::number(dmmrIgnore));
        QVERIFY2(out.contains("QUESTION QBOpsTrdErrFileDelete"), qPrintable(out));
        QCOMPARE(code, 3);
        QCOMPARE(readFile(base.path() + "/roots/victim.txt"), QByteArray("must stay"));
        QVERIFY(!QFile::exists(cmd));

        // A command file that belongs to someone else is refused and left alone.
        const QString foreign = base.path() + "/roots-cmd.tmp";
        writeFile(foreign, encodeOperationCommandFile(okKill, {{base.path() + "/roots/victim.txt", base.path() + "/x", 0, osPending}}));
        ::chmod(QFile::encodeName(foreign).constData(), 0644);
        const auto [code2, out2] = runAsNobody(foreign, QString::number(dmmrOK));
        QVERIFY2(out2.contains("QUESTION QBErrOperFailedRetry"), qPrintable(out2));
        QCOMPARE(code2, 3);
        QVERIFY(QFile::exists(foreign));
        QCOMPARE(readFile(base.path() + "/roots/victim.txt"), QByteArray("must stay"));
    }
};

QTEST_GUILESS_MAIN(tst_OperationCommandFile)
#include "tst_OperationCommandFile.moc"
