// SPDX-License-Identifier: GPL-3.0-or-later
// Tests on a real X server (run under xvfb-run): a connection of the test's own to read what the
// server holds, openbox as a window manager for the test's life, and the entry point that keeps
// such a test on the X11 platform.
#pragma once

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <climits>

namespace qbtest {

// A connection to the X server, closed with the object.
class XServer
{
public:
    XServer() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(m_c); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }

    quint32 root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    QList<quint32> children(quint64 window) const
    {
        QList<quint32> result;
        xcb_query_tree_reply_t *reply =
            xcb_query_tree_reply(m_c, xcb_query_tree(m_c, xcb_window_t(window)), nullptr);
        if (!reply)
            return result;
        const xcb_window_t *kids = xcb_query_tree_children(reply);
        for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
            result << kids[i];
        free(reply);
        return result;
    }

    // The window it lies in (a window manager's frame, or the root); 0 when the server does not
    // know it.
    quint32 parent(quint32 window) const
    {
        xcb_query_tree_reply_t *reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        const quint32 result = reply ? reply->parent : 0;
        free(reply);
        return result;
    }

    // Its place in its parent and its size, in the server's pixels; empty when the server does
    // not know it.
    QRect geometry(quint32 window) const
    {
        xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        if (!reply)
            return {};
        const QRect r(reply->x, reply->y, reply->width, reply->height);
        free(reply);
        return r;
    }

    QSize size(quint32 window) const { return geometry(window).size(); }

    // Mapped, and so are all its ancestors.
    bool viewable(quint32 window) const
    {
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        if (!reply)
            return false;
        const bool result = reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }

    // The process id the window's owner put on it (_NET_WM_PID), 0 when none.
    qint64 ownerPid(quint32 window) const
    {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        if (pidAtom == XCB_ATOM_NONE)
            return 0;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (!reply)
            return 0;
        qint64 pid = 0;
        if (xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    // The widest shown window more than 100 pixels wide that the process `pid` owns, among the
    // window manager's frames: its main window; 0 while there is none.
    quint32 mainWindowOf(qint64 pid) const
    {
        quint32 widest = 0;
        for (quint32 frame : children(root()))
            for (quint32 kid : children(frame))
                if (ownerPid(kid) == pid && viewable(kid) && size(kid).width() > 100 &&
                    (!widest || size(kid).width() > size(widest).width()))
                    widest = kid;
        return widest;
    }

    // What the window shows now, as the X server holds it (null when the server cannot give it).
    QImage image(quint32 window) const
    {
        const QSize s = size(window);
        if (s.isEmpty())
            return {};
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(s.width()), uint16_t(s.height()),
                          ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage result;
        if (reply->depth == 24 || reply->depth == 32) {
            const int bytesPerLine = xcb_get_image_data_length(reply) / s.height();
            result = QImage(xcb_get_image_data(reply), s.width(), s.height(), bytesPerLine, QImage::Format_RGB32)
                         .copy();
        }
        free(reply);
        return result;
    }

    // The windows that a property of a window names, in its order (WM_TRANSIENT_FOR; on the root
    // window _NET_ACTIVE_WINDOW, and _NET_CLIENT_LIST_STACKING from the bottom up); empty when the
    // window does not have it.
    template <size_t N>
    QList<quint32> windowsNamedBy(quint32 window, const char (&name)[N]) const
    {
        QList<quint32> result;
        const xcb_atom_t property = atom(name);
        if (property == XCB_ATOM_NONE)
            return result;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (!reply)
            return result;
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            result << ids[i];
        free(reply);
        return result;
    }

    // Whether a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRuns() const
    {
        if (!ok())
            return false;
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        if (check == XCB_ATOM_NONE)
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool runs = reply && xcb_get_property_value_length(reply) == 4;
        free(reply);
        return runs;
    }

private:
    // The atom of that name if the server has it already, else XCB_ATOM_NONE.
    template <size_t N>
    xcb_atom_t atom(const char (&name)[N]) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 1, N - 1, name), nullptr);
        if (!reply)
            return XCB_ATOM_NONE;
        const xcb_atom_t result = reply->atom;
        free(reply);
        return result;
    }

    xcb_connection_t *m_c;
};

