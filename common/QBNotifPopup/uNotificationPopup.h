// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop alerts: a small pop-up near a corner of the screen that fades in, stays a while and
// fades out by itself; several alerts at once stack on the same corner.
//
// GUI thread only. The caller sets texts, fonts, picture and behaviour, calls Execute, and may
// let the alert free itself when it closes (AutoFree).
#pragma once

#include "common/EnumSet.h"
#include "common/QBNotifPopup/uNotificationPopupForm.h"

#include <QFont>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>

namespace qb
{

enum TSpTBXAlertStyle : quint8 { asFade, asCenterGrow };
enum TSpTBXStyleHandlerStatus : quint8 { hsIdle, hsStartAnim, hsEndAnim, hsDisplay };
enum TDesktopAlertPosition : quint8 {
    dapTopLeft,
    dapTopRight,
    dapBottomLeft,
    dapBottomRight,
    dapCustom,
    dapDesktopCenter,
    dapMainFormCenter,
    dapOwnerFormCenter,
    dapActiveFormCenter,
    dapMainFormTopLeft,
    dapMainFormTopRight,
    dapMainFormBottomLeft,
    dapMainFormBottomRight,
    dapOwnerFormTopLeft,
    dapOwnerFormTopRight,
    dapOwnerFormBottomLeft,
    dapOwnerFormBottomRight,
    dapActiveFormTopLeft,
    dapActiveFormTopRight,
    dapActiveFormBottomLeft,
    dapActiveFormBottomRight
};
enum TSpTBXDesktopAlertOption : quint8 { daoCanClick, daoCanMove, daoCanMoveAnywhere, daoCanClose };
using TSpTBXDesktopAlertOptions = EnumSet<TSpTBXDesktopAlertOption, quint8>;

struct TSpTBXDesktopAlertColors {
    TColor WindowFrom = 16771022, WindowTo = 15181435, CaptionFrom = 14059090, CaptionTo = 9715984,
           Frame = 9711616;
};

struct TSpTBXDesktopAlertLocation {
    TDesktopAlertPosition Position = dapBottomRight;
    bool AlwaysResetPosition = true;
    int Top = 0, Left = 0, Width = 0, Height = 0; // 0: the standard size
};

struct TSpTBXDesktopAlertButtonItem {
    int ImageIndex = -1;
    int Tag = 0;
    std::function<void(int tag)> OnClick;
};

// The animation of an alert: start steps, display time, end steps, on one timer.
class TSpTBXCustomDesktopAlertStyleHandler : public QObject
{
    Q_OBJECT
public:
    explicit TSpTBXCustomDesktopAlertStyleHandler(TSpTBXCustomFormDesktopAlert *form);

    int StartInterval = 25, StartSteps = 10, EndInterval = 50, EndSteps = 10, DisplayDuration = 1400;
    int CurrentStep = 0;
    TSpTBXStyleHandlerStatus Status = hsIdle;
    TSpTBXCustomFormDesktopAlert *OwnerForm() const { return m_form; }
    bool Active() const { return m_timer.isActive(); }

    void setStartSteps(int n) { StartSteps = n < 1 ? 1 : n; }
    void setEndSteps(int n) { EndSteps = n < 1 ? 1 : n; }
    void copySettings(const TSpTBXCustomDesktopAlertStyleHandler &from);

    void DoStartAnimation();
    void DoDisplay();
    void DoEndAnimation();
    virtual void AbortAnimation();

Q_SIGNALS:
    void endFinished(); // the end animation has closed the form

protected:
    enum class Phase { Start, End };
    // Applies the look of step `step` of `phase`; step 0 of Start is the start value, the last
    // step of End the end value.
    virtual void applyStep(Phase phase, int step) = 0;
    virtual void applyFull() = 0;
    void tick();

    QPointer<TSpTBXCustomFormDesktopAlert> m_form;
    QTimer m_timer;
};

// Fades the window's opacity (where the desktop composites windows; elsewhere it just appears).
class TSpTBXFadeAlertStyleHandler : public TSpTBXCustomDesktopAlertStyleHandler
{
    Q_OBJECT
public:
    using TSpTBXCustomDesktopAlertStyleHandler::TSpTBXCustomDesktopAlertStyleHandler;
    int MinAlphaBlendValue = 0, MaxAlphaBlendValue = 255, CurrentAlphaBlendValue = 255;
    void AbortAnimation() override;

protected:
    void applyStep(Phase phase, int step) override;
    void applyFull() override;
    void setAlpha(int alpha);
};

// Grows the visible part of the window from its centre.
class TSpTBXCenterGrowAlertStyleHandler : public TSpTBXCustomDesktopAlertStyleHandler
{
    Q_OBJECT
public:
    using TSpTBXCustomDesktopAlertStyleHandler::TSpTBXCustomDesktopAlertStyleHandler;
    double MinGrowthPercentage = 0, MaxGrowthPercentage = 100;
    void AbortAnimation() override;

protected:
    void applyStep(Phase phase, int step) override;
    void applyFull() override;
    void setPercentage(double p);
};

// Alerts stacked on one corner: slots of forms, which may hold empty slots.
class TSpTBXDesktopAlertStack : public QObject
{
    Q_OBJECT
public:
    explicit TSpTBXDesktopAlertStack(QObject *owner = nullptr) : QObject(owner) {}
    TDesktopAlertPosition Position = dapBottomRight;

