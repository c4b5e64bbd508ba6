// SPDX-License-Identifier: GPL-3.0-or-later
// Folders of a recursive walk: getdents64 for names and kinds, statx and openat relative to the
// open folder for the few entries whose details are wanted.
#include "platform/FolderWalk.h"

#include "platform/DirentBuffer.h"
#include "platform/FileName.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace qb
{

WalkDescriptor::~WalkDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

WalkDescriptor &WalkDescriptor::operator=(WalkDescriptor &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

qint64 WalkContentFile::read(char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), data, size_t(size));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

namespace
{

// O_NONBLOCK: opening never waits (a folder swapped for a fifo between listing and opening).
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

WalkEntryKind kindOfType(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return WalkEntryKind::Folder;
    case DT_UNKNOWN:
        return WalkEntryKind::Unknown;
    default:
        return WalkEntryKind::NotFolder;
    }
}

} // namespace

bool WalkFolder::identify()
{
    struct stat st;
    if (::fstat(m_fd.get(), &st) != 0)
        return false;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    return true;
}

std::unique_ptr<WalkFolder> WalkFolder::openRoot(const QString &path, int *err)
{
    std::unique_ptr<WalkFolder> folder(new WalkFolder);
    folder->m_fd = WalkDescriptor(openPath(path, FolderFlags));
    if (!folder->m_fd.valid() || !folder->identify()) {
        if (err)
            *err = errno;
        return nullptr;
    }
    return folder;
}

std::unique_ptr<WalkFolder> WalkFolder::openChild(const QByteArray &name, int *err) const
{
    std::unique_ptr<WalkFolder> folder(new WalkFolder);
    folder->m_fd = WalkDescriptor(::openat(m_fd.get(), name.constData(), FolderFlags | O_NOFOLLOW));
    if (!folder->m_fd.valid() || !folder->identify()) {
        if (err)
            *err = errno;
        return nullptr;
    }
    return folder;
}

bool WalkFolder::isEncrypted() const
{
    struct statx st;
    if (::statx(m_fd.get(), "", AT_EMPTY_PATH, STATX_TYPE, &st) != 0)
        return false;
    return st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_ENCRYPTED;
}

int WalkFolder::readEntries(const std::function<bool(const char *, qsizetype, WalkEntryKind)> &sink) const
{
    // One buffer per thread and nesting level: a sink may walk a child while its parent's
    // entries are still being read.
    constexpr size_t BufferSize = 64 * 1024;
    thread_local std::vector<std::unique_ptr<char[]>> buffers;
    thread_local size_t depth = 0;
    if (buffers.size() <= depth)
        buffers.emplace_back(new char[BufferSize]);
    struct Level {
        size_t &d;
        explicit Level(size_t &v) : d(v) { ++d; }
        ~Level() { --d; }
    } level(depth);
    char *const buffer = buffers[depth - 1].get();
    for (;;) {
        const long n = ::syscall(SYS_getdents64, m_fd.get(), buffer, BufferSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        const bool goOn = forEachListedName(buffer, n, true, [&](const char *name, unsigned char type) {
            return sink(name, qsizetype(std::strlen(name)), kindOfType(type));
        });
        if (!goOn)
            return 0;
    }
}

bool WalkFolder::findData(const QByteArray &name, FolderEntry &entry, int *err, const QString *nameText) const
{
    if (findDataAt(m_fd.get(), name, entry, nameText))
        return true;
    if (err)
        *err = errno;
    return false;
}

bool WalkFolder::openContent(const QByteArray &name, WalkContentFile &file, int *err) const
{
    // O_NONBLOCK keeps a fifo that replaced the file since it was listed from blocking the open;
    // O_NOFOLLOW refuses a link.
    WalkDescriptor fd(
        ::openat(m_fd.get(), name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        if (err)
            *err = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        if (err)
            *err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (err)
            *err = EINVAL;
        return false;
    }
    // Regular files never block; reading goes on in the ordinary mode.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    file.m_fd = std::move(fd);
    return true;
}

} // namespace qb
