// The roll panel and the drop-down list.
#include "common/FormSpComboList.h"
#include "common/RollPanel.h"

#include <QListWidget>
#include <QTest>

using namespace qb;

class TestRollPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void collapseAndExpand_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("at once") << false;
        QTest::newRow("animated") << true;
    }
    void collapseAndExpand()
    {
        QFETCH(bool, animated);
        QWidget parent;
        parent.resize(300, 400);
        auto *panel = new TRollPanel(&parent);
        panel->setGeometry(0, 0, 300, 150);
        panel->ApplyHeightVariationToParent = true;
        panel->RollAnimation = animated;
        int clicks = 0;
        panel->OnHeaderClick = [&] { ++clicks; };
        parent.show();

        QTest::mouseClick(panel->PanelHeader(), Qt::LeftButton, {}, QPoint(10, 5));
        QCOMPARE(clicks, 1);
        QCOMPARE(panel->RollState(), rsCollapsed);
        QTRY_VERIFY(!panel->isAnimating());
        QCOMPARE(panel->height(), panel->HeaderHeight() + 4);
        QCOMPARE(parent.height(), 400 - (150 - panel->height()));
        QCOMPARE(panel->ExpandedHeigth, 150);

        panel->PanelButton()->click();
        QCOMPARE(clicks, 2);
        QTRY_VERIFY(!panel->isAnimating());
        QCOMPARE(panel->height(), 150);
        QCOMPARE(parent.height(), 400);
    }

    void imagesOutOfRange()
    {
        TRollPanel panel;
        panel.setImageList({QIcon(), QIcon(), QIcon()});
        panel.setCollapsedImage(5);
        QCOMPARE(panel.CollapsedImage(), -1);
        panel.setExpandedImage(2);
        QCOMPARE(panel.ExpandedImage(), 2);
        panel.SetRollState(rsCollapsed);
        QVERIFY(!panel.PanelButton()->text().isEmpty()); // the glyph stands in
    }

    void comboList()
    {
        TMyFormSpComboList list;
        QPixmap px(32, 32);
        px.fill(Qt::red);
        list.setImages({QIcon(px)}, QSize(32, 32));
        QVERIFY(list.itemHeight() >= 34); // the image and a margin decide here
        list.AddItem("/home", 0, QString("home"));
        list.AddItem("/tmp", -1);
        QCOMPARE(list.ItemCount(), 2);
        int selected = -1;
        list.OnSelectItem = [&] { selected = list.ItemIndex(); };
        list.show();
        const QRect second = list.list()->visualItemRect(list.list()->item(1));
        QTest::mouseClick(list.list()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(selected, 1);
        QCOMPARE(list.itemData(0), QVariant(QString("home")));
        list.Clear();
        QCOMPARE(list.ItemCount(), 0);
    }
};

QTEST_MAIN(TestRollPanel)
#include "tst_RollPanel.moc"
