// SPDX-License-Identifier: GPL-3.0-or-later
// The file-operation thread and its own engine (see trdFileOperations.h).
#include "fileops/trdFileOperations.h"

#include "common/libQBPIDLFcts.h"
#include "fileops/CopyAhead.h"
#include "fileops/OperationCommandFile.h"
#include "fileops/libIFileOperation.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/PartFiles.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <utility>

namespace qb {

using namespace fileprim;

namespace {

const CatalogueTexts trdFileOperationsTexts{
    {"QBErrDestPathNotSet", "The destination path has not been specified"},
    {"QBErrDestPathVirtual", "The destination path is a virtual path\r\nPlease choose another one."},
    {"QBOpsTrdConfirmCreateDstDir", "The destination path doesn't exist!\r\n%s\r\n\r\nDo you want to create it?"},
    {"QBErrDestPathCannotCreate", "Failed to create the destination folder."},
    {"QBOpsTrdDeleteNonEmptyDir", "%s\r\nis not empty! Are you sure you want to suppress it?"},
    {"QBOpsTrdErrCreateDirCollision", "Cannot create the folder\r\n%s\r\nA file with the same name already exists in this path."},
    {"QBOpsTrdErrCreateDir", "Cannot create the folder\r\n%s"},
    {"QBOpsTrdErrCreateFileCollision", "A folder already exists with the name\r\n%s"},
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBOpsTrdErrCantRead", "Unable to read\r\n%s"},
    {"QBOpsTrdErrDiskFullBestEffort", "%s\r\nSystem error message: %s\r\nDo you want to copy as much as possible from the source file?"},
    {"QBOpsTrdErrCreateFile", "Cannot create file %s\r\nSystem error message: %s\r\nContinue?"},
    {"QBOpsTrdErrFileRead", "Cannot read %s\r\nContinue?"},
    {"QBOpsTrdErrFileWrite", "Cannot write in %s\r\nContinue?"},
    {"QBOpsTrdErrNotRegular", "It is not a regular file"},
    {"QBOpsTrdErrSourceShrank", "The file became shorter while it was read"},
    {"QBOpsTrdLeftWholeCopy", "A complete copy that was to replace\r\n%s\r\nwas left by an operation that did not end.\r\nReplace the file with it now?"},
    {"QBOpsTrdErrSystemMessage", "System error message: %s"},
    {"QBOpsTrdErrNotKept", "%s\r\nwas copied without %s: %s"},
    {"QBOpsTrdNotKeptMore", "and %s other item(s) without all of theirs"},
    {"QBOpsTrdErrNotCarried", "%s\r\nwas copied without %s: security and trusted attributes are not copied"},
    {"QBOpsTrdErrFileDelete", "Cannot delete the file\r\n%s\r\nContinue?"},
    {"QBOpsTrdErrFolderDelete", "Cannot delete the folder\r\n%s\r\nContinue?"},
    {"QBOpsTrdErrFolderNotEmpty", "The folder is not empty: it still holds %s item(s)"},
    {"QBOpsTrdErrFolderNotEmptyHidden", ", %s of them hidden"},
    {"QBOpsTrdConfirmReadOnly", "%s\r\nis read only! Do you want to force the operation?"},
    {"QBOpsTrdConfirmSystemHidden", "%s\r\nis a system or hidden item! Do you want to force the operation?"},
    {"QBOpsTrdNukeOnDelete", "The items in the volume '%s' cannot be recycled: %s.\r\nDo you really want to permanently delete them?"},
    {"QBOpsTrdNoTrashThere", "it keeps no trash"},
    {"QBOpsTrdErrIntoItself", "Cannot copy or move the folder\r\n%s\r\ninto itself."},
    {"QBOpsTrdErrDiskFullTitle", "Not enough disk space"},
    {"QBOpsTrdErrDiskFullHint", "The destination disk doesn't have enough free disk space"},
    {"QBOpsTrdErrDiskFullCancelTitle", "Cancel operation"},
    {"QBOpsTrdErrDiskFullCancelHint", "Cancel if you want to select another destination or want to change the source selection"},
    {"QBOpsTrdErrDiskFullContinueTitle", "Continue"},
    {"QBOpsTrdErrDiskFullContinueHint", "Continue if you want to be prompted for each file that is too big"},
    {"QBOpsTrdCopy", "Copy"},
    {"QBOpsTrdMove", "Move"},
    {"QBOpsTrdDeleteToBin", "Move to the Trash"},
    {"QBOpsTrdKill", "Delete permanently"},
    {"QBOpsTrdShortcut", "Shortcut creation"},
    {"QBUnexpectedError", "Unexpected error"},
    {"QBOpsTrdDeleteSrcFile", "Deleting source file"},
    {"QBRecycleBin", "Trash"},
    {"QBErrOperFailedRetry", "Quillbarrow encountered a problem and cannot continue the operation.\r\nPlease try again."},
};

QString pathWithReason(const QString &path, int error)
{
    return qb::pathWithReason(path, errorText(error));
}

// The catalogue key of the operation's name.
QString operationNameKey(TOperationKind kind)
{
    static const char *const names[] = {"QBOpsTrdCopy", "QBOpsTrdMove", "QBOpsTrdDeleteToBin", "QBOpsTrdKill",
                                        "QBOpsTrdShortcut"};
    return QString::fromLatin1(names[kind]);
}

// The single answer a "to all" answer stands for, where the question's buttons do not take the
// "to all" answer as one of their own (the check box gives it to every question with Yes, No or
// Ignore); `answer` itself otherwise.
TDlgMessModalResult singleAnswerOf(TDlgMessModalResult answer, const TBtnTypes &buttons)
{
    if (answer == dmmrYesToAll && !buttons.contains(btYesToAll))
        return dmmrYes;
    if (answer == dmmrNoToAll && !buttons.contains(btNoToAll))
        return dmmrNo;
    if (answer == dmmrIgnoreAll && !buttons.contains(btIgnoreAll))
        return dmmrIgnore;
    return answer;
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString fileNameOf(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool isInside(const QString &path, const QString &folder)
{
    const QString f = withoutTrailingSlash(folder);
    return path == f || path.startsWith(f == QLatin1String("/") ? f : f + u'/');
}

} // namespace

QString pathWithReason(const QString &path, const QString &reason)
{
    return displayFileName(path) + u'\n' + fillTextPlaces(qbText(QStringLiteral("QBOpsTrdErrSystemMessage")), {reason});
}

QString problemLine(const QString &text)
{
    QStringList said = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    said.removeIf([](const QString &line) { return line.trimmed().endsWith(u'?'); });
    return said.join(u' ').simplified();
}

TBtnTypes withElevationWhereItHelps(TBtnTypes buttons, int error, const QString &path)
{
    if (!elevationCouldChange(error, path))
        buttons.remove(btElevate);
    return buttons;
}

std::function<bool(const QString &, const QString &)> &TtrdFileOperations::elevatedStarter()
{
    static std::function<bool(const QString &, const QString &)> starter = startElevatedCopy;
    return starter;
}

std::function<bool(const QString &)> &TtrdFileOperations::trashAvailable()
{
    static std::function<bool(const QString &)> available = [](const QString &path) {
        return !Trash::deletesPermanently(path);
    };
    return available;
}

std::function<bool(const QString &)> &TtrdFileOperations::onNetworkMount()
{
    static std::function<bool(const QString &)> network = [](const QString &path) { return mountOf(path).isNetwork(); };
    return network;
}

TtrdFileOperations::TtrdFileOperations(bool CreateSuspended, bool withProgressWindow)
{
    Q_UNUSED(CreateSuspended) // a QThread always waits for start()
    if (withProgressWindow) {
        FfrmFileOpProg = new TfrmFileOpProgr;
        FfrmFileOpProg->setCurrentThread(this);
        m_answerer = FfrmFileOpProg;
    }
}

TtrdFileOperations::~TtrdFileOperations()
{
    if (FfrmFileOpProg)
        FfrmFileOpProg->release();
}

void TtrdFileOperations::SetCurDir(const QString &Value)
{
    if (isFolderPath(Value))
        m_curDir = Value;
}

void TtrdFileOperations::setItemPIDLs(const QList<PIDL> &items)
{
    for (const PIDL &item : items) {
        if (item.isNull())
            continue;
        const QString name = GetPIDLParsingName(item);
        if (PIDLIsFileSystem(item))
            ListPaths << name;
        else
            ListFullPIDLs << name;
    }
}

void TtrdFileOperations::setDestPathPIDL(const PIDL &destination)
{
    if (destination.isNull())
        return;
    DestPathPIDL = GetPIDLParsingName(destination);
    if (PIDLIsFileSystem(destination))
        DestPath = DestPathPIDL;
}

QString TtrdFileOperations::operationEndKey() const
{
    switch (OperationKind) {
    case okCopy: return QStringLiteral("QBOpsEndCopy");
    case okMove: return QStringLiteral("QBOpsEndMove");
    case okRecycle: return QStringLiteral("QBOpsEndRecycle");
    case okKill: return QStringLiteral("QBOpsEndKill");
    case okCreateShortcut: return QStringLiteral("QBOpsEndShortcut");
    }
    return QStringLiteral("QBOpsEnd");
}

void TtrdFileOperations::Resume()
{
    if (FfrmFileOpProg)
        FfrmFileOpProg->LastActionToExecute = ActionToPerformAtTerminate;
    else if (ActionToPerformAtTerminate)
        connect(this, &TThreadWithDesktopAlert::OnThreadEnds, this, ActionToPerformAtTerminate);
    start();
}

void TtrdFileOperations::run()
{
    Execute();
}

TQuestionAnswer TtrdFileOperations::AskQuestion(const QString &key, TDlgType type, TBtnTypes buttons,
                                                const QString &arg1, const QString &arg2,
                                                const QString &fileToRename)
{
    TOperationQuestion q;
    q.key = key;
    q.type = type;
    q.buttons = buttons;
    // The text is read by a person: bytes that are not UTF-8 show as U+FFFD there, while the
    // name the rename button offers keeps them.
    QStringList args;
    if (!arg1.isNull())
        args << displayFileName(arg1);
    if (!arg2.isNull())
        args << displayFileName(arg2);
    q.text = fillTextPlaces(qbText(key), args);
    q.fileToRename = fileToRename;
    q.log = dmTitle;
    if (type == dtError)
        noteProblem(q.text);
    // "Apply my choice to following similar questions" ticked where the steps have no "to all"
    // rule of their own: the same question is answered so for the rest of the operation.
    if (const auto kept = m_answerForAll.constFind(key); kept != m_answerForAll.cend())
        return {*kept, {}};
    // A question comes over what is done by then.
    UpdateProgress();
    if (!m_answerer)
        return {};
    TQuestionAnswer a = m_answerer->ask(q);
    if (const TDlgMessModalResult single = singleAnswerOf(a.result, buttons); single != a.result) {
        m_answerForAll.insert(key, single);
        a.result = single;
    }
    return a;
}

void TtrdFileOperations::UpdateProgress(bool force)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!force && now - m_lastPublishMs < 100)
        return;
    m_lastPublishMs = now;
    // The files the helpers have done ahead of the loop are done: they count at once.
    const auto [aheadDone, aheadBytes] = m_ahead ? m_ahead->doneNotTaken() : std::pair<qint64, qint64>{0, 0};
    TOperationProgress p;
    p.NbTotFiles = NbTotFiles;
    p.NbDoneFiles = NbDoneFiles + aheadDone;
    p.VolTotal = VolTotal;
    p.VolDone = VolDone + (OperationKind == okKill ? aheadDone : aheadBytes);
    p.VolCurFile = VolCurFile;
    p.CurrentFileSize = CurrentFileSize;
    p.CurrentFileProgress = CurrentFileProgress;
    p.FichierSrcEnCours = FichierSrcEnCours;
    p.FichierDstEnCours = FichierDstEnCours;
    p.sOperation = sOperation;
    p.sOperationKey = operationNameKey(OperationKind);
    p.countsBytes = OperationKind == okCopy || OperationKind == okMove;
    // Skipped items and folders not removed yet are not done; the fast pass's items are.
    p.ItemsDone = qMax<qint64>(0, p.NbDoneFiles - NbSkipped - m_foldersLeftToRemove);
    p.ItemsNotDone = qMax<qint64>(0, NbTotFiles + m_fastPassDone + m_ungathered - p.ItemsDone);
    p.LastProblem = m_lastProblem;
    p.NotDoneItems = m_notDone;
    if (OperationKind == okRecycle)
        p.toLabel = qbText(QStringLiteral("QBRecycleBin"));
    else if (OperationKind != okKill)
        p.toLabel = FichierDstEnCours;
    m_control->publish(p);
}

void TtrdFileOperations::ResetCounters()
{
    NbTotFiles = NbDoneFiles = VolTotal = VolDone = VolCurFile = CurrentFileProgress = 0;
    NbSkipped = 0;
    m_notDone.clear();
    m_problemUntold = false;
    CurrentFileSize = 1;
    FichierSrcEnCours.clear();
    FichierDstEnCours.clear();
    m_fastPassDone = m_foldersLeftToRemove = m_ungathered = 0;
    sOperation = qbText(operationNameKey(OperationKind));
    UpdateProgress();
}

void TtrdFileOperations::ItemDone(qint64 size)
{
    VolDone += size;
    CurrentFileProgress = 0;
    CurrentFileSize = 1;
    NbDoneFiles += 1;
    UpdateProgress(false);
}

// An item left out after an error or a refusal: its share of the work counts as done, and the
// end message must not claim full success.
void TtrdFileOperations::markSkipped(qint64 size)
{
    noteSkipped(FichierSrcEnCours);
    ItemDone(size);
}

void TtrdFileOperations::noteSkipped(const QString &item)
{
    // The end box names a few; the count holds them all.
    constexpr qsizetype named = 10;
    NbSkipped += 1;
    m_control->anyFailure = true;
    const QString line = m_problemUntold ? m_lastProblem : displayFileName(item);
    m_problemUntold = false;
    if (m_notDone.size() < named && !line.isEmpty() && !m_notDone.contains(line))
        m_notDone << line;
}

void TtrdFileOperations::Execute()
{
    struct DoneOnExit {
        TOperationControl *c;
        ~DoneOnExit() { c->EveryOpAreDone = true; }
    } doneOnExit{m_control.get()};

    NbTotFiles = NbDoneFiles = VolDone = 0;
    if (UseSystemForFileOperationsForVistaUp || UseSystemClipboard) {
        // No shell engine exists here: both run the same work through this engine.
        ExecuteThroughShell();
        return;
    }
    m_control->ThreadRunning = true;
    // A pause shows what is done; the end shows it whole, whichever way the work ends.
    const auto previousPublisher = std::exchange(m_control->publishAtPause, [this] { UpdateProgress(); });
    const auto publishLast = qScopeGuard([this, &previousPublisher] {
        m_control->publishAtPause = previousPublisher;
        UpdateProgress();
    });
    if (UseCmdFile) {
        RunCommandFile(CmdFile);
        return;
    }
    ResetCounters();
    if (OperationKind != okRecycle && OperationKind != okKill && !CheckDestination())
        return;
    NbTotFiles = ListPaths.size();

    // Fast pass: whole top-level items renamed or recycled in one step. Pairs given by the caller
    // are taken as they stand (their destinations are not DestPath + name, and every second line
    // is a destination, not an item).
    if (SrcAndDstPopulatedByCaller) {
    } else if (OperationKind == okMove) {
        for (int i = ListPaths.size() - 1; i >= 0 && !cancelled(); --i) {
            m_control->waitWhilePaused();
            if (cancelled())
                break;
            const QString src = withoutTrailingSlash(ListPaths.at(i));
            const QString dst = destinationOf(src);
            if (refusedIntoItself(src, dst)) {
                ListPaths.removeAt(i);
                continue;
            }
            const TOperationStatus st = MoveItem(src, dst, true);
            if (st == osDone || st == osSkipped)
                ListPaths.removeAt(i);
        }
    } else if (OperationKind == okRecycle) {
        VolTotal = ListPaths.size();
        for (int i = ListPaths.size() - 1; i >= 0 && !cancelled(); --i) {
            m_control->waitWhilePaused();
            if (!cancelled() && RecycleItem(ListPaths.at(i), true) == osDone)
                ListPaths.removeAt(i);
        }
    }

    const bool workLeft = OperationKind == okCreateShortcut ? !ListPIDLsForShortCut.isEmpty()
                                                             : !ListPaths.isEmpty();
    const bool gather = !cancelled() && workLeft && OperationKind != okCreateShortcut;
    // The items given hold those the fast pass did; the gathering counts only what is left, and
    // those done are then counted apart.
    m_fastPassDone = gather ? NbDoneFiles : 0;
    if (gather) {
        NbTotFiles = ListPaths.size();
        GatherItems();
    }
    if (!cancelled()) {
        UpdateProgress();
        ProcessItems();
    }
}

void TtrdFileOperations::ExecuteThroughShell()
{
    // No shell engine exists here: the work goes through the queued operations of
    // libIFileOperation (the Trash as a place of its own), shown in this thread's window.
    ExecuteThroughIFileOperation(*this);
}

bool TtrdFileOperations::CheckDestination()
{
    if (DestPath.trimmed().isEmpty()) {
        AskQuestion(QStringLiteral("QBErrDestPathNotSet"), dtError, {btOK});
        return false;
    }
    if (DestPath.startsWith(QLatin1String("::{"))) {
        AskQuestion(QStringLiteral("QBErrDestPathVirtual"), dtError, {btOK});
        return false;
    }
    if (!DestPath.startsWith(u'/'))
        DestPath = joinPath(m_curDir.isEmpty() ? currentFolder() : m_curDir, DestPath);
    DestPath = QDir::cleanPath(DestPath);
    if (isFolderPath(DestPath))
        return true;
    const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdConfirmCreateDstDir"), dtConfirmation,
                                          {btOK, btCancel}, DestPath);
    if (a.result == dmmrCancel || a.result == dmmrNone)
        return false;
    const MakeFolderResult r = makeFolders(DestPath);
    if (r == MakeFolderResult::Created || r == MakeFolderResult::Existed)
        return true;
    dmTitle = qbText(QStringLiteral("QBUnexpectedError"));
    AskQuestion(QStringLiteral("QBErrDestPathCannotCreate"), dtError, {btOK});
    return false;
}

