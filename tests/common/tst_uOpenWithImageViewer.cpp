// SPDX-License-Identifier: GPL-3.0-or-later
// The image-viewer choice by association.
#include "common/uOpenWithImageViewer.h"

#include <QtTest>

using namespace qb;

// Checks which kind of image viewer is derived from the associated program's name and publisher,
// and that everything is declined when no launcher exists. The result comes back in two flags, one
// for opening by URI and one for using the helper; both false means an ordinary viewer.
class tst_uOpenWithImageViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<bool>("win11");
        QTest::addColumn<bool>("uri");
        QTest::addColumn<bool>("helper");
        QTest::newRow("photos on 11") << "Photos" << "Microsoft Corporation" << true << true << false;
        QTest::newRow("photos on 10") << "Photos" << "Microsoft Corporation" << false << false << true;
        QTest::newRow("photos legacy") << "Photos Legacy" << "MICROSOFT" << true << false << true;
        QTest::newRow("pictureflect") << "Pictureflect Photo Viewer" << "Pictureflect Ltd" << true << false << true;
        // The program name isn't enough: with a different publisher neither flag is set.
        QTest::newRow("photos of someone else") << "Photos" << "Other" << true << false << false;
        QTest::newRow("an ordinary viewer") << "Image Viewer" << "" << true << false << false;
    }
    void choice()
    {
        QFETCH(QString, app);
        QFETCH(QString, publisher);
        QFETCH(bool, win11);
        QFETCH(bool, uri);
        QFETCH(bool, helper);
        // Both flags start as the opposite of the expected value, so a flag the function fails to
        // write is caught.
        bool u = !uri, h = !helper;
        ImageViewerKindOfAssociation(app, publisher, win11, u, h);
        QCOMPARE(u, uri);
        QCOMPARE(h, helper);
    }

    void withoutLauncherNothingHappens()
    {
        QVERIFY(!OpenImageViewerExists);
        // Started as true to show that the refusal also clears them.
        bool uri = true, helper = true;
        QVERIFY(!GetImageViewerKind("/tmp/x.jpg", uri, helper));
        QVERIFY(!uri && !helper);
        QVERIFY(!OpenWithImageViewer("/tmp/x.jpg"));
    }
};

QTEST_GUILESS_MAIN(tst_uOpenWithImageViewer)
#include "tst_uOpenWithImageViewer.moc"
