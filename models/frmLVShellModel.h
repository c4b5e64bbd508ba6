// SPDX-License-Identifier: GPL-3.0-or-later
// The model of the shell namespace: folders on disk, network mounts and the virtual folders
// (desktop, Computer, Trash, Network). It is the model every pane starts with and comes back to.
//
// Opening never blocks the GUI thread. The existence tests, the bind and the listing run on a
// worker thread that hands the records over in batches; a newer opening supersedes one still
// running (its late results are dropped, a worker stuck on a dead mount is left behind and never
// waited for). A fresh opening shows its first rows as soon as they come and sorts when the
// list is whole; a re-read of the folder shown keeps the old rows until the new list is whole,
// then swaps them at once with focus, selection and scroll position kept.
//
// The operations on items (rename, new folders and items, folder sizes, menus, clipboard, drag
// and drop, file operations, extraction of virtual items) live in frmLVShellModelOps.cpp.
//
// GUI thread only, except where a member says otherwise.
#pragma once

#include "models/uBaseFrmLVModel.h"
#include "platform/ShellFolder.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace qb {

class FolderWatcher;
class TformFileOp;
struct FolderEntry;

// What a text names, as the existence test on a worker found it.
enum class TPathKind { Missing, Folder, File };

class TIShellFolderList : public TCommonFrmLVModel
{
    Q_OBJECT
public:
    explicit TIShellFolderList(QObject *parent = nullptr);
    // Never waits for a worker: a listing or folder-size walk still running is abandoned.
    ~TIShellFolderList() override;
    bool OwnsEveryRecord() const override { return true; } // the folder's own records

    // ---- Fields ----
    IShellFolder FIShellFolder;      // the current folder
    PIDL SimplePIDL;                 // the last item ID of FullPIDL
    IShellFolder FIParentFolder;     // the current folder's parent (the desktop for the desktop)
    bool FParentIsTarget = false;    // the current folder takes drops (asked when it was listed)
    bool ContainsAtLeast1Virtual = false;
    bool OnlineStorageFolder = false; // cloud sync roots do not exist here: always false
    QPointer<TformFileOp> DialogFileOp; // the last operation dialog opened by this model

    // ---- Asynchronous opening ----
    // True while a listing (or a text's resolution) is under way.
    bool IsOpening() const;
    // Records handed over per batch after the first (the first batch is small, for a quick
    // first screen).
    void SetBatchSize(int firstBatch, int laterBatches);
    // Follow changes of the shown folder: a folder watcher (on its own thread) re-reads the list
    // when the folder changes, merged to at most one re-read per interval. Off by default: the
    // pane may watch itself and call ReReadSource.
    void SetWatchChanges(bool on);
    bool WatchChanges() const { return FWatcher != nullptr; }
    // Waits (running the event loop) until no opening is under way; false on timeout. For
    // callers that must have the list whole (tests, scripted use); the GUI never calls it.
    bool WaitForListing(int timeoutMs);

    // Tests on a worker whether `path` exists and what it is; `done` runs on the GUI thread
    // with the answer unless `context` is gone by then. For callers that must not block on a
    // slow mount (the pane controller's existence tests).
    static void ProbePath(const QString &path, QObject *context, std::function<void(TPathKind)> done);