// A folder copied or moved onto itself or into its own subtree is refused, as is a top-level
// item that would replace itself by a move.
bool TtrdFileOperations::refusedIntoItself(const QString &src, const QString &dst)
{
    if (OperationKind != okCopy && OperationKind != okMove)
        return false;
    const EntryInfo info = entryInfo(src);
    const bool intoItself = info.isFolder() ? isInside(DestPath, src) || sameItem(src, dst)
                                            : OperationKind == okMove && sameItem(src, dst);
    if (!intoItself)
        return false;
    AskQuestion(QStringLiteral("QBOpsTrdErrIntoItself"), dtError, {btOK}, src);
    noteSkipped(src);
    return true;
}

bool TtrdFileOperations::sameItem(const QString &a, const QString &b) const
{
    return withoutTrailingSlash(a) == withoutTrailingSlash(b) || sameEntry(a, b);
}

void TtrdFileOperations::GatherItems()
{
    arrFileList.clear();
    m_spaceNeeded = 0;
    if (SrcAndDstPopulatedByCaller) {
        for (int i = 0; i + 1 < ListPaths.size(); i += 2) {
            TOperationItem item{ListPaths.at(i), ListPaths.at(i + 1), 0, osPending};
            if (OperationKind == okRecycle || OperationKind == okKill || OperationKind == okCreateShortcut) {
                VolTotal += 1;
            } else {
                const EntryInfo info = entryInfo(item.SrcItem);
                if (info.kind == EntryKind::File) {
                    item.Size = info.size;
                    VolTotal += info.size;
                    m_spaceNeeded += spaceACopyTakes(item.SrcItem, info.size, info.allocated);
                }
            }
            arrFileList.append(item);
        }
    } else {
        for (qsizetype reached = 0; reached < ListPaths.size(); ++reached) {
            m_control->waitWhilePaused();
            if (cancelled()) {
                m_ungathered = ListPaths.size() - reached; // not listed, and not done either
                break;
            }
            const QString path = withoutTrailingSlash(ListPaths.at(reached));
            const QString dst = destinationOf(path);
            if (refusedIntoItself(path, dst))
                continue;
            const EntryInfo info = entryInfo(path);
            if (info.isFolder()) {
                if ((OperationKind == okRecycle || OperationKind == okKill) && !folderIsEmpty(path)) {
                    if (ActOnDirNotEmpty == aqSilent)
                        continue;
                    if (ActOnDirNotEmpty == aqConfirmAll) {
                        const TQuestionAnswer a = AskQuestion(
                            QStringLiteral("QBOpsTrdDeleteNonEmptyDir"), dtConfirmation,
                            {btYes, btNo, btCancel, btNoToAll, btYesToAll}, path);
                        if (a.result == dmmrCancel || a.result == dmmrNone) {
                            setCancel();
                            return;
                        }
                        if (a.result == dmmrNo)
                            continue;
                        if (a.result == dmmrNoToAll) {
                            ActOnDirNotEmpty = aqSilent;
                            continue;
                        }
                        if (a.result == dmmrYesToAll)
                            ActOnDirNotEmpty = aqConfirmOnce;
                    }
                }
                arrFileList.append({path, dst, 0, osPending});
                RepertoireParent = path;
                m_topDestination = dst;
                GatherFolder(path + u'/');
            } else {
                TOperationItem item{path, dst, 0, osPending};
                if (OperationKind == okRecycle || OperationKind == okKill || OperationKind == okCreateShortcut) {
                    VolTotal += 1;
                } else {
                    item.Size = info.size;
                    VolTotal += info.size;
                    m_spaceNeeded += spaceACopyTakes(path, info.size, info.allocated);
                }
                arrFileList.append(item);
            }
        }
    }
    NbTotFiles = arrFileList.size();
    if (!cancelled())
        checkDiskSpace();
}

