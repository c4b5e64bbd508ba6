// SPDX-License-Identifier: GPL-3.0-or-later
// Name masks over 100,000 names: how long each mask takes to filter them, beside "*.txt" and
// beside glibc's fnmatch(3) as the peer. Run: build/bin/bench_NameMasks [folder] [runs]
// With a folder, its names are used (repeated up to 100,000); else synthetic names of every
// length up to 255 characters.
#include "common/NameMaskMatcher.h"
#include "platform/FileName.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <fnmatch.h>

using namespace qb;

namespace
{

// The seed is fixed, so the same count yields the same names on every run and results stay
// comparable.
QStringList syntheticNames(int count)
{
    static const char *exts[] = {".txt", ".jpg", ".c", ".tar.gz", "", ".md", ".TXT", ".png"};
    QStringList names;
    names.reserve(count);
    quint32 seed = 12345;
    for (int i = 0; i < count; ++i) {
        // A linear congruential step that relies on unsigned 32-bit wrap-around.
        seed = seed * 1103515245u + 12345u;
        // The shifted seed fits in 24 bits, so the cast cannot turn negative. Usual lengths are 1
        // to 60; where i is a multiple of 97 they are 200 to 259, and the cut to 250 below applies
        // to the part before the extension.
        const int len = int(seed >> 8) % 60 + (i % 97 == 0 ? 200 : 1);
        QString base;
        base.reserve(len);
        for (int k = 0; k < len; ++k)
            base += QChar(u'a' + char16_t((seed >> (k % 16)) % 26));
        names << base.left(250) + QLatin1String(exts[i % 8]);
    }
    return names;
}

// Repeats the folder's own entries, hidden ones included and subfolders not entered, until count
// is reached.
QStringList folderNames(const QString &folder, int count)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Also keeps the loop below finite: appending an empty list would never reach count.
    if (names.isEmpty())
        return syntheticNames(count);
    QStringList out;
    while (out.size() < count)
        out += names;
    // Whole copies were appended, so the surplus goes: 30,000 entries grow to 120,000 and are cut
    // to 100,000.
    out = out.mid(0, count);
    return out;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    // An empty first argument keeps the synthetic names while still letting the second one set the
    // runs.
    const QStringList names =
        args.size() > 1 && !args[1].isEmpty() ? folderNames(args[1], 100000) : syntheticNames(100000);
    // Converted ahead of the timing, so the peer's figures hold no conversion cost.
    QList<QByteArray> utf8;
    for (const QString &n : names)
        utf8 << fileNameToBytes(n);

    QString bigList;
    // Each turn adds three patterns, the first being "*.e0;n0*;x0?y;", because arg replaces every
    // %1. The size is checked between turns, so the list may end slightly above 64 KiB.
    for (int i = 0; bigList.size() < 65536; ++i)
        bigList += QStringLiteral("*.e%1;n%1*;x%1?y;").arg(i);
    // "*.txt" has to stay first, as its median is what the later ratios are divided by. The label
    // of the 10,000-star mask is compared again below, so the two texts must change together.
    const QList<QPair<QString, QString>> masks = {
        {QStringLiteral("*.txt"), QStringLiteral("*.txt")},
        {QStringLiteral("10,000 \"*\""), QString(10000, u'*')},
        {QStringLiteral("*a*a*a*a*b"), QStringLiteral("*a*a*a*a*b")},
        {QStringLiteral("["), QStringLiteral("[")},
        {QStringLiteral("[!"), QStringLiteral("[!")},
        {QStringLiteral("[z-a]"), QStringLiteral("[z-a]")},
        {QStringLiteral("64 KiB of \"a\""), QString(65536, u'a')},
        {QStringLiteral("64 KiB of \"*a\""),
         QString(32768, u'*').replace(u'*', QStringLiteral("*a")).left(65536)},
        {QStringLiteral("64 KiB list"), bigList},
        {QStringLiteral("only \";\""), QStringLiteral(";")},
        {QStringLiteral("[a-m]*.[tj]??"), QStringLiteral("[a-m]*.[tj]??")},
    };

    std::printf("%d names, median of %d runs (ms); ratio to \"*.txt\"; fnmatch(3) as peer\n",
                int(names.size()), runs);
    std::printf("%-22s %10s %8s %10s %8s %12s\n", "mask", "compile", "match", "ratio", "hits", "fnmatch");
    double base = 0;
    for (const auto &[label, mask] : masks) {
        QList<double> compile, match, peer;
        int hits = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            // Building the matcher is timed apart from using it, which shows whether a long mask
            // costs its time once or for every name.
            const NameMaskMatcher m(mask);
            compile << t.nsecsElapsed() / 1e6;
            t.restart();
            // Reset for each run, so the printed figure is the hits of one pass and not their sum.
            hits = 0;
            for (const QString &n : names)
                hits += m.matches(n);
            match << t.nsecsElapsed() / 1e6;
        }
        // The peer: each ";" pattern through fnmatch, case folded (FNM_CASEFOLD); skipped where a
        // single run would take minutes.
        const bool peerFeasible = mask.size() < 1024 || label == QLatin1String("10,000 \"*\"");
        if (peerFeasible) {
            // Splits once, outside the peer's timing. The mask ";" leaves no pattern here, so its
            // peer time is that of a bare walk over the names.
            const QList<QByteArray> patterns = [&] {
                QList<QByteArray> out;
                for (const QString &p : mask.split(u';', Qt::SkipEmptyParts))
                    out << p.trimmed().toUtf8();
                return out;
            }();
            // The peer gets three runs at most, and its median is taken over those.
            for (int r = 0; r < std::min(runs, 3); ++r) {
                QElapsedTimer t;
                t.start();
                int h = 0;
                for (const QByteArray &n : std::as_const(utf8)) {
                    for (const QByteArray &p : patterns) {
                        // fnmatch returns 0 for a match. Stopping at the first one counts a name
                        // once even if several patterns fit it.
                        if (fnmatch(p.constData(), n.constData(), FNM_CASEFOLD) == 0) {
                            ++h;
                            break;
                        }
                    }
                }
                peer << t.nsecsElapsed() / 1e6;
            }
        }
        const double med = median(match);
        if (base == 0)
            base = med;
        // The qPrintable pointers lead into temporary byte arrays that live until this call ends,
        // so they must not be stored in variables beforehand.
        std::printf("%-22s %10.3f %8.2f %9.2fx %8d %12s\n", qPrintable(label), median(compile), med,
                    base > 0 ? med / base : 0.0, hits,
                    peerFeasible ? qPrintable(QString::number(median(peer), 'f', 2)) : "-");
    }
    return 0;
}
