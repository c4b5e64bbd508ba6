// SPDX-License-Identifier: GPL-3.0-or-later
// The view manager of a pane and its view adapters.
#include "models/frmLVSyncs.h"

#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "models/LVSyncsModel.h"
#include "models/LongPressTracker.h"
#include "models/clsColumnHeaders.h"
#include "models/formSelRect.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <cmath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTreeView>
#include <QVBoxLayout>

namespace qb
{

namespace
{

// Sizes at 96 dpi (device-independent pixels).
constexpr int IconCellSize = 75;   // icon mode cell before its margins
constexpr int CellMargin = 4;      // around an icon or thumbnail cell
constexpr int ThumbTextBand = 20;  // text band under a thumbnail
constexpr int LabelBand = 25;      // rename editor band of an icon or thumbnail cell
constexpr int MinLabelWidth = 300; // rename editor in the report modes
constexpr int ListItemWidth = 240; // list mode column width
constexpr int TreeTextMargin = 4;
constexpr int CheckBoxSize = 16;
constexpr int HoverTimerInterval = 400;

// A name as painted on one line: control characters as their visible symbols, escaped bytes as
// U+FFFD, and never more text than could be shown in `maxChars` characters (cut at a character
// boundary), so that a path of thousands of characters costs no more than a short one.
} // namespace

// The limit counts UTF-16 units of the text as displayed, after escaped bytes have been replaced.
// The last loop swaps characters one for one, so it cannot push the result past the limit again.
QString PaintableLabel(const QString &text, int maxChars)
{
    QString s = hasEscapedBytes(text) ? displayFileName(text) : text;
    if (s.size() > maxChars) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        finder.setPosition(maxChars);
        // The limit can fall inside a grapheme, for instance between a letter and its combining
        // accent. The cut then moves back to where that grapheme starts, so no half character is
        // painted.
        qsizetype cut = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        // Reached when the first grapheme alone is longer than the limit, or when the limit is 0:
        // one whole character is kept rather than an empty label.
        if (cut <= 0) {
            finder.setPosition(0);
            cut = finder.toNextBoundary(); // at least the first character, whole
        }
        s.truncate(cut > 0 ? cut : s.size());
    }
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        // Unicode lays out its control pictures in the order of the control codes, so adding
        // 0x2400 is enough: a tab (0x09) becomes U+2409 and a line feed (0x0A) U+240A. A name with
        // a line break thus stays on one line.
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u)); // control pictures
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return s;
}

// Elides on one line; right-to-left text elides at its logical end (Qt lays it out that way).
QString ElidedLabel(const QFontMetrics &fm, const QString &text, int width)
{
    // The average width turns pixels into a generous character limit before the costly elision.
    // With a width of 200 and an average of 7, 200 / 7 * 3 + 16 gives 28 * 3 + 16 = 100
    // characters. The factor 3 leaves room for text much narrower than average, and max() guards
    // the division.
    const int avg = std::max(1, fm.averageCharWidth());
    const QString s = PaintableLabel(text, width / avg * 3 + 16);
    return fm.elidedText(s, Qt::ElideRight, std::max(width, 0));
}

namespace
{

QString paintableText(const QString &text, int maxChars)
{
    return PaintableLabel(text, maxChars);
}

QString elided(const QFontMetrics &fm, const QString &text, int width)
{
    return ElidedLabel(fm, text, width);
}

QColor toQColor(TColor c, const QPalette &pal)
{
    return TColorToQColor(c, pal);
}

// Decides which set of colours marks a row: when true the manager's own colour fields are used,
// otherwise the palette's Highlight and HighlightedText.
bool customColours()
{
    return UserColor || ImmersiveSkin;
}

// A row's highlight as close to `back` as keeps `text` readable on it (a contrast of 4.5:1, what
// WCAG asks of text): darker behind light text, lighter behind dark text.
QColor readableBehind(const QColor &text, QColor back)
{
    constexpr double Readable = 4.5;
    const bool lightText = RelativeLuminance(text) > 0.5;
    // Each step changes the brightness by 6 percent, and a background that already reaches 4.5
    // comes back untouched. The step limit is what ends the loop for a colour that cannot move,
    // such as black, which lighter() leaves black.
    for (int step = 0; step < 40 && ContrastRatio(text, back) < Readable; ++step)
        back = lightText ? back.darker(106) : back.lighter(106);
    return back;
}

} // namespace

// ===================================================================================== delegate

// Paints every item of the three views by the same rules, asking the pane through the manager.
class TLVSyncsDelegate : public QStyledItemDelegate
{
public:
    // The manager is also the QObject parent and so owns the delegate, which keeps the plain
    // pointer valid for as long as the delegate lives.
    explicit TLVSyncsDelegate(TfrmLVSyncsManager *manager) : QStyledItemDelegate(manager), m(manager) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option's widget tells which of the views is painting. Without a view there is no
        // palette, font or current index to paint by, so nothing is drawn.
        auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (!view || !index.isValid())
            return;
        m->paintItem(painter, option, index.row(), index.column(), const_cast<QAbstractItemView *>(view));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // For the tree the height is what counts, since the header sets the column widths. It must
        // be the same for every index, because the tree is set to uniform row heights and applies
        // one measured height to all rows.
        if (view == m->VirtualTree)
            return {100, m->FViewMode == vmReportLarge
                             ? std::max(ThumbnailSize, 16)
                             : static_cast<TfrmLVVTVSync *>(m->FVTVSync.get())->GetReportRowHeight()};
        if (view && view == m->SmartView)
            return static_cast<TfrmSmartViewSync *>(m->FSVSync.get())->CellSize();
        // The height follows the font of the asking view, with 4 pixels of air and a floor of 18,
        // so a font change needs a new layout before the rows fit again.
        const int h = std::max(QFontMetrics(view ? view->font() : m->font()).height() + 4, 18);
        return {DPIScaled(ListItemWidth), h};
    }

private:
    TfrmLVSyncsManager *m;
};

// ===================================================================================== adapters

TfrmLVItemViewSync::TfrmLVItemViewSync(QAbstractItemView *view, TLVSyncsModel *model)
    : FView(view), FModel(model)
{
}

int TfrmLVItemViewSync::ItemsCount() const
{
    return FModel->ItemsCount();
}

void TfrmLVItemViewSync::SetItemsCount(int Value)
{
    FModel->SetItemsCount(Value);
}

int TfrmLVItemViewSync::FocusedItemIndex() const
{
    const QModelIndex i = FView->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TfrmLVItemViewSync::SetFocusedItemIndex(int Value)
{
    // An index past the end is ignored, while a negative one clears the current index. NoUpdate
    // moves the current index alone and leaves the selection model's selection as it is.
    if (Value >= ItemsCount())
        return; // no such item: the focus stays
    if (Value < 0) {
        FView->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        return;
    }
    // The current column is kept, so that moving the focus to another row from code does not also
    // move the cursor sideways. Column 0 is used when there was no current index.
    const int column = FView->currentIndex().isValid() ? FView->currentIndex().column() : 0;
    FView->selectionModel()->setCurrentIndex(FModel->index(Value, column), QItemSelectionModel::NoUpdate);
}

QPoint TfrmLVItemViewSync::OffsetXY() const
{
    return {FView->horizontalScrollBar()->value(), FView->verticalScrollBar()->value()};
}

void TfrmLVItemViewSync::SetOffsetXY(const QPoint &Value)
{
    FView->verticalScrollBar()->setValue(Value.y());
    FView->horizontalScrollBar()->setValue(Value.x());
}

void TfrmLVItemViewSync::RepaintItem(int ItemIndex)
{
    if (ItemIndex >= 0 && ItemIndex < ItemsCount())
        FView->update(FModel->index(ItemIndex, 0));
}

void TfrmLVItemViewSync::RepaintAll()
{
    // Items are painted on the viewport, so that is the widget to invalidate, not the scroll area
    // around it.
    FView->viewport()->update();
}

// The rectangle is in viewport coordinates, as visualRect() gives it. An index outside the list
// yields a null rectangle, which callers test with isEmpty().
QRect TfrmLVItemViewSync::GetDisplayRect(int ItemIndex) const
{
    if (ItemIndex < 0 || ItemIndex >= ItemsCount())
        return {};
    return FView->visualRect(FModel->index(ItemIndex, 0));
}

int TfrmLVItemViewSync::GetItemAt(int X, int Y) const
{
    const QModelIndex i = FView->indexAt(QPoint(X, Y));
    return i.isValid() ? i.row() : -1;
}

void TfrmLVItemViewSync::MakeVisible(int ItemIndex, bool Partial)
{
    // The flag has no effect here: EnsureVisible scrolls by no more than it takes to bring the
    // item into view.
    Q_UNUSED(Partial);
    if (ItemIndex >= 0 && ItemIndex < ItemsCount())
        FView->scrollTo(FModel->index(ItemIndex, 0), QAbstractItemView::EnsureVisible);
}

void TfrmLVItemViewSync::SetVertOffset(int Y)
{
    FView->verticalScrollBar()->setValue(Y);
}

// Calls may be nested, and only the outermost pair switches painting off and on. The count belongs
// to this adapter, and the manager forwards to its current adapter, so a pair must not have a
// SetViewMode() to another view between its two halves.
void TfrmLVItemViewSync::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        FView->setUpdatesEnabled(false);
}

