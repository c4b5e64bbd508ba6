// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ScrollBarPieces.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qb
{

namespace
{

// Device pixels of a piece, across and along: fewer spans than the engine shares out (96), for a
// rectangle's rows as for the pixels of its outline.
constexpr int PieceDevicePixels = 32;

class ScrollBarPieces final : public QObject
{
public:
    explicit ScrollBarPieces(QScrollBar *bar) : QObject(bar) { bar->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || m_painting)
            return false;
        auto *bar = static_cast<QScrollBar *>(watched);
        const QRect box = static_cast<QPaintEvent *>(e)->rect();
        const qreal ratio = bar->devicePixelRatioF();
        const int side = std::max(1, int(PieceDevicePixels / std::ceil(ratio)));
        if (box.height() <= side && box.width() <= side)
            return false;
        // Painted piece by piece into a picture of the bar, each piece's fills clipped to it; the
        // picture is then copied whole (a copy is no fill: the engine keeps it). The bar is in its
        // paint event meanwhile: each piece is a paint of its own, then the event goes on.
        QPainter painter(bar);
        QImage picture(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        m_painting = true;
        bar->setAttribute(Qt::WA_WState_InPaintEvent, false);
        for (int y = box.top(); y <= box.bottom(); y += side)
            for (int x = box.left(); x <= box.right(); x += side) {
                const QRect piece(x, y, std::min(side, box.right() + 1 - x), std::min(side, box.bottom() + 1 - y));
                bar->render(&picture, piece.topLeft() - box.topLeft(), QRegion(piece), QWidget::DrawWindowBackground);
            }
        bar->setAttribute(Qt::WA_WState_InPaintEvent, true);
        m_painting = false;
        painter.drawImage(box.topLeft(), picture);
        return true;
    }

private:
    bool m_painting = false;
};

} // namespace

void PaintScrollBarsInPieces(QAbstractScrollArea *area)
{
    if (!area)
        return;
    new ScrollBarPieces(area->verticalScrollBar()); // owned by the bar
    new ScrollBarPieces(area->horizontalScrollBar());
}

} // namespace qb
