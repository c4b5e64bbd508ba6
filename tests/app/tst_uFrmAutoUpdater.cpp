// SPDX-License-Identifier: GPL-3.0-or-later
// The update check and the news feed against a loopback HTTP server: version pages, downloads
// that are verified, cut, dropped or aborted, redirects, and hostile feeds.
#include "app/RSSReader.h"
#include "app/uFrmAutoUpdater.h"

#include "../frmDiff/ScriptedHttpServer.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "platform/IniDocument.h"

#include <QCryptographicHash>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qb;

namespace {

// Content-Length is taken from the body given, so a reply made here is always complete; a reply
// that breaks off early has to be written by hand, as in "dropped mid-way". Each entry in
// extraHeaders must end with its own CRLF, because it is pasted straight in front of the
// Connection header.
QByteArray raw(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

// A negative size means "use the body's length", so a page with a negative mxSize cannot be made
// through this parameter. The digest always belongs to `body`, whatever size is announced. The
// download path has no host, so the checker has to resolve it against the server the page came
// from.
QByteArray versionPage(const QByteArray &version, const QByteArray &body, qint64 size = -1)
{
    return "mxProduct=Quillbarrow\nmxVersion=" + version + "\nmxDownload=/files/QB-setup.bin\nmxSize="
           + QByteArray::number(size < 0 ? body.size() : size) + "\nmxSHA256="
           + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\n";
}

} // namespace

// The tests share one server, one settings file and the program's global flags. What one test
// changes there reaches the next unless init() puts it back.
class tst_uFrmAutoUpdater : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    ScriptedHttpServer m_server;
    QStringList m_messages;   // texts of the message boxes shown
    QStringList m_opened;     // what the checker opened
    // Read when the offer dialog opens, not when the check is created, so a test sets it before
    // calling runCheck().
    bool m_acceptOffer = true;

    // A failing QVERIFY in here leaves only this helper: the failure is recorded, but the calling
    // test runs on.
    void setAddress(const QString &key, const QString &url)
    {
        IniDocument ini(IniFileInUse);
        ini.writeString("AutoUpdate", key, url);
        QVERIFY(ini.save());
    }

    // Runs one manual check to its end, answering every dialog.
    void runCheck(bool manual = true, const QString &current = "1.2.0", QString *file = nullptr)
    {
        // Cleared for each run, so a test that checks twice sees only the last run's boxes and
        // openings. The server's requests are not cleared here and add up over the runs.
        m_messages.clear();
        m_opened.clear();
        // The runner answers dialogs only while it is in scope, so it has to be created before the
        // checker starts and outlive the wait below.
        ScopedModalDialogRunner runner([this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_messages << box->text();
                // A question has a Yes button and is accepted; a plain notice has only OK. Dialogs
                // that are no message box are taken as the update offer and leave no entry in
                // m_messages.
                return pressDialogButton(d, box->findChild<QPushButton *>("btnYes") ? "btnYes" : "btnOK");
            }
            return pressDialogButton(d, m_acceptOffer ? "btnOK" : "btnPostpone");
        });
        TUpdateChecker checker(manual);
        // A fixed version keeps the outcome independent of the version the program is built with.
        checker.setCurrentVersion(current);
        // Stands in for the real opening, so no installer or browser starts; returning true
        // reports success to the checker.
        checker.setOpener([this](const QString &what) {
            m_opened << what;
            return true;
        });
        // The spy must exist before start(), or a check that ends at once would go unseen.
        QSignalSpy done(&checker, &TUpdateChecker::finished);
        checker.start();
        // wait() only notices a new signal. If finished() came during start(), waiting would run
        // into the timeout, hence the count first. On a timeout the function returns here and
        // *file keeps its old value.
        QVERIFY(done.count() == 1 || done.wait(20000));
        if (file)
            *file = checker.downloadedFile();
    }

    // A missing folder gives an empty list and so 0, which the tests rely on because init()
    // removes QBTmp.
    static int filesInTemp()
    {
        return int(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/QBTmp").entryList(QDir::Files).size());
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void dueRule_data();
    void dueRule();
    void versions_data();
    void versions();
    void versionPageForms_data();
    void versionPageForms();
    void addresses_data();
    void addresses();
    void downloadVerifiedAndOpenedOnYes();
    void badDownloads_data();
    void badDownloads();
    void noUpdateAndFailures_data();
    void noUpdateAndFailures();
    void redirects_data();
    void redirects();
    void postponeAndPortable();
    void abortStopsASlowDownload();
    void singleFlight();
    void feedParsing_data();
    void feedParsing();
    void feedMenuAndLinks();
    void feedFetchedOnce();
};

void tst_uFrmAutoUpdater::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The checker's temporary folder QBTmp lies below this directory, so it must be set before the
    // first check.
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
    IniFileInUse = m_dir.path() + "/Quillbarrow.ini";
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
}

