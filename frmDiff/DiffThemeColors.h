// SPDX-License-Identifier: GPL-3.0-or-later
// The colours both compare frames take from the palette or the skin for their rows.
#pragma once

#include <QColor>

class QPalette;

namespace qb {

// A text colour that reads on `background`: `text` itself when it stands out enough, else black
// or white.
QColor readableTextOn(const QColor &background, const QColor &text);

struct TDiffThemeColors {
    QColor BackGround, Text, FocusedBackGround, FocusedText, SelectedBackground, SelectedText;

    static TDiffThemeColors fromPalette(const QPalette &pal);
    // The current skin's role colours.
    static TDiffThemeColors fromSkin();
    // These colours with every text colour that would not stand out from its background (a skin
    // may give both the same colour) replaced by black or white, whichever reads on it.
    TDiffThemeColors readable() const;
};

} // namespace qb
