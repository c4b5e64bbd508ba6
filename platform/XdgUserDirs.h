// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop user folders (Desktop, Templates, ...) as user-dirs.dirs names them.
#pragma once

#include <QString>

namespace qb {

// The folder of XDG_<name>_DIR (name as "TEMPLATES", "DESKTOP", ...) from
// $XDG_CONFIG_HOME/user-dirs.dirs, "$HOME" expanded, without a trailing "/"; empty when the file
// does not name it or names a relative path.
QString xdgUserDir(const QString &name);

// The templates folder: XDG_TEMPLATES_DIR, else ~/Templates. Empty when it is set to the home
// folder itself, which the standard uses to switch templates off.
QString xdgTemplatesDir();

} // namespace qb
