// SPDX-License-Identifier: GPL-3.0-or-later
// The container of archive records and the operation thread (see uNonWinFS.h).
#include "models/uNonWinFS.h"
#include "models/uNonWinFSSevenZipList.h"

#include "common/GuiThreadCall.h"
#include "common/frmGetPassWord.h"
#include "common/libFileFolderFcts.h"
#include "platform/ContainedFolder.h"
#include "platform/FileOpPrimitives.h"
#include "platform/LargeBuffers.h"
#include "platform/TextCatalogue.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>
#include <cerrno>

namespace qb
{

namespace
{

// The keys are looked up by string further down, through qbText and sevenZipWithArg, so a key
// renamed here must be renamed there too. The three texts with %s are the ones sevenZipWithArg
// fills with a single path.
const CatalogueTexts uNonWinFSTexts{
    {"QBOpsEndDownload", "Download finished"},
    {"QBOpsEndUpload", "Upload finished"},
    {"QBArcErrEndArchive", "No more files in archive"},
    {"QBArcErrNoMemory", "Not enough memory"},
    {"QBArcErrBadData", "Data is corrupted"},
    {"QBArcErrBadArchive", "CRC error in archive data"},
    {"QBArcErrUnknownFormat", "Archive format unknown"},
    {"QBArcErrEOpen", "Cannot open existing file"},
    {"QBArcErrECreate", "Cannot create file"},
    {"QBArcErrEClose", "Error closing file"},
    {"QBArcErrERead", "Error reading from file"},
    {"QBArcErrEWrite", "Error writing to file"},
    {"QBArcErrSmallBuf", "Buffer too small"},
    {"QBArcErrEAborted", "Function aborted"},
    {"QBArcErrNoFiles", "No files found"},
    {"QBArcErrTooManyFiles", "Too many files to archive"},
    {"QBArcErrNotSupported", "Function not supported"},
    {"QBErrItemNotFound", "File or folder not found"},
    {"QBOpsTrdErrCreateDir", "Cannot create the folder\r\n%s"},
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBOpsTrdErrFileDiskFullHint",
     "The destination disk doesn't have enough free disk space for file\r\n%s"},
    {"QBListColName", "Name"},
    {"QBListColSize", "Size"},
    {"QBListColType", "Type"},
    {"QBListColPackedSize", "Packed size"},
    {"QBListColCRC", "CRC"},
    {"QBListColDate", "Date"},
    {"QBListColMethod", "Method"},
    {"QBListColAttrs", "Attributes"},
    {"QBUnitByte", "B"},
    {"QBUnitKB", "KB"},
    {"QBUnitMB", "MB"},
    {"QBUnitGB", "GB"},
    {"QBArcErrRefusedPath", "Not written: its path leads outside the destination"},
};

// Rounds first and then picks the format, so a value that rounds to a whole number shows no
// decimal: 2.04 gives 2, while 1.53 gives 1.5 with the system's own decimal sign.
QString grouped(double value, bool oneDecimal)
{
    const QLocale locale = QLocale::system();
    const double rounded = oneDecimal ? std::round(value * 10) / 10 : std::round(value);
    if (rounded == std::floor(rounded))
        return locale.toString(qint64(rounded));
    // Reached only with oneDecimal set, since the other rounding always leaves a whole number.
    return locale.toString(rounded, 'f', 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Container.

TArcBaseNonWinFS::TArcBaseNonWinFS() = default;

// Takes the vector by value: the caller moves its records in and must not touch them again. The
// deletion then runs in the background, so closing a large archive does not wait for it.
void FreeRecordsBeside(std::vector<TFSItem *> records)
{
    if (records.empty())
        return;
    releaseInBackground([records = std::move(records)](const std::atomic<bool> &abandoned) {
        for (TFSItem *record : records) {
            // Once the flag is raised the remaining records are left undeleted, so that the task
            // ends quickly.
            if (abandoned)
                return;
            // Only records marked SelfManaged are the container's to delete, the same rule
            // ClearItems follows.
            if (record && record->SelfManaged)
                delete record;
        }
    });
}

TArcBaseNonWinFS::~TArcBaseNonWinFS()
{
    std::vector<TFSItem *> records;
    // After the swap the member list is empty, so the delete loop in ClearItems finds nothing and
    // the records are freed once only, by the background task. The indexes are cleared before that
    // task starts.
    records.swap(FullArcQBNonWinFSList);
    ClearItems();
    FreeRecordsBeside(std::move(records));
}

// Returns the container to its empty state. The lists that hold pointers to records or positions
// among them are emptied before the records are deleted, so none of them refers to a freed record.
void TArcBaseNonWinFS::ClearItems()
{
    lFolderList.clear();
    lFileList.clear();
    lItemsListSorted.clear();
    m_samePathRecords.clear();
    DisplayedArcQBNonWinFSList.clear();
    FEngineIndex.clear();
    m_positionOfRecord.clear();
    m_folderTotals.clear();
    m_folderTotalsMade = false;
    for (TFSItem *item : FullArcQBNonWinFSList)
        if (item->SelfManaged)
            delete item;
    FullArcQBNonWinFSList.clear();
    m_listedFolders.clear();
    // The remembered folder must go together with the map. Otherwise listedFolder would keep
    // handing out an object that the map no longer holds, and one path could end up with two
    // folder objects.
    m_lastListedFolder.reset();
    FItemCount = 0;
}

// "a/b/c" gives "a/b", and a name without a slash gives the empty string, which stands for the
// root. The result is shorter than any path that is not empty, so loops climbing with it come to
// an end.
QString TArcBaseNonWinFS::ParentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString TArcBaseNonWinFS::ParentPathOf(const TFSItem &record)
{
    // A record filed in a listed folder already has its parent's path there, which spares putting
    // the full path together and cutting it again.
    if (const TListedFolder *folder = record.ListedFolder())
        return folder->Path;
    return ParentPath(record.FullPath());
}

// Gives one shared folder object per distinct path, made on first use. OpenNonWinFS, SetPath and
// folderTotals rely on this when they compare folders by pointer instead of by text.
const PListedFolder &TArcBaseNonWinFS::listedFolder(QStringView path)
{
    // Entries of one folder usually follow each other: the last folder serves the next entry.
    if (m_lastListedFolder && m_lastListedFolder->Path == path)
        return m_lastListedFolder;
    PListedFolder &folder = m_listedFolders[path.toString()];
    if (!folder)
        folder = new TListedFolder(path.toString());
    // The reference returned is to this member, so the next call with another path changes what it
    // refers to. It has to be used at once, as setRecordPath does.
    m_lastListedFolder = folder;
    return m_lastListedFolder;
}

// Splits the path into the shown name and the folder. "a/b.txt" gives the name "b.txt" in folder
// "a". For "b.txt" the slash position is -1, so the name is the whole text and the folder is the
// empty path. A path ending in a slash leaves an empty name and is therefore kept whole.
void TArcBaseNonWinFS::setRecordPath(TFSItem &record, QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    record.DisplayName = path.sliced(slash + 1).toString();
    record.FileData.cFileName = record.DisplayName;
    // The list shows a name cut at its longest (the model writes it back so): such a name keeps
    // the whole path, which the cut name would no longer make.
    if (record.DisplayName.isEmpty() || record.DisplayName.size() > MaxListedNameLength)
        record.SetFullPath(path.toString());
    else
        record.SetFullPathInFolder(listedFolder(path.left(qMax<qsizetype>(slash, 0))));
}

// Appends a record and its index in the archive engine at the same position of two parallel lists.
// The record's path must be set beforehand, because the path index and the list of same-path
// records are filled from it here.
void TArcBaseNonWinFS::addRecord(TFSItem *record, int engineIndex)
{
    FullArcQBNonWinFSList.push_back(record);
    FEngineIndex.push_back(engineIndex);
    // Both caches describe the list as it was before this record. They are only marked stale here
    // and made again when next asked for, so loading many records does not rebuild them each time.
    m_positionOfRecord.clear();
    m_folderTotalsMade = false;
    // The index is given the record's position, so the record must already be in the list. When
    // two entries are both named "a.txt", the first stays in the index and the second goes to
    // m_samePathRecords, where recordsOf finds it.
    if (lItemsListSorted.insert(FullArcQBNonWinFSList.size() - 1))
        m_samePathRecords.insert(record->FullPath(), record);
}

// Lets go of the records without deleting them, unlike ClearItems, so the caller must already hold
// the pointers it wants to keep or free. The displayed list and the listed folders are left as
// they are.
void TArcBaseNonWinFS::forgetRecords()
{
    FullArcQBNonWinFSList.clear();
    FEngineIndex.clear();
    lItemsListSorted.clear();
    m_samePathRecords.clear();
    m_positionOfRecord.clear();
    m_folderTotalsMade = false;
}

// Only sets room aside before a long run of addRecord calls; no record is added. The count must
// not be negative, since the cast to size_t would turn it into a huge number.
void TArcBaseNonWinFS::reserveRecords(qsizetype count)
{
    FullArcQBNonWinFSList.reserve(size_t(count));
    FEngineIndex.reserve(size_t(count));
    lItemsListSorted.reserve(size_t(count));
}

// Gives a single record even when several share the path, and null for an unknown path. Use
// recordsOf where duplicates matter.
TFSItem *TArcBaseNonWinFS::recordOf(const QString &fullPath) const
{
    return lItemsListSorted.value(fullPath);
}

QList<TFSItem *> TArcBaseNonWinFS::recordsOf(const QString &fullPath) const
{
    QList<TFSItem *> out;
    // The record in the index comes first and the others with the same path follow. An unknown
    // path gives an empty list.
    if (TFSItem *first = lItemsListSorted.value(fullPath)) {
        out << first;
        out << m_samePathRecords.values(fullPath);
    }
    return out;
}

// Finds a record by its address with a binary search over positions sorted by address. With
// records at addresses 30, 10 and 20 the sorted positions are 1, 2, 0; looking for 20 lands on
// position 2 and returns FEngineIndex[2]. Though const, it may rebuild that cache, so two threads
// must not call it at the same time.
int TArcBaseNonWinFS::engineIndexOf(const TFSItem *record) const
{
    const auto &records = FullArcQBNonWinFSList;
    // std::less orders pointers to unrelated objects consistently, which the built-in comparison
    // does not promise.
    const std::less<const TFSItem *> before;
    // addRecord empties the cache, so a difference in size is enough to tell that it must be
    // rebuilt.
    if (m_positionOfRecord.size() != records.size()) {
        m_positionOfRecord.resize(records.size());
        std::iota(m_positionOfRecord.begin(), m_positionOfRecord.end(), quint32(0));
        std::sort(m_positionOfRecord.begin(), m_positionOfRecord.end(),
                  [&](quint32 a, quint32 b) { return before(records[a], records[b]); });
    }
    const auto at = std::lower_bound(m_positionOfRecord.begin(), m_positionOfRecord.end(), record,
                                     [&](quint32 position, const TFSItem *wanted) { return before(records[position], wanted); });
    // lower_bound gives the first record not before the wanted one, so the match still has to be
    // checked. The result -1 means either an unknown record or a folder made by
    // addImplicitFolders.
    return at == m_positionOfRecord.end() || records[*at] != record ? -1 : FEngineIndex[*at];
}

// Archives may list "a/b/c.txt" without entries for its folders. This adds the missing ones from
// the bottom up: for "a/b" with nothing known it makes "a/b" and then "a". The model record lends
// them its host system, time, version and method.
void TArcBaseNonWinFS::addImplicitFolders(const QString &path, const TFSItem &model)
{
    QString p = path;
    // Stops at the first path already known. A folder made here gets its own missing parents in
    // the same climb, so nothing above it needs another look.
    while (!p.isEmpty() && !lItemsListSorted.contains(p)) {
        auto *folder = new TFSItem;
        setRecordPath(*folder, p);
        folder->FileData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        folder->IsFolder = true;
        folder->LVSize = LVSizeFolderNotComputed;
        // Makes the container the owner, so that ClearItems or the background release deletes the
        // folder.
        folder->SelfManaged = true;
        folder->IsFileSystem = true;
        folder->TextColor = 0x1FFFFFFF;
        folder->Entry().HostOS = model.EntryOrNone().HostOS;
        folder->Entry().FileTime = model.EntryTime();
        folder->Entry().UnpVer = model.EntryOrNone().UnpVer;
        folder->Entry().Method = model.EntryOrNone().Method;
        // The index -1 says that no entry of the archive stands behind this folder. addRecord
        // comes after setRecordPath because it files the record by its path.
        addRecord(folder, -1);
        p = ParentPath(p);
    }
}

// Works on the records already in the container and ignores its argument: it completes the tree so
// that every parent of a record has a record too, which SetPath needs for moving through the
// folders.
void TArcBaseNonWinFS::OpenNonWinFS(const QString &)
{
    CurrentFileDealingWith = FLongNonFSPath;
    // Entries of one folder usually follow each other: their parent is looked at once.
    const TListedFolder *rememberedFolder = nullptr;
    QString remembered;
    bool haveRemembered = false;
    // The count is taken before the loop because addImplicitFolders appends to the same list. The
    // added folders need no visit, as their parents are made with them. Access by index also
    // survives the list being reallocated while it grows.
    const size_t count = FullArcQBNonWinFSList.size();
    for (size_t i = 0; i < count; ++i) {
        const TFSItem &record = *FullArcQBNonWinFSList[i];
        const TListedFolder *folder = record.ListedFolder();
        // The quick test by pointer handles records that share a listed folder. The comparison by
        // text below also covers records that keep their whole path.
        if (folder && folder == rememberedFolder)
            continue;
        const QString parent = folder ? folder->Path : ParentPath(record.FullPath());
        if (haveRemembered && parent == remembered)
            continue;
        rememberedFolder = folder;
        remembered = parent;
        haveRemembered = true;
        addImplicitFolders(remembered, record);
    }
}

// Moves to a folder and rebuilds the displayed list from its direct children. An unknown path is
// not refused but shortened to the nearest known parent: "a/x/y" with only "a" present ends in
// "a", and with no match it ends at the root.
void TArcBaseNonWinFS::SetPath(const QString &Value)
{
    QString value = Value;
    if (value.startsWith(u'/'))
        value = value.mid(1, 260);
    while (!value.isEmpty() && !lItemsListSorted.contains(value)) {
        const QString parent = ParentPath(value);
        if (parent == value)
            return;
        value = parent;
    }
    // FPath is either empty, for the root, or ends with the delimiter. The prefix test below
    // depends on that.
    FPath = value.isEmpty() ? QString() : value + FDelimiter;
    DisplayedArcQBNonWinFSList.clear();
    // A record in a listed folder is in FPath when its folder is FPath's: each folder is
    // compared once in a row of records that share it.
    const TListedFolder *lastFolder = nullptr;
    bool lastFolderShown = false;
    for (TFSItem *record : FullArcQBNonWinFSList) {
        // The marks are cleared on the records that are not shown as well, so nothing stays
        // selected from the folder just left.
        record->Selected = record->Focused = record->Bolded = false;
        if (const TListedFolder *folder = record->ListedFolder()) {
            if (folder != lastFolder) {
                lastFolder = folder;
                lastFolderShown = folder->Path == value;
            }
            if (lastFolderShown)
                DisplayedArcQBNonWinFSList << record;
            continue;
        }
        // Records that keep their whole path are tested by text. With FPath "a/" the record "a/b"
        // is shown, "a/b/c" is not because another slash follows, and "a/" itself is not because
        // no name is left.
        const QString path = record->FullPath();
        if (path.startsWith(FPath) && path.size() > FPath.size() && !QStringView(path).mid(FPath.size()).contains(u'/'))
            DisplayedArcQBNonWinFSList << record;
    }
    FItemCount = int(DisplayedArcQBNonWinFSList.size());
}

// Prepares an extraction: adds the files to the thread's totals, collects the folders and, when
// asked, creates them under the destination. A null SrcFullPaths means the whole archive, and
// lFileList then stays empty. A missing source or a folder that cannot be made ends it with an
// E7zError.
void TArcBaseNonWinFS::BuildFolderAndFileLists(TTrdNonFS *Thread, bool CreateDestFolders,
                                               const QStringList *SrcFullPaths, const QString &,
                                               const QString &DstFullPath, const QString &NonFSRootDir)
{
    // GetDestinationPath reads this root, so it must be set before the folders are created below.
    RootDirOfOrigin = NonFSRootDir;
    lFolderList.clear();
    lFileList.clear();
    auto countFile = [&](const TFSItem *record) {
        Thread->VolTotalToDo += record->UnpackedSize();
        Thread->NbFilesToHandle += 1;
    };
    if (SrcFullPaths) {
        for (const QString &s : *SrcFullPaths) {
            TFSItem *record = recordOf(s);
            if (!record)
                throw sevenzip::E7zError(s + QStringLiteral("\r\n") +
                                         qbText(QStringLiteral("QBErrItemNotFound")));
            if (!record->IsFolder) {
                countFile(record);
                lFileList << s;
                continue;
            }
            // The delimiter in the prefix keeps a chosen folder "docs" from also taking in
            // "docs2/x".
            const QString prefix = s + FDelimiter;
            for (TFSItem *e : FullArcQBNonWinFSList) {
                const QString path = e->FullPath();
                // Equality takes the chosen folder itself, so that it is created even when it is
                // empty.
                if (path != s && !path.startsWith(prefix))
                    continue;
                if (e->IsFolder) {
                    lFolderList << path;
                } else {
                    countFile(e);
                    lFileList << path;
                }
            }
        }
    } else {
        for (TFSItem *e : FullArcQBNonWinFSList) {
            if (e->IsFolder)
                lFolderList << e->FullPath();
            else
                countFile(e);
        }
    }
    // Sorting puts a parent before what it contains, as "a" sorts before "a/b". Duplicates arise
    // when a folder is chosen together with one of its parents, or when the archive lists it
    // twice.
    lFolderList.sort();
    lFolderList.removeDuplicates();
    lFileList.sort();
    if (!CreateDestFolders)
        return;
    // The destination is the user's choice; what lies below it comes from the archive and is
    // made beneath it only.
    // Each refusal says the system's reason ("Permission denied", "Read-only file system"), and
    // every file the operation counted is left out for it.
    auto cannotCreate = [this, Thread, SrcFullPaths](const QString &folder, int err) {
        FLastErrorMsg = sevenZipWithArg(QStringLiteral("QBOpsTrdErrCreateDir"), folder);
        if (err != 0)
            FLastErrorMsg += QStringLiteral("\r\n") + fileprim::errorText(err);
        // The files are noted before the throw, while the lists that name them are still filled.
        noteFilesLeftOut(Thread, SrcFullPaths != nullptr, FLastErrorMsg);
        throw sevenzip::E7zError(FLastErrorMsg);
    };
    int made = 0;
    // A failure counts only when no folder stands at the destination, so one that already exists
    // is accepted.
    if (fileprim::makeFolders(DstFullPath, &made) != fileprim::MakeFolderResult::Created &&
        !fileprim::entryInfo(DstFullPath).isFolder())
        cannotCreate(DstFullPath, made);
    contained::ContainedFolder destination;
    if (const int err = destination.open(DstFullPath); err != 0)
        cannotCreate(DstFullPath, err);
    for (const QString &folder : std::as_const(lFolderList)) {
        // With an empty destination GetDestinationPath puts a slash in front, which mid(1) takes
        // off again: with root "a" the folder "a/b" becomes "/b" and then "b", relative to the
        // opened destination.
        const QString rel = GetDestinationPath(folder, QString()).mid(1);
        const int err = destination.makeFolders(rel);
        // These two errors mean that the path would leave the destination or runs into a symbolic
        // link. Only this folder is logged and left out, and the loop goes on, while any other
        // error ends the operation.
        if (err == EXDEV || err == ELOOP) {
            const QString why = qbText(QStringLiteral("QBArcErrRefusedPath"));
            Thread->dmLog += (Thread->dmLog.isEmpty() ? QString() : QStringLiteral("\r\n")) + folder +
                             QStringLiteral(" - ") + why;
            Thread->noteNotDone(folder, why);
            continue;
        }
        if (err)
            cannotCreate(DstFullPath + u'/' + rel, err);
    }
}

// Notes the same reason for each file the operation counted. With a selection these are in
// lFileList; for a whole archive that list was never filled, so the records are walked instead.
void TArcBaseNonWinFS::noteFilesLeftOut(TTrdNonFS *Thread, bool selection, const QString &why) const
{
    if (selection) {
        for (const QString &file : lFileList)
            Thread->noteNotDone(file, why);
        return;
    }
    for (const TFSItem *e : FullArcQBNonWinFSList)
        if (!e->IsFolder)
            Thread->noteNotDone(e->FullPath(), why);
}

// Turns a path in the archive into one below the destination by removing the root set by
// BuildFolderAndFileLists. With the root "docs" the item "docs/a.txt" and the destination "/tmp"
// give "/tmp/a.txt".
QString TArcBaseNonWinFS::GetDestinationPath(const QString &ItemPath, const QString &DestinationFolder)
{
    QString root = RootDirOfOrigin;
    if (!root.isEmpty() && !root.endsWith(FDelimiter))
        root += FDelimiter;
    // An item outside the root loses as many leading characters as the root has. That also covers
    // the root folder itself: "docs" is shorter than "docs/", qMax keeps the length at 0 and the
    // relative part is empty.
    QString rel = ItemPath.startsWith(root)
                      ? ItemPath.mid(root.size())
                      : ItemPath.right(qMax<qsizetype>(0, ItemPath.size() - root.size()));
    // A null character would end the name early once it is passed to the system as a C string.
    rel.replace(QChar(0), u'_');
    return (DestinationFolder.endsWith(u'/') ? DestinationFolder : DestinationFolder + u'/') + rel;
}

void TArcBaseNonWinFS::OperationThreadTerminated(TTrdNonFS *Thread)
{
    FLastOperationOnError = Thread->LastOperOnError;
}

// The order of the columns is a contract with GetItemText, which picks its text by the same index
// from 0 to 7. A column added or moved here must be changed there too.
void TArcBaseNonWinFS::GetHeaders(THeaderCol &HeaderCol)
{
    HeaderCol.clear();
    const struct {
        const char *key;
        Qt::Alignment align;
        int width;
    } cols[] = {{"QBListColName", Qt::AlignLeft, 120},   {"QBListColSize", Qt::AlignRight, 100},
                {"QBListColType", Qt::AlignLeft, 120},   {"QBListColPackedSize", Qt::AlignRight, 100},
                {"QBListColCRC", Qt::AlignRight, 100},   {"QBListColDate", Qt::AlignRight, 100},
                {"QBListColMethod", Qt::AlignLeft, 120}, {"QBListColAttrs", Qt::AlignLeft, 120}};
    for (const auto &c : cols)
        HeaderCol << THeaderDetails{qbText(QString::fromLatin1(c.key)), c.align, c.width};
}

QString TArcBaseNonWinFS::GetItemText(PArcQBItem Item, int ColumnIndex)
{
    switch (ColumnIndex) {
    case 0:
        return Item->DisplayName;
    case 1:
        // A folder's size stays blank until CalcDirSize has filled it in, so that it is not taken
        // for an empty folder. The packed size follows the same rule.
        return Item->IsFolder && !Item->DirSizeComputed
                   ? QString()
                   : ConvertSizeToString(double(Item->UnpackedSize()), FSizeDisp);
    case 2:
        return GetEntryTypeName(Item->FullPath(), Item->FileData.dwFileAttributes);
    case 3:
        return Item->IsFolder && !Item->DirSizeComputed
                   ? QString()
                   : ConvertSizeToString(double(Item->PackedSize()), FSizeDisp);
    case 4:
        return QString::number(Item->EntryOrNone().FileCRC);
    case 5: {
        // The entry's time is read as UTC and then shown in the user's local time.
        const QDateTime t =
            QDateTime::fromMSecsSinceEpoch(fileTimeToUnixMs(Item->EntryTime()), Qt::UTC).toLocalTime();
        const QLocale l = QLocale::system();
        return l.toString(t.date(), QLocale::ShortFormat) + u' ' + l.toString(t.time(), QLocale::LongFormat);
    }
    case 6:
        return Item->EntryOrNone().Method;
    case 7:
        return AttributesToLetters(Item->FileData.dwFileAttributes);
    default:
        return {};
    }
}

// The index counts rows of the list built by the last SetPath, not records of the archive. A row
// out of range gives null, which the caller must check.
PArcQBItem TArcBaseNonWinFS::GetPArcQBItem(int index)
{
    return index >= 0 && index < DisplayedArcQBNonWinFSList.size() ? DisplayedArcQBNonWinFSList[index]
                                                                   : nullptr;
}

// Tests the capability bits of a backend. With caps 5, that is 1 and 4, nwcCanPut,
// nwcCanPutMultiple and nwcCanCreate hold but nwcCanModify does not.
bool TArcBaseNonWinFS::CompareCapsToNonFSCaps(quint32 caps, TNonWinFSCaps match)
{
    switch (match) {
    case nwcCanGet:
        return true;
    case nwcCanPut:
        return caps & 3;
    case nwcCanPutMultiple:
        return caps & 4;
    case nwcCanModify:
        return caps & 2;
    case nwcPriorToSystem:
        // This test is inverted: it holds while the bit is not set, so caps of 0 answer yes here.
        return !(caps & 256);
    case nwcCanCreate:
        return caps & 1;
    case nwcHasOptions:
        return caps & 16;
    case nwcCanDetect:
        return caps & 64;
    case nwcCanSearchContent:
        return caps & 128;
    case nwcCanEncrypt:
        return caps & 512;
    }
    return false;
}

// Spaces at both ends are trimmed off first, here and in the two methods below, so a name that
// really begins or ends with a space is changed. An empty path becomes the delimiter alone.
QString TArcBaseNonWinFS::AddEndPathDelim(const QString &Path)
{
    const QString p = Path.trimmed();
    return p.endsWith(FDelimiter) ? p : p + FDelimiter;
}

QString TArcBaseNonWinFS::RemoveEndPathDelim(const QString &Path)
{
    const QString p = Path.trimmed();
    // Takes off one delimiter at most, so a doubled one at the end leaves one behind.
    return p.endsWith(FDelimiter) ? p.chopped(FDelimiter.size()) : p;
}

QString TArcBaseNonWinFS::AddRootDelimiter(const QString &aPath)
{
    const QString p = aPath.trimmed();
    return p.startsWith(FDelimiter) ? p : FDelimiter + p;
}

// An archive can hold a file and a folder under one path. All records of the path are therefore
// looked at, not just the one recordOf would give; FolderExistsInArc does the same.
bool TArcBaseNonWinFS::FileExistsInArc(const QString &FileName)
{
    for (const TFSItem *r : recordsOf(FileName))
        if (!r->IsFolder)
            return true;
    return false;
}

bool TArcBaseNonWinFS::FolderExistsInArc(const QString &FolderName)
{
    for (const TFSItem *r : recordsOf(FolderName))
        if (r->IsFolder)
            return true;
    return false;
}

// Copies the folder's sums into its own entry, where the size columns read them. A folder without
// files below it is missing from the table and gets the default totals. Null and files are
// ignored.
void TArcBaseNonWinFS::CalcDirSize(PArcQBItem Item)
{
    if (!Item || !Item->IsFolder)
        return;
    const FolderTotals totals = folderTotals().value(Item->FullPath());
    Item->Entry().UnpSize = totals.unpacked;
    Item->Entry().PackSize = totals.packed;
    Item->DirSizeComputed = true;
}

const QHash<QString, TArcBaseNonWinFS::FolderTotals> &TArcBaseNonWinFS::folderTotals() const
{
    // A pane asks for the totals of each folder row it shows: one pass serves them all, where a
    // pass per folder grew with the rows times the archive's entries.
    if (m_folderTotalsMade)
        return m_folderTotals;
    m_folderTotals.clear();
    m_folderTotalsMade = true;
    // Files of one folder usually follow each other: their sums go up the folder's path once.
    QString parent;
    // The sum of the current row of files that share a parent, not yet added to any folder.
    FolderTotals run;
    const auto addRun = [&] {
        // Adds the run to the folder and to each one above it: 30 bytes in "a/b" are added to
        // "a/b" and then to "a". Without a delimiter left the path is cut to nothing and the loop
        // ends, so the root gets no total.
        for (QString folder = parent; !folder.isEmpty();
             folder.truncate(std::max<qsizetype>(folder.lastIndexOf(FDelimiter), 0))) {
            FolderTotals &t = m_folderTotals[folder];
            t.unpacked += run.unpacked;
            t.packed += run.packed;
        }
        run = {};
    };
    const TListedFolder *lastFolder = nullptr;
    for (const TFSItem *e : FullArcQBNonWinFSList) {
        // Folder records must stay out: CalcDirSize writes sums into them, and counting those
        // would add the same files twice.
        if (e->IsFolder)
            continue;
        const TListedFolder *folder = e->ListedFolder();
        // Files without a listed folder have no pointer to compare, so their parent is compared by
        // text each time.
        if (!folder || folder != lastFolder) {
            if (const QString path = ParentPathOf(*e); path != parent) {
                // The finished run has to be added while parent still names its folder, because
                // addRun reads that variable.
                addRun();
                parent = path;
            }
            lastFolder = folder;
        }
        run.unpacked += e->UnpackedSize();
        run.packed += e->PackedSize();
    }
    // The loop adds a run only when the parent changes, so the last one is still pending here.
    addRun();
    return m_folderTotals;
}

// A fixed unit is used as asked; otherwise the largest fitting one is sought. 1536 becomes 1.5 in
// KB.
QString TArcBaseNonWinFS::ConvertSizeToString(double Size, TSizeDisp SizeDisp)
{
    static const char *const units[] = {"QBUnitByte", "QBUnitKB", "QBUnitMB", "QBUnitGB"};
    int unit = 0;
    double value = Size;
    switch (SizeDisp) {
    case sdB:
        break;
    case sdKB:
        unit = 1;
        value = Size / 1024;
        break;
    case sdMB:
        unit = 2;
        value = Size / (1024.0 * 1024);
        break;
    case sdGB:
        unit = 3;
        value = Size / (1024.0 * 1024 * 1024);
        break;
    default:
        // The comparison is strict, so exactly 1024 bytes stay in bytes. GB is the last unit,
        // however large the value.
        while (value > 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
    }
    return grouped(value, true) + u' ' + qbText(QString::fromLatin1(units[unit]));
}

// The fifteen keys stand in the order of the codes 10 to 24: 10 gives the first and 24 the last.
// Any other code gives an empty text, so a new key must keep its place in this order.
QString TArcBaseNonWinFS::ArcErrorText(quint32 Code)
{
    static const char *const keys[] = {"QBArcErrEndArchive", "QBArcErrNoMemory",      "QBArcErrBadData",
                                       "QBArcErrBadArchive", "QBArcErrUnknownFormat", "QBArcErrEOpen",
                                       "QBArcErrECreate",    "QBArcErrEClose",        "QBArcErrERead",
                                       "QBArcErrEWrite",     "QBArcErrSmallBuf",      "QBArcErrEAborted",
                                       "QBArcErrNoFiles",    "QBArcErrTooManyFiles",  "QBArcErrNotSupported"};
    if (Code < 10 || Code > 24)
        return {};
    return qbText(QString::fromLatin1(keys[Code - 10]));
}

// The letters come out in the fixed order R, H, S, A, C. A value of 33, that is 32 and 1, gives
// "RA"; other bits add nothing.
QString TArcBaseNonWinFS::AttributesToLetters(quint32 a)
{
    QString s;
    if (a & 1)
        s += u'R';
    if (a & 2)
        s += u'H';
    if (a & 4)
        s += u'S';
    if (a & 32)
        s += u'A';
    if (a & 2048)
        s += u'C';
    return s;
}

// ---------------------------------------------------------------------------------------------
// Operation thread.

TTrdNonFS::TTrdNonFS(bool withProgressWindow)
{
    Init();
    if (withProgressWindow) {
        FfrmNonFSOpProg = new TfrmFileOpProgr;
        FfrmNonFSOpProg->setCurrentThread(this);
        // The thread object exists now but does not run yet; Resume sets this to true just before
        // it starts the thread.
        m_control->ThreadRunning = false;
        // The window also answers the thread's questions. Without any answerer DisplayMessage
        // takes each question as cancelled.
        m_answerer = FfrmNonFSOpProg;
    }
}

TTrdNonFS::~TTrdNonFS()
{
    // Must come first: run() works with the members taken down below, so the thread has to be
    // finished before they go.
    wait();
    // Still set only when the operation did not run, since ExecuteOperation drops the backend at
    // its end.
    if (NonWinFSObject)
        NonWinFSObject->CloseNonWinFS();
    NonWinFSObject.reset();
    if (FfrmNonFSOpProg)
        FfrmNonFSOpProg->release();
}

// Sets up an extraction but does not start it: the caller still has to call Resume. The thread
// takes over the backend.
TTrdNonFS *NewExtractionThread(std::unique_ptr<TBaseNonWinFS> backend, const QStringList &srcFullPaths,
                               const QString &ContainerPath, const QString &dstFullPath,
                               const QString &NonFSRootDir, std::function<void()> ActionToEnd, bool BackGround,
                               bool NoConfirmCollision)
{
    auto *t = new TTrdNonFS;
    t->progressWindow()->ShowDesktopAlert = BackGround;
    t->Operation = opExtract;
    t->setOperationTitle(QStringLiteral("QBOpsTrdExtract"));
    t->NonWinFSObject = std::move(backend);
    t->ActOnExistingDestination = NoConfirmCollision ? nonwinfs::aqSilent : nonwinfs::aqConfirmAll;
    t->aSrcFullPath = srcFullPaths;
    // An empty list of sources means the whole archive. ExecuteOperation then passes a null
    // pointer, which is how BuildFolderAndFileLists tells the two cases apart.
    t->aSrcGiven = !srcFullPaths.isEmpty();
    t->aContainerPath = ContainerPath;
    t->adstFullPath = dstFullPath;
    t->aNonFSRootDir = NonFSRootDir;
    t->ActionToPerformAtTerminate = std::move(ActionToEnd);
    return t;
}

// Clears the state of a single operation. The counts of items not done and those of earlier
// operations are left alone, so that a series adds up for the box at the end.
void TTrdNonFS::Init()
{
    FSingleOpIsDone = false;
    LastOperOnError = false;
    NbFilesToHandle = NbFilesDone = VolTotalDone = VolTotalToDo = CurFileVolToHandle = CurFileVolDone = 0;
    VolTotalFromItems = false;
    EngineVolTotal = 0;
    dmFilename.clear();
    dmDstFolder.clear();
    dmAnyMessage.clear();
    dmLog.clear();
    FPassWord.clear();
    CurFilenameFrom.clear();
    CurFilenameTo.clear();
    m_lastPublish = 0;
    m_publishedVolume = 0;
}

// Moves the counts of the operation just ended into the running sums. It must be called before
// Init sets them to zero. With 10 files to handle, 7 done and 3 refused, the sums grow by 7 and
// 10; with nothing counted but 2 refused, the items still grow by 2.
void TTrdNonFS::keepEndCounts()
{
    m_doneBefore += NbFilesDone;
    m_itemsBefore += qMax(NbFilesToHandle, NbFilesDone + m_notDoneCount - m_notDoneBefore);
    // From here on, only refusals beyond this mark belong to the next operation.
    m_notDoneBefore = m_notDoneCount;
}

void TTrdNonFS::noteNotDone(const QString &item, const QString &why)
{
    // The end box names a few; the count holds them all.
    constexpr qsizetype named = 10;
    // Counted before the limit is tested, so refusals beyond the tenth are still in the total
    // though not named.
    m_notDoneCount += 1;
    if (m_firstNotDone.size() >= named)
        return;
    // A line each: a reason told over several lines (a path, then the system's word) reads on one.
    const QString reason = QString(why).replace(QLatin1String("\r\n"), QLatin1String(" ")).simplified();
    m_firstNotDone << (reason.isEmpty() ? item : item + QStringLiteral(" - ") + reason);
}

QString TTrdNonFS::operationEndKey() const
{
    // A server's items are transferred, not extracted from or inserted into an archive.
    const bool server = m_onServer || (NonWinFSObject && NonWinFSObject->NonWinFSType() == nwtFTP);
    // m_onServer is needed besides the backend's own answer, because the backend is already gone
    // once ExecuteOperation has returned.
    switch (Operation) {
    case opExtract:
        return server ? QStringLiteral("QBOpsEndDownload") : QStringLiteral("QBOpsEndExtract");
    case opInsert:
    case opAddToExisting:
        return server ? QStringLiteral("QBOpsEndUpload") : QStringLiteral("QBOpsEndInsert");
    case opRenameItems:
        return QStringLiteral("QBOpsEndRename");
    case opDeleteItems:
        return QStringLiteral("QBOpsEndKill");
    case opCreateDir:
        return QStringLiteral("QBOpsEndCreateDir");
    }
    return QStringLiteral("QBOpsEnd");
}

// Turns a kind of message into a question with its buttons, puts it to the answerer and waits for
// the reply. The reply is returned and also kept in members, together with a new name if one was
// given.
TDlgMessModalResult TTrdNonFS::DisplayMessage(TMsgReason MsgType, const QString &Filename,
                                              const QString &DstFolder)
{
    dmMsgReason = MsgType;
    dmFilename = Filename;
    dmDstFolder = DstFolder;
    TOperationQuestion q;
    switch (MsgType) {
    case msgExistingDestination:
        q.key = QStringLiteral("QBOpsTrdErrCreateCollision");
        q.type = dtConfirmation;
        q.text = sevenZipWithArg(q.key, Filename);
        q.buttons = TBtnTypes{btYes, btNo, btCancel, btNoToAll, btYesToAll, btRename};
        break;
    case msgNoDiskSpace:
        q.key = QStringLiteral("QBOpsTrdErrFileDiskFullHint");
        q.type = dtError;
        q.text = sevenZipWithArg(q.key, Filename);
        q.buttons = TBtnTypes{btOK, btCancel, btRetry, btIgnore, btIgnoreAll};
        break;
    case msgSimpleMessageOK:
        q.key = QStringLiteral("msgSimpleMessageOK");
        q.type = dtInformation;
        q.text = dmAnyMessage;
        q.buttons = TBtnTypes{btOK};
        if (!dmLog.isEmpty())
            q.buttons.insert(btViewLog);
        break;
    case msgConfirmation:
        q.key = QStringLiteral("msgConfirmation");
        q.type = dtConfirmation;
        q.text = dmAnyMessage;
        q.buttons = TBtnTypes{btYes, btNo};
        break;
    case msgError:
        q.key = QStringLiteral("msgError");
        q.type = dtError;
        q.text = dmAnyMessage;
        q.buttons = TBtnTypes{btOK, btCancel};
        if (!dmLog.isEmpty())
            q.buttons.insert(btViewLog);
        break;
    }
    if (MsgType != msgConfirmation)
        q.fileToRename = Filename;
    q.log = dmLog;
    // The problem is kept with the control too; Execute falls back on it when no message text is
    // left to explain a failure.
    if (q.type == dtError)
        m_control->noteProblem(q.text);
    // A question comes over what is done by then (the box at the end over all of it).
    UpdateProgress(true);
    TQuestionAnswer a = m_answerer ? m_answerer->ask(q) : TQuestionAnswer{dmmrCancel, {}};
    // The dialog offers "Apply my choice to following similar questions" with Yes and No; a
    // confirmation is asked once per operation and has no "to all" answer: the choice stands as
    // given, never as a refusal.
    if (MsgType == msgConfirmation && (a.result == dmmrYesToAll || a.result == dmmrNoToAll))
        a.result = a.result == dmmrYesToAll ? dmmrYes : dmmrNo;
    dmConfirmationAnswer = a.result;
    dmRenameTarget = a.renameTarget;
    return a.result;
}

// The same way to the answerer as DisplayMessage, but with the caller's own buttons and text. The
// answer is passed on as given, so "to all" replies reach the caller.
TDlgMessModalResult TTrdNonFS::DisplayMessageDirect(TBtnTypes admButtons, TDlgType admMsgType,
                                                    const QString &aText, const QString &aFileToRenameIfAny,
                                                    const QString &)
{
    dmButtons = admButtons;
    dmMsgType = admMsgType;
    dmAnyMessage = aText;
    dmFilename = aFileToRenameIfAny;
    TOperationQuestion q{QStringLiteral("direct"), admButtons, admMsgType, aText, aFileToRenameIfAny, dmLog};
    if (admMsgType == dtError)
        m_control->noteProblem(aText);
    UpdateProgress(true);
    const TQuestionAnswer a = m_answerer ? m_answerer->ask(q) : TQuestionAnswer{dmmrCancel, {}};
    dmConfirmationAnswer = a.result;
    dmRenameTarget = a.renameTarget;
    return a.result;
}

// A function set here replaces the dialogs, both in promptPassword and in AskForPassword. It is
// returned by reference so that it can be assigned, and it is shared by all threads of the
// program.
std::function<bool(const QString &, QString &)> &TTrdNonFS::passwordPrompt()
{
    static std::function<bool(const QString &, QString &)> prompt;
    return prompt;
}

bool TTrdNonFS::promptPassword(const QString &archive, QString &password)
{
    if (passwordPrompt())
        return passwordPrompt()(archive, password);
    bool ok = false;
    QString typed;
    // Widgets may be used only in the GUI thread, while this runs in the operation's. The lambda
    // writes to local variables by reference, and they are read right after the call.
    callOnGuiThread([&] {
        TformGetPassword dialog;
        dialog.ArcPathName = archive;
        ok = dialog.ShowModal() == 1;
        if (ok)
            typed = dialog.TntEdTypePwd->text();
    });
    // On a cancel the caller's password stays as it was.
    if (ok)
        password = typed;
    return ok;
}

bool TTrdNonFS::AskForPassword()
{
    // The backend knows which file it is working on; the container's path serves when there is no
    // backend.
    const QString archive = NonWinFSObject ? NonWinFSObject->CurrentFileDealingWith : aContainerPath;
    QString password = FPassWord;
    bool ok = false;
    if (FfrmNonFSOpProg && !passwordPrompt()) {
        // The progress window asks; a cancelled operation stops waiting for the answer.
        ok = FfrmNonFSOpProg->AskForPassword(archive, password) == 1;
    } else {
        ok = promptPassword(archive, password);
    }
    dmConfirmationAnswer = ok ? dmmrOK : dmmrCancel;
    if (ok)
        FPassWord = password;
    return ok;
}

// Publishes a snapshot of the counters. Calls may come as often as the backend likes, as those too
// close together are dropped; force is for moments that must show, such as a question, a pause or
// the end.
void TTrdNonFS::UpdateProgress(bool force)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first movement shows at once; later ones at most every 100 ms.
    const bool firstMovement = m_publishedVolume == 0 && VolTotalDone > 0;
    if (!force && !firstMovement && now - m_lastPublish < 100)
        return;
    m_lastPublish = now;
    m_publishedVolume = VolTotalDone;
    TOperationProgress p;
    // Kept at 1 or more, so that a total not yet known is never zero. The current file's size
    // below is treated alike.
    p.NbTotFiles = qMax<qint64>(1, NbFilesToHandle);
    p.NbDoneFiles = NbFilesDone;
    p.VolTotal = VolTotalToDo;
    p.VolDone = VolTotalDone;
    p.CurrentFileSize = qMax<qint64>(1, CurFileVolToHandle);
    p.CurrentFileProgress = CurFileVolDone;
    p.VolCurFile = CurFileVolToHandle; // "Current item size": the item's, not the bytes done
    p.FichierSrcEnCours = CurFilenameFrom;
    p.FichierDstEnCours = CurFilenameTo;
    p.sOperation = sOperation;
    p.sOperationKey = sOperationKey;
    // Nothing is gathered before the work: the caption names the operation from the start, also
    // while a plug-in is still in its first entry.
    p.gatherTitleUntilFirstProgress = false;
    p.toLabel = CurFilenameTo;
    // Every item refused, skipped or left out is one not done, also one refused before the work
    // counted its items (then each item given counts as one).
    // Those of operations ended before this one (archives extracted earlier) count as well.
    const qint64 items = m_itemsBefore + qMax(NbFilesToHandle, NbFilesDone + m_notDoneCount - m_notDoneBefore);
    p.ItemsDone = m_doneBefore + NbFilesDone;
    // Whatever is not done counts here, also while the work still runs: with 10 items and 6 done
    // it says 4.
    p.ItemsNotDone = items - p.ItemsDone;
    p.NotDoneItems = m_firstNotDone;
    m_control->publish(p);
}

void TTrdNonFS::setOperationTitle(const QString &Key)
{
    sOperationKey = Key;
    sOperation = qbText(Key).left(255);
}

// Starts the thread. ActionToPerformAtTerminate must be set by then: the window takes it over if
// there is one, otherwise it is connected to the end of the thread.
void TTrdNonFS::Resume()
{
    if (FfrmNonFSOpProg)
        FfrmNonFSOpProg->LastActionToExecute = ActionToPerformAtTerminate;
    else if (ActionToPerformAtTerminate)
        connect(this, &TThreadWithDesktopAlert::OnThreadEnds, this, ActionToPerformAtTerminate);
    // Set before start(), so the flag is already true when run() begins.
    m_control->ThreadRunning = true;
    start();
}

void TTrdNonFS::run()
{
    Execute();
}

void TTrdNonFS::Execute()
{
    // A pause shows what is done by then.
    const auto previousPublisher = std::exchange(m_control->publishAtPause, [this] { UpdateProgress(true); });
    // Puts the earlier publisher back however this method is left, since the new one captures this
    // thread.
    const auto restorePublisher = qScopeGuard([this, &previousPublisher] { m_control->publishAtPause = previousPublisher; });
    UpdateProgress(true);
    ExecuteOperation();
    // Refused before it counted anything: each item given (the container, when none) is one not
    // done, for the failure told.
    if (LastOperOnError && NbFilesToHandle == 0 && m_notDoneCount == m_notDoneBefore) {
        // Gives the end counts something to work with: 3 sources count as 3 items, and no sources
        // count as 1, the container.
        NbFilesToHandle = NbFilesDone + qMax<qsizetype>(1, aSrcFullPath.size());
        const QString why = dmAnyMessage.isEmpty() ? m_control->snapshot().LastProblem : dmAnyMessage;
        for (const QString &item : aSrcFullPath.isEmpty() ? QStringList{aContainerPath} : aSrcFullPath)
            if (!cancelled() && !item.isEmpty() && !why.isEmpty())
                noteNotDone(item, why);
    }
    UpdateProgress(true);
    // Set last, after the final counts are published, so whoever sees it finds them complete.
    FSingleOpIsDone = true;
}

// Opens the backend if that was left to the thread, then calls the method that fits Operation.
// Backends report failure by throwing; both handlers end in failed, so the exceptions caught here
// do not leave the thread.
void TTrdNonFS::ExecuteOperation()
{
    const auto failed = [this](const QString &why) {
        // The backend is dropped before the error box appears, so it is not held while the box
        // waits for an answer.
        NonWinFSObject.reset();
        LastOperOnError = true;
        // The user's own stop (the Cancel of the window or of a question) is no failure to tell
        // in a box: the end says the operation was not completed.
        if (cancelled()) {
            dmLog.clear();
            return;
        }
        dmAnyMessage = why;
        DisplayMessage(msgError, QString(), QString());
    };
    try {
        TBaseNonWinFS *fs = NonWinFSObject.get();
        if (!fs)
            throw sevenzip::E7zError(QString());
        // Remembered now because operationEndKey may be asked after the backend has been released.
        m_onServer = fs->NonWinFSType() == nwtFTP;
        if (OpenInThread)
            OpenInThread(*fs);
        switch (Operation) {
        case opExtract:
            // The null pointer asks for the whole archive, whereas an empty list would ask for
            // nothing.
            fs->DoExtractFiles(this, aSrcGiven ? &aSrcFullPath : nullptr, aContainerPath, adstFullPath,
                               aNonFSRootDir);
            break;
        case opInsert:
            fs->DoCompressFiles(this, &aSrcFullPath, aContainerPath, adstFullPath);
            break;
        case opRenameItems:
            // value(0) gives an empty name instead of failing when the list is empty.
            fs->DoRenameItem(this, aSrcFullPath.value(0), adstFullPath);
            break;
        case opDeleteItems:
            fs->DoDeleteItems(this, aSrcFullPath);
            break;
        case opAddToExisting:
            fs->DoAddFilesOrCreateDir(this, aSrcFullPath, false);
            break;
        case opCreateDir:
            fs->DoAddFilesOrCreateDir(this, aSrcFullPath, true);
            break;
        }
    } catch (const sevenzip::E7zError &e) {
        failed(e.text());
    } catch (const std::exception &e) {
        failed(QString::fromLocal8Bit(e.what()));
    }
    // Releases the backend on success too, in the thread that used it; after a failure it is
    // already empty and this does nothing.
    NonWinFSObject.reset();
}

} // namespace qb
