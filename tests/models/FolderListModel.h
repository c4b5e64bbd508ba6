// SPDX-License-Identifier: GPL-3.0-or-later
// A list model of a real folder for tests and benchmarks: it lists a folder through the shell
// namespace into item records the way the shell model fills them (find data at once, the rest
// when a row is completed) and answers the default columns (name, online status, size, type,
// three dates, attributes). What it does not need raises the abstract error.
#pragma once

#include "common/libQBPIDLFcts.h"
#include "models/frmLVSyncs.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/ShellFolder.h"

#include <algorithm>
#include <random>

namespace qbtest {

using namespace qb;

// SetPath rebuilds the list: it binds the folder, makes one record per child that passes the
// filter, puts the up record in front, then sorts and sets the focus. New records hold only what
// the enumeration gave; InitFSItems later fills size, type and flags of those still marked Empty.
// The sort key getters share fillSize and fillType with it, so a key read before its row is
// completed has the same value as afterwards. wireViews routes a view manager's questions to these
// same methods.
class FolderListModel : public TCommonFrmLVModel
{
public:
    // Key getters complete what they read, so a sort completes nothing beforehand.
    bool lazyKeys = true;
    // Counts the completions of rows (InitFSItems) per record, for the tests of sorting.
    int completedRows = 0;

    using TCommonFrmLVModel::SetPath;

    // Lists the folder `folder` (an absolute PIDL), ".." first when it has a parent.
    bool SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition) override
    {
        // Binding comes before anything is cleared, so a folder that cannot be bound leaves the
        // old list, counters and path untouched.
        IShellFolder folder = ShellFolder::bind(aFullID);
        if (!folder)
            return false;
        // The view drops to zero rows before the records go, so it has no row left to ask about
        // while the list is rebuilt.
        if (LVSync)
            LVSync->SetItemsCount(0);
        ClearFSItems();
        NbrOfFiles = NbrOfFolders = TotFileSize = 0;
        FocusedIndex = 0;
        // This must be set before the enumeration, because addRecord appends each child id to
        // FullPIDL.
        FullPIDL = aFullID;
        Path = folder->path();
        PathIsVirtualFolder = Path.isEmpty();
        quint32 flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
        if (bShowHiddenSystem)
            flags |= SHCONTF_INCLUDEHIDDEN;
        // "/" stays "/" and "/home" becomes "/home/", so a name can follow directly. An empty path
        // also gives "/", but addRecord does not use the prefix then.
        const QString prefix = Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
        folder->enumObjects(flags, [&](const ShellEnumItem &e) {
            if (ItemMatchesFilter(e.findData, FilterAttrs))
                addRecord(folder, e, prefix);
            return true;
        });
        // Added after the enumeration, the up record passes no filter and is not counted in
        // NbrOfFolders.
        if (!aFullID.isDesktop())
            FItems.prepend(upDirRecord(aFullID));
        // The order changes twice, here by the prepend and below by the sort, so the numbering
        // runs after each.
        RenumberItems();
        if (LVSync) {
            LVSync->BeginUpdate();
            LVSync->SetItemsCount(Count());
        }
        if (Count() >= 2)
            SortItems();
        RenumberItems();
        if (LVSync)
            LVSync->EndUpdate();
        // The last request that applies decides the focus: row 0 first, then a SelectPosition
        // above 0, then the preselected PIDL.
        SetFocusedItem(0, false);
        if (SelectPosition > 0)
            SetFocusedItem(SelectPosition, true);
        if (!PreselectedPIDL.isNull())
            SetFocusedByPidl(PreselectedPIDL);
        return true;
    }

    // Appends a record made by hand (for tables of the comparison rules).
    void addItem(PFSItem item)
    {
        // Taken before the append, Count() is the row the record is about to get: with three
        // records present it becomes row 3.
        item->IndexInList = Count();
        FItems.append(item);
    }

    // The range may reach past both ends: from -2 to 10 with four records, rows 0 to 3 are
    // visited.
    void InitFSItems(int StartIndex, int EndIndex) override
    {
        for (int i = std::max(StartIndex, 0); i <= EndIndex && i < Count(); ++i) {
            TFSItem &item = *FItems.at(i);
            // A completed record is skipped, so asking again for the same row does not raise
            // completedRows.
            if (!item.Empty)
                continue;
            ++completedRows;
            item.Bolded = false;
            if (!item.IsUpDir) {
                item.IsGhosted = item.FileData.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
                item.IsNTFSCompressed = item.FileData.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED;
                fillSize(item);
                fillType(item);
                item.GotTypeName = true;
            }
            item.Empty = false;
        }
    }

