// SPDX-License-Identifier: GPL-3.0-or-later
// The test process's own memory mappings, read from /proc/self/smaps, with whether each is advised
// for huge pages (the "hg" flag).
#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <vector>

namespace qbtest {

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    bool hugePagesAdvised = false;
};

inline std::vector<Mapping> selfMappings()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    std::vector<Mapping> all;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QByteArray range = line.left(line.indexOf(' '));
        const qsizetype dash = range.indexOf('-');
        bool first = false, second = false;
        const std::uintptr_t begin = dash > 0 ? range.left(dash).toULongLong(&first, 16) : 0;
        const std::uintptr_t end = dash > 0 ? range.mid(dash + 1).toULongLong(&second, 16) : 0;
        if (first && second)
            all.push_back({begin, end});
        else if (line.startsWith("VmFlags:") && !all.empty())
            all.back().hugePagesAdvised = line.split(' ').contains("hg");
    }
    return all;
}

// Whether the mapping holding `address` is advised for huge pages.
inline bool inHugePageMapping(const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const Mapping &m : selfMappings())
        if (at >= m.begin && at < m.end)
            return m.hugePagesAdvised;
    return false;
}

} // namespace qbtest
