// SPDX-License-Identifier: GPL-3.0-or-later
// The shell-namespace model's operations on items: renaming, new folders and items, folder
// sizes, menus and properties, the clipboard, drag and drop, file operations and the extraction
// of virtual items.
#include "models/frmLVShellModel.h"

#include "common/ContextMenuX64/uShellCtxtMenuManager.h"
#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/frmNewShortcut.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "common/libShellLink.h"
#include "common/libShellNew.h"
#include "fileops/frmFileOperations.h"
#include "fileops/trdFileOperations.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"
#include "platform/Trash.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <deque>
#include <sys/stat.h>
#include <thread>

namespace qb {

namespace {

// Carries out what the user does to the items of a folder model: rename, create, measure, show
// menus, drag, drop, paste, delete and extract. The methods take their records from FItems or the
// focused row, turn them into PIDLs or paths, and act on the disk or hand them to a dialog, a
// worker or the shell menu. Pastes and drops of shell items meet in the longer
// LaunchFileOperation, which separates Trash and other virtual items from ordinary ones. Renames
// and creations in the shown folder end in SetPath on the same FullPIDL, with the new item to
// focus. The size walk runs on its own thread and answers through the event queue.
const CatalogueTexts frmLVShellModelOpsTexts{
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBOpsTrdErrOverwrite", "A problem occured during the overwriting of\r\n%s"},
    {"QBOpsTrdConfirmDirExists", "The folder already exists"},
    {"QBOpsTrdErrCreateDir", "Cannot create the folder\r\n%s"},
    {"QBViewWithQB", "View with Quillbarrow"},
    {"QBListAddToQBFav", "Add to Quillbarrow's favorites"},
    {"QBListCreateItem", "Create item"},
    {"QBGetHashAndVT", "Hashes and VirusTotal"},
    {"QBErrNoItemSelected", "Please select at least one item"},
    {"QBOpsTrdErrCopyItem", "'%s' cannot be copied. Please change your selection."},
    {"QBOpsTrdErrMoveItem", "'%s' cannot be moved. Please change your selection."},
    {"QBOpsTrdErrSuppressItem", "'%s' cannot be suppressed. Please change your selection."},
    {"QBListConfirmVirtDelete", "Deletion of %s item(s). Continue?"},
    {"QBListConfirmTrashCopy", "Copy of %s item(s) to %s\r\nContinue?"},
    {"QBListConfirmTrashMove", "Move of %s item(s) to %s\r\nContinue?"},
    {"QBOpsTrdErrUnk", "An error occured during the operation."},
    {"QBErrPasteNotAnItem", "The clipboard holds an entry that is no file or folder of this computer:\r\n%s\r\n"
                            "Nothing was pasted."},
    {"QBErrPasteNothing", "The clipboard holds no files or folders to paste."},
};

// Puts the same value in place of each "%s", so it suits texts with one placeholder. The two Trash
// questions take a number and a folder, and LaunchFileOperation fills them one placeholder at a
// time instead. The inserted value is not searched again, so a file named "%s" is shown as it is.
QString textWith(const char *key, const QString &value)
{
    return qbText(QString::fromLatin1(key)).replace(QLatin1String("%s"), value);
}

// Adds a separator when the folder does not end in one: "/" and "a" give "/a", "/tmp" and "a" give
// "/tmp/a". An empty folder would give "/a", a path from the root, so a real folder has to be
// passed.
QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Copies (or, with `move`, takes back out of the Trash) trashed items into `folder` under the
// names they had, on the file-operation worker: its progress window, its questions (a name
// taken there is asked about) and its errors. A move on the Trash's volume is a rename; to
// another volume the bytes are copied, and the item leaves the Trash with its record once it
// went whole. In the foreground the window keeps serving events while the work runs, and the
// answer is whether every item went; in the background the answer is that the work started.
bool runOutOfTrash(const TIDListArray &items, const QString &folder, bool move, bool background,
                   std::function<void()> after)
{
    auto *thread = new TtrdFileOperations(true, true);
    thread->OperationKind = move ? okMove : okCopy;
    thread->UseSystemClipboard = true; // the queued operations know the Trash's items
    for (const PIDL &item : items)
        thread->ListPaths << GetPIDLParsingName(item);
    thread->DestPath = folder;
    thread->ActionToPerformAtTerminate = std::move(after);
    // Fetched before Resume: the thread object may end and free itself at any moment after that,
    // while the shared control block stays alive for the answer below.
    const std::shared_ptr<TOperationControl> control = thread->control();
    // The end signal comes through the event queue after the work; the thread frees itself and
    // is not read again.
    QEventLoop waitForEnd;
    // Connected before the thread starts, so that the end of a very short operation is not missed.
    // In the background nothing waits here, and `after` is what the caller hears of the end.
    if (!background)
        QObject::connect(thread, &TThreadWithDesktopAlert::OnThreadEnds, &waitForEnd, &QEventLoop::quit);
    thread->Resume();
    if (background)
        return true;
    waitForEnd.exec();
    // One failed item or a cancel makes the whole answer false, even when other items went
    // through.
    return !control->bCancel && !control->anyFailure;
}

// The model a paste of the context menu works for: the last one that showed a menu or pasted.
QPointer<TIShellFolderList> &pasteModel()
{
    // The QPointer turns null when the model is destroyed, so a paste that arrives after its pane
    // is gone is refused by the handler instead of running on a dead object.
    static QPointer<TIShellFolderList> model;
    return model;
}

// What another program or this one put on the clipboard as files: text/uri-list, or GNOME's
// x-special/gnome-copied-files ("copy" or "cut", then one URI a line). A cut is marked by that
// first line or by KDE's application/x-kde-cutselection "1".
struct ClipboardFiles {
    QList<QUrl> urls;
    bool cut = false;
};

ClipboardFiles clipboardFiles(const QMimeData &data)
{
    ClipboardFiles files;
    const QList<QByteArray> gnome = data.data(QStringLiteral("x-special/gnome-copied-files")).split('\n');
    files.cut = data.data(QStringLiteral("application/x-kde-cutselection")).trimmed() == "1"
                || gnome.value(0).trimmed() == "cut";
    files.urls = data.urls();
    if (files.urls.isEmpty())
        for (qsizetype i = 1; i < gnome.size(); ++i)
            if (const QByteArray line = gnome.at(i).trimmed(); !line.isEmpty())
                files.urls << QUrl::fromEncoded(line, QUrl::StrictMode);
    return files;
}

// A paste runs as a file operation of that model: a copy, or a move for cut items, after which
// the clipboard is emptied (the items are no longer where it says). An entry that is not an
// existing item of this computer refuses the whole paste: nothing is copied or moved.
void installPasteHandler()
{
    // The initialiser of a static local runs once, so the handler is set by the first call and
    // later calls cost nothing. That is why the handler captures no model and asks pasteModel()
    // each time it runs.
    static const bool installed = [] {
        TShellContextMenu::setPasteHandler([](const QString &targetFolder, const QMimeData *data) {
            TIShellFolderList *model = pasteModel().data();
            const PIDL target = TryPathToPIDL(targetFolder);
            if (!model || !data || target.isNull())
                return false;
            // Everything needed is copied out of `data` here. It is not read again below, where
            // message boxes and the operation's dialog run the event loop and the clipboard may
            // change.
            const ClipboardFiles files = clipboardFiles(*data);
            TIDListArray items;
            for (const QUrl &url : files.urls) {
                const QString path = url.isValid() ? pathOfFileUrl(url) : QString();
                // An unparsable URL, one without a local path and a path that no longer exists all
                // end as a null PIDL, so a single test below covers them.
                const PIDL item = path.isEmpty() || !pathExists(path) ? PIDL() : TryPathToPIDL(path);
                if (item.isNull()) {
                    // An invalid URL has no usable text of its own, so its parse error is shown in
                    // its place. The cut to 300 characters keeps a very long URL from stretching
                    // the message box.
                    const QString shown = url.isValid() ? url.toDisplayString() : url.errorString();
                    AppMessageBox(textWith("QBErrPasteNotAnItem", shown.left(300)), MB_ICONERROR);
                    // The loop only collects, and the launch comes after it. A refusal at the
                    // third entry therefore leaves the first two untouched.
                    return false;
                }
                items << item;
            }
            if (items.isEmpty()) {
                AppMessageBox(qbText(QStringLiteral("QBErrPasteNothing")), MB_ICONERROR);
                return false;
            }
            // Launched in the foreground, so that a cut clipboard is emptied after the operation's
            // dialog has closed and not while it is still at work.
            const bool done = model->LaunchFileOperation(target, {}, {}, {}, items,
                                                         files.cut ? opMoveRename : opCopy, {}, false, false);
            // Emptied by owning it with nothing: clear() leaves alone a clipboard that another
            // program holds.
            if (done && files.cut)
                QGuiApplication::clipboard()->setMimeData(new QMimeData);
            return done;
        });
        return true;
    }();
    Q_UNUSED(installed);
}

bool isTrashPIDL(const PIDL &pidl)
{
    // The Trash folder itself counts as well as what lies under it, so the same test serves for
    // trashed items and for the Trash as a target.
    const PIDL trash = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
    return pidl == trash || trash.isParentOf(pidl);
}

// An item's shell attributes as its listing found it: an entry of a folder is answered from its
// find data, as the shell would answer it after reading the disk again (which would hold the
// window on a folder that stopped answering); the rest the shell answers from what it knows.
quint32 listedAttributes(const TFSItem &item)
{
    const quint8 kind = item.ID().lastItem().kind; // 0 without an ID
    // Find data without any attribute bit counts as absent, and the question then goes to the
    // shell folder. A record with no ShellFolder answers 0, which callers read as nothing allowed.
    if ((kind == ItemIdList::KindFileSystem || kind == ItemIdList::KindDesktopEntry) &&
        item.FileData.dwFileAttributes != 0)
        return attributesOfFindData(item.FileData);
    return item.ShellFolder ? item.ShellFolder->getAttributesOf(item.ID(), 0xFFFFFFFFu) : 0;
}

} // namespace

// ---- renaming ----

bool TIShellFolderList::IsItemRenamable(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    return item && !item->IsUpDir && ChildPIDLCanRename(item->ShellFolder, item->ID());
}

QString TIShellFolderList::GetDisplaynameForRenaming(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item || !item->ShellFolder)
        return {};
    // Folders, and records whose find data is empty, are asked for their editing name. A listed
    // file is asked for its parsing name relative to the folder.
    const quint32 flags = (item->IsFolder || item->FileData.dwFileAttributes == 0) ? SHGDN_INFOLDER | SHGDN_FOREDITING
                                                                                  : SHGDN_INFOLDER | SHGDN_FORPARSING;
    return item->ShellFolder->getDisplayNameOf(item->ID(), flags);
}

