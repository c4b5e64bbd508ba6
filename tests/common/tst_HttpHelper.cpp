// SPDX-License-Identifier: GPL-3.0-or-later
// Requests made in the HTTP helper process against a loopback server: the body and status of a get
// and a post, a redirect followed or refused, a request aborted or dropped in the middle of a long
// answer, a helper killed mid-answer or that cannot start. The test process never loads the network
// module.
#include "common/HttpHelper.h"
#include "common/NetworkModule.h"

#include "../MappedFiles.h"
#include "../frmDiff/ScriptedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace qb;

namespace
{

// Builds a whole answer with a matching Content-Length. Each extra header has to bring its own
// line end, as it is put in front of the Connection line unchanged.
QByteArray raw(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

// The processes this test started in the HTTP helper's role.
QList<pid_t> httpHelpers()
{
    // Finds helpers by looking through /proc for processes whose parent is this one and whose
    // first argument is the role argument, so it needs nothing from the code under test.
    QList<pid_t> found;
    const QString self = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process can end between the listing and the opening of its files; it is then passed
        // over.
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // split begins after the last one. "42 (a b) S 17 ..." gives "S" and "17", and index 1 is
        // the parent's id.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        // Arguments are separated by zero bytes. A process that has ended but is not yet reaped
        // has an empty command line, which splits into one empty piece, so it is not counted.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (fields.size() > 1 && fields.at(1) == self.toLatin1() && args.size() > 1 &&
            args.at(1) == httphelper::RoleArgument)
            found << pid;
    }
    return found;
}

// What a reply delivered by the time it finished.
struct Received {
    QByteArray body;
    int readyReads = 0;
    QList<QUrl> redirects;
    // Stays -1 if no progress was reported.
    qint64 lastReceived = -1;
};

// The lambdas keep a reference to the record, so it has to live as long as the reply can still
// signal. The reply is also their context, so deleting it ends the connections.
void collect(HttpReply *reply, Received &got)
{
    QObject::connect(reply, &HttpReply::readyRead, reply, [reply, &got] {
        got.body += reply->readAll();
        ++got.readyReads;
    });
    QObject::connect(reply, &HttpReply::redirected, reply, [&got](const QUrl &to) { got.redirects << to; });
    QObject::connect(reply, &HttpReply::downloadProgress, reply,
                     [&got](qint64 received, qint64) { got.lastReceived = received; });
}

} // namespace

class tst_HttpHelper : public QObject
{
    Q_OBJECT
    ScriptedHttpServer m_server;
    std::unique_ptr<HttpAccess> m_access;

    HttpRequest request(const QString &path, bool verifiedRedirects = false)
    {
        HttpRequest r;
        r.url = QUrl(m_server.url() + path);
        r.userAgent = "helper test";
        r.verifiedRedirects = verifiedRedirects;
        r.maxRedirects = 3;
        r.transferTimeoutMs = 20000;
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        m_access.reset(createHttpAccessInHelper(nullptr));
        QVERIFY(m_access);
    }

    void init()
    {
        // The server is shared by the tests: an answer left over would be served to the next one,
        // and an old request would upset the counts and the look at the first request.
        m_server.answers.clear();
        m_server.requests.clear();
    }

