// SPDX-License-Identifier: GPL-3.0-or-later
// The shell-namespace model: opening on a worker, batches, re-reads, completion of rows, icons,
// thumbnails, texts and columns.
#include "models/frmLVShellModel.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "common/libShellLink.h"
#include "common/uOpenWithImageViewer.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <deque>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qb {

namespace {

const CatalogueTexts frmLVShellModelTexts{
    {"QBListDirType", "[folder]"},
    {"QBListUpDirType", "[up]"},
    {"QBListParentFolder", "Go to parent folder"},
    {"QBListCompressedHint", "Compressed (Size on disk is %s)"},
    {"QBListPathNotFound", "The location cannot be opened:\r\n%s\r\n%s"},
    {"QBListCannotEnter", "Cannot open %s: %s"},
};

QString shellModelText(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

// Runs `call` on the GUI thread later, unless the application is gone.
void shellModelPostToGui(std::function<void()> call)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

bool isFileSystemFolderPlace(ShellFolder::Place place)
{
    using P = ShellFolder::Place;
    return place == P::Home || place == P::Volume || place == P::FileSystem || place == P::TrashItem;
}

// Threads that read the status of a large folder's entries together.
const int ListingThreads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);

// Children whose records are made together by several threads.
constexpr int ParallelChunk = 8192;

// The type text of a name, kept per extension and thread: a listing types every row without
// sharing a lock with the other threads. Names without an extension, and compressed tar files
// ("x.tar.gz"), are typed by their whole name.
QString typeNameByExtension(const QString &name, bool isFolder)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (isFolder || dot <= 0 || QStringView(name).first(dot).endsWith(QLatin1String(".tar"), Qt::CaseInsensitive))
        return typeNameOfFileName(name, isFolder);
    thread_local std::deque<QString> keys;
    thread_local QHash<QStringView, QString> byExtension;
    const QStringView ext = QStringView(name).mid(dot);
    const auto it = byExtension.constFind(ext);
    if (it != byExtension.constEnd())
        return *it;
    QString type = typeNameOfFileName(name, false);
    // A copy of each thread's own: threads that share one text contend for its count.
    type.detach();
    keys.push_back(ext.toString());
    byExtension.insert(QStringView(keys.back()), type);
    return type;
}

} // namespace

// ---- the opening as the worker carries it out ----

// A folder the opening could not list, and the system's reason.
struct OpenRefusal {
    QString folder;
    QString why;
};

struct TIShellFolderList::Batch {
    bool first = false;       // carries the location
    bool last = false;        // the list is whole
    bool keepList = false;    // nothing could be bound: beep, the list stays as it is
    PIDL folderPIDL;
    IShellFolder folder;
    IShellFolder parentFolder;
    bool parentIsTarget = false; // the folder takes drops
    QString displayName, path, address;
    bool isVirtual = false;   // the location is no plain folder on disk
    std::unique_ptr<TFSItem> upDir; // the ".." record (made on the worker: it reads the parent)
    PIDL preselected;         // as the worker decided it (a file given, a folder that failed)
    QString errorText;        // the first failure of a text, to show unless silent
    OpenRefusal refusal;      // why a folder asked for could not be listed (its parent is shown)
    std::vector<std::unique_ptr<TFSItem>> records;
    // The last batch: the order of all the records listed, in the order they came (sortRecordsOnWorker).
    std::vector<int> order;
};

namespace {

// The sort keys of a record, copied on the worker before the record leaves for the GUI thread.
struct RecordSortKeys {
    int cls;
    bool folder;
    QString name;
    QString caption;
    quint64 date;
    QString text;     // the attributes or the type, when sorted by them
    qint64 size = 0;  // when sorted by size
    bool known = true; // false: the record's type is made on the GUI thread
};

// Columns whose keys the records carry from the start: the name, the size, the type, the dates
// and the attributes of the default columns (a folder's size is "not computed" at the end of a
// listing, as on the GUI thread). The shell's own columns are sorted on the GUI thread.
bool columnSortsOnWorker(int column)
{
    return column == 0 || (column >= 2 && column <= 7);
}

// The size column's value of a record: the one it holds, else the one its file data gives (a
// folder's size is "not computed" until computed).
qint64 recordSize(const TFSItem &item)
{
    if (item.LVSize != LVSizeNotRead)
        return item.LVSize;
    const WIN32_FIND_DATAW &fd = item.FileData;
    return fd.dwFileAttributes == 0 ? LVSizeNone : item.IsFolder ? LVSizeFolderNotComputed : fd.fileSize();
}

quint64 recordDate(const TFSItem &item, int column)
{
    const FILETIME &t = column == 5 ? item.FileData.ftLastAccessTime
                      : column == 6 ? item.FileData.ftCreationTime
                                    : item.FileData.ftLastWriteTime;
    return t.value();
}

// The order the list's sort gives the records of a listing, from their keys: the same order
// as TCommonFrmLVModel::SortItems with the default columns (see GetItemColumnText/Date).
std::vector<int> sortRecordsOnWorker(int column, bool asc, bool logical, bool keepFolderNames,
                                     const std::vector<std::vector<RecordSortKeys>> &runs)
{
    std::vector<const RecordSortKeys *> keys;
    for (const auto &run : runs) {
        for (const RecordSortKeys &k : run)
            keys.push_back(&k);
    }
    TListSortInput in;
    in.count = int(keys.size());
    in.column = column;
    in.asc = asc;
    in.logical = logical;
    in.keepFolderNames = keepFolderNames;
    in.dateColumn = column >= 4 && column <= 6;
    in.sizeColumn = column == 2;
    in.orderClass = [&](int i) { return keys[size_t(i)]->cls; };
    in.isFolder = [&](int i) { return keys[size_t(i)]->folder; };
    in.columnText = [&](int i, int c) { return c == 3 || c == 7 ? keys[size_t(i)]->text : keys[size_t(i)]->name; };
    in.caption = [&](int i) { return keys[size_t(i)]->caption; };
    in.date = [&](int i) { return keys[size_t(i)]->date; };
    in.size = [&](int i) { return keys[size_t(i)]->size; };
    in.compareShell = [](int, int) { return 0; };
    in.textThreads = ListingThreads;
    return ListSortOrder(in);
}

} // namespace

namespace {

// The records a listing thread made of its part of a folder, with their sort keys.
struct MadePart {
    // The folder as the part's records hold it: the same folder, under a count of the part's own
    // (threads that share one count contend for it).
    IShellFolder folder;
    std::vector<std::unique_ptr<TFSItem>> records;
    std::vector<RecordSortKeys> keys;
    void swap(MadePart &other)
    {
        folder.swap(other.folder);
        records.swap(other.records);
        keys.swap(other.keys);
    }
};

} // namespace