    // ---- Operations of the list-model interface ----
    void InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator) override;
    void CloseFS() override;
    // Both start the opening and answer True at once; the list follows.
    bool SetPath(const QString &Value, bool Silent) override;
    bool SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition) override;
    void ReReadSource() override;
    void Back() override;
    void ListViewDblClick() override;
    void ListViewKeyDown(int &Key, TShiftState Shift) override;
    QString GetItemName(bool FullPath) override;
    QString GetItemName(int Index, bool FullPath) override;
    QString GetItemName(PFSItem FSItem, bool FullPath) override;
    void InitFSItems(int StartIndex, int EndIndex) override;
    void CreateRightIcone(int ItemIndex) override;
    bool GenerateThumbnail(int ItemIndex, bool AllowIcons) override;
    void WMCommonThreadCallback(TWMThreadRequest &Msg) override;
    void GetHintText(int ItemIndex, QString &MyHintText) override;
    void ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting) override;
    void GetItemColumnText(PFSItem Item, int Column, QString &Text) override;
    void GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time) override;
    qint64 GetItemColumnSize(PFSItem Item, int Column) override;
    bool ColumnIsDate(int ColumnIndex) override;
    bool ColumnIsSize(int ColumnIndex) override;
    bool ColumnsAreShell() override;
    int ComparePIDLs(int ColumnIndex, const PIDL &PIDL1, const PIDL &PIDL2) override;
    void SortList(int ColumnIndex) override;
    // A text relative to Path (never to the process's current folder).
    bool IsThisPathRelative(QString &RelativePath) override;
    bool IsThisPathAbsolute(QString &AbsolutePath) override;
    // The same two tests for a model showing ShownPath (empty for a virtual folder), for callers
    // that must not wait on the disk (any thread).
    static bool IsPathRelativeTo(const QString &ShownPath, QString &RelativePath);
    static bool IsAbsoluteFolderPath(const QString &AbsolutePath);
    bool IsPathStillAvailable() override;
    bool EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden, TIDListArray &ItemList) override;
    // The folder's entries (never "." and ".."), each as RootPath's folder part + name.
    bool EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                       QStringList &ItemList) override;
    bool HasSubFolder(const QString &FullPath) override;
    void LanguageHasChanged() override;
    // The display name of a virtual folder's class identifier text ("{GUID}"); empty when unknown.
    static QString GetClsidDisplayName(const QString &Clsid);

    // ---- Operations on items (frmLVShellModelOps.cpp) ----
    bool IsItemRenamable(int ItemIndex) override;
    QString GetDisplaynameForRenaming(int ItemIndex) override;
    bool RenameItem(int ItemIndex, const QString &NewName) override;
    // Renames OldPath to NewPath. When NewPath is another existing item the user is asked
    // ("QBOpsTrdErrCreateCollision"): No gives NewPath := OldPath and True; Yes replaces in one
    // rename (never delete-then-move), which fails and keeps both when the kernel refuses it.
    bool RenameFileSystemItem(const QString &OldPath, QString &NewPath);
    // The system's reason the last rename failed ("Permission denied", "Operation not
    // permitted", ...); empty after a success or when the system gave none.
    QString LastRenameFailure;
    // Why the last opening shows another folder than the one asked for (a folder the user may
    // not enter opens its parent): "Cannot open /root: Permission denied". Empty when the folder
    // asked for is shown. Set when ListingFinished is emitted.
    QString LastOpenRefusal;
    // When the reading of the listing shown (or under way) began.
    std::chrono::system_clock::time_point ListingStartedAt() const { return FListingStartedAt; }
    void GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable, bool &Recyclable,
                             bool &Deletable, bool &ParentIsTarget) override;
    bool CanCreateDir() override;
    bool CreateNewDir(const QString &NewDirPath, const QString &NewDirName) override;
    QString CreateShortcut(int SenderTag, const QString &FilePath, const QString &FileName) override;
    // Starts the size walk of a folder on a worker (following no link) and answers True; the
    // sum reaches the record through DirSizeDone, only while the record is still listed.
    bool DirSize(int ItemIndex) override;
    // Stops a running size walk: its partial sum is stored and DirSizeDone says not complete.
    void AbortCalcDirSize();
    bool IsCalculatingDirSize() const;
    void ShowProperties(bool ForParentFolder) override;
    int ContextMenuPopup(const QPoint &TopLeft, bool ForParentFolder, const TNotifyEvent &CallBackMethod) override;
    void CopyItemsToClipboard() override;
    void CutItemsToClipboard() override;
    void PasteItemFromClipboard() override;
    void BeginDrag(TDropPIDLSource *DDSource) override;
    void DoDragSourceOnDrop(QObject *Sender, TDragType DragType, bool &ContinueDrop) override;
    void GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect, TShiftState ShiftState,
                             const QPoint &Point) override;
    void GetDropEffectOnItem(const TDropComboTarget *aDropTarget, int ItemIndex, int &Effect,
                             TShiftState ShiftState, const QPoint &Point) override;
    void DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect,
                bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated, const TNotifyEvent &OnFileOpLaunched,
                const TNotifyEvent &OnFileOpDestroyed) override;
    bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                             const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                             const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                             TShiftState Shift, bool bBackGround, bool bSilent) override;
    bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                             const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                             TOperationBetweenFrames OperationType, bool bBackGround, bool bSilent) override;
    // Runs a verb of the context menu ("copy", "cut", "delete") on the items.
    void ExecuteVerbOnSelection(const QString &Verb);
    // Files on disk for virtual items: the selection (or the focused record), one record, or
    // given items; copied into DestFolder where they are virtual. The lists are sorted.
    QStringList ExtractSelectionFromVirtual2FileSystem(const QString &DestFolder, bool SkipFolders,
                                                       bool FocusedFileOnly);
    QStringList ExtractFSItemFromVirtual2FileSystem(PFSItem FSItem, const QString &DestFolder, bool SkipFolders);
    QStringList ExtractPIDLsFromVirtual2FileSystem(const TIDListArray &FullPIDLs, const QString &DestFolder,
                                                   bool SkipFolders);

    // The items an operation works on: the selected records other than "..", else the focused
    // record unless it is "..".
    TIDListArray ItemsOfOperation();

