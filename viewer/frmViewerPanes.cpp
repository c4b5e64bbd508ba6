// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame's info pane (metadata lines and the map of a place) and playlist pane.
#include "viewer/frmViewer.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/DialogRunner.h"
#include "common/NetworkModule.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/PlaylistFormats.h"
#include "viewer/QBPlayListsMngr.h"
#include "viewer/StaticMapRequester.h"
#include "viewer/ViewerSidePanes.h"
#include "viewer/uQBMetadataMM.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <cmath>

namespace qb {

namespace {

// Fills the viewer's info pane with the metadata of the shown file and a map of its place, and
// keeps the playlist pane in step with the shared playlist manager. FMetadataList serves as the
// cache of the info pane: while it is empty the next FillInfoPane reads the file again, which is
// why settings changes clear it. A map request waits in m_pendingMap until requestMap finds the
// pane visible, and its picture comes back through ShowMap. On the playlist side
// FCurrentIdxFromList ties the shown file to its row, so code that changes the list must correct
// that index before it refreshes the pane or opens a file.
const CatalogueTexts frmViewerPanesTexts {
    {"QBViewMMErrPlaylistTooBig", "The playlist is too big. Playlists support in Quillbarrow is limited to 50 MB"},
    {"QBUnexpectedError", "Unexpected error"},
    {"QBDialogFiltersPlaylists", "All supported playlist formats"},
    {"QBDialogFiltersAllFiles", "All Files"},
    {"QBDialogFiltersSimplePL", "Simple list"},
};

// 50 * 1024 * 1024 bytes. A file of exactly this size still loads, since LoadPlaylist refuses only
// larger ones. The message text above names the limit as well and has to change with it.
constexpr qint64 PlaylistSizeLimit = 52428800;

// Reads the settings file anew at each call, so an edited host counts from the next map on. The
// result is empty for a service number outside MapServices, when no settings path is set, or when
// the file cannot be loaded.
QString settingsMapHost(int service)
{
    if (service < 0 || service >= int(MapServices.size()) || IniFilePath.isEmpty())
        return {};
    IniDocument ini;
    if (!ini.load(IniFilePath))
        return {};
    return ini.readString(QStringLiteral("Maps"), QLatin1String(MapServices[size_t(service)].IniKey)
                                                      + QLatin1String("Host"));
}

} // namespace

// ---- info pane ---------------------------------------------------------------------------------

HttpAccess *TFrmViewer::mapNetwork()
{
    // The second flag remembers a failure, so createHttpAccess is not tried again for every file
    // with a place. Callers get null from then on.
    if (!m_mapNetwork && !m_mapNetworkMissing) {
        QString why;
        m_mapNetwork = createHttpAccess(this, &why);
        // The pane then shows no map; the reason is told once.
        m_mapNetworkMissing = !m_mapNetwork;
        if (m_mapNetworkMissing)
            qWarning().noquote() << networkModuleMissingText(why);
    }
    return m_mapNetwork;
}

// Reads the file only when the list is empty; otherwise it just redraws the lines already held.
// Refresh forces the reading by emptying the list first. PlayMedia relies on that: it calls this
// before videoIsTurned, which looks at the record ExifTool holds for the current file.
void TFrmViewer::FillInfoPane(bool Refresh)
{
    if (Refresh)
        FMetadataList.clear();
    if (FMetadataList.isEmpty() && !FLongFilePath.isEmpty()) {
        // A request still waiting belongs to the earlier file; left in place, it could send that
        // file's position.
        m_pendingMap.reset();
        FillMetadataLines(FLongFilePath, FMetadataList, FJobHandle);
        TExifToolStayOpen &et = GetExifToolStayOpen();
        QString lat, lon;
        // ExifTool's records describe the file it read last. Without this check the position of
        // another file could be mapped.
        if (et.CurrentFilename() == FLongFilePath) {
            const TDescValNum la = et.GetExifInfoRecord(QStringLiteral("Location"), QStringLiteral("GPSLatitude"));
            const TDescValNum lo = et.GetExifInfoRecord(QStringLiteral("Location"), QStringLiteral("GPSLongitude"));
            if (la.Exists)
                lat = NormalizeGPSValue(la.HasNumericValue ? la.NumericValue : la.Value);
            if (lo.Exists)
                lon = NormalizeGPSValue(lo.HasNumericValue ? lo.NumericValue : lo.Value);
        }
        // Both coordinates are needed for a map. With either one missing the map panel is hidden.
        if (!lat.isEmpty() && !lon.isEmpty()) {
            dckpnlMetadata->mapImage()->clear();
            dckpnlMetadata->mapPanel()->show();
            const QLabel *img = dckpnlMetadata->mapImage();
            const double ppi = qMax(1.0, double(img->logicalDpiX()));
            // The request is measured in pixels at 96 dpi: a label 384 pixels wide on a 144 dpi
            // screen asks for 256. The floor of 256 applies before scaling, so at 192 dpi a label
            // of 200 pixels asks for 128. The outer qMax keeps both sides at least 1, even for a
            // label not yet laid out.
            const QSize size(qMax(1, int(std::lround(qMax(img->width(), 256) * 96.0 / ppi))),
                             qMax(1, int(std::lround(img->height() * 96.0 / ppi))));
            const int service = StaticMapsService;
            const QString key = service >= 0 && service < int(StaticMapsKeys.size()) ? StaticMapsKeys[size_t(service)]
                                                                                    : QString();
            // A host callback set on the frame goes before the one in the settings file.
            m_pendingMap = BuildStaticMapRequest(service, lat, lon, size, IsDarkSkin(), key,
                                                 mapHostSetting ? mapHostSetting(service) : settingsMapHost(service));
            if (m_pendingMap) {
                // The tooltip also serves as the store of the link: ImgMapClick opens whatever
                // stands there.
                dckpnlMetadata->mapImage()->setToolTip(m_pendingMap->LinkURL);
                requestMap();
            }
        } else {
            dckpnlMetadata->mapPanel()->hide();
        }
    }
    dckpnlMetadata->refreshLines();
}

// Does the filling that was put off while the pane was hidden. The flag stays set until the pane
// is visible, and lines already read are kept, not read again.
void TFrmViewer::fillPendingInfoPane()
{
    if (!m_infoPending || !dckpnlMetadata->isVisible())
        return;
    m_infoPending = false;
    FillInfoPane(false);
}

// A place goes to a map service only while the pane that shows its map is on screen.
void TFrmViewer::requestMap()
{
    if (!m_pendingMap || !dckpnlMetadata->isVisible())
        return;
    // Copied before the reset, which ensures that one request is sent only once. When the pane is
    // hidden the method has already returned and the request keeps waiting.
    const StaticMapRequest request = *m_pendingMap;
    m_pendingMap.reset();
    auto *requester = new TStaticMapRequester(request, FLongFilePath, mapNetwork(), this);
    // Connected before start, so that an early answer is not missed. The request is captured by
    // value because m_pendingMap may hold another file's request by the time the picture arrives.
    connect(requester, &TStaticMapRequester::mapReady, this,
            [this, request](const QString &file, const QImage &picture) { ShowMap(file, picture, request); });
    requester->start();
}

// The answer may come after the user has moved to another file, so a picture whose path is no
// longer the current one is dropped, as is an empty picture.
void TFrmViewer::ShowMap(const QString &filePath, const QImage &picture, const StaticMapRequest &request)
{
    // File names are bytes here: another case is another file.
    if (filePath != FLongFilePath || picture.isNull())
        return;
    QLabel *img = dckpnlMetadata->mapImage();
    const QImage shown = ComposeStaticMap(picture, request, img->size(), StaticMapsService == 0);
    img->setPixmap(QPixmap::fromImage(shown));
}

void TFrmViewer::ImgMapClick()
{
    const QString link = dckpnlMetadata->mapImage()->toolTip();
    if (!link.isEmpty())
        ShellExecuteFile(window(), link, QString(), 1);
}

namespace {
// Being local to the function, the hook is built at the first call, so it can be set safely even
// during the start-up of other static objects.
std::function<void()> &mapSettingsHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetViewerMapSettingsHook(std::function<void()> hook)
{
    mapSettingsHook() = std::move(hook);
}

void TFrmViewer::btnMapProviderClick()
{
    // The frame's own callback goes before the hook shared by all frames. The chosen function is
    // copied, so it survives being replaced while its dialog is open.
    if (const std::function<void()> show = showMapSettings ? showMapSettings : mapSettingsHook())
        show();
    // Emptying the list makes the call below read the file again and build a new map request from
    // the settings as they now are. This happens even when no dialog was shown.
    FMetadataList.clear();
    FillInfoPane(false);
}

namespace {
ViewerPreferencesHook &preferencesHook()
{
    static ViewerPreferencesHook hook;
    return hook;
}
} // namespace

void SetViewerPreferencesHook(ViewerPreferencesHook hook)
{
    preferencesHook() = std::move(hook);
}

bool HasViewerPreferences()
{
    return bool(preferencesHook());
}

void TFrmViewer::TBXItOptionsClick()
{
    // Without a hook nothing is refilled either, so the pane keeps its lines.
    if (!preferencesHook())
        return;
    preferencesHook()(window());
    // The forced modes and the map settings serve the next files; the info pane asks again now.
    FMetadataList.clear();
    FillInfoPane(false);
}

// ---- playlist pane -----------------------------------------------------------------------------

void TFrmViewer::RefreshPlaylistBox()
{
    // The model is refreshed first, because the row to select may not exist in it before that.
    SpDockPnlPlaylist->model()->refresh();
    selectCurrentPlaylistRow();
}

// The shown entry is found by its row, not its name: two entries may share a name.
void TFrmViewer::selectCurrentPlaylistRow()
{
    // An index of -1, or one past the end, leaves the selection as it is.
    if (FCurrentIdxFromList >= 0 && FCurrentIdxFromList < GetPlaylistManager().Count())
        SpDockPnlPlaylist->selectOnly(FCurrentIdxFromList);
}

// Replaces the whole list with the file's entries and opens the first. The quiet flag silences
// only the message about size: a file ReadPlaylist cannot interpret returns false without a word
// in either case, and an exception is reported in either case.
bool TFrmViewer::LoadPlaylist(const QString &Path, bool quiet)
{
    if (GetFileSizeByPath(Path, false) > PlaylistSizeLimit) {
        if (!quiet)
            AppMessageBox(qbText(QStringLiteral("QBViewMMErrPlaylistTooBig")), MB_ICONERROR);
        return false;
    }
    try {
        const std::optional<QStringList> entries = ReadPlaylist(Path);
        // Checked before AssignList, so a failed read leaves the old list in place. A playlist
        // that was read but holds no entries does replace it.
        if (!entries)
            return false;
        TQBPlaylistManager &pm = GetPlaylistManager();
        pm.AssignList(*entries);
        pm.setPlaylistPath(Path);
        // Set before OpenFile, since PlayMedia takes its item from the manager by this index.
        FCurrentIdxFromList = 0;
        RefreshPlaylistBox();
        if (pm.Count() > 0) {
            OpenFile(pm.GetPlayListItem(0)->FilePath);
            SpDockPnlPlaylist->show();
            m_actions.value(QStringLiteral("TBXItShowPlaylist"))->setChecked(true);
        }
        // Stepping needs at least two entries. AddToPlaylist and SpItPlaylistRemoveClick apply the
        // same rule after their changes.
        m_actions.value(QStringLiteral("TBXItPrev"))->setEnabled(pm.Count() > 1);
        m_actions.value(QStringLiteral("TBXItNext"))->setEnabled(pm.Count() > 1);
        return true;
    } catch (const std::exception &e) {
        TaskMessageDlg(QString::fromLocal8Bit(e.what()), qbText(QStringLiteral("QBUnexpectedError")),
                       TCommonButtons {cbOK}, ticError);
        return false;
    }
}

namespace {

// The files the user chose in a playlist dialog (none when cancelled); hidden files are listed
// when the program shows them.
QStringList runPlaylistDialog(QFileDialog &dialog)
{
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    if (runModalDialog(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

void TFrmViewer::SpItPlaylistOpenClick()
{
    // The first group repeats the extensions of the groups after it, so a new format has to be
    // entered in both places to be seen under the default filter.
    const QString filter = qbText(QStringLiteral("QBDialogFiltersPlaylists"))
        + QStringLiteral(" (*.m3u *.m3u8 *.bsl *.asx *.wax *.wvx *.wmx *.lap *.pls *.mpcpl *.wpl *.zpl *.xspf);;"
                         "Playlist M3U (*.m3u *.m3u8 *.bsl);;"
                         "XML Shareable Playlist Format (XSPF) (*.xspf);;"
                         "Windows Media Player & Groove Playlist (WPL & ZPL) (*.wpl *.zpl);;"
                         "Advanced Stream Redirector (ASX) (*.asx *.wax *.wvx *.wmx);;"
                         "PLS Audio Playlist (*.pls);;"
                         "Media Player Classic Playlist(MPCPL) (*.mpcpl);;"
                         "Light Alloy Playlist (LAP) (*.lap);;")
        + qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)");
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString path = runPlaylistDialog(dialog).value(0);
    if (!path.isEmpty())
        LoadPlaylist(path);
}

void TFrmViewer::SpItPlaylistSaveClick()
{
    const QString simple = qbText(QStringLiteral("QBDialogFiltersSimplePL"));
    // The order is a contract with SavePlaylistTo, whose switch counts these filters from 1: the
    // plain M3U filter is third and arrives there as 3. The texts must also stay distinct, because
    // the choice is found again by its text.
    const QStringList filters {QStringLiteral("Unicode Playlist M3U8 (*.m3u8)"),
                               QStringLiteral("Unicode Playlist M3U8 + BOM (*.m3u8)"),
                               QStringLiteral("Playlist M3U (*.m3u)"),
                               QStringLiteral("XML Shareable Playlist Format (XSPF) (*.xspf)"),
                               simple + QStringLiteral(" (*)"),
                               simple + QStringLiteral(" UTF8 (*)"),
                               simple + QStringLiteral(" Unicode (*)"),
                               simple + QStringLiteral(" Unicode Big Endian (*)")};
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    const QString path = runPlaylistDialog(dialog).value(0);
    // A filter text not found gives -1 + 1 = 0, which SavePlaylistTo answers with false.
    if (!path.isEmpty())
        SavePlaylistTo(path, int(filters.indexOf(dialog.selectedNameFilter())) + 1);
}

// Writes copies of the entries in list order, so a position in items is also the manager's index,
// which the tag source depends on. An unknown filterIndex returns false with no file written and
// no message.
bool TFrmViewer::SavePlaylistTo(const QString &path, int filterIndex)
{
    TQBPlaylistManager &pm = GetPlaylistManager();
    QList<TQBPlayListItem> items;
    items.reserve(pm.Count());
    for (int i = 0; i < pm.Count(); ++i)
        items << *pm.GetPlayListItem(i);
    // Each entry's tags are read once and stay with it for the player and later saves.
    const PlaylistTagSource tags = [&pm](int index) -> const TQBAudioFiles * {
        pm.LoadTags(index);
        const PQBPlaylistItem item = pm.GetPlayListItem(index);
        return item ? item->AudioFile.get() : nullptr;
    };
    PlaylistWriteResult result;
    switch (filterIndex) {
    // Going by the filter texts, the first flag chooses Unicode M3U8 over plain M3U, and the
    // second adds the byte order mark.
    case 1: result = SaveToM3U(items, path, true, false, true, true, tags); break;
    case 2: result = SaveToM3U(items, path, true, true, true, true, tags); break;
    case 3: result = SaveToM3U(items, path, false, false, true, true, tags); break;
    case 4: result = SaveToXSPF(items, path, true, tags); break;
    case 5: // "ANSI" is written as UTF-8
    case 6: result = SaveToFile(items, path, QStringConverter::Utf8); break;
    case 7: result = SaveToFile(items, path, QStringConverter::Utf16LE); break;
    case 8: result = SaveToFile(items, path, QStringConverter::Utf16BE); break;
    default: return false;
    }
    if (!result.ok)
        TaskMessageDlg(result.error, qbText(QStringLiteral("QBUnexpectedError")), TCommonButtons {cbOK}, ticError);
    else if (filterIndex <= 4)
        pm.setPlaylistPath(result.usedPath); // a playlist file written is the list's file from now on
    return result.ok;
}

void TFrmViewer::SpItPlaylistAddClick()
{
    QFileDialog dialog(this, QString(), FLongFilePath,
                       qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    AddToPlaylist(runPlaylistDialog(dialog));
}

// Leaves FCurrentIdxFromList alone and opens nothing, so the shown file stays. A cancelled add
// dialog arrives here as an empty list and merely refreshes the pane.
void TFrmViewer::AddToPlaylist(const QStringList &paths)
{
    TQBPlaylistManager &pm = GetPlaylistManager();
    for (const QString &p : paths)
        pm.AddPlaylistItemPath(p);
    RefreshPlaylistBox();
    m_actions.value(QStringLiteral("TBXItPrev"))->setEnabled(pm.Count() > 1);
    m_actions.value(QStringLiteral("TBXItNext"))->setEnabled(pm.Count() > 1);
}

void TFrmViewer::SpItPlaylistRemoveClick()
{
    TQBPlaylistManager &pm = GetPlaylistManager();
    const QList<int> selected = SpDockPnlPlaylist->selectedRows();
    if (selected.isEmpty())
        return;
    // The entry shown afterwards, as a row of the list before the removal (-1: none).
    int keep = -1;
    const bool currentGoes = selected.contains(FCurrentIdxFromList);
    if (currentGoes) {
        CloseAllViews();
        // The nearest surviving row below the current one is preferred.
        for (int r = FCurrentIdxFromList + 1; r < pm.Count() && keep < 0; ++r)
            if (!selected.contains(r))
                keep = r;
        // Runs only when nothing below survived, and then takes the first survivor from the top:
        // with rows 0 to 4, removing the current row 4 leads to row 0.
        for (int r = 0; r < pm.Count() && keep < 0; ++r)
            if (!selected.contains(r))
                keep = r;
    } else {
        keep = FCurrentIdxFromList;
    }
    // Rows removed above the kept one shift it up. With rows 0 to 4, current row 2 and rows 1 and
    // 2 selected, keep is 3, two removed rows lie before it, and its new index is 1.
    int removedBefore = 0;
    for (int r : selected)
        if (keep >= 0 && r < keep)
            ++removedBefore;
    // Going from the last row to the first keeps the remaining row numbers valid. This depends on
    // selectedRows listing them in ascending order.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        pm.RemovePlaylistItem(*it);
    if (keep < 0) {
        FCurrentIdxFromList = -1;
        // With the path empty, FillInfoPane reads nothing, and a map still on its way no longer
        // matches in ShowMap.
        FLongFilePath.clear();
        FLongFileName.clear();
        CloseAllViews();
        updatePathLabel();
        RefreshPlaylistBox();
        return;
    }
    FCurrentIdxFromList = keep - removedBefore;
    RefreshPlaylistBox();
    // When the shown entry stayed in the list, only its index has moved, so it is not opened again
    // and playback is not interrupted.
    if (currentGoes)
        OpenFile(pm.GetPlayListItem(FCurrentIdxFromList)->FilePath);
    m_actions.value(QStringLiteral("TBXItPrev"))->setEnabled(pm.Count() > 1);
    m_actions.value(QStringLiteral("TBXItNext"))->setEnabled(pm.Count() > 1);
}

void TFrmViewer::SpLBPlaylistDblClick(int row)
{
    TQBPlaylistManager &pm = GetPlaylistManager();
    // A double click on the entry already shown is ignored, so it does not start over.
    if (row < 0 || row >= pm.Count() || row == FCurrentIdxFromList || pm.Count() < 2)
        return;
    FCurrentIdxFromList = row;
    OpenFile(pm.GetPlayListItem(row)->FilePath);
}

void TFrmViewer::DropFileTargetPlayListDrop(const QStringList &paths)
{
    // Only a playlist dropped alone replaces the list, and it is not added as an entry if loading
    // fails. Among several files a playlist is added like the others.
    if (paths.size() == 1 && DetectPlaylistType(paths.first()) != ptUnk) {
        LoadPlaylist(paths.first());
        return;
    }
    AddToPlaylist(paths);
}

} // namespace qb
