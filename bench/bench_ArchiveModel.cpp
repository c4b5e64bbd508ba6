// SPDX-License-Identifier: GPL-3.0-or-later
// The archive model, timed, for bench/bench_ArchiveModel.sh which runs it beside 7z l. Prints the
// milliseconds of each run, one per line.
//   bench_ArchiveModel open <archive> <runs>          entering the archive: listed and sorted
//   bench_ArchiveModel folder <archive> <inner> <runs> entering a folder inside the open archive
#include "common/libQBPIDLFcts.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVSyncs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

using namespace qb;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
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
        if (mode == QLatin1String("open")) {
            timer.start();
            if (!model.SetPath(archive, PIDL(), 0))
                return 1;
        } else {
            if (!model.SetPath(archive, PIDL(), 0))
                return 1;
            timer.start();
            if (!model.SetPath(args[2], true) || model.Count() < 2)
                return 1;
        }
        std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
        model.CloseNonWinFSHandler();
    }
    return 0;
}
