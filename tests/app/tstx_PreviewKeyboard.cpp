// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer embedded in a "Preview" page and the keyboard, on a real X server with a window
// manager, driven by real clicks and keys (xdotool): a click into the viewer gives it the keys,
// a click into the file list takes them back, and keys typed while the pointer only rests over
// the viewer stay with the list. What the viewer shows is read from the X server.
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"
#include "viewer/QBListerManager.h"

#include <QTabBar>
#include <QTabWidget>

using namespace qb;
using namespace qbtest;

namespace {

// A text caret blinking changes a few dozen pixels; a page of text scrolled, many thousands.
constexpr int CaretSized = 400;
constexpr int Scrolled = 4000;

// The title the X server holds for a window (what the viewer names its file by).
QString windowTitle(quint32 window)
{
    QProcess p;
    p.start(xdotoolProgram(), {QStringLiteral("getwindowname"), QString::number(window)});
    return p.waitForFinished(20000) ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

} // namespace

class tstx_PreviewKeyboard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;
    WindowManager m_wm;

    // The viewer's window in the page once it is there and shown, else 0.
    static quint32 viewerWindow(const XServer &x, QWidget *page)
    {
        for (quint32 kid : x.children(page->winId()))
            if (x.viewable(kid))
                return kid;
        return 0;
    }

    // Shows the right side's "Preview" page: the viewer's window once it lives in the page, else 0.
    quint32 previewShown(const XServer &x)
    {
        QWidget *page = m_w->RVisual;
        m_w->PcRight->setCurrentWidget(page);
        if (!QTest::qWaitFor([] { return GetListerManager().IsProcessEmbedded(0); }, 30000))
            return 0;
        quint32 viewer = 0;
        return QTest::qWaitFor([&] { return (viewer = viewerWindow(x, page)) != 0; }, 30000) ? viewer : 0;
    }

