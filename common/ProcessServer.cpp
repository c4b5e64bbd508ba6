// SPDX-License-Identifier: GPL-3.0-or-later
// The one local server of each process (see ProcessServer.h).
#include "common/ProcessServer.h"

#include "platform/FileOpPrimitives.h"
#include "platform/LocalSocket.h"
#include "platform/LocalUser.h"
#include "platform/PrivateTempFolder.h"

#include <QCoreApplication>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace qb {

// Runs the process's local socket server, through which other processes send requests and numbered
// messages, and holds the sending side for such messages. Both sides speak in frames: a
// little-endian length, then a payload that encodeProcessFrame builds and decodeProcessFrame takes
// apart. An incoming connection passes the limits in onConnection, onReadable gathers its bytes
// and cuts them into frames, then deliver runs the handlers of a message or answer writes the
// reply to a request. Handlers are called directly from there, in the application's thread once
// the server is set up.
QString ProcessFrame::value(const QString &key) const
{
    for (const auto &p : values)
        if (p.first == key)
            return p.second;
    return {};
}

// Replaces the first entry with this key, so keys set through here stay unique. Decoded frames are
// filled by plain appending and may repeat a key; value() then gives the first one.
void ProcessFrame::setValue(const QString &key, const QString &v)
{
    for (auto &p : values)
        if (p.first == key) {
            p.second = v;
            return;
        }
    values.append({key, v});
}

ProcessFrame ProcessFrame::message(quint32 number, qint64 wParam, qint64 lParam)
{
    ProcessFrame f;
    f.kind = Message;
    f.setValue(QStringLiteral("message"), QString::number(number));
    f.setValue(QStringLiteral("wparam"), QString::number(wParam));
    f.setValue(QStringLiteral("lparam"), QString::number(lParam));
    return f;
}

// Gives 0 when the entry is missing or is not an unsigned decimal number.
quint32 ProcessFrame::messageNumber() const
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

// A cursor over one payload: `left` shrinks by what `p` advances, and each read checks it first,
// so a false length inside the frame cannot lead past its end.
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
        // Stateless makes a character cut off at the end of the string an error instead of
        // something kept for a next call.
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

// The payload is the kind byte, the id, the pair count and the pairs, each string led by its byte
// length. With an empty id and the one pair "a" = "b" it takes 1 + 4 + 4 + (4 + 1) + (4 + 1) = 19
// bytes, and the frame 23.
QByteArray encodeProcessFrame(const ProcessFrame &frame)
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

// Takes one frame off the front of `buffer` without changing the buffer; the caller removes
// `consumed` bytes. `frame` and `consumed` are set on Ok alone, so a half-read frame never reaches
// the caller.
FrameDecode decodeProcessFrame(const QByteArray &buffer, ProcessFrame &frame, qsizetype &consumed)
{
    if (buffer.size() < 4)
        return FrameDecode::NeedMore;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    // Checked before the payload is waited for, so an oversized length ends at once instead of
    // letting the buffer grow. Zero is refused because the kind byte is read next without a check.
    if (length == 0 || length > kMaxProcessFrame)
        return FrameDecode::Bad;
    if (buffer.size() - 4 < qsizetype(length))
        return FrameDecode::NeedMore;
    Reader r {buffer.constData() + 4, qsizetype(length)};
    const quint8 kind = quint8(*r.p);
    ++r.p;
    --r.left;
    if (kind < ProcessFrame::Request || kind > ProcessFrame::Message)
        return FrameDecode::Bad;
    ProcessFrame f;
    f.kind = ProcessFrame::Kind(kind);
    quint32 count;
    // A pair takes at least 8 bytes, its two string lengths. With 20 bytes left a count of 3 is
    // refused here, before the loop starts.
    if (!r.string(f.id) || !r.u32(count) || qsizetype(count) > r.left / 8)
        return FrameDecode::Bad;
    for (quint32 i = 0; i < count; ++i) {
        QString k, v;
        if (!r.string(k) || !r.string(v))
            return FrameDecode::Bad;
        f.values.append({k, v});
    }
    // Bytes left over after the last pair make the whole frame bad.
    if (r.left != 0)
        return FrameDecode::Bad;
    frame = std::move(f);
    consumed = 4 + qsizetype(length);
    return FrameDecode::Ok;
}

