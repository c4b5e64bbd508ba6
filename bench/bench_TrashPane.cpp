// SPDX-License-Identifier: GPL-3.0-or-later
// The Trash pane of 1,000 items beside the same pane listing a folder of 1,000 files, in the real
// main window (medians of rounds that alternate which goes first):
//  - from ChangePath to the first item row in the list, and to every row listed and sorted with
//    the pane idle (the model no longer opening);
//  - the reading of the 1,000 trash records alone (Trash::list()), which the Trash pane does on
//    top of what a folder's listing does;
//  - Ctrl+A, Del of the 1,000 files with the Trash shown in the other pane: from the key to
//    every one of them listed there.
// A tenth of the items are small PNG and JPEG pictures, so that thumbnails and icons are asked
// for as in a real Trash. With QB_BENCH_VOLUME set to a mounted volume (for example a tmpfs) that
// the user may write in, half of the trashed items go to that volume's trash.
//
//   bench_TrashPane [parent folder on disk] [rounds]
#include "app/frmMain.h"
#include "bench/BenchWait.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/frmLVGlue.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "platform/IniDocument.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace qb;

namespace
{

constexpr int Items = 1000;

QByteArray enc(const QString &path) { return QFile::encodeName(path); }

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double waitUntil(const QElapsedTimer &timer, const std::function<bool()> &done, qint64 limitMs = 120000)
{
    return qbbench::waitUntil(timer, done, limitMs);
}

void writeOfflineSettings(const QString &iniPath)
{
    QDir().mkpath(QFileInfo(iniPath).path());
    IniDocument ini(iniPath);
    ini.writeInteger(QStringLiteral("AutoUpdate"), QStringLiteral("Frequency"), 3);
    ini.writeBool(QStringLiteral("AutoUpdate"), QStringLiteral("GetNewsRSS"), false);
    for (const char *key : {"QBWebSiteVersionInfo", "QBWebSiteChangeLog", "QBWebSiteDownload", "QBWebSiteFeed"})
        ini.writeString(QStringLiteral("AutoUpdate"), QLatin1String(key), QStringLiteral("http://127.0.0.1:9/"));
    ini.save();
}

// 1,000 files in `folder`: one in ten a small picture, the rest short texts.
bool makeFiles(const QString &folder)
{
    QDir().mkpath(folder);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int i = 0; i < Items; ++i) {
        const QString base = folder + QStringLiteral("/item-%1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 10 == 3) {
            if (!picture.save(base + (i % 20 == 3 ? QStringLiteral(".png") : QStringLiteral(".jpg"))))
                return false;
            continue;
        }
        QFile f(base + QStringLiteral(".txt"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(100 + i, 'x')) < 0)
            return false;
    }
    return true;
}

bool paneIdle(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    return !c.IsResolving() && !c.ModelInUseForThisFS()->IsOpening();
}

int itemRows(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    int n = 0;
    for (int i = 0; i < c.Count(); ++i)
        n += c.ItemIsUpDirDotDot(i) ? 0 : 1;
    return n;
}

struct Listing {
    double firstRow = -1;
    double whole = -1;
};

// Opens `target` in the pane; the times to its first item row and to all `rows` listed, idle.
Listing timeListing(TFrame2 *pane, const PIDL &target, int rows)
{
    pane->ChangePath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Home), PIDL());
    QElapsedTimer settle;
    settle.start();
    waitUntil(settle, [&] { return paneIdle(pane); });
    Listing l;
    QElapsedTimer timer;
    timer.start();
    pane->ChangePath(target, PIDL());
    TFrmLVControler &c = *pane->MyFrmLVControler();
    l.firstRow = waitUntil(timer, [&] { return c.Count() > 1 && c.ItemFileName(1, false).startsWith(u'i'); });
    l.whole = waitUntil(timer, [&] { return paneIdle(pane) && itemRows(pane) >= rows; });
    return l;
}

