// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off of an operation to an elevated copy of the program: the command file that
// carries the work list (UTF-16 LE with its byte-order mark, CR LF lines "Src|Dst|Size|Status";
// "|", "%", CR and LF inside a path are written as %7C, %25, %0D, %0A), the start through
// pkexec, and the message the elevated copy sends back when its replay has ended.
#pragma once

#include "fileops/trdFileOperations.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QProcess;

namespace qb {

// The message the elevated copy sends to the asking process when its replay has ended.
constexpr quint32 WM_USER_OperationEnded = 0x0400 + 1;
// The exit code of the operation role when its replay ended with failures or a cancel the user
// was shown; any other code but 0 is an end the asking process tells.
constexpr int OperationRoleEndedWithFailures = 3;

QByteArray encodeOperationCommandFile(TOperationKind kind, const QList<TOperationItem> &items);
bool decodeOperationCommandFile(const QByteArray &bytes, TOperationKind &kind, QList<TOperationItem> &items);

// The digest that binds a command file's content to the elevated start: the SHA-256 of its bytes,
// in lower-case hexadecimal. It goes on the pkexec command line the user approves, so a file
// changed while pkexec waits for the password is refused by the replay.
QString operationCommandDigest(const QByteArray &bytes);

// Writes a new command file in the private temporary folder; returns its path (empty on failure).
QString writeOperationCommandFile(TOperationKind kind, const QList<TOperationItem> &items);
// Reads the command file of the elevated role: only a regular file owned by the asking user
// (PKEXEC_UID, else the current user) and writable by no one else is read, and only when its
// bytes have the digest `expectedDigest` the start was given. The file is deleted once read.
// Answers false for a refused, unreadable, changed or malformed file; `changed` tells a file
// whose content is not the one handed over.
bool readOperationCommandFile(const QString &path, const QString &expectedDigest, TOperationKind &kind,
                              QList<TOperationItem> &items, QString *refusal = nullptr, bool *changed = nullptr);

// The arguments after the program for the elevated role; the digest of the command file's
// content is the last.
QStringList elevatedOperationArguments(const QString &cmdFile, qint64 processId, const QString &skinName,
                                       const QString &digest);
// The arguments of pkexec for the elevated copy: env(1) with the display variables, the program,
// then the role's arguments with this process's id, the current skin's name and the digest.
QStringList elevatedCopyCommandLine(const QString &cmdFile, const QString &digest);
// env(1) and the display variables that a program started through pkexec needs (pkexec clears
// the environment): put before the program and its arguments.
QStringList elevatedEnvironmentPrefix();
// The last words (4 KiB at most) that `process` writes to its error output, kept from its start:
// pkexec says there why it refused ("Not authorized", "No authentication agent found"). Read
// them once the process has finished.
std::shared_ptr<QByteArray> keepErrorOutput(QProcess *process);
// Those words as the user reads them: empty when there were none.
QString errorOutputText(QProcess *process, const std::shared_ptr<QByteArray> &kept);
// pkexec's own exit codes: the authentication was dismissed (126), or it was refused or could
// not be asked for at all (127: no agent, not authorised, no pkexec, a dead parent).
constexpr int PkexecDismissed = 126;
constexpr int PkexecRefused = 127;

// Starts the program through pkexec in its operation role for `cmdFile`, whose content has the
// digest `digest`. A start refused by the user or by the system is told to the user and the
// command file deleted.
bool startElevatedCopy(const QString &cmdFile, const QString &digest);

// Creates the replay thread of the operation role for a command file whose content must have
// the digest `digest`; `onTerminate` runs on the GUI thread when it has ended.
TtrdFileOperations *StartCommandFileOperation(const QString &CmdFile, const QString &digest,
                                              std::function<void()> onTerminate, bool withProgressWindow = true);

// Sends the end message to the server of the process `processIdText` (nothing when it is not a
// number). Elevated, that is a process of the asking user (PKEXEC_UID), found in that user's
// private temporary folder.
bool notifyOperationEnded(const QString &processIdText);

// The end of elevated operations, as the asking process hears it: the message at the process's
// server (common/ProcessServer.h), the one message root may send there. The main window
// refreshes its panes on elevatedOperationEnded().
class TElevatedOperationListener : public QObject
{
    Q_OBJECT
public:
    // Created on first use on the GUI thread.
    static TElevatedOperationListener *instance();
    QString serverName() const;
    bool isListening() const;

Q_SIGNALS:
    void elevatedOperationEnded();
    // A start that the user or the system refused (already told to the user).
    void elevatedStartFailed(const QString &cmdFile);

public Q_SLOTS:
    bool startElevated(const QString &cmdFile, const QString &digest);

private:
    explicit TElevatedOperationListener(QObject *parent = nullptr);
    void listen();
    bool m_listening = false;
};

} // namespace qb
