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

} // namespace qb
