// SPDX-License-Identifier: GPL-3.0-or-later
// The folder compare frame.
#include "frmDiff/frmDiffDir.h"

#include "common/QuillbarrowSetting.h"
#include "common/ToolBarOverflow.h"
#include "common/clsQBImageList.h"
#include "common/libFileFolderFcts.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "frmDiff/DiffPathInput.h"
#include "frmDiff/frmComparisonProgress.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>
#include <unordered_set>
#include <memory>
#include <unordered_map>

namespace qb {

// Shows two folders side by side as paired trees, runs their comparison on a worker thread and
// lets the user mark, inspect and walk the differences. A run starts in DoCompare, ends in
// OnCompareTerminated and hands its FolderComparison to m_result, from which populate sorts,
// counts and filters the pairs into two models. Both models hold raw pointers into that one result
// and share its row numbers and child lists, so rows must be dropped before the result goes.
// Scrolling, folding, selection and focus are mirrored between the trees through signals, with
// m_focused as the common current pair.
static const CatalogueTexts frmDiffDirTexts{
    {"QBDiffErrLeftPath", "The left folder is invalid or not supported"},
    {"QBDiffErrRightPath", "The right folder is invalid or not supported"},
    {"QBDiffErrFolderUnreadable", "The folder cannot be read:\r\n%s"},
    {"QBDiffStatusIdentical", "Identical"},
    {"QBDiffStatusMissLeft", "Missing on the left side"},
    {"QBDiffStatusMissRight", "Missing on the right side"},
    {"QBDiffStatusDifferentContent", "Different content"},
    {"QBDiffStatusDifferentSize", "Different size"},
    {"QBDiffStatusDifferentDate", "Different date"},
    {"QBDiffStatusDifferentCase", "Different case"},
    {"QBDiffStatusComparisonIgnored", "Content comparison ignored"},
    {"QBDiffStatusUnreadable", "Content could not be read"},
    {"QBDiffStatusDifferentKind", "Different kind of item"},
    {"QBDiffKindFifo", "<pipe>"},
    {"QBDiffKindSocket", "<socket>"},
    {"QBDiffKindDevice", "<device>"},
    {"QBDiffStatusUnkErr", "Left and/or right unreadable"},
    {"QBListConfirmDeletion", "Are you sure you want to delete?"},
    {"QBDiffSyncDeleteFolder", "%s: the folder and the %d item(s) in it"},
    {"QBDiffSyncDeleteEmptyFolder", "%s: an empty folder"},
    {"QBDiffSyncDeleteHidden", ", %d of them hidden"},
    {"QBDiffSyncDeleteMasked", ", %d of them outside the masks"},
    {"QBListStats", "%s items (%s folders, %s files [%s])"},
    {"QBDiffSelectLeftFolder", "Select folder A (left)"},
    {"QBDiffSelectRightFolder", "Select folder B (Right)"},
    {"frmDiffDirItemName", "Item Name"},
    {"frmDiffDirSize", "Size"},
    {"frmDiffDirDate", "Date"},
    {"frmDiffDirMarkCopyLTR", "Mark for copy left to right"},
    {"frmDiffDirMarkCopyRTL", "Mark for copy right to left"},
    {"frmDiffDirMarkMoveLTR", "Mark for move left to right"},
    {"frmDiffDirMarkMoveRTL", "Mark for move right to left"},
    {"frmDiffDirMarkNone", "Mark as nothing to do"},
    {"frmDiffDirDelLeft", "Suppress from left"},
    {"frmDiffDirDelRight", "Suppress from right"},
    {"frmDiffDirDelBoth", "Suppress from both sides"},
    {"frmDiffDirCompare", "Compare files"},
    {"frmDiffDirQuickViewLeft", "Quick view left file"},
    {"frmDiffDirQuickViewRight", "Quick view right file"},
    {"frmDiffDirEditLeft", "Edit left file"},
    {"frmDiffDirEditRight", "Edit right file"},
    {"frmDiffDirSynchronize", "Synchronize"},
    {"frmDiffDirIgnoreNameCase", "Ignore name case"},
    {"frmDiffDirRecursive", "Recursive"},
    {"frmDiffDirIgnoreDate", "Ignore date"},
    {"frmDiffDirIgnoreContent", "Ignore content"},
    {"frmDiffDirIgnoreReparse", "Ignore links"},
    {"frmDiffDirIgnoreHardLinks", "Ignore hard links"},
    {"frmDiffDirIgnoreOnlineOnly", "Ignore online-only files"},
    {"frmDiffDirShowDiffOnBoth", "Show differences on both sides"},
    {"frmDiffDirShowDiffOnLeft", "Show items only on the left"},
    {"frmDiffDirShowDiffOnRight", "Show items only on the right"},
    {"frmDiffDirShowSimilar", "Show identical items"},
    {"frmDiffDirMask", "Mask:"},
    {"frmDiffDirMaskExclude", "Exclusion mask:"},
    {"frmDiffDirCompareOptions", "Compare options"},
    {"frmDiffDirResultDisplay", "Result display"},
};

namespace {

// Fills the %s marks from left to right, one argument each: "%s items (%s folders, %s files [%s])"
// with 12, 2, 10 and a size gives "12 items (2 folders, 10 files [size])". Arguments beyond the
// last mark are dropped, and marks beyond the last argument stay in the text.
QString fmtS(QString format, const QStringList &args)
{
    for (const QString &a : args) {
        const qsizetype at = format.indexOf(QLatin1String("%s"));
        if (at < 0)
            break;
        format.replace(at, 2, a);
    }
    return format;
}

// Shared by the right tree's fixed status column and the left margin of its path edit, so that the
// two stay aligned.
constexpr int StatusColumnWidth = 22;

QString byteSize(qint64 value)
{
    return FormatByteSize(255, double(value)); // the automatic unit
}

// Picks white or black text by the sum of the three channels, which runs from 0 to 765. The
// default 0xFFBBBB gives 255 + 187 + 187 = 629 and so black text; 0x1E64C8 gives 30 + 100 + 200 =
// 330 and so white.
QColor dirTextOn(const QColor &c)
{
    return c.red() + c.green() + c.blue() <= 384 ? QColor(Qt::white) : QColor(Qt::black);
}

// One status image: a page (file) or a folder in the colour of the state with its sign, an arrow
// for a copy (thin) or a move (thick), a cross on the side of a deletion, a question mark for an
// unreadable pair. Built-in, so the images read the same under every skin.
QPixmap drawStatusImage(int index)
{
    // The coordinates below are all laid out for a square of 16, so another size means redrawing
    // the shapes too.
    const int size = 16;
    QPixmap pm(size, size);
    // A new pixmap holds undefined pixels; without this fill the area around the shape would show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    auto sign = [&](const QString &text, const QColor &colour) {
        QFont f = g.font();
        f.setPixelSize(11);
        f.setBold(true);
        g.setFont(f);
        g.setPen(colour);
        g.drawText(QRect(0, 1, size, size - 1), Qt::AlignCenter, text);
    };
    auto arrow = [&](bool toRight, bool thick) {
        QPen pen(QColor(0x1E, 0x64, 0xC8), thick ? 3.0 : 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        g.setPen(pen);
        // The left arrow is the right one mirrored in a width of 16: tip 14 becomes 2, and the
        // start of the head at 9 becomes 7.
        const qreal tip = toRight ? 14 : 2, tail = toRight ? 2 : 14, back = toRight ? 9 : 7;
        g.drawLine(QPointF(tail, 8), QPointF(tip, 8));
        g.drawLine(QPointF(back, 3.5), QPointF(tip, 8));
        g.drawLine(QPointF(back, 12.5), QPointF(tip, 8));
    };
    // A cross is 6 wide, so cross(1) covers 1 to 7 in the left half and cross(9) covers 9 to 15 in
    // the right half. Drawing both therefore reads as a deletion on both sides.
    auto cross = [&](qreal x0) {
        QPen pen(QColor(0xD0, 0x20, 0x20), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        g.setPen(pen);
        g.drawLine(QPointF(x0, 4), QPointF(x0 + 6, 12));
        g.drawLine(QPointF(x0 + 6, 4), QPointF(x0, 12));
    };
    // The numbers are those returned by StatusImageIndex; the two must change together. Marks and
    // the unreadable state return here, and only the plain states 0 to 7 go on to the page and
    // folder drawing.
    switch (index) {
    case 8: arrow(true, false); return pm;
    case 9: arrow(false, false); return pm;
    case 10: arrow(true, true); return pm;
    case 11: arrow(false, true); return pm;
    case 17: cross(1); return pm;
    case 18: cross(9); return pm;
    case 20: cross(1); cross(9); return pm;
    case 19: sign(QStringLiteral("?"), QColor(0x80, 0x80, 0x80)); return pm;
    default: break;
    }
    // An index without an image gives a fully transparent pixmap, and the tables below are never
    // read with a negative index.
    if (index < 0 || index > 7)
        return pm;
    // Both tables are indexed by index % 4, in the order modified, left only, right only,
    // identical. Index 6 is a folder (6 >= 4) found only on the right (6 % 4 = 2), drawn green
    // with a right arrow.
    static const QColor fills[] = {QColor(0xE8, 0x9A, 0x1A), QColor(0xD0, 0x40, 0x40), QColor(0x3A, 0x9A, 0x3A),
                                   QColor(0x90, 0x98, 0xA0)};
    static const char16_t *signs[] = {u"\u2260", u"\u2190", u"\u2192", u"="};
    const QColor fill = fills[index % 4];
    g.setPen(QPen(fill.darker(150), 1));
    g.setBrush(fill);
    if (index >= 4) {
        QPainterPath folder;
        folder.moveTo(1.5, 3.5);
        folder.lineTo(6, 3.5);
        folder.lineTo(7.5, 5);
        folder.lineTo(14.5, 5);
        folder.lineTo(14.5, 13.5);
        folder.lineTo(1.5, 13.5);
        folder.closeSubpath();
        g.drawPath(folder);
    } else {
        g.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1.5, 1.5);
    }
    sign(QString::fromUtf16(signs[index % 4]), Qt::white);
    return pm;
}

// A system icon drawn faded, for the side of a pair that has no entry.
QPixmap faded(const QPixmap &pm)
{
    QPixmap out(pm.size());
    // The ratio has to be set before the painter opens. On a screen with ratio 2 the copy then has
    // the same logical size as the source, and the icon is drawn pixel for pixel instead of
    // covering the wrong area.
    out.setDevicePixelRatio(pm.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter g(&out);
    g.setOpacity(0.35);
    g.drawPixmap(0, 0, pm);
    return out;
}

} // namespace

// The rows of one tree: the visible pairs, folders first, then by name.
class DiffDirTreeModel : public QAbstractItemModel
{
public:
    DiffDirTreeModel(TFrameDiffDir *frame, int side) : QAbstractItemModel(frame), m_frame(frame), m_side(side) {}
    void reset()
    {
        // The reset makes the view forget its indexes, which carry raw pair pointers. Callers
        // change roots and shownChildren first and reset afterwards, so the view reads the new
        // lists when it comes back.
        beginResetModel();
        endResetModel();
    }
    // The visible top-level pairs. The pointers are borrowed from the frame's comparison result
    // and are valid only as long as it is.
    std::vector<TFolderDiffItem *> roots;
    // The visible children of each folder pair that has any, in row order (shared by both trees).
    using ShownChildren = std::unordered_map<const TFolderDiffItem *, std::vector<TFolderDiffItem *>>;
    // The frame replaces the second model's map with the first one's, so filling or clearing it
    // through either model serves both trees.
    std::shared_ptr<ShownChildren> shownChildren = std::make_shared<ShownChildren>();

