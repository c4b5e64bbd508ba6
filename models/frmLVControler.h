// SPDX-License-Identifier: GPL-3.0-or-later
// The pane controller: the one object through which a pane reaches what it shows. It owns the
// pane's models (the shell model, the archive model, one FTP model per open connection and, once
// the search panel was shown, the search model), keeps one of them current, decides which model
// a new location belongs to, forwards the list-model operations to the current model and offers
// the operations that cross models (operations between panes, archiving and extracting, virtual
// items made real, the search panel, the FTP connections).
//
// Choosing a model never blocks the GUI thread: the tests a typed text needs (is it a folder
// relative to the current one, an existing folder or file, an archive with a folder inside it)
// run on a worker, and the choice is made on the GUI thread when the answer comes. A newer
// request supersedes one still waiting for its answer (the late answer is dropped); destroying
// the controller never waits for a worker.
//
// The archive and FTP models are units of their own that plug in through TNonFSModelRoutes:
// until they register, no archive handler claims a file and every FTP connection fails.
//
// GUI thread only.
#pragma once

#include "common/OffGuiCall.h"
#include "common/clsQBImageList.h"
#include "models/FTP.h"
#include "models/frmSearchFS.h"
#include "models/uBaseFrmLVModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QAction;

namespace qb
{

class TIShellFolderList;
class TfrmLVSyncsManager;

// What the pointer argument of UpdateModelForThisPath points to: the current model (an item of
// it was opened), a PIDL, or a text (QString).
enum PointerType { ptModelObject, ptItemIDList, ptWideString };

enum FTPConnectionAction { ftpcaConnect, ftpcaDisconnect };

// The FTP models, one per open connection, in the order they were opened (owned).
using TNonWinFSModelFTPList = std::vector<std::unique_ptr<TCommonNonWinFSFrmLVModel>>;

using TOnFTPConnectionStatusChange =
    std::function<void(QObject *Sender, const QString &FTPName, int Index, FTPConnectionAction Action)>;

// How the archive model and the FTP models reach the controller. Each unit fills its own members
// once at start-up, before the first pane is made:
//     qb::NonFSModelRoutes().CreateArchiveModel = [] { return new TNonFSFolderList; };
//     qb::NonFSModelRoutes().DoYouHandleThisNonFSAndKeepHandler = ...;
// Each member may stay empty: without CreateArchiveModel no file opens as an archive (the archive
// model is then an empty stand-in that is never made current, and archiving or extracting answers
// False); without CreateFTPModel or SetPathFTP every FTP connection fails as a refused one does.
struct TNonFSModelRoutes {
    // A new, not yet initialised archive model (TNonFSFolderList); the controller owns it.
    std::function<TCommonNonWinFSFrmLVModel *()> CreateArchiveModel;
    // The archive model's DoYouHandleThisNonFSAndKeepHandler(PIDL, force flag): true when a
    // back-end takes the file (the model then keeps it for the next SetPath). Asked on the GUI
    // thread, for an existing file only.
    std::function<bool(TCommonNonWinFSFrmLVModel &Model, const PIDL &FullPIDL, bool ForceInArchive)>
        DoYouHandleThisNonFSAndKeepHandler;
    // The archive model's CurrentNonWinFSName: the path of the open archive file.
    std::function<QString(TCommonNonWinFSFrmLVModel &Model)> ArchiveCurrentNonWinFSName;
    // A new, not yet initialised FTP model (TNonFSFTPFolderList); the controller owns it.
    std::function<TCommonNonWinFSFrmLVModel *()> CreateFTPModel;
    // The FTP model's SetPathFTP(settings, log): connects and lists the initial folder.
    std::function<bool(TCommonNonWinFSFrmLVModel &Model, const TFTPSettings &recFTP, QStringList *Log)>
        SetPathFTP;
    // The FTP model's CurrentNonWinFSName: the connection's address.
    std::function<QString(TCommonNonWinFSFrmLVModel &Model)> FTPCurrentNonWinFSName;
    // The settings the FTP model's connection was opened with (server, port, user, TLS).
    std::function<TFTPSettings(TCommonNonWinFSFrmLVModel &Model)> FTPSettings;
    // Lines of the FTP model's listing that show no entry.
    std::function<qsizetype(TCommonNonWinFSFrmLVModel &Model)> FTPListingLinesNotShown;
    // Whether the FTP model's listing was cut at the client's bound.
    std::function<bool(TCommonNonWinFSFrmLVModel &Model)> FTPListingCut;
    // The server's reply when it cut the FTP model's listing short itself, else empty.
    std::function<QString(TCommonNonWinFSFrmLVModel &Model)> FTPListingTruncatedBy;
};
// The routes every controller made afterwards uses (read when it is made and when it is asked).
TNonFSModelRoutes &NonFSModelRoutes();
// Replaces all routes at once (tests, or a start-up that fills them in one place).
void RegisterNonFSModelRoutes(TNonFSModelRoutes Routes);

// What the controller raises: search requests outside the search model, archiving or extracting
// inside an archive. The caller shows the message.
class EFrmLVControlerError : public std::runtime_error
{
public:
    explicit EFrmLVControlerError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class TFrmLVControler : public QObject
{
    Q_OBJECT
public:
    // Makes the shell model (current from the start) and the archive model.
    TFrmLVControler(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator,
                    QObject *parent = nullptr);
    // Closes and frees the archive model, the FTP models, the search model and the shell model, in
    // that order, without waiting for any of their workers.
    ~TFrmLVControler() override;

    // ---- Navigation ----
    // Opens a typed text ("." and ".." parts resolved first). Silent has no effect.
    void SetPath(const QString &Value, bool Silent);
    // Opens a PIDL, then focuses SelectPosition and, when given, PreselectedPIDL. The caller keeps
    // both PIDLs.
    void SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition);
    // Chooses the model for a location and, with GoToPath, opens it there. FullPathPointer points
    // to a TBaseFrmLVModel (ptModelObject: the current model's item ItemIndex was opened), a PIDL
    // (ptItemIDList) or a QString (ptWideString). A text's tests run on a worker: the choice (and
    // the opening) follow when they answer, unless a newer request came meanwhile.
    void UpdateModelForThisPath(int ItemIndex, const void *FullPathPointer, PointerType PType, bool GoToPath);
    void EnterOrDblClickPressed(int ItemIndex);
    void Back();
    void KeyDown(int &Key, TShiftState Shift);
    void ReReadSource();
    void ForceInArchive();
    bool SetPathFTP(const TFTPSettings &recFTP, QStringList *Log);
    void NonFSNeedToQuit(QObject *Sender);
    // True while a request waits for its tests on a worker.
    bool IsResolving() const { return FPendingRequest != 0; }
    // True until the folder asked for last is listed whole (its tests, then its listing).
    bool IsListing() const;
    // The number of the last navigation request (it grows with every request).
    quint64 LastRequest() const { return FLastRequest; }

