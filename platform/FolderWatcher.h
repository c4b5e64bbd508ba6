// SPDX-License-Identifier: GPL-3.0-or-later
// Watches one folder for changes (inotify) on a thread of its own and tells the GUI thread, at
// most once per merge interval, that the folder changed. Adding a watch can hang on a dead
// network mount, so the GUI thread never makes a system call of the watcher: it only hands over
// the path and receives notices.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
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
    // are still under way are dropped. The watch holds only once the thread has added it, after
    // the folder was listed: given `listedSince`, when the reading of the listing shown began, a
    // folder written since then is told as changed once its watch holds.
    void setPath(const QString &path, std::chrono::system_clock::time_point listedSince = {});
    // Watches every folder of `folders` as one place: a change in any of them is a change; and
    // each item of `awaited` (not there yet): its folder is watched for that name alone. Folders
    // watched before and still asked for keep their watch (nothing of theirs is missed); lists
    // equal to those watched change nothing. `listedSince` as for setPath, for a new place.
    void setPaths(const QStringList &folders, const QStringList &awaited = {},
                  std::chrono::system_clock::time_point listedSince = {});
    QString path() const { return m_paths.value(0); }
    QStringList paths() const { return m_paths; }
    void setMergeInterval(int ms);
    // False when the kernel refused a watch (no such folder, too many watches). A refused watch
    // is tried again after RetryMs (then less often) until it holds; it then tells a change,
    // since anything may have changed meanwhile. Known once watchStarted() has been emitted.
    bool isWatching() const { return m_watching; }
    static constexpr int RetryMs = 1000;

Q_SIGNALS:
    // Something in the folder changed, the folder itself was removed or moved, or the kernel's
    // queue overflowed (then anything may have changed).
    void changed();
    // The thread has tried to add the watches for the current paths (again after a retry that
    // made every watch hold): ok when all hold.
    void watchStarted(bool ok);

private:
    struct Shared;
    void deliver(quint64 generation, int kind);

    std::shared_ptr<Shared> m_shared;
    QStringList m_paths;
    quint64 m_generation = 0;
    bool m_watching = false;
};

// Tells the GUI thread when the table of mounted file systems changes (a volume mounted or
// unmounted), heard from the kernel's mount table in the event loop of the thread that made it.
class MountWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MountWatcher(QObject *parent = nullptr);
    ~MountWatcher() override;

Q_SIGNALS:
    void mountsChanged();

private:
    int m_mountInfoFd = -1;
};

} // namespace qb
