// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmDiff/DiffThemeColors.h"

#include "common/SpTBXSkinsHelper.h"

#include <QPalette>
#include <cstdlib>

namespace qb {

// Gathers the row colours of a compare view, either from a QPalette or from skin roles, and
// corrects text that would not read on its background. Both sources fill the struct by position,
// so their order must follow the field order: background before text for normal, focused and
// selected rows.
TDiffThemeColors TDiffThemeColors::fromPalette(const QPalette &pal)
{
    return {pal.color(QPalette::Base),      pal.color(QPalette::Text),
            pal.color(QPalette::AlternateBase), pal.color(QPalette::Text),
            pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText)};
}

QColor readableTextOn(const QColor &background, const QColor &text)
{
    // Lightness apart by less than this, text is hard to read or invisible.
    constexpr int MinLightnessGap = 100;
    if (text.isValid() && std::abs(text.lightness() - background.lightness()) >= MinLightnessGap)
        return text;
    // Text of lightness 150 on a background of 200 is only 50 apart, so it becomes black; an
    // invalid text colour also ends here.
    return background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

TDiffThemeColors TDiffThemeColors::readable() const
{
    TDiffThemeColors c = *this;
    c.Text = readableTextOn(BackGround, Text);
    c.FocusedText = readableTextOn(FocusedBackGround, FocusedText);
    c.SelectedText = readableTextOn(SelectedBackground, SelectedText);
    return c;
}

TDiffThemeColors TDiffThemeColors::fromSkin()
{
    return {GetSkinRoleQColor(1), GetSkinRoleQColor(0), GetSkinRoleQColor(5),
            GetSkinRoleQColor(4), GetSkinRoleQColor(3), GetSkinRoleQColor(2)};
}

} // namespace qb
