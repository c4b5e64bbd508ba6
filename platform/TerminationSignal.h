// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGINT delivered as a call on the GUI thread, and the guarantee that the process
// then ends: the handler only writes a byte to a pipe that the GUI thread's loop watches, and arms
// the kernel's alarm, whose signal ends the process when the grace has passed (no thread waits
// for either, so it costs nothing at rest nor at the start).
#pragma once

#include <functional>

class QObject;

namespace qb
{

// How long an end that was asked for may take before the process is ended at once.
inline constexpr int TerminationGraceMs = 10000;

// Calls `onSignal` on the GUI thread (while `context` lives) when the process is asked to end.
// From that request on the process ends within TerminationGraceMs whatever holds it (a GUI thread
// that never comes back to its loop included): then, or at a second request, at once with the
// status 0, since `onSignal` has kept what had to be kept. The signals are watched from the first
// call on; later calls replace the callback.
void WatchTerminationSignals(QObject *context, std::function<void()> onSignal);

// Arms the same end for an end asked in another way (the session ends): the process ends within
// TerminationGraceMs, or at once at the next request. Needs WatchTerminationSignals first.
void EndProcessWithinGrace();

// The process group `group` (> 0: the program's own session bus and the services it started; 0:
// none) is killed when the process is ended at once, at the grace's end or at a second request:
// the normal end stops it, that end skips the normal end.
void EndProcessGroupWithProcess(int group);

// A write past the process's file-size limit (RLIMIT_FSIZE, "ulimit -f") fails with EFBIG and is
// told like any failed write, instead of ending the process by SIGXFSZ. The signal is caught by a
// handler that does nothing rather than ignored: a program started from here gets the default
// back when it is executed, as it would from a shell.
void KeepFileSizeLimitFromEndingProcess();

} // namespace qb
