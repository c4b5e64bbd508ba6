// SPDX-License-Identifier: GPL-3.0-or-later
// The info pane's formulas: GPS texts, the map tile of a place, the map and link addresses of
// the chosen service, the marker and the crop of the map picture, the texts copied from the
// pane, and the languages passed on to ExifTool and the PDF viewer.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// "," read as "."; at most six decimals, cut (not rounded).
QString NormalizeGPSValue(const QString &value);

struct MercatorTile {
    long double Column = 0;
    long double Row = 0;
    QString ColumnText; // truncated toward zero
    QString RowText;
};
// The Web-Mercator tile of a place at `zoom`; the texts use "." as the decimal separator.
MercatorTile LatLonToMercatorTile(const QString &lat, const QString &lon, int zoom);

// The view-sized rectangle centred on `point`, kept inside the picture.
QRect CenteredCropRect(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight, QPoint point);

// Where the place lies on the map picture: inside the tile in whole percent for a tile,
// else the picture's centre.
QPoint MapMarkerPoint(bool mercator, long double column, long double row, QSize picture);

// What the pane asks of a map service for one place.
struct StaticMapRequest {
    QString MapURL;
    QString LinkURL; // shown as the map's hint and opened on a click
    bool Mercator = false;
    bool ForceDarkMode = false;
    long double MercatorColumn = 0;
    long double MercatorRow = 0;
};

// The request to service `service` (index of the settings' map table) for a place given by
// normalised texts, a map of `size` 96-dpi pixels, the skin's darkness and the user's key.
// `hostSetting` ("scheme://host[:port]", the setting [Maps] <IniKey>Host) replaces the built-in
// scheme and host of the map address when it is https, or http to this machine; anything else
// keeps the built-in one. Nothing for an unknown service.
std::optional<StaticMapRequest> BuildStaticMapRequest(int service, const QString &lat,
                                                      const QString &lon, QSize size,
                                                      bool darkSkin, const QString &key,
                                                      const QString &hostSetting = {});
// Whether `hostSetting` may stand in for a service's built-in scheme and host.
bool IsAcceptableMapHost(const QString &hostSetting);

// The pane's lines ("<name>=<value>", a group heading's value "-") as "Copy all" and
// "Copy selected line" put them on the clipboard.
QString MetadataCopyAllText(const QStringList &lines);
QString MetadataCopyLineText(const QString &line);

// The languages that go with the interface language `languageId`: ExifTool's (nothing: keep
// the one it has) and the PDF viewer's "UiLanguage".
struct InfoPaneLanguages {
    std::optional<QString> ExifTool;
    QString PdfViewer;
};
InfoPaneLanguages LanguagesForInterface(int languageId);

} // namespace qb
