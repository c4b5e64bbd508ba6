// SPDX-License-Identifier: GPL-3.0-or-later
// The marks of checkable menu items, drawn to stand out from the menu in every skin.
#include "common/MenuItemMarks.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace qb
{

namespace
{

// Fusion's column of marks and pictures at the item's start (its own measures).
QRect markColumn(const QStyleOptionMenuItem &item)
{
    constexpr int ColumnOffset = 4; // the item's margin and frame
    const int width = std::max(int(item.rect.height() * 0.79), std::max(item.maxIconWidth, 21));
    return QRect(item.rect.left() + ColumnOffset, item.rect.top(), width, item.rect.height());
}

// The colour of the item's text, in which its mark is drawn.
QColor markColour(const QStyleOptionMenuItem &item)
{
    const bool enabled = item.state & QStyle::State_Enabled;
    const bool selected = enabled && (item.state & QStyle::State_Selected);
    return item.palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                              selected ? QPalette::HighlightedText : QPalette::Text);
}

void drawBox(QPainter &p, const QRectF &box, bool on, const QColor &colour)
{
    p.setPen(QPen(colour, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    if (!on)
        return;
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
    tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.26);
    p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
}

void drawRound(QPainter &p, const QRectF &box, bool on, const QColor &colour)
{
    p.setPen(QPen(colour, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    if (!on)
        return;
    const qreal inset = box.width() * 0.27;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
}

} // namespace

bool DrawMenuItemWithMark(const QStyle *base, const QStyleOption *option, QPainter *painter, const QWidget *widget)
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item || !base || item->checkType == QStyleOptionMenuItem::NotCheckable ||
        (item->menuItemType != QStyleOptionMenuItem::Normal && item->menuItemType != QStyleOptionMenuItem::SubMenu) ||
        base->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return false;
    // The item without a mark of the style's own, then ours over it.
    QStyleOptionMenuItem plain = *item;
    plain.checked = false;
    plain.checkType = QStyleOptionMenuItem::NotCheckable;
    plain.state &= ~(QStyle::State_On | QStyle::State_Off);
    base->drawControl(QStyle::CE_MenuItem, &plain, painter, widget);
    // Marks belong to menus. A combo box's pop-up draws its rows as checkable menu items, where the
    // style would put a box over each row's first letters: the current row needs no mark there.
    if (!qobject_cast<const QMenu *>(widget))
        return true;

    const QRect column = QStyle::visualRect(item->direction, item->rect, markColumn(*item));
    const QColor colour = markColour(*item);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!item->icon.isNull()) {
        // The picture stays where it is: a frame around it while the item is on.
        if (item->checked) {
            painter->setPen(QPen(colour, 2.0));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(column).adjusted(1, 2, -1, -2), 2, 2);
        }
    } else {
        const qreal side = std::min(column.width(), column.height()) - 7.0;
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(column).center());
        if (item->checkType == QStyleOptionMenuItem::Exclusive)
            drawRound(*painter, box, item->checked, colour);
        else
            drawBox(*painter, box, item->checked, colour);
    }
    painter->restore();
    return true;
}

} // namespace qb
