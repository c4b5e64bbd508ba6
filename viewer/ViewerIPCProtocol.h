// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer IPC protocol: the viewer's requests to the file manager and the messages the file
// manager posts to its viewers, carried by the process servers (common/ProcessServer.h). The
// client end checks that the server runs as the same user.
#pragma once

#include "common/ProcessServer.h"

#include <QString>
#include <memory>

namespace qb {

class LocalStream;

// Private messages of the viewer processes (kept by their numbers).
enum : quint32 {
    WM_CLOSE_VIEWER = 0x0010,      // WM_CLOSE
    WM_APPCOMMAND_VIEWER = 0x0319, // WM_APPCOMMAND: wParam the command
    WM_SKINCHANGED = 1524,
    WM_FILECHANGED = 1525,
    WM_HOSTACTIVATED = 1526,
    WM_LANGUAGECHANGED = 1527,
    WM_FITTOHOST = 1528,            // wParam width, lParam height: the embedded viewer fills its host
};

// Paths travel as their bytes, percent-encoded, so that names that are not UTF-8 cross whole.
QString pathToIpcValue(const QString &path);
QString pathFromIpcValue(const QString &value);

// The client end: one request, one answer, waited for on the calling thread without an event
// loop (the viewer's window is blocked meanwhile, as its protocol wants).
class TViewerIPCClient
{
public:
    explicit TViewerIPCClient(const QString &serverName);
    ~TViewerIPCClient();
    // Sends {key = value} with `id`; true and `answer` filled when a valid answer arrived within
    // `timeoutMs` and the checks of AwaitAnswer (10 further looks, 100 ms apart).
    bool request(const QString &id, const QString &key, const QString &value, ProcessFrame &answer,
                 int timeoutMs = 5000);
    void disconnect();

private:
    bool connectIfNeeded(int timeoutMs);
    QString m_serverName;
    std::unique_ptr<LocalStream> m_socket;
};

// Posts a message frame to the server `serverName` without waiting for it (sent when the
// connection is made; dropped when nobody listens).
void postViewerMessage(const QString &serverName, quint32 number, qint64 wParam = 0, qint64 lParam = 0);

} // namespace qb
