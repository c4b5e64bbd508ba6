#include "frmDiff/DiffThemeColors.h"

#include "common/SpTBXSkinsHelper.h"

#include <QPalette>

namespace qb {

TDiffThemeColors TDiffThemeColors::fromPalette(const QPalette &pal)
{
    return {pal.color(QPalette::Base),      pal.color(QPalette::Text),
            pal.color(QPalette::AlternateBase), pal.color(QPalette::Text),
            pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText)};
}

TDiffThemeColors TDiffThemeColors::fromSkin()
{
    return {GetSkinRoleQColor(1), GetSkinRoleQColor(0), GetSkinRoleQColor(5),
            GetSkinRoleQColor(4), GetSkinRoleQColor(3), GetSkinRoleQColor(2)};
}

} // namespace qb
