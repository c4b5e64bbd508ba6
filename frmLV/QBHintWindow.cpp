// SPDX-License-Identifier: GPL-3.0-or-later
// Info-tip window: measuring, painting, thumbnail.
#include "frmLV/QBHintWindow.h"

#include "common/SpTBXSkinsHelper.h"
#include "common/libDrawing.h"

#include <QApplication>
#include <QPainter>

namespace qb {

namespace {
// Both CalcHintRect and paintEvent pass these flags, so text wraps when painted just as it did
// when measured.
constexpr int TextFlags = Qt::TextWordWrap; // no mnemonic processing: "&" shows as it is
constexpr int Margin = 10;
constexpr int ImageLeft = 5;
} // namespace

// Caller is only remembered, through a QPointer that turns null when the object dies. The widget
// itself gets no parent, so Caller doesn't own it.
TQBHintWindow::TQBHintWindow(QObject *Caller)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), FCaller(Caller)
{
    setObjectName(QStringLiteral("QBHintWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(QApplication::font());
}

QFont TQBHintWindow::boldFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

// Besides returning the size, this stores the caption and m_headerHeight that paintEvent uses, so
// set Header first and call this before ActivateHint, which measures nothing.
QRect TQBHintWindow::CalcHintRect(int MaxWidth, const QString &AHint)
{
    m_headerHeight = 0;
    m_caption = AHint;
    const QFontMetrics fm(font());
    QRect r = fm.boundingRect(QRect(0, 0, MaxWidth, 100000), TextFlags, AHint);
    r.setLeft(0);
    r.setTop(0);
    // MaxWidth limits the text, not the window. A text 100 wide and 16 high has right 99 and
    // bottom 15; these become 105 and 17, then 125 and 37 with the margins, a window of 126 by 38.
    // With MaxWidth 300, the window can reach 321.
    r.setRight(qMin(r.right() + 6, MaxWidth));
    r.setBottom(r.bottom() + 2);
    r.adjust(0, 0, 2 * Margin, 2 * Margin);

    if (hasThumbnail()) {
        r.setWidth(r.width() + m_thumb.Bitmap.width() + ImageLeft);
        // The extra 10 leaves 5 pixels above and below the image, which paintEvent draws 5 below
        // the header.
        r.setHeight(qMax(r.height(), m_thumb.Bitmap.height() + 10));
    }
    if (!Header.isEmpty()) {
        const QFontMetrics bold(boldFont());
        QRect h = bold.boundingRect(QRect(0, 0, MaxWidth, 100000), TextFlags, Header);
        h.moveTo(0, 0);
        h.adjust(0, 0, 2 * Margin, 2 * Margin);
        r.setWidth(qMax(r.width(), h.width()));
        r.setHeight(r.height() + h.height());
        m_headerHeight = h.bottom() + 1;
    }
    return r;
}

void TQBHintWindow::ActivateHint(const QRect &Rect, const QString &AHint)
{
    m_caption = AHint;
    setGeometry(Rect);
    if (!isVisible())
        show();
    update();
}

void TQBHintWindow::ActivateHintData(const QRect &Rect, const QString &AHint, const void *)
{
    ActivateHint(Rect, AHint);
}

void TQBHintWindow::UpdateBitmap(const TThumbRequestFormats *AThumb)
{
    if (!AThumb || !AThumb->HasBitmap())
        m_thumb = TThumbRequestFormats();
    else
        m_thumb = *AThumb;
    refit();
}

// Keeps the top left corner, so a tip that gains a thumbnail grows to the right and downwards.
void TQBHintWindow::refit()
{
    const QPoint topLeft = geometry().topLeft();
    QRect r = CalcHintRect(RefitMaxWidth, m_caption);
    r.moveTopLeft(topLeft);
    ActivateHint(r, m_caption);
}

void TQBHintWindow::Hide()
{
    hide();
    Tag = -1;
    // Without this, the next tip would be measured and painted with the previous item's image.
    m_thumb = TThumbRequestFormats();
}

void TQBHintWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor background = GetSkinRoleQColor(5);
    const QColor text = GetSkinRoleQColor(4);
    p.fillRect(rect(), background);
    p.setPen(text);

    if (!Header.isEmpty()) {
        p.setFont(boldFont());
        p.drawLine(0, m_headerHeight, width(), m_headerHeight);
        p.drawText(rect().adjusted(5, 5, -5, -5), TextFlags, Header);
        p.setFont(font());
    }
    QRect body = rect();
    // Takes off the same width that CalcHintRect added. A 96 wide image covers x 5 to 100, and the
    // text starts at 106 after the inset below.
    if (hasThumbnail())
        body.setLeft(body.left() + m_thumb.Bitmap.width() + ImageLeft);
    if (!Header.isEmpty())
        body.setTop(body.top() + m_headerHeight);
    body.adjust(5, 5, -5, -5);
    p.drawText(body, TextFlags, m_caption);

    if (hasThumbnail())
        DrawWithTransparency(m_thumb, p, ImageLeft, m_headerHeight + 5, m_thumb.Bitmap.width(),
                             m_thumb.Bitmap.height(), false);
}

namespace {
QPointer<TQBHintWindow> &sharedWindow()
{
    // The QPointer becomes null when the window is destroyed, so neither function below can return
    // a dangling pointer.
    static QPointer<TQBHintWindow> window;
    return window;
}
} // namespace

TQBHintWindow *ExistingHintWindow()
{
    return sharedWindow();
}

TQBHintWindow *SharedHintWindow()
{
    QPointer<TQBHintWindow> &window = sharedWindow();
    if (!window) {
        window = new TQBHintWindow(qApp);
        // The application owns it: it goes when the program ends, never with a pane.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
    }
    return window;
}

} // namespace qb
