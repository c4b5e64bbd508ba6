// SPDX-License-Identifier: GPL-3.0-or-later
// The process that asked for an elevated operation, for the tests (run as another user): it
// prints "LISTENING <pid>" once its server runs, "HEARD <n>" for each message 1524 it hears (one
// its user may send, root may not), and "ENDED" when it hears the end of an elevated operation,
// then ends. It gives up after 20 seconds with exit code 1.
#include "common/ProcessServer.h"
#include "fileops/OperationCommandFile.h"
#include "platform/FileOpPrimitives.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

using namespace qb;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TElevatedOperationListener *listener = TElevatedOperationListener::instance();
    if (!listener->isListening())
        return 2;
    TProcessServer::instance().addMessageHandler(1524, &app, [](qint64, qint64) {
        std::printf("HEARD 1524\n");
        std::fflush(stdout);
    });
    QObject::connect(listener, &TElevatedOperationListener::elevatedOperationEnded, &app, [] {
        std::printf("ENDED\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });
    std::printf("LISTENING %lld\n", static_cast<long long>(fileprim::processId()));
    std::fflush(stdout);
    return app.exec();
}
