// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop alerts: stacking in the work area's corner, closing and moving down, display time 0,
// the animation's states, never taking the focus, dragging out of the stack.
#include "common/QBNotifPopup/uNotificationPopup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>

using namespace qb;

// Shows real alert windows and checks where they stand, how they animate and what ends them.
// Execute() opens the window and, unless the alert has a custom position, enters it in the global
// stack; the style handler then moves its Status from start animation through display to end
// animation. Close() runs the end animation first, while Close(true) takes the window away at
// once. The stack is shared by all tests in the process, so each test has to close its alerts or
// the counts and positions of the next would be off. Animation states are awaited with long
// limits, since they depend on timers and a running event loop.
class TestDesktopAlert : public QObject
{
    Q_OBJECT

    static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // A fast alert: short steps, display time as given.
    static TSpTBXDesktopAlert *makeAlert(QObject *owner, const QString &header, int displayMs)
    {
        auto *alert = new TSpTBXDesktopAlert(owner);
        alert->HeaderText = header;
        alert->MessageText = "The operation has ended.";
        // The interval is the pause between two animation steps, so 5 keeps the whole animation
        // short. pressToDragStopsTheFade() raises the end interval to slow the fade down instead.
        alert->StyleHandler()->StartInterval = 5;
        alert->StyleHandler()->EndInterval = 5;
        // 0 keeps the alert on display until it is closed, which gives a test a steady window to
        // measure.
        alert->StyleHandler()->DisplayDuration = displayMs;
        return alert;
    }

private Q_SLOTS:
    // An alert placed in the top left corner lies under this point, so a test that uses that
    // corner moves the mouse away itself.
    void init() { QCursor::setPos(area().topLeft()); } // the mouse is never on an alert

    void stacksUpwardAndMovesDown()
    {
        QObject owner;
        TSpTBXDesktopAlert *a[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = makeAlert(&owner, QString("Alert %1").arg(i), 0);
            QVERIFY(a[i]->Execute());
        }
        const QRect r = area();
        // QRect::right() and bottom() are one less than left + width and top + height, so the true
        // edges are worked out by hand.
        const int right = r.left() + r.width(), bottom = r.top() + r.height();
        for (int i = 0; i < 3; ++i) {
            const QRect g = a[i]->Form()->geometry();
            QCOMPARE(g.size(), QSize(329, 90));
            QCOMPARE(g.left() + g.width(), right);
            // The lower edge rises by one alert height per place: for i = 2 it lies 180 above the
            // bottom of the work area.
            QCOMPARE(g.top() + g.height(), bottom - 90 * i);
        }
        a[1]->Close(true);
        QVERIFY(!a[1]->Showing());
        // The third alert had its top at bottom - 270 and has come down by the 90 that the closed
        // one freed.
        QCOMPARE(a[2]->Form()->y(), bottom - 180); // the top one took the middle's place
        QCOMPARE(a[0]->Form()->y(), bottom - 90);
        QCOMPARE(TSpTBXDesktopAlertStack::global().Count(), 2);
        a[0]->Close(true);
        a[2]->Close(true);
        QCOMPARE(TSpTBXDesktopAlertStack::global().Count(), 0);
    }

    void displayTimeZeroStays()
    {
        QObject owner;
        TSpTBXDesktopAlert *alert = makeAlert(&owner, "Stays", 0);
        alert->Execute();
        QTRY_COMPARE_WITH_TIMEOUT(alert->StyleHandler()->Status, hsDisplay, 20000);
        QTest::qWait(500); // several mouse-timer rounds with the mouse away
        QVERIFY(alert->Showing());
        QCOMPARE(alert->StyleHandler()->Status, hsDisplay);
        // The window's own close action ends the alert without an end animation, as Showing() is
        // already false on return.
        alert->Form()->acClose->trigger();
        QVERIFY(!alert->Showing());
    }

