// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame: shows one file at a time in the view its content and settings call for,
// walks through a list of files, watches the shown file, and carries the text-view commands,
// the search pane and the status bar.
#pragma once

#include "common/SettingsChanges.h"
#include "viewer/QBATViewer.h"
#include "viewer/frmViewerIni.h"

#include <QColor>
#include <QImage>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include "viewer/InfoPaneMap.h"

class QAction;
class QSplitter;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace qb { class IniDocument; }

namespace qb {

enum TQBViewerMode {
    vQBmodeText = 0, vQBmodeBinary = 1, vQBmodeHex = 2, vQBmodeUnicode = 3, vQBmodeUHex = 4, vQBmodeRTF = 5,
    vQBmodeVideo = 6, vQBmodeOLE = 7, vQBmodeWeb = 8, vQBmodeSumatra = 9, vQBmodeImage = 10, vQBmodeWLX = 11
};

// The ten mode names the forced-mode editor offers, in mode order.
QStringList ViewerModeNames();

// Process-wide extension lists (lower case, no dots).
struct ViewerExtensionLists {
    QStringList sumatra, image, wmp /* with a leading dot */, media, playlistMasks, binary;
};
const ViewerExtensionLists &ViewerLists();
void SetBinaryExtensions(const QString &commaList); // from the setting ExtPE, sorted
// The list SetBinaryExtensions set last, without waiting for the other lists.
QStringList BinaryExtensions();
// Starts building the lists in the background (ViewerLists waits for them): early in a viewer's start.
void StartViewerLists();

// What the routing knows of a file that exists.
struct ViewerRouteInput {
    qint64 size = 0;
    QString extension;               // without dots
    int forcedMode = -1;             // GetForcedViewMode
    bool modeDetect = true;
    TQBViewerMode modeToUse = vQBmodeText; // the mode kept from before
    TQBATViewer::Mode detected = TQBATViewer::vmodeText;
    bool sumatraAvailable = false;
    bool previewHandlerAvailable = false;
};

// The mode a file is shown in (pure: the routing's rules, in their order).
TQBViewerMode RouteViewerMode(const ViewerRouteInput &in, const ViewerExtensionLists &lists);

// What a mode shows on this system: preview handlers and lister plug-ins (Windows libraries)
// end in the text view; pictures and media go to the multimedia mode.
enum class ViewerDispatch { Text, Binary, Hex, Unicode, UHex, RTF, Web, Multimedia, Pdf };
ViewerDispatch DispatchViewerMode(TQBViewerMode mode, bool previewHandlerAvailable, const QString &extension);

// The "Copy hexa view" dump of a selection (bytes from `start`); UTF-16 units in U-Hex, in the
// file's order.
QString HexViewDump(const QByteArray &bytes, qint64 start, bool unicodeHex, bool bigEndian = false);

// The picture the picture view shows for a file, read in the viewer's order: the program's
// reader as it is (orientation left to the caller), else the desktop's thumbnail at `screen`
// size, else the drawing's preview on white. `fromOwnReader` is false only for the desktop's.
struct ViewerPicture {
    QImage image;
    bool fromOwnReader = false;
};
ViewerPicture LoadViewerPicture(const QString &path, const QSize &screen);
// The EXIF orientation applied: 3 half a turn, 6 a quarter clockwise, 8 three quarters.
QImage ApplyExifOrientation(QImage image, int orientation);

// The program's preferences on the viewers' page alone, which "Preferences" opens (modal). The
// program sets it where the preferences dialog is linked; without it the button stays hidden.
using ViewerPreferencesHook = std::function<void(QWidget *parent)>;
void SetViewerPreferencesHook(ViewerPreferencesHook hook);
bool HasViewerPreferences();
// The program's maps dialog (modal; it saves the choice), which the Info pane's "…" opens. The
// program sets it where that dialog is linked.
void SetViewerMapSettingsHook(std::function<void()> hook);

class TfrmScintilla;
class TfrmMMPlayer;
class TFrmPrevHdlr;
class TfrmSumatra;
class TQBImageView;
class TViewerInfoPane;
class TViewerShellHook;
class TViewerPlaylistPane;
class HttpAccess;
class TStaticMapRequester;

class TFrmViewer : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmViewer(QWidget *parent = nullptr);
    ~TFrmViewer() override;