QString TtrdFileOperations::destinationOf(const QString &src) const
{
    const QString name = DestNameOf.value(src);
    return joinPath(DestPath, name.isEmpty() ? fileNameOf(src) : name);
}

void TtrdFileOperations::GatherFolder(const QString &folder)
{
    // The folder's own item was listed just before its content.
    const int folderIndex = int(arrFileList.size()) - 1;
    const qsizetype topLength = RepertoireParent == QLatin1String("/") ? 1 : RepertoireParent.size() + 1;
    QList<fileprim::FolderEntry> entries;
    for (;;) {
        m_control->waitWhilePaused();
        if (cancelled())
            return;
        entries.clear();
        // A deletion reads an entry's mode only for the read-only question; where that is not
        // asked, the folder's own listing tells the kinds.
        const bool kindsOnly = OperationKind == okKill && ActOnReadOnly == aqConfirmOnce;
        const int err = listFolderInto(folder, entries, kindsOnly ? ListDetail::KindOnly : ListDetail::Stat);
        if (!err)
            break;
        const TOperationStatus st = unreadableFolder(withoutTrailingSlash(folder), err);
        if (st == osPending)
            continue;
        if (st == osSkipped && folderIndex >= 0) {
            // Neither made at the destination nor removed: what it holds was never seen.
            arrFileList[folderIndex].OperationStatus = osSkipped;
            noteSkipped(folder);
        }
        return;
    }
    for (const fileprim::FolderEntry &e : std::as_const(entries)) {
        m_control->waitWhilePaused();
        if (cancelled())
            return;
        const QString src = folder + e.name;
        TOperationItem item{src, joinPath(m_topDestination, src.mid(topLength)), 0, osPending};
        if (e.kind == EntryKind::Folder) {
            if (OperationKind == okCopy)
                item.ListedKind = EntryKind::Folder; // the copy's queue makes it ahead (see ProcessItems)
            arrFileList.append(item);
            GatherFolder(src + u'/');
            continue;
        }
        if (OperationKind == okCopy || OperationKind == okMove) {
            item.Size = e.size;
            item.ListedAsFile = e.kind == EntryKind::File;
            VolTotal += e.size;
            m_spaceNeeded += spaceACopyTakes(src, e.size, e.allocated);
        } else {
            item.ListedKind = e.kind;
            item.ListedMode = e.stated ? qint32(e.mode) : -1;
            VolTotal += 1;
        }
        arrFileList.append(item);
    }
    NbTotFiles = arrFileList.size();
    UpdateProgress(false);
}

