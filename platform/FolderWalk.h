// SPDX-License-Identifier: GPL-3.0-or-later
// Folders opened for a recursive walk: entries read by name and kind only, find data and file
// content read on demand relative to the open folder, children opened with openat without
// following links. For walks that look at many entries and need details of few (search).
#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace qb
{

// What the folder listing says an entry is, before anything else is read.
enum class WalkEntryKind { Folder, NotFolder, Unknown };

// A descriptor that closes itself.
class WalkDescriptor
{
public:
    WalkDescriptor() = default;
    explicit WalkDescriptor(int fd) : m_fd(fd) {}
    ~WalkDescriptor();
    WalkDescriptor(WalkDescriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    WalkDescriptor &operator=(WalkDescriptor &&other) noexcept;
    WalkDescriptor(const WalkDescriptor &) = delete;
    WalkDescriptor &operator=(const WalkDescriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A regular file opened for reading its content.
class WalkContentFile
{
public:
    bool isOpen() const { return m_fd.valid(); }
    // Reads up to `size` bytes; the count, 0 at the end, -1 on failure.
    qint64 read(char *data, qint64 size);

private:
    friend class WalkFolder;
    WalkDescriptor m_fd;
};

class WalkFolder
{
public:
    // Opens a folder given by the user (a link to a folder is followed: the user named it).
    // Null on failure, with the errno value in `err`.
    static std::unique_ptr<WalkFolder> openRoot(const QString &path, int *err = nullptr);
    // Opens the child folder `name` without following a link. Null on failure (errno in `err`;
    // ENOTDIR or ELOOP when the child is no folder).
    std::unique_ptr<WalkFolder> openChild(const QByteArray &name, int *err = nullptr) const;

    // Device and inode: a walk skips a folder already on its path.
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }
    // The folder carries the file system's encrypted flag.
    bool isEncrypted() const;

    // Calls `sink` with each entry's name (its bytes, NUL-terminated) and kind, "." and ".."
    // left out. `sink` returns false to stop. 0, or the errno value when reading failed.
    int readEntries(
        const std::function<bool(const char *name, qsizetype length, WalkEntryKind kind)> &sink) const;

    // The find data of the entry `name` (a link itself, not its target; `nameText` its text when
    // known already). False when it cannot
    // be read (errno in `err`: ENOENT when it vanished).
    bool findData(const QByteArray &name, FolderEntry &entry, int *err = nullptr,
                  const QString *nameText = nullptr) const;

    // Opens the entry `name` for reading when it is a regular file: never follows a link, never
    // opens (or waits on) a fifo or device. False otherwise (errno in `err`).
    bool openContent(const QByteArray &name, WalkContentFile &file, int *err = nullptr) const;

private:
    WalkFolder() = default;
    bool identify();

    WalkDescriptor m_fd;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

} // namespace qb
