// SPDX-License-Identifier: GPL-3.0-or-later
// The view manager of a pane: one frame with three list views over one table model (a report
// tree, an icon/thumbnail view and a list view), of which exactly one shows. The views hold no
// item data: every text, icon, colour and state is asked of the pane through the manager's
// events, for the rows shown only. Also the adapters through which the manager drives whichever
// view is current, so that callers never know which one is showing.
#pragma once

#include "common/QuillbarrowSetting.h"
#include "common/clsQBShellItem.h"
#include "models/frmLVAltBase.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>

class QAbstractItemView;
class QFontMetrics;
class QHeaderView;
class QStyleOptionViewItem;
class QLineEdit;
class QListView;
class QMenu;
class QPainter;
class QTreeView;

namespace qb
{

class TLVSyncsModel;
class TLVSyncsDelegate;
class TLongPressTracker;
class TQBColumnHeader;
class TQBImageList;
class TSelRectForm;

enum TLVViewMode { vmReport = 0, vmReportLarge = 1, vmIcon = 2, vmList = 3, vmThumbs = 4 };

// The search thread sets the item count through this message (a queued call of
// TfrmLVSyncsManager::WMSetItemsCount; see PostSetItemsCount).
constexpr int WM_SETITEMSCOUNT = 1582;

using TBooleanArray = QList<bool>;
using TIntegerArray = QList<int>;

using TOnQuerySelectedState = std::function<void(int ItemIndex, bool &IsSelected)>;
using TOnQueryBoldedState = std::function<void(int ItemIndex, bool &IsBolded)>;
using TOnQueryFolderState = std::function<void(int ItemIndex, bool &IsFolder)>;
using TOnQueryIsUpDirDotDot = std::function<void(int ItemIndex, bool &IsUpDir)>;
using TOnQueryIsNTFSCompressed = std::function<void(int ItemIndex, bool &IsNTFSCompressed)>;
using TOnQueryCustomColor = std::function<void(int ItemIndex, TColor &CustColor)>;
using TOnQueryEdited = std::function<void(int ItemIndex, QString &NewLabelValue)>;
using TOnContextPopup = std::function<void(int ItemIndex, const QPoint &MousePos)>;
using TOnActionOnItem = std::function<void(int ItemIndex)>;
using TOnQueryThumbnail = std::function<void(int ItemIndex, const QRect &rDest, QPainter *aCanvas)>;
using TOnQueryText = std::function<void(int ItemIndex, int aColumn, QString &CellText)>;
using TOnQueryTooltip = std::function<void(int ItemIndex, QString &aHint)>;
using TOnQueryImageIndex =
    std::function<void(int ItemIndex, int Column, bool Overlay, bool &vGhosted, int &vImageIndex)>;
using TOnQueryHeaderClick =
    std::function<void(int Column, Qt::MouseButton Button, TShiftState Shift, int X, int Y)>;
// Key is a Qt key code; a handler that sets it to 0 consumes the key.
using TOnQueryKeyDown = std::function<void(int &Key, TShiftState Shift)>;
using TOnQueryMouseUpDown = std::function<void(Qt::MouseButton Button, TShiftState Shift, int X, int Y)>;
using TOnQueryMouseMove = std::function<void(TShiftState Shift, int X, int Y)>;
using TOnQueryFocusChanged = std::function<void(QWidget *Sender, int OldIndex, int NewIndex)>;
using TOnQuerySelectionSnapShot = std::function<void(TBooleanArray &SelectionArray)>;
using TOnQueryAfterNodePaint =
    std::function<void(int ItemIndex, QPainter *aCanvas, const QRect &aCellRect, int aColumnIndex)>;
using TOnStateChange = std::function<void(QObject *Sender)>;

// A label as the views paint it on one line: control characters as visible symbols, escaped
// bytes of a name as U+FFFD, cut at a character boundary once past `maxChars`.
QString PaintableLabel(const QString &text, int maxChars);
// The same, elided at its logical end to `width` pixels of `fm`.
QString ElidedLabel(const QFontMetrics &fm, const QString &text, int width);

// How the manager drives one view. Item i is row i of the shared model.
class TfrmLVSyncBase
{
public:
    virtual ~TfrmLVSyncBase() = default;
    virtual int ItemsCount() const = 0;
    virtual void SetItemsCount(int Value) = 0;
    virtual int FocusedItemIndex() const = 0;
    virtual void SetFocusedItemIndex(int Value) = 0;
    virtual QPoint OffsetXY() const = 0;
    virtual void SetOffsetXY(const QPoint &Value) = 0;
    virtual void SetViewMode(TLVViewMode Mode) = 0;
    virtual void RepaintItem(int ItemIndex) = 0;
    virtual void RepaintAll() = 0;
    virtual QRect GetDisplayRect(int ItemIndex) const = 0;
    virtual int GetItemAt(int X, int Y) const = 0;
    virtual void MakeVisible(int ItemIndex, bool Partial) = 0;
    virtual void SetVertOffset(int Y) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual QPoint ClientToScreen(const QPoint &P) const = 0;
    virtual QPoint ScreenToClient(const QPoint &P) const = 0;
    virtual QRect GetLabelRect(int ItemIndex) const = 0;
};

// Common ground of the three adapters: a QAbstractItemView over the shared model.
class TfrmLVItemViewSync : public TfrmLVSyncBase
{
public:
    TfrmLVItemViewSync(QAbstractItemView *view, TLVSyncsModel *model);
    int ItemsCount() const override;
    void SetItemsCount(int Value) override;
    int FocusedItemIndex() const override;
    void SetFocusedItemIndex(int Value) override;
    QPoint OffsetXY() const override;
    void SetOffsetXY(const QPoint &Value) override;
    void RepaintItem(int ItemIndex) override;
    void RepaintAll() override;
    QRect GetDisplayRect(int ItemIndex) const override;
    int GetItemAt(int X, int Y) const override;
    void MakeVisible(int ItemIndex, bool Partial) override;
    void SetVertOffset(int Y) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    QPoint ClientToScreen(const QPoint &P) const override;
    QPoint ScreenToClient(const QPoint &P) const override;
    QRect GetLabelRect(int ItemIndex) const override;

