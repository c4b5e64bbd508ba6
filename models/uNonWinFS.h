// SPDX-License-Identifier: GPL-3.0-or-later
// Archives (and, later, FTP servers) shown as folders: the interface every such back-end serves
// (TBaseNonWinFS), the container of item records with the folder tree derived from flat paths
// (TArcBaseNonWinFS), the operation thread (TTrdNonFS), and the 7-Zip archive back-end
// (TArcSevenZipNonWinFS) with its type detection, extraction, creation and in-place changes.
//
// Paths inside a container use "/" only: "\" and ":" are ordinary name characters there.
#pragma once

#include "common/clsQBShellItem.h"
#include "common/frmConfirmationdlg.h"
#include "fileops/frmFileOperationsProgress.h"
#include "models/ArchiveEngineGaps.h"
#include "models/ArchivePathIndex.h"
#include "models/TarExtendedHeader.h"
#include "models/sevenzip.h"
#include "platform/ExtendedAttributes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qb::fileprim
{
class FileReplaceLock;
} // namespace qb::fileprim

namespace qb::contained
{
class ContainedFolder;
class PartFile;
} // namespace qb::contained

namespace qb
{

enum TNonWinFSType { nwtNone, nwtARCWCX, nwtARCQBX, nwtFTP };

enum TArchiveType {
    atUnk,
    atRar,
    atZip,
    at7z,
    atZ,
    atTar,
    atCab,
    atArj,
    atLzh,
    atGz,
    atBz2,
    atIso,
    atChm,
    atDeb,
    atRpm,
    atCpio,
    atNsis,
    atWim,
    atComp,
    atLzma,
    atPe,
    atElf,
    atMach_O,
    atUdf,
    atXar,
    atMub,
    atHfs,
    atDmg,
    atBkf,
    atSplit,
    atXz,
    atLzma86,
    atMSLZ,
    atSquashFS,
    atCramFS,
    atSWF,
    atSWFc,
    atFLV,
    atMBR,
    atZstd,   // Zstandard, read only: the engine cannot write it
    atRar5,   // RAR 5, read only
    atEngine, // a format the engine itself found, outside this table (its class id is kept aside)
};
constexpr int ArchiveTypeCount = atEngine + 1;

// The most characters of an entry's name that a pane keeps as its find data's name.
constexpr qsizetype MaxListedNameLength = 256;

enum TThreadOperation { opExtract, opInsert, opRenameItems, opDeleteItems, opAddToExisting, opCreateDir };
enum TNonWinFSCaps {
    nwcCanGet,
    nwcCanPut,
    nwcCanPutMultiple,
    nwcCanModify,
    nwcPriorToSystem,
    nwcCanCreate,
    nwcHasOptions,
    nwcCanDetect,
    nwcCanSearchContent,
    nwcCanEncrypt
};
enum TSizeDisp { sdB, sdKB, sdMB, sdGB, sdDynamic };
enum TSortType { stString, stNumeric };
enum TFormatType { ftNone, ftNumeric, ftFileTime };
enum TMsgReason { msgExistingDestination, msgNoDiskSpace, msgSimpleMessageOK, msgConfirmation, msgError };
namespace nonwinfs
{
enum TActionOnQuestion { aqSilent, aqConfirmOnce, aqConfirmAll };
}

struct THeaderDetails {
    QString Caption;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int Width = 0;     // px at 96 dpi
    quint32 Flags = 0; // column flags of the header
};
using THeaderCol = QList<THeaderDetails>;
using PArcQBItem = TFSItem *;

// "Not set" in the number fields of TCompressionInfo: the engine's default applies.
constexpr quint32 CompressionDefault = 0xFFFFFFFFu;

// The options of a new archive.
struct TCompressionInfo {
    QStringList OriginalItems;
    QString DestMask;
    QString Filter;
    bool OneArcByItem = false;
    TArchiveType ArcFormat = at7z;
    TNonWinFSType ArcType = nwtARCQBX;
    bool ArcPrecedeByTar = false;
    bool CreateSFX = false;
    bool secEncrypt = false;
    QString secPassWord;
    QString secEncryptMode;
    bool secEncryptHeaderNames = false;
    bool secEncryptHeaderAllowed = false;
    quint32 optComprLvl = CompressionDefault;
    quint32 optComprMthd = CompressionDefault; // a sevenzip::NCompressMethodID
    quint32 optDictSize = CompressionDefault;
    quint32 optOrder = CompressionDefault;
    quint64 optSolidBlockSize = CompressionDefault; // bytes (0: not solid); 4 GiB and more pass too
    quint32 optNbrThread = CompressionDefault;
    bool optSplitVolumes = false;
    QList<quint64> optVolumesSizes;
};

class TTrdNonFS;
struct TEntryRead;

// The interface of a back-end that shows a container as folders.
class TBaseNonWinFS
{
public:
    virtual ~TBaseNonWinFS() = default;

    TNonWinFSType NonWinFSType() const { return FNonWinFSType; }
    quint32 NonFSCaps() const { return FNonFSCaps; }
    QString Path() const { return FPath; }
    int ItemCount() const { return FItemCount; }

