// SPDX-License-Identifier: GPL-3.0-or-later
// The pane controller's item accessors and properties: what the current model shows, and the
// settings every model of the pane shares.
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

// ---- item accessors ----

bool TFrmLVControler::ItemExist(int ItemIndex)
{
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

void TFrmLVControler::SetItemSelected(int ItemIndex, bool Value)
{
    if (PFSItem item = itemAt(ItemIndex))
        item->Selected = Value;
}

bool TFrmLVControler::GetItemBolded(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    return item && item->Bolded;
}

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

int TFrmLVControler::GetFocusedItemIndex()
{
    PFSItem item = FModel->GetFSItemFocused();
    return item ? item->IndexInList : -1;
}

// ---- properties ----

PIDL TFrmLVControler::FullPIDL() const
{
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
    FModel->bShowHiddenSystem = Value;
}

void TFrmLVControler::SetUseShellNameSpacesIfPossible(bool Value)
{
    FUseShellNS = Value;
    FModel->EnumFileSystemTroughShell = Value;
}

void TFrmLVControler::forEachModel(const std::function<void(TCommonFrmLVModel &)> &apply, bool withSearch)
{
    apply(*FShellModel);
    apply(*FNonFSModel);
    for (auto &ftp : FarrNonFSModelFTP)
        apply(*ftp);
    if (withSearch && FSearchModel)
        apply(*FSearchModel);
}

void TFrmLVControler::SetFolderMustBeSorted(bool Value)
{
    FFolderMustBeSorted = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetbSortFolders(Value); }, false);
    // Search results always list their folders first and in logical order.
    if (FSearchModel)
        FSearchModel->SetbSortFolders(true);
}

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

void TFrmLVControler::SetAlternativeView(TfrmLVAlterBase *Value)
{
    FAlternativeView = Value;
    forEachModel([Value](TCommonFrmLVModel &m) { m.SetAlternativeView(Value); }, false);
    if (!Value)
        return;
    Value->SetParentLV(this);
    Value->SetOnFocusedItemChanged(
        [this](QObject *sender, int index) { AltViewFocusedItemChanged(sender, index); });
    // Filled from the list as it stands: listing the folder again would drop what the user found
    // meanwhile (the sizes of folders measured with Space, and with them the selection's total).
    // A listing under way fills it again when it ends.
    if (FModel)
        FModel->FillAlternativeView();
}

void TFrmLVControler::AltViewFocusedItemChanged(QObject *Sender, int NewFocusedIdx)
{
    Q_UNUSED(Sender);
    FModel->SetFocusedItem(NewFocusedIdx, true);
}

void TFrmLVControler::SetActionAfterOperation(QAction *ActionAfterOperation)
{
    forEachModel([ActionAfterOperation](TCommonFrmLVModel &m) { m.ActToPerformAfterOperation = ActionAfterOperation; });
}

} // namespace qb