void TfrmLVItemViewSync::EndUpdate()
{
    // A surplus EndUpdate() is ignored. If the count could go below zero, the next BeginUpdate()
    // would not find it at 0 and would leave painting on.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        FView->setUpdatesEnabled(true);
}

QPoint TfrmLVItemViewSync::ClientToScreen(const QPoint &P) const
{
    return FView->viewport()->mapToGlobal(P);
}

QPoint TfrmLVItemViewSync::ScreenToClient(const QPoint &P) const
{
    return FView->viewport()->mapFromGlobal(P);
}

QRect TfrmLVItemViewSync::GetLabelRect(int ItemIndex) const
{
    return GetDisplayRect(ItemIndex);
}

// ---- tree ----

TfrmLVVTVSync::TfrmLVVTVSync(QTreeView *tree, TLVSyncsModel *model)
    : TfrmLVItemViewSync(tree, model), FVTV(tree)
{
}

int TfrmLVVTVSync::GetReportRowHeight() const
{
    // The row must hold both the small icon and the text. At 96 dpi a 16 pixel icon asks for 18
    // and a text 15 pixels high for 19, so the row becomes 19. The sample string mixes an accented
    // capital with descenders to measure the tall and the deep glyphs together.
    const int icon = GetSmallSystemImageList().Height() + DPIScaled(2);
    const int text = QFontMetrics(FVTV->font()).boundingRect(QStringLiteral("É{_j")).height() + DPIScaled(4);
    return std::max(icon, text);
}

int TfrmLVVTVSync::TotalColumnWidth() const
{
    // The header's length leaves hidden sections out, so this is the width of the columns as
    // shown.
    return FVTV->header()->length();
}

void TfrmLVVTVSync::SetViewMode(TLVViewMode Mode)
{
    if (Mode != vmReport && Mode != vmReportLarge)
        return;
    // Kept for GetLabelRect(), which places the rename editor differently in the two report modes.
    FMode = Mode;
    QHeaderView *header = FVTV->header();
    if (Mode == vmReportLarge) {
        // In the large mode column 0 carries the whole row, thumbnail and details alike, so the
        // other sections are hidden and the first one is stretched over the view.
        for (int c = 1; c < header->count(); ++c)
            header->setSectionHidden(c, true);
        header->resizeSection(0, std::max(FVTV->viewport()->width(), 100));
        header->setStretchLastSection(true);
        FVTV->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        header->hide();
    } else {
        // The stretch of the large mode is taken back before the widths are restored, as a
        // stretched last section would override the width given to it.
        header->setStretchLastSection(false);
        FVTV->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        if (QBColumnHeaders) {
            // Without a custom set of columns the default titles and headers are put back.
            // Otherwise each section after the first takes its hidden state from its column's
            // flag, and a section with no column record is shown.
            if (QBColumnHeaders->IsDefaultColumns || QBColumnHeaders->Count() == 0) {
                QBColumnHeaders->SetDefaultColumnsTitles();
                QBColumnHeaders->InsertDefaultColumnHeaders();
                header->resizeSection(0, QBColumnHeaders->ColDefaultTitleSizes[0]);
            } else {
                for (int c = 1; c < header->count(); ++c) {
                    const PColumnItem item = QBColumnHeaders->ColumnItem(c);
                    header->setSectionHidden(c, item && (item->Flag & ColumnStateHidden));
                }
                if (const PColumnItem first = QBColumnHeaders->ColumnItem(0))
                    header->resizeSection(0, first->Width);
            }
        }
        // The fixed height is at least that of a row and grows with the header's own size hint, so
        // a tall header font is not cut off.
        header->setFixedHeight(std::max(GetReportRowHeight(), header->sizeHint().height()));
        header->show();
    }
    // Row heights come from the delegate: lay every row out again.
    FVTV->doItemsLayout();
}

QRect TfrmLVVTVSync::GetDisplayRect(int ItemIndex) const
{
    if (ItemIndex < 0 || ItemIndex >= ItemsCount())
        return {};
    const QRect r = FVTV->visualRect(FModel->index(ItemIndex, 0));
    if (!r.isValid())
        return {};
    // visualRect() covers just the cell of column 0, so the rectangle is widened to the whole row.
    // Scrolled 40 pixels to the right with columns 600 wide in all, it starts at -40 and is 600
    // wide, ending where the last column ends on screen.
    const int x = -FVTV->horizontalScrollBar()->value();
    return {x, r.top(), TotalColumnWidth(), r.height()};
}

int TfrmLVVTVSync::GetItemAt(int X, int Y) const
{
    // The blank area to the right of the last column belongs to no item. Scrolled by 40 with 600
    // pixels of columns, X = 580 means 620 in the row and gives -1, while X = 500 means 540 and is
    // looked up.
    if (Y < 0 || X + FVTV->horizontalScrollBar()->value() >= TotalColumnWidth())
        return -1;
    return TfrmLVItemViewSync::GetItemAt(X, Y);
}

void TfrmLVVTVSync::MakeVisible(int ItemIndex, bool Partial)
{
    // Scrolled into view without centring and without moving sideways.
    const int h = FVTV->horizontalScrollBar()->value();
    TfrmLVItemViewSync::MakeVisible(ItemIndex, Partial);
    FVTV->horizontalScrollBar()->setValue(h);
}

QRect TfrmLVVTVSync::GetLabelRect(int ItemIndex) const
{
    Q_UNUSED(ItemIndex);
    const int focused = FocusedItemIndex(); // the editor always opens on the focused item
    if (focused < 0)
        return {};
    QRect r = FVTV->visualRect(FModel->index(focused, 0));
    // The room the painted row takes before its text: the icon with a margin on both sides and the
    // check box if shown. It must follow the layout of paintItem(), or the editor opens beside the
    // name.
    const int iconRoom = GetSmallSystemImageList().Width() + DPIScaled(TreeTextMargin) * 2 +
                         (ShowCheckBoxes ? DPIScaled(CheckBoxSize) : 0);
    // A large row is as tall as its thumbnail, so the editor gets the height of one report row and
    // moves to the right of the picture. In the report it keeps the row's height and starts after
    // the icon.
    if (FMode == vmReportLarge) {
        r.setHeight(GetReportRowHeight());
        r.translate(std::max(ThumbnailSize, 16), 0);
    } else {
        r.setLeft(r.left() + iconRoom);
    }
    // In the view's own coordinates: below the header when it shows.
    r.translate(FVTV->viewport()->geometry().topLeft());
    // Widened first and cut at the viewport's right edge afterwards, so that the minimum width
    // cannot push the editor out of view. At 96 dpi a label starting at 24 and 120 wide grows to
    // 300 and ends at 323; in a viewport 250 wide its right edge is then set to 249.
    if (r.width() < DPIScaled(MinLabelWidth))
        r.setWidth(DPIScaled(MinLabelWidth));
    const int right = FVTV->viewport()->geometry().right();
    if (r.right() > right)
        r.setRight(right);
    return r;
}

