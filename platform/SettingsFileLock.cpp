// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsFileLock.h"

#include "platform/FileName.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qb {

namespace {

// The lock files this process holds: their descriptors and the count of their holders here.
// flock() locks an open file, so a second opening in the same process would wait for the first.
struct HeldLock {
    int fd = -1;
    int holders = 0;
};
QMutex g_heldLocksMutex;
QHash<QByteArray, HeldLock> g_heldLocks;

} // namespace

SettingsFileLock::SettingsFileLock(const QString &path, int timeoutMs)
    : m_name(fileNameToBytes(path + QStringLiteral(".lock")))
{
    {
        const QMutexLocker guard(&g_heldLocksMutex);
        if (const auto it = g_heldLocks.find(m_name); it != g_heldLocks.end()) {
            ++it->holders;
            m_held = true;
            return;
        }
    }
    const int fd = ::open(m_name.constData(), O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const QDeadlineTimer deadline(timeoutMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            ::close(fd);
            return;
        }
        QThread::msleep(10);
    }
    const QMutexLocker guard(&g_heldLocksMutex);
    g_heldLocks.insert(m_name, HeldLock{fd, 1});
    m_held = true;
}

SettingsFileLock::~SettingsFileLock()
{
    if (!m_held)
        return;
    const QMutexLocker guard(&g_heldLocksMutex);
    const auto it = g_heldLocks.find(m_name);
    if (it == g_heldLocks.end() || --it->holders > 0)
        return;
    ::close(it->fd); // the lock goes with the descriptor
    g_heldLocks.erase(it);
}

} // namespace qb
