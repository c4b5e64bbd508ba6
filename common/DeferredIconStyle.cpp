// SPDX-License-Identifier: GPL-3.0-or-later
// The application's style, with its standard icons read only when one is first drawn.
#include "common/DeferredIconStyle.h"

#include "common/MenuItemMarks.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <functional>
#include <optional>
#include <utility>

namespace qb {

namespace {

// An icon read when first drawn or measured by its files.
class DeferredIconEngine final : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> read) : m_reader(std::move(read)) {}

    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("qb.deferredIcon"); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    // Layouts ask for the size an icon takes in a box: the box, as long as nothing was read.
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_read ? m_read->actualSize(size, mode, state) : size;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return m_read && m_read->isNull(); }

private:
    QIcon &icon()
    {
        if (!m_read)
            m_read = m_reader();
        return *m_read;
    }

    std::function<QIcon()> m_reader;
    std::optional<QIcon> m_read;
};

} // namespace

TDeferredIconStyle::TDeferredIconStyle(QStyle *base) : QProxyStyle(base) {}

QIcon DeferredIcon(std::function<QIcon()> read)
{
    return QIcon(new DeferredIconEngine(std::move(read)));
}

QIcon TDeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *, const QWidget *) const
{
    // Read from the style that made it, or the application's one when that was replaced since.
    return DeferredIcon([made = QPointer<const QStyle>(this), standardIcon] {
        const QStyle *style = made ? made.data() : QApplication::style();
        const auto *deferring = qobject_cast<const QProxyStyle *>(style);
        const QStyle *reader = deferring ? deferring->baseStyle() : style;
        return reader ? reader->standardIcon(standardIcon) : QIcon();
    });
}

void TDeferredIconStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (element == CE_MenuItem && DrawMenuItemWithMark(baseStyle(), option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TDeferredIconStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    // The base style frames a check box in a shade darker than the window: on the dark field of
    // a dark skin that frame all but vanishes, and an empty box with it. There the frame takes a
    // shade of the text instead.
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) && option
        && option->palette.color(QPalette::Base).lightness() < 128) {
        const auto draw = [&](auto readable) {
            readable.palette.setColor(QPalette::Window, option->palette.color(QPalette::Text));
            QProxyStyle::drawPrimitive(element, &readable, painter, widget);
        };
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
            draw(*item);
        else if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            draw(*button);
        else
            draw(*option);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QString ApplicationStyleName()
{
    const QStyle *style = QApplication::style();
    if (const auto *deferring = qobject_cast<const TDeferredIconStyle *>(style))
        style = deferring->baseStyle();
    return style ? style->name() : QString();
}

bool SetApplicationStyle(const QString &name)
{
    QStyle *base = QStyleFactory::create(name);
    if (!base)
        return false;
    QApplication::setStyle(new TDeferredIconStyle(base));
    return true;
}

} // namespace qb
