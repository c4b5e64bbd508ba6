// The cover flow's geometry (targets, animation, drawing order, texture layout, picking), and
// the view with whatever OpenGL the test platform has: pictures drawn, or an empty view that
// says why.
#include "frmLV/frmLVAltCoverFlow.h"
#include "frmLV/unitFlyingCow.h"
#include "common/QuillbarrowSetting.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace qb;
using namespace qb::coverflow;

class tst_unitFlyingCow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void targetsAndAnimation()
    {
        std::vector<TCoverRenderItem> items(5);
        SetTargets(items, 2);
        QCOMPARE(items[0].nx, -4.0f);
        QCOMPARE(items[4].nx, 4.0f);
        QCOMPARE(items[1].nr, -SideAngle);
        QCOMPARE(items[3].nr, SideAngle);
        QCOMPARE(items[2].nr, 0.0f);
        QCOMPARE(items[2].nz, 1.0f);
        QCOMPARE(items[3].nz, 0.0f);
        // 0.5 % of the way per 10 ms: after n steps (1 - 0.995^n) of it.
        Step(items, 100);
        QVERIFY(std::fabs(items[4].x - 4.0f * (1 - std::pow(0.995f, 100))) < 1e-3f);
        // Focusing the last item: it reaches the middle (within 0.1) after about 6 s of steps.
        SetTargets(items, 4);
        std::vector<TCoverRenderItem> copy = items;
        Step(copy, 500);
        QVERIFY(std::fabs(copy[4].x) > 0.1f);
        Step(items, 700);
        QVERIFY(std::fabs(items[4].x) < 0.1f);
    }

    void drawOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("none") << 0 << 0 << QList<int>{};
        QTest::newRow("one") << 1 << 0 << QList<int>{0};
        QTest::newRow("middle") << 5 << 2 << QList<int>{0, 1, 4, 3, 2};
        QTest::newRow("first") << 3 << 0 << QList<int>{2, 1, 0};
        QTest::newRow("last") << 3 << 2 << QList<int>{0, 1, 2};
    }
    void drawOrder()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(QList<int>, order);
        const std::vector<int> got = DrawOrder(count, current);
        QCOMPARE(QList<int>(got.begin(), got.end()), order);
    }

    void textureLayout()
    {
        // Small pictures are drawn proportionally smaller, large ones one unit high.
        const TextureLayout small = LayoutFor(50, 25, 100);
        QCOMPARE(small.w, 0.5f);
        QCOMPARE(small.h, 0.25f);
        QCOMPARE(small.L, 64);
        QCOMPARE(small.M, 32);
        const TextureLayout large = LayoutFor(300, 200, 100);
        QCOMPARE(large.w, 1.5f);
        QCOMPARE(large.h, 1.0f);
        QCOMPARE(large.L, 512);
        QCOMPARE(large.M, 256);
        QCOMPARE(large.su, 0.5f / 512);
        QCOMPARE(large.tu, 300.0f / 512 - 0.5f / 512);
        QCOMPARE(large.sv, 1 - 200.0f / 256 + 0.5f / 256);
        QCOMPARE(large.tv, 1 - 0.5f / 256);

        // The picture's top row goes into the last texel row; the rest stays opaque white.
        QImage picture(3, 2, QImage::Format_ARGB32);
        picture.fill(QColor(10, 20, 30, 40));
        picture.setPixelColor(0, 0, QColor(200, 100, 50, 128));
        const TextureLayout t = LayoutFor(3, 2, 100);
        const QByteArray withAlpha = TexelsFor(picture, t, true);
        QCOMPARE(withAlpha.size(), t.L * t.M * 4);
        const auto texel = [&t](const QByteArray &b, int row, int col) {
            const auto *p = reinterpret_cast<const uchar *>(b.constData()) + (row * t.L + col) * 4;
            return QList<int>{p[0], p[1], p[2], p[3]};
        };
        QCOMPARE(texel(withAlpha, t.M - 1, 0), (QList<int>{200, 100, 50, 128}));
        QCOMPARE(texel(withAlpha, t.M - 2, 1), (QList<int>{10, 20, 30, 40}));
        QCOMPARE(texel(withAlpha, 0, 3), (QList<int>{255, 255, 255, 255}));
        QCOMPARE(texel(TexelsFor(picture, t, false), t.M - 2, 1), (QList<int>{10, 20, 30, 255}));
    }

    void pickingProjectsTheQuads()
    {
        const QSize viewport(640, 400);
        const QMatrix4x4 mvp = Projection(viewport) * ModelView();
        std::vector<TCoverRenderItem> items(3);
        SetTargets(items, 1);
        Step(items, 5000);
        for (TCoverRenderItem &it : items) {
            it.texture.handle = 1;
            it.texture.w = 0.5f;
            it.texture.h = 0.5f;
        }
        // The middle of the picture standing in the middle.
        const QPointF centre = ScreenPosition(0, 0, mvp, viewport);
        QCOMPARE(centre, QPointF(320, 200));
        // The picture stands on the floor (about y 171 to 364 here), its mirror image below.
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(320, 250)), 1);
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(320, 390)), 1);
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(320, 120)), -1);
        QCOMPARE(Pick(items, 1, mvp, viewport, QPoint(2, 2)), -1);
        // A side picture left of the middle.
        int left = -1;
        for (int x = 0; x < 320 && left < 0; x += 4)
            if (Pick(items, 1, mvp, viewport, QPoint(x, 250)) == 0)
                left = x;
        QVERIFY(left >= 0);
        // Without a texture nothing can be picked.
        items[1].texture.handle = 0;
        QVERIFY(Pick(items, 1, mvp, viewport, QPoint(320, 250)) != 1);
    }

    void atMost250Textures()
    {
        TFlyingCow cow;
        QImage picture(8, 8, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        cow.SetViewport(QSize(320, 200));
        cow.BeginUpdate();
        for (int i = 0; i < 300; ++i)
            cow.Add({QStringLiteral("p%1").arg(i)});
        for (int i = 0; i < 300; ++i)
            cow.SetPreview(i, picture, false);
        cow.EndUpdate();
        TRenderThread *r = cow.Renderer();
        QTRY_VERIFY_WITH_TIMEOUT(r->ContextFailed || r->FramesDone > 2, 20000);
        if (r->ContextFailed)
            QSKIP("No OpenGL here");
        // The least recently drawn go first, one per turn, down to the cap.
        QTRY_COMPARE_WITH_TIMEOUT(r->TextureCount.load(), MaxTextures, 20000);
        QCOMPARE(cow.Item(7).Kind, QStringLiteral("1"));
    }

    void viewDrawsOrSaysWhy()
    {
        // Stand-in pictures of 256 pixels: one unit high, across the middle of the panel.
        ThumbnailSize = 256;
        TfrmLVAlterCoverFlow view;
        view.resize(640, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        int focused = -1;
        view.SetOnFocusedItemChanged([&focused](QObject *, int index) { focused = index; });
        view.SetParentLV(nullptr);
        TFlyingCow *cow = view.FlyingCow();
        QVERIFY(cow);
        view.BeginUpdate();
        for (int i = 0; i < 5; ++i) {
            auto item = std::make_shared<TFSItem>();
            item->DisplayName = QStringLiteral("item %1").arg(i);
            item->IndexInList = i;
            view.AddItem(item.get());
        }
        view.EndUpdate();
        view.SetFocusedItem(2);
        QCOMPARE(view.lblCaption->text(), QStringLiteral("item 2"));
        TRenderThread *r = cow->Renderer();
        QTRY_VERIFY_WITH_TIMEOUT(r->ContextFailed || r->FramesDone > 0, 20000);
        if (r->ContextFailed) {
            QTRY_VERIFY_WITH_TIMEOUT(!view.pnlRender->notice().isEmpty(), 20000);
            QSKIP("No OpenGL here: the view stays empty and says so");
        }
        // Every visible item asks for a picture in turn and gets the stand-in.
        QTRY_COMPARE_WITH_TIMEOUT(r->TextureCount.load(), 5, 20000);
        QSignalSpy arrived(cow, &TFlyingCow::itemArrived);
        view.SetFocusedItem(4);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty() && arrived.last().at(0).toInt() == 4, 20000);
        // A frame read back shows something other than the background in the middle.
        QTRY_VERIFY_WITH_TIMEOUT(!view.pnlRender->frame().isNull(), 20000);
        const QImage frame = view.pnlRender->frame();
        bool drawn = false;
        for (int y = 0; y < frame.height() && !drawn; y += 4)
            drawn = qAlpha(frame.pixel(frame.width() / 2, y)) != 0;
        QVERIFY(drawn);
        // A click on the middle picks the current item.
        const QPoint middle(view.pnlRender->width() / 2, view.pnlRender->height() * 6 / 10);
        QTest::mouseMove(view.pnlRender, middle);
        QTRY_COMPARE_WITH_TIMEOUT(cow->ItemUnderMouse(), 4, 20000);
        QTest::mouseClick(view.pnlRender, Qt::LeftButton, {}, middle);
        QCOMPARE(focused, 4);
    }
};

QTEST_MAIN(tst_unitFlyingCow)
#include "tst_unitFlyingCow.moc"
