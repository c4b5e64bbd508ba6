// SPDX-License-Identifier: GPL-3.0-or-later
// Volume details from statvfs, mountinfo, /dev/disk and /sys.
#include "platform/VolumeDetails.h"

#include "platform/FileName.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>

namespace qb {

namespace {

// The udev link of `folder` (/dev/disk/by-label, by-uuid) that points at `device`.
QString udevLinkTo(const QString &folder, const QString &device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    // A dangling link in `folder` also has an empty canonical path, so without this return a
    // missing device would match it.
    if (target.isEmpty())
        return {};
    const QDir dir(folder);
    // QDir::System is needed because these links lead to device nodes, which QDir::Files alone
    // leaves out.
    for (const QString &name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(dir.filePath(name)).canonicalFilePath() == target)
            return decodeUdevName(name);
    }
    return {};
}

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    // sysfs ends its values with a newline; trimming lets "1\n" compare equal to "1". An
    // unreadable file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.read(64).trimmed() : QByteArray();
}

// The /sys/dev/block folder of the block device holding the mount, or empty.
QString sysBlockFolder(const QString &mountPoint)
{
    struct stat st {};
    // Major number 0 marks a file system without a single block device behind its st_dev, such as
    // tmpfs, NFS or btrfs.
    if (::stat(fileNameToBytes(mountPoint).constData(), &st) != 0 || major(st.st_dev) == 0)
        return {};
    const QString path = QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    // Resolving the link matters to the callers, which step to the parent folder: 8:1 may lead to
    // .../block/sda/sda1, whose parent is the disk sda, while the link's own parent is just
    // /sys/dev/block.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real;
}

// The order decides: network and memory file systems are settled by type before the device is
// looked at, and optical media before the removable flag, which a disc drive may set as well.
VolumeKind kindOf(const MountEntry &mount, const QString &sysFolder)
{
    if (mount.isNetwork())
        return VolumeKind::Remote;
    if (mount.fsType == QLatin1String("tmpfs") || mount.fsType == QLatin1String("ramfs"))
        return VolumeKind::RamDisk;
    if (mount.fsType == QLatin1String("iso9660") || mount.fsType == QLatin1String("udf")
        || QFileInfo(mount.source).fileName().startsWith(QLatin1String("sr")))
        return VolumeKind::CdRom;
    // With no sysfs folder, a source that is a path (btrfs on /dev/sda2) counts as fixed, and a
    // bare name such as "overlay" as unknown.
    if (sysFolder.isEmpty())
        return mount.source.startsWith(QLatin1Char('/')) ? VolumeKind::Fixed : VolumeKind::Unknown;
    // A partition's "removable" flag is its disk's: the parent folder for a partition.
    QString disk = sysFolder;
    if (!QFileInfo::exists(disk + QStringLiteral("/removable")))
        disk = QFileInfo(disk).path();
    if (readSmallFile(disk + QStringLiteral("/removable")) == "1" || mount.isRemovable())
        return VolumeKind::Removable;
    return VolumeKind::Fixed;
}

// The readings of one mount point's space: the one outstanding, and the last answer.
struct SpaceReading {
    // True from the start of a reading thread until it stores its answer; it keeps a second thread
    // from being started for the same mount point.
    bool outstanding = false;
    bool answered = false;
    // When the outstanding reading began. Waiting callers count their timeout from here, not from
    // their own arrival.
    std::chrono::steady_clock::time_point askedAt;
    std::chrono::steady_clock::time_point answeredAt;
    VolumeSpace space;
};

struct SpaceReadings {
    // Guards the map and the readings in it; it is not held while a volume is being asked.
    std::mutex mutex;
    std::condition_variable answered;
    std::map<QString, SpaceReading> byMountPoint; // entries stay where they are while others come
};

// Never destroyed: a reading held on a dead mount may answer while the program ends.
SpaceReadings &spaceReadings()
{
    static SpaceReadings *const readings = new SpaceReadings;
    return *readings;
}

