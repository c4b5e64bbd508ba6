// SPDX-License-Identifier: GPL-3.0-or-later
// The collapsible panel.
#include "common/RollPanel.h"

#include "common/SpTBXSkins.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace qb
{

// Draws a panel that rolls up to its header and back down. A click on the header or on the button
// inside it reaches toggle, which flips the state through SetRollState; changeHeight then moves
// the panel to its new height, at once or by an animation, with setHeights applying each step. The
// header reports the mouse entering and leaving, and the panel answers with a new caption colour
// and a redrawn button. ExpandedHeigth links the two states: it is taken while the panel is
// expanded and at rest, and read back when the panel expands again.
TZQPanel::TZQPanel(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TZQPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TZQPanel::setBackground(const QColor &c)
{
    m_background = c;
    update();
}

void TZQPanel::setTextColor(const QColor &c)
{
    m_textColor = c;
    update();
}

void TZQPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Set before the signal goes out, because updateHover reads it through headerTextColor to pick
    // the colour.
    MouseIsHovering = true;
    update();
    Q_EMIT mouseHitStatusChanged();
}

void TZQPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    MouseIsHovering = false;
    update();
    Q_EMIT mouseHitStatusChanged();
}

void TZQPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the header cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

// With a header 22 high and a caption 80 wide this asks for 80 + 44 + 4 = 128 pixels.
QSize TZQPanel::minimumSizeHint() const
{
    // The caption stays clear of the button at the right, and centred: a button's room each side.
    return {fontMetrics().horizontalAdvance(m_caption) + 2 * height() + 4, height()};
}

void TZQPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background.isValid() ? m_background : palette().color(QPalette::Button));
    QFont f = font();
    f.setUnderline(MouseIsHovering);
    p.setFont(f);
    p.setPen(m_textColor.isValid() ? m_textColor : palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(height(), 0, -height(), 0), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}

TRollPanel::TRollPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    m_header = new TZQPanel(this);
    m_header->setObjectName(QStringLiteral("PanelHeader"));
    QFont bold = font();
    bold.setBold(true);
    // 22 pixels, or as high as the bold caption needs in a larger font.
    const int headerHeight = qMax(22, QFontMetrics(bold).height() + 6);
    m_header->setGeometry(0, 0, width(), headerHeight);
    m_header->setFixedHeight(headerHeight);
    m_header->setBackground(HeaderColor);
    m_header->setFont(bold);
    // The button handles its own mouse clicks, so one click toggles once although the header's
    // signal leads to the same slot.
    m_button = new QToolButton(m_header);
    m_button->setObjectName(QStringLiteral("PanelButton"));
    m_button->setAutoRaise(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setFont(bold);

    connect(m_header, &TZQPanel::clicked, this, &TRollPanel::toggle);
    connect(m_button, &QToolButton::clicked, this, &TRollPanel::toggle);
    connect(m_header, &TZQPanel::mouseHitStatusChanged, this, &TRollPanel::updateHover);
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        if (!m_captionSet)
            m_header->setCaption(QStringLiteral("Header_") + name);
    });
    m_header->setCaption(QStringLiteral("Header_"));
    // Replaces the initial 100 with the real height, so that a first collapse has something to
    // return to.
    ExpandedHeigth = height();
    updateButton();
    updateHover();
}

QSize TRollPanel::minimumSizeHint() const
{
    const QSize own = QFrame::minimumSizeHint();
    return {qMax(own.width(), m_header->minimumSizeHint().width()), own.height()};
}

void TRollPanel::setImageList(const QList<QIcon> &images)
{
    m_images = images;
    updateButton();
}

void TRollPanel::setCollapsedImage(int index)
{
    // The images have to be set before the index: with an empty list each index turns into -1,
    // which means the glyph.
    m_collapsedImage = (m_images.isEmpty() || index >= m_images.size()) ? -1 : index;
    updateButton();
}

void TRollPanel::setExpandedImage(int index)
{
    m_expandedImage = (m_images.isEmpty() || index >= m_images.size()) ? -1 : index;
    updateButton();
}

