// SPDX-License-Identifier: GPL-3.0-or-later
// Dark mode of the desktop: whether the user prefers dark applications, and the dark or light
// theme of a window. The desktop's preference comes from the settings portal
// (org.freedesktop.appearance color-scheme) when a session bus answers, else from the lightness
// of the desktop's palette. Title bars are drawn by the window manager and follow the desktop.
#pragma once

#include <QString>

class QWidget;

namespace qb
{

// True once InitDarkMode ran: windows can be given a dark theme (through the skin's palette).
extern bool DarkModeSupported;

// Reads the desktop's preference once (the program's start calls it; later calls do nothing).
void InitDarkMode();
// The desktop's preference for dark applications, as read by InitDarkMode (read now if needed).
bool ShouldAppsUseDarkMode();
// Re-reads the preference (tests, and a desktop that changed its scheme).
bool ReadDesktopDarkPreference();
bool IsHighContrast();

bool AllowWindowDarkMode(QWidget *Window, bool Allow);
void AllowAppDarkMode(bool Allow);
// Title bars belong to the window manager here: nothing to do.
void SetTitleBarDark(QWidget *Window, bool Dark);
// The dark palette when the current skin is "Dark" and not ForceLight, else the light one.
void SetWindowDarkTheme(QWidget *Handle, const QString &SubAppName = {}, bool ForceLight = false);

// The skin to start with: the remembered one when it exists, else "Dark" when the desktop
// prefers dark applications, else "Default".
QString ChooseStartupSkin(const QString &LastTheme);

} // namespace qb
