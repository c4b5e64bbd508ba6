// SPDX-License-Identifier: GPL-3.0-or-later
// Starting an instance with administrator rights (see ElevatedInstance.h).
#include "app/ElevatedInstance.h"

#include "app/MainToolLaunch.h"
#include "fileops/OperationCommandFile.h"

#include <QProcess>

#include <memory>

namespace qb
{

namespace
{

// pkexec's own exit codes: the authentication was dismissed (126), or it was refused or could
// not be asked for at all (127: no agent, not authorised, no pkexec, a dead parent).
constexpr int PkexecDismissed = 126;
constexpr int PkexecRefused = 127;
// The last words kept of what pkexec (then the instance) writes to its error output.
constexpr qsizetype KeptErrorBytes = 4096;

} // namespace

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
    auto errors = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyReadStandardError, this, [process, errors] {
        errors->append(process->readAllStandardError());
        if (errors->size() > KeptErrorBytes)
            errors->remove(0, errors->size() - KeptErrorBytes);
    });
    connect(process, &QProcess::finished, this, [this, process, errors](int exitCode, QProcess::ExitStatus status) {
        errors->append(process->readAllStandardError());
        process->deleteLater();
        if (status == QProcess::NormalExit && (exitCode == PkexecDismissed || exitCode == PkexecRefused))
            Q_EMIT startFailed(QString::fromLocal8Bit(errors->trimmed()));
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
