// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's wait for a server's answer, with a window that offers Cancel once the server has
// kept the user waiting.
#pragma once

#include <QString>

#include <functional>
#include <mutex>

class QEventLoop;

namespace qb
{

// Ends a wait for the server as soon as the work it waits for has ended: the thread that did the
// work calls wake() once `finished()` answers true. Without it the wait looks every 10 ms.
class ServerWaitWake
{
public:
    void wake(); // any thread

private:
    friend void WaitForServerWithWindow(const std::function<bool()> &, const std::function<void()> &,
                                        const QString &, int, ServerWaitWake *);
    std::mutex m_mutex;
    QEventLoop *m_loop = nullptr; // the wait's loop while it turns
};

// Turns the GUI thread's event loop until `finished()` answers true (or the process ends). After
// `delayMs` of the server's own time a modal window saying `label` offers Cancel, which calls
// `cancel`; the time a question of the connection stays open does not count.
void WaitForServerWithWindow(const std::function<bool()> &finished, const std::function<void()> &cancel,
                             const QString &label, int delayMs, ServerWaitWake *wake = nullptr);

} // namespace qb
