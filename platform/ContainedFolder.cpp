// SPDX-License-Identifier: GPL-3.0-or-later
// Writing beneath one folder through openat2 (see ContainedFolder.h).
#include "platform/ContainedFolder.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/PartFiles.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace qb::contained
{

namespace
{

// Every step of a name from outside stays beneath the folder and passes through no link.
constexpr quint64 ResolveContained = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int openBeneath(int dirFd, const QByteArray &path, quint64 flags, quint64 mode = 0)
{
    struct open_how how = {};
    how.flags = flags | O_CLOEXEC;
    how.mode = mode;
    how.resolve = ResolveContained;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dirFd, path.constData(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return int(fd);
    }
}

// Gives the entry `from` of the folder `dir` the name `to`; what bears that name is replaced only
// when `replace`, else the naming fails with EEXIST. 0 or errno.
int nameEntry(int dir, const QByteArray &from, const QByteArray &to, bool replace)
{
    if (replace)
        return ::renameat(dir, from.constData(), dir, to.constData()) == 0 ? 0 : errno;
    return renameNoReplaceAt(dir, from.constData(), dir, to.constData());
}

QByteArray joined(const QStringList &components)
{
    QByteArray out;
    for (const QString &c : components) {
        if (!out.isEmpty())
            out += '/';
        out += fileNameToBytes(c);
    }
    return out;
}

struct timespec timeOfMs(qint64 ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000;
    if (t.tv_nsec < 0) {
        t.tv_sec -= 1;
        t.tv_nsec += 1000000000;
    }
    return t;
}

std::atomic<bool> s_unnamedPartsAllowed{true};

// An unnamed file is named through its /proc/self/fd entry (linkat with AT_EMPTY_PATH would need
// a capability); without /proc the hidden part file serves.
bool unnamedPartsUsable()
{
    static const bool procFd = ::access("/proc/self/fd", X_OK) == 0;
    return procFd && s_unnamedPartsAllowed;
}

} // namespace

void ContainedFolder::setUnnamedFilesAllowed(bool allowed)
{
    s_unnamedPartsAllowed = allowed;
}

bool ContainedFolder::isPartFileName(const QByteArray &name)
{
    return fileprim::isPartFileName(name);
}

bool splitRelativePath(const QString &relative, QStringList &components)
{
    components.clear();
    // A NUL would cut the name short on its way to the kernel.
    if (relative.startsWith(u'/') || relative.contains(QChar(0)))
        return false;
    for (const QString &c : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            components.clear();
            return false;
        }
        components << c;
    }
    return !components.isEmpty();
}

bool linkTargetStaysBeneath(const QString &linkRelative, const QByteArray &target)
{
    // A NUL would cut the target short when the link is made ("..\0x" becomes "..").
    if (target.isEmpty() || target.startsWith('/') || target.contains('\0'))
        return false;
    QStringList at;
    if (!splitRelativePath(linkRelative, at))
        return false;
    qsizetype depth = at.size() - 1; // the link's own folder
    for (const QByteArray &c : target.split('/')) {
        if (c.isEmpty() || c == ".")
            continue;
        if (c == "..") {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

quint32 creationMask()
{
    // umask() both reads and sets the mask: read it from the kernel's status of the process.
    static const quint32 mask = [] {
        QByteArray status;
        const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                status.append(buffer, n);
            ::close(fd);
        }
        const qsizetype at = status.indexOf("\nUmask:");
        if (at < 0)
            return quint32(022);
        bool ok = false;
        const quint32 m = status.mid(at + 7, status.indexOf('\n', at + 1) - at - 7).trimmed().toUInt(&ok, 8);
        return ok ? m : quint32(022);
    }();
    return mask;
}

QByteArray entryKey(const QString &relative)
{
    QStringList components;
    return splitRelativePath(relative, components) ? joined(components) : QByteArray();
}

PartFile::~PartFile()
{
    discard();
}

namespace {

bool allZero(const char *p, qint64 size)
{
    return size > 0 && p[0] == 0 && std::memcmp(p, p + 1, size_t(size - 1)) == 0;
}

} // namespace

int PartFile::takeRoom(qint64 position, qint64 size)
{
    if (!m_room || size <= 0)
        return 0;
    const qint64 end = (position + size + m_block - 1) / m_block * m_block;
    if (end <= m_countedEnd)
        return 0;
    const qint64 from = qMax(m_countedEnd, position / m_block * m_block);
    if (const int err = m_room->take(m_fd, end - from))
        return err;
    m_countedEnd = end;
    return 0;
}

int PartFile::writeFailed(int err)
{
    if (m_room)
        m_room->failed(m_fd, err);
    return err;
}

int PartFile::write(const void *data, qint64 size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        qint64 chunk = size;
        if (m_position >= m_end) {
            // Up to the next block boundary, then whole blocks: a block all of zeros is skipped.
            const qint64 toBoundary = m_block - m_position % m_block;
            chunk = qMin(size, toBoundary);
            if (chunk == m_block && allZero(p, chunk)) {
                p += chunk;
                size -= chunk;
                m_position += chunk;
                m_end = m_position;
                continue;
            }
            // Data runs are written in one call each.
            while (chunk < size && chunk + m_block <= size && !allZero(p + chunk, m_block))
                chunk += m_block;
        }
        if (const int err = takeRoom(m_position, chunk))
            return err;
        const ssize_t n = ::pwrite(m_fd, p, size_t(chunk), m_position);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return writeFailed(errno);
        }
        p += n;
        size -= n;
        m_position += n;
        m_end = qMax(m_end, m_position);
    }
    return 0;
}

