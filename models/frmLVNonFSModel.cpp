// SPDX-License-Identifier: GPL-3.0-or-later
// The archive model (see frmLVNonFSModel.h).
#include "models/frmLVNonFSModel.h"

#include "common/DialogRunner.h"
#include "common/OffGuiCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/clsQBShellItem.h"
#include "common/frmConfirmationdlg.h"
#include "common/libDrawing.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "common/libShellNew.h"
#include "fileops/frmDoArchive.h"
#include "fileops/frmUnArchive.h"
#include "models/clsColumnHeaders.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "models/uNonWinFSWCXHelper.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/FindEntries.h"
#include "platform/LargeBuffers.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace qb
{

namespace
{

// The texts are looked up by key through text() and qbText(), so a key changed here must change at
// each place that asks for it.
const CatalogueTexts frmLVNonFSModelTexts{
    {"QBArcUnkFormatTitle", "Unsupported archive type"},
    {"QBArcUnkFormatCaption", "The file is not a known archive format"},
    {"QBArcErrArcIsFolder", "The item is not an archive, it's a folder"},
    {"QBArcConfirmRunItem", "You are about to extract and run the file.\r\nAre you sure you want to continue?"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBErrNonFSReadOnly", "The target is supported for read only, not write."},
    {"QBConfirmContinueWhenErrors", "Some items failed. Do you want to continue anyway?"},
    {"QBArcConfirmCopy", "The selected items will be extracted to a temporary folder and then placed in the "
                         "clipboard.\r\nContinue?"},
    {"QBArcConfirmCut", "Even if you are doing a \"Cut\" to the clipboard, the selected items will not be removed "
                        "from the source."},
    {"QBOpsMngrErrUnArcFailed", "The unarchiving has failed!"},
    {"QBOpsMngrErrTmpFolderFailed", "The creation of the temporary folder has failed."},
    // Shared with the shell model, with the same texts.
    {"QBListDirType", "[folder]"},
    {"QBListUpDirType", "[up]"},
    {"QBListParentFolder", "Go to parent folder"},
    {"QBErrNoItemSelected", "Please select at least one item"},
    {"QBArcErrOpenArc", "Cannot open the archive"},
    {"QBDriveNotReady", "The drive is not ready"},
};

// An archive, or a folder to extract into, whose mount does not answer within this time is
// given up on.
constexpr int AnswerTimeoutMs = 3000;

// Keys are plain ASCII, so Latin-1 reads them exactly. For the texts of this table and for others
// known to the catalogue alike.
QString text(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

// Links are followed, as the user sees the item they point to.
bool isFile(const QString &path)
{
    // A link whose target is gone counts as no file, because exists() follows it. Whatever exists
    // and is not a folder counts as a file. The empty path is refused.
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Modification time in milliseconds since 1970, counted the same way whatever the local time zone.
qint64 fileAge(const QString &path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

// Removes a folder of ours with what it holds (never following links).
void removeFolderTree(const QString &path)
{
    // Both tests matter: QDir with an empty path means the process's current folder, so an empty
    // string would otherwise delete that folder's content.
    if (!path.isEmpty() && path != QStringLiteral("/"))
        QDir(path).removeRecursively();
}

// Whether `folder` answers (whether it exists or not), asked on a worker; false, with the user
// told, when its mount does not answer in time.
bool folderAnswers(const QString &folder)
{
    // The lambda answers true even for a folder that does not exist, so a false can only come from
    // the wait running out. A destination still to be created therefore passes. An empty path is
    // not asked about at all.
    if (folder.isEmpty() || waitOffGui<bool>(AnswerTimeoutMs, [folder] { return pathExists(folder) || true; }))
        return true;
    AppMessageBox(folder + QStringLiteral("\r\n") + text("QBDriveNotReady"), MB_ICONERROR);
    return false;
}

// "a/b/c" gives "c". Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// "a/b/c" gives "a/b", and "c" gives an empty string, which stands for the root of the archive.
// Back() relies on this to climb one folder at a time.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// Fills the request from the choice and writes the answer back only when the user accepts; after a
// cancel the choice is as it was and the result is false. The form is shared between calls, so its
// tick box keeps its last state unless ResetFolderPerArc clears it, which unarchive() turns off.
bool askExtract(TExtractChoice &choice)
{
    if (choice.ResetFolderPerArc)
        formExtractArchive().chkCreateFolderForEach->setChecked(false);
    TExtractArchiveRequest request;
    request.DstPath = choice.DstPath;
    request.Filter = choice.Filter;
    request.CurrentDirectory = choice.BaseFolder;
    request.ConfirmForFTP = choice.ForFTP;
    const std::optional<TExtractArchiveChoice> answer = AskExtractArchive(request);
    if (!answer)
        return false;
    choice.DstPath = answer->ResolvedDstPath;
    choice.Filter = answer->Filter;
    choice.CreateOneFolderPerArc = answer->CreateOneFolderPerArc;
    choice.Password = answer->Password;
    return true;
}

// The counterpart of askExtract for making an archive. On acceptance the whole answer lands in
// CompressionInfo; the other fields of the choice only feed the request and are not updated.
bool askCreate(TCreateChoice &choice)
{
    TCreateArchiveRequest request;
    request.DstPath = choice.DstPath;
    request.DstFilenameMask = choice.DstFilenameMask;
    request.Filter = choice.Filter;
    request.GroupedNameBody = choice.GroupedNameBody;
    request.EnabledCreateOneArcPerItem = choice.EnabledCreateOneArcPerItem;
    request.ForMultipleItems = choice.ForMultipleItems;
    request.ForAtLeastOneFolder = choice.ForAtLeastOneFolder;
    request.CurrentDirectory = choice.BaseFolder;
    const std::optional<TCompressionInfo> answer = AskCreateArchive(request);
    if (!answer)
        return false;
    choice.CompressionInfo = *answer;
    return true;
}

// Shows the failed items in the dialog's log and waits. Only OK counts as a yes, so closing the
// window by any other way stops the operation.
bool confirmErrors(const QStringList &lines)
{
    TfrmConfirmDialog dialog(QApplication::activeWindow());
    dialog.MemLog->setPlainText(lines.join(u'\n'));
    dialog.Design(TBtnTypes{btOK, btCancel, btViewLog}, dtInformation,
                  text("QBConfirmContinueWhenErrors"), QApplication::applicationName());
    return dialog.ShowModal() == dmmrOK;
}

} // namespace

// One set for the whole program, returned by reference so that each dialog can be replaced or
// emptied. The callers treat an empty one differently: without Extract or ConfirmErrors the work
// goes on unasked, without Create no archive is made.
TArchiveDialogs &ArchiveDialogs()
{
    static TArchiveDialogs dialogs{askExtract, askCreate, confirmErrors};
    return dialogs;
}

// Starts from the routes already registered and changes only the archive ones, so that routes set
// by others survive. It has to run before a pane asks for an archive model through them.
void RegisterArchiveModelRoutes()
{
    TNonFSModelRoutes routes = NonFSModelRoutes();
    routes.CreateArchiveModel = []() -> TCommonNonWinFSFrmLVModel * { return new TNonFSFolderList; };
    routes.DoYouHandleThisNonFSAndKeepHandler = [](TCommonNonWinFSFrmLVModel &model, const PIDL &pidl, bool force) {
        // The route is handed the common base type. A model of another kind gives a null cast, and
        // the answer is then simply no.
        auto *archives = qobject_cast<TNonFSFolderList *>(&model);
        return archives && archives->DoYouHandleThisNonFSAndKeepHandler(pidl, force);
    };
    // The file on disk the pane's archive comes from (for an archive inside another, the
    // outermost one): what a re-read asks after first.
    routes.ArchiveCurrentNonWinFSName = [](TCommonNonWinFSFrmLVModel &model) {
        auto *archives = qobject_cast<TNonFSFolderList *>(&model);
        return archives ? archives->outermostArchive() : QString();
    };
    RegisterNonFSModelRoutes(std::move(routes));
}

// The function that starts an extracted file, shared by all archive models and replaceable through
// the reference. The default hands the path to the desktop's own way of opening it.
std::function<void(const QString &)> &TNonFSFolderList::runExtractedFile()
{
    static std::function<void(const QString &)> run = [](const QString &path) {
        ShellExecuteFile(QApplication::activeWindow(), path, QString(), SW_SHOWNORMAL);
    };
    return run;
}

// Replaceable in the same way as runExtractedFile. tellOpenWarning looks it up when the message is
// shown, not when it is queued, so a replacement made in between is the one used.
std::function<void(const QString &)> &TNonFSFolderList::showOpenWarning()
{
    static std::function<void(const QString &)> show = [](const QString &text) {
        AppMessageBox(text, MB_ICONWARNING);
    };
    return show;
}

TNonFSFolderList::TNonFSFolderList(QObject *parent) : TCommonNonWinFSFrmLVModel(parent) {}

TNonFSFolderList::~TNonFSFolderList()
{
    // The back-end is closed first, so nothing of it is still at work in the folders removed next.
    // Files run from the archive live in m_tempFolders and are kept until now because the program
    // that opened them may still be reading them.
    CloseNonWinFSHandler();
    for (const QString &folder : std::as_const(m_tempFolders))
        removeFolderTree(folder);
}

// ---- Helpers ----

bool TNonFSFolderList::backendCan(TNonWinFSCaps caps) const
{
    // Without a back-end nothing can be done, so the answer is false for whatever is asked.
    if (!NonWinFSHandler || !NonWinFSHandler->CompareCapsToNonFSCaps(NonWinFSHandler->NonFSCaps(), caps))
        return false;
    // A change of an archive held by another goes back into it: each outer one must take it.
    const bool change = caps == nwcCanPut || caps == nwcCanModify || caps == nwcCanPutMultiple || caps == nwcCanCreate;
    // readOnlyOuterArchive gives a negative number when none of the outer archives refuses
    // changes. Questions that are not about a change skip this test, so an archive inside a
    // read-only one can still be read and extracted.
    return !change || readOnlyOuterArchive() < 0;
}

// Gives an empty function when no action is wanted or none is set, so callers must test it before
// calling it themselves. The action is held through a QPointer because a background operation can
// end after the action has been deleted.
std::function<void()> TNonFSFolderList::endAction(bool perform) const
{
    if (!perform || !ActToPerformAfterOperation)
        return {};
    QPointer<QAction> action = ActToPerformAfterOperation;
    return [action] {
        if (action)
            action->trigger();
    };
}

// The open archive has precedence; before one is open, the name is that of the archive last
// tested, so that a check made ahead of opening has something to ask about.
QString TNonFSFolderList::archivePath() const
{
    return ExcludeTrailingPathDelimiter(CurrentNonWinFSName.isEmpty() ? LastNonWinFSTested : CurrentNonWinFSName);
}

// Turns what the user typed into a full path. With "/home/u/a.zip" open, "out" gives "/home/u/out"
// and "../x" gives "/home/x". The outermost archive is the base because an inner one is only a
// private copy elsewhere. Absolute paths, server paths and the case where no archive is open come
// back trimmed but otherwise as typed.
QString TNonFSFolderList::absoluteDestination(const QString &destination) const
{
    const QString d = destination.trimmed();
    if (d.startsWith(u'/') || CurrentNonWinFSName.isEmpty() ||
        (NonWinFSHandler && NonWinFSHandler->NonWinFSType() == nwtFTP))
        return d;
    return ResolveDotsInPath(ExtractFilePath(outermostArchive()) + d);
}

PFSItem TNonFSFolderList::focusedRecord()
{
    return GetFSItemFocused();
}

// The rows an operation acts on: the selected ones or, failing those, the focused one. ".." is
// left out in both cases, so the list can be empty and callers must test for it. The pointers are
// good only until the list is cleared.
QList<PFSItem> TNonFSFolderList::selectedOrFocused()
{
    QList<PFSItem> out;
    for (PFSItem item : std::as_const(FItems))
        if (item->Selected && !item->IsUpDir)
            out << item;
    if (out.isEmpty())
        if (PFSItem f = focusedRecord(); f && !f->IsUpDir)
            out << f;
    return out;
}

// ---- Opening, listing, moving ----

void TNonFSFolderList::InitFS(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator)
{
    // The common set-up goes first, so the values set below are the ones that stay.
    TCommonFrmLVModel::InitFS(LVSyncsManager, ThreadCallbackDestinator);
    LoadNonWinFSIniRecords(IniFilePath, QStringLiteral("NonWinFS"));
    FIsWindowsFS = false;
    PathIsVirtualFolder = true;
    FCanCalcDirSize = true;
    FSortOrderAsc = true;
    BoldedListItem = nullptr;
}

void TNonFSFolderList::CloseFS()
{
    // The records are saved before the back-end is closed, and the base class finishes last, when
    // no row refers to the back-end any more.
    SaveNonWinFSIniRecords(QStringLiteral("NonWinFS"));
    CloseNonWinFSHandler();
    TCommonFrmLVModel::CloseFS();
}

// Forgets the archive completely. With LastPIDLTested cleared, the next SetPath cannot take the
// old back-end for a match and looks for one again, even for the same archive. Callers that need
// the archive's name afterwards must copy it first, as ReReadSource does.
void TNonFSFolderList::CloseNonWinFSHandler()
{
    LastPIDLTested = PIDL();
    FullPIDL = PIDL();
    LastNonWinFSTested.clear();
    CurrentNonWinFSName.clear();
    CurrentNonWinFSAge = 0;
    // A model that lists nothing leaves the views alone: a connection that never opened must not
    // empty the folder the pane still shows.
    if (LVSync && (NonWinFSHandler || Count() > 0))
        LVSync->SetItemsCount(0);
    ClearFSItems(); // before the back-end frees the records listed here
    // Noted before the reset, because afterwards there is no way to tell whether a back-end had
    // been in use.
    const bool listed = NonWinFSHandler != nullptr;
    NonWinFSHandler.reset();
    dropInnerArchives();
    // What the listing and its engine used goes back to the system once the user has stayed away.
    if (listed) {
        returnFreedMemoryAfterAPause();
        sevenzip::UnloadEnginesAfterAPause();
    }
}

namespace
{

// What listing the archive may allocate, from its size: an archive of many small entries takes
// tens of times its size in entries, records and names (a 7z's header is compressed), one of
// large files little; what is not used costs no memory.
std::size_t listingBytesOf(const QString &archive)
{
    // Sixty-four bytes for each byte of the archive, up to 256 MiB: an archive of 1 MiB gives 64
    // MiB, one of 4 MiB or more gives 256 MiB. The size is limited before it is multiplied, so a
    // huge archive cannot overflow. A missing file has size 0 and gives 0.
    constexpr qint64 PerArchiveByte = 64;
    constexpr qint64 AtMost = qint64(256) << 20;
    const qint64 size = QFileInfo(archive).size();
    return std::size_t(std::clamp<qint64>(size, 0, AtMost / PerArchiveByte) * PerArchiveByte);
}

} // namespace

// Opens an archive from the disk and shows its root. False means it is not shown: either no
// back-end takes it, and what was there stays, or opening failed and the owner has been asked to
// leave through FINeedToQuit. On success the rows, columns, focus and path all belong to the new
// archive.
bool TNonFSFolderList::SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition)
{
    // When the PIDL is the one last tested, the back-end found by that test is used again, which
    // spares a second look at the file. Any other PIDL needs a new back-end, and only once one is
    // found is the present one given up.
    if (LastPIDLTested.isNull() || !ILIsEqual(aFullID, LastPIDLTested)) {
        auto backend = DoYouHandleThisNonFS(aFullID, true);
        if (!backend) {
            TaskMessageDlg(text("QBArcUnkFormatCaption"), text("QBArcUnkFormatTitle"), TCommonButtons{cbOK}, ticError);
            return false;
        }
        // The view is told there are no rows before the items go, so it cannot ask for a record
        // that is being cleared. The items go before the old back-end is replaced, since that
        // back-end owns them.
        if (LVSync)
            LVSync->SetItemsCount(0);
        ClearFSItems();
        dropInnerArchives();
        NonWinFSHandler = std::move(backend);
    }
    // The listing goes before the back-end re-reads: it refers to the back-end's records.
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems();
    // A copy is needed: the owner called by leave() may close the back-end, which clears
    // LastNonWinFSTested, and the error message further down still names the archive.
    const QString archive = LastNonWinFSTested;
    // Sets the path, address and names for the archive. It is also run on failure, so that the
    // owner asked to leave finds which archive is being left.
    auto enteredAs = [&] {
        FInternalPath = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
        Address = Path = archive;
        DisplayName = ExtractFileName(archive);
        FullPIDL = ILClone(aFullID);
    };
    if (LVSync)
        LVSync->BeginUpdate();
    // The way out for each failed opening: it balances BeginUpdate with EndUpdate before the owner
    // is called, then hands the pane back. The messages are shown after it, when the pane is
    // already where it was. It returns false so that a handler can simply return it.
    const auto leave = [&] {
        enteredAs();
        if (LVSync)
            LVSync->EndUpdate();
        if (FINeedToQuit)
            FINeedToQuit(this);
        return false;
    };
    // The engine is loaded first (unless it was ahead): loading maps memory, which would wait for
    // the pages being readied.
    if (dynamic_cast<TArcSevenZipNonWinFS *>(NonWinFSHandler.get()))
        sevenzip::LoadEngine(sevenzip::defaultEnginePath());
    // The engine's entries, their records and names are made at once: in pages readied ahead,
    // unless an archive just left still holds its pages for them.
    const THeapReadiedForListing readied(freedMemoryHeldAfterAPause() ? 0 : listingBytesOf(archive));
    // Both helpers last until the end of the function, so they also cover the filling of the list
    // further down, not only the reading of the archive. Records are made in bulk only when pages
    // were in fact readied.
    const TRecordBlocksInBulk recordBlocks(readied.advised() > 0);
    try {
        // Reading the archive and closing it at once leaves the entries in the back-end; moving
        // between folders afterwards works from those, without keeping the file open.
        NonWinFSHandler->OpenNonWinFS(archive);
        NonWinFSHandler->CloseNonWinFS();
    } catch (const wcxhelper::EPluginFailed &e) {
        // A plug-in that crashed or hung is named; the pane goes back where it was.
        leave();
        AppMessageBox(e.text(), MB_ICONERROR);
        return false;
    } catch (const sevenzip::E7zError &e) {
        // An archive the engine would not open says why; the pane goes back where it was. An empty
        // text is a question the user cancelled.
        leave();
        if (!e.text().isEmpty())
            AppMessageBox(e.text(), MB_ICONERROR);
        return false;
    } catch (const std::exception &e) {
        // For other failures the message names the archive and adds the reason below it. A failure
        // without a text is silent, though the pane still goes back.
        leave();
        if (const QString why = QString::fromUtf8(e.what()); !why.isEmpty())
            AppMessageBox(text("QBArcErrOpenArc") + QStringLiteral("\r\n") + archive + QStringLiteral("\r\n") + why,
                          MB_ICONERROR);
        return false;
    } catch (...) {
        return leave();
    }
    if (LVSync)
        LVSync->EndUpdate();
    // An empty path is the root of the archive. It has to be set before FillFromHandler, which
    // lists the folder the back-end stands in.
    NonWinFSHandler->SetPath(QString());
    CurrentNonWinFSName = archive;
    CurrentNonWinFSAge = fileAge(archive);
    enteredAs();
    SetupColumns();
    FillFromHandler();
    // The order decides which focus wins. Row 0 is focused so that the sort has a row to come back
    // to, then the position asked for is set on the sorted rows, and a preselected item, if given,
    // overrides both.
    SetFocusedItem(0, false);
    SortList(FSortColumnIndex);
    SetFocusedItem(SelectPosition, false);
    if (!PreselectedPIDL.isNull())
        SetFocusedByPidl(PreselectedPIDL);
    if (LVSync && LVSync->FocusedItemIndex() >= 0)
        LVSync->MakeVisible(LVSync->FocusedItemIndex(), false);
    tellOpenWarning(archive);
    // Comes last because it can go on into the tar held by a compressed file, which changes the
    // back-end and the rows set up above.
    openCompressedTar();
    return true;
}

// Takes the back-end's warning and note for the archive just opened. The note is kept for others
// to read; the warning is shown once per archive and text.
void TNonFSFolderList::tellOpenWarning(const QString &archive)
{
    QString warning = NonWinFSHandler->OpenWarning();
    LastOpenNote = NonWinFSHandler->OpenNote();
    // An archive inside another is named as the pane names it, not by its private copy.
    if (!m_outer.empty()) {
        warning.replace(CurrentNonWinFSName, shownArchivePath());
        LastOpenNote.replace(ExtractFileName(CurrentNonWinFSName), ExtractFileName(shownArchivePath()));
    }
    // The archive and its warning make one key. The zero character between them cannot occur in a
    // path, so two different pairs cannot give the same string.
    const QString told = warning.isEmpty() ? QString() : archive + QChar(0) + warning;
    // A re-read of the same archive (after a change, a refresh) does not tell it again.
    if (m_rereading && told == LastOpenWarning)
        return;
    // Stored even when it is empty, so that a warning which went away and later comes back is told
    // again.
    LastOpenWarning = told;
    if (warning.isEmpty())
        return;
    // Told once the pane shows the archive, outside the caller's work on the listing.
    QTimer::singleShot(0, this, [warning] { showOpenWarning()(warning); });
}

// Builds the header afresh from the back-end's columns. The old ones are cleared first, as
// LanguageHasChanged comes here again and would otherwise double them. A column's position is also
// its number in the switches below: 0 is the name, 1 the size, and so on. The name column starts
// 300 wide whatever the back-end says.
void TNonFSFolderList::SetupColumns()
{
    if (!NonWinFSHandler)
        return;
    THeaderCol headers;
    NonWinFSHandler->GetHeaders(headers);
    TQBColumnHeader *header = LVSync ? LVSync->QBColumnHeaders() : nullptr;
    if (!header)
        return;
    header->ClearList();
    for (int i = 0; i < headers.size(); ++i)
        header->AddColumn(headers[i].Caption, i == 0 ? 300 : headers[i].Width, headers[i].Alignment, i,
                          headers[i].Flags);
    header->ApplyColumnTitles(true);
}

// Moves to another folder of the open archive, or on into an archive inside it. With false the
// folder was not entered: there is no back-end, the inner archive did not open, or the back-end
// refused the path with a message.
bool TNonFSFolderList::SetPath(const QString &Value, bool Silent)
{
    if (!NonWinFSHandler)
        return false;
    QString value = Value;
    // The test can rewrite value, dropping spaces around it, if only the trimmed form names a
    // folder. From "docs", the path "img" becomes "docs/img". At the root there is nothing to put
    // in front.
    if (IsThisPathRelative(value) && !value.isEmpty() && !NonWinFSHandler->Path().isEmpty()) {
        if (!value.startsWith(u'/'))
            value = NonWinFSHandler->AddEndPathDelim(NonWinFSHandler->Path()) + value;
        value = ResolveDotsInPath(value);
    }
    // A path that goes on into an archive of the archive (one typed, or from the history) opens it.
    QString rest;
    // For "a/b.zip/c" the entry is "a/b.zip" and the rest is "c". The inner archive is opened
    // first and the rest is then followed by the same method, so that archives nested deeper are
    // entered one after another. This is done before the rows are cleared, because a refusal must
    // leave the list as it is.
    if (const QString entry = archiveEntryOnPath(value, rest); !entry.isEmpty()) {
        if (openInnerArchive(entry, false, false) != TInnerOpen::Opened)
            return false;
        return rest.isEmpty() || SetPath(NonWinFSHandler->AddRootDelimiter(rest), Silent);
    }
    if (LVSync)
        LVSync->SetItemsCount(0);
    // The rows are cleared before the back-end moves, since they point at its records for the
    // folder being left.
    ClearFSItems();
    try {
        NonWinFSHandler->SetPath(value);
    } catch (const std::exception &e) {
        // A refusal with a text is shown, then the folder the back-end stands in is listed again,
        // because the rows have already been cleared. A refusal without a text goes on below and
        // lists whatever folder the back-end is in.
        const QString message = QString::fromLocal8Bit(e.what());
        if (!message.isEmpty()) {
            AppMessageBox(message, MB_ICONERROR);
            NonWinFSHandler->SetPath(NonWinFSHandler->Path());
            FillFromHandler();
            SortList(FSortColumnIndex);
            return false;
        }
    }
    FInternalPath = DisplayName = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
    Address = Path = shownArchivePath() + NonWinFSHandler->AddRootDelimiter(DisplayName);
    FillFromHandler();
    SetFocusedItem(0, false);
    SortList(FSortColumnIndex);
    SetFocusedItem(0, false);
    return true;
}

// Makes the rows for the folder the back-end stands in, together with the counters. Both are
// started again from zero, so it can be called as often as needed. Rows come out in the back-end's
// order; callers sort afterwards. Apart from "..", the rows are the back-end's own records and not
// copies.
void TNonFSFolderList::FillFromHandler()
{
    NbrOfFiles = NbrOfFolders = TotFileSize = TotFolderSize = TotItemSize = 0;
    NbrOfSelectedItems = TotSelectedItemSize = 0;
    if (LVSync)
        LVSync->SetItemsCount(0);
    ClearFSItems();
    if (!NonWinFSHandler)
        return;
    FItems.reserve(NonWinFSHandler->ItemCount() + 1);
    // ".." first: put before a million records, it would move them all.
    auto *up = new TFSItem;
    up->IsUpDir = true;
    up->DisplayName = QStringLiteral("..");
    up->SelfManaged = false;
    up->Empty = true;
    up->IndexInList = 0;
    up->LVSize = LVSizeNone;
    up->TextColor = clNone;
    up->IsFolder = true;
    up->FileData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // Only at the root of an archive on disk does ".." lead to a real folder, the one that holds
    // the archive, and get its PIDL. In a subfolder, on a server or in an inner archive the way up
    // stays inside this model, so it has none.
    if (NonWinFSHandler->Path().isEmpty() && NonWinFSHandler->NonWinFSType() != nwtFTP && !FullPIDL.isNull() &&
        m_outer.empty()) {
        up->SetFullID(FullPIDL.parent());
        SimplePIDL = up->ID();
    }
    const TThumbRequestFormats &thumb = UpDirThumbnail();
    TThumbRequestFormats &upThumb = up->Extras().ThumbRqstFrmt;
    upThumb.SetBitmap(thumb.Bitmap);
    upThumb.Width = thumb.Width;
    upThumb.Height = thumb.Height;
    up->ThumbExtractionStatus = tesExtractedIfAny;
    up->ThumbIsForViewOnly = true;
    FItems << up;
    // Some back-ends have already prepared the fields that the list and the filter read. For the
    // others they are filled in here, before the filter below looks at them: a missing attribute
    // becomes the normal one, and the name is cut at the longest length listed.
    const bool ready = NonWinFSHandler->RecordsReadyForList();
    for (int i = 0; i < NonWinFSHandler->ItemCount(); ++i) {
        PArcQBItem r = NonWinFSHandler->GetPArcQBItem(i);
        if (!r)
            continue;
        if (!ready) {
            if (r->FileData.dwFileAttributes == 0)
                r->FileData.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
            r->FileData.setFileSize(r->UnpackedSize()); // whole: entries of 4 GiB and more keep their size
            r->FileData.cFileName = NonWinFSHandler->GetItemText(r, 0).left(MaxListedNameLength);
            r->SetFullID(PIDL());
        }
        // A record that does not pass the filter is neither shown nor counted, so the totals agree
        // with the rows. It stays in the back-end and can come back at the next fill.
        if (!ItemMatchesFilter(r->FileData, FilterAttrs))
            continue;
        if (r->IsFolder) {
            ++NbrOfFolders;
        } else {
            ++NbrOfFiles;
            TotFileSize += r->UnpackedSize();
        }
        FItems << r;
    }
    // Each record must know its row before the view is given the count, as the view may ask for
    // rows straight away.
    RenumberItems();
    if (LVSync) {
        LVSync->SetItemsCount(Count());
        LVSync->LayOutRows();
    }
    FillAlternativeView();
}

// Reads the archive again and comes back to the same folder and item. An inner archive is read
// from its copy if the outermost file is unchanged, or extracted again if it changed. Otherwise
// the pane climbs out to the outermost archive and opens that one again. A server is not closed,
// only listed again.
void TNonFSFolderList::ReReadSource()
{
    if (!NonWinFSHandler)
        return;
    const bool ftp = NonWinFSHandler->NonWinFSType() == nwtFTP;
    if (!m_outer.empty()) {
        // Three answers: changed, not changed, or no value when the file could not be asked about
        // in time.
        const std::optional<bool> changed = outermostArchiveChanged();
        if (!changed)
            return; // not found out: the pane keeps what it shows
        if (*changed && extractInnerArchivesAgain())
            return;
    }
    if (!m_outer.empty() && isFile(CurrentNonWinFSName)) {
        // An archive inside another: its copy is read again where the pane is.
        const QString folder = NonWinFSHandler->Path();
        const PFSItem was = focusedRecord();
        // The name is kept as text, since the record it comes from goes away with the rows and the
        // back-end's entries.
        const QString wasName = was && !was->IsUpDir ? was->DisplayName : QString();
        if (LVSync)
            LVSync->SetItemsCount(0);
        ClearFSItems();
        if (reopenHandler(*NonWinFSHandler, CurrentNonWinFSName)) {
            CurrentNonWinFSAge = fileAge(CurrentNonWinFSName);
            SetPath(NonWinFSHandler->AddRootDelimiter(NonWinFSHandler->RemoveEndPathDelim(folder)), true);
            if (!wasName.isEmpty())
                SetFocusedByCaption(wasName);
            return;
        }
    }
    // Each call goes out one level and the last one gives false, so the loop ends with the archive
    // on disk as the current one.
    while (leaveInnerArchive()) {
    }
    // The archive on disk is gone, so there is nothing left to show and the owner is asked to
    // leave. A server has no such file and skips the test.
    if (!ftp && !isFile(CurrentNonWinFSName)) {
        if (FINeedToQuit)
            FINeedToQuit(this);
        return;
    }
    const QString inner = NonWinFSHandler->Path();
    const PFSItem focused = focusedRecord();
    const QString focusedName = focused && !focused->IsUpDir ? focused->DisplayName : QString();
    if (!ftp) {
        // The PIDL has to be made before the back-end is closed, as closing clears
        // CurrentNonWinFSName. The flag around SetPath keeps tellOpenWarning from repeating a
        // warning the user has already seen.
        const PIDL pidl = TryPathToPIDL(CurrentNonWinFSName);
        CloseNonWinFSHandler();
        m_rereading = true;
        const bool listed = SetPath(pidl, PIDL(), 0);
        m_rereading = false;
        if (!listed)
            return;
    }
    // Opening an archive calls back into the pane, so the back-end is tested again before it is
    // used.
    if (!NonWinFSHandler)
        return;
    SetPath(NonWinFSHandler->AddRootDelimiter(inner), true);
    if (!focusedName.isEmpty())
        SetFocusedByCaption(focusedName);
}

// Goes up one folder and focuses the one just left: from "docs/img" it lists "docs" with "img"
// focused. At the root it goes to the outer archive if there is one, and otherwise asks the owner
// to leave the archive.
void TNonFSFolderList::Back()
{
    if (NonWinFSHandler && !NonWinFSHandler->Path().isEmpty()) {
        const QString inner = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
        const QString name = lastComponent(inner);
        SetPath(NonWinFSHandler->AddRootDelimiter(parentOf(inner)), true);
        SetFocusedByCaption(name);
        return;
    }
    // At the root of an archive held by another: back in the outer one, beside it. A compressed
    // tar's root is its compressed file's: both are left at once.
    if (!m_outer.empty()) {
        // Read before leaving, because leaveInnerArchive takes the entry it belongs to off
        // m_outer.
        const bool transparent = m_outer.back().Transparent;
        leaveInnerArchive();
        if (transparent)
            Back();
        return;
    }
    if (FINeedToQuit)
        FINeedToQuit(this);
}

// Jumps to the root and focuses the top folder the user was under: from "a/b/c" it is "a". At the
// root already, it does nothing and gives false.
bool TNonFSFolderList::GoToRoot()
{
    if (!NonWinFSHandler)
        return false;
    const QString inner = NonWinFSHandler->RemoveEndPathDelim(NonWinFSHandler->Path());
    const QString first = inner.section(u'/', 0, 0, QString::SectionSkipEmpty);
    if (first.isEmpty())
        return false;
    SetPath(NonWinFSHandler->AddRootDelimiter(QString()), true);
    SetFocusedByCaption(first);
    return true;
}

// Tells whether the path is a subfolder of the one shown, trying it as typed first and then
// without spaces in front, behind, and on both sides. A folder whose name really has such spaces
// is thus found before a trimmed namesake. The argument is rewritten to the form that matched, and
// left alone otherwise.
bool TNonFSFolderList::IsThisPathRelative(QString &RelativePath)
{
    if (!NonWinFSHandler || RelativePath.startsWith(u'/') || RelativePath.startsWith(u'\\'))
        return false;
    const QString tries[] = {RelativePath, QString(RelativePath).remove(QRegularExpression(QStringLiteral("^\\s+"))),
                             QString(RelativePath).remove(QRegularExpression(QStringLiteral("\\s+$"))),
                             RelativePath.trimmed()};
    for (const QString &t : tries)
        if (NonWinFSHandler->FolderIsSubfolderOfThisPath(t)) {
            RelativePath = t;
            return true;
        }
    return false;
}

// Tells whether a full path can be reached from what the pane holds, without going back to the
// disk. On success the argument is rewritten to the path inside the archive, ready for SetPath; on
// failure it is left as it was.
bool TNonFSFolderList::IsThisPathAbsolute(QString &AbsolutePath)
{
    if (!NonWinFSHandler)
        return false;
    // A folder of an archive held by another, named as the pane names it; and a path into an
    // archive inside the one shown, which is opened from what the pane holds (its folder is
    // asked before it is read).
    if (const QString shown = shownArchivePath();
        AbsolutePath == shown || AbsolutePath.startsWith(shown + u'/')) {
        // One more than the length skips the slash: with "/home/u/a.zip" shown,
        // "/home/u/a.zip/docs" gives "docs". When the path is the archive itself this lies past
        // the end, and mid gives an empty string.
        const QString inside = AbsolutePath.mid(shown.size() + 1);
        QString rest;
        const bool intoInner = !inside.isEmpty() && !archiveEntryOnPath(inside, rest).isEmpty();
        if (m_outer.empty() && !intoInner)
            return false; // a folder of the archive on disk: it is read again from its file
        if (!inside.isEmpty() && !intoInner &&
            !NonWinFSHandler->FolderIsSubfolderOfThisArc(ExcludeTrailingPathDelimiter(inside)))
            return false;
        AbsolutePath = NonWinFSHandler->AddRootDelimiter(inside);
        return true;
    }
    // A path not named after the shown archive is tried as one from its root: a leading slash is
    // dropped and at most 260 characters are kept. The same four forms as in IsThisPathRelative
    // are then tried in the same order.
    QString p = AbsolutePath;
    if (p.startsWith(u'/'))
        p = p.mid(1, 260);
    const QString tries[] = {p, QString(p).remove(QRegularExpression(QStringLiteral("^\\s+"))),
                             QString(p).remove(QRegularExpression(QStringLiteral("\\s+$"))), p.trimmed()};
    for (const QString &t : tries)
        if (NonWinFSHandler->FolderIsSubfolderOfThisArc(t)) {
            AbsolutePath = t;
            return true;
        }
    return false;
}

// A server is taken as available without being asked. For an archive the file itself is looked at;
// for one inside another that is its private copy.
bool TNonFSFolderList::IsPathStillAvailable()
{
    if (NonWinFSHandler && NonWinFSHandler->NonWinFSType() == nwtFTP)
        return true;
    return isFile(CurrentNonWinFSName);
}

// Entries of an archive have no PIDLs to list, so calling this is a programming error and it
// throws. EnumeratePath below is the one that works here.
bool TNonFSFolderList::EnumeratePIDL(const PIDL &, bool, bool, TIDListArray &)
{
    throw std::logic_error("TNonFSFolderList doesn't support PIDL enumeration");
}

bool TNonFSFolderList::EnumeratePath(const QString &RootPath, bool OnlyFolder, bool Sorted, bool ShowHidden,
                                     QStringList &ItemList)
{
    return NonWinFSHandler && NonWinFSHandler->EnumerateSubFolders(RootPath, OnlyFolder, Sorted, ShowHidden, ItemList);
}

bool TNonFSFolderList::HasSubFolder(const QString &FullPath)
{
    return NonWinFSHandler && NonWinFSHandler->HasSubFolder(FullPath);
}

void TNonFSFolderList::LanguageHasChanged()
{
    SetupColumns();
    // Hints are cached in the language they were built in. Clearing them makes GetHintText build
    // them anew. The test reads through ExtrasOrNone, so items without a hint are left alone.
    for (PFSItem item : std::as_const(FItems))
        if (!item->ExtrasOrNone().sInfoTip.isEmpty())
            item->Extras().sInfoTip.clear();
}

// ---- Names, columns, cells ----

QString TNonFSFolderList::GetItemName(bool FullPath)
{
    return GetItemName(focusedRecord(), FullPath);
}

QString TNonFSFolderList::GetItemName(int Index, bool FullPath)
{
    return GetItemName(GetFSItem(Index), FullPath);
}

// The full form is the shown path of the folder, which includes the archive, followed by the name.
// It is meant for display and is not the entry's path inside the archive, which FullPath() of the
// item gives.
QString TNonFSFolderList::GetItemName(PFSItem FSItem, bool FullPath)
{
    if (!FSItem)
        return {};
    return FullPath ? IncludeTrailingPathDelimiter(Path) + FSItem->DisplayName : FSItem->DisplayName;
}

// The text used to describe or compare a cell, apart from how it is drawn. Sizes, the CRC and the
// date come out empty here because GetItemColumnSize and GetItemColumnDate answer for those
// columns. The type name is looked up once per item and then kept.
void TNonFSFolderList::GetItemColumnText(PFSItem Item, int Column, QString &Text)
{
    switch (Column) {
    case 0:
        Text = Item->FileData.cFileName;
        break;
    case 2:
        if (!Item->GotTypeName && !Item->IsUpDir) {
            Item->TypeName = GetEntryTypeName(Item->DisplayName, Item->FileData.dwFileAttributes);
            Item->GotTypeName = true;
        }
        Text = Item->TypeName;
        break;
    case 6:
        Text = Item->EntryOrNone().Method;
        break;
    case 7: {
        // A word that carries a Unix mode in its high half has only its low half of Windows bits;
        // a link shows the link letter whichever way the archive marks it.
        WIN32_FIND_DATAW data = Item->FileData;
        // The mask keeps the low 15 bits. The link test below reads the item's own word and not
        // this copy, because the mask may already have removed the bits that mark a link.
        if (data.dwFileAttributes & findentries::UnixModeExtension)
            data.dwFileAttributes &= 0x7FFF;
        if (IsLinkAttributes(Item->FileData.dwFileAttributes))
            data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        Text = FindDataAttributesText(data);
        break;
    }
    default:
        Text.clear();
    }
}

// There is a single date column, so the column number is not needed.
void TNonFSFolderList::GetItemColumnDate(PFSItem Item, int, FILETIME &Time)
{
    Time = Item->EntryTime();
}

// The CRC is answered as a number along with the two sizes, and ColumnIsSize counts column 4 in
// for the same reason: the values compare as numbers, so 9 comes before 10, which text order would
// reverse.
qint64 TNonFSFolderList::GetItemColumnSize(PFSItem Item, int Column)
{
    switch (Column) {
    case 1:
        return Item->UnpackedSize();
    case 3:
        return Item->PackedSize();
    case 4:
        return Item->EntryOrNone().FileCRC;
    default:
        return 0;
    }
}

bool TNonFSFolderList::ColumnIsDate(int ColumnIndex)
{
    return ColumnIndex == 5;
}

bool TNonFSFolderList::ColumnIsSize(int ColumnIndex)
{
    return ColumnIndex == 1 || ColumnIndex == 3 || ColumnIndex == 4;
}

bool TNonFSFolderList::ColumnsAreShell()
{
    return false;
}

// Entries carry no PIDL here (FillFromHandler clears it), so there is nothing to compare and all
// count as equal.
int TNonFSFolderList::ComparePIDLs(int, const PIDL &, const PIDL &)
{
    return 0;
}

// Sorts the rows and keeps the focus on the same item. FocusedIndex is a position, and after the
// sort it may hold another item, so the item's name is noted first and looked for afterwards. Rows
// are renumbered before the focus is set, as the stored numbers are stale until then.
void TNonFSFolderList::SortList(int ColumnIndex)
{
    if (FItems.isEmpty())
        return;
    const PFSItem focused = GetFSItem(FocusedIndex);
    const QString focusedName = focused ? focused->DisplayName : QString();
    SetSortColumnIndex(ColumnIndex);
    SortItems();
    SetHeaderIcon(ColumnIndex, FSortOrderAsc);
    RenumberItems();
    if (!focusedName.isEmpty()) {
        // ".." is the first row, so it is focused by position instead of being searched for by
        // name.
        if (focusedName == QStringLiteral(".."))
            SetFocusedItem(0, false);
        else
            SetFocusedByCaption(focusedName);
    }
}

// Fills in what a row needs to be drawn, and only for rows the view asks for, so a huge folder
// opens without preparing each entry. Both ends are included and clipped: with 10 rows, -1 to 20
// handles 0 to 9. Empty marks a row not yet prepared, so a second call passes over it.
void TNonFSFolderList::InitFSItems(int StartIndex, int EndIndex)
{
    for (int i = qMax(0, StartIndex); i <= EndIndex && i < Count(); ++i) {
        PFSItem item = FItems.at(i);
        if (!item->Empty)
            continue;
        item->Bolded = false;
        if (item->IsUpDir) {
            item->ImageIndex = UpDirIconIndex;
            item->ThumbExtractionStatus = tesExtractedIfAny;
        } else {
            const quint32 attrs = item->FileData.dwFileAttributes;
            item->IsGhosted = attrs & FILE_ATTRIBUTE_HIDDEN;
            if (attrs & FILE_ATTRIBUTE_COMPRESSED)
                item->TextColor = ColorCompressed;
            // A negative LVSize means not worked out yet. For a folder DirSize adds up its content
            // and stores the result in the item; a size already measured is kept.
            if (item->LVSize < 0) {
                if (item->IsFolder)
                    DirSize(i);
                else
                    item->LVSize = GetFindDataSize(item->FileData, true);
            }
            if (!item->GotTypeName)
                item->TypeName = ExtractFileExt(item->DisplayName).mid(1);
        }
        item->Empty = false;
    }
}

// The text as drawn, with sizes formatted and most cells of ".." left blank. An index without an
// item leaves CellText untouched. Column 1 shows the folder word while a folder's size is unknown,
// nothing for "..", and the formatted size otherwise.
void TNonFSFolderList::ListviewGetText(int Index, int Column, QString &CellText, quint8 FormatSizeSetting)
{
    PFSItem item = GetFSItem(Index);
    if (!item)
        return;
    const bool up = item->IsUpDir;
    switch (Column) {
    case 0:
        CellText = item->DisplayName;
        break;
    case 1:
        // A link to a folder reads as the folder it leads to, as it does in a folder of the disk.
        CellText = item->LVSize == LVSizeFolderNotComputed ||
                           (!item->IsFolder && NonWinFSHandler && NonWinFSHandler->LinksToFolder(item))
                       ? qbText(QStringLiteral("QBListDirType"))
                   : item->LVSize == LVSizeNone ? QString()
                                                : FormatByteSize(FormatSizeSetting, double(item->UnpackedSize()));
        break;
    case 2:
        if (up) {
            CellText = qbText(QStringLiteral("QBListUpDirType")) + u' ' +
                       (NonWinFSHandler ? NonWinFSHandler->GetPluginName() : QString());
        } else {
            GetItemColumnText(item, 2, CellText);
        }
        break;
    case 3:
        CellText = up ? QString() : FormatByteSize(FormatSizeSetting, double(item->PackedSize()));
        break;
    case 4:
        CellText = up ? QString() : QString::number(item->EntryOrNone().FileCRC);
        break;
    case 5:
        // An entry without a date gives an empty cell instead of the date a zero time would stand
        // for.
        CellText = up || !item->EntryTime().isSet() ? QString() : NonWinFSHandler ? NonWinFSHandler->GetItemText(item, 5) : QString();
        break;
    case 6:
        CellText = up ? QString() : item->EntryOrNone().Method;
        break;
    case 7:
        if (up)
            CellText.clear();
        else
            GetItemColumnText(item, 7, CellText);
        break;
    default:
        CellText.clear();
    }
}

// Builds the hint on first use and keeps it in the item's extras, so later calls give the stored
// text. In the large report view, a text marked as meant only for the tooltip is thrown away and
// asked for again.
void TNonFSFolderList::GetHintText(int ItemIndex, QString &MyHintText)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return;
    if (item->IsUpDir) {
        MyHintText = qbText(QStringLiteral("QBListParentFolder"));
        return;
    }
    TFSItemExtras &extras = item->Extras();
    if (LVSync && LVSync->ViewMode() == vmReportLarge && item->sInfoTipOnlyForToolTip)
        extras.sInfoTip.clear();
    MyHintText = !extras.sInfoTip.isEmpty() ? extras.sInfoTip
                 : NonWinFSHandler         ? NonWinFSHandler->GetHintText(item)
                                           : QString();
    if (MyHintText.isEmpty() && item->IsFileSystem && !item->IsFolder)
        MyHintText = item->DisplayName + QStringLiteral("\n") + item->TypeName + QStringLiteral("\n") +
                     FormatByteSize(5, double(item->LVSize));
    extras.sInfoTip = MyHintText;
}

// The picture is the icon of the file's type at thumbnail size; the entry itself is not extracted.
// True means that a bitmap was already there. One made here is announced through
// NotifyThumbGenerated, and the result is still false, so a false does not mean that the item has
// no picture.
bool TNonFSFolderList::GenerateThumbnail(int ItemIndex, bool)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item)
        return false;
    if (ItemIndex == 0 || item->IsUpDir) {
        item->ThumbExtractionStatus = tesExtractedIfAny;
        return false;
    }
    if (item->ExtrasOrNone().ThumbRqstFrmt.HasBitmap())
        return true;
    // A negative index means that no icon has been chosen yet. It is needed first, as the bitmap
    // is taken from the image list by that index.
    if (item->ImageIndex < 0) {
        CreateRightIcone(ItemIndex);
        NotifyIconGenerated(item);
    }
    TThumbRequestFormats &thumb = item->Extras().ThumbRqstFrmt;
    thumb.SetBitmap(GetSysImageListBitmap(item->ImageIndex, ThumbnailSize, ThumbnailSize, 3));
    thumb.Width = ThumbnailSize;
    thumb.Height = ThumbnailSize;
    item->ThumbExtractionStatus = tesExtractedIfAny;
    item->IconIsExtracting = false;
    item->ThumbIsForViewOnly = true;
    NotifyThumbGenerated(item);
    return false;
}

// Chooses the icon from the name's extension and the attributes, never from the content, which
// would need an extraction. A folder gets no extension, so one called "photos.zip" does not look
// like an archive. Only a real folder also gets an icon for its open state.
void TNonFSFolderList::CreateRightIcone(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item || item->IsUpDir)
        return;
    const quint32 attrs = item->FileData.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
    // A link to a folder looks like one, with the link's mark.
    const bool folderLike = item->IsFolder || (NonWinFSHandler && NonWinFSHandler->LinksToFolder(item));
    const QString ext = folderLike ? QString() : ExtractFileExt(item->DisplayName);
    item->ImageIndex = GetSysIconIndexOfExt(ext, false, attrs | (folderLike ? FILE_ATTRIBUTE_DIRECTORY : 0));
    item->ClosedImageIndex = item->ImageIndex;
    if (item->IsFolder)
        item->OpenImageIndex = GetSysIconIndexOfExt(ext, true, attrs | FILE_ATTRIBUTE_DIRECTORY);
    item->OverlayIndex = item->IsLink ? 1 : -1;
}

