// SPDX-License-Identifier: GPL-3.0-or-later
// The oscilloscope and spectrum renderer: colours and "none", how many columns a short point list
// draws, peaks and bars falling (and stopping at the bottom), the grille of mode 9.
#include "viewer/UDisplayRender.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/clsMMWrappers.h"

#include <QApplication>
#include <QtTest>

using namespace qb;

class tst_UDisplayRender : public QObject
{
    Q_OBJECT

private slots:
    void coloursAndNone();
    void shortWaveDrawsOnlyItsColumns_data();
    void shortWaveDrawsOnlyItsColumns();
    void spectrumPeaksAndBarsFall();
    void modeNineGrille();
    void renderedRectSizesEverything();
    void subtitleStaysAboveThePanel_data();
    void subtitleStaysAboveThePanel();
};

void tst_UDisplayRender::coloursAndNone()
{
    TDisplayRender r;
    QCOMPARE(r.VideoBuffer.size(), QSize(110, 70));
    QCOMPARE(r.RendedRect(), QRect(0, 0, 110, 70));
    QCOMPARE(r.PaletteBitmap.size(), QSize(5, 80));
    QCOMPARE(r.PaletteBitmap.pixelColor(2, 40), r.ColorChannelRight());
    QCOMPARE(r.PaletteBitmap.pixelColor(2, 5).alpha(), 0);
    QCOMPARE(r.ColorPeaks2And3(), QColor(0, 0, 255));
    r.setColorBackground(Qt::red);
    QCOMPARE(r.ColorBackground(), QColor(Qt::red));
    r.setColorBackground(QColor()); // "none" without permission: the default
    QCOMPARE(r.ColorBackground(), QApplication::palette().color(QPalette::Button));
    r.AllowClNoneColor = true;
    r.setColorBackground(QColor());
    QVERIFY(!r.ColorBackground().isValid());
    // The bars keep the colour of creation.
    const QColor bars = r.PaletteBitmap.pixelColor(2, 40);
    r.setColorChannelRight(Qt::green);
    QCOMPARE(r.PaletteBitmap.pixelColor(2, 40), bars);
    r.setRenderMode(12);
    QCOMPARE(int(r.RenderMode()), 0);
}

void tst_UDisplayRender::shortWaveDrawsOnlyItsColumns_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("lines") << 1;
    QTest::newRow("mirror") << 2;
}

void tst_UDisplayRender::shortWaveDrawsOnlyItsColumns()
{
    QFETCH(int, mode);
    TDisplayRender r;
    r.setColorBackground(Qt::black);
    r.setColorChannelRight(Qt::red);
    r.setColorChannelLeft(Qt::green);
    r.setColorChannelMiddel(Qt::yellow);
    r.setColorChannelDiff(Qt::white);
    r.VideoBuffer.fill(Qt::black);
    r.setRenderMode(mode);
    TWaveData wave;
    for (int i = 0; i < 10; ++i)
        wave << QPoint(20, 40);
    r.Render(wave, {});
    auto columnDrawn = [&](int x) {
        for (int y = 0; y < r.VideoBuffer.height(); ++y)
            if (r.VideoBuffer.pixelColor(x, y) != QColor(Qt::black))
                return true;
        return false;
    };
    for (int x = 0; x < 10; ++x)
        QVERIFY2(columnDrawn(x), qPrintable(QString::number(x)));
    for (int x = 10; x < r.VideoBuffer.width(); ++x)
        QVERIFY2(!columnDrawn(x), qPrintable(QString::number(x)));
    if (mode == 1) {
        QCOMPARE(r.VideoBuffer.pixelColor(3, 30), QColor(Qt::red));   // X + 10
        QCOMPARE(r.VideoBuffer.pixelColor(3, 40), QColor(Qt::green)); // Y
    }
}

