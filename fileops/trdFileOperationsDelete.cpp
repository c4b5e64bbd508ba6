// SPDX-License-Identifier: GPL-3.0-or-later
// The file-operation thread's steps that take items away: recycling, deleting, and the
// questions asked before an item is changed (see trdFileOperations.h).
#include "fileops/trdFileOperations.h"

#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>

namespace qb {

using namespace fileprim;

namespace {

// The last part of a path (a name of the item itself).
QString itemNameOf(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

} // namespace

bool TtrdFileOperations::volumeDeletesPermanently(const QString &path)
{
    const QString root = volumeRoot(path);
    auto it = m_trashByVolume.constFind(root);
    if (it == m_trashByVolume.constEnd())
        it = m_trashByVolume.insert(root, trashAvailable()(path));
    return !*it;
}

TOperationStatus TtrdFileOperations::RecycleItem(const QString &path, bool fast)
{
    const bool permanent = volumeDeletesPermanently(path);
    if (permanent && fast)
        return osErrorCancel; // the full treatment asks first
    if (permanent && ActOnNukeOnDelete == aqConfirmAll) {
        // The place the volume's trash would be and what stands against it.
        QString why = Trash::whyNoTrash(path);
        if (why.isEmpty())
            why = qbText(QStringLiteral("QBOpsTrdNoTrashThere"));
        const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdNukeOnDelete"), dtConfirmation,
                                              {btOK, btCancel}, volumeRoot(path), why);
        if (a.result != dmmrOK && a.result != dmmrYes) {
            setCancel();
            return osErrorCancel;
        }
        ActOnNukeOnDelete = aqConfirmOnce;
    }
    const EntryInfo info = entryInfo(path);
    const bool topLevelOrFile = fast || !info.isFolder();
    QString why;
    int error = 0; // what the system said, as far as it is known
    if (permanent) {
        error = info.isFolder() ? removeFolder(path) : removeFile(path);
        if (error)
            why = errorText(error);
    } else if (const HRESULT hr = Trash::moveToTrash(path, nullptr, &why); FAILED(hr)) {
        error = hr == E_ACCESSDENIED ? EACCES : EIO; // a refusal of rights, or what rights do not change
    }
    const bool ok = error == 0;
    if (ok) {
        if (topLevelOrFile) {
            VolDone += 1;
            NbDoneFiles += 1;
            CurrentFileSize = 1;
            CurrentFileProgress = 0;
            UpdateProgress();
        }
        return osDone;
    }
    if (fast)
        return osErrorCancel;
    dmTitle = why.isEmpty() ? qbText(QStringLiteral("QBUnexpectedError")) : why;
    const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrFileDelete"), dtError,
                                          withElevationWhereItHelps({btYes, btNo, btElevate}, error, path),
                                          why.isEmpty() ? path : pathWithReason(path, why));
    switch (a.result) {
    case dmmrYes: // go on: the item stays where it is, counted once as handled
        if (topLevelOrFile)
            markSkipped(1);
        else
            m_control->anyFailure = true;
        return osSkipped;
    case dmmrNo:
        setCancel();
        return osErrorCancel;
    case dmmrTryElevated:
        m_control->bAskedForElevation = true;
        return osElevate;
    default:
        return osErrorCancel;
    }
}

namespace {

// The reason a folder could not be removed because something is still in it: what is left,
// hidden items said as such (they are the ones a user does not see there).
QString whyFolderNotEmpty(const QString &folder)
{
    QList<fileprim::FolderEntry> left;
    listFolderInto(folder, left);
    const auto hidden = std::count_if(left.cbegin(), left.cend(),
                                      [](const fileprim::FolderEntry &e) { return e.name.startsWith(u'.'); });
    QString why = qbText(QStringLiteral("QBOpsTrdErrFolderNotEmpty")).replace(QLatin1String("%s"), QString::number(left.size()));
    if (hidden)
        why += qbText(QStringLiteral("QBOpsTrdErrFolderNotEmptyHidden")).replace(QLatin1String("%s"), QString::number(hidden));
    return why;
}

} // namespace

