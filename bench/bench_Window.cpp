// SPDX-License-Identifier: GPL-3.0-or-later
// What a user times in the real main window, beside the peer started from the same running
// program, in rounds that alternate which side goes first (medians, with the spread):
//  - F5 of one 2 GiB file, from the key press (the operation's dialog answered OK the moment it
//    shows) to the copy complete under its name, beside `cp -a`: cold (source and destination
//    written back and dropped from the page cache, posix_fadvise DONTNEED, before each side) and
//    warm;
//  - F5 of a tree of 20,000 small files beside `cp -a`, warm;
//  - Shift+Del of that tree (deleted for good, its question answered) beside `rm -rf`;
//  - F5 of a real tree of many folders (a copy of QB_BENCH_TREE, default /usr/share/doc) beside
//    `cp -a`, warm;
//  - Return on a 100,000-entry zip or 7z archive (folders of 1,000 entries) to the first paint of
//    the list that shows its root, beside `7z l` of it; Return on an FTP server's folder of 10,000
//    files (the test suite's pyftpdlib on 127.0.0.1, the pane logged in already) to the first
//    paint of its listing, beside `curl` listing it (logging in, LIST, quitting). The list's
//    paints up to that one and in the 300 ms after it are counted. Both sides run under one TZ
//    setting (":/etc/localtime" unless the caller set one), said in the output.
// The window is the program's own TfrmMainGui with settings of its own, on the platform Qt is
// given (QT_QPA_PLATFORM=offscreen when none); the peers run while its event loop goes on, as a
// terminal beside an open window. Each side is timed from this process: ours from the key press
// to the operation's end reaching the window, the peer from its spawn to its exit; the processor
// time (user and system) of each side is reported beside, as a loaded machine stretches the
// wall times of both.
//
//   bench_Window <parent folder on disk> [rounds] [rows]
// rows: a comma list of big-cold, big-warm, tree, delete, realtree, archive-zip, archive-7z,
// ftp-list (default: big-cold,big-warm,tree,delete). QB_BENCH_ARCHIVE_ENTRIES sets the archives'
// entries (default 100000); QB_BENCH_ARCHIVES names a folder whose many.zip and many.7z of that
// many entries are copied instead of made afresh. QB_BENCH_BIG_MIB sets the
// big file's size (default 2048). The work goes to a private folder made beneath the parent and
// removed at the end. After archive rows, the resident memory before them, once they are left, and
// 8 s later. An archive row's Return comes 200 ms after a key moved the cursor onto the archive
// (QB_BENCH_RETURN_AFTER_MS), and its page faults are told; QB_BENCH_PERF=<file> records a profile
// of each entry with perf (QB_BENCH_PERF_ARGS: its events, "-F 5000 -e cpu-clock -g" by default).
#include "tests/app/MainWindowFixture.h"
#include "app/frmMain.h"
#include "bench/BenchWait.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "fileops/frmFileOperationsProgress.h"
#include "frmLV/frmLVGlue.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileOpPrimitives.h"
#include "platform/IniDocument.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDirIterator>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qb;

extern char **environ;

