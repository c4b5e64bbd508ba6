// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmSumatra.h"

#include "platform/FileName.h"
#include "platform/PipeChannel.h"
#include "platform/ProgramFolders.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <unistd.h>
#include <xcb/xcb.h>

namespace qb {

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t *x11Connection()
{
    if (!onX11())
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits until the X server has carried out every request made so far (a window just made is
// known to other clients only then).
void syncWithX11Server()
{
    if (xcb_connection_t *c = x11Connection())
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Whether a window embedded by the XEmbed protocol asks to be shown: its _XEMBED_INFO flags
// (a window without them is shown).
bool embeddedWantsMapping(xcb_connection_t *c, xcb_window_t window)
{
    static const char name[] = "_XEMBED_INFO";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return true;
    const xcb_atom_t info = atom->atom;
    free(atom);
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, info, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr);
    if (!reply)
        return true;
    bool wants = true;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 8)
        wants = (static_cast<const uint32_t *>(xcb_get_property_value(reply))[1] & 1) != 0; // XEMBED_MAPPED
    free(reply);
    return wants;
}

// The first child window of `parent` (the one the document viewer made), 0 when none.
quint64 firstChildWindow(quint64 parent)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !parent)
        return 0;
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(parent)), nullptr);
    if (!reply)
        return 0;
    quint64 child = 0;
    if (xcb_query_tree_children_length(reply) > 0)
        child = xcb_query_tree_children(reply)[0];
    free(reply);
    return child;
}

bool isRunnableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && ::access(fileNameToBytes(path).constData(), X_OK) == 0;
}

// What each plug-in of the document viewer reads.
struct PluginTypes {
    const char *library;
    const char *extensions;
};
constexpr PluginTypes Plugins[] = {
    {"libpdf-poppler.so", "pdf"},
    {"libpdf-mupdf.so", "pdf xps oxps epub"},
    {"libdjvu.so", "djvu"},
    {"libcb.so", "cbz cbr cb7 cbt"},
    {"libps.so", "ps eps"},
};

QStringList pluginFolders()
{
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu/zathura"), QStringLiteral("/usr/lib/zathura"),
            QStringLiteral("/usr/local/lib/zathura")};
}

} // namespace

// The document viewer places and sizes its window in the panel as it likes (it expects an
// XEmbed host, which the panel is not): every window made, mapped or moved inside the panel is
// brought back to fill it, whenever the X server says so. Those reports name the panel as the
// window they are for; Qt would take them for news about the panel itself, so they stop here.
class PanelChildWatch : public QAbstractNativeEventFilter
{
public:
    PanelChildWatch(TfrmSumatra *frame, quint64 panel) : m_frame(frame), m_panel(panel)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PanelChildWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    quint64 panel() const { return m_panel; }

    // Follows the embedded window's properties too: it says through _XEMBED_INFO when it wants
    // to be shown.
    void watchChild(xcb_connection_t *c, quint64 child)
    {
        if (child == m_child)
            return;
        m_child = child;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, xcb_window_t(child), XCB_CW_EVENT_MASK, &mask);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_PROPERTY_NOTIFY) {
            if (m_child == 0 || reinterpret_cast<const xcb_property_notify_event_t *>(event)->window != m_child)
                return false;
            refit();
            return true;
        }
        bool moved = false;
        switch (type) {
        case XCB_CREATE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
            moved = true;
            break;
        case XCB_DESTROY_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            break;
        default:
            return false;
        }
        // Each of these begins with the window reported to, then the window it is about.
        const auto *words = reinterpret_cast<const uint32_t *>(event);
        const quint64 reportedTo = words[1], about = words[2];
        if (reportedTo != m_panel || about == m_panel)
            return false;
        if (moved)
            refit();
        return true;
    }

private:
    // Out of the event handling: fitting asks the X server.
    void refit()
    {
        QPointer<TfrmSumatra> frame(m_frame);
        QMetaObject::invokeMethod(m_frame, [frame] {
            if (frame)
                frame->fitViewerWindow();
        }, Qt::QueuedConnection);
    }

    TfrmSumatra *m_frame;
    quint64 m_panel;
    quint64 m_child = 0;
};

namespace {
std::optional<QString> &programOverride()
{
    static std::optional<QString> path;
    return path;
}
} // namespace

void SetPdfViewerProgramOverride(const std::optional<QString> &path)
{
    programOverride() = path;
}

QString PdfViewerProgramPath()
{
    if (programOverride())
        return *programOverride();
    const QString bundled = appDir() + QLatin1String("Resources/zathura/zathura");
    if (isRunnableFile(bundled))
        return bundled;
    return QStandardPaths::findExecutable(QStringLiteral("zathura"));
}

