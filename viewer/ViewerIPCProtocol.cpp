#include "viewer/ViewerIPCProtocol.h"

#include "platform/FileOpPrimitives.h"
#include "platform/LocalUser.h"
#include "platform/PrivateTempFolder.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace qb {

QString ViewerIpcFrame::value(const QString &key) const
{
    for (const auto &p : values)
        if (p.first == key)
            return p.second;
    return {};
}

void ViewerIpcFrame::setValue(const QString &key, const QString &v)
{
    for (auto &p : values)
        if (p.first == key) {
            p.second = v;
            return;
        }
    values.append({key, v});
}

ViewerIpcFrame ViewerIpcFrame::message(quint32 number, qint64 wParam, qint64 lParam)
{
    ViewerIpcFrame f;
    f.kind = Message;
    f.setValue(QStringLiteral("message"), QString::number(number));
    f.setValue(QStringLiteral("wparam"), QString::number(wParam));
    f.setValue(QStringLiteral("lparam"), QString::number(lParam));
    return f;
}

quint32 ViewerIpcFrame::messageNumber() const
{
    return value(QStringLiteral("message")).toUInt();
}

namespace {

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putString(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    putU32(out, quint32(u.size()));
    out.append(u);
}

struct Reader {
    const char *p;
    qsizetype left;
    bool u32(quint32 &v)
    {
        if (left < 4)
            return false;
        v = qFromLittleEndian<quint32>(p);
        p += 4;
        left -= 4;
        return true;
    }
    bool string(QString &s)
    {
        quint32 n;
        if (!u32(n) || qsizetype(n) > left)
            return false;
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        s = dec.decode(QByteArrayView(p, n));
        if (dec.hasError())
            return false;
        p += n;
        left -= n;
        return true;
    }
};

} // namespace

QByteArray encodeViewerFrame(const ViewerIpcFrame &frame)
{
    QByteArray payload;
    payload.append(char(frame.kind));
    putString(payload, frame.id);
    putU32(payload, quint32(frame.values.size()));
    for (const auto &p : frame.values) {
        putString(payload, p.first);
        putString(payload, p.second);
    }
    QByteArray out;
    putU32(out, quint32(payload.size()));
    return out + payload;
}

FrameDecode decodeViewerFrame(const QByteArray &buffer, ViewerIpcFrame &frame, qsizetype &consumed)
{
    if (buffer.size() < 4)
        return FrameDecode::NeedMore;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    if (length == 0 || length > kMaxViewerFrame)
        return FrameDecode::Bad;
    if (buffer.size() - 4 < qsizetype(length))
        return FrameDecode::NeedMore;
    Reader r {buffer.constData() + 4, qsizetype(length)};
    const quint8 kind = quint8(*r.p);
    ++r.p;
    --r.left;
    if (kind < ViewerIpcFrame::Request || kind > ViewerIpcFrame::Message)
        return FrameDecode::Bad;
    ViewerIpcFrame f;
    f.kind = ViewerIpcFrame::Kind(kind);
    quint32 count;
    if (!r.string(f.id) || !r.u32(count) || qsizetype(count) > r.left / 8)
        return FrameDecode::Bad;
    for (quint32 i = 0; i < count; ++i) {
        QString k, v;
        if (!r.string(k) || !r.string(v))
            return FrameDecode::Bad;
        f.values.append({k, v});
    }
    if (r.left != 0)
        return FrameDecode::Bad;
    frame = std::move(f);
    consumed = 4 + qsizetype(length);
    return FrameDecode::Ok;
}

QString viewerServerPath(const QString &serverName)
{
    static const QRegularExpression valid(QStringLiteral("^QB_[0-9]{1,10}$"));
    if (!valid.match(serverName).hasMatch())
        return {};
    const QString folder = privateTempFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + serverName;
}

QString ownViewerServerName()
{
    return QStringLiteral("QB_%1").arg(fileprim::processId());
}

// ---- server ------------------------------------------------------------------------------------

TViewerIPCServer::TViewerIPCServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, &TViewerIPCServer::onConnection);
}

TViewerIPCServer::~TViewerIPCServer()
{
    m_server.close();
}

QString TViewerIPCServer::fullServerName() const
{
    return m_server.fullServerName();
}

bool TViewerIPCServer::listen(const QString &serverName)
{
    const QString path = viewerServerPath(serverName);
    if (path.isEmpty())
        return false;
    m_name = serverName;
    return listenAtPath(path);
}

bool TViewerIPCServer::listenAtPath(const QString &path)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by an ended process of the same id is stale: listen() would fail on it.
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

