// SPDX-License-Identifier: GPL-3.0-or-later
// Entry facts for archiving: one statx per entry, never following a symbolic link, with the
// attribute word the archive engine keeps for this system (Windows bits, 0x8000, and the Unix
// mode in the high 16 bits).
#pragma once

#include "platform/ShellTypes.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace qb::findentries
{

// The engine's mark of an attribute word that carries a Unix mode in its high 16 bits.
constexpr quint32 UnixModeExtension = 0x8000;

struct FoundEntry {
    QString name;           // the last component (lossless)
    quint32 attributes = 0; // Windows bits | 0x8000 | mode << 16
    quint32 mode = 0;       // st_mode of the entry itself
    qint64 size = 0;        // 0 for folders; a link's size is its target's length
    FILETIME creationTime;
    FILETIME lastWriteTime;
    quint32 uid = 0; // the owner
    quint32 gid = 0; // and the group
    bool isFolder() const;
    bool isLink() const;
};

// Facts of `path` itself. False when it does not exist or cannot be read (`err` set).
bool entryOf(const QString &path, FoundEntry &out, int *err = nullptr);
// Every entry of `folder` except "." and "..", in the order the kernel gives; 0 or errno.
int listFolder(const QString &folder, const std::function<void(const FoundEntry &)> &sink);
// The target text of a symbolic link (empty on failure).
QByteArray linkTarget(const QString &path);

// The names of a user and of a group as the system knows them; empty when it knows none.
QString userNameOf(quint32 uid);
QString groupNameOf(quint32 gid);
// The user and the group of this process (what its new files get).
quint32 processUid();
quint32 processGid();

// Windows attribute word for a Unix mode and name (what the engine stores for this system).
quint32 attributesOfMode(quint32 mode, const QString &name);

} // namespace qb::findentries
