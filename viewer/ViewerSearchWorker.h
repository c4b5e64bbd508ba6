// SPDX-License-Identifier: GPL-3.0-or-later
// Byte search and line counting on a file, for the viewer's worker threads. Both read the file
// through their own positioned reads in large chunks and look at a cancel flag between chunks.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QVector>
#include <atomic>
#include <memory>
#include <thread>

namespace qb {

struct ByteSearchOptions {
    bool caseSensitive = false;
    bool wholeWord = false;
    bool backward = false;
    int charSize = 1;      // 2: matches only at even offsets, words judged by 16-bit units
    bool bigEndian = false;
};

// The offset of the first match at or after `from` (backward: the last match that ends at or
// before `from`), -1 when there is none, -2 when cancelled. `size` bounds the search.
qint64 searchFileBytes(int fd, qint64 size, const QByteArray &pattern, qint64 from,
                       const ByteSearchOptions &options, const std::atomic_bool &cancel);

// Counts line feeds from the start of a file; a checkpoint every `Step` bytes. Runs on a thread
// of its own; the GUI thread asks for checkpoints under the lock.
class ViewerLineIndex
{
public:
    static constexpr qint64 Step = 1 << 20;

    ViewerLineIndex() = default;
    ~ViewerLineIndex();
    // Starts counting over a duplicate of `fd` (so that the caller may close its own). With
    // `count` false the index knows only the first step until beginCounting().
    void start(int fd, qint64 size, int charSize, bool bigEndian, bool count = true);
    void beginCounting();
    void stop();
    bool isComplete() const { return m_complete.load(); }

    // Line feeds before `offset` (0 -> 0), counting the rest from the nearest checkpoint;
    // -1 when the index has not reached it yet.
    qint64 lineFeedsBefore(qint64 offset) const;
    // The offset just after the (n)th line feed (n >= 1), or -1 when the file has fewer or
    // the index has not reached it.
    qint64 offsetAfterLineFeeds(qint64 n) const;

private:
    qint64 countRange(qint64 from, qint64 to) const;
    qint64 countRange(qint64 from, qint64 to, QByteArray &buffer) const;

    int m_fd = -1;
    qint64 m_size = 0;
    int m_charSize = 1;
    bool m_bigEndian = false;
    mutable QMutex m_lock;
    QVector<qint64> m_checkpoints; // line feeds before k * Step
    std::atomic_bool m_cancel {false};
    std::atomic_bool m_complete {false};
    std::thread m_thread;
};

} // namespace qb
