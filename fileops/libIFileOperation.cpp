// SPDX-License-Identifier: GPL-3.0-or-later
// Queued file operations run by the own engine and the Trash (see libIFileOperation.h).
#include "fileops/libIFileOperation.h"

#include "common/libQBPIDLFcts.h"
#include "fileops/trdFileOperations.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QDir>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb
{

namespace
{

const CatalogueTexts libIFileOperationTexts{
    {"QBOpsTrdErrCantRead", "Unable to read\r\n%s"},
    {"QBOpsTrdErrSystemMessage", "System error message: %s"},
    {"QBOpsTrdErrFileDelete", "Cannot delete the file\r\n%s\r\nContinue?"},
    {"QBOpsTrdErrCreateFile", "Cannot create file %s\r\nSystem error message: %s\r\nContinue?"},
    {"QBOpsFilesOnlyFolder", "%s is a folder, and only files were to be handled: it is left as it is.\r\nContinue?"},
};

// A name for `path` that is free in its folder: "name (2).ext", "name (3).ext", ...
QString freeNumberedName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = folder + stem + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!pathExists(candidate))
            return candidate;
    }
}

// Stands between the engine and whoever answers its questions, to apply the batch's options:
// a name taken is answered with a new free name, errors are passed over without a question,
// and no answer offers to try again elevated.
class OptionsAnswerer : public IOperationAnswerer
{
public:
    OptionsAnswerer(IOperationAnswerer *user, bool renameOnCollision, bool noErrorUI, bool elevation)
        : m_user(user), m_rename(renameOnCollision), m_noErrorUI(noErrorUI), m_elevation(elevation)
    {
    }
    TQuestionAnswer ask(const TOperationQuestion &question) override
    {
        if (m_rename && question.buttons.contains(btRename) && !question.fileToRename.isEmpty())
            return {dmmrRename, freeNumberedName(question.fileToRename)};
        if (m_noErrorUI && question.type == dtError) {
            // Passed over as the user's "continue" would: the item is left and counted failed.
            for (const auto &[button, result] : {std::pair{btIgnore, dmmrIgnore}, std::pair{btYes, dmmrYes},
                                                 std::pair{btOK, dmmrOK}})
                if (question.buttons.contains(button))
                    return {result, {}};
            return {dmmrCancel, {}};
        }
        TOperationQuestion asked = question;
        if (!m_elevation)
            asked.buttons.remove(btElevate);
        if (!m_user)
            return {};
        TQuestionAnswer answer = m_user->ask(asked);
        if (!m_elevation && answer.result == dmmrTryElevated)
            answer.result = dmmrCancel;
        return answer;
    }

private:
    IOperationAnswerer *m_user;
    bool m_rename, m_noErrorUI, m_elevation;
};

QString withoutSlashAtEnd(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The Trash as a destination: its parsing name, or one of its folders on disk.
bool isTrashDestination(const QString &destination)
{
    if (destination.startsWith(RecycleBinParsingName))
        return true;
    const QString d = withoutSlashAtEnd(destination);
    static const QString filesSub = QStringLiteral("/files");
    return Trash::isTrashDir(d) || (d.endsWith(filesSub) && Trash::isTrashDir(d.chopped(filesSub.size())));
}

// The record of an item that lies in a trash (its top level only).
bool trashEntryOf(const QString &path, TrashEntry &entry)
{
    return path.startsWith(u'/') && Trash::entryOf(withoutSlashAtEnd(path), entry);
}

} // namespace

TFileOperation::TFileOperation(IOperationAnswerer *answerer, std::shared_ptr<TOperationControl> control)
    : m_answerer(answerer), m_control(std::move(control))
{
}

HRESULT TFileOperation::queue(Step step, const QString &source, const QString &destination,
                              quint32 attributes)
{
    // Only items on disk can be handled here; a virtual item is refused to the caller, who says so.
    if (step != Step::NewItem && (!source.startsWith(u'/') || !pathExists(source)))
        return source.startsWith(u'/') ? E_FILE_NOT_FOUND : E_INVALIDARG;
    if ((step == Step::Copy || step == Step::Move) && !destination.startsWith(u'/') &&
        !isTrashDestination(destination))
        return E_INVALIDARG;
    m_queue.append({step, withoutSlashAtEnd(source), destination, attributes});
    return S_OK;
}

HRESULT TFileOperation::AddCopyItemToQueue(const QString &SourceItem, const QString &DestinationItem,
                                           const QString &)
{
    return queue(Step::Copy, SourceItem, DestinationItem);
}

