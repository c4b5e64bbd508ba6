// SPDX-License-Identifier: GPL-3.0-or-later
// The marks of checkable menu items, drawn to stand out from the menu in every skin: a box (or a
// round for one of a group) that shows empty when the item is off and ticked (filled) when it is
// on, and a frame around the picture of an item that has one while it is on. Fusion draws these
// in shades of the menu's own colour, which all but vanish on a dark menu, and marks a picture
// with a faint sunken panel only.
#pragma once

class QPainter;
class QStyle;
class QStyleOption;
class QWidget;

namespace qb
{

// Draws a menu item through `base` and its mark over it; false (nothing drawn) when `option` is
// not a checkable item of a menu or `base` is not Fusion, whose layout the marks follow.
bool DrawMenuItemWithMark(const QStyle *base, const QStyleOption *option, QPainter *painter, const QWidget *widget);

} // namespace qb