struct TIShellFolderList::OpenJob {
    quint64 generation = 0;
    std::atomic<bool> cancelled{false};
    // The request.
    bool fromText = false;
    QString text;
    QString basePath;         // where a relative text starts: the model's Path when asked
    bool silent = false;
    PIDL target;
    PIDL preselected;
    int selectPosition = 0;
    PIDL fallback;            // the location shown when the request was made
    bool reRead = false;
    TFilterAttributes filter;
    bool showHidden = false;
    int firstBatch = 200;
    int laterBatches = 5000;
    // The model's sort settings when the job started: the worker orders the listing by them.
    bool sortOnWorker = false;
    int sortColumn = 0;
    bool sortAsc = true;
    bool sortLogical = true;
    bool sortFolders = false;
    // GUI-thread state of the hand-over.
    QPointer<TIShellFolderList> model;
    bool committed = false;
    int lastFocusSet = -1;    // the row this opening focused last; another row means the user moved
    bool rereadAfter = false; // a change came in meanwhile: read again once this list is whole
    QString errorText;
    OpenRefusal refusal;
    std::vector<std::unique_ptr<TFSItem>> pending; // a re-read's rows until the list is whole
    std::shared_ptr<Batch> location;               // a re-read's location
    int listBase = 0;                              // where the listed records start (after "..")
    std::vector<PFSItem> listed;                   // the records appended, in the order they came
    int viewCount = 0;                             // the rows the view was last told of

    void deliver(const std::shared_ptr<OpenJob> &self, std::shared_ptr<Batch> batch)
    {
        if (cancelled.load())
            return;
        shellModelPostToGui([self, batch] {
            if (TIShellFolderList *m = self->model.data())
                m->applyBatch(self, batch);
        });
    }
};

namespace {

// The text's PIDL, climbing towards the root while it does not parse; `error` gets the first failure.
PIDL resolveTextOnWorker(QString text, const QString &basePath, QString &error, PIDL &preselect)
{
    const int nul = int(text.indexOf(QChar(0)));
    if (nul >= 0)
        text.truncate(nul);
    text = text.trimmed().isEmpty() ? QStringLiteral("/") : text;
    if (text.startsWith(QLatin1String("::")))
        return TryPathToPIDL(text);
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = homeFolder() + text.mid(1);
    else if (!text.startsWith(QLatin1Char('/')) && !basePath.isEmpty())
        text = JoinedFolderPath(basePath, text);
    text = QDir::cleanPath(text);
    for (int i = 0; i <= 20; ++i) {
        const PIDL pidl = TryPathToPIDL(text);
        if (!pidl.isNull()) {
            if (isFilePath(text) && !isFolderPath(text)) {
                preselect = pidl;
                return pidl.parent();
            }
            return pidl;
        }
        if (error.isEmpty())
            error = shellModelText("QBListPathNotFound")
                        .replace(QLatin1String("%s"), displayFileName(text), Qt::CaseSensitive);
        const QString parent = ExtractFileDir(text);
        if (parent == text || parent.isEmpty())
            break;
        text = parent;
    }
    return PIDL::desktop();
}

// The folder-or-file, share and link flags of a record and its type, from its shell attributes
// and its find data. The type comes from the name only (shared-mime-info, cached per extension):
// typed here, off the GUI thread, so that a sort by type finds every row typed.
void setKindOfRecord(TFSItem &item, quint32 attributes)
{
    const WIN32_FIND_DATAW &fd = item.FileData;
    item.IsFileSystem = attributes & SFGAO_FILESYSTEM;
    item.IsFolder = (item.IsFileSystem && fd.dwFileAttributes != 0) ? fd.isDirectory() : bool(attributes & SFGAO_FOLDER);
    item.IsShared = attributes & SFGAO_SHARE;
    item.IsLink = attributes & SFGAO_LINK;
    if (item.IsFileSystem && fd.dwFileAttributes != 0) {
        item.TypeName = typeNameByExtension(fd.cFileName, item.IsFolder);
        item.GotTypeName = true;
    }
}

ShellEnumItem shellItemOfEntry(const FolderEntry &e)
{
    return ShellEnumItem{PIDL::ofItem(ItemIdList::KindFileSystem, e.rawName), e.findData, attributesOfFindData(e.findData)};
}

} // namespace

PFSItem TIShellFolderList::MakeShellItem(const IShellFolder &parentFolder, const PIDL &folderPIDL,
                                         const ShellEnumItem &child, bool nameFromShell)
{
    auto *item = new TFSItem;
    item->ShellFolder = parentFolder;
    const WIN32_FIND_DATAW &fd = child.findData;
    item->FileData = fd;
    const QString &folderPath = parentFolder->path();
    const bool plainEntry = !folderPath.isEmpty() && child.childId.lastKind() == ItemIdList::KindFileSystem;
    // A plain entry keeps its name only: its path and PIDL are made from the folder's when asked for.
    const PIDL fullID = folderPIDL.appended(child.childId);
    item->SetFullID(fullID);
    if (plainEntry && !fd.cFileName.isEmpty() && parentFolder->pidl() == folderPIDL) {
        item->SetFullIDFromName();
        if (!item->FullIDIs(fullID))
            item->SetFullID(fullID);
    }
    if (plainEntry && !fd.cFileName.isEmpty())
        item->SetFullPathFromName();
    else
        item->SetFullPath(plainEntry ? JoinedFolderPath(folderPath, child.childId.lastItem().nameText())
                                     : parentFolder->getDisplayNameOf(child.childId, SHGDN_FORPARSING));
    if (!nameFromShell && !fd.cFileName.isEmpty())
        item->DisplayName = item->FileData.cFileName;
    else
        item->DisplayName = parentFolder->getDisplayNameOf(child.childId, SHGDN_INFOLDER);
    if (item->DisplayName.isEmpty())
        item->DisplayName = item->FileData.cFileName;
    if (item->DisplayName.isEmpty()) {
        const QString path = item->FullPath();
        item->DisplayName = path.startsWith(QLatin1String("::{")) ? GetClsidDisplayName(path.mid(2, 256)) : path;
    }
    setKindOfRecord(*item, child.attributes);
    return item;
}

PFSItem TIShellFolderList::MakeEntryItem(const IShellFolder &folder, const PIDL &folderPIDL, const FolderEntry &entry)
{
    const WIN32_FIND_DATAW &fd = entry.findData;
    // A name whose text does not give back its bytes keeps a PIDL of its own.
    if (fd.cFileName.isEmpty() || folder->path().isEmpty() || !(folder->pidl() == folderPIDL)
        || !fileNameEquals(fd.cFileName, entry.rawName))
        return MakeShellItem(folder, folderPIDL, shellItemOfEntry(entry), false);
    auto *item = new TFSItem;
    item->ShellFolder = folder;
    item->FileData = fd;
    item->SetFullIDFromName();
    item->SetFullPathFromName();
    item->DisplayName = fd.cFileName;
    setKindOfRecord(*item, attributesOfFindData(fd));
    return item;
}

PFSItem TIShellFolderList::MakeUpDirItem(const PIDL &folderPIDL)
{
    const PIDL parent = folderPIDL.parent();
    auto *item = new TFSItem;
    item->IsUpDir = true;
    item->SetFullID(parent);
    IShellFolder grand = parent.isDesktop() ? ShellFolder::desktop() : ShellFolder::bind(parent.parent());
    item->ShellFolder = grand;
    item->DisplayName = QStringLiteral("..");
    item->FileData.cFileName = QStringLiteral("..");
    item->TypeName = GetPIDLDisplayName(parent);
    const quint32 attrs = grand ? grand->getAttributesOf(item->ID(), SFGAO_FOLDER | SFGAO_FILESYSTEM) : SFGAO_FOLDER;
    item->IsFolder = parent.isDesktop() || (attrs & SFGAO_FOLDER);
    item->IsFileSystem = attrs & SFGAO_FILESYSTEM;
    item->SetFullPath(GetPIDLParsingName(parent));
    item->FileData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return item;
}

