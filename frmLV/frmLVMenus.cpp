// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's own menus: the folder background menu (view modes, paste, new items, sorting,
// refresh, properties) and the menu of items inside archives and FTP folders. The main window may
// give an entry one of its actions; until it does, the entry runs the pane's own operation.
#include "frmLV/frmLV.h"

#include "common/libShellNew.h"
#include "models/frmLVControler.h"
#include "platform/TextCatalogue.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>

namespace qb
{

namespace
{
// Each text is looked up through qbText by its key as a plain string, so a key changed here must
// also change in buildMenus and retranslateMenus; the compiler does not notice a mismatch.
const CatalogueTexts frmLVMenusTexts{
    {"frmLVMnuDisplay", "Display"},
    {"frmLVMnuDetails", "Details"},
    {"frmLVMnuDetailLarge", "Large report"},
    {"frmLVMnuIcons", "Icons"},
    {"frmLVMnuList", "List"},
    {"frmLVMnuThumbs", "Thumbnails"},
    {"frmLVMnuFlow", "Cover flow"},
    {"frmLVMnuPaste", "Paste"},
    {"frmLVMnuNew", "New"},
    {"frmLVMnuSortBy", "Sort by"},
    {"frmLVMnuRefresh", "Refresh"},
    {"frmLVMnuProperties", "Properties"},
    {"frmLVMnuNonFSCopy", "Copy"},
    {"frmLVMnuNonFSRename", "Rename"},
    {"frmLVMnuNonFSDelete", "Delete"},
    {"frmLVMnuNonFSCut", "Cut to clipboard"},
    {"frmLVMnuNonFSCopyClip", "Copy to clipboard"},
    {"frmLVMnuNonFSPaste", "Paste from clipboard"},
    {"frmLVMnuNonFSView", "View"},
    {"frmLVMnuNonFSInfos", "Informations"},
};

// The lowest code of the context menu that asks for the pane's archive/FTP menu; 0xFFFF enables
// the entries that change the archive or server.
constexpr int NonFSMenuLowest = 0xFFFC;
// Serves as the upper end of the menu codes as well: 0xFFFD opens the same menu, with Rename,
// Delete and Cut disabled.
constexpr int NonFSMenuWritable = 0xFFFF;
} // namespace

// Name becomes the object name, Key finds the catalogue text. With a null Fallback the entry stays
// disabled until SetMenuItemAction gives it an action.
QAction *TFrame2::addMenuItem(QMenu *Menu, const char *Name, const char *Key, std::function<void()> Fallback)
{
    auto *item = Menu->addAction(qbText(QLatin1String(Key)));
    item->setObjectName(QLatin1String(Name));
    item->setProperty("qbTextKey", QByteArray(Key));
    MenuItemLink &link = m_menuLinks[item];
    link.fallback = std::move(Fallback);
    connect(item, &QAction::triggered, this, [this, item] {
        // The link is looked up at the click and not captured, so an action given after the menu
        // was built is the one that runs; it takes precedence over the fallback.
        const MenuItemLink link = m_menuLinks.value(item);
        if (link.action)
            link.action->trigger();
        else if (link.fallback)
            link.fallback();
    });
    refreshMenuItem(item);
    return item;
}

void TFrame2::buildMenus()
{
    PopupFolder = new QMenu(this);
    PopupFolder->setObjectName(QStringLiteral("PopupFolder"));
    mnuDisplay = PopupFolder->addMenu(qbText(QStringLiteral("frmLVMnuDisplay")));
    mnuDisplay->setObjectName(QStringLiteral("mnuDisplay"));
    mnuDisplay->menuAction()->setObjectName(QStringLiteral("mnuDisplayItem"));
    auto viewMode = [this](TLVViewMode Mode) { return [this, Mode] { SetViewMode(Mode); }; };
    Details = addMenuItem(mnuDisplay, "Details", "frmLVMnuDetails", viewMode(vmReport));
    DetailLarge = addMenuItem(mnuDisplay, "DetailLarge", "frmLVMnuDetailLarge", viewMode(vmReportLarge));
    Icons = addMenuItem(mnuDisplay, "Icons", "frmLVMnuIcons", viewMode(vmIcon));
    List = addMenuItem(mnuDisplay, "List", "frmLVMnuList", viewMode(vmList));
    Thumbs = addMenuItem(mnuDisplay, "Thumbs", "frmLVMnuThumbs", viewMode(vmThumbs));
    // The cover flow is an alternative view that only the main window can make.
    Flow = addMenuItem(mnuDisplay, "Flow", "frmLVMnuFlow", nullptr);
    mnuPasteFolder =
        addMenuItem(PopupFolder, "mnuPasteFolder", "frmLVMnuPaste", [this] { PasteFromClipboard(); });
    mnuNewSeparator = PopupFolder->addSeparator();
    mnuNewSeparator->setObjectName(QStringLiteral("mnuNewSeparator"));
    Nouveau2 = PopupFolder->addMenu(qbText(QStringLiteral("frmLVMnuNew")));
    Nouveau2->setObjectName(QStringLiteral("Nouveau2"));
    Nouveau2->menuAction()->setObjectName(QStringLiteral("Nouveau2Item"));
    PopupFolder->addSeparator();
    Trier1 = PopupFolder->addMenu(qbText(QStringLiteral("frmLVMnuSortBy")));
    Trier1->setObjectName(QStringLiteral("Trier1"));
    Trier1->menuAction()->setObjectName(QStringLiteral("Trier1Item"));
    Rafraichir1 = addMenuItem(PopupFolder, "Rafraichir1", "frmLVMnuRefresh", [this] { Rafraichir1Click(); });
    PopupFolder->addSeparator();
    Proprietes1 =
        addMenuItem(PopupFolder, "Proprietes1", "frmLVMnuProperties", [this] { ShowDirProperties(); });
    // The state of the entries is worked out each time the menu is about to show, so nothing has
    // to update it when the clipboard, the columns or the folder change.
    connect(PopupFolder, &QMenu::aboutToShow, this, &TFrame2::PopupFolderPopup);

    PopupCtxtNonFS = new QMenu(this);
    PopupCtxtNonFS->setObjectName(QStringLiteral("PopupCtxtNonFS"));
    // Copying towards the other pane is the main window's business.
    mnuNonFSCopy = addMenuItem(PopupCtxtNonFS, "mnuNonFSCopy", "frmLVMnuNonFSCopy", nullptr);
    mnuNonFSRename = addMenuItem(PopupCtxtNonFS, "mnuNonFSRename", "frmLVMnuNonFSRename",
                                 [this] { PostMessage(this, WM_PANE_RENAMEFOCUSED); });
    // Unlike the delete entry of the shell menu, this one does not look at the Shift key and
    // always asks for recycling.
    mnuNonFSDelete = addMenuItem(PopupCtxtNonFS, "mnuNonFSDelete", "frmLVMnuNonFSDelete", [this] {
        firePropertyChanged(pcBeforeDelete, true);
        PostMessage(this, WM_PANE_RECYCLESELECTION);
    });
    PopupCtxtNonFS->addSeparator();
    mnuNonFSCut =
        addMenuItem(PopupCtxtNonFS, "mnuNonFSCut", "frmLVMnuNonFSCut", [this] { tbClipCutFileClick(); });
    mnuNonFSCopyClip = addMenuItem(PopupCtxtNonFS, "mnuNonFSCopyClip", "frmLVMnuNonFSCopyClip",
                                   [this] { tbClipCopyFileClick(); });
    mnuNonFSPaste = addMenuItem(PopupCtxtNonFS, "mnuNonFSPaste", "frmLVMnuNonFSPaste",
                                [this] { tbClipPasteFileClick(); });
    PopupCtxtNonFS->addSeparator();
    mnuNonFSView = addMenuItem(PopupCtxtNonFS, "mnuNonFSView", "frmLVMnuNonFSView",
                               [this] { firePropertyChanged(pcQueryQuickView, true); });
    mnuNonFSInfos = addMenuItem(PopupCtxtNonFS, "mnuNonFSInfos", "frmLVMnuNonFSInfos",
                                [this] { proprietesFocusedClick(); });
    connect(PopupCtxtNonFS, &QMenu::aboutToShow, this, &TFrame2::PopupCtxtNonFSPopup);
}

void TFrame2::retranslateMenus()
{
    // An entry with an action shows that action's text, which must not be replaced by the
    // catalogue's.
    for (auto it = m_menuLinks.cbegin(); it != m_menuLinks.cend(); ++it)
        if (!it.value().action)
            it.key()->setText(qbText(QString::fromLatin1(it.key()->property("qbTextKey").toByteArray())));
    // The submenus are not made by addMenuItem and have no link, so the loop above misses them.
    mnuDisplay->setTitle(qbText(QStringLiteral("frmLVMnuDisplay")));
    Nouveau2->setTitle(qbText(QStringLiteral("frmLVMnuNew")));
    Trier1->setTitle(qbText(QStringLiteral("frmLVMnuSortBy")));
}

// Gives an entry made by addMenuItem an action of the main window, or with null takes it back;
// other items are ignored. paneEnabled is left alone, so an entry the pane holds disabled stays
// so.
void TFrame2::SetMenuItemAction(QAction *Item, QAction *Action)
{
    auto it = m_menuLinks.find(Item);
    if (it == m_menuLinks.end())
        return;
    // Without this the former action would go on refreshing the entry at each of its changes.
    disconnect(it->changed);
    it->action = Action;
    if (Action) {
        it->changed = connect(Action, &QAction::changed, Item, [this, Item] { refreshMenuItem(Item); });
    } else {
        it->changed = {};
        // refreshMenuItem sets just the enabled state of an entry without an action, so the text,
        // icon and check mark taken from the old one are replaced here.
        Item->setText(qbText(QString::fromLatin1(Item->property("qbTextKey").toByteArray())));
        Item->setIcon(QIcon());
        Item->setCheckable(false);
    }
    refreshMenuItem(Item);
}

void TFrame2::setMenuItemEnabled(QAction *Item, bool Enabled)
{
    auto it = m_menuLinks.find(Item);
    if (it == m_menuLinks.end())
        return;
    // Stored apart from the action's own state: while this is false, an action that becomes
    // enabled cannot enable the entry.
    it->paneEnabled = Enabled;
    refreshMenuItem(Item);
}

void TFrame2::refreshMenuItem(QAction *Item)
{
    const MenuItemLink link = m_menuLinks.value(Item);
    if (QAction *action = link.action) {
        // The entry shows the action; the pane may still hold it disabled.
        Item->setText(action->text());
        Item->setIcon(action->icon());
        // Comes before setChecked, because a check mark needs a checkable entry.
        Item->setCheckable(action->isCheckable());
        Item->setChecked(action->isChecked());
        Item->setShortcut(action->shortcut());
        Item->setShortcutVisibleInContextMenu(true);
        Item->setEnabled(link.paneEnabled && action->isEnabled());
    } else {
        Item->setEnabled(link.paneEnabled && bool(link.fallback));
    }
}

// ---- The folder background menu ----

namespace
{

// True only when an archive model is in use and is not the FTP one, and its inner path is empty or
// "/". Inside a folder of the archive, such as "/docs", the answer is false.
bool showsArchiveRoot(const TFrmLVControler &controler)
{
    TCommonNonWinFSFrmLVModel *archive = controler.ModelInUseForNonWinFS();
    if (!archive || controler.ModelInUse() != archive || controler.ModelInUseForNonWinFSFTP() == archive)
        return false;
    const QString inside = archive->InternalPath();
    return inside.isEmpty() || inside == QLatin1String("/");
}

} // namespace

void TFrame2::PopupFolderPopup()
{
    paneDetail::BusyCursor busy;
    // Built anew each time, since columns may have been moved, hidden or sorted by another one
    // since the last opening.
    rebuildSortMenu();
    // No new items where there is no folder of the file system to make them in, but for the root
    // of an open archive (told from the model in use: the disk is not asked while a menu opens).
    const bool newItems = m_controler && (!m_controler->PathIsVirtualFolder() || showsArchiveRoot(*m_controler));
    Nouveau2->menuAction()->setVisible(newItems);
    mnuNewSeparator->setVisible(newItems);
    if (newItems)
        AddNewFiles(Nouveau2);
    const bool searching = FSearchMode;
    setMenuItemEnabled(mnuPasteFolder, !searching && ClipboardHasItems());
    // Set on the menu action directly: setMenuItemEnabled knows only the entries with a link and
    // would return without effect for a submenu.
    mnuDisplay->menuAction()->setEnabled(!searching);
    Nouveau2->menuAction()->setEnabled(!searching);
    setMenuItemEnabled(Rafraichir1, !searching);
    setMenuItemEnabled(Proprietes1, !searching);
}

void TFrame2::rebuildSortMenu()
{
    Trier1->clear();
    const QHeaderView *header = frmLVSyncsManager1->ReportHeader();
    if (!header || !header->model())
        return;
    // Walks the columns in the order seen on the screen and turns each place into the logical
    // index, which is what the sort uses. If column 2 was dragged to the front, the first entry
    // carries 2 and is checked when columntosort is 2.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column < 0 || header->isSectionHidden(column))
            continue;
        QAction *item = Trier1->addAction(header->model()->headerData(column, Qt::Horizontal).toString());
        item->setData(column);
        item->setCheckable(true);
        item->setChecked(column == columntosort);
        connect(item, &QAction::triggered, this, [this, column] { MenuSort(column); });
    }
}

