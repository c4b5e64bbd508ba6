// SPDX-License-Identifier: GPL-3.0-or-later
// Picture files read by the format their content names: no image-format plug-in or PDF library is
// loaded for a file that only bears a picture's name, and the launcher's icon files are written
// and read without the plug-ins.
#include "common/ImageExtract.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/ImageFileFormat.h"
#include "tests/MappedFiles.h"
#include "tests/TestFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;
using qbtest::mappedFiles;
using qbtest::writeFile;

namespace
{

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class tst_ImageFileFormat : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // First, before any test reads a real picture: files named as pictures and PDFs that hold
    // none (a folder of such files passes under the cover flow as the window starts).
    void filesThatOnlyBearTheNameLoadNothing()
    {
        QVERIFY(m_dir.isValid());
        const QStringList names{"a.jpg", "b.png", "c.gif", "d.pdf", "e.ico", "f.tga"};
        for (const QString &name : names) {
            const QString path = m_dir.filePath(name);
            writeFile(path, QByteArray(3000, 'x'));
            TThumbRequestFormats f;
            f.Width = f.Height = 128;
            f.AllowIcon = false;
            QVERIFY2(!ExtractShellThumbnail(path, f), qPrintable(name));
            QString size;
            TThumbRequestFormats g;
            g.Width = g.Height = 128;
            QVERIFY2(!ExtractImageFileThumbnail(path, size, g), qPrintable(name));
            QVERIFY2(readImageFile(path).isNull(), qPrintable(name));
        }
        // Those of formats without a signature may be loaded (TGA); none other, and no PDF library.
        for (const char *other :
             {"libqjpeg", "libqgif", "libqtiff", "libqwebp", "libqmng", "libqicns", "libqwbmp", "poppler"})
            QVERIFY2(mappedFiles(QString::fromLatin1(other)).isEmpty(),
                     qPrintable(mappedFiles(QString::fromLatin1(other)).join(u' ')));
    }

    void formatOfContent_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n....", 12) << QByteArray("png");
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0..JFIF") << QByteArray("jpeg");
        QTest::newRow("gif") << QByteArray("GIF89a....") << QByteArray("gif");
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << QByteArray("webp");
        QTest::newRow("riff, not webp") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << QByteArray();
        QTest::newRow("tiff, little end") << QByteArray("II*\0....", 8) << QByteArray("tiff");
        QTest::newRow("icon") << QByteArray("\0\0\1\0\1\0", 6) << QByteArray("ico");
        QTest::newRow("pgm") << QByteArray("P5\n2 2\n255\n") << QByteArray("pgm");
        QTest::newRow("ppm, text") << QByteArray("P3 2 2 255") << QByteArray("ppm");
        QTest::newRow("svg after a prolog")
            << QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=") << QByteArray("svg");
        QTest::newRow("compressed svg is guessed") << QByteArray("\x1f\x8b\x08\0", 4) << QByteArray();
        QTest::newRow("svg tag after binary bytes") << QByteArray("\0\0<svg", 6) << QByteArray();
        QTest::newRow("text") << QByteArray("just words") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void formatOfContent()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, format);
        QBuffer buffer(&head);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(imageFormatOfContent(buffer), format);
        QCOMPARE(buffer.pos(), 0); // peeked, not read
    }

    // The content decides: a PNG named .jpg is read; a format without a signature is read by
    // its name.
    void contentDecidesNameHelps()
    {
        QImage red(8, 4, QImage::Format_ARGB32);
        red.fill(Qt::red);
        const QString misnamed = m_dir.filePath("really-a-png.jpg");
        writeFile(misnamed, pngOf(red));
        QCOMPARE(readImageFile(misnamed).size(), QSize(8, 4));
        const QString xbm = m_dir.filePath("plain.xbm");
        QVERIFY(red.save(xbm, "xbm"));
        QCOMPARE(readImageFile(xbm).size(), QSize(8, 4));
    }

    // The launcher's icon cache: what is written is read back pixel for pixel (alpha kept), by
    // this reader and by Qt's icon plug-in, as other programs read it.
    void iconFilesRoundTrip_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("16") << QSize(16, 16);
        QTest::newRow("odd width, mask rows padded") << QSize(33, 20);
        QTest::newRow("256, stored as 0") << QSize(256, 256);
    }
    void iconFilesRoundTrip()
    {
        QFETCH(QSize, size);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(10, 200, 30, 128));
            p.fillRect(QRect(size.width() / 2, 0, 1, 1), QColor(0, 0, 255));
        }
        const QByteArray ico = iconFileOf(image);
        QVERIFY(!ico.isEmpty());
        // A name that is no UTF-8 (bytes 0xE9, 0xFF), as file names are bytes.
        const QString path = fileNameFromBytes(QFile::encodeName(m_dir.path()) + "/ic\xe9n-\xff" +
                                               QByteArray::number(size.width()) + ".ico");
        QCOMPARE(fileprim::writeWholeFile(path, ico), 0);
        const QImage ours = readImageFile(path);
        QCOMPARE(ours.convertToFormat(QImage::Format_ARGB32), image);
        QFile file;
        QVERIFY(openFileForReading(file, path));
        QImageReader theirs(&file, "ico");
        const QImage read = theirs.read();
        QVERIFY2(!read.isNull(), qPrintable(theirs.errorString()));
        QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), image);
        QVERIFY(iconFileOf(QImage(257, 16, QImage::Format_ARGB32)).isEmpty());
        QVERIFY(iconFileOf(QImage()).isEmpty());
    }

    // Icon files of other makers: a picture the plain reader does not take (here 8-bit) is read by
    // the icon plug-in; an index past the pictures gives nothing; a cut file gives nothing.
    void otherIconFiles()
    {
        QImage image(16, 16, QImage::Format_Indexed8);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 0)});
        image.fill(1);
        const QString path = m_dir.filePath("eight-bit.ico");
        QVERIFY(image.save(path, "ico"));
        QCOMPARE(readImageFile(path).pixel(3, 3), qRgb(255, 255, 0));
        QVERIFY(readImageFile(path, 1).isNull());
        QByteArray cut = iconFileOf(QImage(16, 16, QImage::Format_ARGB32));
        cut.chop(100);
        const QString cutPath = m_dir.filePath("cut.ico");
        writeFile(cutPath, cut);
        QVERIFY(readImageFile(cutPath).isNull());
    }
};

QTEST_MAIN(tst_ImageFileFormat)
#include "tst_ImageFileFormat.moc"
