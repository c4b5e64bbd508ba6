// SPDX-License-Identifier: GPL-3.0-or-later
// Linux file-system calls: getdents64/statx folder reading, statvfs, renameat2, mountinfo.
#include "platform/FileSystem.h"

#include "platform/DirentBuffer.h"
#include "platform/FileName.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeDatabase>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qb {

Q_LOGGING_CATEGORY(lcFileSystem, "qb.platform.filesystem")

namespace {

// An open file descriptor that closes itself.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QByteArray encoded(const QString &path)
{
    return fileNameToBytes(path);
}

constexpr unsigned StatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_ATIME
                               | STATX_BTIME | STATX_NLINK;

} // namespace

bool isValidUtf8Bytes(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

HRESULT hresultFromErrno(int err)
{
    switch (err) {
    case 0:
        return S_OK;
    case ENOENT:
        return E_FILE_NOT_FOUND;
    case ENOTDIR:
        return E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case EEXIST:
    case ENOTEMPTY:
        return E_FILE_EXISTS;
    case ENAMETOOLONG:
    case EINVAL:
        return E_INVALID_NAME;
    default:
        return HRESULT(0x80070000u | quint32(err & 0xFFFF)) ;
    }
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString hresultText(HRESULT hr)
{
    switch (hr) {
    case S_OK:
        return QStringLiteral("Success");
    case E_FILE_NOT_FOUND:
        return errnoText(ENOENT);
    case E_PATH_NOT_FOUND:
        return errnoText(ENOTDIR);
    case E_ACCESSDENIED:
        return errnoText(EACCES);
    case E_FILE_EXISTS:
        return errnoText(EEXIST);
    case E_INVALID_NAME:
        return QStringLiteral("Invalid name");
    case E_POINTER:
        return QStringLiteral("No item");
    case E_INVALIDARG:
        return QStringLiteral("Invalid argument");
    case E_NOTIMPL:
        return QStringLiteral("Not supported");
    default:
        if ((quint32(hr) & 0xFFFF0000u) == 0x80070000u)
            return errnoText(int(quint32(hr) & 0xFFFF));
        return QStringLiteral("Error 0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
    }
}

FILETIME fileTimeFromUnix(qint64 seconds, quint32 nanoseconds)
{
    const qint64 s = seconds + FileTimeUnixEpochSeconds;
    if (s < 0)
        return {};
    return FILETIME::fromValue(quint64(s) * 10000000ULL + nanoseconds / 100);
}

qint64 fileTimeToUnixMs(const FILETIME &ft)
{
    return qint64(ft.value() / 10000) - FileTimeUnixEpochSeconds * 1000;
}

namespace {

// Fills find data from a statx answer as the attribute mapping of this system says.
void fillFindData(const struct statx &st, const QByteArray &name, bool linkToFolder, FolderEntry &e,
                  const QString *nameText = nullptr)
{
    WIN32_FIND_DATAW &fd = e.findData;
    const mode_t mode = st.stx_mode;
    quint32 attrs = 0;
    if (!(mode & S_IWUSR))
        attrs |= FILE_ATTRIBUTE_READONLY;
    if (name.startsWith('.'))
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISDIR(mode) || linkToFolder)
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
        attrs |= FILE_ATTRIBUTE_DEVICE;
    if (S_ISREG(mode) && (st.stx_mask & STATX_BLOCKS) && st.stx_blocks * 512 < st.stx_size)
        attrs |= FILE_ATTRIBUTE_SPARSE_FILE;
    if (S_ISLNK(mode))
        attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_COMPRESSED)
        attrs |= FILE_ATTRIBUTE_COMPRESSED;
    if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_ENCRYPTED)
        attrs |= FILE_ATTRIBUTE_ENCRYPTED;
    // Attributes 0 mean "no find data" to the lists, so a plain item says NORMAL, as Windows does.
    if (attrs == 0)
        attrs = FILE_ATTRIBUTE_NORMAL;
    fd.dwFileAttributes = attrs;
    fd.setFileSize(S_ISDIR(mode) ? 0 : qint64(st.stx_size));
    fd.ftLastWriteTime = fileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    fd.ftLastAccessTime = fileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    fd.ftCreationTime = (st.stx_mask & STATX_BTIME) ? fileTimeFromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                                                    : FILETIME{};
    fd.cFileName = nameText ? *nameText : fileNameFromBytes(name);
    e.rawName = name;
    e.mode = mode;
    e.linkToFolder = linkToFolder;
}

// Stats `name` in the open folder `dirFd`; false when the entry cannot be read (errno set).
bool statEntry(int dirFd, const char *name, const QByteArray &rawName, FolderEntry &e,
               const QString *nameText = nullptr)
{
    struct statx st;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatxMask, &st) != 0)
        return false;
    bool linkToFolder = false;
    if (S_ISLNK(st.stx_mode)) {
        struct statx target;
        // A link loop or a dangling link simply is no folder.
        if (::statx(dirFd, name, AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0)
            linkToFolder = S_ISDIR(target.stx_mode);
    }
    fillFindData(st, rawName, linkToFolder, e, nameText);
    return true;
}

