// Where the main window lands, on a real X server with a window manager (openbox, started by the
// test): the placement stored is its frame's, so the title bar is on the desktop when it opens
// and a window closed somewhere opens there again.
#include "tests/app/MainWindowFixture.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <xcb/xcb.h>

using namespace qb;
using namespace qbtest;

namespace {

// Whether a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRuns()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    bool runs = false;
    if (xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr)) {
        if (atom->atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            runs = reply && xcb_get_property_value_length(reply) == 4;
            free(reply);
        }
        free(atom);
    }
    xcb_disconnect(c);
    return runs;
}

bool framed(const QWidget &w)
{
    return w.isVisible() && w.frameGeometry() != w.geometry();
}

} // namespace

class tstx_MainWindowPlacement : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QProcess m_wm;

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
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server (run under xvfb-run)");
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            QSKIP("openbox is not installed");
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_wm.setProgram(openbox);
        m_wm.setArguments({QStringLiteral("--sm-disable")});
        m_wm.start();
        QVERIFY(m_wm.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRuns(), 30000);
    }

    void cleanupTestCase()
    {
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(10000))
                m_wm.kill();
        }
    }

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
};

int main(int argc, char **argv)
{
    // This test is about a window manager's frames: the X11 platform, whatever ctest sets.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tstx_MainWindowPlacement t;
    return QTest::qExec(&t, argc, argv);
}

#include "tstx_MainWindowPlacement.moc"