// ---- Opening an entry ----

void TNonFSFolderList::ListViewDblClick()
{
    // Read and reset in one step before anything can return, so a request that leads nowhere does
    // not carry over to the next double-click.
    const bool force = std::exchange(ForceInArchive, false); // asked for this opening only
    PFSItem item = focusedRecord();
    if (!item || !NonWinFSHandler)
        return;
    if (item->IsUpDir) {
        Back();
        return;
    }
    if (item->IsFolder) {
        // In "docs", opening "img" gives "docs/img"; at the root the name stands alone, without a
        // delimiter in front.
        const QString inner = NonWinFSHandler->Path().isEmpty()
                                  ? item->DisplayName
                                  : NonWinFSHandler->AddEndPathDelim(NonWinFSHandler->Path()) + item->DisplayName;
        SetPath(NonWinFSHandler->AddRootDelimiter(inner), true);
        return;
    }
    // An archive in the archive opens as a folder, as one on disk does: by its name, or by its
    // content when asked to ("Navigate into item"). On a server, files are run as they were.
    if (NonWinFSHandler->NonWinFSType() != nwtFTP && (force || looksLikeArchive(item->DisplayName))) {
        // The path is copied because the attempt to open may rebuild the list and with it the
        // record. When the opening was forced, the method ends here whatever came of it, so a file
        // that is no archive is not run by mistake.
        const QString entry = item->FullPath();
        if (openInnerArchive(entry, false, !force) != TInnerOpen::NotAnArchive || force)
            return;
        // The focused row is fetched again and must still be the same entry; otherwise another
        // file than the one double-clicked could be run.
        item = focusedRecord(); // no archive after all: run as any other file
        if (!item || item->IsUpDir || !item->FullPathIs(entry))
            return;
    }
    if (TaskMessageDlgRemChoice(QStringLiteral("List_ArcConfirmRunItem"), text("QBArcConfirmRunItem"),
                                text("QBMsgRememberChoice"), TCommonButtons{cbYes, cbNo}, ticWarning) != IDYES)
        return;
    // Each opening gets a folder of its own, so files of the same name do not collide. It is noted
    // before the extraction, so the destructor removes it even if that fails.
    const QString folder = CreateUniqueTempSubDir();
    m_tempFolders << folder;
    const QString name = item->DisplayName;
    if (NonWinFSHandler->GetFiles({item->FullPath()}, NonWinFSHandler->CurrentFileDealingWith, folder,
                                  NonWinFSHandler->Path(), QStringLiteral("*.*"), {}, false, true))
        runExtractedFile()(IncludeTrailingPathDelimiter(folder) + name);
}

