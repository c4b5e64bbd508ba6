// SPDX-License-Identifier: GPL-3.0-or-later
// The search-results model: columns, the engine's events on the GUI thread, and the shell
// model's operations as they apply to items of many folders.
#include "models/frmSearchFS.h"

#include "common/MPThreadManagerQB.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellLink.h"
#include "models/LVSyncsModel.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

namespace qb
{

namespace
{

// The text ids that qbText is given below, each with its English wording.
const CatalogueTexts frmSearchFSTexts{
    {"QBListColName", "Name"},
    {"QBCommFullpath", "Full path"},
    {"QBListColSize", "Size"},
    {"QBListColType", "Type"},
    {"QBListColModifDT", "Modification date"},
    {"QBListColLastDT", "Last accessed date"},
    {"QBListColCreatDT", "Creation date"},
    {"QBListColAttrs", "Attributes"},
    {"QBListFindRenameSuccess", "Item renamed successfully!\r\nYou need to relaunch the search to reflect "
                                "the change in the search results"},
};

// Request number of the shell icons asked for this pane's window.
constexpr quint32 ShellIconRequestId = 9990;
// The online-storage status column's flag.
constexpr quint32 OnlineStatusColumnFlag = 0x100;

// A hit's record, made on a search thread.
struct FoundRecord : TFoundFileExtra {
    // Owned here until AddFoundItem takes it over, so the item of a hit that is dropped, such as a
    // duplicate, is freed with its record.
    std::unique_ptr<TFSItem> item;
};

// Builds the record of a hit as the shell model builds a listed child. Runs on the search
// threads: the folder's item ID and its binding test the disk, which may be a slow volume.
void prepareRecord(TFoundFile &hit)
{
    // The hits of one folder come together: its binding is made once per thread and folder.
    thread_local QString lastLocation;
    thread_local PIDL lastPIDL;
    thread_local IShellFolder lastFolder;
    // A failed binding leaves lastFolder empty, so the next hit of that folder tries again. Each
    // search thread has its own copies, hence no lock.
    if (hit.Location != lastLocation || !lastFolder) {
        QString path = hit.Location;
        // "/home/a/" becomes "/home/a", while the root "/" keeps its slash. lastLocation keeps the
        // untrimmed form, since that is what the next hit is compared with.
        if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        lastLocation = hit.Location;
        lastPIDL = TryPathToPIDL(path);
        lastFolder = lastPIDL.isNull() ? IShellFolder() : ShellFolder::bind(lastPIDL);
    }
    if (!lastFolder)
        return; // the folder went away since the hit was found
    ShellEnumItem child;
    child.childId = ItemIdList::ofItem(ItemIdList::KindFileSystem, fileNameToBytes(hit.FindData.cFileName));
    child.findData = hit.FindData;
    child.attributes = attributesOfFindData(hit.FindData);
    auto record = std::make_shared<FoundRecord>();
    record->item.reset(TFrmSearchFS::MakeFoundRecord(lastFolder, lastPIDL, child));
    // Attached only once complete. A hit that returned early has no record, and AddFoundItem
    // passes over it.
    hit.Extra = std::move(record);
}

QString folderOf(const QString &fullPath)
{
    const qsizetype slash = fullPath.lastIndexOf(QLatin1Char('/'));
    // "/home/a/x.txt" gives "/home/a". A slash at the very start, as in "/x", or none at all gives
    // "/".
    return slash <= 0 ? QStringLiteral("/") : fullPath.left(slash);
}

} // namespace

TFrmSearchFS::TFrmSearchFS(QObject *parent) : TIShellFolderList(parent)
{
}

TFrmSearchFS::~TFrmSearchFS()
{
    delete FFindFile; // aborts a running search without waiting for it
}

// Builds the column list and, where the tree exists, lays its header out anew. Without a header,
// tree or matching model only FHeaderCol is filled.
void TFrmSearchFS::SetupSearchColumns()
{
    // The positions are column numbers used throughout this class: 2 is the full path, 3 the size,
    // 5 to 7 the dates. A change of order must be carried into ListviewGetText, the sort keys,
    // ColumnIsDate and ColumnIsSize.
    FHeaderCol = {
        {qbText(QStringLiteral("QBListColName")), Qt::AlignLeft, 150, 0},
        {QString(), Qt::AlignLeft, 20, OnlineStatusColumnFlag},
        {qbText(QStringLiteral("QBCommFullpath")), Qt::AlignLeft, 300, 0},
        {qbText(QStringLiteral("QBListColSize")), Qt::AlignRight, 100, 0},
        {qbText(QStringLiteral("QBListColType")), Qt::AlignLeft, 150, 0},
        {qbText(QStringLiteral("QBListColModifDT")), Qt::AlignRight, 120, 0},
        {qbText(QStringLiteral("QBListColLastDT")), Qt::AlignRight, 120, 0},
        {qbText(QStringLiteral("QBListColCreatDT")), Qt::AlignRight, 120, 0},
        {qbText(QStringLiteral("QBListColAttrs")), Qt::AlignLeft, 50, 0},
    };
    TQBColumnHeader *header = LVSync ? LVSync->QBColumnHeaders() : nullptr;
    QTreeView *tree = header ? header->myLV : nullptr;
    auto *model = tree ? qobject_cast<TLVSyncsModel *>(tree->model()) : nullptr;
    if (!model)
        return;
    header->ClearList();
    QList<THeaderColumn> columns;
    for (int i = 0; i < FHeaderCol.size(); ++i)
        columns.append(THeaderColumn{FHeaderCol[i].Caption, FHeaderCol[i].Alignment, i});
    // The model comes first, because the header view has sections only for the columns its model
    // reports.
    model->SetColumns(columns);
    QHeaderView *view = tree->header();
    for (int i = 0; i < FHeaderCol.size(); ++i) {
        const THeaderDetails &c = FHeaderCol[i];
        header->AddColumn(c.Caption, DPIScaled(c.Width), c.Alignment, i, c.Flags);
        // A section that was hidden before is shown again, so the nine columns appear together.
        view->setSectionHidden(i, false);
        view->resizeSection(i, DPIScaled(c.Width));
    }
    MarkDefaultColumns();
}

void TFrmSearchFS::MarkDefaultColumns()
{
    if (LVSync && LVSync->QBColumnHeaders())
        LVSync->QBColumnHeaders()->IsDefaultColumns = true;
}

void TFrmSearchFS::InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator)
{
    TIShellFolderList::InitFS(LVSyncsManager, ThreadCallbackDestinator);
    SetupSearchColumns();
    // The engine is made and connected once. A second call would otherwise connect the signals
    // again and handle each hit twice; after CloseFS the pointer is null and a new engine is made.
    if (!FFindFile) {
        FFindFile = new TFindFileWQB;
        connect(FFindFile, &TFindFileWQB::OnSearchBegin, this, &TFrmSearchFS::FindSearchBegin);
        connect(FFindFile, &TFindFileWQB::OnFileMatch, this, &TFrmSearchFS::FindFileMatch);
        connect(FFindFile, &TFindFileWQB::OnFolderChanged, this, [this](const QString &folder) {
            if (OnFolderChange)
                OnFolderChange(FFindFile, folder);
        });
        connect(FFindFile, &TFindFileWQB::OnSearchFinish, this, &TFrmSearchFS::FindSearchFinish);
        // The preparer runs on the search threads, so it must not touch this object or the
        // widgets.
        FFindFile->SetHitPreparer(prepareRecord);
    }
    // The results belong to no single folder, so the list starts from the desktop as its folder.
    FullPIDL = PIDL::desktop();
    FIShellFolder = ShellFolder::desktop();
    PathIsVirtualFolder = false;
    ContainsAtLeast1Virtual = false;
    SetbSortFolders(true);
}