    // ---- Forwarders to the current model ----
    void DeselectAll();
    void SelectAll(bool WithFolder);
    void InvertSelection();
    void SelectByFilter();
    void DeSelectByFilter();
    void ReturnSelectionStats(qint64 &NbShellItems, qint64 &NbFiles, qint64 &NbFolders, qint64 &NbVirtuals,
                              qint64 &SizeFiles, qint64 &SizeFolders);
    bool ColumnIsDate(int ColumnIndex);
    bool ColumnIsSize(int ColumnIndex);
    void SortList(int ColumnIndex);
    bool SetFocusedItem(int ItemIndex);
    // The cursor came onto the item: a file of a folder's listing that opens as an archive gets
    // what opening it takes ready.
    void CursorCameOnto(int ItemIndex);
    bool SetFocusedByFileName(const QString &FileName);
    bool SetFocusedByPIDL(const PIDL &PIDLToFocus);
    bool SetFocusedByDisplayName(const QString &DisplayName);
    bool SetFocusedByFullPath(const QString &FullPath);
    // Focuses the first item after ".." whose PIDL is an ancestor of ChildFullPIDL.
    bool SetFocusedByParenthood(const PIDL &ChildFullPIDL);
    bool RenameItem(int ItemIndex, const QString &NewName);
    QString CreateShortCut(int SenderTag, const QString &FilePath, const QString &FileName);
    bool CanCreateDir();
    // An absolute NewDirName is made by the shell model, anything else by the current model.
    bool CreateNewDir(const QString &NewDirName);
    bool DirSize(int ItemIndex);
    void AbortCalcDirSize();
    void ShowProperties(bool ForParentFolder);
    int ContextMenuPopUp(const QPoint &TopLeft, bool ForParentFolder, const TNotifyEvent &CallBackMethod);
    void CutItemsToClipboard();
    void CopyItemsToClipboard();
    void PasteItemFromClipboard();
    void BeginDrag(TDropPIDLSource *DDSource);
    void GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect, TShiftState ShiftState,
                             const QPoint &Point);
    void GetDropEffectOnItem(const TDropComboTarget *aDropTarget, int ItemIndex, int &Effect,
                             TShiftState ShiftState, const QPoint &Point);
    void DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect,
                bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed);
    QStringList DoDropDataNoPIDL(const TDropComboTarget *Target, const PIDL &TargetID);
    void DoDragOver(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point,
                    int &Effect);
    void DoDragLeave();
    int DragOverWichItem();
    void DoDragSourceOnDrop(QObject *Sender, TDragType DragType, bool &ContinueDrop, bool DragFromThisApp);
    void GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable, bool &Recyclable,
                             bool &Deletable, bool &ParentIsPastable);
    void InitNodes(int StartIndex, int EndIndex);
    void GetNodeText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting);
    void GetNodeImageIndex(int Index, int Column, bool Overlay, bool &vGhosted, int &vImageIndex);
    QString GetNodeHintText(int ItemIndex);
    bool GenerateThumbnails(int ItemIndex, bool AllowIcons);
    TColor ItemColor(int ItemIndex);
    bool ItemRenamable(int ItemIndex);
    QString ItemDisplayNameForRenaming(int ItemIndex);
    QString ItemFileName(int ItemIndex, bool FullPath);
    PFSItem GetItemFSItem(int ItemIndex);
    PFSItem GetFocusedFSItem();
    void LanguageHasChanged();
    void SetGlobalUpdirIcons(const QString &UpDir16, const QString &UpDir256);
    // A background result for this pane: passed to the shell or search model when one of them is
    // current, dropped otherwise. Neither the controller nor a model releases the request: the
    // receiver that delivered it (the pane) releases it once on every path, passed on or not.
    void WMCommonThreadCallback(TWMThreadRequest &Msg);

    // ---- Item accessors (ItemIndex below Count; ItemExist tells) ----
    bool ItemExist(int ItemIndex);
    QString ItemDisplayName(int ItemIndex);
    PIDL ItemFullPIDL(int ItemIndex);
    PIDL ItemSimplePIDL(int ItemIndex);
    IShellFolder ItemShellFolder(int ItemIndex);
    bool ItemFolder(int ItemIndex);
    bool ItemIsWinFS(int ItemIndex);
    bool ItemIsUpDirDotDot(int ItemIndex);
    bool ItemIsNTFSCompressed(int ItemIndex);
    TThumbRequestFormats *ItemThumb(int ItemIndex);
    bool ItemThumbIsForViewOnly(int ItemIndex);
    bool GetItemSelected(int ItemIndex);
    void SetItemSelected(int ItemIndex, bool Value);
    bool GetItemBolded(int ItemIndex);
    void SetItemBolded(int ItemIndex, bool Value);
    bool GetItemFocused(int ItemIndex);
    QString GetItemInfoTip(int ItemIndex);
    void SetItemInfoTip(int ItemIndex, const QString &Value);
    int GetFocusedItemIndex();

    // ---- Properties ----
    PIDL FullPIDL() const;
    QString Path() const;
    QString Address() const;
    QString DisplayName() const;
    bool PathIsVirtualFolder() const;
    TFilterAttributes FilterAttrs() const;
    void SetFilterAttrs(const TFilterAttributes &Value);
    TFilterAttributes SelectionAttrs() const;
    void SetSelectionAttrs(const TFilterAttributes &Value);
    int Count() const;
    quint32 NbrOfFolders() const;
    quint32 NbrOfFiles() const;
    qint64 TotFileSize() const;
    qint64 NbrOfSelectedItems() const;
    qint64 TotFolderSize() const;
    qint64 TotItemSize() const;
    qint64 TotSelectedItemSize() const;
    TQBImageList &ImgLstSmall() const;
    TQBImageList &ImgLstLarge() const;

    bool ShowHiddenAndSystem() const { return FShowHiddenAndSystem; }
    void SetShowHiddenAndSystem(bool Value);
    bool UseShellNameSpacesIfPossible() const { return FUseShellNS; }
    void SetUseShellNameSpacesIfPossible(bool Value);
    bool FolderMustBeSorted() const { return FFolderMustBeSorted; }
    void SetFolderMustBeSorted(bool Value);
    bool SortWithLogicalOrder() const { return FSortWithLogicalOrder; }
    void SetSortWithLogicalOrder(bool Value);
    bool SortOrderAsc() const { return FSortOrderAsc; }
    void SetSortOrderAsc(bool Value);
    int SortColumn() const { return FSortColumn; }
    void SetSortColumn(int Value);
    int ImageSortAscIdx() const { return FImageSortAscIdx; }
    void SetImageSortAscIdx(int Value);
    int ImageSortDescIdx() const { return FImageSortDescIdx; }
    void SetImageSortDescIdx(int Value);

    TBaseFrmLVModel *ModelInUse() const { return FModel; }
    TIShellFolderList *ModelInUseForThisFS() const { return FShellModel.get(); }
    TCommonNonWinFSFrmLVModel *ModelInUseForNonWinFS() const { return FNonFSModel.get(); }
    TCommonNonWinFSFrmLVModel *ModelInUseForNonWinFSFTP() const;
    // Lines of the server listing this pane shows that show no entry; 0 away from a server.
    qsizetype FTPListingLinesNotShown() const;
    // Whether the server listing this pane shows was cut (the server sent more than it may hold).
    bool FTPListingCut() const;
    // The server's reply when it cut that listing short itself (see FTPListingCut), else empty.
    QString FTPListingTruncatedBy() const;
    // The FTP models, in the order they were opened (for the pane's list of connections).
    const TNonWinFSModelFTPList &FTPModels() const { return FarrNonFSModelFTP; }
    TFrmSearchFS *SearchModel() const { return FSearchModel.get(); }

    QStringList *FTPLog() const { return FFTPLog; }
    void SetFTPLog(QStringList *Value) { FFTPLog = Value; }
    const TOnFTPConnectionStatusChange &OnFTPConnectAction() const { return FOnConnectFTP; }
    void SetOnFTPConnectAction(TOnFTPConnectionStatusChange Value) { FOnConnectFTP = std::move(Value); }
    TfrmLVAlterBase *AlternativeView() const { return FAlternativeView; }
    void SetAlternativeView(TfrmLVAlterBase *Value);
    void SetActionAfterOperation(QAction *ActionAfterOperation);

    // ---- Operations between panes and archives ----
    bool QueryFileOpFromOuterFrame(TFrmLVControler *Target, TOperationBetweenFrames Operation,
                                   const TNotifyEvent &OnFileOpCreated, const TNotifyEvent &OnFileOpLaunched,
                                   const TNotifyEvent &OnFileOpDestroyed, bool BackGround, bool PartOfSerie);
    bool QueryFileOpFromOuterFrame(const PIDL &TargetPIDL, TOperationBetweenFrames Operation,
                                   const TNotifyEvent &OnFileOpCreated, const TNotifyEvent &OnFileOpLaunched,
                                   const TNotifyEvent &OnFileOpDestroyed, bool BackGround, bool PartOfSerie);
    bool UnArchiveSelected(const PIDL &FullPIDLCible, bool BackGround, bool PartOfSerie);
    bool UnArchiveSelected(const PIDL &FullPIDLCible, const TIDListArray &ArrOfPIDLs, bool BackGround,
                           bool PartOfSerie);
    bool UnArchiveSelected(const PIDL &FullPIDLCible, const QStringList &ArrOfItems, bool BackGround,
                           bool PartOfSerie);
    bool DoArchiveSelected(const PIDL &FullPIDLCible, bool BackGround, bool PartOfSerie);
    bool DoArchiveSelected(const PIDL &FullPIDLCible, const TIDListArray &ArrOfPIDLs, bool BackGround,
                           bool PartOfSerie);
    bool DoArchiveSelected(const PIDL &FullPIDLCible, const QStringList &ArrOfItems, bool BackGround,
                           bool PartOfSerie);
    // Files on disk for the selection (or the focused file) or for one record: virtual, archive
    // and FTP items are copied into a new temporary folder first. Empty (no list) on failure.
    std::unique_ptr<QStringList> ForceSelectionToRealShellAndReturnList(bool bFullPaths, bool AllowPartial,
                                                                        bool FocusedFileOnly);
    std::unique_ptr<QStringList> ForceFSItemToRealShellAndReturnList(PFSItem FSItem, bool bFullPaths,
                                                                     bool AllowPartial, bool FocusedFileOnly);

    // ---- Search panel (all but SearchFrameShow need the search model current) ----
    void SearchFrameShow();
    void SearchFrameStart();
    void SearchFrameAbort();
    void SearchFrameQuit();
    TFindFileWQB *SearchFindFile() const;
    const TFileMatchEvent &OnFileMatch() const { return fOnFileMatch; }
    void SetOnFileMatch(TFileMatchEvent Value);
    const TFolderChangeEvent &OnFolderChange() const { return fOnFolderChange; }
    void SetOnFolderChange(TFolderChangeEvent Value);
    const TNotifyEvent &OnSearchBegin() const { return fOnSearchBegin; }
    void SetOnSearchBegin(TNotifyEvent Value);
    const TNotifyEvent &OnSearchFinish() const { return fOnSearchFinish; }
    void SetOnSearchFinish(TNotifyEvent Value);
    const TUserQueryToOpenFolderEvent &OnSearchOpenFolder() const { return FOnSearchOpenFolder; }
    void SetOnSearchOpenFolder(TUserQueryToOpenFolderEvent Value);

    // The leading part of Path that is an existing file (an archive path followed by a folder
    // inside it), as its length + 1 in FilePartEnd; false when no leading part is a file. Tests
    // the disk: call it off the GUI thread.
    static bool FindArchiveInPath(const QString &Path, int &FilePartEnd);

