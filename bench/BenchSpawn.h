// SPDX-License-Identifier: GPL-3.0-or-later
// Times a peer command from inside a bench program, the way the program's own work is timed
// there: from its spawn to its exit, its output thrown away. Shared by the benches' "spawn" modes.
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

// Milliseconds of CPU (user and system) in a struct rusage.
inline double cpuMs(const rusage &u)
{
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs argv (null-terminated) and prints the milliseconds it took, and with `withCpu` the
// milliseconds of CPU it used after them on the same line; 0 when it exited with status 0, 1 when
// it failed, 2 when it did not start.
inline int timeCommand(char **argv, bool withCpu = false)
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
    const double wall = double(timer.nsecsElapsed()) / 1e6;
    if (withCpu)
        std::printf("%.3f %.3f\n", wall, cpuMs(usage));
    else
        std::printf("%.3f\n", wall);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace qbbench
