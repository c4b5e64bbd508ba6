// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee rectangle of the list views.
#include "models/formSelRect.h"

#include <QMouseEvent>
#include <QPainter>

namespace qb
{

// Paints a half-transparent rectangle in the highlight colour and hands the mouse moves and
// releases it gets to two optional callbacks, with the position mapped to the parent's
// coordinates; it starts hidden, so its user has to show it.
TSelRectForm::TSelRectForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelRectForm"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    hide();
}

void TSelRectForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(AlphaBlendValue);
    p.fillRect(rect(), fill);
}

void TSelRectForm::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(event, mapToParent(event->position().toPoint()));
}

void TSelRectForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(event, mapToParent(event->position().toPoint()));
}

} // namespace qb
