// SPDX-License-Identifier: GPL-3.0-or-later
// inotify and mountinfo watchers on detached threads that post to the GUI thread.
#include "platform/FolderWatcher.h"

#include "platform/FileName.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qb {

Q_LOGGING_CATEGORY(lcFolderWatcher, "qb.platform.folderwatcher")

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                               | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Refused watches are tried again after RetryMs, then less and less often, up to this.
constexpr int MaxRetryMs = 16000;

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

// Whether `folder` was written after `sinceNs` (nanoseconds since the epoch). A write is stamped
// with the kernel's coarse clock (or whole seconds, on some file systems), never later than the
// clock read at `sinceNs` when it came before: a folder written just before its listing began is
// not read again, one written in the same tick after it may be missed. A folder that cannot be
// looked at counts as written: reading it again is what stays right.
bool writtenSince(const QByteArray &folder, qint64 sinceNs)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0)
        return true;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec > sinceNs;
}

} // namespace

// State shared by the watcher object and its thread. The thread holds its own reference, so
// the object can go away while the thread is still blocked in the kernel.
struct FolderWatcher::Shared {
    std::mutex mutex;
    QPointer<FolderWatcher> owner;     // cleared when the watcher is destroyed
    // The folders the thread should watch next, each with the names in it whose changes count
    // (none: every change counts).
    QHash<QByteArray, QSet<QByteArray>> requested;
    quint64 requestedGeneration = 0;
    qint64 requestedSinceNs = 0; // when the listing of a new place began; 0: not known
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

    QHash<QByteArray, int> watches;           // each folder watched, by its watch
    QHash<QByteArray, QSet<QByteArray>> only; // the names that count in a folder (none: all)
    QList<QByteArray> refused;                // folders asked for whose watch the kernel refused or dropped
    quint64 generation = 0;
    bool pending = false;
    Clock::time_point lastNotice = Clock::now() - std::chrono::hours(1);
    Clock::time_point nextRetry = Clock::now();
    int retryMs = RetryMs; // doubled after each retry that fails, so a folder gone for good costs little
    alignas(inotify_event) char buffer[16384];

    // Adds the watches of `paths`; false when any was refused (kept for a retry).
    const auto addWatches = [&](const QList<QByteArray> &paths) {
        for (const QByteArray &path : paths) {
            // May block for long on a dead mount: only this thread waits.
            const int wd = inotifyFd >= 0 ? ::inotify_add_watch(inotifyFd, path.constData(), WatchMask) : -1;
            if (wd >= 0)
                watches.insert(path, wd);
            else
                refused.append(path);
        }
        nextRetry = Clock::now() + std::chrono::milliseconds(retryMs);
        return refused.isEmpty();
    };