    // Whether the row's pair has an entry on this tree's side (a Boolean).
    static constexpr int EntryPresentRole = Qt::UserRole + 1;

    // Each index made by this model carries its pair as internal pointer. An invalid index gives
    // null, which childrenOf takes as the root of the tree.
    TFolderDiffItem *pairAt(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<TFolderDiffItem *>(index.internalPointer()) : nullptr;
    }
    // A folder without visible children has no entry in the map, so a shared empty list is
    // returned for it. The list is static because the function returns a reference.
    const std::vector<TFolderDiffItem *> &childrenOf(const TFolderDiffItem *p) const
    {
        static const std::vector<TFolderDiffItem *> none;
        if (!p)
            return roots;
        const auto it = shownChildren->find(p);
        return it == shownChildren->end() ? none : it->second;
    }
    // Turns a pair into this tree's index without a search, from the row number SetItemsVisibility
    // stored. A hidden pair gives an invalid index, as its rowInParent is left over from an
    // earlier pass or was never set.
    QModelIndex indexOfPair(TFolderDiffItem *p, int column = 0) const
    {
        return p && p->IsVisible ? createIndex(p->rowInParent, column, p) : QModelIndex();
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        const auto &list = childrenOf(pairAt(parent));
        if (row < 0 || size_t(row) >= list.size() || column < 0 || column >= columnCount())
            return {};
        return createIndex(row, column, list[size_t(row)]);
    }
    // Parents are reported in column 0, as rowCount gives children to that column alone. The row
    // must be the one index() would use for the same pair, otherwise the view would treat one
    // folder as two different items.
    QModelIndex parent(const QModelIndex &child) const override
    {
        const TFolderDiffItem *p = pairAt(child);
        if (!p || !p->ParentItem)
            return {};
        return createIndex(p->ParentItem->rowInParent, 0, p->ParentItem);
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(childrenOf(pairAt(parent)).size());
    }
    // The left tree has name, size and date; the right one has the status column in front of them.
    int columnCount(const QModelIndex & = {}) const override { return m_side == 1 ? 3 : 4; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Shifting the left tree's sections by one gives both trees the same numbering: 0 status,
        // 1 name, 2 size, 3 date. Left section 0 thus becomes 1, the name.
        const int c = m_side == 1 ? section + 1 : section;
        switch (c) {
        case 0: return QString();
        case 1: return qbText("frmDiffDirItemName");
        case 2: return qbText("frmDiffDirSize");
        default: return qbText("frmDiffDirDate");
        }
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TFolderDiffItem *p = pairAt(index);
        if (!p)
            return {};
        const int c = m_side == 1 ? index.column() + 1 : index.column();
        // Null when the pair has no entry on this side; the cases below must allow for it.
        const TFolderItem *e = m_side == 1 ? p->FolderItem1 : p->FolderItem2;
        switch (role) {
        case Qt::DecorationRole:
            // The status comes from the pair alone, so it follows a new mark as soon as the
            // viewport is repainted.
            if (c == 0)
                return statusPixmap(TFrameDiffDir::StatusImageIndex(*p));
            if (c == 1)
                return nameIcon(const_cast<TFolderDiffItem &>(*p), e != nullptr);
            return {};
        case Qt::DisplayRole:
            if (c == 0)
                return {};
            // The side without an entry still shows the name of the pair, so that both halves of a
            // row can be read together. Its size, date and tool tip stay empty.
            if (c == 1)
                return displayFileName(e ? e->Name() : p->DisplayName().toString());
            if (!e)
                return {};
            if (c == 2) {
                if (isSpecialKind(e->Kind))
                    return kindText(e->Kind);
                return e->IsFolder ? QVariant() : QVariant(byteSize(e->Size));
            }
            // ModDate counts steps of 100 nanoseconds, and the constant is its value at the start
            // of 1970. Subtracting it and dividing by 10000 leaves milliseconds: a ModDate
            // 10,000,000 above the constant gives 1000 ms, one second into 1970.
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64((e->ModDate - 116444736000000000ULL) / 10000)),
                                      QLocale::ShortFormat);
        case Qt::TextAlignmentRole:
            return c >= 2 ? int(Qt::AlignRight | Qt::AlignVCenter) : c == 0 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            return background(*p);
        case Qt::ForegroundRole: {
            const QVariant bg = background(*p);
            // Only a solid fill needs its own text colour. Over the hatched pattern of a missing
            // side, and without a background, the colour of the tree's palette holds.
            if (bg.isValid() && bg.value<QBrush>().style() == Qt::SolidPattern)
                return QBrush(dirTextOn(bg.value<QBrush>().color()));
            return {};
        }
        case Qt::ToolTipRole:
            return e ? displayFileName(e->AbsolutePath()) : QString();
        case EntryPresentRole:
            return e != nullptr;
        default:
            return {};
        }
    }

private:
    // What a pipe, socket or device shows in place of a size.
    static QString kindText(ItemKind kind)
    {
        switch (kind) {
        case ItemKind::Fifo:
            return qbText("QBDiffKindFifo");
        case ItemKind::Socket:
            return qbText("QBDiffKindSocket");
        default:
            return qbText("QBDiffKindDevice");
        }
    }
    // Each image is drawn on first use and then kept for both trees, since this is called for
    // every status cell that is painted.
    static QPixmap statusPixmap(int index)
    {
        static QHash<int, QPixmap> images;
        auto it = images.find(index);
        if (it == images.end())
            it = images.insert(index, drawStatusImage(index));
        return *it;
    }
    // The icon of the entry's kind, fetched once per pair; faded on the side without an entry.
    static QPixmap nameIcon(TFolderDiffItem &p, bool present)
    {
        // A negative IconIndex means the icon has not been looked up yet. The result is stored in
        // the pair, which both trees share, and this is why data() casts its const away.
        if (p.IconIndex < 0) {
            const QString name = p.DisplayName().toString();
            // Only the last extension counts: "a.tar.gz" is looked up as ".gz". With dot <= 0
            // there is none, so "notes" and ".profile" both get the icon for an empty extension,
            // as folders do.
            const qsizetype dot = name.lastIndexOf(u'.');
            p.IconIndex = GetSysIconIndexOfExt(p.IsFolder || dot <= 0 ? QString() : name.mid(dot), false,
                                               p.IsFolder ? 0x10 : 0);
        }
        const QPixmap pm = GetSmallSystemImageList().Pixmap(p.IconIndex);
        if (present)
            return pm;
        // Keyed by icon index and not by pair, so a thousand missing files of one type share one
        // faded copy.
        static QHash<int, QPixmap> fadedIcons;
        auto it = fadedIcons.find(p.IconIndex);
        if (it == fadedIcons.end())
            it = fadedIcons.insert(p.IconIndex, faded(pm));
        return *it;
    }
    // A pair found on one side only is filled on that side and hatched in the text colour on the
    // other. A modified pair is filled alike on both, and identical or unreadable pairs return
    // nothing.
    QVariant background(const TFolderDiffItem &p) const
    {
        const QColor text = m_frame->FThemeColors.Text;
        if (p.Existence == esLeft)
            return m_side == 1 ? QBrush(m_frame->FClrDel) : QBrush(text, Qt::BDiagPattern);
        if (p.Existence == esRight)
            return m_side == 2 ? QBrush(m_frame->FClrAdd) : QBrush(text, Qt::BDiagPattern);
        if (p.Existence == esBoth && p.Modified)
            return QBrush(m_frame->FClrModif);
        return {}; // the tree's own (skin) background, and its selection colours
    }
    TFrameDiffDir *m_frame;
    int m_side;
};

