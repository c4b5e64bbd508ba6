// SPDX-License-Identifier: GPL-3.0-or-later
// The search tab of a side: a pane of its own on a page beside "Exploration", opened by the search
// action and the panes' search requests, closed by its exit, Escape or the search action again.
// The side's own pane is never turned into a search pane, so what is saved of it stays its own.
#include "app/frmMain.h"

#include "app/frmMainMenus.h"
#include "frmLV/frmLVGlue.h"
#include "frmLV/frmLVSearchPanel.h"
#include "models/frmLVControler.h"
#include "models/frmSearchFS.h"
#include "models/frmLVSyncs.h"
#include "platform/TextCatalogue.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace qb
{

namespace
{

const CatalogueTexts frmMainSearchTexts{
    {"frmMainSearchTabCaption", "Search"},
    {"frmMainSearchTabHint", "Search tool with a large set of editable criterias"},
};

TPaneGlue *paneGlueOf(TFrame2 *pane)
{
    return pane ? pane->findChild<TPaneGlue *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

TSearchStart SearchStartOf(const QList<TSearchStartPoint> &Points)
{
    TSearchStart start;
    for (const TSearchStartPoint &point : Points) {
        if (point.Path.isEmpty())
            continue;
        if (point.IsFolder) {
            start.BaseDirs << point.Path;
            continue;
        }
        const QString folder = folderOf(point.Path);
        if (folder.isEmpty())
            continue;
        start.Masks << point.Path.mid(folder.size() + (folder.endsWith(u'/') ? 0 : 1));
        start.BaseDirs << folder;
    }
    start.BaseDirs.sort();
    start.BaseDirs.removeDuplicates();
    return start;
}

QWidget *TfrmMainGui::SearchPage(QTabWidget *Tabs) const
{
    if (!Tabs)
        return nullptr;
    const QString name = Tabs->objectName() + QStringLiteral("_QBSearch");
    for (int i = 0; i < Tabs->count(); ++i)
        if (Tabs->widget(i)->objectName() == name)
            return Tabs->widget(i);
    return nullptr;
}

void TfrmMainGui::SearchInFolder(const QList<TSearchStartPoint> &Points)
{
    TFrame2 *focused = FrmLVFocused ? FrmLVFocused.data() : Frame21;
    QTabWidget *tabs = PCLeft->isAncestorOf(focused) ? PCLeft : PcRight;
    const TSearchStart start = SearchStartOf(Points);
    const QStringList *base = start.BaseDirs.isEmpty() ? nullptr : &start.BaseDirs;

    TFrame2 *pane = nullptr;
    if (QWidget *page = SearchPage(tabs)) {
        tabs->setCurrentWidget(page);
        pane = page->findChild<TFrame2 *>();
    } else {
        auto *newPage = new QWidget;
        newPage->setObjectName(tabs->objectName() + QStringLiteral("_QBSearch"));
        auto *layout = new QVBoxLayout(newPage);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const int index = tabs->addTab(newPage, qbText(QStringLiteral("frmMainSearchTabCaption")));
        tabs->setTabToolTip(index, qbText(QStringLiteral("frmMainSearchTabHint")));
        pane = new TFrame2(newPage);
        pane->setObjectName(QStringLiteral("SearchFrame"));
        layout->addWidget(pane);
        wirePaneEvents(pane);
        pane->OnSearchQuit = [this](TFrame2 *s) { SearchQuitRequested(s); };
        pane->OnSearchQueryOpenFolder = [this](TFrame2 *s, const PIDL &folder) { OpenFolderFromSearch(s, folder); };
        pane->DragDropFromThisApp = false;
        pane->SetShowSystemAndHidden(ShowHiddenSystem);
        pane->FormatSizeSetting = quint8(FormatSize);
        pane->setFont(Frame21->font());
        pane->setPalette(Frame21->palette());
        // The search list is no place of the user's: it keeps no tabs of its own.
        auto *glue = new TPaneGlue(pane);
        glue->PersistTabs = false;
        pane->LVInit();
        pane->MyFrmLVControler()->SetActionAfterOperation(Action(QStringLiteral("ActRefreshBoth")));
        SearchFrame = pane;
        if (m_menus)
            m_menus->ApplySkinColorsToPane(pane);
        tabs->setCurrentWidget(newPage);
    }
    TPaneGlue *glue = paneGlueOf(pane);
    if (!glue)
        return;
    glue->SearchShow(start.Masks, base);
    if (!start.Masks.isEmpty())
        glue->SearchPanel->rbDepthOnlyCurrentDirs->setChecked(true);
    glue->SearchPanel->cboFileMasks->setFocus();
}

void TfrmMainGui::CloseSearchTab(TFrame2 *Pane)
{
    if (!Pane || !Pane->SearchMode())
        return;
    RemoveSearchTab(PCLeft->isAncestorOf(Pane) ? PCLeft : PcRight, Pane);
}

void TfrmMainGui::RemoveSearchTab(QTabWidget *Tabs, TFrame2 *Pane)
{
    if (!Tabs || !Pane)
        return;
    for (int i = 0; i < Tabs->count(); ++i) {
        QWidget *page = Tabs->widget(i);
        if (!page->isAncestorOf(Pane))
            continue;
        Tabs->setCurrentIndex(0);
        TFrame2 *sidePane = Tabs == PCLeft ? Frame21 : Frame22;
        // The freed pane stays in no field: the side's own pane takes over.
        if (FrmLVFocused == Pane)
            FrmLVFocused = sidePane;
        if (SearchFrame == Pane)
            SearchFrame = nullptr;
        Tabs->removeTab(i);
        // A running search ends with its pane; the page goes once its handlers are done.
        if (TFrmLVControler *c = Pane->MyFrmLVControler(); c && c->SearchModel() && c->SearchModel()->IsSearching())
            c->SearchFrameAbort();
        Pane->LVClose();
        page->hide();
        page->deleteLater();
        if (sidePane->isVisible() && sidePane->frmLVSyncsManager1->CurrentListView())
            sidePane->frmLVSyncsManager1->CurrentListView()->setFocus();
        UpdateRibbonForFocusedPane();
        return;
    }
}

void TfrmMainGui::OpenFolderFromSearch(TFrame2 *Sender, const PIDL &FolderFullID)
{
    TFrame2 *from = Sender ? Sender : FrmLVFocused.data();
    QTabWidget *tabs = from && PCLeft->isAncestorOf(from) ? PCLeft : PcRight;
    tabs->setCurrentIndex(0);
    if (TFrame2 *pane = tabs->currentWidget()->findChild<TFrame2 *>())
        pane->ChangePath(FolderFullID, PIDL());
}

void TfrmMainGui::SearchQuitRequested(TFrame2 *Sender)
{
    if (!Sender)
        return;
    // The exit comes from inside the pane's own handlers: the tab closes on the next turn
    // (the program's message 1026), that of the pane that asked.
    QPointer<TFrame2> pane(Sender);
    QTimer::singleShot(0, this, [this, pane] {
        if (pane)
            CloseSearchTab(pane);
    });
}

} // namespace qb
