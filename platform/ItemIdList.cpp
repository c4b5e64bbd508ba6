// SPDX-License-Identifier: GPL-3.0-or-later
// The item-ID list value type.
#include "platform/ItemIdList.h"

#include "platform/SharedTail.h"

namespace qb {

namespace {

// Puts the size together byte by byte, low byte first, so neither the host's byte order nor the
// alignment of `offset` matters: 05 01 reads as 0x0105 = 261. Callers check that both bytes lie
// inside the array.
int idSizeAt(const QByteArray &b, int offset)
{
    return quint8(b[offset]) | (quint8(b[offset + 1]) << 8);
}

// The size counts its own two bytes and the kind byte, so a 4-byte name is stored with size 7, as
// 07 00. The caller has to keep the name within MaxNameBytes, or the size would not fit its 16
// bits.
void appendItemBytes(QByteArray &out, quint8 kind, const QByteArray &name)
{
    const int size = int(name.size()) + 3;
    out.append(char(size & 0xFF));
    out.append(char(size >> 8));
    out.append(char(kind));
    out.append(name);
}

} // namespace

ItemIdList ItemIdList::desktop()
{
    return ItemIdList(QByteArray(2, '\0'));
}

bool ItemIdList::isWellFormed(const QByteArray &bytes)
{
    int offset = 0;
    const int n = int(bytes.size());
    while (offset + 2 <= n) {
        const int size = idSizeAt(bytes, offset);
        if (size == 0)
            return offset + 2 == n; // the terminator must end the bytes
        // The last two bytes are reserved for the terminator: with n = 9 an ID of size 7 at offset
        // 0 passes and one of size 8 fails. Refusing sizes under 3 also keeps the name length,
        // size - 3, from going negative in the readers.
        if (size < 3 || offset + size > n - 2)
            return false; // an ID without a kind byte, or one that overruns the terminator
        offset += size;
    }
    // Reached only with fewer than two bytes, as the check above keeps `offset` at n - 2 or below.
    // Empty input therefore counts as malformed, and fromBytes makes it nil.
    return false; // no terminator
}

ItemIdList ItemIdList::fromBytes(const QByteArray &bytes)
{
    return isWellFormed(bytes) ? ItemIdList(bytes) : ItemIdList();
}

ItemIdList ItemIdList::ofItem(quint8 kind, const QByteArray &name)
{
    return desktop().appended(kind, name);
}

// Walks the chain by its sizes without checking them again, relying on the bytes being
// well-formed. Nil and the desktop both give an empty result.
QList<int> ItemIdList::offsets() const
{
    QList<int> result;
    int offset = 0;
    while (offset + 2 <= m_bytes.size()) {
        const int size = idSizeAt(m_bytes, offset);
        if (size == 0)
            break;
        result.append(offset);
        offset += size;
    }
    return result;
}

int ItemIdList::count() const
{
    return int(offsets().size());
}

ItemIdList::Item ItemIdList::item(int index) const
{
    const QList<int> offs = offsets();
    if (index < 0 || index >= offs.size())
        return {};
    const int offset = offs[index];
    const int size = idSizeAt(m_bytes, offset);
    return {quint8(m_bytes[offset + 2]), m_bytes.mid(offset + 3, size - 3)};
}

QList<ItemIdList::Item> ItemIdList::items() const
{
    QList<Item> result;
    // One walk serves all items; calling item() per index would scan the chain again each time.
    for (int offset : offsets()) {
        const int size = idSizeAt(m_bytes, offset);
        result.append({quint8(m_bytes[offset + 2]), m_bytes.mid(offset + 3, size - 3)});
    }
    return result;
}

int ItemIdList::lastOffset() const
{
    int last = -1;
    for (int offset = 0; offset + 2 <= m_bytes.size();) {
        const int size = idSizeAt(m_bytes, offset);
        if (size == 0)
            break;
        last = offset;
        offset += size;
    }
    return last;
}

ItemIdList::Item ItemIdList::lastItem() const
{
    const int offset = lastOffset();
    if (offset < 0)
        return {};
    return {quint8(m_bytes[offset + 2]), m_bytes.mid(offset + 3, idSizeAt(m_bytes, offset) - 3)};
}

quint8 ItemIdList::lastKind() const
{
    const int offset = lastOffset();
    return offset < 0 ? 0 : quint8(m_bytes[offset + 2]);
}

ItemIdList ItemIdList::lastId() const
{
    if (isNull())
        return {};
    const int offset = lastOffset();
    if (offset < 0)
        return desktop();
    // The end of this list's bytes is the child's, terminator included: shared, not copied.
    return ItemIdList(sharedTail(m_bytes, offset));
}

ItemIdList ItemIdList::parent() const
{
    if (isNull())
        return {};
    const int offset = lastOffset();
    if (offset < 0)
        return desktop();
    // The cut drops the old terminator along with the last ID, so a new one is added. A one-level
    // list is cut to nothing and becomes the desktop.
    QByteArray bytes = m_bytes.left(offset);
    bytes.append(2, '\0');
    return ItemIdList(bytes);
}

ItemIdList ItemIdList::first(int levels) const
{
    if (isNull())
        return {};
    const QList<int> offs = offsets();
    if (levels >= offs.size())
        return *this;
    // The offset of the first ID left out is the length of those kept: with IDs of 5 and 7 bytes,
    // first(1) keeps 5 bytes.
    QByteArray bytes = m_bytes.left(levels <= 0 ? 0 : offs[levels]);
    bytes.append(2, '\0');
    return ItemIdList(bytes);
}

ItemIdList ItemIdList::appended(const ItemIdList &relative) const
{
    if (isNull() || relative.isNull())
        return {};
    // Made at its size: lists are kept by the million (a listing's full IDs).
    QByteArray bytes;
    // Only this list's terminator is dropped, as `relative` brings its own: 9 and 7 bytes make 14.
    bytes.reserve(m_bytes.size() - 2 + relative.m_bytes.size());
    bytes.append(QByteArrayView(m_bytes).first(m_bytes.size() - 2));
    bytes.append(relative.m_bytes);
    return ItemIdList(bytes);
}

ItemIdList ItemIdList::appended(quint8 kind, const QByteArray &name) const
{
    if (isNull() || name.size() > MaxNameBytes)
        return {};
    QByteArray bytes;
    bytes.reserve(m_bytes.size() + 3 + name.size());
    bytes.append(QByteArrayView(m_bytes).first(m_bytes.size() - 2));
    appendItemBytes(bytes, kind, name);
    bytes.append(2, '\0');
    return ItemIdList(bytes);
}

bool ItemIdList::isParentOf(const ItemIdList &other, bool immediate) const
{
    // Equal sizes are refused too, so a list is never its own parent.
    if (isNull() || other.isNull() || other.size() <= size())
        return false;
    // The terminator is left out because `other` has its next ID there. For the desktop the prefix
    // is empty and matches any longer list.
    const QByteArray prefix = m_bytes.left(m_bytes.size() - 2);
    if (!other.m_bytes.startsWith(prefix))
        return false;
    // The prefix must end on an item boundary of `other`.
    const QList<int> offs = other.offsets();
    const int at = int(prefix.size());
    const int index = int(offs.indexOf(at));
    if (index < 0)
        return false;
    // The ID right after the prefix must be the last one: a one-level list against a three-level
    // one gives index 1, not 2, so it is an ancestor but not the direct parent.
    return !immediate || index == offs.size() - 1;
}

} // namespace qb
