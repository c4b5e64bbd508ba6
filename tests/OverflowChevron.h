// SPDX-License-Identifier: GPL-3.0-or-later
// A tool bar's overflow button ("»") as the user sees it against the bar.
#pragma once

#include <QImage>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace qb::test {

inline QToolButton *overflowButton(QToolBar *bar)
{
    return bar ? bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")) : nullptr;
}

// How far the chevron's drawn pixels stand out from the bar's background (lightness, 0 to 255):
// the strongest difference, so a chevron that shows anywhere counts.
inline int chevronStandsOut(QToolBar *bar)
{
    QToolButton *button = overflowButton(bar);
    if (!button)
        return 0;
    const QImage icon = button->icon().pixmap(12).toImage();
    const int background = bar->palette().color(QPalette::Window).lightness();
    int strongest = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (const QColor c = icon.pixelColor(x, y); c.alpha() > 200)
                strongest = std::max(strongest, std::abs(c.lightness() - background));
    return strongest;
}

} // namespace qb::test