// Tries a rename that does not replace, and asks the user only when that reports EEXIST. True has
// two meanings: the item was renamed, or the user chose to keep both and NewPath was set back to
// the old path. RenameItem compares the two paths afterwards to tell these cases apart.
bool TIShellFolderList::RenameFileSystemItem(const QString &OldPath, QString &NewPath)
{
    QString oldPath = OldPath;
    // The name ends at the first NUL character. The cut comes before the comparison with NewPath,
    // so a tail after the NUL does not make equal names look different.
    const int nul = int(oldPath.indexOf(QChar(0)));
    if (nul >= 0)
        oldPath.truncate(nul);
    if (oldPath == NewPath)
        return true;
    const int rc = renameNoReplace(oldPath, NewPath);
    if (rc == 0)
        return true;
    // Failures other than a name collision show no message here. The reason is left in
    // LastRenameFailure for the caller to tell.
    if (rc != EEXIST) {
        LastRenameFailure = fileprim::errorText(rc);
        return false;
    }
    // The new name is another existing item: replace it only when the user says so, and then in
    // one rename, so that a refused replacement keeps both items. Enter keeps both: "No" is
    // the default answer.
    const int answer = AppMessageBox(textWith("QBOpsTrdErrCreateCollision", displayFileName(NewPath)),
                                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer != IDYES) {
        NewPath = oldPath;
        return true;
    }
    if (const int err = fileprim::renameReplace(oldPath, NewPath); err != 0) {
        LastRenameFailure = fileprim::errorText(err);
        AppMessageBox(textWith("QBOpsTrdErrOverwrite", displayFileName(NewPath)), MB_ICONERROR);
        return false;
    }
    return true;
}

