// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP client's connection: one blocking control connection with its data connections, in
// clear text or with TLS (explicit "AUTH TLS" or implicit), used by one worker thread at a time.
#include "app/modules/network/NetworkModuleParts.h"

#include "common/GuiThreadCall.h"
#include "models/FTP.h"
#include "models/FTPListParser.h"
#include "platform/AnsiText.h"
#include "platform/FileOpPrimitives.h"
#include "platform/HeldSocket.h"
#include "platform/TextCatalogue.h"

#include <QIODevice>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

#include <algorithm>

namespace qb
{

namespace
{

// Bounds of one reply: a hostile server cannot make us buffer without end.
constexpr int MaxReplyLine = 8192;
constexpr int MaxReplyBytes = 65536;
constexpr int MaxReplyLines = 1000;
// Waits are cut into slices so that a cancel from another thread is seen quickly.
constexpr int SliceMs = 100;
// Data move in large blocks: a small chunk would cost a system call and a progress call each.
constexpr qint64 BlockSize = 1 << 20;
// What an upload keeps queued beyond the block being written: while the user is asked whether
// to abort, only this little still leaves (a Cancel drops it, see dropDataConnection).
constexpr qint64 MaxQueuedUpload = 256 << 10;
// What an upload hands the socket at once.
constexpr qint64 SocketWritePiece = 64 << 10;
// What the system keeps of an upload waiting to leave (not counting bytes on their way).
constexpr int MaxUnsentInSystem = 64 << 10;
// A clear-text data connection wakes its reader once this much waits, not for every packet.
constexpr int ReadLowWater = 128 << 10;
// Stray replies that arrived in part are awaited this long for their end.
constexpr int AbortAnswerAfterCancelMs = 300;
// The server's answers to "ABOR" are awaited this long at most (per reply): a server that answers
// late keeps the connection, on which a cut upload is then removed. A cancelled download or
// listing wait only as long as above, and so does an upload while the process ends.
constexpr int AbortAnswerMs = 3000;
// The replies read after "ABOR" while looking for the answer to the "PWD" that follows it.
constexpr int MaxRepliesAfterAbort = 8;

// The bytes of a listing up to the bounds, parsed as they come. Past a bound it keeps the whole
// lines before it and refuses the rest, which ends the transfer.
class ListingSink final : public QIODevice
{
public:
    ListingSink(const FtpSession::ListingBounds &bounds, ftp::ListFormat format,
                ftp::ListingParser::EntryObserver observer)
        : m_bounds(bounds), m_parser(format)
    {
        m_parser.setEntryObserver(std::move(observer));
    }
    bool cut() const { return m_cut; }
    // The whole lines kept.
    qsizetype lines() const { return m_lines; }
    // The listing of the lines kept (the line a bound fell in is not whole: it is left out),
    // then their bytes.
    ftp::Listing takeListing() { return m_parser.finish(m_data, !m_cut); }
    QByteArray takeData() { return std::move(m_data); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_cut)
            return -1;
        qint64 take = 0;
        while (take < size) {
            if (m_lines >= m_bounds.lines || m_data.size() + take >= m_bounds.bytes) {
                m_cut = true;
                break;
            }
            const qint64 room = qMin(size - take, m_bounds.bytes - m_data.size() - take);
            const void *lf = memchr(data + take, '\n', size_t(room));
            if (!lf) {
                take += room;
                continue;
            }
            take = static_cast<const char *>(lf) - data + 1;
            ++m_lines;
        }
        // Grown in place (the allocator moves a large block's pages, not its bytes): an append
        // past the capacity copies what is there, a quarter of a gigabyte at the bound.
        if (m_data.size() + take > m_data.capacity())
            m_data.reserve(qMax(m_data.size() + take, 2 * m_data.capacity()));
        m_data.append(data, take);
        m_parser.feed(QByteArrayView(data, take));
        if (!m_cut)
            return size;
        m_data.truncate(m_data.lastIndexOf('\n') + 1); // the line the bound fell in is not whole
        return -1;
    }

private:
    FtpSession::ListingBounds m_bounds;
    ftp::ListingParser m_parser;
    QByteArray m_data;
    qsizetype m_lines = 0;
    bool m_cut = false;
};

// A listener for active mode whose accepted connections are TLS-capable sockets when TLS is on.
class DataListener : public QTcpServer
{
public:
    explicit DataListener(bool tls) : m_tls(tls) {}

protected:
    void incomingConnection(qintptr handle) override
    {
        QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
        if (socket->setSocketDescriptor(handle))
            addPendingConnection(socket);
        else
            delete socket;
    }

private:
    bool m_tls;
};

// Clear-text data connections skip the TLS socket's extra buffer layer.
std::unique_ptr<QTcpSocket> newDataSocket(bool tls)
{
    if (tls)
        return std::make_unique<QSslSocket>();
    return std::make_unique<QTcpSocket>();
}

QHostAddress plainAddress(const QHostAddress &a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : a;
}

QStringList namesOf(const QSslCertificate &cert, bool issuer)
{
    QStringList names;
    for (const auto what : {QSslCertificate::CommonName, QSslCertificate::Organization,
                            QSslCertificate::OrganizationalUnitName, QSslCertificate::CountryName})
        names << (issuer ? cert.issuerInfo(what) : cert.subjectInfo(what)).join(QStringLiteral(" / "));
    return names;
}

} // namespace