void tst_uFrmAutoUpdater::init()
{
    // Requests an earlier test's client left in flight are not this test's.
    QTest::qWait(20);
    // Cleared after the wait, not before: a late request handled during the wait would otherwise
    // stay in the list or use up an answer of the new test.
    m_server.answers.clear();
    m_server.requests.clear();
    m_acceptOffer = true;
    // postponeAndPortable() leaves this global on.
    PortableMode = false;
    setAddress("QBWebSiteVersionInfo", m_server.url() + "/LastVersion.txt");
    setAddress("QBWebSiteDownload", m_server.url() + "/download/");
    QDir(m_dir.path() + "/QBTmp").removeRecursively();
}

void tst_uFrmAutoUpdater::dueRule_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("daysAgo");
    // Days from now until which the user asked to be left alone; -100 is long past, so the
    // postponement plays no part in the row.
    QTest::addColumn<int>("dontAskInDays");
    QTest::addColumn<bool>("due");
    QTest::newRow("daily, a day ago") << 0 << 1 << -100 << true;
    QTest::newRow("daily, today") << 0 << 0 << -100 << false;
    QTest::newRow("weekly, 6 days") << 1 << 6 << -100 << false;
    QTest::newRow("weekly, 7 days") << 1 << 7 << -100 << true;
    // 30 and 31 days stand on either side of the monthly limit, as 6 and 7 do for the weekly one.
    QTest::newRow("monthly, 30 days") << 2 << 30 << -100 << false;
    QTest::newRow("monthly, 31 days") << 2 << 31 << -100 << true;
    QTest::newRow("never") << 3 << 400 << -100 << false;
    // A frequency outside the known values does not switch the check off.
    QTest::newRow("unknown frequency") << 9 << 1 << -100 << true;
    // A daily check last made three days ago would be due, but the postponement still runs for
    // four days and wins.
    QTest::newRow("postponed a week, daily") << 0 << 3 << 4 << false;
    QTest::newRow("last check in the future") << 0 << -2 << -100 << false;
}

void tst_uFrmAutoUpdater::dueRule()
{
    QFETCH(int, frequency);
    QFETCH(int, daysAgo);
    QFETCH(int, dontAskInDays);
    const QDateTime now = QDateTime::currentDateTime();
    // "Today" (0) is moved back a minute so that the last check lies before now. A negative
    // daysAgo lands in the future: -2 gives now plus two days.
    QTEST(UpdateIsDue(now, frequency, now.addDays(-daysAgo).addSecs(daysAgo ? 0 : -60), now.addDays(dontAskInDays)),
          "due");
}

void tst_uFrmAutoUpdater::versions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // A missing part counts as zero.
    QTest::newRow("equal") << "1.2.0" << "1.2" << 0;
    // As text, "1.10" would sort before "1.9"; part by part, 10 is greater than 9.
    QTest::newRow("numbers, not text") << "1.10" << "1.9" << 1;
    QTest::newRow("older") << "0.9.9" << "1.0" << -1;
    QTest::newRow("suffix ignored") << "2.0-beta" << "2.0" << 0;
}

