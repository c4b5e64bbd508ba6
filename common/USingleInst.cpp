// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/USingleInst.h"

#include "common/LocalConnectionLimits.h"

#include "platform/FileName.h"

#include "platform/LocalSocket.h"
#include "platform/LocalUser.h"
#include "platform/FileOpPrimitives.h"
#include "platform/TextCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QWidget>
#include <QtEndian>

// Holds both ends of the hand-over between a second start and the running instance, and a separate
// command-line tokenizer. The new instance connects in CanStartApp, sends its arguments and then a
// restore request, and waits for a number after each. The running one accepts connections after
// Listen, cuts each stream into frames with a FrameReader and passes them to HandleMessage, which
// calls OnProcessParam or brings the main form forward. Both ends work out the meeting place with
// ServerName, so class name, user id and runtime folder must match.
Q_LOGGING_CATEGORY(lcSingleInst, "qb.singleinst")

namespace qb {

namespace {

const CatalogueTexts USingleInstTexts{
    {"QBSingleInstHeldByOtherUser", "Quillbarrow cannot keep to one window in this session: another user holds "
                                    "its place %s. Each start opens a window of its own."},
};

// Three 4-byte numbers at offsets 0, 4 and 8; the sender and the reader both rely on this size.
constexpr int HeaderSize = 12;

// One connection of the running instance: frames in, answers out.
class FrameReader : public QObject
{
public:
    // The socket goes when it closes (TLocalConnectionLimits::admit saw to that).
    FrameReader(LocalStream *socket, TSingleInst *owner) : QObject(socket), m_socket(socket), m_owner(owner)
    {
        connect(socket, &LocalStream::readyRead, this, &FrameReader::readFrames);
    }

private:
    // A read may bring part of a frame or several at once, so whatever is incomplete stays in the
    // buffer. Of 30 bytes holding frames with 5 and 0 data bytes, 17 and 12 are used and 1 waits
    // for the next read.
    void readFrames()
    {
        m_buffer += m_socket->readAll();
        while (m_buffer.size() >= HeaderSize) {
            const quint32 message = qFromLittleEndian<quint32>(m_buffer.constData());
            const quint32 dataId = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
            const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + 8);
            // Checked before the body is awaited, which bounds what is buffered for one frame and
            // keeps the sum with HeaderSize from overflowing. A length of exactly
            // SingleInstMaxFrame still passes.
            if (length > SingleInstMaxFrame) {
                qCWarning(lcSingleInst) << "Refusing a frame of" << length << "bytes";
                m_socket->abort();
                return;
            }
            if (quint32(m_buffer.size()) < HeaderSize + length)
                return;
            const QByteArray data = m_buffer.mid(HeaderSize, length);
            // Taken out before the message is handled: if the handler runs an event loop and this
            // method is entered again, the same frame is not handled twice.
            m_buffer.remove(0, HeaderSize + length);
            TLocalConnectionLimits::frameArrived(m_socket);
            char answer[4];
            qToLittleEndian<quint32>(m_owner->HandleMessage(message, dataId, data), answer);
            m_socket->write(QByteArrayView(answer, sizeof answer));
        }
    }

    LocalStream *m_socket;
    TSingleInst *m_owner;
    QByteArray m_buffer;
};

// A static inside a function exists from its first use, so a class can be registered at any point
// of the program's start.
TSingleInstFactory &registeredFactory()
{
    static TSingleInstFactory factory;
    return factory;
}

std::unique_ptr<TSingleInst> &singleObject()
{
    static std::unique_ptr<TSingleInst> object;
    return object;
}

} // namespace

TSingleInst::TSingleInst(QObject *parent) : QObject(parent), m_limits(new TLocalConnectionLimits(this)) {}

void TSingleInst::setIdleTimeout(int ms)
{
    m_limits->setIdleTimeout(ms);
}

TSingleInst::~TSingleInst() = default;

