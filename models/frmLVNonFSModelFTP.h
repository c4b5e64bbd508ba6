// SPDX-License-Identifier: GPL-3.0-or-later
// The list model of one FTP connection: the archive model's behaviour over the FTP back-end, with
// the server's paths typed in the address bar, going up to the server's root and closing the
// connection from there, and the five columns of a server listing.
#pragma once

#include "models/frmLVNonFSModel.h"
#include "models/uNonWinFSFTP.h"

#include <QPointer>

namespace qb
{

class TNonFSFTPFolderList : public TNonFSFolderList
{
    Q_OBJECT
public:
    explicit TNonFSFTPFolderList(QObject *parent = nullptr);

    // The connection log (not owned; the controller's).
    QStringList *lLog = nullptr;

    // Connects and shows the first folder (the settings' InitDir, else the server's own). False
    // when the connection could not be made (the reason was shown) or the password was not given.
    bool SetPathFTP(const TFTPSettings &recFTP, QStringList *Log);
    TFTPNonWinFS *FTPBackend() const;
    // An entry's permissions column.
    QString permissionsOf(const TFSItem *item) const;

    void InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator) override;
    void CloseFS() override;
    // Reads the folder shown from the server again: its cached listing is forgotten first.
    void ReReadSource() override;
    using TNonFSFolderList::SetPath;
    bool SetPath(const QString &Value, bool Silent) override;
    void Back() override;
    // A listing comes ordered by the list's settings (made so on the connection thread): its first
    // sort keeps that order.
    void SortItems() override;
    // A server folder's size is unknown without a walk on the server: it reads "[folder]".
    bool DirSize(int) override { return true; }
    QString GetDisplaynameForRenaming(int ItemIndex) override;
    void GetItemColumnText(PFSItem Item, int Column, QString &Text) override;
    qint64 GetItemColumnSize(PFSItem Item, int Column) override;
    bool ColumnIsDate(int ColumnIndex) override { return ColumnIndex == 3; }
    bool ColumnIsSize(int ColumnIndex) override { return ColumnIndex == 1; }
    bool ColumnsAreShell() override { return false; }
    int ComparePIDLs(int, const PIDL &, const PIDL &) override { return 0; }
    void ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting) override;
    bool IsThisPathRelative(QString &RelativePath) override;
    bool IsThisPathAbsolute(QString &AbsolutePath) override;
    // Items of the file system given to this pane (copy, move, paste, drop) are uploaded into the
    // folder shown; the local items stay where they are.
    using TNonFSFolderList::LaunchFileOperation;
    bool LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                             const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                             const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                             TShiftState Shift, bool bBackGround, bool bSilent) override;

protected:
    // A server's entries change only with a new listing.
    bool SelectionTotalsKept() const override { return true; }

private:
    bool typedPath(QString &path, bool absolute);
    TFTPNonWinFS::ListOrder listOrder() const;

    QPointer<QObject> m_logOwner; // the owner of lLog, taken while it is known to live
};

// Plugs this model into the pane controller's FTP route (keeping the other routes). Called once
// at start-up, before the first pane is made.
void RegisterFTPModelRoutes();

} // namespace qb
