// SPDX-License-Identifier: GPL-3.0-or-later
// The list-model interface and the common model.
#include "models/uBaseFrmLVModel.h"

#include "platform/IconRegistry.h"

#include "common/GuiThreadCall.h"
#include "common/ImageExtract.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellNew.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/LargeBuffers.h"
#include "platform/ShellFolderColumns.h"
#include "platform/StringOrder.h"

#include <QHash>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

EAbstractError::EAbstractError(const char *operation)
    : std::logic_error(std::string("Abstract error: ") + operation + " is not implemented by this model")
{
}

const QString PIDLListMimeType = QStringLiteral("application/x-quillbarrow-pidl-list");

int UpDirIconIndex = -1;
bool UpDirIconLoaded = false;

namespace {

TThumbRequestFormats &upDirThumbnailHolder()
{
    static TThumbRequestFormats holder;
    return holder;
}

// ---- drag data ----

// The item-ID lists as one block: a 32-bit count, then each list as a 32-bit size and its bytes.
QByteArray packPIDLs(const TIDListArray &pidls)
{
    QByteArray out;
    auto put32 = [&out](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&le), 4);
    };
    put32(quint32(pidls.size()));
    for (const PIDL &p : pidls) {
        put32(quint32(p.bytes().size()));
        out.append(p.bytes());
    }
    return out;
}

TIDListArray unpackPIDLs(const QByteArray &data)
{
    qsizetype pos = 0;
    auto get32 = [&](quint32 &v) {
        if (data.size() - pos < 4)
            return false;
        v = qFromLittleEndian<quint32>(data.constData() + pos);
        pos += 4;
        return true;
    };
    quint32 count = 0;
    if (!get32(count))
        return {};
    TIDListArray result;
    for (quint32 i = 0; i < count; ++i) {
        quint32 size = 0;
        if (!get32(size) || size > quint32(data.size() - pos))
            return {};
        const PIDL p = PIDL::fromBytes(data.mid(pos, size));
        if (p.isNull())
            return {};
        result.append(p);
        pos += size;
    }
    return pos == data.size() ? result : TIDListArray();
}

// ---- sorting ----

// The class of an item in the order of every list: ".." first, then (in a location that is
// not virtual) items without find-data attributes, then folders before files.
int orderClass(const TFSItem &item, bool locationIsVirtual)
{
    if (item.IsUpDir)
        return 0;
    const int noAttributes = (!locationIsVirtual && item.FileData.dwFileAttributes == 0) ? 0 : 1;
    return 1 + noAttributes * 2 + (item.IsFolder ? 0 : 1);
}

int sign64(qint64 a, qint64 b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int signU64(quint64 a, quint64 b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// A key made once per sort.
enum class KeyKind { Text, Date, Size, Shell };

// Entries from which a sort allowed several threads builds and sorts its entries in parts.
constexpr int PartedSortSize = 1 << 16;

// Runs `work(from, to)` over [0, count) in `parts` contiguous parts, each on a thread of its own
// but the first (a part that finds no thread runs here); an exception of a part passes on.
void runInParts(int parts, int count, const std::function<void(int, int)> &work)
{
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
    const auto bounds = [&](int part) { return int(qint64(count) * part / parts); };
    const auto run = [&](int part) {
        try {
            work(bounds(part), bounds(part + 1));
        } catch (...) {
            failures[size_t(part)] = std::current_exception();
        }
    };
    for (int part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(run, part);
        } catch (const std::system_error &) {
            run(part);
        }
    }
    run(0);
    for (std::thread &h : helpers)
        h.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// A text's key in a sort: its first bytes at hand, the rest in the arena.
struct TextKey {
    SortKeyArena::Prefix prefix;
    int id;
};

template <typename Key>
struct SortEntry {
    int index;     // position before the sort: the slot of lazily made keys
    int cls;
    bool folder;   // the record's own flag, so that comparisons stay inside the entries
    Key key;
};

// The entry of a column other than the names: the name's key for ties, made when first needed
// (at once for columns full of ties) and kept in the entry, so that ties are told apart without
// leaving it. A sort by name has no such ties, and a million entries are 24 MB less without.
template <typename Key>
struct SortEntryWithTies : SortEntry<Key> {
    mutable int nameId = -1;
    mutable SortKeyArena::Prefix namePrefix;
};

// File-colour masks: the patterns of each FileColors entry (split at ";" and at blanks outside
// double quotes), compiled once for as long as the setting stays the same.
struct ColourRule {
    QList<NameMaskMatcher> patterns;
    TColor colour;
};

QStringList splitColourMask(const QString &mask)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (const QChar c : mask) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char(';') || c == QLatin1Char(' '))) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    out << current;
    QStringList patterns;
    for (const QString &p : std::as_const(out)) {
        if (!p.trimmed().isEmpty())
            patterns << p;
    }
    return patterns;
}

const QList<ColourRule> &colourRules()
{
    static QList<TFileColor> compiledFrom;
    static QList<ColourRule> rules;
    static bool compiled = false;
    if (!compiled || compiledFrom != FileColors) {
        rules.clear();
        for (const TFileColor &entry : std::as_const(FileColors)) {
            ColourRule rule{{}, entry.FileColor};
            for (const QString &pattern : splitColourMask(entry.FileExtension)) {
                NameMaskMatcher matcher(pattern);
                if (matcher.isValid())
                    rule.patterns.append(matcher);
            }
            rules.append(rule);
        }
        compiledFrom = FileColors;
        compiled = true;
    }
    return rules;
}

// ---- drops ----

constexpr int MaxNameBytes = 255;
// Room kept for the numbering a free name may need (" (99999)").
constexpr int NumberingRoom = 8;

// The longest start of `text` that fits in `maxBytes` as a file name, cut between characters.
QString cutToBytes(const QString &text, int maxBytes)
{
    if (fileNameToBytes(text).size() <= maxBytes)
        return text;
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const int bytes = int(fileNameToBytes(text.mid(i, step)).size());
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += step;
    }
    return text.left(i);
}