bool TIShellFolderList::RenameItem(int ItemIndex, const QString &NewName)
{
    // Cleared before the early refusals, so that a call turned down for a missing record, ".." or
    // an empty name does not leave the reason of an earlier attempt behind.
    LastRenameFailure.clear();
    PFSItem item = GetFSItem(ItemIndex);
    if (!item || item->IsUpDir || NewName.isEmpty())
        return false;
    if (item->IsFileSystem && !PathIsVirtualFolder && !Path.isEmpty()) {
        // A slash would turn the rename into a move to another folder, and "." and ".." name
        // existing folders, so these are turned down before the disk is touched.
        if (NewName.contains(QLatin1Char('/')) || NewName == QLatin1String(".") || NewName == QLatin1String(".."))
            return false;
        const QString oldPath = joinPath(Path, item->FileData.cFileName);
        QString newPath = joinPath(Path, NewName);
        if (!RenameFileSystemItem(oldPath, newPath))
            return false;
        // Equal paths mean that nothing changed on disk. Renaming a.txt to an existing b.txt in
        // /tmp and answering No brings newPath back to /tmp/a.txt, so the list is not read again,
        // yet the call still answers True.
        if (newPath != oldPath) {
            // The new item's ID is built from the bytes of its name without asking the disk.
            // SetPath takes it as the item to preselect once the folder has been listed again.
            const PIDL newPIDL = FullPIDL.appended(ItemIdList::KindFileSystem, fileNameToBytes(NewName));
            SetPath(FullPIDL, newPIDL, 0);
        }
        return true;
    }
    if (!FIShellFolder)
        return false;
    // In a virtual folder the shell folder does the renaming and hands back the item's new ID.
    // That ID, and not one made from NewName, is what gets focused.
    PIDL newChild;
    if (FAILED(FIShellFolder->setNameOf(item->ID(), NewName, &newChild)))
        return false;
    SetPath(FullPIDL, FullPIDL.appended(newChild), 0);
    return true;
}

// ---- capabilities, new items ----

void TIShellFolderList::GetItemCapabilities(int ItemIndex, bool &Renamable, bool &Movable, bool &Copiable,
                                            bool &Recyclable, bool &Deletable, bool &ParentIsTarget)
{
    Renamable = Movable = Copiable = Recyclable = Deletable = false;
    // Answered from the listing: asking the disk again would hold the window on a folder that
    // stopped answering.
    ParentIsTarget = FParentIsTarget;
    PFSItem item = GetFSItem(ItemIndex);
    // ParentIsTarget is already filled in by now, so it is answered even when the item itself
    // allows nothing. The other five stay false in these cases.
    if (!item || Count() == 1 || (item->IsUpDir && NbrOfSelectedItems == 0))
        return;
    const quint32 a = listedAttributes(*item);
    Movable = a & SFGAO_CANMOVE;
    Copiable = a & SFGAO_CANCOPY;
    // One attribute serves both: an item that may be deleted may also be recycled.
    Deletable = Recyclable = a & SFGAO_CANDELETE;
    Renamable = a & SFGAO_CANRENAME;
}

bool TIShellFolderList::CanCreateDir()
{
    return !PathIsVirtualFolder;
}

bool TIShellFolderList::CreateNewDir(const QString &NewDirPath, const QString &NewDirName)
{
    // Chooses the base for the new name. With Path /home/u, "a/b" becomes /home/u/a/b; a name
    // starting with "/" is used as it stands, whatever folder was passed; a given NewDirPath wins
    // over Path for relative names.
    const QString folder = NewDirName.startsWith(QLatin1Char('/')) ? QString()
                           : NewDirPath.isEmpty()                  ? IncludeTrailingPathDelimiter(Path)
                                                                   : IncludeTrailingPathDelimiter(NewDirPath);
    const QString full = folder + NewDirName;
    if (isFolderPath(full)) {
        AppMessageBox(qbText(QStringLiteral("QBOpsTrdConfirmDirExists")), MB_ICONWARNING);
        return false;
    }
    int err = 0;
    if (fileprim::makeFolders(full, &err) != fileprim::MakeFolderResult::Created) {
        // The system's reason goes with it: "Permission denied", "Read-only file system", ...
        QString text = textWith("QBOpsTrdErrCreateDir", displayFileName(full));
        if (err != 0)
            text += QStringLiteral("\r\n") + fileprim::errorText(err);
        AppMessageBox(text, MB_ICONWARNING);
        return false;
    }
    // The first level made in the folder shown is focused once the folder is listed again,
    // however the new folder was named (relative, with its levels, or by an absolute path).
    const QString shown = IncludeTrailingPathDelimiter(Path);
    // Cleaned so that the prefix test compares real locations. With /home/u shown, "a/b" gives
    // /home/u/a/b, the rest after "/home/u/" is "a/b" and its first level "a" gets the focus.
    // "../x" cleans to /home/x, which lacks the prefix, so nothing is focused. The trailing
    // separator in `shown` keeps /home/user2 from passing as a child of /home/u.
    const QString made = QDir::cleanPath(full);
    PIDL focus;
    if (!PathIsVirtualFolder && made.startsWith(shown)) {
        const QString firstLevel = made.mid(shown.size()).section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
        if (!firstLevel.isEmpty())
            focus = FullPIDL.appended(ItemIdList::KindFileSystem, fileNameToBytes(firstLevel));
    }
    // Runs even when the folder was made elsewhere and `focus` is null: the shown folder is then
    // listed again without a new item to focus.
    SetPath(FullPIDL, focus, 0);
    return true;
}

