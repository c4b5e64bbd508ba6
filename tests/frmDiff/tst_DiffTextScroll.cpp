// SPDX-License-Identifier: GPL-3.0-or-later
// Where the text compare looks when it opens and when it goes to a difference: the start of the
// changed text, at the line's start when that shows.
#include "frmDiff/frmDiffText.h"
#include "tests/TestFiles.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QAbstractItemView>
#include <QtTest>

using namespace qb;

// Drives a shown text compare frame with files written to a temporary folder and reads the scroll
// bars, current rows and top rows of its child views. Each test keeps one order: write both files,
// show the frame and wait until it is exposed, open the files, run DoCompare, check hasResult,
// then look the views up by object name. The wait comes first because scroll ranges and hit tests
// depend on a laid-out window. Checks that may need the event loop to run use the QTRY macros.
class tst_DiffTextScroll : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The column of the one changed character in a line of 1000. At 4 it shows without scrolling;
    // at 900 it lies beyond the right edge of a frame 800 pixels wide, so the view has to move.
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
        auto *view = frame.findChild<QAbstractItemView *>("VT2");
        const QScrollBar *h = view->horizontalScrollBar();
        // Without a range to scroll, value() would be 0 whatever the frame did, and the unscrolled
        // row would prove nothing.
        QVERIFY(h->maximum() > 0);
        const QFontMetrics fm(view->font());
        // Pixels from the line's start to the change, measured in the view's own font. The text
        // before the change is all 'a', so a font 8 pixels wide gives 7200 for column 900.
        const int changeX = fm.horizontalAdvance(QString(changeAt, u'a'));
        // Step 0 checks the view as DoCompare left it, step 1 after FocusNextDiff. Both changed
        // lines differ in the same column, so one expected position serves both steps.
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

    // The compare opens on its first difference, far down: each side's line numbers stand beside
    // the lines they number.
    void lineNumbersFollowTheText()
    {
        QTemporaryDir dir;
        QByteArray left, right;
        for (int i = 1; i <= 300; ++i) {
            left += "line " + QByteArray::number(i) + '\n';
            right += (i == 106 ? QByteArray("changed ") : QByteArray("line ")) + QByteArray::number(i) + '\n';
        }
        const QString a = qbtest::writtenFile(dir.filePath("a.txt"), left);
        const QString b = qbtest::writtenFile(dir.filePath("b.txt"), right);
        TFrameDiffTxt frame;
        frame.resize(800, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.OpenFile1(a);
        frame.OpenFile2(b);
        frame.DoCompare();
        QVERIFY(frame.hasResult());
        for (const char *side : {"VT1", "VT2"}) {
            auto *text = frame.findChild<QAbstractItemView *>(side);
            auto *numbers = frame.findChild<QAbstractItemView *>(QLatin1String(side) + "Index");
            // The point is in viewport coordinates, so this is the row showing at the top. The
            // difference is at row 105, counted from 0; a view still at the top would agree with
            // its numbers at row 0 and tell nothing. Where no row lies, row() is -1 and the wait
            // goes on.
            QTRY_VERIFY(text->indexAt(QPoint(5, 5)).row() > 50);
            QTRY_COMPARE(numbers->indexAt(QPoint(5, 5)).row(), text->indexAt(QPoint(5, 5)).row());
        }
    }

    // Home and End go to the first and the last row, Left and Right move the long lines sideways,
    // and the other side follows.
    void keysMoveThroughRowsAndAlongLines()
    {
        QTemporaryDir dir;
        QByteArray left, right;
        for (int i = 1; i <= 300; ++i) {
            // More than 300 characters a line make the text wider than the frame, which gives Left
            // and Right something to scroll.
            left += QByteArray(300, 'x') + QByteArray::number(i) + '\n';
            right += (i == 150 ? QByteArray(300, 'y') : QByteArray(300, 'x')) + QByteArray::number(i) + '\n';
        }
        const QString a = qbtest::writtenFile(dir.filePath("a.txt"), left);
        const QString b = qbtest::writtenFile(dir.filePath("b.txt"), right);
        TFrameDiffTxt frame;
        frame.resize(800, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.OpenFiles(a, b);
        frame.DoCompare();
        QVERIFY(frame.hasResult());
        auto *view = frame.findChild<QAbstractItemView *>("VT2");
        auto *other = frame.findChild<QAbstractItemView *>("VT1");
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), 299);
        // Waits, as the other side may follow only once events have run.
        QTRY_COMPARE(other->currentIndex().row(), 299);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Right);
        QVERIFY(view->horizontalScrollBar()->value() > 0);
        QCOMPARE(other->horizontalScrollBar()->value(), view->horizontalScrollBar()->value());
        // Right scrolls the text but leaves the current row where Home put it.
        QCOMPARE(view->currentIndex().row(), 0);
        QTest::keyClick(view, Qt::Key_Left);
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
    }
};

// The frame is a widget, so the test needs the application object with a window system that
// QTEST_MAIN makes. The .moc include below is needed because a class with Q_OBJECT is declared in
// a .cpp.
QTEST_MAIN(tst_DiffTextScroll)
#include "tst_DiffTextScroll.moc"