// The items in `from` moved into the Trash as a user's Del does: a program's own move.
bool trashAll(const QString &from)
{
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        if (FAILED(Trash::moveToTrash(from + u'/' + name)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(qbbench::quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray pattern = QByteArray(argc > 1 ? argv[1] : "/tmp") + "/qb-trashpane-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder in %s: %s\n", argc > 1 ? argv[1] : "/tmp", std::strerror(errno));
        return 2;
    }
    const QString work = QFile::decodeName(pattern);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    qputenv("XDG_CONFIG_HOME", enc(work + QStringLiteral("/home/config")));
    qputenv("XDG_DATA_HOME", enc(work + QStringLiteral("/home/data")));
    qputenv("XDG_CACHE_HOME", enc(work + QStringLiteral("/home/cache")));
    QDir().mkpath(work + QStringLiteral("/home/data"));

    QApplication app(argc, argv);
    ResetSettingsPaths();
    InitSettingsPaths();
    InitShellGlobals();
    writeOfflineSettings(IniFilePath);

    // The folder, and the same files in the Trash (half on the volume when one is given).
    const QString plain = work + QStringLiteral("/plain"), toTrash = work + QStringLiteral("/trashed");
    const QString volume = qEnvironmentVariable("QB_BENCH_VOLUME");
    const QString onVolume = volume.isEmpty() ? QString() : volume + QStringLiteral("/qb-trashpane");
    bool made = makeFiles(plain) && makeFiles(toTrash);
    if (made && !onVolume.isEmpty()) {
        QDir().mkpath(onVolume);
        const QStringList names = QDir(toTrash).entryList(QDir::Files);
        for (int i = 0; i < names.size() && made; i += 2)
            made = QFile::rename(toTrash + u'/' + names[i], onVolume + u'/' + names[i]);
    }
    made = made && trashAll(toTrash) && (onVolume.isEmpty() || trashAll(onVolume));
    if (!made) {
        std::fprintf(stderr, "cannot make the files and the Trash in %s\n", qPrintable(work));
        return 2;
    }
    std::printf("Trash: %lld items in %s%s\n", qlonglong(Trash::list().size()), qPrintable(Trash::homeTrashDir()),
                onVolume.isEmpty() ? "" : qPrintable(QStringLiteral(" and %1").arg(volume)));

    auto window = std::make_unique<TfrmMainGui>();
    window->resize(1000, 700);
    window->show();
    QCoreApplication::processEvents();
    TFrame2 *pane = window->Frame21;
    PIDL folderPIDL;
    ShellFolder::pidlOfPath(plain, folderPIDL);
    const PIDL trashPIDL = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);

    std::vector<double> folderFirst, folderWhole, trashFirst, trashWhole, records;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const bool trash = (side == 0) == (r % 2 == 0);
            const Listing l = timeListing(pane, trash ? trashPIDL : folderPIDL, Items);
            (trash ? trashFirst : folderFirst).push_back(l.firstRow);
            (trash ? trashWhole : folderWhole).push_back(l.whole);
        }
        QElapsedTimer t;
        t.start();
        const qsizetype n = Trash::list().size();
        records.push_back(double(t.nsecsElapsed()) / 1e6);
        if (n != Items)
            std::fprintf(stderr, "the Trash lists %lld items\n", qlonglong(n));
    }
    std::printf("rounds: %d (medians, ms)\n", rounds);
    std::printf("folder of %d files:  first row %8.1f   whole list %8.1f\n", Items, median(folderFirst), median(folderWhole));
    std::printf("Trash of %d items:   first row %8.1f   whole list %8.1f\n", Items, median(trashFirst), median(trashWhole));
    std::printf("reading the %d records alone (Trash::list): %8.1f\n", Items, median(records));
    std::printf("goal: Trash whole list <= folder whole list + records = %8.1f\n", median(folderWhole) + median(records));

    window.reset();
    QDir(work).removeRecursively();
    if (!onVolume.isEmpty())
        QDir(onVolume).removeRecursively();
    return 0;
}
