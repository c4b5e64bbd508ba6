// SPDX-License-Identifier: GPL-3.0-or-later
// The folder drop-down of the breadcrumb bar: a popup list of the subfolders of one folder,
// painted like a menu of the current style, that opens the subfolders of an entry as a cascade.
#pragma once

#include "common/MPThreadManagerQB.h"
#include "common/OffGuiCall.h"
#include "frmLV/FolderLister.h"
#include "platform/ShellFolder.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;

namespace qb
{

class TQBImageList;
class TPopupComboVT;

// One entry of the drop-down.
struct TPopupShellNode {
    PIDL FullPIDL;            // absolute PIDL of a PIDL entry; nil for path and plain entries
    PIDL SimplePIDL;          // its last item ID
    IShellFolder ShellFolder; // the entry's parent folder
    QString DisplayName;
    QString FullPath; // a path entry's path
    int ClosedImageIndex = -1;
    int OpenedImageIndex = -1;
    int OverlayIndex = -1;
    bool Expanded = false;
    bool HotTracked = false;
    bool HotTrackedButton = false;
    bool Bolded = false;
    bool IsShared = false;
    bool HasSubFolder = false;
    bool IsSeparator = false;
    bool IsGhosted = false;
    QString Tag; // key of a plain entry
    // Identity of the entry for background results: never reused while the program runs.
    quint64 Serial = 0;
    bool IconsRequested = false;
};

// The subfolders of a shell folder as the drop-down shows them, listed on a worker; files the
// shell also browses (archives) are left out. `lister` answers for the attributes of `children`.
struct TPopupFolderListing {
    std::shared_ptr<TShellFolderLister> lister;
    IShellFolder folder;
    QList<PIDL> children;
};
TPopupFolderListing ListPopupFolders(const PIDL &root, bool showHidden);

// (Sender, SenderLostFocus, Selected, FocusParentForm, SelectedFullPIDL, StringPath)
using TOnNeedToClose = std::function<void(TPopupComboVT *, bool, bool, bool, const PIDL &, const QString &)>;

// The entries as the tree shows them: column 0 the name, column 1 the arrow.
class TPopupComboModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TPopupComboModel(TPopupComboVT *form);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void reset(int count);
    void changed(int row);

private:
    TPopupComboVT *m_form;
    int m_count = 0;
};

// The popup form. GUI thread only; background icon results arrive as WM_COMMONTHREADCALLBACK
// events and are applied only to the entry they were asked for (same serial, equal PIDL).
class TPopupComboVT : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ArrowColumnWidth = 16;
    static constexpr int SubMenuHoverDelay = 500; // ms over an arrow before its sub-list opens
    static constexpr TCommonThreadPriority IconRequestPriority = 100;

    explicit TPopupComboVT(QWidget *owner = nullptr);
    ~TPopupComboVT() override;

    // Listing a folder. Both raise EListError ("QBFolderEmpty") when no subfolder is listed; an
    // enumeration failure of the model propagates.
    void SetRootPIDL(const PIDL &value);
    // The same with the folders of `value` listed beforehand (on a worker), `folder` bound to it.
    void SetRootPIDLListed(const PIDL &value, const IShellFolder &folder, const QList<PIDL> &children);
    void SetRootPath(const QString &value);
    const PIDL &RootPIDL() const { return FRootPIDL; }
    const QString &RootPath() const { return FRootPath; }

    bool IsShowingSubMenu() const { return FIsShowingSubMenu; }
    TPopupComboVT *SubForm() const { return FSubForm.data(); }
    bool IsLikeMenu = true;
    bool IsPIDLEnum() const { return FIsPIDLEnum; }
    void SetIsPIDLEnum(bool value);
    bool ShowHidden = true;
    PIDL PIDLPathToHighlight;
    IFolderLister *ModelInUse = nullptr;
    TOnNeedToClose OnNeedToClose;

    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int value);
    int ItemCount() const { return int(FShellList.size()); }
    const TPopupShellNode &Node(int index) const { return *FShellList.at(index); }
    void SetItems(const QStringList &items);
    int BoldedNode() const { return FBoldedNode; }

    void AddItem(const QString &ItemToAdd, const QString &KeyWStr, int ImageIndex, int PosInList = -1);
    void AddStringItem(const QString &aFullPath, int PosInList = -1);
    void AddPIDLItem(const PIDL &FullItemToAdd, int PosInList = -1);
    void CleanAllItems();
    void CorrectFormPosition(int LeftEdgeOfCaller);
    // Fits column 0 to the tree's client width (less the arrow column when it shows).
    void ResizeColumns();
    // Shows the form at its position, topmost, and gives its list the keyboard.
    void Popup();
    // Closes the form (and its sub-list) without raising anything.
    void CloseSilently();

    // Opens the sub-list of an entry; false when the entry has no subfolders or one is open. A
    // shell folder's subfolders are listed on a worker: its sub-list shows when they arrive (an
    // entry found empty then loses its arrow), unless the list has moved on meanwhile.
    bool OpenSubList(int index);
    // Whether a sub-list is being listed.
    bool IsListingSubList() const { return m_pendingSubSerial != 0; }
    // Chooses an entry: closes the cascade and tells the owner.
    void ChooseEntry(int index);

    QTreeView *VT() const { return m_vt; }
    QModelIndex indexOf(int row, int column = 0) const;
    // Icon requests queued and results applied, for tests.
    int IconRequestsQueued() const { return m_iconRequests; }
    int IconResultsApplied() const { return m_iconResults; }
    // The row height of the list.
    int RowHeight() const;
    // What the form adds around its list, in either direction.
    int FrameExtent() const;

