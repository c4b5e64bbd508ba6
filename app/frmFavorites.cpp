// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmFavorites.h"

#include "common/DialogRunner.h"
#include "common/OffGuiCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/clsQBImageList.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBFavList.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"
#include "platform/XdgUserDirs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

namespace {

// Manages the favorite folders in a flat list of rows under two group rows, system folders and the
// user's favorites. The state number kept in each row steers everything: groups have 0 or more and
// entries are negative, which decides what can be toggled, opened, edited or removed. Expand
// builds a group's entries and Collapse deletes them, so the rows are only a copy of FFavList.
// Adding, editing and removing change FFavList first and then rebuild the user group through
// refreshUser. ShowFavoritesManager keeps one form for repeated use and hands it the caller's
// callbacks before each showing.
const CatalogueTexts frmFavoritesTexts{
    {"QBFavSystem", "System"},
    {"QBFavUser", "User"},
    {"QBFavWiz1Dir", "Step 1: Choose a folder."},
    {"QBFavWiz2AliasCaption", "Alias"},
    {"QBFavWiz2Alias", "Step 2: Choose an alias for your folder."},
    {"QBFavWiz2AliasExample", "Example: My mp3, My projects, ..."},
    {"QBFavWiz2CommentCaption", "Comment"},
    {"QBFavWiz3Comment", "Step 3: Write a comment."},
    {"QBFavWiz3CommentExample", "Example: Documentation of project Alpha"},
    {"QBFavWizFinal", "You are about to add this to the Favorites Bar.\r\nYou can always change any setting later."},
    {"QBFavWiz3PathCaption", "Path"},
    {"QBOpsTrdErrCreateCollision", "%s\r\nalready exists!\r\nDo you want to overwrite?"},
    {"QBConfirmRemoveItem", "Are you sure you want to remove this item?"},
    {"QBMsgRememberChoice", "Remember my choice"},
};

constexpr int StateRole = Qt::UserRole + 1;
// Set only on the rows of the user's favorites. Open takes a row without it as a system folder and
// goes by its path text.
constexpr int PidlRole = Qt::UserRole + 2;

// The first column keeps room on its left for the state image: the open or closed mark of a
// group row (entries keep the room blank, so that they read as the group's content).
class FavoritesNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int state = index.data(StateRole).toInt();
        QStyleOptionViewItem rest = option;
        // The normal painting gets a rectangle that starts after the mark, for groups and entries
        // alike, so the names line up.
        rest.rect.setLeft(option.rect.left() + TfrmFavorites::StateImageWidth);
        if (state >= 0) {
            QStyleOption mark;
            mark.rect = QRect(option.rect.left(), option.rect.top(), TfrmFavorites::StateImageWidth,
                              option.rect.height());
            mark.palette = option.palette;
            // State_Children makes the style draw a branch mark at all; State_Open, added below,
            // turns it into the open form.
            mark.state = QStyle::State_Children | QStyle::State_Item | QStyle::State_Enabled;
            if (state == TfrmFavorites::StateExpanded)
                mark.state |= QStyle::State_Open;
            const QWidget *view = option.widget;
            (view ? view->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorBranch, &mark, painter, view);
        }
        QStyledItemDelegate::paint(painter, rest, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Adds the width that paint takes away on the left, so that a column sized to its contents
        // does not cut the names short.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(TfrmFavorites::StateImageWidth, 0);
    }
};

// "/srv/data/" gives "data". The root folder has no last part, so it is returned as it is.
QString lastName(const QString &path)
{
    const QString trimmed = ExcludeTrailingPathDelimiter(path);
    return trimmed == QLatin1String("/") ? trimmed : ExtractFileName(trimmed);
}

} // namespace

