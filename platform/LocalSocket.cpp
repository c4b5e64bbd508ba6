// SPDX-License-Identifier: GPL-3.0-or-later
// Local (Unix domain) stream sockets driven by socket notifiers (see LocalSocket.h).
#include "platform/LocalSocket.h"

#include "platform/FileName.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qb {

namespace {

// One stack buffer's worth per recv. The cap below is tested before each recv, so sixteen full
// chunks reach exactly 1 MiB and stop, while shorter reads may overshoot it by less than one
// chunk.
constexpr qsizetype ReadChunk = 64 * 1024;
constexpr qsizetype MostReadAtOnce = 1024 * 1024; // then the event loop runs again
constexpr int MostAcceptedAtOnce = 256;
constexpr int ConnectRetryMs = 10;
constexpr int AcceptPauseMs = 200; // out of descriptors: try again a moment later
constexpr int ListenBacklog = 50;

// Fills `address` and tells whether the path fits. The size must stay strictly below sun_path's,
// so that the zero left by memset ends the string; an empty path is refused too.
bool toAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Non-blocking, so a connect to a server whose queue is full returns EAGAIN instead of hanging;
// close-on-exec from the start, so a program started by another thread cannot inherit it.
UniqueFd newSocket()
{
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// Waits for `events` on `fd` until the deadline; false when it passed or on an error.
bool pollFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        // Worked out again after each EINTR, so signals do not stretch the wait. A deadline that
        // never expires gives -1, which poll takes as no limit; anything else is capped to fit an
        // int.
        const qint64 left = deadline.remainingTime();
        const int ready = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        // Also true for a hang-up or an error on the descriptor: the recv, send or accept that
        // follows is what finds out which.
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Notifiers need an event loop; a thread without one uses only the blocking waits.
bool threadHasEventLoop()
{
    return QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr;
}

// Clears the caller's pointer as well, so that later null checks see the notifier as gone while
// the object itself waits for the event loop to delete it.
void dropNotifier(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater(); // it may be the one whose signal is being handled
    notifier = nullptr;
}

enum class ConnectResult { Connected, Busy, Failed };

// One attempt without waiting. `out` is set only on Connected; Busy is the one result worth trying
// again, and each attempt uses a new socket.
ConnectResult tryConnect(const QByteArray &path, UniqueFd &out)
{
    sockaddr_un address;
    if (!toAddress(path, address))
        return ConnectResult::Failed;
    UniqueFd fd = newSocket();
    if (!fd.isValid())
        return ConnectResult::Failed;
    int r;
    do
        r = ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
        out = std::move(fd);
        return ConnectResult::Connected;
    }
    // A full queue of pending connections: the server has not taken them in yet.
    return errno == EAGAIN ? ConnectResult::Busy : ConnectResult::Failed;
}

} // namespace

// Closes the descriptor held, if there is one, and takes over `fd`; a negative value means that
// none is held.
void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// An absolute name is used as it is; another goes in the temporary folder, so "app" becomes
// "/tmp/app" where that folder is /tmp. The result thus has a slash, which listen() needs to find
// the folder.
QString localSocketPath(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QDir::tempPath() + QLatin1Char('/') + name;
}

// ---- stream ------------------------------------------------------------------------------------

LocalStream::LocalStream(QObject *parent) : QObject(parent) {}

LocalStream::~LocalStream()
{
    // The notifiers go before the members are destroyed, so none is left watching a closed
    // descriptor. No disconnected() is emitted from here.
    delete m_readNotifier;
    delete m_writeNotifier;
}

// Takes a connected descriptor and starts with empty buffers. Callers make sure that no earlier
// connection is attached, since the notifier pointers are overwritten. Without an event loop both
// stay null, and the blocking waits move the bytes.
void LocalStream::attach(UniqueFd fd)
{
    m_fd = std::move(fd);
    m_in.clear();
    m_out.clear();
    m_closeAfterWrite = false;
    if (!threadHasEventLoop())
        return;
    m_readNotifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalStream::onReadable);
    m_writeNotifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Write, this);
    // A socket with room to send is writable nearly all the time, so this notifier would fire
    // without pause; write() enables it only while bytes are queued.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalStream::onWritable);
}

