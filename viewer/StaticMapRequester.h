// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads the static map of one place and makes the picture the info pane shows: the
// marker on the place, cut to the view around it, inverted for a dark skin where the service
// has no dark style, and the OpenStreetMap attribution.
#pragma once

#include "viewer/InfoPaneMap.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qb {

class HttpAccess;
class HttpReply;

// The picture shown for a downloaded map (steps after the download, on the GUI thread).
QImage ComposeStaticMap(const QImage &picture, const StaticMapRequest &request, QSize view,
                        bool attribution);
// The bull's-eye drawn on the place, and the attribution mark of OpenStreetMap maps.
QImage MapMarkerImage();
QImage MapAttributionImage();

class TStaticMapRequester : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxAnswerBytes = 8 << 20;
    static constexpr int MaxPictureSide = 4096;
    static constexpr int DefaultTimeoutMs = 15000;

    // One request for `filePath`'s map; it deletes itself once it has answered.
    TStaticMapRequester(const StaticMapRequest &request, const QString &filePath,
                        HttpAccess *network, QObject *parent = nullptr);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Sends the request: only https, or http to this machine; redirects likewise.
    void start();

    // Whether the address may be asked for a map.
    static bool isAllowedAddress(const QUrl &url);

signals:
    // The downloaded PNG (not yet composed) for `filePath`.
    void mapReady(const QString &filePath, const QImage &picture);
    // Nothing to show: refused address, no network module, network error, time-out, no PNG,
    // too large.
    void mapFailed(const QString &filePath, const QString &why);

private:
    void finish(HttpReply *reply);
    void fail(const QString &why);

    StaticMapRequest m_request;
    QString m_filePath;
    QPointer<HttpAccess> m_network;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_done = false;
};

} // namespace qb