PFSItem TIShellFolderList::finishUpDirItem(std::unique_ptr<TFSItem> &made, const PIDL &folderPIDL)
{
    PFSItem item = made ? made.release() : MakeUpDirItem(folderPIDL);
    const TThumbRequestFormats &up = UpDirThumbnail();
    TFSItemExtras &extras = item->Extras();
    extras.ThumbRqstFrmt.SetBitmap(up.Bitmap);
    extras.ThumbRqstFrmt.Height = up.Height;
    extras.ThumbRqstFrmt.Width = up.Width;
    extras.sInfoTip = shellModelText("QBListParentFolder");
    return item;
}

void TIShellFolderList::buildRecords(const IShellFolder &folder, const PIDL &folderPIDL,
                                     const std::vector<ShellEnumItem> &children,
                                     std::vector<std::unique_ptr<TFSItem>> &out)
{
    const size_t from = out.size(), n = children.size();
    out.resize(from + n);
    auto make = [&](size_t a, size_t b) {
        for (size_t i = a; i < b; ++i)
            out[from + i].reset(MakeShellItem(folder, folderPIDL, children[i], false));
    };
    const size_t parts = n < 2048 ? 1 : size_t(ListingThreads);
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part)
        helpers.emplace_back(make, n * part / parts, n * (part + 1) / parts);
    make(0, n / parts);
    for (std::thread &h : helpers)
        h.join();
}

void TIShellFolderList::StartOpening(std::shared_ptr<OpenJob> job)
{
    cancelOpening();
    FListingStartedAt = std::chrono::system_clock::now();
    job->generation = ++FGeneration;
    job->model = this;
    job->filter = FilterAttrs;
    job->showHidden = bShowHiddenSystem;
    job->firstBatch = FFirstBatch;
    job->laterBatches = FLaterBatches;
    job->sortColumn = FSortColumnIndex;
    job->sortAsc = FSortOrderAsc;
    job->sortLogical = FSortWithLogicalOrder;
    job->sortFolders = FbSortFolders;
    job->sortOnWorker = columnSortsOnWorker(job->sortColumn);
    job->fallback = FullPIDL;
    FJob = job;
    std::thread([job] { OpenOnWorker(job); }).detach();
}

void TIShellFolderList::OpenOnWorker(const std::shared_ptr<OpenJob> &job)
{
    PIDL target = job->target;
    PIDL preselect = job->preselected;
    QString errorText;
    OpenRefusal refusal; // the first folder that could not be listed, and why
    if (job->fromText)
        target = resolveTextOnWorker(job->text, job->basePath, errorText, preselect);
    if (target.isNull())
        target = MyComputerPIDL.isNull() ? ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer) : MyComputerPIDL;

    for (int attempt = 0; attempt < 64 && !job->cancelled.load(); ++attempt) {
        QString path;
        const ShellFolder::Place place = ShellFolder::resolve(target, &path);
        // A file opens its folder with the file focused.
        if (place == ShellFolder::Place::FileSystem && isFilePath(path) && !isFolderPath(path)) {
            if (preselect.isNull())
                preselect = target;
            target = target.parent();
            continue;
        }
        HRESULT hr = S_OK;
        IShellFolder folder = ShellFolder::bind(target, &hr);
        bool failed = !folder;
        if (!folder && hr != E_FILE_NOT_FOUND) {
            auto batch = std::make_shared<Batch>();
            batch->keepList = true;
            batch->last = true;
            batch->errorText = errorText;
            job->deliver(job, batch);
            return;
        }
        // A volume that does not answer opens Computer.
        if (folder && isFileSystemFolderPlace(place) && !volumeAnswers(path)) {
            target = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer);
            preselect = PIDL();
            continue;
        }
        auto batch = std::make_shared<Batch>();
        bool sentAny = false;
        if (folder) {
            batch->first = true;
            batch->folderPIDL = target;
            batch->folder = folder;
            batch->parentFolder = target.isDesktop() ? folder : ShellFolder::bind(target.parent());
            if (!batch->parentFolder)
                batch->parentFolder = ShellFolder::desktop();
            batch->parentIsTarget = !target.lastId().isNull() && ChildPIDLIsDropTarget(batch->parentFolder, target.lastId());
            batch->displayName = GetPIDLDisplayName(target);
            batch->path = GetPIDLParsingName(target);
            batch->address = target.isDesktop() ? batch->displayName
                                                : GetChildPIDLDisplayName(batch->parentFolder, target.lastId(), SHGDN_FORADDRESSBAR);
            if (batch->address.isEmpty())
                batch->address = batch->path;
            batch->preselected = preselect;
            batch->errorText = errorText;
            batch->refusal = refusal;
            if (!target.isDesktop())
                batch->upDir.reset(MakeUpDirItem(target));
            batch->isVirtual = IsVirtualFolderPIDL(target);
            quint32 flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
            if (job->showHidden)
                flags |= SHCONTF_INCLUDEHIDDEN;
            QElapsedTimer sinceSend;
            sinceSend.start();
            int limit = job->firstBatch;
            // The first rows are made at once, for a quick first screen; the rest in chunks
            // whose records several threads make together.
            std::vector<ShellEnumItem> waiting;
            const bool isVirtual = batch->isVirtual;
            // The records' keys in runs: a part made by a listing thread keeps its own.
            std::vector<std::vector<RecordSortKeys>> sortKeys(1);
            const int sortColumn = job->sortColumn;
            auto keysOf = [isVirtual, sortColumn](const TFSItem &r) {
                RecordSortKeys keys{ListOrderClass(r, isVirtual), r.IsFolder, r.FileData.cFileName, r.DisplayName,
                                    recordDate(r, sortColumn), QString()};
                if (sortColumn == 7) {
                    keys.text = FindDataAttributesText(r.FileData);
                } else if (sortColumn == 3) {
                    keys.known = r.GotTypeName;
                    keys.text = r.TypeName;
                } else if (sortColumn == 2) {
                    keys.size = recordSize(r);
                }
                return keys;
            };
            size_t keyed = 0; // the first records of the batch whose keys are noted
            auto noteKeys = [&] {
                if (job->sortOnWorker) {
                    for (size_t i = keyed; i < batch->records.size(); ++i)
                        sortKeys.back().push_back(keysOf(*batch->records[i]));
                }
                keyed = batch->records.size();
            };
            auto send = [&] {
                noteKeys();
                job->deliver(job, batch);
                sentAny = true;
                batch = std::make_shared<Batch>();
                keyed = 0;
                limit = job->laterBatches;
                sinceSend.restart();
            };
            auto makeWaiting = [&] {
                buildRecords(folder, target, waiting, batch->records);
                waiting.clear();
                if (!job->reRead)
                    send();
            };
            auto take = [&](const ShellEnumItem &child) {
                if (job->cancelled.load())
                    return false;
                if (!qb::ItemMatchesFilter(child.findData, job->filter))
                    return true;
                if (!sentAny && !job->reRead) {
                    batch->records.emplace_back(TIShellFolderList::MakeShellItem(folder, target, child, false));
                    if (int(batch->records.size()) >= limit || sinceSend.elapsed() > 40)
                        send();
                    return true;
                }
                waiting.push_back(child);
                if (int(waiting.size()) >= std::min(limit, ParallelChunk) || sinceSend.elapsed() > 40)
                    makeWaiting();
                return true;
            };
            if (isFileSystemFolderPlace(place)) {
                // A folder on disk: its entries' status is read by several threads at once, and
                // each makes the records (and their sort keys) of the entries it read.
                std::vector<MadePart> made;
                size_t perPart = 0;
                FolderParts parts;
                parts.begin = [&](size_t count, size_t entries) {
                    made.resize(count);
                    perPart = entries / std::max<size_t>(count, 1) + 1;
                };
                parts.take = [&](size_t part, const FolderEntry &e) {
                    if (job->cancelled.load(std::memory_order_relaxed))
                        return false;
                    if (!qb::ItemMatchesFilter(e.findData, job->filter))
                        return true;
                    MadePart &into = made[part];
                    if (!into.folder) {
                        into.folder = IShellFolder(folder.get(), [keep = folder](const ShellFolder *) {});
                        into.records.reserve(perPart);
                        if (job->sortOnWorker)
                            into.keys.reserve(perPart);
                    }
                    into.records.emplace_back(TIShellFolderList::MakeEntryItem(into.folder, target, e));
                    if (job->sortOnWorker)
                        into.keys.push_back(keysOf(*into.records.back()));
                    return true;
                };
                parts.partDone = [&](size_t part) {
                    MadePart &from = made[part];
                    if (!from.records.empty() && !waiting.empty())
                        makeWaiting();
                    noteKeys();
                    if (job->sortOnWorker)
                        sortKeys.push_back(std::move(from.keys));
                    for (size_t i = 0; i < from.records.size(); ++i) {
                        batch->records.push_back(std::move(from.records[i]));
                        keyed = batch->records.size();
                        if (!job->reRead && int(batch->records.size()) >= limit)
                            send();
                    }
                    MadePart().swap(from);
                    return !job->cancelled.load();
                };
                hr = readFolderParallel(path, job->showHidden, ListingThreads,
                                        [&](const FolderEntry &e) { return take(shellItemOfEntry(e)); }, parts).hr;
            } else {
                hr = folder->enumObjects(flags, take);
            }
            if (!waiting.empty() && !job->cancelled.load()) {
                buildRecords(folder, target, waiting, batch->records);
                waiting.clear();
            }
            // An unreadable folder fails before any entry; a failure midway keeps what was read.
            failed = FAILED(hr) && !sentAny && batch->records.empty();
            if (!failed && !job->cancelled.load()) {
                noteKeys();
                const bool keysKnown = std::all_of(sortKeys.begin(), sortKeys.end(), [](const auto &run) {
                    return std::all_of(run.begin(), run.end(), [](const RecordSortKeys &k) { return k.known; });
                });
                if (job->sortOnWorker && keysKnown)
                    batch->order = sortRecordsOnWorker(
                        job->sortColumn, job->sortAsc, job->sortLogical,
                        !job->sortFolders && target != ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer), sortKeys);
            }
        }
        if (job->cancelled.load())
            return;
        if (!failed) {
            batch->last = true;
            job->deliver(job, batch);
            return;
        }
        // The folder cannot be listed: its parent opens with the folder focused; the desktop
        // falls back to the location shown before. The user is told why (a folder that went
        // away needs no word).
        if (refusal.folder.isEmpty() && hr != E_FILE_NOT_FOUND && FAILED(hr))
            refusal = {displayFileName(path.isEmpty() ? GetPIDLParsingName(target) : path), hresultText(hr)};
        if (target.isDesktop()) {
            if (job->fallback.isNull() || job->fallback.isDesktop()) {
                auto keep = std::make_shared<Batch>();
                keep->keepList = true;
                keep->last = true;
                job->deliver(job, keep);
                return;
            }
            target = job->fallback;
            job->fallback = PIDL();
        } else {
            preselect = target;
            target = target.parent();
        }
    }
}