class FtpConnection final : public FtpSession
{
public:
    using FtpSession::FtpSession;
    ~FtpConnection() override { closeAll(); }

    bool login() override;
    bool logout() override;
    bool isConnected() const override;
    int command(const QByteArray &cmd) override;
    bool list() override;
    bool RetrieveFileStream(QIODevice &sink, const QByteArray &fileName) override;
    bool StoreFileStream(QIODevice &source, const QByteArray &fileName) override;

private:
    enum class Direction { Read, Write };

    void closeAll();
    bool connectControl();
    bool encryptControl();
    bool readLine(QByteArray &line);
    int readReply();
    bool setBinary();
    bool openDataConnection();
    bool finishDataConnection();
    bool transfer(const QByteArray &cmd, Direction dir, QIODevice &io);
    bool pumpDownload(QIODevice &sink);
    bool pumpUpload(QIODevice &source);
    bool giveUpTransfer(const QString &why);
    void abortTransfer();
    void dropDataConnection();
    bool resyncAfterAbort();
    void dropStrayReplies();
    bool stopIfCancelled();
    bool reportProgress(qint64 total);
    bool handleSslErrors(QSslSocket &socket, const QList<QSslError> &errors, bool control);
    void setupTls(QSslSocket &socket, bool control);
    bool parseFeatures();

    bool m_tls = false;
    bool m_binarySet = false;
    bool m_certificateRefused = false;
    bool m_dataPeerClosed = false; // the server ended the TLS data connection (close_notify)
    bool m_storing = false;        // the transfer under way is an upload
    bool m_closedByServer = false; // the server ended the control connection
    std::unique_ptr<QTcpSocket> m_control;
    QSslSocket *m_controlTls = nullptr; // m_control when the settings ask for TLS
    std::unique_ptr<QTcpSocket> m_data; // a QSslSocket when TLS is on
    std::unique_ptr<QTcpServer> m_listener;
    std::unique_ptr<HeldSocket> m_held; // the ending upload's socket until the server's answer
    QHostAddress m_peer;
};

bool FtpConnection::isConnected() const
{
    return m_control && m_control->state() == QAbstractSocket::ConnectedState;
}

void FtpConnection::closeAll()
{
    m_held.reset();
    m_data.reset();
    m_listener.reset();
    if (m_control) {
        m_control->abort();
        m_control.reset();
        m_controlTls = nullptr;
    }
    m_binarySet = false;
}

void FtpConnection::setupTls(QSslSocket &socket, bool control)
{
    if (control) {
        // Keep the session so that data connections can resume it: many servers refuse a data
        // connection that does not (it proves that it comes from the same client).
        QSslConfiguration conf = socket.sslConfiguration();
        conf.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        socket.setSslConfiguration(conf);
    } else {
        if (m_controlTls && m_controlTls->isEncrypted())
            socket.setSslConfiguration(m_controlTls->sslConfiguration());
        m_dataPeerClosed = false;
        QObject::connect(
            &socket, &QAbstractSocket::errorOccurred, &socket,
            [this](QAbstractSocket::SocketError e) {
                if (e == QAbstractSocket::RemoteHostClosedError)
                    m_dataPeerClosed = true;
            },
            Qt::DirectConnection);
    }
    socket.setPeerVerifyName(m_host);
    QObject::connect(
        &socket, &QSslSocket::sslErrors, &socket,
        [this, &socket, control](const QList<QSslError> &errors) {
            if (handleSslErrors(socket, errors, control))
                socket.ignoreSslErrors(errors);
        },
        Qt::DirectConnection);
}

