// The FTP client: one blocking control connection with its data connections, in clear text or
// with TLS (explicit "AUTH TLS" or implicit), used by one worker thread at a time.
#include "models/FTP.h"

#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "platform/AnsiText.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/HeldSocket.h"
#include "platform/IniDocument.h"
#include "platform/ShellTypes.h"
#include "platform/TextCatalogue.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <fcntl.h>

namespace qb
{

namespace
{

const CatalogueTexts FTPTexts{
    {"QBFTPErrNoServer", "No server specified"},
    {"QBFTPErrLoginFailed", "LOGIN FAILED"},
    {"QBFTPErrTimeout", "The server did not answer in time (%s)."},
    {"QBFTPErrClosed", "The server closed the connection."},
    {"QBFTPErrCancelled", "Cancelled."},
    {"QBFTPErrGarbage", "The server's answer is not FTP."},
    {"QBFTPErrReplyTooLong", "The server's answer is too long."},
    {"QBFTPErrNoTLS", "The server refused TLS; the connection was closed before the login."},
    {"QBFTPErrTLS", "The secure connection failed: %s"},
    {"QBFTPErrCertRefused", "The server's certificate was refused."},
    {"QBFTPErrBadName", "A name holding a line break or NUL is never sent to the server."},
    {"QBFTPErrDataPeer", "The data connection did not come from the server."},
    {"QBFTPErrLocalFile", "Cannot write %s: %s"},
    {"QBListConfirmReconnectFTP", "The connection has been lost.\\r\\nTry to reconnect?"},
    {"QBListConfirmContinueFTPafterErr", "Do you want to continue with the remaining items"},
    // Shared with the file operations, which register the same texts.
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBOpsTrdErrDiskFullCancelTitle", "Cancel operation"},
    {"QBFTPErrLoop", "A link back to a folder already downloaded: not followed"},
    {"QBFTPErrTooDeep", "Folders nested too deep: not entered"},
    {"QBFTPLogRefusedName", "Left out a listed name that no command or local path may carry: %s"},
};

// Bounds of one reply: a hostile server cannot make us buffer without end.
constexpr int MaxReplyLine = 8192;
constexpr int MaxReplyBytes = 65536;
constexpr int MaxReplyLines = 1000;
// Waits are cut into slices so that a cancel from another thread is seen quickly.
constexpr int SliceMs = 100;
// Data move in large blocks: a small chunk would cost a system call and a progress call each.
constexpr qint64 BlockSize = 1 << 20;
constexpr qint64 MaxQueuedUpload = 4 << 20;

// The catalogue text with each "%s" replaced by the next argument.
QString ftpWithArg(const char *key, const QString &a, const QString &b = {})
{
    QString t = qbText(QString::fromLatin1(key));
    qsizetype at = t.indexOf(u"%s"_qs);
    if (at >= 0) {
        t.replace(at, 2, a);
        at = t.indexOf(u"%s"_qs, at + a.size());
        if (at >= 0)
            t.replace(at, 2, b);
    }
    return t;
}

// A byte text as it may stand in a log line: control characters shown, not obeyed.
QString visible(const QByteArray &bytes)
{
    QString s = decodeAnsi(bytes);
    s.replace(u'\r', u"\\r"_qs).replace(u'\n', u"\\n"_qs).replace(QChar(0), u"\\0"_qs);
    return s;
}

bool hasLineBreakOrNul(const QByteArray &cmd)
{
    return cmd.contains('\r') || cmd.contains('\n') || cmd.contains('\0');
}

// Host and port of the settings; a host ending in ":port" names its own port.
void splitHostPort(const TFTPSettings &s, QString &host, quint16 &port)
{
    host = s.TargetHost.trimmed();
    bool ok = false;
    port = s.TargetPort.trimmed().toUShort(&ok);
    if (!ok || port == 0)
        port = s.FullSSL ? 990 : 21;
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]+\\]|[^:]+):(\\d{1,5})$"));
    const auto m = withPort.match(host);
    if (m.hasMatch()) {
        const uint p = m.captured(2).toUInt();
        if (p > 0 && p < 65536) {
            host = m.captured(1);
            port = quint16(p);
        }
    }
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
}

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

} // namespace

quint16 FTPSettingsPort(const TFTPSettings &s)
{
    QString host;
    quint16 port = 0;
    splitHostPort(s, host, port);
    return port;
}

bool SameFTPConnection(const TFTPSettings &a, const TFTPSettings &b)
{
    QString hostA, hostB;
    quint16 portA = 0, portB = 0;
    splitHostPort(a, hostA, portA);
    splitHostPort(b, hostB, portB);
    const bool tlsA = a.AutoTLS || a.FullSSL, tlsB = b.AutoTLS || b.FullSSL;
    return hostA.compare(hostB, Qt::CaseInsensitive) == 0 && portA == portB && a.UserName == b.UserName &&
           tlsA == tlsB && a.FullSSL == b.FullSSL;
}

// ---------------------------------------------------------------- certificate store

QString FtpCertificateStore::defaultPath()
{
    return IniDir + QStringLiteral("FTPCertificates.ini");
}

