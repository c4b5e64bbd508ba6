// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's drop targets: its list views and its breadcrumb bar. Both hand the dropped data to
// the controller; what a drop does (copy, move, link, or files without item IDs put into the
// folder) is the model's business.
#include "frmLV/frmLV.h"

#include "frmLV/QBCrumbBar.h"
#include "models/frmLVControler.h"

#include <QAbstractItemView>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace qb {

namespace {

// Drag events of one widget, handed to the pane.
class DropForwarder : public QObject
{
public:
    using Over = std::function<void(const QMimeData *, TShiftState, const QPoint &, int &)>;
    using Leave = std::function<void()>;
    // The target becomes this object's QObject parent, so a forwarder lives as long as its widget
    // and whoever makes one with new need not keep or delete it.
    DropForwarder(QWidget *target, Over over, Leave leave, Over drop)
        : QObject(target), m_over(std::move(over)), m_leave(std::move(leave)), m_drop(std::move(drop))
    {
        // Qt sends drag events to a widget only if it accepts drops. The event filter then sees
        // them before the widget does.
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    // Returning true ends the event here, so the view's own drag and drop handling does not run as
    // well. Other events return false and go on to the widget untouched.
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both events.
            auto *de = static_cast<QDragMoveEvent *>(e);
            // The effect goes in as a mask of what the source allows and comes back through the
            // reference as what the pane chose. A source that allows copy and move starts with
            // both bits set; a callback that leaves 0 refuses the drag.
            int effect = effectOfActions(de->possibleActions());
            m_over(de->mimeData(), ShiftStateOf(de->modifiers(), de->buttons()), de->position().toPoint(), effect);
            answer(de, effect);
            return true;
        }
        case QEvent::DragLeave:
            m_leave();
            return true;
        case QEvent::Drop: {
            auto *de = static_cast<QDropEvent *>(e);
            int effect = effectOfActions(de->possibleActions());
            m_drop(de->mimeData(), ShiftStateOf(de->modifiers(), de->buttons()), de->position().toPoint(), effect);
            // Answered after the callback, because the drop action set here is what the drag's
            // source is told.
            answer(de, effect);
            return true;
        }
        default:
            return false;
        }
    }

private:
    static int effectOfActions(Qt::DropActions actions)
    {
        int effect = 0;
        if (actions & Qt::CopyAction)
            effect |= int(DROPEFFECT_COPY);
        if (actions & Qt::MoveAction)
            effect |= int(DROPEFFECT_MOVE);
        if (actions & Qt::LinkAction)
            effect |= int(DROPEFFECT_LINK);
        return effect;
    }
    static void answer(QDropEvent *e, int effect)
    {
        // DropEffectComputed is a mark beside the action bits, so it is taken off before the
        // effect is turned into a Qt action.
        const Qt::DropAction action = DropActionOfEffect(quint32(effect) & ~quint32(DropEffectComputed));
        if (action == Qt::IgnoreAction) {
            e->ignore();
            return;
        }
        // The action is set first and then accepted with accept(): acceptProposedAction() would
        // put the source's proposal back in place of the pane's choice.
        e->setDropAction(action);
        e->accept();
    }

    Over m_over;
    Leave m_leave;
    Over m_drop;
};

} // namespace

void TFrame2::installDropTargets()
{
    // The search goes through the whole child tree but finds only views that exist now, which is
    // why the hook below is needed too.
    const auto views = frmLVSyncsManager1->findChildren<QAbstractItemView *>();
    for (QAbstractItemView *view : views)
        installDropTarget(view);
    // The views the list makes later (the icon and list modes) take drops as well.
    frmLVSyncsManager1->OnViewMade = [this](QAbstractItemView *view) { installDropTarget(view); };
    // The bar's callbacks drop the mouse position: the drop concerns the path, not a place in a
    // list.
    new DropForwarder(
        QBCrumbBar1,
        [this](const QMimeData *d, TShiftState s, const QPoint &, int &e) { DropEditPathTargetDragOver(d, s, e); },
        [this] { endDragHover(); },
        [this](const QMimeData *d, TShiftState s, const QPoint &, int &e) { DropEditPathTargetDrop(d, s, e); });
}

