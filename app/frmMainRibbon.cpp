// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's ribbon: its tab strip and pages, the switch to the classic menu bar and back,
// and the collapsed ribbon's pop-up. A page's buttons are made when the page is first shown (or
// asked for): its actions, and the keys they carry, are the window's from the start.
#include "app/frmMainMenus.h"

#include "common/SpTBXSkinsHelper.h"
#include "common/QuillbarrowSetting.h"
#include "frmLV/frmLV.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb
{

// ---------------------------------------------------------------------------------------------
// Pop-up of the collapsed ribbon

TfrmEmptyForFlyingRibbon::TfrmEmptyForFlyingRibbon(QWidget *owner) : QWidget(owner, Qt::Popup)
{
    setObjectName(QStringLiteral("frmEmptyForFlyingRibbon"));
    // A widget that is a window of its own does not inherit its parent's font in Qt, so the font
    // is copied.
    if (owner)
        setFont(owner->font());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Every way of hiding the pop-up passes through here, including a click outside, which Qt itself
// turns into a close. The signal leads to ribbonPopupClosed(), which takes the page back.
void TfrmEmptyForFlyingRibbon::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

void TMainMenus::buildRibbon()
{
    QMainWindow *window = m_host.Window();
    m_ribbon = new QWidget(window);
    m_ribbon->setObjectName(QStringLiteral("pnlRibbon"));
    auto *column = new QVBoxLayout(m_ribbon);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    // The strip must stay the first item of this layout: showRibbonPopup() reads its height
    // through itemAt(0).
    column->addLayout(strip);

    btnRibbonFile = new QToolButton(m_ribbon);
    btnRibbonFile->setObjectName(QStringLiteral("btnRibbonFile"));
    btnRibbonFile->setText(tr("File"));
    btnRibbonFile->setPopupMode(QToolButton::InstantPopup);
    strip->addWidget(btnRibbonFile);

    tcRibbon = new QTabBar(m_ribbon);
    tcRibbon->setObjectName(QStringLiteral("tcRibbon"));
    tcRibbon->setDrawBase(false);
    tcRibbon->setExpanding(false);
    const QString names[] = {tr("Home"), tr("Manage"), tr("Selection"), tr("View"), tr("Tools")};
    const char *pages[] = {"tsRibbonHome", "tsRibbonManage", "tsRibbonSelection", "tsRibbonView",
                           "tsRibbonTools"};
    const char *bars[] = {"tbSimpRibHome", "tbSimpRibManage", "tbSimpRibSelection", "tbSimpRibView",
                          "tbSimpRibTools"};
    m_ribbonPages = new QStackedWidget(m_ribbon);
    m_ribbonPages->setObjectName(QStringLiteral("pgRibbon"));
    // Tags run from 1 to 5, while tab indexes and stack positions run from 0 to 4, so tag 3 is tab
    // 2 and page 2. Other methods rely on this "tag - 1" rule, so tabs and pages must be added in
    // the same order.
    for (int tag = 1; tag <= 5; ++tag) {
        const int index = tcRibbon->addTab(names[tag - 1]);
        tcRibbon->setTabData(index, tag);
        auto *bar = new QToolBar(m_ribbonPages);
        bar->setObjectName(QString::fromLatin1(bars[tag - 1]));
        bar->setProperty("qbRibbonPage", QString::fromLatin1(pages[tag - 1]));
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setMovable(false);
        bar->setFloatable(false);
        m_ribbonBars[tag] = bar;
        m_ribbonPages->addWidget(bar);
    }
    strip->addWidget(tcRibbon);
    strip->addStretch(1);
    // These two widgets are only placed here, so they have to be created before buildRibbon()
    // runs.
    strip->addWidget(lblRSSDropDown);
    strip->addWidget(btnRSSDropDown);
    btnRibbonToggle = new QToolButton(m_ribbon);
    btnRibbonToggle->setObjectName(QStringLiteral("itToggleRibbonCollapse"));
    btnRibbonToggle->setAutoRaise(true);
    btnRibbonToggle->setArrowType(Qt::UpArrow);
    btnRibbonToggle->setToolTip(tr("Collapse or expand the ribbon"));
    connect(btnRibbonToggle, &QToolButton::clicked, this, &TMainMenus::itToggleRibbonCollapseClick);
    strip->addWidget(btnRibbonToggle);
    column->addWidget(m_ribbonPages);

    // tabBarClicked also fires for the tab that is already current, which currentChanged does not.
    // A collapsed ribbon needs that to open its pop-up from the current tab.
    connect(tcRibbon, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            tabRibbonClick(tcRibbon->tabData(index).toInt());
    });
    // This switches the page of an expanded ribbon, however the tab was changed. When collapsed it
    // does nothing, since the pages are then shown through the pop-up.
    connect(tcRibbon, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && RibbonExpanded())
            m_ribbonPages->setCurrentWidget(ribbonPage(tcRibbon->tabData(index).toInt()));
    });
    connect(tcRibbon, &QTabBar::tabBarDoubleClicked, this, [this] { itToggleRibbonCollapseClick(); });
    tcRibbon->installEventFilter(this);
    tcRibbon->setMouseTracking(true);
}

