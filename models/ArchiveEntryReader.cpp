// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ArchiveEntryReader.h"
#include "models/sevenzip.h"

#include <atomic>
#include <pthread.h>
#include <system_error>

namespace qb
{

namespace
{

std::atomic<std::uint32_t> entriesAlongsideFrom{8192};

} // namespace

std::uint32_t TArchiveEntryReader::alongsideFrom()
{
    return entriesAlongsideFrom.load(std::memory_order_relaxed);
}

void TArchiveEntryReader::setAlongsideFrom(std::uint32_t entries)
{
    entriesAlongsideFrom.store(entries, std::memory_order_relaxed);
}

TArchiveEntryReader::TArchiveEntryReader(std::uint32_t count, ReadEntry read) : m_count(count), m_read(std::move(read))
{
    if (count == 0 || count < alongsideFrom())
        return;
    // The parts are made here: their memory is the listing's thread's, read by both.
    for (std::size_t k = 0; k < PartsAhead; ++k) {
        auto part = std::make_unique<TEntriesRead>();
        part->entries.reserve(EntriesPerPart);
        part->text.reserve(EntriesPerPart * 64);
        m_free.push_back(std::move(part));
    }
    try {
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "qb::Entries");
            readAll();
        });
    } catch (const std::system_error &) {
        m_free.clear(); // no thread to be had: the listing reads each part as it asks
    }
}

TArchiveEntryReader::~TArchiveEntryReader()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_writable.notify_all();
    m_thread.join();
}

void TArchiveEntryReader::readPart(TEntriesRead &part)
{
    part.entries.clear();
    part.text.clear();
    const std::uint32_t end = m_count - m_nextEntry < EntriesPerPart ? m_count : m_nextEntry + EntriesPerPart;
    for (; m_nextEntry < end; ++m_nextEntry) {
        TEntryRead &entry = part.entries.emplace_back();
        entry.index = m_nextEntry;
        const std::size_t textBefore = part.text.size();
        try {
            m_read(m_nextEntry, entry, part.text);
        } catch (const sevenzip::E7zError &e) {
            part.text.resize(textBefore);
            entry = TEntryRead();
            entry.index = m_nextEntry;
            entry.failed = true;
            entry.rareToWrite().error = e.text();
        }
    }
}

void TArchiveEntryReader::readAll()
{
    try {
        while (m_nextEntry < m_count) {
            std::unique_ptr<TEntriesRead> part;
            {
                std::unique_lock guard(m_lock);
                m_writable.wait(guard, [this] { return m_stop || !m_free.empty(); });
                if (m_stop)
                    break;
                part = std::move(m_free.back());
                m_free.pop_back();
            }
            readPart(*part);
            const std::lock_guard guard(m_lock);
            m_done.push_back(std::move(part));
            m_readable.notify_one();
        }
    } catch (...) {
        const std::lock_guard guard(m_lock);
        m_failure = std::current_exception();
    }
    const std::lock_guard guard(m_lock);
    m_ended = true;
    m_readable.notify_one();
}

const TEntriesRead *TArchiveEntryReader::next()
{
    if (!m_thread.joinable()) {
        if (m_nextEntry >= m_count)
            return nullptr;
        if (!m_current)
            m_current = std::make_unique<TEntriesRead>();
        readPart(*m_current);
        return m_current.get();
    }
    std::unique_lock guard(m_lock);
    if (m_current)
        m_free.push_back(std::move(m_current));
    m_writable.notify_one();
    m_readable.wait(guard, [this] { return m_ended || !m_done.empty(); });
    if (m_done.empty()) {
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        return nullptr;
    }
    m_current = std::move(m_done.front());
    m_done.pop_front();
    return m_current.get();
}

} // namespace qb
