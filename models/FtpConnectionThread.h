// SPDX-License-Identifier: GPL-3.0-or-later
// The thread on which an FTP pane's connection lives, and the client its wait window cancels
// (used by the FTP back-end, uNonWinFSFTP.cpp).
#pragma once

#include "common/GuiThreadCall.h"
#include "models/FTP.h"
#include "models/FtpServerWait.h"
#include "models/uNonWinFSFTP.h"
#include "platform/TextCatalogue.h"

#include <QApplication>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qb
{

// The client that the wait window's Cancel reaches: set and cleared on the connection thread,
// cancelled from the GUI thread.
struct FtpCancelTarget {
    std::mutex mutex;
    TFTPInArchive *client = nullptr;
    void set(TFTPInArchive *c)
    {
        std::lock_guard lock(mutex);
        client = c;
    }
    void cancel()
    {
        std::lock_guard lock(mutex);
        if (client)
            client->Cancel();
    }
};

// The thread on which the pane's connection lives: its sockets are made, used and closed there.
// The GUI thread hands it one piece of work at a time and keeps handling events meanwhile; after
// a short delay a wait window with Cancel shows (Cancel makes the connection give up).
class FtpConnectionThread
{
public:
    FtpConnectionThread() : m_thread([this] { loop(); }) {}
    ~FtpConnectionThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void run(const std::function<void()> &work, const std::function<void()> &cancel, const QString &server)
    {
        if (std::this_thread::get_id() == m_thread.get_id()) {
            work();
            return;
        }
        if (m_busy)
            throw EFTPError(qbText(QStringLiteral("QBFTPErrBusy")));
        m_busy = true;
        struct State {
            std::mutex mutex;
            std::condition_variable doneCv;
            std::atomic<bool> done{false};
            std::exception_ptr error;
            ServerWaitWake wake; // the GUI thread's wait ends as the work does
        };
        auto state = std::make_shared<State>();
        post([work, state] {
            try {
                work();
            } catch (...) {
                state->error = std::current_exception();
            }
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
            }
            state->doneCv.notify_all();
            state->wake.wake();
        });
        if (isGuiThread() && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            waitWithWindow(*state, cancel, server);
            if (!state->done && cancel)
                cancel(); // the loop ended for the process's end: the work ends too, at once
        }
        {
            std::unique_lock lock(state->mutex);
            state->doneCv.wait(lock, [&] { return state->done.load(); });
        }
        m_busy = false;
        if (state->error)
            std::rethrow_exception(state->error);
    }

    bool working() const { return m_working; }

    // Runs `work` on the thread without waiting for it (the last work before the thread ends).
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(work));
        }
        m_wake.notify_all();
    }

private:
    template <typename State>
    void waitWithWindow(State &state, const std::function<void()> &cancel, const QString &server)
    {
        WaitForServerWithWindow([&state] { return bool(state.done); }, cancel,
                                ftpTextWithArgs("QBFTPWaitServer", server), TFTPNonWinFS::waitWindowDelay(),
                                &state.wake);
    }

    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            m_working = true;
            task();
            m_working = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stop = false;
    bool m_busy = false;
    std::atomic<bool> m_working{false};
    std::thread m_thread; // last: it starts once the members above exist
};

} // namespace qb
