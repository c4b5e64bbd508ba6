// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ToolBarOverflow.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace qb
{

namespace
{

// Finds the overflow button of Qt tool bars by its object name, draws its chevron in the palette's
// colour and corrects its place. One entry point only paints; the other two attach an event filter
// to the button as its child, so the filter goes when the button does. Neither filter acts inside
// the event it sees: both queue their work, which lets the style change or layout pass finish
// first.
const QString overflowButtonName = QStringLiteral("qt_toolbar_ext_button");
const QString keeperName = QStringLiteral("qbOverflowChevronKeeper");
const QString placerName = QStringLiteral("qbOverflowButtonPlacer");

void paintChevron(QToolButton *button)
{
    // The pixmap measures 12 x 12 logical units: at a ratio of 2 it holds 24 x 24 pixels, while
    // the strokes below keep the same coordinates.
    const qreal dpr = button->devicePixelRatioF();
    QPixmap pm(QSize(12, 12) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(button->palette().color(QPalette::ButtonText), 1.5));
    for (qreal x : {2.0, 6.5}) {
        p.drawLine(QPointF(x, 2.5), QPointF(x + 3.5, 6));
        p.drawLine(QPointF(x + 3.5, 6), QPointF(x, 9.5));
    }
    p.end();
    button->setIcon(QIcon(pm));
}

// Draws the chevron again after the button took a new palette or style (the style's own icon
// may come back with a new style).
class TOverflowChevronKeeper : public QObject
{
public:
    explicit TOverflowChevronKeeper(QToolButton *button) : QObject(button), m_button(button)
    {
        setObjectName(keeperName);
        button->installEventFilter(this);
        paintChevron(button);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::Show:
            // The filter runs before the button handles the event, so an icon set during that
            // handling would replace one painted here. The queued call paints afterwards, and is
            // dropped if the keeper is gone.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_button)
                        paintChevron(m_button);
                },
                Qt::QueuedConnection);
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QToolButton> m_button;
};

// Lays the bar out again, once the pass that moved its overflow button has returned, when the
// button is not right of every control the bar shows.
class TOverflowButtonPlacer : public QObject
{
public:
    TOverflowButtonPlacer(QToolBar *bar, QToolButton *button) : QObject(button), m_bar(bar), m_button(button)
    {
        setObjectName(placerName);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Several moves within one pass lead to a single check.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Show) && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        // Cleared before the test, so that a move caused by the new layout can queue another
        // check.
        m_queued = false;
        if (!m_bar || !m_button || !m_button->isVisible() || !m_bar->layout())
            return;
        // right() is the last pixel inside: with the button at x 200, a control 50 wide at 150
        // ends at 199 and passes, one 60 wide ends at 209 and forces a new layout.
        for (QWidget *w : m_bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w != m_button && !w->isWindow() && w->isVisible() && w->geometry().right() >= m_button->x()) {
                m_bar->layout()->invalidate();
                return;
            }
    }

    QPointer<QToolBar> m_bar;
    QPointer<QToolButton> m_button;
    bool m_queued = false;
};

} // namespace

void PaintOverflowChevrons(QWidget *root)
{
    for (auto *button : root->findChildren<QToolButton *>(overflowButtonName))
        paintChevron(button);
}

void KeepOverflowChevronInSkin(QToolBar *bar)
{
    auto *button = bar->findChild<QToolButton *>(overflowButtonName, Qt::FindDirectChildrenOnly);
    // The keeper's object name marks a button already served, so repeated calls add no second
    // filter; a bar without the button is left alone.
    if (button && !button->findChild<QObject *>(keeperName, Qt::FindDirectChildrenOnly))
        new TOverflowChevronKeeper(button);
}

void KeepOverflowButtonAtTheEnd(QToolBar *bar)
{
    auto *button = bar->findChild<QToolButton *>(overflowButtonName, Qt::FindDirectChildrenOnly);
    if (button && !button->findChild<QObject *>(placerName, Qt::FindDirectChildrenOnly))
        new TOverflowButtonPlacer(bar, button);
}

} // namespace qb
