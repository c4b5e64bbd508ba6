// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus, pop-ups and keys as a user meets them on a real X server, with openbox as
// the window manager (the test starts it) and the real keyboard and pointer (xdotool): the Trash's
// context menu acts on the selection alone, combo boxes' pop-ups carry no check boxes in either
// skin, and the folder tree's keys reach the program.
#include "common/DeferredIconStyle.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmLV/framePanelDrive.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"

#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

using namespace qb;
using namespace qbtest;

namespace
{

// Chooses `caption`'s entry of the context menu once it shows, by its letter or by a click: the
// menu turns its own event loop inside the key that opened it, so the choice comes from a timer.
class MenuChoice
{
public:
    MenuChoice(const QString &caption, bool byClick)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, caption, byClick] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || !m_xdotool.program().isEmpty())
                return;
            for (QAction *a : menu->actions()) {
                if (a->text() != caption)
                    continue;
                const int amp = int(caption.indexOf(u'&'));
                const QPoint p = onScreen(menu, menu->actionGeometry(a).center());
                m_xdotool.start(xdotoolProgram(),
                                byClick ? QStringList{QStringLiteral("mousemove"), QString::number(p.x()),
                                                      QString::number(p.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")}
                                        : QStringList{QStringLiteral("key"), caption.mid(amp + 1, 1).toLower()});
                return;
            }
            m_missing = true;
            menu->close();
        });
        m_poll.start(50);
    }

    bool chosen() const { return !m_xdotool.program().isEmpty() && m_xdotool.state() == QProcess::NotRunning; }
    bool missing() const { return m_missing; }

private:
    QTimer m_poll;
    QProcess m_xdotool;
    bool m_missing = false;
};

// Whether the picture holds the outline of a box, a square of 7 px or more whose four sides are
// drawn in full in ink that stands out from `back` (3:1).
bool holdsBox(const QImage &image, const QColor &back)
{
    const auto ink = [&](int x, int y) { return ContrastRatio(image.pixelColor(x, y), back) >= 3.0; };
    for (int top = 0; top < image.height(); ++top)
        for (int left = 0; left < image.width(); ++left)
            for (int side = 7; left + side < image.width() && top + side < image.height(); ++side) {
                bool closed = true;
                for (int i = 0; i <= side && closed; ++i)
                    closed = ink(left + i, top) && ink(left + i, top + side) && ink(left, top + i) &&
                             ink(left + side, top + i);
                if (closed)
                    return true;
            }
    return false;
}

} // namespace