// ---- GUI side ----

TIShellFolderList::TIShellFolderList(QObject *parent) : TCommonFrmLVModel(parent)
{
    if (!ShellGlobalsReady)
        InitShellGlobals();
}

TIShellFolderList::~TIShellFolderList()
{
    cancelOpening();
    AbortCalcDirSize();
}

bool TIShellFolderList::IsOpening() const
{
    return FJob != nullptr;
}

void TIShellFolderList::SetBatchSize(int firstBatch, int laterBatches)
{
    FFirstBatch = std::max(1, firstBatch);
    FLaterBatches = std::max(1, laterBatches);
}

void TIShellFolderList::SetWatchChanges(bool on)
{
    if (on == (FWatcher != nullptr))
        return;
    if (!on) {
        delete FWatcher;
        FWatcher = nullptr;
        return;
    }
    FWatcher = new FolderWatcher(this);
    connect(FWatcher, &FolderWatcher::changed, this, [this] { ReReadSource(); });
    watchCurrentFolder();
}

void TIShellFolderList::watchCurrentFolder()
{
    if (FWatcher)
        FWatcher->setPath(PathIsVirtualFolder ? QString() : Path);
}

bool TIShellFolderList::WaitForListing(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (FJob && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !FJob;
}

void TIShellFolderList::ProbePath(const QString &path, QObject *context, std::function<void(TPathKind)> done)
{
    QPointer<QObject> guard(context);
    std::thread([path, guard, done = std::move(done)] {
        const TPathKind kind = isFolderPath(path) ? TPathKind::Folder : pathExists(path) ? TPathKind::File : TPathKind::Missing;
        shellModelPostToGui([guard, done, kind] {
            if (guard)
                done(kind);
        });
    }).detach();
}

void TIShellFolderList::cancelOpening()
{
    if (FJob) {
        FJob->cancelled.store(true);
        FJob.reset();
    }
}

void TIShellFolderList::InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator)
{
    TCommonFrmLVModel::InitFS(LVSyncsManager, ThreadCallbackDestinator);
    OnlineStorageFolder = false;
}

void TIShellFolderList::CloseFS() {}

bool TIShellFolderList::SetPath(const QString &Value, bool Silent)
{
    auto job = std::make_shared<OpenJob>();
    job->fromText = true;
    job->text = Value;
    job->silent = Silent;
    job->basePath = PathIsVirtualFolder ? QString() : Path;
    BoldedListItem = nullptr;
    StartOpening(job);
    return true;
}

bool TIShellFolderList::SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition)
{
    BoldedListItem = nullptr;
    auto job = std::make_shared<OpenJob>();
    job->target = aFullID;
    job->preselected = PreselectedPIDL;
    job->selectPosition = SelectPosition;
    job->reRead = !aFullID.isNull() && aFullID == FullPIDL && Count() > 0;
    StartOpening(job);
    return true;
}

void TIShellFolderList::ReReadSource()
{
    // Notices that come while a list is being read are merged into one more reading after it:
    // a folder that keeps changing still ends with a whole list.
    if (FJob) {
        FJob->rereadAfter = true;
        return;
    }
    if (FullPIDL.isNull()) {
        // A pane that never listed a folder (the place it started on could not be opened) lists
        // the home folder: the user's own files, where a copy can go and from where any place
        // is near.
        PIDL home;
        GetSpecialFolderPIDL(home, CSIDL_PROFILE);
        SetPath(home, PIDL(), 0);
        return;
    }
    SetPath(FullPIDL, PIDL(), 0); // a re-read keeps the focus where it is when the list is swapped
}

