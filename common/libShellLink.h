// SPDX-License-Identifier: GPL-3.0-or-later
// Shell links on this system: a plain shortcut is a symbolic link; a shortcut with arguments, a
// working folder, an icon or a description is a .desktop file (Type=Application, or Type=Link
// for a URL or a virtual folder); ".url" files keep their [InternetShortcut] format. All of them
// read back as shell links. Reading never shows a window.
#pragma once

#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QString>

namespace qb {

struct TShellLinkInfo {
    QString PathName;
    QString Arguments;
    QString Description;
    QString WorkingDirectory;
    QString IconLocation;
    qint32 IconIndex = 0;
    qint32 ShowCmd = 1;       // SW_SHOWNORMAL
    quint16 HotKey = 0;
    ItemIdList PIDL;          // the target; nil when it does not exist (any more)
    bool UsePIDLWhenSet = false;
};

// Creates a shortcut to `targetPidl` at `linkFile`: a symbolic link, or a .desktop file when a
// description is given (".desktop" is added to the name when missing). A ".lnk" ending is
// dropped. Never replaces an existing file. False with `error` on failure.
bool CreateShellLink(const PIDL &targetPidl, const QString &description, const QString &linkFile,
                     QString *error = nullptr);
// Writes a full shortcut (program, arguments, working folder, icon, description) as a .desktop
// file, or a plain symbolic link when it has nothing but a target path.
bool CreateShellLinkFromInfo(const TShellLinkInfo &info, const QString &linkFile, QString *error = nullptr);
// Writes a ".url" file for an address.
bool CreateUrlShortcut(const QString &url, const QString &linkFile, QString *error = nullptr);

// True for the files that read back as shortcuts (symbolic links, .desktop and .url files).
bool IsShellLinkFile(const QString &path);
bool GetShellLinkInfo(const QString &linkFile, TShellLinkInfo &info);
QString GetShellLinkTargetPath(const QString &linkFile);
PIDL GetShellLinkTargetPIDL(const QString &linkFile);
// The desktop's place that an address of the desktop names ("trash:///", also written "trash:",
// "trash:/" or "TRASH://"; "computer:///", "network:///"); nil for any other text.
PIDL DesktopPlaceOfAddress(const QString &address);
PIDL GetShellLinkTargetPIDLOfItem(const PIDL &fullPidl);
PIDL GetShellLinkTargetPIDLOfChild(const IShellFolder &parentFolder, const PIDL &childPidl);

} // namespace qb
