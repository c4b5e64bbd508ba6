// SPDX-License-Identifier: GPL-3.0-or-later
// The pop-up window of a desktop alert.
#include "common/QBNotifPopup/uNotificationPopupForm.h"

#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

namespace qb
{

// Draws and drives the frameless window of a desktop alert. Three layers of forms build on each
// other: the lowest tracks hovering, the middle one paints the frame and handles showing, dragging
// and closing, and the top one fills the window with icon, header, message and buttons. User
// actions leave as signals, so the owner reacts by connecting to them instead of being called
// directly. The options are plain public fields without setters; after changing one that affects
// the layout, such as Closeable, layoutControls must run again. A mouse timer runs from
// showWithoutActivation until the close event and reports the real cursor position.
static const CatalogueTexts uNotificationPopupFormTexts{{"QBClose", "Close"}};

namespace
{
// The symbol a button type shows: icons of the desktop's theme, with a text glyph as fallback.
std::pair<QIcon, QString> buttonSymbol(TDesktopAlertButtonType type, const QStyle *style)
{
    // fromTheme gives a null icon when the desktop theme lacks the name; setToolType then falls
    // back to the glyph of the pair.
    switch (type) {
    case abtArrowLeft:
        return {style->standardIcon(QStyle::SP_ArrowLeft), QStringLiteral("\u25C2")};
    case abtArrowRight:
        return {style->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("\u25B8")};
    case abtClose:
        return {QIcon::fromTheme(QStringLiteral("window-close")), QStringLiteral("\u2715")};
    case abtMaximize:
        return {QIcon::fromTheme(QStringLiteral("window-maximize")), QStringLiteral("\u25A1")};
    case abtMinimize:
        return {QIcon::fromTheme(QStringLiteral("window-minimize")), QStringLiteral("\u2013")};
    // Both drop-down types have no icon here, so the glyph is what they show.
    case abtDropDown:
    case abtDropDownChevron:
        return {QIcon(), QStringLiteral("\u25BE")};
    case abtRestore:
        return {QIcon::fromTheme(QStringLiteral("window-restore")), QStringLiteral("\u2750")};
    case abtImage:
        // An image button has no symbol of its own: the pair stays empty.
        break;
    }
    return {};
}
} // namespace

TSpTBXDesktopAlertButton::TSpTBXDesktopAlertButton(TDesktopAlertButtonType type, QWidget *parent)
    : QToolButton(parent), m_type(type)
{
    setAutoRaise(true);
    // Together with the window's own flags this keeps a click on the button from taking the
    // keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(DesktopAlertSizes::ImageButton, DesktopAlertSizes::ImageButton);
    setToolType(type);
}

void TSpTBXDesktopAlertButton::setToolType(TDesktopAlertButtonType type)
{
    m_type = type;
    // The type is stored, but icon and text stay as they are: the image has to be set from
    // outside.
    if (type == abtImage)
        return;
    const auto [icon, glyph] = buttonSymbol(type, style());
    if (!icon.isNull())
        setIcon(icon);
    else
        setText(glyph);
}

void TZQForm::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // The flag changes before the signal goes out, so a connected slot already reads the new
    // state.
    MouseIsHovering = true;
    Q_EMIT mouseHitStatusChanged();
}

void TZQForm::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    MouseIsHovering = false;
    Q_EMIT mouseHitStatusChanged();
}

// ---------------------------------------------------------------------------------------------

TSpTBXCustomFormDesktopAlert::TSpTBXCustomFormDesktopAlert(QWidget *parent)
    : TZQForm(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    // An alert must not interrupt typing elsewhere: this attribute, the no-focus window flag and
    // the no-focus policy work together for that.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    setFont(QApplication::font("QMenu"));

    acClose = new QAction(qbText(QStringLiteral("QBClose")), this);
    acClose->setObjectName(QStringLiteral("acClose"));
    acClose->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    acClose->setShortcutContext(Qt::WindowShortcut);
    // The shortcut works only once the action belongs to a widget, even though no menu shows it.
    addAction(acClose);
    connect(acClose, &QAction::triggered, this, [this] {
        // Closeable is read when the action fires, so a change after construction counts at once.
        if (Closeable)
            close();
    });

    // Five ticks a second; the timer is not started here but in showWithoutActivation.
    m_mouseTimer.setInterval(200);
    connect(&m_mouseTimer, &QTimer::timeout, this, [this] { Q_EMIT mouseTimerTick(cursorInside()); });
}

