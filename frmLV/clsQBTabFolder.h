// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tabs of a pane: TQBTabRow is the row of tabs itself (bold captions, a lock image,
// close buttons, rows that wrap); TTabFolder keeps one record per tab (a location and the view
// state of the pane there) and saves them in the settings file, one section per pane. The tab
// folder never browses: the pane decides when tabs are created, chosen, closed and filled.
#pragma once

#include "common/SettingsChanges.h"
#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QToolButton;

namespace qb
{

class IniDocument;

class TQBTabRow : public QWidget
{
    Q_OBJECT
public:
    // What happens when the tabs do not fit on one row.
    enum class ShrinkMode {
        None,    // one row; the tabs overflow on the right (or share the row when auto-fitted)
        Chevron, // one row; the tabs that do not fit are listed behind a chevron button
        Wrap,    // as many rows as needed
    };

    explicit TQBTabRow(QWidget *parent = nullptr);

    int count() const { return int(m_tabs.size()); }
    int addTab(const QString &caption);
    void removeTab(int index);
    QString tabCaption(int index) const;
    void setTabCaption(int index, const QString &caption);
    QString tabHint(int index) const;
    void setTabHint(int index, const QString &hint);
    int tabImage(int index) const;
    void setTabImage(int index, int imageIndex); // -1: none

    int currentIndex() const { return m_current; }
    // Activates a tab (-1: none) and emits currentChanged when it changes.
    void setCurrentIndex(int index);

    bool closeButtons() const { return m_closeButtons; }
    void setCloseButtons(bool on);
    bool autoFit() const { return m_autoFit; }
    void setAutoFit(bool on);
    ShrinkMode shrinkMode() const { return m_shrinkMode; }
    void setShrinkMode(ShrinkMode mode);
    void setImages(const QList<QIcon> &images);
    // The colour of the frame drawn inside the active tab (the skin's tab text colour).
    void setActiveFrameColor(const QColor &color);

    // Layout, for the owner and for tests. A hidden tab (behind the chevron) has an empty rect.
    int tabAt(const QPoint &pos) const;
    QRect tabRect(int index) const;
    QRect closeButtonRect(int index) const;
    int rowCount() const;
    QToolButton *chevronButton() const { return m_chevron; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void currentChanged(int index);
    void tabCloseRequested(int index);
    void contextPopup(const QPoint &pos);
    void doubleClicked();
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    void mouseMoved(Qt::MouseButtons buttons, const QPoint &pos);
    void mousePressed(Qt::MouseButton button, const QPoint &pos);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    struct Tab {
        QString caption;
        QString hint;
        int image = -1;
        QRect rect; // empty when not shown
    };
    struct Layout {
        QList<QRect> rects;
        int rows = 1;
        bool overflow = false; // some tabs hidden behind the chevron
    };

    QFont tabFont() const;
    int tabHeight() const;
    int naturalWidth(const Tab &tab) const;
    Layout computeLayout(int width) const;
    void relayout();
    void showChevronMenu();

    std::vector<Tab> m_tabs;
    QList<QIcon> m_images;
    QColor m_activeFrameColor;
    QToolButton *m_chevron = nullptr;
    int m_current = -1;
    int m_rows = 1;
    bool m_closeButtons = false;
    bool m_autoFit = false;
    ShrinkMode m_shrinkMode = ShrinkMode::Wrap;
};

// One tab: a location (a PIDL, or a text path for archives and FTP servers) and the pane's view
// state there.
struct TTabFolderItem {
    PIDL FullPIDL;            // nil for a text location
    PIDL SimplePIDL;          // the last item ID of FullPIDL
    IShellFolder ParentFolder;
    QString Path;             // parsing name or text path
    QString DisplayName;      // caption, every "&" doubled
    QString FocusedItem;
    int SortColIndex = 0;
    int OffsetY = 0;
    bool AscendingSort = true;
    int ViewStyle = 0;
    bool ShowThumb = false;
    bool Lock = false;
    int Tag = 0;
};

class TTabFolder : public QObject
{
    Q_OBJECT
public:
    static constexpr int LockImageIndex = 5;
    static constexpr int NoTab = -1;

    using TTabCloseButtonClicked = std::function<void(QObject *Sender, int TabIndex, bool &Allow)>;
    using TNotifyEventFn = std::function<void(QObject *Sender)>;
    using TOnMouseUp = std::function<void(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                          int X, int Y)>;
    // Starts dragging a tab out as its folder: the parent folder's PIDL and the tab's last item ID.
    using TDropSourceHandler = std::function<void(const PIDL &Folder, const PIDL &ChildId)>;
    using TActiveTabChange = std::function<void(int Index)>;

    explicit TTabFolder(TQBTabRow *aTabControl, QObject *parent = nullptr);
    ~TTabFolder() override;

    int Count() const { return int(m_items.size()); }
    TTabFolderItem *Item(int index) const;
    bool ValidIndex(int index) const { return index >= 0 && index < Count(); }

