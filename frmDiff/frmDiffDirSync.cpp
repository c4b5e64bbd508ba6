// SPDX-License-Identifier: GPL-3.0-or-later
// The folder compare frame's synchronisation: the marked pairs become the groups of the
// synchronisation dialog (copies, moves and deletions), after which the frame compares again.
#include "frmDiff/frmDiffDir.h"

#include "common/libFileFolderFcts.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QSet>
#include <functional>

namespace qb {

// --- synchronisation ----------------------------------------------------------------------------

QString TFrameDiffDir::entryPath(const TFolderItem *item) const
{
    return item ? item->AbsolutePath() : QString();
}

namespace {

bool entryOnDisk(const TFolderItem *e)
{
    if (!e)
        return false;
    const QString path = e->AbsolutePath();
    return e->IsLink ? isSymbolicLink(path) : (e->IsFolder ? isFolderPath(path) : pathExists(path) && !isFolderPath(path));
}

// What a deleted folder takes along that the comparison did not show: everything inside it on
// disk, counted, with the items it never listed (hidden ones, and those outside the masks).
struct FolderContentCount {
    int total = 0;
    int hidden = 0;
    int masked = 0;
};

FolderContentCount countFolderContent(const QString &folder, const QSet<QString> &shown, bool insideHidden = false)
{
    FolderContentCount count;
    QList<QPair<QString, bool>> subFolders;
    readFolder(folder, true, [&](const FolderEntry &e) {
        const QString path = folder + u'/' + e.findData.cFileName;
        const bool hidden = insideHidden || e.findData.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
        ++count.total;
        if (!shown.contains(path))
            ++(hidden ? count.hidden : count.masked);
        if (e.findData.isDirectory() && !(e.findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            subFolders.append({path, hidden});
        return true;
    });
    for (const auto &[path, hidden] : std::as_const(subFolders)) {
        const FolderContentCount inner = countFolderContent(path, shown, hidden);
        count.total += inner.total;
        count.hidden += inner.hidden;
        count.masked += inner.masked;
    }
    return count;
}

void collectShown(const TFolderDiffItem *p, int side, QSet<QString> &out)
{
    for (const TFolderDiffItem *c : p->ChildrenItems) {
        if (const TFolderItem *e = side == 1 ? c->FolderItem1 : c->FolderItem2)
            out.insert(e->AbsolutePath());
        collectShown(c, side, out);
    }
}

// The line that names one deleted item in the synchronisation dialog.
QString deletionNote(const TFolderDiffItem *p, const TFolderItem *e, int side)
{
    const QString path = displayFileName(e->AbsolutePath());
    if (!e->IsFolder || e->IsLink)
        return path;
    QSet<QString> shown;
    collectShown(p, side, shown);
    const FolderContentCount c = countFolderContent(e->AbsolutePath(), shown);
    if (c.total == 0)
        return qbText("QBDiffSyncDeleteEmptyFolder").replace(QLatin1String("%s"), path);
    QString note = qbText("QBDiffSyncDeleteFolder")
                       .replace(QLatin1String("%s"), path)
                       .replace(QLatin1String("%d"), QString::number(c.total));
    if (c.hidden)
        note += qbText("QBDiffSyncDeleteHidden").replace(QLatin1String("%d"), QString::number(c.hidden));
    if (c.masked)
        note += qbText("QBDiffSyncDeleteMasked").replace(QLatin1String("%d"), QString::number(c.masked));
    return note;
}

} // namespace

void TFrameDiffDir::RunDeletions(TOperationTodo)
{
    if (!m_result)
        return;
    // Only the top-level items are listed: a folder whose every compared item goes is deleted
    // whole, with what the comparison did not show in it (and says so); a folder holding an item
    // that stays is not listed, only its marked items are.
    QStringList left, right, leftNotes, rightNotes;
    std::function<bool(TFolderDiffItem *, int, QStringList &, QStringList &)> list =
        [&](TFolderDiffItem *p, int side, QStringList &out, QStringList &notes) {
            const TFolderItem *e = side == 1 ? p->FolderItem1 : p->FolderItem2;
            const TExistenceInSide own = side == 1 ? esLeft : esRight;
            if (!e)
                return true; // nothing of it on this side
            const bool marked = (p->OperationTodo == otDelBoth ||
                                 p->OperationTodo == (side == 1 ? otDelLeft : otDelRight)) &&
                                (p->Existence == own || p->Existence == esBoth);
            const qsizetype at = out.size(), notesAt = notes.size();
            bool allGo = marked;
            for (TFolderDiffItem *c : p->ChildrenItems)
                allGo = list(c, side, out, notes) && allGo;
            if (!allGo)
                return false;
            // The whole item goes: it replaces whatever of its content was listed.
            out.remove(at, out.size() - at);
            notes.remove(notesAt, notes.size() - notesAt);
            if (entryOnDisk(e)) { // one that vanished needs nothing
                out << e->AbsolutePath() << QString();
                notes << deletionNote(p, e, side);
            }
            return true;
        };
    for (TFolderDiffItem *r : m_result->FVTVRootList) {
        list(r, 1, left, leftNotes);
        list(r, 2, right, rightNotes);
    }
    auto *dialog = new TfrmDiffOps(this);
    dialog->SetLeftDest(FFolderPath1);
    dialog->SetRightDest(FFolderPath2);
    dialog->SetOperation(soDelete);
    dialog->lstDelL = left;
    dialog->lstDelR = right;
    dialog->lstDelLNotes = leftNotes;
    dialog->lstDelRNotes = rightNotes;
    runSyncDialog(dialog);
}

namespace {

// True when every pair below `p` carries its mark: the folder then goes as a whole.
bool subtreeShares(const TFolderDiffItem *p, TOperationTodo op)
{
    for (const TFolderDiffItem *c : p->ChildrenItems)
        if (c->OperationTodo != op || !subtreeShares(c, op))
            return false;
    return true;
}

// Everything inside a folder on disk, hidden and masked-out items included, each folder before
// its content, as source/destination line pairs. Links are listed, never entered.
void listWholeFolder(const QString &folder, const QString &dest, QStringList &out)
{
    QStringList subFolders;
    readFolder(folder, true, [&](const FolderEntry &e) {
        const QString name = e.findData.cFileName;
        out << folder + u'/' + name << dest + u'/' + name;
        if (e.findData.isDirectory() && !(e.findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            subFolders << name;
        return true;
    });
    for (const QString &name : std::as_const(subFolders))
        listWholeFolder(folder + u'/' + name, dest + u'/' + name, out);
}

} // namespace

void TFrameDiffDir::Synchronize()
{
    if (!m_result)
        return;
    auto *dialog = new TfrmDiffOps(this);
    // Where a pair's item goes on the other side: onto the entry it was paired with, else into
    // where its folder went, so that an item of a folder whose name differs there in case only
    // lands in that folder, never in a new one beside it.
    std::function<QString(const TFolderDiffItem *, bool)> destOf = [&](const TFolderDiffItem *p, bool ltr) {
        if (const TFolderItem *own = ltr ? p->FolderItem2 : p->FolderItem1)
            return own->AbsolutePath();
        QString folder = p->ParentItem ? destOf(p->ParentItem, ltr) : ltr ? FFolderPath2 : FFolderPath1;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        return folder + (ltr ? p->FolderItem1 : p->FolderItem2)->Name();
    };
    std::function<void(TFolderDiffItem *)> walk = [&](TFolderDiffItem *p) {
        const TOperationTodo op = p->OperationTodo;
        const bool ltr = op == otCopyLTR || op == otMoveLTR;
        const bool rtl = op == otCopyRTL || op == otMoveRTL;
        const TExistenceInSide own = ltr ? esLeft : esRight;
        const TFolderItem *src = ltr ? p->FolderItem1 : p->FolderItem2;
        // Identical items need nothing, nor does a folder present on both sides (its content is
        // looked at item by item).
        const bool goes = (ltr || rtl) && !(p->Existence == esBoth && (!p->Modified || p->IsFolder)) &&
                          (p->Existence == own || p->Existence == esBoth) && entryOnDisk(src);
        if (goes) {
            const int group = op == otCopyLTR ? 0 : op == otCopyRTL ? 1 : op == otMoveLTR ? 2 : 3;
            QStringList &list = group == 0 ? dialog->lstCopyLTR : group == 1 ? dialog->lstCopyRTL
                              : group == 2 ? dialog->lstMoveLTR : dialog->lstMoveRTL;
            const QString dest = destOf(p, ltr);
            list << src->AbsolutePath() << dest;
            // A folder that goes whole takes everything in it along, also what the comparison
            // did not list (hidden items, items outside the masks), so a moved folder leaves
            // nothing behind.
            if (p->IsFolder && !src->IsLink && subtreeShares(p, op)) {
                listWholeFolder(src->AbsolutePath(), dest, list);
                return;
            }
        }
        for (TFolderDiffItem *c : p->ChildrenItems)
            walk(c);
    };
    if (m_result)
        for (TFolderDiffItem *r : m_result->FVTVRootList)
            walk(r);
    dialog->SetLeftDest(FFolderPath1);
    dialog->SetRightDest(FFolderPath2);
    dialog->SetOperation(soCopy);
    dialog->SetOperation(soMove);
    runSyncDialog(dialog);
}

void TFrameDiffDir::runSyncDialog(TfrmDiffOps *dialog)
{
    FfrmOps = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] {
        FfrmOps = nullptr;
        ResetAndCompare();
    });
    dialog->open();
}

} // namespace qb
