// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux calls under the file operations: entry facts that never follow links, renames that
// never replace by accident, a file copy that writes to a hidden part file and only takes the
// destination's name once the data are complete, folder creation, free space and volumes.
#pragma once

#include "platform/AskingUser.h"
#include "platform/ExtendedAttributes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace qb {
// rename() that fails with EEXIST instead of replacing; 0 or errno (platform/FileSystem.h).
int renameNoReplace(const QString &from, const QString &to);
} // namespace qb

namespace qb::fileprim {

enum class EntryKind { None, File, Folder, Symlink, Fifo, Other };

// Facts of one entry as lstat sees it: a symbolic link is described, not followed.
struct EntryInfo {
    EntryKind kind = EntryKind::None;
    qint64 size = 0;
    quint32 mode = 0;      // permission bits (07777)
    quint64 device = 0;
    quint64 inode = 0;
    quint32 owner = 0;
    qint64 allocated = 0;  // the bytes its blocks take (a file)
    bool exists() const { return kind != EntryKind::None; }
    bool isFolder() const { return kind == EntryKind::Folder; }
    bool ownerCanWrite() const { return mode & 0200; }
};

EntryInfo entryInfo(const QString &path);

// A file of fewer blocks than bytes has holes, which a copy keeps: it then writes only the
// blocks its data takes.
inline bool hasHoles(qint64 size, qint64 allocated) { return size > 0 && allocated < size; }
// Whether the open file `fd` of `size` bytes, whose file system reports no blocks for it, holds
// no data at all: only the file system's own answer (SEEK_DATA) says so. Some FUSE and network
// file systems report no blocks for files full of data.
bool holdsOnlyHoles(int fd, qint64 size);
// The bytes a copy of the file `path` takes on its volume: the blocks of its data where it has
// holes; its length where its file system reports no blocks and does not say it is all holes.
qint64 spaceACopyTakes(const QString &path, qint64 size, qint64 allocated);

// Both paths name the very same inode (an existing entry each).
bool sameEntry(const QString &a, const QString &b);

// Both paths lie on one file system; for a path that does not exist yet, its nearest existing
// parent stands for it.
bool sameVolume(const QString &a, const QString &b);

// The mount point that holds `path` (its "drive part"), without a trailing "/" except for "/".
QString volumeRoot(const QString &path);

// Bytes the calling user may still write on the volume of `path`; -1 when unknown (also on a
// volume that counts no blocks at all, as ramfs).
qint64 freeSpace(const QString &path);
// ENOSPC when the volume of the open file `fd` has room for fewer than `bytes` (in whole blocks;
// the administrator may also fill the blocks kept back for him), else 0 (also when the volume
// tells no free blocks at all, as some network and FUSE volumes do).
int checkRoomFor(int fd, qint64 bytes);
// The bytes that may still be written on the volume of the open file `fd` (the administrator may
// also fill the blocks kept back for him); -1 when the volume tells no free blocks. `blockSize`
// gets its allocation unit, `volumeSize` its whole size.
qint64 freeRoomOf(int fd, qint64 *blockSize = nullptr, qint64 *volumeSize = nullptr);

// Watches the room of the volume that a long write of unknown size fills (an extraction: a
// compressed stream tells not what it holds): the blocks taken are counted against the free room
// the volume told when last asked, and it is asked again once half of what was left beyond a
// reserve (a hundredth of the volume, at most 64 MiB) is taken, and at least every 64 MiB, so that
// the writes never reach into the reserve. Once refused, it refuses every later write.
class RoomWatch
{
public:
    // Before `bytes` more are allocated on the volume of `fd`: 0, or ENOSPC when that would leave
    // less than the reserve free.
    int take(int fd, qint64 bytes);
    // A write on the volume of `fd` failed with `error`: a full volume or quota stops the watch.
    void failed(int fd, int error);
    bool stopped() const { return m_error != 0; }
    int error() const { return m_error; } // ENOSPC or EDQUOT
    // The bytes counted, and the free room when it stopped (-1 when the volume did not tell).
    qint64 taken() const { return m_taken; }
    qint64 freeWhenStopped() const { return m_freeWhenStopped; }
    static qint64 reserveOf(qint64 volumeSize);

private:
    static constexpr qint64 LongestStep = 64 << 20;
    int m_error = 0;
    bool m_asked = false;
    qint64 m_taken = 0;
    qint64 m_sinceAsked = 0;
    qint64 m_askAfter = 0;
    qint64 m_freeWhenStopped = -1;
};

// The text of a system error number, in the user's language.
QString errorText(int error);

// rename() that replaces an existing destination file (an overwrite the user agreed to).
int renameReplace(const QString &from, const QString &to);
// Puts `from` in the place of `to` in one step, provided `to` is still the file whose
// fileIdentity was `identity` (the same device and inode) at that very step: the two are
// exchanged, the one that comes out is looked at, and another program's file that had taken the
// name meanwhile is put back. 0 when replaced (the old file is removed), ESTALE when `to` had been
// replaced (`to` is left as found), else the system's error. `from` is removed on failure, never a
// file of another program that an error left under its name. Where a volume cannot exchange
// names, a plain rename, with the look just before it.
int replaceIfStill(const QString &from, const QString &to, const QByteArray &identity);
int removeFile(const QString &path);   // unlink: files, links, fifos
int removeFolder(const QString &path); // rmdir: empty folders only

// Removes entries by name relative to a descriptor held on their folder: the entries of one
// folder cost no walk of their path each, and a folder swapped for a link meanwhile is never
// entered (the descriptor is of the folder itself, never followed). The descriptor is kept until
// an entry of another folder comes.
class FolderRemover
{
public:
    FolderRemover() = default;
    FolderRemover(const FolderRemover &) = delete;
    FolderRemover &operator=(const FolderRemover &) = delete;
    ~FolderRemover();

