// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerSearchWorker.h"

#include "viewer/ViewerFileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// Finds byte patterns and line positions in a file without loading it whole. searchFileBytes goes
// through overlapping windows in either direction and checks each hit for alignment and, on
// request, word boundaries. ViewerLineIndex counts line feeds on its own thread and notes the
// running total after each Step bytes; its queries start from such a checkpoint and read only the
// rest. Thread and queries share the checkpoint list under m_lock, and the file is read outside
// that lock.
constexpr qint64 Chunk = 4 << 20;

inline uchar foldAscii(uchar c)
{
    return (c >= 'A' && c <= 'Z') ? uchar(c + 32) : c;
}

// Changes only ASCII letters and never the length, so offsets in the folded buffer are also
// offsets in the file.
void foldInPlace(QByteArray &bytes)
{
    char *p = bytes.data();
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        p[i] = char(foldAscii(uchar(p[i])));
}

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 letter next to a match is no
// boundary.
bool isWordByte(uchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool isWordUnit(char16_t u)
{
    return u > 0x7F ? QChar(u).isLetterOrNumber() : isWordByte(uchar(u));
}

// Whether the match at `at` (relative to `buf`, which starts at file offset `base`) stands
// alone as a word; bytes outside the buffer are read from the file.
bool isWholeWord(int fd, qint64 size, qint64 at, qint64 length, const ByteSearchOptions &o)
{
    // Gives -1 outside the file or when the read fails. That counts as no word character, so a
    // match at either end of the file can stand alone.
    auto unitAt = [&](qint64 off) -> int {
        if (off < 0 || off + o.charSize > size)
            return -1;
        const QByteArray b = preadRange(fd, off, o.charSize);
        if (b.size() < o.charSize)
            return -1;
        if (o.charSize == 1)
            return uchar(b[0]);
        return o.bigEndian ? (uchar(b[0]) << 8 | uchar(b[1])) : (uchar(b[1]) << 8 | uchar(b[0]));
    };
    auto isWord = [&](int u) { return u >= 0 && (o.charSize == 1 ? isWordByte(uchar(u)) : isWordUnit(char16_t(u))); };
    // "cat" is accepted in "a cat." but refused in "cats" and "cat_".
    return !isWord(unitAt(at - o.charSize)) && !isWord(unitAt(at + length));
}

} // namespace

// Returns the offset of the match, -1 when there is none or -2 when cancelled. Forward, a match
// starts at or after `from`; backward, it ends at or before it. `cancel` is looked at once per
// window.
qint64 searchFileBytes(int fd, qint64 size, const QByteArray &patternIn, qint64 from,
                       const ByteSearchOptions &o, const std::atomic_bool &cancel)
{
    if (patternIn.isEmpty() || fd < 0 || size < patternIn.size())
        return -1;
    QByteArray pattern = patternIn;
    if (!o.caseSensitive)
        foldInPlace(pattern);
    const qint64 plen = pattern.size();
    from = std::clamp<qint64>(from, 0, size);

    auto accept = [&](qint64 at) {
        // Two-byte units start at even offsets; a hit at an odd one is made of halves of
        // neighbouring units.
        if (o.charSize == 2 && (at & 1))
            return false;
        return !o.wholeWord || isWholeWord(fd, size, at, plen, o);
    };

    if (!o.backward) {
        qint64 pos = from;
        while (pos + plen <= size) {
            if (cancel.load(std::memory_order_relaxed))
                return -2;
            // The extra plen - 1 bytes let a match that starts at the end of the chunk be seen
            // whole.
            const qint64 want = std::min<qint64>(Chunk + plen - 1, size - pos);
            QByteArray buf = preadRange(fd, pos, want);
            if (buf.size() < plen)
                return -1; // the file shrank under us
            if (!o.caseSensitive)
                foldInPlace(buf);
            const char *b = buf.constData();
            qsizetype i = 0;
            while (true) {
                const void *hit = memmem(b + i, size_t(buf.size() - i), pattern.constData(), size_t(plen));
                if (!hit)
                    break;
                const qsizetype at = static_cast<const char *>(hit) - b;
                if (accept(pos + at))
                    return pos + at;
                // One byte on, not a whole pattern, because a valid match may overlap the one just
                // refused.
                i = at + 1;
            }
            if (buf.size() < want)
                return -1;
            // With a pattern of 3 bytes a full window is Chunk + 2 long and this moves on by
            // Chunk: the last 2 bytes are read again, but no start is tested twice.
            pos += buf.size() - plen + 1;
        }
        return -1;
    }

    // Backward: matches that end at or before `from`, the last one first.
    qint64 end = from;
    while (end >= plen) {
        if (cancel.load(std::memory_order_relaxed))
            return -2;
        const qint64 start = std::max<qint64>(0, end - Chunk - plen + 1);
        QByteArray buf = preadRange(fd, start, end - start);
        if (!o.caseSensitive)
            foldInPlace(buf);
        qint64 best = -1;
        const char *b = buf.constData();
        qsizetype i = 0;
        while (i + plen <= buf.size()) {
            const void *hit = memmem(b + i, size_t(buf.size() - i), pattern.constData(), size_t(plen));
            if (!hit)
                break;
            const qsizetype at = static_cast<const char *>(hit) - b;
            // memmem only searches forward, so the window is gone through to its end and the last
            // accepted hit wins.
            if (accept(start + at))
                best = start + at;
            i = at + 1;
        }
        if (best >= 0)
            return best;
        if (start == 0)
            break;
        // With start 1000 and a pattern of 3, the next window ends at 1002, so its last candidate
        // starts at 999, just before those already tested.
        end = start + plen - 1;
    }
    return -1;
}

