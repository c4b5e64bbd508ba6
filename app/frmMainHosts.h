// SPDX-License-Identifier: GPL-3.0-or-later
// What the menus, the ribbon and the tool launches ask of the main window.
#pragma once

#include "app/MainToolLaunch.h"
#include "app/clsAppBar.h"
#include "app/frmMain.h"
#include "app/frmMainMenus.h"
#include "common/SpTBXSkins.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "viewer/QBListerManager.h"
#include "viewer/ViewerIPCProtocol.h"

#include <QApplication>
#include <QTabWidget>

namespace qb {

// What the menus and the tool launches ask of the window.
struct TMainWindowHosts final : TMainMenuHost, TMainToolHost {
    // Keeps a reference to the window, so the window has to outlive this object.
    explicit TMainWindowHosts(TfrmMainGui &window) : w(window) {}
    TfrmMainGui &w;

    // Menus
    QAction *ActionByName(const QString &Name) const override { return w.Action(Name); }
    QMainWindow *Window() override { return &w; }
    // The left pane stands in when no pane has the focus. The result is still null when Frame21 is
    // null too, so callers have to test it.
    TFrame2 *FocusedPane() override { return w.FrmLVFocused ? w.FrmLVFocused.data() : w.Frame21; }
    TFrame2 *LeftPane() override { return w.Frame21; }
    TFrame2 *RightPane() override { return w.Frame22; }
    // The opposite frame is asked for only once a left pane exists; before that the answer is
    // null.
    TFrame2 *OppositePane() override { return w.Frame21 ? w.GetOppositeFrame() : nullptr; }
    TQBFavList *FavList() override { return w.MyQBFavList.get(); }
    TQBListerManager *ListerManager() override { return &GetListerManager(); }
    TAppBar *AppBar() override { return w.AppBarManager.get(); }
    void ShowViewer(int index) override
    {
        // A viewer is a window of another process: it is asked to come forward by activation.
        GetListerManager().PostMessageToProcessByIndice(WM_HOSTACTIVATED, 0, 0, index);
    }
    void DropIntoFolder(const PIDL &target, const QStringList &paths, quint32 effect) override
    {
        // The operation runs through the left pane's model, whichever pane has the focus. Without
        // that model or a target the drop ends without doing anything.
        TFrame2 *pane = w.Frame21;
        TFrmLVControler *controler = pane ? pane->MyFrmLVControler() : nullptr;
        TIShellFolderList *model = controler ? controler->ModelInUseForThisFS() : nullptr;
        if (!model || !target)
            return;
        // Paths that give no item are left out, and the others still go ahead.
        TIDListArray items;
        for (const QString &path : paths)
            if (const PIDL item = TryPathToPIDL(path); !item.isNull())
                items << item;
        if (items.isEmpty())
            return;
        // Move is tested first, so an effect with both the move and link bits set moves. Whatever
        // has neither bit becomes a copy.
        const TOperationBetweenFrames op = (effect & DROPEFFECT_MOVE)   ? opMoveRename
                                           : (effect & DROPEFFECT_LINK) ? opLink
                                                                        : opCopy;
        model->LaunchFileOperation(target, {}, {}, {}, items, op, {}, false, false);
    }

    // Tool launches
    TFrame2 *FocusedPane() const override { return w.FrmLVFocused ? w.FrmLVFocused.data() : w.Frame21; }
    // The two base interfaces differ in const here, so each signature needs its own override, kept
    // in step with the one above.
    TFrame2 *OppositePane() const override { return w.Frame21 ? w.GetOppositeFrame() : nullptr; }
    // Decided by the widget tree: a pane is on the right when it sits somewhere inside PcRight. A
    // null pane or a missing PcRight gives false.
    bool IsOnRightSide(const TFrame2 *Pane) const override { return Pane && w.PcRight && w.PcRight->isAncestorOf(Pane); }
    QWidget *MainWindowWidget() const override { return &w; }
    QString CurrentSkinName() const override { return SkinManager().CurrentSkinName(); }
};

} // namespace qb