    QAbstractItemView *View() const { return FView; }

protected:
    QAbstractItemView *FView;
    TLVSyncsModel *FModel;
    int FUpdateCount = 0;
};

// The report tree (vmReport, vmReportLarge).
class TfrmLVVTVSync : public TfrmLVItemViewSync
{
public:
    TfrmLVVTVSync(QTreeView *tree, TLVSyncsModel *model);
    QTreeView *FVTV;
    TQBColumnHeader *QBColumnHeaders = nullptr; // not owned; set by the manager

    void SetViewMode(TLVViewMode Mode) override;
    QRect GetDisplayRect(int ItemIndex) const override;
    int GetItemAt(int X, int Y) const override;
    QRect GetLabelRect(int ItemIndex) const override;
    void MakeVisible(int ItemIndex, bool Partial) override;
    // Height of a report row: room for a small icon or for a line of text, whichever is higher.
    int GetReportRowHeight() const;
    int TotalColumnWidth() const;

private:
    TLVViewMode FMode = vmReport;
};

// The list view (vmList): items top to bottom, wrapping into columns.
class TfrmLVListViewSync : public TfrmLVItemViewSync
{
public:
    TfrmLVListViewSync(QListView *list, TLVSyncsModel *model);
    QListView *FLV;
    void SetViewMode(TLVViewMode Mode) override;
    void SetIndentation(int Pixels) { FIndentation = Pixels; }
    int Indentation() const { return FIndentation; }
    void RepaintItem(int ItemIndex) override;

private:
    int FIndentation = 32;
};

// The icon and thumbnail view (vmIcon, vmThumbs).
class TfrmSmartViewSync : public TfrmLVItemViewSync
{
public:
    TfrmSmartViewSync(QListView *view, TLVSyncsModel *model);
    QListView *FSV;
    void SetViewMode(TLVViewMode Mode) override;
    QRect GetLabelRect(int ItemIndex) const override;
    // Cell size of the current mode.
    QSize CellSize() const { return FCellSize; }

private:
    QSize FCellSize;
};

// The frame of the three views. GUI thread only; other threads reach it through
// PostSetItemsCount.
class TfrmLVSyncsManager : public QFrame
{
    Q_OBJECT
public:
    explicit TfrmLVSyncsManager(QWidget *AOwner = nullptr);
    ~TfrmLVSyncsManager() override;

    // ---- Components ----
    // The report view is made with the frame; the others when first needed: the icon and list
    // views by the first SetViewMode that shows them, the marquee by the first rubber band, the
    // rename editor by the first rename (each null until then).
    QTreeView *VirtualTree = nullptr;
    QListView *SmartView = nullptr;
    QListView *WinListView = nullptr;
    TSelRectForm *SelRectForm = nullptr;
    TLongPressTracker *LongPressTacker = nullptr; // made by the first SetViewMode
    // The rename editor, made on the first call.
    QLineEdit *LabelEditor();
    bool IsLabelEditor(const QWidget *w) const;

