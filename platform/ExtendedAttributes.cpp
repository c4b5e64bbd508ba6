// SPDX-License-Identifier: GPL-3.0-or-later
// Extended attributes and access lists carried by copies (see ExtendedAttributes.h).
#include "platform/ExtendedAttributes.h"

#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace qb::fileprim {

const char ExtendedAttributes::AccessList[] = "system.posix_acl_access";
const char ExtendedAttributes::DefaultList[] = "system.posix_acl_default";

namespace {

const CatalogueTexts extendedAttributesTexts{
    {"QBOpsTrdAccessList", "its access list"},
    {"QBOpsTrdDefaultAccessList", "its default access list"},
    {"QBOpsTrdExtendedAttribute", "its extended attribute %s"},
};

bool carried(const QByteArray &name)
{
    return name.startsWith("user.") || name == ExtendedAttributes::AccessList
           || name == ExtendedAttributes::DefaultList;
}

// Left behind on purpose, yet worth telling: a program's capabilities, a label, an
// administrator's mark.
bool toldWhenLeft(const QByteArray &name) { return name.startsWith("security.") || name.startsWith("trusted."); }

// One of the two ways to an entry: an open file, or a name never followed.
struct Target {
    int fd = -1;
    QByteArray path;

    ssize_t list(char *buffer, size_t size) const
    {
        return fd >= 0 ? ::flistxattr(fd, buffer, size) : ::llistxattr(path.constData(), buffer, size);
    }
    ssize_t get(const char *name, void *buffer, size_t size) const
    {
        return fd >= 0 ? ::fgetxattr(fd, name, buffer, size) : ::lgetxattr(path.constData(), name, buffer, size);
    }
    int set(const QByteArray &name, const QByteArray &value) const
    {
        const int r = fd >= 0 ? ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0)
                              : ::lsetxattr(path.constData(), name.constData(), value.constData(),
                                            size_t(value.size()), 0);
        return r == 0 ? 0 : errno;
    }
    int remove(const char *name) const
    {
        const int r = fd >= 0 ? ::fremovexattr(fd, name) : ::lremovexattr(path.constData(), name);
        return r == 0 ? 0 : errno;
    }
    bool isFolder() const
    {
        struct stat st;
        return (fd >= 0 ? ::fstat(fd, &st) : ::lstat(path.constData(), &st)) == 0 && S_ISDIR(st.st_mode);
    }
};

bool noneThere(int error) { return error == ENOTSUP || error == ENODATA; }

