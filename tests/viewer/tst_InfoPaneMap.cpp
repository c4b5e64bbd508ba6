// SPDX-License-Identifier: GPL-3.0-or-later
// The info pane's formulas, map addresses, copy texts and language table.
#include "viewer/InfoPaneMap.h"

#include <QtTest>

using namespace qb;

// The functions under test turn values into texts, points and rectangles. Addresses are compared
// as strings and the tests fetch nothing, so no network is needed.
class tst_InfoPaneMap : public QObject
{
    Q_OBJECT

private slots:
    void normalizesGps_data();
    void normalizesGps();
    void tileOfEiffelTower();
    void cropStaysInside_data();
    void cropStaysInside();
    void mapAddresses_data();
    void mapAddresses();
    void hostSettings_data();
    void hostSettings();
    void copyTexts();
    void languages_data();
    void languages();
};

// The result has a decimal point and at most six decimals. Shorter values are not padded and the
// sign is kept.
void tst_InfoPaneMap::normalizesGps_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("cut, not rounded") << "48.8583701" << "48.858370";
    // The comma becomes a point and the seventh decimal is dropped: rounding would give 2.294482.
    QTest::newRow("decimal comma") << "2,2944819" << "2.294481";
    // Cut toward zero for negative values too; rounding would give -33.856790.
    QTest::newRow("negative") << "-33.85678999" << "-33.856789";
    QTest::newRow("short") << "12.5" << "12.5";
    QTest::newRow("integer") << "7" << "7";
}

void tst_InfoPaneMap::normalizesGps()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(NormalizeGPSValue(in), out);
}

// At zoom 13 the world is 2^13 = 8192 tiles wide and high. The column is (2.294481 + 180) / 360 *
// 8192 = 4148.212: the whole part names the tile, the fraction is the place's position inside it.
void tst_InfoPaneMap::tileOfEiffelTower()
{
    const QString lat = NormalizeGPSValue("48.8583701"), lon = NormalizeGPSValue("2.2944813");
    const MercatorTile tile = LatLonToMercatorTile(lat, lon, 13);
    QCOMPARE(tile.ColumnText, QString("4148"));
    QCOMPARE(tile.RowText, QString("2818"));
    QVERIFY(qAbs(double(tile.Column - 4148) - 0.212) < 0.001);
    QVERIFY(qAbs(double(tile.Row - 2818) - 0.219) < 0.001);
    QCOMPARE(MapMarkerPoint(true, tile.Column, tile.Row, QSize(256, 256)), QPoint(53, 56));
    // Without a Mercator tile the picture is already centred on the place, so the marker goes to
    // the middle, with integer division: 301 / 2 = 150.
    QCOMPARE(MapMarkerPoint(false, tile.Column, tile.Row, QSize(301, 200)), QPoint(150, 100));
    // Southern and western places: truncation toward zero of positive tile numbers.
    const MercatorTile sydney = LatLonToMercatorTile("-33.856784", "151.215297", 13);
    // The column works out at 7536.988 and must be cut to 7536; rounding would fetch the
    // neighbouring tile.
    QCOMPARE(sydney.ColumnText, QString("7536"));
    // Rows count from the north, so a southern place lies beyond the middle row, 4096.
    QCOMPARE(sydney.RowText, QString("4915"));
}

// The crop is 100 x 80 out of 256 x 256. It starts half its size before the point, then is moved
// to stay inside: x runs from 0 to 156 and y from 0 to 176.
void tst_InfoPaneMap::cropStaysInside_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRect>("crop");
    // 128 - 50 = 78 and 128 - 40 = 88, so nothing needs moving.
    QTest::newRow("centred") << QPoint(128, 128) << QRect(78, 88, 100, 80);
    QTest::newRow("top left") << QPoint(10, 5) << QRect(0, 0, 100, 80);
    // 250 - 50 = 200 and 255 - 40 = 215 are too large and become 156 and 176. The crop keeps its
    // size, and the point is no longer at its centre.
    QTest::newRow("bottom right") << QPoint(250, 255) << QRect(156, 176, 100, 80);
}

