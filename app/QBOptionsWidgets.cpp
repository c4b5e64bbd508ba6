// SPDX-License-Identifier: GPL-3.0-or-later
// Colour picker, colour preview and row hover editor of the options dialog.
#include "app/QBOptionsWidgets.h"

#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTreeView>

namespace qb {

// The fixed size policy holds the button at sizeHint(), and a click goes straight to pick().
TColourPicker::TColourPicker(QWidget *parent) : QToolButton(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, &TColourPicker::pick);
}

// Setting the colour already held returns before the repaint and the signal. With notify false the
// swatch changes without colourChanged, so code that loads a value can tell it apart from a user's
// choice.
void TColourPicker::setColour(TColor colour, bool notify)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
    if (notify)
        Q_EMIT colourChanged(colour);
}

QColor TColourPicker::qcolour() const
{
    return TColorToQColor(m_colour);
}

QSize TColourPicker::sizeHint() const
{
    return {44, 22};
}

void TColourPicker::pick()
{
    // The dialog works on the resolved colour, as m_colour may be a system colour instead of a
    // plain RGB value.
    QColorDialog dialog(qcolour(), window());
    dialog.setObjectName(QStringLiteral("dlgColour"));
    if (runModalDialog(dialog) == QDialog::Accepted && dialog.selectedColor().isValid()) {
        const TColor chosen = QColorToTColor(dialog.selectedColor());
        // Choosing the colour a system colour stands for keeps the system colour.
        if (dialog.selectedColor() != qcolour())
            setColour(chosen, true);
    }
}

void TColourPicker::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Without text and icon the style draws just the button itself, which leaves the middle free
    // for the swatch.
    option.text.clear();
    option.icon = {};
    p.drawComplexControl(QStyle::CC_ToolButton, option);
    const QRect swatch = rect().adjusted(5, 5, -5, -5);
    QColor c = qcolour();
    if (!isEnabled())
        c.setAlpha(110);
    p.fillRect(swatch, c);
    p.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
    // rectangle is shrunk to keep the outline on the swatch.
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

TColourPreview::TColourPreview(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(6 * 20 + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TColourPreview::setColours(const Colours &colours)
{
    m_colours = colours;
    update();
}

QSize TColourPreview::sizeHint() const
{
    return {260, 6 * 20 + 2};
}

// Each row's colours are settled by overwriting, so the order of the tests is the precedence:
// odd-line background, compressed text, selection, focus. Rows 1 and 3 are odd too but end up
// selected and focused, which leaves row 5 to show the odd-line colour.
void TColourPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Colours &c = m_colours;
    p.fillRect(rect(), c.background);
    // Two pixels go to the frame: a height of 122 gives rows of 20.
    const int rowHeight = (height() - 2) / 6;
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // With fewer than six texts the remaining rows stay plain background.
    for (int row = 0; row < 6 && row < rowTexts.size(); ++row) {
        const QRect r(1, 1 + row * rowHeight, width() - 2, rowHeight);
        const bool selected = row == 1 || row == 2;
        const bool focused = row == 3;
        QColor back = c.background;
        QColor text = c.text;
        if (c.oddLines && row % 2 == 1)
            back = c.odd;
        if (row == 0)
            text = c.compressed;
        if (selected) {
            back = c.selectedBackground;
            text = c.selectedText;
        }
        if (focused) {
            back = c.focusedBackground;
            text = c.focusedText;
        }
        p.fillRect(r, back);
        fileIcon.paint(&p, QRect(r.left() + 3, r.top() + (rowHeight - 16) / 2, 16, 16));
        QFont f = font();
        f.setBold(selected && c.selectedBold);
        p.setFont(f);
        p.setPen(text);
        p.drawText(r.adjusted(24, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, rowTexts[row]);
        if (c.gridLines) {
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(r.bottomLeft(), r.bottomRight());
        }
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TThumbPreview::TThumbPreview(QWidget *parent) : QWidget(parent)
{
    // A side of 300 fits with two pixels above and below.
    setFixedHeight(300 + 4);
}

void TThumbPreview::setSide(int side)
{
    m_side = side;
    update();
}

void TThumbPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect square((width() - m_side) / 2, 2, m_side, m_side);
    p.fillRect(square, GetSkinRoleQColor(3));
    p.setPen(GetSkinRoleQColor(0));
    p.drawRect(square.adjusted(0, 0, -1, -1));
}

// As a child of the viewport the editor shares its coordinates with visualRect() and the mouse
// positions. Mouse tracking is needed to get moves while no button is pressed.
TRowHoverEditor::TRowHoverEditor(QAbstractItemView *view, int column)
    : QWidget(view->viewport()), m_view(view), m_column(column)
{
    setAutoFillBackground(true);
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    hide();
}

// Clearing m_row makes the next hover report its row again, even if it is the same one.
void TRowHoverEditor::hideEditor()
{
    hide();
    m_row = -1;
    if (rowHovered)
        rowHovered(-1);
}

bool TRowHoverEditor::eventFilter(QObject *watched, QEvent *event)
{
    // A Leave with the cursor over the editor is ignored, otherwise the editor would vanish as the
    // user reaches for it.
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseMove)
            hover(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave && !rect().contains(mapFromGlobal(QCursor::pos())))
            hideEditor();
    }
    // The view still has to handle these events itself.
    return false;
}

void TRowHoverEditor::hover(const QPoint &pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid()) {
        // Empty space below the rows hides the editor, unless the editor itself covers that point.
        if (!geometry().contains(pos))
            hideEditor();
        return;
    }
    // Hovering any column of a row places the editor in m_column.
    QRect r = m_view->visualRect(index.siblingAtColumn(m_column));
    if (qobject_cast<QTreeView *>(m_view) && m_column > 0) {
        // Over the whole column, to the list's right edge.
        r.setRight(m_view->viewport()->width() - 1);
        setGeometry(r);
    } else {
        // Right-aligned in the visible part of the cell, at most as wide as the size hint. For a
        // cell spanning 0 to 299, a viewport 280 wide and a hint of 60, the left edge is 279 - 60
        // + 1 = 220.
        const int w = std::min(r.width(), sizeHint().width());
        setGeometry(std::min(r.right(), m_view->viewport()->width() - 1) - w + 1, r.top(), w, r.height());
    }
    // Moves within one row don't repeat the callback. It runs before show(), so the editor's
    // controls can be set for the new row before a hidden editor appears.
    if (m_row != index.row()) {
        m_row = index.row();
        if (rowHovered)
            rowHovered(m_row);
    }
    show();
    raise();
}

} // namespace qb
