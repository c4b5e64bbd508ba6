// SPDX-License-Identifier: GPL-3.0-or-later
// The VirusTotal client against a small HTTP server on 127.0.0.1 written here.
#include "frmDiff/clsVirusTotal.h"
#include "ScriptedHttpServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

namespace {

// One report that was found and one that was not. The second object has no permalink, so the test
// can check that a missing field ends up empty.
const QByteArray twoReports = "[\n"
" {\"response_code\": 1, \"resource\": \"AAA\", \"md5\": \"aaa\", \"sha256\": \"s1\", \"positives\": 3, \"total\": 60,\n"
"  \"permalink\": \"https://vt.example/a\", \"verbose_msg\": \"Scan finished\"},\n"
" {\"response_code\": 0, \"resource\": \"BBB\", \"verbose_msg\": \"The requested resource is not among the finished\"}\n"
"]";

} // namespace

// The tests share one server, so those that check requests clear the recorded ones first.
// Otherwise value(0) could be a request left by an earlier test.
class tst_clsVirusTotal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // No port is named here, so the tests take the address from m_server.url().
    void initTestCase() { QVERIFY(m_server.listen(QHostAddress::LocalHost)); }
    void resourceList();
    void reportAnswers_data();
    void reportAnswers();
    void uploadWithEscapedNameAndProgress();
    void uploadOfUnreadableFileSendsNothing();
    void refusesPlainHttpToOtherHosts();

private:
    ScriptedHttpServer m_server;
};

void tst_clsVirusTotal::resourceList()
{
    TVirusTotal vt;
    for (const char *d : {"A", "B", "C"})
        vt.AddHashResource(d);
    QCOMPARE(vt.resource(), QString("A,B,C"));
}

void tst_clsVirusTotal::reportAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("reports");
    QTest::newRow("array of reports") << ScriptedHttpServer::response(200, twoReports) << true << 200 << 2;
    QTest::newRow("single object")
        << ScriptedHttpServer::response(200, "{\"response_code\": 0, \"resource\": \"CCC\", \"verbose_msg\": \"x\"}") << true << 200 << 1;
    // 204 is a success code in HTTP, yet here it must count as a failure.
    QTest::newRow("rate limit") << ScriptedHttpServer::response(204, "", "No Content") << false << 204 << 0;
    QTest::newRow("refused key") << ScriptedHttpServer::response(403, "", "Forbidden") << false << 403 << 0;
    // The JSON breaks off after a comma. The call still counts as ok with status 200, and only the
    // empty report list shows that nothing could be read.
    QTest::newRow("malformed json") << ScriptedHttpServer::response(200, "{\"response_code\": 1, ") << true << 200 << 0;
    // With no answer there is no HTTP status to pass on, so 0 is expected.
    QTest::newRow("dropped connection") << QByteArray() << false << 0 << 0;
}

void tst_clsVirusTotal::reportAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(int, reports);
    m_server.answers = {answer};
    m_server.requests.clear();
    // The added slash must not double up: the request below still starts with /vtapi, as it does
    // for the upload test, which passes the address without one.
    TVirusTotal vt(m_server.url() + "/");
    vt.APIKey = "k3y";
    vt.AddHashResource("AAA");
    vt.AddHashResource("BBB");
    QSignalSpy done(&vt, &TVirusTotal::reportFinished);
    vt.Execute();
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().first().toBool(), ok);
    QCOMPARE(vt.VirusTotalResponse.VTResponseCode, status);
    QCOMPARE(vt.VirusTotalResponse.VTObjects.size(), reports);
    // Both resources travel in one request, joined by a comma that stays unescaped.
    QVERIFY(m_server.requests.value(0).startsWith("GET /vtapi/v2/file/report?apikey=k3y&resource=AAA,BBB HTTP/1.1"));
    // These checks run for one row only and find it by its tag, so renaming the row would skip
    // them without a failure.
    if (QByteArray(QTest::currentDataTag()) == "array of reports") {
        const VTObject &a = vt.VirusTotalResponse.VTObjects.at(0);
        QCOMPARE(a.positives, 3);
        QCOMPARE(a.total, 60);
        QCOMPARE(a.permalink, QString("https://vt.example/a"));
        const VTObject &b = vt.VirusTotalResponse.VTObjects.at(1);
        QCOMPARE(b.response_code, 0);
        QCOMPARE(b.resource, QString("BBB"));
        QVERIFY(b.permalink.isEmpty());
    }
}

