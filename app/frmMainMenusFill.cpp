// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus that fill themselves as they open: the File and View menus, the
// current folder's menus, the column sort menu, the external viewers and the history; and the
// favorites bar, rebuilt from the favorites list.
#include "app/frmMainMenus.h"

#include "common/OffGuiCall.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/clsQBHistorique.h"
#include "frmLV/frmLV.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBListerManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

namespace qb
{

// ---------------------------------------------------------------------------------------------
// Menus filled when they open

void TMainMenus::MainMenuClick(QMenu *submenu)
{
    // The tag on the submenu picks the filler. A submenu with no qbTag reads as 0, because toInt()
    // of an unset property gives 0, so it takes the File branch.
    switch (submenu->property("qbTag").toInt()) {
    case 0:
        fillFileMenu();
        break;
    case 3: {
        TFrame2 *pane = m_host.FocusedPane() ? m_host.FocusedPane() : m_host.LeftPane();
        // The action is enabled only for a pane whose Lecteur is not empty, and disabled when
        // there is no pane at all.
        if (QAction *a = act("ActDiskProperties"))
            a->setEnabled(pane && !pane->Lecteur.isEmpty());
        break;
    }
    case 4:
        fillViewMenu();
        break;
    case 5:
        fillNavigateFavorites();
        break;
    default:
        break;
    }
}

void TMainMenus::fillFileMenu()
{
    TFrame2 *pane = m_host.FocusedPane() ? m_host.FocusedPane() : m_host.LeftPane();
    if (!pane)
        return;
    // The submenu is hidden through its menuAction(), which is its entry in the parent menu. This
    // comes before the search-mode return, so a pane in search mode still loses the entry, while
    // the two titles below keep their last text.
    QBShellNew1->menuAction()->setVisible(!pane->ReturnIsPathVirtual() && !pane->SearchMode());
    if (pane->SearchMode())
        return;
    QBCurrentMainDir1->setTitle(MenuCaptionOfPath(pane->FPathDisplayName));
    // The item as the pane shows it (".." rather than its parsing name).
    const PFSItem focused = pane->FocusedItem();
    // With no focused item, or one whose display name is empty, the title falls back to the
    // generic caption.
    const QString item = focused ? focused->DisplayName : QString();
    QBCurrentSHItem1->setTitle(item.isEmpty() ? tr("Current item") : MenuCaptionOfPath(item));
}

void TMainMenus::fillCurrentMenus()
{
    TFrame2 *pane = m_host.FocusedPane();
    // With no focused pane both flags are true and all four actions show. With the left pane
    // focused only the first and third do.
    const bool left = !pane || pane == m_host.LeftPane();
    const bool right = !pane || pane == m_host.RightPane();
    const std::pair<const char *, bool> shown[] = {{"ActAddLeftPathToFav", left},
                                                   {"ActAddRightPathToFav", right},
                                                   {"ActOpenInOppositePaneL", left},
                                                   {"ActOpenInOppositePaneR", right}};
    for (const auto &[name, visible] : shown)
        if (QAction *a = act(name))
            a->setVisible(visible);
}

void TMainMenus::fillViewMenu()
{
    QMainWindow *window = m_host.Window();
    // Without the action or the toolbar, the check mark keeps its last state.
    if (QAction *a = act("ActShowHideCentreBar"))
        if (auto *bar = window->findChild<QToolBar *>(QStringLiteral("TBXTbCenterActions")))
            a->setChecked(bar->isVisible());
    // Both sides' entries stay side by side, each saying its pane: an entry hidden here would be
    // gone from the ribbon too, which shows the same actions.
    TFrame2 *pane = m_host.FocusedPane();
    // The pane may be null here, in which case the filler uses the left pane.
    FillColumnSortMenu(mnuColumnSort, pane);
    FillViewersListMenu(mnuViewers);
}

void TMainMenus::FillColumnSortMenu(QMenu *menu, TFrame2 *pane)
{
    menu->clear();
    if (!pane)
        pane = m_host.LeftPane();
    if (!pane)
        return;
    QHeaderView *header = nullptr;
    // The first tree with a header and a model of more than one column supplies the columns; a
    // one-column tree is passed over. If none qualifies the menu stays empty, as it was already
    // cleared.
    for (QTreeView *tree : pane->findChildren<QTreeView *>())
        if (tree->header() && tree->model() && tree->model()->columnCount() > 1) {
            header = tree->header();
            break;
        }
    if (!header)
        return;
    QPointer<TFrame2> target(pane);
    // Walking visual positions lists the columns in the order the user sees. If logical column 2
    // was dragged to the front, visual 0 gives 2 and its entry comes first. What is stored and
    // compared from here on is the logical number, which does not change when columns are moved.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        const QString caption = header->model()->headerData(column, Qt::Horizontal).toString();
        QAction *a = menu->addAction(doubleAmpersands(caption));
        a->setData(column);
        a->setCheckable(true);
        // Only the current sort column gets the check mark and an arrow for its direction.
        if (column == pane->columntosort) {
            a->setChecked(true);
            a->setIcon(QApplication::style()->standardIcon(pane->SortOrderAsc ? QStyle::SP_ArrowUp
                                                                              : QStyle::SP_ArrowDown));
        }
        // The entry can outlive the pane it was made for, so the slot holds a QPointer, which
        // turns null when the pane is destroyed, and a click then does nothing.
        connect(a, &QAction::triggered, this, [target, column] {
            if (target)
                target->SortListItems(column);
        });
    }
}

