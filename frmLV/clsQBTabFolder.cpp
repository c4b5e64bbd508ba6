// SPDX-License-Identifier: GPL-3.0-or-later
// Folder tabs: the tab row's layout and painting, the tab records, and their settings section.
#include "frmLV/clsQBTabFolder.h"

#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/clsQBHistorique.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QtMath>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionTab>
#include <QToolButton>
#include <QToolTip>

namespace qb
{

namespace
{

// Draws a row of folder tabs and keeps a record of location and view state for each tab. TQBTabRow
// knows only captions, hints, images and rectangles: relayout stores what computeLayout returns,
// and painting and hit tests read it. TTabFolder holds the records in m_items at the same
// positions as the row's tabs, so both change together, through AddTab and DeleteTab. SetTabInfos
// fills a record and refreshTabItem copies it to the row, whose signals come back as callbacks
// such as OnChange. LoadFromIni and WriteToIni exchange the records with a settings section.
constexpr int TextPadding = 8;   // left and right of a caption
constexpr int ButtonSize = 16;   // image and close button
constexpr int ButtonGap = 4;
constexpr int ChevronWidth = 20;
constexpr int MinAutoFitWidth = 40;
constexpr int ActiveFrameInset = 3;

// Captions are stored with each "&" doubled, and shownCaption undoes it for measuring and
// painting: "R&D" is kept as "R&&D" and drawn as "R&D".
QString doubledAmpersands(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

QString shownCaption(const QString &caption)
{
    QString out = caption;
    out.replace(QLatin1String("&&"), QLatin1String("&"));
    return out;
}

// A padlock, for tab sets that bring no images of their own.
QIcon lockIcon()
{
    const QIcon themed = ThemeIcon(QStringLiteral("object-locked"));
    if (!themed.isNull())
        return themed;
    QPixmap pm(ButtonSize, ButtonSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.6));
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 150, 30));
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
    return QIcon(pm);
}

// A path below the item a PIDL names (a folder inside an archive file).
bool locationInsideItem(const PIDL &pidl, const QString &path)
{
    const QString item = GetPIDLParsingName(pidl);
    // The slash keeps siblings apart: for the item "/a/x.zip" the path "/a/x.zip/docs" is inside,
    // "/a/x.zip2" is not, nor is "/a/x.zip/" with nothing after the slash.
    return !item.isEmpty() && path.size() > item.size() + 1 && path.startsWith(item + u'/');
}

QString keyOf(const char *name, int index)
{
    return QLatin1String(name) + QString::number(index);
}

} // namespace

QString TabCaptionOfTextPath(const QString &path)
{
    const QString shown = THistorique::WithoutPassword(path);
    // Positions count from 1 in the rule: a "/" past the eighth character.
    const int slash = shown.indexOf(QLatin1Char('/'), 8);
    return doubledAmpersands(slash < 0 ? shown : shown.left(slash));
}

QString TabCaptionOfServerPath(const QString &path)
{
    QString rest = path.mid(path.indexOf(QLatin1String("://")) + 3);
    const qsizetype slash = rest.indexOf(u'/');
    QString server = slash < 0 ? rest : rest.left(slash);
    const QString folder = slash < 0 ? QString() : rest.mid(slash).section(u'/', -1, -1, QString::SectionSkipEmpty);
    // The last "@" counts, so one inside a user name or password does not leave part of it in the
    // caption.
    server = server.mid(server.lastIndexOf(u'@') + 1);
    if (!server.startsWith(u'[')) // an IPv6 address keeps its colons
        server = server.section(u':', 0, 0);
    return doubledAmpersands(folder.isEmpty() ? server : server + u'/' + folder);
}

// ---------------------------------------------------------------------------------------------
// TQBTabRow

TQBTabRow::TQBTabRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TCFolderTabs"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // Must exist before the first relayout, which uses m_chevron without a test.
    m_chevron = new QToolButton(this);
    m_chevron->setObjectName(QStringLiteral("TabChevron"));
    m_chevron->setAutoRaise(true);
    m_chevron->setText(QStringLiteral("\u00BB"));
    m_chevron->hide();
    connect(m_chevron, &QToolButton::clicked, this, &TQBTabRow::showChevronMenu);
}

int TQBTabRow::addTab(const QString &caption)
{
    Tab tab;
    tab.caption = caption;
    m_tabs.push_back(tab);
    relayout();
    return count() - 1;
}

void TQBTabRow::removeTab(int index)
{
    if (index < 0 || index >= count())
        return;
    m_tabs.erase(m_tabs.begin() + index);
    // No neighbour takes over: the row is left without an active tab and says so with -1, and the
    // owner picks the next one, as DeleteTab and TabFolderDelete do.
    if (m_current == index) {
        m_current = -1;
        relayout();
        Q_EMIT currentChanged(-1);
        return;
    }
    if (m_current > index)
        --m_current; // the same tab stays active: no change to report
    relayout();
}

QString TQBTabRow::tabCaption(int index) const
{
    return index >= 0 && index < count() ? m_tabs[size_t(index)].caption : QString();
}

