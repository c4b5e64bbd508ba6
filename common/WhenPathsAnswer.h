// SPDX-License-Identifier: GPL-3.0-or-later
// A file action on items of a folder that may have stopped answering (a network mount whose server
// died): the paths the action needs are looked at on a worker, and the action goes on on the GUI
// thread once they answered. When they do not answer in time, the user is told and nothing is done.
#pragma once

#include "common/OffGuiCall.h"

#include <QStringList>

#include <functional>

namespace qb
{

// How long the look at an action's paths may take before the user is told they do not answer.
constexpr int PathsAnswerTimeoutMs = 2000;

// Looks at each of `paths` (without following a link) on a worker; `go` runs on the GUI thread
// when all answered within the time limit (an item that went away meanwhile answers too: the
// action meets its absence itself). `latest` numbers the actions of one owner: an answer that
// comes after a newer action was asked for is dropped. Nothing runs once `context` is gone. The
// first `itemCount` paths are items, named by their folder when they do not answer; the others
// are folders the action needs, named as they are.
void whenPathsAnswer(QObject *context, TLatestAnswer &latest, const QStringList &paths, std::function<void()> go,
                     int itemCount = 1);

} // namespace qb