// Writes `data` to `path` opened with `flags`; errno on failure, after which the file is gone
// (no partial file stays under the name).
int writeFileWith(const QString &path, const QByteArray &data, int flags)
{
    const int fd = openPath(path, flags | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    qsizetype done = 0;
    int err = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(std::min<qsizetype>(data.size() - done, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        ::unlink(fileNameToBytes(path).constData());
    return err;
}

// Creates `path` exclusively (never over an existing item) and writes `data`.
int writeNewFile(const QString &path, const QByteArray &data)
{
    return writeFileWith(path, data, O_CREAT | O_EXCL);
}

// Writes `data` under the first free name made of `base` and `extension` in `folder`; the
// path written, or empty with `err` set.
QString writeUnderFreeName(const QString &folder, const QString &base, const QString &extension,
                           const QByteArray &data, int &err)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = FreeNewItemPath(folder, base, extension);
        err = writeNewFile(path, data);
        if (err == 0)
            return path;
        if (err != EEXIST)
            return {};
    }
    return {};
}

// The URL and its title dropped by a browser: text/x-moz-url ("url\ntitle", UTF-16) first,
// then the first address of text/uri-list.
bool droppedUrl(const QMimeData &data, QUrl &url, QString &title)
{
    if (data.hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QByteArray raw = data.data(QStringLiteral("text/x-moz-url"));
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
        const QStringList lines = text.split(QLatin1Char('\n'));
        url = QUrl(lines.value(0).trimmed());
        title = lines.value(1).trimmed();
        if (url.isValid() && !url.isEmpty())
            return true;
    }
    if (data.hasUrls() && !data.urls().isEmpty()) {
        url = data.urls().constFirst();
        title.clear();
        return url.isValid() && !url.isEmpty();
    }
    return false;
}

// The first dropped content that is not text (nor our own item lists, nor Qt's internal data).
bool droppedContent(const QMimeData &data, QByteArray &content)
{
    for (const QString &format : data.formats()) {
        if (format.startsWith(QLatin1String("text/")) || format == PIDLListMimeType
            || format.startsWith(QLatin1String("application/x-qt-"))
            || format == QLatin1String("application/x-qabstractitemmodeldatalist"))
            continue;
        content = data.data(format);
        if (!content.isEmpty())
            return true;
    }
    return false;
}

void showDropError(int err)
{
    AppMessageBox(GetSysErrorText(err), MB_ICONERROR | MB_OK);
}

// The column header reads folders' own detail columns through the shell namespace.
void wireFolderDetails()
{
    static const bool wired = [] {
        TFolderDetailsReader &reader = TQBColumnHeader::FolderDetails();
        reader.column = [](const ShellFolder &folder, int column, TFolderColumnInfo &out) {
            SHELLDETAILS details;
            quint32 state = 0;
            if (FAILED(folder.getDetailsOf(PIDL(), column, details)) || FAILED(folder.getDefaultColumnState(column, state)))
                return false;
            out.Title = details.str;
            out.Alignment = TQBColumnHeader::AlignmentOfFormat(details.fmt);
            out.State = state;
            out.CharCount = details.cxChar;
            return true;
        };
        // Sizes read as in every other pane ("10 B", not "10 bytes").
        detailSizeText() = [](qint64 bytes) { return FormatByteSize(quint8(FormatSize), double(bytes)); };
        reader.text = [](const ShellFolder &folder, const PIDL &child, int column, QString &out) {
            SHELLDETAILS details;
            if (FAILED(folder.getDetailsOf(child, column, details)))
                return false;
            out = details.str;
            return true;
        };
        return true;
    }();
    Q_UNUSED(wired);
}

} // namespace

const TThumbRequestFormats &UpDirThumbnail()
{
    return upDirThumbnailHolder();
}

void SetDragDataOfItems(QMimeData &data, const TIDListArray &fullPIDLs, const QStringList &paths)
{
    QList<QUrl> urls;
    QString moz;
    for (const QString &path : paths) {
        // The path's own bytes, percent-encoded: names that are not UTF-8 travel unchanged.
        const QUrl url = QUrl::fromEncoded("file://" + fileNameToBytes(path).toPercentEncoding("/"), QUrl::StrictMode);
        urls << url;
        moz += QString::fromLatin1(url.toEncoded()) + QLatin1Char('\n') + displayFileName(ExtractFileName(path))
               + QLatin1Char('\n');
    }
    if (!urls.isEmpty()) {
        data.setUrls(urls);
        moz.chop(1);
        data.setData(QStringLiteral("text/x-moz-url"),
                     QByteArray(reinterpret_cast<const char *>(moz.utf16()), moz.size() * 2));
    }
    data.setData(PIDLListMimeType, packPIDLs(fullPIDLs));
}

TIDListArray DragDataPIDLs(const QMimeData &data)
{
    if (data.hasFormat(PIDLListMimeType))
        return unpackPIDLs(data.data(PIDLListMimeType));
    // Files dragged from another program: the folder of the first one, then each file of this
    // machine that the namespace knows.
    TIDListArray items;
    for (const QUrl &url : data.urls()) {
        const QString path = pathOfFileUrl(url);
        const PIDL item = path.isEmpty() ? PIDL() : TryPathToPIDL(path);
        if (item.isNull())
            continue;
        if (items.isEmpty()) {
            const PIDL parent = TryPathToPIDL(ExtractFileDir(path));
            if (parent.isNull())
                continue;
            items << parent;
        }
        items << item;
    }
    return items;
}

// ---- TBaseFrmLVModel: the interface; what the concrete model must implement raises ----

TBaseFrmLVModel::TBaseFrmLVModel(QObject *parent) : QObject(parent) {}

namespace
{
constexpr qsizetype FreedBesideAbove = 2000; // records

// Frees the records; a big folder's beside the GUI thread (nothing refers to them any more), in a
// release that the process's end does not wait for.
void freeRecords(QList<PFSItem> owned)
{
    if (owned.size() < FreedBesideAbove) {
        qDeleteAll(owned);
        return;
    }
    releaseInBackground([owned = std::move(owned)](const std::atomic<bool> &abandoned) {
        for (qsizetype i = 0; i < owned.size(); ++i) {
            if (i % 1024 == 0 && abandoned)
                return;
            delete owned[i];
        }
        returnFreedMemoryLater();
    });
}

// The records among `items` that the model owns (the back-end's are its own to free). None as
// the process ends: the system takes its memory back whole, and a folder of a million records
// is not walked first while the window closes.
QList<PFSItem> ownedRecords(const QList<PFSItem> &items)
{
    if (ProcessEnding())
        return {};
    QList<PFSItem> owned;
    owned.reserve(items.size());
    for (PFSItem item : items)
        if (!item->SelfManaged)
            owned.push_back(item);
    return owned;
}
} // namespace

TBaseFrmLVModel::~TBaseFrmLVModel()
{
    freeRecords(ownedRecords(FItems));
}

#define QB_ABSTRACT(name) throw EAbstractError(name)

