// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: where the program keeps its configuration, the module-level settings
// variables read and written in one pass, and the small services around the same file
// (packer registry, window placements, remembered answers, editors, forced view modes,
// the PDF viewer's settings, skins, first-run page).
#pragma once

#include "platform/IniDocument.h"

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QUrl;
class QWidget;

namespace qb {

// A Delphi colour: 0x00BBGGRR, or a system colour 0xFF0000nn. Written as signed decimal.
using TColor = qint32;
constexpr TColor clWindow = TColor(0xFF000005);
constexpr TColor clWindowText = TColor(0xFF000008);
constexpr TColor clHighlight = TColor(0xFF00000D);

// ---- Paths and state (set by InitSettingsPaths once per process) ----
extern QString AppDir;       // folder of the program, trailing "/"
extern bool PortableMode;    // settings kept beside the program
extern QString DataDir;      // AppDir in portable mode, else $XDG_CONFIG_HOME/Quillbarrow/
extern QString IniDir;       // DataDir + "Ini/"
extern QString IniDirShort;  // the same: short names do not exist here
extern QString IniFilePath;  // IniDir + "Quillbarrow.ini"
extern QString IniFileInUse; // file of the last LoadSettings / SaveSettings
extern QString GUIFont;
extern int GUIFontSize;

// Resolves the folders; later calls return at once.
void InitSettingsPaths();
// Forgets the resolved folders so that the next InitSettingsPaths resolves them again
// (for a process that changes its environment, such as a test).
void ResetSettingsPaths();

// Qt positions and sizes are device-independent pixels, which are 96-dpi units already;
// sizes stored "for 96 dpi" are converted with this figure (96 unless changed).
extern int ScreenPixelsPerInch;
int ScaleFrom96(qint64 value);
int ScaleTo96(qint64 value);

// ---- Records ----
struct TFileColor {
    QString FileExtension; // a mask such as "*.txt"
    TColor FileColor = 0;
    bool operator==(const TFileColor &) const = default;
};
struct TEditFile {
    QString ExtensionMask; // ';'-separated masks
    QString AppForEdition; // editor command
    bool operator==(const TEditFile &) const = default;
};
struct QBXPlugins {
    QString Name;
    QStringList ExtLst;
    bool operator==(const QBXPlugins &) const = default;
};

struct TMapServiceInfo {
    const char *Name;
    bool NeedsAPIKey;
    const char *IniKey;
    const char *MapURL;
    const char *MapURLDark;
    const char *WebURL;
    int TileZoom;
    bool IsTiled;
    bool HasDarkURL;
};
extern const std::array<TMapServiceInfo, 5> MapServices;

// ---- Settings variables ----
// Panes: suffix 1 = left pane ([LeftPane]), 2 = right pane ([RightPane]).
extern QString CheminLV1, CheminLV2;
extern int StyleLV1, StyleLV2;
extern bool ThumbFlowLV1Visible, ThumbFlowLV2Visible;
extern QList<quint32> ColumnsWidthLV1, ColumnsWidthLV2;
// The widths the settings give the default columns when none were saved.
extern const QList<quint32> DefaultColumnWidths;
extern int AllWaysSameDirLV1, AllWaysSameDirLV2;
extern QString AllWaysDirLV1, AllWaysDirLV2;
extern int SortOnLV1, SortOnLV2;
extern bool SortOrderLV1, SortOrderLV2;
extern bool TreeVisibleLV1, TreeVisibleLV2;
extern int TreeWidthLV1, TreeWidthLV2;
extern QString ColOrderLV1, ColOrderLV2;
extern QString CurrentFilterNameLV1, CurrentFilterNameLV2;
extern QDateTime CurrentFilterModDateFromLV1, CurrentFilterCreatDateFromLV1, CurrentFilterLastAccDateFromLV1;
extern QDateTime CurrentFilterModDateToLV1, CurrentFilterCreatDateToLV1, CurrentFilterLastAccDateToLV1;
extern QDateTime CurrentFilterModDateFromLV2, CurrentFilterCreatDateFromLV2, CurrentFilterLastAccDateFromLV2;
extern QDateTime CurrentFilterModDateToLV2, CurrentFilterCreatDateToLV2, CurrentFilterLastAccDateToLV2;
extern quint32 CurrentFilterAttributesLV1, CurrentFilterAttributesLV2;
extern bool ApplyFilterFNLV1, ApplyFilterFNLV2;
extern bool ApplyFilterModLV1, ApplyFilterCreatLV1, ApplyFilterLastAccLV1, ApplyFilterAttributesLV1;
extern bool ApplyFilterModLV2, ApplyFilterCreatLV2, ApplyFilterLastAccLV2, ApplyFilterAttributesLV2;

// [Files]
extern bool ShowHiddenSystem, SortFolders, SortWithLogicalOrder;
extern QStringList FilterStringMRU, ContentStringsMRU;
extern bool AlternateNames, CustomizeColors;
// Zip names without the UTF-8 mark, made on a system other than Unix: read in the system's
// locale instead of the DOS code page 437 that the zip format gives them.
extern bool ZipNamesInSystemLocale;
extern QList<TFileColor> FileColors;
extern bool HotTrackAndSingleClick;
extern int HotTrackTimeMS;
extern bool ShowCheckBoxes, ShowRectangleMarquee, ThumbnailInInfotip, AutoShowInfotip, ShowListToolbar;

// [Editors]: entry 0 is the default editor with mask "*.*".
extern QList<TEditFile> EditFiles;

// [Maps]
extern int StaticMapsService;
extern std::array<QString, 5> StaticMapsKeys;
extern int StaticMapsZoom;

// [General]
extern bool CentralToolBarVisible, TjrsmmOnglet;
extern int OngletChoisit, FormatSize;
extern bool PutInSysTray, PutInSysTrayOnClose;
extern bool MainWinMaximized;
extern int MainWinTop, MainWinLeft, MainWinWidth, MainWinHeight;
extern bool GridLine, UnderlineFolders;
extern bool ShowColumnLastAccDate, ShowColumnCreationDate, ShowColumnAttributes;
extern bool RunOnce, GUIFontUseSystem;
extern quint16 LanguageID; // not read by LoadSettings; written by SaveSettings
extern bool BrowseTroughShell;
extern int SplitterPercent;
extern QString LastTheme;
extern bool ForceSharedOverlay, UseSystemForFileOperationsForVistaUp, ShowOldToolbars, ShowRibbonExpanded;
extern bool Use64bitsContextMenu, DisplayAppBarWithBigIcons, DisplayFolderTabAtBottom;

// [Colors]
extern bool UserColor, ImmersiveSkin;
extern TColor ColorBackground, ColorTexte, ColorSelection, ColorBackgrSelection;
extern TColor ColorCurrTexte, ColorCurrBckGrTexte, ColorCompressed, ColorOdd;
extern bool SelectedBold, OddLine;

// [Thumbnails]
extern int ThumbnailSize, IExtractPrior;
extern bool ExtractForFolder;

// [PluginsQBX]
extern QList<QBXPlugins> QBXPluginsList;

// [AutoUpdate]
extern quint8 AutoUpdateFrequency;
extern QDateTime AutoUpdateLastChecked, AutoUpdateDontAskBefore;
extern bool GetNewsRSS;

// [Comparison]
extern TColor ColorMissing, ColorModified;
extern bool UseInternalDiffTool;
extern QString PathOfExternalDiffTool, ParamsOfExternalDiffTool;

// [QuickView]
extern int SumatraPDFDefaultDisplayMode;
extern std::optional<QStringList> ForcedViewModes; // absent when no count is stored

// Not stored in the settings file.
extern bool LastViewerSearchCaseSensitive, LastViewerSearchWholeWord, LastViewerSearchHexa;
extern QString LastViewerSearchText;
extern QString SumatraPDFDisplayModeText;

// ---- Load and save ----
// Reads the whole file into the variables; a missing file, section or key gives defaults.
// False when the file exists but cannot be read (the variables then hold the defaults).
bool LoadSettings(const QString &IniFileName);
// Writes every variable back and rewrites the file atomically. False (with `error`) when
// the file could not be opened or written; the file on disk is then left as it was.
bool SaveSettings(const QString &IniFileName, QString *error = nullptr);
// The file as a document to change and save, retried every 100 ms up to TimeoutMs; empty when
// it could not be read in that time.
std::unique_ptr<IniDocument> OpenIniForSave(const QString &FileName, int TimeoutMs);
void FreeSettingsLists();
void ReadImmersiveSkinSetting();
bool SaveAutoUpdateDates(QString *error = nullptr);
// Writes LastTheme alone, at once: the tools started from the desktop while the window runs
// draw in the skin just chosen.
bool SaveLastTheme(QString *error = nullptr);
// Writes LanguageID alone, at once, as the language is chosen.
bool SaveLanguageID(QString *error = nullptr);
// Writes [Maps]; with no document it opens IniFilePath itself. The file is rewritten. The
// API keys never go into the file: they go to the Secret Service (a key found in the file,
// left by an earlier version, is moved there). `secretsDone` learns later whether every key
// was stored there (false: some are kept in this process's memory only; tell the user).
bool SaveMapsSettings(IniDocument *Ini = nullptr, QString *error = nullptr,
                      std::function<void(bool stored)> secretsDone = {});
// Reads the API keys of StaticMapsKeys from the Secret Service; `done` runs when all are in.
void LoadStaticMapsKeys(QObject *context, std::function<void()> done = {});

void AddFilterStringMRU(const QString &Text, QStringList *Target = nullptr);
void AddContentStringMRU(const QString &Text, QStringList *Target = nullptr);
QString GetViewerSearchParams();

// Date-times as written in the settings file, and read back (invalid on malformed text).
QString DateTimeToIniText(const QDateTime &value);
QDateTime IniTextToDateTime(const QString &text);

// Delphi string-list delimited text: entries holding a blank, a control character, a
// double quote or the delimiter are quoted; reading also splits at blanks outside quotes.
QString DelimitedText(const QStringList &list, QChar delimiter);
QStringList FromDelimitedText(const QString &text, QChar delimiter);

// ---- Packer registry ----
struct TNonWinFSIniRecord {
    QString Extensions; // ';'-separated, lower case, no dots
    QString PackerPath;
    int Capabilities = 0;
    int PIType = 0; // 1 packer plug-in (.wcx), 2 the built-in 7-Zip engine (.qbx), 0 other
};
extern QList<TNonWinFSIniRecord> NonWinFSIniRecords;
inline constexpr const char *DefaultNonWinFSLine =
    "7z;arj;bz2;cab;cpgz;cpio;deb;dmg;elf;gz;hfs;iso;lzh;lzma;nrg;o;rar;rpm;tar;tbz;tbz2;tgz;tlz;tpz;taz;txz;"
    "tzst;wim;xar;xz;z;zip;zst=192,QUILLBARROW.QBX";
// Reads the registry on its first call in a process only. Throws std::invalid_argument when
// a capability value is not a whole number (the records read so far stay).
void LoadNonWinFSIniRecords(const QString &IniFileName, const QString &Section);
bool SaveNonWinFSIniRecords(const QString &Section, QString *error = nullptr);
void ResetNonWinFSIniRecords(); // forget the registry (a process that reloads it)

// ---- Window placements (sizes stored for 96 dpi) ----
// A placement is the window's outer rectangle, its frame included, in the normal (not maximised)
// state: where the window manager puts the frame, so that a window comes back where it was and
// its title bar can be checked against the desktop.
// Writes nothing for a form that has no window yet. With no document given, IniFilePath is
// opened and rewritten; a given document is left for the caller to save.
bool SaveFormPlacement(const QString &Section, const QWidget *Form, IniDocument *Ini = nullptr);
void LoadFormPlacement(const QString &Section, int &Left, int &Top, int &Width, int &Height, bool &Maximized,
                       const IniDocument *Ini = nullptr);
// Applies a stored placement to a form; false (form untouched) when none is stored.
bool RestoreFormPlacement(const QString &Section, QWidget *Form, const IniDocument *Ini = nullptr);
// The window's outer rectangle in its normal state (the frame's margins as the window has them now).
QRect NormalFrameGeometry(const QWidget *Form);
// A frame that reaches above or below the desktop moves to the desktop's top, one that reaches
// past its left or right edge to its left: its title bar is on the desktop.
QRect FrameOnDesktop(QRect Frame, const QRect &Desktop);
// Puts the window's frame at `Frame`: its position now, its size once the window manager has told
// the frame's margins (a window not yet shown has none).
void ApplyFrameGeometry(QWidget *Form, const QRect &Frame);

// ---- Remembered answers: [MsgBoxRemChoices] of IniFileInUse; -1 = ask ----
int ReadMsgBoxRemChoice(const QString &Key);
bool WriteMsgBoxRemChoice(const QString &Key, int Answer, QString *error = nullptr);

// ---- Editors and view modes ----
// Match of a name mask (a ";" list of "*", "?" and "[set]" patterns, no regard to case; see
// NameMaskMatcher) against the last component of a path. A mask that does not compile matches nothing.
bool PathMatchSpecMask(const QString &FileName, const QString &Mask);
void GetEditorForFile(const QString &FileName, QString &Program, QString &Params);
void SplitEditorCommand(const QString &Command, const QString &FileName, QString &Program, QString &Params);
// The argument list that starts the editor for a file: the program, its configured options as
// words, and the file name as one argument in place of each "%1" (or last). Use this to start the
// editor: GetEditorForFile's Params is a text to show, whose quotes a file name can break.
QStringList EditorArgumentsForFile(const QString &FileName);
QStringList EditorCommandArguments(const QString &Command, const QString &FileName);
// The desktop's application for text/plain, as a command; empty when none is registered.
QString DefaultTextEditorCommand();
int GetForcedViewMode(const QString &FileName);

// ---- PDF viewer settings (zathura's zathurarc) ----
QString PdfViewerSettingsPath();
bool SetSumatraPDFSetting(const QString &Key, const QString &Value);

// ---- Skins, first-run page, obsolete files ----
// Registers the skin files of AppDir + "Skins/" and then DataDir + "Skins/" with the skin
// manager, so that a skin can be chosen by its name; the files registered, in that order. The
// first file that is no skin ends the scan. The current skin's file is applied as it is read,
// unless `applyCurrent` is false (the caller then applies a skin itself).
QStringList LoadSkinsFromFolders(bool applyCurrent = true);
// Handles the first-run marker of a portable installation; true when the page was asked for.
bool OpenFirstRunPage();
inline constexpr const char *FirstRunPageUrl = "https://quillbarrow.org/welcome";
// Opens the first-run page (the desktop's browser unless replaced).
extern std::function<void(const QUrl &)> FirstRunPageOpener;
void DeleteObsoleteFiles();

} // namespace qb
