// SPDX-License-Identifier: GPL-3.0-or-later
// The file-operation thread and its own engine: copy, move, recycle, delete permanently and
// link a list of items, asking the user on every collision or failure, with "to all" answers
// kept in the thread's fields. A copy writes to a hidden part file and takes the destination's
// name only when complete; a source is removed only after its copy is complete and closed.
#pragma once

#include "fileops/frmFileOperationsProgress.h"
#include "platform/FileOpPrimitives.h"
#include "platform/ItemIdList.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qb {

// Ordinals are written into the elevation command file: keep the order.
enum TOperationKind : int { okCopy, okMove, okRecycle, okKill, okCreateShortcut };
enum TActionOnQuestion : int { aqSilent, aqConfirmOnce, aqConfirmAll };
enum TOperationStatus : int { osPending, osErrorCancel, osElevate, osDone, osElevateDelSrc, osSkipped };

struct TOperationItem {
    QString SrcItem;
    QString DstItem;
    qint64 Size = 0;
    TOperationStatus OperationStatus = osPending;
    // The listing saw a regular file of this Size: a copy need not look at it again before it
    // opens it (opening checks it is still one). A hint, not part of the item.
    bool ListedAsFile = false;
    // For a deletion: the kind the listing saw, and the permission bits where it read them (-1
    // where not), so that the entry is not looked at again before it is removed. A hint too.
    fileprim::EntryKind ListedKind = fileprim::EntryKind::None;
    qint32 ListedMode = -1;
    bool operator==(const TOperationItem &o) const
    {
        return SrcItem == o.SrcItem && DstItem == o.DstItem && Size == o.Size && OperationStatus == o.OperationStatus;
    }
};

} // namespace qb

// The work list of a big tree grows by the ten thousand: its items move as bytes when it grows.
Q_DECLARE_TYPEINFO(qb::TOperationItem, Q_RELOCATABLE_TYPE);

namespace qb {

class TCopyAhead;

// A path named in a question with the system's reason on the line below: the questions whose
// texts have no place of their own for it still say why.
QString pathWithReason(const QString &path, const QString &reason);
// `buttons` with "Try Elevated" only where administrator rights could change the system's
// answer `error` on `path` (not for a full disk, a read-only volume, an immutable item, nor
// for a process that has those rights already).
TBtnTypes withElevationWhereItHelps(TBtnTypes buttons, int error, const QString &path);
// A failure's text as the end box tells it again: on one line, without its question.
QString problemLine(const QString &text);

class TtrdFileOperations : public TThreadWithDesktopAlert
{
    Q_OBJECT
public:
    // Without a progress window the questions go to the answerer given with setAnswerer().
    explicit TtrdFileOperations(bool CreateSuspended = true, bool withProgressWindow = true);
    ~TtrdFileOperations() override;

    // Filled by the caller before Resume().
    TOperationKind OperationKind = okCopy;
    QStringList ListPaths;
    bool SrcAndDstPopulatedByCaller = false;
    QStringList ListFullPIDLs;        // items given as shell parsing names (see libIFileOperation)
    QStringList ListPIDLsForShortCut; // items to link; empty entries are skipped
    QString DestPath;
    QString DestPathPIDL;             // the destination as a shell parsing name, when not a path
    // The name an item of ListPaths takes in DestPath, by its path; the others keep their own
    // (an item of the Trash goes back under the name it had).
    QHash<QString, QString> DestNameOf;
    std::function<void()> ActionToPerformAtTerminate;
    bool UseSystemForFileOperationsForVistaUp = false;
    bool UseSystemClipboard = false;
    bool UseCmdFile = false;
    QString CmdFile;
    QString CmdFileDigest; // the digest the replayed content must have

    TActionOnQuestion ActOnReadOnly = aqConfirmAll;
    TActionOnQuestion ActOnSystemHidden = aqConfirmAll;
    TActionOnQuestion ActOnExistingDestination = aqConfirmAll;
    TActionOnQuestion ActOnNoDiskSpace = aqConfirmAll;
    TActionOnQuestion ActOnCannotDelete = aqConfirmAll;
    TActionOnQuestion ActOnDirNotEmpty = aqConfirmAll;
    TActionOnQuestion ActOnCannotReadFile = aqConfirmAll;
    TActionOnQuestion ActOnNukeOnDelete = aqConfirmAll;
    bool ProgressOnTop = false;