void TBaseFrmLVModel::SetAlternativeView(TfrmLVAlterBase *) { QB_ABSTRACT("SetAlternativeView"); }
void TBaseFrmLVModel::ClearFSItems() { QB_ABSTRACT("ClearFSItems"); }
void TBaseFrmLVModel::FillAlternativeView() { QB_ABSTRACT("FillAlternativeView"); }
int TBaseFrmLVModel::CompareFSItems(PFSItem, PFSItem) { QB_ABSTRACT("CompareFSItems"); }
void TBaseFrmLVModel::SetSortOrderAsc(bool) { QB_ABSTRACT("SetSortOrderAsc"); }
void TBaseFrmLVModel::SetbSortFolders(bool) { QB_ABSTRACT("SetbSortFolders"); }
void TBaseFrmLVModel::SetSortColumnIndex(int) { QB_ABSTRACT("SetSortColumnIndex"); }
void TBaseFrmLVModel::SortItems() { QB_ABSTRACT("SortItems"); }
bool TBaseFrmLVModel::ItemMatchesFilter(const WIN32_FIND_DATAW &, const TFilterAttributes &) { QB_ABSTRACT("ItemMatchesFilter"); }
void TBaseFrmLVModel::GetItemColumnText(PFSItem, int, QString &) { QB_ABSTRACT("GetItemColumnText"); }
void TBaseFrmLVModel::GetItemColumnDate(PFSItem, int, FILETIME &) { QB_ABSTRACT("GetItemColumnDate"); }
qint64 TBaseFrmLVModel::GetItemColumnSize(PFSItem, int) { QB_ABSTRACT("GetItemColumnSize"); }
void TBaseFrmLVModel::NotifyThumbGenerated(PFSItem) { QB_ABSTRACT("NotifyThumbGenerated"); }
void TBaseFrmLVModel::NotifyIconGenerated(PFSItem) { QB_ABSTRACT("NotifyIconGenerated"); }
void TBaseFrmLVModel::InitFS(TfrmLVSyncsManager *, QObject *) { QB_ABSTRACT("InitFS"); }
void TBaseFrmLVModel::CloseFS() { QB_ABSTRACT("CloseFS"); }
bool TBaseFrmLVModel::SetPath(const QString &, bool) { QB_ABSTRACT("SetPath"); }
bool TBaseFrmLVModel::SetPath(const PIDL &, const PIDL &, int) { QB_ABSTRACT("SetPath"); }
void TBaseFrmLVModel::ReReadSource() { QB_ABSTRACT("ReReadSource"); }
PFSItem TBaseFrmLVModel::GetFSItemFocused() { QB_ABSTRACT("GetFSItemFocused"); }
PFSItem TBaseFrmLVModel::GetFSItem(int) { QB_ABSTRACT("GetFSItem"); }
PFSItem TBaseFrmLVModel::GetFSItem(const PIDL &) { QB_ABSTRACT("GetFSItem"); }
QString TBaseFrmLVModel::GetItemName(bool) { QB_ABSTRACT("GetItemName"); }
QString TBaseFrmLVModel::GetItemName(int, bool) { QB_ABSTRACT("GetItemName"); }
QString TBaseFrmLVModel::GetItemName(PFSItem, bool) { QB_ABSTRACT("GetItemName"); }
TColor TBaseFrmLVModel::GetItemTextColor(int) { QB_ABSTRACT("GetItemTextColor"); }
void TBaseFrmLVModel::ReturnSelectionStats(qint64 &, qint64 &, qint64 &, qint64 &, qint64 &, qint64 &) { QB_ABSTRACT("ReturnSelectionStats"); }
bool TBaseFrmLVModel::ColumnIsDate(int) { QB_ABSTRACT("ColumnIsDate"); }
bool TBaseFrmLVModel::ColumnIsSize(int) { QB_ABSTRACT("ColumnIsSize"); }
bool TBaseFrmLVModel::ColumnsAreShell() { QB_ABSTRACT("ColumnsAreShell"); }
void TBaseFrmLVModel::SortList(int) { QB_ABSTRACT("SortList"); }
int TBaseFrmLVModel::ComparePIDLs(int, const PIDL &, const PIDL &) { QB_ABSTRACT("ComparePIDLs"); }
bool TBaseFrmLVModel::SetFocusedItem(int, bool) { QB_ABSTRACT("SetFocusedItem"); }
bool TBaseFrmLVModel::SetFocusedByPidl(const PIDL &) { QB_ABSTRACT("SetFocusedByPidl"); }
bool TBaseFrmLVModel::SetFocusedByFileName(const QString &) { QB_ABSTRACT("SetFocusedByFileName"); }
bool TBaseFrmLVModel::SetFocusedByCaption(const QString &) { QB_ABSTRACT("SetFocusedByCaption"); }
bool TBaseFrmLVModel::SetFocusedByFullPath(const QString &) { QB_ABSTRACT("SetFocusedByFullPath"); }
int TBaseFrmLVModel::FindLVIndexByCaption(const QString &) { QB_ABSTRACT("FindLVIndexByCaption"); }
int TBaseFrmLVModel::FindLVIndexByFileName(const QString &) { QB_ABSTRACT("FindLVIndexByFileName"); }
void TBaseFrmLVModel::DeselectAll() { QB_ABSTRACT("DeselectAll"); }
void TBaseFrmLVModel::SelectAll(bool) { QB_ABSTRACT("SelectAll"); }
void TBaseFrmLVModel::InvertSelection() { QB_ABSTRACT("InvertSelection"); }
void TBaseFrmLVModel::DeselectByFilter() { QB_ABSTRACT("DeselectByFilter"); }
void TBaseFrmLVModel::SelectByFilter() { QB_ABSTRACT("SelectByFilter"); }
void TBaseFrmLVModel::InitFSItems(int, int) { QB_ABSTRACT("InitFSItems"); }
void TBaseFrmLVModel::ListviewGetText(int, int, QString &, quint8) { QB_ABSTRACT("ListviewGetText"); }
void TBaseFrmLVModel::ListviewGetImageIndex(int, int, bool, bool &, int &) { QB_ABSTRACT("ListviewGetImageIndex"); }
void TBaseFrmLVModel::ListViewDblClick() { QB_ABSTRACT("ListViewDblClick"); }
void TBaseFrmLVModel::ListViewKeyDown(int &, TShiftState) { QB_ABSTRACT("ListViewKeyDown"); }
void TBaseFrmLVModel::Back() { QB_ABSTRACT("Back"); }
bool TBaseFrmLVModel::GenerateThumbnail(int, bool) { QB_ABSTRACT("GenerateThumbnail"); }
void TBaseFrmLVModel::CreateRightIcone(int) { QB_ABSTRACT("CreateRightIcone"); }
void TBaseFrmLVModel::GetHintText(int, QString &) { QB_ABSTRACT("GetHintText"); }
bool TBaseFrmLVModel::RenameItem(int, const QString &) { QB_ABSTRACT("RenameItem"); }
bool TBaseFrmLVModel::IsItemRenamable(int) { QB_ABSTRACT("IsItemRenamable"); }
QString TBaseFrmLVModel::GetDisplaynameForRenaming(int) { QB_ABSTRACT("GetDisplaynameForRenaming"); }
QString TBaseFrmLVModel::CreateShortcut(int, const QString &, const QString &) { QB_ABSTRACT("CreateShortcut"); }
int TBaseFrmLVModel::ContextMenuPopup(const QPoint &, bool, const TNotifyEvent &) { QB_ABSTRACT("ContextMenuPopup"); }
void TBaseFrmLVModel::ShowProperties(bool) { QB_ABSTRACT("ShowProperties"); }
bool TBaseFrmLVModel::CanCreateDir() { QB_ABSTRACT("CanCreateDir"); }
bool TBaseFrmLVModel::CreateNewDir(const QString &, const QString &) { QB_ABSTRACT("CreateNewDir"); }
bool TBaseFrmLVModel::DirSize(int) { QB_ABSTRACT("DirSize"); }
void TBaseFrmLVModel::GetItemCapabilities(int, bool &, bool &, bool &, bool &, bool &, bool &) { QB_ABSTRACT("GetItemCapabilities"); }
bool TBaseFrmLVModel::LaunchFileOperation(const PIDL &, const TNotifyEvent &, const TNotifyEvent &, const TNotifyEvent &,
                                          const TIDListArray &, TOperationBetweenFrames, TShiftState, bool, bool)
{
    QB_ABSTRACT("LaunchFileOperation");
}
bool TBaseFrmLVModel::LaunchFileOperation(const PIDL &, const TNotifyEvent &, const TNotifyEvent &, const TNotifyEvent &,
                                          TOperationBetweenFrames, bool, bool)
{
    QB_ABSTRACT("LaunchFileOperation");
}
void TBaseFrmLVModel::GetDropEffectOnPath(const TDropComboTarget *, int &, TShiftState, const QPoint &) { QB_ABSTRACT("GetDropEffectOnPath"); }
void TBaseFrmLVModel::GetDropEffectOnItem(const TDropComboTarget *, int, int &, TShiftState, const QPoint &) { QB_ABSTRACT("GetDropEffectOnItem"); }
void TBaseFrmLVModel::CutItemsToClipboard() { QB_ABSTRACT("CutItemsToClipboard"); }
void TBaseFrmLVModel::CopyItemsToClipboard() { QB_ABSTRACT("CopyItemsToClipboard"); }
void TBaseFrmLVModel::PasteItemFromClipboard() { QB_ABSTRACT("PasteItemFromClipboard"); }
void TBaseFrmLVModel::BeginDrag(TDropPIDLSource *) { QB_ABSTRACT("BeginDrag"); }
void TBaseFrmLVModel::DoDrop(const TDropComboTarget *, TShiftState, const QPoint &, int &, bool, const TNotifyEvent &,
                             const TNotifyEvent &, const TNotifyEvent &)
{
    QB_ABSTRACT("DoDrop");
}
QStringList TBaseFrmLVModel::DoDropDataNoPIDL(const TDropComboTarget *, const PIDL &) { QB_ABSTRACT("DoDropDataNoPIDL"); }
int TBaseFrmLVModel::DragOverWichItem() { QB_ABSTRACT("DragOverWichItem"); }
void TBaseFrmLVModel::DoDragOver(const TDropComboTarget *, TShiftState, const QPoint &, int &) { QB_ABSTRACT("DoDragOver"); }
void TBaseFrmLVModel::DoDragLeave() { QB_ABSTRACT("DoDragLeave"); }
void TBaseFrmLVModel::DoDragSourceOnDrop(QObject *, TDragType, bool &) { QB_ABSTRACT("DoDragSourceOnDrop"); }
bool TBaseFrmLVModel::IsThisPathRelative(QString &) { QB_ABSTRACT("IsThisPathRelative"); }
bool TBaseFrmLVModel::IsThisPathAbsolute(QString &) { QB_ABSTRACT("IsThisPathAbsolute"); }
bool TBaseFrmLVModel::IsPathStillAvailable() { QB_ABSTRACT("IsPathStillAvailable"); }
void TBaseFrmLVModel::WMCommonThreadCallback(TWMThreadRequest &) { QB_ABSTRACT("WMCommonThreadCallback"); }
bool TBaseFrmLVModel::EnumeratePIDL(const PIDL &, bool, bool, TIDListArray &) { QB_ABSTRACT("EnumeratePIDL"); }
bool TBaseFrmLVModel::EnumeratePath(const QString &, bool, bool, bool, QStringList &) { QB_ABSTRACT("EnumeratePath"); }
bool TBaseFrmLVModel::HasSubFolder(const QString &) { QB_ABSTRACT("HasSubFolder"); }
void TBaseFrmLVModel::SetUpDirIcons(const QString &, const QString &) { QB_ABSTRACT("SetUpDirIcons"); }
void TBaseFrmLVModel::LanguageHasChanged() { QB_ABSTRACT("LanguageHasChanged"); }

