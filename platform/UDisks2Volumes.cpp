// SPDX-License-Identifier: GPL-3.0-or-later
// The UDisks2 client: GetManagedObjects read into volumes, and its change signals.
#include "platform/UDisks2Volumes.h"

#include "platform/FileName.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

namespace qb {

namespace {

// Turns the UDisks2 object tree into a flat list of mounted volumes. read() makes one blocking
// GetManagedObjects call, and parseManagedObjects() joins a block device's properties with those
// of the drive it names. volumeAt() searches a fresh read(), since nothing is cached between
// calls. The constructor registers the D-Bus types first and then hooks the bus signals, which
// reach listeners as a bare changed(): they have to read again to learn what is different.
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString DriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString ObjectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString ManagerPath = QStringLiteral("/org/freedesktop/UDisks2");

// A byte string of UDisks2 ("ay", ended by a zero byte) as a name.
QString textOfBytes(QByteArray bytes)
{
    // A value holding just the closing zero byte shrinks to no bytes, which lets the parser test
    // for an empty name.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return fileNameFromBytes(bytes);
}

QByteArray bytesOf(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QByteArray>(value.value<QDBusArgument>());
    return value.toByteArray();
}

// An array of byte arrays arrives from the bus still marshalled, as a QDBusArgument; a map built
// in the process can hold the list itself. A missing property is an invalid variant and gives an
// empty list.
QList<QByteArray> byteListOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QList<QByteArray>>(value.value<QDBusArgument>());
    return value.value<QList<QByteArray>>();
}

QString pathOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>()).path();
    return value.toString();
}

} // namespace

const QString UDisks2Volumes::ServiceName = QStringLiteral("org.freedesktop.UDisks2");

VolumeKind UDisksVolume::kind() const
{
    // Tested first because an optical drive usually counts as removable too: with both flags set
    // the answer is CdRom.
    if (optical)
        return VolumeKind::CdRom;
    return removable ? VolumeKind::Removable : VolumeKind::Fixed;
}

void UDisks2Volumes::registerTypes()
{
    // The static's initializer runs once, even when several threads construct clients together.
    // Without these registrations Qt could not demarshal the nested maps of the reply.
    static const bool done = [] {
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<UDisksInterfaces>();
        qDBusRegisterMetaType<UDisksManagedObjects>();
        return true;
    }();
    Q_UNUSED(done);
}

UDisks2Volumes::UDisks2Volumes(QObject *parent) : UDisks2Volumes(QDBusConnection::systemBus(), parent)
{
}

UDisks2Volumes::UDisks2Volumes(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    registerTypes();
    hookSignals();
}

bool UDisks2Volumes::isAvailable() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    return m_bus.interface()->isServiceRegistered(ServiceName).value();
}

void UDisks2Volumes::hookSignals()
{
    // The constructor is the sole caller, so a client made on an unconnected bus never emits
    // changed() by itself.
    if (!m_bus.isConnected())
        return;
    // Qt lets a receiver take fewer arguments than the D-Bus signal carries, so the payload is
    // dropped here. The empty path in the PropertiesChanged hook matches any object, as each file
    // system has its own path.
    m_bus.connect(ServiceName, ManagerPath, ObjectManagerInterface, QStringLiteral("InterfacesAdded"), this,
                  SIGNAL(changed()));
    m_bus.connect(ServiceName, ManagerPath, ObjectManagerInterface, QStringLiteral("InterfacesRemoved"), this,
                  SIGNAL(changed()));
    // Mounting and unmounting change a file system's MountPoints property.
    m_bus.connect(ServiceName, QString(), PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SIGNAL(changed()));
}

bool UDisks2Volumes::read(QList<UDisksVolume> &out) const
{
    // Cleared before the call, so a failure leaves an empty list; true with an empty list means
    // the service answered but has nothing mounted.
    out.clear();
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName, ManagerPath, ObjectManagerInterface, QStringLiteral("GetManagedObjects"));
    const QDBusReply<UDisksManagedObjects> reply = m_bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid())
        return false;
    out = parseManagedObjects(reply.value());
    return true;
}

bool UDisks2Volumes::volumeAt(const QString &mountPoint, UDisksVolume &out) const
{
    QList<UDisksVolume> all;
    if (!read(all))
        return false;
    for (const UDisksVolume &v : all) {
        // An exact text match: "/media/a/" does not find "/media/a". Without a match `out` keeps
        // its old value.
        if (v.mountPoint == mountPoint) {
            out = v;
            return true;
        }
    }
    return false;
}

QList<UDisksVolume> UDisks2Volumes::parseManagedObjects(const UDisksManagedObjects &objects)
{
    QList<UDisksVolume> out;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const UDisksInterfaces &interfaces = it.value();
        // Objects lacking either interface, such as drives and whole disks that hold only
        // partitions, are not volumes.
        if (!interfaces.contains(BlockInterface) || !interfaces.contains(FilesystemInterface))
            continue;
        const QVariantMap &block = interfaces[BlockInterface];
        const QList<QByteArray> mountPoints = byteListOf(interfaces[FilesystemInterface].value(QStringLiteral("MountPoints")));
        if (mountPoints.isEmpty())
            continue;
        UDisksVolume base;
        base.device = textOfBytes(bytesOf(block.value(QStringLiteral("PreferredDevice"))));
        if (base.device.isEmpty())
            base.device = textOfBytes(bytesOf(block.value(QStringLiteral("Device"))));
        base.label = block.value(QStringLiteral("IdLabel")).toString();
        const QString drivePath = pathOf(block.value(QStringLiteral("Drive")));
        // UDisks2 writes "/" for a block device without a drive, such as a loop device; the drive
        // fields then keep their defaults.
        if (!drivePath.isEmpty() && drivePath != QLatin1String("/")) {
            // An unknown path gives an empty map, so the flags below read as false.
            const UDisksInterfaces drive = objects.value(QDBusObjectPath(drivePath));
            const QVariantMap d = drive.value(DriveInterface);
            base.removable = d.value(QStringLiteral("Removable")).toBool() ||
                             d.value(QStringLiteral("MediaRemovable")).toBool();
            base.optical = d.value(QStringLiteral("Optical")).toBool();
            base.connectionBus = d.value(QStringLiteral("ConnectionBus")).toString();
        }
        // A file system mounted at both /mnt/a and /mnt/b yields two volumes that differ in
        // mountPoint alone.
        for (const QByteArray &mp : mountPoints) {
            UDisksVolume v = base;
            v.mountPoint = textOfBytes(mp);
            if (!v.mountPoint.isEmpty())
                out.append(v);
        }
    }
    return out;
}

} // namespace qb
