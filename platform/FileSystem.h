// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux file-system calls of the program: folder reading into find data, single-item
// status, free space, renames that never replace, deletes that never follow links, the mount
// table. Everything above platform/ reaches the kernel through these.
#pragma once

#include "platform/ShellTypes.h"

#include <QByteArray>
#include <QList>
#include <QMimeType>
#include <QString>
#include <functional>

namespace qb {

// One entry of a folder as read from the kernel, with the find data the rest of the program uses.
struct FolderEntry {
    QByteArray rawName;          // the name's own bytes
    WIN32_FIND_DATAW findData;   // cFileName is rawName as text
    quint32 mode = 0;            // st_mode of the entry itself (a link is a link)
    bool linkToFolder = false;   // a symbolic link whose target is a folder
};

struct FolderReadResult {
    HRESULT hr = S_OK;           // failure to open or read the folder
};

// Reads `path` once (getdents64, then one statx per entry relative to the open folder) and calls
// `sink` for every entry except "." and "..". Entries that vanish while being read are skipped;
// hidden entries (a leading ".") are skipped unless `includeHidden`. `sink` returns false to stop.
FolderReadResult readFolder(const QString &path, bool includeHidden,
                            const std::function<bool(const FolderEntry &)> &sink);

// The same for a folder open as `folderFd` (read from where its listing stands; left open).
FolderReadResult readFolderAt(int folderFd, bool includeHidden,
                              const std::function<bool(const FolderEntry &)> &sink);

// Opens the folder `relative` ("/"-separated parts) below the folder `root` one part at a time,
// never following a link on the way, so that a path of any length is reached. The descriptor,
// or -1 with errno set.
int openFolderBelow(const QString &root, const QString &relative);

// The same for large folders: the names are read first, then the entries' status is read by up
// to `threads` threads at once (the calling thread among them); `sink` is still called on the
// calling thread, in the order of the folder, each part as soon as it is ready. Small folders
// are read as readFolder does.
FolderReadResult readFolderParallel(const QString &path, bool includeHidden, int threads,
                                    const std::function<bool(const FolderEntry &)> &sink);

// What a listing does with the entries of a large folder beyond its head, on the threads that read
// them: `begin` learns the number of parts and of entries in them (before any entry); `take` is called on each part's own
// thread, for the part's entries in order, while other parts are read at the same time; `partDone`
// is called on the calling thread, in order, once a part is whole. `take` or `partDone` returns
// false to stop.
struct FolderParts {
    std::function<void(size_t parts, size_t entries)> begin;
    std::function<bool(size_t part, const FolderEntry &)> take;
    std::function<bool(size_t part)> partDone;
};
// The same with the work on the entries shared out: `head` gets the first entries on the calling
// thread at once, `parts` the rest.
FolderReadResult readFolderParallel(const QString &path, bool includeHidden, int threads,
                                    const std::function<bool(const FolderEntry &)> &head, const FolderParts &parts);

// The find data of one item, the link itself for a symbolic link. False when it cannot be
// read; `err` then receives the errno value.
bool findDataOfPath(const QString &path, WIN32_FIND_DATAW &out, int *err = nullptr, FolderEntry *entry = nullptr);
// The find data of a mount point from what the kernel already knows of it: a file system that
// stopped answering (a dead network or FUSE server) is not asked. False when it cannot be read.
bool findDataOfMountPoint(const QString &path, WIN32_FIND_DATAW &out);
// The find data of the entry `name` of the open folder `dirFd` (the link itself for a link).
// False when it cannot be read (errno set). `nameText`, when given, is the name as text already.
bool findDataAt(int dirFd, const QByteArray &name, FolderEntry &entry, const QString *nameText = nullptr);

// Item tests that never follow a symbolic link unless they say so.
bool pathExists(const QString &path);             // anything, a dangling link included
bool isFolderPath(const QString &path);           // a folder, following links
bool isFilePath(const QString &path);             // anything that exists and is not a folder (following links)
bool isSymbolicLink(const QString &path);
bool isRegularFile(const QString &path);          // a regular file, following links (no FIFO, no device)
bool isExecutableFile(const QString &path);       // a regular file the user may execute
int hardLinkCount(const QString &path);           // 0 when it cannot be read
bool isWritableFolder(const QString &path);       // a folder the user may create items in
bool isReadablePath(const QString &path);
// True when both paths are on the same file system (false when either cannot be read).
bool sameFileSystem(const QString &a, const QString &b);
QString symbolicLinkTarget(const QString &path);  // the stored target text; empty when none

// Free bytes available to the user on the volume of `path`; -1 on failure or where the volume
// counts no blocks at all (ramfs: no figure, not full).
qint64 freeDiskSpace(const QString &path);
// Total bytes of the volume of `path`; -1 on failure.
qint64 totalDiskSpace(const QString &path);
// True when the file system at `path` answers (statvfs succeeds).
bool volumeAnswers(const QString &path);

// Moves `from` to `to` unless `to` exists (never replacing); 0 or the errno value.
int renameNoReplace(const QString &from, const QString &to);
// The same for `from` in the folder `fromDir` and `to` in `toDir` (descriptors, or AT_FDCWD).
int renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to);
// Deletes a file, link or folder tree; links are deleted as links, never followed.
bool removeTree(const QString &path, QString *error = nullptr);
// Copies a file, symbolic link or folder tree to `to`, which must not exist; links are copied
// as links, never followed. 0 or the errno value of the first failure (`error` names the item).
int copyTree(const QString &from, const QString &to, QString *error = nullptr);
// Creates a symbolic link `linkPath` that holds `target`; 0 or the errno value.
int createSymbolicLink(const QString &target, const QString &linkPath);
// Reads `fd` from where it stands to its end into `content` (replaced); 0, else the errno value of
// the read that failed, or EFBIG when it holds more than `maxBytes` (negative: no limit).
int readToEnd(int fd, QByteArray &content, qsizetype maxBytes = -1);
// The type of the item at `path` (links followed): a folder, device, fifo or socket by its kind,
// a file by its name and content, read through the name's own bytes.
QMimeType mimeTypeOfPath(const QString &path);

// The user's home folder ($HOME, else the password database's), as its bytes give it.
QString homeFolder();

// The process's current folder, as its bytes give it; empty when it cannot be read.
QString currentFolder();
// The current user's id.
quint32 currentUserId();
// Creates `path` as a folder of mode `mode` unless it exists; true when it is a folder
// afterwards that is owned by the user, is no link and that others cannot use.
bool ensurePrivateFolder(const QString &path, quint32 mode = 0700);
// True when `bytes` is well-formed UTF-8.
bool isValidUtf8Bytes(const QByteArray &bytes);
// errno text.
QString errnoText(int err);

// A mounted file system, from /proc/self/mountinfo.
struct MountEntry {
    QString mountPoint;
    QString fsType;
    QString source;
    QString options;
    bool isNetwork() const;
    bool isPseudo() const;
    // A volume that a user browses: the root, /home, and what is mounted under /media,
    // /run/media and /mnt.
    bool isBrowsable() const;
    bool isRemovable() const;  // mounted under /media or /run/media
};

QList<MountEntry> mountTable();
// Parses mountinfo text (exposed for tests).
QList<MountEntry> parseMountInfo(const QByteArray &text);
// The mount that holds `path` (the longest mount point that begins it).
MountEntry mountOf(const QString &path);
// The mount point of `path`, "/" when nothing better is known.
QString mountPointOf(const QString &path);
// The device number of `path` (0 when it cannot be read).
quint64 deviceOf(const QString &path);

} // namespace qb
