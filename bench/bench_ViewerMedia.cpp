// Metadata of 1,000 JPEG files through the stay-open ExifTool wrapper, beside one `exiftool`
// batch run over the same files with the same arguments. Warm cache, medians of 7 runs.
// Usage: bench_ViewerMedia [runs]
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/uQBMetadataMM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qb;

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString exiftool = defaultExifToolPath();
    if (exiftool.isEmpty()) {
        std::fprintf(stderr, "exiftool not found\n");
        return 1;
    }
    QTemporaryDir dir;
    QStringList files;
    QImage image(320, 240, QImage::Format_RGB32);
    for (int i = 0; i < 1000; ++i) {
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        files << dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        image.save(files.last(), "JPEG");
    }

    QList<double> wrapper, batch;
    TExifToolStayOpen et;
    configureExifToolStayOpen(et);
    et.GetExifInfo(files.first()); // start-up is not part of the measure
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (const QString &f : files)
            ok += et.GetExifInfo(f) && !et.TagsSelectedGroups().isEmpty();
        if (run > 0) // the first run warms the cache
            wrapper << t.nsecsElapsed() / 1e6;
        if (ok != files.size())
            std::fprintf(stderr, "wrapper: %d of %lld answered\n", ok, qlonglong(files.size()));

        QStringList args = TExifToolStayOpen::commandArguments().mid(5); // the common arguments
        args << QStringLiteral("-lang") << QStringLiteral("en") << files;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        t.restart();
        p.start(exiftool, args);
        p.waitForFinished(-1);
        if (run > 0)
            batch << t.nsecsElapsed() / 1e6;
    }
    const double w = median(wrapper), b = median(batch);
    std::printf("metadata of 1000 JPEG: wrapper %.0f ms, exiftool batch %.0f ms, ratio %.2f "
                "(median of %d)\n", w, b, w / b, runs);
    return 0;
}