#undef QB_ABSTRACT

// ---- TCommonFrmLVModel ----

TCommonFrmLVModel::TCommonFrmLVModel(QObject *parent) : TBaseFrmLVModel(parent)
{
    wireFolderDetails();
}

TCommonFrmLVModel::~TCommonFrmLVModel()
{
    const bool shown = AlternativeViewShowsThis();
    ClearFSItems();
    if (shown)
        FAlternativeView->CurrentSource = nullptr; // the view must not name a model that is gone
}

void TCommonFrmLVModel::SetAlternativeView(TfrmLVAlterBase *Value)
{
    FAlternativeView = Value;
}

bool TCommonFrmLVModel::AlternativeViewShowsThis() const
{
    return FAlternativeView && FAlternativeView->CurrentSource == this;
}

int TCommonFrmLVModel::ViewItemsCount() const
{
    return LVSync ? LVSync->ItemsCount() : Count();
}

int TCommonFrmLVModel::ViewFocusedIndex() const
{
    return LVSync ? LVSync->FocusedItemIndex() : (FocusedIndex >= 0 && FocusedIndex < Count() ? FocusedIndex : -1);
}

void TCommonFrmLVModel::ClearFSItems()
{
    if (AlternativeViewShowsThis())
        FAlternativeView->Clear();
    // A model that owns every record hands the list over as it is: sorting out the back-end's
    // records would touch each of a million records on the GUI thread.
    QList<PFSItem> owned = OwnsEveryRecord() && !ProcessEnding() ? std::exchange(FItems, {}) : ownedRecords(FItems);
    FItems.clear();
    SelectionChanged();
    BoldedListItem = nullptr; // it pointed into the records being freed
    freeRecords(std::move(owned));
}

void TCommonFrmLVModel::FillAlternativeView()
{
    if (!FAlternativeView)
        return;
    SelectionChanged(); // the view is given the selection again at the next ask
    FAlternativeView->CurrentSource = this;
    FAlternativeView->BeginUpdate();
    FAlternativeView->Clear();
    // A view that reads only the items it shows takes the list at once, through the model as
    // long as it lives (the model fills it again whenever its list changes).
    const QPointer<TCommonFrmLVModel> model(this);
    const bool taken = FAlternativeView->TakeItems(int(FItems.size()), [model](int i) -> PFSItem {
        return model && i >= 0 && i < model->FItems.size() ? model->FItems[i] : nullptr;
    });
    const qsizetype count = taken ? 0 : FItems.size();
    if (!taken)
        FAlternativeView->ReserveItems(int(count));
    for (qsizetype i = 0; i < count; ++i) {
        // A sorted list's records lie scattered in memory: what the view reads of them is
        // fetched a few records ahead (the record, then its name's storage).
        if (i + 16 < count) {
            __builtin_prefetch(&FItems[i + 16]->DisplayName);
            __builtin_prefetch(&FItems[i + 16]->FileData.ftLastWriteTime);
        }
        if (i + 8 < count)
            __builtin_prefetch(FItems[i + 8]->DisplayName.data_ptr().d_ptr());
        FAlternativeView->AddItem(FItems[i]);
    }
    // The view starts on the list's cursor, not on its first item: told within the update, so
    // that it stands there at once (a list filled again keeps its item, without a glide).
    if (const int focused = ViewFocusedIndex(); focused >= 0 && focused < Count())
        FAlternativeView->SetFocusedItem(focused);
    FAlternativeView->EndUpdate();
}

void TCommonFrmLVModel::SetSortOrderAsc(bool Value)
{
    FSortOrderAsc = Value;
}

void TCommonFrmLVModel::SetbSortFolders(bool Value)
{
    FbSortFolders = Value;
}

void TCommonFrmLVModel::SetSortColumnIndex(int Value)
{
    FSortColumnIndex = Value;
}