    virtual void SetPath(const QString &Value) = 0;
    virtual void BuildFolderAndFileLists(TTrdNonFS *Thread, bool CreateDestFolders,
                                         const QStringList *SrcFullPaths, const QString &ContainerPath,
                                         const QString &DstFullPath, const QString &NonFSRootDir) = 0;
    virtual void DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                                const QString &DstFullPath, const QString &NonFSRootDir) = 0;
    virtual void DoCompressFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                                 const QString &DstFullPath) = 0;
    virtual void DoRenameItem(TTrdNonFS *Thread, const QString &OldPath, const QString &NewPath) = 0;
    virtual void DoAddFilesOrCreateDir(TTrdNonFS *Thread, const QStringList &Src, bool CreateDir) = 0;
    virtual void DoDeleteItems(TTrdNonFS *Thread, const QStringList &Src) = 0;
    virtual void OperationThreadTerminated(TTrdNonFS *Thread) = 0;
    virtual QString GetDestinationPath(const QString &ItemPath, const QString &DestinationFolder) = 0;
    virtual void OpenNonWinFS(const QString &NonWinFSPath) = 0;
    virtual void CloseNonWinFS() = 0;
    virtual bool GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                          const QString &dstFullPath, const QString &NonFSRootDir, const QString &FilesMask,
                          std::function<void()> ActionToEnd, bool BackGround, bool NoConfirmCollision) = 0;
    virtual bool PutFiles(const QStringList &srcFullPaths, const QString &ContainerPath,
                          const QString &dstFullPath, const QString &FilesMask,
                          std::function<void()> ActionToEnd, bool BackGround) = 0;
    virtual bool RenameItem(PArcQBItem Item, const QString &NewFullPath, std::function<void()> ActionToEnd,
                            bool BackGround) = 0;
    virtual bool DeleteItems(const QList<PArcQBItem> &srcArcItem, const QString &FilesMask,
                             std::function<void()> ActionToEnd, bool BackGround) = 0;
    virtual bool CreateDir(const QString &NewDirName, std::function<void()> ActionToEnd, bool BackGround) = 0;
    virtual void GetHeaders(THeaderCol &HeaderCol) = 0;
    virtual QString GetItemText(PArcQBItem Item, int ColumnIndex) = 0;
    // The records come as the list shows them: named with their first column's text (shortened
    // to MaxListedNameLength), with their attributes and whole size, and without an ID. A list
    // of a million records then reads no more of each than its filter and totals need.
    virtual bool RecordsReadyForList() const { return false; }
    virtual PArcQBItem GetPArcQBItem(int ItemIndexInHandlerList) = 0;
    virtual QString GetLastErrorMsg() = 0;
    virtual bool IsOperationThreadRunning() = 0;
    virtual bool CompareCapsToNonFSCaps(quint32 HandlerCaps, TNonWinFSCaps CapsToMatch) = 0;
    virtual bool CanYouHandleThis(const QString &FilePath) = 0;
    virtual QString GetPluginName() = 0;
    virtual QString GetItemsProperties(bool FullArchive, PArcQBItem Item) = 0;
    virtual QString AddEndPathDelim(const QString &Path) = 0;
    virtual QString RemoveEndPathDelim(const QString &Path) = 0;
    virtual QString AddRootDelimiter(const QString &aPath) = 0;
    virtual bool FileExistsInArc(const QString &FileName) = 0;
    virtual bool FolderExistsInArc(const QString &FolderName) = 0;
    virtual void SortList(int ColumnIndex, bool Ascending) = 0;
    virtual TSortType ColumnSortType(int ColumnIndex) = 0;
    virtual TFormatType ColumnFormatType(int ColumnIndex) = 0;
    virtual QString GetHintText(PArcQBItem Item) = 0;
    virtual void CalcDirSize(PArcQBItem Item) = 0;
    virtual bool FolderIsSubfolderOfThisPath(const QString &RelativePath) = 0;
    virtual bool FolderIsSubfolderOfThisArc(const QString &AbsolutePath) = 0;
    virtual bool EnumerateSubFolders(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                                     QStringList &ItemList) = 0;
    virtual bool HasSubFolder(const QString &FullPath) = 0;
    // What the user should know of the container just opened (damage the engine found, entries
    // left out of the listing); empty when there is nothing to tell.
    virtual QString OpenWarning() const { return {}; }
    // Whether the entry is a symbolic link to a folder of the container (shown as a folder).
    virtual bool LinksToFolder(PArcQBItem Item) const
    {
        Q_UNUSED(Item)
        return false;
    }
    // What is worth a note beside the listing of the container just opened, though nothing is
    // wrong with it (members the engine leaves out of a healthy archive); empty when none.
    virtual QString OpenNote() const { return {}; }
    // Puts `File` over the entry of its name in the container's folder `Folder` (empty: the root),
    // in the foreground and without asking: an archive changed inside this one goes back in. False
    // when it could not (the operation told why); a back-end that cannot do it answers false.
    // With `RequiredIdentity` (see ArchiveFileIdentity), nothing is written unless the container's
    // file still has it when the change takes its turn.
    virtual bool ReplaceEntry(const QString &File, const QString &Folder,
                              const QByteArray &RequiredIdentity = {})
    {
        Q_UNUSED(File)
        Q_UNUSED(Folder)
        Q_UNUSED(RequiredIdentity)
        return false;
    }
    // The identity (see ArchiveFileIdentity) of the file as the back-end last read it; empty when
    // the back-end does not know it.
    virtual QByteArray OpenedIdentity() const { return {}; }
    // Whether the container is a single compressed stream (gzip, bzip2, xz, ...), whose one entry
    // is the data it compresses.
    virtual bool IsSingleStream() const { return false; }
    // A new back-end of the same kind (the operation thread's own instance).
    virtual std::unique_ptr<TBaseNonWinFS> createSibling() const = 0;

    QString NonFSPIPath() const { return FNonFSPIPath; }
    void SetNonFSPIPath(const QString &Value) { FNonFSPIPath = Value; }

    QString Password;
    QString CurrentFileDealingWith;
    // The archive as the user sees it, where the file read is another (an inner archive's private
    // copy is shown as "outer.zip/inner.zip"); empty when they are the same.
    QString ShownName;

