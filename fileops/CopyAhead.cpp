#include "fileops/CopyAhead.h"

#include "fileops/frmFileOperationsProgress.h"
#include "platform/FileOpPrimitives.h"

#include <QThread>

#include <algorithm>

namespace qb {

TCopyAhead::TCopyAhead(TOperationControl &control, int threads) : m_control(control)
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
    // Rather than wait for a helper, the caller copies the next files not yet started (the
    // head first, when no helper has it): waking up after each file costs more than a small copy.
    while (m_tasks.front().state != State::Done) {
        if (m_nextStart < m_firstSeq + m_tasks.size())
            runNext(lock);
        else
            m_changed.wait(lock, [&] { return m_tasks.front().state == State::Done; });
    }
    const Outcome outcome = m_tasks.front().outcome;
    m_tasks.pop_front();
    ++m_firstSeq;
    return outcome;
}

void TCopyAhead::runNext(std::unique_lock<std::mutex> &lock)
{
    const quint64 seq = m_nextStart++;
    Task &task = m_tasks[std::size_t(seq - m_firstSeq)];
    task.state = State::Running;
    const QString src = task.src, dst = task.dst;
    lock.unlock();
    const Outcome outcome = copyOne(src, dst);
    lock.lock();
    // Only finished tasks leave the head of the queue: this one is still in it.
    Task &done = m_tasks[std::size_t(seq - m_firstSeq)];
    done.outcome = outcome;
    done.state = State::Done;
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
        if (t.state == State::Done && t.outcome.copied)
            copied.emplace_back(t.index, t.outcome.size);
    m_firstSeq += m_tasks.size();
    m_nextStart = m_firstSeq;
    m_tasks.clear();
    return copied;
}

void TCopyAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || m_nextStart < m_firstSeq + m_tasks.size(); });
        if (m_stopping)
            return;
        lock.unlock();
        m_control.waitWhilePaused();
        lock.lock();
        if (m_stopping || m_control.bCancel)
            return; // what is left is the loop's, which stops at a cancel
        if (m_nextStart >= m_firstSeq + m_tasks.size())
            continue; // the loop took it meanwhile
        runNext(lock);
        m_changed.notify_all();
    }
}

TCopyAhead::Outcome TCopyAhead::copyOne(const QString &src, const QString &dst) const
{
    if (m_control.bCancel)
        return {};
    // Whatever fails, `copy` takes its unnamed or part file away with it.
    fileprim::FileCopy copy;
    if (copy.openSource(src) != 0 || copy.createPart(dst) != 0 || copy.reserve() != 0)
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