TOperationStatus TtrdFileOperations::DeleteItem(const QString &path, bool counted, const EntryInfo *known)
{
    const EntryInfo info = known ? *known : entryInfo(path);
    auto countOnce = [&] {
        if (!counted)
            return;
        VolDone += 1;
        NbDoneFiles += 1;
        CurrentFileSize = 1;
        CurrentFileProgress = 0;
        UpdateProgress(false);
    };
    if (!info.isFolder()) {
        if (counted) {
            const bool may = MayModifyItem(path, &info);
            if (cancelled())
                return osErrorCancel;
            if (!may) {
                countOnce();
                NbSkipped += 1;
                m_control->anyFailure = true;
                return osSkipped;
            }
        }
    }
    for (;;) {
        // Done only when gone: a name that was listed and is not found now was not deleted here
        // (it vanished, or the name no longer leads to it).
        const int err = info.isFolder() ? m_remover.removeFolder(path) : m_remover.removeFile(path);
        if (err == 0) {
            countOnce();
            return osDone;
        }
        // A folder that still holds items the user chose to leave stays without a question.
        if (info.isFolder() && err == ENOTEMPTY && (NbSkipped > 0 || m_control->anyFailure))
            return osSkipped;
        if (ActOnCannotDelete == aqConfirmOnce) {
            countOnce();
            NbSkipped += 1;
            m_control->anyFailure = true;
            return osSkipped;
        }
        if (ActOnCannotDelete == aqSilent)
            return osErrorCancel;
        dmTitle = info.isFolder() && err == ENOTEMPTY ? whyFolderNotEmpty(path) : errorText(err);
        const TQuestionAnswer a = AskQuestion(
            info.isFolder() ? QStringLiteral("QBOpsTrdErrFolderDelete")
                            : QStringLiteral("QBOpsTrdErrFileDelete"),
            dtError,
            withElevationWhereItHelps({btCancel, btRetry, btIgnore, btIgnoreAll, btElevate}, err, path),
            pathWithReason(path, dmTitle));
        switch (a.result) {
        case dmmrRetry:
            continue;
        case dmmrIgnoreAll:
            ActOnCannotDelete = aqConfirmOnce;
            [[fallthrough]];
        case dmmrIgnore:
            countOnce();
            NbSkipped += 1;
            m_control->anyFailure = true;
            return osSkipped;
        case dmmrTryElevated:
            m_control->bAskedForElevation = true;
            return osElevateDelSrc;
        default:
            setCancel();
            return osErrorCancel;
        }
    }
}

bool TtrdFileOperations::removableWithoutQuestion(const TOperationItem &item) const
{
    if (item.OperationStatus != osPending || item.ListedKind == EntryKind::None || item.ListedKind == EntryKind::Folder)
        return false;
    // What MayModifyItem asks about, from what the listing read; a mode not read leaves the
    // question open unless it is answered for all.
    if (ActOnReadOnly != aqConfirmOnce
        && (item.ListedMode < 0 || (item.ListedKind != EntryKind::Symlink && !(item.ListedMode & 0200))))
        return false;
    return ActOnSystemHidden == aqConfirmOnce || !itemNameOf(item.SrcItem).startsWith(u'.');
}

bool TtrdFileOperations::MayModifyItem(const QString &path, const EntryInfo *known)
{
    const EntryInfo info = known ? *known : entryInfo(path);
    auto decide = [&](TActionOnQuestion &act, const QString &key) -> int { // 1 go on, 0 refuse
        if (act == aqSilent)
            return 0;
        if (act == aqConfirmOnce)
            return 1;
        const TQuestionAnswer a = AskQuestion(key, dtConfirmation, {btYes, btNo, btCancel, btNoToAll, btYesToAll}, path);
        switch (a.result) {
        case dmmrYes:
            return 1;
        case dmmrYesToAll:
            act = aqConfirmOnce;
            return 1;
        case dmmrNoToAll:
            act = aqSilent;
            return 0;
        case dmmrNo:
            return 0;
        default:
            setCancel();
            return 0;
        }
    };
    const bool readOnly = info.exists() && info.kind != EntryKind::Symlink && !info.ownerCanWrite();
    if (readOnly && !decide(ActOnReadOnly, QStringLiteral("QBOpsTrdConfirmReadOnly")))
        return false;
    if (!itemNameOf(path).startsWith(u'.'))
        return true;
    return decide(ActOnSystemHidden, QStringLiteral("QBOpsTrdConfirmSystemHidden"));
}

} // namespace qb
