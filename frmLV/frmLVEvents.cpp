// SPDX-License-Identifier: GPL-3.0-or-later
// The list views' questions and reports (texts, icons, states, focus, selection), selection
// operations and filters, sorting, in-place rename and the lists of focused and selected items.
#include "frmLV/frmLV.h"

#include "common/QuillbarrowSetting.h"
#include "common/libDrawing.h"
#include "common/libFileFolderFcts.h"
#include "frmLV/QBHintWindow.h"
#include "models/frmLVAltBase.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "models/uBaseFrmLVModel.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "platform/IconRegistry.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace qb
{

using paneDetail::BusyCursor;
using paneDetail::FlagScope;

namespace
{
// Looked up by key through qbText. The "%s" places are filled at the point of use, with a path or
// an item's name.
const CatalogueTexts frmLVEventsTexts{
    {"QBErrVolume8dot3NotEnabled", "%s\r\n\r\nThis partition/volume/disk does not have short names (8.3) enabled by "
                                   "default.\r\nThe short name requests may have no effect."},
    {"QBListRenameBadName", "A name cannot be empty, \".\" or \"..\", nor contain \"/\"."},
    {"QBListRenameRefused", "The name may already be taken, or the folder may not be writable."},
    {"QBListRenameTrashed", "\"%s\" is in the Trash, where an item keeps the name it had: restore it to rename it."},
};
} // namespace

// Wires the view manager to the pane: the views hold no item data and ask for it by index through
// these callbacks. An index may be asked for while there is no controller or the list has just
// shrunk, so item questions test ItemExist first. The yes/no questions then answer false; colour,
// text, tooltip and image leave the caller's value as it was.
void TFrame2::bindViewManager()
{
    TfrmLVSyncsManager *m = frmLVSyncsManager1;
    m->OnEditionAborted = [this](QObject *) {
        focusListIfShowing();
        firePropertyChanged(pcFrame2Focused, true);
    };
    m->OnQueryEdited = [this](int ItemIndex, QString &NewLabelValue) { queryEdited(ItemIndex, NewLabelValue); };
    m->OnQuerySelectedState = [this](int i, bool &v) { v = m_controler && m_controler->ItemExist(i) && m_controler->GetItemSelected(i); };
    m->OnQueryBoldedState = [this](int i, bool &v) { v = m_controler && m_controler->ItemExist(i) && m_controler->GetItemBolded(i); };
    m->OnQueryFolderState = [this](int i, bool &v) { v = m_controler && m_controler->ItemExist(i) && m_controler->ItemFolder(i); };
    m->OnQueryIsUpDirDotDot = [this](int i, bool &v) { v = m_controler && m_controler->ItemExist(i) && m_controler->ItemIsUpDirDotDot(i); };
    m->OnQueryIsNTFSCompressed = [this](int i, bool &v) {
        v = m_controler && m_controler->ItemExist(i) && m_controler->ItemIsNTFSCompressed(i);
    };
    m->OnLVFocusChanged = [this](QWidget *, int OldIndex, int NewIndex) { focusChanged(OldIndex, NewIndex); };
    m->OnLVContextPopup = [this](int ItemIndex, const QPoint &MousePos) { contextPopup(ItemIndex, MousePos); };
    m->OnLVItemDblClick = [this](int ItemIndex) { itemDblClick(ItemIndex); };
    m->OnLVItemCheckClicked = [this](int ItemIndex) {
        if (ItemIndex >= 0)
            toggleSelection(ItemIndex);
    };
    m->OnLVQueryThumbnail = [this](int ItemIndex, const QRect &rDest, QPainter *aCanvas) {
        drawThumbnail(ItemIndex, rDest, aCanvas);
    };
    m->OnLVQueryCustomColor = [this](int i, TColor &c) {
        if (m_controler && m_controler->ItemExist(i))
            c = m_controler->ItemColor(i);
    };
    m->OnLVQueryGetText = [this](int i, int Column, QString &Text) {
        if (m_controler && m_controler->ItemExist(i))
            m_controler->GetNodeText(i, Column, Text, FormatSizeSetting);
    };
    m->OnLVQueryGetTooltip = [this](int i, QString &Text) {
        if (m_controler && m_controler->ItemExist(i))
            Text = m_controler->GetNodeHintText(i);
    };
    m->OnLVQueryDisplayInfotip = [this](int i) {
        if (AutoShowInfotip)
            DisplayItemInfoTip(i, true);
    };
    m->OnLVEnter = [this](QObject *) {
        // A folder that went while the list had no focus is left (asked on a worker).
        if (m_controler && m_initialized && !ChangeInFolder)
            leaveIfFolderGone();
    };
    m->OnLVExit = [this](QObject *) { HideInfoTip(); };
    m->OnLVQueryImageIndex = [this](int i, int Column, bool Overlay, bool &Ghosted, int &ImageIndex) {
        if (m_controler && m_controler->ItemExist(i))
            m_controler->GetNodeImageIndex(i, Column, Overlay, Ghosted, ImageIndex);
    };
    // InitNodes takes a first and a last index, so this prepares a single item.
    m->OnLVQueryInitItem = [this](int i) {
        if (m_controler && m_controler->ItemExist(i))
            m_controler->InitNodes(i, i);
    };
    m->OnLVQueryHeaderClick = [this](int Column, Qt::MouseButton Button, TShiftState, int, int) {
        if (Button == Qt::RightButton)
            return;
        SortListItems(Column);
    };
    m->OnLVQueryKeyDown = [this](int &Key, TShiftState Shift) { keyDown(Key, Shift); };
    m->OnLVQueryMouseDown = [this](Qt::MouseButton Button, TShiftState, int X, int Y) { mouseDown(Button, X, Y); };
    m->OnLVQueryMouseUp = [](Qt::MouseButton, TShiftState, int, int) {};
    m->OnLVQueryMouseMove = [this](TShiftState Shift, int X, int Y) { mouseMove(Shift, X, Y); };
    m->OnLVQueryItemLongPress = [this](int i) {
        if (i >= 0)
            RenameFocused();
    };
    m->OnLVQueryStateChange = [this](QObject *) {
        // The slider held down is the thumb tracking of a scroll: no tips, no thumbnail requests.
        const QAbstractItemView *view = frmLVSyncsManager1->CurrentListView();
        ListviewIsScrolling = view && view->verticalScrollBar() && view->verticalScrollBar()->isSliderDown();
    };
    // The view reports a selection it made itself. The controller is written and the row repainted
    // only on a real difference, while the hint is renewed either way.
    m->OnLVItemSelChngdByList = [this](int i, bool &Selected) {
        if (!m_controler || !m_controler->ItemExist(i))
            return;
        if (m_controler->GetItemSelected(i) != Selected) {
            m_controler->SetItemSelected(i, Selected);
            frmLVSyncsManager1->RepaintItem(i);
        }
        SetAppHintToSelectionState();
    };
    // Entry i of the snapshot is the state of item i, so no index is skipped. Without a controller
    // the snapshot is empty.
    m->OnQuerySelectionSnapShot = [this](TBooleanArray &Snapshot) {
        Snapshot.clear();
        const int count = m_controler ? m_controler->Count() : 0;
        Snapshot.reserve(count);
        for (int i = 0; i < count; ++i)
            Snapshot.append(m_controler->GetItemSelected(i));
    };
    m->OnQueryAfterNodePaint = [](int, QPainter *, const QRect &, int) {};
}

// ---- Focus and selection ----

void TFrame2::focusChanged(int OldIndex, int NewIndex)
{
    if (!m_controler)
        return;
    // The cursor is read from the manager, not taken from NewIndex. The two indexes serve the
    // range selection and the tip further down.
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    // An item already marked focused is not set again, so a move that began in the controller does
    // not go round a second time.
    if (focused >= 0 && m_controler->ItemExist(focused) && !m_controler->GetItemFocused(focused))
        m_controler->SetFocusedItem(focused);
    if (focused >= 0)
        m_controler->CursorCameOnto(focused);
    // The alternative view follows every move of the cursor, whatever moved it (the controller
    // above tells it only when the item was not marked focused yet).
    if (FAlternativeFrmLV && focused >= 0 && m_controler->ItemExist(focused))
        FAlternativeFrmLV->SetFocusedItem(focused);
    // During a refresh the controller and the alternative view are still kept in step, but
    // selection, tip, timer and the owner's callback are left alone.
    if (FIsRefreshing)
        return;
    // Ranges follow the real modifiers, never a focus moved by the program, and never while
    // the right or middle button is down.
    const bool quiet = IgnoreKeyboardPressWhenFocusChanges || frmLVSyncsManager1->MovingToTypedName();
    // queryKeyboardModifiers reads the keys as they are held now, while keyboardModifiers would
    // give the state at the last event received.
    const Qt::KeyboardModifiers mods = quiet ? Qt::NoModifier : QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    if (!(buttons & (Qt::RightButton | Qt::MiddleButton)) && OldIndex >= 0 && NewIndex >= 0) {
        if (mods & Qt::ShiftModifier) {
            // Both ends count and the direction does not matter: a move from 7 to 4 with Shift
            // selects 4, 5, 6 and 7. Items are only added; going back over a range does not
            // deselect it.
            for (int i = qMin(OldIndex, NewIndex); i <= qMax(OldIndex, NewIndex); ++i)
                if (m_controler->ItemExist(i))
                    m_controler->SetItemSelected(i, true);
            frmLVSyncsManager1->RepaintAll();
        } else if (mods & Qt::ControlModifier) {
            // With Ctrl only the two ends are selected: a move from 3 to 9 marks 3 and 9 and
            // nothing between them.
            for (int i : {OldIndex, NewIndex})
                if (m_controler->ItemExist(i))
                    m_controler->SetItemSelected(i, true);
            frmLVSyncsManager1->RepaintAll();
        }
    }
    // A tip already open moves on to the new item; one that follows the mouse belongs to the mouse
    // and stays as it is.
    if (TQBHintWindow *tip = existingHintWindow(); tip && tip->isVisible() && !tip->FollowMouse)
        DisplayItemInfoTip(NewIndex, false);
    startFocusTimer();
    SetAppHintToSelectionState();
    if (OnQueryFocusedItemChanged)
        OnQueryFocusedItemChanged(this);
}

void TFrame2::itemDblClick(int ItemIndex)
{
    if (ItemIndex < 0 || !m_controler)
        return;
    // Lives until the method returns, so the cursor covers the opening and the updates after it on
    // every way out.
    BusyCursor busy;
    bMouseHasMoved = true;
    DragPoint = QPoint(-1, -1);
    InitializedByLeftButton = false;
    HideInfoTip();
    // What opens is the item with the focus; ItemIndex only tells that the double click hit an
    // item.
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    if (focused < 0)
        return;
    // Stopped before the item is opened, so that a pending timer does not fire for a list that is
    // being left. The exchange zeroes the id together with the kill, so an old id is never killed
    // twice.
    if (m_focusTimer)
        killTimer(std::exchange(m_focusTimer, 0));
    m_controler->EnterOrDblClickPressed(focused);
    // The list may now show another folder, so the focus is asked for again before the timer is
    // started.
    if (frmLVSyncsManager1->FocusedItemIndex() >= 0)
        startFocusTimer();
    SetAppHintToSelectionState();
    UpdateAfterPathChange();
}

void TFrame2::drawThumbnail(int ItemIndex, const QRect &rDest, QPainter *aCanvas)
{
    if (!m_controler || !m_controler->ItemExist(ItemIndex))
        return;
    TThumbRequestFormats *thumb = m_controler->ItemThumb(ItemIndex);
    // Painting is what requests a missing thumbnail, so items never shown ask for none here. While
    // the scroll slider is held down nothing is requested, or every row passing by would queue
    // work.
    if ((!thumb || !thumb->HasBitmap()) && !ListviewIsScrolling)
        m_controler->GenerateThumbnails(ItemIndex, true);
    if (thumb && thumb->HasBitmap()) {
        const QSize size = thumb->Bitmap.size();
        // The picture is centred at its own size, not scaled. A picture 96 wide in a cell 128 wide
        // starts (128 - 96) / 2 = 16 from the left; a larger one gets a negative offset and
        // reaches past the cell on both sides.
        const QRect r(rDest.left() + (rDest.width() - size.width()) / 2,
                      rDest.top() + (rDest.height() - size.height()) / 2, size.width(), size.height());
        bool ghosted = false;
        int image = -1;
        // Called for the ghosted state only; the image index it also returns is not used here.
        m_controler->GetNodeImageIndex(ItemIndex, 0, false, ghosted, image);
        DrawWithTransparency(*thumb, *aCanvas, r.left(), r.top(), r.width(), r.height(), ghosted);
    } else if (m_controler->ItemIsUpDirDotDot(ItemIndex)) {
        // Without a picture of its own, ".." shows its icon, drawn when first needed.
        bool ghosted = false;
        int image = -1;
        m_controler->GetNodeImageIndex(ItemIndex, 0, false, ghosted, image);
        // Three quarters of the shorter side: a cell of 128 by 96 gives 96 * 3 / 4 = 72, drawn 28
        // from the left and 12 from the top.
        const int side = std::min(rDest.width(), rDest.height()) * 3 / 4;
        if (image >= 0 && side > 0)
            aCanvas->drawPixmap(rDest.left() + (rDest.width() - side) / 2, rDest.top() + (rDest.height() - side) / 2,
                                IconRegistry::instance().pixmap(image, side));
    }
    // The painter belongs to the view, which goes on using it, so the pen and brush are put back
    // afterwards.
    aCanvas->save();
    aCanvas->setPen(QPen(palette().color(QPalette::Mid), 2));
    aCanvas->setBrush(Qt::NoBrush);
    // A pen 2 wide lies half on each side of its line. Moved in by 1, the frame just touches the
    // cell's edge and does not paint over the neighbours. It is drawn with or without a picture.
    aCanvas->drawRect(rDest.adjusted(1, 1, -1, -1));
    aCanvas->restore();
}

void TFrame2::toggleSelection(int Index)
{
    if (!m_controler || !m_controler->ItemExist(Index))
        return;
    m_controler->SetItemSelected(Index, !m_controler->GetItemSelected(Index));
    frmLVSyncsManager1->RepaintItem(Index);
    SetAppHintToSelectionState();
}

void TFrame2::SelectAll(bool WithFolders)
{
    if (!m_controler)
        return;
    m_controler->SelectAll(WithFolders);
    frmLVSyncsManager1->RepaintAll();
    SetAppHintToSelectionState();
}

void TFrame2::DeselectAll()
{
    if (!m_controler)
        return;
    // Keeps the names first, so that RestoreSelection can bring this selection back. If nothing is
    // selected, the names saved earlier stay.
    SaveCurrentSelection();
    m_controler->DeselectAll();
    frmLVSyncsManager1->RepaintAll();
    SetAppHintToSelectionState();
}

void TFrame2::Inverserlaselection()
{
    if (!m_controler)
        return;
    m_controler->InvertSelection();
    frmLVSyncsManager1->RepaintAll();
    SetAppHintToSelectionState();
}

void TFrame2::SelectByFilter()
{
    if (!m_controler)
        return;
    // Uses the criteria last handed to the controller by ResetSelFilter.
    m_controler->SelectByFilter();
    frmLVSyncsManager1->RepaintAll();
    SetAppHintToSelectionState();
}

void TFrame2::DeSelectByFilter()
{
    if (!m_controler)
        return;
    m_controler->DeSelectByFilter();
    frmLVSyncsManager1->RepaintAll();
    SetAppHintToSelectionState();
}

namespace
{
// "*", "*.*" and "*." filter nothing.
void clearEmptyNameFilter(TFilterAttributes &f)
{
    // Works on a copy, so CurFilterFN keeps what the user typed and only the switch is turned off.
    // "*.*" becomes "." and filters nothing; "*.txt" becomes ".txt" and stays a filter.
    QString mask = f.CurFilterFN;
    mask.remove(u'*');
    mask = mask.trimmed();
    if (mask.isEmpty() || mask == QLatin1String("."))
        f.bFilterOnFN = false;
}
} // namespace

void TFrame2::ResetFilter(const TFilterAttributes &FilterRec)
{
    TFilterAttributes f = FilterRec;
    clearEmptyNameFilter(f);
    // Worked out after the name filter was cleaned: a lone "*" with no other criterion leaves the
    // folder marked as not filtered.
    DirIsFiltered = f.bFilterOnFN || f.bFilterOnModDate || f.bFilterOnCreatDate || f.bFilterOnLastAccDate ||
                    f.bFilterOnAttr;
    if (m_controler)
        m_controler->SetFilterAttrs(f);
}

void TFrame2::ResetSelFilter(const TFilterAttributes &FilterRec)
{
    TFilterAttributes f = FilterRec;
    clearEmptyNameFilter(f);
    if (m_controler)
        m_controler->SetSelectionAttrs(f);
}

bool TFrame2::SaveCurrentSelection()
{
    if (!m_controler)
        return false;
    QStringList names;
    for (int i = 0; i < m_controler->Count(); ++i)
        if (m_controler->GetItemSelected(i))
            names.append(m_controler->ItemFileName(i, false));
    // Taken before the folder's tag is added, since the tag would make the list non-empty in any
    // case.
    const bool any = !names.isEmpty();
    if (any) {
        // The folder is stored among the names as "%" plus its path, for example "%/home/a" beside
        // "b.txt". RestoreSelection looks for this tag, so names saved in one folder are not
        // selected in another.
        names.append(QStringLiteral("%") + FPath);
        names.sort(Qt::CaseSensitive);
        names.removeDuplicates();
        SavSelectionBeforeOperation = names;
    }
    // The selection is cleared even when nothing was saved. Callers that only want the names must
    // not use this; selectedNames reads them without a change.
    m_controler->DeselectAll();
    frmLVSyncsManager1->RepaintAll();
    return any;
}

QSet<QString> TFrame2::selectedNames() const
{
    // There is no test for a controller here or in selectNames, so the caller must have one. ".."
    // is left out: it is no item of the folder itself.
    QSet<QString> names;
    for (int i = 0; i < m_controler->Count(); ++i)
        if (m_controler->GetItemSelected(i) && !m_controler->ItemIsUpDirDotDot(i))
            names.insert(m_controler->ItemFileName(i, false));
    return names;
}

void TFrame2::selectNames(const QSet<QString> &Names)
{
    // The given names replace the selection. Names no longer in the list are passed over silently,
    // so a set taken before a refresh may be used after it.
    m_controler->DeselectAll();
    for (int i = 0; i < m_controler->Count(); ++i)
        if (!m_controler->ItemIsUpDirDotDot(i) && Names.contains(m_controler->ItemFileName(i, false)))
            m_controler->SetItemSelected(i, true);
    frmLVSyncsManager1->RepaintAll();
    SetAppHintToSelectionState();
}

void TFrame2::RestoreSelection()
{
    if (!m_controler)
        return;
    m_controler->DeselectAll();
    // Saved in another folder, or nothing saved yet: the list ends with no selection.
    if (!SavSelectionBeforeOperation.contains(QStringLiteral("%") + FPath)) {
        frmLVSyncsManager1->RepaintAll();
        SetAppHintToSelectionState();
        return;
    }
    // The tag goes into the set with the names. For a path on disk it contains a slash, which no
    // file name can, so it matches no item.
    selectNames(QSet<QString>(SavSelectionBeforeOperation.cbegin(), SavSelectionBeforeOperation.cend()));
}

// ---- Sorting ----

void TFrame2::SortList(int ColumnIndex, bool Ascending, bool ApplyImmediately)
{
    // Kept in the pane even without a controller, so the choice is not lost.
    SortOrderAsc = Ascending;
    columntosort = ColumnIndex;
    if (!m_controler)
        return;
    // Order and column are both set before the sort, which would otherwise run with the previous
    // order.
    m_controler->SetSortOrderAsc(Ascending);
    m_controler->SetSortColumn(ColumnIndex);
    if (ApplyImmediately) {
        // Sorting can move the focused item to another row. With this flag focusChanged ignores
        // the keys, so a Shift held during the sort does not select the rows between the old place
        // and the new one.
        FlagScope quiet(IgnoreKeyboardPressWhenFocusChanges);
        m_controler->SortList(ColumnIndex);
        frmLVSyncsManager1->RepaintAll();
    }
}

void TFrame2::SortListItems(int Column)
{
    // The editor belongs to a row, and the rows are about to move.
    frmLVSyncsManager1->EditStop();
    bool ascending;
    // A second click on the same column turns the order round. A new column starts ascending,
    // except a date column, which starts descending with the newest first.
    if (m_controler && Column == m_controler->SortColumn())
        ascending = !m_controler->SortOrderAsc();
    else
        ascending = !(m_controler && m_controler->ColumnIsDate(Column));
    SortList(Column, ascending, true);
}

// ---- Rename ----

void TFrame2::RenameFocused()
{
    HideInfoTip();
    // The command serves the tree as well: if the tree has the focus, its node is edited and the
    // list is left alone.
    if (companions()->TreeHasFocus()) {
        companions()->TreeEditSelectedNode();
        return;
    }
    focusListIfShowing();
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    if (!m_controler || focused < 0 || !m_controler->ItemExist(focused) || m_controler->ItemIsUpDirDotDot(focused)) {
        QApplication::beep();
        return;
    }
    // Whether the item may be renamed is asked of its folder once that answered.
    const PIDL asked = m_controler->ItemFullPIDL(focused);
    WhenOperatedItemsAnswer([this, asked] {
        const int now = FocusedIndexIfStill(asked);
        if (now < 0)
            return; // the user moved on meanwhile
        if (!m_controler->ItemRenamable(now)) {
            QApplication::beep();
            // A trashed item is not refused in silence: the status bar says why.
            if (ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash).isParentOf(asked)) {
                const QString why = fillTextPlaces(qbText(QStringLiteral("QBListRenameTrashed")),
                                                   {m_controler->ItemDisplayName(now)});
                stbLbl0->setText(why);
                stbLbl0->setToolTip(why);
            }
            return;
        }
        // The item being edited is noted before the editor opens, so the note is there as soon as
        // editing can end.
        m_editedItem = asked;
        frmLVSyncsManager1->EditBegin(now, m_controler->ItemDisplayNameForRenaming(now));
        // The list gives up its focus state while the editor is open; OnEditionAborted reports it
        // back with true.
        firePropertyChanged(pcFrame2Focused, false);
    });
}

