// SPDX-License-Identifier: GPL-3.0-or-later
// The window benches' wait: runs the event loop until a condition holds, and says when; and their
// quiet message handler.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>

#include <functional>

namespace qbbench {

// Runs the event loop until `done` answers true (asked every millisecond); the milliseconds from
// `timer`'s start to that moment, or -1 after `limitMs`.
inline double waitUntil(const QElapsedTimer &timer, const std::function<bool()> &done, qint64 limitMs)
{
    double at = -1;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            at = double(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        } else if (timer.elapsed() > limitMs) {
            loop.quit();
        }
    });
    poll.start();
    if (!done())
        loop.exec();
    else
        at = double(timer.nsecsElapsed()) / 1e6;
    return at;
}

// The offscreen platform's notes on what it cannot do are not a bench's output: only critical
// and fatal messages are printed.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace qbbench