// ---- list view ----

TfrmLVListViewSync::TfrmLVListViewSync(QListView *list, TLVSyncsModel *model)
    : TfrmLVItemViewSync(list, model), FLV(list)
{
    Q_ASSERT_X(list, "frmLVSyncs", "a list-view adapter needs a list view");
}

void TfrmLVListViewSync::SetViewMode(TLVViewMode Mode)
{
    if (Mode == vmIcon)
        FLV->setViewMode(QListView::IconMode);
    else if (Mode == vmList)
        FLV->setViewMode(QListView::ListMode);
    else
        return;
    // Items run down a column and wrap into the next, so the list grows sideways. Adjust lays them
    // out again when the view is resized. adapterOf() brings just vmList to this adapter.
    FLV->setFlow(QListView::TopToBottom);
    FLV->setWrapping(true);
    FLV->setResizeMode(QListView::Adjust);
    FLV->doItemsLayout();
}

void TfrmLVListViewSync::RepaintItem(int ItemIndex)
{
    if (ItemIndex >= 0 && ItemIndex < ItemsCount())
        FLV->update(FModel->index(ItemIndex, 0));
}

// ---- icon and thumbnail view ----

TfrmSmartViewSync::TfrmSmartViewSync(QListView *view, TLVSyncsModel *model)
    : TfrmLVItemViewSync(view, model), FSV(view)
{
    // A usable size from the start, because the delegate asks for CellSize() before SetViewMode()
    // has run. At 96 dpi it is 75 + 4 = 79 wide and 75 + 4 + 20 = 99 high.
    FCellSize =
        QSize(DPIScaled(IconCellSize + CellMargin), DPIScaled(IconCellSize + CellMargin + ThumbTextBand));
}

void TfrmSmartViewSync::SetViewMode(TLVViewMode Mode)
{
    if (Mode != vmIcon && Mode != vmThumbs)
        return;
    // The icon size is scaled with the screen, while ThumbnailSize is taken as it stands with a
    // floor of 16. At 96 dpi a thumbnail size of 128 gives cells of 132 by 152.
    const int s = Mode == vmIcon ? DPIScaled(IconCellSize) : std::max(ThumbnailSize, 16);
    FCellSize = QSize(s + DPIScaled(CellMargin), s + DPIScaled(CellMargin) + DPIScaled(ThumbTextBand));
    // The grid and the delegate's size hint both come from FCellSize and have to agree, so it is
    // set before the new layout is asked for.
    FSV->setGridSize(FCellSize);
    FSV->setIconSize(QSize(s, s));
    FSV->doItemsLayout();
}

QRect TfrmSmartViewSync::GetLabelRect(int ItemIndex) const
{
    QRect r = GetDisplayRect(ItemIndex);
    if (r.isEmpty())
        return r;
    // The editor covers the lowest band of the cell. QRect::bottom() is the last row inside, hence
    // the + 1: in a cell from 0 to 98 with a band of 25 the top becomes 74, leaving the rows 74 to
    // 98.
    r.setTop(r.bottom() + 1 - DPIScaled(LabelBand));
    return r.translated(FSV->viewport()->geometry().topLeft());
}

// ===================================================================================== manager

TfrmLVSyncsManager::TfrmLVSyncsManager(QWidget *AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("frmLVSyncsManager"));
    setFocusPolicy(Qt::StrongFocus);
    FListViewHoverTime = HoverTimerInterval;
    FModel = new TLVSyncsModel(this);
    // The model holds no texts of its own here: each cell's text is fetched through ItemText(),
    // which passes the question on to the pane.
    FModel->CellText = [this](int row, int column) { return ItemText(row, column); };
    // A column without an entry in FHeaderImages reads as -1 and gets an empty QVariant, which the
    // header shows as no picture.
    FModel->HeaderImage = [this](int column) -> QVariant {
        const int image = FHeaderImages.value(column, -1);
        return image >= 0 ? QVariant(GetSmallSystemImageList().Pixmap(image)) : QVariant();
    };
    FDelegate = new TLVSyncsDelegate(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    VirtualTree = new QTreeView(this);
    VirtualTree->setRootIsDecorated(false);
    // Lets the tree measure one row instead of all, which keeps long lists quick to lay out. It
    // relies on the delegate giving every row the same height.
    VirtualTree->setUniformRowHeights(true);
    VirtualTree->setItemsExpandable(false);
    VirtualTree->setIndentation(0);
    // The row's frame is the delegate's own: the view's would tint the cursor row over its colour.
    VirtualTree->setAllColumnsShowFocus(false);
    VirtualTree->header()->setSectionsMovable(true);
    // Column 0 carries the icon, the check box and the rename editor, and the row's geometry is
    // worked out from it, so it has to stay the leftmost one.
    VirtualTree->header()->setFirstSectionMovable(false);
    VirtualTree->header()->setStretchLastSection(false);
    VirtualTree->header()->setSectionsClickable(true);
    // The layout, the model and the delegate must exist by now, since setUpView() hands all three
    // to the view.
    setUpView(VirtualTree, "VirtualTree");

    auto tree = std::make_unique<TfrmLVVTVSync>(VirtualTree, FModel);
    FQBColumnHeaders = std::make_unique<TQBColumnHeader>(VirtualTree);
    // A borrowed pointer: the manager keeps ownership of the columns in FQBColumnHeaders. It is
    // set while the adapter still has its own type, before it moves into the base pointer.
    tree->QBColumnHeaders = FQBColumnHeaders.get();
    FVTVSync = std::move(tree);

    QHeaderView *header = VirtualTree->header();
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        // Only the user's resizes in the report mode count (the large report mode sizes column 0
        // to the view itself).
        if (!FQBColumnHeaders->IsUpdating() && FViewMode == vmReport && VirtualTree->isVisible())
            FQBColumnHeaders->DefaultColumnResized(section, newSize);
        // An open rename editor follows the width of the first column. At 96 dpi a new width of
        // 200 gives 200 - 8 - 16 = 176, and it does not shrink below 40.
        if (section == 0 && FIsEditing && FLabelEdit->isVisible() && FViewMode == vmReport)
            FLabelEdit->setFixedWidth(std::max(newSize - 2 * DPIScaled(TreeTextMargin) - DPIScaled(16), 40));
    });
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int section) {
        if (!OnLVQueryHeaderClick)
            return;
        // The signal brings no position and no button, so the position is read from the cursor
        // when the click is handled and the button is reported as the left one.
        const QPoint p = header->viewport()->mapFromGlobal(QCursor::pos());
        OnLVQueryHeaderClick(section, Qt::LeftButton,
                             shiftOf(QGuiApplication::keyboardModifiers(), Qt::NoButton), p.x(), p.y());
    });
    header->installEventFilter(this);
    header->viewport()->installEventFilter(this);

    // From here until the destructor FSyncBase points at the adapter of the view in use. The
    // forwarding methods below rely on that and do not test it for null.
    FSyncBase = FVTVSync.get();
    FCurrentListView = VirtualTree;
    VirtualTree->show();
    // There is no list adapter yet, so this stores the value for makeWinListView() to pick up.
    SetListModeIndentation(2);
    applyColorsToViews();
}

TfrmLVSyncsManager::~TfrmLVSyncsManager()
{
    delete LongPressTacker;
    LongPressTacker = nullptr;
    // The views go first: while they close they still ask the adapters and the delegate.
    const QList<QAbstractItemView *> made = views();
    // Closing widgets still send events, and the filter would hand them to a manager that is
    // already being taken down.
    for (QAbstractItemView *v : made) {
        v->removeEventFilter(this);
        v->viewport()->removeEventFilter(this);
    }
    if (FLabelEdit)
        FLabelEdit->removeEventFilter(this);
    FCurrentListView = nullptr;
    FSyncBase = nullptr;
    if (SelRectForm) {
        // The selection rectangle is moved back to the manager, otherwise it would be deleted
        // along with the viewport it sits on.
        SelRectForm->hide();
        SelRectForm->setParent(this); // it may sit on a view's viewport
    }
    // Deleted by hand because QWidget's destructor would delete the children after this class's
    // members, the adapters among them, were gone.
    qDeleteAll(made);
    VirtualTree = nullptr;
    SmartView = nullptr;
    WinListView = nullptr;
}