void tst_InfoPaneMap::cropStaysInside()
{
    QFETCH(QPoint, point);
    QFETCH(QRect, crop);
    QCOMPARE(CenteredCropRect(256, 256, 100, 80, point), crop);
}

// The rows use one place, one size and one key. "mercator" is true where the service delivers a
// numbered tile, in which the marker must be placed by the tile's fraction, and false where the
// picture is centred on the place. "invert" asks for the light picture to be darkened after
// loading.
void tst_InfoPaneMap::mapAddresses_data()
{
    QTest::addColumn<int>("service");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("mercator");
    QTest::addColumn<bool>("invert");
    QTest::newRow("osm dark: inverted") << 0 << true
        << "https://tile.openstreetmap.org/13/4148/2818.png"
        << "https://www.openstreetmap.org/?mlat=48.858370&mlon=2.294481#map=15/48.858370/2.294481" << true << true;
    // Longitude comes first in ll, latitude first in text; swapping them would show another place.
    QTest::newRow("yandex") << 1 << false
        << "https://static-maps.yandex.ru/1.x/?lang=en_US&ll=2.294481,48.858370&size=300,200&z=13&l=map"
        << "https://yandex.com/maps/?ll=2.294481%2C48.858370&text=48.858370%2C2.294481&z=15&l=map" << false << false;
    // The key k&x=1 must be escaped, or its "&" and "=" would start a new parameter. The night
    // style is part of the address, so the picture must not be inverted as well.
    QTest::newRow("here dark: own style") << 2 << true
        << "https://maps.hereapi.com/v3/base/mc/13/4148/2818/png?size=256&style=explore.night&apiKey=k%26x%3D1"
        << "https://wego.here.com/location/?map=48.858370,2.294481,15,normal" << true << false;
    QTest::newRow("azure") << 3 << false
        << "https://atlas.microsoft.com/map/tile?api-version=2.1&tilesetId=microsoft.base.road&zoom=13&x=4148&y=2818&format=png&subscription-key=k%26x%3D1"
        << "https://www.bing.com/maps?cp=48.858370~2.294481&lvl=15&where1=48.858370,2.294481" << true << false;
    QTest::newRow("google") << 4 << false
        << "https://maps.googleapis.com/maps/api/staticmap?center=48.858370,2.294481&zoom=13&scale=1&size=300x200&maptype=roadmap&key=k%26x%3D1&format=png&visual_refresh=true"
        << "https://www.google.com/maps/search/48.858370,2.294481/@48.858370,2.294481,15z" << false << false;
}

void tst_InfoPaneMap::mapAddresses()
{
    QFETCH(int, service);
    QFETCH(bool, dark);
    QFETCH(QString, map);
    QFETCH(QString, link);
    QFETCH(bool, mercator);
    QFETCH(bool, invert);
    const auto request = BuildStaticMapRequest(service, "48.858370", "2.294481", QSize(300, 200), dark, "k&x=1");
    QVERIFY(request);
    QCOMPARE(request->MapURL, map);
    QCOMPARE(request->LinkURL, link);
    QCOMPARE(request->Mercator, mercator);
    QCOMPARE(request->ForceDarkMode, invert);
    // The services are numbered 0 to 4; another number gives no request at all.
    QVERIFY(!BuildStaticMapRequest(5, "1", "1", QSize(1, 1), false, {}));

    const auto googleDark = BuildStaticMapRequest(4, "1", "2", QSize(10, 10), true, {});
    QCOMPARE(googleDark->MapURL.count("style="), 18);
    // The "|" between the parts of a style rule is escaped as %7C, while the colons stay as they
    // are.
    QVERIFY(googleDark->MapURL.contains("style=element:geometry%7Ccolor:0x242f3e&"));
    QVERIFY(!googleDark->ForceDarkMode);
}

