// SPDX-License-Identifier: GPL-3.0-or-later
// What the 7-Zip engine leaves out of some archives, found by reading the archive file itself:
// members of an ar archive (a .deb's "debian-binary"), the Rock Ridge tree of an ISO image that
// also has a Joliet tree (the engine reads the Joliet one: no links, no Unix modes), and which
// files of an ISO image are compressed (the engine gives their compressed data), and the Unix
// modes of lha entries (which alone tell a link from a name holding "|").
#pragma once

#include <QHash>
#include <QList>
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

// A file or folder of the Rock Ridge tree of an ISO image that its Joliet tree (the one the
// engine reads) lacks or names otherwise: its Rock Ridge path, and its Joliet path where the
// Joliet tree has it under another name (cut to Joliet's 64 characters, or with characters
// Joliet cannot hold replaced); empty where the Joliet tree lacks it (a path longer than Joliet
// allows). A folder the Joliet tree lacks is told by the files below it, or itself when empty.
struct IsoJolietGap {
    QString path;
    QString jolietPath;
};

// What the Joliet tree of the ISO image `path` lacks against its Rock Ridge tree, in the Rock
// Ridge tree's order; links and special files are not looked for (Joliet holds none). Empty
// when the image has not both trees.
QList<IsoJolietGap> isoJolietGaps(const QString &path);

// The Unix mode of each entry of the lha archive `path`, in the archive's order, as LHa for UNIX
// keeps it (the level 0 "U" extension, the level 1 and 2 extended header 0x50); 0 for an entry
// without one. Empty when the file holds no lha headers from its start.
QList<quint32> lhaUnixModes(const QString &path);

} // namespace qb