    // Gives the text keys for sorting. The name key is the raw cFileName, while ListviewGetText
    // shows DisplayName.
    void GetItemColumnText(PFSItem Item, int Column, QString &Text) override
    {
        switch (Column) {
        case 0:
            Text = Item->FileData.cFileName;
            break;
        case 3:
            fillType(*Item);
            Text = Item->TypeName;
            break;
        case 7:
            Text = Item->IsUpDir ? QString() : FindDataAttributesText(Item->FileData);
            break;
        default:
            Text.clear();
        }
    }

    // Column 5 is the last access and 6 the creation; any other column, 4 included, gives the last
    // write.
    void GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time) override
    {
        Time = Column == 5 ? Item->FileData.ftLastAccessTime
             : Column == 6 ? Item->FileData.ftCreationTime
                           : Item->FileData.ftLastWriteTime;
    }

    // Column 1 returns the online status as a plain number, which is why ColumnIsSize accepts it
    // beside the real size in column 2.
    qint64 GetItemColumnSize(PFSItem Item, int Column) override
    {
        if (Column == 1)
            return Item->OnlineStorageStatus;
        fillSize(*Item);
        return Item->LVSize;
    }

    bool ColumnIsDate(int ColumnIndex) override { return ColumnIndex >= 4 && ColumnIndex <= 6; }
    bool ColumnIsSize(int ColumnIndex) override { return ColumnIndex == 1 || ColumnIndex == 2; }
    bool ColumnsAreShell() override { return shellColumns; }
    bool shellColumns = false;

    // The PIDLs are compared by the listed folder, bound anew on each call; if it cannot be bound,
    // 0 makes them equal.
    int ComparePIDLs(int ColumnIndex, const PIDL &PIDL1, const PIDL &PIDL2) override
    {
        IShellFolder folder = ShellFolder::bind(FullPIDL);
        return folder ? compareIDsResult(folder->compareIDs(ColumnIndex, PIDL1, PIDL2)) : 0;
    }

    void ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting) override
    {
        PFSItem item = GetFSItem(Index);
        // Without a record CellText keeps what the caller had in it, unlike an unknown column,
        // which clears it.
        if (!item)
            return;
        // The row is completed first, since the size and type cells below read fields that
        // InitFSItems fills.
        InitFSItems(Index, Index);
        switch (Column) {
        case 0:
            CellText = item->DisplayName;
            break;
        case 2:
            // The folder marker is compared first; other negative values show nothing, while a
            // size of 0 is still formatted.
            CellText = item->LVSize == LVSizeFolderNotComputed ? QStringLiteral("[folder]")
                       : item->LVSize < 0                       ? QString()
                                                                : FormatByteSize(FormatSizeSetting, double(item->LVSize));
            break;
        case 3:
            CellText = item->IsUpDir ? QStringLiteral("[up]") : item->TypeName;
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

    void GetDropEffectOnPath(const TDropComboTarget *, int &Effect, TShiftState ShiftState, const QPoint &) override
    {
        ++pathEffectQuestions;
        Effect = ShiftState & ssShift ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    }

    void GetDropEffectOnItem(const TDropComboTarget *, int ItemIndex, int &Effect, TShiftState ShiftState,
                             const QPoint &) override
    {
        ++itemEffectQuestions;
        PFSItem item = GetFSItem(ItemIndex);
        // Only folder rows take a drop, and ".." is one of them; a file row or a missing row gives
        // DROPEFFECT_NONE.
        Effect = item && item->IsFolder ? (ShiftState & ssShift ? DROPEFFECT_MOVE : DROPEFFECT_COPY) : DROPEFFECT_NONE;
    }
    // Icons from the extension, as the shell model takes them for ordinary files.
    void CreateRightIcone(int ItemIndex) override
    {
        PFSItem item = GetFSItem(ItemIndex);
        // An index of 0 or more means the icon was already found, so each record is looked up
        // until it has one.
        if (!item || item->ImageIndex >= 0)
            return;
        const QString &name = item->FileData.cFileName;
        const QString ext = ExtractFileExt(name).toUpper();
        // Upper case gives "a.txt" and "b.TXT" the same lookup key; a name without an extension is
        // looked up as a whole.
        item->ImageIndex = GetSysIconIndexOfExt(ext.isEmpty() ? name : ext, false, item->FileData.dwFileAttributes);
        item->OpenImageIndex = item->ClosedImageIndex = item->ImageIndex;
    }

    // Puts the records in a random order (benchmarks sort from an order not already sorted).
    void shuffle(quint32 seed)
    {
        std::mt19937 random(seed);
        // An up record stays in row 0. Count() is tested first because first() must not be called
        // on an empty list.
        std::shuffle(FItems.begin() + (Count() > 0 && FItems.first()->IsUpDir ? 1 : 0), FItems.end(), random);
        RenumberItems();
    }

    int pathEffectQuestions = 0;
    int itemEffectQuestions = 0;

protected:
    // With lazyKeys set the base's preparation is skipped; a test clears it to sort with that
    // preparation.
    void PrepareSortColumn(int column) override
    {
        if (lazyKeys)
            return;
        TCommonFrmLVModel::PrepareSortColumn(column);
    }

public:
    // Answers the questions of a view manager from this model, as a pane does.
    void wireViews(TfrmLVSyncsManager &views)
    {
        // The callbacks capture this model by pointer, so it must live as long as the manager may
        // call them.
        views.OnLVQueryGetText = [this](int index, int column, QString &text) { ListviewGetText(index, column, text, 5); };
        views.OnLVQueryInitItem = [this](int index) { InitFSItems(index, index); };
        views.OnQuerySelectedState = [this](int index, bool &selected) {
            PFSItem item = GetFSItem(index);
            selected = item && item->Selected;
        };
        views.OnQueryBoldedState = [this](int index, bool &bolded) {
            PFSItem item = GetFSItem(index);
            bolded = item && item->Bolded;
        };
        views.OnQueryFolderState = [this](int index, bool &folder) {
            PFSItem item = GetFSItem(index);
            folder = item && item->IsFolder;
        };
        views.OnLVQueryCustomColor = [this](int index, TColor &colour) { colour = GetItemTextColor(index); };
        views.OnLVQueryImageIndex = [this](int index, int column, bool overlay, bool &ghosted, int &image) {
            ListviewGetImageIndex(index, column, overlay, ghosted, image);
        };
    }

private:
    // Works only on LVSizeNotRead, so the LVSizeNone that upDirRecord sets is kept.
    static void fillSize(TFSItem &item)
    {
        if (item.LVSize != LVSizeNotRead)
            return;
        // Zero attributes are tested before IsFolder, so a folder without them gets LVSizeNone and
        // not the folder marker.
        if (item.FileData.dwFileAttributes == 0)
            item.LVSize = LVSizeNone;
        else if (item.IsFolder)
            item.LVSize = LVSizeFolderNotComputed;
        else
            item.LVSize = item.FileData.fileSize();
    }

    // An empty TypeName means not filled yet. The up record is left out because its type name is
    // the parent's display name.
    static void fillType(TFSItem &item)
    {
        if (item.TypeName.isEmpty() && !item.IsUpDir)
            item.TypeName = typeNameOfFileName(item.FileData.cFileName, item.IsFolder);
    }

    void addRecord(const IShellFolder &folder, const ShellEnumItem &e, const QString &prefix)
    {
        auto *item = new TFSItem;
        item->ShellFolder = folder;
        item->SetFullID(FullPIDL.appended(e.childId));
        item->FileData = e.findData;
        item->DisplayName = e.findData.cFileName.isEmpty() ? folder->getDisplayNameOf(e.childId, SHGDN_INFOLDER)
                                                           : e.findData.cFileName;
        // A folder without a path takes the child's parsing name; otherwise "/home/u/" and "a.txt"
        // give "/home/u/a.txt".
        item->SetFullPath(folder->path().isEmpty() ? folder->getDisplayNameOf(e.childId, SHGDN_FORPARSING)
                                                  : prefix + e.findData.cFileName);
        item->IsFileSystem = e.attributes & SFGAO_FILESYSTEM;
        // For file system items with attributes the directory bit decides, so a file that the
        // shell also flags SFGAO_FOLDER counts as a file.
        item->IsFolder = (item->IsFileSystem && e.findData.dwFileAttributes != 0) ? e.findData.isDirectory()
                                                                                   : bool(e.attributes & SFGAO_FOLDER);
        item->IsShared = e.attributes & SFGAO_SHARE;
        item->IsLink = e.attributes & SFGAO_LINK;
        if (item->IsFolder)
            ++NbrOfFolders;
        else
            ++NbrOfFiles;
        TotFileSize += GetFindDataSize(e.findData, true);
        FItems.append(item);
    }

    // The folder must have a parent, which SetPath ensures by leaving out the desktop.
    PFSItem upDirRecord(const PIDL &folderPIDL)
    {
        const PIDL parent = folderPIDL.parent();
        auto *item = new TFSItem;
        item->IsUpDir = true;
        item->SetFullID(parent);
        // The record stands for the parent, so the folder that contains it is the grandparent.
        item->ShellFolder = ShellFolder::bind(parent.parent());
        item->DisplayName = QStringLiteral("..");
        item->TypeName = GetPIDLDisplayName(parent);
        item->IsFolder = true;
        item->IsFileSystem = PIDLIsFileSystem(parent);
        item->LVSize = LVSizeNone;
        item->ThumbExtractionStatus = tesExtractedIfAny;
        item->ThumbIsForViewOnly = true;
        return item;
    }
};

} // namespace qbtest