QStringList PdfViewerReadableExtensions(const QStringList &pdfViewExtensions)
{
    QStringList readable;
    for (const QString &folder : pluginFolders())
        for (const PluginTypes &p : Plugins)
            if (QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(p.library)))
                readable << QString::fromLatin1(p.extensions).split(QLatin1Char(' '));
    QStringList result;
    for (const QString &ext : pdfViewExtensions)
        if (readable.contains(ext, Qt::CaseInsensitive) && !result.contains(ext, Qt::CaseInsensitive))
            result << ext;
    return result;
}

QStringList PdfViewerArguments(const QString &document, quint64 embedInto)
{
    QStringList args;
    if (embedInto)
        args << QStringLiteral("--reparent=%1").arg(embedInto);
    // "--" ends the options: a document named like an option stays a document.
    args << QStringLiteral("--") << document;
    return args;
}

TfrmSumatra::TfrmSumatra(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSumatra"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spPnlSumatra = new QWidget(this);
    spPnlSumatra->setObjectName(QStringLiteral("spPnlSumatra"));
    layout->addWidget(spPnlSumatra);
    spPnlSumatra->installEventFilter(this);
}

TfrmSumatra::~TfrmSumatra()
{
    spPnlSumatra->removeEventFilter(this);
    Close(false);
}

bool TfrmSumatra::open(const QString &wsFilename, const QString &wsSumatraPath, quintptr JobHandle)
{
    FSumatraPath = wsSumatraPath;
    if (wsFilename.isEmpty())
        Close(true);
    if (!isRunnableFile(wsSumatraPath) || !QFileInfo(wsFilename).isFile())
        return false;
    if (bSumatraLoaded)
        Close(true);
    m_embedded = onX11();
    const quint64 panelId = m_embedded ? quint64(spPnlSumatra->winId()) : 0;
    // Before the event loop has run, the panel's window may not be on the server yet: the viewer
    // would find no window to go into and open one of its own.
    if (m_embedded)
        syncWithX11Server();
    m_lastArguments = PdfViewerArguments(QFileInfo(wsFilename).absoluteFilePath(), panelId);
    JvProcess = std::make_unique<QProcess>();
    JvProcess->setProgram(wsSumatraPath);
    JvProcess->setArguments(m_lastArguments);
    JvProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    JvProcess->setStandardInputFile(QProcess::nullDevice());
    if (JobHandle)
        JvProcess->setChildProcessModifier([] { childEndsWithParent(); });
    JvProcess->start();
    if (!JvProcess->waitForStarted()) {
        JvProcess.reset();
        return false;
    }
    bSumatraLoaded = true;
    FJobHandle = JobHandle;
    FFilePath = wsFilename;
    if (m_embedded)
        watchPanelChildren();
    return true;
}

// Asks the X server to report windows made, mapped and moved inside the panel.
void TfrmSumatra::watchPanelChildren()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    const quint64 panel = quint64(spPnlSumatra->winId());
    if (m_childWatch && m_childWatch->panel() == panel)
        return;
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(panel)), nullptr);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    free(attributes);
    xcb_change_window_attributes(c, xcb_window_t(panel), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_childWatch = std::make_unique<PanelChildWatch>(this, panel);
    fitViewerWindow(); // a window made before the watch began
}

void TfrmSumatra::Close(bool TerminateSumatra)
{
    if (!bSumatraLoaded)
        return;
    hSumatraHwnd = 0;
    if (JvProcess) {
        if (TerminateSumatra && JvProcess->state() != QProcess::NotRunning) {
            JvProcess->terminate();
            if (!JvProcess->waitForFinished(3000)) {
                JvProcess->kill();
                JvProcess->waitForFinished(3000);
            }
        }
        // Left running, the viewer goes on by itself: only this side's bookkeeping ends.
        if (JvProcess->state() != QProcess::NotRunning) {
            QProcess *left = JvProcess.release();
            QObject::connect(left, &QProcess::finished, left, &QObject::deleteLater);
            left->setParent(nullptr);
        }
        JvProcess.reset();
    }
    bSumatraLoaded = false;
    m_childWatch.reset();
}

quint64 TfrmSumatra::GetSumatraWindow()
{
    if (!hSumatraHwnd && bSumatraLoaded && m_embedded)
        hSumatraHwnd = firstChildWindow(quint64(spPnlSumatra->winId()));
    return hSumatraHwnd;
}

