// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a tar member's extended (pax) header that an extraction restores: its access
// lists and the user's attributes, as GNU tar and star write them ("SCHILY.acl.access",
// "SCHILY.acl.default", "SCHILY.xattr.<name>").
#pragma once

#include "platform/ExtendedAttributes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace qb::tarheader {

using Records = QList<std::pair<QByteArray, QByteArray>>;

// The records of a pax header's data, in order ("<length> <key>=<value>\n" each; the value may
// hold any byte). A record whose length does not fit the data ends them.
Records paxRecords(const QByteArray &data);

// The records as the archive engine hands them on in a tar entry's comment: the header's name on
// the first line, then a record a line; a value of several lines (an access list in text) goes
// on over the lines that hold no "=".
Records commentRecords(const QString &comment);

// Whether the archive engine reads this header wrong: it drops it whole, every record with it
// (its name, its times, its lists), where a value holds a zero byte, as the binary access lists
// GNU tar stores with --xattrs do; and it hands on a user attribute's value otherwise than stored
// where the value is no UTF-8 text or runs over lines.
bool engineMisreadsHeader(const Records &records);

// A pax time ("[-]seconds[.fraction]" since 1970) as seconds and nanoseconds after them; false
// when the value is no such time.
bool paxTime(const QByteArray &value, qint64 &seconds, quint32 &nanoseconds);

// What a member's records give to restore.
struct EntryAttributes {
    fileprim::ExtendedAttributes attributes;
    // An access list was stored, in no form this system takes: the entry is restored without it,
    // and its mode gives nobody but its owner anything.
    bool accessListUnread = false;

    bool isEmpty() const { return attributes.isEmpty() && !accessListUnread; }
    // Writes them onto the open file or folder `fd`; what was not kept.
    fileprim::AttributesNotKept writeTo(int fd) const;
    // The permission bits `mode` of the entry, narrowed to what its stored access list grants where
    // `notKept` says the list was not kept.
    quint32 modeWhereNotKept(quint32 mode, const fileprim::AttributesNotKept &notKept) const;
};

// The access lists from their text (named users and groups looked up here; the binary list,
// where the text is missing, only when it is a sound list) and the user's attributes byte for
// byte. Security labels and the administrator's attributes are not taken.
EntryAttributes entryAttributes(const Records &records);

} // namespace qb::tarheader