void TViewerIPCServer::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        uint uid = uint(-1);
        const bool known = peerUserId(socket->socketDescriptor(), uid);
        const bool sameUser = known && uid == currentUserId();
        const bool root = known && uid == 0;
        if ((!sameUser && !root) || m_connections >= MaxConnections) {
            socket->abort(); // other users and floods are dropped unread
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        socket->setProperty("qbRootPeer", !sameUser);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_idleTimeoutMs);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start();
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            --m_connections;
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start();
            onReadable(socket);
        });
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void TViewerIPCServer::onReadable(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("qbBuffer").toByteArray() + socket->readAll();
    const bool rootPeer = socket->property("qbRootPeer").toBool();
    while (true) {
        ViewerIpcFrame frame;
        qsizetype used = 0;
        const FrameDecode r = decodeViewerFrame(buffer, frame, used);
        if (r == FrameDecode::NeedMore)
            break;
        if (r == FrameDecode::Bad) {
            socket->abort();
            return;
        }
        buffer.remove(0, used);
        if (rootPeer) {
            // root is heard only for the end of an elevated operation
            if (frame.kind == ViewerIpcFrame::Message && frame.messageNumber() == WM_USER_OperationEndedIpc)
                Q_EMIT elevatedOperationEnded();
            socket->abort();
            return;
        }
        if (frame.kind == ViewerIpcFrame::Message) {
            if (frame.messageNumber() == WM_USER_OperationEndedIpc)
                Q_EMIT elevatedOperationEnded();
            else
                Q_EMIT messageReceived(frame.messageNumber(), frame.value(QStringLiteral("wparam")).toLongLong(),
                                       frame.value(QStringLiteral("lparam")).toLongLong());
        } else if (frame.kind == ViewerIpcFrame::Request) {
            ViewerIpcFrame answer;
            answer.kind = ViewerIpcFrame::Answer;
            if (m_handler)
                m_handler(frame, answer);
            socket->write(encodeViewerFrame(answer));
        }
    }
    socket->setProperty("qbBuffer", buffer);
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
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    const QString path = viewerServerPath(m_serverName);
    if (path.isEmpty())
        return false;
    m_socket = std::make_unique<QLocalSocket>();
    m_socket->connectToServer(path);
    if (!m_socket->waitForConnected(timeoutMs))
        return false;
    // the server must be this user's, not a socket someone else put there
    uint uid = uint(-1);
    if (!peerUserId(m_socket->socketDescriptor(), uid) || uid != currentUserId()) {
        disconnect();
        return false;
    }
    return true;
}

bool TViewerIPCClient::request(const QString &id, const QString &key, const QString &value, ViewerIpcFrame &answer,
                               int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    if (!connectIfNeeded(timeoutMs))
        return false;
    ViewerIpcFrame req;
    req.kind = ViewerIpcFrame::Request;
    req.id = id;
    req.setValue(key, value);
    m_socket->write(encodeViewerFrame(req));
    if (!m_socket->waitForBytesWritten(timeoutMs))
        return false;
    QByteArray buffer;
    // The time-out, then up to ten further looks 100 ms apart.
    const qint64 deadline = timeoutMs + 10 * 100;
    while (clock.elapsed() < deadline) {
        const int wait = int(std::max<qint64>(1, std::min<qint64>(clock.elapsed() < timeoutMs ? timeoutMs - clock.elapsed() : 100,
                                                                  deadline - clock.elapsed())));
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(wait)) {
            if (m_socket->state() != QLocalSocket::ConnectedState)
                return false;
            continue;
        }
        buffer += m_socket->readAll();
        qsizetype used = 0;
        const FrameDecode r = decodeViewerFrame(buffer, answer, used);
        if (r == FrameDecode::Ok)
            return answer.kind == ViewerIpcFrame::Answer;
        if (r == FrameDecode::Bad) {
            disconnect();
            return false;
        }
    }
    disconnect(); // a late answer must not be taken for the next request's
    return false;
}

void postViewerMessage(const QString &serverName, quint32 number, qint64 wParam, qint64 lParam)
{
    const QString path = viewerServerPath(serverName);
    if (path.isEmpty())
        return;
    auto *socket = new QLocalSocket;
    const QByteArray bytes = encodeViewerFrame(ViewerIpcFrame::message(number, wParam, lParam));
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket, bytes] {
        uint uid = uint(-1);
        if (!peerUserId(socket->socketDescriptor(), uid) || uid != currentUserId()) {
            socket->abort();
            return;
        }
        socket->write(bytes);
        socket->disconnectFromServer(); // after the bytes are out
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(5000, socket, &QObject::deleteLater);
    socket->connectToServer(path);
}

} // namespace qb
