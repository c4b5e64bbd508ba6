// SPDX-License-Identifier: GPL-3.0-or-later
// Image lists of icons over the process-wide icon registry.
#include "common/clsQBImageList.h"

#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <fcntl.h>

namespace qb {

namespace {

// Draws the glyph at its own size, without scaling, on a transparent canvas. A 10x6 glyph on a
// 16x16 canvas lands at (3, 5).
QImage onSquare(const QImage &glyph, int width, int height)
{
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Integer division truncates toward zero, so a glyph larger than the list is cut evenly.
    p.drawImage((width - glyph.width()) / 2, (height - glyph.height()) / 2, glyph);
    return out;
}

// Fits an image inside width x height, keeping its proportions and padding the rest: 64x32 for a
// 16x16 list is scaled to 16x8 and drawn at (0, 4). A null image passes through as null, so a
// failed read can still be recognised by the caller.
QImage resampled(const QImage &image, int width, int height)
{
    if (image.isNull() || (image.width() == width && image.height() == height))
        return image;
    const QImage scaled = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return onSquare(scaled, width, height);
}

// Opens a user's file through the lossless name encoder.
bool openIconSource(const QString &path, QFile &file)
{
    const int fd = openPath(path, O_RDONLY);
    // AutoCloseHandle gives the descriptor to the QFile, which closes it when it is closed or
    // destroyed.
    return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

} // namespace

// FHeight is copied from FWidth, which works because the class declares FWidth before FHeight;
// members are initialised in declaration order.
TQBImageList::TQBImageList(bool aSystem, TImgListStyle imgStyle)
    : FSystemImgList(aSystem), FWidth(sizeOfStyle(imgStyle)), FHeight(FWidth), FImagelistStyle(imgStyle)
{
}

int TQBImageList::sizeOfStyle(TImgListStyle style)
{
    switch (style) {
    case ilsSmall:
        return 16;
    case ilsLarge:
        return 32;
    case ilsExtraLarge:
        return 48;
    case ilsJumbo:
        return 256;
    }
    // Reached only by a value outside the enum, which is treated as the small size.
    return 16;
}

int TQBImageList::Count() const
{
    return FSystemImgList ? IconRegistry::instance().count() : int(m_images.size());
}

void TQBImageList::InitInstanceImageList()
{
    // The registry is complete from its first use; this makes it now, before any worker asks.
    if (FSystemImgList)
        IconRegistry::instance();
}

void TQBImageList::Clear()
{
    if (!FSystemImgList)
        m_images.clear();
}

void TQBImageList::SetSize(int width, int height)
{
    if (FSystemImgList || width <= 0 || height <= 0)
        return;
    // The stored images have the old size, so they are dropped and the indexes handed out earlier
    // stop being valid. FImagelistStyle keeps its value, so the style checks of the file
    // extraction methods do not follow a new size.
    m_images.clear();
    FWidth = width;
    FHeight = height;
}

int TQBImageList::GetSystemIconIndex(const QString &path) const
{
    return IconRegistry::instance().indexOfPath(path);
}

int TQBImageList::GetSystemIconIndex(const PIDL &fullID) const
{
    return fullID.isNull() ? -1 : GetSysIconIndexOfPIDL(fullID);
}

int TQBImageList::GetSystemIconIndex(SpecialFolderId folder) const
{
    // If no PIDL is filled in for the folder, pidl stays null and the overload below turns that
    // into -1.
    PIDL pidl;
    GetSpecialFolderPIDL(pidl, folder.csidl);
    return GetSystemIconIndex(pidl);
}

QImage TQBImageList::Image(int index) const
{
    // An index means two different things: a place in the registry for a system list, a place in
    // m_images for a private one. On a private list an index out of range gives a null image.
    if (FSystemImgList)
        return IconRegistry::instance().image(index, FWidth);
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QImage();
}

QPixmap TQBImageList::Pixmap(int index) const
{
    return QPixmap::fromImage(Image(index));
}

bool TQBImageList::ExtractIcon(int index, QIcon &glyph) const
{
    // glyph is written only on success, so the caller's icon is left as it was when false is
    // returned.
    const QImage img = Image(index);
    if (img.isNull())
        return false;
    glyph = QIcon(QPixmap::fromImage(img));
    return true;
}

bool TQBImageList::ExtractIcon(const QString &path, QIcon &glyph) const
{
    return ExtractIcon(GetSystemIconIndex(path), glyph);
}

bool TQBImageList::ExtractIcon(const PIDL &fullID, QIcon &glyph) const
{
    return ExtractIcon(GetSystemIconIndex(fullID), glyph);
}

bool TQBImageList::ExtractIcon(SpecialFolderId folder, QIcon &glyph) const
{
    return ExtractIcon(GetSystemIconIndex(folder), glyph);
}

bool TQBImageList::ExtractHIcon(const PIDL &fullID, QImage &iconSized) const
{
    // The index looked up below belongs to the registry and would pick an unrelated picture among
    // a private list's own images.
    if (!FSystemImgList)
        return false;
    QImage image = Image(GetSystemIconIndex(fullID));
    if (image.isNull())
        return false;
    iconSized = std::move(image);
    return true;
}

bool TQBImageList::ExtractHIcon(SpecialFolderId folder, QImage &iconSized) const
{
    if (!FSystemImgList)
        return false;
    PIDL pidl;
    GetSpecialFolderPIDL(pidl, folder.csidl);
    return ExtractHIcon(pidl, iconSized);
}

// Together with InsertGlyphInImgl for images, this keeps every stored image at exactly FWidth x
// FHeight. New images go at the end, so existing indexes stay valid until Clear or SetSize.
int TQBImageList::append(const QImage &image)
{
    if (FSystemImgList || image.isNull())
        return -1;
    m_images.append(resampled(image, FWidth, FHeight));
    return int(m_images.size()) - 1;
}

int TQBImageList::StretchCopyFromQBImgl(int srcIndex, const TQBImageList &src)
{
    // For a system source of 16 pixels copied into a list of 32, this picture is replaced by one
    // the registry gives at 32. A larger source is simply scaled down by append.
    QImage img = src.Image(srcIndex);
    // A source list smaller than this one gives a blurred copy; draw the icon afresh instead.
    if (src.FSystemImgList && src.FWidth < FWidth)
        img = IconRegistry::instance().image(srcIndex, FWidth);
    return append(img);
}

int TQBImageList::StretchCopyFromQBImgl(const QString &path, const TQBImageList &src)
{
    return StretchCopyFromQBImgl(src.GetSystemIconIndex(path), src);
}

int TQBImageList::StretchCopyFromQBImgl(const PIDL &fullID, const TQBImageList &src)
{
    return StretchCopyFromQBImgl(src.GetSystemIconIndex(fullID), src);
}

int TQBImageList::InsertGlyphInImgl(const QImage &glyph)
{
    if (FSystemImgList || glyph.isNull())
        return -1;
    // Unlike append, this does not scale: a 10x10 glyph in a 16x16 list stays 10x10, with a margin
    // of 3 pixels on each side.
    m_images.append(onSquare(glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied), FWidth, FHeight));
    return int(m_images.size()) - 1;
}

int TQBImageList::InsertGlyphInImgl(const QIcon &icon)
{
    if (icon.isNull())
        return -1;
    // The ratio of 1.0 asks for real pixels whatever the screen's scaling. An icon may return a
    // pixmap smaller than asked, which append then enlarges to the list's size.
    return append(icon.pixmap(QSize(FWidth, FHeight), 1.0).toImage());
}

int TQBImageList::InsertGlyphInImgl(const QString &aFileIconShortPath)
{
    return append(fileIcon(aFileIconShortPath, 0));
}

QImage TQBImageList::fileIcon(const QString &fromFile, int index) const
{
    // Each lookup starts with an empty list, so the files followed are remembered for one chain
    // only.
    QStringList followed;
    return fileIcon(fromFile, index, followed);
}

QImage TQBImageList::fileIcon(const QString &fromFile, int index, QStringList &followed) const
{
    if (index < 0)
        return {};
    if (fromFile.endsWith(QLatin1String(".desktop"))) {
        // Icon= may name another .desktop file, or this one: each file is followed once, so a
        // file naming itself or a ring of them ends without an icon.
        if (index != 0 || followed.contains(fromFile) || followed.size() >= MaxDesktopIconHops)
            return {};
        // Recorded before the recursive call below, so that a file pointing back here is
        // recognised.
        followed << fromFile;
        const QString icon = IconRegistry::desktopFileIconName(fromFile);
        if (icon.isEmpty())
            return {};
        // An absolute path may be an image or another .desktop file, so it goes through the whole
        // method again with the same followed list.
        if (icon.startsWith(QLatin1Char('/')))
            return fileIcon(icon, 0, followed);
        // What still holds a slash is a relative path, neither a file that can be located nor an
        // icon name.
        if (icon.contains(QLatin1Char('/')))
            return {};
        return IconRegistry::instance().image(IconRegistry::instance().indexOfIconNames({icon}), FWidth);
    }
    QFile file;
    QImageReader reader;
    if (!openIconSource(fromFile, file))
        return {};
    reader.setDevice(&file);
    // imageCount() is 0 for formats that cannot tell their count, so it is raised to 1: index 0 is
    // still tried and index 1 refused. With three images, indexes 0 to 2 pass.
    if (!reader.canRead() || index >= qMax(reader.imageCount(), 1))
        return {};
    // Index 0 needs no jump, and formats without random access would fail one.
    if (index > 0 && !reader.jumpToImage(index))
        return {};
    // A vector image is rendered directly at the list's size, which is sharper than scaling its
    // default rendering.
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(FWidth, FHeight));
    return resampled(reader.read(), FWidth, FHeight);
}