void tst_uFrmAutoUpdater::versions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // The result is compared exactly, so CompareVersions has to return -1, 0 or 1 and not just a
    // number of the right sign.
    QTEST(CompareVersions(a, b), "order");
}

void tst_uFrmAutoUpdater::versionPageForms_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("hasVersion");
    QTest::addColumn<bool>("verifiable");
    QTest::newRow("whole") << versionPage("2.0", "abc") << true << true;
    QTest::newRow("empty") << QByteArray() << false << false;
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("garbage") << QByteArray("\x00\xff<html>", 8) << false << false;
    QTest::newRow("version not a version") << QByteArray("mxVersion=<script>\n") << false << false;
    // The two results are independent: a page can name a version and still lack what is needed to
    // verify a download.
    QTest::newRow("no digest") << QByteArray("mxVersion=2.0\nmxDownload=/x\nmxSize=3\n") << true << false;
    QTest::newRow("short digest") << QByteArray("mxVersion=2.0\nmxDownload=/x\nmxSize=3\nmxSHA256=abcd\n") << true
                                  << false;
    // versionPage() turns the -5 into the body's length, 3, so the negative number is put into the
    // finished text afterwards.
    QTest::newRow("negative size") << versionPage("2.0", "abc", -5).replace("mxSize=3", "mxSize=-5") << true << false;
}

void tst_uFrmAutoUpdater::versionPageForms()
{
    QFETCH(QByteArray, page);
    TVersionPage parsed;
    QTEST(ParseVersionPage(page, parsed), "hasVersion");
    QTEST(parsed.canVerify(), "verifiable");
}

void tst_uFrmAutoUpdater::addresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://www.quillbarrow.org/x" << true;
    // Plain http passes for the loopback address alone among these rows; without that, the test
    // server could not be used.
    QTest::newRow("http loopback") << "http://127.0.0.1:8080/x" << true;
    QTest::newRow("http elsewhere") << "http://www.quillbarrow.org/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("ftp") << "ftp://host/x" << false;
}

void tst_uFrmAutoUpdater::addresses()
{
    QFETCH(QString, url);
    QTEST(UpdateAddressAllowed(QUrl(url)), "allowed");
}

void tst_uFrmAutoUpdater::downloadVerifiedAndOpenedOnYes()
{
    // 300003 bytes with a distinct ending, so that a lost or repeated block shows in the
    // comparison.
    const QByteArray body = QByteArray(300000, 'Q') + "end";
    // Answers are handed out in the order of the requests: first the version page, then the file.
    m_server.answers << raw(200, versionPage("9.0", body)) << raw(200, body);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QString file;
    runCheck(true, "1.2.0", &file);
    QCOMPARE(m_server.requests.size(), 2);
    QVERIFY(m_server.requests.at(1).startsWith("GET /files/QB-setup.bin"));
    QVERIFY(!file.isEmpty());
    QVERIFY(file.startsWith(m_dir.path() + "/QBTmp/"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), body);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(m_opened, QStringList({file}));
    QCOMPARE(m_messages.size(), 1); // the question before opening
    // The time of the check is kept both in memory and in the settings file; the next line looks
    // at the file.
    QVERIFY(AutoUpdateLastChecked >= before);
    QVERIFY(!IniDocument(IniFileInUse).readString("AutoUpdate", "LastChecked").isEmpty());
    QVERIFY(!UpdateCheckRunning);
}

