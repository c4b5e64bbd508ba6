// SPDX-License-Identifier: GPL-3.0-or-later
// The cover flow on 1,000 thumbnails, for bench/bench_CoverFlow.sh which runs it under Xvfb with
// Mesa's software renderer beside glxgears. The view's drawing area is sized to the asked size;
// every item gets a thumbnail (a 256 x 192 picture of its own colour), then the focus moves
// along the row so that the pictures are always flying. Prints one line per window of
// <seconds>: frames handed to the view per second and frames drawn by the renderer per second.
//   bench_CoverFlow <width> <height> <windows> <seconds>
#include "common/QuillbarrowSetting.h"
#include "common/clsQBShellItem.h"
#include "frmLV/frmLVAltCoverFlow.h"
#include "frmLV/unitFlyingCow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace qb;

namespace
{

constexpr int ItemCount = 1000;

QImage thumbnail(int i)
{
    QImage picture(256, 192, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv(i * 37 % 360, 160, 220));
    QPainter p(&picture);
    p.drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
    return picture;
}

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_CoverFlow <width> <height> <windows> <seconds>\n");
        return 2;
    }
    const QSize area(args[0].toInt(), args[1].toInt());
    const int windows = args[2].toInt();
    const int seconds = args[3].toInt();

    ThumbnailSize = 256;
    TfrmLVAlterCoverFlow view;
    view.resize(area);
    view.show();
    waitFor([&] { return view.pnlRender->isVisible(); }, 5000);
    // The drawing area itself at the asked size (the caption row takes its part of the view).
    view.resize(area + (area - view.pnlRender->size()));
    view.SetParentLV(nullptr);
    TFlyingCow *cow = view.FlyingCow();

    std::vector<std::unique_ptr<TFSItem>> items;
    view.BeginUpdate();
    for (int i = 0; i < ItemCount; ++i) {
        auto item = std::make_unique<TFSItem>();
        item->DisplayName = QStringLiteral("picture %1.jpg").arg(i);
        item->IndexInList = i;
        view.AddItem(item.get());
        items.push_back(std::move(item));
    }
    view.EndUpdate();
    // The renderer starts once the view with items is painted.
    waitFor([&] { return cow->Running(); }, 60000);
    TRenderThread *renderer = cow->Renderer();
    if (!renderer) {
        std::fprintf(stderr, "the renderer did not start\n");
        return 1;
    }
    for (auto &item : items) {
        item->Extras().ThumbRqstFrmt.Bitmap = thumbnail(item->IndexInList);
        item->ThumbExtractionStatus = tesExtractedIfAny;
        view.ThumbGenerated(item.get());
    }
    view.SetFocusedItem(ItemCount / 2);
    waitFor([&] { return renderer->FramesDone > 10; }, 60000);
    if (renderer->FramesDone == 0) {
        std::fprintf(stderr, "the renderer drew nothing\n");
        return 1;
    }
    waitFor([&] { return renderer->PictureCount >= coverflow::MaxPictures; }, 60000);
    std::fprintf(stderr, "drawing area %dx%d, %d items, %d pictures\n", view.pnlRender->width(),
                 view.pnlRender->height(), cow->Count(), renderer->PictureCount.load());

    qint64 shown = 0;
    QObject::connect(cow, &TFlyingCow::frameReady, &app, [&shown] { ++shown; });
    // A step along the row every 150 ms: the row never comes to rest.
    int focus = ItemCount / 2;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, &app, [&] {
        focus = focus + 1 < ItemCount ? focus + 1 : 0;
        view.SetFocusedItem(focus);
    });
    mover.start(150);
    for (int w = 0; w < windows; ++w) {
        const qint64 shown0 = shown, drawn0 = renderer->FramesDone;
        QElapsedTimer t;
        t.start();
        waitFor([&] { return t.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
        const double s = t.elapsed() / 1000.0;
        std::printf("%.1f %.1f\n", (shown - shown0) / s, (renderer->FramesDone - drawn0) / s);
        std::fflush(stdout);
    }
    return 0;
}
