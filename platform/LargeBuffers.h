// SPDX-License-Identifier: GPL-3.0-or-later
// Large buffers that are filled once, right after they are made (a file read whole, its decoded
// text): asking for huge pages spares a page fault per 4 KiB, which is most of the cost of
// filling them on a virtual machine. Large releases (a folder's records) run beside the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace qb {

// Advises the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages.
// Only a hint: nothing happens where the system does not offer them.
void adviseHugePages(void *data, std::size_t size);

// Hands the memory freed by a large release (a folder's records) back to the system, on a
// background thread: walking the heap takes tens of milliseconds that the caller should not wait.
// Requests made while one runs are served by a single further pass. During a pause (below) the
// request waits for the pause's end.
void returnFreedMemoryLater();
// The same once no request came for a few seconds (at most some twenty seconds after the first),
// with an application object: what the user just left (an archive) may be entered again, and its
// listing then finds the pages still the process's.
void returnFreedMemoryAfterAPause();

// Runs `release` (freeing memory, nothing else: no file, no message, no other object's state) on
// a thread of its own, after the releases posted before it. `abandoned` turns true when the
// application ends: the release should then stop at once and leave the rest to the system, which
// takes a process's memory back whole, so that a million records never hold the process's end.
// What the release holds itself (its captures) is then left too, never destroyed.
void releaseInBackground(std::function<void(const std::atomic<bool> &abandoned)> release);

// Stops the background releases (the one under way at its next check) and waits for their thread;
// later releases are dropped. Called as the application object goes; tests may call it earlier.
void abandonBackgroundReleases();

} // namespace qb
