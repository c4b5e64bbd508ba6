// SPDX-License-Identifier: GPL-3.0-or-later
// The text view at rest: once shown, it paints no more until something changes, whatever the
// width of its lines, and a line wider than the view shows the horizontal bar at once.
#include "viewer/QBATBinHex.h"

#include "tests/TestFiles.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using qb::TQBATBinHex;

namespace {
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

class tst_ViewerAtRest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void idleViewPaintsNoMore_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("cut");
        const QByteArray wide(3000, 'w');
        QByteArray shortLines;
        for (int i = 0; i < 200; ++i)
            shortLines += "line " + QByteArray::number(i) + '\n';
        QTest::newRow("one wide line") << wide << 300 << true;
        QTest::newRow("wide line among short ones") << QByteArray("a\nb\n" + wide + "\nc\n") << 300 << true;
        // Each height puts the wide line at the view's last row, partly seen or hidden by the bar.
        for (int h : {80, 84, 88, 92, 96})
            QTest::newRow(qPrintable(QStringLiteral("wide line at the bottom, height %1").arg(h)))
                << QByteArray("1\n2\n3\n4\n" + wide + "\n5\n") << h << true;
        QTest::newRow("short lines only") << shortLines << 300 << false;
    }

    void idleViewPaintsNoMore()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, height);
        QFETCH(bool, cut);
        TQBATBinHex v;
        v.resize(400, height);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const QString path = qbtest::writtenFile(m_dir.filePath(QStringLiteral("text.txt")), text);
        QCOMPARE(v.openFile(path), qb::ViewerFileSource::OpenResult::Ok);
        QTRY_COMPARE(v.horizontalScrollBar()->isVisible(), cut);
        QTest::qWait(100);
        PaintCounter counter;
        v.viewport()->installEventFilter(&counter);
        QTest::qWait(400);
        QVERIFY2(counter.paints <= 1, qPrintable(QString::number(counter.paints)));
        QCOMPARE(v.horizontalScrollBar()->isVisible(), cut);
    }

    // The text is drawn on the cells where the selection and a search match are drawn: the
    // advance of the font painted equals the cell width, however far along the line.
    void textKeepsToItsCells_data()
    {
        QTest::addColumn<int>("pointSize");
        for (int size : {7, 9, 10, 11, 13})
            QTest::newRow(qPrintable(QStringLiteral("%1 pt").arg(size))) << size;
    }
    void textKeepsToItsCells()
    {
        QFETCH(int, pointSize);
        TQBATBinHex v;
        QFont f = v.font();
        f.setPointSize(pointSize);
        v.setTextFont(f);
        const QString line(200, u'W');
        const qreal painted = QFontMetricsF(v.viewport()->font()).horizontalAdvance(line);
        QVERIFY2(qAbs(painted - 200.0 * v.charWidth()) < 1.0,
                 qPrintable(QStringLiteral("%1 px painted for %2 cells of %3 px").arg(painted).arg(200).arg(v.charWidth())));
    }
};

QTEST_MAIN(tst_ViewerAtRest)
#include "tst_ViewerAtRest.moc"