QString processServerName(qint64 processId)
{
    return QStringLiteral("QB_%1").arg(processId);
}

QString ownProcessServerName()
{
    return processServerName(fileprim::processId());
}

// The name is checked before it joins the folder: "QB_4321" passes, while one holding a "/" gives
// an empty path, as does a missing private folder. listen() turns that into false.
QString processServerPath(const QString &serverName)
{
    static const QRegularExpression valid(QStringLiteral("^QB_[0-9]{1,10}$"));
    if (!valid.match(serverName).hasMatch())
        return {};
    const QString folder = privateTempFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + serverName;
}

// True means that the bytes were written, not that a handler ran. `timeoutMs` goes to each
// connection attempt and again to the write, so the whole call can last longer than that.
bool sendProcessMessage(uint uid, qint64 processId, quint32 number, qint64 wParam, qint64 lParam, int timeoutMs)
{
    if (processId <= 0)
        return false;
    const QByteArray bytes = encodeProcessFrame(ProcessFrame::message(number, wParam, lParam));
    for (const QString &folder : privateTempFoldersOf(uid)) {
        LocalStream socket;
        if (!socket.connectTo(folder + QLatin1Char('/') + processServerName(processId), timeoutMs))
            continue;
        // Only that process of that user hears it, whatever else listens under the name.
        uint peerUid = uint(-1);
        qint64 peerPid = 0;
        if (!peerCredentials(socket.descriptor(), peerUid, peerPid) || peerUid != uid || peerPid != processId) {
            socket.abort();
            continue;
        }
        socket.write(bytes);
        const bool written = socket.waitForBytesWritten(timeoutMs);
        socket.abort(); // what was sent stays readable by the server
        // The first folder where the right process answers decides; a failed write is not tried
        // again in the next one.
        return written;
    }
    return false;
}

// ---- server ------------------------------------------------------------------------------------

namespace {
QMutex g_instanceLock;
// Turns null by itself when the application deletes the server, so existing() then gives null
// rather than a dangling pointer.
QPointer<TProcessServer> g_instance;
} // namespace

TProcessServer *TProcessServer::existing()
{
    QMutexLocker locker(&g_instanceLock);
    return g_instance;
}

// Creates the server on first use, under the lock so that two threads cannot make two. Called from
// another thread, it may return before the server listens, as that step waits for the
// application's event loop.
TProcessServer &TProcessServer::instance()
{
    QMutexLocker locker(&g_instanceLock);
    QPointer<TProcessServer> &server = g_instance;
    if (server)
        return *server;
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app); // the server lives as long as the application
    const auto start = [](TProcessServer *s) {
        if (!s->listen(ownProcessServerName()))
            qWarning("The process server %s could not listen", qPrintable(ownProcessServerName()));
    };
    if (QThread::currentThread() == app->thread()) {
        server = new TProcessServer(app);
        start(server);
    } else {
        // Made without a parent, since an object that has one cannot be moved to another thread.
        // Its socket server and limits are its children and move along.
        server = new TProcessServer;
        server->moveToThread(app->thread());
        // Parenting and listening must happen in the application's thread, hence the queued call.
        QMetaObject::invokeMethod(server, [s = server.data(), app, start] {
            s->setParent(app);
            start(s);
        }, Qt::QueuedConnection);
    }
    return *server;
}

TProcessServer::TProcessServer(QObject *parent)
    : QObject(parent)
    , m_server(new LocalServer(this))
    , m_limits(new TLocalConnectionLimits(this))
{
    connect(m_server, &LocalServer::newConnection, this, &TProcessServer::onConnection);
}

TProcessServer::~TProcessServer()
{
    m_server->close(); // removes the socket
}

void TProcessServer::setIdleTimeout(int ms)
{
    m_limits->setIdleTimeout(ms);
}

QString TProcessServer::fullServerName() const
{
    return m_server->fullServerName();
}

bool TProcessServer::isListening() const
{
    return m_server->isListening();
}

bool TProcessServer::listen(const QString &serverName)
{
    const QString path = processServerPath(serverName);
    if (path.isEmpty())
        return false;
    m_name = serverName;
    return listenAtPath(path);
}

