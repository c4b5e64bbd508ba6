// SPDX-License-Identifier: GPL-3.0-or-later
// The shell model opening the folder of bench_enumerate (100,000 files) with a report view:
// the time from the request until the first screenful of rows is in the view, and until the
// list is whole, every row typed and sorted; beside `ls -l` (which also sorts by name) on the
// same folder. Also the longest turn of the GUI loop during an opening. Warm cache, medians.
//
//   bench_ShellModel [folder] [runs]
// The folder is filled once (100,000 empty files of 20 kinds) when it does not exist yet.
#include "common/libQBPIDLFcts.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <sys/resource.h>

using namespace qb;

namespace {

constexpr int FileCount = 100000;
constexpr int Screenful = 50;

void fillFolder(const QString &dir)
{
    static const char *exts[] = {"txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json",
                                 "xml", "md", "odt", "csv", "tar.gz", "svg", "sh", "py", "log", ""};
    QDir().mkpath(dir);
    for (int i = 0; i < FileCount; ++i) {
        const char *ext = exts[i % 20];
        QFile f(dir + QStringLiteral("/file-%1%2%3").arg(i).arg(*ext ? "." : "").arg(QLatin1String(ext)));
        f.open(QIODevice::WriteOnly);
    }
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double lsOnce(const QString &dir)
{
    QElapsedTimer t;
    t.start();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), dir});
    ls.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

// The CPU time of the process so far (every thread), in ms, and its page faults.
double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double processPageFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_minflt + u.ru_majflt);
}

struct Opening {
    double firstScreen = -1;
    double whole = -1;
    double cpu = 0;
    double faults = 0;
    double worstTurn = 0;
    int rows = 0;
};

Opening openOnce(const QString &dir, TfrmLVSyncsManager &views, const PIDL &elsewhere)
{
    TIShellFolderList model;
    model.InitFS(&views, nullptr);
    views.OnLVQueryGetText = [&model](int index, int column, QString &text) { model.ListviewGetText(index, column, text, 5); };
    views.OnLVQueryInitItem = [&model](int index) { model.InitFSItems(index, index); };
    model.SetPath(elsewhere, PIDL(), 0);
    model.WaitForListing(10000);
    Opening o;
    QElapsedTimer clock;
    bool located = false;
    auto checkFirst = [&] {
        if (located && o.firstScreen < 0 && views.ItemsCount() >= Screenful)
            o.firstScreen = clock.nsecsElapsed() / 1e6;
    };
    QAbstractItemModel *rows = views.VirtualTree->model();
    QObject::connect(&model, &TIShellFolderList::LocationChanged, [&] { located = true; });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, &model, checkFirst);
    QObject::connect(rows, &QAbstractItemModel::modelReset, &model, checkFirst);
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, &model, checkFirst);
    // The longest turn of the event loop: a 10 ms timer's largest gap.
    qint64 lastTurn = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        o.worstTurn = std::max(o.worstTurn, (now - lastTurn) / 1e6);
        lastTurn = now;
    });
    QEventLoop loop;
    QObject::connect(&model, &TIShellFolderList::ListingFinished, &loop, &QEventLoop::quit);
    clock.start();
    tick.start();
    const double cpuBefore = processCpuMs(), faultsBefore = processPageFaults();
    model.SetPath(dir, true);
    loop.exec();
    o.whole = clock.nsecsElapsed() / 1e6;
    o.cpu = processCpuMs() - cpuBefore;
    o.faults = processPageFaults() - faultsBefore;
    o.worstTurn = std::max(o.worstTurn, (clock.nsecsElapsed() - lastTurn) / 1e6);
    o.rows = model.Count();
    // Every row typed (the types come with the records) and the list sorted.
    for (PFSItem item : model.List()) {
        if (!item->IsUpDir && !item->GotTypeName)
            o.rows = -1;
    }
    views.OnLVQueryGetText = nullptr;
    views.OnLVQueryInitItem = nullptr;
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dir = args.value(1, QDir::tempPath() + QStringLiteral("/qb-bench-enumerate"));
    const int runs = std::max(3, args.value(2, QStringLiteral("7")).toInt());
    if (!QFile::exists(dir))
        fillFolder(dir);
    InitShellGlobals();
    QTextStream out(stdout);
    TfrmLVSyncsManager views;
    views.resize(1920, 1080);
    views.show();
    const PIDL elsewhere = TryPathToPIDL(QDir::tempPath());

    openOnce(dir, views, elsewhere); // warm the page cache and the type caches
    lsOnce(dir);
    QList<double> first, whole, cpu, faults, turns, ls;
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
        const Opening o = openOnce(dir, views, elsewhere);
        first << o.firstScreen;
        whole << o.whole;
        cpu << o.cpu;
        faults << o.faults;
        turns << o.worstTurn;
        rows = o.rows;
        ls << lsOnce(dir);
    }
    out << "rows: " << rows << (rows < 0 ? " (some row not typed!)" : "") << "\n";
    out << "first screenful in the view:           median " << QString::number(median(first), 'f', 1) << " ms\n";
    out << "whole, typed and sorted:                median " << QString::number(median(whole), 'f', 1) << " ms\n";
    out << "CPU time (all threads) until whole:    median " << QString::number(median(cpu), 'f', 1) << " ms\n";
    out << "page faults until whole:               median " << QString::number(median(faults), 'f', 0) << "\n";
    out << "ls -l (sorted by name):                 median " << QString::number(median(ls), 'f', 1) << " ms\n";
    out << "ratio (whole / ls -l): " << QString::number(median(whole) / median(ls), 'f', 2) << "\n";
    out << "longest GUI-loop turn while opening:    median " << QString::number(median(turns), 'f', 1) << " ms\n";
    return 0;
}