void TFrame2::queryEdited(int ItemIndex, QString &NewLabelValue)
{
    HideInfoTip();
    // The item can vanish while its name is being edited. The editor is then closed without a
    // rename.
    if (!m_controler || !m_controler->ItemExist(ItemIndex)) {
        frmLVSyncsManager1->EditStop();
        return;
    }
    // The new text is compared with the real name and also with the text the editor opened with,
    // since the two may differ. An editor confirmed without a change thus renames nothing.
    const QString oldName = m_controler->ItemFileName(ItemIndex, false);
    // Names are bytes: a change of letter case alone is a real rename.
    if (NewLabelValue == oldName || NewLabelValue == m_controler->ItemDisplayNameForRenaming(ItemIndex)) {
        frmLVSyncsManager1->EditStop();
        focusListIfShowing();
        return;
    }
    // Sent before the attempt, so listeners get it for a refused rename too; pcRenamedNode comes
    // only after a successful one.
    firePropertyChanged(pcBeforeRename, true);
    if (!m_controler->RenameItem(ItemIndex, NewLabelValue)) {
        // The editor stays open with the reason, so the user may correct the name.
        const bool badName = NewLabelValue.isEmpty() || NewLabelValue.contains(u'/') ||
                             NewLabelValue == QLatin1String(".") || NewLabelValue == QLatin1String("..");
        // The system's own reason when it gave one, else what may have gone wrong.
        const auto *shell = qobject_cast<const TIShellFolderList *>(m_controler->ModelInUse());
        // The first reason that applies wins: "a/b" is reported as a bad name even if the folder
        // gave a reason of its own. With another model the cast gives null and the general text is
        // used.
        const QString why = badName                                         ? qbText(QStringLiteral("QBListRenameBadName"))
                            : shell && !shell->LastRenameFailure.isEmpty() ? shell->LastRenameFailure
                                                                            : qbText(QStringLiteral("QBListRenameRefused"));
        // One arg call with three texts replaces them in a single pass. Chained calls would also
        // replace a "%2" that is part of a file name.
        LastRenameError = QStringLiteral("\"%1\" \u2192 \"%2\"\n%3").arg(oldName, NewLabelValue, why);
        QLineEdit *editor = frmLVSyncsManager1->LabelEditor();
        editor->setToolTip(LastRenameError);
        if (editor->isVisible())
            QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), LastRenameError, editor);
        return;
    }
    LastRenameError.clear();
    frmLVSyncsManager1->EditStop();
    focusListIfShowing();
    // The name is set before the refresh, because the list may then be filled in the background.
    // While that runs the name stays pending; if the list is ready at once, the last step focuses
    // the item and empties the name.
    m_pendingFocusName = NewLabelValue;
    // A folder already being opened is not refreshed on top of that.
    if (!busyOpening())
        tbToolRefreshClick(true);
    // Asked again, because the refresh just started may itself have begun an opening.
    if (!busyOpening())
        m_controler->SetFocusedByFileName(std::exchange(m_pendingFocusName, QString()));
    firePropertyChanged(pcRenamedNode, true);
}