protected:
    TNonWinFSType FNonWinFSType = nwtNone;
    TSizeDisp FSizeDisp = sdB;
    int FItemCount = 0;
    bool FCanRename = false;
    QString FNonFSPIPath;
    QString FShortNonFSPath;
    QString FLongNonFSPath;
    quint32 FNonFSCaps = 0;
    bool FRefreshNeedsReopening = true;
    qint64 FArcTickLastUpdate = 0;
    QString FPath;
};

// The order of the container's own sort: folders first, then by a sort code (0 name ignoring
// case, 1 extension, 2 packed size, 3 size, 4 CRC, 5 date, 6 method, 7 attributes) in the given
// direction, ties by the name ignoring case in the same direction.
struct TArcItemComparator {
    int SortCode = 0;
    bool Ascending = true;
    int compare(const TFSItem &a, const TFSItem &b) const;
    bool operator()(const TFSItem *a, const TFSItem *b) const { return compare(*a, *b) < 0; }
};

// Frees the records a back-end manages (null ones skipped) on the thread of the background
// releases: a listing of a million records is not freed one record after the other while the
// window waits, nor while the process ends (which abandons the release).
void FreeRecordsBeside(std::vector<TFSItem *> records);

// The container of an opened archive's records, with the folders its paths imply.
class TArcBaseNonWinFS : public TBaseNonWinFS
{
public:
    TArcBaseNonWinFS();
    ~TArcBaseNonWinFS() override;

    void SetPath(const QString &Value) override;
    void BuildFolderAndFileLists(TTrdNonFS *Thread, bool CreateDestFolders, const QStringList *SrcFullPaths,
                                 const QString &ContainerPath, const QString &DstFullPath,
                                 const QString &NonFSRootDir) override;
    void DoCompressFiles(TTrdNonFS *, const QStringList *, const QString &, const QString &) override {}
    void DoRenameItem(TTrdNonFS *, const QString &, const QString &) override {}
    void DoAddFilesOrCreateDir(TTrdNonFS *, const QStringList &, bool) override {}
    void DoDeleteItems(TTrdNonFS *, const QStringList &) override {}
    void OperationThreadTerminated(TTrdNonFS *Thread) override;
    QString GetDestinationPath(const QString &ItemPath, const QString &DestinationFolder) override;
    void OpenNonWinFS(const QString &NonWinFSPath) override;
    void CloseNonWinFS() override {}
    bool GetFiles(const QStringList &, const QString &, const QString &, const QString &, const QString &,
                  std::function<void()>, bool, bool) override
    {
        return false;
    }
    bool PutFiles(const QStringList &, const QString &, const QString &, const QString &,
                  std::function<void()>, bool) override
    {
        return false;
    }
    bool RenameItem(PArcQBItem, const QString &, std::function<void()>, bool) override { return false; }
    bool DeleteItems(const QList<PArcQBItem> &, const QString &, std::function<void()>, bool) override
    {
        return false;
    }
    bool CreateDir(const QString &, std::function<void()>, bool) override { return false; }
    void GetHeaders(THeaderCol &HeaderCol) override;
    QString GetItemText(PArcQBItem Item, int ColumnIndex) override;
    PArcQBItem GetPArcQBItem(int ItemIndexInHandlerList) override;
    QString GetLastErrorMsg() override { return FLastErrorMsg; }
    bool CompareCapsToNonFSCaps(quint32 HandlerCaps, TNonWinFSCaps CapsToMatch) override;
    bool CanYouHandleThis(const QString &) override { return false; }
    QString GetPluginName() override { return QStringLiteral("Plugin/") + FPluginName; }
    QString GetItemsProperties(bool, PArcQBItem) override { return {}; }
    QString AddEndPathDelim(const QString &Path) override;
    QString RemoveEndPathDelim(const QString &Path) override;
    QString AddRootDelimiter(const QString &aPath) override;
    bool FileExistsInArc(const QString &FileName) override;
    bool FolderExistsInArc(const QString &FolderName) override;

    void SortList(int ColumnIndex, bool Ascending) override;
    TSortType ColumnSortType(int ColumnIndex) override;
    TFormatType ColumnFormatType(int ColumnIndex) override;
    QString GetHintText(PArcQBItem Item) override;
    // Folder totals of a folder record.
    void CalcDirSize(PArcQBItem Item) override;
    bool FolderIsSubfolderOfThisPath(const QString &RelativePath) override;
    bool FolderIsSubfolderOfThisArc(const QString &AbsolutePath) override;
    // A folder's entries by full path; false when no ancestor of RootPath is listed.
    bool EnumerateSubFolders(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                             QStringList &ItemList) override;
    bool HasSubFolder(const QString &FullPath) override;
    void ClearItems();
    static QString ConvertSizeToString(double Size, TSizeDisp SizeDisp);
    static QString ArcErrorText(quint32 Code);
    static QString AttributesToLetters(quint32 Attributes);
    // The parent path: up to the last "/", without it.
    static QString ParentPath(const QString &path);
    // The parent path of a record's path, without making the path where it shares a folder.
    static QString ParentPathOf(const TFSItem &record);

    bool LastOperationOnError() const { return FLastOperationOnError; }
    const std::vector<TFSItem *> &records() const { return FullArcQBNonWinFSList; }
    const QList<TFSItem *> &displayed() const { return DisplayedArcQBNonWinFSList; }
    // The record of an indexed path (nullptr when none).
    TFSItem *recordOf(const QString &fullPath) const;
    // Every record of an indexed path (an archive may hold one path more than once).
    QList<TFSItem *> recordsOf(const QString &fullPath) const;
    // Room for `count` records (before a listing).
    void reserveRecords(qsizetype count);
    // The engine index of a record; -1 for the folders the paths imply.
    int engineIndexOf(const TFSItem *record) const;