void TQBTabRow::setTabCaption(int index, const QString &caption)
{
    if (index < 0 || index >= count() || m_tabs[size_t(index)].caption == caption)
        return;
    m_tabs[size_t(index)].caption = caption;
    relayout();
}

QString TQBTabRow::tabHint(int index) const
{
    return index >= 0 && index < count() ? m_tabs[size_t(index)].hint : QString();
}

void TQBTabRow::setTabHint(int index, const QString &hint)
{
    if (index >= 0 && index < count())
        m_tabs[size_t(index)].hint = hint;
}

int TQBTabRow::tabImage(int index) const
{
    return index >= 0 && index < count() ? m_tabs[size_t(index)].image : -1;
}

void TQBTabRow::setTabImage(int index, int imageIndex)
{
    if (index < 0 || index >= count() || m_tabs[size_t(index)].image == imageIndex)
        return;
    m_tabs[size_t(index)].image = imageIndex;
    relayout();
}

// -1 is accepted and means no active tab. Choosing the tab that is already active emits nothing,
// so a caller cannot count on currentChanged after each call.
void TQBTabRow::setCurrentIndex(int index)
{
    if (index < -1 || index >= count() || index == m_current)
        return;
    m_current = index;
    // A repaint is enough: all captions are measured in bold, so being active does not change a
    // tab's width.
    update();
    Q_EMIT currentChanged(index);
}

void TQBTabRow::setCloseButtons(bool on)
{
    if (m_closeButtons == on)
        return;
    m_closeButtons = on;
    relayout();
}

void TQBTabRow::setAutoFit(bool on)
{
    if (m_autoFit == on)
        return;
    m_autoFit = on;
    relayout();
}

void TQBTabRow::setShrinkMode(ShrinkMode mode)
{
    if (m_shrinkMode == mode)
        return;
    m_shrinkMode = mode;
    relayout();
}

void TQBTabRow::setImages(const QList<QIcon> &images)
{
    m_images = images;
    relayout();
}

void TQBTabRow::setActiveFrameColor(const QColor &color)
{
    m_activeFrameColor = color;
    update();
}

int TQBTabRow::tabAt(const QPoint &pos) const
{
    for (int i = 0; i < count(); ++i)
        if (m_tabs[size_t(i)].rect.contains(pos))
            return i;
    return -1;
}

QRect TQBTabRow::tabRect(int index) const
{
    return index >= 0 && index < count() ? m_tabs[size_t(index)].rect : QRect();
}

QRect TQBTabRow::closeButtonRect(int index) const
{
    const QRect r = tabRect(index);
    if (!m_closeButtons || r.isEmpty())
        return {};
    // QRect::right() is the last pixel, hence the + 1: a tab at 0 with width 100 gets its button
    // at 80 to 95, leaving 4 pixels.
    return QRect(r.right() - TextPadding / 2 - ButtonSize + 1, r.center().y() - ButtonSize / 2 + 1, ButtonSize,
                 ButtonSize);
}

int TQBTabRow::rowCount() const
{
    return m_rows;
}

QFont TQBTabRow::tabFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

int TQBTabRow::tabHeight() const
{
    return qMax(QFontMetrics(tabFont()).height() + 10, ButtonSize + 8);
}

int TQBTabRow::naturalWidth(const Tab &tab) const
{
    // Rounded up: the painter elides against the caption's fractional width.
    int w = qCeil(QFontMetricsF(tabFont()).horizontalAdvance(shownCaption(tab.caption))) + 2 * TextPadding;
    // An index beyond m_images takes no room, and paintEvent makes the same test; the two must
    // agree or captions get cut. A 50-pixel caption with image and close button needs 50 + 16 + 20
    // + 20 = 106.
    if (tab.image >= 0 && tab.image < m_images.size())
        w += ButtonSize + ButtonGap;
    if (m_closeButtons)
        w += ButtonSize + ButtonGap;
    return w;
}