// One listed name and its kind as the folder gave it.
struct ListedName {
    QByteArray raw;
    unsigned char type = DT_UNKNOWN;
};

bool isLocalFileSystem(int dirFd)
{
    struct statfs fs;
    if (::fstatfs(dirFd, &fs) != 0)
        return false;
    switch (quint32(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The device a listed folder lies on, to tell the folders mounted in it.
struct FolderDevice {
    bool known = false;
    quint32 major = 0;
    quint32 minor = 0;
    // Whether the file system is a local one, whose answers without a sync are its answers
    // (network and FUSE file systems may give cached ones): -1 until asked, when a folder is
    // first listed in it. Asked before threads share it.
    mutable int local = -1;
    bool onLocalFileSystem(int dirFd) const
    {
        if (local < 0)
            local = isLocalFileSystem(dirFd) ? 1 : 0;
        return local == 1;
    }
};

FolderDevice deviceOfFolder(int dirFd)
{
    struct statx st;
    if (::statx(dirFd, "", AT_EMPTY_PATH, STATX_TYPE, &st) != 0)
        return {};
    return {true, st.stx_dev_major, st.stx_dev_minor};
}

// A folder is asked without a sync first: one on which another file system is mounted is
// described from what the kernel already knows of it, since asking that file system (a network
// or FUSE mount that stopped answering) would hold the listing of the whole parent folder. On a
// local file system that answer serves for any other folder as well. False for the entries
// still to be read.
bool statListedFolder(int dirFd, const ListedName &n, const FolderDevice &folder, FolderEntry &e)
{
    if (n.type != DT_DIR || !folder.known)
        return false;
    struct statx st;
    if (::statx(dirFd, n.raw.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, StatxMask,
                &st) != 0)
        return false;
    const bool mountPoint = st.stx_dev_major != folder.major || st.stx_dev_minor != folder.minor;
    if (!mountPoint && (!S_ISDIR(st.stx_mode) || !folder.onLocalFileSystem(dirFd)))
        return false;
    fillFindData(st, n.raw, false, e, nullptr);
    return true;
}

// The entry of one listed name; false when it vanished since the folder was read.
bool entryOfListedName(int dirFd, const ListedName &n, const FolderDevice &folder, FolderEntry &entry)
{
    if (statListedFolder(dirFd, n, folder, entry))
        return true;
    if (statEntry(dirFd, n.raw.constData(), n.raw, entry))
        return true;
    if (errno == ENOENT)
        return false;
    // Listed but not readable (a folder without search permission): keep the name.
    entry = FolderEntry{};
    entry.rawName = n.raw;
    entry.findData.cFileName = fileNameFromBytes(n.raw);
    const bool isDir = n.type == DT_DIR;
    entry.findData.dwFileAttributes = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (n.raw.startsWith('.'))
        entry.findData.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    entry.mode = isDir ? S_IFDIR : S_IFREG;
    return true;
}

} // namespace

FolderReadResult readFolder(const QString &path, bool includeHidden,
                            const std::function<bool(const FolderEntry &)> &sink)
{
    Fd dir(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        FolderReadResult result;
        result.hr = hresultFromErrno(errno);
        return result;
    }
    return readFolderAt(dir.get(), includeHidden, sink);
}

int openFolderBelow(const QString &root, const QString &relative)
{
    int fd = ::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (fd < 0)
            break;
        const int child = ::openat(fd, encoded(part).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = child;
        errno = err;
    }
    return fd;
}

FolderReadResult readFolderAt(int folderFd, bool includeHidden, const std::function<bool(const FolderEntry &)> &sink)
{
    FolderReadResult result;
    struct {
        int fd;
        int get() const { return fd; }
    } dir{folderFd};
    constexpr size_t BufferSize = 256 * 1024;
    // Buffers are kept per thread and per nesting level (a sink may read folders itself): a
    // fresh one per folder is mapped and zeroed page by page by the kernel, which costs more
    // than the reading itself when many small folders are read.
    thread_local std::vector<std::unique_ptr<char[]>> buffers;
    thread_local size_t depth = 0;
    if (buffers.size() <= depth)
        buffers.emplace_back(new char[BufferSize]);
    struct Level {
        size_t &d;
        explicit Level(size_t &v) : d(v) { ++d; }
        ~Level() { --d; }
    } level(depth);
    char *const bufferData = buffers[depth - 1].get();
    struct {
        char *p;
        char *get() const { return p; }
    } buffer{bufferData};
    FolderEntry entry;
    const FolderDevice device = deviceOfFolder(dir.get());
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir.get(), buffer.get(), BufferSize);
        if (n < 0) {
            result.hr = hresultFromErrno(errno);
            return result;
        }
        if (n == 0)
            break;
        // An entry that vanished since the folder was read is left out.
        const bool goOn = forEachListedName(buffer.get(), n, includeHidden, [&](const char *name, unsigned char type) {
            return !entryOfListedName(dir.get(), ListedName{QByteArray(name), type}, device, entry) || sink(entry);
        });
        if (!goOn)
            return result;
    }
    return result;
}