TOperationStatus TtrdFileOperations::unreadableFolder(const QString &folder, int error)
{
    if (ActOnCannotReadFile != aqConfirmAll)
        return osSkipped;
    dmTitle = errorText(error);
    const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrCantRead"), dtError,
                                          {btCancel, btRetry, btIgnore, btIgnoreAll}, folder);
    dmTitle.clear();
    switch (a.result) {
    case dmmrRetry:
        return osPending;
    case dmmrIgnoreAll:
        ActOnCannotReadFile = aqConfirmOnce;
        [[fallthrough]];
    case dmmrIgnore:
        return osSkipped;
    default: // a folder whose content is unknown is never taken as empty
        setCancel();
        return osErrorCancel;
    }
}

// Asked at most once, before any copy, when the destination has less free space than the
// copies will take: a sparse file takes the blocks of its data, not its length.
bool TtrdFileOperations::checkDiskSpace()
{
    if ((OperationKind != okCopy && OperationKind != okMove) || arrFileList.size() <= 1)
        return true;
    if (OperationKind == okMove && sameVolume(arrFileList.first().SrcItem, DestPath))
        return true;
    // Asked for local volumes only (fixed, removable, in memory): the free space a network
    // server reports says little about what it will take.
    if (onNetworkMount()(DestPath))
        return true;
    const qint64 free = freeSpace(DestPath);
    if (free < 0 || free >= m_spaceNeeded)
        return true;
    dmTitle = qbText(QStringLiteral("QBOpsTrdErrDiskFullHint"));
    const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrDiskFullTitle"), dtWarning, {btCancel, btOK});
    dmTitle.clear();
    if (a.result != dmmrOK && a.result != dmmrYes) {
        setCancel();
        return false;
    }
    return true;
}

int TtrdFileOperations::EnsureDestinationFolder(const QString &folder, QString &used)
{
    used = folder;
    int err = 0;
    const MakeFolderResult r = makeFolders(folder, &err);
    if (r == MakeFolderResult::Created)
        m_foldersMadeHere.insert(withoutTrailingSlash(folder));
    if (r == MakeFolderResult::Created || r == MakeFolderResult::Existed)
        return 1;
    if (r == MakeFolderResult::FileInTheWay) {
        const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrCreateDirCollision"), dtError,
                                              {btCancel, btRename}, folder, {}, folder);
        if (a.result == dmmrCancel || a.result == dmmrNone)
            return 2;
        if (a.result == dmmrRename && !a.renameTarget.isEmpty() && a.renameTarget != folder) {
            const int code = EnsureDestinationFolder(a.renameTarget, used);
            return code == 1 ? 10 : code;
        }
        return 2; // without a new name there is no folder to put the items in
    }
    const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrCreateDir"), dtError,
                                          withElevationWhereItHelps({btCancel, btElevate}, err, folder),
                                          pathWithReason(folder, err));
    if (a.result == dmmrTryElevated)
        return 12;
    return 2; // the items cannot go into a folder that does not exist
}

void TtrdFileOperations::ReplaceDestinationFolder(QString oldFolder, QString newFolder, int from)
{
    if (!oldFolder.endsWith(u'/'))
        oldFolder += u'/';
    if (!newFolder.endsWith(u'/'))
        newFolder += u'/';
    if (oldFolder == newFolder)
        return;
    for (int i = from; i < arrFileList.size(); ++i) {
        QString &dst = arrFileList[i].DstItem;
        if (dst.startsWith(oldFolder))
            dst.replace(0, oldFolder.size(), newFolder);
    }
}

