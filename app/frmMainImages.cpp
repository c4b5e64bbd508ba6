// SPDX-License-Identifier: GPL-3.0-or-later
// The images of the main window's actions: each family of actions (the generic, left and right
// variants share one) shows an icon of the desktop's icon theme, so that menus, the ribbon, the
// toolbars and the panes' menus that take these actions show the same picture.
#include "app/frmMain.h"

#include "platform/IconRegistry.h"

#include <QAction>
#include <QIcon>

namespace qb
{

namespace
{

// Gives the window's actions their icons by looking up each action's object name in a fixed table
// of families and theme icon names. applyActionImages walks the window's action list and asks
// ActionImageName for every entry; that function tries the full name first and then the name
// without a final side letter. An action that matches no family keeps whatever icon it had. The
// lookup depends on object names, so these have to be set before applyActionImages runs.
struct ActionImage {
    const char *Family; // the action's name, or its name without the "L" / "R" of a side
    const char *Icon;   // a freedesktop icon name
};

// Searched from the top, and the first match wins. Names are compared with their exact case, so
// the mix of "act" and "Act" has to follow the actions' object names. Several families may share
// one icon. A side variant needs a row of its own only if its picture should differ from its
// family's.
const ActionImage ActionImages[] = {
    {"actNewInstance", "window-new"},
    {"actNewInstanceAdmin", "window-new"},
    {"ActExitQB", "application-exit"},
    {"ActNetConnect", "network-wired"},
    {"ActNetDisconnect", "network-offline"},
    {"ActDiskProperties", "drive-harddisk"},
    {"ActImmersiveTheme", "preferences-desktop-theme"},
    {"ActPreferences", "preferences-system"},
    {"ActCmdLine", "utilities-terminal"},
    {"ActCmdLineAdmin", "utilities-terminal"},
    {"ActCloseAllListers", "window-close"},
    {"ActShowHideFavtab", "starred"},
    {"ActGotoRoot", "go-top"},
    {"ActGoUpDir", "go-up"},
    {"ActRefresh", "view-refresh"},
    {"ActRefreshBoth", "view-refresh"},
    {"ActBackward", "go-previous"},
    {"ActForward", "go-next"},
    {"ActHistory", "document-open-recent"},
    {"ActInvertLists", "object-flip-horizontal"},
    {"ActOpenInOppositePane", "go-jump"},
    {"ActExecuteShell", "document-open"},
    {"ActEditPath", "insert-text"},
    {"ActPropDir", "document-properties"},
    {"ActShowPropItem", "document-properties"},
    {"ActShowTooltip", "dialog-information"},
    {"ActCutItems", "edit-cut"},
    {"ActCopyItems", "edit-copy"},
    {"ActPasteItems", "edit-paste"},
    {"ActRecycle", "user-trash"},
    {"ActKill", "edit-delete"},
    {"ActCopyToOtherList", "document-send"},
    {"ActMoveToOtherList", "go-last"},
    {"ActMakeShortcut", "insert-link"},
    {"ActRename", "insert-text"},
    {"ActMakeDir", "folder-new"},
    {"ActCalcDirsSizes", "accessories-calculator"},
    {"ActCalcOneDirSize", "accessories-calculator"},
    {"actCreateArchive", "emblem-package"},
    {"actUnArchive", "emblem-downloads"},
    {"ActSelAllItems", "edit-select-all"},
    {"ActInvertSel", "object-flip-vertical"},
    {"ActRestoreSelection", "edit-undo"},
    {"ActReport", "view-list-symbolic"},
    {"ActReportLarge", "view-list-bullet-symbolic"},
    {"ActIcons", "view-grid-symbolic"},
    {"ActList", "view-continuous-symbolic"},
    {"ActThumbs", "view-app-grid-symbolic"},
    {"ActFlow", "view-paged-symbolic"},
    {"ActShowHideHiddenItems", "view-reveal-symbolic"},
    {"ActSortFolder", "view-sort-ascending"},
    {"ActInvertSort", "view-sort-descending"},
    {"ActShowHideDrivePane", "drive-harddisk"},
    {"ActShowHideTree", "sidebar-show-symbolic"},
    {"actMaximizeLeft", "view-fullscreen"},
    {"actMaximizeRight", "view-fullscreen"},
    {"actEqualizeBothPanels", "view-dual-symbolic"},
    {"ActOpenThisItem", "document-open"},
    {"ActAddLeftPathToFav", "bookmark-new"},
    {"ActAddRightPathToFav", "bookmark-new"},
    {"ActDeleteThisItem", "list-remove"},
    {"ActDeleteAll", "edit-clear-all-symbolic"},
    {"ActDeleteUnexistingPaths", "edit-clear-symbolic"},
    {"ActFavoritesManager", "starred"},
    {"ActQuickView", "document-print-preview"},
    {"ActQuickViewOut", "zoom-fit-best"},
    {"ActEdit", "accessories-text-editor"},
    {"ActSearchForShellItem", "system-search"},
    {"actDiff", "view-dual-symbolic"},
    {"actDiffPaths", "view-dual-symbolic"},
    {"actHash", "security-medium"},
    {"actTCFNew", "tab-new"},
    {"actTCFNewBack", "tab-new"},
    {"actTCFDelete", "window-close"},
    {"actTCFDeleteByMenu", "window-close"},
    {"actTCFScrollLeft", "go-previous"},
    {"actTCFScrollRight", "go-next"},
    {"actTCFToggleLock", "changes-prevent"},
    {"actTCFAllUnlocked", "changes-allow"},
};

} // namespace

// Returns an empty string when neither the name nor its family is listed. "ActRefreshL" has no
// row, so it is cut to "ActRefresh" and gives "view-refresh". Only a capital L or R counts as a
// side: "ActKill" ends in a small letter and is found by its full name in the first step.
QString ActionImageName(const QString &ActionName)
{
    const auto find = [](const QString &family) -> const char * {
        // The returned pointer refers to a string literal in the table, so it stays valid after
        // the loop.
        for (const ActionImage &image : ActionImages)
            if (family == QLatin1String(image.Family))
                return image.Icon;
        return nullptr;
    };
    // The full name goes first so that a row for one side would win over the row of its family.
    if (const char *icon = find(ActionName))
        return QLatin1String(icon);
    // The left and right variants show the image of their family.
    if (ActionName.endsWith(u'L') || ActionName.endsWith(u'R'))
        if (const char *icon = find(ActionName.chopped(1)))
            return QLatin1String(icon);
    // Reached by names without a side letter and by side variants whose family has no row.
    return {};
}

// Can be run again, since it only sets icons by name. An action without an object name yields no
// icon name and is skipped.
void TfrmMainGui::applyActionImages()
{
    EnsureIconTheme();
    // as_const keeps the range loop from detaching a shared Qt container, which would copy the
    // list just to read it.
    for (QAction *action : std::as_const(m_actionList))
        if (const QString name = ActionImageName(action->objectName()); !name.isEmpty())
            action->setIcon(ThemeIcon(name));
}

} // namespace qb
