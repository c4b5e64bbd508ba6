// SPDX-License-Identifier: GPL-3.0-or-later
// The archive model's clipboard and drag and drop (see frmLVNonFSModel.h): what leaves the
// archive is extracted to a private temporary folder first; what comes in is put into it.
#include "models/frmLVNonFSModel.h"

#include "common/ContextMenuX64/ContextMenu.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPointer>

namespace qb
{

namespace
{

QString dragText(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

} // namespace

// Extraction waits until a target asks for one of the three item formats: the BeforeFirstRead set
// in BeginDrag then runs once, and m_ready keeps its result for later requests. Other formats go
// straight to QMimeData and extract nothing.
QVariant TArcDragData::retrieveData(const QString &mimeType, QMetaType type) const
{
    const bool items = mimeType == QLatin1String("text/uri-list") || mimeType == PIDLListMimeType ||
                       mimeType == QLatin1String("text/x-moz-url");
    if (items && !m_read && BeforeFirstRead) {
        // Marked before the call, so a request that arrives while the extraction runs does not
        // start a second one.
        m_read = true;
        m_ready = BeforeFirstRead();
    }
    // After a failed extraction the target gets no value, rather than paths to empty placeholders.
    if (items && !m_ready)
        return {};
    return QMimeData::retrieveData(mimeType, type);
}

void TNonFSFolderList::CopyItemsToClipboard()
{
    CopyOrCutToClipboard(false);
}

void TNonFSFolderList::CutItemsToClipboard()
{
    CopyOrCutToClipboard(true);
}

void TNonFSFolderList::CopyOrCutToClipboard(bool Cut)
{
    QString question = dragText("QBArcConfirmCopy");
    if (Cut)
        question += QStringLiteral("\n") + dragText("QBArcConfirmCut");
    if (TaskMessageDlgRemChoice(QStringLiteral("List_ArcConfirmCopyCut"), question, dragText("QBMsgRememberChoice"),
                                TCommonButtons{cbYes, cbNo}, ticQuestion) != IDYES)
        return;
    const QString folder = CreateUniqueTempSubDir();
    // Listed before the extraction, so the folder is known even when extracting into it fails.
    m_tempFolders << folder;
    if (!ExtractFilesSelected(folder, true, false, false, false)) {
        AppMessageBox(dragText("QBOpsMngrErrUnArcFailed"), MB_ICONERROR);
        return;
    }
    QList<PIDL> pidls;
    // The names are read back from the disk, not from the selection. Without Hidden and System,
    // dot files and broken links would be missing from the clipboard.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        pidls << TryPathToPIDL(IncludeTrailingPathDelimiter(folder) + name);
    if (!pidls.isEmpty())
        ExecuteShellVerbOnPIDLs(this, nullptr, Cut ? QStringLiteral("cut") : QStringLiteral("copy"), pidls);
}

void TNonFSFolderList::PasteItemFromClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return;
    // DoDrop reads 1 as opCopy. The false passed for DragDropFromThisApp makes it read the source
    // again afterwards.
    int effect = 1;
    DoDrop(data, TShiftState(), QPoint(-1, -1), effect, false, {}, {}, {});
}

void TNonFSFolderList::GetDropEffectOnPath(const TDropComboTarget *, int &Effect, TShiftState, const QPoint &)
{
    Effect = backendCan(nwcCanPut) ? 1 : 0;
}

void TNonFSFolderList::GetDropEffectOnItem(const TDropComboTarget *, int, int &Effect, TShiftState, const QPoint &)
{
    // In DoDrop's terms 2 is opMoveRename, and 0 makes it return at once.
    Effect = backendCan(nwcCanPut) ? 2 : 0;
}

void TNonFSFolderList::BeginDrag(TDropPIDLSource *DDSource)
{
    if (!DDSource)
        return;
    PFSItem focused = focusedRecord();
    // An unselected focused item joins the selection while the drag data is built, because the
    // loops below take selected items alone.
    const bool markedForDrag = focused && !focused->IsUpDir && !focused->Selected;
    if (markedForDrag) {
        focused->Selected = true;
        SelectionChanged();
    }
    const QString temp = CreateUniqueTempSubDir();
    // The application's own temporary folder is refused as well: placeholders need a subfolder to
    // themselves.
    if (temp.isEmpty() || temp == GetAppTempDir()) {
        AppMessageBox(dragText("QBOpsMngrErrTmpFolderFailed"), MB_ICONWARNING);
    } else {
        m_tempFolders << temp;
        LastTmpFolderForDD = IncludeTrailingPathDelimiter(temp);
        TIDListArray pidls;
        QStringList paths;
        for (PFSItem item : std::as_const(FItems)) {
            if (!item->Selected || item->IsUpDir)
                continue;
            // Empty files and folders stand in for the items, so the drag data can name existing
            // paths before anything is extracted.
            const QString placeholder = LastTmpFolderForDD + item->DisplayName;
            if (item->IsFolder)
                EnsureDirectoryExists(placeholder);
            else
                fileprim::writeWholeFile(placeholder, QByteArray());
            pidls << TryPathToPIDL(placeholder);
            paths << placeholder;
        }
        if (!paths.isEmpty()) {
            SetDragDataOfItems(*DDSource, pidls, paths);
            if (auto *lazy = qobject_cast<TArcDragData *>(DDSource)) {
                // The inner paths are copied now: by the time a target reads the data, the
                // selection may differ, and the temporary mark is already undone below.
                QStringList inner;
                for (PFSItem item : std::as_const(FItems))
                    if (item->Selected && !item->IsUpDir)
                        inner << item->FullPath();
                // The drag data can outlive the model. The guarded pointer is then null, the
                // callback returns false and retrieveData gives nothing.
                QPointer<TNonFSFolderList> self = this;
                const QString folder = LastTmpFolderForDD;
                lazy->BeforeFirstRead = [self, inner, folder] {
                    return self && self->ExtractItems(inner, folder, true, false, true);
                };
            }
        }
    }
    if (markedForDrag) {
        focused->Selected = false;
        SelectionChanged();
    }
}

void TNonFSFolderList::DoDragSourceOnDrop(QObject *, TDragType, bool &ContinueDrop)
{
    try {
        // The placeholders give way to the real content before the target takes them.
        ContinueDrop = ExtractFilesSelected(LastTmpFolderForDD, true, false, true, false);
    } catch (...) {
        // An exception counts as a refusal and does not travel on into the drag code that called
        // this.
        ContinueDrop = false;
    }
}

void TNonFSFolderList::DoDrop(const TDropComboTarget *DDTarget, TShiftState, const QPoint &, int &Effect,
                              bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                              const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed)
{
    if (!DDTarget || !NonWinFSHandler || Effect == 0 || Effect == int(0x80000000u))
        return;
    PFSItem folder = BoldedListItem && BoldedListItem->IsFolder && !BoldedListItem->IsUpDir ? BoldedListItem : nullptr;
    // The drag data lists the items' folder first, then the items.
    const TIDListArray pidls = DragDataPIDLs(*DDTarget).mid(1);
    if (pidls.isEmpty())
        return; // texts and data streams have no place inside an archive
    // Combined values are not split: 3, for example, gives opNone.
    const TOperationBetweenFrames type = Effect == 1 ? opCopy : Effect == 2 ? opMoveRename : Effect == 4 ? opLink : opNone;
    // A drop on a bolded folder goes into it by lengthening Path for the launch: "a" with folder
    // "b" becomes "a/b", and is then put back so the pane stays in "a".
    const QString savedPath = Path;
    if (folder)
        Path = IncludeTrailingPathDelimiter(Path) + folder->DisplayName;
    LaunchFileOperation(FullPIDL, OnFileOpCreated, OnFileOpLaunched, OnFileOpDestroyed, pidls, type, TShiftState(),
                        DragDropFromThisApp, false);
    Path = savedPath;
    // A drop from this application is not followed by a new reading here.
    if (!DragDropFromThisApp)
        ReReadSource();
}

} // namespace qb