Q_SIGNALS:
    // Another model became current, or the current one opened another source (the pane re-reads
    // what it shows of the model).
    void ModelInUseChanged();
    // The current model read its list again at once, outside a listing (after an operation on a
    // server or in an archive): the pane's counts follow.
    void ModelListReRead();
    // A place asked for (a server) could not be opened: `Text` says which and why, for the pane
    // to show in place of what it was waiting for.
    void PlaceNotOpened(const QString &Text);

private:
    struct TextProbe;
    void setCurrentModel(TBaseFrmLVModel *Model);
    bool isShellFamily(const TBaseFrmLVModel *Model) const;
    bool isFTPModel(const TBaseFrmLVModel *Model) const;
    int indexOfFTPModel(const TBaseFrmLVModel *Model) const;
    QString currentNonWinFSName(TCommonNonWinFSFrmLVModel *Model) const;
    quint64 newRequest();
    void updateForText(QString Text, bool GoToPath);
    void continueText(quint64 Request, const QString &Text, const TextProbe &Probe, bool GoToPath);
    void ftpSteps(const QString &Text);
    void tellPlaceNotOpened(const QString &Address, const QString &Why);
    void localSteps(const QString &Text, const TextProbe &Probe, bool GoToPath);
    void updateForPIDL(const PIDL &Pidl, bool IsFile, const QString &InnerPath, PointerType PType,
                       bool GoToPath, const PIDL &Preselected, int SelectPosition);
    void openForPIDL(const PIDL &Pidl, bool IsFile, bool Force, const QString &InnerPath, PointerType PType,
                     bool GoToPath, const PIDL &Preselected, int SelectPosition);
    void rereadArchive();
    // The user hears that the archive's folder does not answer (once while the message shows).
    void tellArchiveDoesNotAnswer(const QString &Archive);
    void shellFallback(const PIDL &Pidl, PointerType PType, bool GoToPath, const PIDL &Preselected,
                       int SelectPosition);
    // A typed path below a file that is no archive: refused, and the user told why.
    void refuseBelowFile(const PIDL &File, const QString &InnerPath);
    void removeFTPModel(int Index);
    void retireFTPModel(std::unique_ptr<TCommonNonWinFSFrmLVModel> Model);
    TCommonNonWinFSFrmLVModel *createFTPModel();
    TIDListArray selectedOrFocusedPIDLs(TBaseFrmLVModel *Model) const;
    bool launchArchiveOperation(const PIDL &FullPIDLCible, const TIDListArray &ArrOfPIDLs,
                                TOperationBetweenFrames Operation, bool BackGround, bool PartOfSerie);
    bool archiveOrExtractSelected(const PIDL &FullPIDLCible, TOperationBetweenFrames Operation,
                                  bool BackGround, bool PartOfSerie);
    void checkSearchModelInUse() const;
    // The shell, archive and every FTP model, then the search model when it exists and `withSearch`.
    void forEachModel(const std::function<void(TCommonFrmLVModel &)> &apply, bool withSearch = true);
    void AltViewFocusedItemChanged(QObject *Sender, int NewFocusedIdx);
    PFSItem itemAt(int ItemIndex) const;
    void beginUpdate();
    void endUpdate();

    TBaseFrmLVModel *FModel = nullptr;
    TBaseFrmLVModel *FLastModelBeforeFTP = nullptr;
    std::unique_ptr<TIShellFolderList> FShellModel;
    std::unique_ptr<TCommonNonWinFSFrmLVModel> FNonFSModel;
    bool FArchiveRouteKnown = false; // the archive model is a real one, not the stand-in
    TNonWinFSModelFTPList FarrNonFSModelFTP;
    std::unique_ptr<TFrmSearchFS> FSearchModel;
    int FCurrentFTPIdx = -1;
    bool FShowHiddenAndSystem = false;
    bool FFolderMustBeSorted = false;
    bool FSortOrderAsc = true;
    bool FUseShellNS = false;
    int FSortColumn = 0;
    bool FForceInArchive = false;
    QStringList *FFTPLog = nullptr;
    QPointer<TfrmLVSyncsManager> FLVSyncsManager;
    QPointer<QObject> FThreadCallbackDestinator;
    TOnFTPConnectionStatusChange FOnConnectFTP;
    TNotifyEvent fOnSearchFinish, fOnSearchBegin;
    TFolderChangeEvent fOnFolderChange;
    TFileMatchEvent fOnFileMatch;
    TUserQueryToOpenFolderEvent FOnSearchOpenFolder;
    QPointer<TfrmLVAlterBase> FAlternativeView;
    bool FSortWithLogicalOrder = true;
    int FImageSortAscIdx = -1;
    int FImageSortDescIdx = -1;
    quint64 FLastRequest = 0;    // the number of the last navigation request
    quint64 FPendingRequest = 0; // the request waiting for a worker's answer, or 0
    TLatestAnswer FArchiveRereads; // the archive's re-reads waiting for it to answer
    bool FTellingArchiveDoesNotAnswer = false;
};

} // namespace qb
