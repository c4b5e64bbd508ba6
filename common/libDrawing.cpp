// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing helpers for icons and thumbnails.
#include "common/libDrawing.h"

#include "common/clsQBImageList.h"
#include "common/clsQBXPluginManagment.h"
#include "platform/IconRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPluginLoader>
#include <QScreen>
#include <algorithm>

namespace qb {

namespace {

// Supplies pictures to the program: system icons, blended thumbnails, the shield, plug-in
// thumbnails, and the lists of extensions Qt can decode. Icon requests pass through listOfKind to
// one of four lists, any kind other than 0 to 2 meaning the jumbo one, and an icon that already
// fits is returned at its own size. The format lists are gathered once, on first use, and shared
// by the extension functions. Failure shows as a null image or icon, or as false.
TQBImageList &listOfKind(int kind)
{
    switch (kind) {
    case 0:
        return GetSmallSystemImageList();
    case 1:
        return GetLargeSystemImageList();
    case 2:
        return GetExtraLargeSystemImageList();
    default:
        return GetJumboSystemImageList();
    }
}

// Blends the icon's alpha into white, so the result has no see-through pixels although its format
// could hold them.
QImage onWhite(const QImage &icon, QSize size)
{
    QImage out(size, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, icon);
    return out;
}

} // namespace

QIcon GetSysImageListIcon(int Index, int Width, int Height, int Kind)
{
    const QImage icon = listOfKind(Kind).Image(Index);
    if (icon.isNull())
        return QIcon();
    // Never enlarges: a 32x32 icon asked for at 48x48 comes back as 32x32, while at 16x16 it is
    // resampled.
    if (icon.width() <= Width && icon.height() <= Height)
        return QIcon(QPixmap::fromImage(icon));
    // Scaling to an empty size would give a null image, so a width or height below 1 counts as 1.
    return QIcon(QPixmap::fromImage(
        icon.scaled(qMax(1, Width), qMax(1, Height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

QImage GetSysImageListBitmap(int Index, int Width, int Height, int Kind)
{
    const QImage icon = listOfKind(Kind).Image(Index);
    if (icon.isNull())
        return QImage();
    // White goes under the icon before scaling, so the smoothing works on opaque pixels.
    const QImage white = onWhite(icon, icon.size());
    if (icon.width() <= Width && icon.height() <= Height)
        return white;
    return white.scaled(qMax(1, Width), qMax(1, Height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Height comes before Width here, unlike in the functions above. Transparent parts of the icon
// come out black, and QIcon centres an icon smaller than the area.
QImage IconToBitmap(const QIcon &Icon, int Height, int Width)
{
    QImage out(qMax(1, Width), qMax(1, Height), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    Icon.paint(&p, out.rect());
    return out;
}

void DrawWithTransparency(TThumbRequestFormats &Formats, QPainter &aCanvas, int Left, int Top, int Width,
                          int Height, bool Ghosted)
{
    if (!Formats.HasBitmap())
        return;
    const QImage &premultiplied = Formats.BitmapPremult();
    // Ghosting multiplies the painter's own opacity instead of replacing it: a painter at 0.5
    // draws at about 0.25. The old value is put back afterwards for the caller's further drawing.
    const qreal opacity = aCanvas.opacity();
    if (Ghosted)
        aCanvas.setOpacity(opacity * 127.0 / 255.0);
    aCanvas.drawImage(QRect(Left, Top, Width, Height), premultiplied);
    aCanvas.setOpacity(opacity);
}

QIcon ConvertBmpToIcon(const TThumbRequestFormats &Formats)
{
    return Formats.HasBitmap() ? QIcon(QPixmap::fromImage(Formats.Bitmap)) : QIcon();
}

void GetDesktopWorkArea(QRect &Rect)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen a 1024x768 area is assumed. If the screen reports an empty available area,
    // its whole geometry is used instead.
    Rect = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (Rect.isEmpty() && screen)
        Rect = screen->geometry();
}

namespace {

// What Qt reads: its built-in formats and those the image-format plug-ins declare, taken from
// the plug-ins' metadata without loading them (Qt's own lists load every plug-in, and each
// pulls in its libraries).
struct ReadableImageFormats {
    QStringList keys;
    QStringList mimeTypes;
};

const ReadableImageFormats &readableImageFormats()
{
    // Built on the first call and kept until the program ends, so library paths added later have
    // no effect.
    static const ReadableImageFormats formats = [] {
        ReadableImageFormats f;
        // Qt's built-in handlers are not plug-ins and have no metadata to read, so they are listed
        // by hand.
        f.keys = {"bmp", "pbm", "pgm", "png", "ppm", "xbm", "xpm"};
        f.mimeTypes = {"image/bmp", "image/png", "image/x-portable-bitmap", "image/x-portable-graymap",
                       "image/x-portable-pixmap", "image/x-xbitmap", "image/x-xpixmap"};
        const auto take = [&f](const QJsonObject &meta) {
            // Skips other kinds of plug-in, and files that are no plug-in at all, whose metadata
            // is empty.
            if (!meta.value(QLatin1String("IID")).toString().startsWith(
                    QLatin1String("org.qt-project.Qt.QImageIOHandlerFactoryInterface")))
                return;
            const QJsonObject declared = meta.value(QLatin1String("MetaData")).toObject();
            for (const QJsonValue &key : declared.value(QLatin1String("Keys")).toArray())
                f.keys << key.toString().toLower();
            for (const QJsonValue &type : declared.value(QLatin1String("MimeTypes")).toArray())
                f.mimeTypes << type.toString();
        };
        // Plug-ins linked into the program have no file in the folders searched below.
        for (const QStaticPlugin &linked : QPluginLoader::staticPlugins())
            take(linked.metaData());
        for (const QString &path : QCoreApplication::libraryPaths()) {
            const QDir dir(path + QStringLiteral("/imageformats"));
            for (const QString &file : dir.entryList(QDir::Files))
                take(QPluginLoader(dir.filePath(file)).metaData());
        }
        // The binary search in IsImageExtension relies on the sorted keys.
        for (QStringList *list : {&f.keys, &f.mimeTypes}) {
            list->removeAll(QString());
            list->sort();
            list->removeDuplicates();
        }
        return f;
    }();
    return formats;
}

} // namespace

const QStringList &ImageExtensions()
{
    return readableImageFormats().keys;
}

const QStringList &WICExtensions()
{
    // The file extensions of every decoder, by the picture types the decoders declare: "jpg",
    // "jpe" and "jfif" all reach the "jpeg" decoder.
    static const QStringList list = [] {
        QStringList exts;
        const QMimeDatabase mimes;
        // A type the MIME database does not know has no suffixes and so adds nothing.
        for (const QString &name : readableImageFormats().mimeTypes)
            for (const QString &suffix : mimes.mimeTypeForName(name).suffixes())
                if (!suffix.contains(QLatin1Char('.'))) // "tar.gz"-like compounds name no single extension
                    exts << suffix.toLower();
        // Adding the format names makes this list a superset of ImageExtensions, even where the
        // MIME database lacks a suffix.
        exts << ImageExtensions();
        exts.removeDuplicates();
        std::sort(exts.begin(), exts.end());
        return exts;
    }();
    return list;
}

// Expects the extension without its dot: "PNG" is found, ".png" is not.
bool IsImageExtension(const QString &extension)
{
    const QStringList &list = ImageExtensions();
    return std::binary_search(list.begin(), list.end(), extension.toLower());
}

namespace {

// The program's own shield, for desktops whose icon theme has none: a blue escutcheon with a
// lighter left half, drawn at the sizes the program asks for.
QPixmap drawnShield(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is given in fractions of the size, so one path serves every size: at 48 the top
    // point lies at x 24.
    const qreal s = size;
    QPainterPath shield;
    shield.moveTo(s * 0.5, s * 0.04);
    shield.lineTo(s * 0.9, s * 0.18);
    shield.cubicTo(s * 0.9, s * 0.6, s * 0.75, s * 0.82, s * 0.5, s * 0.96);
    shield.cubicTo(s * 0.25, s * 0.82, s * 0.1, s * 0.6, s * 0.1, s * 0.18);
    shield.closeSubpath();
    p.fillPath(shield, QColor(0x2a, 0x5d, 0xb0));
    QPainterPath left;
    // Covers just the upper left quarter; the block below colours the lower right quarter yellow,
    // and the other two keep the base blue.
    left.addRect(QRectF(0, 0, s * 0.5, s * 0.5));
    p.fillPath(shield.intersected(left), QColor(0x8c, 0xb8, 0xf0));
    QPainterPath right;
    right.addRect(QRectF(s * 0.5, s * 0.5, s * 0.5, s * 0.5));
    p.fillPath(shield.intersected(right), QColor(0xf2, 0xc1, 0x2e));
    // The outline is never thinner than one pixel: sizes 16 and 24 get 1, and 48 gets 2.
    p.setPen(QPen(QColor(0x1a, 0x3a, 0x70), std::max(1.0, s / 24)));
    p.drawPath(shield);
    return pixmap;
}

} // namespace

QIcon ShieldIcon()
{
    // Comes before the lookups below, which search the current icon theme.
    EnsureIconTheme();
    // Tried in order of preference; the first name the theme has wins, and the drawn shield is
    // used only when it has none.
    for (const char *name : {"security-high", "dialog-password", "system-lock-screen"}) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(name));
        if (!icon.isNull())
            return icon;
    }
    QIcon own;
    for (int size : {16, 24, 32, 48})
        own.addPixmap(drawnShield(size));
    return own;
}

QImage ShieldPngImage()
{
    const QIcon icon = ShieldIcon();
    // The ratio of 1.0 keeps the image at 16x16 pixels on high-density screens too.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(16, 16), 1.0).toImage();
}

bool GetPluginThumbnail(const QString &Path, QImage &Bitmap, int Height, int Width)
{
    const std::shared_ptr<TQBPluginManagment> manager = QBPluginManager();
    // Returning here leaves the caller's Bitmap as it was, while the later failures leave it null.
    if (!manager || Width <= 0 || Height <= 0)
        return false;
    Bitmap = QImage(Width, Height, QImage::Format_ARGB32);
    if (Bitmap.isNull())
        return false; // out of memory
    // New image memory is uninitialised, so without the fill any part the plug-in leaves undrawn
    // would show random pixels.
    Bitmap.fill(Qt::white);
    if (!manager->GiveMeThumbForThisFile(Path, Bitmap)) {
        // Drops the blank canvas, so it cannot be taken for a finished thumbnail.
        Bitmap = QImage();
        return false;
    }
    return true;
}

} // namespace qb