void TtrdFileOperations::ProcessItems()
{
    if (OperationKind == okCreateShortcut) {
        NbTotFiles = std::count_if(ListPIDLsForShortCut.cbegin(), ListPIDLsForShortCut.cend(),
                                   [](const QString &path) { return !path.isEmpty(); });
        for (const QString &path : std::as_const(ListPIDLsForShortCut))
            if (!path.isEmpty() && !cancelled())
                CreateShortcutItem(path);
        UpdateProgress();
        return;
    }
    bool stop = false;
    struct CurrentIndex {
        int &i;
        ~CurrentIndex() { i = -1; }
    } currentIndex{m_currentIndex};
    // Small files of folders made here are copied ahead by helpers, and the files of a deletion
    // that no question is about are removed ahead (each removal waits on the disk: several
    // overlap), unless an observer follows the operation step by step.
    const bool removing = OperationKind == okKill;
    const bool workAhead = (OperationKind == okCopy || removing) && !m_control->onPublished && TCopyAhead::helperCount() > 0;
    std::unique_ptr<TCopyAhead> &ahead = m_ahead;
    int nextAhead = 0;
    // Folders the queue made before the loop reached them, by index.
    QList<int> madeAhead;
    // A tree of many small folders would drain the queue at each folder: a folder inside a
    // folder made here is made by the queue itself (it cannot meet a name of the user's there),
    // and the queue goes on with its files. The loop then finds it made and notes it as its own.
    const auto makeFolderAhead = [&](const TOperationItem &next) {
        if (removing || next.OperationStatus != osPending || next.ListedKind != EntryKind::Folder
            || !m_foldersMadeHere.contains(folderOf(next.DstItem)))
            return false;
        int err = 0;
        if (makeFolders(next.DstItem, &err) != MakeFolderResult::Created)
            return false;
        m_foldersMadeHere.insert(withoutTrailingSlash(next.DstItem));
        madeAhead.append(nextAhead);
        return true;
    };
    const auto queueAhead = [&](int from) {
        constexpr int Window = 32;
        nextAhead = std::max(nextAhead, from);
        while (nextAhead < arrFileList.size() && (!ahead || ahead->pending() < Window)) {
            const TOperationItem &next = arrFileList.at(nextAhead);
            // A folder of a deletion is only noted by the loop: the queue goes past it.
            if ((removing && next.OperationStatus == osPending && next.ListedKind == EntryKind::Folder)
                || makeFolderAhead(next)) {
                ++nextAhead;
                continue;
            }
            // The queue waits at an item the loop must see first (a folder, a large file, a
            // file a question may be about).
            if (removing ? !removableWithoutQuestion(next)
                         : next.OperationStatus != osPending || !next.ListedAsFile || next.Size > TCopyAhead::SmallFileLimit
                               || !m_foldersMadeHere.contains(folderOf(next.DstItem)))
                break;
            if (!ahead)
                ahead = std::make_unique<TCopyAhead>(*m_control, TCopyAhead::helperCount(),
                                                     removing ? TCopyAhead::Work::Remove : TCopyAhead::Work::Copy);
            ahead->queue(nextAhead, next.SrcItem, next.DstItem);
            ++nextAhead;
        }
    };
    // The files done ahead and not reached (the loop stopped) are done all the same.
    const auto settleAhead = [&] {
        if (ahead) {
            for (const auto &done : ahead->stop()) {
                const int index = done.first;
                arrFileList[index].OperationStatus = osDone;
                VolDone += removing ? 1 : arrFileList.at(index).Size;
                NbDoneFiles += 1;
            }
            ahead.reset();
        }
        // A folder made ahead and not reached: taken away when it stayed empty, else done (what
        // it holds was copied into it), its facts set with the others. The deepest first.
        for (qsizetype k = madeAhead.size() - 1; k >= 0; --k) {
            TOperationItem &folder = arrFileList[madeAhead.at(k)];
            if (folder.OperationStatus != osPending || removeFolder(folder.DstItem) == 0)
                continue;
            folder.OperationStatus = osDone;
            NbDoneFiles += 1;
            m_foldersMade.append({folder.DstItem, readMetadata(folder.SrcItem)});
        }
        madeAhead.clear();
    };
    for (int i = 0; i < arrFileList.size() && !stop; ++i) {
        m_control->waitWhilePaused();
        if (cancelled())
            break;
        m_currentIndex = i;
        TOperationItem &item = arrFileList[i];
        FichierSrcEnCours = item.SrcItem;
        FichierDstEnCours = item.DstItem;
        TOperationStatus result = osErrorCancel;
        if (workAhead)
            queueAhead(i);
        if (ahead && ahead->holds(i)) {
            const TCopyAhead::Outcome outcome = ahead->take(i);
            if (outcome.done) {
                if (removing) {
                    ItemDone(1); // as the removal below counts an entry
                } else {
                    // Counted as the copy below counts a file: by the size listed.
                    VolCurFile = outcome.size;
                    CurrentFileSize = qMax<qint64>(VolCurFile, 1);
                    VolDone += item.Size;
                    ItemDone(0);
                }
                item.OperationStatus = osDone;
                if (cancelled())
                    stop = true;
                continue;
            }
        }
        EntryInfo srcInfo;
        if (OperationKind == okCopy && item.ListedAsFile && item.OperationStatus == osPending) {
            srcInfo.kind = EntryKind::File;
            srcInfo.size = item.Size;
        } else if (OperationKind == okKill && item.OperationStatus == osPending && item.ListedKind != EntryKind::None
                   && (item.ListedMode >= 0 || ActOnReadOnly == aqConfirmOnce)) {
            // As listed: the removal itself tells an entry that is gone or changed meanwhile.
            // Without the mode read, no question depends on it.
            srcInfo.kind = item.ListedKind;
            srcInfo.mode = item.ListedMode >= 0 ? quint32(item.ListedMode) : 0600;
        } else {
            srcInfo = entryInfo(item.SrcItem);
        }
        if (srcInfo.isFolder() && (item.OperationStatus == osPending || item.OperationStatus == osElevateDelSrc)) {
            result = osPending;
            if ((OperationKind == okCopy || OperationKind == okMove) && item.OperationStatus == osPending) {
                // Read now: a move removes the source folder before the folders are finished.
                const EntryMetadata sourceFacts = readMetadata(item.SrcItem);
                QString used;
                const QString oldDst = item.DstItem;
                const int code = EnsureDestinationFolder(oldDst, used);
                if (code == 10)
                    ReplaceDestinationFolder(oldDst, used, i);
                if (code == 2) {
                    result = osErrorCancel;
                } else if (code == 12) {
                    result = osElevate;
                } else {
                    FichierDstEnCours = used;
                    m_foldersMade.append({used, sourceFacts});
                    result = osDone;
                }
            }
            const bool handled = result != osErrorCancel && result != osElevate;
            if (handled)
                NbDoneFiles += 1;
            if (handled && (OperationKind == okMove || OperationKind == okRecycle || OperationKind == okKill)) {
                arrDirListToDel.append(item.SrcItem);
                // A folder of a deletion is done once it is gone, after its content.
                if (OperationKind != okMove)
                    m_foldersLeftToRemove += 1;
                result = osPending;
            }
            UpdateProgress(false);
        } else if (OperationKind == okCopy && item.OperationStatus == osPending) {
            result = CopyFileItem(item.SrcItem, item.DstItem, &srcInfo);
        } else if (OperationKind == okMove && item.OperationStatus == osPending) {
            result = MoveItem(item.SrcItem, item.DstItem, false, &srcInfo);
        } else if ((OperationKind == okMove || OperationKind == okKill) && item.OperationStatus == osElevateDelSrc) {
            result = DeleteItem(item.SrcItem, true, &srcInfo);
        } else if (OperationKind == okKill && item.OperationStatus == osPending) {
            result = DeleteItem(item.SrcItem, true, &srcInfo);
        } else if (OperationKind == okRecycle && item.OperationStatus == osPending) {
            result = RecycleItem(item.SrcItem, false);
        } else if (item.OperationStatus != osPending) {
            result = item.OperationStatus;
        }

        switch (result) {
        case osErrorCancel:
            setCancel();
            stop = true;
            break;
        case osElevate:
        case osElevateDelSrc:
            if (result == osElevateDelSrc)
                item.OperationStatus = osElevateDelSrc;
            settleAhead(); // the elevated copy must not copy them again
            handOverToElevated();
            stop = true;
            break;
        case osPending:
            break;
        case osDone:
        case osSkipped:
            item.OperationStatus = result;
            break;
        }
        if (cancelled())
            stop = true;
    }
    settleAhead();

    if (!stop && !cancelled() && (OperationKind == okMove || OperationKind == okRecycle || OperationKind == okKill)) {
        for (int i = arrDirListToDel.size() - 1; i >= 0; --i) {
            m_control->waitWhilePaused();
            if (cancelled())
                break;
            const QString folder = arrDirListToDel.at(i);
            const qint64 skippedBefore = NbSkipped;
            const TOperationStatus r = OperationKind == okRecycle ? RecycleItem(folder, false)
                                                                  : DeleteItem(folder, false);
            // Counted once: done, or among the skipped items.
            if (OperationKind != okMove && (r == osDone || NbSkipped > skippedBefore))
                m_foldersLeftToRemove = qMax<qint64>(0, m_foldersLeftToRemove - 1);
            if (r == osErrorCancel) {
                setCancel();
                break;
            }
            if (r == osElevate || r == osElevateDelSrc) {
                handOverToElevated();
                break;
            }
            if (cancelled())
                break;
        }
    }
    finishFolders();
    tellNotKept();
    UpdateProgress();
}

