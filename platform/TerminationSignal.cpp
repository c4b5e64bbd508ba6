// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace qb
{

namespace
{

// What the pipe carries to the GUI thread: a signal came.
constexpr char SignalByte = 1;

// Never destroyed: a signal may come while the program's statics go.
struct Watch {
    int pipe[2] = {-1, -1};
    std::mutex lock;
    QPointer<QObject> context;
    std::function<void()> callback;
    bool calledBack = false;
};

Watch &watch()
{
    static Watch *w = new Watch;
    return *w;
}

// An end was asked (a signal, or EndProcessWithinGrace): the deadline runs.
volatile sig_atomic_t ending = 0;

// The deadline is the kernel's alarm, whose signal ends the process: no thread waits for it, and
// a GUI thread that never comes back to its loop does not hold it up.
void armDeadline()
{
    ending = 1;
    ::alarm(unsigned((TerminationGraceMs + 999) / 1000));
}

// The group ended with the process when it ends at once (0: none).
volatile sig_atomic_t groupEndedWithProcess = 0;

[[noreturn]] void endAtOnce()
{
    if (const pid_t group = groupEndedWithProcess; group > 0)
        ::kill(-group, SIGKILL);
    ::_exit(0);
}

void onDeadline(int)
{
    endAtOnce();
}

void onSignal(int)
{
    if (ending)
        endAtOnce(); // asked again: no more waiting
    const int saved = errno;
    armDeadline();
    [[maybe_unused]] const ssize_t n = ::write(watch().pipe[1], &SignalByte, 1);
    errno = saved;
}

void installHandler(int signal, void (*handler)(int))
{
    struct sigaction action {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// On the GUI thread, as the pipe says a signal came: the callback, once.
void takeSignal(int fd)
{
    char bytes[16];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    Watch &w = watch();
    std::function<void()> callback;
    {
        std::lock_guard guard(w.lock);
        if (w.calledBack || !w.context)
            return;
        w.calledBack = true;
        callback = w.callback;
    }
    if (callback)
        callback();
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
    // Writes from the handler never block: a full pipe already says enough.
    if (::pipe2(w.pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        auto *notifier = new QSocketNotifier(w.pipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [fd = w.pipe[0]] { takeSignal(fd); });
    }
    installHandler(SIGALRM, onDeadline);
    installHandler(SIGTERM, onSignal);
    installHandler(SIGINT, onSignal);
}

void EndProcessWithinGrace()
{
    if (watch().pipe[0] < 0 || ending)
        return;
    armDeadline();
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

void EndProcessGroupWithProcess(int group)
{
    groupEndedWithProcess = group > 0 ? group : 0;
}

} // namespace qb