void readSpaceOf(const QString &mountPoint)
{
    // Read before the lock is taken: a dead mount can block here for good, and holding the mutex
    // would stall callers asking about other volumes.
    const VolumeSpace space{totalDiskSpace(mountPoint), freeDiskSpace(mountPoint)};
    SpaceReadings &all = spaceReadings();
    {
        const std::lock_guard lock(all.mutex);
        SpaceReading &r = all.byMountPoint[mountPoint];
        r.outstanding = false;
        r.answered = true;
        r.answeredAt = std::chrono::steady_clock::now();
        r.space = space;
    }
    // One condition variable serves all mount points, so everyone is woken and checks their own
    // reading.
    all.answered.notify_all();
}

} // namespace

QString decodeUdevName(const QString &name)
{
    QByteArray out;
    const QByteArray in = name.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Two characters must follow the "\x". For "My\x20Disk" the digits "20" become byte 0x20,
        // and i moves 3 plus the loop's 1, past the whole escape. An escape whose digits do not
        // parse is copied as it stands.
        if (in.at(i) == '\\' && i + 3 < in.size() && in.at(i + 1) == 'x') {
            bool ok = false;
            const int byte = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(byte);
                i += 3;
                continue;
            }
        }
        out += in.at(i);
    }
    // Decoded once at the end because a character may span several escapes: "\xc3\xa9" is a single
    // "é".
    return QString::fromUtf8(out);
}

quint32 fileSystemFlags(const QString &fsType)
{
    constexpr quint32 posix = VolumeCaseSensitiveSearch | VolumeCasePreservedNames;
    static const QHash<QString, quint32> table = {
        {"ext2", posix | VolumePersistentAcls},
        {"ext3", posix | VolumePersistentAcls},
        {"ext4", posix | VolumePersistentAcls},
        {"xfs", posix | VolumePersistentAcls},
        {"jfs", posix | VolumePersistentAcls},
        {"tmpfs", posix | VolumePersistentAcls},
        {"btrfs", posix | VolumePersistentAcls | VolumeFileCompression},
        {"zfs", posix | VolumePersistentAcls | VolumeFileCompression},
        {"f2fs", posix | VolumePersistentAcls | VolumeFileCompression},
        {"bcachefs", posix | VolumePersistentAcls | VolumeFileCompression},
        {"overlay", posix},
        {"ramfs", posix},
        {"nfs", posix | VolumePersistentAcls},
        {"nfs4", posix | VolumePersistentAcls},
        {"squashfs", posix | VolumeIsCompressed},
        {"erofs", posix | VolumeIsCompressed},
        {"ntfs", posix | VolumeUnicodeOnDisk | VolumePersistentAcls | VolumeFileCompression},
        {"ntfs3", posix | VolumeUnicodeOnDisk | VolumePersistentAcls | VolumeFileCompression},
        {"fuseblk", VolumeCasePreservedNames | VolumeUnicodeOnDisk},
        {"vfat", VolumeCasePreservedNames | VolumeUnicodeOnDisk},
        {"exfat", VolumeCasePreservedNames | VolumeUnicodeOnDisk},
        {"cifs", VolumeCasePreservedNames | VolumeUnicodeOnDisk | VolumePersistentAcls},
        {"smb3", VolumeCasePreservedNames | VolumeUnicodeOnDisk | VolumePersistentAcls},
        {"iso9660", VolumeCaseSensitiveSearch | VolumeUnicodeOnDisk},
        {"udf", posix | VolumeUnicodeOnDisk},
    };
    // Types are matched whole, so "fuse.sshfs" is not taken for "fuseblk" and gets 0.
    return table.value(fsType, 0);
}

