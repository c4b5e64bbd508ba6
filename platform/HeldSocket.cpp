// SPDX-License-Identifier: GPL-3.0-or-later
// A second descriptor of a connected socket, for ending a sending direction gracefully.
#include "platform/HeldSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qb
{

HeldSocket::HeldSocket(qintptr descriptor)
{
    // The duplicate refers to the same open socket, so the connection lives until both descriptors
    // are closed. If fcntl fails, m_fd is -1 and the methods do nothing.
    if (descriptor >= 0)
        m_fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

HeldSocket::~HeldSocket()
{
    if (m_fd < 0)
        return;
    drain();
    ::close(m_fd);
}

void HeldSocket::shutdownWrite()
{
    // Acts on the connection, not on this descriptor alone: the owner's descriptor can send
    // nothing afterwards either.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

void HeldSocket::drain()
{
    if (m_fd < 0)
        return;
    char buffer[16384];
    // Ends at the end of the stream, on an error, or when nothing is left to read.
    while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

qint64 readSocketWaiting(qintptr descriptor, char *buffer, qint64 size, int timeoutMs, bool waitFirst)
{
    const int fd = int(descriptor);
    // Without waitFirst the first pass reads straight away and polls only if the socket was empty;
    // later passes start with the poll.
    for (bool wait = waitFirst;; wait = true) {
        if (wait) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            // Errno values are far smaller than 1000000, so this result cannot be mistaken for
            // minus errno.
            if (ready == 0)
                return ReadSocketTimedOut;
            if (ready < 0 && errno != EINTR)
                return -qint64(errno);
        }
        const ssize_t n = ::recv(fd, buffer, size_t(size), MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -qint64(errno);
    }
}

void setSocketReadLowWater(qintptr descriptor, int bytes)
{
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

void setSocketUnsentLimit(qintptr descriptor, int bytes)
{
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

void setSocketResetOnClose(qintptr descriptor)
{
    // Lingering switched on with a time of zero is what turns the close into a reset.
    const struct linger now{1, 0};
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

} // namespace qb