namespace {

// The names of a folder as read, in blocks of text (a million names are a million small strings
// otherwise, made and freed by one thread while others keep what they make).
class ListedNames
{
public:
    void add(const char *name, unsigned char type)
    {
        const size_t length = std::strlen(name);
        if (m_blocks.empty() || m_blockSize - m_used < length) {
            m_blockSize = std::max<size_t>(BlockSize, length);
            m_blocks.emplace_back(new char[m_blockSize]);
            m_used = 0;
        }
        char *at = m_blocks.back().get() + m_used;
        std::memcpy(at, name, length);
        m_used += length;
        m_refs.push_back(Ref{at, quint32(length), type});
    }
    size_t size() const { return m_refs.size(); }
    ListedName at(size_t index) const
    {
        const Ref &r = m_refs[index];
        return ListedName{QByteArray(r.text, qsizetype(r.length)), r.type};
    }

private:
    static constexpr size_t BlockSize = 1 << 20;
    struct Ref {
        const char *text;
        quint32 length;
        unsigned char type;
    };
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSize = 0;
    size_t m_used = 0;
    std::vector<Ref> m_refs;
};

} // namespace

FolderReadResult readFolderParallel(const QString &path, bool includeHidden, int threads,
                                    const std::function<bool(const FolderEntry &)> &sink)
{
    // Each part's entries kept until the part is whole, then handed over in order.
    std::vector<std::vector<FolderEntry>> done;
    FolderParts parts;
    parts.begin = [&](size_t count, size_t) { done.resize(count); };
    parts.take = [&](size_t part, const FolderEntry &entry) {
        done[part].push_back(entry);
        return true;
    };
    parts.partDone = [&](size_t part) {
        for (const FolderEntry &entry : done[part]) {
            if (!sink(entry))
                return false;
        }
        std::vector<FolderEntry>().swap(done[part]);
        return true;
    };
    return readFolderParallel(path, includeHidden, threads, sink, parts);
}