// Setting Key to 0 marks the key as used, so the view does not act on it a second time.
void TNonFSFolderList::ListViewKeyDown(int &Key, TShiftState)
{
    if (Key == Qt::Key_Backspace) {
        Back();
        Key = 0;
    } else if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        ListViewDblClick();
        Key = 0;
    }
}

// ---- Changes ----

bool TNonFSFolderList::RenameItem(int ItemIndex, const QString &NewName)
{
    // The index is not used: the focused row is the one renamed, so the caller must have focused
    // the item being edited. ".." cannot be renamed.
    Q_UNUSED(ItemIndex)
    PFSItem item = focusedRecord();
    if (!NonWinFSHandler || !item || item->IsUpDir)
        return false;
    // An archive inside another is changed in its copy, which is then written back. If the outer
    // archive has changed since the copy was made, writing back would undo that change, so the
    // rename is refused before anything is done.
    if (!m_outer.empty() && !outerStillAsCopied())
        return false;
    // The editor gives a name; the back-end renames by the path inside the archive.
    const QString inner = NonWinFSHandler->Path();
    // In the folder "docs" the new name "b.txt" is passed on as "docs/b.txt"; the name alone would
    // move the entry to the root. afterInnerChange receives the outcome, and its answer is the one
    // returned.
    return afterInnerChange(NonWinFSHandler->RenameItem(
        item, inner.isEmpty() ? NewName : NonWinFSHandler->AddEndPathDelim(inner) + NewName, {}, false));
}

