// SPDX-License-Identifier: GPL-3.0-or-later
// The file-search engine side by side with find and grep, warm cache, medians of several runs:
//   - "*.txt;*.log" over a 200,000-file tree beside `find -iname '*.txt' -o -iname '*.log'`;
//   - a phrase held by 1 % of a 20,000-file, 400 MiB text tree beside `grep -rlF` (and, without
//     regard to case, beside `grep -rliF`).
//
//   bench_Search [work folder] [runs]
// The trees are made once in the work folder (default /var/tmp/qb-bench-search).
#include "models/FindFileWQB.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>

using namespace qb;

namespace
{

// The word list in makeTextTree lacks "lantern", so random text cannot form this phrase by chance
// and the files that hold it are exactly those it is inserted into.
const QByteArray Phrase = "lantern of the quiet harbour";

void makeNameTree(const QString &root)
{
    // The marker is written after the last file. An interrupted build is therefore started over,
    // while a change to the tree's layout takes effect only once the marker is deleted.
    if (QFile::exists(root + "/done"))
        return;
    // Four of the ten endings fit "*.txt;*.log" when case is ignored: txt, log, TXT and Log. That
    // makes 80,000 hits among the 200,000 files.
    static const char *exts[] = {"txt", "log", "dat", "cpp", "h", "jpg", "TXT", "md", "json", "Log"};
    for (int d = 0; d < 1000; ++d) {
        // Fifty folders share a group, so folder 137 lies in g2/d137.
        const QString dir = QStringLiteral("%1/g%2/d%3").arg(root).arg(d / 50).arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < 200; ++f) {
            QFile file(QStringLiteral("%1/file-%2.%3").arg(dir).arg(f).arg(QLatin1String(exts[f % 10])));
            file.open(QIODevice::WriteOnly);
        }
    }
    QFile(root + "/done").open(QIODevice::WriteOnly);
}

void makeTextTree(const QString &root)
{
    if (QFile::exists(root + "/done"))
        return;
    static const char *words[] = {"alpha",  "river",   "stone",  "window", "garden", "number",
                                  "silver", "open",    "market", "the",    "of",     "and",
                                  "light",  "harbour", "quiet",  "table"};
    // Seeded differently in each process, so two work folders hold different texts; comparisons
    // within one folder stay valid because its tree is kept.
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 20000; ++i) {
        const QString dir = QStringLiteral("%1/d%2").arg(root).arg(i / 200);
        QDir().mkpath(dir);
        QByteArray text;
        text.reserve(21 * 1024);
        // Ends with the first word that reaches 20 KiB. The 1 KiB reserved on top takes that
        // overshoot and the phrase without a reallocation.
        while (text.size() < 20 * 1024) {
            text += words[rng->bounded(16)];
            text += (rng->bounded(12) == 0) ? '\n' : ' ';
        }
        // Picks files 37, 137, 237 and so on, 200 of the 20,000. The phrase contains no line
        // break, which matters because grep matches within single lines.
        if (i % 100 == 37)
            text.insert(text.size() / 2, " " + Phrase + " ");
        QFile file(QStringLiteral("%1/t%2.txt").arg(dir).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    QFile(root + "/done").open(QIODevice::WriteOnly);
}

double median(QList<double> v)
{
    // Needs at least one sample, since the middle element is read without a check for an empty
    // list.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a peer through the shell with its output discarded; milliseconds.
double peerMs(const QString &command)
{
    QElapsedTimer t;
    t.start();
    // The time includes starting the shell and the peer itself, a share that weighs more the
    // shorter the search is.
    QProcess::execute("sh", {"-c", command + " > /dev/null"});
    return double(t.nsecsElapsed()) / 1e6;
}

// Counts the peer's output lines, one per found path. This is a run of its own, outside the
// timings.
int peerCount(const QString &command)
{
    QProcess p;
    p.start("sh", {"-c", command + " | wc -l"});
    // -1 lifts the default limit of 30 seconds, which a slow search could exceed.
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toInt();
}

// Uses a new engine for each call and builds it before the clock starts. The hits are reset here,
// so the caller ends up with the count of the last run alone.
double engineMs(const TSearchCriteria &c, int &hits)
{
    TFindFileWQB engine;
    engine.Criteria = c;
    hits = 0;
    // Matches arrive in lists, hence the sum of sizes. Without a context object the lambda runs
    // directly in the thread that emits the signal.
    QObject::connect(&engine, &TFindFileWQB::OnFileMatch,
                     [&hits](const QList<TFoundFile> &f) { hits += int(f.size()); });
    QElapsedTimer t;
    t.start();
    engine.Execute();
    engine.WaitForFinish(600000);
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs each side once untimed to fill the page cache, then alternates them so that a change in
// machine load touches both. Needs runs to be at least 1 for the medians.
void compare(QTextStream &out, const QString &label, const QString &peerName, const QString &peer,
             const TSearchCriteria &c, int runs)
{
    int hits = 0;
    engineMs(c, hits); // warm the cache
    peerMs(peer);
    QList<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs << peerMs(peer);
        ours << engineMs(c, hits);
    }
    const double a = median(theirs), b = median(ours);
    // Each arg fills the lowest-numbered marker left, so the chain must follow the order of the
    // numbers. Both hit counts are printed to show that the two searches found equally much. The
    // ratio is engine over peer: 200 ms against 400 ms gives 0.50.
    out << QStringLiteral("%1: %2 %3 ms (%4 hits)   quillbarrow %5 ms (%6 hits)   ratio %7\n")
               .arg(label, -34)
               .arg(peerName)
               .arg(a, 0, 'f', 1)
               .arg(peerCount(peer))
               .arg(b, 0, 'f', 1)
               .arg(hits)
               .arg(b / a, 0, 'f', 2);
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString work = args.size() > 1 ? args[1] : QStringLiteral("/var/tmp/qb-bench-search");
    const int runs = args.size() > 2 ? args[2].toInt() : 7;
    QTextStream out(stdout);
    const QString names = work + "/names", texts = work + "/texts";
    out << "making the trees (once)...\n";
    out.flush();
    makeNameTree(names);
    makeTextTree(texts);

    TSearchCriteria byName;
    byName.Files.FileName = "*.txt;*.log";
    byName.Files.Location = names;
    compare(out, "\"*.txt;*.log\", 200,000 files", "find -iname",
            QStringLiteral("find '%1' \\( -iname '*.txt' -o -iname '*.log' \\)").arg(names), byName, runs);

    // With QB_BENCH_ONLY=names the run ends after the name search; with any other value, or none,
    // it goes on.
    if (qEnvironmentVariable("QB_BENCH_ONLY") == "names")
        return 0;
    TSearchCriteria byContent;
    byContent.Files.FileName = "*";
    byContent.Files.Location = texts;
    byContent.Content.Phrase = Phrase;
    byContent.Content.CaseSensitive = true;
    byContent.Attributes.Directory = TFileAttributeStatus::fsUnset;
    compare(out, "phrase, 20,000 files, 400 MiB", "grep -rlF",
            QStringLiteral("grep -rlF '%1' '%2'").arg(QString::fromUtf8(Phrase), texts), byContent, runs);

    byContent.Content.CaseSensitive = false;
    // The files hold the phrase in lower case, so the upper-case form can match only if case is
    // really ignored; the same 200 files are expected again.
    byContent.Content.Phrase = Phrase.toUpper();
    compare(out, "phrase any case", "grep -rliF",
            QStringLiteral("grep -rliF '%1' '%2'").arg(QString::fromUtf8(Phrase.toUpper()), texts), byContent,
            runs);
    return 0;
}