int TCommonFrmLVModel::CompareFSItems(PFSItem Item1, PFSItem Item2)
{
    if (!Item1 || !Item2 || Item1 == Item2)
        return 0;
    const int c1 = orderClass(*Item1, PathIsVirtualFolder), c2 = orderClass(*Item2, PathIsVirtualFolder);
    if (c1 != c2)
        return c1 < c2 ? -1 : 1;
    auto compareTexts = [this](const QString &a, const QString &b) {
        return FSortWithLogicalOrder ? compareLogical(a, b) : compareLocale(a, b);
    };
    const bool inComputer = FullPIDL == ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer);
    if (!FbSortFolders && !inComputer && Item1->IsFolder && Item2->IsFolder)
        return compareTexts(Item1->DisplayName, Item2->DisplayName);
    const int column = FSortColumnIndex;
    int k = 0;
    if (ColumnsAreShell()) {
        k = ComparePIDLs(column, Item1->ID(), Item2->ID());
    } else if (ColumnIsDate(column)) {
        FILETIME t1, t2;
        GetItemColumnDate(Item1, column, t1);
        GetItemColumnDate(Item2, column, t2);
        k = signU64(t1.value(), t2.value());
    } else if (ColumnIsSize(column)) {
        k = sign64(GetItemColumnSize(Item1, column), GetItemColumnSize(Item2, column));
    } else {
        QString s1, s2;
        GetItemColumnText(Item1, column, s1);
        GetItemColumnText(Item2, column, s2);
        k = compareTexts(s1, s2);
    }
    if (!FSortOrderAsc)
        k = -k;
    if (k == 0 && column != 0) {
        QString n1, n2;
        GetItemColumnText(Item1, 0, n1);
        GetItemColumnText(Item2, 0, n2);
        k = compareTexts(n1, n2);
    }
    return k;
}

void TCommonFrmLVModel::PrepareSortColumn(int column)
{
    if (column != 0 && Count() > 0)
        InitFSItems(0, Count() - 1);
}

std::vector<int> ListSortOrder(const TListSortInput &in)
{
    const int n = in.count;
    std::vector<int> order(size_t(std::max(0, n)));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    if (n >= 2) {
        const int column = in.column;
        const SortKeyArena::Order textOrder = in.logical ? SortKeyArena::Logical : SortKeyArena::Plain;
        SortKeyArena arena(textOrder);
        // The names' keys apart from the others': made together, they may take the quick route.
        const bool namesMade = in.madeNameKeys && in.madeNameKeys->size() == n &&
                               in.madeNameKeys->order() == textOrder && !in.shellColumns;
        std::optional<SortKeyArena> ownNames;
        if (!namesMade)
            ownNames.emplace(textOrder);
        SortKeyArena &names = namesMade ? *in.madeNameKeys : *ownNames;
        const bool keepFolderNames = in.keepFolderNames;
        const bool asc = in.asc;

        // Keys of the name column and of display names, made once, when first needed.
        TLargeArray<int> nameKeys(static_cast<size_t>(n), -1);
        TLargeArray<int> captionKeys(static_cast<size_t>(n), -1);
        auto nameKey = [&](int index) {
            int &slot = nameKeys[size_t(index)];
            if (slot < 0)
                slot = names.add(in.columnText(index, 0));
            return slot;
        };
        auto captionKey = [&](int index) {
            int &slot = captionKeys[size_t(index)];
            if (slot < 0)
                slot = arena.add(in.caption(index));
            return slot;
        };
        auto nameBytes = [&](int a, int b) { return compareNameBytes(in.columnText(a, 0), in.columnText(b, 0)); };

        // Ties of other columns are decided by the names: their keys are made in the same pass
        // as the column's (in list order, one record after the other), since types and
        // attributes have few values and sizes and dates repeat in many folders; a sort by
        // another column then costs about what a sort by name costs.
        const bool namesForTies = column != 0 && !in.shellColumns;
        // A large sort allowed several threads builds and sorts its entries in parts, where each
        // entry's keys are made without touching what the others share: names' keys all made
        // at once, and a column of names, dates or sizes.
        const int parts = in.textThreads > 1 && !in.shellColumns && n >= PartedSortSize &&
                                  (column == 0 || in.dateColumn || in.sizeColumn)
                              ? std::min(in.textThreads, 16)
                              : 1;
        if (namesMade) {
            for (int i = 0; i < n; ++i)
                nameKeys[size_t(i)] = i;
        } else if (in.textThreads > 1 && !in.shellColumns) {
            const int first = names.addMany(n, [&](int i) { return in.columnText(i, 0); }, in.textThreads);
            for (int i = 0; i < n; ++i)
                nameKeys[size_t(i)] = first + i;
        }

        // The order of two entries of the same class, with the key of the sort column compared by `byKey`.
        // `ties` (std::true_type or std::false_type): whether equal keys are told apart by the names.
        auto sortBy = [&](auto makeKey, auto byKey, auto ties) {
            using Key = decltype(makeKey(0));
            constexpr bool withTies = decltype(ties)::value;
            using Entry = std::conditional_t<withTies, SortEntryWithTies<Key>, SortEntry<Key>>;
            TLargeArray<Entry> entries(static_cast<size_t>(n));
            const auto build = [&](int from, int to) {
                for (int i = from; i < to; ++i) {
                    Entry &e = entries[size_t(i)];
                    e.index = i;
                    e.cls = in.orderClass(i);
                    e.folder = in.isFolder(i);
                    e.key = makeKey(i);
                    if constexpr (withTies) {
                        if (namesForTies) {
                            e.nameId = nameKey(i);
                            e.namePrefix = names.prefix(e.nameId);
                        }
                    }
                }
            };
            if (parts > 1) {
                runInParts(parts, n, build);
                // Folders kept by their names compare their captions' keys: made here, so that
                // the parts' sorts only read the arena.
                if (keepFolderNames)
                    for (const Entry &e : entries)
                        if (e.folder)
                            captionKey(e.index);
            } else {
                build(0, n);
            }
            auto byName = [&](const Entry &a, const Entry &b) {
                if constexpr (withTies) {
                    for (const Entry *e : {&a, &b}) {
                        if (e->nameId < 0) {
                            e->nameId = nameKey(e->index);
                            e->namePrefix = names.prefix(e->nameId);
                        }
                    }
                    if (!(a.namePrefix == b.namePrefix))
                        return a.namePrefix < b.namePrefix ? -1 : 1;
                    return names.compare(a.nameId, b.nameId);
                } else {
                    return 0;
                }
            };
            const auto before = [&](const Entry &a, const Entry &b) {
                if (a.cls != b.cls)
                    return a.cls < b.cls;
                int k = 0;
                if (keepFolderNames && a.folder && b.folder) {
                    k = arena.compare(captionKey(a.index), captionKey(b.index));
                } else {
                    k = byKey(a, b);
                    if (!asc)
                        k = -k;
                    if (k == 0 && column != 0)
                        k = byName(a, b);
                }
                if (k == 0)
                    k = nameBytes(a.index, b.index); // names equal in the collation: by their bytes
                if (k == 0)
                    return a.index < b.index; // one order whatever the parts
                return k < 0;
            };
            if (parts > 1) {
                // Each part sorted on a thread of its own, then the sorted runs merged two by two
                // into a second list, and back (a list this large is a mapping of its own: it
                // leaves no room behind in the heap).
                runInParts(parts, n, [&](int from, int to) {
                    std::sort(entries.begin() + from, entries.begin() + to, before);
                });
                TLargeArray<Entry> merged(entries.size());
                const auto bound = [&](int part) { return qint64(n) * std::min(part, parts) / parts; };
                for (int width = 1; width < parts; width *= 2) {
                    for (int part = 0; part < parts; part += 2 * width) {
                        const auto from = bound(part), middle = bound(part + width), to = bound(part + 2 * width);
                        std::merge(entries.begin() + from, entries.begin() + middle, entries.begin() + middle,
                                   entries.begin() + to, merged.begin() + from, before);
                    }
                    entries.swap(merged);
                }
            } else {
                std::sort(entries.begin(), entries.end(), before);
            }
            for (int i = 0; i < n; ++i)
                order[size_t(i)] = entries[size_t(i)].index;
        };

        if (in.shellColumns) {
            sortBy([](int) { return 0; }, [&](const auto &a, const auto &b) { return in.compareShell(a.index, b.index); },
                   std::true_type{});
        } else if (in.dateColumn) {
            sortBy([&](int i) { return in.date(i); }, [](const auto &a, const auto &b) { return signU64(a.key, b.key); },
                   std::true_type{});
        } else if (in.sizeColumn) {
            sortBy([&](int i) { return in.size(i); },
                   [](const auto &a, const auto &b) { return sign64(a.key, b.key); }, std::true_type{});
        } else {
            // Texts other than names repeat (types, attributes) and mostly share their storage:
            // one key per distinct storage, the last one at hand. The texts are kept so that no
            // storage is freed and reused for another text during the sort.
            QHash<const QChar *, int> keyOfText;
            QList<QString> keptTexts;
            const QChar *lastText = nullptr;
            int lastKey = -1;
            auto textKey = [&](int i) {
                if (column == 0) {
                    const int key = nameKey(i);
                    return TextKey{names.prefix(key), key};
                }
                const QString text = in.columnText(i, column);
                int key = -1;
                if (text.isEmpty()) {
                    key = arena.add(text);
                } else if (text.constData() == lastText) {
                    key = lastKey;
                } else {
                    auto it = keyOfText.constFind(text.constData());
                    if (it != keyOfText.constEnd()) {
                        key = *it;
                    } else {
                        key = arena.add(text);
                        keyOfText.insert(text.constData(), key);
                        keptTexts.append(text);
                    }
                    lastText = text.constData();
                    lastKey = key;
                }
                return TextKey{arena.prefix(key), key};
            };
            const SortKeyArena &textKeys = column == 0 ? names : arena;
            auto byTextKey = [&](const auto &a, const auto &b) {
                if (!(a.key.prefix == b.key.prefix))
                    return a.key.prefix < b.key.prefix ? -1 : 1;
                return textKeys.compare(a.key.id, b.key.id);
            };
            if (column == 0)
                sortBy(textKey, byTextKey, std::false_type{});
            else
                sortBy(textKey, byTextKey, std::true_type{});
        }
    }
    return order;
}

