// SPDX-License-Identifier: GPL-3.0-or-later
// Folder drop-down: listing, sizing, the cascade of sub-lists, painting and icon results.
#include "frmLV/FormSpComboVT.h"

#include "common/QuillbarrowSetting.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"
#include "platform/IconRegistry.h"
#include "platform/StringOrder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCollator>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

namespace qb
{

namespace
{

const CatalogueTexts FormSpComboVTTexts{{"QBFolderEmpty", "Folder is empty"}};

// Serials are shared by all the lists of the process, so a late icon result cannot hit an entry of
// another fill. Counting starts at 1 because 0 in m_pendingSubSerial means that no sub-list is
// being listed.
std::atomic<quint64> nextSerial{1};

// The hourglass while a folder is listed, restored on every path.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// An icon request carries its entry as a pointer-sized tag. The tag is a serial, not an address:
// it must not be dereferenced, and applyIconResult turns it back into a number to look up the row.
const void *itemOfSerial(quint64 serial)
{
    return reinterpret_cast<const void *>(quintptr(serial));
}

// A name as a menu shows it: undecodable bytes as U+FFFD, "&" not taken for a mnemonic, no tab
// (a tab starts a menu item's shortcut column).
QString menuText(const QString &name)
{
    QString text = displayFileName(name);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

void drawRightTriangle(QPainter &p, const QRect &r, const QColor &color, int size)
{
    // With size 3 and the centre at (10, 10) the corners are (9, 7), (9, 13) and (12, 10): the
    // height is twice the size, and the tip points right.
    const QPoint c = r.center();
    const QPolygon tri({QPoint(c.x() - size / 2, c.y() - size), QPoint(c.x() - size / 2, c.y() + size),
                        QPoint(c.x() + size / 2 + 1, c.y())});
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(color);
    p.setBrush(color);
    p.drawPolygon(tri);
    p.restore();
}

} // namespace

// ---- the tree's painter ----

class TPopupComboDelegate : public QStyledItemDelegate
{
public:
    explicit TPopupComboDelegate(TPopupComboVT *form) : QStyledItemDelegate(form), m_form(form) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height is what counts here; the column widths come from ResizeColumns, so the 10 is
        // a mere placeholder.
        return QSize(10, m_form->RowHeight());
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The model's row count is set apart from the entry list, so a row is checked against the
        // list before its node is read.
        if (index.row() >= m_form->ItemCount())
            return;
        const TPopupShellNode &n = m_form->Node(index.row());
        QTreeView *vt = m_form->VT();
        const QPalette pal = vt->palette();
        QRect row = option.rect;
        // Both columns paint the full width of the row and are clipped to their own cell below.
        // This makes the highlight or menu item run through the two columns without a seam.
        row.setLeft(0);
        row.setRight(vt->viewport()->width() - 1);
        const bool hot = n.Expanded || n.HotTracked || vt->currentIndex().row() == index.row();

        p->save();
        p->setClipRect(option.rect);
        if (m_form->IsLikeMenu)
            paintMenuLook(p, n, row, hot, pal, index.column() == 0);
        else
            paintListLook(p, n, row, hot, pal, index.column() == 0);
        p->restore();

        // Painted after the restore, and so on top of the row's background and outside the clip
        // set above. A list filled by path shows no arrows, since IsPIDLEnum also governs the
        // column itself.
        if (index.column() == 1 && m_form->IsPIDLEnum() && n.HasSubFolder && !n.IsSeparator)
            paintArrow(p, n, option.rect, hot, pal);
    }

private:
    QPixmap iconOf(const TPopupShellNode &n) const
    {
        const int index = n.Expanded ? n.OpenedImageIndex : n.ClosedImageIndex;
        if (index < 0)
            return {};
        QPixmap pix = GetSmallSystemImageList().Pixmap(index);
        if (pix.isNull())
            return pix;
        // The shared pixmap of the image list is not touched: fading and emblem go into a
        // transparent copy, made just for entries that need one.
        if (n.OverlayIndex >= 0 || n.IsGhosted) {
            QPixmap out(pix.size());
            out.fill(Qt::transparent);
            QPainter q(&out);
            q.setOpacity(n.IsGhosted ? 0.5 : 1.0);
            q.drawPixmap(0, 0, pix);
            if (n.OverlayIndex >= 0) {
                const QString emblem = OverlaySlotIconName(n.OverlayIndex);
                if (!emblem.isEmpty()) {
                    const int e = IconRegistry::instance().indexOfIconNames({emblem});
                    // Full opacity again, so that the emblem stays clear on a ghosted entry. It
                    // takes the lower left quarter: on a 16-pixel icon it is 8 pixels high and
                    // starts at (0, 8).
                    q.setOpacity(1.0);
                    q.drawPixmap(0, pix.height() / 2, IconRegistry::instance().pixmap(e, pix.height() / 2));
                }
            }
            return out;
        }
        return pix;
    }

    void paintMenuLook(QPainter *p, const TPopupShellNode &n, const QRect &row, bool hot, const QPalette &pal,
                       bool nameColumn) const
    {
        p->fillRect(row, pal.brush(QPalette::Window));
        QStyleOptionMenuItem mi;
        mi.initFrom(m_form->VT());
        mi.palette = pal;
        mi.rect = row;
        mi.menuRect = row;
        mi.state = QStyle::State_Enabled;
        if (hot && !n.IsSeparator)
            mi.state |= QStyle::State_Selected;
        mi.menuItemType = n.IsSeparator ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
        mi.checkType = QStyleOptionMenuItem::NotCheckable;
        // The same icon width, 24, goes into the style option in updateSize. The two must agree,
        // or the text would not fit the width reserved for it.
        mi.maxIconWidth = 16 + 2 * 4;
        mi.reservedShortcutWidth = 0;
        mi.font = m_form->VT()->font();
        mi.font.setBold(n.Bolded);
        // The arrow column's pass draws the bare item, so a long name does not run on beneath the
        // arrow.
        if (!n.IsSeparator && nameColumn) {
            mi.text = menuText(n.DisplayName);
            const QPixmap icon = iconOf(n);
            if (!icon.isNull())
                mi.icon = QIcon(icon);
        }
        p->setFont(mi.font);
        m_form->VT()->style()->drawControl(QStyle::CE_MenuItem, &mi, p, m_form->VT());
    }