    int removeFile(const QString &path);   // unlinkat: files, links, fifos; 0 or errno
    int removeFolder(const QString &path); // unlinkat(AT_REMOVEDIR): empty folders only; 0 or errno

private:
    int remove(const QString &path, int flags);
    void release();

    QString m_folder;
    int m_fd = -1;
};

enum class MakeFolderResult { Created, Existed, FileInTheWay, Failed };
// Makes `path` exist as a folder with its missing parents; `error` gets errno on failure.
MakeFolderResult makeFolders(const QString &path, int *error = nullptr);

// Permission bits and access and modification times of an entry, read while it exists.
struct EntryMetadata {
    bool valid = false;
    bool isLink = false;
    quint32 mode = 0; // 07777
    quint32 uid = 0;  // the owner and group, for the set-ID rule
    quint32 gid = 0;
    qint64 atimeSec = 0, atimeNsec = 0, mtimeSec = 0, mtimeNsec = 0;
    ExtendedAttributes attributes; // not of a link
};
EntryMetadata readMetadata(const QString &path);
// Gives `path` the permission bits, access lists, extended attributes and times of `md` (times
// only for a link); 0 or errno. What the entry did not take goes to `notKept`.
int applyMetadata(const QString &path, const EntryMetadata &md, AttributesNotKept *notKept = nullptr);
// Gives `path` the permission bits and the access and modification times of `from`.
int copyMetadata(const QString &from, const QString &path);
// Adds the owner's write permission (a read-only file or folder that is to be replaced or removed).
int makeOwnerWritable(const QString &path);

// Whether a process with administrator rights could get another answer than `error` on `path`:
// only a refusal of rights (EACCES, EPERM) can change, and not for a process that has them
// already, on a read-only volume, or for an immutable or append-only item or folder.
bool elevationCouldChange(int error, const QString &path);

// Recreates the symbolic link `src` (its target text unchanged) or the fifo `src` at `dst`.
// Without `replace` it fails with EEXIST when `dst` exists; with it an existing file is replaced
// only once the new entry is complete.
int copySpecial(const QString &src, const QString &dst, bool replace);
// Makes the symbolic link `link` pointing at `target`; fails with EEXIST when `link` exists.
int makeSymlink(const QString &target, const QString &link);

// One entry of a folder listing (never followed: a link is listed as a link).
struct FolderEntry {
    QString name;
    EntryKind kind = EntryKind::None;
    qint64 size = 0;
    quint32 mode = 0;    // permission bits (07777), when `stated`
    qint64 allocated = 0; // the bytes its blocks take (a file), when `stated`
    bool stated = false; // size, mode and blocks were read (lstat)
};
// What a listing reads of each entry: its kind, size and mode (one lstat each), or only its kind
// where the folder says it (no lstat, except where the file system does not tell the kind).
enum class ListDetail { Stat, KindOnly };
// Lists `folder` without "." and ".."; calls `onEntry` for each entry until it answers false.
// Returns 0 or errno.
template <typename F> int listFolder(const QString &folder, F onEntry);
int listFolderInto(const QString &folder, QList<FolderEntry> &entries, ListDetail detail = ListDetail::Stat);
bool folderIsEmpty(const QString &folder);

// The file a failed step of a copy met: its source (a read, or a source that ended short) or its
// destination (a write, a reservation, the naming).
enum class CopySide { Source, Destination };

// One file copy. The data go to an unnamed file of the destination folder (O_TMPFILE) where the
// file system has them, else to a hidden part file there; commit() gives it the source's
// permissions and times and then the destination's name (a link of the unnamed file that fails
// when the name is taken, or a no-replace rename of the part file). Until then the destination
// name is never touched, so a cancelled or failed copy leaves the destination as it was; an
// unnamed file vanishes with its descriptor (also when the program dies), a part file is removed
// by the destructor.
class FileCopy
{
public:
    FileCopy() = default;
    FileCopy(const FileCopy &) = delete;
    FileCopy &operator=(const FileCopy &) = delete;
    ~FileCopy();