    // What the window shows once it has stopped changing (but for a blinking caret).
    static QImage stillPicture(const XServer &x, quint32 window)
    {
        return settledPicture([&] { return x.image(window); }, CaretSized, 400, 100);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = pointerMissing())
            QSKIP(why);
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        GetListerManager().setViewerProgram(QStringLiteral(QB_PROGRAM));
        // The viewers' sound goes nowhere: the engines play alike with or without a sound server.
        qputenv("QB_MEDIA_NO_AUDIO", "1");
        m_wm.start();
    }

    void cleanup()
    {
        GetListerManager().Clear();
        m_w.reset();
    }

    // A long text previewed in the right side's page: a click into the viewer gives it the keys,
    // wherever the pointer goes then (Page Down scrolls it, Ctrl+F opens its search, the list's
    // cursor stays); a click on a row of the list takes them back; with the pointer resting over
    // the viewer, the list keeps them; the side's pane shown again, or the viewer closed by
    // Escape, gives them back.
    void keysFollowTheClick()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        const QString folder = m_left + QStringLiteral("/docs");
        QVERIFY(QDir().mkpath(folder));
        QByteArray text;
        for (int i = 1; i <= 3000; ++i)
            text += QStringLiteral("Line %1 %2\n").arg(i).arg(QString(i % 41 + 1, u'#')).toLatin1();
        writeFile(folder + QStringLiteral("/long.txt"), text);
        writeFile(folder + QStringLiteral("/a.txt"), "a short text\n");
        openPanesWindow(m_w, folder, m_right);
        TFrame2 *left = m_w->Frame21;
        QAbstractItemView *list = listOf(left);
        focusItem(*m_w, left, QStringLiteral("long.txt"));
        const int textRow = left->frmLVSyncsManager1->FocusedItemIndex();
        const int shortRowIndex = indexOf(left, QStringLiteral("a.txt"));
        QCOMPARE(textRow, left->MyFrmLVControler()->Count() - 1); // the last row
        QCOMPARE(shortRowIndex, textRow - 1);

        XServer x;
        QVERIFY(x.ok());
        QWidget *page = m_w->RVisual;
        const quint32 viewer = previewShown(x);
        QVERIFY2(viewer, "the viewer did not show in the Preview page");
        QTRY_VERIFY_WITH_TIMEOUT(x.geometry(viewer) == physicalRect(page), 20000);
        const QImage opened = stillPicture(x, viewer);
        QVERIFY(!opened.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, 20000);

        // Into the viewer, the pointer then back over the list: the viewer's text takes Page Down,
        // its search Ctrl+F; the list takes nothing.
        QVERIFY(clickAt(onScreen(page, page->rect().center())));
        // The click gives the viewer the keyboard once the X server and the viewer have answered.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != list, 20000);
        QVERIFY(pointTo(onScreen(list->viewport(), list->viewport()->rect().center())));
        const QImage clicked = stillPicture(x, viewer);
        QVERIFY(press(QStringLiteral("Next")));
        QTRY_VERIFY2_WITH_TIMEOUT(changedPixels(clicked, x.image(viewer)) > Scrolled,
                                  "Page Down did not scroll the viewer's text", 20000);
        const QImage scrolled = stillPicture(x, viewer);
        QVERIFY(press(QStringLiteral("ctrl+f")));
        QTRY_VERIFY2_WITH_TIMEOUT(changedPixels(scrolled, x.image(viewer)) > CaretSized,
                                  "Ctrl+F did not open the viewer's search", 20000);
        QVERIFY(press(QStringLiteral("Escape")));
        QTest::qWait(500);
        QCOMPARE(left->frmLVSyncsManager1->FocusedItemIndex(), textRow);
        QVERIFY(!m_w->SearchFrame);
        QVERIFY(GetListerManager().IsProcessEmbedded(0));

        // Back into the list: a click on a row moves its cursor there, and Down moves it on, to
        // the text, which the preview shows again. Page Down, with the cursor on the last row,
        // leaves the list as it is and does not reach the viewer either.
        const QRect shortRow = list->visualRect(list->model()->index(shortRowIndex, 0));
        QVERIFY(clickAt(onScreen(list->viewport(), shortRow.center())));
        QTRY_COMPARE_WITH_TIMEOUT(left->frmLVSyncsManager1->FocusedItemIndex(), shortRowIndex, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, 20000);
        QVERIFY(press(QStringLiteral("Down")));
        QTRY_COMPARE_WITH_TIMEOUT(left->frmLVSyncsManager1->FocusedItemIndex(), textRow, 20000);
        QTest::qWait(1500); // the preview follows the cursor once it rests
        const QImage unfocused = stillPicture(x, viewer);
        QVERIFY(!unfocused.isNull());
        QVERIFY(press(QStringLiteral("Next")));
        QTest::qWait(1500);
        QVERIFY2(changedPixels(unfocused, x.image(viewer)) < CaretSized, "the viewer took the list's key");
        QCOMPARE(left->frmLVSyncsManager1->FocusedItemIndex(), textRow);

        // The pointer resting over the viewer does not take the keys from the list.
        QVERIFY(pointTo(onScreen(page, page->rect().center())));
        QVERIFY(press(QStringLiteral("Up")));
        QTRY_COMPARE_WITH_TIMEOUT(left->frmLVSyncsManager1->FocusedItemIndex(), shortRowIndex, 20000);
        QCOMPARE(QApplication::focusWidget(), list);

        // The side's pane shown again by its tab while the viewer has the keys: that pane's list
        // takes them; the preview shown again by its tab gives them to the previewed list.
        QVERIFY(clickAt(onScreen(page, page->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != list, 20000);
        // The viewer has the keys once its text takes one (on a loaded machine, a while after the click).
        const QImage beforeTab = stillPicture(x, viewer);
        QVERIFY(press(QStringLiteral("Next")));
        QTRY_VERIFY2_WITH_TIMEOUT(changedPixels(beforeTab, x.image(viewer)) > Scrolled,
                                  "Page Down did not reach the viewer after the click", 20000);
        QTabBar *tabs = m_w->PcRight->tabBar();
        QVERIFY(clickAt(onScreen(tabs, tabs->tabRect(m_w->PcRight->indexOf(m_w->RExpl)).center())));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), listOf(m_w->Frame22), 20000);
        QVERIFY(clickAt(onScreen(tabs, tabs->tabRect(m_w->PcRight->indexOf(page)).center())));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->PcRight->currentWidget(), page, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, 20000);

        // Escape in the viewer that has the keys closes it: the side shows its pane again, and
        // the keys are back in the list.
        QVERIFY(clickAt(onScreen(page, page->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != list, 20000);
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!GetListerManager().ContainsChild(page), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_w->PcRight->currentWidget(), m_w->RExpl, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, 20000);
        QVERIFY(press(QStringLiteral("Down")));
        QTRY_COMPARE_WITH_TIMEOUT(left->frmLVSyncsManager1->FocusedItemIndex(), textRow, 20000);
    }

    // The cursor moved from a text onto a sound file, then onto a playlist of it: the viewer
    // plays each in its page (its window stays the page's child, of the page's size, the player
    // and its visualiser made meanwhile), and the next Down moves the list's cursor on.
    void mediaStaysInThePage()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        const QString folder = m_left + QStringLiteral("/media");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/a.txt"), "a short text\n");
        writeFile(folder + QStringLiteral("/b.wav"), silentWav(3000));
        writeFile(folder + QStringLiteral("/c.m3u"), "b.wav\n");
        writeFile(folder + QStringLiteral("/d.txt"), "the last text\n");
        openPanesWindow(m_w, folder, m_right);
        TFrame2 *left = m_w->Frame21;
        QAbstractItemView *list = listOf(left);
        focusItem(*m_w, left, QStringLiteral("a.txt"));
        const int first = left->frmLVSyncsManager1->FocusedItemIndex();
        QCOMPARE(indexOf(left, QStringLiteral("d.txt")), first + 3);

        XServer x;
        QVERIFY(x.ok());
        QWidget *page = m_w->RVisual;
        const quint32 viewer = previewShown(x);
        QVERIFY2(viewer, "the viewer did not show in the Preview page");
        QTRY_COMPARE_WITH_TIMEOUT(windowTitle(viewer), QStringLiteral("a.txt"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, 20000);

        for (const QString &name : {QStringLiteral("b.wav"), QStringLiteral("c.m3u")}) {
            const int row = left->frmLVSyncsManager1->FocusedItemIndex();
            QVERIFY(press(QStringLiteral("Down")));
            QTRY_COMPARE_WITH_TIMEOUT(left->frmLVSyncsManager1->FocusedItemIndex(), row + 1, 20000);
            // A playlist shows its first entry.
            QTRY_COMPARE_WITH_TIMEOUT(windowTitle(viewer), QStringLiteral("b.wav"), 30000);
            QTest::qWait(3000); // the player, its engine and its visualiser are made
            QVERIFY2(x.children(page->winId()).contains(viewer), qPrintable(name + " took the viewer out of its page"));
            QVERIFY(x.viewable(viewer));
            QCOMPARE(x.geometry(viewer), physicalRect(page));
            QCOMPARE(QApplication::focusWidget(), list);
        }
        QVERIFY(press(QStringLiteral("Down")));
        QTRY_COMPARE_WITH_TIMEOUT(left->frmLVSyncsManager1->FocusedItemIndex(), first + 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(windowTitle(viewer), QStringLiteral("d.txt"), 30000);
        QVERIFY(x.children(page->winId()).contains(viewer));
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_PreviewKeyboard>(argc, argv);
}

#include "tstx_PreviewKeyboard.moc"