    void paintListLook(QPainter *p, const TPopupShellNode &n, const QRect &row, bool hot, const QPalette &pal,
                       bool nameColumn) const
    {
        p->fillRect(row, hot ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
        if (n.IsSeparator) {
            p->setPen(pal.color(QPalette::Mid));
            p->drawLine(row.left() + 4, row.center().y(), row.right() - 4, row.center().y());
            return;
        }
        if (!nameColumn)
            return;
        // The text starts 3 + 16 + 4 = 23 pixels from the left and ends 3 before the right edge.
        // These 26 pixels are the 16 + 4 + 6 that updateSize adds in the list look; change them
        // together.
        QRect r = row.adjusted(3, 0, -3, 0);
        const QPixmap icon = iconOf(n);
        if (!icon.isNull()) {
            p->drawPixmap(r.left(), r.top() + (r.height() - 16) / 2, 16, 16, icon);
        }
        r.setLeft(r.left() + 16 + 4);
        QFont f = m_form->VT()->font();
        f.setBold(n.Bolded);
        p->setFont(f);
        p->setPen(pal.color(hot ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, displayFileName(n.DisplayName));
    }

    void paintArrow(QPainter *p, const TPopupShellNode &n, const QRect &cell, bool hot,
                    const QPalette &pal) const
    {
        QRect r = cell;
        // QRect's right edge is inclusive, hence the + 1: the button area is exactly
        // ArrowColumnWidth wide before it shrinks by a pixel on each side.
        r.setLeft(r.right() - DPIScaled16() + 1);
        r.adjust(1, 1, -1, -1);
        if (n.HotTrackedButton) {
            QStyleOptionToolButton b;
            b.initFrom(m_form->VT());
            b.rect = r;
            b.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver |
                      QStyle::State_AutoRaise;
            m_form->VT()->style()->drawPrimitive(QStyle::PE_PanelButtonTool, &b, p, m_form->VT());
        }
        QColor color;
        if (m_form->IsLikeMenu)
            color = pal.color(hot ? QPalette::HighlightedText : QPalette::WindowText);
        else
            color = pal.color(hot ? QPalette::HighlightedText : QPalette::Text);
        drawRightTriangle(*p, r, color, 3);
    }

    static int DPIScaled16() { return TPopupComboVT::ArrowColumnWidth; }

    TPopupComboVT *m_form;
};

// ---- model ----

TPopupComboModel::TPopupComboModel(TPopupComboVT *form) : QAbstractTableModel(form), m_form(form)
{
}

int TPopupComboModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int TPopupComboModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TPopupComboModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_form->ItemCount())
        return {};
    const TPopupShellNode &n = m_form->Node(index.row());
    if (role == Qt::DisplayRole && index.column() == 0 && !n.IsSeparator)
        return displayFileName(n.DisplayName);
    // A separator has no display text but does give its name here, so it is not silent for
    // assistive tools.
    if (role == Qt::AccessibleTextRole && index.column() == 0)
        return displayFileName(n.DisplayName);
    return {};
}

void TPopupComboModel::reset(int count)
{
    // The model holds nothing but a count; the entries stay in the form's list. Whoever changes
    // that list must call this to make the view follow, and must set the count to 0 before
    // deleting entries.
    beginResetModel();
    m_count = count;
    endResetModel();
}

void TPopupComboModel::changed(int row)
{
    Q_EMIT dataChanged(index(row, 0), index(row, 1));
}

// ---- the form ----

TPopupComboVT::TPopupComboVT(QWidget *owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("PopupComboVT"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A click outside closes the cascade; it is not replayed to the window under it, so a click
    // on the arrow that opened the list only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    setFont(QApplication::font());

    SpTBXPanel1 = new QFrame(this);
    SpTBXPanel1->setObjectName(QStringLiteral("SpTBXPanel1"));
    SpTBXPanel1->setFrameShape(QFrame::StyledPanel);
    SpTBXPanel1->setFrameShadow(QFrame::Plain);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(SpTBXPanel1);
    auto *inner = new QVBoxLayout(SpTBXPanel1);
    inner->setContentsMargins(1, 1, 1, 1);

    m_vt = new QTreeView(SpTBXPanel1);
    m_vt->setObjectName(QStringLiteral("VT"));
    m_model = new TPopupComboModel(this);
    m_vt->setModel(m_model);
    m_vt->setItemDelegate(new TPopupComboDelegate(this));
    m_vt->setRootIsDecorated(false);
    m_vt->setHeaderHidden(true);
    m_vt->setUniformRowHeights(true);
    m_vt->setItemsExpandable(false);
    m_vt->setFrameShape(QFrame::NoFrame);
    // Nothing is ever selected in the view. The delegate takes the highlight from the current
    // index, the hot-tracking flag and the expanded flag instead.
    m_vt->setSelectionMode(QAbstractItemView::NoSelection);
    m_vt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_vt->setMouseTracking(true);
    m_vt->setAllColumnsShowFocus(true);
    m_vt->setColumnHidden(1, true); // the arrow column shows only in PIDL-enumeration mode
    m_vt->header()->setStretchLastSection(false);
    m_vt->header()->setMinimumSectionSize(1); // the arrow column is narrower than a header's default
    // The viewport receives the mouse and resize events, the tree itself the keys, so eventFilter
    // has to watch both objects.
    m_vt->viewport()->installEventFilter(this);
    m_vt->installEventFilter(this);
    inner->addWidget(m_vt);
    setFocusProxy(m_vt);

    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(SubMenuHoverDelay);
    // The row is looked up again when the timer fires, as the pointer may have moved since it
    // started. If the pointer is on no row, the last hot row is used; after a Leave event that is
    // -1 and nothing opens.
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        const QPoint pos = m_vt->viewport()->mapFromGlobal(QCursor::pos());
        int row = rowAt(pos);
        if (row < 0)
            row = m_hotRow;
        if (row >= 0) {
            m_vt->setFocus();
            OpenSubList(row);
        }
    });
    connect(m_vt->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { requestVisibleIcons(); });
}