// Lists the views made so far, the tree first. The others are made on demand, so whatever is
// applied through this list misses a later view, and adoptLook() has to catch up on it.
QList<QAbstractItemView *> TfrmLVSyncsManager::views() const
{
    QList<QAbstractItemView *> made{VirtualTree};
    if (SmartView)
        made.append(SmartView);
    if (WinListView)
        made.append(WinListView);
    return made;
}

void TfrmLVSyncsManager::setUpView(QAbstractItemView *v, const char *name)
{
    v->setObjectName(QLatin1String(name));
    v->setModel(FModel);
    v->setItemDelegate(FDelegate);
    // Which items are selected is the pane's knowledge, asked through ItemIsSelected(). The views
    // keep nothing but the current index, and renaming goes through the manager's own editor
    // instead of the delegate's.
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this mode the scroll bar values are pixels. OffsetXY() and the tree's row geometry take
    // them as such and would be wrong with scrolling per item.
    v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->setMouseTracking(true);
    v->setDragEnabled(false);
    v->setFrameShape(QFrame::NoFrame);
    // Both are watched because mouse events of a scroll area arrive at its viewport, while key and
    // focus events arrive at the view itself.
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    layout()->addWidget(v);
    v->hide();
    // setModel() above has created the selection model, so the connection has to come after it.
    // Each view has a selection model of its own; the captured view tells which one reported the
    // change.
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, v](const QModelIndex &current, const QModelIndex &previous) {
                repaintCursorRows(v, previous, current);
                focusChangedInView(v, previous.isValid() ? previous.row() : -1,
                                   current.isValid() ? current.row() : -1);
            });
}

void TfrmLVSyncsManager::adoptLook(QAbstractItemView *v)
{
    // The report view holds every colour set on the views so far: the manager's, the theme's and
    // the skin's.
    if (VirtualTree->testAttribute(Qt::WA_SetPalette))
        v->setPalette(VirtualTree->palette());
    // The attribute is set once a font was given explicitly. Copying an inherited font would fix
    // it on the new view and stop it from following its parent's later on.
    if (VirtualTree->testAttribute(Qt::WA_SetFont))
        v->setFont(VirtualTree->font());
    // Tab leaves it for where it leaves the report view (the other pane's list), not for the end
    // of the window's chain, where a widget made late stands.
    QWidget::setTabOrder(VirtualTree, v);
    // The long press is watched on the view and its parts as on those the frame had before.
    if (LongPressTacker) {
        LongPressTacker->Watch(v);
        for (QWidget *part : v->findChildren<QWidget *>())
            LongPressTacker->Watch(part);
    }
    // Called last, so that the handler meets a view with its model, colours, font and tab position
    // in place.
    if (OnViewMade)
        OnViewMade(v);
}

// Runs on the first use of the icon or thumbnail mode. SmartView and FSVSync come into being
// together, so testing the one for null also answers for the other.
void TfrmLVSyncsManager::makeSmartView()
{
    SmartView = new QListView(this);
    SmartView->setViewMode(QListView::IconMode);
    SmartView->setUniformItemSizes(true);
    SmartView->setMovement(QListView::Static);
    SmartView->setResizeMode(QListView::Adjust);
    SmartView->setFlow(QListView::LeftToRight);
    SmartView->setWrapping(true);
    SmartView->setLayoutMode(QListView::SinglePass);
    // The adapter first: the delegate asks it for the cell size as soon as the view has a model.
    FSVSync = std::make_unique<TfrmSmartViewSync>(SmartView, FModel);
    setUpView(SmartView, "SmartView");
    adoptLook(SmartView);
}

void TfrmLVSyncsManager::makeWinListView()
{
    WinListView = new QListView(this);
    WinListView->setViewMode(QListView::ListMode);
    WinListView->setUniformItemSizes(true);
    WinListView->setMovement(QListView::Static);
    WinListView->setFlow(QListView::TopToBottom);
    WinListView->setWrapping(true);
    WinListView->setResizeMode(QListView::Adjust);
    auto list = std::make_unique<TfrmLVListViewSync>(WinListView, FModel);
    // The indentation is counted in steps of 16 scaled pixels: 2 steps are 32 pixels at 96 dpi. It
    // is handed over here because SetListModeIndentation() can reach an adapter only once it
    // exists.
    list->SetIndentation(DPIScaled(16) * FListModeIndentation);
    FLVSync = std::move(list);
    setUpView(WinListView, "WinListView");
    adoptLook(WinListView);
}

bool TfrmLVSyncsManager::IsLabelEditor(const QWidget *w) const
{
    // The first test matters while no editor has been made: a null widget would otherwise equal
    // the null FLabelEdit.
    return w && w == FLabelEdit;
}

// Made on first use and then shared by all views. It is a child of the manager, not of a view, so
// it survives a change of the view mode, which merely hides it.
QLineEdit *TfrmLVSyncsManager::LabelEditor()
{
    if (!FLabelEdit) {
        FLabelEdit = new QLineEdit(this);
        FLabelEdit->setObjectName(QStringLiteral("edLabelEdit"));
        // In the colours of the skin, as the window's controls were given them.
        ApplyThemeToControl(FLabelEdit);
        FLabelEdit->hide();
        FLabelEdit->installEventFilter(this);
        QAction *confirm = FLabelEdit->addAction(style()->standardIcon(QStyle::SP_DialogApplyButton),
                                                 QLineEdit::TrailingPosition);
        connect(confirm, &QAction::triggered, this, &TfrmLVSyncsManager::confirmEdit);
    }
    return FLabelEdit;
}

// Asking for a mode makes its view if there is none yet. The two report modes share the tree, and
// icons and thumbnails share one list view, so switching within such a pair keeps the same widget.
TfrmLVSyncBase *TfrmLVSyncsManager::adapterOf(TLVViewMode mode)
{
    switch (mode) {
    case vmReport:
    case vmReportLarge:
        return FVTVSync.get();
    case vmIcon:
    case vmThumbs:
        if (!SmartView)
            makeSmartView();
        return FSVSync.get();
    case vmList:
        if (!WinListView)
            makeWinListView();
        return FLVSync.get();
    }
    return FVTVSync.get();
}

void TfrmLVSyncsManager::SetViewMode(TLVViewMode Value)
{
    QWidget *focus = QApplication::focusWidget();
    // Noted before anything is hidden, because hiding the focused widget moves the focus
    // elsewhere. Focus in the rename editor does not count as focus of the list.
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus)) && !IsLabelEditor(focus);
    if (!LongPressTacker) {
        LongPressTacker = new TLongPressTracker(this);
        LongPressTacker->OnLongPress = [this](QWidget *) { FLongPressed = true; };
    }
    FLongPressed = false;
    // A rename ends while the old mode and view are still in force, as the editor was placed for
    // them.
    if (FIsEditing)
        EditStop();
    hideSelRect();

    // Set before the views are touched, because the delegate and the painting read FViewMode when
    // the new layout asks them for sizes.
    FViewMode = Value;
    // Read from the old adapter while it is still the current one. Each view has its own current
    // index, so the focused row has to be carried over by hand.
    const int count = FSyncBase->ItemsCount();
    const int focused = FSyncBase->FocusedItemIndex();

    auto *next = static_cast<TfrmLVItemViewSync *>(adapterOf(Value));
    QAbstractItemView *view = next->View();
    // Done before the layout, since the row heights are measured from the view's font.
    if (!GUIFont.isEmpty() && GUIFontSize > 0)
        view->setFont(QFont(GUIFont, GUIFontSize));
    // Raised while code rather than the user moves the current index. SetFocusedItemIndex()
    // further down puts back the value it finds, so the flag stays up until it is cleared here.
    FSettingFocus = true;
    // Shown and sized first, so that the view lays its items out for its real size.
    for (QWidget *other : {static_cast<QWidget *>(VirtualTree), static_cast<QWidget *>(SmartView),
                           static_cast<QWidget *>(WinListView), static_cast<QWidget *>(FLabelEdit)}) {
        if (other && other != view)
            other->hide();
    }
    view->show();
    // Applies the geometry at once instead of at the next round of the event loop. The large
    // report mode sizes column 0 from the viewport's width, which would otherwise still be the old
    // one.
    layout()->activate();
    next->SetViewMode(Value);
    next->SetItemsCount(count);
    // Switched over after the new view has its mode and its count; from here on the manager's
    // calls reach the new view.
    FSyncBase = next;
    FCurrentListView = view;
    view->setCursor(FListCursor);
    if (hadFocus)
        view->setFocus(Qt::OtherFocusReason);
    SetFocusedItemIndex(focused);
    FSettingFocus = false;
    // Comes last, when the rows have their final places. With no focused item the index is -1,
    // which MakeVisible() ignores.
    MakeVisible(FocusedItemIndex(), false);
}