    QString FDelimiter = QStringLiteral("/");

protected:
    // Appends a record; `engineIndex` is the entry's index in the container (-1 when implied).
    void addRecord(TFSItem *record, int engineIndex);
    // Takes the records out of the listing and its index, leaving them to their other owner.
    void forgetRecords();
    void addImplicitFolders(const QString &path, const TFSItem &model);
    // Gives a record its path: its name, and the listed folder it shares with the other records
    // of that folder (a name too long for the list keeps the whole path).
    void setRecordPath(TFSItem &record, QStringView path);
    // The listed folder of a path inside the container, one for each path.
    const PListedFolder &listedFolder(QStringView path);
    // Every file the operation counted (those of the selection, or all of the container) is one
    // not done, for `why`: the operation stops before any of them.
    void noteFilesLeftOut(TTrdNonFS *Thread, bool selection, const QString &why) const;

    std::vector<TFSItem *> FullArcQBNonWinFSList;
    std::vector<int> FEngineIndex;                          // by position in the full list
    // Positions in FullArcQBNonWinFSList in the order of their records' addresses, made on first need.
    mutable std::vector<quint32> m_positionOfRecord;
    // The path index, looked up only: the first record of each path, and the rare later records
    // of a path the archive holds more than once.
    TArchivePathIndex lItemsListSorted{FullArcQBNonWinFSList};
    QMultiHash<QString, TFSItem *> m_samePathRecords;
    // The folders the records' paths are made with, by their paths; the last one asked for.
    QHash<QString, PListedFolder> m_listedFolders;
    PListedFolder m_lastListedFolder;
    // The totals of the files beneath each folder path, made in one pass over the records when
    // first asked for, dropped when the records change.
    struct FolderTotals {
        qint64 unpacked = 0;
        qint64 packed = 0;
    };
    const QHash<QString, FolderTotals> &folderTotals() const;
    mutable QHash<QString, FolderTotals> m_folderTotals;
    mutable bool m_folderTotalsMade = false;
    QList<TFSItem *> DisplayedArcQBNonWinFSList;
    QStringList lFolderList; // sorted, no duplicates
    QStringList lFileList;   // sorted, duplicates kept
    QString FLastErrorMsg;
    QString RootDirOfOrigin;
    QString FPluginName;
    bool FLastOperationOnError = false;
};

// One operation on one back-end, in a worker thread with its own progress window.
class TTrdNonFS : public TThreadWithDesktopAlert
{
    Q_OBJECT
public:
    // Without a progress window the questions go to the answerer given with setAnswerer().
    explicit TTrdNonFS(bool withProgressWindow = true);
    ~TTrdNonFS() override;

    void Init();
    TDlgMessModalResult DisplayMessage(TMsgReason MsgType, const QString &Filename, const QString &DstFolder);
    TDlgMessModalResult DisplayMessageDirect(TBtnTypes admButtons, TDlgType admMsgType, const QString &aText,
                                             const QString &aFileToRenameIfAny, const QString &aTitle);
    // Asks the password of CurrentFileDealingWith; the answer goes to FPassWord. True when confirmed.
    bool AskForPassword();
    // Publishes the counters for the progress window (at most every 100 ms unless forced).
    void UpdateProgress(bool force = false);
    void TerminateThread() { m_control->cancel(); }
    // An item refused, skipped or left out, with its reason (the system's or the engine's): it
    // counts as not done, and the end names the first ones.
    void noteNotDone(const QString &item, const QString &why);
    bool cancelled() const { return m_control->bCancel; }
    void setAnswerer(IOperationAnswerer *answerer) { m_answerer = answerer; }
    TfrmFileOpProgr *progressWindow() const { return FfrmNonFSOpProg; }
    // Starts the worker.
    void Resume();
    // The thread body; tests may call it on their own thread.
    virtual void Execute();
    bool endedWithError() const override { return LastOperOnError; }
    QString operationEndKey() const override;

    // A replacement password prompt: (archive, in/out password) → confirmed. Empty by default: the
    // thread's progress window asks, or the password dialog on the GUI thread; tests set it.
    static std::function<bool(const QString &archive, QString &password)> &passwordPrompt();
    // Asks through the replacement prompt, else through the password dialog on the GUI thread.
    static bool promptPassword(const QString &archive, QString &password);

