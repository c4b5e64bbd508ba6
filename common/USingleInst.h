// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance: a second start of the program hands its arguments to the running one
// over a per-user local socket and ends; and the command-line tokenizer.
//
// The running instance listens under the name GetWindowClassName() + "." + the user id (in
// $XDG_RUNTIME_DIR when there is one), with access for its user only. Every frame is three
// little-endian 32-bit numbers -- message, data id, byte length -- followed by that many bytes;
// the answer is one 32-bit number. The command-line message (WM_COPYDATA) carries the
// arguments of the new instance, program first, in UTF-8, each ended by a zero byte; the
// restore message carries nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace qb {

class LocalServer;
class LocalStream;
class TLocalConnectionLimits;

// The arguments of the new instance, the program first.
using TSingleInstParamHandler = std::function<void(const QStringList &arguments)>;

constexpr quint32 WM_COPYDATA = 0x004A;
constexpr quint32 USINGLEINST_ENSURERESTORE = 0xC0DE; // our fixed number for the restore message
constexpr quint32 SingleInstMaxFrame = 1 << 20;        // a larger frame is refused

class TSingleInst : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInst(QObject *parent = nullptr);
    ~TSingleInst() override;

    virtual QString GetWindowClassName() const;
    virtual quint32 GetCopyDataID() const;

    // The name of the local server both instances agree on.
    QString ServerName() const;

    // The running instance: starts serving under the agreed name (the main window calls it
    // while it is created). A socket left by a crashed instance is removed first.
    bool Listen(QString *error = nullptr);
    bool IsListening() const;

    // A new instance: false when a running instance took `arguments` (the program first;
    // this instance should end), true when there is none or the hand-over failed.
    bool CanStartApp(const QStringList &arguments);

    TSingleInstParamHandler OnProcessParam;
    // The form that the restore message brings to the front.
    QPointer<QWidget> MainForm;

    // Milliseconds the new instance waits for the running one (connect, then each answer).
    int TimeoutMs = 5000;

    // Handles one message as the running instance does; the answer to send back.
    quint32 HandleMessage(quint32 message, quint32 dataId, const QByteArray &data);

    // The time a frame may take to arrive whole (the limits of TLocalConnectionLimits).
    void setIdleTimeout(int ms);

    // What to tell the user when another user holds the agreed place (possible only in a
    // temporary folder that users share, without XDG_RUNTIME_DIR): empty when none does. The
    // single instance is then off: each start opens a window of its own.
    QString HeldByAnotherUserNotice() const;
    // The same, given once for the whole process (later calls answer empty).
    QString TakeHeldByAnotherUserNotice();

Q_SIGNALS:
    void restoreRequested();

protected:
    // Connects to the running instance; false when none answers.
    virtual bool FindRunningMainWindow(LocalStream &socket);
    virtual bool SendCommandLine(LocalStream &socket, const QStringList &arguments);
    virtual void RestoreMainWindow();
    virtual quint32 ReceiveCommandLine(quint32 dataId, const QByteArray &data);

private:
    bool ForwardToRunningInstance(LocalStream &socket, const QStringList &arguments);
    void onNewConnection();
    void heldByAnotherUser(const QString &name);

    std::unique_ptr<LocalServer> m_server;
    TLocalConnectionLimits *m_limits;
    QString m_heldByAnotherUser; // the socket's path, when another user holds it
};

// Encodes / decodes the command-line message's bytes. Decoding stops at the byte count:
// text without its final zero byte is bounded by it.
QByteArray EncodeCommandLine(const QStringList &arguments);
QStringList DecodeCommandLine(const QByteArray &data);

// Sends one frame and waits for its answer; false when no answer came.
bool SendSingleInstFrame(LocalStream &socket, quint32 message, quint32 dataId, const QByteArray &data,
                         quint32 &answer, int timeoutMs);

using TSingleInstFactory = std::function<std::unique_ptr<TSingleInst>()>;
// The single object, created on first use from the registered class (TSingleInst when none).
TSingleInst &GetSingleInst();
void RegisterSingleInstClass(TSingleInstFactory factory);
void FreeSingleInst();

// The tokenizer: skips blanks, control characters and empty quoted pairs, then reads one
// parameter (quotes dropped, blanks inside quotes kept). Returns the position after it.
qsizetype GetNextCmdLineParam(const QString &CmdLine, qsizetype Position, QString &Param);
int CmdLineParamCount(const QString &CmdLine);
// Index 0 gives the running program's file; 1 the first parameter after the program part.
QString CmdLineParamStr(int Index, const QString &CmdLine);

} // namespace qb