// Makes one item of the kind SenderTag names and answers what was made, or an empty text. A folder
// goes through CreateNewDir and answers empty even on success, because that method reports its
// errors and refreshes the list itself. Links come from a modal dialog, and the remaining kinds
// from CreateNewItem.
QString TIShellFolderList::CreateShortcut(int SenderTag, const QString &FilePath, const QString &FileName)
{
    if (SenderTag == NewItemFolder) {
        CreateNewDir(FilePath, FileName);
        return {};
    }
    // A virtual folder has no place on disk for the item, so a beep is the answer unless the
    // caller names a real folder in FilePath.
    if (PathIsVirtualFolder && FilePath.isEmpty()) {
        QApplication::beep();
        return {};
    }
    const QString folder = FilePath.isEmpty() ? Path : FilePath;
    QString answer;
    if (SenderTag == NewItemShortcut) {
        // The new-link dialog, its target proposed from the focused item.
        TfrmNewShortcut dialog(folder, qobject_cast<QWidget *>(FThreadCallbackDestinator));
        PFSItem focused = GetFSItemFocused();
        if (focused && !focused->IsUpDir && focused->IsFileSystem)
            dialog.edtTarget->setText(focused->FullPath());
        if (runModalDialog(dialog) != QDialog::Accepted)
            return {};
        answer = dialog.CreatedPath();
    } else {
        try {
            CreateNewItem(qobject_cast<QWidget *>(FThreadCallbackDestinator), SenderTag, folder, answer, FileName);
        } catch (const TNewItemError &e) {
            ShowErrorDlg(QString::fromStdString(e.what()));
            return {};
        }
    }
    if (answer.isEmpty())
        return {};
    if (!pathExists(answer)) {
        // Nothing made under the given name: an empty file of that name takes its place.
        const QString path = joinPath(folder, FileName);
        // An item that already has this name is left untouched, and an empty text is returned. A
        // nonzero result of the write means the empty file could not be made.
        if (pathExists(path) || fileprim::writeWholeFile(path, QByteArray()) != 0)
            return {};
        // In this fallback the answer is the bare name as given, without its folder.
        answer = FileName;
    }
    // The answer may be a path or a bare name, and both reduce to the last component here.
    const QString name = ExtractFileName(ExcludeTrailingPathDelimiter(answer));
    // The list is refreshed only when the item was made in the folder shown. Both sides lose a
    // trailing separator first, so "/tmp/" and "/tmp" count as the same folder.
    if (ExcludeTrailingPathDelimiter(folder) == ExcludeTrailingPathDelimiter(Path))
        SetPath(FullPIDL, FullPIDL.appended(ItemIdList::KindFileSystem, fileNameToBytes(name)), 0);
    return answer;
}

// ---- folder size ----

struct TIShellFolderList::DirSizeJob {
    // Raised on the GUI thread and polled by the walk, hence atomic. The walk notices it between
    // folders and at each entry, so it may run on for a moment after an abort.
    std::atomic<bool> stop{false};
    std::atomic<qint64> sum{0};
    PIDL folder;
    QString path;
    // Followed on the GUI thread only. The worker carries the job and never touches the model,
    // which may be destroyed while the walk is running.
    QPointer<TIShellFolderList> model;
};

bool TIShellFolderList::DirSize(int ItemIndex)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item || item->IsUpDir || !item->IsFolder || !item->IsFileSystem)
        return false;
    // One walk per model: the previous one is told to stop, then a fresh job replaces it. The old
    // worker keeps its own job alive through its shared pointer and still reports its partial sum
    // later.
    AbortCalcDirSize();
    CalcDirSizeContinue = true;
    auto job = std::make_shared<DirSizeJob>();
    job->folder = item->FullID();
    job->path = item->FullPath();
    job->model = this;
    FDirSizeJob = job;
    // Detached, so neither a new walk nor the model's destructor has to wait for a thread stuck on
    // a slow disk. The lambda holds the job by shared pointer, which keeps the flags and the
    // queue's starting path valid for as long as the worker needs them.
    std::thread([job] {
        // Breadth-first, real folders only: a link is counted as the link, never followed.
        std::deque<QString> folders{job->path};
        while (!folders.empty() && !job->stop.load()) {
            const QString folder = folders.front();
            folders.pop_front();
            readFolder(folder, true, [&](const FolderEntry &e) {
                if (job->stop.load())
                    return false;
                // Subfolders join the back of the queue and everything else adds its size at once.
                // The queue replaces recursion, so a very deep tree does not use up the thread's
                // stack.
                if (S_ISDIR(e.mode))
                    folders.push_back(joinPath(folder, e.findData.cFileName));
                else
                    job->sum.fetch_add(GetFindDataSize(e.findData, true));
                return true;
            });
        }
        // Fixed before the answer is queued, so an abort that arrives while the answer waits does
        // not turn a whole sum into a partial one.
        const bool complete = !job->stop.load();
        const qint64 sum = job->sum.load();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // Posted to the application object and not to the model, since the model may be gone
            // by now. Its QPointer is tested once the call runs on the GUI thread, where the
            // records may be changed.
            QMetaObject::invokeMethod(app, [job, sum, complete] {
                TIShellFolderList *m = job->model.data();
                if (!m)
                    return;
                // A walk that was replaced must not clear its successor. If B was started while A
                // ran, A's late answer finds FDirSizeJob pointing to B and leaves it in place, and
                // CalcDirSizeContinue below stays true for B.
                if (m->FDirSizeJob == job)
                    m->FDirSizeJob.reset();
                // The sum reaches the record only while it is still listed.
                if (PFSItem item = m->GetFSItem(job->folder)) {
                    // A stopped walk stores its partial sum too. DirSizeComputed is what tells a
                    // whole size from a partial one.
                    item->LVSize = sum;
                    item->DirSizeComputed = complete;
                    m->InvalidateNodeIcon(item);
                }
                if (m->FDirSizeJob == nullptr)
                    m->CalcDirSizeContinue = false;
                Q_EMIT m->DirSizeDone(job->folder, sum, complete);
            }, Qt::QueuedConnection);
        }
    }).detach();
    return true;
}

