// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist files and ExifTool answers as a hostile file or a broken exiftool might give them:
// the first byte picks the reader (0-8: a playlist type, the second byte's low bit the .m3u8
// name; 9 and above: an ExifTool answer), the rest is the content. Nothing may crash or hang.
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/PlaylistFormats.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray content(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    if (data[0] < 9) {
        const QString name = (data[1] & 1) ? QStringLiteral("/lists/x.m3u8") : QStringLiteral("/lists/x.pls");
        const auto entries = qb::ReadPlaylistData(content, name, qb::TQBPlaylistType(data[0]));
        if (entries)
            for (const QString &entry : *entries)
                if (entry.isEmpty())
                    std::abort();
        return 0;
    }
    qb::TExifToolStayOpen exifTool;
    exifTool.ParseAnswer(content);
    exifTool.setSelectedGroups({qb::CatLocation, qb::CatOther});
    for (const QString &line : exifTool.TagsSelectedGroups()) {
        const qb::TDescValNum tag = exifTool.GetExifInfoRecord(QStringLiteral("Location"), line.section(QLatin1Char('='), 0, 0));
        if (tag.HasNumericValue && !tag.Exists)
            std::abort();
    }
    return 0;
}
