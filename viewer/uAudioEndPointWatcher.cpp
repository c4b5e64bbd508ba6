// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/uAudioEndPointWatcher.h"

#include "platform/PipeChannel.h"
#include "viewer/modules/media/MediaEnginesModule.h"

#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace qb {

// Keeps the id of the default audio output and signals when it changes. Two sources feed it: the
// media module's callback, when that module is present, and a long-running `pactl subscribe`,
// whose server events trigger a separate `pactl get-default-sink` query. Both end in takeDefault,
// which compares the new id with the stored one, so the starting id is set before either source is
// listened to.
TAudioDevicesWatcher::TAudioDevicesWatcher(QObject *parent) : QObject(parent), m_media(mediaEnginesModule())
{
    if (m_media) {
        m_defaultId = m_media->defaultAudioOutputId();
        m_media->watchAudioOutputs(this, [this] { outputsChanged(); });
    }
    listenToSoundServer();
}

TAudioDevicesWatcher::~TAudioDevicesWatcher()
{
    for (QProcess *p : {m_subscription, m_query})
        if (p && p->state() != QProcess::NotRunning) {
            // The subscription does not end by itself, so it is killed; the wait is limited to two
            // seconds per process.
            p->kill();
            p->waitForFinished(2000);
        }
}

// The list changes for any device that comes or goes; only a new default counts.
void TAudioDevicesWatcher::outputsChanged()
{
    takeDefault(m_media->defaultAudioOutputId());
}

void TAudioDevicesWatcher::takeDefault(const QByteArray &id)
{
    // An empty id keeps the last known default, and a repeated one emits no signal.
    if (id.isEmpty() || id == m_defaultId)
        return;
    // Stored before the signal, so a slot calling defaultOutputId() gets the new id.
    m_defaultId = id;
    Q_EMIT OnDefaultDeviceChangedEvent();
}

// pactl reports every change of the server's state ("Event 'change' on server"), among them a
// new default sink; the default is then asked for.
void TAudioDevicesWatcher::listenToSoundServer()
{
    m_pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (m_pactl.isEmpty())
        return;
    m_subscription = new QProcess(this);
    m_subscription->setProgram(m_pactl);
    m_subscription->setArguments({QStringLiteral("subscribe")});
    m_subscription->setStandardInputFile(QProcess::nullDevice());
    m_subscription->setStandardErrorFile(QProcess::nullDevice());
    m_subscription->setChildProcessModifier([] { childEndsWithParent(); });
    connect(m_subscription, &QProcess::readyReadStandardOutput, this, [this] {
        bool server = false;
        // Takes all complete lines at once, so a burst of server events leads to one question; a
        // partial line waits for the next read.
        while (m_subscription->canReadLine()) {
            ++m_serverReports;
            if (m_subscription->readLine().contains(" on server"))
                server = true;
        }
        if (server)
            askServerDefault();
    });
    m_subscription->start();
}

void TAudioDevicesWatcher::askServerDefault()
{
    if (m_query) {
        m_askAgain = true; // a change during the question: ask once more after it
        return;
    }
    m_query = new QProcess(this);
    m_query->setStandardInputFile(QProcess::nullDevice());
    m_query->setStandardErrorFile(QProcess::nullDevice());
    connect(m_query, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const QByteArray name = m_query->readAllStandardOutput().trimmed();
        // Deleted later because the process is still emitting this signal; the null pointer lets
        // the next question start.
        m_query->deleteLater();
        m_query = nullptr;
        if (status == QProcess::NormalExit && code == 0)
            takeDefault(name);
        if (std::exchange(m_askAgain, false))
            askServerDefault();
    });
    m_query->start(m_pactl, {QStringLiteral("get-default-sink")});
}

} // namespace qb