void TIShellFolderList::AbortCalcDirSize()
{
    // Only asks for the stop and returns at once. FDirSizeJob stays set until the worker's answer
    // has been handled, so IsCalculatingDirSize can still be true for a while after this call.
    CalcDirSizeContinue = false;
    if (FDirSizeJob)
        FDirSizeJob->stop.store(true);
}

bool TIShellFolderList::IsCalculatingDirSize() const
{
    return FDirSizeJob != nullptr;
}

// ---- menus, properties, clipboard ----

TIDListArray TIShellFolderList::ItemsOfOperation()
{
    TIDListArray items;
    for (PFSItem item : std::as_const(FItems)) {
        if (item->Selected && !item->IsUpDir)
            items << item->FullID();
    }
    // The focused record is a fallback and not an addition: with rows 2 and 3 selected and the
    // focus on row 5, the result is rows 2 and 3. Focus on ".." with nothing selected gives an
    // empty list, which callers must handle.
    if (items.isEmpty()) {
        PFSItem focused = GetFSItemFocused();
        if (focused && !focused->IsUpDir)
            items << focused->FullID();
    }
    return items;
}

void TIShellFolderList::ShowProperties(bool ForParentFolder)
{
    PFSItem focused = GetFSItemFocused();
    // Without a focused record the PIDL is null and nothing is opened.
    const PIDL pidl = ForParentFolder ? FullPIDL : focused ? focused->FullID() : PIDL();
    if (!pidl.isNull())
        ShellExecutePIDL(nullptr, pidl, QStringLiteral("properties"), 1);
}

int TIShellFolderList::ContextMenuPopup(const QPoint &TopLeft, bool ForParentFolder, const TNotifyEvent &CallBackMethod)
{
    // Both steps come before the menu is shown, because choosing Paste in it runs the handler,
    // which looks up the model through pasteModel().
    installPasteHandler();
    pasteModel() = this;
    try {
        TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(qApp, LVSync.data());
        manager->Clear();
        // Stays the result when the callback is never called.
        int chosen = CtxCancelled;
        manager->OnShellCtxtMenuReturned = [CallBackMethod, &chosen](TShellCtxtMenuManager *m) {
            chosen = m->LastResult();
            if (CallBackMethod)
                CallBackMethod(m);
        };
        PFSItem focused = GetFSItemFocused();
        if (ForParentFolder) {
            manager->AddFullPidl(FullPIDL);
        } else {
            int added = 0;
            for (PFSItem item : std::as_const(FItems)) {
                if (item->Selected && !item->IsUpDir) {
                    manager->AddFullPidl(item->FullID());
                    ++added;
                }
            }
            // An unselected cursor row joins a selection, but marked as such. With rows 2 and 3
            // selected and the cursor on row 5, row 5 goes in through AddUnselectedCursorRow; with
            // nothing selected it is added as an ordinary item.
            if (focused && !focused->Selected && !focused->IsUpDir) {
                if (added > 0)
                    manager->AddUnselectedCursorRow(focused->FullID());
                else
                    manager->AddFullPidl(focused->FullID());
                ++added;
            }
            // The ".." record gets a menu of its own only when no other item was added, so it
            // never mixes with a selection.
            if (focused && focused->IsUpDir && added == 0)
                manager->AddFullPidl(focused->FullID());
        }
        manager->StringToAdd0.clear();
        manager->StringToAdd1.clear();
        manager->StringToAdd2.clear();
        // Offered for exactly one item. The parent folder's menu also holds a single PIDL, hence
        // the second test.
        if (manager->PidlArray().size() == 1 && !ForParentFolder)
            manager->StringToAdd0 = qbText(QStringLiteral("QBViewWithQB"));
        if ((focused && focused->IsFolder) || ForParentFolder) {
            manager->StringToAdd1 = qbText(QStringLiteral("QBListAddToQBFav"));
            if (ForParentFolder) {
                // "Create item" opens the kinds of the window's "New item" menu.
                manager->StringToAdd2 = qbText(QStringLiteral("QBListCreateItem"));
                for (int tag : NewItemMenuTags()) {
                    TShellMenuEntry entry;
                    entry.Separator = tag == NewItemSeparator;
                    if (!entry.Separator) {
                        entry.Caption = NewItemCaption(tag);
                        entry.Icon = NewItemIcon(tag, 16);
                    }
                    manager->SubMenuToAdd2 << entry;
                }
            }
        } else if (focused && focused->IsFileSystem) {
            manager->StringToAdd2 = qbText(QStringLiteral("QBGetHashAndVT"));
        }
        manager->NoRenameInMenu = ForParentFolder;
        manager->ShowMenu(TopLeft.x(), TopLeft.y());
        // The callback writes to `chosen`, a local of this call, so it is taken off the manager
        // before that variable goes away.
        manager->OnShellCtxtMenuReturned = nullptr;
        return chosen;
    } catch (const std::exception &) {
        return -1;
    }
}

void TIShellFolderList::ExecuteVerbOnSelection(const QString &Verb)
{
    const TIDListArray items = ItemsOfOperation();
    if (items.isEmpty()) {
        AppMessageBox(qbText(QStringLiteral("QBErrNoItemSelected")), MB_ICONWARNING);
        return;
    }
    ExecuteShellVerbOnPIDLs(qApp, LVSync.data(), Verb, items);
}

void TIShellFolderList::CopyItemsToClipboard()
{
    ExecuteVerbOnSelection(QStringLiteral("copy"));
}

void TIShellFolderList::CutItemsToClipboard()
{
    ExecuteVerbOnSelection(QStringLiteral("cut"));
}

void TIShellFolderList::PasteItemFromClipboard()
{
    // The paste takes the same road as the menu entry: the folder's own menu runs "paste", which
    // ends in the handler installed here. The handler then launches the copy or move on this
    // model.
    installPasteHandler();
    pasteModel() = this;
    TShellContextMenu menu(qApp, LVSync.data());
    if (menu.Init(FullPIDL))
        menu.ExecuteCommand(QStringLiteral("paste"));
}

// ---- drag and drop ----