// The same for each item, since it depends on what the back-end and the outer archives allow and
// not on the entry.
bool TNonFSFolderList::IsItemRenamable(int)
{
    return backendCan(nwcCanModify);
}

QString TNonFSFolderList::GetDisplaynameForRenaming(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    return item ? item->DisplayName : QString();
}

// Shows no menu itself: it answers with one of two codes, by whether files can be put into the
// archive, and leaves the rest to the caller.
int TNonFSFolderList::ContextMenuPopup(const QPoint &, bool, const TNotifyEvent &)
{
    return backendCan(nwcCanPut) ? 0xFFFF : 0xFFFD;
}

void TNonFSFolderList::ShowProperties(bool ForParentFolder)
{
    if (NonWinFSHandler)
        AppMessageBox(NonWinFSHandler->GetItemsProperties(ForParentFolder, focusedRecord()), MB_ICONINFORMATION);
}

// Two abilities are needed together, changing the archive and putting several items at once.
// CreateNewDir asks here first and only beeps if the answer is no.
bool TNonFSFolderList::CanCreateDir()
{
    return backendCan(nwcCanModify) && backendCan(nwcCanPutMultiple);
}

bool TNonFSFolderList::CreateNewDir(const QString &, const QString &NewDirName)
{
    if (!CanCreateDir()) {
        QApplication::beep();
        return false;
    }
    // The new folder goes in the folder shown, whatever path the caller had at hand.
    const QString inner = NonWinFSHandler->Path().isEmpty() ? QString() : NonWinFSHandler->AddEndPathDelim(NonWinFSHandler->Path());
    QString name = NewDirName;
    // Leading slashes would lead out of the folder shown, so they are dropped: in "docs", "/a/b"
    // becomes "docs/a/b". Afterwards "a", the first part, is focused, because it is the only one
    // with a row in this folder.
    while (name.startsWith(u'/'))
        name.remove(0, 1);
    const bool nested = !m_outer.empty();
    if (nested && !outerStillAsCopied())
        return false;
    const bool ok = afterInnerChange(NonWinFSHandler->CreateDir(inner + name, endAction(true), false));
    if (ok || !nested) // a change that could not go back has shown the outermost archive already
        ReReadSource();
    SetFocusedByCaption(name.section(u'/', 0, 0));
    return ok;
}

