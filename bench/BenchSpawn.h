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
#include <sys/wait.h>

extern char **environ;

namespace qbbench {

// Runs argv (null-terminated) and prints the milliseconds it took; 0 when it exited with status
// 0, 1 when it failed, 2 when it did not start.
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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace qbbench