// Works only from its argument and the row's state and changes nothing, so heightForWidth can try
// widths the row does not have. Rectangles left empty mark hidden tabs.
TQBTabRow::Layout TQBTabRow::computeLayout(int width) const
{
    Layout out;
    const int h = tabHeight();
    const int n = count();
    out.rects.resize(n);
    if (n == 0)
        return out;
    // A width of 0 would give wrapped tabs empty rectangles, and those count as hidden.
    width = qMax(width, 1);

    if (m_shrinkMode == ShrinkMode::Wrap) {
        // Rows are filled left to right; with auto-fit each full row is stretched to the width.
        QList<QList<int>> rows{{}};
        int x = 0;
        for (int i = 0; i < n; ++i) {
            const int w = qMin(naturalWidth(m_tabs[size_t(i)]), width);
            // The first tab of a row is placed whatever its width, so no row is empty and
            // row.last() below is valid.
            if (x > 0 && x + w > width) {
                rows.append(QList<int>());
                x = 0;
            }
            rows.last().append(i);
            out.rects[i] = QRect(x, 0, w, h);
            x += w;
        }
        for (int r = 0; r < rows.size(); ++r) {
            const QList<int> &row = rows[r];
            const int used = out.rects[row.last()].right() + 1;
            // The last row is stretched too once there are two rows, while a single row keeps its
            // natural widths.
            const int extra = (m_autoFit && rows.size() > 1) ? width - used : 0;
            int shift = 0;
            for (int k = 0; k < row.size(); ++k) {
                QRect &rect = out.rects[row[k]];
                // The remainder goes to the first tabs, one pixel each: 11 spare pixels over 3
                // tabs give 4, 4 and 3, so the row ends exactly at the width. shift carries what
                // the earlier tabs gained.
                const int grow = extra / int(row.size()) + (k < extra % int(row.size()) ? 1 : 0);
                rect = QRect(rect.x() + shift, r * h, rect.width() + grow, h);
                shift += grow;
            }
        }
        out.rows = int(rows.size());
        return out;
    }

    // One row.
    if (m_autoFit) {
        // An equal share, but not under 40: 300 over 5 tabs gives 60, over 10 tabs gives 40. A tab
        // whose natural width is less takes only that, and a longer caption is elided by
        // paintEvent.
        const int each = qMax(MinAutoFitWidth, width / n);
        for (int i = 0; i < n; ++i)
            out.rects[i] = QRect(i * each, 0, qMin(each, naturalWidth(m_tabs[size_t(i)])), h);
        int x = 0;
        for (int i = 0; i < n; ++i) {
            out.rects[i].moveLeft(x);
            x += out.rects[i].width();
        }
        return out;
    }
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const int w = naturalWidth(m_tabs[size_t(i)]);
        // Room for the chevron is set aside in its mode even while it is hidden: in a row of 300
        // the tabs may reach 280.
        const bool fits = x + w <= width - (m_shrinkMode == ShrinkMode::Chevron ? ChevronWidth : 0);
        if (m_shrinkMode == ShrinkMode::Chevron && (!fits || out.overflow)) {
            // The active tab is never hidden when the row has room for it at all.
            out.overflow = true;
            continue;
        }
        out.rects[i] = QRect(x, 0, w, h);
        x += w;
    }
    return out;
}

// The one place that writes the tabs' rectangles and m_rows. Setters that change a width or a mode
// end here; otherwise painting and tabAt would go on with old positions.
void TQBTabRow::relayout()
{
    const Layout layout = computeLayout(width());
    for (int i = 0; i < count(); ++i)
        m_tabs[size_t(i)].rect = layout.rects.value(i);
    m_chevron->setVisible(layout.overflow);
    if (layout.overflow)
        m_chevron->setGeometry(width() - ChevronWidth, 0, ChevronWidth, tabHeight());
    // Wrapped rows need room: the parent layout asks heightForWidth again.
    if (layout.rows != m_rows) {
        // updateGeometry makes the parent lay out again, which may resize this widget and bring
        // control back here, so it is called only when the number of rows changed.
        m_rows = layout.rows;
        updateGeometry();
    }
    update();
}

QSize TQBTabRow::sizeHint() const
{
    int w = 0;
    for (const Tab &tab : m_tabs)
        w += naturalWidth(tab);
    return QSize(qMax(w, 100), heightForWidth(width() > 0 ? width() : qMax(w, 100)));
}

QSize TQBTabRow::minimumSizeHint() const
{
    return QSize(ChevronWidth * 2, tabHeight());
}

int TQBTabRow::heightForWidth(int width) const
{
    return computeLayout(width).rows * tabHeight();
}

void TQBTabRow::showChevronMenu()
{
    QMenu menu(this);
    for (int i = 0; i < count(); ++i) {
        if (!m_tabs[size_t(i)].rect.isEmpty())
            continue;
        QAction *action = menu.addAction(shownCaption(m_tabs[size_t(i)].caption));
        connect(action, &QAction::triggered, this, [this, i] { setCurrentIndex(i); });
    }
    menu.exec(m_chevron->mapToGlobal(QPoint(0, m_chevron->height())));
}