bool TSpTBXCustomFormDesktopAlert::cursorInside() const
{
    // Both values are in global co-ordinates. A hidden window keeps its geometry, hence the
    // visibility test first.
    return isVisible() && frameGeometry().contains(QCursor::pos());
}

void TSpTBXCustomFormDesktopAlert::showWithoutActivation()
{
    // The order is part of the contract: showing() while the window can still be prepared,
    // becameVisible() from showEvent inside show(), then shown() when the window is up and the
    // timer runs.
    Q_EMIT showing();
    show();
    raise();
    m_mouseTimer.start();
    Q_EMIT shown();
}

void TSpTBXCustomFormDesktopAlert::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    const int strip = DesktopAlertSizes::CaptionStrip;
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.fillRect(QRect(0, 0, width(), strip), pal.color(QPalette::Window).darker(112));
    // The grip: a dotted bar of 50 pixels centred in the strip.
    const QColor grip = pal.color(QPalette::Mid);
    // At the standard width of 329 the bar starts at (329 - 50) / 2 = 139, and the loop draws 13
    // columns from x 139 to 187. The lower dots sit 2 pixels further right, which gives the
    // staggered pattern.
    const int left = (width() - 50) / 2;
    for (int x = left; x < left + 50; x += 4) {
        p.fillRect(QRect(x, 3, 2, 2), grip);
        p.fillRect(QRect(x + 2, 6, 2, 2), grip);
    }
    p.setPen(QColor(Qt::gray));
    // A one-pixel outline is drawn one pixel beyond the rectangle's size at the right and bottom;
    // without the -1 those two edges would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TSpTBXCustomFormDesktopAlert::isDragPoint(const QPoint &pos) const
{
    if (Moveable && pos.y() < DesktopAlertSizes::CaptionStrip)
        return true;
    if (MoveAnywhere) {
        // childAt finds the innermost child. Bare body area drags the window, while a label, the
        // message area or a button does not, so clicks there keep their own meaning.
        const QWidget *child = childAt(pos);
        return !child || child == this || child->objectName() == QLatin1String("pnlBody");
    }
    return false;
}

void TSpTBXCustomFormDesktopAlert::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isDragPoint(event->position().toPoint())) {
        m_dragging = true;
        // Remembers where inside the window it was grabbed. With the window at (100, 50) and a
        // press at (110, 55) the offset is (10, 5); a cursor at (210, 155) then puts the window at
        // (200, 150).
        m_dragOffset = event->globalPosition().toPoint() - pos();
        Q_EMIT dragStarted();
    }
    TZQForm::mousePressEvent(event);
}

void TSpTBXCustomFormDesktopAlert::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        Q_EMIT userMoved();
    }
    TZQForm::mouseMoveEvent(event);
}

void TSpTBXCustomFormDesktopAlert::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of whichever mouse button ends the drag.
    m_dragging = false;
    TZQForm::mouseReleaseEvent(event);
}

void TSpTBXCustomFormDesktopAlert::closeEvent(QCloseEvent *event)
{
    m_mouseTimer.stop();
    event->accept();
    // Hidden explicitly before the signal, so a slot of closed() already finds Showing() false.
    hide();
    Q_EMIT closed();
}

void TSpTBXCustomFormDesktopAlert::showEvent(QShowEvent *event)
{
    TZQForm::showEvent(event);
    // Spontaneous show events come from the window system, for example after a restore, and do not
    // count as a new appearance.
    if (!event->spontaneous())
        Q_EMIT becameVisible();
}

void TSpTBXCustomFormDesktopAlert::contextMenuEvent(QContextMenuEvent *event)
{
    // PopupMenu is a guarded pointer: a menu destroyed elsewhere reads as null and the event takes
    // the default way.
    if (!PopupMenu) {
        TZQForm::contextMenuEvent(event);
        return;
    }
    event->accept();
    PopupMenu->popup(event->globalPos());
}

void TSpTBXCustomFormDesktopAlert::enterEvent(QEnterEvent *event)
{
    // The base class emits mouseHitStatusChanged first, so its slots still see the old
    // MouseInControl.
    TZQForm::enterEvent(event);
    MouseInControl = true;
    Q_EMIT mouseEntered();
}

