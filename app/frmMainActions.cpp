// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's actions: the table of every command (name, caption, shortcut, check
// behaviour), how each finds the pane it acts on, and what it does.
#include "app/frmMain.h"

#include "app/frmAppBarParams.h"
#include "app/frmFavorites.h"
#include "app/frmMainHosts.h"
#include "app/frmMainMenus.h"

#include "app/QBOptionsUnit.h"
#include "app/clsAppBar.h"
#include "app/frmCreateItem.h"
#include "app/frmDiskInfos.h"
#include "common/DialogRunner.h"
#include "common/OffGuiCall.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/clsQBHistorique.h"
#include "frmLV/frmLVAltCoverFlow.h"
#include "frmLV/frmLVGlue.h"
#include "frmLV/framePanelDrive.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/FileName.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBListerManager.h"
#include "app/Frame2OperationManager.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QMessageBox>
#include <QProcess>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

namespace qb
{

namespace
{

// The key in front of each text is what qbText is asked for. The %s in QBNetMountFailed is the
// place runGioMount fills with the reason of the failure, so a translation that drops it would
// show the message without the reason.
const CatalogueTexts frmMainActionsTexts{
    {"QBNoFavorites", "There are no favorites to show"},
    {"QBNetConnectAddress", "Address of the network share (for example smb://server/share):"},
    {"QBNetMountFailed", "The network share could not be connected or disconnected: %s"},
};

// Mounts or unmounts through the desktop's file-system layer (gvfs); a failure is told.
void runGioMount(QWidget *owner, const QStringList &arguments)
{
    // The owner window is the parent, so a process still known when the window goes is destroyed
    // with it. Otherwise each way of ending frees the process once: through report after a
    // failure, or directly after a clean finish. deleteLater is used because these handlers run
    // inside the process's own signals.
    auto *process = new QProcess(owner);
    auto report = [owner, process](const QString &why) {
        QMessageBox box(QMessageBox::Critical, owner->windowTitle(),
                        qbText(QStringLiteral("QBNetMountFailed")).replace(QLatin1String("%s"), why),
                        QMessageBox::Ok, owner);
        runModalDialog(box);
        process->deleteLater();
    };
    // Only a failed start is told here. QProcess emits no finished signal in that case, so without
    // this handler the user would hear nothing and the process object would stay. A crash emits
    // errorOccurred and then finished as well; telling it in both places would show two boxes.
    QObject::connect(process, &QProcess::errorOccurred, owner,
                     [process, report](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             report(process->errorString());
                     });
    // Covers the process that did start: a crash or a non-zero exit code is a failure, and what
    // the tool wrote to its error output becomes the reason in the box. An exit code of 0 is
    // silent.
    QObject::connect(process, &QProcess::finished, owner,
                     [process, report](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             report(QString::fromLocal8Bit(process->readAllStandardError()).trimmed());
                         else
                             process->deleteLater();
                     });
    process->start(QStringLiteral("gio"), QStringList{QStringLiteral("mount")} + arguments);
}

// Bits to be combined in one table row: Checkable | GroupLeft is 1 + 4 = 5. makeAction tests them
// one by one, so a new flag needs the next free power of two, 16.
enum ActFlags : unsigned {
    None = 0,
    Checkable = 1, // carries a check mark that a click flips
    Checked = 2,   // checked at first
    GroupLeft = 4, // radio group 1 (left view modes)
    GroupRight = 8,
};

} // namespace

// One row of the command table. The rows are filled by position, so the order of the fields here
// is the order of the values in createActions. Nothing keeps a row after makeAction has turned it
// into a QAction.
struct TfrmMainGui::ActionDef {
    const char *Name;
    const char *Caption;
    QKeySequence Shortcut;
    // A combination of ActFlags values, or None for a plain command.
    unsigned Flags;
};

namespace
{

// Makes a sequence of one key press from a key code with its modifier bits. The table's other
// form, K(), is an empty sequence: an action without a key.
QKeySequence keys(int combined)
{
    return QKeySequence(combined);
}

// Kept as plain integers so that Ctrl | Qt::Key_N is an ordinary integer too. That is the form
// keys() takes and PaneShortcut::Key stores; Qt's own operators on the enums may give a different
// type.
constexpr int Ctrl = int(Qt::ControlModifier), Shift = int(Qt::ShiftModifier), Alt = int(Qt::AltModifier),
              Keypad = int(Qt::KeypadModifier);

// The pane shortcuts: given while a pane has the focus, taken away otherwise.
struct PaneShortcut {
    // Must be spelled as in the table of createActions. The loops that use these rows skip a name
    // Action does not find, so a misspelt one gives no error and no key.
    const char *Name;
    int Key;
};
// Each of these actions has an empty shortcut in the command table, so it has no key until
// SetActionShortcuts runs. Many of the keys, such as Delete, Space, Backspace and Ctrl+C, also
// mean something to text fields or buttons, which is why they are not held for the whole window
// all the time. A key put both here and in the table would be wiped by the first
// ClearActionShortcuts.
const PaneShortcut PaneShortcuts[] = {
    {"ActExitQB", Alt | Qt::Key_F4},
    {"ActGoUpDir",
     Qt::Key_Backspace}, // the left and right variants share it; Qt runs none of an ambiguous set
    {"ActCutItems", Ctrl | Qt::Key_X},
    {"ActCopyItems", Ctrl | Qt::Key_C},
    {"ActPasteItems", Ctrl | Qt::Key_V},
    {"ActRecycle", Qt::Key_Delete},
    {"ActCalcOneDirSize", Qt::Key_Space},
    {"actFilterSelection", Keypad | Qt::Key_Plus},
    {"actFilterDeselection", Keypad | Qt::Key_Minus},
    {"ActOpenInOppositePaneL", Ctrl | Qt::Key_Right},
    {"ActOpenInOppositePaneR", Ctrl | Qt::Key_Left},
    {"ActRename", Qt::Key_F2},
    {"ActEscape", Qt::Key_Escape},
    {"ActSelAllItems", Ctrl | Qt::Key_A},
};

// X servers and desktops keep Ctrl+Alt+F1 to F12 for themselves (a switch to a text console): the
// program never gets them. Each action that has one takes a key they leave alone first, the one its
// menu item shows, and keeps its own for where it does arrive.
const PaneShortcut StandInShortcuts[] = {
    {"ActShowHideTreeL", Ctrl | Shift | Qt::Key_F1},
    {"ActShowHideTreeR", Ctrl | Shift | Qt::Key_F2},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The table

void TfrmMainGui::createActions()
{
    using K = QKeySequence;
    // The name is the link between a row and the rest: connectActions looks its handler up by it,
    // and a row without one gets an action that does nothing. Names with L or R at the end act on
    // a fixed side, and dispatchSide builds them by adding that letter to the plain name. Keys
    // must differ between rows: all these actions live in the same window, and when two share a
    // key Qt reports it as ambiguous and triggers neither.
    const ActionDef defs[] = {
        // Program and window
        {"actNewInstance", "New instance", keys(Ctrl | Qt::Key_N), None},
        {"actNewInstanceAdmin", "New instance as Admin", K(), None},
        {"ActExitQB", "Exit", K(), None},
        {"ActSendToTray", "Minimize to tray", K(), Checkable},
        {"ActCloseToTray", "Close to tray", K(), Checkable},
        {"ActNetConnect", "Connect drive", K(), None},
        {"ActNetDisconnect", "Disconnect drive", K(), None},
        {"ActDiskProperties", "Disk properties", K(), None},
        {"ActImmersiveTheme", "Immersive Theme", K(), Checkable | Checked},
        {"ActPreferences", "Preferences", keys(Ctrl | Qt::Key_O), None},
        {"ActCmdLine", "Show command line", keys(Qt::Key_F9), None},
        {"ActCmdLineAdmin", "Show command line as Admin", keys(Shift | Qt::Key_F9), None},
        {"ActCloseAllListers", "Close all viewers", K(), None},
        {"actDummy", "", K(), None},
        {"ActDummySort", "", K(), None},
        // Bars and toolbars
        {"ActShowHideAppBar", "Show or hide AppBar", K(), Checkable},
        {"ActDisplayAppBarWithBigIcons", "Display big icons in AppBar", K(), Checkable},
        {"ActShowHideCentreBar", "Show or hide Center Toolbar", K(), Checkable},
        {"ActShowMainTB", "Show main toolbar", K(), Checkable},
        {"ActShowLListTB", "Show left pane's toolbar", K(), Checkable},
        {"ActShowRListTB", "Show right pane's toolbar", K(), Checkable},
        {"ActShowHideFavtab", "Show or hide the Favorites Bar", K(), Checkable},
        {"ActFolderTabBottom", "Folder tabs at bottom", K(), Checkable | Checked},
        {"actShowHideFolderTab", "Show or hide Folder Tabs", K(), None},
        {"actShowHideFolderTabL", "Show or hide Folder Tabs", K(), None},
        {"actShowHideFolderTabR", "Show or hide Folder Tabs", K(), None},
        {"actTCFShowHideTabFolders", "Show or hide Folder Tabs", K(), None},
        // Navigation
        {"ActGotoRoot", "Go to root", keys(Alt | Qt::Key_Home), None},
        {"ActGotoRootL", "Go to root", K(), None},
        {"ActGotoRootR", "Go to root", K(), None},
        {"ActGoUpDir", "Go up", K(), None},
        {"ActGoUpDirL", "Go up", K(), None},
        {"ActGoUpDirR", "Go up", K(), None},
        {"ActRefresh", "Refresh", keys(Ctrl | Qt::Key_R), None},
        {"ActRefreshL", "Refresh", K(), None},
        {"ActRefreshR", "Refresh", K(), None},
        {"ActRefreshBoth", "Refresh panes", K(), None},
        {"ActBackward", "Backward", keys(Alt | Qt::Key_Left), None},
        {"ActBackwardL", "Backward", K(), None},
        {"ActBackwardR", "Backward", K(), None},
        {"ActForward", "Forward", keys(Alt | Qt::Key_Right), None},
        {"ActForwardL", "Forward", K(), None},
        {"ActForwardR", "Forward", K(), None},
        {"ActHistory", "History", keys(Ctrl | Qt::Key_H), None},
        {"ActHistoryL", "History", K(), None},
        {"ActHistoryR", "History", K(), None},
        {"ActLeftIsRight", "Duplicate pane", keys(Ctrl | Qt::Key_E), None},
        {"ActInvertLists", "Invert panes", K(), None},
        {"ActOpenInOppositePaneL", "Open in opposite pane", K(), None},
        {"ActOpenInOppositePaneR", "Open in opposite pane", K(), None},
        {"ActExecuteShell", "Open item", K(), None},
        {"ActForceInArchive", "Navigate into item", keys(Ctrl | Qt::Key_PageDown), None},
        {"ActEditPath", "Edit path", keys(Alt | Qt::Key_D), None},
        // Menus and properties
        {"ActShowCtxtMenuDir", "Path context menu", keys(Shift | Qt::Key_F10), None},
        {"ActShowPopupLst", "List menu", keys(Shift | Alt | Qt::Key_F10), None},
        {"ActPropDir", "Path properties", keys(Ctrl | Alt | Qt::Key_Return), None},
        {"ActShowCtxtItem", "Item context menu", keys(Ctrl | Shift | Qt::Key_F10), None},
        {"ActShowPropItem", "Item properties", keys(Alt | Qt::Key_Return), None},
        {"ActShowTooltip", "Show infotip", keys(Ctrl | Shift | Qt::Key_I), None},
        // Clipboard, operations and sizes
        {"ActCutItems", "Cut", K(), None},
        {"ActCopyItems", "Copy", K(), None},
        {"ActPasteItems", "Paste", K(), None},
        {"ActRecycle", "Move to Trash", K(), None},
        {"ActKill", "Kill", keys(Shift | Qt::Key_Delete), None},
        {"ActCopyToOtherList", "Copy to", keys(Qt::Key_F5), None},
        {"ActMoveToOtherList", "Move to", keys(Qt::Key_F6), None},
        {"ActMakeShortcut", "Create shortcut", keys(Qt::Key_F8), None},
        {"ActRename", "Rename", K(), None},
        {"ActMakeDir", "Create Item", keys(Qt::Key_F7), None},
        {"ActCalcDirsSizes", "All folder sizes", keys(Shift | Alt | Qt::Key_Return), None},
        {"ActCalcOneDirSize", "Folder Size", K(), None},
        {"actCreateArchive", "Create archive", keys(Alt | Qt::Key_F5), None},
        {"actUnArchive", "Unarchive", keys(Alt | Qt::Key_F6), None},
        // Names and paths to the clipboard
        {"ActCopyFileName", "Copy item name", keys(Ctrl | Qt::Key_J), None},
        {"ActCopyFileName83", "Copy item name (8.3)", keys(Ctrl | Alt | Qt::Key_J), None},
        {"ActCopyFileDir", "Copy item dir", keys(Ctrl | Qt::Key_K), None},
        {"ActCopyFileDir83", "Copy item dir (8.3)", keys(Ctrl | Alt | Qt::Key_K), None},
        {"ActCopyFilePath", "Copy full path", keys(Ctrl | Qt::Key_L), None},
        {"ActCopyFilePath83", "Copy full path (8.3)", keys(Ctrl | Alt | Qt::Key_L), None},
        {"ActCopyFileNameList", "Copy item name", keys(Ctrl | Shift | Qt::Key_J), None},
        {"ActCopyFileNameList83", "Copy item name (8.3)", keys(Ctrl | Shift | Alt | Qt::Key_J), None},
        {"ActCopyFileDirList", "Copy item dir", keys(Ctrl | Shift | Qt::Key_K), None},
        {"ActCopyFileDirList83", "Copy item dir (8.3)", keys(Ctrl | Shift | Alt | Qt::Key_K), None},
        {"ActCopyFilePathList", "Copy full path", keys(Ctrl | Shift | Qt::Key_L), None},
        {"ActCopyFilePathList83", "Copy full path (8.3)", keys(Ctrl | Shift | Alt | Qt::Key_L), None},
        // Selection and filters
        {"ActSelAllItems", "Select all", K(), None},
        {"ActSelOnlyFiles", "Select files", keys(Ctrl | Shift | Qt::Key_A), None},
        {"ActDeselAll", "Deselect all", keys(Ctrl | Alt | Qt::Key_A), None},
        {"ActInvertSel", "Invert selection", keys(Ctrl | Qt::Key_I), None},
        {"ActRestoreSelection", "Restore selection", K(), None},
        {"actFilterSetting", "Filter settings", keys(Ctrl | Qt::Key_F12), None},
        {"actFilterSelection", "Filter selection", K(), None},
        {"actFilterDeselection", "Filter deselection", K(), None},
        // View modes
        {"ActReport", "Details", K(), None},
        {"ActReportL", "Details", K(), Checkable | GroupLeft},
        {"ActReportR", "Details", K(), Checkable | GroupRight},
        {"ActReportLarge", "Large Report", K(), None},
        {"ActReportLargeL", "Large Report", K(), Checkable | GroupLeft},
        {"ActReportLargeR", "Large Report", K(), Checkable | GroupRight},
        {"ActIcons", "Icons", K(), None},
        {"ActIconsL", "Icons", K(), Checkable | GroupLeft},
        {"ActIconsR", "Icons", K(), Checkable | GroupRight},
        {"ActList", "List", K(), None},
        {"ActListL", "List", K(), Checkable | GroupLeft},
        {"ActListR", "List", K(), Checkable | GroupRight},
        {"ActThumbs", "Thumbnails", K(), None},
        {"ActThumbsL", "Thumbnails", K(), Checkable | GroupLeft},
        {"ActThumbsR", "Thumbnails", K(), Checkable | GroupRight},
        {"ActFlow", "Thumb Flow", K(), None},
        {"ActFlowL", "Thumb Flow", K(), Checkable | GroupLeft},
        {"ActFlowR", "Thumb Flow", K(), Checkable | GroupRight},
        // List options
        {"ActShowHideHiddenItems", "Show hidden items", K(), Checkable},
        {"ActSortFolder", "Sort folders", K(), Checkable},
        {"ActSortWithLogicalOrder", "Sort with Logical Order", K(), Checkable},
        {"ActLVCheckBoxes", "Item check boxes", K(), Checkable},
        {"ActLVRectangleMarquee", "Rectangle marquee", K(), Checkable},
        {"ActThumbInInfoTip", "Show thumbnail in infotips", K(), Checkable},
        {"ActLVAutoShowInfotip", "Show infotip automatically", K(), Checkable},
        // Drive pane and folder tree
        {"ActShowHideDrivePaneL", "Show drive pane (left)", keys(Alt | Qt::Key_F1), None},
        {"ActShowHideDrivePaneR", "Show drive pane (right)", keys(Alt | Qt::Key_F2), None},
        {"ActShowHideTreeL", "Show or hide tree (left)", keys(Ctrl | Alt | Qt::Key_F1), None},
        {"ActShowHideTreeR", "Show or hide tree (right)", keys(Ctrl | Alt | Qt::Key_F2), None},
        // Pane widths
        {"actMaximizeLeft", "Maximize left pane", K(), None},
        {"actMaximizeRight", "Maximize right pane", K(), None},
        {"actEqualizeBothPanels", "Equalize both panes", K(), None},
        {"act20_80", "Arrange panes 20-80", K(), None},
        {"act30_70", "Arrange panes 30-70", K(), None},
        {"act40_60", "Arrange panes 40-60", K(), None},
        {"act50_50", "Arrange panes 50-50", K(), None},
        {"act60_40", "Arrange panes 60-40", K(), None},
        {"act70_30", "Arrange panes 70-30", K(), None},
        {"act80_20", "Arrange panes 80-20", K(), None},
        // Favorites bar menu
        {"ActOpenThisItem", "Open this Favorite", K(), None},
        {"ActInvertSort", "Invert sort", K(), None},
        {"ActAddLeftPathToFav", "Add left path to Favorites", K(), None},
        {"ActAddRightPathToFav", "Add right path to Favorites", K(), None},
        {"ActDeleteThisItem", "Remove this favorites", K(), None},
        {"ActDeleteAll", "Remove all Favorites", K(), None},
        {"ActDeleteUnexistingPaths", "Remove invalid Favorites", K(), None},
        {"ActFavoritesManager", "Favorites manager", K(), None},
        // Tools
        {"ActQuickView", "Embedded viewer", keys(Shift | Qt::Key_F3), None},
        {"ActQuickViewOut", "External viewer", keys(Qt::Key_F3), None},
        {"ActEdit", "Edit", keys(Qt::Key_F4), None},
        {"ActSearchForShellItem", "Search items", keys(Ctrl | Qt::Key_F), None},
        {"actDiff", "Compare items", K(), None},
        {"actDiffPaths", "Compare listed paths", K(), None},
        {"actHash", "Hash Tool", K(), None},
        {"ActEscape", "", K(), None},
        // Folder tabs
        {"actTCFNew", "Create new tab", keys(Ctrl | Qt::Key_T), None},
        {"actTCFNewBack", "Create new tab back", keys(Ctrl | Shift | Qt::Key_T), None},
        {"actTCFDelete", "Close this tab", keys(Ctrl | Qt::Key_W), None},
        {"actTCFDeleteByMenu", "Close this tab", K(), None},
        {"actTCFScrollLeft", "Previous tab", keys(Ctrl | Qt::Key_Tab), None},
        {"actTCFScrollRight", "Next tab", keys(Ctrl | Shift | Qt::Key_Tab), None},
        {"actTCFToggleLock", "Toggle lock", K(), None},
        {"actTCFAllUnlocked", "Unlock all tabs", K(), None},
    };
    // Both groups must exist before the loop, since makeAction adds the view mode actions to them.
    // A QActionGroup is exclusive unless told otherwise, so checking one mode of a side takes the
    // mark off that side's previous one, and the two sides do not disturb each other.
    m_groupLeft = new QActionGroup(this);
    m_groupRight = new QActionGroup(this);
    // The order of the rows becomes the order of m_actionList, which connectActions walks later.
    for (const ActionDef &def : defs)
        makeAction(def);
    // Has to follow the loop above, because it puts the new key in front of the one the action
    // already carries. ActShowHideTreeL goes from Ctrl+Alt+F1 alone to Ctrl+Shift+F1 followed by
    // Ctrl+Alt+F1. The first in the list is the one shortcut() returns.
    for (const PaneShortcut &s : StandInShortcuts)
        if (QAction *a = Action(QLatin1String(s.Name)))
            a->setShortcuts({QKeySequence(s.Key), a->shortcut()});
}

// Turns one table row into a QAction owned by the window and files it twice, by name and in table
// order. No handler is connected here; connectActions does that once the actions exist.
QAction *TfrmMainGui::makeAction(const ActionDef &Def)
{
    auto *action = new QAction(QString::fromUtf8(Def.Caption), this);
    action->setObjectName(QString::fromLatin1(Def.Name));
    action->setShortcut(Def.Shortcut);
    // The key works wherever the focus is in this window, not just in one widget. The pane keys
    // have the same reach, which is why they are given and taken away by SetActionShortcuts and
    // ClearActionShortcuts.
    action->setShortcutContext(Qt::WindowShortcut);
    // A row in a radio group counts as checkable even if it lacks the Checkable flag.
    action->setCheckable(Def.Flags & (Checkable | GroupLeft | GroupRight));
    // Setting the first state runs no command: handlers hang on triggered, and setChecked does not
    // emit that.
    action->setChecked(Def.Flags & Checked);
    if (Def.Flags & GroupLeft)
        m_groupLeft->addAction(action);
    if (Def.Flags & GroupRight)
        m_groupRight->addAction(action);
    // Qt serves an action's shortcut only when the action belongs to a widget. Adding it to the
    // window keeps the key working for commands that sit in no menu or toolbar.
    addAction(action);
    // The map answers Action by name, the list keeps the table's order. With two rows of one name
    // the map would hold the later action only, while the list would still hold both.
    m_actions.insert(action->objectName(), action);
    m_actionList << action;
    return action;
}

// Gives null for a name that is not in the table. Some callers use the result without a test, so
// renaming a row means searching for its name as text: the compiler does not notice a lookup that
// has gone stale.
QAction *TfrmMainGui::Action(const QString &Name) const
{
    return m_actions.value(Name);
}

// Moves the mark without running the command, because QAction::setChecked emits toggled and not
// triggered. Handlers can therefore correct their own mark without calling themselves again. In a
// radio group, setting one mark clears the others of that side.
void TfrmMainGui::setChecked(const char *Name, bool Value)
{
    if (QAction *a = Action(QLatin1String(Name)))
        a->setChecked(Value);
}

// An unknown name counts as unchecked. In a handler started by a click this is already the new
// state, since Qt flips the mark before it emits triggered; the handlers below read it as the wish
// of the user.
bool TfrmMainGui::isChecked(const char *Name) const
{
    QAction *a = Action(QLatin1String(Name));
    return a && a->isChecked();
}

// Gives the pane actions their keys. setShortcut replaces whatever the action had, so calling this
// again changes nothing.
void TfrmMainGui::SetActionShortcuts()
{
    for (const PaneShortcut &s : PaneShortcuts)
        if (QAction *a = Action(QLatin1String(s.Name)))
            a->setShortcut(QKeySequence(s.Key));
}

// The counterpart of SetActionShortcuts, walking the same table so that each key given is also
// taken back. The actions stay enabled and can still be started from a menu, a button or execute.
void TfrmMainGui::ClearActionShortcuts()
{
    for (const PaneShortcut &s : PaneShortcuts)
        if (QAction *a = Action(QLatin1String(s.Name)))
            a->setShortcut(QKeySequence());
}

// ---------------------------------------------------------------------------------------------
// Running an action

void TfrmMainGui::runAction(const QString &Name, const std::function<void()> &Handler)
{
    // Comes before the handler so that a command working on the focused list finds the focus
    // there, even when it was started from a toolbar or another part of the window.
    beforeAction();
    // An exception never crosses Qt's frames: it lands in the events log here.
    try {
        // Both ways to start a command, the triggered signal and execute, come through here, so
        // the focus step and the logging hold for both. After an exception the rest of the handler
        // is skipped and the window carries on; work that has to be undone in that case needs a
        // destructor, as in copyListToClipboard.
        Handler();
    } catch (const std::exception &e) {
        LogException(QString::fromLocal8Bit(e.what()), QStringLiteral("QAction ") + Name);
    } catch (...) {
        LogException(QStringLiteral("unknown exception"), QStringLiteral("QAction ") + Name);
    }
}

// Brings the keyboard focus to the list of the pane in use, unless it already is in that pane's
// list or tree or in a line edit. It does not change which pane is in use: FrmLVFocused is only
// read.
void TfrmMainGui::beforeAction()
{
    TFrame2 *pane = FrmLVFocused;
    if (!pane)
        return;
    // Null when no widget of the program has the focus. The list test then fails and qobject_cast
    // of null gives null, so the focus goes to the list unless the tree reports that it holds it.
    QWidget *focus = QApplication::focusWidget();
    const bool listHasFocus =
        focus && pane->frmLVSyncsManager1 && pane->frmLVSyncsManager1->isAncestorOf(focus);
    const bool treeHasFocus = pane->Companions() && pane->Companions()->TreeHasFocus();
    if (listHasFocus || treeHasFocus)
        return;
    // A text field keeps its focus: the action is what the user asked of it.
    if (qobject_cast<QLineEdit *>(focus))
        return;
    // A hidden pane, for example one behind another tab, is left alone, as is a pane that has no
    // list view at the moment.
    if (pane->isVisible() && pane->frmLVSyncsManager1 && pane->frmLVSyncsManager1->CurrentListView())
        pane->frmLVSyncsManager1->CurrentListView()->setFocus();
}

// Starts a command by name from code. Unlike QAction::trigger it neither flips the mark nor looks
// at whether the action is enabled. To switch a checkable command on, call setChecked first and
// then execute; the handler reads the mark you set.
void TfrmMainGui::execute(const char *Name)
{
    // The handler alone: the check mark stays as the caller set it.
    const QString name = QLatin1String(Name);
    // A name without a handler gives an empty std::function, which tests false, so unknown names
    // and the dummy actions do nothing. m_handlers is filled at the end of connectActions; before
    // that, each name is unknown.
    if (auto handler = m_handlers.value(name))
        runAction(name, handler);
}

// The pane a command acts on, or null when there is none. Pass true for commands that need a
// folder to move in, such as navigation, tabs and pasting: a search pane then counts as no pane.
// Pass false for commands that work on the listed items, which search results have too.
TFrame2 *TfrmMainGui::focusedPane(bool NotSearch) const
{
    TFrame2 *pane = FrmLVFocused;
    if (!pane || (NotSearch && pane->SearchMode()))
        return nullptr;
    return pane;
}

// Returns nothing, so a void handler can refuse and leave in one statement: return beep();
static void beep()
{
    QApplication::beep();
}

// ---------------------------------------------------------------------------------------------
// Routing

TFrame2 *TfrmMainGui::GetOppositeFrame()
{
    // With no pane in use yet the left one is taken, and this is stored for good, not just for
    // this call. Callers that want to know whether there was a pane must read FrmLVFocused before
    // calling, as the ActLeftIsRight handler does.
    if (!FrmLVFocused)
        FrmLVFocused = Frame21;
    // The side is decided by which tab widget contains the pane, not by comparing with Frame21 and
    // Frame22, because a search pane sits in the tabs of a side as well.
    QTabWidget *other = PCLeft->isAncestorOf(FrmLVFocused) ? PcRight : PCLeft;
    // Null when the other side has no tabs at all.
    QWidget *page = other->currentWidget();
    if (!page)
        return nullptr;
    // When the other side shows its search page, the side's main pane stands in for it, since
    // search results are no folder to put things in. The page is known by its name: the tab
    // widget's own name followed by _QBSearch. Change that name where the page is made and this
    // branch stops matching.
    if (page->objectName() == other->objectName() + QStringLiteral("_QBSearch"))
        return other == PcRight ? Frame22 : Frame21;
    // For the other pages, the first pane found inside the page, at any depth, or null if it holds
    // none.
    return page->findChild<TFrame2 *>();
}

// Chooses where copy, move and link go: the opposite pane, or with Shift held the pane itself, so
// that the operation stays in one folder. Null has two meanings, which Beep tells apart: with Beep
// set the user asked for something a search pane cannot do, without it there simply is no target.
TFrame2 *TfrmMainGui::operationTarget(bool &Beep)
{
    Beep = false;
    TFrame2 *pane = FrmLVFocused;
    // Asks for the state of the keyboard at this moment instead of the one stored with the last
    // event. This must therefore run while the command starts; after a dialog or a wait the user
    // may have let go of Shift.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) {
        if (pane && pane->SearchMode()) {
            Beep = true;
            return nullptr;
        }
        return pane;
    }
    return GetOppositeFrame();
}

// Runs one operation from Src to Dest, which may be the same pane. It returns before the work is
// done: the part inside the callback follows when the items and the target have been looked at. A
// null pane, or one without a controller, ends it without a word.
void TfrmMainGui::DoOperationBetweenFrames(TFrame2 *Src, TFrame2 *Dest, TOperationBetweenFrames Op)
{
    if (!Src || !Dest || !Src->MyFrmLVControler() || !Dest->MyFrmLVControler())
        return;
    // The items and the target folder are looked at on a worker first: a folder that stopped
    // answering holds the operation's checks and dialogs, not the window.
    const QStringList targetFolder{PaneShowsFileSystem(Dest) ? Dest->MyFrmLVControler()->Path() : QString()};
    // The target folder is handed over only when Dest shows real files; otherwise an empty string
    // goes in its place. Dest is held by a QPointer because its pane may be destroyed, for example
    // with its tab, before the callback runs.
    Src->WhenOperatedItemsAnswer(
        [this, Src, Dest = QPointer<TFrame2>(Dest), Op] {
            // The tests made at the top are repeated, as time has passed and the pane or its
            // controller may be gone.
            if (!Dest || !Src->MyFrmLVControler() || !Dest->MyFrmLVControler())
                return;
            // Asked anew and not carried over from before the wait, since either pane may
            // meanwhile show another kind of folder. The two answers pick one of four routines:
            // from an archive to a disk folder, for instance, srcFS is false and destFS true,
            // which leads to DoOperationNonFS2FS.
            const bool srcFS = PaneShowsFileSystem(Src);
            const bool destFS = PaneShowsFileSystem(Dest);
            if (srcFS && destFS)
                DoOperationFS2FS(Src, Dest, Op);
            else if (srcFS)
                DoOperationFS2NonFS(Src, Dest, Op);
            else if (destFS)
                DoOperationNonFS2FS(Src, Dest, Op);
            else
                DoOperationNonFS2NonFS(Src, Dest, Op);
            if (!(srcFS && destFS))
                activateWindow();
        },
        targetFolder);
}

// Shared by ActRecycle and ActKill, which differ in the flag alone. Search panes are accepted, so
// found items can be deleted from the results.
void TfrmMainGui::deleteSelection(bool Kill)
{
    TFrame2 *pane = focusedPane(false);
    if (!pane)
        return;
    // Announced before the deletion starts, so that whoever listens to the pane's properties can
    // react while the items are still there.
    OnPaneProperty(pane, pcBeforeDelete, true);
    // The permanent delete is asked for by the operation itself, not by a faked Shift key.
    pane->RecycleOrDeleteSelection(Kill);
}

// Each direction has its own action and key, Ctrl+Right for the left pane and Ctrl+Left for the
// right one. The call does nothing unless the pane it starts from is the one in use, so pressing
// the key that points away from the other pane is harmless. Both main panes must be visible, which
// rules out a side that is showing another tab.
void TfrmMainGui::openInOppositePane(bool FromLeft)
{
    TFrame2 *from = FromLeft ? Frame21 : Frame22;
    TFrame2 *to = FromLeft ? Frame22 : Frame21;
    if (FrmLVFocused != from || !Frame21->isVisible() || !Frame22->isVisible())
        return;
    TFrmLVControler *c = from->MyFrmLVControler();
    // Negative when no item has the focus. ItemExist is asked as well before the item is read.
    const int index = from->frmLVSyncsManager1->FocusedItemIndex();
    if (!c || index < 0 || !c->ItemExist(index))
        return;
    // A folder is entered in the other pane. For a file, and for the ".." entry, the other pane
    // gets the folder shown here, with the item passed along as the second argument. Without the
    // ".." test that entry would be treated as a folder to enter.
    if (c->ItemFolder(index) && !c->ItemIsUpDirDotDot(index))
        to->ChangePath(c->ItemFullPIDL(index), PIDL());
    else
        to->ChangePath(from->FullPIDL(), c->ItemFullPIDL(index));
}

// Takes one step in the history of a pane, with the enabled state of that side's action as the
// sign that a step exists. A disabled action cannot be triggered, but execute calls the handler
// directly, so the state has to be tested here too. Any pane other than Frame21 is taken for the
// right one.
void TfrmMainGui::historyStep(bool Forward, TFrame2 *Pane)
{
    if (!Pane)
        return;
    const bool left = Pane == Frame21;
    QAction *a = Action(QLatin1String(Forward ? (left ? "ActForwardL" : "ActForwardR")
                                              : (left ? "ActBackwardL" : "ActBackwardR")));
    if (!a || !a->isEnabled())
        return;
    if (Forward)
        Pane->tbHistNextClick();
    else
        Pane->tbHistPrevClick();
}

// Sends a command without a side to the one for the pane in use: "ActIcons" with the left pane in
// use triggers "ActIconsL". It goes through trigger and not straight to the view code, so that the
// mark in the radio group moves with it. A search pane belongs to neither name and gets a beep.
void TfrmMainGui::dispatchSide(const char *Family)
{
    TFrame2 *pane = FrmLVFocused;
    if (pane != Frame21 && pane != Frame22) {
        beep();
        return;
    }
    const QString name = QLatin1String(Family) + (pane == Frame21 ? u'L' : u'R');
    if (QAction *a = Action(name))
        a->trigger();
}

// The names of `paths` on the clipboard: as UTF-8 text ("text/plain;charset=utf-8"), a line
// each, with the bytes that are not UTF-8 painted as U+FFFD; as "text/plain", the names' own
// bytes (what a terminal pastes names the real file); as "text/uri-list", the items themselves
// (their folders for the folder entries) with every byte kept, percent-encoded.
void TfrmMainGui::copyNamesToClipboard(const QStringList &paths, TCopiedName part, bool asList)
{
    // Three lists filled side by side, one entry per path in each, for the three clipboard formats
    // set below.
    QStringList lines;
    QList<QByteArray> raw;
    QList<QUrl> urls;
    for (const QString &path : paths) {
        // For "/home/a.txt" the last slash is at 5, which gives the folder "/home" and the name
        // "a.txt". For "/a.txt" it is at 0; cutting there would leave an empty folder, so "/" is
        // used. Without any slash the position is -1 and the whole text is the name.
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = slash > 0 ? path.left(slash) : QStringLiteral("/");
        const QString shown = part == TCopiedName::Name ? path.mid(slash + 1) : part == TCopiedName::Dir ? folder : path;
        lines << displayFileName(shown);
        raw << fileNameToBytes(shown);
        // Copying just the name still puts the address of the whole item here, so a program that
        // takes files receives the item itself.
        urls << fileUrlOfPath(part == TCopiedName::Dir ? folder : path);
    }
    // Not deleted here: the clipboard takes ownership in setMimeData at the end.
    auto *data = new QMimeData;
    // One name alone has no line end; a list ends each line with "\n", as the desktop does.
    const QString text = asList ? (lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n') : lines.value(0);
    // Follows the same shape as the text above. The names a and b as a list give "a", newline,
    // "b", newline; a single name gives "a" with nothing after it. value(0) gives an empty result
    // when there are no paths, where an index would fail.
    const QByteArray bytes = asList ? (raw.isEmpty() ? QByteArray() : raw.join('\n') + '\n') : raw.value(0);
    data->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
    data->setData(QStringLiteral("text/plain"), bytes);
    // With no paths the address list is left out, but the text formats are still set, empty.
    // Copying with nothing to copy thus replaces what the clipboard held before.
    if (!urls.isEmpty())
        data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

// The list form of the copy commands: gathers the paths of the pane's selection and writes them
// one per line, even when there is just one. Search panes are accepted.
void TfrmMainGui::copyListToClipboard(TCopiedName part)
{
    TFrame2 *pane = focusedPane(false);
    if (!pane)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Gives the cursor back in its destructor, so also when gathering the paths throws. runAction
    // would catch that exception, and the wait cursor would otherwise stay on the whole program.
    // Qt stacks override cursors, so each set needs its restore.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    copyNamesToClipboard(pane->QuerySelectedFilePathList(false, true), part, true);
}

// ---------------------------------------------------------------------------------------------
// Pane widths

int RoundHalfToEven(double Value)
{
    // A value exactly between two integers goes to the even one: 0.5 becomes 0, 1.5 becomes 2 and
    // 2.5 becomes 2.
    return int(std::nearbyint(Value)); // the default rounding mode rounds half to even
}

// Pure arithmetic on the widths it is given; it moves nothing, and ApplyPaneWidthCommand puts the
// result to use. Only the left width is worked out, as the right side gets what remains of the
// total.
TPaneWidths ComputePaneWidths(TPaneWidthCommand Command, int Percent, int LeftWidth, int RightWidth,
                              int LeftMinimum, int RightMinimum)
{
    const int total = LeftWidth + RightWidth;
    TPaneWidths out;
    switch (Command) {
    // Widths of 600 and 401 make 1001; at 30 percent that is 300.3, so the left side gets 300. The
    // percent asked for is returned as it is instead of being worked out again from the rounded
    // width.
    case TPaneWidthCommand::Proportion:
        out.Left = RoundHalfToEven(double(total) * Percent / 100.0);
        out.SplitterPercent = Percent;
        return out;
    // Percent plays no part here. An odd total is split by the rounding rule: 1001 gives 500.5, so
    // 500 on the left and 501 on the right.
    case TPaneWidthCommand::Equalize:
        out.Left = RoundHalfToEven(double(total) * 0.5);
        break;
    // The right side is pushed down to its minimum: with a total of 1000 and a right minimum of
    // 150 the left side gets 850, which is 85 percent.
    case TPaneWidthCommand::MaximizeLeft:
        out.Left = total - RightMinimum;
        break;
    case TPaneWidthCommand::MaximizeRight:
        out.Left = LeftMinimum;
        break;
    }
    // Two sides without any width would mean a division by zero; half and half is given then.
    out.SplitterPercent = total > 0 ? SplitterPercentOf(out.Left, total) : 50;
    return out;
}

// Rounded both ways, so that a split read, applied and measured again comes back as it was
// (truncating lost a percent at each start).
int SplitterPercentOf(int LeftWidth, int Total)
{
    // Total must not be 0, and both callers here test that first. 333 of 1000 is 33.3, so 33.
    return RoundHalfToEven(double(LeftWidth) * 100.0 / Total);
}

// The way back from SplitterPercentOf. 33 percent of 1001 is 330.33, so 330 pixels; measured
// again, 330 of 1001 is 32.97, which rounds to 33, where cutting off the fraction would give 32.
int LeftWidthOfPercent(int Percent, int Total)
{
    return RoundHalfToEven(double(Total) * Percent / 100.0);
}

// Reads the present widths and minimums, lets ComputePaneWidths do the sum, sets the left side and
// updates SplitterPercent. Percent counts for the Proportion command alone.
void TfrmMainGui::ApplyPaneWidthCommand(TPaneWidthCommand Command, int Percent)
{
    const TPaneWidths w = ComputePaneWidths(Command, Percent, LeftSideWidth(), RightSideWidth(),
                                            PCLeft->minimumWidth(), PcRight->minimumWidth());
    SetLeftSideWidth(w.Left);
    // The wish itself is kept, so asking for 30-70 stores 30 whatever whole pixels the sides ended
    // up with.
    if (Command == TPaneWidthCommand::Proportion) {
        SplitterPercent = w.SplitterPercent;
        return;
    }
    // The others store what the sides measure after the change.
    const int total = LeftSideWidth() + RightSideWidth();
    // Measured again because the layout may not give exactly the width asked for. With no width to
    // measure, the old percentage stays.
    if (total > 0)
        SplitterPercent = SplitterPercentOf(LeftSideWidth(), total);
}

// ---------------------------------------------------------------------------------------------
// Command line

namespace
{
// A first argument that is no switch is what a desktop hands over: a folder to open.
bool isDesktopHandOver(const QString &Argument)
{
    return !Argument.isEmpty() && !Argument.startsWith(u'-');
}

QString absoluteCommandLinePath(const QString &Path, const QString &CurrentDir)
{
    if (Path.isEmpty() || !QDir::isRelativePath(Path) || Path.contains(QLatin1String("://")))
        return Path;
    return QDir::cleanPath(QDir(CurrentDir).absoluteFilePath(Path));
}
} // namespace

QString DesktopHandedPath(const QString &Argument)
{
    if (!Argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return Argument;
    return pathOfFileUrl(QUrl::fromEncoded(fileNameToBytes(Argument)));
}

// Reads two forms of command line, with the program's own name at index 0. A first argument that
// is no switch fills Active and ends the reading; otherwise up to two pairs of switch and folder
// fill Left and Right. Fields not mentioned stay empty, which ProcessCommandLine takes as no
// change.
TCommandLinePaths ParseCommandLinePaths(const QStringList &Arguments)
{
    TCommandLinePaths out;
    // Reads the pair that starts at the given index. A switch other than the two sides is passed
    // over, and if both pairs name the same side the later one wins.
    auto take = [&](int switchIndex) {
        if (switchIndex + 1 >= Arguments.size())
            return; // a switch without its folder is ignored
        const QString &sw = Arguments[switchIndex];
        if (sw.compare(u"-QBLeft", Qt::CaseInsensitive) == 0)
            out.Left = Arguments[switchIndex + 1];
        else if (sw.compare(u"-QBRight", Qt::CaseInsensitive) == 0)
            out.Right = Arguments[switchIndex + 1];
    };
    const QString first = Arguments.value(1);
    if (isDesktopHandOver(first)) {
        out.Active = DesktopHandedPath(first);
        return out;
    }
    // The pairs are looked for only when a side switch comes first. After another switch, such as
    // the -New that ActNewInstance passes, all fields stay empty.
    if (first.compare(u"-QBLeft", Qt::CaseInsensitive) != 0 &&
        first.compare(u"-QBRight", Qt::CaseInsensitive) != 0)
        return out;
    take(1);
    // For program, -QBLeft, /a, -QBRight, /b there are five arguments: the first pair starts at 1
    // and the second at 3. More than three are needed for index 3 to exist; take checks for itself
    // that a folder follows.
    if (Arguments.size() > 3)
        take(3);
    return out;
}

// Returns the arguments with their relative folders made absolute against CurrentDir, in the same
// number and order, so that ParseCommandLinePaths can read the result just like the original.
QStringList AbsoluteCommandLinePaths(const QStringList &Arguments, const QString &CurrentDir)
{
    QStringList out = Arguments;
    // The running instance may have another current folder, and a URI is handed on as the path it names.
    if (out.size() > 1 && isDesktopHandOver(out[1]))
        out[1] = absoluteCommandLinePath(DesktopHandedPath(out[1]), CurrentDir);
    // Stops one short of the end, so a side switch in last place, with no folder after it, is left
    // as it is.
    for (int i = 1; i + 1 < out.size(); ++i) {
        const QString &sw = out[i];
        if (sw.compare(u"-QBLeft", Qt::CaseInsensitive) != 0 &&
            sw.compare(u"-QBRight", Qt::CaseInsensitive) != 0)
            continue;
        out[i + 1] = absoluteCommandLinePath(out[i + 1], CurrentDir);
        // Steps over the folder just handled. Without this a folder that happens to be called like
        // a switch would be read as one, and the argument after it would be changed.
        ++i;
    }
    return out;
}

// The main pane of the side in use. A search pane in the right tabs leads to Frame22; the left
// side, and no pane in use at all, lead to Frame21, so the result does not depend on a search tab
// being in front.
TFrame2 *TfrmMainGui::ActiveMainPane() const
{
    return FrmLVFocused && PcRight->isAncestorOf(FrmLVFocused) ? Frame22 : Frame21;
}

// Sends the panes to the folders of a command line. The parser fills either Active or the two
// sides, so a pane is not sent to two places in one call. Sides not named keep their folder.
void TfrmMainGui::ProcessCommandLine(const QStringList &Arguments)
{
    const TCommandLinePaths paths = ParseCommandLinePaths(Arguments);
    if (!paths.Active.isEmpty())
        ActiveMainPane()->ChangePath(paths.Active);
    if (!paths.Left.isEmpty())
        Frame21->ChangePath(paths.Left);
    if (!paths.Right.isEmpty())
        Frame22->ChangePath(paths.Right);
}

// ---------------------------------------------------------------------------------------------
// Filter dialog

namespace
{

// The filter settings of one side, gathered under short names. The members are references, so
// writing to one changes the global setting at once; there is no separate step that saves them.
struct PaneFilterVars {
    QString &Name;
    QDateTime &ModFrom, &ModTo, &CreatFrom, &CreatTo, &AccFrom, &AccTo;
    quint32 &Attributes;
    bool &FN, &Mod, &Creat, &Acc, &Attr;
};

// The values are matched to the members by position. The six dates share one type and the five
// switches another, so two swapped lines would compile and quietly mix up, say, the creation and
// the access filter. Keep both lists in the order of PaneFilterVars.
PaneFilterVars filterVars(bool left)
{
    if (left)
        return {CurrentFilterNameLV1,
                CurrentFilterModDateFromLV1,
                CurrentFilterModDateToLV1,
                CurrentFilterCreatDateFromLV1,
                CurrentFilterCreatDateToLV1,
                CurrentFilterLastAccDateFromLV1,
                CurrentFilterLastAccDateToLV1,
                CurrentFilterAttributesLV1,
                ApplyFilterFNLV1,
                ApplyFilterModLV1,
                ApplyFilterCreatLV1,
                ApplyFilterLastAccLV1,
                ApplyFilterAttributesLV1};
    return {CurrentFilterNameLV2,
            CurrentFilterModDateFromLV2,
            CurrentFilterModDateToLV2,
            CurrentFilterCreatDateFromLV2,
            CurrentFilterCreatDateToLV2,
            CurrentFilterLastAccDateFromLV2,
            CurrentFilterLastAccDateToLV2,
            CurrentFilterAttributesLV2,
            ApplyFilterFNLV2,
            ApplyFilterModLV2,
            ApplyFilterCreatLV2,
            ApplyFilterLastAccLV2,
            ApplyFilterAttributesLV2};
}

} // namespace

// Serves three commands with one dialog: it fills the fields from the settings of the pane's side,
// waits for the user, writes the fields back, builds a TFilterAttributes record from the settings
// and hands that to the pane. Usage decides at the end whether the record filters the list or
// changes the selection.
void TfrmMainGui::ShowFilterDialog(TFilterUsage Usage)
{
    // Made at the first use and kept as a child of the window, so the fields still hold the last
    // visit's entries and must be filled anew each time.
    if (!m_filterDialog) {
        m_filterDialog = new TfrmFilterSettings(this);
        m_filterDialog->setWindowFlags(Qt::Dialog);
    }
    TfrmFilterSettings &d = *m_filterDialog;
    d.FilterUsage = Usage;
    TFrame2 *pane = FrmLVFocused;
    if (!pane)
        return;
    // A search pane has no filter of its own: it is shown the right pane's and keeps nothing.
    const bool store = pane == Frame21 || pane == Frame22;
    PaneFilterVars v = filterVars(pane == Frame21);
    // Emptied first, or the remembered names would be added a second time. The text comes last,
    // because adding entries to an empty combo box selects the first one and puts it in the edit
    // field.
    d.TntEdFilterName->clear();
    d.TntEdFilterName->addItems(FilterStringMRU);
    d.TntEdFilterName->setEditText(v.Name);
    // Splits one moment over a date field and a time field; the get helper further down joins them
    // again.
    auto put = [](QDateEdit *date, QTimeEdit *time, const QDateTime &value) {
        date->setDate(value.date());
        time->setTime(value.time());
    };
    put(d.DTPModDateFrom, d.DTPModTimeFrom, v.ModFrom);
    put(d.DTPModDateTo, d.DTPModTimeTo, v.ModTo);
    put(d.DTPCreatDateFrom, d.DTPCreatTimeFrom, v.CreatFrom);
    put(d.DTPCreatDateTo, d.DTPCreatTimeTo, v.CreatTo);
    put(d.DTPLastAccDateFrom, d.DTPLastAccTimeFrom, v.AccFrom);
    put(d.DTPLastAccDateTo, d.DTPLastAccTimeTo, v.AccTo);
    // Each box stands for one bit of the attribute number. The same bits are put together again
    // below, written in decimal there: 0x20 is 32 and 0x800 is 2048.
    d.TntChkReadOnly->setChecked(v.Attributes & 0x1);
    d.TntChkHidden->setChecked(v.Attributes & 0x2);
    d.TntChkSystem->setChecked(v.Attributes & 0x4);
    d.TntChkArchive->setChecked(v.Attributes & 0x20);
    d.TntChkCompressed->setChecked(v.Attributes & 0x800);
    // Cancelling leaves the settings, the remembered names and the pane as they were.
    if (d.ShowModal() != QDialog::Accepted)
        return;
    const QString name = d.TntEdFilterName->currentText().trimmed();
    // The name is remembered only if the name filter is ticked. The box is then filled again, as
    // the list of remembered names has just changed, and the typed text is put back after that.
    if (d.TntChkFileName->isChecked()) {
        AddFilterStringMRU(name);
        d.TntEdFilterName->clear();
        d.TntEdFilterName->addItems(FilterStringMRU);
        d.TntEdFilterName->setEditText(name);
    }
    // Guards the globals behind the references in v: they are written for the two main panes
    // alone.
    if (store) {
        v.FN = d.TntChkFileName->isChecked();
        v.Mod = d.TntChkModDate->isChecked();
        v.Creat = d.TntChkCreatDate->isChecked();
        v.Acc = d.TntChkLastAccDate->isChecked();
        v.Attr = d.TntChkAttrs->isChecked();
        v.Name = name;
        auto get = [](QDateEdit *date, QTimeEdit *time) { return QDateTime(date->date(), time->time()); };
        v.ModFrom = get(d.DTPModDateFrom, d.DTPModTimeFrom);
        v.ModTo = get(d.DTPModDateTo, d.DTPModTimeTo);
        v.CreatFrom = get(d.DTPCreatDateFrom, d.DTPCreatTimeFrom);
        v.CreatTo = get(d.DTPCreatDateTo, d.DTPCreatTimeTo);
        v.AccFrom = get(d.DTPLastAccDateFrom, d.DTPLastAccTimeFrom);
        v.AccTo = get(d.DTPLastAccDateTo, d.DTPLastAccTimeTo);
        // Built from the boxes alone. Read-only and archive ticked give 1 + 32 = 33; a bit that
        // has no box here does not survive the dialog.
        v.Attributes = (d.TntChkReadOnly->isChecked() ? 1 : 0) + (d.TntChkHidden->isChecked() ? 2 : 0) +
                       (d.TntChkSystem->isChecked() ? 4 : 0) + (d.TntChkArchive->isChecked() ? 32 : 0) +
                       (d.TntChkCompressed->isChecked() ? 2048 : 0);
    }
    // The record is filled from the settings and not from the fields. The dates are kept as local
    // date and time and converted only here.
    TFilterAttributes rec;
    rec.setFilterFN(v.Name);
    rec.CurFilterModDateFrom = LocalDateTimeToFileTime(v.ModFrom);
    rec.CurFilterModDateTo = LocalDateTimeToFileTime(v.ModTo);
    rec.CurFilterCreatDateFrom = LocalDateTimeToFileTime(v.CreatFrom);
    rec.CurFilterCreatDateTo = LocalDateTimeToFileTime(v.CreatTo);
    rec.CurFilterLastAccDateFrom = LocalDateTimeToFileTime(v.AccFrom);
    rec.CurFilterLastAccDateTo = LocalDateTimeToFileTime(v.AccTo);
    rec.CurFilterAttributes = qint32(v.Attributes);
    rec.bFilterOnFN = v.FN;
    rec.bFilterOnModDate = v.Mod;
    rec.bFilterOnCreatDate = v.Creat;
    rec.bFilterOnLastAccDate = v.Acc;
    rec.bFilterOnAttr = v.Attr;
    rec.bFilterOnFNIncFolder = false;
    // The list filter and the selection filter are kept apart in the pane. Filtering the list
    // calls for a refresh; selecting and deselecting leave the list filter alone, work on the
    // items already shown and just need a repaint.
    switch (Usage) {
    case fuFilterList:
        pane->ResetFilter(rec);
        pane->tbToolRefreshClick(true);
        break;
    case fuSelect:
        pane->ResetSelFilter(rec);
        pane->SelectByFilter();
        pane->frmLVSyncsManager1->RepaintAll();
        break;
    case fuDeselect:
        pane->ResetSelFilter(rec);
        pane->DeSelectByFilter();
        pane->frmLVSyncsManager1->RepaintAll();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Other commands

void TfrmMainGui::ShowCreateItemDialog(TFrame2 *Pane, int ShellNewIndex)
{
    if (!Pane || !Pane->MyFrmLVControler())
        return;
    TCreateItemHooks hooks;
    // The dialog runs its own event loop, in which the pane may be closed, so it is watched from
    // here on and tested before each later use.
    QPointer<TFrame2> pane(Pane);
    // Left refreshes right and right refreshes left. A search pane has no partner, and neither has
    // a pane that is gone.
    hooks.RefreshOpposite = [this, pane] {
        TFrame2 *other = pane == Frame21 ? Frame22 : (pane == Frame22 ? Frame21 : nullptr);
        if (other)
            other->tbToolRefreshClick(true);
    };
    // The qb:: in front picks the free function. Inside this class the bare name would find the
    // member of the same name, which takes other arguments. The result is the path of the new
    // item, or empty if none was made.
    const QString made =
        qb::ShowCreateItemDialog(Pane->MyFrmLVControler()->ModelInUse(), ShellNewIndex, hooks);
    if (!pane)
        return;
    if (!made.isEmpty()) {
        // The refresh comes first, as the new item must be in the list before it can be given the
        // focus.
        pane->tbToolRefreshClick(true);
        // An item made inside an archive is named by its path in the archive: its name finds it.
        if (!pane->MyFrmLVControler()->SetFocusedByFullPath(made))
            pane->MyFrmLVControler()->SetFocusedByDisplayName(ExtractFileName(ExcludeTrailingPathDelimiter(made)));
    }
    // The dialog hid itself before the item was made (an archive's change shows windows of its
    // own): the keys go back to the pane they came from.
    activateWindow();
    // The list is asked for again here because the refresh may have changed which view is current;
    // it may also be null.
    if (QWidget *list = pane->frmLVSyncsManager1->CurrentListView())
        list->setFocus(Qt::OtherFocusReason);
}

void TfrmMainGui::ShowDiskProperties(TFrame2 *Pane)
{
    // The volume that holds the pane's folder; a folder inside an archive counts as the
    // archive's. FTP servers and the virtual folders have no volume: nothing opens.
    if (!Pane || !Pane->FPath.startsWith(u'/'))
        return;
    // The mount table tells the volume without asking the folder (it may not answer).
    ShowDiskPropertiesFor(Pane->FPath, this);
}

void TfrmMainGui::showHideDrivePane(bool Left)
{
    TFrame2 *pane = Left ? Frame21 : Frame22;
    TFrame2 *other = Left ? Frame22 : Frame21;
    // Only direct children are searched, so a glue object deeper inside the pane is not mistaken
    // for the pane's own. A pane without one has no drive panel to show.
    auto *glue = pane->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly);
    if (!glue)
        return;
    // An open panel closes; otherwise it opens, and only one side's is open at a time.
    if (glue->FrmPanelDrive1->OpenMode()) {
        glue->HideDrivesPane();
        return;
    }
    // The other side's panel is closed before this side is looked at, so it closes even if this
    // one then cannot open.
    if (auto *otherGlue = other->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly);
        otherGlue && otherGlue->FrmPanelDrive1->OpenMode())
        otherGlue->HideDrivesPane();
    // The panel opens only when the side has its main page in front. Behind a search tab it would
    // open unseen.
    if ((Left ? PCLeft : PcRight)->currentWidget() == (Left ? LExpl : RExpl)) {
        if (pane->frmLVSyncsManager1->CurrentListView())
            pane->frmLVSyncsManager1->CurrentListView()->setFocus();
        glue->ShowDrivesPane();
    }
}

void TfrmMainGui::toggleFavoritesBar()
{
    // The click has already flipped the mark, so this is the state the user wants, not the old
    // one.
    const bool checked = isChecked("ActShowHideFavtab");
    MyQBFavList->Visible = checked;
    if (MyQBFavList->Count() > 0) {
        tbFavTabs->setVisible(checked);
    } else if (!tbFavTabs->isVisible()) {
        // Reached with an empty list and a hidden bar. An empty bar is not shown: the user is told
        // why, and the mark just set by the click is taken back. That does not start this handler
        // again, since setChecked emits no triggered.
        QMessageBox box(QMessageBox::Critical, windowTitle(), qbText(QStringLiteral("QBNoFavorites")),
                        QMessageBox::Ok, this);
        runModalDialog(box);
        setChecked("ActShowHideFavtab", false);
    }
}

// To be called after each change of the list's content or sort order: it sorts first, then
// rebuilds the bar from the sorted list. Sorting can move entries, so an index taken before the
// call no longer points to the same favorite after it.
void TfrmMainGui::favoritesChanged()
{
    MyQBFavList->SortList();
    if (m_menus)
        m_menus->TbFavTabsUpdate();
}

void TfrmMainGui::ShowLauncherMenu(int Index, const QPoint &At)
{
    // The launcher's editor, made on the first menu, owns the menu and edits the bar.
    if (!m_launcherEditor) {
        m_launcherEditor = new TformAppBarParams(this);
        m_launcherEditor->setAppBarMngr(AppBarManager.get());
    }
    // Must come before the menu is shown, as it sets the menu up for the launcher that was
    // clicked. popup returns at once, so the menu is still open when this method ends.
    m_launcherEditor->PreparePopup(Index);
    m_launcherEditor->TntPopupAppBar->popup(At);
}

void TfrmMainGui::ShowFavoritesFor(TFrame2 *Pane)
{
    // The dialog may still be in use when the pane has been closed. Both callbacks test the
    // pointer, and choosing a favorite then does nothing.
    QPointer<TFrame2> target(Pane);
    TFavoritesCaller caller;
    caller.ChangePathPIDL = [target](const PIDL &pidl) {
        if (target)
            target->ChangePath(pidl, PIDL());
    };
    caller.ChangePathText = [target](const QString &path) {
        if (target)
            target->ChangePath(path);
    };
    // The dialog keeps the list's order while it shows it: the bar follows without a new sort.
    ShowFavoritesManager(MyQBFavList.get(), caller, [this] {
        if (m_menus)
            m_menus->TbFavTabsUpdate();
    }, this);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TfrmMainGui::connectActions()
{
    // Handlers are first gathered by name and only connected in the loop at the end, which looks
    // each action up here. createActions must have run before, as that loop walks the actions it
    // made. An entry whose name has no row in the table is never connected, and nothing reports
    // it.
    QHash<QString, std::function<void()>> h;
    // Wraps a command for the pane in use. The pane is looked up when the command runs, not now,
    // and without a suitable one the command does nothing. With notSearch true a search pane is
    // unsuitable.
    auto focused = [this](bool notSearch, auto fn) {
        return [this, notSearch, fn] {
            if (TFrame2 *p = focusedPane(notSearch))
                fn(p);
        };
    };
    // Adds the L and R forms of a command: "ActRefresh" gives ActRefreshL for Frame21 and
    // ActRefreshR for Frame22, whichever pane is in use. It stores into h by reference, so it can
    // only be used inside this method; the handlers it makes hold no such reference.
    auto sides = [&](const char *family, auto fn) {
        h.insert(QLatin1String(family) + u'L', [this, fn] { fn(Frame21); });
        h.insert(QLatin1String(family) + u'R', [this, fn] { fn(Frame22); });
    };

    // Program and window
    h["actNewInstance"] = [] {
        // The new program runs on its own and does not end with this one. The return value tells
        // only whether it could be started.
        if (!QProcess::startDetached(ChildProgram(), {QStringLiteral("-New")}))
            ReportShellExecuteError(2);
    };
    h["actNewInstanceAdmin"] = [this] { startElevatedInstance(); };
    h["ActExitQB"] = [this] { CloseForReal(); };
    h["ActSendToTray"] = [this] { PutInSysTray = isChecked("ActSendToTray"); };
    h["ActCloseToTray"] = [this] { PutInSysTrayOnClose = isChecked("ActCloseToTray"); };
    h["ActNetConnect"] = [this] {
        QInputDialog ask(this);
        ask.setWindowTitle(Action(QStringLiteral("ActNetConnect"))->text());
        ask.setLabelText(qbText(QStringLiteral("QBNetConnectAddress")));
        ask.setTextValue(QStringLiteral("smb://"));
        // A cancelled dialog and an address of nothing but spaces both end here without a message.
        if (runModalDialog(ask) != QDialog::Accepted || ask.textValue().trimmed().isEmpty())
            return;
        runGioMount(this, {QStringLiteral("--"), ask.textValue().trimmed()});
    };
    // The path handed to the tool is the folder the pane shows at that moment, so the user
    // disconnects a share from within it.
    h["ActNetDisconnect"] = focused(false, [this](TFrame2 *p) {
        runGioMount(this, {QStringLiteral("-u"), QStringLiteral("--"), p->FPath});
    });
    h["ActDiskProperties"] = focused(false, [this](TFrame2 *p) { ShowDiskProperties(p); });
    // The skin keeps its name, but the signal is sent by hand so that whoever draws by the skin
    // picks up the new setting. The setting is stored and saved first, so listeners already find
    // the new value.
    h["ActImmersiveTheme"] = [this] {
        ImmersiveSkin = isChecked("ActImmersiveTheme");
        SaveSettings(IniFilePath);
        Q_EMIT SkinManager().skinChanged(SkinManager().CurrentSkinName());
    };
    h["ActPreferences"] = [this] {
        TPreferencesSources s;
        // The position in these lists is the number of the mode. The first five follow the order
        // applyViewMode uses for its own lists, and the cover flow comes last as 5, the number
        // given to LeftMode and RightMode below. Reordering one list means reordering them all.
        const char *left[] = {"ActReportL", "ActReportLargeL", "ActIconsL",
                              "ActListL",   "ActThumbsL",      "ActFlowL"};
        const char *right[] = {"ActReportR", "ActReportLargeR", "ActIconsR",
                               "ActListR",   "ActThumbsR",      "ActFlowR"};
        for (int i = 0; i < 6; ++i) {
            s.LeftModes[i] = Action(QLatin1String(left[i]));
            s.RightModes[i] = Action(QLatin1String(right[i]));
        }
        // The page shows the mode each pane is in, however it got there: the cover flow when
        // the pane shows it, else the list's own mode.
        s.LeftMode = Frame21->AlternativeFrmLV() ? 5 : int(Frame21->ViewMode()) & 0x7F;
        // The mask keeps the low seven bits, the same part of the mode that applyViewMode stores
        // in the style settings.
        s.RightMode = Frame22->AlternativeFrmLV() ? 5 : int(Frame22->ViewMode()) & 0x7F;
        s.CentralToolBarVisible = TBXTbCenterActions->isVisible();
        s.LeftPaneFont = Frame21->font();
        // The dialog does its work through these callbacks and the actions above and below, so it
        // needs no knowledge of the main window.
        s.ApplySettings = [this] { GetUserSettings(true); };
        s.RefreshLists = [this] { QueryRefreshBothLists(); };
        s.DisplayAppBarWithBigIcons = Action(QStringLiteral("ActDisplayAppBarWithBigIcons"));
        s.FolderTabBottom = Action(QStringLiteral("ActFolderTabBottom"));
        s.LVAutoShowInfotip = Action(QStringLiteral("ActLVAutoShowInfotip"));
        s.LVCheckBoxes = Action(QStringLiteral("ActLVCheckBoxes"));
        s.LVRectangleMarquee = Action(QStringLiteral("ActLVRectangleMarquee"));
        qb::ActPreferences(this, s);
    };
    h["ActCmdLine"] = [this] { StartCommandPrompt(false); };
    h["ActCmdLineAdmin"] = [this] { StartCommandPrompt(true); };
    h["ActCloseAllListers"] = [] { GetListerManager().ClearButEmbedded(); };

    // Bars and toolbars
    h["ActShowHideAppBar"] = [this] { TBXTbAppBar->setVisible(isChecked("ActShowHideAppBar")); };
    // The setting is stored even when there is no bar manager yet.
    h["ActDisplayAppBarWithBigIcons"] = [this] {
        DisplayAppBarWithBigIcons = isChecked("ActDisplayAppBarWithBigIcons");
        if (AppBarManager)
            AppBarManager->SetUseLargeIcons(DisplayAppBarWithBigIcons);
    };
    h["ActShowHideCentreBar"] = [this] { TBXTbCenterActions->setVisible(isChecked("ActShowHideCentreBar")); };
    h["ActShowMainTB"] = [this] { TBXtbMain01->setVisible(isChecked("ActShowMainTB")); };
    h["ActShowLListTB"] = [this] { TBXTbLeft->setVisible(isChecked("ActShowLListTB")); };
    h["ActShowRListTB"] = [this] { TBXTbRight->setVisible(isChecked("ActShowRListTB")); };
    h["ActShowHideFavtab"] = [this] { toggleFavoritesBar(); };
    h["ActFolderTabBottom"] = [this] {
        DisplayFolderTabAtBottom = isChecked("ActFolderTabBottom");
        for (TFrame2 *pane : {Frame21, Frame22})
            if (auto *glue = pane->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly))
                glue->SetTabFolderPosition(DisplayFolderTabAtBottom ? ttpBottom : ttpTop);
    };
    // The plain and the sided actions all send the same command name; they differ only in the pane
    // it goes to. The plain one skips search panes, while the sided ones name their main pane
    // directly.
    h["actShowHideFolderTab"] = focused(
        true, [this](TFrame2 *p) { FolderTabCommand(p, QStringLiteral("actTCFShowHideTabFolders")); });
    sides("actShowHideFolderTab",
          [this](TFrame2 *p) { FolderTabCommand(p, QStringLiteral("actTCFShowHideTabFolders")); });
    // For these the name of the action is also the command FolderTabCommand receives, so renaming
    // one here or in the table means renaming it there too.
    for (const char *name :
         {"actTCFNew", "actTCFNewBack", "actTCFToggleLock", "actTCFAllUnlocked", "actTCFShowHideTabFolders",
          "actTCFScrollLeft", "actTCFScrollRight", "actTCFDeleteByMenu", "actTCFDelete"}) {
        const QString n = QLatin1String(name);
        h.insert(n, focused(true, [this, n](TFrame2 *p) { FolderTabCommand(p, n); }));
    }

    // Navigation
    h["ActGotoRoot"] = focused(true, [](TFrame2 *p) { p->tbToolRootClick(); });
    sides("ActGotoRoot", [](TFrame2 *p) { p->tbToolRootClick(); });
    h["ActGoUpDir"] = focused(true, [](TFrame2 *p) { p->GoUpDir(); });
    sides("ActGoUpDir", [](TFrame2 *p) { p->GoUpDir(); });
    h["ActRefresh"] = focused(false, [](TFrame2 *p) { p->tbToolRefreshClick(true); });
    sides("ActRefresh", [](TFrame2 *p) { p->tbToolRefreshClick(true); });
    h["ActRefreshBoth"] = [this] { QueryRefreshBothLists(); };
    // Passes the step on to the action of the side in use, which ends in historyStep. It differs
    // from the sided action when there is nowhere to go: a disabled action ignores trigger in
    // silence, so this one beeps instead.
    h["ActBackward"] = [this] {
        TFrame2 *p = focusedPane(true);
        if (!p || (p != Frame21 && p != Frame22))
            return;
        QAction *a = Action(QLatin1String(p == Frame21 ? "ActBackwardL" : "ActBackwardR"));
        a->isEnabled() ? a->trigger() : beep();
    };
    h["ActForward"] = [this] {
        TFrame2 *p = focusedPane(true);
        if (!p || (p != Frame21 && p != Frame22))
            return;
        QAction *a = Action(QLatin1String(p == Frame21 ? "ActForwardL" : "ActForwardR"));
        a->isEnabled() ? a->trigger() : beep();
    };
    sides("ActBackward", [this](TFrame2 *p) { historyStep(false, p); });
    sides("ActForward", [this](TFrame2 *p) { historyStep(true, p); });
    h["ActHistory"] = [this] {
        TFrame2 *p = focusedPane(true);
        if (p == Frame21 || p == Frame22)
            Action(QLatin1String(p == Frame21 ? "ActHistoryL" : "ActHistoryR"))->trigger();
    };
    // The side's history menu drops down under its breadcrumb bar.
    sides("ActHistory", [this](TFrame2 *p) {
        // The menu is asked for under the name of the side's action, ActHistoryL or ActHistoryR.
        // Without the menus object, or without a menu of that name, nothing opens.
        QMenu *menu = m_menus ? m_menus->HistoryMenu(QStringLiteral("ActHistory") + (p == Frame21 ? u'L' : u'R'))
                              : nullptr;
        if (menu)
            menu->popup(p->QBCrumbBar1->mapToGlobal(QPoint(0, p->QBCrumbBar1->height())));
    });
    // Brings the pane in use to the folder of the opposite one, not the other way round.
    // FrmLVFocused is read before GetOppositeFrame, which would set it to the left pane if it were
    // null; in this order a missing pane still ends in the beep.
    h["ActLeftIsRight"] = [this] {
        TFrame2 *p = FrmLVFocused;
        TFrame2 *o = GetOppositeFrame();
        if (!p || p->SearchMode() || !o || o->SearchMode())
            return beep();
        p->ChangePath(o->FullPIDL(), PIDL());
    };
    h["ActInvertLists"] = [this] {
        TFrame2 *p = FrmLVFocused;
        TFrame2 *o = GetOppositeFrame();
        if (!p || p->SearchMode() || !o || o->SearchMode())
            return beep();
        // Both folders are read before either pane moves. Reading the second one after the first
        // ChangePath could give the folder just set, and both panes would end up in the same
        // place.
        const PIDL left = Frame22->FullPIDL();
        const PIDL right = Frame21->FullPIDL();
        Frame21->ChangePath(left, PIDL());
        Frame22->ChangePath(right, PIDL());
    };
    h["ActOpenInOppositePaneL"] = [this] { openInOppositePane(true); };
    h["ActOpenInOppositePaneR"] = [this] { openInOppositePane(false); };
    h["ActExecuteShell"] = focused(false, [](TFrame2 *p) { p->ExecuteFocusedItem(); });
    h["ActForceInArchive"] = focused(true, [](TFrame2 *p) {
        p->ForceInArchive();
        p->ExecuteFocusedItem();
    });
    h["ActEditPath"] = focused(true, [](TFrame2 *p) { p->QBCrumbBar1->SetEditing(true); });

    // Menus and properties
    h["ActShowCtxtMenuDir"] = focused(true, [](TFrame2 *p) { p->ContextPopup(true, true); });
    h["ActShowPopupLst"] = focused(
        false, [](TFrame2 *p) { p->PopupFolder->popup(p->frmLVSyncsManager1->mapToGlobal(QPoint(0, 0))); });
    h["ActPropDir"] = focused(true, [](TFrame2 *p) { p->MyFrmLVControler()->ShowProperties(true); });
    h["ActShowCtxtItem"] = focused(false, [](TFrame2 *p) { p->ContextPopup(true, false); });
    // The items are asked on a worker first, as in DoOperationBetweenFrames, here without a target
    // folder. The properties open once they have answered.
    h["ActShowPropItem"] = focused(false, [](TFrame2 *p) {
        p->WhenOperatedItemsAnswer([p] { p->MyFrmLVControler()->ShowProperties(false); });
    });
    h["ActShowTooltip"] = focused(
        false, [](TFrame2 *p) { p->DisplayItemInfoTip(p->frmLVSyncsManager1->FocusedItemIndex(), false); });

    // Clipboard, operations and sizes
    h["ActCutItems"] = focused(false, [](TFrame2 *p) { p->CutSelectionToClipboard(); });
    h["ActCopyItems"] = focused(false, [](TFrame2 *p) { p->CopySelectionToClipboard(); });
    // Items that were cut in the opposite pane leave its folder when they are pasted here, so that
    // pane is allowed to refresh as well, unless it is a search pane.
    h["ActPasteItems"] = focused(true, [this](TFrame2 *p) {
        p->PasteFromClipboard();
        if (TFrame2 *o = GetOppositeFrame(); o && !o->SearchMode())
            o->WatchCanRefresh = true;
    });
    h["ActRecycle"] = [this] { deleteSelection(false); };
    h["ActKill"] = [this] { deleteSelection(true); };
    // Makes the handler for copy, move and link. The target is chosen when the command runs, so
    // Shift counts as it is held then. FrmLVFocused is read after operationTarget, which may have
    // just set it to the left pane.
    auto between = [this](TOperationBetweenFrames op) {
        return [this, op] {
            bool mustBeep = false;
            TFrame2 *target = operationTarget(mustBeep);
            if (mustBeep)
                return beep();
            if (target && FrmLVFocused)
                DoOperationBetweenFrames(FrmLVFocused, target, op);
        };
    };
    h["ActCopyToOtherList"] = between(opCopy);
    h["ActMoveToOtherList"] = between(opMoveRename);
    h["ActMakeShortcut"] = between(opLink);
    // An empty list and a list without a focused item are both left alone.
    h["ActRename"] = focused(false, [](TFrame2 *p) {
        if (p->MyFrmLVControler()->Count() > 0 && p->frmLVSyncsManager1->FocusedItemIndex() >= 0)
            p->RenameFocused();
    });
    h["ActMakeDir"] = focused(false, [this](TFrame2 *p) { ShowCreateItemDialog(p, -2); });
    h["ActCalcDirsSizes"] = focused(false, [](TFrame2 *p) { p->CalcDirSize(true); });
    h["ActCalcOneDirSize"] = focused(false, [](TFrame2 *p) { p->CalcDirSize(false); });
    // Like between, but for archives: Shift makes the pane its own target, and what cannot be done
    // is dropped without a beep. An opposite pane in search mode is refused, as it has no folder
    // to write to.
    auto archive = [this](TOperationBetweenFrames op) {
        return [this, op] {
            TFrame2 *p = FrmLVFocused;
            if (!p)
                return;
            TFrame2 *target =
                (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) ? p : GetOppositeFrame();
            if (!target || (target != p && target->SearchMode()))
                return;
            DoOperationBetweenFrames(p, target, op);
        };
    };
    h["actCreateArchive"] = archive(opArchive);
    h["actUnArchive"] = archive(opUnarchive);

    // Names and paths. Short (8.3) names do not exist here: the short form is the name itself.
    const std::pair<const char *, TCopiedName> copies[] = {
        {"ActCopyFileName", TCopiedName::Name},   {"ActCopyFileDir", TCopiedName::Dir},
        {"ActCopyFilePath", TCopiedName::Path},   {"ActCopyFileName83", TCopiedName::Name},
        {"ActCopyFileDir83", TCopiedName::Dir},   {"ActCopyFilePath83", TCopiedName::Path}};
    // part = part makes an ordinary variable for the inner lambda to hold. A name from a
    // structured binding cannot be captured directly before C++20.
    for (const auto &[name, part] : copies) {
        h[name] = focused(false, [this, part = part](TFrame2 *p) {
            // Without a focused file the path is empty and an empty list is passed on, not a list
            // with one empty name. The clipboard then gets empty texts and no item address.
            const QString path = p->QueryFocusedFilePath(false);
            copyNamesToClipboard(path.isEmpty() ? QStringList() : QStringList{path}, part, false);
        });
    }
    const std::pair<const char *, TCopiedName> listCopies[] = {
        {"ActCopyFileNameList", TCopiedName::Name},   {"ActCopyFileDirList", TCopiedName::Dir},
        {"ActCopyFilePathList", TCopiedName::Path},   {"ActCopyFileNameList83", TCopiedName::Name},
        {"ActCopyFileDirList83", TCopiedName::Dir},   {"ActCopyFilePathList83", TCopiedName::Path}};
    for (const auto &[name, part] : listCopies)
        h[name] = [this, part = part] { copyListToClipboard(part); };

    // Selection and filters
    h["ActSelAllItems"] = focused(false, [](TFrame2 *p) { p->SelectAll(true); });
    h["ActSelOnlyFiles"] = focused(false, [](TFrame2 *p) { p->SelectAll(false); });
    h["ActDeselAll"] = focused(false, [](TFrame2 *p) { p->DeselectAll(); });
    h["ActInvertSel"] = focused(false, [](TFrame2 *p) { p->Inverserlaselection(); });
    h["ActRestoreSelection"] = focused(false, [](TFrame2 *p) { p->RestoreSelection(); });
    // The pane is used only as a test here; ShowFilterDialog reads FrmLVFocused for itself.
    // Filtering a list needs a folder pane, while selecting by filter works on search results as
    // well.
    h["actFilterSetting"] = focused(true, [this](TFrame2 *) { ShowFilterDialog(fuFilterList); });
    h["actFilterSelection"] = focused(false, [this](TFrame2 *) { ShowFilterDialog(fuSelect); });
    h["actFilterDeselection"] = focused(false, [this](TFrame2 *) { ShowFilterDialog(fuDeselect); });

    // View modes
    const struct {
        const char *Family;
        TLVViewMode Mode;
    } modes[] = {{"ActReport", vmReport},
                 {"ActReportLarge", vmReportLarge},
                 {"ActIcons", vmIcon},
                 {"ActList", vmList},
                 {"ActThumbs", vmThumbs}};
    // Three handlers for each mode: the plain name finds the side through dispatchSide, the L and
    // R names set the mode on their own pane. The family pointers may be kept in the handlers
    // because string literals last as long as the program.
    for (const auto &m : modes) {
        const char *family = m.Family;
        const TLVViewMode mode = m.Mode;
        h.insert(QLatin1String(family), [this, family] { dispatchSide(family); });
        h.insert(QLatin1String(family) + u'L', [this, mode] { applyViewMode(Frame21, mode, true); });
        h.insert(QLatin1String(family) + u'R', [this, mode] { applyViewMode(Frame22, mode, false); });
    }
    // The cover flow is set apart because it has no TLVViewMode of its own: applyFlow shows the
    // details view with an extra view docked to it.
    h["ActFlow"] = [this] { dispatchSide("ActFlow"); };
    h["ActFlowL"] = [this] { applyFlow(Frame21, true); };
    h["ActFlowR"] = [this] { applyFlow(Frame22, false); };

    // List options
    h["ActShowHideHiddenItems"] = [this] {
        // These options belong to the program and not to a pane: the global is set first and then
        // both main panes are told, whichever is in use.
        ShowHiddenSystem = isChecked("ActShowHideHiddenItems");
        Frame21->SetShowSystemAndHidden(ShowHiddenSystem);
        Frame22->SetShowSystemAndHidden(ShowHiddenSystem);
    };
    h["ActSortFolder"] = [this] {
        SortFolders = isChecked("ActSortFolder");
        Frame21->SetbSortFolders(SortFolders);
        Frame22->SetbSortFolders(SortFolders);
    };
    h["ActSortWithLogicalOrder"] = [this] {
        SortWithLogicalOrder = isChecked("ActSortWithLogicalOrder");
        Frame21->SetbSortWithLogicalOrder(SortWithLogicalOrder);
        Frame22->SetbSortWithLogicalOrder(SortWithLogicalOrder);
    };
    // This one and the next three only store the mark. No pane is told here, so the new value
    // counts from the next time the setting is read.
    h["ActLVCheckBoxes"] = [this] { ShowCheckBoxes = isChecked("ActLVCheckBoxes"); };
    h["ActLVRectangleMarquee"] = [this] { ShowRectangleMarquee = isChecked("ActLVRectangleMarquee"); };
    h["ActThumbInInfoTip"] = [this] { ThumbnailInInfotip = isChecked("ActThumbInInfoTip"); };
    h["ActLVAutoShowInfotip"] = [this] { AutoShowInfotip = isChecked("ActLVAutoShowInfotip"); };

    // Drive pane and folder tree
    h["ActShowHideDrivePaneL"] = [this] { showHideDrivePane(true); };
    h["ActShowHideDrivePaneR"] = [this] { showHideDrivePane(false); };
    // Presses the pane's own tree button, so the action and a click on that button take the same
    // path and the button's state stays right.
    h["ActShowHideTreeL"] = [this] { Frame21->spShellTree->click(); };
    h["ActShowHideTreeR"] = [this] { Frame22->spShellTree->click(); };

    // Pane widths
    h["actMaximizeLeft"] = [this] { ApplyPaneWidthCommand(TPaneWidthCommand::MaximizeLeft, 0); };
    h["actMaximizeRight"] = [this] { ApplyPaneWidthCommand(TPaneWidthCommand::MaximizeRight, 0); };
    h["actEqualizeBothPanels"] = [this] { ApplyPaneWidthCommand(TPaneWidthCommand::Equalize, 50); };
    // Builds the names instead of listing them: 20 gives act20_80, 50 gives act50_50 and 80 gives
    // act80_20, seven in all. They have to match the rows of the table; the number is the share of
    // the left side.
    for (int percent = 20; percent <= 80; percent += 10) {
        const QString name = QStringLiteral("act%1_%2").arg(percent).arg(100 - percent);
        h.insert(name, [this, percent] { ApplyPaneWidthCommand(TPaneWidthCommand::Proportion, percent); });
    }

    // Favorites bar menu
    // The favorite is the one the bar's menu was opened on.
    auto favIndex = [this] { return m_menus ? m_menus->PopUpFavTntTag : -1; };
    // The index is -1 without menus and is tested against the list as it is now. The favorite
    // opens in the pane in use; if that is a search pane, or there is none, the opposite pane is
    // tried, so search results are not replaced.
    h["ActOpenThisItem"] = [this, favIndex] {
        const int i = favIndex();
        if (i < 0 || i >= MyQBFavList->Count())
            return;
        TFrame2 *p = FrmLVFocused;
        if (!p || p->SearchMode())
            p = GetOppositeFrame();
        if (p && !p->SearchMode())
            p->ChangePath(MyQBFavList->GetPIDL(i), PIDL());
    };
    // Only the order is switched here; favoritesChanged does the sorting by it and redraws the
    // bar.
    h["ActInvertSort"] = [this] {
        MyQBFavList->setSortOrder(MyQBFavList->SortOrder() == TSortOrder::soAscending
                                      ? TSortOrder::soDescending
                                      : TSortOrder::soAscending);
        favoritesChanged();
    };
    h["ActAddLeftPathToFav"] = [this] {
        MyQBFavList->AddFav(Frame21->FullPIDL(), QString(), QString());
        favoritesChanged();
    };
    h["ActAddRightPathToFav"] = [this] {
        MyQBFavList->AddFav(Frame22->FullPIDL(), QString(), QString());
        favoritesChanged();
    };
    h["ActDeleteThisItem"] = [this, favIndex] {
        const int i = favIndex();
        if (i >= 0 && i < MyQBFavList->Count())
            MyQBFavList->DeleteFavItem(i);
        favoritesChanged();
    };
    h["ActDeleteAll"] = [this] {
        // Counts down because removing an entry moves those after it one place forward. Counting
        // up would skip the neighbour of each one removed.
        for (int i = MyQBFavList->Count() - 1; i >= 0; --i)
            MyQBFavList->DeleteFavItem(i);
        favoritesChanged();
    };
    h["ActDeleteUnexistingPaths"] = [this] {
        // Asked on a worker: a favourite on a mount that does not answer keeps its place.
        QList<PIDL> favorites;
        // A copy for the worker, so that it does not touch the list the window goes on using
        // meanwhile.
        for (int i = 0; i < MyQBFavList->Count(); ++i)
            favorites << MyQBFavList->GetPIDL(i);
        // The first function runs on the worker and only collects the favorites that are gone. The
        // second gets its result back on the window's side, where the list may be changed.
        runOffGui(
            this,
            [favorites] {
                QList<PIDL> gone;
                for (const PIDL &pidl : favorites)
                    if (!PIDLStillExists(pidl))
                        gone << pidl;
                return gone;
            },
            [this](const QList<PIDL> &gone) {
                // Entries are found again by their value and not by a remembered index, because
                // the list may have been sorted or changed while the worker was busy.
                for (int i = MyQBFavList->Count() - 1; i >= 0; --i)
                    if (gone.contains(MyQBFavList->GetPIDL(i)))
                        MyQBFavList->DeleteFavItem(i);
                favoritesChanged();
            });
    };
    h["ActFavoritesManager"] = [this] {
        if (Frame21->OnQueryFavoritesShow)
            Frame21->OnQueryFavoritesShow(Frame21);
    };

    // The launches of the tools live in their own unit; each action has one slot.
    for (const char *name : {"ActQuickView", "ActQuickViewOut", "ActEdit", "ActSearchForShellItem", "actDiff",
                             "actDiffPaths", "actHash", "ActEscape"}) {
        const QString n = QLatin1String(name);
        // Which of the two receives the command is decided at each run, so OnToolAction can be set
        // after the actions have been connected.
        h.insert(n, [this, n] {
            if (OnToolAction)
                OnToolAction(n); // a test's stand-in
            else
                RunToolAction(n);
        });
    }

    // Joins the actions to their handlers. This must stay the last step, after all entries of h
    // have been made.
    for (QAction *action : m_actionList) {
        const QString name = action->objectName();
        auto handler = h.value(name);
        if (!handler)
            continue; // actDummy, ActDummySort
        // Kept for execute, which calls the handler without the action. The connection below
        // serves clicks and keys; both lead to runAction with the same function.
        m_handlers.insert(name, handler);
        connect(action, &QAction::triggered, this, [this, name, handler] { runAction(name, handler); });
    }
}

// Puts a pane in one of the list modes and brings the settings, the mark and the ribbon in line
// with it. A docked cover flow is closed first, before the mode is set.
void TfrmMainGui::applyViewMode(TFrame2 *Pane, TLVViewMode Mode, bool Left)
{
    if (auto *glue = Pane->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly))
        glue->HideAlternativeView();
    else
        Pane->SetAlternativeFrmLV(nullptr);
    Pane->SetViewMode(Mode);
    // The settings follow what the pane shows: a later apply of the options must not bring
    // back a cover flow closed since.
    (Left ? StyleLV1 : StyleLV2) = int(Mode) & 0x7F;
    (Left ? ThumbFlowLV1Visible : ThumbFlowLV2Visible) = false;
    // Read with the number of the mode as index, so the names must stand in the order of the
    // TLVViewMode values from vmReport to vmThumbs. A mode beyond these five would read past the
    // end.
    static const char *const left[] = {"ActReportL", "ActReportLargeL", "ActIconsL", "ActListL",
                                       "ActThumbsL"};
    static const char *const right[] = {"ActReportR", "ActReportLargeR", "ActIconsR", "ActListR",
                                        "ActThumbsR"};
    // A click has already set the mark, but execute has not, so it is set here for both. No second
    // run follows from it, and the radio group clears the mark of the mode before.
    setChecked((Left ? left : right)[int(Mode)], true);
    UpdateRibbonForFocusedPane();
}

void TfrmMainGui::applyFlow(TFrame2 *Pane, bool Left)
{
    // The cover-flow view is docked under the details view; the stored view mode stays.
    Pane->SetViewMode(vmReport);
    (Left ? ThumbFlowLV1Visible : ThumbFlowLV2Visible) = true;
    // Also needed for calls that did not come from a click. Leaving the cover flow through
    // applyViewMode sets both this mark and the visible flag back.
    setChecked(Left ? "ActFlowL" : "ActFlowR", true);
    // The new view is made only once the pane's glue object is found, and is handed to it straight
    // away. Details is set before the view is shown, so the close button has its action from the
    // start.
    if (auto *glue = Pane->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Its close button goes back to the details view.
        glue->Details = Action(QLatin1String(Left ? "ActReportL" : "ActReportR"));
        glue->ShowAlternativeView(new TfrmLVAlterCoverFlow);
    }
    UpdateRibbonForFocusedPane();
}

} // namespace qb