    // ---- Properties ----
    TLVViewMode ViewMode() const { return FViewMode; }
    // The modes whose rows show the items' thumbnails (the others show their icons only).
    bool ShowsThumbnails() const { return FViewMode == vmReportLarge || FViewMode == vmThumbs; }
    void SetViewMode(TLVViewMode Value);
    int ItemsCount() const;
    void SetItemsCount(int Value);
    int FocusedItemIndex() const;
    void SetFocusedItemIndex(int Value);
    // True while the cursor moves to a name typed in the list: a move like any other for those
    // who follow the focused item, but never a range selection (Shift only made a capital).
    bool MovingToTypedName() const { return FMovingToTypedName; }
    QPoint OffsetXY() const;
    void SetOffsetXY(const QPoint &Value);
    TQBColumnHeader *QBColumnHeaders() const { return FQBColumnHeaders.get(); }
    QAbstractItemView *CurrentListView() const { return FCurrentListView; }
    int HeaderHeight() const;
    bool IsViewModeWithThumbs() const { return FViewMode == vmReportLarge || FViewMode == vmThumbs; }
    bool IsEditing() const { return FIsEditing; }
    QHeaderView *ReportHeader() const;
    Qt::CursorShape ListCursor() const { return FListCursor; }
    void SetListCursor(Qt::CursorShape Value);
    bool ShowGridLineInReport() const { return FShowGridLines; }
    void SetShowGridLineInReport(bool Value);
    int ListModeIndentation() const { return FListModeIndentation; }
    void SetListModeIndentation(int Value);
    TColor ColorWindowBackground() const { return FColorWindowBackground; }
    void SetColorWindowBackground(TColor Value);
    TColor ColorTexte() const { return FColorTexte; }
    void SetColorTexte(TColor Value);
    TColor ColorSelection() const { return FColorSelection; }
    void SetColorSelection(TColor Value)
    {
        FColorSelection = Value;
        ++FColourVersion;
    }
    TColor ColorBackgrSelection() const { return FColorBackgrSelection; }
    void SetColorBackgrSelection(TColor Value)
    {
        FColorBackgrSelection = Value;
        ++FColourVersion;
    }
    TColor ColorCurrTexte() const { return FColorCurrTexte; }
    void SetColorCurrTexte(TColor Value)
    {
        FColorCurrTexte = Value;
        ++FColourVersion;
    }
    TColor ColorCurrBckGrTexte() const { return FColorCurrBckGrTexte; }
    void SetColorCurrBckGrTexte(TColor Value)
    {
        FColorCurrBckGrTexte = Value;
        ++FColourVersion;
    }
    TColor ColorOdd() const { return FColorOdd; }
    void SetColorOdd(TColor Value)
    {
        FColorOdd = Value;
        ++FColourVersion;
    }
    TColor ColorCompressed() const { return FColorCompressed; }
    void SetColorCompressed(TColor Value)
    {
        FColorCompressed = Value;
        ++FColourVersion;
    }
    QMenu *CheckBoxPopupMenu = nullptr; // not owned
    int HotItem() const { return FHotItem; }
    // Item the rename editor edits.
    int EditLabelOnItemIndex() const { return FEditLabelOnItemIndex; }
    // The system's hover time (ms) used by hot tracking.
    int ListViewHoverTime() const { return FListViewHoverTime; }

    // ---- Events ----
    TOnQuerySelectedState OnQuerySelectedState;
    TOnQueryEdited OnQueryEdited;
    TNotifyEvent OnEditionAborted;
    TOnQueryFocusChanged OnLVFocusChanged;
    TOnContextPopup OnLVContextPopup;
    TOnActionOnItem OnLVItemDblClick;
    TOnQueryThumbnail OnLVQueryThumbnail;
    TOnQueryBoldedState OnQueryBoldedState;
    TOnQueryFolderState OnQueryFolderState;
    TOnQueryCustomColor OnLVQueryCustomColor;
    TOnQueryText OnLVQueryGetText;
    TOnQueryTooltip OnLVQueryGetTooltip;
    TOnQueryAfterNodePaint OnQueryAfterNodePaint;
    TNotifyEvent OnLVEnter;
    TNotifyEvent OnLVExit;
    TOnActionOnItem OnLVQueryDisplayInfotip;
    TOnQueryImageIndex OnLVQueryImageIndex;
    TOnActionOnItem OnLVQueryInitItem;
    TOnQueryHeaderClick OnLVQueryHeaderClick;
    TOnQueryKeyDown OnLVQueryKeyDown;
    TOnQueryMouseUpDown OnLVQueryMouseDown;
    TOnQueryMouseUpDown OnLVQueryMouseUp;
    TOnQueryMouseMove OnLVQueryMouseMove;
    TOnStateChange OnLVQueryStateChange;
    TOnQuerySelectedState OnLVItemSelChngdByList;
    TOnActionOnItem OnLVQueryItemLongPress;
    TOnQueryIsUpDirDotDot OnQueryIsUpDirDotDot;
    TOnQueryIsNTFSCompressed OnQueryIsNTFSCompressed;
    TOnActionOnItem OnLVItemCheckClicked;
    TOnQuerySelectionSnapShot OnQuerySelectionSnapShot;
    // A view was made after the frame (the pane installs on it what it installed on the others).
    std::function<void(QAbstractItemView *View)> OnViewMade;

