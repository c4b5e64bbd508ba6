// A second descriptor of a connected socket, for ending a sending direction gracefully.
#include "platform/HeldSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qb
{

HeldSocket::HeldSocket(qintptr descriptor)
{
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
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

void HeldSocket::drain()
{
    if (m_fd < 0)
        return;
    char buffer[16384];
    while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

} // namespace qb