void tst_UDisplayRender::spectrumPeaksAndBarsFall()
{
    TDisplayRender r;
    r.setColorBackground(Qt::black);
    r.setColorPeaks2And3(Qt::blue);
    r.setRenderMode(6);
    const int h = r.VideoBuffer.height();
    TFFTData spectrum(110, 0);
    spectrum[3] = 30;
    spectrum[4] = 500; // limited to height - 1
    r.Render({}, spectrum);
    QCOMPARE(int(r.peaks()[3]), 30);
    QCOMPARE(int(r.fallOff()[3]), 30);
    QCOMPARE(int(r.peaks()[4]), h - 1);
    QCOMPARE(r.VideoBuffer.pixelColor(3, h - 30 - 3), QColor(Qt::blue));
    const TFFTData silence(110, 0);
    r.Render({}, silence);
    QCOMPARE(int(r.peaks()[3]), 29);
    QCOMPARE(int(r.fallOff()[3]), 27);
    // Falling bars stop at the bottom: never wrap round to a full bar.
    for (int i = 0; i < 40; ++i)
        r.Render({}, silence);
    QCOMPARE(int(r.fallOff()[3]), 0);
    QVERIFY(r.peaks()[3] < 30);
}

void tst_UDisplayRender::modeNineGrille()
{
    TDisplayRender r;
    r.setColorBackground(Qt::black);
    r.setColorChannelRight(Qt::red);
    r.setRenderMode(9);
    r.Render({}, TFFTData(110, 60));
    QCOMPARE(r.VideoBuffer.height(), 70);
    QCOMPARE(r.VideoBuffer.pixelColor(5, 67), QColor(Qt::red));
    QCOMPARE(r.VideoBuffer.pixelColor(5, 64), QColor(Qt::black)); // a grille row: every fourth from the top
    QCOMPARE(r.VideoBuffer.pixelColor(5, 5), QColor(Qt::black));  // above the bar (top at 70 - 60 - 4)
}

void tst_UDisplayRender::renderedRectSizesEverything()
{
    TDisplayRender r;
    r.setRendedRect(QRect(0, 0, 64, 40));
    QCOMPARE(r.VideoBuffer.size(), QSize(64, 40));
    QCOMPARE(r.peaks().size(), 64);
    QCOMPARE(r.fallOff().size(), 64);
    for (int mode = 0; mode <= 9; ++mode) { // every mode draws without leaving the picture
        r.setRenderMode(mode);
        r.Render(TWaveData(200, QPoint(300, -300)), TFFTData(200, 1000));
    }
}

void tst_UDisplayRender::subtitleStaysAboveThePanel_data()
{
    QTest::addColumn<bool>("madeLater");
    QTest::newRow("picture there when the form shows") << false;
    QTest::newRow("picture made while it shows (Repeat)") << true;
}

// Full screen, the control panel lies over the picture's foot: while it shows, the subtitle line
// is drawn above it, whole (it was drawn under the panel, only its top edge in sight).
void tst_UDisplayRender::subtitleStaysAboveThePanel()
{
    QFETCH(bool, madeLater);
    TFullScreenForm form;
    form.BlockScreenSaver = false;
    form.resize(800, 600);
    auto *picture = new QWidget(&form);
    picture->setGeometry(form.rect());
    auto *panel = new QWidget(picture);
    panel->setGeometry(0, 480, 800, 120);
    QPalette grey = panel->palette();
    grey.setColor(QPalette::Window, Qt::darkGray);
    panel->setPalette(grey);
    panel->setAutoFillBackground(true);
    const auto makeSurface = [&] {
        auto *surface = new TMMVideoSurface(picture);
        surface->setGeometry(picture->rect());
        QImage black(320, 240, QImage::Format_RGB32);
        black.fill(Qt::black);
        surface->setFrame(black);
        surface->setSubtitle(QStringLiteral("HELLO WORLD"));
        surface->show();
        panel->raise();
        return surface;
    };
    if (!madeLater)
        makeSurface();
    form.DisplayControl = picture;
    form.ControlPanel = panel;
    form.show();
    if (madeLater)
        makeSurface();
    // The white line's pixels above the panel, as the screen shows the form.
    const auto lightAbovePanel = [&] {
        const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int light = 0;
        for (int y = 0; y < panel->y(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                light += qGray(shown.pixel(x, y)) > 200;
        return light;
    };
    QTRY_VERIFY2(lightAbovePanel() > 500, qPrintable(QString::number(lightAbovePanel())));
}

QTEST_MAIN(tst_UDisplayRender)
#include "tst_UDisplayRender.moc"
