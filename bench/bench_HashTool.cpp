// SPDX-License-Identifier: GPL-3.0-or-later
// Hashes one file with the hash tool's reader and prints the digests and the seconds taken; given
// a folder, hashes every file below it as the hash tool's worker does and prints the file count.
// Usage: bench_HashTool [--feed in-turn|beside] <file or folder> <algorithm display name>...
//        e.g. "MD5 (128)" "SHA (256)"; --feed fixes how a single digest of one large file is fed
//        after the measured span (by default, as the measure says)
//        bench_HashTool --memory <MiB> <algorithm display name>   (a buffer in memory, no reading)
#include "frmDiff/HashThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <vector>

// One digest over a buffer already in memory: the algorithm's own speed, with no reading.
static int hashMemory(qint64 mib, const QString &name)
{
    const int index = qb::hashAlgoIndexOf(name);
    auto digest = index < 0 ? nullptr : qb::createHashDigest(qb::THashAlgo(index));
    if (!digest) {
        std::fprintf(stderr, "unknown algorithm %s\n", qPrintable(name));
        return 2;
    }
    std::vector<std::uint8_t> buffer(std::size_t(mib) << 20);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = std::uint8_t(i * 131 + (i >> 12));
    QElapsedTimer timer;
    timer.start();
    digest->update(buffer.data(), buffer.size());
    const QString hex = digest->finalHex();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%s %s seconds %.3f GB/s %.2f\n", qPrintable(name), qPrintable(hex), seconds,
                double(buffer.size()) / seconds / 1e9);
    return 0;
}

static int hashFolder(QCoreApplication &app, const QString &folder, const qb::THashSelection &selected)
{
    qb::THashThread worker;
    worker.Selected = selected;
    worker.Files = {folder};
    worker.Recursive = true;
    int done = 0, failed = 0;
    QObject::connect(&worker, &qb::THashThread::fileHashed, &app,
                     [&](int, const qb::THashResultArray &, const QString &error) { ++(error.isEmpty() ? done : failed); });
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);
    QElapsedTimer timer;
    timer.start();
    worker.start();
    app.exec();
    std::printf("files %d failed %d seconds %.3f\n", done, failed, timer.nsecsElapsed() / 1e9);
    return failed ? 1 : 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    qb::SingleDigestFeed feed = qb::SingleDigestFeed::AsMeasured;
    if (args.size() > 2 && args.at(1) == QLatin1String("--feed")) {
        feed = args.at(2) == QLatin1String("beside") ? qb::SingleDigestFeed::BesideReader
                                                     : qb::SingleDigestFeed::InTurn;
        args.remove(1, 2);
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <file> <algorithm>...\n", argv[0]);
        return 2;
    }
    if (args.at(1) == QLatin1String("--memory") && args.size() == 4)
        return hashMemory(args.at(2).toLongLong(), args.at(3));
    qb::THashSelection selected{};
    for (const QString &name : args.mid(2)) {
        const int index = qb::hashAlgoIndexOf(name);
        if (index < 0) {
            std::fprintf(stderr, "unknown algorithm %s\n", qPrintable(name));
            return 2;
        }
        selected[std::size_t(index)] = true;
    }
    if (QFileInfo(args.at(1)).isDir())
        return hashFolder(app, args.at(1), selected);
    // As the hash window does when it is built: the algorithms' libraries are loaded before the
    // first file is read (the whole process's time still counts them).
    for (int i = 0; i < qb::HashAlgoCount; ++i)
        if (selected[std::size_t(i)])
            qb::isHashAlgoAvailable(qb::THashAlgo(i));
    QElapsedTimer timer;
    timer.start();
    QString error;
    const auto results = qb::hashFile(args.at(1), selected, &error, nullptr, {}, nullptr, 0, feed);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const auto &r : results)
        std::printf("%s %s\n", qPrintable(r.HashName), qPrintable(r.HashValue));
    std::printf("seconds %.3f GB/s %.2f\n", seconds, double(QFileInfo(args.at(1)).size()) / seconds / 1e9);
    return 0;
}