    // The items as the namespace gives them: file-system items go to ListPaths by their paths,
    // the others to ListFullPIDLs by their parsing names (which the shell path takes).
    void setItemPIDLs(const QList<PIDL> &items);
    // The destination as a PIDL: DestPathPIDL gets its parsing name, and DestPath its path when
    // it is a file-system folder.
    void setDestPathPIDL(const PIDL &destination);

    // The folder that relative names refer to; only an existing folder is taken. The process's
    // current directory is left alone (other threads rely on it).
    void SetCurDir(const QString &Value);
    QString CurDir() const { return m_curDir; }

    bool EveryOpAreDone() const { return m_control->EveryOpAreDone; }
    void setAnswerer(IOperationAnswerer *answerer) { m_answerer = answerer; }
    IOperationAnswerer *answerer() const { return m_answerer; }
    TfrmFileOpProgr *progressWindow() const { return FfrmFileOpProg; }
    void Resume();

    // The thread body; tests call it directly on their own thread.
    void Execute();

    QString operationEndKey() const override;

    // The work list and counters, readable once the work is over.
    QList<TOperationItem> arrFileList;
    qint64 NbTotFiles = 0;
    qint64 NbDoneFiles = 0;
    qint64 VolTotal = 0;
    qint64 VolDone = 0;
    qint64 NbSkipped = 0;

    // Starts the elevated copy for the command file written by LaunchElevatedOperation();
    // answers whether it could be started. Replaceable for tests.
    static std::function<bool(const QString &cmdFile, const QString &digest)> &elevatedStarter();
    // Whether a volume can take deleted items into a trash. Replaceable for tests.
    static std::function<bool(const QString &path)> &trashAvailable();
    // Whether `path` lies on a network mount (the free-space question is for local volumes).
    // Replaceable for tests.
    static std::function<bool(const QString &path)> &onNetworkMount();

    // Steps the other units use.
    TQuestionAnswer AskQuestion(const QString &key, TDlgType type, TBtnTypes buttons,
                                const QString &arg1 = {}, const QString &arg2 = {},
                                const QString &fileToRename = {});
    void RunCommandFile(const QString &path);
    void ProcessItems();
    void ResetCounters();
    void LaunchElevatedOperation();

protected:
    void run() override;

private:
    bool cancelled() const { return m_control->bCancel; }
    void setCancel() { m_control->bCancel = true; }
    // Publishes the counters; unless forced, at most every 100 ms (the window reads them twice a
    // second, and an item of a few bytes must not pay for a publication).
    void UpdateProgress(bool force = true);
    void ItemDone(qint64 size);
    void markSkipped(qint64 size);
    // Keeps the failure `text` tells (its question left out) for the end box.
    void noteProblem(const QString &text)
    {
        m_lastProblem = problemLine(text);
        m_problemUntold = true;
    }
    // An item left out: counted, and named for the end box by the failure told of it (or by its
    // name when none was).
    void noteSkipped(const QString &item);
    bool CheckDestination();
    void GatherItems();
    void GatherFolder(const QString &folder);
    // Where a top-level item of ListPaths goes.
    QString destinationOf(const QString &src) const;
    // A folder that cannot be listed while gathering: asked about; osPending means try again,
    // osSkipped leave it out, osErrorCancel stop.
    TOperationStatus unreadableFolder(const QString &folder, int error);
    bool checkDiskSpace();
    bool refusedIntoItself(const QString &src, const QString &dst);
    int EnsureDestinationFolder(const QString &folder, QString &used);
    void ReplaceDestinationFolder(QString oldFolder, QString newFolder, int from);
    // Makes sure the folder of a name the user typed exists; when that folder had to take another
    // name, the file follows it into there. osPending means go on.
    TOperationStatus ensureFolderOfRenamed(QString &dst);
    // The steps take the source's facts when the caller has just read them (one lstat per item).
    // In a folder this operation made, the destination is taken to be free without a look; a
    // name taken after all (the no-replace naming refuses it) sends the item through the check.
    TOperationStatus CopyFileItem(const QString &src, QString dst, const fileprim::EntryInfo *known = nullptr,
                                  bool checkDestination = false);
    TOperationStatus copyData(const QString &src, QString dst, bool overwrite,
                              const fileprim::EntryInfo &srcInfo, bool *collided = nullptr);
    TOperationStatus MoveItem(const QString &src, const QString &dst, bool fast,
                              const fileprim::EntryInfo *known = nullptr);
    TOperationStatus RecycleItem(const QString &path, bool fast);
    TOperationStatus DeleteItem(const QString &path, bool counted, const fileprim::EntryInfo *known = nullptr);
    bool MayModifyItem(const QString &path, const fileprim::EntryInfo *known = nullptr);
    // A file of a deletion that MayModifyItem would let go without asking, as listed.
    bool removableWithoutQuestion(const TOperationItem &item) const;
    // Whether `dst` lies on the source's volume; the destination folder's device is remembered.
    bool onSourceVolume(const fileprim::EntryInfo &srcInfo, const QString &src, const QString &dst);
    // Makes sure the folder of `dst` exists (asked only when it must be made). When the user
    // gives the folder another name, `dst` and the later items of that folder follow it.
    TOperationStatus ensureFolderOf(QString &dst);
    // Before the first copy into a folder this operation did not make: the part files that a
    // copy which never ended left there go, and a whole copy left inside an overwrite is put to
    // the user. osPending means go on.
    TOperationStatus settleLeftParts(const QString &folder);
    // Hands the rest of the list to the elevated copy, once per operation.
    void handOverToElevated();
    void CreateShortcutItem(const QString &path);
    bool volumeDeletesPermanently(const QString &path);
    bool sameItem(const QString &a, const QString &b) const;
    void finishFolders();
    // What a copy's destination did not take of its source's access lists and extended
    // attributes: kept for the end, which tells the first and counts the others.
    void noteNotKept(const QString &dst, const fileprim::AttributesNotKept &notKept);
    void tellNotKept();
    void ExecuteThroughShell();