// Has the back-end add up the folder's content, then copies the sum to LVSize, which the list
// reads. Files, ".." and unknown indexes are passed over, and the result is true in each case, so
// it says nothing about whether a size was found.
bool TNonFSFolderList::DirSize(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (item && NonWinFSHandler && item->IsFolder && !item->IsUpDir) {
        NonWinFSHandler->CalcDirSize(item);
        item->LVSize = item->UnpackedSize();
    }
    return true;
}

// Row 0 is "..", which can be neither moved, deleted nor copied. Nothing can be recycled from an
// archive. Without a back-end the other abilities are all reported as present.
void TNonFSFolderList::GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable,
                                           bool &Recyclable, bool &Deletable, bool &ParentIsTarget)
{
    Recyclable = false;
    if (!NonWinFSHandler) {
        Renamable = Movable = Copiable = Deletable = ParentIsTarget = true;
        return;
    }
    Movable = Deletable = ItemIndex != 0 && backendCan(nwcCanModify);
    Copiable = ItemIndex != 0;
    Renamable = Movable;
    ParentIsTarget = backendCan(nwcCanPut);
}

// Three ways by the target: in a folder of the disk the item is made directly; tag -2 makes a
// folder in the archive; any other tag makes a file in a temporary folder and then puts it into
// the archive. The result is the path of the new item, or empty when it could not be put.
QString TNonFSFolderList::CreateShortcut(int SenderTag, const QString &FilePath, const QString &FileName)
{
    if (IsAbsolutePath(FilePath) && isFolder(FilePath)) {
        QString created;
        CreateNewItem(nullptr, SenderTag, FilePath, created, FileName);
        return created;
    }
    if (SenderTag == -2) {
        CreateNewDir(FilePath.isEmpty() ? Path : FilePath, FileName);
        return IncludeTrailingPathDelimiter(Path) + FileName;
    }
    if (!NonWinFSHandler || !backendCan(nwcCanPut))
        return {};
    const QString temp = IncludeTrailingPathDelimiter(CreateUniqueTempSubDir());
    const QVector<TFileNew> &kinds = FileNewTypes();
    // The tag is an index into the known kinds. One outside that range gives no extension, and the
    // file is then named as typed.
    const QString ext = SenderTag >= 0 && SenderTag < kinds.size() ? kinds[SenderTag].Extension : QString();
    const QString inner = NonWinFSHandler->Path();
    auto taken = [&](const QString &name) {
        return NonWinFSHandler->FileExistsInArc(inner + name) || NonWinFSHandler->FolderExistsInArc(inner + name);
    };
    // Looks for a free name by numbering from 2: "new.txt", then "new[2].txt", then "new[3].txt".
    // The number goes before the extension, so the type stays the same.
    QString base = FileName;
    for (int n = 2; taken(base + ext); ++n)
        base = FileName + u'[' + QString::number(n) + u']';
    QString made;
    try {
        CreateNewItem(nullptr, SenderTag, temp, made, base);
    } catch (const std::exception &) {
        made.clear();
    }
    // When the kind's own way of making the file fails, by an exception or without a result, an
    // empty file takes its place. One that exists already is kept, since a failed attempt may
    // still have written it.
    if (made.isEmpty()) {
        made = temp + base + ext;
        if (!fileprim::entryInfo(made).exists())
            fileprim::writeWholeFile(made, QByteArray());
    }
    const QString name = ExtractFileName(made);
    // Put in the foreground, because the temporary folder is removed on the next line and a
    // background operation would lose its source.
    const bool ok = putFiles({made}, false);
    removeFolderTree(temp);
    ReReadSource();
    SetFocusedByCaption(name);
    return ok ? IncludeTrailingPathDelimiter(Path) + name : QString();
}

