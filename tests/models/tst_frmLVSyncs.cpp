// SPDX-License-Identifier: GPL-3.0-or-later
// The view manager: modes on a live list, views that ask only for the rows they show, the
// marquee, the rename editor, check boxes, long press, keys, and the painted labels.
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "models/LongPressTracker.h"
#include "models/clsColumnHeaders.h"
#include "models/formSelRect.h"
#include "models/frmLVSyncs.h"
#include "platform/IconRegistry.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>
#include <QThread>
#include <QTreeView>
#include <QtTest>

using namespace qb;

namespace
{

// Stands in for the pane: item data in arrays, answering the manager's events.
struct Pane {
    QStringList names;
    QList<bool> selected;
    QSet<int> folders;
    QSet<int> textRowsAsked;
    QList<QPair<int, bool>> selChanges;
    QList<int> longPresses, checkClicks, dblClicks;
    QList<int> keys;
    QString edited = QStringLiteral("<none>");
    int aborted = 0;

    void attach(TfrmLVSyncsManager &m, int count)
    {
        names.clear();
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("file %1.txt").arg(i, 6, 10, QLatin1Char('0'));
        selected = QList<bool>(count, false);
        m.OnLVQueryGetText = [this](int i, int column, QString &text) {
            textRowsAsked.insert(i);
            text = column == 0 ? names.value(i) : QStringLiteral("c%1").arg(column);
        };
        m.OnQuerySelectedState = [this](int i, bool &s) { s = selected.value(i); };
        m.OnQueryFolderState = [this](int i, bool &f) { f = folders.contains(i); };
        m.OnQuerySelectionSnapShot = [this](TBooleanArray &a) { a = selected; };
        m.OnLVItemSelChngdByList = [this](int i, bool &s) {
            selected[i] = s;
            selChanges.append({i, s});
        };
        m.OnLVQueryItemLongPress = [this](int i) { longPresses << i; };
        m.OnLVItemCheckClicked = [this](int i) { checkClicks << i; };
        m.OnLVItemDblClick = [this](int i) { dblClicks << i; };
        m.OnLVQueryKeyDown = [this](int &key, TShiftState) { keys << key; };
        m.OnQueryEdited = [this, &m](int, QString &value) {
            edited = value;
            m.EditStop();
        };
        m.OnEditionAborted = [this](QObject *) { ++aborted; };
        m.SetItemsCount(count);
    }
};

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// Records the texts a widget draws: a paint device whose engine keeps each text item.
class TextRecorder : public QPaintDevice
{
    class Engine : public QPaintEngine
    {
    public:
        QStringList texts;
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };

public:
    explicit TextRecorder(QSize size) : m_size(size) {}
    QStringList texts() const { return m_engine.texts; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    QSize m_size;
    mutable Engine m_engine;
};

QStringList drawnTexts(QWidget &widget)
{
    TextRecorder recorder(widget.size());
    widget.render(&recorder);
    return recorder.texts();
}

} // namespace

class tst_frmLVSyncs : public QObject
{
    Q_OBJECT

    std::unique_ptr<TfrmLVSyncsManager> m;
    Pane pane;

private slots:
    void init()
    {
        ShowCheckBoxes = false;
        ShowRectangleMarquee = false;
        HotTrackAndSingleClick = false;
        ThumbnailSize = 96;
        m = std::make_unique<TfrmLVSyncsManager>();
        m->resize(800, 600);
        m->SetViewMode(vmReport);
        m->show();
        QVERIFY(QTest::qWaitForWindowExposed(m.get()));
        pane = Pane();
    }

    void cleanup()
    {
        m.reset();
        ShowCheckBoxes = false;
        ShowRectangleMarquee = false;
        HotTrackAndSingleClick = false;
    }

    void modeSwitchKeepsCountAndFocus_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        for (int a = 0; a < 5; ++a)
            for (int b = 0; b < 5; ++b)
                if (a != b)
                    QTest::newRow(qPrintable(QStringLiteral("%1 to %2").arg(a).arg(b))) << a << b;
    }