bool TQBTabRow::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const int i = tabAt(help->pos());
        // Passing the tab's rectangle makes the tip vanish when the pointer leaves that tab, so
        // the next tab can show its own.
        if (i >= 0 && !m_tabs[size_t(i)].hint.isEmpty())
            QToolTip::showText(help->globalPos(), m_tabs[size_t(i)].hint, this, m_tabs[size_t(i)].rect);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void TQBTabRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(tabFont());
    const QFontMetrics fm(tabFont());
    for (int i = 0; i < count(); ++i) {
        const Tab &tab = m_tabs[size_t(i)];
        if (tab.rect.isEmpty())
            continue;
        QStyleOptionTab opt;
        opt.initFrom(this);
        opt.rect = tab.rect;
        opt.shape = QTabBar::RoundedNorth;
        // initFrom copies the widget's own focus state, which would mark every tab as focused.
        opt.state &= ~QStyle::State_HasFocus;
        if (i == m_current)
            opt.state |= QStyle::State_Selected;
        opt.position = QStyleOptionTab::Middle;
        style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &p, this);

        // The content shrinks from both sides until only the caption's room is left. A 106-pixel
        // tab at 0 starts with 8 to 97; the image moves the left to 28 and the close button the
        // right to 82, leaving 55 pixels for a 50-pixel caption.
        QRect content = tab.rect.adjusted(TextPadding, 0, -TextPadding, 0);
        if (tab.image >= 0 && tab.image < m_images.size()) {
            const QRect iconRect(content.left(), content.center().y() - ButtonSize / 2 + 1, ButtonSize, ButtonSize);
            m_images[tab.image].paint(&p, iconRect);
            content.setLeft(iconRect.right() + 1 + ButtonGap);
        }
        if (m_closeButtons) {
            QStyleOption closeOpt;
            closeOpt.initFrom(this);
            closeOpt.rect = closeButtonRect(i);
            closeOpt.state |= QStyle::State_AutoRaise | QStyle::State_Enabled;
            style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &closeOpt, &p, this);
            content.setRight(closeOpt.rect.left() - ButtonGap);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fm.elidedText(shownCaption(tab.caption), Qt::ElideRight, content.width()));
        // An outline one pixel wide reaches one past the rectangle's right and bottom, so those
        // sides are inset by one more to leave 3 pixels all round.
        if (i == m_current) {
            p.setPen(m_activeFrameColor.isValid() ? m_activeFrameColor : palette().color(QPalette::WindowText));
            p.setBrush(Qt::NoBrush);
            p.drawRect(tab.rect.adjusted(ActiveFrameInset, ActiveFrameInset, -ActiveFrameInset - 1,
                                         -ActiveFrameInset - 1));
        }
    }
}

void TQBTabRow::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    const int i = tabAt(pos);
    if (e->button() == Qt::LeftButton && i >= 0) {
        // Tested before the tab is chosen, so that closing a background tab does not first make it
        // active.
        if (closeButtonRect(i).contains(pos))
            Q_EMIT tabCloseRequested(i);
        else
            setCurrentIndex(i);
    }
    Q_EMIT mousePressed(e->button(), pos);
}

void TQBTabRow::mouseReleaseEvent(QMouseEvent *e)
{
    Q_EMIT mouseReleased(e->button(), e->modifiers(), e->position().toPoint());
}

// QWidget's own handler would call mousePressEvent again; without it the second press of a double
// click neither chooses nor closes a tab.
void TQBTabRow::mouseDoubleClickEvent(QMouseEvent *)
{
    Q_EMIT doubleClicked();
}

void TQBTabRow::mouseMoveEvent(QMouseEvent *e)
{
    Q_EMIT mouseMoved(e->buttons(), e->position().toPoint());
}

void TQBTabRow::contextMenuEvent(QContextMenuEvent *e)
{
    Q_EMIT contextPopup(e->pos());
}

void TQBTabRow::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void TQBTabRow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        relayout();
}

// ---------------------------------------------------------------------------------------------
// TTabFolder

TTabFolder::TTabFolder(TQBTabRow *aTabControl, QObject *parent) : QObject(parent), FTabControl(aTabControl)
{
    Q_ASSERT(FTabControl);
    SetTabAutoFit(true);
    // OnChange is called only while m_changeDetached is 0; TabFolderDelete and LoadFromIni detach
    // it for their steps in between.
    connect(FTabControl, &TQBTabRow::currentChanged, this, [this](int index) {
        if (m_changeDetached == 0 && OnChange)
            OnChange(index);
    });
    connect(FTabControl, &TQBTabRow::tabCloseRequested, this, [this](int index) {
        // The close request itself is refused: the pane closes the tab.
        bool allow = false;
        if (OnTabCloseButtonClicked)
            OnTabCloseButtonClicked(this, index, allow);
    });
    connect(FTabControl, &TQBTabRow::doubleClicked, this, [this] {
        if (OnDblClick)
            OnDblClick(this);
    });
    connect(FTabControl, &TQBTabRow::mouseReleased, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos) {
                if (OnMouseUp)
                    OnMouseUp(this, button, modifiers, pos.x(), pos.y());
            });
    connect(FTabControl, &TQBTabRow::mousePressed, this, [this](Qt::MouseButton button, const QPoint &pos) {
        // Kept for tabMouseMoved, which measures the drag distance from here.
        if (button == Qt::LeftButton)
            DragPoint = pos;
    });
    connect(FTabControl, &TQBTabRow::mouseMoved, this, &TTabFolder::tabMouseMoved);
    connect(FTabControl, &TQBTabRow::contextPopup, this, [this](const QPoint &pos) {
        bool handled = false;
        TCFolderTabsContextPopup(this, pos, handled);
    });
}

TTabFolder::~TTabFolder()
{
    ChangeHandlerDetached detached(this);
    OnChange = nullptr;
    if (FTabControl)
        for (int i = Count() - 1; i >= 0; --i)
            FTabControl->removeTab(i);
    m_items.clear();
}

