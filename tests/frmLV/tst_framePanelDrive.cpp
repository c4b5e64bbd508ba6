// SPDX-License-Identifier: GPL-3.0-or-later
// The drive panel on the real mount table: buttons for the volumes, FTP connections and virtual
// folders, sizes read on a worker, keys, folding, and a volume mounted and unmounted under it.
#include "common/libQBPIDLFcts.h"
#include "frmLV/framePanelDrive.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/UDisks2Volumes.h"
#include "../helpers/HangFsMount.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

// A stand-in for UDisks2's object manager on a private bus.
class UDisksStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    UDisksManagedObjects objects;

public Q_SLOTS:
    qb::UDisksManagedObjects GetManagedObjects() { return objects; }
};

namespace
{

struct Panel {
    QWidget window;
    TFrmPanelDrive *panel;
    QList<PIDL> chosen;
    QStringList ftpChosen;
    int plus = 0;
    Panel()
    {
        panel = new TFrmPanelDrive(&window);
        panel->OnBtnDriveClick = [this](const PIDL &p) { chosen.append(p); };
        panel->OnBtnFTPClick = [this](const QString &line) { ftpChosen.append(line); };
        panel->OnBtnPlusClick = [this](QObject *) { ++plus; };
        window.resize(300, 900);
        window.show();
    }
};

PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

} // namespace

class tst_framePanelDrive : public QObject
{
    Q_OBJECT

