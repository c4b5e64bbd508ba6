// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/QoiImage.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <array>
#include <cstring>

namespace qb {

namespace {

// Converts pictures between the QOI byte format, a plain record of 0xAARRGGBB pixels and QImage,
// and wraps that record in an object that loads, saves, draws and exchanges it with the clipboard.
// Decoding checks the header against the data length before any pixel memory is allocated, then
// replays the ops. Encoder and decoder each rebuild the same running state, the previous pixel and
// a 64-slot table of seen colours, so a change to one side needs the matching change in the other.
// TQoiImage holds one record and emits Changed after replacing it.
constexpr quint8 OpIndex = 0x00;
constexpr quint8 OpDiff = 0x40;
constexpr quint8 OpLuma = 0x80;
constexpr quint8 OpRun = 0xC0;
constexpr quint8 OpRgb = 0xFE;
constexpr quint8 OpRgba = 0xFF;
constexpr quint8 Mask2 = 0xC0;
// A run op stores its length minus one in six bits. Length 62 gives 0xFD; 63 and 64 would give
// 0xFE and 0xFF, which are OpRgb and OpRgba.
constexpr int MaxRun = 62;
constexpr quint32 StartPixel = 0xFF000000; // r = g = b = 0, a = 255
constexpr char Magic[] = "qoif";
constexpr std::array<quint8, QoiEndMarkerSize> EndMarker{0, 0, 0, 0, 0, 0, 0, 1};

struct Rgba {
    quint8 r, g, b, a;
};

Rgba unpack(quint32 p)
{
    return {quint8(p >> 16), quint8(p >> 8), quint8(p), quint8(p >> 24)};
}

// Same bit layout as QImage's 32-bit formats, which lets the image conversions copy whole rows
// with memcpy.
quint32 pack(Rgba c)
{
    return quint32(c.a) << 24 | quint32(c.r) << 16 | quint32(c.g) << 8 | c.b;
}

// Slot of a colour in the table, 0 to 63. Opaque black gives 11 * 255 = 2805, and 2805 % 64 = 53.
int hashOf(Rgba c)
{
    return (c.r * 3 + c.g * 5 + c.b * 7 + c.a * 11) % 64;
}

quint32 readBigEndian32(const quint8 *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

} // namespace

// Checks only the header fields, not whether the data can hold the picture. `header` may be filled
// in even when the result is false.
bool QoiParseHeader(QByteArrayView data, TQoiHeader &header)
{
    if (data.size() < QoiHeaderSize || std::memcmp(data.data(), Magic, 4) != 0)
        return false;
    const auto *bytes = reinterpret_cast<const quint8 *>(data.data());
    header.Width = readBigEndian32(bytes + 4);
    header.Height = readBigEndian32(bytes + 8);
    header.Channels = bytes[12];
    header.ColorSpace = bytes[13];
    if (header.Width == 0 || header.Height == 0 || header.Channels < 3 || header.Channels > 4 ||
        header.ColorSpace > 1)
        return false;
    return true;
}

// Also bounds the size. One op byte yields at most MaxRun pixels, so two op bytes can't stand for
// more than 124; a short file claiming a huge picture is refused before QoiDecode allocates for
// it.
bool QoiReadHeader(QByteArrayView data, TQoiHeader &header)
{
    if (data.size() < QoiHeaderSize + QoiEndMarkerSize || !QoiParseHeader(data, header))
        return false;
    const quint64 pixels = quint64(header.Width) * header.Height;
    // Can't wrap below zero, because the length test above has already passed.
    const quint64 opBytes = quint64(data.size()) - QoiHeaderSize - QoiEndMarkerSize;
    return pixels <= QoiMaxPixels && pixels <= opBytes * MaxRun;
}

// Expects a header accepted by QoiReadHeader for the same data, and room for Width * Height pixels
// that the caller has zeroed, since a stream that ends early leaves the remainder untouched.
// Returns true when a decoded pixel has an alpha other than 255.
bool QoiDecodePixels(QByteArrayView data, const TQoiHeader &header, quint32 *pixels)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(data.data());
    // Ops never start inside the end marker; the longest op (5 bytes) then stays inside the data.
    const qsizetype opsEnd = data.size() - QoiEndMarkerSize;
    const quint64 count = quint64(header.Width) * header.Height;
    std::array<Rgba, 64> index{}; // zeroed: an early index op yields transparent black
    Rgba px = unpack(StartPixel);
    qsizetype p = QoiHeaderSize;
    int run = 0;
    bool transparent = false;
    for (quint64 i = 0; i < count; ++i) {
        if (run > 0) {
            --run;
        } else if (p < opsEnd) {
            const quint8 b1 = bytes[p++];
            // The two full-byte tags must be tested before the two-bit ones, as their top bits are
            // also those of OpRun.
            if (b1 == OpRgb) {
                px.r = bytes[p];
                px.g = bytes[p + 1];
                px.b = bytes[p + 2];
                p += 3;
            } else if (b1 == OpRgba) {
                px = {bytes[p], bytes[p + 1], bytes[p + 2], bytes[p + 3]};
                p += 4;
            } else if ((b1 & Mask2) == OpIndex) {
                // The top two bits are zero here, so the byte itself is the slot number.
                px = index[b1];
            } else if ((b1 & Mask2) == OpDiff) {
                // Each two-bit field holds a difference of -2 to 1, stored plus 2. Channels wrap
                // modulo 256: 255 plus 1 becomes 0, which the encoder relies on.
                px.r += ((b1 >> 4) & 3) - 2;
                px.g += ((b1 >> 2) & 3) - 2;
                px.b += (b1 & 3) - 2;
            } else if ((b1 & Mask2) == OpLuma) {
                const quint8 b2 = bytes[p++];
                // Green's difference comes first, and red and blue are stored relative to it.
                // Bytes 0xAC 0x65 give green 44 - 32 = 12, red 12 - 8 + 6 = 10 and blue 12 - 8 + 5
                // = 9.
                const int vg = (b1 & 0x3F) - 32;
                px.r += vg - 8 + ((b2 >> 4) & 0x0F);
                px.g += vg;
                px.b += vg - 8 + (b2 & 0x0F);
            } else {
                // The current pixel is the first of the run, so 0xC4 leaves 4 repeats after it,
                // five pixels in total.
                run = b1 & 0x3F;
            }
            index[hashOf(px)] = px;
            transparent = transparent || px.a != 255;
        } else {
            break; // the rest stays transparent black
        }
        pixels[i] = pack(px);
    }
    return transparent;
}

TQoiImageRec QoiDecode(QByteArrayView data)
{
    TQoiImageRec rec;
    TQoiHeader header;
    if (!QoiReadHeader(data, header))
        return rec;
    rec.Width = qint32(header.Width);
    rec.Height = qint32(header.Height);
    rec.Pixels.assign(size_t(header.Width) * header.Height, 0);
    rec.HasTransparency = QoiDecodePixels(data, header, rec.Pixels.data());
    return rec;
}

// Reads no further than the pixels actually present, and treats negative sizes as 0. For each
// pixel it tries the ops from shortest to longest: run, table slot, small difference, green-based
// difference, full colour.
QByteArray QoiEncode(const TQoiImageRec &rec)
{
    const quint64 count = quint64(qMax(rec.Width, 0)) * quint64(qMax(rec.Height, 0));
    const quint64 last = qMin<quint64>(count, rec.Pixels.size());
    // The worst case: every pixel a 5-byte RGBA op; cut to the written length at the end.
    QByteArray out(qsizetype(QoiHeaderSize + last * 5 + QoiEndMarkerSize), Qt::Uninitialized);
    auto *o = reinterpret_cast<quint8 *>(out.data());
    auto put32 = [&o](quint32 v) {
        *o++ = quint8(v >> 24);
        *o++ = quint8(v >> 16);
        *o++ = quint8(v >> 8);
        *o++ = quint8(v);
    };
    std::memcpy(o, Magic, 4);
    o += 4;
    put32(quint32(qMax(rec.Width, 0)));
    put32(quint32(qMax(rec.Height, 0)));
    *o++ = rec.HasTransparency ? 4 : 3;
    *o++ = 0;

    std::array<Rgba, 64> index{};
    Rgba prev = unpack(StartPixel);
    int run = 0;
    for (quint64 i = 0; i < last; ++i) {
        const Rgba px = unpack(rec.Pixels[i]);
        if (std::memcmp(&px, &prev, sizeof px) == 0) {
            ++run;
            // A run is also flushed at the last pixel, since no differing pixel follows to end it.
            if (run == MaxRun || i + 1 == last) {
                *o++ = quint8(OpRun | (run - 1));
                run = 0;
            }
            continue;
        }
        // The pending run must be written before the op of the pixel that ended it, to keep the
        // stream in pixel order.
        if (run > 0) {
            *o++ = quint8(OpRun | (run - 1));
            run = 0;
        }
        const int h = hashOf(px);
        if (std::memcmp(&index[h], &px, sizeof px) == 0) {
            *o++ = quint8(OpIndex | h);
        } else {
            index[h] = px;
            // Only the RGBA op carries alpha; the shorter colour ops keep the previous one.
            if (px.a == prev.a) {
                // The cast wraps the difference to -128..127: from 255 to 1 is -254, which becomes
                // 2, and the decoder's 8-bit addition wraps back to 1.
                const auto vr = qint8(px.r - prev.r);
                const auto vg = qint8(px.g - prev.g);
                const auto vb = qint8(px.b - prev.b);
                const int vgr = vr - vg;
                const int vgb = vb - vg;
                if (vr >= -2 && vr <= 1 && vg >= -2 && vg <= 1 && vb >= -2 && vb <= 1) {
                    *o++ = quint8(OpDiff | (vr + 2) << 4 | (vg + 2) << 2 | (vb + 2));
                } else if (vgr >= -8 && vgr <= 7 && vg >= -32 && vg <= 31 && vgb >= -8 && vgb <= 7) {
                    *o++ = quint8(OpLuma | (vg + 32));
                    *o++ = quint8((vgr + 8) << 4 | (vgb + 8));
                } else {
                    *o++ = OpRgb;
                    *o++ = px.r;
                    *o++ = px.g;
                    *o++ = px.b;
                }
            } else {
                *o++ = OpRgba;
                *o++ = px.r;
                *o++ = px.g;
                *o++ = px.b;
                *o++ = px.a;
            }
        }
        prev = px;
    }
    std::memcpy(o, EndMarker.data(), EndMarker.size());
    o += EndMarker.size();
    out.truncate(qsizetype(o - reinterpret_cast<quint8 *>(out.data())));
    return out;
}

// A null image gives a default record. Otherwise the alpha values decide whether the picture
// counts as transparent.
TQoiImageRec QoiRecFromImage(const QImage &image)
{
    TQoiImageRec rec;
    if (image.isNull())
        return rec;
    const bool hasAlpha = image.hasAlphaChannel();
    const QImage argb = image.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    rec.Width = argb.width();
    rec.Height = argb.height();
    rec.Pixels.resize(size_t(rec.Width) * rec.Height);
    bool seenZero = false, seenFull = false, seenPartial = false;
    for (int y = 0; y < rec.Height; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        std::memcpy(&rec.Pixels[size_t(y) * rec.Width], line, size_t(rec.Width) * 4);
        if (!hasAlpha)
            continue;
        for (int x = 0; x < rec.Width; ++x) {
            const quint32 a = line[x] >> 24;
            seenZero = seenZero || a == 0;
            seenFull = seenFull || a == 255;
            seenPartial = seenPartial || (a > 0 && a < 255);
        }
    }
    // Alpha that is 0 everywhere is taken as unused, so such a picture becomes opaque; a mix of 0
    // and 255, or a value between them, counts as real transparency.
    rec.HasTransparency = seenPartial || (seenZero && seenFull);
    if (!rec.HasTransparency)
        for (quint32 &p : rec.Pixels)
            p |= 0xFF000000;
    return rec;
}

// Returns a null image when a side is not positive or there are fewer pixels than the size needs.
// Without transparency, alpha is forced to 255, so the zero pixels left by SetSize show as black.
QImage QoiRecToImage(const TQoiImageRec &rec)
{
    if (rec.Width <= 0 || rec.Height <= 0 || rec.Pixels.size() < size_t(rec.Width) * rec.Height)
        return {};
    QImage image(rec.Width, rec.Height, rec.HasTransparency ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < rec.Height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        std::memcpy(line, &rec.Pixels[size_t(y) * rec.Width], size_t(rec.Width) * 4);
        if (!rec.HasTransparency)
            for (int x = 0; x < rec.Width; ++x)
                line[x] |= 0xFF000000;
    }
    return image;
}

// ---- TQoiImage ----

TQoiImage::TQoiImage(QObject *parent) : QObject(parent) {}

void TQoiImage::SetImageRec(const TQoiImageRec &rec)
{
    m_rec = rec;
    Q_EMIT Changed();
}

void TQoiImage::SetSize(int AWidth, int AHeight)
{
    m_rec.Width = qMax(AWidth, 0);
    m_rec.Height = qMax(AHeight, 0);
    m_rec.HasTransparency = false;
    m_rec.Pixels.assign(size_t(m_rec.Width) * m_rec.Height, 0);
    Q_EMIT Changed();
}

// Peeks, so the stream position stays put and LoadFromStream can still read the signature. Only
// these four bytes are checked.
bool TQoiImage::CanLoadFromStream(QIODevice *Stream)
{
    return Stream && Stream->peek(4) == QByteArrayView(Magic, 4);
}

// Reads everything up to the end of the stream. Data that fails to decode replaces the current
// picture with a default record, and Changed is still emitted.
void TQoiImage::LoadFromStream(QIODevice *Stream)
{
    if (!Stream)
        return;
    m_rec = QoiDecode(Stream->readAll());
    Q_EMIT Changed();
}

bool TQoiImage::SaveToStream(QIODevice *Stream) const
{
    const QByteArray bytes = QoiEncode(m_rec);
    return Stream && Stream->write(bytes) == bytes.size();
}

// A file that can't be opened leaves the current picture as it was; one that opens but doesn't
// decode replaces it.
bool TQoiImage::LoadFromFile(const QString &FileName)
{
    QFile file;
    if (!openFileForReading(file, FileName))
        return false;
    LoadFromStream(&file);
    return !Empty();
}

bool TQoiImage::SaveToFile(const QString &FileName) const
{
    return fileprim::writeWholeFile(FileName, QoiEncode(m_rec)) == 0;
}

void TQoiImage::Assign(const TQoiImage &Source)
{
    SetImageRec(Source.m_rec);
}

void TQoiImage::Assign(const QImage &Source)
{
    SetImageRec(QoiRecFromImage(Source));
}

// An opaque picture is stretched to fill `Rect`. A transparent one is blended at its own size from
// the top-left corner, cropped to `Rect`, and the painter's composition mode is then restored.
void TQoiImage::Draw(QPainter &Canvas, const QRect &Rect) const
{
    const QImage image = ToImage();
    if (image.isNull())
        return;
    if (!m_rec.HasTransparency) {
        Canvas.drawImage(Rect, image);
        return;
    }
    const QPainter::CompositionMode mode = Canvas.compositionMode();
    Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    Canvas.drawImage(Rect.topLeft(), image, QRect(0, 0, Rect.width(), Rect.height()));
    Canvas.setCompositionMode(mode);
}

// The clipboard needs a QGuiApplication; under a plain QCoreApplication, or none, the call does
// nothing. A clipboard without an image yields a null QImage, which replaces the picture with a
// default record.
void TQoiImage::LoadFromClipboardFormat()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        Assign(QGuiApplication::clipboard()->image());
}

void TQoiImage::SaveToClipboardFormat() const
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setImage(ToImage());
}

} // namespace qb
