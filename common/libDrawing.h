// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing helpers for icons and thumbnails, the lists of picture formats the own reader takes,
// the elevation shield icon, and the plug-in step of the thumbnail chain.
#pragma once

#include "common/clsQBShellItem.h"

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QStringList>

class QPainter;

namespace qb {

// Icon `Index` of the system list of `Kind` (0 small, 1 large, 2 extra large, 3 jumbo), resampled
// down to Width x Height when the list's icon is larger. GUI thread.
QIcon GetSysImageListIcon(int Index, int Width, int Height, int Kind);
QImage GetSysImageListBitmap(int Index, int Width, int Height, int Kind);
QImage IconToBitmap(const QIcon &Icon, int Height, int Width);

// Draws the thumbnail with its alpha into (Left, Top, Width, Height); half transparent when Ghosted.
void DrawWithTransparency(TThumbRequestFormats &Formats, QPainter &aCanvas, int Left, int Top, int Width,
                          int Height, bool Ghosted);
QIcon ConvertBmpToIcon(const TThumbRequestFormats &Formats);
void GetDesktopWorkArea(QRect &Rect);

// Sorted lower-case extensions (without dot) that the own reader can decode: the names of Qt's
// picture formats, and every file extension of the picture types its decoders read (a superset).
const QStringList &ImageExtensions();
const QStringList &WICExtensions();
bool IsImageExtension(const QString &extension);

QIcon ShieldIcon();
QImage ShieldPngImage();

// The plug-in step: a Width x Height picture drawn by the plug-in for the file's type.
bool GetPluginThumbnail(const QString &Path, QImage &Bitmap, int Height, int Width);

} // namespace qb
