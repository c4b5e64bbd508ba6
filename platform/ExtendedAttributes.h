// SPDX-License-Identifier: GPL-3.0-or-later
// The extended attributes a copy carries from a file or folder to its copy, as `cp -a` does: the
// user's own ("user.*") and the POSIX access lists ("system.posix_acl_access", and a folder's
// "system.posix_acl_default"). Security labels ("security.*": SELinux contexts, file
// capabilities) are the destination's policy to give, and "trusted.*" is the administrator's:
// neither is carried, and a copy that does not get them all the same is told of them. Where the
// destination cannot hold an access list, the copy's permission bits give nobody more than the
// list did.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

namespace qb::fileprim {

// What a copy could not keep: the names of the attributes refused, and the first refusal's error;
// and those of the source's that a copy does not carry (security.*, trusted.*) and the copy has
// not (or not alike).
struct AttributesNotKept {
    QList<QByteArray> names;
    int error = 0;
    QList<QByteArray> notCarried;
    bool isEmpty() const { return names.isEmpty() && notCarried.isEmpty(); }
};

class ExtendedAttributes
{
public:
    static const char AccessList[];  // "system.posix_acl_access"
    static const char DefaultList[]; // "system.posix_acl_default"

    // Reads the attributes a copy carries from the open file `fd`, or from the entry `path`
    // itself (a link is never followed). 0 or errno; a file system without extended attributes
    // answers 0 with none.
    int readFrom(int fd);
    int readFrom(const QString &path);

    bool isEmpty() const { return m_items.isEmpty(); }
    bool hasAccessList() const { return !value(AccessList).isNull(); }
    QByteArray value(const char *name) const;
    void set(const QByteArray &name, const QByteArray &value) { m_items.append({name, value}); }

    // The permission bits `mode` narrowed to what the access list grants: the group's are its
    // group entry within its mask (the mode of a file with a list shows the mask there, which
    // covers the named users and groups too). `mode` itself without an access list.
    quint32 modeWithinAccessList(quint32 mode) const;

    // Writes every attribute, in the order set, onto the open file `fd` (or the entry `path`,
    // never followed). An access list the file has, and this set has not (one given by its
    // folder's default list), is removed, so that the copy grants what its source grants; the
    // same for the default list of a folder. What could not be set is answered; the rest is set
    // all the same.
    AttributesNotKept writeTo(int fd) const;
    AttributesNotKept writeTo(const QString &path) const;

private:
    QList<QPair<QByteArray, QByteArray>> m_items;
    QList<QPair<QByteArray, QByteArray>> m_notCarried; // read, never written
};

// What was not kept, as a message names it: "its access list, its extended attribute user.note"
// (the attributes refused first, then those not carried).
QString notKeptDescription(const AttributesNotKept &notKept);

// An access list written as text (one entry a line or a comma apart, as getfacl and tar write
// them: "user::rw-", "user:nobody:r--", "group::---", "mask::r--", "other::---") in the binary form
// the file system takes; named users and groups are looked up here (or given by number). An entry
// naming a user or group this system does not know is left out (it grants nothing here). Empty
// when the text is not an access list.
QByteArray accessListFromText(const QString &text);

// Whether `list` is an access list in the binary form the file system takes (as another system
// wrote it, say): version 2, entries of known kinds and rights in the order the file system
// keeps, one owner, owning group and other entry, a mask where users or groups are named.
bool isAccessList(const QByteArray &list);

// The permission bits of an access list in its binary form (the value of
// "system.posix_acl_access"): its owner, group and other entries (the group within the mask);
// -1 when the value is not such a list.
qint32 accessListMode(const QByteArray &list);

} // namespace qb::fileprim
