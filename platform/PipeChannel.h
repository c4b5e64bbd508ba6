// SPDX-License-Identifier: GPL-3.0-or-later
// Talking to a helper process over a pair of anonymous pipes: the file descriptors can be
// handed on to child processes, and every wait is bounded by a deadline.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>

namespace qb {

// An anonymous pipe, both ends close-on-exec; -1 where not made. Owns its descriptors.
struct AnonymousPipe {
    int readFd = -1;
    int writeFd = -1;

    AnonymousPipe() = default;
    AnonymousPipe(const AnonymousPipe &) = delete;
    AnonymousPipe &operator=(const AnonymousPipe &) = delete;
    ~AnonymousPipe() { close(); }

    bool open();
    void closeRead();
    void closeWrite();
    void close() { closeRead(); closeWrite(); }
    bool isOpen() const { return readFd >= 0 && writeFd >= 0; }
};

// Writes all bytes before the deadline; false on a broken pipe, an error or the deadline.
// A reader that went away never raises SIGPIPE.
bool writeAllToPipe(int fd, QByteArrayView bytes, QDeadlineTimer deadline);

enum class PipeReadResult { Complete, TimedOut, Closed, Failed };

// Appends what arrives on `fd` to `answer` until it ends with `marker`, the writer closes its
// end, an error occurs or the deadline passes.
PipeReadResult readPipeUntil(int fd, QByteArray &answer, QByteArrayView marker,
                             QDeadlineTimer deadline);

// Reads and drops what is waiting in the pipe now, without waiting for more.
void discardPendingInput(int fd);

// An advisory lock on a file that several processes agree on (created 0600 when missing),
// held while the object lives.
class ExclusiveFileLock
{
public:
    ExclusiveFileLock() = default;
    ExclusiveFileLock(const ExclusiveFileLock &) = delete;
    ExclusiveFileLock &operator=(const ExclusiveFileLock &) = delete;
    ~ExclusiveFileLock();
    // False when the lock could not be had before the deadline.
    bool acquire(const QString &path, QDeadlineTimer deadline);

private:
    int m_fd = -1;
};

// Whether the process `pid` exists and has not ended (a zombie has ended).
bool processIsRunning(qint64 pid);

// To be called in a child between fork and exec: makes `fd` the descriptor `target` (0 for
// standard input, 1 for standard output), and makes the child end when its parent does.
// Only async-signal-safe calls.
void childUseDescriptor(int fd, int target);
void childEndsWithParent();
// Keeps `fd` open across exec (pipe ends handed on to a child process).
void childKeepsDescriptor(int fd);

} // namespace qb