void tst_uFrmAutoUpdater::badDownloads_data()
{
    const QByteArray body(5000, 'B');
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("download");
    QTest::addColumn<bool>("verified");
    // The page announces 5 bytes for "other"; raising that to 5000 makes the size fit the body, so
    // only the digest is wrong.
    QTest::newRow("wrong digest") << versionPage("9.0", "other") .replace("mxSize=5", "mxSize=5000") << raw(200, body)
                                  << false;
    // A complete HTTP reply of 4000 bytes, short only of the 5000 the version page announces. The
    // next row breaks the HTTP transfer itself, 2000 of 5000 bytes.
    QTest::newRow("shorter than announced") << versionPage("9.0", body) << raw(200, body.left(4000)) << false;
    QTest::newRow("dropped mid-way")
        << versionPage("9.0", body)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + body.left(2000)) << false;
    // 12000 bytes arrive, but only the announced 5000 are kept. Those match the digest, so the
    // file is accepted.
    QTest::newRow("larger body is cut") << versionPage("9.0", body) << raw(200, body + QByteArray(7000, 'E')) << true;
    QTest::newRow("404") << versionPage("9.0", body) << raw(404, "gone") << false;
}

void tst_uFrmAutoUpdater::badDownloads()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, download);
    QFETCH(bool, verified);
    m_server.answers << raw(200, page) << download;
    QString file;
    runCheck(true, "1.0", &file);
    // downloadedFile() is empty unless the download passed verification.
    QCOMPARE(!file.isEmpty(), verified);
    if (verified) {
        QCOMPARE(QFileInfo(file).size(), qint64(5000));
        QCOMPARE(m_opened.size(), 1);
    } else {
        QCOMPARE(filesInTemp(), 0); // nothing partial or unverified is left
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains("error occured during the download"));
    }
}

void tst_uFrmAutoUpdater::noUpdateAndFailures_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("message"); // empty: none
    // The pages give 1.2 or 1.1 against the current version 1.2 set in the test. A manual check
    // reports its result, a scheduled one stays silent.
    QTest::newRow("equal version, manual") << raw(200, versionPage("1.2", "x")) << true << "up to date";
    QTest::newRow("older version, scheduled") << raw(200, versionPage("1.1", "x")) << false << "";
    QTest::newRow("garbage page, manual") << raw(200, "<html>nothing</html>") << true << "update check failed";
    QTest::newRow("garbage page, scheduled") << raw(200, "<html>nothing</html>") << false << "";
    QTest::newRow("500, manual") << raw(500, "oops") << true << "update check failed";
    QTest::newRow("oversized page") << raw(200, QByteArray(200000, 'm')) << true << "update check failed";
    QTest::newRow("dropped") << QByteArray() << true << "update check failed";
}

void tst_uFrmAutoUpdater::noUpdateAndFailures()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, manual);
    QFETCH(QString, message);
    m_server.answers << answer;
    runCheck(manual, "1.2");
    QVERIFY(!m_server.requests.isEmpty()); // a dropped connection may be tried once more
    // Needs its own branch: every string contains the empty string, so contains() would accept any
    // text.
    if (message.isEmpty())
        QVERIFY(m_messages.isEmpty());
    else
        QVERIFY2(m_messages.size() == 1 && m_messages.first().contains(message), qPrintable(m_messages.join('|')));
}

void tst_uFrmAutoUpdater::redirects_data()
{
    QTest::addColumn<QByteArray>("location");
    // How many times the server gives the same redirect; the loop needs an answer for every round.
    QTest::addColumn<int>("count");
    // The address rule holds for redirect targets too, not just for the address in the settings.
    QTest::newRow("to plain http elsewhere") << QByteArray("http://www.quillbarrow.org/LastVersion.txt") << 1;
    QTest::newRow("to a file") << QByteArray("file:///etc/passwd") << 1;
    QTest::newRow("loop") << QByteArray("/LastVersion.txt") << 10;
}

void tst_uFrmAutoUpdater::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(int, count);
    for (int i = 0; i < count; ++i)
        m_server.answers << raw(302, "", "Location: " + location + "\r\n");
    runCheck(true);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().contains("update check failed"));
}

