// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ImageFileFormat.h"

#include "platform/FileName.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <cstring>

namespace qb
{

namespace
{

// The marker may follow an XML prolog or comments, so it is searched for in the whole head. A NUL
// before it means binary data that merely contains the same four characters.
bool isSvgText(const QByteArray &head)
{
    const qsizetype svg = head.indexOf("<svg");
    return svg >= 0 && !head.left(svg).contains('\0');
}

constexpr int IconDirSize = 6, IconEntrySize = 16, BitmapHeaderSize = 40;

// One bit per pixel, each row padded to a multiple of 4 bytes: a width of 33 gives (33 + 31) / 32
// * 4 = 8.
int maskRowBytes(int width)
{
    return (width + 31) / 32 * 4;
}

// Picture `index` of an icon file when it is a PNG or a 32-bit bitmap (as iconFileOf writes);
// null for other kinds of pictures (read by the icon plug-in) and for no icon file.
QImage plainPictureInIconFile(QIODevice &device, int index)
{
    // The directory is read with peek, so the early returns below leave the device where it was,
    // at the start of the file.
    const QByteArray dir = device.peek(IconDirSize);
    if (index < 0 || dir.size() < IconDirSize || qFromLittleEndian<quint16>(dir.constData() + 4) <= index)
        return {};
    const QByteArray head = device.peek(IconDirSize + IconEntrySize * (index + 1));
    if (head.size() < IconDirSize + IconEntrySize * (index + 1))
        return {};
    const char *entry = head.constData() + IconDirSize + IconEntrySize * index;
    const quint32 size = qFromLittleEndian<quint32>(entry + 8);
    const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
    // The size is compared with what is left after the offset, not added to it, so that no sum of
    // two values from the file can wrap. The 64 MiB cap bounds what read() may allocate for one
    // picture.
    if (offset > quint64(device.size()) || size > quint64(device.size()) - offset || size > (64u << 20) ||
        !device.seek(offset))
        return {};
    const QByteArray data = device.read(size);
    // Back to the start: when this function returns null, readImageFile hands the same device to a
    // QImageReader, which must see the file from its first byte.
    device.seek(0);
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QImage::fromData(data, "PNG");
    if (data.size() < BitmapHeaderSize || qFromLittleEndian<quint32>(data.constData()) != BitmapHeaderSize)
        return {};
    const qint32 width = qFromLittleEndian<qint32>(data.constData() + 4);
    // The stored height counts the colour rows and the mask rows together: a 32-pixel picture says
    // 64.
    const qint32 height = qFromLittleEndian<qint32>(data.constData() + 8) / 2; // colours, then the mask
    const quint16 bits = qFromLittleEndian<quint16>(data.constData() + 14);
    const quint32 compression = qFromLittleEndian<quint32>(data.constData() + 16);
    // A negative height, another depth or a compressed bitmap is left to the plug-in. The limit of
    // 256 also keeps the products below small.
    if (bits != 32 || compression != 0 || width <= 0 || height <= 0 || width > 256 || height > 256 ||
        data.size() < BitmapHeaderSize + qint64(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) // bottom row first
        memcpy(image.scanLine(height - 1 - y), data.constData() + BitmapHeaderSize + qint64(y) * width * 4,
               size_t(width) * 4);
    return image;
}

} // namespace

QByteArray imageFormatOfContent(QIODevice &device)
{
    const QByteArray head = device.peek(4096);
    struct Signature {
        const char *bytes;
        int size;
        const char *format;
    };
    // The lengths are written out because some signatures contain NUL bytes, at which a length
    // taken from the C string would stop short.
    static const Signature signatures[] = {
        {"\x89PNG\r\n\x1a\n", 8, "png"},
        {"\xff\xd8\xff", 3, "jpeg"},
        {"GIF87a", 6, "gif"},
        {"GIF89a", 6, "gif"},
        {"BM", 2, "bmp"},
        {"II*\0", 4, "tiff"},
        {"MM\0*", 4, "tiff"},
        {"\0\0\1\0", 4, "ico"},
        {"\0\0\2\0", 4, "cur"},
        {"icns", 4, "icns"},
        {"\x8aMNG\r\n\x1a\n", 8, "mng"},
        {"qoif", 4, "qoi"},
        {"/* XPM */", 9, "xpm"},
    };
    for (const Signature &s : signatures)
        if (head.startsWith(QByteArray::fromRawData(s.bytes, s.size)))
            return QByteArray(s.format);
    // RIFF is a container that sound and video files use too. Bytes 4 to 7 are its length, and the
    // kind of content follows at byte 8.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    // Netpbm: P1 to P6 then white space.
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && QChar(head[2]).isSpace()) {
        static const char *const netpbm[] = {"pbm", "pgm", "ppm"};
        // Each format has a text and a binary variant three digits apart: P2 and P5 both give
        // index 1, "pgm".
        return QByteArray(netpbm[(head[1] - '1') % 3]);
    }
    if (head.startsWith("\x1f\x8b"))
        return {}; // compressed: an SVGZ, or another kind
    // Tried after the signatures, because it searches the head instead of testing its beginning: a
    // file already known by its first bytes is not taken for SVG over text inside it.
    if (isSvgText(head))
        return QByteArrayLiteral("svg");
    return {};
}

bool nameImageFormat(QImageReader &reader, QIODevice &device, const QByteArray &fallback)
{
    QByteArray format = imageFormatOfContent(device);
    if (format.isEmpty() && !fallback.isEmpty()) {
        // A file of a format that always begins with its signature, and that does not, is none.
        static const QByteArrayList withSignature{"png", "jpg",  "jpeg", "jpe", "gif", "bmp",  "dib",
                                                  "tif", "tiff", "webp", "ico", "cur", "icns", "mng",
                                                  "qoi", "xpm",  "pbm",  "pgm", "ppm", "pnm"};
        // Reached only when the content named no format, so a "photo.jpg" that holds a web page is
        // refused here, before any plug-in is asked.
        if (withSignature.contains(fallback.toLower()))
            return false;
        format = fallback;
    }
    // With detection left on, the reader would treat the format as a first hint and go on to other
    // plug-ins when that one declines.
    if (!format.isEmpty()) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
    return true;
}

QByteArray iconFileOf(const QImage &image)
{
    // A directory entry has one byte for each side, so 256 is the largest size it can express.
    if (image.isNull() || image.width() > 256 || image.height() > 256)
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    const int colours = w * h * 4, mask = maskRowBytes(w) * h;
    // Zero-filled, so the fields not set below (reserved bytes, compression, palette counts) are
    // already 0, and so are the mask bits of visible pixels. A 16 x 16 image takes 6 + 16 + 40 +
    // 1024 + 64 = 1150 bytes.
    QByteArray ico(IconDirSize + IconEntrySize + BitmapHeaderSize + colours + mask, '\0');
    char *d = ico.data();
    qToLittleEndian<quint16>(1, d + 2); // an icon, not a cursor
    qToLittleEndian<quint16>(1, d + 4); // one picture
    char *e = d + IconDirSize;
    e[0] = char(w & 0xFF); // 0 stands for 256
    e[1] = char(h & 0xFF);
    qToLittleEndian<quint16>(1, e + 4);  // planes
    qToLittleEndian<quint16>(32, e + 6); // bits per pixel
    // The entry's size covers bitmap header, colours and mask; its offset is 22, just past the
    // directory and this single entry.
    qToLittleEndian<quint32>(quint32(BitmapHeaderSize + colours + mask), e + 8);
    qToLittleEndian<quint32>(quint32(IconDirSize + IconEntrySize), e + 12);
    char *b = e + IconEntrySize;
    qToLittleEndian<quint32>(BitmapHeaderSize, b);
    qToLittleEndian<qint32>(w, b + 4);
    // Doubled to count the mask rows as well; plainPictureInIconFile halves it again.
    qToLittleEndian<qint32>(h * 2, b + 8);
    qToLittleEndian<quint16>(1, b + 12);
    qToLittleEndian<quint16>(32, b + 14);
    qToLittleEndian<quint32>(quint32(colours + mask), b + 20);
    // Rows bottom first, each pixel blue, green, red, alpha: ARGB32's own order in memory.
    char *pixels = b + BitmapHeaderSize;
    for (int y = 0; y < h; ++y)
        memcpy(pixels + qint64(y) * w * 4, argb.constScanLine(h - 1 - y), size_t(w) * 4);
    // The mask, for readers without alpha: set where the picture is fully transparent.
    uchar *maskRows = reinterpret_cast<uchar *>(pixels + colours);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(h - 1 - y));
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1 of the
        // row.
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                maskRows[y * maskRowBytes(w) + x / 8] |= uchar(0x80 >> (x % 8));
    }
    return ico;
}

QImage readImageFile(const QString &path, int index)
{
    QFile file;
    if (!openFileForReading(file, path))
        return {};
    // Plain icon pictures are decoded here without loading a plug-in. A null result is no failure
    // yet: the reader below then tries the same file.
    if (imageFormatOfContent(file) == "ico")
        if (QImage picture = plainPictureInIconFile(file, index); !picture.isNull())
            return picture;
    QImageReader reader(&file);
    if (!nameImageFormat(reader, file, QFileInfo(path).suffix().toLower().toLatin1()))
        return {};
    // Picture 0 is read without a jump, since a format handler that cannot jump answers false even
    // for the first picture.
    if (index > 0 && !reader.jumpToImage(index))
        return {};
    return reader.read();
}

} // namespace qb