// ---- Focused and selected items ----

bool TFrame2::CheckIfVolumeSupportsHeightThree(const QString &aPath, bool bShowAlert)
{
    // Linux file systems keep no short 8.3 names.
    if (bShowAlert)
        AppMessageBox(qbText(QStringLiteral("QBErrVolume8dot3NotEnabled")).replace(QStringLiteral("%s"), aPath),
                      MB_OK | MB_ICONWARNING);
    // The answer does not depend on the path; only the message is optional.
    return false;
}

QString TFrame2::QueryFocusedFilePath(bool HeightThree)
{
    // HeightThree only brings up the message. The path returned is the same long one in both
    // cases.
    if (HeightThree)
        CheckIfVolumeSupportsHeightThree(ReturnPath(), true);
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    if (!m_controler || focused < 0 || !m_controler->ItemExist(focused))
        return QString();
    return m_controler->ItemFileName(focused, true);
}

QString TFrame2::QueryFocusedFileName(bool HeightThree)
{
    const QString path = QueryFocusedFilePath(HeightThree);
    // "/home/a/b.txt" gives "b.txt". Without a slash lastIndexOf returns -1, so mid starts at 0
    // and the whole text is kept; an empty path stays empty.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString TFrame2::QueryFocusedFileDir(bool HeightThree)
{
    const QString path = QueryFocusedFilePath(HeightThree);
    const int slash = path.lastIndexOf(u'/');
    // "/home/a/b.txt" gives "/home/a" and "/b.txt" gives "/", which left(0) would have lost. No
    // slash, as with no focused item, gives an empty text.
    return slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QString());
}