void TSpTBXCustomFormDesktopAlert::leaveEvent(QEvent *event)
{
    TZQForm::leaveEvent(event);
    // MouseIsHovering is already false at this point, but MouseInControl stays true while the
    // cursor is within the frame. The two flags can therefore differ.
    if (cursorInside())
        return; // left for a child control only
    Q_EMIT mouseLeft();
    MouseInControl = false;
}

// ---------------------------------------------------------------------------------------------

TSpTBXFormDesktopAlert::TSpTBXFormDesktopAlert(QWidget *parent) : TSpTBXCustomFormDesktopAlert(parent)
{
    setObjectName(QStringLiteral("SpTBXFormDesktopAlert"));
    // The window is still hidden, so Qt holds the resize event back until it is shown. The
    // controls do not exist yet; the call at the end of the constructor does the first layout.
    resize(DesktopAlertSizes::Width, DesktopAlertSizes::Height);

    pnlBody = new QWidget(this);
    pnlBody->setObjectName(QStringLiteral("pnlBody"));
    imIcon = new QLabel(pnlBody);
    imIcon->setObjectName(QStringLiteral("imIcon"));
    imIcon->setAlignment(Qt::AlignCenter);
    lblHeader = new QLabel(pnlBody);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblHeader->setTextFormat(Qt::PlainText);
    lblHeader->setWordWrap(true); // a long header takes a second line rather than being cut
    QFont bold = font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    sbText = new QScrollArea(pnlBody);
    sbText->setObjectName(QStringLiteral("sbText"));
    sbText->setFrameShape(QFrame::NoFrame);
    sbText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label follows the width of the viewport and wraps there, which is why no horizontal
    // scroll bar is needed.
    sbText->setWidgetResizable(true);
    sbText->setFocusPolicy(Qt::NoFocus);
    // The alert's own background shows through.
    sbText->setAutoFillBackground(false);
    sbText->viewport()->setAutoFillBackground(false);
    lblText = new QLabel;
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setAutoFillBackground(false);
    lblText->installEventFilter(this);
    // The label was created without a parent; the scroll area takes ownership of it here.
    sbText->setWidget(lblText);

    tbClose = new TSpTBXDesktopAlertButton(abtClose, this);
    tbClose->setObjectName(QStringLiteral("tbClose"));
    // Overrides the 21 pixels set by the button's constructor with 15 + 2 = 17.
    tbClose->setFixedSize(DesktopAlertSizes::CloseButton + 2, DesktopAlertSizes::CloseButton + 2);
    tbClose->setToolTip(acClose->text());
    tbDropDown = new TSpTBXDesktopAlertButton(abtDropDown, this);
    tbDropDown->setObjectName(QStringLiteral("tbDropDown"));
    tbDropDown->setFixedSize(DesktopAlertSizes::CloseButton + 2, DesktopAlertSizes::CloseButton + 2);
    tbDropDown->hide();
    connect(tbDropDown, &QToolButton::clicked, this, [this] {
        if (!m_dropDownMenu)
            return;
        Q_EMIT dropDownOpened();
        // The connection ends after one firing. Otherwise each opening would add another one, and
        // dropDownClosed would come several times. It is made before popup(), which returns while
        // the menu is still open.
        connect(m_dropDownMenu, &QMenu::aboutToHide, this, &TSpTBXFormDesktopAlert::dropDownClosed,
                Qt::SingleShotConnection);
        m_dropDownMenu->popup(tbDropDown->mapToGlobal(QPoint(0, tbDropDown->height())));
    });
    layoutControls();
}

void TSpTBXFormDesktopAlert::setDropDownMenu(QMenu *menu)
{
    m_dropDownMenu = menu;
    // The button's visibility and the width left for the text both depend on the menu.
    layoutControls();
}