// ---- Extraction ----

bool TNonFSFolderList::ExtractFilesSelected(const QString &DestinationPath, bool bSilent, bool BackGround,
                                            bool PerformFinalAction, bool FocusedFileOnly)
{
    // Collects paths as text, so the extraction does not depend on records that a refresh may
    // replace. When no row matches, the focused one is taken; if that is ".." or nothing, there is
    // nothing to extract, and the user is told unless the call is silent.
    QStringList list;
    for (PFSItem item : std::as_const(FItems))
        if (!item->IsUpDir && (FocusedFileOnly ? item->Focused : item->Selected))
            list << item->FullPath();
    if (list.isEmpty()) {
        PFSItem focused = focusedRecord();
        if (!focused || focused->IsUpDir) {
            if (!bSilent)
                AppMessageBox(qbText(QStringLiteral("QBErrNoItemSelected")), MB_ICONWARNING);
            return false;
        }
        list << focused->FullPath();
    }
    return ExtractItems(list, DestinationPath, bSilent, BackGround, PerformFinalAction);
}

bool TNonFSFolderList::ExtractFSItem(PFSItem FSItem, const QString &DestinationPath, bool bSilent, bool BackGround,
                                     bool PerformFinalAction)
{
    if (!FSItem)
        return false;
    return ExtractItems({FSItem->FullPath()}, DestinationPath, bSilent, BackGround, PerformFinalAction);
}

