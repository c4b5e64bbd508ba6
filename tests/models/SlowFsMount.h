// SPDX-License-Identifier: GPL-3.0-or-later
// The test tree's slow FUSE file system (tstx_slowfs), mounted for a test: its listings and
// lookups sleep until the gate file exists.
#pragma once

#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace qbtest
{

class SlowFsMount
{
public:
    // Mounts it on `mountPoint`; empty when mounted, else why not (for QSKIP).
    QString mount(const QString &mountPoint, const QString &gate)
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tstx_slowfs");
        if (!QFile::exists(program))
            return QStringLiteral("the slow FUSE file system was not built (no libfuse3)");
        m_mountPoint = mountPoint;
        m_gate = gate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SLOWFS_GATE"), gate);
        m_fs.setProcessEnvironment(env);
        m_fs.setProcessChannelMode(QProcess::MergedChannels);
        // The file system ends with the test, even when the test does not end well.
        m_fs.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_fs.start(program, {QStringLiteral("-f"), mountPoint});
        QElapsedTimer waited;
        waited.start();
        while (!mounted() && waited.elapsed() < 5000 && m_fs.state() != QProcess::NotRunning)
            QTest::qWait(50);
        if (mounted())
            return {};
        const QString why = QString::fromLocal8Bit(m_fs.readAll()).trimmed();
        m_fs.kill();
        m_fs.waitForFinished(2000);
        return QStringLiteral("mounting a FUSE file system is refused here: ") + why;
    }

    bool mounted() const
    {
        for (const qb::MountEntry &m : qb::mountTable()) {
            if (m.mountPoint == m_mountPoint)
                return true;
        }
        return false;
    }

    // Lets every held answer go.
    void release()
    {
        QFile gate(m_gate);
        gate.open(QIODevice::WriteOnly);
    }

    void unmount()
    {
        if (m_mountPoint.isEmpty() || !mounted())
            return;
        release();
        if (QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_mountPoint}) != 0)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), m_mountPoint});
        if (!m_fs.waitForFinished(5000))
            m_fs.kill();
    }

private:
    QString m_mountPoint, m_gate;
    QProcess m_fs;
};

} // namespace qbtest
