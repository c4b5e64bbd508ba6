// SPDX-License-Identifier: GPL-3.0-or-later
// The context-menu manager.
#include "common/ContextMenuX64/uShellCtxtMenuManager.h"

#include "common/libQBPIDLFcts.h"

#include "platform/ShellFolder.h"

#include <QPointer>

namespace qb
{

// Gathers item identifiers and extra entry texts for one shell context menu, shows it and passes
// the outcome to a callback. A caller takes the shared manager, empties it with Clear, adds items
// and calls ShowMenu; both of its routes end in ShowMenuAsApp, which hands the built menu to the
// replaceable runner.
TShellCtxtMenuManager *GetShellCtxtMenuManager(QObject *AOwner, QWidget *ParentHandle)
{
    // A QPointer turns null when the owner deletes the manager, so the next call makes a new one
    // instead of returning a dangling pointer.
    static QPointer<TShellCtxtMenuManager> manager;
    if (!manager)
        manager = new TShellCtxtMenuManager(AOwner); // owned by AOwner (the main window)
    manager->ParentHandle = ParentHandle;
    return manager;
}

TShellCtxtMenuManager::TShellCtxtMenuManager(QObject *owner) : QObject(owner)
{
    m_runner = [](TShellContextMenu &menu, int x, int y, bool noRename) {
        return menu.Popup(x, y, noRename);
    };
}

void TShellCtxtMenuManager::Clear()
{
    FLastResult = -1;
    StringToAdd0.clear();
    StringToAdd1.clear();
    StringToAdd2.clear();
    SubMenuToAdd2.clear();
    FPidlArray.clear();
    FCursorRowAdded = false;
}

void TShellCtxtMenuManager::AddFullPidl(const PIDL &NewPidl)
{
    FPidlArray << NewPidl;
}

void TShellCtxtMenuManager::AddUnselectedCursorRow(const PIDL &NewPidl)
{
    FPidlArray << NewPidl;
    FCursorRowAdded = true;
}

void TShellCtxtMenuManager::AddFullPath(const QString &NewPath)
{
    PIDL pidl;
    if (ShellFolder::pidlOfPath(NewPath, pidl) == 0 && !pidl.isNull())
        FPidlArray << pidl;
}

void TShellCtxtMenuManager::AddCSIDL(int NewCSIDL)
{
    PIDL pidl;
    GetSpecialFolderPIDL(pidl, NewCSIDL);
    if (!pidl.isNull())
        FPidlArray << pidl;
}

void TShellCtxtMenuManager::ShowMenu(int X, int Y)
{
    if (Use64bitsStub)
        ShowMenuX64(X, Y);
    else
        ShowMenuAsApp(X, Y);
}

void TShellCtxtMenuManager::ShowMenuAsApp(int X, int Y)
{
    FLastResult = -1;
    TopLeft = QPoint(X, Y);
    if (!FPidlArray.isEmpty()) {
        TShellContextMenu menu(this, ParentHandle);
        if (menu.Init(FPidlArray)) {
            menu.ItemStringToAdd0 = StringToAdd0;
            menu.ItemStringToAdd1 = StringToAdd1;
            menu.ItemStringToAdd2 = StringToAdd2;
            menu.ItemSubMenu2 = SubMenuToAdd2;
            // A lone cursor row is the menu's whole target, so the mark needs at least two items:
            // one selected item plus the row gives size 2 and true.
            menu.LastIsUnselectedCursorRow = FCursorRowAdded && FPidlArray.size() > 1;
            FLastResult = m_runner(menu, X, Y, NoRenameInMenu);
        }
    }
    // The callback runs before Clear, because Clear empties the item list and sets FLastResult
    // back to -1.
    if (OnShellCtxtMenuReturned)
        OnShellCtxtMenuReturned(this);
    Clear();
}

} // namespace qb
