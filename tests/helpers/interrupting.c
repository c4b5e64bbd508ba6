// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded by tests: while a thread has armed it, that thread's read, write and copy_file_range
// on regular files fail every other call with EINTR and move at most a few hundred bytes on the
// calls between, as a signal handler and a busy or network file system make them do.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static __thread int armed;
static __thread unsigned calls;

void qbtest_interrupt_calls(int on)
{
    armed = on;
    calls = 0;
}

unsigned qbtest_interrupted_calls(void) { return calls; }

// 0: call through with `*count` bytes at most; -1: fail with EINTR.
static int disturb(int fd, size_t *count)
{
    struct stat st;
    if (!armed || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    if (*count > 333)
        *count = 333;
    return 0;
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static ssize_t (*real)(int, void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (disturb(fd, &count) < 0)
        return -1;
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (disturb(fd, &count) < 0)
        return -1;
    return real(fd, buffer, count);
}

ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t count, unsigned flags)
{
    static ssize_t (*real)(int, off64_t *, int, off64_t *, size_t, unsigned);
    if (!real)
        real = (ssize_t(*)(int, off64_t *, int, off64_t *, size_t, unsigned))dlsym(RTLD_NEXT, "copy_file_range");
    if (disturb(out, &count) < 0)
        return -1;
    return real(in, inOffset, out, outOffset, count, flags);
}