void TFrame2::installDropTarget(QAbstractItemView *view)
{
    // A scroll area gets its drag events on the viewport, and the positions are in the viewport's
    // coordinates, as item lookup in a view expects.
    new DropForwarder(
        view->viewport(),
        [this](const QMimeData *d, TShiftState s, const QPoint &p, int &e) {
            DropFileTarget1DragOver(d, s, p, e);
        },
        [this] { DropFileTarget1DragLeave(); },
        [this](const QMimeData *d, TShiftState s, const QPoint &p, int &e) {
            DropFileTarget1Drop(d, s, p, e);
        });
}

void TFrame2::DropFileTarget1DragOver(const QMimeData *Data, TShiftState Shift, const QPoint &Point, int &Effect)
{
    // Set even when the drag is refused below; the leave handler, which a drop also calls, clears
    // it.
    DragOver = true;
    if (!m_controler || !Data) {
        Effect = 0;
        return;
    }
    m_controler->DoDragOver(Data, Shift, Point, Effect);
}

void TFrame2::DropFileTarget1DragLeave()
{
    DragOver = false;
    if (m_controler)
        m_controler->DoDragLeave();
}

void TFrame2::DropFileTarget1Drop(const QMimeData *Data, TShiftState Shift, const QPoint &Point, int &Effect)
{
    if (DragDropFromThisApp && OnQueryDropFromThisApp) {
        // Effect still holds what the source allows, and it is compared whole, not bit by bit:
        // move alone asks as dtMove, while copy together with move asks as dtCopy.
        const TDragType type = Effect == int(DROPEFFECT_MOVE)   ? dtMove
                               : Effect == int(DROPEFFECT_LINK) ? dtLink
                                                                : dtCopy;
        if (!OnQueryDropFromThisApp(this, type)) {
            // Effect 0 makes the forwarder ignore the drop. The hover state is ended here as after
            // a finished drop.
            Effect = 0;
            DropFileTarget1DragLeave();
            endDragHover();
            return;
        }
    }
    if (m_controler && Data) {
        HideInfoTip();
        takeKeysForDrop();
        m_controler->DoDrop(
            Data, Shift, Point, Effect, DragDropFromThisApp,
            [this](QObject *) { firePropertyChanged(pcFileOperation, true); },
            [this](QObject *) { SaveCurrentSelection(); },
            [this](QObject *) { firePropertyChanged(pcFileOperation, false); });
    }
    // Qt sends no leave event after a drop, so the leave is run by hand to clear DragOver and tell
    // the controller.
    DropFileTarget1DragLeave();
    endDragHover();
}

void TFrame2::takeKeysForDrop()
{
    // The user looks where the items were dropped: the keys go there, for the operation's
    // questions and after it.
    if (QAbstractItemView *list = frmLVSyncsManager1->CurrentListView(); list && isVisible())
        list->setFocus(Qt::OtherFocusReason);
}

void TFrame2::DropEditPathTargetDragOver(const QMimeData *Data, TShiftState Shift, int &Effect)
{
    if (!m_controler || !Data) {
        Effect = 0;
        return;
    }
    // The point (-1, -1) stands for no place in the list, since the mouse is over the path bar.
    m_controler->GetDropEffectOnPath(Data, Effect, Shift, QPoint(-1, -1));
}

void TFrame2::DropEditPathTargetDrop(const QMimeData *Data, TShiftState Shift, int &Effect)
{
    if (m_controler && Data) {
        takeKeysForDrop();
        m_controler->DoDrop(
            Data, Shift, QPoint(-1, -1), Effect, DragDropFromThisApp,
            [this](QObject *) { firePropertyChanged(pcFileOperation, true); },
            [this](QObject *) { SaveCurrentSelection(); },
            [this](QObject *) { firePropertyChanged(pcFileOperation, false); });
    }
    endDragHover();
    RefreshListIfChangeInFolder();
}

} // namespace qb
