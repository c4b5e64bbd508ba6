// The viewer IPC protocol: requests, answers and messages as length-prefixed frames on a local
// socket "QB_<pid>" in the user's private temporary folder. Both ends check that the peer runs
// as the same user; root is heard only for the end of an elevated operation.
//
// Frame: u32 LE payload length (at most 16 MiB), then the payload:
//   u8 kind (1 request, 2 answer, 3 message), string ID, u32 LE pair count, pairs of strings;
//   a string is u32 LE byte length + UTF-8 bytes (checked); nothing may follow the last pair.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

class QLocalSocket;
class QTimer;

namespace qb {

// Private messages of the viewer processes (kept by their numbers).
enum : quint32 {
    WM_CLOSE_VIEWER = 0x0010,      // WM_CLOSE
    WM_APPCOMMAND_VIEWER = 0x0319, // WM_APPCOMMAND: wParam the command
    WM_USER_OperationEndedIpc = 0x0400 + 200,
    WM_SKINCHANGED = 1524,
    WM_FILECHANGED = 1525,
    WM_HOSTACTIVATED = 1526,
    WM_LANGUAGECHANGED = 1527,
    WM_FITTOHOST = 1528,            // wParam width, lParam height: the embedded viewer fills its host
};

struct ViewerIpcFrame {
    enum Kind : quint8 { Request = 1, Answer = 2, Message = 3 };
    Kind kind = Request;
    QString id;
    QList<QPair<QString, QString>> values;

    QString value(const QString &key) const; // empty when absent
    void setValue(const QString &key, const QString &value);
    // A message frame: "message", "wparam", "lparam".
    static ViewerIpcFrame message(quint32 number, qint64 wParam = 0, qint64 lParam = 0);
    quint32 messageNumber() const;
};

constexpr quint32 kMaxViewerFrame = 16u << 20;

QByteArray encodeViewerFrame(const ViewerIpcFrame &frame);

enum class FrameDecode { NeedMore, Ok, Bad };
// Decodes the first frame of `buffer`; on Ok `consumed` is its size. Bad: the stream is
// unusable (length past the cap, inner lengths that overrun, invalid UTF-8, unknown kind).
FrameDecode decodeViewerFrame(const QByteArray &buffer, ViewerIpcFrame &frame, qsizetype &consumed);

// The socket path of a server name; empty for a name that is not "QB_" + digits.
QString viewerServerPath(const QString &serverName);
QString ownViewerServerName(); // "QB_" + this process's id

// The server of a process: requests go to `handler` (GUI thread), messages to messageReceived.
class TViewerIPCServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const ViewerIpcFrame &request, ViewerIpcFrame &answer)>;
    explicit TViewerIPCServer(QObject *parent = nullptr);
    ~TViewerIPCServer() override;
    bool listen(const QString &serverName);
    bool listenAtPath(const QString &socketPath); // tests: a socket in a folder of their own
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    QString serverName() const { return m_name; }
    QString fullServerName() const;
    bool isListening() const { return m_server.isListening(); }
    void setHandler(Handler h) { m_handler = std::move(h); }

    static constexpr int MaxConnections = 64;
    static constexpr int IdleTimeoutMs = 5000; // a cut frame followed by silence

Q_SIGNALS:
    void messageReceived(quint32 number, qint64 wParam, qint64 lParam);
    void elevatedOperationEnded();

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);

    QLocalServer m_server;
    QString m_name;
    Handler m_handler;
    int m_connections = 0;
    int m_idleTimeoutMs = IdleTimeoutMs;
};

// The client end: one request, one answer, waited for on the calling thread without an event
// loop (the viewer's window is blocked meanwhile, as its protocol wants).
class TViewerIPCClient
{
public:
    explicit TViewerIPCClient(const QString &serverName);
    ~TViewerIPCClient();
    // Sends {key = value} with `id`; true and `answer` filled when a valid answer arrived within
    // `timeoutMs` and the checks of AwaitAnswer (10 further looks, 100 ms apart).
    bool request(const QString &id, const QString &key, const QString &value, ViewerIpcFrame &answer,
                 int timeoutMs = 5000);
    void disconnect();

private:
    bool connectIfNeeded(int timeoutMs);
    QString m_serverName;
    std::unique_ptr<QLocalSocket> m_socket;
};

// Posts a message frame to the server `serverName` without waiting for it (sent when the
// connection is made; dropped when nobody listens).
void postViewerMessage(const QString &serverName, quint32 number, qint64 wParam = 0, qint64 lParam = 0);

} // namespace qb
