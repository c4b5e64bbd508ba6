// SPDX-License-Identifier: GPL-3.0-or-later
// Trying a shared library in a child process before the program loads it for real.
#include "platform/LibraryProbe.h"

#include "platform/FileName.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qb {

namespace {
enum ChildExit { ExitFalse = 10, ExitTrue = 11, ExitNotLoadable = 12, ExitMissing = 13 };
}

LibraryProbeResult probeLibraryInChild(const QString &libraryPath, const char *symbol, bool *answer,
                                       int timeoutMs)
{
    const QByteArray path = fileNameToBytes(libraryPath);
    const pid_t pid = fork();
    if (pid < 0)
        return LibraryProbeResult::NoAnswer;
    if (pid == 0) {
        // The child only loads, calls and leaves: no Qt, no exit handlers of the parent's objects,
        // and no core file when the library crashes it.
        // The parent's crash handlers (a stack-trace printer, say) must not run in the child either.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP})
            std::signal(sig, SIG_DFL);
        void *lib = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            _exit(ExitNotLoadable);
        if (!symbol)
            _exit(ExitTrue);
        auto fn = reinterpret_cast<bool (*)()>(dlsym(lib, symbol));
        if (!fn)
            _exit(ExitMissing);
        _exit(fn() ? ExitTrue : ExitFalse);
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return LibraryProbeResult::NoAnswer;
        if (timer.elapsed() > timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return LibraryProbeResult::NoAnswer;
        }
        QThread::msleep(2);
    }
    if (WIFSIGNALED(status))
        return LibraryProbeResult::Crashed;
    switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1) {
    case ExitFalse:
    case ExitTrue:
        if (answer)
            *answer = WEXITSTATUS(status) == ExitTrue;
        return LibraryProbeResult::Answered;
    case ExitNotLoadable:
        return LibraryProbeResult::NotLoadable;
    case ExitMissing:
        return LibraryProbeResult::MissingSymbol;
    default:
        return LibraryProbeResult::Crashed;
    }
}

} // namespace qb