QToolBar *TMainMenus::RibbonToolBar(TRibbonTab tab)
{
    const int i = int(tab);
    // Asking for the toolbar also builds its page; a tab outside 1 to 5 gives null.
    return i >= 1 && i <= 5 ? ribbonPage(i) : nullptr;
}

bool TMainMenus::RibbonPageBuilt(TRibbonTab tab) const
{
    const int i = int(tab);
    // A page counts as built when nothing waits in its queue, which is also true of a page that
    // was never given an entry.
    return i >= 1 && i <= 5 && m_ribbonEntries[i].empty();
}

void TMainMenus::addToRibbon(TRibbonTab tab, QAction *action, QMenu *menu)
{
    // The entry is only queued. If the page was built earlier, it counts as unbuilt again until
    // ribbonPage() next adds what is waiting.
    if (menu || action)
        m_ribbonEntries[int(tab)].push_back({action, menu});
}

QToolBar *TMainMenus::ribbonPage(int tab)
{
    QToolBar *bar = m_ribbonBars[tab];
    std::vector<TRibbonEntry> &entries = m_ribbonEntries[tab];
    if (entries.empty())
        return bar;
    // The queue is emptied before the loop starts, so an entry is added once only, however often
    // the page is asked for. An entry with a menu becomes a menu button, and its action may then
    // be null.
    for (const TRibbonEntry &entry : std::exchange(entries, {})) {
        if (entry.Menu)
            addMenuButton(bar, entry.Menu, entry.Action);
        else
            bar->addAction(entry.Action);
    }
    // The skin reached the window's controls before these existed.
    if (m_installed)
        ApplyThemeToControlTree(bar);
    m_ribbonHeight = 0; // measured again with this page
    return bar;
}

// ---------------------------------------------------------------------------------------------
// Layouts and the collapsed ribbon

void TMainMenus::itSwitchToMenuUIClick()
{
    // Closing the pop-up first returns its page to the stack before the ribbon is hidden.
    CloseRibbonPopup();
    m_ribbon->hide();
    SpTBXTlbMainMenu->show();
    TBXtbMain01->show();
    ShowOldToolbars = true;
    Q_EMIT layoutSwitched(true);
}

void TMainMenus::itSwitchToRibbonUIClick()
{
    // Flipped and toggled back: the ribbon keeps its expanded or collapsed state.
    ShowRibbonExpanded = !ShowRibbonExpanded;
    // An expanded ribbon starts with true, is flipped to false, and the toggle then takes its
    // expanding branch and sets true again. Running the toggle this way also brings the page, the
    // arrow and the current tab in line with the flag.
    itToggleRibbonCollapseClick();
    SpTBXTlbMainMenu->hide();
    TBXtbMain01->hide();
    ShowOldToolbars = false;
    m_ribbon->show();
    Q_EMIT layoutSwitched(false);
}

bool TMainMenus::ClassicShown() const
{
    // isHidden() reports an explicit hide, so the answer is right even before the main window is
    // shown, when isVisible() would still be false. RibbonExpanded() relies on the same thing.
    return SpTBXTlbMainMenu && !SpTBXTlbMainMenu->isHidden();
}

bool TMainMenus::RibbonExpanded() const
{
    return m_ribbonPages && !m_ribbonPages->isHidden();
}

void TMainMenus::itToggleRibbonCollapseClick()
{
    // The page is set directly below, so the tab bar's currentChanged must not run its handler as
    // well.
    const QSignalBlocker blocker(tcRibbon);
    // An open pop-up holds one of the pages. It has to give it back first, or setCurrentWidget()
    // below could be handed a page that is not in the stack.
    CloseRibbonPopup();
    if (ShowRibbonExpanded) {
        const int current = tcRibbon->currentIndex();
        // The tab is remembered by tag so that expanding returns to it; with no current tab, the
        // first is taken.
        SavRibbonActiveTab = current >= 0 ? tcRibbon->tabData(current).toInt() : 1;
        m_ribbonPages->hide();
        btnRibbonToggle->setArrowType(Qt::DownArrow);
    } else {
        if (SavRibbonActiveTab < 1)
            SavRibbonActiveTab = 1;
        tcRibbon->setCurrentIndex(SavRibbonActiveTab - 1);
        m_ribbonPages->setCurrentWidget(ribbonPage(SavRibbonActiveTab));
        m_ribbonPages->show();
        btnRibbonToggle->setArrowType(Qt::UpArrow);
    }
    ShowRibbonExpanded = !ShowRibbonExpanded;
}

