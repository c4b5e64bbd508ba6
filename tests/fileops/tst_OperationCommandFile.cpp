// The elevation command file: its bytes, its checks, and its replay by the operation role run
// as a child process (also under another user, for a refusal that root would not meet).
#include "common/SpTBXSkins.h"
#include "fileops/OperationCommandFile.h"
#include "platform/FileOpPrimitives.h"
#include "tests/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
    }

    void malformedFilesAreRejected()
    {
        QFETCH(QString, text);
        TOperationKind kind;
        QList<TOperationItem> items;
        QTEST(decodeOperationCommandFile(utf16File(text), kind, items), "valid");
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
        if (owner >= 0)
            QCOMPARE(::chown(QFile::encodeName(file).constData(), owner, owner), 0);
        QString path = file;
        if (link) {
            QVERIFY(QFile::link(file, m_tmp.path() + "/cmd.link"));
            path = m_tmp.path() + "/cmd.link";
        }
        TOperationKind kind;
        QList<TOperationItem> items;
        QString why;
        QCOMPARE(readOperationCommandFile(path, kind, items, &why), accepted);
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
        role.start(roleProgram(), elevatedOperationArguments(cmd, fileprim::processId(), QString()));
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
        const QStringList asked = elevatedCopyCommandLine("/tmp/cmd");
        QVERIFY(SkinManager().SetSkin("Default"));
        QCOMPARE(asked.mid(asked.size() - 4), elevatedOperationArguments("/tmp/cmd", fileprim::processId(), "Dark"));

        const QString r = m_tmp.path() + "/skin" + skin;
        writeFile(r + "/src/a.txt", "a");
        const QString cmd = writeOperationCommandFile(okCopy, {{r + "/src/a.txt", r + "/dst/a.txt", 1, osPending}});
        QProcess role;
        role.start(roleProgram(), elevatedOperationArguments(cmd, 0, skin));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitCode(), 0);
        QVERIFY(role.readAllStandardOutput().contains("SKIN " + inUse.toUtf8() + "\n"));
        QCOMPARE(readFile(r + "/dst/a.txt"), QByteArray("a"));
    }

    void roleWithoutItsFileEndsWithAnError()
    {
        QProcess role;
        role.start(roleProgram(), elevatedOperationArguments(m_tmp.path() + "/missing.tmp", 0, QString()));
        QVERIFY(role.waitForFinished(30000));
        QCOMPARE(role.exitCode(), 1);
        QVERIFY(role.readAllStandardOutput().contains("DIALOG"));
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
                                      + elevatedOperationArguments(file, 0, QString()));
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
