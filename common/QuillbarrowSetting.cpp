// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: folders, the settings variables and their one-pass load and save.
#include "common/QuillbarrowSetting.h"
#include "common/QuillbarrowSettingDetail.h"

#include "common/NameMaskMatcher.h"
#include "common/SettingsChanges.h"
#include "common/SpTBXSkins.h"
#include "common/libShellExecute.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include "platform/ProgramFolders.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <limits>
#include <stdexcept>

// Keeps the program's settings in global variables and moves them to and from an INI file.
// InitSettingsPaths picks the folders, then LoadSettings reads one file into the variables section
// by section and hands the result to g_settingsChanges, through which SaveSettings later writes.
// Pixel sizes are stored as if the screen had 96 dots per inch, so ScreenPixelsPerInch must hold
// its value before loading and keep it until saving. The theme, the language and the update dates
// can also be written at once by their own functions, and map keys go to the Secret Service
// instead of the file.
Q_LOGGING_CATEGORY(lcSettings, "qb.settings")

namespace qb {

// ---- Paths ----
QString AppDir;
// True when Ini/Portable.ini exists beside the program, and also when the per-user folder could
// not be created, so it tells where the settings are and not only what the user chose.
bool PortableMode = false;
QString DataDir;
QString IniDir;
QString IniDirShort;
// The standard settings file, fixed by InitSettingsPaths. SaveMapsSettings writes here when it is
// given no document, whatever file IniFileInUse names.
QString IniFilePath;
// The file last named to LoadSettings or SaveSettings. While it is empty, saveVariablesNow and
// ReadImmersiveSkinSetting fall back to IniFilePath.
QString IniFileInUse;
QString GUIFont;
int GUIFontSize = 0;
// The divisor and multiplier of ScaleTo96 and ScaleFrom96. Changing it between a load and a save
// would store sizes that the user never set.
int ScreenPixelsPerInch = 96;

// ---- Variables ----
QString CheminLV1, CheminLV2;
// The initial values here are not the defaults of the settings. Those stand in the load functions:
// SortOrderLV1, for instance, starts as false but becomes true when the file has no such key.
int StyleLV1 = 0, StyleLV2 = 0;
bool ThumbFlowLV1Visible = false, ThumbFlowLV2Visible = false;
QList<quint32> ColumnsWidthLV1, ColumnsWidthLV2;
int AllWaysSameDirLV1 = 0, AllWaysSameDirLV2 = 0;
QString AllWaysDirLV1, AllWaysDirLV2;
int SortOnLV1 = 0, SortOnLV2 = 0;
bool SortOrderLV1 = false, SortOrderLV2 = false;
bool TreeVisibleLV1 = false, TreeVisibleLV2 = false;
int TreeWidthLV1 = 0, TreeWidthLV2 = 0;
QString ColOrderLV1, ColOrderLV2;
QString CurrentFilterNameLV1, CurrentFilterNameLV2;
QDateTime CurrentFilterModDateFromLV1, CurrentFilterCreatDateFromLV1, CurrentFilterLastAccDateFromLV1;
QDateTime CurrentFilterModDateToLV1, CurrentFilterCreatDateToLV1, CurrentFilterLastAccDateToLV1;
QDateTime CurrentFilterModDateFromLV2, CurrentFilterCreatDateFromLV2, CurrentFilterLastAccDateFromLV2;
QDateTime CurrentFilterModDateToLV2, CurrentFilterCreatDateToLV2, CurrentFilterLastAccDateToLV2;
// A 32-bit mask that is stored as a signed integer, so a mask with its top bit set appears in the
// file as a negative number; loadPane turns it back.
quint32 CurrentFilterAttributesLV1 = 0, CurrentFilterAttributesLV2 = 0;
bool ApplyFilterFNLV1 = false, ApplyFilterFNLV2 = false;
bool ApplyFilterModLV1 = false, ApplyFilterCreatLV1 = false, ApplyFilterLastAccLV1 = false,
     ApplyFilterAttributesLV1 = false;
bool ApplyFilterModLV2 = false, ApplyFilterCreatLV2 = false, ApplyFilterLastAccLV2 = false,
     ApplyFilterAttributesLV2 = false;

bool ShowHiddenSystem = false, SortFolders = false, SortWithLogicalOrder = false;
// Newest text first. addRecent keeps the entries unique without regard to case and drops the
// oldest ones past MaxRecentTexts.
QStringList FilterStringMRU, ContentStringsMRU;
bool AlternateNames = false, CustomizeColors = false;
bool ZipNamesInSystemLocale = false;
QList<TFileColor> FileColors;
bool HotTrackAndSingleClick = false;
int HotTrackTimeMS = 0;
bool ShowCheckBoxes = false, ShowRectangleMarquee = false, ThumbnailInInfotip = false, AutoShowInfotip = false,
     ShowListToolbar = false;

// After loadEditors, entry 0 is the "*.*" entry with the default editor and the entries with masks
// of their own follow. saveEditors relies on this order, as it writes entry 0 as the default
// without its mask.
QList<TEditFile> EditFiles;

// An index into MapServices, which is also what the file stores.
int StaticMapsService = 0;
// Parallel to MapServices: key i belongs to service i, so both arrays must keep the same length
// and order.
std::array<QString, 5> StaticMapsKeys;
int StaticMapsZoom = 0;

bool CentralToolBarVisible = false, TjrsmmOnglet = false;
int OngletChoisit = 0, FormatSize = 0;
bool PutInSysTray = false, PutInSysTrayOnClose = false;
bool MainWinMaximized = false;
// In pixels of the present screen. A width or height of 0 in the file means that no size is known,
// and fitMainWindow then chooses one.
int MainWinTop = 0, MainWinLeft = 0, MainWinWidth = 0, MainWinHeight = 0;
bool GridLine = false, UnderlineFolders = false;
bool ShowColumnLastAccDate = false, ShowColumnCreationDate = false, ShowColumnAttributes = false;
bool RunOnce = false, GUIFontUseSystem = false;
// saveGeneral writes this, but loadGeneral does not read it, so loading a file leaves the variable
// as it is.
quint16 LanguageID = 0;
bool BrowseTroughShell = false;
int SplitterPercent = 0;
QString LastTheme;
bool ForceSharedOverlay = false, UseSystemForFileOperationsForVistaUp = false, ShowOldToolbars = false,
     ShowRibbonExpanded = false;
bool Use64bitsContextMenu = false, DisplayAppBarWithBigIcons = false, DisplayFolderTabAtBottom = false;

bool UserColor = false, ImmersiveSkin = false;
TColor ColorBackground = 0, ColorTexte = 0, ColorSelection = 0, ColorBackgrSelection = 0;
TColor ColorCurrTexte = 0, ColorCurrBckGrTexte = 0, ColorCompressed = 0, ColorOdd = 0;
bool SelectedBold = false, OddLine = false;

int ThumbnailSize = 0, IExtractPrior = 0;
bool ExtractForFolder = false;

QList<QBXPlugins> QBXPluginsList;

quint8 AutoUpdateFrequency = 0;
// loadAutoUpdate keeps the two dates plausible relative to now and to each other.
// SaveAutoUpdateDates writes them both, while SaveSettings covers only the first.
QDateTime AutoUpdateLastChecked, AutoUpdateDontAskBefore;
bool GetNewsRSS = false;

TColor ColorMissing = 0, ColorModified = 0;
bool UseInternalDiffTool = false;
QString PathOfExternalDiffTool, ParamsOfExternalDiffTool;

int SumatraPDFDefaultDisplayMode = 0;
// No value and an empty list differ when saving: without a value saveQuickView leaves the stored
// list alone, while an empty list removes the old entries and stores a count of 0.
std::optional<QStringList> ForcedViewModes;

bool LastViewerSearchCaseSensitive = false, LastViewerSearchWholeWord = false, LastViewerSearchHexa = false;
QString LastViewerSearchText;
QString SumatraPDFDisplayModeText;

// The night-mode sample style of the static map service, as its "style=" parameters.
#define QB_GOOGLE_NIGHT_STYLE                                                                                  \
    "style=element:geometry%7Ccolor:0x242f3e&style=element:labels.text.stroke%7Ccolor:0x242f3e&"            \
    "style=element:labels.text.fill%7Ccolor:0x746855&"                                                        \
    "style=feature:administrative.locality%7Celement:labels.text.fill%7Ccolor:0xd59563&"                     \
    "style=feature:poi%7Celement:labels.text.fill%7Ccolor:0xd59563&"                                          \
    "style=feature:poi.park%7Celement:geometry%7Ccolor:0x263c3f&"                                             \
    "style=feature:poi.park%7Celement:labels.text.fill%7Ccolor:0x6b9a76&"                                     \
    "style=feature:road%7Celement:geometry%7Ccolor:0x38414e&"                                                 \
    "style=feature:road%7Celement:geometry.stroke%7Ccolor:0x212a37&"                                          \
    "style=feature:road%7Celement:labels.text.fill%7Ccolor:0x9ca5b3&"                                         \
    "style=feature:road.highway%7Celement:geometry%7Ccolor:0x746855&"                                         \
    "style=feature:road.highway%7Celement:geometry.stroke%7Ccolor:0x1f2835&"                                  \
    "style=feature:road.highway%7Celement:labels.text.fill%7Ccolor:0xf3d19c&"                                 \
    "style=feature:transit%7Celement:geometry%7Ccolor:0x2f3948&"                                              \
    "style=feature:transit.station%7Celement:labels.text.fill%7Ccolor:0xd59563&"                              \
    "style=feature:water%7Celement:geometry%7Ccolor:0x17263c&"                                                \
    "style=feature:water%7Celement:labels.text.fill%7Ccolor:0x515c6d&"                                        \
    "style=feature:water%7Celement:labels.text.stroke%7Ccolor:0x17263c&"

// The parameters common to the day and the night address. This text has no closing "&" and so must
// come last, while the night style ends in "&" so that it can stand before it.
#define QB_GOOGLE_STATIC                                                                                       \
    "center=QBGPSLat,QBGPSLon&zoom=QBMapZoom&scale=1&size=QBMapWxQBMapH&maptype=roadmap&key=QBMapAPIKey&"      \
    "format=png&visual_refresh=true"

// The position of a service is its identity: StaticMapsService stores it in the settings file and
// StaticMapsKeys is indexed by it. Reordering the entries would silently switch users to another
// service, and IniKey also names the stored secret, so changing it would lose sight of a saved
// key.
const std::array<TMapServiceInfo, 5> MapServices{{
    {"OpenStreetMap", false, "OpenStreetMaps", "https://tile.openstreetmap.org/QBMapZoom/QBMercatorColumn/QBMercatorRow.png",
     "https://tile.openstreetmap.org/QBMapZoom/QBMercatorColumn/QBMercatorRow.png",
     "https://www.openstreetmap.org/?mlat=QBGPSLat&mlon=QBGPSLon#map=15/QBGPSLat/QBGPSLon", 13, true, false},
    {"Yandex.Maps", false, "YandexMaps",
     "https://static-maps.yandex.ru/1.x/?lang=en_US&ll=QBGPSLon,QBGPSLat&size=QBMapW,QBMapH&z=QBMapZoom&l=map",
     "https://static-maps.yandex.ru/1.x/?lang=en_US&ll=QBGPSLon,QBGPSLat&size=QBMapW,QBMapH&z=QBMapZoom&l=map",
     "https://yandex.com/maps/?ll=QBGPSLon%2CQBGPSLat&text=QBGPSLat%2CQBGPSLon&z=15&l=map", 13, false, false},
    {"HERE Maps", true, "HEREMaps",
     "https://maps.hereapi.com/v3/base/mc/QBMapZoom/QBMercatorColumn/QBMercatorRow/png?size=256&apiKey=QBMapAPIKey",
     "https://maps.hereapi.com/v3/base/mc/QBMapZoom/QBMercatorColumn/QBMercatorRow/png?size=256&style=explore.night&"
     "apiKey=QBMapAPIKey",
     "https://wego.here.com/location/?map=QBGPSLat,QBGPSLon,15,normal", 13, true, true},
    {"Bing Maps (via Azure Maps)", true, "BingMaps",
     "https://atlas.microsoft.com/map/tile?api-version=2.1&tilesetId=microsoft.base.road&zoom=QBMapZoom&"
     "x=QBMercatorColumn&y=QBMercatorRow&format=png&subscription-key=QBMapAPIKey",
     "https://atlas.microsoft.com/map/tile?api-version=2.1&tilesetId=microsoft.base.darkgrey&zoom=QBMapZoom&"
     "x=QBMercatorColumn&y=QBMercatorRow&format=png&subscription-key=QBMapAPIKey",
     "https://www.bing.com/maps?cp=QBGPSLat~QBGPSLon&lvl=15&where1=QBGPSLat,QBGPSLon", 13, true, true},
    {"Google Maps", true, "GoogleMaps", "https://maps.googleapis.com/maps/api/staticmap?" QB_GOOGLE_STATIC,
     "https://maps.googleapis.com/maps/api/staticmap?" QB_GOOGLE_NIGHT_STYLE QB_GOOGLE_STATIC,
     "https://www.google.com/maps/search/QBGPSLat,QBGPSLon/@QBGPSLat,QBGPSLon,15z", 13, false, true},
}};

#undef QB_GOOGLE_NIGHT_STYLE
#undef QB_GOOGLE_STATIC

// The same eight widths appear in loadPane, both as its fallback text and as the defaults of the
// per-column keys. Change all three together.
const QList<quint32> DefaultColumnWidths{270, 26, 90, 120, 120, 120, 120, 50};

using namespace settingsDetail;

namespace {

// Makes InitSettingsPaths do its work once. ResetSettingsPaths only clears this flag, so the old
// paths stay in force until the next InitSettingsPaths.
bool g_pathsResolved = false;

// Applied both when a list is read and when a text is added, so a longer list in the file is cut
// at loading.
constexpr int MaxRecentTexts = 40;
// Bounds past which a stored size or position can only come from a damaged file.
constexpr int MaxWindowSize = 100000;
// Compared with the stored size, before it is scaled to the screen.
constexpr int MaxThumbnailSize = 1024;

// A value out of range is replaced by the default and not moved to the nearest bound: a tree width
// of 200000 becomes 136, not 100000. A default that lies outside the range is returned as it is,
// so callers must pass a sensible one.
int inRangeOr(int value, int low, int high, int def)
{
    return value >= low && value <= high ? value : def;
}
// The number of characters in one numbered key of a long path. Only writing depends on it:
// readChunks joins pieces of any length, so a file written with another value still reads.
constexpr int PidlChunk = 1024;

// Paths are built here by plain concatenation, so a folder must end in a slash before a name is
// appended to it.
QString withSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void takeSystemFont()
{
    // The icon font of the desktop: Qt's general font is the closest stand-in.
    const QFont font = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::font() : QFont();
    // QFont gives a point size of -1 when the font was sized in pixels, hence the fixed 9 points
    // on the next line.
    GUIFont = font.family();
    GUIFontSize = font.pointSize() > 0 ? font.pointSize() : 9;
}

// mulDivRound may return values far beyond 32 bits, and a plain cast would wrap a huge size into a
// negative one. Clamping keeps the sign and the order of magnitude.
int saturate(qint64 value)
{
    return int(qBound<qint64>(qint64(std::numeric_limits<int>::min()), value, qint64(std::numeric_limits<int>::max())));
}

// Computes value * mul / div, rounded to the nearest whole number with halves going away from
// zero. With 100, 110 and 96 the product is 11000, adding 48 gives 11048, and the division yields
// 115, where plain division would yield 114.
qint64 mulDivRound(qint64 value, qint64 mul, qint64 div)
{
    // Only ScaleTo96 can get here with a zero divisor, when ScreenPixelsPerInch is 0. The value
    // then passes unscaled instead of ending the program with a division by zero.
    if (div == 0)
        return value;
    // Bound the input so that the multiply cannot overflow 64 bits.
    value = qBound<qint64>(-(qint64(1) << 40), value, qint64(1) << 40);
    const qint64 product = value * mul;
    const qint64 half = div / 2;
    // Integer division cuts toward zero, so a negative product has the half subtracted: -100 at
    // 110 dots per inch gives -115, the mirror image of 100. Window positions left of or above the
    // main screen need this.
    return product >= 0 ? (product + half) / div : (product - half) / div;
}

// A colour: any 32-bit value, read in decimal or hexadecimal, signed or not.
TColor readColor(const IniDocument &ini, const QString &section, const QString &key, TColor def)
{
    // Read as 64 bits so that both ways of writing a 32-bit pattern fit: -1 and 4294967295 give
    // the same colour. A number outside these 32 bits gives the default rather than a truncated
    // colour.
    const qint64 value = ini.readInt64(section, key, qint64(def));
    if (value < std::numeric_limits<qint32>::min() || value > qint64(std::numeric_limits<quint32>::max()))
        return def;
    return TColor(quint32(value));
}

QDateTime readDateTime(const IniDocument &ini, const QString &section, const QString &key, const QDateTime &def)
{
    // A missing key and an unreadable date both end in the default, so callers get an invalid date
    // only if they pass one.
    if (!ini.valueExists(section, key))
        return def;
    const QDateTime value = IniTextToDateTime(ini.readString(section, key));
    return value.isValid() ? value : def;
}

void writeDateTime(IniDocument &ini, const QString &section, const QString &key, const QDateTime &value)
{
    ini.writeString(section, key, DateTimeToIniText(value));
}

// The complete 24-hour days between two date-times.
qint64 wholeDaysBetween(const QDateTime &a, const QDateTime &b)
{
    // The order of the dates does not matter, and a started day does not count: 31 days and 23
    // hours give 31. The test for more than 31 days in loadAutoUpdate therefore first holds at 32
    // full days.
    return qAbs(a.msecsTo(b)) / (qint64(24) * 3600 * 1000);
}

QList<quint32> parseColumnWidths(QString text)
{
    // columnWidthsText ends each width with ";", so the last one is taken off before splitting.
    // Otherwise the empty part behind it would count as an extra column.
    if (text.endsWith(u';'))
        text.chop(1);
    QList<quint32> widths;
    for (const QString &part : text.split(u';')) {
        bool ok = false;
        const qint64 width = part.trimmed().toLongLong(&ok);
        // A part that is no number, is negative or exceeds 32 bits becomes 120 instead of being
        // dropped, because a width belongs to its column by position: "270;x;90;" gives 270, 120,
        // 90.
        widths << (ok && width >= 0 && width <= std::numeric_limits<quint32>::max() ? quint32(width) : 120u);
    }
    return widths.isEmpty() ? DefaultColumnWidths : widths;
}

QString columnWidthsText(const QList<quint32> &widths)
{
    QString text;
    for (quint32 width : widths)
        text += QString::number(width) + u';';
    return text;
}

// Joins the values of prefix1, prefix2 and so on, up to the first key that is missing or empty. A
// gap in the numbering therefore ends the text, even if later pieces exist.
QString readChunks(const IniDocument &ini, const QString &prefix)
{
    QString text;
    for (int n = 1;; ++n) {
        const QString part = ini.readString(QStringLiteral("RootPaths"), prefix + QString::number(n));
        if (part.isEmpty())
            break;
        text += part;
    }
    return text;
}

// Writes only as many pieces as the text needs and nothing for an empty text; it does not remove
// pieces left by a longer one. The caller must erase the RootPaths section first.
void writeChunks(IniDocument &ini, const QString &prefix, const QString &text)
{
    if (text.isEmpty())
        return;
    // Rounds up without an extra piece at exact multiples: 1024 characters give 1 key, 1025 give
    // 2. The formula needs a non-empty text, which the test above ensures.
    const int count = int((text.size() - 1) / PidlChunk + 1);
    for (int n = 1; n <= count; ++n)
        ini.writeString(QStringLiteral("RootPaths"), prefix + QString::number(n), text.mid((n - 1) * PidlChunk, PidlChunk));
}

// One pane's variables, so both panes share one reader and one writer.
struct PaneVars {
    // The references bind to the globals of one pane, so assigning through a PaneVars changes the
    // settings themselves, even when the PaneVars is const, as in loadPane.
    QString section;
    QString digit;
    int &style;
    bool &thumbFlow;
    QList<quint32> &widths;
    int &sameDir;
    QString &dir;
    int &sortOn;
    bool &sortOrder;
    bool &treeVisible;
    int &treeWidth;
    QString &colOrder;
    QString &filterName;
    QDateTime &modFrom, &creatFrom, &accFrom, &modTo, &creatTo, &accTo;
    quint32 &attributes;
    bool &applyFN, &applyMod, &applyCreat, &applyAcc, &applyAttr;
    // The one default in which the panes differ: true on the left, false on the right.
    bool thumbFlowDefault;

