// SPDX-License-Identifier: GPL-3.0-or-later
// The user's private temporary folder "QBTmp": $XDG_RUNTIME_DIR/QBTmp, else /tmp/QBTmp-<uid>,
// mode 0700, refused when another user owns it or when it is not a real folder. A process that
// finds it refused makes a folder of its own, /tmp/QBTmp-<uid>-XXXXXX, which the processes it
// starts take over.
#pragma once

#include <QString>
#include <QStringList>

namespace qb {

// The folder without trailing "/", made when missing; empty when it cannot be used.
QString privateTempFolder();

// The private temporary folders that processes of the user `uid` may be using, as a process that
// runs as root for that user finds them (never made, never changed): /run/user/<uid>/QBTmp (the
// runtime folder of a login session), then /tmp/QBTmp-<uid>, then the folders its processes made
// in their place; only those that exist as real folders of that user that no one else may
// enter. For the process's own user: privateTempFolder().
QStringList privateTempFoldersOf(uint uid);

// A new folder, private to the user, for a copy too big for the RAM-backed temporary folder (an
// archive inside an archive, the tar of a compressed tar): below $XDG_CACHE_HOME/Quillbarrow/Copies
// (~/.cache by default), on disk, mode 0700, named after this process. Folders that ended
// processes left there are removed on the way. Empty when it cannot be made: `refusal` says
// where and why.
struct PrivateFolderRefusal {
    QString folder;       // the folder that could not be had
    int error = 0;        // the system's reason (errno)
    qint64 owner = -1;    // when another user's entry stands in its place: that user's id
    bool link = false;    // and whether that entry is a symbolic link
    QString linkTarget;   // where the link leads
};
QString newPrivateCopyFolder(PrivateFolderRefusal *refusal = nullptr);

// Whether `path` names an entry directly inside the private temporary folder.
bool isInPrivateTempFolder(const QString &path);

// Removes what this user's processes that no longer run left behind: their servers' sockets
// ("QB_" + the process id) in the private temporary folders, and the folders of their own that
// processes made when the usual one was taken, once no running process has its server there and
// the folder has not changed for `quietSeconds` (a process that has just made one has not
// started its server yet). The folder this process uses is kept. And the copy folders that ended
// processes left below the folder of the copies (see newPrivateCopyFolder), which is never made
// here and is left alone unless it is the user's own.
void RemoveLeftoversOfEndedProcesses(int quietSeconds = 60);

} // namespace qb
