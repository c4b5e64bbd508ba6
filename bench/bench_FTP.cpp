// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client's transfers timed: download, upload or listing against a server on 127.0.0.1,
// from the running program (its start is not part of the work), and the peer timed alike from
// the same program (spawn: from its start to its exit). Prints milliseconds and the CPU
// milliseconds (user + system) that the work used.
// Usage: bench_FTP download|upload|list <port> <remote name> [local path]
//        bench_FTP batch <port> <remote folder> <local folder>: every file of the local folder
//        uploaded into the server folder as one batch of the F5 dialog (files there are replaced)
//        bench_FTP spawn <command> [<arguments>...]
#include "bench/BenchSpawn.h"
#include "models/FTP.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"spawn"_qs)
        return qbbench::timeCommand(argv + 2);
    if (args.size() < 4)
        return 2;
    qb::TFTPSettings s;
    s.TargetHost = QStringLiteral("127.0.0.1");
    s.TargetPort = args[2];
    s.UserName = qEnvironmentVariable("QB_BENCH_FTP_USER", QStringLiteral("joe"));
    s.Password = qEnvironmentVariable("QB_BENCH_FTP_PASSWORD", QStringLiteral("secret"));
    QElapsedTimer t;
    t.start();
    const double cpuBefore = qbbench::ownCpuMs();
    if (args[1] == u"batch"_qs) {
        QList<qb::FtpBatchItem> batch;
        const QDir local(args.value(4));
        for (const QFileInfo &f : local.entryInfoList(QDir::Files, QDir::Name))
            batch << qb::FtpBatchItem{f.fileName().toUtf8(), false, f.filePath(), 0, f.size()};
        qb::TFTPOutArchive arc;
        QString dir;
        int notDone = 0;
        arc.SetNotDoneCallback([&notDone](const QString &, const QString &, bool) { ++notDone; });
        if (!arc.OpenFTP(s, nullptr) || !arc.FTPListPath(args[3].toUtf8(), dir))
            return 1;
        arc.AddItems(batch);
        arc.Close();
        if (notDone) {
            std::fprintf(stderr, "%d not done\n", notDone);
            return 1;
        }
        std::printf("%.3f %.3f\n", double(t.nsecsElapsed()) / 1e6, qbbench::ownCpuMs() - cpuBefore);
        return 0;
    }
    qb::TQBFTPSend ftp(s);
    bool ok = ftp.login();
    const QByteArray remote = args[3].toUtf8();
    if (ok && args[1] == u"download"_qs)
        ok = ftp.retrieveFile(remote, args.value(4), true);
    else if (ok && args[1] == u"upload"_qs)
        ok = ftp.storeFile(args.value(4), remote);
    else if (ok && args[1] == u"list"_qs)
        ok = ftp.changeWorkingDir(remote) && ftp.list();
    ftp.logout();
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(ftp.resultString()));
        return 1;
    }
    std::printf("%.3f %.3f\n", double(t.nsecsElapsed()) / 1e6, qbbench::ownCpuMs() - cpuBefore);
    return 0;
}
