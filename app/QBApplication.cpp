#include "app/QBApplication.h"

#include "platform/IconRegistry.h"

#include <QIcon>
#include <cstdio>
#include <exception>

namespace qb
{

namespace
{
TQBApplication::ExceptionHandler g_handler;
}

TQBApplication::TQBApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The desktop entry the windows belong to (their application id under Wayland), and the
    // icon they show.
    setDesktopFileName(QStringLiteral("quillbarrow"));
    setWindowIcon(ProgramIcon());
}

void TQBApplication::SetExceptionHandler(ExceptionHandler handler)
{
    g_handler = std::move(handler);
}

bool TQBApplication::notify(QObject *receiver, QEvent *event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("unknown exception");
    }
    if (closingDown())
        return false;
    const QString className =
        receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("(none)");
    if (g_handler)
        g_handler(message, className);
    else
        std::fprintf(stderr, "Unexpected error: %s (%s)\n", qPrintable(message), qPrintable(className));
    return false;
}

} // namespace qb
