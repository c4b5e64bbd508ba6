// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client against a real pyftpdlib server on 127.0.0.1 (clear text and TLS, passive and
// active, lying and hostile servers) and against test sockets that misbehave.
#include "models/FTP.h"

#include "common/libFileFolderFcts.h"
#include "platform/FileOpPrimitives.h"

#include "tests/TestFiles.h"
#include "tests/models/FtpTestServer.h"
#include "tests/models/VsftpdTestServer.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <unistd.h>

using namespace qb;

namespace
{

// Drives the FTP client class and the two archive classes built on it through logins, listings,
// transfers, cancels and broken connections. A typical test makes an empty server folder inside
// one temporary directory, starts a server on it, fills in settings, installs callbacks and then
// compares three views of the outcome: the client's result, the client's and server's logs, and
// the files on disk. initTestCase must have made the certificates before the TLS tests run. Where
// the test thread has to play the peer or cancel, the client runs on a worker thread.
const char *const Password = "s3cr3t-Pw!";

// One pyftpdlib process with this file's password.
class FtpServer : public qbtest::FtpServer
{
public:
    FtpServer() : qbtest::FtpServer(QString::fromLatin1(Password)) {}
};

// Fills in host, port, user, password and a Timeout of 5000. TLS and the choice of passive or
// active mode keep the defaults of TFTPSettings, so a test that depends on them must set them
// itself. The port becomes text because TargetPort is a string.
TFTPSettings settingsFor(quint16 port)
{
    TFTPSettings s;
    s.TargetHost = QStringLiteral("127.0.0.1");
    s.TargetPort = QString::number(port);
    s.UserName = QStringLiteral("joe");
    s.Password = QString::fromLatin1(Password);
    s.Timeout = 5000;
    return s;
}

QStringList folderNames(const QString &path)
{
    // Hidden entries are included so that a leftover whose name starts with a dot, such as a
    // ".qbftp-" temporary name, shows up in the comparisons. Sorting by name gives an order that
    // can be compared with a literal list.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class tst_FTP : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // PEM paths of two unrelated certificates, filled by initTestCase. Two are needed so that
    // certificates() can present another fingerprint where one has already been accepted.
    QString m_certPem, m_otherCertPem;

    // Runs openssl to make a self-signed certificate and leaves three files in m_tmp: name.key,
    // name.crt and name.pem, the last holding certificate and key together for servers that take
    // one file. implicitTls() opens server.crt and server.key by name, so they must not be removed
    // here. An empty result means that openssl failed.
    QString makeCertificate(const QString &name)
    {
        const QString key = m_tmp.filePath(name + QStringLiteral(".key"));
        const QString crt = m_tmp.filePath(name + QStringLiteral(".crt"));
        // -nodes leaves the key without a passphrase, so a server can load it unattended, and
        // -batch keeps openssl from asking questions nobody would answer. execute() waits for the
        // end and returns a negative number when the program cannot be started, which the check
        // below catches as well.
        const int rc = QProcess::execute(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
             QStringLiteral("-out"), crt, QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-batch")});
        if (rc != 0)
            return {};
        const QString pem = m_tmp.filePath(name + QStringLiteral(".pem"));
        qbtest::writeFile(pem, qbtest::readFile(crt) + qbtest::readFile(key));
        return pem;
    }

    // Makes a new folder on each call, root1, then root2 and so on; the counter is static and so
    // outlives a single test function. Files left by one test can therefore not disturb the folder
    // comparisons of another.
    QString freshRoot()
    {
        static int n = 0;
        const QString root = m_tmp.filePath(QStringLiteral("root%1").arg(++n));
        QDir().mkpath(root);
        return root;
    }

    // Logs in as vsftpd's anonymous user, waiting for a server that may still be starting.
    static bool openAnonymous(TFTPOutArchive &arc, quint16 port, QStringList &log)
    {
        TFTPSettings s = settingsFor(port);
        s.UserName = QStringLiteral("anonymous");
        s.Password = QStringLiteral("x");
        return qbtest::openWhenReady(arc, s, log);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Setting QB_KEEP_FTP_TMP to a non-empty value keeps the temporary folder after the run,
        // with the server roots, certificates and stores in it. Unset or empty means that it is
        // removed.
        m_tmp.setAutoRemove(qEnvironmentVariableIsEmpty("QB_KEEP_FTP_TMP"));
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "Debian's python3 is needed");
        // A failed check in initTestCase keeps the tests of the class from running, so the TLS
        // tests may use both paths without checking them again.
        m_certPem = makeCertificate(QStringLiteral("server"));
        m_otherCertPem = makeCertificate(QStringLiteral("other"));
        QVERIFY(!m_certPem.isEmpty() && !m_otherCertPem.isEmpty());
    }

    // Every operation of a session, over clear text and TLS, passive and active.
    void session_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("passive");
        QTest::newRow("plain passive") << false << true;
        QTest::newRow("plain active") << false << false;
        QTest::newRow("tls passive") << true << true;
        QTest::newRow("tls active") << true << false;
    }

    // Takes one connection through login, listing, download, upload, rename, folder and delete
    // commands, and reads the log as a whole at the end. The steps build on each other: the upload
    // sends the file just downloaded, the delete names what the rename produced, and the return to
    // the parent folder relies on the earlier change into sub.
    void session()
    {
        QFETCH(bool, tls);
        QFETCH(bool, passive);
        const QString root = freshRoot();
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // The second term keeps the pattern from repeating every 256 bytes. Offset 0 gives 0, and
        // offset 1024 gives 7168 + 1, which is 1 as a byte; without i / 1000 it would be 0 again.
        // A lost, doubled or swapped block thus changes the content and not just the length.
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 1000);
        qbtest::writeFile(root + QStringLiteral("/big.bin"), big);
        QDir().mkpath(root + QStringLiteral("/sub"));
        qbtest::writeFile(root + QString::fromUtf8("/caf\xC3\xA9.txt"), "utf8 name");

        FtpServer server;
        QVERIFY(server.start(root, tls ? QStringList{QStringLiteral("--cert"), m_certPem} : QStringList{}));
        TFTPSettings s = settingsFor(server.port);
        s.AutoTLS = tls;
        s.PassiveMode = passive;
        TQBFTPSend ftp(s);
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        ftp.setCertificateStorePath(m_tmp.filePath(QStringLiteral("certs-session.ini")));
        // The test certificate is self-signed, so a TLS login comes to this question and would be
        // refused without a yes. certificates() covers the refusal.
        ftp.setCertificateCallback([](const FtpCertificateQuestion &) { return true; });
        QVERIFY2(ftp.login(), qPrintable(ftp.resultString()));
        QCOMPARE(ftp.currentDir(), QByteArray("/"));
        QVERIFY(ftp.systemType().contains(u"UNIX"_qs));

        QVERIFY2(ftp.list(), qPrintable(ftp.resultString()));
        // A slash is added to folders, so one comparison covers names and kinds; sorting takes
        // away the dependence on the server's order.
        QStringList names;
        for (const auto &e : ftp.listing().entries)
            names << e.displayName() + (e.isDir ? u"/"_qs : QString());
        names.sort();
        QCOMPARE(names, (QStringList{u"big.bin"_qs, u"café.txt"_qs, u"sub/"_qs}));

        // Each row downloads into its own folder: "plain passive" becomes "dl-plain_passive".
        // Sharing one would make the second row meet existing files, which retrieveFile must not
        // replace when its last argument is false.
        const QString local =
            m_tmp.filePath(QStringLiteral("dl-%1").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        QDir().mkpath(local);
        qint64 lastProgress = 0;
        // The callback gets the running total of the file, not the size of the last block, so its
        // last value must be the full 3145745 bytes. Returning false lets the transfer go on;
        // abortDownload() returns true to stop one.
        ftp.setProgressCallback([&](qint64 bytes) {
            lastProgress = bytes;
            return false;
        });
        QVERIFY2(ftp.retrieveFile("big.bin", local + QStringLiteral("/big.bin"), false),
                 qPrintable(ftp.resultString()));
        QCOMPARE(lastProgress, qint64(big.size()));
        QCOMPARE(qbtest::readFile(local + QStringLiteral("/big.bin")), big);
        QVERIFY2(ftp.retrieveFile("caf\xC3\xA9.txt", local + QStringLiteral("/c.txt"), false),
                 qPrintable(ftp.resultString()));
        QCOMPARE(qbtest::readFile(local + QStringLiteral("/c.txt")), QByteArray("utf8 name"));
        // The destination exists now and replacing was not allowed: it stays as it is.
        QVERIFY(!ftp.retrieveFile("big.bin", local + QStringLiteral("/c.txt"), false));
        QCOMPARE(qbtest::readFile(local + QStringLiteral("/c.txt")), QByteArray("utf8 name"));
        // Just the two finished files may be here. A third name would be a part file left behind
        // by the refused download.
        QCOMPARE(folderNames(local), (QStringList{u"big.bin"_qs, u"c.txt"_qs}));

        QVERIFY(ftp.changeWorkingDir("sub"));
        QCOMPARE(ftp.currentDir(), QByteArray("/sub"));
        QVERIFY2(ftp.storeFile(local + QStringLiteral("/big.bin"), "up.bin"), qPrintable(ftp.resultString()));
        // The size is compared before the content so that a short upload is reported as two
        // numbers rather than as two differing blocks of data.
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/sub/up.bin")).size(), big.size());
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/sub/up.bin")), big);
        QVERIFY(ftp.renameFile("up.bin", "renamed.bin"));
        QVERIFY(ftp.makeDir("new dir"));
        QVERIFY(QFileInfo(root + QStringLiteral("/sub/new dir")).isDir());
        QVERIFY(ftp.removeDir("new dir"));
        QVERIFY(ftp.deleteFile("renamed.bin"));
        // The second delete of the same file has to fail with the server's own 550, and the
        // failure must leave the session usable, since the commands below still run on it.
        QVERIFY(!ftp.deleteFile("renamed.bin"));
        QCOMPARE(ftp.resultCode(), 550);
        QVERIFY(ftp.changeToParentDir());
        QVERIFY(ftp.noop());
        QVERIFY(ftp.logout());
        QVERIFY(!ftp.isConnected());

        const QString all = log.join(u'\n');
        // Looked for in the joined log of the whole session, so a password printed by a command
        // other than PASS would be found too.
        QVERIFY(!all.contains(QString::fromLatin1(Password)));
        QVERIFY(all.contains(u">joe@127.0.0.1 "_qs));
        QVERIFY(all.contains(u" : PASS <hidden>"_qs));
        QVERIFY(all.contains(tls ? u" : AUTH TLS"_qs : u" : USER joe"_qs));
        QVERIFY(all.contains(passive ? u" : PASV"_qs : u" : PORT 127,0,0,1,"_qs));
        if (tls) {
            QVERIFY(all.contains(u" : PROT P"_qs));
            // The server's log comes from another process and may lag behind, so a missing USER
            // line is accepted. If the line is there, AUTH TLS must stand before it, or the name
            // would have gone out in clear text.
            QVERIFY(!server.log().contains("USER joe") ||
                    server.log().indexOf("AUTH TLS") < server.log().indexOf("USER joe"));
        }
    }

