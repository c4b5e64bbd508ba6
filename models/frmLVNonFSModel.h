// SPDX-License-Identifier: GPL-3.0-or-later
// The list model of a pane inside an archive: the back-end's records of the current folder with a
// ".." entry first, navigation inside the archive, lazy completion of the rows, and the operations
// (extraction, putting files in, deletion, new folders and items, clipboard, drag and drop). It is
// also where the two archive commands on file-system items start: extracting archives and
// creating archives, each after its dialog, on a TTrdMultiArc.
//
// Paths inside the archive use "/"; the model's Path is the archive's path followed by the
// folder inside it ("/tmp/a.zip/" at the root, "/tmp/a.zip/dir" below). An archive inside the
// archive opens as a folder from a private copy, and is shown under the outer one
// ("/tmp/a.zip/dir/b.zip/sub"); a compressed tar (".tar.gz", ".tar.xz", ...) shows the tar's
// entries directly. GUI thread only.
#pragma once

#include "models/uBaseFrmLVModel.h"
#include "models/uNonWinFS.h"

#include <QMimeData>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb
{

// What the extract dialog shows and what the user chose (before and after its modal show).
struct TExtractChoice {
    QString DstPath;
    QString Filter = QStringLiteral("*.*");
    bool CreateOneFolderPerArc = false;
    QString Password;
    QString BaseFolder; // the pane's folder: a relative destination is taken against it
    bool ResetFolderPerArc = true; // the dialog's per-archive folder box starts unticked
    bool ForFTP = false;           // the download layout of the dialog
};

// What the create dialog shows and what the user chose.
struct TCreateChoice {
    QString DstPath;
    QString DstFilenameMask;
    QString Filter = QStringLiteral("*.*");
    QString GroupedNameBody; // the name of several items' archive
    bool EnabledCreateOneArcPerItem = false;
    bool ForMultipleItems = false;
    bool ForAtLeastOneFolder = false;
    QString BaseFolder;               // the pane's folder: a relative destination is taken against it
    TCompressionInfo CompressionInfo; // filled on OK
};

// The two archive dialogs as the model uses them: each is shown modally and answers True on OK.
// By default the program's extract and create dialogs; tests may answer for the user.
struct TArchiveDialogs {
    std::function<bool(TExtractChoice &)> Extract;
    std::function<bool(TCreateChoice &)> Create;
    // The lines of items that are no archive, shown before going on: True to go on.
    std::function<bool(const QStringList &lines)> ConfirmErrors;
};
TArchiveDialogs &ArchiveDialogs();

// Plugs this model into the pane controller's archive route (keeping the other routes). Called
// once at start-up, before the first pane is made.
void RegisterArchiveModelRoutes();

// Drag data whose files are made when the drop target first reads them (the drag out of an
// archive carries placeholders until then).
class TArcDragData : public QMimeData
{
    Q_OBJECT
public:
    // Makes the files; True when they are there. Run once, on the first read of the items.
    std::function<bool()> BeforeFirstRead;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    mutable bool m_read = false;
    mutable bool m_ready = true;
};

class TNonFSFolderList : public TCommonNonWinFSFrmLVModel
{
    Q_OBJECT
public:
    explicit TNonFSFolderList(QObject *parent = nullptr);
    ~TNonFSFolderList() override;

    // ---- Fields ----
    std::unique_ptr<TBaseNonWinFS> NonWinFSHandler;
    QString CurrentNonWinFSName;
    qint64 CurrentNonWinFSAge = 0; // the archive's modification time when opened (ms since epoch)
    QString LastNonWinFSTested;
    PIDL LastPIDLTested;
    QString LastTmpFolderForDD;

    // The file on disk the archive shown comes from (for an archive inside another one, the
    // outermost archive).
    QString outermostArchive() const;
    PIDL SimplePIDL;
    QString LastOpenWarning; // the archive and what was told of it, so that a re-read tells it once
    // The note of the archive shown for the pane's status bar (its back-end's OpenNote).
    QString LastOpenNote;

    // ---- Own operations ----
    std::unique_ptr<TBaseNonWinFS> DoYouHandleThisNonFSW(const QString &NonWinFSPath, bool bForceInArchive);
    std::unique_ptr<TBaseNonWinFS> DoYouHandleThisNonFS(const PIDL &NonFSFullPIDL, bool bForceInArchive);
    bool DoYouHandleThisNonFSAndKeepHandler(const PIDL &NonFSFullPIDL, bool bForceInArchive);
    void FillFromHandler();
    void SetupColumns();
    void CopyOrCutToClipboard(bool Cut);

    // Starts an extracted file with its program (tests replace it).
    static std::function<void(const QString &path)> &runExtractedFile();
    // Shows what the back-end tells of an archive just entered (damage, entries it cannot show):
    // a warning box by default, once the pane shows the archive (tests replace it).
    static std::function<void(const QString &text)> &showOpenWarning();

    // ---- The list-model interface ----
    void InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator) override;
    void CloseFS() override;
    bool SetPath(const QString &Value, bool Silent) override;
    bool SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition) override;
    void ReReadSource() override;
    QString GetItemName(bool FullPath) override;
    QString GetItemName(int Index, bool FullPath) override;
    QString GetItemName(PFSItem FSItem, bool FullPath) override;
    void GetItemColumnText(PFSItem Item, int Column, QString &Text) override;
    void GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time) override;
    qint64 GetItemColumnSize(PFSItem Item, int Column) override;
    bool ColumnIsDate(int ColumnIndex) override;
    bool ColumnIsSize(int ColumnIndex) override;
    bool ColumnsAreShell() override;
    void SortList(int ColumnIndex) override;
    int ComparePIDLs(int ColumnIndex, const PIDL &PIDL1, const PIDL &PIDL2) override;
    void InitFSItems(int StartIndex, int EndIndex) override;
    void ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting) override;
    void ListViewDblClick() override;
    void ListViewKeyDown(int &Key, TShiftState Shift) override;
    void Back() override;
    // Inside a folder of the archive: shows the archive's root with the cursor on the folder
    // that leads back to where it was, and answers true; false at the root itself.
    bool GoToRoot();
    bool GenerateThumbnail(int ItemIndex, bool AllowIcons) override;
    void CreateRightIcone(int ItemIndex) override;
    void GetHintText(int ItemIndex, QString &MyHintText) override;
    bool RenameItem(int ItemIndex, const QString &NewName) override;
    bool IsItemRenamable(int ItemIndex) override;
    QString GetDisplaynameForRenaming(int ItemIndex) override;
    QString CreateShortcut(int SenderTag, const QString &FilePath, const QString &FileName) override;
    int ContextMenuPopup(const QPoint &TopLeft, bool ForParentFolder, const TNotifyEvent &CallBackMethod) override;
    void ShowProperties(bool ForParentFolder) override;
    bool CanCreateDir() override;
    // Whether files may be put in the container shown; when not, the user is told which archive
    // can only be read (before any question about the copy).
    bool acceptsFilesOrSaysWhy();
    bool CreateNewDir(const QString &NewDirPath, const QString &NewDirName) override;
    bool DirSize(int ItemIndex) override;
    void GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable, bool &Recyclable,
                             bool &Deletable, bool &ParentIsTarget) override;
    bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                             const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                             const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                             TShiftState Shift, bool bBackGround, bool bSilent) override;
    bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                             const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                             TOperationBetweenFrames OperationType, bool bBackGround, bool bSilent) override;
    void GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect, TShiftState ShiftState,
                             const QPoint &Point) override;
    void GetDropEffectOnItem(const TDropComboTarget *aDropTarget, int ItemIndex, int &Effect,
                             TShiftState ShiftState, const QPoint &Point) override;
    void CutItemsToClipboard() override;
    void CopyItemsToClipboard() override;
    void PasteItemFromClipboard() override;
    void BeginDrag(TDropPIDLSource *DDSource) override;
    void DoDragSourceOnDrop(QObject *Sender, TDragType DragType, bool &ContinueDrop) override;
    void DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect,
                bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated, const TNotifyEvent &OnFileOpLaunched,
                const TNotifyEvent &OnFileOpDestroyed) override;
    bool IsThisPathRelative(QString &RelativePath) override;
    bool IsThisPathAbsolute(QString &AbsolutePath) override;
    bool IsPathStillAvailable() override;
    bool EnumeratePIDL(const PIDL &RootPIDL, bool OnlyFolder, bool ShowHidden, TIDListArray &ItemList) override;
    bool EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                       QStringList &ItemList) override;
    bool HasSubFolder(const QString &FullPath) override;
    void LanguageHasChanged() override;
    void CloseNonWinFSHandler() override;
    void ReadyToOpen(const QString &File) override;
    bool ExtractFilesSelected(const QString &DestinationPath, bool bSilent, bool BackGround, bool PerformFinalAction,
                              bool FocusedFileOnly) override;
    bool ExtractFSItem(PFSItem FSItem, const QString &DestinationPath, bool bSilent, bool BackGround,
                       bool PerformFinalAction) override;
    bool ExtractItems(const QStringList &arrFullPaths, const QString &DestinationPath, bool bSilent,
                      bool BackGround, bool PerformFinalAction) override;
    // Whether the archive file answers, asked on a worker while the window waits (with Cancel
    // after a moment); false when the user cancelled, or, with the user told, when its folder
    // does not answer in time. A server always answers here.
    bool ArchiveAnswers();

