// SPDX-License-Identifier: GPL-3.0-or-later
// Times one file operation of the own engine, run as the program runs it: on its thread, with
// its progress window (offscreen) polling the counters. Usage:
//   bench_FileOperations copy|move|delete <source> [<destination folder>]
//   bench_FileOperations spawn <command> [<arguments>...]
// Prints the milliseconds from the work's start to its end as the running program sees them: for
// an operation, from its thread's start to its end reaching the GUI thread; for a command, from
// its spawn to its exit (its own start included). Exit status 1 when the work did not finish
// cleanly.
#include "fileops/trdFileOperations.h"
#include "platform/FontFamilies.h"
#include "bench/BenchSpawn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace qb;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontConfigurationPreload fontConfiguration; // as the program's start does
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s copy|move|delete <source> [<destination folder>]\n"
                             "       %s spawn <command> [<arguments>...]\n", argv[0], argv[0]);
        return 2;
    }
    if (args.at(1) == QLatin1String("spawn"))
        return qbbench::timeCommand(argv + 2);
    TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
    TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) {
        std::fprintf(stderr, "unexpected question %s\n", qPrintable(q.key));
        return TQuestionAnswer{dmmrCancel, {}};
    };
    auto *op = new TtrdFileOperations(true, true);
    const QString mode = args.at(1);
    op->OperationKind = mode == QLatin1String("copy") ? okCopy : mode == QLatin1String("move") ? okMove : okKill;
    op->ListPaths = {args.at(2)};
    op->DestPath = args.value(3);
    op->ActOnDirNotEmpty = aqConfirmOnce;
    op->ActOnSystemHidden = aqConfirmOnce;
    auto control = op->control();
    QElapsedTimer timer;
    timer.start();
    QObject::connect(op, &TThreadWithDesktopAlert::OnThreadEnds, &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    op->Resume();
    app.exec();
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
    return control->bCancel || control->anyFailure ? 1 : 0;
}
