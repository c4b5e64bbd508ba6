// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/CopyAhead.h"

#include "fileops/frmFileOperationsProgress.h"
#include "platform/FileOpPrimitives.h"

#include <QThread>

#include <algorithm>

namespace qb {

TCopyAhead::TCopyAhead(TOperationControl &control, int threads, Work kind) : m_control(control), m_work(kind)
{
    threads = std::max(threads, 1);
    m_threads.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

TCopyAhead::~TCopyAhead() { stop(); }

int TCopyAhead::helperCount()
{
    // The loop's own thread copies too; a machine of one or two cores gains nothing.
    const int helpers = std::min(QThread::idealThreadCount() - 1, 3);
    return helpers >= 2 ? helpers : 0;
}

void TCopyAhead::queue(int index, const QString &src, const QString &dst)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({index, src, dst, State::Queued, {}});
    }
    m_changed.notify_all();
}

int TCopyAhead::pending() const
{
    std::lock_guard lock(m_mutex);
    return int(m_tasks.size());
}

bool TCopyAhead::holds(int index) const
{
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty() && m_tasks.front().index == index;
}

TCopyAhead::Outcome TCopyAhead::take(int index)
{
    std::unique_lock lock(m_mutex);
    if (m_tasks.empty() || m_tasks.front().index != index)
        return {};
    // The loop has dealt with the removal that failed: the helpers go on, up to the next one
    // that failed meanwhile.
    if (m_failedWaiting && m_firstSeq > m_failedSeq) {
        m_failedWaiting = false;
        for (std::size_t k = 0; k < m_tasks.size() && !m_failedWaiting; ++k) {
            if (m_tasks[k].state == State::Done && !m_tasks[k].outcome.done) {
                m_failedWaiting = true;
                m_failedSeq = m_firstSeq + k;
            }
        }
        if (!m_failedWaiting)
            m_changed.notify_all();
    }
    // Rather than wait for a helper, the caller does the next files not yet started (the head
    // first, when no helper has it): waking up after each file costs more than a small copy.
    while (m_tasks.front().state != State::Done) {
        if (m_nextStart < m_firstSeq + m_tasks.size() && !m_failedWaiting)
            runNext(lock, m_loopRemover);
        else
            m_changed.wait(lock, [&] { return m_tasks.front().state == State::Done; });
    }
    const Outcome outcome = m_tasks.front().outcome;
    if (outcome.done) {
        --m_doneNotTaken;
        m_doneNotTakenBytes -= outcome.size;
    }
    m_tasks.pop_front();
    ++m_firstSeq;
    return outcome;
}

std::pair<qint64, qint64> TCopyAhead::doneNotTaken() const
{
    std::lock_guard lock(m_mutex);
    return {m_doneNotTaken, m_doneNotTakenBytes};
}

bool TCopyAhead::mayStartNext() const
{
    return m_nextStart < m_firstSeq + m_tasks.size() && !m_failedWaiting;
}

void TCopyAhead::runNext(std::unique_lock<std::mutex> &lock, fileprim::FolderRemover &remover)
{
    const quint64 seq = m_nextStart++;
    Task &task = m_tasks[std::size_t(seq - m_firstSeq)];
    task.state = State::Running;
    const QString src = task.src, dst = task.dst;
    lock.unlock();
    const Outcome outcome = m_work == Work::Remove ? removeOne(src, remover) : copyOne(src, dst);
    lock.lock();
    // Only finished tasks leave the head of the queue: this one is still in it.
    Task &done = m_tasks[std::size_t(seq - m_firstSeq)];
    done.outcome = outcome;
    done.state = State::Done;
    if (outcome.done) {
        ++m_doneNotTaken;
        m_doneNotTakenBytes += outcome.size;
    }
    if (m_work == Work::Remove && !outcome.done && (!m_failedWaiting || seq < m_failedSeq)) {
        m_failedWaiting = true;
        m_failedSeq = seq;
    }
}

std::vector<std::pair<int, qint64>> TCopyAhead::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
    std::vector<std::pair<int, qint64>> copied;
    std::lock_guard lock(m_mutex);
    for (const Task &t : m_tasks)
        if (t.state == State::Done && t.outcome.done)
            copied.emplace_back(t.index, t.outcome.size);
    m_firstSeq += m_tasks.size();
    m_nextStart = m_firstSeq;
    m_tasks.clear();
    m_failedWaiting = false;
    m_doneNotTaken = m_doneNotTakenBytes = 0;
    return copied;
}

void TCopyAhead::work()
{
    fileprim::FolderRemover remover; // a descriptor of this thread's own
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || mayStartNext(); });
        if (m_stopping)
            return;
        lock.unlock();
        m_control.holdWhilePaused();
        lock.lock();
        if (m_stopping || m_control.bCancel)
            return; // what is left is the loop's, which stops at a cancel
        if (!mayStartNext())
            continue; // the loop took it meanwhile, or a removal failed
        runNext(lock, remover);
        m_changed.notify_all();
    }
}

TCopyAhead::Outcome TCopyAhead::removeOne(const QString &path, fileprim::FolderRemover &remover) const
{
    if (m_control.bCancel)
        return {};
    return {remover.removeFile(path) == 0, 0};
}

TCopyAhead::Outcome TCopyAhead::copyOne(const QString &src, const QString &dst) const
{
    if (m_control.bCancel)
        return {};
    // Whatever fails, `copy` takes its unnamed or part file away with it.
    fileprim::FileCopy copy;
    if (copy.openSource(src) != 0)
        return {};
    // A file with access lists or extended attributes is left to the item loop, which tells
    // what of them a destination does not take.
    if (!copy.sourceAttributes().isEmpty() || copy.createPart(dst) != 0 || copy.reserve() != 0)
        return {};
    for (;;) {
        qint64 n = 0;
        if (copy.copyChunk(n) != 0 || m_control.bCancel)
            return {};
        if (n == 0)
            break;
    }
    const qint64 size = copy.sourceSize();
    if (copy.commit(false) != 0)
        return {};
    return {true, size};
}

} // namespace qb