    TCompressionInfo FCompressionInfos;
    std::atomic<bool> FSingleOpIsDone{false};
    QStringList FLogList;
    QString FLogMessage;
    TMsgReason dmMsgReason = msgError;
    QString dmFilename, dmDstFolder, dmAnyMessage, dmLog, dmMsg;
    TDlgMessModalResult dmConfirmationAnswer = dmmrNone;
    TBtnTypes dmButtons;
    TDlgType dmMsgType = dtConfirmation;
    QString dmRenameTarget; // the path chosen with Rename in the last question
    QString FPassWord;
    TThreadOperation Operation = opExtract;
    bool DoOverwrite = false;
    bool OverwriteWithoutAsking = false; // an addition replaces entries of the same name silently
    bool RepacksEntries = false; // the files put over entries are those entries packed again: they keep their owners
    std::unique_ptr<TBaseNonWinFS> NonWinFSObject;
    // When set, run on the thread before the operation to open NonWinFSObject (its container is
    // then never read on the GUI thread); an error it raises is the operation's.
    std::function<void(TBaseNonWinFS &)> OpenInThread;
    QStringList aSrcFullPath;
    bool aSrcGiven = false; // false: the whole container
    QList<PArcQBItem> aSrcRecords;
    QString aContainerPath, adstFullPath, aNonFSRootDir;
    std::atomic<bool> LastOperOnError{false};
    // VolTotalToDo counts the items' own bytes when VolTotalFromItems is set (the engine's
    // progress, in its units of EngineVolTotal, is then shown in those bytes).
    bool VolTotalFromItems = false;
    qint64 EngineVolTotal = 0;
    qint64 NbFilesToHandle = 0, NbFilesDone = 0, VolTotalDone = 0, VolTotalToDo = 0, CurFileVolToHandle = 0,
           CurFileVolDone = 0;
    QString CurFilenameFrom, CurFilenameTo;
    QString sOperation;
    // The catalogue key of sOperation: the window names the operation in the language of the
    // moment (a language changed while the work runs renames it).
    QString sOperationKey;
    // Names the operation by the catalogue key `Key` (sOperation and sOperationKey).
    void setOperationTitle(const QString &Key);
    std::function<void()> ActionToPerformAtTerminate;
    nonwinfs::TActionOnQuestion ActOnExistingDestination = nonwinfs::aqConfirmAll;

protected:
    void run() override;
    // One operation on NonWinFSObject, which is freed afterwards; a failure is asked as an error
    // and sets LastOperOnError.
    void ExecuteOperation();
    // Several operations in one (archives extracted in turn): the end counts of the one just
    // ended stay in the end's, before Init() starts the next from zero.
    void keepEndCounts();

private:
    TfrmFileOpProgr *FfrmNonFSOpProg = nullptr;
    IOperationAnswerer *m_answerer = nullptr;
    qint64 m_lastPublish = 0;
    qint64 m_publishedVolume = 0;
    qint64 m_notDoneCount = 0;
    QStringList m_firstNotDone;
    // The end counts of the operations ended before the one under way (see keepEndCounts).
    qint64 m_doneBefore = 0, m_itemsBefore = 0, m_notDoneBefore = 0;
    // The operation worked on a server (its back-end is freed before the end is told).
    bool m_onServer = false;
};

// How an operation thread ended, as the one who waits for it sees it.
struct TThreadOutcome {
    bool Done = false;
    bool Failed = false;
};

// An archive to extract, with the back-end that serves it.
struct TArcToUnarc {
    QString ArcPath;
    QString ArcHandler; // the packer plug-in's path, else empty
    TNonWinFSType ArcHandlerType = nwtNone;
};

// Back-ends by kind: the built-in engine is always known; other kinds once registered.
using TNonWinFSBackendMaker = std::function<std::unique_ptr<TBaseNonWinFS>()>;
void RegisterNonWinFSBackend(TNonWinFSType type, TNonWinFSBackendMaker maker);
// A new back-end of that kind, or none.
std::unique_ptr<TBaseNonWinFS> NewNonWinFSBackend(TNonWinFSType type);

// One extraction over several archives, or the creation of archives, on one worker thread.
class TTrdMultiArc : public TTrdNonFS
{
    Q_OBJECT
public:
    explicit TTrdMultiArc(bool withProgressWindow = true);

    void Execute() override;
    // The folder an archive gets of its own below `base`: the archive's name without extension,
    // or that name followed by "[n]" for the first n not taken.
    static QString FolderOfItsOwn(const QString &base, const QString &archivePath);

    std::atomic<bool> FMultiOpAreDone{false};
    bool CreateFolderToUnArc = false;
    QList<TArcToUnarc> ArcsToUnPack;

private:
    void extractArchives(const QString &base);
    void createArchives();
};

// What tells one state of an archive file from another: its device, inode and the inode's
// generation, size, modification and change times, and, when its name is a link, the link itself
// (a link put in the file's place is another archive, even when it leads to the same file). Empty
// when the name does not answer a look-up.
QByteArray ArchiveFileIdentity(const QString &path);

// A new extraction thread (not started) of the items `srcFullPaths` (none: all) of `backend`.
TTrdNonFS *NewExtractionThread(std::unique_ptr<TBaseNonWinFS> backend, const QStringList &srcFullPaths,
                               const QString &ContainerPath, const QString &dstFullPath,
                               const QString &NonFSRootDir, std::function<void()> ActionToEnd, bool BackGround,
                               bool NoConfirmCollision);

// The 7-Zip engine back-end.
class TArcSevenZipNonWinFS : public TArcBaseNonWinFS
{
public:
    TArcSevenZipNonWinFS();
    ~TArcSevenZipNonWinFS() override;