namespace {

// The cells of a side without an entry show no focus frame: there is nothing there to be on.
class DiffDirRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option arrives const, so the focus flag is taken off a copy.
        QStyleOptionViewItem own(option);
        if (!index.data(DiffDirTreeModel::EntryPresentRole).toBool())
            own.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, own, index);
    }
};

QTreeView *makeTree(QWidget *parent, const char *name)
{
    auto *v = new QTreeView(parent);
    v->setItemDelegate(new DiffDirRowDelegate(v));
    v->setObjectName(QLatin1String(name));
    // Qt can then measure one row and use that height for all, which matters for folders with many
    // thousands of pairs. It holds only while all rows are equally high.
    v->setUniformRowHeights(true);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setAlternatingRowColors(false);
    return v;
}

} // namespace

TFrameDiffDir::TFrameDiffDir(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrameDiffDir"));
    FClrModif = QColor(0xFF, 0xDD, 0xDD);
    FClrAdd = FClrDel = QColor(0xFF, 0xBB, 0xBB);
    const QPalette pal = QApplication::palette();
    // The application palette serves until setThemeColors is called; the hatching of missing sides
    // takes its colour from here.
    FThemeColors = TDiffThemeColors::fromPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbDiffDir"));
    KeepOverflowChevronInSkin(m_toolbar);
    root->addWidget(m_toolbar);

    struct ActionDef {
        const char *name, *key;
        TOperationTodo op;
    };
    // The order of the table is the order of the buttons and of the popup entries. Each operation
    // is stored as the action's data, from which action() and UpdateActions read it back.
    static const ActionDef defs[] = {
        {"actMarkCopyLTR", "frmDiffDirMarkCopyLTR", otCopyLTR},
        {"actMarkCopyRTL", "frmDiffDirMarkCopyRTL", otCopyRTL},
        {"actMarkMoveLTR", "frmDiffDirMarkMoveLTR", otMoveLTR},
        {"actMarkMoveRTL", "frmDiffDirMarkMoveRTL", otMoveRTL},
        {"actMarkNone", "frmDiffDirMarkNone", otNone},
        {"actDelLeft", "frmDiffDirDelLeft", otDelLeft},
        {"actDelRight", "frmDiffDirDelRight", otDelRight},
        {"actDelBoth", "frmDiffDirDelBoth", otDelBoth},
        {"actCompare", "frmDiffDirCompare", otCompare},
        {"actQuickViewLeft", "frmDiffDirQuickViewLeft", otQuickViewLeft},
        {"actQuickViewRight", "frmDiffDirQuickViewRight", otQuickViewRight},
        {"actEditLeft", "frmDiffDirEditLeft", otEditLeft},
        {"actEditRight", "frmDiffDirEditRight", otEditRight},
    };

    auto *panels = new QSplitter(Qt::Horizontal, this);
    // Builds one half of the window, with s = 1 for the left and 2 for the right, and stores its
    // edit and tree in the members that the rest of the constructor connects.
    auto side = [&](int s) {
        auto *w = new QWidget(panels);
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        auto *row = new QHBoxLayout;
        if (s == 2)
            row->setContentsMargins(StatusColumnWidth, 0, 0, 0); // the edit starts over the names
        QLineEdit *ed = new QLineEdit(w);
        ed->setObjectName(s == 1 ? QStringLiteral("edPathA") : QStringLiteral("edPathB"));
        auto *browse = new QToolButton(w);
        browse->setObjectName(s == 1 ? QStringLiteral("btnBrowseA") : QStringLiteral("btnBrowseB"));
        browse->setText(QStringLiteral("..."));
        row->addWidget(ed, 1);
        row->addWidget(browse);
        col->addLayout(row);
        QTreeView *tree = makeTree(w, s == 1 ? "VTVDir" : "VTVDir2");
        col->addWidget(tree, 1);
        // editingFinished also fires when the edit merely loses the focus; openFolder returns
        // early if the path is unchanged, so the result on display survives that.
        connect(ed, &QLineEdit::editingFinished, this, [this, s, ed] { openFolder(s, ed->text().trimmed()); });
        completePaths(ed, DroppedEntry::Folder);
        for (QWidget *target : {static_cast<QWidget *>(ed), static_cast<QWidget *>(tree)})
            DiffDropTarget::install(target, DroppedEntry::Folder, [this, s](const QString &path) { openFolder(s, path); });
        connect(browse, &QToolButton::clicked, this, [this, s] {
            // Starts from the folder already open on this side, and a dialog that is given up
            // leaves that folder as it is.
            QString chosen = s == 1 ? FFolderPath1 : FFolderPath2;
            if (pickFolder(this, qbText(s == 1 ? QStringLiteral("QBDiffSelectLeftFolder") : QStringLiteral("QBDiffSelectRightFolder")),
                           chosen))
                openFolder(s, chosen);
        });
        (s == 1 ? edPathA : edPathB) = ed;
        (s == 1 ? VTVDir : VTVDir2) = tree;
        return w;
    };
    panels->addWidget(side(1));
    panels->addWidget(side(2));
    panels->addWidget(buildOptions());
    root->addWidget(panels, 1);

    m_model1 = new DiffDirTreeModel(this, 1);
    m_model2 = new DiffDirTreeModel(this, 2);
    // From here on both models read one map, which SetItemsVisibility fills and dropRows clears
    // through m_model1.
    m_model2->shownChildren = m_model1->shownChildren;
    // The models must be set before the header modes and the selection connections below: the
    // sections come from the model, and setModel gives the view a new selection model.
    VTVDir->setModel(m_model1);
    VTVDir2->setModel(m_model2);
    // The names take the free width; the right tree's branches sit in its name column, after the
    // status column.
    VTVDir2->setTreePosition(1);
    for (QTreeView *tree : {VTVDir, VTVDir2}) {
        QHeaderView *h = tree->header();
        // The name is section 0 on the left and 1 on the right, so size and date follow as 1 and 2
        // or as 2 and 3.
        const int name = tree == VTVDir2 ? 1 : 0;
        h->setStretchLastSection(false);
        h->setSectionResizeMode(name, QHeaderView::Stretch);
        h->setSectionResizeMode(name + 1, QHeaderView::ResizeToContents);
        h->setSectionResizeMode(name + 2, QHeaderView::ResizeToContents);
    }
    VTVDir2->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    VTVDir2->header()->resizeSection(0, StatusColumnWidth);

    for (const ActionDef &d : defs) {
        auto *a = new QAction(qbText(QLatin1String(d.key)), this);
        a->setObjectName(QLatin1String(d.name));
        a->setData(int(d.op));
        // A throwaway pair that carries only the operation, so that the button gets the very image
        // the marked rows will show; otCopyLTR, for instance, gives image 8, the thin right arrow.
        TFolderDiffItem marked;
        marked.OperationTodo = d.op;
        // The range test relies on the enum keeping all copy, move and delete operations between
        // these two values. Actions outside it get no icon and are shown as text.
        if (d.op >= otCopyLTR && d.op <= otDelBoth)
            a->setIcon(QIcon(drawStatusImage(StatusImageIndex(marked))));
        m_markActions.push_back(a);
        m_toolbar->addAction(a);
        connect(a, &QAction::triggered, this, [this, op = d.op] {
            if (op == otCompare)
                return requestCompare();
            if (op == otQuickViewLeft || op == otQuickViewRight)
                return requestView(op == otQuickViewLeft, false);
            if (op == otEditLeft || op == otEditRight)
                return requestView(op == otEditLeft, true);
            if (op == otDelLeft || op == otDelRight || op == otDelBoth) {
                // The rows are marked before the question is asked, so the trees show what is
                // about to be deleted. Answering no sets the selection and everything below it to
                // otNone, which also drops marks those rows had before.
                MarkItems(op);
                if (AppMessageBox(qbText("QBListConfirmDeletion"), MB_YESNO | MB_ICONWARNING, window()) == IDYES)
                    RunDeletions(op);
                else
                    MarkItems(otNone);
                return;
            }
            MarkItems(op);
        });
    }
    // Kept out of m_markActions, because it acts on the whole result: UpdateActions enables it
    // whenever there is one, whatever is selected.
    actSynchronize = new QAction(qbText("frmDiffDirSynchronize"), this);
    actSynchronize->setObjectName(QStringLiteral("actSynchronize"));
    QFont bold = actSynchronize->font();
    bold.setBold(true);
    actSynchronize->setFont(bold);
    m_toolbar->addAction(actSynchronize);
    connect(actSynchronize, &QAction::triggered, this, &TFrameDiffDir::Synchronize);
    // Marks show as their images (the text in the tool tip), the other commands as text.
    for (QAction *a : m_toolbar->actions())
        if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(a)))
            button->setToolButtonStyle(a->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);

    // The popup of both trees; a left click on the status column opens it at the column's edge.
    popVTVs = new QMenu(this);
    popVTVs->setObjectName(QStringLiteral("popVTVs"));
    // The menu holds the same action objects as the toolbar, so one update of their enabled state
    // serves both.
    popVTVs->addActions(QList<QAction *>(m_markActions.begin(), m_markActions.end()));
    popVTVs->addSeparator();
    popVTVs->addAction(actSynchronize);
    connect(popVTVs, &QMenu::aboutToShow, this, &TFrameDiffDir::UpdateActions);
    for (QTreeView *tree : {VTVDir, VTVDir2}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this,
                [this, tree](const QPoint &at) { popVTVs->popup(tree->viewport()->mapToGlobal(at)); });
    }
    // Only the right tree has a status column, so the left one needs no such handler.
    connect(VTVDir2, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() != 0)
            return;
        const QRect cell = VTVDir2->visualRect(index);
        popVTVs->popup(VTVDir2->viewport()->mapToGlobal(QPoint(cell.right(), cell.bottom())));
    });

    lblDiffState = new QLabel(this);
    lblDiffState->setObjectName(QStringLiteral("lblDiffState"));
    root->addWidget(lblDiffState);
    auto *status = new QHBoxLayout;
    auto label = [this, status](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        status->addWidget(l);
        return l;
    };
    stbLblDel = label("stbLblDel");
    stbLblMod = label("stbLblMod");
    stbLblAdd = label("stbLblAdd");
    stbLblTotalItems = label("stbLblTotalItems");
    status->addStretch(1);
    root->addLayout(status);

    // The two trees move together.
    connect(VTVDir->verticalScrollBar(), &QScrollBar::valueChanged, VTVDir2->verticalScrollBar(), &QScrollBar::setValue);
    // The two connections do not chase each other: a scroll bar emits valueChanged only when its
    // value really changes, so the echo finds the value already set and stops.
    connect(VTVDir2->verticalScrollBar(), &QScrollBar::valueChanged, VTVDir->verticalScrollBar(), &QScrollBar::setValue);
    for (int s : {1, 2}) {
        QTreeView *from = s == 1 ? VTVDir : VTVDir2;
        QTreeView *to = s == 1 ? VTVDir2 : VTVDir;
        DiffDirTreeModel *fromModel = s == 1 ? m_model1 : m_model2;
        DiffDirTreeModel *toModel = s == 1 ? m_model2 : m_model1;
        // The state is written to the pair as well as to the other tree, because a model reset
        // folds the views and SetItemsVisibility reopens them from this flag. The echo from the
        // other tree ends there, as expanding an open branch does nothing.
        connect(from, &QTreeView::expanded, this, [to, fromModel, toModel](const QModelIndex &i) {
            TFolderDiffItem *p = fromModel->pairAt(i);
            p->expanded = true;
            to->expand(toModel->indexOfPair(p));
        });
        connect(from, &QTreeView::collapsed, this, [to, fromModel, toModel](const QModelIndex &i) {
            TFolderDiffItem *p = fromModel->pairAt(i);
            p->expanded = false;
            to->collapse(toModel->indexOfPair(p));
        });
        // Both signals are needed: the selection can change while the current row stays, and the
        // current row can move without a change of selection. FChanging in syncFromView stops the
        // two trees from answering each other.
        connect(from->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, s] { syncFromView(s); });
        connect(from->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, s] { syncFromView(s); });
        connect(from, &QTreeView::doubleClicked, this, [this] { requestCompare(); });
    }
}

