// SPDX-License-Identifier: GPL-3.0-or-later
// The limits of the program's local servers (see LocalConnectionLimits.h).
#include "common/LocalConnectionLimits.h"

#include "platform/LocalSocket.h"
#include "platform/LocalUser.h"

#include <QTimer>

namespace qb {

namespace {
// Decides which peers a local server hears and how long a silent one may stay. admit checks the
// peer's user and the connection counts, then hangs a one-shot timer on the socket as its child;
// frameArrived finds that timer again by this name and restarts it. The disconnected handler gives
// the counted place back.
const char *const FrameDeadlineName = "frameDeadline";
} // namespace

TLocalConnectionLimits::Peer TLocalConnectionLimits::admit(LocalStream *socket, bool rootHeard)
{
    uint uid = uint(-1);
    qint64 pid = 0;
    // A peer whose credentials cannot be read is neither user nor root, so it is refused.
    const bool known = peerCredentials(socket->descriptor(), uid, pid);
    const bool sameUser = known && uid == currentUserId();
    const bool root = known && uid == 0 && rootHeard;
    const bool full = sameUser && (m_connections >= MaxConnections || m_perProcess.value(pid) >= MaxConnectionsPerProcess);
    if ((!sameUser && !root) || full) {
        socket->abort(); // other users and floods are dropped unread
        socket->deleteLater();
        return Peer::Refused;
    }
    if (sameUser) {
        ++m_connections;
        ++m_perProcess[pid];
    }
    auto *deadline = new QTimer(socket);
    deadline->setObjectName(QLatin1String(FrameDeadlineName));
    deadline->setSingleShot(true);
    deadline->setInterval(m_idleTimeoutMs);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start();
    connect(socket, &LocalStream::disconnected, this, [this, socket, counted = sameUser, pid] {
        if (counted) {
            --m_connections;
            // The last connection of a process takes its entry along, so m_perProcess holds just
            // the processes connected now.
            if (--m_perProcess[pid] <= 0)
                m_perProcess.remove(pid);
        }
        socket->deleteLater();
    });
    return sameUser ? Peer::User : Peer::Root;
}

void TLocalConnectionLimits::frameArrived(LocalStream *socket)
{
    if (auto *deadline = socket->findChild<QTimer *>(QLatin1String(FrameDeadlineName)))
        deadline->start();
}

} // namespace qb
