// SPDX-License-Identifier: GPL-3.0-or-later
// The pane controller's forwarders to the current model (selection, sorting, focus, items,
// operations on them, drag and drop), its item accessors and properties: what the current model
// shows, and the settings every model of the pane shares.
#include "models/frmLVControler.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <thread>

namespace qb
{

// ---- forwarders ----

void TFrmLVControler::DeselectAll()
{
    FModel->DeselectAll();
}
void TFrmLVControler::SelectAll(bool WithFolder)
{
    FModel->SelectAll(WithFolder);
}
void TFrmLVControler::InvertSelection()
{
    FModel->InvertSelection();
}
void TFrmLVControler::SelectByFilter()
{
    FModel->SelectByFilter();
}
void TFrmLVControler::DeSelectByFilter()
{
    FModel->DeselectByFilter();
}

// The six counters are references that the current model fills in. The controller adds nothing of
// its own and does not clear them first.
void TFrmLVControler::ReturnSelectionStats(qint64 &NbShellItems, qint64 &NbFiles, qint64 &NbFolders,
                                           qint64 &NbVirtuals, qint64 &SizeFiles, qint64 &SizeFolders)
{
    FModel->ReturnSelectionStats(NbShellItems, NbFiles, NbFolders, NbVirtuals, SizeFiles, SizeFolders);
}

bool TFrmLVControler::ColumnIsDate(int ColumnIndex)
{
    return FModel->ColumnIsDate(ColumnIndex);
}
bool TFrmLVControler::ColumnIsSize(int ColumnIndex)
{
    return FModel->ColumnIsSize(ColumnIndex);
}
void TFrmLVControler::SortList(int ColumnIndex)
{
    FModel->SortList(ColumnIndex);
}
// Passes false as the second argument, as the controller's other focus moves by index do.
// AltViewFocusedItemChanged is the exception: it passes true, for a focus change that the
// alternative view itself reported.
bool TFrmLVControler::SetFocusedItem(int ItemIndex)
{
    return FModel->SetFocusedItem(ItemIndex, false);
}
// Runs while the shell model is the one shown, and hands the archive model, which is then in the
// background, the path of the file under the cursor. The model shown and its focus are not
// touched.
void TFrmLVControler::CursorCameOnto(int ItemIndex)
{
    if (FModel != FShellModel.get() || !FArchiveRouteKnown)
        return;
    // The index may point at no row, in which case itemAt gives null. Folders are left out because
    // they are entered by the shell model and not opened as archives.
    if (const PFSItem item = itemAt(ItemIndex); item && !item->IsFolder)
        FNonFSModel->ReadyToOpen(item->FullPath());
}

bool TFrmLVControler::SetFocusedByFileName(const QString &FileName)
{
    return FModel->SetFocusedByFileName(FileName);
}
bool TFrmLVControler::SetFocusedByPIDL(const PIDL &PIDLToFocus)
{
    return FModel->SetFocusedByPidl(PIDLToFocus);
}

bool TFrmLVControler::SetFocusedByDisplayName(const QString &DisplayName)
{
    return FModel->SetFocusedByCaption(DisplayName);
}

bool TFrmLVControler::SetFocusedByFullPath(const QString &FullPath)
{
    return FModel->SetFocusedByFullPath(FullPath);
}

// Focuses the first item whose full ID is a parent of the given one, for a caller that knows
// something deeper than the rows shown. The search starts at 1 because row 0 is kept for "..", as
// the archive model's FillFromHandler shows; that row's ID can be the parent of nearly anything.
// False means that no row matched and the focus stayed where it was.
bool TFrmLVControler::SetFocusedByParenthood(const PIDL &ChildFullPIDL)
{
    for (int i = 1; i < FModel->Count(); ++i) {
        if (FModel->Items(i)->FullID().isParentOf(ChildFullPIDL))
            return FModel->SetFocusedItem(i, false);
    }
    return false;
}

bool TFrmLVControler::RenameItem(int ItemIndex, const QString &NewName)
{
    return FModel->RenameItem(ItemIndex, NewName);
}

QString TFrmLVControler::CreateShortCut(int SenderTag, const QString &FilePath, const QString &FileName)
{
    return FModel->CreateShortcut(SenderTag, FilePath, FileName);
}

bool TFrmLVControler::CanCreateDir()
{
    return FModel->CanCreateDir();
}

// An absolute name is a folder of the disk, so the shell model makes it whichever model is
// current. The archive model strips leading slashes: given "/tmp/new" it would make "tmp/new"
// inside the archive. Any other name goes to the current model, which places it in the folder
// shown.
bool TFrmLVControler::CreateNewDir(const QString &NewDirName)
{
    if (IsAbsolutePath(NewDirName))
        return FShellModel->CreateNewDir(QString(), NewDirName);
    return FModel->CreateNewDir(QString(), NewDirName);
}

bool TFrmLVControler::DirSize(int ItemIndex)
{
    return FModel->DirSize(ItemIndex);
}

// The cast gives null for models that are not shell models, such as the archive model. For those,
// clearing the flag is all there is to do.
void TFrmLVControler::AbortCalcDirSize()
{
    // The shell models' walk runs on a worker: stopping it also stops the walk, not only the flag.
    if (auto *shell = qobject_cast<TIShellFolderList *>(FModel))
        shell->AbortCalcDirSize();
    else
        FModel->CalcDirSizeContinue = false;
}

void TFrmLVControler::ShowProperties(bool ForParentFolder)
{
    FModel->ShowProperties(ForParentFolder);
}

int TFrmLVControler::ContextMenuPopUp(const QPoint &TopLeft, bool ForParentFolder,
                                      const TNotifyEvent &CallBackMethod)
{
    return FModel->ContextMenuPopup(TopLeft, ForParentFolder, CallBackMethod);
}

void TFrmLVControler::CutItemsToClipboard()
{
    FModel->CutItemsToClipboard();
}
void TFrmLVControler::CopyItemsToClipboard()
{
    FModel->CopyItemsToClipboard();
}
void TFrmLVControler::PasteItemFromClipboard()
{
    FModel->PasteItemFromClipboard();
}
void TFrmLVControler::BeginDrag(TDropPIDLSource *DDSource)
{
    FModel->BeginDrag(DDSource);
}

void TFrmLVControler::GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect,
                                          TShiftState ShiftState, const QPoint &Point)
{
    FModel->GetDropEffectOnPath(aDropTarget, Effect, ShiftState, Point);
}

