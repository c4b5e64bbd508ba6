// SPDX-License-Identifier: GPL-3.0-or-later
// The pop-up window of a desktop alert: frameless, top-most, shown without taking the focus, with
// a caption strip to drag it by, an icon, a bold header, a wrapped message, a close button, an
// optional drop-down button and a row of small image buttons.
#pragma once

#include "common/clsQBShellItem.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>

namespace qb
{

enum TDesktopAlertButtonType : quint8 {
    abtArrowLeft,
    abtArrowRight,
    abtClose,
    abtMaximize,
    abtMinimize,
    abtDropDown,
    abtDropDownChevron,
    abtRestore,
    abtImage
};

// Standard sizes of an alert, in the program's 96-dpi pixels.
struct DesktopAlertSizes {
    static constexpr int Width = 329;
    static constexpr int Height = 90;
    static constexpr int CaptionStrip = 12;
    static constexpr int IconColumn = 40;
    static constexpr int CloseButton = 15;
    static constexpr int ImageButton = 21;
};

// A button of the alert: a symbol by its type, or an image of an image list.
class TSpTBXDesktopAlertButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TSpTBXDesktopAlertButton(TDesktopAlertButtonType type, QWidget *parent = nullptr);
    TDesktopAlertButtonType ToolType() const { return m_type; }
    void setToolType(TDesktopAlertButtonType type);

private:
    TDesktopAlertButtonType m_type;
};

// A window that knows whether the mouse is on it.
class TZQForm : public QWidget
{
    Q_OBJECT
public:
    explicit TZQForm(QWidget *parent = nullptr, Qt::WindowFlags flags = {}) : QWidget(parent, flags) {}
    bool MouseIsHovering = false;

Q_SIGNALS:
    void mouseHitStatusChanged();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

class TSpTBXCustomFormDesktopAlert : public TZQForm
{
    Q_OBJECT
public:
    explicit TSpTBXCustomFormDesktopAlert(QWidget *parent = nullptr);

    bool Moveable = true;
    bool MoveAnywhere = true;
    bool Closeable = true;
    bool AllowFocus = false;
    bool MouseInControl = false;
    TColor WindowColorFrom = 0, WindowColorTo = 0, CaptionColorFrom = 0, CaptionColorTo = 0, FrameColor = 0;

    bool Showing() const { return isVisible(); }
    // True when the cursor is on the window (checked with the real cursor, not events).
    bool cursorInside() const;
    // Shows the window without activating it (top-most, not moved or sized).
    void showWithoutActivation();
    QAction *acClose = nullptr;
    // The menu of a right click on the window (not owned).
    QPointer<QMenu> PopupMenu;

Q_SIGNALS:
    void showing();
    void becameVisible(); // the window's own show, between showing() and shown()
    void shown();
    void dragStarted(); // a press where the window is dragged by (the caption strip, ...)
    void mouseEntered();
    void mouseLeft();
    void userMoved();
    void closed();
    void mouseTimerTick(bool cursorInside);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Whether a press at `pos` drags the window.
    bool isDragPoint(const QPoint &pos) const;

private:
    QTimer m_mouseTimer;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

class TSpTBXFormDesktopAlert : public TSpTBXCustomFormDesktopAlert
{
    Q_OBJECT
public:
    explicit TSpTBXFormDesktopAlert(QWidget *parent = nullptr);

    bool ClickableMessage = false;
    QLabel *imIcon = nullptr;
    QLabel *lblHeader = nullptr;
    QLabel *lblText = nullptr;
    // Holds lblText: a text higher than the window may grow scrolls.
    QScrollArea *sbText = nullptr;
    QWidget *pnlBody = nullptr;
    TSpTBXDesktopAlertButton *tbClose = nullptr;
    TSpTBXDesktopAlertButton *tbDropDown = nullptr;

    void setDropDownMenu(QMenu *menu);
    // Lays the controls out for the current size and options.
    void layoutControls();
    // The size that shows the header and the text whole, from the standard size up: wider for a
    // word the standard width cuts (a long path), higher for every further line, up to `room`;
    // a text still higher scrolls, its first lines in view.
    QSize sizeForTexts(const QSize &room) const;

Q_SIGNALS:
    void messageClicked();
    void dropDownOpened();
    void dropDownClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QMenu> m_dropDownMenu;
};

} // namespace qb
