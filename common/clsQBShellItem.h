// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one item shown in a file list (a file, a folder, a virtual shell item, an archive
// entry, an FTP entry or a search hit), with its thumbnail holder. Records hold no code: the
// models create, complete and free them.
//
// Threads: records are written on the GUI thread only. Background requests carry their own copy
// of the item's PIDL and return their result (icon index, thumbnail image, online status) in the
// request; the GUI thread applies it after checking that the model still lists the record and
// that its FullID equals the request's copy.
#pragma once

#include "common/LazyPart.h"
#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"
#include "platform/ShellTypes.h"

#include <QFlags>
#include <QImage>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace qb {

// A colour as the lists keep it: 0x00BBGGRR, or one of the markers below.
using TColor = qint32;
constexpr TColor clNone = 0x1FFFFFFF;        // also: text colour not computed yet
constexpr TColor clDefault = 0x20000000;

// Keys and buttons held during a mouse or drag event.
enum TShiftStateFlag : quint32 {
    ssShift = 0x1,
    ssAlt = 0x2,
    ssCtrl = 0x4,
    ssLeft = 0x8,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

inline TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// The drag-and-drop action of a drop effect (move first, as the effect may hold several bits).
inline Qt::DropAction DropActionOfEffect(quint32 effect)
{
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

enum TThumbExtractionStatus : quint8 {
    tesNothing = 0,        // no thumbnail asked
    tesExtracting = 1,     // a thumbnail request is on its way
    tesExtractedIfAny = 2, // the request came back, with a picture or without one; not repeated
};

// The thumbnail of one listed item. A value: a request takes a copy with the wanted size and
// hands back a filled copy, which the GUI thread stores in the record.
class TThumbRequestFormats
{
public:
    QImage BmpPremult;     // premultiplied copy of Bitmap, made on first draw
    QImage Bitmap;         // the thumbnail; null = none
    bool AllowIcon = true; // the item's icon may stand in when it has no thumbnail
    qint32 Height = 0;     // before extraction: the wanted box; after: the real size
    qint32 Width = 0;

    bool HasBitmap() const { return !Bitmap.isNull(); }
    bool HasBitmapPremult() const { return !BmpPremult.isNull(); }
    // The premultiplied form of Bitmap, made once.
    const QImage &BitmapPremult()
    {
        if (BmpPremult.isNull() && !Bitmap.isNull())
            BmpPremult = Bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return BmpPremult;
    }
    // Sets a new thumbnail (or none) and drops the premultiplied copy of the old one.
    void SetBitmap(const QImage &image)
    {
        Bitmap = image;
        BmpPremult = QImage();
        if (!image.isNull()) {
            Width = image.width();
            Height = image.height();
        }
    }
};

// Markers of TFSItem::LVSize.
constexpr qint64 LVSizeFolderNotComputed = -1;
constexpr qint64 LVSizeNone = -2;
constexpr qint64 LVSizeNotRead = -10;
// TFSItem::OnlineStorageStatus while nothing has been asked.
constexpr quint8 OnlineStatusNotAsked = 255;

// What only some records carry: the tip text once asked for, attribute letters and a folder's own
// columns, the thumbnail, the drop feedback of a drag over the item. Kept beside the record and
// made the first time one of them is written, so that a folder's million plain entries do not
// each carry room for them.
struct TFSItemExtras {
    QString sInfoTip;
    QString LVAttrs;             // attribute letters; an FTP entry's permissions
    QStringList VirtColDetails;  // the texts of a folder's own columns
    TThumbRequestFormats ThumbRqstFrmt;
    TShiftState LastShiftState;
    qint32 LastDropEffect = -1;
};

// What only the entries of an archive or an FTP listing carry (the archive's columns): kept
// beside the record like the extras, so that a folder's plain entries carry no room for them.
struct TFSItemEntryFields {
    QString HostOS;
    QString Method;
    qint64 PackSize = 0;
    qint64 UnpSize = 0;
    qint64 UnpVer = 0;
    qint64 FileCRC = 0;
    FILETIME FileTime;

    // An archive's hundred thousand entries each carry these: they come from blocks, as records do.
    static void *operator new(std::size_t size);
    static void operator delete(void *fields) noexcept;
};

// A hash of a path that can be made in pieces: the hash of a folder's path, continued with "/"
// and a name, is the hash of the joined path (a path index finds records by their folder and
// name without joining them).
constexpr quint64 PathHashSeed = 0xcbf29ce484222325ull;
inline quint64 PathHashContinued(quint64 state, QStringView text)
{
    for (const QChar c : text) {
        state ^= c.unicode();
        state *= 0x100000001b3ull;
    }
    return state;
}
inline quint32 PathHashFinished(quint64 state)
{
    state ^= state >> 33;
    state *= 0xff51afd7ed558ccdull;
    state ^= state >> 33;
    return quint32(state);
}

// The path of a listed folder that is not on this machine's file system (a server's folder, a
// folder inside an archive): its records keep no path each but share this one, and make theirs
// with their names when asked. An archive's root is the empty path: its entries' paths are
// their names.
struct TListedFolder final : QSharedData {
    explicit TListedFolder(const QString &path) : Path(path), PathHash(PathHashContinued(PathHashSeed, path)) {}
    const QString Path;
    const quint64 PathHash; // PathHashContinued of Path, not finished
};
using PListedFolder = QExplicitlySharedDataPointer<TListedFolder>;

// Where a record keeps its path: nowhere, in a text of its own, or in the listed folder it shares
// with the other records of its listing. One pointer wide: its lowest bit tells which.
class TItemPathPart
{
public:
    TItemPathPart() = default;
    TItemPathPart(const TItemPathPart &other);
    TItemPathPart &operator=(const TItemPathPart &other);
    TItemPathPart(TItemPathPart &&other) noexcept : m_bits(std::exchange(other.m_bits, 0)) {}
    TItemPathPart &operator=(TItemPathPart &&other) noexcept;
    ~TItemPathPart() { reset(); }

    void reset();
    void setOwn(const QString &path);
    void setFolder(const PListedFolder &folder);
    // The text of its own (nullptr when it keeps none); the shared folder (nullptr when none).
    const QString *own() const { return m_bits & FolderBit ? nullptr : reinterpret_cast<const QString *>(m_bits); }
    const TListedFolder *folder() const
    {
        return m_bits & FolderBit ? reinterpret_cast<const TListedFolder *>(m_bits & ~FolderBit) : nullptr;
    }

private:
    static constexpr std::uintptr_t FolderBit = 1;
    std::uintptr_t m_bits = 0;
};

// Members are ordered by size so that the record carries no padding: a listing holds one per
// entry, and a folder of a million entries should stay within 512 MiB with its rows. The texts of
// the date columns are made when a row is drawn, not kept.
struct TFSItem final {
    IShellFolder ShellFolder;   // the item's parent folder
    WIN32_FIND_DATAW FileData;  // all zero for items that have none
    QString DisplayName;
    QString TypeName;
    qint64 LVSize = LVSizeNotRead;
    TColor TextColor = clNone;
    qint32 ImageIndex = -1;
    qint32 OpenImageIndex = -1;
    qint32 ClosedImageIndex = -1;
    qint32 IndexInList = 0;
    qint32 OverlayIndex = -1;
    // The flags and small states take one bit each (or the bits they need), in one 32-bit word.
    quint8 OnlineStorageStatus : 8 = OnlineStatusNotAsked;
    bool IsUpDir : 1 = false;
    bool Empty : 1 = true;          // not completed yet
    bool Selected : 1 = false;
    bool Focused : 1 = false;
    bool Bolded : 1 = false;        // the current drop target
    bool GotTypeName : 1 = false;
    bool IsFolder : 1 = false;
    bool IsShared : 1 = false;
    bool IsLink : 1 = false;
    bool IsFileSystem : 1 = false;
    bool IsGhosted : 1 = false;
    bool IsNTFSCompressed : 1 = false;
    bool IconIsExtracting : 1 = false;
    bool OnlineStatusIsExtracting : 1 = false;
    bool ThumbIsForViewOnly : 1 = false;
    bool sInfoTipOnlyForToolTip : 1 = false;
    bool DirSizeComputed : 1 = false;
    bool SelfManaged : 1 = false;   // belongs to the archive or FTP back-end that made it
    TThumbExtractionStatus ThumbExtractionStatus : 2 = tesNothing;
private:
    bool m_fullPathFromName : 1 = false; // FullPath is ShellFolder's path and cFileName
    bool m_fullIDFromName : 1 = false;   // FullID is ShellFolder's PIDL and cFileName's bytes
public:

    // The item's absolute PIDL; nil for archive and FTP entries. A plain entry of a file-system
    // folder keeps none: it is made from its folder's PIDL and its name when asked for.
    PIDL FullID() const;
    bool FullIDIs(const PIDL &pidl) const; // without making the PIDL
    void SetFullID(const PIDL &pidl);
    // The PIDL becomes ShellFolder's followed by the file-system item of FileData.cFileName's
    // bytes: neither may change afterwards without a SetFullID first.
    void SetFullIDFromName();
    // The item's last item ID (relative to ShellFolder): the end of FullID; nil when the record
    // has no FullID.
    PIDL ID() const;

    // The parsing name: a path, or "::{...}" for virtual items. A plain entry of a file-system
    // folder keeps none: its path is made from its folder's path and its name when asked for.
    QString FullPath() const;
    bool FullPathIs(const QString &path) const; // without making the path
    void SetFullPath(const QString &path);
    // The path becomes ShellFolder's path joined with FileData.cFileName (both non-empty), made
    // when read: neither may change afterwards without a SetFullPath first.
    void SetFullPathFromName();
    // The same with the path of a listed folder of a server or an archive, shared by the records
    // of its listing.
    void SetFullPathInFolder(const PListedFolder &folder);
    // The listed folder the path is made with (nullptr unless SetFullPathInFolder made it).
    const TListedFolder *ListedFolder() const { return m_fullPathFromName ? nullptr : m_fullPath.folder(); }

    // An archive's or server's entry: its sizes and its time, from its own fields when it has them,
    // else its find data's (an FTP entry keeps none: its packed size is its size).
    qint64 UnpackedSize() const { return m_entry.has() ? m_entry.get().UnpSize : FileData.fileSize(); }
    qint64 PackedSize() const { return m_entry.has() ? m_entry.get().PackSize : FileData.fileSize(); }
    FILETIME EntryTime() const { return m_entry.has() ? m_entry.get().FileTime : FileData.ftLastWriteTime; }

    // Records come from blocks of their own (see the .cpp): no allocation each.
    static void *operator new(std::size_t size);
    static void operator delete(void *record) noexcept;
    // Records placed in storage of their own (containers of records).
    static void *operator new(std::size_t, void *place) noexcept { return place; }
    static void operator delete(void *, void *) noexcept {}

    // The extras, made when first asked for (to write them); ExtrasOrNone reads them, giving
    // their defaults when the record has none.
    TFSItemExtras &Extras() { return m_extras.get(); }
    const TFSItemExtras &ExtrasOrNone() const { return m_extras.get(); }
    // The archive's or FTP listing's fields of an entry, the same way.
    TFSItemEntryFields &Entry() { return m_entry.get(); }
    const TFSItemEntryFields &EntryOrNone() const { return m_entry.get(); }

private:
    TLazyPart<TFSItemExtras> m_extras;
    TLazyPart<TFSItemEntryFields> m_entry;
    TItemPathPart m_fullPath; // unless m_fullPathFromName
    TLazyPart<PIDL> m_fullID;      // unless m_fullIDFromName
};

// A listing holds one record per entry: its size is part of what a million entries cost.
static_assert(sizeof(TFSItem) <= 200);

using PFSItem = TFSItem *;

// The path of `name` in the folder `folder` (a slash between them unless the folder ends with one),
// made at its size.
QString JoinedFolderPath(const QString &folder, const QString &name);

// The blocks of freed records kept for the next listing (see clsQBShellItem.cpp); each goes back
// to the system after a few seconds unused.
std::size_t KeptRecordBlocks();

// While one lives on a thread (a large listing made there), the record blocks the thread needs
// anew are cut eight at a time from a huge page: one made ahead with the heap readied for the
// listing there (THeapReadiedForListing), else one made in one fault instead of a fault per page;
// those left unused at its end wait with the kept blocks for the next listing. Off when not
// `wanted`: a small listing would hold a huge page for a few records.
class TRecordBlocksInBulk
{
public:
    explicit TRecordBlocksInBulk(bool wanted);
    ~TRecordBlocksInBulk();
    TRecordBlocksInBulk(const TRecordBlocksInBulk &) = delete;
    TRecordBlocksInBulk &operator=(const TRecordBlocksInBulk &) = delete;

private:
    bool m_on = false;
};

} // namespace qb
