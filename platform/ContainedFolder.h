// SPDX-License-Identifier: GPL-3.0-or-later
// Writing below one folder with names that come from outside (archive entries): every path is
// resolved by openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS from the folder, so no name, no
// "..", no absolute form and no symbolic link met on the way can reach anything outside it.
// Files are written to an unnamed file of their destination's folder (a hidden part file where
// the file system has no unnamed files, or for a writer that works by name) and take their name
// only when they are committed; a part file that is not committed is removed, an unnamed file
// vanishes with its descriptor, also when the program is killed. Hidden part files that a killed
// operation left behind are removed the first time a part is made in their folder.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace qb::fileprim
{
class RoomWatch;
}

namespace qb::contained
{

// Splits an entry path at "/" into its components, dropping empty and "." components. False (and
// no components) for an absolute path, a ".." component or a path without any component.
bool splitRelativePath(const QString &relative, QStringList &components);

// True when a symbolic link stored at `linkRelative` (below the folder) with the target text
// `target` resolves below the folder: a relative target that never climbs above the folder.
bool linkTargetStaysBeneath(const QString &linkRelative, const QByteArray &target);

// The process's file-creation mask (the bits a new file never gets).
quint32 creationMask();

// A modification time (Unix ms) that is none: the entry keeps the time its writing gave it.
// Any other value is a time, those before 1970 included.
constexpr qint64 NoTime = std::numeric_limits<qint64>::min();

// The bytes of an entry path as one key ("a//./b" and "a/b" alike); empty when refused.
QByteArray entryKey(const QString &relative);

// A file being written; see ContainedFolder::createPart().
class PartFile
{
public:
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;
    ~PartFile();

    int fd() const { return m_fd; }
    // Whether the data go to an unnamed file (no part name until committed).
    bool isUnnamed() const { return m_unnamed; }
    // Writes everything at the current position (which then moves on); 0 or errno. Whole blocks
    // of zeros (blocks of the volume) written past the data so far are left out: they stay holes,
    // which take no room, and commit() gives the file its whole length.
    int write(const void *data, qint64 size);
    // Moves the write position (a writer that comes back to fill in a header).
    void seek(qint64 position) { m_position = position; }
    qint64 position() const { return m_position; }
    // The length of the data: the end of the furthest write.
    qint64 written() const { return m_end; }
    // The file size is `size` (the space is asked for up front, so a full disk shows at once).
    // Nothing is reserved for a sparse file.
    int reserve(qint64 size);
    // The file has holes, which stay holes: only the free room for its `dataBytes` is looked at
    // (ENOSPC when the volume has less), and nothing is reserved.
    int makeSparse(qint64 dataBytes);
    // The data was written through another descriptor of the file (a writer given the path
    // "/proc/self/fd/<fd()>"): the length to keep is the file's own. 0 or errno.
    int adoptFileLength();
    // The folder the part file lies in and its name there, for a writer that works by name (a
    // part made by createNamedPart()).
    int folderFd() const { return m_dirFd; }
    const QByteArray &partName() const { return m_partName; }
    // The data was written by name by another writer, which may have put a new file in the part
    // file's place (written beside it, then renamed over it): what now bears the part name is the
    // data. Anything but a plain file there is refused (ELOOP for a link). 0 or errno.
    int adoptFileByName();
    // Gives the file `mode` (& 0777) and the modification time (Unix ms, or NoTime), cuts it to
    // what was written and names it: an existing file of that name is replaced when `replace`, else
    // the commit fails with EEXIST and the part stays, whole, for commit(true) or discard(). 0 or
    // errno; on any other failure the part file is removed. The name is given only once the data
    // are known written (close() succeeded), so a failure leaves an old file as it was.
    int commit(bool replace, quint32 mode, qint64 mtimeMs);
    void discard();
    bool committed() const { return m_committed; }
    // The permission bits the file has now (an access list written onto it sets them).
    quint32 permissions() const;
    // Writes the data written so far to `other` (at its position); 0 or errno.
    int copyDataTo(PartFile &other) const;

private:
    // Ends a commit: a failure discards the part, a success lets the folder go.
    int settle(int err);
    friend class ContainedFolder;
    PartFile() = default;
    int nameUnnamed(bool replace);
    // Counts the blocks a write of `size` bytes at `position` adds to the file with the folder's
    // room watch: 0, or its refusal.
    int takeRoom(qint64 position, qint64 size);
    int writeFailed(int err);