void TIShellFolderList::Back()
{
    if (FullPIDL.isNull() || FullPIDL.isDesktop()) {
        QApplication::beep();
        return;
    }
    SetPath(FullPIDL.parent(), FullPIDL, 0);
}

void TIShellFolderList::resetCounters()
{
    NbrOfFolders = NbrOfFiles = TotFileSize = NbrOfSelectedItems = TotSelectedItemSize = 0;
    ContainsAtLeast1Virtual = false;
    OnlineStorageFolder = false;
}

void TIShellFolderList::countRecord(const TFSItem &item)
{
    if (item.IsUpDir)
        return;
    if (item.IsFolder)
        ++NbrOfFolders;
    else
        ++NbrOfFiles;
    TotFileSize += GetFindDataSize(item.FileData, true);
    if (item.FileData.dwFileAttributes == 0 && !FullPIDL.isDesktop())
        ContainsAtLeast1Virtual = true;
}

bool TIShellFolderList::userMovedFocus(const std::shared_ptr<OpenJob> &job) const
{
    return LVSync && job->lastFocusSet >= 0 && LVSync->FocusedItemIndex() != job->lastFocusSet;
}

void TIShellFolderList::applyBatch(const std::shared_ptr<OpenJob> &job, const std::shared_ptr<Batch> &batch)
{
    if (job != FJob)
        return; // superseded: the records go with the batch
    if (!batch->errorText.isEmpty() && job->errorText.isEmpty())
        job->errorText = batch->errorText;
    if (!batch->refusal.folder.isEmpty() && job->refusal.folder.isEmpty())
        job->refusal = batch->refusal;
    if (batch->keepList) {
        FJob.reset();
        QApplication::beep();
        if (LVSync)
            LVSync->SetItemsCount(Count());
        if (!job->silent && !job->errorText.isEmpty())
            AppMessageBox(job->errorText, MB_ICONERROR);
        Q_EMIT ListingFinished();
        return;
    }
    if (job->reRead) {
        if (batch->first)
            job->location = batch;
        for (auto &r : batch->records)
            job->pending.push_back(std::move(r));
        if (batch->last)
            swapReRead(job, *batch);
        return;
    }
    if (batch->first && !job->committed)
        commitLocation(job, *batch);
    appendRecords(job, *batch);
    if (batch->last)
        finishListing(job, *batch);
}

void TIShellFolderList::commitLocation(const std::shared_ptr<OpenJob> &job, Batch &batch)
{
    job->committed = true;
    if (!batch.preselected.isNull() && job->preselected.isNull())
        job->preselected = batch.preselected;
    if (TCommonThreadManager *manager = GetCommonThreadManager(); manager && FThreadCallbackDestinator) {
        for (quint32 id : {ThreadRequestShellIcon, ThreadRequestThumbnail, ThreadRequestOnlineStatus})
            manager->FlushMessageCache(FThreadCallbackDestinator, id, nullptr);
    }
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems();
    resetCounters();
    FocusedIndex = 0;
    FullPIDL = batch.folderPIDL;
    SimplePIDL = FullPIDL.lastId();
    FIShellFolder = batch.folder;
    FIParentFolder = batch.parentFolder;
    FParentIsTarget = batch.parentIsTarget;
    DisplayName = batch.displayName;
    Path = batch.path;
    Address = batch.address;
    PathIsVirtualFolder = batch.isVirtual;
    if (!FullPIDL.isDesktop()) {
        PFSItem up = finishUpDirItem(batch.upDir, FullPIDL);
        up->IndexInList = 0;
        FItems.append(up);
    }
    job->listBase = Count();
    job->listed.clear();
    job->viewCount = 0;
    UpdateColumns();
    watchCurrentFolder();
    Q_EMIT LocationChanged();
}

void TIShellFolderList::appendRecords(const std::shared_ptr<OpenJob> &job, Batch &batch)
{
    int preselectedAt = -1;
    FItems.reserve(FItems.size() + qsizetype(batch.records.size()));
    for (auto &r : batch.records) {
        PFSItem item = r.release();
        item->IndexInList = Count();
        countRecord(*item);
        if (preselectedAt < 0 && !job->preselected.isNull() && item->FullIDIs(job->preselected))
            preselectedAt = item->IndexInList;
        FItems.append(item);
        job->listed.push_back(item);
    }
    batch.records.clear();
    // The view lays all its rows out again each time it is told of more: while a folder is read
    // it is told once the list has doubled (and at the end), not at every batch, so that a
    // million rows are laid out a few times instead of hundreds.
    if (LVSync && (Count() >= 2 * job->viewCount || preselectedAt >= job->viewCount)) {
        LVSync->SetItemsCount(Count());
        job->viewCount = Count();
    }
    if (Count() == 0 || userMovedFocus(job))
        return;
    if (job->lastFocusSet < 0 && SetFocusedItem(0, false))
        job->lastFocusSet = 0;
    if (preselectedAt >= 0 && SetFocusedItem(preselectedAt, true))
        job->lastFocusSet = preselectedAt;
}

bool TIShellFolderList::applyWorkerOrder(const OpenJob &job, const Batch &last, const std::vector<PFSItem> &records,
                                         int base)
{
    const size_t n = records.size();
    if (!job.sortOnWorker || !FColumnsAreDefault || job.sortColumn != FSortColumnIndex || job.sortAsc != FSortOrderAsc
        || job.sortLogical != FSortWithLogicalOrder || job.sortFolders != FbSortFolders || last.order.size() != n
        || base < 0 || qsizetype(base) + qsizetype(n) != FItems.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (FItems.at(base + qsizetype(i)) != records[i])
            return false;
    }
    for (size_t i = 0; i < n; ++i)
        FItems[base + qsizetype(i)] = records[size_t(last.order[i])];
    return true;
}

void TIShellFolderList::finishListing(const std::shared_ptr<OpenJob> &job, Batch &last)
{
    const bool moved = userMovedFocus(job);
    PFSItem userFocus = moved ? GetFSItemFocused() : nullptr;
    UpdateColumns();
    if (Count() >= 2) {
        // The worker ordered the records by the settings of the start; else they are sorted here.
        if (!applyWorkerOrder(*job, last, job->listed, job->listBase))
            SortItems();
        SetHeaderIcon(FSortColumnIndex, FSortOrderAsc);
        RenumberItems();
    }
    if (LVSync) {
        LVSync->SetItemsCount(Count());
        LVSync->RepaintAll();
    }
    if (userFocus) {
        SetFocusedItem(userFocus->IndexInList, true);
    } else if (Count() > 0) {
        SetFocusedItem(0, false);
        if (job->selectPosition > 0)
            SetFocusedItem(job->selectPosition, true);
        if (!job->preselected.isNull())
            SetFocusedByPidl(job->preselected);
    }
    FillAlternativeView();
    FJob.reset();
    if (!job->silent && !job->errorText.isEmpty())
        AppMessageBox(job->errorText, MB_ICONERROR);
    LastOpenRefusal.clear();
    if (!job->refusal.folder.isEmpty()) {
        LastOpenRefusal = shellModelText("QBListCannotEnter");
        LastOpenRefusal.replace(LastOpenRefusal.indexOf(QLatin1String("%s")), 2, job->refusal.folder);
        LastOpenRefusal.replace(LastOpenRefusal.indexOf(QLatin1String("%s")), 2, job->refusal.why);
    }
    Q_EMIT ListingFinished();
    if (job->rereadAfter)
        ReReadSource();
}

