// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP model (see frmLVNonFSModelFTP.h).
#include "models/frmLVNonFSModelFTP.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

namespace qb
{

namespace
{

const CatalogueTexts frmLVNonFSModelFTPTexts{
    {"QBListConfirmCloseFTP",
     "Do you want to close this connection?\r\nIf no, it will stay available from the drive panel"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBListDirType", "[folder]"},
    {"QBListUpDirType", "[up]"},
};

QString trimmedLeft(const QString &s)
{
    // Leading blanks alone go, so "  a b " becomes "a b ". typedPath needs each side trimmed
    // separately.
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

QString trimmedRight(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

} // namespace

void RegisterFTPModelRoutes()
{
    // Starts from the routes already registered, since the whole set is handed back at the end and
    // a fresh one would drop the others.
    TNonFSModelRoutes routes = NonFSModelRoutes();
    routes.CreateFTPModel = []() -> TCommonNonWinFSFrmLVModel * { return new TNonFSFTPFolderList; };
    routes.SetPathFTP = [](TCommonNonWinFSFrmLVModel &model, const TFTPSettings &rec, QStringList *log) {
        auto *ftp = qobject_cast<TNonFSFTPFolderList *>(&model);
        // The routes take the common model type, so each checks for this class first. Another
        // model, or one without an FTP back-end, yields a neutral answer: false, zero, an empty
        // text or default settings.
        return ftp && ftp->SetPathFTP(rec, log);
    };
    routes.FTPCurrentNonWinFSName = [](TCommonNonWinFSFrmLVModel &model) {
        auto *ftp = qobject_cast<TNonFSFTPFolderList *>(&model);
        return ftp ? ftp->CurrentNonWinFSName : QString();
    };
    routes.FTPSettings = [](TCommonNonWinFSFrmLVModel &model) {
        auto *ftp = qobject_cast<TNonFSFTPFolderList *>(&model);
        TFTPNonWinFS *backend = ftp ? ftp->FTPBackend() : nullptr;
        return backend ? backend->LastSettings() : TFTPSettings();
    };
    routes.FTPListingLinesNotShown = [](TCommonNonWinFSFrmLVModel &model) {
        auto *ftp = qobject_cast<TNonFSFTPFolderList *>(&model);
        TFTPNonWinFS *backend = ftp ? ftp->FTPBackend() : nullptr;
        return backend ? backend->ListingLinesNotShown() : qsizetype(0);
    };
    routes.FTPListingCut = [](TCommonNonWinFSFrmLVModel &model) {
        auto *ftp = qobject_cast<TNonFSFTPFolderList *>(&model);
        TFTPNonWinFS *backend = ftp ? ftp->FTPBackend() : nullptr;
        return backend && backend->ListingCut();
    };
    routes.FTPListingTruncatedBy = [](TCommonNonWinFSFrmLVModel &model) {
        auto *ftp = qobject_cast<TNonFSFTPFolderList *>(&model);
        TFTPNonWinFS *backend = ftp ? ftp->FTPBackend() : nullptr;
        return backend ? backend->ListingTruncatedBy() : QString();
    };
    RegisterNonFSModelRoutes(std::move(routes));
}

TNonFSFTPFolderList::TNonFSFTPFolderList(QObject *parent) : TNonFSFolderList(parent) {}

TFTPNonWinFS *TNonFSFTPFolderList::FTPBackend() const
{
    // Null both when no connection is open and when the handler is of another kind, so callers
    // test the result.
    return dynamic_cast<TFTPNonWinFS *>(NonWinFSHandler.get());
}

void TNonFSFTPFolderList::InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator)
{
    // The base runs first, so that whatever it sets for these fields is replaced by the values
    // below.
    TNonFSFolderList::InitFS(LVSyncsManager, ThreadCallbackDestinator);
    lLog = nullptr;
    FIsWindowsFS = false;
    PathIsVirtualFolder = true;
    FCanCalcDirSize = false;
}

bool TNonFSFTPFolderList::SetPathFTP(const TFTPSettings &recFTP, QStringList *Log)
{
    // Copied before the old handler is closed: a reference into settings which that handler owns
    // would dangle afterwards.
    const TFTPSettings rec = recFTP;
    lLog = Log;
    CloseNonWinFSHandler();
    // The new back-end stays local until it has connected. On failure it is destroyed here and
    // does not become the model's handler.
    auto backend = std::make_unique<TFTPNonWinFS>();
    // The log belongs to the pane that handed it over (the thread-callback object).
    m_logOwner = FThreadCallbackDestinator ? FThreadCallbackDestinator : static_cast<QObject *>(this);
    backend->SetLogOwner(m_logOwner);
    LastOpenFailure.clear();
    if (!backend->OpenNonWinFSFTP(rec, lLog)) {
        LastOpenFailure = backend->GetLastErrorMsg();
        return false;
    }
    NonWinFSHandler = std::move(backend);
    CurrentNonWinFSName = NonWinFSHandler->CurrentFileDealingWith;
    // An address may carry its folder with escapes ("%20").
    const QString initDir = fileNameFromBytes(QByteArray::fromPercentEncoding(fileNameToBytes(rec.InitDir)));
    if (!initDir.isEmpty()) {
        // A start folder that cannot be shown does not undo the connection: the pane reads the
        // handler's current folder instead, and the result is still true.
        if (!SetPath(initDir, true))
            ReReadSource();
    } else {
        SetPath(NonWinFSHandler->Path(), true);
    }
    SetupColumns();
    return true;
}

void TNonFSFTPFolderList::CloseFS()
{
    if (TFTPNonWinFS *fs = FTPBackend())
        fs->CloseNonWinFS(); // logs out with the wait window while the server answers
    CloseNonWinFSHandler();
    if (QStringList *log = lLog) {
        // After the lines the connection thread queued, while the log's owner lives.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [log, owner = m_logOwner] {
                    // The log is a plain pointer that is valid as long as its owner lives. Once
                    // the guarded owner is null, the log must not be touched.
                    if (owner)
                        log->append(QStringLiteral("END QB FTP LOG:"));
                },
                Qt::QueuedConnection);
        else
            log->append(QStringLiteral("END QB FTP LOG:"));
    }
    TNonFSFolderList::CloseFS();
}

void TNonFSFTPFolderList::ReReadSource()
{
    // Done before the base reads again, which could otherwise be served from the listing already
    // held.
    if (TFTPNonWinFS *fs = FTPBackend())
        fs->ForgetShownListing();
    TNonFSFolderList::ReReadSource();
}

bool TNonFSFTPFolderList::SetPath(const QString &Value, bool Silent)
{
    if (!NonWinFSHandler)
        return false;
    QString value = Value;
    if (value == QLatin1String("..")) {
        // Going up is worked out on the text: "/pub/files" gives "/pub", while "/pub" leaves an
        // empty string, which becomes "/". The max covers a path without a slash, where
        // lastIndexOf returns -1.
        QString current = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
        value = current.left(std::max<qsizetype>(current.lastIndexOf(u'/'), 0));
        if (value.isEmpty())
            value = QStringLiteral("/");
    }
    // Must come before the base lists the folder, so that the records arrive in the order
    // SortItems will ask about.
    if (TFTPNonWinFS *fs = FTPBackend())
        fs->SetListOrder(listOrder());
    // A server that went away while the previous folder was listed again must not take the
    // pane with it: the failure is shown and the listing stays as it was.
    try {
        return TNonFSFolderList::SetPath(value, Silent);
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(e.what());
        if (!message.isEmpty())
            AppMessageBox(message, MB_OK | MB_ICONERROR);
        // Fills the list again from what the handler still holds. The caller learns of the failure
        // from the false result.
        FillFromHandler();
        return false;
    }
}

TFTPNonWinFS::ListOrder TNonFSFTPFolderList::listOrder() const
{
    // SetPath and SortItems both build the order here, so the two are comparable. A setting added
    // to one place alone would make the kept order wrong. The fourth value is the inverse of
    // FbSortFolders.
    return {FSortColumnIndex, FSortOrderAsc, FSortWithLogicalOrder, !FbSortFolders, PathIsVirtualFolder};
}

void TNonFSFTPFolderList::SortItems()
{
    // The list and its alternative view were filled in that order already (FillFromHandler).
    TFTPNonWinFS *fs = FTPBackend();
    // The sort is skipped when the back-end confirms this same order and the list begins with the
    // up entry. In any other case, such as a column clicked since the listing, the base sorts.
    if (fs && fs->TakeRecordsOrderedBy(listOrder()) && !FItems.isEmpty() && FItems.first()->IsUpDir)
        return;
    TNonFSFolderList::SortItems();
}

void TNonFSFTPFolderList::Back()
{
    if (!NonWinFSHandler)
        return;
    // The name is taken before moving: going up from "/pub/files" shows "/pub" with "files"
    // focused. At the root the name is empty.
    const QString current = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
    const QString name = current.mid(current.lastIndexOf(u'/') + 1);
    if (NonWinFSHandler->Path() != QLatin1String("/")) {
        SetPath(QStringLiteral(".."), true);
        SetFocusedByCaption(name);
        return;
    }
    // At the root there is nowhere to go up to, so a listener for FINeedToQuit is offered the
    // closing of the connection. Cancel leaves the pane as it is.
    if (FINeedToQuit) {
        const int answer = TaskMessageDlgRemChoice(
            QStringLiteral("List_FTPConfirmClose"), qbText(QStringLiteral("QBListConfirmCloseFTP")),
            qbText(QStringLiteral("QBMsgRememberChoice")), TCommonButtons{cbOK, cbCancel}, ticQuestion);
        if (answer == IDOK)
            FINeedToQuit(this);
        return;
    }
    SetFocusedByCaption(name);
}

QString TNonFSFTPFolderList::GetDisplaynameForRenaming(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    return item ? item->DisplayName : QString();
}

QString TNonFSFTPFolderList::permissionsOf(const TFSItem *item) const
{
    const TFTPNonWinFS *backend = FTPBackend();
    return backend ? backend->PermissionsOf(item) : QString();
}

// Columns 1 and 3 come out empty here: the size is given as a number by GetItemColumnSize, and the
// date is formatted in ListviewGetText.
void TNonFSFTPFolderList::GetItemColumnText(PFSItem Item, int Column, QString &Text)
{
    switch (Column) {
    case 0:
    case 2:
        TNonFSFolderList::GetItemColumnText(Item, Column, Text); // name and type as in an archive
        break;
    case 4:
        Text = permissionsOf(Item);
        break;
    default:
        Text.clear();
    }
}

qint64 TNonFSFTPFolderList::GetItemColumnSize(PFSItem Item, int Column)
{
    return Column == 1 ? Item->UnpackedSize() : 0;
}

void TNonFSFTPFolderList::ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting)
{
    if (Column <= 2) { // name, size and type as in an archive
        TNonFSFolderList::ListviewGetText(Index, Column, CellText, FormatSizeSetting);
        return;
    }
    PFSItem item = GetFSItem(Index);
    // With no item at this index, CellText keeps what the caller put in it.
    if (!item)
        return;
    const bool up = item->IsUpDir;
    switch (Column) {
    case 3:
        // The up entry and entries without a time show a blank cell. Other times are converted to
        // local time and written in the system's short format.
        CellText = up || !item->EntryTime().isSet()
                       ? QString()
                       : QLocale::system().toString(FileTimeToLocalDateTime(item->EntryTime()), QLocale::ShortFormat);
        break;
    case 4:
        CellText = up ? QString() : permissionsOf(item);
        break;
    default:
        CellText.clear();
    }
}