int TfrmLVSyncsManager::ItemsCount() const
{
    return FSyncBase->ItemsCount();
}

void TfrmLVSyncsManager::SetItemsCount(int Value)
{
    // Row numbers remembered from the old contents may name other items now or lie past the new
    // end, so they are dropped before the count changes, and the selection rectangle with them.
    FPreviousIndexFocused = -1;
    FHotItem = -1;
    hideSelRect();
    FSettingFocus = true;
    FSyncBase->SetItemsCount(Value);
    FSettingFocus = false;
}

void TfrmLVSyncsManager::WMSetItemsCount(int wParam)
{
    SetItemsCount(wParam);
}

void TfrmLVSyncsManager::PostSetItemsCount(TfrmLVSyncsManager *manager, int count)
{
    // The call is queued and runs later in the manager's own thread, so it can be posted from a
    // worker; Qt discards it if the manager is destroyed first. The method is looked up by its
    // name at run time, so renaming WMSetItemsCount still compiles but breaks this call.
    if (manager)
        QMetaObject::invokeMethod(manager, "WMSetItemsCount", Qt::QueuedConnection, Q_ARG(int, count));
}

int TfrmLVSyncsManager::FocusedItemIndex() const
{
    return FSyncBase->FocusedItemIndex();
}

void TfrmLVSyncsManager::SetFocusedItemIndex(int Value)
{
    // The previous value is put back instead of false, so that a call from within SetViewMode()
    // does not lower the flag too early.
    const bool was = FSettingFocus;
    FSettingFocus = true;
    FSyncBase->SetFocusedItemIndex(Value);
    FSettingFocus = was;
}

QPoint TfrmLVSyncsManager::OffsetXY() const
{
    return FSyncBase->OffsetXY();
}

void TfrmLVSyncsManager::SetOffsetXY(const QPoint &Value)
{
    FSyncBase->SetOffsetXY(Value);
}

int TfrmLVSyncsManager::HeaderHeight() const
{
    // The header takes room in the plain report mode alone; the large mode uses the same tree with
    // its header hidden, and the other views have none.
    if (FSyncBase == FVTVSync.get() && FViewMode == vmReport && VirtualTree->header()->isVisible())
        return VirtualTree->header()->height();
    return 0;
}

QHeaderView *TfrmLVSyncsManager::ReportHeader() const
{
    return VirtualTree->header();
}

void TfrmLVSyncsManager::SetListCursor(Qt::CursorShape Value)
{
    // Remembered as well as applied, because SetViewMode() gives the cursor to the next view it
    // brings up.
    FListCursor = Value;
    if (FCurrentListView)
        FCurrentListView->setCursor(Value);
}

void TfrmLVSyncsManager::SetShowGridLineInReport(bool Value)
{
    FShowGridLines = Value;
    VirtualTree->viewport()->update();
}

void TfrmLVSyncsManager::SetListModeIndentation(int Value)
{
    // One step is the least allowed, as the painting takes one step off again and a smaller value
    // would push the icon out of the cell on the left.
    FListModeIndentation = std::max(Value, 1);
    if (FLVSync) {
        static_cast<TfrmLVListViewSync *>(FLVSync.get())
            ->SetIndentation(DPIScaled(16) * FListModeIndentation);
        WinListView->viewport()->update();
    }
}

void TfrmLVSyncsManager::SetColorWindowBackground(TColor Value)
{
    FColorWindowBackground = Value;
    // Makes resolvedColours() work its colours out anew. The palette's key alone would not reveal
    // that one of the manager's colour fields has changed, so a change to such a field has to
    // raise this count.
    ++FColourVersion;
    applyColorsToViews();
}

void TfrmLVSyncsManager::SetColorTexte(TColor Value)
{
    FColorTexte = Value;
    ++FColourVersion;
    applyColorsToViews();
}

void TfrmLVSyncsManager::applyColorsToViews()
{
    for (QAbstractItemView *v : views()) {
        QPalette pal = v->palette();
        // Resolved against the application's palette, because the view's own may already hold the
        // colours set by an earlier call, and a system colour would then resolve to those. A
        // colour that stays invalid leaves the palette entry as it was.
        const QColor bg = toQColor(FColorWindowBackground, QApplication::palette(v));
        const QColor fg = toQColor(FColorTexte, QApplication::palette(v));
        if (bg.isValid())
            pal.setColor(QPalette::Base, bg);
        if (fg.isValid())
            pal.setColor(QPalette::Text, fg);
        v->setPalette(pal);
    }
}

// ---- operations ----

void TfrmLVSyncsManager::BeginUpdate()
{
    FSyncBase->BeginUpdate();
}

void TfrmLVSyncsManager::EndUpdate()
{
    FSyncBase->EndUpdate();
}

void TfrmLVSyncsManager::repaintCursorRows(QAbstractItemView *View, const QModelIndex &Previous,
                                           const QModelIndex &Current)
{
    // The delegate marks every cell of the cursor row; the view repaints only the cell of each
    // index that changed, which would leave the other cells of the old row marked.
    auto *tree = qobject_cast<QTreeView *>(View);
    // The other views have one cell per item, so their own repaint of the changed index covers the
    // whole item.
    if (!tree)
        return;
    for (const QModelIndex &index : {Previous, Current}) {
        if (!index.isValid())
            continue;
        const QRect cell = tree->visualRect(index);
        if (cell.isValid())
            tree->viewport()->update(QRect(0, cell.top(), tree->viewport()->width(), cell.height()));
    }
}

void TfrmLVSyncsManager::RepaintAll()
{
    FSyncBase->RepaintAll();
}

void TfrmLVSyncsManager::LayOutRows()
{
    // Makes the view ask the delegate for its sizes again, which a mere repaint would not do.
    FSyncBase->View()->doItemsLayout();
}

void TfrmLVSyncsManager::RepaintItem(int ItemIndex)
{
    if (ItemIndex >= 0 && ItemIndex < ItemsCount())
        FSyncBase->RepaintItem(ItemIndex);
}

void TfrmLVSyncsManager::MakeVisible(int ItemIndex, bool Partial)
{
    if (ItemIndex >= 0 && ItemIndex < ItemsCount())
        FSyncBase->MakeVisible(ItemIndex, Partial);
}

QRect TfrmLVSyncsManager::GetDisplayRect(int ItemIndex) const
{
    if (ItemIndex < 0 || ItemIndex >= ItemsCount())
        return {};
    return FSyncBase->GetDisplayRect(ItemIndex);
}

QRect TfrmLVSyncsManager::GetLabelRect(int ItemIndex) const
{
    if (ItemIndex < 0 || ItemIndex >= ItemsCount())
        return {};
    return FSyncBase->GetLabelRect(ItemIndex);
}

int TfrmLVSyncsManager::GetItemAt(int X, int Y) const
{
    return FSyncBase->GetItemAt(X, Y);
}

void TfrmLVSyncsManager::SetVertOffset(int Y)
{
    FSyncBase->SetVertOffset(Y);
}

QPoint TfrmLVSyncsManager::ClientToScreen(const QPoint &P) const
{
    return FSyncBase->ClientToScreen(P);
}

