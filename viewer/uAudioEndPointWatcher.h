// Tells when the desktop's default audio output changes (PulseAudio or PipeWire through
// Qt Multimedia); the signal comes on the thread the watcher lives in.
#pragma once

#include <QByteArray>
#include <QObject>

class QMediaDevices;

namespace qb {

class TAudioDevicesWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TAudioDevicesWatcher(QObject *parent = nullptr);
    QByteArray defaultOutputId() const { return m_defaultId; }

Q_SIGNALS:
    void OnDefaultDeviceChangedEvent();

private:
    void outputsChanged();

    QMediaDevices *m_devices;
    QByteArray m_defaultId;
};

} // namespace qb