void TRollPanel::updateButton()
{
    const int index = m_state == rsExpanded ? m_expandedImage : m_collapsedImage;
    // Checked again here because setImageList can put in a shorter list after the index was
    // accepted.
    if (!m_images.isEmpty() && index >= 0 && index < m_images.size()) {
        m_button->setIcon(m_images[index]);
        m_button->setText({});
    } else {
        // The state's glyph, drawn in the header's text colour so it reads on the header.
        const int side = qMax(8, m_header->height() - 8);
        // Twice the pixels at a ratio of 2 keep the glyph sharp on dense screens, while drawing
        // still counts in logical units: a header 22 high gives a side of 14 and a pixmap of 28.
        QPixmap glyph(side * 2, side * 2);
        glyph.setDevicePixelRatio(2.0);
        glyph.fill(Qt::transparent);
        QPainter p(&glyph);
        p.setPen(headerTextColor());
        QFont f = m_button->font();
        f.setPixelSize(side);
        p.setFont(f);
        p.drawText(QRect(0, 0, side, side), Qt::AlignCenter,
                   m_state == rsExpanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        m_button->setIcon(QIcon(glyph));
        m_button->setIconSize(QSize(side, side));
        m_button->setText(m_state == rsExpanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
        m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    const int h = m_header->height();
    // A square as high as the header, at its right end; placed anew on each call because the
    // header's width changes with the panel.
    m_button->setGeometry(m_header->width() - h, 0, h, h);
}

QColor TRollPanel::headerTextColor() const
{
    // An invalid colour falls back to black or white by the header's lightness: cream has (255 +
    // 240) / 2 = 247, so the text is black.
    const QColor c = m_header->MouseIsHovering ? HoverTextColor : HeaderTextColor;
    if (c.isValid())
        return c;
    return HeaderColor.isValid() && HeaderColor.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

void TRollPanel::updateHover()
{
    m_header->setTextColor(headerTextColor());
    updateButton();
}

void TRollPanel::FollowSkin()
{
    applySkin();
    // A second connection would run applySkin twice at each change of skin.
    if (m_followsSkin)
        return;
    m_followsSkin = true;
    connect(&SkinManager(), &TSpTBXSkinManager::skinChanged, this, &TRollPanel::applySkin);
}

void TRollPanel::applySkin()
{
    const bool plain = SkinManager().CurrentSkin().HasNoColours();
    // SetSkin puts the new palette in place before it emits skinChanged, so this already reads the
    // new colours.
    const QPalette skin = QApplication::palette();
    HeaderColor = plain ? DefaultHeaderColor() : skin.color(QPalette::Active, QPalette::Button);
    HeaderTextColor = plain ? QColor(Qt::black) : skin.color(QPalette::Active, QPalette::ButtonText);
    m_header->setBackground(HeaderColor);
    updateHover();
}

void TRollPanel::SetHeaderCaption(const QString &caption)
{
    // From now on a change of object name leaves the caption alone.
    m_captionSet = true;
    m_header->setCaption(caption);
    updateGeometry();
}

void TRollPanel::setHeaderHeight(int height)
{
    m_header->setFixedHeight(height);
    updateButton();
}

void TRollPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        QFont bold = font();
        bold.setBold(true);
        m_header->setFont(bold);
        m_button->setFont(bold);
        updateGeometry();
    }
}

void TRollPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_header->setGeometry(0, 0, width(), m_header->height());
    // The heights passed through during a slide are not kept, or the panel would later expand to
    // one of them.
    if (m_state == rsExpanded && !isAnimating())
        ExpandedHeigth = height();
    updateButton();
}

void TRollPanel::toggle()
{
    SetRollState(m_state == rsExpanded ? rsCollapsed : rsExpanded);
    // Runs with the new state already set, though the slide may still be under way. A direct call
    // of SetRollState does not come here.
    if (OnHeaderClick)
        OnHeaderClick();
}

bool TRollPanel::isAnimating() const
{
    // The pointer clears itself when the finished animation is deleted.
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void TRollPanel::SetRollState(TRollpanelState state)
{
    if (state == m_state)
        return;
    // Collapsing in the middle of an expansion keeps the full height remembered before.
    if (m_state == rsExpanded && !isAnimating())
        ExpandedHeigth = height();
    m_state = state;
    updateButton();
    changeHeight();
}

void TRollPanel::setHeights(int panel, int parentHeight)
{
    resize(width(), panel);
    // Equal minimum and maximum fix the height, so a layout cannot give the panel another one.
    setMinimumHeight(panel);
    setMaximumHeight(panel);
    if (ApplyHeightVariationToParent && parentWidget())
        parentWidget()->resize(parentWidget()->width(), parentHeight);
}

void TRollPanel::changeHeight()
{
    // A slide under way ends where it is; the new one starts from the height reached.
    if (m_animation)
        m_animation->stop();
    m_header->setGeometry(0, 0, width(), m_header->height());
    const int headerBlock = m_header->height() + 4;
    // The parent changes by as much as the panel: if a panel of 126 collapses to 26 in a parent of
    // 300, the parent goes to 300 + 26 - 126 = 200.
    const int parentNow = parentWidget() ? parentWidget()->height() : 0;
    int panelTarget, parentTarget;
    if (m_state == rsCollapsed) {
        panelTarget = headerBlock;
        parentTarget = parentNow + panelTarget - height();
    } else {
        panelTarget = ExpandedHeigth;
        parentTarget = parentNow + panelTarget - height();
    }
    if (!RollAnimation) {
        setHeights(panelTarget, parentTarget);
        return;
    }
    // Both heights slide by the same amount; 100 pixels take about 100 ms.
    const int startPanel = height();
    auto *anim = new QVariantAnimation(this);
    m_animation = anim;
    anim->setStartValue(0);
    anim->setEndValue(panelTarget - startPanel);
    // A distance of 500 is held to 300 ms, and no distance at all still gives 1 ms.
    anim->setDuration(std::clamp(std::abs(panelTarget - startPanel), 1, 300));
    // The start heights are captured by value, since these locals are gone when the steps run.
    connect(anim, &QVariantAnimation::valueChanged, this,
            [=, this](const QVariant &v) { setHeights(startPanel + v.toInt(), parentNow + v.toInt()); });
    connect(anim, &QVariantAnimation::finished, this, [=, this] { setHeights(panelTarget, parentTarget); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace qb