bool TNonFSFTPFolderList::LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                                              const TNotifyEvent &OnFileOpLaunched,
                                              const TNotifyEvent &OnFileOpDestroyed, const TIDListArray &ArrFullPIDLs,
                                              TOperationBetweenFrames OperationType, TShiftState Shift,
                                              bool bBackGround, bool bSilent)
{
    // A server folder has no PIDL of its own: the target is the folder this pane shows when it
    // names none or names the model's own.
    const bool thisFolder = FullPIDLCible.isNull() || (!FullPIDL.isNull() && ILIsEqual(FullPIDLCible, FullPIDL));
    // Uploading covers copy and move into the folder shown. Links, other operations and other
    // targets go to the archive model's own handling.
    const bool intoThisFolder =
        NonWinFSHandler && thisFolder && (OperationType == opCopy || OperationType == opMoveRename);
    if (!intoThisFolder)
        return TNonFSFolderList::LaunchFileOperation(FullPIDLCible, OnFileOpCreated, OnFileOpLaunched,
                                                     OnFileOpDestroyed, ArrFullPIDLs, OperationType, Shift,
                                                     bBackGround, bSilent);
    QStringList paths;
    for (const PIDL &p : ArrFullPIDLs) {
        const QString path = GetPIDLParsingName(p);
        // Items without a parsing name are skipped. The operation is refused only if none is left.
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty()) {
        AppMessageBox(qbText(QStringLiteral("QBErrNoItemSelected")), MB_ICONERROR);
        return false;
    }
    // Called before the upload starts. On this path it is the one callback of the three that is
    // used.
    if (OnFileOpLaunched)
        OnFileOpLaunched(this);
    return putFiles(paths, bBackGround);
}