TfrmFavorites::TfrmFavorites(TQBFavList *favList, QWidget *parent) : QDialog(parent), FFavList(favList)
{
    setObjectName(QStringLiteral("frmFavorites"));
    setWindowTitle(QStringLiteral("Favorites Manager"));
    if (parent)
        setFont(parent->window()->font());
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHeaderLabels({QStringLiteral("Alias"), QStringLiteral("Path")});
    ListView1->header()->setObjectName(QStringLiteral("HeaderControl1"));
    ListView1->setColumnWidth(0, 235);
    ListView1->setColumnWidth(1, 310);
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A view does not take ownership of its delegate; making the list its parent gets it deleted
    // along with the list.
    ListView1->setItemDelegateForColumn(0, new FavoritesNameDelegate(ListView1));
    // Mouse presses arrive at the viewport and not at the tree widget itself, so the filter has to
    // sit there.
    ListView1->viewport()->installEventFilter(this);
    lblComment = new QLabel(this);
    lblComment->setObjectName(QStringLiteral("lblComment"));
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    bbAdd = button("bbAdd", QStringLiteral("&Add New"));
    bbDeleteItem = button("bbDeleteItem", QStringLiteral("&Remove"));
    bbEditItem = button("bbEditItem", QStringLiteral("&Edit"));
    bbOpen = button("bbOpen", QStringLiteral("&Open"));
    bbCancel = button("bbCancel", QStringLiteral("&Close"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {bbAdd, bbDeleteItem, bbEditItem})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(bbOpen);
    buttons->addWidget(bbCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addWidget(lblComment);
    layout->addLayout(buttons);
    resize(600, 420);

    // These texts are kept because SystemRow and UserRow find the group rows by comparing names
    // with them.
    NodeSystem = qbText(QStringLiteral("QBFavSystem"));
    NodeUser = qbText(QStringLiteral("QBFavUser"));
    QTreeWidgetItem *system = insertRow(0, NodeSystem, QString(), StateCollapsed);
    system->setIcon(0, GetSmallSystemImageList().Pixmap(IconRegistry::HardDrive));
    QTreeWidgetItem *user = insertRow(1, NodeUser, QString(), StateCollapsed);
    user->setIcon(0, GetSmallSystemImageList().Pixmap(IconRegistry::HomeFolder));
    // Only the user group starts open. The system folders are not looked up until their group is
    // expanded.
    Expand(UserRow());

    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TfrmFavorites::selectionChanged);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { RowDoubleClicked(ListView1->indexOfTopLevelItem(item)); });
    connect(bbAdd, &QPushButton::clicked, this, &TfrmFavorites::AddNew);
    connect(bbDeleteItem, &QPushButton::clicked, this, &TfrmFavorites::RemoveItem);
    connect(bbEditItem, &QPushButton::clicked, this, &TfrmFavorites::EditItem);
    connect(bbOpen, &QPushButton::clicked, this, &TfrmFavorites::Open);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // No selection signal has come yet, so the buttons get their first enabled state from this
    // call.
    selectionChanged();
    TextCatalogue::instance().translateForm(this);
}

// Every row is a top-level item, so a group's entries are simply the rows that follow it up to the
// next group. That makes the insert position decide which group an entry belongs to. The list
// takes ownership of the item.
QTreeWidgetItem *TfrmFavorites::insertRow(int at, const QString &name, const QString &path, int state)
{
    auto *item = new QTreeWidgetItem({name, path});
    item->setData(0, StateRole, state);
    if (state >= 0) {
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
    }
    ListView1->insertTopLevelItem(at, item);
    return item;
}

int TfrmFavorites::RowCount() const { return ListView1->topLevelItemCount(); }

int TfrmFavorites::StateOf(int row) const
{
    const QTreeWidgetItem *item = ListView1->topLevelItem(row);
    // A row that does not exist gets a value just above StateSystem, so a test for states below
    // StateSystem never takes it for a favorite.
    return item ? item->data(0, StateRole).toInt() : StateSystem + 1;
}

QString TfrmFavorites::RowName(int row) const
{
    const QTreeWidgetItem *item = ListView1->topLevelItem(row);
    return item ? item->text(0) : QString();
}

