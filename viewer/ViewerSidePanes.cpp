// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/ViewerSidePanes.h"

#include "viewer/FlowLayout.h"

#include "platform/FileName.h"
#include "platform/TextCatalogue.h"
#include "viewer/InfoPaneMap.h"
#include "viewer/PlaylistFormats.h"
#include "viewer/QBPlayListsMngr.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QLayout>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace qb {

namespace {

// Builds the viewer's two side panes and the models behind their lists. Neither model keeps a copy
// of its data: one reads a string list owned by the caller, the other asks the playlist manager,
// so whoever changes the data must call refreshLines() or the playlist model's refresh()
// afterwards. Copying to the clipboard is done here, while map clicks, row activation, dropped
// files and the playlist commands are passed on as signals. Event filters catch the keys, clicks
// and drops for which the child widgets offer no fitting signal.
const CatalogueTexts ViewerSidePanesTexts {
    {"QBListColName", "Name"},
    {"QBListColAttrs", "Attributes"},
};

// Splits at the first '=' only, as valuePart() does: "Title=a=b" gives "Title" and "a=b". A line
// without '=' is all name and has an empty value.
QString namePart(const QString &line)
{
    const qsizetype at = line.indexOf(QLatin1Char('='));
    return at < 0 ? line : line.left(at);
}

QString valuePart(const QString &line)
{
    const qsizetype at = line.indexOf(QLatin1Char('='));
    return at < 0 ? QString() : line.mid(at + 1);
}

} // namespace

// ---- metadata lines ----

TMetadataLinesModel::TMetadataLinesModel(const QStringList *lines, QObject *parent)
    : QAbstractTableModel(parent), m_lines(lines)
{
}

// The row count is taken here and kept until the next refresh, so views see a steady number even
// while the list is being changed. Before the first call the model is empty. The list must outlive
// the model, which stores just the pointer.
void TMetadataLinesModel::refresh()
{
    beginResetModel();
    m_rows = int(m_lines->size());
    endResetModel();
}

int TMetadataLinesModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells have no children in a flat table. The tree view would
    // otherwise look for rows below each row.
    return parent.isValid() ? 0 : m_rows;
}

int TMetadataLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TMetadataLinesModel::data(const QModelIndex &index, int role) const
{
    // Tests the live list and not m_rows: the list may have become shorter since the last
    // refresh(), and a view may still ask for an old row.
    if (!index.isValid() || index.row() >= m_lines->size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QString &line = m_lines->at(index.row());
    return index.column() == 0 ? namePart(line) : valuePart(line);
}

QVariant TMetadataLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return qbText(section == 0 ? QStringLiteral("QBListColName") : QStringLiteral("QBListColAttrs"));
}

// ---- info pane ----