bool readVolumeDetails(const QString &mountPoint, VolumeDetails &out)
{
    // On failure `out` holds defaults and the mount point, nothing from an earlier call.
    out = VolumeDetails();
    out.mountPoint = mountPoint;
    MountEntry mount;
    bool found = false;
    for (const MountEntry &m : mountTable()) {
        if (m.mountPoint == mountPoint) {
            mount = m; // the last one mounted there is the one in use
            found = true;
        }
    }
    if (!found)
        return false;
    struct statvfs vfs {};
    if (::statvfs(fileNameToBytes(mountPoint).constData(), &vfs) != 0)
        return false;

    out.device = mount.source;
    out.fsType = mount.fsType;
    const QString sys = sysBlockFolder(mountPoint);
    if (!sys.isEmpty()) {
        // A partition's sysfs folder has no queue/ of its own; its disk's folder, the parent,
        // does.
        const QString disk = QFileInfo::exists(sys + QStringLiteral("/queue")) ? sys : QFileInfo(sys).path();
        const uint sector = readSmallFile(disk + QStringLiteral("/queue/logical_block_size")).toUInt();
        // An unreadable or zero size leaves the default of 512, which also keeps the division
        // below from dividing by zero.
        if (sector)
            out.bytesPerSector = sector;
    }
    if (mount.source.startsWith(QLatin1String("/dev/"))) {
        out.label = udevLinkTo(QStringLiteral("/dev/disk/by-label"), mount.source);
        out.uuid = udevLinkTo(QStringLiteral("/dev/disk/by-uuid"), mount.source);
    }
    out.kind = kindOf(mount, sys);

    // statvfs counts its blocks in f_frsize units; f_bsize stands in when that is zero.
    const quint64 block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // A 4096-byte block on 512-byte sectors gives 8. A 1024-byte block on 4096-byte sectors would
    // give 0, so it is raised to 1.
    out.sectorsPerCluster = quint32(qMax<quint64>(1, block / out.bytesPerSector));
    out.freeClusters = vfs.f_bavail;
    out.totalClusters = vfs.f_blocks;
    // f_bavail leaves out blocks reserved for root, so this can be less than totalFreeBytes, which
    // comes from f_bfree.
    out.freeBytesAvailable = qint64(vfs.f_bavail * block);
    out.totalBytes = qint64(vfs.f_blocks * block);
    out.totalFreeBytes = qint64(vfs.f_bfree * block);
    out.maxNameLength = quint32(vfs.f_namemax);
    out.flags = fileSystemFlags(mount.fsType);
    return true;
}

bool readVolumeDetailsWithin(const QString &mountPoint, VolumeDetails &out, int timeoutMs)
{
    // Shared with the thread, which may outlive this call; it also works on its own copy of the
    // mount point. A future taken from a promise, unlike one from std::async, does not block when
    // destroyed.
    auto promise = std::make_shared<std::promise<std::pair<bool, VolumeDetails>>>();
    std::future<std::pair<bool, VolumeDetails>> result = promise->get_future();
    // Detached: a dead network mount keeps its thread, never the caller.
    std::thread([promise, mountPoint] {
        VolumeDetails details;
        const bool ok = readVolumeDetails(mountPoint, details);
        promise->set_value({ok, details});
    }).detach();
    // On a timeout `out` is left untouched, whereas a reading that fails in time still overwrites
    // it.
    if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return false;
    const auto [ok, details] = result.get();
    out = details;
    return ok;
}

VolumeSpace volumeSpaceWithin(const QString &mountPoint, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    SpaceReadings &all = spaceReadings();
    std::unique_lock lock(all.mutex);
    // The reference stays valid while the wait below releases the lock: map nodes do not move, and
    // no entry is erased.
    SpaceReading &r = all.byMountPoint[mountPoint];
    const Clock::time_point now = Clock::now();
    if (r.answered && now - r.answeredAt < std::chrono::seconds(1))
        return r.space;
    if (!r.outstanding) {
        try {
            // Detached: a dead mount keeps this thread, and only this one, until it answers.
            std::thread(readSpaceOf, mountPoint).detach();
        } catch (const std::system_error &) {
            return {}; // no thread to be had now: unknown, and asked again next time
        }
        // Set after the thread has started, so a failed start does not leave the mount point
        // marked as busy. The thread cannot store its answer before this, since the lock is still
        // held.
        r.outstanding = true;
        r.askedAt = now;
    }
    // With a timeout of 200 ms, a caller arriving 150 ms after askedAt waits 50 ms more, and one
    // arriving after 500 ms does not wait.
    all.answered.wait_until(lock, r.askedAt + std::chrono::milliseconds(timeoutMs), [&r] { return !r.outstanding; });
    // While a reading is still out the result is unknown (-1), even if an older answer is stored.
    return r.outstanding ? VolumeSpace() : r.space;
}

} // namespace qb
