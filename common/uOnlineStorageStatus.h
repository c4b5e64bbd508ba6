// SPDX-License-Identifier: GPL-3.0-or-later
// Cloud placeholder states. This system has no cloud sync roots: every query answers that an item
// is not in a cloud folder, and nothing watches for new roots.
#pragma once

#include "common/MPThreadManagerQB.h"

#include <QString>
#include <QStringList>

namespace qb {

enum TOnlineStorageStatusIcons : quint8 {
    ossiNothing,
    ossiAvailOnline,
    ossiAvailOnDevice,
    ossiAvailOnDeviceAlways,
    ossiSyncPendingUpload,
    ossiSyncPeindingDownload,
    ossiSyncing,
    ossiError,
    ossiWarning,
    ossiExcluded,
    ossiSynPending,
};

struct TOnlineStorageStatus {
    QString FilePath;
    quint8 NumericValue = ossiNothing;
    QString TextValue;
};

// The online state of an item (ID 9992, priority 25).
class TOnlineStatusThreadRequest : public TPIDLThreadRequest
{
public:
    TOnlineStatusThreadRequest()
    {
        ID = ThreadRequestOnlineStatus;
        Priority = 25;
    }
    TCommonThreadRequest *Create() const override { return new TOnlineStatusThreadRequest; }
    bool HandleRequest() override;
    quint8 OnlineStorageStatus = ossiNothing;
};

void GetOnlineStorageStatus(const QString &Path, TOnlineStorageStatus &Status);
void GetOnlineStorageStatusOfPIDL(const PIDL &FullPIDL, TOnlineStorageStatus &Status);
// The file-system path of a PIDL; empty for virtual items.
QString GetFileSysPathOfPIDL(const PIDL &FullPIDL);
// True when the file's contents live only online (never, here).
bool IsCloudFileNotLocal(const QString &Path);
bool IsOnlineStorageRoot(const QString &Path);
bool IsInOnlineStorageRoot(const QString &Path);
// Rebuilds the (always empty) list of sync roots.
void ReloadOnlineStorageRoots();
QStringList OnlineStorageRoots();

} // namespace qb
