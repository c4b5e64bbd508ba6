// SPDX-License-Identifier: GPL-3.0-or-later
// The path index of an archive's records (see ArchivePathIndex.h).
#include "models/ArchivePathIndex.h"

#include "common/clsQBShellItem.h"
#include "platform/LargeBuffers.h"


#include <new>

namespace qb
{

namespace
{

// Finds the first record of a full path through an open-addressing table that stores hashes and
// positions instead of paths. Inserting and looking up both start at the hash masked to the
// table's size and probe slot by slot until the path or a free slot turns up. A record in a shared
// folder is hashed in pieces, which must give the same number as its joined path, or value() would
// miss it.
quint32 hashOf(QStringView path)
{
    return PathHashFinished(PathHashContinued(PathHashSeed, path));
}

// The hash of the record's path, made from its folder's and its name where it shares a folder.
quint32 hashOf(const TFSItem &record)
{
    const TListedFolder *folder = record.ListedFolder();
    if (!folder)
        return hashOf(record.FullPath());
    // As the record's path joins them: a server's folder ends with its slash already.
    quint64 state = folder->PathHash;
    // A folder a/b with the name c is hashed as a/b, then the slash, then c; a folder that already
    // ends in a slash gets no second one.
    if (!folder->Path.isEmpty() && !folder->Path.endsWith(u'/'))
        state = PathHashContinued(state, u"/");
    return PathHashFinished(PathHashContinued(state, record.FileData.cFileName));
}

bool samePath(const TFSItem &a, const TFSItem &b)
{
    const TListedFolder *inA = a.ListedFolder();
    const TListedFolder *inB = b.ListedFolder();
    if (inA && inB)
        return a.FileData.cFileName == b.FileData.cFileName && (inA == inB || inA->Path == inB->Path);
    return inA ? a.FullPathIs(b.FullPath()) : b.FullPathIs(a.FullPath());
}

} // namespace

void TArchivePathIndex::clear()
{
    m_slots.reset();
    m_size = 0;
    m_count = 0;
}

void TArchivePathIndex::reserve(std::size_t count)
{
    growFor(count);
}

void TArchivePathIndex::growFor(std::size_t count)
{
    // A count of 10 doubles 16 to 32: at most half of the slots fill up, so a probe meets a free
    // one, and a power of two lets a mask stand for the modulo.
    std::size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    if (size <= m_size)
        return;
    // The zero bytes of calloc already read as free slots, since position 0 means free.
    std::unique_ptr<Slot[], FreeSlots> table(static_cast<Slot *>(std::calloc(size, sizeof(Slot))));
    if (!table)
        throw std::bad_alloc();
    adviseHugePages(table.get(), size * sizeof(Slot));
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < m_size; ++i) {
        const Slot &s = m_slots[i];
        if (!s.position)
            continue;
        // The stored hash places the slot again without reading its record, and as the indexed
        // paths differ, no comparison is needed.
        std::size_t at = s.hash & mask;
        while (table[at].position)
            at = (at + 1) & mask;
        table[at] = s;
    }
    m_slots = std::move(table);
    m_size = size;
}

// The slot of the path: the one that indexes it, or the free one where it would go.
std::size_t TArchivePathIndex::slotOf(const QString &path, quint32 hash) const
{
    const std::size_t mask = m_size - 1;
    std::size_t at = hash & mask;
    while (m_slots[at].position &&
           (m_slots[at].hash != hash || !m_records[m_slots[at].position - 1]->FullPathIs(path)))
        at = (at + 1) & mask;
    return at;
}

std::size_t TArchivePathIndex::slotOf(const TFSItem &record, quint32 hash) const
{
    const std::size_t mask = m_size - 1;
    std::size_t at = hash & mask;
    while (m_slots[at].position &&
           (m_slots[at].hash != hash || !samePath(*m_records[m_slots[at].position - 1], record)))
        at = (at + 1) & mask;
    return at;
}

quint32 TArchivePathIndex::PathHashOf(const TFSItem &record)
{
    return hashOf(record);
}

TFSItem *TArchivePathIndex::insert(std::size_t position)
{
    return insert(position, hashOf(*m_records[position]));
}

TFSItem *TArchivePathIndex::insert(std::size_t position, quint32 hash)
{
    // With 8 paths in 16 slots the ninth asks for room for 13, which makes 32.
    if (2 * (m_count + 1) > m_size)
        growFor(m_count + 1 + m_count / 2);
    const TFSItem &record = *m_records[position];
    Slot &slot = m_slots[slotOf(record, hash)];
    if (slot.position)
        return recordOf(slot);
    slot = {hash, quint32(position + 1)};
    ++m_count;
    return nullptr;
}

TFSItem *TArchivePathIndex::value(const QString &path) const
{
    // Without a table the mask in slotOf would wrap round and the walk would read a null array.
    if (!m_size)
        return nullptr;
    return recordOf(m_slots[slotOf(path, hashOf(path))]);
}

} // namespace qb
