// SPDX-License-Identifier: GPL-3.0-or-later
// A second descriptor of a connected socket, for ending a sending direction gracefully.
#pragma once

#include <QtGlobal>

namespace qb
{

// Keeps a socket open after its owner (a Qt socket) closed its own descriptor, so that the end
// of our sending direction can be signalled with a half-close while bytes the peer still sends
// are taken in: closing a socket that has unread bytes, or that receives bytes afterwards, resets
// the connection, and a reset makes the peer drop what it has not read yet.
class HeldSocket
{
public:
    explicit HeldSocket(qintptr descriptor);
    ~HeldSocket();
    HeldSocket(const HeldSocket &) = delete;
    HeldSocket &operator=(const HeldSocket &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Sends the end of our data (FIN) and keeps receiving.
    void shutdownWrite();
    // Reads and drops whatever arrived, without waiting.
    void drain();

private:
    int m_fd = -1;
};

// Reads what a connected socket holds, waiting up to `timeoutMs` for something to arrive: the
// byte count, 0 at the end of the stream, ReadSocketTimedOut, or minus errno. `waitFirst`: the
// caller's last read emptied the socket, so the wait comes before the read (one call fewer).
constexpr qint64 ReadSocketTimedOut = -1000000;
qint64 readSocketWaiting(qintptr descriptor, char *buffer, qint64 size, int timeoutMs, bool waitFirst = false);

// A wait for the socket's bytes ends only once `bytes` of them arrived (or the stream ended or
// failed): a fast stream is then read in a few large blocks, not packet by packet. Bytes that
// arrive slower are still read once a wait's time runs out.
void setSocketReadLowWater(qintptr descriptor, int bytes);

// The system keeps at most `bytes` of what we send waiting to leave (bytes on their way to the
// peer are not counted): a pause stops a stream soon, without slowing it on a long road.
void setSocketUnsentLimit(qintptr descriptor, int bytes);

// Makes the socket's close a reset: what is still queued to send is dropped, not sent (a
// transfer given up stops at once, whatever the buffers hold).
void setSocketResetOnClose(qintptr descriptor);

} // namespace qb