// Folders get their permissions and times once their content is in (deepest first), so that a
// read-only source folder does not stop its own copy.
void TtrdFileOperations::finishFolders()
{
    for (int i = m_foldersMade.size() - 1; i >= 0; --i) {
        if (!m_foldersMade.at(i).second.valid)
            continue;
        AttributesNotKept notKept;
        applyMetadata(m_foldersMade.at(i).first, m_foldersMade.at(i).second, &notKept);
        noteNotKept(m_foldersMade.at(i).first, notKept);
    }
    m_foldersMade.clear();
}

void TtrdFileOperations::noteNotKept(const QString &dst, const AttributesNotKept &notKept)
{
    if (notKept.isEmpty())
        return;
    m_notKeptCount += 1;
    if (!m_firstNotKept.isEmpty())
        return;
    // Refusals say their reason; attributes left behind on purpose, why they were.
    m_firstNotKept =
        notKept.names.isEmpty()
            ? fillTextPlaces(qbText(QStringLiteral("QBOpsTrdErrNotCarried")),
                             {displayFileName(dst), notKeptDescription(notKept)})
            : fillTextPlaces(qbText(QStringLiteral("QBOpsTrdErrNotKept")),
                             {displayFileName(dst), notKeptDescription(notKept), errorText(notKept.error)});
}

void TtrdFileOperations::tellNotKept()
{
    if (m_notKeptCount == 0)
        return;
    // Copied, and counted as done; the end tells what the destination did not take, as a
    // problem of the operation.
    QString text = problemLine(m_firstNotKept);
    if (m_notKeptCount > 1)
        text += u' ' + fillTextPlaces(qbText(QStringLiteral("QBOpsTrdNotKeptMore")),
                                      {QString::number(m_notKeptCount - 1)});
    m_lastProblem = m_lastProblem.isEmpty() ? text : m_lastProblem + u'\n' + text;
    m_control->anyFailure = true;
    m_notKeptCount = 0;
    m_firstNotKept.clear();
}

void TtrdFileOperations::handOverToElevated()
{
    // One elevated copy per list: a second would replay the same items again.
    if (m_handedOver)
        return;
    m_handedOver = true;
    LaunchElevatedOperation();
}

TOperationStatus TtrdFileOperations::CopyFileItem(const QString &src, QString dst, const EntryInfo *known,
                                                  bool checkDestination)
{
    const EntryInfo srcInfo = known ? *known : entryInfo(src);
    const qint64 size = srcInfo.size;
    bool overwrite = false;
    const bool assumeFree = !checkDestination && m_foldersMadeHere.contains(folderOf(dst));
    EntryInfo dstInfo = assumeFree ? EntryInfo{} : entryInfo(dst);

    // A folder in the way of a file: only a new name gets the file through.
    if (dstInfo.isFolder()) {
        const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrCreateFileCollision"), dtError,
                                              {btIgnore, btRename}, dst, {}, dst);
        if (a.result != dmmrRename || a.renameTarget.isEmpty()) {
            markSkipped(size);
            return osSkipped;
        }
        dst = a.renameTarget;
        if (const TOperationStatus status = ensureFolderOfRenamed(dst); status != osPending)
            return status;
        dstInfo = entryInfo(dst);
    }

    // An existing destination: asked again after each rename until the name is free or the
    // user agrees to replace it.
    while (dstInfo.exists() && !overwrite) {
        if (dstInfo.isFolder()) {
            markSkipped(size);
            return osSkipped;
        }
        if (ActOnExistingDestination == aqSilent) {
            ItemDone(size);
            return osSkipped;
        }
        if (ActOnExistingDestination == aqConfirmOnce) {
            overwrite = true;
            break;
        }
        const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrCreateCollision"), dtConfirmation,
                                              {btYes, btNo, btCancel, btNoToAll, btYesToAll, btRename}, dst, {}, dst);
        switch (a.result) {
        case dmmrNo:
            ItemDone(size);
            return osSkipped;
        case dmmrNoToAll:
            ActOnExistingDestination = aqSilent;
            ItemDone(size);
            return osSkipped;
        case dmmrYesToAll:
            ActOnExistingDestination = aqConfirmOnce;
            overwrite = true;
            break;
        case dmmrYes:
            overwrite = true;
            break;
        case dmmrRename: {
            if (a.renameTarget.isEmpty() || a.renameTarget == dst)
                continue;
            dst = a.renameTarget;
            if (const TOperationStatus status = ensureFolderOfRenamed(dst); status != osPending)
                return status;
            dstInfo = entryInfo(dst);
            break;
        }
        default:
            return osErrorCancel;
        }
    }
    // Replacing a file by itself changes nothing; in particular it must never remove it.
    if (overwrite && sameEntry(src, dst)) {
        ItemDone(size);
        return osSkipped;
    }
    bool collided = false;
    // A name taken between the look above and the naming of the copy is asked about as any other
    // (once: a second collision is an error).
    const TOperationStatus status = copyData(src, dst, overwrite, srcInfo, checkDestination ? nullptr : &collided);
    if (collided)
        return CopyFileItem(src, dst, &srcInfo, true);
    return status;
}

