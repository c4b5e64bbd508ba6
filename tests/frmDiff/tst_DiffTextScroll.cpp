// Where the text compare looks when it opens and when it goes to a difference: the start of the
// changed text, at the line's start when that shows.
#include "frmDiff/frmDiffText.h"
#include "tests/TestFiles.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace qb;

class tst_DiffTextScroll : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsWhereTheChangeStarts_data()
    {
        QTest::addColumn<int>("changeAt");
        QTest::addColumn<bool>("atLineStart");
        QTest::newRow("change near the start") << 4 << true;
        QTest::newRow("change far to the right") << 900 << false;
    }

    void showsWhereTheChangeStarts()
    {
        QFETCH(int, changeAt);
        QFETCH(bool, atLineStart);
        QTemporaryDir dir;
        QByteArray same;
        for (int i = 0; i < 40; ++i)
            same += "an unchanged line " + QByteArray::number(i) + '\n';
        QByteArray left(1000, 'a'), right(1000, 'a');
        right[changeAt] = 'Z';
        const QString a = qbtest::writtenFile(dir.filePath("a.txt"), same + left + '\n' + same + left + '\n');
        const QString b = qbtest::writtenFile(dir.filePath("b.txt"), same + right + '\n' + same + right + '\n');
        TFrameDiffTxt frame;
        frame.resize(800, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.OpenFile1(a);
        frame.OpenFile2(b);
        frame.DoCompare();
        QVERIFY(frame.hasResult());
        auto *view = frame.findChild<QTreeView *>("VT2");
        const QScrollBar *h = view->horizontalScrollBar();
        QVERIFY(h->maximum() > 0);
        const QFontMetrics fm(view->font());
        const int changeX = fm.horizontalAdvance(QString(changeAt, u'a'));
        for (int step = 0; step < 2; ++step) {
            if (atLineStart) {
                QCOMPARE(h->value(), 0);
            } else {
                // The change shows, with some of the text before it.
                QVERIFY2(h->value() < changeX && changeX < h->value() + view->viewport()->width(),
                         qPrintable(QString("%1 %2").arg(h->value()).arg(changeX)));
            }
            frame.FocusNextDiff();
        }
    }
};

QTEST_MAIN(tst_DiffTextScroll)
#include "tst_DiffTextScroll.moc"
