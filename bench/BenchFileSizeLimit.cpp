// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every bench that drives the program's engines. Like the program, a bench tells a
// write past the file-size limit (ulimit -f) as a failed write instead of being ended by SIGXFSZ.
#include "platform/TerminationSignal.h"

namespace {

const bool fileSizeLimitKept = (qb::KeepFileSizeLimitFromEndingProcess(), true);

} // namespace
