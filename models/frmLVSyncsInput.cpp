// SPDX-License-Identifier: GPL-3.0-or-later
// The view manager's input: mouse, keys, hot tracking, focus, the marquee, check boxes, the
// long press and the rename editor.
#include "models/frmLVSyncs.h"

#include "common/SpTBXSkinsHelper.h"
#include "models/LVSyncsModel.h"
#include "models/LongPressTracker.h"
#include "models/formSelRect.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>

namespace qb
{

namespace
{

constexpr int CtrlScrollStep = 32;     // Ctrl+arrow scrolling
constexpr int MinIconLabelWidth = 180; // rename editor in the icon and thumbnail modes

} // namespace

// ===================================================================================== input

QAbstractItemView *TfrmLVSyncsManager::viewOf(QObject *watched) const
{
    // Keys and focus reach the view itself, mouse events and tooltips its viewport. Both map to
    // the same view here, and eventFilter tells them apart afterwards.
    for (QAbstractItemView *v : views()) {
        if (watched == v || watched == v->viewport())
            return v;
    }
    return nullptr;
}

TShiftState TfrmLVSyncsManager::shiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const
{
    return ShiftStateOf(modifiers, buttons);
}

// Tries the watched object as the rename editor first, then as the tree's header, then as one of
// the views. Returning true ends the event here; the other paths let it go on to its target.
bool TfrmLVSyncsManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FLabelEdit && FLabelEdit) {
        if (event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                confirmEdit();
                return true;
            }
            if (ke->key() == Qt::Key_F2) {
                // The focused item is asked only whether it is a folder, which decides if there is
                // an extension to step through.
                EditLabelCycleSelection(FocusedItemIndex());
                return true;
            }
            if (ke->key() == Qt::Key_Escape)
                return true; // handled on key up
        } else if (event->type() == QEvent::KeyRelease &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Aborting on the press would give the focus back to the list, which would then
            // receive the release of a key it never saw go down.
            abortEdit();
            return true;
        } else if (event->type() == QEvent::FocusOut && FIsEditing && !FEditClosing) {
            // FEditClosing is up while EditStop hides the editor and while confirmEdit runs its
            // handler, so a focus lost for those reasons does not count as an abort.
            abortEdit();
        }
        return QFrame::eventFilter(watched, event);
    }
    if (watched == VirtualTree->header()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        QHeaderView *header = VirtualTree->header();
        const int section = header->logicalIndexAt(me->position().toPoint());
        // Left clicks come through sectionClicked (a section dragged to another place is no click).
        if (section >= 0 && OnLVQueryHeaderClick && me->button() != Qt::LeftButton)
            OnLVQueryHeaderClick(section, me->button(), shiftOf(me->modifiers(), me->buttons()),
                                 me->position().toPoint().x(), me->position().toPoint().y());
        return QFrame::eventFilter(watched, event);
    }
    QAbstractItemView *view = viewOf(watched);
    if (!view)
        return QFrame::eventFilter(watched, event);
    // Each case below takes its event from just one of the two objects, so nothing is handled
    // twice.
    const bool onViewport = watched == view->viewport();
    switch (event->type()) {
    case QEvent::MouseMove:
        if (onViewport)
            return handleMouseMove(view, static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
        if (onViewport)
            return handleMousePress(view, static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        if (onViewport)
            return handleMouseRelease(view, static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (onViewport)
            return handleDoubleClick(view, static_cast<QMouseEvent *>(event));
        break;
    case QEvent::ContextMenu:
        if (onViewport)
            return handleContextMenu(view, static_cast<QContextMenuEvent *>(event));
        break;
    case QEvent::KeyPress:
        if (!onViewport)
            return handleKeyPress(view, static_cast<QKeyEvent *>(event));
        break;
    case QEvent::ShortcutOverride:
        // The window's Space (folder size) waits while a name is being typed.
        if (auto *ke = static_cast<QKeyEvent *>(event); !onViewport && ke->key() == Qt::Key_Space && typeAheadGoesOn(ke)) {
            // Accepting the override makes Qt deliver the Space as an ordinary key press, which
            // handleKeyPress then adds to the typed name.
            ke->accept();
            return true;
        }
        break;
    case QEvent::ToolTip:
        if (onViewport) {
            const QPoint p = static_cast<QHelpEvent *>(event)->pos();
            const int item = view == FCurrentListView ? GetItemAt(p.x(), p.y()) : -1;
            if (item >= 0 && OnLVQueryDisplayInfotip)
                OnLVQueryDisplayInfotip(item);
            return true; // the view's own tooltip never shows
        }
        break;
    case QEvent::Leave:
        if (onViewport && FHotItem >= 0) {
            const int old = FHotItem;
            // Cleared before the repaint, so the old item is repainted with no hot item set.
            FHotItem = -1;
            RepaintItem(old);
        }
        break;
    case QEvent::FocusIn:
        if (!onViewport && view == FCurrentListView) {
            // Done before OnLVEnter, so a filled list that had no focused item is given its first
            // one before the handler runs.
            if (ItemsCount() > 0 && FocusedItemIndex() < 0)
                SetFocusedItemIndex(0);
            if (OnLVEnter)
                OnLVEnter(this);
        }
        break;
    case QEvent::FocusOut:
        if (!onViewport && view == FCurrentListView) {
            if (OnLVExit)
                OnLVExit(this);
            if (ItemsCount() > 0)
                RepaintItem(FocusedItemIndex());
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void TfrmLVSyncsManager::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    // The frame keeps no focus for itself: it passes it to the current view, together with the
    // reason it came.
    if (FCurrentListView)
        FCurrentListView->setFocus(event->reason());
}

// Records the item under the pointer, negative over empty space, and in single-click mode arms the
// timer that moves the focus to a hovered item.
void TfrmLVSyncsManager::hotTrack(QAbstractItemView *view, const QPoint &pt)
{
    const int item = GetItemAt(pt.x(), pt.y());
    const int old = FHotItem;
    FHotItem = item;
    if (HotTrackAndSingleClick && item >= 0) {
        view->viewport()->setCursor(Qt::PointingHandCursor);
        // Each move over an item starts the wait again, so the timer fires only after the pointer
        // has rested. Over empty space a waiting timer keeps running; timerEvent checks the
        // pointer's place itself.
        if (FHoverTimerId)
            killTimer(FHoverTimerId);
        FHotTrackToSelect = item;
        FHoverTimerId = startTimer(FListViewHoverTime);
    }
    if (old != FHotItem) {
        RepaintItem(old);
        RepaintItem(FHotItem);
    }
}

// Ends the hover wait. Qt timers repeat, so this one is killed at its first shot and its id
// zeroed, which tells hotTrack that there is nothing to kill.
void TfrmLVSyncsManager::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != FHoverTimerId)
        return QFrame::timerEvent(event);
    killTimer(FHoverTimerId);
    FHoverTimerId = 0;
    if (!FCurrentListView)
        return;
    // The pointer may have moved or left since the timer was armed, so its position is read afresh
    // and must still be over the same item. The window must be active too, or hovering would pull
    // the focus out of the window being worked in.
    const QPoint p = FCurrentListView->viewport()->mapFromGlobal(QCursor::pos());
    const QWidget *mainForm = window();
    if (GetItemAt(p.x(), p.y()) == FHotTrackToSelect && FHotTrackToSelect >= 0 && mainForm &&
        mainForm->isActiveWindow()) {
        FCurrentListView->setFocus(Qt::MouseFocusReason);
        const int old = FocusedItemIndex();
        // NoUpdate moves the current index alone: hovering leaves the selection as it is.
        FCurrentListView->selectionModel()->setCurrentIndex(FModel->index(FHotTrackToSelect, 0),
                                                            QItemSelectionModel::NoUpdate);
        Q_UNUSED(old);
        RepaintItem(FHotTrackToSelect);
    }
}

bool TfrmLVSyncsManager::handleMouseMove(QAbstractItemView *view, QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    // Set first, because hotTrack below may replace it with the pointing hand.
    view->viewport()->setCursor(FListCursor);
    if (DoSelRect(view, event->buttons(), pt))
        return true;
    // Check boxes need the hot item as well: CheckBoxContextPopup shows its menu only for the item
    // that is hot.
    if (HotTrackAndSingleClick || ShowCheckBoxes)
        hotTrack(view, pt);
    if (OnLVQueryMouseMove)
        OnLVQueryMouseMove(shiftOf(event->modifiers(), event->buttons()), pt.x(), pt.y());
    // The views select nothing themselves: a drag with the button down must not move the focus.
    return event->buttons() != Qt::NoButton;
}

bool TfrmLVSyncsManager::handleMousePress(QAbstractItemView *view, QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    FPressPos = pt;
    // Kept for handleMouseRelease, which takes a release as a click only if it falls on this same
    // item.
    FPressItem = GetItemAt(pt.x(), pt.y());
    if (OnLVQueryMouseDown)
        OnLVQueryMouseDown(event->button(), shiftOf(event->modifiers(), event->buttons()), pt.x(), pt.y());
    // A press on empty space may open the marquee, which then keeps the press from the view.
    if (DoSelRect(view, event->buttons(), pt))
        return true;
    return false;
}

// Order matters here: the long press is settled first, then the marquee, and only what is left can
// be a click. Each path returns false so that the view can end its own press.
bool TfrmLVSyncsManager::handleMouseRelease(QAbstractItemView *view, QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    if (OnLVQueryMouseUp)
        OnLVQueryMouseUp(event->button(), shiftOf(event->modifiers(), event->buttons()), pt.x(), pt.y());
    if (LongPressTacker)
        LongPressTacker->Stop();
    if (FLongPressed) {
        // Dropped on the release of whichever button, so it cannot leak into the next click. A
        // left release over an item after a long press is reported as such and goes no further as
        // a click.
        FLongPressed = false;
        if (event->button() == Qt::LeftButton && GetItemAt(pt.x(), pt.y()) >= 0) {
            if (OnLVQueryItemLongPress)
                OnLVQueryItemLongPress(FocusedItemIndex());
            return false; // the view still sees its button go up
        }
    }
    // Read before DoSelRect. On release buttons() no longer holds the released button, so letting
    // go of the left one makes DoSelRect hide the marquee, and afterwards the end of a marquee
    // would look like a plain click.
    const bool marquee = MarqueeShown();
    DoSelRect(view, event->buttons(), pt);
    if (marquee || event->button() != Qt::LeftButton)
        return false;
    // A click: pressed and released on the same item.
    const int item = GetItemAt(pt.x(), pt.y());
    if (item != FPressItem)
        return false;
    if (HotTrackAndSingleClick) {
        // In single-click mode one click does what a double click does otherwise.
        if (OnLVItemDblClick)
            OnLVItemDblClick(item);
        return false;
    }
    CheckBoxClick(view, pt, event->modifiers());
    return false;
}

bool TfrmLVSyncsManager::handleDoubleClick(QAbstractItemView *view, QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return false;
    // A double click on a check box belongs to the box and does not open the item.
    if (CheckBoxClick(view, pt, event->modifiers()))
        return true;
    if (!HotTrackAndSingleClick && OnLVItemDblClick)
        OnLVItemDblClick(GetItemAt(pt.x(), pt.y()));
    // The left double click ends here, so the view does not add its own reaction, such as
    // unfolding or activating an item.
    return true;
}

bool TfrmLVSyncsManager::handleContextMenu(QAbstractItemView *view, QContextMenuEvent *event)
{
    const QPoint pt = event->pos();
    // The check box's own menu goes before the item's.
    if (CheckBoxContextPopup(view, pt, event->modifiers()))
        return true;
    if (OnLVContextPopup) {
        // A menu asked for by keyboard has no useful pointer position, so it opens at the centre
        // of the focused item and is about that item. Both points are in viewport coordinates, as
        // mapToGlobal below expects.
        const QPoint at =
            event->reason() == QContextMenuEvent::Mouse ? pt : GetDisplayRect(FocusedItemIndex()).center();
        const int item =
            event->reason() == QContextMenuEvent::Mouse ? GetItemAt(at.x(), at.y()) : FocusedItemIndex();
        OnLVContextPopup(item, view->viewport()->mapToGlobal(at));
    }
    return true;
}

// Offers a key in turn to a name being typed, to OnLVQueryKeyDown, to the start of a typed name
// and to Ctrl scrolling. False leaves it to the view, which moves the cursor with the arrows, for
// instance.
bool TfrmLVSyncsManager::handleKeyPress(QAbstractItemView *view, QKeyEvent *event)
{
    int key = event->key();
    // A space inside a name being typed is part of the name, not the list's own Space.
    if (key == Qt::Key_Space && typeAheadGoesOn(event))
        return typeAhead(view, event);
    if (OnLVQueryKeyDown)
        OnLVQueryKeyDown(key, shiftOf(event->modifiers(), Qt::NoButton));
    // A key of 0 after the callback counts as used up. Type-ahead below reads the event's text and
    // not this variable, so without this check the letter would still be typed.
    if (key == 0)
        return true;
    if (typeAhead(view, event))
        return true;
    // Ctrl combinations get this far because typeAhead refuses them. Scrolling leaves the focused
    // item alone, and setValue keeps within the bar's range, so the ends need no check.
    if (event->modifiers() & Qt::ControlModifier) {
        const int step = DPIScaled(CtrlScrollStep);
        QScrollBar *v = view->verticalScrollBar();
        QScrollBar *h = view->horizontalScrollBar();
        if (view == SmartView && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            v->setValue(v->value() + (key == Qt::Key_Up ? -step : step));
            view->viewport()->update();
            return true;
        }
        if (view == WinListView) {
            switch (key) {
            case Qt::Key_Left:
                h->setValue(h->value() - step);
                return true;
            case Qt::Key_Right:
                h->setValue(h->value() + step);
                return true;
            case Qt::Key_Up:
                v->setValue(v->value() - step);
                return true;
            case Qt::Key_Down:
                v->setValue(v->value() + step);
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

namespace
{

// The name typed so far to jump to, kept by the view manager that owns it.
class TTypeAhead : public QObject
{
public:
    // The object name is how the state is found again: the class has no Q_OBJECT, so findChild
    // cannot look for its type. The callers cast by that name alone, so no other direct child of
    // the owner may be called TypeAhead.
    explicit TTypeAhead(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("TypeAhead")); }
    QString typed;
    // Invalid until the first letter is typed, which both readers test before asking for the
    // elapsed time.
    QElapsedTimer sinceLastKey;
};

} // namespace

// Whether `event` continues a name being typed (it comes within the keyboard's input interval of
// the last letter, with no modifier but Shift).
bool TfrmLVSyncsManager::typeAheadGoesOn(const QKeyEvent *event) const
{
    // Null until typeAhead has made it for the first letter; then no name goes on.
    const auto *state = static_cast<TTypeAhead *>(findChild<QObject *>(QStringLiteral("TypeAhead"), Qt::FindDirectChildrenOnly));
    // The keypad flag is ignored along with Shift, so digits from the keypad can be part of a
    // name.
    const Qt::KeyboardModifiers others = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // With an interval of 400 ms, a Space 300 ms after the last letter goes on with the name, and
    // one after 500 ms does not.
    return state && others == Qt::NoModifier && !state->typed.isEmpty() && state->sinceLastKey.isValid() &&
           state->sinceLastKey.elapsed() <= QApplication::keyboardInputInterval();
}

// Jumps to the first name that starts with what was typed. Only the focus moves: the view's own
// search would select up to the match when Shift is held for a capital letter.
bool TfrmLVSyncsManager::typeAhead(QAbstractItemView *view, const QKeyEvent *event)
{
    // Only printable text typed into the current view counts. Once it is accepted the key is used
    // up even when no name matches, so the view's own search does not see it.
    const QString typed = event->text();
    const Qt::KeyboardModifiers others = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier || typed.isEmpty() || !typed.front().isPrint() || view != FCurrentListView)
        return false;
    auto *state = static_cast<TTypeAhead *>(findChild<QObject *>(QStringLiteral("TypeAhead"), Qt::FindDirectChildrenOnly));
    if (!state)
        state = new TTypeAhead(this);
    QString &name = state->typed;
    // After too long a pause the letter begins a new name instead of lengthening the old one.
    if (!state->sinceLastKey.isValid() || state->sinceLastKey.elapsed() > QApplication::keyboardInputInterval())
        name.clear();
    if (name.isEmpty() && typed == QLatin1String(" "))
        return false; // a space starts no name: it keeps its meaning for the list
    state->sinceLastKey.start();
    name += typed;
    // The same letter again walks through the names that start with it.
    const bool oneLetterRepeated = name.count(name.front()) == name.size();
    const int count = ItemsCount();
    const int current = std::max(FocusedItemIndex(), 0);
    // Looks at each row once, beginning at `from` and wrapping round: with 5 items and from = 5 it
    // tries rows 0, 1, 2, 3, 4. An empty list never enters the loop, so there is no division by
    // zero.
    auto find = [&](const QString &prefix, int from) {
        for (int n = 0; n < count; ++n) {
            const int row = (from + n) % count;
            if (ItemText(row, 0).startsWith(prefix, Qt::CaseInsensitive))
                return row;
        }
        return -1;
    };
    // A first letter starts after the current row, so that it moves on. Further letters start at
    // the current row, so the focus stays while its name still fits: "a" may stop at "abc", and
    // "ab" then keeps it there.
    int row = find(name, name.size() == 1 ? current + 1 : current);
    // A repeated letter is tried as a real prefix first. Typing "aa" goes to a name such as
    // "aardvark" if there is one, and otherwise to the next name in "a".
    if (row < 0 && oneLetterRepeated)
        row = find(name.left(1), current + 1);
    if (row >= 0 && row != FocusedItemIndex()) {
        // Reported like any move of the cursor (the pane, the preview and the flow follow).
        FMovingToTypedName = true;
        FSyncBase->SetFocusedItemIndex(row);
        FMovingToTypedName = false;
    }
    // Also done when the focused row is the match, as it may have been scrolled out of sight.
    if (row >= 0)
        MakeVisible(row, false);
    return true;
}

void TfrmLVSyncsManager::focusChangedInView(QAbstractItemView *view, int oldIndex, int newIndex)
{
    // Changes made while FSettingFocus is up, or in a view that is not the current one, are not
    // reported.
    if (FSettingFocus || view != FCurrentListView)
        return;
    // The old index is checked against the count because the list may have become shorter in the
    // meantime.
    if (view == SmartView && newIndex < 0 && oldIndex >= 0 && oldIndex < ItemsCount()) {
        SetFocusedItemIndex(oldIndex); // the thumbnail view never loses its focused item
        return;
    }
    if (newIndex < 0)
        return;
    FPreviousIndexFocused = oldIndex;
    if (OnLVFocusChanged)
        OnLVFocusChanged(view, oldIndex, newIndex);
}

// ===================================================================================== marquee

bool TfrmLVSyncsManager::MarqueeShown() const
{
    // The form's visibility is the only record that a marquee is under way; there is no separate
    // flag to keep in step.
    return SelRectForm && SelRectForm->isVisible();
}

void TfrmLVSyncsManager::hideSelRect()
{
    // The form is hidden and not deleted, as the next marquee uses it again. The selection stays
    // as the marquee left it.
    if (SelRectForm)
        SelRectForm->hide();
    FItemsUnderSelRect.clear();
}

// Carries the marquee through its life: a left press on empty space opens it, moves stretch it,
// and a call without the left button closes it. True means the marquee has taken the event and the
// caller should do no more with it.
bool TfrmLVSyncsManager::DoSelRect(QAbstractItemView *view, Qt::MouseButtons buttons, const QPoint &pt)
{
    if (!ShowRectangleMarquee || !OnLVItemSelChngdByList)
        return false;
    if (!(buttons & Qt::LeftButton)) {
        hideSelRect();
        return false;
    }
    if (MarqueeShown()) {
        // Both distances must pass the threshold. With 10 pixels, a pointer 40 to the right and 6
        // below the origin changes nothing yet, though the event is still taken.
        const int threshold = QApplication::startDragDistance();
        if (std::abs(pt.x() - FSelRectOriginPt.x()) <= threshold ||
            std::abs(pt.y() - FSelRectOriginPt.y()) <= threshold)
            return true;
        const QRect client = view->viewport()->rect();
        // While the button is held the moves go on outside the view, so the free corner is kept
        // within the viewport.
        const QPoint p(std::clamp(pt.x(), client.left(), client.right()),
                       std::clamp(pt.y(), client.top(), client.bottom()));
        // Dragging up or left puts the corners in reverse order. A drag from (100, 100) to (40,
        // 60) becomes an ordinary rectangle of about 60 by 40, which the comparisons in
        // updateItemsUnderSelRect rely on.
        SelRectForm->setGeometry(QRect(FSelRectOriginPt, p).normalized());
        updateItemsUnderSelRect(view);
        return true;
    }
    if (GetItemAt(pt.x(), pt.y()) < 0 && view == FCurrentListView) {
        if (!SelRectForm) {
            SelRectForm = new TSelRectForm(this);
            // The form hands its own mouse events back here. It is shared by the views, so the
            // callback asks for the current view each time instead of keeping the one it was made
            // for.
            SelRectForm->OnMouseMove = [this](QMouseEvent *e, const QPoint &p) {
                if (FCurrentListView)
                    DoSelRect(FCurrentListView, e->buttons(), p);
            };
            SelRectForm->OnMouseUp = [this](QMouseEvent *, const QPoint &) { hideSelRect(); };
        }
        FSelRectOriginPt = pt;
        // The viewport as parent puts the form's geometry in the same coordinates as the items'
        // rectangles. setParent hides a widget, so show() has to come after it.
        SelRectForm->setParent(view->viewport());
        SelRectForm->setGeometry(QRect(pt, QSize(0, 0)));
        SelRectForm->show();
        SelRectForm->raise();
        FItemsUnderSelRect.clear();
        // The selection as it was before the marquee, from which items that drop out of the
        // rectangle get their state back.
        FSelectionSnapShot.clear();
        if (OnQuerySelectionSnapShot)
            OnQuerySelectionSnapShot(FSelectionSnapShot);
        return true;
    }
    hideSelRect();
    return false;
}

// Selects the items the marquee touches and restores those it has left since the last call.
void TfrmLVSyncsManager::updateItemsUnderSelRect(QAbstractItemView *view)
{
    Q_UNUSED(view);
    const QRect sel = SelRectForm->geometry();
    const int count = ItemsCount();
    // Items are laid out in index order (by rows in the tree and the icon view, by columns in
    // the list view), so the candidates are one run of indexes found by bisection.
    const bool byColumns = FCurrentListView == WinListView;
    // Bisection needs `before` to hold for a first run of rows and `after` for a last one, so each
    // compares only along the direction in which the layout advances.
    auto before = [&](int row) {
        const QRect r = GetDisplayRect(row);
        return byColumns ? r.right() < sel.left() : r.bottom() < sel.top();
    };
    auto after = [&](int row) {
        const QRect r = GetDisplayRect(row);
        return byColumns ? r.left() > sel.right() : r.top() > sel.bottom();
    };
    // Example with 8 rows of which 3 to 5 overlap: lo and hi go 0,8 to 0,4 to 3,4 to 3,3, so the
    // run starts at 3. The second search goes 3,8 to 6,8 to 6,7 to 6,6, so it ends before 6.
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        before(mid) ? lo = mid + 1 : hi = mid;
    }
    int end = lo;
    hi = count;
    while (end < hi) {
        const int mid = end + (hi - end) / 2;
        after(mid) ? hi = mid : end = mid + 1;
    }
    TIntegerArray under;
    // The run can hold items that lie beside the marquee in the other direction, hence the full
    // test. Rows are appended in rising order, which the binary search below needs.
    for (int row = lo; row < end; ++row) {
        if (GetDisplayRect(row).intersects(sel))
            under.append(row);
    }
    for (const int row : std::as_const(FItemsUnderSelRect)) {
        if (!std::binary_search(under.begin(), under.end(), row)) {
            // A row beyond the end of the snapshot counts as not selected, as every row does when
            // no snapshot was supplied.
            bool state = row < FSelectionSnapShot.size() && FSelectionSnapShot[row];
            OnLVItemSelChngdByList(row, state);
            RepaintItem(row);
        }
    }
    for (const int row : std::as_const(under)) {
        bool state = true;
        OnLVItemSelChngdByList(row, state);
        RepaintItem(row);
    }
    FItemsUnderSelRect = under;
}

// ===================================================================================== check boxes

bool TfrmLVSyncsManager::CheckBoxClick(QAbstractItemView *view, const QPoint &pt,
                                       Qt::KeyboardModifiers modifiers)
{
    // With Ctrl or Shift the click is meant for the selection, even on a check box.
    if (!ShowCheckBoxes || MarqueeShown() || (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
        return false;
    const int item = ItemUnderCheckBox(pt);
    if (view == WinListView && item >= 0) {
        // The focus goes to the clicked item first in the list view, because the test below asks
        // about the focused item.
        const int old = FocusedItemIndex();
        SetFocusedItemIndex(item);
        RepaintItem(old);
        RepaintItem(item);
    }
    if (item >= 0 && OnLVItemCheckClicked && !ItemIsUpDir(FocusedItemIndex())) {
        OnLVItemCheckClicked(item);
        return true;
    }
    return false;
}

bool TfrmLVSyncsManager::CheckBoxContextPopup(QAbstractItemView *view, const QPoint &pt,
                                              Qt::KeyboardModifiers modifiers)
{
    if (!ShowCheckBoxes || (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
        return false;
    const int item = ItemUnderCheckBox(pt);
    if (item < 0 || !CheckBoxPopupMenu || ItemIsUpDir(FocusedItemIndex()))
        return false;
    // With the pointer's item not hot, no menu opens, but the request still ends here and the
    // item's own menu does not appear instead.
    if (item == FHotItem)
        CheckBoxPopupMenu->popup(view->viewport()->mapToGlobal(pt));
    return true;
}

// ===================================================================================== rename editor

QPair<int, int> TfrmLVSyncsManager::LabelSelectionForStep(const QString &text, bool isFolder, int &step)
{
    // The pairs are start and length, as setSelection takes them. Step 0 is the whole text, 1 the
    // part before the last dot, 2 the extension.
    const QPair<int, int> whole{0, int(text.size())};
    if (isFolder) {
        step = 0;
        return whole;
    }
    // Without a slash this is 0. A dot in a folder part is no extension: in "a.b/readme" the dot
    // is at 1 and the name starts at 4, so the whole text is taken.
    const qsizetype nameStart = text.lastIndexOf(u'/') + 1;
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < nameStart || dot == nameStart) {
        // No extension, or a name that begins with its only dot: the whole name.
        step = 0;
        return whole;
    }
    // For "photo.tar.gz" the calls give (0, 9) "photo.tar", then (10, 2) "gz", then (0, 12), and
    // round again.
    step = (step + 1) % 3;
    switch (step) {
    case 1:
        return {0, int(dot)};
    case 2:
        return {int(dot + 1), int(text.size() - dot - 1)};
    default:
        return whole;
    }
}

void TfrmLVSyncsManager::EditBegin(int ItemIndex, const QString &LabelValue)
{
    if (ItemIndex < 0 || ItemIndex >= ItemsCount())
        return;
    QLineEdit *editor = LabelEditor();
    placeEditor(ItemIndex);
    FEditOriginal = LabelValue;
    editor->setText(LabelValue);
    // Read back from the editor, which may hold the text differently from how it was given.
    // confirmEdit compares with this to tell whether the user changed it.
    FEditShown = editor->text();
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    FIsEditing = true;
    // The call that follows advances to step 1, so a file opens with its name selected and its
    // extension left out, and a folder with its whole name. The editor must already be visible, or
    // that call does nothing.
    FEditCycleStep = 0;
    EditLabelCycleSelection(ItemIndex);
}

void TfrmLVSyncsManager::EditFollowItem(int ItemIndex)
{
    // Moves the open editor when its item has a new index. placeEditor stores that index too, so
    // confirmEdit reports the right item, and the typed text stays.
    if (FIsEditing && ItemIndex >= 0 && ItemIndex < ItemsCount())
        placeEditor(ItemIndex);
}

void TfrmLVSyncsManager::placeEditor(int ItemIndex)
{
    FEditLabelOnItemIndex = ItemIndex;
    QRect r = FSyncBase->GetLabelRect(ItemIndex);
    const bool iconModes = FViewMode == vmIcon || FViewMode == vmThumbs;
    // Widens a narrow label about its centre. At a scale of 1, a label at 100 that is 80 wide has
    // its centre at 139, so the editor starts at 49 and is 180 wide.
    if (iconModes && r.width() < DPIScaled(MinIconLabelWidth)) {
        const int cx = r.center().x();
        r.setWidth(DPIScaled(MinIconLabelWidth));
        r.moveLeft(cx - r.width() / 2);
    }
    // The width is limited before the editor is pushed inside the frame. Otherwise pulling in its
    // right edge could move the left one out again.
    if (r.width() > width())
        r.setWidth(width());
    // From the view's coordinates to those of this frame, against whose width the edges are
    // checked.
    r.translate(FCurrentListView->geometry().topLeft());
    if (r.left() < 0)
        r.moveLeft(0);
    if (r.right() >= width())
        r.moveRight(width() - 1);
    QLineEdit *editor = LabelEditor();
    r.setHeight(std::max(r.height(), editor->sizeHint().height()));
    editor->setGeometry(r);
    editor->setAlignment(iconModes ? Qt::AlignHCenter : Qt::AlignLeft);
    if (!GUIFont.isEmpty() && GUIFontSize > 0)
        editor->setFont(QFont(GUIFont, GUIFontSize));
}

void TfrmLVSyncsManager::EditLabelCycleSelection(int ItemIndex)
{
    if (ItemIndex < 0 || ItemIndex >= ItemsCount() || !FLabelEdit || !FLabelEdit->isVisible())
        return;
    const QPair<int, int> sel =
        LabelSelectionForStep(FLabelEdit->text(), ItemIsFolder(ItemIndex), FEditCycleStep);
    FLabelEdit->setSelection(sel.first, sel.second);
}

void TfrmLVSyncsManager::EditStop()
{
    // Only an editor that was open hands the keys back to its list.
    const bool wasEditing = FIsEditing;
    // Hiding the editor takes its focus away while FIsEditing is still true; without this flag
    // eventFilter would take that for an abort.
    FEditClosing = true;
    if (FLabelEdit) {
        FLabelEdit->hide();
        FLabelEdit->clear();
    }
    FIsEditing = false;
    FEditClosing = false;
    if (wasEditing && FCurrentListView && isVisible())
        FCurrentListView->setFocus(Qt::OtherFocusReason);
}

void TfrmLVSyncsManager::confirmEdit()
{
    // Hands the name over but does not close the editor itself: it stays open until EditStop is
    // called, so a refused name can be corrected.
    if (!FIsEditing)
        return;
    // An untouched editor gives back the name exactly as it came (control characters included).
    QString value = FLabelEdit->text() == FEditShown ? FEditOriginal : FLabelEdit->text();
    // Held up during the handler, so a message box that takes the focus does not abort the edit.
    FEditClosing = true;
    if (OnQueryEdited)
        OnQueryEdited(FEditLabelOnItemIndex, value);
    FEditClosing = false;
}

void TfrmLVSyncsManager::abortEdit()
{
    if (!FIsEditing)
        return;
    // Closed before the handler is told, so the handler finds no edit in progress.
    EditStop();
    if (OnEditionAborted)
        OnEditionAborted(this);
}

} // namespace qb