    void OpenNonWinFS(const QString &NonWinFSPath) override;
    void CloseNonWinFS() override;
    bool GetFiles(const QStringList &srcFullPaths, const QString &ContainerPath, const QString &dstFullPath,
                  const QString &NonFSRootDir, const QString &FilesMask, std::function<void()> ActionToEnd,
                  bool BackGround, bool NoConfirmCollision) override;
    bool PutFiles(const QStringList &srcFullPaths, const QString &ContainerPath, const QString &dstFullPath,
                  const QString &FilesMask, std::function<void()> ActionToEnd, bool BackGround) override;
    bool RenameItem(PArcQBItem Item, const QString &NewFullPath, std::function<void()> ActionToEnd,
                    bool BackGround) override;
    bool DeleteItems(const QList<PArcQBItem> &srcArcItem, const QString &FilesMask,
                     std::function<void()> ActionToEnd, bool BackGround) override;
    bool CreateDir(const QString &NewDirName, std::function<void()> ActionToEnd, bool BackGround) override;
    bool IsOperationThreadRunning() override { return ThreadRunningCount > 0; }
    bool CanYouHandleThis(const QString &FilePath) override;
    QString GetItemsProperties(bool FullArchive, PArcQBItem Item) override;
    QString OpenWarning() const override;
    bool LinksToFolder(PArcQBItem Item) const override;
    QString OpenNote() const override;
    bool ReplaceEntry(const QString &File, const QString &Folder,
                      const QByteArray &RequiredIdentity = {}) override;
    QByteArray OpenedIdentity() const override { return m_openedIdentity; }
    bool IsSingleStream() const override;
    void DoExtractFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                        const QString &DstFullPath, const QString &NonFSRootDir) override;
    void DoCompressFiles(TTrdNonFS *Thread, const QStringList *Src, const QString &ContainerPath,
                         const QString &DstFullPath) override;
    void DoRenameItem(TTrdNonFS *Thread, const QString &OldPath, const QString &NewPath) override;
    void DoAddFilesOrCreateDir(TTrdNonFS *Thread, const QStringList &Src, bool CreateFolder) override;
    void DoDeleteItems(TTrdNonFS *Thread, const QStringList &Src) override;
    void OperationThreadTerminated(TTrdNonFS *Thread) override;
    std::unique_ptr<TBaseNonWinFS> createSibling() const override;

    // An entry's path as the listing keeps it: no leading or trailing "/" (empty: unnamed).
    static QString EntryFullPath(const QString &enginePath);

    // Type detection.
    TArchiveType DetectArchiveType(const QString &FileName);
    void SetFormatClassID(TArchiveType type);
    void SetCapsForArchiveType(TArchiveType type);
    static QString ArchiveTypeName(TArchiveType type);
    static quint32 CapsOfArchiveType(TArchiveType type);
    // The detection over a head buffer and a file (the file is read for the tests that need it).
    // `archiveOffset` receives where an archive behind a program stub starts (0 otherwise).
    static TArchiveType DetectArchiveTypeOfData(const QByteArray &head,
                                                const std::function<QByteArray(qint64, qint64)> &readAt,
                                                qint64 fileSize, qint64 *archiveOffset = nullptr);
    // The format the engine itself reads the file with, where the signature rules found none or
    // the one they picked cannot read it (`tried`, left out): its formats whose signature the file
    // bears first, then those that find their archive anywhere or have no signature. Sets the
    // class id; atEngine for a format outside the table, atUnk when none reads the file.
    TArchiveType DetectWithEngine(const QString &FileName, const sevenzip::abi::GUID *tried = nullptr);

    std::shared_ptr<sevenzip::I7zInArchive> InArchive;
    std::shared_ptr<sevenzip::I7zOutArchive> OutArchive;
    QString Plugin;
    sevenzip::abi::GUID ClassID{};
    QString FDstExtractDirectory;
    qint64 FLastFilePosTaken = 0;
    int ThreadRunningCount = 0;
    TArchiveType bLastCheckedArcType = atUnk;
    QString FLastCheckedFilename;
    TArchiveType FArcType = atUnk; // the format of the open archive
    QString FEngineFormatName;     // the engine's name of the format found by DetectWithEngine()
    qint64 FLastCheckedOffset = 0; // where the archive starts in the file last detected
    // How a foreground operation waits for its thread (the default runs a modal wait; tests may
    // replace it).
    static std::function<void(TTrdNonFS *thread, const std::function<bool()> &done)> &foregroundWait();
    // Called on the operation thread once a change's new archive is written whole, just before
    // the archive's identity is checked the last time and the new file takes its name (tests:
    // another program changes the archive there). Empty by default.
    static std::function<void(const QString &archive)> &whileReplacingArchive();

protected:
    // Starts an operation thread; a foreground run waits for its end and answers its success.
    bool startThread(TTrdNonFS *thread, bool background);

private:
    struct Pending;
    enum class UpdateKind { Rename, Add, Delete };
    // The turn of one change of the archive file (see uNonWinFSUpdate.cpp): waits for the changes
    // before it, then reopens the archive when one of them changed it. Not held when cancelled
    // while waiting or when the archive could not be read again (error()).
    class ChangeTurn
    {
    public:
        ChangeTurn(TArcSevenZipNonWinFS *fs, TTrdNonFS *thread);
        ~ChangeTurn();
        ChangeTurn(const ChangeTurn &) = delete;
        ChangeTurn &operator=(const ChangeTurn &) = delete;
        bool held() const { return m_held && !m_cancelled && m_error.isEmpty(); }
        QString error() const { return m_error; }

    private:
        QString m_path;
        QString m_error;
        bool m_held = false;
        bool m_cancelled = false;
        std::unique_ptr<fileprim::FileReplaceLock> m_lock; // the other instances' turns
    };
    // What tells one state of an archive file from another (device, inode, size and time).
    static QByteArray archiveIdentity(const QString &path);
    void reopenForUpdate(TTrdNonFS *thread);
    void runUpdate(TTrdNonFS *thread, UpdateKind kind, sevenzip::TBatchList &batch, std::uint32_t count,
                   qint64 items);
    static qint64 filesOfBatch(const sevenzip::TBatchList &batch);
    void setUpOutArchive(TTrdNonFS *thread, sevenzip::I7zOutArchive &out);
    void addSourceItems(sevenzip::I7zOutArchive &out, const QString &item, sevenzip::TBatchList *list);
    void writeNewArchive(TTrdNonFS *thread, const QString &name);
    sevenzip::abi::HRESULT ExtractItemStream(TTrdNonFS *thread, std::uint32_t index,
                                             sevenzip::abi::ComPtr<sevenzip::abi::ISequentialOutStream> &out,
                                             sevenzip::NAskMode mode);
    sevenzip::abi::HRESULT ReportArchiveProgress(TTrdNonFS *thread, bool total, qint64 value);
    sevenzip::abi::HRESULT AskPasswordCallback(TTrdNonFS *thread, QString &password);
    QString openFailureReason(sevenzip::I7zInArchive *archive, const sevenzip::E7zError &e) const;
    sevenzip::abi::HRESULT OpenSourceStream(TTrdNonFS *thread, const QString &name,
                                            sevenzip::abi::ComPtr<sevenzip::abi::ISequentialInStream> &in);
    std::shared_ptr<sevenzip::TStream> CreateDestinationStream(TTrdNonFS *thread, const QString &name);
    void finishItem(TTrdNonFS *thread, bool whole);
    void makeLaterLinks(TTrdNonFS *thread);
