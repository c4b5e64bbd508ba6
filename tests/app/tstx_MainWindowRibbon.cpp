// SPDX-License-Identifier: GPL-3.0-or-later
// The ribbon on a real X server with a window manager (openbox, started by the test), driven by
// the real pointer and keyboard (xdotool), its pixels read from the X server: a menu button lets
// go of its pressed look once its menu has closed, and the collapsed ribbon's pop-up follows the
// pointer from one tab to another.
#include "app/frmMainMenus.h"
#include "common/SpTBXSkins.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"

#include <QMenu>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace qb;
using namespace qbtest;

namespace
{

QTabBar *ribbonTabs(TfrmMainGui &w)
{
    return w.findChild<QTabBar *>(QStringLiteral("tcRibbon"));
}

int tabIndex(QTabBar *tabs, const QString &caption)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).remove(u'&') == caption)
            return i;
    return -1;
}

QPoint tabOnScreen(QTabBar *tabs, const QString &caption)
{
    return onScreen(tabs, tabs->tabRect(tabIndex(tabs, caption)).center());
}

// The tool bar the collapsed ribbon's pop-up shows, or null while it is closed.
QToolBar *flyingBar(TfrmMainGui &w)
{
    auto *flying = w.findChild<TfrmEmptyForFlyingRibbon *>(QStringLiteral("frmEmptyForFlyingRibbon"));
    return flying && flying->isVisible() ? flying->findChild<QToolBar *>() : nullptr;
}

QString flyingBarName(TfrmMainGui &w)
{
    QToolBar *bar = flyingBar(w);
    return bar ? bar->objectName() : QString();
}

} // namespace

