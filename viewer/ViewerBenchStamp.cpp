// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerBenchStamp.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace qb {

void NoteViewerContentPainted()
{
    static bool done = !qEnvironmentVariableIsSet("QB_BENCH_STAMP");
    if (done)
        return;
    done = true;
    // Stamped on the next turn of the loop: the paint has been flushed to the window by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        if (FILE *f = std::fopen(qgetenv("QB_BENCH_STAMP").constData(), "a")) {
            std::fprintf(f, "ready %lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
            std::fclose(f);
        }
    });
}

} // namespace qb