QString TSingleInst::GetWindowClassName() const
{
    return QStringLiteral("SingleInst.MainWdw");
}

quint32 TSingleInst::GetCopyDataID() const
{
    return 0;
}

QString TSingleInst::ServerName() const
{
    // For user 1000 the base class gives "SingleInst.MainWdw.1000", placed inside the runtime
    // folder when that folder really exists.
    const QString name = GetWindowClassName() + u'.' + QString::number(currentUserId());
    // The runtime folder is private to the user; without one, Qt's temporary folder is used
    // and the peer's user is checked on every connection.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    return name;
}

// Calling it again while serving changes nothing. Every failure drops m_server, so IsListening()
// stays false and a later call starts afresh.
bool TSingleInst::Listen(QString *error)
{
    if (IsListening())
        return true;
    m_server = std::make_unique<LocalServer>();
    const QString name = ServerName();
    bool ok = m_server->listen(name);
    if (!ok && m_server->error() == LocalServer::Error::AddressInUse) {
        // In a temporary folder that users share, another user may hold the place: this user's
        // instances cannot meet there, and the user hears of it (once).
        const fileprim::EntryInfo held = fileprim::entryInfo(localSocketPath(name));
        // The owner is looked at before the probe and the removal, so a socket of another user is
        // neither connected to nor deleted.
        if (held.exists() && held.owner != currentUserId()) {
            heldByAnotherUser(name);
            if (error)
                *error = HeldByAnotherUserNotice();
            m_server.reset();
            return false;
        }
        // Only a socket that takes no connection is removed below; deleting that of a live
        // instance would hide it from later starts.
        LocalStream probe;
        if (probe.connectTo(name, 500)) {
            if (error)
                *error = QStringLiteral("Another instance is serving %1").arg(name);
            m_server.reset();
            return false;
        }
        // Left by an instance that ended without closing it.
        LocalServer::removeServer(name);
        ok = m_server->listen(name);
    }
    if (!ok) {
        if (error)
            *error = m_server->errorString();
        qCWarning(lcSingleInst) << "Cannot serve" << name << ":" << m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &LocalServer::newConnection, this, &TSingleInst::onNewConnection);
    return true;
}

bool TSingleInst::IsListening() const
{
    return m_server && m_server->isListening();
}

// One signal may stand for several waiting connections, so the loop empties the queue. Each reader
// is a child of its socket and needs no other owner.
void TSingleInst::onNewConnection()
{
    // The limits of the program's local servers: another user is refused, one process holds a
    // few places at most, and a frame that does not come whole in time closes its connection.
    while (LocalStream *socket = m_server->nextPendingConnection())
        if (m_limits->admit(socket, false) != TLocalConnectionLimits::Peer::Refused)
            new FrameReader(socket, this);
}

void TSingleInst::heldByAnotherUser(const QString &name)
{
    qCWarning(lcSingleInst) << "The single-instance place" << name << "belongs to another user; not using it";
    m_heldByAnotherUser = localSocketPath(name);
}

QString TSingleInst::HeldByAnotherUserNotice() const
{
    if (m_heldByAnotherUser.isEmpty())
        return {};
    return fillTextPlaces(qbText(QStringLiteral("QBSingleInstHeldByOtherUser")), {displayFileName(m_heldByAnotherUser)});
}

QString TSingleInst::TakeHeldByAnotherUserNotice()
{
    static bool told = false; // once for the process, whichever object found it
    if (told || m_heldByAnotherUser.isEmpty())
        return {};
    // Set only when there is something to tell, so an earlier call that found nothing does not use
    // up the one notice.
    told = true;
    return HeldByAnotherUserNotice();
}

