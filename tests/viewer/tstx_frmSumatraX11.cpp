// The PDF view on a real X server (Xvfb): zathura runs inside the panel's window, follows its
// size, goes along when the view moves to another window, and ends with the view. What the X
// server holds is read over a connection of the test's own, not through Qt's.
#include "viewer/frmSumatra.h"

#include "platform/PipeChannel.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <xcb/xcb.h>

using namespace qb;

namespace {

// A connection to the X server, closed with the object.
class XServer
{
public:
    XServer() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(m_c); }
    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }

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

    QSize size(quint32 window) const
    {
        xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        if (!reply)
            return {};
        const QSize s(reply->width, reply->height);
        free(reply);
        return s;
    }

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
        static const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 1, sizeof name - 1, name), nullptr);
        if (!atom)
            return 0;
        const xcb_atom_t pidAtom = atom->atom;
        free(atom);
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

private:
    xcb_connection_t *m_c;
};

// Lets a test throw away a widget's native window and make a new one.
struct NativeWindowOwner : QWidget {
    void recreate()
    {
        destroy(true, false);
        create();
        show();
    }
};

} // namespace

class tstx_frmSumatraX11 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_viewer;
    QString m_pdf;

    // A host window holding the PDF view, shown on the X server.
    struct Host {
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        TfrmSumatra *frame = new TfrmSumatra;
        Host()
        {
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(frame);
            window->resize(400, 300);
            window->show();
        }
    };

    // The panel's single child window once zathura has put it there.
    static quint32 embeddedWindow(const XServer &x, const TfrmSumatra &frame)
    {
        const QList<quint32> kids = x.children(frame.panel()->winId());
        return kids.size() == 1 ? kids.first() : 0;
    }

    // The document opened in the host's view once the host is on screen, zathura's window in
    // the panel.
    void openShownAndEmbedded(const XServer &x, Host &host)
    {
        QVERIFY(x.ok());
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QVERIFY(host.frame->open(m_pdf, m_viewer, 1));
        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, *host.frame) != 0, 20000);
    }

    static QSize physicalSize(const QWidget *w)
    {
        return (QSizeF(w->size()) * w->devicePixelRatioF()).toSize();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server (run under xvfb-run)");
        m_viewer = PdfViewerProgramPath();
        if (m_viewer.isEmpty())
            QSKIP("zathura is not installed");
        if (PdfViewerReadableExtensions({QStringLiteral("pdf")}).isEmpty())
            QSKIP("zathura's PDF plug-in is not installed");
        // zathura keeps its history and settings in the test's folder.
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(var, QFile::encodeName(m_dir.filePath(QString::fromLatin1(var))));
        m_pdf = m_dir.filePath(QStringLiteral("doc.pdf"));
        QPdfWriter pdf(m_pdf);
        pdf.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&pdf);
        painter.drawText(QPoint(100, 1000), QStringLiteral("Quillbarrow"));
    }

    // Opened as a viewer started on a PDF opens it: before its window has reached the screen.
    void embedsFollowsTheSizeAndEnds()
    {
        XServer x;
        QVERIFY(x.ok());
        Host host;
        TfrmSumatra &frame = *host.frame;
        QVERIFY(frame.open(m_pdf, m_viewer, 1));
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        const quint64 panel = frame.panel()->winId();
        QCOMPARE(frame.lastArguments(),
                 (QStringList {QStringLiteral("--reparent=%1").arg(panel), "--", QFileInfo(m_pdf).absoluteFilePath()}));

        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, frame) != 0, 20000);
        const quint32 child = embeddedWindow(x, frame);
        QCOMPARE(frame.GetSumatraWindow(), quint64(child));
        const qint64 pid = frame.process()->processId();
        if (const qint64 owner = x.ownerPid(child))
            QCOMPARE(owner, pid);

        // zathura's window shows (the panel maps it, as XEmbed asks of the side that holds it)
        // and fills the panel from the start, and as the view grows and shrinks.
        QTRY_VERIFY_WITH_TIMEOUT(x.viewable(child), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        for (const QSize size : {QSize(640, 480), QSize(320, 200)}) {
            host.window->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(frame.panel()->size(), size, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        }

        frame.Close(true);
        QVERIFY(!frame.isLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(x.children(panel).isEmpty(), 20000);
        QCOMPARE(frame.GetSumatraWindow(), quint64(0));
    }

    // The view moved into another window keeps its panel's X11 window: zathura goes along,
    // still embedded, and fills the panel in its new place.
    void staysEmbeddedWhenMovedToAnotherWindow()
    {
        XServer x;
        Host host;
        openShownAndEmbedded(x, host);
        if (QTest::currentTestFailed())
            return;
        TfrmSumatra &frame = *host.frame;
        const quint32 child = embeddedWindow(x, frame);
        const quint64 panel = frame.panel()->winId();
        const qint64 pid = frame.process()->processId();

        QWidget other;
        auto *layout = new QVBoxLayout(&other);
        layout->setContentsMargins(0, 0, 0, 0);
        other.resize(500, 420);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        layout->addWidget(&frame);
        frame.show();
        QTRY_COMPARE_WITH_TIMEOUT(frame.panel()->size(), QSize(500, 420), 20000);
        QCOMPARE(frame.panel()->winId(), panel);
        QVERIFY(frame.isLoaded());
        QCOMPARE(frame.process()->processId(), pid);
        QCOMPARE(embeddedWindow(x, frame), child);
        QTRY_COMPARE_WITH_TIMEOUT(x.size(child), physicalSize(frame.panel()), 20000);
        frame.Close(true);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
        layout->removeWidget(&frame);
        frame.setParent(host.window.get()); // the host owns it again
    }

    // The view undocked into a window of its own and its panel given a new X11 window: zathura,
    // which went with the old one, starts again there on the same document.
    void startsAgainInANewWindow()
    {
        XServer x;
        Host host;
        openShownAndEmbedded(x, host);
        if (QTest::currentTestFailed())
            return;
        TfrmSumatra &frame = *host.frame;
        const quint64 panel = frame.panel()->winId();
        const qint64 pid = frame.process()->processId();

        frame.setParent(nullptr);
        frame.resize(420, 360);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // Qt moves the panel's window along with the view; a re-created one is what undocking
        // gives where the window cannot move.
        static_cast<NativeWindowOwner *>(frame.panel())->recreate();
        QTRY_VERIFY_WITH_TIMEOUT(frame.panel()->winId() != panel, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(pid), 20000);
        QVERIFY(frame.isLoaded());
        QVERIFY(frame.process() && frame.process()->processId() != pid);
        QCOMPARE(frame.filePath(), m_pdf);
        QTRY_VERIFY_WITH_TIMEOUT(embeddedWindow(x, frame) != 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(x.size(embeddedWindow(x, frame)), physicalSize(frame.panel()), 20000);
        const qint64 second = frame.process()->processId();
        frame.Close(true);
        QTRY_VERIFY_WITH_TIMEOUT(!processIsRunning(second), 20000);
        frame.setParent(host.window.get()); // the host owns it again
    }
};

int main(int argc, char **argv)
{
    // This test is about X11 embedding: the program's own platform, whatever ctest sets.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tstx_frmSumatraX11 t;
    return QTest::qExec(&t, argc, argv);
}

#include "tstx_frmSumatraX11.moc"