int ListOrderClass(const TFSItem &item, bool locationIsVirtual)
{
    return orderClass(item, locationIsVirtual);
}

void TCommonFrmLVModel::SortItems()
{
    const int n = Count();
    if (n >= 2) {
        const int column = FSortColumnIndex;
        PrepareSortColumn(column);
        TListSortInput in;
        in.count = n;
        in.column = column;
        in.asc = FSortOrderAsc;
        in.logical = FSortWithLogicalOrder;
        in.keepFolderNames = !FbSortFolders && FullPIDL != ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer);
        in.shellColumns = ColumnsAreShell();
        in.dateColumn = !in.shellColumns && ColumnIsDate(column);
        in.sizeColumn = !in.shellColumns && !in.dateColumn && ColumnIsSize(column);
        in.orderClass = [&](int i) { return orderClass(*FItems.at(i), PathIsVirtualFolder); };
        in.isFolder = [&](int i) { return FItems.at(i)->IsFolder; };
        in.columnText = [&](int i, int c) {
            QString text;
            GetItemColumnText(FItems.at(i), c, text);
            return text;
        };
        in.caption = [&](int i) { return FItems.at(i)->DisplayName; };
        in.date = [&](int i) {
            FILETIME t;
            GetItemColumnDate(FItems.at(i), column, t);
            return t.value();
        };
        in.size = [&](int i) { return GetItemColumnSize(FItems.at(i), column); };
        in.compareShell = [&](int a, int b) { return ComparePIDLs(column, FItems.at(a)->ID(), FItems.at(b)->ID()); };
        const std::vector<int> order = ListSortOrder(in);
        const QList<PFSItem> before = FItems;
        for (int i = 0; i < n; ++i)
            FItems[i] = before.at(order[size_t(i)]);
    }
    if (FAlternativeView)
        FillAlternativeView();
}

void TCommonFrmLVModel::RenumberItems()
{
    SelectionChanged(); // the list changed
    for (int i = 0; i < Count(); ++i)
        FItems[i]->IndexInList = i;
}

void TCommonFrmLVModel::SortList(int ColumnIndex)
{
    if (FItems.isEmpty())
        return;
    const PFSItem focused = (FocusedIndex >= 0 && FocusedIndex < Count()) ? FItems.at(FocusedIndex) : nullptr;
    const PIDL focusedPIDL = focused ? focused->FullID() : PIDL();
    SetSortColumnIndex(ColumnIndex);
    SortItems();
    SetHeaderIcon(ColumnIndex, FSortOrderAsc);
    RenumberItems();
    if (!focusedPIDL.isNull())
        SetFocusedByPidl(focusedPIDL);
}

bool TCommonFrmLVModel::ItemMatchesFilter(const WIN32_FIND_DATAW &FindData, const TFilterAttributes &Filter)
{
    if (Filter.bFilterOnFN && Filter.CurFilterFN.compare(this->Filter, Qt::CaseInsensitive) != 0)
        this->Filter = Filter.CurFilterFN;
    return qb::ItemMatchesFilter(FindData, Filter);
}

void TCommonFrmLVModel::NotifyThumbGenerated(PFSItem Item)
{
    // A list that shows icons only does not change with the thumbnail (the cover flow's wish).
    if (LVSync && LVSync->ShowsThumbnails())
        InvalidateNodeIcon(Item);
    if (AlternativeViewShowsThis())
        FAlternativeView->ThumbGenerated(Item);
}

void TCommonFrmLVModel::NotifyIconGenerated(PFSItem Item)
{
    InvalidateNodeIcon(Item);
    if (AlternativeViewShowsThis())
        FAlternativeView->IconGenerated(Item);
}

void TCommonFrmLVModel::InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator)
{
    FCanCalcDirSize = true;
    LVSync = LVSyncsManager;
    FThreadCallbackDestinator = ThreadCallbackDestinator;
    FilterAttrs.bFilterOnFN = false;
    FilterAttrs.bFilterOnModDate = false;
    FilterAttrs.bFilterOnCreatDate = false;
    FilterAttrs.bFilterOnLastAccDate = false;
    FilterAttrs.bFilterOnAttr = false;
    // No browser cache or history folder of the shell exists here.
    sTempInternetFiles.clear();
    sHistory.clear();
    sFontsDir = GetSpecialFolderPath(CSIDL_FONTS);
    DesktopPath = GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
    FSortOrderAsc = true;
    FSortWithLogicalOrder = true;
    PathIsVirtualFolder = true;
    FIsWindowsFS = true;
    BoldedListItem = nullptr;
}

void TCommonFrmLVModel::CloseFS() {}

PFSItem TCommonFrmLVModel::GetFSItemFocused()
{
    return GetFSItem(ViewFocusedIndex());
}

PFSItem TCommonFrmLVModel::GetFSItem(int ItemIdx)
{
    return ItemIdx >= 0 && ItemIdx < Count() ? FItems.at(ItemIdx) : nullptr;
}

