// SPDX-License-Identifier: GPL-3.0-or-later
// What the 7-Zip engine leaves out of some archives, found by reading the archive file itself:
// members of an ar archive (a .deb's "debian-binary"), and the Rock Ridge tree of an ISO image
// that also has a Joliet tree (the engine reads the Joliet one: no links, no Unix modes).
#pragma once

#include <QString>
#include <QStringList>

namespace qb
{

// The member names of the ar archive `path` (a .deb), in their order, without the archive's own
// tables ("/", "//", "__.SYMDEF"); empty when the file is no ar archive or cannot be read.
QStringList arMemberNames(const QString &path);

// Whether the ISO 9660 image `path` carries Rock Ridge records (Unix modes and links) and also a
// Joliet tree.
bool isoHasRockRidgeAndJoliet(const QString &path);

} // namespace qb
