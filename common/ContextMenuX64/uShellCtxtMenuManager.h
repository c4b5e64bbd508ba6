// SPDX-License-Identifier: GPL-3.0-or-later
// The single context-menu manager of the program: collects the items of the next menu, shows the
// menu in this process and reports the chosen identifier. There is no separate 64-bit menu host
// on this system: Use64bitsStub stays false, and a ShowMenuX64 request shows the menu in process.
#pragma once

#include "common/ContextMenuX64/ContextMenu.h"

#include <QObject>
#include <QPoint>
#include <functional>

namespace qb
{

class TShellCtxtMenuManager : public QObject
{
    Q_OBJECT
public:
    QList<PIDL> PidlArray() const { return FPidlArray; }
    int LastResult() const { return FLastResult; }
    QPoint TopLeft;
    QWidget *ParentHandle = nullptr;
    bool NoRenameInMenu = false;
    QString StringToAdd0, StringToAdd1, StringToAdd2;
    QList<TShellMenuEntry> SubMenuToAdd2; // makes the third entry a submenu (TShellContextMenu::ItemSubMenu2)
    bool Use64bitsStub = false;
    std::function<void(TShellCtxtMenuManager *)> OnShellCtxtMenuReturned;

    void Clear();
    void AddFullPidl(const PIDL &NewPidl);
    // The cursor's row, not selected, after a selection: the menu is for it as well, but what
    // acts on the selection alone (Restore) leaves it out.
    void AddUnselectedCursorRow(const PIDL &NewPidl);
    void AddFullPath(const QString &NewPath);
    // The special folder `NewCSIDL` (a CSIDL_ value); one this system does not have adds nothing.
    void AddCSIDL(int NewCSIDL);
    void ShowMenu(int X, int Y);
    void ShowMenuAsApp(int X, int Y);
    // The 64-bit menu host does not exist here: the menu is shown in process.
    void ShowMenuX64(int X, int Y) { ShowMenuAsApp(X, Y); }

    // How the built menu is shown; tests replace it to choose an entry without a menu.
    using MenuRunner = std::function<int(TShellContextMenu &menu, int x, int y, bool noRename)>;
    void setMenuRunner(MenuRunner runner) { m_runner = std::move(runner); }

private:
    friend TShellCtxtMenuManager *GetShellCtxtMenuManager(QObject *, QWidget *);
    explicit TShellCtxtMenuManager(QObject *owner);

    QList<PIDL> FPidlArray;
    bool FCursorRowAdded = false;
    int FLastResult = -1;
    MenuRunner m_runner;
};

// The one manager, made on the first call; every call sets its parent window.
TShellCtxtMenuManager *GetShellCtxtMenuManager(QObject *AOwner, QWidget *ParentHandle);

} // namespace qb
