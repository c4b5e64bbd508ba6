// SPDX-License-Identifier: GPL-3.0-or-later
// Lists a folder of 100,000 files into find data with type names and icon indexes, side by side
// with `ls -l --sort=none` on the same folder: warm cache, several runs, the median of each.
//
//   bench_enumerate [folder] [runs]
// The folder is filled once (100,000 empty files of 20 kinds) when it does not exist yet.
#include "common/libFileFolderFcts.h"
#include "platform/ShellFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>

using namespace qb;

namespace {

constexpr int FileCount = 100000;

void fillFolder(const QString &dir)
{
    static const char *exts[] = {"txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json",
                                 "xml", "md", "odt", "csv", "tar.gz", "svg", "sh", "py", "log", ""};
    QDir().mkpath(dir);
    for (int i = 0; i < FileCount; ++i) {
        const char *ext = exts[i % 20];
        QFile f(dir + QStringLiteral("/file-%1%2%3").arg(i).arg(*ext ? "." : "").arg(QLatin1String(ext)));
        f.open(QIODevice::WriteOnly);
    }
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One listing as a pane fills its model: find data, type name and icon index of every item.
double listOnce(const QString &dir, int &items)
{
    QElapsedTimer t;
    t.start();
    PIDL pidl;
    ShellFolder::pidlOfPath(dir, pidl);
    const IShellFolder folder = ShellFolder::bind(pidl);
    items = 0;
    qint64 checksum = 0;
    folder->enumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, [&](const ShellEnumItem &item) {
        const bool isDir = item.findData.isDirectory();
        const QString type = typeNameOfFileName(item.findData.cFileName, isDir);
        const int icon = GetSysIconIndexOfExt(ExtractFileExt(item.findData.cFileName), false, item.findData.dwFileAttributes);
        checksum += type.size() + icon + item.findData.fileSize();
        ++items;
        return true;
    });
    const double ms = t.nsecsElapsed() / 1e6;
    return checksum >= 0 ? ms : -1;
}

double lsOnce(const QString &dir)
{
    QElapsedTimer t;
    t.start();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("--sort=none"), dir});
    ls.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString dir = args.value(1);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/qb-bench-enumerate");
    if (!dir.startsWith(QLatin1Char('/')) || dir == QLatin1String("/")) {
        QTextStream(stderr) << "bench_enumerate: the folder must be an absolute path other than /\n";
        return 2;
    }
    const int runs = args.value(2, QStringLiteral("7")).toInt();
    if (!QFile::exists(dir))
        fillFolder(dir);
    QTextStream out(stdout);
    int items = 0;
    listOnce(dir, items); // warm the page cache and the type caches
    lsOnce(dir);
    QList<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        ours << listOnce(dir, items);
        theirs << lsOnce(dir);
    }
    const double a = median(ours), b = median(theirs);
    out << "items listed: " << items << "\n";
    out << "quillbarrow (find data + type name + icon index): median " << QString::number(a, 'f', 1) << " ms\n";
    out << "ls -l --sort=none:                                 median " << QString::number(b, 'f', 1) << " ms\n";
    out << "ratio (ours / ls): " << QString::number(a / b, 'f', 2) << "\n";
    return 0;
}