void TMainMenus::FillViewersListMenu(QMenu *menu)
{
    QList<QAction *> items = menu->actions();
    // The first two entries are permanent and every later one is a viewer from the previous
    // filling. The loop runs over a copy of the action list, so removing entries does not shift
    // the positions still to be visited.
    for (int i = 2; i < items.size(); ++i) {
        menu->removeAction(items.at(i));
        delete items.at(i);
    }
    if (TQBListerManager *listers = m_host.ListerManager()) {
        const int count = int(listers->ProcessList().size());
        for (int index = 0; index < count; ++index) {
            // Embedded viewers get no entry but still count in the numbering. If process 0 is
            // embedded and process 1 is not, the only entry carries 1, which is the position
            // ShowViewer() is given.
            if (listers->IsProcessEmbedded(index))
                continue;
            const QString title = listers->GetProcessMainformTitle(index);
            const auto &process = listers->ProcessList().at(index);
            auto *a = new QAction(doubleAmpersands(title), menu);
            a->setData(index);
            if (!process->FileList.isEmpty())
                a->setToolTip(process->FileList.first());
            connect(a, &QAction::triggered, this, [this, index] { m_host.ShowViewer(index); });
            // In ascending order of caption among the viewers already listed.
            QAction *before = nullptr;
            const QList<QAction *> now = menu->actions();
            // The search starts at 2 so that no viewer lands among the permanent entries. The
            // strict comparison puts equal captions after those already listed. With "a" and "c"
            // present, "b" stops at "c" and goes before it; if nothing sorts later, the null
            // position makes insertAction() append.
            for (int i = 2; i < now.size(); ++i)
                if (QString::localeAwareCompare(now.at(i)->text(), a->text()) > 0) {
                    before = now.at(i);
                    break;
                }
            menu->insertAction(before, a);
        }
    }
    // The menu itself stays enabled, so that its button, drawn as it is, always opens it (and a
    // viewer started meanwhile is listed then); only "Close all viewers" waits for a viewer.
    const bool enabled = menu->actions().size() > 2;
    menu->setEnabled(true);
    if (QAction *closeAll = menu->actions().value(0))
        closeAll->setEnabled(enabled);
}

void TMainMenus::popLanguagesInitPopup()
{
    const int current = TextCatalogue::instance().languageId();
    // An entry with negative data is never checked, even if the current language id were the same
    // negative number.
    for (QAction *a : popLanguages->actions())
        a->setChecked(a->data().toInt() >= 0 && a->data().toInt() == current);
}

