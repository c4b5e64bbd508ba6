// SPDX-License-Identifier: GPL-3.0-or-later
// The roles of the one executable: which first argument starts which main form.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace qb {

// Creates the role's main form and runs the event loop until it closes; the result is the
// process's exit status. `arguments` are the process arguments, the program at index 0.
using RoleMain = int (*)(const QStringList &arguments);

enum class RoleKind { Viewer, Compare, Operation, Hash, FileManager };

struct TRoleEntry {
    const char *Switch;     // compared without regard to case; nullptr on the last row (anything)
    int MinCount;           // arguments (the program not counted) needed before the switch is compared
    const char *TitleKey;   // catalogue key of the application title, or nullptr
    const char *FixedTitle; // the title when there is no catalogue key
    RoleKind Kind;
    RoleMain Main;          // nullptr while the role's main form is not part of this build
};

extern const std::array<TRoleEntry, 6> RoleTable;

// The row that the process arguments select (`arguments` without the program).
const TRoleEntry &FindRole(const QStringList &arguments);

// The title the role gives the application.
QString RoleTitle(const TRoleEntry &role);

} // namespace qb
