// SPDX-License-Identifier: GPL-3.0-or-later
// Keys, mouse, context menus, drags from the list, the clipboard and the operations a pane
// starts on its own items.
#include "frmLV/frmLV.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libShellLink.h"
#include "common/libShellNew.h"
#include "frmLV/QBHintWindow.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "platform/TextCatalogue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QStyleHints>

namespace qb
{

// Own entries of the shell context menu, as the shell model numbers them.
enum : int {
    // Marks the border between two kinds of codes: OnShellCtxtMenuReturned takes non-negative
    // codes below it for verbs of the shell menu, so the pane's own entries must not go lower.
    CmdViewWithQB = 0x7000,
    CmdAddToFavorites = 0x7001,
    CmdCreateItemOrHash = 0x7002,
    CmdRename = 0x7003,
    CmdFind = 0x7004,
    CmdDelete = 0x7005,
    CmdOpenContaining = 0x7006,
    CmdCreateItemFirst = 0x7100, // "Create item" > the n-th kind of the "New" menu
    CmdCreateItemLast = 0x71FF,
};

// ---- Keys ----

void TFrame2::keyDown(int &Key, TShiftState Shift)
{
    if (TQBHintWindow *tip = existingHintWindow(); tip && tip->isVisible() && tip->FollowMouse)
        tip->Hide();
    if (!m_controler)
        return;
    // Ctrl combinations leave Key as it came, as do the Shift ones below; Key becomes 0 where the
    // pane has dealt with it. Ctrl+Insert thus never reaches the selection step.
    if (Shift & ssCtrl) {
        SetAppHintToSelectionState();
        return;
    }
    const int count = m_controler->Count();
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    // Shift stops here only when the list has items: in an empty folder Shift+Backspace still goes
    // up. Alt is let through with Shift held, because its case has to note a menu called from the
    // keyboard.
    if ((Shift & ssShift) && count > 0 && Key != Qt::Key_Alt) {
        SetAppHintToSelectionState();
        return;
    }
    switch (Key) {
    case Qt::Key_Alt:
        if (focused >= 0)
            frmLVSyncsManager1->MakeVisible(focused, false);
        // The flag stays set until the next contextPopup has run. That call then counts as one
        // from the keyboard, even with a mouse position, and places the menu at the focused item.
        ContextInvokedThroughKeyboard = true;
        break;
    case Qt::Key_Backspace:
        GoUpDir();
        Key = 0;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ExecuteFocusedItem();
        Key = 0;
        break;
    case Qt::Key_Space:
        if (focused >= 0)
            frmLVSyncsManager1->MakeVisible(focused, false);
        CalcDirSize(false);
        Key = 0;
        break;
    case Qt::Key_Insert:
        if (focused >= 0 && m_controler->ItemExist(focused)) {
            if (!m_controler->ItemIsUpDirDotDot(focused))
                m_controler->SetItemSelected(focused, !m_controler->GetItemSelected(focused));
            // The step goes down, or up with Alt, and is clamped to the list: with 5 items and the
            // focus on 4, 5 becomes 4 and the focus stays; with Alt on row 0, -1 becomes 0.
            const int next = qBound(0, (Shift & ssAlt) ? focused - 1 : focused + 1, count - 1);
            setFocusedItemQuietly(next);
            frmLVSyncsManager1->SetFocusedItemIndex(next);
            frmLVSyncsManager1->MakeVisible(next, false);
            frmLVSyncsManager1->RepaintItem(focused);
            frmLVSyncsManager1->RepaintItem(next);
        }
        Key = 0;
        break;
    default:
        break;
    }
    SetAppHintToSelectionState();
}

// ---- Mouse ----

void TFrame2::mouseDown(Qt::MouseButton Button, int X, int Y)
{
    // Cleared first, so a press beside the rows or in an empty list leaves -1. Without a pressed
    // row mouseMove starts neither a drag nor a selection, though DragPoint may already be set.
    iIndexOnWichMouseWasPressed = -1;
    const int item = frmLVSyncsManager1->GetItemAt(X, Y);
    if (Button == Qt::LeftButton) {
        DragPoint = QPoint(X, Y);
        InitializedByLeftButton = true;
    } else {
        InitializedByLeftButton = false;
    }
    if (!m_controler || m_controler->Count() == 0 || item < 0)
        return;
    iIndexOnWichMouseWasPressed = item;
    bMouseHasMoved = false;
    // The state before the gesture decides what a right-button drag does: from an unselected row
    // it selects the rows it crosses, from a selected one it deselects them.
    if (Button == Qt::RightButton)
        SelectionStateOfRClicked = m_controler->GetItemSelected(item);
}

void TFrame2::mouseMove(TShiftState Shift, int X, int Y)
{
    InfoTipTrackMouse(X, Y);
    if (!m_controler || m_controler->Count() == 0)
        return;
    const int under = frmLVSyncsManager1->GetItemAt(X, Y);
    if (under < 0)
        return;
    // A right-button drag over the rows selects (or deselects) them.
    if ((Shift & ssRight) && iIndexOnWichMouseWasPressed >= 0) {
        // Movement within the pressed row changes nothing. Once another row has been reached the
        // flag stays set until the next press on a row, so coming back to the first row still
        // counts as a drag.
        if (under != iIndexOnWichMouseWasPressed)
            bMouseHasMoved = true;
        if (bMouseHasMoved) {
            // The whole span is set again at each move, so rows a fast mouse skipped are included.
            // Rows left behind are not restored: pressed on 3, moved to 6 and back to 4, rows 5
            // and 6 keep their new state.
            for (int i = qMin(iIndexOnWichMouseWasPressed, under); i <= qMax(iIndexOnWichMouseWasPressed, under); ++i)
                if (m_controler->ItemExist(i))
                    m_controler->SetItemSelected(i, !SelectionStateOfRClicked);
            setFocusedItemQuietly(under);
            frmLVSyncsManager1->RepaintAll();
            SetAppHintToSelectionState();
        }
        return;
    }
    // Start of a drag from the list.
    if (InitializedByLeftButton && DragPoint != QPoint(-1, -1) && iIndexOnWichMouseWasPressed >= 0 &&
        (Shift & (ssLeft | ssRight)) && !(Shift & ssMiddle)) {
        // Each axis is measured alone. With a distance of 10 and a press at (100, 50), the drag
        // starts at x 110 or y 40, but not at (109, 59).
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        if (qAbs(X - DragPoint.x()) >= threshold || qAbs(Y - DragPoint.y()) >= threshold) {
            // Forgotten before the call, because QDrag::exec runs its own event loop: a move
            // handled meanwhile must not start a second drag. Another drag needs a new press.
            DragPoint = QPoint(-1, -1);
            startDragOfItems();
        }
    }
}

// Sends pcBeginDrag and pcEndDrag around the drag, also when the model offers nothing to drag. The
// second one comes after the drop or the cancel, since exec waits for it.
void TFrame2::startDragOfItems()
{
    HideInfoTip();
    firePropertyChanged(pcBeginDrag, true);
    auto *data = new QMimeData; // the drag owns it
    m_controler->BeginDrag(data);
    // Without formats no QDrag is made and nobody takes over the data, which is why the other
    // branch deletes it.
    if (!data->formats().isEmpty()) {
        auto *drag = new QDrag(frmLVSyncsManager1->CurrentListView());
        drag->setMimeData(data);
        // The source never deletes after a drop: a move is carried out by the target.
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        bool continueDrop = true;
        const TDragType type = done == Qt::MoveAction ? dtMove : done == Qt::LinkAction ? dtLink : dtCopy;
        if (done != Qt::IgnoreAction)
            m_controler->DoDragSourceOnDrop(this, type, continueDrop, DragDropFromThisApp);
    } else {
        delete data;
    }
    firePropertyChanged(pcEndDrag, true);
}

// ---- Context menus ----

void TFrame2::contextPopup(int ItemIndex, const QPoint &MousePos)
{
    if (!m_controler)
        return;
    const bool viaKeyboard = MousePos == QPoint(-1, -1) || ContextInvokedThroughKeyboard;
    if ((QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) && !viaKeyboard) {
        if (ItemIndex >= 0)
            toggleSelection(ItemIndex);
        return;
    }
    iIndexOnWichMouseWasPressed = -1;
    ContextInvokedThroughKeyboard = viaKeyboard;
    const bool forParent = ItemIndex < 0 && !viaKeyboard;
    // Resets the flag on each way out below, the early return for an empty list included, so one
    // Alt press does not mark later menus.
    struct ClearKeyboard {
        bool &flag;
        ~ClearKeyboard() { flag = false; }
    } clear{ContextInvokedThroughKeyboard};
    if (m_controler->Count() == 0)
        return;
    frmLVSyncsManager1->EditStop();
    setFocusedItemQuietly(frmLVSyncsManager1->FocusedItemIndex());
    ContextPopup(viaKeyboard, forParent);
}

void TFrame2::ContextPopup(bool InvokedThroughKeyboard, bool ForParentFolder)
{
    HideInfoTip();
    // Stored before the menu opens, because OnShellCtxtMenuReturned reads it to choose between the
    // folder and the focused item.
    FContextMenuReturnsForParentFolder = ForParentFolder;
    QPoint at;
    const QAbstractItemView *view = frmLVSyncsManager1->CurrentListView();
    if (InvokedThroughKeyboard && ForParentFolder)
        at = view ? view->viewport()->mapToGlobal(QPoint(1, 1)) : mapToGlobal(QPoint(1, 1));
    else if (InvokedThroughKeyboard)
        at = frmLVSyncsManager1->ClientToScreen(
            frmLVSyncsManager1->GetDisplayRect(frmLVSyncsManager1->FocusedItemIndex()).bottomLeft());
    else
        at = QCursor::pos();
    // Codes 0xFFFC to 0xFFFF have to be sorted out first: OnShellCtxtMenuReturned has no case for
    // them and would drop them.
    const int code = m_controler->ContextMenuPopUp(at, ForParentFolder, [](QObject *) {});
    // Archive and FTP models have no menu of their own: the pane shows its menu for their items.
    if (IsNonFSMenuCode(code))
        PopupNonFSMenu(code, at);
    else
        OnShellCtxtMenuReturned(code);
}

void TFrame2::OnShellCtxtMenuReturned(int Command)
{
    if (Command < 0 || !m_controler)
        return;
    if (Command < CmdViewWithQB) {
        WatchCanRefresh = true;
        // A verb run on the items of a folder that no watcher follows (the Trash of a volume,
        // the places of the computer) may have taken them away: the folder is read again.
        if (m_controler->PathIsVirtualFolder())
            tbToolRefreshClick(true);
        return;
    }
    if (Command >= CmdCreateItemFirst && Command <= CmdCreateItemLast) {
        // The separators are taken out so that the offset fits the codes: with the tags a,
        // separator, b, code 0x7101 means b. An offset past the end is ignored.
        QList<int> tags = NewItemMenuTags();
        tags.removeAll(int(NewItemSeparator));
        if (const int i = Command - CmdCreateItemFirst; i < tags.size())
            PostMessage(this, WM_PANE_SHELLNEW, tags.at(i));
        return;
    }
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    const bool hasFocused = focused >= 0 && m_controler->ItemExist(focused);
    switch (Command) {
    case CmdViewWithQB:
        // The focused item decides: ".." goes up, a folder is executed, the rest is offered for
        // the quick view. Without an OnPropertyChanged handler nobody could show that view, so the
        // item is executed instead.
        if (hasFocused && m_controler->ItemIsUpDirDotDot(focused))
            GoUpDir();
        else if ((hasFocused && m_controler->ItemFolder(focused)) || !OnPropertyChanged)
            ExecuteFocusedItem();
        else
            firePropertyChanged(pcQueryQuickView, true);
        break;
    case CmdAddToFavorites: {
        const PIDL pidl = FContextMenuReturnsForParentFolder ? m_controler->FullPIDL()
                          : hasFocused                        ? m_controler->ItemFullPIDL(focused)
                                                              : PIDL();
        const QString alias = FContextMenuReturnsForParentFolder ? m_controler->DisplayName()
                              : hasFocused                        ? m_controler->ItemDisplayName(focused)
                                                                  : QString();
        if (pidl && OnQueryAddToFavorites)
            OnQueryAddToFavorites(this, pidl, alias);
        break;
    }
    case CmdCreateItemOrHash:
        if (FContextMenuReturnsForParentFolder)
            PostMessage(this, WM_PANE_SHELLNEW, -2);
        else if (OnQueryHashVT)
            OnQueryHashVT(this);
        break;
    case CmdRename:
        PostMessage(this, WM_PANE_RENAMEFOCUSED);
        break;
    case CmdFind:
        if (hasFocused && OnQuerySearch)
            OnQuerySearch(this, {m_controler->ItemFileName(focused, true)});
        break;
    case CmdDelete:
        firePropertyChanged(pcBeforeDelete, true);
        PostMessage(this,
                    (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) ? WM_PANE_DELETESELECTION
                                                                                      : WM_PANE_RECYCLESELECTION);
        break;
    case CmdOpenContaining:
        if (PFSItem item = hasFocused ? m_controler->GetItemFSItem(focused) : nullptr; item && item->IsLink) {
            const PIDL target = GetShellLinkTargetPIDLOfItem(item->FullID());
            if (target)
                FPIDLToBrowseOnIdle = target;
        }
        break;
    default:
        break;
    }
}

// ---- Operations on the pane's own items ----

void TFrame2::RecycleOrDeleteSelection(bool Delete)
{
    if (!m_controler)
        return;
    // The dialog has taken its items when it reports its creation: the selection is saved then,
    // so that it can be put back after the operation.
    WhenOperatedItemsAnswer([this, Delete] {
        // The first callback saves the selection and sends pcFileOperation with true, the last one
        // sends it with false, so a listener can tell when an operation is under way.
        m_controler->QueryFileOpFromOuterFrame(m_controler.get(), Delete ? opKill : opRecycle,
                                               [this](QObject *) {
                                                   SaveCurrentSelection();
                                                   firePropertyChanged(pcFileOperation, true);
                                               },
                                               TNotifyEvent(),
                                               [this](QObject *) { firePropertyChanged(pcFileOperation, false); },
                                               true, false);
    });
}

void TFrame2::CopySelectionToClipboard()
{
    if (m_controler)
        m_controler->CopyItemsToClipboard();
}

void TFrame2::CutSelectionToClipboard()
{
    if (m_controler)
        m_controler->CutItemsToClipboard();
}

void TFrame2::PasteFromClipboard()
{
    if (!m_controler)
        return;
    WatchCanRefresh = true;
    m_controler->PasteItemFromClipboard();
}

// Looks at the formats alone and does not check that the files exist. GNOME file managers put
// their cut or copy mark under the second format; plain text gives false.
bool TFrame2::ClipboardHasItems()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && (data->hasUrls() || data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
}

} // namespace qb