class tstx_MainWindowRibbon : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    WindowManager m_wm;
    std::unique_ptr<TfrmMainGui> m_w;

    void openWindow(const QString &skin)
    {
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        openPanesWindow(m_w, left, right);
        QTRY_VERIFY_WITH_TIMEOUT(framed(*m_w), 20000);
        QVERIFY(SkinManager().SetSkin(skin));
    }

    // What the X server shows of `widget` now.
    QImage shown(const XServer &x, const QWidget *widget)
    {
        const QImage window = x.image(quint32(m_w->winId()));
        const QRect r(onScreen(widget, {}) - onScreen(m_w.get(), {}), physicalSize(widget));
        return window.copy(r);
    }

    // What `widget` shows once two pictures a moment apart agree.
    QImage still(const XServer &x, const QWidget *widget)
    {
        return settledPicture([&] { return shown(x, widget); }, 1, 200, 50);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = pointerMissing())
            QSKIP(why);
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_wm.start();
    }

    void cleanupTestCase() { m_wm.stop(); }

    void cleanup()
    {
        // A row that failed with the button held lets go of it.
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // A menu button of the ribbon, clicked open and its menu closed with the pointer elsewhere
    // (Escape, or a click on the pane's list), looks as it did before the click (a split button
    // kept its raised frame), and shows the pointer over it again.
    void menuButtonLetsGoOnceItsMenuCloses_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Help, Escape, Default") << "Default" << "Tools" << "btnmnuHelp" << true;
        QTest::newRow("Help, click aside, Dark") << "Dark" << "Tools" << "btnmnuHelp" << false;
        QTest::newRow("History arrow, Escape, Dark") << "Dark" << "Home" << "btnmnuActHistory" << true;
        QTest::newRow("File, Escape, Dark") << "Dark" << "Home" << "btnRibbonFile" << true;
        QTest::newRow("History arrow, click aside, Default") << "Default" << "Home" << "btnmnuActHistory" << false;
    }

    void menuButtonLetsGoOnceItsMenuCloses()
    {
        QFETCH(QString, skin);
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(bool, byEscape);
        openWindow(skin);
        QTabBar *tabs = ribbonTabs(*m_w);
        QVERIFY(tabs && tabIndex(tabs, tab) >= 0);
        QVERIFY(clickAt(tabOnScreen(tabs, tab)));
        QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), tabIndex(tabs, tab), 20000);
        auto *b = m_w->findChild<QToolButton *>(button);
        QVERIFY2(b, qPrintable(button));
        QTRY_VERIFY_WITH_TIMEOUT(b->isVisible() && b->isEnabled(), 20000);
        // A split button holds its menu; a plain one opens its action's.
        QMenu *menu = b->menu() ? b->menu() : b->defaultAction() ? b->defaultAction()->menu() : nullptr;
        QVERIFY(menu);
        QWidget *list = listOf(m_w->Frame21)->viewport();
        const QPoint aside = onScreen(list, list->rect().center());

        XServer x;
        QVERIFY(x.ok());
        QVERIFY(pointTo(aside));
        const QImage before = still(x, b);
        QVERIFY(!before.isNull());

        // A split button opens its menu from its arrow, at its right (or, under its text, bottom) edge.
        const QPoint at = b->popupMode() == QToolButton::MenuButtonPopup
                              ? QPoint(b->width() - 4, b->height() - 4)
                              : b->rect().center();
        // The menu runs a loop of its own until it closes: it is closed from within that loop.
        bool opened = false, closedByTheUser = false;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QApplication::activePopupWidget() != menu)
                return;
            watch.stop();
            opened = true;
            pointTo(aside);
            if (byEscape)
                press(QStringLiteral("Escape"));
            else
                xdotool({QStringLiteral("click"), QStringLiteral("1")});
            closedByTheUser = QTest::qWaitFor([menu] { return !menu->isVisible(); }, 10000);
            if (!closedByTheUser)
                menu->close(); // so that the test goes on to fail instead of waiting for ever
        });
        watch.start();
        QVERIFY(clickAt(onScreen(b, at)));
        QTRY_VERIFY_WITH_TIMEOUT(opened, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 20000);
        QVERIFY2(closedByTheUser, byEscape ? "Escape did not close the menu" : "a click aside did not close the menu");
        QVERIFY(!b->isDown());
        const QImage after = still(x, b);
        QVERIFY2(changedPixels(before, after) == 0,
                 qPrintable(QStringLiteral("%1 of %2 pixels still differ")
                                .arg(changedPixels(before, after))
                                .arg(before.width() * before.height())));
        // The pointer back over it: it shows its hovered look again.
        QVERIFY(pointTo(onScreen(b, b->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(changedPixels(before, shown(x, b)) > 0, 20000);
    }

    // The ribbon collapsed by its button: a press on "Tools" opens the Tools tab's pop-up; the
    // pointer then taken to "View", with the button still held (a drag) or pressed there again,
    // closes it and opens the View tab's pop-up, which stays open once the button is let go.
    // Escape closes it and leaves the ribbon collapsed.
    void collapsedRibbonFollowsThePointer_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<bool>("held");
        QTest::newRow("dragged, Default") << "Default" << true;
        QTest::newRow("dragged, Dark") << "Dark" << true;
        QTest::newRow("pressed again, Default") << "Default" << false;
    }

    void collapsedRibbonFollowsThePointer()
    {
        QFETCH(QString, skin);
        QFETCH(bool, held);
        openWindow(skin);
        QTabBar *tabs = ribbonTabs(*m_w);
        auto *toggle = m_w->findChild<QToolButton *>(QStringLiteral("itToggleRibbonCollapse"));
        auto *pages = m_w->findChild<QWidget *>(QStringLiteral("pgRibbon"));
        QVERIFY(tabs && toggle && pages);
        QVERIFY(clickAt(onScreen(toggle, toggle->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(pages->isHidden(), 20000);

        const QString button = QStringLiteral("1");
        QVERIFY(pointTo(tabOnScreen(tabs, QStringLiteral("Tools"))));
        QVERIFY(xdotool({QStringLiteral("mousedown"), button}));
        QTRY_COMPARE_WITH_TIMEOUT(flyingBarName(*m_w), QStringLiteral("tbSimpRibTools"), 20000);
        if (!held) {
            QVERIFY(xdotool({QStringLiteral("mouseup"), button}));
            QTest::qWait(300);
            QCOMPARE(flyingBarName(*m_w), QStringLiteral("tbSimpRibTools"));
        }
        // Across the tabs between, as a hand moves.
        const QPoint from = tabOnScreen(tabs, QStringLiteral("Tools"));
        const QPoint to = tabOnScreen(tabs, QStringLiteral("View"));
        for (int step = 1; step <= 4; ++step)
            QVERIFY(pointTo(from + (to - from) * step / 4));
        if (!held)
            QVERIFY(xdotool({QStringLiteral("mousedown"), button}));
        QTRY_COMPARE_WITH_TIMEOUT(flyingBarName(*m_w), QStringLiteral("tbSimpRibView"), 20000);
        QVERIFY(xdotool({QStringLiteral("mouseup"), button}));
        QTest::qWait(300);
        QCOMPARE(flyingBarName(*m_w), QStringLiteral("tbSimpRibView"));
        QVERIFY(flyingBar(*m_w)->isVisible());
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(flyingBarName(*m_w).isEmpty(), 20000);
        QVERIFY(pages->isHidden());
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_MainWindowRibbon>(argc, argv);
}

#include "tstx_MainWindowRibbon.moc"
