// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/InfoPaneMap.h"

#include "common/QuillbarrowSetting.h"
#include "platform/HostAddress.h"

#include <QUrl>

#include <cmath>

namespace qb {

// Turns a place's coordinates into map requests and picture positions, and metadata lines into
// clipboard text. Coordinate texts, expected in normalised form, go into the service's address
// templates as they stand, while their numeric values give the tile. The fractional tile position
// travels in the request so that the marker can later be placed inside the tile picture. The
// functions keep no state between calls, and a custom host is checked before it replaces the
// built-in one.
QString NormalizeGPSValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Keeps the point and six digits: "48.85837009" has its point at index 2 and is cut to 9
    // characters, "48.858370". A shorter text is left as it is.
    if (dot >= 0)
        text.truncate(dot + 7);
    return text;
}

MercatorTile LatLonToMercatorTile(const QString &lat, const QString &lon, int zoom)
{
    const long double pi = std::acos(-1.0L);
    const long double latitude = std::strtold(lat.toLatin1().constData(), nullptr);
    const long double longitude = std::strtold(lon.toLatin1().constData(), nullptr);
    // The number of tiles along each side of the world map at this zoom.
    const long double n = std::pow(2.0L, zoom);
    const long double phi = latitude * pi / 180.0L;
    MercatorTile tile;
    // Column and row stay fractional; the whole part names the tile and the rest is the place
    // inside it. At zoom 2, latitude 0 and longitude 90 give column 4 * 270 / 360 = 3 and row 4 *
    // 1 / 2 = 2.
    tile.Column = n * (longitude + 180.0L) / 360.0L;
    tile.Row = n * (1.0L - std::log(std::tan(phi) + 1.0L / std::cos(phi)) / pi) / 2.0L;
    tile.ColumnText = QString::number(qint64(std::trunc(tile.Column)));
    tile.RowText = QString::number(qint64(std::trunc(tile.Row)));
    return tile;
}

QRect CenteredCropRect(int pictureWidth, int pictureHeight, int viewWidth, int viewHeight, QPoint point)
{
    // For a 512 wide picture, a 200 wide view and a point at 480, the centred left edge 380 is
    // held at 312. The inner qMax keeps the upper bound from going negative; a picture smaller
    // than the view starts at 0 and the rectangle reaches past it.
    const int left = qBound(0, point.x() - viewWidth / 2, qMax(0, pictureWidth - viewWidth));
    const int top = qBound(0, point.y() - viewHeight / 2, qMax(0, pictureHeight - viewHeight));
    return QRect(left, top, viewWidth, viewHeight);
}

QPoint MapMarkerPoint(bool mercator, long double column, long double row, QSize picture)
{
    if (!mercator)
        return QPoint(picture.width() / 2, picture.height() / 2);
    // Column 8.25 becomes 25 percent, which is pixel 64 of a 256 wide tile. Rounding can reach 100
    // percent, so the point may lie on the picture's far edge, one past its last pixel.
    const qint64 xPercent = std::llround((column - std::floor(column)) * 100.0L);
    const qint64 yPercent = std::llround((row - std::floor(row)) * 100.0L);
    return QPoint(int(xPercent * picture.width() / 100), int(yPercent * picture.height() / 100));
}

bool IsAcceptableMapHost(const QString &hostSetting)
{
    const QUrl url(hostSetting, QUrl::StrictMode);
    // Only scheme, host and port may be given, because withHost puts the service's own path and
    // query behind this text. A lone "/" is accepted, as it is removed there.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain http only to this machine (a test server, a local tile cache).
    if (url.host() == QLatin1String("localhost"))
        return true;
    return isLoopbackAddress(url.host());
}

namespace {

QString withHost(const QString &address, const QString &hostSetting)
{
    if (hostSetting.isEmpty() || !IsAcceptableMapHost(hostSetting))
        return address;
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    // The search starts behind "://", so it finds the slash that opens the path and not one of the
    // scheme's.
    const qsizetype pathStart = address.indexOf(QLatin1Char('/'), schemeEnd + 3);
    QString base = hostSetting;
    // The copied path brings its own leading slash; keeping this one would double it.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + address.mid(pathStart);
}

} // namespace

