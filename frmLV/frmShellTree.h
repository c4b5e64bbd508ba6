// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree beside a pane: the shell namespace from the desktop down, folders only. A node's
// children are listed on a worker the first time it opens and inserted, sorted, in one batch;
// whether each child has subfolders is asked afterwards, rows on screen first. The tree never
// browses: a selection that has rested 500 ms is reported through OnNodeSelect.
#pragma once

#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"
#include "platform/ShellTypes.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace qb
{

class MountWatcher;

// One node of the tree.
struct TShellNode {
    PIDL FullPIDL;
    PIDL SimplePIDL;            // last item ID of FullPIDL
    int ImageIndex = -1;
    int OverlayIndex = -1;
    int ClosedImageIndex = -1;
    int OpenedImageIndex = -1;
    int SelectedIndex = -1;
    int LastDropEffect = -1;
    WIN32_FIND_DATAW FileData;
    bool Expanded = false;      // the children have been listed
    bool Bolded = false;
    IShellFolder ShellFolder;   // the parent folder (the desktop folder for the root)
    bool TimerOn = false;

    QString Name;               // the normal display name
    quint32 Attributes = 0;     // SFGAO bits listed with the node
    bool HasChildren = true;    // the child button
    bool SubFoldersKnown = false;
    bool Listing = false;       // a listing is under way
    bool ListFailed = false;    // the last listing failed: no automatic retry
    TShellNode *Parent = nullptr;
    std::vector<std::unique_ptr<TShellNode>> Children;

    bool isHidden() const { return FileData.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN; }
    int row() const;
};

class TShellTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TShellTreeModel(QObject *parent = nullptr);
    ~TShellTreeModel() override;

    // Builds the desktop node (and drops everything else).
    void InitRoot();
    TShellNode *Root() const { return m_root.get(); }
    TShellNode *NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const TShellNode *node) const;

    bool ShowHidden = false;
    QColor ColorCompressed;
    QColor ColorHidden;

    // Starts listing a node's children (nothing when listed or under way).
    void ListChildren(TShellNode *node);
    // Forgets a node's children; the node may list them again.
    void ClearChildren(TShellNode *node);
    // Asks which children of `node` have subfolders, rows first..last first.
    void ProbeSubFolders(TShellNode *node, int first, int last);
    // The listed child whose PIDL is `pidl` or holds it; null when none.
    TShellNode *ChildTowards(const TShellNode *node, const PIDL &pidl) const;
    // Every node with listed children, depth first.
    QList<TShellNode *> ListedNodes() const;
    // Renames a node's folder (never over an existing item); the new PIDL, or nil on failure.
    PIDL RenameNode(TShellNode *node, const QString &newName);
    // Sets the drop highlight of a node.
    void SetBolded(TShellNode *node, bool bolded);
    // The folder of a node's PIDL can be renamed.
    bool CanRename(const TShellNode *node) const;

    // How many listings are under way (for tests and the busy cursor).
    int PendingListings() const { return int(m_pending.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // A node's children arrived (possibly none).
    void childrenListed(TShellNode *node);
    // A listing failed; the node stays unlisted.
    void listFailed(TShellNode *node, const QString &message);
    // A rename in place happened: the node's new PIDL.
    void nodeRenamed(TShellNode *node, const PIDL &newPIDL);
    void renameEnded();

private:
    struct Listed;
    struct Probe;
    void deliverChildren(quint64 request, const std::shared_ptr<Listed> &listed);
    void deliverProbe(quint64 request, const std::shared_ptr<Probe> &probe);
    void forgetRequests(const TShellNode *subtree);
    QIcon iconOf(TShellNode *node) const;
    static QThreadPool &pool();

    std::unique_ptr<TShellNode> m_root;
    QHash<quint64, TShellNode *> m_pending; // listing or probe request -> node
    quint64 m_nextRequest = 1;
    mutable QHash<int, QIcon> m_icons;
    std::shared_ptr<bool> m_alive;
};

using TNodeSelect = std::function<void(const PIDL &aPIDL)>;
using TDropItems = std::function<void(const PIDL &aFullPIDLSrc, const QList<PIDL> &aFullPIDLDest, int Effect)>;
using TDroppedDataNoPIDL = std::function<void(const QMimeData *Target, const PIDL &TargetID)>;
using TOnQuerySearchInFolder = std::function<void(QObject *Sender, const QStringList &FolderPaths)>;
using TTreeNotifyEvent = std::function<void(QObject *Sender)>;

class TframeShellTree;

// The tree control: drags out and in, the hover-expand timer, painting of the drop highlight.
class TShellTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TShellTreeView(TframeShellTree *frame);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    TframeShellTree *m_frame;
};

class TframeShellTree : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SelectionSettleMs = 500;
    static constexpr int HoverExpandMs = 2000;

    explicit TframeShellTree(QWidget *parent = nullptr);
    ~TframeShellTree() override;

    void InitShellTree();
    void DestroyShellTree();
    void RefreshNode(TShellNode *Node);
    void SelectNodeByPIDL(const PIDL &FullPIDL);
    void SelectNodeByPath(const QString &FullPath);
    // The PIDL of the selected node; nil without selection.
    PIDL GetFullPIDL() const;

    bool ShowHidden() const { return FShowHidden; }
    void SetShowHidden(bool value);

    TNodeSelect OnNodeSelect;
    TTreeNotifyEvent OnNodeEditBegin;
    TTreeNotifyEvent OnNodeEditEnd;
    TDropItems OnDropItems;
    TDroppedDataNoPIDL OnDropDataNoPIDL;
    TOnQuerySearchInFolder OnSearchInFolder;

    bool SkipNextChange = false;
    QColor ColorCurrTexte, ColorCurrBckGrTexte, ColorCurrFocusedTexte, ColorCurrFocusedBckGrTexte;
    QColor ColorCompressed;

    TShellTreeView *TreeView() const { return m_view; }
    TShellTreeModel *Model() const { return m_model; }
    TShellNode *SelectedNode() const;
    TShellNode *BoldedNode = nullptr;
    bool IsDragging = false;
    // The node whose path selection is still under way (for tests): null when settled.
    bool SelectionPending() const { return !m_pendingSelect.isNull(); }
    // Runs the context menu of a node at a global position.
    void ShowNodeContextMenu(TShellNode *node, const QPoint &globalPos);

private:
    friend class TShellTreeView;
    void continueSelect();
    void rememberOpenNodes(TShellNode *node);
    void reopenNodes();
    void childrenListed(TShellNode *node);
    void listFailed(TShellNode *node, const QString &message);
    void selectionChanged();
    void settleTimeout();
    void hoverTimeout();
    void mountsChanged();
    void probeVisible(TShellNode *node);
    void applyColours();
    void clearHighlight();

    TShellTreeView *m_view = nullptr;
    TShellTreeModel *m_model = nullptr;
    MountWatcher *m_mountWatcher = nullptr;
    QTimer m_settleTimer;  // timer 2
    QTimer m_hoverTimer;   // timer 1
    PIDL m_pendingSelect;
    QList<PIDL> m_toReopen; // nodes open before a refresh, opened again as their levels arrive
    QStringList m_mountPoints;
    bool FShowHidden = false;
    TShellNode *FNodeUnderContextMenu = nullptr;
    QPoint DragSourcePt;
    bool NodeUnderMDown = false;
};

} // namespace qb
