// SPDX-License-Identifier: GPL-3.0-or-later
// hangfs (tests/helpers/hangfs.c) mounted for a test: a file system whose every call blocks
// until the process is killed, as under a dead network server. A watchdog kills it after a
// generous delay, so that a caller wrongly waiting on it fails the test instead of hanging it.
#pragma once

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <thread>

namespace qbtest
{

class HangFsMount
{
public:
    HangFsMount() = default;
    HangFsMount(const HangFsMount &) = delete;
    HangFsMount &operator=(const HangFsMount &) = delete;
    ~HangFsMount() { unmount(); }

    // Mounts it on `mountPoint` (an existing empty folder); empty when mounted, else why not
    // (for QSKIP). The watchdog kills it `watchdogMs` after the mount unless unmounted before.
    // With a `trigger` file named, it answers (a root holding "a.txt" and "sub") until
    // stopAnswering() makes that file.
    QString mount(const QString &mountPoint, int watchdogMs = 120000, const QString &trigger = QString())
    {
        const QString program = QStringLiteral(QB_BIN_DIR "/hangfs");
        if (!QFile::exists(program))
            return QStringLiteral("hangfs was not built (no libfuse3)");
        m_mountPoint = mountPoint;
        m_trigger = trigger;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HANGFS_TRIGGER"), trigger);
        env.insert(QStringLiteral("HANGFS_FILE"), m_served);
        if (m_readDelayMs > 0)
            env.insert(QStringLiteral("HANGFS_READ_DELAY_MS"), QString::number(m_readDelayMs));
        m_fs.setProcessEnvironment(env);
        m_fs.setProcessChannelMode(QProcess::MergedChannels);
        // The file system ends with the test, even when the test does not end well.
        m_fs.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_fs.start(program, {QStringLiteral("-f"), mountPoint});
        QElapsedTimer waited;
        waited.start();
        while (!mounted() && waited.elapsed() < 20000 && m_fs.state() != QProcess::NotRunning)
            QTest::qWait(50);
        if (!mounted()) {
            const QString why = QString::fromLocal8Bit(m_fs.readAll()).trimmed();
            m_fs.kill();
            m_fs.waitForFinished(5000);
            return QStringLiteral("mounting a FUSE file system is refused here: ") + why;
        }
        const qint64 pid = m_fs.processId();
        m_watchdog = std::thread([this, pid, watchdogMs] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(watchdogMs), [this] { return m_stop; })) {
                m_fired = true;
                ::kill(pid_t(pid), SIGKILL);
            }
        });
        return {};
    }

    bool mounted() const
    {
        for (const qb::MountEntry &m : qb::mountTable())
            if (m.mountPoint == m_mountPoint)
                return true;
        return false;
    }

    // Before mount(): the root also serves `file` (a real file), read-only, as "a.7z".
    void serveFile(const QString &file) { m_served = file; }
    // Before mount(): each read of the served file first waits `ms` (a slow source).
    void slowReads(int ms) { m_readDelayMs = ms; }

    // From now on every call blocks, as when the server behind the mount dies.
    void stopAnswering()
    {
        QFile made(m_trigger);
        QVERIFY(!m_trigger.isEmpty() && made.open(QIODevice::WriteOnly));
    }

    // True when the watchdog had to kill the file system (someone waited on it).
    bool watchdogFired() const { return m_fired; }

    // Kills the file system (every held call then fails) and detaches the mount.
    void unmount()
    {
        if (m_watchdog.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_done.notify_all();
            m_watchdog.join();
        }
        if (m_fs.state() != QProcess::NotRunning) {
            m_fs.kill();
            m_fs.waitForFinished(5000);
        }
        if (!m_mountPoint.isEmpty() && mounted()
            && ::umount2(qb::fileNameToBytes(m_mountPoint).constData(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), m_mountPoint});
    }

private:
    QString m_mountPoint, m_trigger, m_served;
    int m_readDelayMs = 0;
    QProcess m_fs;
    std::thread m_watchdog;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_fired = false;
};

} // namespace qbtest