void TFrmLVControler::GetDropEffectOnItem(const TDropComboTarget *aDropTarget, int ItemIndex, int &Effect,
                                          TShiftState ShiftState, const QPoint &Point)
{
    FModel->GetDropEffectOnItem(aDropTarget, ItemIndex, Effect, ShiftState, Point);
}

void TFrmLVControler::DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point,
                             int &Effect, bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                             const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed)
{
    FModel->DoDrop(DDTarget, ShiftState, Point, Effect, DragDropFromThisApp, OnFileOpCreated,
                   OnFileOpLaunched, OnFileOpDestroyed);
}

QStringList TFrmLVControler::DoDropDataNoPIDL(const TDropComboTarget *Target, const PIDL &TargetID)
{
    return FModel->DoDropDataNoPIDL(Target, TargetID);
}

void TFrmLVControler::DoDragOver(const TDropComboTarget *DDTarget, TShiftState ShiftState,
                                 const QPoint &Point, int &Effect)
{
    FModel->DoDragOver(DDTarget, ShiftState, Point, Effect);
}

void TFrmLVControler::DoDragLeave()
{
    FModel->DoDragLeave();
}
int TFrmLVControler::DragOverWichItem()
{
    return FModel->DragOverWichItem();
}

// DragFromThisApp is accepted for the callers' signature only; the models' version of this call
// has no such parameter.
void TFrmLVControler::DoDragSourceOnDrop(QObject *Sender, TDragType DragType, bool &ContinueDrop,
                                         bool DragFromThisApp)
{
    Q_UNUSED(DragFromThisApp);
    FModel->DoDragSourceOnDrop(Sender, DragType, ContinueDrop);
}

