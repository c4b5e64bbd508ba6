// SPDX-License-Identifier: GPL-3.0-or-later
// The "qoi" format of Qt's image readers and writers, built in as a static plug-in. The
// linker is told to keep this file in every executable (common/CMakeLists.txt), so QImage,
// QImageReader and QImageWriter of the program, its tools and its tests all know QOI.
#define QT_STATICPLUGIN

#include "common/QoiImage.h"

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QVariant>
#include <QtPlugin>

namespace qb {

class QoiImageHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        if (!canRead(device()))
            return false;
        setFormat("qoi");
        return true;
    }

    static bool canRead(QIODevice *device) { return TQoiImage::CanLoadFromStream(device); }

    bool read(QImage *image) override
    {
        const QByteArray data = device()->readAll();
        TQoiHeader header;
        QImage decoded;
        if (!QoiReadHeader(data, header) ||
            !allocateImage(QSize(int(header.Width), int(header.Height)), QImage::Format_ARGB32, &decoded))
            return false;
        decoded.fill(0);
        // 32-bit lines are contiguous: the image is one run of width x height pixels.
        auto *pixels = reinterpret_cast<quint32 *>(decoded.bits());
        if (!QoiDecodePixels(data, header, pixels)) {
            const qsizetype count = qsizetype(header.Width) * header.Height;
            for (qsizetype i = 0; i < count; ++i)
                pixels[i] |= 0xFF000000;
            decoded.reinterpretAsFormat(QImage::Format_RGB32);
        }
        *image = decoded;
        return true;
    }

    bool write(const QImage &image) override
    {
        const QByteArray bytes = QoiEncode(QoiRecFromImage(image));
        return !image.isNull() && device()->write(bytes) == bytes.size();
    }

    bool supportsOption(ImageOption option) const override { return option == Size; }

    QVariant option(ImageOption option) const override
    {
        TQoiHeader header;
        if (option != Size || !device() || !QoiParseHeader(device()->peek(QoiHeaderSize), header) ||
            header.Width > INT_MAX || header.Height > INT_MAX)
            return {};
        return QSize(int(header.Width), int(header.Height));
    }
};

class QoiImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "qoi.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override
    {
        if (format == "qoi")
            return CanRead | CanWrite;
        if (!format.isEmpty() || !device || !device->isOpen())
            return {};
        Capabilities caps;
        if (device->isReadable() && QoiImageHandler::canRead(device))
            caps |= CanRead;
        if (device->isWritable())
            caps |= CanWrite;
        return caps;
    }

    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override
    {
        auto *handler = new QoiImageHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("qoi") : format);
        return handler;
    }
};

} // namespace qb

// What the linker is told to keep (see the file comment).
extern "C" void qb_qoi_image_format_anchor() {}

#include "QoiImageFormat.moc"

Q_IMPORT_PLUGIN(QoiImagePlugin)
