// SPDX-License-Identifier: GPL-3.0-or-later
// The ribbon of a real main window with fresh settings (the layout the program starts in): every
// entry of every tab stays within reach at any width, on the tab or in its overflow list, and a
// menu button opens its menu; a tab's buttons are made when it first shows, as its actions are.
#include "tests/app/MainWindowFixture.h"

#include "app/frmMainMenus.h"
#include "common/SpTBXSkins.h"

#include <QMenu>
#include <QSignalSpy>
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

// The ribbon's tool bar shown under its tab bar.
QToolBar *shownRibbonBar(TfrmMainGui &w)
{
    for (QToolBar *bar : w.findChildren<QToolBar *>())
        if (bar->objectName().startsWith(QLatin1String("tbSimpRib")) && bar->isVisible())
            return bar;
    return nullptr;
}

// The entries of `bar` that can be reached neither on the bar nor through its overflow list.
QStringList unreachable(QToolBar *bar)
{
    QList<QAction *> overflow;
    if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        more && more->isVisible() && more->menu())
        overflow = more->menu()->actions();
    QStringList lost;
    for (QAction *a : bar->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QWidget *shown = bar->widgetForAction(a);
        if (!(shown && shown->isVisible()) && !overflow.contains(a))
            lost << (shown ? shown->objectName() : a->text());
    }
    return lost;
}

} // namespace