// An answer of 1 means the message was taken, 0 that it was not; SendCommandLine counts only 1 as
// success.
quint32 TSingleInst::HandleMessage(quint32 message, quint32 dataId, const QByteArray &data)
{
    if (message == WM_COPYDATA)
        return ReceiveCommandLine(dataId, data);
    if (message == USINGLEINST_ENSURERESTORE) {
        RestoreMainWindow();
        return 1;
    }
    return 0;
}

quint32 TSingleInst::ReceiveCommandLine(quint32 dataId, const QByteArray &data)
{
    // Answering 0 when the data id differs or no handler is set makes the sender start normally,
    // so its arguments are not lost.
    if (dataId != GetCopyDataID() || !OnProcessParam)
        return 0;
    OnProcessParam(DecodeCommandLine(data));
    return 1;
}

void TSingleInst::RestoreMainWindow()
{
    if (QWidget *form = MainForm.data()) {
        // showNormal() is kept for a minimized window, since it would also undo a maximized one.
        if (form->isMinimized())
            form->showNormal();
        form->show();
        form->raise();
        form->activateWindow();
    }
    // Emitted even without a MainForm, so a listener can do the restoring itself.
    Q_EMIT restoreRequested();
}

bool TSingleInst::FindRunningMainWindow(LocalStream &socket)
{
    if (!socket.connectTo(ServerName(), TimeoutMs))
        return false;
    // A connection shows only that somebody listens there. The peer's user is checked before any
    // argument is sent, and a mismatch counts as no running instance.
    if (!peerIsCurrentUser(socket.descriptor())) {
        heldByAnotherUser(ServerName());
        socket.abort();
        return false;
    }
    return true;
}

bool TSingleInst::SendCommandLine(LocalStream &socket, const QStringList &arguments)
{
    quint32 answer = 0;
    return SendSingleInstFrame(socket, WM_COPYDATA, GetCopyDataID(), EncodeCommandLine(arguments), answer, TimeoutMs) &&
           answer == 1;
}

bool TSingleInst::ForwardToRunningInstance(LocalStream &socket, const QStringList &arguments)
{
    if (arguments.size() <= 1)
        return true; // nothing to hand over: the running window only comes to the front
    return SendCommandLine(socket, arguments);
}

// The arguments go first and the restore request follows on the same connection. If the arguments
// are not taken, this start carries on and opens them itself.
bool TSingleInst::CanStartApp(const QStringList &arguments)
{
    LocalStream socket;
    if (!FindRunningMainWindow(socket))
        return true;
    if (!ForwardToRunningInstance(socket, arguments))
        return true;
    // The result of the restore request is ignored: the arguments have been taken already, and
    // starting here as well would open them twice.
    quint32 answer = 0;
    SendSingleInstFrame(socket, USINGLEINST_ENSURERESTORE, 0, {}, answer, TimeoutMs);
    socket.abort();
    return false;
}

// The arguments "qb" and "a b" become 7 bytes, each text followed by a zero. An empty list becomes
// a single zero byte, which decodes to an empty list again.
QByteArray EncodeCommandLine(const QStringList &arguments)
{
    QByteArray bytes;
    for (const QString &argument : arguments) {
        bytes += fileNameToBytes(argument); // file names keep their bytes
        bytes += '\0';
    }
    if (bytes.isEmpty())
        bytes += '\0';
    return bytes;
}

