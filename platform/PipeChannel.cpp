// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PipeChannel.h"

#include "platform/FileName.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qb {

// Moves bytes through pipes by polling a descriptor before each read or write, with one deadline
// carried through all rounds of a loop. The pipe ends are made close-on-exec, so a child started
// by exec keeps one only after childUseDescriptor or childKeepsDescriptor. The file lock is tried
// again and again until its own deadline.
bool AnonymousPipe::open()
{
    close();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readFd = fds[0];
    writeFd = fds[1];
    return true;
}

void AnonymousPipe::closeRead()
{
    if (readFd >= 0)
        ::close(readFd);
    readFd = -1;
}

void AnonymousPipe::closeWrite()
{
    if (writeFd >= 0)
        ::close(writeFd);
    writeFd = -1;
}

namespace {

// A deadline that never expires has -1 left, which poll takes as no time limit.
int msLeft(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 0 ? -1 : int(qMin<qint64>(left, 60000));
}

// Blocks SIGPIPE for the calling thread while alive, and swallows one raised meanwhile.
class SigPipeBlocker
{
public:
    SigPipeBlocker()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE pending from before belongs to someone else and must not be swallowed by the
        // destructor.
        m_wasPending = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~SigPipeBlocker()
    {
        sigset_t pending;
        sigpending(&pending);
        // Has to happen before the old mask returns: a SIGPIPE still pending would then be
        // delivered, and by default it ends the process.
        if (!m_wasPending && sigismember(&pending, SIGPIPE)) {
            const timespec zero{0, 0};
            while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_set, m_old;
    bool m_wasPending = false;
};

bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, msLeft(deadline));
        if (n > 0)
            return true; // ready, or an error/hang-up the next call reports
        if (n == 0 || errno != EINTR)
            return false;
        // After an interrupting signal the time left is worked out anew, so signals do not
        // lengthen the wait.
        if (deadline.hasExpired())
            return false;
    }
}

} // namespace

bool writeAllToPipe(int fd, QByteArrayView bytes, QDeadlineTimer deadline)
{
    if (fd < 0)
        return false;
    SigPipeBlocker noSigPipe;
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // A write may take only a part: when 4 of 10 bytes went out, the next round sends 6 from
        // offset 4.
        done += n;
    }
    return true;
}

PipeReadResult readPipeUntil(int fd, QByteArray &answer, QByteArrayView marker,
                             QDeadlineTimer deadline)
{
    if (fd < 0)
        return PipeReadResult::Failed;
    char chunk[4096];
    // Tests the whole answer, not the last chunk, so a marker split over two reads is found. An
    // answer that already ends with it is Complete without a read.
    while (!answer.endsWith(marker)) {
        if (!waitFor(fd, POLLIN, deadline))
            return deadline.hasExpired() ? PipeReadResult::TimedOut : PipeReadResult::Failed;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            return PipeReadResult::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return PipeReadResult::Failed;
        }
        answer.append(chunk, n);
    }
    return PipeReadResult::Complete;
}

void discardPendingInput(int fd)
{
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A closed pipe with nothing left reports a hang-up without POLLIN, which ends the loop
        // too.
        if (fd < 0 || ::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            return;
        if (::read(fd, chunk, sizeof chunk) <= 0)
            return;
    }
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool ExclusiveFileLock::acquire(const QString &path, QDeadlineTimer deadline)
{
    // A later call goes on with the descriptor already open and does not look at its path.
    if (m_fd < 0)
        m_fd = openPath(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}

bool processIsRunning(qint64 pid)
{
    // Signal 0 only checks; EPERM means the process exists but belongs to another user.
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')'); // the command name may hold blanks
    // The state letter stands two places after the last parenthesis: in "42 (my app) Z 1" that is
    // at 10, the Z at 12.
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
}

void childUseDescriptor(int fd, int target)
{
    if (fd >= 0 && fd != target)
        ::dup2(fd, target); // the copy is not close-on-exec
}

void childKeepsDescriptor(int fd)
{
    // Clears close-on-exec in the child's own descriptor table; the parent's flag stays set.
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, 0);
}

// The setting outlasts a plain exec. The kernel takes the thread that forked as the parent, so the
// child is killed when that thread ends.
void childEndsWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

} // namespace qb
