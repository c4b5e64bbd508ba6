// Times one file operation of the own engine, run as the program runs it: on its thread, with
// its progress window (offscreen) polling the counters. Usage:
//   bench_FileOperations copy|move|delete <source> [<destination folder>]
// Prints the elapsed milliseconds; exit status 1 when the operation did not finish cleanly.
#include "fileops/trdFileOperations.h"
#include "platform/FontFamilies.h"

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
        std::fprintf(stderr, "usage: %s copy|move|delete <source> [<destination folder>]\n", argv[0]);
        return 2;
    }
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
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    return control->bCancel || control->anyFailure ? 1 : 0;
}
