// SPDX-License-Identifier: GPL-3.0-or-later
// The list-model interface every pane talks to, whatever it shows (a shell folder, an archive, an
// FTP folder, search hits), and the parts that do not depend on the source: sorting, filtering,
// selection, focus, text colours, drag feedback over the list, drops of data without items,
// selection statistics and the attached alternative view.
//
// A model is a list of item records (TFSItem) in display order; row i of the views is record i.
// The model drives its views directly through the pane's view manager (item count, repaint,
// focus, scrolling, header sort marks). GUI thread only.
#pragma once

#include "common/MPThreadManagerQB.h"
#include "common/clsQBShellItem.h"
#include "common/libFileFolderFcts.h"
#include "models/frmFilter.h"
#include "models/frmLVAltBase.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QAction;
class QMimeData;

namespace qb {

class SortKeyArena;
class TfrmLVSyncsManager;

// What the order of a list is made from: the sort settings and, for each entry (0..count-1),
// getters of its keys. SortItems reads them off its records; a listing worker reads them off
// copies it keeps, so that it can order a listing away from the GUI thread.
struct TListSortInput {
    int count = 0;
    int column = 0;
    bool asc = true;
    bool logical = true;
    bool keepFolderNames = false; // folders by their display names whatever the column
    bool shellColumns = false;
    bool dateColumn = false;
    bool sizeColumn = false;
    std::function<int(int)> orderClass;
    std::function<bool(int)> isFolder;
    std::function<QString(int, int)> columnText; // (entry, column)
    std::function<QString(int)> caption;         // the display name
    std::function<quint64(int)> date;
    std::function<qint64(int)> size;
    std::function<int(int, int)> compareShell;
    // More than 1: columnText may be called from that many threads at once (the keys of a large
    // list are then made by several threads).
    int textThreads = 1;
    // The keys of the names (columnText(i, 0)) made ahead, key i for entry i (see
    // SortKeyArena::addNext): taken when there is one for each entry, in the order asked.
    SortKeyArena *madeNameKeys = nullptr;
};
// The entries in their order: element i is the entry that goes to position i.
std::vector<int> ListSortOrder(const TListSortInput &in);
// The class of an item in the order of every list (".." first, then folders before files).
int ListOrderClass(const TFSItem &item, bool locationIsVirtual);

// Raised by an operation that the concrete model was meant to implement and did not.
class EAbstractError : public std::logic_error
{
public:
    explicit EAbstractError(const char *operation);
};

using TIDListArray = QList<PIDL>;
// The data of a drag over or a drop on a list, and the data a drag from a list carries.
using TDropComboTarget = QMimeData;
using TDropPIDLSource = QMimeData;
enum TDragType { dtCopy, dtMove, dtLink };

// The bit a drag-over answer carries when it was computed afresh (not taken from the cache).
constexpr int DropEffectComputed = int(0x80000000u);

// Drag data of items: the MIME type of our own item-ID lists, and the builders and readers of
// the data a drag carries (text/uri-list and text/x-moz-url for other programs, the item-ID
// lists for this one).
extern const QString PIDLListMimeType; // "application/x-quillbarrow-pidl-list"
void SetDragDataOfItems(QMimeData &data, const TIDListArray &fullPIDLs, const QStringList &paths);
// The item-ID lists of drag data (the folder, then the items), also of files dragged from another
// program; empty when it carries none or they are damaged.
TIDListArray DragDataPIDLs(const QMimeData &data);

// The shared ".." pictures: the small icon's index in the system image list (-1 until an icon
// file has been given) and the large picture shown as the ".." thumbnail.
extern int UpDirIconIndex;
extern bool UpDirIconLoaded;
const TThumbRequestFormats &UpDirThumbnail();

class TBaseFrmLVModel : public QObject
{
    Q_OBJECT
public:
    explicit TBaseFrmLVModel(QObject *parent = nullptr);
    ~TBaseFrmLVModel() override;

    // ---- The list of records ----
    int Count() const { return int(FItems.size()); }
    PFSItem Items(int index) const { return FItems.at(index); }
    const QList<PFSItem> &List() const { return FItems; }