// Asks whether the archive's mount responds, so that a dead one does not freeze the window. The
// answer of isFilePath is dropped, because only getting one in time matters here. Servers and the
// case of no archive pass without a question.
bool TNonFSFolderList::ArchiveAnswers()
{
    if (!NonWinFSHandler || NonWinFSHandler->NonWinFSType() == nwtFTP)
        return true;
    const QString archive = archivePath();
    // An archive that has gone is the opening's own error.
    return archive.isEmpty() || lookAtArchive(archive, [archive] { isFilePath(archive); });
}

// The common end of the extraction calls: checks, asks the user unless silent, works out the full
// destination and starts the back-end. With BackGround set, the result comes back while the files
// may still be on their way.
bool TNonFSFolderList::ExtractItems(const QStringList &arrFullPaths, const QString &DestinationPath, bool bSilent,
                                    bool BackGround, bool PerformFinalAction)
{
    if (!NonWinFSHandler)
        return false;
    // The archive and the destination are asked before anything reads them on this thread.
    if (!ArchiveAnswers())
        return false;
    if (DestinationPath.startsWith(u'/') && !folderAnswers(DestinationPath))
        return false;
    TExtractChoice choice;
    choice.DstPath = DestinationPath;
    choice.Filter = QStringLiteral("*.*");
    choice.CreateOneFolderPerArc = false;
    choice.ForFTP = NonWinFSHandler->NonWinFSType() == nwtFTP;
    // A server has no local folder to take a relative destination against.
    choice.BaseFolder = choice.ForFTP ? QString() : ExtractFileDir(outermostArchive());
    if (!bSilent && ArchiveDialogs().Extract && !ArchiveDialogs().Extract(choice))
        return false;
    QString dest = absoluteDestination(choice.DstPath);
    // With "/home/u/out" chosen and a.zip open, the files go to "/home/u/out/a.zip", a folder
    // named after the archive, extension included.
    if (choice.CreateOneFolderPerArc)
        dest = IncludeTrailingPathDelimiter(dest) + ExtractFileName(CurrentNonWinFSName);
    // The first destination was already asked about above. Only one changed in the dialog, or by
    // the folder just added, needs asking again.
    if (dest != DestinationPath && dest.startsWith(u'/') && !folderAnswers(dest))
        return false;
    return NonWinFSHandler->GetFiles(arrFullPaths, NonWinFSHandler->CurrentFileDealingWith, dest,
                                     NonWinFSHandler->Path(), choice.Filter, endAction(PerformFinalAction), BackGround,
                                     bSilent);
}

// ---- Operations ----

bool TNonFSFolderList::acceptsFilesOrSaysWhy()
{
    // Either ability is enough. If both are missing, the user is told why before the caller gets
    // its false.
    if (backendCan(nwcCanModify) || backendCan(nwcCanPut))
        return true;
    refuseReadOnly();
    return false;
}

// Puts files from the disk into the folder shown. For an archive on disk the back-end does it all,
// in the background if asked, and triggers the final action itself.
bool TNonFSFolderList::putFiles(const QStringList &paths, bool bBackGround)
{
    if (!acceptsFilesOrSaysWhy())
        return false;
    if (m_outer.empty())
        return NonWinFSHandler->PutFiles(paths, CurrentNonWinFSName, Path, QStringLiteral("*.*"), endAction(true),
                                         bBackGround);
    // Into an archive held by another: made in its copy, then written back, in the foreground.
    if (!outerStillAsCopied())
        return false;
    // The back-end is given an empty final action: a refresh at this point would come before the
    // copy is written back to the outer archive. The action is run below, once afterInnerChange
    // has succeeded.
    const bool put = NonWinFSHandler->PutFiles(paths, CurrentNonWinFSName, handlerPathOf(Path),
                                               QStringLiteral("*.*"), {}, false);
    const bool done = afterInnerChange(put);
    if (done)
        if (const auto refresh = endAction(true))
            refresh();
    return done;
}

