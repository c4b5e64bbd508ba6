// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata of 1,000 JPEG files through the stay-open ExifTool wrapper, beside one `exiftool`
// batch run over the same files with the same arguments. Warm cache, medians of 7 runs. The
// wrapper's own processor time (this process, not ExifTool) is shown beside it: the rest of the
// wrapper's time is ExifTool answering one request after the other.
// Tags and pictures of 10,000 MP3 files (made with ffmpeg) through TQBAudioFiles, beside a
// plain TagLib loop doing the same reads and picture decoding.
// Usage: bench_ViewerMedia [runs] [exiftool|tags]
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/MMTagATLWrapper.h"
#include "viewer/uQBMetadataMM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace qb;

namespace {

// Processor time of this process so far, in milliseconds.
double ownCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

int benchTags(int runs)
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir.path());
    QImage cover(300, 300, QImage::Format_RGB32);
    cover.fill(Qt::darkGreen);
    cover.save(dir.filePath("cover.jpg"), "JPEG");
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=5", "-i", "cover.jpg",
                            "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic",
                            "-c:a", "libmp3lame", "-metadata", "artist=A", "-metadata", "title=T", "base.mp3"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    QStringList files;
    for (int i = 0; i < 10000; ++i) {
        files << dir.filePath(QStringLiteral("t%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        QFile::copy(dir.filePath("base.mp3"), files.last());
    }
    QList<double> wrapper, plain;
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer t;
        t.start();
        qint64 sum = 0;
        for (const QString &f : files) {
            TQBAudioFiles audio(f);
            sum += audio.Title().size() + audio.DurationSec() + audio.GetPicture(0).width();
        }
        if (run > 0)
            wrapper << t.nsecsElapsed() / 1e6;
        t.restart();
        qint64 sum2 = 0;
        for (const QString &f : files) {
            TagLib::FileRef ref(QFile::encodeName(f).constData());
            sum2 += ref.tag()->title().size() + ref.audioProperties()->lengthInSeconds();
            auto *mp3 = dynamic_cast<TagLib::MPEG::File *>(ref.file());
            for (TagLib::ID3v2::Frame *frame : mp3->ID3v2Tag()->frameList("APIC")) {
                const TagLib::ByteVector data =
                    static_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame)->picture();
                sum2 += QImage::fromData(QByteArray(data.data(), data.size()), "JPEG").width();
            }
        }
        if (run > 0)
            plain << t.nsecsElapsed() / 1e6;
        if (sum != sum2)
            std::fprintf(stderr, "different results: %lld %lld\n", sum, sum2);
    }
    const double w = median(wrapper), p = median(plain);
    std::printf("tags and pictures of 10000 MP3: TQBAudioFiles %.0f ms, plain TagLib %.0f ms, "
                "ratio %.2f (median of %d)\n", w, p, w / p, runs);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString which = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (which != QLatin1String("exiftool")) {
        if (const int rc = benchTags(runs); rc != 0 || which == QLatin1String("tags"))
            return rc;
    }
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

    QList<double> wrapper, wrapperCpu, batch;
    TExifToolStayOpen et;
    configureExifToolStayOpen(et);
    et.GetExifInfo(files.first()); // start-up is not part of the measure
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpuBefore = ownCpuMs();
        int ok = 0;
        for (const QString &f : files)
            ok += et.GetExifInfo(f) && !et.TagsSelectedGroups().isEmpty();
        if (run > 0) { // the first run warms the cache
            wrapper << t.nsecsElapsed() / 1e6;
            wrapperCpu << ownCpuMs() - cpuBefore;
        }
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
    std::printf("metadata of 1000 JPEG: wrapper %.0f ms (its own processor time %.0f ms), exiftool batch "
                "%.0f ms, ratio %.2f (median of %d)\n", w, median(wrapperCpu), b, w / b, runs);
    return 0;
}
