// SPDX-License-Identifier: GPL-3.0-or-later
// Linux system calls under the file operations (see FileOpPrimitives.h).
#include "platform/FileOpPrimitives.h"

#include "platform/AskingUser.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/PartFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <limits>
#include <ctime>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace qb::fileprim {

namespace {

QByteArray enc(const QString &path) { return fileNameToBytes(path); }

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    if (S_ISFIFO(mode))
        return EntryKind::Fifo;
    return EntryKind::Other;
}

// The path itself when it exists, else its nearest existing parent.
QString nearestExisting(QString path)
{
    struct stat st;
    while (!path.isEmpty()) {
        if (::stat(enc(path).constData(), &st) == 0)
            return path;
        const int slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            return QStringLiteral("/");
        path.truncate(slash);
    }
    return QStringLiteral("/");
}

bool deviceOf(const QString &path, dev_t &dev)
{
    struct stat st;
    if (::stat(enc(nearestExisting(path)).constData(), &st) != 0)
        return false;
    dev = st.st_dev;
    return true;
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

EntryInfo entryInfo(const QString &path)
{
    EntryInfo info;
    struct stat st;
    if (path.isEmpty() || ::lstat(enc(path).constData(), &st) != 0)
        return info;
    info.kind = kindOf(st.st_mode);
    info.size = info.kind == EntryKind::File ? qint64(st.st_size) : 0;
    info.mode = st.st_mode & 07777;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.owner = st.st_uid;
    info.allocated = info.kind == EntryKind::File ? qint64(st.st_blocks) * 512 : 0;
    return info;
}

bool sameEntry(const QString &a, const QString &b)
{
    const EntryInfo ia = entryInfo(a), ib = entryInfo(b);
    return ia.exists() && ib.exists() && ia.device == ib.device && ia.inode == ib.inode;
}

bool sameVolume(const QString &a, const QString &b)
{
    dev_t da = 0, db = 0;
    return deviceOf(a, da) && deviceOf(b, db) && da == db;
}

QString volumeRoot(const QString &path)
{
    QString cur = nearestExisting(QDir::cleanPath(path));
    dev_t dev = 0;
    if (!deviceOf(cur, dev))
        return QStringLiteral("/");
    while (cur != QLatin1String("/")) {
        const QString up = parentOf(cur);
        dev_t upDev = 0;
        if (!deviceOf(up, upDev) || upDev != dev)
            break;
        cur = up;
    }
    return cur;
}

qint64 freeRoomOf(int fd, qint64 *blockSize, qint64 *volumeSize)
{
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) != 0 || fs.f_frsize == 0)
        return -1;
    const qint64 block = qint64(fs.f_frsize);
    if (blockSize)
        *blockSize = block;
    if (volumeSize)
        *volumeSize = qint64(fs.f_blocks) * block;
    const qint64 freeBlocks = qint64(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail);
    return freeBlocks > 0 ? freeBlocks * block : -1;
}

bool holdsOnlyHoles(int fd, qint64 size)
{
    // ENXIO: no data from the start to the end. Any other answer (data at some offset, or a file
    // system that cannot tell) counts the file as full.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const bool none = size > 0 && ::lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
    if (at >= 0)
        ::lseek(fd, at, SEEK_SET);
    return none;
}

qint64 spaceACopyTakes(const QString &path, qint64 size, qint64 allocated)
{
    if (!hasHoles(size, allocated))
        return size;
    if (allocated > 0)
        return allocated;
    // No blocks reported: all holes, or a file system that does not count its blocks.
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return size;
    const bool holes = holdsOnlyHoles(fd, size);
    ::close(fd);
    return holes ? 0 : size;
}

int checkRoomFor(int fd, qint64 bytes)
{
    qint64 block = 1;
    const qint64 free = bytes > 0 ? freeRoomOf(fd, &block) : -1;
    if (free < 0)
        return 0;
    const qint64 needed = (bytes + block - 1) / block * block;
    return free < needed ? ENOSPC : 0;
}

qint64 RoomWatch::reserveOf(qint64 volumeSize)
{
    return qBound<qint64>(0, volumeSize / 100, LongestStep);
}

int RoomWatch::take(int fd, qint64 bytes)
{
    if (m_error)
        return m_error;
    m_taken += bytes;
    m_sinceAsked += bytes;
    if (m_asked && m_sinceAsked < m_askAfter)
        return 0;
    qint64 volumeSize = 0;
    const qint64 free = freeRoomOf(fd, nullptr, &volumeSize);
    m_asked = true;
    m_sinceAsked = 0;
    if (free < 0) {
        // Not told (some network and FUSE volumes): a full volume shows as the write's failure.
        m_askAfter = LongestStep;
        return 0;
    }
    const qint64 left = free - reserveOf(volumeSize) - bytes;
    if (left < 0) {
        m_taken -= bytes;
        m_freeWhenStopped = free;
        m_error = ENOSPC;
        return m_error;
    }
    m_askAfter = qMin(left / 2, LongestStep);
    return 0;
}