    // Most keys of a pane end in its digit: key("StyleLV") gives "StyleLV1" on the left and
    // "StyleLV2" on the right.
    QString key(const char *name) const { return QLatin1String(name) + digit; }
};

PaneVars leftPane()
{
    // The values are matched to the members of PaneVars by position alone. Neighbours often share
    // a type, so two swapped flags or dates would compile and quietly exchange two settings.
    return {QStringLiteral("LeftPane"), QStringLiteral("1"), StyleLV1, ThumbFlowLV1Visible, ColumnsWidthLV1,
            AllWaysSameDirLV1, AllWaysDirLV1, SortOnLV1, SortOrderLV1, TreeVisibleLV1, TreeWidthLV1, ColOrderLV1,
            CurrentFilterNameLV1, CurrentFilterModDateFromLV1, CurrentFilterCreatDateFromLV1,
            CurrentFilterLastAccDateFromLV1, CurrentFilterModDateToLV1, CurrentFilterCreatDateToLV1,
            CurrentFilterLastAccDateToLV1, CurrentFilterAttributesLV1, ApplyFilterFNLV1, ApplyFilterModLV1,
            ApplyFilterCreatLV1, ApplyFilterLastAccLV1, ApplyFilterAttributesLV1, true};
}

PaneVars rightPane()
{
    // Must follow the same order as leftPane; see there for what a swap would do.
    return {QStringLiteral("RightPane"), QStringLiteral("2"), StyleLV2, ThumbFlowLV2Visible, ColumnsWidthLV2,
            AllWaysSameDirLV2, AllWaysDirLV2, SortOnLV2, SortOrderLV2, TreeVisibleLV2, TreeWidthLV2, ColOrderLV2,
            CurrentFilterNameLV2, CurrentFilterModDateFromLV2, CurrentFilterCreatDateFromLV2,
            CurrentFilterLastAccDateFromLV2, CurrentFilterModDateToLV2, CurrentFilterCreatDateToLV2,
            CurrentFilterLastAccDateToLV2, CurrentFilterAttributesLV2, ApplyFilterFNLV2, ApplyFilterModLV2,
            ApplyFilterCreatLV2, ApplyFilterLastAccLV2, ApplyFilterAttributesLV2, false};
}

// Fills the variables of one pane; missing keys get their defaults. The caller passes the same
// `now` for both panes, so that filter dates without a stored value all start out equal.
void loadPane(const IniDocument &ini, const PaneVars &p, const QDateTime &now)
{
    const QString &s = p.section;
    p.style = ini.readInteger(s, p.key("StyleLV"), 0);
    p.thumbFlow = ini.readBool(s, QStringLiteral("ThumbFlowLV%1Visible").arg(p.digit), p.thumbFlowDefault);
    // When the separate ColNameW key exists, the separate width keys win and ColumnsWidthLV is not
    // looked at. deleteObsoleteKeys leaves them out of what is saved, so that the single list
    // counts from then on.
    if (ini.valueExists(s, p.key("ColNameW"))) {
        // Negative widths become 0 before the conversion, as quint32 would turn -1 into
        // 4294967295.
        auto w = [&](const char *name, int def) { return quint32(qMax(0, ini.readInteger(s, p.key(name), def))); };
        p.widths = {w("ColNameW", 270), 26, w("ColSizeW", 90), w("ColTypeW", 120), w("ColModW", 120),
                    w("ColLastW", 120), w("ColCreW", 120), w("ColAttrW", 50)};
    } else {
        p.widths = parseColumnWidths(ini.readString(s, p.key("ColumnsWidthLV"), QStringLiteral("270;26;90;120;120;120;120;50")));
    }
    p.sameDir = ini.readInteger(s, p.key("AllWaysSameDirLV"), -1);
    p.dir = ini.readString(s, p.key("AllWaysDirLV"));
    p.sortOn = ini.readInteger(s, p.key("SortOnLV"), 0);
    p.sortOrder = ini.readBool(s, p.key("SortOrderLV"), true);
    p.treeVisible = ini.readBool(s, p.key("TreeVisibleLV"), false);
    // The range is tested on the stored value and scaling comes after, so the limits mean the same
    // on every screen: 136 passes and becomes 170 at 120 dots per inch.
    p.treeWidth = ScaleFrom96(inRangeOr(ini.readInteger(s, p.key("TreeWidthLV"), 136), 0, MaxWindowSize, 136));
    p.colOrder = ini.readString(s, p.key("ColOrderLV"), QStringLiteral("0123456"));
    p.filterName = ini.readString(s, p.key("CurrentFilterNameLV"), QStringLiteral("*"));
    p.modFrom = readDateTime(ini, s, p.key("CurrentFilterModDateFromLV"), now);
    p.creatFrom = readDateTime(ini, s, p.key("CurrentFilterCreatDateFromLV"), now);
    p.accFrom = readDateTime(ini, s, p.key("CurrentFilterLastAccDateFromLV"), now);
    p.modTo = readDateTime(ini, s, p.key("CurrentFilterModDateToLV"), now);
    p.creatTo = readDateTime(ini, s, p.key("CurrentFilterCreatDateToLV"), now);
    p.accTo = readDateTime(ini, s, p.key("CurrentFilterLastAccDateToLV"), now);
    // Read as 64 bits and then cut to 32, which undoes the signed form written by savePane:
    // -2147483648 becomes 0x80000000 again.
    p.attributes = quint32(ini.readInt64(s, p.key("CurrentFilterAttributesLV"), 0));
    p.applyFN = ini.readBool(s, p.key("ApplyFilterFNLV"), true);
    p.applyMod = ini.readBool(s, p.key("ApplyFilterModLV"), false);
    p.applyCreat = ini.readBool(s, p.key("ApplyFilterCreatLV"), false);
    p.applyAcc = ini.readBool(s, p.key("ApplyFilterLastAccLV"), false);
    p.applyAttr = ini.readBool(s, p.key("ApplyFilterAttributesLV"), false);
}

// The counterpart of loadPane. It writes the widths only as one list, and the tree width scaled
// back to 96 dots per inch.
void savePane(IniDocument &ini, const PaneVars &p)
{
    const QString &s = p.section;
    ini.writeInteger(s, p.key("StyleLV"), p.style);
    ini.writeBool(s, QStringLiteral("ThumbFlowLV%1Visible").arg(p.digit), p.thumbFlow);
    ini.writeString(s, p.key("ColumnsWidthLV"), columnWidthsText(p.widths));
    ini.writeInteger(s, p.key("AllWaysSameDirLV"), p.sameDir);
    ini.writeString(s, p.key("AllWaysDirLV"), p.dir);
    ini.writeInteger(s, p.key("SortOnLV"), p.sortOn);
    ini.writeBool(s, p.key("SortOrderLV"), p.sortOrder);
    ini.writeBool(s, p.key("TreeVisibleLV"), p.treeVisible);
    ini.writeInteger(s, p.key("TreeWidthLV"), ScaleTo96(p.treeWidth));
    ini.writeString(s, p.key("ColOrderLV"), p.colOrder);
    ini.writeString(s, p.key("CurrentFilterNameLV"), p.filterName);
    writeDateTime(ini, s, p.key("CurrentFilterModDateFromLV"), p.modFrom);
    writeDateTime(ini, s, p.key("CurrentFilterCreatDateFromLV"), p.creatFrom);
    writeDateTime(ini, s, p.key("CurrentFilterLastAccDateFromLV"), p.accFrom);
    writeDateTime(ini, s, p.key("CurrentFilterModDateToLV"), p.modTo);
    writeDateTime(ini, s, p.key("CurrentFilterCreatDateToLV"), p.creatTo);
    writeDateTime(ini, s, p.key("CurrentFilterLastAccDateToLV"), p.accTo);
    ini.writeInteger(s, p.key("CurrentFilterAttributesLV"), qint32(p.attributes)); // 32 bits, signed as all integers
    ini.writeBool(s, p.key("ApplyfilterFNLV"), p.applyFN);
    ini.writeBool(s, p.key("ApplyFilterModLV"), p.applyMod);
    ini.writeBool(s, p.key("ApplyFilterCreatLV"), p.applyCreat);
    ini.writeBool(s, p.key("ApplyFilterLastAccLV"), p.applyAcc);
    ini.writeBool(s, p.key("ApplyFilterAttributesLV"), p.applyAttr);
}

// Entries are separated by "%". An entry that itself contains "%", a blank or a quote is stored in
// quotes by DelimitedText and comes back whole.
QStringList readRecentTexts(const IniDocument &ini, const QString &key)
{
    QStringList list = FromDelimitedText(ini.readString(QStringLiteral("Files"), key), u'%');
    return list.mid(0, MaxRecentTexts);
}

void writeRecentTexts(IniDocument &ini, const QString &key, const QStringList &list)
{
    ini.writeString(QStringLiteral("Files"), key, DelimitedText(list, u'%'));
}

void loadFiles(const IniDocument &ini)
{
    const QString s = QStringLiteral("Files");
    ShowHiddenSystem = ini.readBool(s, QStringLiteral("ShowHiddenSystem"), false);
    SortFolders = ini.readBool(s, QStringLiteral("SortFolders"), false);
    SortWithLogicalOrder = ini.readBool(s, QStringLiteral("SortWithLogicalOrder"), true);
    FilterStringMRU = readRecentTexts(ini, QStringLiteral("FilterString"));
    ContentStringsMRU = readRecentTexts(ini, QStringLiteral("ContentStrings"));
    AlternateNames = ini.readBool(s, QStringLiteral("AlternateNames"), false);
    ZipNamesInSystemLocale = ini.readBool(s, QStringLiteral("ZipNamesInSystemLocale"), false);
    CustomizeColors = ini.readBool(s, QStringLiteral("CustomizeColors"), true);
    // The first empty mask ends the list. The entries are appended to what FileColors holds, so
    // the list must be empty beforehand; LoadSettings sees to that with FreeSettingsLists.
    for (int i = 0;; ++i) {
        const QString mask = ini.readString(s, QStringLiteral("FileColor%1").arg(i));
        if (mask.isEmpty())
            break;
        FileColors << TFileColor{mask, readColor(ini, s, QStringLiteral("FileColorValue%1").arg(i), 0)};
    }
    HotTrackAndSingleClick = ini.readBool(s, QStringLiteral("HotTrackAndSingleClick"), false);
    // From 0 to 60000 milliseconds; anything else in the file counts as 400.
    HotTrackTimeMS = inRangeOr(ini.readInteger(s, QStringLiteral("HotTrackTimeMS"), 400), 0, 60000, 400);
    ShowCheckBoxes = ini.readBool(s, QStringLiteral("ShowCheckBoxes"), true);
    ShowRectangleMarquee = ini.readBool(s, QStringLiteral("ShowRectangleMarquee"), true);
    ThumbnailInInfotip = ini.readBool(s, QStringLiteral("ThumbnailInInfotip"), true);
    AutoShowInfotip = ini.readBool(s, QStringLiteral("AutoShowInfotip"), true);
    ShowListToolbar = ini.readBool(s, QStringLiteral("ShowListToolbar"), true);
}

// Deletes "<prefix>0", "<prefix>1", ... up to the first empty one.
void deleteNumberedKeys(IniDocument &ini, const QString &section, const QString &prefix)
{
    for (int i = 0;; ++i) {
        const QString key = prefix + QString::number(i);
        if (ini.readString(section, key).isEmpty())
            break;
        ini.deleteKey(section, key);
    }
}

void saveFiles(IniDocument &ini)
{
    const QString s = QStringLiteral("Files");
    ini.writeBool(s, QStringLiteral("ShowHiddenSystem"), ShowHiddenSystem);
    ini.writeBool(s, QStringLiteral("SortFolders"), SortFolders);
    ini.writeBool(s, QStringLiteral("SortWithLogicalOrder"), SortWithLogicalOrder);
    writeRecentTexts(ini, QStringLiteral("FilterString"), FilterStringMRU);
    writeRecentTexts(ini, QStringLiteral("ContentStrings"), ContentStringsMRU);
    ini.writeBool(s, QStringLiteral("AlternateNames"), AlternateNames);
    ini.writeBool(s, QStringLiteral("ZipNamesInSystemLocale"), ZipNamesInSystemLocale);
    ini.writeBool(s, QStringLiteral("CustomizeColors"), CustomizeColors);
    // Removes the old masks first, since a shorter list would otherwise be followed by leftovers
    // that loadFiles takes for entries. FileColorValue keys of dropped entries remain, but without
    // their mask they are not read.
    deleteNumberedKeys(ini, s, QStringLiteral("FileColor"));
    for (int i = 0; i < FileColors.size(); ++i) {
        ini.writeString(s, QStringLiteral("FileColor%1").arg(i), FileColors[i].FileExtension);
        ini.writeInteger(s, QStringLiteral("FileColorValue%1").arg(i), FileColors[i].FileColor);
    }
    // These keys are only removed: neither loadFiles nor saveFiles uses them.
    deleteNumberedKeys(ini, s, QStringLiteral("FoldColor"));
    ini.writeBool(s, QStringLiteral("HotTrackAndSingleClick"), HotTrackAndSingleClick);
    ini.writeInteger(s, QStringLiteral("HotTrackTimeMS"), HotTrackTimeMS);
    ini.writeBool(s, QStringLiteral("ShowCheckBoxes"), ShowCheckBoxes);
    ini.writeBool(s, QStringLiteral("ShowRectangleMarquee"), ShowRectangleMarquee);
    ini.writeBool(s, QStringLiteral("ThumbnailInInfotip"), ThumbnailInInfotip);
    ini.writeBool(s, QStringLiteral("AutoShowInfotip"), AutoShowInfotip);
    ini.writeBool(s, QStringLiteral("ShowListToolbar"), ShowListToolbar);
}

void loadEditors(const IniDocument &ini)
{
    const QString s = QStringLiteral("Editors");
    QString def = ini.readString(s, QStringLiteral("Default"));
    if (def.isEmpty())
        def = defaultEditor();
    // Assigning the whole list drops the entries of an earlier load, so this one needs no clearing
    // beforehand.
    EditFiles = {TEditFile{QStringLiteral("*.*"), def}};
    for (int i = 1;; ++i) {
        const QString value = ini.readString(s, QString::number(i));
        if (value.isEmpty())
            break;
        // The text is divided at its first bar: "*.txt|edit -n" gives the mask "*.txt" and the
        // command "edit -n". Further bars stay in the command, but a mask must not contain one. An
        // entry without a bar is skipped and the reading goes on with the next number.
        const qsizetype bar = value.indexOf(u'|');
        if (bar < 0)
            continue;
        // The whole command is kept: a long command line is not cut at 260 characters.
        EditFiles << TEditFile{value.left(bar), value.mid(bar + 1)};
    }
}

void saveEditors(IniDocument &ini)
{
    const QString s = QStringLiteral("Editors");
    // Erased so that numbered entries of a longer former list do not survive behind the new ones.
    ini.eraseSection(s);
    ini.writeString(s, QStringLiteral("Default"), EditFiles.isEmpty() ? defaultEditor() : EditFiles[0].AppForEdition);
    // Entry 0 was stored as Default above, so the numbers in the file equal the indexes in
    // EditFiles and start at 1, where loadEditors begins to read.
    for (int i = 1; i < EditFiles.size(); ++i)
        ini.writeString(s, QString::number(i), EditFiles[i].ExtensionMask + u'|' + EditFiles[i].AppForEdition);
}

void loadMaps(const IniDocument &ini)
{
    const QString s = QStringLiteral("Maps");
    StaticMapsService = ini.readInteger(s, QStringLiteral("StaticMapsService"), 0);
    // The index goes straight into MapServices elsewhere, so a value the table does not cover
    // falls back to the first service.
    if (StaticMapsService < 0 || StaticMapsService >= int(MapServices.size()))
        StaticMapsService = 0;
    // Keys live in the Secret Service (LoadStaticMapsKeys); the file has none, so a key held in
    // memory stays through a later reading of the file. One found here in clear was left by an
    // earlier version and moves to the Secret Service at the next SaveMapsSettings.
    for (size_t i = 0; i < MapServices.size(); ++i) {
        const QString inClear = ini.readString(s, QLatin1String(MapServices[i].IniKey));
        if (!inClear.isEmpty())
            StaticMapsKeys[i] = inClear;
    }
    StaticMapsZoom = ini.readInteger(s, QStringLiteral("StaticMapsZoom"), 12);
    if (StaticMapsZoom < 0 || StaticMapsZoom > 17)
        StaticMapsZoom = 12;
}

// Fits the main window's stored rectangle to the screens present now.
void fitMainWindow()
{
    // Screens exist only under a QGuiApplication. In a program without one the stored rectangle
    // stays as it was read, including a size of 0.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QRect first = screens.first()->geometry();
    // The size is settled before the position, because the tests below add it to the position. On
    // a screen of 1920 x 1080 an unknown size becomes 1440 x 810.
    if (MainWinWidth == 0)
        MainWinWidth = first.width() * 3 / 4;
    if (MainWinHeight == 0)
        MainWinHeight = first.height() * 3 / 4;
    const QRect desktop = screens.first()->virtualGeometry();
    // QRect::bottom is top + height - 1, hence the + 1. On a desktop of 1080 lines a window at 300
    // with a height of 810 would end at 1110, so it moves to the top edge. The size is not
    // reduced: a window taller than the desktop also starts at the top. The sums use 64 bits so
    // that large values cannot overflow.
    if (MainWinTop < desktop.top() || qint64(MainWinTop) + MainWinHeight > qint64(desktop.bottom()) + 1)
        MainWinTop = desktop.top();
    if (MainWinLeft < desktop.left() || qint64(MainWinLeft) + MainWinWidth > qint64(desktop.right()) + 1)
        MainWinLeft = desktop.left();
}

void loadGeneral(const IniDocument &ini)
{
    const QString s = QStringLiteral("General");
    auto b = [&](const char *key, bool def) { return ini.readBool(s, QLatin1String(key), def); };
    auto i = [&](const char *key, int def) { return ini.readInteger(s, QLatin1String(key), def); };
    CentralToolBarVisible = b("CentralToolBarVisible", true);
    TjrsmmOnglet = b("TjrsmmOnglet", true);
    OngletChoisit = i("OngletChoisit", 0);
    FormatSize = i("FormatSize", 0);
    PutInSysTray = b("PutInSysTray", false);
    PutInSysTrayOnClose = b("PutInSysTrayOnClose", false);
    MainWinMaximized = b("WinMaximized", true);
    // Positions may be negative, since a screen can lie left of or above the main one, while a
    // size may not. The check against damaged values comes before scaling.
    MainWinTop = ScaleFrom96(inRangeOr(i("WinTop", 0), -MaxWindowSize, MaxWindowSize, 0));
    MainWinLeft = ScaleFrom96(inRangeOr(i("WinLeft", 0), -MaxWindowSize, MaxWindowSize, 0));
    MainWinWidth = ScaleFrom96(inRangeOr(i("WinWidth", 0), 0, MaxWindowSize, 0));
    MainWinHeight = ScaleFrom96(inRangeOr(i("WinHeight", 0), 0, MaxWindowSize, 0));
    // Needs the four window values above, already in screen pixels. Calling it earlier would
    // compare the screens with values of the former load.
    fitMainWindow();
    GridLine = b("GridLine", false);
    UnderlineFolders = b("UnderlineFolders", true);
    ShowColumnLastAccDate = b("ShowColumnLastAccDate", false);
    ShowColumnCreationDate = b("ShowColumnCreationDate", false);
    ShowColumnAttributes = b("ShowColumnAttributes", false);
    RunOnce = b("RunOnce", false);
    GUIFontUseSystem = b("GUIFontUseSystem", true);
    // Runs before the test below so that the system font is also the fallback for a user's own
    // font whose name or size is missing from the file.
    takeSystemFont();
    if (!GUIFontUseSystem) {
        GUIFont = ini.readString(s, QStringLiteral("GUIFont"), GUIFont);
        GUIFontSize = i("GUIFontSize", GUIFontSize);
    }
    BrowseTroughShell = b("BrowseTroughShell", true);
    // A percentage; outside 0 to 100 it counts as 50.
    SplitterPercent = inRangeOr(i("SplitterPercent", 50), 0, 100, 50);
    LastTheme = ini.readString(s, QStringLiteral("LastTheme"), QStringLiteral("Default"));
    ForceSharedOverlay = b("ForceSharedOverlay", true);
    UseSystemForFileOperationsForVistaUp = b("UseSystemForFileOperationsForVistaUp", false);
    ShowOldToolbars = b("ShowOldToolbars", false);
    ShowRibbonExpanded = b("ShowRibbonExpanded", true);
    Use64bitsContextMenu = b("Use64bitsContextMenu", true);
    DisplayAppBarWithBigIcons = b("DisplayAppBarWithBigIcons", false);
    DisplayFolderTabAtBottom = b("DisplayFolderTabAtBottom", true);
}

void saveGeneral(IniDocument &ini)
{
    const QString s = QStringLiteral("General");
    auto b = [&](const char *key, bool value) { ini.writeBool(s, QLatin1String(key), value); };
    auto i = [&](const char *key, qint64 value) { ini.writeInteger(s, QLatin1String(key), value); };
    b("CentralToolBarVisible", CentralToolBarVisible);
    b("TjrsmmOnglet", TjrsmmOnglet);
    i("OngletChoisit", OngletChoisit);
    i("FormatSize", FormatSize);
    b("PutInSysTray", PutInSysTray);
    b("PutInSysTrayOnClose", PutInSysTrayOnClose);
    b("WinMaximized", MainWinMaximized);
    // The four values go back to 96 dots per inch, mirroring loadGeneral. Storing raw pixels would
    // make the window grow with each start on a dense screen.
    i("WinTop", ScaleTo96(MainWinTop));
    i("WinLeft", ScaleTo96(MainWinLeft));
    i("WinWidth", ScaleTo96(MainWinWidth));
    i("WinHeight", ScaleTo96(MainWinHeight));
    b("GridLine", GridLine);
    b("UnderlineFolders", UnderlineFolders);
    b("ShowColumnLastAccDate", ShowColumnLastAccDate);
    b("ShowColumnCreationDate", ShowColumnCreationDate);
    b("ShowColumnAttributes", ShowColumnAttributes);
    b("RunOnce", RunOnce);
    b("GUIFontUseSystem", GUIFontUseSystem);
    // With the system font in use, its name and size are removed rather than stored, so that a
    // later change of the desktop's font is followed and no stale name remains.
    if (GUIFontUseSystem) {
        ini.deleteKey(s, QStringLiteral("GUIFont"));
        ini.deleteKey(s, QStringLiteral("GUIFontSize"));
    } else {
        ini.writeString(s, QStringLiteral("GUIFont"), GUIFont);
        i("GUIFontSize", GUIFontSize);
    }
    // loadGeneral has no line for this key, and SaveLanguageID writes the same key on its own.
    i("LanguageID", LanguageID);
    b("BrowseTroughShell", BrowseTroughShell);
    i("SplitterPercent", SplitterPercent);
    ini.writeString(s, QStringLiteral("LastTheme"), LastTheme);
    b("ForceSharedOverlay", ForceSharedOverlay);
    b("UseSystemForFileOperationsForVistaUp", UseSystemForFileOperationsForVistaUp);
    b("ShowOldToolbars", ShowOldToolbars);
    b("ShowRibbonExpanded", ShowRibbonExpanded);
    b("Use64bitsContextMenu", Use64bitsContextMenu);
    b("DisplayAppBarWithBigIcons", DisplayAppBarWithBigIcons);
    b("DisplayFolderTabAtBottom", DisplayFolderTabAtBottom);
}

// One colour setting: its key, the variable it fills and the default for a missing or unusable
// value.
struct ColorKey {
    const char *key;
    TColor *var;
    TColor def;
};

// The one table behind both loadColors and saveColors, so that a colour added here is loaded and
// saved under the same key.
std::array<ColorKey, 8> colorKeys()
{
    return {{{"ColorBackground", &ColorBackground, clWindow},
             {"ColorTexte", &ColorTexte, clWindowText},
             {"ColorSelection", &ColorSelection, clHighlight},
             {"ColorBackgrSelection", &ColorBackgrSelection, clWindow},
             {"ColorCurrTexte", &ColorCurrTexte, 0},
             {"ColorCurrBckGrTexte", &ColorCurrBckGrTexte, 0xADADD6},
             {"ColorCompressed", &ColorCompressed, 0xFF0000},
             {"ColorOdd", &ColorOdd, 0xC0C0C0}}};
}

void loadColors(const IniDocument &ini)
{
    const QString s = QStringLiteral("Colors");
    UserColor = ini.readBool(s, QStringLiteral("UserColor"), true);
    ImmersiveSkin = ini.readBool(s, QStringLiteral("ImmersiveSkin"), true);
    for (const ColorKey &c : colorKeys())
        *c.var = readColor(ini, s, QLatin1String(c.key), c.def);
    SelectedBold = ini.readBool(s, QStringLiteral("SelectedBold"), false);
    OddLine = ini.readBool(s, QStringLiteral("OddLine"), true);
}

void saveColors(IniDocument &ini)
{
    const QString s = QStringLiteral("Colors");
    ini.writeBool(s, QStringLiteral("UserColor"), UserColor);
    ini.writeBool(s, QStringLiteral("ImmersiveSkin"), ImmersiveSkin);
    for (const ColorKey &c : colorKeys())
        ini.writeInteger(s, QLatin1String(c.key), *c.var);
    ini.writeBool(s, QStringLiteral("SelectedBold"), SelectedBold);
    ini.writeBool(s, QStringLiteral("OddLine"), OddLine);
}

void loadThumbnails(const IniDocument &ini)
{
    const QString s = QStringLiteral("Thumbnails");
    // The stored size must lie between 16 and 1024; otherwise it counts as 100. Scaling follows,
    // so the variable itself may exceed 1024 on a dense screen.
    ThumbnailSize = ScaleFrom96(inRangeOr(ini.readInteger(s, QStringLiteral("Size"), 100), 16, MaxThumbnailSize, 100));
    IExtractPrior = ini.readInteger(s, QStringLiteral("IExtractPrior"), 0);
    ExtractForFolder = ini.readBool(s, QStringLiteral("ExtractForFolder"), true);
}

void saveThumbnails(IniDocument &ini)
{
    const QString s = QStringLiteral("Thumbnails");
    ini.writeInteger(s, QStringLiteral("Size"), ScaleTo96(ThumbnailSize));
    ini.writeInteger(s, QStringLiteral("IExtractPrior"), IExtractPrior);
    ini.writeBool(s, QStringLiteral("ExtractForFolder"), ExtractForFolder);
}

QString pluginNumber(int n)
{
    // Pads with zeros to three digits: 7 gives "007". This is why loadPlugins and savePlugins stop
    // at 999.
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

void loadPlugins(const IniDocument &ini)
{
    const QString s = QStringLiteral("PluginsQBX");
    // FreeSettingsLists empties only the extension lists of the entries, so the entries themselves
    // must go here, or each load would append the plug-ins again.
    QBXPluginsList.clear();
    for (int n = 1; n <= 999; ++n) {
        const QString name = ini.readString(s, QStringLiteral("PIPlugin") + pluginNumber(n));
        // The numbering must be without gaps: the first missing name ends the list. savePlugins
        // ensures this by erasing the section and counting up from 1.
        if (name.isEmpty())
            break;
        QBXPluginsList << QBXPlugins{name, FromDelimitedText(ini.readString(s, QStringLiteral("PIAssoc") + pluginNumber(n)), u',')};
    }
}

void savePlugins(IniDocument &ini)
{
    const QString s = QStringLiteral("PluginsQBX");
    ini.eraseSection(s);
    // The list counts from 0 and the file from 1, so entry 0 is stored under 001. Entries past the
    // 999th are not stored, as loadPlugins would not look for them.
    for (int i = 0; i < QBXPluginsList.size() && i < 999; ++i) {
        ini.writeString(s, QStringLiteral("PIPlugin") + pluginNumber(i + 1), QBXPluginsList[i].Name);
        ini.writeString(s, QStringLiteral("PIAssoc") + pluginNumber(i + 1), DelimitedText(QBXPluginsList[i].ExtLst, u','));
    }
}

void loadAutoUpdate(const IniDocument &ini, const QDateTime &now)
{
    const QString s = QStringLiteral("AutoUpdate");
    const int frequency = ini.readInteger(s, QStringLiteral("Frequency"), 0);
    // Only 0 to 3 are known values. The test comes before the conversion, because quint8 would
    // turn 256 into 0 and 257 into 1.
    AutoUpdateFrequency = quint8(frequency >= 0 && frequency <= 3 ? frequency : 0);
    const QDateTime sixtyDaysAgo = now.addDays(-60);
    AutoUpdateLastChecked = readDateTime(ini, s, QStringLiteral("LastChecked"), sixtyDaysAgo);
    // A last check in the future, as after the clock was set back, would hold off the next one
    // until that date, so it is moved to 60 days ago.
    if (AutoUpdateLastChecked > now)
        AutoUpdateLastChecked = sixtyDaysAgo;
    AutoUpdateDontAskBefore = readDateTime(ini, s, QStringLiteral("DontAskBefore"), sixtyDaysAgo);
    // Compared with the last check as corrected above, so the order of these steps matters. A date
    // 40 days away from it, before or after, is given up for 60 days ago; one 31 days away is
    // kept.
    if (wholeDaysBetween(AutoUpdateDontAskBefore, AutoUpdateLastChecked) > 31)
        AutoUpdateDontAskBefore = sixtyDaysAgo;
    GetNewsRSS = ini.readBool(s, QStringLiteral("GetNewsRSS"), true);
}

void loadComparison(const IniDocument &ini)
{
    const QString s = QStringLiteral("Comparison");
    ColorMissing = readColor(ini, s, QStringLiteral("ColorMissing"), 0xBBBBFF);
    ColorModified = readColor(ini, s, QStringLiteral("ColorModified"), 0xDDDDFF);
    UseInternalDiffTool = ini.readBool(s, QStringLiteral("UseInternalDiffTool"), true);
    PathOfExternalDiffTool = ini.readString(s, QStringLiteral("PathOfExternalDiffTool"));
    ParamsOfExternalDiffTool = ini.readString(s, QStringLiteral("ParamsOfExternalDiffTool"), QStringLiteral("%1 %2"));
}

void saveComparison(IniDocument &ini)
{
    const QString s = QStringLiteral("Comparison");
    ini.writeInteger(s, QStringLiteral("ColorMissing"), ColorMissing);
    ini.writeInteger(s, QStringLiteral("ColorModified"), ColorModified);
    ini.writeBool(s, QStringLiteral("UseInternalDiffTool"), UseInternalDiffTool);
    ini.writeString(s, QStringLiteral("PathOfExternalDiffTool"), PathOfExternalDiffTool);
    ini.writeString(s, QStringLiteral("ParamsOfExternalDiffTool"), ParamsOfExternalDiffTool);
}

void loadQuickView(const IniDocument &ini)
{
    const QString s = QStringLiteral("QuickView");
    SumatraPDFDefaultDisplayMode = ini.readInteger(s, QStringLiteral("SumatraPDFDefaultDisplayMode"), 0);
    const int count = ini.readInteger(s, QStringLiteral("ForcedViewModeCnt"), 0);
    // No stored entries give no value rather than an empty list, so that the next saveQuickView
    // does not touch them.
    if (count <= 0) {
        ForcedViewModes.reset();
        return;
    }
    ForcedViewModes = QStringList();
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("ForcedViewMode_%1").arg(i);
        // The loop ends at the first missing key, so a huge count in a damaged file costs no more
        // than the entries that exist. An entry that is present but empty is kept.
        if (!ini.valueExists(s, key))
            break;
        ForcedViewModes->append(ini.readString(s, key));
    }
}

void saveQuickView(IniDocument &ini)
{
    const QString s = QStringLiteral("QuickView");
    ini.writeInteger(s, QStringLiteral("SumatraPDFDefaultDisplayMode"), SumatraPDFDefaultDisplayMode);
    // Without a list there is nothing to say about the stored entries, so the count and the keys
    // stay as they are.
    if (!ForcedViewModes)
        return;
    // The old list's entries, by the keys the section holds: its count may be any number.
    const int oldCount = ini.readInteger(s, QStringLiteral("ForcedViewModeCnt"), 0);
    const QString prefix = QStringLiteral("ForcedViewMode_");
    for (const QString &key : ini.keys(s)) {
        bool isNumber = false;
        const int i = key.startsWith(prefix, Qt::CaseInsensitive) ? key.mid(prefix.size()).toInt(&isNumber) : -1;
        // With a former count of 3 this removes the numbers 0 to 2 and leaves any other key of the
        // section alone. The count must be read before the new one is written below.
        if (isNumber && i >= 0 && i < oldCount)
            ini.deleteKey(s, key);
    }
    ini.writeInteger(s, QStringLiteral("ForcedViewModeCnt"), ForcedViewModes->size());
    for (int i = 0; i < ForcedViewModes->size(); ++i)
        ini.writeString(s, QStringLiteral("ForcedViewMode_%1").arg(i), ForcedViewModes->at(i));
}

// Part of each pass of writeSettingsVariables. The width keys of the panes matter most: while
// ColNameW exists, loadPane ignores the widths saved in the single list.
void deleteObsoleteKeys(IniDocument &ini)
{
    for (const char *key : {"UseFont", "UseFontSize", "allwaysmax"})
        ini.deleteKey(QStringLiteral("General"), QLatin1String(key));
    for (const char *key : {"FormTop", "FormLeft"})
        ini.deleteKey(QStringLiteral("FileOp"), QLatin1String(key));
    for (const char *key : {"FrameName", "Height", "Width"})
        ini.deleteKey(QStringLiteral("Thumbnails"), QLatin1String(key));
    for (const char *key : {"ColNameW", "ColSizeW", "ColTypeW", "ColModW", "ColLastW", "ColCreW", "ColAttrW"}) {
        ini.deleteKey(QStringLiteral("LeftPane"), QLatin1String(key) + u'1');
        ini.deleteKey(QStringLiteral("RightPane"), QLatin1String(key) + u'2');
    }
    for (const char *key : {"VisID", "VisOscillo"})
        ini.deleteKey(QStringLiteral("QuickView"), QLatin1String(key));
}

// Puts the trimmed text first and drops its earlier copies, so the newest spelling wins: adding "
// *.TXT " to "abc", "*.txt" gives "*.TXT", "abc". A blank text changes nothing, but the target
// still receives the list.
void addRecent(QStringList &list, const QString &text, QStringList *target)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        // Goes from the end to the start so that removing an entry does not shift those still to
        // be looked at.
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            if (list[i].compare(trimmed, Qt::CaseInsensitive) == 0)
                list.removeAt(i);
        list.prepend(trimmed);
        while (list.size() > MaxRecentTexts)
            list.removeLast();
    }
    if (target)
        *target = list;
}

} // namespace

