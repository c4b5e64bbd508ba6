// SPDX-License-Identifier: GPL-3.0-or-later
// The table model behind a pane's list views.
#include "models/LVSyncsModel.h"

namespace qb
{

// Answers the views' questions about a pane's table from a row count and a column list, taking
// cell texts and header images from the callbacks CellText and HeaderImage. A new count or column
// list is applied as an insertion or removal at the end, between Qt's begin and end calls, so the
// views stay in step without a model reset. The constructor starts with one default column and no
// rows.
TLVSyncsModel::TLVSyncsModel(QObject *parent) : QAbstractTableModel(parent)
{
    FColumns.append(THeaderColumn{});
}

void TLVSyncsModel::SetItemsCount(int count)
{
    count = std::max(count, 0);
    if (count == FItemsCount)
        return;
    // Row ranges are inclusive: going from 3 items to 5 inserts rows 3 to 4, and going back
    // removes the same two. FItemsCount changes between the begin and end calls because rowCount()
    // must match what the views have been told at each stage.
    if (count > FItemsCount) {
        beginInsertRows({}, FItemsCount, count - 1);
        FItemsCount = count;
        endInsertRows();
    } else {
        beginRemoveRows({}, count, FItemsCount - 1);
        FItemsCount = count;
        endRemoveRows();
    }
}

void TLVSyncsModel::SetColumns(const QList<THeaderColumn> &columns)
{
    QList<THeaderColumn> next = columns;
    if (next.isEmpty())
        next.append(THeaderColumn{}); // the views always have the name column
    const int oldCount = int(FColumns.size());
    const int newCount = int(next.size());
    // Only the number of columns is compared, so growing from 2 to 4 announces columns 2 to 3
    // whatever the new list holds. Changed titles or alignments are covered by the
    // headerDataChanged below.
    if (newCount > oldCount) {
        beginInsertColumns({}, oldCount, newCount - 1);
        FColumns = next;
        endInsertColumns();
    } else if (newCount < oldCount) {
        beginRemoveColumns({}, newCount, oldCount - 1);
        FColumns = next;
        endRemoveColumns();
    } else {
        FColumns = next;
    }
    emit headerDataChanged(Qt::Horizontal, 0, newCount - 1);
}

int TLVSyncsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : FItemsCount;
}

int TLVSyncsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TLVSyncsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FItemsCount)
        return {};
    if (role == Qt::DisplayRole && CellText)
        return CellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && index.column() < FColumns.size())
        return QVariant::fromValue(FColumns[index.column()].Alignment | Qt::AlignVCenter);
    return {};
}

QVariant TLVSyncsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FColumns.size())
        return {};
    const THeaderColumn &c = FColumns[section];
    switch (role) {
    case Qt::DisplayRole:
        return c.Title;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.Alignment | Qt::AlignVCenter);
    case Qt::DecorationRole:
        return HeaderImage ? HeaderImage(section) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TLVSyncsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
}

} // namespace qb
