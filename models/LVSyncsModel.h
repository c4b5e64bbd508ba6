// SPDX-License-Identifier: GPL-3.0-or-later
// The one table model behind a pane's three list views: it holds no item data, only the number
// of items and the report columns; texts are asked of the pane through a callback, for the rows
// the views show.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <functional>

namespace qb
{

// One column of the report header as the model shows it.
struct THeaderColumn {
    QString Title;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int Tag = 0; // the column's number in its source (TColumnItem::Index or the default index)
};

class TLVSyncsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TLVSyncsModel(QObject *parent = nullptr);

    int ItemsCount() const { return FItemsCount; }
    // Grows or shrinks the row count; the views keep their current row when it still exists.
    void SetItemsCount(int count);

    const QList<THeaderColumn> &Columns() const { return FColumns; }
    void SetColumns(const QList<THeaderColumn> &columns);

    // The text of a cell (display role; also the views' keyboard search).
    std::function<QString(int row, int column)> CellText;
    // The image shown on a header column (the sort mark), or an invalid value.
    std::function<QVariant(int column)> HeaderImage;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int FItemsCount = 0;
    QList<THeaderColumn> FColumns;
};

} // namespace qb