namespace settingsDetail {

QString configHome()
{
    // A relative XDG_CONFIG_HOME is ignored, as the XDG Base Directory Specification asks. It
    // would otherwise make the settings depend on the current folder.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString defaultEditor()
{
    const QString desktop = DefaultTextEditorCommand();
    return desktop.isEmpty() ? QStringLiteral("xdg-open") : desktop;
}

// Logs a failure in any case; `error` may be null and is left untouched on success.
bool saveDocument(const IniDocument &ini, QString *error)
{
    QString why;
    if (ini.save(&why))
        return true;
    qCWarning(lcSettings) << "Could not write the settings file" << ini.fileName() << ":" << why;
    if (error)
        *error = why;
    return false;
}

} // namespace settingsDetail

// From the stored 96 dots per inch to the present screen: 100 becomes 150 at 144 dots per inch.
int ScaleFrom96(qint64 value)
{
    return saturate(mulDivRound(value, ScreenPixelsPerInch, 96));
}

// The inverse of ScaleFrom96. At 96 dots per inch or more a stored value survives the round trip,
// as 100 to 150 and back to 100. Below that, rounding may shift it by one: at 72, 102 becomes 77
// and returns as 103.
int ScaleTo96(qint64 value)
{
    return saturate(mulDivRound(value, 96, ScreenPixelsPerInch));
}

// Must run before anything uses the paths. It first looks for Portable.ini beside the program and
// otherwise turns to the per-user folder; later calls do nothing until ResetSettingsPaths.
void InitSettingsPaths()
{
    if (g_pathsResolved)
        return;
    g_pathsResolved = true;
    takeSystemFont();
    AppDir = appDir();
    DataDir = AppDir;
    // Names are appended directly, so this relies on appDir giving a path that ends in a slash.
    IniDir = AppDir + QStringLiteral("Ini/");
    PortableMode = QFileInfo::exists(IniDir + QStringLiteral("Portable.ini"));
    if (!PortableMode) {
        const QString perUser = configHome() + QStringLiteral("/Quillbarrow");
        if (QDir().mkpath(perUser)) {
            DataDir = withSlash(perUser);
        } else {
            // Without a per-user folder the program goes on as if it were portable. IniDir is
            // worked out again below from DataDir, so both branches end with matching folders.
            qCWarning(lcSettings) << "Cannot create" << perUser << "- keeping the settings beside the program";
            DataDir = AppDir;
            PortableMode = true;
        }
        IniDir = DataDir + QStringLiteral("Ini/");
    }
    // mkdir creates a single level, which is enough because the parent folder was created or found
    // above. A failure is only logged, and the paths are set all the same.
    if (!QFileInfo(IniDir).isDir() && !QDir().mkdir(IniDir))
        qCWarning(lcSettings) << "Cannot create the settings folder" << IniDir;
    IniDirShort = IniDir;
    IniFilePath = IniDir + QStringLiteral("Quillbarrow.ini");
}

void ResetSettingsPaths()
{
    g_pathsResolved = false;
}

QString DateTimeToIniText(const QDateTime &value)
{
    // One fixed, locale-independent form, so that a file moved between users or locales
    // still reads; the locale's short form is accepted when reading.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Tries the form written by DateTimeToIniText, then ISO 8601, then the short form of the system's
// locale, and gives an invalid date if none fits. The fixed form comes first so that the files
// written here do not depend on the locale. The text is taken as local time, and fractions of a
// second were not stored.
QDateTime IniTextToDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDateTime value = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!value.isValid())
        value = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!value.isValid())
        value = QLocale::system().toDateTime(trimmed, QLocale::ShortFormat);
    return value;
}