void TMainMenus::tabRibbonClick(int tab)
{
    if (tab < 1 || tab > 5)
        return;
    if (RibbonExpanded()) {
        // The currentChanged handler has already dealt with the page; only the tag is recorded
        // here and the keyboard focus handed back to the pane.
        SavRibbonActiveTab = tab;
        if (TFrame2 *pane = m_host.FocusedPane())
            pane->setFocus();
        return;
    }
    // A click on the tab whose pop-up is open leaves it as it is.
    if (RibbonPopupShowing() && m_flying->Tag == tab)
        return;
    showRibbonPopup(tab);
}

bool TMainMenus::RibbonPopupShowing() const
{
    return m_flying && m_flying->isVisible();
}

void TMainMenus::CloseRibbonPopup()
{
    // close() hides the pop-up, and hideEvent() emits closed() directly, so the page is back in
    // the stack when this returns.
    if (RibbonPopupShowing())
        m_flying->close();
}

void TMainMenus::showRibbonPopup(int tab)
{
    if (!m_flying) {
        m_flying = new TfrmEmptyForFlyingRibbon(m_host.Window());
        connect(m_flying, &TfrmEmptyForFlyingRibbon::closed, this, &TMainMenus::ribbonPopupClosed);
        m_flying->installEventFilter(this);
    }
    // The window is reused for all tabs. Closing it returns the earlier page and resets Tag, so
    // both must happen before the new page and tag are set.
    if (m_flying->isVisible())
        m_flying->close();
    // This comes before the measuring because building a page resets m_ribbonHeight to 0.
    QToolBar *bar = ribbonPage(tab);
    // The expanded ribbon's height, measured while every page made so far is in its stack: its
    // buttons' sizes are asked for once the skin and the fonts are in place, not while the menus
    // are built.
    if (m_ribbonHeight == 0)
        m_ribbonHeight = m_ribbon->layout()->itemAt(0)->sizeHint().height() + m_ribbonPages->sizeHint().height();
    // Adding the toolbar to this layout moves it out of the stack and makes the pop-up its parent.
    m_flying->layout()->addWidget(bar);
    // The stack hides the pages that are not current, so the toolbar must be shown explicitly.
    bar->show();
    // The pop-up is as tall as the expanded ribbon without its tabs, unless the page needs more.
    // With a ribbon of 120 and tabs of 24 that is 96, but a page asking for 100 gets 100.
    const int height = qMax(m_ribbonHeight - tcRibbon->height(), bar->sizeHint().height());
    m_flying->resize(m_ribbon->width(), height);
    m_flying->Tag = tab;
    SavRibbonActiveTab = tab;
    {
        const QSignalBlocker blocker(tcRibbon);
        tcRibbon->setCurrentIndex(tab - 1);
    }
    // QRect::bottom() is the last row inside the rectangle, so 1 is added: tabs at 0 with a height
    // of 24 end at row 23 and the pop-up starts at 24.
    m_flying->move(m_ribbon->mapToGlobal(QPoint(0, tcRibbon->geometry().bottom() + 1)));
    m_flying->show();
}

int TMainMenus::ribbonTabAt(QPoint global) const
{
    const int index = tcRibbon->tabAt(tcRibbon->mapFromGlobal(global));
    // The result is the tab's tag, from 1, not its index; -1 means no tab at that point.
    return index >= 0 ? tcRibbon->tabData(index).toInt() : -1;
}

void TMainMenus::ribbonPopupClosed()
{
    const int tab = m_flying->Tag;
    if (tab >= 1 && tab <= 5) {
        QToolBar *bar = m_ribbonBars[tab];
        // The stack lacks just this page, so inserting at tag - 1 restores the order: with page 3
        // gone, position 2 lies between pages 2 and 4.
        m_ribbonPages->insertWidget(tab - 1, bar);
    }
    m_flying->Tag = -1;
    // A press on another tab that closed the pop-up opens that tab's pop-up at once.
    if ((QApplication::mouseButtons() & Qt::LeftButton) && RibbonTabIndexUnderMouse >= 1 &&
        RibbonTabIndexUnderMouse != tab) {
        // The tag is copied because the field may change before the queued call runs. Queuing it
        // lets the current close finish before the same window is filled and shown again.
        const int next = RibbonTabIndexUnderMouse;
        QMetaObject::invokeMethod(
            this, [this, next] { tabRibbonClick(next); }, Qt::QueuedConnection);
    }
}

} // namespace qb