TTabFolderItem *TTabFolder::Item(int index) const
{
    return ValidIndex(index) ? m_items[size_t(index)].get() : nullptr;
}

void TTabFolder::SetTabAutoFit(bool value)
{
    FTabAutoFit = value;
    FTabControl->setAutoFit(value);
}

int TTabFolder::AddTab()
{
    auto item = std::make_unique<TTabFolderItem>();
    // Tag orders the tabs by last use, and TabFolderDelete looks for the highest. A new tab takes
    // the next number even in the background, so it counts as the most recent until another is
    // chosen.
    item->Tag = ++FHighestTab;
    m_items.push_back(std::move(item));
    const int index = FTabControl->addTab(QString());
    updateCloseButtons();
    return index;
}

void TTabFolder::DeleteTab(int index)
{
    if (!ValidIndex(index))
        return;
    m_items.erase(m_items.begin() + index);
    const bool wasCurrent = index == FCurrentUsedByClient;
    // Count() is already one less, so index equals it only when the last tab was removed and the
    // others kept their places. With 4 tabs, removing 3 leaves a current index of 1 valid;
    // removing 0 shifts the others, and the index is dropped.
    if (index != Count() || wasCurrent)
        FCurrentUsedByClient = NoTab;
    FTabControl->removeTab(index);
    // Sets the row only; FCurrentUsedByClient is not set here but by TabFolderChoose.
    if (wasCurrent && Count() > 0)
        FTabControl->setCurrentIndex(0);
    updateCloseButtons();
}

void TTabFolder::updateCloseButtons()
{
    FTabControl->setCloseButtons(Count() >= 2);
}

void TTabFolder::bindLocation(TTabFolderItem &item, const PIDL &fullPIDL)
{
    // Nothing is asked of the disk: the location may be on a mount that stopped answering (an
    // archive's folder), and the tab only keeps it.
    item.FullPIDL = ILClone(fullPIDL);
    // The old folder belongs to the former location and must not stay with the new one; ChangePIDL
    // can set another.
    item.ParentFolder.reset();
    item.SimplePIDL = item.FullPIDL ? item.FullPIDL.lastId() : PIDL();
}

int TTabFolder::lockImage()
{
    // Looked for in the icon theme when a tab is first locked: a name the theme lacks makes Qt read
    // the index of every theme it inherits, which the start of each pane need not wait for.
    if (!m_lockImageSet) {
        QList<QIcon> images(LockImageIndex + 1);
        images[LockImageIndex] = lockIcon();
        FTabControl->setImages(images);
        m_lockImageSet = true;
    }
    return LockImageIndex;
}

// The row keeps its own copies of caption, hint and image, so a changed record stays invisible
// until this runs.
void TTabFolder::refreshTabItem(int index)
{
    const TTabFolderItem *item = Item(index);
    if (!item)
        return;
    FTabControl->setTabCaption(index, item->DisplayName);
    FTabControl->setTabHint(index, GetHint(index));
    FTabControl->setTabImage(index, item->Lock ? lockImage() : -1);
}

