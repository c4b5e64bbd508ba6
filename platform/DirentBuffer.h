// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of a buffer filled by getdents64, for the folder readers of this layer.
#pragma once

#include <QtGlobal>

namespace qb
{

struct LinuxDirent64 {
    quint64 d_ino;
    qint64 d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Calls `take(name, type)` for each entry of a getdents64 buffer of `n` bytes, leaving out "."
// and "..", and hidden entries unless asked for; false as soon as `take` says to stop.
template <typename Take>
bool forEachListedName(const char *buffer, long n, bool includeHidden, Take &&take)
{
    for (long offset = 0; offset < n;) {
        const auto *d = reinterpret_cast<const LinuxDirent64 *>(buffer + offset);
        offset += d->d_reclen;
        const char *name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (name[0] == '.' && !includeHidden)
            continue;
        if (!take(name, d->d_type))
            return false;
    }
    return true;
}

} // namespace qb