TPopupComboVT::~TPopupComboVT()
{
    // Pending icon requests are dropped while the form is still registered, and the form leaves
    // the thread manager before its entries are deleted, so no result is addressed to a
    // half-destroyed list.
    flushRequests();
    if (m_registered)
        GetCommonThreadManager()->UnRegisterControl(this);
    delete FSubForm.data();
    qDeleteAll(FShellList);
}

int TPopupComboVT::FrameExtent() const
{
    // The panel's frame and the one-pixel margin inside it, on both sides.
    return 2 * (SpTBXPanel1->frameWidth() + 1);
}

int TPopupComboVT::RowHeight() const
{
    // At least the 16 pixels of an icon, plus 6 of padding: a font 19 pixels high gives 25, one of
    // 12 gives 22. The window height in updateSize and the page size in requestVisibleIcons build
    // on this.
    return qMax(QFontMetrics(m_vt->font()).height(), 16) + 6;
}

QModelIndex TPopupComboVT::indexOf(int row, int column) const
{
    return m_model->index(row, column);
}

void TPopupComboVT::SetIsPIDLEnum(bool value)
{
    FIsPIDLEnum = value;
    m_vt->setColumnHidden(1, !value);
    ResizeColumns();
}

void TPopupComboVT::SetItemIndex(int value)
{
    // The value is kept even when it is out of range, for example when it is set before the list
    // is filled; the view's current row changes just for a valid one.
    FItemIndex = value;
    if (value >= 0 && value < ItemCount())
        m_vt->setCurrentIndex(indexOf(value));
}

void TPopupComboVT::SetItems(const QStringList &items)
{
    for (const QString &s : items)
        AddItem(s, QString(), -1);
}

void TPopupComboVT::CleanAllItems()
{
    // The order matters. A sub-list still being listed is disowned first, then icon requests are
    // flushed while their entries exist, and the model drops to 0 rows before the nodes are
    // deleted, so that the view cannot ask for a deleted one.
    forgetSubListing();
    flushRequests();
    m_hoverTimer.stop();
    m_model->reset(0);
    qDeleteAll(FShellList);
    FShellList.clear();
    m_rowOfSerial.clear();
    FRootPIDL = PIDL();
    FRootPath.clear();
    FLongestText = 0;
    FBoldedNode = -1;
    m_hotRow = -1;
    FIsShowingSubMenu = false;
    if (FSubForm) {
        // Without its callback the sub-list cannot report back into a list that is being emptied.
        // Deletion is deferred because one of the sub-list's own event handlers may still be on
        // the stack.
        FSubForm->OnNeedToClose = nullptr;
        FSubForm->CloseSilently();
        FSubForm->deleteLater();
        FSubForm = nullptr;
    }
}

void TPopupComboVT::insertNode(std::unique_ptr<TPopupShellNode> node, int PosInList)
{
    // Given at insertion and kept for the life of the node. Rows change with sorting and
    // inserting, so whatever outlives the current call refers to an entry by its serial.
    node->Serial = nextSerial++;
    QFont f = m_vt->font();
    f.setBold(node->Bolded);
    const int margin = m_vt->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_vt) + 1;
    // Measured in the font the entry is painted with, since bold is wider. The maximum just grows
    // until CleanAllItems sets it back to 0. Separators have no text to measure.
    if (!node->IsSeparator)
        FLongestText =
            qMax(FLongestText, QFontMetrics(f).horizontalAdvance(menuText(node->DisplayName)) + 3 * margin);
    // Inserting before the end shifts the later rows, so the whole serial map is rebuilt;
    // appending adds one pair. With 3 entries, position 1 inserts, while 3 or -1 appends.
    if (PosInList >= 0 && PosInList < FShellList.size()) {
        FShellList.insert(PosInList, node.release());
        m_rowOfSerial.clear();
        for (int i = 0; i < FShellList.size(); ++i)
            m_rowOfSerial.insert(FShellList.at(i)->Serial, i);
    } else {
        m_rowOfSerial.insert(node->Serial, int(FShellList.size()));
        FShellList.append(node.release());
    }
    // During a bulk fill the caller resets the model and sizes the window once at the end, which
    // spares a reset and a relayout per entry.
    if (m_bulk)
        return;
    m_model->reset(int(FShellList.size()));
    updateSize();
}

