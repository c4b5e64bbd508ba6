// SPDX-License-Identifier: GPL-3.0-or-later
// The application's style, with its standard icons read only when one is first drawn.
#include "common/DeferredIconStyle.h"

#include "common/MenuItemMarks.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <optional>

namespace qb {

namespace {

// A standard icon of a style, read from the style when first drawn or measured by its files.
class DeferredStandardIcon final : public QIconEngine
{
public:
    DeferredStandardIcon(const QStyle *style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}

    QIconEngine *clone() const override { return new DeferredStandardIcon(*this); }
    QString key() const override { return QStringLiteral("qb.deferredStandardIcon"); }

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
        if (!m_read) {
            // The style that made it, or the application's one when that was replaced since.
            const QStyle *style = m_style ? m_style.data() : QApplication::style();
            const auto *deferring = qobject_cast<const QProxyStyle *>(style);
            const QStyle *reader = deferring ? deferring->baseStyle() : style;
            m_read = reader ? reader->standardIcon(m_which) : QIcon();
        }
        return *m_read;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QIcon> m_read;
};

} // namespace

TDeferredIconStyle::TDeferredIconStyle(QStyle *base) : QProxyStyle(base) {}

QIcon TDeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *, const QWidget *) const
{
    return QIcon(new DeferredStandardIcon(this, standardIcon));
}

void TDeferredIconStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (element == CE_MenuItem && DrawMenuItemWithMark(baseStyle(), option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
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
