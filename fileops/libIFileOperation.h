// SPDX-License-Identifier: GPL-3.0-or-later
// The batch of file operations that callers queue and then perform in one go, run by this
// program's own engine and the Trash: copies and moves into a folder (made when missing),
// deletions to the Trash or for good, renames and new items. The Trash is a place of its own:
// a copy or move into it recycles, an item in it is deleted with its record, and a move out of
// it restores. Every item queued is either done or reported; none is dropped without a word.
#pragma once

#include "fileops/frmFileOperationsProgress.h"
#include "platform/ItemIdList.h"
#include "platform/ShellTypes.h"

#include <QList>
#include <QString>

#include <memory>

namespace qb
{

class TtrdFileOperations;
struct TrashEntry;

// The find data a destination that does not exist yet stands on: a folder, all else zero.
class TFileSystemBindData
{
public:
    HRESULT SetFindData(const WIN32_FIND_DATAW &data)
    {
        m_data = data;
        return S_OK;
    }
    HRESULT GetFindData(WIN32_FIND_DATAW &data) const
    {
        data = m_data;
        return S_OK;
    }

private:
    WIN32_FIND_DATAW m_data;
};

class TFileOperation
{
public:
    // The questions go to `answerer`; with `control` the work shows in that operation's
    // progress window and follows its pause and cancel.
    explicit TFileOperation(IOperationAnswerer *answerer = nullptr,
                            std::shared_ptr<TOperationControl> control = {});

    bool AllowUndo = true; // deletions go to the Trash
    bool FilesOnly = false; // a folder queued is left as it is, and reported
    bool NoConfirmation = false; // every confirmation is answered "yes"
    bool NoErrorUI = false; // an item that fails is passed over without a question (and counted failed)
    bool RenameOnCollision = false; // a name taken at the destination gives the item a free numbered name
    bool Silent = false; // no progress shows (questions still do)
    bool WantNukeWarning = true; // asked before deleting for good on a volume without Trash
    bool ShowElevationPrompt = true; // errors offer to try again elevated

    // Each answers S_OK when queued, or why the item cannot be (it is then not queued, and the
    // caller reports it). `DestinationItem` is a folder path or the Trash's parsing name. Items
    // keep their names: CopyName is not used.
    HRESULT AddCopyItemToQueue(const QString &SourceItem, const QString &DestinationItem,
                               const QString &CopyName = {});
    HRESULT AddCopyItemPIDLToQueue(const PIDL &SourceItem, const QString &DestinationItem,
                                   const QString &CopyName = {});
    HRESULT AddMoveItemToQueue(const QString &SourceItem, const QString &DestinationItem,
                               const QString &CopyName = {});
    HRESULT AddMoveItemPIDLToQueue(const PIDL &SourceItem, const QString &DestinationItem,
                                   const QString &CopyName = {});
    HRESULT AddDeleteItemToQueue(const QString &SourceItem);
    HRESULT AddDeleteItemPIDLToQueue(const PIDL &SourceItem);
    // A new empty file (or folder, with FILE_ATTRIBUTE_DIRECTORY), or a copy of TemplateName.
    HRESULT AddNewItemToQueue(const QString &DestinationFolder, const QString &aName, quint32 FileAttributes,
                              const QString &TemplateName = {});
    HRESULT AddRenameItemToQueue(const QString &SourceItem, const QString &NewName);
    HRESULT AddRenameItemPIDLToQueue(const PIDL &SourceItem, const QString &NewName);
    void ClearQueue() { m_queue.clear(); }
    int queuedCount() const { return int(m_queue.size()); }

    // Runs the queue in order on the calling thread; S_OK when every item was done, E_ABORT
    // when the user cancelled, E_FAIL when an item failed or was skipped.
    HRESULT PerformOperationsInQueue();
    bool GetAnyOperationsAborted() const { return m_aborted; }

    // Nothing when `Folder` exists; else the bind data of a folder to be made.
    static std::unique_ptr<TFileSystemBindData> GetDestinationBindContext(const QString &Folder);

private:
    enum class Step { Copy, Move, Delete, NewItem, Rename };
    struct Queued {
        Step step;
        QString source;
        QString destination;
        quint32 attributes = 0;
    };
    HRESULT queue(Step step, const QString &source, const QString &destination, quint32 attributes = 0);
    // Runs queue entries [from, to) of one step and destination through the engine.
    bool runThroughEngine(int from, int to);
    // An item of the Trash deleted for good, with its record.
    bool removeFromTrash(const Queued &item, const TrashEntry &entry);
    // A move out of the Trash put back by a rename; false leaves it to the engine (another
    // volume, or a name taken there, which the engine asks about).
    bool restoredInPlace(const Queued &item, const TrashEntry &entry);
    bool runNewItem(const Queued &item);
    bool runRename(const Queued &item);
    bool report(const QString &key, const QString &path, const QString &why);

    IOperationAnswerer *m_answerer;
    std::shared_ptr<TOperationControl> m_control;
    QList<Queued> m_queue;
    bool m_aborted = false;
    bool m_failed = false;
};

constexpr HRESULT E_ABORT = HRESULT(0x80004004u);

// The engine choice "system" of the file-operation thread: its items through TFileOperation,
// questions and progress in the thread's own window. Shortcuts stay with the own engine.
void ExecuteThroughIFileOperation(TtrdFileOperations &thread);

} // namespace qb