PFSItem TCommonFrmLVModel::GetFSItem(const PIDL &pidl)
{
    for (PFSItem item : std::as_const(FItems)) {
        if (!pidl.isNull() && item->FullIDIs(pidl))
            return item;
    }
    return nullptr;
}

TColor TCommonFrmLVModel::GetItemTextColor(int ItemIndex)
{
    if (ItemIndex <= 0)
        return clNone;
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return clNone;
    if (item->TextColor == clNone && CustomizeColors) {
        for (const ColourRule &rule : colourRules()) {
            const bool hit = std::any_of(rule.patterns.begin(), rule.patterns.end(), [&](const NameMaskMatcher &m) {
                return m.matches(item->FileData.cFileName);
            });
            if (hit) {
                item->TextColor = rule.colour;
                break;
            }
        }
    }
    return item->TextColor;
}

void TCommonFrmLVModel::ReturnSelectionStats(qint64 &NbShellItems, qint64 &NbFiles, qint64 &NbFolders,
                                             qint64 &NbVirtuals, qint64 &SizeFiles, qint64 &SizeFolders)
{
    const bool feedView = AlternativeViewShowsThis();
    const auto &kept = m_selectionTotals;
    // The alternative view was given the selection at the walk that made the totals kept (a
    // view filled since then came with a change of the list).
    if (!(SelectionTotalsKept() && kept && kept->list == FItems.constData() &&
          kept->count == FItems.size() && kept->generation == FSelectionGeneration)) {
        SelectionTotals t;
        for (int i = 0; i < Count(); ++i) {
            const TFSItem &item = *FItems.at(i);
            if (feedView)
                FAlternativeView->SetSelectedItem(i, item.Selected);
            if (!item.Selected)
                continue;
            ++t.items;
            if (!item.IsFileSystem) {
                ++t.virtuals;
            } else if (item.IsFolder) {
                ++t.folders;
                if (item.LVSize >= 0)
                    t.sizeFolders += item.LVSize;
            } else {
                ++t.files;
                // A row not drawn yet has not filled its size in: the listing's is the same.
                if (item.LVSize >= 0)
                    t.sizeFiles += item.LVSize;
                else if (item.LVSize == LVSizeNotRead && item.FileData.dwFileAttributes != 0)
                    t.sizeFiles += item.FileData.fileSize();
                else
                    t.unknownSizes << item.FullPath();
            }
        }
        t.list = FItems.constData();
        t.count = FItems.size();
        t.generation = FSelectionGeneration;
        m_selectionTotals = std::move(t);
    }
    const SelectionTotals &t = *m_selectionTotals;
    NbShellItems = t.items;
    NbFiles = t.files;
    NbFolders = t.folders;
    NbVirtuals = t.virtuals;
    SizeFiles = t.sizeFiles;
    SizeFolders = t.sizeFolders;
    SelectedFilesOfUnknownSize = t.unknownSizes;
    NbrOfSelectedItems = NbShellItems;
}

bool TCommonFrmLVModel::SetFocusedItem(int Ind, bool ScrollToIt)
{
    if (FItems.isEmpty() || Ind < 0 || Ind >= Count() || Ind >= ViewItemsCount())
        return false;
    if (Ind != 0 && FItems.first()->IsUpDir)
        FItems.first()->Focused = false;
    if (PFSItem previous = GetFSItem(FocusedIndex))
        previous->Focused = false;
    FItems.at(Ind)->Focused = true;
    FocusedIndex = Ind;
    if (LVSync) {
        LVSync->SetFocusedItemIndex(Ind);
        if (ScrollToIt && LVSync->FocusedItemIndex() >= 0)
            LVSync->MakeVisible(Ind, false);
    }
    if (AlternativeViewShowsThis())
        FAlternativeView->SetFocusedItem(Ind);
    return true;
}

int TCommonFrmLVModel::FindIndex(const std::function<bool(const TFSItem &)> &matches) const
{
    for (int i = 0; i < Count(); ++i) {
        const TFSItem &item = *FItems.at(i);
        if (!item.IsUpDir && matches(item))
            return i;
    }
    return -1;
}

bool TCommonFrmLVModel::FocusFirstMatch(const std::function<bool(const TFSItem &)> &matches)
{
    SetFocusedItem(0, false);
    const int index = FindIndex(matches);
    return index >= 0 && SetFocusedItem(index, true);
}

// Names and paths compare exactly: equal texts are equal bytes, as the names are lossless.
bool TCommonFrmLVModel::SetFocusedByPidl(const PIDL &pidl)
{
    return FocusFirstMatch([&](const TFSItem &item) { return !pidl.isNull() && item.FullIDIs(pidl); });
}

bool TCommonFrmLVModel::SetFocusedByFileName(const QString &FileName)
{
    return FocusFirstMatch([&](const TFSItem &item) { return item.FileData.cFileName == FileName; });
}

bool TCommonFrmLVModel::SetFocusedByCaption(const QString &Caption)
{
    return FocusFirstMatch([&](const TFSItem &item) { return item.DisplayName == Caption; });
}

bool TCommonFrmLVModel::SetFocusedByFullPath(const QString &FullPath)
{
    return FocusFirstMatch([&](const TFSItem &item) { return item.FullPathIs(FullPath); });
}

int TCommonFrmLVModel::FindLVIndexByCaption(const QString &wCaption)
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems.at(i)->DisplayName == wCaption)
            return i;
    }
    return ViewFocusedIndex();
}

int TCommonFrmLVModel::FindLVIndexByFileName(const QString &wFilename)
{
    for (int i = 0; i < Count(); ++i) {
        if (FItems.at(i)->FileData.cFileName == wFilename)
            return i;
    }
    return ViewFocusedIndex();
}

void TCommonFrmLVModel::DeselectAll()
{
    SelectionChanged();
    for (PFSItem item : std::as_const(FItems))
        item->Selected = false;
}

void TCommonFrmLVModel::SelectAll(bool WithFolders)
{
    SelectionChanged();
    for (PFSItem item : std::as_const(FItems)) {
        if (item->IsFileSystem || PathIsVirtualFolder)
            item->Selected = WithFolders || !item->IsFolder;
    }
    if (!FItems.isEmpty() && FItems.first()->IsUpDir)
        FItems.first()->Selected = false;
}

void TCommonFrmLVModel::InvertSelection()
{
    SelectionChanged();
    for (PFSItem item : std::as_const(FItems))
        item->Selected = !item->Selected;
    if (!FItems.isEmpty() && FItems.first()->IsUpDir)
        FItems.first()->Selected = false;
}

bool TCommonFrmLVModel::MatchesSelectionFilter(const TFSItem &item)
{
    return !item.IsUpDir && !item.IsFolder && ItemMatchesFilter(item.FileData, SelectionAttrs);
}

void TCommonFrmLVModel::DeselectByFilter()
{
    SelectionChanged();
    for (PFSItem item : std::as_const(FItems)) {
        if (MatchesSelectionFilter(*item))
            item->Selected = false;
    }
}

void TCommonFrmLVModel::SelectByFilter()
{
    SelectionChanged();
    for (PFSItem item : std::as_const(FItems)) {
        if (item->FileData.dwFileAttributes != 0 && MatchesSelectionFilter(*item))
            item->Selected = true;
    }
}

