// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails: the fit rule, the own reader, the freedesktop cache, PDF pages, plug-ins and the
// order of the sources; the PNG text reader of the cache.
#include "common/ImageExtract.h"
#include "common/clsQBXPluginManagment.h"
#include "common/libDrawing.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>
#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace qb;

// Runs the thumbnail functions on files made on the spot. The pictures, documents and the
// thumbnail cache share one temporary directory that lasts for the whole run, so tests use file
// names of their own where a cached entry left by another test would matter.
class TestImageExtract : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString picture(const QString &name, QSize size, QColor color)
    {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(color);
        const QString path = m_dir.filePath(name);
        // The format follows from the extension of the name. A failed write is only warned about
        // here; the test that uses the path then fails.
        QImageWriter writer(path);
        if (!writer.write(img))
            qWarning() << "cannot write" << path << writer.errorString();
        return path;
    }
    QString pdf(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The painter is declared after the writer and so is destroyed first, which ends the
        // painting; the file is complete once the function has returned.
        QPainter p(&writer);
        p.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::red);
        return path;
    }
    // A palette PNG of `bits` bits per pixel, all of it `color`, as other programs write them.
    QString palettePicture(const QString &name, QSize size, QColor color, int bits)
    {
        QImage img(size, bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
        // Index 0 is the wanted colour and index 1 is white. The fill below sets indices, not
        // colours, so the whole picture takes entry 0.
        img.setColorTable({color.rgb(), qRgb(255, 255, 255)});
        img.fill(0);
        const QString path = m_dir.filePath(name);
        if (!img.save(path, "png"))
            qWarning() << "cannot write" << path;
        return path;
    }
    // The bit depth and colour type of a PNG file's header.
    static QPair<int, int> pngKind(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // 8 bytes of signature, 4 of length, 4 of type, then width and height of 4 each make 24;
        // the bit depth and colour type are the next two bytes. A shorter file gives 0, 0.
        const QByteArray head = f.read(26);
        return head.size() == 26 ? qMakePair(int(quint8(head[24])), int(quint8(head[25]))) : QPair<int, int>();
    }
    // Every pixel of `image` is near `color`.
    static QString offColour(const QImage &image, const QColor &color)
    {
        // Returns an empty string when the picture matches, else the colour and place of the first
        // pixel that is more than 8 off in red, green or blue, so that a failed check can print
        // it. Transparency is not compared.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - color.red()) > 8 || qAbs(c.green() - color.green()) > 8 ||
                    qAbs(c.blue() - color.blue()) > 8)
                    return QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x).arg(y);
            }
        return {};
    }
    static TThumbRequestFormats wanted(int w, int h, bool allowIcon = false)
    {
        TThumbRequestFormats f;
        f.Width = w;
        f.Height = h;
        f.AllowIcon = allowIcon;
        return f;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be set before the first thumbnail is made: it puts the cache into the temporary
        // directory, so the user's own cache is neither read nor written.
        qputenv("XDG_CACHE_HOME", m_dir.filePath("cache").toUtf8());
        SetIExtractPriorOverride(0);
    }

    void fitRule_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        // The longer side decides: 100 / 4000 is 1/40, so the height becomes 1000 / 40 = 25.
        QTest::newRow("wide") << QSize(4000, 1000) << QSize(100, 100) << QSize(100, 25);
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(100, 100) << QSize(25, 100);
        QTest::newRow("never enlarged") << QSize(50, 40) << QSize(100, 100) << QSize(50, 40);
        // The width already fits, yet the picture has to shrink by 3 for its height: 80 / 3 =
        // 26.67, rounded to 27.
        QTest::newRow("height alone too big") << QSize(80, 300) << QSize(100, 100) << QSize(27, 100);
        // Half of 5 is 2.5 and goes to the even 2, while half of 7 in the next row is 3.5 and goes
        // to the even 4. Rounding halves upwards would fail here.
        QTest::newRow("half to even down") << QSize(10, 5) << QSize(5, 5) << QSize(5, 2);
        QTest::newRow("half to even up") << QSize(10, 7) << QSize(5, 5) << QSize(5, 4);
        // 2 / 30 would round to 0, which is no picture, so a side is held at 1 or more.
        QTest::newRow("side never 0") << QSize(3000, 2) << QSize(100, 100) << QSize(100, 1);
        // The expected value is the invalid size, -1 x -1, not 0 x 0.
        QTest::newRow("empty box") << QSize(10, 10) << QSize(0, 10) << QSize();
    }
    void fitRule()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QCOMPARE(ThumbnailFitSize(source, box), expected);
    }

    void ownReader_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("expected"); // invalid: no thumbnail
        QTest::addColumn<QString>("sizeText");
        // The picture is written while the table is built, so it exists when the row runs. 200 / 3
        // = 66.67 gives the height 67.
        QTest::newRow("png") << picture("a.png", {300, 200}, Qt::blue) << QSize(100, 67) << "300 x 200";
        // The capitals in the extension must not keep the file from being read.
        QTest::newRow("jpeg") << picture("b.JPG", {90, 120}, Qt::blue) << QSize(75, 100) << "90 x 120";
        QTest::newRow("small gif-less bmp") << picture("c.bmp", {20, 10}, Qt::blue) << QSize(20, 10) << "20 x 10";
        QTest::newRow("ico is left to the icon") << picture("d.ico", {32, 32}, Qt::blue) << QSize() << "";
        QTest::newRow("not a picture") << m_dir.filePath("e.txt") << QSize() << "";
        QTest::newRow("missing") << m_dir.filePath("none.png") << QSize() << "";
        // The file is closed by the destructor at the end of this function, so its bytes are on
        // disk before the first row runs.
        QFile bad(m_dir.filePath("bad.png"));
        bad.open(QIODevice::WriteOnly);
        bad.write("not a png at all");
        QTest::newRow("broken png") << bad.fileName() << QSize() << "";
    }
    void ownReader()
    {
        QFETCH(QString, path);
        QFETCH(QSize, expected);
        QFETCH(QString, sizeText);
        TThumbRequestFormats f = wanted(100, 100);
        QString text;
        QCOMPARE(ExtractImageFileThumbnail(path, text, f), expected.isValid());
        // The text gives the size of the source picture, not of the thumbnail, and stays empty
        // when there is none.
        QCOMPARE(text, sizeText);
        if (expected.isValid()) {
            QCOMPARE(f.Bitmap.size(), expected);
            // Width and Height go in as the box and come back as the size of the thumbnail.
            QCOMPARE(QSize(f.Width, f.Height), expected);
            const QColor c = f.Bitmap.pixelColor(expected.width() / 2, expected.height() / 2);
            QVERIFY2(c.blue() > 240 && c.red() < 16 && c.green() < 16, qPrintable(c.name())); // JPEG is lossy
        }
    }

    // SVG and QOI have readers of their own: the drawing rendered at its thumbnail size, the
    // QOI picture decoded whole; both by the fit rule, keeping transparency.
    void svgAndQoi_data()
    {
        // Makes the QOI bytes in memory, so that the rows can carry file contents for both formats
        // and the test writes them out in one way.
        const auto qoi = [](QSize size, QColor color) {
            QImage img(size, QImage::Format_ARGB32);
            img.fill(color);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QImageWriter(&buffer, "qoi").write(img);
            return buffer.data();
        };
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("size"); // invalid: no thumbnail
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QColor>("centre");
        const QByteArray green = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'>"
                                 "<rect width='400' height='200' fill='#00ff00'/></svg>";
        QTest::newRow("svg") << "s.svg" << green << QSize(100, 100) << QSize(100, 50) << "400 x 200"
                             << QColor(Qt::green);
        QTest::newRow("svg, upper-case extension")
            << "S.SVG" << green << QSize(100, 100) << QSize(100, 50) << "400 x 200" << QColor(Qt::green);
        // With neither width nor height given, the view box supplies the size: 300 x 600 in a box
        // of 100 gives 50 x 100.
        QTest::newRow("svg sized by its view box")
            << "v.svg"
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 300 600'>"
                          "<rect width='300' height='600' fill='#0000ff'/></svg>")
            << QSize(100, 100) << QSize(50, 100) << "300 x 600" << QColor(Qt::blue);
        QTest::newRow("small svg is not enlarged")
            << "small.svg"
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                          "<rect width='40' height='20' fill='#ff0000'/></svg>")
            << QSize(100, 100) << QSize(40, 20) << "40 x 20" << QColor(Qt::red);
        // Only a corner of 10 x 10 is painted, so the centre has to stay transparent instead of
        // being filled with a background.
        QTest::newRow("svg keeps its transparency")
            << "t.svg"
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                          "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/></svg>")
            << QSize(50, 50) << QSize(50, 50) << "100 x 100" << QColor(Qt::transparent);
        // The opening tag is never closed, so the text is not valid XML.
        QTest::newRow("broken svg") << "b.svg" << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'")
                                    << QSize(100, 100) << QSize() << "" << QColor();
        QTest::newRow("qoi") << "q.qoi" << qoi({40, 80}, Qt::red) << QSize(20, 20) << QSize(10, 20)
                             << "40 x 80" << QColor(Qt::red);
        QTest::newRow("small qoi is not enlarged") << "s.qoi" << qoi({8, 4}, Qt::blue) << QSize(20, 20)
                                                   << QSize(8, 4) << "8 x 4" << QColor(Qt::blue);
        // Four bytes of signature and ten zeros make up a full QOI header of 14 bytes, but one
        // that states a size of 0 x 0.
        QTest::newRow("broken qoi") << "b.qoi" << QByteArray("qoif") + QByteArray(10, '\0') << QSize(20, 20)
                                    << QSize() << "" << QColor();
    }
    void svgAndQoi()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, box);
        QFETCH(QSize, size);
        QFETCH(QString, sizeText);
        QFETCH(QColor, centre);
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed first, so the buffered bytes are in the file before it is opened by name.
        file.close();
        TThumbRequestFormats f = wanted(box.width(), box.height());
        QString text;
        QCOMPARE(ExtractImageFileThumbnail(file.fileName(), text, f), size.isValid());
        if (!size.isValid())
            return;
        QCOMPARE(f.Bitmap.size(), size);
        QCOMPARE(text, sizeText);
        const QColor c = f.Bitmap.pixelColor(size.width() / 2, size.height() / 2);
        QCOMPARE(c.alpha(), centre.alpha());
        // The colour of a fully transparent pixel carries no meaning, so it is compared only where
        // something is visible.
        if (centre.alpha() != 0)
            QCOMPARE(c.rgb(), centre.rgb());
    }

    // The extensions the decoders read: sorted, lower-case, without dot, each once.
    void decoderExtensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("listed");
        for (const char *ext : {"png", "jpg", "jpeg", "jpe", "bmp", "gif", "svg", "qoi"})
            QTest::newRow(ext) << QString(ext) << true;
        QTest::newRow("upper case") << "PNG" << false;
        QTest::newRow("with dot") << ".png" << false;
        QTest::newRow("text") << "txt" << false;
    }
    void decoderExtensions()
    {
        QFETCH(QString, extension);
        QFETCH(bool, listed);
        const QStringList &list = WICExtensions();
        QCOMPARE(list.contains(extension), listed);
        QVERIFY(std::is_sorted(list.begin(), list.end()));
        // Finds equal neighbours only, which is enough for spotting a duplicate because the list
        // was just shown to be sorted.
        QVERIFY(std::adjacent_find(list.begin(), list.end()) == list.end());
        for (const QString &ext : list)
            QVERIFY2(ext == ext.toLower() && !ext.contains('.') && !ext.isEmpty(), qPrintable(ext));
        for (const QString &ext : ImageExtensions()) // the loader's format names are all read too
            QVERIFY2(list.contains(ext), qPrintable(ext));
        // "jpe" names no format of its own: the file holds a JPEG.
        const QByteArray format = ImageExtensions().contains(extension) ? extension.toLatin1() : "jpeg";
        // The sample has to be written first, so formats that Qt has no writer for are left out of
        // this part.
        if (listed && QImageWriter::supportedImageFormats().contains(format)) { // such a file has a thumbnail
            QImage img(30, 10, QImage::Format_RGB32);
            img.fill(Qt::red);
            const QString path = m_dir.filePath("e." + extension);
            QVERIFY(QImageWriter(path, format).write(img));
            TThumbRequestFormats f = wanted(15, 15);
            QString text;
            QVERIFY(ExtractImageFileThumbnail(path, text, f));
            // 30 x 10 is halved to fit the box of 15, which gives 15 x 5.
            QCOMPARE(f.Bitmap.size(), QSize(15, 5));
        }
    }

    void iconWhenAskedAgainAcceptingIcons()
    {
        // A file with no picture of its own: only the second question, accepting icons, answers.
        QFile text(m_dir.filePath("plain.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("words");
        text.close();
        SetIExtractPriorOverride(0);
        TThumbRequestFormats f = wanted(48, 48, false);
        // With icons not accepted, the failure has to leave the request without a bitmap, so the
        // caller can see that it should ask again.
        QVERIFY(!BuildThumbnail({}, text.fileName(), f));
        QVERIFY(!f.HasBitmap());
        TThumbRequestFormats g = wanted(48, 48, true);
        QVERIFY(BuildThumbnail({}, text.fileName(), g));
        QVERIFY(g.AllowIcon);
        QCOMPARE(g.Bitmap.size(), QSize(48, 48));
        // The expected image comes from the registry itself, so the test holds whatever icon theme
        // is in use.
        QCOMPARE(g.Bitmap, IconRegistry::instance().image(IconRegistry::instance().indexOfPath(text.fileName()), 48));
    }

    void drawingsReachTheDrawingReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dwg") << "plan.dwg";
        QTest::newRow("dwf") << "plan.dwf";
        // The rows share the same contents and differ in the name, so it is the extension, in
        // either case, that leads to the drawing reader.
        QTest::newRow("dxf in capitals") << "plan.DXF";
    }

    void drawingsReachTheDrawingReader()
    {
        QFETCH(QString, name);
        // A drawing whose header carries a 2 x 2 bitmap preview (blue, red / green, white).
        QByteArray bmp(40, '\0');
        qToLittleEndian<quint32>(40, bmp.data());
        qToLittleEndian<quint32>(2, bmp.data() + 4);
        qToLittleEndian<quint32>(2, bmp.data() + 8);
        qToLittleEndian<quint16>(1, bmp.data() + 12);
        qToLittleEndian<quint16>(24, bmp.data() + 14);
        bmp.append(QByteArray(4 * 256, '\0'));
        bmp.append(QByteArray::fromHex("ff0000" "0000ff" "0000" "00ff00" "ffffff" "0000"));
        QByteArray file = "AC1015";
        file.append(QByteArray(14, '\0'));
        // The image block starts here, at 20. The offset is written into the header at byte 13
        // once the rest is in place.
        const int imageData = int(file.size());
        file.append(QByteArray(16, '\x5a'));
        file.append(QByteArray(4, '\0'));
        file.append(char(1));
        file.append(char(2)); // a bitmap entry
        QByteArray where(8, '\0');
        // The file has 42 bytes at this point, and these 8 bytes of offset and size still come
        // before the bitmap, so it starts at 50.
        qToLittleEndian<quint32>(quint32(file.size() + 8), where.data());
        qToLittleEndian<quint32>(quint32(bmp.size()), where.data() + 4);
        file.append(where);
        file.append(bmp);
        qToLittleEndian<quint32>(quint32(imageData), file.data() + 13);
        QFile drawing(m_dir.filePath(name));
        QVERIFY(drawing.open(QIODevice::WriteOnly));
        drawing.write(file);
        drawing.close();
        TThumbRequestFormats f = wanted(40, 40);
        QString sizeText;
        QVERIFY(ExtractImageFileThumbnail(drawing.fileName(), sizeText, f));
        QCOMPARE(sizeText, QString("2 x 2"));
        // A drawing without a preview gives nothing, and nothing breaks.
        QVERIFY(drawing.open(QIODevice::WriteOnly));
        drawing.write("  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n  0\nEOF\n");
        drawing.close();
        TThumbRequestFormats g = wanted(40, 40);
        QVERIFY(!ExtractImageFileThumbnail(drawing.fileName(), sizeText, g));
    }

    void desktopCacheWrittenAndRead()
    {
        const QString path = picture("big.png", {800, 400}, Qt::magenta);
        TThumbRequestFormats f = wanted(100, 100);
        QString text;
        QVERIFY(ExtractImageFileThumbnail(path, text, f));
        // The cache file is named after the MD5 of the encoded URI, so the name matches other
        // programs only if the encoding is the same byte for byte.
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        const QString cached = m_dir.filePath("cache/thumbnails/normal/") +
                               QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
        QCOMPARE(ThumbnailCachePath(path, 128), cached);
        QVERIFY(QFileInfo::exists(cached));
        // Thumbnails show what is in private files, so group and others must not be able to read
        // them.
        QCOMPARE(QFileInfo(cached).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QFile file(cached);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QHash<QString, QString> texts = ReadPngTextChunks(file);
        QCOMPARE(texts.value("Thumb::URI"), QString::fromLatin1(uri));
        // The time is kept in whole seconds; finer parts of the file's time are dropped before
        // comparing.
        QCOMPARE(texts.value("Thumb::MTime").toLongLong(), QFileInfo(path).lastModified().toSecsSinceEpoch());
        // The entry fills the cache's own box of 128, not the 100 asked for, so it can serve other
        // requests: 800 x 400 becomes 128 x 64.
        QCOMPARE(QImage(cached).size(), QSize(128, 64));

        QCOMPARE(ReadCachedThumbnail(path, {64, 64}).size(), QSize(64, 32));
        // A changed file makes the cached thumbnail stale.
        QFile touched(path);
        // Opened for reading and writing so that the contents are kept; the time alone is to
        // change.
        touched.open(QIODevice::ReadWrite);
        // The time moves an hour back, not forward. The entry has to be refused because the times
        // differ, and a check for a newer file would miss this.
        touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        touched.close();
        QVERIFY(ReadCachedThumbnail(path, {64, 64}).isNull());
        // Small pictures are not cached: they are their own thumbnail.
        const QString small = picture("small.png", {60, 60}, Qt::magenta);
        // 60 x 60 already fits the box of 100, so the function reports that nothing was written.
        QVERIFY(!WriteCachedThumbnail(small, QImage(small), {100, 100}));
    }

    // One-bit and 8-bit palette pictures larger than the thumbnail come out in their colours,
    // in the thumbnail and in the cache entry other programs read too.
    void palettePicturesKeepTheirColours_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::newRow("1-bit, wide") << 1 << QSize(400, 100) << QSize(100, 100);
        // A box of 200 is more than the normal cache's 128, so this row goes through the large one
        // of 256.
        QTest::newRow("1-bit, large cache") << 1 << QSize(600, 300) << QSize(200, 200);
        QTest::newRow("8-bit") << 8 << QSize(400, 100) << QSize(100, 100);
    }
    void palettePicturesKeepTheirColours()
    {
        QFETCH(int, bits);
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        const QColor green(0, 128, 0);
        const QString path = palettePicture(QStringLiteral("palette-%1-%2.png").arg(bits).arg(size.width()), size, green, bits);
        // Makes sure that the sample really is a palette file of this depth; otherwise the test
        // would pass without trying anything. Colour type 3 is a palette.
        QCOMPARE(pngKind(path), qMakePair(bits, 3)); // palette, as other programs write it
        TThumbRequestFormats f = wanted(box.width(), box.height());
        QString text;
        QVERIFY(ExtractImageFileThumbnail(path, text, f));
        QCOMPARE(f.Bitmap.size(), ThumbnailFitSize(size, box));
        // Blending palette indices in place of colours while scaling would show here as pixels far
        // from the green.
        QVERIFY2(offColour(f.Bitmap, green).isEmpty(), qPrintable(offColour(f.Bitmap, green)));
        const QString cached = ThumbnailCachePath(path, box.width() <= 128 ? 128 : 256);
        QVERIFY(QFileInfo::exists(cached));
        const QImage entry(cached);
        // The cache entry is checked apart from the returned bitmap, as one could be right and the
        // other wrong.
        QVERIFY2(offColour(entry, green).isEmpty(), qPrintable(offColour(entry, green)));
    }

    // An entry an older version of this program drew is drawn again; another program's entry is
    // taken as it is.
    void outdatedOwnEntriesAreRedrawn_data()
    {
        QTest::addColumn<QByteArray>("software");
        QTest::addColumn<bool>("redrawn");
        QTest::newRow("first version of ours") << QByteArray("Quillbarrow") << true;
        QTest::newRow("older generation") << QByteArray("Quillbarrow 0.9 thumbnails 1") << true;
        QTest::newRow("another program") << QByteArray("GNOME::ThumbnailFactory") << false;
        QTest::newRow("no maker") << QByteArray() << false;
    }
    void outdatedOwnEntriesAreRedrawn()
    {
        QFETCH(QByteArray, software);
        QFETCH(bool, redrawn);
        // The row's name goes into the file name, so each row has its own picture and its own
        // cache entry.
        const QString path = picture(QStringLiteral("redraw-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')),
                                     {400, 100}, Qt::green);
        // A grey entry that is right in all but its maker (its text chunks put in by hand: Qt's
        // writer leaves out keys with ":").
        QImage grey(128, 32, QImage::Format_RGB32);
        // The source is green and the entry grey, so the colour of the result tells which of the
        // two it came from. 128 x 32 is what 400 x 100 becomes in a box of 128.
        grey.fill(Qt::gray);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(grey.save(&buffer, "png"));
        const auto textChunk = [](const QByteArray &key, const QByteArray &value) {
            const QByteArray body = "tEXt" + key + '\0' + value;
            // The checksum covers the type and the data but not the length. It is the usual
            // CRC-32: it starts with all bits set, works from the lowest bit up and is inverted at
            // the end.
            quint32 crc = 0xffffffffu;
            for (const char byte : body) {
                crc ^= quint8(byte);
                // The subtraction gives all ones when the lowest bit is set and zero otherwise, so
                // the polynomial is mixed in only for a set bit, without a branch.
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }
            QByteArray c(4, '\0'), end(4, '\0');
            // The stored length counts the data alone, so the 4 bytes of the type are taken off.
            qToBigEndian<quint32>(quint32(body.size() - 4), c.data());
            qToBigEndian<quint32>(~crc, end.data());
            return c + body + end;
        };
        QByteArray texts = textChunk("Thumb::URI", QUrl::fromLocalFile(path).toEncoded()) +
                           textChunk("Thumb::MTime", QByteArray::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        if (!software.isEmpty())
            texts += textChunk("Software", software);
        // 8 bytes of signature and a header chunk of 4 + 4 + 13 + 4 make 33. The texts have to
        // stand before the picture data, as the reader ignores those after it.
        png.insert(33, texts); // after the signature and the header chunk
        const QString cached = ThumbnailCachePath(path, 128);
        // The cache directory may not exist yet if this test is run by itself.
        QVERIFY(QDir().mkpath(QFileInfo(cached).path()));
        QFile out(cached);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(png), png.size());
        out.close();

        // The cache comes first (as the window's default order has it).
        TThumbRequestFormats f = wanted(100, 100);
        QVERIFY(BuildThumbnail(PIDL(), path, f));
        // The thumbnail is 100 x 25, so this is about its centre.
        const QColor seen = f.Bitmap.pixelColor(50, 12);
        QCOMPARE(seen == QColor(Qt::green), redrawn);
        QFile entry(cached);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString maker = ReadPngTextChunks(entry).value(QStringLiteral("Software"));
        // A redrawn entry must also be saved with the current maker, or it would be drawn again on
        // each request. An entry that was accepted keeps the maker it had.
        if (redrawn)
            QVERIFY2(maker.startsWith(QLatin1String("Quillbarrow ")) && maker.contains(QLatin1String(" thumbnails ")),
                     qPrintable(maker));
        else
            QCOMPARE(maker, QString::fromLatin1(software));
    }

    void namesThatAreNotUtf8()
    {
        // A picture whose name holds bytes that are no UTF-8: read, cached and found again under
        // the URI of its own bytes, as the other desktop programs key it.
        QImage image(800, 400, QImage::Format_RGB32);
        image.fill(Qt::cyan);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "png"));
        // The byte e9 would begin a sequence of three bytes in UTF-8, but a space follows, so the
        // name cannot be decoded.
        const QByteArray bytes = fileNameToBytes(m_dir.path()) + "/caf\xe9 [1].png";
        // Created with the system call so that exactly these bytes become the name, with no
        // conversion by Qt in between.
        const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, png.constData(), size_t(png.size())), ssize_t(png.size()));
        ::close(fd);
        // The string form has to turn back into the same bytes, or the file could not be opened
        // through it.
        const QString path = fileNameFromBytes(bytes);
        TThumbRequestFormats f = wanted(100, 100);
        QString text;
        QVERIFY(ExtractImageFileThumbnail(path, text, f));
        QCOMPARE(text, QString("800 x 400"));
        // The raw byte becomes %E9, the space %20 and the brackets %5B and %5D. Going through
        // UTF-8 would give another URI and so another cache name.
        const QByteArray uri = "file://" + fileNameToBytes(m_dir.path()) + "/caf%E9%20%5B1%5D.png";
        QFile cached(ThumbnailCachePath(path, 128));
        QCOMPARE(QFileInfo(cached).fileName(), QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png");
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(ReadPngTextChunks(cached).value("Thumb::URI"), QString::fromLatin1(uri));
        QCOMPARE(ReadCachedThumbnail(path, {64, 64}).size(), QSize(64, 32));
    }

    void pdfFirstPage()
    {
        const QString path = pdf("doc.pdf");
        TThumbRequestFormats f = wanted(100, 100);
        QVERIFY(ExtractShellThumbnail(path, f));
        QCOMPARE(f.Bitmap.height(), 100);
        // 210 x 297 mm at a height of 100 gives 70.7, so 71; one pixel either way is allowed for
        // rounding.
        QVERIFY(qAbs(f.Bitmap.width() - 71) <= 1); // A4 portrait
        const QColor c = f.Bitmap.pixelColor(f.Bitmap.width() / 2, 50);
        QVERIFY2(c.red() > 200 && c.green() < 60, qPrintable(c.name()));
        QVERIFY(QFileInfo::exists(ThumbnailCachePath(path, 128)));
        QFile broken(m_dir.filePath("broken.pdf"));
        broken.open(QIODevice::WriteOnly);
        // Begins like a PDF but holds no pages, so the failure has to come from reading it and not
        // from its name.
        broken.write("%PDF-1.4 nothing");
        broken.close();
        TThumbRequestFormats g = wanted(100, 100);
        QVERIFY(!ExtractShellThumbnail(broken.fileName(), g));
    }

    void sourcesFollowTheSetting()
    {
        const QString doc = pdf("order.pdf");
        // Own reader only: the PDF gives nothing, unless an icon may stand in (then the desktop is asked).
        SetIExtractPriorOverride(2);
        TThumbRequestFormats f = wanted(50, 50, false);
        // The own reader does not take PDFs, and under this setting nothing else is asked.
        QVERIFY(!BuildThumbnail({}, doc, f));
        TThumbRequestFormats g = wanted(50, 50, true);
        QVERIFY(BuildThumbnail({}, doc, g));
        QVERIFY(g.AllowIcon);
        QVERIFY(g.HasBitmap());
        SetIExtractPriorOverride(7);
        TThumbRequestFormats h = wanted(50, 50, false);
        // A picture that the own reader would take gives nothing under this value, so no source is
        // asked at all.
        QVERIFY(!BuildThumbnail({}, picture("any.png", {10, 10}, Qt::red), h));
        SetIExtractPriorOverride(1);
        TThumbRequestFormats i = wanted(50, 50, false);
        QVERIFY(BuildThumbnail({}, doc, i));
        // The override is shared by the whole process, so the value the other tests expect is put
        // back.
        SetIExtractPriorOverride(0);
    }

    void pluginsComeFirst()
    {
        auto manager = std::make_unique<TQBPluginManagment>();
        QVERIFY(manager->TestAndHandleQBX(QStringLiteral(QB_BIN_DIR "/qbxtest/red.so"), {".png"}));
        // The manager is handed over for good; from here on BuildThumbnail finds it through the
        // global.
        setQBPluginManager(std::move(manager));
        TThumbRequestFormats f = wanted(40, 30);
        QVERIFY(BuildThumbnail({}, picture("plug.png", {300, 300}, Qt::blue), f));
        // The fit rule would make 300 x 300 into 30 x 30. The full box and the red colour both
        // show that the plug-in answered and not the own reader.
        QCOMPARE(f.Bitmap.size(), QSize(40, 30));
        QCOMPARE(f.Bitmap.pixelColor(0, 0), QColor(Qt::red));
        // Takes the plug-in out again, or later thumbnails of PNG files would come from it too.
        setQBPluginManager(nullptr);
    }

    void pngTextReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("uri");
        const QByteArray sig("\x89PNG\r\n\x1a\n", 8);
        // Makes a chunk whose length can be false; an override of 0 means the real length. The
        // checksum is left as four zeros, so the rows that expect a URI need a reader that does
        // not reject a chunk for it.
        auto chunk = [](const QByteArray &type, const QByteArray &data, quint32 lengthOverride = 0) {
            QByteArray c(4, '\0');
            qToBigEndian<quint32>(lengthOverride ? lengthOverride : quint32(data.size()), c.data());
            return c + type + data + QByteArray(4, '\0');
        };
        // The length is given because the text holds a zero byte, which would end it otherwise: 10
        // + 1 + 9 = 20.
        const QByteArray text = chunk("tEXt", QByteArray("Thumb::URI\0file:///a", 20));
        // The five zeros are the end of the key, the compression flag, the method, and the ends of
        // an empty language and an empty translated key.
        const QByteArray itxt = chunk("iTXt", QByteArray("Thumb::URI\0\0\0\0\0file:///\xc3\xa9", 25));
        QTest::newRow("tEXt") << sig + chunk("IHDR", QByteArray(13, 0)) + text + chunk("IEND", {}) << "file:///a";
        QTest::newRow("iTXt utf-8") << sig + itxt + chunk("IEND", {}) << QString::fromUtf8("file:///\xc3\xa9");
        // qCompress puts the unpacked size in 4 bytes in front of the stream; PNG does not have
        // them, so they are cut off.
        const QByteArray zipped = qCompress(QByteArray("file:///z")).mid(4); // a bare zlib stream
        QTest::newRow("zTXt") << sig + chunk("zTXt", QByteArray("Thumb::URI\0\0", 12) + zipped) + chunk("IEND", {}) << "file:///z";
        // 8 MiB of one letter pack into a few kilobytes, so the reader has to limit what it
        // unpacks and not just the length of the chunk.
        const QByteArray bomb = qCompress(QByteArray(8 << 20, 'a')).mid(4);
        QTest::newRow("zTXt too large inflated") << sig + chunk("zTXt", QByteArray("Thumb::URI\0\0", 12) + bomb) << "";
        QTest::newRow("after IDAT ignored") << sig + chunk("IDAT", "x") + text << "";
        QTest::newRow("no signature") << text << "";
        // Cutting 6 bytes removes the checksum and the last two bytes of the text, so a shortened
        // URI must not be returned.
        QTest::newRow("truncated") << sig + text.left(text.size() - 6) << "";
        QTest::newRow("length past end") << sig + chunk("tEXt", "k\0v", 0x10000000) << "";
        // Read as a signed 32-bit number this length is -16, which would move the reader
        // backwards.
        QTest::newRow("length over 2^31") << sig + chunk("zzzz", "", 0xfffffff0u) << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void pngTextReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, uri);
        // A key that is not there gives an empty string, so the rows expecting "" require that no
        // URI was found and that reading came to an end.
        QCOMPARE(ReadPngTextChunks(bytes).value("Thumb::URI"), uri);
    }
};

QTEST_MAIN(TestImageExtract)
#include "tst_ImageExtract.moc"
