// SPDX-License-Identifier: GPL-3.0-or-later
// The picture view: one picture, centred, shrunk to the view when larger, on the background
// colour (transparent parts show it).
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace qb {

class TQBImageView : public QWidget
{
    Q_OBJECT
public:
    explicit TQBImageView(QWidget *parent = nullptr);

    void setPicture(QImage picture);
    const QImage &picture() const { return m_picture; }
    void clear();
    void setBackgroundColor(const QColor &color);
    // Where the picture is drawn in the view.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_picture;
    QPixmap m_shown; // the picture at its drawn size, made once per size
    QColor m_background;
};

} // namespace qb
