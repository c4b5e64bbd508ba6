// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI thread's wait for a server's answer, with a window that offers Cancel once the server has
// kept the user waiting.
#pragma once

#include <QString>

#include <functional>

namespace qb
{

// Turns the GUI thread's event loop until `finished()` answers true (or the process ends). After
// `delayMs` of the server's own time a modal window saying `label` offers Cancel, which calls
// `cancel`; the time a question of the connection stays open does not count.
void WaitForServerWithWindow(const std::function<bool()> &finished, const std::function<void()> &cancel,
                             const QString &label, int delayMs);

} // namespace qb