static QString storeKey(const QString &host, quint16 port)
{
    return host.toLower() + u':' + QString::number(port);
}

QByteArray FtpCertificateStore::accepted(const QString &host, quint16 port) const
{
    if (m_path.isEmpty())
        return {};
    IniDocument ini(m_path);
    return QByteArray::fromHex(ini.readString(QStringLiteral("Accepted"), storeKey(host, port)).toLatin1());
}

bool FtpCertificateStore::accept(const QString &host, quint16 port, const QByteArray &fingerprint,
                                 QString *error) const
{
    if (m_path.isEmpty())
        return false;
    IniDocument ini(m_path);
    ini.writeString(QStringLiteral("Accepted"), storeKey(host, port),
                    QString::fromLatin1(fingerprint.toHex()));
    return ini.save(error);
}

QString formatFingerprint(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

// ---------------------------------------------------------------- client

TQBFTPSend::TQBFTPSend(const TFTPSettings &settings)
    : m_settings(settings), m_storePath(FtpCertificateStore::defaultPath())
{
    splitHostPort(m_settings, m_host, m_port);
    m_timeout = m_settings.Timeout > 0 ? m_settings.Timeout : 15000;
}

TQBFTPSend::~TQBFTPSend()
{
    closeAll();
}

bool TQBFTPSend::isConnected() const
{
    return m_control && m_control->state() == QAbstractSocket::ConnectedState;
}

void TQBFTPSend::logLine(char direction, const QString &text)
{
    if (!m_log)
        return;
    m_log(QString(QLatin1Char(direction)) + m_settings.UserName + u'@' + m_host + u' ' +
          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u" : "_qs + text);
}

void TQBFTPSend::fail(const QString &text)
{
    m_resultCode = 0;
    m_resultString = text;
}

void TQBFTPSend::closeAll()
{
    m_held.reset();
    m_data.reset();
    m_listener.reset();
    if (m_control) {
        m_control->abort();
        m_control.reset();
    }
    m_binarySet = false;
}

// Runs `waitSlice` until `done` holds, the time-out passes (idle time: the caller restarts by
// calling again), the connection closes or a cancel comes.
bool TQBFTPSend::waitSlices(const std::function<bool()> &done, const std::function<void(int)> &waitSlice,
                            const QString &what)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (cancelRequested()) {
            fail(qbText(u"QBFTPErrCancelled"_qs));
            return false;
        }
        const qint64 left = m_timeout - timer.elapsed();
        if (left <= 0) {
            fail(ftpWithArg("QBFTPErrTimeout", what));
            return false;
        }
        waitSlice(int(qMin<qint64>(left, SliceMs)));
    }
    return true;
}