void tst_uFrmAutoUpdater::postponeAndPortable()
{
    m_server.answers << raw(200, versionPage("9.0", "x"));
    // The offer is answered with btnPostpone, so the page is the only request.
    m_acceptOffer = false;
    runCheck(true);
    QCOMPARE(m_server.requests.size(), 1); // nothing downloaded

    // A portable program gets the download page opened instead of an installer fetched. The
    // postponement above does not keep this manual check from offering the version again.
    PortableMode = true;
    m_acceptOffer = true;
    m_server.answers << raw(200, versionPage("9.0", "x"));
    runCheck(true);
    QCOMPARE(m_server.requests.size(), 2); // the two version pages, no download
    QCOMPARE(m_opened, QStringList({m_server.url() + "/download/"}));
    QCOMPARE(filesInTemp(), 0);
}

void tst_uFrmAutoUpdater::abortStopsASlowDownload()
{
    // The size agrees with mxSize in the page below, so the download is not refused for its length
    // before it can be aborted.
    StallingHttpServer slow(1000000, 1000);
    QVERIFY(slow.listen(QHostAddress::LocalHost));
    // The full address is needed because the file comes from a second server on another port. The
    // digest only has to look like one: 64 hex digits, never compared because the download does
    // not finish.
    const QByteArray page = "mxVersion=9.0\nmxDownload=http://127.0.0.1:" + QByteArray::number(slow.serverPort())
                            + "/big.bin\nmxSize=1000000\nmxSHA256=" + QByteArray(64, 'a') + "\n";
    m_server.answers << raw(200, page);
    ScopedModalDialogRunner runner([](QDialog &d) { return pressDialogButton(d, "btnOK"); });
    TUpdateChecker checker(true);
    checker.setCurrentVersion("1.0");
    QSignalSpy done(&checker, &TUpdateChecker::finished);
    checker.start();
    // Page 1 is the one shown while downloading. Pressing Abort before it appears would not test a
    // running download.
    QTRY_VERIFY_WITH_TIMEOUT(checker.dialog()->isVisible() && checker.dialog()->Pages()->currentIndex() == 1, 20000);
    // A partial file must exist first, or the final count of 0 would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(filesInTemp(), 1, 20000);
    QTest::qWait(100);
    QVERIFY(pressDialogButton(*checker.dialog(), "btnAbort") >= 0);
    // A shorter limit than in runCheck(): the abort has to end the check and not wait for the
    // stalled server.
    QVERIFY(done.count() == 1 || done.wait(5000));
    QCOMPARE(filesInTemp(), 0);
}

void tst_uFrmAutoUpdater::singleFlight()
{
    // Older than any release of the program: nothing is offered.
    m_server.answers << raw(200, versionPage("0.0.1", "x")) << raw(200, versionPage("0.0.1", "x"));
    ScopedModalDialogRunner runner([](QDialog &d) { return pressDialogButton(d, "btnOK"); });
    // CheckForUpdates() creates the checker itself, so runCheck() with its fixed version and
    // opener is not used here.
    TUpdateChecker *first = CheckForUpdates(true);
    QVERIFY(first);
    QVERIFY(UpdateCheckRunning);
    // A second call while a check runs returns null and starts nothing. Two answers are queued
    // above, so a second request would be served and show up in the count below.
    QVERIFY(!CheckForUpdates(true));
    QSignalSpy done(first, &TUpdateChecker::finished);
    QVERIFY(done.wait(10000));
    QVERIFY(!UpdateCheckRunning);
    QCOMPARE(m_server.requests.size(), 1);
    QTest::qWait(0); // the finished check deletes itself
}

