// SPDX-License-Identifier: GPL-3.0-or-later
// Starting an instance with administrator rights (see ElevatedInstance.h).
#include "app/ElevatedInstance.h"

#include "app/MainToolLaunch.h"
#include "fileops/OperationCommandFile.h"

#include <QProcess>

namespace qb
{

TElevatedInstanceStarter::TElevatedInstanceStarter(QObject *parent) : QObject(parent) {}

TElevatedInstanceStarter::~TElevatedInstanceStarter()
{
    // The shells are ended with this process; the instances they started are root's and stay.
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

QStringList TElevatedInstanceStarter::commandLine()
{
    // The shell stays as pkexec's parent until the instance ends, and hands on its exit code.
    QStringList args{QStringLiteral("-c"), QStringLiteral("pkexec \"$@\""), QStringLiteral("sh")};
    args << elevatedEnvironmentPrefix() << ChildProgram() << QStringLiteral("-New");
    return QStringList{QStringLiteral("/bin/sh")} + args;
}

bool TElevatedInstanceStarter::start()
{
    const QStringList command = commandLine();
    auto *process = new QProcess(this);
    process->setProgram(command.first());
    process->setArguments(command.mid(1));
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    const auto errors = keepErrorOutput(process);
    connect(process, &QProcess::finished, this,
            [this, process, errors](int exitCode, QProcess::ExitStatus status) {
                const QString why = errorOutputText(process, errors);
                process->deleteLater();
                if (status == QProcess::NormalExit &&
                    (exitCode == PkexecDismissed || exitCode == PkexecRefused))
                    Q_EMIT startFailed(why);
            });
    process->start();
    if (!process->waitForStarted(5000)) {
        const QString why = process->errorString();
        delete process;
        Q_EMIT startFailed(why);
        return false;
    }
    return true;
}

} // namespace qb