TViewerInfoPane::TViewerInfoPane(const QStringList *lines, QWidget *parent)
    : QWidget(parent), m_lines(lines)
{
    setObjectName(QStringLiteral("dckpnlMetadata"));
    setWindowTitle(tr("Info"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    VSTMetadata = new QTreeView(this);
    VSTMetadata->setObjectName(QStringLiteral("VSTMetadata"));
    VSTMetadata->setRootIsDecorated(false);
    VSTMetadata->setUniformRowHeights(true);
    VSTMetadata->setMouseTracking(true);
    VSTMetadata->header()->setSectionsMovable(false);
    // Interactive leaves the widths to the user's dragging and to setColumnWidth() in
    // refreshLines(); the automatic resize modes would override both.
    VSTMetadata->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_model = new TMetadataLinesModel(lines, this);
    VSTMetadata->setModel(m_model);
    layout->addWidget(VSTMetadata, 1);

    SpTBXPopupMenuMetaData = new QMenu(this);
    SpTBXPopupMenuMetaData->setObjectName(QStringLiteral("SpTBXPopupMenuMetaData"));
    QAction *line = SpTBXPopupMenuMetaData->addAction(tr("Copy selected line"));
    line->setObjectName(QStringLiteral("itCopyMetaLine"));
    QAction *all = SpTBXPopupMenuMetaData->addAction(tr("Copy all"));
    all->setObjectName(QStringLiteral("itCopyMetaAll"));
    connect(line, &QAction::triggered, this, [this] {
        if (!itCopyMetaLineClick())
            QApplication::beep();
    });
    connect(all, &QAction::triggered, this, &TViewerInfoPane::itCopyMetaAllClick);
    // Evaluated at each opening, because a model reset in refreshLines() drops the current row.
    connect(SpTBXPopupMenuMetaData, &QMenu::aboutToShow, this,
            [this, line] { line->setEnabled(VSTMetadata->currentIndex().isValid()); });
    VSTMetadata->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the position comes in viewport coordinates, so it is mapped from the
    // viewport; mapping from the tree itself would be off by the header's height.
    connect(VSTMetadata, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { SpTBXPopupMenuMetaData->popup(VSTMetadata->viewport()->mapToGlobal(p)); });

    pnlMap = new QWidget(this);
    pnlMap->setObjectName(QStringLiteral("pnlMap"));
    auto *mapLayout = new QVBoxLayout(pnlMap);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout->setSpacing(0);
    ImgMap = new QLabel(pnlMap);
    ImgMap->setObjectName(QStringLiteral("ImgMap"));
    ImgMap->setAlignment(Qt::AlignCenter);
    ImgMap->setCursor(Qt::PointingHandCursor);
    ImgMap->setFixedHeight(200);
    // A label showing a pixmap asks for at least the pixmap's width. An explicit minimum overrides
    // that, so the map cannot keep the pane from being made narrow.
    ImgMap->setMinimumWidth(1);
    ImgMap->installEventFilter(this);
    mapLayout->addWidget(ImgMap);
    btnMapProvider = new QToolButton(pnlMap);
    btnMapProvider->setObjectName(QStringLiteral("btnMapProvider"));
    btnMapProvider->setText(QStringLiteral("\u2026"));
    btnMapProvider->setToolTip(tr("Select a map provider"));
    mapLayout->addWidget(btnMapProvider, 0, Qt::AlignRight);
    layout->addWidget(pnlMap);
    // Starts hidden, and nothing in this class shows it again: that is left to the user of
    // mapPanel().
    pnlMap->hide();
}

void TViewerInfoPane::refreshLines()
{
    // The reset must come first, since the column is then measured against the new lines.
    m_model->refresh();
    // The names whole where the pane allows, leaving the values at least two fifths.
    VSTMetadata->resizeColumnToContents(0);
    // In a viewport 300 wide the limit is 180: a name column of 220 is cut to 180, one of 90
    // stays. Before the pane has a width the limit is 0 and the measured width is kept.
    const int most = VSTMetadata->viewport()->width() * 3 / 5;
    if (most > 0 && VSTMetadata->columnWidth(0) > most)
        VSTMetadata->setColumnWidth(0, most);
}

void TViewerInfoPane::itCopyMetaAllClick()
{
    QApplication::clipboard()->setText(MetadataCopyAllText(*m_lines));
}

bool TViewerInfoPane::itCopyMetaLineClick()
{
    const QModelIndex current = VSTMetadata->currentIndex();
    // Besides the missing row this covers a row past the end of a list that shrank without a
    // refresh. The menu action beeps on false.
    if (!current.isValid() || current.row() >= m_lines->size())
        return false;
    QApplication::clipboard()->setText(MetadataCopyLineText(m_lines->at(current.row())));
    return true;
}

bool TViewerInfoPane::eventFilter(QObject *watched, QEvent *event)
{
    // QLabel has no click signal. The event is only watched, not consumed, so the label still
    // receives it.
    if (watched == ImgMap && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Q_EMIT mapClicked();
    return QWidget::eventFilter(watched, event);
}

void TViewerInfoPane::showEvent(QShowEvent *event)
{
    // Show and hide events also come when a parent widget is shown or hidden, so visibilityChanged
    // follows what is really on screen and not just direct calls to show() and hide().
    QWidget::showEvent(event);
    Q_EMIT visibilityChanged(true);
}

void TViewerInfoPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT visibilityChanged(false);
}

// ---- playlist ----

void TPlaylistModel::refresh()
{
    // There is nothing to update between the two calls, as rows and texts come straight from the
    // playlist manager. The reset makes the views ask again, and drops their selection and current
    // row.
    beginResetModel();
    endResetModel();
}

int TPlaylistModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : GetPlaylistManager().Count();
}

QVariant TPlaylistModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const PQBPlaylistItem item = GetPlaylistManager().GetPlayListItem(index.row());
    // The manager may have no item for a row the view still remembers; such a row shows as empty.
    if (!item)
        return {};
    // A stream's address is shown without its password; a name keeps its bytes visible.
    if (item->IsMMProtocol)
        return PlaylistDisplayText(item->FilePath);
    // The list shows the short name and the tooltip the full path. For streams both roles give the
    // same text.
    return displayFileName(role == Qt::DisplayRole ? item->Filename : item->FilePath);
}

