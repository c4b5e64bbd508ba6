// SPDX-License-Identifier: GPL-3.0-or-later
// Whom the items a file operation creates belong to. A normal run creates them as its own user
// and nothing is changed. The elevated copy (root, started by pkexec for another user) works
// for the asking user: what it makes in a folder that user owns is given to that user, its
// recycled items go to that user's trash, and no copy carries a set-user-ID or set-group-ID bit
// unless it has both the source's owner and the source's group (as cp -a).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace qb::fileprim
{

struct AskingUser {
    quint32 uid = 0;
    quint32 gid = 0;
    QString home; // the user's home folder, from the password database
};

// The user the process works for when it runs elevated; none in a normal run.
std::optional<AskingUser> askingUser();
void setAskingUser(const std::optional<AskingUser> &user);
// Takes PKEXEC_UID when the process runs as root; answers whether an asking user is set.
bool takeAskingUserFromPkexec();

// The user whose trash receives recycled items: the asking user, else the process's user.
quint32 trashUserId();
// The asking user's home when set, else empty (the caller's own home stands).
QString askingUserHome();

// Who an item belongs to.
struct ItemOwners {
    quint32 uid = 0;
    quint32 gid = 0;
    bool operator==(const ItemOwners &) const = default;
};

// The permission bits a new item owned by `copy` gets from its source owned by `source`:
// set-user-ID and set-group-ID only where the new item has both the source's owner and group.
quint32 modeForNewItem(quint32 sourceMode, const ItemOwners &source, const ItemOwners &copy);

// A new file, open as `fd`, in `folder`: given to the asking user when that user owns the
// folder, then given the source's mode as modeForNewItem() allows. A source with a set-ID bit
// first has its group given to the copy where the process may (its own run, not one for an
// asking user). 0 or errno.
int settleNewFile(int fd, const QByteArray &folder, quint32 sourceMode, const ItemOwners &source);
// A new folder, link or fifo at `path` (never followed): given to the asking user when that user
// owns its folder. 0 or errno; nothing to do in a normal run.
int settleNewEntry(const QByteArray &path);
// The source's mode onto the existing item `path` (never through a link), as modeForNewItem()
// allows. 0 or errno.
int applySourceMode(const QByteArray &path, quint32 sourceMode, const ItemOwners &source);

// A folder of the trash at `path`: made when missing (mode 0700) and checked to be the trash
// user's. In a normal run this is the private-folder rule; elevated, the folder is made for and
// given to the asking user, and one that user does not own is refused.
bool ensureTrashFolder(const QString &path);
// A file of the trash just made (its record), open as `fd`: given to the asking user.
void settleTrashFile(int fd);

} // namespace qb::fileprim