void TFrmSearchFS::CloseFS()
{
    // The engine goes before the base class closes, so it cannot report hits to a list that is
    // being taken down.
    delete FFindFile;
    FFindFile = nullptr;
    TIShellFolderList::CloseFS();
}

void TFrmSearchFS::SetFolderSkipRule(TFindFileWQB::TFolderCheck rule)
{
    // Takes effect with the next search, as SearchStart is what passes it to the engine.
    FSkipRule = std::move(rule);
}

// ---- searching ----

void TFrmSearchFS::SearchStart()
{
    // A running search keeps its list: starting again while it runs would mix two searches.
    if (!FFindFile || FFindFile->Busy())
        return;
    // Icon requests still waiting belong to the old list, so they are dropped before its items are
    // freed.
    GetCommonThreadManager()->FlushMessageCache(FThreadCallbackDestinator, ShellIconRequestId, nullptr);
    // The view is emptied before the items go, so it does not ask for rows that no longer exist.
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems();
    NbrOfFolders = NbrOfFiles = TotFileSize = NbrOfSelectedItems = TotSelectedItemSize = 0;
    // The rule has to be in place before Execute starts the search.
    FFindFile->SetFolderCheck(FSkipRule);
    FFindFile->Execute();
}

void TFrmSearchFS::SearchAbort()
{
    if (FFindFile)
        FFindFile->Abort();
}

