// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Frame2OperationManager.h"

#include "common/OffGuiCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/frmLV.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QFileInfo>
#include <QSet>

#include <exception>

namespace qb
{

namespace
{

const CatalogueTexts Frame2OperationManagerTexts{
    {"QBOpsMngrCopyFS2NonFS", "Copy the selected items in\r\n%s"},
    {"QBOpsMngrNoMove2NonFS", "You asked to move items.\r\nQuillbarrow doesn't accept moves to this kind of "
                              "destination.\r\nDo you want to copy instead of move?\r\nThe destination is %s"},
    {"QBOpsMngrArcFS2NonFS", "Quillbarrow will create an archive with the selected items\r\nand copy the resulting "
                             "archive in\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrUnarcFS2NonFS",
     "Quillbarrow will unarchive the selected items and copy the output in\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrArcNonFS2FS",
     "Quillbarrow will extract the selected items and create a new archive in\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrUnarcNonFS2FS",
     "Quillbarrow will extract the selected items and unarchive them in\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrCopyNonFS2NonFS",
     "Quillbarrow will extract the selected items and copy them into\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrArcNonFS2NonFS", "Quillbarrow will extract the selected items and create a new archive.\r\nThe "
                                "resulting archive will be copied in\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrUnarcNonFS2NonFS", "Quillbarrow will extract the selected item then unarchive them\r\nThen it will "
                                  "copy the output in\r\n%s\r\n\r\nContinue?"},
    {"QBOpsMngrErrTmpFolderFailed", "The creation of the temporary folder has failed."},
    {"QBOpsMngrErrTmpArcFailed", "The creation of the temporary archive has failed."},
    {"QBOpsMngrErrUnArcFailed", "The unarchiving has failed!"},
    {"QBErrNonFSReadOnly", "The target is supported for read only, not write."},
    {"QBErrArcOnlyOneFile", "The format of the destination archive can only contain one single file."},
    {"QBOpsEndError", "The operation has been aborted or has encountered a problem."},
    {"QBDriveNotReady", "The drive is not ready"},
    {"QBOpsMngrSourceChanged", "%s changed on disk while the items were copied out of it: they were not "
                               "removed from it.\r\nIt is shown as it is now."},
};

// A target folder whose mount does not answer within this time is given up on.
constexpr int TargetTimeoutMs = 3000;

QString text(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

QString targetPath(TFrame2 *Target)
{
    return Target->ReturnPath();
}

bool ask(const char *key, TFrame2 *Target, unsigned buttons)
{
    const int answer =
        AppMessageBox(text(key).replace(QLatin1String("%s"), targetPath(Target)), buttons | MB_ICONQUESTION);
    return buttons == MB_YESNO ? answer != IDNO : answer == IDOK;
}

void showError(const char *key)
{
    AppMessageBox(text(key), MB_ICONERROR);
}

// A refusal that names what it refuses, on a line of its own below the reason.
void showError(const char *key, const QString &what)
{
    AppMessageBox(text(key) + QStringLiteral("\r\n") + what, MB_ICONERROR);
}

TFrmLVControler &ctl(TFrame2 *Pane)
{
    return *Pane->MyFrmLVControler();
}

void refresh(TFrame2 *Pane)
{
    Pane->ChangeInFolder = true;
    Pane->RefreshListIfChangeInFolder();
}

// The pane's usual reports around an operation it runs in the background.
TNotifyEvent opStarted(TFrame2 *Pane)
{
    return [Pane](QObject *) {
        Pane->SaveCurrentSelection();
        if (Pane->OnPropertyChanged)
            Pane->OnPropertyChanged(Pane, pcFileOperation, true);
    };
}

TNotifyEvent opEnded(TFrame2 *Pane)
{
    return [Pane](QObject *) {
        if (Pane->OnPropertyChanged)
            Pane->OnPropertyChanged(Pane, pcFileOperation, false);
    };
}

// Copies the source pane's selection into the temporary folder, silently and in the foreground.
bool extractInto(TFrame2 *Source, const TTempOperationFolder &Folder)
{
    return ctl(Source).QueryFileOpFromOuterFrame(Folder.pidl(), opCopy, {}, {}, {}, false, true);
}

// Adds files given by path to the folder that an archive or server pane shows, in the foreground.
// A back-end that gives up with an exception (an archive damaged or replaced since it was opened)
// is reported here, so that the step counts as failed and the routine's guard cleans up.
bool addToFolderShown(TFrame2 *Target, const QStringList &Paths)
{
    TBaseFrmLVModel *model = ctl(Target).ModelInUse();
    TIDListArray pidls;
    for (const QString &path : Paths)
        pidls << TryPathToPIDL(path);
    try {
        return model->LaunchFileOperation(model->FullPIDL, {}, {}, {}, pidls, opCopy, TShiftState(), false, true);
    } catch (const std::exception &e) {
        AppMessageBox(text("QBOpsEndError") + QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what()),
                      MB_ICONERROR);
        return false;
    }
}

// Removes entries of the temporary folder one by one (links as links).
void removeEach(const QStringList &Paths)
{
    for (const QString &path : Paths)
        removeTree(path);
}

void soundBeep()
{
    QApplication::beep();
}

// The names of the items an operation on the pane takes: its selection, else its focused item.
QStringList operatedNames(TFrame2 *Pane)
{
    TFrmLVControler &c = ctl(Pane);
    QStringList names;
    for (int i = 0; i < c.Count(); ++i)
        if (c.GetItemSelected(i) && !c.ItemIsUpDirDotDot(i))
            names << c.ItemFileName(i, false);
    if (names.isEmpty()) {
        const int focused = c.GetFocusedItemIndex();
        if (focused >= 0 && c.ItemExist(focused) && !c.ItemIsUpDirDotDot(focused))
            names << c.ItemFileName(focused, false);
    }
    return names;
}

// Selects exactly the items of these names; false when one of them is no longer listed.
bool selectExactly(TFrame2 *Pane, const QStringList &Names)
{
    TFrmLVControler &c = ctl(Pane);
    QSet<QString> wanted(Names.begin(), Names.end());
    c.DeselectAll();
    for (int i = 0; i < c.Count(); ++i) {
        if (c.ItemIsUpDirDotDot(i))
            continue;
        if (wanted.remove(c.ItemFileName(i, false)))
            c.SetItemSelected(i, true);
    }
    return wanted.isEmpty();
}

// Which of `names` are in `folder` (a link counts, whatever it points to), asked on a worker;
// nothing, with the user told, when the folder does not answer in time.
std::optional<QSet<QString>> namesPresent(const QString &folder, const QStringList &names)
{
    std::optional<QSet<QString>> present = waitOffGui<QSet<QString>>(TargetTimeoutMs, [folder, names] {
        QSet<QString> found;
        for (const QString &name : names)
            if (pathExists(folder + name))
                found.insert(name);
        return found;
    });
    if (!present)
        AppMessageBox(folder + QStringLiteral("\r\n") + text("QBDriveNotReady"), MB_ICONERROR);
    return present;
}

} // namespace

// ---- the temporary folder ----

TTempOperationFolder::TTempOperationFolder()
{
    const QString made = ExcludeTrailingPathDelimiter(CreateUniqueTempSubDir());
    // CreateUniqueTempSubDir answers QBTmp itself when it could not make a folder.
    if (made.isEmpty() || made == ExcludeTrailingPathDelimiter(GetAppTempDir()))
        return;
    m_path = made;
    m_pidl = TryPathToPIDL(m_path);
    if (m_pidl.isNull()) {
        removeTree(m_path);
        m_path.clear();
    }
}

TTempOperationFolder::~TTempOperationFolder()
{
    if (!m_path.isEmpty())
        removeTree(m_path);
}

QStringList TTempOperationFolder::list(bool includeHidden) const
{
    return ListFolderItems(m_path, QStringLiteral("*"), true, true, true, includeHidden);
}

bool PaneShowsFileSystem(const TFrame2 *Pane)
{
    return Pane && Pane->MyFrmLVControler() && Pane->MyFrmLVControler()->ModelInUse() &&
           Pane->MyFrmLVControler()->ModelInUse()->IsWindowsFS();
}

// ---- file system to file system ----

bool DoOperationFS2FS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation)
{
    switch (Operation) {
    case opCopy:
    case opMoveRename:
    case opLink:
        return ctl(Source).QueryFileOpFromOuterFrame(&ctl(Target), Operation, opStarted(Source), {}, opEnded(Source),
                                                     true, false);
    case opArchive:
        return ctl(Source).DoArchiveSelected(ctl(Target).FullPIDL(), true, false);
    case opUnarchive:
        return ctl(Source).UnArchiveSelected(ctl(Target).FullPIDL(), true, false);
    default:
        return false;
    }
}