    bool OpenFileList(const QStringList *FileList, bool DeleteFilesOnDestroy);
    void CloseAllViews();
    void ReloadIfNeeded();
    // What tells one state of a file from another: its device and inode, size and modification time.
    struct TWatchedStamp {
        quint64 Device = 0, Inode = 0;
        qint64 Size = -1, ModifiedNs = 0;
        bool operator==(const TWatchedStamp &) const = default;
    };

    void LoadFromIni(const QString &IniFile, const QString &IniSection);
    void UpdateViewerSettings();
    // The interface language changed: the info pane is asked again in it.
    void LanguageChanged();
    bool SaveToIni(const QString &IniSection);
    // Writes the section into `ini` (the caller saves it).
    void SaveToIniDocument(IniDocument &ini, const QString &IniSection);
    TFrmViewerIni *viewerIni() const { return ViewerIni.get(); }

    // Mode operations (the toolbar buttons).
    void TBXItModeTextClick(QObject *sender = nullptr);
    void TBXItModeBinaireClick();
    void TBXItModeHexaClick();
    void TBXItModeUnicodeClick();
    void TBXItModeUHexClick();
    void TBXItModeRtfClick();
    void TBXItModeWebClick();
    void TBXItModeMMClick();
    void TBXItModeOLEClick();
    void TBXItModeSumatraPDFClick();
    void TBXItModeWLXClick();
    void TBXItPrevClick();
    void TBXItNextClick();
    void TBXItOptionsClick();
    // "Exit" and "Quit": full-screen playback is left first, else the viewer ends.
    void TBXItExitClick();

    // Text commands, search pane, status bar.
    void UpdateStatusBar();
    void UpdateEditMenus();
    void UpdateTextMenuItems();
    void CodeViewSelectionChanged();
    void RefreshAfterModeChange();
    int CharSizeOfMode() const;
    void SpTBXpopFindClick(QObject *sender = nullptr);
    void SpTBXpopFindNextClick();
    void SpTBXpopFindPrevClick();
    void SpTBXpopGotoClick();
    void SpTBXpopCopyClick();
    void SpTBXpopCopyHexValClick();
    void SpTBXpopCopyHexaViewClick();
    void SpTBXpopSelectAllClick();
    void SpTBXPopSelectLineClick();
    bool SaveSelectionTo(const QString &path);
    void SpTBXMenuOpenClick();
    void SpTBXMenuSaveAsClick();
    void SpTBXMenuExportHTMLClick();
    // Writes the code view's page to `path`; false (and the reason shown) when it cannot.
    bool ExportHTMLTo(const QString &path, const QString &title);
    void BuildFileLexersMenu();
    void BuildAllLexersMenu();
    QMenu *lexersMenu() const { return SpTBXLexers; }
    void SpTBXMenuSaveSelectionAsClick();
    void TBXItPrintClick();
    void printPdf();
    bool pdfShown() const;
    void btnFindDoneClick();
    void FindResultFeedback(bool Value);
    void setSearchOption(int which, bool on); // 0 hexa, 1 highlight all, 2 match case, 3 whole word

    // Application commands (media keys, back and forward); true when acted on.
    bool WMAppCommand(int command);
    TViewerShellHook *shellHook() const { return FShellHook; }

    // Info pane and static map.
    void FillInfoPane(bool Refresh);
    void ImgMapClick();
    void btnMapProviderClick();
    const QStringList &metadataLines() const { return FMetadataList; }
    TViewerInfoPane *infoPane() const { return dckpnlMetadata; }
    // The [Maps] <IniKey>Host setting of a service (tests point it at a local server).
    std::function<QString(int service)> mapHostSetting;
    // Opens the map settings; the map is asked again afterwards. Unset, the program's maps dialog.
    std::function<void()> showMapSettings;
    HttpAccess *mapNetwork();

    // Playlist pane.
    void RefreshPlaylistBox();
    // `quiet`: a file tried as a playlist that turns out none is shown without a word.
    bool LoadPlaylist(const QString &Path, bool quiet = false);
    void SpItPlaylistOpenClick();
    void SpItPlaylistSaveClick();
    void SpItPlaylistAddClick();
    void SpItPlaylistRemoveClick();
    void SpLBPlaylistDblClick(int row);
    void DropFileTargetPlayListDrop(const QStringList &paths);
    // The save dialog's work: `filterIndex` 1..8 picks the writer.
    bool SavePlaylistTo(const QString &path, int filterIndex);
    void AddToPlaylist(const QStringList &paths);
    TViewerPlaylistPane *playlistPane() const { return SpDockPnlPlaylist; }
    int currentIndexFromList() const { return FCurrentIdxFromList; }