void TPopupComboVT::updateSize()
{
    const int frameW = FrameExtent();
    const int frameH = FrameExtent();
    // What a menu item adds around its text: the style's icon area and paddings.
    QStyleOptionMenuItem mi;
    mi.initFrom(m_vt);
    mi.menuItemType = QStyleOptionMenuItem::Normal;
    mi.maxIconWidth = 16 + 2 * 4;
    // The style is asked about an item of zero width, so the answer is purely what it adds around
    // a text. In the list look a text of 100 pixels with a frame extent of 4 gives 100 + 26 + 4 =
    // 130, before the arrow column.
    const int itemExtra =
        IsLikeMenu
            ? m_vt->style()->sizeFromContents(QStyle::CT_MenuItem, &mi, QSize(0, RowHeight()), m_vt).width()
            : 16 + 4 + 6;
    int w = FLongestText + itemExtra + frameW;
    if (FIsPIDLEnum)
        w += ArrowColumnWidth + 2;
    const int h = int(FShellList.size()) * RowHeight() + frameH;
    // Qt keeps the size within the window's minimum and maximum, so a maximum height set from
    // outside makes a long list scroll.
    resize(w, h);
}

void TPopupComboVT::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    ResizeColumns();
}

void TPopupComboVT::ResizeColumns()
{
    const int client = m_vt->viewport()->width();
    if (FIsPIDLEnum) {
        m_vt->setColumnWidth(1, ArrowColumnWidth);
        // The viewport can be narrower than the arrow column before the first layout; the lower
        // bound keeps the width from going negative.
        m_vt->setColumnWidth(0, qMax(0, client - ArrowColumnWidth));
    } else {
        m_vt->setColumnWidth(0, client);
    }
}

void TPopupComboVT::AddItem(const QString &ItemToAdd, const QString &KeyWStr, int ImageIndex, int PosInList)
{
    auto node = std::make_unique<TPopupShellNode>();
    node->ClosedImageIndex = node->OpenedImageIndex = ImageIndex;
    node->DisplayName = ItemToAdd;
    node->Tag = KeyWStr;
    // Just the exact text "-" makes a separator; "--" or "- x" is an ordinary entry.
    node->IsSeparator = ItemToAdd == QLatin1String("-");
    insertNode(std::move(node), PosInList);
}

void TPopupComboVT::AddStringItem(const QString &aFullPath, int PosInList)
{
    auto node = std::make_unique<TPopupShellNode>();
    node->FullPath = aFullPath;
    node->ClosedImageIndex = IconRegistry::ClosedFolder;
    node->OpenedImageIndex = IconRegistry::OpenFolder;
    node->HasSubFolder = ModelInUse && ModelInUse->HasSubFolder(aFullPath);
    QString name = aFullPath;
    // "/srv/data//" is cut to "/srv/data" and shown as "data". FullPath keeps the path as it was
    // given, for it goes back to the model in SetRootPath and to the owner in ChooseEntry.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    node->DisplayName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    insertNode(std::move(node), PosInList);
}

void TPopupComboVT::AddPIDLItem(const PIDL &FullItemToAdd, int PosInList)
{
    auto node = std::make_unique<TPopupShellNode>();
    node->FullPIDL = FullItemToAdd;
    node->ClosedImageIndex = IconRegistry::ClosedFolder;
    node->OpenedImageIndex = IconRegistry::OpenFolder;
    // The desktop has no parent folder to ask for its name and attributes, so it answers for
    // itself and is taken to have subfolders.
    if (FullItemToAdd.isDesktop()) {
        node->ShellFolder = ShellFolder::desktop();
        node->SimplePIDL = FullItemToAdd;
        node->DisplayName = node->ShellFolder->getDisplayNameOf(FullItemToAdd, SHGDN_NORMAL);
        node->HasSubFolder = true;
        node->ClosedImageIndex = node->OpenedImageIndex = IconRegistry::DesktopFolder;
    } else {
        const PIDL parent = FullItemToAdd.parent();
        // The parent of the last entry stays bound, so a run of siblings binds once. The
        // comparison makes an entry from another folder bind anew.
        if (!m_rootFolder || !(m_rootFolder->pidl() == parent))
            m_rootFolder = ShellFolder::bind(parent);
        node->ShellFolder = m_rootFolder;
        node->SimplePIDL = FullItemToAdd.lastId();
        if (node->ShellFolder) {
            quint32 a = 0;
            // Attributes kept from the lister's last enumeration save a query to the folder for
            // each entry. The folder is asked only when the lister has none for this PIDL.
            if (!ModelInUse || !ModelInUse->ListedAttributes(FullItemToAdd, a))
                a = node->ShellFolder->getAttributesOf(node->SimplePIDL,
                                                       SFGAO_SHARE | SFGAO_HASSUBFOLDER | SFGAO_GHOSTED);
            node->IsShared = a & SFGAO_SHARE;
            node->HasSubFolder = a & SFGAO_HASSUBFOLDER;
            node->IsGhosted = a & SFGAO_GHOSTED;
            node->DisplayName =
                node->ShellFolder->getDisplayNameOf(node->SimplePIDL, SHGDN_NORMAL | SHGDN_INFOLDER);
        }
        // Reached when the parent could not be bound or gave no name; the entry then shows the
        // name held in its PIDL instead of a blank row.
        if (node->DisplayName.isEmpty())
            node->DisplayName = FullItemToAdd.lastItem().nameText();
    }
    // An entry is bold when it is the folder to highlight or lies on the way to it. In a cascade,
    // this marks one step of the path in every list opened along it.
    node->Bolded = !PIDLPathToHighlight.isNull() &&
                   (FullItemToAdd == PIDLPathToHighlight || FullItemToAdd.isParentOf(PIDLPathToHighlight));
    insertNode(std::move(node), PosInList);
}

