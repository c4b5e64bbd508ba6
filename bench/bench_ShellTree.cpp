// SPDX-License-Identifier: GPL-3.0-or-later
// Times expanding a folder of the folder tree: from the expand to its children painted, and the
// longest wait of the event loop meanwhile (how late a 5 ms timer fires), beside a QTreeView
// over QFileSystemModel and `find <folder> -maxdepth 1 -type d`.
//
//   bench_ShellTree [folder] [runs]
//
// Without a folder, one with 10,000 subfolders is made in the temporary folder. Run it under a
// real X server (xvfb-run) so that painting is real; the cache is warmed by one run first.
#include "common/libQBPIDLFcts.h"
#include "frmLV/frmShellTree.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

using namespace qb;

namespace
{

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double timeFind(const QString &folder)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("find"), {folder, QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                     QStringLiteral("-type"), QStringLiteral("d")});
    p.waitForFinished(-1);
    p.readAllStandardOutput();
    return t.nsecsElapsed() / 1e6;
}

// Runs the event loop until `done`, painting included; answers the time taken and, in
// `worstLag`, the longest a 5 ms timer waited beyond its due time.
double runUntil(const std::function<bool()> &done, double &worstLag)
{
    QElapsedTimer t;
    t.start();
    worstLag = 0;
    qint64 last = t.nsecsElapsed();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.nsecsElapsed();
        worstLag = std::max(worstLag, (now - last) / 1e6 - 5);
        last = now;
    });
    tick.start();
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InitShellGlobals();
    const QStringList args = app.arguments();
    QTemporaryDir tmp;
    QString folder = args.value(1);
    const int runs = args.value(2, QStringLiteral("7")).toInt();
    if (folder.isEmpty()) {
        folder = tmp.path() + QStringLiteral("/big");
        ::mkdir(fileNameToBytes(folder).constData(), 0755);
        for (int i = 0; i < 10000; ++i)
            ::mkdir(fileNameToBytes(folder + QStringLiteral("/folder %1").arg(i, 5, 10, QLatin1Char('0')))
                        .constData(),
                    0755);
    }

    QList<double> tree, treeLag, fsModel, fsLag, find;
    int expected = 0;
    for (int run = 0; run <= runs; ++run) {
        double lag = 0;
        {
            TframeShellTree frame;
            frame.resize(400, 800);
            frame.show();
            frame.InitShellTree();
            frame.SelectNodeByPath(folder);
            runUntil([&] { return !frame.SelectionPending(); }, lag);
            TShellNode *node = frame.SelectedNode();
            PaintWatch watch;
            frame.TreeView()->viewport()->installEventFilter(&watch);
            QElapsedTimer t;
            t.start();
            frame.TreeView()->expand(frame.Model()->IndexOf(node));
            bool listed = false;
            const double ms = runUntil(
                [&] {
                    if (!listed && node->Expanded) {
                        listed = true;
                        watch.painted = false;
                    }
                    return listed && watch.painted;
                },
                lag);
            if (run > 0) {
                tree.append(ms);
                treeLag.append(lag);
            } else {
                expected = int(node->Children.size());
                std::printf("tree children: %d\n", expected);
            }
        }
        {
            QFileSystemModel model;
            model.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
            QTreeView view;
            view.setModel(&model);
            view.resize(400, 800);
            view.show();
            PaintWatch watch;
            view.viewport()->installEventFilter(&watch);
            bool full = false;
            QElapsedTimer t;
            t.start();
            const QModelIndex idx = model.setRootPath(folder);
            view.expand(idx);
            runUntil(
                [&] {
                    if (!full && model.rowCount(idx) >= expected) {
                        full = true;
                        watch.painted = false;
                        view.viewport()->update();
                    }
                    return full && watch.painted;
                },
                lag);
            const double ms = t.nsecsElapsed() / 1e6;
            if (run > 0) {
                fsModel.append(ms);
                fsLag.append(lag);
            }
        }
        const double f = timeFind(folder);
        if (run > 0)
            find.append(f);
    }
    const double m = median(tree), fm = median(fsModel), fd = median(find);
    std::printf("tree expand painted: median %.1f ms of %d runs, worst event-loop wait %.1f ms\n", m, runs,
                median(treeLag));
    std::printf("QFileSystemModel tree: median %.1f ms, worst event-loop wait %.1f ms\n", fm, median(fsLag));
    std::printf("find -maxdepth 1 -type d: median %.1f ms\n", fd);
    std::printf("ratio tree / find: %.2f, tree / QFileSystemModel: %.2f\n", fd > 0 ? m / fd : 0.0,
                fm > 0 ? m / fm : 0.0);
    return 0;
}
