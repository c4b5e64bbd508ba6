// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerIPCProtocol.h"

#include "platform/FileName.h"
#include "platform/LocalSocket.h"
#include "platform/LocalUser.h"

#include <QElapsedTimer>
#include <QTimer>

namespace qb {

// Carries paths, requests and messages between the viewer and file manager processes over local
// sockets. Paths become percent-encoded text in which the slash stays as it is. TViewerIPCClient
// keeps its connection from one request to the next and blocks until an answer or the deadline,
// while postViewerMessage uses a fresh socket per message and returns at once. Both send nothing
// before the peer's user id has matched this user's.
QString pathToIpcValue(const QString &path)
{
    return QString::fromLatin1(fileNameToBytes(path).toPercentEncoding("/"));
}

// The inverse of pathToIpcValue: a byte 0xFF travels as %FF and comes back as that byte. Encoded
// text is pure ASCII, so toLatin1 loses nothing.
QString pathFromIpcValue(const QString &value)
{
    return fileNameFromBytes(QByteArray::fromPercentEncoding(value.toLatin1()));
}

// ---- client ------------------------------------------------------------------------------------

TViewerIPCClient::TViewerIPCClient(const QString &serverName)
    : m_serverName(serverName)
{
}

TViewerIPCClient::~TViewerIPCClient()
{
    disconnect();
}

void TViewerIPCClient::disconnect()
{
    if (m_socket)
        m_socket->abort();
    m_socket.reset();
}

bool TViewerIPCClient::connectIfNeeded(int timeoutMs)
{
    // An open connection passed the user check when it was made.
    if (m_socket && m_socket->isOpen())
        return true;
    const QString path = processServerPath(m_serverName);
    if (path.isEmpty())
        return false;
    m_socket = std::make_unique<LocalStream>();
    if (!m_socket->connectTo(path, timeoutMs))
        return false;
    // the server must be this user's, not a socket someone else put there
    uint uid = uint(-1);
    if (!peerUserId(m_socket->descriptor(), uid) || uid != currentUserId()) {
        disconnect();
        return false;
    }
    return true;
}

bool TViewerIPCClient::request(const QString &id, const QString &key, const QString &value, ProcessFrame &answer,
                               int timeoutMs)
{
    QElapsedTimer clock;
    // Started before connecting, so that the time spent there counts towards the deadline of the
    // answer.
    clock.start();
    if (!connectIfNeeded(timeoutMs))
        return false;
    ProcessFrame req;
    req.kind = ProcessFrame::Request;
    req.id = id;
    req.setValue(key, value);
    m_socket->write(encodeProcessFrame(req));
    if (!m_socket->waitForBytesWritten(timeoutMs))
        return false;
    QByteArray buffer;
    // The time-out, then up to ten further looks 100 ms apart.
    const qint64 deadline = timeoutMs + 10 * 100;
    while (clock.elapsed() < deadline) {
        // With a time-out of 5000 the deadline is 6000: after 2000 ms this waits up to 3000, after
        // 5950 ms only 50. It never goes below 1.
        const int wait = int(std::max<qint64>(1, std::min<qint64>(clock.elapsed() < timeoutMs ? timeoutMs - clock.elapsed() : 100,
                                                                  deadline - clock.elapsed())));
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(wait)) {
            if (!m_socket->isOpen())
                return false;
            continue;
        }
        // A frame may come in pieces, so they are gathered until the decoder reports a whole or a
        // bad one.
        buffer += m_socket->readAll();
        qsizetype used = 0;
        const FrameDecode r = decodeProcessFrame(buffer, answer, used);
        if (r == FrameDecode::Ok)
            return answer.kind == ProcessFrame::Answer;
        if (r == FrameDecode::Bad) {
            // After a bad frame the start of the next one is unknown; a new connection begins
            // cleanly.
            disconnect();
            return false;
        }
    }
    disconnect(); // a late answer must not be taken for the next request's
    return false;
}

// Needs a running event loop in the calling thread, as all the work after the set-up happens in
// signals.
void postViewerMessage(const QString &serverName, quint32 number, qint64 wParam, qint64 lParam)
{
    const QString path = processServerPath(serverName);
    if (path.isEmpty())
        return;
    // Owned by the event loop: it deletes itself when done, or after the time-out.
    auto *socket = new LocalStream;
    const QByteArray bytes = encodeProcessFrame(ProcessFrame::message(number, wParam, lParam));
    // The bytes are captured by value, because this function has returned by the time the
    // connection is made.
    QObject::connect(socket, &LocalStream::connected, socket, [socket, bytes] {
        uint uid = uint(-1);
        if (!peerUserId(socket->descriptor(), uid) || uid != currentUserId()) {
            socket->abort();
            return;
        }
        socket->write(bytes);
        socket->closeAfterWrite();
    });
    QObject::connect(socket, &LocalStream::disconnected, socket, &QObject::deleteLater);
    // With the socket as context the timer lapses if the socket is deleted first; a repeated
    // deleteLater does no harm.
    QTimer::singleShot(5000, socket, &QObject::deleteLater);
    // Called last, so that no signal can come before its handler is in place.
    socket->connectLater(path, 5000);
}

} // namespace qb
