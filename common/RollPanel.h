// SPDX-License-Identifier: GPL-3.0-or-later
// A collapsible panel with a clickable header; collapsing and expanding slide the panel (and,
// when asked, its parent) with an animation on the event loop, never a nested loop.
#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <functional>

class QVariantAnimation;

namespace qb
{

enum TRollpanelState { rsExpanded = 0, rsCollapsed = 1 };

// A header that knows when the mouse is on it; underlines its caption then.
class TZQPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TZQPanel(QWidget *parent = nullptr);
    bool MouseIsHovering = false;
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    void setBackground(const QColor &c);
    // The caption's colour (the theme's text colour is made for its own backgrounds, not ours).
    void setTextColor(const QColor &c);
    QColor textColor() const { return m_textColor; }
    // Wide enough for the whole caption beside the panel's button.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void mouseHitStatusChanged();
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QColor m_background;
    QColor m_textColor;
};

class TRollPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TRollPanel(QWidget *parent = nullptr);

    // Images of the header button; an index of -1 shows a glyph instead.
    void setImageList(const QList<QIcon> &images);
    int CollapsedImage() const { return m_collapsedImage; }
    int ExpandedImage() const { return m_expandedImage; }
    void setCollapsedImage(int index);
    void setExpandedImage(int index);

    bool ApplyHeightVariationToParent = false;
    bool RollAnimation = true;
    // The height when expanded: follows the panel's own height while it is expanded.
    int ExpandedHeigth = 100;
    static QColor DefaultHeaderColor() { return QColor(0xFF, 0xFB, 0xF0); } // cream
    QColor HeaderColor = DefaultHeaderColor();
    // Invalid: a colour that reads on HeaderColor (dark on the cream header).
    QColor HeaderTextColor;
    QColor HoverTextColor = QColor(0x00, 0x66, 0xCC); // the hot-light colour of links
    std::function<void()> OnHeaderClick;

    TRollpanelState RollState() const { return m_state; }
    void SetRollState(TRollpanelState state);
    QString HeaderCaption() const { return m_header->caption(); }
    void SetHeaderCaption(const QString &caption);
    int HeaderHeight() const { return m_header->height(); }
    void setHeaderHeight(int height);
    bool isAnimating() const;
    // Never narrower than the header's caption needs.
    QSize minimumSizeHint() const override;

    // The header takes the skin's colours, now and at each change of skin: cream with dark text
    // in the desktop's own look, the skin's button colours in a skin of colours.
    void FollowSkin();

    TZQPanel *PanelHeader() const { return m_header; }
    QToolButton *PanelButton() const { return m_button; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void toggle();
    void updateButton();
    void updateHover();
    void applySkin();
    QColor headerTextColor() const;
    void changeHeight();
    void setHeights(int panel, int parent);

    TZQPanel *m_header = nullptr;
    QToolButton *m_button = nullptr;
    QList<QIcon> m_images;
    int m_collapsedImage = 0, m_expandedImage = 0;
    TRollpanelState m_state = rsExpanded;
    QPointer<QVariantAnimation> m_animation;
    bool m_captionSet = false; // until set, the caption is "Header_" + the panel's name
    bool m_followsSkin = false;
};

} // namespace qb
