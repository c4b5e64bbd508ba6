#include "viewer/frmSumatra.h"

#include "platform/FileName.h"
#include "platform/PipeChannel.h"
#include "platform/ProgramFolders.h"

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

bool isExecutableFile(const QString &path)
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
    if (isExecutableFile(bundled))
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
    if (!isExecutableFile(wsSumatraPath) || !QFileInfo(wsFilename).isFile())
        return false;
    if (bSumatraLoaded)
        Close(true);
    m_embedded = onX11();
    const quint64 panelId = m_embedded ? quint64(spPnlSumatra->winId()) : 0;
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
    return true;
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
    xcb_configure_window(c, xcb_window_t(window),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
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

} // namespace qb