QPoint TfrmLVSyncsManager::ScreenToClient(const QPoint &P) const
{
    return FSyncBase->ScreenToClient(P);
}

void TfrmLVSyncsManager::SetSortingHeaderIcon(int ColumnIndex, int aImageIndex)
{
    // At most one column carries a picture, so the old one is cleared first. A negative column or
    // image therefore just removes it. The signal makes the header ask the HeaderImage function
    // again.
    FHeaderImages.clear();
    if (ColumnIndex >= 0 && aImageIndex >= 0)
        FHeaderImages.insert(ColumnIndex, aImageIndex);
    emit FModel->headerDataChanged(Qt::Horizontal, 0, std::max(FModel->columnCount() - 1, 0));
}

// ---- item states ----

namespace
{

// The answer is false without a handler or for an index outside the list. The handler receives a
// value already set to false and can leave it alone to say no.
bool askBool(const std::function<void(int, bool &)> &handler, int index, int count)
{
    bool value = false;
    if (handler && index >= 0 && index < count)
        handler(index, value);
    return value;
}

} // namespace

bool TfrmLVSyncsManager::ItemIsSelected(int ItemIndex) const
{
    return askBool(OnQuerySelectedState, ItemIndex, ItemsCount());
}

bool TfrmLVSyncsManager::ItemIsBolded(int ItemIndex) const
{
    return askBool(OnQueryBoldedState, ItemIndex, ItemsCount());
}

bool TfrmLVSyncsManager::ItemIsFolder(int ItemIndex) const
{
    return askBool(OnQueryFolderState, ItemIndex, ItemsCount());
}

bool TfrmLVSyncsManager::ItemIsUpDir(int ItemIndex) const
{
    return askBool(OnQueryIsUpDirDotDot, ItemIndex, ItemsCount());
}

bool TfrmLVSyncsManager::ItemIsCompressed(int ItemIndex) const
{
    return askBool(OnQueryIsNTFSCompressed, ItemIndex, ItemsCount());
}

// Also serves as the source of the model's cell texts. The text stays empty when there is no
// handler, the index is out of range or the handler sets nothing.
QString TfrmLVSyncsManager::ItemText(int ItemIndex, int Column) const
{
    QString text;
    if (OnLVQueryGetText && ItemIndex >= 0 && ItemIndex < ItemsCount())
        OnLVQueryGetText(ItemIndex, Column, text);
    return text;
}

// ===================================================================================== painting

TfrmLVSyncsManager::RowColours TfrmLVSyncsManager::RowColoursOf(int row, const QAbstractItemView *view) const
{
    // The active colours also while a dialog of the window is up: the selection it asks about
    // stays in sight.
    QPalette pal = view->palette();
    pal.setCurrentColorGroup(QPalette::Active);
    const ResolvedColours &colours = resolvedColours(pal);
    const bool selected = ItemIsSelected(row);
    const bool focused = view->currentIndex().isValid() && view->currentIndex().row() == row;
    // The cursor row is filled only in the list the keys go to (the window's focus, kept while
    // a dialog is up); the other pane shows its cursor as a frame, so the two never look alike.
    const bool cursorFilled = focused && view->window()->focusWidget() == view;
    RowColours rc = rowColours(row, view, selected, cursorFilled);
    if (selected && cursorFilled) {
        // The cursor on a selected row is told apart from the other selected rows.
        const RowColours others = rowColours(row, view, true, false);
        const QColor base = colours.window.isValid() ? colours.window : pal.color(QPalette::Base);
        const MarkedColours apart = CursorApartFromSelection(base, {rc.text, rc.background}, others.background);
        rc.text = apart.text;
        rc.background = apart.background;
    }
    return rc;
}

TfrmLVSyncsManager::RowColours TfrmLVSyncsManager::rowColours(int row, const QAbstractItemView *view, bool selected,
                                                              bool cursorFilled) const
{
    QPalette pal = view->palette();
    pal.setCurrentColorGroup(QPalette::Active);
    const ResolvedColours &colours = resolvedColours(pal);
    RowColours rc;
    rc.background = colours.window;
    // The order gives the precedence: each later colour replaces the earlier one. An odd row that
    // is selected and under the cursor ends with the cursor's background, while further down its
    // text takes the selection's colour.
    if (customColours()) {
        if (view == VirtualTree && OddLine && (row & 1) && colours.odd.isValid())
            rc.background = colours.odd;
        if (selected)
            rc.background = colours.backSelection;
        if (cursorFilled)
            rc.background = colours.backFocused;
    } else if (selected || cursorFilled) {
        rc.background = pal.color(QPalette::Highlight);
    }

    if (OnLVQueryCustomColor) {
        TColor c = clNone;
        OnLVQueryCustomColor(row, c);
        // clNone means that the pane has no colour of its own for the row, and just then is the
        // compressed state asked for. Without a handler the text stays invalid and falls back to
        // the palette below.
        if (c == clNone)
            rc.text = ItemIsCompressed(row) ? colours.compressed : colours.text;
        else
            rc.text = toQColor(c, pal);
    }
    if (!rc.text.isValid())
        rc.text = pal.color(QPalette::Text);
    // A marked row gives up the colour chosen for its plain text. Here the selection goes before
    // the cursor, the other way round than for the background.
    if (customColours()) {
        if (selected)
            rc.text = colours.selection;
        else if (cursorFilled)
            rc.text = colours.focused;
    } else if (selected || cursorFilled) {
        rc.text = pal.color(QPalette::HighlightedText);
    }
    // Colours that leave the cursor row unmarked still show which list takes the keys: a tint
    // of the highlight.
    const QColor base = colours.window.isValid() ? colours.window : pal.color(QPalette::Base);
    if (cursorFilled && !selected && (!rc.background.isValid() || rc.background == base)) {
        // The desktop's highlight: the view's own may be set to the selection's colours.
        const QColor h = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        // Seven parts of the base to three of the highlight, per channel: a base of 1.0 and a
        // highlight of 0.2 give 0.7 + 0.06 = 0.76.
        rc.background = QColor::fromRgbF(base.redF() * 0.7f + h.redF() * 0.3f, base.greenF() * 0.7f + h.greenF() * 0.3f,
                                         base.blueF() * 0.7f + h.blueF() * 0.3f);
    }
    // The text colour has to be final by now, as the contrast is measured against it. Rows in the
    // plain window colour are left alone, so the fill stays even across the list.
    if (rc.background.isValid() && rc.background != base)
        rc.background = readableBehind(rc.text, rc.background);
    // A selected row, and the cursor on one, stand out from the plain rows whatever colours
    // the skin or the user gave (a selection colour of the window's own leaves it unmarked).
    if (selected) {
        const MarkedColours marked = StandingOut(base, rc.text, rc.background);
        rc.text = marked.text;
        rc.background = marked.background;
    }
    return rc;
}

