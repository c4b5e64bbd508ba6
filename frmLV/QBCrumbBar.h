// SPDX-License-Identifier: GPL-3.0-or-later
// The breadcrumb bar of a pane: one button per level of the location, each followed by an arrow
// that drops down the level's subfolders, an icon button that turns the bar into a path editor,
// and a root arrow that drops down the desktop. The bar never browses: it raises OnNewPath.
#pragma once

#include "common/OffGuiCall.h"
#include "frmLV/FolderLister.h"
#include "frmLV/FormSpComboVT.h"
#include "platform/ItemIdList.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QScrollArea;
class QHBoxLayout;

namespace qb
{

// (NewPath, NewPIDL): a PIDL choice carries the PIDL's parsing name and the PIDL; a path choice
// the path and a nil PIDL.
using TOnNewPathSelectedEvent = std::function<void(const QString &NewPath, const PIDL &NewPIDL)>;
using TOnContextPopupEvent = std::function<void(QObject *Sender, const QPoint &MousePos, bool &Handled)>;
using TNotifyEventFn = std::function<void(QObject *Sender)>;

// An arrow item: a triangle pointing right, or down while its drop-down is open (checked).
class TCrumbArrowButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TCrumbArrowButton(int tag, QWidget *parent);
    int tag() const { return m_tag; }
    QColor textColor;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int m_tag;
};

// A name item: the level's name; its tag is the crumb's index.
class TCrumbNameButton : public QToolButton
{
    Q_OBJECT
public:
    TCrumbNameButton(int tag, QWidget *parent) : QToolButton(parent), m_tag(tag) {}
    int tag() const { return m_tag; }

private:
    int m_tag;
};

class TCustomQBCrumbBar : public QWidget
{
    Q_OBJECT
public:
    // Horizontal offset of a drop-down from its arrow's right edge, at 96 dpi.
    static constexpr int PopupLeftOffset = 60;
    static constexpr int DefaultPopupMaxHeight = 400;
    static constexpr int DefaultPopupMaxWidth = 300;
    static constexpr int DefaultRootPopupMaxWidth = 200;
    static constexpr int PopupMinWidth = 120;

    explicit TCustomQBCrumbBar(QWidget *parent = nullptr);
    ~TCustomQBCrumbBar() override;

    bool Editing() const { return FEditing; }
    void SetEditing(bool value);
    const qb::PIDL &PIDL() const { return FPIDL; }
    void SetPIDL(const qb::PIDL &value);
    const QString &Path() const { return FPath; }
    void SetPath(const QString &value);
    bool Active() const { return FActive; }
    void SetActive(bool value);
    QToolButton *GoButton() const { return FGoButton; }
    void SetHint(const QString &value);
    QString Hint() const { return FHint; }
    void SetFilteredButtonImage(const QIcon &image);
    QToolButton *FilteredDirButton() const { return m_filteredDirButton; }
    void Repaint();

    bool PopupIsLikeMenu = true;
    bool PopupIsPIDLEnum = true;
    int PopupMaxHeight = 0;
    int PopupMaxWidth = 0;
    bool ReturnPIDLInNewPathEvent = true;
    // The pane's shell model and current model, set before each update (only referenced).
    IFolderLister *ShellModel = nullptr;
    IFolderLister *ModelToUseToEnum = nullptr;

    TOnNewPathSelectedEvent OnNewPath;
    TNotifyEventFn OnBeginEdit;
    TNotifyEventFn OnEndEdit;
    void SetOnCrumbContextPopup(const TOnContextPopupEvent &handler) { FCrumbContextPopup = handler; }

    QColor ColorActiveCaption, ColorInactiveCaption, ColorActiveCaptionText, ColorInactiveCaptionText;