ViewerLineIndex::~ViewerLineIndex()
{
    stop();
}

// The thread must have ended before the descriptor it reads from is closed and the flags are
// reset. The wait lasts until its current step is done.
void ViewerLineIndex::stop()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_cancel = false;
    m_complete = false;
    QMutexLocker lock(&m_lock);
    m_checkpoints.clear();
}

void ViewerLineIndex::start(int fd, qint64 size, int charSize, bool bigEndian, bool count)
{
    stop();
    // An own duplicate keeps the index readable after the caller closes its descriptor. If this
    // fails, m_fd is -1 and nothing is counted.
    m_fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    m_size = size;
    m_charSize = charSize;
    m_bigEndian = bigEndian;
    {
        QMutexLocker lock(&m_lock);
        // Entry k holds the number of line feeds before offset k * Step. The first entry lets
        // queries within the first step work without any counting.
        m_checkpoints = {0};
    }
    if (count)
        beginCounting();
}

void ViewerLineIndex::beginCounting()
{
    // A finished thread stays joinable until stop, so a count is started at most once per start.
    if (m_fd < 0 || m_thread.joinable() || m_complete.load())
        return;
    m_thread = std::thread([this] {
        qint64 lines = 0;
        QByteArray buffer; // one for the whole count: a fresh megabyte per step costs page faults
        for (qint64 pos = 0; pos < m_size; pos += Step) {
            if (m_cancel.load())
                return;
            const qint64 end = std::min(m_size, pos + Step);
            const qint64 n = countRange(pos, end, buffer);
            if (n < 0)
                break; // the file shrank: the index stops where the file now ends
            lines += n;
            // Locked only for the append, so that queries need not wait for the reading.
            QMutexLocker lock(&m_lock);
            m_checkpoints.append(lines);
        }
        // Set after the last append. A cancelled count leaves it false, a count cut short by a
        // shrunken file sets it.
        m_complete = true;
    });
}

qint64 ViewerLineIndex::countRange(qint64 from, qint64 to) const
{
    QByteArray buffer;
    return countRange(from, to, buffer);
}

qint64 ViewerLineIndex::countRange(qint64 from, qint64 to, QByteArray &buffer) const
{
    const qint64 length = to - from;
    if (length <= 0)
        return 0;
    if (buffer.size() < length)
        buffer.resize(length);
    // The buffer may be larger than the range and hold old bytes behind it, so `length` is the
    // limit, not its size.
    if (preadInto(m_fd, buffer.data(), from, length) < length)
        return -1;
    const char *p = buffer.constData();
    if (m_charSize == 1)
        return std::count(p, p + length, '\n');
    qint64 n = 0;
    // A line feed is 00 0A in big-endian order and 0A 00 in little-endian, so the other byte must
    // be 0.
    const qsizetype lf = m_bigEndian ? 1 : 0; // the byte holding 0x0A within a unit
    // An odd start skips one byte to get back to whole units.
    for (qsizetype i = (from & 1) ? 1 : 0; i + 1 < length; i += 2)
        if (p[i + lf] == '\n' && p[i + 1 - lf] == 0)
            ++n;
    return n;
}

// The checkpoint at or below the offset plus a count of the bytes from there on. -1 means that the
// count has not come this far or that the read fell short.
qint64 ViewerLineIndex::lineFeedsBefore(qint64 offset) const
{
    if (offset <= 0)
        return 0;
    const qint64 k = offset / Step;
    qint64 base;
    {
        QMutexLocker lock(&m_lock);
        if (k >= m_checkpoints.size())
            return -1;
        base = m_checkpoints[k];
    }
    const qint64 rest = countRange(k * Step, std::min(offset, m_size));
    return rest < 0 ? -1 : base + rest;
}

// Gives the offset just behind the n-th line feed, where line n begins when the first line is 0.
// -1 means not found or not yet counted.
qint64 ViewerLineIndex::offsetAfterLineFeeds(qint64 n) const
{
    if (n <= 0)
        return 0;
    qint64 k = -1, before = 0;
    {
        QMutexLocker lock(&m_lock);
        // the last checkpoint with fewer than n line feeds before it
        const auto it = std::lower_bound(m_checkpoints.begin(), m_checkpoints.end(), n);
        // While counting goes on, the n-th line feed may still lie further on, so no answer can be
        // given.
        if (it == m_checkpoints.end() && !m_complete)
            return -1;
        // With checkpoints 0, 40, 95 and n = 50 the search stops at 95, so k is 1 and the scan
        // looks for the tenth line feed from offset Step. For n = 40 it stops at 40 and scans from
        // 0.
        k = qint64(it - m_checkpoints.begin()) - 1;
        if (k < 0)
            return -1;
        before = m_checkpoints[k];
    }
    for (qint64 pos = k * Step; pos < m_size; pos += Step) {
        const QByteArray buf = preadRange(m_fd, pos, std::min(Step, m_size - pos));
        const char *p = buf.constData();
        for (qsizetype i = 0; i < buf.size(); i += m_charSize) {
            const bool lf = m_charSize == 1 ? p[i] == '\n'
                                            : (i + 1 < buf.size() && p[i + (m_bigEndian ? 1 : 0)] == '\n'
                                               && p[i + (m_bigEndian ? 0 : 1)] == 0);
            if (lf && ++before == n)
                return pos + i + m_charSize;
        }
        // A short read means that the file now ends here or cannot be read on.
        if (buf.size() < std::min(Step, m_size - pos))
            break;
    }
    return -1;
}

} // namespace qb