void TMainMenus::fillNavigateFavorites()
{
    // QMenu::clear() deletes only actions that the menu owns and no other widget shows. The
    // numbered entries made below belong to the menu; the shared actions from act() are added
    // again at the end.
    mnuNavFavorites->clear();
    if (TQBFavList *favs = m_host.FavList()) {
        for (int i = 0; i < favs->Count(); ++i) {
            auto *a = mnuNavFavorites->addAction(QString::number(i) + QLatin1Char(' ') + favs->GetAlias(i));
            a->setToolTip(favs->GetHint(i));
            a->setData(i);
            // The position is captured by value, and TbFavTabsClick() checks it against the list
            // again at the time of the click.
            connect(a, &QAction::triggered, this, [this, i] { TbFavTabsClick(i); });
        }
    }
    mnuNavFavorites->addSeparator();
    for (const char *name : {"ActFavoritesManager", "ActInvertSort", "ActAddLeftPathToFav",
                             "ActAddRightPathToFav", "ActDeleteAll", "ActDeleteUnexistingPaths"})
        if (QAction *a = act(name))
            mnuNavFavorites->addAction(a);
}

void TMainMenus::FillHistoryMenu(QMenu *menu, const QString &actionName)
{
    menu->clear();
    THistoryMenuKind kind;
    // The start of the name chooses the list and its last letter the pane: "ActBackwardR" means
    // the backward list of the right pane, while "ActBackward" ends in neither L nor R and follows
    // the focus. An unknown name leaves the menu empty.
    if (actionName.startsWith(QLatin1String("ActHistory")))
        kind = THistoryMenuKind::History;
    else if (actionName.startsWith(QLatin1String("ActBackward")))
        kind = THistoryMenuKind::Backward;
    else if (actionName.startsWith(QLatin1String("ActForward")))
        kind = THistoryMenuKind::Forward;
    else
        return;
    // The generic menus follow the focused pane.
    TFrame2 *pane = nullptr;
    if (actionName.endsWith(QLatin1Char('L')))
        pane = m_host.LeftPane();
    else if (actionName.endsWith(QLatin1Char('R')))
        pane = m_host.RightPane();
    else
        pane = m_host.FocusedPane() == m_host.RightPane() ? m_host.RightPane() : m_host.LeftPane();
    if (!pane || !pane->clsHistorique())
        return;
    const QList<THistoryMenuEntry> entries =
        HistoryMenuEntries(kind, *pane->clsHistorique(), pane->ReturnPath());
    QScreen *screen = m_host.Window()->screen();
    // Captions may take a third of the screen's width, for example 640 pixels of 1920, or 400 when
    // the window has no screen.
    const int width = screen ? screen->geometry().width() / 3 : 400;
    const QFontMetrics metrics(menu->font());
    auto shown = [metrics, width](const QString &caption) {
        // Eliding comes before the ampersands are doubled, so the width is measured on the text as
        // it will be drawn and the cut cannot split a doubled pair.
        return doubleAmpersands(metrics.elidedText(caption, Qt::ElideMiddle, width));
    };
    QPointer<TFrame2> target(pane);
    // The names may arrive after the menu has been refilled and these actions deleted, so they are
    // held by QPointer. This list and paths grow together: the same position in both means the
    // same entry.
    QList<QPointer<QAction>> made;
    QStringList paths;
    for (const THistoryMenuEntry &entry : entries) {
        // The paths show at once; their display names follow from a worker (a folder on a
        // mount that stopped answering keeps its path).
        QAction *a = menu->addAction(shown(entry.Path));
        made << a;
        paths << entry.Path;
        a->setToolTip(doubleAmpersands(entry.Path));
        a->setData(entry.Index);
        if (kind == THistoryMenuKind::History) {
            a->setCheckable(true);
            a->setChecked(entry.Checked);
        }
        const QString path = entry.Path;
        const int index = entry.Index;
        connect(a, &QAction::triggered, this, [target, kind, path, index] {
            if (!target)
                return;
            // A history entry is identified by its path alone; the backward and forward lists also
            // pass the entry's index.
            if (kind == THistoryMenuKind::History)
                target->PopUpHistoryClick(path);
            else
                target->PrevClick(path, index);
        });
    }
    // The first function does the slow lookups and works only on its own copy of the paths,
    // touching no widget. The second receives the names and is the only one to use the actions.
    runOffGui(
        menu,
        [paths] {
            // The Desktop is recorded by its folder's path: it keeps its own name.
            const PIDL desktop = GetDesktopPIDL();
            const QString desktopPath = GetPIDLParsingName(desktop);
            QStringList names;
            for (const QString &path : paths) {
                // Each path must add exactly one name, even an empty one, since the result is
                // matched to the actions by position.
                if (!desktopPath.isEmpty() && path == desktopPath) {
                    names << GetPIDLDisplayName(desktop);
                    continue;
                }
                // Paths starting with "::{" are not looked up. They yield an empty name, as does a
                // path that gives no PIDL.
                const PIDL pidl = path.startsWith(QLatin1String("::{")) ? PIDL() : TryPathToPIDL(path);
                names << (pidl.isNull() ? QString() : GetPIDLDisplayName(pidl));
            }
            return names;
        },
        [made, shown](const QStringList &names) {
            // Deleted actions and empty names are skipped, so such an entry keeps its path as
            // caption. The tooltip keeps the full path in every case.
            for (qsizetype i = 0; i < made.size() && i < names.size(); ++i)
                if (made[i] && !names[i].isEmpty())
                    made[i]->setText(shown(names[i]));
        });
}