TFrameDiffDir::~TFrameDiffDir()
{
    // The thread has to end first, as it works on the options and folders of this frame's run and
    // reports back to this object.
    stopComparison();
    // The views outlive this body: they drop their rows before the pairs behind them go.
    dropRows();
}

QWidget *TFrameDiffDir::buildOptions()
{
    auto *w = new QWidget(this);
    auto *col = new QVBoxLayout(w);
    auto *opts = new QGroupBox(qbText("frmDiffDirCompareOptions"), w);
    opts->setObjectName(QStringLiteral("grpCompareOptions"));
    auto *ol = new QVBoxLayout(opts);
    // Makes a box wired to its setter. It listens to clicked, which only the user's action emits,
    // so a setter may call setChecked on the same box without being called again.
    auto check = [this](QWidget *parent, QVBoxLayout *layout, const char *name, const char *key, bool value,
                        std::function<void(bool)> set) {
        auto *c = new QCheckBox(qbText(QLatin1String(key)), parent);
        c->setObjectName(QLatin1String(name));
        c->setChecked(value);
        layout->addWidget(c);
        connect(c, &QCheckBox::clicked, this, std::move(set));
        return c;
    };
    chkIgnoreNameCase = check(opts, ol, "chkIgnoreNameCase", "frmDiffDirIgnoreNameCase", true, [this](bool v) { setIgnoreNameCase(v); });
    chkRecursive = check(opts, ol, "chkRecursive", "frmDiffDirRecursive", true, [this](bool v) { setRecursive(v); });
    chkIgnoreDate = check(opts, ol, "chkIgnoreDate", "frmDiffDirIgnoreDate", true, [this](bool v) { setIgnoreDate(v); });
    chkIgnoreContent = check(opts, ol, "chkIgnoreContent", "frmDiffDirIgnoreContent", true, [this](bool v) { setIgnoreContent(v); });
    chkIgnoreReparse = check(opts, ol, "chkIgnoreReparse", "frmDiffDirIgnoreReparse", true, [this](bool v) { setIgnoreReparse(v); });
    chkIgnoreHardLinks = check(opts, ol, "chkIgnoreHardLinks", "frmDiffDirIgnoreHardLinks", true, [this](bool v) { setIgnoreHardLinks(v); });
    chkIgnoreOnlineOnly = check(opts, ol, "chkIgnoreOnlineOnly", "frmDiffDirIgnoreOnlineOnly", true, [](bool) {});
    auto combo = [this, opts, ol](const char *name, const char *key) {
        ol->addWidget(new QLabel(qbText(QLatin1String(key)), opts));
        auto *c = new QComboBox(opts);
        c->setObjectName(QLatin1String(name));
        c->setEditable(true);
        ol->addWidget(c);
        return c;
    };
    cbFileMask = combo("cbFileMask", "frmDiffDirMask");
    cbFileMaskExclude = combo("cbFileMaskExclude", "frmDiffDirMaskExclude");
    cbFileMask->setEditText(m_options.Mask);
    // Enter (or leaving the box) sets the mask, as Tab and Enter do.
    connect(cbFileMask->lineEdit(), &QLineEdit::editingFinished, this, [this] { setMask(cbFileMask->currentText()); });
    // The handler also runs when the box is left unchanged; applyMask then only refreshes the
    // history and starts no comparison.
    connect(cbFileMaskExclude->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { setMaskExclude(cbFileMaskExclude->currentText()); });
    col->addWidget(opts);

    auto *disp = new QGroupBox(qbText("frmDiffDirResultDisplay"), w);
    disp->setObjectName(QStringLiteral("grpResultDisplay"));
    auto *dl = new QVBoxLayout(disp);
    chkShowDiffOnBoth = check(disp, dl, "chkShowDiffOnBoth", "frmDiffDirShowDiffOnBoth", true, [this](bool v) { setShowDiffOnBoth(v); });
    chkShowDiffOnLeft = check(disp, dl, "chkShowDiffOnLeft", "frmDiffDirShowDiffOnLeft", true, [this](bool v) { setShowDiffOnLeft(v); });
    chkShowDiffOnRight = check(disp, dl, "chkShowDiffOnRight", "frmDiffDirShowDiffOnRight", true, [this](bool v) { setShowDiffOnRight(v); });
    chkShowSimilar = check(disp, dl, "chkShowSimilar", "frmDiffDirShowSimilar", true, [this](bool v) { setShowSimilar(v); });
    col->addWidget(disp);
    col->addStretch(1);
    return w;
}

