// Benchmark driver of the compare tool. Modes:
//   lines <a> <b>          read both files, hash their lines, align them (O(NP)) and build the report
//   lines-iw <a> <b>       the same, ignoring case and blanks (as diff -iw)
// The folder comparison has a driver of its own (bench_FolderCompare).
// Prints the number of differences found, so that the work cannot be skipped.
#include "frmDiff/Diff.h"
#include "frmDiff/DiffTextFile.h"
#include "frmDiff/HashUnit.h"
#include "platform/LargeBuffers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

using namespace qb;

// With QB_BENCH_PHASES set, the time of each phase goes to the error output.
static void phase(const char *name)
{
    static const bool wanted = qEnvironmentVariableIsSet("QB_BENCH_PHASES");
    static QElapsedTimer timer;
    if (wanted && timer.isValid())
        std::fprintf(stderr, "%-8s %7.1f ms\n", name, double(timer.nsecsElapsed()) / 1e6);
    timer.start();
}

static int lines(const QString &a, const QString &b, bool ignoreCaseAndBlanks)
{
    phase("start");
    TextFileLines la, lb;
    if (!la.read(a) || !lb.read(b))
        return 2;
    phase("read");
    std::vector<quint32> ha, hb;
    ha.reserve(size_t(la.count()));
    hb.reserve(size_t(lb.count()));
    adviseHugePages(ha.data(), ha.capacity() * sizeof(quint32));
    adviseHugePages(hb.data(), hb.capacity() * sizeof(quint32));
    const LineCasing casing = userLineCasing();
    for (qsizetype i = 0; i < la.count(); ++i)
        ha.push_back(la.hash(i, ignoreCaseAndBlanks, ignoreCaseAndBlanks, casing));
    for (qsizetype i = 0; i < lb.count(); ++i)
        hb.push_back(lb.hash(i, ignoreCaseAndBlanks, ignoreCaseAndBlanks, casing));
    phase("hash");
    TDiff diff;
    diff.setProcessMessages([] {});
    diff.Execute(ha, hb, algNP);
    phase("diff");
    const QByteArray report = unifiedDiffReport({a, QFileInfo(a).lastModified(), &la},
                                                {b, QFileInfo(b).lastModified(), &lb}, diff.compareList());
    phase("report");
    const TDiffStats s = diff.DiffStats();
    std::printf("%d changes, report %lld bytes\n", s.adds + s.deletes + s.modifies, qlonglong(report.size()));
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s lines|lines-iw <left> <right>\n", argv[0]);
        return 2;
    }
    if (args[1] == "lines" || args[1] == "lines-iw")
        return lines(args[2], args[3], args[1] == "lines-iw");
    return 2;
}
