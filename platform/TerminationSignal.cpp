// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace qb
{

namespace
{

// What the pipe carries.
constexpr char SignalByte = 1; // a signal: call back, then end within the grace
constexpr char ArmByte = 2;    // an end asked on the GUI thread: end within the grace

// Never destroyed: the watcher thread may still run while the program's statics go.
struct Watch {
    int pipe[2] = {-1, -1};
    std::mutex lock;
    QPointer<QObject> context;
    std::function<void()> callback;
};

Watch &watch()
{
    static Watch *w = new Watch;
    return *w;
}

void onSignal(int)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(watch().pipe[1], &SignalByte, 1);
    errno = saved;
}

void callBackOnGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            Watch &w = watch();
            std::function<void()> callback;
            {
                std::lock_guard guard(w.lock);
                if (w.context)
                    callback = w.callback;
            }
            if (callback)
                callback();
        },
        Qt::QueuedConnection);
}

// Reads one byte; -1 when none came within `timeoutMs` (-1: no limit).
int readByte(int fd, int timeoutMs)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}

void watcher()
{
    Watch &w = watch();
    const int first = readByte(w.pipe[0], -1);
    if (first < 0)
        return;
    if (first == SignalByte)
        callBackOnGuiThread();
    // From here on the process ends: in time by itself, or now.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(TerminationGraceMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        const int next = readByte(w.pipe[0], int(left));
        if (next == SignalByte)
            break; // asked again: no more waiting
    }
    ::_exit(0);
}

} // namespace

void WatchTerminationSignals(QObject *context, std::function<void()> callback)
{
    Watch &w = watch();
    {
        std::lock_guard guard(w.lock);
        w.context = context;
        w.callback = std::move(callback);
    }
    if (w.pipe[0] >= 0)
        return;
    if (::pipe2(w.pipe, O_CLOEXEC) != 0)
        return;
    // Writes from the handler never block: a full pipe already says enough.
    ::fcntl(w.pipe[1], F_SETFL, ::fcntl(w.pipe[1], F_GETFL) | O_NONBLOCK);
    std::thread(watcher).detach();
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void EndProcessWithinGrace()
{
    const int fd = watch().pipe[1];
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, &ArmByte, 1);
}

void KeepFileSizeLimitFromEndingProcess()
{
    struct sigaction action {
    };
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace qb