    // Appends an empty tab; its index.
    int AddTab();
    void DeleteTab(int index);

    // Stores a location and view state in tab aIndex, or in a new tab; the index of the tab that
    // took them (-1 when none did).
    int SetTabInfos(int aIndex, const PIDL &aFullPIDL, const QString &aPath, const QString &aFocusedItem,
                    const QString &aDisplayName, int SortCol, int aOffsetY, bool Ascending, int aViewStyle,
                    bool Thumbs, bool CreateNewTab, bool CreateTabBackgrnd, int CreateTabOverIdx);
    bool GetTabInfos(int aIndex, PIDL &oFullPIDL, QString &oPath, QString &oFocusedItem, int &oSortCol,
                     int &oOffsetY, bool &oAscending, int &oViewStyle, bool &Thumbs) const;
    // Re-points a tab to another PIDL (after a rename); `caption` gets the new caption.
    void ChangePIDL(int aIndex, const PIDL &aFullPIDL, QString &caption, const IShellFolder &aParentFolder,
                    const PIDL &aSimplePIDL);
    void TabFolderChangeID(const PIDL &NewFullPIDL, const IShellFolder &ParentFolder);
    QString GetHint(int aIndex) const;

    void TabFolderChoose(int aIndex);
    void TabFolderDelete(int aIndex, int ForceNextSelection);
    void ToggleLockPageClick(QObject *Sender);
    void CloseAllUnlockedPageClick(QObject *Sender);
    void TCFolderTabsContextPopup(QObject *Sender, const QPoint &MousePos, bool &Handled);

    // Reads the section; a damaged one leaves no tab. Never raises.
    void LoadFromIni(const IniDocument &IniFile, const QString &IniSection);
    // Rewrites the section in the document.
    void WriteToIni(IniDocument &IniFile, const QString &IniSection) const;
    // Writes the keys of the section that changed since it was read, onto the settings file
    // `IniPath` as it is then (another window may have saved since), atomically; false (with
    // `error`) when the file could not be read or written, which then stays as it was.
    bool SaveToIni(const QString &IniPath, const QString &IniSection, QString *error = nullptr) const;

    TQBTabRow *TabControl() const { return FTabControl; }
    int CurrentUsedByClient() const { return FCurrentUsedByClient; }
    void SetCurrentUsedByClient(int value) { FCurrentUsedByClient = value; }
    int TabUnderPopup() const { return FTabUnderPopup; }
    void SetTabUnderPopup(int value) { FTabUnderPopup = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    bool TabAutoFit() const { return FTabAutoFit; }
    void SetTabAutoFit(bool value);
    int UnderDBlClick() const { return FUnderDBlClick; }
    void SetUnderDBlClick(int value) { FUnderDBlClick = value; }
    int HighestTab() const { return FHighestTab; }

    TDropSourceHandler DropSourceHandler;
    TTabCloseButtonClicked OnTabCloseButtonClicked;
    TNotifyEventFn OnQueryNewTab; // kept for the owner; never raised here
    TNotifyEventFn OnDblClick;
    TOnMouseUp OnMouseUp;
    // The tab set's active-tab-change handler (the pane's); detached while tabs are deleted or loaded.
    TActiveTabChange OnChange;
    QPoint DragPoint;

private:
    // Detaches the active-tab-change handler for its lifetime.
    class ChangeHandlerDetached
    {
    public:
        explicit ChangeHandlerDetached(TTabFolder *owner) : m_owner(owner) { ++m_owner->m_changeDetached; }
        ~ChangeHandlerDetached() { --m_owner->m_changeDetached; }

    private:
        TTabFolder *m_owner;
    };

    void bindLocation(TTabFolderItem &item, const PIDL &fullPIDL);
    void refreshTabItem(int index);
    // The padlock's image index, the padlock handed to the tab row when first wanted.
    int lockImage();
    void updateCloseButtons();
    void tabMouseMoved(Qt::MouseButtons buttons, const QPoint &pos);
    void rowResized();
    bool readEntry(const IniDocument &ini, const QString &section, int i);

    std::vector<std::unique_ptr<TTabFolderItem>> m_items;
    int FCurrentUsedByClient = NoTab;
    int FTabUnderPopup = NoTab;
    QPointer<TQBTabRow> FTabControl;
    bool FVisible = true;
    int FUnderDBlClick = -2;
    bool FTabAutoFit = false;
    int FHighestTab = 0;
    int m_changeDetached = 0;
    bool m_lockImageSet = false;
    mutable SettingsChanges m_savedSection; // the section as read or last saved
};

// The caption of a text location without one: the scheme and host of an FTP path, the text
// before the first "/" past its eighth character, or the whole path; "&" doubled.
QString TabCaptionOfTextPath(const QString &path);
// The caption of a tab on a server's folder ("scheme://user@host:port/a/b"): the host and the
// folder's name ("host/b"), or the host alone at the server's root.
QString TabCaptionOfServerPath(const QString &path);

} // namespace qb
