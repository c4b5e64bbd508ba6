// SPDX-License-Identifier: GPL-3.0-or-later
// Local (Unix domain) stream sockets: a listening server and a connected stream, driven by the
// event loop through socket notifiers. Every descriptor is close-on-exec and owned by its object.
//
// A relative socket name lives in the system's temporary folder. A server's socket is made
// readable and writable by its user only (0600), and is put at its place only when nothing
// is there yet: a socket left by an ended process is removed by the caller first.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

namespace qb {

// An owned file descriptor, closed when the object goes.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The full path of a local socket name: an absolute path as it is, a bare name in the
// system's temporary folder.
QString localSocketPath(const QString &name);

class LocalStream : public QObject
{
    Q_OBJECT
public:
    explicit LocalStream(QObject *parent = nullptr);
    ~LocalStream() override;

    // Connects to the server at `name`, waiting at most `timeoutMs` while its queue of pending
    // connections is full (the calling thread is blocked meanwhile). False when none listens.
    bool connectTo(const QString &name, int timeoutMs);
    // Connects without waiting: connected() once the connection is made, disconnected() when no
    // server takes it within `timeoutMs`.
    void connectLater(const QString &name, int timeoutMs);

    bool isOpen() const { return m_fd.isValid(); }
    int descriptor() const { return m_fd.get(); }

    // What arrived and was not read yet.
    qint64 bytesAvailable() const { return m_in.size(); }
    QByteArray readAll();
    QByteArray read(qsizetype maxSize); // at most that many of the bytes that arrived
    // Sends what the socket takes now and keeps the rest, sent as the peer reads. A peer that
    // went away never raises SIGPIPE; the stream closes later.
    void write(QByteArrayView bytes);
    qint64 bytesToWrite() const { return m_out.size(); }

    // Blocking waits for the clients that wait today: true when every byte written is out, or
    // when something new arrived (false at the end of the stream, which closes it).
    bool waitForBytesWritten(int timeoutMs);
    bool waitForReadyRead(int timeoutMs);

    // Closes at once, dropping what was not sent (disconnected() when it was open).
    void abort();
    // Closes once every byte written is out.
    void closeAfterWrite();

Q_SIGNALS:
    void connected();
    void readyRead();
    void disconnected();

private:
    friend class LocalServer;
    void attach(UniqueFd fd);
    void onReadable();
    void onWritable();
    void retryConnect();
    // Reads what the socket holds now, a bounded amount: true when something arrived; `ended`
    // at the end of the stream or an error.
    bool fill(bool &ended);
    bool flush();  // false when the peer is gone
    void closeSoon();

    UniqueFd m_fd;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    QByteArray m_out;
    bool m_closeAfterWrite = false;
    // a connection not made yet (connectLater)
    QByteArray m_pendingPath;
    QDeadlineTimer m_connectDeadline;
};

class LocalServer : public QObject
{
    Q_OBJECT
public:
    enum class Error { None, AddressInUse, Other };

    explicit LocalServer(QObject *parent = nullptr);
    ~LocalServer() override; // closes

    // Listens at `name` (see localSocketPath); fails with AddressInUse when anything is there.
    bool listen(const QString &name);
    // Stops listening and removes the socket, when it is still the one this server made.
    void close();
    bool isListening() const { return m_fd.isValid(); }
    QString fullServerName() const { return m_path; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // The next connection taken in; the server is its parent until the caller takes it.
    LocalStream *nextPendingConnection();
    // Tests and threads without an event loop: waits for a connection to arrive.
    bool waitForNewConnection(int timeoutMs);

    // Removes the socket at `name`, whoever made it (a stale one).
    static bool removeServer(const QString &name);

Q_SIGNALS:
    void newConnection();

private:
    bool acceptPending(); // true when something was taken in
    void fail(Error error, int errnum);

    UniqueFd m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QList<LocalStream *> m_pending;
    Error m_error = Error::None;
    QString m_errorString;
};

} // namespace qb