// The colour most of the image's pixels have (every second pixel of every second row): a
// window's background; invalid for an empty image.
inline QColor commonestColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            best = it.key(), most = it.value();
    return most > 0 ? QColor::fromRgb(best) : QColor();
}

inline bool windowManagerRuns()
{
    return XServer().windowManagerRuns();
}

// The window is shown and the window manager has put its frame around it. Qt learns the frame's
// margins as the window manager's events come, and on a busy machine may keep none for a window
// that is framed: the server is asked then.
inline bool framed(const QWidget &w)
{
    if (!w.isVisible())
        return false;
    if (w.frameGeometry() != w.geometry())
        return true;
    if (!w.isWindow() || !w.windowHandle())
        return false;
    const XServer x;
    const quint32 id = quint32(w.winId());
    const quint32 parent = x.ok() ? x.parent(id) : 0;
    return parent != 0 && parent != x.root() && x.viewable(id);
}

// The widget's size in the X server's pixels.
inline QSize physicalSize(const QWidget *w)
{
    return (QSizeF(w->size()) * w->devicePixelRatioF()).toSize();
}

inline QRect physicalRect(const QWidget *w)
{
    return QRect(QPoint(0, 0), physicalSize(w));
}

// openbox managing the X server's windows, from start() until the object ends.
class WindowManager
{
public:
    ~WindowManager() { stop(); }

    // Why it cannot run for this test (no X server, or openbox not installed); null when it can.
    static const char *missing()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return "no X server (run under xvfb-run)";
        if (program().isEmpty())
            return "openbox is not installed";
        return nullptr;
    }

    // Starts it and waits until it has announced itself; a failure fails the calling test.
    void start()
    {
        m_process.setProgram(program());
        m_process.setArguments({QStringLiteral("--sm-disable")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QVERIFY(m_process.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRuns(), 30000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

private:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("openbox")); }

    QProcess m_process;
};

// The real pointer and keyboard, driven through xdotool as a user drives them.
inline QString xdotoolProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

// Why a test driven by the real pointer and keys cannot run here; null when it can.
inline const char *pointerMissing()
{
    if (const char *why = WindowManager::missing())
        return why;
    return xdotoolProgram().isEmpty() ? "xdotool is not installed" : nullptr;
}

// Runs xdotool with `arguments`; the program's windows go on answering the X server meanwhile.
inline bool xdotool(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(xdotoolProgram(), arguments);
    if (!p.waitForStarted(20000))
        return false;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 30000)
        QTest::qWait(20);
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The point of the screen, in the X server's pixels, at `pos` of `w`.
inline QPoint onScreen(const QWidget *w, QPoint pos)
{
    return (QPointF(w->mapToGlobal(pos)) * w->devicePixelRatioF()).toPoint();
}

// The move is done when xdotool ends (it waits for the X server on leaving).
inline bool pointTo(QPoint p)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

inline bool clickAt(QPoint p)
{
    return pointTo(p) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

inline bool press(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

// The pixels that differ between two pictures of one size (INT_MAX when the sizes differ).
inline int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return INT_MAX;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            changed += (la[x] & 0xffffff) != (lb[x] & 0xffffff);
    }
    return changed;
}

// What `take()` shows once two pictures `intervalMs` apart differ in fewer than `tolerance`
// pixels; null when that has not happened after `tries` pictures.
template <class Take>
QImage settledPicture(Take take, int tolerance, int intervalMs, int tries)
{
    QImage last = take();
    for (int i = 0; i < tries; ++i) {
        QTest::qWait(intervalMs);
        const QImage now = take();
        if (changedPixels(last, now) < tolerance)
            return now;
        last = now;
    }
    return {};
}

// The body of main() for a test of the X server: on the X11 platform whatever ctest sets, when
// there is a display.
template <class Test>
int execOnX11(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace qbtest
