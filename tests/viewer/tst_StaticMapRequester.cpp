// SPDX-License-Identifier: GPL-3.0-or-later
// The static map from a loopback server: a good tile, garbage, 404, a huge picture, a server
// that never answers, a redirect to plain http elsewhere; and the picture composed from it.
#include "../frmDiff/ScriptedHttpServer.h"
#include "common/NetworkModule.h"
#include "viewer/StaticMapRequester.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using namespace qb;

namespace {

// Plays scripted answers to a map requester and checks that it reports either a picture or a
// reason for failing. The helpers make the input: pictures encoded in memory, one of them with a
// patched and newly checksummed header, and a request for a point inside a tile. The spies are
// attached before start(), so no signal is missed, and the event loop then runs until a report
// comes. Composing the view needs no network and is also tested alone.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Works out the CRC-32 of a PNG chunk bit by bit. The term 0u - (crc & 1u) is all ones when the
// lowest bit is set and zero otherwise, so the polynomial is mixed in only for a set bit.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        // Where char is signed, a byte such as 0x89 would otherwise be widened with ones and spoil
        // the upper 24 bits.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims 20,000 x 20,000 pixels.
QByteArray hugePng()
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    QByteArray bytes = png(one);
    const qsizetype ihdr = bytes.indexOf("IHDR");
    // PNG keeps the high byte first: 20000 is 0x4E20 and is written as 00 00 4E 20.
    auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (24 - 8 * i));
    };
    // Counted from the chunk's name, the width is at 4 and the height at 8; the name and 13 data
    // bytes make the 17 that the checksum covers and follows. It is renewed last, since a decoder
    // may reject a wrong checksum before it looks at the size.
    put32(ihdr + 4, 20000);
    put32(ihdr + 8, 20000);
    put32(ihdr + 17, crc32(bytes.mid(ihdr, 17)));
    return bytes;
}

StaticMapRequest tileRequest(const QString &url)
{
    StaticMapRequest request;
    request.MapURL = url;
    request.Mercator = true;
    // The whole parts name the tile, as in /13/4148/2818.png. The fractions times 256 pixels give
    // the place in it: .219 down is pixel 56.
    request.MercatorColumn = 4148.212L;
    request.MercatorRow = 2818.219L;
    return request;
}

} // namespace

class tst_StaticMapRequester : public QObject
{
    Q_OBJECT

private slots:
    void showsTileWithMarker();
    void failsWithoutHanging_data();
    void failsWithoutHanging();
    void composesDarkAndAttribution();
};

void tst_StaticMapRequester::showsTileWithMarker()
{
    ScriptedHttpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::white);
    QByteArray answer = ScriptedHttpServer::response(200, png(tile));
    answer.replace("application/json", "image/png");
    server.answers << answer;

    QObject owner;
    HttpAccess *network = createHttpAccess(&owner);
    QVERIFY(network);
    auto *requester = new TStaticMapRequester(tileRequest(server.url() + "/13/4148/2818.png"),
                                              "/photos/a.jpg", network);
    QSignalSpy ready(requester, &TStaticMapRequester::mapReady);
    requester->start();
    QVERIFY(ready.wait(5000));
    QCOMPARE(ready.first().at(0).toString(), QString("/photos/a.jpg"));
    const QImage picture = ready.first().at(1).value<QImage>();
    QCOMPARE(picture.size(), QSize(256, 256));
    QVERIFY(server.requests.first().startsWith("GET /13/4148/2818.png "));
    QVERIFY(server.requests.first().contains("User-Agent: Quillbarrow/"));

    const QImage shown = ComposeStaticMap(picture, tileRequest({}), QSize(100, 80), false);
    QCOMPARE(shown.size(), QSize(100, 80));
    // The place (53, 56) of the tile lies at (50, 40) of the view cut around it.
    QCOMPARE(QColor(shown.pixel(50, 40)).red(), 220);
    QCOMPARE(QColor(shown.pixel(2, 2)), QColor(Qt::white));
}

void tst_StaticMapRequester::failsWithoutHanging_data()
{
    QTest::addColumn<QByteArray>("answer"); // "-": the server never answers
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("why");
    QTest::newRow("garbage") << ScriptedHttpServer::response(200, "\x89PNG not really") << "/t.png" << QString("no map picture");
    QTest::newRow("404") << ScriptedHttpServer::response(404, "", "Not Found") << "/t.png" << QString("Not Found");
    QTest::newRow("huge picture") << ScriptedHttpServer::response(200, hugePng()) << "/t.png" << QString("no map picture");
    // Every text contains the empty string, so this row and the next accept any reason.
    QTest::newRow("dropped") << QByteArray() << "/t.png" << QString("");
    QTest::newRow("never answers") << QByteArray("-") << "/t.png" << QString("");
    QTest::newRow("redirect to http elsewhere")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://tiles.example.org/t.png\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << "/t.png" << QString("redirected");
    QTest::newRow("refused address") << QByteArray() << "http://tiles.example.org/t.png" << QString("refused address");
}

void tst_StaticMapRequester::failsWithoutHanging()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, path);
    QFETCH(QString, why);
    ScriptedHttpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    if (answer == "-")
        server.pauseAccepting(); // connections wait in the backlog, unanswered
    else
        server.answers << answer;

    QObject owner;
    HttpAccess *network = createHttpAccess(&owner);
    QVERIFY(network);
    const QString url = path.startsWith("http") ? path : server.url() + path;
    auto *requester = new TStaticMapRequester(tileRequest(url), "/p.jpg", network);
    // With the silent server only this time-out ends the request, well within the five seconds
    // waited below.
    requester->setTimeoutMs(700);
    QSignalSpy ready(requester, &TStaticMapRequester::mapReady);
    QSignalSpy failed(requester, &TStaticMapRequester::mapFailed);
    requester->start();
    // Looks at the count, so a failure already reported inside start() passes too; waiting for a
    // new signal would miss it.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    QCOMPARE(ready.size(), 0);
    QVERIFY2(failed.first().at(1).toString().contains(why), qPrintable(failed.first().at(1).toString()));
}

void tst_StaticMapRequester::composesDarkAndAttribution()
{
    QImage map(300, 200, QImage::Format_RGB32);
    map.fill(Qt::white);
    StaticMapRequest request; // not a tile: the place is the centre
    request.ForceDarkMode = true;
    const QImage shown = ComposeStaticMap(map, request, QSize(400, 300), true);
    QCOMPARE(shown.size(), QSize(300, 200)); // a larger view keeps the picture whole
    QCOMPARE(QColor(shown.pixel(10, 10)), QColor(Qt::black));
    // The marker's red of 220 has become 35, so it is inverted together with the map.
    QCOMPARE(QColor(shown.pixel(150, 100)).red(), 255 - 220);
    QVERIFY(QColor(shown.pixel(298, 198)) != QColor(Qt::black)); // the attribution mark
}

QTEST_MAIN(tst_StaticMapRequester)
#include "tst_StaticMapRequester.moc"
