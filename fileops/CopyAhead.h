// SPDX-License-Identifier: GPL-3.0-or-later
// Small files copied ahead of a copy's item loop, or files removed ahead of a deletion's item
// loop, by a few threads.
//
// A file copied ahead goes through the same steps as the loop's own copy: the source opened
// without following links, the data written to an unnamed (or part) file, which gets the
// source's mode and times and then its name, never over a name that exists. A file removed ahead
// is removed as the loop removes it: by name in a descriptor held on its folder, never through a
// link that took the folder's place. The loop takes the outcomes in list order. A file done
// ahead is counted as the loop would have counted it; any other outcome (an error, a name taken
// meanwhile, a cancel) leaves the file as it was, and the loop handles that file itself, so that
// its questions come in the order of the list. The removals wait at a file that failed until the
// loop has taken it: nothing further goes while the user is asked about it.
#pragma once

#include "platform/FileOpPrimitives.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

class TOperationControl;

class TCopyAhead
{
public:
    enum class Work { Copy, Remove };
    struct Outcome {
        bool done = false;  // copied, or removed
        qint64 size = 0; // the source's size when it was opened (a copy)
    };

    // `threads` helpers (at least one); they wait while the operation is paused and start
    // nothing once it is cancelled.
    TCopyAhead(TOperationControl &control, int threads, Work kind = Work::Copy);
    ~TCopyAhead();
    TCopyAhead(const TCopyAhead &) = delete;
    TCopyAhead &operator=(const TCopyAhead &) = delete;

    // Items are queued by the loop's thread in rising order of their index (`dst` for a copy).
    void queue(int index, const QString &src, const QString &dst = {});
    // Items queued and not yet taken.
    int pending() const;
    bool holds(int index) const;
    // The outcome of the item at the head of the queue: waits for its helper, or copies it on
    // the calling thread when no helper has started it yet.
    Outcome take(int index);
    // No further item is started; the running ones end. Answers the items done and not taken
    // (index, size), in list order.
    std::vector<std::pair<int, qint64>> stop();
    // The items done and not taken yet, and their bytes (copies): what the operation has done
    // beyond what the loop counted. Any thread.
    std::pair<qint64, qint64> doneNotTaken() const;

    // How many helper threads a copy uses on this machine (0: none).
    static int helperCount();
    // Files up to this size are copied ahead; larger ones keep the loop's progress reports.
    static constexpr qint64 SmallFileLimit = 1024 * 1024;

private:
    enum class State { Queued, Running, Done };
    struct Task {
        int index;
        QString src, dst;
        State state = State::Queued;
        Outcome outcome;
    };

    void work();
    // Starts the next task not started, on the calling thread, removing through the thread's own
    // `remover`; `lock` is held on entry and exit.
    void runNext(std::unique_lock<std::mutex> &lock, fileprim::FolderRemover &remover);
    // A helper may start the next task: one is waiting, and no removal that failed is still
    // waiting for the loop.
    bool mayStartNext() const;
    Outcome copyOne(const QString &src, const QString &dst) const;
    Outcome removeOne(const QString &path, fileprim::FolderRemover &remover) const;

    TOperationControl &m_control;
    const Work m_work;
    fileprim::FolderRemover m_loopRemover; // the removals run by the loop's thread in take()
    bool m_failedWaiting = false;          // a removal failed and the loop has not taken it yet
    quint64 m_failedSeq = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;   // queued and not taken, in list order
    quint64 m_firstSeq = 0;     // sequence number of m_tasks.front()
    quint64 m_nextStart = 0;    // sequence number of the next task to start
    bool m_stopping = false;
    qint64 m_doneNotTaken = 0;      // tasks done and still queued
    qint64 m_doneNotTakenBytes = 0;
    std::vector<std::thread> m_threads;
};

} // namespace qb
