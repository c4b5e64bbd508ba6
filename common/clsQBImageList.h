// SPDX-License-Identifier: GPL-3.0-or-later
// Image lists of icons: the four process-wide system lists (one per size) over the icon registry,
// and private lists that menus and combos fill with copies of system icons and glyphs.
#pragma once

#include "platform/ItemIdList.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

class QIcon;
class QPixmap;

namespace qb {

enum TImgListStyle { ilsSmall, ilsLarge, ilsExtraLarge, ilsJumbo };

// A special folder by its CSIDL_ number (libQBPIDLFcts.h), told apart from an icon index.
struct SpecialFolderId {
    int csidl;
};

// One list of square icons of one size. A system list shows the process-wide icon registry at its
// size (indexes are the registry's, shared by all four lists) and is never changed through this
// object; a private list holds its own images. Images can be read on any thread; icons of the
// theme are drawn on the GUI thread (a worker only reads icons already drawn or icon files).
class TQBImageList
{
public:
    TQBImageList(bool aSystem, TImgListStyle imgStyle);

    TImgListStyle ImagelistStyle() const { return FImagelistStyle; }
    bool SystemImgLst() const { return FSystemImgList; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const;

    void InitInstanceImageList();
    void Clear();
    void SetSize(int width, int height);

    // Icon indexes of the system lists (the icon registry's); -1 when there is none.
    int GetSystemIconIndex(const QString &path) const;
    int GetSystemIconIndex(const PIDL &fullID) const;
    int GetSystemIconIndex(SpecialFolderId folder) const;

    // The icon `index` at this list's size, as a new icon (false for a bad index, a PIDL without
    // an icon or a special folder this system does not have).
    bool ExtractIcon(int index, QIcon &glyph) const;
    bool ExtractIcon(const QString &path, QIcon &glyph) const;
    bool ExtractIcon(const PIDL &fullID, QIcon &glyph) const;
    bool ExtractIcon(SpecialFolderId folder, QIcon &glyph) const;
    // The system icon of an item as a picture at this list's size; false (and nothing done) on a
    // private list, or when the item has no icon.
    bool ExtractHIcon(const PIDL &fullID, QImage &iconSized) const;
    bool ExtractHIcon(SpecialFolderId folder, QImage &iconSized) const;
    QImage Image(int index) const;
    QPixmap Pixmap(int index) const; // GUI thread only

    // Appends icon `srcIndex` of `src` at this list's size; the new index, or -1.
    int StretchCopyFromQBImgl(int srcIndex, const TQBImageList &src);
    int StretchCopyFromQBImgl(const QString &path, const TQBImageList &src);
    int StretchCopyFromQBImgl(const PIDL &fullID, const TQBImageList &src);

    // Appends a glyph centred on a transparent square of the list's size; the new index, or -1.
    int InsertGlyphInImgl(const QImage &glyph);
    int InsertGlyphInImgl(const QIcon &icon);
    int InsertGlyphInImgl(const QString &aFileIconShortPath);

    // Icons stored in a file: the images of an .ico (or any image file), the Icon= of a .desktop
    // file. -1 on an extra-large or jumbo list, or when the file has no such icon.
    int ExtractIconFromFile(const QString &fromFile, int index, TQBImageList &imgList) const;
    void ExtractAllIconsFromFile(const QString &fromFile, TQBImageList &imgList) const;
    QImage ExtractHIconFromFile(const QString &fromFile, int index) const;

    // Copies a system icon into a private list: 0 when this list is private, -1 without an icon.
    int CopyFromSysToImgList(int index, TQBImageList &imgList) const;
    int CopyFromSysToImgList(const QString &filePathName, TQBImageList &imgList) const;

    static int sizeOfStyle(TImgListStyle style);

private:
    int append(const QImage &image);
    QImage fileIcon(const QString &fromFile, int index) const;
    QImage fileIcon(const QString &fromFile, int index, QStringList &followed) const;
    // .desktop files followed through their Icon= before giving up (a chain is never longer in
    // practice; a ring is cut by the list of files already followed).
    static constexpr int MaxDesktopIconHops = 8;

    bool FSystemImgList;
    int FWidth;
    int FHeight;
    TImgListStyle FImagelistStyle;
    QVector<QImage> m_images; // private lists only
};

TQBImageList &GetSmallSystemImageList();
TQBImageList &GetLargeSystemImageList();
TQBImageList &GetExtraLargeSystemImageList();
TQBImageList &GetJumboSystemImageList();

// Cached icon index of a file extension (with or without its dot) in the system lists.
int GetSysIconIndexOfExt(const QString &extension);
// Cached type name (MIME comment) of a file extension.
QString GetTypeNameOfExt(const QString &extension);

} // namespace qb