// ---- file system to archive or server ----

bool DoOperationFS2NonFS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation)
{
    // An archive that can only be read says so before the copy is asked.
    if (auto *archive = dynamic_cast<TNonFSFolderList *>(ctl(Target).ModelInUse());
        archive && (Operation == opCopy || Operation == opMoveRename) && !archive->acceptsFilesOrSaysWhy())
        return false;
    switch (Operation) {
    case opCopy:
        if (!ask("QBOpsMngrCopyFS2NonFS", Target, MB_YESNO))
            return false;
        return ctl(Source).QueryFileOpFromOuterFrame(&ctl(Target), opCopy, opStarted(Source), {}, opEnded(Source),
                                                     true, false);
    case opMoveRename:
        // The target adds copies; the source items stay.
        if (!ask("QBOpsMngrNoMove2NonFS", Target, MB_YESNO))
            return false;
        return ctl(Source).QueryFileOpFromOuterFrame(&ctl(Target), opMoveRename, {}, {}, {}, false, true);
    case opArchive: {
        if (!ctl(Target).ModelInUse()->CanCreateDir()) {
            showError("QBErrNonFSReadOnly", targetPath(Target));
            return false;
        }
        if (!ask("QBOpsMngrArcFS2NonFS", Target, MB_YESNO))
            return false;
        TTempOperationFolder tmp;
        if (!tmp.ok()) {
            showError("QBOpsMngrErrTmpFolderFailed");
            return false;
        }
        if (!ctl(Source).DoArchiveSelected(tmp.pidl(), false, false))
            return false;
        const QStringList made = tmp.list(Source->ShowSystemAndHidden());
        if (made.isEmpty()) {
            showError("QBOpsMngrErrTmpArcFailed");
            return false;
        }
        return addToFolderShown(Target, made);
    }
    case opUnarchive: {
        if (!ask("QBOpsMngrUnarcFS2NonFS", Target, MB_YESNO))
            return false;
        TTempOperationFolder tmp;
        if (!tmp.ok()) {
            showError("QBOpsMngrErrTmpFolderFailed");
            return false;
        }
        if (!ctl(Source).UnArchiveSelected(tmp.pidl(), false, false))
            return false;
        const QStringList made = tmp.list(Source->ShowSystemAndHidden());
        if (made.isEmpty()) {
            showError("QBOpsMngrErrUnArcFailed");
            return false;
        }
        const bool added = addToFolderShown(Target, made);
        if (added)
            refresh(Target);
        return added;
    }
    default:
        soundBeep();
        return false;
    }
}