// Acts on the selection of this pane: a copy is an extraction to the target, and recycle and kill
// both delete the entries, since an archive has no bin. Other operations, a move among them, are
// refused with a beep.
bool TNonFSFolderList::LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &,
                                           const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &,
                                           TOperationBetweenFrames OperationType, bool bBackGround, bool bSilent)
{
    if (OperationType != opCopy && OperationType != opRecycle && OperationType != opKill) {
        QApplication::beep();
        return false;
    }
    if (!NonWinFSHandler)
        return false;
    bool result = false;
    if (OperationType == opCopy) {
        result = ExtractFilesSelected(GetPIDLParsingName(FullPIDLCible), bSilent, bBackGround, true, false);
    } else {
        if (!backendCan(nwcCanModify)) {
            refuseReadOnly();
            return false;
        }
        // Falls back on the focused row when nothing is selected. The list can still be empty,
        // with only ".." focused, and then nothing is deleted.
        const QList<PFSItem> records = selectedOrFocused();
        if (records.isEmpty()) {
            QApplication::beep();
            return false;
        }
        // Foreground: the list is re-read at once, and the records stay alive meanwhile.
        const bool nested = !m_outer.empty();
        if (nested && !outerStillAsCopied())
            return false;
        result = afterInnerChange(NonWinFSHandler->DeleteItems(records, QStringLiteral("*.*"), endAction(true), false));
        if (result || !nested) // a change that could not go back has shown the outermost archive already
            ReReadSource();
    }
    // Called once the operation has been handed over, whether it succeeded or not, but not when it
    // was refused earlier.
    if (OnFileOpLaunched)
        OnFileOpLaunched(this);
    return result;
}

// Acts on items given by the caller. If the target is the open archive itself, they are put into
// it, whatever operation was named. Otherwise the items are on disk, and only unpacking archives
// or making one is done here; neither needs an archive to be open.
bool TNonFSFolderList::LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &,
                                           const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &,
                                           const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                                           TShiftState, bool bBackGround, bool)
{
    if (NonWinFSHandler && !FullPIDL.isNull() && ILIsEqual(FullPIDLCible, FullPIDL)) {
        if (!backendCan(nwcCanModify)) {
            refuseReadOnly();
            return false;
        }
        QStringList paths;
        for (const PIDL &p : ArrFullPIDLs)
            paths << GetPIDLParsingName(p);
        // Here the caller is told before the files are put, since in the foreground putFiles
        // returns only when all is done.
        if (OnFileOpLaunched)
            OnFileOpLaunched(this);
        return putFiles(paths, bBackGround);
    }
    if (ArrFullPIDLs.isEmpty()) {
        AppMessageBox(qbText(QStringLiteral("QBErrNoItemSelected")), MB_ICONERROR);
        return false;
    }
    const QString target = GetPIDLParsingName(FullPIDLCible);
    if (OperationType == opUnarchive)
        return unarchive(ArrFullPIDLs, target, bBackGround);
    if (OperationType == opArchive)
        return archive(ArrFullPIDLs, target, bBackGround);
    QApplication::beep();
    return false;
}

// Unpacks several archives of the disk with one operation. The user is asked first; then each item
// is matched with the back-end that can read it, and those that have none are listed for the user
// to accept before anything starts.
bool TNonFSFolderList::unarchive(const TIDListArray &items, const QString &target, bool bBackGround)
{
    TExtractChoice choice;
    choice.DstPath = target;
    choice.Filter = QStringLiteral("*.*");
    choice.BaseFolder = isFolder(Path) ? Path : ExtractFileDir(target);
    choice.ResetFolderPerArc = false;
    if (ArchiveDialogs().Extract && !ArchiveDialogs().Extract(choice))
        return false;
    auto thread = std::make_unique<TTrdMultiArc>();
    thread->Operation = opExtract;
    thread->setOperationTitle(QStringLiteral("QBOpsTrdExtract"));
    const QString typed = choice.DstPath.trimmed();
    // A relative destination is taken against the folder shown (never the process's folder).
    const QString base = isFolder(Path) ? Path : ExtractFileDir(target);
    // With "/home/u" shown, "out" gives "/home/u/out", an empty answer gives "/home/u", and
    // "/srv/x" stays as typed.
    thread->adstFullPath = typed.isEmpty() ? base
                           : typed.startsWith(u'/') ? typed
                                                   : ResolveDotsInPath(IncludeTrailingPathDelimiter(base) + typed);
    thread->CreateFolderToUnArc = choice.CreateOneFolderPerArc;
    thread->FPassWord = choice.Password;
    QStringList errorLines;
    for (const PIDL &pidl : items) {
        const QString path = GetPIDLParsingName(pidl);
        TArcToUnarc entry;
        if (isFile(path)) {
            // The back-end is needed only to find out which one takes the file: its plug-in path
            // and kind are noted, and it is released at once. The operation opens the archive on
            // its own later.
            if (auto backend = DoYouHandleThisNonFSW(path, true)) {
                entry = TArcToUnarc{path, backend->NonFSPIPath(),
                                    backend->NonWinFSType() == nwtARCWCX ? nwtARCWCX : nwtARCQBX};
            } else {
                errorLines << ExtractFileName(path) + QStringLiteral(" -- ") + text("QBArcUnkFormatCaption");
            }
        } else if (isFolder(path)) {
            errorLines << GetPIDLDisplayName(pidl) + QStringLiteral(" -- ") + text("QBArcErrArcIsFolder");
        } else {
            const QString shown = GetPIDLDisplayName(pidl);
            errorLines << (shown.isEmpty() ? ExtractFileName(path) : shown) + QStringLiteral(" -- ") +
                              qbText(QStringLiteral("QBErrItemNotFound"));
        }
        // One entry is added for each item, so the list keeps the order and number of the items.
        // For an item that was refused it is an entry left at its defaults.
        thread->ArcsToUnPack << entry;
    }
    return runMultiArc(std::move(thread), errorLines, bBackGround);
}

// Makes one or more archives from items of the disk. The list must not be empty, which the caller
// has checked: the first item gives the base folder and the suggested names.
bool TNonFSFolderList::archive(const TIDListArray &items, const QString &target, bool bBackGround)
{
    const QString first = GetPIDLParsingName(items.first());
    const QString base = ExtractFileDir(first);
    TCreateChoice choice;
    // Several items of "/home/u/docs" suggest "docs". Items at the root of the disk have a parent
    // without a name, so its display name is used, with the characters a file name cannot hold
    // replaced and slashes removed.
    choice.GroupedNameBody = ExtractFileName(base);
    if (choice.GroupedNameBody.isEmpty())
        choice.GroupedNameBody = ReplaceInvalidPathChars(GetPathDisplayName(base), u'_').remove(u'/');
    choice.DstPath = IncludeTrailingPathDelimiter(target);
    // A single "a.txt" proposes "a.txt", while several items from "docs" propose "docs.*".
    choice.DstFilenameMask = items.size() == 1 ? ExtractFileName(first) : choice.GroupedNameBody + QStringLiteral(".*");
    choice.Filter = QStringLiteral("*.*");
    choice.BaseFolder = isFolder(Path) ? Path : base;
    choice.EnabledCreateOneArcPerItem = items.size() > 1;
    choice.ForMultipleItems = items.size() > 1;
    for (const PIDL &p : items)
        choice.ForAtLeastOneFolder = choice.ForAtLeastOneFolder || isFolder(GetPIDLParsingName(p));
    // An answer is required here, as the kind of archive and its name come from the dialog; with
    // no dialog set, nothing is made.
    if (!ArchiveDialogs().Create || !ArchiveDialogs().Create(choice))
        return false;
    auto thread = std::make_unique<TTrdMultiArc>();
    thread->Operation = opInsert;
    thread->setOperationTitle(QStringLiteral("QBOpsTrdArchive"));
    thread->FCompressionInfos = choice.CompressionInfo;
    TCompressionInfo &ci = thread->FCompressionInfos;
    if (!ci.DestMask.startsWith(u'/')) {
        // A relative destination is taken against the folder shown.
        const QString folder = isFolder(Path) ? Path : ExtractFileDir(first);
        ci.DestMask = IncludeTrailingPathDelimiter(folder) + ci.DestMask;
    }
    // The items are taken from the list given to this method, so whatever the dialog's answer held
    // there is replaced and not added to.
    ci.OriginalItems.clear();
    for (const PIDL &p : items)
        ci.OriginalItems << GetPIDLParsingName(p);
    return runMultiArc(std::move(thread), {}, bBackGround);
}

// Starts the prepared operation and, in the foreground, waits for it. Background true means only
// that it was started; foreground true means that it ended without an error.
bool TNonFSFolderList::runMultiArc(std::unique_ptr<TTrdMultiArc> thread, const QStringList &errorLines,
                                   bool bBackGround)
{
    if (!errorLines.isEmpty() && ArchiveDialogs().ConfirmErrors && !ArchiveDialogs().ConfirmErrors(errorLines))
        return false; // the unstarted thread goes with its owner
    TTrdMultiArc *t = thread.release(); // frees itself when it ends
    // Kept apart from the model, which the operation's end may refresh or close.
    auto end = std::make_shared<TThreadOutcome>();
    // Connected before Resume, so that even an operation that ends at once is noticed. Failed is
    // set before Done, because the wait stops as soon as it sees Done.
    connect(t, &TThreadWithDesktopAlert::OnThreadEnds, t, [end](TThreadWithDesktopAlert *ended) {
        end->Failed = ended->endedWithError();
        end->Done = true;
    });
    t->ActionToPerformAtTerminate = endAction(true);
    t->progressWindow()->ShowDesktopAlert = bBackGround;
    t->Resume();
    if (bBackGround)
        return true;
    // The wait is a replaceable function that is given the condition to watch. Only after it
    // returns is Failed meaningful.
    TArcSevenZipNonWinFS::foregroundWait()(t, [end] { return end->Done; });
    return !end->Failed;
}

} // namespace qb
