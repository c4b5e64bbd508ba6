// SPDX-License-Identifier: GPL-3.0-or-later
// Skin colours for owner-drawn lists and panels, the theme of a whole widget tree, and pixel
// scaling for sizes given at 96 dpi.
#pragma once

#include "common/SpTBXSkins.h"

#include <QColor>
#include <QSet>
#include <QString>

class QWidget;

namespace qb
{

// The colour of a numbered role (0 text, 1 background, 2 selected text, 3 selection background,
// 4 focused text, 5 focused background, 6 compressed files, 7 odd lines, 8 hot button text,
// 9 button body, 10 button border, 11 panel body, 12 disabled button text) under the current
// skin, the user's colours or the system colours; clNone for an unknown role.
TColor GetSkinRoleColor(int Role, bool ForceSkin = false);
QColor GetSkinRoleQColor(int Role, bool ForceSkin = false);

bool IsDarkSkin();
bool IsDarkSkinName(const QString &name);

// WCAG 2 relative luminance of a colour (0 black to 1 white), and the contrast ratio of two
// colours (1 to 21; text reads well from 4.5).
double RelativeLuminance(const QColor &c);
double ContrastRatio(const QColor &a, const QColor &b);

// The colours of a marked row (a selected item, the cursor on one, a tree's current folder) as
// painted: its background stands out from the plain rows' `plain` background by 3:1 (what sets
// apart the parts of a view that must be told apart) and its text reads on it by 4.5:1. Colours
// that do are kept; a background that does not becomes the desktop's highlight, darkened or
// lightened away from `plain` as far as needed, and a text that does not, black or white.
struct MarkedColours {
    QColor text;
    QColor background;
};
MarkedColours StandingOut(const QColor &plain, const QColor &text, const QColor &background);

// The cursor on a selected row, told apart from the other selected rows (1.5:1 against their
// background `selection`): `cursor` when it already is, else the selection's colour moved away
// from the plain rows' `plain` (towards black beside light rows, white beside dark ones; the
// other way when that end is too near), its text black or white when it no longer reads.
MarkedColours CursorApartFromSelection(const QColor &plain, const MarkedColours &cursor, const QColor &selection);

// Applies the current skin's colours and theme to a control / to it and all its children.
void ApplyThemeToControl(QWidget *Control);
void ApplyThemeToControlTree(QWidget *Control);

// Dotted names of the panels whose colour the theme set (so a later skin recolours them).
extern QSet<QString> RecolouredPanels;

// A size given at 96 dpi in the program's pixels. Qt's device-independent pixels already are
// 96-dpi units, so sizes pass unchanged.
constexpr int DPIScaled(int n)
{
    return n;
}

} // namespace qb