    void fadesInStaysAndFadesOutThenFreesItself()
    {
        // Shown for a second: long enough for a busy machine's checks to see it displayed.
        QPointer<TSpTBXDesktopAlert> alert = makeAlert(nullptr, "Done", 1000);
        // No owner was given, so the alert has to delete itself after closing; the QPointer turns
        // null when it does.
        alert->AutoFree = true;
        // The cast relies on fading being the style of a new alert. After SetAlertStyle() it could
        // point at a handler of another class.
        auto *handler = static_cast<TSpTBXFadeAlertStyleHandler *>(alert->StyleHandler());
        alert->Execute();
        // Read before the wait below runs the event loop, which the step timers need to advance,
        // so the fade-in is still at its beginning.
        QCOMPARE(handler->Status, hsStartAnim);
        QVERIFY(handler->CurrentAlphaBlendValue < 255);
        QTRY_COMPARE_WITH_TIMEOUT(handler->Status, hsDisplay, 20000);
        QCOMPARE(handler->CurrentAlphaBlendValue, 255);
        QTRY_VERIFY_WITH_TIMEOUT(alert.isNull(), 20000); // display, fade out, close, free
    }

    void neverTakesTheFocus()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        window.show();
        // A widget can hold the application's focus only inside the active window, so the window
        // is activated before the edit field asks for it.
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), edit, 20000);

        TSpTBXDesktopAlert *alert = makeAlert(&window, "Quiet", 0);
        alert->Execute(&window);
        QVERIFY(alert->Showing());
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(QApplication::activeWindow(), &window);
        QVERIFY(alert->Form()->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(alert->Form()->windowFlags() & Qt::FramelessWindowHint);
        alert->Close(true);
    }

    void draggingLeavesTheStack_data()
    {
        QTest::addColumn<bool>("alwaysReset");
        QTest::addColumn<int>("position");
        // A dragged alert normally becomes custom-placed and leaves the stack. With
        // AlwaysResetPosition it keeps both its corner and its place in the stack.
        QTest::newRow("taken out") << false << int(dapCustom);
        QTest::newRow("always reset") << true << int(dapBottomRight);
    }
    void draggingLeavesTheStack()
    {
        QFETCH(bool, alwaysReset);
        QFETCH(int, position);
        QObject owner;
        TSpTBXDesktopAlert *alert = makeAlert(&owner, "Drag me", 0);
        alert->Location.AlwaysResetPosition = alwaysReset;
        alert->Execute();
        TSpTBXFormDesktopAlert *form = alert->Form();
        const QPoint grip(100, 5); // in the caption strip
        QTest::mousePress(form, Qt::LeftButton, {}, grip);
        // Built by hand to look like a drag: no button changed, but the left one is held. The
        // global point lies 40 pixels up and left of the grip, which is the distance dragged.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip), QPointF(form->mapToGlobal(grip) - QPoint(40, 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &move);
        QTest::mouseRelease(form, Qt::LeftButton, {}, grip);
        QCOMPARE(int(alert->Location.Position), position);
        QCOMPARE(TSpTBXDesktopAlertStack::global().Count(), alwaysReset ? 1 : 0);
        alert->Close(true);
        if (!alwaysReset)
            QCOMPARE(alert->Location.Left, form->x()); // a free alert remembers where it was
    }

    void locationPositionIsUsed()
    {
        QObject owner;
        const QRect r = area();
        TSpTBXDesktopAlert *corner = makeAlert(&owner, "Top left", 0);
        corner->Location.Position = dapTopLeft;
        QVERIFY(corner->Execute());
        QCOMPARE(corner->Form()->pos(), r.topLeft());
        // The stack has a single position, taken over from the last stacked alert. An alert with
        // another corner therefore moves the whole stack, as the later steps show.
        QCOMPARE(TSpTBXDesktopAlertStack::global().Position, dapTopLeft);

        TSpTBXDesktopAlert *free = makeAlert(&owner, "Custom", 0);
        // With dapCustom, Left and Top are used as given and the alert stays out of the stack.
        free->Location.Position = dapCustom;
        free->Location.Left = r.left() + 200;
        free->Location.Top = r.top() + 150;
        QVERIFY(free->Execute());
        QCOMPARE(free->Form()->pos(), QPoint(r.left() + 200, r.top() + 150));
        QCOMPARE(int(free->Location.Position), int(dapCustom));
        QCOMPARE(TSpTBXDesktopAlertStack::global().Count(), 1); // it stands alone

        // The next alert at the default corner moves the stack there; the free one stays put.
        QCursor::setPos(r.center() + QPoint(0, 100)); // off every alert: the stack moves them all
        TSpTBXDesktopAlert *usual = makeAlert(&owner, "Bottom right", 0);
        QVERIFY(usual->Execute());
        QCOMPARE(corner->Form()->geometry().bottomRight(), r.bottomRight()); // first in the stack
        // Second in the stack, so one height of 90 above the first. Both sides of the comparison
        // use QRect's inclusive corner, so no correction by one is needed here.
        QCOMPARE(usual->Form()->geometry().bottomRight(), QPoint(r.right(), r.bottom() - 90));
        QCOMPARE(free->Form()->pos(), QPoint(r.left() + 200, r.top() + 150));
        for (auto *a : {corner, free, usual})
            a->Close(true);
        QCOMPARE(TSpTBXDesktopAlertStack::global().Count(), 0);
    }

    void dropDownKeepsTheEndInterval()
    {
        QObject owner;
        TSpTBXDesktopAlert *alert = makeAlert(&owner, "With a menu", 0);
        // 37 differs from the 5 set by makeAlert() and from the 0 used while the menu is open, so
        // a wrongly restored value can't pass by chance.
        alert->StyleHandler()->EndInterval = 37;
        QMenu menu;
        menu.addAction("Show the folder");
        alert->DropDownMenu = &menu;
        QVERIFY(alert->Execute());
        QVERIFY(alert->Form()->tbDropDown->isVisible());
        alert->Form()->tbDropDown->click();
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 20000);
        // While the menu is open the end interval is held at 0, and hiding the menu puts the saved
        // value back before hide() returns.
        QCOMPARE(alert->StyleHandler()->EndInterval, 0);
        menu.hide();
        QCOMPARE(alert->StyleHandler()->EndInterval, 37);
        // The second round shows that the saved value survives: had the 0 been saved in its place,
        // it would come back here instead of 37.
        alert->Form()->tbDropDown->click(); // a second time the same
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 20000);
        menu.hide();
        QCOMPARE(alert->StyleHandler()->EndInterval, 37);
        alert->Close(true);
    }

    // The alert's show events, right-click menu, tool tip and direction reach its window.
    void forwardsToTheForm_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void forwardsToTheForm()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QObject owner;
        TSpTBXDesktopAlert *alert = makeAlert(&owner, "Forwarded", 0);
        QStringList events;
        // Each callback notes its name and whether the window was visible at that moment. The
        // handlers capture local variables by reference, so the alert must not fire them after
        // this function ends.
        alert->OnShowing = [&] { events << "showing" << QString::number(alert->Form()->isVisible()); };
        alert->OnShow = [&] { events << "show" << QString::number(alert->Form()->isVisible()); };
        alert->OnShown = [&] { events << "shown" << QString::number(alert->Form()->isVisible()); };
        QMenu menu;
        menu.addAction("Open the log");
        alert->PopupMenu = &menu;
        alert->Hint = "Click to open the folder";
        // Direction, hint and menu are set before Execute(), and the checks below read them back
        // from the window it opens.
        alert->LayoutDirection = direction;
        QVERIFY(alert->Execute());
        // OnShowing runs while the window exists but is still hidden; the other two follow once it
        // is visible.
        QCOMPARE(events, QStringList({"showing", "0", "show", "1", "shown", "1"}));

        TSpTBXFormDesktopAlert *form = alert->Form();
        QCOMPARE(form->toolTip(), QString("Click to open the folder"));
        QCOMPARE(form->lblText->layoutDirection(), direction);
        const bool rtl = direction == Qt::RightToLeft;
        // Comparing the test of sides with rtl covers both rows: the close button is in the left
        // half only for right-to-left, and the icon is then in the right half. Each is measured
        // against its own container, the form or the body panel.
        QCOMPARE(form->tbClose->geometry().center().x() < form->width() / 2, rtl);
        QCOMPARE(form->imIcon->geometry().center().x() > form->pnlBody->width() / 2, rtl);
        QVERIFY(!form->sbText->geometry().intersects(form->imIcon->geometry()));

        const QPoint at(form->width() / 2, form->height() / 2);
        // Sent straight to the form at its centre, with the matching global point.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, form->mapToGlobal(at));
        QApplication::sendEvent(form, &click);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 20000);
        menu.hide();
        alert->Close(true);
    }

    // A press where the alert is dragged by stops a running fade-out: the alert is whole again.
    void pressToDragStopsTheFade_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("moveable");
        QTest::addColumn<bool>("stops");
        QTest::newRow("caption strip") << "strip" << true << true;
        QTest::newRow("body beside the controls") << "body" << true << true;
        // Pressing the message text isn't a drag, so the fade-out goes on although the alert is
        // moveable.
        QTest::newRow("message text") << "message" << true << false;
        QTest::newRow("caption strip, not moveable") << "strip" << false << false;
    }
    void pressToDragStopsTheFade()
    {
        QFETCH(QString, where);
        QFETCH(bool, moveable);
        QFETCH(bool, stops);
        QObject owner;
        TSpTBXDesktopAlert *alert = makeAlert(&owner, "Fading", 0);
        // At 2000 ms per step, ten steps make the 20 seconds, so the fade can't finish by itself
        // during the checks below.
        alert->StyleHandler()->EndInterval = 2000; // the fade-out runs for 20 s
        // This option set leaves out daoCanMove, so a press on the strip has no drag to start.
        if (!moveable)
            alert->SetOptions({daoCanClick, daoCanClose});
        alert->Execute();
        QTRY_COMPARE_WITH_TIMEOUT(alert->StyleHandler()->Status, hsDisplay, 20000);
        // Without true, Close() starts the end animation and leaves the window showing.
        alert->Close();
        QCOMPARE(alert->StyleHandler()->Status, hsEndAnim);

        TSpTBXFormDesktopAlert *form = alert->Form();
        QWidget *target = form;
        // Four pixels down is in the caption strip. The body case uses a point three pixels above
        // the lower edge instead, clear of the controls.
        QPoint at(form->width() / 2, 4);
        if (where == "body")
            at = QPoint(form->width() / 2, form->height() - 3);
        else if (where == "message")
            target = form->lblText, at = form->lblText->rect().center();
        // The point is local to the target, which is why the message case takes the centre of the
        // label and not that of the form.
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        // A stopped fade goes to hsIdle and not back to hsDisplay, so no timer is left to close
        // the alert.
        QCOMPARE(alert->StyleHandler()->Status, stops ? hsIdle : hsEndAnim);
        QCOMPARE(alert->StyleHandler()->Active(), !stops);
        QVERIFY(alert->Showing());
        if (stops)
            QCOMPARE(
                static_cast<TSpTBXFadeAlertStyleHandler *>(alert->StyleHandler())->CurrentAlphaBlendValue,
                255);
        alert->Close(true);
    }

    void optionsAndStyle()
    {
        QObject owner;
        TSpTBXDesktopAlert *alert = makeAlert(&owner, "Options", 0);
        alert->SetOptions({daoCanMoveAnywhere, daoCanClose});
        QVERIFY(!alert->Options.contains(daoCanMoveAnywhere)); // not without daoCanMove
        // The number of steps is kept at 1 or more, so 0 is raised to 1.
        alert->StyleHandler()->setStartSteps(0);
        QCOMPARE(alert->StyleHandler()->StartSteps, 1);
        // Changing the style puts a handler of another class in place, so StyleHandler() must be
        // asked again; a pointer fetched earlier must not be used.
        alert->SetAlertStyle(asCenterGrow);
        QVERIFY(qobject_cast<TSpTBXCenterGrowAlertStyleHandler *>(alert->StyleHandler()));
        QCOMPARE(alert->StyleHandler()->StartInterval, 5); // settings carried over
        alert->SetOptions({daoCanMove});
        alert->Execute();
        // isHidden() tells that the button itself was hidden, whereas isVisible() would also be
        // false merely because a parent isn't shown.
        QVERIFY(alert->Form()->tbClose->isHidden());
        alert->Close(true);
    }
};

QTEST_MAIN(TestDesktopAlert)
#include "tst_uNotificationPopup.moc"