    // A bus of the test's own stands for the system bus of the whole program (Qt reaches it
    // once per process): whether the panels connect to it, and when, can be seen.
    QProcess m_systemBus;

private Q_SLOTS:
    void initTestCase()
    {
        InitShellGlobals();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_systemBus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (m_systemBus.waitForStarted() && m_systemBus.waitForReadyRead(20000))
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus.readLine().trimmed());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_system_bus"));
        m_systemBus.terminate();
        m_systemBus.waitForFinished();
    }

    // A panel reaches the system bus when it first shows its volumes, not when the window that
    // holds it is built (connecting and asking UDisks2 would hold the window's start). First of
    // the tests: none has reached the bus before.
    void systemBusReachedWhenTheVolumesShow()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") || m_systemBus.state() != QProcess::Running)
            QSKIP("no bus of the test's own could be started (dbus-daemon)");
        Panel p;
        QVERIFY(!QDBusConnection(QStringLiteral("qt_default_system_bus")).isConnected());
        p.panel->Expand();
        QVERIFY(!p.panel->BtnDrives().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->PendingSizes(), 0, 20000);
        QVERIFY(QDBusConnection(QStringLiteral("qt_default_system_bus")).isConnected());
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(1000) << QStringLiteral("1,000 B");
        QTest::newRow("exactly 1024") << qint64(1024) << QStringLiteral("1,024 B");
        QTest::newRow("KB") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("GB") << qint64(5) * 1024 * 1024 * 1024 + 1 << QStringLiteral("5 GB");
        QTest::newRow("PB cap") << qint64(3000) * 1024 * 1024 * 1024 * 1024 * 1024 << QStringLiteral("3,000 PB");
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DriveSizeText(bytes), text);
    }

    void barColours()
    {
        TDriveBar bar(nullptr);
        bar.setPercent(0);
        QCOMPARE(bar.color(), QColor(0, 200, 0));
        bar.setPercent(100);
        QCOMPARE(bar.color(), QColor(200, 0, 0));
        bar.setPercent(TFrmPanelDrive::UnknownPercent);
        QCOMPARE(bar.color(), QColor(Qt::white));
    }

    void buttonsKeysAndFolding()
    {
        Panel p;
        p.panel->FTPList = QStringList();
        for (int i = 1; i <= 11; ++i)
            p.panel->FTPList.append(QStringLiteral("ftp://host%1/").arg(i));
        QVERIFY(!p.panel->OpenMode());
        QTest::mouseClick(p.panel->BtnArrowSimple(), Qt::LeftButton);
        QVERIFY(p.panel->OpenMode());
        QVERIFY(p.panel->width() > p.panel->DrivePanelSimpleWidth());

        // The root volume, with its size read on a worker: a bar and a free-space hint.
        TZKVspTBXButton *root = p.panel->VolumeButton(QStringLiteral("/"));
        QVERIFY(root);
        QVERIFY(root->text().startsWith(QLatin1String("[/] ")));
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->PendingSizes(), 0, 20000);
        const int used = p.panel->BarOf(root)->percent();
        QVERIFY2(used >= 0 && used <= 100, qPrintable(QString::number(used)));
        QVERIFY2(root->toolTip().contains(QLatin1String(" free on ")), qPrintable(root->toolTip()));

        // Virtual folders and "More...", FTP buttons numbered past nine.
        const auto &buttons = p.panel->BtnDrives();
        QCOMPARE(buttons.last()->text(), QStringLiteral("More..."));
        QCOMPARE(p.panel->GetDriveButton(pidlOf(QStringLiteral("/tmp"))), root);
        QCOMPARE(p.panel->GetDriveButton(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash))->text(),
                 GetPIDLDisplayName(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash)));
        TZKVspTBXButton *ftp10 = nullptr;
        for (TZKVspTBXButton *b : buttons)
            if (b->text() == QLatin1String("[FTP #10]"))
                ftp10 = b;
        QVERIFY(ftp10);
        QVERIFY(ftp10->toolTip().contains(QLatin1String("Press F10")));
        QTest::mouseClick(ftp10, Qt::LeftButton);
        QCOMPARE(p.ftpChosen, QStringList{QStringLiteral("ftp://host10/")});
        QVERIFY(!p.panel->OpenMode()); // a choice folds the panel

        // Unchanged volumes: no rebuild on the next unfold.
        p.panel->Expand();
        QCOMPARE(p.panel->VolumeButton(QStringLiteral("/")), root);

        // A letter chooses the first volume whose name starts with it, and folds.
        QString rootLetter = root->toolTip().section(QLatin1String("Press "), 1, 1).left(1);
        QVERIFY(!rootLetter.isEmpty());
        QTest::keyClick(root, rootLetter.at(0).toLatin1());
        QCOMPARE(p.chosen.size(), 1);
        QString chosenPath;
        QCOMPARE(ShellFolder::resolve(p.chosen.first(), &chosenPath), ShellFolder::Place::Volume);
        QCOMPARE(chosenPath, QStringLiteral("/"));
        QVERIFY(!p.panel->OpenMode());

        // Number keys: Computer, then "More...", without folding.
        p.panel->Expand();
        QTest::keyClick(p.panel->BtnDrives().first(), Qt::Key_1);
        QCOMPARE(p.chosen.last(), ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer));
        QTest::keyClick(p.panel->BtnDrives().first(), Qt::Key_4);
        QCOMPARE(p.plus, 1);
        QVERIFY(p.panel->OpenMode());
        QTest::keyClick(p.panel->BtnDrives().first(), Qt::Key_Escape);
        QVERIFY(!p.panel->OpenMode());
    }

    // A network server that died under its mount: reading its free space never returns. The panel,
    // built with the mount there or told of it by the mount watcher, shows it "Disk not ready" and
    // the GUI thread keeps answering meanwhile.
    void deadServerLeavesThePanelAnswering_data()
    {
        QTest::addColumn<bool>("mountedFirst");
        QTest::newRow("mounted before the panel opens") << true;
        QTest::newRow("mounted while it is open") << false;
    }
    void deadServerLeavesThePanelAnswering()
    {
        QFETCH(bool, mountedFirst);
        const QString point = QStringLiteral("/mnt/qbtest-hang-%1").arg(::getpid());
        const QByteArray pointBytes = fileNameToBytes(point);
        if (::mkdir(pointBytes.constData(), 0755) != 0)
            QSKIP("cannot make a mount point under /mnt");
        auto removePoint = qScopeGuard([&] { ::rmdir(pointBytes.constData()); });
        qbtest::HangFsMount dead;
        auto mountIt = [&] {
            const QString refused = dead.mount(point, 45000);
            if (!refused.isEmpty())
                QSKIP(qPrintable(refused));
        };
        if (mountedFirst)
            mountIt();
        Panel p;
        p.panel->Expand();
        if (!mountedFirst)
            mountIt();
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->VolumeButton(point), 20000);
        TZKVspTBXButton *b = p.panel->VolumeButton(point);

        bool answered = false;
        QTimer::singleShot(0, p.panel, [&answered] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(b->toolTip().contains(QLatin1String("Disk not ready")), 30000);
        QCOMPARE(p.panel->BarOf(b)->percent(), TFrmPanelDrive::UnknownPercent);
        // The other volumes are read as usual.
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->PendingSizes(), 0, 20000);
        QVERIFY2(p.panel->VolumeButton(QStringLiteral("/"))->toolTip().contains(QLatin1String(" free on ")),
                 qPrintable(p.panel->VolumeButton(QStringLiteral("/"))->toolTip()));
        // Folding and unfolding again while the server is still dead.
        p.panel->Collapse();
        p.panel->Expand();
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->PendingSizes(), 0, 30000);
        QVERIFY(p.panel->VolumeButton(point)->toolTip().contains(QLatin1String("Disk not ready")));
        // Nothing on the GUI thread waited for the dead server to be killed.
        QVERIFY(!dead.watchdogFired());
    }


    void volumeMountedAndUnmounted()
    {
        QTemporaryDir source;
        QVERIFY(source.isValid());
        const QString point = QStringLiteral("/mnt/qbtest-drive-%1").arg(::getpid());
        const QByteArray pointBytes = fileNameToBytes(point);
        if (::mkdir(pointBytes.constData(), 0755) != 0)
            QSKIP("cannot make a mount point under /mnt");
        auto removePoint = qScopeGuard([&] { ::rmdir(pointBytes.constData()); });
        Panel p;
        p.panel->Expand();
        QVERIFY(!p.panel->VolumeButton(point));
        if (::mount(fileNameToBytes(source.path()).constData(), pointBytes.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("mounting is refused here");
        auto unmount = qScopeGuard([&] { ::umount2(pointBytes.constData(), MNT_DETACH); });

        // The open panel follows the mount table.
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->VolumeButton(point), 20000);
        TZKVspTBXButton *b = p.panel->VolumeButton(point);
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->PendingSizes(), 0, 20000);
        QVERIFY(p.panel->BarOf(b)->percent() <= 100);

        bool unmounted = false; // a reading on a worker may hold the volume a moment
        QTRY_VERIFY_WITH_TIMEOUT(unmounted || (unmounted = ::umount2(pointBytes.constData(), 0) == 0), 20000);
        unmount.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->VolumeButton(point), 20000);
        QVERIFY(p.panel->VolumeButton(QStringLiteral("/")));
    }

    void labelFromUDisks2()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QTemporaryDir source;
        const QString point = QStringLiteral("/mnt/qbtest-label-%1").arg(::getpid());
        const QByteArray pointBytes = fileNameToBytes(point);
        if (::mkdir(pointBytes.constData(), 0755) != 0)
            QSKIP("cannot make a mount point under /mnt");
        auto removePoint = qScopeGuard([&] { ::rmdir(pointBytes.constData()); });
        if (::mount(fileNameToBytes(source.path()).constData(), pointBytes.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("mounting is refused here");
        auto unmount = qScopeGuard([&] { ::umount2(pointBytes.constData(), MNT_DETACH); });

        QProcess bus;
        bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine() || bus.waitForReadyRead(100), 20000);
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        auto stopBus = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("panel-standin"));
            QDBusConnection::disconnectFromBus(QStringLiteral("panel-client"));
            bus.terminate();
            bus.waitForFinished();
        });
        UDisks2Volumes::registerTypes();
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("panel-standin"));
        auto *standIn = new UDisksStandIn; // deleted on its own thread below
        const QString drive = QStringLiteral("/org/freedesktop/UDisks2/drives/Stick");
        standIn->objects[QDBusObjectPath(drive)]["org.freedesktop.UDisks2.Drive"] =
            QVariantMap{{"Removable", true}, {"ConnectionBus", "usb"}};
        auto &stick = standIn->objects[QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdb1")];
        stick["org.freedesktop.UDisks2.Block"] =
            QVariantMap{{"Device", QVariant::fromValue(QByteArray("/dev/sdb1\0", 10))},
                        {"IdLabel", QStringLiteral("Stand-in label")},
                        {"Drive", QVariant::fromValue(QDBusObjectPath(drive))}};
        stick["org.freedesktop.UDisks2.Filesystem"] =
            QVariantMap{{"MountPoints", QVariant::fromValue(QList<QByteArray>{pointBytes + '\0'})}};
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/UDisks2"), standIn,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(UDisks2Volumes::ServiceName));
        QThread serviceThread;
        standIn->moveToThread(&serviceThread);
        serviceThread.start();
        auto stopService = qScopeGuard([&] {
            service.unregisterService(UDisks2Volumes::ServiceName);
            service.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"));
            QMetaObject::invokeMethod(standIn, [standIn] { delete standIn; }, Qt::BlockingQueuedConnection);
            serviceThread.quit();
            serviceThread.wait();
        });

        UDisks2Volumes client(QDBusConnection::connectToBus(address, QStringLiteral("panel-client")));
        {
            Panel p;
            p.panel->SetVolumeSource(&client);
            p.panel->Expand();
            TZKVspTBXButton *b = p.panel->VolumeButton(point);
            QVERIFY(b);
            QTRY_COMPARE_WITH_TIMEOUT(p.panel->PendingSizes(), 0, 20000);
            QCOMPARE(b->text(), QStringLiteral("[%1] Stand-in label").arg(point));
            p.panel->SetVolumeSource(nullptr);
        }
    }
};

QTEST_MAIN(tst_framePanelDrive)
#include "tst_framePanelDrive.moc"