void TIShellFolderList::BeginDrag(TDropPIDLSource *DDSource)
{
    if (!DDSource)
        return;
    PFSItem focused = GetFSItemFocused();
    // An unselected focused row is selected for the time of the collection, so that the loop below
    // picks it up in list order along with any selected rows. The mark is removed at the end, and
    // the user's selection stays as it was.
    const bool temporary = focused && !focused->IsUpDir && !focused->Selected;
    if (temporary)
        focused->Selected = true;
    // The first PIDL is the source folder, and the dragged items follow. Readers of the drag data
    // count on this layout: firstDraggedItem takes index 1 and DoDrop skips index 0.
    TIDListArray pidls{FullPIDL};
    QStringList paths;
    for (PFSItem item : std::as_const(FItems)) {
        if (item->Selected && !item->IsUpDir) {
            pidls << item->FullID();
            // `paths` may be shorter than the item list, because items without a file on disk
            // travel as PIDLs only.
            if (item->IsFileSystem)
                paths << item->FullPath();
        }
    }
    // A list of one holds just the folder, which means there is nothing to drag.
    if (pidls.size() > 1)
        SetDragDataOfItems(*DDSource, pidls, paths);
    if (temporary)
        focused->Selected = false;
}

void TIShellFolderList::DoDragSourceOnDrop(QObject *, TDragType, bool &ContinueDrop)
{
    ContinueDrop = true;
}

namespace {

PIDL firstDraggedItem(const QMimeData *data)
{
    const TIDListArray pidls = data ? DragDataPIDLs(*data) : TIDListArray();
    // Index 0 is the folder the drag came from, so fewer than two entries means that no item is
    // there and a null PIDL is returned.
    return pidls.size() >= 2 ? pidls.at(1) : PIDL();
}

int draggedCount(const QMimeData *data)
{
    // Counts the source folder's entry as well, the same number that DoDrop passes on: three
    // dragged items give 4.
    return data ? int(DragDataPIDLs(*data).size()) : 0;
}

} // namespace

void TIShellFolderList::GetDropEffectOnPath(const TDropComboTarget *aDropTarget, int &Effect, TShiftState ShiftState,
                                            const QPoint &Point)
{
    quint32 effect = quint32(Effect);
    QueryDropEffectOnPIDL(aDropTarget, LVSync.data(), draggedCount(aDropTarget), effect, Point, ShiftState, FullPIDL,
                          firstDraggedItem(aDropTarget));
    Effect = int(effect);
}

void TIShellFolderList::GetDropEffectOnItem(const TDropComboTarget *aDropTarget, int ItemIndex, int &Effect,
                                            TShiftState ShiftState, const QPoint &Point)
{
    PFSItem item = GetFSItem(ItemIndex);
    if (!item) {
        Effect = 0;
        return;
    }
    quint32 effect = quint32(Effect);
    QueryDropEffectOnPIDL(aDropTarget, LVSync.data(), draggedCount(aDropTarget), effect, Point, ShiftState, item->FullID(),
                          firstDraggedItem(aDropTarget));
    Effect = int(effect);
}

void TIShellFolderList::DoDrop(const TDropComboTarget *DDTarget, TShiftState ShiftState, const QPoint &Point,
                               int &Effect, bool DragDropFromThisApp, const TNotifyEvent &OnFileOpCreated,
                               const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed)
{
    if (!DDTarget)
        return;
    const int row = LVSync ? LVSync->GetItemAt(Point.x(), Point.y()) : -1;
    // The highlighted record is the target only while the pointer is over a row. Over empty space,
    // or without a list view, the drop goes to the shown folder, even if a highlight is left over.
    PFSItem bolded = row >= 0 ? BoldedListItem : nullptr;
    PIDL target = bolded ? bolded->FullID() : FullPIDL;
    bool targetIsFolder = bolded ? bolded->IsFolder : true;
    const bool targetIsLink = bolded && bolded->IsLink;
    IShellFolder targetParent = bolded ? bolded->ShellFolder : FIParentFolder;
    const PIDL targetChild = bolded ? bolded->ID() : SimplePIDL;
    ShiftState |= ssLeft;
    const TIDListArray data = DragDataPIDLs(*DDTarget);
    // Without a folder entry and at least one item there are no shell items to work on, so the
    // drop is handled as plain data.
    if (data.size() < 2) {
        DoDropDataNoPIDL(DDTarget, target);
        return;
    }
    quint32 effect = quint32(Effect);
    // The effect is worked out again for the final target and key state before anything is
    // launched, and the result is written back to the caller's Effect.
    QueryDropEffectOnPIDL(DDTarget, LVSync.data(), int(data.size()), effect, Point, ShiftState, target, data.at(1));
    Effect = int(effect);
    if (Effect == 0 || quint32(Effect) == 0x80000000u)
        return;
    const TIDListArray items = data.mid(1);
    // A link to a folder acts as that folder, so the items go into the linked place. When the link
    // leads to a file, or to nothing that can be found, the drop stays with the link itself.
    if (targetIsLink) {
        const QString linked = GetShellLinkTargetPath(bolded->FullPath());
        if (!linked.isEmpty() && isFolderPath(linked)) {
            const PIDL linkedPIDL = TryPathToPIDL(linked);
            if (!linkedPIDL.isNull()) {
                target = linkedPIDL;
                targetIsFolder = true;
            }
        }
    }
    if (items.isEmpty())
        return;
    if (targetIsFolder) {
        // Tested in this order, so an effect with both the copy and the move bit set copies and
        // leaves the sources in place.
        const TOperationBetweenFrames op = (Effect & DROPEFFECT_COPY)   ? opCopy
                                           : (Effect & DROPEFFECT_MOVE) ? opMoveRename
                                           : (Effect & DROPEFFECT_LINK) ? opLink
                                                                        : opNone;
        // A drag that began in this program runs in the background, while one from another program
        // keeps its dialog modal.
        LaunchFileOperation(target, OnFileOpCreated, OnFileOpLaunched, OnFileOpDestroyed, items, op, ShiftState,
                            DragDropFromThisApp, false);
    } else {
        // A target that is no folder receives the drop through its own drop handler, addressed by
        // its parent folder and child ID.
        quint32 dropEffect = quint32(Effect);
        DropOnItemWithDropHandler(DDTarget, targetParent, targetChild, dropEffect);
        Effect = int(dropEffect);
    }
}