QString TfrmFavorites::RowPath(int row) const
{
    const QTreeWidgetItem *item = ListView1->topLevelItem(row);
    return item ? item->text(1) : QString();
}

// The row is searched for on each call because rows move as groups open and close. Testing the
// state as well keeps a favorite whose alias equals the group's name from being taken for the
// group.
int TfrmFavorites::SystemRow() const
{
    for (int i = 0; i < RowCount(); ++i)
        if (StateOf(i) >= 0 && RowName(i) == NodeSystem)
            return i;
    return -1;
}

int TfrmFavorites::UserRow() const
{
    // Leaving out the system row keeps the two groups apart even if the catalogue gives both the
    // same name.
    for (int i = 0; i < RowCount(); ++i)
        if (StateOf(i) >= 0 && RowName(i) == NodeUser && i != SystemRow())
            return i;
    return -1;
}

void TfrmFavorites::SelectRow(int row)
{
    ListView1->setCurrentItem(ListView1->topLevelItem(row));
}

// Goes by the current item, and gives -1 when there is none. The methods that act on a row check
// for that first.
int TfrmFavorites::SelectedRow() const
{
    return ListView1->indexOfTopLevelItem(ListView1->currentItem());
}

QStringList TfrmFavorites::SystemFolders()
{
    // The order of collection matters only for equal names: the stable sort below leaves such
    // folders in this order.
    QStringList paths{homeFolder()};
    for (const char *name : {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES", "PUBLICSHARE", "TEMPLATES",
                             "VIDEOS"})
        paths << xdgUserDir(QString::fromLatin1(name));
    for (auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                          QStandardPaths::GenericCacheLocation})
        paths << QStandardPaths::writableLocation(location);
    paths << QStringLiteral("/") << GetTempDir();
    QStringList folders;
    for (const QString &p : std::as_const(paths)) {
        // Without its trailing delimiter a folder has one spelling, so "/srv/data/" and
        // "/srv/data" count as the same. Empty answers and paths that are not folders are dropped
        // in the same test.
        const QString folder = ExcludeTrailingPathDelimiter(p);
        if (!folder.isEmpty() && isFolderPath(folder) && !folders.contains(folder))
            folders << folder;
    }
    std::stable_sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return QString::compare(lastName(a), lastName(b), Qt::CaseInsensitive) < 0;
    });
    return folders;
}

void TfrmFavorites::Expand(int groupRow)
{
    QTreeWidgetItem *group = ListView1->topLevelItem(groupRow);
    if (!group || StateOf(groupRow) < 0)
        return;
    // An open group is emptied first, as its entries would otherwise appear twice. Collapse marks
    // the group as collapsed, so the expanded state has to be set after it.
    if (StateOf(groupRow) == StateExpanded)
        Collapse(groupRow);
    group->setData(0, StateRole, StateExpanded);
    if (groupRow == SystemRow()) {
        // `at` moves on with each insert, which keeps the sorted order; inserting at a fixed row
        // would reverse it.
        int at = groupRow + 1;
        for (const QString &folder : SystemFolders())
            insertRow(at++, lastName(folder), IncludeTrailingPathDelimiter(folder), StateSystem);
        return;
    }
    // Without a list the user group still counts as expanded; it just has no entries.
    if (!FFavList)
        return;
    for (int i = 0; i < FFavList->Count(); ++i) {
        // Favorite i lands i + 1 rows below its group: with the group in row 1, favorite 0 is in
        // row 2 and favorite 3 in row 5.
        QTreeWidgetItem *row = insertRow(groupRow + i + 1, FFavList->GetAlias(i), FFavList->GetPath(i), StateOfFavorite(i));
        const PIDL pidl = FFavList->GetPIDL(i);
        row->setData(0, PidlRole, QVariant::fromValue(pidl));
        askIconOf(pidl);
    }
}