// Returns the index of the tab used, or NoTab. Leaving a locked tab turns the call into one for a
// new foreground tab. A new tab with a valid CreateTabOverIdx copies that tab and ignores the
// location and view arguments; otherwise the arguments are stored. Filling an existing tab does
// not make it active.
int TTabFolder::SetTabInfos(int aIndex, const PIDL &aFullPIDL, const QString &aPath, const QString &aFocusedItem,
                            const QString &aDisplayName, int SortCol, int aOffsetY, bool Ascending, int aViewStyle,
                            bool Thumbs, bool CreateNewTab, bool CreateTabBackgrnd, int CreateTabOverIdx)
{
    // Browsing away from a locked tab: the tab keeps its place but takes the view state, and
    // the new location opens in a new foreground tab.
    if (!CreateNewTab && ValidIndex(aIndex)) {
        TTabFolderItem &locked = *m_items[size_t(aIndex)];
        // The same location passes through, so the view state of a locked tab can be updated
        // without opening another one.
        if (locked.Lock && locked.FullPIDL && !ILIsEqual(locked.FullPIDL, aFullPIDL)) {
            locked.FocusedItem = aFocusedItem;
            locked.OffsetY = aOffsetY;
            locked.SortColIndex = SortCol;
            locked.AscendingSort = Ascending;
            locked.ViewStyle = aViewStyle;
            locked.ShowThumb = Thumbs;
            CreateNewTab = true;
            CreateTabBackgrnd = false;
        }
    }
    if (CreateNewTab)
        aIndex = AddTab();
    if (!ValidIndex(aIndex))
        return NoTab;

    TTabFolderItem &item = *m_items[size_t(aIndex)];
    QString displayName = aDisplayName;
    if (item.Lock)
        displayName = item.DisplayName;

    if (CreateNewTab && ValidIndex(CreateTabOverIdx)) {
        const TTabFolderItem &source = *m_items[size_t(CreateTabOverIdx)];
        bindLocation(item, source.FullPIDL);
        item.Path = source.Path;
        item.DisplayName = source.DisplayName;
        item.FocusedItem = source.FocusedItem;
        item.OffsetY = source.OffsetY;
        item.SortColIndex = source.SortColIndex;
        item.AscendingSort = source.AscendingSort;
        item.ViewStyle = source.ViewStyle;
        item.ShowThumb = source.ShowThumb;
    } else {
        if (aFullPIDL) {
            // The same place again (as the window closes): its name is known, and its folder
            // is not asked again, since it may have stopped answering.
            if (displayName.isEmpty() && item.FullPIDL && ILIsEqual(item.FullPIDL, aFullPIDL))
                displayName = item.DisplayName;
            bindLocation(item, aFullPIDL);
            QString path = aPath;
            // An empty path is derived from the PIDL; a given one is kept, since it may lead
            // further than the PIDL, to a folder inside an archive.
            if (path.isEmpty())
                path = GetPIDLParsingName(item.FullPIDL);
            item.Path = path;
            // A name passed in is stored unchanged and must already have its "&" doubled; names
            // fetched below are doubled here.
            if (!displayName.isEmpty()) {
                item.DisplayName = displayName;
            } else {
                QString name = GetPIDLDisplayName(item.FullPIDL);
                if (name.isEmpty() && item.FullPIDL.count() > 0)
                    name = item.FullPIDL.lastItem().nameText(); // a folder deleted meanwhile
                item.DisplayName = doubledAmpersands(name);
            }
        } else {
            // All PIDL fields are cleared, or a tab that went from a folder to a text-only address
            // would still save and drag the old folder.
            item.FullPIDL = PIDL();
            item.SimplePIDL = PIDL();
            item.ParentFolder.reset();
            item.Path = aPath;
            item.DisplayName = !displayName.isEmpty() ? displayName : TabCaptionOfTextPath(aPath);
        }
        item.FocusedItem = aFocusedItem;
        item.OffsetY = aOffsetY;
        item.SortColIndex = SortCol;
        item.AscendingSort = Ascending;
        item.ViewStyle = aViewStyle;
        item.ShowThumb = Thumbs;
    }

    // The row is updated before the tab is chosen, so OnChange, called from TabFolderChoose, finds
    // record and caption complete.
    refreshTabItem(aIndex);
    if (CreateNewTab && !CreateTabBackgrnd) {
        TabFolderChoose(aIndex);
        FCurrentUsedByClient = aIndex;
    }
    return aIndex;
}

bool TTabFolder::GetTabInfos(int aIndex, PIDL &oFullPIDL, QString &oPath, QString &oFocusedItem, int &oSortCol,
                             int &oOffsetY, bool &oAscending, int &oViewStyle, bool &Thumbs) const
{
    const TTabFolderItem *item = Item(aIndex);
    if (!item)
        return false;
    oFullPIDL = item->FullPIDL;
    oPath = item->Path;
    oFocusedItem = item->FocusedItem;
    oSortCol = item->SortColIndex;
    oOffsetY = item->OffsetY;
    oAscending = item->AscendingSort;
    oViewStyle = item->ViewStyle;
    Thumbs = item->ShowThumb;
    return true;
}

// Replaces a tab's location and leaves its sorting, view and lock as they are; a locked tab is
// renamed too. caption is set only when both index and PIDL are valid.
void TTabFolder::ChangePIDL(int aIndex, const PIDL &aFullPIDL, QString &caption, const IShellFolder &aParentFolder,
                            const PIDL &aSimplePIDL)
{
    TTabFolderItem *item = Item(aIndex);
    if (!item || !aFullPIDL)
        return;
    item->FullPIDL = ILClone(aFullPIDL);
    item->SimplePIDL = aFullPIDL.lastId();
    item->ParentFolder = aParentFolder;
    const PIDL child = aSimplePIDL ? aSimplePIDL : item->SimplePIDL;
    if (aParentFolder) {
        item->Path = GetChildPIDLDisplayName(aParentFolder, child, SHGDN_NORMAL | SHGDN_FORPARSING);
        item->DisplayName = doubledAmpersands(GetChildPIDLDisplayName(aParentFolder, child, SHGDN_NORMAL));
    } else {
        item->Path = GetPIDLParsingName(item->FullPIDL);
        item->DisplayName = doubledAmpersands(GetPIDLDisplayName(item->FullPIDL));
    }
    caption = item->DisplayName;
    refreshTabItem(aIndex);
}

void TTabFolder::TabFolderChangeID(const PIDL &NewFullPIDL, const IShellFolder &ParentFolder)
{
    QString caption;
    ChangePIDL(FCurrentUsedByClient, NewFullPIDL, caption, ParentFolder, NewFullPIDL.lastId());
}

QString TTabFolder::GetHint(int aIndex) const
{
    const TTabFolderItem *item = Item(aIndex);
    if (!item)
        return {};
    return shownCaption(item->DisplayName) + QLatin1String(" - ") + THistorique::WithoutPassword(item->Path);
}

