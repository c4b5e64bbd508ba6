// SPDX-License-Identifier: GPL-3.0-or-later
// The UDisks2 client against a small stand-in service on a private bus: volumes read from the
// managed objects, change signals, and a bus without the service.
#include "platform/UDisks2Volumes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using namespace qb;

// The object manager of the stand-in service.
class UDisksStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    // Filled by the test before the object moves to its thread; from then on that thread reads it
    // to answer calls. The keys go object path, interface name, property name.
    UDisksManagedObjects objects;

public Q_SLOTS:
    // The return type is written with its namespace because moc records type names as they are
    // spelled here.
    qb::UDisksManagedObjects GetManagedObjects() { return objects; }

Q_SIGNALS:
    void InterfacesAdded(const QDBusObjectPath &path, const qb::UDisksInterfaces &interfaces);
};

namespace
{

// Properties of a Block interface. The device path is a byte array that ends in a zero byte, so
// "/dev/sdb1" travels as 10 bytes, while the test expects the 9 characters back.
QVariantMap block(const QByteArray &device, const QString &label, const QString &drive)
{
    return {{"Device", QVariant::fromValue(device + '\0')},
            {"IdLabel", label},
            {"Drive", QVariant::fromValue(QDBusObjectPath(drive))}};
}

// Each mount point gets the same closing zero byte. An empty list still yields the MountPoints
// property, which stands for a filesystem that is mounted nowhere.
QVariantMap filesystem(const QList<QByteArray> &mountPoints)
{
    QList<QByteArray> withZeros;
    for (const QByteArray &m : mountPoints)
        withZeros.append(m + '\0');
    return {{"MountPoints", QVariant::fromValue(withZeros)}};
}

} // namespace