public:
    // A sparse file of GNU tar's pax forms: its real size and where its chunks of data go (the
    // form 1.0 keeps them at the start of the data, read when the data are).
    struct SparseMap {
        qint64 realSize = 0;
        QList<std::pair<qint64, qint64>> chunks; // offset, size
        bool mapInData = false;
    };
    struct SparseTarMember {
        QString name; // the file's own name, where the member is stored under another
        SparseMap map;
        bool sparse = false;
        bool acl = false; // a Solaris ACL header: the next member's, no entry of its own
        // An extended header the engine reads wrong, read here: where it lies, its link target
        // and modification time.
        qint64 paxAt = -1, paxSize = 0;
        QByteArray linkTarget;
        FILETIME mtime;
    };
    // The members of the plain tar `path` that the engine reads wrong, by their place among the
    // members: sparse files of a pax form (read as their stored data; the old GNU form it reads),
    // Solaris ACL headers (listed as entries of their own, under their member's name) and members
    // whose extended header it reads wrong (see tarheader::engineMisreadsHeader). `headersSound`:
    // every header's checksum fits, up to the archive's end.
    static QHash<std::uint32_t, SparseTarMember> readTarMembersReadWrong(const QString &path,
                                                                         bool *headersSound = nullptr);

private:
    // Replaces the part of a sparse file's stored data by the file they make; false when refused.
    bool expandSparse(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder,
                      const QString &rel, std::shared_ptr<contained::PartFile> &part, const SparseMap &map);
    // Writes the entry's part anew through `write` (0, EINVAL for damaged data or an errno), in
    // place of `part`; false, and the entry refused, when it fails.
    bool rewritePart(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder, const QString &rel,
                     std::shared_ptr<contained::PartFile> &part, const QString &damagedKey,
                     const std::function<int(contained::PartFile &)> &write);
    // Replaces the part of an ISO's file marked compressed (m_zisofsFiles) by the data it decodes
    // to; false when the entry is refused. Any other file stays as stored.
    bool unpackZisofs(TTrdNonFS *thread, const TFSItem *record, contained::ContainedFolder *folder,
                      const QString &rel, std::shared_ptr<contained::PartFile> &part);
    // Writes the data held in memory for an entry as its file (not committed yet); false when refused.
    bool writeHeldData(TTrdNonFS *thread, Pending &p);
    // Asks what becomes of an entry whose name a file bears (or follows the choice made for all):
    // sets its `replace`, or a target chosen with Rename.
    enum class ExistingAnswer { Skip, Write, WriteElsewhere };
    ExistingAnswer askAboutExisting(TTrdNonFS *thread, Pending &p);
    // Writes the entry's data, complete in its part file, to a new part at its Rename target (not
    // committed yet); false when refused.
    bool moveDataTo(TTrdNonFS *thread, Pending &p);
    // Makes `rel` a hard link of the extracted file `to` (both below the destination).
    void makeHardLink(TTrdNonFS *thread, const QString &rel, const QString &to, bool replace,
                      const QString &item);
    // What the opened format can tell of links, asked once; and the first member of each inode.
    struct LinkQuestions {
        bool symLink = false;
        bool hardLink = false;
        bool inode = false;
        QHash<QByteArray, QString> inodeFirst;
    };
    LinkQuestions linkQuestions() const;
    // Notes what the entry read as `entry` (listed as `record`) links to.
    void noteEntryLinks(const TEntryRead &entry, const TFSItem &record, LinkQuestions &q);
    // The record of the entry read as `entry` at `path` (`sparseMember`: how the engine reads
    // it wrong, where it does).
    std::unique_ptr<TFSItem> makeRecord(const TEntryRead &entry, QStringView path, LinkQuestions &links,
                                        const FILETIME &archiveTime, const SparseTarMember *sparseMember);
    // Whether the record is a symbolic link; whether its data may be a Windows reparse point's.
    bool isLinkRecord(const TFSItem *record) const;
    bool mayHoldReparseData(const TFSItem *record) const;
    struct LinkTarget {
        bool link = false; // false: the data held for a reparse point are the file's own
        QByteArray target;
    };
    // The target of a symbolic link entry whose data the engine gave as `data`.
    LinkTarget linkTargetOf(const TFSItem *record, const QByteArray &data) const;
    // Sets the extracted folders' modes, times, access lists and user attributes.
    void setFolderAttributes(TTrdNonFS *thread);
    // A tar entry's access lists and user attributes, from its extended header.
    tarheader::EntryAttributes tarEntryAttributes(std::uint32_t index) const;
    // Gives the links listed without a size the one the file system shows for their kind, and
    // notes the symbolic links to folders of the archive.
    void completeLinkRecords();
    void refuse(TTrdNonFS *thread, const QString &item, const QString &why);
    // Lists the records made from the entries; those that have no place in the tree are kept
    // aside with their reason. `listedAsMade`: those that had a place as far as each alone
    // showed are listed already (and owned by `made` still).
    void placeRecords(std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made, bool listedAsMade);
    // The entries among `made` the engine is known to read wrong, by engine index, with the reason.
    QHash<std::uint32_t, QString>
    entriesReadWrong(const std::vector<std::pair<std::uint32_t, std::unique_ptr<TFSItem>>> &made) const;
    // Reads what the engine found wrong with the archive it opened (`tarHeadersSound`: a tar's
    // headers read whole here, see readTarMembersReadWrong).
    void readArchiveProblems(bool tarHeadersSound = false);
    // Reads what the engine leaves out of the archive `path` of `format` (see ArchiveEngineGaps.h).
    void readEngineGaps(const QString &path, TArchiveType format);
    // At the end of an extraction: the archive's problems and the items not extracted go to the
    // log and the end message; the result code the extraction ends with.
    quint32 tellArchiveProblems(TTrdNonFS *thread, quint32 code);
    // The end's text when the engine stopped on `engineText`: a failed write of the file being
    // extracted names it, its entry, the archive and the destination.
    QString failedWriteText(TTrdNonFS *thread, const QString &engineText);
    // What a destination did not take of an entry's access list and user attributes: each in the
    // log, the first at the end with the count of the others.
    void noteNotKept(TTrdNonFS *thread, const QString &file, const fileprim::AttributesNotKept &notKept);
    void tellNotKept(TTrdNonFS *thread);
    QString m_firstNotKept;
    qint64 m_notKeptCount = 0;
    QString baseName() const;
    // Opens the archive file with the engine's handler of `format` (raises the engine's error).
    void openWithFormat(const QString &path, TArchiveType format);

    std::vector<TFSItem *> m_recordOfEngineIndex;
    std::unique_ptr<contained::ContainedFolder> m_destination;
    std::unique_ptr<Pending> m_pending;
    // Links of an extraction, made once every file and folder is written (a link never stands
    // in the way of a later entry), and the folders' modes and times, set after their content.
    struct LaterLink;
    struct FolderAttributes {
        QString rel;
        quint32 mode;
        qint64 mtimeMs;
        tarheader::EntryAttributes attributes; // a tar folder's access lists and user attributes
    };
    std::vector<LaterLink> m_laterLinks;
    std::vector<FolderAttributes> m_folderAttributes;
    QSet<QString> m_extractedFiles;                    // below the destination, written whole
    QHash<const TFSItem *, QString> m_hardLinkTargets; // entries that are hard links: the entry named
    QHash<const TFSItem *, QByteArray> m_symLinkTargets; // links whose target the engine gives apart
    QHash<const TFSItem *, SparseMap> m_sparseMaps;      // sparse files the engine gives as stored
    // The extended headers of a tar the engine reads wrong, read here: where each lies, by engine
    // index.
    QHash<std::uint32_t, std::pair<qint64, qint64>> m_tarHeadersReadHere;
    tarheader::EntryAttributes attributesOfHeaderReadHere(std::uint32_t index) const;
    // Takes what the engine reads wrong of the extended header of the member `index`, listed as
    // `record`: its link target, its time, and where the header lies.
    void takeHeaderReadHere(std::uint32_t index, TFSItem &record, const SparseTarMember &member);
    QSet<const TFSItem *> m_linksToFolders; // symbolic links to folders of the archive
    QHash<QString, qint64> m_zisofsFiles; // files of an ISO its Rock Ridge entries mark compressed: their size
    struct UnplacedEntry {
        QString path;
        QString why;
    };
    // Entries without a place in the tree (a path that climbs, one below a file or link, a
    // device node or FIFO), by engine index.
    QHash<std::uint32_t, UnplacedEntry> m_unplacedEntries;
    QStringList m_archiveErrors;   // what the engine found wrong with the opened archive
    QStringList m_archiveWarnings; // and what it found doubtful
    QStringList m_missingVolumes;  // volumes the engine asked for that are not there
    QString m_lastFolderMade;                          // below the destination, by the last file
    QSet<QByteArray> m_linkEntries;                    // entryKey()s of the links being extracted
    bool passesThroughALinkEntry(const QString &rel) const;
    // Whether a tar member comes out where an earlier member of its name came out (or was to, a
    // link): it replaces that one without a question, as tar does; `replace` then says whether
    // it goes over what bears the name.
    bool takesEarlierMembersPlace(const QString &rel, bool &replace);
    std::unique_ptr<contained::ContainedFolder> m_newFolder; // the folder of the archive being made
    std::shared_ptr<contained::PartFile> m_newArchive;       // the archive being made
    std::shared_ptr<sevenzip::TStream> m_newVolumes;         // or its volumes
    bool m_newArchiveReplaces = false;
    QByteArray m_requiredIdentity; // a change is written only while the file still has it (when set)
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // end handlers of threads check it
    int m_refusedCount = 0;
    // What the engine leaves out of the opened archive, a log line each; members at the root
    // only (a selection holds none of them) when m_rootGapsOnly.
    QStringList m_engineGaps;
    bool m_rootGapsOnly = false;
    // Files and folders of an ISO image's Rock Ridge tree that its Joliet tree (the one the engine
    // reads) lacks or names otherwise: told where the extraction under way would hold them.
    QList<IsoJolietGap> m_jolietGaps;
    QStringList m_pickedItems; // the selection of the extraction under way; empty for all
    QStringList jolietGapLines(bool extractionOnly, QStringList *leftOut = nullptr) const;
    bool m_wholeExtraction = false; // the extraction under way takes the whole archive
    // Whether the selection `Src` holds every item at the archive's root.
    bool takesEveryRootItem(const QStringList &Src) const;
    int m_undecodedNames = 0; // zip names whose bytes are not text of the charset they are read in
    QStringList m_notFileNames; // zip names that hold what no name on their maker's system holds
    qint64 m_archiveTime = 0;
    QByteArray m_openedIdentity; // the archive file as it was opened
    bool m_dotSlashNames = false; // every entry is stored as "./name": a change stores its names so
    bool m_itemWarned = false;    // an entry came out whole with a warning (data after its end)
};

} // namespace qb