    void Add(TSpTBXCustomFormDesktopAlert *form);
    void Remove(TSpTBXCustomFormDesktopAlert *form);
    int Count() const { return int(m_slots.size()); }
    TSpTBXCustomFormDesktopAlert *Items(int i) const { return m_slots.value(i); }
    void Layout();

    static TSpTBXDesktopAlertStack &global();

private:
    QList<QPointer<TSpTBXCustomFormDesktopAlert>> m_slots;
};

class TSpTBXCustomDesktopAlert : public QObject
{
    Q_OBJECT
public:
    explicit TSpTBXCustomDesktopAlert(QObject *owner = nullptr);
    ~TSpTBXCustomDesktopAlert() override;

    TSpTBXAlertStyle AlertStyle() const { return m_style; }
    void SetAlertStyle(TSpTBXAlertStyle style);
    TSpTBXCustomDesktopAlertStyleHandler *StyleHandler() const { return m_handler.get(); }
    // Takes a caller's stack (nullptr: the global one).
    void SetAlertStack(TSpTBXDesktopAlertStack *stack);
    TSpTBXDesktopAlertStack *AlertStack() const { return m_stack; }

    bool AutoFocus = false;
    bool AutoFree = false;
    TSpTBXDesktopAlertOptions Options{daoCanClick, daoCanMove, daoCanMoveAnywhere, daoCanClose};
    void SetOptions(TSpTBXDesktopAlertOptions options);
    TSpTBXDesktopAlertColors Colors;
    TSpTBXDesktopAlertLocation Location;

    TSpTBXFormDesktopAlert *Form() const { return m_form; }
    bool Showing() const { return m_form && m_form->Showing(); }
    void Close(bool Immediate = false);

Q_SIGNALS:
    void closed();

protected:
    // Places the form (the positioning step of Execute); `parent` is the window of the caller.
    void position(QWidget *parent);
    TSpTBXDesktopAlertStack &stack() const;
    void formClosed();
    void userMoved();
    // Brings the location and the stack into agreement before the alert is placed: a caller's
    // stack imposes its position; the global stack takes the alert's corner. An alert at no
    // corner (custom, centred) stands alone and leaves the stack's position as it is.
    void syncLocationWithStack();

    QPointer<TSpTBXFormDesktopAlert> m_form;
    std::unique_ptr<TSpTBXCustomDesktopAlertStyleHandler> m_handler;
    TSpTBXAlertStyle m_style = asFade;
    QPointer<TSpTBXDesktopAlertStack> m_stack;
    bool m_destroying = false;
};

class TSpTBXDesktopAlert : public TSpTBXCustomDesktopAlert
{
    Q_OBJECT
public:
    explicit TSpTBXDesktopAlert(QObject *owner = nullptr);

    QString HeaderText;
    QString MessageText;
    QFont Font;
    QFont HeaderFont;
    QPixmap Image;
    QList<QPixmap> Images; // the pictures of the bottom buttons, by ImageIndex
    QList<TSpTBXDesktopAlertButtonItem> Buttons;
    QPointer<QMenu> DropDownMenu;
    std::function<void()> OnMessageClick;
    std::function<void()> OnCloseButtonClick;
    // Raised as the pop-up shows: before it shows, at its own show, and once it is on screen.
    std::function<void()> OnShowing, OnShow, OnShown;
    QPointer<QMenu> PopupMenu; // the menu of a right click on the alert (not owned)
    QString Hint;              // the alert's tool tip
    Qt::LayoutDirection LayoutDirection = QGuiApplication::layoutDirection();
    QObject *Data = nullptr;

    // Shows the alert; always true.
    bool Execute(QWidget *ParentWnd = nullptr);

Q_SIGNALS:
    void mouseEntered();
    void mouseLeft();

private:
    void onMouseTick(bool inside);
    void onMouseEnter();
    void onMouseLeave();
    void clickWithoutEnd(const std::function<void()> &click);

    int m_endIntervalBeforeDropDown = -1; // while the drop-down menu is open
};

} // namespace qb
