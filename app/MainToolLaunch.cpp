// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainToolLaunch.h"

#include "app/Frame2OperationManager.h"
#include "common/NameListLines.h"
#include "common/OffGuiCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "frmLV/QBHintWindow.h"
#include "frmLV/frmLV.h"
#include "models/frmLVControler.h"
#include "models/frmSearchFS.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/DesktopApplications.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBListerManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

namespace qb
{

namespace
{

const CatalogueTexts MainToolLaunchTexts{
    {"QBDiffErrSelect2ItemsToCompare", "Please select two files, or two folders, to compare"},
    {"QBDiffErrNotSameType", "You cannot compare a file with a folder"},
    {"QBDiffErrVirtualFolder", "Cannot syncrhonize virtual folders"},
    {"QBOpsEndError", "The operation has been aborted or has encountered a problem."},
    {"QBErrNoItemSelected", "Please select at least one item"},
    {"QBErrFileNotFound", "File not found"},
    {"QBOpsMngrErrTmpFolderFailed", "The creation of the temporary folder has failed."},
};

const QString HashListName = QStringLiteral("QBHash.lst");

// The one shared program name, made on first use. ChildProgram() reads it and
// SetChildProgramForTests() writes it through the reference; empty means that no override is set.
QString &childProgramOverride()
{
    static QString program;
    return program;
}

void errorBox(const char *key)
{
    AppMessageBox(qbText(QString::fromLatin1(key)), MB_ICONERROR);
}

int codeOfStartError(int err)
{
    switch (err) {
    case ENOENT:
        return SE_ERR_FNF;
    case EACCES:
    case EPERM:
        return SE_ERR_ACCESSDENIED;
    case ENOMEM:
        return SE_ERR_OOM;
    default:
        return SE_ERR_NOASSOC;
    }
}

void reportStartError(const QStringList &Arguments, int err)
{
    // A missing program gets a text that names it, taken from the first argument; the other errors
    // are turned into a shell code and reported by that alone.
    if (err == ENOENT)
        ShowErrorDlg(qbText(QStringLiteral("QBErrFileNotFound")) + QStringLiteral("\r\n") + Arguments.value(0));
    else
        ReportShellExecuteError(codeOfStartError(err));
}

// Starts a program with its arguments; a failure is reported to the user.
bool start(const QStringList &Arguments, const QString &WorkingFolder = {})
{
    int err = 0;
    QString error;
    if (startProgram(Arguments, WorkingFolder, &error, &err))
        return true;
    reportStartError(Arguments, err);
    return false;
}

// The same in a folder of the user's. The child enters that folder before it runs the program,
// and a folder on a mount that stopped answering holds it there: its start is awaited on a
// worker, and a failure is reported when it is known. A program that is not there is reported
// at once.
bool startInUserFolder(const QStringList &Arguments, const QString &WorkingFolder)
{
    // The program is looked up before the worker is involved, so that a missing one fails in the
    // direct start() below and its message comes at once. Without a working folder there is no
    // folder to wait for, and the direct start will do as well.
    const QString program = findProgram(Arguments.value(0));
    if (WorkingFolder.isEmpty() || program.isEmpty() || !pathExists(program))
        return start(Arguments, WorkingFolder);
    // Told in the window that asked, while it is there.
    runOffGui(
        QApplication::activeWindow(),
        [Arguments, WorkingFolder] {
            // The worker only hands back a number, 0 for a start that went well; the dialog is
            // left to the second function. Both capture by value, because this function returns
            // before they are done.
            int err = 0;
            return startProgram(Arguments, WorkingFolder, nullptr, &err) ? 0 : err;
        },
        [Arguments](int err) {
            if (err != 0)
                reportStartError(Arguments, err);
        });
    // True here means that the start was handed to the worker, not that the program runs; a later
    // failure reaches the user but not the caller.
    return true;
}

TCompareSide focusedSide(TFrame2 *Pane)
{
    TFrmLVControler *c = Pane->MyFrmLVControler();
    const int i = Pane->frmLVSyncsManager1->FocusedItemIndex();
    // No controller, no focus, an index that is no longer listed and the ".." entry all give an
    // empty path and a null item, which the callers test for.
    if (!c || i < 0 || !c->ItemExist(i) || c->ItemIsUpDirDotDot(i))
        return {QString(), nullptr, Pane};
    return {c->ItemFileName(i, true), c->GetItemFSItem(i), Pane};
}

// Focuses the item of `Name` in `Pane`; when there is none, puts the focus back where it was.
// Either way the pane's focused item is the answer.
TCompareSide focusSameName(TFrame2 *Pane, const QString &Name)
{
    const int before = Pane->frmLVSyncsManager1->FocusedItemIndex();
    if (!Pane->MyFrmLVControler()->SetFocusedByFileName(Name)) {
        Pane->IgnoreKeyboardPressWhenFocusChanges = true;
        Pane->frmLVSyncsManager1->SetFocusedItemIndex(before);
        Pane->IgnoreKeyboardPressWhenFocusChanges = false;
    }
    return focusedSide(Pane);
}

// The two lists run in parallel, filled by one call: items[i] belongs to paths[i]. sideAt() relies
// on this when it takes both by the same index.
struct Selection {
    QStringList paths;
    QList<PFSItem> items;
};

Selection selectionOf(TFrame2 *Pane)
{
    Selection s;
    s.paths = Pane->QuerySelectedFilePathList(false, false, &s.items);
    return s;
}

TCompareSide sideAt(const Selection &S, int Index, TFrame2 *Pane)
{
    // An index past the end gives an empty path or a null item instead of failing, and ActDiff()
    // turns such a side down.
    return {S.paths.value(Index), S.items.value(Index), Pane};
}

// Replaces an archive or server entry by a real copy; false when it cannot be made. An item a
// pane lists from the file system is real as it stands: the disk is not asked again, so a folder
// that stopped answering since it was listed does not hold the window.
bool makeReal(TCompareSide &Side)
{
    if (PaneShowsFileSystem(Side.Pane) && Side.Path.startsWith(u'/'))
        return true;
    std::unique_ptr<QStringList> list;
    try {
        list = Side.Pane->MyFrmLVControler()->ForceFSItemToRealShellAndReturnList(Side.Item, true, true, false);
    } catch (const std::exception &) {
        return false; // an archive that went away, a server that is gone: reported by the caller
    }
    // One item must give exactly one path. Side.Path is changed only after this test, so a failed
    // call leaves the side as it was.
    if (!list || list->size() != 1)
        return false;
    Side.Path = list->first();
    return true;
}

QString skinOf(const TMainToolHost &Host)
{
    return Host.CurrentSkinName();
}

} // namespace

QString TMainToolHost::CurrentSkinName() const
{
    return SkinManager().CurrentSkinName();
}

// ---- Child processes ----

QString ChildProgram()
{
    const QString &set = childProgramOverride();
    // Without an override the running executable is started again, so the compare and hash tools
    // are further processes of this same program, told apart by their first argument.
    return set.isEmpty() ? QCoreApplication::applicationFilePath() : set;
}

void SetChildProgramForTests(const QString &Program)
{
    // An empty name brings the running executable back.
    childProgramOverride() = Program;
}

QStringList DiffChildArguments(const QString &PathA, const QString &PathB, const QString &SkinName)
{
    return {QStringLiteral("-QBDiff"), GetShortPathOf(PathA), GetShortPathOf(PathB), SkinName};
}

QStringList HashChildArguments(const QString &Path, const QString &SkinName)
{
    // Path is either the one item to hash or the list file written by WriteHashListFile(); the
    // command line has the same shape for both.
    return {QStringLiteral("-QBHash"), GetShortPathOf(Path), SkinName};
}

QStringList ExternalDiffToolArguments(const QString &Params, const QString &PathA, const QString &PathB)
{
    QStringList out;
    bool usedA = false, usedB = false;
    // The words are split before the paths go in, so a path with spaces stays one argument. With
    // "-l %1 --right=%2" and the paths "/a b" and "/c", the result is "-l", "/a b" and
    // "--right=/c". The inserted paths are not scanned again, so a "%2" inside a file name stays
    // as it is.
    for (const QString &word : QProcess::splitCommand(Params)) {
        QString made;
        for (qsizetype i = 0; i < word.size(); ++i) {
            // The length test covers a "%" at the end of a word. Any other "%" is copied as it
            // stands: "%3" stays "%3", and "%%1" becomes "%" followed by the first path.
            if (word[i] == u'%' && i + 1 < word.size() && (word[i + 1] == u'1' || word[i + 1] == u'2')) {
                const bool a = word[i + 1] == u'1';
                made += a ? PathA : PathB;
                (a ? usedA : usedB) = true;
                // Steps over the digit, which would otherwise be copied behind the path.
                ++i;
            } else {
                made += word[i];
            }
        }
        out << made;
    }
    // A path that no placeholder took is added at the end, the first before the second. Empty
    // parameters thus give both paths in order, while "-m %2" gives "-m", the second path, then
    // the first.
    if (!usedA)
        out << PathA;
    if (!usedB)
        out << PathB;
    return out;
}

bool StartCompare(const QString &PathA, const QString &PathB, const QString &SkinName)
{
    const QString tool = PathOfExternalDiffTool.trimmed();
    // The external tool is used only when the setting asks for it and its path names an existing
    // file; otherwise the built-in compare runs without a message.
    if (!UseInternalDiffTool && !tool.isEmpty() && QFileInfo(tool).isFile()) {
        const QString a = GetShortPathOf(PathA), b = GetShortPathOf(PathB);
        return start(QStringList{tool} + ExternalDiffToolArguments(ParamsOfExternalDiffTool, a, b));
    }
    return start(QStringList{ChildProgram()} + DiffChildArguments(PathA, PathB, SkinName));
}

bool WriteHashListFile(const QStringList &Paths, QString &ListPath, QString &Error)
{
    // Only our private QBTmp will do: the hash tool takes a list file from nowhere else.
    const QString folder = privateTempFolder();
    if (folder.isEmpty()) {
        Error = qbText(QStringLiteral("QBOpsMngrErrTmpFolderFailed"));
        return false;
    }
    // A list that is still there belongs to a hash tool that has not read it yet: replacing it
    // would hand that tool this selection. The next free numbered name is taken instead.
    ListPath = folder + u'/' + HashListName;
    // Both tests are needed: exists() follows links and answers false for a link whose target is
    // gone, yet that name is taken too. The first name tried after QBHash.lst is QBHash-1.lst.
    for (int n = 1; QFileInfo(ListPath).exists() || QFileInfo(ListPath).isSymLink(); ++n)
        ListPath = folder + QStringLiteral("/QBHash-%1.lst").arg(n);
    QString content;
    for (const QString &p : Paths)
        content += escapedNameLine(p) + QStringLiteral("\r\n"); // every name kept, a line each
    // The list is UTF-16 behind a little-endian byte order mark. The length is given in bytes, two
    // for each QChar: a single name of 10 characters with its CR LF takes 24 bytes, 26 with the
    // mark.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(content.utf16()), content.size() * 2);
    QString why;
    if (!fileprim::saveWholeFile(ListPath, bytes, &why)) {
        Error = ListPath + QStringLiteral("\r\n") + why;
        return false;
    }
    return true;
}

// ---- Editor ----

bool LaunchEditor(const QString &FileName, const QString &WorkingFolder)
{
    const QStringList arguments = EditorArgumentsForFile(FileName);
    if (arguments.isEmpty()) {
        ReportShellExecuteError(SE_ERR_NOASSOC);
        return false;
    }
    QStringList command = arguments;
    // When the lookup finds nothing, the name is kept as configured. startInUserFolder() then
    // fails to find it as well, starts directly, and the message can name the program.
    command[0] = findProgram(arguments[0]);
    if (command[0].isEmpty())
        command[0] = arguments[0];
    return startInUserFolder(command, WorkingFolder);
}

bool ActEdit(TMainToolHost &Host)
{
    TFrame2 *pane = Host.FocusedPane();
    if (!pane || !pane->MyFrmLVControler())
        return false;
    TFrmLVControler &c = *pane->MyFrmLVControler();
    const TCompareSide focused = focusedSide(pane);
    // Editing needs a focused file, not a folder, in a pane that shows the file system; anything
    // else is turned down without a message.
    if (c.Count() == 0 || !focused.Item || focused.Item->IsFolder || !PaneShowsFileSystem(pane))
        return false;
    std::unique_ptr<QStringList> list = c.ForceSelectionToRealShellAndReturnList(true, true, true);
    if (!list || list->isEmpty())
        return false;
    // The editor starts in the file's own folder (a search result's folder is not the pane's).
    return LaunchEditor(list->first(), QFileInfo(list->first()).absolutePath());
}

// ---- Compare items ----

TCompareChoice ChooseCompareItems(TFrame2 *Focused, TFrame2 *Opposite, bool FocusedOnRight)
{
    // The numbers of selected items in the focused and the opposite pane decide the case: two or
    // more in the focused one is 1, one and at least one is 2, one and none is 3, none and one is
    // 4, none and none is 5, none and several is 6. Cases 3 to 5 look for a partner of the same
    // name and may move the focus in a pane while doing so.
    TCompareChoice choice;
    if (!Focused || !Opposite)
        return choice;
    const Selection s = selectionOf(Focused);
    const Selection t = selectionOf(Opposite);
    if (s.paths.size() >= 2) {
        // Only the first two selected items count; whatever is selected beyond them, or in the
        // opposite pane, is left out.
        choice = {sideAt(s, 0, Focused), sideAt(s, 1, Focused), 1};
    } else if (s.paths.size() == 1 && !t.paths.isEmpty()) {
        choice = {sideAt(s, 0, Focused), sideAt(t, 0, Opposite), 2};
    } else if (s.paths.size() == 1) {
        const TCompareSide a = sideAt(s, 0, Focused);
        choice = {a, focusSameName(Opposite, ExtractFileName(a.Path)), 3};
    } else if (t.paths.size() == 1) {
        const TCompareSide b = sideAt(t, 0, Opposite);
        choice = {focusSameName(Focused, ExtractFileName(b.Path)), b, 4};
    } else if (t.paths.isEmpty()) {
        const TCompareSide a = focusedSide(Focused);
        choice = {a, focusSameName(Opposite, ExtractFileName(a.Path)), 5};
    } else {
        choice = {sideAt(t, 0, Opposite), sideAt(t, 1, Opposite), 6};
    }
    // In cases 2 to 5 A comes from the focused pane and B from the opposite one, so a focused pane
    // on the right needs the swap to keep A the left side. In cases 1 and 6 both come from one
    // pane and keep their order in the selection.
    if (FocusedOnRight && choice.Case != 1 && choice.Case != 6)
        std::swap(choice.A, choice.B);
    return choice;
}

bool ActDiff(TMainToolHost &Host)
{
    TFrame2 *focused = Host.FocusedPane();
    TFrame2 *opposite = Host.OppositePane();
    if (!focused || !opposite)
        return false;
    TCompareChoice c = ChooseCompareItems(focused, opposite, Host.IsOnRightSide(focused));
    if (c.A.Path.isEmpty() || c.B.Path.isEmpty() || !c.A.Item || !c.B.Item) {
        errorBox("QBDiffErrSelect2ItemsToCompare");
        return false;
    }
    // Checked before makeReal(), so that nothing is extracted for a pair that cannot be compared.
    if (c.A.Item->IsFolder != c.B.Item->IsFolder) {
        errorBox("QBDiffErrNotSameType");
        return false;
    }
    if (!makeReal(c.A) || !makeReal(c.B)) {
        errorBox("QBOpsEndError");
        return false;
    }
    return StartCompare(c.A.Path, c.B.Path, skinOf(Host));
}

void ResolveComparePath(TFrame2 *Pane, QString &Path)
{
    // Path stays empty on every way out that finds no folder: no controller, no temporary folder
    // or a failed extraction.
    Path.clear();
    TFrmLVControler *c = Pane ? Pane->MyFrmLVControler() : nullptr;
    if (!c)
        return;
    TCommonNonWinFSFrmLVModel *model = c->ModelInUseForNonWinFS();
    // A pane that does not show an archive or server has a path of its own to compare. Otherwise
    // the listed entries are extracted, and the temporary folder stands in for the pane.
    if (c->ModelInUse() != model) {
        Path = c->Path();
        return;
    }
    QStringList items;
    for (PFSItem item : model->List())
        if (!item->IsUpDir)
            items << item->FullPath();
    const QString made = CreateUniqueTempSubDir();
    // CreateUniqueTempSubDir() answers the common temporary folder itself when it could not make a
    // new one. Extracting there would mix these items with those of other operations, and the
    // compare would see them all.
    if (IncludeTrailingPathDelimiter(made) == GetAppTempDir())
        return;
    // Silent: the folder compare needs the items exactly where it looks for them.
    if (model->ExtractItems(items, made, true, false, true))
        Path = IncludeTrailingPathDelimiter(made);
}

bool ActDiffPaths(TMainToolHost &Host)
{
    TFrame2 *focused = Host.FocusedPane();
    TFrame2 *opposite = Host.OppositePane();
    if (!focused || !opposite)
        return false;
    // Both panes are checked before either path is resolved, so a refusal comes before any
    // extraction.
    for (TFrame2 *pane : {focused, opposite}) {
        TFrmLVControler *c = pane->MyFrmLVControler();
        if (c && c->ModelInUse() == c->ModelInUseForThisFS() && c->PathIsVirtualFolder()) {
            errorBox("QBDiffErrVirtualFolder");
            return false;
        }
    }
    // The compare gets its sides as they stand on screen: with the focused pane on the right, left
    // is the opposite pane and right the focused one.
    TFrame2 *left = Host.IsOnRightSide(focused) ? opposite : focused;
    TFrame2 *right = left == focused ? opposite : focused;
    QString a, b;
    ResolveComparePath(left, a);
    ResolveComparePath(right, b);
    return StartCompare(a, b, skinOf(Host));
}

// ---- Hash tool ----

bool ActHash(TMainToolHost &Host)
{
    TFrame2 *pane = Host.FocusedPane();
    if (!pane || !pane->MyFrmLVControler())
        return false;
    TFrmLVControler &c = *pane->MyFrmLVControler();
    // The second request, with the last flag set, is made only when the first brings nothing; the
    // message appears when both come back empty.
    std::unique_ptr<QStringList> list = c.ForceSelectionToRealShellAndReturnList(true, true, false);
    if (!list || list->isEmpty())
        list = c.ForceSelectionToRealShellAndReturnList(true, true, true);
    if (!list || list->isEmpty()) {
        errorBox("QBErrNoItemSelected");
        return false;
    }
    // A single item is passed by its own path. For several, WriteHashListFile() replaces this path
    // by that of the list file, so one argument is enough either way.
    QString path = list->first();
    if (list->size() > 1) {
        // In the order the pane shows them (the copies of archive items keep theirs).
        const QStringList shown = pane->QuerySelectedFilePathList(false, true);
        // The cast turns -1 into the largest 64-bit value, so positions 3, -1 and 0 sort as 0, 3,
        // -1. The sort is stable, which keeps paths the pane does not show in the order they came
        // in.
        std::stable_sort(list->begin(), list->end(), [&shown](const QString &x, const QString &y) {
            return quint64(shown.indexOf(x)) < quint64(shown.indexOf(y)); // not shown (-1): last
        });
        QString error;
        if (!WriteHashListFile(*list, path, error)) {
            ShowErrorDlg(error);
            return false;
        }
    }
    return start(QStringList{ChildProgram()} + HashChildArguments(path, skinOf(Host)));
}

// ---- Viewers ----

bool ActQuickViewOut(TMainToolHost &Host, TQBListerManager &Manager)
{
    TFrame2 *pane = Host.FocusedPane();
    if (pane)
        pane->HideInfoTip();
    if (!pane)
        return false;
    try {
        std::unique_ptr<QStringList> list = pane->ReturnFileSelectedArray(true, true, false);
        if (!list || list->isEmpty())
            return false;
        // For an archive or server pane the files are copies made for viewing, so the third
        // argument asks for their deletion when the viewer is done. Files of a file-system pane
        // are the user's own and must get false here.
        return Manager.CreateNewQBLister(*list, false, !PaneShowsFileSystem(pane), nullptr, GetViewerSearchParams());
    } catch (...) {
        return false; // the external viewer's start never stops the program
    }
}

bool ShowInEmbeddedViewer(TQBListerManager &Manager, QWidget *HostPage, const QString &Path, bool DeleteOnExit)
{
    // A viewer already in the page is reused and given the new file; a second one is not made
    // beside it. That way answers true whatever comes of the change, while a new viewer's own
    // result is passed on.
    if (Manager.ContainsChild(HostPage)) {
        Manager.EmbeddedChangeFile(HostPage, Path, DeleteOnExit);
        return true;
    }
    return Manager.CreateNewQBLister({Path}, false, DeleteOnExit, HostPage, GetViewerSearchParams());
}

// ---- Escape ----

TEscapeState EscapeStateOfPane(TFrame2 *Pane)
{
    // Only what can be read from the pane is filled in. The fields on previews and the drive panel
    // keep their defaults, and the caller has to set them before ChooseEscapeStep() is asked.
    TEscapeState s;
    if (!Pane)
        return s;
    s.HasPane = true;
    s.SizePanelVisible = Pane->PanelInfoSizeDir && Pane->PanelInfoSizeDir->isVisible();
    const TQBHintWindow *tip = ExistingHintWindow();
    // A hint that follows the mouse, or one that belongs to another caller, does not take up the
    // Escape key.
    s.InfoTipForPane = tip && tip->Caller() == Pane && !tip->FollowMouse;
    s.IsSearchPane = Pane->SearchMode();
    TFrmLVControler *c = Pane->MyFrmLVControler();
    // The search model must also be the one in use: a search that runs while the pane shows
    // another model does not count.
    s.SearchRunning = c && c->SearchModel() && c->ModelInUse() == c->SearchModel() && c->SearchModel()->IsSearching();
    return s;
}

TEscapeStep ChooseEscapeStep(const TEscapeState &State)
{
    // The order of the tests is the priority, and one call picks one step. With a running search
    // and a visible info tip, the first Escape hides the tip, the next stops the search, and a
    // further one can close the tab. Nothing is changed here; the state is only read.
    if (!State.HasPane)
        return TEscapeStep::None;
    if (State.SizePanelVisible)
        return TEscapeStep::FocusList;
    if (State.InfoTipForPane)
        return TEscapeStep::HideInfoTip;
    if (State.SearchRunning)
        return TEscapeStep::StopSearch;
    // A search pane is settled here: the preview that counts is the other side's, and neither
    // AnyPreviewShowing nor the drive panel is looked at.
    if (State.IsSearchPane)
        return State.OtherSidePreviewShowing ? TEscapeStep::ClosePreview : TEscapeStep::CloseSearchTab;
    if (State.AnyPreviewShowing)
        return TEscapeStep::ClosePreview;
    if (State.DrivePanelOpen)
        return TEscapeStep::HideDrivePanel;
    return TEscapeStep::None;
}

bool RunPaneEscapeStep(TFrame2 *Pane, TEscapeStep Step)
{
    if (!Pane)
        return false;
    // Only the steps that concern the pane itself are carried out. False tells the caller that the
    // step, such as closing a preview or a tab, is still to be done.
    switch (Step) {
    case TEscapeStep::FocusList:
        if (QAbstractItemView *list = Pane->frmLVSyncsManager1->CurrentListView())
            list->setFocus();
        return true;
    case TEscapeStep::HideInfoTip:
        if (TQBHintWindow *tip = ExistingHintWindow())
            tip->Hide();
        return true;
    case TEscapeStep::StopSearch:
        // The controller is used without a test: this step is chosen only when EscapeStateOfPane()
        // found one with a running search, so the state must come from this same pane.
        Pane->MyFrmLVControler()->SearchFrameAbort();
        return true;
    default:
        return false;
    }
}

} // namespace qb
