// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop entries (.desktop files) and the applications registered for MIME types
// (mimeapps.list and the applications folders of XDG_DATA_HOME / XDG_DATA_DIRS), and the start
// of a program from an argument list. What "open", "open with" and shortcuts stand on.
#pragma once

#include <QString>
#include <QStringList>

namespace qb {

struct DesktopEntry {
    QString filePath;           // the .desktop file
    QString id;                 // its desktop-file id ("org.example.App.desktop")
    QString type;               // "Application", "Link", "Directory"
    QString name;
    QString genericName;
    QString comment;
    QString exec;               // Exec= as written (field codes kept)
    QString tryExec;
    QString icon;
    QString url;                // Type=Link
    QString workingDirectory;   // Path=
    QStringList mimeTypes;
    bool terminal = false;
    bool noDisplay = false;
    bool hidden = false;
    bool isValid() const { return !type.isEmpty(); }
};

// Reads the [Desktop Entry] group; false when the file cannot be read or has no such group.
bool readDesktopEntry(const QString &filePath, DesktopEntry &out);
// Writes a desktop entry (atomically, never replacing an existing file unless `replace`).
bool writeDesktopEntry(const QString &filePath, const DesktopEntry &entry, bool replace, QString *error = nullptr);
// Writes a small file whole: the bytes go to a new file beside `path` that then takes the name,
// so a reader never sees half a file. Without `replace` an existing item keeps its name and the
// write fails. False with `error` (the errno text) on failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool replace, QString *error);
// The value escapes of desktop entries (\s \n \t \r \\).
QString desktopEntryUnescape(const QString &value);
QString desktopEntryEscape(const QString &value);

// The applications folders, most important first.
QStringList applicationDirs();
// The applications a user may choose from: every Type=Application entry of the applications
// folders, each desktop-file id once (the folder that comes first in XDG order decides, so its
// NoDisplay or Hidden entry also hides the same id further down), without NoDisplay or Hidden
// entries and without files that cannot be read (which hide nothing). In folder order, then by path.
QList<DesktopEntry> listInstalledApplications();
// The desktop-file id of a file below an applications folder ("kde/app.desktop" -> "kde-app.desktop").
QString desktopFileId(const QString &applicationsDir, const QString &filePath);
// The .desktop file of an id; empty when none is installed.
QString findDesktopFile(const QString &id);
// The default application for a MIME type (its own, then its parents'); invalid when none.
DesktopEntry defaultApplicationFor(const QString &mimeType);
// The applications registered for a MIME type, the default first; each id once.
QList<DesktopEntry> applicationsFor(const QString &mimeType);

// Splits an Exec= value into its words (the quoting of the desktop-entry format); false when
// the quoting is broken.
bool splitExec(const QString &exec, QStringList &words);
// The argument list that starts `entry` for `files` (paths or URLs); empty when Exec is broken.
QStringList execArguments(const DesktopEntry &entry, const QStringList &files);

// Starts `arguments[0]` with the rest as its arguments (never through a shell), detached.
// False with `error` when it cannot start; `errorCode` receives the errno value (ENOENT when the
// program is not found, EACCES when it may not be run).
bool startProgram(const QStringList &arguments, const QString &workingDirectory, QString *error = nullptr,
                  int *errorCode = nullptr);
// The absolute path of a program name looked up in PATH; the name itself when it has a "/".
QString findProgram(const QString &program);

} // namespace qb
