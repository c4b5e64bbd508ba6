// SPDX-License-Identifier: GPL-3.0-or-later
// The media player's small oscilloscope and spectrum picture: draws waveform or spectrum data
// into an off-screen image in one of ten modes (0-4 waveform, 5-9 spectrum).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QVector>

namespace qb {

// One point per pixel column: x = right-channel value, y = left-channel value.
using TWaveData = QVector<QPoint>;
// One value per pixel column.
using TFFTData = QVector<int>;

class TDisplayRender
{
public:
    TDisplayRender();

    quint8 RenderMode() const { return fDrawMode; }
    void setRenderMode(int mode) { fDrawMode = quint8(mode > 9 || mode < 0 ? 0 : mode); }
    QRect RendedRect() const { return FRendedRect; }
    void setRendedRect(const QRect &r);

    // An invalid colour stands for "none": with AllowClNoneColor false it gives the default.
    QColor ColorBackground() const { return FColorBackground; }
    void setColorBackground(const QColor &c);
    QColor ColorChannelRight() const { return FColorChannelRight; }
    void setColorChannelRight(const QColor &c);
    QColor ColorChannelLeft() const { return FColorChannelLeft; }
    void setColorChannelLeft(const QColor &c);
    QColor ColorChannelMiddel() const { return FColorChannelMiddel; }
    void setColorChannelMiddel(const QColor &c);
    QColor ColorPeaks2And3() const { return FColorPeaks2And3; }
    void setColorPeaks2And3(const QColor &c);
    QColor ColorChannelDiff() const { return FColorChannelDiff; }
    void setColorChannelDiff(const QColor &c);
    bool AllowClNoneColor = false;

    void Render(const TWaveData &aWaveData, const TFFTData &aFFTData);

    QImage PaletteBitmap; // 5 x 80, the bar picture
    QImage VideoBuffer;   // the drawing

    const QVector<quint8> &peaks() const { return FFTPeacks; }
    const QVector<quint8> &fallOff() const { return FFTFallOff; }
    void seedRandom(quint32 seed) { m_random.seed(seed); }

    static QColor defaultBackground();
    static QColor defaultChannelRight();
    static QColor defaultChannelLeft();
    static QColor defaultChannelMiddel();
    static QColor defaultPeaks2And3();
    static QColor defaultChannelDiff();

private:
    QColor pick(const QColor &c, QColor (*fallback)()) const;
    void renderWave(const TWaveData &data);
    void renderSpectrum(const TFFTData &data);
    void closedCurve(class QPainter &p, QPoint centre, const TWaveData &data, bool useY, int scale, int add,
                     const QColor &colour);

    quint8 fDrawMode = 0;
    QVector<quint8> FFTPeacks, FFTFallOff;
    QRect FRendedRect;
    QColor FColorBackground, FColorChannelRight, FColorChannelLeft, FColorChannelMiddel, FColorPeaks2And3,
        FColorChannelDiff;
    QRandomGenerator m_random;
};

} // namespace qb