void TFrameDiffDir::fillMaskHistory(const QStringList &history)
{
    for (QComboBox *c : {cbFileMask, cbFileMaskExclude}) {
        // Clearing and refilling a combo box changes its edit text, so what the user has there is
        // saved and put back. Without this, adding one mask to the history would overwrite both
        // boxes.
        const QString text = c->currentText();
        c->clear();
        c->addItems(history);
        c->setEditText(text);
    }
}

// Only stores the colours; the models read them from the frame each time a cell is painted.
void TFrameDiffDir::setColors(const QColor &modified, const QColor &added, const QColor &deleted)
{
    FClrModif = modified;
    FClrAdd = added;
    FClrDel = deleted;
}

void TFrameDiffDir::setThemeColors(const TDiffThemeColors &skinColors)
{
    const TDiffThemeColors colors = skinColors.readable();
    // Kept as well as put into the palettes, since the models draw the hatching of missing sides
    // in this text colour.
    FThemeColors = colors;
    for (QTreeView *tree : {VTVDir, VTVDir2}) {
        QPalette pal = tree->palette();
        pal.setColor(QPalette::Base, colors.BackGround);
        pal.setColor(QPalette::Text, colors.Text);
        pal.setColor(QPalette::Highlight, colors.SelectedBackground);
        pal.setColor(QPalette::HighlightedText, colors.SelectedText);
        tree->setPalette(pal);
        tree->viewport()->update();
    }
}

// --- folders, comparison -----------------------------------------------------------------------

void TFrameDiffDir::OpenFolder1(const QString &folder)
{
    openFolder(1, folder);
}

void TFrameDiffDir::OpenFolder2(const QString &folder)
{
    openFolder(2, folder);
}

// Sets one side's folder without comparing; that waits for DoCompare. The cleared flag is tested
// along with the path, because after CloseFolders the stored path no longer stands for an open
// folder.
void TFrameDiffDir::openFolder(int side, const QString &folder)
{
    QString &path = side == 1 ? FFolderPath1 : FFolderPath2;
    if (folder == path && !(side == 1 ? bFolderItems1Cleared : bFolderItems2Cleared))
        return;
    // The result belongs to the old pair of folders, so it goes as soon as one of them changes.
    clearResult();
    path = folder;
    (side == 1 ? bFolderItems1Cleared : bFolderItems2Cleared) = false;
    QLineEdit *ed = side == 1 ? edPathA : edPathB;
    // The blocker keeps the edit's own change signals from going out while the path is set by
    // code.
    const QSignalBlocker block(ed);
    ed->setText(folder);
}

void TFrameDiffDir::dropRows()
{
    // The order matters: first the pointer, lists and map, then the resets that make the views
    // forget their indexes, and the result last. Freeing it earlier would leave rows pointing at
    // deleted pairs.
    m_focused = nullptr;
    m_model1->roots.clear();
    m_model2->roots.clear();
    m_model1->shownChildren->clear();
    m_model1->reset();
    m_model2->reset();
    m_result.reset();
}

void TFrameDiffDir::clearResult()
{
    dropRows();
    ItemsModified = ItemsRightOnly = ItemsLeftOnly = 0;
    for (QLabel *l : {stbLblDel, stbLblMod, stbLblAdd, stbLblTotalItems})
        l->clear();
    lblDiffState->clear();
}

void TFrameDiffDir::Reset()
{
    clearResult();
}

void TFrameDiffDir::ResetAndCompare()
{
    // DoCompare refuses to start while trdCompare is set, so a run still going with the old
    // options must be ended first.
    stopComparison();
    Reset();
    DoCompare();
}

// Ends a run and throws its result away. The call blocks until the thread has returned, so
// afterwards the caller may change options, paths and rows freely. Without a run it does nothing.
void TFrameDiffDir::stopComparison()
{
    TTrdCompare *t = trdCompare;
    if (!t)
        return;
    // The thread still reads its folders and fills its pairs: nothing it uses may go before it ends.
    t->control()->stop();
    t->wait();
    // Without this the finished signal of the stopped run could still call OnCompareTerminated. A
    // call already queued is caught there by the comparison with trdCompare.
    disconnect(t, nullptr, this, nullptr);
    t->deleteLater();
    trdCompare = nullptr;
    if (m_progress) {
        m_progress->setThreadFinished(true);
        m_progress->setThreadRunning(nullptr);
        m_progress->hide();
    }
}

void TFrameDiffDir::CloseFolders()
{
    stopComparison();
    clearResult();
    FFolderPath1.clear();
    FFolderPath2.clear();
    // The flags, not the empty paths, tell DoCompare that nothing is open; openFolder clears them
    // one side at a time.
    bFolderItems1Cleared = bFolderItems2Cleared = true;
    for (QLineEdit *ed : {edPathA, edPathB}) {
        const QSignalBlocker block(ed);
        ed->clear();
    }
}

void TFrameDiffDir::DoCompare()
{
    // Puts the masks actually used back into the boxes, so that text typed but not yet confirmed
    // does not pass for the mask of this run. This happens even if no run starts below.
    cbFileMask->setEditText(m_options.Mask);
    cbFileMaskExclude->setEditText(m_options.MaskExclude);
    // One run at a time, and only with a folder open on both sides. This returns without a
    // message, so a caller need not check first.
    if (trdCompare || bFolderItems1Cleared || bFolderItems2Cleared)
        return;
    // One folder however spelt ("a" and "a/", "a//b" and "a/b"): compared with itself, a
    // synchronisation or a deletion "on both sides" would act twice on the same items.
    if (QDir::cleanPath(FFolderPath1) == QDir::cleanPath(FFolderPath2)) {
        AppMessageBox(qbText("QBDiffSamePath"), MB_ICONWARNING, window());
        return;
    }
    // The left side is checked first and only the first bad path is reported. Its text is selected
    // and focused, ready to be typed over.
    for (int s : {1, 2}) {
        const QString &path = s == 1 ? FFolderPath1 : FFolderPath2;
        if (!isFolderPath(path)) {
            AppMessageBox(qbText(s == 1 ? QStringLiteral("QBDiffErrLeftPath") : QStringLiteral("QBDiffErrRightPath")) +
                            QStringLiteral("\n") + path, MB_ICONWARNING, window());
            QLineEdit *ed = s == 1 ? edPathA : edPathB;
            ed->selectAll();
            ed->setFocus();
            return;
        }
    }
    clearResult();
    // Shared by the thread and the progress window: the window's requests reach the run through
    // it, and shared ownership means neither has to outlive the other.
    auto control = std::make_shared<CompareControl>();
    // The comparison belongs to the thread while it runs; the frame gets it back through
    // takeResult, so the two never work on the pairs at the same time.
    auto work = std::make_unique<FolderComparison>(FFolderPath1, FFolderPath2, m_options);
    trdCompare = new TTrdCompare(std::move(work), control, this);
    // Connected before start, so that even a run that ends at once is noticed. Being queued, the
    // slot is called from the event loop and not in the middle of the signal.
    connect(trdCompare, &QThread::finished, this, &TFrameDiffDir::OnCompareTerminated, Qt::QueuedConnection);
    // Created by the first run and reused after that, which is why stopComparison tests it for
    // null.
    if (!m_progress)
        m_progress = new TformComparisonProgress(this);
    m_progress->setThreadRunning(control);
    m_progress->SetIgnoreContent(m_options.IgnoreContent);
    m_progress->SetLabelIgnoreContent(chkIgnoreContent->text());
    trdCompare->start();
    m_progress->showForRun();
}

