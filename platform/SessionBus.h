// SPDX-License-Identifier: GPL-3.0-or-later
// A session bus of the program's own where the desktop gives none.
#pragma once

#include <sys/types.h>

namespace qb {

// Outside a desktop session on X11 (no DBUS_SESSION_BUS_ADDRESS, no bus at
// $XDG_RUNTIME_DIR/bus), D-Bus starts a session bus at the first call (dbus-launch), and that bus
// and the services it started (a keyring daemon) outlive the program. The program starts a bus of
// its own instead, for itself and the processes it starts, and ends it when it ends (also when it
// is killed: the bus is told by the kernel then). Made before the application connects to the
// display; a no-op where a session bus is at hand or no dbus-daemon is installed.
class OwnSessionBus
{
public:
    OwnSessionBus();
    ~OwnSessionBus();
    OwnSessionBus(const OwnSessionBus &) = delete;
    OwnSessionBus &operator=(const OwnSessionBus &) = delete;

    bool started() const { return m_pid > 0; }
    // Processes started from now on do not inherit the bus, which ends with this process: they
    // find a bus of their own (a restart after the options).
    void keepFromNewProcesses();

private:
    void stop();

    pid_t m_pid = -1;
};

// Whether a process with this environment would have D-Bus start a session bus for it.
bool SessionBusWouldBeLaunched();

} // namespace qb