    // Colours and properties set by the viewer window.
    void setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel,
                   const QColor &fgFoc, const QColor &bgFoc);
    // The audio renderer's colours (background, right channel, left channel, middle channel,
    // peaks 2 and 3, difference): kept here and given to the player.
    void SetWaveFFTRendererColors(const QColor &background, const QColor &right, const QColor &left,
                                  const QColor &middle, const QColor &peaks, const QColor &difference,
                                  bool allowNone);
    const std::array<QColor, 6> &waveFFTColors() const { return FWaveFFTColors; }
    TQBViewerMode CurrentMode() const { return FCurrentMode; }
    QString FilePlaying() const { return FLongFilePath; }
    TQBATViewer *viewer() const { return ATViewer1; }
    TfrmScintilla *codeView() const { return frmScintilla; }
    // The media player pane, made when first used.
    TfrmMMPlayer *mediaPlayer();
    bool hasMediaPlayer() const { return frmMMPlayer1; }
    TFrmPrevHdlr *previewFrame() const { return FrmPrevHdlr; }
    TfrmSumatra *pdfFrame() const { return frmSumatra; }
    TQBImageView *pictureView() const { return Image32; }
    QWidget *currentView() const;
    bool codeViewShowing() const;
    void ForceLexer(const QString &name);
    void ReloadScintillaStyles(const QString &language = {});
    bool ForceFocusInTextMode = false;
    QString LastSearchContent;
    bool LastSearchWholeWord = false, LastSearchCaseSensitive = false, LastSearchHexa = false,
         LastSearchHighlightAll = false;
    QComboBox *searchBox() const { return cbFindValue; }
    QWidget *searchPane() const { return pnlSearch; }
    QLabel *pathLabel() const { return lblCurFile; }
    QLineEdit *pathEdit() const { return edCurFile; }
    void setEmbeddedLook(); // no Exit, Prev, Next, Quit or Open

    // Questions are asked through these (tests answer them).
    std::function<int(const QString &text)> askReload;       // Yes 6 / No 7
    std::function<int(const QString &text)> askKeepRemoved;  // Yes 6 / No 7