// A host setting replaces only the scheme and host before the tile path. A refused setting gives
// the built-in address, not an error. Plain http is accepted for this machine alone.
void tst_InfoPaneMap::hostSettings_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("map");
    const QString builtIn = "https://tile.openstreetmap.org/13/4148/2818.png";
    QTest::newRow("empty: built in") << "" << builtIn;
    QTest::newRow("https elsewhere") << "https://tiles.example.org" << "https://tiles.example.org/13/4148/2818.png";
    // The slash at the end is dropped, so the address gets no double slash before 13.
    QTest::newRow("http to loopback") << "http://127.0.0.1:8123/" << "http://127.0.0.1:8123/13/4148/2818.png";
    QTest::newRow("http to localhost") << "http://localhost:99" << "http://localhost:99/13/4148/2818.png";
    QTest::newRow("http elsewhere refused") << "http://tiles.example.org" << builtIn;
    QTest::newRow("credentials refused") << "https://u:p@tiles.example.org" << builtIn;
    QTest::newRow("path refused") << "https://tiles.example.org/x?y" << builtIn;
    QTest::newRow("other scheme refused") << "ftp://127.0.0.1" << builtIn;
}

void tst_InfoPaneMap::hostSettings()
{
    QFETCH(QString, host);
    QFETCH(QString, map);
    QCOMPARE(BuildStaticMapRequest(0, "48.858370", "2.294481", QSize(1, 1), false, {}, host)->MapURL, map);
}

// A line is split at its first "=", so the value a=b.jpg stays whole. A value of "-" marks a
// heading, copied with a colon only. Copying everything joins name and value with a colon and a
// space, copying one line with a tab.
void tst_InfoPaneMap::copyTexts()
{
    const QStringList lines{"General=-", "   File Name=a=b.jpg", "   Empty="};
    QCOMPARE(MetadataCopyAllText(lines), QString("General:\n   File Name: a=b.jpg\n   Empty: \n"));
    QCOMPARE(MetadataCopyLineText(lines[0]), QString("General:\n"));
    QCOMPARE(MetadataCopyLineText(lines[1]), QString("   File Name\ta=b.jpg\n"));
}

// The two codes are separate because the two programs name languages differently: 1029 is cs for
// one and cz for the other, 2052 is zh_cn and cn. An id outside the table gives en for both.
void tst_InfoPaneMap::languages_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("exifTool"); // "-": kept
    QTest::addColumn<QString>("pdf");
    QTest::newRow("1025") << 1025 << "-" << "ar";
    QTest::newRow("1029") << 1029 << "cs" << "cz";
    QTest::newRow("1030") << 1030 << "-" << "dk";
    QTest::newRow("1031") << 1031 << "de" << "de";
    QTest::newRow("1033") << 1033 << "en" << "en";
    QTest::newRow("1034") << 1034 << "es" << "es";
    QTest::newRow("1036") << 1036 << "fr" << "fr";
    QTest::newRow("1038") << 1038 << "-" << "hu";
    QTest::newRow("1040") << 1040 << "it" << "it";
    QTest::newRow("1041") << 1041 << "ja" << "ja";
    QTest::newRow("1043") << 1043 << "nl" << "nl";
    QTest::newRow("1045") << 1045 << "pl" << "pl";
    QTest::newRow("1049") << 1049 << "ru" << "ru";
    QTest::newRow("1051") << 1051 << "-" << "sk";
    QTest::newRow("1053") << 1053 << "sv" << "sv";
    QTest::newRow("1060") << 1060 << "-" << "sl";
    QTest::newRow("2052") << 2052 << "zh_cn" << "cn";
    QTest::newRow("other") << 1055 << "en" << "en";
}

void tst_InfoPaneMap::languages()
{
    QFETCH(int, id);
    QFETCH(QString, exifTool);
    QFETCH(QString, pdf);
    const InfoPaneLanguages l = LanguagesForInterface(id);
    // No value means that ExifTool's language is left as it is; the table writes this as "-".
    QCOMPARE(l.ExifTool.value_or("-"), exifTool);
    QCOMPARE(l.PdfViewer, pdf);
}

QTEST_GUILESS_MAIN(tst_InfoPaneMap)
#include "tst_InfoPaneMap.moc"
