// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window lands, on a real X server with a window manager (openbox, started by the
// test): the placement stored is its frame's, so the title bar is on the desktop when it opens
// and a window closed somewhere opens there again. Also View > System display > Minimize all,
// the window manager's "show the desktop".
#include "platform/DesktopShowing.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"

#include <QMenu>
#include <QScreen>

using namespace qb;
using namespace qbtest;

class tstx_MainWindowPlacement : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    WindowManager m_wm;

    void storePlacement(const QRect &frame)
    {
        IniDocument ini(IniFilePath);
        ini.writeBool(QStringLiteral("General"), QStringLiteral("WinMaximized"), false);
        ini.writeInteger(QStringLiteral("General"), QStringLiteral("WinLeft"), frame.left());
        ini.writeInteger(QStringLiteral("General"), QStringLiteral("WinTop"), frame.top());
        ini.writeInteger(QStringLiteral("General"), QStringLiteral("WinWidth"), frame.width());
        ini.writeInteger(QStringLiteral("General"), QStringLiteral("WinHeight"), frame.height());
        QVERIFY(ini.save());
    }

    QRect storedPlacement() const
    {
        const IniDocument ini(IniFilePath);
        auto i = [&ini](const char *key) { return ini.readInteger(QStringLiteral("General"), QLatin1String(key), -1); };
        return QRect(i("WinLeft"), i("WinTop"), i("WinWidth"), i("WinHeight"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_wm.start();
    }

    void cleanupTestCase() { m_wm.stop(); }

    // A frame stored at the desktop's top opens there, title bar in sight (before, the client
    // area went there and the title bar above the screen); moved and closed, the window stores
    // its frame and opens again with it.
    void frameStoredAndRestored()
    {
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        const QRect atTop(0, 0, 1000, 720);
        storePlacement(atTop);
        const QRect moved(140, 90, 1040, 760);
        {
            TfrmMainGui w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY_WITH_TIMEOUT(framed(w), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(w.frameGeometry(), atTop, 20000);
            const QSize margins = w.frameGeometry().size() - w.size();
            w.move(moved.topLeft());
            w.resize(moved.size() - margins);
            QTRY_COMPARE_WITH_TIMEOUT(w.frameGeometry(), moved, 20000);
            w.close();
        }
        QCOMPARE(storedPlacement(), moved);
        TfrmMainGui again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY_WITH_TIMEOUT(framed(again), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(again.frameGeometry(), moved, 20000);
        again.close();
    }

    // The window manager offers "show the desktop": View > System display offers Minimize all,
    // which sets the windows aside; tiling and cascading, which no window manager takes from a
    // program, are not offered.
    void systemDisplayShowsTheDesktop()
    {
        QString left, right;
        freshPaneFolders(m_tmp, left, right);
        TfrmMainGui w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), 20000);
        auto *display = w.findChild<QMenu *>(QStringLiteral("mnuSystemDisplay"));
        QVERIFY(display);
        QMenu *view = nullptr;
        for (QMenu *m : w.findChildren<QMenu *>())
            if (m->actions().contains(display->menuAction()))
                view = m;
        QVERIFY(view);
        Q_EMIT view->aboutToShow(); // as when the user opens it
        QVERIFY(display->menuAction()->isVisible());
        QStringList offered;
        for (QAction *a : display->actions())
            if (a->isVisible())
                offered << a->objectName();
        QCOMPARE(offered, QStringList{QStringLiteral("MinimizeAll1")});
        QVERIFY(!IsShowingDesktop());
        display->findChild<QAction *>(QStringLiteral("MinimizeAll1"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(IsShowingDesktop(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible() || w.isMinimized() || !w.isActiveWindow(), 10000);
        QVERIFY(SetShowingDesktop(false));
        QTRY_VERIFY_WITH_TIMEOUT(!IsShowingDesktop(), 10000);
        w.close();
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_MainWindowPlacement>(argc, argv);
}

#include "tstx_MainWindowPlacement.moc"
