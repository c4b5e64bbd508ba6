// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what a widget painted: its colours, counted over the picture.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>

namespace qbtest {

// The colour most of the picture's pixels have (every pixel counted): what it is drawn on.
inline QColor commonestColourOfEveryPixel(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            best = it.key(), most = it.value();
    return QColor::fromRgb(best);
}

} // namespace qbtest
