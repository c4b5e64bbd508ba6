// SPDX-License-Identifier: GPL-3.0-or-later
// What UDisks2 says of the mounted volumes (label, device, removable and optical media), read from
// its object manager over D-Bus, and a signal when its objects change (a disk plugged in or
// pulled, a file system mounted or unmounted). Where the bus has no UDisks2 the client is simply
// unavailable and callers fall back on the mount table and /sys.
#pragma once

#include "platform/VolumeDetails.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace qb {

struct UDisksVolume {
    QString mountPoint;
    QString device;       // "/dev/sdb1"
    QString label;        // empty when the file system has none
    bool removable = false; // the drive or its media can be removed
    bool optical = false;
    QString connectionBus; // "usb", "sdio", ...

    VolumeKind kind() const;
};

// The reply of org.freedesktop.DBus.ObjectManager.GetManagedObjects.
using UDisksInterfaces = QMap<QString, QVariantMap>;
using UDisksManagedObjects = QMap<QDBusObjectPath, UDisksInterfaces>;

class UDisks2Volumes : public QObject
{
    Q_OBJECT
public:
    static constexpr int CallTimeoutMs = 2000;
    static const QString ServiceName; // "org.freedesktop.UDisks2"

    // On the system bus.
    explicit UDisks2Volumes(QObject *parent = nullptr);
    UDisks2Volumes(const QDBusConnection &bus, QObject *parent = nullptr);

    // The bus is connected and the service has an owner (or can be started).
    bool isAvailable() const;
    // Reads every mounted file system UDisks2 knows. False when the service does not answer
    // within CallTimeoutMs. Any thread may call it.
    bool read(QList<UDisksVolume> &out) const;
    // The volume mounted at `mountPoint`; false when UDisks2 does not know it (or is unavailable).
    bool volumeAt(const QString &mountPoint, UDisksVolume &out) const;

    static QList<UDisksVolume> parseManagedObjects(const UDisksManagedObjects &objects);
    static void registerTypes();

Q_SIGNALS:
    void changed();

private:
    void hookSignals();

    QDBusConnection m_bus;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::UDisksInterfaces)
Q_DECLARE_METATYPE(qb::UDisksManagedObjects)