    // ---- Properties ----
    bool CanCalcDirSize() const { return FCanCalcDirSize; }
    bool bSortFolders() const { return FbSortFolders; }
    bool SortFolders() const { return FbSortFolders; }
    bool SortOrderAsc() const { return FSortOrderAsc; }
    int SortColumnIndex() const { return FSortColumnIndex; }
    bool SortWithLogicalOrder() const { return FSortWithLogicalOrder; }
    void SetSortWithLogicalOrder(bool Value) { FSortWithLogicalOrder = Value; }
    bool IsWindowsFS() const { return FIsWindowsFS; }
    TfrmLVAlterBase *AlternativeView() const { return FAlternativeView; }
    int ImageSortAscIdx() const { return FImageSortAscIdx; }
    void SetImageSortAscIdx(int Value) { FImageSortAscIdx = Value; }
    int ImageSortDescIdx() const { return FImageSortDescIdx; }
    void SetImageSortDescIdx(int Value) { FImageSortDescIdx = Value; }

    // ---- Fields read and written by the pane and its controller ----
    QString Filter = QStringLiteral("*.*"); // the last name pattern of the list filter
    QPointer<TfrmLVSyncsManager> LVSync; // the pane's views (cleared when they go first)
    int FocusedIndex = 0;
    QString Path;
    QString Address;
    QString DisplayName;
    PIDL FullPIDL;
    bool EnumFileSystemTroughShell = false;
    PFSItem BoldedListItem = nullptr;
    bool PathIsVirtualFolder = false;
    bool bShowHiddenSystem = false;
    bool CalcDirSizeContinue = false;
    qint64 NbrOfFiles = 0;
    qint64 NbrOfFolders = 0;
    qint64 NbrOfSelectedItems = 0;
    qint64 TotFileSize = 0;
    qint64 TotFolderSize = 0;
    qint64 TotItemSize = 0;
    qint64 TotSelectedItemSize = 0;
    // The selected files whose size neither their row nor their listing gave, by full path
    // (filled by ReturnSelectionStats; their sizes are not in its totals).
    QStringList SelectedFilesOfUnknownSize;
    TFilterAttributes FilterAttrs;
    TFilterAttributes SelectionAttrs;