void TfrmFavorites::askIconOf(const PIDL &pidl)
{
    // The icon may have to ask the folder itself (which may be on a mount that stopped
    // answering): a worker finds it, and each row of that folder shows it when it comes.
    runOffGui(this, [pidl] { return GetSysIconIndexOfPIDL(pidl); }, [this, pidl](int icon) {
        if (icon < 0)
            return;
        for (int r = 0; r < RowCount(); ++r) {
            QTreeWidgetItem *row = ListView1->topLevelItem(r);
            // The state test limits the search to the user's favorites, the rows that carry a
            // PIDL. There is no early exit, since two favorites may lead to the same folder.
            if (StateOf(r) < StateSystem && row->data(0, PidlRole).value<PIDL>() == pidl)
                row->setIcon(1, GetSmallSystemImageList().Pixmap(icon));
        }
    });
}

void TfrmFavorites::Collapse(int groupRow)
{
    QTreeWidgetItem *group = ListView1->topLevelItem(groupRow);
    if (!group || StateOf(groupRow) < 0)
        return;
    group->setData(0, StateRole, StateCollapsed);
    // Each removal moves the following rows up, so the next one to go is again at groupRow + 1.
    // The loop ends at the next group or at the end of the list. takeTopLevelItem gives the item
    // back to the caller, who must delete it.
    while (groupRow + 1 < RowCount() && StateOf(groupRow + 1) < 0)
        delete ListView1->takeTopLevelItem(groupRow + 1);
}

void TfrmFavorites::Toggle(int groupRow)
{
    if (StateOf(groupRow) < 0)
        return;
    if (StateOf(groupRow) != StateExpanded)
        Expand(groupRow);
    else
        Collapse(groupRow);
}

// Rebuilds the user's rows from FFavList and leaves the group open even if it was closed before.
// Row numbers and item pointers of its entries are stale afterwards, and the buttons are set again
// because the current row may have changed.
void TfrmFavorites::refreshUser()
{
    const int user = UserRow();
    Collapse(user);
    Expand(user);
    selectionChanged();
}

// The form is reused, and FFavList may have changed since it was last shown.
void TfrmFavorites::PrepareShowing()
{
    refreshUser();
}

void TfrmFavorites::RowDoubleClicked(int row)
{
    if (row < 0)
        return;
    // Groups toggle and entries open; Open then checks for itself whether the row may be opened.
    if (StateOf(row) >= 0)
        Toggle(row);
    else
        Open();
}

// Gives the strip at the row's left edge where the delegate paints the mark, so that the clickable
// area and the picture agree. It is empty for entries and for rows that are not laid out, and an
// empty rectangle contains no point.
QRect TfrmFavorites::StateImageRect(int row) const
{
    const QRect name = ListView1->visualItemRect(ListView1->topLevelItem(row));
    if (name.isEmpty() || StateOf(row) < 0)
        return {};
    return QRect(name.left(), name.top(), StateImageWidth, name.height());
}

