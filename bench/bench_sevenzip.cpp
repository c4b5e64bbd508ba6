// SPDX-License-Identifier: GPL-3.0-or-later
// The archive back-end on its operation thread, timed (progress included), for
// bench/bench_sevenzip.sh which runs it beside 7z. Prints the milliseconds of one run and the
// milliseconds of CPU it took; 7z is timed alike from the same program (spawn: from its start to
// its exit).
//   bench_sevenzip list <archive>
//   bench_sevenzip extract <archive> <destination folder>
//   bench_sevenzip create <7z|zip|tar> <level> <archive> <item>...
//   bench_sevenzip delete <archive> <entry>
//   bench_sevenzip spawn <command> [<arguments>...]
#include "bench/BenchSpawn.h"
#include "models/uNonWinFS.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace qb;

namespace
{

bool runThread(TThreadOperation op, std::unique_ptr<TArcSevenZipNonWinFS> fs, const TCompressionInfo &ci,
               const QStringList &src, const QString &dst)
{
    TTrdNonFS thread(false);
    thread.Operation = op;
    thread.FCompressionInfos = ci;
    thread.aSrcFullPath = src;
    thread.aSrcGiven = !src.isEmpty();
    thread.adstFullPath = dst;
    thread.ActOnExistingDestination = nonwinfs::aqSilent;
    thread.NonWinFSObject = std::move(fs);
    thread.Execute();
    return !thread.LastOperOnError;
}

TArchiveType formatOf(const QString &name)
{
    if (name == QLatin1String("zip"))
        return atZip;
    if (name == QLatin1String("tar"))
        return atTar;
    return at7z;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("spawn"))
        return qbbench::timeCommand(argv + 2);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: see the head of bench_sevenzip.cpp\n");
        return 2;
    }
    QElapsedTimer timer;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    timer.start();
    bool ok = false;
    const auto report = [&] {
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("%.3f %.3f\n", double(timer.nsecsElapsed()) / 1e6, qbbench::cpuMs(after) - qbbench::cpuMs(before));
        std::fflush(stdout);
    };
    try {
        const QString mode = args[0];
        if (mode == QLatin1String("list")) {
            // Freeing the listing at the end is not part of listing.
            auto *fs = new TArcSevenZipNonWinFS;
            fs->OpenNonWinFS(args[1]);
            fs->SetPath(QString());
            ok = !fs->records().empty();
            report();
            std::_Exit(ok ? 0 : 1);
        } else if (mode == QLatin1String("extract") && args.size() >= 3) {
            auto fs = std::make_unique<TArcSevenZipNonWinFS>();
            fs->OpenNonWinFS(args[1]);
            ok = runThread(opExtract, std::move(fs), {}, {}, args[2]);
        } else if (mode == QLatin1String("create") && args.size() >= 5) {
            TCompressionInfo ci;
            ci.ArcFormat = formatOf(args[1]);
            if (ci.ArcFormat != atTar)
                ci.optComprLvl = args[2].toUInt();
            ci.DestMask = args[3];
            ci.OriginalItems = args.mid(4);
            ok = runThread(opInsert, std::make_unique<TArcSevenZipNonWinFS>(), ci, {}, {});
        } else if (mode == QLatin1String("delete") && args.size() >= 3) {
            auto fs = std::make_unique<TArcSevenZipNonWinFS>();
            fs->OpenNonWinFS(args[1]);
            ok = runThread(opDeleteItems, std::move(fs), {}, {args[2]}, {});
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    if (!ok)
        return 1;
    report();
    return 0;
}
