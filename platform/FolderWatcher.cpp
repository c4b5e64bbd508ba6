// SPDX-License-Identifier: GPL-3.0-or-later
// inotify and mountinfo watchers on detached threads that post to the GUI thread.
#include "platform/FolderWatcher.h"

#include "platform/FileName.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace qb {

Q_LOGGING_CATEGORY(lcFolderWatcher, "qb.platform.folderwatcher")

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                               | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

enum NoticeKind { NoticeChanged = 1, NoticeWatchOk = 2, NoticeWatchFailed = 3 };

void wake(int eventFd)
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

void drain(int eventFd)
{
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(eventFd, &value, sizeof value);
}

} // namespace

// State shared by the watcher object and its thread. The thread holds its own reference, so
// the object can go away while the thread is still blocked in the kernel.
struct FolderWatcher::Shared {
    std::mutex mutex;
    QPointer<FolderWatcher> owner;     // cleared when the watcher is destroyed
    QByteArray requestedPath;          // the path the thread should watch next
    quint64 requestedGeneration = 0;
    bool pathRequested = false;
    bool quit = false;
    int mergeMs = DefaultMergeMs;
    int eventFd = -1;

    void post(quint64 generation, int kind)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        QPointer<FolderWatcher> target = owner;
        QMetaObject::invokeMethod(
            owner.data(), [target, generation, kind] {
                if (target)
                    target->deliver(generation, kind);
            },
            Qt::QueuedConnection);
    }

    void run(std::shared_ptr<Shared> self);
};

void FolderWatcher::Shared::run(std::shared_ptr<Shared> self)
{
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0)
        qCWarning(lcFolderWatcher) << "inotify unavailable:" << errno;

    int watch = -1;
    quint64 generation = 0;
    bool pending = false;
    Clock::time_point lastNotice = Clock::now() - std::chrono::hours(1);
    alignas(inotify_event) char buffer[16384];

    for (;;) {
        QByteArray path;
        bool newPath = false;
        int mergeMs;
        {
            std::lock_guard lock(mutex);
            if (quit)
                break;
            if (pathRequested) {
                path = requestedPath;
                generation = requestedGeneration;
                pathRequested = false;
                newPath = true;
            }
            mergeMs = this->mergeMs;
        }
        if (newPath) {
            if (watch >= 0 && inotifyFd >= 0)
                ::inotify_rm_watch(inotifyFd, watch);
            watch = -1;
            pending = false;
            if (!path.isEmpty() && inotifyFd >= 0) {
                // May block for long on a dead mount: only this thread waits.
                watch = ::inotify_add_watch(inotifyFd, path.constData(), WatchMask);
                post(generation, watch >= 0 ? NoticeWatchOk : NoticeWatchFailed);
            }
            continue;
        }

        int timeout = -1;
        if (pending) {
            const auto due = lastNotice + std::chrono::milliseconds(mergeMs);
            const auto now = Clock::now();
            if (now >= due) {
                pending = false;
                lastNotice = now;
                post(generation, NoticeChanged);
                continue;
            }
            timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
        }

        pollfd fds[2] = {{eventFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        const int n = ::poll(fds, inotifyFd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            drain(eventFd);
        if (inotifyFd >= 0 && (fds[1].revents & POLLIN)) {
            for (;;) {
                const ssize_t len = ::read(inotifyFd, buffer, sizeof buffer);
                if (len <= 0)
                    break;
                for (ssize_t at = 0; at < len;) {
                    const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
                    if (ev->mask & IN_Q_OVERFLOW)
                        pending = true;
                    else if (ev->wd == watch && watch >= 0) {
                        pending = true;
                        if (ev->mask & IN_IGNORED)
                            watch = -1; // the folder went away; the kernel dropped the watch
                    }
                    at += ssize_t(sizeof(inotify_event)) + ev->len;
                }
            }
        }
    }
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    ::close(eventFd);
    Q_UNUSED(self);
}

FolderWatcher::FolderWatcher(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([shared = m_shared] { shared->run(shared); }).detach();
}

FolderWatcher::~FolderWatcher()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner.clear();
    m_shared->quit = true;
    wake(m_shared->eventFd);
}

void FolderWatcher::setPath(const QString &path)
{
    m_path = path;
    m_watching = false;
    ++m_generation;
    std::lock_guard lock(m_shared->mutex);
    m_shared->requestedPath = fileNameToBytes(path);
    m_shared->requestedGeneration = m_generation;
    m_shared->pathRequested = true;
    wake(m_shared->eventFd);
}

void FolderWatcher::setMergeInterval(int ms)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->mergeMs = qMax(0, ms);
    wake(m_shared->eventFd);
}

void FolderWatcher::deliver(quint64 generation, int kind)
{
    if (generation != m_generation)
        return; // a notice of a path we no longer watch
    switch (kind) {
    case NoticeChanged:
        Q_EMIT changed();
        break;
    case NoticeWatchOk:
    case NoticeWatchFailed:
        m_watching = kind == NoticeWatchOk;
        Q_EMIT watchStarted(m_watching);
        break;
    }
}

// ---------------------------------------------------------------------------------------------

struct MountWatcher::Shared {
    std::mutex mutex;
    QPointer<MountWatcher> owner;
    std::atomic<bool> quit{false};
    int eventFd = -1;
    int mountInfoFd = -1;

    void run(std::shared_ptr<Shared> self)
    {
        // The kernel flags the open mount table with POLLPRI once for every change after the
        // last poll that reported one (or after the open, which the constructor did).
        const int fd = mountInfoFd;
        while (!quit) {
            pollfd fds[2] = {{eventFd, POLLIN, 0}, {fd, POLLPRI, 0}};
            const int n = ::poll(fds, fd >= 0 ? 2 : 1, -1);
            if (n < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN)
                drain(eventFd);
            if (fd >= 0 && (fds[1].revents & (POLLPRI | POLLERR))) {
                std::lock_guard lock(mutex);
                if (owner) {
                    QPointer<MountWatcher> target = owner;
                    QMetaObject::invokeMethod(
                        owner.data(), [target] {
                            if (target)
                                Q_EMIT target->mountsChanged();
                        },
                        Qt::QueuedConnection);
                }
            }
        }
        if (fd >= 0)
            ::close(fd);
        ::close(eventFd);
        Q_UNUSED(self);
    }
};

MountWatcher::MountWatcher(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_shared->mountInfoFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    std::thread([shared = m_shared] { shared->run(shared); }).detach();
}

MountWatcher::~MountWatcher()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner.clear();
    m_shared->quit = true;
    wake(m_shared->eventFd);
}

} // namespace qb
