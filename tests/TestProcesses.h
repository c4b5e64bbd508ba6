// SPDX-License-Identifier: GPL-3.0-or-later
// Running the command-line tools tests compare with (7z, python3, tar, ...).
#pragma once

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qbtest {

enum class ToolOutput { StandardOnly, WithErrors };

// Runs `program` with `args` in `cwd` (when given) and waits up to two minutes; true when it
// ended by itself with exit code 0. `out` receives what it printed (its errors too, when asked);
// a failure shows its errors in the test log.
inline bool runTool(const QString &program, const QStringList &args, const QString &cwd = {},
                    QByteArray *out = nullptr, ToolOutput what = ToolOutput::StandardOnly)
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        qWarning() << program << args << "did not end";
        return false;
    }
    const QByteArray errors = p.readAllStandardError();
    if (out)
        *out = p.readAllStandardOutput() + (what == ToolOutput::WithErrors ? errors : QByteArray());
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning() << program << args << errors;
    return ok;
}

// Runs 7z's command `args.first()` with the rest of `args` in `folder`, quietly and saying yes.
inline bool run7z(const QString &folder, const QStringList &args)
{
    return runTool(QStringLiteral("7z"), QStringList{args.first(), QStringLiteral("-bd"), QStringLiteral("-y")} + args.mid(1),
                   folder);
}

// A program started with its output passed on, killed with the object when it still runs.
struct StartedProgram : QProcess {
    StartedProgram(const QString &program, const QStringList &arguments)
    {
        setProcessChannelMode(QProcess::ForwardedChannels);
        start(program, arguments);
    }
    ~StartedProgram() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(20000);
        }
    }
};

} // namespace qbtest