    // ---- Operations (to the current view) ----
    void BeginUpdate();
    void EndUpdate();
    void RepaintAll();
    // Lays the rows of a new listing out now, before the view's first paint of them: a view that
    // lays them out in that paint asks for a second one.
    void LayOutRows();
    void RepaintItem(int ItemIndex);
    void MakeVisible(int ItemIndex, bool Partial);
    QRect GetDisplayRect(int ItemIndex) const;
    QRect GetLabelRect(int ItemIndex) const;
    int GetItemAt(int X, int Y) const;
    void SetVertOffset(int Y);
    QPoint ClientToScreen(const QPoint &P) const;
    QPoint ScreenToClient(const QPoint &P) const;
    // Every report column loses its image, `ColumnIndex` gets image `aImageIndex` of the small
    // system image list (-1: none).
    void SetSortingHeaderIcon(int ColumnIndex, int aImageIndex);

    // ---- Rename editor ----
    void EditBegin(int ItemIndex, const QString &LabelValue);
    void EditStop();
    // The open editor moves onto the row its item now has (the list was read again).
    void EditFollowItem(int ItemIndex);
    void EditLabelCycleSelection(int ItemIndex);
    // Pure rule of the selection cycle: the range selected at `step` (0 whole, 1 base name,
    // 2 extension) for `text`; the step the cycle continues from is written back.
    static QPair<int, int> LabelSelectionForStep(const QString &text, bool isFolder, int &step);

    // WM_SETITEMSCOUNT: ItemsCount := wParam.
    Q_INVOKABLE void WMSetItemsCount(int wParam);
    // Queues WM_SETITEMSCOUNT for `manager` from any thread; dropped when it is gone.
    static void PostSetItemsCount(TfrmLVSyncsManager *manager, int count);

    // ---- Item states asked of the pane (False without a handler or out of range) ----
    bool ItemIsSelected(int ItemIndex) const;
    bool ItemIsBolded(int ItemIndex) const;
    bool ItemIsFolder(int ItemIndex) const;
    bool ItemIsUpDir(int ItemIndex) const;
    bool ItemIsCompressed(int ItemIndex) const;
    QString ItemText(int ItemIndex, int Column) const;
    // The colours a row of `view` is painted with, as it stands now.
    struct RowColours {
        QColor background, text;
    };
    RowColours RowColoursOf(int row, const QAbstractItemView *view) const;