// ---------------------------------------------------------------------------------------------
// Favorites bar

void TMainMenus::TbFavTabsUpdate(bool Silent)
{
    Q_UNUSED(Silent);
    tbFavTabs->clear();
    // The manager button comes first, and the object name goes on its widget because the action
    // itself has none to find on the bar. It is set again at each rebuild, since the button is
    // created anew.
    if (QAction *manager = act("ActFavoritesManager")) {
        tbFavTabs->addAction(manager);
        if (QWidget *w = tbFavTabs->widgetForAction(manager))
            w->setObjectName(QStringLiteral("SpTBXEditFav"));
    }
    TQBFavList *favs = m_host.FavList();
    if (!favs)
        return;
    for (int i = 0; i < favs->Count(); ++i) {
        QAction *a = tbFavTabs->addAction(doubleAmpersands(favs->GetAlias(i)));
        a->setToolTip(favs->GetHint(i));
        a->setData(i);
        // This mark lets favBarContextMenu() tell a favorite from the manager button.
        a->setProperty("qbFavorite", true);
        connect(a, &QAction::triggered, this, [this, i] { TbFavTabsClick(i); });
    }
}

void TMainMenus::TbFavTabsClick(int index)
{
    TQBFavList *favs = m_host.FavList();
    // The index was captured when the entry was made, so it is checked against the list as it is
    // now.
    if (!favs || index < 0 || index >= favs->Count())
        return;
    const PIDL pidl = favs->GetPIDL(index);
    TFrame2 *pane = m_host.FocusedPane();
    // A pane showing search results is not navigated. If the focused pane is searching, or none is
    // focused, the opposite pane is tried; if that one is searching too, the click has no effect.
    if (!pane || pane->SearchMode())
        pane = m_host.OppositePane();
    if (pane && !pane->SearchMode())
        pane->ChangePath(pidl, PIDL());
}

void TMainMenus::favBarContextMenu(const QPoint &pos)
{
    QAction *under = tbFavTabs->actionAt(pos);
    // A click on an empty part of the bar finds no action, and the manager button lacks the mark;
    // neither opens the menu.
    if (!under || !under->property("qbFavorite").toBool())
        return;
    if (QAction *invert = act("ActInvertSort")) {
        // A missing favorites list counts as ascending.
        const bool ascending = !m_host.FavList() || m_host.FavList()->SortOrder() == soAscending;
        invert->setIcon(
            QApplication::style()->standardIcon(ascending ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
    }
    // The bar must be visible to be clicked, so the entry is always checked here.
    if (QAction *show = act("ActShowHideFavtab"))
        show->setChecked(true);
    // The favorite's position is stored before popup(), in the field and on the menu, so it
    // already refers to the clicked favorite when the menu opens.
    PopUpFavTntTag = under->data().toInt();
    PopUpFavTnt->setProperty("qbTag", PopUpFavTntTag);
    PopUpFavTnt->popup(tbFavTabs->mapToGlobal(pos));
}

} // namespace qb
