// SPDX-License-Identifier: GPL-3.0-or-later
// QOI pictures: exact encoding, round trips, hostile headers, the zeroed index table, Qt's
// image readers and writers, drawing.
#include "common/QoiImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

namespace {

// Checks the QOI encoder and decoder against files put together byte by byte, then the picture
// class and Qt's own image readers and writers on top of them. The helpers here feed the tests:
// one writes the 14-byte header with whatever values it is given, valid or not, another paints a
// picture from a function, and a third saves a picture to memory and loads it back. Malformed
// files must give an empty record, not a partial picture. The later tests cover drawing, resizing
// and the change signal.
QByteArray header(quint32 w, quint32 h, char channels = 4, char colorSpace = 0)
{
    QByteArray out("qoif");
    // Width and height are stored with the most significant byte first, so 3 becomes 00 00 00 03.
    for (quint32 v : {w, h})
        out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return out.append(channels).append(colorSpace);
}

// The explicit length is needed: the text begins with a zero byte and would otherwise be taken as
// empty.
const QByteArray endMarker("\0\0\0\0\0\0\0\1", 8);

QImage makeImage(int w, int h, QImage::Format format, const std::function<QRgb(int, int)> &pixel)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, pixel(x, y));
    return image;
}

// The pointer receives whether the loaded picture counts as transparent and must not be null.
QImage saveAndLoad(const QImage &source, bool *transparent)
{
    TQoiImage qoi;
    qoi.Assign(source);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    qoi.SaveToStream(&buf);
    // Saving leaves the position at the end, and loading starts from the current one.
    buf.seek(0);
    TQoiImage back;
    back.LoadFromStream(&buf);
    *transparent = back.Transparent();
    return back.ToImage();
}

} // namespace

class TestQoiImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Hand-encoded by the format's rules: a run, a diff, then a plain RGB op.
    void exactEncoding()
    {
        TQoiImageRec rec;
        rec.Width = 3;
        rec.Height = 1;
        rec.Pixels = {0xFF000000, 0xFF010101, 0xFF643214};
        // The decoder starts from opaque black, so the first pixel is a run of one (C0). The
        // second is one higher in each channel, which fits the small difference op (7F). The third
        // jumps from 1, 1, 1 to 100, 50, 20, too far for a difference, and is written out after
        // FE.
        const QByteArray expected = header(3, 1, 3) + QByteArray("\xC0\x7F\xFE\x64\x32\x14") + endMarker;
        QCOMPARE(QoiEncode(rec), expected);
        const TQoiImageRec back = QoiDecode(expected);
        QCOMPARE(back.Pixels, rec.Pixels);
        QVERIFY(!back.HasTransparency);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<bool>("transparent");
        auto *rng = QRandomGenerator::global();
        const QImage gradient = makeImage(37, 23, QImage::Format_RGB32, [](int x, int y) {
            return qRgb(x * 7, y * 11, (x + y) * 3);
        });
        QTest::newRow("opaque gradient") << gradient << gradient << false;
        const QImage noise = makeImage(64, 64, QImage::Format_ARGB32, [rng](int, int) {
            return rng->generate() | (rng->bounded(2) ? 0xFF000000 : 0); // alphas 0..255 mixed
        });
        QTest::newRow("noise with alpha") << noise << noise << true;
        // A run op covers at most 62 pixels. After the first of the 150 equal pixels, the other
        // 149 need three of them: 62 + 62 + 25.
        const QImage runs = makeImage(200, 3, QImage::Format_RGB32, [](int x, int) {
            return x < 150 ? qRgb(9, 9, 9) : qRgb(200, 10, 10);
        });
        QTest::newRow("runs over 62") << runs << runs << false;
        const QImage soft = makeImage(5, 5, QImage::Format_ARGB32, [](int x, int y) {
            return qRgba(10 * x, 20 * y, 30, 128);
        });
        QTest::newRow("half transparent") << soft << soft << true;
        // Transparent black equals the empty slots of the index table but not the opaque black
        // that coding starts from, so the two must not be confused.
        const QImage cutOut = makeImage(4, 4, QImage::Format_ARGB32, [](int x, int) {
            return x < 2 ? qRgba(0, 0, 0, 0) : qRgba(1, 2, 3, 255);
        });
        QTest::newRow("transparent black first") << cutOut << cutOut << true;
        // With no alpha above 0 anywhere, the picture is saved as opaque and keeps its colours:
        // 0x00500506 in the last column comes back as 0xFF500506.
        const QImage allClear = makeImage(3, 3, QImage::Format_ARGB32, [](int x, int) {
            return qRgba(x * 40, 5, 6, 0);
        });
        const QImage allClearOpaque = makeImage(3, 3, QImage::Format_RGB32, [](int x, int) {
            return qRgb(x * 40, 5, 6);
        });
        QTest::newRow("all alphas 0 save opaque") << allClear << allClearOpaque << false;
        const QImage onePixel = makeImage(1, 1, QImage::Format_RGB888, [](int, int) { return qRgb(1, 2, 3); });
        QTest::newRow("24-bit picture") << onePixel << onePixel.convertToFormat(QImage::Format_RGB32) << false;
    }
    void roundTrip()
    {
        QFETCH(QImage, source);
        QFETCH(QImage, expected);
        QFETCH(bool, transparent);
        bool gotTransparent = false;
        const QImage back = saveAndLoad(source, &gotTransparent);
        QCOMPARE(gotTransparent, transparent);
        QCOMPARE(back.size(), expected.size());
        // Both sides are brought to one format because QImage treats pictures of different formats
        // as unequal.
        QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray ops(64, '\xC0');
        // Header and end marker alone take 14 + 8 = 22 bytes, so this is one byte short of them.
        QTest::newRow("21 bytes") << (header(1, 1) + QByteArray(7, '\0'));
        QTest::newRow("wrong magic") << QByteArray("qoiF").append(header(1, 1).mid(4)) + ops + endMarker;
        QTest::newRow("width 0") << header(0, 5) + ops + endMarker;
        QTest::newRow("channels 5") << header(1, 1, 5) + ops + endMarker;
        QTest::newRow("colour space 2") << header(1, 1, 4, 2) + ops + endMarker;
        QTest::newRow("no op bytes") << header(1, 1) + endMarker;
        // 64 op bytes stand for at most 64 * 62 = 3968 pixels, and the header claims 3969. The
        // claim can be refused before memory is reserved for it.
        QTest::newRow("more pixels than the data can hold") << header(64 * 62 + 1, 1) + ops + endMarker;
        // The product of the two sides does not fit a signed 64-bit number, so a careless size
        // check could wrap round.
        QTest::newRow("absurd size") << header(0xFFFFFFFF, 0xFFFFFFFF) + ops + endMarker;
        // 16384 * 8193 is 134234112 pixels, just over 2^27. Each FD is a run of 62, so the data
        // could fill 136400000 and only the pixel limit is left to refuse the file.
        QTest::newRow("over the pixel budget")
            << header(1 << 14, (1 << 13) + 1) + QByteArray(2200000, '\xFD') + endMarker;
    }
    void badInput()
    {
        QFETCH(QByteArray, bytes);
        const TQoiImageRec rec = QoiDecode(bytes);
        QCOMPARE(rec.Width, 0);
        QCOMPARE(rec.Height, 0);
        QVERIFY(rec.Pixels.empty());
        QImage image;
        QVERIFY(!image.loadFromData(bytes, "qoi"));
    }

    // Pixels the data do not reach stay transparent black; a header claiming 4 channels over
    // opaque pixels does not make the picture transparent.
    void truncatedAndChannelsNotTrusted()
    {
        const QByteArray bytes = header(4, 1, 4) + QByteArray("\xFE\x10\x20\x30\xC0", 5) + endMarker;
        const TQoiImageRec rec = QoiDecode(bytes);
        QCOMPARE(rec.Width, 4);
        QCOMPARE(rec.Pixels, (TArrayOfARGB{0xFF102030, 0xFF102030, 0, 0}));
        // The two pixels the data never reach have alpha 0, yet they do not make the picture
        // transparent.
        QVERIFY(!rec.HasTransparency);
    }

    // An index op before the index holds anything yields transparent black (the reference
    // encoder writes exactly that for a transparent black first pixel).
    void zeroedIndexTable()
    {
        // The first 00 reads slot 0 of the index, still zero. The pixel after FF hashes to 5*3 +
        // 6*5 + 7*7 + 255*11 = 2899, which is slot 19 modulo 64, so the last 00 finds slot 0 still
        // untouched.
        const QByteArray bytes = header(3, 1, 4) + QByteArray("\x00\xFF\x05\x06\x07\xFF\x00", 7) + endMarker;
        const TQoiImageRec rec = QoiDecode(bytes);
        QVERIFY(rec.HasTransparency);
        QCOMPARE(rec.Pixels, (TArrayOfARGB{0x00000000, 0xFF050607, 0x00000000}));
        QImage image;
        QVERIFY(image.loadFromData(bytes));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.pixel(0, 0), 0u);
        QCOMPARE(image.pixel(1, 0), 0xFF050607u);
    }

    void qtImageFormat()
    {
        QVERIFY(QImageReader::supportedImageFormats().contains("qoi"));
        QVERIFY(QImageWriter::supportedImageFormats().contains("qoi"));
        QTemporaryDir dir;
        const QImage source = makeImage(9, 4, QImage::Format_ARGB32, [](int x, int y) {
            // Column 0 keeps varying colours under alpha 0. They must survive the file too, since
            // the comparison below looks at whole pixels.
            return qRgba(x * 20, y * 50, 7, x == 0 ? 0 : 255);
        });
        QVERIFY(source.save(dir.filePath("a.qoi")));
        QImageReader reader(dir.filePath("a.qoi"));
        QCOMPARE(reader.format(), QByteArray("qoi"));
        // Asking for the size first must not use up the data that read() needs next.
        QCOMPARE(reader.size(), QSize(9, 4));
        QCOMPARE(reader.read(), source);
        // Found by its content whatever the name says.
        QVERIFY(QFile::rename(dir.filePath("a.qoi"), dir.filePath("a.png")));
        QCOMPARE(QImage(dir.filePath("a.png")), source);
    }

    void draw()
    {
        TQoiImage qoi;
        qoi.Assign(makeImage(2, 2, QImage::Format_RGB32, [](int, int) { return qRgb(255, 0, 0); }));
        QImage canvas(6, 6, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels of the canvas are looked at.
            QPainter p(&canvas);
            qoi.Draw(p, QRect(0, 0, 4, 4));
        }
        QCOMPARE(canvas.pixel(3, 3), qRgb(255, 0, 0)); // stretched
        QCOMPARE(canvas.pixel(4, 4), qRgb(255, 255, 255));

        qoi.Assign(makeImage(3, 3, QImage::Format_ARGB32, [](int x, int) {
            return x == 0 ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 255, 255);
        }));
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            // The rectangle is 2 wide and 5 high at (1, 1). A picture with transparency is not
            // stretched: its columns 0 and 1 land on x = 1 and 2, column 2 is cut off, and its
            // three rows fill y = 1 to 3.
            qoi.Draw(p, QRect(1, 1, 2, 5));
        }
        QCOMPARE(canvas.pixel(1, 1), qRgb(255, 255, 255)); // transparent column
        QCOMPARE(canvas.pixel(2, 1), qRgb(0, 0, 255));
        QCOMPARE(canvas.pixel(3, 1), qRgb(255, 255, 255)); // clipped to the rect's width
        QCOMPARE(canvas.pixel(2, 4), qRgb(255, 255, 255)); // unscaled: only 3 rows
    }

    void sizeAndChanges()
    {
        TQoiImage qoi;
        QSignalSpy changed(&qoi, &TQoiImage::Changed);
        QVERIFY(qoi.Empty());
        qoi.SetSize(4, 3);
        qoi.SetWidth(5);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(qoi.ImageRec().Pixels.size(), size_t(15));
        QVERIFY(!qoi.Transparent());
        // The magic is right but the rest is far too short: the quick test accepts it, while the
        // real load ends with an empty picture.
        QByteArray bytes("qoif....");
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        QVERIFY(TQoiImage::CanLoadFromStream(&buf));
        // The test has to put the position back, or the load that follows would miss the magic.
        QCOMPARE(buf.pos(), qint64(0));
        qoi.LoadFromStream(&buf);
        QVERIFY(qoi.Empty());
        qoi.LoadFromStream(nullptr);
        // The two loads add a single signal between them, on top of the two from resizing.
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_MAIN(TestQoiImage)
#include "tst_QoiImage.moc"
