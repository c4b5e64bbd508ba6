// SPDX-License-Identifier: GPL-3.0-or-later
// The marquee rectangle of the list views: a translucent child widget in the highlight colour
// that passes the mouse moves and releases it receives to the view under it.
#pragma once

#include <QWidget>
#include <functional>

class QMouseEvent;

namespace qb
{

class TSelRectForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSelRectForm(QWidget *parent = nullptr);

    // Alpha of the highlight colour (of 255).
    static constexpr int AlphaBlendValue = 128;

    // Mouse events that reach the rectangle itself, in its parent's coordinates.
    std::function<void(QMouseEvent *event, const QPoint &parentPos)> OnMouseMove;
    std::function<void(QMouseEvent *event, const QPoint &parentPos)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace qb
