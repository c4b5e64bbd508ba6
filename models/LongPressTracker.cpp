// SPDX-License-Identifier: GPL-3.0-or-later
// Detects a long left-button press.
#include "models/LongPressTracker.h"

#include <QApplication>
#include <QChildEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QStyleHints>

namespace qb
{

// Watches the mouse events of a form and its widgets without consuming them. A left press stores
// the widget and the pointer position and starts a single-shot timer; a left release on that
// widget, its destruction or Stop() ends the press. If the timer runs out first, TimerFired checks
// the pointer and the control before calling OnLongPress. The default interval follows the
// double-click time: 400 ms gives 600.
TLongPressTracker::TLongPressTracker(QObject *AOwner) : QObject(AOwner)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval() * 3 / 2);
    connect(&FTimer, &QTimer::timeout, this, &TLongPressTracker::TimerFired);
    if (auto *w = qobject_cast<QWidget *>(AOwner))
        SetForm(w);
}

TLongPressTracker::~TLongPressTracker()
{
    Stop();
    SetForm(nullptr);
}

void TLongPressTracker::SetForm(QWidget *Value)
{
    // The old form is unhooked first, so null simply ends the watching. A widget outside the form
    // that was added through Watch() keeps its filter.
    if (FForm) {
        FForm->removeEventFilter(this);
        for (QWidget *w : FForm->findChildren<QWidget *>())
            w->removeEventFilter(this);
    }
    FForm = Value;
    if (!FForm)
        return;
    FForm->installEventFilter(this);
    for (QWidget *w : FForm->findChildren<QWidget *>())
        w->installEventFilter(this);
}

void TLongPressTracker::Watch(QWidget *Control)
{
    if (Control)
        Control->installEventFilter(this);
}

void TLongPressTracker::Stop()
{
    FTimer.stop();
    FChild = nullptr;
}

void TLongPressTracker::StartTracking(QWidget *child, const QPoint &globalPos)
{
    FClickPos = globalPos;
    FChild = child;
    FTimer.start();
}

bool TLongPressTracker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Once hooked, the new widget reports its own later children here too, so the watch
        // reaches down as the tree grows.
        if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            w->installEventFilter(this);
        break;
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        // A press that a widget ignores travels on to its parent, and each start replaces the one
        // before, so the tracked widget is the last watched one to receive it.
        if (me->button() == Qt::LeftButton)
            if (auto *w = qobject_cast<QWidget *>(watched))
                StartTracking(w, me->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (watched == FChild && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            Stop();
        break;
    case QEvent::Destroy:
        if (watched == FChild)
            Stop();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TLongPressTracker::TimerFired()
{
    FTimer.stop();
    QWidget *child = FChild;
    if (!child)
        return;
    // Each axis is compared by itself: with a drag distance of 10, a move of 9 by 9 still counts
    // as still, while 10 along one axis does not.
    const QPoint delta = QCursor::pos() - FClickPos;
    const int threshold = QApplication::startDragDistance();
    const bool still = std::abs(delta.x()) < threshold && std::abs(delta.y()) < threshold;
    // The pressed control (or the view it belongs to) has the focus or the mouse, or is disabled.
    QWidget *focus = QApplication::focusWidget();
    const bool engaged = !child->isEnabled() || QWidget::mouseGrabber() == child || focus == child ||
                         (focus && (focus->isAncestorOf(child) || child->isAncestorOf(focus)));
    if (still && engaged && OnLongPress)
        OnLongPress(child);
}

} // namespace qb