TOperationStatus TtrdFileOperations::ensureFolderOfRenamed(QString &dst)
{
    QString used;
    const int code = EnsureDestinationFolder(folderOf(dst), used);
    if (code == 2)
        return osErrorCancel;
    if (code == 12)
        return osElevate;
    if (code == 10)
        dst = joinPath(used, fileNameOf(dst));
    return osPending;
}

TOperationStatus TtrdFileOperations::ensureFolderOf(QString &dst)
{
    const QString folder = folderOf(dst);
    if (folder == m_knownFolder)
        return osPending;
    if (!isFolderPath(folder)) {
        QString used;
        const int code = EnsureDestinationFolder(folder, used);
        if (code == 2)
            return osErrorCancel;
        if (code == 12)
            return osElevate;
        if (code == 10) {
            // The user named the folder anew: this file and the later ones of that folder go there.
            dst = joinPath(used, fileNameOf(dst));
            if (m_currentIndex >= 0)
                ReplaceDestinationFolder(folder, used, m_currentIndex);
            m_knownFolder = withoutTrailingSlash(used);
            return osPending;
        }
    }
    m_knownFolder = folder;
    return osPending;
}

TOperationStatus TtrdFileOperations::settleLeftParts(const QString &folder)
{
    // A folder made by this operation holds nothing left from before.
    if (m_foldersMadeHere.contains(folder) || m_partsLookedAt.contains(folder))
        return osPending;
    m_partsLookedAt.insert(folder);
    for (const QByteArray &whole : removeStaleParts(folder)) {
        const QString copy = joinPath(folder, fileNameFromBytes(whole));
        const QByteArray replaced = nameReplacedBy(whole);
        if (replaced.isEmpty())
            continue; // a name too long to be kept whole: what it was to replace is unknown
        const QString target = joinPath(folder, fileNameFromBytes(replaced));
        const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdLeftWholeCopy"), dtConfirmation,
                                              {btYes, btNo, btCancel}, target);
        if (a.result == dmmrCancel)
            return osErrorCancel;
        int err = 0;
        if (a.result == dmmrYes)
            err = renameReplace(copy, target);
        else if (a.result == dmmrNo)
            err = removeFile(copy);
        if (err)
            noteProblem(pathWithReason(target, err));
    }
    return osPending;
}

bool TtrdFileOperations::onSourceVolume(const EntryInfo &srcInfo, const QString &src, const QString &dst)
{
    const QString folder = folderOf(dst);
    if (!srcInfo.exists())
        return sameVolume(src, folder);
    if (folder != m_deviceFolder) {
        const EntryInfo f = entryInfo(folder);
        if (!f.isFolder())
            return sameVolume(src, folder);
        m_deviceFolder = folder;
        m_deviceOfFolder = f.device;
    }
    return srcInfo.device == m_deviceOfFolder;
}

TOperationStatus TtrdFileOperations::copyData(const QString &src, QString dst, bool overwrite,
                                              const EntryInfo &srcInfo, bool *collided)
{
    const qint64 listedSize = srcInfo.size;
    FichierDstEnCours = dst;
    auto ensureFolder = [&] {
        const TOperationStatus s = ensureFolderOf(dst);
        FichierDstEnCours = dst;
        return s;
    };

    // Links and fifos are recreated, never followed or read.
    if (srcInfo.kind == EntryKind::Symlink || srcInfo.kind == EntryKind::Fifo) {
        if (const TOperationStatus s = ensureFolder(); s != osPending)
            return s;
        const int err = copySpecial(src, dst, overwrite);
        if (!err) {
            ItemDone(0);
            return osDone;
        }
        if (err == EEXIST && collided) {
            *collided = true;
            return osPending;
        }
        dmTitle = qbText(QStringLiteral("QBUnexpectedError"));
        const TQuestionAnswer a = AskQuestion(
            QStringLiteral("QBOpsTrdErrCreateFile"), dtError,
            withElevationWhereItHelps({btYes, btCancel, btElevate}, err, dst), dst, errorText(err));
        if (a.result == dmmrCancel || a.result == dmmrNone)
            return osErrorCancel;
        if (a.result == dmmrTryElevated)
            return osElevate;
        markSkipped(0);
        return osSkipped;
    }

    FileCopy copy;
    int err = srcInfo.kind == EntryKind::File ? copy.openSource(src) : (srcInfo.exists() ? EINVAL : ENOENT);
    if (err) {
        // A socket or a device has no content to copy (one swapped in for a listed file too).
        const QString reason = err == EINVAL ? qbText(QStringLiteral("QBOpsTrdErrNotRegular")) : errorText(err);
        if (ActOnCannotReadFile != aqConfirmAll) {
            markSkipped(listedSize);
            return osSkipped;
        }
        const TQuestionAnswer a =
            AskQuestion(QStringLiteral("QBOpsTrdErrCantRead"), dtError,
                        withElevationWhereItHelps({btCancel, btIgnore, btIgnoreAll, btElevate}, err, src),
                        pathWithReason(src, reason));
        switch (a.result) {
        case dmmrCancel:
            return osErrorCancel;
        case dmmrTryElevated:
            return osElevate;
        case dmmrIgnoreAll:
            ActOnCannotReadFile = aqConfirmOnce;
            [[fallthrough]];
        default: // an answer the question does not offer never copies from an unopened source
            markSkipped(listedSize);
            return osSkipped;
        }
    }
    VolCurFile = copy.sourceSize();
    if (const TOperationStatus s = ensureFolder(); s != osPending)
        return s;
    if (const TOperationStatus s = settleLeftParts(folderOf(dst)); s != osPending)
        return s;

    err = copy.createPart(dst);
    if (err == ENOENT && !m_knownFolder.isEmpty()) {
        // The folder known to exist has gone meanwhile: made again (or asked about) once.
        m_knownFolder.clear();
        if (const TOperationStatus s = ensureFolder(); s != osPending)
            return s;
        err = copy.createPart(dst);
    }
    if (!err)
        err = copy.reserve();
    if (err == ENOSPC || err == EDQUOT) {
        bool goOn = ActOnNoDiskSpace == aqConfirmOnce;
        if (ActOnNoDiskSpace == aqSilent) {
            markSkipped(VolCurFile);
            return osSkipped;
        }
        if (ActOnNoDiskSpace == aqConfirmAll) {
            dmTitle = qbText(QStringLiteral("QBOpsTrdErrDiskFullTitle"));
            const TQuestionAnswer a = AskQuestion(QStringLiteral("QBOpsTrdErrDiskFullBestEffort"), dtConfirmation,
                                                  {btYes, btCancel, btIgnore, btYesToAll, btIgnoreAll}, src,
                                                  errorText(err));
            switch (a.result) {
            case dmmrCancel:
            case dmmrNone:
                setCancel();
                return osErrorCancel;
            case dmmrIgnoreAll:
                ActOnNoDiskSpace = aqSilent;
                [[fallthrough]];
            case dmmrIgnore:
                markSkipped(VolCurFile);
                return osSkipped;
            case dmmrYesToAll:
                ActOnNoDiskSpace = aqConfirmOnce;
                [[fallthrough]];
            default:
                goOn = true;
            }
        }
        if (!goOn)
            return osErrorCancel;
        // Best effort: try without the reservation (the part file is made if it was not).
        err = copy.hasPart() ? 0 : copy.createPart(dst);
    }
    if (err) {
        dmTitle = qbText(QStringLiteral("QBUnexpectedError"));
        const TQuestionAnswer a = AskQuestion(
            QStringLiteral("QBOpsTrdErrCreateFile"), dtError,
            withElevationWhereItHelps({btYes, btCancel, btElevate}, err, dst), dst, errorText(err));
        if (a.result == dmmrCancel || a.result == dmmrNone)
            return osErrorCancel;
        if (a.result == dmmrTryElevated)
            return osElevate;
        markSkipped(VolCurFile);
        return osSkipped;
    }

    qint64 fileDone = 0, lastReport = 0;
    CurrentFileSize = qMax<qint64>(VolCurFile, 1);
    for (;;) {
        qint64 n = 0;
        err = copy.copyChunk(n);
        if (err || n == 0)
            break;
        fileDone += n;
        VolDone += n;
        if (fileDone - lastReport > 5000000) {
            CurrentFileProgress = fileDone;
            UpdateProgress();
            lastReport = fileDone;
        }
        m_control->waitWhilePaused();
        if (cancelled())
            break;
    }

    auto undoVolume = [&] { VolDone -= fileDone; };
    if (cancelled()) {
        copy.discard(); // never a partial destination; the source is untouched
        undoVolume();
        CurrentFileSize = 1;
        CurrentFileProgress = 0;
        UpdateProgress();
        return osErrorCancel;
    }
    if (!err)
        err = copy.commit(overwrite);
    if (err == EEXIST && collided) {
        copy.discard();
        undoVolume();
        CurrentFileSize = 1;
        CurrentFileProgress = 0;
        *collided = true;
        return osPending;
    }
    if (err) {
        copy.discard();
        // Told on the side it happened: a read (or a source that ended short) with the source,
        // a write or the naming with the destination.
        const bool write = copy.failedSide() == CopySide::Destination;
        const QString reason = copy.sourceShrank() ? qbText(QStringLiteral("QBOpsTrdErrSourceShrank")) : errorText(err);
        dmTitle = qbText(QStringLiteral("QBUnexpectedError"));
        // Said with its reason: after "copy as much as possible", a disk that is full again
        // says so here.
        const TQuestionAnswer a = AskQuestion(
            write ? QStringLiteral("QBOpsTrdErrFileWrite") : QStringLiteral("QBOpsTrdErrFileRead"), dtError,
            withElevationWhereItHelps({btYes, btCancel, btElevate}, err, write ? dst : src),
            pathWithReason(write ? dst : src, reason));
        undoVolume();
        if (a.result == dmmrCancel || a.result == dmmrNone) {
            setCancel();
            return osErrorCancel;
        }
        if (a.result == dmmrTryElevated)
            return osElevate;
        markSkipped(VolCurFile);
        return osSkipped;
    }
    noteNotKept(dst, copy.attributesNotKept());
    // Counted by the size listed: a file that grew or shrank meanwhile keeps the totals true.
    VolDone += listedSize - fileDone;
    ItemDone(0);
    return osDone;
}

