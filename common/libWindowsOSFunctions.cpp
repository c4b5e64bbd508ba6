// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/libWindowsOSFunctions.h"

#include "platform/UserIdentity.h"

#include <iterator>

namespace qb {

// Answers questions about the Windows release from a fixed description: QueryOSVersion reports an
// NT workstation, version 10.0, build 22631, which maps to wvWin11. The mapping itself accepts any
// TOSVersionQuery and touches no shared state; DetectWindowsVersion runs both steps and stores the
// result in CurrentWindowsVersion. A static object fills the four globals during start-up, so
// initialisers in other source files may still see the defaults given here.
TWindowsVersion CurrentWindowsVersion = wvUnknown;
bool RunningUnderWow64 = false;
bool IsWinNTPlatform = false;
bool ExplorerShowsCompressedColor = true;

namespace {

// The build number field of Windows Me: 4.90.3000 with major and minor in the high word.
constexpr quint32 WinMeBuild = 0x045A0BB8;
constexpr quint32 FirstWin11Build = 22000;

// The second character of the service-pack text, trimmed (the 9x releases mark their
// second editions there).
QString servicePackMark(const QString &csd)
{
    // Index 1 is the second character, so " B" gives "B"; a text of one character or none gives an
    // empty mark.
    return csd.size() > 1 ? QString(csd.at(1)).trimmed() : QString();
}

TWindowsVersion fromWindows9x(const TOSVersionQuery &q)
{
    switch (q.MinorVersion) {
    case 0:
        return servicePackMark(q.CSDVersion) == QLatin1String("B") ? wvWin95OSR2 : wvWin95OSR1;
    case 10:
        return servicePackMark(q.CSDVersion) == QLatin1String("A") ? wvWin98OSR2 : wvWin98OSR1;
    case 90:
        // The whole packed value must match, so a bare build number of 3000 gives wvUnknown.
        return q.BuildNumber == WinMeBuild ? wvWinMe : wvUnknown;
    default:
        return wvWin9x;
    }
}

TWindowsVersion fromNT6(const TOSVersionQuery &q)
{
    // Any product type other than workstation is treated as a server.
    const bool workstation = q.ProductType == TOSVersionQuery::NtWorkstation;
    switch (q.MinorVersion) {
    case 0:
        return workstation ? wvWinVista : wvWinServer2008;
    case 1:
        return workstation ? wvWinSeven : wvWinServer2008R2;
    case 2:
        return workstation ? wvWin8 : wvWinServer2012;
    case 3:
        return workstation ? wvWin81 : wvWinServer2012R2;
    case 4:
        return wvWin10;
    default:
        return wvWinNT;
    }
}

TWindowsVersion fromNT(const TOSVersionQuery &q)
{
    switch (q.MajorVersion) {
    case 3:
        return wvWinNT35;
    case 4:
        return wvWinNT4;
    case 5:
        switch (q.MinorVersion) {
        case 0:
            return wvWin2000;
        case 1:
            return wvWinXP;
        case 2:
            // Both releases report 5.2, so only the ServerR2 flag separates them.
            return q.ServerR2 ? wvWinServer2003R2 : wvWinServer2003;
        default:
            return wvWinNT;
        }
    case 6:
        return fromNT6(q);
    case 10:
        // Windows 10 and 11 share major version 10 and the build decides: 19045 gives wvWin10,
        // 22631 gives wvWin11. The product type is not looked at.
        return q.BuildNumber < FirstWin11Build ? wvWin10 : wvWin11;
    case 11:
        return q.MinorVersion == 0 ? wvWin11 : wvUnknown;
    default:
        return wvUnknown;
    }
}

// Module start-up: runs before main, in the order the variables depend on each other.
struct ModuleStartup {
    ModuleStartup()
    {
        // Called for its side effect of setting CurrentWindowsVersion; the name it returns is
        // dropped.
        GetWindowsVersionName();
        TOSVersionQuery query;
        IsWinNTPlatform = QueryOSVersion(query) && query.PlatformId == TOSVersionQuery::PlatformNT;
        ExplorerShowsCompressedColor = ReadShowEncryptCompressedColor();
        RunningUnderWow64 = IsRunningUnderWow64();
    }
};
const ModuleStartup startup;

} // namespace

bool QueryOSVersion(TOSVersionQuery &query)
{
    // Resets every field first, so values the caller left in CSDVersion or ServerR2 cannot sway
    // the mapping.
    query = TOSVersionQuery{};
    query.PlatformId = TOSVersionQuery::PlatformNT;
    query.MajorVersion = 10;
    query.MinorVersion = 0;
    query.BuildNumber = 22631;
    query.ProductType = TOSVersionQuery::NtWorkstation;
    return true;
}

TWindowsVersion WindowsVersionFromQuery(const TOSVersionQuery &query)
{
    switch (query.PlatformId) {
    case TOSVersionQuery::PlatformWin32s:
        return wvWin31;
    case TOSVersionQuery::PlatformWindows:
        return fromWindows9x(query);
    case TOSVersionQuery::PlatformNT:
        return fromNT(query);
    default:
        return wvUnknown;
    }
}

QString WindowsVersionDisplayName(TWindowsVersion version)
{
    // Indexed by the TWindowsVersion value, so the order must follow the enumeration.
    static const char *const names[] = {
        "?",
        "Windows 3.1",
        "Windows 95 OSR 1",
        "Windows 95 OSR 2",
        "Windows 98 OSR 1",
        "Windows 98 OSR 2",
        "Windows Me",
        "Windows 9x",
        "Windows NT 3.5",
        "Windows NT 4",
        "Windows 2000",
        "Windows XP",
        "Windows Server 2003",
        "Windows Server 2003 R2",
        "Windows Vista",
        "Windows Server 2008",
        "Windows Server 2008 R2",
        "Windows Seven",
        "Windows Server 2012",
        "Windows 8",
        "Windows Server 2012 R2",
        "Windows 8.1",
        "Windows 10",
        "Windows 11",
        "Windows NT",
    };
    // Catches a missing or extra name but not two that are swapped.
    static_assert(std::size(names) == wvWinNT + 1);
    return QString::fromLatin1(version <= wvWinNT ? names[version] : names[0]);
}

TWindowsVersion DetectWindowsVersion()
{
    TOSVersionQuery query;
    // A failed query leaves CurrentWindowsVersion at its previous value.
    if (!QueryOSVersion(query))
        return wvUnknown;
    CurrentWindowsVersion = WindowsVersionFromQuery(query);
    return CurrentWindowsVersion;
}

QString GetWindowsVersionName()
{
    // Detects afresh on each call and so rewrites CurrentWindowsVersion too.
    return WindowsVersionDisplayName(DetectWindowsVersion());
}

bool IsRunningUnderWow64()
{
    return false;
}

// The 0 is a token for RevertFsRedirection, which ignores it, so calling the two as a pair has no
// effect.
quintptr DisableFsRedirection()
{
    return 0;
}

void RevertFsRedirection(quintptr)
{
}

QString GetCurrentUserSid()
{
    return currentUserIdText();
}

bool ReadShowEncryptCompressedColor()
{
    return true;
}

} // namespace qb