QString DelimitedText(const QStringList &list, QChar delimiter)
{
    // A list with one empty entry would otherwise give the same text as an empty list. Written as
    // a pair of quotes, it reads back as one empty entry.
    if (list.size() == 1 && list.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &entry : list) {
        bool quote = false;
        // Quotes are needed where FromDelimitedText would split or misread the entry: at blanks
        // and control characters, quotes and the delimiter. With "%" as delimiter, the entries a b
        // and c become "a b"%c.
        for (QChar c : entry)
            if (c.unicode() <= 32 || c == u'"' || c == delimiter) {
                quote = true;
                break;
            }
        if (quote) {
            QString doubled = entry;
            // A quote inside a quoted entry is doubled, which the reader turns back into one.
            doubled.replace(u'"', QStringLiteral("\"\""));
            parts << u'"' + doubled + u'"';
        } else {
            parts << entry;
        }
    }
    return parts.join(delimiter);
}

// The inverse of DelimitedText, but more lenient: a blank outside quotes also ends an entry, so "a
// b%c" gives a, b and c. An empty text gives an empty list.
QStringList FromDelimitedText(const QString &text, QChar delimiter)
{
    QStringList list;
    // The text ends at its first zero character, as a zero-terminated text does.
    const qsizetype zero = text.indexOf(QChar(0));
    // The cut also keeps the loop below moving: a zero is neither blank nor part of an unquoted
    // entry, so the reading position would stand still at it forever.
    const qsizetype n = zero >= 0 ? zero : text.size();
    qsizetype p = 0;
    // Blanks are all characters from 1 to 32, so tabs and line breaks around entries are skipped
    // as well.
    auto blank = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= 32; };
    while (blank(p))
        ++p;
    while (p < n) {
        QString entry;
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    // Two quotes in a row stand for one quote within the entry; a single one
                    // closes it. If the closing quote is missing, the entry runs to the end of the
                    // text.
                    if (p + 1 < n && text[p + 1] == u'"') {
                        entry += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                entry += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > 32 && text[p] != delimiter)
                ++p;
            // Empty when the position is already at a delimiter, which is how "a%%b" yields a, an
            // empty entry and b.
            entry = text.mid(start, p - start);
        }
        list << entry;
        while (blank(p))
            ++p;
        if (p < n && text[p] == delimiter) {
            // A delimiter as the very last character announces one more, empty entry, which the
            // outer loop would no longer reach: "a%" gives a and an empty entry.
            if (p + 1 == n)
                list << QString();
            do
                ++p;
            while (blank(p));
        }
    }
    return list;
}

