// SPDX-License-Identifier: GPL-3.0-or-later
// The compare tool's row view.
#include "frmDiff/DiffRowsView.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionViewItem>

namespace qb {

// Makes a table look and move like a plain list of equally high lines. Row height is set once for
// the whole vertical header, measured from the current style and font, and measured again when
// either changes. Cursor keys that would move between columns are turned into row jumps or
// sideways scrolling.
DiffRowsView::DiffRowsView(QWidget *parent) : QTableView(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    fitRowHeightToFont();
}

void DiffRowsView::fitRowHeightToFont()
{
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = QFontMetrics(font());
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("0");
    option.textElideMode = Qt::ElideNone;
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    // Lowered first, so that the header's usual minimum cannot keep rows taller than the measured
    // height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(1, height));
}

void DiffRowsView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRowHeightToFont();
}

QModelIndex DiffRowsView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    switch (action) {
    case MoveHome:
    case MoveEnd:
        // Without Ctrl the table would go to the first or last column of the same row, which is no
        // move in a single column.
        return QTableView::moveCursor(action, modifiers | Qt::ControlModifier);
    case MoveLeft:
    case MoveRight: {
        QScrollBar *bar = horizontalScrollBar();
        bar->setValue(bar->value() + (action == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        // Returning the current index leaves the current row alone; only the scroll bar moves, and
        // it clamps at its ends.
        return currentIndex();
    }
    default:
        return QTableView::moveCursor(action, modifiers);
    }
}

} // namespace qb
