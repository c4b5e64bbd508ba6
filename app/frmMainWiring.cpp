// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's ties to the units around it: the menus and ribbon, the panes' companions
// (tabs, tree, drive panel, breadcrumb bar, search), the tool launches and the archive and FTP
// models.
#include "app/frmMain.h"
#include "app/frmMainHosts.h"

#include "app/MainToolLaunch.h"
#include "app/clsAppBar.h"
#include "app/frmMainMenus.h"
#include "common/CommonHelpers.h"
#include "common/SpTBXSkins.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/clsQBTabFolder.h"
#include "frmLV/framePanelDrive.h"
#include "frmLV/frmLVGlue.h"
#include "frmLV/frmLVSearchPanel.h"
#include "models/frmLVControler.h"
#include "models/frmLVNonFSModel.h"
#include "models/frmLVNonFSModelFTP.h"
#include "models/uBaseFrmLVModel.h"
#include "viewer/QBListerManager.h"
#include "viewer/ViewerIPCProtocol.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <tuple>

namespace qb {

namespace {

TPaneGlue *glueOf(TFrame2 *pane)
{
    return pane ? pane->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}


} // namespace

void TfrmMainGui::BuildMenus()
{
    RegisterArchiveModelRoutes();
    RegisterFTPModelRoutes();
    m_hosts = std::make_unique<TMainWindowHosts>(*this);
    m_menus = new TMainMenus(*m_hosts, this);
    // The menus bring their own "View and tools" and favorites bars.
    for (QToolBar *own : {TBXtbMain01, tbFavTabs}) {
        removeToolBar(own);
        delete own;
    }
    m_menus->Install();
    TBXtbMain01 = m_menus->TBXtbMain01;
    // Each layout shows or hides the "View and tools" bar: its entry says what is on screen.
    connect(m_menus, &TMainMenus::layoutSwitched, this,
            [this] { setChecked("ActShowMainTB", !TBXtbMain01->isHidden()); });
    tbFavTabs = m_menus->tbFavTabs;
    // One "New item" menu: the one the menus show is the one the window fills.
    if (m_menus->QBShellNew1)
        delete std::exchange(QBShellNew1, m_menus->QBShellNew1);
}

void TfrmMainGui::AttachLauncherToMenus()
{
    if (m_menus)
        m_menus->AttachLauncher();
}

void TfrmMainGui::AttachPaneGlue(TFrame2 *pane)
{
    if (pane && !glueOf(pane))
        new TPaneGlue(pane);
}

// The view-mode entries of a pane's folder menu and the entries of its archive and FTP item menu
// show and run the window's actions.
void TfrmMainGui::LinkPaneMenus(TFrame2 *pane, bool Left)
{
    const QString side = Left ? QStringLiteral("L") : QStringLiteral("R");
    const std::pair<QAction *, QString> links[] = {
        {pane->Details, QStringLiteral("ActReport") + side},
        {pane->DetailLarge, QStringLiteral("ActReportLarge") + side},
        {pane->Icons, QStringLiteral("ActIcons") + side},
        {pane->List, QStringLiteral("ActList") + side},
        {pane->Thumbs, QStringLiteral("ActThumbs") + side},
        {pane->Flow, QStringLiteral("ActFlow") + side},
        {pane->mnuNonFSCopy, QStringLiteral("ActCopyToOtherList")},
        {pane->mnuNonFSCut, QStringLiteral("ActCutItems")},
        {pane->mnuNonFSCopyClip, QStringLiteral("ActCopyItems")},
        {pane->mnuNonFSPaste, QStringLiteral("ActPasteItems")},
        {pane->mnuNonFSRename, QStringLiteral("ActRename")},
        {pane->mnuNonFSDelete, QStringLiteral("ActRecycle")},
        {pane->mnuNonFSView, QStringLiteral("ActQuickViewOut")},
        {pane->mnuNonFSInfos, QStringLiteral("ActShowPropItem")},
    };
    for (const auto &[item, name] : links)
        if (item && Action(name))
            pane->SetMenuItemAction(item, Action(name));
}

void TfrmMainGui::FolderTabCommand(TFrame2 *pane, const QString &actionName)
{
    TPaneGlue *glue = glueOf(pane);
    if (!glue)
        return;
    // "Toggle lock" and "Close this tab" act on the tab whose menu was opened; from the window's
    // own menus and ribbon, where no tab menu was opened, they act on the active tab.
    const bool onTabOfMenu =
        actionName == QLatin1String("actTCFToggleLock") || actionName == QLatin1String("actTCFDeleteByMenu");
    if (TTabFolder *folder = glue->TabFolder();
        onTabOfMenu && folder && !folder->ValidIndex(folder->TabUnderPopup()) && glue->TCFolderTabs)
        folder->SetTabUnderPopup(glue->TCFolderTabs->currentIndex());
    if (actionName == QLatin1String("actTCFNew"))
        glue->NewPageClick();
    else if (actionName == QLatin1String("actTCFNewBack"))
        glue->NewPageBackGroundClick();
    else if (actionName == QLatin1String("actTCFToggleLock"))
        glue->ToggleLockPageClick();
    else if (actionName == QLatin1String("actTCFAllUnlocked"))
        glue->CloseAllUnlockedPageClick();
    else if (actionName == QLatin1String("actTCFShowHideTabFolders"))
        glue->ShowHideTabFoldersClick();
    else if (actionName == QLatin1String("actTCFScrollLeft"))
        glue->TCFScrollLeftExecute();
    else if (actionName == QLatin1String("actTCFScrollRight"))
        glue->TCFScrollRightExecute();
    else if (actionName == QLatin1String("actTCFDeleteByMenu"))
        glue->CloseThisPageClick(-1);
    else if (actionName == QLatin1String("actTCFDelete"))
        glue->CloseThisPageClick(glue->TCFolderTabs ? glue->TCFolderTabs->currentIndex() : -1);
}

void TfrmMainGui::RunToolAction(const QString &actionName)
{
    TMainWindowHosts &host = *m_hosts;
    TFrame2 *pane = host.FocusedPane();
    if (actionName == QLatin1String("ActQuickViewOut")) {
        ActQuickViewOut(host, GetListerManager());
    } else if (actionName == QLatin1String("ActQuickView")) {
        previewFocusedFileOf(pane);
    } else if (actionName == QLatin1String("ActEdit")) {
        ActEdit(host);
    } else if (actionName == QLatin1String("actDiff")) {
        ActDiff(host);
    } else if (actionName == QLatin1String("actDiffPaths")) {
        ActDiffPaths(host);
    } else if (actionName == QLatin1String("actHash")) {
        ActHash(host);
    } else if (actionName == QLatin1String("ActSearchForShellItem")) {
        if (!pane)
            return;
        // Asked again from the search tab, the search closes.
        if (pane->SearchMode()) {
            CloseSearchTab(pane);
            return;
        }
        // The selected items of the file system, else the pane's folder.
        QList<TSearchStartPoint> points;
        TFrmLVControler *c = pane->MyFrmLVControler();
        if (c && c->NbrOfSelectedItems() > 0) {
            for (int i = 0; i < c->Count(); ++i)
                if (c->GetItemSelected(i) && c->ItemIsWinFS(i) && !c->ItemIsUpDirDotDot(i))
                    points.append({c->ItemFileName(i, true), c->ItemFolder(i)});
        } else {
            points.append({pane->FPath, true});
        }
        SearchInFolder(points);
    } else if (actionName == QLatin1String("ActEscape")) {
        TEscapeState state = EscapeStateOfPane(pane);
        const bool previewLeft = PCLeft->currentWidget() == LVisual;
        const bool previewRight = PcRight->currentWidget() == RVisual;
        state.AnyPreviewShowing = previewLeft || previewRight;
        state.OtherSidePreviewShowing = host.IsOnRightSide(pane) ? previewLeft : previewRight;
        if (TPaneGlue *glue = glueOf(pane); glue && glue->FrmPanelDrive1)
            state.DrivePanelOpen = glue->FrmPanelDrive1->OpenMode();
        const TEscapeStep step = ChooseEscapeStep(state);
        if (step == TEscapeStep::StopSearch) {
            // As the search panel's exit button does while the search runs.
            if (TPaneGlue *glue = glueOf(pane); glue && glue->SearchPanel) {
                glue->btnSearchClick(glue->SearchPanel->btnExit);
                return;
            }
        }
        if (step == TEscapeStep::CloseSearchTab) {
            CloseSearchTab(pane);
            return;
        }
        if (RunPaneEscapeStep(pane, step))
            return;
        if (step == TEscapeStep::ClosePreview) {
            for (auto [side, page, list] : {std::tuple{PCLeft, LVisual, LExpl}, std::tuple{PcRight, RVisual, RExpl}})
                if (side->currentWidget() == page) {
                    GetListerManager().DeleteProcess(GetListerManager().ContainedChildIdx(page), true);
                    side->setCurrentWidget(list);
                }
        } else if (step == TEscapeStep::HideDrivePanel) {
            if (TPaneGlue *glue = glueOf(pane))
                glue->HideDrivesPane();
        }
    }
}

// While the other side's "Preview" page shows, it follows the item the focus rests on.
void TfrmMainGui::previewFocusedFileOf(TFrame2 *pane)
{
    // The viewer opens in the "Preview" page of the other side.
    const QString path = pane && m_hosts ? pane->QueryFocusedFilePath(false) : QString();
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    const bool right = m_hosts->IsOnRightSide(pane);
    QTabWidget *side = right ? PCLeft : PcRight;
    QWidget *page = right ? LVisual : RVisual;
    {
        paneDetail::FlagScope opening(m_openingPreview);
        side->setCurrentWidget(page);
    }
    ShowInEmbeddedViewer(GetListerManager(), page, path, false);
    (right ? EmbeddedViewFilePathRight : EmbeddedViewFilePathLeft) = path;
}

void TfrmMainGui::sidePageChanged(QTabWidget *side)
{
    UpdateRibbonForFocusedPane();
    QWidget *page = side == PCLeft ? LVisual : RVisual;
    if (m_openingPreview || side->currentWidget() != page)
        return;
    // The page shown by a click previews the file focused in the other side's pane, which keeps
    // the keys: the list goes on taking them while the preview follows its cursor.
    QTabWidget *other = side == PCLeft ? PcRight : PCLeft;
    TFrame2 *source = other->currentWidget() ? other->currentWidget()->findChild<TFrame2 *>() : nullptr;
    if (!source)
        return;
    FrmLVFocused = source;
    if (QAbstractItemView *list = source->frmLVSyncsManager1->CurrentListView())
        list->setFocus();
    previewFocusedFileOf(source);
}

// The user's click on a side's pane tab gives that pane's list the keys, wherever they were: in a
// viewer of the page the click hides (whose process may still answer the click that gave it the
// keys), or in the other side's list.
void TfrmMainGui::sideTabClicked(QTabWidget *side, int index)
{
    if (side->widget(index) != (side == PCLeft ? LExpl : RExpl))
        return;
    // After the tab bar has shown the page and moved the focus its own way.
    QMetaObject::invokeMethod(this, [this, side] {
        TFrame2 *pane = side == PCLeft ? Frame21 : Frame22;
        if (side->currentWidget() != (side == PCLeft ? LExpl : RExpl) || !pane)
            return;
        if (QAbstractItemView *list = pane->frmLVSyncsManager1->CurrentListView())
            list->setFocus(Qt::MouseFocusReason);
    }, Qt::QueuedConnection);
}

// A viewer that ended on its own (closed by its user, or gone): the side that showed it shows its
// pane again, and the keys, which the viewer may have had, go to the other side's list.
void TfrmMainGui::embeddedViewerEnded()
{
    const bool right = PcRight->currentWidget() == RVisual;
    if (!right && PCLeft->currentWidget() != LVisual)
        return;
    (right ? PcRight : PCLeft)->setCurrentWidget(right ? RExpl : LExpl);
    TFrame2 *source = right ? Frame21 : Frame22;
    if (QAbstractItemView *list = source ? source->frmLVSyncsManager1->CurrentListView() : nullptr)
        list->setFocus();
    (right ? EmbeddedViewFilePathLeft : EmbeddedViewFilePathRight).clear();
}

void TfrmMainGui::paneFocusRested(TFrame2 *pane)
{
    if (!pane)
        return;
    const bool right = m_hosts && m_hosts->IsOnRightSide(pane);
    QTabWidget *other = right ? PCLeft : PcRight;
    if (other->currentWidget() != (right ? LVisual : RVisual))
        return;
    const QString shown = right ? EmbeddedViewFilePathRight : EmbeddedViewFilePathLeft;
    if (pane->QueryFocusedFilePath(false) != shown)
        execute("ActQuickView");
}

// ---------------------------------------------------------------------------------------------
// Drops between the panes

void TfrmMainGui::OnLeftDropSourceDrop(TDragType, bool &ContinueDrop)
{
    dropSourceDrop(Frame21, Frame22, ContinueDrop);
}

void TfrmMainGui::OnRightDropSourceDrop(TDragType, bool &ContinueDrop)
{
    dropSourceDrop(Frame22, Frame21, ContinueDrop);
}

void TfrmMainGui::dropSourceDrop(TFrame2 *Source, TFrame2 *Other, bool &ContinueDrop)
{
    ContinueDrop = true;
    const auto onFileSystem = [](TFrame2 *pane) {
        return pane && pane->MyFrmLVControler() && pane->MyFrmLVControler()->ModelInUse()->IsWindowsFS();
    };
    if (onFileSystem(Source))
        return;
    TFrame2 *under = Source->DragOver ? Source : (Other->DragOver ? Other : nullptr);
    if (!onFileSystem(under))
        return;
    // Archive and FTP items are extracted by the program rather than dropped as shell data.
    ContinueDrop = false;
    Source->MyFrmLVControler()->QueryFileOpFromOuterFrame(Other->MyFrmLVControler(), opCopy, {}, {}, {},
                                                          false, false);
}

// ---------------------------------------------------------------------------------------------
// Application commands

void TfrmMainGui::WMAppCommand(qint64 lParam)
{
    const int command = GetAppCommandFromLParam(lParam);
    if (!IsMediaAppCommand(command))
        return;
    TQBListerManager &viewers = GetListerManager();
    for (auto [side, page] : {std::pair{PCLeft, LVisual}, std::pair{PcRight, RVisual}})
        if (side->currentWidget() == page && viewers.ContainsChild(page)) {
            viewers.PostMessageToProcessByHost(WM_APPCOMMAND_VIEWER, command, lParam, page);
            return;
        }
}

bool TfrmMainGui::appCommandKey(QWidget *Target, int Key)
{
    const int command = AppCommandFromKey(Key);
    if (command == 0 || !Target || Target->window() != this)
        return false;
    const qint64 lParam = MakeAppCommandLParam(command);
    // The pane with the focus has the first look (history, refresh); it hands media on.
    for (TFrame2 *pane : {Frame21, Frame22, SearchFrame.data()})
        if (pane && pane->isAncestorOf(Target))
            return pane->WMAppCommand(lParam) != 0 || IsMediaAppCommand(command);
    WMAppCommand(lParam);
    return IsMediaAppCommand(command);
}

} // namespace qb
