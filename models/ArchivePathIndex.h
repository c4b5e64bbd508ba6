// SPDX-License-Identifier: GPL-3.0-or-later
// The path index of an archive's records: the first record of each full path, found by the path.
// One flat table, made at its size once before a listing (no growth while it is filled in the
// usual case), which keeps no copy of the paths: each slot holds the path's hash and the record,
// and a path is compared with the record's own.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace qb
{

struct TFSItem;

class TArchivePathIndex
{
public:
    void clear();
    // Room for `count` paths.
    void reserve(std::size_t count);
    // Indexes the record under its full path, unless a record is indexed there already: that
    // one is answered then (and the index is left as it was), else nullptr.
    TFSItem *insert(TFSItem *record);
    // The record indexed under the path (nullptr when none).
    TFSItem *value(const QString &path) const;
    bool contains(const QString &path) const { return value(path) != nullptr; }
    std::size_t size() const { return m_count; }

private:
    struct Slot {
        std::size_t hash = 0;
        TFSItem *record = nullptr;
    };
    std::size_t slotOf(const QString &path, std::size_t hash) const;
    void growFor(std::size_t count);

    struct FreeSlots {
        void operator()(Slot *table) const { std::free(table); }
    };
    // A power of two of them, at most half used; zeroed pages taken as they come, not written
    // through when made (a hundred thousand paths take 4 MiB of them).
    std::unique_ptr<Slot[], FreeSlots> m_slots;
    std::size_t m_size = 0;
    std::size_t m_count = 0;
};

} // namespace qb