class tst_frmMainRibbon : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void init()
    {
        QFile::remove(IniFilePath);
        writeOfflineSettings(IniFilePath);
    }

    void everyEntryWithinReach_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("as wide as the screen") << 800; // the test platform's screen
        QTest::newRow("640 px") << 640;
    }

    void everyEntryWithinReach()
    {
        QFETCH(int, width);
        TfrmMainGui w;
        w.resize(width, 760);
        showActive(w);
        QTabBar *tabs = ribbonTabs(w);
        QVERIFY(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, tabs->mapTo(&w, tabs->tabRect(i).center()));
            QTRY_COMPARE(tabs->currentIndex(), i);
            QToolBar *bar = shownRibbonBar(w);
            QVERIFY2(bar, qPrintable(tabs->tabText(i)));
            QTRY_VERIFY2(unreachable(bar).isEmpty(),
                         qPrintable(tabs->tabText(i) + u": "_qs + unreachable(bar).join(u", "_qs)));
        }
    }

    // Help, Languages and Skins on the Tools tab open their menus: clicked where they are drawn, or
    // from the tab's overflow list.
    void toolsMenusOpen()
    {
        TfrmMainGui w;
        w.resize(800, 760);
        showActive(w);
        QTabBar *tabs = ribbonTabs(w);
        QVERIFY(tabs);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).remove(u'&') == QLatin1String("Tools"))
                QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, tabs->mapTo(&w, tabs->tabRect(i).center()));
        QToolBar *bar = shownRibbonBar(w);
        QVERIFY(bar && bar->objectName() == QLatin1String("tbSimpRibTools"));
        for (const char *name : {"mnuHelp", "popLanguages", "SpTBXSkinGroupItem1"}) {
            auto *menu = w.findChild<QMenu *>(QString::fromLatin1(name));
            QVERIFY2(menu && menu->isEnabled(), name);
            QWidget *button = bar->widgetForAction(menu->menuAction());
            QVERIFY2(button, name);
            if (!button->isVisible()) {
                auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
                QVERIFY2(more && more->menu() && more->menu()->actions().contains(menu->menuAction()), name);
                continue;
            }
            QWidget *popup = nullptr;
            QTimer::singleShot(300, [&popup] {
                popup = QApplication::activePopupWidget();
                if (popup)
                    popup->close();
            });
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, button->mapTo(&w, button->rect().center()));
            QTRY_VERIFY2_WITH_TIMEOUT(popup, name, 5000);
            QCOMPARE(popup, static_cast<QWidget *>(menu));
        }
    }

    // The tabs not shown at start have no buttons yet, while their actions answer their keys;
    // shown, a tab's buttons take the state and the skin its actions and the window have then.
    void hiddenTabsMadeWhenShown()
    {
        TfrmMainGui w;
        w.resize(800, 760);
        showActive(w);
        TMainMenus &menus = *w.Menus();
        QTabBar *tabs = ribbonTabs(w);
        QVERIFY(tabs);
        QVERIFY(menus.RibbonPageBuilt(TRibbonTab::Home));
        QToolBar *home = shownRibbonBar(w);
        QVERIFY(home && !home->actions().isEmpty());
        for (const char *name : {"tbSimpRibManage", "tbSimpRibSelection", "tbSimpRibView", "tbSimpRibTools"}) {
            auto *bar = w.findChild<QToolBar *>(QLatin1String(name));
            QVERIFY2(bar && bar->actions().isEmpty() && bar->findChildren<QToolButton *>(
                                                              QString(), Qt::FindDirectChildrenOnly).size() <= 1,
                     name); // the overflow button only
        }
        QVERIFY(!menus.RibbonPageBuilt(TRibbonTab::Selection));

        // Ctrl+I ("Invert selection", on the Selection tab) works on the list before the tab shows.
        QAction *invert = w.Action(QStringLiteral("ActInvertSel"));
        QVERIFY(invert);
        QSignalSpy inverted(invert, &QAction::triggered);
        QAbstractItemView *list = listOf(w.Frame21);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(inverted.count(), 1);
        QVERIFY(!menus.RibbonPageBuilt(TRibbonTab::Selection));

        // States and skin set while the tabs are hidden.
        QAction *hidden = w.Action(QStringLiteral("ActShowHideHiddenItems")); // View
        QAction *sizes = w.Action(QStringLiteral("ActCalcDirsSizes"));        // Manage
        QVERIFY(hidden && sizes);
        hidden->setChecked(!hidden->isChecked());
        sizes->setEnabled(false);
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
        const QPalette homeLook = home->widgetForAction(home->actions().first())->palette();

        const std::pair<QString, QAction *> shown[] = {{QStringLiteral("View"), hidden},
                                                       {QStringLiteral("Manage"), sizes}};
        for (const auto &[caption, action] : shown) {
            int index = -1;
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i).remove(u'&') == caption)
                    index = i;
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, tabs->mapTo(&w, tabs->tabRect(index).center()));
            QTRY_COMPARE(tabs->currentIndex(), index);
            QToolBar *bar = shownRibbonBar(w);
            QVERIFY2(bar && bar->actions().contains(action), qPrintable(caption));
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
            QVERIFY2(button, qPrintable(caption));
            QCOMPARE(button->isEnabled(), action->isEnabled());
            QCOMPARE(button->isChecked(), action->isChecked());
            QCOMPARE(button->palette().color(QPalette::Active, QPalette::ButtonText), homeLook.color(QPalette::Active, QPalette::ButtonText));
            QCOMPARE(button->palette().color(QPalette::Active, QPalette::Button), homeLook.color(QPalette::Active, QPalette::Button));
        }
        // A tab asked for by its tool bar gets its buttons, its menu buttons with them.
        QVERIFY(!menus.RibbonPageBuilt(TRibbonTab::Tools));
        QVERIFY(!w.findChild<QToolButton *>(QStringLiteral("btnmnuHelp")));
        QVERIFY(menus.RibbonToolBar(TRibbonTab::Tools));
        QVERIFY(menus.RibbonPageBuilt(TRibbonTab::Tools));
        auto *help = w.findChild<QToolButton *>(QStringLiteral("btnmnuHelp"));
        QVERIFY(help && help->defaultAction());
        QCOMPARE(help->defaultAction()->menu(), w.findChild<QMenu *>(QStringLiteral("mnuHelp")));
        SkinManager().SetSkin(QStringLiteral("Default"));
    }
};

QTEST_MAIN(tst_frmMainRibbon)
#include "tst_frmMainRibbon.moc"
