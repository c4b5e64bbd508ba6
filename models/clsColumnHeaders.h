// SPDX-License-Identifier: GPL-3.0-or-later
// The columns of a pane's report view: the eight default columns of a file list and the detail
// columns of a folder, put onto the report tree's header (a QHeaderView), and the text form of
// the user's column order that the settings keep.
#pragma once

#include "common/clsQBShellItem.h"
#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class QFontMetrics;
class QTreeView;

namespace qb
{

class TLVSyncsModel;

// Value type of a default column (TColumnItem::Flag).
constexpr quint32 ColumnFlagText = 1;
constexpr quint32 ColumnFlagNumber = 2;
constexpr quint32 ColumnFlagDate = 3;
// Column state bits of a folder column: the kind of value it shows (one of the flags above), and
// hidden by default.
constexpr quint32 ColumnStateTypeMask = 0xF;
constexpr quint32 ColumnStateHidden = 0x100;
constexpr quint32 ColumnStateOnByDefault = 0x10;

// The default columns, in their index order.
enum TDefaultColumn {
    dcName = 0,
    dcOnlineStatus = 1,
    dcSize = 2,
    dcType = 3,
    dcModifDate = 4,
    dcLastAccDate = 5,
    dcCreatDate = 6,
    dcAttributes = 7,
};
constexpr int DefaultColumnCount = 8;

struct TColumnItem {
    QString Name;
    int Width = 0;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int Index = 0;
    quint32 Flag = 0;
};
using PColumnItem = TColumnItem *;

// One folder detail column as the folder describes it.
struct TFolderColumnInfo {
    QString Title;
    Qt::Alignment Alignment = Qt::AlignLeft;
    quint32 State = 0; // SHCOLSTATE_* bits
    int CharCount = 0; // usual width in characters
};

// How a folder's own detail columns are read: `column` describes column i (false past the
// last), `text` gives a child's text in column i. Set once by the unit that gives folders
// their columns; unset, no folder has detail columns.
struct TFolderDetailsReader {
    std::function<bool(const ShellFolder &folder, int column, TFolderColumnInfo &out)> column;
    std::function<bool(const ShellFolder &folder, const PIDL &child, int column, QString &out)> text;
};

// The column model of one report view. GUI thread only.
class TQBColumnHeader
{
public:
    // `aListView` must show a TLVSyncsModel.
    explicit TQBColumnHeader(QTreeView *aListView);
    ~TQBColumnHeader();
    TQBColumnHeader(const TQBColumnHeader &) = delete;
    TQBColumnHeader &operator=(const TQBColumnHeader &) = delete;

    QTreeView *myLV = nullptr;
    int FColIdxShiftPos = 0;
    bool IsDefaultColumns = false;
    bool IsDefaultColumnChanged = false;
    IShellFolder FIShellFolder;
    PIDL ParentPIDL;
    QStringList ColDefaultTitleText;
    std::array<int, DefaultColumnCount> ColDefaultTitleSizes{};
    std::array<int, DefaultColumnCount> ColOrdering{};

    int Count() const { return int(FItems.size()); }
    PColumnItem ColumnItem(int Index);
    void ClearList();
    void AddColumn(const QString &aName, int aWidth, Qt::Alignment aAlignment, int aIndex, quint32 aFlag);

    void SetDefaultColumnsTitles();
    // Widens the size and date columns to show a whole size and a whole date in the list's font
    // (size format `SizeMode`); for widths nobody chose.
    void FitDefaultWidthsToText(quint8 SizeMode);
    void InsertDefaultColumnHeaders();
    // The folder's own columns into the list; their number, or -1 when it has none.
    int GetColumnsTitles(const IShellFolder &ParentFolder, const PIDL &aPIDL);
    // The same from columns already read (the folder's columns in their order).
    int GetColumnsTitles(const QList<TFolderColumnInfo> &FolderColumns);
    void ApplyColumnTitles(bool VirtualFolder);
    // One text per column into the record's VirtColDetails (its extras); 0 when one was read, else -1.
    int GetColumnDetails(const IShellFolder &ParentFolder, const PIDL &aPidl, const PIDL &aFullPIDL,
                         TFSItem &FSItem);

    // The header order of the default columns as eight digits ("01234567" when unmoved).
    QString GetColumnsArrayAsString();
    // The inverse, for a stored order: each position whose digit is valid and not already used
    // takes it; the other positions keep their designed column. Applied to the header when the
    // default columns are shown.
    void SetColumnsArrayFromString(const QString &Order);
    // Pure rule of the above: the order a stored text gives.
    static std::array<int, DefaultColumnCount> ColumnOrderFromString(const QString &Order);

    bool IsOnlineStorageFolder() const { return FIsOnlineStorageFolder; }
    void SetIsOnlineStorageFolder(bool Value);

    // Whether a default column is shown with the current settings.
    bool DefaultColumnShown(int Index) const;
    // Remembers a user's width of a default column (the view manager calls it on resize).
    void DefaultColumnResized(int Index, int NewWidth);
    // The header is being rebuilt (resizes then are not the user's).
    bool IsUpdating() const { return FUpdating; }

    static TFolderDetailsReader &FolderDetails();
    // A folder's LVCFMT_* alignment (0 left, 1 right, 2 centre; anything else left).
    static Qt::Alignment AlignmentOfFormat(int fmt);

private:
    TLVSyncsModel *model() const;
    int folderColumnWidth(const TFolderColumnInfo &Column, bool First, const QFontMetrics &fm) const;
    void refreshOrderingFromHeader();
    void applyOrderingToHeader();
    bool FIsOnlineStorageFolder = false;
    bool FUpdating = false;
    QList<TColumnItem> FItems;
};

} // namespace qb