QStringList TFrame2::QuerySelectedFilePathList(bool HeightThree, bool IncludeNonSelectedFocusedIfNoHit,
                                               QList<PFSItem> *SrcObjects)
{
    if (HeightThree)
        CheckIfVolumeSupportsHeightThree(ReturnPath(), true);
    QStringList out;
    if (!m_controler)
        return out;
    // Paths come in list order, and SrcObjects gets its entry at the same moment as the path. The
    // two match index by index if the caller hands in an empty list.
    for (int i = 0; i < m_controler->Count(); ++i) {
        if (m_controler->GetItemSelected(i) && !m_controler->ItemIsUpDirDotDot(i)) {
            out.append(m_controler->ItemFileName(i, true));
            if (SrcObjects)
                SrcObjects->append(m_controler->GetItemFSItem(i));
        }
    }
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    // The focused item stands in only when nothing else was found. A selection of ".." alone
    // counts as none, and ".." is not returned as the focused item either.
    if (out.isEmpty() && IncludeNonSelectedFocusedIfNoHit && focused >= 0 && m_controler->ItemExist(focused) &&
        !m_controler->ItemIsUpDirDotDot(focused)) {
        out.append(m_controler->ItemFileName(focused, true));
        if (SrcObjects)
            SrcObjects->append(m_controler->GetItemFSItem(focused));
    }
    return out;
}

