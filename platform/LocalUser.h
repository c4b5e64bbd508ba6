// SPDX-License-Identifier: GPL-3.0-or-later
// The user the process runs as, and the user at the other end of a local socket.
#pragma once

#include "platform/FileSystem.h" // currentUserId()

#include <QtGlobal>

namespace qb {

// The user id of the peer of a connected local (Unix) socket; false when it cannot be told.
bool peerUserId(qintptr socketDescriptor, uint &uid);
// The user and the process id of the peer of a connected local socket (for a client, the
// process that listens); false when they cannot be told.
bool peerCredentials(qintptr socketDescriptor, uint &uid, qint64 &pid);
// True when the peer of a connected local socket runs as this process's user.
bool peerIsCurrentUser(qintptr socketDescriptor);

} // namespace qb
