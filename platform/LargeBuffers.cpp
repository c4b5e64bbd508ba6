#include "platform/LargeBuffers.h"

#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

namespace qb {

void adviseHugePages(void *data, std::size_t size)
{
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void returnFreedMemoryLater()
{
    // Requests not yet served; the first one starts a pass, which repeats while more came in.
    static std::atomic<int> pending{0};
    if (pending.fetch_add(1) != 0)
        return;
    QThreadPool::globalInstance()->start([] {
        int seen = 0;
        do {
            seen = pending.load();
            ::malloc_trim(0);
        } while (pending.fetch_sub(seen) != seen);
    });
}

} // namespace qb
