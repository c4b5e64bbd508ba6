// SPDX-License-Identifier: GPL-3.0-or-later
// The roll panel and the drop-down list.
#include "common/FormSpComboList.h"
#include "common/RollPanel.h"

#include <QCursor>
#include <QImage>
#include <QListWidget>
#include <QTest>

using namespace qb;

// Drives the two widgets with simulated clicks and direct field writes, then compares heights,
// colours and painted pixels. Each test builds its own widgets, so no state passes from one to the
// next; a panel given a parent is a heap object that the parent deletes with itself. Where a test
// has a twin ending in _data, QTest runs the test once for each row of it.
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
        // RollState turns at once, even in the animated row; the height may take longer, so it is
        // compared after isAnimating goes false.
        QCOMPARE(panel->RollState(), rsCollapsed);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isAnimating(), 20000);
        QCOMPARE(panel->height(), panel->HeaderHeight() + 4);
        // The parent loses exactly what the panel loses: with a header of 22 the panel goes from
        // 150 to 26, and the parent from 400 to 400 - 124 = 276.
        QCOMPARE(parent.height(), 400 - (150 - panel->height()));
        // The height from before the collapse must survive it, since the expansion below has to
        // return to 150.
        QCOMPARE(panel->ExpandedHeigth, 150);

        panel->PanelButton()->click();
        // A click on the button reports through OnHeaderClick too, so the count goes on from 1 to
        // 2.
        QCOMPARE(clicks, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isAnimating(), 20000);
        QCOMPARE(panel->height(), 150);
        QCOMPARE(parent.height(), 400);
    }

    void defaults()
    {
        QWidget parent;
        auto *panel = new TRollPanel(&parent);
        panel->setObjectName("pnlGeneral");
        panel->resize(240, 180);
        parent.resize(240, 200);
        // Keeps the window away from the pointer; a pointer over the header could set
        // MouseIsHovering and change the caption colour checked below.
        parent.move(300, 300);
        QCursor::setPos(20, 20); // off the panel
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The name is given after construction, so the default caption has to follow objectName as
        // long as none has been set.
        QCOMPARE(panel->HeaderCaption(), QString("Header_pnlGeneral"));
        QCOMPARE(panel->HeaderColor, QColor(0xFF, 0xFB, 0xF0)); // cream
        QCOMPARE(panel->HoverTextColor, QColor(0x00, 0x66, 0xCC));
        QCOMPARE(panel->RollState(), rsExpanded);
        QVERIFY(!panel->ApplyHeightVariationToParent);
        QVERIFY(panel->RollAnimation);
        QCOMPARE(panel->HeaderHeight(), 22);
        QCOMPARE(panel->CollapsedImage(), 0);
        QCOMPARE(panel->ExpandedImage(), 0);
        QCOMPARE(panel->ExpandedHeigth, 180); // the panel's own height
        // The header is painted cream, its caption dark enough to read on it.
        const QImage header = panel->PanelHeader()->grab().toImage();
        QCOMPARE(QColor(header.pixel(2, 2)), QColor(0xFF, 0xFB, 0xF0));
        QVERIFY(!panel->PanelHeader()->MouseIsHovering);
        QCOMPARE(panel->PanelHeader()->textColor(), QColor(Qt::black));
        // A caption set by the program stays when the panel is renamed.
        panel->SetHeaderCaption("General");
        panel->setObjectName("pnlOther");
        QCOMPARE(panel->HeaderCaption(), QString("General"));
    }

    void imagesOutOfRange()
    {
        TRollPanel panel;
        panel.setImageList({QIcon(), QIcon(), QIcon()});
        // Three icons make 0 to 2 the valid indexes: 5 is stored as -1, while 2, the last one, is
        // kept.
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
        // The callback reads ItemIndex itself, so the list must have moved its index to the
        // clicked entry before it calls.
        list.OnSelectItem = [&] { selected = list.ItemIndex(); };
        list.show();
        // visualItemRect gives viewport coordinates, hence the click goes to the viewport and not
        // to the list.
        const QRect second = list.list()->visualItemRect(list.list()->item(1));
        QTest::mouseClick(list.list()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(selected, 1);
        QCOMPARE(list.itemData(0), QVariant(QString("home")));
        list.Clear();
        QCOMPARE(list.ItemCount(), 0);
    }

    // The four colours paint the list and its focused entry; an unset one keeps the theme's.
    void comboListColours_data()
    {
        QTest::addColumn<bool>("set");
        QTest::newRow("set") << true;
        QTest::newRow("theme") << false;
    }

    void comboListColours()
    {
        QFETCH(bool, set);
        TMyFormSpComboList list;
        if (set) {
            list.BackColor = QColor(0x10, 0x20, 0x30);
            list.TextColor = QColor(0xF0, 0xE0, 0xD0);
            list.FocusedBackColor = QColor(0x80, 0x00, 0x40);
            list.FocusedTextColor = QColor(0x00, 0xFF, 0x00);
        }
        list.AddItem("first", -1);
        list.AddItem("second", -1);
        list.resize(200, 120);
        list.setItemIndex(1);
        list.show();
        const QPalette &p = list.list()->palette();
        const QColor base = p.color(QPalette::Active, QPalette::Base);
        // One comparison serves both rows: equal colours are wanted when set is true, different
        // ones when the theme's stay.
        QCOMPARE(base == list.BackColor, set);
        if (!set)
            return;
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Text), list.TextColor);
        QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText), list.FocusedTextColor);
        // What the user sees: the focused entry's background, and the list's below the entries.
        const QImage shot = list.list()->viewport()->grab().toImage();
        const QRect focused = list.list()->visualItemRect(list.list()->item(1));
        // Sampled just inside the right edge, where the short word does not reach, so that the
        // pixel shows background and not text.
        QCOMPARE(QColor(shot.pixel(focused.right() - 2, focused.center().y())), list.FocusedBackColor);
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, shot.height() - 3)), list.BackColor);
    }
};

QTEST_MAIN(TestRollPanel)
#include "tst_RollPanel.moc"
