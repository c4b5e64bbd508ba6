// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop alerts: animation handlers, the stack of alerts, and the alert component.
#include "common/QBNotifPopup/uNotificationPopup.h"

#include "common/SpTBXSkinsHelper.h"

#include <QApplication>
#include <QMainWindow>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <cmath>
#include <stdexcept>

namespace qb
{

// ---- Animation ------------------------------------------------------------------------------

TSpTBXCustomDesktopAlertStyleHandler::TSpTBXCustomDesktopAlertStyleHandler(TSpTBXCustomFormDesktopAlert *form)
    : m_form(form)
{
    // One repeating timer serves the start, display and end phases; each phase sets its own
    // interval, and tick reads Status to know which one it is in.
    connect(&m_timer, &QTimer::timeout, this, &TSpTBXCustomDesktopAlertStyleHandler::tick);
}

// Takes over the timing alone. CurrentStep and Status are left out, so a handler put in place by
// SetAlertStyle begins idle at step 0.
void TSpTBXCustomDesktopAlertStyleHandler::copySettings(const TSpTBXCustomDesktopAlertStyleHandler &from)
{
    StartInterval = from.StartInterval;
    StartSteps = from.StartSteps;
    EndInterval = from.EndInterval;
    EndSteps = from.EndSteps;
    DisplayDuration = from.DisplayDuration;
}

void TSpTBXCustomDesktopAlertStyleHandler::DoStartAnimation()
{
    m_timer.setInterval(StartInterval);
    CurrentStep = 0;
    // The start look goes on before the window is shown; otherwise it would appear whole for a
    // moment and then jump back to the first step.
    applyStep(Phase::Start, 0);
    if (m_form && !m_form->isVisible())
        m_form->showWithoutActivation();
    Status = hsStartAnim;
    m_timer.start();
}

void TSpTBXCustomDesktopAlertStyleHandler::DoDisplay()
{
    // The alert is fully there: hsDisplay until the display time is over (for good with time 0).
    Status = hsDisplay;
    // Reached from tick with the timer already stopped, so returning here leaves the alert in
    // hsDisplay with nothing to end it by time.
    if (DisplayDuration == 0)
        return;
    m_timer.setInterval(DisplayDuration);
    m_timer.start();
}

void TSpTBXCustomDesktopAlertStyleHandler::DoEndAnimation()
{
    // applyStep divides by EndSteps, so zero steps must not get as far as the timer. setEndSteps
    // keeps the value at 1 or more.
    if (EndSteps == 0)
        return;
    m_timer.setInterval(EndInterval);
    CurrentStep = 0;
    // The end phase counts down from the full look, also when Close interrupts a start animation
    // halfway.
    applyFull();
    Status = hsEndAnim;
    m_timer.start();
}

// Moves the current phase on by one timer beat. With the default numbers the start takes 10 beats
// of 25 ms, the display one beat of 1400 ms, and the end 10 beats of 50 ms.
void TSpTBXCustomDesktopAlertStyleHandler::tick()
{
    switch (Status) {
    case hsStartAnim:
        // Start applies the step and then counts: 10 steps show steps 0 to 9, and the tenth beat
        // goes on to the full look and into the display phase.
        applyStep(Phase::Start, CurrentStep);
        ++CurrentStep;
        if (CurrentStep >= StartSteps) {
            m_timer.stop();
            applyFull();
            DoDisplay();
        }
        break;
    case hsDisplay:
        m_timer.stop();
        // The end of the display time does not start the fade-out itself. Idle with a stopped
        // timer is the state in which onMouseTick may start it, once the mouse is off the alert.
        Status = hsIdle;
        break;
    case hsEndAnim:
        // End counts first, because DoEndAnimation has already applied the full look: 10 steps
        // show steps 1 to 10, and step 10 is the minimum.
        ++CurrentStep;
        applyStep(Phase::End, CurrentStep);
        if (CurrentStep >= EndSteps) {
            m_timer.stop();
            // Idle is set before the form closes, so code that runs from the close finds no
            // animation under way.
            Status = hsIdle;
            if (m_form)
                m_form->close();
            // With AutoFree, formClosed frees the alert through deleteLater, so this handler
            // outlives the close and can still emit.
            Q_EMIT endFinished();
        }
        break;
    case hsIdle:
        m_timer.stop();
        break;
    }
}

// The base version jumps to where the interrupted phase was heading: a start goes to the full
// look, an end closes the form. The fade and grow handlers override it to bring the alert back
// instead.
void TSpTBXCustomDesktopAlertStyleHandler::AbortAnimation()
{
    m_timer.stop();
    if (Status == hsStartAnim) {
        applyFull();
        Status = hsIdle;
    } else if (Status == hsEndAnim) {
        Status = hsIdle;
        if (m_form)
            m_form->close();
    }
}

void TSpTBXFadeAlertStyleHandler::AbortAnimation()
{
    // A start or a display runs on undisturbed. From the end phase the alert returns to full
    // opacity and idle, which is how moving the mouse onto a fading alert rescues it.
    if (Status == hsStartAnim || Status == hsDisplay)
        return;
    m_timer.stop();
    Status = hsIdle;
    applyFull();
}

void TSpTBXFadeAlertStyleHandler::setAlpha(int alpha)
{
    CurrentAlphaBlendValue = alpha;
    if (m_form)
        m_form->setWindowOpacity(alpha / 255.0);
}

void TSpTBXFadeAlertStyleHandler::applyStep(Phase phase, int step)
{
    // Integer arithmetic, multiplied before dividing so that small steps are not lost. With 0 to
    // 255 in 10 steps, step 3 of the start gives 255 * 3 / 10 = 76, and step 3 of the end gives
    // 255 - 76 = 179.
    const int range = MaxAlphaBlendValue - MinAlphaBlendValue;
    if (phase == Phase::Start)
        setAlpha(MinAlphaBlendValue + range * step / StartSteps);
    else
        setAlpha(MaxAlphaBlendValue - range * step / EndSteps);
}

void TSpTBXFadeAlertStyleHandler::applyFull()
{
    setAlpha(MaxAlphaBlendValue);
}

void TSpTBXCenterGrowAlertStyleHandler::AbortAnimation()
{
    if (Status == hsStartAnim || Status == hsDisplay)
        return;
    m_timer.stop();
    Status = hsIdle;
    applyFull();
}

// Masks the window rather than resizing it, so its controls keep their layout while it grows. A
// form of 300 x 100 at 50 percent shows a part of 150 x 50 starting at (75, 25).
void TSpTBXCenterGrowAlertStyleHandler::setPercentage(double p)
{
    if (!m_form)
        return;
    p = std::clamp(p, 0.0, 100.0);
    const int w = int(std::lround(m_form->width() * p / 100.0));
    const int h = int(std::lround(m_form->height() * p / 100.0));
    // At full size the mask is removed altogether, so the window is not clipped if it is resized
    // later.
    if (p >= 100.0)
        m_form->clearMask();
    else
        m_form->setMask(QRegion((m_form->width() - w) / 2, (m_form->height() - h) / 2, w, h));
}

void TSpTBXCenterGrowAlertStyleHandler::applyStep(Phase phase, int step)
{
    // Works in doubles, so uneven step counts keep their fractions; rounding to pixels happens in
    // setPercentage.
    const double range = MaxGrowthPercentage - MinGrowthPercentage;
    if (phase == Phase::Start)
        setPercentage(MinGrowthPercentage + range * step / StartSteps);
    else
        setPercentage(MaxGrowthPercentage - range * step / EndSteps);
}

void TSpTBXCenterGrowAlertStyleHandler::applyFull()
{
    setPercentage(MaxGrowthPercentage);
}

// ---- Areas ----------------------------------------------------------------------------------

namespace
{

QRect workArea()
{
    // The available geometry leaves out task bars and panels, so alerts do not cover them. The
    // fixed size serves when there is no screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QWidget *mainForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

// The area a position refers to, and the plain corner it counts as within it.
std::pair<QRect, TDesktopAlertPosition> areaFor(TDesktopAlertPosition pos, QWidget *owner)
{
    // The work area is the fallback for each group below, used when the main, owner or active
    // window it asks for is not there.
    QRect area = workArea();
    // Relies on each group of four in the enum having the order top left, top right, bottom left,
    // bottom right. For example, dapMainFormBottomLeft - dapMainFormTopLeft is 2, which gives
    // dapBottomLeft.
    auto corner = [](int offset) { return TDesktopAlertPosition(dapTopLeft + offset); };
    if (pos >= dapMainFormTopLeft && pos <= dapMainFormBottomRight) {
        if (QWidget *m = mainForm())
            area = m->frameGeometry();
        return {area, corner(pos - dapMainFormTopLeft)};
    }
    if (pos >= dapOwnerFormTopLeft && pos <= dapOwnerFormBottomRight) {
        if (owner && owner->isWindow())
            area = owner->frameGeometry();
        return {area, corner(pos - dapOwnerFormTopLeft)};
    }
    if (pos >= dapActiveFormTopLeft && pos <= dapActiveFormBottomRight) {
        if (QWidget *a = QApplication::activeWindow())
            area = a->frameGeometry();
        return {area, corner(pos - dapActiveFormTopLeft)};
    }
    // Plain corners, dapCustom and the centred positions come back unchanged; position() handles
    // the last two itself.
    return {area, pos};
}

QPoint cornerPoint(const QRect &area, TDesktopAlertPosition corner, const QSize &size)
{
    const int left = area.left(), top = area.top();
    // Left plus width is used because QRect::right() is one pixel less. In an area 1920 wide
    // starting at 0, an alert 300 wide goes to x = 1620.
    const int right = area.left() + area.width() - size.width();
    const int bottom = area.top() + area.height() - size.height();
    switch (corner) {
    case dapTopLeft:
        return {left, top};
    case dapTopRight:
        return {right, top};
    case dapBottomLeft:
        return {left, bottom};
    default:
        return {right, bottom};
    }
}

bool isCorner(TDesktopAlertPosition p)
{
    // Depends on the four screen corners being the first values of the enum. Corners of the main,
    // owner or active window do not count, so alerts placed there join no stack.
    return p <= dapBottomRight;
}

} // namespace

// ---- Stack ----------------------------------------------------------------------------------

TSpTBXDesktopAlertStack &TSpTBXDesktopAlertStack::global()
{
    static TSpTBXDesktopAlertStack stack;
    return stack;
}

void TSpTBXDesktopAlertStack::Add(TSpTBXCustomFormDesktopAlert *form)
{
    m_slots.append(form);
    Layout();
}

// Empties the form's slot and then closes the gaps around alerts that must stay put. From A, B, C,
// D with A removed and the mouse on B, C takes slot 0 and D takes slot 2, giving C, B, D.
void TSpTBXDesktopAlertStack::Remove(TSpTBXCustomFormDesktopAlert *form)
{
    const int at = int(m_slots.indexOf(form));
    if (at < 0)
        return;
    m_slots[at] = nullptr;
    // Later alerts move down into the nearest free slot, except those the mouse is on.
    for (int j = at + 1; j < m_slots.size(); ++j) {
        TSpTBXCustomFormDesktopAlert *f = m_slots[j];
        if (!f || f->cursorInside())
            continue;
        // Searches downwards from the alert's own slot, so it takes the closest gap and moves as
        // little as possible.
        for (int k = j - 1; k >= 0; --k) {
            if (!m_slots[k]) {
                m_slots[k] = f;
                m_slots[j] = nullptr;
                break;
            }
        }
    }
    // Empty slots at the end are dropped; a gap below a held alert stays until a later removal
    // fills it.
    while (!m_slots.isEmpty() && !m_slots.last())
        m_slots.removeLast();
    Layout();
}

// Lays the visible alerts edge to edge from the corner in slot order. With a bottom edge at 1040,
// alerts 100 and 80 high get y = 940 and then y = 860.
void TSpTBXDesktopAlertStack::Layout()
{
    if (!isCorner(Position))
        return;
    auto [area, corner] = areaFor(Position, nullptr);
    const bool fromTop = corner == dapTopLeft || corner == dapTopRight;
    const bool rightAligned = corner == dapTopRight || corner == dapBottomRight;
    int edge = fromTop ? area.top() : area.top() + area.height();
    for (const auto &slot : std::as_const(m_slots)) {
        TSpTBXCustomFormDesktopAlert *f = slot;
        // Hidden alerts and empty slots take no room, so an alert must be visible before Layout
        // gives it a place.
        if (!f || !f->isVisible())
            continue;
        const QSize size = f->size();
        const int x = rightAligned ? area.left() + area.width() - size.width() : area.left();
        const int y = fromTop ? edge : edge - size.height();
        // The edge moves on before the mouse check below, so an alert under the mouse stays where
        // it is while its height is still reserved for the next ones.
        edge = fromTop ? edge + size.height() : edge - size.height();
        if (f->cursorInside() || f->pos() == QPoint(x, y))
            continue;
        f->move(x, y);
    }
}

// ---- The alert ------------------------------------------------------------------------------

TSpTBXCustomDesktopAlert::TSpTBXCustomDesktopAlert(QObject *owner) : QObject(owner)
{
    // The form has no parent widget; this object owns it and deletes it in the destructor.
    m_form = new TSpTBXFormDesktopAlert(nullptr);
    m_handler = std::make_unique<TSpTBXFadeAlertStyleHandler>(m_form);
    connect(m_form, &TSpTBXCustomFormDesktopAlert::closed, this, &TSpTBXCustomDesktopAlert::formClosed);
    connect(m_form, &TSpTBXCustomFormDesktopAlert::userMoved, this, &TSpTBXCustomDesktopAlert::userMoved);
}

TSpTBXCustomDesktopAlert::~TSpTBXCustomDesktopAlert()
{
    // From here on formClosed does nothing, so a close caused by the deletion emits no signal and
    // schedules no second deletion.
    m_destroying = true;
    if (m_form) {
        // Must come before the delete: afterwards the slot's QPointer is null and the form could
        // no longer be found in the stack.
        stack().Remove(m_form);
        delete m_form.data();
    }
}

void TSpTBXCustomDesktopAlert::SetAlertStyle(TSpTBXAlertStyle style)
{
    // The new handler is built first, so an unknown style throws with the old handler still in
    // place. The old one is destroyed on success, and with it go pointers taken from
    // StyleHandler() and connections to its signals.
    std::unique_ptr<TSpTBXCustomDesktopAlertStyleHandler> handler;
    switch (style) {
    case asFade:
        handler = std::make_unique<TSpTBXFadeAlertStyleHandler>(m_form);
        break;
    case asCenterGrow:
        handler = std::make_unique<TSpTBXCenterGrowAlertStyleHandler>(m_form);
        break;
    default:
        throw std::invalid_argument("unknown alert style");
    }
    handler->copySettings(*m_handler);
    m_handler = std::move(handler);
    m_style = style;
}

void TSpTBXCustomDesktopAlert::SetAlertStack(TSpTBXDesktopAlertStack *s)
{
    m_stack = s;
    // The alert takes the position of the stack in effect, which after nullptr is the global one.
    Location.Position = stack().Position;
}

TSpTBXDesktopAlertStack &TSpTBXCustomDesktopAlert::stack() const
{
    // m_stack is a QPointer, so an alert whose own stack has been destroyed falls back to the
    // global one.
    return m_stack ? *m_stack : TSpTBXDesktopAlertStack::global();
}

void TSpTBXCustomDesktopAlert::SetOptions(TSpTBXDesktopAlertOptions options)
{
    // Moving anywhere is a form of moving, so it is dropped when moving is off. Assigning Options
    // directly bypasses this rule.
    if (!options.contains(daoCanMove))
        options.remove(daoCanMoveAnywhere);
    Options = options;
}

void TSpTBXCustomDesktopAlert::Close(bool Immediate)
{
    if (!Showing())
        return;
    if (Immediate)
        m_form->close();
    else
        m_handler->DoEndAnimation();
}

void TSpTBXCustomDesktopAlert::position(QWidget *parent)
{
    // When Execute runs on a visible alert, closing it first lets formClosed take it out of the
    // stack; otherwise Add would give the same form two slots.
    if (m_form->isVisible())
        m_form->close();
    // Without a size of its own, the alert takes the size its texts need, up to half the
    // screen's height and nearly its width.
    const QRect screen = workArea();
    const QSize fits = m_form->sizeForTexts(QSize(screen.width() * 9 / 10, screen.height() / 2));
    const QSize size(Location.Width > 0 ? Location.Width : fits.width(),
                     Location.Height > 0 ? Location.Height : fits.height());
    m_form->resize(size);
    // The owner is this object's QObject parent, if that is a widget; the qualified call is needed
    // because the parameter hides parent().
    QWidget *owner = qobject_cast<QWidget *>(QObject::parent());
    const auto [area, corner] = areaFor(Location.Position, owner);
    QPoint at;
    switch (corner) {
    case dapCustom:
        at = QPoint(Location.Left, Location.Top);
        break;
    case dapDesktopCenter:
    case dapMainFormCenter:
    case dapOwnerFormCenter:
    case dapActiveFormCenter: {
        // The area from areaFor is the work area for centred positions, so the window to centre on
        // is looked up here. The owner goes before the caller's window.
        QRect centreIn = workArea();
        if (corner == dapMainFormCenter && mainForm())
            centreIn = mainForm()->frameGeometry();
        else if (corner == dapActiveFormCenter && QApplication::activeWindow())
            centreIn = QApplication::activeWindow()->frameGeometry();
        else if (corner == dapOwnerFormCenter && (owner || parent))
            centreIn = (owner ? owner : parent)->window()->frameGeometry();
        at = centreIn.center() - QPoint(size.width() / 2, size.height() / 2);
        break;
    }
    default:
        // For a screen corner this is the place of a lone alert; Execute then adds it to the
        // stack, whose layout moves it past the others.
        at = cornerPoint(area, corner, size);
        break;
    }
    m_form->move(at);
    m_form->Moveable = Options.contains(daoCanMove);
    m_form->MoveAnywhere = Options.contains(daoCanMoveAnywhere);
    m_form->WindowColorFrom = Colors.WindowFrom;
    m_form->WindowColorTo = Colors.WindowTo;
    m_form->CaptionColorFrom = Colors.CaptionFrom;
    m_form->CaptionColorTo = Colors.CaptionTo;
    m_form->FrameColor = Colors.Frame;
}

void TSpTBXCustomDesktopAlert::syncLocationWithStack()
{
    if (m_stack) {
        Location.Position = m_stack->Position;
        return;
    }
    // No caller's stack is set here, so stack() is the global one.
    if (!isCorner(Location.Position) || stack().Position == Location.Position)
        return;
    // The global stack has a single corner, so the alerts already on it move along to the new one.
    stack().Position = Location.Position;
    stack().Layout();
}

void TSpTBXCustomDesktopAlert::userMoved()
{
    // With AlwaysResetPosition the dragged alert stays in its stack, and a later Layout may put it
    // back in its slot.
    if (Location.AlwaysResetPosition || Location.Position == dapCustom)
        return;
    stack().Remove(m_form);
    // As dapCustom the alert has its place saved by formClosed, and without a caller's stack the
    // next Execute opens it there.
    Location.Position = dapCustom;
}

void TSpTBXCustomDesktopAlert::formClosed()
{
    if (m_destroying)
        return;
    if (Location.Position == dapCustom) {
        Location.Top = m_form->y();
        Location.Left = m_form->x();
    }
    Q_EMIT closed();
    // Has no effect if userMoved already took the form out, since Remove ignores forms it does not
    // hold.
    stack().Remove(m_form);
    if (AutoFree)
        deleteLater(); // frees the form with it, once the closing event has unwound
}

TSpTBXDesktopAlert::TSpTBXDesktopAlert(QObject *owner) : TSpTBXCustomDesktopAlert(owner)
{
    Font = QApplication::font("QMenu");
    HeaderFont = Font;
    HeaderFont.setBold(true);
    m_handler->DisplayDuration = 1400;
    connect(m_form, &TSpTBXCustomFormDesktopAlert::mouseTimerTick, this, &TSpTBXDesktopAlert::onMouseTick);
    connect(m_form, &TSpTBXCustomFormDesktopAlert::mouseEntered, this, &TSpTBXDesktopAlert::onMouseEnter);
    connect(m_form, &TSpTBXCustomFormDesktopAlert::mouseLeft, this, &TSpTBXDesktopAlert::onMouseLeave);
    // The callbacks are read when the signal arrives, so a caller can set or replace them after
    // construction. Likewise the lambdas below go through m_handler and reach whichever handler is
    // current.
    connect(m_form, &TSpTBXCustomFormDesktopAlert::showing, this, [this] {
        if (OnShowing)
            OnShowing();
    });
    connect(m_form, &TSpTBXCustomFormDesktopAlert::becameVisible, this, [this] {
        if (OnShow)
            OnShow();
    });
    connect(m_form, &TSpTBXCustomFormDesktopAlert::shown, this, [this] {
        if (OnShown)
            OnShown();
    });
    // A press to drag the alert holds it: a running fade-out stops and the alert is whole again.
    connect(m_form, &TSpTBXCustomFormDesktopAlert::dragStarted, this,
            [this] { m_handler->AbortAnimation(); });
    connect(m_form, &TSpTBXFormDesktopAlert::messageClicked, this, [this] {
        if (OnMessageClick && Options.contains(daoCanClick))
            clickWithoutEnd(OnMessageClick);
    });
    // The end animation waits no interval while the drop-down menu is open; it gets its own
    // interval back when the menu closes.
    connect(m_form, &TSpTBXFormDesktopAlert::dropDownOpened, this, [this] {
        // -1 means nothing is saved. The check keeps a second opening from saving the 0 set below:
        // an interval of 50 is stored once and comes back as 50.
        if (m_endIntervalBeforeDropDown < 0)
            m_endIntervalBeforeDropDown = m_handler->EndInterval;
        m_handler->EndInterval = 0;
    });
    connect(m_form, &TSpTBXFormDesktopAlert::dropDownClosed, this, [this] {
        if (m_endIntervalBeforeDropDown >= 0)
            m_handler->EndInterval = m_endIntervalBeforeDropDown;
        m_endIntervalBeforeDropDown = -1;
    });
    connect(m_form->tbClose, &QToolButton::clicked, this, [this] {
        // A caller's handler replaces the default action, so the alert then closes by this button
        // only if that handler closes it.
        if (OnCloseButtonClick)
            OnCloseButtonClick();
        else if (m_form)
            m_form->acClose->trigger();
    });
}

// Runs a click callback with the end interval at 0, so an end animation started during it runs
// through without delays. Afterwards the interval is restored and the end starts at once if the
// mouse has left; otherwise onMouseLeave starts it.
void TSpTBXDesktopAlert::clickWithoutEnd(const std::function<void()> &click)
{
    const int interval = m_handler->EndInterval;
    m_handler->EndInterval = 0;
    click();
    m_handler->EndInterval = interval;
    if (m_form && !m_form->cursorInside())
        m_handler->DoEndAnimation();
}

bool TSpTBXDesktopAlert::Execute(QWidget *ParentWnd)
{
    // Comes first because it may change Location.Position, which position() and the stack check at
    // the end both read.
    syncLocationWithStack();
    TSpTBXFormDesktopAlert *form = m_form;
    form->Closeable = Options.contains(daoCanClose);
    form->ClickableMessage = Options.contains(daoCanClick);
    form->setLayoutDirection(LayoutDirection);
    form->setDropDownMenu(DropDownMenu);
    form->PopupMenu = PopupMenu;
    form->setToolTip(Hint);
    form->imIcon->setPixmap(Image);
    form->setFont(Font);
    form->lblHeader->setFont(HeaderFont);
    // The texts and fonts must be set before position(), which asks the form for the size they
    // need.
    form->lblHeader->setText(HeaderText);
    form->lblText->setFont(Font);
    form->lblText->setText(MessageText);
    // Sized by its texts, then placed.
    position(ParentWnd);
    form->layoutControls(); // the header's lines as its text needs them

    // Bottom buttons of a previous run go; one image button per item along the bottom edge.
    for (auto *old : form->findChildren<TSpTBXDesktopAlertButton *>(QStringLiteral("alertButton")))
        delete old;
    for (int i = 0; i < Buttons.size(); ++i) {
        auto *button = new TSpTBXDesktopAlertButton(abtImage, form);
        // The shared object name is how the next Execute finds and deletes these buttons.
        button->setObjectName(QStringLiteral("alertButton"));
        // A copy, captured by the click handler, so later changes to Buttons do not affect a
        // button already shown.
        const TSpTBXDesktopAlertButtonItem item = Buttons[i];
        // An index outside Images, such as the default -1, gives a button without a picture.
        if (item.ImageIndex >= 0 && item.ImageIndex < Images.size())
            button->setIcon(QIcon(Images[item.ImageIndex]));
        // Buttons stand 22 pixels apart from x = 2, so the third is at 46. visualRect mirrors this
        // for right-to-left layouts: in a form 300 wide, a button 20 wide goes to 234.
        const QRect ltr(2 + 22 * i, form->height() - 23, button->width(), button->height());
        button->setGeometry(QStyle::visualRect(LayoutDirection, form->rect(), ltr));
        connect(button, &QToolButton::clicked, this, [this, item] {
            if (item.OnClick)
                clickWithoutEnd([&] { item.OnClick(item.Tag); });
        });
        button->show();
    }
    form->layoutControls();
    ApplyThemeToControlTree(form);

    // Held in a QPointer, since the widget may be destroyed while the alert is being shown.
    QPointer<QWidget> focused = QApplication::focusWidget();
    form->AllowFocus = AutoFocus;
    form->setAttribute(Qt::WA_ShowWithoutActivating, !AutoFocus);
    // Ends what is left of an earlier run, so the start animation begins from a known state.
    m_handler->AbortAnimation();
    m_handler->DoStartAnimation();
    // Gives the focus back if showing the alert took it in spite of the attribute above.
    if (!AutoFocus && focused && QApplication::focusWidget() != focused)
        focused->setFocus(Qt::OtherFocusReason);
    // Added after DoStartAnimation has shown the form, because Layout passes over hidden ones.
    if (isCorner(Location.Position))
        stack().Add(form);
    return true;
}

void TSpTBXDesktopAlert::onMouseTick(bool inside)
{
    // The end begins once the timer has run out and the mouse is elsewhere, so an alert under the
    // mouse outlasts its display time. With DisplayDuration 0 it is not ended from here.
    if (!m_handler->Active() && !inside && m_handler->DisplayDuration != 0 &&
        m_handler->Status != hsEndAnim && m_handler->Status != hsDisplay)
        m_handler->DoEndAnimation();
}

void TSpTBXDesktopAlert::onMouseEnter()
{
    // Stops a fade-out under way; with the fade and grow handlers, a start or display phase
    // carries on.
    m_handler->AbortAnimation();
    Q_EMIT mouseEntered();
}

void TSpTBXDesktopAlert::onMouseLeave()
{
    Q_EMIT mouseLeft();
    // An alert rescued from its fade-out is idle here, so leaving it starts the end again from the
    // full look, without a new display time.
    if (!m_handler->Active() && m_handler->DisplayDuration != 0 && m_handler->Status != hsDisplay)
        m_handler->DoEndAnimation();
}

} // namespace qb
