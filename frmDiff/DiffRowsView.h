// SPDX-License-Identifier: GPL-3.0-or-later
// A view of the compare tool's rows: one column of uniform rows, as a tree without branches
// shows them, at a few bytes a row (a file of millions of lines gives millions of rows).
#pragma once

#include <QTableView>

namespace qb {

class DiffRowsView : public QTableView
{
    Q_OBJECT
public:
    explicit DiffRowsView(QWidget *parent = nullptr);
    // The rows' height for the view's font, as an item of a list has it.
    void fitRowHeightToFont();

protected:
    // Home and End go to the first and last row, Left and Right scroll the line sideways.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent *event) override;
};

} // namespace qb
