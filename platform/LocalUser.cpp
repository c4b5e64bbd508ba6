// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LocalUser.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace qb {

// Reads the peer's credentials from the kernel with SO_PEERCRED; the other two calls narrow that
// answer, and the outputs are written on success alone.
bool peerCredentials(qintptr socketDescriptor, uint &uid, qint64 &pid)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    uid = uint(cred.uid);
    pid = qint64(cred.pid);
    return true;
}

bool peerUserId(qintptr socketDescriptor, uint &uid)
{
    qint64 pid = 0;
    return peerCredentials(socketDescriptor, uid, pid);
}

bool peerIsCurrentUser(qintptr socketDescriptor)
{
    uint uid = 0;
    // The lookup is tested first: after a failure uid is still 0, which would match a process
    // running as root.
    return peerUserId(socketDescriptor, uid) && uid == currentUserId();
}

} // namespace qb