Q_SIGNALS:
    void entryRepainted(int index);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    friend class TPopupComboModel;
    friend class TPopupComboDelegate;
    void insertNode(std::unique_ptr<TPopupShellNode> node, int PosInList);
    void updateSize();
    void sortByDisplayName();
    void raiseEmptyIfNone();
    void findBoldedNode();
    void requestIcons(int first, int last);
    void requestVisibleIcons();
    void applyIconResult(TShellIconThreadRequest &request);
    void flushRequests();
    void setHot(int row, bool onButton);
    void handleSubClose(TPopupComboVT *sub, bool lostFocus, bool selected, bool focusParent, const PIDL &pidl,
                        const QString &path);
    void lostFocus();
    void raiseClose(bool lostFocus, bool selected, bool focusParent, const PIDL &pidl, const QString &path);
    int rowAt(const QPoint &viewportPos, bool *onArrow = nullptr) const;
    int focusedRow() const;
    bool showSubList(int index, const std::function<void(TPopupComboVT *)> &fill);
    void forgetSubListing();

    QTreeView *m_vt = nullptr;
    QFrame *SpTBXPanel1 = nullptr;
    TPopupComboModel *m_model = nullptr;
    int FItemIndex = -1;
    PIDL FRootPIDL;
    bool FIsPIDLEnum = false;
    int FLongestText = 0;
    bool FIsShowingSubMenu = false;
    QPointer<TPopupComboVT> FSubForm;    // owned; freed later, as it may be in its own handler
    QList<TPopupShellNode *> FShellList; // owned
    QHash<quint64, int> m_rowOfSerial;
    QString FRootPath;
    int FBoldedNode = -1;
    QTimer m_hoverTimer;
    int m_hotRow = -1;
    bool m_closingByUs = false;
    bool m_registered = false;
    QPoint m_outsidePress;
    bool m_hasOutsidePress = false;
    IShellFolder m_rootFolder; // parent of the entries being added, bound once per listing
    bool m_bulk = false;       // a listing adds entries: size and rows are set once at its end
    TLatestAnswer m_subListings;                   // sub-lists being listed on a worker
    quint64 m_pendingSubSerial = 0;                // the entry whose sub-list is being listed
    std::shared_ptr<TShellFolderLister> m_ownLister; // the lister of a sub-list's entries
    int m_iconRequests = 0;
    int m_iconResults = 0;
};

} // namespace qb
