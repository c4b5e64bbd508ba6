// SPDX-License-Identifier: GPL-3.0-or-later
// QOI pictures from anywhere: the codec and Qt's image reader must agree, never crash, and a
// decoded picture must survive being encoded again.
#include "common/QoiImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qb::TQoiImageRec rec = qb::QoiDecode(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "qoi");
    reader.setAutoDetectImageFormat(false); // other formats' handlers are not under test
    const QImage image = reader.read();
    const bool loaded = !image.isNull();
    if (loaded != (rec.Width > 0) || (loaded && image.size() != QSize(rec.Width, rec.Height)))
        std::abort();
    if (!loaded)
        return 0;
    const quint32 opaque = rec.HasTransparency ? 0 : 0xFF000000;
    for (int y = 0; y < rec.Height; ++y)
        for (int x = 0; x < rec.Width; ++x)
            if (image.pixel(x, y) != (rec.Pixels[size_t(y) * rec.Width + x] | opaque))
                std::abort();
    if (qb::QoiDecode(qb::QoiEncode(rec)).Pixels != rec.Pixels)
        std::abort();
    return 0;
}
