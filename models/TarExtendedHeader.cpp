// SPDX-License-Identifier: GPL-3.0-or-later
// A tar member's access lists and user attributes from its extended header (see
// TarExtendedHeader.h).
#include "models/TarExtendedHeader.h"

#include <QStringList>
#include <QUtf8StringView>

#include <algorithm>
#include <cerrno>

namespace qb::tarheader {

namespace {

// Turns the records of a tar member's extended header into user attributes and access lists, and
// writes them to an open file. Records come from raw header bytes (paxRecords) or from a text with
// one record per line (commentRecords); entryAttributes picks out the ones it knows. writeTo then
// reports what could not be kept, and modeWhereNotKept needs that report to choose the file's
// mode. engineMisreadsHeader and paxTime work on records and single values apart from that path.
const QByteArray XattrPrefix = QByteArrayLiteral("SCHILY.xattr.");

} // namespace

// The length in front of a record counts the whole record, its own digits, the space and the
// newline included. In "12 path=abc\n" the space is at 2 and the newline at 11, which leaves the 8
// characters "path=abc".
Records paxRecords(const QByteArray &data)
{
    Records records;
    for (qsizetype at = 0; at < data.size();) {
        const qsizetype space = data.indexOf(' ', at);
        bool ok = false;
        const qsizetype length = space > at ? data.mid(at, space - at).toLongLong(&ok) : 0;
        // A bad length hides where the next record starts, so parsing ends and keeps what was read
        // so far. The length must exceed the digits and the space, or the size passed to mid()
        // below would be negative.
        if (!ok || length <= space - at + 1 || at + length > data.size() || data.at(at + length - 1) != '\n')
            break;
        const QByteArray record = data.mid(space + 1, at + length - space - 2); // without the "\n"
        at += length;
        const qsizetype eq = record.indexOf('=');
        // The first "=" separates key and value, so a value may contain more of them or be empty;
        // a record without a key is skipped.
        if (eq > 0)
            records.append({record.left(eq), record.mid(eq + 1)});
    }
    return records;
}

Records commentRecords(const QString &comment)
{
    Records records;
    QStringList lines = comment.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the comment's own end
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first is the header's name
        const QString &line = lines.at(i);
        // A line with no "=" after its first character continues the previous value, with the
        // newline put back: "a=1" followed by "b" gives a the value "1\nb". Before the first
        // record such a line is dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            records.append({line.left(eq).toUtf8(), line.mid(eq + 1).toUtf8()});
        else if (!records.isEmpty())
            records.last().second += '\n' + line.toUtf8();
    }
    return records;
}

bool engineMisreadsHeader(const Records &records)
{
    for (const auto &[key, value] : records) {
        if (key.contains('\0') || value.contains('\0'))
            return true;
        // A newline or invalid UTF-8 counts only in attribute values, while a zero byte counts in
        // any key or value.
        if (key.startsWith(XattrPrefix) && (value.contains('\n') || !QUtf8StringView(value).isValidUtf8()))
            return true;
    }
    return false;
}

// The outputs hold a usable time only when this returns true, as seconds is assigned before the
// checks.
bool paxTime(const QByteArray &value, qint64 &seconds, quint32 &nanoseconds)
{
    const qsizetype dot = value.indexOf('.');
    bool ok = false;
    const QByteArray whole = value.left(dot < 0 ? value.size() : dot);
    seconds = whole.toLongLong(&ok);
    if (!ok)
        return false;
    // Digits past the ninth are cut off, neither rounded nor checked.
    QByteArray fraction = dot < 0 ? QByteArray() : value.mid(dot + 1).left(9);
    const bool digits = std::all_of(fraction.cbegin(), fraction.cend(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        return false;
    // Padding on the right gives the digits their place: "25" becomes 250000000. A missing
    // fraction becomes 0.
    nanoseconds = quint32(fraction.leftJustified(9, '0').toUInt());
    // "-1.25" is a quarter second before -1 s: 0.75 s after -2 s.
    if (whole.startsWith('-') && nanoseconds > 0) {
        // For "-1.25" this gives -2 and 750000000. The sign is read from the text because "-0.5"
        // parses to 0 whole seconds, and must become -1 and 500000000.
        seconds -= 1;
        nanoseconds = 1000000000u - nanoseconds;
    }
    return true;
}

EntryAttributes entryAttributes(const Records &records)
{
    using fileprim::ExtendedAttributes;
    EntryAttributes out;
    // Each list by its text where the record is there, else by its binary form.
    QByteArray texts[2], binaries[2];
    bool textGiven[2] = {false, false}, binaryGiven[2] = {false, false};
    // This pass only collects the lists, since text and binary forms may come in either order; a
    // repeated list record replaces the earlier one.
    for (const auto &[key, value] : records) {
        if (key.startsWith(XattrPrefix + "user.")) {
            // The stored name keeps its "user." part: only "SCHILY.xattr." is cut off.
            out.attributes.set(key.mid(XattrPrefix.size()), value);
            continue;
        }
        for (int list = 0; list < 2; ++list) {
            const char *name = list == 0 ? ExtendedAttributes::AccessList : ExtendedAttributes::DefaultList;
            if (key == (list == 0 ? "SCHILY.acl.access" : "SCHILY.acl.default")) {
                texts[list] = value;
                textGiven[list] = true;
            } else if (key == XattrPrefix + name) {
                binaries[list] = value;
                binaryGiven[list] = true;
            }
        }
    }
    // The lists go after the user's attributes, and are written after them: a list that leaves
    // its owner no right to write would refuse them to anyone but root.
    for (int list = 0; list < 2; ++list) {
        if (!textGiven[list] && !binaryGiven[list])
            continue;
        // An empty text is no list at all.
        if (!binaryGiven[list] && texts[list].trimmed().isEmpty())
            continue;
        QByteArray taken;
        if (textGiven[list])
            taken = fileprim::accessListFromText(QString::fromUtf8(texts[list]));
        // The binary form is used when the text is missing or yields no list, and only if it
        // passes isAccessList.
        if (taken.isEmpty() && binaryGiven[list] && fileprim::isAccessList(binaries[list]))
            taken = binaries[list];
        // Failure is remembered for the access list alone, for writeTo to report and
        // modeWhereNotKept to act on.
        if (!taken.isEmpty())
            out.attributes.set(list == 0 ? ExtendedAttributes::AccessList : ExtendedAttributes::DefaultList, taken);
        else if (list == 0)
            out.accessListUnread = true;
    }
    return out;
}

fileprim::AttributesNotKept EntryAttributes::writeTo(int fd) const
{
    fileprim::AttributesNotKept notKept = attributes.writeTo(fd);
    if (accessListUnread) {
        notKept.names.append(fileprim::ExtendedAttributes::AccessList);
        // An error from the write itself takes precedence over EINVAL.
        if (!notKept.error)
            notKept.error = EINVAL;
    }
    return notKept;
}

quint32 EntryAttributes::modeWhereNotKept(quint32 mode, const fileprim::AttributesNotKept &notKept) const
{
    if (!notKept.names.contains(QByteArray(fileprim::ExtendedAttributes::AccessList)))
        return mode;
    // With the list's content unknown, group and others lose their rights: 0754 becomes 0700. A
    // list that was read but not written narrows the mode by its own entries instead.
    if (accessListUnread)
        return mode & ~077u;
    return attributes.modeWithinAccessList(mode);
}

} // namespace qb::tarheader
