// SPDX-License-Identifier: GPL-3.0-or-later
// Dark mode: the desktop's preference (settings portal, else palette lightness) and window themes.
#include "common/uDarkStyle.h"

#include "common/SpTBXSkins.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QWidget>
#include <optional>

namespace qb
{

bool DarkModeSupported = false;

namespace
{

std::optional<bool> g_prefersDark;

// 1 = prefer dark, 2 = prefer light, 0 = no preference; nullopt when no portal answers.
std::optional<uint> portalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The value arrives wrapped in one or two variants depending on the portal's version.
    QVariant value = reply.arguments().constFirst();
    for (int i = 0;
         i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

// A palette whose every colour counts as set, so a widget keeps it whatever its parents use.
QPalette explicitPalette(const QPalette &from)
{
    QPalette pal;
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            pal.setBrush(group, role, from.brush(group, role));
        }
    return pal;
}

bool paletteIsDark()
{
    const QPalette pal = SkinManager().DefaultPalette();
    return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

} // namespace

bool ReadDesktopDarkPreference()
{
    const auto scheme = portalColorScheme();
    g_prefersDark = (scheme && *scheme != 0) ? (*scheme == 1) : paletteIsDark();
    return *g_prefersDark;
}

void InitDarkMode()
{
    if (g_prefersDark)
        return;
    ReadDesktopDarkPreference();
    DarkModeSupported = true;
}

bool ShouldAppsUseDarkMode()
{
    if (!g_prefersDark)
        ReadDesktopDarkPreference();
    return *g_prefersDark;
}

bool IsHighContrast()
{
    return false; // no desktop-wide high-contrast switch that applications read here
}

bool AllowWindowDarkMode(QWidget *Window, bool Allow)
{
    if (!DarkModeSupported || !Window)
        return false;
    SetWindowDarkTheme(Window, {}, !Allow);
    return true;
}

void AllowAppDarkMode(bool Allow)
{
    Q_UNUSED(Allow) // the application's palette follows the skin (TSpTBXSkinManager::SetSkin)
}

void SetTitleBarDark(QWidget *Window, bool Dark)
{
    Q_UNUSED(Window)
    Q_UNUSED(Dark)
}

void SetWindowDarkTheme(QWidget *Handle, const QString &SubAppName, bool ForceLight)
{
    Q_UNUSED(SubAppName)
    if (!Handle)
        return;
    auto &skins = SkinManager();
    const bool dark =
        skins.CurrentSkinName().compare(QLatin1String("Dark"), Qt::CaseInsensitive) == 0 && !ForceLight;
    // Forced light under a coloured skin: the desktop's palette of its own. Otherwise the window
    // inherits the application's palette, which the current skin sets, so later skin changes
    // reach it too.
    if (ForceLight && !dark && !skins.CurrentSkin().HasNoColours())
        Handle->setPalette(explicitPalette(skins.DefaultPalette()));
    else
        Handle->setPalette(QPalette());
}

QString ChooseStartupSkin(const QString &LastTheme)
{
    auto &skins = SkinManager();
    if (!LastTheme.isEmpty() && skins.HasSkin(LastTheme))
        return LastTheme;
    return ShouldAppsUseDarkMode() ? QStringLiteral("Dark") : QStringLiteral("Default");
}

} // namespace qb