void TCommonFrmLVModel::ListviewGetImageIndex(int Index, int Column, bool Overlay, bool &vGhosted, int &vImageIndex)
{
    if (Column != 0)
        return;
    PFSItem item = GetFSItem(Index);
    if (!item)
        return;
    if (item->ImageIndex == -1)
        CreateRightIcone(Index);
    vImageIndex = Overlay ? item->OverlayIndex : item->ImageIndex;
    vGhosted = item->IsGhosted;
}

void TCommonFrmLVModel::CreateRightIcone(int) {}

QString TCommonFrmLVModel::DroppedBaseName(const QString &title, const QString &extension)
{
    QString base = ReplaceInvalidFileNameChars(title);
    const int room = MaxNameBytes - NumberingRoom - int(fileNameToBytes(extension).size());
    base = cutToBytes(base, std::max(room, 1));
    if (base.trimmed().isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

QStringList TCommonFrmLVModel::DoDropDataNoPIDL(const TDropComboTarget *Target, const PIDL &TargetID)
{
    if (!Target)
        return {};
    QByteArray content;
    QUrl url;
    QString title;
    const bool hasContent = droppedContent(*Target, content);
    if (!hasContent && !droppedUrl(*Target, url, title))
        return {}; // nothing this drop can write
    const QString folder = GetPIDLParsingName(TargetID);
    if (folder.isEmpty() || !isFolderPath(folder)) {
        showDropError(ENOTDIR);
        return {};
    }
    int err = 0;
    QString written;
    if (!hasContent) {
        QString base = DroppedBaseName(title, QStringLiteral(".url"));
        if (base.isEmpty())
            base = DroppedBaseName(url.toString().left(128), QStringLiteral(".url"));
        if (base.isEmpty())
            base = QStringLiteral("url");
        const QByteArray text = "[InternetShortcut]\r\nURL=" + url.toEncoded() + "\r\n";
        written = writeUnderFreeName(folder, base, QStringLiteral(".url"), text, err);
    } else {
        // Dropped content carries no name here: it gets a new name of its own beside the others.
        written = GetTempFileNameIn(folder, QStringLiteral("QB_"));
        if (!written.startsWith(IncludeTrailingPathDelimiter(folder))) {
            err = EACCES;
            written.clear();
        } else {
            err = writeFileWith(written, content, O_TRUNC); // the empty file just made for it
            if (err != 0)
                written.clear();
        }
    }
    if (written.isEmpty()) {
        showDropError(err != 0 ? err : EIO);
        return {};
    }
    return {written};
}

int TCommonFrmLVModel::DragOverWichItem()
{
    return BoldedListItem ? BoldedListItem->IndexInList : -1;
}

void TCommonFrmLVModel::ClearBoldedItem()
{
    if (!BoldedListItem)
        return;
    PFSItem item = BoldedListItem;
    item->Bolded = false;
    TFSItemExtras &extras = item->Extras();
    extras.LastDropEffect = -1;
    extras.LastShiftState = {};
    BoldedListItem = nullptr;
    InvalidateNodeIcon(item);
}

void TCommonFrmLVModel::DoDragOver(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point,
                                   int &Effect)
{
    const int row = LVSync ? LVSync->GetItemAt(Point.x(), Point.y()) : -1;
    PFSItem item = GetFSItem(row);
    if (!item) {
        if (!BoldedListItem && FDraggingOverListDropEffect != -1 && FDraggingOverListShiftState == ShiftState) {
            Effect = FDraggingOverListDropEffect;
            return;
        }
        ClearBoldedItem();
        GetDropEffectOnPath(DDTarget, Effect, ShiftState, Point);
        FDraggingOverListDropEffect = Effect;
        FDraggingOverListShiftState = ShiftState;
        Effect |= DropEffectComputed;
        return;
    }
    if (item == BoldedListItem && item->Bolded && item->ExtrasOrNone().LastShiftState == ShiftState) {
        Effect = item->ExtrasOrNone().LastDropEffect;
        return;
    }
    if (BoldedListItem && BoldedListItem != item) {
        BoldedListItem->Bolded = false;
        InvalidateNodeIcon(BoldedListItem);
        BoldedListItem = nullptr;
    }
    BoldedListItem = item;
    GetDropEffectOnItem(DDTarget, row, Effect, ShiftState, Point);
    item->Bolded = Effect != 0;
    item->Extras().LastDropEffect = Effect;
    item->Extras().LastShiftState = ShiftState;
    InvalidateNodeIcon(item);
    Effect |= DropEffectComputed;
}

void TCommonFrmLVModel::DoDragLeave()
{
    ClearBoldedItem();
    FDraggingOverListDropEffect = -1;
    FDraggingOverListShiftState = {};
}

void TCommonFrmLVModel::SetUpDirIcons(const QString &UpIcon16, const QString &UpIcon256)
{
    if (!UpDirIconLoaded) {
        if (!UpIcon16.isEmpty() && isFilePath(UpIcon16)) {
            UpDirIconIndex = GetSysIconIndexOfPath(UpIcon16);
            UpDirIconLoaded = true;
        } else {
            // Until a picture is given, the icon theme's "up" arrow.
            UpDirIconIndex = IconRegistry::instance().indexOfIconNames({QStringLiteral("go-up"), QStringLiteral("folder")});
        }
    }
    if (!UpIcon256.isEmpty() && isFilePath(UpIcon256)) {
        TThumbRequestFormats &holder = upDirThumbnailHolder();
        holder.SetBitmap(QImage());
        holder.AllowIcon = true;
        holder.Height = ThumbnailSize;
        holder.Width = ThumbnailSize;
        // The desktop's thumbnails know pictures it has seen; the program's own picture file is
        // otherwise read as the image it is.
        if (!ExtractThumbnailFromPath(UpIcon256, holder) || !holder.HasBitmap()) {
            QString sizeText;
            ExtractImageFileThumbnail(UpIcon256, sizeText, holder);
        }
    }
}

void TCommonFrmLVModel::SetHeaderIcon(int ColumnIndex, bool bSortOrderAsc)
{
    if (LVSync)
        LVSync->SetSortingHeaderIcon(ColumnIndex, bSortOrderAsc ? FImageSortAscIdx : FImageSortDescIdx);
}

void TCommonFrmLVModel::InvalidateNodeIcon(PFSItem FSItem)
{
    if (LVSync && FSItem)
        LVSync->RepaintItem(FSItem->IndexInList);
}

// ---- TCommonNonWinFSFrmLVModel ----

TCommonNonWinFSFrmLVModel::TCommonNonWinFSFrmLVModel(QObject *parent) : TCommonFrmLVModel(parent) {}

void TCommonNonWinFSFrmLVModel::CloseNonWinFSHandler()
{
    throw EAbstractError("CloseNonWinFSHandler");
}

bool TCommonNonWinFSFrmLVModel::ExtractFilesSelected(const QString &, bool, bool, bool, bool)
{
    throw EAbstractError("ExtractFilesSelected");
}

bool TCommonNonWinFSFrmLVModel::ExtractFSItem(PFSItem, const QString &, bool, bool, bool)
{
    throw EAbstractError("ExtractFSItem");
}

bool TCommonNonWinFSFrmLVModel::ExtractItems(const QStringList &, const QString &, bool, bool, bool)
{
    throw EAbstractError("ExtractItems");
}

} // namespace qb