FolderReadResult readFolderParallel(const QString &path, bool includeHidden, int threads,
                                    const std::function<bool(const FolderEntry &)> &head, const FolderParts &parts)
{
    FolderReadResult result;
    Fd dir(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        result.hr = hresultFromErrno(errno);
        return result;
    }
    ListedNames names;
    constexpr size_t BufferSize = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[BufferSize]);
    // One buffer of names more: 1 when some were read, 0 at the end, -1 on an error (in errno).
    auto listMore = [&]() -> int {
        const long n = ::syscall(SYS_getdents64, dir.get(), buffer.get(), BufferSize);
        if (n <= 0)
            return n == 0 ? 0 : -1;
        forEachListedName(buffer.get(), n, includeHidden, [&](const char *name, unsigned char type) {
            names.add(name, type);
            return true;
        });
        return 1;
    };
    // A short head first: read by the calling thread and handed over as soon as its names are
    // known, before the rest of a big folder is listed (the first rows come quickly).
    constexpr size_t HeadSize = 512;
    int state = 1;
    while (names.size() < HeadSize && (state = listMore()) > 0) {
    }
    if (state < 0) {
        result.hr = hresultFromErrno(errno);
        return result;
    }
    const size_t headCount = std::min(names.size(), HeadSize);
    const FolderDevice device = deviceOfFolder(dir.get());
    device.onLocalFileSystem(dir.get());
    {
        FolderEntry entry;
        for (size_t i = 0; i < headCount; ++i) {
            if (entryOfListedName(dir.get(), names.at(i), device, entry) && !head(entry))
                return result;
        }
    }
    while (state > 0)
        state = listMore();
    if (state < 0) {
        // A failure midway: what was handed over stays.
        result.hr = hresultFromErrno(errno);
        return result;
    }
    buffer.reset();
    // The rest in one part per thread. The calling thread only hands the parts over: what the
    // parts' threads make stays apart from the names it read and frees.
    const size_t count = names.size();
    constexpr size_t MinPerThread = 4096;
    const size_t rest = count - headCount;
    const size_t partCount = std::max<size_t>(1, std::min<size_t>(size_t(std::max(threads, 1)), rest / MinPerThread));
    std::vector<size_t> bounds{headCount};
    for (size_t part = 1; part <= partCount; ++part)
        bounds.push_back(headCount + rest * part / partCount);
    parts.begin(partCount, rest);
    std::atomic<bool> stop{false};
    auto readPart = [&](size_t part) {
        // Each thread through a descriptor of its own: threads sharing one contend for its count.
        Fd own(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int folderFd = own.valid() ? own.get() : dir.get();
        FolderEntry entry;
        for (size_t i = bounds[part]; i < bounds[part + 1] && !stop.load(std::memory_order_relaxed); ++i) {
            if (entryOfListedName(folderFd, names.at(i), device, entry) && !parts.take(part, entry))
                stop.store(true);
        }
    };
    std::vector<std::thread> helpers;
    struct Joiner {
        std::vector<std::thread> &t;
        ~Joiner()
        {
            for (std::thread &h : t) {
                if (h.joinable())
                    h.join();
            }
        }
    } joiner{helpers};
    if (partCount == 1 && rest < MinPerThread) {
        readPart(0);
        if (!stop.load())
            parts.partDone(0);
        return result;
    }
    for (size_t part = 0; part < partCount; ++part)
        helpers.emplace_back(readPart, part);
    for (size_t part = 0; part < partCount; ++part) {
        helpers[part].join();
        if (stop.load() || !parts.partDone(part)) {
            stop.store(true);
            return result;
        }
    }
    return result;
}