void tst_uFrmAutoUpdater::feedParsing_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");
    QByteArray twelve = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>";
    // i % 9 + 1 keeps the day to one digit after the "0", running from 01 to 09 and then starting
    // again.
    for (int i = 0; i < 12; ++i)
        twelve += "<item><title>Post " + QByteArray::number(i) + "</title><link>https://q.org/" + QByteArray::number(i)
                  + "</link><pubDate>Mon, 0" + QByteArray::number(i % 9 + 1) + " Dec 2026</pubDate></item>";
    twelve += "</channel></rss>";
    QTest::newRow("twelve items") << twelve << true << 12;
    // An item without link and date still counts.
    QTest::newRow("missing fields") << QByteArray("<rss><channel><item><title>only</title></item></channel></rss>")
                                    << true << 1;
    // A well-formed feed without items is a success with nothing in it, unlike text that is not
    // XML.
    QTest::newRow("no item") << QByteArray("<rss><channel><title>x</title></channel></rss>") << true << 0;
    QTest::newRow("not xml") << QByteArray("{\"json\": true}") << false << 0;
    // The opening takes 65 bytes and each of the first items 97, so the cut at 300 falls inside
    // the third item. The two whole items before it must be dropped as well.
    QTest::newRow("cut") << twelve.left(300) << false << 0;
    // a is 10 characters, b five times that, 50, and c six times b, 300; the title would grow to
    // 900. Even this modest expansion has the feed refused.
    QTest::newRow("entity bomb")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><rss><channel><item><title>&c;&c;&c;</title></item>"
                      "</channel></rss>")
        << false << 0;
    // The feed has to fail as a whole, not come through with the entity left blank or filled from
    // the file.
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><channel><item><title>&x;</title>"
                      "</item></channel></rss>")
        << false << 0;
}

void tst_uFrmAutoUpdater::feedParsing()
{
    QFETCH(QByteArray, xml);
    TRSSFeedRec items;
    QTEST(ParseRSSFeed(xml, items), "ok");
    QTEST(int(items.size()), "count");
}

void tst_uFrmAutoUpdater::feedMenuAndLinks()
{
    TRSSFeedRec items;
    for (int i = 0; i < 12; ++i)
        items << TRSSFeedEntryRec{QStringLiteral("Post %1").arg(i), "https://q.org/p", "Mon"};
    QMenu menu;
    FillFeedMenu(menu, items);
    // Twelve items go in and the menu stops at its limit; the parser itself, as seen above,
    // returns them all.
    QCOMPARE(menu.actions().size(), MaxFeedMenuItems);
    QCOMPARE(menu.actions().first()->toolTip(), QString("Post 0\nMon\nhttps://q.org/p"));
    // Links come from the feed, so anything that is not a web address has to be turned down. These
    // calls return false and nothing is launched.
    QVERIFY(!OpenFeedLink("javascript:alert(1)"));
    QVERIFY(!OpenFeedLink("file:///etc/passwd"));
    QVERIFY(!OpenFeedLink("not a link"));
}

void tst_uFrmAutoUpdater::feedFetchedOnce()
{
    m_server.answers << raw(200, "<rss><channel><item><title>Hello</title><link>https://q.org/h</link></item>"
                                 "</channel></rss>");
    TRSSFeedFetcher *fetcher = TRSSFeedFetcher::RSSFetchInstance(m_server.url() + "/feed/");
    // There is one fetcher for the whole process: a later call gets the same object, and its
    // address is ignored.
    QCOMPARE(TRSSFeedFetcher::RSSFetchInstance("https://elsewhere/"), fetcher);
    QSignalSpy ended(fetcher, &TRSSFeedFetcher::fetchEnded);
    fetcher->StartFetch();
    // The second start must not send another request; the count at the end checks that.
    fetcher->StartFetch();
    QVERIFY(ended.wait(10000));
    QVERIFY(fetcher->IsFetchCompleted());
    QCOMPARE(fetcher->FeedItems().size(), 1);
    QCOMPARE(fetcher->FeedItems().first().Title, QString("Hello"));
    QCOMPARE(m_server.requests.size(), 1);
}

// Dialogs and menus need a QApplication, which QTEST_MAIN creates. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_uFrmAutoUpdater)
#include "tst_uFrmAutoUpdater.moc"