    bool m_unnamed = false;
    int m_dirFd = -1;
    int m_fd = -1;
    QByteArray m_partName;
    QByteArray m_finalName;
    qint64 m_position = 0;
    qint64 m_end = 0;
    bool m_committed = false;
    bool m_sparse = false;
    qint64 m_block = 4096;      // the volume's block: a block of zeros is left out whole
    qint64 m_countedEnd = 0;    // the end of the blocks counted with the room watch
    std::shared_ptr<fileprim::RoomWatch> m_room;
};

enum class EntryState { None, File, Folder, Link, Other };

class ContainedFolder
{
public:
    ContainedFolder() = default;
    ContainedFolder(const ContainedFolder &) = delete;
    ContainedFolder &operator=(const ContainedFolder &) = delete;
    ~ContainedFolder();

    // Opens the folder `root` (which must exist); 0 or errno.
    int open(const QString &root);
    bool isOpen() const { return m_root >= 0; }
    // Makes every part written from now on count its blocks with one watch of the volume's room
    // (see fileprim::RoomWatch): a write that would leave less than its reserve fails with ENOSPC.
    const std::shared_ptr<fileprim::RoomWatch> &watchRoom();
    const std::shared_ptr<fileprim::RoomWatch> &roomWatch() const { return m_room; }

    // Creates the folder `relative` with its missing parents, each step beneath the folder and
    // through no link. 0 or errno (EXDEV or ELOOP when a link or ".." stood in the way).
    int makeFolders(const QString &relative);
    // What stands at `relative` (the entry itself, a link is not followed).
    EntryState state(const QString &relative) const;
    // A new part file in the folder of `relative` (the folder must exist): an unnamed file where
    // the file system makes them; nullptr with `error`.
    std::unique_ptr<PartFile> createPart(const QString &relative, int &error);
    // The same as a hidden part file, for a writer that works by its name.
    std::unique_ptr<PartFile> createNamedPart(const QString &relative, int &error);
    // Turns unnamed files off for this process (tests of the part-file way); on by default.
    static void setUnnamedFilesAllowed(bool allowed);
    // Whether `name` is one the program gives its hidden part files (".<name>.qbpart-<hex>").
    static bool isPartFileName(const QByteArray &name);
    // Judges the link `relative` -> `target` by what it resolves to, not by its text: 0 when it may
    // be made, EXDEV when the target leaves the folder, names the link itself or a folder holding
    // it (a loop), or passes through a link, one on disk or one of `linksToBe` (entryKey()s of
    // links still to be made). Only the last step may be a link of `linksToBe`: a chain of links
    // is judged link by link.
    int judgeLink(const QString &relative, const QByteArray &target, const QSet<QByteArray> &linksToBe) const;
    // Makes the symbolic link `relative` -> `target` once judgeLink() allows it, and resolves it
    // beneath the folder once made (a link that would lead out is removed again): EXDEV when
    // refused. An existing entry is replaced only when `replace` (and never a folder). The link
    // itself gets the modification time `mtimeMs` (Unix ms) unless it is NoTime.
    int makeLink(const QString &relative, const QByteArray &target, bool replace,
                 const QSet<QByteArray> &linksToBe = {}, qint64 mtimeMs = NoTime);
    // Makes `relative` a hard link of the regular file `existing` (both beneath the folder), or a
    // copy of it where the file system links no files. 0 or errno; an existing entry is replaced
    // only when `replace` (never a folder).
    int makeHardLink(const QString &relative, const QString &existing, bool replace);
    // Sets the permission bits (& 0777) and the modification time (or NoTime) of the folder
    // `relative`, once nothing more is written into it: the bits may leave its owner no right to
    // write there. `restore`, where given, runs on the open folder first, while its owner may
    // write into it (it writes the folder's attributes and access list), and answers the bits the
    // folder is to get instead of `mode` (where a list was not kept), or none where an access
    // list it wrote gave the folder its bits.
    int setFolderAttributes(const QString &relative, quint32 mode, qint64 mtimeMs,
                            const std::function<std::optional<quint32>(int fd)> &restore = {});

private:
    // Opens the parent folder of `relative` (beneath, no links); its last component's bytes go to
    // `name`. The descriptor, or -1 with errno set.
    int openParent(const QString &relative, QByteArray &name) const;
    std::unique_ptr<PartFile> makePart(const QString &relative, bool named, int &error);
    // Removes the hidden part files that nobody writes any more from the folder `dir`, once per
    // folder for this instance.
    void removeStaleParts(int dir);

    int m_root = -1;
    qint64 m_blockSize = 4096;
    std::shared_ptr<fileprim::RoomWatch> m_room;
    std::set<std::pair<quint64, quint64>> m_cleanedFolders; // device and inode
};

} // namespace qb::contained