    for (;;) {
        QList<QByteArray> paths;
        bool newPaths = false, samePlace = false;
        qint64 sinceNs = 0;
        int mergeMs;
        {
            std::lock_guard lock(mutex);
            if (quit)
                break;
            if (pathRequested) {
                only = requested;
                paths = requested.keys();
                samePlace = requestedGeneration == generation;
                generation = requestedGeneration;
                sinceNs = requestedSinceNs;
                pathRequested = false;
                newPaths = true;
            }
            mergeMs = this->mergeMs;
        }
        if (newPaths) {
            // Folders still asked for keep their watch; the others go.
            for (auto it = watches.begin(); it != watches.end();) {
                if (paths.contains(it.key())) {
                    paths.removeOne(it.key());
                    ++it;
                } else {
                    ::inotify_rm_watch(inotifyFd, it.value());
                    it = watches.erase(it);
                }
            }
            refused.clear();
            retryMs = RetryMs;
            if (!samePlace)
                pending = false;
            const bool ok = addWatches(paths);
            if (!watches.isEmpty() || !refused.isEmpty())
                post(generation, ok ? NoticeWatchOk : NoticeWatchFailed);
            // A folder watched only now may have changed before: the place is read again; a new
            // place when a folder was written between its listing and its watch.
            if (samePlace && !paths.isEmpty())
                pending = true;
            else if (!samePlace && sinceNs != 0)
                pending = std::any_of(paths.cbegin(), paths.cend(), [&](const QByteArray &path) {
                    return watches.contains(path) && writtenSince(path, sinceNs);
                });
            continue;
        }

        int timeout = -1;
        const auto now = Clock::now();
        if (!refused.isEmpty() && now >= nextRetry) {
            const QList<QByteArray> again = std::exchange(refused, {});
            retryMs = std::min(retryMs * 2, MaxRetryMs);
            if (addWatches(again))
                post(generation, NoticeWatchOk);
            if (refused.size() < again.size())
                pending = true; // what changed while it was not watched is not known
            continue;
        }
        if (!refused.isEmpty())
            timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextRetry - now).count()) + 1;
        if (pending) {
            const auto due = lastNotice + std::chrono::milliseconds(mergeMs);
            if (now >= due) {
                pending = false;
                lastNotice = now;
                post(generation, NoticeChanged);
                continue;
            }
            const int untilDue =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
            timeout = timeout < 0 ? untilDue : std::min(timeout, untilDue);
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
                    if (ev->mask & IN_Q_OVERFLOW) {
                        pending = true;
                    } else if (const QByteArray path = watches.key(ev->wd); !path.isNull()) {
                        // The folder itself (no name), or a name that counts there.
                        const QSet<QByteArray> &names = only[path];
                        if (names.isEmpty() || ev->len == 0 || names.contains(QByteArray(ev->name)))
                            pending = true;
                        if (ev->mask & IN_IGNORED) {
                            // The folder went away; the kernel dropped the watch. One made
                            // again under the name is watched once it is there.
                            watches.remove(path);
                            refused.append(path);
                            retryMs = RetryMs;
                            nextRetry = Clock::now() + std::chrono::milliseconds(retryMs);
                        }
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

void FolderWatcher::setPath(const QString &path, std::chrono::system_clock::time_point listedSince)
{
    setPaths(path.isEmpty() ? QStringList() : QStringList{path}, {}, listedSince);
}

void FolderWatcher::setPaths(const QStringList &folders, const QStringList &awaited,
                             std::chrono::system_clock::time_point listedSince)
{
    const QStringList paths = folders + awaited;
    if (paths == m_paths && !paths.isEmpty())
        return;
    // A list that keeps a folder watched is the same place, grown or shrunk: its notices still
    // count. Any other list is a new place, and notices of the old one are dropped.
    const bool samePlace =
        std::any_of(paths.cbegin(), paths.cend(), [&](const QString &p) { return m_paths.contains(p); });
    m_paths = paths;
    if (!samePlace) {
        m_watching = false;
        ++m_generation;
    }
    QHash<QByteArray, QSet<QByteArray>> requested;
    for (const QString &folder : folders)
        requested[fileNameToBytes(folder)].clear();
    for (const QString &item : awaited) {
        const QByteArray bytes = fileNameToBytes(item);
        const qsizetype slash = bytes.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArray folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
        const bool everything = requested.contains(folder) && requested.value(folder).isEmpty();
        if (!everything)
            requested[folder].insert(bytes.mid(slash + 1));
    }
    std::lock_guard lock(m_shared->mutex);
    m_shared->requested = requested;
    m_shared->requestedGeneration = m_generation;
    m_shared->requestedSinceNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(listedSince.time_since_epoch()).count();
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

// The kernel flags the open mount table with POLLPRI once for every change after the last poll
// that reported one (or after the open): the event loop's own poll hears it, and no thread waits
// for it beside the loop.
MountWatcher::MountWatcher(QObject *parent) : QObject(parent)
{
    m_mountInfoFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountInfoFd < 0)
        return;
    auto *notifier = new QSocketNotifier(m_mountInfoFd, QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &MountWatcher::mountsChanged);
}

MountWatcher::~MountWatcher()
{
    // The notifier (a child) goes before the descriptor it listens to.
    qDeleteAll(findChildren<QSocketNotifier *>(QString(), Qt::FindDirectChildrenOnly));
    if (m_mountInfoFd >= 0)
        ::close(m_mountInfoFd);
}

} // namespace qb
