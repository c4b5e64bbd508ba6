// SPDX-License-Identifier: GPL-3.0-or-later
// "All folder sizes" in a real pane (report view, as users start it) over a tree of 20,000
// files in 20 folders, beside `du -sb` of the same tree, warm cache, medians; then how soon Tab
// stops a walk over a bigger tree (the abort key of the size panel): from the key to the walk's
// last result and to the panel gone.
//
//   bench_FolderSizes [runs] [abort tree]
// The 20,000-file tree is made in the temporary folder and deleted; the abort tree defaults to
// /usr (only read). Run it under xvfb-run (bench/bench_PaneOpen.sh does) or offscreen.
#include "common/libQBPIDLFcts.h"
#include "frmLV/frmLV.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace qb;

namespace
{

constexpr int Folders = 20, FilesPerFolder = 1000;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Runs the event loop until `done` or the time limit; answers the milliseconds taken.
double runUntil(const std::function<bool()> &done, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.nsecsElapsed() / 1e6;
}

qint64 makeTree(const QString &root)
{
    qint64 bytes = 0;
    for (int d = 0; d < Folders; ++d) {
        const QString folder = root + QStringLiteral("/folder %1").arg(d, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder + QStringLiteral("/inner"));
        for (int i = 0; i < FilesPerFolder; ++i) {
            // Every fourth file one level deeper; sizes set without writing (sparse files).
            QFile f(folder + (i % 4 ? QString() : QStringLiteral("/inner")) + QStringLiteral("/file-%1.dat").arg(i));
            f.open(QIODevice::WriteOnly);
            f.resize(i * 37 % 65536);
            bytes += i * 37 % 65536;
        }
    }
    return bytes;
}

double duOnce(const QString &root, QByteArray *out = nullptr)
{
    QElapsedTimer t;
    t.start();
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-sb"), root});
    du.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (out)
        *out = du.readAllStandardOutput().trimmed();
    return ms;
}

class Pane
{
public:
    Pane()
    {
        window.resize(1000, 700);
        auto *layout = new QVBoxLayout(&window);
        pane = new TFrame2(&window);
        pane->setObjectName(QStringLiteral("Frame21"));
        layout->addWidget(pane);
        pane->LVInit();
        pane->SetViewMode(vmReport);
        window.show();
    }
    bool open(const QString &folder)
    {
        pane->ChangePath(folder);
        TFrmLVControler &c = *pane->MyFrmLVControler();
        runUntil([&] { return !c.IsResolving() && !c.ModelInUseForThisFS()->IsOpening(); });
        QApplication::processEvents();
        return pane->FPath == folder;
    }
    bool walking() const
    {
        return pane->IsCalculatingDirSize() || pane->MyFrmLVControler()->ModelInUseForThisFS()->IsCalculatingDirSize();
    }
    qint64 sizesShown() const
    {
        TFrmLVControler &c = *pane->MyFrmLVControler();
        qint64 sum = 0;
        for (int i = 0; i < c.Count(); ++i)
            if (PFSItem item = c.ModelInUseForThisFS()->GetFSItem(i); item && item->IsFolder && !item->IsUpDir)
                sum += std::max<qint64>(0, item->LVSize);
        return sum;
    }

    QWidget window;
    TFrame2 *pane = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;
    const QString abortTree = args.size() > 2 ? args[2] : QStringLiteral("/usr");
    InitShellGlobals();

    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/sizes");
    const qint64 bytes = makeTree(root);
    Pane p;
    if (!p.open(root)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(root));
        return 1;
    }

    QList<double> ours, du;
    duOnce(root); // warm cache
    for (int r = 0; r <= runs; ++r) {
        p.open(root); // a fresh listing: no size kept from the run before
        QElapsedTimer t;
        t.start();
        p.pane->CalcDirSize(true);
        runUntil([&] { return !p.walking(); });
        const double ms = t.nsecsElapsed() / 1e6;
        if (r == 0)
            continue; // the first run warms the cache
        ours << ms;
        du << duOnce(root);
    }
    QByteArray duOut;
    duOnce(root, &duOut);
    const double oursMs = median(ours), duMs = median(du);
    std::printf("All folder sizes, %d files in %d folders: median %.1f ms; du -sb: median %.1f ms (%.2fx, goal <= 1.2x)\n",
                Folders * FilesPerFolder, Folders, oursMs, duMs, oursMs / duMs);
    std::printf("  sums: the folders shown hold %lld bytes (files made: %lld); du -sb: %s (folders included)\n",
                p.sizesShown(), bytes, duOut.constData());

    // Abort: Tab in the size panel while the walk runs over the big tree.
    if (!p.open(abortTree)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(abortTree));
        return 1;
    }
    QList<double> toPanelGone, toWalkStopped;
    for (int r = 0; r < runs; ++r) {
        p.open(abortTree);
        p.pane->CalcDirSize(true);
        runUntil([] { return false; }, 300); // let it walk for a while
        if (!p.walking()) {
            std::printf("  the walk over %s ended within 300 ms: no abort to time\n", qPrintable(abortTree));
            break;
        }
        QElapsedTimer t;
        t.start();
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(p.pane->PanelInfoSizeDir, &tab);
        double gone = -1;
        runUntil([&] {
            if (gone < 0 && !p.pane->IsCalculatingDirSize())
                gone = t.nsecsElapsed() / 1e6;
            return !p.walking();
        });
        toPanelGone << (gone < 0 ? t.nsecsElapsed() / 1e6 : gone);
        toWalkStopped << t.nsecsElapsed() / 1e6;
    }
    if (!toWalkStopped.isEmpty())
        std::printf("Abort (Tab) of a walk over %s: panel gone median %.1f ms (max %.1f), walk stopped median %.1f ms "
                    "(max %.1f); goal <= 100 ms\n",
                    qPrintable(abortTree), median(toPanelGone),
                    *std::max_element(toPanelGone.begin(), toPanelGone.end()), median(toWalkStopped),
                    *std::max_element(toWalkStopped.begin(), toWalkStopped.end()));
    return 0;
}
