// SPDX-License-Identifier: GPL-3.0-or-later
// The limits a local server of the program puts on the connections it takes, shared by the
// process server and the single-instance server: only the server's own user is heard (root too
// where the server says so); at most MaxConnections connections of that user and
// MaxConnectionsPerProcess of one process at once, so that one client cannot take every
// descriptor of the process nor shut out the others; and each frame must arrive whole within
// IdleTimeoutMs of the connection or of the frame before, so that a byte now and then does not
// keep a place.
#pragma once

#include <QHash>
#include <QObject>

namespace qb {

class LocalStream;

class TLocalConnectionLimits : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 64;          // of the user's own clients
    static constexpr int MaxConnectionsPerProcess = 8; // of one client process
    static constexpr int IdleTimeoutMs = 5000;         // for a frame to arrive whole

    enum class Peer { Refused, User, Root };

    using QObject::QObject;

    // Takes a new connection of the server: the peer it comes from, or Refused (another user,
    // root where not `rootHeard`, or no place left), in which case the socket is aborted unread
    // and deleted. A connection taken holds its place until it closes; root's takes none (it
    // sends one message and is closed). GUI thread.
    Peer admit(LocalStream *socket, bool rootHeard);
    // A frame arrived whole on `socket`: the next one has its own time.
    static void frameArrived(LocalStream *socket);

    // The time a frame may take to arrive whole (tests shorten it).
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    int connections() const { return m_connections; }

private:
    int m_connections = 0;
    QHash<qint64, int> m_perProcess; // connections by peer process id
    int m_idleTimeoutMs = IdleTimeoutMs;
};

} // namespace qb