void TIShellFolderList::swapReRead(const std::shared_ptr<OpenJob> &job, Batch &last)
{
    const std::shared_ptr<Batch> location = job->location ? job->location : nullptr;
    if (!location || !(location->folderPIDL == FullPIDL)) {
        // The folder went away meanwhile and another one is shown: a fresh opening's end.
        job->reRead = false;
        if (location)
            commitLocation(job, *location);
        Batch rest;
        rest.records = std::move(job->pending);
        appendRecords(job, rest);
        finishListing(job, last);
        return;
    }
    // What the user sees stays: the focused item, the selection and the scroll position.
    PFSItem focused = GetFSItemFocused();
    const PIDL focusedPIDL = focused ? focused->FullID() : PIDL();
    const int focusedRow = focused ? focused->IndexInList : 0;
    QSet<QByteArray> selected;
    for (PFSItem item : std::as_const(FItems)) {
        if (item->Selected && !item->IsUpDir)
            selected.insert(item->FullID().bytes());
    }
    const QPoint offset = LVSync ? LVSync->OffsetXY() : QPoint();

    if (LVSync)
        LVSync->BeginUpdate();
    ClearFSItems();
    resetCounters();
    FIShellFolder = location->folder;
    FIParentFolder = location->parentFolder;
    FParentIsTarget = location->parentIsTarget;
    if (!FullPIDL.isDesktop())
        FItems.append(finishUpDirItem(location->upDir, FullPIDL));
    const int base = Count();
    std::vector<PFSItem> listed;
    listed.reserve(job->pending.size());
    FItems.reserve(FItems.size() + qsizetype(job->pending.size()));
    for (auto &r : job->pending) {
        PFSItem item = r.release();
        listed.push_back(item);
        countRecord(*item);
        if (!selected.isEmpty() && selected.contains(item->FullID().bytes()))
            item->Selected = true;
        FItems.append(item);
    }
    job->pending.clear();
    RenumberItems();
    UpdateColumns();
    if (Count() >= 2) {
        if (!applyWorkerOrder(*job, last, listed, base))
            SortItems();
        RenumberItems();
    }
    FocusedIndex = 0;
    if (LVSync)
        LVSync->SetItemsCount(Count());
    // An item named by the caller (a renamed or new item) takes the focus; else the focus stays.
    PFSItem toFocus = job->preselected.isNull() ? nullptr : GetFSItem(job->preselected);
    if (!toFocus && !focusedPIDL.isNull())
        toFocus = GetFSItem(focusedPIDL);
    if (toFocus) {
        SetFocusedItem(toFocus->IndexInList, !job->preselected.isNull());
    } else if (Count() > 0) {
        SetFocusedItem(std::min(focusedRow, Count() - 1), false);
    }
    if (LVSync) {
        LVSync->EndUpdate();
        LVSync->SetOffsetXY(offset);
        LVSync->RepaintAll();
    }
    FillAlternativeView();
    FJob.reset();
    Q_EMIT ListingFinished();
    if (job->rereadAfter)
        ReReadSource();
}

void TIShellFolderList::UpdateColumns()
{
    TQBColumnHeader *header = LVSync ? LVSync->QBColumnHeaders() : nullptr;
    const bool wasDefault = FColumnsAreDefault;
    bool useDefault = (!ContainsAtLeast1Virtual && !PathIsVirtualFolder) || FullPIDL.isDesktop() || !FIShellFolder;
    if (header) {
        header->SetIsOnlineStorageFolder(OnlineStorageFolder);
        if (!useDefault && header->GetColumnsTitles(FIParentFolder, SimplePIDL) < 0 && header->GetColumnsTitles(FIShellFolder, PIDL()) < 0)
            useDefault = true;
        if (useDefault)
            header->InsertDefaultColumnHeaders();
        else
            header->ApplyColumnTitles(PathIsVirtualFolder);
    } else if (!useDefault) {
        SHELLDETAILS details;
        useDefault = !FIShellFolder || FAILED(FIShellFolder->getDetailsOf(PIDL(), 0, details));
    }
    FColumnsAreDefault = useDefault;
    if (LVSync && wasDefault != useDefault)
        LVSync->SetViewMode(LVSync->ViewMode());
}

// ---- names ----

QString TIShellFolderList::GetItemName(bool FullPath)
{
    PFSItem item = GetFSItemFocused();
    if (!item)
        return {};
    if (!FullPath)
        return item->FileData.cFileName;
    const QString parsing = GetItemName(item, true);
    return parsing.isEmpty() ? item->FullPath() : parsing;
}

QString TIShellFolderList::GetItemName(int Index, bool FullPath)
{
    return GetItemName(GetFSItem(Index), FullPath);
}

QString TIShellFolderList::GetItemName(PFSItem FSItem, bool FullPath)
{
    if (!FSItem)
        return {};
    if (!FullPath)
        return FSItem->FileData.cFileName;
    const QString path = FSItem->FullPath();
    return path.isEmpty() ? FSItem->FileData.cFileName : path;
}

QString TIShellFolderList::GetClsidDisplayName(const QString &Clsid)
{
    const QString name = QStringLiteral("::") + (Clsid.startsWith(QLatin1Char('{')) ? Clsid : QLatin1Char('{') + Clsid);
    PIDL pidl;
    if (FAILED(ShellFolder::desktop()->parseDisplayName(name, pidl)))
        return {};
    return GetPIDLDisplayName(pidl);
}

// ---- completion, icons, thumbnails ----

void TIShellFolderList::InitFSItems(int StartIndex, int EndIndex)
{
    if (EndIndex < StartIndex)
        return;
    const bool ownColumns = !FColumnsAreDefault && !FullPIDL.isDesktop();
    TQBColumnHeader *header = LVSync ? LVSync->QBColumnHeaders() : nullptr;
    for (int i = std::max(0, StartIndex); i <= EndIndex && i < Count(); ++i) {
        TFSItem &item = *FItems.at(i);
        if (!item.Empty)
            continue;
        item.Empty = false;
        item.Bolded = false;
        if (item.IsUpDir) {
            item.ImageIndex = UpDirIconIndex;
            item.ThumbExtractionStatus = tesExtractedIfAny;
            item.LVSize = LVSizeNone;
            continue;
        }
        const WIN32_FIND_DATAW &fd = item.FileData;
        item.IsGhosted = fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
        item.IsNTFSCompressed = fd.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED;
        item.LVSize = recordSize(item);
        if (ownColumns && header && header->Count() > 0) {
            header->GetColumnDetails(item.ShellFolder, item.ID(), item.FullID(), item);
        }
        if (!item.GotTypeName) {
            item.TypeName = item.ShellFolder ? item.ShellFolder->typeNameOf(item.ID()) : QString();
            item.GotTypeName = true;
        }
        // The texts of the dates and attributes are made when a row is drawn.
    }
}