class tst_UDisks2Volumes : public QObject
{
    Q_OBJECT
    QProcess m_daemon;
    // Read from the daemon's first line of output; the connections to the private bus are opened
    // with it.
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // With --nofork the daemon stays the process that QProcess holds, so terminate() in the
        // cleanup reaches it. The address is printed to descriptor 1, its standard output.
        m_daemon.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(m_daemon.waitForStarted());
        // canReadLine() comes first because waitForReadyRead() reports only new data and would
        // miss a line that is already buffered.
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || m_daemon.waitForReadyRead(100), 20000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        UDisks2Volumes::registerTypes();
    }

    void cleanupTestCase()
    {
        // Named connections stay open until they are disconnected by name, even when the objects
        // that held them are gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    // Relies on running before readsVolumesAndChanges(), which puts the service name on the same
    // bus; Qt Test runs slots in the order of declaration.
    void unavailableWithoutTheService()
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
        // Makes sure that the client finds no service on a working bus, rather than no bus.
        QVERIFY(bus.isConnected());
        UDisks2Volumes client(bus);
        QVERIFY(!client.isAvailable());
        QList<UDisksVolume> volumes;
        QVERIFY(!client.read(volumes));
        // No bus at all.
        UDisks2Volumes nowhere(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                             QStringLiteral("nowhere")));
        QVERIFY(!nowhere.isAvailable());
        QVERIFY(!nowhere.read(volumes));
    }

    void readsVolumesAndChanges()
    {
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("standin"));
        QVERIFY(service.isConnected());
        auto *standInObject = new UDisksStandIn; // deleted on its own thread below
        UDisksStandIn &standIn = *standInObject;
        const QString usbDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Stick");
        const QString diskDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Disk");
        const QString opticalDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Dvd");
        standIn.objects[QDBusObjectPath(usbDrive)]["org.freedesktop.UDisks2.Drive"] =
            QVariantMap{{"Removable", true}, {"MediaRemovable", true}, {"ConnectionBus", "usb"}};
        standIn.objects[QDBusObjectPath(diskDrive)]["org.freedesktop.UDisks2.Drive"] =
            QVariantMap{{"Removable", false}, {"MediaRemovable", false}, {"ConnectionBus", ""}};
        // Both Removable and Optical are set, and CdRom is expected below: optical has to win over
        // removable.
        standIn.objects[QDBusObjectPath(opticalDrive)]["org.freedesktop.UDisks2.Drive"] =
            QVariantMap{{"Removable", true}, {"Optical", true}};
        auto &stick = standIn.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdb1")];
        stick["org.freedesktop.UDisks2.Block"] = block("/dev/sdb1", QStringLiteral("Holiday \u00e9t\u00e9"), usbDrive);
        stick["org.freedesktop.UDisks2.Filesystem"] = filesystem({"/media/joe/Holiday \xc3\xa9t\xc3\xa9"});
        auto &root = standIn.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sda2")];
        root["org.freedesktop.UDisks2.Block"] = block("/dev/sda2", QString(), diskDrive);
        // One volume with two mount points; the lookup below uses the second.
        root["org.freedesktop.UDisks2.Filesystem"] = filesystem({"/", "/var/bind"});
        auto &dvd = standIn.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sr0")];
        dvd["org.freedesktop.UDisks2.Block"] = block("/dev/sr0", QStringLiteral("DISC"), opticalDrive);
        dvd["org.freedesktop.UDisks2.Filesystem"] = filesystem({"/media/joe/DISC"});
        auto &unmounted = standIn.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdc1")];
        unmounted["org.freedesktop.UDisks2.Block"] = block("/dev/sdc1", QStringLiteral("Off"), usbDrive);
        unmounted["org.freedesktop.UDisks2.Filesystem"] = filesystem({});
        // A Block without a Filesystem interface, which must not be counted as a volume.
        auto &swap = standIn.objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sda3")];
        swap["org.freedesktop.UDisks2.Block"] = block("/dev/sda3", QString(), diskDrive);

        // The object is exported before the name is taken, so whoever sees the name can already
        // call it.
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/UDisks2"), &standIn,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(service.registerService(UDisks2Volumes::ServiceName));
        // The service answers on a thread of its own: the client's calls block their caller.
        QThread serviceThread;
        standIn.moveToThread(&serviceThread);
        serviceThread.start();
        // Runs on a failed check too, since QVERIFY returns early, and before serviceThread is
        // destroyed, which must not happen while it runs. The deletion needs the thread's event
        // loop, so it comes before quit().
        auto stop = qScopeGuard([&] {
            service.unregisterService(UDisks2Volumes::ServiceName);
            service.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"));
            QMetaObject::invokeMethod(standInObject, [standInObject] { delete standInObject; },
                                      Qt::BlockingQueuedConnection);
            serviceThread.quit();
            serviceThread.wait();
        });

        // The name "client" is still connected from the earlier test, so connectToBus() hands back
        // that connection.
        UDisks2Volumes client(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        QTRY_VERIFY_WITH_TIMEOUT(client.isAvailable(), 20000);
        QList<UDisksVolume> volumes;
        QVERIFY(client.read(volumes));
        // Five block devices less sda3: sdb1, sda2, sr0 and the unmounted sdc1.
        QCOMPARE(volumes.size(), 4);

        UDisksVolume v;
        QVERIFY(client.volumeAt(QStringLiteral("/media/joe/Holiday \u00e9t\u00e9"), v));
        QCOMPARE(v.device, QStringLiteral("/dev/sdb1"));
        QCOMPARE(v.label, QStringLiteral("Holiday \u00e9t\u00e9"));
        QCOMPARE(v.kind(), VolumeKind::Removable);
        QCOMPARE(v.connectionBus, QStringLiteral("usb"));
        QVERIFY(client.volumeAt(QStringLiteral("/var/bind"), v));
        QCOMPARE(v.kind(), VolumeKind::Fixed);
        QVERIFY(client.volumeAt(QStringLiteral("/media/joe/DISC"), v));
        QCOMPARE(v.kind(), VolumeKind::CdRom);
        // sdc1 is labelled Off but has no mount point, so no path may lead to it.
        QVERIFY(!client.volumeAt(QStringLiteral("/media/joe/Off"), v));

        // A disk plugged in: the object manager's signal reaches the client.
        QSignalSpy changed(&client, &UDisks2Volumes::changed);
        // Emitted on the thread the object lives in; the blocking call keeps the captured
        // reference valid until it is done.
        QMetaObject::invokeMethod(
            &standIn,
            [&standIn] {
                Q_EMIT standIn.InterfacesAdded(QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdd1"), {});
            },
            Qt::BlockingQueuedConnection);
        // The signal crosses the bus and arrives through the event loop, hence the wait. More than
        // one notice is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 1, 20000);
    }
};

QTEST_GUILESS_MAIN(tst_UDisks2Volumes)
#include "tst_UDisks2Volumes.moc"