int TQBImageList::ExtractIconFromFile(const QString &fromFile, int index, TQBImageList &imgList) const
{
    // The style tested is this list's, not imgList's. This list also sets the size at which the
    // file is read; append then fits the result to imgList, so a 32-pixel list filling a 16-pixel
    // one scales twice.
    if (FImagelistStyle == ilsExtraLarge || FImagelistStyle == ilsJumbo)
        return -1;
    const QImage icon = fileIcon(fromFile, index);
    if (icon.isNull())
        return -1;
    return imgList.append(icon);
}

void TQBImageList::ExtractAllIconsFromFile(const QString &fromFile, TQBImageList &imgList) const
{
    if (FImagelistStyle == ilsExtraLarge || FImagelistStyle == ilsJumbo)
        return;
    // Comes after the style check, so an extra-large or jumbo list leaves imgList untouched, while
    // an unreadable file leaves a private imgList empty.
    imgList.Clear();
    int count = 1;
    QFile file;
    // The file is opened here only to count its images; each extraction below opens it again. A
    // .desktop file keeps the count of 1, as it has only icon 0.
    if (!fromFile.endsWith(QLatin1String(".desktop")) && openIconSource(fromFile, file)) {
        QImageReader reader(&file);
        count = qMax(reader.imageCount(), 1);
    }
    // An image that cannot be read is skipped, so positions may shift: if image 1 of three fails,
    // image 2 gets index 1 in imgList.
    for (int i = 0; i < count; ++i)
        ExtractIconFromFile(fromFile, i, imgList);
}