// A value or a list whose size may grow between the call that measures it and the one that
// reads it: asked again then.
template <typename Call> int readGrowing(Call call, QByteArray &out)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return errno;
        out.resize(qsizetype(size));
        if (size == 0)
            return 0;
        const ssize_t got = call(out.data(), size_t(size));
        if (got >= 0) {
            out.resize(qsizetype(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

using Items = QList<QPair<QByteArray, QByteArray>>;

int readFromTarget(const Target &t, Items &items, Items &notCarried)
{
    items.clear();
    notCarried.clear();
    QByteArray names;
    if (const int err = readGrowing([&t](char *b, size_t s) { return t.list(b, s); }, names))
        return noneThere(err) ? 0 : err;
    for (const QByteArray &name : names.split('\0')) {
        const bool carry = carried(name);
        if (name.isEmpty() || (!carry && !toldWhenLeft(name)))
            continue;
        QByteArray value;
        const int err = readGrowing([&t, &name](char *b, size_t s) { return t.get(name.constData(), b, s); }, value);
        if (err == ENODATA)
            continue; // removed meanwhile
        if (err && !carry)
            continue; // not to be written: unreadable, it is told as not alike
        if (err)
            return err;
        (carry ? items : notCarried).append({name, value.isNull() ? QByteArray("") : value});
    }
    return 0;
}

// The attributes of `notCarried` that the entry has not with the same value (a folder's label
// given to a new file may well be the source's).
QList<QByteArray> notAlike(const Target &t, const Items &notCarried)
{
    QList<QByteArray> names;
    for (const auto &[name, value] : notCarried) {
        QByteArray there;
        const int err = readGrowing([&t, &name](char *b, size_t s) { return t.get(name.constData(), b, s); }, there);
        if (err || there != value)
            names << name;
    }
    return names;
}

AttributesNotKept writeToTarget(const Target &t, const Items &items, const Items &notCarried)
{
    AttributesNotKept notKept;
    bool accessList = false, defaultList = false;
    for (const auto &[name, value] : items) {
        accessList = accessList || name == ExtendedAttributes::AccessList;
        defaultList = defaultList || name == ExtendedAttributes::DefaultList;
        if (const int err = t.set(name, value)) {
            notKept.names.append(name);
            if (!notKept.error)
                notKept.error = err;
        }
    }
    // A list taken from the destination's folder (its default list) would grant what the
    // source does not.
    if (!accessList)
        t.remove(ExtendedAttributes::AccessList);
    // The same for a folder's default list, which its new entries would take.
    if (!defaultList && t.isFolder())
        t.remove(ExtendedAttributes::DefaultList);
    notKept.notCarried = notAlike(t, notCarried);
    return notKept;
}

quint16 le16(const char *p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }

} // namespace

int ExtendedAttributes::readFrom(int fd) { return readFromTarget(Target{fd, {}}, m_items, m_notCarried); }

int ExtendedAttributes::readFrom(const QString &path)
{
    return readFromTarget(Target{-1, fileNameToBytes(path)}, m_items, m_notCarried);
}

QByteArray ExtendedAttributes::value(const char *name) const
{
    for (const auto &[n, v] : m_items)
        if (n == name)
            return v;
    return {};
}

quint32 ExtendedAttributes::modeWithinAccessList(quint32 mode) const
{
    const QByteArray list = value(AccessList);
    if (list.isNull())
        return mode;
    const qint32 granted = accessListMode(list);
    // A list that cannot be read grants nothing beyond its owner.
    const quint32 within = granted < 0 ? (mode & 0700) : quint32(granted);
    return (mode & ~0777u) | (mode & within & 0777u);
}

AttributesNotKept ExtendedAttributes::writeTo(int fd) const
{
    return writeToTarget(Target{fd, {}}, m_items, m_notCarried);
}

AttributesNotKept ExtendedAttributes::writeTo(const QString &path) const
{
    return writeToTarget(Target{-1, fileNameToBytes(path)}, m_items, m_notCarried);
}

namespace {

enum AclTag : quint16 { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
constexpr quint32 UndefinedId = 0xFFFFFFFFu;

// A user's or group's number from its name (or its number written out); false when unknown.
bool idOf(const QString &name, bool group, quint32 &id)
{
    bool number = false;
    id = name.toUInt(&number);
    if (number)
        return true;
    const QByteArray n = name.toLocal8Bit();
    char buffer[16384];
    if (group) {
        struct group g, *found = nullptr;
        if (::getgrnam_r(n.constData(), &g, buffer, sizeof buffer, &found) != 0 || !found)
            return false;
        id = found->gr_gid;
    } else {
        struct passwd pw, *found = nullptr;
        if (::getpwnam_r(n.constData(), &pw, buffer, sizeof buffer, &found) != 0 || !found)
            return false;
        id = found->pw_uid;
    }
    return true;
}

void appendLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray accessListFromText(const QString &text)
{
    struct Entry {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    QList<Entry> entries;
    bool named = false, mask = false;
    const QStringList items = QString(text).replace(u',', u'\n').split(u'\n', Qt::SkipEmptyParts);
    for (QString item : items) {
        item = item.section(u'#', 0, 0).trimmed(); // getfacl's "#effective:" notes
        if (item.isEmpty())
            continue;
        const QStringList f = item.split(u':');
        if (f.size() < 3)
            return {};
        const QString kind = f.at(0), who = f.at(1), perms = f.at(2);
        if (perms.size() != 3)
            return {};
        quint16 perm = 0;
        for (int i = 0; i < 3; ++i) {
            if (perms.at(i) == QLatin1Char("rwx"[i]))
                perm |= quint16(4 >> i);
            else if (perms.at(i) != u'-')
                return {};
        }
        Entry e{0, perm, UndefinedId};
        if (kind == QLatin1String("user") || kind == QLatin1String("u"))
            e.tag = who.isEmpty() ? UserObj : User;
        else if (kind == QLatin1String("group") || kind == QLatin1String("g"))
            e.tag = who.isEmpty() ? GroupObj : Group;
        else if (kind == QLatin1String("mask") || kind == QLatin1String("m"))
            e.tag = Mask;
        else if (kind == QLatin1String("other") || kind == QLatin1String("o"))
            e.tag = Other;
        else
            return {};
        if (e.tag == User || e.tag == Group) {
            // A fourth field, where one is written, is the number the name had where it was made.
            if (!idOf(who, e.tag == Group, e.id) && !(f.size() > 3 && idOf(f.at(3), e.tag == Group, e.id)))
                continue;
            named = true;
        }
        mask = mask || e.tag == Mask;
        entries.append(e);
    }
    // The order the file system checks: by tag, then by number.
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    auto count = [&entries](quint16 tag) {
        return std::count_if(entries.cbegin(), entries.cend(), [tag](const Entry &e) { return e.tag == tag; });
    };
    if (count(UserObj) != 1 || count(GroupObj) != 1 || count(Other) != 1 || count(Mask) > 1)
        return {};
    if (named && !mask) {
        // A list with named entries must have a mask: the union of what the group entries give.
        quint16 all = 0;
        for (const Entry &e : entries)
            if (e.tag == User || e.tag == Group || e.tag == GroupObj)
                all |= e.perm;
        entries.insert(entries.size() - 1, Entry{Mask, all, UndefinedId});
    }
    QByteArray out;
    appendLe(out, 2, 4);
    for (const Entry &e : entries) {
        appendLe(out, e.tag, 2);
        appendLe(out, e.perm, 2);
        appendLe(out, e.id, 4);
    }
    return out;
}

QString notKeptDescription(const AttributesNotKept &notKept)
{
    QStringList what;
    for (const QByteArray &name : notKept.names + notKept.notCarried) {
        if (name == ExtendedAttributes::AccessList)
            what << qbText(QStringLiteral("QBOpsTrdAccessList"));
        else if (name == ExtendedAttributes::DefaultList)
            what << qbText(QStringLiteral("QBOpsTrdDefaultAccessList"));
        else
            what << fillTextPlaces(qbText(QStringLiteral("QBOpsTrdExtendedAttribute")), {QString::fromUtf8(name)});
    }
    return what.join(QStringLiteral(", "));
}

bool isAccessList(const QByteArray &list)
{
    constexpr qsizetype header = 4, entry = 8;
    if (list.size() < header + 3 * entry || (list.size() - header) % entry != 0 || le16(list.constData()) != 2
        || le16(list.constData() + 2) != 0)
        return false;
    int owners = 0, groups = 0, others = 0, masks = 0, named = 0;
    quint16 lastTag = 0;
    quint32 lastId = 0;
    for (qsizetype at = header; at < list.size(); at += entry) {
        const char *e = list.constData() + at;
        const quint16 tag = le16(e), perm = le16(e + 2);
        const quint32 id = quint32(le16(e + 4)) | quint32(le16(e + 6)) << 16;
        const bool namedEntry = tag == User || tag == Group;
        // Named users and groups come each once, in rising order of their numbers.
        if (perm > 7 || tag < lastTag || (namedEntry && tag == lastTag && id <= lastId))
            return false;
        switch (tag) {
        case UserObj: ++owners; break;
        case GroupObj: ++groups; break;
        case Other: ++others; break;
        case Mask: ++masks; break;
        case User:
        case Group: ++named; break;
        default: return false;
        }
        lastTag = tag;
        lastId = id;
    }
    return owners == 1 && groups == 1 && others == 1 && masks <= 1 && (named == 0 || masks == 1);
}

qint32 accessListMode(const QByteArray &list)
{
    // A header of 4 bytes (version 2), then entries of 8: tag, permissions (16 bits each) and
    // an id (32 bits), little-endian.
    constexpr qsizetype header = 4, entry = 8;
    if (list.size() < header || (list.size() - header) % entry != 0 || le16(list.constData()) != 2
        || le16(list.constData() + 2) != 0)
        return -1;
    qint32 owner = -1, group = -1, other = -1, mask = 7;
    for (qsizetype at = header; at < list.size(); at += entry) {
        const quint16 tag = le16(list.constData() + at);
        const qint32 perm = le16(list.constData() + at + 2) & 7;
        if (tag == UserObj)
            owner = perm;
        else if (tag == GroupObj)
            group = perm;
        else if (tag == Mask)
            mask = perm;
        else if (tag == Other)
            other = perm;
    }
    if (owner < 0 || group < 0 || other < 0)
        return -1;
    return owner << 6 | (group & mask) << 3 | other;
}

} // namespace qb::fileprim
