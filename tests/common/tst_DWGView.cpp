// SPDX-License-Identifier: GPL-3.0-or-later
// DWG previews: the bitmap entries of the preview directory, and files that lie about offsets.
#include "common/DWGView.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace qb;

namespace {

// One record of the preview directory as makeDwg writes it. An override of -1 keeps the true
// offset or size of the data; a value from 0 up is written in its place, so a record can lie while
// its bytes stay intact. The overrides are 64 bits wide so that 0xFFFFFFF0 stays distinct from -1.
struct Entry {
    quint8 code;
    QByteArray data;
    qint64 startOverride = -1;
    qint64 sizeOverride = -1;
};

void put32(QByteArray &b, int at, quint32 v)
{
    // The four bytes must exist already, since nothing here grows the array; the address need not
    // be aligned.
    qToLittleEndian(v, b.data() + at);
}

// A 2 x 2 picture, 24 bits per pixel, bottom-up rows: blue, red / green, white (top row).
QByteArray bitmap24(quint32 clrUsed = 0)
{
    QByteArray b(40, '\0');
    put32(b, 0, 40);
    put32(b, 4, 2);
    put32(b, 8, 2);
    qToLittleEndian<quint16>(1, b.data() + 12);
    qToLittleEndian<quint16>(24, b.data() + 14);
    put32(b, 32, clrUsed);
    b.append(QByteArray(4 * 256, '\0')); // drawings carry a 256-entry table above 15 bits
    // Pixels are stored as blue, green, red, so ff0000 is blue. A row of 2 x 3 = 6 bytes is padded
    // to 8, the next multiple of four.
    b.append(QByteArray::fromHex("ff0000" "0000ff" "0000")); // bottom row: blue, red
    b.append(QByteArray::fromHex("00ff00" "ffffff" "0000")); // top row: green, white
    return b;
}

QByteArray makeDwg(const QList<Entry> &entries, qint8 countOverride = 0, qint64 imageOffsetOverride = -1)
{
    QByteArray file = "AC1015";
    file.append(QByteArray(20 - file.size(), '\0'));
    const int imageData = file.size();
    file.append(QByteArray(16, '\x5a')); // sentinel
    file.append(QByteArray(4, '\0'));
    // A countOverride of 0 means the real count, so a count of zero is made with an empty list.
    file.append(char(countOverride ? countOverride : qint8(entries.size())));
    const int table = file.size();
    file.append(QByteArray(9 * entries.size(), '\0'));
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        file[table + 9 * i] = char(e.code);
        // The size is read before the data is appended, so it is the offset where the data will
        // start: 20 + 16 + 4 + 1 + 9 = 50 for a single entry.
        put32(file, table + 9 * i + 1, quint32(e.startOverride >= 0 ? e.startOverride : file.size()));
        put32(file, table + 9 * i + 5, quint32(e.sizeOverride >= 0 ? e.sizeOverride : e.data.size()));
        file.append(e.data);
    }
    put32(file, 13, quint32(imageOffsetOverride >= 0 ? imageOffsetOverride : imageData));
    return file;
}

} // namespace

class TestDWGView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previews_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<bool>("throws");
        QByteArray other = bitmap24();
        put32(other, 4, 1); // a 1 x 2 picture: the later entry wins
        // The data starts at 50, and 50 + 0xFFFFFFF0 wraps in 32 bits to 34, which lies inside the
        // file. The row catches a reader that adds the two in 32 bits.
        const QByteArray huge = makeDwg({{2, bitmap24(), -1, 0xFFFFFFF0}});
        QTest::newRow("bitmap") << makeDwg({{1, "hdr"}, {2, bitmap24()}}) << true << false;
        QTest::newRow("metafile only") << makeDwg({{3, QByteArray(60, 'x')}}) << false << false;
        QTest::newRow("no entries") << makeDwg({}) << false << false;
        // The count is a signed byte: -3 has to mean no entries, not 253 of them, and is no error.
        QTest::newRow("negative count") << makeDwg({{2, bitmap24()}}, qint8(-3)) << false << false;
        // 127 records of 9 bytes from offset 41 would end at 1184, but the file has 1130 bytes.
        QTest::newRow("table past end") << makeDwg({{2, bitmap24()}}, 127) << false << true;
        QTest::newRow("image offset past end") << makeDwg({{2, bitmap24()}}, 0, 0x7fffffff) << false << true;
        QTest::newRow("entry size past end") << huge << false << true;
        QTest::newRow("entry start past end") << makeDwg({{2, bitmap24(), 0xFFFFFF00}}) << false << true;
        QTest::newRow("short file") << QByteArray("AC1015\0\0", 8) << false << true;
        // The directory states the shortened size truthfully, so nothing is thrown; the bitmap
        // alone is refused.
        QTest::newRow("rows missing") << makeDwg({{2, bitmap24().chopped(8)}}) << false << false;
        QTest::newRow("bad bit count") << makeDwg({{2, bitmap24().replace(14, 1, "\x07")}}) << false << false;
    }
    void previews()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, hasImage);
        QFETCH(bool, throws);
        QBuffer buf(&file);
        buf.open(QIODevice::ReadOnly);
        QString version;
        QImage image;
        bool threw = false;
        try {
            TDWGView::readPreview(buf, version, image);
        } catch (const TDWGReadError &) {
            threw = true;
        }
        QCOMPARE(threw, throws);
        QCOMPARE(!image.isNull(), hasImage);
        if (hasImage) {
            QCOMPARE(version, QString("AC1015"));
            QCOMPARE(image.size(), QSize(2, 2));
            // Row 1 of the image is the bottom one, which the file stores first.
            QCOMPARE(image.pixelColor(0, 1), QColor(Qt::blue));
            QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));
            QCOMPARE(image.pixelColor(0, 0), QColor(Qt::green));
        }
    }

    void fileAndLabel()
    {
        QByteArray other = bitmap24();
        put32(other, 4, 1);
        put32(other, 8, 1);
        QTemporaryDir dir;
        QFile f(dir.filePath("a.dwg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(makeDwg({{2, bitmap24()}, {2, other}}));
        f.close();
        QLabel label;
        TDWGView view;
        // The label is attached before the file is set, because the release name is expected in it
        // straight after that call.
        view.VersionLable = &label;
        view.setDWGFile(f.fileName());
        QCOMPARE(view.DWGVersion, QString("AC1015"));
        QCOMPARE(label.text(), QString("AutoCAD R2000"));
        QCOMPARE(view.Image.size(), QSize(1, 1)); // the later bitmap replaces the earlier one
        QCOMPARE(TDWGView::releaseName("AC1032"), QString("AutoCAD R2018"));
        QCOMPARE(TDWGView::releaseName("AC9999"), QString("AutoCAD"));
        QVERIFY_THROWS_EXCEPTION(TDWGReadError, view.setDWGFile(dir.filePath("missing.dwg")));
    }
};

QTEST_MAIN(TestDWGView)
#include "tst_DWGView.moc"
