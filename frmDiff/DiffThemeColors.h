// The colours both compare frames take from the palette or the skin for their rows.
#pragma once

#include <QColor>

class QPalette;

namespace qb {

struct TDiffThemeColors {
    QColor BackGround, Text, FocusedBackGround, FocusedText, SelectedBackground, SelectedText;

    static TDiffThemeColors fromPalette(const QPalette &pal);
    // The current skin's role colours.
    static TDiffThemeColors fromSkin();
};

} // namespace qb
