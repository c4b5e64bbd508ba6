// SPDX-License-Identifier: GPL-3.0-or-later
// 10,000 thumbnail requests for small pictures through the background worker, against a plain
// loop that decodes the same files with QImageReader in one thread.
#include "common/MPThreadManagerQB.h"
#include "common/ImageExtract.h"
#include "platform/ShellFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Stands in for a pane as the receiver of the worker's results. main sets target before it queues
// requests and then enters the event loop; the result that brings received up to target ends that
// loop, and main reads the counts afterwards.
class Counter : public QObject
{
public:
    int received = 0;
    int withPicture = 0;
    int target = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::Type(qb::WM_COMMONTHREADCALLBACK))
            return QObject::event(e);
        // The cast to the thumbnail type below holds because main queues no other kind of request.
        // The releaser stays in scope until the handler returns, after Extracted has been read.
        auto *r = static_cast<qb::TWMThreadRequest *>(e)->Request;
        qb::TThreadRequestReleaser release(r);
        ++received;
        if (static_cast<qb::TThumbnailThreadRequest *>(r)->Extracted)
            ++withPicture;
        // Results without a picture count too, so a failed thumbnail cannot keep the loop waiting.
        if (received == target)
            QCoreApplication::quit();
        return true;
    }
};
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // Set before the application exists, so cache files that follow XDG_CACHE_HOME land in the
    // temporary folder and are removed with it.
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    QStringList files;
    QImage img(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        img.fill(QColor::fromHsv(i % 360, 200, 200));
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        img.save(path);
        files << path;
    }
    const QSize box(32, 32);

    QElapsedTimer t;
    t.start();
    int decoded = 0;
    for (const QString &f : files) {
        QImageReader reader(f);
        const QImage image = reader.read();
        // Scaling belongs to the measured work: 64x48 fitted into 32x32 with its ratio kept
        // becomes 32x24.
        if (!image.isNull() && !image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation).isNull())
            ++decoded;
    }
    const double plainMs = t.nsecsElapsed() / 1e6;

    t.restart();
    int chained = 0;
    for (const QString &f : files) {
        qb::TThumbRequestFormats formats;
        formats.Width = box.width();
        formats.Height = box.height();
        formats.AllowIcon = false;
        chained += qb::BuildThumbnail({}, f, formats) ? 1 : 0;
    }
    const double chainMs = t.nsecsElapsed() / 1e6;

    qb::TCommonThreadManager manager;
    Counter pane;
    pane.target = count;
    manager.RegisterControl(&pane);
    // The PIDLs are built ahead of the restart, which keeps path lookups out of the worker's time.
    QList<qb::PIDL> pidls;
    for (const QString &f : files) {
        qb::PIDL p;
        qb::ShellFolder::pidlOfPath(f, p);
        pidls << p;
    }
    t.restart();
    for (int i = 0; i < count; ++i) {
        // main never deletes the request; Counter lets go of it when the result arrives.
        auto *r = new qb::TThumbnailThreadRequest;
        r->ID = qb::ThreadRequestThumbnail;
        r->PIDL = pidls[i];
        r->ThumbRqstFrmt.Width = box.width();
        r->ThumbRqstFrmt.Height = box.height();
        r->ThumbRqstFrmt.AllowIcon = false;
        r->SetWindow(&pane);
        manager.AddRequest(r);
    }
    // Runs until Counter calls quit, so workerMs spans queueing, thumbnail work and delivery of
    // the results.
    app.exec();
    const double workerMs = t.nsecsElapsed() / 1e6;

    std::printf("plain QImageReader loop: %d images in %.0f ms, %.0f images/s\n", decoded, plainMs,
                decoded / plainMs * 1000);
    std::printf("thumbnail chain, same thread: %d images in %.0f ms, %.0f images/s\n", chained, chainMs,
                chained / chainMs * 1000);
    // The rate is taken from all results, with or without a picture: 10,000 in 2,000 ms would
    // print 5000 images/s.
    std::printf("background worker: %d results (%d thumbnails) in %.0f ms, %.0f images/s\n", pane.received,
                pane.withPicture, workerMs, pane.received / workerMs * 1000);
    return 0;
}