void TFrame2::AddNewFiles(QMenu *MenuItem)
{
    if (!m_controler)
        return;
    FillNewItemSubmenu(MenuItem, m_controler->ImgLstSmall(), 16, [this](int Tag) { Raccourcis1Click(Tag); });
}

// The pane does not make the item itself; without an OnQueryShellNew handler the click has no
// effect.
void TFrame2::Raccourcis1Click(int Tag)
{
    if (OnQueryShellNew)
        OnQueryShellNew(this, Tag);
}

void TFrame2::MenuSort(int Tag)
{
    SortListItems(Tag);
}

void TFrame2::Rafraichir1Click()
{
    tbToolRefreshClick(true);
}

// Shares ShowProperties with proprietesFocusedClick; the flag tells the two apart, true for the
// folder's entry and false for the item's.
void TFrame2::ShowDirProperties()
{
    if (m_controler)
        m_controler->ShowProperties(true);
}

void TFrame2::proprietesFocusedClick()
{
    if (m_controler)
        m_controler->ShowProperties(false);
}

// ---- The archive/FTP item menu ----

void TFrame2::PopupNonFSMenu(int Code, const QPoint &ScreenPos)
{
    const bool writable = Code == NonFSMenuWritable;
    // These three depend on Code alone. Paste is decided by the clipboard in PopupCtxtNonFSPopup,
    // which runs during the popup call through aboutToShow.
    for (QAction *item : {mnuNonFSRename, mnuNonFSDelete, mnuNonFSCut})
        setMenuItemEnabled(item, writable);
    // Returns at once, unlike exec: the chosen entry runs later through its own callback.
    PopupCtxtNonFS->popup(ScreenPos);
}

bool TFrame2::IsNonFSMenuCode(int Code)
{
    // Both ends belong to the range: 0xFFFC and 0xFFFF give true, 0xFFFB gives false.
    return Code >= NonFSMenuLowest && Code <= NonFSMenuWritable;
}

void TFrame2::PopupCtxtNonFSPopup()
{
    const bool canPaste = ClipboardHasItems();
    mnuNonFSPaste->setVisible(canPaste);
    // The disabled state is recorded in the link too, so that a change of a given action does not
    // enable the hidden entry.
    setMenuItemEnabled(mnuNonFSPaste, canPaste);
}

// ---- Clipboard commands ----

void TFrame2::tbClipCutFileClick()
{
    // Holds for the whole method, as in the two below. The fallback of mnuPasteFolder calls
    // PasteFromClipboard directly and goes without it.
    paneDetail::BusyCursor busy;
    CutSelectionToClipboard();
}

void TFrame2::tbClipCopyFileClick()
{
    paneDetail::BusyCursor busy;
    CopySelectionToClipboard();
}

void TFrame2::tbClipPasteFileClick()
{
    paneDetail::BusyCursor busy;
    PasteFromClipboard();
}

} // namespace qb
