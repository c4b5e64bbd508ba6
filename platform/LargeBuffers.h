// SPDX-License-Identifier: GPL-3.0-or-later
// Large buffers that are filled once, right after they are made (a file read whole, its decoded
// text): asking for huge pages spares a page fault per 4 KiB, which is most of the cost of
// filling them on a virtual machine. Large releases (a folder's records) run beside the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace qb {

// Advises the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages.
// Only a hint: nothing happens where the system does not offer them.
void adviseHugePages(void *data, std::size_t size);

// Private memory of `bytes`, unwritten, on a boundary of `alignment` (a power of two; by default
// its size); 0 when the system has none. Given back with unmapPages.
std::uintptr_t mapAlignedPages(std::size_t bytes, std::size_t alignment = 0);
void unmapPages(std::uintptr_t start, std::size_t bytes);
// Makes the pages of [start, start + bytes) at once, where the system can, instead of one fault
// per page as they are first written.
void populatePages(std::uintptr_t start, std::size_t bytes);
// Backs [start, start + bytes) (whole huge pages) with huge pages made at once; false where the
// system does not offer them.
bool populateAsHugePages(std::uintptr_t start, std::size_t bytes);

// An allocator for the large arrays a listing of a million entries makes and drops in a moment
// (its sort's entries, its records' positions): an array of some megabytes gets a mapping of its
// own advised for huge pages, so that writing it first faults once per 2 MiB instead of once per
// 4 KiB; smaller ones come from the heap. Any thread.
void *allocateLargeArray(std::size_t bytes);
void freeLargeArray(void *data, std::size_t bytes) noexcept;

template <typename T>
struct TLargeArrayAllocator {
    using value_type = T;
    TLargeArrayAllocator() = default;
    template <typename U>
    TLargeArrayAllocator(const TLargeArrayAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(allocateLargeArray(n * sizeof(T))); }
    void deallocate(T *data, std::size_t n) noexcept { freeLargeArray(data, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TLargeArrayAllocator<U> &) const noexcept
    {
        return true;
    }
};

template <typename T>
using TLargeArray = std::vector<T, TLargeArrayAllocator<T>>;

// Readies the heap of the application's thread for a listing about to allocate some `bytes` at
// once (an archive's engine reading its entries, their records and names), for the object's life:
// that much is taken from the system ahead, unwritten, and advised for huge pages, and buffers of
// up to 16 MiB are cut from it instead of being mapped each alone. The listing then faults a page
// per 2 MiB where it faulted one per 4 KiB, and one thread beside it makes the pages ahead of it
// (zeroing fresh memory is most of what a fault costs): a few of the huge pages the listing takes
// whole (takeReadiedHugePage), and the heap's between them, until the object ends (the heap's
// until another thread starts working beside the listing: stopReadyingHeapAhead). What the
// listing leaves unused goes back as the object ends; the advice is taken back at the next return
// of freed memory (below), so that pages the listing no longer uses are not gathered into huge
// ones again. Does nothing on another thread (its heap is not that one) nor for a small amount.
class THeapReadiedForListing
{
public:
    explicit THeapReadiedForListing(std::size_t bytes);
    ~THeapReadiedForListing();
    THeapReadiedForListing(const THeapReadiedForListing &) = delete;
    THeapReadiedForListing &operator=(const THeapReadiedForListing &) = delete;

    // The bytes advised for huge pages (0 when nothing was readied).
    std::size_t advised() const { return m_advised; }
    // Makes no more pages ahead (those made stay); no more of the heap's.
    void stopAhead();
    void stopHeapAhead();
    // See takeReadiedHugePage; on the object's thread.
    std::uintptr_t takeHugePage();

private:
    void populateAhead(std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges, std::size_t bytes);

    std::thread m_ahead; // making the first pages while the listing runs
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_heapStop{false};
    void *m_filler = nullptr; // up to the first huge page's boundary
    void *m_keep = nullptr; // the piece above the readied ones: they stay apart from the heap's top
    std::size_t m_advised = 0;
    // Huge pages taken whole, mapped with the readied heap (the listing's record blocks); those
    // not taken go as the object ends.
    std::uintptr_t m_pages = 0;
    std::size_t m_pageCount = 0;
    std::atomic<std::size_t> m_pagesTaken{0}; // by the listing, in order
    std::atomic<std::size_t> m_pagesClaimed{0}; // by either: the thread makes those it claims
    std::atomic<std::size_t> m_pagesMade{0}; // the thread made those it claimed below this one
    std::atomic<unsigned> m_wake{0}; // counts the takes and the stop, which the thread waits for
};

// A huge page (2 MiB, on its boundary) of those readied with the heap of this thread's listing,
// made ahead of it by the same thread as the heap's pages, for the listing to take whole; 0 when
// no listing readied one here. Each is given back with unmapPages (in parts, if it is cut up).
std::uintptr_t takeReadiedHugePage();

// A thread of its own now works beside the listing of this thread (it reads the entries, with
// the engine's allocations): the pages of the readied heap are no longer made ahead (the listing
// faults the few it still needs while it waits for the reading), only its whole pages (its
// records' blocks, most of what it still takes).
void stopReadyingHeapAhead();

// Hands the memory freed by a large release (a folder's records) back to the system, on a
// background thread: walking the heap takes tens of milliseconds that the caller should not wait.
// Requests made while one runs are served by a single further pass. During a pause (below) the
// request waits for the pause's end.
void returnFreedMemoryLater();
// The same once no request came for a few seconds (at most some twenty seconds after the first),
// with an application object: what the user just left (an archive) may be entered again, and its
// listing then finds the pages still the process's.
void returnFreedMemoryAfterAPause();
// Whether memory freed as an archive was left is still held (that pause runs): a listing made now
// finds the heap's pages ready and needs none readied.
bool freedMemoryHeldAfterAPause();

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
