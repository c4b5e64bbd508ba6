// The user's private temporary folder "QBTmp": $XDG_RUNTIME_DIR/QBTmp, else /tmp/QBTmp-<uid>,
// mode 0700, refused when another user owns it or when it is not a real folder.
#pragma once

#include <QString>

namespace qb {

// The folder without trailing "/", made when missing; empty when it cannot be used.
QString privateTempFolder();

// Whether `path` names an entry directly inside the private temporary folder.
bool isInPrivateTempFolder(const QString &path);

} // namespace qb