void TIShellFolderList::CreateRightIcone(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item || item->ImageIndex >= 0 || item->IconIsExtracting)
        return;
    if (item->IsUpDir) {
        item->ImageIndex = UpDirIconIndex;
        return;
    }
    const QString &name = item->FileData.cFileName;
    const QString ext = name.isEmpty() ? ExtractFileExt(item->FullPath()) : ExtractFileExt(name).toUpper();
    if (!name.isEmpty())
        item->ImageIndex = GetSysIconIndexOfExt(ext.isEmpty() ? name : ext, false, item->FileData.dwFileAttributes);
    else
        item->ImageIndex = -1;
    // Items whose icon is their own (programs, icons, cursors, launchers with an Icon= line),
    // folders, links, virtual items and items without an icon of their type ask the worker.
    static const QString ownIcons = QStringLiteral(";;.EXE;.ANI;.ICO;.CUR;.MSG;.DESKTOP;");
    const bool background = (!ext.isEmpty() && ownIcons.contains(ext)) || item->IsFolder || !item->IsFileSystem
                            || PathIsVirtualFolder || item->IsLink || item->ImageIndex < 0;
    if (!background) {
        item->OpenImageIndex = item->ClosedImageIndex = item->ImageIndex;
        item->OverlayIndex = -1; // an ordinary file has no emblem (links take the path above)
        return;
    }
    item->OverlayIndex = -1;
    item->ClosedImageIndex = item->ImageIndex;
    item->OpenImageIndex = -1;
    item->IconIsExtracting = true;
    auto *request = new TShellIconThreadRequest;
    request->ID = ThreadRequestShellIcon;
    request->PIDL = item->FullID();
    request->SetWindow(FThreadCallbackDestinator);
    request->Item = item;
    request->Priority = 1;
    if (TCommonThreadManager *manager = GetCommonThreadManager(); !manager || !manager->AddRequest(request))
        item->IconIsExtracting = false;
    if (item->IsFolder)
        item->OpenImageIndex = GetSysIconIndexOfExt(ext.isEmpty() ? name : ext, true, item->FileData.dwFileAttributes);
}

bool TIShellFolderList::GenerateThumbnail(int ItemIndex, bool AllowIcons)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return false;
    if (item->ThumbExtractionStatus != tesNothing)
        return true;
    item->ThumbIsForViewOnly = false;
    if (item->IsUpDir || (item->IsFolder && !ExtractForFolder))
        return false;
    item->ThumbExtractionStatus = tesExtracting;
    TThumbRequestFormats &thumb = item->Extras().ThumbRqstFrmt;
    thumb.Height = ThumbnailSize;
    thumb.Width = ThumbnailSize;
    thumb.AllowIcon = AllowIcons;
    auto *request = new TThumbnailThreadRequest;
    request->ID = ThreadRequestThumbnail;
    request->PIDL = item->FullID();
    request->Item = item;
    request->SetWindow(FThreadCallbackDestinator);
    request->Priority = 50;
    request->ThumbRqstFrmt.Height = ThumbnailSize;
    request->ThumbRqstFrmt.Width = ThumbnailSize;
    request->ThumbRqstFrmt.AllowIcon = AllowIcons;
    TCommonThreadManager *manager = GetCommonThreadManager();
    if (!manager || !manager->AddRequest(request))
        item->ThumbExtractionStatus = tesNothing;
    return true;
}

void TIShellFolderList::WMCommonThreadCallback(TWMThreadRequest &Msg)
{
    TCommonThreadRequest *request = Msg.Request;
    if (!request)
        return;
    // Only a record still listed may be touched: compare pointers before reading anything.
    auto *wanted = static_cast<const TFSItem *>(request->Item);
    const auto it = std::find(FItems.cbegin(), FItems.cend(), wanted);
    if (it == FItems.cend())
        return;
    PFSItem item = *it;
    const bool isThumb = Msg.RequestID == ThreadRequestThumbnail;
    if (!ApplyThreadResultToItem(*item, *request)) {
        if (isThumb && item->ThumbExtractionStatus == tesExtracting)
            item->ThumbExtractionStatus = tesExtractedIfAny;
        return;
    }
    if (isThumb) {
        if (item->ExtrasOrNone().ThumbRqstFrmt.HasBitmap())
            NotifyThumbGenerated(item);
    } else if (Msg.RequestID == ThreadRequestShellIcon) {
        NotifyIconGenerated(item);
    } else {
        InvalidateNodeIcon(item);
    }
}

// ---- texts ----

void TIShellFolderList::GetHintText(int ItemIndex, QString &MyHintText)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return;
    if (item->IsUpDir) {
        MyHintText = shellModelText("QBListParentFolder") + QStringLiteral(" (") + item->TypeName + QLatin1Char(')');
        return;
    }
    if (const QString &known = item->ExtrasOrNone().sInfoTip; !known.isEmpty()) {
        MyHintText = known;
        return;
    }
    InitFSItems(ItemIndex, ItemIndex);
    QString tip;
    const QString title = item->FileData.cFileName.isEmpty() ? item->DisplayName : item->FileData.cFileName;
    GetChildPIDLInfoTip(item->ShellFolder, item->ID(), tip, title);
    if (FindDataAttributesText(item->FileData).contains(QLatin1Char('C')) && !item->IsFolder && item->IsFileSystem) {
        // The size on disk as the kernel counts it (64 bits).
        struct stat st {};
        if (::lstat(fileNameToBytes(item->FullPath()).constData(), &st) == 0) {
            const QString onDisk = FormatByteSize(5, double(qint64(st.st_blocks) * 512));
            tip += QStringLiteral("\r\n") + shellModelText("QBListCompressedHint").replace(QLatin1String("%s"), onDisk);
        }
    }
    if (tip.isEmpty()) {
        if (item->IsFileSystem && !item->IsFolder) {
            tip = item->FileData.cFileName + QStringLiteral("\r\n") + item->TypeName + QStringLiteral("\r\n")
                  + FormatByteSize(5, double(std::max<qint64>(item->LVSize, 0)));
        } else if (PathIsVirtualFolder && LVSync && LVSync->QBColumnHeaders()) {
            QStringList lines;
            TQBColumnHeader *header = LVSync->QBColumnHeaders();
            const QStringList &details = item->ExtrasOrNone().VirtColDetails;
            for (int c = 0; c < header->Count(); ++c) {
                if (c < details.size())
                    lines << header->ColumnItem(c)->Name + QStringLiteral(": ") + details.at(c);
            }
            tip = lines.join(QStringLiteral("\r\n"));
        }
    }
    item->Extras().sInfoTip = tip;
    MyHintText = tip;
}

void TIShellFolderList::ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting)
{
    PFSItem item = GetFSItem(Index);
    if (!item)
        return;
    InitFSItems(Index, Index);
    if (!FColumnsAreDefault) {
        const QStringList &details = item->ExtrasOrNone().VirtColDetails;
        if (Column == 0)
            CellText = item->DisplayName;
        else if (Column < details.size())
            CellText = details.at(Column);
        return;
    }
    switch (Column) {
    case 0:
        CellText = item->DisplayName;
        break;
    case 1:
        CellText.clear();
        break;
    case 2:
        CellText = item->LVSize == LVSizeFolderNotComputed ? shellModelText("QBListDirType")
                   : item->LVSize < 0                       ? QString()
                                                            : FormatByteSize(FormatSizeSetting, double(item->LVSize));
        break;
    case 3:
        CellText = item->IsUpDir ? shellModelText("QBListUpDirType") : item->TypeName;
        break;
    case 4:
        CellText = item->IsUpDir ? QString() : FindDataModifiedText(item->FileData);
        break;
    case 5:
        CellText = item->IsUpDir ? QString() : FindDataAccessedText(item->FileData);
        break;
    case 6:
        CellText = item->IsUpDir ? QString() : FindDataCreatedText(item->FileData);
        break;
    case 7:
        CellText = item->IsUpDir ? QString() : FindDataAttributesText(item->FileData);
        break;
    default:
        CellText.clear();
    }
}

