// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BenchStamp.h"

#include "app/frmMain.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qb
{

namespace
{

qint64 monotonicNs()
{
    // Seconds and nanoseconds are joined in one 64-bit count: 2 s and 5 ns give 2000000005.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// An event filter on the whole application that notes paints of the two panes' lists and writes
// them in batches. It is a child of the window, so it goes, and closes the file, when the window
// is destroyed.
class BenchStampLog : public QObject
{
public:
    BenchStampLog(TfrmMainGui &window, FILE *file) : QObject(&window), m_window(window), m_file(file)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { std::fflush(m_file); });
        if (qEnvironmentVariableIsSet("QB_BENCH_TICKS")) {
            auto *tick = new QTimer(this);
            tick->setTimerType(Qt::PreciseTimer);
            tick->setInterval(10);
            connect(tick, &QTimer::timeout, this, [this] {
                // Lateness in microseconds beyond the 10 ms interval: 12500000 ns since the last
                // tick gives 12500 - 10000 = 2500, and an early tick gives 0. The first tick only
                // sets the base, as m_lastTick is still 0.
                const qint64 now = monotonicNs();
                if (m_lastTick)
                    std::fprintf(m_file, "tick %lld %lld\n", std::max<qint64>(0, (now - m_lastTick) / 1000 - 10000),
                                 now);
                m_lastTick = now;
            });
            tick->start();
        }
    }
    ~BenchStampLog() override
    {
        qApp->removeEventFilter(this);
        std::fclose(m_file);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The filter sees the events of every object in the application's main thread, so the
        // cheap type test comes first. It returns false on every path, so the paint goes on as
        // usual.
        if (e->type() != QEvent::Paint)
            return false;
        for (TFrame2 *pane : {m_window.Frame21, m_window.Frame22}) {
            // Looked up at each paint, since the pane's current view may be another one by then.
            QAbstractItemView *list = pane ? pane->frmLVSyncsManager1->CurrentListView() : nullptr;
            if (list && watched == list->viewport())
                notePaint(pane);
        }
        return false;
    }

private:
    struct Painted {
        QString pane;
        int items, focused;
        bool whole;
    };

    void notePaint(TFrame2 *pane)
    {
        TFrmLVControler *c = pane->MyFrmLVControler();
        const bool whole = c && !c->IsListing();
        // The figures are taken now, as the pane may change before they are written. Only the
        // first entry of a batch arms the timer; later paints in the same turn join it and share
        // its time stamp.
        m_painted.append(Painted{pane->objectName(), pane->frmLVSyncsManager1->ItemsCount(),
                          pane->frmLVSyncsManager1->FocusedItemIndex(), whole});
        // Stamped once the paint has been flushed to the window: the next turn of the loop.
        if (m_painted.size() == 1)
            QTimer::singleShot(0, this, [this] { writePaints(); });
    }

    void writePaints()
    {
        const qint64 now = monotonicNs();
        for (const Painted &p : std::as_const(m_painted)) {
            std::fprintf(m_file, "paint %s %d %d %d %lld\n", qPrintable(p.pane), p.items, int(p.whole), p.focused, now);
            if (p.whole)
                (p.pane == m_window.Frame21->objectName() ? m_leftWhole : m_rightWhole) = true;
        }
        // Emptying the list lets the next paint arm the timer again.
        m_painted.clear();
        // The two flags stay set once raised, so the panes may become whole in different batches;
        // m_ready keeps this to one line per run.
        if (!m_ready && m_leftWhole && m_rightWhole) {
            m_ready = true;
            std::fprintf(m_file, "ready %lld\n", now);
            // The processor time of every thread by then, to the microsecond (the process's own
            // figures in /proc count in ticks of 10 ms).
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::fprintf(m_file, "cpu %lld\n", qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec);
        }
        std::fflush(m_file);
    }

    TfrmMainGui &m_window;
    FILE *m_file;
    QList<Painted> m_painted;
    qint64 m_lastTick = 0;
    bool m_leftWhole = false, m_rightWhole = false, m_ready = false;
};

} // namespace

void StartBenchStampLogIfAsked(TfrmMainGui &window)
{
    const QByteArray path = qgetenv("QB_BENCH_STAMP");
    // An unset variable and an empty one both end here. The file is opened for appending, so lines
    // already in it are kept.
    if (path.isEmpty())
        return;
    if (FILE *file = std::fopen(path.constData(), "a"))
        new BenchStampLog(window, file); // owned by the window
}

} // namespace qb