QStringList TFrame2::QuerySelectedFileNameList(bool HeightThree, bool IncludeNonSelectedFocusedIfNoHit)
{
    QStringList list = QuerySelectedFilePathList(HeightThree, IncludeNonSelectedFocusedIfNoHit, nullptr);
    for (QString &p : list)
        p = p.mid(p.lastIndexOf(u'/') + 1);
    return list;
}

QStringList TFrame2::QuerySelectedFileDirList(bool HeightThree, bool IncludeNonSelectedFocusedIfNoHit)
{
    QStringList list = QuerySelectedFilePathList(HeightThree, IncludeNonSelectedFocusedIfNoHit, nullptr);
    for (QString &p : list) {
        const int slash = p.lastIndexOf(u'/');
        // One entry per item, so two files of one folder give that folder twice. A path without a
        // slash gives "/" here, where QueryFocusedFileDir gives an empty text.
        p = slash > 0 ? p.left(slash) : QStringLiteral("/");
    }
    return list;
}

std::unique_ptr<QStringList> TFrame2::ReturnFileSelectedArray(bool bFullPath, bool AllowPartial,
                                                              bool FocusedFileOnly)
{
    // Null, not an empty list: the caller must test the pointer before reading it.
    if (!m_controler)
        return nullptr;
    return m_controler->ForceSelectionToRealShellAndReturnList(bFullPath, AllowPartial, FocusedFileOnly);
}

