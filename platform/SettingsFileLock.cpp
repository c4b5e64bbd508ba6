// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsFileLock.h"

#include "platform/FileName.h"
#include "platform/PrivateTempFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Where nobody else can put a file or a link: a folder of the user's own that only the user may
// write to.
bool folderOfOurOwn(const QByteArray &folder)
{
    struct stat st;
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// The lock file of the settings file `path`: beside it in a folder of the user's own, else in the
// user's private temporary folder under a name made from the path; empty when there is neither.
QByteArray lockFileOf(const QString &path)
{
    if (path.isEmpty())
        return {}; // no settings file, nothing to guard
    const QByteArray settings = fileNameToBytes(path);
    const qsizetype slash = settings.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : settings.left(slash);
    if (folderOfOurOwn(folder))
        return settings + ".lock";
    const QString own = privateTempFolder();
    if (own.isEmpty())
        return {};
    const QByteArray absolute = fileNameToBytes(QFileInfo(path).absoluteFilePath());
    return fileNameToBytes(own) + "/settings-"
           + QCryptographicHash::hash(absolute, QCryptographicHash::Sha1).toHex().left(16) + ".lock";
}

// The lock file, mode 0600, never reached through a link; -1 when it is not a file of the user's.
int openLockFile(const QByteArray &name)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            return -1;
        }
        if (!(st.st_mode & 077))
            return fd;
        // Once open to others (as earlier versions made it), and whoever opened it then may hold
        // it for good: a new file takes its place.
        ::close(fd);
        ::unlink(name.constData());
    }
    return -1;
}

} // namespace

SettingsFileLock::SettingsFileLock(const QString &path, int timeoutMs)
    : m_name(lockFileOf(path))
{
    if (m_name.isEmpty())
        return;
    {
        const QMutexLocker guard(&g_heldLocksMutex);
        if (const auto it = g_heldLocks.find(m_name); it != g_heldLocks.end()) {
            ++it->holders;
            m_held = true;
            return;
        }
    }
    const int fd = openLockFile(m_name);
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