void TFrmLVControler::GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable,
                                          bool &Recyclable, bool &Deletable, bool &ParentIsPastable)
{
    FModel->GetItemCapabilities(ItemIndex, Renamable, Movable, Copiable, Recyclable, Deletable,
                                ParentIsPastable);
}

// The range goes to the model as given. The archive model counts both ends in and clips the range
// to its rows, so a view may ask for more rows than exist.
void TFrmLVControler::InitNodes(int StartIndex, int EndIndex)
{
    FModel->InitFSItems(StartIndex, EndIndex);
}

// A model may leave CellText as it was when the index has no item, as the archive model does, so
// the caller should pass in a string whose old content does no harm.
void TFrmLVControler::GetNodeText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting)
{
    FModel->ListviewGetText(Index, Column, CellText, FormatSizeSetting);
}

void TFrmLVControler::GetNodeImageIndex(int Index, int Column, bool Overlay, bool &vGhosted, int &vImageIndex)
{
    FModel->ListviewGetImageIndex(Index, Column, Overlay, vGhosted, vImageIndex);
}

QString TFrmLVControler::GetNodeHintText(int ItemIndex)
{
    // Starts empty because the archive model returns without writing when the index has no item;
    // the caller then gets an empty hint.
    QString text;
    FModel->GetHintText(ItemIndex, text);
    return text;
}

bool TFrmLVControler::GenerateThumbnails(int ItemIndex, bool AllowIcons)
{
    return FModel->GenerateThumbnail(ItemIndex, AllowIcons);
}

TColor TFrmLVControler::ItemColor(int ItemIndex)
{
    return FModel->GetItemTextColor(ItemIndex);
}
bool TFrmLVControler::ItemRenamable(int ItemIndex)
{
    return FModel->IsItemRenamable(ItemIndex);
}

QString TFrmLVControler::ItemDisplayNameForRenaming(int ItemIndex)
{
    return FModel->GetDisplaynameForRenaming(ItemIndex);
}

QString TFrmLVControler::ItemFileName(int ItemIndex, bool FullPath)
{
    return FModel->GetItemName(ItemIndex, FullPath);
}
PFSItem TFrmLVControler::GetItemFSItem(int ItemIndex)
{
    return FModel->GetFSItem(ItemIndex);
}
PFSItem TFrmLVControler::GetFocusedFSItem()
{
    return FModel->GetFSItemFocused();
}

// ---- item accessors ----

bool TFrmLVControler::ItemExist(int ItemIndex)
{
    // itemAt gives null for an index without an item. The accessors below lean on that: each one
    // turns a null into a neutral answer (false, an empty string, an empty PIDL) so that views can
    // ask with a stale index while the list changes.
    return itemAt(ItemIndex) != nullptr;
}

QString TFrmLVControler::ItemDisplayName(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item ? item->DisplayName : QString();
}

PIDL TFrmLVControler::ItemFullPIDL(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item ? item->FullID() : PIDL();
}

PIDL TFrmLVControler::ItemSimplePIDL(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item ? item->ID() : PIDL();
}

IShellFolder TFrmLVControler::ItemShellFolder(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item ? item->ShellFolder : IShellFolder();
}

bool TFrmLVControler::ItemFolder(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->IsFolder;
}

bool TFrmLVControler::ItemIsWinFS(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->IsFileSystem;
}

bool TFrmLVControler::ItemIsUpDirDotDot(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->IsUpDir;
}

bool TFrmLVControler::ItemIsNTFSCompressed(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->IsNTFSCompressed;
}

// Gives a pointer into the item's own extras, not a copy. It is good only as long as the item is,
// so it must not be kept across a new listing, which clears the items. Null when there is no such
// item.
TThumbRequestFormats *TFrmLVControler::ItemThumb(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item ? &item->Extras().ThumbRqstFrmt : nullptr;
}

bool TFrmLVControler::ItemThumbIsForViewOnly(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->ThumbIsForViewOnly;
}

bool TFrmLVControler::GetItemSelected(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->Selected;
}

// The model is told after the flag has changed, so that what it works out sees the new state. An
// index without an item changes nothing and tells nobody. The call is made for each item set, even
// when the value is the same as before.
void TFrmLVControler::SetItemSelected(int ItemIndex, bool Value)
{
    if (PFSItem item = itemAt(ItemIndex)) {
        item->Selected = Value;
        FModel->SelectionChanged();
    }
}