// Must precede loadFiles, which appends to FileColors. The plug-ins keep their names and lose only
// their extensions; loadPlugins clears that list itself.
void FreeSettingsLists()
{
    FileColors.clear();
    FilterStringMRU.clear();
    ContentStringsMRU.clear();
    ForcedViewModes.reset();
    for (QBXPlugins &plugin : QBXPluginsList)
        plugin.ExtLst.clear();
}

namespace {

const CatalogueTexts settingsTexts{
    {"QBSettingsDamaged", "The settings file %1 cannot be read as settings (%2)\r\n"
                          "It was kept as %3; Quillbarrow starts with the default settings."},
};

// A settings file that is no settings file is moved aside, whole, before anything writes the
// defaults over it, and the user is told. Moving it makes this happen once, whichever process
// of the program reads it first.
void setAsideDamagedSettings(const IniDocument &ini, const QString &path)
{
    if (ini.damage().isEmpty())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    // Starts as EEXIST only to enter the loop. Each name already taken leads to the next suffix,
    // from none through -2 up to -99, and any other result, success included, ends the search. An
    // existing file is not replaced by the rename.
    int err = EEXIST;
    for (int n = 1; n < 100 && err == EEXIST; ++n) {
        aside = path + QStringLiteral(".broken-") + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        err = renameNoReplace(path, aside);
    }
    if (err) {
        qCWarning(lcSettings) << "Could not keep the damaged settings file" << path << ":" << fileprim::errorText(err);
        return;
    }
    qCWarning(lcSettings) << "The settings file" << path << "was damaged:" << ini.damage() << "- kept as" << aside;
    // The form of arg with three texts fills the places in one pass, so a "%1" occurring in a file
    // name is not taken for a place to fill.
    const QString message = qbText(QStringLiteral("QBSettingsDamaged"))
                                 .arg(displayFileName(path), ini.damage(), displayFileName(aside));
    // A message box needs a QApplication; other programs have only the log entry above.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Queued to the application object, so that the box opens from the event loop in the
    // application's thread and does not hold up the loading. The message is captured by value
    // because this function has returned by then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [message] {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillbarrow"), message);
        box->setObjectName(QStringLiteral("SettingsDamaged"));
        // Nothing keeps a pointer to the box, so it must delete itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }, Qt::QueuedConnection);
}

// Every variable of the settings file, as SaveSettings writes it.
void writeSettingsVariables(IniDocument &ini)
{
    // writeChunks removes nothing. If a path of 3000 characters, stored in 3 pieces, were followed
    // by one of 500, pieces 2 and 3 would remain and readChunks would append them to the new path.
    ini.eraseSection(QStringLiteral("RootPaths"));
    writeChunks(ini, QStringLiteral("CheminLV1-"), CheminLV1);
    writeChunks(ini, QStringLiteral("CheminLV2-"), CheminLV2);
    savePane(ini, leftPane());
    savePane(ini, rightPane());
    saveFiles(ini);
    saveEditors(ini);
    saveGeneral(ini);
    saveColors(ini);
    saveThumbnails(ini);
    savePlugins(ini);
    // DontAskBefore is not among these keys: SaveAutoUpdateDates is what writes it.
    ini.writeString(QStringLiteral("AutoUpdate"), QStringLiteral("LastChecked"), DateTimeToIniText(AutoUpdateLastChecked));
    ini.writeInteger(QStringLiteral("AutoUpdate"), QStringLiteral("Frequency"), AutoUpdateFrequency);
    ini.writeBool(QStringLiteral("AutoUpdate"), QStringLiteral("GetNewsRSS"), GetNewsRSS);
    saveComparison(ini);
    saveQuickView(ini);
    deleteObsoleteKeys(ini);
}

// The variables as this process loaded or last saved them: a save writes only those it changed
// since, so that a role closing late never undoes what another saved while it ran.
SettingsChanges g_settingsChanges;

} // namespace