bool TfrmFavorites::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a group's state image toggles the group (each press of a double click too);
    // nothing else of the press happens.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == ListView1->viewport() && press) {
        // The event comes from the viewport, so its position is already in the coordinates that
        // itemAt and StateImageRect use. Below the last row there is no item and the row becomes
        // -1.
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        const int row = ListView1->indexOfTopLevelItem(ListView1->itemAt(at));
        if (row >= 0 && StateImageRect(row).contains(at)) {
            Toggle(row);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFavorites::showEvent(QShowEvent *event)
{
    ApplyThemeToControlTree(this);
    QDialog::showEvent(event);
}

// Left closes an open group and Right opens a closed one. Entries have negative states and match
// neither test.
void TfrmFavorites::keyReleaseEvent(QKeyEvent *event)
{
    const int row = SelectedRow();
    if (row >= 0 && event->key() == Qt::Key_Left && StateOf(row) == StateExpanded)
        Collapse(row);
    else if (row >= 0 && event->key() == Qt::Key_Right && StateOf(row) == StateCollapsed)
        Expand(row);
    QDialog::keyReleaseEvent(event);
}

void TfrmFavorites::selectionChanged()
{
    const int row = SelectedRow();
    const int state = row >= 0 ? StateOf(row) : 0;
    // Entries below -1 can be opened, and only those below -2 can be edited or removed. Open,
    // EditItem and RemoveItem repeat these limits, as they can also be reached without the
    // buttons.
    bbOpen->setEnabled(row >= 0 && state < -1);
    bbDeleteItem->setEnabled(row >= 0 && state < -2);
    bbEditItem->setEnabled(row >= 0 && state < -2);
    if (row >= 0 && state < -2 && FFavList) {
        const int i = favoriteIndexOf(row);
        lblComment->setText(i < FFavList->Count() ? QStringLiteral("  ") + FFavList->GetComment(i) : QString());
    }
}

void TfrmFavorites::Open()
{
    const int row = SelectedRow();
    if (row < 0 || StateOf(row) >= -1)
        return;
    // A favorite is opened by its PIDL and a system folder by its path. Either callback may be
    // unset; the dialog is accepted all the same.
    const QVariant data = ListView1->topLevelItem(row)->data(0, PidlRole);
    if (data.isValid()) {
        if (CallingFrame.ChangePathPIDL)
            CallingFrame.ChangePathPIDL(data.value<PIDL>());
    } else if (CallingFrame.ChangePathText) {
        CallingFrame.ChangePathText(RowPath(row));
    }
    accept();
}

// Shows the three values together and gives true only for OK. AddNew and EditItem both ask here
// before they write anything to FFavList.
bool TfrmFavorites::confirmSummary(const QString &path, const QString &alias, const QString &comment)
{
    const QString text = qbText(QStringLiteral("QBFavWizFinal")) + QLatin1String("\r\n\r\n") +
                         qbText(QStringLiteral("QBFavWiz3PathCaption")).toUpper() + QLatin1String(" = ") + path +
                         QLatin1String("\r\n") + qbText(QStringLiteral("QBFavWiz2AliasCaption")).toUpper() +
                         QLatin1String(" = ") + alias + QLatin1String("\r\n") +
                         qbText(QStringLiteral("QBFavWiz2CommentCaption")).toUpper() + QLatin1String(" = ") + comment;
    return AppMessageBox(text, MB_ICONINFORMATION | MB_OKCANCEL) == IDOK;
}

// Asks for folder, alias and comment in turn. Giving up at any step returns before AddFav, so the
// list is left as it was.
void TfrmFavorites::AddNew()
{
    if (!FFavList)
        return;
    QString folder;
    PIDL pidl;
    if (!BrowseForFolderPIDL(qbText(QStringLiteral("QBFavWiz1Dir")), folder, pidl, false) || pidl.isNull())
        return;
    // The folder's display name is offered as the alias, so the user can simply accept it.
    QString alias = GetPIDLDisplayName(pidl);
    if (!TaskInputQuery(qbText(QStringLiteral("QBFavWiz2AliasCaption")),
                        qbText(QStringLiteral("QBFavWiz2Alias")) + QLatin1String("\r\n") +
                            qbText(QStringLiteral("QBFavWiz2AliasExample")),
                        alias))
        return;
    QString comment;
    if (!TaskInputQuery(qbText(QStringLiteral("QBFavWiz2CommentCaption")),
                        qbText(QStringLiteral("QBFavWiz3Comment")) + QLatin1String("\r\n") +
                            qbText(QStringLiteral("QBFavWiz3CommentExample")),
                        comment))
        return;
    if (!confirmSummary(folder, alias, comment))
        return;
    FFavList->AddFav(pidl, comment, alias);
    refreshUser();
    if (TbFavTabsUpdate)
        TbFavTabsUpdate();
}

void TfrmFavorites::EditItem()
{
    const int row = SelectedRow();
    if (!FFavList || row < 0 || StateOf(row) >= -2)
        return;
    // Not constant: deleting a favorite with the same alias further down can move the edited one.
    int index = favoriteIndexOf(row);
    if (index >= FFavList->Count())
        return;
    QString alias = FFavList->GetAlias(index);
    if (!TaskInputQuery(qbText(QStringLiteral("QBFavWiz2AliasCaption")), qbText(QStringLiteral("QBFavWiz2Alias")), alias))
        return;
    alias = alias.trimmed();
    // An alias of nothing but spaces is replaced by the last part of the folder's path, so a
    // favorite does not end up nameless.
    if (alias.isEmpty())
        alias = lastName(FFavList->GetPath(index));
    QString comment = FFavList->GetComment(index);
    if (!TaskInputQuery(qbText(QStringLiteral("QBFavWiz2CommentCaption")), qbText(QStringLiteral("QBFavWiz3Comment")),
                        comment))
        return;
    comment = comment.trimmed();
    if (!confirmSummary(FFavList->GetPath(index), alias, comment))
        return;
    for (int other = 0; other < FFavList->Count(); ++other) {
        // Aliases are compared without regard to case, so "Music" collides with "music". The
        // edited favorite is skipped, or keeping its alias would count as a collision.
        if (other == index || QString::compare(FFavList->GetAlias(other), alias, Qt::CaseInsensitive) != 0)
            continue;
        const int answer = TaskMessageDlgRemChoice(
            QStringLiteral("Fav_CreateCollision"),
            qbText(QStringLiteral("QBOpsTrdErrCreateCollision")).replace(QLatin1String("%s"), alias),
            qbText(QStringLiteral("QBMsgRememberChoice")), {cbYes, cbNo}, ticWarning);
        // Any answer but Yes ends the edit here, with nothing changed yet.
        if (answer != IDYES)
            return;
        FFavList->DeleteFavItem(other);
        // Deleting an earlier entry moves the edited one up by one: editing favorite 5 with a
        // collision at 2 leaves it at 4, and the new texts must go there.
        if (other < index)
            --index;
        // One collision is handled per edit. Stopping here also avoids going on with a loop
        // position that the deletion has shifted.
        break;
    }
    FFavList->SetAlias(index, alias);
    FFavList->SetComment(index, comment);
    lblComment->setText(QStringLiteral("  ") + comment);
    if (TbFavTabsUpdate)
        TbFavTabsUpdate();
    // Comes last because it deletes and rebuilds the rows, so `row` must not be used after it.
    refreshUser();
}

void TfrmFavorites::RemoveItem()
{
    const int row = SelectedRow();
    if (!FFavList || row < 0 || StateOf(row) >= -2)
        return;
    const int answer = TaskMessageDlgRemChoice(QStringLiteral("Fav_ConfirmRemoveItem"),
                                               qbText(QStringLiteral("QBConfirmRemoveItem")),
                                               qbText(QStringLiteral("QBMsgRememberChoice")), {cbOK, cbCancel},
                                               ticQuestion);
    if (answer == IDCANCEL)
        return;
    // The favorite is deleted while `row` still stands for it; only then does the row itself go.
    FFavList->DeleteFavItem(favoriteIndexOf(row));
    delete ListView1->takeTopLevelItem(row);
    if (TbFavTabsUpdate)
        TbFavTabsUpdate();
    refreshUser();
}

bool ShowFavoritesManager(TQBFavList *favList, const TFavoritesCaller &caller, const std::function<void()> &tabsUpdate,
                          QWidget *parent)
{
    // QPointer turns null when the form is destroyed, for example together with its parent, and
    // the next call then makes a new one. A form that still exists keeps the list and parent it
    // was made with.
    static QPointer<TfrmFavorites> form;
    if (!form)
        form = new TfrmFavorites(favList, parent);
    // Set on every call, since each caller may bring its own callbacks for where to open a folder
    // and how to update the tabs.
    form->CallingFrame = caller;
    form->TbFavTabsUpdate = tabsUpdate;
    form->PrepareShowing();
    // Open accepts the dialog and the Close button rejects it, so true tells the caller that an
    // entry was opened.
    return runModalDialog(*form) == QDialog::Accepted;
}

} // namespace qb
