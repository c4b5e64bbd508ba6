// SPDX-License-Identifier: GPL-3.0-or-later
// What the rest of the program asks about the running system: the release it reports, the
// 32-bit-on-64-bit redirection, the user's identifier and the colour option for compressed
// and encrypted files.
//
// This system answers the version query the way the most recent desktop release it stands in
// for does (NT 10.0 build 22631, workstation); there is no 32-bit/64-bit split, so the
// redirection calls do nothing.
#pragma once

#include <QString>
#include <QtGlobal>

namespace qb {

enum TWindowsVersion : quint8 {
    wvUnknown,
    wvWin31,
    wvWin95OSR1,
    wvWin95OSR2,
    wvWin98OSR1,
    wvWin98OSR2,
    wvWinMe,
    wvWin9x,
    wvWinNT35,
    wvWinNT4,
    wvWin2000,
    wvWinXP,
    wvWinServer2003,
    wvWinServer2003R2,
    wvWinVista,
    wvWinServer2008,
    wvWinServer2008R2,
    wvWinSeven,
    wvWinServer2012,
    wvWin8,
    wvWinServer2012R2,
    wvWin81,
    wvWin10,
    wvWin11,
    wvWinNT,
};

// The fields of the system's version query that decide the release.
struct TOSVersionQuery {
    static constexpr quint32 PlatformWin32s = 0;
    static constexpr quint32 PlatformWindows = 1;
    static constexpr quint32 PlatformNT = 2;
    static constexpr quint8 NtWorkstation = 1;

    quint32 PlatformId = 0;
    quint32 MajorVersion = 0;
    quint32 MinorVersion = 0;
    quint32 BuildNumber = 0;
    QString CSDVersion;      // the service-pack text
    quint8 ProductType = 0;  // NtWorkstation, or another product type (server kinds)
    bool ServerR2 = false;   // the system metric that tells Server 2003 R2 from Server 2003
};

// Set once at start-up, read-only afterwards (also from worker threads).
extern TWindowsVersion CurrentWindowsVersion;
extern bool RunningUnderWow64;
extern bool IsWinNTPlatform;
extern bool ExplorerShowsCompressedColor;

// The system's version query; false when it cannot be answered.
bool QueryOSVersion(TOSVersionQuery &query);
// The release the query's fields describe.
TWindowsVersion WindowsVersionFromQuery(const TOSVersionQuery &query);
// "?" for wvUnknown.
QString WindowsVersionDisplayName(TWindowsVersion version);

// Queries the system and stores the result in CurrentWindowsVersion (kept when the query fails).
TWindowsVersion DetectWindowsVersion();
QString GetWindowsVersionName();

bool IsRunningUnderWow64();
// Token pair for the file-system redirection of a 32-bit process; always 0 / no-op here.
quintptr DisableFsRedirection();
void RevertFsRedirection(quintptr Token);

// The user's identifier in text form: the numeric user id, e.g. "1000"; empty when unknown.
QString GetCurrentUserSid();

// Whether compressed and encrypted files are shown in their own colours. No desktop setting
// switches this off here, so it is on.
bool ReadShowEncryptCompressedColor();

} // namespace qb