void TFrameDiffDir::OnCompareTerminated()
{
    TTrdCompare *t = trdCompare;
    // A finished signal may still be in the queue when its run has been stopped, or even replaced
    // by a new one. Only the thread now in trdCompare may deliver a result.
    if (!t || sender() != t)
        return;
    // The abort flag and the result are taken while the thread object is still there; deleteLater
    // removes it once control is back in the event loop.
    const bool aborted = t->control()->aborted();
    std::unique_ptr<FolderComparison> result = t->takeResult();
    t->deleteLater();
    trdCompare = nullptr;
    if (aborted && m_progress->IgnoreContent() != m_options.IgnoreContent) {
        // The switch changed and the abort was confirmed: compare again with the new setting,
        // the progress window staying open.
        const QSignalBlocker block(chkIgnoreContent);
        chkIgnoreContent->setChecked(m_progress->IgnoreContent());
        // Written straight to the field, as setIgnoreContent would start a comparison of its own
        // besides the one below. The early return also means comparisonFinished is not emitted for
        // the run that was given up.
        m_options.IgnoreContent = m_progress->IgnoreContent();
        Reset();
        DoCompare();
        return;
    }
    m_progress->setThreadFinished(true);
    m_progress->setThreadRunning(nullptr);
    m_progress->hide();
    if (aborted) {
        Reset();
    } else {
        m_result = std::move(result);
        populate();
        // The rows are shown before the messages, so what could be compared is on screen while an
        // unreadable folder is reported. Both sides are tested, and two messages may follow each
        // other.
        for (int s : {1, 2})
            if (!(s == 1 ? m_result->FolderReadable1 : m_result->FolderReadable2))
                AppMessageBox(fmtS(qbText("QBDiffErrFolderUnreadable"), {s == 1 ? FFolderPath1 : FFolderPath2}), MB_ICONWARNING, window());
    }
    // Emitted after an aborted run as well, when there is no result; a listener cannot take one
    // for granted.
    Q_EMIT comparisonFinished();
}

// Sorts, counts and then filters. The sort has to come before SetItemsVisibility, which numbers
// the rows in the order it finds them.
void TFrameDiffDir::populate()
{
    // Rows show folders first, then names without regard to case.
    auto order = [](const TFolderDiffItem *a, const TFolderDiffItem *b) {
        if (a->IsFolder != b->IsFolder)
            return a->IsFolder;
        return compareNamesIgnoringCase(a->DisplayName(), b->DisplayName()) < 0;
    };
    // The children of every pair are sorted in place, so the trees, allPairsInOrder and the search
    // for differences all follow the same order. The stable sort leaves names that differ only in
    // case, such as "Readme" and "README", in the order they came.
    for (TFolderDiffItem *p : m_result->FFolderDiffItems)
        std::stable_sort(p->ChildrenItems.begin(), p->ChildrenItems.end(), order);
    std::stable_sort(m_result->FVTVRootList.begin(), m_result->FVTVRootList.end(), order);
    updateCounts();
    SetItemsVisibility();
    if (!m_model2->roots.empty())
        focusPair(m_model2->roots.front());
}

// Counts all pairs, folders and hidden rows included, so the figures do not move with the display
// filters. A pair adds to one count at most; identical and unreadable ones add to none.
void TFrameDiffDir::updateCounts()
{
    ItemsLeftOnly = ItemsRightOnly = ItemsModified = 0;
    for (const TFolderDiffItem *p : m_result->FFolderDiffItems) {
        ItemsLeftOnly += p->Existence == esLeft;
        ItemsRightOnly += p->Existence == esRight;
        ItemsModified += p->Existence == esBoth && p->Modified;
    }
    stbLblMod->setText(QStringLiteral(" %1 %2").arg(qbText("QBDiffModified")).arg(ItemsModified));
    stbLblAdd->setText(QStringLiteral(" %1 %2").arg(qbText("QBDiffRightOnly")).arg(ItemsRightOnly));
    stbLblDel->setText(QStringLiteral(" %1 %2").arg(qbText("QBDiffLeftOnly")).arg(ItemsLeftOnly));
    const FolderComparison &r = *m_result;
    // The first figure is the sum of the next two: 2 folders and 10 files are shown as 12 items.
    // Left and right totals are then joined by "<>".
    auto totals = [](qint64 folders, qint64 files, qint64 size) {
        return fmtS(qbText("QBListStats"), {QString::number(folders + files), QString::number(folders),
                                           QString::number(files), byteSize(size)});
    };
    stbLblTotalItems->setText(u' ' + totals(r.ItemsTotalFoldersA, r.ItemsTotalFilesA, r.ItemsTotalFileSizeA) +
                              QStringLiteral(" <> ") +
                              totals(r.ItemsTotalFoldersB, r.ItemsTotalFilesB, r.ItemsTotalFileSizeB));
}

// Returns false without touching the file when there is no result. The error pointer may be null,
// in which case that reason is simply not given.
bool TFrameDiffDir::SaveDiffReport(const QString &reportPath, QString *error)
{
    if (!m_result) {
        if (error)
            *error = QStringLiteral("no comparison result");
        return false;
    }
    const QByteArray report = m_result->report(QDateTime::currentDateTime());
    return fileprim::saveWholeFile(reportPath, report, error);
}

// --- options -----------------------------------------------------------------------------------

void TFrameDiffDir::applyOption(QCheckBox *box, bool &field, bool value)
{
    box->setChecked(value);
    if (field == value)
        return;
    field = value;
    ResetAndCompare();
}

void TFrameDiffDir::setIgnoreNameCase(bool v) { applyOption(chkIgnoreNameCase, m_options.IgnoreNameCase, v); }
void TFrameDiffDir::setRecursive(bool v) { applyOption(chkRecursive, m_options.Recursive, v); }
void TFrameDiffDir::setIgnoreDate(bool v) { applyOption(chkIgnoreDate, m_options.IgnoreDate, v); }
void TFrameDiffDir::setIgnoreContent(bool v) { applyOption(chkIgnoreContent, m_options.IgnoreContent, v); }
void TFrameDiffDir::setIgnoreReparse(bool v) { applyOption(chkIgnoreReparse, m_options.IgnoreReparse, v); }
void TFrameDiffDir::setIgnoreHardLinks(bool v) { applyOption(chkIgnoreHardLinks, m_options.IgnoreHardLinks, v); }

// Both mask boxes share one history, so a mask entered in one can be picked in the other.
void TFrameDiffDir::addFilterText(const QString &text)
{
    AddFilterStringMRU(text, nullptr);
    fillMaskHistory(FilterStringMRU);
}

void TFrameDiffDir::applyMask(QString &field, const QString &value)
{
    // The mask goes into the history even if it equals the current one; only a real change costs a
    // new comparison.
    addFilterText(value);
    if (field == value)
        return;
    field = value;
    ResetAndCompare();
}

void TFrameDiffDir::setMask(const QString &v) { applyMask(m_options.Mask, v); }
void TFrameDiffDir::setMaskExclude(const QString &v) { applyMask(m_options.MaskExclude, v); }

// Unlike applyOption this never compares again: the filters only choose which pairs of the present
// result become rows. Without a result the value is kept and applies to the next one.
void TFrameDiffDir::applyFilter(QCheckBox *box, bool &field, bool value)
{
    field = value;
    box->setChecked(value);
    SetItemsVisibility();
}

void TFrameDiffDir::setShowDiffOnBoth(bool v) { applyFilter(chkShowDiffOnBoth, m_showDiffOnBoth, v); }
void TFrameDiffDir::setShowDiffOnLeft(bool v) { applyFilter(chkShowDiffOnLeft, m_showDiffOnLeft, v); }
void TFrameDiffDir::setShowDiffOnRight(bool v) { applyFilter(chkShowDiffOnRight, m_showDiffOnRight, v); }
void TFrameDiffDir::setShowSimilar(bool v) { applyFilter(chkShowSimilar, m_showSimilar, v); }