// Blocks the calling thread, trying again while the server's queue is full. Any other failure,
// such as no server at that name, returns at once without using up the timeout.
bool LocalStream::connectTo(const QString &name, int timeoutMs)
{
    abort();
    const QByteArray path = fileNameToBytes(localSocketPath(name));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        UniqueFd fd;
        switch (tryConnect(path, fd)) {
        case ConnectResult::Connected:
            attach(std::move(fd));
            return true;
        case ConnectResult::Failed:
            return false;
        case ConnectResult::Busy:
            if (deadline.hasExpired())
                return false;
            // Sleeps 10 ms, or less near the deadline: with 3 ms left it sleeps 3. The lower bound
            // of 1 covers both 0 and the -1 of a deadline that never expires.
            QThread::msleep(ulong(std::min<qint64>(ConnectRetryMs, std::max<qint64>(1, deadline.remainingTime()))));
        }
    }
}

// The first attempt is queued too, so neither connected() nor the disconnected() that reports a
// failed attempt is emitted before this returns. An earlier connection is closed first, with its
// own disconnected().
void LocalStream::connectLater(const QString &name, int timeoutMs)
{
    abort();
    m_pendingPath = fileNameToBytes(localSocketPath(name));
    m_connectDeadline = QDeadlineTimer(timeoutMs);
    QMetaObject::invokeMethod(this, &LocalStream::retryConnect, Qt::QueuedConnection);
}

void LocalStream::retryConnect()
{
    // abort() empties the path, which is how a retry already queued or timed is called off.
    if (m_pendingPath.isEmpty())
        return;
    UniqueFd fd;
    const ConnectResult r = tryConnect(m_pendingPath, fd);
    if (r == ConnectResult::Busy && !m_connectDeadline.hasExpired()) {
        QTimer::singleShot(ConnectRetryMs, this, &LocalStream::retryConnect);
        return;
    }
    // Cleared before either signal, so a slot may call connectLater() again without its new path
    // being lost.
    m_pendingPath.clear();
    if (r != ConnectResult::Connected) {
        Q_EMIT disconnected();
        return;
    }
    attach(std::move(fd));
    Q_EMIT connected();
}

// Fetches what the socket holds now before handing over the buffer, so it need not wait for
// readyRead(). Once the connection is closed it still returns what had arrived.
QByteArray LocalStream::readAll()
{
    if (m_fd.isValid()) {
        bool ended = false;
        fill(ended);
        // The end is only noted here: closing is queued, so disconnected() does not reach the
        // caller in the middle of its read.
        if (ended)
            closeSoon();
    }
    return std::exchange(m_in, QByteArray());
}

// Takes from the buffer alone and does not look at the socket, unlike readAll().
QByteArray LocalStream::read(qsizetype maxSize)
{
    const QByteArray head = m_in.left(maxSize);
    m_in.remove(0, head.size());
    return head;
}