int PartFile::makeSparse(qint64 dataBytes)
{
    m_sparse = true;
    const int err = fileprim::checkRoomFor(m_fd, dataBytes);
    return err ? writeFailed(err) : 0;
}

int PartFile::reserve(qint64 size)
{
    if (size <= 0 || m_sparse)
        return 0;
    if (const int err = takeRoom(0, size))
        return err;
    if (::fallocate(m_fd, 0, 0, size) == 0)
        return 0;
    const int err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL)
        return 0;
    // Blocks a failed reservation took go back; its failure is what is told either way.
    [[maybe_unused]] const int given = ::ftruncate(m_fd, 0);
    return writeFailed(err);
}

int PartFile::adoptFileLength()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return errno;
    m_end = m_position = st.st_size;
    return 0;
}

int PartFile::adoptFileByName()
{
    if (m_dirFd < 0)
        return EBADF;
    // Not blocking: a FIFO put there must not hold the caller.
    const int fd = ::openat(m_dirFd, m_partName.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_end = m_position = st.st_size;
    return 0;
}

int PartFile::nameUnnamed(bool replace)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    if (!replace) {
        // link() never replaces: a name taken meanwhile fails with EEXIST.
        return ::linkat(AT_FDCWD, self.constData(), m_dirFd, m_finalName.constData(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    }
    // An agreed overwrite: the whole file gets a hidden name, which then replaces the old one.
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        const QByteArray hidden = fileprim::partFileName(m_finalName);
        err = ::linkat(AT_FDCWD, self.constData(), m_dirFd, hidden.constData(), AT_SYMLINK_FOLLOW) == 0
                  ? 0
                  : errno;
        if (!err && ::renameat(m_dirFd, hidden.constData(), m_dirFd, m_finalName.constData()) != 0) {
            err = errno;
            ::unlinkat(m_dirFd, hidden.constData(), 0);
        }
    }
    return err;
}

int PartFile::commit(bool replace, quint32 mode, qint64 mtimeMs)
{
    if (m_fd < 0)
        return EBADF;
    int err = 0;
    if (::ftruncate(m_fd, m_end) != 0)
        err = errno;
    if (!err && ::fchmod(m_fd, mode & 0777) != 0)
        err = errno;
    if (!err && mtimeMs != NoTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, timeOfMs(mtimeMs)};
        ::futimens(m_fd, times);
    }
    // close() is where a network file system reports a failed write: it comes before any name is
    // given, so that a late failure leaves whatever bore the name as it was. A second descriptor
    // keeps the file (an unnamed one lives as long as a descriptor does) and the part's lock.
    const int kept = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0 && !err)
        err = errno;
    if (::close(m_fd) != 0 && !err)
        err = errno;
    m_fd = kept;
    if (!err)
        err = m_unnamed ? nameUnnamed(replace) : nameEntry(m_dirFd, m_partName, m_finalName, replace);
    if (err == EEXIST && !replace)
        return err; // the part stays for the question: commit(true) or discard()
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return settle(err);
}