HRESULT TFileOperation::AddCopyItemPIDLToQueue(const PIDL &SourceItem, const QString &DestinationItem,
                                               const QString &)
{
    return queue(Step::Copy, GetPIDLParsingName(SourceItem), DestinationItem);
}

HRESULT TFileOperation::AddMoveItemToQueue(const QString &SourceItem, const QString &DestinationItem,
                                           const QString &)
{
    return queue(Step::Move, SourceItem, DestinationItem);
}

HRESULT TFileOperation::AddMoveItemPIDLToQueue(const PIDL &SourceItem, const QString &DestinationItem,
                                               const QString &)
{
    return queue(Step::Move, GetPIDLParsingName(SourceItem), DestinationItem);
}

HRESULT TFileOperation::AddDeleteItemToQueue(const QString &SourceItem)
{
    return queue(Step::Delete, SourceItem, {});
}

HRESULT TFileOperation::AddDeleteItemPIDLToQueue(const PIDL &SourceItem)
{
    return queue(Step::Delete, GetPIDLParsingName(SourceItem), {});
}

HRESULT TFileOperation::AddNewItemToQueue(const QString &DestinationFolder, const QString &aName,
                                          quint32 FileAttributes, const QString &TemplateName)
{
    if (!DestinationFolder.startsWith(u'/') || aName.isEmpty() || aName.contains(u'/') ||
        aName == QLatin1String(".") || aName == QLatin1String(".."))
        return E_INVALIDARG;
    Queued item{Step::NewItem, TemplateName, withoutSlashAtEnd(DestinationFolder) + u'/' + aName,
                FileAttributes};
    if (!TemplateName.isEmpty() && !isFilePath(TemplateName))
        return E_FILE_NOT_FOUND;
    m_queue.append(item);
    return S_OK;
}

HRESULT TFileOperation::AddRenameItemToQueue(const QString &SourceItem, const QString &NewName)
{
    if (NewName.isEmpty() || NewName.contains(u'/') || NewName == QLatin1String(".") ||
        NewName == QLatin1String(".."))
        return E_INVALID_NAME;
    return queue(Step::Rename, SourceItem, NewName);
}

HRESULT TFileOperation::AddRenameItemPIDLToQueue(const PIDL &SourceItem, const QString &NewName)
{
    return AddRenameItemToQueue(GetPIDLParsingName(SourceItem), NewName);
}

std::unique_ptr<TFileSystemBindData> TFileOperation::GetDestinationBindContext(const QString &Folder)
{
    if (isFolderPath(Folder))
        return nullptr;
    auto data = std::make_unique<TFileSystemBindData>();
    WIN32_FIND_DATAW find;
    find.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    data->SetFindData(find);
    return data;
}

bool TFileOperation::report(const QString &key, const QString &path, const QString &why)
{
    m_failed = true;
    TOperationQuestion q;
    q.key = key;
    q.type = dtError;
    q.buttons = {btYes, btCancel};
    // The item fills the first "%s", the system's reason a second one; a text without a place
    // for the reason says it below the item.
    const QString text = qbText(key);
    q.text = text.count(QLatin1String("%s")) < 2 && !why.isEmpty() ? fillTextPlaces(text, {pathWithReason(path, why)})
                                                                  : fillTextPlaces(text, {path, why});
    q.log = why;
    if (m_control) // the end box says it again, asked or not
        m_control->noteProblem(problemLine(q.text));
    if (!m_answerer || NoErrorUI)
        return true;
    const TQuestionAnswer a = m_answerer->ask(q);
    if (a.result == dmmrYes || a.result == dmmrOK || a.result == dmmrIgnore)
        return true;
    m_aborted = true;
    return false;
}

HRESULT TFileOperation::PerformOperationsInQueue()
{
    m_aborted = m_failed = false;
    for (int i = 0; i < m_queue.size() && !m_aborted;) {
        const Queued &first = m_queue.at(i);
        int end = i + 1;
        if (first.step == Step::NewItem) {
            runNewItem(first);
        } else if (first.step == Step::Rename) {
            runRename(first);
        } else {
            // Consecutive items of one kind into one place go through the engine together.
            while (end < m_queue.size() && m_queue.at(end).step == first.step &&
                   m_queue.at(end).destination == first.destination)
                ++end;
            runThroughEngine(i, end);
        }
        i = end;
        if (m_control && m_control->bCancel)
            m_aborted = true;
    }
    return m_aborted ? E_ABORT : (m_failed ? E_FAIL : S_OK);
}