bool findDataAt(int dirFd, const QByteArray &name, FolderEntry &entry, const QString *nameText)
{
    return statEntry(dirFd, name.constData(), name, entry, nameText);
}

bool findDataOfPath(const QString &path, WIN32_FIND_DATAW &out, int *err, FolderEntry *entryOut)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    const QByteArray p = encoded(clean);
    FolderEntry entry;
    const int slash = int(p.lastIndexOf('/'));
    const QByteArray name = slash >= 0 ? p.mid(slash + 1) : p;
    if (p.isEmpty() || !statEntry(AT_FDCWD, p.constData(), name.isEmpty() ? p : name, entry)) {
        if (err)
            *err = p.isEmpty() ? ENOENT : errno;
        return false;
    }
    out = entry.findData;
    if (entryOut)
        *entryOut = entry;
    return true;
}

bool findDataOfMountPoint(const QString &path, WIN32_FIND_DATAW &out)
{
    const QByteArray p = encoded(path);
    struct statx st;
    if (p.isEmpty() ||
        ::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, StatxMask, &st) != 0)
        return false;
    const int slash = int(p.lastIndexOf('/'));
    const QByteArray name = slash >= 0 && slash + 1 < p.size() ? p.mid(slash + 1) : p;
    FolderEntry entry;
    fillFindData(st, name, false, entry, nullptr);
    out = entry.findData;
    return true;
}

bool pathExists(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(encoded(path).constData(), &st) == 0;
}