    // ---- Operations (the concrete model implements those the common model leaves) ----
    virtual void SetAlternativeView(TfrmLVAlterBase *Value);
    virtual void ClearFSItems();
    virtual void FillAlternativeView();
    // The order of every list, for two items. SortItems orders the whole list the same way
    // from keys made once per sort; models shape the order through the key getters below
    // (GetItemColumnText/Date/Size, ColumnIsDate/Size, ColumnsAreShell, ComparePIDLs).
    virtual int CompareFSItems(PFSItem Item1, PFSItem Item2);
    virtual void SetSortOrderAsc(bool Value);
    virtual void SetbSortFolders(bool Value);
    virtual void SetSortColumnIndex(int Value);
    virtual void SortItems();
    virtual bool ItemMatchesFilter(const WIN32_FIND_DATAW &FindData, const TFilterAttributes &Filter);
    virtual void GetItemColumnText(PFSItem Item, int Column, QString &Text);
    virtual void GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time);
    virtual qint64 GetItemColumnSize(PFSItem Item, int Column);
    virtual void NotifyThumbGenerated(PFSItem Item);
    virtual void NotifyIconGenerated(PFSItem Item);
    virtual void InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator);
    virtual void CloseFS();
    virtual bool SetPath(const QString &Value, bool Silent);
    virtual bool SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition);
    virtual void ReReadSource();
    virtual PFSItem GetFSItemFocused();
    virtual PFSItem GetFSItem(int ItemIdx);
    virtual PFSItem GetFSItem(const PIDL &pidl);
    virtual QString GetItemName(bool FullPath);
    virtual QString GetItemName(int Index, bool FullPath);
    virtual QString GetItemName(PFSItem FSItem, bool FullPath);
    virtual TColor GetItemTextColor(int ItemIndex);
    virtual void ReturnSelectionStats(qint64 &NbShellItems, qint64 &NbFiles, qint64 &NbFolders, qint64 &NbVirtuals,
                                      qint64 &SizeFiles, qint64 &SizeFolders);
    virtual bool ColumnIsDate(int ColumnIndex);
    virtual bool ColumnIsSize(int ColumnIndex);
    virtual bool ColumnsAreShell();
    virtual void SortList(int ColumnIndex);
    virtual int ComparePIDLs(int ColumnIndex, const PIDL &PIDL1, const PIDL &PIDL2);
    virtual bool SetFocusedItem(int Ind, bool ScrollToIt);
    virtual bool SetFocusedByPidl(const PIDL &pidl);
    virtual bool SetFocusedByFileName(const QString &FileName);
    virtual bool SetFocusedByCaption(const QString &Caption);
    virtual bool SetFocusedByFullPath(const QString &FullPath);
    virtual int FindLVIndexByCaption(const QString &wCaption);
    virtual int FindLVIndexByFileName(const QString &wFilename);
    virtual void DeselectAll();
    virtual void SelectAll(bool WithFolders);
    virtual void InvertSelection();
    virtual void DeselectByFilter();
    virtual void SelectByFilter();
    virtual void InitFSItems(int StartIndex, int EndIndex);
    virtual void ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting);
    virtual void ListviewGetImageIndex(int Index, int Column, bool Overlay, bool &vGhosted, int &vImageIndex);
    virtual void ListViewDblClick();
    virtual void ListViewKeyDown(int &Key, TShiftState Shift);
    virtual void Back();
    virtual bool GenerateThumbnail(int ItemIndex, bool AllowIcons);
    virtual void CreateRightIcone(int ItemIndex);
    virtual void GetHintText(int ItemIndex, QString &MyHintText);
    virtual bool RenameItem(int ItemIndex, const QString &NewName);
    virtual bool IsItemRenamable(int ItemIndex);
    virtual QString GetDisplaynameForRenaming(int ItemIndex);
    virtual QString CreateShortcut(int SenderTag, const QString &FilePath, const QString &FileName);
    virtual int ContextMenuPopup(const QPoint &TopLeft, bool ForParentFolder, const TNotifyEvent &CallBackMethod);
    virtual void ShowProperties(bool ForParentFolder);
    virtual bool CanCreateDir();
    virtual bool CreateNewDir(const QString &NewDirPath, const QString &NewDirName);
    virtual bool DirSize(int ItemIndex);
    virtual void GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable, bool &Recyclable,
                                     bool &Deletable, bool &ParentIsTarget);
    virtual bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                                     const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                                     const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                                     TShiftState Shift, bool bBackGround, bool bSilent);
    virtual bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                                     const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                                     TOperationBetweenFrames OperationType, bool bBackGround, bool bSilent);
    virtual void GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect, TShiftState ShiftState,
                                     const QPoint &Point);
    virtual void GetDropEffectOnItem(const TDropComboTarget *aDropTarget, int ItemIndex, int &Effect,
                                     TShiftState ShiftState, const QPoint &Point);
    virtual void CutItemsToClipboard();
    virtual void CopyItemsToClipboard();
    virtual void PasteItemFromClipboard();
    virtual void BeginDrag(TDropPIDLSource *DDSource);
    virtual void DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect,
                        bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                        const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed);
    virtual QStringList DoDropDataNoPIDL(const TDropComboTarget *Target, const PIDL &TargetID);
    virtual int DragOverWichItem();
    virtual void DoDragOver(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect);
    virtual void DoDragLeave();
    virtual void DoDragSourceOnDrop(QObject *Sender, TDragType DragType, bool &ContinueDrop);
    virtual bool IsThisPathRelative(QString &RelativePath);
    virtual bool IsThisPathAbsolute(QString &AbsolutePath);
    virtual bool IsPathStillAvailable();
    virtual void WMCommonThreadCallback(TWMThreadRequest &Msg);
    virtual bool EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden, TIDListArray &ItemList);
    virtual bool EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                               QStringList &ItemList);
    virtual bool HasSubFolder(const QString &FullPath);
    virtual void SetUpDirIcons(const QString &UpIcon16, const QString &UpIcon256);
    virtual void LanguageHasChanged();
    // To be told whenever a record's selection changes (ReturnSelectionStats may keep its totals
    // until then).
    void SelectionChanged() { ++FSelectionGeneration; }

