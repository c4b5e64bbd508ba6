// SPDX-License-Identifier: GPL-3.0-or-later
// The one local server of each process, "QB_" + the process id, a socket in the user's private
// temporary folder. It stands in for the window messages and the request channel between this
// program's processes: the viewer protocol's requests and answers, the messages posted to a
// viewer, and the end of an elevated operation. Higher layers register what they answer.
//
// Only the process's own user is heard; root (the elevated copy) only for the messages
// registered as its to send; other users are dropped unread.
//
// Frame: u32 LE payload length (at most 16 MiB), then the payload:
//   u8 kind (1 request, 2 answer, 3 message), string ID, u32 LE pair count, pairs of strings;
//   a string is u32 LE byte length + UTF-8 bytes (checked); nothing may follow the last pair.
// A message carries the pairs "message", "wparam", "lparam" (decimal).
#pragma once

#include "common/LocalConnectionLimits.h"

#include <QByteArray>
#include <QList>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

namespace qb {

class LocalServer;
class LocalStream;

struct ProcessFrame {
    enum Kind : quint8 { Request = 1, Answer = 2, Message = 3 };
    Kind kind = Request;
    QString id;
    QList<QPair<QString, QString>> values;

    QString value(const QString &key) const; // empty when absent
    void setValue(const QString &key, const QString &value);
    static ProcessFrame message(quint32 number, qint64 wParam = 0, qint64 lParam = 0);
    quint32 messageNumber() const;
};

constexpr quint32 kMaxProcessFrame = 16u << 20;

QByteArray encodeProcessFrame(const ProcessFrame &frame);

enum class FrameDecode { NeedMore, Ok, Bad };
// Decodes the first frame of `buffer`; on Ok `consumed` is its size. Bad: the stream is
// unusable (length past the cap, inner lengths that overrun, invalid UTF-8, unknown kind).
FrameDecode decodeProcessFrame(const QByteArray &buffer, ProcessFrame &frame, qsizetype &consumed);

QString processServerName(qint64 processId); // "QB_" + the id
QString ownProcessServerName();
// The socket path of a server of this user; empty for a name that is not "QB_" + digits.
QString processServerPath(const QString &serverName);

// Sends one message to the server of process `processId` run by user `uid`, looked for in that
// user's private temporary folders, and only when the listening process is that very process of
// that user. Waits at most `timeoutMs` for each step.
bool sendProcessMessage(uint uid, qint64 processId, quint32 number, qint64 wParam = 0, qint64 lParam = 0,
                        int timeoutMs = 2000);

class TProcessServer : public QObject
{
    Q_OBJECT
public:
    // Who may send a message.
    enum class Senders { User, UserOrRoot };
    using RequestHandler = std::function<void(const ProcessFrame &request, ProcessFrame &answer)>;
    using MessageHandler = std::function<void(qint64 wParam, qint64 lParam)>;

    // The process's own server, listening at its place from the first use on (created on the
    // application's thread, also when first asked for from another).
    static TProcessServer &instance();
    // The process's own server when it runs, without starting it (for those that leave it).
    static TProcessServer *existing();

    explicit TProcessServer(QObject *parent = nullptr);
    ~TProcessServer() override;
    bool listen(const QString &serverName);
    bool listenAtPath(const QString &socketPath); // tests: a socket in a folder of their own
    // The time a frame may take to arrive whole, counted from the connection or the frame before.
    void setIdleTimeout(int ms);
    QString serverName() const { return m_name; }
    QString fullServerName() const;
    bool isListening() const;

    // Requests go to the newest handler whose owner still lives; without one the answer is empty.
    void addRequestHandler(QObject *owner, RequestHandler handler);
    void removeRequestHandler(QObject *owner);
    // Messages numbered `number` go to `handler` while `owner` lives.
    void addMessageHandler(quint32 number, QObject *owner, MessageHandler handler, Senders from = Senders::User);

    // The limits of every local server of the program.
    static constexpr int MaxConnections = TLocalConnectionLimits::MaxConnections;
    static constexpr int MaxConnectionsPerProcess = TLocalConnectionLimits::MaxConnectionsPerProcess;
    static constexpr int IdleTimeoutMs = TLocalConnectionLimits::IdleTimeoutMs;

private:
    struct RequestEntry {
        QPointer<QObject> owner;
        RequestHandler handler;
    };
    struct MessageEntry {
        quint32 number;
        QPointer<QObject> owner;
        MessageHandler handler;
        Senders from;
    };

    void onConnection();
    void onReadable(LocalStream *socket);
    void answer(LocalStream *socket, const ProcessFrame &request);
    void deliver(const ProcessFrame &message, bool fromRoot);

    LocalServer *m_server;
    TLocalConnectionLimits *m_limits;
    QString m_name;
    QList<RequestEntry> m_requestHandlers;
    QList<MessageEntry> m_messageHandlers;
};

} // namespace qb