bool isFolderPath(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFilePath(const QString &path)
{
    struct stat st;
    if (path.isEmpty())
        return false;
    const QByteArray p = encoded(path);
    if (::stat(p.constData(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    return ::lstat(p.constData(), &st) == 0; // a dangling link is a file of its own
}

bool isSymbolicLink(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isExecutableFile(const QString &path)
{
    struct stat st;
    const QByteArray p = encoded(path);
    return !path.isEmpty() && ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode)
           && ::access(p.constData(), X_OK) == 0;
}

int hardLinkCount(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &st) != 0)
        return 0;
    return int(st.st_nlink);
}

bool isWritableFolder(const QString &path)
{
    return isFolderPath(path) && ::access(encoded(path).constData(), W_OK | X_OK) == 0;
}

bool isReadablePath(const QString &path)
{
    return !path.isEmpty() && ::access(encoded(path).constData(), R_OK) == 0;
}

bool sameFileSystem(const QString &a, const QString &b)
{
    struct stat sa, sb;
    return !a.isEmpty() && !b.isEmpty() && ::lstat(encoded(a).constData(), &sa) == 0
           && ::lstat(encoded(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

QString symbolicLinkTarget(const QString &path)
{
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(encoded(path).constData(), buf.data(), size_t(buf.size()));
    if (n <= 0)
        return {};
    return fileNameFromBytes(buf.left(n));
}

qint64 freeDiskSpace(const QString &path)
{
    struct statvfs sv;
    // No blocks at all: a file system that keeps no count (ramfs), not a full one.
    if (path.isEmpty() || ::statvfs(encoded(path).constData(), &sv) != 0 || sv.f_blocks == 0)
        return -1;
    return qint64(sv.f_bavail) * qint64(sv.f_frsize);
}

qint64 totalDiskSpace(const QString &path)
{
    struct statvfs sv;
    if (path.isEmpty() || ::statvfs(encoded(path).constData(), &sv) != 0)
        return -1;
    return qint64(sv.f_blocks) * qint64(sv.f_frsize);
}

bool volumeAnswers(const QString &path)
{
    struct statvfs sv;
    return !path.isEmpty() && ::statvfs(encoded(path).constData(), &sv) == 0;
}

namespace {

// Whether the entry `name` of `dir` is still the placeholder `mine`, as made: nobody wrote into it.
bool stillOurPlaceholder(int dir, const char *name, const struct stat &mine)
{
    struct stat now;
    return ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == mine.st_dev
           && now.st_ino == mine.st_ino && (S_ISDIR(now.st_mode) || now.st_size == 0);
}

// Where renames cannot refuse a taken name and no hard link can be made: the name is first taken
// by an empty entry of our own, made only if the name is free (O_EXCL, mkdir), and the rename then
// replaces only that. A file another program makes there before wins the name: EEXIST.
int renameOverPlaceholder(int fromDir, const char *from, int toDir, const char *to, bool folder)
{
    if (folder && ::mkdirat(toDir, to, 0700) != 0)
        return errno;
    const int fd = folder ? ::openat(toDir, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                          : ::openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (folder)
            ::unlinkat(toDir, to, AT_REMOVEDIR); // only while empty: ours, or nobody's loss
        return err;
    }
    struct stat mine;
    const int err = ::fstat(fd, &mine) == 0 ? 0 : errno;
    ::close(fd);
    if (err)
        return err; // the placeholder stays: what it is now cannot be told
    // Written into meanwhile: that file is another program's now, and stays.
    if (!stillOurPlaceholder(toDir, to, mine))
        return EEXIST;
    if (::renameat(fromDir, from, toDir, to) == 0)
        return 0;
    const int renameErr = errno;
    if (stillOurPlaceholder(toDir, to, mine))
        ::unlinkat(toDir, to, folder ? AT_REMOVEDIR : 0);
    return renameErr;
}

} // namespace

int renameNoReplaceAt(int fromDir, const char *from, int toDir, const char *to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return err;
    // A file system without RENAME_NOREPLACE (FUSE, some network ones). A file takes its new
    // name by link(), which refuses a name taken meanwhile in the same step, and then loses the
    // old one.
    struct stat st;
    if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(fromDir, from, toDir, to, 0) == 0) {
            if (::unlinkat(fromDir, from, 0) == 0)
                return 0;
            const int unlinkErr = errno;
            ::unlinkat(toDir, to, 0); // the new name goes again: the file stays where it was
            return unlinkErr;
        }
        // Only a file system without hard links (vfat answers EPERM) goes on below.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            return errno;
    }
    return renameOverPlaceholder(fromDir, from, toDir, to, S_ISDIR(st.st_mode));
}

int renameNoReplace(const QString &from, const QString &to)
{
    return renameNoReplaceAt(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData());
}

namespace {

bool removeAt(int parentFd, const char *name, QString &failure, const QString &shownPath)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        failure = shownPath + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            failure = shownPath + QStringLiteral(": ") + errnoText(errno);
            return false;
        }
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            failure = shownPath + QStringLiteral(": ") + errnoText(errno);
            return false;
        }
        bool ok = true;
        while (dirent *d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                continue;
            ok = removeAt(::dirfd(dir), d->d_name, failure,
                          shownPath + QLatin1Char('/') + fileNameFromBytes(d->d_name, qsizetype(std::strlen(d->d_name)))) && ok;
        }
        ::closedir(dir);
        if (!ok)
            return false;
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
            failure = shownPath + QStringLiteral(": ") + errnoText(errno);
            return false;
        }
        return true;
    }
    if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT) {
        failure = shownPath + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    return true;
}

} // namespace

bool removeTree(const QString &path, QString *error)
{
    QString failure;
    const bool ok = !path.isEmpty() && removeAt(AT_FDCWD, encoded(path).constData(), failure, path);
    if (error) // read by a person: undecodable bytes shown as U+FFFD
        *error = path.isEmpty() ? QStringLiteral("No path") : displayFileName(failure);
    return ok;
}

