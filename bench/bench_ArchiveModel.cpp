// SPDX-License-Identifier: GPL-3.0-or-later
// The archive model, timed, for bench/bench_ArchiveModel.sh which runs it beside 7z l. Prints the
// milliseconds of each run and the milliseconds of CPU it took, a line each; 7z l is timed alike
// from the same program (spawn: from its start to its exit).
//   bench_ArchiveModel open <archive> <runs>          entering the archive: listed and sorted
//   bench_ArchiveModel folder <archive> <inner> <runs> entering a folder inside the open archive
//   bench_ArchiveModel spawn <command> [<arguments>...]
#include "bench/BenchSpawn.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVSyncs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace qb;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("spawn"))
        return qbbench::timeCommand(argv + 2);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: see the head of bench_ArchiveModel.cpp\n");
        return 2;
    }
    const QString mode = args[0];
    // A relative path is taken from the current folder, as a shell user means it.
    const QString path = QDir::current().absoluteFilePath(args[1]);
    const PIDL archive = TryPathToPIDL(path);
    if (archive.isNull()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 2;
    }
    const int runs = args.last().toInt();
    TfrmLVSyncsManager views;
    views.resize(800, 600);
    for (int i = 0; i < runs; ++i) {
        TNonFSFolderList model;
        model.InitFS(&views, nullptr);
        QElapsedTimer timer;
        rusage before{};
        if (mode == QLatin1String("open")) {
            getrusage(RUSAGE_SELF, &before);
            timer.start();
            if (!model.SetPath(archive, PIDL(), 0))
                return 1;
        } else {
            if (!model.SetPath(archive, PIDL(), 0))
                return 1;
            getrusage(RUSAGE_SELF, &before);
            timer.start();
            if (!model.SetPath(args[2], true) || model.Count() < 2)
                return 1;
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("%.3f %.3f\n", double(timer.nsecsElapsed()) / 1e6, qbbench::cpuMs(after) - qbbench::cpuMs(before));
        std::fflush(stdout);
        model.CloseNonWinFSHandler();
    }
    return 0;
}