bool TFrmLVControler::GetItemBolded(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->Bolded;
}

// Sets the flag alone. Unlike SetItemSelected, it does not notify the model, so a caller that
// wants the row drawn again must see to it.
void TFrmLVControler::SetItemBolded(int ItemIndex, bool Value)
{
    if (PFSItem item = itemAt(ItemIndex))
        item->Bolded = Value;
}

bool TFrmLVControler::GetItemFocused(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->Focused;
}

// Reads through ExtrasOrNone, while the setter below writes through Extras. In the archive model
// this same text is the cache of GetHintText: a text set here is shown in place of the one the
// back-end would give, until the language changes.
QString TFrmLVControler::GetItemInfoTip(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item ? item->ExtrasOrNone().sInfoTip : QString();
}

void TFrmLVControler::SetItemInfoTip(int ItemIndex, const QString &Value)
{
    if (PFSItem item = itemAt(ItemIndex))
        item->Extras().sInfoTip = Value;
}

// Gives the position stored in the item, not one found by searching. It is therefore right only if
// the model renumbers its items after each sort or fill, as the archive model does with
// RenumberItems. The answer is -1 when nothing is focused.
int TFrmLVControler::GetFocusedItemIndex()
{
    PFSItem item = FModel->GetFSItemFocused();
    return item ? item->IndexInList : -1;
}

// ---- properties ----

PIDL TFrmLVControler::FullPIDL() const
{
    // This and the getters that follow read the current model, so their answers change as soon as
    // the pane goes from one model to another. None of these values is kept in the controller.
    return FModel->FullPIDL;
}
QString TFrmLVControler::Path() const
{
    return FModel->Path;
}
QString TFrmLVControler::Address() const
{
    return FModel->Address;
}
QString TFrmLVControler::DisplayName() const
{
    return FModel->DisplayName;
}
bool TFrmLVControler::PathIsVirtualFolder() const
{
    return FModel->PathIsVirtualFolder;
}
TFilterAttributes TFrmLVControler::FilterAttrs() const
{
    return FModel->FilterAttrs;
}
// Goes to the current model only. The archive model applies the filter while it fills its list, so
// rows already listed stay as they are until the next fill.
void TFrmLVControler::SetFilterAttrs(const TFilterAttributes &Value)
{
    FModel->FilterAttrs = Value;
}
TFilterAttributes TFrmLVControler::SelectionAttrs() const
{
    return FModel->SelectionAttrs;
}
void TFrmLVControler::SetSelectionAttrs(const TFilterAttributes &Value)
{
    FModel->SelectionAttrs = Value;
}
int TFrmLVControler::Count() const
{
    return FModel->Count();
}
quint32 TFrmLVControler::NbrOfFolders() const
{
    return quint32(FModel->NbrOfFolders);
}
quint32 TFrmLVControler::NbrOfFiles() const
{
    return quint32(FModel->NbrOfFiles);
}
qint64 TFrmLVControler::TotFileSize() const
{
    return FModel->TotFileSize;
}
qint64 TFrmLVControler::NbrOfSelectedItems() const
{
    return FModel->NbrOfSelectedItems;
}
qint64 TFrmLVControler::TotFolderSize() const
{
    return FModel->TotFolderSize;
}
qint64 TFrmLVControler::TotItemSize() const
{
    return FModel->TotItemSize;
}
qint64 TFrmLVControler::TotSelectedItemSize() const
{
    return FModel->TotSelectedItemSize;
}
// The image lists are the system ones, shared by all panes and models, so a change made through
// this reference shows everywhere.
TQBImageList &TFrmLVControler::ImgLstSmall() const
{
    return GetSmallSystemImageList();
}
TQBImageList &TFrmLVControler::ImgLstLarge() const
{
    return GetLargeSystemImageList();
}

void TFrmLVControler::SetShowHiddenAndSystem(bool Value)
{
    FShowHiddenAndSystem = Value;
    // Every model of the pane: the folder left for an archive or a server lists by it on return.
    forEachModel([Value](TCommonFrmLVModel &m) { m.bShowHiddenSystem = Value; }, true);
}

