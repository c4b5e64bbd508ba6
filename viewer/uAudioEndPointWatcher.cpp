#include "viewer/uAudioEndPointWatcher.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace qb {

TAudioDevicesWatcher::TAudioDevicesWatcher(QObject *parent)
    : QObject(parent), m_devices(new QMediaDevices(this))
{
    m_defaultId = QMediaDevices::defaultAudioOutput().id();
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &TAudioDevicesWatcher::outputsChanged);
}

// The list changes for any device that comes or goes; only a new default counts.
void TAudioDevicesWatcher::outputsChanged()
{
    const QByteArray id = QMediaDevices::defaultAudioOutput().id();
    if (id == m_defaultId)
        return;
    m_defaultId = id;
    Q_EMIT OnDefaultDeviceChangedEvent();
}

} // namespace qb
