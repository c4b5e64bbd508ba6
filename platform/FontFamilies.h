// Font families as the machine's font configuration resolves them.
#pragma once

#include <QString>

namespace qb {

// The installed family that stands for `family`: the family itself when the machine has it,
// else the first of the substitutes the font configuration lists for it (metric-compatible
// aliases first, then the generic families) that is installed; empty when none is. Asks the
// configuration's substitution rules only, never sorts every installed font as a fallback search
// does, so that a missing family (a Windows font name kept in the settings) costs little.
QString InstalledFontFamilyFor(const QString &family);

} // namespace qb