// Appends what the socket has to m_in, without blocking. The result says whether bytes were added
// and `ended` whether the stream is over; both are true when the last bytes and the end come in
// one call. Needs a valid descriptor.
bool LocalStream::fill(bool &ended)
{
    ended = false;
    const qsizetype before = m_in.size();
    char chunk[ReadChunk];
    // What is left beyond the cap stays in the socket, and the read notifier fires again for it.
    while (m_in.size() - before < MostReadAtOnce) {
        const ssize_t n = ::recv(m_fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            m_in.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        ended = true; // the end of the stream, or an error (the peer reset it)
        break;
    }
    return m_in.size() > before;
}

void LocalStream::onReadable()
{
    bool ended = false;
    const bool arrived = fill(ended);
    // A slot of readyRead() may delete this stream, so the pointer is checked before any member is
    // touched again. The signal comes before abort(), so the last bytes are announced ahead of
    // disconnected().
    QPointer<LocalStream> alive(this);
    if (arrived)
        Q_EMIT readyRead();
    if (alive && ended)
        abort();
}

void LocalStream::write(QByteArrayView bytes)
{
    if (!m_fd.isValid() || bytes.isEmpty())
        return;
    // Goes behind what is still queued, which keeps the order, and is then sent at once as far as
    // the socket takes it. Without a notifier the rest waits for the next write() or
    // waitForBytesWritten().
    m_out.append(bytes.data(), bytes.size());
    if (!flush()) {
        closeSoon(); // the peer is gone: told through disconnected(), as a reader learns it
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
}

// False only when the connection failed, and the queue is then dropped. True does not mean that
// all was sent: with the socket full, m_out keeps the rest.
bool LocalStream::flush()
{
    while (!m_out.isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(m_fd.get(), m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        m_out.clear();
        return false;
    }
    return true;
}

void LocalStream::onWritable()
{
    if (!flush()) {
        abort();
        return;
    }
    if (!m_out.isEmpty())
        return;
    m_writeNotifier->setEnabled(false);
    if (m_closeAfterWrite)
        abort();
}

// Closes from the event loop rather than inside the caller's read or write. The notifiers are
// silenced meanwhile, since an ended socket stays readable and would keep firing.
void LocalStream::closeSoon()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    QMetaObject::invokeMethod(this, &LocalStream::abort, Qt::QueuedConnection);
}

// Sends the queue from the calling thread, with or without an event loop. After a timeout the
// unsent bytes stay queued; after a failure the connection is closed.
bool LocalStream::waitForBytesWritten(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_fd.isValid()) {
        if (!flush()) {
            abort();
            return false;
        }
        if (m_out.isEmpty()) {
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(false);
            return true;
        }
        if (!pollFor(m_fd.get(), POLLOUT, deadline))
            return false;
    }
    return false;
}

// True only when new bytes came during this call; those already in the buffer do not count. The
// socket is read before the first poll, so a timeout of 0 still picks up what is there.
bool LocalStream::waitForReadyRead(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_fd.isValid()) {
        bool ended = false;
        const bool arrived = fill(ended);
        if (ended)
            abort(); // what arrived stays readable
        if (arrived || ended)
            return arrived;
        if (!pollFor(m_fd.get(), POLLIN, deadline))
            return false;
    }
    return false;
}

// Also the ordinary way to close. Unsent bytes are dropped, but m_in is kept for reading.
// disconnected() is emitted only if a descriptor was held, hence once per connection, and last,
// when a slot may already connect again.
void LocalStream::abort()
{
    m_pendingPath.clear();
    if (!m_fd.isValid())
        return;
    dropNotifier(m_readNotifier);
    dropNotifier(m_writeNotifier);
    m_fd.reset();
    m_out.clear();
    Q_EMIT disconnected();
}

void LocalStream::closeAfterWrite()
{
    if (!m_fd.isValid())
        return;
    if (m_out.isEmpty() || !m_writeNotifier) {
        abort();
        return;
    }
    // onWritable() closes once the queue has drained.
    m_closeAfterWrite = true;
}

// ---- server ------------------------------------------------------------------------------------

LocalServer::LocalServer(QObject *parent) : QObject(parent) {}

LocalServer::~LocalServer()
{
    close();
}

void LocalServer::fail(Error error, int errnum)
{
    m_error = error;
    m_errorString = QString::fromLocal8Bit(std::strerror(errnum));
}