void TfrmLVSyncsManager::paintItem(QPainter *painter, const QStyleOptionViewItem &option, int row, int column,
                                   QAbstractItemView *view)
{
    if (row < 0 || row >= ItemsCount())
        return;
    // Comes before the questions about the row's state, so that the pane can prepare the row
    // first. It is called for every painted cell, thus several times per row in the report.
    if (OnLVQueryInitItem)
        OnLVQueryInitItem(row);
    const QRect cell = option.rect;
    const bool selected = ItemIsSelected(row);
    const bool focused = view->currentIndex().isValid() && view->currentIndex().row() == row;
    const bool keysHere = view->window()->focusWidget() == view;
    const bool isTree = view == VirtualTree;
    const bool upDir = ItemIsUpDir(row);
    QPalette pal = view->palette();
    pal.setCurrentColorGroup(QPalette::Active);

    painter->save();
    // Keeps icons, text and thumbnails out of the neighbouring cells. It also cuts the row-wide
    // focus frame drawn at the end down to this cell's share.
    painter->setClipRect(cell);

    // 1. Background (the view has already filled the base colour); 2. text colour.
    const RowColours rc = RowColoursOf(row, view);
    const QColor background = rc.background;
    QColor text = rc.text;
    if (background.isValid() && background != pal.color(QPalette::Base))
        painter->fillRect(cell, background);
    // 3. Font.
    QFont font = view->font();
    // Bold is toggled rather than set, so such a row differs from the others even when the list's
    // font is bold. SelectedBold toggles again: a bolded row that is selected comes back to the
    // list's normal weight.
    if (ItemIsBolded(row))
        font.setBold(!font.bold());
    if (UnderlineFolders && ItemIsFolder(row))
        font.setUnderline(true);
    if (customColours() && selected && SelectedBold)
        font.setBold(!font.bold());
    painter->setFont(font);
    painter->setPen(text);
    const QFontMetrics fm(font);

    const int checkRoom =
        (ShowCheckBoxes && (FViewMode == vmReport || FViewMode == vmList)) ? DPIScaled(CheckBoxSize) + 2 : 0;
    const bool firstColumn = column == 0;
    switch (FViewMode) {
    case vmReport: {
        QRect area = cell.adjusted(DPIScaled(TreeTextMargin), 0, -DPIScaled(TreeTextMargin), 0);
        if (firstColumn) {
            // At 96 dpi with 16 pixel icons and check boxes on, a cell starting at 0 has its icon
            // at 4 + 18 = 22 and its text at 22 + 16 + 4 = 42. GetLabelRect() has to follow this
            // when it changes.
            area.setLeft(area.left() + checkRoom);
            const int iconSize = GetSmallSystemImageList().Width();
            drawIcon(painter, row,
                     QRect(area.left(), cell.top() + (cell.height() - iconSize) / 2, iconSize, iconSize),
                     GetSmallSystemImageList());
            area.setLeft(area.left() + iconSize + DPIScaled(TreeTextMargin));
        }
        const Qt::Alignment align = FModel->Columns().value(column).Alignment;
        const QString s = elided(fm, ItemText(row, column), area.width());
        painter->drawText(area, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, s);
        if (FShowGridLines) {
            painter->setPen(pal.color(QPalette::Mid));
            // Each cell draws its bottom and right edge alone; the neighbours supply the other
            // two, so no line is drawn twice.
            painter->drawLine(cell.bottomLeft(), cell.bottomRight());
            painter->drawLine(cell.topRight(), cell.bottomRight());
            painter->setPen(text);
        }
        break;
    }
    case vmReportLarge: {
        // The same expression as the row height in the delegate's sizeHint(), so the square
        // picture fills the row exactly. The two have to change together.
        const int t = std::max(ThumbnailSize, 16);
        const QRect thumb(cell.left(), cell.top(), t, t);
        drawThumbnail(painter, row, thumb);
        QRect area = cell.adjusted(t + DPIScaled(TreeTextMargin), DPIScaled(2), -DPIScaled(TreeTextMargin),
                                   -DPIScaled(2));
        QString tip;
        if (OnLVQueryGetTooltip)
            OnLVQueryGetTooltip(row, tip);
        // With no text from the pane, the details are put together from the columns, one "Title:
        // value" line for each shown column that has both a title and a value.
        if (tip.isEmpty()) {
            QStringList lines;
            for (int c = 0; c < FModel->columnCount(); ++c) {
                const QString title = FModel->Columns().value(c).Title;
                if (title.isEmpty() || !columnShownInReport(c))
                    continue;
                const QString v = ItemText(row, c);
                if (!v.isEmpty())
                    lines << FModel->Columns().value(c).Title + QStringLiteral(": ") + paintableText(v, 512);
            }
            tip = lines.join(u'\n');
        }
        drawWrapped(painter, area, tip, Qt::AlignLeft | Qt::AlignTop, fm);
        break;
    }
    case vmIcon: {
        TQBImageList &images = GetExtraLargeSystemImageList();
        const int size = std::min(images.Width(), cell.width());
        drawIcon(painter, row,
                 QRect(cell.left() + (cell.width() - size) / 2, cell.top() + DPIScaled(6), size, size),
                 images);
        // The name gets what is left under the icon. At 96 dpi a 48 pixel icon in a cell 99 high
        // puts the text at 6 + 48 + 6 = 60 and leaves 98 - 60 = 38 pixels for its lines.
        const QRect area(cell.left() + 2, cell.top() + size + DPIScaled(12), cell.width() - 4,
                         cell.bottom() - (cell.top() + size + DPIScaled(12)));
        drawWrapped(painter, area, paintableText(ItemText(row, 0), 1024), Qt::AlignHCenter | Qt::AlignTop,
                    fm);
        break;
    }
    case vmThumbs: {
        const QRect band(cell.left() + 2, cell.bottom() + 1 - DPIScaled(ThumbTextBand), cell.width() - 4,
                         DPIScaled(ThumbTextBand));
        // In a cell of 132 by 152 at 96 dpi the text band starts at 132, and the picture gets 128
        // by 128 from (2, 2), which is just the thumbnail size the cell was made for.
        const QRect thumb(cell.left() + DPIScaled(CellMargin) / 2, cell.top() + DPIScaled(CellMargin) / 2,
                          cell.width() - DPIScaled(CellMargin),
                          band.top() - cell.top() - DPIScaled(CellMargin));
        drawThumbnail(painter, row, thumb);
        painter->drawText(band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                          elided(fm, ItemText(row, 0), band.width()));
        break;
    }
    case vmList: {
        // One step of indentation is taken off again, so at 96 dpi a setting of 1 puts the icon 2
        // pixels from the cell's edge and a setting of 2 puts it at 32 - 16 + 2 = 18.
        QRect area = cell.adjusted(DPIScaled(16) * FListModeIndentation - DPIScaled(16) + 2, 0, -2, 0);
        const int iconSize = GetSmallSystemImageList().Width();
        drawIcon(painter, row,
                 QRect(area.left(), cell.top() + (cell.height() - iconSize) / 2, iconSize, iconSize),
                 GetSmallSystemImageList());
        area.setLeft(area.left() + iconSize + 4);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          elided(fm, ItemText(row, 0), area.width()));
        break;
    }
    }

    // 6. Check boxes.
    if (ShowCheckBoxes && !upDir && (column == 0 || !isTree)) {
        // A box shows on selected rows and on the row under the pointer. While the marquee is up
        // the pointer's row gets none, in step with ItemUnderCheckBox(), which then finds no box
        // either.
        const bool hot = row == FHotItem && !MarqueeShown();
        if (selected || hot) {
            QStyleOptionViewItem box;
            box.initFrom(view);
            box.rect = CheckBoxRectIn(cell, row);
            box.state = QStyle::State_Enabled | (selected ? QStyle::State_On : QStyle::State_Off);
            view->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, view);
        }
    }

    // 7. Focus rectangle over the whole row (the tree: its total column width); the frame of the
    // cursor of a list the keys do not go to.
    const QRect rowRect = isTree ? QRect(-view->horizontalScrollBar()->value(), cell.top(),
                                         VirtualTree->header()->length(), cell.height())
                                 : cell;
    if (focused && view->hasFocus()) {
        // A frame of the row's own text colour: the style's focus frame also tints the row, which
        // took back what sets the cursor on a selected row apart from the other selected rows.
        painter->setPen(QPen(text, 1));
        painter->setBrush(Qt::NoBrush);
        // A one pixel pen draws the right and bottom edges just outside the rectangle, hence the -
        // 1. In the tree every cell draws its clipped part, so a complete frame needs all cells of
        // the row repainted, which repaintCursorRows() sees to.
        painter->drawRect(rowRect.adjusted(0, 0, -1, -1));
    } else if (focused && !keysHere) {
        painter->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rowRect.adjusted(0, 0, -1, -1));
    }
    // The painter is given back its own clip, font and pen before the pane draws its marks, so
    // nothing set above reaches the handler.
    painter->restore();

    // 8. The pane's own marks.
    if (OnQueryAfterNodePaint)
        OnQueryAfterNodePaint(row, painter, cell, column);
}

