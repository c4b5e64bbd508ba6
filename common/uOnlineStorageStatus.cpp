// SPDX-License-Identifier: GPL-3.0-or-later
// Cloud placeholder states: answered as a system without cloud sync roots.
#include "common/uOnlineStorageStatus.h"

#include "platform/ShellFolder.h"

namespace qb {

namespace {
// Answers questions about cloud folders for a system that has none. The status queries, by path or
// by PIDL, fill a record with ossiNothing, and the thread request passes that value on. The root
// list is one shared static that nothing here adds to: ReloadOnlineStorageRoots empties it and
// marks it built, and until then the two root tests return false without looking at it.
struct Roots {
    bool built = false;
    QStringList paths; // each with a trailing "/"
};
Roots &roots()
{
    static Roots r;
    return r;
}
QString withTrailingSlash(const QString &path)
{
    // The slash lets "/cloud" equal a root kept as "/cloud/" and stops the prefix test from taking
    // "/cloud2" for a folder inside "/cloud".
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}
} // namespace

void GetOnlineStorageStatus(const QString &Path, TOnlineStorageStatus &Status)
{
    Status.FilePath = Path;
    Status.NumericValue = ossiNothing;
    Status.TextValue.clear();
}

QString GetFileSysPathOfPIDL(const PIDL &FullPIDL)
{
    QString path;
    // A null PIDL leaves the path empty, and the status query then runs on that empty path.
    if (!FullPIDL.isNull())
        ShellFolder::resolve(FullPIDL, &path);
    return path;
}

void GetOnlineStorageStatusOfPIDL(const PIDL &FullPIDL, TOnlineStorageStatus &Status)
{
    GetOnlineStorageStatus(GetFileSysPathOfPIDL(FullPIDL), Status);
}

bool IsCloudFileNotLocal(const QString &Path)
{
    TOnlineStorageStatus status;
    GetOnlineStorageStatus(Path, status);
    // GetOnlineStorageStatus sets ossiNothing, so the default branch is the one taken.
    switch (status.NumericValue) {
    case ossiAvailOnline:
    case ossiSyncPeindingDownload:
    case ossiSyncing:
    case ossiError:
    case ossiWarning:
    case ossiSynPending:
        return true;
    default:
        return false;
    }
}

bool TOnlineStatusThreadRequest::HandleRequest()
{
    TOnlineStorageStatus status;
    GetOnlineStorageStatusOfPIDL(PIDL, status);
    OnlineStorageStatus = status.NumericValue;
    return true;
}

void ReloadOnlineStorageRoots()
{
    roots().paths.clear();
    roots().built = true;
}

QStringList OnlineStorageRoots()
{
    return roots().paths;
}

bool IsOnlineStorageRoot(const QString &Path)
{
    if (!roots().built)
        return false;
    const QString p = withTrailingSlash(Path);
    return std::any_of(roots().paths.begin(), roots().paths.end(),
                       [&](const QString &r) { return r.compare(p, Qt::CaseInsensitive) == 0; });
}

bool IsInOnlineStorageRoot(const QString &Path)
{
    if (!roots().built)
        return false;
    const QString p = withTrailingSlash(Path);
    return std::any_of(roots().paths.begin(), roots().paths.end(), [&](const QString &r) { return p.startsWith(r); });
}

} // namespace qb
