// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer fits its default window: every tool of its tool bar shows at 960x600, and a picture
// larger than the view is shown whole.
#include "viewer/QBImageView.h"
#include "viewer/frmViewer.h"
#include "viewer/ViewerSidePanes.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

    // Embedded in a pane's "Preview" page, the viewer takes the page's width, however narrow the
    // pane: its tools, search box and status bar wrap inside it and its Info pane stays whole at
    // the right edge (a text file's status bar made it 809 pixels wide at the least, and the
    // path shown at a larger width kept it there).
    void embeddedViewerFitsItsPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("half of a small screen") << 620;
        QTest::newRow("a usual pane") << 480;
        QTest::newRow("a narrow pane") << 360;
    }
    void embeddedViewerFitsItsPage()
    {
        QFETCH(int, width);
        QTemporaryDir dir;
        // A long path: shown whole at 900 pixels, elided in the narrow page.
        const QString folder = dir.filePath(QString(70, u'f') + u'/' + QString(70, u'g'));
        QVERIFY(QDir().mkpath(folder));
        const QString text = folder + QStringLiteral("/a.txt");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("alpha\nbeta\n");
        file.close();
        TFrmViewer f;
        f.setEmbeddedLook();
        f.resize(900, 500);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QStringList list {text};
        f.OpenFileList(&list, false);
        QTRY_COMPARE(f.CurrentMode(), vQBmodeText);
        f.searchPane()->show(); // its box and options count among the tools
        f.resize(width, 500);
        QCoreApplication::processEvents();
        QVERIFY2(f.minimumSizeHint().width() <= width, qPrintable(QString::number(f.minimumSizeHint().width())));
        QCOMPARE(f.width(), width);
        auto inside = [&f](const QWidget *w) { return f.rect().contains(QRect(w->mapTo(&f, QPoint(0, 0)), w->size())); };
        QWidget *tools = f.findChild<QWidget *>(QStringLiteral("SpTBXToolbarModes"));
        QVERIFY(tools);
        for (QToolButton *b : tools->findChildren<QToolButton *>())
            if (b->defaultAction() && b->defaultAction()->isVisible())
                QVERIFY2(b->isVisible() && inside(b), qPrintable(b->defaultAction()->text()));
        for (QWidget *w : f.searchPane()->findChildren<QWidget *>())
            if (w->isVisible())
                QVERIFY2(inside(w), qPrintable(w->objectName()));
        for (QWidget *w : f.findChild<QWidget *>(QStringLiteral("pnlStatusBars"))->findChildren<QWidget *>())
            if (w->isVisible())
                QVERIFY2(inside(w), qPrintable(w->objectName()));
        QWidget *info = f.infoPane();
        QVERIFY(info && info->isVisible() && info->width() > 0);
        const QRect where(info->mapTo(&f, QPoint(0, 0)), info->size());
        QVERIFY2(inside(info), qPrintable(QStringLiteral("Info pane at %1..%2 of %3").arg(where.left()).arg(where.right()).arg(width)));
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