void TSpTBXFormDesktopAlert::layoutControls()
{
    // Laid out left to right, then mirrored for a right-to-left alert.
    const auto place = [this](QWidget *w, const QRect &ltr) {
        const int within = w->parentWidget() ? w->parentWidget()->width() : width();
        // Only the horizontal position is mirrored, so a height of 1 is enough for the outer
        // rectangle. In a 329 wide window a button at x 310 with width 17 moves to 329 - 310 - 17
        // = 2.
        w->setGeometry(QStyle::visualRect(layoutDirection(), QRect(0, 0, within, 1), ltr));
    };
    const int strip = DesktopAlertSizes::CaptionStrip;
    const int w = width(), h = height();
    // Leaves the caption strip above and one pixel at the other three sides, where paintEvent
    // draws the frame.
    pnlBody->setGeometry(1, strip, w - 2, h - strip - 1);
    place(imIcon, QRect(0, 0, DesktopAlertSizes::IconColumn, DesktopAlertSizes::Height - strip));

    const int button = tbClose->width();
    tbClose->setVisible(Closeable);
    tbDropDown->setVisible(m_dropDownMenu != nullptr);
    // Runs leftwards as buttons are placed. At width 329 it starts at 327; the close button takes
    // 17 + 1, leaving 309, and the text column spans 45 to 308, which is 263 pixels.
    int right = w - 2;
    if (Closeable) {
        place(tbClose, QRect(right - button, strip + 2, button, tbClose->height()));
        right -= button + 1;
    }
    if (m_dropDownMenu) {
        place(tbDropDown, QRect(right - button, strip + 2, button, tbDropDown->height()));
        right -= button + 1;
    }
    const int textLeft = DesktopAlertSizes::IconColumn + 5;
    const int textRight = right - 1; // in form co-ordinates; the body starts at x 1
    // The wrapped height at the real column width, but at least the label's preferred height.
    const int headerHeight = std::max(lblHeader->sizeHint().height(), lblHeader->heightForWidth(textRight - textLeft));
    place(lblHeader, QRect(textLeft, 2, textRight - textLeft, headerHeight));
    const int textTop = 2 + headerHeight + 2;
    place(sbText, QRect(textLeft, textTop, textRight - textLeft, pnlBody->height() - textTop - 4));
    lblText->setCursor(ClickableMessage ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize TSpTBXFormDesktopAlert::sizeForTexts(const QSize &room) const
{
    // What the window keeps beside and around the text column (see layoutControls).
    int buttons = 0;
    if (Closeable)
        buttons += tbClose->width() + 1;
    if (m_dropDownMenu)
        buttons += tbDropDown->width() + 1;
    // Must match layoutControls: the 3 is the 2 pixels at the right edge plus the 1 before the
    // buttons. With a close button alone this is 40 + 5 + 3 + 18 = 66, the 329 - 263 of the
    // standard width.
    const int besideText = DesktopAlertSizes::IconColumn + 5 + 3 + buttons;
    const int aroundText = DesktopAlertSizes::CaptionStrip + 1 + 2 + 2 + 4;

    // Wide enough for the longest word of either text (a path breaks nowhere).
    int longestWord = 0;
    for (const QLabel *label : {lblHeader, lblText}) {
        const QFontMetrics fm(label->font());
        for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longestWord = std::max(longestWord, fm.horizontalAdvance(word));
    }
    // Reserved even when nothing scrolls, so the longest word stays whole once the vertical bar
    // appears.
    const int scrollBar = sbText->verticalScrollBar()->sizeHint().width();
    // Never below the standard width, because std::clamp needs its lower bound not to exceed the
    // upper one; the height is treated likewise.
    const int widest = std::max(DesktopAlertSizes::Width, room.width());
    const int width = std::clamp(longestWord + besideText + scrollBar + 2, DesktopAlertSizes::Width, widest);

    const int column = width - besideText;
    const int header = std::max(lblHeader->sizeHint().height(), lblHeader->heightForWidth(column));
    const int text = lblText->text().isEmpty() ? 0 : lblText->heightForWidth(column);
    const int highest = std::max(DesktopAlertSizes::Height, room.height());
    // A header of 17 and a text of 34 need 21 + 17 + 34 = 72, which is raised to the standard 90.
    return {width, std::clamp(aroundText + header + text, DesktopAlertSizes::Height, highest)};
}

void TSpTBXFormDesktopAlert::resizeEvent(QResizeEvent *event)
{
    TSpTBXCustomFormDesktopAlert::resizeEvent(event);
    layoutControls();
}

bool TSpTBXFormDesktopAlert::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblText && event->type() == QEvent::MouseButtonRelease && ClickableMessage)
        Q_EMIT messageClicked();
    // The release is reported but not consumed; the label still gets it.
    return TSpTBXCustomFormDesktopAlert::eventFilter(watched, event);
}

} // namespace qb