bool LocalServer::listen(const QString &name)
{
    // Drops the former socket and its waiting connections first, even if the new name then fails.
    close();
    m_error = Error::None;
    m_errorString.clear();
    const QString path = localSocketPath(name);
    const QByteArray finalPath = fileNameToBytes(path);
    sockaddr_un address;
    // Only the length of the final path is tested here; the address is filled again below with the
    // path that is really bound.
    if (!toAddress(finalPath, address)) {
        fail(Error::Other, ENAMETOOLONG);
        return false;
    }
    UniqueFd fd = newSocket();
    if (!fd.isValid()) {
        fail(Error::Other, errno);
        return false;
    }
    // The socket is bound in a private folder of its own, given its mode there and only then
    // linked at its place: it never shows at its name with looser rights, and it never
    // replaces what is there.
    const qsizetype slash = finalPath.lastIndexOf('/');
    // Beside the final place because a hard link cannot cross file systems: "/tmp/app" gives
    // "/tmp/.qbsockXXXXXX", whose X's mkdtemp replaces in the buffer itself. The folder is made
    // for its owner alone.
    QByteArray folder = finalPath.left(slash) + "/.qbsockXXXXXX";
    if (!::mkdtemp(folder.data())) {
        fail(Error::Other, errno);
        return false;
    }
    const QByteArray boundPath = folder + "/s";
    // The socket goes first, as rmdir takes only an empty folder. If nothing was bound yet, the
    // unlink just fails.
    const auto removeFolder = [&] {
        ::unlink(boundPath.constData());
        ::rmdir(folder.constData());
    };
    // The bound path is the folder part plus 16 bytes, so a short name in a deep folder can pass
    // the first test and fail this one.
    if (!toAddress(boundPath, address)) {
        removeFolder();
        fail(Error::Other, ENAMETOOLONG);
        return false;
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd.get(), ListenBacklog) != 0 || ::chmod(boundPath.constData(), 0600) != 0) {
        // errno is read before removeFolder(), whose own calls could change it.
        fail(Error::Other, errno);
        removeFolder();
        return false;
    }
    // link refuses an existing name with EEXIST, whether or not a server still answers there; a
    // leftover socket has to go through removeServer() first.
    if (::link(boundPath.constData(), finalPath.constData()) != 0) {
        const int err = errno;
        removeFolder();
        fail(err == EEXIST ? Error::AddressInUse : Error::Other, err);
        return false;
    }
    // The private name can go now: the link at the final path keeps the same socket reachable.
    removeFolder();
    struct stat st {};
    if (::lstat(finalPath.constData(), &st) != 0) {
        fail(Error::Other, errno);
        return false;
    }
    // Device and inode identify this very socket, for close() to compare with what is at the path
    // by then.
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_path = path;
    m_fd = std::move(fd);
    if (threadHasEventLoop()) {
        m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            if (acceptPending())
                Q_EMIT newConnection();
        });
    }
    return true;
}

void LocalServer::close()
{
    if (!m_fd.isValid())
        return;
    dropNotifier(m_notifier);
    m_fd.reset();
    // Only our own socket goes: another server may have taken the name since.
    const QByteArray path = fileNameToBytes(m_path);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
        ::unlink(path.constData());
    // Only connections nobody took are dropped here. Those handed out stay open, but as children
    // of the server they go with it unless given another parent.
    for (LocalStream *stream : std::exchange(m_pending, {}))
        stream->deleteLater();
}

// Moves waiting connections into m_pending and tells whether any was added. It emits nothing: the
// notifier's handler does that, once for the whole batch. Those beyond the cap make the notifier
// fire again.
bool LocalServer::acceptPending()
{
    bool taken = false;
    for (int i = 0; i < MostAcceptedAtOnce && m_fd.isValid(); ++i) {
        UniqueFd fd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.isValid()) {
            auto *stream = new LocalStream(this);
            stream->attach(std::move(fd));
            m_pending.append(stream);
            taken = true;
            continue;
        }
        // A signal, or a peer that gave up while queued: the next connection may still be good.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && m_notifier) {
            // Out of descriptors: the connection waits in the queue; polling it now would spin.
            m_notifier->setEnabled(false);
            // The notifier is the timer's context, so if close() has it deleted first, the call
            // never runs.
            QTimer::singleShot(AcceptPauseMs, m_notifier, [n = m_notifier] { n->setEnabled(true); });
        }
        break;
    }
    return taken;
}

// Oldest first, null when none waits. The stream keeps the server as its parent.
LocalStream *LocalServer::nextPendingConnection()
{
    return m_pending.isEmpty() ? nullptr : m_pending.takeFirst();
}

// For use without an event loop. It does not emit newConnection(), and may return false before the
// timeout if the connection that woke it is gone by the accept.
bool LocalServer::waitForNewConnection(int timeoutMs)
{
    if (!m_pending.isEmpty())
        return true;
    if (!m_fd.isValid() || !pollFor(m_fd.get(), POLLIN, QDeadlineTimer(timeoutMs)))
        return false;
    return acceptPending();
}

// Unlinks whatever has that name, even the socket of a running server, which new clients then no
// longer find. False also when there was nothing to remove.
bool LocalServer::removeServer(const QString &name)
{
    return ::unlink(fileNameToBytes(localSocketPath(name)).constData()) == 0;
}

} // namespace qb
