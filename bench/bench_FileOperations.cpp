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

#include <QApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

using namespace qb;

extern char **environ;

namespace {

// The peer, started from the running program and timed the same way as an operation.
int timeCommand(char **argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(err));
        return 2;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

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
        return timeCommand(argv + 2);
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