    // The crumbs, for the pane and for tests.
    int CrumbCount() const { return int(FSubDirList.size()); }
    QString CrumbCaption(int i) const;
    QString CrumbPath(int i) const { return FSubDirList.value(i); }
    qb::PIDL CrumbPIDL(int i) const { return FSubPIDLList.value(i); }
    IFolderLister *CrumbModel(int i) const { return FSubModelToEnum.value(i); }
    TCrumbNameButton *CrumbNameItem(int i) const { return m_nameItems.value(i); }
    TCrumbArrowButton *CrumbArrowItem(int i) const { return m_arrowItems.value(i); }
    TCrumbArrowButton *RootArrow() const { return m_rootArrow; }
    QToolButton *MainToolbarButton() const { return m_mainToolbarButton; }
    QLineEdit *EditCrumb() const { return FEditCrumb; }
    QScrollArea *ScrollWindow() const { return m_scrollWindow; }
    QWidget *DynamicToolBar() const { return m_dynamicToolBar; }
    // The folder drop-down list, made when first needed.
    TPopupComboVT *PopupComboVT();
    // The arrow whose drop-down is open, or null.
    TCrumbArrowButton *PopupedItem() const { return FPopupedItem; }
    // The icon index of the main button (small system list).
    int MainIconIndex() const { return m_mainIconIndex; }

    // The actions behind the items (as a click does them).
    void ClickCrumb(int index);
    void ClickArrow(int index); // -1: the root arrow
    void Confirm();

Q_SIGNALS:
    // The bar beeped: an arrow without subfolders.
    void beeped();

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void clearCrumbs();
    void addCrumb(const qb::PIDL &pidl, const QString &path, IFolderLister *model, const QString &caption);
    void buildFromPIDL(const qb::PIDL &value);
    void addPathParts(const QStringList &parts, const QString &separator);
    void setMainIcon(int index);
    void applyColours();
    void updateScroll();
    bool arrowHasSubFolders(int index);
    void preparePopup(IFolderLister *model);
    void showArrowPopup(int index, const std::function<void(TPopupComboVT *)> &fill);
    void setPopupLimits(int defaultMaxWidth);
    void popupClosed(TPopupComboVT *sender, bool lostFocus, bool selected, bool focusParent,
                     const qb::PIDL &pidl, const QString &path);
    void raiseNewPath(const QString &path, const qb::PIDL &pidl);
    void beep();
    IFolderLister *shellModel() const;

    QFont FFont;
    int SavItemsHeight = 0;
    bool FActive = false;
    QString FHint;
    bool FEditing = false;
    TOnContextPopupEvent FCrumbContextPopup;
    QWidget *MainToolbar = nullptr;
    QWidget *m_dynamicToolBar = nullptr;
    QHBoxLayout *m_dynamicLayout = nullptr;
    QPointer<TCrumbArrowButton> FPopupedItem;
    TLatestAnswer m_confirms; // typed paths being checked on a worker
    TLatestAnswer m_arrowListings; // drop-downs being listed on a worker
    std::shared_ptr<TShellFolderLister> m_arrowLister; // the lister of the drop-down shown
    QLineEdit *FEditCrumb = nullptr;
    QToolButton *FGoButton = nullptr;
    QScrollArea *m_scrollWindow = nullptr;
    QList<qb::PIDL> FSubPIDLList;
    QStringList FSubDirList;
    QList<IFolderLister *> FSubModelToEnum;
    QList<TCrumbNameButton *> m_nameItems;
    QList<TCrumbArrowButton *> m_arrowItems;
    qb::PIDL FPIDL;
    QString FPath;
    TPopupComboVT *m_popupComboVT = nullptr;
    QToolButton *m_mainToolbarButton = nullptr;
    QToolButton *m_filteredDirButton = nullptr;
    TCrumbArrowButton *m_rootArrow = nullptr;
    int m_mainIconIndex = -1;
    bool m_built = false;
};

// The bar as a pane creates it ("QBCrumbBar").
class TQBCrumbBar : public TCustomQBCrumbBar
{
    Q_OBJECT
public:
    explicit TQBCrumbBar(QWidget *parent = nullptr) : TCustomQBCrumbBar(parent) {}
};

} // namespace qb
