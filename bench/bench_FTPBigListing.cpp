// SPDX-License-Identifier: GPL-3.0-or-later
// A server folder so big that its listing is cut, opened in the real main window: how soon the
// window answers a key after the listing's bytes stopped coming, and what it holds meanwhile.
//
// A small FTP server of this program (a thread, on 127.0.0.1) streams a synthetic LIST of
// QB_BENCH_FTP_LINES lines (default 1,400,000) whose names are QB_BENCH_FTP_NAME characters long
// (default 150: about 210 bytes a line, so the 256 MiB bound cuts it near 1.28 million lines).
// From the moment the server's sending ends (the client dropped the data connection at the cut,
// or every line went), a Down arrow goes through the X server (xdotool) every 50 ms until the
// list's current row moves. Reported, from that moment:
//  - key: the milliseconds until the row moved; shown: until the listing was in the list;
//  - stall: the longest gap between two turns of a 10 ms timer on the window's thread;
//  - the process's processor time (user + system) from the folder's opening to the moved row;
//  - peak: the highest resident memory from the opening on (VmHWM, reset first); shown: the
//    resident memory with the listing shown, once the window is idle again.
// Runs on the X display of DISPLAY (bench/bench_FTPBigListing.sh starts a private Xvfb).
// QB_BENCH_FTP_TRACE=1 writes the commands the server receives to the error output.
//
//   bench_FTPBigListing (one round: bench_FTPBigListing.sh runs it again for each round, so that
//   no round meets what an earlier one left in the process)
#include "tests/app/MainWindowFixture.h"
#include "app/frmMain.h"
#include "bench/BenchSpawn.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "platform/IniDocument.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace qb;

