// SPDX-License-Identifier: GPL-3.0-or-later
// A new instance of the program with administrator rights ("New instance as Admin").
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace qb
{

// Starts the program through pkexec. pkexec serves only a caller that is still alive ("Refusing
// to render service to dead parents"): it runs under a shell of this process that waits for it,
// so its parent lives while the user authenticates, and the new instance gets the display
// variables that pkexec would clear. A start that pkexec refused or could not make (no
// authentication agent, dismissed, not authorised, no pkexec) is reported by startFailed() with
// pkexec's own words; the main window tells the user.
class TElevatedInstanceStarter : public QObject
{
    Q_OBJECT
public:
    explicit TElevatedInstanceStarter(QObject *parent = nullptr);
    ~TElevatedInstanceStarter() override;

    // The command run: the shell, its script and the arguments of pkexec.
    static QStringList commandLine();
    // False when not even the shell could be started (startFailed() has been emitted).
    bool start();

Q_SIGNALS:
    void startFailed(const QString &reason);
};

} // namespace qb
