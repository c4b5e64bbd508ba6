// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SessionBus.h"

#include "platform/TerminationSignal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qb {

namespace {

constexpr int StartWaitMs = 5000;
constexpr int EndWaitMs = 2000;

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// The first executable named `name` on the PATH, else empty.
std::string onPath(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Reads the bus's first line (its address) within the start's wait; empty when none came.
std::string readAddress(int fd)
{
    std::string line;
    int left = StartWaitMs;
    while (left > 0) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            return {};
        left -= 100;
        if (r <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        line.append(buffer, std::size_t(n));
        if (const std::size_t newline = line.find('\n'); newline != std::string::npos)
            return line.substr(0, newline);
    }
    return {};
}

} // namespace

bool SessionBusWouldBeLaunched()
{
    if (isSet("DBUS_SESSION_BUS_ADDRESS") || !isSet("DISPLAY"))
        return false; // a bus is named, or D-Bus has no display to tie a bus of its own to
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st{};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return false; // the user's bus, which D-Bus finds there
    }
    return true;
}

OwnSessionBus::OwnSessionBus()
{
    if (!SessionBusWouldBeLaunched())
        return;
    const std::string daemon = onPath("dbus-daemon");
    if (daemon.empty())
        return;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    if (pid == 0) {
        // The bus ends with the program, however that ends; the services it starts share its
        // process group, which ends with it when the program closes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setpgid(0, 0);
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO); // its notes on the services it starts, and theirs
        const char *const argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        ::execv(daemon.c_str(), const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::setpgid(pid, pid); // as the child does: whichever runs first
    ::close(out[1]);
    const std::string address = readAddress(out[0]);
    ::close(out[0]);
    m_pid = pid;
    EndProcessGroupWithProcess(pid);
    if (address.empty()) {
        stop();
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

OwnSessionBus::~OwnSessionBus()
{
    if (m_pid > 0) {
        keepFromNewProcesses();
        stop();
    }
}

void OwnSessionBus::keepFromNewProcesses()
{
    if (m_pid > 0)
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void OwnSessionBus::stop()
{
    // The bus and the services it started (its process group) are asked to end; what has not
    // ended in time (a keyring daemon busy with a prompt) is ended.
    const pid_t group = m_pid;
    ::kill(-group, SIGTERM);
    bool reaped = false;
    for (int waited = 0; waited < EndWaitMs; waited += 20) {
        if (!reaped) {
            const pid_t r = ::waitpid(m_pid, nullptr, WNOHANG);
            reaped = r == m_pid || (r < 0 && errno != EINTR);
        }
        if (reaped && ::kill(-group, 0) != 0)
            break;
        ::usleep(20000);
    }
    ::kill(-group, SIGKILL);
    if (!reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    EndProcessGroupWithProcess(0);
}

} // namespace qb