protected:
    // Puts files of the file system into the folder shown.
    bool putFiles(const QStringList &paths, bool bBackGround);

private:
    // An archive opened from inside another one: the outer archive as the pane left it.
    struct TOuterArchive {
        std::unique_ptr<TBaseNonWinFS> Handler; // at the folder that holds the inner archive
        QString ArchiveName;                    // its file: the archive itself or a private copy
        qint64 Age = 0;
        QString EntryPath;        // the inner archive's path inside it
        QString ShownPath;        // the inner archive's place in the pane's path (no trailing "/")
        QString TempFolder;       // holds the inner archive's copy; removed with the level
        bool Transparent = false; // a compressed tar: shown as the compressed file itself
        // The file's identity (ArchiveFileIdentity) when the inner archive was copied out of it:
        // what the outermost archive must still be for a change to be written back into it.
        QByteArray Identity;
    };
    std::vector<TOuterArchive> m_outer; // outermost first

    // The archive as the pane names it (no trailing "/").
    QString shownArchivePath() const;
    // Whether an entry of this name opens as an archive when entered.
    bool looksLikeArchive(const QString &name);
    // Opens the entry `entryPath` of the archive shown as a folder, from a copy in a private
    // temporary folder. Quiet: tells nothing when it is no archive (what failed is always told).
    enum class TInnerOpen { Opened, NotAnArchive, Failed };
    TInnerOpen openInnerArchive(const QString &entryPath, bool transparent, bool quiet);
    // The first entry on `path` that is a file named as an archive, with what follows it in
    // `rest`; empty when the path names a folder or passes through none.
    QString archiveEntryOnPath(const QString &path, QString &rest);
    // A compressed tar at its root: the tar it holds is shown in its place.
    void openCompressedTar();
    // Goes back to the outer archive (its copy removed); false when none.
    bool leaveInnerArchive();
    // Whether the outermost archive on disk is not the file its inner archives were copied out
    // of any more (another program changed it, or put another file or a link in its place);
    // nothing when it was not found out (the user cancelled, or was told its folder does not answer).
    std::optional<bool> outermostArchiveChanged();
    bool extractInnerArchivesAgain();
    // Before a change of an archive held by others: whether the outermost archive is still the
    // file the copies came from. When it is not, nothing may be written: the user is told, the
    // pane shows it again as it is now, and false. False too when it cannot be found out.
    bool outerStillAsCopied();
    // The outermost archive changed on disk: its inner archives are copied out of it again
    // (see extractInnerArchivesAgain), or it is left when it cannot be read any more.
    void showChangedOuterAgain();
    // Runs `look` (a look at `file`, which fills what it captured) on a worker while a window
    // waits, with Cancel; true when it ran to its end in time. False when the user cancelled,
    // or, with the user told, when the archive's folder did not answer.
    bool lookAtArchive(const QString &file, std::function<void()> look);
    // The identity of `file` as lookAtArchive reads it; nothing when it could not be read.
    std::optional<QByteArray> identityOf(const QString &file);
    // Copies the entry `entryPath` of the archive shown into `folder`, as an extraction that
    // reads the archive on its own thread (the progress window's Cancel gives up on it at once,
    // even when the archive's folder stopped answering). False when it failed (told) or was cancelled.
    bool copyEntryOut(const QString &entryPath, const QString &folder);
    // Forgets every outer archive and removes the copies (the handler shown is the caller's).
    void dropInnerArchives();
    // The first outer archive that cannot be changed (-1: none), and the refusal that names it.
    int readOnlyOuterArchive() const;
    void refuseReadOnly();
    // After a change of the archive shown: when it is held by others, it goes back into each of
    // them. False when the change failed or could not be written back (the pane then shows the
    // outermost archive as it is).
    bool afterInnerChange(bool changed);
    enum class TWriteBack { Written, Failed, OuterChanged, NoAnswer };
    TWriteBack writeBackInnerArchives();
    // Lists the handler's archive file again, at the folder it showed.
    static bool reopenHandler(TBaseNonWinFS &handler, const QString &file);
    // The folder path inside the archive's file of a folder the pane names.
    QString handlerPathOf(const QString &shownPath) const;

    bool backendCan(TNonWinFSCaps caps) const;
    std::function<void()> endAction(bool perform) const;
    // The archive's path without a trailing "/".
    QString archivePath() const;
    // The file-system folder a relative destination is taken against: the folder holding the archive.
    QString absoluteDestination(const QString &destination) const;
    PFSItem focusedRecord();
    QList<PFSItem> selectedOrFocused();
    bool unarchive(const TIDListArray &items, const QString &target, bool bBackGround);
    bool archive(const TIDListArray &items, const QString &target, bool bBackGround);
    bool runMultiArc(std::unique_ptr<TTrdMultiArc> thread, const QStringList &errorLines, bool bBackGround);
    QStringList m_tempFolders; // made for running, the clipboard and drags; removed with the model
    // Tells what the back-end found wrong with the archive just listed: at every entry, and at a
    // re-read only when it changed.
    void tellOpenWarning(const QString &archive);
    bool m_rereading = false; // SetPath runs for ReReadSource
    QString m_tarNotCopied;   // the compressed file (name and age) whose tar could not be copied
};

} // namespace qb