namespace
{

QElapsedTimer g_clock;

double nowMs()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

// The resident memory field `name` of /proc/self/status, in MiB.
double statusMiB(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double loadAverage()
{
    double load[3] = {};
    return getloadavg(load, 3) > 0 ? load[0] : -1;
}

int listenOn(quint16 &port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Just enough of a server for a client that lists: one folder "big" of `lines` lines, the root
// holding it. The moment the big listing's sending ended is kept in `sendEndMs`.
class ListingServer
{
public:
    ListingServer(qsizetype lines, int nameLength) : m_lines(lines), m_nameLength(nameLength)
    {
        m_fd = listenOn(port);
        if (m_fd >= 0)
            m_thread = std::thread([this] { acceptLoop(); });
    }
    ~ListingServer()
    {
        m_stop = true;
        if (m_fd >= 0)
            shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread &t : m_sessions)
            t.join();
        if (m_fd >= 0)
            close(m_fd);
    }

    quint16 port = 0;
    std::atomic<double> sendEndMs{-1};
    std::atomic<qsizetype> linesSent{0};

private:
    void acceptLoop()
    {
        for (;;) {
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0 || m_stop) {
                if (c >= 0)
                    close(c);
                return;
            }
            m_sessions.emplace_back([this, c] { session(c); });
        }
    }

    static bool reply(int c, const std::string &text) { return sendAll(c, text.data(), text.size()); }

    void session(int c)
    {
        std::string cwd = "/", pending;
        int passive = -1;
        reply(c, "220 ready\r\n");
        char buf[4096];
        for (;;) {
            const size_t eol = pending.find("\r\n");
            if (eol == std::string::npos) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0 || m_stop)
                    break;
                pending.append(buf, size_t(n));
                continue;
            }
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 2);
            if (qEnvironmentVariableIsSet("QB_BENCH_FTP_TRACE"))
                std::fprintf(stderr, "server <- %s\n", line.c_str());
            const std::string verb = line.substr(0, line.find(' '));
            const std::string arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
            if (verb == "USER")
                reply(c, "331 password\r\n");
            else if (verb == "PASS")
                reply(c, "230 in\r\n");
            else if (verb == "SYST")
                reply(c, "215 UNIX Type: L8\r\n");
            else if (verb == "FEAT")
                reply(c, "211-Features:\r\n UTF8\r\n211 End\r\n");
            else if (verb == "PWD")
                reply(c, "257 \"" + cwd + "\" is the current folder\r\n");
            else if (verb == "CWD") {
                std::string to = arg.empty() || arg[0] != '/' ? cwd + "/" + arg : arg;
                while (to.size() > 1 && to.back() == '/')
                    to.pop_back();
                while (to.size() > 1 && to.compare(0, 2, "//") == 0)
                    to.erase(0, 1);
                if (to == "/" || to == "/big") {
                    cwd = to;
                    reply(c, "250 ok\r\n");
                } else {
                    reply(c, "550 no such folder\r\n");
                }
            } else if (verb == "CDUP") {
                cwd = "/";
                reply(c, "250 ok\r\n");
            } else if (verb == "EPSV" || verb == "PASV") {
                quint16 p = 0;
                if (passive >= 0)
                    close(passive);
                passive = listenOn(p);
                if (verb == "EPSV")
                    reply(c, "229 passive (|||" + std::to_string(p) + "|)\r\n");
                else
                    reply(c, "227 passive (127,0,0,1," + std::to_string(p >> 8) + "," + std::to_string(p & 255) + ")\r\n");
            } else if (verb == "LIST") {
                const int d = passive >= 0 ? accept4(passive, nullptr, nullptr, SOCK_CLOEXEC) : -1;
                if (passive >= 0)
                    close(passive);
                passive = -1;
                if (d < 0) {
                    reply(c, "425 no data connection\r\n");
                    continue;
                }
                reply(c, "150 listing\r\n");
                const bool whole = cwd == "/big" ? sendBig(d) : sendRoot(d);
                close(d);
                reply(c, whole ? "226 done\r\n" : "426 transfer aborted\r\n");
            } else if (verb == "QUIT") {
                reply(c, "221 bye\r\n");
                break;
            } else if (verb == "TYPE" || verb == "NOOP" || verb == "OPTS") {
                reply(c, "200 ok\r\n");
            } else if (verb == "ABOR") {
                reply(c, "226 aborted\r\n");
            } else {
                std::fprintf(stderr, "server: %s not known\n", line.c_str());
                reply(c, "502 not here\r\n");
            }
        }
        if (passive >= 0)
            close(passive);
        close(c);
    }

    static bool sendRoot(int d)
    {
        const char text[] = "drwxr-xr-x    2 ftp      ftp          4096 Mar 14  2021 big\r\n"
                            "-rw-r--r--    1 ftp      ftp            12 Mar 14  2021 small.txt\r\n";
        return sendAll(d, text, sizeof text - 1);
    }

    bool sendBig(int d)
    {
        std::string chunk;
        chunk.reserve(1 << 20);
        const std::string tail(size_t(std::max(0, m_nameLength - 8)), 'x');
        bool ok = true;
        char head[96];
        for (qsizetype i = 0; i < m_lines && ok; ++i) {
            const int n = std::snprintf(head, sizeof head, "-rw-r--r--    1 ftp      ftp      %12lld %s %2d  2021 ",
                                        (long long)(i * 7919 % 100000000), i % 2 ? "Mar" : "Oct", int(i % 28) + 1);
            chunk.append(head, size_t(n));
            char name[16];
            std::snprintf(name, sizeof name, "%08lld", (long long)((i * 2654435761LL) % 100000000));
            chunk.append(name).append(tail).append(".dat\r\n");
            if (chunk.size() >= (1 << 20) - 512) {
                ok = sendAll(d, chunk.data(), chunk.size());
                chunk.clear();
                linesSent = i + 1;
            }
        }
        if (ok && !chunk.empty())
            ok = sendAll(d, chunk.data(), chunk.size());
        sendEndMs = nowMs();
        return ok;
    }

    qsizetype m_lines;
    int m_nameLength;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_sessions;
};

void pressDown()
{
    char prog[] = "xdotool", key[] = "key", down[] = "Down";
    char *argv[] = {prog, key, down, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0)
        waitpid(pid, nullptr, 0);
}

QAbstractItemView *listOf(TFrame2 *pane)
{
    return pane->frmLVSyncsManager1->CurrentListView();
}

bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Round {
    double cutMs = -1, shownMs = -1, keyMs = -1, stallMs = 0, cpuMs = 0, peakMiB = 0, shownMiB = 0;
    qsizetype rows = 0;
};

