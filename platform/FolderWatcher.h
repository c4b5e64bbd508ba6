// SPDX-License-Identifier: GPL-3.0-or-later
// Watches one folder for changes (inotify) on a thread of its own and tells the GUI thread, at
// most once per merge interval, that the folder changed. Adding a watch can hang on a dead
// network mount, so the GUI thread never makes a system call of the watcher: it only hands over
// the path and receives notices.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace qb {

class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    // The notices of a busy folder are merged into one per this many milliseconds.
    static constexpr int DefaultMergeMs = 500;

    explicit FolderWatcher(QObject *parent = nullptr);
    // Never waits for the watcher's thread: a thread stuck on a dead mount ends on its own.
    ~FolderWatcher() override;

    // Starts watching `path` (an empty path stops watching). Notices of an earlier path that
    // are still under way are dropped.
    void setPath(const QString &path);
    QString path() const { return m_path; }
    void setMergeInterval(int ms);
    // False when the kernel refused the watch (no such folder, too many watches); the
    // watcher then reports nothing for this path. Known once watchStarted() has been emitted.
    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    // Something in the folder changed, the folder itself was removed or moved, or the kernel's
    // queue overflowed (then anything may have changed).
    void changed();
    // The thread has tried to add the watch for the current path.
    void watchStarted(bool ok);

private:
    struct Shared;
    void deliver(quint64 generation, int kind);

    std::shared_ptr<Shared> m_shared;
    QString m_path;
    quint64 m_generation = 0;
    bool m_watching = false;
};

// Tells the GUI thread when the table of mounted file systems changes (a volume mounted or
// unmounted), read from the kernel's mount table on a thread of its own.
class MountWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MountWatcher(QObject *parent = nullptr);
    ~MountWatcher() override;

Q_SIGNALS:
    void mountsChanged();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace qb