void TTabFolder::TabFolderChoose(int aIndex)
{
    if (Count() == 0)
        return;
    if (!ValidIndex(aIndex))
        aIndex = Count() - 1;
    // currentChanged is delivered during this call, so OnChange still sees the former value in
    // FCurrentUsedByClient. Swapping the lines would make it see the new one.
    FTabControl->setCurrentIndex(aIndex);
    FCurrentUsedByClient = aIndex;
    // Raised even if the tab was active already, so the tab chosen last has the highest Tag.
    m_items[size_t(aIndex)]->Tag = ++FHighestTab;
}

void TTabFolder::TabFolderDelete(int aIndex, int ForceNextSelection)
{
    if (!ValidIndex(aIndex))
        return;
    {
        // DeleteTab may pass through -1 and tab 0 before the real choice; this scope ends before
        // TabFolderChoose, so those steps stay apart from it.
        ChangeHandlerDetached detached(this);
        DeleteTab(aIndex);
    }
    if (Count() == 0)
        return;
    int next = ForceNextSelection;
    if (next >= 0) {
        // ForceNextSelection counts the tabs before the deletion: deleting 1 with 3 forced selects
        // what is now 2.
        if (next >= aIndex)
            --next;
    } else {
        // Tags of 5, 9 and 7 among the remaining tabs select index 1.
        int bestTag = 0;
        next = Count() - 1;
        for (int i = 0; i < Count(); ++i) {
            if (m_items[size_t(i)]->Tag > bestTag) {
                bestTag = m_items[size_t(i)]->Tag;
                next = i;
            }
        }
    }
    // Needed also when a background tab was closed, because DeleteTab may have reset
    // FCurrentUsedByClient.
    TabFolderChoose(next);
}

void TTabFolder::ToggleLockPageClick(QObject *)
{
    // Works on the tab stored by the last context click, or by LoadFromIni, and clears it
    // afterwards, so each toggle needs a new target.
    TTabFolderItem *item = Item(FTabUnderPopup);
    if (!item)
        return;
    item->Lock = !item->Lock;
    FTabControl->setTabImage(FTabUnderPopup, item->Lock ? lockImage() : -1);
    FTabUnderPopup = NoTab;
}

void TTabFolder::CloseAllUnlockedPageClick(QObject *)
{
    // From the end, so a deletion does not shift the tabs still to be looked at. The count test
    // keeps one tab open when none is locked: of three, the first stays.
    for (int i = Count() - 1; i >= 0 && Count() > 1; --i)
        if (!m_items[size_t(i)]->Lock)
            TabFolderDelete(i, -1);
}

void TTabFolder::TCFolderTabsContextPopup(QObject *, const QPoint &MousePos, bool &)
{
    FTabUnderPopup = FTabControl->tabAt(MousePos);
}

void TTabFolder::tabMouseMoved(Qt::MouseButtons buttons, const QPoint &pos)
{
    if (!DropSourceHandler || buttons != Qt::LeftButton)
        return;
    const int i = FTabControl->tabAt(pos);
    const TTabFolderItem *item = Item(i);
    if (!item || !item->FullPIDL || item->FullPIDL.isDesktop())
        return;
    const int threshold = QApplication::startDragDistance();
    // Either axis is enough: with a distance of 10, a move by 4 and 9 is still a click, by 4 and
    // 10 a drag.
    if (qAbs(pos.x() - DragPoint.x()) < threshold && qAbs(pos.y() - DragPoint.y()) < threshold)
        return;
    DropSourceHandler(item->FullPIDL.parent(), item->FullPIDL.lastId());
}

// ---- The settings section ----

void TTabFolder::WriteToIni(IniDocument &ini, const QString &section) const
{
    // Keys carry the tab's number, so without erasing, those of tabs closed since the last save
    // would remain beside the new ones.
    ini.eraseSection(section);
    ini.writeBool(section, QStringLiteral("Visible"), FVisible);
    ini.writeBool(section, QStringLiteral("TabAutoFit"), FTabAutoFit);
    ini.writeInteger(section, QStringLiteral("Count"), Count());
    for (int i = 0; i < Count(); ++i) {
        const TTabFolderItem &item = *m_items[size_t(i)];
        // FTP addresses are kept without their password.
        const QString path = THistorique::WithoutPassword(item.Path);
        if (item.FullPIDL)
            WritePIDLTextPieces(ini, section, keyOf("FullPIDL", i), PIDLToText(item.FullPIDL));
        // A location inside an item (a folder of an archive) keeps its path beside the item's
        // PIDL; told from the names alone, so that saving never waits on a folder.
        if (!item.FullPIDL || locationInsideItem(item.FullPIDL, item.Path))
            ini.writeString(section, keyOf("Path", i), path);
        ini.writeInteger(section, keyOf("SortColIndex", i), item.SortColIndex);
        ini.writeBool(section, keyOf("AscendingSort", i), item.AscendingSort);
        ini.writeInteger(section, keyOf("ViewStyle", i), item.ViewStyle);
        ini.writeBool(section, keyOf("Lock", i), item.Lock);
        ini.writeBool(section, keyOf("Active", i), i == FCurrentUsedByClient);
        ini.writeBool(section, keyOf("ShowThumb", i), item.ShowThumb);
        // Without a PIDL the caption may be an address itself, so it is stripped like the path.
        ini.writeString(section, keyOf("Alias", i),
                        item.FullPIDL ? item.DisplayName : THistorique::WithoutPassword(item.DisplayName));
    }
}

