// SPDX-License-Identifier: GPL-3.0-or-later
// The info-tip window: sizes with and without header and thumbnail, focus, hiding.
#include "frmLV/QBHintWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace qb;

class tst_QBHintWindow : public QObject
{
    Q_OBJECT
    static TThumbRequestFormats thumb(int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::red);
        TThumbRequestFormats f;
        f.SetBitmap(image);
        return f;
    }

private Q_SLOTS:
    void headerSpace();
    void thumbnailMakesItTaller();
    void longTextWrapsAfterThumbnail();
    void hideDropsThumbnail();
    void neverTakesFocus();
    void sharedWindowOutlivesCaller();
};

void tst_QBHintWindow::headerSpace()
{
    TQBHintWindow w;
    const QRect plain = w.CalcHintRect(500, "Type: Text\nSize: 3 KB");
    QCOMPARE(w.HeaderHeight(), 0);
    w.Header = "notes.txt";
    const QRect withHeader = w.CalcHintRect(500, "Type: Text\nSize: 3 KB");
    QVERIFY(w.HeaderHeight() > 0);
    QVERIFY(withHeader.height() > plain.height());
}

void tst_QBHintWindow::thumbnailMakesItTaller()
{
    TQBHintWindow w;
    w.ActivateHint(w.CalcHintRect(500, "short"), "short");
    const TThumbRequestFormats t = thumb(96, 200);
    w.UpdateBitmap(&t);
    QVERIFY(w.hasThumbnail());
    QVERIFY(w.height() >= 210);
    QVERIFY(w.width() >= 96 + 5);
}

void tst_QBHintWindow::longTextWrapsAfterThumbnail()
{
    TQBHintWindow w;
    const QString text = QString("word ").repeated(400);
    w.ActivateHint(w.CalcHintRect(2000, text), text);
    QVERIFY(w.width() > 600);
    const TThumbRequestFormats t = thumb(64, 64);
    w.UpdateBitmap(&t);
    QVERIFY2(w.width() <= 600, qPrintable(QString::number(w.width())));
}

void tst_QBHintWindow::hideDropsThumbnail()
{
    TQBHintWindow w;
    w.Tag = 12;
    const TThumbRequestFormats t = thumb(32, 32);
    w.ActivateHint(w.CalcHintRect(500, "a"), "a");
    w.UpdateBitmap(&t);
    w.Hide();
    QVERIFY(!w.isVisible());
    QCOMPARE(w.Tag, -1);
    QVERIFY(!w.hasThumbnail());
    const QRect r = w.CalcHintRect(500, "a");
    QVERIFY(r.height() < 32 + 10);
}

void tst_QBHintWindow::neverTakesFocus()
{
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    TQBHintWindow w;
    w.ActivateHint(w.CalcHintRect(500, "tip"), "tip");
    QTest::qWait(50);
    QVERIFY(edit.hasFocus());
    QVERIFY(!w.hasFocus());
}

void tst_QBHintWindow::sharedWindowOutlivesCaller()
{
    TQBHintWindow *shared = SharedHintWindow();
    QVERIFY(shared);
    QCOMPARE(SharedHintWindow(), shared);
    {
        QWidget pane;
        shared->ActivateHint(QRect(0, 0, 50, 20), "x");
    }
    QCOMPARE(SharedHintWindow(), shared);
    shared->Hide();
}

QTEST_MAIN(tst_QBHintWindow)
#include "tst_QBHintWindow.moc"