void TfrmSumatra::fitViewerWindow()
{
    xcb_connection_t *c = x11Connection();
    const quint64 window = GetSumatraWindow();
    if (!c || !window)
        return;
    const qreal ratio = spPnlSumatra->devicePixelRatioF();
    const uint32_t values[] = {0, 0, uint32_t(qMax(1.0, spPnlSumatra->width() * ratio)),
                               uint32_t(qMax(1.0, spPnlSumatra->height() * ratio))};
    // Only a window out of place is moved: moving it reports back here.
    xcb_get_geometry_reply_t *now = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr);
    if (!now) {
        hSumatraHwnd = 0; // gone: a later window is looked up afresh
        return;
    }
    const bool inPlace = now->x == 0 && now->y == 0 && now->width == values[2] && now->height == values[3];
    free(now);
    if (!inPlace)
        xcb_configure_window(c, xcb_window_t(window),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    if (m_childWatch)
        m_childWatch->watchChild(c, window);
    // An embedded window is shown by the side that holds it (XEmbed): nobody else maps it.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr);
    if (attributes) {
        if (attributes->map_state == XCB_MAP_STATE_UNMAPPED && embeddedWantsMapping(c, xcb_window_t(window)))
            xcb_map_window(c, xcb_window_t(window));
        free(attributes);
    }
    xcb_flush(c);
}

void TfrmSumatra::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitViewerWindow();
}

// A new native window for the panel (the view moved to another window): the embedded viewer
// went with the old one, so it starts again on the same document.
bool TfrmSumatra::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == spPnlSumatra && event->type() == QEvent::WinIdChange && bSumatraLoaded && m_embedded) {
        bInternalHwndDestroyed = true;
        const QString file = FFilePath, program = FSumatraPath;
        const quintptr job = FJobHandle;
        Close(true);
        open(file, program, job);
        bInternalHwndDestroyed = false;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- commands ----
// zathura serves each process on the session bus under its process id. The calls never wait:
// the answer, when one is needed, comes back through the event loop.

namespace {
const QString ViewerObjectPath = QStringLiteral("/org/pwmt/zathura");
const QString ViewerInterface = QStringLiteral("org.pwmt.zathura");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

QString TfrmSumatra::viewerBusName() const
{
    if (!bSumatraLoaded || !JvProcess || JvProcess->processId() <= 0)
        return {};
    return QStringLiteral("org.pwmt.zathura.PID-%1").arg(JvProcess->processId());
}

void TfrmSumatra::callViewer(const QString &interface, const QString &method, const QVariantList &arguments,
                             std::function<void(const QVariantList &)> answered)
{
    const QString bus = viewerBusName();
    if (bus.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(bus, ViewerObjectPath, interface, method);
    call.setArguments(arguments);
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    if (!answered)
        return;
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, bus, answered] {
        watcher->deleteLater();
        // An answer of a viewer that has since been replaced is of no use.
        if (!watcher->isError() && viewerBusName() == bus)
            answered(watcher->reply().arguments());
    });
}

void TfrmSumatra::withPagePosition(std::function<void(uint, uint, const QString &)> then)
{
    callViewer(PropertiesInterface, QStringLiteral("GetAll"), {ViewerInterface}, [then](const QVariantList &reply) {
        if (reply.isEmpty())
            return;
        const QVariantMap properties = qdbus_cast<QVariantMap>(reply.first());
        const uint count = properties.value(QStringLiteral("numberofpages")).toUInt();
        if (count > 0)
            then(properties.value(QStringLiteral("pagenumber")).toUInt(), count,
                 properties.value(QStringLiteral("filename")).toString());
    });
}

void TfrmSumatra::NextPage()
{
    withPagePosition([this](uint page, uint count, const QString &) {
        if (page + 1 < count)
            callViewer(ViewerInterface, QStringLiteral("GotoPage"), {QVariant::fromValue(page + 1)});
    });
}

void TfrmSumatra::PrevPage()
{
    withPagePosition([this](uint page, uint, const QString &) {
        if (page > 0)
            callViewer(ViewerInterface, QStringLiteral("GotoPage"), {QVariant::fromValue(page - 1)});
    });
}

void TfrmSumatra::Continuous()
{
    // One page a row, the pages following each other as the view scrolls.
    callViewer(ViewerInterface, QStringLiteral("ExecuteCommand"), {QStringLiteral("set pages-per-row 1")});
}

void TfrmSumatra::Print()
{
    callViewer(ViewerInterface, QStringLiteral("ExecuteCommand"), {QStringLiteral("print")});
}

void TfrmSumatra::AdjustWindow()
{
    // zathura fits a document to its window as it opens it: the document opens again, on the
    // page shown, with the whole page fitted.
    withPagePosition([this](uint page, uint, const QString &document) {
        if (document.isEmpty())
            return;
        callViewer(ViewerInterface, QStringLiteral("ExecuteCommand"), {QStringLiteral("set adjust-open best-fit")});
        callViewer(ViewerInterface, QStringLiteral("OpenDocument"), {document, QString(), int(page)});
    });
}

} // namespace qb
