// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when the desktop's default audio output changes (PulseAudio or PipeWire). Qt Multimedia
// reports outputs that come and go but not always a new default, so the sound server itself is
// listened to as well (`pactl subscribe`, where pactl is installed). The signal comes on the
// thread the watcher lives in.
#pragma once

#include <QByteArray>
#include <QObject>

class QProcess;

namespace qb {

struct TMediaEnginesModule;

class TAudioDevicesWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TAudioDevicesWatcher(QObject *parent = nullptr);
    ~TAudioDevicesWatcher() override;
    QByteArray defaultOutputId() const { return m_defaultId; }
    // How many reports of the sound server arrived (0 while none is listened to).
    int serverReports() const { return m_serverReports; }

Q_SIGNALS:
    void OnDefaultDeviceChangedEvent();

private:
    void outputsChanged();
    void listenToSoundServer();
    void askServerDefault();
    void takeDefault(const QByteArray &id);

    const TMediaEnginesModule *m_media; // null without the media module: the sound server alone
    QByteArray m_defaultId;
    QProcess *m_subscription = nullptr;
    QProcess *m_query = nullptr;
    bool m_askAgain = false;
    int m_serverReports = 0;
    QString m_pactl;
};

} // namespace qb
