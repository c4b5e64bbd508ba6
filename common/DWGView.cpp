// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap preview that DWG drawings carry in their header.
#include "common/DWGView.h"

#include "platform/FileName.h"

#include <QFile>
#include <QLabel>
#include <QtEndian>

namespace qb {

namespace {

// The BMP reader would allocate whatever the header claims; a preview is a small picture.
constexpr qint64 MaxPreviewPixels = 16 * 1024 * 1024;
constexpr qint64 MaxPreviewBytes = 64 * 1024 * 1024;

// Returns exactly `size` bytes or throws, so callers may index the result without checking its
// length. The sum cannot overflow, as the offsets and sizes passed in come from 32-bit fields or
// small constants.
QByteArray readExactly(QIODevice &device, qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0 || offset + size > device.size() || !device.seek(offset))
        throw TDWGReadError("DWG preview directory points outside the file");
    QByteArray bytes = device.read(size);
    if (bytes.size() != size)
        throw TDWGReadError("DWG file could not be read");
    return bytes;
}

template <typename T> T le(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

// Builds a BMP file in memory from a bitmap entry (header, colour table and rows) and decodes it;
// a null image when the entry is not a picture we can trust.
QImage decodeBitmapEntry(const QByteArray &entry)
{
    constexpr int InfoSize = 40;
    if (entry.size() < InfoSize)
        return {};
    const qint32 width = le<qint32>(entry, 4);
    const qint32 height = le<qint32>(entry, 8);
    const quint16 bitCount = le<quint16>(entry, 14);
    const quint32 compression = le<quint32>(entry, 16);
    const quint32 clrUsed = le<quint32>(entry, 32);
    // A negative height is allowed, as it marks a BMP stored from the top row down. The lowest
    // qint32 is refused because its magnitude does not fit a qint32.
    if (width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min())
        return {};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return {};
    const qint64 absHeight = qAbs(qint64(height));
    if (qint64(width) * absHeight > MaxPreviewPixels)
        return {};
    // As drawings store it: biClrUsed entries, or 2^bitCount, and 256 above 15 bits per pixel.
    qint64 colours = clrUsed ? qint64(clrUsed) : (qint64(1) << bitCount);
    if (bitCount > 15)
        colours = 256;
    // Four bytes per colour: 8 bits with biClrUsed 0 gives 256 colours and 1024 bytes, so the
    // entry must hold at least 1064 bytes.
    const qint64 tableBytes = 4 * colours;
    if (InfoSize + tableBytes > entry.size())
        return {};
    const qint64 pixelBytes = entry.size() - InfoSize - tableBytes;
    // Rows are padded to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, (2424 + 31) / 32
    // = 76 words, so 304 bytes for 303 bytes of colour.
    const qint64 rowBytes = ((qint64(width) * bitCount + 31) / 32) * 4;
    // The row length follows from the header only for uncompressed data; the rest is left to the
    // BMP reader to accept or refuse.
    if (compression == 0 && rowBytes * absHeight > pixelBytes)
        return {};

    // The entry starts at the info header, so the 14-byte file header is put before it: signature,
    // total size, reserved words and the offset of the pixels. With 256 colours that offset is 14
    // + 40 + 1024 = 1078.
    QByteArray bmp;
    bmp.reserve(14 + entry.size());
    auto put32 = [&bmp](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bmp.append(b, 4);
    };
    bmp.append("BM", 2);
    put32(quint32(entry.size() + 14));
    put32(0); // two reserved 16-bit words
    put32(quint32(14 + InfoSize + tableBytes));
    bmp.append(entry);
    QImage image;
    if (!image.loadFromData(bmp, "BMP"))
        return {};
    return image;
}

} // namespace

// Follows the file from header to directory to entries. The version is filled in before the
// directory is read, so it is set even when a bad directory offset throws.
void TDWGView::readPreview(QIODevice &device, QString &version, QImage &image)
{
    image = QImage();
    const QByteArray head = readExactly(device, 0, 17);
    version = QString::fromLatin1(head.left(6));
    const qint64 imageData = le<quint32>(head, 13);
    const QByteArray directory = readExactly(device, imageData, 21);
    // The count is taken as signed: a byte above 127 turns negative and ends the read with a null
    // image, as zero does.
    const qint8 entries = qint8(directory.at(20));
    if (entries <= 0)
        return;
    const QByteArray table = readExactly(device, imageData + 21, qint64(entries) * 9);
    for (int i = 0; i < entries; ++i) {
        const int at = i * 9;
        if (quint8(table.at(at)) != 2)
            continue;
        const qint64 start = le<quint32>(table, at + 1);
        const qint64 size = le<quint32>(table, at + 5);
        // This test comes before the size limit, so an entry reaching past the end fails the whole
        // read, while an oversized one inside the file is merely skipped.
        if (start + size > device.size())
            throw TDWGReadError("DWG preview entry points outside the file");
        if (size > MaxPreviewBytes)
            continue;
        const QImage picture = decodeBitmapEntry(readExactly(device, start, size));
        if (!picture.isNull())
            image = picture; // a later bitmap replaces an earlier one
    }
}

// The old results are cleared before the file is opened, so a failed open leaves no picture of the
// previous drawing.
void TDWGView::setDWGFile(const QString &path)
{
    m_file = path;
    DWGVersion.clear();
    Image = QImage();
    QFile file;
    if (!openFileForReading(file, path))
        throw TDWGReadError("cannot open " + displayFileName(path).toStdString());
    readPreview(file, DWGVersion, Image);
    if (VersionLable)
        VersionLable->setText(releaseName(DWGVersion));
}

QString TDWGView::releaseName(const QString &releaseCode)
{
    static const QHash<QString, QString> names = {
        {"AC1009", "AutoCAD R12"},          {"AC1012", "AutoCAD R13 - > R2000"},
        {"AC1014", "AutoCAD R14 - > R2000"}, {"AC1015", "AutoCAD R2000"},
        {"AC1018", "AutoCAD R2004"},        {"AC1021", "AutoCAD R2007"},
        {"AC1024", "AutoCAD R2010"},        {"AC1027", "AutoCAD R2013"},
        {"AC1032", "AutoCAD R2018"},
    };
    return names.value(releaseCode, QStringLiteral("AutoCAD"));
}

} // namespace qb
