// SPDX-License-Identifier: GPL-3.0-or-later
// What the program shows of a mounted volume: sizes from statvfs, the device and file-system
// type from the mount table, label and UUID as udev lists them, sector size and removability
// from /sys, and the capabilities of its file system.
#pragma once

#include <QString>

namespace qb {

enum class VolumeKind { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

// Capability bits, as a volume's file-system flags are numbered elsewhere.
enum VolumeFlag : quint32 {
    VolumeCaseSensitiveSearch = 0x1,
    VolumeCasePreservedNames = 0x2,
    VolumeUnicodeOnDisk = 0x4,
    VolumePersistentAcls = 0x8,
    VolumeFileCompression = 0x10,
    VolumeIsCompressed = 0x8000,
};

struct VolumeDetails {
    QString mountPoint;
    QString device;          // the mount's source ("/dev/sda1", "tmpfs", "server:/export")
    QString fsType;
    QString label;           // empty when udev lists none
    QString uuid;
    VolumeKind kind = VolumeKind::Unknown;
    quint32 bytesPerSector = 512;
    quint32 sectorsPerCluster = 0; // block size over sector size
    quint64 freeClusters = 0;
    quint64 totalClusters = 0;
    qint64 freeBytesAvailable = 0; // to the user
    qint64 totalBytes = 0;
    qint64 totalFreeBytes = 0;
    quint32 maxNameLength = 0;
    quint32 flags = 0;
};

// The capabilities of a file-system type (0 for an unknown one).
quint32 fileSystemFlags(const QString &fsType);
// Reads the details of the volume mounted at `mountPoint`. May block on a dead network
// mount: call it off the GUI thread, or through readVolumeDetailsWithin. False when the mount
// point is not mounted or does not answer.
bool readVolumeDetails(const QString &mountPoint, VolumeDetails &out);
// The same, giving up after `timeoutMs` (the reading thread is then left to end by itself).
bool readVolumeDetailsWithin(const QString &mountPoint, VolumeDetails &out, int timeoutMs);
// The total and free bytes (free to the user) of a volume; -1 when unknown.
struct VolumeSpace {
    qint64 totalBytes = -1;
    qint64 freeBytes = -1;
};
// The space of the volume mounted at `mountPoint`, for a caller that must never wait on a dead
// mount (the GUI thread). It is read on a thread of its own, with at most one reading outstanding
// per mount point: this waits up to `timeoutMs` for a new reading, and not at all while one has
// gone unanswered longer than that. An answer younger than a second serves again. Unknown when
// the volume does not answer.
VolumeSpace volumeSpaceWithin(const QString &mountPoint, int timeoutMs);
// A udev link name ("My\x20Disk") as text.
QString decodeUdevName(const QString &name);

} // namespace qb