std::optional<StaticMapRequest> BuildStaticMapRequest(int service, const QString &lat,
                                                      const QString &lon, QSize size,
                                                      bool darkSkin, const QString &key,
                                                      const QString &hostSetting)
{
    if (service < 0 || service >= int(MapServices.size()))
        return std::nullopt;
    const TMapServiceInfo &info = MapServices[size_t(service)];
    const MercatorTile tile = LatLonToMercatorTile(lat, lon, info.TileZoom);

    // The placeholders are filled in one after another, the key last, so a placeholder name that
    // occurs inside the key is not replaced.
    QString url = QString::fromLatin1(darkSkin ? info.MapURLDark : info.MapURL);
    url.replace(QLatin1String("QBGPSLat"), lat);
    url.replace(QLatin1String("QBGPSLon"), lon);
    url.replace(QLatin1String("QBMercatorColumn"), tile.ColumnText);
    url.replace(QLatin1String("QBMercatorRow"), tile.RowText);
    url.replace(QLatin1String("QBMapW"), QString::number(size.width()));
    url.replace(QLatin1String("QBMapH"), QString::number(size.height()));
    url.replace(QLatin1String("QBMapZoom"), QString::number(info.TileZoom));
    // The key is the user's text: it goes in as one query value, never as more of the address.
    url.replace(QLatin1String("QBMapAPIKey"), QString::fromLatin1(QUrl::toPercentEncoding(key)));

    QString link = QString::fromLatin1(info.WebURL);
    link.replace(QLatin1String("QBGPSLat"), lat);
    link.replace(QLatin1String("QBGPSLon"), lon);
    // The link opens at a fixed zoom, independent of the tile zoom used for the picture.
    link.replace(QLatin1String("QBMapZoom"), QStringLiteral("17"));

    StaticMapRequest request;
    // Only the picture's address follows the host setting; the link keeps the service's own host.
    request.MapURL = withHost(url, hostSetting);
    request.LinkURL = link;
    request.Mercator = info.IsTiled;
    // Set only when the skin is dark and the service has no dark address of its own.
    request.ForceDarkMode = !info.HasDarkURL && darkSkin;
    request.MercatorColumn = tile.Column;
    request.MercatorRow = tile.Row;
    return request;
}

namespace {

std::pair<QString, QString> nameAndValue(const QString &line)
{
    // Splits at the first "=", so a value may contain more of them: "A=b=c" gives "A" and "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {line, QString()};
    return {line.left(eq), line.mid(eq + 1)};
}

} // namespace

// Clipboard text ends its lines with "\n".
QString MetadataCopyAllText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        const auto [name, value] = nameAndValue(line);
        // A heading, whose value is "-", becomes "Name:" and any other line "Name: value".
        text += name + (value != QLatin1String("-") ? QLatin1String(": ") + value : QStringLiteral(":"))
                + QLatin1Char('\n');
    }
    return text;
}

QString MetadataCopyLineText(const QString &line)
{
    const auto [name, value] = nameAndValue(line);
    return name + (value != QLatin1String("-") ? QLatin1Char('\t') + value : QStringLiteral(":"))
           + QLatin1Char('\n');
}

InfoPaneLanguages LanguagesForInterface(int languageId)
{
    struct Row {
        int id;
        const char *exifTool; // nullptr: keep
        const char *pdf;
    };
    // Each row must have a PDF language, since it is converted without a null check; only the
    // ExifTool column may be null.
    static constexpr Row table[] = {
        {1025, nullptr, "ar"}, {1029, "cs", "cz"}, {1030, nullptr, "dk"}, {1031, "de", "de"},
        {1033, "en", "en"},    {1034, "es", "es"}, {1036, "fr", "fr"},    {1038, nullptr, "hu"},
        {1040, "it", "it"},    {1041, "ja", "ja"}, {1043, "nl", "nl"},    {1045, "pl", "pl"},
        {1049, "ru", "ru"},    {1051, nullptr, "sk"}, {1053, "sv", "sv"}, {1060, nullptr, "sl"},
        {2052, "zh_cn", "cn"},
    };
    for (const Row &row : table)
        if (row.id == languageId) {
            InfoPaneLanguages result;
            // A null entry leaves the optional unset: 1030 answers "dk" for the PDF viewer and no
            // ExifTool language.
            if (row.exifTool)
                result.ExifTool = QString::fromLatin1(row.exifTool);
            result.PdfViewer = QString::fromLatin1(row.pdf);
            return result;
        }
    // An id outside the table sets both to English, rather than keeping ExifTool's present
    // language.
    return {QStringLiteral("en"), QStringLiteral("en")};
}

} // namespace qb
