// Hashes one file with the hash tool's reader and prints the digests and the seconds taken.
// Usage: bench_HashTool <file> <algorithm display name>...   e.g. "MD5 (128)" "SHA (256)"
#include "frmDiff/HashThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <file> <algorithm>...\n", argv[0]);
        return 2;
    }
    qb::THashSelection selected{};
    for (const QString &name : args.mid(2)) {
        const int index = qb::hashAlgoIndexOf(name);
        if (index < 0) {
            std::fprintf(stderr, "unknown algorithm %s\n", qPrintable(name));
            return 2;
        }
        selected[std::size_t(index)] = true;
    }
    QElapsedTimer timer;
    timer.start();
    QString error;
    const auto results = qb::hashFile(args.at(1), selected, &error);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const auto &r : results)
        std::printf("%s %s\n", qPrintable(r.HashName), qPrintable(r.HashValue));
    std::printf("seconds %.3f\n", seconds);
    return 0;
}
