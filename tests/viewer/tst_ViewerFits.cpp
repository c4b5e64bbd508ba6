// The viewer fits its default window: every tool of its tool bar shows at 960x600, and a picture
// larger than the view is shown whole.
#include "viewer/QBImageView.h"
#include "viewer/frmViewer.h"

#include <QAction>
#include <QTest>
#include <QToolButton>

using namespace qb;

class tst_ViewerFits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolBarFitsTheDefaultWindow()
    {
        TFrmViewer f;
        f.resize(960, 600);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QWidget *tools = f.findChild<QWidget *>(QStringLiteral("SpTBXToolbarModes"));
        QVERIFY(tools);
        QCoreApplication::processEvents();
        int shown = 0;
        for (QToolButton *b : tools->findChildren<QToolButton *>()) {
            if (!b->defaultAction() || !b->defaultAction()->isVisible())
                continue;
            // Every tool whole inside the frame, none in an overflow menu.
            const QRect where(b->mapTo(&f, QPoint(0, 0)), b->size());
            QVERIFY2(b->isVisible() && f.rect().contains(where), qPrintable(b->defaultAction()->text()));
            ++shown;
        }
        QVERIFY(shown >= 15);
        // A narrower frame takes more rows, still every tool in sight.
        const int heightAt960 = tools->height();
        f.resize(500, 600);
        QCoreApplication::processEvents();
        QVERIFY(tools->height() > heightAt960);
        for (QToolButton *b : tools->findChildren<QToolButton *>())
            if (b->defaultAction() && b->defaultAction()->isVisible())
                QVERIFY(f.rect().contains(QRect(b->mapTo(&f, QPoint(0, 0)), b->size())));
    }

    void largePictureIsShownWhole()
    {
        TQBImageView v;
        v.resize(300, 200);
        QImage picture(3000, 1000, QImage::Format_RGB32);
        picture.fill(Qt::green);
        v.setPicture(picture);
        QCOMPARE(v.pictureRect(), QRect(0, 50, 300, 100));
        // A smaller one keeps its size, centred.
        v.setPicture(QImage(100, 40, QImage::Format_RGB32));
        QCOMPARE(v.pictureRect(), QRect(100, 80, 100, 40));
    }
};

QTEST_MAIN(tst_ViewerFits)
#include "tst_ViewerFits.moc"