Q_SIGNALS:
    void OnFileOpened();
    void quitRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool OpenFile(const QString &Path);
    bool TryCodeView();
    bool EnsureCodeView();
    bool PlayMedia();
    bool ShowImage();
    void ShowPlaylistFileInMode(TQBViewerMode Mode);
    void requestMap();
    void ShowMap(const QString &filePath, const QImage &picture, const StaticMapRequest &request);
    void selectCurrentPlaylistRow();
    void MMPlayerMediaError();
    void WMRetryMultimedia();
    bool beginMode(TQBViewerMode mode);
    void closeMediaPlayer();
    void showTextPresentation(TQBATViewer::Mode base, TQBViewerMode mode, bool unicodeHex);
    void endMode(TQBViewerMode mode);
    void WatchFile();
    void ShowAgainInCurrentMode();
    void DeleteTempFiles(const QStringList &list);
    void BuildCodepageMenu();
    void updatePathLabel();
    void BinHexPositionChanged();
    void BinHexSelectionChanged();
    QAction *addAction(QMenu *menu, const char *name, const QString &text, const QKeySequence &key,
                       void (TFrmViewer::*slot)());
    QAction *modeAction(const char *name, const QString &text, const QKeySequence &key, void (TFrmViewer::*slot)());
    void connectSelectionsToEditMenu();
    // The save dialog of "Save as" and "Save selection": empty when the user cancels.
    QString AskSaveFileName();
    // Enter in the text view or the code view while the search pane shows: "Find next".
    bool findNextOnEnter(QObject *watched, QEvent *event);
    void layOutSearchOptions();
    // False, and the user told, when the text view's selection is too big for the clipboard.
    bool selectionFitsClipboard();

    std::unique_ptr<TFrmViewerIni> ViewerIni;
    SettingsChanges m_savedSettings; // what SaveToIni compares the section with
    TQBATViewer *ATViewer1 = nullptr;
    TfrmScintilla *frmScintilla = nullptr;
    bool m_codeViewTried = false; // a file was offered to the code view
    TfrmMMPlayer *frmMMPlayer1 = nullptr; // see mediaPlayer()
    // The player's settings, kept until its pane is made.
    struct MediaPaneSettings {
        bool repeat = true;
        int visualType = -1; // a TVisualType once the settings are read
        bool showPresetName = false;
        bool colorsAllowNone = false;
        bool colorsSet = false;
    } m_mediaPane;
    bool mediaRepeat() const;
    TFrmPrevHdlr *FrmPrevHdlr = nullptr;
    TfrmSumatra *frmSumatra = nullptr;
    TQBImageView *Image32 = nullptr;
    QStringList FMetadataList;
    TViewerInfoPane *dckpnlMetadata = nullptr;
    TViewerShellHook *FShellHook = nullptr;
    TViewerPlaylistPane *SpDockPnlPlaylist = nullptr;
    HttpAccess *m_mapNetwork = nullptr; // a child, made for the first map
    bool m_mapNetworkMissing = false;
    std::optional<StaticMapRequest> m_pendingMap; // asked for once the info pane shows
    // The info pane of a file shown as text is filled once the text is on screen: ExifTool
    // takes longer to answer than the text takes to show.
    bool m_infoPending = false;
    void fillPendingInfoPane();
    bool FRealPlayListPlaying = false;
    // Children end with this process (PR_SET_PDEATHSIG); never 0 here.
    quintptr FJobHandle = 1;
    QVector<int> FMMFrmwrkOrder {0, 1, 2}; // TMMSelection values, first engine first
    int FMMFrmwrkUsed = 0;
    bool FShowMMError = false;
    // Counts the closings of the player: an answer meant for an earlier one is dropped.
    quint64 FMediaViewEpoch = 0;
    bool FForceLexer = false;
    QString FForceLexerName, FLastLexerUsed;
    bool FFileIsUTF8 = false;
    QStackedWidget *SpPnlViewers = nullptr;
    QLabel *lblNothing = nullptr;
    QLabel *lblCurFile = nullptr;
    QLineEdit *edCurFile = nullptr;
    QMenuBar *menuBar = nullptr;
    // The tools, in as many rows as the frame's width needs.
    QWidget *toolBar = nullptr;
    void addTool(QAction *action);
    void addToolSeparator();
    void tellMediumUnplayable();
    // Whether the file shown is a video recorded turned (its "Rotation" tag is not 0).
    bool videoIsTurned();
    QMenu *SpTBXMenuEdit = nullptr;
    QMenu *SpTBXCodepage = nullptr;
    QMenu *SpTBXLexers = nullptr, *SpTBXLexersForFile = nullptr, *SpTBXAllLexers = nullptr;
    QMenu *SpTBXMenuEditLexers = nullptr; // the Edit menu's face of the status bar's lexer menu
    QToolButton *stbLexers = nullptr;
    QWidget *pnlSearch = nullptr;
    QComboBox *cbFindValue = nullptr;
    QToolButton *btnFindOptions[4] {};
    QWidget *pnlStatusBars = nullptr;
    QLabel *stbRow = nullptr, *stbColumn = nullptr, *stbOffset = nullptr, *stbSelLength = nullptr,
           *stbFileSize = nullptr;
    QToolButton *stbCodepage = nullptr;
    QHash<QString, QAction *> m_actions;
    QFileSystemWatcher m_watcher;

    TQBViewerMode FModeToUse = vQBmodeText;
    TQBViewerMode FCurrentMode = vQBmodeText;
    QString FLongFilePath, FLongFileName, FExtension;
    qint64 FFileSize = 0;
    int FCurrentIdxFromList = -1;
    bool FKillFilesOnDestroy = false;
    bool FFileHasChanged = false, FFileDoesntExistButKeepIt = false, FCheckingReload = false;
    TWatchedStamp m_watched; // the shown file as WatchFile found it
    qint64 FSavSelStart = 0, FSavSelLength = 0, FSavPos = 0;
    QColor FColorForeGround, FColorBackGround, FColorForeGroundSel, FColorBackGroundSel, FColorForeGroundFoc,
        FColorBackGroundFoc;
    bool m_searchWasOpenedByNil = false;
    std::array<QColor, 6> FWaveFFTColors;
};

} // namespace qb
