// SIGTERM and SIGINT delivered as a call on the GUI thread: the handler only writes a byte to
// a pipe that the event loop watches.
#pragma once

#include <functional>

class QObject;

namespace qb
{

// Calls `onSignal` on the GUI thread (while `context` lives) when the process is asked to end.
// The signals are watched from the first call on; later calls replace the callback.
void WatchTerminationSignals(QObject *context, std::function<void()> onSignal);

} // namespace qb