Q_SIGNALS:
    // A new location is shown (its first rows, or an empty list): Path, FullPIDL, DisplayName
    // and Address are the new location's. Not emitted by a re-read of the same folder.
    void LocationChanged();
    // The list of the location is whole, sorted and focused (also after a re-read).
    void ListingFinished();
    // A folder-size walk ended: `sizeBytes` is the sum reached, `complete` false when it was
    // stopped. The record (when still listed) holds the size already.
    void DirSizeDone(const qb::PIDL &folder, qint64 sizeBytes, bool complete);

protected:
    // One opening as the worker carries it out; shared with the worker thread.
    struct OpenJob;
    struct Batch;
    // Builds the record of one listed child (the worker calls it; it touches no model state).
    static PFSItem MakeShellItem(const IShellFolder &parentFolder, const PIDL &folderPIDL, const ShellEnumItem &child,
                                 bool nameFromShell);
    // The same for an entry of the folder on disk `folder` (whose PIDL is `folderPIDL`), without
    // making its item IDs: its PIDL and path are made from the folder's and its name when asked for.
    static PFSItem MakeEntryItem(const IShellFolder &folder, const PIDL &folderPIDL, const FolderEntry &entry);
    // The records of many children, made by several threads together, appended to `out`.
    static void buildRecords(const IShellFolder &folder, const PIDL &folderPIDL,
                             const std::vector<ShellEnumItem> &children, std::vector<std::unique_ptr<TFSItem>> &out);
    // The ".." record of a folder (without the shared picture, which the GUI thread adds).
    static PFSItem MakeUpDirItem(const PIDL &folderPIDL);

    // Rebuilds the columns: the default ones, or the folder's own detail columns.
    void UpdateColumns();
    // Starts an opening on a worker.
    void StartOpening(std::shared_ptr<OpenJob> job);
    // The worker's part of an opening: the text's resolution, the bind, the listing and the
    // climb towards the root while a folder cannot be listed.
    static void OpenOnWorker(const std::shared_ptr<OpenJob> &job);

private:
    // The ".." record as listed: the worker's (or a new one) with the shared picture and tip.
    static PFSItem finishUpDirItem(std::unique_ptr<TFSItem> &made, const PIDL &folderPIDL);
    void applyBatch(const std::shared_ptr<OpenJob> &job, const std::shared_ptr<Batch> &batch);
    void commitLocation(const std::shared_ptr<OpenJob> &job, Batch &batch);
    void appendRecords(const std::shared_ptr<OpenJob> &job, Batch &batch);
    void finishListing(const std::shared_ptr<OpenJob> &job, Batch &batch);
    void swapReRead(const std::shared_ptr<OpenJob> &job, Batch &batch);
    // Puts the records from `base` on in the order the worker found for them; false (nothing
    // moved) when that order no longer holds: other sort settings, other columns, other records.
    bool applyWorkerOrder(const OpenJob &job, const Batch &last, const std::vector<PFSItem> &records, int base);
    void resetCounters();
    void countRecord(const TFSItem &item);
    bool userMovedFocus(const std::shared_ptr<OpenJob> &job) const;
    void cancelOpening();
    void watchCurrentFolder();

    std::shared_ptr<OpenJob> FJob;      // the opening under way, or null
    quint64 FGeneration = 0;
    std::chrono::system_clock::time_point FListingStartedAt;
    int FFirstBatch = 200;
    int FLaterBatches = 5000;
    bool FColumnsAreDefault = true;
    FolderWatcher *FWatcher = nullptr;
    struct DirSizeJob;
    std::shared_ptr<DirSizeJob> FDirSizeJob;
};

} // namespace qb