bool FtpConnection::handleSslErrors(QSslSocket &socket, const QList<QSslError> &errors, bool control)
{
    const QSslCertificate cert = socket.peerCertificate();
    if (cert.isNull())
        return false;
    if (!control) // a data connection must show the certificate the control connection showed
        return m_controlTls && cert == m_controlTls->peerCertificate();
    FtpCertificateQuestion q;
    q.host = m_host;
    q.port = m_port;
    q.subject = namesOf(cert, false);
    q.issuer = namesOf(cert, true);
    q.effectiveDate = cert.effectiveDate();
    q.expiryDate = cert.expiryDate();
    for (const QSslError &e : errors)
        q.errors << e.errorString();
    q.fingerprint = cert.digest(QCryptographicHash::Sha256);
    const FtpCertificateStore store(m_storePath);
    q.acceptedFingerprint = store.accepted(m_host, m_port);
    if (!q.acceptedFingerprint.isEmpty() && q.acceptedFingerprint == q.fingerprint)
        return true;
    const bool ok = m_askCertificate && !cancelRequested() && m_askCertificate(q);
    if (!ok) {
        m_certificateRefused = true;
        return false;
    }
    QString error;
    if (!store.accept(m_host, m_port, q.fingerprint, &error))
        logLine('<', error);
    return true;
}

bool FtpConnection::connectControl()
{
    closeAll();
    m_certificateRefused = false;
    m_closedByServer = false;
    // A session in clear text is a plain socket: the TLS library is not even loaded.
    if (m_settings.FullSSL || m_settings.AutoTLS) {
        auto tls = std::make_unique<QSslSocket>();
        m_controlTls = tls.get();
        m_control = std::move(tls);
        setupTls(*m_controlTls, true);
    } else {
        m_control = std::make_unique<QTcpSocket>();
    }
    m_control->setReadBufferSize(0);
    if (m_settings.FullSSL) {
        m_controlTls->connectToHostEncrypted(m_host, m_port);
        m_tls = true;
        return encryptControl();
    }
    m_control->connectToHost(m_host, m_port);
    auto *s = m_control.get();
    const auto settled = [s] {
        return s->state() == QAbstractSocket::ConnectedState ||
               s->state() == QAbstractSocket::UnconnectedState;
    };
    const bool waited = waitSlices(
        settled, [s](int ms) { s->waitForConnected(ms); }, QStringLiteral("connect"));
    if (!waited || s->state() != QAbstractSocket::ConnectedState) {
        if (waited)
            fail(s->errorString());
        closeAll();
        return false;
    }
    m_peer = plainAddress(s->peerAddress());
    return true;
}

bool FtpConnection::encryptControl()
{
    auto *s = m_controlTls;
    bool failed = false;
    const bool ok =
        waitSlices([s, &failed] { return s->isEncrypted() || failed; },
                   [s, &failed](int ms) {
                       if (!s->waitForEncrypted(ms) && (s->state() == QAbstractSocket::UnconnectedState ||
                                                        s->error() != QAbstractSocket::SocketTimeoutError))
                           failed = !s->isEncrypted();
                   },
                   QStringLiteral("TLS"));
    if (ok && !failed) {
        m_peer = plainAddress(s->peerAddress());
        return true;
    }
    if (m_certificateRefused)
        fail(qbText(u"QBFTPErrCertRefused"_qs));
    else if (failed)
        fail(ftpTextWithArgs("QBFTPErrTLS", s->errorString()));
    closeAll();
    return false;
}

bool FtpConnection::readLine(QByteArray &line)
{
    auto *s = m_control.get();
    if (!s) {
        fail(qbText(u"QBFTPErrClosed"_qs));
        return false;
    }
    bool tooLong = false, closed = false;
    const bool ok = waitSlices(
        [&] {
            if (s->canReadLine())
                return true;
            tooLong = s->bytesAvailable() > MaxReplyLine;
            closed = s->state() != QAbstractSocket::ConnectedState;
            return tooLong || closed;
        },
        [s](int ms) { s->waitForReadyRead(ms); }, QStringLiteral("reply"));
    if (!ok || tooLong || (closed && !s->canReadLine())) {
        m_closedByServer = ok && !tooLong;
        if (ok)
            fail(qbText(tooLong ? u"QBFTPErrReplyTooLong"_qs : u"QBFTPErrClosed"_qs));
        closeAll();
        return false;
    }
    line = s->readLine(MaxReplyLine + 2);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}

