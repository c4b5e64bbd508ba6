// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes that refuse writes, for tests of saves that must fail whole: a small tmpfs filled to its
// last page (every write meets "No space left on device"), a lowered file-size limit of the
// process (a write past it meets "File too large"), and an item made immutable.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qbtest {

// A tmpfs of `size` mounted on `where` (made when missing) for the object's lifetime. Mounting
// needs root, as CI runs; `mounted()` says whether it could be made.
class FullVolume
{
public:
    explicit FullVolume(const QString &where, const char *size = "size=256k") : m_where(QFile::encodeName(where))
    {
        QDir().mkpath(where);
        m_mounted = ::mount("tmpfs", m_where.constData(), "tmpfs", 0, size) == 0;
    }
    ~FullVolume()
    {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    FullVolume(const FullVolume &) = delete;
    FullVolume &operator=(const FullVolume &) = delete;

    bool mounted() const { return m_mounted; }

    // Takes every free page with a hidden filler file: what was written before stays. True when
    // the volume ended full.
    bool fill() const
    {
        const QByteArray filler = m_where + "/.filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(4096, 'f');
        int err = 0;
        while (!err)
            err = ::write(fd, chunk.constData(), size_t(chunk.size())) < 0 ? errno : 0;
        ::close(fd);
        return err == ENOSPC;
    }

    // Gives the space back, as a user who cleared the disk.
    void clear() const { ::unlink((m_where + "/.filler").constData()); }

    // The system's text for a full volume, as the program shows it.
    static QString reason() { return QString::fromLocal8Bit(std::strerror(ENOSPC)); }

private:
    QByteArray m_where;
    bool m_mounted = false;
};

// Lowers the process's file-size limit to `bytes` for the object's lifetime; SIGXFSZ is ignored,
// so that a write past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    static QString reason() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// The entries of `folder`, hidden ones too, sorted: what a failed save must leave as it was.
inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the immutable flag of `path` (a file or a folder) for the object's lifetime: nobody, root
// included, may then change, remove or rename it, or add to or take from a folder. Needs root
// and a file system that keeps the flag; `set()` says whether it could be made.
class ImmutableItem
{
public:
    explicit ImmutableItem(const QString &path) : m_path(QFile::encodeName(path)) { m_set = change(true); }
    ~ImmutableItem()
    {
        if (m_set)
            change(false);
    }
    ImmutableItem(const ImmutableItem &) = delete;
    ImmutableItem &operator=(const ImmutableItem &) = delete;

    bool set() const { return m_set; }

private:
    bool change(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    QByteArray m_path;
    bool m_set = false;
};

} // namespace qbtest
