// SPDX-License-Identifier: GPL-3.0-or-later
// A tar's access lists and user attributes (as GNU tar writes them in its extended headers) come
// out with its files, as bsdtar restores them; on a volume that holds neither (ramfs) the file's
// mode grants no more than its list did, and the end tells what was not kept.
#include "models/uNonWinFS.h"
#include "models/sevenzip.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace qb;

namespace {

bool ran(const QString &program, const QStringList &args, const QString &cwd = {}, QString *out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return ok;
}

QString rightsOf(const QString &folder, const QString &item)
{
    QString acl, attributes;
    ran("getfacl", {"-p", item}, folder, &acl);
    ran("getfattr", {"-d", item}, folder, &attributes);
    return acl + attributes;
}

quint32 modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

} // namespace

class tst_ExtractedRights : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // A tar of "secret": mode 600, read by nobody through its access list, with a user attribute.
    QString makeTar(const QString &dir)
    {
        const QString file = dir + "/src/secret";
        qbtest::writeFile(file, "for the owner and nobody");
        if (::chmod(QFile::encodeName(file).constData(), 0600) != 0 || !ran("setfacl", {"-m", "u:nobody:r", file})
            || !ran("setfattr", {"-n", "user.note", "-v", "kept", file}))
            return {};
        const QString tar = dir + "/secret.tar";
        if (!ran("tar", {"--posix", "--acls", "--xattrs", "--xattrs-exclude=system.*", "-cf", tar, "secret"},
                 dir + "/src"))
            return {};
        return tar;
    }

    // Ours into `out`; the end's snapshot.
    TOperationProgress extract(const QString &tar, const QString &out)
    {
        qbtest::ScriptedUser user;
        TTrdNonFS thread(false);
        thread.setAnswerer(&user);
        thread.Operation = opExtract;
        thread.adstFullPath = out;
        thread.aContainerPath = tar;
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(tar);
        thread.NonWinFSObject = std::move(fs);
        thread.Execute();
        return thread.control()->snapshot();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        for (const char *tool : {"getfacl", "getfattr", "bsdtar", "tar"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("getfacl, getfattr (acl, attr) and bsdtar (libarchive-tools) are needed");
    }

    void listAndAttributesComeOutAsBsdtarGivesThem()
    {
        const QString dir = m_root.path() + "/same";
        const QString tar = makeTar(dir);
        if (tar.isEmpty())
            QSKIP("the test's folder holds no access lists or user attributes");
        QDir().mkpath(dir + "/bsdtar");
        QDir().mkpath(dir + "/ours");
        QVERIFY(ran("bsdtar", {"-xpf", tar, "-C", dir + "/bsdtar"}));
        const QString expected = rightsOf(dir + "/src", "secret");
        QCOMPARE(rightsOf(dir + "/bsdtar", "secret"), expected);
        const TOperationProgress end = extract(tar, dir + "/ours");
        QCOMPARE(rightsOf(dir + "/ours", "secret"), expected);
        QCOMPARE(end.LastProblem, QString());
        QCOMPARE(modeOf(dir + "/ours/secret"), modeOf(dir + "/bsdtar/secret"));
    }

    void aVolumeWithoutThemGetsNoMoreAndIsTold()
    {
        const QString dir = m_root.path() + "/ramfs";
        const QString tar = makeTar(dir);
        if (tar.isEmpty())
            QSKIP("the test's folder holds no access lists or user attributes");
        const QString out = dir + "/out";
        QDir().mkpath(out);
        if (::mount("ramfs", QFile::encodeName(out).constData(), "ramfs", 0, nullptr) != 0)
            QSKIP("mounting a file system needs root");
        const auto unmount = qScopeGuard([&out] { ::umount2(QFile::encodeName(out).constData(), MNT_DETACH); });
        const TOperationProgress end = extract(tar, out);
        QCOMPARE(qbtest::readFile(out + "/secret"), QByteArray("for the owner and nobody"));
        QCOMPARE(modeOf(out + "/secret"), 0600u); // not the 640 its header's mode shows
        QVERIFY2(end.LastProblem.contains(out + "/secret") && end.LastProblem.contains("its access list")
                     && end.LastProblem.contains("user.note")
                     && end.LastProblem.contains(QString::fromLocal8Bit(std::strerror(EOPNOTSUPP))),
                 qPrintable(end.LastProblem));
    }
};

QTEST_MAIN(tst_ExtractedRights)
#include "tst_ExtractedRights.moc"
