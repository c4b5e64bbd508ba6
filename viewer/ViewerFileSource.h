// SPDX-License-Identifier: GPL-3.0-or-later
// Read access to the file a viewer shows: positioned reads through a small block cache, never
// the whole file. The size is looked at again on demand, so that a file truncated, grown or
// replaced while shown is read as it now is; bytes that are gone simply read as absent.
#pragma once

#include <QByteArray>
#include <QString>
#include <list>
#include <memory>
#include <unordered_map>

namespace qb {

class ViewerFileSource
{
public:
    enum class OpenResult { Ok, NotFound, NotRegular, Failed };
    // The system's error number of the last open that failed (0 when it was no system error).
    int lastError() const { return m_error; }

    ViewerFileSource() = default;
    ~ViewerFileSource();
    ViewerFileSource(const ViewerFileSource &) = delete;
    ViewerFileSource &operator=(const ViewerFileSource &) = delete;

    // Opens a regular file only: a FIFO, socket or device is refused before it is opened.
    OpenResult open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    int descriptor() const { return m_fd; }

    qint64 size() const { return m_size; }
    // Looks at the file's size again; true when it changed (the cache is dropped then).
    bool refreshSize();
    // Whether the path now names another file than the one open (replaced or deleted).
    bool pathReplaced() const;

    // Up to `length` bytes from `offset`; fewer at the end of the file or when a read fails.
    QByteArray read(qint64 offset, qint64 length);
    // One byte, or -1 past the end.
    int byteAt(qint64 offset);

    static constexpr qint64 BlockSize = 64 * 1024;
    static constexpr int MaxBlocks = 48; // 3 MiB of cache

private:
    const QByteArray *block(qint64 index);

    int m_fd = -1;
    int m_error = 0; // errno of the last open that failed
    QString m_path;
    qint64 m_size = 0;
    quint64 m_device = 0, m_inode = 0;
    std::list<qint64> m_lru; // most recent first
    std::unordered_map<qint64, std::pair<QByteArray, std::list<qint64>::iterator>> m_blocks;
};

// Reads a whole range with pread, retrying short reads; what it got.
QByteArray preadRange(int fd, qint64 offset, qint64 length);
// Reads up to `length` bytes at `offset` into `into`, again after a signal or a short read; the
// count read, which is short only at the end of the file or on an error.
qint64 preadInto(int fd, char *into, qint64 offset, qint64 length);

} // namespace qb