bool LoadSettings(const QString &IniFileName)
{
    // Comes before any reading, so that a second load replaces the lists instead of adding to
    // them.
    FreeSettingsLists();
    IniFileInUse = IniFileName;
    IniDocument ini;
    const bool readable = ini.load(IniFileName);
    // An unreadable file does not stop the load: the variables are still set, and only the result
    // tells the caller.
    if (!readable)
        qCWarning(lcSettings) << "Cannot read the settings file" << IniFileName << "- using the defaults";
    setAsideDamagedSettings(ini, IniFileName);
    const QDateTime now = QDateTime::currentDateTime();
    CheminLV1 = readChunks(ini, QStringLiteral("CheminLV1-"));
    CheminLV2 = readChunks(ini, QStringLiteral("CheminLV2-"));
    loadPane(ini, leftPane(), now);
    loadPane(ini, rightPane(), now);
    loadFiles(ini);
    loadEditors(ini);
    loadMaps(ini);
    loadGeneral(ini);
    loadColors(ini);
    loadThumbnails(ini);
    loadPlugins(ini);
    loadAutoUpdate(ini, now);
    loadComparison(ini);
    loadQuickView(ini);
    // A damaged file was moved aside: the file the first save completes is a new one.
    g_settingsChanges.start(IniFileName, ini.damage().isEmpty() ? ini : IniDocument(), writeSettingsVariables);
    return readable;
}

