// SPDX-License-Identifier: GPL-3.0-or-later
// What one listed item costs in memory: the folder model (with its report view, offscreen) opens
// a folder of empty files; the bench reports the record's size, the heap in use per item (the
// allocator's own count: the texts and everything beside the record) and the resident memory per
// item, each the difference from the same model on an empty folder, measured before the big one
// is opened (what a first listing leaves in the allocator's free lists would hide the cost).
//
//   bench_ListedItemMemory [folder] [files]
// The folder (200,000 empty files of 20 kinds by default) is filled once when it does not exist.
//   bench_ListedItemMemory ftp [entries]
// The same for a folder listed by an FTP server (the tests' pyftpdlib on 127.0.0.1, answering a
// canned "LIST" of `entries` lines, 200,000 by default, of the same names).
#include "common/libQBPIDLFcts.h"
#include "models/frmLVNonFSModelFTP.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"

#include <QProcess>
#include <QTemporaryDir>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

#include <cstdio>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace qb;

namespace {

void fillListedItemFolder(const QString &dir, int files)
{
    static const char *exts[] = {"txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json",
                                 "xml", "md", "odt", "csv", "tar.gz", "svg", "sh", "py", "log", ""};
    QDir().mkpath(dir);
    for (int i = 0; i < files; ++i) {
        const char *ext = exts[i % 20];
        const QByteArray name = QFile::encodeName(dir + QStringLiteral("/file-%1%2%3").arg(i).arg(*ext ? "." : "").arg(QLatin1String(ext)));
        ::close(::open(name.constData(), O_WRONLY | O_CREAT, 0644));
    }
}

qint64 residentBytesNow()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

qint64 heapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

void openAndWait(TIShellFolderList &model, const QString &dir)
{
    QEventLoop loop;
    const auto done = QObject::connect(&model, &TIShellFolderList::ListingFinished, &loop, &QEventLoop::quit);
    model.SetPath(dir, true);
    loop.exec();
    QObject::disconnect(done);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ::malloc_trim(0);
}

// The FTP pane's model on the server's empty root, then on a folder of `entries` entries.
int measureFtp(int entries, QTextStream &out)
{
    static const char *exts[] = {"txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json",
                                 "xml", "md", "odt", "csv", "tar.gz", "svg", "sh", "py", "log", ""};
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("root/big"));
    QFile listing(work.filePath(QStringLiteral("listing.txt")));
    if (!listing.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < entries; ++i) {
        const char *ext = exts[i % 20];
        listing.write(QStringLiteral("-rw-r--r-- 1 joe joe %1 Jan 01 2024 file-%2%3%4\r\n")
                          .arg(i).arg(i).arg(*ext ? "." : "").arg(QLatin1String(ext)).toUtf8());
    }
    listing.close();
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QB_FTP_SERVER_SCRIPT),
                  QStringLiteral("--root"), work.filePath(QStringLiteral("root")), QStringLiteral("--password"),
                  QStringLiteral("bench"), QStringLiteral("--log"), QStringLiteral("/dev/null"),
                  QStringLiteral("--listing-of"), QStringLiteral("big"), listing.fileName()});
    if (!server.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the FTP server did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }
    TFTPSettings settings;
    settings.TargetHost = QStringLiteral("127.0.0.1:") + QString::fromLatin1(server.readLine().trimmed());
    settings.UserName = QStringLiteral("joe");
    settings.Password = QStringLiteral("bench");
    settings.Timeout = 60000;
    TfrmLVSyncsManager views;
    views.resize(800, 600);
    views.show();
    QObject pane;
    QStringList log;
    TNonFSFTPFolderList model;
    model.InitFS(&views, &pane);
    views.OnLVQueryGetText = [&model](int index, int column, QString &text) { model.ListviewGetText(index, column, text, 5); };
    views.OnLVQueryInitItem = [&model](int index) { model.InitFSItems(index, index); };
    const auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        ::malloc_trim(0);
    };
    if (!model.SetPathFTP(settings, &log)) {
        std::fprintf(stderr, "no connection: %s\n", qPrintable(log.join(u'\n')));
        return 1;
    }
    settle();
    const qint64 heapBefore = heapInUse(), rssBefore = residentBytesNow();
    if (!model.SetPath(QStringLiteral("/big"), true)) {
        std::fprintf(stderr, "the folder was not listed: %s\n", qPrintable(log.join(u'\n')));
        return 1;
    }
    // The texts of a row as the view draws them, every column (what a first paint asks).
    for (int column = 0; column < 5; ++column) {
        QString text;
        model.ListviewGetText(1, column, text, 5);
    }
    settle();
    const int n = std::max(1, model.Count() - 1);
    const qint64 heapAfter = heapInUse(), rssAfter = residentBytesNow();
    out << "FTP entries: " << n << " (heap " << heapBefore / 1024 << " -> " << heapAfter / 1024
        << " KiB, resident " << rssBefore / 1024 << " -> " << rssAfter / 1024 << " KiB)\n";
    out << "heap in use per entry:     " << (heapAfter - heapBefore) / n << " bytes (records not included)\n";
    out << "resident memory per entry: " << (rssAfter - rssBefore) / n << " bytes\n";
    views.OnLVQueryGetText = nullptr;
    views.OnLVQueryInitItem = nullptr;
    model.CloseFS();
    server.kill();
    server.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("ftp")) {
        QTextStream out(stdout);
        return measureFtp(args.value(2, QStringLiteral("200000")).toInt(), out);
    }
    const int files = args.value(2, QStringLiteral("200000")).toInt();
    const QString dir = args.value(1, QStringLiteral("/var/tmp/qb-bench-items-%1").arg(files));
    if (!QFile::exists(dir + QStringLiteral("/file-0.txt")))
        fillListedItemFolder(dir, files);
    const QString empty = dir + QStringLiteral("-empty");
    QDir().mkpath(empty);
    InitShellGlobals();
    QTextStream out(stdout);
    TfrmLVSyncsManager views;
    views.resize(800, 600);
    views.show();
    TIShellFolderList model;
    model.InitFS(&views, nullptr);
    views.OnLVQueryGetText = [&model](int index, int column, QString &text) { model.ListviewGetText(index, column, text, 5); };
    views.OnLVQueryInitItem = [&model](int index) { model.InitFSItems(index, index); };

    openAndWait(model, empty);
    const qint64 heapBefore = heapInUse(), rssBefore = residentBytesNow();
    openAndWait(model, dir);
    const int n = std::max(1, model.Count() - 1);
    const qint64 heapAfter = heapInUse(), rssAfter = residentBytesNow();
    out << "items: " << n << " (heap " << heapBefore / 1024 << " -> " << heapAfter / 1024 << " KiB, resident "
        << rssBefore / 1024 << " -> " << rssAfter / 1024 << " KiB)\n";
    out << "record (sizeof TFSItem):   " << sizeof(TFSItem) << " bytes\n";
    out << "heap in use per item:      " << (heapAfter - heapBefore) / n << " bytes (records not included)\n";
    out << "resident memory per item:  " << (rssAfter - rssBefore) / n << " bytes\n";
    views.OnLVQueryGetText = nullptr;
    views.OnLVQueryInitItem = nullptr;
    return 0;
}