TOperationStatus TtrdFileOperations::MoveItem(const QString &src, const QString &dst, bool fast, const EntryInfo *known)
{
    const EntryInfo srcInfo = known ? *known : entryInfo(src);
    if (!fast) {
        dmTitle = qbText(QStringLiteral("QBOpsTrdDeleteSrcFile"));
        const bool may = MayModifyItem(src, &srcInfo);
        dmTitle.clear();
        if (cancelled())
            return osErrorCancel;
        if (!may) {
            // A refused source stays where it is and is not counted as moved.
            markSkipped(srcInfo.size);
            return osSkipped;
        }
    }
    int err = EXDEV;
    if (onSourceVolume(srcInfo, src, dst))
        err = renameNoReplace(src, dst);
    if (err == 0) {
        if (srcInfo.isFolder()) {
            NbDoneFiles += 1;
        } else {
            VolDone += srcInfo.size;
            NbDoneFiles += 1;
        }
        CurrentFileSize = 1;
        CurrentFileProgress = 0;
        UpdateProgress(false);
        return osDone;
    }
    if (fast)
        return osErrorCancel; // left for the full treatment
    if (srcInfo.isFolder())
        return osPending;
    const TOperationStatus copied = CopyFileItem(src, dst, &srcInfo);
    if (copied != osDone || cancelled())
        return copied;
    // The copy is complete and closed under its final name: only now the source goes.
    return DeleteItem(src, false, &srcInfo);
}

void TtrdFileOperations::CreateShortcutItem(const QString &path)
{
    const QString base = fileNameOf(path);
    QString link = joinPath(DestPath, base);
    for (int n = 2; entryInfo(link).exists(); ++n)
        link = joinPath(DestPath, QStringLiteral("%1 (%2)").arg(base).arg(n));
    const int err = makeSymlink(path, link);
    if (err == 0) {
        ItemDone(1);
        return;
    }
    // Each link is tried; the end box names the last that could not be made, and why.
    noteProblem(fillTextPlaces(qbText(QStringLiteral("QBOpsTrdErrCreateFile")),
                               {displayFileName(link), errorText(err)}));
    markSkipped(1);
}

void TtrdFileOperations::LaunchElevatedOperation()
{
    m_control->bAskedForElevation = true;
    const QString file = writeOperationCommandFile(OperationKind, arrFileList);
    // The digest is taken from the content as this process made it, never read back from the disk.
    const QString digest = operationCommandDigest(encodeOperationCommandFile(OperationKind, arrFileList));
    if (file.isEmpty() || !elevatedStarter()(file, digest)) {
        // Told to the user; nothing is left behind for a copy that will never run.
        if (!file.isEmpty())
            QFile::remove(file);
        m_control->bAskedForElevation = false;
        m_control->anyFailure = true;
        AskQuestion(QStringLiteral("QBErrOperFailedRetry"), dtError, {btOK});
        setCancel();
    }
}

void TtrdFileOperations::RunCommandFile(const QString &path)
{
    ResetCounters();
    TOperationKind kind = okCopy;
    QList<TOperationItem> items;
    bool changed = false;
    const bool valid = readOperationCommandFile(path, CmdFileDigest, kind, items, nullptr, &changed);
    NbDoneFiles = VolDone = 0;
    arrFileList.clear();
    if (!valid) {
        dmTitle = qbText(QStringLiteral("QBUnexpectedError"));
        AskQuestion(changed ? QStringLiteral("QBErrOperFileChanged") : QStringLiteral("QBErrOperFailedRetry"), dtError,
                    {btOK});
        m_control->anyFailure = true;
        return;
    }
    OperationKind = kind;
    ResetCounters();
    arrFileList = items;
    for (const TOperationItem &item : std::as_const(items))
        VolTotal += item.Size;
    NbTotFiles = arrFileList.size();
    ProcessItems();
}

} // namespace qb