    // ---- Marquee (state kept for the pane's tests and painting) ----
    bool MarqueeShown() const;
    const TIntegerArray &ItemsUnderSelRect() const { return FItemsUnderSelRect; }
    // Rectangle of an item's check box in the current view's viewport coordinates.
    QRect CheckBoxRect(int ItemIndex) const;
    // The item whose check box is under the mouse cursor, -1 for none (or while the marquee shows).
    int ItemUnderCheckBox(const QPoint &viewportPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TLVSyncsDelegate;
    TfrmLVSyncBase *adapterOf(TLVViewMode mode);
    void setUpView(QAbstractItemView *v, const char *name);
    void makeSmartView();
    void makeWinListView();
    // A view made late takes the colours, font, place in the tab order and watchers the report
    // view has.
    void adoptLook(QAbstractItemView *v);
    QList<QAbstractItemView *> views() const;
    void repaintCursorRows(QAbstractItemView *View, const QModelIndex &Previous, const QModelIndex &Current);
    QAbstractItemView *viewOf(QObject *watched) const;
    TShiftState shiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const;
    bool handleMouseMove(QAbstractItemView *view, QMouseEvent *event);
    bool handleMousePress(QAbstractItemView *view, QMouseEvent *event);
    bool handleMouseRelease(QAbstractItemView *view, QMouseEvent *event);
    bool handleDoubleClick(QAbstractItemView *view, QMouseEvent *event);
    bool handleKeyPress(QAbstractItemView *view, QKeyEvent *event);
    bool typeAhead(QAbstractItemView *view, const QKeyEvent *event);
    bool typeAheadGoesOn(const QKeyEvent *event) const;
    bool handleContextMenu(QAbstractItemView *view, QContextMenuEvent *event);
    // Marquee selection: true when it took the event.
    bool DoSelRect(QAbstractItemView *view, Qt::MouseButtons buttons, const QPoint &pt);
    void updateItemsUnderSelRect(QAbstractItemView *view);
    void hideSelRect();
    // Check boxes: true when the click or menu request was consumed.
    bool CheckBoxClick(QAbstractItemView *view, const QPoint &pt, Qt::KeyboardModifiers modifiers);
    bool CheckBoxContextPopup(QAbstractItemView *view, const QPoint &pt, Qt::KeyboardModifiers modifiers);
    void applyColorsToViews();
    void focusChangedInView(QAbstractItemView *view, int oldIndex, int newIndex);
    void placeEditor(int ItemIndex);
    void confirmEdit();
    void abortEdit();
    void paintItem(QPainter *painter, const QStyleOptionViewItem &option, int row, int column,
                   QAbstractItemView *view);
    void drawIcon(QPainter *painter, int row, const QRect &rect, const TQBImageList &images) const;
    const QPixmap &emblemPixmap(const QString &name, int side) const;
    const QPixmap &iconPixmap(const TQBImageList &images, int index) const;
    struct ResolvedColours {
        qint64 paletteKey = -1;
        int version = -1;
        QColor window, odd, backSelection, backFocused, text, compressed, selection, focused;
    };
    const ResolvedColours &resolvedColours(const QPalette &pal) const;
    // A row's colours as a selected row and / or as the filled cursor.
    RowColours rowColours(int row, const QAbstractItemView *view, bool selected, bool cursorFilled) const;
    void drawThumbnail(QPainter *painter, int row, const QRect &rect) const;
    void drawWrapped(QPainter *painter, const QRect &area, const QString &text, Qt::Alignment align,
                     const QFontMetrics &fm) const;
    QRect CheckBoxRectIn(const QRect &itemRect, int row) const;
    bool columnShownInReport(int column) const;
    void hotTrack(QAbstractItemView *view, const QPoint &pt);

    int FListViewHoverTime = 400;
    bool FLongPressed = false;
    std::unique_ptr<TfrmLVItemViewSync> FLVSync, FVTVSync, FSVSync;
    TfrmLVItemViewSync *FSyncBase = nullptr;
    std::unique_ptr<TQBColumnHeader> FQBColumnHeaders;
    TLVViewMode FViewMode = vmReport;
    QAbstractItemView *FCurrentListView = nullptr;
    Qt::CursorShape FListCursor = Qt::ArrowCursor;
    bool FShowGridLines = false;
    int FEditLabelOnItemIndex = -1;
    int FEditCycleStep = 0;
    int FPreviousIndexFocused = -1;
    TColor FColorWindowBackground = clWindow;
    bool FIsEditing = false;
    bool FEditClosing = false;
    int FHotTrackToSelect = -1;
    int FHotItem = -1;
    QPoint FSelRectOriginPt;
    TBooleanArray FSelectionSnapShot;
    TIntegerArray FItemsUnderSelRect;
    TColor FColorTexte = clWindowText;
    TColor FColorSelection = clWindowText;
    TColor FColorBackgrSelection = clHighlight;
    TColor FColorCurrTexte = clWindowText;
    TColor FColorCurrBckGrTexte = clHighlight;
    TColor FColorOdd = clWindow;
    TColor FColorCompressed = clWindowText;
    int FListModeIndentation = 2;
    int FHoverTimerId = 0;
    QHash<int, int> FHeaderImages;                // column -> image of the small system list
    mutable QHash<quint64, QPixmap> FIconPixmaps; // (size, index) -> picture of a system list
    int FColourVersion = 0;
    mutable ResolvedColours FResolved;
    QString FEditOriginal; // the label as given, returned when the editor is left untouched
    QString FEditShown;    // the label as the editor took it
    QPoint FPressPos;
    int FPressItem = -1;
    bool FSettingFocus = false;
    bool FMovingToTypedName = false;

    TLVSyncsModel *FModel = nullptr;
    TLVSyncsDelegate *FDelegate = nullptr;
    QLineEdit *FLabelEdit = nullptr;
};

} // namespace qb