void TIShellFolderList::GetItemColumnText(PFSItem Item, int Column, QString &Text)
{
    if (!Item)
        return;
    if (!FColumnsAreDefault) {
        const QStringList &details = Item->ExtrasOrNone().VirtColDetails;
        Text = Column != 0 && Column < details.size() ? details.at(Column) : Item->DisplayName;
        return;
    }
    switch (Column) {
    case 3:
        if (!Item->GotTypeName)
            InitFSItems(Item->IndexInList, Item->IndexInList);
        Text = Item->TypeName;
        break;
    case 7:
        Text = FindDataAttributesText(Item->FileData);
        break;
    default:
        Text = Item->FileData.cFileName;
    }
}

void TIShellFolderList::GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time)
{
    Time = Column == 5 ? Item->FileData.ftLastAccessTime
         : Column == 6 ? Item->FileData.ftCreationTime
                       : Item->FileData.ftLastWriteTime;
}

qint64 TIShellFolderList::GetItemColumnSize(PFSItem Item, int Column)
{
    if (Column == 1)
        return Item->OnlineStorageStatus;
    if (!Item->IsUpDir)
        Item->LVSize = recordSize(*Item);
    return Item->LVSize;
}

bool TIShellFolderList::ColumnIsDate(int ColumnIndex)
{
    return FColumnsAreDefault && ColumnIndex >= 4 && ColumnIndex <= 6;
}

bool TIShellFolderList::ColumnIsSize(int ColumnIndex)
{
    return FColumnsAreDefault && (ColumnIndex == 1 || ColumnIndex == 2);
}

bool TIShellFolderList::ColumnsAreShell()
{
    return !FColumnsAreDefault;
}

int TIShellFolderList::ComparePIDLs(int ColumnIndex, const PIDL &PIDL1, const PIDL &PIDL2)
{
    return FIShellFolder ? compareIDsResult(FIShellFolder->compareIDs(ColumnIndex, PIDL1, PIDL2)) : 0;
}

void TIShellFolderList::SortList(int ColumnIndex)
{
    TCommonFrmLVModel::SortList(ColumnIndex);
}

// ---- paths ----

bool TIShellFolderList::IsThisPathRelative(QString &RelativePath)
{
    return IsPathRelativeTo(PathIsVirtualFolder ? QString() : Path, RelativePath);
}

bool TIShellFolderList::IsThisPathAbsolute(QString &AbsolutePath)
{
    return IsAbsoluteFolderPath(AbsolutePath);
}

bool TIShellFolderList::IsPathRelativeTo(const QString &ShownPath, QString &RelativePath)
{
    if (ShownPath.isEmpty())
        return false;
    const QString forms[] = {RelativePath, QString(RelativePath).remove(QRegularExpression(QStringLiteral("^\\s+"))),
                             QString(RelativePath).remove(QRegularExpression(QStringLiteral("\\s+$"))), RelativePath.trimmed()};
    for (const QString &form : forms) {
        if (form.isEmpty() || form.startsWith(QLatin1Char('/')))
            continue;
        if (isFolderPath(JoinedFolderPath(ShownPath, form))) {
            RelativePath = form;
            return true;
        }
    }
    return false;
}

bool TIShellFolderList::IsAbsoluteFolderPath(const QString &AbsolutePath)
{
    return AbsolutePath.startsWith(QLatin1Char('/')) && isFolderPath(AbsolutePath);
}

bool TIShellFolderList::IsPathStillAvailable()
{
    return PIDLStillExists(FullPIDL);
}

bool TIShellFolderList::EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                                      QStringList &ItemList)
{
    if (!isFolderPath(RootPath)) {
        ItemList.clear();
        return false;
    }
    ItemList.clear();
    const QString prefix = IncludeTrailingPathDelimiter(RootPath);
    readFolder(RootPath, ShowHidden, [&](const FolderEntry &e) {
        const bool folder = S_ISDIR(e.mode) || e.linkToFolder;
        if (!OnlyFolder || folder)
            ItemList << prefix + e.findData.cFileName;
        return true;
    });
    if (Sorted)
        ItemList.sort(Qt::CaseInsensitive);
    return true;
}

bool TIShellFolderList::EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden, TIDListArray &ItemList)
{
    Q_UNUSED(OnlyFolder);
    ItemList.clear();
    if (!PIDLIsFolderNotFile(RootPIDL))
        return false;
    IShellFolder folder = RootPIDL.isDesktop() ? ShellFolder::desktop() : ShellFolder::bind(RootPIDL);
    if (!folder)
        return false;
    quint32 flags = SHCONTF_FOLDERS;
    if (ShowHidden)
        flags |= SHCONTF_INCLUDEHIDDEN;
    folder->enumObjects(flags, [&](const ShellEnumItem &child) {
        if (!(child.attributes & SFGAO_STREAM))
            ItemList.append(RootPIDL.appended(child.childId));
        return true;
    });
    return true;
}

bool TIShellFolderList::HasSubFolder(const QString &FullPath)
{
    if (!isFolderPath(FullPath))
        return false;
    const PIDL pidl = TryPathToPIDL(FullPath);
    if (pidl.isNull())
        return false;
    IShellFolder parent = ShellFolder::bind(pidl.parent());
    return parent && (parent->getAttributesOf(pidl.lastId(), SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER);
}

void TIShellFolderList::LanguageHasChanged()
{
    if (LVSync && LVSync->QBColumnHeaders())
        LVSync->QBColumnHeaders()->SetDefaultColumnsTitles();
    UpdateColumns();
    for (PFSItem item : std::as_const(FItems)) {
        if (!item->IsUpDir && !item->ExtrasOrNone().sInfoTip.isEmpty())
            item->Extras().sInfoTip.clear();
    }
}

// ---- opening items ----

void TIShellFolderList::ListViewDblClick()
{
    PFSItem item = GetFSItemFocused();
    if (!item)
        return;
    if (item->IsUpDir) {
        Back();
        return;
    }
    if (item->IsFolder) {
        SetPath(item->FullID(), PIDL(), 0);
        return;
    }
    if (item->IsLink) {
        const PIDL target = GetShellLinkTargetPIDL(item->FullPath());
        if (!target.isNull()) {
            if (PIDLIsFolder(target))
                SetPath(target, PIDL(), 0);
            else
                ShellExecutePIDL(nullptr, item->FullID(), QString(), 1);
            return;
        }
    }
    // Items start with their own full path: the process's current folder is never changed.
    if (!OpenWithImageViewerFor(nullptr, item->FullPath()))
        ShellExecutePIDL(nullptr, item->FullID(), QString(), 1);
}

void TIShellFolderList::ListViewKeyDown(int &Key, TShiftState Shift)
{
    Q_UNUSED(Shift);
    if (Key == Qt::Key_Backspace)
        Back();
    else if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        ListViewDblClick();
}

} // namespace qb