    void modeSwitchKeepsCountAndFocus()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        pane.attach(*m, 500);
        m->SetViewMode(TLVViewMode(from));
        m->CurrentListView()->setFocus();
        m->activateWindow();
        m->SetFocusedItemIndex(120);
        QCOMPARE(m->FocusedItemIndex(), 120);
        QAbstractItemView *old = m->CurrentListView();
        QTRY_VERIFY_WITH_TIMEOUT(old->hasFocus(), 20000);

        m->SetViewMode(TLVViewMode(to));
        QCOMPARE(int(m->ViewMode()), to);
        QCOMPARE(m->ItemsCount(), 500);
        QCOMPARE(m->FocusedItemIndex(), 120);
        QAbstractItemView *now = m->CurrentListView();
        QVERIFY(now->isVisible());
        QVERIFY(now->hasFocus());
        if (now != old)
            QVERIFY(!old->isVisible());
        QVERIFY(!m->LabelEditor()->isVisible());
        // Item 120 is scrolled into view.
        QCoreApplication::processEvents();
        const QRect r = m->GetDisplayRect(120);
        QVERIFY2(now->viewport()->rect().intersects(r),
                 qPrintable(QStringLiteral("rect %1,%2").arg(r.x()).arg(r.y())));
        QCOMPARE(
            m->GetItemAt(r.center().x() < 0 ? 2 : std::min(r.center().x(), 10 + r.left()), r.center().y()),
            120);
        QCOMPARE(m->IsViewModeWithThumbs(), to == vmReportLarge || to == vmThumbs);
        QCOMPARE(m->HeaderHeight() > 0, to == vmReport);
    }

    // Only the report view is made with the frame; a view made when its mode is first chosen
    // takes the colours and font given to the lists before, and is announced to the pane.
    void laterViewTakesTheLookGivenBefore_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("icons") << int(vmIcon);
        QTest::newRow("list") << int(vmList);
        QTest::newRow("thumbnails") << int(vmThumbs);
    }

    void laterViewTakesTheLookGivenBefore()
    {
        QFETCH(int, mode);
        auto fresh = std::make_unique<TfrmLVSyncsManager>();
        TfrmLVSyncsManager &views = *fresh;
        QVERIFY(!views.SmartView && !views.WinListView && !views.SelRectForm);
        QVERIFY(!views.findChild<QLineEdit *>());
        QList<QAbstractItemView *> announced;
        views.OnViewMade = [&](QAbstractItemView *v) { announced << v; };
        views.SetColorWindowBackground(QColorToTColor(QColor(0x20, 0x40, 0x60)));
        // As the skin colours the lists: every view there is.
        for (QAbstractItemView *v : views.findChildren<QAbstractItemView *>()) {
            QPalette pal = v->palette();
            pal.setColor(QPalette::Text, QColor(0xf0, 0xe0, 0x10));
            v->setPalette(pal);
        }
        QFont font = views.VirtualTree->font();
        font.setPointSize(font.pointSize() + 5);
        views.VirtualTree->setFont(font);
        pane.attach(views, 20);
        views.resize(600, 400);
        views.show();
        QVERIFY(QTest::qWaitForWindowExposed(&views));

        views.SetViewMode(TLVViewMode(mode));
        QAbstractItemView *view = views.CurrentListView();
        QVERIFY(view != views.VirtualTree);
        QCOMPARE(announced, QList<QAbstractItemView *>{view});
        QCOMPARE(view->palette().color(QPalette::Base), QColor(0x20, 0x40, 0x60));
        QCOMPARE(view->palette().color(QPalette::Text), QColor(0xf0, 0xe0, 0x10));
        QCOMPARE(view->font(), font);
        QCOMPARE(views.ItemsCount(), 20);
        QVERIFY(drawnTexts(*view).join(u'|').contains(QStringLiteral("file 0"))); // the rows show
        // Made once: back and forth again announces nothing more.
        views.SetViewMode(vmReport);
        views.SetViewMode(TLVViewMode(mode));
        QCOMPARE(views.CurrentListView(), view);
        QCOMPARE(announced.size(), 1);
    }

    // The large report mode sizes the name column to the view; back in the report mode the
    // columns have the widths the user gave them.
    void largeReportKeepsReportWidths()
    {
        pane.attach(*m, 50);
        QHeaderView *h = m->ReportHeader();
        h->resizeSection(0, 210);
        h->resizeSection(3, 150);
        m->SetViewMode(vmReportLarge);
        QVERIFY(h->isHidden());
        QVERIFY(h->sectionSize(0) > 600);
        m->SetViewMode(vmReport);
        QVERIFY(h->isVisible());
        QCOMPARE(h->sectionSize(0), 210);
        QCOMPARE(h->sectionSize(3), 150);
        QVERIFY(!h->isSectionHidden(2));
    }

    void outOfRangeRequests()
    {
        pane.attach(*m, 10);
        m->RepaintItem(-1);
        m->MakeVisible(m->ItemsCount(), false);
        QVERIFY(m->GetDisplayRect(-1).isEmpty());
        QVERIFY(m->GetDisplayRect(10).isEmpty());
        QVERIFY(m->GetLabelRect(10).isEmpty());
        QVERIFY(!m->ItemIsSelected(10));
        m->EditBegin(10, QStringLiteral("x"));
        QVERIFY(!m->IsEditing());
    }

    // The views ask only for the rows they show, whatever the count.
    void viewsAskOnlyForShownRows_data()
    {
        QTest::addColumn<int>("mode");
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }

    void viewsAskOnlyForShownRows()
    {
        QFETCH(int, mode);
        pane.attach(*m, 100000);
        m->SetViewMode(TLVViewMode(mode));
        m->SetFocusedItemIndex(50000);
        m->MakeVisible(50000, false);
        pane.textRowsAsked.clear();
        m->CurrentListView()->viewport()->repaint();
        QVERIFY(!pane.textRowsAsked.isEmpty());
        QVERIFY2(pane.textRowsAsked.size() < 400, qPrintable(QString::number(pane.textRowsAsked.size())));
        QVERIFY(pane.textRowsAsked.contains(50000));
    }

    void treeItemAtRightOfColumns()
    {
        pane.attach(*m, 5);
        const int total = m->ReportHeader()->length();
        QVERIFY(total < m->CurrentListView()->viewport()->width());
        const QRect r = m->GetDisplayRect(2);
        QCOMPARE(m->GetItemAt(total - 5, r.center().y()), 2);
        QCOMPARE(m->GetItemAt(total + 5, r.center().y()), -1);
        QCOMPARE(r.width(), total);
    }

    void setItemsCountIsQueued()
    {
        pane.attach(*m, 3);
        QThread *worker =
            QThread::create([mgr = m.get()] { TfrmLVSyncsManager::PostSetItemsCount(mgr, 42); });
        worker->start();
        worker->wait();
        delete worker;
        QCOMPARE(m->ItemsCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(m->ItemsCount(), 42, 20000);
        QCOMPARE(WM_SETITEMSCOUNT, 1582);
    }

    // ---- marquee ----

    void marqueeRestoresItemsLeftBehind()
    {
        ShowRectangleMarquee = true;
        pane.attach(*m, 20);
        pane.selected[6] = true; // selected before the drag
        QWidget *vp = m->CurrentListView()->viewport();
        const int right = m->ReportHeader()->length();
        const QPoint start(right + 100, m->GetDisplayRect(3).top() + 2);
        QCOMPARE(m->GetItemAt(start.x(), start.y()), -1);
        sendMouse(vp, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(m->MarqueeShown());
        // A move within the drag distance changes nothing.
        sendMouse(vp, QEvent::MouseMove, start + QPoint(-1, 1), Qt::NoButton, Qt::LeftButton);
        QVERIFY(pane.selChanges.isEmpty());

        sendMouse(vp, QEvent::MouseMove, QPoint(20, m->GetDisplayRect(7).center().y()), Qt::NoButton,
                  Qt::LeftButton);
        QCOMPARE(m->ItemsUnderSelRect(), (TIntegerArray{3, 4, 5, 6, 7}));
        for (int i = 3; i <= 7; ++i)
            QVERIFY(pane.selected[i]);
        QVERIFY(m->SelRectForm->parentWidget() == vp);
        QVERIFY(vp->rect().contains(m->SelRectForm->geometry()));

        sendMouse(vp, QEvent::MouseMove, QPoint(20, m->GetDisplayRect(4).center().y()), Qt::NoButton,
                  Qt::LeftButton);
        QCOMPARE(m->ItemsUnderSelRect(), (TIntegerArray{3, 4}));
        QVERIFY(pane.selected[3] && pane.selected[4]);
        QVERIFY(!pane.selected[5] && pane.selected[6] && !pane.selected[7]);

        sendMouse(vp, QEvent::MouseButtonRelease, QPoint(20, m->GetDisplayRect(4).center().y()),
                  Qt::LeftButton, Qt::NoButton);
        QVERIFY(!m->MarqueeShown());
        QVERIFY(m->ItemsUnderSelRect().isEmpty());
    }

    void marqueeNotOnItemsNorWhenOff()
    {
        pane.attach(*m, 20);
        QWidget *vp = m->CurrentListView()->viewport();
        const QPoint onItem = m->GetDisplayRect(2).center();
        const QPoint empty(m->ReportHeader()->length() + 50, onItem.y());
        sendMouse(vp, QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!m->MarqueeShown()); // setting off
        sendMouse(vp, QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
        ShowRectangleMarquee = true;
        sendMouse(vp, QEvent::MouseButtonPress, onItem, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!m->MarqueeShown()); // a press on an item starts no marquee
        sendMouse(vp, QEvent::MouseButtonRelease, onItem, Qt::LeftButton, Qt::NoButton);
    }

    void marqueeInOtherModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("icons") << int(vmIcon);
        QTest::newRow("list") << int(vmList);
        QTest::newRow("thumbnails") << int(vmThumbs);
        QTest::newRow("large report") << int(vmReportLarge);
    }

    void marqueeInOtherModes()
    {
        QFETCH(int, mode);
        ShowRectangleMarquee = true;
        pane.attach(*m, 6);
        m->SetViewMode(TLVViewMode(mode));
        QCoreApplication::processEvents();
        QWidget *vp = m->CurrentListView()->viewport();
        const QRect last = m->GetDisplayRect(5);
        const QPoint start(vp->width() - 5, vp->height() - 5);
        QCOMPARE(m->GetItemAt(start.x(), start.y()), -1);
        sendMouse(vp, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseMove, m->GetDisplayRect(3).center(), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(m->ItemsUnderSelRect(), (TIntegerArray{3, 4, 5}));
        Q_UNUSED(last);
        sendMouse(vp, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    }

    // ---- rename editor ----

    void selectionCycle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("selections"); // first selection, then after each F2
        QTest::newRow("two dots") << "report.final.txt" << false
                                  << QStringList{"report.final", "txt", "report.final.txt", "report.final"};
        QTest::newRow("folder") << "my.folder" << true << QStringList{"my.folder", "my.folder", "my.folder"};
        QTest::newRow("leading only dot") << ".profile" << false << QStringList{".profile", ".profile"};
        QTest::newRow("no dot") << "README" << false << QStringList{"README", "README"};
        QTest::newRow("colon ordinary") << "a:b.txt" << false << QStringList{"a:b", "txt", "a:b.txt"};
        QTest::newRow("dotfile with ext")
            << ".config.bak" << false << QStringList{".config", "bak", ".config.bak"};
    }

    void selectionCycle()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QStringList, selections);
        pane.attach(*m, 3);
        pane.names[1] = name;
        if (folder)
            pane.folders.insert(1);
        m->SetFocusedItemIndex(1);
        m->EditBegin(1, name);
        QVERIFY(m->IsEditing());
        QVERIFY(m->LabelEditor()->isVisible());
        QCOMPARE(m->LabelEditor()->selectedText(), selections[0]);
        for (int i = 1; i < selections.size(); ++i) {
            QTest::keyClick(m->LabelEditor(), Qt::Key_F2);
            QCOMPARE(m->LabelEditor()->selectedText(), selections[i]);
        }
    }

    void renameConfirmAndAbort()
    {
        pane.attach(*m, 3);
        m->SetFocusedItemIndex(0);
        m->EditBegin(0, QStringLiteral("old.txt"));
        m->LabelEditor()->setText(QStringLiteral("new.txt"));
        QTest::keyClick(m->LabelEditor(), Qt::Key_Return);
        QCOMPARE(pane.edited, QStringLiteral("new.txt"));
        QVERIFY(!m->IsEditing());
        QVERIFY(m->LabelEditor()->text().isEmpty());

        m->EditBegin(0, QStringLiteral("old.txt"));
        QTest::keyClick(m->LabelEditor(), Qt::Key_Escape);
        QCOMPARE(pane.aborted, 1);
        QVERIFY(!m->IsEditing());
    }

    // A name holding control characters comes back unchanged from an untouched editor.
    void untouchedEditorGivesNameBack()
    {
        pane.attach(*m, 3);
        const QString name = QStringLiteral("a\nb\tc.txt");
        m->SetFocusedItemIndex(0);
        m->EditBegin(0, name);
        QTest::keyClick(m->LabelEditor(), Qt::Key_Return);
        QCOMPARE(pane.edited, name);
    }

    // A name that is not UTF-8 keeps its odd bytes through an edit of another part of it.
    void renameKeepsEscapedBytes()
    {
        pane.attach(*m, 3);
        const QString name = QStringLiteral("caf") + QChar(0xDC00 + 0xE9) + QStringLiteral(".txt");
        m->SetFocusedItemIndex(0);
        m->EditBegin(0, name);
        QCOMPARE(m->LabelEditor()->selectedText().size(), 4);
        QTest::keyClick(m->LabelEditor(), Qt::Key_End);
        QTest::keyClicks(m->LabelEditor(), QStringLiteral(".bak"));
        QTest::keyClick(m->LabelEditor(), Qt::Key_Return);
        QCOMPARE(pane.edited, name + QStringLiteral(".bak"));
    }

    void editorPlacement_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("minWidth");
        QTest::newRow("report") << int(vmReport) << 300;
        QTest::newRow("report large") << int(vmReportLarge) << 300;
        QTest::newRow("icons") << int(vmIcon) << 180;
        QTest::newRow("thumbnails") << int(vmThumbs) << 180;
        QTest::newRow("list") << int(vmList) << 1;
    }

    void editorPlacement()
    {
        QFETCH(int, mode);
        QFETCH(int, minWidth);
        pane.attach(*m, 30);
        m->SetViewMode(TLVViewMode(mode));
        m->SetFocusedItemIndex(0);
        QCoreApplication::processEvents();
        m->EditBegin(0, QStringLiteral("a.txt"));
        const QRect g = m->LabelEditor()->geometry();
        QVERIFY2(g.width() >= minWidth, qPrintable(QString::number(g.width())));
        QVERIFY(m->rect().contains(g));
        if (mode == vmIcon || mode == vmThumbs) {
            const QRect item =
                m->GetDisplayRect(0).translated(m->CurrentListView()->viewport()->mapTo(m.get(), QPoint()));
            QVERIFY(std::abs(g.center().x() - item.center().x()) <= 1 || g.left() == 0);
        }
        m->resize(150, 400);
        m->EditBegin(0, QStringLiteral("a.txt"));
        QVERIFY(m->rect().contains(m->LabelEditor()->geometry()));
    }

    // ---- check boxes, clicks, keys ----

    void checkBoxClick()
    {
        ShowCheckBoxes = true;
        pane.attach(*m, 5);
        m->SetFocusedItemIndex(2);
        QWidget *vp = m->CurrentListView()->viewport();
        const QPoint box = m->CheckBoxRect(2).center();
        QCOMPARE(m->ItemUnderCheckBox(box), 2);
        sendMouse(vp, QEvent::MouseButtonPress, box, Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseButtonRelease, box, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pane.checkClicks, QList<int>{2});
        // With Ctrl held it is an ordinary click.
        sendMouse(vp, QEvent::MouseButtonPress, box, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        sendMouse(vp, QEvent::MouseButtonRelease, box, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        QCOMPARE(pane.checkClicks, QList<int>{2});
        // Away from the box the double click opens the item.
        const QPoint text = m->GetDisplayRect(2).center();
        QCOMPARE(m->ItemUnderCheckBox(text), -1);
        sendMouse(vp, QEvent::MouseButtonDblClick, text, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(pane.dblClicks, QList<int>{2});
    }

    // A right click on a check box shows the check-box menu (for the hot item) instead of the
    // item's context menu; never on "..".
    void checkBoxContextMenu()
    {
        ShowCheckBoxes = true;
        pane.attach(*m, 5);
        QMenu menu;
        menu.addAction(QStringLiteral("Tick all"));
        m->CheckBoxPopupMenu = &menu;
        int itemMenus = 0;
        m->OnLVContextPopup = [&](int, const QPoint &) { ++itemMenus; };
        QWidget *vp = m->CurrentListView()->viewport();
        m->SetFocusedItemIndex(2);
        const QPoint box = m->CheckBoxRect(2).center();
        sendMouse(vp, QEvent::MouseMove, box, Qt::NoButton, Qt::NoButton);
        QCOMPARE(m->HotItem(), 2);
        QContextMenuEvent onBox(QContextMenuEvent::Mouse, box, vp->mapToGlobal(box));
        QApplication::sendEvent(vp, &onBox);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 20000);
        menu.hide();
        QCOMPARE(itemMenus, 0);
        const QPoint text = m->GetDisplayRect(2).center();
        QContextMenuEvent onText(QContextMenuEvent::Mouse, text, vp->mapToGlobal(text));
        QApplication::sendEvent(vp, &onText);
        QCOMPARE(itemMenus, 1);
        // The focused item is "..": the request goes to the item menu.
        m->OnQueryIsUpDirDotDot = [](int i, bool &up) { up = i == 0; };
        m->SetFocusedItemIndex(0);
        QApplication::sendEvent(vp, &onBox);
        QCOMPARE(itemMenus, 2);
        QVERIFY(!menu.isVisible());
        m->CheckBoxPopupMenu = nullptr;
    }

    void singleClickOpensWithHotTracking()
    {
        HotTrackAndSingleClick = true;
        pane.attach(*m, 5);
        QWidget *vp = m->CurrentListView()->viewport();
        const QPoint p = m->GetDisplayRect(3).center();
        sendMouse(vp, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pane.dblClicks, QList<int>{3});
    }

    // Resting on an item for the hover time focuses it, only while the window is active.
    void hoverFocusesWithHotTracking()
    {
        HotTrackAndSingleClick = true;
        pane.attach(*m, 10);
        m->SetFocusedItemIndex(0);
        m->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m->isActiveWindow(), 20000);
        QCOMPARE(m->ListViewHoverTime(), 400);
        QWidget *vp = m->CurrentListView()->viewport();
        const QPoint p = m->GetDisplayRect(4).center();
        QCursor::setPos(vp->mapToGlobal(p));
        if (QCursor::pos() != vp->mapToGlobal(p))
            QSKIP("the platform cannot place the cursor");
        {
            // Another window active: the hover focuses nothing.
            QWidget other;
            other.show();
            other.activateWindow();
            QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 20000);
            sendMouse(vp, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
            QCOMPARE(m->HotItem(), 4);
            QTest::qWait(600);
            QCOMPARE(m->FocusedItemIndex(), 0);
        }
        m->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m->isActiveWindow(), 20000);
        sendMouse(vp, QEvent::MouseMove, p + QPoint(1, 0), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m->FocusedItemIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m->FocusedItemIndex(), 4, 2000);
    }

    void headerClicks()
    {
        pane.attach(*m, 3);
        QList<QPair<int, Qt::MouseButton>> clicks;
        m->OnLVQueryHeaderClick = [&](int column, Qt::MouseButton b, TShiftState, int, int) {
            clicks.append({column, b});
        };
        QHeaderView *h = m->ReportHeader();
        const QPoint p(h->sectionViewportPosition(3) + 5, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseClick(h->viewport(), Qt::RightButton, {}, p);
        QCOMPARE(clicks, (QList<QPair<int, Qt::MouseButton>>{{3, Qt::LeftButton}, {3, Qt::RightButton}}));
        m->SetSortingHeaderIcon(3, 0);
        QVERIFY(m->VirtualTree->model()->headerData(3, Qt::Horizontal, Qt::DecorationRole).isValid());
        QVERIFY(!m->VirtualTree->model()->headerData(2, Qt::Horizontal, Qt::DecorationRole).isValid());
        m->SetSortingHeaderIcon(2, -1);
        QVERIFY(!m->VirtualTree->model()->headerData(3, Qt::Horizontal, Qt::DecorationRole).isValid());
    }

    void keysReachThePaneFirst_data()
    {
        QTest::addColumn<int>("mode");
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }

    void keysReachThePaneFirst()
    {
        QFETCH(int, mode);
        pane.attach(*m, 2000);
        m->SetViewMode(TLVViewMode(mode));
        m->SetFocusedItemIndex(0);
        QAbstractItemView *v = m->CurrentListView();
        QTest::keyClick(v, Qt::Key_A);
        QCOMPARE(pane.keys.value(0), int(Qt::Key_A));
        if (mode == vmList) {
            // Ctrl+Down scrolls by 32 px and never reaches the list's own handling.
            v->horizontalScrollBar()->setValue(0);
            const int before = v->verticalScrollBar()->value() + v->horizontalScrollBar()->value();
            QTest::keyClick(v, Qt::Key_Right, Qt::ControlModifier);
            QCOMPARE(v->horizontalScrollBar()->value() + v->verticalScrollBar()->value(), before + 32);
            QCOMPARE(m->FocusedItemIndex(), 0);
        }
    }

    // ---- long press ----

    // Also in the views made after the frame.
    void longPressOnItem_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("report") << int(vmReport);
        QTest::newRow("list") << int(vmList);
        QTest::newRow("icons") << int(vmIcon);
    }

    void longPressOnItem()
    {
        QFETCH(int, mode);
        pane.attach(*m, 5);
        m->SetViewMode(TLVViewMode(mode));
        QAbstractItemView *v = m->CurrentListView();
        v->setFocus();
        m->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(v->hasFocus(), 20000);
        QCOMPARE(m->LongPressTacker->Duration(),
                 QGuiApplication::styleHints()->mouseDoubleClickInterval() * 3 / 2);
        m->LongPressTacker->SetDuration(50);
        const QPoint p = m->GetDisplayRect(1).center();
        QCursor::setPos(v->viewport()->mapToGlobal(p));
        if (QCursor::pos() != v->viewport()->mapToGlobal(p))
            QSKIP("the platform cannot place the cursor");
        m->SetFocusedItemIndex(1);
        sendMouse(v->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        QTest::qWait(150);
        sendMouse(v->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pane.longPresses, QList<int>{1});

        // A press that moves is no long press.
        sendMouse(v->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        QCursor::setPos(v->viewport()->mapToGlobal(p + QPoint(0, 3 * QApplication::startDragDistance())));
        QTest::qWait(150);
        sendMouse(v->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pane.longPresses, QList<int>{1});

        // A short press neither.
        QCursor::setPos(v->viewport()->mapToGlobal(p));
        sendMouse(v->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(v->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        QTest::qWait(150);
        QCOMPARE(pane.longPresses, QList<int>{1});
    }

    // ---- painted labels ----

    void paintableLabels()
    {
        QVERIFY(PaintableLabel(QStringLiteral("a\nb"), 100) != PaintableLabel(QStringLiteral("a b"), 100));
        QVERIFY(!PaintableLabel(QStringLiteral("a\nb\r\x7f"), 100).contains(u'\n'));
        const QString escaped = QStringLiteral("x") + QChar(0xDC00 + 0xFF) + QStringLiteral("y");
        QCOMPARE(PaintableLabel(escaped, 100), QStringLiteral("x\uFFFDy"));
        // A long text is cut at a character boundary, never inside a surrogate pair.
        QString emoji;
        for (int i = 0; i < 63; ++i)
            emoji += QStringLiteral("😀"); // 252 bytes of UTF-8
        for (int n = 1; n < 40; ++n) {
            const QString cut = PaintableLabel(emoji, n);
            QVERIFY(!cut.back().isHighSurrogate());
        }
        const QString path(20000, u'x');
        QVERIFY(PaintableLabel(path, 300).size() <= 300);
    }

    void elidedLabels_data()
    {
        QTest::addColumn<QString>("text");
        QString cjk;
        for (int i = 0; i < 85; ++i)
            cjk += QChar(0x4E00 + i); // 255 bytes of UTF-8
        QString emoji;
        for (int i = 0; i < 63; ++i)
            emoji += QStringLiteral("😀");
        QTest::newRow("cjk") << cjk;
        QTest::newRow("emoji") << emoji;
        QTest::newRow("rtl") << QString(40, QChar(0x05D0)) + QStringLiteral(".txt");
        QTest::newRow("long path") << QStringLiteral("/very") + QString(5000, u'x');
    }

    void elidedLabels()
    {
        QFETCH(QString, text);
        const QFontMetrics fm(m->font());
        for (int width : {20, 60, 150}) {
            const QString e = ElidedLabel(fm, text, width);
            QVERIFY(fm.horizontalAdvance(e) <= width + 1);
            for (qsizetype i = 0; i < e.size(); ++i) {
                if (e[i].isHighSurrogate())
                    QVERIFY(i + 1 < e.size() && e[i + 1].isLowSurrogate());
                if (e[i].isLowSurrogate())
                    QVERIFY(i > 0 && e[i - 1].isHighSurrogate());
            }
        }
    }

    // An overlay is a slot (a link, a share) whose emblem marks the icon's lower-left quarter;
    // the rest of the row is drawn as for an item without one.
    void overlayMarksTheIconCorner()
    {
        OddLine = false;
        pane.attach(*m, 3);
        pane.names[2] = pane.names[1];
        m->OnLVQueryImageIndex = [](int row, int, bool overlay, bool &, int &image) {
            image = overlay ? (row == 2 ? OverlaySlotLink : -1) : int(IconRegistry::ClosedFolder);
        };
        m->SetFocusedItemIndex(0);
        QTreeView *tree = m->VirtualTree;
        const QRect plainRow = tree->visualRect(tree->model()->index(1, 0));
        const QRect linkRow = tree->visualRect(tree->model()->index(2, 0));
        QVERIFY(plainRow.isValid() && linkRow.size() == plainRow.size());
        const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage plain = shot.copy(plainRow), link = shot.copy(linkRow);
        QRect changed;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != link.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        const int icon = GetSmallSystemImageList().Width();
        const int iconTop = (plainRow.height() - icon) / 2;
        QVERIFY(!changed.isEmpty());
        QVERIFY2(changed.width() <= icon / 2 && changed.top() >= iconTop + icon / 2,
                 qPrintable(QStringLiteral("changed %1,%2 %3x%4; icon %5 at top %6")
                                .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())
                                .arg(icon).arg(iconTop)));
    }

    // Painting every mode with hostile names, selection, focus, hot item and check boxes: each
    // name is drawn on one line, its control characters as their pictures and a byte that is no
    // UTF-8 as U+FFFD; a name too long for its place is cut, never spread over other rows.
    void paintsHostileNames()
    {
        ShowCheckBoxes = true;
        OddLine = true;
        pane.attach(*m, 8);
        pane.names[0] = QStringLiteral("a\nb\tc");
        pane.names[1] = QString(85, QChar(0x4E00));
        pane.names[2] = QString(40, QChar(0x05D0)) + QStringLiteral(".txt");
        pane.names[3] = QStringLiteral("x") + QChar(0xDC00 + 0xFF);
        pane.names[4] = QString(5000, u'p');
        pane.selected[2] = true;
        m->SetFocusedItemIndex(3);
        m->resize(900, 600);
        const char *modes[] = {"report", "large report", "icons", "list", "thumbnails"};
        for (int mode = 0; mode < 5; ++mode) {
            m->SetViewMode(TLVViewMode(mode));
            QVERIFY(!m->grab().toImage().isNull());
            const QString drawn = drawnTexts(*m).join(u'|');
            const QByteArray where = QByteArray(modes[mode]) + ": " + drawn.left(600).toUtf8();
            QVERIFY2(drawn.contains(QStringLiteral("a\u240Ab\u2409c")), where.constData());
            QVERIFY2(drawn.contains(QStringLiteral("x\uFFFD")), where.constData());
            for (QChar c : drawn) {
                const char16_t u = c.unicode();
                QVERIFY2(u >= 0x20 && u != 0x7F && !(u >= 0xDC80 && u <= 0xDCFF), where.constData());
            }
            // The 5000-character name is cut to what its place shows.
            QVERIFY2(!drawn.contains(QString(2000, u'p')), where.constData());
            QVERIFY2(drawn.contains(QStringLiteral("pppp")), where.constData());
        }
        OddLine = false;
    }
};

QTEST_MAIN(tst_frmLVSyncs)
#include "tst_frmLVSyncs.moc"