    // Whatever a test did, no helper outlives its reply and this process has not loaded the module.
    void cleanup()
    {
        // A helper may need a moment to end after its reply is gone, hence the waiting check.
        QTRY_VERIFY_WITH_TIMEOUT(httpHelpers().isEmpty(), 5000);
        QVERIFY2(qbtest::mappedFiles(u"libqb_network"_qs).isEmpty(),
                 qPrintable(qbtest::mappedFiles(u"libqb_network"_qs).join(u' ')));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("postBody"); // empty: a get
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QByteArray>("body");
        // The odd 17 bytes keep the size from being a multiple of the read buffer, so the last
        // part is a short one.
        const QByteArray big(3 * 1024 * 1024 + 17, 'b');
        QTest::newRow("get") << raw(200, "hello") << QByteArray() << 200 << false << QByteArray("hello");
        QTest::newRow("not found") << raw(404, "missing") << QByteArray() << 404 << true
                                   << QByteArray("missing");
        QTest::newRow("post") << raw(201, "made") << QByteArray("a=1&b=2") << 201 << false
                              << QByteArray("made");
        QTest::newRow("3 MiB in parts") << raw(200, big) << QByteArray() << 200 << false << big;
        // An empty answer stands for a connection closed without a reply: there is no status to
        // report, so 0 is expected together with a failure.
        QTest::newRow("dropped") << QByteArray() << QByteArray() << 0 << true << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, postBody);
        QFETCH(QByteArray, body);
        m_server.answers << answer;
        HttpRequest r = request(u"/page"_qs);
        r.contentType = "application/x-www-form-urlencoded";
        HttpReply *reply = postBody.isEmpty() ? m_access->get(r) : m_access->post(r, postBody);
        // 3 MiB is twelve times this buffer, so the check for more than four readyRead rounds
        // below leaves ample room.
        reply->setReadBufferSize(256 * 1024);
        Received got;
        collect(reply, got);
        QSignalSpy finished(reply, &HttpReply::finished);
        QVERIFY(finished.wait(20000));
        // Takes what arrived after the last readyRead.
        got.body += reply->readAll();
        QTEST(reply->httpStatus(), "status");
        QTEST(reply->failed(), "failed");
        QCOMPARE(got.body.size(), body.size());
        // Compared with a plain == after the sizes, so a failure does not try to print megabytes.
        QVERIFY(got.body == body);
        if (body.size() > 1024 * 1024) {
            QVERIFY2(got.readyReads > 4, QByteArray::number(got.readyReads)); // streamed, not in one piece
            QCOMPARE(got.lastReceived, qint64(body.size()));
        }
        if (reply->failed())
            QVERIFY(!reply->errorString().isEmpty());
        QVERIFY(!m_server.requests.isEmpty());
        const QByteArray asked = m_server.requests.first();
        QVERIFY(asked.startsWith(postBody.isEmpty() ? "GET /page " : "POST /page "));
        QVERIFY(asked.contains("User-Agent: helper test"));
        if (!postBody.isEmpty()) {
            // Matching the end of the request shows that the body follows the blank line directly
            // and has nothing after it.
            QVERIFY(asked.endsWith("\r\n\r\n" + postBody));
            QVERIFY(asked.contains("Content-Type: application/x-www-form-urlencoded"));
        }
        QCOMPARE(finished.size(), 1);
        delete reply;
    }

    // Each redirect is announced; the receiver follows it or aborts.
    void redirects_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::newRow("followed") << true;
        QTest::newRow("refused") << false;
    }
    void redirects()
    {
        QFETCH(bool, follow);
        // When the redirect is refused the second answer stays unused, and the server must have
        // seen a single request.
        m_server.answers << raw(302, "", "Location: /there\r\n") << raw(200, "arrived");
        HttpReply *reply = m_access->get(request(u"/here"_qs, true));
        Received got;
        collect(reply, got);
        // Connected after collect(), so the target is recorded before this slot follows or aborts;
        // slots run in the order they were connected.
        connect(reply, &HttpReply::redirected, reply, [reply, follow] {
            if (follow)
                reply->followRedirect();
            else
                reply->abort();
        });
        QSignalSpy finished(reply, &HttpReply::finished);
        // If finished() has already come, waiting would look for a second one and time out, so the
        // count is tested first.
        QVERIFY(finished.size() == 1 || finished.wait(20000));
        // The Location header holds a bare path; the signal has to carry it resolved against the
        // server's address.
        QCOMPARE(got.redirects, QList<QUrl>{QUrl(m_server.url() + u"/there"_qs)});
        QCOMPARE(reply->failed(), !follow);
        QCOMPARE(m_server.requests.size(), follow ? 2 : 1);
        if (follow) {
            QCOMPARE(got.body + reply->readAll(), QByteArray("arrived"));
            QCOMPARE(reply->httpStatus(), 200);
        } else {
            QVERIFY2(reply->errorString().contains(u"cancelled"_qs), qPrintable(reply->errorString()));
        }
        // Gives a wrongly repeated finished() time to show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        delete reply;
    }

    // Aborted, dropped or killed in the middle of a long answer: the helper ends at once and the
    // server sees the connection go. An abort's finished() comes before abort() returns; a killed
    // helper fails the reply with the reason.
    void endedMidAnswer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("aborted") << u"abort"_qs;
        QTest::newRow("reply deleted") << u"delete"_qs;
        QTest::newRow("helper killed") << u"kill"_qs;
    }
    void endedMidAnswer()
    {
        QFETCH(QString, how);
        StallingHttpServer slow(10000000, 100000);
        QVERIFY(slow.listen(QHostAddress::LocalHost));
        HttpRequest r;
        r.url = QUrl(slow.url() + u"/big"_qs);
        // The pointer turns null when the reply is deleted, so the delete at the end of the test
        // does nothing in the "delete" case.
        QPointer<HttpReply> reply = m_access->get(r);
        Received got;
        collect(reply, got);
        QSignalSpy finished(reply.data(), &HttpReply::finished);
        // The server stalls after 100000 body bytes, so from here on the reply is certainly
        // unfinished.
        QTRY_VERIFY_WITH_TIMEOUT(got.body.size() >= 100000, 20000);
        const QList<pid_t> helpers = httpHelpers();
        QCOMPARE(helpers.size(), 1);
        if (how == u"abort") {
            reply->abort();
            // No event loop has run since abort(), so this count proves that the signal was sent
            // within the call.
            QCOMPARE(finished.size(), 1);
            QVERIFY(reply->failed());
            QVERIFY2(reply->errorString().contains(r.url.toString()), qPrintable(reply->errorString()));
            reply->abort(); // a second abort is nothing
            QCOMPARE(finished.size(), 1);
            QVERIFY(httpHelpers().isEmpty());
        } else if (how == u"delete") {
            delete reply.data();
            // Checked without waiting: the destructor itself has to see the helper off.
            QVERIFY(httpHelpers().isEmpty());
        } else {
            // SIGKILL cannot be caught, so the helper has no chance to report anything and the
            // reply must notice its end by itself.
            QCOMPARE(::kill(helpers.first(), SIGKILL), 0);
            QVERIFY(finished.wait(5000));
            QVERIFY(reply->failed());
            // The body had begun to arrive, yet a reply whose helper died reports no status.
            QCOMPARE(reply->httpStatus(), 0);
            QVERIFY2(reply->errorString().contains(u"stopped working"_qs) &&
                         reply->errorString().contains(r.url.toString()),
                     qPrintable(reply->errorString()));
        }
        // The server lives in this process and learns of the closed connection through the event
        // loop, which the waiting check keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(slow.clientGone, 5000);
        QCOMPARE(got.body.size(), 100000);
        delete reply.data();
    }

    // No descriptor left for the helper's socket: the reply fails, after the receiver had it, and
    // says why.
    void helperThatCannotStart()
    {
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        // dup() returns the lowest free descriptor, and the limit is one above the highest number
        // allowed. If 12 is free, a limit of 12 permits 0 to 11, which are all taken, so no new
        // descriptor can be opened while those already open keep working.
        const int lowestFree = ::dup(0);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        // The hard limit is left alone; without privileges it could not be raised again
        // afterwards.
        const rlimit full{rlim_t(lowestFree), old.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &full), 0);
        std::unique_ptr<HttpReply> reply(m_access->get(request(u"/page"_qs)));
        // Restored before the first check that could leave the test, so later tests are not left
        // without descriptors.
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
        // The spy is attached after get() has returned and must still see the signal, so the
        // failure has to be reported from the event loop and not inside get().
        QSignalSpy finished(reply.get(), &HttpReply::finished);
        QVERIFY(finished.wait(5000));
        QVERIFY(reply->failed());
        QVERIFY2(reply->errorString().contains(u"could not be started"_qs) &&
                     reply->errorString().contains(m_server.url()),
                 qPrintable(reply->errorString()));
        QVERIFY(m_server.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_HttpHelper)
#include "tst_HttpHelper.moc"