    int openSource(const QString &src);        // 0 or errno
    qint64 sourceSize() const { return m_size; }
    int createPart(const QString &dst);        // 0 or errno
    bool hasPart() const { return m_dst >= 0; }
    // Whether the data go to an unnamed file (tests).
    bool isUnnamed() const { return m_unnamed; }
    // Turns unnamed files off for this process (tests of the part-file way); true by default.
    static void setUnnamedFilesAllowed(bool allowed);
    // Makes a full disk show before any data move: reserves the source's size (fallocate) for
    // plain reads and writes, checks the free space for the kernel's copy (which fills its own
    // extents) and for a sparse source (against the blocks its data takes: its holes stay holes).
    // A file system that cannot reserve answers 0.
    int reserve();
    // Moves the next chunk; `copied` is 0 at the end of the source. Interrupted and short
    // transfers are carried on, never taken for the end. Returns 0 or errno.
    int copyChunk(qint64 &copied);
    // Finishes the part file and names it `dst`; `replace` allows an existing destination file
    // to be replaced. Fails with EIO when the copy does not hold the whole source (the bytes
    // written differ from the source's size now, and no read has said the source ended).
    // Returns 0 or errno (the part file is then removed).
    int commit(bool replace);
    void discard();
    QString partPath() const { return m_partPath; }
    // Which file the last failure came from (see CopySide).
    CopySide failedSide() const { return m_failedSide; }
    // The source ended short of the size it had when opened: another program shortened it
    // meanwhile, and commit() failed (EIO) rather than name a copy of neither state.
    bool sourceShrank() const { return m_shrank; }
    // The source's extended attributes and access lists (read when it was opened), and, after
    // commit(), those the destination did not take.
    const ExtendedAttributes &sourceAttributes() const { return m_attributes; }
    const AttributesNotKept &attributesNotKept() const { return m_attributesNotKept; }

private:
    int fromSource(int error)
    {
        m_failedSide = CopySide::Source;
        return error;
    }
    int fromDestination(int error)
    {
        m_failedSide = CopySide::Destination;
        return error;
    }
    int commitUnnamed(bool replace);
    // A new name for a whole copy beside the destination `dstPath` (see wholeCopyName).
    static QString wholeCopyBeside(const QByteArray &dstPath);
    void releaseLock();
    // Reserves what is still to be written, when the copy turns to plain reads and writes.
    int reserveRest();
    // Of a sparse source: moves both files to the next run of data (the hole before it stays a
    // hole in the copy, `skipped` its length), or to the end. 0 or errno.
    int nextDataRun(qint64 &skipped);
    bool copiedWhole() const;
    // The source's mode, owner, access list and extended attributes onto the copy.
    int settleCopy();