class tstx_MenusAndKeys : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    WindowManager m_wm;
    std::unique_ptr<TfrmMainGui> m_w;

    // The Trash shown in the left pane, which has the keys, listing the items named.
    void openTrashWith(const QStringList &names, QString &left)
    {
        QString right;
        freshPaneFolders(m_tmp, left, right);
        QVERIFY(QDir(m_tmp.filePath(QStringLiteral("data/Trash"))).removeRecursively()); // an earlier row's
        for (const QString &name : names) {
            writeFile(left + u'/' + name, name.toUtf8());
            QCOMPARE(Trash::moveToTrash(left + u'/' + name), S_OK);
        }
        openPanesWindow(m_w, left, right);
        QTRY_VERIFY_WITH_TIMEOUT(framed(*m_w), 20000);
        TFrame2 *pane = m_w->Frame21;
        const PIDL trash = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
        glueOf(pane)->FrmPanelDrive1->OnBtnDriveClick(trash);
        QTRY_VERIFY_WITH_TIMEOUT(pane->MyFrmLVControler()->FullPIDL() == trash, 20000);
        QVERIFY(settle(pane));
        for (const QString &name : names)
            QTRY_VERIFY2_WITH_TIMEOUT(indexOf(pane, name) >= 0, qPrintable(missingItem(pane, name)), 20000);
        QVERIFY(clickAt(onScreen(listOf(pane)->viewport(), {20, 20})));
        QTRY_VERIFY_WITH_TIMEOUT(m_w->FrmLVFocused == pane && listOf(pane)->hasFocus(), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = pointerMissing())
            QSKIP(why);
        QVERIFY(m_tmp.isValid());
        SetApplicationStyle(ApplicationStyleName()); // as the program's application does
        useTemporarySettings(m_tmp);
        m_wm.start();
    }

    void cleanupTestCase() { m_wm.stop(); }

    void cleanup()
    {
        m_w.reset();
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Default")));
    }

    // Three items selected with Insert from t03 leave the cursor on t06, not selected: Restore
    // and Delete permanently of the item's menu (Ctrl+Shift+F10) act on the three alone, chosen
    // by their letters or by a click.
    void trashMenuActsOnTheSelection_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("byClick");
        QTest::newRow("Restore, by its letter") << "R&estore" << false;
        QTest::newRow("Restore, by a click") << "R&estore" << true;
        QTest::newRow("Delete permanently, by its letter") << "&Delete permanently" << false;
        QTest::newRow("Delete permanently, by a click") << "&Delete permanently" << true;
    }

    void trashMenuActsOnTheSelection()
    {
        QFETCH(QString, entry);
        QFETCH(bool, byClick);
        QStringList names;
        for (int i = 1; i <= 7; ++i)
            names << QStringLiteral("t%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QString left;
        openTrashWith(names, left);
        TFrame2 *pane = m_w->Frame21;
        pane->frmLVSyncsManager1->SetFocusedItemIndex(indexOf(pane, QStringLiteral("t03.txt")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(press(QStringLiteral("Insert")));
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), QStringLiteral("t06.txt"), 5000);
        for (const char *name : {"t03.txt", "t04.txt", "t05.txt"})
            QVERIFY2(pane->MyFrmLVControler()->GetItemSelected(indexOf(pane, QLatin1String(name))), name);
        QVERIFY(!pane->MyFrmLVControler()->GetItemSelected(indexOf(pane, QStringLiteral("t06.txt"))));

        QStringList told;
        ScopedModalDialogRunner runner([&told](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return answerYesNotingTold(*box, told);
            return int(QDialog::Rejected);
        });
        {
            MenuChoice choice(entry, byClick);
            QVERIFY(press(QStringLiteral("ctrl+shift+F10")));
            QTRY_VERIFY2_WITH_TIMEOUT(choice.chosen(), "the entry was not chosen", 20000);
            QVERIFY2(!choice.missing(), "the menu has no such entry");
        }
        const bool restore = entry == QLatin1String("R&estore");
        const QStringList gone{QStringLiteral("t03.txt"), QStringLiteral("t04.txt"), QStringLiteral("t05.txt")};
        for (const QString &name : gone) {
            QTRY_VERIFY2_WITH_TIMEOUT(answerIfAsked() && indexOf(pane, name) < 0, qPrintable(name), 20000);
            QCOMPARE(QFileInfo::exists(left + u'/' + name), restore);
        }
        QVERIFY(settle(pane));
        for (const char *stays : {"t01.txt", "t02.txt", "t06.txt", "t07.txt"}) {
            QVERIFY2(indexOf(pane, QLatin1String(stays)) >= 0, qPrintable(missingItem(pane, QLatin1String(stays))));
            QVERIFY2(!QFileInfo::exists(left + u'/' + QLatin1String(stays)), stays);
        }
        // Items of the Trash go away for good after one question, which counts the three.
        QCOMPARE(told, restore ? QStringList() : QStringList{QStringLiteral("Deletion of 3 item(s). Continue?")});
    }

    // The menu of Trash items names Restore and Properties by different letters.
    void trashMenuLettersDiffer()
    {
        QString left;
        openTrashWith({QStringLiteral("one.txt")}, left);
        QStringList letters;
        {
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&letters] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible())
                    return;
                for (QAction *a : menu->actions())
                    if (const int amp = int(a->text().indexOf(u'&')); amp >= 0 && !a->menu())
                        letters << a->text().mid(amp + 1, 1).toLower();
                menu->close();
            });
            poll.start(50);
            QVERIFY(press(QStringLiteral("ctrl+shift+F10")));
            QTRY_VERIFY_WITH_TIMEOUT(!letters.isEmpty(), 20000);
        }
        QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
    }

    // A combo box's pop-up (as the update frequency's) draws its rows' texts alone: no box
    // over their first letters, the current row's included, in either skin.
    void comboPopupsDrawNoBoxes_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void comboPopupsDrawNoBoxes()
    {
        QFETCH(QString, skin);
        QVERIFY(SkinManager().SetSkin(skin));
        QWidget window;
        auto *combo = new QComboBox(&window);
        // Texts whose first letters close no square of their own ("D" would).
        combo->addItems({QStringLiteral("Weekly"), QStringLiteral("Monthly"), QStringLiteral("Never")});
        combo->setGeometry(10, 10, 200, combo->sizeHint().height());
        window.resize(300, 200);
        window.show();
        QVERIFY(activateUntilActive(window));
        QTRY_VERIFY_WITH_TIMEOUT(framed(window), 20000);
        QVERIFY(clickAt(onScreen(combo, combo->rect().center())));
        QWidget *popup = combo->view()->window();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 20000);
        QTest::qWait(300); // the pop-up's opening effect ends

        XServer x;
        QVERIFY(x.ok());
        const QImage screen = x.image(x.root());
        QVERIFY(!screen.isNull());
        for (int row = 0; row < combo->count(); ++row) {
            const QRect r = combo->view()->visualRect(combo->model()->index(row, 0));
            const QPoint topLeft = onScreen(combo->view()->viewport(), r.topLeft());
            // The row's start inside its edges, where a mark would stand, and its background past
            // its text.
            const QImage start = screen.copy(QRect(topLeft + QPoint(2, 2), QSize(32, r.height() - 4)));
            const QColor back = screen.pixelColor(onScreen(combo->view()->viewport(), QPoint(r.right() - 3, r.center().y())));
            QVERIFY2(!holdsBox(start, back), qPrintable(QStringLiteral("a box over \"%1\"").arg(combo->itemText(row))));
        }
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY(!popup->isVisible());
    }

    // Ctrl+Shift+F1 and Ctrl+Shift+F2 show and hide the folder tree of the left and the right
    // pane, through the X server, where Ctrl+Alt+F1 and F2 never arrive; the menus show them.
    void treeKeysReachTheProgram_data()
    {
        QTest::addColumn<bool>("rightPane");
        QTest::newRow("left") << false;
        QTest::newRow("right") << true;
    }

    void treeKeysReachTheProgram()
    {
        QFETCH(bool, rightPane);
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        writeFile(left + QStringLiteral("/a.txt"), "a");
        writeFile(right + QStringLiteral("/b.txt"), "b");
        openPanesWindow(m_w, left, right);
        QTRY_VERIFY_WITH_TIMEOUT(framed(*m_w), 20000);
        TFrame2 *pane = rightPane ? m_w->Frame22 : m_w->Frame21;
        const char *action = rightPane ? "ActShowHideTreeR" : "ActShowHideTreeL";
        const QString keys = rightPane ? QStringLiteral("ctrl+shift+F2") : QStringLiteral("ctrl+shift+F1");
        QCOMPARE(m_w->Action(QLatin1String(action))->shortcut(),
                 QKeySequence(rightPane ? QStringLiteral("Ctrl+Shift+F2") : QStringLiteral("Ctrl+Shift+F1")));
        QVERIFY(clickAt(onScreen(listOf(pane)->viewport(), {20, 20})));
        QTRY_VERIFY_WITH_TIMEOUT(m_w->FrmLVFocused == pane && listOf(pane)->hasFocus(), 20000);
        TPaneGlue *glue = glueOf(pane);
        const bool before = glue->TreeVisible();
        QVERIFY(press(keys));
        QTRY_VERIFY_WITH_TIMEOUT(glue->TreeVisible() != before, 10000);
        QVERIFY(press(keys));
        QTRY_VERIFY_WITH_TIMEOUT(glue->TreeVisible() == before, 10000);
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_MenusAndKeys>(argc, argv);
}

#include "tstx_MenusAndKeys.moc"