// Reads the file for a caller that will change and save it, trying again until TimeoutMs has
// passed. The caller owns the document, and null means that the time ran out. The waiting blocks
// the calling thread.
std::unique_ptr<IniDocument> OpenIniForSave(const QString &FileName, int TimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto ini = std::make_unique<IniDocument>();
        if (ini->load(FileName)) {
            if (!ini->damage().isEmpty()) {
                setAsideDamagedSettings(*ini, FileName);
                // What could be read of a damaged file must not be saved again as if it were
                // sound, so the caller starts from an empty document.
                ini->clear();
            }
            return ini;
        }
        // Tested after a failed try, so the file is tried at least once. With 250 ms and quick
        // failures the tries come at about 0, 100, 200 and 300 ms.
        if (clock.elapsed() > TimeoutMs)
            break;
        QThread::msleep(100);
    }
    qCWarning(lcSettings) << "Impossible de créer IniFile pour la sauvegarde" << FileName;
    return nullptr;
}

// Hands the writer to g_settingsChanges rather than writing the whole file, so that settings
// another process saved meanwhile survive. From here on this file is also the one that
// saveVariablesNow writes to.
bool SaveSettings(const QString &IniFileName, QString *error)
{
    IniFileInUse = IniFileName;
    return g_settingsChanges.save(IniFileName, writeSettingsVariables, error);
}