// ---- archive or server to file system ----

namespace
{

// Moving out of an archive or a server: copy in the foreground, then delete the source items, but
// only when every one of them arrived as a new item in the target folder. A failed or partial
// copy, a cancelled one, or one that met items of the same names (which may have been skipped)
// keeps the source whole.
bool moveNonFS2FS(TFrame2 *Source, TFrame2 *Target)
{
    const QStringList names = operatedNames(Source);
    if (names.isEmpty()) {
        soundBeep();
        return false;
    }
    const QString into = IncludeTrailingPathDelimiter(GetPIDLParsingName(ctl(Target).FullPIDL()));
    // The target is asked on a worker: one that stopped answering keeps the source whole.
    const std::optional<QSet<QString>> before = namesPresent(into, names);
    if (!before)
        return false;
    // An archive read anew meanwhile (it changed on disk) holds other items than those copied.
    const auto renewals = [Source] {
        auto *archive = qobject_cast<TCommonNonWinFSFrmLVModel *>(ctl(Source).ModelInUse());
        return archive ? archive->SourceRenewals() : 0;
    };
    const quint64 renewalsBefore = renewals();
    const bool copied = ctl(Source).QueryFileOpFromOuterFrame(&ctl(Target), opCopy, {}, {}, {}, false, false);
    // Told also when the copy's end was dropped because the pane read its archive anew meanwhile:
    // what was copied may have come out, and the source stays.
    if (renewals() != renewalsBefore) {
        AppMessageBox(text("QBOpsMngrSourceChanged").replace(QLatin1String("%s"), ctl(Source).Path()),
                      MB_ICONERROR);
        return false;
    }
    if (!copied)
        return false;
    const std::optional<QSet<QString>> after = namesPresent(into, names);
    if (!after)
        return false;
    const bool allThere = before->isEmpty() && after->size() == names.size();
    if (!allThere || !selectExactly(Source, names)) {
        QStringList missing;
        for (const QString &name : names)
            if (!after->contains(name))
                missing << name;
        showError("QBOpsEndError", missing.isEmpty() ? ctl(Source).Path() : missing.join(QStringLiteral("\r\n")));
        return false;
    }
    return ctl(Source).QueryFileOpFromOuterFrame(&ctl(Source), opKill, {}, {}, {}, false, false);
}

} // namespace

