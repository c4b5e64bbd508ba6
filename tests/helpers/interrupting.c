// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded by tests: while a thread has armed it, that thread's read, write and copy_file_range
// on regular files fail every other call with EINTR and move at most a few hundred bytes on the
// calls between, as a signal handler and a busy or network file system make them do.
//
// A thread may also set one fault on its own calls (qbtest_set_fault): reads of regular files
// that fail from an offset on (a disk that returns EIO), writes that do, a source that another
// program shortens once the copy reaches an offset, or links and renames that fail (a folder
// renamed by another program). The kernel's copy (copy_file_range) meets the fault of either
// file, as it does on a real disk.
//
// For the whole process (qbtest_set_naming): a file system without RENAME_NOREPLACE (renameat2
// with it answers EINVAL, as a FUSE passthrough does), where another program writes a file of a
// given name just before the program's own rename, link or exclusive create gives that name
// (once), optionally without hard links either (linkat answers EPERM, as vfat does); and close() of
// a file written in a given folder that fails once with EIO, the descriptor closed all the same
// (a network file system telling a failed write late).
//
// In any process that starts with QBTEST_KILL_AT_WRITTEN=<n> in its environment, a write of a
// regular file that reaches offset n kills the process (SIGKILL); with QBTEST_KILL_AT_WHOLE=1, so
// does the rename of a complete copy (".qbwhole-") onto its name: a program killed by the user
// or the system mid-way.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

enum { FaultNone, FaultReadFrom, FaultWriteFrom, FaultShrinkAt, FaultNaming };
static __thread int fault;
static __thread long long faultOffset;
static __thread long long faultValue; /* the error, or the size a shrink leaves */

void qbtest_set_fault(int kind, long long offset, long long value)
{
    fault = kind;
    faultOffset = offset;
    faultValue = value;
}

static int regular(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// 0: call through with `*count` bytes at most; -1: fail with EINTR.
static int disturb(int fd, size_t *count)
{
    if (!armed || !regular(fd))
        return 0;
    if (calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    if (*count > 333)
        *count = 333;
    return 0;
}

// Whether the call on `fd` meets the thread's fault of `kind`: -1 with errno set when it fails.
static int faulted(int fd, int kind)
{
    if (fault != kind || !regular(fd) || lseek(fd, 0, SEEK_CUR) < faultOffset)
        return 0;
    if (kind == FaultShrinkAt) {
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        fault = FaultNone; /* once: the source is shorter from then on */
        return truncate(path, faultValue) == 0 ? 0 : -1;
    }
    errno = (int)faultValue;
    return -1;
}

static int noReplaceUnsupported;
static int noHardLinks;
static char raceName[256];
static int raced;
static char closeFailsIn[4096];
static int closeFailed;

void qbtest_set_naming(int noReplace, const char *race, const char *closeFailFolder, int noLinks)
{
    noReplaceUnsupported = noReplace;
    noHardLinks = noLinks;
    snprintf(raceName, sizeof raceName, "%s", race ? race : "");
    raced = 0;
    snprintf(closeFailsIn, sizeof closeFailsIn, "%s", closeFailFolder ? closeFailFolder : "");
    closeFailed = 0;
}

static int realClose(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    return real(fd);
}

// Another program writes "theirs" under `to` (in `toDir`) when that is the raced name.
static void raceFor(int toDir, const char *to)
{
    const char *slash = strrchr(to, '/');
    if (raced || !raceName[0] || strcmp(slash ? slash + 1 : to, raceName) != 0)
        return;
    raced = 1;
    const int fd = openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, "theirs", 6) != 6)
        perror("race");
    realClose(fd);
}

int close(int fd)
{
    if (!closeFailsIn[0] || closeFailed)
        return realClose(fd);
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const int written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                        && st.st_size > 0 && n > 0;
    if (written)
        path[n] = '\0';
    if (!written || !strstr(path, closeFailsIn))
        return realClose(fd);
    closeFailed = 1;
    realClose(fd);
    errno = EIO;
    return -1;
}

static void killedAtWritten(int fd, size_t count)
{
    static long long at = -2;
    if (at == -2) {
        const char *v = getenv("QBTEST_KILL_AT_WRITTEN");
        at = v ? atoll(v) : -1;
    }
    if (at >= 0 && regular(fd) && lseek(fd, 0, SEEK_CUR) + (long long)count >= at)
        kill(getpid(), SIGKILL);
}

static void killedAtWhole(const char *from)
{
    const char *v = getenv("QBTEST_KILL_AT_WHOLE");
    if (v && *v == '1' && strstr(from, ".qbwhole-"))
        kill(getpid(), SIGKILL);
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static ssize_t (*real)(int, void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (disturb(fd, &count) < 0 || faulted(fd, FaultReadFrom) < 0 || faulted(fd, FaultShrinkAt) < 0)
        return -1;
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (disturb(fd, &count) < 0 || faulted(fd, FaultWriteFrom) < 0)
        return -1;
    killedAtWritten(fd, count);
    return real(fd, buffer, count);
}

ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t count, unsigned flags)
{
    static ssize_t (*real)(int, off64_t *, int, off64_t *, size_t, unsigned);
    if (!real)
        real = (ssize_t(*)(int, off64_t *, int, off64_t *, size_t, unsigned))dlsym(RTLD_NEXT, "copy_file_range");
    if (disturb(out, &count) < 0 || faulted(in, FaultReadFrom) < 0 || faulted(in, FaultShrinkAt) < 0
        || faulted(out, FaultWriteFrom) < 0)
        return -1;
    killedAtWritten(out, count);
    return real(in, inOffset, out, outOffset, count, flags);
}

static int namingFaulted(void)
{
    if (fault != FaultNaming)
        return 0;
    errno = (int)faultValue;
    return -1;
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static int (*real)(int, const char *, int, const char *, int);
    if (!real)
        real = (int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat");
    if (namingFaulted() < 0)
        return -1;
    if (noHardLinks) {
        errno = EPERM;
        return -1;
    }
    raceFor(toDir, to);
    return real(fromDir, from, toDir, to, flags);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned);
    if (!real)
        real = (int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2");
    if (namingFaulted() < 0)
        return -1;
    if (noReplaceUnsupported && (flags & 1 /* RENAME_NOREPLACE */)) {
        errno = EINVAL;
        return -1;
    }
    killedAtWhole(from);
    raceFor(toDir, to);
    return real(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static int (*real)(int, const char *, int, const char *);
    if (!real)
        real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    raceFor(toDir, to);
    return real(fromDir, from, toDir, to);
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    if (namingFaulted() < 0)
        return -1;
    killedAtWhole(from);
    raceFor(AT_FDCWD, to);
    return real(from, to);
}

// An exclusive create is a naming too: the other program may come just before it.
static int openatRacing(const char *which, int dir, const char *path, int flags, mode_t mode)
{
    typedef int (*Real)(int, const char *, int, ...);
    static Real realOpenat, realOpenat64;
    Real *real = strcmp(which, "openat") == 0 ? &realOpenat : &realOpenat64;
    if (!*real)
        *real = (Real)dlsym(RTLD_NEXT, which);
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
        raceFor(dir, path);
    return (*real)(dir, path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openatRacing("openat", dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openatRacing("openat64", dir, path, flags, mode);
}