void TPopupComboVT::raiseEmptyIfNone()
{
    // The callers raise this after the model and size are up to date, so a caught error leaves a
    // consistent, empty list. showSubList catches it and takes the arrow off the entry.
    if (FShellList.isEmpty())
        throw EListError(qbText(QStringLiteral("QBFolderEmpty")));
}

void TPopupComboVT::sortByDisplayName()
{
    // The lists' own order of names: the user's locale (its rules even under the C locale),
    // letter case aside, digits as numbers.
    const QCollator collator = logicalCollator();
    // Keys made once per entry: comparing them is a byte comparison.
    QList<std::pair<QCollatorSortKey, TPopupShellNode *>> keyed;
    keyed.reserve(FShellList.size());
    for (TPopupShellNode *n : std::as_const(FShellList))
        keyed.append({collator.sortKey(n->DisplayName), n});
    // Stable, so names the collator holds equal, such as two that differ in letter case alone,
    // stay in the order of the listing.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    m_rowOfSerial.clear();
    for (int i = 0; i < keyed.size(); ++i) {
        // Each node carries its serial to its new row, so the map is refilled alongside the list.
        FShellList[i] = keyed.at(i).second;
        m_rowOfSerial.insert(FShellList.at(i)->Serial, i);
    }
}

void TPopupComboVT::findBoldedNode()
{
    FBoldedNode = -1;
    for (int i = 0; i < FShellList.size(); ++i) {
        if (FShellList.at(i)->Bolded) {
            FBoldedNode = i;
            break;
        }
    }
}

void TPopupComboVT::SetRootPIDL(const PIDL &value)
{
    // A null root leaves the present content as it is, unlike a folder without subfolders, which
    // empties the list and ends in EListError.
    if (value.isNull())
        return;
    CleanAllItems();
    WaitCursor wait;
    QList<PIDL> children;
    if (!ModelInUse)
        ModelInUse = &DefaultShellFolderLister();
    // The result is not examined: a failed listing that yields no children ends like an empty
    // folder, in EListError. The listing runs in the calling thread; OpenSubList has a path of its
    // own that does not block.
    ModelInUse->EnumeratePIDL(value, true, ShowHidden, children);
    SetRootPIDLListed(value, IShellFolder(), children);
}

void TPopupComboVT::SetRootPIDLListed(const PIDL &value, const IShellFolder &folder, const QList<PIDL> &children)
{
    CleanAllItems();
    FRootPIDL = value;
    // An already bound folder is handed to AddPIDLItem as the cached parent. If it is empty, the
    // first child binds it. It is let go after the loop, since the nodes hold their own
    // references.
    m_rootFolder = folder;
    m_model->reset(0);
    m_bulk = true;
    for (const PIDL &child : std::as_const(children))
        AddPIDLItem(child);
    m_bulk = false;
    m_rootFolder.reset();
    const ShellFolder::Place place = ShellFolder::resolve(FRootPIDL);
    // The desktop and the computer keep the order in which they were listed; other folders are
    // sorted by name.
    if (place != ShellFolder::Place::Desktop && place != ShellFolder::Place::Computer)
        sortByDisplayName();
    m_model->reset(int(FShellList.size()));
    updateSize();
    raiseEmptyIfNone();
    findBoldedNode();
}

void TPopupComboVT::SetRootPath(const QString &value)
{
    if (value.isEmpty())
        return;
    CleanAllItems();
    FRootPath = value;
    WaitCursor wait;
    QStringList paths;
    // The model is asked to sort, so no sorting follows here. Without a model the list stays empty
    // and EListError is raised.
    if (ModelInUse)
        ModelInUse->EnumeratePath(FRootPath, true, true, ShowHidden, paths);
    m_bulk = true;
    for (const QString &path : std::as_const(paths))
        AddStringItem(path);
    m_bulk = false;
    m_model->reset(int(FShellList.size()));
    updateSize();
    raiseEmptyIfNone();
    findBoldedNode();
}

void TPopupComboVT::CorrectFormPosition(int LeftEdgeOfCaller)
{
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect mon = screen->geometry();
    QPoint p = pos();
    // QRect's bottom and right are inclusive, hence the + 1. A list that is too low moves up until
    // it ends at the screen's edge.
    if (p.y() + height() > mon.bottom() + 1)
        p.setY(mon.bottom() + 1 - height());
    // A list too far right flips to the caller's other side. On a screen of 1920 pixels, a parent
    // at x 1404 with a width of 300 opens its sub-list at 1700; 1700 + 300 exceeds 1920, so it
    // goes to 1404 - 300 = 1104.
    if (p.x() + width() > mon.right() + 1)
        p.setX(LeftEdgeOfCaller - width());
    // Done last, so that a list larger than the screen shows its top left corner and runs off at
    // the far side.
    p.setY(qMax(p.y(), mon.top()));
    p.setX(qMax(p.x(), mon.left()));
    move(p);
}

void TPopupComboVT::Popup()
{
    m_hasOutsidePress = false;
    ResizeColumns();
    if (FBoldedNode >= 0)
        m_vt->scrollTo(indexOf(FBoldedNode), QAbstractItemView::PositionAtCenter);
    show();
    raise();
    m_vt->setFocus(Qt::PopupFocusReason);
    // Must follow show(), because requestVisibleIcons returns at once for a hidden form.
    requestVisibleIcons();
}

void TPopupComboVT::CloseSilently()
{
    // Closes the cascade from the innermost list outwards without telling the owner: m_closingByUs
    // keeps closeEvent from taking this for a loss of focus. The listing under way is forgotten
    // first, so it cannot open a sub-list on a closed form.
    forgetSubListing();
    m_hoverTimer.stop();
    if (FSubForm && FSubForm->isVisible())
        FSubForm->CloseSilently();
    FIsShowingSubMenu = false;
    m_closingByUs = true;
    close();
    m_closingByUs = false;
    flushRequests();
}

