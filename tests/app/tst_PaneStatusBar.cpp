// The pane's first status bar in a real window: the folder's item count is the line a user reads
// first, so when the bar is short of room the free-space text beside it gives way, not the count.
#include "tests/app/MainWindowFixture.h"

#include <QTest>

using namespace qb;
using namespace qbtest;

class tst_PaneStatusBar : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void countKeepsItsRoomBesideFreeSpace_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide window") << 1600;
        QTest::newRow("narrow window") << 900;
    }

    void countKeepsItsRoomBesideFreeSpace()
    {
        QFETCH(int, width);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        for (int i = 0; i < 3; ++i)
            writeFile(left + QStringLiteral("/file %1.txt").arg(i), "some bytes");
        std::unique_ptr<TfrmMainGui> w;
        openPanesWindow(w, left, right);
        w->resize(width, 700);
        TFrame2 *pane = w->Frame21;
        // The free space is read on a worker: wait until both texts are in.
        QTRY_VERIFY_WITH_TIMEOUT(pane->stbLbl0->text().startsWith(QStringLiteral("3 items")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->stbLbl1->text().contains(QStringLiteral(" free on ")), 20000);
        QTRY_VERIFY(pane->stbLbl0->width() >= pane->stbLbl0->sizeHint().width());
        QVERIFY2(pane->SpTBXStatusBar1->width() > pane->stbLbl0->sizeHint().width(), "the test's bar is too narrow");
    }
};

QTEST_MAIN(tst_PaneStatusBar)
#include "tst_PaneStatusBar.moc"
