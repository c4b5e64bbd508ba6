// SPDX-License-Identifier: GPL-3.0-or-later
// The skin a role's window draws in.
#pragma once

#include "common/QuillbarrowSetting.h"

#include <QString>

namespace qb {

// The skin named on the role's command line, else the one the user last chose in the file
// manager (LastTheme, read by LoadSettings): a role started from the desktop, without a skin
// name, looks like the file manager.
inline QString RoleSkinName(const QString &named)
{
    return named.isEmpty() ? LastTheme : named;
}

} // namespace qb
