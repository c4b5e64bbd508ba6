// SPDX-License-Identifier: GPL-3.0-or-later
// Times the breadcrumb drop-down of a big folder: from the click on the arrow to the list painted
// on screen, beside `find <folder> -maxdepth 1 -type d` listing the same folder.
//
//   bench_CrumbDropDown [folder] [runs]
//
// Without a folder, one with 10,000 subfolders is made in the temporary folder. Run it under a
// real X server (xvfb-run) so that painting is real; the cache is warmed by one run first.
#include "common/libQBPIDLFcts.h"
#include "frmLV/QBCrumbBar.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

using namespace qb;

namespace
{

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Counts paints of the drop-down's list.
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
    PIDL pidl;
    if (FAILED(ShellFolder::pidlOfPath(folder, pidl))) {
        std::fprintf(stderr, "no such folder: %s\n", qPrintable(folder));
        return 1;
    }

    TQBCrumbBar bar;
    bar.resize(900, bar.height());
    bar.move(20, 20);
    bar.show();
    bar.SetPIDL(pidl);
    QApplication::processEvents();
    TPopupComboVT *f = bar.PopupComboVT();
    PaintWatch watch;
    f->VT()->viewport()->installEventFilter(&watch);
    const int arrow = bar.CrumbCount() - 1;

    QList<double> total, listing, find;
    for (int run = 0; run <= runs; ++run) {
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        bar.ClickArrow(arrow);
        const double listed = t.nsecsElapsed() / 1e6;
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double painted = t.nsecsElapsed() / 1e6;
        const int entries = f->ItemCount();
        f->OnNeedToClose(f, false, false, true, PIDL(), QString()); // as Esc does
        QApplication::processEvents();
        const double found = timeFind(folder);
        if (run == 0) {
            std::printf("entries: %d\n", entries);
            continue; // warms the cache
        }
        total.append(painted);
        listing.append(listed);
        find.append(found);
    }
    const double m = median(total), l = median(listing), fd = median(find);
    std::printf("drop-down painted: median %.1f ms of %d runs (listing and sizing %.1f ms)\n", m, runs, l);
    std::printf("find -maxdepth 1 -type d: median %.1f ms\n", fd);
    std::printf("ratio drop-down / find: %.2f\n", fd > 0 ? m / fd : 0.0);
    return 0;
}