int FtpConnection::readReply()
{
    QByteArray line;
    if (!readLine(line))
        return 0;
    const auto isCode = [](const QByteArray &l) {
        return l.size() >= 3 && std::isdigit(uchar(l[0])) && std::isdigit(uchar(l[1])) &&
               std::isdigit(uchar(l[2])) && (l.size() == 3 || l[3] == ' ' || l[3] == '-');
    };
    if (!isCode(line)) {
        logLine('<', ftpVisible(line.left(200)));
        fail(qbText(u"QBFTPErrGarbage"_qs));
        closeAll();
        return 0;
    }
    logLine('<', ftpVisible(line));
    const QByteArray code = line.left(3);
    QList<QByteArray> lines{line};
    qsizetype total = line.size();
    if (line.size() > 3 && line[3] == '-') {
        for (;;) {
            if (!readLine(line))
                return 0;
            logLine('<', ftpVisible(line));
            lines.append(line);
            total += line.size();
            if (lines.size() > MaxReplyLines || total > MaxReplyBytes) {
                fail(qbText(u"QBFTPErrReplyTooLong"_qs));
                closeAll();
                return 0;
            }
            if (line.startsWith(code) && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    m_resultCode = code.toInt();
    m_resultFirstLine = lines.first();
    QStringList textLines;
    for (const QByteArray &l : lines)
        textLines.append(decodeAnsi(l));
    m_resultString = textLines.join(u"\r\n"_qs);
    return m_resultCode;
}

int FtpConnection::command(const QByteArray &cmd)
{
    if (ftpHasLineBreakOrNul(cmd)) {
        fail(qbText(u"QBFTPErrBadName"_qs));
        return 0;
    }
    if (m_control)
        dropStrayReplies();
    if (!isConnected()) {
        fail(qbText(u"QBFTPErrClosed"_qs));
        return 0;
    }
    // Passwords never reach the log, whatever the command looks like.
    logLine('>', cmd.contains("PASS") ? u"PASS <hidden>"_qs : ftpVisible(cmd));
    m_control->write(cmd + "\r\n");
    int code = readReply();
    // "225", "226" and "426" end a transfer: to any other command they are the late end of a
    // given-up one (a server may tell it only once its data connection noticed), never its answer.
    const QByteArray verb = cmd.left(4).toUpper();
    static const QList<QByteArray> transfers{"RETR", "STOR", "STOU", "APPE", "LIST", "NLST", "MLSD"};
    for (int n = 0;
         (code == 225 || code == 226 || code == 426) && !transfers.contains(verb) && n < MaxRepliesAfterAbort;
         ++n) {
        logLine('<', ftpTextWithArgs("QBFTPLogDroppedReply", ftpVisible(m_resultFirstLine)));
        code = readReply();
    }
    return code;
}

bool FtpConnection::login()
{
    m_cancel = false;
    if (m_host.isEmpty()) {
        fail(qbText(u"QBFTPErrNoServer"_qs));
        return false;
    }
    if (!connectControl())
        return false;
    int code = readReply();
    while (code >= 100 && code < 200) // "120 ready in n minutes"
        code = readReply();
    if (code != 220) {
        closeAll();
        return false;
    }
    if (m_settings.AutoTLS && !m_settings.FullSSL) {
        // The user asked for TLS: a server that refuses it never sees the user name.
        if (command("AUTH TLS") != 234) {
            const QString reply = m_resultString;
            closeAll();
            fail(qbText(u"QBFTPErrNoTLS"_qs) + (reply.isEmpty() ? QString() : u"\r\n"_qs + reply));
            return false;
        }
        m_tls = true;
        m_controlTls->startClientEncryption();
        if (!encryptControl())
            return false;
    }
    code = command("USER " + m_settings.UserName.toUtf8());
    if (code == 331 || code == 332)
        code = command("PASS " + m_settings.Password.toUtf8());
    if (code != 230 && code != 202) {
        const QString reply = m_resultString;
        closeAll();
        m_resultString = reply;
        return false;
    }
    if (m_tls) {
        command("PBSZ 0");
        // Data in clear text after a TLS login would defeat it: no fallback.
        if (command("PROT P") / 100 != 2) {
            const QString reply = m_resultString;
            closeAll();
            fail(qbText(u"QBFTPErrNoTLS"_qs) + u"\r\n"_qs + reply);
            return false;
        }
    }
    code = command("SYST");
    m_systemType = code / 100 == 2 ? m_resultString.mid(4) : QString();
    if (code == 0)
        return false;
    return parseFeatures();
}

bool FtpConnection::parseFeatures()
{
    m_features.clear();
    m_mlsd = false;
    const int code = command("FEAT");
    if (code == 0)
        return false;
    if (code != 211)
        return true;
    const QStringList lines = m_resultString.split(u"\r\n"_qs);
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray feature = lines[i].trimmed().toUpper().toLatin1();
        m_features.append(feature);
        if (feature == "MLSD")
            m_mlsd = true;
    }
    return true;
}

bool FtpConnection::logout()
{
    bool ok = false;
    if (isConnected())
        ok = command("QUIT") / 100 == 2;
    closeAll();
    return ok;
}

bool FtpConnection::setBinary()
{
    if (m_binarySet)
        return true;
    m_binarySet = command("TYPE I") / 100 == 2;
    return m_binarySet;
}

// Passive: the port of the server's answer, always on the control connection's peer (the address
// in a PASV answer may point anywhere). Active: a listener on our side of the control connection.
bool FtpConnection::openDataConnection()
{
    m_data.reset();
    m_listener.reset();
    const bool v6 = m_peer.protocol() == QAbstractSocket::IPv6Protocol;
    if (m_settings.PassiveMode) {
        quint16 port = 0;
        if (v6) {
            if (command("EPSV") != 229)
                return false;
            static const QRegularExpression epsv(QStringLiteral("\\((.)\\1\\1(\\d{1,5})\\1\\)"));
            const auto m = epsv.match(m_resultString);
            port = m.hasMatch() ? quint16(m.captured(2).toUInt()) : 0;
        } else {
            if (command("PASV") != 227)
                return false;
            static const QRegularExpression pasv(
                QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
            const auto m = pasv.match(m_resultString);
            port = m.hasMatch() ? quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt()) : 0;
        }
        if (port == 0) {
            fail(qbText(u"QBFTPErrGarbage"_qs));
            return false;
        }
        m_data = newDataSocket(m_tls);
        m_data->setReadBufferSize(0);
        if (m_tls)
            setupTls(static_cast<QSslSocket &>(*m_data), false);
        m_data->connectToHost(m_peer, port);
        auto *d = m_data.get();
        const bool waited = waitSlices(
            [d] {
                return d->state() == QAbstractSocket::ConnectedState ||
                       d->state() == QAbstractSocket::UnconnectedState;
            },
            [d](int ms) { d->waitForConnected(ms); }, QStringLiteral("data connection"));
        if (!waited || d->state() != QAbstractSocket::ConnectedState) {
            if (waited)
                fail(d->errorString());
            m_data.reset();
            return false;
        }
        return true;
    }
    m_listener = std::make_unique<DataListener>(m_tls);
    const QHostAddress local = plainAddress(m_control->localAddress());
    if (!m_listener->listen(local, 0)) {
        fail(m_listener->errorString());
        return false;
    }
    const quint16 port = m_listener->serverPort();
    QByteArray cmd;
    if (v6) {
        cmd = "EPRT |2|" + local.toString().toLatin1() + '|' + QByteArray::number(port) + '|';
    } else {
        cmd = "PORT " + local.toString().replace(u'.', u',').toLatin1() + ',' +
              QByteArray::number(port >> 8) + ',' + QByteArray::number(port & 0xff);
    }
    return command(cmd) / 100 == 2;
}

// After the server accepted the transfer command: take the active connection, then TLS.
bool FtpConnection::finishDataConnection()
{
    if (m_listener) {
        auto *l = m_listener.get();
        while (!m_data) {
            if (!waitSlices([l] { return l->hasPendingConnections(); },
                            [l](int ms) { l->waitForNewConnection(ms); }, QStringLiteral("data connection")))
                return false;
            std::unique_ptr<QTcpSocket> s(l->nextPendingConnection());
            s->setParent(nullptr);
            if (plainAddress(s->peerAddress()) != m_peer) {
                logLine('<', qbText(u"QBFTPErrDataPeer"_qs) + u' ' + s->peerAddress().toString());
                s->abort();
                continue;
            }
            m_data = std::move(s);
            m_data->setReadBufferSize(0);
            if (m_tls)
                setupTls(static_cast<QSslSocket &>(*m_data), false);
        }
        m_listener.reset();
    }
    if (!m_tls)
        return true;
    auto *d = static_cast<QSslSocket *>(m_data.get());
    if (d->mode() == QSslSocket::UnencryptedMode)
        d->startClientEncryption();
    bool failed = false;
    if (!waitSlices([d, &failed] { return d->isEncrypted() || failed; },
                    [d, &failed](int ms) {
                        if (!d->waitForEncrypted(ms) && d->error() != QAbstractSocket::SocketTimeoutError)
                            failed = !d->isEncrypted();
                    },
                    QStringLiteral("TLS")))
        return false;
    if (failed) {
        fail(ftpTextWithArgs("QBFTPErrTLS", d->errorString()));
        return false;
    }
    return true;
}

// The data connection ends with a reset: bytes still queued on our side never leave, and the
// server sees the transfer broken, not ended.
void FtpConnection::dropDataConnection()
{
    if (m_data) {
        if (m_data->socketDescriptor() >= 0)
            setSocketResetOnClose(m_data->socketDescriptor());
        m_data->abort();
        m_data.reset();
    }
    m_listener.reset();
}

void FtpConnection::abortTransfer()
{
    logLine('>', QStringLiteral("ABOR"));
    dropDataConnection();
    if (!isConnected())
        return;
    // As the process ends, a listing or download given up waits for no answer: the server is
    // told, and the connection goes with the process. (A cut upload still waits, to be removed.)
    if (ProcessEnding() && !m_storing) {
        m_control->write("ABOR\r\n");
        m_control->flush();
        closeAll();
        return;
    }
    // A server that keeps its answers longer loses the connection instead (it is opened again
    // when needed).
    const int saved = m_timeout;
    const bool brief = ProcessEnding() || (cancelRequested() && !m_storing);
    m_timeout = qMin(m_timeout, brief ? AbortAnswerAfterCancelMs : AbortAnswerMs);
    const bool held = std::exchange(m_cancelHeld, true);
    m_control->write("ABOR\r\n");
    if (!resyncAfterAbort())
        closeAll();
    m_timeout = saved;
    m_cancelHeld = held;
}

// The aborted command may still be answered in any of the ways servers have: "426" then "226",
// "226" alone, "225", its own "226" and then one for "ABOR", "200", or nothing. A "PWD" sent
// behind them is answered "257", which none of them is: the replies before it are the aborted
// command's and ABOR's, and every later reply is the answer to the command it follows. (A
// "NOOP" would not do: its "200" is what some servers answer ABOR with.) False when that answer
// never came.
bool FtpConnection::resyncAfterAbort()
{
    logLine('>', QStringLiteral("PWD"));
    m_control->write("PWD\r\n");
    for (int n = 0; n < MaxRepliesAfterAbort; ++n) {
        const int code = readReply();
        if (code == 0)
            return false;
        if (code == 257)
            return true;
    }
    return false;
}

// Whole reply lines that arrived while no command waited (the late end of a given-up transfer)
// are logged and dropped, so that a command reads its own reply.
void FtpConnection::dropStrayReplies()
{
    auto *s = m_control.get();
    if (s->state() != QAbstractSocket::ConnectedState)
        return;
    if (s->bytesAvailable() == 0 && !s->waitForReadyRead(0))
        return;
    // A line that arrived in part is awaited briefly: its end must not start the next reply.
    if (!s->canReadLine())
        s->waitForReadyRead(AbortAnswerAfterCancelMs);
    while (s->canReadLine()) {
        QByteArray line = s->readLine(MaxReplyLine + 2);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        logLine('<', ftpTextWithArgs("QBFTPLogDroppedReply", ftpVisible(line)));
    }
}

// A server that never stops sending never lets a wait run out: a cancel is looked at after every
// block as well. True when the transfer was given up.
bool FtpConnection::stopIfCancelled()
{
    if (!cancelRequested())
        return false;
    abortTransfer();
    fail(qbText(u"QBFTPErrCancelled"_qs));
    return true;
}

// Tells the bytes moved so far; false (the transfer aborted) when the user cancelled.
bool FtpConnection::reportProgress(qint64 total)
{
    if (!m_progress || !m_progress(total))
        return true;
    abortTransfer();
    fail(qbText(u"QBFTPErrCancelled"_qs));
    return false;
}

bool FtpConnection::pumpDownload(QIODevice &sink)
{
    auto *d = m_data.get();
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint64 total = 0;
    // Hands a block to the sink and the progress; false when the transfer must stop.
    const auto deliver = [&](qint64 n) {
        if (sink.write(buffer.constData(), n) != n) {
            fail(ftpTextWithArgs("QBFTPErrLocalFile", QString(), sink.errorString()));
            abortTransfer();
            return false;
        }
        total += n;
        return reportProgress(total) && !stopIfCancelled();
    };
    const auto stopOnWaitFailure = [&] {
        const QString why = m_resultString;
        abortTransfer();
        fail(why);
        return false;
    };
    if (!m_tls) {
        // Clear text is read straight from the descriptor: no copy through the socket's buffer.
        for (qint64 n; (n = d->read(buffer.data(), buffer.size())) > 0;)
            if (!deliver(n))
                return false;
        const qintptr fd = d->socketDescriptor();
        setSocketReadLowWater(fd, ReadLowWater);
        QElapsedTimer idle;
        idle.start();
        for (bool drained = false;;) {
            // Nothing is read while the operation is paused: what the server sends meanwhile
            // waits in the socket, and the file does not grow.
            if (holdWhilePaused())
                idle.restart();
            if (cancelRequested()) {
                fail(qbText(u"QBFTPErrCancelled"_qs));
                return stopOnWaitFailure();
            }
            const qint64 n = readSocketWaiting(fd, buffer.data(), buffer.size(), SliceMs, drained);
            drained = n > 0 && n < buffer.size();
            if (n > 0) {
                if (!deliver(n))
                    return false;
                idle.restart();
            } else if (n == 0) {
                break;
            } else if (n == ReadSocketTimedOut) {
                if (cancelRequested())
                    fail(qbText(u"QBFTPErrCancelled"_qs));
                else if (idle.elapsed() >= m_timeout)
                    fail(ftpTextWithArgs("QBFTPErrTimeout", QStringLiteral("data")));
                else
                    continue;
                return stopOnWaitFailure();
            } else {
                fail(fileprim::errorText(int(-n)));
                return stopOnWaitFailure();
            }
        }
        m_data.reset();
        return true;
    }
    for (;;) {
        const qint64 n = d->read(buffer.data(), buffer.size());
        if (n > 0) {
            if (!deliver(n))
                return false;
            continue;
        }
        // The server's TLS close_notify ends the data even while the socket stays open (some
        // servers wait for the client to close the connection before they confirm). The socket
        // reports it once, as an error that the next wait's time-out overwrites: it is kept here.
        const auto ended = [this, d] {
            return d->state() != QAbstractSocket::ConnectedState || m_dataPeerClosed;
        };
        if (n < 0 || ended()) {
            if (d->bytesAvailable() > 0)
                continue;
            break;
        }
        if (!waitSlices([d, ended] { return d->bytesAvailable() > 0 || ended(); },
                        [d](int ms) { d->waitForReadyRead(ms); }, QStringLiteral("data")))
            return stopOnWaitFailure();
    }
    m_data.reset();
    return true;
}

// A transfer that broke off is given up and told: as the server's end of the session when the
// server went (the data connection's own error says less), else as `why`.
bool FtpConnection::giveUpTransfer(const QString &why)
{
    abortTransfer();
    fail(m_closedByServer ? qbText(u"QBFTPErrClosed"_qs) : why);
    return false;
}

bool FtpConnection::pumpUpload(QIODevice &source)
{
    auto *d = m_data.get();
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint64 total = 0;
    auto *ssl = m_tls ? static_cast<QSslSocket *>(d) : nullptr;
    // What waits to leave stays small in the system too: held by a pause, little still goes.
    setSocketUnsentLimit(d->socketDescriptor(), MaxUnsentInSystem);
    const auto drainTo = [this, d, ssl](qint64 limit) {
        // A TLS socket keeps the plain bytes and the encrypted ones in two buffers.
        return waitSlices(
                   [d, ssl, limit] {
                       return d->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0) <= limit ||
                              d->state() != QAbstractSocket::ConnectedState;
                   },
                   [d](int ms) { d->waitForBytesWritten(ms); }, QStringLiteral("data")) &&
               d->state() == QAbstractSocket::ConnectedState;
    };
    // A wait that failed has said why; a connection that broke says it itself.
    m_resultString.clear();
    const auto broken = [this, d] {
        return giveUpTransfer(m_resultString.isEmpty() ? d->errorString() : m_resultString);
    };
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            fail(source.errorString());
            abortTransfer();
            return false;
        }
        if (n == 0)
            break;
        // Handed to the socket in pieces: its buffer makes a chunk of each write's size, and a
        // chunk of a block's size, freed once sent, made the heap grow and shrink for every block.
        for (qint64 at = 0; at < n; at += SocketWritePiece) {
            const qint64 piece = std::min(SocketWritePiece, n - at);
            if (d->write(buffer.constData() + at, piece) != piece || !drainTo(MaxQueuedUpload))
                return broken();
        }
        total += n;
        if (!reportProgress(total) || stopIfCancelled())
            return false;
    }
    if (!drainTo(0))
        return broken();
    // The end of the upload is a half-close on a second descriptor: the server may still send
    // (TLS 1.3 session tickets come late), and bytes that reach a closed socket reset the
    // connection, which makes the server drop the end of the file it has not read yet.
    m_held = std::make_unique<HeldSocket>(d->socketDescriptor());
    d->waitForReadyRead(0);
    d->readAll();
    d->disconnectFromHost(); // sends the TLS close_notify; the held descriptor keeps the socket
    if (d->state() != QAbstractSocket::UnconnectedState)
        waitSlices([d] { return d->state() == QAbstractSocket::UnconnectedState; },
                   [d](int ms) { d->waitForDisconnected(ms); }, QStringLiteral("data"));
    m_held->shutdownWrite();
    m_data.reset();
    return true;
}