// Turns typed text into a server path, rewriting it in place when it returns true and leaving it
// untouched when it returns false. The tests run from the certain to the doubtful: blank text,
// this connection's address, foreign forms, text with a slash, then a bare name.
bool TNonFSFTPFolderList::typedPath(QString &path, bool absolute)
{
    if (!NonWinFSHandler)
        return false;
    if (path.trimmed().isEmpty()) {
        path = QStringLiteral("/");
        return true;
    }
    // This connection's own address, followed by a server path.
    const QString address = CurrentNonWinFSName;
    if (!address.isEmpty() && path.startsWith(address, Qt::CaseInsensitive)) {
        const QString rest = path.mid(address.size());
        // The address must end here or be followed by a slash. Otherwise the text merely begins
        // alike, as a longer host name does, and goes on to the tests below. With "/pub" after the
        // address, the path becomes "/pub".
        if (rest.isEmpty() || rest.startsWith(u'/')) {
            path = rest.isEmpty() ? QStringLiteral("/") : rest.left(260);
            return true;
        }
    }
    // Another server's address, or a local path ("file://", "~").
    const qsizetype scheme = path.indexOf(QLatin1String("://"));
    // The position of "://" is the length of the scheme: 3 for "ftp", 4 for "file". A colon and
    // backslash at position 1 mark a drive path such as "C:\Temp".
    if (scheme == 3 || scheme == 4 || path.startsWith(u'~') || path.indexOf(QLatin1String(":\\")) == 1)
        return false;
    // Text with a slash is taken as a path without asking the handler whether it exists.
    if (path.contains(u'/'))
        return true;
    // A server name may itself begin or end with blanks, so the text is tried as typed first, then
    // with one side trimmed, then both. The first form the handler knows replaces what was typed.
    const QString tries[] = {path, trimmedLeft(path), trimmedRight(path), path.trimmed()};
    for (const QString &t : tries) {
        if (t.isEmpty())
            continue;
        // The flag picks where a bare name is looked for: in the whole server tree or under the
        // folder shown.
        if (absolute ? NonWinFSHandler->FolderIsSubfolderOfThisArc(t) : NonWinFSHandler->FolderIsSubfolderOfThisPath(t)) {
            path = t;
            return true;
        }
    }
    return false;
}

bool TNonFSFTPFolderList::IsThisPathRelative(QString &RelativePath)
{
    return typedPath(RelativePath, false);
}

bool TNonFSFTPFolderList::IsThisPathAbsolute(QString &AbsolutePath)
{
    return typedPath(AbsolutePath, true);
}

} // namespace qb