    // The certificate is refused unless the user accepts; an accepted one is not asked again;
    // another certificate on the same host and port is shown as changed.
    void certificates()
    {
        const QString root = freshRoot();
        const QString store = m_tmp.filePath(QStringLiteral("certs.ini"));
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--cert"), m_certPem}));
        TFTPSettings s = settingsFor(server.port);
        s.AutoTLS = true;

        QList<FtpCertificateQuestion> asked;
        bool answer = false;
        // Makes a new client for each attempt, so the store file is the only memory between
        // attempts. It captures s and answer by reference: setting answer or s.TargetPort below
        // changes what the next call does.
        const auto connectOnce = [&] {
            TQBFTPSend ftp(s);
            ftp.setCertificateStorePath(store);
            ftp.setCertificateCallback([&](const FtpCertificateQuestion &q) {
                asked << q;
                return answer;
            });
            const bool ok = ftp.login();
            return std::make_pair(ok, ftp.resultString());
        };

        auto [ok, why] = connectOnce();
        QVERIFY(!ok);
        // The first attempt runs with answer set to false. The result must name the refusal as
        // such, not a general connection error.
        QCOMPARE(why, u"The server's certificate was refused."_qs);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].host, u"127.0.0.1"_qs);
        QCOMPARE(asked[0].port, server.port);
        QCOMPARE(asked[0].subject.value(0), u"localhost"_qs);
        QCOMPARE(asked[0].issuer.value(0), u"localhost"_qs);
        QVERIFY(asked[0].effectiveDate.isValid() && asked[0].effectiveDate < asked[0].expiryDate);
        // The digest is computed again from the PEM file, which shows that the question describes
        // the certificate the server really uses.
        QCOMPARE(asked[0].fingerprint,
                 QSslCertificate::fromPath(m_certPem).value(0).digest(QCryptographicHash::Sha256));
        // A self-signed certificate does not verify, so the question has to carry errors.
        // changed() must still be false, because nothing has been accepted for this host and port
        // yet.
        QVERIFY(!asked[0].errors.isEmpty());
        QVERIFY(!asked[0].changed());
        // The refusal comes before the user name is sent. It also writes no store file, which is
        // why the next attempt asks again and the count of questions goes from 1 to 2.
        QVERIFY(!server.log().contains("USER"));
        QVERIFY(!QFile::exists(store));

        answer = true;
        std::tie(ok, why) = connectOnce();
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(asked.size(), 2);
        // An accepted certificate is remembered by its fingerprint, written as hex digits. The
        // third attempt finds it there and asks nothing.
        QVERIFY(qbtest::readFile(store).contains(asked[0].fingerprint.toHex()));

        std::tie(ok, why) = connectOnce();
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(asked.size(), 2); // accepted before: not asked

        server.stop();
        FtpServer other;
        QVERIFY(other.start(root, {QStringLiteral("--cert"), m_otherCertPem}));
        // The second server listens on a port of its own, while acceptance is kept per host and
        // port. The first fingerprint is therefore entered for the new port, so that the other
        // certificate looks like a change at a known address.
        s.TargetPort = QString::number(other.port);
        // Same host and port as before, another certificate.
        FtpCertificateStore(store).accept(u"127.0.0.1"_qs, other.port, asked[0].fingerprint);
        answer = false;
        std::tie(ok, why) = connectOnce();
        QVERIFY(!ok);
        QCOMPARE(asked.size(), 3);
        QVERIFY(asked[2].changed());
        QCOMPARE(asked[2].acceptedFingerprint, asked[0].fingerprint);
    }

    // "ftps://" never falls back to clear text: a server without TLS never sees the user.
    void refusedTlsEndsBeforeUser()
    {
        FtpServer server;
        QVERIFY(server.start(freshRoot()));
        TFTPSettings s = settingsFor(server.port);
        s.AutoTLS = true;
        TQBFTPSend ftp(s);
        QVERIFY(!ftp.login());
        QVERIFY(ftp.resultString().startsWith(u"The server refused TLS"_qs));
        QVERIFY(!ftp.isConnected());
        // Waiting for AUTH TLS comes first on purpose of the next check: a server log that has not
        // arrived yet would hold no USER line either and would pass without proving anything.
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("AUTH TLS"), 20000);
        QVERIFY(!server.log().contains("USER"));
    }

    // A wrong password has to end with the server's 530 as the result and with a closed
    // connection. The log is searched for the wrong password because that is the one this login
    // sends.
    void refusedLogin()
    {
        FtpServer server;
        QVERIFY(server.start(freshRoot()));
        TFTPSettings s = settingsFor(server.port);
        s.Password = QStringLiteral("wrong-one");
        TQBFTPSend ftp(s);
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(!ftp.login());
        QVERIFY(ftp.resultString().startsWith(u"530"_qs));
        QVERIFY(!ftp.isConnected());
        QVERIFY(!log.join(u'\n').contains(u"wrong-one"_qs));
    }

    // A host made of blanks counts as no host. The login must fail before there is anything to
    // log, so an empty log shows that no connection was tried.
    void noServer()
    {
        TFTPSettings s;
        s.TargetHost = QStringLiteral("   ");
        TQBFTPSend ftp(s);
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(!ftp.login());
        QCOMPARE(ftp.resultString(), u"No server specified"_qs);
        QVERIFY(log.isEmpty());
    }

    // A PASV answer naming another address is ignored: data come from the control peer only.
    void lyingPasv()
    {
        const QString root = freshRoot();
        qbtest::writeFile(root + QStringLiteral("/f.txt"), "data");
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--masquerade"), QStringLiteral("10.255.255.1")}));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        QByteArray data;
        QBuffer sink(&data);
        sink.open(QIODevice::WriteOnly);
        QVERIFY2(ftp.RetrieveFileStream(sink, "f.txt"), qPrintable(ftp.resultString()));
        QCOMPARE(data, QByteArray("data"));
        QVERIFY(log.join(u'\n').contains(u"(10,255,255,1,"_qs));
    }

    // A canned listing: DOS lines win the majority; hostile names are left out, logged, and
    // never sent.
    void cannedListing()
    {
        const QString root = freshRoot();
        const QString listing = m_tmp.filePath(QStringLiteral("listing.txt"));
        // Six lines have a DOS date and one has the Unix form, so the DOS reading wins and
        // unix.txt is not listed. Of the six, "../x", "/etc/passwd" and the name with a carriage
        // return are dropped, which leaves the three names compared below.
        qbtest::writeFile(listing, "total 3\r\n"
                                   "01-12-20  10:30PM             1234 report.doc\r\n"
                                   "12-31-1999  12:05AM       <DIR>          Old Stuff\r\n"
                                   "06-01-2024  05:45PM                5 caf\xE9.txt\r\n"
                                   "06-01-2024  05:45PM                5 ../x\r\n"
                                   "06-01-2024  05:45PM                5 /etc/passwd\r\n"
                                   "06-01-2024  05:45PM                5 a\rDELE b\r\n"
                                   "-rw-r--r-- 1 u g 3 Jan  1 2020 unix.txt\r\n");
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--listing"), listing}));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        QVERIFY(ftp.list());
        QStringList names;
        for (const auto &e : ftp.listing().entries)
            names << e.displayName();
        // A name that is not UTF-8 keeps its byte, to reach the same file again.
        QCOMPARE(names, (QStringList{u"report.doc"_qs, u"Old Stuff"_qs, u"caf"_qs + QChar(0xDCE9) + u".txt"_qs}));
        // The byte E9 alone is not valid UTF-8. The display name carries it as DC00 + E9 = DCE9, a
        // code unit that no valid UTF-8 name produces, and name() turns it back into the single
        // byte a later command must send.
        QCOMPARE(ftp.listing().entries[2].name(), QByteArray("caf\xE9.txt"));
        QVERIFY(ftp.listing().entries[1].isDir);
        const QString all = log.join(u'\n');
        QVERIFY(all.contains(u"may carry: \"a\\rDELE b\""_qs));
        // A dropped name is still reported, with the carriage return written as a visible \r, so
        // it cannot break the log line it stands in.
        QVERIFY(all.contains(u"may carry: \"../x\""_qs));
        // A name with a line break never becomes a command.
        QVERIFY(!ftp.deleteFile("a\r\nDELE b"));
        QVERIFY(ftp.resultString().contains(u"never sent"_qs));
        // The name is refused before the local side is touched, so no file, not even an empty one,
        // may appear at the target.
        QVERIFY(!ftp.retrieveFile("a\r\nDELE b", m_tmp.filePath(QStringLiteral("never")), true));
        QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("never"))));
        // Refusing a name is settled on the client's side: the connection has to stay open and in
        // step, and the server's log must show no DELE.
        QVERIFY(ftp.isConnected());
        QVERIFY(ftp.noop());
        QVERIFY(!server.log().contains("DELE"));
    }

    // A listing in a layout no parser reads: every line is counted, the log names the first 50
    // and says how many more there were.
    void unreadLinesAreNamedUpToALimit()
    {
        const QString root = freshRoot();
        const QString listing = m_tmp.filePath(QStringLiteral("unread.txt"));
        // One readable Unix line goes ahead of sixty in another layout. The readable one must
        // still be listed, and linesNotShown() must count the other sixty.
        QByteArray lines = "-rw-r--r-- 1 u g 3 Jan  1 2020 fine.txt\r\n";
        for (int i = 0; i < 60; ++i)
            lines += "USER:[DIR]FILE" + QByteArray::number(i) + ".TXT;1   4/8   1-JAN-2020 10:00\r\n";
        qbtest::writeFile(listing, lines);
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--listing"), listing}));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        QVERIFY(ftp.list());
        QCOMPARE(ftp.listing().entries.size(), 1);
        QCOMPARE(ftp.listing().linesNotShown(), 60);
        const QString all = log.join(u'\n');
        // The lines numbered 0 to 49 are the 50 that get named, so FILE49 is in the log and FILE50
        // is not. The closing line then speaks of 60 - 50 = 10 more.
        QCOMPARE(all.count(u"could not be read"_qs), 50);
        QVERIFY(all.contains(u"FILE49.TXT;1"_qs));
        QVERIFY(!all.contains(u"FILE50.TXT;1"_qs));
        QVERIFY(all.contains(u"Left out 10 more listing lines"_qs));
    }

    // A listing that never ends stops at a bound: the whole lines before it are the listing, said
    // to be cut, and the connection goes on.
    void endlessListingIsCut_data()
    {
        QTest::addColumn<qint64>("bytes"); // the bounds; 0: the program's own
        QTest::addColumn<int>("lines");
        QTest::newRow("count of lines") << qint64(0) << 5000;
        QTest::newRow("size") << qint64(200000) << 0;
    }

    void endlessListingIsCut()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, lines);
        // listingBounds() hands out a reference to a value that is not tied to one session. The
        // guard puts the old bounds back even when a check returns early; otherwise later tests
        // would run with the small ones.
        const FtpSession::ListingBounds saved = FtpSession::listingBounds();
        auto restore = qScopeGuard([saved] { FtpSession::listingBounds() = saved; });
        // A zero in the row keeps the program's own bound, so each row tries one limit: the first
        // sets 5000 lines and leaves the size alone, the second sets 200000 bytes and leaves the
        // line count alone.
        FtpSession::listingBounds() = {bytes ? bytes : saved.bytes, lines ? lines : saved.lines};
        const QString root = freshRoot();
        QDir(root).mkdir(QStringLiteral("big"));
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--endless-listing"), QStringLiteral("big")}));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        QVERIFY(ftp.changeWorkingDir("/big"));
        // A cut listing still counts as a success, because its whole lines are usable.
        // listingCut() is what tells it from a complete one.
        QVERIFY(ftp.list());
        QVERIFY(ftp.listingCut());
        const QByteArray data = ftp.listingData();
        const qsizetype read = data.count('\n');
        QVERIFY(data.endsWith('\n')); // whole lines only
        // A line bound is met exactly. A size bound cuts back to the last whole line that fits, so
        // the data may fall short by part of a line: 199901 to 200000 bytes pass here.
        if (lines)
            QCOMPARE(read, qsizetype(lines));
        else
            QVERIFY(data.size() <= bytes && data.size() > bytes - 100);
        QCOMPARE(ftp.listing().entries.size(), read);
        // The server numbers its entries from 0, so 5000 lines must end with f4999. This shows
        // that the listing was cut at its end and lost nothing in between.
        QCOMPARE(ftp.listing().entries.last().name(), QByteArray("f") + QByteArray::number(read - 1));
        QVERIFY(log.join(u'\n').contains(u"The listing was cut after"_qs));
        // The NOOP succeeds only if the answers to the broken-off transfer have been read; a
        // leftover reply would be taken for its own.
        QVERIFY(ftp.noop());
    }

    // A server that keeps sending, slowly, never lets a wait run out: Cancel ends the transfer
    // all the same, listing or file.
    void cancelStopsAFlowingTransfer_data()
    {
        QTest::addColumn<bool>("listing");
        QTest::newRow("listing") << true;
        QTest::newRow("download") << false;
    }

    void cancelStopsAFlowingTransfer()
    {
        QFETCH(bool, listing);
        const QString root = freshRoot();
        QDir(root).mkdir(QStringLiteral("slow"));
        FtpServer server;
        // The option is given twice, once for the folder that is listed and once for the file that
        // is downloaded, so both rows can use the same server.
        QVERIFY(server.start(root, {QStringLiteral("--trickle"), QStringLiteral("slow"), QStringLiteral("--trickle"),
                                    QStringLiteral("slow.bin")}));
        TQBFTPSend ftp(settingsFor(server.port));
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // The test thread must stay free to read the server's log and to cancel. The lambda uses
        // ftp and sink by reference, so the guard below has to wait for the worker before these go
        // out of scope; it is declared after them and therefore runs first.
        QFuture<bool> result = QtConcurrent::run([&] { // the connection lives on the worker
            if (!ftp.login())
                return false;
            if (listing)
                return ftp.changeWorkingDir("/slow") && ftp.list();
            return ftp.RetrieveFileStream(sink, "slow.bin");
        });
        // Without a working Cancel the transfer would run until the server goes.
        auto end = qScopeGuard([&] {
            server.stop();
            result.waitForFinished();
        });
        // The command in the server's log shows that the transfer has been asked for. Cancelling
        // earlier could end the login instead and would leave the flowing data connection
        // untested.
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(listing ? "<- LIST" : "<- RETR slow.bin"), 10000);
        QTest::qWait(300); // lines are coming
        ftp.requestCancel();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 10000);
        QVERIFY(!result.result());
        // Read only after the worker has finished, since the result text belongs to the session
        // that the worker was using. The text must name the cancel, not a time-out or a lost
        // connection.
        QCOMPARE(ftp.resultString(), u"Cancelled."_qs);
    }

    // The server dies in the middle: the old file stays whole and no part file is left.
    void serverKilledMidDownload()
    {
        const QString root = freshRoot();
        qbtest::writeFile(root + QStringLiteral("/f.bin"), QByteArray(4 * 1024 * 1024, 'n'));
        const QString local = m_tmp.filePath(QStringLiteral("killed"));
        qbtest::writeFile(local + QStringLiteral("/f.bin"), "old content");
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("262144")}));
        TQBFTPSend ftp(settingsFor(server.port));
        QVERIFY(ftp.login());
        bool killed = false;
        // The callback is called from within retrieveFile, so the server goes down while the
        // transfer is running. The flag keeps later calls from stopping it again, and the throttle
        // keeps the 4 MiB from being through before the first call.
        ftp.setProgressCallback([&](qint64) {
            if (!killed) {
                killed = true;
                server.stop();
            }
            return false;
        });
        // Replacing is allowed here, so the old content survives only if the target is left alone
        // until the new file is complete. The folder comparison below also finds a part file,
        // hidden or not.
        QVERIFY(!ftp.retrieveFile("f.bin", local + QStringLiteral("/f.bin"), true));
        QVERIFY(killed);
        QCOMPARE(qbtest::readFile(local + QStringLiteral("/f.bin")), QByteArray("old content"));
        QCOMPARE(folderNames(local), QStringList{u"f.bin"_qs});
    }

    // The counterpart for uploads. With 32 MiB and a throttled server there is still data to send
    // when the first progress report stops the server, so storeFile must notice the loss, return
    // false and leave the client disconnected.
    void serverKilledMidUpload()
    {
        const QString root = freshRoot();
        const QString local = m_tmp.filePath(QStringLiteral("up.bin"));
        qbtest::writeFile(local, QByteArray(32 * 1024 * 1024, 'u'));
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("262144")}));
        TQBFTPSend ftp(settingsFor(server.port));
        QVERIFY(ftp.login());
        bool killed = false;
        ftp.setProgressCallback([&](qint64) {
            if (!killed) {
                killed = true;
                server.stop();
            }
            return false;
        });
        QVERIFY(!ftp.storeFile(local, "up.bin"));
        QVERIFY(killed);
        QVERIFY(!ftp.isConnected());
    }

    // Stopping in the middle sends ABOR, keeps the connection and leaves no file.
    void abortDownload()
    {
        const QString root = freshRoot();
        qbtest::writeFile(root + QStringLiteral("/f.bin"), QByteArray(4 * 1024 * 1024, 'a'));
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("262144")}));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        // Returning true asks for a stop at the first report. Unlike a lost server, this must be
        // settled with ABOR over the control connection, which stays in use.
        ftp.setProgressCallback([](qint64) { return true; });
        const QString local = m_tmp.filePath(QStringLiteral("aborted"));
        QDir().mkpath(local);
        QVERIFY(!ftp.retrieveFile("f.bin", local + QStringLiteral("/f.bin"), true));
        QVERIFY(folderNames(local).isEmpty());
        QVERIFY(log.join(u'\n').contains(u" : ABOR"_qs));
        // The stopping callback is taken away before the connection is used again. The NOOP then
        // proves that no answer to ABOR is still waiting to be read.
        ftp.setProgressCallback({});
        QVERIFY(ftp.noop());
    }

    // However the server answers "ABOR" after a listing cut at its bound, every later command
    // reads its own reply: the folder of "PWD", the refusal of "DELE", the "200" of "NOOP".
    void repliesInStepAfterAbort_data()
    {
        QTest::addColumn<QStringList>("aborReplies");
        QTest::newRow("426 then 226") << QStringList{"426 Aborted.", "226 Abort done."};
        QTest::newRow("226 alone") << QStringList{"226 Abort done."};
        QTest::newRow("226 then 226") << QStringList{"226 Transfer done.", "226 Abort done."};
        // "none" makes the scripted server send no reply to ABOR, so the client has to go on
        // without one. The empty list in the next row adds no argument and leaves the answer to
        // pyftpdlib.
        QTest::newRow("nothing") << QStringList{"none"};
        QTest::newRow("the server's own") << QStringList{};
    }

    void repliesInStepAfterAbort()
    {
        QFETCH(QStringList, aborReplies);
        const FtpSession::ListingBounds saved = FtpSession::listingBounds();
        auto restore = qScopeGuard([saved] { FtpSession::listingBounds() = saved; });
        // 300 lines are served and 200 allowed, so the cut is certain and list() itself sends the
        // ABOR that the row's replies answer.
        FtpSession::listingBounds().lines = 200;
        const QString root = freshRoot();
        QDir(root).mkdir(QStringLiteral("dl"));
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "-rw-r--r-- 1 joe joe 1 Jan 01 2024 f" + QByteArray::number(i) + "\r\n";
        const QString listing = m_tmp.filePath(QStringLiteral("listing-300.txt"));
        qbtest::writeFile(listing, lines);
        QStringList args{QStringLiteral("--listing-of"), QStringLiteral("dl"), listing};
        // One option is added per reply, in order: the first row gives --abor-reply "426 Aborted."
        // --abor-reply "226 Abort done.".
        for (const QString &reply : aborReplies)
            args << QStringLiteral("--abor-reply") << reply;
        FtpServer server;
        QVERIFY(server.start(root, args));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        QVERIFY(ftp.changeWorkingDir("/dl"));
        QVERIFY(ftp.list());
        QVERIFY(ftp.listingCut());
        QVERIFY2(log.join(u'\n').contains(u" : ABOR"_qs), qPrintable(log.join(u'\n')));
        // Three commands with different answers in a row expose a shift. If one 226 stayed unread,
        // PWD would get that 226, DELE would get the folder reply, and NOOP would get the 550.
        QCOMPARE(ftp.currentDir(), QByteArray("/dl"));
        QVERIFY(!ftp.deleteFile("missing.txt"));
        QCOMPARE(ftp.resultCode(), 550);
        QVERIFY(ftp.noop());
        QVERIFY(ftp.logout());
    }

    // Cancel in the middle of an upload through a slow data connection: within half a second
    // no byte reaches the server any more, and the cut file is removed; a server that refuses
    // that keeps it, and the result names it.
    void cancelledUploadStopsAndLeavesNothing_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::newRow("removed") << QStringList{};
        QTest::newRow("removal refused") << QStringList{"--refuse-dele"};
        // A server that answers "ABOR" a second late keeps the connection: the removal follows.
        QTest::newRow("ABOR answered late") << QStringList{"--abor-reply", "delay:1", "--abor-reply", "226 Abort done."};
    }

    void cancelledUploadStopsAndLeavesNothing()
    {
        QFETCH(QStringList, serverArgs);
        // The row's arguments decide which ending is expected: with the refusal the cut file stays
        // and must be named, otherwise it must be gone.
        const bool refuseDele = serverArgs.contains(u"--refuse-dele"_qs);
        const QString root = freshRoot();
        const QString local = m_tmp.filePath(QStringLiteral("up-cancelled.bin"));
        qbtest::writeFile(local, QByteArray(20 * 1024 * 1024, 'c'));
        FtpServer server;
        QVERIFY(server.start(root, QStringList{QStringLiteral("--throttle"), QStringLiteral("409600")} + serverArgs));
        TQBFTPSend ftp(settingsFor(server.port));
        // The connection lives on the worker.
        QFuture<bool> result = QtConcurrent::run([&] { return ftp.login() && ftp.storeFile(local, "up.bin"); });
        // Stopping the server ends a transfer that ignored the cancel, so a failed check cannot
        // leave the worker running on ftp and local after they are gone.
        auto end = qScopeGuard([&] {
            server.stop();
            result.waitForFinished();
        });
        // Gives the size of the largest file in the server folder, hidden ones included, or -1
        // when there is none. Hidden files count because an upload may go to a temporary name
        // first.
        const auto received = [&root] {
            qint64 bytes = -1; // nothing there
            for (const QFileInfo &f : QDir(root).entryInfoList(QDir::Files | QDir::Hidden))
                bytes = qMax(bytes, f.size());
            return bytes;
        };
        // More than 600 KiB of the 20 MiB must have arrived, which puts the cancel in the middle
        // of the data and not before the upload.
        QTRY_VERIFY_WITH_TIMEOUT(received() > 600 * 1024, 10000);
        ftp.requestCancel();
        QTest::qWait(500);
        const qint64 atHalfSecond = received();
        QTest::qWait(1000);
        // Not more, rather than equal: the cut file may be removed during the second wait, and
        // received() then falls to -1. A growing size would mean that bytes already handed over
        // were still flowing to the server.
        QVERIFY2(received() <= atHalfSecond, qPrintable(QStringLiteral("%1 -> %2").arg(atHalfSecond).arg(received())));
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 5000);
        QVERIFY(!result.result());
        if (!refuseDele) {
            // The DELE in the server's log shows that the client removed the file, and that it did
            // not merely fail to appear.
            QVERIFY(server.log().contains("DELE"));
            QVERIFY(ftp.leftOnServer().isEmpty());
            QCOMPARE(folderNames(root), QStringList());
            return;
        }
        // With the removal refused, three things must agree: leftOnServer(), the folder itself,
        // and the result text, which also carries the 550 that the server gave.
        QCOMPARE(ftp.leftOnServer(), QByteArray("up.bin"));
        QCOMPARE(folderNames(root), QStringList{u"up.bin"_qs});
        QVERIFY2(ftp.resultString().contains(u"left on the server as up.bin: 550"_qs), qPrintable(ftp.resultString()));
    }

    // However the server answers "ABOR" after a cut upload, the removal of the cut file reads its
    // own answer: a server that refuses it is never taken to have removed it, and every later
    // command reads its own reply.
    void cutUploadKeepsRepliesInStep_data()
    {
        QTest::addColumn<QStringList>("aborReplies");
        QTest::newRow("426 then 226") << QStringList{"426 Aborted.", "226 Abort done."};
        QTest::newRow("226 alone") << QStringList{"226 Abort done."};
        QTest::newRow("225") << QStringList{"225 No transfer to abort."};
        QTest::newRow("200") << QStringList{"200 ABOR command successful."};
        QTest::newRow("nothing") << QStringList{"none"};
        // "drop" closes the connection in place of an answer. The removal can then not be asked
        // for, so the file counts as left and the checks of later commands are passed over.
        QTest::newRow("connection dropped") << QStringList{"drop"};
        QTest::newRow("226 twice") << QStringList{"226 Transfer done.", "226 Abort done."};
    }

    // The server refuses DELE in every row, so the right outcome is always that up.bin stays. A
    // client that took a late 226 or 200 from the ABOR for the answer to its DELE would report the
    // file as removed, and leftOnServer() would be empty.
    void cutUploadKeepsRepliesInStep()
    {
        QFETCH(QStringList, aborReplies);
        const QString root = freshRoot();
        const QString local = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("cut-up.bin")),
                                                  QByteArray(8 * 1024 * 1024, 'k'));
        QStringList args{QStringLiteral("--throttle"), QStringLiteral("1048576"),
                         QStringLiteral("--refuse-dele")};
        for (const QString &reply : aborReplies)
            args << QStringLiteral("--abor-reply") << reply;
        FtpServer server;
        QVERIFY(server.start(root, args));
        TQBFTPSend ftp(settingsFor(server.port));
        QStringList log;
        ftp.setLogCallback([&](const QString &l) { log << l; });
        QVERIFY(ftp.login());
        // Stops the upload once at least 1 MiB of the 8 MiB is reported, which leaves data unsent
        // and makes the server's file a cut one.
        ftp.setProgressCallback([](qint64 bytes) { return bytes >= 1024 * 1024; });
        QVERIFY(!ftp.storeFile(local, "up.bin"));
        // On a failure the last 14 log lines are printed, where the replies around ABOR and DELE
        // stand.
        QVERIFY2(ftp.leftOnServer() == "up.bin",
                 qPrintable(log.mid(log.size() - 14).join(u'\n') + u'\n' + ftp.resultString()));
        QCOMPARE(folderNames(root), QStringList{u"up.bin"_qs});
        QVERIFY2(ftp.resultString().contains(u"left on the server as up.bin"_qs),
                 qPrintable(ftp.resultString()));
        if (aborReplies == QStringList{u"drop"_qs}) {
            QVERIFY(!ftp.isConnected());
            return;
        }
        // With the stopping callback gone, the same three commands as after a cut listing check
        // that each answer goes with its own command.
        ftp.setProgressCallback({});
        QCOMPARE(ftp.currentDir(), QByteArray("/"));
        QVERIFY(!ftp.deleteFile("missing.txt"));
        QCOMPARE(ftp.resultCode(), 550);
        QVERIFY(ftp.noop());
        QVERIFY(ftp.logout());
    }

    // Cancel in the middle of an upload that replaces a server file: the old file stays whole and
    // nothing else is left. A server that takes no temporary name is asked about first, and then
    // the end says that the old file is lost.
    void cutOverwriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("server"); // "vsftpd", else the scripted server's extra argument
        QTest::addColumn<bool>("oldKept");
        QTest::newRow("scripted server") << QString() << true;
        QTest::newRow("vsftpd") << u"vsftpd"_qs << true;
        QTest::newRow("temporary name refused") << u"--refuse-stor-prefix=.qbftp-"_qs << false;
    }

    // Sets up one of two servers, uploads a.bin over an existing a.bin, cancels at 2 MiB and then
    // compares the folder, the questions asked and the reason given for the item. The branches
    // differ only in how the server is started and where its folder lies on disk; the checks are
    // shared.
    void cutOverwriteKeepsTheOldFile()
    {
        QFETCH(QString, server);
        QFETCH(bool, oldKept);
        const QByteArray old(3 * 1024 * 1024, 'o');
        const QString local = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("over-src.bin")),
                                                  QByteArray(16 * 1024 * 1024, 'n'));
        FtpServer scripted;
        QProcess vsftpd;
        // Runs for each row and also after a skip. Killing a process that was never started does
        // nothing, and arc is declared later, so it is gone before vsftpd is stopped.
        auto stop = qScopeGuard([&] {
            vsftpd.kill();
            vsftpd.waitForFinished();
        });
        QString folder;
        // The folder as the server names it, while folder is the same place on disk. Listing and
        // uploading use the first, the file checks use the second.
        QByteArray serverFolder("/incoming");
        QStringList log; // outlives the connection, which logs its end
        TFTPOutArchive arc;
        if (server == u"vsftpd"_qs) {
            if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
                QSKIP("vsftpd is not installed");
            const QString base = m_tmp.filePath(QStringLiteral("vsftpd-over"));
            const quint16 port = qbtest::startVsftpd(
                vsftpd, base, QStringLiteral("anon_other_write_enable=YES\nanon_max_rate=2097152"));
            QVERIFY(port);
            folder = base + QStringLiteral("/root/incoming");
            serverFolder = qbtest::vsftpdPath(base, serverFolder);
            qbtest::writeFile(folder + QStringLiteral("/a.bin"), old);
            QVERIFY(openAnonymous(arc, port, log));
        } else {
            const QString root = freshRoot();
            folder = root + QStringLiteral("/incoming");
            qbtest::writeFile(folder + QStringLiteral("/a.bin"), old);
            QStringList args{QStringLiteral("--throttle"), QStringLiteral("2097152")};
            if (!server.isEmpty())
                args << server;
            QVERIFY(scripted.start(root, args));
            TFTPSettings s = settingsFor(scripted.port);
            QVERIFY(arc.OpenFTP(s, &log));
        }
        QString dir;
        // The listing has to come before the upload: it makes this folder the current one, so the
        // bare item name "a.bin" meets the old file there.
        QVERIFY(arc.FTPListPath(serverFolder, dir));
        QStringList questions;
        // A yes to each question lets the upload start in both cases; the number and the text of
        // the questions are what is checked later.
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            questions << text;
            return dmmrYes;
        });
        // The callback serves two counts. With total set, the value belongs to the batch as a
        // whole; otherwise it is the bytes of the current file, and only that one may trigger the
        // cancel at 2 MiB of 16.
        arc.SetProgressCallback([&](bool total, qint64 bytes) {
            if (!total && bytes >= 2 * 1024 * 1024)
                arc.Cancel(); // as the progress window's Cancel
            return false;
        });
        QStringList notDone;
        arc.SetNotDoneCallback(
            [&](const QString &item, const QString &why, bool) { notDone << item + u" - "_qs + why; });
        arc.AddItems({{"a.bin", false, local, 0, 16 * 1024 * 1024}});
        QVERIFY(arc.ProcessAborted());
        arc.Close(); // the cancel does not keep the server from hearing that we leave
        QVERIFY2(log.last().contains(u"LOGOUT from"_qs), qPrintable(log.last()));
        // One item, one report, whose text must give the cancel as the reason and also say what
        // became of the old file.
        QCOMPARE(notDone.size(), 1);
        QVERIFY2(notDone[0].contains(u"Cancelled."_qs), qPrintable(notDone[0]));
        if (oldKept) {
            QCOMPARE(questions.size(), 1); // the overwrite question, no more
            QCOMPARE(folderNames(folder), QStringList{u"a.bin"_qs});
            // QVERIFY with == is used in place of QCOMPARE, so a mismatch does not print parts of
            // a 3 MiB block.
            QVERIFY(qbtest::readFile(folder + QStringLiteral("/a.bin")) == old);
            QVERIFY2(notDone[0].contains(u"removed from the server"_qs), qPrintable(notDone[0]));
            return;
        }
        // The server takes no ".qbftp-" name, so the upload can only write onto a.bin itself. That
        // costs a second question, and after the cut neither the old file nor the partial one
        // remains.
        QCOMPARE(questions.size(), 2);
        QVERIFY(questions[1].contains(u"if the upload is cut, the old file is lost"_qs));
        QCOMPARE(folderNames(folder), QStringList());
        QVERIFY2(notDone[0].contains(u"the old file, which is lost"_qs), qPrintable(notDone[0]));
    }

    // A server that renames onto no existing name: the old file goes just before the whole upload
    // takes its name.
    void overwriteWhereRenameOverIsRefused()
    {
        const QString root = freshRoot();
        qbtest::writeFile(root + QStringLiteral("/a.txt"), "old");
        const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("no-rename-over")), "new");
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--no-rename-over")}));
        TFTPSettings s = settingsFor(server.port);
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        int questions = 0;
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &, const QString &) {
            ++questions;
            return dmmrYes;
        });
        // The second argument of the callback tells whether the item was really done. The first is
        // left unnamed, because it is 0 for skipped and refused items too, as archiveUpload()
        // shows.
        QList<bool> done;
        arc.SetOperationResultCallback([&](int, bool d) { done << d; });
        arc.AddItems({{"a.txt", false, src, 0, 3}});
        QCOMPARE(done, QList<bool>{true});
        QCOMPARE(questions, 1); // the overwrite question only
        QCOMPARE(folderNames(root), QStringList{u"a.txt"_qs});
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/a.txt")), QByteArray("new"));
        // The DELE proves that the way round was taken. Without it, a server that allowed the
        // rename after all would give the same folder content.
        QVERIFY(server.log().contains("DELE /a.txt"));
    }

    // A drop box (vsftpd's anonymous uploads without other rights): the upload cannot take the
    // old file's place; the old file stays, the whole upload is named where it was left, and the
    // next overwrite question says what a cut would cost.
    void overwriteInADropBox()
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
            QSKIP("vsftpd is not installed");
        QProcess vsftpd;
        auto stop = qScopeGuard([&] {
            vsftpd.kill();
            vsftpd.waitForFinished();
        });
        const QString base = m_tmp.filePath(QStringLiteral("vsftpd-dropbox"));
        const quint16 port = qbtest::startVsftpd(vsftpd, base, QString());
        QVERIFY(port);
        const QString folder = base + QStringLiteral("/root/incoming");
        qbtest::writeFile(folder + QStringLiteral("/a.txt"), "old a");
        qbtest::writeFile(folder + QStringLiteral("/b.txt"), "old b");
        const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("dropbox-src")), "new");
        QStringList log; // outlives the connection, which logs its end
        TFTPOutArchive arc;
        QVERIFY(openAnonymous(arc, port, log));
        QString dir;
        QVERIFY(arc.FTPListPath(qbtest::vsftpdPath(base, "/incoming"), dir));
        QStringList questions;
        // Only the question about b.txt gets a no, so b.txt has to keep its old content while
        // a.txt goes through the failed replacement.
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            questions << text;
            return text.startsWith(u"b.txt"_qs) ? dmmrNo : dmmrYes;
        });
        // Both items go in one batch, because what happens to a.txt has to be known by the time
        // the question about b.txt is worded.
        arc.AddItems({{"a.txt", false, src, 0, 3}, {"b.txt", false, src, 0, 3}});
        QCOMPARE(qbtest::readFile(folder + QStringLiteral("/a.txt")), QByteArray("old a"));
        QCOMPARE(qbtest::readFile(folder + QStringLiteral("/b.txt")), QByteArray("old b"));
        QCOMPARE(arc.LeftOnServer().size(), 1);
        // The upload could not be renamed or removed, so one ".qbftp-" file must be left. It holds
        // the whole new content, and its exact name must appear in LeftOnServer(), or the user
        // could not find it.
        const QStringList temp = folderNames(folder).filter(u".qbftp-"_qs);
        QCOMPARE(temp.size(), 1);
        QCOMPARE(qbtest::readFile(folder + u'/' + temp[0]), QByteArray("new"));
        QVERIFY2(arc.LeftOnServer()[0].contains(temp[0]), qPrintable(arc.LeftOnServer()[0]));
        QVERIFY(!questions.filter(u"b.txt"_qs).isEmpty());
        QVERIFY(questions.filter(u"b.txt"_qs).first().contains(u"the old file is lost"_qs));
    }

    // A refused delete asks whether to go on only while items remain; the last one is only told.
    void refusedDeleteAsksAboutRemainingItemsOnly()
    {
        const QString root = freshRoot();
        qbtest::writeFile(root + QStringLiteral("/a.txt"), "a");
        qbtest::writeFile(root + QStringLiteral("/b.txt"), "b");
        FtpServer server;
        QVERIFY(server.start(root, {QStringLiteral("--refuse-dele")}));
        TFTPSettings s = settingsFor(server.port);
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        QList<TBtnTypes> buttons;
        QStringList texts;
        arc.SetFTPConfirmActionCallback([&](TBtnTypes b, TDlgType, const QString &text, const QString &) {
            buttons << b;
            texts << text;
            return dmmrYes;
        });
        // The third item has 4 as its last value and is not to be deleted, so after b.txt nothing
        // remains to be done. The first refusal asks about the remaining items; the second offers
        // just an OK, although c still stands behind it in the list.
        arc.DeleteItems(
            {{"a.txt", false, u"a.txt"_qs, 0}, {"b.txt", false, u"b.txt"_qs, 0}, {"c", false, u"c"_qs, 4}});
        QCOMPARE(buttons.size(), 2);
        QVERIFY(texts[0].contains(u"remaining items"_qs));
        QVERIFY(buttons[1] == TBtnTypes{btOK});
        QVERIFY2(!texts[1].contains(u"remaining items"_qs), qPrintable(texts[1]));
    }

    // A peer that is no FTP server: garbage, silence, an endless reply. The client runs on a
    // worker thread and gives up in time while the GUI thread keeps running.
    void misbehavingPeer_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("error");
        QTest::newRow("garbage") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n")
                                 << u"The server's answer is not FTP."_qs;
        QTest::newRow("silence") << QByteArray() << u"The server did not answer in time (reply)."_qs;
        // There is no line end in the 20000 bytes, so this row tests the limit on one line. The
        // next row has short lines but no closing "220 " line, and tests the limit on a whole
        // reply.
        QTest::newRow("endless line") << QByteArray(20000, 'x') << u"The server's answer is too long."_qs;
        QByteArray lines = "220-hello\r\n";
        for (int i = 0; i < 2000; ++i)
            lines += "more text\r\n";
        QTest::newRow("endless reply") << lines << u"The server's answer is too long."_qs;
    }

    void misbehavingPeer()
    {
        QFETCH(QByteArray, greeting);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // The peer lives on the test thread and answers from its event loop. That is another
        // reason for the worker: a login on this thread would block the greeting it is waiting
        // for.
        connect(&peer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = peer.nextPendingConnection();
            held << c;
            c->write(greeting);
        });
        TFTPSettings s = settingsFor(peer.serverPort());
        // Shortened so that the silent row ends well within the 5 seconds allowed below.
        s.Timeout = 800;
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(20);
        // The settings are copied into the lambda and the client is created inside it, so its
        // socket belongs to the worker thread. An empty text would mean that the login succeeded,
        // which no row expects.
        QFuture<QString> result = QtConcurrent::run([s] {
            TQBFTPSend ftp(s);
            return ftp.login() ? QString() : ftp.resultString();
        });
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 5000);
        QFETCH(QString, error);
        QCOMPARE(result.result(), error);
        // A 20 ms timer gives about 40 ticks in a wait of 800 ms; more than 10 is enough to show
        // that the event loop was not held up. The other rows may end too soon to count.
        if (error.contains(u"in time"_qs)) // the GUI thread ran all along the wait
            QVERIFY(ticks > 10);
        qDeleteAll(held);
    }

    // Cancel from another thread ends a wait at once.
    void cancelFromAnotherThread()
    {
        // The peer listens but sends no greeting, so the login hangs in its first wait for a
        // reply.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        TFTPSettings s = settingsFor(peer.serverPort());
        s.Timeout = 15000;
        TQBFTPSend ftp(s);
        QElapsedTimer t;
        t.start();
        QFuture<bool> result = QtConcurrent::run([&ftp] { return ftp.login(); });
        QTest::qWait(200);
        ftp.requestCancel();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 2000);
        QVERIFY(!result.result());
        QCOMPARE(ftp.resultString(), u"Cancelled."_qs);
        // Far below the 15000 set as Timeout, so it must have been the cancel that ended the wait
        // and not the time limit.
        QVERIFY(t.elapsed() < 3000);
    }

    // The connection as an archive: the password question, the log's frame, listings from the
    // cache, and the cache gone with the connection.
    void archiveSession()
    {
        const QString root = freshRoot();
        QDir().mkpath(root + QStringLiteral("/sub/deeper"));
        qbtest::writeFile(root + QStringLiteral("/sub/a.txt"), "A");
        qbtest::writeFile(root + QStringLiteral("/sub/deeper/b.txt"), "BB");
        QDir().mkpath(root + QStringLiteral("/sub/empty"));
        FtpServer server;
        QVERIFY(server.start(root));
        TFTPSettings s = settingsFor(server.port);
        // Without a password the archive has to ask for one. OpenFTP takes the settings by
        // reference and writes the answer back, which the check on s.Password shows.
        s.Password.clear();
        QStringList log;
        QStringList cacheFiles;
        // Cache files that were there before, perhaps from another process, are remembered so that
        // the count below covers just this connection's.
        const QStringList cachedBefore = QDir(GetAppTempDir()).entryList({u"QBF*"_qs});
        {
            // The inner block ends the archive's life, while log and cacheFiles live on. Its end
            // must write the LOGOUT line and delete the cache files, and both are checked after
            // the block.
            TFTPInArchive arc;
            int asked = 0;
            arc.SetPasswordCallback([&](QString &answer) {
                ++asked;
                answer = QString::fromLatin1(Password);
                return true;
            });
            QVERIFY(arc.OpenFTP(s, &log));
            QCOMPARE(asked, 1);
            QCOMPARE(s.Password, QString::fromLatin1(Password));
            QCOMPARE(log.value(0), u"BEGIN QB FTP LOG:"_qs);
            QVERIFY(log.value(1).endsWith(u" : LOGIN attempt on 127.0.0.1"_qs));
            QCOMPARE(log.filter(u" : LOGIN SUCCEEDED"_qs).size(), 1);

            QString dir;
            QVERIFY(arc.FTPListPath(QByteArray("/sub"), dir));
            QCOMPARE(dir, u"/sub/"_qs);
            QCOMPARE(arc.GetNumberOfItems(), 3u);
            QStringList paths;
            // Each entry joins the path and the attributes in hex, so one comparison covers both:
            // files show 80, folders 10.
            for (quint32 i = 0; i < arc.GetNumberOfItems(); ++i)
                paths << arc.GetItemPath(i) + u' ' + QString::number(arc.GetItemAttributes(i), 16);
            paths.sort();
            QCOMPARE(paths, (QStringList{u"/sub/a.txt 80"_qs, u"/sub/deeper 10"_qs, u"/sub/empty 10"_qs}));

            // Counts the LIST commands that reached the server. This is the measure of whether a
            // listing came from the cache: the number rises for a real listing and stays for a
            // cached one.
            const auto listsOnServer = [&] { return server.log().count("<- LIST"); };
            QTRY_COMPARE_WITH_TIMEOUT(listsOnServer(), 1, 20000);
            QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
            // The text form of the path is percent-decoded: %75 is the letter u, so this names
            // /sub, which has been listed already.
            QVERIFY(arc.FTPListPath(u"/s%75b"_qs, dir)); // from the cache: the server is not asked
            QCOMPARE(dir, u"/sub/"_qs);
            QCOMPARE(arc.GetNumberOfItems(), 3u);
            // Leaves time for an unwanted third LIST to show up in the log; comparing at once
            // could miss it. The two expected ones are for /sub and for the root.
            QTest::qWait(200);
            QCOMPARE(listsOnServer(), 2);
            QVERIFY(arc.Back(dir));
            QCOMPARE(dir, u"/"_qs);

            for (const QString &name : QDir(GetAppTempDir()).entryList({u"QBF*"_qs}))
                if (!cachedBefore.contains(name))
                    cacheFiles << GetAppTempDir() + name;
            // Two folders were listed, so there are two cache files. Mode 0600 keeps the folder
            // names in them from other users of the machine.
            QCOMPARE(cacheFiles.size(), 2);
            for (const QString &f : cacheFiles)
                QCOMPARE(fileprim::entryInfo(f).mode & 0777, 0600u);

            // After clearing, the same folder must be fetched again, which takes the count from 2
            // to 3.
            arc.FTPClearCache();
            QVERIFY(arc.FTPListPath(QByteArray("/sub"), dir));
            QTRY_COMPARE_WITH_TIMEOUT(listsOnServer(), 3, 20000);
            QVERIFY(arc.FTPPathExists("/sub/deeper"));
            QVERIFY(!arc.FTPPathExists("/nowhere"));
            // The name is compared without regard to case: B.TXT finds b.txt. The check looks into
            // another folder, yet the current one must still be /sub/ afterwards.
            QVERIFY(arc.FTPFileExists("/sub/deeper", "B.TXT"));
            QVERIFY(!arc.FTPFileExists("/sub/deeper", "c.txt"));
            QCOMPARE(arc.FTPCurrentDir(), u"/sub/"_qs);
            QVERIFY_THROWS_EXCEPTION(EFTPError, arc.FTPListPath(QByteArray("/nowhere"), dir));
        }
        QVERIFY(log.last().endsWith(u" : LOGOUT from joe@127.0.0.1"_qs));
        for (const QString &f : cacheFiles)
            QVERIFY(!QFile::exists(f));
        QVERIFY(!log.join(u'\n').contains(QString::fromLatin1(Password)));
    }

    // Goes through the ways OpenFTP can fail: an exception for a missing host, false when the user
    // cancels the question, and an exception with the server's text when the login is refused. The
    // first two must leave the log empty, as no connection was tried.
    void archiveOpenFailures()
    {
        QStringList log;
        TFTPInArchive arc;
        TFTPSettings blank;
        blank.TargetHost = QStringLiteral("  ");
        QVERIFY_THROWS_EXCEPTION(EFTPError, arc.OpenFTP(blank, &log));
        QVERIFY(log.isEmpty());

        FtpServer server;
        QVERIFY(server.start(freshRoot()));
        TFTPSettings s = settingsFor(server.port);
        // With no user name, one question asks for both parts. The answer below is split at the
        // line break into user and password.
        s.UserName.clear();
        arc.SetPasswordCallback([](QString &) { return false; });
        QVERIFY(!arc.OpenFTP(s, &log)); // the question was cancelled
        QVERIFY(log.isEmpty());

        arc.SetPasswordCallback([](QString &answer) {
            answer = u"joe\nnot-the-password"_qs;
            return true;
        });
        try {
            arc.OpenFTP(s, &log);
            QFAIL("a refused login raises");
        } catch (const EFTPError &e) {
            QVERIFY(e.message().startsWith(u"530"_qs));
        }
        // The name from the answer is kept in the settings even though the login failed, and the
        // refused password must still not be in the log.
        QCOMPARE(s.UserName, u"joe"_qs);
        QVERIFY(log.last().endsWith(u" : LOGIN FAILED!"_qs));
        QVERIFY(!log.join(u'\n').contains(u"not-the-password"_qs));
    }

    // The server restarts: the user is asked, the connection comes back, the folder too.
    void archiveReconnects()
    {
        const QString root = freshRoot();
        QDir().mkpath(root + QStringLiteral("/sub"));
        auto server = std::make_unique<FtpServer>();
        QVERIFY(server->start(root));
        // The port is kept because the second server has to listen on the same one; the archive
        // reconnects to the address it was opened with.
        const quint16 port = server->port;
        TFTPSettings s = settingsFor(port);
        QStringList log;
        TFTPInArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/sub"), dir));
        // The old server must be gone before the new one starts, or the port would still be taken.
        // The archive notices the loss only at its next command.
        server.reset();
        server = std::make_unique<FtpServer>();
        QVERIFY(server->start(root, {QStringLiteral("--port"), QString::number(port)}));

        // With no callback to ask, a lost connection is raised as an exception. Once a callback is
        // set, a no makes the call return false and a yes reconnects.
        QVERIFY_THROWS_EXCEPTION(EFTPConnectionLost, arc.FTPListPath(QByteArray(), dir));
        QStringList questions;
        TDlgMessModalResult answer = dmmrNo;
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            questions << text;
            return answer;
        });
        QVERIFY(!arc.FTPListPath(QByteArray(), dir));
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].startsWith(u"The connection has been lost."_qs));
        answer = dmmrYes;
        // The empty path means the current folder. After the new login the server starts in its
        // root, so getting /sub/ back shows that the archive returned to it. The second BEGIN line
        // in the log shows a real new login.
        QVERIFY(arc.FTPListPath(QByteArray(), dir));
        QCOMPARE(dir, u"/sub/"_qs);
        QCOMPARE(log.count(u"BEGIN QB FTP LOG:"_qs), 2);
    }

    // Items and folders are downloaded below the destination; an empty folder is made; a missing
    // file asks whether to go on.
    void archiveDownload()
    {
        const QString root = freshRoot();
        QDir().mkpath(root + QStringLiteral("/sub/deeper"));
        QDir().mkpath(root + QStringLiteral("/sub/empty"));
        qbtest::writeFile(root + QStringLiteral("/sub/a.txt"), "A");
        qbtest::writeFile(root + QStringLiteral("/sub/deeper/b.txt"), "BB");
        qbtest::writeFile(root + QStringLiteral("/gone.txt"), "G");
        FtpServer server;
        QVERIFY(server.start(root));
        TFTPSettings s = settingsFor(server.port);
        QStringList log;
        TFTPInArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        const QString dest = m_tmp.filePath(QStringLiteral("arcdl"));
        QDir().mkpath(dest);
        QStringList asked;
        // Maps a path inside the archive to one on disk. A leading star marks a folder to be made:
        // "*sub/empty" creates dest/sub/empty and returns no path, as there is nothing to write.
        // Otherwise the parent folders are made first and the file's path is returned.
        arc.SetGetDestPathCallBack([&](const QString &rel) {
            if (rel.startsWith(u'*')) {
                QDir().mkpath(dest + u'/' + rel.mid(1));
                return QString();
            }
            QDir().mkpath(QFileInfo(dest + u'/' + rel).absolutePath());
            return dest + u'/' + rel;
        });
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            asked << text;
            return dmmrYes;
        });
        qint64 announced = 0;
        // Adds up what is announced for the whole batch. The per-file byte counts come through the
        // same callback and are left out.
        arc.SetProgressCallback([&](bool total, qint64 value) {
            if (total)
                announced += value;
            return false;
        });
        // Removed after the listing was read, so the archive still counts and requests a file that
        // the server no longer has.
        QFile::remove(root + QStringLiteral("/gone.txt")); // listed, then gone
        QList<quint32> items;
        for (quint32 i = 0; i < arc.GetNumberOfItems(); ++i)
            items << i;
        arc.ExtractItems(items);
        QCOMPARE(qbtest::readFile(dest + QStringLiteral("/sub/a.txt")), QByteArray("A"));
        QCOMPARE(qbtest::readFile(dest + QStringLiteral("/sub/deeper/b.txt")), QByteArray("BB"));
        QVERIFY(QFileInfo(dest + QStringLiteral("/sub/empty")).isDir());
        QCOMPARE(folderNames(dest), QStringList{u"sub"_qs});
        // The missing file leads to one question that names it and carries the server's 550; the
        // yes lets the batch go on with what is left.
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].contains(u"/gone.txt"_qs));
        QVERIFY(asked[0].startsWith(u"550"_qs));
        // 1 byte for a.txt, 2 for b.txt and 1 for gone.txt, which counts because its size was
        // known from the listing.
        QCOMPARE(announced, qint64(1 + 2 + 1));
    }

    // Ten files, the third present (in a subfolder): No skips only that one; Yes to all asks no
    // more; names that would leave the folder are never sent.
    void archiveUpload()
    {
        const QString root = freshRoot();
        QDir().mkpath(root + QStringLiteral("/d"));
        qbtest::writeFile(root + QStringLiteral("/d/f2.txt"), "old");
        qbtest::writeFile(root + QStringLiteral("/f5.txt"), "old");
        qbtest::writeFile(root + QStringLiteral("/f7.txt"), "old");
        const QString src = m_tmp.filePath(QStringLiteral("upsrc"));
        // A folder entry for a folder that already exists, written with a trailing backslash. It
        // must cause neither a question nor an error, as the counts at the end show.
        QList<FtpBatchItem> batch{{"d\\", true, {}, 0}};
        for (int i = 0; i < 10; ++i) {
            // Only the third file goes into the subfolder: i = 2 gives d/f2.txt, i = 5 gives
            // f5.txt. The content is "new" plus the name, so a file stored under the wrong name
            // would be noticed.
            const QByteArray name = (i == 2 ? "d/f" : "f") + QByteArray::number(i) + ".txt";
            batch.append(
                {name, false, qbtest::writtenFile(src + u'/' + QString::number(i), "new" + name), 0});
        }
        batch.append({"../escaped.txt", false, src + QStringLiteral("/0"), 0});
        batch.append({"/etc/passwd", false, src + QStringLiteral("/0"), 0});
        batch.append({"a\r\nDELE f5.txt", false, src + QStringLiteral("/0"), 0});

        FtpServer server;
        QVERIFY(server.start(root));
        TFTPSettings s = settingsFor(server.port);
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        QStringList questions;
        // The first existing file, d/f2.txt, gets a no, and the second, f5.txt, a yes to all,
        // which must cover f7.txt as well. A third question would find this list empty.
        QList<TDlgMessModalResult> answers{dmmrNo, dmmrYesToAll};
        arc.SetFTPConfirmActionCallback(
            [&](TBtnTypes buttons, TDlgType, const QString &text, const QString &) {
                questions << text;
                if (text.contains(u"already exists"_qs)) {
                    // QVERIFY contains a plain return, which does not compile in a lambda that
                    // returns a value, so it stands in a lambda of its own. A failure is recorded,
                    // and the callback still goes on to give its answer.
                    [&] { QVERIFY(buttons.contains(btYesToAll) && buttons.contains(btNoToAll)); }();
                    return answers.takeFirst();
                }
                return dmmrYes; // go on after an error
            });
        QList<int> results;
        arc.SetOperationResultCallback([&](int r, bool) { results << r; });
        arc.AddItems(batch);

        // One folder, ten files and three refused names make 14 results of 0. Skipped and refused
        // items count as 0 too, so this value alone does not say that a file was stored.
        QCOMPARE(results, QList<int>(batch.size(), 0));
        QCOMPARE(questions.filter(u"already exists"_qs).size(), 2);
        QVERIFY(questions[0].startsWith(u"d/f2.txt"_qs));
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/d/f2.txt")), QByteArray("old"));
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/f5.txt")), QByteArray("newf5.txt"));
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/f7.txt")), QByteArray("newf7.txt"));
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/f9.txt")), QByteArray("newf9.txt"));
        QCOMPARE(questions.size(), 2 + 3); // the three refused names
        QVERIFY(!QFile::exists(root + QStringLiteral("/../escaped.txt")));
        // The refusal has to happen in the client. A name that reached the server would show in
        // its log even if the server had turned it down.
        const QByteArray sent = server.log();
        QVERIFY(!sent.contains("escaped"));
        QVERIFY(!sent.contains("passwd"));
        QVERIFY(!sent.contains("DELE"));
    }

    // Cancel at the first question must stop the batch: b.txt does not exist on the server and
    // would need no question, yet it must not be uploaded. The single result belongs to a.txt.
    void archiveCollisionCancel()
    {
        const QString root = freshRoot();
        qbtest::writeFile(root + QStringLiteral("/a.txt"), "old");
        const QString src = qbtest::writtenFile(m_tmp.filePath(QStringLiteral("cancel-src")), "new");
        FtpServer server;
        QVERIFY(server.start(root));
        TFTPSettings s = settingsFor(server.port);
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        arc.SetFTPConfirmActionCallback(
            [](TBtnTypes, TDlgType, const QString &, const QString &) { return dmmrCancel; });
        QList<int> results;
        arc.SetOperationResultCallback([&](int r, bool) { results << r; });
        arc.AddItems({{"a.txt", false, src, 0}, {"b.txt", false, src, 0}});
        QCOMPARE(results, QList<int>{10}); // stopped: the batch did not end as done
        QVERIFY(arc.ProcessAborted());
        QVERIFY(!QFile::exists(root + QStringLiteral("/b.txt")));
        QCOMPARE(log.last(), u"Cancel operation"_qs);
    }

    void archiveRenameAndDelete()
    {
        const QString root = freshRoot();
        QDir().mkpath(root + QStringLiteral("/tree/a/b"));
        qbtest::writeFile(root + QStringLiteral("/tree/a/b/x.txt"), "x");
        qbtest::writeFile(root + QStringLiteral("/tree/y.txt"), "y");
        qbtest::writeFile(root + QStringLiteral("/old.txt"), "o");
        qbtest::writeFile(root + QStringLiteral("/kept.txt"), "k");
        FtpServer server;
        QVERIFY(server.start(root));
        TFTPSettings s = settingsFor(server.port);
        QStringList log;
        TFTPOutArchive arc;
        QVERIFY(arc.OpenFTP(s, &log));
        QString dir;
        QVERIFY(arc.FTPListPath(QByteArray("/"), dir));
        // RenameItem takes one entry for each listed item, at the same index. An entry without a
        // value leaves its item alone, so only old.txt is renamed here.
        QList<std::optional<QByteArray>> names(arc.GetNumberOfItems());
        for (quint32 i = 0; i < arc.GetNumberOfItems(); ++i)
            if (arc.Item(i).name() == "old.txt")
                names[i] = QByteArray("moved/new.txt");
        // The new name lies in a folder that does not exist yet, so the rename has to create
        // "moved" first; a plain FTP rename would fail there.
        arc.RenameItem(names);
        QCOMPARE(qbtest::readFile(root + QStringLiteral("/moved/new.txt")), QByteArray("o"));

        QStringList questions;
        arc.SetFTPConfirmActionCallback([&](TBtnTypes, TDlgType, const QString &text, const QString &) {
            questions << text;
            return dmmrYes;
        });
        QList<int> results;
        arc.SetOperationResultCallback([&](int r, bool) { results << r; });
        // Only the folder tree itself is named, and its nested files and folders must go with it.
        // kept.txt has 4 as its last value and is left alone.
        arc.DeleteItems({{"tree", true, {}, 0},
                         {"kept.txt", false, {}, 4},
                         {"moved/new.txt", false, {}, 0},
                         {"missing.txt", false, {}, 0}});
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/tree")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/moved/new.txt")));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/kept.txt")));
        // Three results for four items: the one marked with 4 is not reported. The missing file
        // gives 0 as well, and its failure shows up as the one question.
        QCOMPARE(results, (QList<int>{0, 0, 0}));
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].contains(u"missing.txt"_qs));
        // No new listing is asked for here, so the items must already show the state after the
        // deletions. The folder "moved" stays although its one file is gone.
        QStringList listed;
        for (quint32 i = 0; i < arc.GetNumberOfItems(); ++i)
            listed << arc.GetItemName(i);
        listed.sort();
        QCOMPARE(listed, (QStringList{u"kept.txt"_qs, u"moved"_qs}));
    }

    // Implicit TLS: the first byte is TLS. A small server of the test answers the login.
    void implicitTls()
    {
        QSslServer peer;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // These are the separate files that makeCertificate left beside server.pem; Qt loads
        // certificate and key one by one.
        conf.setLocalCertificate(
            QSslCertificate::fromPath(m_tmp.filePath(QStringLiteral("server.crt"))).value(0));
        QFile keyFile(m_tmp.filePath(QStringLiteral("server.key")));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        peer.setSslConfiguration(conf);
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        QByteArrayList received;
        // The greeting is written once the connection is handed out by the TLS server. Making peer
        // the parent ties the socket's life to it, since nothing else in the test keeps it.
        connect(&peer, &QSslServer::pendingConnectionAvailable, this, [&] {
            auto *c = static_cast<QSslSocket *>(peer.nextPendingConnection());
            c->setParent(&peer);
            c->write("220 implicit\r\n");
            // Whole lines are taken in a loop, because one readyRead may bring several commands,
            // or just part of one that is completed by the next signal.
            connect(c, &QSslSocket::readyRead, c, [c, &received] {
                while (c->canReadLine()) {
                    const QByteArray line = c->readLine().trimmed();
                    received << line;
                    const QByteArray verb = line.left(4);
                    // Enough of an FTP server for a login. FEAT answers with several lines, from
                    // the one with "211-" to the one with "211 ", and names MLSD, which usesMlsd()
                    // must find. Commands without an entry, such as PROT, get a 200.
                    c->write(verb == "USER"   ? "331 pw\r\n"
                             : verb == "PASS" ? "230 in\r\n"
                             : verb == "SYST" ? "215 UNIX Type: L8\r\n"
                             : verb == "FEAT" ? "211-Features:\r\n MLSD\r\n211 End\r\n"
                             : verb == "QUIT" ? "221 bye\r\n"
                                              : "200 ok\r\n");
                }
            });
        });
        TFTPSettings s = settingsFor(peer.serverPort());
        s.FullSSL = true;
        const QString store = m_tmp.filePath(QStringLiteral("certs-implicit.ini"));
        // The server side needs the event loop of the test thread, so the client runs on a worker.
        // It works on copies of s and store, and the outcome comes back as one text.
        QFuture<QString> result = QtConcurrent::run([s, store] {
            TQBFTPSend ftp(s);
            ftp.setCertificateStorePath(store);
            ftp.setCertificateCallback([](const FtpCertificateQuestion &) { return true; });
            if (!ftp.login())
                return ftp.resultString();
            const bool mlsd = ftp.usesMlsd();
            ftp.logout();
            return mlsd ? u"ok"_qs : u"no MLSD"_qs;
        });
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 10000);
        QCOMPARE(result.result(), u"ok"_qs);
        // USER as the first command shows that no AUTH TLS was sent: the connection was encrypted
        // before the greeting. PROT P is still needed to protect the data connections.
        QCOMPARE(received.value(0), QByteArray("USER joe"));
        QVERIFY(received.contains("PROT P"));
    }

    // vsftpd closes TLS data connections with close_notify and waits for the client, and it
    // refuses data connections that do not resume the control connection's TLS session.
    void vsftpdTls()
    {
        const QString vsftpd = QStringLiteral("/usr/sbin/vsftpd");
        if (!QFile::exists(vsftpd))
            QSKIP("vsftpd is not installed");
        const QString base = m_tmp.filePath(QStringLiteral("vsftpd"));
        QDir().mkpath(base + QStringLiteral("/root/pub"));
        QDir().mkpath(base + QStringLiteral("/empty"));
        qbtest::writeFile(base + QStringLiteral("/root/pub/hello.txt"), "hello\n");
        QDir().mkpath(base + QStringLiteral("/root/incoming"));
        // Gives everyone all rights, because the server may write the upload under another account
        // than the one running the test.
        QFile::setPermissions(base + QStringLiteral("/root/incoming"), QFile::Permissions(0x7777));
        QByteArray big(2 * 1024 * 1024 + 5, Qt::Uninitialized);
        // The second term tells the 4096-byte blocks apart: offset 0 gives 0, offset 4096 gives 1.
        // Without it each block would be the same, and swapped blocks would go unnoticed.
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 13 + i / 4096);
        const QString upload = qbtest::writtenFile(base + QStringLiteral("/up.bin"), big);
        // vsftpd refuses an anonymous root that is writable, so the write right is taken away.
        // This must come after pub and incoming are made, because the owner could not add them
        // later.
        QFile::setPermissions(base + QStringLiteral("/root"), QFile::ReadOwner | QFile::ExeOwner |
                                                                  QFile::ReadOther | QFile::ExeOther |
                                                                  QFile::ReadGroup | QFile::ExeGroup);
        quint16 port = 0;
        {
            // Listening on port 0 lets the system choose a free port. The block closes the probe
            // before vsftpd starts, since the two cannot listen on the same port.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QString conf = base + QStringLiteral("/vsftpd.conf");
        // The port fills %1 first; the arg() with three values then fills %2 to %4 in a single
        // pass, so a percent sign inside a path is not taken for a place to fill.
        // require_ssl_reuse is the setting that demands the resumed TLS session.
        qbtest::writeFile(conf,
                          QStringLiteral("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                         "anonymous_enable=YES\nlocal_enable=NO\nanon_root=%2/root\n"
                                         "no_anon_password=YES\nsecure_chroot_dir=%2/empty\nssl_enable=YES\n"
                                         "allow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                                         "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\n"
                                         "rsa_cert_file=%3\nrsa_private_key_file=%3\nseccomp_sandbox=NO\n"
                                         "background=NO\nwrite_enable=YES\nanon_upload_enable=YES\n%4")
                              .arg(port)
                              .arg(base, m_certPem, qbtest::vsftpdAsUser())
                              .toUtf8());
        QProcess server;
        server.start(vsftpd, {conf});
        QVERIFY(server.waitForStarted());
        auto stop = qScopeGuard([&] {
            server.kill();
            server.waitForFinished();
        });
        TFTPSettings s = settingsFor(port);
        s.UserName = QStringLiteral("anonymous");
        s.Password = QStringLiteral("x");
        s.AutoTLS = true;
        // Both directions of opening the data connection are tried, each with a new client,
        // because session resumption has to work whether the client connects or accepts.
        for (bool passive : {true, false}) {
            s.PassiveMode = passive;
            TQBFTPSend ftp(s);
            ftp.setCertificateStorePath(base + QStringLiteral("/certs.ini"));
            ftp.setCertificateCallback([](const FtpCertificateQuestion &) { return true; });
            QTRY_VERIFY_WITH_TIMEOUT(ftp.login(), 3000); // the server may still be starting
            QVERIFY(ftp.changeWorkingDir("pub"));
            QVERIFY2(ftp.list(), qPrintable(ftp.resultString()));
            QCOMPARE(ftp.listing().entries.value(0).name(), QByteArray("hello.txt"));
            QByteArray data;
            QBuffer sink(&data);
            sink.open(QIODevice::WriteOnly);
            QVERIFY2(ftp.RetrieveFileStream(sink, "hello.txt"), qPrintable(ftp.resultString()));
            QCOMPARE(data, QByteArray("hello\n"));
            // Each round stores under its own name, so the second upload does not meet the file of
            // the first; replacing it would need rights this configuration does not give.
            const QByteArray name = passive ? "/incoming/p.bin" : "/incoming/a.bin";
            QVERIFY2(ftp.storeFile(upload, qbtest::vsftpdPath(base, name)), qPrintable(ftp.resultString()));
            // Comparing the stored file with the source also shows that the end of the TLS data
            // connection did not cut off the last bytes.
            QCOMPARE(qbtest::readFile(base + QStringLiteral("/root") + QString::fromLatin1(name)), big);
        }
    }

    // Active mode: a data connection that comes from another address than the server's is
    // refused; the server's own is taken.
    void activeDataOnlyFromTheServer()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        quint16 dataPort = 0;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        connect(&peer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = peer.nextPendingConnection();
            c->write("220 fake\r\n");
            connect(c, &QTcpSocket::readyRead, c, [&, c] {
                while (c->canReadLine()) {
                    const QByteArray line = c->readLine().trimmed();
                    const QByteArray verb = line.left(4);
                    if (verb == "PORT") {
                        const QList<QByteArray> f = line.mid(5).split(',');
                        // The last two numbers of PORT are the high and low byte of the port:
                        // "PORT 127,0,0,1,156,64" gives 156 * 256 + 64 = 40000.
                        dataPort = quint16(f.value(4).toUInt() * 256 + f.value(5).toUInt());
                        c->write("200 ok\r\n");
                    } else if (verb == "RETR") {
                        c->write("150 go\r\n");
                        c->flush();
                        // The foreign address comes first, so a client that took the first
                        // connection would read EVIL. Both addresses belong to the loopback range,
                        // which lets one machine play both sides.
                        for (const char *from : {"127.0.0.2", "127.0.0.1"}) {
                            auto s = std::make_unique<QTcpSocket>();
                            s->bind(QHostAddress(QString::fromLatin1(from)));
                            s->connectToHost(QHostAddress::LocalHost, dataPort);
                            s->waitForConnected(2000);
                            s->write(from == QByteArrayView("127.0.0.1") ? "GOOD" : "EVIL");
                            s->waitForBytesWritten(2000);
                            // Closing marks the end of the file in FTP, so only the right
                            // connection is closed; the client then has its four bytes and can
                            // finish.
                            if (from == QByteArrayView("127.0.0.1"))
                                s->disconnectFromHost();
                            sockets.push_back(std::move(s));
                        }
                        c->write("226 done\r\n");
                    } else {
                        c->write(verb == "USER"   ? "331 pw\r\n"
                                 : verb == "PASS" ? "230 in\r\n"
                                 : verb == "SYST" ? "215 UNIX\r\n"
                                 : verb == "FEAT" ? "211 none\r\n"
                                                  : "200 ok\r\n");
                    }
                }
            });
        });
        TFTPSettings s = settingsFor(peer.serverPort());
        s.PassiveMode = false;
        // The peer's handler blocks the test thread while it connects and writes, so the client
        // that accepts these connections must run elsewhere. Data and log are returned together,
        // as both are local to the worker.
        QFuture<QPair<QByteArray, QString>> result = QtConcurrent::run([s] {
            TQBFTPSend ftp(s);
            QStringList log;
            ftp.setLogCallback([&](const QString &l) { log << l; });
            QByteArray data;
            QBuffer sink(&data);
            sink.open(QIODevice::WriteOnly);
            // The error text takes the place of the data, so that a failed comparison with GOOD
            // prints the reason.
            if (!ftp.login() || !ftp.RetrieveFileStream(sink, "f"))
                data = "failed: " + ftp.resultString().toUtf8();
            return qMakePair(data, log.join(u'\n'));
        });
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 10000);
        QCOMPARE(result.result().first, QByteArray("GOOD"));
        QVERIFY(result.result().second.contains(
            u"The data connection did not come from the server. 127.0.0.2"_qs));
    }

    void hostWithPort()
    {
        FtpServer server;
        QVERIFY(server.start(freshRoot()));
        // Port 21 is a wrong port here. The login can succeed only if the port written after the
        // host wins over TargetPort and the blanks around the host are removed.
        TFTPSettings s = settingsFor(21);
        s.TargetHost = QStringLiteral(" 127.0.0.1:%1 ").arg(server.port);
        TQBFTPSend ftp(s);
        QVERIFY2(ftp.login(), qPrintable(ftp.resultString()));
        QCOMPARE(ftp.port(), server.port);
    }
};

QTEST_GUILESS_MAIN(tst_FTP)
#include "tst_FTP.moc"
