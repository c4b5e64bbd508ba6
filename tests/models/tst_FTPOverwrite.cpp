// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads over files a server holds, against pyftpdlib (renaming onto names, refusing every
// rename, refusing SITE CHMOD) and vsftpd: the file keeps its mode and a link stays a link, as the
// server's own files show, and nothing is left under a part name. And uploads the server cuts off.
#include "models/FTP.h"

#include "platform/FileOpPrimitives.h"

#include "tests/TestFiles.h"
#include "tests/models/FtpTestServer.h"
#include "tests/models/VsftpdTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace
{

const QString Password = QStringLiteral("0ver-wr1te");

TFTPSettings settingsFor(quint16 port, const QString &user, const QString &password)
{
    TFTPSettings s;
    s.TargetHost = QStringLiteral("127.0.0.1");
    s.TargetPort = QString::number(port);
    s.UserName = user;
    s.Password = password;
    s.Timeout = 5000;
    return s;
}

QStringList hiddenAndAll(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

quint32 modeOf(const QString &path)
{
    return fileprim::entryInfo(path).mode & 07777;
}

} // namespace

class tst_FTPOverwrite : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "Debian's python3 is needed");
    }

    // An upload answered Yes over a file of mode 0600 or 0755, or over a link: the server's file
    // afterwards has the new content, the old mode, and the link still names its file (replaced as
    // any file where the link's line says which one within the server's folders, else written
    // through the link). Where the server refuses SITE CHMOD the mode it could not set back is
    // named for the operation's end.
    void overwriteKeepsModeAndLink_data()
    {
        QTest::addColumn<QString>("server"); // "vsftpd", else the scripted server's extra argument
        QTest::addColumn<QString>("old");    // "0600", "0755", "link" or "absolute link"
        for (const char *server : {"", "--no-rename-over", "--refuse-rnto", "--refuse-chmod", "vsftpd"})
            for (const char *old : {"0600", "0755", "link", "absolute link"}) {
                if (server == std::string_view("vsftpd") && old == std::string_view("absolute link"))
                    continue; // vsftpd's anonymous root is a chroot: the path leads nowhere there
                const QByteArray tag =
                    (*server ? QByteArray(server).mid(server[0] == '-' ? 2 : 0) : QByteArray("pyftpdlib")) +
                    ' ' + old;
                QTest::newRow(tag.constData()) << QString::fromLatin1(server) << QString::fromLatin1(old);
            }
    }

    void overwriteKeepsModeAndLink()
    {
        QFETCH(QString, server);
        QFETCH(QString, old);
        const bool vsftpd = server == u"vsftpd"_qs;
        if (vsftpd && !QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
            QSKIP("vsftpd is not installed");
        static int n = 0;
        const QString base = m_tmp.filePath(QStringLiteral("case%1").arg(++n));
        const QString root = base + QStringLiteral("/root");
        const QString folder = root + QStringLiteral("/incoming");
        QDir().mkpath(folder);
        const bool link = old.endsWith(u"link"_qs);
        const bool throughLink = old == u"absolute link"_qs;
        const QString name = link ? QStringLiteral("link.txt") : QStringLiteral("a.txt");
        const QString targetName = link ? QStringLiteral("target.txt") : name;
        const QString target = folder + u'/' + targetName;
        const quint32 mode = link ? 0640 : old.toUInt(nullptr, 8);
        qbtest::writeFile(target, "old text");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode) == 0);
        if (link)
            QVERIFY(QFile::link(throughLink ? target : targetName, folder + u'/' + name));
        if (vsftpd && ::geteuid() == 0) // its anonymous user writes through the link into a file of its own
            if (const passwd *ftp = ::getpwnam("ftp"))
                QVERIFY(::chown(QFile::encodeName(target).constData(), ftp->pw_uid, ftp->pw_gid) == 0);
        const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("src%1").arg(n)), "new text");

        qbtest::FtpServer scripted(Password);
        QProcess vsftpdProcess;
        auto stop = qScopeGuard([&] {
            vsftpdProcess.kill();
            vsftpdProcess.waitForFinished();
        });
        QStringList log; // outlives the connection, which logs its end
        TFTPOutArchive arc;
        QByteArray incoming("/incoming");
        if (vsftpd) {
            // Anonymous users may rename and delete there too. Started by an ordinary user, vsftpd
            // sees the whole file system, not a chroot: `incoming` is then the folder's real path.
            const quint16 port =
                qbtest::startVsftpd(vsftpdProcess, base, QStringLiteral("anon_other_write_enable=YES"));
            incoming = qbtest::vsftpdPath(base, incoming);
            QVERIFY(port);
            QVERIFY(qbtest::openWhenReady(arc, settingsFor(port, u"anonymous"_qs, u"x"_qs), log));
        } else {
            QVERIFY(scripted.start(root, server.isEmpty() ? QStringList() : QStringList{server}));
            QVERIFY(qbtest::openWhenReady(arc, settingsFor(scripted.port, u"joe"_qs, Password), log));
        }
        QString dir;
        QVERIFY(arc.FTPListPath(incoming, dir));
        QStringList questions;
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            questions << text;
            return dmmrYes;
        });
        QList<bool> done;
        arc.SetOperationResultCallback([&](int, bool d) { done << d; });
        arc.AddItems({{name.toUtf8(), false, src, 0, 8}});
        const QString why = log.join(u'\n') + u'\n' + questions.join(u'\n');

        QCOMPARE(done, QList<bool>{true});
        QVERIFY2(qbtest::readFile(target) == "new text", qPrintable(why));
        QVERIFY2(hiddenAndAll(folder).filter(u".qbftp-"_qs).isEmpty(),
                 qPrintable(hiddenAndAll(folder).join(u' ')));
        QVERIFY(arc.LeftOnServer().isEmpty());
        if (link)
            QCOMPARE(QFile::symLinkTarget(folder + u'/' + name), target);
        const bool chmodRefused = vsftpd || server == u"--refuse-chmod"_qs; // vsftpd: for anonymous users
        if (!throughLink && chmodRefused && modeOf(target) != mode) {
            // The new file has the mode the server gave it: the end names the mode not set back.
            QCOMPARE(arc.ModesNotKept().size(), 1);
            QVERIFY2(
                arc.ModesNotKept()[0].contains(targetName) &&
                    arc.ModesNotKept()[0].contains(QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'))),
                qPrintable(arc.ModesNotKept()[0]));
        } else {
            QCOMPARE(modeOf(target), mode);
            QVERIFY2(arc.ModesNotKept().isEmpty(), qPrintable(arc.ModesNotKept().join(u'\n')));
        }
        if (vsftpd)
            return;
        const QByteArray serverLog = scripted.log();
        const qsizetype deleted = serverLog.indexOf("DELE /incoming/" + targetName.toUtf8());
        if (server == u"--no-rename-over"_qs && !throughLink) {
            // The old file goes only after a rename to a free name showed that this server renames.
            const qsizetype renamed = serverLog.indexOf("RNTO /incoming/.qbftp-");
            QVERIFY2(renamed >= 0 && deleted > renamed, serverLog.constData());
        } else {
            QVERIFY2(deleted < 0, serverLog.constData());
        }
        // The link's file is replaced as any file is, unless only the server knows where it leads.
        QCOMPARE(serverLog.contains("RNTO /incoming/" + targetName.toUtf8()),
                 !throughLink && server != u"--refuse-rnto"_qs);
        if (server == u"--refuse-rnto"_qs && !throughLink) {
            // The whole upload could not take the name: it went again under the file's own name,
            // once the user heard that a cut now costs the old file.
            QCOMPARE(questions.size(), 2);
            QVERIFY(questions[1].contains(u"the old file is lost"_qs));
        } else {
            QCOMPARE(questions.size(), 1);
        }
    }

    // One batch over four files of a folder, two of them of the mode the server gives new files:
    // every file has its new content and its old mode, nothing is left under a part name, and the
    // server is asked once for the folder (a free part name, the mode of a new file, and the files'
    // own lines where its listing gives no modes), not once per file; only the two other modes are
    // set back.
    void batchOverFilesOfOneFolder_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::newRow("LIST") << QStringList{};
        QTest::newRow("MLSD without modes") << QStringList{u"--mlsd-slinks"_qs};
    }

    void batchOverFilesOfOneFolder()
    {
        QFETCH(QStringList, serverArgs);
        static int n = 0;
        const QString root = m_tmp.filePath(QStringLiteral("batch%1").arg(++n));
        const QString folder = root + QStringLiteral("/incoming");
        const mode_t mask = ::umask(022);
        ::umask(mask);
        const quint32 made = 0666 & ~mask; // the server runs under the test's mask
        QVERIFY(made != 0600 && made != 0755);
        const QList<QPair<QString, quint32>> files{
            {u"a.txt"_qs, 0600}, {u"b.sh"_qs, 0755}, {u"c.txt"_qs, made}, {u"d.txt"_qs, made}};
        QList<FtpBatchItem> batch;
        for (const auto &[name, mode] : files) {
            qbtest::writeFile(folder + u'/' + name, "old " + name.toUtf8());
            QVERIFY(::chmod(QFile::encodeName(folder + u'/' + name).constData(), mode) == 0);
            const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("batch%1-%2").arg(n).arg(name)),
                                                    "new " + name.toUtf8());
            batch << FtpBatchItem{name.toUtf8(), false, src, 0, 8};
        }
        qbtest::FtpServer server(Password);
        QVERIFY(server.start(root, serverArgs));
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(qbtest::openWhenReady(arc, settingsFor(server.port, u"joe"_qs, Password), log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/incoming"), dir));
        const qsizetype before = server.log().size();
        arc.SetFTPConfirmActionCallback([](TBtnTypes, TDlgType, const QString &, const QString &) {
            return dmmrYesToAll;
        });
        QList<bool> done;
        arc.SetOperationResultCallback([&](int, bool d) { done << d; });
        arc.AddItems(batch);
        QCOMPARE(done, QList<bool>(files.size(), true));
        for (const auto &[name, mode] : files) {
            QCOMPARE(qbtest::readFile(folder + u'/' + name), "new " + name.toUtf8());
            QCOMPARE(modeOf(folder + u'/' + name), mode);
        }
        QCOMPARE(hiddenAndAll(folder), QStringList({u"a.txt"_qs, u"b.sh"_qs, u"c.txt"_qs, u"d.txt"_qs}));
        QVERIFY(arc.ModesNotKept().isEmpty());
        const QByteArray serverLog = server.log().mid(before); // the batch's
        QCOMPARE(serverLog.count("<- MDTM"), 1);
        QCOMPARE(serverLog.count("<- STAT"), serverArgs.isEmpty() ? 1 : 2);
        QCOMPARE(serverLog.count("<- NOOP"), 1);
        QCOMPARE(serverLog.count("<- SITE CHMOD"), 2);
    }

    // The server ends the session in the middle of an upload: the end tells the connection as
    // lost, never as a cancel, and the cut file is named, not said removed. A file it was to
    // replace stays whole.
    void droppedControlConnectionIsToldAsLost_data()
    {
        QTest::addColumn<bool>("replaces");
        QTest::newRow("new file") << false;
        QTest::newRow("over an existing file") << true;
    }

    void droppedControlConnectionIsToldAsLost()
    {
        QFETCH(bool, replaces);
        static int n = 0;
        const QString root = m_tmp.filePath(QStringLiteral("dropped%1").arg(++n));
        QDir().mkpath(root);
        const QByteArray old("old content");
        if (replaces)
            qbtest::writeFile(root + QStringLiteral("/up.bin"), old);
        const QString local = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("dropped-up.bin")),
                                                  QByteArray(8 * 1024 * 1024, 'd'));
        qbtest::FtpServer server(Password);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("2097152"),
                                    QStringLiteral("--drop-control-after"), QStringLiteral("1048576")}));
        QStringList log; // outlives the connection, which logs its end
        TFTPOutArchive arc;
        QVERIFY(qbtest::openWhenReady(arc, settingsFor(server.port, u"joe"_qs, Password), log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        QStringList questions;
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            questions << text;
            return dmmrYes;
        });
        QStringList notDone;
        arc.SetNotDoneCallback(
            [&](const QString &item, const QString &why, bool) { notDone << item + u" - "_qs + why; });
        arc.AddItems({{"up.bin", false, local, 0, 8 * 1024 * 1024}});
        QVERIFY(server.log().contains("control connection dropped"));
        QVERIFY(!arc.protocolClient()->cancelRequested());
        QCOMPARE(notDone.size(), 1);
        QVERIFY2(notDone[0].contains(u"The server closed the connection."_qs), qPrintable(notDone[0]));
        QVERIFY2(!notDone[0].contains(u"Cancelled"_qs), qPrintable(notDone[0]));
        QVERIFY2(!notDone[0].contains(u"removed from the server"_qs), qPrintable(notDone[0]));
        QVERIFY2(questions.join(u'\n').contains(u"The server closed the connection."_qs),
                 qPrintable(questions.join(u'\n')));
        if (replaces)
            QCOMPARE(qbtest::readFile(root + QStringLiteral("/up.bin")), old);
    }

    // Cancel in the middle of an upload over a link: the file the link names stays whole, the link
    // stays, and nothing is left under a part name.
    void cutUploadOverALinkKeepsItsFile()
    {
        const QString root = m_tmp.filePath(QStringLiteral("cut-link"));
        const QByteArray old(3 * 1024 * 1024, 'o');
        qbtest::writeFile(root + QStringLiteral("/target.bin"), old);
        QVERIFY(QFile::link(QStringLiteral("target.bin"), root + QStringLiteral("/link.bin")));
        const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("cut-link-src")),
                                                QByteArray(16 * 1024 * 1024, 'n'));
        qbtest::FtpServer server(Password);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("2097152")}));
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(qbtest::openWhenReady(arc, settingsFor(server.port, u"joe"_qs, Password), log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        arc.SetFTPConfirmActionCallback(
            [](TBtnTypes, TDlgType, const QString &, const QString &) { return dmmrYes; });
        arc.SetProgressCallback([&](bool total, qint64 bytes) {
            if (!total && bytes >= 2 * 1024 * 1024)
                arc.Cancel(); // as the progress window's Cancel
            return false;
        });
        arc.AddItems({{"link.bin", false, src, 0, 16 * 1024 * 1024}});
        QVERIFY(arc.ProcessAborted());
        arc.Close();
        QCOMPARE(hiddenAndAll(root), (QStringList{u"link.bin"_qs, u"target.bin"_qs}));
        QCOMPARE(QFile::symLinkTarget(root + QStringLiteral("/link.bin")),
                 root + QStringLiteral("/target.bin"));
        QVERIFY(qbtest::readFile(root + QStringLiteral("/target.bin")) == old);
    }

    // Part files that a killed or cut-off upload left in a folder go with the next upload into it;
    // a folder or another hidden file of such a look stays.
    void leftPartsGoWithTheNextUpload()
    {
        const QString root = m_tmp.filePath(QStringLiteral("parts"));
        QDir().mkpath(root + QStringLiteral("/.qbftp-12ab.part"));
        qbtest::writeFile(root + QStringLiteral("/.qbftp-9f3c01.part"), "cut");
        qbtest::writeFile(root + QStringLiteral("/.qbftp-XYZ.part"), "not ours");
        qbtest::writeFile(root + QStringLiteral("/b.txt"), "kept");
        const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("parts-src")), "new");
        qbtest::FtpServer server(Password);
        QVERIFY(server.start(root));
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(qbtest::openWhenReady(arc, settingsFor(server.port, u"joe"_qs, Password), log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        arc.AddItems({{"a.txt", false, src, 0, 3}});
        QCOMPARE(hiddenAndAll(root),
                 (QStringList{u".qbftp-12ab.part"_qs, u".qbftp-XYZ.part"_qs, u"a.txt"_qs, u"b.txt"_qs}));
        QVERIFY2(!log.filter(u".qbftp-9f3c01.part"_qs).isEmpty(), qPrintable(log.join(u'\n')));
    }

    void modeOfPermissions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << u"-rw-------"_qs << 0600;
        QTest::newRow("script") << u"-rwxr-xr-x"_qs << 0755;
        QTest::newRow("set-user-ID left out") << u"-rwsr-x---"_qs << 0750;
        QTest::newRow("set-group-ID without x") << u"-rwxr-Sr--"_qs << 0744;
        QTest::newRow("sticky") << u"drwxrwxrwt"_qs << 0777;
        QTest::newRow("ACL mark") << u"-rw-r-----+"_qs << 0640;
        QTest::newRow("link") << u"lrwxrwxrwx"_qs << 0777;
        QTest::newRow("MLSD unix.mode") << u"0640"_qs << 0640;
        QTest::newRow("MLSD unix.mode, Python") << u"0o755"_qs << 0755;
        QTest::newRow("MLSD perm fact") << u"adfrw"_qs << -1;
        QTest::newRow("DOS folder") << u"<DIR>"_qs << -1;
        QTest::newRow("none") << QString() << -1;
    }

    void modeOfPermissions()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QCOMPARE(ftpModeOfPermissions(text), mode);
    }
};

QTEST_GUILESS_MAIN(tst_FTPOverwrite)
#include "tst_FTPOverwrite.moc"