bool TFileOperation::removeFromTrash(const Queued &item, const TrashEntry &entry)
{
    QString why;
    const HRESULT hr = Trash::remove(entry, &why); // the item and its record, for good
    if (SUCCEEDED(hr))
        return true;
    return report(QStringLiteral("QBOpsTrdErrFileDelete"), displayFileName(item.source),
                  why.isEmpty() ? hresultText(hr) : why);
}

bool TFileOperation::restoredInPlace(const Queued &item, const TrashEntry &entry)
{
    const QString target = withoutSlashAtEnd(item.destination) + u'/' + entry.originalName();
    QString why;
    const HRESULT hr = Trash::restore(entry, &why, target);
    if (SUCCEEDED(hr))
        return true;
    // A place the user picked that the record's way back would not take (another user's
    // folder): moved there as any item the user moves.
    if (hr == E_FILE_EXISTS || hr == hresultFromErrno(EXDEV) || hr == Trash::E_FOREIGN_WAY)
        return false;
    report(QStringLiteral("QBOpsTrdErrCreateFile"), displayFileName(target), why.isEmpty() ? hresultText(hr) : why);
    return true;
}

bool TFileOperation::runThroughEngine(int from, int to)
{
    const Queued &first = m_queue.at(from);
    const bool intoTrash =
        (first.step == Step::Copy || first.step == Step::Move) && isTrashDestination(first.destination);
    QStringList paths;
    QHash<QString, QString> names;  // items of the Trash go out under the names they had
    QList<TrashEntry> movedOut;     // their records go once the engine has moved them
    for (int i = from; i < to && !m_aborted; ++i) {
        const Queued &item = m_queue.at(i);
        if (FilesOnly && fileprim::entryInfo(item.source).isFolder()) {
            report(QStringLiteral("QBOpsFilesOnlyFolder"), displayFileName(item.source), {});
            continue;
        }
        TrashEntry entry;
        if (trashEntryOf(item.source, entry)) {
            if (intoTrash)
                continue; // already in the Trash
            if (item.step == Step::Delete) {
                removeFromTrash(item, entry);
                continue;
            }
            if (item.step == Step::Move && restoredInPlace(item, entry))
                continue;
            names.insert(item.source, entry.originalName());
            if (item.step == Step::Move)
                movedOut << entry;
        }
        paths << item.source;
    }
    if (paths.isEmpty() || m_aborted)
        return !m_aborted;

    TOperationKind kind = okCopy;
    if (intoTrash || (first.step == Step::Delete && AllowUndo))
        kind = okRecycle;
    else if (first.step == Step::Delete)
        kind = okKill;
    else if (first.step == Step::Move)
        kind = okMove;
    if ((kind == okCopy || kind == okMove) && GetDestinationBindContext(first.destination)) {
        int err = 0;
        const fileprim::MakeFolderResult made = fileprim::makeFolders(first.destination, &err);
        if (made != fileprim::MakeFolderResult::Created && made != fileprim::MakeFolderResult::Existed)
            return report(QStringLiteral("QBOpsTrdErrCreateFile"), first.destination,
                          fileprim::errorText(err ? err : ENOTDIR));
    }

    TtrdFileOperations engine(true, false);
    if (m_control && !Silent) {
        engine.shareControl(m_control);
    } else if (m_control) {
        // No progress shows; a cancel of the operation still stops the batch at its next step.
        engine.control()->onPublished = [outer = m_control, own = engine.control().get()](const TOperationProgress &) {
            if (outer->bCancel)
                own->cancel();
        };
    }
    OptionsAnswerer answerer(m_answerer, RenameOnCollision, NoErrorUI, ShowElevationPrompt);
    engine.setAnswerer(&answerer);
    engine.OperationKind = kind;
    engine.ListPaths = paths;
    engine.DestNameOf = names;
    if (kind == okCopy || kind == okMove)
        engine.DestPath = first.destination;
    if (NoConfirmation) {
        for (TActionOnQuestion *act : {&engine.ActOnReadOnly, &engine.ActOnSystemHidden,
                                       &engine.ActOnExistingDestination, &engine.ActOnDirNotEmpty})
            *act = aqConfirmOnce;
    }
    if (!WantNukeWarning || NoConfirmation)
        engine.ActOnNukeOnDelete = aqConfirmOnce;
    engine.Execute();
    for (const TrashEntry &entry : std::as_const(movedOut))
        if (!pathExists(entry.trashedPath()))
            Trash::forgetRecord(entry);
    const auto control = engine.control();
    // Shared with the operation that runs this batch: it is over only when all batches are.
    if (m_control)
        control->EveryOpAreDone = false;
    if (control->bCancel)
        m_aborted = true;
    if (control->anyFailure || engine.NbSkipped > 0)
        m_failed = true;
    return !m_aborted;
}