int PartFile::copyDataTo(PartFile &other) const
{
    // The part may be open for writing only: read through a descriptor of its own.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    const int in = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 at = 0; at < m_end;) {
        const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<qint64>(buffer.size(), m_end - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        if (const int err = other.write(buffer.constData(), n))
            return err;
        at += n;
    }
    return 0;
}

quint32 PartFile::permissions() const
{
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? quint32(st.st_mode & 0777) : 0600;
}

int PartFile::settle(int err)
{
    if (err) {
        discard();
        return err;
    }
    m_committed = true;
    ::close(m_dirFd);
    m_dirFd = -1;
    return 0;
}

void PartFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_dirFd >= 0) {
        if (!m_committed && !m_partName.isEmpty())
            ::unlinkat(m_dirFd, m_partName.constData(), 0);
        ::close(m_dirFd);
    }
    m_dirFd = -1;
}

ContainedFolder::~ContainedFolder()
{
    if (m_root >= 0)
        ::close(m_root);
}

int ContainedFolder::open(const QString &root)
{
    if (m_root >= 0)
        ::close(m_root);
    m_root = openPath(root, O_PATH | O_DIRECTORY);
    if (m_root < 0)
        return errno;
    // Holes are made of whole blocks of the volume (a power of two; a page where it tells none).
    struct statvfs fs;
    m_blockSize = 4096;
    if (::fstatvfs(m_root, &fs) == 0 && fs.f_frsize >= 512 && fs.f_frsize <= (1u << 20) &&
        (fs.f_frsize & (fs.f_frsize - 1)) == 0)
        m_blockSize = qint64(fs.f_frsize);
    return 0;
}

const std::shared_ptr<fileprim::RoomWatch> &ContainedFolder::watchRoom()
{
    if (!m_room)
        m_room = std::make_shared<fileprim::RoomWatch>();
    return m_room;
}

int ContainedFolder::makeFolders(const QString &relative)
{
    QStringList components;
    if (!splitRelativePath(relative, components))
        return EXDEV;
    QStringList done;
    for (const QString &c : components) {
        done << c;
        const QByteArray path = joined(done);
        const int fd = openBeneath(m_root, path, O_PATH | O_DIRECTORY);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno != ENOENT)
            return errno;
        QByteArray name;
        const int parent = openParent(done.join(u'/'), name);
        if (parent < 0)
            return errno;
        const int made = ::mkdirat(parent, name.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
        ::close(parent);
        if (made)
            return made;
        // What now stands there must be a real folder (a link made meanwhile is refused).
        const int check = openBeneath(m_root, path, O_PATH | O_DIRECTORY);
        if (check < 0)
            return errno;
        ::close(check);
    }
    return 0;
}

int ContainedFolder::openParent(const QString &relative, QByteArray &name) const
{
    QStringList components;
    if (!splitRelativePath(relative, components)) {
        errno = EXDEV;
        return -1;
    }
    name = fileNameToBytes(components.takeLast());
    if (components.isEmpty())
        return ::fcntl(m_root, F_DUPFD_CLOEXEC, 0);
    return openBeneath(m_root, joined(components), O_PATH | O_DIRECTORY);
}

EntryState ContainedFolder::state(const QString &relative) const
{
    QByteArray name;
    const int parent = openParent(relative, name);
    if (parent < 0)
        return EntryState::None;
    struct stat st;
    const bool found = ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(parent);
    if (!found)
        return EntryState::None;
    if (S_ISREG(st.st_mode))
        return EntryState::File;
    if (S_ISDIR(st.st_mode))
        return EntryState::Folder;
    if (S_ISLNK(st.st_mode))
        return EntryState::Link;
    return EntryState::Other;
}

std::unique_ptr<PartFile> ContainedFolder::createPart(const QString &relative, int &error)
{
    return makePart(relative, false, error);
}