    TfrmFileOpProgr *FfrmFileOpProg = nullptr;
    IOperationAnswerer *m_answerer = nullptr;
    QString m_curDir;
    QString sOperation;
    QString FichierSrcEnCours;
    QString FichierDstEnCours;
    qint64 VolCurFile = 0;
    qint64 CurrentFileSize = 1;
    qint64 CurrentFileProgress = 0;
    QString dmTitle;
    QStringList arrDirListToDel;
    // (destination, the source's metadata read when the folder was made): applied at the end,
    // when a move has already removed the source.
    QList<QPair<QString, fileprim::EntryMetadata>> m_foldersMade;
    int m_currentIndex = -1;           // the item ProcessItems works on
    bool m_handedOver = false;         // the elevated copy has been started for this list
    QString RepertoireParent;
    QString m_topDestination;          // where RepertoireParent goes
    QHash<QString, bool> m_trashByVolume;
    QSet<QString> m_foldersMadeHere;   // destination folders this operation created
    QString m_knownFolder;             // the last destination folder seen to exist
    QSet<QString> m_partsLookedAt;     // destination folders cleared of left part files
    fileprim::FolderRemover m_remover; // deletions, by name in a held folder
    std::unique_ptr<TCopyAhead> m_ahead; // the helpers of the item loop, while it runs
    qint64 m_fastPassDone = 0;         // top-level items done whole before the gathering
    qint64 m_foldersLeftToRemove = 0;  // folders of a deletion counted, and not removed yet
    qint64 m_ungathered = 0;           // top-level items a cancel left unlisted
    qint64 m_spaceNeeded = 0;          // what the copies gathered take on a disk (holes kept)
    QString m_lastProblem;             // the last failure put to the user
    bool m_problemUntold = false;      // m_lastProblem is not yet among m_notDone
    QStringList m_notDone;             // the first items left out, for the end box
    QString m_firstNotKept;            // the first copy that lost attributes (noteNotKept)
    qint64 m_notKeptCount = 0;
    // Answers given "to all" to questions that have no such rule of their own, by question.
    QHash<QString, TDlgMessModalResult> m_answerForAll;
    QString m_deviceFolder;            // the last destination folder whose device was read
    quint64 m_deviceOfFolder = 0;
    qint64 m_lastPublishMs = 0;
};

} // namespace qb