namespace {

int copyFileData(int src, int dst)
{
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = ::read(src, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(dst, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

int copyAt(const QByteArray &from, const QByteArray &to, QString &failure)
{
    auto failed = [&](const QByteArray &which, int err) {
        failure = fileNameFromBytes(which) + QStringLiteral(": ") + errnoText(err);
        return err;
    };
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return failed(from, errno);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return failed(from, errno);
        target.truncate(n);
        return ::symlink(target.constData(), to.constData()) == 0 ? 0 : failed(to, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0)
            return failed(to, errno);
        DIR *dir = ::opendir(from.constData());
        if (!dir)
            return failed(from, errno);
        int rc = 0;
        while (dirent *d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                continue;
            rc = copyAt(from + '/' + d->d_name, to + '/' + d->d_name, failure);
            if (rc != 0)
                break;
        }
        ::closedir(dir);
        ::chmod(to.constData(), st.st_mode & 07777);
        return rc;
    }
    if (!S_ISREG(st.st_mode))
        return failed(from, EINVAL); // devices, fifos and sockets are not copied
    Fd src(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (!src.valid())
        return failed(from, errno);
    Fd dst(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!dst.valid())
        return failed(to, errno);
    if (const int rc = copyFileData(src.get(), dst.get()); rc != 0) {
        ::unlink(to.constData());
        return failed(from, rc);
    }
    ::fchmod(dst.get(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(dst.get(), times);
    return 0;
}

} // namespace

int copyTree(const QString &from, const QString &to, QString *error)
{
    QString failure;
    const int rc = copyAt(encoded(from), encoded(to), failure);
    if (error) // read by a person: undecodable bytes shown as U+FFFD
        *error = displayFileName(failure);
    return rc;
}

int createSymbolicLink(const QString &target, const QString &linkPath)
{
    return ::symlink(encoded(target).constData(), encoded(linkPath).constData()) == 0 ? 0 : errno;
}

QMimeType mimeTypeOfPath(const QString &path)
{
    static const QMimeDatabase db;
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(slash + 1);
    struct stat st;
    if (::stat(encoded(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return db.mimeTypeForName(QStringLiteral("inode/directory"));
        if (S_ISCHR(st.st_mode))
            return db.mimeTypeForName(QStringLiteral("inode/chardevice"));
        if (S_ISBLK(st.st_mode))
            return db.mimeTypeForName(QStringLiteral("inode/blockdevice"));
        if (S_ISFIFO(st.st_mode))
            return db.mimeTypeForName(QStringLiteral("inode/fifo"));
        if (S_ISSOCK(st.st_mode))
            return db.mimeTypeForName(QStringLiteral("inode/socket"));
    }
    QFile file;
    if (openFileForReading(file, path))
        return db.mimeTypeForFileNameAndData(name, &file);
    return db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QString homeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
        if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    if (!home.startsWith('/'))
        return QStringLiteral("/");
    return QDir::cleanPath(fileNameFromBytes(home));
}

QString currentFolder()
{
    QByteArray buf(4096, '\0');
    while (!::getcwd(buf.data(), size_t(buf.size()))) {
        if (errno != ERANGE || buf.size() > (1 << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
    return fileNameFromBytes(buf.constData(), qsizetype(std::strlen(buf.constData())));
}

quint32 currentUserId()
{
    return quint32(::getuid());
}

bool ensurePrivateFolder(const QString &path, quint32 mode)
{
    const QByteArray p = encoded(path);
    if (::mkdir(p.constData(), mode_t(mode)) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if (st.st_mode & 077)
        return ::chmod(p.constData(), mode_t(mode)) == 0;
    return true;
}

// ---- mount table ------------------------------------------------------------------------

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int v = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return fileNameFromBytes(out);
}

bool underFolder(const QString &path, const QString &folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool MountEntry::isNetwork() const
{
    static const QStringList types = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "davfs",
                                      "fuse.sshfs", "fuse.gvfsd-fuse", "fuse.rclone", "fuse.curlftpfs",
                                      "9p", "glusterfs", "ceph", "fuse.davfs2"};
    return types.contains(fsType);
}

bool MountEntry::isPseudo() const
{
    static const QStringList types = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2", "securityfs", "debugfs",
        "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs", "binfmt_misc",
        "nsfs", "efivarfs", "rpc_pipefs", "ramfs", "squashfs", "selinuxfs", "fuse.portal", "overlay_pseudo"};
    return types.contains(fsType);
}

bool MountEntry::isRemovable() const
{
    return underFolder(mountPoint, QStringLiteral("/media")) || underFolder(mountPoint, QStringLiteral("/run/media"));
}

bool MountEntry::isBrowsable() const
{
    if (mountPoint == QLatin1String("/"))
        return true;
    if (isNetwork())
        return false;
    const bool usersPlace = isRemovable() || underFolder(mountPoint, QStringLiteral("/mnt"));
    // A RAM disk mounted where the user mounts volumes is one of them; the system's own (/run,
    // /dev/shm, /tmp) stay out.
    if (isPseudo())
        return usersPlace && (fsType == QLatin1String("tmpfs") || fsType == QLatin1String("ramfs"));
    return mountPoint == QLatin1String("/home") || usersPlace;
}

QList<MountEntry> parseMountInfo(const QByteArray &text)
{
    // Fields: id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    QList<MountEntry> result;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const int dash = int(f.indexOf("-"));
        if (f.size() < 6 || dash < 6 || dash + 2 >= f.size())
            continue;
        MountEntry e;
        e.mountPoint = unescapeMountField(f[4]);
        e.options = QString::fromUtf8(f[5]);
        e.fsType = QString::fromUtf8(f[dash + 1]);
        e.source = unescapeMountField(f[dash + 2]);
        if (!e.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        result.append(e);
    }
    return result;
}

int readToEnd(int fd, QByteArray &content, qsizetype maxBytes)
{
    content.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (maxBytes >= 0 && content.size() + n > maxBytes)
            return EFBIG;
        content.append(chunk, n);
    }
}

namespace
{

// The mount table read last, kept until the kernel reports a change: /proc/self/mountinfo, kept
// open, polls with POLLPRI once a mount or an unmount has happened since it was last read.
class MountTableCache
{
public:
    QList<MountEntry> table()
    {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return {MountEntry{QStringLiteral("/"), QString(), QString(), QString()}};
        pollfd changed{m_fd, POLLPRI, 0};
        const bool stale = !m_read || (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)));
        if (stale) {
            QByteArray text;
            if (::lseek(m_fd, 0, SEEK_SET) == 0 && readToEnd(m_fd, text) == 0) {
                m_table = parseMountInfo(text);
                m_read = true;
            } else {
                m_read = false;
                return {MountEntry{QStringLiteral("/"), QString(), QString(), QString()}};
            }
        }
        return m_table;
    }

private:
    std::mutex m_mutex;
    int m_fd = -1; // open for the process's life
    bool m_read = false;
    QList<MountEntry> m_table;
};

} // namespace

QList<MountEntry> mountTable()
{
    static MountTableCache *cache = new MountTableCache; // never freed: asked until the very end
    return cache->table();
}

MountEntry mountOf(const QString &path)
{
    MountEntry best{QStringLiteral("/"), QString(), QString(), QString()};
    int bestLen = 0;
    for (const MountEntry &m : mountTable()) {
        const bool holds = m.mountPoint == QLatin1String("/") || path == m.mountPoint || underFolder(path, m.mountPoint);
        // The later of two entries on the same point hides the earlier one.
        if (holds && m.mountPoint.size() >= bestLen) {
            best = m;
            bestLen = int(m.mountPoint.size());
        }
    }
    return best;
}

QString mountPointOf(const QString &path)
{
    return mountOf(path).mountPoint;
}

quint64 deviceOf(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &st) != 0)
        return 0;
    return quint64(st.st_dev);
}

} // namespace qb
