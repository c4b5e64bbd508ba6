// SPDX-License-Identifier: GPL-3.0-or-later
// The model of a pane in search mode: the hits of a file search, listed as the shell model lists
// a folder's items (icons, menus, drag and drop and file operations work as in a folder), with a
// full-path column among the usual ones.
//
// The search runs on the engine's threads, which also make the hits' records (binding a folder
// tests the disk); the records reach this model on the GUI thread in batches and are appended there, so the
// list the views paint never changes under them. The views learn the count at most once a second while the
// search runs, and at its end, when the list is sorted by name and its first item focused.
//
// GUI thread only.
#pragma once

#include "models/FindFileWQB.h"
#include "models/frmLVShellModel.h"
#include "models/uNonWinFS.h"

#include <QElapsedTimer>
#include <QSet>

namespace qb
{


// The folder being searched, for display (GUI thread).
using TFolderChangeEvent = std::function<void(QObject *Sender, const QString &Folder)>;
// One hit, after it was listed (GUI thread).
using TFileMatchEvent = std::function<void(QObject *Sender, const TFileDetails &FileInfo)>;
using TUserQueryToOpenFolderEvent = std::function<void(QObject *Sender, const PIDL &FolderFullID)>;

class TFrmSearchFS : public TIShellFolderList
{
    Q_OBJECT
public:
    explicit TFrmSearchFS(QObject *parent = nullptr);
    ~TFrmSearchFS() override;

    // The search engine: its Criteria are filled by the pane. Null outside InitFS..CloseFS.
    TFindFileWQB *FindFileObject() const { return FFindFile; }
    const THeaderCol &HeaderCol() const { return FHeaderCol; }

    TNotifyEvent INeedToQuit; // set by the controller, never raised by this model
    TNotifyEvent OnSearchBegin;
    TNotifyEvent OnSearchFinish;
    TFolderChangeEvent OnFolderChange;
    TFileMatchEvent OnFileMatch;
    TUserQueryToOpenFolderEvent OnFolderToOpen;

    // Which folders the search leaves out, decided on the search thread: give a rule made from a
    // copy of the pane's options (never one that reads a widget). Applies from the next search.
    void SetFolderSkipRule(TFindFileWQB::TFolderCheck rule);

    // Empties the list and starts a search with the engine's criteria; nothing while one runs.
    void SearchStart();
    // Asks the running search to stop at its next check.
    void SearchAbort();
    bool IsSearching() const { return FFindFile && FFindFile->Busy(); }

    // The view's count is refreshed at most this often while a search runs (ms).
    static constexpr int CountRefreshMs = 1000;

    void InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator) override;
    void CloseFS() override;
    bool SetPath(const QString &Value, bool Silent) override;
    bool SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition) override;
    void Back() override;
    void ListViewDblClick() override;
    void ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting) override;
    void GetHintText(int ItemIndex, QString &MyHintText) override;
    bool RenameItem(int ItemIndex, const QString &NewName) override;
    void SortList(int ColumnIndex) override;
    void ShowProperties(bool ForParentFolder) override;
    void DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point, int &Effect,
                bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed) override;
    void GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect, TShiftState ShiftState,
                             const QPoint &Point) override;
    bool CanCreateDir() override;
    bool DirSize(int ItemIndex) override;
    QString CreateShortcut(int SenderTag, const QString &FilePath, const QString &FileName) override;
    void PasteItemFromClipboard() override;
    bool IsPathStillAvailable() override;
    void LanguageHasChanged() override;
    void GetItemColumnText(PFSItem Item, int Column, QString &Text) override;
    void GetItemColumnDate(PFSItem Item, int Column, FILETIME &Time) override;
    qint64 GetItemColumnSize(PFSItem Item, int Column) override;
    bool ColumnIsDate(int ColumnIndex) override;
    bool ColumnIsSize(int ColumnIndex) override;
    bool ColumnsAreShell() override;

    // The record of a hit (any thread: it touches no model state).
    static PFSItem MakeFoundRecord(const IShellFolder &folder, const PIDL &folderPIDL,
                                   const ShellEnumItem &child);

private:
    void SetupSearchColumns();
    void MarkDefaultColumns();
    void FindSearchBegin();
    void FindFileMatch(const QList<TFoundFile> &files);
    void FindSearchFinish();
    void AddFoundItem(const TFoundFile &hit);
    // The shell model's column for a column of this model; -1 for the full path.
    static int ShellColumn(int Column) { return Column == 2 ? -1 : Column > 2 ? Column - 1 : Column; }

    THeaderCol FHeaderCol;
    TFindFileWQB *FFindFile = nullptr;
    TFindFileWQB::TFolderCheck FSkipRule;
    // Full paths of the running search's hits (a hit is listed once); empty between searches.
    QSet<QString> SingletonFile;
    QElapsedTimer fLastListUpdate; // invalid until the first count of a search
};

} // namespace qb
