// SPDX-License-Identifier: GPL-3.0-or-later
// A helper process: this same executable started again in a role of its own, joined to its
// starter by a socket pair over which both speak in frames (a 32-bit length, a type byte and the
// payload). Code that may crash or hang (a third party's library) runs there: its fault ends the
// helper, never the program.
#pragma once

#include <QByteArray>

#include <functional>
#include <sys/types.h>

namespace qb::helper
{

// One framed message.
struct Frame {
    quint8 type = 0;
    QByteArray payload;
    int passedFd = -1; // a descriptor that came with the frame (owned by the receiver), else -1
};

enum class ReadResult { Ok, Closed, TimedOut, Cancelled };

// Sends one frame (with `fd` passed along when >= 0); false when the peer is gone.
bool sendFrame(int socket, quint8 type, const QByteArray &payload, int fd = -1);
// Reads one frame. Waits at most `timeoutMs` (< 0: no limit) for it to start; `cancelled`, when
// given, is asked every tenth of a second and ends the wait.
ReadResult readFrame(int socket, Frame &frame, int timeoutMs = -1, const std::function<bool()> &cancelled = {});
// True when a frame is ready to be read at once.
bool frameWaiting(int socket);

// The socket of this process when it was started as a helper in the role `roleArgument` (the
// first argument of its command line); -1 otherwise. Readable before main() runs.
int helperRoleSocket(const char *roleArgument);
// Ends this helper process when its starter is gone, even while a call into a library never
// returns.
void endWithStarter();

// The starter's side: the helper process and its socket. Destroying it stops the helper.
class HelperProcess
{
public:
    HelperProcess() = default;
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;
    ~HelperProcess();

    // Starts this executable with the single argument `roleArgument`; false when it cannot start.
    bool start(const char *roleArgument);
    int socket() const { return m_socket; }
    bool running() const { return m_pid > 0; }
    // Stops the helper at once (a plug-in stuck in a call gets no chance to clean up).
    void kill();
    // Holds the helper where it is (it does nothing until let go), or lets it go on.
    void hold(bool held);
    // Waits for the helper to end (it has closed its socket); true when a signal ended it.
    bool reapCrashed();

private:
    pid_t m_pid = -1;
    int m_socket = -1;
};

} // namespace qb::helper