Round runRound(TfrmMainGui &w, const QString &address, ListingServer &server, qsizetype lines)
{
    Round r;
    TFrame2 *pane = w.Frame21;
    TFrmLVControler &c = *pane->MyFrmLVControler();
    pane->ChangePath(QDir::homePath());
    if (!waitFor([&] { return c.ModelInUse() != c.ModelInUseForNonWinFSFTP() && !c.IsResolving(); })) {
        std::fprintf(stderr, "the pane did not show its local folder\n");
        return r;
    }
    w.activateWindow();
    listOf(pane)->setFocus();
    QTest::qWait(300);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak from here on
    clear.close();
    server.sendEndMs = -1;

    // The keys: from the end of the sending on, a Down every 50 ms until the row moved.
    std::atomic<bool> moved{false};
    std::thread keys([&] {
        while (server.sendEndMs < 0 && !moved)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!moved) {
            pressDown();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    const auto shown = [&] {
        return c.ModelInUse() == c.ModelInUseForNonWinFSFTP() && c.Count() > 3 && !c.IsResolving() &&
               c.ModelInUse()->Path.contains(QLatin1String("big"));
    };
    double lastTick = nowMs(), cutAt = -1;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = nowMs();
        if (server.sendEndMs >= 0)
            r.stallMs = std::max(r.stallMs, now - std::max(lastTick, double(server.sendEndMs)));
        lastTick = now;
        if (cutAt < 0 && server.sendEndMs >= 0)
            cutAt = server.sendEndMs;
        if (cutAt >= 0 && r.shownMs < 0 && shown())
            r.shownMs = now - cutAt;
        if (r.shownMs >= 0 && !moved && listOf(pane)->currentIndex().row() >= 1) {
            r.keyMs = now - cutAt;
            moved = true;
        }
    });
    tick.start();
    const double cpu0 = qbbench::ownCpuMs();
    const double opened = nowMs();
    QTimer::singleShot(0, [&] { pane->ChangePath(address + QStringLiteral("/big/")); }); // connects, then lists
    if (!waitFor([&] { return moved.load(); }, 300000))
        std::fprintf(stderr, "no move: %d rows, shown after %.0f ms, current row %d, focus %s, active %d\n", c.Count(),
                     r.shownMs, listOf(pane)->currentIndex().row(),
                     QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none",
                     int(w.isActiveWindow()));
    r.cpuMs = qbbench::ownCpuMs() - cpu0;
    moved = true;
    keys.join();
    tick.stop();
    r.cutMs = cutAt >= 0 ? cutAt - opened : -1;
    r.rows = c.Count() - 1;
    QTest::qWait(1000);
    r.peakMiB = statusMiB("VmHWM:");
    r.shownMiB = statusMiB("VmRSS:");
    Q_UNUSED(lines);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const qsizetype lines = qEnvironmentVariableIntValue("QB_BENCH_FTP_LINES") > 0
                                ? qEnvironmentVariableIntValue("QB_BENCH_FTP_LINES")
                                : 1400000;
    const int nameLength = qEnvironmentVariableIntValue("QB_BENCH_FTP_NAME") > 0
                               ? qEnvironmentVariableIntValue("QB_BENCH_FTP_NAME")
                               : 150;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QDir().mkpath(home.filePath(QStringLiteral("data")));
    QApplication app(argc, argv);
    ResetSettingsPaths();
    InitSettingsPaths();
    InitShellGlobals();
    qbtest::writeOfflineSettings(IniFilePath);

    // A message box means something went wrong: it is told and closed.
    ScopedModalDialogRunner runner([](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
        return int(QDialog::Rejected);
    });
    ListingServer server(lines, nameLength);
    if (!server.port) {
        std::fprintf(stderr, "the listing server did not start\n");
        return 2;
    }
    const QString address = QStringLiteral("ftp://joe:bench@127.0.0.1:%1").arg(server.port);
    std::printf("%lld lines of names of %d characters; load average before %.2f\n", (long long)lines, nameLength,
                loadAverage());
    int status = 0;
    {
        TfrmMainGui w;
        w.resize(1000, 700);
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w)) {
            std::fprintf(stderr, "the window did not become active\n");
            return 2;
        }
        const Round r = runRound(w, address, server, lines);
        if (r.keyMs < 0) {
            std::fprintf(stderr, "the row never moved\n");
            status = 1;
        } else {
            std::printf("%lld rows; sending ended %.0f ms after the opening; from then: shown %.0f ms, key %.0f ms, "
                        "longest stall %.0f ms; cpu %.0f ms; peak %.0f MiB, shown %.0f MiB; load %.2f\n",
                        (long long)r.rows, r.cutMs, r.shownMs, r.keyMs, r.stallMs, r.cpuMs, r.peakMiB, r.shownMiB,
                        loadAverage());
        }
    }
    return status;
}
