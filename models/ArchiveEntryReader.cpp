// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ArchiveEntryReader.h"
#include "models/sevenzip.h"
#include "platform/LargeBuffers.h"
#include "platform/ThreadName.h"

#include <QScopeGuard>

#include <atomic>
#include <system_error>

namespace qb
{

namespace
{

// Shared by all readers and looked at once, when a reader is constructed, so a change affects only
// readers made afterwards.
std::atomic<std::uint32_t> entriesAlongsideFrom{8192};

} // namespace

std::uint32_t TArchiveEntryReader::alongsideFrom()
{
    // Relaxed order is enough, as the number stands alone and no other data is published through
    // it.
    return entriesAlongsideFrom.load(std::memory_order_relaxed);
}

void TArchiveEntryReader::setAlongsideFrom(std::uint32_t entries)
{
    entriesAlongsideFrom.store(entries, std::memory_order_relaxed);
}

TArchiveEntryReader::TArchiveEntryReader(std::uint32_t count, ReadEntry read, bool alongside)
    : m_count(count), m_read(std::move(read))
{
    // Without a thread m_free stays empty, and next() makes the single part it then reuses.
    if (!alongside || count == 0 || count < alongsideFrom())
        return;
    // The parts are made here: their memory is the listing's thread's, read by both.
    for (std::size_t k = 0; k < PartsAhead; ++k) {
        auto part = std::make_unique<TEntriesRead>();
        part->entries.reserve(EntriesPerPart);
        // Room for 2048 * 64 = 131072 characters; longer names just grow the buffer, which is
        // harmless because entries keep offsets into it, not pointers.
        part->text.reserve(EntriesPerPart * 64);
        m_free.push_back(std::move(part));
    }
    try {
        m_thread = std::thread([this] {
            nameCurrentThread("qb::Entries");
            readAll();
        });
        // The engine allocates on this thread now: the heap's pages made ahead would only hold
        // the process's map lock against it.
        stopReadyingHeapAhead();
    } catch (const std::system_error &) {
        m_free.clear(); // no thread to be had: the listing reads each part as it asks
    }
}

TArchiveEntryReader::~TArchiveEntryReader()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the lock, or the thread could test its wait condition, miss the change and
        // then sleep through the notification.
        const std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_writable.notify_all();
    m_thread.join();
}

bool TArchiveEntryReader::claimPart(std::uint32_t &first, std::uint32_t &end)
{
    if (m_engineBusy || m_nextEntry >= m_count)
        return false;
    first = m_nextEntry;
    // Subtracting first keeps first + EntriesPerPart from overflowing near the top of the range.
    // With 5000 entries the parts are [0, 2048), [2048, 4096) and [4096, 5000).
    end = m_count - first < EntriesPerPart ? m_count : first + EntriesPerPart;
    m_nextEntry = end;
    m_engineBusy = true;
    return true;
}

void TArchiveEntryReader::readPart(TEntriesRead &part, std::uint32_t first, std::uint32_t end)
{
    // Clearing keeps the capacity, so a recycled part seldom allocates again.
    part.entries.clear();
    part.text.clear();
    for (std::uint32_t i = first; i < end; ++i) {
        TEntryRead &entry = part.entries.emplace_back();
        entry.index = i;
        const std::size_t textBefore = part.text.size();
        try {
            m_read(i, entry, part.text);
        } catch (const sevenzip::E7zError &e) {
            // Drops whatever the failed read had appended or filled in; the entry itself stays, so
            // the part still holds one entry per index.
            part.text.resize(textBefore);
            entry = TEntryRead();
            entry.index = i;
            entry.failed = true;
            entry.rareToWrite().error = e.text();
        }
    }
}

void TArchiveEntryReader::readAll()
{
    try {
        for (;;) {
            std::unique_ptr<TEntriesRead> part;
            std::uint32_t first = 0, end = 0;
            {
                std::unique_lock guard(m_lock);
                m_writable.wait(guard, [this] {
                    // An empty m_free holds the thread back until the listing returns a part,
                    // which bounds the memory used by reading ahead.
                    return m_stop || m_nextEntry >= m_count || (!m_free.empty() && !m_engineBusy);
                });
                if (m_stop || !claimPart(first, end))
                    break;
                part = std::move(m_free.back());
                m_free.pop_back();
            }
            // Read without the lock, so the listing can take finished parts meanwhile;
            // m_engineBusy keeps the engine claimed.
            readPart(*part, first, end);
            const std::lock_guard guard(m_lock);
            m_engineBusy = false;
            m_done.push_back(std::move(part));
            m_readable.notify_one();
        }
    } catch (...) {
        const std::lock_guard guard(m_lock);
        m_engineBusy = false;
        m_failure = std::current_exception();
        m_readable.notify_one();
    }
}

const TEntriesRead *TArchiveEntryReader::next()
{
    std::unique_lock guard(m_lock);
    if (m_current) {
        // The pointer returned by the previous call is invalid from here on: its part may be
        // refilled at once.
        m_free.push_back(std::move(m_current));
        m_writable.notify_one();
    }
    for (;;) {
        // Finished parts go first: they precede anything still unclaimed, which keeps the
        // archive's order, and they are delivered before a failure is raised.
        if (!m_done.empty()) {
            m_current = std::move(m_done.front());
            m_done.pop_front();
            return m_current.get();
        }
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        // The part wanted next is nobody's yet: read here rather than wait for the thread (which
        // may not have started yet).
        std::uint32_t first = 0, end = 0;
        if (claimPart(first, end)) {
            if (m_free.empty()) {
                m_current = std::make_unique<TEntriesRead>();
            } else {
                m_current = std::move(m_free.back());
                m_free.pop_back();
            }
            guard.unlock();
            // Runs also when readPart throws, and before guard is destroyed, so the engine is
            // released under the lock either way.
            const auto engineFree = qScopeGuard([this, &guard] {
                guard.lock();
                m_engineBusy = false;
                m_writable.notify_one();
            });
            readPart(*m_current, first, end);
            return m_current.get();
        }
        // All entries being claimed is not enough: while the engine is busy, the thread still has
        // the last part to deliver.
        if (m_nextEntry >= m_count && !m_engineBusy)
            return nullptr;
        m_readable.wait(guard);
    }
}

} // namespace qb
