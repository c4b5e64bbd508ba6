// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's applications for a file type: the .desktop entries registered for a MIME type
// (mimeapps.list defaults and associations, then the mimeinfo.cache of each applications folder),
// and their command lines turned into argument lists.
#pragma once

#include <QString>
#include <QStringList>

namespace qb
{

struct TDesktopApp {
    QString Id;   // "org.gnome.gedit.desktop"
    QString Name; // shown name
    QString Icon; // icon name or path
    QString Exec; // the Exec line as written
    bool operator==(const TDesktopApp &o) const { return Id == o.Id; }
};

// The applications registered for `mimeType`, the default one first; hidden, no-display and
// removed associations left out.
QList<TDesktopApp> DesktopAppsForMimeType(const QString &mimeType);
// The entry of an application by its id; empty Id when there is none.
TDesktopApp DesktopAppById(const QString &id);
// The program and arguments that open `files` with `app` (Exec field codes expanded, no shell);
// empty when the Exec line cannot be parsed.
QStringList DesktopAppCommand(const TDesktopApp &app, const QStringList &files);
// The desktop's data folders, the user's first: $XDG_DATA_HOME (else ~/.local/share), then those
// of $XDG_DATA_DIRS (else /usr/local/share and /usr/share).
QStringList DesktopDataFolders();

} // namespace qb
