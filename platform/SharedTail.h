// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a string or byte array as a value of its own that shares the original's storage: no
// copy is made, and the shared storage lives as long as either value (Qt's implicit sharing: the
// first change of either copies it). A listing keeps a million names this way, each the end of
// its item's path, for the price of the paths alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

namespace qb {

// `text` from `from` (0 <= from <= size) to its end; the end (a terminating null included) is
// the original's, so the value is what text.mid(from) would be.
template<class Text>
Text sharedTail(const Text &text, qsizetype from)
{
    if (from <= 0 || from >= text.size())
        return text.mid(from);
    // A counted reference to the storage, taken over by the tail.
    Text owner(text);
    typename Text::DataPointer tail = std::move(owner.data_ptr());
    tail.ptr += from;
    tail.size -= from;
    return Text(std::move(tail));
}

} // namespace qb
