// SPDX-License-Identifier: GPL-3.0-or-later
// Times a peer command from inside a bench program, the way the program's own work is timed
// there: from its spawn to its exit, its output thrown away. Shared by the benches' "spawn" modes.
// The line printed holds the milliseconds and the CPU milliseconds (user + system) it used.
#pragma once

#include <QElapsedTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace qbbench {

inline double cpuMs(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The CPU milliseconds this process used so far.
inline double ownCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuMs(u);
}

// Runs argv (null-terminated) and prints the milliseconds it took and its CPU milliseconds; 0
// when it exited with status 0, 1 when it failed, 2 when it did not start.
inline int timeCommand(char **argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(err));
        return 2;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    std::printf("%.3f %.3f\n", double(timer.nsecsElapsed()) / 1e6, cpuMs(usage));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace qbbench