protected:
    QList<PFSItem> FItems; // owned, except the records marked SelfManaged
    quint64 FSelectionGeneration = 0;
    bool FCanCalcDirSize = false;
    bool FbSortFolders = false;
    bool FSortOrderAsc = true;
    int FSortColumnIndex = 0;
    bool FSortWithLogicalOrder = true;
    QObject *FThreadCallbackDestinator = nullptr;
    bool FIsWindowsFS = false;
    QPointer<TfrmLVAlterBase> FAlternativeView;
    int FDraggingOverListDropEffect = -1;
    TShiftState FDraggingOverListShiftState;
    int FImageSortAscIdx = -1;
    int FImageSortDescIdx = -1;
};

class TCommonFrmLVModel : public TBaseFrmLVModel
{
    Q_OBJECT
public:
    explicit TCommonFrmLVModel(QObject *parent = nullptr);
    ~TCommonFrmLVModel() override;

    // Folders of the system the model keeps at hand (empty where the system has none).
    QString sTempInternetFiles;
    QString sFontsDir;
    QString sHistory;
    QString DesktopPath;
    // What a file operation started by this model runs when it ends (the refresh of both panes).
    QAction *ActToPerformAfterOperation = nullptr;

    void SetAlternativeView(TfrmLVAlterBase *Value) override;
    void ClearFSItems() override;
    // True when no record of the list belongs to a back-end (none is `SelfManaged`).
    virtual bool OwnsEveryRecord() const { return false; }
    void FillAlternativeView() override;
    int CompareFSItems(PFSItem Item1, PFSItem Item2) override;
    void SetSortOrderAsc(bool Value) override;
    void SetbSortFolders(bool Value) override;
    void SetSortColumnIndex(int Value) override;
    void SortItems() override;
    bool ItemMatchesFilter(const WIN32_FIND_DATAW &FindData, const TFilterAttributes &Filter) override;
    void NotifyThumbGenerated(PFSItem Item) override;
    void NotifyIconGenerated(PFSItem Item) override;
    void InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator) override;
    void CloseFS() override;
    PFSItem GetFSItemFocused() override;
    PFSItem GetFSItem(int ItemIdx) override;
    PFSItem GetFSItem(const PIDL &pidl) override;
    using TBaseFrmLVModel::GetItemName;
    TColor GetItemTextColor(int ItemIndex) override;
    void ReturnSelectionStats(qint64 &NbShellItems, qint64 &NbFiles, qint64 &NbFolders, qint64 &NbVirtuals,
                              qint64 &SizeFiles, qint64 &SizeFolders) override;
    // Sorts by a column and keeps the focused item focused: the common form of every model's
    // sort (a model with more to do overrides it).
    void SortList(int ColumnIndex) override;
    bool SetFocusedItem(int Ind, bool ScrollToIt) override;
    bool SetFocusedByPidl(const PIDL &pidl) override;
    bool SetFocusedByFileName(const QString &FileName) override;
    bool SetFocusedByCaption(const QString &Caption) override;
    bool SetFocusedByFullPath(const QString &FullPath) override;
    int FindLVIndexByCaption(const QString &wCaption) override;
    int FindLVIndexByFileName(const QString &wFilename) override;
    void DeselectAll() override;
    void SelectAll(bool WithFolders) override;
    void InvertSelection() override;
    void DeselectByFilter() override;
    void SelectByFilter() override;
    void ListviewGetImageIndex(int Index, int Column, bool Overlay, bool &vGhosted, int &vImageIndex) override;
    void CreateRightIcone(int ItemIndex) override;
    QStringList DoDropDataNoPIDL(const TDropComboTarget *Target, const PIDL &TargetID) override;
    int DragOverWichItem() override;
    void DoDragOver(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect) override;
    void DoDragLeave() override;
    void SetUpDirIcons(const QString &UpIcon16, const QString &UpIcon256) override;

    // Shows the ascending or descending mark on a column's header.
    void SetHeaderIcon(int ColumnIndex, bool bSortOrderAsc);
    // Repaints an item's row.
    void InvalidateNodeIcon(PFSItem FSItem);

    // The cleaned base name a dropped title or address becomes for a new file with `extension`:
    // invalid characters replaced, never "." or "..", short enough that the name with a
    // numbering suffix and the extension fits in 255 bytes. Empty when nothing usable is left.
    static QString DroppedBaseName(const QString &title, const QString &extension);

