// SPDX-License-Identifier: GPL-3.0-or-later
// An archive's entries read from the engine a part at a time, for the listing that makes their
// records: a large archive is read on a thread of its own while the listing makes the records of
// the parts already read. Only that thread calls the engine meanwhile (its archive object serves
// one caller at a time); the listing calls it again once the reader is gone.
#pragma once

#include "platform/ShellTypes.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qb
{

// What few entries have: link targets, the members of an inode, an extension, an error.
struct TEntryReadRarely {
    QString lhaLinkTarget, extension, symLink, hardLink;
    QString error; // why the entry could not be read
    // A cpio's members of one inode (asked where the format tells them).
    qint64 links = 0, inode = 0, devMajor = 0, devMinor = 0;
};

// What the listing asks the engine of one entry (kept small: the listing reads each once, from
// memory the reading thread wrote).
struct TEntryRead {
    std::uint32_t index = 0;
    // The entry's name as stored (a zip's decoded, an lha link's without its target), in the
    // text of its part.
    std::uint32_t nameAt = 0, nameLength = 0;
    quint32 attrib = 0;
    quint32 posix = 0;
    quint32 crc = 0;
    bool failed = false; // a value could not be read: rare().error says why
    bool attribGiven = false;
    bool engineFolder = false; // asked only of an entry without attributes
    bool posixGiven = false;
    bool unpackVerAsked = false;
    bool mtimeGiven = false;
    qint64 unpackVer = 0;
    qint64 packSize = 0, size = 0;
    FILETIME mtime{};
    // The texts most entries share, kept by the reading (one copy, not one each: and the
    // records' copies count on the listing's thread alone).
    const QString *hostOS = nullptr, *method = nullptr;
    std::unique_ptr<TEntryReadRarely> rarely;

    const TEntryReadRarely &rare() const
    {
        static const TEntryReadRarely none;
        return rarely ? *rarely : none;
    }
    TEntryReadRarely &rareToWrite()
    {
        if (!rarely)
            rarely = std::make_unique<TEntryReadRarely>();
        return *rarely;
    }
};

// A part of the entries, in the archive's order.
struct TEntriesRead {
    std::vector<TEntryRead> entries;
    std::vector<char16_t> text; // the entries' names, one after the other
    QStringView nameOf(const TEntryRead &entry) const { return QStringView(text.data() + entry.nameAt, entry.nameLength); }
};

class TArchiveEntryReader
{
public:
    // Reads one entry: fills its values and appends its name to the text. An E7zError it raises
    // marks that entry failed and the reading goes on with the next.
    using ReadEntry = std::function<void(std::uint32_t index, TEntryRead &entry, std::vector<char16_t> &text)>;

    // Reads `count` entries through `read`, part by part: from `alongsideFrom()` entries also on a
    // thread of its own (where one can be had), which reads the parts ahead of the listing; the
    // listing reads a part itself where none is ready and the engine is free (while the thread
    // starts, say). One of the two reads at a time. Without `alongside` the listing reads every part.
    TArchiveEntryReader(std::uint32_t count, ReadEntry read, bool alongside = true);
    // Stops the reading thread after its part and waits for it.
    ~TArchiveEntryReader();
    TArchiveEntryReader(const TArchiveEntryReader &) = delete;
    TArchiveEntryReader &operator=(const TArchiveEntryReader &) = delete;

    // The next part read (the one returned before is handed back); nullptr after the last.
    // Raises what the reading raised other than an entry's E7zError.
    const TEntriesRead *next();

    // The fewest entries read on a thread of their own (a few thousand; tests set it).
    static std::uint32_t alongsideFrom();
    static void setAlongsideFrom(std::uint32_t entries);

    static constexpr std::uint32_t EntriesPerPart = 2048;
    static constexpr std::size_t PartsAhead = 4;

private:
    // Takes the next part's entries [first, end) for the caller to read, when the engine is free
    // (it then is the caller's until it sets m_engineBusy back). Under m_lock.
    bool claimPart(std::uint32_t &first, std::uint32_t &end);
    void readPart(TEntriesRead &part, std::uint32_t first, std::uint32_t end);
    void readAll();

    const std::uint32_t m_count;
    const ReadEntry m_read;

    std::mutex m_lock;
    std::condition_variable m_readable; // a part is read, the engine is free, or the thread failed
    std::condition_variable m_writable; // a part is handed back, the engine is free, or the end
    std::uint32_t m_nextEntry = 0; // the first entry nobody has claimed
    bool m_engineBusy = false; // a part is being read
    std::vector<std::unique_ptr<TEntriesRead>> m_free;
    std::deque<std::unique_ptr<TEntriesRead>> m_done; // read by the thread, in order
    std::unique_ptr<TEntriesRead> m_current; // the listing's
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: it starts once the members above exist
};

} // namespace qb