// Refreshes this one variable from the file and leaves the others as they are, unlike
// LoadSettings, which would discard unsaved changes.
void ReadImmersiveSkinSetting()
{
    const IniDocument ini(IniFileInUse.isEmpty() ? IniFilePath : IniFileInUse);
    ImmersiveSkin = ini.readBool(QStringLiteral("Colors"), QStringLiteral("ImmersiveSkin"), true);
}

namespace {

// Writes variables that are saved as they change, at once, into the file in use; the next
// SaveSettings writes them only when they change again.
bool saveVariablesNow(const QList<IniChange> &changes, QString *error)
{
    const QString path = IniFileInUse.isEmpty() ? IniFilePath : IniFileInUse;
    const bool saved = UpdateSettingsFile(
        path,
        [&](IniDocument &ini) {
            for (const IniChange &change : changes)
                ApplyIniChange(ini, change);
        },
        error);
    // Noted only once the file was written. Noting a failed write would make the next SaveSettings
    // believe that the value is already stored.
    if (saved)
        for (const IniChange &change : changes)
            g_settingsChanges.note(change);
    return saved;
}

} // namespace

bool SaveLastTheme(QString *error)
{
    return saveVariablesNow({{QStringLiteral("General"), QStringLiteral("LastTheme"), LastTheme}}, error);
}

bool SaveLanguageID(QString *error)
{
    // The value is given as decimal text, the form in which a change holds it.
    return saveVariablesNow(
        {{QStringLiteral("General"), QStringLiteral("LanguageID"), QString::number(LanguageID)}}, error);
}

bool SaveAutoUpdateDates(QString *error)
{
    const QString s = QStringLiteral("AutoUpdate");
    return saveVariablesNow(
        {{s, QStringLiteral("LastChecked"), DateTimeToIniText(AutoUpdateLastChecked)},
         {s, QStringLiteral("DontAskBefore"), DateTimeToIniText(AutoUpdateDontAskBefore)}},
        error);
}

// Set when all answers of LoadStaticMapsKeys are in. Until then an empty key in memory may only
// mean that it was not read yet.
bool g_mapsKeysLoaded = false; // the Secret Service was read in this process

// Names the secret after the service's IniKey and not its index.
QString mapsSecretKey(size_t index)
{
    return QStringLiteral("Maps/") + QLatin1String(MapServices[index].IniKey);
}

// Writes the service and the zoom to the file and the keys to the Secret Service. Without a
// document it updates IniFilePath; with one it changes and saves that document. The result speaks
// only for the file: the keys are reported through secretsDone, which is called once, with false
// if any of them was not stored. If updating IniFilePath fails, no key is written and secretsDone
// is not called.
bool SaveMapsSettings(IniDocument *Ini, QString *error, std::function<void(bool stored)> secretsDone)
{
    const auto writeMaps = [](IniDocument &ini) {
        const QString s = QStringLiteral("Maps");
        ini.writeInteger(s, QStringLiteral("StaticMapsService"), StaticMapsService);
        // Removes keys standing in clear in the file; they are handed to the Secret Service below.
        for (size_t i = 0; i < MapServices.size(); ++i)
            ini.deleteKey(s, QLatin1String(MapServices[i].IniKey));
        ini.writeInteger(s, QStringLiteral("StaticMapsZoom"), StaticMapsZoom);
    };
    if (Ini)
        writeMaps(*Ini);
    else if (!UpdateSettingsFile(IniFilePath, writeMaps, error))
        return false;
    // Shared with the callbacks, which may run after this function has returned. Each service
    // counts down exactly once, whether it is skipped or written, so the one that reaches 0 is the
    // last.
    auto pending = std::make_shared<int>(int(MapServices.size()));
    auto allStored = std::make_shared<bool>(true);
    for (size_t i = 0; i < MapServices.size(); ++i) {
        // Before the stored keys were read, an empty key says nothing: it must not erase one.
        if (!g_mapsKeysLoaded && StaticMapsKeys[i].isEmpty()) {
            // When all services are skipped, this calls secretsDone before the function returns,
            // so a caller must be ready for that.
            if (--*pending == 0 && secretsDone)
                secretsDone(*allStored);
            continue;
        }
        SecretStore::write(mapsSecretKey(i), StaticMapsKeys[i], QCoreApplication::instance(),
                           [pending, allStored, secretsDone](SecretStore::Result result, const QString &) {
                               if (result != SecretStore::Result::Stored)
                                   *allStored = false;
                               if (--*pending == 0 && secretsDone)
                                   secretsDone(*allStored);
                           });
    }
    return !Ini || saveDocument(*Ini, error);
}

// Asks for the keys of all services and calls `done` once, after the last answer. A key that is
// not found leaves the one in memory, such as one that loadMaps found in clear in the file.
void LoadStaticMapsKeys(QObject *context, std::function<void()> done)
{
    auto pending = std::make_shared<int>(int(MapServices.size()));
    for (size_t i = 0; i < MapServices.size(); ++i)
        SecretStore::read(mapsSecretKey(i), context, [i, pending, done](bool found, const QString &value) {
            if (found)
                StaticMapsKeys[i] = value;
            if (--*pending == 0) {
                // Set only at the last answer: set earlier, a save in between could erase a stored
                // key that has not arrived yet.
                g_mapsKeysLoaded = true;
                if (done)
                    done();
            }
        });
}

void AddFilterStringMRU(const QString &Text, QStringList *Target)
{
    addRecent(FilterStringMRU, Text, Target);
}

void AddContentStringMRU(const QString &Text, QStringList *Target)
{
    addRecent(ContentStringsMRU, Text, Target);
}

// Packs the viewer's last search into one text: three digits for case, whole word and hexadecimal,
// then the text itself. A search for abc with only case switched on gives "100abc".
QString GetViewerSearchParams()
{
    // Without a text the flags are dropped too, so the result is "000" whatever they are.
    if (LastViewerSearchText.isEmpty())
        return QStringLiteral("000");
    auto flag = [](bool on) { return on ? u'1' : u'0'; };
    // The first flag is made a QString so that the others are appended. Adding the bare characters
    // would add their codes: '1' and '0' would give the number 97.
    return QString(flag(LastViewerSearchCaseSensitive)) + flag(LastViewerSearchWholeWord) + flag(LastViewerSearchHexa) +
           LastViewerSearchText;
}

} // namespace qb