bool FtpConnection::transfer(const QByteArray &cmd, Direction dir, QIODevice &io)
{
    if (ftpHasLineBreakOrNul(cmd)) {
        fail(qbText(u"QBFTPErrBadName"_qs));
        return false;
    }
    if (!setBinary() || !openDataConnection())
        return false;
    m_storing = dir == Direction::Write;
    const int code = command(cmd);
    if (code < 100 || code >= 200) {
        m_data.reset();
        m_listener.reset();
        return false;
    }
    m_transferStarted = true;
    if (!finishDataConnection()) {
        const QString why = m_resultString;
        abortTransfer();
        fail(why);
        return false;
    }
    const bool moved = dir == Direction::Read ? pumpDownload(io) : pumpUpload(io);
    const bool ok = moved && readReply() / 100 == 2;
    m_held.reset();
    return ok;
}

bool FtpConnection::list()
{
    m_listingData.clear();
    m_listing = {};
    m_listingCut = false;
    m_listingTruncated.clear();
    const ftp::ListFormat format = m_mlsd ? ftp::ListFormat::Mlsd : ftp::ListFormat::List;
    ListingSink sink(listingBounds(), format, m_listingObserver);
    sink.open(QIODevice::WriteOnly);
    const ProgressCallback saved = std::exchange(m_progress, nullptr);
    const bool ok = transfer(m_mlsd ? QByteArray("MLSD") : QByteArray("LIST"), Direction::Read, sink);
    m_progress = saved;
    // A listing cut at a bound shows what came before it (and says so); any other end is a failure.
    if (!ok && !sink.cut())
        return false;
    m_listingCut = sink.cut();
    // Some servers stop a listing at a bound of their own and say so only in the end's reply
    // (pure-ftpd: "226 Output truncated to 10000 matches"): what came is not the whole folder.
    if (ok && m_resultString.contains(u"truncated"_qs, Qt::CaseInsensitive)) {
        m_listingCut = true;
        m_listingTruncated = QString(m_resultString).replace(u"\r\n"_qs, u" "_qs);
    }
    m_listing = sink.takeListing();
    m_listingData = sink.takeData();
    if (sink.cut())
        logLine('<', ftpTextWithArgs("QBFTPLogListingCut", QString::number(sink.lines())));
    for (const QString &text : ftpLeftOutTexts(m_listing))
        logLine('<', text);
    return true;
}

bool FtpConnection::RetrieveFileStream(QIODevice &sink, const QByteArray &fileName)
{
    return transfer("RETR " + fileName, Direction::Read, sink);
}

bool FtpConnection::StoreFileStream(QIODevice &source, const QByteArray &fileName)
{
    if (fileName.isEmpty())
        return false;
    return transfer("STOR " + fileName, Direction::Write, source);
}

FtpSession *newFtpConnection(const TFTPSettings &settings)
{
    return new FtpConnection(settings);
}

} // namespace qb