TViewerPlaylistPane::TViewerPlaylistPane(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SpDockPnlPlaylist"));
    setWindowTitle(tr("Playlist"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    SpLBPlaylist = new QListView(this);
    SpLBPlaylist->setObjectName(QStringLiteral("SpLBPlaylist"));
    SpLBPlaylist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SpLBPlaylist->setUniformItemSizes(true); // a million entries stay quick
    SpLBPlaylist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SpLBPlaylist->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_model = new TPlaylistModel(this);
    SpLBPlaylist->setModel(m_model);
    SpLBPlaylist->setAcceptDrops(true);
    SpLBPlaylist->viewport()->setAcceptDrops(true);
    // Drag events reach the viewport while key events reach the list, so both need the filter.
    // eventFilter() tells them apart by the watched object.
    SpLBPlaylist->viewport()->installEventFilter(this);
    SpLBPlaylist->installEventFilter(this);
    connect(SpLBPlaylist, &QListView::doubleClicked, this,
            [this](const QModelIndex &index) { Q_EMIT rowActivated(index.row()); });
    layout->addWidget(SpLBPlaylist, 1);

    // The four commands wrap onto as many rows as the pane's width asks: none hides behind an
    // extension button in a narrow pane.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("SpTBXToolbarPlaylist"));
    auto *flow = new TFlowLayout(bar, TFlowLayout::Hint::Narrowest, 2, 2);
    // Makes an action and a button that takes its text from it. The action's trigger is connected
    // directly to one of the pane's signals, so the pane itself never touches the playlist.
    auto add = [&](const char *name, const QString &text, void (TViewerPlaylistPane::*signal)()) {
        auto *a = new QAction(text, bar);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, signal);
        auto *button = new QToolButton(bar);
        button->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setDefaultAction(a);
        flow->addWidget(button);
    };
    add("SpItPlaylistOpen", tr("Open Playlist"), &TViewerPlaylistPane::openClicked);
    add("SpItPlaylistSave", tr("Save Playlist"), &TViewerPlaylistPane::saveClicked);
    add("SpItPlaylistAdd", tr("Add to Playlist"), &TViewerPlaylistPane::addClicked);
    add("SpItPlaylistRemove", tr("Remove from Playlist"), &TViewerPlaylistPane::removeClicked);
    layout->addWidget(bar);
}

QList<int> TViewerPlaylistPane::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : SpLBPlaylist->selectionModel()->selectedIndexes())
        rows << i.row();
    // The selection model gives indexes in no useful order: clicking row 5 and then adding row 2
    // may give 5, 2, and callers get 2, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TViewerPlaylistPane::selectOnly(int row)
{
    // A row outside the list gives an invalid index, and the selection is then left as it was.
    const QModelIndex index = m_model->index(row);
    if (!index.isValid())
        return;
    // Makes the row current as well as selected, so Enter in eventFilter() acts on it.
    SpLBPlaylist->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    SpLBPlaylist->scrollTo(index);
}

bool TViewerPlaylistPane::eventFilter(QObject *watched, QEvent *event)
{
    // Enter does the same as a double click, and Delete the same as the remove button. The current
    // row is activated even when several are selected. The event still goes on to the list.
    if (watched == SpLBPlaylist && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && SpLBPlaylist->currentIndex().isValid())
            Q_EMIT rowActivated(SpLBPlaylist->currentIndex().row());
        else if (key == Qt::Key_Delete)
            Q_EMIT removeClicked();
    }
    if (watched == SpLBPlaylist->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves
            // both. Returning true keeps the list view from judging the drag by its model, which
            // takes no files.
            auto *drag = static_cast<QDropEvent *>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            QStringList paths;
            // Every kind of URL is accepted while dragging, but here just local files are kept. A
            // drop with two files and a web link emits the two paths; one with links alone emits
            // nothing.
            for (const QUrl &url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            if (!paths.isEmpty()) {
                drop->acceptProposedAction();
                Q_EMIT filesDropped(paths);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qb