bool DoOperationNonFS2FS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation)
{
    switch (Operation) {
    case opCopy:
        return ctl(Source).QueryFileOpFromOuterFrame(&ctl(Target), opCopy, {}, {}, {}, true, false);
    case opMoveRename:
        return moveNonFS2FS(Source, Target);
    case opArchive:
    case opUnarchive: {
        const bool archive = Operation == opArchive;
        if (!ask(archive ? "QBOpsMngrArcNonFS2FS" : "QBOpsMngrUnarcNonFS2FS", Target, MB_OKCANCEL))
            return false;
        TTempOperationFolder tmp;
        if (!tmp.ok()) {
            showError("QBOpsMngrErrTmpFolderFailed");
            return false;
        }
        if (!extractInto(Source, tmp))
            return false;
        const QStringList extracted = tmp.list(Source->ShowSystemAndHidden());
        if (extracted.isEmpty()) {
            showError("QBOpsMngrErrUnArcFailed");
            return false;
        }
        const PIDL into = ctl(Target).FullPIDL();
        const bool done = archive ? ctl(Source).DoArchiveSelected(into, extracted, false, false)
                                  : ctl(Target).UnArchiveSelected(into, extracted, false, false);
        if (archive || done)
            refresh(Target);
        return done;
    }
    default:
        soundBeep();
        return false;
    }
}

// ---- archive or server to archive or server ----

namespace
{

// Extracts the source selection into `tmp` and lists it; an empty list is reported.
bool extractAndList(TFrame2 *Source, const TTempOperationFolder &tmp, QStringList &extracted)
{
    if (!extractInto(Source, tmp))
        return false;
    extracted = tmp.list(Source->ShowSystemAndHidden());
    if (extracted.isEmpty()) {
        showError("QBOpsMngrErrUnArcFailed");
        return false;
    }
    return true;
}

// After a step that turned the extracted items into new ones inside `tmp`: the old ones go, the
// new ones are added to the target's folder.
bool replaceAndAdd(TFrame2 *Source, TFrame2 *Target, const TTempOperationFolder &tmp, const QStringList &old)
{
    removeEach(old);
    const QStringList made = tmp.list(Source->ShowSystemAndHidden());
    if (made.isEmpty()) {
        showError("QBOpsMngrErrUnArcFailed");
        return false;
    }
    const bool added = addToFolderShown(Target, made);
    refresh(Target);
    return added;
}

} // namespace

bool DoOperationNonFS2NonFS(TFrame2 *Source, TFrame2 *Target, TOperationBetweenFrames Operation)
{
    const char *question = nullptr;
    switch (Operation) {
    case opCopy:
        question = "QBOpsMngrCopyNonFS2NonFS";
        break;
    case opMoveRename:
        question = "QBOpsMngrNoMove2NonFS"; // carried out as a copy: the source items stay
        break;
    case opArchive:
        question = "QBOpsMngrArcNonFS2NonFS";
        break;
    case opUnarchive:
        question = "QBOpsMngrUnarcNonFS2NonFS";
        break;
    default:
        soundBeep();
        return false;
    }
    if (!ask(question, Target, MB_OKCANCEL))
        return false;
    if (Operation == opArchive) {
        TBaseFrmLVModel *target = ctl(Target).ModelInUse();
        if (target->IsItemRenamable(-1) && !target->CanCreateDir() && ctl(Target).NbrOfFiles() > 0) {
            showError("QBErrArcOnlyOneFile", targetPath(Target));
            return false;
        }
    }
    TTempOperationFolder tmp;
    if (!tmp.ok()) {
        showError("QBOpsMngrErrTmpFolderFailed");
        return false;
    }
    QStringList extracted;
    if (!extractAndList(Source, tmp, extracted))
        return false;
    switch (Operation) {
    case opArchive:
        if (!ctl(Source).DoArchiveSelected(tmp.pidl(), extracted, false, false))
            return false;
        return replaceAndAdd(Source, Target, tmp, extracted);
    case opUnarchive:
        if (!ctl(Target).UnArchiveSelected(tmp.pidl(), extracted, false, false))
            return false;
        return replaceAndAdd(Source, Target, tmp, extracted);
    default: {
        const bool added = addToFolderShown(Target, extracted);
        if (added)
            refresh(Target);
        return added;
    }
    }
}

} // namespace qb
