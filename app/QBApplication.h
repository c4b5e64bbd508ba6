// SPDX-License-Identifier: GPL-3.0-or-later
// The program's application object: an exception escaping an event handler is caught at the
// event's delivery and handed to the main window's events log; it never crosses the event loop.
#pragma once

#include <QApplication>
#include <functional>

namespace qb
{

class TQBApplication : public QApplication
{
    Q_OBJECT
public:
    TQBApplication(int &argc, char **argv);

    // Receives the message and the class name of the object the event was for. Without a
    // handler the exception is written to the standard error.
    using ExceptionHandler = std::function<void(const QString &message, const QString &className)>;
    static void SetExceptionHandler(ExceptionHandler handler);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The end of the process asked from outside (SIGTERM, SIGINT, the end of the session), whatever
// it is doing: the questions on screen are answered Cancel (and no new one waits for an answer),
// the running operations are cancelled, `save` keeps what a normal close keeps, and every event
// loop ends. Once under way, a second call does nothing.
void EndProcessOnRequest(const std::function<void()> &save);

} // namespace qb
