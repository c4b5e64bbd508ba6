// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/UDisplayRender.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <cmath>

namespace qb {

// Draws sound data into VideoBuffer, one picture per call of Render. Modes 0 to 4 build on the
// picture already there, fading and shifting it before the new curve goes on top. The higher modes
// clear it and carry their history in FFTPeacks and FFTFallOff instead. setRendedRect sets the
// size of the buffer and of both arrays together, one entry per pixel column. Colours pass through
// pick when set and are used by the next picture; all the defaults but the peak colour are read
// from the application palette at each call.
QColor TDisplayRender::defaultBackground() { return QApplication::palette().color(QPalette::Button); }
QColor TDisplayRender::defaultChannelRight() { return QApplication::palette().color(QPalette::WindowText); }
QColor TDisplayRender::defaultChannelLeft()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}
QColor TDisplayRender::defaultChannelMiddel() { return defaultChannelLeft(); }
QColor TDisplayRender::defaultPeaks2And3() { return QColor(0, 0, 255); } // $FF0000 is blue in BGR order
QColor TDisplayRender::defaultChannelDiff() { return QApplication::palette().color(QPalette::WindowText); }

// The colours come first, because the bar picture and the first fill of VideoBuffer use them.
TDisplayRender::TDisplayRender() : m_random(QRandomGenerator::global()->generate())
{
    FColorBackground = defaultBackground();
    FColorChannelRight = defaultChannelRight();
    FColorChannelLeft = defaultChannelLeft();
    FColorChannelMiddel = defaultChannelMiddel();
    FColorPeaks2And3 = defaultPeaks2And3();
    FColorChannelDiff = defaultChannelDiff();
    // The bar picture is made once, from the right-channel colour of now.
    PaletteBitmap = QImage(5, 80, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. The top 10 of the 80 rows stay transparent, which shows
    // in tall bars and in mode 8.
    PaletteBitmap.fill(Qt::transparent);
    {
        QPainter p(&PaletteBitmap);
        p.fillRect(QRect(0, 10, 5, 70), FColorChannelRight);
    }
    VideoBuffer = QImage(110, 70, QImage::Format_ARGB32);
    VideoBuffer.fill(FColorBackground);
    // The buffer already has this size, so this call keeps it and only stores the rectangle and
    // sets up the two arrays.
    setRendedRect(QRect(0, 0, 110, 70));
}

void TDisplayRender::setRendedRect(const QRect &r)
{
    FRendedRect = r;
    // At least 1 x 1, since QPainter cannot paint on an empty image. Only the size of the
    // rectangle counts here, not its position.
    const int w = std::max(1, r.width()), h = std::max(1, r.height());
    if (VideoBuffer.size() != QSize(w, h)) {
        VideoBuffer = QImage(w, h, QImage::Format_ARGB32);
        VideoBuffer.fill(FColorBackground);
    }
    // The peaks and bars start from 0 again, even when the size stays the same and the picture is
    // kept.
    FFTPeacks.fill(0, w);
    FFTFallOff.fill(0, w);
}

// With AllowClNoneColor set, an invalid colour is stored as it is. The fallback is called only
// when needed, so it gives the palette colour of that moment.
QColor TDisplayRender::pick(const QColor &c, QColor (*fallback)()) const
{
    return c.isValid() || AllowClNoneColor ? c : fallback();
}

void TDisplayRender::setColorBackground(const QColor &c) { FColorBackground = pick(c, &defaultBackground); }
void TDisplayRender::setColorChannelRight(const QColor &c) { FColorChannelRight = pick(c, &defaultChannelRight); }
void TDisplayRender::setColorChannelLeft(const QColor &c) { FColorChannelLeft = pick(c, &defaultChannelLeft); }
void TDisplayRender::setColorChannelMiddel(const QColor &c) { FColorChannelMiddel = pick(c, &defaultChannelMiddel); }
void TDisplayRender::setColorPeaks2And3(const QColor &c) { FColorPeaks2And3 = pick(c, &defaultPeaks2And3); }
void TDisplayRender::setColorChannelDiff(const QColor &c) { FColorChannelDiff = pick(c, &defaultChannelDiff); }

void TDisplayRender::Render(const TWaveData &aWaveData, const TFFTData &aFFTData)
{
    // Only the data of the chosen kind is read; the other may be empty.
    if (fDrawMode <= 4)
        renderWave(aWaveData);
    else
        renderSpectrum(aFFTData);
}

// Draws a ring of 255 points whose radii come from randomly chosen columns, so the same data gives
// another shape each time. A value of 21 with scale 5 and add 25 gives 21 / 2 = 10, then 10 * 5 +
// 25 = 75. A negative radius puts the point on the opposite side of the centre.
void TDisplayRender::closedCurve(QPainter &p, QPoint centre, const TWaveData &data, bool useY, int scale, int add,
                                 const QColor &colour)
{
    const int w = VideoBuffer.width();
    auto radiusAt = [&]() -> int {
        // bounded leaves out its limit and needs a positive one, hence the test for a width of 1.
        const int column = w >= 2 ? int(m_random.bounded(w - 1)) : 0; // 0 .. width - 2
        // A column beyond the data counts as silence and gives the radius `add`.
        const int v = column < data.size() ? (useY ? data[column].y() : data[column].x()) : 0;
        return qint16(v / 2) * scale + add;
    };
    QPolygon curve;
    for (int k = 0; k <= 254; ++k) {
        // Angle 0 points straight down, as y grows downwards; k = 64 gives 1.57, a quarter turn,
        // to the right.
        const double angle = k == 0 ? 0.0 : k / 256.0 * 6.28;
        const int r = radiusAt();
        curve << centre + QPoint(int(r * std::sin(angle)), int(r * std::cos(angle)));
    }
    // The last angle is about 6.23, just short of a full turn. The first point is repeated, not
    // computed anew, because a new random radius would leave the ring open.
    curve << curve.first();
    p.setPen(colour);
    p.drawPolyline(curve);
}

void TDisplayRender::renderWave(const TWaveData &data)
{
    const int w = VideoBuffer.width(), h = VideoBuffer.height();
    QPainter p(&VideoBuffer);
    // Fade towards the background.
    QColor fade = FColorBackground;
    // 32 of 255 moves the old pixels about an eighth of the way to the background, so earlier
    // curves linger as a trail.
    fade.setAlpha(32);
    p.fillRect(VideoBuffer.rect(), fade);
    // Scroll.
    if (fDrawMode <= 2) {
        // The shifted part is copied first, as source and target overlap in the same image.
        const QImage old = VideoBuffer.copy(0, 1, w, h - 1);
        // Source mode replaces pixels instead of blending them with what lay there before the
        // shift.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, old);
        p.fillRect(0, h - 1, w, 1, FColorBackground);
    } else {
        // Modes 3 and 4 move the trail 5 pixels to the right; a buffer narrower than that has
        // nothing left to move.
        const QImage old = VideoBuffer.copy(0, 0, std::max(0, w - 5), h);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(5, 0, old);
        p.fillRect(0, 0, std::min(5, w), h, FColorBackground);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int count = int(std::min<qsizetype>(data.size(), w));
    switch (fDrawMode) {
    case 0: {
        p.setRenderHint(QPainter::Antialiasing);
        // The right curve lies 10 pixels lower than the left, and both start from their rest
        // position.
        QPolygon right {QPoint(0, 10)}, left {QPoint(0, 0)};
        for (int i = 0; i < count; ++i) {
            right << QPoint(i, data[i].x() + 10);
            left << QPoint(i, data[i].y());
        }
        p.setPen(FColorChannelRight);
        p.drawPolyline(right);
        p.setPen(FColorChannelLeft);
        p.drawPolyline(left);
        break;
    }
    case 1:
        for (int i = 0; i < count; ++i) {
            // The joining line goes first, so that the two channel points stay visible on its
            // ends.
            p.setPen(FColorChannelDiff);
            p.drawLine(i, data[i].x() + 10, i, data[i].y());
            p.setPen(FColorChannelRight);
            p.drawPoint(i, data[i].x() + 10);
            p.setPen(FColorChannelLeft);
            p.drawPoint(i, data[i].y());
        }
        break;
    case 2: {
        const int base = h - 30;
        for (int i = 0; i < count; ++i) {
            // With x = 40, y = 60 and h = 70, a is 20 and the base row 40: the line runs from row
            // 20 to row 60, with a point on each end.
            const int a = (int(qint16(data[i].x())) + int(qint16(data[i].y()))) / 5;
            p.setPen(FColorChannelRight);
            p.drawLine(i, base - a, i, base + a);
            p.setPen(FColorChannelMiddel);
            p.drawPoint(i, h - a - 30);
            p.setPen(FColorChannelLeft);
            p.drawPoint(i, h + a - 30);
        }
        break;
    }
    case 3:
        closedCurve(p, QPoint(w / 3, h / 2), data, false, 1, 10, FColorChannelRight);
        closedCurve(p, QPoint(w / 2, h / 2), data, true, 1, 10, FColorChannelLeft);
        break;
    case 4:
        closedCurve(p, QPoint(w / 2, h / 2), data, false, 1, 10, FColorChannelRight);
        // Silence gives radius 25 here against 10 for the right channel, so the louder-scaled left
        // ring lies outside it.
        closedCurve(p, QPoint(w / 2, h / 2), data, true, 5, 25, FColorChannelLeft);
        break;
    default:
        break;
    }
}

void TDisplayRender::renderSpectrum(const TFFTData &data)
{
    const int w = VideoBuffer.width(), h = VideoBuffer.height();
    VideoBuffer.fill(FColorBackground);
    QPainter p(&VideoBuffer);
    p.setPen(fDrawMode == 9 ? FColorBackground : FColorPeaks2And3);
    // VideoBuffer is public and may have been exchanged; the loop below needs one entry per
    // column.
    if (FFTPeacks.size() != w) {
        FFTPeacks.fill(0, w);
        FFTFallOff.fill(0, w);
    }
    for (int i = 0; i < w; ++i) {
        // Missing data counts as 0. The inner max keeps the upper limit from falling below the
        // lower one, which std::clamp requires.
        const int a = std::clamp(i < data.size() ? data[i] : 0, 0, std::max(0, h - 1));
        // Peaks fall by 1 and bars by 3 per picture; they stop at 0 (never wrap round to full).
        FFTPeacks[i] = quint8(a < FFTPeacks[i] ? FFTPeacks[i] - 1 : std::min(a, 255));
        // From 40 with new data of 10, the peak goes to 39 and the bar to 37. With new data of 39
        // the bar also drops to 37, and is back at 39 on the next picture.
        FFTFallOff[i] = quint8(a < FFTFallOff[i] ? std::max(0, FFTFallOff[i] - 3) : std::min(a, 255));
    }
    auto barFromPalette = [&](int x, int width, int fall, bool wholeColumn) {
        if (fall <= 0)
            return;
        const int rows = std::min(fall, 80);
        // A cut bar of height 40 takes the solid rows 40 to 79. The whole column squeezed to 40
        // rows keeps its clear top eighth, 5 rows. Heights above 80 stretch the picture.
        const QRect source = wholeColumn ? QRect(0, 0, width > 1 ? 5 : 1, 80) : QRect(0, 80 - rows, width > 1 ? 5 : 1, rows);
        p.drawImage(QRect(x, h - fall - 3, width, fall), PaletteBitmap, source);
    };
    for (int i = 0; i < w; ++i) {
        const int peak = FFTPeacks[i], fall = FFTFallOff[i];
        switch (fDrawMode) {
        case 5:
            // Each value takes 6 pixels, so at a width of 110 only the first 19 are seen; the
            // painter clips the rest.
            p.drawLine(6 * i + 1, h - peak - 3, 6 * i + 6, h - peak - 3);
            barFromPalette(6 * i + 1, 5, fall, false);
            break;
        case 6:
        case 7:
        case 8: {
            const int x = fDrawMode == 7 ? 2 * i : i;
            barFromPalette(x, 1, fall, fDrawMode == 8);
            // Drawn after the bar, since both share the top row when peak and bar are equally
            // high.
            p.drawPoint(x, h - peak - 3);
            break;
        }
        case 9:
            if (i % 10 == 0) {
                // Heights go in steps of 4 with one block as the least: a bar of 10 gives 12 rows,
                // a bar of 0 gives 4.
                const int top = h - (fall / 4) * 4 - 4;
                p.fillRect(QRect(i, top, 10, h - top), FColorChannelRight);
            }
            break;
        default:
            break;
        }
    }
    // Background lines on each fourth row cut the solid columns into blocks, so they must come
    // after all the bars.
    if (fDrawMode == 9) {
        p.setPen(FColorBackground);
        for (int y = 0; y < h; y += 4)
            p.drawLine(0, y, w, y);
    }
}

} // namespace qb
