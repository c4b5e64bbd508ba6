// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/StaticMapRequester.h"

#include "common/NetworkModule.h"
#include "platform/HostAddress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace qb {

// Fetches a map picture over HTTP and prepares it for display with a pin at the requested place.
// start checks the address and sends the request, and the reply's signals lead to finish or fail.
// Whichever settles the request first sets m_done, emits its one signal and schedules the
// requester's deletion, so later signals change nothing. ComposeStaticMap works apart from this on
// a picture already loaded and draws the pin, crops, inverts and labels, in that order.
QImage MapMarkerImage()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(5, 5, 6, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
    return image;
}

QImage MapAttributionImage()
{
    const QString text = QStringLiteral("\u00a9 OpenStreetMap");
    QFont font;
    font.setPixelSize(9);
    const QFontMetrics metrics(font);
    // The extra 4 and 2 pixels leave a margin of 2 at the sides and 1 above and below the text.
    QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 2,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 255, 255, 190));
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(40, 40, 40));
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QImage ComposeStaticMap(const QImage &picture, const StaticMapRequest &request, QSize view,
                        bool attribution)
{
    // Worked out for the whole picture, because the crop below needs the marker in uncropped
    // coordinates.
    const QPoint marker = MapMarkerPoint(request.Mercator, request.MercatorColumn,
                                         request.MercatorRow, picture.size());
    // A PNG may arrive with a colour palette, and QPainter cannot draw on such an image.
    QImage bitmap = picture.convertToFormat(QImage::Format_ARGB32);
    {
        // The block ends the painter before bitmap is replaced by its cropped copy.
        QPainter p(&bitmap);
        const QImage pin = MapMarkerImage();
        // The pin is 16 wide, so half is 8 and a marker at 100,60 puts its corner at 92,52.
        const int half = pin.width() / 2;
        p.drawImage(marker.x() - half, marker.y() - half, pin);
    }
    if (view.height() < bitmap.height() || view.width() < bitmap.width())
        bitmap = bitmap.copy(CenteredCropRect(bitmap.width(), bitmap.height(), view.width(),
                                              view.height(), marker));
    // The pin is already drawn and gets inverted with the map; the attribution comes afterwards
    // and keeps its colours.
    if (request.ForceDarkMode)
        bitmap.invertPixels();
    if (attribution) {
        QPainter p(&bitmap);
        const QImage mark = MapAttributionImage();
        // Placed after cropping, so the label sits in the lower right corner of what is shown.
        p.drawImage(bitmap.width() - mark.width(), bitmap.height() - mark.height(), mark);
    }
    return bitmap;
}

TStaticMapRequester::TStaticMapRequester(const StaticMapRequest &request, const QString &filePath,
                                         HttpAccess *network, QObject *parent)
    : QObject(parent), m_request(request), m_filePath(filePath), m_network(network)
{
}

// Serves for the first address and for each redirect target alike. https is accepted for any host,
// plain http only for this machine, and an address carrying a user name or password is refused in
// both cases.
bool TStaticMapRequester::isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    return isLoopbackAddress(url.host());
}

// A refused address or a missing network module emits mapFailed before this returns, so the
// signals must be connected before the call.
void TStaticMapRequester::start()
{
    const QUrl url(m_request.MapURL, QUrl::StrictMode);
    if (!isAllowedAddress(url)) {
        fail(QStringLiteral("refused address"));
        return;
    }
    if (!m_network) {
        fail(QStringLiteral("no network module"));
        return;
    }
    HttpRequest request;
    request.url = url;
    request.userAgent = QStringLiteral("Quillbarrow/%1 (file manager; map of a photo's place)")
                            .arg(QCoreApplication::applicationVersion().isEmpty()
                                     ? QStringLiteral("1")
                                     : QCoreApplication::applicationVersion())
                            .toUtf8();
    request.verifiedRedirects = true;
    request.maxRedirects = 5;
    request.transferTimeoutMs = m_timeoutMs;
    HttpReply *reply = m_network->get(request);
    // As a child, the reply is deleted together with the requester.
    reply->setParent(this);
    connect(reply, &HttpReply::redirected, this, [this, reply](const QUrl &target) {
        if (isAllowedAddress(target)) {
            reply->followRedirect();
        } else {
            // fail comes before abort: it sets m_done, so a finished signal caused by the abort is
            // ignored and this reason is the one reported.
            fail(QStringLiteral("redirected to a refused address"));
            reply->abort();
        }
    });
    connect(reply, &HttpReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The announced size stops a large answer early; the received count catches one that
        // announces no size or a wrong one.
        if (received > MaxAnswerBytes || total > MaxAnswerBytes) {
            fail(QStringLiteral("answer too large"));
            reply->abort();
        }
    });
    connect(reply, &HttpReply::finished, this, [this, reply] { finish(reply); });
}

void TStaticMapRequester::finish(HttpReply *reply)
{
    if (m_done)
        return;
    if (reply->failed()) {
        fail(reply->errorString());
        return;
    }
    const int status = reply->httpStatus();
    if (status != 200) {
        fail(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    QBuffer buffer;
    buffer.setData(reply->read(MaxAnswerBytes + 1));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // The size comes from the picture's header, so an oversized picture is turned down before its
    // pixels are decoded.
    const QSize size = reader.size();
    QImage picture;
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide
        || !reader.read(&picture)) {
        fail(QStringLiteral("no map picture"));
        return;
    }
    m_done = true;
    emit mapReady(m_filePath, picture);
    // Deleted later and not at once, because this runs inside a signal of the reply, which is a
    // child of this object.
    deleteLater();
}

void TStaticMapRequester::fail(const QString &why)
{
    if (m_done)
        return;
    m_done = true;
    emit mapFailed(m_filePath, why);
    deleteLater();
}

} // namespace qb