void tst_clsVirusTotal::uploadWithEscapedNameAndProgress()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("evil\"\r\nX-Injected: 1.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300000, 'z'));
    // QFile buffers what it writes; closing puts every byte on disk before SubmitFile opens the
    // path.
    f.close();
    m_server.answers = {ScriptedHttpServer::response(
        200, "{\"response_code\": 1, \"permalink\": \"https://vt.example/p\", \"verbose_msg\": \"queued\"}")};
    m_server.requests.clear();
    TVirusTotal vt(m_server.url());
    vt.APIKey = "k3y";
    QSignalSpy progress(&vt, &TVirusTotal::uploadProgress);
    QSignalSpy done(&vt, &TVirusTotal::submitFinished);
    vt.SubmitFile(path);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().at(0).toInt(), 200);
    QCOMPARE(done.first().at(1).toInt(), 1);
    QCOMPARE(done.first().at(2).toString(), QString("https://vt.example/p"));
    QVERIFY(!progress.isEmpty());

    const QByteArray request = m_server.requests.value(0);
    QVERIFY(request.startsWith("POST /vtapi/v2/file/scan HTTP/1.1"));
    // The quote becomes %22, the carriage return %0D and the line feed %0A, so the whole name
    // stays inside one quoted header value.
    QVERIFY(request.contains("filename=\"evil%22%0D%0AX-Injected: 1.bin\"\r\n"));
    QVERIFY(!request.contains("\r\nX-Injected"));
    QVERIFY(request.contains("name=\"apikey\"\r\nContent-Type: text/plain\r\n\r\nk3y\r\n"));
    QRegularExpression boundary("boundary=([0-9A-F]{8}_Synapse_boundary)");
    // Only the text before the first blank line is searched, which is the HTTP header and not the
    // multipart body.
    const auto m = boundary.match(QString::fromLatin1(request.left(request.indexOf("\r\n\r\n"))));
    QVERIFY(m.hasMatch());
    // The body must close with the same boundary the header announced, between two pairs of
    // dashes.
    QVERIFY(request.endsWith("\r\n--" + m.captured(1).toLatin1() + "--\r\n"));
}

void tst_clsVirusTotal::uploadOfUnreadableFileSendsNothing()
{
    m_server.requests.clear();
    TVirusTotal vt(m_server.url());
    QSignalSpy done(&vt, &TVirusTotal::submitFinished);
    vt.SubmitFile("/nonexistent/file");
    // wait() counts only signals emitted after it starts, so the failure has to arrive through the
    // event loop and not from inside SubmitFile.
    QVERIFY(done.wait(2000));
    QCOMPARE(done.first().at(0).toInt(), 400);
    // Keeps the event loop running a little longer, so that a late request would still reach the
    // server and be recorded.
    QTest::qWait(50);
    QVERIFY(m_server.requests.isEmpty());
}

void tst_clsVirusTotal::refusesPlainHttpToOtherHosts()
{
    QVERIFY(TVirusTotal::isServiceUrlAllowed(QUrl("https://www.virustotal.com")));
    // The other tests rely on this exception for the local machine, since their server speaks
    // plain HTTP.
    QVERIFY(TVirusTotal::isServiceUrlAllowed(QUrl("http://127.0.0.1:8080")));
    QVERIFY(!TVirusTotal::isServiceUrlAllowed(QUrl("http://www.virustotal.com")));
    TVirusTotal vt("http://192.0.2.1");
    QSignalSpy done(&vt, &TVirusTotal::reportFinished);
    // A refused address is reported through the usual signal, so a caller waiting for
    // reportFinished is not left hanging.
    vt.Execute();
    QVERIFY(done.wait(2000));
    QCOMPARE(done.first().first().toBool(), false);
}

QTEST_GUILESS_MAIN(tst_clsVirusTotal)
#include "tst_clsVirusTotal.moc"