namespace {

QByteArray enc(const QString &path) { return QFile::encodeName(path); }

double waitUntil(const QElapsedTimer &timer, const std::function<bool()> &done, qint64 limitMs = 600000)
{
    return qbbench::waitUntil(timer, done, limitMs);
}

// The processor time (user and system) of the last side timed, in milliseconds: of the peer as
// its process reports it at its exit, of ours as this process (all its threads) spent it from
// the key press to the end.
double g_cpuMs = 0;
// The page faults (minor and major) of the last side timed, as g_cpuMs.
long g_faults = 0;

long selfFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

double msOf(const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

double selfCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return msOf(u.ru_utime) + msOf(u.ru_stime);
}

// The process's resident memory, in MiB.
double selfRssMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

// Runs the command with the event loop going, its output thrown away (as the listings' peers
// print theirs); the milliseconds from its spawn to its exit.
double timeCommand(const QStringList &command)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : command)
        bytes.push_back(enc(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return -1;
    int status = 0;
    rusage used{};
    const double ms = waitUntil(timer, [&] { return wait4(pid, &status, WNOHANG, &used) == pid; });
    g_cpuMs = msOf(used.ru_utime) + msOf(used.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void runQuietly(const QStringList &command)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    p.waitForFinished(-1);
}

// Written back and dropped from the page cache (files beneath a folder too).
void evict(const QString &path)
{
    struct stat st;
    if (lstat(enc(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            evict(path + u'/' + name);
        return;
    }
    if (!S_ISREG(st.st_mode))
        return;
    const int fd = open(enc(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// The file system's dirty data written back (nothing of one round is still written in the next).
void syncVolume(const QString &path)
{
    const int fd = open(enc(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

bool writeRandomFile(const QString &path, qint64 size)
{
    const int fd = open(enc(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::mt19937_64 random(size);
    std::vector<quint64> block(1 << 17); // 1 MiB
    bool ok = true;
    for (qint64 done = 0; ok && done < size;) {
        for (quint64 &v : block)
            v = random();
        const qint64 n = std::min<qint64>(size - done, qint64(block.size() * sizeof(quint64)));
        ok = write(fd, block.data(), size_t(n)) == n;
        done += n;
    }
    return close(fd) == 0 && ok;
}

bool makeTree(const QString &root)
{
    std::mt19937 random(20000);
    QByteArray data(4096, Qt::Uninitialized);
    for (int d = 1; d <= 100; ++d) {
        const QString folder = root + QStringLiteral("/d%1").arg(d);
        if (!QDir().mkpath(folder))
            return false;
        for (int f = 1; f <= 200; ++f) {
            for (char &c : data)
                c = char(random());
            QFile file(folder + QStringLiteral("/f%1").arg(f));
            if (!file.open(QIODevice::WriteOnly) || file.write(data.constData(), 1 + random() % 4096) < 0)
                return false;
        }
    }
    return true;
}

qint64 sizeOf(const QString &path)
{
    struct stat st;
    return lstat(enc(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

bool exists(const QString &path)
{
    struct stat st;
    return lstat(enc(path).constData(), &st) == 0;
}

// Every entry beneath `root`, at any depth (links not followed).
int entriesBeneath(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

int filesBeneath(const QString &root)
{
    int n = 0;
    for (const QString &d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += int(QDir(root + u'/' + d).entryList(QDir::Files).size());
    return n;
}

// `entries` small files in folders of 1,000 (as bench_ArchiveModel.sh makes them), packed by 7z
// into each of `archives` (the format by the extension); the files are removed after.
bool makeArchives(const QString &work, const QStringList &archives, int entries)
{
    const QString tree = work + QStringLiteral("/archived");
    for (int i = 0; i < entries; ++i) {
        const QString folder = tree + QStringLiteral("/d%1").arg(i / 1000);
        if (i % 1000 == 0 && !QDir().mkpath(folder))
            return false;
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i)) < 0)
            return false;
    }
    bool ok = true;
    for (const QString &archive : archives) {
        QProcess p;
        p.setWorkingDirectory(tree);
        p.start(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), archive, QStringLiteral(".")});
        ok = ok && p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    runQuietly({QStringLiteral("rm"), QStringLiteral("-rf"), tree});
    return ok;
}

// The test suite's pyftpdlib server on 127.0.0.1, serving `root` to "joe" with `password`.
class FtpServerProcess
{
public:
    ~FtpServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool start(const QString &root, const QString &password)
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QB_FTP_SERVER_SCRIPT),
                         QStringLiteral("--root"), root, QStringLiteral("--password"), password, QStringLiteral("--log"),
                         QStringLiteral("/dev/null")});
        if (!m_process.waitForReadyRead(10000)) {
            std::fprintf(stderr, "%s\n", qPrintable(m_process.errorString()));
            return false;
        }
        port = m_process.readLine().trimmed().toUShort();
        return port != 0;
    }
    quint16 port = 0;

private:
    QProcess m_process;
};

// Counts the paints of a widget and calls `onPaint` as each begins.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++paints;
            if (onPaint)
                onPaint();
        }
        return false;
    }
    std::function<void()> onPaint;
    int paints = 0;

private:
    QPointer<QWidget> m_widget;
};

class WindowBench
{
public:
    WindowBench(const QString &work) : m_work(work) {}

    bool open()
    {
        m_window = std::make_unique<TfrmMainGui>();
        m_window->resize(1000, 700);
        m_window->show();
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            return false;
        m_window->Frame21->ChangePath(m_work + QStringLiteral("/src"));
        m_window->Frame22->ChangePath(m_work + QStringLiteral("/dst"));
        return settle();
    }

    // Both panes listed, and nothing waiting in the event queue.
    bool settle()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (paneIdle(m_window->Frame21) && paneIdle(m_window->Frame22)) {
                QTest::qWait(50);
                if (paneIdle(m_window->Frame21) && paneIdle(m_window->Frame22))
                    return true;
            }
        }
        return false;
    }

    // Presses `key` on the item `name` of the left pane; the operation's dialog and a question
    // are answered as they show. The milliseconds from the press to `done`, or -1.
    double press(const QString &name, Qt::Key key, Qt::KeyboardModifiers modifiers, const std::function<bool()> &done)
    {
        if (!focus(name))
            return -1;
        std::set<TfrmFileOpProgr *> before = progressWindows();
        std::shared_ptr<TOperationControl> control;
        bool answered = false;
        double doneMs = -1;
        ScopedModalDialogRunner runner([](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                for (QAbstractButton *b : box->buttons())
                    if (box->buttonRole(b) == QMessageBox::YesRole || box->buttonRole(b) == QMessageBox::AcceptRole) {
                        b->click();
                        return box->result();
                    }
            return int(QDialog::Rejected);
        });
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = selfCpuMs();
        QTest::keyClick(listOf(m_window->Frame21), key, modifiers);
        const double ms = waitUntil(timer, [&] {
            if (!control)
                for (TfrmFileOpProgr *p : progressWindows())
                    if (!before.count(p))
                        control = p->control();
            if (!answered) {
                if (QPointer<QDialog> dialog = shownDialog("qb::TformFileOp")) {
                    answered = true;
                    m_dialogShownMs.push_back(double(timer.nsecsElapsed()) / 1e6);
                    // Launching waits in the dialog's own loop until the work ends: pressed from
                    // a call of its own, so that this check goes on meanwhile.
                    QTimer::singleShot(0, dialog, [this, dialog, &timer] {
                        m_okPressedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
                        if (dialog)
                            pressDialogButton(*dialog, QStringLiteral("btOK"));
                    });
                }
            }
            if (doneMs < 0 && done())
                doneMs = double(timer.nsecsElapsed()) / 1e6;
            const bool ended = !control || (control->EveryOpAreDone && !control->ThreadRunning);
            return ended && doneMs >= 0;
        });
        g_cpuMs = selfCpuMs() - cpuBefore;
        if (doneMs >= 0)
            m_workDoneMs.push_back(doneMs);
        if (control && (control->anyFailure || control->bCancel))
            return -1;
        return ms;
    }

    // Presses Return on the item `name` of the left pane, as a user enters a folder or an
    // archive; the milliseconds from the press to the end of the first paint of the list that
    // shows what `listed` answers, or -1. The list's paints up to that one, and in the 300 ms after
    // it, are kept.
    double enter(const QString &name, const std::function<bool()> &listed)
    {
        if (!focus(name))
            return -1;
        // The cursor comes onto the item as a user moves it, by a key from the row above, and
        // Return follows by a moment at least (what the cursor's move starts runs then);
        // QB_BENCH_RETURN_AFTER_MS sets it (default 200).
        TfrmLVSyncsManager *views = m_window->Frame21->frmLVSyncsManager1;
        if (const int row = views->FocusedItemIndex(); row > 0) {
            views->SetFocusedItemIndex(row - 1);
            QTest::keyClick(listOf(m_window->Frame21), Qt::Key_Down);
            if (views->FocusedItemIndex() != row)
                return -1;
        }
        QTest::qWait(qEnvironmentVariableIsSet("QB_BENCH_RETURN_AFTER_MS")
                         ? qEnvironmentVariableIntValue("QB_BENCH_RETURN_AFTER_MS")
                         : 200);
        QAbstractItemView *list = listOf(m_window->Frame21);
        PaintWatch watch(list->viewport());
        QEventLoop loop;
        QElapsedTimer timer;
        double at = -1;
        bool seen = false;
        watch.onPaint = [&] {
            if (seen || listOf(m_window->Frame21) != list || !listed())
                return;
            seen = true;
            // Posted behind the paint: runs once it is done and on screen.
            QTimer::singleShot(0, &loop, [&] {
                at = double(timer.nsecsElapsed()) / 1e6;
                loop.quit();
            });
        };
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        // QB_BENCH_PERF=<file>: perf records this process from just before the key to the paint.
        QProcess perf;
        if (const QString out = qEnvironmentVariable("QB_BENCH_PERF"); !out.isEmpty()) {
            // QB_BENCH_PERF_ARGS replaces the events and the sampling ("-F 5000 -e cpu-clock -g").
            QStringList args = qEnvironmentVariable("QB_BENCH_PERF_ARGS", QStringLiteral("-F 5000 -e cpu-clock -g"))
                                   .split(u' ', Qt::SkipEmptyParts);
            args.prepend(QStringLiteral("record"));
            if (!args.contains(QStringLiteral("-a"))) // the whole system, to see who else runs
                args << QStringLiteral("-p") << QString::number(getpid());
            args << QStringLiteral("-o") << out;
            perf.start(QStringLiteral("perf"), args);
            perf.waitForStarted();
            QTest::qWait(1500);
        }
        const double cpuBefore = selfCpuMs();
        const long faultsBefore = selfFaults();
        timer.start();
        QTest::keyClick(list, Qt::Key_Return);
        if (at < 0)
            loop.exec();
        g_cpuMs = selfCpuMs() - cpuBefore;
        g_faults = selfFaults() - faultsBefore;
        if (perf.state() != QProcess::NotRunning) {
            ::kill(pid_t(perf.processId()), SIGINT);
            perf.waitForFinished(30000);
        }
        const int upTo = watch.paints;
        QTest::qWait(300);
        m_paintsUpTo.push_back(upTo);
        m_paintsAfter.push_back(watch.paints - upTo);
        return at;
    }

    // Runs the event loop until `done` answers true; false after `limitMs`.
    static bool waitFor(const std::function<bool()> &done, qint64 limitMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    TfrmMainGui &window() { return *m_window; }
    std::vector<double> takePaintsUpTo() { return std::exchange(m_paintsUpTo, {}); }
    std::vector<double> takePaintsAfter() { return std::exchange(m_paintsAfter, {}); }
    // The milliseconds from each press to its operation's dialog on screen, to its OK pressed,
    // and to the work seen done on the disk (before the end of the operation reached the window).
    std::vector<double> takeDialogTimes() { return std::exchange(m_dialogShownMs, {}); }
    std::vector<double> takeOkTimes() { return std::exchange(m_okPressedMs, {}); }
    std::vector<double> takeDoneTimes() { return std::exchange(m_workDoneMs, {}); }

private:
    static bool paneIdle(TFrame2 *pane)
    {
        TFrmLVControler &c = *pane->MyFrmLVControler();
        return !c.IsResolving() && !c.ModelInUseForThisFS()->IsOpening();
    }

    static QAbstractItemView *listOf(TFrame2 *pane) { return pane->frmLVSyncsManager1->CurrentListView(); }

    static QDialog *shownDialog(const char *className)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->inherits(className))
                return d;
        return nullptr;
    }

    static std::set<TfrmFileOpProgr *> progressWindows()
    {
        std::set<TfrmFileOpProgr *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TfrmFileOpProgr *>(w))
                out.insert(p);
        return out;
    }

    bool focus(const QString &name)
    {
        TFrame2 *pane = m_window->Frame21;
        TFrmLVControler &c = *pane->MyFrmLVControler();
        c.DeselectAll();
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            return false;
        listOf(pane)->setFocus();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (m_window->FrmLVFocused != pane)
                continue;
            for (int i = 0; i < c.Count(); ++i)
                if (!c.ItemIsUpDirDotDot(i) && c.ItemFileName(i, false) == name) {
                    pane->frmLVSyncsManager1->SetFocusedItemIndex(i);
                    // The focus's own paint now, not among the paints of what is timed next.
                    listOf(pane)->viewport()->repaint();
                    return true;
                }
        }
        std::fprintf(stderr, "%s is not listed\n", qPrintable(name));
        return false;
    }

    QString m_work;
    std::unique_ptr<TfrmMainGui> m_window;
    std::vector<double> m_dialogShownMs, m_okPressedMs, m_workDoneMs, m_paintsUpTo, m_paintsAfter;
};

struct Stats {
    double median, min, max;
};

Stats statsOf(std::vector<double> v)
{
    if (v.empty())
        return {0, 0, 0};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

void report(const char *label, const char *peer, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    const Stats a = statsOf(ours), b = statsOf(theirs);
    std::printf("%-40s ours %8.1f ms (%.1f-%.1f)   %s %8.1f ms (%.1f-%.1f)   ratio %.2f   (%zu/%zu rounds)\n", label,
                a.median, a.min, a.max, peer, b.median, b.min, b.max, b.median > 0 ? a.median / b.median : 0.0,
                ours.size(), theirs.size());
    std::fflush(stdout);
}

double loadAverage()
{
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(qbbench::quietMessages);
    // Both sides under one time-zone setting (as bench/lib.sh sets it), said in the output: with
    // TZ unset, glibc reads /etc/localtime again at each local-time conversion (7z l makes one an
    // entry).
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    tzset();
    std::printf("TZ=%s (both sides)\n", qgetenv("TZ").constData());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <parent folder on disk> [rounds] "
                             "[big-cold,big-warm,tree,delete,realtree,archive-zip,archive-7z,ftp-list]\n", argv[0]);
        return 2;
    }
    QByteArray pattern = QByteArray(argv[1]) + "/qb-window-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder in %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const QString work = QFile::decodeName(pattern);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 6;
    const QStringList rows = QString::fromLatin1(argc > 3 ? argv[3] : "big-cold,big-warm,tree,delete").split(u',');
    qputenv("XDG_CONFIG_HOME", enc(work + QStringLiteral("/home/config")));
    qputenv("XDG_DATA_HOME", enc(work + QStringLiteral("/home/data")));
    qputenv("XDG_CACHE_HOME", enc(work + QStringLiteral("/home/cache")));
    QDir().mkpath(work + QStringLiteral("/home/data"));

    QApplication app(argc, argv);
    // QB_BENCH_PART_FILES=1: copies written to named part files instead of unnamed files.
    if (qEnvironmentVariableIntValue("QB_BENCH_PART_FILES") == 1)
        fileprim::FileCopy::setUnnamedFilesAllowed(false);
    ResetSettingsPaths();
    InitSettingsPaths();
    InitShellGlobals();
    qbtest::writeOfflineSettings(IniFilePath);
    // The deletion's question about a non-empty folder is answered Yes at once (the user's
    // thinking is not the program's time); any other question is unexpected and cancels.
    TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) {
        if (q.key == QLatin1String("QBOpsTrdDeleteNonEmptyDir"))
            return TQuestionAnswer{dmmrYes, {}};
        std::fprintf(stderr, "unexpected question %s\n", qPrintable(q.key));
        return TQuestionAnswer{dmmrCancel, {}};
    };

    const QString src = work + QStringLiteral("/src"), dst = work + QStringLiteral("/dst");
    QDir().mkpath(dst);
    const qint64 bigSize = qEnvironmentVariableIntValue("QB_BENCH_BIG_MIB") > 0
                               ? qint64(qEnvironmentVariableIntValue("QB_BENCH_BIG_MIB")) << 20
                               : qint64(2048) << 20;
    const bool big = rows.contains(QLatin1String("big-cold")) || rows.contains(QLatin1String("big-warm"));
    const bool tree = rows.contains(QLatin1String("tree")) || rows.contains(QLatin1String("delete"));
    QDir().mkpath(src);
    if ((big && !writeRandomFile(src + QStringLiteral("/big.bin"), bigSize)) || (tree && !makeTree(src + QStringLiteral("/tree")))) {
        std::fprintf(stderr, "cannot make the sources in %s\n", qPrintable(src));
        return 2;
    }
    // The real tree is copied onto the work volume first: both sides read the same files there.
    const QString realTree = qEnvironmentVariableIsEmpty("QB_BENCH_TREE") ? QStringLiteral("/usr/share/doc")
                                                                          : qEnvironmentVariable("QB_BENCH_TREE");
    int realEntries = 0;
    if (rows.contains(QLatin1String("realtree"))) {
        runQuietly({QStringLiteral("cp"), QStringLiteral("-a"), realTree, src + QStringLiteral("/realtree")});
        realEntries = entriesBeneath(src + QStringLiteral("/realtree"));
        std::printf("real tree %s: %d entries\n", qPrintable(realTree), realEntries);
    }
    // The listings: archives of QB_BENCH_ARCHIVE_ENTRIES entries (default 100,000) in folders of
    // 1,000, and an FTP folder of 10,000 files.
    const int archiveEntries = qEnvironmentVariableIntValue("QB_BENCH_ARCHIVE_ENTRIES") > 0
                                   ? qEnvironmentVariableIntValue("QB_BENCH_ARCHIVE_ENTRIES")
                                   : 100000;
    QStringList archives;
    for (const char *kind : {"zip", "7z"})
        if (rows.contains(QStringLiteral("archive-") + QLatin1String(kind)))
            archives << src + QStringLiteral("/many.") + QLatin1String(kind);
    const QString readyArchives = qEnvironmentVariable("QB_BENCH_ARCHIVES");
    const auto copyArchives = [&] {
        for (const QString &archive : std::as_const(archives))
            if (!QFile::copy(readyArchives + u'/' + QFileInfo(archive).fileName(), archive))
                return false;
        return true;
    };
    if (!archives.isEmpty() && !(readyArchives.isEmpty() ? makeArchives(work, archives, archiveEntries) : copyArchives())) {
        std::fprintf(stderr, "cannot make the archives in %s\n", qPrintable(src));
        return 2;
    }
    const int ftpEntries = 10000;
    const QString ftpPassword = QStringLiteral("bench");
    FtpServerProcess ftpServer;
    if (rows.contains(QLatin1String("ftp-list"))) {
        const QString many = work + QStringLiteral("/ftproot/many");
        QDir().mkpath(many);
        for (int i = 0; i < ftpEntries; ++i)
            QFile(many + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
        if (!ftpServer.start(work + QStringLiteral("/ftproot"), ftpPassword)) {
            std::fprintf(stderr, "the FTP server (pyftpdlib) did not start\n");
            return 2;
        }
    }
    const QString ftpAddress = QStringLiteral("ftp://joe:%1@127.0.0.1:%2").arg(ftpPassword).arg(ftpServer.port);
    syncVolume(work);
    std::printf("work folder %s; load average before %.2f\n", qPrintable(work), loadAverage());

    int status = 0;
    {
        WindowBench bench(work);
        if (!bench.open()) {
            std::fprintf(stderr, "the window did not show both folders\n");
            status = 2;
        }
        const QString bigSrc = src + QStringLiteral("/big.bin"), bigDst = dst + QStringLiteral("/big.bin");
        auto freshDst = [&](bool cold) {
            runQuietly({QStringLiteral("rm"), QStringLiteral("-rf"), dst});
            QDir().mkpath(dst);
            syncVolume(work);
            if (cold)
                evict(src);
            bench.settle();
        };
        auto bigDone = [&] { return sizeOf(bigDst) == bigSize; };
        auto treeDone = [&] { return filesBeneath(dst + QStringLiteral("/tree")) == 20000; };
        // Both sides give the top folder its time last (after its content): seen on every poll at
        // the cost of one lstat; the whole tree is counted once it is seen.
        struct stat realTop {};
        lstat(enc(src + QStringLiteral("/realtree")).constData(), &realTop);
        auto realTreeDone = [&] {
            struct stat st;
            return lstat(enc(dst + QStringLiteral("/realtree")).constData(), &st) == 0
                   && st.st_mtim.tv_sec == realTop.st_mtim.tv_sec && st.st_mtim.tv_nsec == realTop.st_mtim.tv_nsec;
        };

        TFrmLVControler &leftControler = *bench.window().Frame21->MyFrmLVControler();
        const auto listedBy = [&leftControler](TCommonNonWinFSFrmLVModel *model, int rows) {
            return leftControler.ModelInUse() == model && !leftControler.IsResolving() && leftControler.Count() == rows;
        };
        // The archive's root: its 1,000-entry folders and "..".
        const auto archiveListed = [&] {
            return listedBy(leftControler.ModelInUseForNonWinFS(), (archiveEntries + 999) / 1000 + 1);
        };
        const auto ftpListed = [&] { return listedBy(leftControler.ModelInUseForNonWinFSFTP(), ftpEntries + 1); };
        const auto leftShows = [&bench](const QString &path) {
            bench.window().Frame21->ChangePath(path);
            return WindowBench::waitFor([&] { return bench.window().Frame21->MyFrmLVControler()->Count() > 1; }) &&
                   bench.settle();
        };
        const bool archiveRows = rows.contains(QLatin1String("archive-zip")) || rows.contains(QLatin1String("archive-7z"));
        const double rssBefore = selfRssMiB();
        for (const QString &row : rows) {
            if (status)
                break;
            if (row == QLatin1String("ftp-list") && !leftShows(ftpAddress)) {
                std::fprintf(stderr, "the left pane did not list the FTP server\n");
                status = 2;
                break;
            }
            std::vector<double> ours, peer, oursCpu, peerCpu;
            const bool cold = row == QLatin1String("big-cold");
            for (int i = 0; i < rounds; ++i) {
                for (int side = 0; side < 2; ++side) {
                    const bool oursNow = (side == 0) == (i % 2 == 1);
                    double ms = -1;
                    bool ok = false;
                    if (row.startsWith(QLatin1String("big"))) {
                        freshDst(cold);
                        ms = oursNow ? bench.press(QStringLiteral("big.bin"), Qt::Key_F5, Qt::NoModifier, bigDone)
                                     : timeCommand({QStringLiteral("cp"), QStringLiteral("-a"), bigSrc, dst + u'/'});
                        ok = bigDone();
                    } else if (row == QLatin1String("tree")) {
                        freshDst(false);
                        ms = oursNow ? bench.press(QStringLiteral("tree"), Qt::Key_F5, Qt::NoModifier, treeDone)
                                     : timeCommand({QStringLiteral("cp"), QStringLiteral("-a"), src + QStringLiteral("/tree"), dst + u'/'});
                        ok = treeDone();
                    } else if (row == QLatin1String("realtree")) {
                        freshDst(false);
                        ms = oursNow ? bench.press(QStringLiteral("realtree"), Qt::Key_F5, Qt::NoModifier, realTreeDone)
                                     : timeCommand({QStringLiteral("cp"), QStringLiteral("-a"), src + QStringLiteral("/realtree"), dst + u'/'});
                        ok = realTreeDone() && entriesBeneath(dst + QStringLiteral("/realtree")) == realEntries;
                    } else if (row == QLatin1String("delete")) {
                        const QString doomed = src + QStringLiteral("/doomed");
                        runQuietly({QStringLiteral("rm"), QStringLiteral("-rf"), doomed});
                        runQuietly({QStringLiteral("cp"), QStringLiteral("-a"), src + QStringLiteral("/tree"), doomed});
                        syncVolume(work);
                        bench.settle();
                        auto gone = [&] { return !exists(doomed); };
                        ms = oursNow ? bench.press(QStringLiteral("doomed"), Qt::Key_Delete, Qt::ShiftModifier, gone)
                                     : timeCommand({QStringLiteral("rm"), QStringLiteral("-rf"), doomed});
                        ok = gone();
                    } else if (row.startsWith(QLatin1String("archive-"))) {
                        const QString archive = QStringLiteral("many.") + row.mid(8);
                        ms = oursNow ? bench.enter(archive, archiveListed)
                                     : timeCommand({QStringLiteral("7z"), QStringLiteral("l"), src + u'/' + archive});
                        ok = ms >= 0 && (!oursNow || leftShows(src));
                    } else if (row == QLatin1String("ftp-list")) {
                        ms = oursNow ? bench.enter(QStringLiteral("many"), ftpListed)
                                     : timeCommand({QStringLiteral("curl"), QStringLiteral("-s"), ftpAddress + QStringLiteral("/many/")});
                        if (oursNow) {
                            QTest::keyClick(bench.window().Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_Backspace);
                            ok = ms >= 0 && WindowBench::waitFor([&] { return leftControler.Count() == 2; }) && bench.settle();
                        } else {
                            ok = ms >= 0;
                        }
                    } else {
                        std::fprintf(stderr, "unknown row %s\n", qPrintable(row));
                        break;
                    }
                    if (!ok || ms < 0) {
                        std::fprintf(stderr, "%s: %s round %d did not finish whole\n", qPrintable(row),
                                     oursNow ? "ours" : "peer", i);
                        continue;
                    }
                    (oursNow ? ours : peer).push_back(ms);
                    (oursNow ? oursCpu : peerCpu).push_back(g_cpuMs);
                    if (oursNow && row.startsWith(QLatin1String("archive-")))
                        std::printf("  ours: %.1f ms, %ld page faults\n", ms, g_faults);
                    bench.settle();
                }
            }
            const Stats shown = statsOf(bench.takeDialogTimes()), ok = statsOf(bench.takeOkTimes()),
                        onDisk = statsOf(bench.takeDoneTimes());
            if (ok.median > 0)
                std::printf("  ours after the key: dialog shown %.1f ms, OK pressed %.1f ms, the work on the disk %.1f ms; "
                            "from OK to the work done %.1f ms = %.2fx the peer (medians)\n",
                            shown.median, ok.median, onDisk.median, onDisk.median - ok.median,
                            statsOf(peer).median > 0 ? (onDisk.median - ok.median) / statsOf(peer).median : 0.0);
            {
                const Stats a = statsOf(oursCpu), b = statsOf(peerCpu);
                std::printf("  processor time (user+sys): ours %.1f ms (%.1f-%.1f), peer %.1f ms (%.1f-%.1f), ratio %.2f; load %.2f\n",
                            a.median, a.min, a.max, b.median, b.min, b.max, b.median > 0 ? a.median / b.median : 0.0,
                            loadAverage());
            }
            if (row == QLatin1String("big-cold"))
                report("F5 2 GiB file, cold / cp -a", "cp -a", ours, peer);
            else if (row == QLatin1String("big-warm"))
                report("F5 2 GiB file, warm / cp -a", "cp -a", ours, peer);
            else if (row == QLatin1String("tree"))
                report("F5 20,000 files, warm / cp -a", "cp -a", ours, peer);
            else if (row == QLatin1String("delete"))
                report("Shift+Del 20,000 files / rm -rf", "rm -rf", ours, peer);
            else if (row == QLatin1String("realtree"))
                report(qPrintable(QStringLiteral("F5 %1, warm / cp -a").arg(realTree)), "cp -a", ours, peer);
            else if (row.startsWith(QLatin1String("archive-")))
                report(qPrintable(QStringLiteral("Return on many.%1 (%2 entries) / 7z l").arg(row.mid(8)).arg(archiveEntries)),
                       "7z l", ours, peer);
            else if (row == QLatin1String("ftp-list"))
                report("Return on an FTP folder of 10,000 / curl", "curl", ours, peer);
            if (const Stats upTo = statsOf(bench.takePaintsUpTo()), after = statsOf(bench.takePaintsAfter()); upTo.max > 0)
                std::printf("  paints of the list: up to the listed one %.0f (%.0f-%.0f), in the 300 ms after it %.0f (%.0f-%.0f)\n",
                            upTo.median, upTo.min, upTo.max, after.median, after.min, after.max);
            if (row == QLatin1String("ftp-list")) {
                // Back to the disk by its folder: a typed path is the server's while an FTP folder is shown.
                bench.window().Frame21->ChangePath(TryPathToPIDL(src), PIDL());
                WindowBench::waitFor([&] {
                    return leftControler.ModelInUse() != leftControler.ModelInUseForNonWinFSFTP() && leftControler.Count() > 1;
                });
                bench.settle();
            }
        }
        // What the archives' listings leave once the user has left them: at once, and after the
        // few seconds their memory is kept for the next listing.
        if (archiveRows && !status) {
            const double left = selfRssMiB();
            QTest::qWait(8000);
            std::printf("resident memory: before the archives %.1f MiB, after leaving them %.1f MiB, 8 s later %.1f MiB\n",
                        rssBefore, left, selfRssMiB());
        }
    }
    std::printf("load average after %.2f\n", loadAverage());
    runQuietly({QStringLiteral("rm"), QStringLiteral("-rf"), work});
    return status;
}
