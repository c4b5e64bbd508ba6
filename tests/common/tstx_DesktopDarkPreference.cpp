// SPDX-License-Identifier: GPL-3.0-or-later
// The skin a first start takes follows the desktop's preference for dark applications, read from
// the settings portal on the session bus (played here by the test itself on a private bus), and
// from the lightness of the desktop's palette when the portal has no preference or is absent.
#include "common/SpTBXSkins.h"
#include "common/uDarkStyle.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QTest>

using namespace qb;

namespace
{
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

// The part of the settings portal the program reads.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
    }
};

class TestDesktopDarkPreference : public QObject
{
    Q_OBJECT
    FakeSettingsPortal m_portal;

private Q_SLOTS:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "this test runs inside its own session bus (dbus-run-session)");
        // The desktop's palette is dark: it decides when the portal gives no answer.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
        QApplication::setPalette(dark);
        QVERIFY(bus.registerObject(PortalPath, &m_portal, QDBusConnection::ExportAllSlots));
    }

    void startupSkin_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<QString>("lastTheme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("portal prefers dark") << true << 1u << "Alien" << "Dark";
        QTest::newRow("portal prefers light over a dark palette") << true << 2u << "Alien" << "Default";
        QTest::newRow("no preference: the dark palette") << true << 0u << "Alien" << "Dark";
        QTest::newRow("no portal: the dark palette") << false << 0u << "" << "Dark";
        QTest::newRow("remembered skin wins") << true << 1u << "Default" << "Default";
    }

    void startupSkin()
    {
        QFETCH(bool, portal);
        QFETCH(uint, scheme);
        QFETCH(QString, lastTheme);
        QFETCH(QString, expected);
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_portal.colorScheme = scheme;
        if (portal)
            QVERIFY(bus.interface()->isServiceRegistered(PortalService) || bus.registerService(PortalService));
        else if (bus.interface()->isServiceRegistered(PortalService))
            QVERIFY(bus.unregisterService(PortalService));
        ReadDesktopDarkPreference();
        QCOMPARE(ChooseStartupSkin(lastTheme), expected);
    }
};

QTEST_MAIN(TestDesktopDarkPreference)
#include "tstx_DesktopDarkPreference.moc"
