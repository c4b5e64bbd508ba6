// SPDX-License-Identifier: GPL-3.0-or-later
// The window manager's "show the desktop" (the freedesktop window-manager hints'
// _NET_SHOWING_DESKTOP), under X11. Elsewhere, or with a window manager that does not offer it,
// there is none.
#pragma once

namespace qb {

// The window manager says it offers "show the desktop".
bool CanShowDesktop();
// Asks the window manager to show the desktop (its windows are set aside) or to bring them back;
// false when it offers no such thing.
bool SetShowingDesktop(bool show);
// The window manager shows the desktop now.
bool IsShowingDesktop();

} // namespace qb
