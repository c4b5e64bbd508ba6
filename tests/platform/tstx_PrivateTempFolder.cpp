// SPDX-License-Identifier: GPL-3.0-or-later
// The private temporary folder when its usual place is taken by another user (a folder or a
// link planted there): refused, and a folder of the program's own is used in its place, the
// same for the processes it starts, and found by a process that serves that user as root.
// Runs in a mount namespace of its own with a fresh /tmp.
#include "platform/PrivateTempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

// Child mode: prints the folder, then (with --spawn) the one of a process it starts.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", qPrintable(privateTempFolder()));
    std::fflush(stdout);
    if (argc > 2 && qstrcmp(argv[2], "--spawn") == 0) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!child.waitForFinished(30000))
            return 1;
        std::printf("%s", child.readAllStandardOutput().constData());
    }
    return 0;
}

bool runAs(uint uid, const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    const QString id = QString::number(uid);
    p.start(QStringLiteral("setpriv"), QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program} + args);
    if (!p.waitForFinished(30000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Facts {
    bool folder = false;
    uint owner = 0;
    uint mode = 0;
};

Facts factsOf(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {S_ISDIR(st.st_mode), st.st_uid, uint(st.st_mode & 07777)};
}

QByteArray readLinkTarget(const QString &path)
{
    return QFile::encodeName(QFile::symLinkTarget(path));
}

} // namespace

class tstx_PrivateTempFolder : public QObject
{
    Q_OBJECT
    static constexpr uint Nobody = 65534;
    static constexpr uint Other = 65533;

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv: other users plant the folder");
        // Never over the machine's own /tmp: only in a mount namespace of the test's own.
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt")) == QFile::symLinkTarget(QStringLiteral("/proc/1/ns/mnt")))
            QSKIP("needs a mount namespace of its own");
        // A build that lies below /tmp (a fresh clone there) stays in sight of the other users'
        // processes this test starts from it: its top folder is bound into the fresh /tmp.
        const QString here = QCoreApplication::applicationDirPath();
        const QByteArray keep = here.startsWith(QLatin1String("/tmp/"))
                                    ? QFile::encodeName(QStringLiteral("/tmp/") + here.mid(5).section(u'/', 0, 0))
                                    : QByteArray();
        const int kept = keep.isEmpty() ? -1 : ::open(keep.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QCOMPARE(::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777,size=16m"), 0);
        if (kept >= 0) {
            const QByteArray source = "/proc/self/fd/" + QByteArray::number(kept);
            QCOMPARE(::mkdir(keep.constData(), 0755), 0);
            QCOMPARE(::mount(source.constData(), keep.constData(), nullptr, MS_BIND | MS_REC, nullptr), 0);
            ::close(kept);
        }
    }

    void cleanupTestCase()
    {
        ::umount2("/tmp", MNT_DETACH);
    }

    void init()
    {
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("rm -rf /tmp/QBTmp-*")});
    }

    void takenFolderIsReplacedByAnOwnOne_data()
    {
        QTest::addColumn<uint>("user");    // who runs the program
        QTest::addColumn<uint>("planter"); // who took the usual place first (the user: nobody did)
        QTest::addColumn<QString>("plant"); // what was planted there
        QTest::newRow("nothing planted") << Nobody << Nobody << QString();
        QTest::newRow("folder of another user") << Nobody << Other << "mkdir -m 700 %1";
        QTest::newRow("folder of root") << Nobody << 0u << "mkdir -m 755 %1";
        QTest::newRow("link to a folder open to all") << Nobody << Other << "mkdir -m 777 /tmp/open && ln -s /tmp/open %1";
        QTest::newRow("link to nowhere") << Nobody << Other << "ln -s /tmp/nowhere %1";
    }

    void takenFolderIsReplacedByAnOwnOne()
    {
        QFETCH(uint, user);
        QFETCH(uint, planter);
        QFETCH(QString, plant);
        const QString usual = QStringLiteral("/tmp/QBTmp-%1").arg(user);
        if (!plant.isEmpty())
            QVERIFY(runAs(planter, QStringLiteral("sh"), {QStringLiteral("-c"), plant.arg(usual)}));
        const Facts planted = factsOf(QFile::encodeName(usual));
        const QByteArray plantedTarget = readLinkTarget(usual);

        QByteArray out;
        QVERIFY(runAs(user, QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("--spawn")}, &out));
        const QList<QByteArray> folders = out.trimmed().split('\n');
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders[1], folders[0]); // the started process shares it
        const QByteArray folder = folders[0];
        const Facts own = factsOf(folder);
        QVERIFY2(own.folder && own.owner == user && own.mode == 0700, folder.constData());
        if (plant.isEmpty()) {
            QCOMPARE(folder, QFile::encodeName(usual));
        } else {
            QVERIFY2(folder.startsWith(QFile::encodeName(usual) + '-'), folder.constData());
            // What was planted is left as it was.
            const Facts after = factsOf(QFile::encodeName(usual));
            QCOMPARE(after.owner, planted.owner);
            QCOMPARE(after.mode, planted.mode);
            QCOMPARE(readLinkTarget(usual), plantedTarget);
        }
        // A process serving this user as root finds it; another user's folder is never offered.
        const QStringList found = privateTempFoldersOf(user);
        QVERIFY2(found.contains(QFile::decodeName(folder)), qPrintable(found.join(u',')));
        if (!plant.isEmpty())
            QVERIFY(!found.contains(usual));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("QB_PRIVATE_TMP");
    tstx_PrivateTempFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tstx_PrivateTempFolder.moc"
