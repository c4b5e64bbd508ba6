// SPDX-License-Identifier: GPL-3.0-or-later
// Bench hook (used by bench/bench_Startup.sh and bench/bench_PaneOpen.sh, nothing else): when
// the environment names a file in QB_BENCH_STAMP, every paint of the panes' lists is logged there
// with a CLOCK_MONOTONIC time stamp, so that a bench outside the process can time the start and
// the opening of folders to the rows on screen. Without the variable nothing is installed.
#pragma once

namespace qb
{

class TfrmMainGui;

// Lines written, each ending with the time in nanoseconds of CLOCK_MONOTONIC:
//   paint <pane> <items> <whole 0|1> <focused index> <ns>   after a paint of a pane's list reached the screen
//   ready <ns>                                              the first time both panes were painted whole
//   tick <late µs> <ns>                                     with QB_BENCH_TICKS set: a 10 ms timer's lateness
void StartBenchStampLogIfAsked(TfrmMainGui &window);

} // namespace qb