QStringList TFrame2::SelectedPathsOnDisk()
{
    if (!m_controler || m_controler->PathIsVirtualFolder())
        return {};
    // Models of this kind do not list the file system, so their paths must not be handed on as
    // paths on disk.
    if (qobject_cast<const TCommonNonWinFSFrmLVModel *>(m_controler->ModelInUse()))
        return {};
    QList<PFSItem> items;
    // The fallback is on: without a selection the focused item is used.
    const QStringList paths = QuerySelectedFilePathList(false, true, &items);
    QStringList out;
    for (int i = 0; i < paths.size(); ++i) {
        // value(i) gives null for an index past the end, so the test also covers a missing entry
        // before at(i) is read. An item must be part of the file system and its path absolute.
        if (items.value(i) && items.at(i)->IsFileSystem && paths.at(i).startsWith(u'/'))
            out << paths.at(i);
    }
    return out;
}

void TFrame2::GetFocusedItemCapabilities(bool &Renamable, bool &Movable, bool &Copiable, bool &Recyclable,
                                         bool &Deletable, bool &ParentIsTarget, bool &ParentIsPastable)
{
    // Without a focused item the flags are left as they came, so the caller must give them
    // starting values.
    const int focused = frmLVSyncsManager1->FocusedItemIndex();
    if (!m_controler || focused < 0 || !m_controler->ItemExist(focused))
        return;
    m_controler->GetItemCapabilities(focused, Renamable, Movable, Copiable, Recyclable, Deletable, ParentIsTarget);
    // ParentIsPastable is written only when the folder can be a target; otherwise it too keeps the
    // caller's value.
    if (ParentIsTarget)
        ParentIsPastable = ClipboardHasItems();
}

} // namespace qb
