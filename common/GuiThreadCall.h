// SPDX-License-Identifier: GPL-3.0-or-later
// The one blocking hand-off from a worker thread to the GUI thread: a worker asks a question (or
// runs any short piece of GUI work) and waits for the answer.
//
// It cannot deadlock: called on the GUI thread it runs at once; a waiting worker gives up when its
// `abandon` test says so or when the application quits, as long as the GUI has not started the
// call yet (a GUI thread blocked waiting for that worker never starts it). Once started, the call
// always runs to its end and the worker gets its result.
#pragma once

#include <functional>
#include <optional>

namespace qb
{

bool isGuiThread();

// The process is ending at a request from outside (a termination signal, the end of the session):
// from then on a call not yet started is given up at once, as when the application quits, and
// nothing new asks the user anything.
void MarkProcessEnding();
bool ProcessEnding();

// Runs `call` on the GUI thread and waits for it. True when it ran; false when it was given up
// (no application object, application quitting, or `abandon` answered true before it started).
bool callOnGuiThread(const std::function<void()> &call, const std::function<bool()> &abandon = {});

// The same for a call with a result; `fallback` when the call was given up.
template <typename T>
T askOnGuiThread(const std::function<T()> &call, T fallback, const std::function<bool()> &abandon = {})
{
    std::optional<T> answer;
    if (!callOnGuiThread([&] { answer = call(); }, abandon) || !answer)
        return fallback;
    return *answer;
}

} // namespace qb
