// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerFileSource.h"

#include "platform/FileName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

// Reads a viewer's file by position, in blocks held in a least-recently-used cache. open fixes the
// descriptor, size and identity of the file; read and byteAt then fetch through block, which fills
// a missing entry with preadRange and so preadInto. pread leaves the descriptor's file position
// alone. close and a size change found by refreshSize empty the cache, and the map and the recency
// list must always change together. Nothing here locks, so one object belongs to one thread at a
// time.
qint64 preadInto(int fd, char *into, qint64 offset, qint64 length)
{
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, into + got, size_t(length - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

QByteArray preadRange(int fd, qint64 offset, qint64 length)
{
    QByteArray out;
    if (fd < 0 || length <= 0 || offset < 0)
        return out;
    out.resize(length);
    // Cut to the count really read, so the unfilled rest of the buffer is not handed out.
    out.truncate(preadInto(fd, out.data(), offset, length));
    return out;
}

ViewerFileSource::~ViewerFileSource()
{
    close();
}

ViewerFileSource::OpenResult ViewerFileSource::open(const QString &path)
{
    // The former file is closed even when the new one then fails to open.
    close();
    m_error = 0;
    struct stat st {};
    const QByteArray bytes = fileNameToBytes(path);
    if (::stat(bytes.constData(), &st) != 0) {
        m_error = errno;
        // ENOTDIR means that a parent in the path is no directory, so nothing can exist under that
        // name.
        return errno == ENOENT || errno == ENOTDIR ? OpenResult::NotFound : OpenResult::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return OpenResult::NotRegular;
    // O_NONBLOCK: should the name have become a FIFO since the look above, open does not hang.
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_error = errno;
        return OpenResult::Failed;
    }
    // The name may lead to another file than at the first look, so the type, size and identity are
    // taken from the descriptor itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenResult::NotRegular;
    }
    m_fd = fd;
    m_path = path;
    m_size = st.st_size;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return OpenResult::Ok;
}

void ViewerFileSource::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_blocks.clear();
    m_lru.clear();
}

bool ViewerFileSource::refreshSize()
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    // Only the size is compared; cached blocks stay when it is unchanged.
    if (st.st_size == m_size)
        return false;
    m_size = st.st_size;
    m_blocks.clear();
    m_lru.clear();
    return true;
}

bool ViewerFileSource::pathReplaced() const
{
    if (m_fd < 0)
        return false;
    struct stat st {};
    // Any failure to look at the path counts as replaced, not just a missing name.
    if (::stat(fileNameToBytes(m_path).constData(), &st) != 0)
        return true;
    // An inode number is unique only within its device, so both are compared.
    return quint64(st.st_dev) != m_device || quint64(st.st_ino) != m_inode;
}

// The pointer holds until its entry is dropped, at the latest by close or a size change; a later
// call for an uncached block may evict it.
const QByteArray *ViewerFileSource::block(qint64 index)
{
    auto it = m_blocks.find(index);
    if (it != m_blocks.end()) {
        // splice moves the node without invalidating the iterator kept in the map.
        m_lru.splice(m_lru.begin(), m_lru, it->second.second);
        return &it->second.first;
    }
    if (qint64(m_blocks.size()) >= MaxBlocks) {
        // The map entry goes first, as its key is read from the list node removed next.
        m_blocks.erase(m_lru.back());
        m_lru.pop_back();
    }
    m_lru.push_front(index);
    auto &entry = m_blocks[index];
    entry.first = preadRange(m_fd, index * BlockSize, BlockSize);
    entry.second = m_lru.begin();
    return &entry.first;
}

QByteArray ViewerFileSource::read(qint64 offset, qint64 length)
{
    QByteArray out;
    if (m_fd < 0 || offset < 0 || length <= 0 || offset >= m_size)
        return out;
    length = std::min(length, m_size - offset);
    out.reserve(length);
    while (length > 0) {
        // 10 bytes from offset 65530 take 6 from block 0 and 4 from block 1.
        const QByteArray *b = block(offset / BlockSize);
        const qint64 inBlock = offset % BlockSize;
        if (inBlock >= b->size())
            break; // the file is shorter than it was
        const qint64 take = std::min<qint64>(length, b->size() - inBlock);
        out.append(b->constData() + inBlock, take);
        offset += take;
        length -= take;
    }
    return out;
}

int ViewerFileSource::byteAt(qint64 offset)
{
    if (m_fd < 0 || offset < 0 || offset >= m_size)
        return -1;
    const QByteArray *b = block(offset / BlockSize);
    const qint64 inBlock = offset % BlockSize;
    // The cast keeps bytes from 0x80 up positive, so that -1 can only mean no byte.
    return inBlock < b->size() ? quint8(b->at(inBlock)) : -1;
}

} // namespace qb