void TPopupComboVT::closeEvent(QCloseEvent *e)
{
    QWidget::closeEvent(e);
    m_hoverTimer.stop();
    // A close not started by this class's own code, such as Qt closing the popup, counts as lost
    // focus and is reported to the owner.
    if (!m_closingByUs)
        lostFocus();
}

void TPopupComboVT::mousePressEvent(QMouseEvent *e)
{
    // A popup gets the presses outside it: they close it, and its owner decides on the rest.
    if (!rect().contains(e->position().toPoint())) {
        // Kept in global coordinates, since the parent list compares it with its own frame in
        // handleSubClose. It must be stored before close(), which leads to that comparison.
        m_outsidePress = e->globalPosition().toPoint();
        m_hasOutsidePress = true;
        e->accept();
        close();
        return;
    }
    e->accept();
}

void TPopupComboVT::lostFocus()
{
    flushRequests();
    if (FSubForm && FSubForm->isVisible()) {
        FSubForm->OnNeedToClose = nullptr;
        FSubForm->CloseSilently();
    }
    FIsShowingSubMenu = false;
    raiseClose(true, false, true, PIDL(), QString());
}

void TPopupComboVT::raiseClose(bool lostFocus, bool selected, bool focusParent, const PIDL &pidl,
                               const QString &path)
{
    if (OnNeedToClose)
        OnNeedToClose(this, lostFocus, selected, focusParent, pidl, path);
}

void TPopupComboVT::ChooseEntry(int index)
{
    if (index < 0 || index >= ItemCount() || FShellList.at(index)->IsSeparator)
        return;
    // Copies, because the handler may empty this list and so delete the node before it has
    // finished with the values.
    const PIDL pidl = FShellList.at(index)->FullPIDL;
    const QString path = FShellList.at(index)->FullPath;
    raiseClose(false, true, true, pidl, path);
}

TPopupFolderListing ListPopupFolders(const PIDL &root, bool showHidden)
{
    // Runs in a worker thread for OpenSubList and therefore uses a lister of its own, not the
    // shared default one. The lister travels with the result so that its kept attributes serve
    // AddPIDLItem later.
    TPopupFolderListing l{std::make_shared<TShellFolderLister>(), {}, {}};
    l.folder = root.isDesktop() ? ShellFolder::desktop() : ShellFolder::bind(root);
    QList<PIDL> all;
    if (l.folder)
        l.lister->EnumeratePIDL(root, true, showHidden, all);
    for (const PIDL &child : std::as_const(all)) {
        quint32 attributes = 0;
        // In the shell's terms a folder that is also a stream is a file that can be browsed, such
        // as an archive. Those are left out; an item without kept attributes stays in.
        if (!l.lister->ListedAttributes(child, attributes) || !(attributes & SFGAO_STREAM))
            l.children << child;
    }
    return l;
}

bool TPopupComboVT::OpenSubList(int index)
{
    if (index < 0 || index >= ItemCount())
        return false;
    TPopupShellNode *node = FShellList.at(index);
    // For an entry with a PIDL, true means that the listing has been started, not that a sub-list
    // is on screen. With a sub-list already open, the call does nothing.
    if (!node->HasSubFolder || node->IsSeparator || FIsShowingSubMenu)
        return false;
    m_vt->setCurrentIndex(indexOf(index));
    if (node->FullPIDL.isNull()) {
        // A model's own folder (inside an archive, on a server): the model answers from memory.
        const QString path = node->FullPath;
        return showSubList(index, [&path](TPopupComboVT *sub) { sub->SetRootPath(path); });
    }
    // Resting on the arrow and then clicking it asks twice for the same entry; the second request
    // joins the first.
    if (m_pendingSubSerial == node->Serial)
        return true; // already being listed
    m_pendingSubSerial = node->Serial;
    const PIDL root = node->FullPIDL;
    // The worker gets copies of the PIDL and the flag and does not touch the form. The answer
    // finds its entry by serial rather than by pointer or row, because the list may have been
    // refilled in the meantime.
    runOffGui(
        this, [root, showHidden = ShowHidden] { return ListPopupFolders(root, showHidden); },
        [this, root, serial = node->Serial, ticket = m_subListings.ask()](const TPopupFolderListing &l) {
            // An answer overtaken by a newer request, or disowned by forgetSubListing, ends here
            // and leaves m_pendingSubSerial alone, as that may belong to the newer one.
            if (!m_subListings.isLatest(ticket))
                return;
            m_pendingSubSerial = 0;
            const int row = m_rowOfSerial.value(serial, -1);
            if (row < 0 || row >= ItemCount() || FShellList.at(row)->FullPIDL != root || FIsShowingSubMenu ||
                !isVisible())
                return; // the list shows something else now
            showSubList(row, [&](TPopupComboVT *sub) {
                // ModelInUse is a plain pointer, so the sub-list shares ownership of the lister to
                // keep it alive for as long as it may be asked.
                sub->m_ownLister = l.lister;
                sub->ModelInUse = l.lister.get();
                sub->SetRootPIDLListed(root, l.folder, l.children);
            });
        });
    return true;
}

void TPopupComboVT::forgetSubListing()
{
    m_subListings.forget();
    m_pendingSubSerial = 0;
}

