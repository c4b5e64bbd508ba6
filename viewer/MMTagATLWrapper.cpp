// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/MMTagATLWrapper.h"

#include "common/ImageExtract.h"
#include "platform/FileName.h"
#include "viewer/modules/media/MediaEnginesModule.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace qb {

// Loads one audio file's tags through the media module's reader and decodes embedded picture
// bytes. The constructor and setFilepath share one path: open, let the reader fill the object,
// then look for a thumbnail if no picture came with the tags.
QImage decodeEmbeddedPicture(const QByteArray &data)
{
    for (const char *format : {"JPEG", "PNG"}) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        reader.setDecideFormatFromContent(false);
        QImage image;
        if (reader.read(&image))
            return image;
    }
    return {};
}

TQBAudioFiles::TQBAudioFiles(const QString &aFilePath)
{
    setFilepath(aFilePath);
}

void TQBAudioFiles::setFilepath(const QString &path)
{
    FPictures.clear();
    FRead = false;
    QFile file;
    if (!openFileForReading(file, path)) // a fifo or device is never waited on
        return;
    const TMediaEnginesModule *media = mediaEnginesModule();
    if (!media || !media->readAudioFile(*this, file, path))
        return;
    FRead = true;
    FFilepath = path;
    FFileSize = file.size();
    // A file without a picture of its own asks for a 600 by 600 thumbnail; copy() gives the list
    // an image with its own pixels, independent of the local thumb.
    if (FPictures.isEmpty()) {
        TThumbRequestFormats thumb;
        thumb.Width = thumb.Height = 600;
        if (ExtractThumbnailFromPath(path, thumb) && thumb.HasBitmap())
            FPictures << thumb.Bitmap.copy();
    }
}

} // namespace qb