const TfrmLVSyncsManager::ResolvedColours &TfrmLVSyncsManager::resolvedColours(const QPalette &pal) const
{
    // The manager's colours as painted, worked out once per palette and colour change rather
    // than for every cell.
    if (FResolved.paletteKey != pal.cacheKey() || FResolved.version != FColourVersion) {
        // The result is a reference to the one cached set, so a later call with another palette
        // overwrites what an earlier caller still holds. Colours other than the window's may be
        // invalid, and callers have to allow for that.
        FResolved.paletteKey = pal.cacheKey();
        FResolved.version = FColourVersion;
        FResolved.window = toQColor(FColorWindowBackground, pal);
        if (!FResolved.window.isValid())
            FResolved.window = pal.color(QPalette::Base);
        FResolved.odd = toQColor(FColorOdd, pal);
        FResolved.backSelection = toQColor(FColorBackgrSelection, pal);
        FResolved.backFocused = toQColor(FColorCurrBckGrTexte, pal);
        FResolved.text = toQColor(FColorTexte, pal);
        FResolved.compressed = toQColor(FColorCompressed, pal);
        FResolved.selection = toQColor(FColorSelection, pal);
        FResolved.focused = toQColor(FColorCurrTexte, pal);
    }
    return FResolved;
}

const QPixmap &TfrmLVSyncsManager::iconPixmap(const TQBImageList &images, int index) const
{
    // The system lists keep an index's picture for the life of the process: each one is made
    // a pixmap once, not on every paint.
    const quint64 key = (quint64(quint32(images.Width())) << 32) | quint32(index);
    auto it = FIconPixmaps.find(key);
    if (it == FIconPixmaps.end())
        it = FIconPixmaps.insert(key, images.Pixmap(index));
    return *it;
}

void TfrmLVSyncsManager::drawIcon(QPainter *painter, int row, const QRect &rect,
                                  const TQBImageList &images) const
{
    if (!OnLVQueryImageIndex)
        return;
    bool ghosted = false;
    int image = -1;
    // The pane is asked twice through the same handler: with false for the icon and whether it is
    // ghosted, and with true for the overlay. An index left at -1 means there is none.
    OnLVQueryImageIndex(row, 0, false, ghosted, image);
    if (image >= 0) {
        const qreal opacity = painter->opacity();
        if (ghosted)
            painter->setOpacity(opacity * 0.5);
        painter->drawPixmap(rect, iconPixmap(images, image));
        painter->setOpacity(opacity);
    }
    bool dummy = false;
    int overlay = -1;
    OnLVQueryImageIndex(row, 0, true, dummy, overlay);
    // An overlay is a slot (a link, a share, ...) whose emblem marks the icon's lower-left quarter.
    const QString emblem = overlay >= 0 ? OverlaySlotIconName(overlay) : QString();
    if (!emblem.isEmpty()) {
        // The emblem has half the icon's height: in a 16 pixel icon it is 8 by 8 and starts 8
        // pixels down at the left edge. The opacity is restored by then, so a ghosted icon keeps a
        // full-strength emblem.
        const int side = std::max(1, rect.height() / 2);
        painter->drawPixmap(QRect(rect.left(), rect.bottom() + 1 - side, side, side), emblemPixmap(emblem, side));
    }
}

const QPixmap &TfrmLVSyncsManager::emblemPixmap(const QString &name, int side) const
{
    IconRegistry &registry = IconRegistry::instance();
    const int index = registry.indexOfIconNames({name});
    // Kept beside the system lists' pictures, marked apart by the top bit.
    const quint64 key = (quint64(1) << 63) | (quint64(quint32(side)) << 32) | quint32(index);
    auto it = FIconPixmaps.find(key);
    if (it == FIconPixmaps.end())
        it = FIconPixmaps.insert(key, registry.pixmap(index, side));
    return *it;
}

void TfrmLVSyncsManager::drawThumbnail(QPainter *painter, int row, const QRect &rect) const
{
    if (OnLVQueryThumbnail) {
        painter->save();
        // Intersected with the cell's clip, not put in its place, so a picture larger than its
        // frame stays inside both.
        painter->setClipRect(rect, Qt::IntersectClip);
        OnLVQueryThumbnail(row, rect, painter);
        painter->restore();
    }
    const TQBImageList &small = GetSmallSystemImageList();
    const int s = small.Width();
    // The small icon sits in the upper right corner over the picture, 3 scaled pixels from both
    // edges. In a picture 128 wide a 16 pixel icon starts at 128 - 3 - 16 = 109.
    drawIcon(painter, row, QRect(rect.right() + 1 - DPIScaled(3) - s, rect.top() + DPIScaled(3), s, s),
             small);
}

void TfrmLVSyncsManager::drawWrapped(QPainter *painter, const QRect &area, const QString &text,
                                     Qt::Alignment align, const QFontMetrics &fm) const
{
    // Word-wrapped lines, each "\n" starting a new one; the last line that fits ends with an
    // ellipsis when text remains.
    const int lineHeight = std::max(fm.lineSpacing(), 1);
    // At least one line is shown, even in an area lower than a line. With 38 pixels and a line
    // spacing of 15 there is room for two.
    const int maxLines = std::max(1, area.height() / lineHeight);
    QStringList shown;
    const QStringList paragraphs = text.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size() && shown.size() < maxLines; ++p) {
        const QString &para = paragraphs[p];
        QTextLayout layout(para, painter->font());
        QTextOption opt(align);
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            // The last line that fits takes everything left in its paragraph and is cut with an
            // ellipsis if text remains there or in a later paragraph.
            if (shown.size() == maxLines - 1) {
                const bool more =
                    line.textStart() + line.textLength() < para.size() || p + 1 < paragraphs.size();
                const QString rest = para.mid(line.textStart());
                // The ellipsis is appended before eliding, because the rest may fit by itself
                // while further paragraphs are dropped. With room for two lines, "Name: a", "Size:
                // b" and "Type: c" end in "Size: b …".
                shown << (more ? fm.elidedText(rest + QStringLiteral(" \u2026"), Qt::ElideRight, area.width())
                               : rest.trimmed());
                break;
            }
            shown << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    int y = area.top();
    for (const QString &line : std::as_const(shown)) {
        painter->drawText(QRect(area.left(), y, area.width(), lineHeight),
                          int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                          line);
        y += lineHeight;
    }
}

// Asks the column records and not the header, because the large report mode, which needs the
// answer, has hidden all sections but the first.
bool TfrmLVSyncsManager::columnShownInReport(int column) const
{
    TQBColumnHeader *cols = FQBColumnHeaders.get();
    if (cols->IsDefaultColumns)
        return cols->DefaultColumnShown(column);
    const PColumnItem item = cols->ColumnItem(column);
    return item && !(item->Flag & ColumnStateHidden);
}

// Used for painting and for hit testing alike, so the box that is drawn is the one that is
// clicked. Rows of the report and the list centre it, a 16 pixel box in a row of 20 starting 2
// down; the modes with tall cells put it in the top left corner.
QRect TfrmLVSyncsManager::CheckBoxRectIn(const QRect &itemRect, int row) const
{
    Q_UNUSED(row);
    const int s = DPIScaled(CheckBoxSize);
    int left = itemRect.left() + 1;
    if (FViewMode == vmReport)
        left = itemRect.left() + DPIScaled(TreeTextMargin) - 2;
    const int top = (FViewMode == vmIcon || FViewMode == vmThumbs || FViewMode == vmReportLarge)
                        ? itemRect.top() + 2
                        : itemRect.top() + (itemRect.height() - s) / 2;
    return {left, top, s, s};
}

QRect TfrmLVSyncsManager::CheckBoxRect(int ItemIndex) const
{
    const QRect r = GetDisplayRect(ItemIndex);
    return r.isEmpty() ? QRect() : CheckBoxRectIn(r, ItemIndex);
}

int TfrmLVSyncsManager::ItemUnderCheckBox(const QPoint &viewportPos) const
{
    if (MarqueeShown())
        return -1;
    const int item = GetItemAt(viewportPos.x(), viewportPos.y());
    if (item < 0)
        return -1;
    // The position is in viewport coordinates, as is the box. A point on the item but beside its
    // box gives -1 like a point on no item.
    return CheckBoxRect(item).contains(viewportPos) ? item : -1;
}

} // namespace qb
