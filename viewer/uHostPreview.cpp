#include "viewer/uHostPreview.h"

#include "common/ImageExtract.h"
#include "platform/TextCatalogue.h"

#include <QPainter>

namespace qb {

namespace {

const CatalogueTexts uHostPreviewTexts {
    {"QBViewNoPreviewAvailable", "No preview available."},
};

// The box a thumbnail is asked at when only its existence matters.
constexpr int ProbeSide = 128;

} // namespace

QString GetPreviewHandlerCLSID(const QString &FileName)
{
    Q_UNUSED(FileName);
    return {};
}

QString GetThumbnailProviderCLSID(const QString &FileName)
{
    if (FileName.isEmpty())
        return {};
    TThumbRequestFormats probe;
    probe.AllowIcon = false;
    probe.Width = probe.Height = ProbeSide;
    return ExtractThumbnailFromPath(FileName, probe) ? QStringLiteral("org.freedesktop.thumbnails") : QString();
}

bool GetPreviewType(const QString &FileName, TPreviewType &Kind)
{
    if (!GetPreviewHandlerCLSID(FileName).isEmpty()) {
        Kind = ptPreviewHandler;
        return true;
    }
    if (!GetThumbnailProviderCLSID(FileName).isEmpty()) {
        Kind = ptThumbnail;
        return true;
    }
    // Left as it was, the kind of the file checked before would be shown for this one.
    Kind = ptNone;
    return false;
}

// ---- preview handler host ----

THostPreviewHandler::THostPreviewHandler(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HostPreviewHandler"));
}

QString THostPreviewHandler::noPreviewText()
{
    return qbText(QStringLiteral("QBViewNoPreviewAvailable"));
}

void THostPreviewHandler::setFilePath(const QString &path)
{
    FFilePath = path;
    FLoaded = false;
    FPreviewGUIDStr = GetPreviewHandlerCLSID(path);
    update();
}

void THostPreviewHandler::paintEvent(QPaintEvent *)
{
    if (!FPreviewGUIDStr.isEmpty())
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, noPreviewText());
}

// ---- thumbnail host ----

THostThumbnail::THostThumbnail(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HostThumbnail"));
}

void THostThumbnail::setFilePath(const QString &path)
{
    FFilePath = path;
    TThumbRequestFormats request;
    request.AllowIcon = false;
    request.Width = qMax(1, width());
    request.Height = qMax(1, height());
    FLoaded = ExtractThumbnailFromPath(path, request);
    m_picture = FLoaded ? request.Bitmap : QImage();
    update();
}

// Centred, scaled to the control with its proportions kept.
void THostThumbnail::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    p.drawImage(target, m_picture);
}

} // namespace qb