void TFrmSearchFS::FindSearchBegin()
{
    if (OnSearchBegin)
        OnSearchBegin(FFindFile);
    SingletonFile.clear();
    // An invalid timer lets the first batch of hits show at once instead of waiting out the
    // refresh interval.
    fLastListUpdate.invalidate();
}

void TFrmSearchFS::FindFileMatch(const QList<TFoundFile> &files)
{
    for (const TFoundFile &hit : files) {
        const QString full = hit.FullPath();
        // A path that was already found in this search is left out, so it is neither listed nor
        // counted twice.
        if (SingletonFile.contains(full))
            continue;
        SingletonFile.insert(full);
        AddFoundItem(hit);
        if (OnFileMatch)
            OnFileMatch(FFindFile, hit.Details());
    }
    // The view's count follows at most once per interval, since refreshing it for each batch would
    // slow a large search. Hits that arrive in between are shown by a later batch or by
    // FindSearchFinish.
    if (LVSync && (!fLastListUpdate.isValid() || fLastListUpdate.elapsed() > CountRefreshMs)) {
        LVSync->SetItemsCount(Count());
        fLastListUpdate.start();
    }
}

PFSItem TFrmSearchFS::MakeFoundRecord(const IShellFolder &folder, const PIDL &folderPIDL,
                                      const ShellEnumItem &child)
{
    // Called without an object from the search threads, so it must use nothing but its arguments.
    return MakeShellItem(folder, folderPIDL, child, false);
}

void TFrmSearchFS::AddFoundItem(const TFoundFile &hit)
{
    auto *record = dynamic_cast<FoundRecord *>(hit.Extra.get());
    if (!record || !record->item)
        return; // its folder could not be bound: gone since
    // Ownership passes to the list here. The record stays behind empty, so adding the same hit
    // again would do nothing.
    PFSItem item = record->item.release();
    if (item->IsFolder)
        ++NbrOfFolders;
    else
        ++NbrOfFiles;
    TotFileSize += GetFindDataSize(item->FileData, true);
    // Taken before the append, when the count equals the new item's index: the fourth item gets 3.
    item->IndexInList = Count();
    FItems.append(item);
}

// Puts the full count into the view, sorts by name and focuses the first row. The updates are
// bracketed so the steps in between need not be drawn, and OnSearchFinish comes only when the list
// is in its final order.
void TFrmSearchFS::FindSearchFinish()
{
    if (LVSync) {
        LVSync->BeginUpdate();
        LVSync->SetItemsCount(Count());
        if (Count() > 0) {
            SetFocusedItem(0, true);
            if (Count() >= 2)
                SortList(0);
            // Sorting can put another item in row 0, so the focus is set there once more.
            SetFocusedItem(0, true);
        }
        LVSync->EndUpdate();
        if (Count() > 0) {
            if (QAbstractItemView *view = LVSync->CurrentListView())
                view->setFocus();
            LVSync->MakeVisible(0, false);
        }
    } else if (Count() >= 2) {
        SortList(0);
    }
    SingletonFile.clear();
    // The paths serve only to find duplicates during a search, so their memory is given back.
    SingletonFile.squeeze();
    if (OnSearchFinish)
        OnSearchFinish(FFindFile);
    QApplication::beep();
}

// ---- operations that differ from a folder's ----

bool TFrmSearchFS::SetPath(const QString &, bool)
{
    // Reported as done although nothing changes: the results have no folder of their own to move
    // to.
    return true;
}

bool TFrmSearchFS::SetPath(const PIDL &, const PIDL &, int)
{
    return true;
}

void TFrmSearchFS::Back()
{
}

void TFrmSearchFS::ListViewDblClick()
{
    // Folders, and links to folders, go to OnFolderToOpen. Files and the remaining links,
    // including those whose target is not found, are opened by the base class.
    PFSItem item = GetFSItemFocused();
    if (!item)
        return;
    if (item->IsFolder) {
        if (OnFolderToOpen)
            OnFolderToOpen(this, item->FullID());
        return;
    }
    if (item->IsLink) {
        // A link to a folder is opened by the pane as well: this list has no place to go to.
        const PIDL target = GetShellLinkTargetPIDL(item->FullPath());
        if (!target.isNull() && PIDLIsFolder(target)) {
            if (OnFolderToOpen)
                OnFolderToOpen(this, target);
            return;
        }
    }
    TIShellFolderList::ListViewDblClick();
}

void TFrmSearchFS::ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting)
{
    // Set again with each text that is asked for, so the mark returns even if it was cleared
    // elsewhere.
    MarkDefaultColumns();
    // The full path is a column of this list alone. The others are turned by ShellColumn into the
    // base class's numbering before it is asked.
    if (Column == 2) {
        PFSItem item = GetFSItem(Index);
        CellText = item ? item->FullPath() : QString();
        return;
    }
    TIShellFolderList::ListviewGetText(Index, ShellColumn(Column), CellText, FormatSizeSetting);
}

