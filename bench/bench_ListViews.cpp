// SPDX-License-Identifier: GPL-3.0-or-later
// The list views over 100,000 items: one screen of the report view (1920x1080, 8 columns, icons)
// painted after scrolling a page, and a switch through the five modes with an item focused.
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_ListViews [items] [paints]
#include "common/QuillbarrowSetting.h"
#include "common/clsQBImageList.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVSyncs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace qb;

namespace
{

// The members default to zero, so an empty sample prints as 0.00 for each figure.
struct Stats {
    double median = 0, p95 = 0, max = 0;
};

// CPU time of this thread (ms): the paint's own cost, apart from waits for a busy machine.
double threadCpuMs()
{
    timespec ts{};
    // This clock advances only while the calling thread runs. Both readings must therefore be
    // taken on the thread that paints, and work handed to another thread would not show in the
    // difference.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes the list by value, because sorting must not reorder the caller's samples.
Stats stats(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return {};
    // Picks elements by index without interpolating: 200 samples give indexes 100, 190 and 199, a
    // single sample gives index 0 for all three.
    return {v[v.size() / 2], v[std::min<qsizetype>(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for text that is not a number, which leaves the views without items.
    const int count = args.size() > 1 ? args[1].toInt() : 100000;
    const int paints = args.size() > 2 ? args[2].toInt() : 200;
    ShowColumnLastAccDate = ShowColumnCreationDate = ShowColumnAttributes = true;

    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("IMG_%1 holiday photo with a fairly long name.jpg")
                     .arg(i, 6, 10, QLatin1Char('0'));
    const QString longPath = QStringLiteral("/very") + QString(4000, u'x');
    // Looked up once here, so the image callback below only hands out a ready index during the
    // timed paints.
    const int fileIcon = GetSmallSystemImageList().GetSystemIconIndex(QStringLiteral("/etc/hostname"));

    TfrmLVSyncsManager m;
    m.resize(1920, 1080);
    // The callbacks hold references to names, longPath and fileIcon. Those are declared before m
    // and so outlive it, an order to keep when moving declarations.
    m.OnLVQueryGetText = [&](int i, int column, QString &text) {
        switch (column) {
        case 0:
            text = names[i];
            break;
        case 2:
            text = QStringLiteral("%1 KB").arg(i * 7 % 100000);
            break;
        case 3:
            text = QStringLiteral("JPEG image");
            break;
        // Rows 0, 50, 100 and so on carry a text of 4,005 characters, so a screen that shows such
        // a row also pays for handling an overlong text.
        case 7:
            text = i % 50 == 0 ? longPath : QStringLiteral("-A--");
            break;
        // Serves the remaining columns; the minute is padded to two digits, so item 125 reads
        // 10:05.
        default:
            text = QStringLiteral("2026-12-13 10:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        }
    };
    m.OnQuerySelectedState = [](int i, bool &s) { s = i % 7 == 0; };
    m.OnLVQueryImageIndex = [&](int, int, bool overlay, bool &g, int &img) {
        g = false;
        img = overlay ? -1 : fileIcon;
    };
    m.OnLVQueryCustomColor = [](int i, TColor &c) { c = i % 11 == 0 ? TColor(0x0000C0) : clNone; };
    m.SetViewMode(vmReport);
    m.SetItemsCount(count);
    m.show();
    app.processEvents();
    std::printf("%d items, %d columns shown, viewport %dx%d\n", count,
                m.ReportHeader()->count() - m.ReportHeader()->hiddenSectionCount(),
                m.CurrentListView()->viewport()->width(), m.CurrentListView()->viewport()->height());

    QWidget *vp = m.CurrentListView()->viewport();
    QImage target(vp->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = m.CurrentListView()->verticalScrollBar();
    QList<double> times, cpu;
    for (int i = 0; i < paints; ++i) {
        // Advances by one viewport height and wraps at the end: with a height of 1000 and a
        // maximum of 2500 the values run 1000, 2000, 500. The lower bound of 1 avoids a modulo by
        // zero when the rows fit without scrolling.
        bar->setValue((bar->value() + vp->height()) % std::max(bar->maximum(), 1));
        // Handles what the scroll has queued before the clocks start, so the figures cover the
        // render call alone.
        app.processEvents();
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpuMs();
        vp->render(&target);
        cpu << threadCpuMs() - c0;
        times << t.nsecsElapsed() / 1e6;
    }
    const Stats s = stats(times);
    const Stats c = stats(cpu);
    std::printf("report screen after a page scroll: median %.2f ms, p95 %.2f ms, max %.2f ms (%d paints)\n",
                s.median, s.p95, s.max, paints);
    std::printf("  CPU time of the paint: median %.2f ms, p95 %.2f ms\n", c.median, c.p95);

    QList<double> switches;
    m.SetFocusedItemIndex(count / 2);
    for (int round = 0; round < 3; ++round) {
        // Three rounds of five modes give 15 samples. A round ends in vmReport, the mode in use
        // before the loop, so its first step is a real change too.
        for (int mode : {vmThumbs, vmIcon, vmList, vmReportLarge, vmReport}) {
            QElapsedTimer t;
            t.start();
            m.SetViewMode(TLVViewMode(mode));
            // Kept inside the timing, since layout and painting that the switch leaves in the
            // event queue belong to its cost.
            app.processEvents();
            switches << t.nsecsElapsed() / 1e6;
        }
    }
    const Stats sw = stats(switches);
    std::printf("mode switch with item %d focused: median %.1f ms, max %.1f ms; focus kept: %s\n", count / 2,
                sw.median, sw.max, m.FocusedItemIndex() == count / 2 ? "yes" : "NO");
    return 0;
}