bool TPopupComboVT::showSubList(int index, const std::function<void(TPopupComboVT *)> &fill)
{
    TPopupShellNode *node = FShellList.at(index);
    // The previous sub-list is kept after closing and replaced here. Its callback goes first, so
    // that it cannot report for the new one.
    if (FSubForm) {
        FSubForm->OnNeedToClose = nullptr;
        FSubForm->deleteLater();
        FSubForm = nullptr;
    }
    auto *sub = new TPopupComboVT(this);
    sub->IsLikeMenu = IsLikeMenu;
    sub->SetIsPIDLEnum(FIsPIDLEnum);
    sub->ModelInUse = ModelInUse;
    sub->PIDLPathToHighlight = PIDLPathToHighlight;
    sub->ShowHidden = ShowHidden;
    try {
        fill(sub);
    } catch (const std::exception &) {
        // The new list has not been shown or linked to FSubForm yet, so it can be deleted on the
        // spot. The entry loses its arrow, and OpenSubList will refuse it from now on.
        delete sub;
        node->HasSubFolder = false;
        m_model->changed(index);
        Q_EMIT entryRepainted(index);
        return false;
    }
    FSubForm = sub;
    FIsShowingSubMenu = true;
    const QRect itemRect = m_vt->visualRect(indexOf(index));
    const QPoint top = m_vt->viewport()->mapToGlobal(itemRect.topLeft());
    sub->setProperty("depth", property("depth").toInt() + 1);
    // The limits are set before CorrectFormPosition, as they can change the size that the position
    // is worked out from.
    sub->setMinimumSize(minimumSize());
    sub->setMaximumSize(maximumSize());
    sub->OnNeedToClose = [this](TPopupComboVT *s, bool lost, bool selected, bool focusParent,
                                const PIDL &pidl, const QString &path) {
        handleSubClose(s, lost, selected, focusParent, pidl, path);
    };
    // Overlaps this list by 4 pixels, level with the entry. Passing x() below lets the sub-list
    // flip to the left side when the right has no room.
    sub->move(x() + width() - 4, top.y());
    sub->ResizeColumns();
    sub->CorrectFormPosition(x());
    for (TPopupShellNode *n : std::as_const(FShellList))
        n->Expanded = false;
    node->Expanded = true;
    sub->Popup();
    m_vt->viewport()->update();
    return true;
}

void TPopupComboVT::handleSubClose(TPopupComboVT *sub, bool lostFocus, bool selected, bool focusParent,
                                   const PIDL &pidl, const QString &path)
{
    // Every way a sub-list reports its end passes here, so the flag that blocks OpenSubList and
    // the expanded look are cleared before the cases part.
    FIsShowingSubMenu = false;
    for (TPopupShellNode *n : std::as_const(FShellList))
        n->Expanded = false;
    m_vt->viewport()->update();
    if (lostFocus) {
        // A click back into this list only closes the sub-list; a click anywhere else closes all.
        if (!selected && sub->m_hasOutsidePress && frameGeometry().contains(sub->m_outsidePress)) {
            activateWindow();
            m_vt->setFocus();
            return;
        }
        // The sub-list has lost focus to something outside both lists, so this one closes too and
        // passes the same report up. Each level repeats this, which folds up the whole cascade.
        // The flag stops closeEvent from sending a second report.
        m_closingByUs = true;
        close();
        m_closingByUs = false;
        flushRequests();
        raiseClose(lostFocus, selected, focusParent, pidl, path);
        return;
    }
    m_vt->setFocus();
    // The sub-list asked to be closed, by a choice or by Escape or Left. A choice is passed on to
    // this list's own owner, level by level; otherwise this list stays open with the focus.
    sub->OnNeedToClose = nullptr;
    sub->CloseSilently();
    if (selected)
        raiseClose(lostFocus, selected, focusParent, pidl, path);
}

int TPopupComboVT::rowAt(const QPoint &viewportPos, bool *onArrow) const
{
    const QModelIndex idx = m_vt->indexAt(viewportPos);
    if (onArrow)
        *onArrow = idx.isValid() && FIsPIDLEnum && idx.column() == 1;
    return idx.isValid() ? idx.row() : -1;
}

int TPopupComboVT::focusedRow() const
{
    const QModelIndex idx = m_vt->currentIndex();
    return idx.isValid() ? idx.row() : -1;
}

void TPopupComboVT::setHot(int row, bool onButton)
{
    if (row != m_hotRow) {
        if (m_hotRow >= 0 && m_hotRow < ItemCount()) {
            FShellList.at(m_hotRow)->HotTracked = false;
            m_model->changed(m_hotRow);
        }
        m_hotRow = row;
        if (row >= 0) {
            FShellList.at(row)->HotTracked = true;
            m_model->changed(row);
        }
    }
    // Moving about on the same arrow must not restart the delay, so the timer starts just when the
    // pointer enters an arrow that was not hot yet.
    const bool already = row >= 0 && FShellList.at(row)->HotTrackedButton;
    if (onButton && row >= 0 && !already) {
        m_hoverTimer.stop();
        for (TPopupShellNode *n : std::as_const(FShellList))
            n->HotTrackedButton = false;
        FShellList.at(row)->HotTrackedButton = true;
        m_hoverTimer.start();
    } else if (!onButton) {
        for (TPopupShellNode *n : std::as_const(FShellList))
            n->HotTrackedButton = false;
    }
    m_vt->viewport()->update();
}