protected:
    // Completes what a sort by `column` needs before the keys are made: every row once, unless
    // the sort is by the name (a model whose key getters complete what they read overrides it).
    virtual void PrepareSortColumn(int column);
    // Rewrites every record's IndexInList with its position.
    void RenumberItems();
    // The view's item count and focused row; the list's own figures without a view.
    int ViewItemsCount() const;
    int ViewFocusedIndex() const;
    // True while the alternative view shows this model.
    bool AlternativeViewShowsThis() const;
    // Whether nothing but a new listing changes a record's size or kind: the selection's totals
    // are then kept from one ask to the next while the selection and the list stay as they were
    // (a folder of a million entries is not walked at each move of the cursor).
    virtual bool SelectionTotalsKept() const { return false; }

private:
    // The totals of the last walk, and what they were made of.
    struct SelectionTotals {
        qint64 items = 0, files = 0, folders = 0, virtuals = 0, sizeFiles = 0, sizeFolders = 0;
        QStringList unknownSizes;
        const void *list = nullptr;
        qsizetype count = 0;
        quint64 generation = 0;
    };
    std::optional<SelectionTotals> m_selectionTotals;
    void ClearBoldedItem();
    bool FocusFirstMatch(const std::function<bool(const TFSItem &)> &matches);
    int FindIndex(const std::function<bool(const TFSItem &)> &matches) const;
    bool MatchesSelectionFilter(const TFSItem &item);
};

class TCommonNonWinFSFrmLVModel : public TCommonFrmLVModel
{
    Q_OBJECT
public:
    explicit TCommonNonWinFSFrmLVModel(QObject *parent = nullptr);

    QString InternalPath() const { return FInternalPath; }
    void SetInternalPath(const QString &Value) { FInternalPath = Value; }
    const TNotifyEvent &INeedToQuit() const { return FINeedToQuit; }
    void SetINeedToQuit(TNotifyEvent Value) { FINeedToQuit = std::move(Value); }
    // Why the last opening of the model's source failed (the system's or the server's words);
    // empty when it opened, or when the user gave it up.
    QString LastOpenFailure;

    virtual void CloseNonWinFSHandler();
    // The file the cursor came onto in a folder's listing, which Return may open here next: what
    // opening it takes may be made ready beside the window (nothing by default).
    virtual void ReadyToOpen(const QString &File) { (void)File; }
    virtual bool ExtractFilesSelected(const QString &DestinationPath, bool bSilent, bool BackGround,
                                      bool PerformFinalAction, bool FocusedFileOnly);
    virtual bool ExtractFSItem(PFSItem FSItem, const QString &DestinationPath, bool bSilent, bool BackGround,
                               bool PerformFinalAction);
    virtual bool ExtractItems(const QStringList &arrFullPaths, const QString &DestinationPath, bool bSilent,
                              bool BackGround, bool PerformFinalAction);

    // The next file entry opened is tried as an archive by its content, whatever its name.
    bool ForceInArchive = false;
    // How many times the model read its source anew because its container changed on disk: an
    // operation in steps (a move out) checks that its source stayed the one it copied.
    quint64 SourceRenewals() const { return FSourceRenewals; }

Q_SIGNALS:
    // The model went to another place by itself, outside a request of the pane (its container
    // changed on disk, a change could not be written back): the pane names what it shows now.
    void PlaceChangedByItself();

protected:
    QString FInternalPath;
    TNotifyEvent FINeedToQuit;
    quint64 FSourceRenewals = 0;
};

} // namespace qb
