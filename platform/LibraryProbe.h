// SPDX-License-Identifier: GPL-3.0-or-later
// Trying a shared library in a child process before the program loads it for real.
#pragma once

#include <QString>

namespace qb {

enum class LibraryProbeResult {
    Answered,      // the library loaded and its function returned; see `answer`
    NotLoadable,   // the dynamic loader refused the library
    MissingSymbol, // the library has no such function
    Crashed,       // loading or calling ended the child by a signal
    NoAnswer,      // the child did not finish in time and was stopped
};

// Loads `libraryPath` in a forked child and calls its `bool symbol(void)` there, so that a library
// that crashes while it loads or answers cannot take the program down. `answer` receives the
// function's result when the probe answered. With no `symbol`, the library is only loaded (its
// constructors run) and the probe answers true.
LibraryProbeResult probeLibraryInChild(const QString &libraryPath, const char *symbol, bool *answer,
                                       int timeoutMs = 5000);

} // namespace qb