// Rebuilds the rows of both trees from the result in four steps: a visibility flag for each pair,
// the removal of identical folders left empty, fresh row numbers and lists, and then the reset
// with folding and focus put back. Marks are not touched, so a hidden pair keeps its operation.
void TFrameDiffDir::SetItemsVisibility()
{
    if (!m_result)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each pair is judged by itself here. Identical folders pass even with m_showSimilar off,
    // because whether they go depends on what is left below them. Unreadable pairs match none of
    // the tests and stay visible under every filter.
    for (TFolderDiffItem *p : m_result->FFolderDiffItems) {
        p->IsVisible = true;
        if (p->Existence == esBoth && p->Modified && !m_showDiffOnBoth)
            p->IsVisible = false;
        else if (p->Existence == esLeft && !m_showDiffOnLeft)
            p->IsVisible = false;
        else if (p->Existence == esRight && !m_showDiffOnRight)
            p->IsVisible = false;
        else if (p->Existence == esBoth && !p->Modified && !p->IsFolder && !m_showSimilar)
            p->IsVisible = false;
    }
    if (!m_showSimilar) {
        // An identical folder pair with nothing visible below it goes too, deepest first; a
        // hidden child counts with none of its descendants.
        std::function<bool(TFolderDiffItem *)> anyVisible = [&](TFolderDiffItem *p) {
            bool any = false;
            // The call stands before "|| any" on purpose: the other way round, the first visible
            // child would stop the recursion and leave identical folders further down unexamined.
            for (TFolderDiffItem *c : p->ChildrenItems)
                any = anyVisible(c) || any;
            // A folder "docs" with two identical files goes, as both were hidden above. If one of
            // the files is modified, any is true and "docs" stays so that the file can be reached.
            if (p->IsFolder && p->Existence == esBoth && !p->Modified && p->IsVisible && !any)
                p->IsVisible = false;
            return p->IsVisible;
        };
        for (TFolderDiffItem *r : m_result->FVTVRootList)
            anyVisible(r);
    }
    // Numbers the visible pairs without gaps, since rowInParent must equal the position in the
    // model's list. Of children A, B and C with B hidden, A gets row 0 and C row 1; B keeps an old
    // number that indexOfPair refuses to use.
    auto shown = [](const auto &all) {
        std::vector<TFolderDiffItem *> out;
        for (TFolderDiffItem *p : all)
            if (p->IsVisible) {
                p->rowInParent = int(out.size());
                out.push_back(p);
            }
        return out;
    };
    DiffDirTreeModel::ShownChildren &shownChildren = *m_model1->shownChildren;
    shownChildren.clear();
    for (TFolderDiffItem *p : m_result->FFolderDiffItems) {
        std::vector<TFolderDiffItem *> rows = shown(p->ChildrenItems);
        // Folders without visible rows are left out of the map; childrenOf then returns its empty
        // list.
        if (!rows.empty())
            shownChildren.emplace(p, std::move(rows));
    }
    m_model1->roots = m_model2->roots = shown(m_result->FVTVRootList);
    // Held aside over the resets, in which both views lose their current row.
    TFolderDiffItem *focused = m_focused;
    m_model1->reset();
    m_model2->reset();
    // A reset folds all branches. Since the flag is kept in the pair and not in the view, a folder
    // hidden by a filter and shown again later comes back open.
    for (TFolderDiffItem *p : m_result->FFolderDiffItems)
        if (p->expanded && p->IsVisible) {
            VTVDir->expand(m_model1->indexOfPair(p));
            VTVDir2->expand(m_model2->indexOfPair(p));
        }
    // The focus stays on its row, or goes to its nearest visible ancestor.
    while (focused && !focused->IsVisible)
        focused = focused->ParentItem;
    if (!focused && !m_model2->roots.empty())
        focused = m_model2->roots.front();
    if (focused)
        focusPair(focused);
    QApplication::restoreOverrideCursor();
}

// --- focus, selection, state label --------------------------------------------------------------

QModelIndex TFrameDiffDir::indexOf(int side, TFolderDiffItem *pair) const
{
    return (side == 1 ? m_model1 : m_model2)->indexOfPair(pair);
}

// Makes a pair the current one, opening the folders above it. Only the right tree is set; its
// selection signals bring the left one along through syncFromView. A hidden pair still becomes
// m_focused and changes the label and the actions, while the trees stay where they are.
void TFrameDiffDir::focusPair(TFolderDiffItem *pair)
{
    m_focused = pair;
    if (pair && pair->IsVisible) {
        for (TFolderDiffItem *a = pair->ParentItem; a; a = a->ParentItem) {
            VTVDir->expand(indexOf(1, a));
            VTVDir2->expand(indexOf(2, a));
        }
        const QModelIndex i = indexOf(2, pair);
        VTVDir2->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        VTVDir2->scrollTo(i, QAbstractItemView::PositionAtCenter);
    }
    updateStateLabel();
    UpdateActions();
}