bool TFileOperation::runNewItem(const Queued &item)
{
    const QByteArray path = fileNameToBytes(item.destination);
    int err = 0;
    if (item.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (::mkdir(path.constData(), 0777) != 0)
            err = errno;
    } else if (!item.source.isEmpty()) {
        // From a template: the engine's copy never leaves a partial file under the name.
        fileprim::FileCopy copy;
        err = copy.openSource(item.source);
        if (!err)
            err = copy.createPart(item.destination);
        for (qint64 n = 1; !err && n > 0;)
            err = copy.copyChunk(n);
        if (!err)
            err = copy.commit(false);
    } else {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            err = errno;
        else
            ::close(fd);
    }
    if (!err)
        return true;
    return report(QStringLiteral("QBOpsTrdErrCreateFile"), displayFileName(item.destination),
                  fileprim::errorText(err));
}

bool TFileOperation::runRename(const Queued &item)
{
    const QString folder = item.source.left(item.source.lastIndexOf(u'/'));
    const QString target = (folder.isEmpty() ? QString() : folder) + u'/' + item.destination;
    const int err = renameNoReplace(item.source, target);
    if (!err)
        return true;
    return report(QStringLiteral("QBOpsTrdErrCreateFile"), displayFileName(target), fileprim::errorText(err));
}

void ExecuteThroughIFileOperation(TtrdFileOperations &thread)
{
    if (thread.OperationKind == okCreateShortcut) {
        // Links are made by the own engine, whichever engine was asked for.
        thread.UseSystemForFileOperationsForVistaUp = thread.UseSystemClipboard = false;
        thread.Execute();
        return;
    }
    const auto control = thread.control();
    TFileOperation operation(thread.answerer(), control);
    if (thread.OperationKind == okKill)
        operation.AllowUndo = false;
    const QString destination = !thread.DestPath.isEmpty() ? thread.DestPath : thread.DestPathPIDL;
    // Given as parsing names, the items replace the paths.
    const QStringList items = thread.ListFullPIDLs.isEmpty() ? thread.ListPaths : thread.ListFullPIDLs;
    bool skipUnreadable = false; // "ignore all": the other items that are gone are left without a word
    for (const QString &item : items) {
        HRESULT hr = E_INVALIDARG;
        switch (thread.OperationKind) {
        case okCopy:
            hr = operation.AddCopyItemToQueue(item, destination);
            break;
        case okMove:
            hr = operation.AddMoveItemToQueue(item, destination);
            break;
        default:
            hr = operation.AddDeleteItemToQueue(item);
            break;
        }
        if (FAILED(hr)) {
            // Not an item on disk (it vanished, or is no item at all): said, never left out in
            // silence, unless the user chose to leave all such items.
            control->anyFailure = true;
            IOperationAnswerer *answerer = thread.answerer();
            if (skipUnreadable || !answerer)
                continue;
            TOperationQuestion q;
            q.key = QStringLiteral("QBOpsTrdErrCantRead");
            q.type = dtError;
            q.buttons = {btCancel, btIgnore, btIgnoreAll};
            q.text = qbText(q.key).replace(QLatin1String("%s"),
                                           displayFileName(item) + u'\n' +
                                               qbText(QStringLiteral("QBOpsTrdErrSystemMessage"))
                                                   .replace(QLatin1String("%s"), hresultText(hr)));
            q.log = hresultText(hr);
            control->noteProblem(problemLine(q.text));
            const TQuestionAnswer a = answerer->ask(q);
            if (a.result == dmmrCancel) {
                control->cancel();
                return;
            }
            skipUnreadable = a.result == dmmrIgnoreAll;
        }
    }
    if (operation.queuedCount() == 0)
        return;
    const HRESULT hr = operation.PerformOperationsInQueue();
    if (hr == E_ABORT || operation.GetAnyOperationsAborted())
        control->bCancel = true;
    else if (FAILED(hr))
        control->anyFailure = true;
}

} // namespace qb
