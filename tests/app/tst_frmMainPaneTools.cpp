// SPDX-License-Identifier: GPL-3.0-or-later
// The tools around the panes of a real main window: the list's "Create item" opens the kinds of
// "New item" and creates in that pane, the "Preview" tab shows the focused file of the other
// side's pane and follows its cursor while the list keeps the keys, and a paste or a drop leaves
// the keys with the pane that received it.
#include "app/frmCreateItem.h"
#include "app/frmMainMenus.h"
#include "common/SpTBXSkins.h"
#include "tests/app/MainWindowFixture.h"
#include "viewer/QBListerManager.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScopeGuard>
#include <QUrl>

using namespace qb;
using namespace qbtest;

namespace
{



QStringList captionsOf(const QMenu *menu)
{
    QStringList captions;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            captions << a->text();
    return captions;
}

// Chooses `path` (captions, outer menu first) in the menus as a user does with the keys, once
// the first one pops up.
void chooseOnceShown(const QStringList &path, QStringList *seenSubmenu)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, step, seenSubmenu] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *wanted = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == path.value(*step))
                wanted = a;
        if (!wanted) {
            if (*step > 0 || menu->actions().isEmpty())
                return; // the submenu is not up yet
            menu->close();
            timer->deleteLater();
            return;
        }
        if (wanted->menu() && seenSubmenu)
            *seenSubmenu = captionsOf(wanted->menu());
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
        if (++*step == path.size())
            timer->deleteLater();
    });
    timer->start();
}

} // namespace

