// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/QBImageView.h"

#include <QPainter>

namespace qb {

// Keeps the full image and a pixmap cached at its drawn size; a new picture or a resize only drops
// the cache, and the next paint rebuilds it for the rectangle pictureRect computes.
TQBImageView::TQBImageView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Image32"));
    m_background = palette().color(QPalette::Base);
}

void TQBImageView::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    // Painting compares only sizes, so without this a new picture drawn at the same size would
    // leave the old one showing.
    m_shown = QPixmap();
    update();
}

void TQBImageView::clear()
{
    setPicture(QImage());
}

void TQBImageView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

QRect TQBImageView::pictureRect() const
{
    if (m_picture.isNull())
        return {};
    QSize shown = m_picture.size();
    // A 400x200 picture in a 200x200 view is drawn at 200x100 from (0, 50). The one-pixel minimum
    // keeps very thin pictures from vanishing.
    if (shown.width() > width() || shown.height() > height())
        shown = shown.scaled(size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void TQBImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_shown = QPixmap();
}

void TQBImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    if (m_shown.size() != target.size())
        m_shown = QPixmap::fromImage(target.size() == m_picture.size()
                                         ? m_picture
                                         : m_picture.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation));
    p.drawPixmap(target.topLeft(), m_shown);
}

} // namespace qb