    int m_src = -1;
    int m_dst = -1;
    qint64 m_size = 0;
    qint64 m_allocated = 0; // the bytes the source's blocks take
    // The bytes of the source copied or skipped as holes: the position of both files.
    qint64 m_written = 0;
    bool m_sparse = false;
    qint64 m_dataEnd = 0; // of a sparse source: the end of the run of data being copied
    // The source's permission bits and times as opened: the copy gets them at commit().
    quint32 m_mode = 0;
    ItemOwners m_owners; // of the source
    ExtendedAttributes m_attributes;
    AttributesNotKept m_attributesNotKept;
    qint64 m_atimeSec = 0, m_atimeNsec = 0, m_mtimeSec = 0, m_mtimeNsec = 0;
    QByteArray m_srcPath;
    QByteArray m_dstPath;
    QString m_partPath;
    bool m_unnamed = false;
    // The kernel's copy starts with steps of FirstRangeStep; a whole step done in less than
    // QuickRangeStepNs doubles it (up to LargestRangeStep), one that takes more than
    // SlowRangeStepNs halves it: a cancel or a progress report waits at most about that long.
    static constexpr qint64 FirstRangeStep = 8 << 20;
    static constexpr qint64 LargestRangeStep = qint64(1) << 30;
    static constexpr qint64 QuickRangeStepNs = 60'000'000;
    static constexpr qint64 SlowRangeStepNs = 250'000'000;
    bool m_useCopyRange = true;
    qint64 m_rangeStep = FirstRangeStep;
    bool m_sourceEnded = false; // a plain read answered 0
    bool m_shrank = false;
    CopySide m_failedSide = CopySide::Destination;
    // A duplicate of the part file's descriptor that keeps its lock (see removeStaleParts) until
    // the part has taken its name, after the descriptor that wrote it is closed.
    int m_lockHolder = -1;
    QByteArray m_buffer;
};

// Saves `data` as the whole content of `path` (mode 0666 less the umask for a new file, the
// old mode for a replaced one): into a hidden part file beside it, every write checked and the
// whole on the disk (fsync) before it takes the name. A link is followed: the file it leads to
// is replaced. 0 or errno; on failure `path` is as it was and the part file is gone.
int writeWholeFile(const QString &path, const QByteArray &data);
// The same, with the system's reason ("No space left on device") in `error` on failure.
bool saveWholeFile(const QString &path, const QByteArray &data, QString *error);
// Writes all of `data` to the open file `fd` and waits until it is on the disk. 0 or errno.
int writeAllTo(int fd, const QByteArray &data);

// The process id.
qint64 processId();

// A new file of `folder` without a name (O_TMPFILE, mode 0600), read and write: it vanishes with
// its descriptor, also when the program dies. The descriptor, or -1 with errno (EOPNOTSUPP or
// EISDIR where the file system makes no unnamed files).
int openUnnamedFile(const QString &folder);
// Gives the unnamed file `fd` a hidden name beside `path` (".<name>.qbpart-<hex>", in
// `hidden`), from which one rename then puts it over `path`. 0 or errno.
int nameUnnamedFileBeside(int fd, const QString &path, QString &hidden);

// What tells one state of a file from another, by its name (links followed): its device, inode
// and the inode's generation (where the file system keeps one), its size, and its modification
// and change times (a file rewritten in place whose modification time was put back has a new
// change time); when the name is a symbolic link, the link's own device and inode too. Empty
// when the name does not answer a look-up.
QByteArray fileIdentity(const QString &path);

// An exclusive lock (flock) on the file a name leads to, which every instance of the program
// takes before it replaces that file by another, so that two never do it at once; held until
// destroyed. Advisory: a program that does not ask for it is not held back.
class FileReplaceLock
{
public:
    enum class State { Taken, Busy, Unavailable };
    explicit FileReplaceLock(const QString &path) : m_path(path) {}
    ~FileReplaceLock();
    FileReplaceLock(const FileReplaceLock &) = delete;
    FileReplaceLock &operator=(const FileReplaceLock &) = delete;
    // One try, without waiting: Taken (on the file the name leads to now), Busy (another holds
    // it), or Unavailable (the file cannot be opened, or its file system keeps no such locks).
    State tryTake();

private:
    QString m_path;
    int m_fd = -1;
};

// Creates a new empty file "<prefix><hex>.tmp" in `folder` exclusively with mode 0600.
QString createUniqueTempFile(const QString &folder, const QString &prefix);

// Reads a file that must be a regular file (not a link) owned by `uid` and writable by nobody
// else. `refusal` says why a file is refused. Returns false when refused or unreadable.
bool readPrivateFile(const QString &path, quint32 uid, QByteArray &content, QString *refusal);

template <typename F> int listFolder(const QString &folder, F onEntry)
{
    QList<FolderEntry> entries;
    const int err = listFolderInto(folder, entries);
    for (const FolderEntry &e : entries)
        if (!onEntry(e))
            break;
    return err;
}

} // namespace qb::fileprim
