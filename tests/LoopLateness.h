// SPDX-License-Identifier: GPL-3.0-or-later
// How long the GUI loop is held up by our own code, as far as the machine's load allows telling.
// A 20 ms timer on the GUI thread and a thread that only sleeps 20 ms at a time run side by side;
// the probe reports the GUI timer's worst gap minus the sleeper's worst gap, so a loaded machine
// that delays both does not count against the code under test. It also reports the most processor
// time the GUI thread spent between two turns: work that holds the loop, whatever the load.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

namespace qbtest
{

class LoopLatenessProbe
{
public:
    LoopLatenessProbe()
    {
        m_clock.start();
        m_tick.setInterval(20);
        m_cpuLast = threadCpuMs();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_guiWorst = std::max(m_guiWorst, now - m_guiLast);
            m_guiLast = now;
            const qint64 cpu = threadCpuMs();
            m_cpuWorst = std::max(m_cpuWorst, cpu - m_cpuLast);
            m_cpuLast = cpu;
        });
        m_tick.start();
        m_sleeper = std::thread([this] {
            QElapsedTimer clock;
            clock.start();
            qint64 last = 0;
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const qint64 now = clock.elapsed();
                m_refWorst = std::max<qint64>(m_refWorst, now - last);
                last = now;
            }
        });
    }
    ~LoopLatenessProbe() { stop(); }

    // Stops the probe; the worst GUI gap beyond the sleeper's, in ms.
    qint64 excess()
    {
        stop();
        return std::max<qint64>(0, m_guiWorst - m_refWorst);
    }
    qint64 guiWorst() const { return m_guiWorst; }
    // The most processor time the GUI thread spent between two turns of its timer, in ms.
    qint64 worstTurnCpu() const { return m_cpuWorst; }
    qint64 referenceWorst() const { return m_refWorst; }

private:
    static qint64 threadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_tick.stop();
        m_guiWorst = std::max(m_guiWorst, m_clock.elapsed() - m_guiLast);
        m_cpuWorst = std::max(m_cpuWorst, threadCpuMs() - m_cpuLast);
        m_stop = true;
        m_sleeper.join();
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_guiLast = 0, m_guiWorst = 0;
    qint64 m_cpuLast = 0, m_cpuWorst = 0;
    std::atomic<qint64> m_refWorst{0};
    std::atomic<bool> m_stop{false};
    bool m_stopped = false;
    std::thread m_sleeper;
};

// Runs the event loop for `ms` and returns how long the GUI loop was held up beyond the load.
inline qint64 loopExcessDuring(int ms)
{
    LoopLatenessProbe probe;
    QTest::qWait(ms);
    return probe.excess();
}

} // namespace qbtest