std::unique_ptr<PartFile> ContainedFolder::createNamedPart(const QString &relative, int &error)
{
    return makePart(relative, true, error);
}

std::unique_ptr<PartFile> ContainedFolder::makePart(const QString &relative, bool named, int &error)
{
    QByteArray name;
    const int parent = openParent(relative, name);
    if (parent < 0) {
        error = errno;
        return nullptr;
    }
    // O_PATH descriptors cannot create: reopen the folder itself for that.
    const int dir = openBeneath(parent, ".", O_RDONLY | O_DIRECTORY);
    ::close(parent);
    if (dir < 0) {
        error = errno;
        return nullptr;
    }
    removeStaleParts(dir);
    std::unique_ptr<PartFile> part(new PartFile);
    part->m_dirFd = dir;
    part->m_finalName = name;
    part->m_block = m_blockSize;
    part->m_room = m_room;
    // The lock tells a later operation that this part is being written (see removeStaleParts).
    const auto locked = [&part] {
        ::flock(part->m_fd, LOCK_EX | LOCK_NB);
        return std::move(part);
    };
    if (!named && unnamedPartsUsable()) {
        part->m_fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (part->m_fd >= 0) {
            part->m_unnamed = true;
            error = 0;
            return locked();
        }
        // File systems without unnamed files: the hidden part file below.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = errno;
            return nullptr;
        }
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        part->m_partName = fileprim::partFileName(name);
        part->m_fd = ::openat(dir, part->m_partName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (part->m_fd >= 0) {
            error = 0;
            return locked();
        }
        if (errno != EEXIST)
            break;
    }
    error = errno;
    part->m_partName.clear();
    return nullptr;
}

void ContainedFolder::removeStaleParts(int dir)
{
    struct stat self;
    if (::fstat(dir, &self) != 0 ||
        !m_cleanedFolders.insert({quint64(self.st_dev), quint64(self.st_ino)}).second)
        return;
    fileprim::removeStaleParts(dir);
}

int ContainedFolder::judgeLink(const QString &relative, const QByteArray &target,
                               const QSet<QByteArray> &linksToBe) const
{
    if (!linkTargetStaysBeneath(relative, target))
        return EXDEV;
    QStringList at;
    splitRelativePath(relative, at);
    QList<QByteArray> self;
    for (const QString &c : std::as_const(at))
        self << fileNameToBytes(c);
    QList<QByteArray> steps;
    for (const QByteArray &c : target.split('/'))
        if (!c.isEmpty() && c != ".")
            steps << c;
    // The walk starts in the link's folder; each named step must be a real entry or nothing yet.
    QList<QByteArray> walk = self.mid(0, self.size() - 1);
    for (qsizetype k = 0; k < steps.size(); ++k) {
        if (steps[k] == "..") {
            if (walk.isEmpty())
                return EXDEV;
            walk.removeLast();
            continue;
        }
        walk << steps[k];
        const QByteArray key = walk.join('/');
        const bool last = k == steps.size() - 1;
        if (linksToBe.contains(key)) {
            if (!last)
                return EXDEV;
            continue;
        }
        // A link that was there before is not ours to judge, not even as the last step.
        if (state(fileNameFromBytes(key)) == EntryState::Link)
            return EXDEV;
    }
    // The link itself, its folder or one above it: a loop.
    if (walk.size() <= self.size() && self.mid(0, walk.size()) == walk)
        return EXDEV;
    return 0;
}

