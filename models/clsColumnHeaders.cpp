// SPDX-License-Identifier: GPL-3.0-or-later
// The columns of a pane's report view.
#include "models/clsColumnHeaders.h"

#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "common/SpTBXSkinsHelper.h"
#include "models/LVSyncsModel.h"
#include "platform/TextCatalogue.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeView>

namespace qb
{

static const CatalogueTexts clsColumnHeadersTexts{
    {"QBListColName", "Name"},
    {"QBListColSize", "Size"},
    {"QBListColType", "Type"},
    {"QBListColModifDT", "Modification date"},
    {"QBListColLastDT", "Last accessed date"},
    {"QBListColCreatDT", "Creation date"},
    {"QBListColAttrs", "Attributes"},
};

namespace
{

constexpr std::array<quint32, DefaultColumnCount> DefaultColumnFlags = {
    ColumnFlagText, ColumnFlagNumber, ColumnFlagNumber, ColumnFlagText,
    ColumnFlagDate, ColumnFlagDate,   ColumnFlagDate,   ColumnFlagText};
// Widths the columns are designed with, for columns the view does not have yet.
constexpr std::array<int, DefaultColumnCount> DesignedWidths = {250, 26, 90, 140, 130, 130, 130, 70};
constexpr int OnlineStatusWidth = 26;

Qt::Alignment alignmentOfFormat(int fmt)
{
    switch (fmt) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

TFolderDetailsReader &TQBColumnHeader::FolderDetails()
{
    static TFolderDetailsReader reader;
    return reader;
}

Qt::Alignment TQBColumnHeader::AlignmentOfFormat(int fmt)
{
    return alignmentOfFormat(fmt);
}

TQBColumnHeader::TQBColumnHeader(QTreeView *aListView) : myLV(aListView)
{
    SetDefaultColumnsTitles();
    QHeaderView *header = myLV ? myLV->header() : nullptr;
    // The view's widths when it already shows the eight columns, else the designed ones.
    const bool hasColumns = header && header->count() >= DefaultColumnCount;
    for (int i = 0; i < DefaultColumnCount; ++i) {
        const bool exists = hasColumns;
        ColDefaultTitleSizes[i] = exists ? header->sectionSize(i) : DesignedWidths[i];
        ColOrdering[i] = i;
    }
}

TQBColumnHeader::~TQBColumnHeader() = default;

void TQBColumnHeader::FitDefaultWidthsToText(quint8 SizeMode)
{
    if (!myLV)
        return;
    const QFontMetrics fm(myLV->font());
    // Text margins of the painted cell on both sides, and a little room for the header's sort mark.
    const int room = 2 * DPIScaled(4) + DPIScaled(8);
    // The widest texts these columns show: a size of hundreds of units, a date with a two-digit
    // day, month, hour and minute.
    const int sizeWidth = fm.horizontalAdvance(FormatByteSize(SizeMode, 888888888888.0)) + room;
    const int dateWidth =
        fm.horizontalAdvance(DefaultDateTimeText(QDateTime(QDate(2028, 12, 28), QTime(22, 58, 58)))) + room;
    ColDefaultTitleSizes[dcSize] = std::max(ColDefaultTitleSizes[dcSize], sizeWidth);
    for (int c : {int(dcModifDate), int(dcLastAccDate), int(dcCreatDate)})
        ColDefaultTitleSizes[c] = std::max(ColDefaultTitleSizes[c], dateWidth);
}

TLVSyncsModel *TQBColumnHeader::model() const
{
    return myLV ? qobject_cast<TLVSyncsModel *>(myLV->model()) : nullptr;
}

PColumnItem TQBColumnHeader::ColumnItem(int Index)
{
    return Index >= 0 && Index < FItems.size() ? &FItems[Index] : nullptr;
}

void TQBColumnHeader::ClearList()
{
    FItems.clear();
}

void TQBColumnHeader::AddColumn(const QString &aName, int aWidth, Qt::Alignment aAlignment, int aIndex,
                                quint32 aFlag)
{
    FItems.append(TColumnItem{aName, aWidth, aAlignment, aIndex, aFlag});
}

void TQBColumnHeader::SetDefaultColumnsTitles()
{
    ColDefaultTitleText = {
        qbText(QStringLiteral("QBListColName")),    QStringLiteral("QBOnlineStatus"),
        qbText(QStringLiteral("QBListColSize")),    qbText(QStringLiteral("QBListColType")),
        qbText(QStringLiteral("QBListColModifDT")), qbText(QStringLiteral("QBListColLastDT")),
        qbText(QStringLiteral("QBListColCreatDT")), qbText(QStringLiteral("QBListColAttrs"))};
    IsDefaultColumnChanged = true;
}

bool TQBColumnHeader::DefaultColumnShown(int Index) const
{
    switch (Index) {
    case dcOnlineStatus:
        return FIsOnlineStorageFolder;
    case dcLastAccDate:
        return ShowColumnLastAccDate;
    case dcCreatDate:
        return ShowColumnCreationDate;
    case dcAttributes:
        return ShowColumnAttributes;
    default:
        return Index >= 0 && Index < DefaultColumnCount;
    }
}

void TQBColumnHeader::refreshOrderingFromHeader()
{
    QHeaderView *header = myLV ? myLV->header() : nullptr;
    if (!header || header->count() < DefaultColumnCount)
        return;
    for (int i = 0; i < DefaultColumnCount; ++i) {
        const int pos = header->visualIndex(i);
        if (pos >= 0 && pos < DefaultColumnCount)
            ColOrdering[pos] = i;
    }
}

void TQBColumnHeader::applyOrderingToHeader()
{
    QHeaderView *header = myLV ? myLV->header() : nullptr;
    if (!header || header->count() < DefaultColumnCount)
        return;
    for (int pos = 0; pos < DefaultColumnCount; ++pos) {
        const int from = header->visualIndex(ColOrdering[pos]);
        if (from != pos)
            header->moveSection(from, pos);
    }
}

void TQBColumnHeader::InsertDefaultColumnHeaders()
{
    ClearList();
    if (IsDefaultColumns) {
        refreshOrderingFromHeader();
        if (!IsDefaultColumnChanged)
            return; // the user's widths and order stay
    }
    TLVSyncsModel *m = model();
    QHeaderView *header = myLV ? myLV->header() : nullptr;
    if (!m || !header)
        return;
    FUpdating = true;
    myLV->setUpdatesEnabled(false);
    // The tree repaints each resized column from a timer of its own, which runs after the paint
    // that shows the new rows and paints the list a second time: its geometry is brought up to
    // date here instead, and the list painted once with its rows.
    const char *const resized = SIGNAL(sectionResized(int, int, int));
    const char *const repaintColumn = SLOT(columnResized(int, int, int));
    QObject::disconnect(header, resized, myLV, repaintColumn);
    QList<THeaderColumn> columns;
    for (int i = 0; i < DefaultColumnCount; ++i) {
        const Qt::Alignment align = i == dcSize ? Qt::AlignRight : Qt::AlignLeft;
        columns.append(
            THeaderColumn{i == dcOnlineStatus ? QString() : ColDefaultTitleText.value(i), align, i});
    }
    m->SetColumns(columns);
    // A rebuilt header starts in the designed order; the user's order is put back after.
    for (int pos = 0; pos < DefaultColumnCount; ++pos) {
        const int from = header->visualIndex(pos);
        if (from != pos)
            header->moveSection(from, pos);
    }
    const QFontMetrics fm(myLV->font());
    for (int i = 0; i < DefaultColumnCount; ++i) {
        if (i == dcOnlineStatus) {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, DPIScaled(OnlineStatusWidth));
        } else {
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            header->resizeSection(i, ColDefaultTitleSizes[i]);
        }
        header->setSectionHidden(i, !DefaultColumnShown(i));
        const QString title = i == dcOnlineStatus ? QString() : ColDefaultTitleText.value(i);
        AddColumn(ColDefaultTitleText.value(i), fm.horizontalAdvance(title), columns[i].Alignment, i,
                  DefaultColumnFlags[i]);
    }
    applyOrderingToHeader();
    myLV->setUpdatesEnabled(true);
    FUpdating = false;
    IsDefaultColumns = true;
    IsDefaultColumnChanged = false;
}

int TQBColumnHeader::GetColumnsTitles(const QList<TFolderColumnInfo> &FolderColumns)
{
    ClearList();
    const QFontMetrics fm(myLV ? myLV->font() : QFont());
    const int room = 2 * DPIScaled(4) + DPIScaled(8);
    for (int i = 0; i < FolderColumns.size(); ++i) {
        const TFolderColumnInfo &c = FolderColumns[i];
        if (!(c.State & ColumnStateOnByDefault))
            continue;
        // Never narrower than its title.
        const int width =
            std::max(folderColumnWidth(c, FItems.isEmpty(), fm), fm.horizontalAdvance(c.Title) + room);
        AddColumn(c.Title, width, c.Alignment, i, c.State);
    }
    return FItems.isEmpty() ? -1 : int(FItems.size());
}

// A folder column opens as wide as the default column that shows the same kind of value, with the
// width the user gave it: the name (the first column), a size or number, a date. Other texts take
// the characters the folder gives them.
int TQBColumnHeader::folderColumnWidth(const TFolderColumnInfo &Column, bool First,
                                       const QFontMetrics &fm) const
{
    if (First)
        return ColDefaultTitleSizes[dcName];
    switch (Column.State & ColumnStateTypeMask) {
    case ColumnFlagNumber:
        return ColDefaultTitleSizes[dcSize];
    case ColumnFlagDate:
        return ColDefaultTitleSizes[dcModifDate];
    default:
        return Column.CharCount * fm.averageCharWidth();
    }
}

int TQBColumnHeader::GetColumnsTitles(const IShellFolder &ParentFolder, const PIDL &aPIDL)
{
    ParentPIDL = aPIDL;
    ClearList();
    FIShellFolder = ParentFolder;
    QList<TFolderColumnInfo> columns;
    const TFolderDetailsReader &reader = FolderDetails();
    if (ParentFolder && reader.column) {
        TFolderColumnInfo info;
        for (int i = 0; i < 256 && reader.column(*ParentFolder, i, info); ++i) {
            columns.append(info);
            info = TFolderColumnInfo{};
        }
    }
    return GetColumnsTitles(columns);
}

void TQBColumnHeader::ApplyColumnTitles(bool VirtualFolder)
{
    Q_UNUSED(VirtualFolder);
    IsDefaultColumns = false;
    TLVSyncsModel *m = model();
    QHeaderView *header = myLV ? myLV->header() : nullptr;
    if (!m || !header)
        return;
    FUpdating = true;
    myLV->setUpdatesEnabled(false);
    // The tree repaints each resized column from a timer of its own, which runs after the paint
    // that shows the new rows and paints the list a second time: its geometry is brought up to
    // date here instead, and the list painted once with its rows.
    const char *const resized = SIGNAL(sectionResized(int, int, int));
    const char *const repaintColumn = SLOT(columnResized(int, int, int));
    QObject::disconnect(header, resized, myLV, repaintColumn);
    QList<THeaderColumn> columns;
    for (int k = 0; k < FItems.size(); ++k)
        columns.append(THeaderColumn{FItems[k].Name, FItems[k].Alignment, k});
    m->SetColumns(columns);
    for (int k = 0; k < header->count(); ++k) {
        const int from = header->visualIndex(k);
        if (from != k)
            header->moveSection(from, k);
    }
    for (int k = 0; k < FItems.size(); ++k) {
        header->setSectionResizeMode(k, QHeaderView::Interactive);
        header->resizeSection(k, std::max(FItems[k].Width, 8));
        header->setSectionHidden(k, FItems[k].Flag & ColumnStateHidden);
    }
    QObject::connect(header, resized, myLV, repaintColumn);
    QMetaObject::invokeMethod(myLV, "updateGeometries", Qt::DirectConnection);
    myLV->setUpdatesEnabled(true); // the whole list is painted again
    FUpdating = false;
}

int TQBColumnHeader::GetColumnDetails(const IShellFolder &ParentFolder, const PIDL &aPidl,
                                      const PIDL &aFullPIDL, TFSItem &FSItem)
{
    Q_UNUSED(aFullPIDL);
    const TFolderDetailsReader &reader = FolderDetails();
    const IShellFolder folder = ParentFolder ? ParentFolder : FIShellFolder;
    if (!folder || !reader.text)
        return -1;
    QStringList &details = FSItem.Extras().VirtColDetails;
    details = QStringList(FItems.size(), QString());
    bool any = false;
    for (int k = 0; k < FItems.size(); ++k) {
        QString text;
        if (reader.text(*folder, aPidl, FItems[k].Index, text)) {
            details[k] = text;
            any = true;
        }
    }
    return any ? 0 : -1;
}

QString TQBColumnHeader::GetColumnsArrayAsString()
{
    if (IsDefaultColumns)
        refreshOrderingFromHeader();
    QString out;
    for (const int c : ColOrdering)
        out += QString::number(c);
    return out;
}

std::array<int, DefaultColumnCount> TQBColumnHeader::ColumnOrderFromString(const QString &Order)
{
    std::array<int, DefaultColumnCount> order;
    order.fill(-1);
    std::array<bool, DefaultColumnCount> used{};
    for (int pos = 0; pos < DefaultColumnCount && pos < Order.size(); ++pos) {
        const QChar ch = Order[pos];
        if (ch < u'0' || ch > u'7')
            continue;
        const int col = ch.unicode() - u'0';
        if (used[col])
            continue;
        order[pos] = col;
        used[col] = true;
    }
    // Positions the text does not give: their designed column when it is still free, then the
    // remaining columns in their designed order.
    for (int pos = 0; pos < DefaultColumnCount; ++pos) {
        if (order[pos] < 0 && !used[pos]) {
            order[pos] = pos;
            used[pos] = true;
        }
    }
    int next = 0;
    for (int pos = 0; pos < DefaultColumnCount; ++pos) {
        if (order[pos] >= 0)
            continue;
        while (used[next])
            ++next;
        order[pos] = next;
        used[next] = true;
    }
    return order;
}

void TQBColumnHeader::SetColumnsArrayFromString(const QString &Order)
{
    ColOrdering = ColumnOrderFromString(Order);
    if (IsDefaultColumns)
        applyOrderingToHeader();
}

void TQBColumnHeader::SetIsOnlineStorageFolder(bool Value)
{
    if (Value == FIsOnlineStorageFolder)
        return;
    FIsOnlineStorageFolder = Value;
    if (IsDefaultColumns && myLV && myLV->header()->count() > dcOnlineStatus)
        myLV->header()->setSectionHidden(dcOnlineStatus, !Value);
}

void TQBColumnHeader::DefaultColumnResized(int Index, int NewWidth)
{
    if (IsDefaultColumns && !FUpdating && Index >= 0 && Index < DefaultColumnCount && Index != dcOnlineStatus)
        ColDefaultTitleSizes[Index] = NewWidth;
}

} // namespace qb