bool TPopupComboVT::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_vt->viewport()) {
        switch (e->type()) {
        case QEvent::Resize:
            ResizeColumns();
            requestVisibleIcons(); // rows that came into view
            break;
        case QEvent::MouseMove: {
            bool onArrow = false;
            const int row = rowAt(static_cast<QMouseEvent *>(e)->position().toPoint(), &onArrow);
            setHot(row, onArrow && row >= 0 && FShellList.at(row)->HasSubFolder);
            break;
        }
        case QEvent::Leave:
            setHot(-1, false);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(e);
            const int row = rowAt(me->position().toPoint());
            if (row >= 0 && !FShellList.at(row)->IsSeparator)
                m_vt->setCurrentIndex(indexOf(row));
            // The press is swallowed, so the tree's own click handling does not run. It merely
            // moves the current row; choosing or opening waits for the release.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() != Qt::LeftButton)
                return true;
            bool onArrow = false;
            const int row = rowAt(me->position().toPoint(), &onArrow);
            if (row < 0 || FShellList.at(row)->IsSeparator)
                return true;
            if (onArrow && FShellList.at(row)->HasSubFolder) {
                // The click opens the sub-list itself; a timer still running would try to open it
                // a second time.
                m_hoverTimer.stop();
                OpenSubList(row);
            } else {
                ChooseEntry(row);
            }
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_vt && e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ChooseEntry(focusedRow());
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Left:
            // Nothing selected and no focus lost: for a sub-list, the parent's handleSubClose
            // closes this level alone and takes the focus back.
            raiseClose(false, false, true, PIDL(), QString());
            return true;
        case Qt::Key_Right:
            OpenSubList(focusedRow());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---- icons ----

void TPopupComboVT::requestIcons(int first, int last)
{
    // Callers may pass a range that goes past the end: 5 to 15 in a list of 8 becomes 5 to 7. For
    // an empty list last is -1 and the loop does not run.
    first = qMax(first, 0);
    last = qMin(last, ItemCount() - 1);
    TCommonThreadManager *manager = nullptr;
    for (int i = first; i <= last; ++i) {
        TPopupShellNode *n = FShellList.at(i);
        // Entries given by path have no PIDL and keep the generic folder icons set in
        // AddStringItem. The flag prevents repeated requests while scrolling.
        if (n->IconsRequested || n->FullPIDL.isNull() || n->IsSeparator)
            continue;
        if (!manager) {
            manager = GetCommonThreadManager();
            if (!m_registered)
                m_registered = manager->RegisterControl(this);
        }
        n->IconsRequested = true;
        // The closed and the open icon are separate requests whose answers arrive on their own;
        // the Open flag tells applyIconResult which index to fill.
        for (bool open : {false, true}) {
            auto *r = new TShellIconThreadRequest;
            r->ID = ThreadRequestShellIcon;
            r->Priority = IconRequestPriority;
            r->PIDL = n->FullPIDL;
            r->Open = open;
            r->Item = itemOfSerial(n->Serial);
            r->SetWindow(this);
            if (manager->AddRequest(r))
                ++m_iconRequests;
        }
    }
}

void TPopupComboVT::requestVisibleIcons()
{
    if (!isVisible() || FShellList.isEmpty())
        return;
    const QModelIndex top = m_vt->indexAt(QPoint(1, 1));
    const int first = top.isValid() ? top.row() : 0;
    // A viewport of 240 pixels with rows of 25 gives 240 / 25 + 1 = 10, and as the range includes
    // its end, 11 rows are asked for. This covers rows cut off at the top and bottom.
    const int perPage = m_vt->viewport()->height() / qMax(1, RowHeight()) + 1;
    requestIcons(first, first + perPage);
}

void TPopupComboVT::flushRequests()
{
    if (m_registered)
        GetCommonThreadManager()->FlushMessageCache(this, ThreadRequestShellIcon, nullptr);
    // With their requests dropped, the entries must be open to asking again, or a list shown a
    // second time would keep its generic icons.
    for (TPopupShellNode *n : std::as_const(FShellList))
        n->IconsRequested = false;
}

void TPopupComboVT::applyIconResult(TShellIconThreadRequest &request)
{
    const int row = m_rowOfSerial.value(quint64(quintptr(request.Item)), -1);
    if (row < 0 || row >= ItemCount())
        return;
    TPopupShellNode *n = FShellList.at(row);
    // The serial finds the row, and the PIDL confirms that the answer is about this folder. A
    // failed request leaves the icons as they were.
    if (!ILIsEqual(n->FullPIDL, request.PIDL) || request.Failed)
        return;
    n->OverlayIndex = request.OverlayIndex;
    // The share emblem takes precedence over the overlay the request brought, as an entry shows a
    // single one.
    if (n->IsShared && ForceSharedOverlay)
        n->OverlayIndex = OverlaySlotShare;
    if (request.ImageIndex >= 0) {
        if (request.Open)
            n->OpenedImageIndex = request.ImageIndex;
        else
            n->ClosedImageIndex = request.ImageIndex;
    }
    ++m_iconResults;
    // With updates switched off, the result is stored but not announced; the new icon shows at the
    // next repaint.
    if (m_vt->updatesEnabled()) {
        m_model->changed(row);
        Q_EMIT entryRepainted(row);
    }
}

bool TPopupComboVT::event(QEvent *e)
{
    if (e->type() == QEvent::Type(WM_COMMONTHREADCALLBACK)) {
        auto *msg = static_cast<TWMThreadRequest *>(e);
        // Built before the tests, so that its scope also covers messages that turn out not to be
        // icon results. applyIconResult copies what it needs and keeps no reference to the
        // request.
        TThreadRequestReleaser release(msg->Request);
        if (msg->RequestID == ThreadRequestShellIcon && msg->Request)
            if (auto *icon = dynamic_cast<TShellIconThreadRequest *>(msg->Request))
                applyIconResult(*icon);
        return true;
    }
    return QWidget::event(e);
}

} // namespace qb
