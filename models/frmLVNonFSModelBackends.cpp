// SPDX-License-Identifier: GPL-3.0-or-later
// The archive model: which back-end takes a file, and what opening one needs made ready ahead.
#include "models/frmLVNonFSModel.h"

#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "models/sevenzip.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"

namespace qb
{

// ---- Finding a back-end ----

std::unique_ptr<TBaseNonWinFS> TNonFSFolderList::DoYouHandleThisNonFSW(const QString &NonWinFSPath,
                                                                      bool bForceInArchive)
{
    auto kindOf = [](int piType) { return piType == 1 ? nwtARCWCX : piType == 2 ? nwtARCQBX : nwtNone; };
    if (!bForceInArchive) {
        const QString ext = ExtractFileExt(NonWinFSPath).mid(1).toLower();
        for (const TNonWinFSIniRecord &r : std::as_const(NonWinFSIniRecords)) {
            if (!(u';' + r.Extensions + u';').contains(u';' + ext + u';'))
                continue;
            if (!isFilePath(r.PackerPath) && r.PackerPath.compare(QStringLiteral("QUILLBARROW.QBX"), Qt::CaseInsensitive))
                continue;
            if (auto backend = NewNonWinFSBackend(kindOf(r.PIType))) {
                backend->SetNonFSPIPath(r.PackerPath);
                return backend;
            }
        }
        return nullptr;
    }
    for (const TNonWinFSIniRecord &r : std::as_const(NonWinFSIniRecords)) {
        auto backend = NewNonWinFSBackend(kindOf(r.PIType));
        if (!backend || !backend->CompareCapsToNonFSCaps(quint32(r.Capabilities), nwcCanDetect))
            continue;
        if (r.PIType == 1 && !isFilePath(r.PackerPath))
            continue;
        backend->SetNonFSPIPath(r.PackerPath);
        if (backend->CanYouHandleThis(NonWinFSPath))
            return backend;
    }
    return nullptr;
}

void TNonFSFolderList::ReadyToOpen(const QString &File)
{
    // Named as an archive the built-in engine reads: its library is loaded ahead. Nothing is read
    // from the file here.
    const QString ext = ExtractFileExt(File).mid(1).toLower();
    if (ext.isEmpty())
        return;
    for (const TNonWinFSIniRecord &r : std::as_const(NonWinFSIniRecords))
        if (r.PIType == 2 && (u';' + r.Extensions + u';').contains(u';' + ext + u';')) {
            sevenzip::LoadEngineAhead(sevenzip::defaultEnginePath());
            return;
        }
}

std::unique_ptr<TBaseNonWinFS> TNonFSFolderList::DoYouHandleThisNonFS(const PIDL &NonFSFullPIDL, bool bForceInArchive)
{
    if (!PIDLStillExists(NonFSFullPIDL)) {
        LastNonWinFSTested.clear();
        LastPIDLTested = PIDL();
        return nullptr;
    }
    LastNonWinFSTested = GetPIDLParsingName(NonFSFullPIDL);
    TAssociatedExececutable program;
    program.GetFriendlyAppName = true;
    GetAssociatedExecutable(LastNonWinFSTested, program);
    const bool force = bForceInArchive || (program.ExecutablePath.isEmpty() && program.FriendlyAppName.isEmpty());
    auto backend = DoYouHandleThisNonFSW(LastNonWinFSTested, force);
    // A file whose name says archive and that no back-end reads is still taken as an archive:
    // opening it says why it does not open, and it is never started in its place.
    if (!backend && force)
        backend = DoYouHandleThisNonFSW(LastNonWinFSTested, false);
    if (backend) {
        LastPIDLTested = ILClone(NonFSFullPIDL);
    } else {
        LastNonWinFSTested.clear();
        LastPIDLTested = PIDL();
    }
    return backend;
}

bool TNonFSFolderList::DoYouHandleThisNonFSAndKeepHandler(const PIDL &NonFSFullPIDL, bool bForceInArchive)
{
    auto backend = DoYouHandleThisNonFS(NonFSFullPIDL, bForceInArchive);
    if (!backend)
        return false;
    ClearFSItems();
    dropInnerArchives();
    NonWinFSHandler = std::move(backend);
    return true;
}

} // namespace qb