void TFrmSearchFS::GetHintText(int ItemIndex, QString &MyHintText)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return;
    QString hint;
    TIShellFolderList::GetHintText(ItemIndex, hint);
    if (!hint.isEmpty())
        hint += QStringLiteral("\r\n");
    // The path tells apart items of the same name from different folders. The line break is added
    // only when the base class gave a text to put above it.
    MyHintText = hint + item->FullPath();
}

bool TFrmSearchFS::RenameItem(int ItemIndex, const QString &NewName)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return false;
    // The base class renames within Path, so it is lent the item's folder for this one call and
    // emptied again before the message box opens. With "/home/a/x.txt" it is "/home/a".
    Path = folderOf(item->FullPath());
    const bool renamed = TIShellFolderList::RenameItem(ItemIndex, NewName);
    Path.clear();
    if (renamed)
        AppMessageBox(qbText(QStringLiteral("QBListFindRenameSuccess")), MB_OK | MB_ICONINFORMATION);
    return renamed;
}

void TFrmSearchFS::SortList(int ColumnIndex)
{
    // Hits are still being appended while a search runs, each with the index of its place at the
    // end. FindSearchFinish sorts once they are in.
    if (IsSearching())
        return;
    TIShellFolderList::SortList(ColumnIndex);
}

void TFrmSearchFS::ShowProperties(bool ForParentFolder)
{
    // The results have no parent folder to show, so that request is ignored.
    if (!ForParentFolder)
        TIShellFolderList::ShowProperties(false);
}

void TFrmSearchFS::DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point,
                          int &Effect, bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                          const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed)
{
    // Only a drop onto a listed item: the results are no folder to drop into.
    if (!LVSync || LVSync->GetItemAt(Point.x(), Point.y()) < 0 || !BoldedListItem)
        return;
    TIShellFolderList::DoDrop(DDTarget, ShiftState, Point, Effect, DragDropFromThisApp, OnFileOpCreated,
                              OnFileOpLaunched, OnFileOpDestroyed);
}

void TFrmSearchFS::GetDropEffectOnPath(const TDropComboTarget *, int &Effect, TShiftState, const QPoint &)
{
    // An effect of 0 refuses the drop.
    Effect = 0;
}

bool TFrmSearchFS::CanCreateDir()
{
    return false;
}

bool TFrmSearchFS::DirSize(int)
{
    return false;
}

QString TFrmSearchFS::CreateShortcut(int, const QString &, const QString &)
{
    return {};
}

void TFrmSearchFS::PasteItemFromClipboard()
{
}

bool TFrmSearchFS::IsPathStillAvailable()
{
    return true;
}

void TFrmSearchFS::LanguageHasChanged()
{
    // Captions are fetched in the new language. The widths go back to their defaults as well,
    // since the whole header is rebuilt.
    SetupSearchColumns();
}

// ---- sort keys ----

void TFrmSearchFS::GetItemColumnText(PFSItem Item, int Column, QString &Text)
{
    if (!Item)
        return;
    switch (Column) {
    case 0:
        Text = Item->DisplayName;
        break;
    case 2:
        Text = Item->FullPath();
        break;
    case 4:
    case 8:
        TIShellFolderList::GetItemColumnText(Item, ShellColumn(Column), Text);
        break;
    default:
        // Size and dates are compared through the two methods below, so they have no text key
        // here.
        Text.clear();
    }
}

void TFrmSearchFS::GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time)
{
    if (ColumnIsDate(Column))
        TIShellFolderList::GetItemColumnDate(Item, ShellColumn(Column), Time);
    else
        Time = FILETIME{};
}

qint64 TFrmSearchFS::GetItemColumnSize(PFSItem Item, int Column)
{
    // -1 marks a column without a size; a real size, even of an empty file, is 0 or more.
    return Column == 3 ? TIShellFolderList::GetItemColumnSize(Item, ShellColumn(Column)) : -1;
}

bool TFrmSearchFS::ColumnIsDate(int ColumnIndex)
{
    // The modification, last access and creation dates, by their places in SetupSearchColumns.
    return ColumnIndex >= 5 && ColumnIndex <= 7;
}

bool TFrmSearchFS::ColumnIsSize(int ColumnIndex)
{
    return ColumnIndex == 3;
}

bool TFrmSearchFS::ColumnsAreShell()
{
    // The column numbers are this list's own and need ShellColumn before the base class can use
    // them.
    return false;
}

} // namespace qb
