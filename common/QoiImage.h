// SPDX-License-Identifier: GPL-3.0-or-later
// The QOI picture format (qoiformat.org, version 1.0): codec, a picture class, and the
// "qoi" format of Qt's image readers and writers (registered by QoiImageFormat.cpp, so every
// QImageReader, QImage::load and QImageWriter of the program reads and writes it).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QObject>
#include <vector>

class QIODevice;
class QPainter;
class QRect;

namespace qb {

// 32-bit pixels 0xAARRGGBB, top row first: in memory blue, green, red, alpha (QImage::Format_ARGB32).
using TArrayOfARGB = std::vector<quint32>;

struct TQoiImageRec {
    qint32 Width = 0;
    qint32 Height = 0;
    bool HasTransparency = false;
    TArrayOfARGB Pixels;
};

struct TQoiHeader {
    quint32 Width = 0;
    quint32 Height = 0;
    quint8 Channels = 0;
    quint8 ColorSpace = 0;
};

// Largest picture decoded: 2^27 pixels (512 MiB of 32-bit pixels), ample for a photo of
// 16384 x 8192, refusing headers that would make a small file allocate gigabytes.
constexpr quint64 QoiMaxPixels = quint64(1) << 27;
constexpr int QoiHeaderSize = 14;
constexpr int QoiEndMarkerSize = 8;

// True when `data` starts with a well-formed header (magic, non-zero size, 3 or 4 channels,
// colour space 0 or 1); the first 14 bytes suffice.
bool QoiParseHeader(QByteArrayView data, TQoiHeader &header);
// True when `data` starts with a valid header whose size is within QoiMaxPixels and which
// the data can describe at all (one op byte covers at most 62 pixels).
bool QoiReadHeader(QByteArrayView data, TQoiHeader &header);
// Decodes the pixels of a header accepted by QoiReadHeader into `pixels` (width x height,
// zeroed by the caller: pixels the data do not reach stay transparent black). Answers whether
// some decoded pixel is not opaque.
bool QoiDecodePixels(QByteArrayView data, const TQoiHeader &header, quint32 *pixels);

// Invalid data give an empty record (0 x 0).
TQoiImageRec QoiDecode(QByteArrayView data);
QByteArray QoiEncode(const TQoiImageRec &rec);

// The record of a picture: a picture with an alpha channel keeps its alphas and counts as
// transparent when some alpha lies strictly between 0 and 255 or when both 0 and 255 occur;
// every other picture is opaque (all alphas 255).
TQoiImageRec QoiRecFromImage(const QImage &image);
// ARGB32 (straight alpha) when the record has transparency, else RGB32.
QImage QoiRecToImage(const TQoiImageRec &rec);

// A QOI picture: loaded from and saved to streams, converted to and from QImage, drawn.
class TQoiImage : public QObject
{
    Q_OBJECT
public:
    explicit TQoiImage(QObject *parent = nullptr);

    const TQoiImageRec &ImageRec() const { return m_rec; }
    void SetImageRec(const TQoiImageRec &rec);

    int Width() const { return m_rec.Width; }
    int Height() const { return m_rec.Height; }
    void SetWidth(int AWidth) { SetSize(AWidth, m_rec.Height); }
    void SetHeight(int AHeight) { SetSize(m_rec.Width, AHeight); }
    // New dimensions, opaque, pixels transparent black.
    void SetSize(int AWidth, int AHeight);
    bool Empty() const { return qint64(m_rec.Width) * m_rec.Height == 0; }
    bool Transparent() const { return m_rec.HasTransparency; }

    // Looks at the next four bytes without consuming them.
    static bool CanLoadFromStream(QIODevice *Stream);
    // Decodes everything from the current position to the end; invalid data give an empty
    // picture. A null stream does nothing.
    void LoadFromStream(QIODevice *Stream);
    bool SaveToStream(QIODevice *Stream) const;
    bool LoadFromFile(const QString &FileName);
    bool SaveToFile(const QString &FileName) const;

    void Assign(const TQoiImage &Source);
    void Assign(const QImage &Source);
    void AssignTo(TQoiImage &Dest) const { Dest.Assign(*this); }
    QImage ToImage() const { return QoiRecToImage(m_rec); }

    // Opaque pictures are stretched into Rect; transparent ones are blended unscaled at its
    // top-left corner, clipped to its size.
    void Draw(QPainter &Canvas, const QRect &Rect) const;

    void LoadFromClipboardFormat();
    void SaveToClipboardFormat() const;

Q_SIGNALS:
    void Changed();

private:
    TQoiImageRec m_rec;
};

} // namespace qb
