// Large buffers that are filled once, right after they are made (a file read whole, its decoded
// text): asking for huge pages spares a page fault per 4 KiB, which is most of the cost of
// filling them on a virtual machine.
#pragma once

#include <cstddef>

namespace qb {

// Advises the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages.
// Only a hint: nothing happens where the system does not offer them.
void adviseHugePages(void *data, std::size_t size);

// Hands the memory freed by a large release (a folder's records) back to the system, on a
// background thread: walking the heap takes tens of milliseconds that the caller should not wait.
// Requests made while one runs are served by a single further pass.
void returnFreedMemoryLater();

} // namespace qb
