// SPDX-License-Identifier: GPL-3.0-or-later
// Bench hook (used by bench/bench_ViewerStart.sh, nothing else): when the environment names a file
// in QB_BENCH_STAMP, the first paint of a file's text or bytes is logged there as
// "ready <ns>" (CLOCK_MONOTONIC), once it has reached the screen. Without the variable it costs
// one test of a flag per paint.
#pragma once

namespace qb {

void NoteViewerContentPainted();

} // namespace qb