void TQBFTPSend::setupTls(QSslSocket &socket, bool control)
{
    if (control) {
        // Keep the session so that data connections can resume it: many servers refuse a data
        // connection that does not (it proves that it comes from the same client).
        QSslConfiguration conf = socket.sslConfiguration();
        conf.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        socket.setSslConfiguration(conf);
    } else {
        if (m_control && m_control->isEncrypted())
            socket.setSslConfiguration(m_control->sslConfiguration());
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

bool TQBFTPSend::handleSslErrors(QSslSocket &socket, const QList<QSslError> &errors, bool control)
{
    const QSslCertificate cert = socket.peerCertificate();
    if (cert.isNull())
        return false;
    if (!control) // a data connection must show the certificate the control connection showed
        return m_control && cert == m_control->peerCertificate();
    FtpCertificateQuestion q;
    q.host = m_host;
    q.port = m_port;
    q.certificate = cert;
    q.errors = errors;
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

bool TQBFTPSend::connectControl()
{
    closeAll();
    m_certificateRefused = false;
    m_control = std::make_unique<QSslSocket>();
    m_control->setReadBufferSize(0);
    if (m_settings.FullSSL || m_settings.AutoTLS)
        setupTls(*m_control, true);
    if (m_settings.FullSSL) {
        m_control->connectToHostEncrypted(m_host, m_port);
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

bool TQBFTPSend::encryptControl()
{
    auto *s = m_control.get();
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
        fail(ftpWithArg("QBFTPErrTLS", s->errorString()));
    closeAll();
    return false;
}

bool TQBFTPSend::readLine(QByteArray &line)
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

int TQBFTPSend::readReply()
{
    QByteArray line;
    if (!readLine(line))
        return 0;
    const auto isCode = [](const QByteArray &l) {
        return l.size() >= 3 && std::isdigit(uchar(l[0])) && std::isdigit(uchar(l[1])) &&
               std::isdigit(uchar(l[2])) && (l.size() == 3 || l[3] == ' ' || l[3] == '-');
    };
    if (!isCode(line)) {
        logLine('<', visible(line.left(200)));
        fail(qbText(u"QBFTPErrGarbage"_qs));
        closeAll();
        return 0;
    }
    logLine('<', visible(line));
    const QByteArray code = line.left(3);
    QList<QByteArray> lines{line};
    qsizetype total = line.size();
    if (line.size() > 3 && line[3] == '-') {
        for (;;) {
            if (!readLine(line))
                return 0;
            logLine('<', visible(line));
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

int TQBFTPSend::command(const QByteArray &cmd)
{
    if (hasLineBreakOrNul(cmd)) {
        fail(qbText(u"QBFTPErrBadName"_qs));
        return 0;
    }
    if (!isConnected()) {
        fail(qbText(u"QBFTPErrClosed"_qs));
        return 0;
    }
    // Passwords never reach the log, whatever the command looks like.
    logLine('>', cmd.contains("PASS") ? u"PASS <hidden>"_qs : visible(cmd));
    m_control->write(cmd + "\r\n");
    return readReply();
}

bool TQBFTPSend::login()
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
        m_control->startClientEncryption();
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

bool TQBFTPSend::parseFeatures()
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

bool TQBFTPSend::logout()
{
    bool ok = false;
    if (isConnected())
        ok = command("QUIT") / 100 == 2;
    closeAll();
    return ok;
}

bool TQBFTPSend::noop()
{
    return command("NOOP") / 100 == 2;
}
bool TQBFTPSend::changeWorkingDir(const QByteArray &path)
{
    return command("CWD " + path) / 100 == 2;
}
bool TQBFTPSend::changeToParentDir()
{
    return command("CDUP") / 100 == 2;
}
bool TQBFTPSend::makeDir(const QByteArray &path)
{
    return command("MKD " + path) / 100 == 2;
}
bool TQBFTPSend::removeDir(const QByteArray &path)
{
    return command("RMD " + path) / 100 == 2;
}
bool TQBFTPSend::deleteFile(const QByteArray &path)
{
    return command("DELE " + path) / 100 == 2;
}

bool TQBFTPSend::renameFile(const QByteArray &from, const QByteArray &to)
{
    return command("RNFR " + from) / 100 == 3 && command("RNTO " + to) / 100 == 2;
}

QByteArray TQBFTPSend::currentDir()
{
    if (command("PWD") != 257)
        return {};
    // 257 "/a ""quoted"" folder" is current directory. The folder keeps the server's bytes.
    const QByteArray reply = m_resultFirstLine;
    const qsizetype open = reply.indexOf('"');
    if (open < 0)
        return {};
    QByteArray dir;
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
        if (reply[i] == '"') {
            if (i + 1 < reply.size() && reply[i + 1] == '"') {
                dir += '"';
                ++i;
                continue;
            }
            break;
        }
        dir += reply[i];
    }
    return dir;
}

bool TQBFTPSend::setBinary()
{
    if (m_binarySet)
        return true;
    m_binarySet = command("TYPE I") / 100 == 2;
    return m_binarySet;
}

// Passive: the port of the server's answer, always on the control connection's peer (the address
// in a PASV answer may point anywhere). Active: a listener on our side of the control connection.
bool TQBFTPSend::openDataConnection()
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
bool TQBFTPSend::finishDataConnection()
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
        fail(ftpWithArg("QBFTPErrTLS", d->errorString()));
        return false;
    }
    return true;
}

void TQBFTPSend::abortTransfer()
{
    logLine('>', QStringLiteral("ABOR"));
    m_data.reset();
    m_listener.reset();
    if (!isConnected())
        return;
    m_control->write("ABOR\r\n");
    // "426 transfer aborted" and then "226"; some servers send only one of them.
    const int saved = m_timeout;
    m_timeout = qMin(m_timeout, 3000);
    const bool wasCancelled = m_cancel.exchange(false);
    int code = readReply();
    if (code == 426 || code == 451)
        code = readReply();
    m_timeout = saved;
    m_cancel = wasCancelled;
}

bool TQBFTPSend::pumpDownload(QIODevice &sink)
{
    auto *d = m_data.get();
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint64 total = 0;
    // Hands a block to the sink and the progress; false when the transfer must stop.
    const auto deliver = [&](qint64 n) {
        if (sink.write(buffer.constData(), n) != n) {
            fail(ftpWithArg("QBFTPErrLocalFile", QString(), sink.errorString()));
            abortTransfer();
            return false;
        }
        total += n;
        if (m_progress && m_progress(total)) {
            abortTransfer();
            fail(qbText(u"QBFTPErrCancelled"_qs));
            return false;
        }
        return true;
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
        QElapsedTimer idle;
        idle.start();
        for (;;) {
            const qint64 n = readSocketWaiting(fd, buffer.data(), buffer.size(), SliceMs);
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
                    fail(ftpWithArg("QBFTPErrTimeout", QStringLiteral("data")));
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

bool TQBFTPSend::pumpUpload(QIODevice &source)
{
    auto *d = m_data.get();
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint64 total = 0;
    auto *ssl = m_tls ? static_cast<QSslSocket *>(d) : nullptr;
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
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            fail(source.errorString());
            abortTransfer();
            return false;
        }
        if (n == 0)
            break;
        if (d->write(buffer.constData(), n) != n || !drainTo(MaxQueuedUpload)) {
            const QString why = m_resultString.isEmpty() ? d->errorString() : m_resultString;
            abortTransfer();
            fail(why);
            return false;
        }
        total += n;
        if (m_progress && m_progress(total)) {
            abortTransfer();
            fail(qbText(u"QBFTPErrCancelled"_qs));
            return false;
        }
    }
    if (!drainTo(0)) {
        const QString why = m_resultString;
        abortTransfer();
        fail(why);
        return false;
    }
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

bool TQBFTPSend::transfer(const QByteArray &cmd, Direction dir, QIODevice &io)
{
    if (hasLineBreakOrNul(cmd)) {
        fail(qbText(u"QBFTPErrBadName"_qs));
        return false;
    }
    if (!setBinary() || !openDataConnection())
        return false;
    const int code = command(cmd);
    if (code < 100 || code >= 200) {
        m_data.reset();
        m_listener.reset();
        return false;
    }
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

bool TQBFTPSend::list()
{
    m_listingData.clear();
    m_listing = {};
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    const ProgressCallback saved = std::exchange(m_progress, nullptr);
    const bool ok = transfer(m_mlsd ? QByteArray("MLSD") : QByteArray("LIST"), Direction::Read, sink);
    m_progress = saved;
    if (!ok)
        return false;
    m_listingData = data;
    m_listing = ftp::parseListing(data, m_mlsd ? ftp::ListFormat::Mlsd : ftp::ListFormat::List);
    for (const QByteArray &name : m_listing.refusedNames)
        if (name != "." && name != "..")
            logLine('<', ftpWithArg("QBFTPLogRefusedName", u'"' + visible(name) + u'"'));
    return true;
}

bool TQBFTPSend::RetrieveFileStream(QIODevice &sink, const QByteArray &fileName)
{
    return transfer("RETR " + fileName, Direction::Read, sink);
}

bool TQBFTPSend::StoreFileStream(QIODevice &source, const QByteArray &fileName)
{
    if (fileName.isEmpty())
        return false;
    return transfer("STOR " + fileName, Direction::Write, source);
}

bool TQBFTPSend::retrieveFile(const QByteArray &fileName, const QString &localPath, bool replace)
{
    if (hasLineBreakOrNul(fileName)) {
        fail(qbText(u"QBFTPErrBadName"_qs));
        return false;
    }
    const qsizetype slash = localPath.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? localPath.left(slash + 1) : QString();
    QString part;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        part = folder + QStringLiteral(".qbftp-") +
               QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".part");
        fd = openPath(part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        fail(ftpWithArg("QBFTPErrLocalFile", displayFileName(localPath), fileprim::errorText(errno)));
        return false;
    }
    bool ok = false;
    {
        QFile file;
        file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        ok = RetrieveFileStream(file, fileName) && file.flush();
        file.close();
    }
    if (ok) {
        const int err = replace ? fileprim::renameReplace(part, localPath) : renameNoReplace(part, localPath);
        if (err) {
            fail(ftpWithArg("QBFTPErrLocalFile", displayFileName(localPath), fileprim::errorText(err)));
            ok = false;
        }
    }
    if (!ok)
        fileprim::removeFile(part);
    return ok;
}

bool TQBFTPSend::storeFile(const QString &localPath, const QByteArray &fileName)
{
    const int fd = openPath(localPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(ftpWithArg("QBFTPErrLocalFile", displayFileName(localPath), fileprim::errorText(errno)));
        return false;
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return StoreFileStream(file, fileName);
}

// ---------------------------------------------------------------- the connection as an archive

TFTPInArchive::TFTPInArchive() = default;

TFTPInArchive::~TFTPInArchive()
{
    Close();
}

void TFTPInArchive::Cancel()
{
    FCancel = true;
}

QString TFTPInArchive::TimePrefix() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u" : "_qs;
}

void TFTPInArchive::LogLine(const QString &text)
{
    if (FFTPLogCallback)
        FFTPLogCallback(text, FLog);
    else if (FLog)
        FLog->append(text);
}

TDlgMessModalResult TFTPInArchive::Confirm(TBtnTypes buttons, TDlgType type, const QString &text)
{
    return FFTPConfirmActionCallback ? FFTPConfirmActionCallback(buttons, type, text, QString()) : dmmrNone;
}

QString TFTPInArchive::GetLastResult() const
{
    return FTPObj ? FTPObj->resultString() : QString();
}

bool TFTPInArchive::OpenFTP(TFTPSettings &recFTP, QStringList *Log)
{
    FTPObj.reset();
    if (recFTP.TargetHost.trimmed().isEmpty())
        throw EFTPError(qbText(u"QBFTPErrNoServer"_qs));
    if ((recFTP.UserName.isEmpty() || recFTP.Password.isEmpty()) && FPasswordCallback) {
        QString answer;
        if (!FPasswordCallback(answer))
            return false;
        const qsizetype lf = answer.indexOf(u'\n');
        if (lf >= 0) {
            recFTP.UserName = answer.left(lf);
            recFTP.Password = answer.mid(lf + 1).left(260);
        } else {
            recFTP.Password = answer;
        }
        FPasswordIsDefined = true;
    }
    auto client = std::make_unique<TQBFTPSend>(recFTP);
    client->setLogCallback([this](const QString &line) { LogLine(line); });
    client->setCertificateCallback(FCertificateCallback);
    if (!FCertificateStorePath.isEmpty())
        client->setCertificateStorePath(FCertificateStorePath);
    client->setCancelFlag(&FCancel);
    const QString prefix = TimePrefix();
    FLog = Log;
    LogLine(QStringLiteral("BEGIN QB FTP LOG:"));
    LogLine(prefix + u"LOGIN attempt on "_qs + client->host());
    if (!client->login()) {
        LogLine(prefix + u"LOGIN FAILED!"_qs);
        const QString reply = client->resultString();
        throw EFTPError(reply.isEmpty() ? qbText(u"QBFTPErrLoginFailed"_qs) : reply);
    }
    LogLine(prefix + u"LOGIN SUCCEEDED"_qs);
    FTPObj = std::move(client);
    FFTPType = FTPObj->systemType();
    FCurrentDirUTF8 = FTPObj->currentDir();
    FCurrentDir = fileNameFromBytes(FCurrentDirUTF8);
    FSaveRecFTP = recFTP;
    return true;
}

bool TFTPInArchive::EnsureConnected(const QByteArray &path)
{
    if (FTPObj && FTPObj->noop())
        return true;
    if (!FFTPConfirmActionCallback)
        throw EFTPConnectionLost();
    if (Confirm({btYes, btNo}, dtConfirmation, qbText(u"QBListConfirmReconnectFTP"_qs)) != dmmrYes)
        return false;
    const QByteArray dir = FCurrentDirUTF8;
    TFTPSettings rec = FSaveRecFTP;
    if (!OpenFTP(rec, FLog))
        return false;
    const QByteArray target = path.isEmpty() ? dir : path;
    if (!target.isEmpty() && FTPObj->changeWorkingDir(target) && path.isEmpty()) {
        FCurrentDirUTF8 = dir;
        FCurrentDir = fileNameFromBytes(dir);
    }
    return true;
}

static QByteArray withSlash(QByteArray path)
{
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

bool TFTPInArchive::ReadCache(const QByteArray &target)
{
    for (const auto &[file, folder] : std::as_const(FCachePaths)) {
        if (folder != target)
            continue;
        QFile f;
        const int fd = openPath(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return false;
        const QByteArray content = f.readAll();
        const qsizetype lf = content.indexOf('\n');
        if (lf < 0 || content.left(lf) != target)
            return false;
        const bool mlsd = QFileInfo(file).fileName().startsWith(u"QBM"_qs);
        FListing =
            ftp::parseListing(content.mid(lf + 1), mlsd ? ftp::ListFormat::Mlsd : ftp::ListFormat::List)
                .entries;
        return true;
    }
    return false;
}

void TFTPInArchive::WriteCache()
{
    for (const auto &[file, folder] : std::as_const(FCachePaths))
        if (folder == FCurrentDirUTF8 && fileprim::entryInfo(file).exists())
            return;
    const QString file =
        fileprim::createUniqueTempFile(GetAppTempDir(), FTPObj->usesMlsd() ? u"QBM"_qs : u"QBF"_qs);
    if (file.isEmpty())
        return;
    const QByteArray content = FCurrentDirUTF8 + '\n' + FTPObj->listingData();
    QFile f;
    const int fd = openPath(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok = fd >= 0 && f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                    f.write(content) == content.size() && f.flush();
    f.close();
    if (ok)
        FCachePaths.append({file, FCurrentDirUTF8});
    else
        fileprim::removeFile(file);
}

void TFTPInArchive::FTPClearCache()
{
    for (const auto &entry : std::as_const(FCachePaths))
        fileprim::removeFile(entry.first);
    FCachePaths.clear();
}

bool TFTPInArchive::FTPListPath(const QString &Path, QString &NewCurrentDir)
{
    return FTPListPath(QByteArray::fromPercentEncoding(fileNameToBytes(Path)), NewCurrentDir);
}

bool TFTPInArchive::FTPListPath(const QByteArray &Path, QString &NewCurrentDir)
{
    NewCurrentDir.clear();
    if (!EnsureConnected())
        return false;
    const QByteArray target = withSlash(Path.isEmpty() ? FTPObj->currentDir() : Path);
    if (ReadCache(target) && FTPObj->changeWorkingDir(target)) {
        FCurrentDirUTF8 = target;
        FCurrentDir = fileNameFromBytes(target);
        NewCurrentDir = FCurrentDir;
        return true;
    }
    if (!Path.isEmpty() && !FTPObj->changeWorkingDir(target))
        throw EFTPError(FTPObj->resultString());
    FListing.clear();
    FCurrentDirUTF8 = withSlash(FTPObj->currentDir());
    FCurrentDir = fileNameFromBytes(FCurrentDirUTF8);
    NewCurrentDir = FCurrentDir;
    if (!FTPObj->list())
        return false;
    FListing = FTPObj->listing().entries;
    WriteCache();
    return true;
}

bool TFTPInArchive::Back(QString &NewCurrentDir)
{
    NewCurrentDir.clear();
    if (!EnsureConnected() || !FTPObj->changeToParentDir())
        return false;
    return FTPListPath(FTPObj->currentDir(), NewCurrentDir);
}

bool TFTPInArchive::FTPPathExists(const QByteArray &Path)
{
    if (!EnsureConnected())
        return false;
    const bool ok = FTPObj->changeWorkingDir(Path);
    if (!FCurrentDirUTF8.isEmpty())
        FTPObj->changeWorkingDir(FCurrentDirUTF8);
    return ok;
}

bool TFTPInArchive::FTPFileExists(const QByteArray &Path, const QByteArray &FileName)
{
    if (!EnsureConnected() || !FTPObj->changeWorkingDir(Path))
        return false;
    bool found = false;
    if (FTPObj->list()) {
        const QString wanted = fileNameFromBytes(FileName);
        for (const ftp::ListEntry &e : FTPObj->listing().entries)
            if (QLocale().toLower(e.displayName()) == QLocale().toLower(wanted)) {
                found = true;
                break;
            }
    }
    if (!FCurrentDirUTF8.isEmpty())
        FTPObj->changeWorkingDir(FCurrentDirUTF8);
    return found;
}

QString TFTPInArchive::GetItemPath(quint32 index) const
{
    return FCurrentDir + (FCurrentDir.endsWith(u'/') ? QString() : u"/"_qs) + GetItemName(index);
}

quint32 TFTPInArchive::GetItemAttributes(quint32 index) const
{
    return FListing.at(index).isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

bool TFTPInArchive::DownloadFile(const QByteArray &remotePath, const QString &relativeName)
{
    SizeIn = 0;
    if (!EnsureConnected()) {
        FProcessAborted = true;
        return false;
    }
    const QString dest = FDestPathCallBack ? FDestPathCallBack(relativeName) : QString();
    if (dest.isEmpty())
        return true;
    FTPObj->setProgressCallback([this](qint64 bytes) {
        SizeIn = bytes;
        return FProgressCallback && FProgressCallback(false, bytes);
    });
    const bool ok = FTPObj->retrieveFile(remotePath, dest, true);
    FTPObj->setProgressCallback({});
    if (ok && FItemDoneCallback)
        FItemDoneCallback(relativeName);
    return ok;
}

bool TFTPInArchive::DownloadFailed(const QByteArray &remotePath, const QString &reason, bool ask, bool lastItem)
{
    const QString why = reason.isEmpty() ? GetLastResult() : reason;
    const QString path = displayFileName(fileNameFromBytes(remotePath));
    FDownloadFailures << path + u" - "_qs + QString(why).replace(u"\r\n"_qs, u" "_qs);
    if (FTPObj && !FTPObj->isConnected())
        FProcessAborted = true; // nothing more can come
    if (FProcessAborted || FDownloadStopped)
        return false;
    if (!ask || FConfirmFileMissingOrForbidden == dmmrYesToAll || !FFTPConfirmActionCallback)
        return true;
    QString text = why + u"\r\n"_qs + path;
    if (!lastItem)
        text += u"\r\n\r\n"_qs + qbText(u"QBListConfirmContinueFTPafterErr"_qs);
    const TDlgMessModalResult answer =
        Confirm(lastItem ? TBtnTypes{btOK} : TBtnTypes{btYes, btNo, btYesToAll}, dtWarning, text);
    if (answer == dmmrNo) {
        FDownloadStopped = true;
        return false;
    }
    if (answer == dmmrYesToAll)
        FConfirmFileMissingOrForbidden = dmmrYesToAll;
    return true;
}

// A link's target as a server path, "." and ".." resolved against the folder that lists it.
static QByteArray resolvedLinkTarget(const QByteArray &folder, const QByteArray &target)
{
    QList<QByteArray> parts;
    const QByteArray joined = target.startsWith('/') ? target : folder + '/' + target;
    for (const QByteArray &part : joined.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else {
            parts << part;
        }
    }
    return '/' + parts.join('/') + (parts.isEmpty() ? "" : "/");
}

bool TFTPInArchive::DownloadFolder(const QByteArray &remotePath, const QString &relativeName,
                                   const QByteArray &realPath, int depth)
{
    if (depth >= MaxFolderDepth)
        return DownloadFailed(remotePath, qbText(u"QBFTPErrTooDeep"_qs), false);
    if (FEnteredFolders.contains(realPath))
        return DownloadFailed(remotePath, qbText(u"QBFTPErrLoop"_qs), false);
    bool listed = false;
    try {
        QString dummy;
        listed = FTPListPath(remotePath, dummy);
    } catch (const EFTPConnectionLost &) {
        throw;
    } catch (const EFTPError &e) {
        return DownloadFailed(remotePath, e.message(), true);
    }
    if (!listed)
        return DownloadFailed(remotePath, QString(), true);
    // A server that reports where a link led (its own path after entering) shows loops too.
    if (FCurrentDirUTF8 != realPath && FEnteredFolders.contains(FCurrentDirUTF8))
        return DownloadFailed(remotePath, qbText(u"QBFTPErrLoop"_qs), false);
    FEnteredFolders << realPath << FCurrentDirUTF8;
    const QList<ftp::ListEntry> entries = FListing;
    if (entries.isEmpty())
        return DownloadFile(QByteArray(), u'*' + relativeName) || !FProcessAborted;
    for (const ftp::ListEntry &e : entries) {
        const QByteArray remote = withSlash(remotePath) + e.name;
        const QString rel = relativeName + u'/' + e.displayName();
        bool goOn = true;
        if (e.isDir) {
            const QByteArray real = e.isLink && !e.linkTarget.isEmpty()
                                        ? resolvedLinkTarget(realPath, e.linkTarget)
                                        : withSlash(realPath + e.name);
            goOn = DownloadFolder(remote, rel, real, depth + 1);
        } else {
            if (FProgressCallback && FProgressCallback(true, e.size)) {
                FDownloadStopped = true;
                return false;
            }
            goOn = DownloadFile(remote, rel) || DownloadFailed(remote, QString(), true);
        }
        if (!goOn || FProcessAborted || FDownloadStopped)
            return false;
    }
    return true;
}

void TFTPInArchive::ExtractItems(const QList<quint32> &items)
{
    const QByteArray origin = withSlash(FCurrentDirUTF8);
    FDownloadFailures.clear();
    FEnteredFolders.clear();
    FDownloadStopped = false;
    struct Work {
        QByteArray remote;
        QString relative;
        bool isDir;
        qint64 size;
    };
    QList<Work> work;
    for (quint32 i : items)
        if (i < quint32(FListing.size()))
            work.append(
                {origin + FListing[i].name, FListing[i].displayName(), FListing[i].isDir, FListing[i].size});
    for (qsizetype n = 0; n < work.size() && !FProcessAborted && !FDownloadStopped; ++n) {
        const Work &w = work[n];
        if (w.isDir) {
            if (!DownloadFolder(w.remote, w.relative, withSlash(w.remote), 0))
                break;
            continue;
        }
        if (FProgressCallback && FProgressCallback(true, w.size))
            break;
        if (!DownloadFile(w.remote, w.relative) && !DownloadFailed(w.remote, QString(), true, n + 1 == work.size()))
            break;
    }
    FEnteredFolders.clear();
}

void TFTPInArchive::Close()
{
    if (FTPObj) {
        const QString user = FTPObj->userName();
        const QString host = FTPObj->host();
        const bool ok = FTPObj->logout();
        LogLine(TimePrefix() + (ok ? u"LOGOUT from "_qs + user + u'@' + host : u"LOGOUT FAILED!"_qs));
        FTPObj.reset();
    }
    FPasswordIsDefined = false;
    FTPClearCache();
    FListing.clear();
}

// ---------------------------------------------------------------- writing

void TFTPOutArchive::ReportResult(int result)
{
    if (FResultCallback)
        FResultCallback(result);
}

// Every component must be a plain name: a batch never reaches outside the folder it works in.
static bool splitComponents(QByteArray path, QList<QByteArray> &parts)
{
    path.replace('\\', '/');
    if (path.startsWith('/'))
        return false; // a batch path is relative to its folder
    while (path.endsWith('/'))
        path.chop(1);
    parts = path.split('/');
    for (const QByteArray &p : parts)
        if (!ftp::isAcceptableName(p))
            return false;
    return true;
}

bool TFTPOutArchive::CreateServerFolderChain(const QByteArray &path, const QByteArray &base)
{
    QList<QByteArray> parts;
    bool ok = splitComponents(path, parts);
    // The walk stops at the first folder it cannot enter, so nothing is made in a wrong place.
    for (qsizetype i = 0; ok && i < parts.size(); ++i)
        ok = FTPObj->changeWorkingDir(parts[i]) ||
             (FTPObj->makeDir(parts[i]) && FTPObj->changeWorkingDir(parts[i]));
    const int code = FTPObj->resultCode();
    const QString reply = FTPObj->resultString();
    FTPObj->changeWorkingDir(base);
    if (!ok) // the question shows why the chain failed, not the answer to the way back
        FTPObj->setResult(code, reply);
    return ok;
}

void TFTPOutArchive::AddItems(const QList<FtpBatchItem> &BatchItems)
{
    if (!FTPObj)
        return;
    const QByteArray base = withSlash(FCurrentDirUTF8);
    TDlgMessModalResult overwrite = dmmrYes;
    for (const FtpBatchItem &item : BatchItems) {
        QByteArray path = item.PackedPath;
        path.replace('\\', '/');
        QList<QByteArray> parts;
        bool ok = splitComponents(path, parts) && EnsureConnected(base);
        QString failure;
        if (ok && item.IsFolder) {
            ok = CreateServerFolderChain(path, base);
        } else if (ok) {
            const qsizetype slash = path.lastIndexOf('/');
            const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray();
            const QByteArray name = parts.last();
            if (!folder.isEmpty())
                ok = CreateServerFolderChain(folder, base);
            // The presence test looks in the file's own folder, below subfolders too.
            const bool exists = ok && overwrite != dmmrYesToAll &&
                                FTPFileExists(folder.isEmpty() ? base : base + folder, name);
            bool store = ok;
            if (exists) {
                if (overwrite == dmmrNoToAll) {
                    store = false;
                } else {
                    overwrite =
                        Confirm({btYes, btNo, btCancel, btNoToAll, btYesToAll}, dtWarning,
                                qbText(u"QBOpsTrdErrCreateCollision"_qs).replace(u"%s"_qs, decodeAnsi(path)));
                    if (overwrite == dmmrCancel) {
                        LogLine(qbText(u"QBOpsTrdErrDiskFullCancelTitle"_qs));
                        ReportResult(0);
                        return;
                    }
                    store = overwrite != dmmrNo && overwrite != dmmrNoToAll;
                }
            }
            if (store) {
                FTPObj->setProgressCallback(
                    [this](qint64 bytes) { return FProgressCallback && FProgressCallback(false, bytes); });
                ok = FTPObj->storeFile(item.FileName, base + path);
                FTPObj->setProgressCallback({});
            }
        }
        if (!ok && FFTPConfirmActionCallback) {
            failure = GetLastResult() + u"\r\n"_qs + decodeAnsi(base + path) + u"\r\n\r\n"_qs +
                      qbText(u"QBListConfirmContinueFTPafterErr"_qs);
            if (Confirm({btYes, btNo}, dtError, failure) == dmmrNo)
                FProcessAborted = true;
        }
        ReportResult(FProcessAborted ? 10 : 0);
        if (FProcessAborted)
            return;
    }
}

void TFTPOutArchive::RenameItem(const QList<std::optional<QByteArray>> &NewNames)
{
    if (!FTPObj)
        return;
    const QByteArray base = withSlash(FCurrentDirUTF8);
    for (qsizetype i = 0; i < NewNames.size() && i < FListing.size(); ++i) {
        if (!NewNames[i])
            continue;
        const QByteArray newName = *NewNames[i];
        const qsizetype slash = newName.indexOf('/');
        if (slash > 0)
            CreateServerFolderChain(newName.left(slash), base);
        if (!FTPObj->renameFile(FListing[i].name, newName)) {
            const QString text = GetLastResult() + u"\r\n"_qs + decodeAnsi(base + FListing[i].name) + u'.';
            if (FFTPConfirmActionCallback)
                Confirm({btOK}, dtError, text);
        }
        ReportResult(0);
    }
}

bool TFTPOutArchive::DeleteServerTree(const QByteArray &parent, const QByteArray &name, int depth)
{
    // A server that lists a folder inside itself (a link loop) cannot make this run without end.
    const QByteArray full = withSlash(parent) + name;
    if (FTPObj->removeDir(full) || FTPObj->deleteFile(full))
        return true;
    if (depth >= MaxFolderDepth)
        return false;
    QList<ftp::ListEntry> entries;
    try {
        QString dummy;
        if (!FTPListPath(full, dummy))
            return false;
        entries = FListing;
    } catch (const EFTPError &) {
        return false;
    }
    if (!EnsureConnected())
        return false;
    for (const ftp::ListEntry &e : entries) {
        // Only what the listing calls a folder is entered: a file that cannot be deleted stays.
        if (e.isDir)
            DeleteServerTree(full, e.name, depth + 1);
        else
            FTPObj->deleteFile(withSlash(full) + e.name);
        if (!FTPObj->isConnected())
            break;
    }
    FTPObj->changeWorkingDir(withSlash(parent));
    return FTPObj->removeDir(full);
}

void TFTPOutArchive::DeleteItems(const QList<FtpBatchItem> &BatchItems)
{
    if (!FTPObj)
        return;
    const QByteArray remembered = withSlash(FCurrentDirUTF8);
    QString dummy;
    for (const FtpBatchItem &item : BatchItems) {
        if (item.Modification & 4)
            continue;
        bool ok = ftp::isAcceptableName(item.PackedPath.mid(item.PackedPath.lastIndexOf('/') + 1));
        if (ok && item.IsFolder)
            ok = DeleteServerTree(remembered, item.PackedPath);
        else if (ok)
            ok = EnsureConnected(remembered) && FTPObj->deleteFile(item.PackedPath);
        if (!ok && FFTPConfirmActionCallback) {
            const QString text = GetLastResult() + u"\r\n"_qs + decodeAnsi(item.PackedPath) + u"\r\n\r\n"_qs +
                                 qbText(u"QBListConfirmContinueFTPafterErr"_qs);
            if (Confirm({btYes, btNo}, dtError, text) == dmmrNo) {
                FProcessAborted = true;
                ReportResult(10);
                FTPListPath(remembered, dummy);
                return;
            }
        }
        ReportResult(0);
    }
    FTPClearCache();
    FTPListPath(remembered, dummy);
}

} // namespace qb
