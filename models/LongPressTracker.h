// SPDX-License-Identifier: GPL-3.0-or-later
// Detects a long left-button press: a press held still (within the drag distance) on a control
// that has the focus or the mouse grab, for Duration milliseconds.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace qb
{

using TLongPressEvent = std::function<void(QWidget *Control)>;

// An event filter on the watched window and its children. GUI thread only.
class TLongPressTracker : public QObject
{
    Q_OBJECT
public:
    // The owner, when a widget, becomes the watched window.
    explicit TLongPressTracker(QObject *AOwner = nullptr);
    ~TLongPressTracker() override;

    // 1.5 double-click intervals at creation.
    int Duration() const { return FTimer.interval(); }
    void SetDuration(int ms) { FTimer.setInterval(ms); }

    TLongPressEvent OnLongPress;

    QWidget *Form() const { return FForm; }
    // Watches `Value` and every widget inside it (now and added later).
    void SetForm(QWidget *Value);
    // Also watches a widget outside the form (a view's viewport made later).
    void Watch(QWidget *Control);

    // Stops a running press without reporting it.
    void Stop();
    bool IsTracking() const { return FTimer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TimerFired();
    void StartTracking(QWidget *child, const QPoint &globalPos);

    QPointer<QWidget> FChild;
    QPoint FClickPos;
    QPointer<QWidget> FForm;
    QTimer FTimer;
};

} // namespace qb
