#include "platform/LocalUser.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace qb {

bool peerUserId(qintptr socketDescriptor, uint &uid)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    uid = uint(cred.uid);
    return true;
}

bool peerIsCurrentUser(qintptr socketDescriptor)
{
    uint uid = 0;
    return peerUserId(socketDescriptor, uid) && uid == currentUserId();
}

} // namespace qb
