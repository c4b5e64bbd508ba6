// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of files: plug-ins, the freedesktop thumbnail cache and renderers (PDF first pages),
// and the program's own picture reader (every Qt image format here, QOI, SVG, DWG previews).
#pragma once

#include "common/clsQBShellItem.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace qb {

// The chain for a listed item: BuildPIDLThumbnail of its FullID into its own ThumbRqstFrmt.
bool BuildItemThumbnail(TFSItem &Item);
bool BuildPIDLThumbnail(const PIDL &FullPIDL, TThumbRequestFormats &Formats);
// Formats' Width and Height hold the wanted box; on success Bitmap holds the thumbnail and Width
// and Height its size. The order of the sources follows the setting IExtractPrior.
bool BuildThumbnail(const PIDL &FullPIDL, const QString &Path, TThumbRequestFormats &Formats);

// The desktop's thumbnails: the freedesktop cache, else a renderer of this system (PDF).
bool ExtractShellThumbnail(const QString &Path, TThumbRequestFormats &Formats);
bool ExtractThumbnailFromPath(const QString &Path, TThumbRequestFormats &Formats, const QString &Unused = {});
// The program's own reader; SizeText receives the source's "width x height".
bool ExtractImageFileThumbnail(const QString &Path, QString &SizeText, TThumbRequestFormats &Formats);

// The thumbnail size of a `source` picture in a `wanted` box: never enlarged, aspect kept, each
// side rounded half to even and at least 1 pixel.
QSize ThumbnailFitSize(const QSize &source, const QSize &wanted);

// The setting that orders the sources (0 desktop first, 1 own reader first, 2 own reader only).
int CurrentIExtractPrior();
void SetIExtractPriorOverride(int value); // -1 = use the settings

// ---- freedesktop thumbnail cache ($XDG_CACHE_HOME/thumbnails) ----
QString ThumbnailCacheDir();
// The cache file of `filePath` for a cache size (128, 256, 512 or 1024).
QString ThumbnailCachePath(const QString &filePath, int cacheSize);
// The text chunks (tEXt, and uncompressed iTXt) of a PNG file, read without decoding the picture.
// Empty for anything that is not a well-formed PNG chunk chain up to the first IDAT.
QHash<QString, QString> ReadPngTextChunks(QIODevice &device);
QHash<QString, QString> ReadPngTextChunks(const QByteArray &bytes);
// A valid cached thumbnail of `filePath` (URI and modification time match) fitted in `wanted`.
QImage ReadCachedThumbnail(const QString &filePath, const QSize &wanted);
// Stores a thumbnail made from `source` (the full picture) where the standard says; false when
// the file should not be cached (it fits the cache size already, or lives in the cache itself).
bool WriteCachedThumbnail(const QString &filePath, const QImage &source, const QSize &wanted);

} // namespace qb
