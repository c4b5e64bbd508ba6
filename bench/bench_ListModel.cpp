// SPDX-License-Identifier: GPL-3.0-or-later
// The list model on a folder of 100,000 files (the folder of bench_enumerate): sorting by name in
// logical order, by size, by date and by type, beside `ls -v` on the folder and `sort -V` on its
// names; memory per item from the process's resident size, once listed and once every row is
// completed; and the paint of one screen of the report view (1920x1080, eight columns, icons),
// scrolled a page between paints. Medians of several runs.
//
//   bench_ListModel [folder] [runs]
// QB_BENCH_ONLY_COLUMN=<column + 1> times the sorts by that column only.
// The folder is filled once (100,000 empty files of 20 kinds) when it does not exist yet.
#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/StringOrder.h"
#include "tests/models/FolderListModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

using namespace qb;

namespace {

constexpr int FileCount = 100000;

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

double percentile95(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.95))];
}

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

double runPeer(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

// CPU time of the calling thread, in ms: on a busy machine it tells the work from the waiting.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One timed sort from a shuffled order: wall time, and the thread's CPU time in `cpuMs`.
double sortOnce(qbtest::FolderListModel &model, int column, bool ascending, quint32 seed, double *cpuMs = nullptr)
{
    model.shuffle(seed);
    model.SetSortOrderAsc(ascending);
    QElapsedTimer t;
    const double cpu = threadCpuMs();
    t.start();
    model.SortList(column);
    const double wall = t.nsecsElapsed() / 1e6;
    if (cpuMs)
        *cpuMs = threadCpuMs() - cpu;
    return wall;
}

// Loads what every listing needs once (type database, collation rules, date formats), so that
// the resident size counts the records only.
void warmCaches(const QString &dir)
{
    static const char *names[] = {"a.txt", "a.jpg", "a.png", "a.pdf", "a.cpp", "a.h", "a.zip", "a.mp3", "a.html",
                                  "a.json", "a.xml", "a.md", "a.odt", "a.csv", "a.tar.gz", "a.svg", "a.sh", "a.py",
                                  "a.log", "a"};
    for (const char *n : names) {
        typeNameOfFileName(QLatin1String(n), false);
        GetSysIconIndexOfExt(ExtractFileExt(QLatin1String(n)).toUpper(), false, FILE_ATTRIBUTE_ARCHIVE);
    }
    logicalCollator().sortKey(QStringLiteral("file-1.txt"));
    WIN32_FIND_DATAW fd;
    fd.ftLastWriteTime = FILETIME::fromValue(133000000000000000ULL);
    FindDataModifiedText(fd);
    PIDL pidl;
    ShellFolder::pidlOfPath(dir, pidl);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString dir = args.value(1);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/qb-bench-enumerate");
    if (!dir.startsWith(QLatin1Char('/')) || dir == QLatin1String("/")) {
        QTextStream(stderr) << "bench_ListModel: the folder must be an absolute path other than /\n";
        return 2;
    }
    const int runs = std::max(3, args.value(2, QStringLiteral("7")).toInt());
    if (!QFile::exists(dir))
        fillFolder(dir);
    QTextStream out(stdout);
    InitShellGlobals();

    // ---- memory ----
    warmCaches(dir);
    ::malloc_trim(0);
    const qint64 before = residentBytes();
    auto model = std::make_unique<qbtest::FolderListModel>();
    model->InitFS(nullptr, nullptr);
    PIDL folder;
    ShellFolder::pidlOfPath(dir, folder);
    QElapsedTimer listTimer;
    listTimer.start();
    model->SetPath(folder, PIDL(), 0);
    const double listMs = listTimer.nsecsElapsed() / 1e6;
    const int n = model->Count();
    ::malloc_trim(0); // what the listing freed is not the records' memory
    const qint64 listed = residentBytes();
    model->SortList(3);
    model->InitFSItems(0, n - 1);
    ::malloc_trim(0);
    const qint64 completed = residentBytes();
    out << "items: " << n << " (listed and sorted by name in " << QString::number(listMs, 'f', 0) << " ms)\n";
    out << "memory per item, listed:              " << (listed - before) / n << " bytes\n";
    out << "memory per item, every row completed: " << (completed - before) / n << " bytes\n";

    // ---- sorts ----
    const QString names = QDir::tempPath() + QStringLiteral("/qb-bench-listmodel-names.txt");
    {
        QFile f(names);
        f.open(QIODevice::WriteOnly);
        for (PFSItem item : model->List())
            f.write(fileNameToBytes(item->FileData.cFileName) + '\n');
    }
    struct Column {
        const char *title;
        int index;
    };
    const Column columns[] = {{"name (logical)", 0}, {"size", 2}, {"date", 4}, {"type", 3}};
    const int onlyColumn = qEnvironmentVariableIntValue("QB_BENCH_ONLY_COLUMN") - 1;
    auto fresh = std::make_unique<qbtest::FolderListModel>();
    fresh->InitFS(nullptr, nullptr);
    fresh->SetPath(folder, PIDL(), 0);
    const double typeFirst = sortOnce(*fresh, 3, true, 99); // fills the type names it reads
    fresh.reset();
    QList<double> lsTimes, sortTimes;
    runPeer(QStringLiteral("ls"), {QStringLiteral("-v"), dir});
    for (int r = 0; r < runs; ++r) {
        lsTimes << runPeer(QStringLiteral("ls"), {QStringLiteral("-v"), dir});
        sortTimes << runPeer(QStringLiteral("sort"), {QStringLiteral("-V"), names});
    }
    const double ls = median(lsTimes), sortV = median(sortTimes);
    for (const Column &c : columns) {
        if (onlyColumn >= 0 && c.index != onlyColumn)
            continue;
        QList<double> times, cpuTimes;
        for (int r = 0; r < runs; ++r) {
            double cpu = 0;
            times << sortOnce(*model, c.index, r % 2 == 0, quint32(r + 1), &cpu);
            cpuTimes << cpu;
        }
        const double m = median(times);
        out << "SortList by " << QString::fromLatin1(c.title).leftJustified(15) << " median "
            << QString::number(m, 'f', 1).rightJustified(6) << " ms (CPU " << QString::number(median(cpuTimes), 'f', 1)
            << " ms)   /ls -v " << QString::number(m / ls, 'f', 2) << "   /sort -V " << QString::number(m / sortV, 'f', 2)
            << "\n";
    }
    out << "SortList by type, first sort (type names read on the way): " << QString::number(typeFirst, 'f', 1) << " ms\n";
    out << "ls -v (folder):     median " << QString::number(ls, 'f', 1) << " ms\n";
    out << "sort -V (names):    median " << QString::number(sortV, 'f', 1) << " ms\n";
    QFile::remove(names);

    // ---- paint ----
    ShowColumnLastAccDate = ShowColumnCreationDate = ShowColumnAttributes = true;
    TfrmLVSyncsManager views;
    views.resize(1920, 1080);
    views.SetViewMode(vmReport);
    views.QBColumnHeaders()->InsertDefaultColumnHeaders();
    model->wireViews(views);
    model->LVSync = &views;
    views.SetItemsCount(model->Count());
    views.show();
    QAbstractItemView *view = views.CurrentListView();
    QImage canvas(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = view->verticalScrollBar();
    QList<double> paints;
    for (int r = 0; r < 40 * runs; ++r) {
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        QElapsedTimer t;
        t.start();
        view->viewport()->render(&canvas);
        paints << t.nsecsElapsed() / 1e6;
    }
    paints.removeFirst(); // the first paint loads the icons
    out << "report view, one screen " << view->viewport()->width() << "x" << view->viewport()->height()
        << " painted after a page scroll: median " << QString::number(median(paints), 'f', 2) << " ms, 95th percentile "
        << QString::number(percentile95(paints), 'f', 2) << " ms\n";
    model->LVSync = nullptr;
    return 0;
}