void TFrameDiffDir::selectPairs(const std::vector<TFolderDiffItem *> &pairs)
{
    if (pairs.empty())
        return;
    // This must come first, as it replaces the old selection by the first pair; the loop then only
    // adds to it.
    focusPair(pairs.front());
    for (TFolderDiffItem *p : pairs)
        VTVDir2->selectionModel()->select(indexOf(2, p), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Copies selection and current row from the tree on the given side to the other. Row numbers are
// the same in both, but an index belongs to one model, so each is translated by way of its pair.
void TFrameDiffDir::syncFromView(int side)
{
    // Writing to the other tree fires its selection signals, which lead back here; the flag makes
    // those calls return at once.
    if (FChanging)
        return;
    FChanging = true;
    QTreeView *from = side == 1 ? VTVDir : VTVDir2;
    QTreeView *to = side == 1 ? VTVDir2 : VTVDir;
    DiffDirTreeModel *fromModel = side == 1 ? m_model1 : m_model2;
    const int toSide = side == 1 ? 2 : 1;
    QItemSelection mirrored;
    for (const QModelIndex &i : from->selectionModel()->selectedRows()) {
        const QModelIndex o = indexOf(toSide, fromModel->pairAt(i));
        mirrored.select(o, o);
    }
    // One index per row is collected and the Rows flag widens it to the full row, so the different
    // column counts of the trees do not matter.
    to->selectionModel()->select(mirrored, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (TFolderDiffItem *cur = fromModel->pairAt(from->currentIndex())) {
        // NoUpdate moves only the current row; any other flag could undo the multiple selection
        // copied just above.
        to->selectionModel()->setCurrentIndex(indexOf(toSide, cur), QItemSelectionModel::NoUpdate);
        m_focused = cur;
    }
    FChanging = false;
    updateStateLabel();
    UpdateActions();
}

// Builds the status line from the bits of CommentID, which can be set together: content and date
// both differing give "- Different content - Different date ". An unreadable pair is reported as
// such whatever its bits say.
QString TFrameDiffDir::stateText() const
{
    const TFolderDiffItem *p = m_focused;
    if (!p)
        return {};
    auto part = [](const char *key) { return QStringLiteral("- ") + qbText(QLatin1String(key)) + u' '; };
    const quint32 c = p->CommentID;
    if (p->Existence == esUnk && (c & ~quint32(dsCompared)) == 0 && p->FolderItem1 && p->FolderItem2)
        return part("QBDiffStatusUnkErr");
    if (p->Existence == esUnk)
        return part("QBDiffStatusUnkErr");
    // A test for equality, not for the bit: dsCompared with nothing else means identical, while
    // with further bits the differences below are listed.
    if (c == dsCompared)
        return part("QBDiffStatusIdentical");
    QString s;
    if (c & dsContentDiffers)
        s += part("QBDiffStatusDifferentContent");
    if (c & dsOnlyRight)
        s += part("QBDiffStatusMissLeft");
    if (c & dsOnlyLeft)
        s += part("QBDiffStatusMissRight");
    if (c & dsSizeDiffers)
        s += part("QBDiffStatusDifferentSize");
    if (c & dsDateDiffers)
        s += part("QBDiffStatusDifferentDate");
    if (c & dsCaseDiffers)
        s += part("QBDiffStatusDifferentCase");
    if (c & dsComparisonIgnored)
        s += part("QBDiffStatusComparisonIgnored");
    if (c & dsUnreadable)
        s += part("QBDiffStatusUnreadable");
    if (c & dsKindDiffers)
        s += part("QBDiffStatusDifferentKind");
    return s;
}

void TFrameDiffDir::updateStateLabel()
{
    lblDiffState->setText(stateText());
}

// A mark takes precedence over the state, so a marked row shows what will happen to it and not how
// the sides differ. Otherwise the state gives 0 to 3 for files and 4 to 7 for folders: a folder
// found only on the right is 2 + 4 = 6.
int TFrameDiffDir::StatusImageIndex(const TFolderDiffItem &p)
{
    switch (p.OperationTodo) {
    case otCopyLTR: return 8;
    case otCopyRTL: return 9;
    case otMoveLTR: return 10;
    case otMoveRTL: return 11;
    case otDelLeft: return 17;
    case otDelRight: return 18;
    case otDelBoth: return 20;
    default: break;
    }
    int state;
    switch (p.Existence) {
    case esUnk: return 19;
    case esLeft: state = 1; break;
    case esRight: state = 2; break;
    default: state = p.Modified ? 0 : 3; break;
    }
    return p.IsFolder ? state + 4 : state;
}

// Copying or moving needs an entry at the source and a difference, so an identical pair offers
// neither, though it can still be deleted on either side. Comparing, viewing and editing are for
// files only. An unreadable pair (esUnk) takes no operation but the default, which is how otNone
// can always clear a mark.
bool TFrameDiffDir::IsOpAllowed(TOperationTodo op, TExistenceInSide e, bool modified, bool isFolder)
{
    switch (op) {
    case otCopyLTR:
    case otMoveLTR:
        return e == esLeft || (e == esBoth && modified);
    case otCopyRTL:
    case otMoveRTL:
        return e == esRight || (e == esBoth && modified);
    case otDelLeft:
        return e == esLeft || e == esBoth;
    case otDelRight:
        return e == esRight || e == esBoth;
    case otDelBoth:
        return e == esBoth;
    case otCompare:
        return e == esBoth && !isFolder;
    case otQuickViewLeft:
    case otEditLeft:
        return (e == esLeft || e == esBoth) && !isFolder;
    case otQuickViewRight:
    case otEditRight:
        return (e == esRight || e == esBoth) && !isFolder;
    default:
        return true;
    }
}

QAction *TFrameDiffDir::action(TOperationTodo op) const
{
    for (QAction *a : m_markActions)
        if (a->data().toInt() == int(op))
            return a;
    return nullptr;
}

void TFrameDiffDir::UpdateActions()
{
    // Read from the right tree alone, as syncFromView keeps the left one equal to it.
    const bool many = VTVDir2->selectionModel()->selectedRows().size() >= 2;
    // A mark acts on every selected row: with several rows, it is offered when one of them can
    // take it, whichever row has the focus.
    const std::vector<TFolderDiffItem *> selected = many ? selectedPairs() : std::vector<TFolderDiffItem *>();
    const auto allowedFor = [](TOperationTodo op, const TFolderDiffItem *p) {
        return IsOpAllowed(op, p->Existence, p->Modified, p->IsFolder);
    };
    for (QAction *a : m_markActions) {
        const auto op = TOperationTodo(a->data().toInt());
        bool enabled = m_focused != nullptr;
        // These commands work on the one focused pair, so they are off for several rows. The range
        // relies on the view and edit operations standing next to each other in the enum.
        if (enabled && many && (op == otCompare || (op >= otQuickViewLeft && op <= otEditRight)))
            enabled = false;
        else if (enabled && many)
            enabled = std::any_of(selected.begin(), selected.end(), [&](const TFolderDiffItem *p) { return allowedFor(op, p); });
        else if (enabled)
            enabled = allowedFor(op, m_focused);
        a->setEnabled(enabled);
    }
    actSynchronize->setEnabled(m_result != nullptr);
}

// The pairs the marks apply to. With nothing selected the focused pair stands in, which also
// covers a focused pair that a filter has hidden. The pointers are borrowed and end with the
// result.
std::vector<TFolderDiffItem *> TFrameDiffDir::selectedPairs() const
{
    std::vector<TFolderDiffItem *> out;
    for (const QModelIndex &i : VTVDir2->selectionModel()->selectedRows())
        if (TFolderDiffItem *p = m_model2->pairAt(i))
            out.push_back(p);
    if (out.empty() && m_focused)
        out.push_back(m_focused);
    return out;
}

void TFrameDiffDir::MarkItems(TOperationTodo op)
{
    // The whole subtree of a row that takes the mark takes it too, whether its rows were ever
    // shown or not: a folder marked for copy must bring its content along. A row that cannot
    // take it goes back to nothing with the items below it that cannot take it either; one
    // that can keeps what it has. The marks of several rows add up, in whatever order the rows
    // were selected: what one row marks, no other row of the same selection takes back.
    const auto allowed = [op](const TFolderDiffItem *p) {
        return IsOpAllowed(op, p->Existence, p->Modified, p->IsFolder);
    };
    // Everything is collected before anything is written. If a folder takes the mark and an
    // identical file inside it is selected too, the file lands in both sets, and the loops below
    // let the mark win in any order of selection.
    std::unordered_set<TFolderDiffItem *> marked, cleared;
    // takesMark is decided once at the selected row and handed down unchanged. An identical file
    // in a modified folder marked for copy is thus marked as well, though it could not take the
    // mark by itself.
    std::function<void(TFolderDiffItem *, bool)> collect = [&](TFolderDiffItem *p, bool takesMark) {
        if (takesMark)
            marked.insert(p);
        else if (!allowed(p))
            cleared.insert(p);
        for (TFolderDiffItem *c : p->ChildrenItems)
            collect(c, takesMark);
    };
    for (TFolderDiffItem *p : selectedPairs())
        collect(p, allowed(p));
    for (TFolderDiffItem *p : cleared)
        if (!marked.count(p))
            p->OperationTodo = otNone;
    for (TFolderDiffItem *p : marked)
        p->OperationTodo = op;
    // The marks are changed behind the models, which send no signal for it, so both trees have to
    // be told to repaint.
    VTVDir->viewport()->update();
    VTVDir2->viewport()->update();
}

// Lists the pairs depth first, each folder before its content, in the sorted order of the rows. It
// walks the result and not the models, so folded and hidden pairs are included.
std::vector<TFolderDiffItem *> TFrameDiffDir::allPairsInOrder() const
{
    std::vector<TFolderDiffItem *> out;
    if (!m_result)
        return out;
    std::function<void(TFolderDiffItem *)> walk = [&](TFolderDiffItem *p) {
        out.push_back(p);
        for (TFolderDiffItem *c : p->ChildrenItems)
            walk(c);
    };
    for (TFolderDiffItem *r : m_result->FVTVRootList)
        walk(r);
    return out;
}

// Anything not found on both sides counts, which takes in unreadable pairs too.
bool TFrameDiffDir::isDiff(const TFolderDiffItem *p) const
{
    return p->Existence != esBoth || p->Modified;
}

void TFrameDiffDir::FocusFirstDiff()
{
    for (TFolderDiffItem *p : allPairsInOrder())
        if (isDiff(p))
            return focusPair(p);
    QApplication::beep();
}

void TFrameDiffDir::FocusLastDiff()
{
    const auto all = allPairsInOrder();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (isDiff(*it))
            return focusPair(*it);
    QApplication::beep();
}

void TFrameDiffDir::FocusNextDiff() { focusNeighbourDiff(1); }

void TFrameDiffDir::FocusPrevDiff() { focusNeighbourDiff(-1); }

// Searches from the focused pair in the direction of step, 1 or -1, starting with its neighbour.
// There is no wrap: at either end it beeps and leaves the focus alone.
void TFrameDiffDir::focusNeighbourDiff(int step)
{
    const auto all = allPairsInOrder();
    if (all.empty())
        return QApplication::beep();
    // With no focus the search starts from the first pair, which keeps the focus if no difference
    // follows it.
    if (!m_focused)
        focusPair(all.front());
    // Signed, because going backwards the index runs down to -1 before the loop ends.
    const auto count = std::ptrdiff_t(all.size());
    const std::ptrdiff_t at = std::find(all.begin(), all.end(), m_focused) - all.begin();
    for (std::ptrdiff_t i = at + step; i >= 0 && i < count; i += step)
        if (isDiff(all[size_t(i)]))
            return focusPair(all[size_t(i)]);
    QApplication::beep();
}

// --- requests to the host -----------------------------------------------------------------------

void TFrameDiffDir::requestCompare()
{
    const TFolderDiffItem *p = m_focused;
    // Checked here as well as in UpdateActions, because a double click calls this directly. On a
    // folder or a pair with one side missing nothing is sent.
    if (p && p->FolderItem1 && p->FolderItem2 && !p->IsFolder)
        Q_EMIT OnFileCompareWanted(p->FolderItem1->AbsolutePath(), p->FolderItem2->AbsolutePath());
}

void TFrameDiffDir::requestView(bool left, bool edit)
{
    const TFolderDiffItem *p = m_focused;
    const TFolderItem *e = p ? (left ? p->FolderItem1 : p->FolderItem2) : nullptr;
    // e is null both without a focused pair and when the chosen side has no entry, so p is only
    // read once it is known to exist.
    if (!e || p->IsFolder)
        return;
    if (edit)
        Q_EMIT OnEditWanted(e->AbsolutePath());
    else
        Q_EMIT OnQuickViewWanted(e->AbsolutePath());
}

} // namespace qb
