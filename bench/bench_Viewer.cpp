// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer on a large text file, beside less and grep:
//   bench_Viewer [file] [runs]
// - exec to the first painted screen of the viewer window (a child process of this program in
//   its "--child" form builds the real viewer window), beside less's first screen in a pty;
// - RSS after the first screen, after Ctrl+End and after a search for an absent string;
// - the search time beside `grep -c` of the same string;
// - hexadecimal view through the file: each paint of Page Down bursts and Ctrl+End.
// The file is made (2 GiB of log lines) when missing. Warm cache: one run is made first.
#include "viewer/QBATBinHex.h"
#include "viewer/frmQBListerOut.h"
#include "viewer/frmViewer.h"
#include "viewer/frmDSci.h"

#include <Qsci/qsciscintilla.h>

#include "common/QuillbarrowSetting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace qb;

namespace {

// The lines makeFile() writes never contain this, so on the made file both the viewer and grep
// have to read to the end.
const char *kAbsent = "QuillbarrowAbsentNeedle";

// The monotonic clock is not moved by changes to the system time. Only differences between two
// calls mean anything.
qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Picks the number out of a line such as "VmRSS:   123456 kB": the field name is cut, the blanks
// trimmed and the first word, 123456, converted. Answers -1 when the file or the field is missing.
long rssKiB(const char *field = "VmRSS:")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Takes the upper of the two middle values for an even count (1, 2, 3, 4 gives 3) and 0 for an
// empty list, as when no search line was read.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void makeFile(const QString &path, qint64 size)
{
    QFile f(path);
    // A file already large enough is used as it is; a shorter one is written again from the start.
    if (f.exists() && f.size() >= size)
        return;
    std::printf("making %s (%lld bytes)...\n", qPrintable(path), size);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block;
    qint64 n = 0;
    // The block ends on a whole line just past 8 MiB and is written whole each time, so no line is
    // cut and the file ends slightly above `size`: 2 GiB takes 256 writes.
    while (block.size() < (8 << 20)) {
        block += QByteArray("2026-12-13 13:00:00.") + QByteArray::number(n % 1000).rightJustified(3, '0')
                 + " INFO [worker-" + QByteArray::number(n % 17) + "] request " + QByteArray::number(n)
                 + " handled in " + QByteArray::number(n % 97) + " ms\n";
        ++n;
    }
    for (qint64 written = 0; written < size; written += block.size())
        f.write(block);
}

// The child: the real viewer window; reports when the text view first painted rows, then
// measures Ctrl+End, a search and the hexadecimal view.
int child(int argc, char **argv, qint64 startNs)
{
    QApplication app(argc, argv);
    InitSettingsPaths();
    TQBQuickViewer window({QStringLiteral("-QBViewer"), QString::fromLocal8Bit(argv[2])});
    window.resize(1000, 800);
    TQBATBinHex *bin = window.frame()->viewer()->QBBinHex();
    // argv holds "--child", the file, then optionally a word that asks for the full run and a C++
    // file for the code view. Only the count is looked at, not the word.
    const bool full = argc > 3;
    // An event filter runs before the widget handles the event, so the callback is posted and runs
    // once the paint is over. The timer holds its own copy of the function, which lets the
    // callback clear onPaint while it is running.
    struct Painted : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && onPaint)
                QTimer::singleShot(0, [f = onPaint] { f(); });
            return false;
        }
    } watcher;
    watcher.onPaint = [&] {
        // A paint before the file is open or has rows does not count; the watcher stays armed for
        // the next one.
        if (!bin->isFileOpen() || bin->visibleRows().isEmpty())
            return;
        // Disarmed first, or the paints caused below would start the measurements again.
        watcher.onPaint = nullptr;
        std::printf("first %.1f rss %ld\n", (nowNs() - startNs) / 1e6, rssKiB());
        // _exit() skips the flushing of stdio, and stdout is a pipe to the parent here, so the
        // lines would be lost without fflush(). It also keeps the window's teardown out of the
        // run.
        if (!full) {
            std::fflush(stdout);
            _exit(0);
        }
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(bin, &end);
        // Paints at once instead of waiting for the event loop, so the time includes drawing the
        // last screen.
        bin->repaint();
        std::printf("ctrlend %.1f rss %ld\n", t.nsecsElapsed() / 1e6, rssKiB());
        t.restart();
        bin->startSearch(QString::fromLatin1(kAbsent), {}, true, false, false, 0);
        // Waited for before the clock is read, so that the figure covers the search to its end.
        bin->waitForSearch();
        std::printf("search %.1f rss %ld\n", t.nsecsElapsed() / 1e6, rssKiB());
        window.frame()->TBXItModeHexaClick();
        // Ctrl+End left the view at the end of the file; the Page Downs need to start from the
        // top.
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
        QApplication::sendEvent(bin, &home);
        std::vector<double> paints;
        // 20 bursts of 10 keys give 200 samples, and the Ctrl+End below adds one. The clock
        // restarts after the key is handled and the image allocated, so only the drawing is timed.
        for (int burst = 0; burst < 20; ++burst) {
            for (int k = 0; k < 10; ++k) {
                QKeyEvent pd(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QApplication::sendEvent(bin, &pd);
                QImage img(bin->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
                t.restart();
                bin->viewport()->render(&img); // a real paint of the rows
                paints.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        QApplication::sendEvent(bin, &end);
        {
            QImage img(bin->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            t.restart();
            bin->viewport()->render(&img);
            paints.push_back(t.nsecsElapsed() / 1e6);
            std::printf("end: top %lld rows %d paint %.3f\n", bin->topOffset(), int(bin->visibleRows().size()), paints.back());
            img.save(QStringLiteral("/tmp/viewer-bench-hexend.png"));
        }
        {
            int paintsSeen = 0;
            // Counts the paint events that a single render() brings to the viewport, so that
            // repeated painting shows up beside the time.
            struct Count : QObject {
                int *n;
                bool eventFilter(QObject *, QEvent *e) override { if (e->type() == QEvent::Paint) ++*n; return false; }
            } counter;
            counter.n = &paintsSeen;
            bin->viewport()->installEventFilter(&counter);
            QImage img(bin->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            t.restart();
            bin->viewport()->render(&img);
            std::printf("hex rows %d viewport %dx%d paints %d render %.2f ms\n", int(bin->visibleRows().size()),
                        bin->viewport()->width(), bin->viewport()->height(), paintsSeen, t.nsecsElapsed() / 1e6);
            img.save(QStringLiteral("/tmp/viewer-bench-hex.png"));
        }
        // VmHWM is the peak resident size over the whole life of the child, where VmRSS is the
        // size now.
        std::printf("hexpaint median %.2f max %.2f rss %ld hwm %ld\n", median(paints),
                    *std::max_element(paints.begin(), paints.end()), rssKiB(), rssKiB("VmHWM:"));
        if (argc > 4) {
            // the code view: a C++ file to its first paint
            const QStringList cpp {QString::fromLocal8Bit(argv[4])};
            t.restart();
            window.frame()->OpenFileList(&cpp, false);
            // Without a code view nothing is rendered, and the time printed is that of opening
            // alone; "shown" in the line tells whether the view is up.
            if (window.frame()->codeView()) {
                QWidget *ed = window.frame()->codeView()->editor()->viewport();
                QImage img(ed->size(), QImage::Format_ARGB32_Premultiplied);
                ed->render(&img);
            }
            std::printf("codeview %.1f shown %d\n", t.nsecsElapsed() / 1e6, int(window.frame()->codeViewShowing()));
        }
        std::fflush(stdout);
        _exit(0);
    };
    // Installed before show(), so that the first paint cannot be missed.
    bin->viewport()->installEventFilter(&watcher);
    window.show();
    return app.exec();
}

// Gives back what the child printed, which is where main() takes its figures from; `ms`, from
// spawn to exit, is not read there. A child still running after two minutes yields what it has
// printed so far.
QByteArray runChild(const QString &self, const QString &file, bool full, double &ms)
{
    QProcess p;
    const qint64 t0 = nowNs();
    QStringList args {QStringLiteral("--child"), file};
    if (full)
        args << QStringLiteral("full") << QStringLiteral("/tmp/qb-bench-viewer-10m.cpp");
    p.start(self, args);
    p.waitForFinished(120000);
    ms = (nowNs() - t0) / 1e6;
    return p.readAllStandardOutput();
}

// less in a pseudo terminal: time until the first line of the file is on the screen.
double lessFirstScreen(const QString &file, const QByteArray &firstLine)
{
    int master = -1;
    // 50 rows of 120 columns: the 40 bytes looked for below fit on one row.
    winsize ws {50, 120, 0, 0};
    const qint64 t0 = nowNs();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        execlp("less", "less", file.toLocal8Bit().constData(), static_cast<char *>(nullptr));
        // Reached only if less cannot be started. The terminal then closes, the parent's read()
        // fails and the result stays -1.
        _exit(127);
    }
    QByteArray seen;
    char buf[65536];
    double ms = -1;
    while (ms < 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        // Output is gathered over all reads, as the line may be split between two of them.
        seen.append(buf, n);
        if (seen.contains(firstLine.left(40)))
            ms = (nowNs() - t0) / 1e6;
    }
    // less would sit waiting for keys, so it is killed; waitpid() then keeps it from staying
    // behind as a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return ms;
}

double timeCommand(const QString &program, const QStringList &args)
{
    QProcess p;
    const qint64 t0 = nowNs();
    p.start(program, args);
    p.waitForFinished(600000);
    return (nowNs() - t0) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 startNs = nowNs();
    // Decided before any application object exists, because a process may have only one and the
    // child builds a QApplication of its own.
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, startNs);
    QCoreApplication app(argc, argv);
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/qb-bench-viewer-2g.log");
    const int runs = argc > 2 ? atoi(argv[2]) : 7;
    makeFile(file, qint64(2) << 30);
    {
        QFile cpp(QStringLiteral("/tmp/qb-bench-viewer-10m.cpp"));
        if (!cpp.exists() && cpp.open(QIODevice::WriteOnly)) {
            QByteArray unit;
            for (int i = 0; unit.size() < (10 << 20); ++i)
                unit += "// function " + QByteArray::number(i) + "\nstatic int f" + QByteArray::number(i)
                        + "(const char *s, int n) {\n    for (int k = 0; k < n; ++k)\n        if (s[k] == 'x')\n"
                          "            return k;\n    return -1;\n}\n";
            cpp.write(unit);
        }
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray firstLine = f.readLine().trimmed();
    f.close();
    // Meant for the children, which inherit the environment; this process has no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QCoreApplication::applicationFilePath();
    double ms;
    // These two results are thrown away: they bring the file into the page cache for the timed
    // runs.
    runChild(self, file, false, ms); // warm up
    timeCommand(QStringLiteral("grep"), {QStringLiteral("-c"), QString::fromLatin1(kAbsent), file});
    std::vector<double> first, lessMs, grepMs, search;
    QByteArray lastFull;
    for (int i = 0; i < runs; ++i) {
        const QByteArray out = runChild(self, file, false, ms);
        // From "first 123.4 rss 5678", mid(6) drops "first " and the first word left is 123.4. A
        // child that printed nothing counts as 0.
        first.push_back(out.mid(6).split(' ').value(0).toDouble());
        lessMs.push_back(lessFirstScreen(file, firstLine));
        grepMs.push_back(timeCommand(QStringLiteral("grep"), {QStringLiteral("-c"), QString::fromLatin1(kAbsent), file}));
    }
    // At most three full runs, however many were asked for, which is why the summary gives the
    // number of searches separately.
    for (int i = 0; i < std::min(runs, 3); ++i) {
        lastFull = runChild(self, file, true, ms);
        for (const QByteArray &line : lastFull.split('\n'))
            if (line.startsWith("search "))
                search.push_back(line.mid(7).split(' ').value(0).toDouble());
    }
    std::printf("file %s, %lld bytes, medians of %d runs (search of %zu)\n", qPrintable(file), QFile(file).size(),
                runs, search.size());
    std::printf("exec to first screen: viewer %.1f ms, less (pty) %.1f ms\n", median(first), median(lessMs));
    // The divisor is held at 1 ms or more, so a missing or tiny grep time cannot divide by zero.
    std::printf("absent string: viewer search %.1f ms, grep -c %.1f ms (ratio %.2f)\n", median(search),
                median(grepMs), median(search) / std::max(1.0, median(grepMs)));
    std::printf("last full run:\n%s", lastFull.constData());
    return 0;
}