QStringList DecodeCommandLine(const QByteArray &data)
{
    // The byte count bounds the text, whether or not its last zero byte came with it.
    QByteArray text = data;
    // Only one final zero is cut, so an empty last argument survives: "qb" followed by two zeros
    // gives "qb" and an empty text.
    if (text.endsWith('\0'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    QStringList arguments;
    for (const QByteArray &part : text.split('\0'))
        arguments << fileNameFromBytes(part);
    return arguments;
}

bool SendSingleInstFrame(LocalStream &socket, quint32 message, quint32 dataId, const QByteArray &data,
                         quint32 &answer, int timeoutMs)
{
    char header[HeaderSize];
    qToLittleEndian<quint32>(message, header);
    qToLittleEndian<quint32>(dataId, header + 4);
    qToLittleEndian<quint32>(quint32(data.size()), header + 8);
    // One clock covers writing and answering: if the write took 2000 of 5000 ms, 3000 remain for
    // the answer.
    QElapsedTimer clock;
    clock.start();
    socket.write(QByteArrayView(header, HeaderSize));
    socket.write(data);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The four answer bytes may come in pieces. qMax keeps the wait at 1 ms or more when the limit
    // passes between the two clock readings. On failure `answer` is left as it was.
    while (socket.bytesAvailable() < 4) {
        if (clock.elapsed() >= timeoutMs || !socket.waitForReadyRead(qMax<qint64>(1, timeoutMs - clock.elapsed())))
            return false;
    }
    answer = qFromLittleEndian<quint32>(socket.read(4).constData());
    return true;
}

// The factory is consulted only while no object exists, so a class registered later has no effect
// until FreeSingleInst() is called.
TSingleInst &GetSingleInst()
{
    std::unique_ptr<TSingleInst> &object = singleObject();
    if (!object)
        object = registeredFactory() ? registeredFactory()() : std::make_unique<TSingleInst>();
    return *object;
}

void RegisterSingleInstClass(TSingleInstFactory factory)
{
    registeredFactory() = std::move(factory);
}

// References obtained from GetSingleInst() end here; the next call creates a new object.
void FreeSingleInst()
{
    singleObject().reset();
}

// From position 2 of qb "a b"c d the blank is skipped, Param becomes a bc and 9 is returned, the
// place of the next blank. Quotes may thus open and close within one parameter.
qsizetype GetNextCmdLineParam(const QString &CmdLine, qsizetype Position, QString &Param)
{
    // The text ends at its first zero character, as a zero-terminated text does.
    const qsizetype zero = CmdLine.indexOf(QChar(0));
    const qsizetype n = zero >= 0 ? zero : CmdLine.size();
    qsizetype p = Position;
    // Gives 0 past the end, so looking one character ahead needs no bounds check and the skipping
    // loop stops there.
    auto code = [&](qsizetype i) { return i < n ? CmdLine[i].unicode() : 0; };
    for (;;) {
        if (code(p) >= 1 && code(p) <= 32)
            ++p;
        else if (code(p) == u'"' && code(p + 1) == u'"')
            p += 2;
        else
            break;
    }
    Param.clear();
    while (p < n && code(p) > 32) {
        if (code(p) == u'"') {
            ++p;
            // A quote left open runs to the end of the text, and the check after it keeps p from
            // passing n.
            while (p < n && code(p) != u'"')
                Param += CmdLine[p++];
            if (p < n)
                ++p;
        } else {
            Param += CmdLine[p++];
        }
    }
    return p;
}

int CmdLineParamCount(const QString &CmdLine)
{
    QString param;
    // The first call only steps over the program part. An empty parameter then marks the end, as
    // empty quoted pairs are skipped: qb a "b c" counts 2.
    qsizetype p = GetNextCmdLineParam(CmdLine, 0, param);
    int count = 0;
    for (;;) {
        p = GetNextCmdLineParam(CmdLine, p, param);
        if (param.isEmpty())
            return count;
        ++count;
    }
}

QString CmdLineParamStr(int Index, const QString &CmdLine)
{
    if (Index <= 0) {
        const QString path = QCoreApplication::applicationFilePath();
        // The path is empty when no application object exists; the link in /proc then names the
        // running file.
        return path.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() : path;
    }
    QString param;
    qsizetype p = 0;
    // Round 0 reads the program part, so Index 1 takes two rounds. An index past the last
    // parameter gives an empty text.
    for (int i = 0; i <= Index; ++i) {
        p = GetNextCmdLineParam(CmdLine, p, param);
        if (param.isEmpty())
            break;
    }
    return param;
}

} // namespace qb
