// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark driver of the text compare's engine, as it runs without a window (the program links
// the engine's library alone, beside QtCore). Modes:
//   lines <a> <b>          read both files and hash their lines (two at once, as the window does),
//                          align them (O(NP)) and write the report to the standard output, as
//                          diff does
//   lines-iw <a> <b>       the same, ignoring case and blanks (as diff -iw)
// The number of differences found goes to the error output, so that the work cannot be skipped;
// the exit status is diff's (1 when the files differ).
#include "frmDiff/Diff.h"
#include "frmDiff/DiffTextFile.h"
#include "frmDiff/HashUnit.h"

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
    // Both files read and hashed at once, as the window loads them.
    const auto [sa, sb] = loadTexts(a, b, ignoreCaseAndBlanks, ignoreCaseAndBlanks, userLineCasing());
    if (!sa.ok || !sb.ok)
        return 2;
    const TextFileLines &la = sa.lines, &lb = sb.lines;
    const std::vector<quint32> &ha = sa.hashes, &hb = sb.hashes;
    phase("read+hash");
    TDiff diff;
    diff.setProcessMessages([] {});
    diff.Execute(ha, hb, algNP);
    phase("diff");
    // The report goes to the standard output as it is made, as diff writes it.
    qlonglong reportBytes = 0;
    writeUnifiedDiffReport({a, QFileInfo(a).lastModified(), &la}, {b, QFileInfo(b).lastModified(), &lb},
                           diff.compareList(), [&reportBytes](QByteArrayView block) {
                               std::fwrite(block.data(), 1, size_t(block.size()), stdout);
                               reportBytes += block.size();
                           });
    phase("report");
    const TDiffStats s = diff.DiffStats();
    std::fprintf(stderr, "%d changes, report %lld bytes\n", s.adds + s.deletes + s.modifies, reportBytes);
    return s.adds + s.deletes + s.modifies ? 1 : 0; // as diff: 1 when the files differ
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != QLatin1String("lines") && args[1] != QLatin1String("lines-iw"))) {
        std::fprintf(stderr, "usage: %s lines|lines-iw <left> <right>\n", argv[0]);
        return 2;
    }
    return lines(args[2], args[3], args[1] == QLatin1String("lines-iw"));
}