bool TTabFolder::SaveToIni(const QString &IniPath, const QString &IniSection, QString *error) const
{
    return m_savedSection.save(
        IniPath, [this, &IniSection](IniDocument &ini) { WriteToIni(ini, IniSection); }, error);
}

// Adds a tab only when the entry has a location, so tab numbers can fall behind entry numbers. The
// row and the derived fields follow when LoadFromIni calls SetTabInfos.
bool TTabFolder::readEntry(const IniDocument &ini, const QString &section, int i)
{
    const QString pidlText = ReadPIDLTextPieces(ini, section, keyOf("FullPIDL", i));
    const QString path = ini.readString(section, keyOf("Path", i));
    // Text that does not decode is no PIDL: the entry then stands on its path, or is skipped.
    const PIDL pidl = pidlText.isEmpty() ? PIDL() : TextToPIDL(pidlText);
    if (!pidl && path.isEmpty())
        return false;
    const int index = AddTab();
    TTabFolderItem &item = *m_items[size_t(index)];
    item.FullPIDL = pidl;
    item.Path = path;
    item.DisplayName = ini.readString(section, keyOf("Alias", i));
    item.SortColIndex = ini.readInteger(section, keyOf("SortColIndex", i), 0);
    item.AscendingSort = ini.readBool(section, keyOf("AscendingSort", i), true);
    item.ViewStyle = ini.readInteger(section, keyOf("ViewStyle", i), 3);
    item.ShowThumb = ini.readBool(section, keyOf("ShowThumb", i), false);
    item.Lock = ini.readBool(section, keyOf("Lock", i), false);
    return true;
}

void TTabFolder::LoadFromIni(const IniDocument &ini, const QString &section)
{
    // Declared outside the try block, so it also covers the deletions in the handler.
    ChangeHandlerDetached detached(this);
    try {
        FVisible = ini.readBool(section, QStringLiteral("Visible"), true);
        SetTabAutoFit(ini.readBool(section, QStringLiteral("TabAutoFit"), false));
        FTabControl->setShrinkMode(FTabAutoFit ? TQBTabRow::ShrinkMode::None : TQBTabRow::ShrinkMode::Chevron);

        // Entries past the highest index that has a location key cannot hold a tab: a huge
        // Count reads no further than that.
        int lastIndex = -1;
        static const QRegularExpression locationKey(QStringLiteral("^(?:FullPIDL(\\d+)-1|Path(\\d+))$"),
                                                    QRegularExpression::CaseInsensitiveOption);
        for (const QString &key : ini.keys(section)) {
            const QRegularExpressionMatch m = locationKey.match(key);
            if (m.hasMatch())
                lastIndex = qMax(lastIndex, (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toInt());
        }
        // Both limits apply: with keys up to Path4 a Count of 1000000 reads 5 entries, and a Count
        // of 2 reads 2.
        const int count = qMin(ini.readInteger(section, QStringLiteral("Count"), 0), lastIndex + 1);

        // With entry 1 skipped, tabs 0 and 1 come from entries 0 and 2, and tab 1 must read
        // Active2.
        QList<int> entries; // the ini entry of each loaded tab
        for (int i = 0; i < count; ++i)
            if (readEntry(ini, section, i))
                entries.append(i);

        // Runs over all tabs and indexes entries with the same number, so the list must be empty
        // when loading begins.
        for (int t = 0; t < Count(); ++t) {
            TTabFolderItem &item = *m_items[size_t(t)];
            const bool lock = item.Lock;
            // ToggleLockPageClick flips the flag, so it has to start from false; with the flag
            // still set it would unlock the tab.
            item.Lock = false;
            const PIDL pidl = item.FullPIDL;
            SetTabInfos(t, pidl, item.Path, item.FocusedItem, item.DisplayName, item.SortColIndex, item.OffsetY,
                        item.AscendingSort, item.ViewStyle, item.ShowThumb, false, true, -1);
            if (lock) {
                FTabUnderPopup = t;
                ToggleLockPageClick(this);
            }
            // A missing key counts as active, and each choice replaces the one before, so the last
            // such tab stays active.
            if (ini.readBool(section, keyOf("Active", entries[t]), true))
                TabFolderChoose(t);
        }
        FTabControl->setShrinkMode(TQBTabRow::ShrinkMode::Wrap);
    } catch (...) {
        // A load that fails midway leaves no tabs, not a part of them.
        for (int i = Count() - 1; i >= 0; --i)
            DeleteTab(i);
        FTabControl->setShrinkMode(TQBTabRow::ShrinkMode::Wrap);
    }
    m_savedSection.start(ini.fileName(), ini,
                         [this, section](IniDocument &doc) { WriteToIni(doc, section); });
}

} // namespace qb