int ContainedFolder::makeLink(const QString &relative, const QByteArray &target, bool replace,
                              const QSet<QByteArray> &linksToBe, qint64 mtimeMs)
{
    if (const int refused = judgeLink(relative, target, linksToBe))
        return refused;
    QByteArray name;
    const int parent = openParent(relative, name);
    if (parent < 0)
        return errno;
    const int dir = openBeneath(parent, ".", O_RDONLY | O_DIRECTORY);
    ::close(parent);
    if (dir < 0)
        return errno;
    int err = 0;
    const QByteArray temp = fileprim::partFileName(name);
    if (::symlinkat(target.constData(), dir, temp.constData()) != 0)
        err = errno;
    if (!err && mtimeMs != NoTime) {
        // The link's own time (its target's is the target's business).
        const struct timespec times[2] = {{0, UTIME_OMIT}, timeOfMs(mtimeMs)};
        ::utimensat(dir, temp.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (!err) {
        struct stat st;
        if (replace && ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            err = EISDIR;
        else
            err = nameEntry(dir, temp, name, replace);
        if (err)
            ::unlinkat(dir, temp.constData(), 0);
    }
    // Resolved now, through the links made so far: a link that leads out goes again.
    if (!err) {
        struct open_how how = {};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const QByteArray path = entryKey(relative);
        long fd;
        do
            fd = ::syscall(SYS_openat2, m_root, path.constData(), &how, sizeof how);
        while (fd < 0 && errno == EAGAIN);
        if (fd >= 0) {
            ::close(int(fd));
        } else if (errno == EXDEV) {
            ::unlinkat(dir, name.constData(), 0);
            err = EXDEV;
        }
    }
    ::close(dir);
    return err;
}

int ContainedFolder::makeHardLink(const QString &relative, const QString &existing, bool replace)
{
    QByteArray fromName;
    const int fromParent = openParent(existing, fromName);
    if (fromParent < 0)
        return errno;
    struct stat st;
    const int found = ::fstatat(fromParent, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (found || !S_ISREG(st.st_mode)) {
        ::close(fromParent);
        return found ? found : EINVAL;
    }
    QByteArray name;
    const int parent = openParent(relative, name);
    if (parent < 0) {
        const int err = errno;
        ::close(fromParent);
        return err;
    }
    const int dir = openBeneath(parent, ".", O_RDONLY | O_DIRECTORY);
    ::close(parent);
    if (dir < 0) {
        const int err = errno;
        ::close(fromParent);
        return err;
    }
    struct stat old;
    int err = 0;
    if (::fstatat(dir, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISDIR(old.st_mode) || !replace))
        err = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
    if (!err) {
        // The file keeps a lock while it bears the hidden name: no other operation takes it for
        // a part left behind.
        const int lock = openBeneath(fromParent, fromName, O_RDONLY | O_NONBLOCK);
        if (lock >= 0)
            ::flock(lock, LOCK_SH | LOCK_NB);
        const QByteArray temp = fileprim::partFileName(name);
        const auto unlock = qScopeGuard([lock] {
            if (lock >= 0)
                ::close(lock);
        });
        if (::linkat(fromParent, fromName.constData(), dir, temp.constData(), 0) == 0) {
            err = nameEntry(dir, temp, name, replace);
            if (err)
                ::unlinkat(dir, temp.constData(), 0);
        } else {
            err = -1; // no hard link here: a copy
        }
    }
    ::close(dir);
    if (err == -1) {
        err = 0;
        const int in = openBeneath(fromParent, fromName, O_RDONLY);
        if (in < 0) {
            err = errno;
        } else {
            std::unique_ptr<PartFile> part = createPart(relative, err);
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            while (part && !err) {
                const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    err = errno;
                if (n <= 0)
                    break;
                err = part->write(buffer.constData(), n);
            }
            ::close(in);
            if (part && !err)
                err = part->commit(replace, st.st_mode & 0777,
                                   qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        }
    }
    ::close(fromParent);
    return err;
}

int ContainedFolder::setFolderAttributes(const QString &relative, quint32 mode, qint64 mtimeMs,
                                         const std::function<std::optional<quint32>(int fd)> &restore)
{
    QStringList components;
    if (!splitRelativePath(relative, components))
        return EXDEV;
    const int fd = openBeneath(m_root, joined(components), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    int err = 0;
    std::optional<quint32> bits = mode & 0777;
    if (restore) {
        // Its attributes are written by a writer of the folder: the owner has that right until
        // the folder's own bits are set.
        if (::fchmod(fd, (mode & 0777) | 0700) != 0)
            err = errno;
        if (!err)
            bits = restore(fd);
    }
    if (!err && bits && ::fchmod(fd, *bits & 0777) != 0)
        err = errno;
    if (mtimeMs != NoTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, timeOfMs(mtimeMs)};
        ::futimens(fd, times);
    }
    ::close(fd);
    return err;
}

} // namespace qb::contained
