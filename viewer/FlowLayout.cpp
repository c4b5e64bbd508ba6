// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace qb {

// Wraps a Qt layout's items into rows and owns them until they are taken out. Both the height
// query and the real placement run through arrange, so the height reported for a width agrees with
// the rows later laid out. Items that report themselves empty are skipped in sizes and placement
// alike.
TFlowLayout::TFlowLayout(QWidget *parent, Hint hint, int margin, int spacing) : QLayout(parent), m_hint(hint)
{
    setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

TFlowLayout::~TFlowLayout()
{
    // QLayout leaves its items to the subclass to delete. The loop ends when takeAt answers
    // nullptr for the emptied list.
    while (QLayoutItem *item = TFlowLayout::takeAt(0))
        delete item;
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize TFlowLayout::withMargins(QSize size) const
{
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return withMargins(size);
}

QSize TFlowLayout::sizeHint() const
{
    if (m_hint == Hint::Narrowest)
        return minimumSize();
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty()) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
            ++shown;
        }
    // Gaps lie only between shown items: widths 50, 30 and 20 with spacing 6 give 112. With
    // nothing shown, the clamp prevents a negative gap.
    return withMargins({width + std::max(0, shown - 1) * std::max(0, spacing()), height});
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int TFlowLayout::arrange(const QRect &rect, bool place) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int gap = std::max(0, spacing());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The first test keeps an item wider than the area on its row instead of leaving an empty
        // row above it.
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            x = area.x();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace qb