// ---- file operations ----

bool TIShellFolderList::LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                                            const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                                            TOperationBetweenFrames OperationType, bool bBackGround, bool bSilent)
{
    const TIDListArray items = ItemsOfOperation();
    if (items.isEmpty()) {
        AppMessageBox(qbText(QStringLiteral("QBErrNoItemSelected")), MB_ICONWARNING);
        return false;
    }
    // Read at the moment of the call, since this overload gets no shift state from an event.
    const TShiftState shift = ShiftStateOf(QGuiApplication::queryKeyboardModifiers(), Qt::NoButton);
    return LaunchFileOperation(FullPIDLCible, OnFileOpCreated, OnFileOpLaunched, OnFileOpDestroyed, items,
                               OperationType, shift, bBackGround, bSilent);
}

// Sorts the request into one of two roads. Copies, moves and deletions are first checked item by
// item; if an item or the target is virtual, they are settled here by Trash calls, the shell's
// delete verb or the worker of runOutOfTrash. The rest, links included, goes to a new operation
// dialog. ActToPerformAfterOperation is triggered at the end on most roads, so a caller can
// refresh its list from it.
bool TIShellFolderList::LaunchFileOperation(const PIDL &FullPIDLCible, const TNotifyEvent &OnFileOpCreated,
                                            const TNotifyEvent &OnFileOpLaunched, const TNotifyEvent &OnFileOpDestroyed,
                                            const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                                            TShiftState Shift, bool bBackGround, bool bSilent)
{
    // Holds `this`, so it serves the roads that finish inside this call. Work that may outlast the
    // model gets a QPointer to the action instead.
    auto afterOperation = [this] {
        if (ActToPerformAfterOperation)
            ActToPerformAfterOperation->trigger();
    };
    if (OperationType == opCopy || OperationType == opMoveRename || OperationType == opRecycle || OperationType == opKill) {
        const quint32 needed = OperationType == opCopy ? SFGAO_CANCOPY : OperationType == opMoveRename ? SFGAO_CANMOVE
                                                                                                         : SFGAO_CANDELETE;
        const char *refusal = OperationType == opCopy ? "QBOpsTrdErrCopyItem"
                              : OperationType == opMoveRename ? "QBOpsTrdErrMoveItem"
                                                              : "QBOpsTrdErrSuppressItem";
        bool anyVirtual = false;
        bool allInTrash = true;
        // The whole list is checked before any item is touched, so one forbidden item refuses the
        // operation with nothing half done. A parent that cannot be bound counts as forbidden.
        for (const PIDL &item : ArrFullPIDLs) {
            IShellFolder parent = ShellFolder::bind(item.parent());
            const quint32 a = parent ? parent->getAttributesOf(item.lastId(), needed) : 0;
            if (!(a & needed)) {
                if (!bSilent)
                    AppMessageBox(textWith(refusal, GetPIDLDisplayName(item)), MB_ICONERROR);
                return false;
            }
            const bool inTrash = isTrashPIDL(item);
            // Stays true only if each item is in the Trash, while anyVirtual needs just one. A
            // mixed list of a trashed and an ordinary item is thus virtual but not all in the
            // Trash.
            allInTrash = allInTrash && inTrash;
            anyVirtual = anyVirtual || inTrash || IsVirtualFolderPIDL(item);
        }
        const bool targetVirtual = (OperationType == opCopy || OperationType == opMoveRename)
                                   && !FullPIDLCible.isNull() && IsVirtualFolderPIDL(FullPIDLCible);
        if (anyVirtual || targetVirtual) {
            bool ok = false;
            if (OperationType == opRecycle || OperationType == opKill) {
                if (!bSilent
                    && AppMessageBox(textWith("QBListConfirmVirtDelete", QString::number(ArrFullPIDLs.size())),
                                     MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
                    return false;
                if (allInTrash) {
                    // Items of the Trash go for good.
                    ok = true;
                    for (const PIDL &item : ArrFullPIDLs) {
                        TrashEntry entry;
                        // A failed item does not end the loop: the remaining ones are still
                        // removed, and the answer turns false.
                        if (!Trash::entryOf(GetPIDLParsingName(item), entry) || FAILED(Trash::remove(entry)))
                            ok = false;
                    }
                } else {
                    ok = ExecuteShellVerbOnPIDLs(qApp, LVSync.data(), QStringLiteral("delete"), ArrFullPIDLs);
                }
                // A silent deletion returns its result without a beep and without triggering the
                // after-operation action.
                if (bSilent)
                    return ok;
                if (!ok)
                    QApplication::beep();
                afterOperation();
                return ok;
            }
            // Copied or moved out of the Trash into a folder: asked first, then the trashed
            // items' bytes go there under the names they had.
            const bool outOfTrash = (OperationType == opCopy || OperationType == opMoveRename) && allInTrash
                                    && !targetVirtual && !FullPIDLCible.isNull() && !isTrashPIDL(FullPIDLCible);
            if (outOfTrash) {
                const QString folder = GetPIDLParsingName(FullPIDLCible);
                // Said as it is done: the worker copies, no clipboard takes part.
                QString question = qbText(QLatin1String(OperationType == opCopy ? "QBListConfirmTrashCopy"
                                                                                 : "QBListConfirmTrashMove"));
                // The count goes in first because the first "%s" is replaced at each step. A count
                // holds only digits, so the second search finds the folder's placeholder.
                question.replace(question.indexOf(QLatin1String("%s")), 2, QString::number(ArrFullPIDLs.size()));
                question.replace(question.indexOf(QLatin1String("%s")), 2, displayFileName(folder));
                if (!bSilent && AppMessageBox(question, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
                    return false;
                // The worker tells its own errors; the list is read again when it ends.
                // The model may be gone when the work ends: only its action is held.
                QPointer<QAction> action = ActToPerformAfterOperation;
                return runOutOfTrash(ArrFullPIDLs, folder, OperationType == opMoveRename, bBackGround, [action] {
                    if (action)
                        action->trigger();
                });
            }
            // A move into the Trash recycles; other virtual targets take nothing.
            if (OperationType == opMoveRename && isTrashPIDL(FullPIDLCible) && !anyVirtual) {
                // Each item is tried even after a failure. Requests that fit none of these roads,
                // such as a copy into the Trash, keep `ok` false and end in the general error
                // below.
                ok = true;
                for (const PIDL &item : ArrFullPIDLs) {
                    if (FAILED(Trash::moveToTrash(GetPIDLParsingName(item))))
                        ok = false;
                }
            }
            if (!ok && !bSilent)
                AppMessageBox(qbText(QStringLiteral("QBOpsTrdErrUnk")), MB_ICONERROR);
            afterOperation();
            return ok;
        }
    }
    // The model keeps one operation dialog at a time. The QPointer is already null when the last
    // dialog deleted itself on closing, so this deletes only one that still exists.
    if (DialogFileOp)
        delete DialogFileOp.data();
    auto *dialog = new TformFileOp(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogFileOp = dialog;
    if (OnFileOpCreated)
        dialog->OnFrmFileOpCreated = [OnFileOpCreated](TformFileOp *f) { OnFileOpCreated(f); };
    if (OnFileOpLaunched)
        dialog->OnFrmFileOpLaunched = [OnFileOpLaunched](TformFileOp *f) { OnFileOpLaunched(f); };
    if (OnFileOpDestroyed)
        dialog->OnFrmFileOpDestroyed = [OnFileOpDestroyed](TformFileOp *f) { OnFileOpDestroyed(f); };
    QPointer<QAction> action = ActToPerformAfterOperation;
    dialog->ActionToPerformAtTerminate = [action] {
        if (action)
            action->trigger();
    };
    dialog->ShowDetails = true;
    dialog->CurrentDirectory = Path;
    for (int i = 0; i < ArrFullPIDLs.size(); ++i) {
        const int index = dialog->AddFOToList();
        // The last argument is true for the final item alone: with three items it is false, false,
        // true.
        dialog->ListFOParams(index, ArrFullPIDLs.at(i), i == ArrFullPIDLs.size() - 1);
    }
    if (!FullPIDLCible.isNull())
        dialog->setPIDLTarget(FullPIDLCible);
    Q_UNUSED(Shift);
    dialog->OperationType = OperationType;
    dialog->DoOnBackGround = bBackGround;
    // All settings are in place by now, as the dialog starts from them. In the background the call
    // returns at once; otherwise it returns when the dialog closes. The dialog is not read
    // afterwards because closing deletes it. True says that the dialog was opened, not how the
    // operation ended.
    if (bBackGround)
        dialog->show();
    else
        runModalDialog(*dialog);
    return true;
}

// ---- extraction of virtual items ----

QStringList TIShellFolderList::ExtractPIDLsFromVirtual2FileSystem(const TIDListArray &FullPIDLs, const QString &DestFolder,
                                                                  bool SkipFolders)
{
    Q_UNUSED(SkipFolders);
    // The PIDL serves only to test that the destination can be resolved before anything is copied.
    const PIDL dest = TryPathToPIDL(DestFolder);
    if (dest.isNull() || FullPIDLs.isEmpty())
        return {};
    // The virtual items of this system are trashed items: their files are copied out.
    for (const PIDL &item : FullPIDLs) {
        const QString source = GetPIDLParsingName(item);
        // A parsing name that starts with "::" denotes a virtual folder and not a path, so there
        // are no bytes to copy and the whole extraction is given up.
        if (source.isEmpty() || source.startsWith(QLatin1String("::")))
            return {};
        const QString name = GetPIDLDisplayName(item);
        // The copy takes the item's display name, and the name in the source path only when there
        // is none. A failure ends the extraction with an empty answer, while copies made before it
        // stay in DestFolder.
        if (copyTree(source, joinPath(DestFolder, name.isEmpty() ? ExtractFileName(source) : name)) != 0)
            return {};
    }
    // The answer is read back from DestFolder and not put together from the names copied, so items
    // that were already in that folder are listed as well.
    QStringList out = ListFolderItems(DestFolder, QStringLiteral("*.*"), true, true, true, true);
    out.sort();
    return out;
}

QStringList TIShellFolderList::ExtractFSItemFromVirtual2FileSystem(PFSItem FSItem, const QString &DestFolder,
                                                                   bool SkipFolders)
{
    if (!FSItem)
        return {};
    return ExtractPIDLsFromVirtual2FileSystem({FSItem->FullID()}, DestFolder, SkipFolders);
}

QStringList TIShellFolderList::ExtractSelectionFromVirtual2FileSystem(const QString &DestFolder, bool SkipFolders,
                                                                      bool FocusedFileOnly)
{
    QList<PFSItem> taken;
    if (!FocusedFileOnly) {
        for (PFSItem item : std::as_const(FItems)) {
            if (item->Selected && !item->IsUpDir && !(SkipFolders && item->IsFolder))
                taken << item;
        }
    }
    if (taken.isEmpty()) {
        PFSItem focused = GetFSItemFocused();
        if (focused && !focused->IsUpDir)
            taken << focused;
    }
    QStringList out;
    TIDListArray virtualItems;
    // Told from the listing: asking the disk again would hold the window on a folder that
    // stopped answering since it was listed.
    for (PFSItem item : std::as_const(taken)) {
        // A trashed item may well have a path on disk, but it is sent to the extraction all the
        // same, which copies it out under its display name. Other items with an absolute path are
        // returned as they are, without a copy.
        if (const QString path = item->FullPath(); item->IsFileSystem && path.startsWith(u'/') && !isTrashPIDL(item->FullID()))
            out << path;
        else
            virtualItems << item->FullID();
    }
    // When the extraction fails it adds nothing, and the ordinary files found above are still
    // returned.
    if (!virtualItems.isEmpty())
        out << ExtractPIDLsFromVirtual2FileSystem(virtualItems, DestFolder, SkipFolders);
    out.sort();
    return out;
}

} // namespace qb