QImage TQBImageList::ExtractHIconFromFile(const QString &fromFile, int index) const
{
    return fileIcon(fromFile, index);
}

int TQBImageList::CopyFromSysToImgList(int index, TQBImageList &imgList) const
{
    if (!FSystemImgList)
        return 0;
    // Asked for at the target list's size rather than this one's, to avoid scaling a picture made
    // for another size.
    const QImage icon = IconRegistry::instance().image(index, imgList.FWidth);
    if (icon.isNull())
        return -1;
    return imgList.append(icon);
}

int TQBImageList::CopyFromSysToImgList(const QString &filePathName, TQBImageList &imgList) const
{
    if (!FSystemImgList)
        return 0;
    if (!pathExists(filePathName))
        return -1;
    return CopyFromSysToImgList(GetSystemIconIndex(filePathName), imgList);
}

namespace {
TQBImageList &systemList(TImgListStyle style)
{
    // Indexed by the style's value, so the entries must stay in the order of TImgListStyle. The
    // array is built once, on the first call from any of the four getters, and the references they
    // return stay valid until the program exits.
    static TQBImageList lists[] = {TQBImageList(true, ilsSmall), TQBImageList(true, ilsLarge),
                                   TQBImageList(true, ilsExtraLarge), TQBImageList(true, ilsJumbo)};
    return lists[style];
}
} // namespace

TQBImageList &GetSmallSystemImageList()
{
    return systemList(ilsSmall);
}
TQBImageList &GetLargeSystemImageList()
{
    return systemList(ilsLarge);
}
TQBImageList &GetExtraLargeSystemImageList()
{
    return systemList(ilsExtraLarge);
}
TQBImageList &GetJumboSystemImageList()
{
    return systemList(ilsJumbo);
}

int GetSysIconIndexOfExt(const QString &extension)
{
    return IconRegistry::instance().indexOfExtension(extension);
}

QString GetTypeNameOfExt(const QString &extension)
{
    return IconRegistry::instance().typeNameOfExtension(extension);
}

} // namespace qb