void RoomWatch::failed(int fd, int error)
{
    if (m_error || (error != ENOSPC && error != EDQUOT))
        return;
    m_error = error;
    qint64 volumeSize = 0;
    const qint64 free = freeRoomOf(fd, nullptr, &volumeSize);
    m_freeWhenStopped = free >= 0 ? free : volumeSize > 0 ? 0 : -1;
}

qint64 freeSpace(const QString &path)
{
    struct statvfs vfs;
    // No blocks at all: a file system that keeps no count (ramfs), not a full one.
    if (::statvfs(enc(nearestExisting(path)).constData(), &vfs) != 0 || vfs.f_blocks == 0)
        return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

QString errorText(int error)
{
    char buf[256];
    const char *text = ::strerror_r(error, buf, sizeof buf);
    return QString::fromLocal8Bit(text);
}

int renameReplace(const QString &from, const QString &to)
{
    return ::rename(enc(from).constData(), enc(to).constData()) == 0 ? 0 : errno;
}

int removeFile(const QString &path)
{
    return ::unlink(enc(path).constData()) == 0 ? 0 : errno;
}

namespace
{

// "device:inode", as fileIdentity begins.
QByteArray deviceAndInode(const struct stat &st)
{
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

// The same of the file a path leads to; empty when it has none.
QByteArray fileOfPath(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? deviceAndInode(st) : QByteArray();
}

bool sameFile(const QByteArray &fileOf, const QByteArray &identity)
{
    return !fileOf.isEmpty() && identity.startsWith(fileOf + ':');
}

int exchangeNames(const QByteArray &a, const QByteArray &b)
{
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

} // namespace

int replaceIfStill(const QString &from, const QString &to, const QByteArray &identity)
{
    const QByteArray fromName = enc(from), toName = enc(to);
    const QByteArray ours = fileOfPath(fromName);
    const int exchanged = exchangeNames(fromName, toName);
    if (exchanged == EINVAL || exchanged == ENOSYS || exchanged == EOPNOTSUPP) {
        const int renamed = sameFile(fileOfPath(toName), identity) ? renameReplace(from, to) : ESTALE;
        if (renamed)
            ::unlink(fromName.constData());
        return renamed;
    }
    if (exchanged) {
        ::unlink(fromName.constData());
        return exchanged;
    }
    // `from` now names what `to` held a moment ago.
    if (sameFile(fileOfPath(fromName), identity)) {
        ::unlink(fromName.constData());
        return 0;
    }
    // Another program's file had taken the name: it gets it back.
    if (const int back = exchangeNames(fromName, toName))
        return back;
    if (fileOfPath(fromName) == ours)
        ::unlink(fromName.constData());
    return ESTALE;
}

int removeFolder(const QString &path)
{
    return ::rmdir(enc(path).constData()) == 0 ? 0 : errno;
}

MakeFolderResult makeFolders(const QString &path, int *error)
{
    const QString clean = QDir::cleanPath(path);
    struct stat st;
    if (::stat(enc(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? MakeFolderResult::Existed : MakeFolderResult::FileInTheWay;
    if (clean != QLatin1String("/")) {
        const MakeFolderResult up = makeFolders(parentOf(clean), error);
        if (up == MakeFolderResult::FileInTheWay || up == MakeFolderResult::Failed) {
            if (error && up == MakeFolderResult::FileInTheWay)
                *error = ENOTDIR;
            return MakeFolderResult::Failed;
        }
    }
    if (::mkdir(enc(clean).constData(), 0777) == 0) {
        settleNewEntry(enc(clean));
        return MakeFolderResult::Created;
    }
    const int err = errno;
    if (err == EEXIST && ::stat(enc(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? MakeFolderResult::Existed : MakeFolderResult::FileInTheWay;
    if (error)
        *error = err;
    return MakeFolderResult::Failed;
}

EntryMetadata readMetadata(const QString &path)
{
    EntryMetadata md;
    struct stat st;
    if (::lstat(enc(path).constData(), &st) != 0)
        return md;
    md.valid = true;
    md.isLink = S_ISLNK(st.st_mode);
    md.mode = st.st_mode & 07777;
    md.uid = st.st_uid;
    md.gid = st.st_gid;
    md.atimeSec = st.st_atim.tv_sec;
    md.atimeNsec = st.st_atim.tv_nsec;
    md.mtimeSec = st.st_mtim.tv_sec;
    md.mtimeNsec = st.st_mtim.tv_nsec;
    if (!md.isLink)
        md.attributes.readFrom(path);
    return md;
}

int applyMetadata(const QString &path, const EntryMetadata &md, AttributesNotKept *notKept)
{
    if (!md.valid)
        return EINVAL;
    const QByteArray p = enc(path);
    const struct timespec times[2] = {{time_t(md.atimeSec), long(md.atimeNsec)},
                                      {time_t(md.mtimeSec), long(md.mtimeNsec)}};
    if (md.isLink)
        return ::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    // As a file's copy (FileCopy::settleCopy()): the mode within the access list, then the list.
    if (const int err = applySourceMode(p, md.attributes.modeWithinAccessList(md.mode), {md.uid, md.gid}))
        return err;
    const AttributesNotKept refused = md.attributes.writeTo(path);
    if (notKept)
        *notKept = refused;
    return ::utimensat(AT_FDCWD, p.constData(), times, 0) == 0 ? 0 : errno;
}

int copyMetadata(const QString &from, const QString &path)
{
    const EntryMetadata md = readMetadata(from);
    return md.valid ? applyMetadata(path, md) : errno;
}

int makeOwnerWritable(const QString &path)
{
    struct stat st;
    const QByteArray p = enc(path);
    if (::lstat(p.constData(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
        return 0;
    return ::chmod(p.constData(), (st.st_mode & 07777) | S_IWUSR) == 0 ? 0 : errno;
}

namespace {
int createSpecial(const struct stat &st, const QByteArray &s, const QByteArray &d)
{
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(s.constData(), target.data(), target.size());
        if (n < 0)
            return errno;
        target.truncate(n);
        if (::symlink(target.constData(), d.constData()) != 0)
            return errno;
        settleNewEntry(d); // the link works whoever owns it
        return 0;
    }
    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(d.constData(), st.st_mode & 0777) != 0)
            return errno;
        settleNewEntry(d);
        return 0;
    }
    return ENOTSUP;
}
} // namespace

int copySpecial(const QString &src, const QString &dst, bool replace)
{
    struct stat st;
    const QByteArray s = enc(src);
    if (::lstat(s.constData(), &st) != 0)
        return errno;
    if (!replace) {
        const int err = createSpecial(st, s, enc(dst));
        if (!err)
            copyMetadata(src, dst); // times are a courtesy: the entry works without them
        return err;
    }
    const QString part = dst + QStringLiteral(".qbpart-")
                         + QString::number(QRandomGenerator::global()->generate(), 16);
    int err = createSpecial(st, s, enc(part));
    if (err)
        return err;
    copyMetadata(src, part);
    err = renameReplace(part, dst);
    if (err)
        removeFile(part);
    return err;
}

bool elevationCouldChange(int error, const QString &path)
{
    if (::geteuid() == 0 || (error != EACCES && error != EPERM))
        return false;
    QByteArray item = enc(path);
    while (item.size() > 1 && item.endsWith('/'))
        item.chop(1);
    const qsizetype slash = item.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : item.left(slash);
    struct statvfs vfs;
    if (::statvfs(folder.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return false;
    for (const QByteArray &p : {item, folder}) {
        struct statx st;
        if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, 0, &st) == 0 &&
            (st.stx_attributes_mask & st.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
            return false;
    }
    return true;
}

int makeSymlink(const QString &target, const QString &link)
{
    if (::symlink(enc(target).constData(), enc(link).constData()) != 0)
        return errno;
    settleNewEntry(enc(link));
    return 0;
}

namespace {

// The kind a folder's entry tells (no lstat), or None where it does not.
EntryKind kindOfEntry(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return EntryKind::File;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Symlink;
    case DT_FIFO:
        return EntryKind::Fifo;
    case DT_UNKNOWN:
        return EntryKind::None;
    default:
        return EntryKind::Other;
    }
}

} // namespace

int listFolderInto(const QString &folder, QList<FolderEntry> &entries, ListDetail detail)
{
    DIR *dir = ::opendir(enc(folder).constData());
    if (!dir)
        return errno;
    const int fd = ::dirfd(dir);
    errno = 0;
    while (struct dirent *de = ::readdir(dir)) {
        const char *n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        FolderEntry e;
        e.name = fileNameFromBytes(n, qsizetype(std::strlen(n)));
        if (detail == ListDetail::KindOnly)
            e.kind = kindOfEntry(de->d_type);
        struct stat st;
        if (e.kind == EntryKind::None && ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.kind = kindOf(st.st_mode);
            e.size = e.kind == EntryKind::File ? qint64(st.st_size) : 0;
            e.mode = st.st_mode & 07777;
            e.allocated = e.kind == EntryKind::File ? qint64(st.st_blocks) * 512 : 0;
            e.stated = true;
        }
        entries.append(std::move(e));
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    return err;
}

FolderRemover::~FolderRemover() { release(); }

void FolderRemover::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_folder.clear();
}

int FolderRemover::removeFile(const QString &path) { return remove(path, 0); }

int FolderRemover::removeFolder(const QString &path)
{
    const int err = remove(path, AT_REMOVEDIR);
    // A folder removed is never held on for entries of a new one of the same name.
    if (!err && m_fd >= 0 && path == m_folder)
        release();
    return err;
}

int FolderRemover::remove(const QString &path, int flags)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || slash + 1 == path.size())
        return flags ? fileprim::removeFolder(path) : fileprim::removeFile(path);
    const QStringView folder = QStringView(path).left(slash == 0 ? 1 : slash);
    if (m_fd < 0 || folder != m_folder) {
        release();
        m_fd = ::open(enc(folder.toString()).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0) // said by the call on the whole path, as without a held folder
            return flags ? fileprim::removeFolder(path) : fileprim::removeFile(path);
        m_folder = folder.toString();
    }
    const QByteArray name = fileNameToBytes(path.mid(slash + 1));
    return ::unlinkat(m_fd, name.constData(), flags) == 0 ? 0 : errno;
}

bool folderIsEmpty(const QString &folder)
{
    DIR *dir = ::opendir(enc(folder).constData());
    if (!dir)
        return true;
    bool empty = true;
    while (struct dirent *de = ::readdir(dir)) {
        const char *n = de->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

FileCopy::~FileCopy() { discard(); }

int FileCopy::openSource(const QString &src)
{
    m_srcPath = enc(src);
    // O_NOFOLLOW: the caller lists links as links; a link swapped in since then is refused.
    // O_NONBLOCK: a fifo swapped in is not waited on (and then refused as not regular).
    m_src = ::open(m_srcPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (m_src < 0)
        return errno;
    struct stat st;
    if (::fstat(m_src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_src);
        m_src = -1;
        return EINVAL;
    }
    // O_NONBLOCK stays: it has no effect on a regular file. The read-ahead hint pays only
    // beyond what the kernel reads ahead anyway.
    if (st.st_size > 256 * 1024)
        ::posix_fadvise(m_src, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_size = st.st_size;
    m_allocated = qint64(st.st_blocks) * 512;
    // Fewer blocks than bytes: holes, which the copy keeps (a disk image of 100 GiB may hold a
    // few MiB). The data is then copied a run at a time, as the file system tells the runs.
    // A file system may report no blocks for a file full of data (some FUSE and network file
    // systems): then only SEEK_DATA can say it is all holes.
    if (m_allocated == 0 && m_size > 0 && !holdsOnlyHoles(m_src, m_size))
        m_allocated = m_size;
    m_sparse = hasHoles(m_size, m_allocated);
    m_dataEnd = 0;
    m_written = 0;
    m_sourceEnded = false;
    m_shrank = false;
    m_useCopyRange = true;
    m_rangeStep = FirstRangeStep;
    m_mode = st.st_mode & 07777;
    m_owners = {quint32(st.st_uid), quint32(st.st_gid)};
    // What the copy carries besides the data and the mode (see settleCopy()).
    m_attributes.readFrom(m_src);
    m_attributesNotKept = {};
    m_atimeSec = st.st_atim.tv_sec;
    m_atimeNsec = st.st_atim.tv_nsec;
    m_mtimeSec = st.st_mtim.tv_sec;
    m_mtimeNsec = st.st_mtim.tv_nsec;
    return 0;
}

namespace {

std::atomic<bool> g_unnamedAllowed{true};

qint64 monotonicNs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// An unnamed file is named through its descriptor where linkat takes one (AT_EMPTY_PATH needs a
// capability on older kernels), else through its /proc/self/fd entry; without /proc the part
// file is used.
bool unnamedFilesUsable()
{
    static const bool procFd = ::access("/proc/self/fd", X_OK) == 0;
    return procFd && g_unnamedAllowed;
}

QByteArray fdPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// Whether linkat() takes a descriptor itself (AT_EMPTY_PATH): so for a process with the
// capability to (an administrator's), and on newer kernels for an unnamed file it made. Cleared
// the first time the /proc name succeeds where it failed: each later file then goes by /proc at
// once.
std::atomic<bool> g_linkByDescriptor{true};

// Gives the open unnamed file `fd` the name `to`, which must not exist. 0 or errno. The
// descriptor itself spares the walk of a /proc name for each file.
int linkUnnamed(int fd, const QByteArray &to)
{
    if (g_linkByDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return errno;
    }
    if (::linkat(AT_FDCWD, fdPath(fd).constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    g_linkByDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

} // namespace

void FileCopy::setUnnamedFilesAllowed(bool allowed) { g_unnamedAllowed = allowed; }

int FileCopy::createPart(const QString &dst)
{
    m_dstPath = enc(dst);
    const int slash = dst.lastIndexOf(u'/');
    const QString folder = slash <= 0 ? QStringLiteral("/") : dst.left(slash);
    m_unnamed = false;
    if (unnamedFilesUsable()) {
        m_dst = ::open(enc(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_dst >= 0) {
            m_unnamed = true;
            return 0;
        }
        // Older kernels or file systems without unnamed files: the part file below.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fromDestination(errno);
    }
    const QByteArray name = enc(dst.mid(slash + 1));
    const QByteArray folderPrefix = folder == QLatin1String("/") ? QByteArray() : enc(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_partPath = fileNameFromBytes(folderPrefix + '/' + partFileName(name));
        m_dst = ::open(enc(m_partPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_dst >= 0) {
            // Held while it is written, so that another copy into this folder never takes it
            // for one left by a copy that died (see removeStaleParts).
            ::flock(m_dst, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST) {
            const int err = errno;
            m_partPath.clear();
            return fromDestination(err);
        }
    }
    m_partPath.clear();
    return fromDestination(EEXIST);
}

int FileCopy::reserve()
{
    // Small files are not worth the extra call: a full disk shows at their first write.
    if (m_size < 1024 * 1024)
        return 0;
    // The kernel's copy writes whole extents itself, while blocks reserved ahead would have to
    // be converted as it fills them: before such a copy only the free space is looked at. The
    // blocks are reserved when the copy turns to plain reads and writes.
    // A sparse file takes what its data takes: only that is looked for, and nothing is reserved
    // (blocks reserved over its holes would be blocks taken).
    if (m_useCopyRange || m_sparse)
        return fromDestination(checkRoomFor(m_dst, m_sparse ? m_allocated : m_size));
    return reserveRest();
}

int FileCopy::reserveRest()
{
    if (m_sparse || m_size - m_written < 1024 * 1024)
        return 0;
    if (::fallocate(m_dst, 0, m_written, m_size - m_written) == 0)
        return 0;
    const int err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL)
        return 0;
    // A failed reservation may leave part of the blocks taken: give them back. The reservation's
    // failure is what is told, whether or not they came back.
    [[maybe_unused]] const int given = ::ftruncate(m_dst, m_written);
    return fromDestination(err);
}

int FileCopy::nextDataRun(qint64 &skipped)
{
    skipped = 0;
    const off_t data = ::lseek(m_src, m_written, SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) {
            // A file system that cannot tell its holes: the rest is copied whole.
            m_sparse = false;
            if (::lseek(m_src, m_written, SEEK_SET) < 0)
                return fromSource(errno);
            return ::lseek(m_dst, m_written, SEEK_SET) < 0 ? fromDestination(errno) : 0;
        }
        // No data after this point: a hole up to the source's end, which the copy gets as its
        // length alone.
        struct stat st;
        if (::fstat(m_src, &st) != 0)
            return fromSource(errno);
        if (st.st_size > m_written) {
            if (::ftruncate(m_dst, st.st_size) != 0)
                return fromDestination(errno);
            skipped = st.st_size - m_written;
            m_written = st.st_size;
        }
        m_dataEnd = m_written;
        m_sourceEnded = true;
        return 0;
    }
    const off_t hole = ::lseek(m_src, data, SEEK_HOLE);
    if (hole < 0 || ::lseek(m_src, data, SEEK_SET) < 0)
        return fromSource(errno);
    if (::lseek(m_dst, data, SEEK_SET) < 0)
        return fromDestination(errno);
    skipped = data - m_written;
    m_written = data;
    m_dataEnd = hole;
    return 0;
}

int FileCopy::copyChunk(qint64 &copied)
{
    copied = 0;
    if (m_sparse && m_written >= m_dataEnd) {
        qint64 skipped = 0;
        if (const int err = nextDataRun(skipped))
            return err;
        if (m_sourceEnded) {
            copied = skipped;
            return 0;
        }
        // An empty run (the source changed meanwhile): the rest is copied whole.
        if (m_written >= m_dataEnd)
            m_sparse = false;
        const int err = copyChunk(copied);
        copied += skipped;
        return err;
    }
    // Within a run of data of a sparse file, no byte of the hole after it is read.
    const qint64 runLeft = m_sparse ? m_dataEnd - m_written : std::numeric_limits<qint64>::max();
    if (m_useCopyRange) {
        // Large steps keep the kernel doing the work; each step is a point to check for cancel
        // and to report progress, so a step grows only while the disks make it quick.
        const qint64 started = monotonicNs();
        ssize_t n;
        do {
            n = ::copy_file_range(m_src, nullptr, m_dst, nullptr, size_t(std::min(m_rangeStep, runLeft)), 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            copied = n;
            m_written += n;
            const qint64 took = monotonicNs() - started;
            if (n == m_rangeStep && took < QuickRangeStepNs)
                m_rangeStep = std::min(m_rangeStep * 2, LargestRangeStep);
            else if (took > SlowRangeStepNs)
                m_rangeStep = std::max(m_rangeStep / 2, FirstRangeStep);
            return 0;
        }
        if (n == 0 && m_written > 0 && m_written == m_size) {
            // All the bytes the source held when opened, and nothing more now: its end.
            m_sourceEnded = true;
            return 0;
        }
        // The destination's own refusals are its own. Any other error may come from either file:
        // plain reads and writes take over from the same point and meet it on its side.
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            return fromDestination(errno);
        // An error that says this pair of file systems wants plain reads and writes, or no byte
        // moved: only a plain read that answers 0 tells the end of the source for sure (some file
        // systems answer 0 here for data they do hold).
        m_useCopyRange = false;
        if (const int err = reserveRest())
            return err;
    }
    if (m_buffer.isEmpty())
        m_buffer.resize(256 * 1024);
    ssize_t n;
    do {
        n = ::read(m_src, m_buffer.data(), size_t(std::min<qint64>(m_buffer.size(), runLeft)));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return fromSource(errno);
    if (n == 0) {
        m_sourceEnded = true;
        return 0;
    }
    qint64 written = 0;
    while (written < n) {
        const ssize_t w = ::write(m_dst, m_buffer.constData() + written, n - written);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return fromDestination(errno);
        }
        if (w == 0)
            return fromDestination(EIO); // no progress: never spin on a file that takes nothing
        written += w;
    }
    copied = n;
    m_written += n;
    return 0;
}

int FileCopy::settleCopy()
{
    // The mode first, narrowed to what the source's access list grants: a destination that
    // cannot hold the list then gives nobody more than the source did. Setting the list then
    // gives the mode what the source's shows.
    const int slash = m_dstPath.lastIndexOf('/');
    const int err = settleNewFile(m_dst, slash <= 0 ? QByteArray("/") : m_dstPath.left(slash),
                                  m_attributes.modeWithinAccessList(m_mode), m_owners);
    if (!err)
        m_attributesNotKept = m_attributes.writeTo(m_dst);
    return err;
}

bool FileCopy::copiedWhole() const
{
    if (m_sourceEnded)
        return true;
    struct stat st;
    return m_src >= 0 && ::fstat(m_src, &st) == 0 && st.st_size == m_written;
}

int FileCopy::commit(bool replace)
{
    // Whatever ended the copy loop, a file is named only when it holds all of its source: up to
    // where the source ended, and not less than it held when opened (a source shortened meanwhile
    // would give a copy of neither state).
    int err = 0;
    if (!copiedWhole()) {
        err = fromSource(EIO);
    } else if (m_written < m_size) {
        m_shrank = true;
        err = fromSource(EIO);
    }
    if (!err)
        err = fromDestination(settleCopy());
    if (!err) {
        const struct timespec times[2] = {{time_t(m_atimeSec), long(m_atimeNsec)},
                                          {time_t(m_mtimeSec), long(m_mtimeNsec)}};
        ::futimens(m_dst, times);
    }
    if (m_unnamed && !err)
        return commitUnnamed(replace);
    // The part file stays locked until it has its name, past the close of the descriptor that
    // wrote it.
    if (!err)
        m_lockHolder = ::fcntl(m_dst, F_DUPFD_CLOEXEC, 0);
    // close() is where a network file system reports a failed write: it must succeed.
    if (::close(m_dst) != 0 && !err)
        err = fromDestination(errno);
    m_dst = -1;
    if (!err && replace) {
        // Complete now: under a name that says so, so that a copy killed before the next step
        // leaves a file that is known whole (see removeStaleParts).
        const QString whole = wholeCopyBeside(m_dstPath);
        err = fromDestination(renameNoReplace(m_partPath, whole));
        if (!err)
            m_partPath = whole;
    }
    if (!err)
        err = fromDestination(replace ? renameReplace(m_partPath, fileNameFromBytes(m_dstPath))
                                      : renameNoReplace(m_partPath, fileNameFromBytes(m_dstPath)));
    if (err)
        discard();
    else
        m_partPath.clear();
    releaseLock();
    if (m_src >= 0)
        ::close(m_src);
    m_src = -1;
    return err;
}

int FileCopy::commitUnnamed(bool replace)
{
    // close() is where a network file system reports a failed write: it comes before any name is
    // given, so that a late failure leaves whatever bore the name as it was. A second descriptor
    // keeps the unnamed file meanwhile.
    const int kept = ::fcntl(m_dst, F_DUPFD_CLOEXEC, 0);
    int err = kept < 0 ? errno : 0;
    if (::close(m_dst) != 0 && !err)
        err = errno;
    m_dst = kept;
    if (err) {
        fromDestination(err);
    } else if (!replace) {
        // link() never replaces: a name taken meanwhile fails with EEXIST.
        err = fromDestination(linkUnnamed(m_dst, m_dstPath));
    } else {
        // An agreed overwrite: the complete file gets a hidden name, which then replaces the old.
        // Locked meanwhile, as a part file is (see removeStaleParts).
        ::flock(m_dst, LOCK_EX | LOCK_NB);
        err = EEXIST;
        for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
            const QByteArray hidden = enc(wholeCopyBeside(m_dstPath));
            err = linkUnnamed(m_dst, hidden);
            if (!err) {
                err = ::rename(hidden.constData(), m_dstPath.constData()) == 0 ? 0 : errno;
                if (err)
                    ::unlink(hidden.constData());
            }
        }
        fromDestination(err);
    }
    if (m_dst >= 0)
        ::close(m_dst);
    m_dst = -1;
    m_unnamed = false;
    if (m_src >= 0)
        ::close(m_src);
    m_src = -1;
    return err;
}

QString FileCopy::wholeCopyBeside(const QByteArray &dstPath)
{
    const int slash = dstPath.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : dstPath.left(slash);
    return fileNameFromBytes(folder + '/' + wholeCopyName(dstPath.mid(slash + 1)));
}

void FileCopy::releaseLock()
{
    if (m_lockHolder >= 0)
        ::close(m_lockHolder);
    m_lockHolder = -1;
}

void FileCopy::discard()
{
    releaseLock();
    if (m_dst >= 0)
        ::close(m_dst); // an unnamed file is gone with it
    m_dst = -1;
    m_unnamed = false;
    if (!m_partPath.isEmpty())
        ::unlink(enc(m_partPath).constData());
    m_partPath.clear();
    if (m_src >= 0)
        ::close(m_src);
    m_src = -1;
}

namespace {

// Where a save of `path` lands: the file a link leads to, as an editor saving through it would.
QByteArray savedFileTarget(const QString &path)
{
    const QByteArray bytes = enc(path);
    struct stat st;
    if (::lstat(bytes.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return bytes;
    char resolved[PATH_MAX];
    return ::realpath(bytes.constData(), resolved) ? QByteArray(resolved) : bytes;
}

// Writes all of `data` to `fd`; 0 or errno. A write that takes nothing is a full volume.
int writeEveryByte(int fd, const QByteArray &data)
{
    for (qint64 done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

void syncFolderOfSaved(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the new name lasting is a bonus: the content is already on the disk
        ::close(fd);
    }
}

} // namespace

int writeWholeFile(const QString &path, const QByteArray &data)
{
    const QByteArray target = savedFileTarget(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray name = target.mid(slash + 1).left(200);
    struct stat old;
    const bool replacing = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // What a save killed before its rename left: a whole copy of an earlier content, at times a
    // private one.
    removeStalePartsOf(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray part =
            folder + '.' + name + ".qbpart-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        // The content of a file replaced is readable by nobody else until it has that file's mode.
        const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        ::flock(fd, LOCK_EX | LOCK_NB); // a writer's part: not stale (see removeStaleParts)
        int err = writeEveryByte(fd, data);
        if (!err && replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
            err = errno;
        if (!err && ::fsync(fd) != 0)
            err = errno;
        if (::close(fd) != 0 && !err)
            err = errno;
        if (!err && ::rename(part.constData(), target.constData()) != 0)
            err = errno;
        if (err)
            ::unlink(part.constData());
        else
            syncFolderOfSaved(target);
        return err;
    }
    return EEXIST;
}

bool saveWholeFile(const QString &path, const QByteArray &data, QString *error)
{
    const int err = writeWholeFile(path, data);
    if (err && error)
        *error = errorText(err);
    return err == 0;
}

int writeAllTo(int fd, const QByteArray &data)
{
    int err = writeEveryByte(fd, data);
    if (!err && ::fsync(fd) != 0)
        err = errno;
    return err;
}

qint64 processId() { return qint64(::getpid()); }

int openUnnamedFile(const QString &folder)
{
    return ::open(enc(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

int nameUnnamedFileBeside(int fd, const QString &path, QString &hidden)
{
    const QByteArray target = enc(path);
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1).left(200);
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        const QByteArray beside = folder + (slash == 0 ? "" : "/") + "." + name + ".qbpart-" +
                                  QByteArray::number(QRandomGenerator::global()->generate(), 16);
        err = linkUnnamed(fd, beside);
        if (!err)
            hidden = fileNameFromBytes(beside);
    }
    return err;
}

namespace {

// The inode's generation, which tells a new file from an old one that had its inode number;
// empty where the file system keeps none (or the file cannot be opened).
QByteArray inodeGeneration(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    int generation = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
    ::close(fd);
    return known ? QByteArray::number(uint(generation)) : QByteArray();
}

QByteArray timeText(const struct timespec &t)
{
    return QByteArray::number(qlonglong(t.tv_sec)) + '.' + QByteArray::number(qlonglong(t.tv_nsec));
}

} // namespace

QByteArray fileIdentity(const QString &path)
{
    const QByteArray name = enc(path);
    struct stat st;
    struct stat self;
    if (::stat(name.constData(), &st) != 0 || ::lstat(name.constData(), &self) != 0)
        return {};
    QByteArray identity = deviceAndInode(st) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
                          timeText(st.st_mtim) + ':' + timeText(st.st_ctim);
    // Only a regular file is opened for it: opening a FIFO would wait for its writer.
    if (S_ISREG(st.st_mode))
        identity += ":gen:" + inodeGeneration(name);
    if (S_ISLNK(self.st_mode))
        identity += ":link:" + QByteArray::number(qulonglong(self.st_dev)) + ':' +
                    QByteArray::number(qulonglong(self.st_ino));
    return identity;
}

FileReplaceLock::~FileReplaceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the descriptor
}

FileReplaceLock::State FileReplaceLock::tryTake()
{
    if (m_fd >= 0)
        return State::Taken;
    const QByteArray name = enc(m_path);
    // A few turns: the file may be replaced between its opening and its lock (by the instance
    // whose lock this one waited for), and the lock must be on the file the name leads to now.
    for (int turn = 0; turn < 8; ++turn) {
        int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return State::Unavailable;
        int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EBADF) {
            // NFS makes the lock a byte-range lock, which wants a file open for writing.
            ::close(fd);
            fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return State::Unavailable;
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        }
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? State::Busy : State::Unavailable;
        }
        struct stat held;
        struct stat now;
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            m_fd = fd;
            return State::Taken;
        }
        ::close(fd);
    }
    return State::Busy;
}

QString createUniqueTempFile(const QString &folder, const QString &prefix)
{
    QString dir = folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString path = dir + prefix
                             + QString::number(QRandomGenerator::global()->bounded(0x10000000u), 16).toUpper()
                             + QStringLiteral(".tmp");
        const int fd = ::open(enc(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool readPrivateFile(const QString &path, quint32 uid, QByteArray &content, QString *refusal)
{
    auto refuse = [&](const QString &why) {
        if (refusal)
            *refusal = why;
        return false;
    };
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return refuse(errorText(errno));
    struct stat st;
    const bool statOk = ::fstat(fd, &st) == 0;
    auto closeAndRefuse = [&](const QString &why) {
        ::close(fd);
        return refuse(why);
    };
    if (!statOk)
        return closeAndRefuse(errorText(errno));
    if (!S_ISREG(st.st_mode))
        return closeAndRefuse(QStringLiteral("not a regular file"));
    if (st.st_uid != uid)
        return closeAndRefuse(QStringLiteral("owned by another user"));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return closeAndRefuse(QStringLiteral("writable by other users"));
    if (st.st_size > (64 << 20))
        return closeAndRefuse(QStringLiteral("too large"));
    if (const int error = readToEnd(fd, content))
        return closeAndRefuse(errorText(error));
    ::close(fd);
    return true;
}

} // namespace qb::fileprim