bool TProcessServer::listenAtPath(const QString &path)
{
    // A socket left by an ended process of the same id is stale: listen() would fail on it.
    LocalServer::removeServer(path);
    return m_server->listen(path);
}

// Handlers stack up: the one added last answers, and removing it brings back the one before. The
// list has no lock, so registration belongs in the server's thread.
void TProcessServer::addRequestHandler(QObject *owner, RequestHandler handler)
{
    m_requestHandlers.append({owner, std::move(handler)});
}

void TProcessServer::removeRequestHandler(QObject *owner)
{
    m_requestHandlers.removeIf([owner](const RequestEntry &e) { return !e.owner || e.owner == owner; });
}

// Adds without replacing: two handlers for one number both run, in the order they were added.
// `from` decides whether the handler also hears root.
void TProcessServer::addMessageHandler(quint32 number, QObject *owner, MessageHandler handler, Senders from)
{
    m_messageHandlers.removeIf([](const MessageEntry &e) { return !e.owner; });
    m_messageHandlers.append({number, owner, std::move(handler), from});
}

void TProcessServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (LocalStream *socket = m_server->nextPendingConnection()) {
        // root (the elevated copy telling that it ended) is always heard: it sends one message
        // and is closed, and the user's own clients cannot take its place.
        const TLocalConnectionLimits::Peer peer = m_limits->admit(socket, true);
        if (peer == TLocalConnectionLimits::Peer::Refused)
            continue;
        socket->setProperty("qbRootPeer", peer == TLocalConnectionLimits::Peer::Root);
        connect(socket, &LocalStream::readyRead, this, [this, socket] { onReadable(socket); });
        // Bytes that came before the connect above may bring no further signal, so they are read
        // now.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

// A 23-byte frame that arrives as 10 and then 13 bytes is kept as 10 in "qbBuffer" and decoded
// once both parts are joined; two frames in one read are both handled by the loop.
void TProcessServer::onReadable(LocalStream *socket)
{
    QByteArray buffer = socket->property("qbBuffer").toByteArray() + socket->readAll();
    const bool rootPeer = socket->property("qbRootPeer").toBool();
    while (true) {
        ProcessFrame frame;
        qsizetype used = 0;
        const FrameDecode r = decodeProcessFrame(buffer, frame, used);
        if (r == FrameDecode::NeedMore)
            break;
        if (r == FrameDecode::Bad) {
            socket->abort();
            return;
        }
        buffer.remove(0, used);
        TLocalConnectionLimits::frameArrived(socket);
        if (rootPeer) {
            // root is heard for one message of those registered as its, and asks nothing
            if (frame.kind == ProcessFrame::Message)
                deliver(frame, true);
            // Closed after its first whole frame, even when that was not a message.
            socket->abort();
            return;
        }
        if (frame.kind == ProcessFrame::Message)
            deliver(frame, false);
        else if (frame.kind == ProcessFrame::Request)
            answer(socket, frame);
    }
    socket->setProperty("qbBuffer", buffer);
}

// A reply goes out even with no handler registered, so the asker is not left waiting. The
// request's id is not copied into it; a handler that wants it there sets it.
void TProcessServer::answer(LocalStream *socket, const ProcessFrame &request)
{
    ProcessFrame reply;
    reply.kind = ProcessFrame::Answer;
    m_requestHandlers.removeIf([](const RequestEntry &e) { return !e.owner; });
    if (!m_requestHandlers.isEmpty()) {
        const RequestHandler handler = m_requestHandlers.last().handler; // it may register others
        handler(request, reply);
    }
    socket->write(encodeProcessFrame(reply));
}

// A missing or unreadable parameter counts as 0. The loop runs over a copy of the list, so a
// handler added meanwhile first hears the next message.
void TProcessServer::deliver(const ProcessFrame &message, bool fromRoot)
{
    const quint32 number = message.messageNumber();
    const qint64 wParam = message.value(QStringLiteral("wparam")).toLongLong();
    const qint64 lParam = message.value(QStringLiteral("lparam")).toLongLong();
    const QList<MessageEntry> entries = m_messageHandlers; // a handler may register others
    for (const MessageEntry &e : entries)
        if (e.number == number && e.owner && (!fromRoot || e.from == Senders::UserOrRoot))
            e.handler(wParam, lParam);
}

} // namespace qb
