// SPDX-License-Identifier: GPL-3.0-or-later
// The path index of an archive's records: the first record of each full path, found by the path.
// One flat table, made at its size once before a listing (no growth while it is filled in the
// usual case), which keeps no copy of the paths: each slot holds the path's hash and the record's
// position in the records, and a path is compared with the record's own. A record that shares
// a listed folder is hashed and compared by that folder and its name: its path is never made.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace qb
{

struct TFSItem;

class TArchivePathIndex
{
public:
    // Indexes records of `records` (which lives as long as the index) by their positions there.
    explicit TArchivePathIndex(const std::vector<TFSItem *> &records) : m_records(records) {}
    TArchivePathIndex(const TArchivePathIndex &) = delete;
    TArchivePathIndex &operator=(const TArchivePathIndex &) = delete;

    void clear();
    // Room for `count` paths.
    void reserve(std::size_t count);
    // Indexes the record at `position` under its full path, unless a record is indexed there
    // already: that one is answered then (and the index is left as it was), else nullptr.
    TFSItem *insert(std::size_t position);
    // The same with the hash of the record's path made before (by PathHashOf, maybe on another
    // thread).
    TFSItem *insert(std::size_t position, quint32 hash);
    static quint32 PathHashOf(const TFSItem &record);
    // The record indexed under the path (nullptr when none).
    TFSItem *value(const QString &path) const;
    bool contains(const QString &path) const { return value(path) != nullptr; }
    std::size_t size() const { return m_count; }
    // Takes the other index's table, made over records that its owner hands over to this one's
    // (a listing indexed on a worker): each keeps the records it was made with.
    void swapTable(TArchivePathIndex &other) noexcept
    {
        std::swap(m_slots, other.m_slots);
        std::swap(m_size, other.m_size);
        std::swap(m_count, other.m_count);
    }

private:
    // Eight bytes a slot: a listing of a hundred thousand entries takes 2 MiB of them.
    struct Slot {
        quint32 hash = 0;
        quint32 position = 0; // in the records, plus one; 0 for a free slot
    };
    TFSItem *recordOf(const Slot &slot) const { return slot.position ? m_records[slot.position - 1] : nullptr; }
    std::size_t slotOf(const QString &path, quint32 hash) const;
    std::size_t slotOf(const TFSItem &record, quint32 hash) const;
    void growFor(std::size_t count);

    struct FreeSlots {
        void operator()(Slot *table) const { std::free(table); }
    };
    const std::vector<TFSItem *> &m_records;
    // A power of two of them, at most half used; zeroed pages taken as they come, not written
    // through when made.
    std::unique_ptr<Slot[], FreeSlots> m_slots;
    std::size_t m_size = 0;
    std::size_t m_count = 0;
};

} // namespace qb
