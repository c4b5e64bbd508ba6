// SPDX-License-Identifier: GPL-3.0-or-later
// Helper processes joined by a socket pair (see HelperProcess.h).
#include "platform/HelperProcess.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn, so a helper inherits this process's environment.
extern char **environ;

namespace qb::helper
{

namespace
{

// The helper's end of the socket pair, as it finds it.
constexpr int HelperSocketFd = 3;
// Four bytes of length, then one byte of type. The length is in the machine's own byte order,
// which suffices because both ends run on the same machine.
constexpr int HeaderSize = 5;
constexpr quint32 MaxFrame = 64u << 20;

// A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that could end the process.
bool writeAll(int socket, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The end of the stream before `size` bytes is a failure like an error, so a true result means the
// whole block arrived. Waits without a time limit.
bool readAll(int socket, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(socket, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool sendFrame(int socket, quint8 type, const QByteArray &payload, int fd)
{
    // The length counts the type byte too: a payload of 10 bytes gives length 11 and 15 bytes on
    // the wire.
    const quint32 length = quint32(payload.size()) + 1;
    char header[HeaderSize];
    std::memcpy(header, &length, 4);
    header[4] = char(type);
    if (fd < 0) {
        QByteArray whole;
        whole.reserve(HeaderSize + payload.size());
        whole.append(header, HeaderSize).append(payload);
        return writeAll(socket, whole.constData(), size_t(whole.size()));
    }
    // The descriptor rides on the header's bytes.
    iovec iov{header, HeaderSize};
    // CMSG_FIRSTHDR treats this buffer as a cmsghdr, so it needs that type's alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    ssize_t n;
    do
        n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    // sendmsg may have taken only part of the header; the descriptor went with that part, so the
    // rest follows as plain bytes. The caller's `fd` stays open here, since the receiver gets a
    // descriptor of its own.
    return writeAll(socket, header + n, size_t(HeaderSize - n)) &&
           writeAll(socket, payload.constData(), size_t(payload.size()));
}

// Also true once the peer has closed its end; readFrame() then reports Closed.
bool frameWaiting(int socket)
{
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits for the first byte in slices, then reads header and payload to their end. The time limit
// and `cancelled` apply to that first wait only.
ReadResult readFrame(int socket, Frame &frame, int timeoutMs, const std::function<bool()> &cancelled)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (cancelled && cancelled())
            return ReadResult::Cancelled;
        // With a cancel check the poll wakes every 100 ms to ask it. A limit of 250 ms is then
        // waited as about 100, 100 and 50; without either, the poll waits indefinitely.
        int wait = cancelled ? 100 : -1;
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0)
                return ReadResult::TimedOut;
            wait = wait < 0 ? int(left) : int(qMin<qint64>(wait, left));
        }
        pollfd p{socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno != EINTR)
            return ReadResult::Closed;
        if (ready > 0)
            break;
    }
    char header[HeaderSize];
    iovec iov{header, HeaderSize};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The header has to be read with recvmsg: a descriptor arrives with its first bytes, and a
    // plain recv would lose it.
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return ReadResult::Closed;
    // Reset first, since a caller may reuse the frame. After Ok, a passed descriptor is the
    // caller's to close.
    frame.passedFd = -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&frame.passedFd, CMSG_DATA(c), sizeof(int));
    quint32 length = 0;
    // The length is copied out only once the header is complete. Zero is invalid because the type
    // byte is always counted, and the upper limit is checked before the payload's memory is
    // requested.
    if (!readAll(socket, header + n, size_t(HeaderSize - n)) ||
        (std::memcpy(&length, header, 4), length == 0 || length > MaxFrame)) {
        // The caller gets no frame, so a descriptor that already arrived must be closed here or it
        // would leak.
        if (frame.passedFd >= 0)
            ::close(frame.passedFd);
        return ReadResult::Closed;
    }
    frame.type = quint8(header[4]);
    frame.payload.resize(qsizetype(length - 1));
    if (!readAll(socket, frame.payload.data(), size_t(length - 1))) {
        if (frame.passedFd >= 0)
            ::close(frame.passedFd);
        return ReadResult::Closed;
    }
    return ReadResult::Ok;
}

int helperRoleSocket(const char *roleArgument)
{
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    // The arguments are separated by zero bytes: for "/x/app" the role begins at offset 7. Without
    // a second argument this offset reaches n and the process is no helper.
    const size_t first = std::strlen(buf) + 1; // past argv[0]
    if (first >= size_t(n) || std::strcmp(buf + first, roleArgument) != 0)
        return -1;
    // The role argument alone is not enough: a program run by hand with it has no socket at this
    // descriptor and gets -1.
    struct stat st {};
    if (::fstat(HelperSocketFd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    return HelperSocketFd;
}

void endWithStarter()
{
    // A library's crash takes only this process, and leaves no core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // When the starter ends, the kernel gives this process another parent, so a changed parent id
    // means the starter is gone. The thread notices within about half a second, and _exit ends the
    // process without running exit handlers.
    const pid_t starter = ::getppid();
    std::thread([starter] {
        while (::getppid() == starter)
            ::usleep(500 * 1000);
        ::_exit(0);
    }).detach();
}

HelperProcess::~HelperProcess()
{
    kill();
}

bool HelperProcess::start(const char *roleArgument)
{
    // One object holds at most one helper; an earlier one is ended first.
    kill();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // The starter's copy of this end is closed after the spawn. Were it kept, the starter's socket
    // would not report the end of the stream when the helper dies.
    int childEnd = pair[1];
    if (childEnd == HelperSocketFd) {
        // dup2 onto itself would keep close-on-exec: move it out of the way first.
        childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        ::close(pair[1]);
    }
    char exe[4096];
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0 || childEnd < 0) {
        ::close(pair[0]);
        if (childEnd >= 0)
            ::close(childEnd);
        return false;
    }
    exe[len] = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 makes a copy without close-on-exec, so this end survives the exec while both original
    // descriptors of the pair close.
    posix_spawn_file_actions_adddup2(&actions, childEnd, HelperSocketFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited across an exec. The helper starts with none
    // blocked and with SIGPIPE at its default, whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char role[64];
    std::snprintf(role, sizeof role, "%s", roleArgument);
    char *argv[] = {exe, role, nullptr};
    // Started from /proc/self/exe: the very file this process runs, even if it was replaced since.
    char self[] = "/proc/self/exe";
    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than setting errno.
    const int err = ::posix_spawn(&pid, self, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(childEnd);
    if (err != 0) {
        ::close(pair[0]);
        return false;
    }
    m_pid = pid;
    m_socket = pair[0];
    return true;
}

void HelperProcess::hold(bool held)
{
    // The check matters beyond saving a call: kill() with pid -1 would signal every process this
    // one may signal.
    if (m_pid > 0)
        ::kill(m_pid, held ? SIGSTOP : SIGCONT);
}

// Can be called repeatedly. SIGKILL also ends a helper stopped by hold(), so the wait finishes;
// waiting removes the zombie, and the id is forgotten because the system may reuse it.
void HelperProcess::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

// For use once the socket has reported Closed. Afterwards the object is empty and start() can be
// called again.
bool HelperProcess::reapCrashed()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    pid_t done = 0;
    // Its socket is closed: it is ending. One that closed the socket and lives on is stopped.
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && timer.elapsed() < 2000)
        ::usleep(5000);
    // Zero means the helper was still running after two seconds.
    if (done == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    // True for an end by any signal, including the SIGKILL above; a helper that exited by itself
    // gives false, whatever its exit code.
    return WIFSIGNALED(status);
}

} // namespace qb::helper