void TFrmLVControler::SetUseShellNameSpacesIfPossible(bool Value)
{
    FUseShellNS = Value;
    FModel->EnumFileSystemTroughShell = Value;
}

// Passes one setting to the shell model, the archive model and each server model, whether shown or
// not, so that a model which becomes current later already has it. The search model may not exist
// and is visited only when withSearch asks for it. The first two are used without a test, so they
// must have been created before any setter that comes through here is called.
void TFrmLVControler::forEachModel(const std::function<void(TCommonFrmLVModel &)> &apply, bool withSearch)
{
    apply(*FShellModel);
    apply(*FNonFSModel);
    for (auto &ftp : FarrNonFSModelFTP)
        apply(*ftp);
    if (withSearch && FSearchModel)
        apply(*FSearchModel);
}

// The controller keeps the value asked for, while the search model is given true whatever that
// value is. With false, the shell, archive and server models get false and the search model still
// gets true, which is why the loop is told to leave it out.
void TFrmLVControler::SetFolderMustBeSorted(bool Value)
{
    FFolderMustBeSorted = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetbSortFolders(Value); }, false);
    // Search results always list their folders first and in logical order.
    if (FSearchModel)
        FSearchModel->SetbSortFolders(true);
}

// Works like SetFolderMustBeSorted: the loop skips the search model, which is then given true on
// its own. FSortWithLogicalOrder still holds what was asked for.
void TFrmLVControler::SetSortWithLogicalOrder(bool Value)
{
    FSortWithLogicalOrder = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetSortWithLogicalOrder(Value); }, false);
    if (FSearchModel)
        FSearchModel->SetSortWithLogicalOrder(true);
}

void TFrmLVControler::SetSortOrderAsc(bool Value)
{
    FSortOrderAsc = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetSortOrderAsc(Value); });
}

// Only the index is handed out here. Putting the rows in order is the work of SortList, which in
// the archive model sets the same index and then sorts.
void TFrmLVControler::SetSortColumn(int Value)
{
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetSortColumnIndex(Value); });
    FSortColumn = Value;
}

void TFrmLVControler::SetImageSortAscIdx(int Value)
{
    FImageSortAscIdx = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetImageSortAscIdx(Value); });
}

void TFrmLVControler::SetImageSortDescIdx(int Value)
{
    FImageSortDescIdx = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetImageSortDescIdx(Value); });
}

// Null takes the view away: the models are told first, and the wiring below is skipped. Otherwise
// the view is tied to this controller both ways. The search model is not given the view.
void TFrmLVControler::SetAlternativeView(TfrmLVAlterBase *Value)
{
    FAlternativeView = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetAlternativeView(Value); }, false);
    if (!Value)
        return;
    Value->SetParentLV(this);
    // The lambda holds a bare pointer to the controller, so the view must not report a focus
    // change after the controller is gone.
    Value->SetOnFocusedItemChanged(
        [this](QObject *sender, int index) { AltViewFocusedItemChanged(sender, index); });
    // Filled from the list as it stands: listing the folder again would drop what the user found
    // meanwhile (the sizes of folders measured with Space, and with them the selection's total).
    // A listing under way fills it again when it ends.
    if (FModel)
        FModel->FillAlternativeView();
}

// The other half of the wiring made in SetAlternativeView: a focus moved in the alternative view
// is carried to the current model. The index is used as it comes, so the view must number its
// items as the model does.
void TFrmLVControler::AltViewFocusedItemChanged(QObject *Sender, int NewFocusedIdx)
{
    Q_UNUSED(Sender);
    FModel->SetFocusedItem(NewFocusedIdx, true);
}

// Hands the same action to the models. The archive model triggers it when an operation that asked
// for it ends (see its endAction), and skips it if the action has been deleted by then.
void TFrmLVControler::SetActionAfterOperation(QAction *ActionAfterOperation)
{
    forEachModel([ActionAfterOperation](TCommonFrmLVModel &m) { m.ActToPerformAfterOperation = ActionAfterOperation; });
}

} // namespace qb
