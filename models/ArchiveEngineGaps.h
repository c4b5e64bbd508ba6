// SPDX-License-Identifier: GPL-3.0-or-later
// What the 7-Zip engine leaves out of some archives, found by reading the archive file itself:
// members of an ar archive (a .deb's "debian-binary"), the Rock Ridge tree of an ISO image that
// also has a Joliet tree (the engine reads the Joliet one: no links, no Unix modes), and which
// files of an ISO image are compressed (the engine gives their compressed data).
#pragma once

#include <QHash>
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

// The paths of the files of the ISO 9660 image `path` whose Rock Ridge entry marks them compressed
// with zisofs ("ZF"), under every name the image gives them: the Rock Ridge name, the ISO 9660 name
// (without its ";1" and a trailing ".") and the Joliet name; each with the size it decodes to (the
// engine lists the compressed one). Empty when there are none.
QHash<QString, qint64> isoZisofsFiles(const QString &path);

} // namespace qb
