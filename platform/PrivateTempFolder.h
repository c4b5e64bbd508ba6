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

// Whether `path` names an entry directly inside the private temporary folder.
bool isInPrivateTempFolder(const QString &path);

} // namespace qb
