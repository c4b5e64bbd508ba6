// SPDX-License-Identifier: GPL-3.0-or-later
// A tool bar's overflow button ("»") in the skin's colours.
#pragma once

class QToolBar;
class QWidget;

namespace qb
{

// The style draws the overflow button's chevron dark whatever the skin: the buttons of the tool
// bars under `root` get it drawn again in their palette's button text colour.
void PaintOverflowChevrons(QWidget *root);

// Keeps `bar`'s overflow button drawn in its skin's colours: now, and whenever its palette or the
// style changes (a skin chosen later, the bar moved onto another window).
void KeepOverflowChevronInSkin(QToolBar *bar);

// Keeps `bar`'s overflow button right of every control the bar shows. A bar laid out while a
// control it shows makes its parent resize it is laid out again inside that first pass, which then
// ends by putting the button where the smaller bar had its end, over the controls.
void KeepOverflowButtonAtTheEnd(QToolBar *bar);

} // namespace qb