class tst_frmMainPaneTools : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

    void openWindow()
    {
        openPanesWindow(m_w, m_left, m_right);
        // The first idle turn fills "New item".
        QTRY_VERIFY_WITH_TIMEOUT(m_w->bPopulatedShellNew, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        // A viewer that stays until it is closed.
        const QString viewer = m_tmp.filePath(QStringLiteral("bin/viewer"));
        writeFile(viewer, "#!/bin/sh\nexec sleep 60\n");
        QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GetListerManager().setViewerProgram(viewer);
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        for (const char *n : {"a.txt", "b.txt"})
            writeFile(m_left + u'/' + QLatin1String(n), "left\n");
        writeFile(m_right + QStringLiteral("/gamma.txt"), "right\n");
    }

    void cleanup()
    {
        GetListerManager().Clear();
        m_w.reset();
    }

    // The list's menu on its empty part: "Create item" holds what File > New item holds, and a
    // kind chosen there opens the creation for that kind in this pane's folder.
    void createItemFromTheListMenu()
    {
        openWindow();
        TFrame2 *right = m_w->Frame22;
        focusItem(*m_w, right, QStringLiteral("gamma.txt"));
        const QStringList newItem = captionsOf(m_w->QBShellNew1);
        QVERIFY(newItem.size() >= 3);
        int chosenKind = 0;
        QString shownIn;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *create = qobject_cast<TformCreateItem *>(&d);
            if (!create)
                return int(QDialog::Rejected);
            create->show();
            chosenKind = create->cbItemType->currentData().toInt();
            create->edItemName->setText(QStringLiteral("made"));
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        QStringList submenu;
        const QString folderKind = newItem.at(1); // the simple file, the folder, the shortcut, ...
        chooseOnceShown({QStringLiteral("Create item"), folderKind}, &submenu);
        QAbstractItemView *list = listOf(right);
        // A click below the last row.
        const QPoint empty(list->viewport()->width() / 2, list->viewport()->height() - 5);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, empty, list->viewport()->mapToGlobal(empty));
        QApplication::sendEvent(list->viewport(), &menuEvent);
        QCOMPARE(submenu, newItem);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_right + QStringLiteral("/made")).isDir(), 20000);
        QCOMPARE(chosenKind, -2);
        QVERIFY(!QFileInfo::exists(m_left + QStringLiteral("/made")));
    }

    // Clicking the right side's "Preview" tab shows the left pane's focused file there; the left
    // list keeps the keys and the preview follows its cursor.
    void previewTabFollowsTheOtherList()
    {
        openWindow();
        TFrame2 *left = m_w->Frame21;
        focusItem(*m_w, left, QStringLiteral("a.txt"));
        QTabBar *tabs = m_w->PcRight->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(m_w->PcRight->indexOf(m_w->RVisual)).center());
        QCOMPARE(m_w->PcRight->currentWidget(), m_w->RVisual);
        QTRY_VERIFY_WITH_TIMEOUT(GetListerManager().ContainsChild(m_w->RVisual), 20000);
        QCOMPARE(m_w->EmbeddedViewFilePathLeft, m_left + QStringLiteral("/a.txt"));
        QCOMPARE(QApplication::focusWidget(), listOf(left));
        QCOMPARE(m_w->FrmLVFocused.data(), left);

        // Down reaches the left list; the preview follows once the cursor rests.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedPath(left), m_left + QStringLiteral("/b.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->EmbeddedViewFilePathLeft, m_left + QStringLiteral("/b.txt"), 5000);
        QCOMPARE(GetListerManager().ProcessList().size(), size_t(1)); // the same viewer, another file
        QCOMPARE(QApplication::focusWidget(), listOf(left));
    }

    // At 800x600 the ribbon's overflow chevron stands out from the bar in the dark skin.
    void ribbonOverflowShowsInTheDarkSkin()
    {
        openWindow();
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Dark")));
        auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
        m_w->resize(800, 600);
        QToolBar *home = m_w->Menus()->RibbonToolBar(TRibbonTab(1));
        auto *chevron = home->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(chevron);
        QTRY_VERIFY(chevron->isVisible());
        const QImage icon = chevron->icon().pixmap(12).toImage();
        const int background = home->palette().color(QPalette::Window).lightness();
        int strongest = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (const QColor c = icon.pixelColor(x, y); c.alpha() > 200)
                    strongest = std::max(strongest, std::abs(c.lightness() - background));
        QVERIFY2(strongest > 100, qPrintable(QString::number(strongest)));
    }

    // After a paste or a drop the keys are with the list that received the items.
    void pasteAndDropKeepTheKeysInTheirPane_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("Ctrl+V") << false;
        QTest::newRow("drop") << true;
    }
    void pasteAndDropKeepTheKeysInTheirPane()
    {
        QFETCH(bool, drop);
        openWindow();
        TFrame2 *left = m_w->Frame21, *right = m_w->Frame22;
        QAbstractItemView *leftList = listOf(left);
        // The operation's confirmation, modal or not, is answered with its OK button.
        QTimer answering;
        answering.setInterval(50);
        connect(&answering, &QTimer::timeout, this, [] {
            if (QDialog *operation = shownDialog("qb::TformFileOp"))
                pressDialogButton(*operation, QStringLiteral("btOK"));
        });
        answering.start();
        if (drop) {
            focusItem(*m_w, right, QStringLiteral("gamma.txt"));
            auto *data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(m_right + QStringLiteral("/gamma.txt"))});
            QWidget *target = leftList->viewport();
            const QPoint at(target->width() / 2, target->height() - 5);
            QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &dropped);
            delete data;
        } else {
            focusItem(*m_w, right, QStringLiteral("gamma.txt"));
            right->CopySelectionToClipboard();
            QVERIFY(QGuiApplication::clipboard()->mimeData()->hasUrls());
            focusItem(*m_w, left, QStringLiteral("a.txt"));
            QTest::keyClick(leftList, Qt::Key_V, Qt::ControlModifier);
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_left + QStringLiteral("/gamma.txt")), 20000);
        answering.stop();
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("gamma.txt")) >= 0, 20000);
        QVERIFY(settle(left));
        const QString keys = keysActIn(*m_w, left, right);
        QVERIFY2(keys.isEmpty(), qPrintable(keys));
    }
};

QTEST_MAIN(tst_frmMainPaneTools)
#include "tst_frmMainPaneTools.moc"
