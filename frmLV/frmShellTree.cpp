// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree: its lazy model (listings on workers), path selection level by level, rename in
// place, the context menu, drags, and following mounts that come and go.
#include "frmLV/frmShellTree.h"

#include "common/ContextMenuX64/uShellCtxtMenuManager.h"
#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatcher.h"
#include "platform/StringOrder.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>

namespace qb
{

namespace
{

// The two texts this frame adds to the shell context menu; ShowNodeContextMenu looks them up by
// the same keys.
const CatalogueTexts frmShellTreeTexts{{"QBTreeRefresh", "Refresh"}, {"QBTreeOpenInList", "Open in list"}};

constexpr int TreeIndent = 19;
constexpr quint32 ListedAttributeMask = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_SHARE | SFGAO_CANRENAME;
constexpr quint32 FILE_ATTRIBUTE_COMPRESSED_BIT = 0x800;
// Most children one off-screen probe batch may hold; each batch is one task in the pool and
// delivers its answers on its own.
constexpr int ProbeChunk = 1000;

// Edits a node's name; the frame hears when editing starts and ends.
class TreeNameDelegate : public QStyledItemDelegate
{
public:
    // The frame is both the QObject parent and the source of colours and hooks, so the delegate
    // cannot outlive it.
    TreeNameDelegate(TframeShellTree *frame) : QStyledItemDelegate(frame), m_frame(frame) {}

    // The begin hook runs before the editor widget exists; destroyEditor sends the matching end,
    // after a commit as well as after a cancelled edit.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (m_frame->OnNodeEditBegin)
            m_frame->OnNodeEditBegin(m_frame);
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        QStyledItemDelegate::destroyEditor(editor, index);
        if (m_frame->OnNodeEditEnd)
            m_frame->OnNodeEditEnd(m_frame);
    }
    // Works on a copy of the option: the frame's colours replace the skin's highlight colours
    // where they are valid, then the pair is adjusted for contrast, and only then does the base
    // class paint. A node with focus takes the focused colours even when it is also selected.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool selected = option.state & QStyle::State_Selected;
        const QColor text = focused ? m_frame->ColorCurrFocusedTexte : m_frame->ColorCurrTexte;
        const QColor back = focused ? m_frame->ColorCurrFocusedBckGrTexte : m_frame->ColorCurrBckGrTexte;
        if ((focused || selected) && text.isValid())
            opt.palette.setColor(QPalette::HighlightedText, text);
        if ((focused || selected) && back.isValid())
            opt.palette.setColor(QPalette::Highlight, back);
        if (focused || selected) {
            // Comes before StandingOut, which therefore receives the pair already adjusted for
            // contrast, not the raw skin colours.
            keepHighlightReadable(opt.palette);
            // The current folder stands out from the other nodes in every skin.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                const MarkedColours marked =
                    StandingOut(opt.palette.color(group, QPalette::Base), opt.palette.color(group, QPalette::HighlightedText),
                                opt.palette.color(group, QPalette::Highlight));
                opt.palette.setColor(group, QPalette::HighlightedText, marked.text);
                opt.palette.setColor(group, QPalette::Highlight, marked.background);
            }
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    // The highlighted row reads as text should (4.5:1, as painted: the colours themselves keep a
    // margin for the thin strokes of smoothed text): the skin's highlighted text, else the plain
    // text when it reads better; the highlight itself darkened behind light text or lightened
    // behind dark text until it does.
    static void keepHighlightReadable(QPalette &pal)
    {
        constexpr double Readable = 5.5;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            QColor back = pal.color(group, QPalette::Highlight);
            QColor text = pal.color(group, QPalette::HighlightedText);
            if (ContrastRatio(text, back) >= Readable)
                continue;
            // The plain text colour replaces the highlighted one only when it reads better on the
            // unchanged highlight; the loop below then moves the background, never the text.
            const QColor plain = pal.color(group, QPalette::Text);
            if (ContrastRatio(plain, back) > ContrastRatio(text, back))
                text = plain;
            const bool lightText = RelativeLuminance(text) > 0.5;
            // Each step changes the background's brightness by 6 percent. The limit of 40 steps
            // ends the loop where the ratio cannot be reached: black, for one, stays black however
            // often it is made lighter.
            for (int step = 0; step < 40 && ContrastRatio(text, back) < Readable; ++step)
                back = lightText ? back.darker(106) : back.lighter(106);
            pal.setColor(group, QPalette::HighlightedText, text);
            pal.setColor(group, QPalette::Highlight, back);
        }
    }

private:
    TframeShellTree *m_frame;
};

} // namespace

// Position among the parent's children, found by a linear search, so each IndexOf costs time in
// proportion to the siblings before the node. The root is row 0; -1 means the parent does not hold
// this node.
int TShellNode::row() const
{
    if (!Parent)
        return 0;
    const auto &siblings = Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The model

struct TShellTreeModel::Listed {
    // Input of one listing, copied from the node before the worker starts. run() works on these
    // copies alone and touches no TShellNode, so the tree may change or drop the node while the
    // folder is being read.
    PIDL folderPIDL;
    bool showHidden = false;
    HRESULT hr = S_OK;
    IShellFolder folder;
    struct Child {
        PIDL childId;
        WIN32_FIND_DATAW findData;
        quint32 attributes = 0;
        QString name;
        // The name as the folder gave it, used for sorting. It stays empty when the folder has
        // none, while name then falls back to the text of the last item id.
        QString sortName;
    };
    std::vector<Child> children;

    void run()
    {
        // The desktop is the root of the namespace and is fetched directly; any other folder is
        // bound from its full PIDL, which also fills hr with the reason for a failure.
        folder = folderPIDL.isDesktop() ? ShellFolder::desktop() : ShellFolder::bind(folderPIDL, &hr);
        if (!folder) {
            // A missing folder must never look like success: deliverChildren tests only hr and
            // would otherwise take this for an empty folder and remove its child button.
            if (SUCCEEDED(hr))
                hr = E_FAIL;
            return;
        }
        const quint32 flags = SHCONTF_FOLDERS | (showHidden ? SHCONTF_INCLUDEHIDDEN : 0);
        // Runs once per entry on the worker. Returning true goes on with the next entry, so a
        // skipped entry does not end the listing.
        hr = folder->enumObjects(flags, [this](const ShellEnumItem &item) {
            const bool fileSystem = item.attributes & SFGAO_FILESYSTEM;
            // Archives the namespace may list as folders are files: not in the tree.
            if (fileSystem && !(item.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return true;
            // Hidden entries are dropped here by their attributes, whatever the enumeration hands
            // over.
            if (!showHidden && (item.findData.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
                return true;
            Child child;
            child.childId = item.childId;
            child.findData = item.findData;
            child.attributes = item.attributes;
            child.sortName = folder->getDisplayNameOf(item.childId, SHGDN_INFOLDER);
            child.name = child.sortName;
            if (child.name.isEmpty())
                child.name = item.childId.lastItem().nameText();
            children.push_back(std::move(child));
            return true;
        });
        if (FAILED(hr))
            return;
        // The folder's own order of its names (column 0 of compareIDs), on the names read once
        // above rather than twice per comparison.
        std::stable_sort(children.begin(), children.end(), [](const Child &a, const Child &b) {
            // Names that compareLogical finds equal are told apart by compareNameBytes; names
            // equal in both keep the order of the enumeration, as the sort is stable.
            const int r = compareLogical(a.sortName, b.sortName);
            return (r != 0 ? r : compareNameBytes(a.sortName, b.sortName)) < 0;
        });
    }
};

struct TShellTreeModel::Probe {
    // Input and result of one batch that asks which children have subfolders. hasSubFolders runs
    // parallel to childIds: answer i belongs to child i, and deliverProbe pairs them that way.
    IShellFolder folder;
    QList<PIDL> childIds;
    QList<bool> hasSubFolders;
    bool showHidden = false;

    // The namespace says "has subfolders" of every folder without looking: a file-system folder
    // is looked into, up to its first subfolder that the tree would list. A folder that cannot be
    // looked into (no right to read it) keeps its button: opening it tells the user why.
    bool hasSubFolder(const PIDL &child) const
    {
        if (!(folder->getAttributesOf(child, SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER))
            return false;
        // Outside the file system the namespace's own answer is taken as it is, without opening
        // the folder.
        if (!(folder->getAttributesOf(child, SFGAO_FILESYSTEM) & SFGAO_FILESYSTEM))
            return true;
        // A volume is not looked into: one whose server died would hold a worker of the tree
        // for good (and every volume but an empty one has subfolders).
        if (folder->place() == ShellFolder::Place::Computer || folder->place() == ShellFolder::Place::Network)
            return true;
        IShellFolder sub;
        if (FAILED(folder->bindToObject(child, sub)) || !sub)
            return false;
        bool found = false;
        const HRESULT hr =
            sub->enumObjects(SHCONTF_FOLDERS | (showHidden ? SHCONTF_INCLUDEHIDDEN : 0), [&](const ShellEnumItem &item) {
                const quint32 a = item.findData.dwFileAttributes;
                // Uses the same rule for hidden folders as Listed::run, so a folder with nothing
                // but hidden subfolders gets no button while they are not shown.
                found = (a & FILE_ATTRIBUTE_DIRECTORY) && (showHidden || !(a & FILE_ATTRIBUTE_HIDDEN));
                // Returning false ends the enumeration at the first match, so a folder with
                // thousands of subfolders is not read to its end.
                return !found;
            });
        return found || FAILED(hr);
    }

    void run()
    {
        hasSubFolders.reserve(childIds.size());
        for (const PIDL &child : childIds)
            hasSubFolders.append(hasSubFolder(child));
    }
};

// m_alive is the only strong reference to the flag; workers hold weak ones and check it before
// they start reading a folder.
TShellTreeModel::TShellTreeModel(QObject *parent)
    : QAbstractItemModel(parent), m_alive(std::make_shared<bool>(true))
{
}

TShellTreeModel::~TShellTreeModel()
{
    // Workers are not waited for (one may be stuck on a dead mount): their results find no model.
    *m_alive = false;
}

QThreadPool &TShellTreeModel::pool()
{
    // Never destroyed: destroying a pool waits for its threads, and a listing of a dead network
    // mount may never end.
    static QThreadPool *const threads = [] {
        auto *p = new QThreadPool;
        // One pool serves every tree model in the process: at most four listings and probes run at
        // a time, and a thread idle for ten seconds ends.
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *threads;
}

// Replaces the whole tree with a fresh, unlisted desktop node. All former node pointers and
// indexes become invalid, which the model reset tells the view.
void TShellTreeModel::InitRoot()
{
    beginResetModel();
    // The pending entries hold raw pointers into the tree about to be destroyed. Request numbers
    // go on counting up across resets, so a late answer from the old tree finds no entry and is
    // dropped.
    m_pending.clear();
    m_root = std::make_unique<TShellNode>();
    TShellNode &root = *m_root;
    root.FullPIDL = PIDL::desktop();
    root.SimplePIDL = PIDL::desktop();
    root.ShellFolder = ShellFolder::desktop();
    root.Name = GetPIDLDisplayName(root.FullPIDL);
    root.FileData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    root.Attributes = SFGAO_FOLDER;
    endResetModel();
}

// Indexes carry the node's address, which is good only while the node exists; an invalid index
// gives null.
TShellNode *TShellTreeModel::NodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TShellNode *>(index.internalPointer()) : nullptr;
}

QModelIndex TShellTreeModel::IndexOf(const TShellNode *node) const
{
    if (!node)
        return {};
    return createIndex(node->row(), 0, const_cast<TShellNode *>(node));
}

// The desktop root is a visible row of its own: row 0 under the invalid index. Every other node is
// found by its place in the parent's Children.
QModelIndex TShellTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && m_root ? createIndex(0, 0, m_root.get()) : QModelIndex();
    const TShellNode *node = NodeOf(parent);
    if (row >= int(node->Children.size()))
        return {};
    return createIndex(row, 0, node->Children[size_t(row)].get());
}

QModelIndex TShellTreeModel::parent(const QModelIndex &child) const
{
    const TShellNode *node = NodeOf(child);
    return node && node->Parent ? IndexOf(node->Parent) : QModelIndex();
}

int TShellTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    return int(NodeOf(parent)->Children.size());
}

int TShellTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Decides whether a row has a child button. Until a node is listed, HasChildren is only a
// presumption, corrected by a probe or by the listing itself; an empty listing sets it to false.
bool TShellTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return bool(m_root);
    const TShellNode *node = NodeOf(parent);
    return node->Expanded ? !node->Children.empty() || node->HasChildren : node->HasChildren;
}

// ListFailed keeps the view from asking for an unreadable folder over and over. A new attempt
// comes from opening the node again or from ClearChildren, which resets the flag.
bool TShellTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const TShellNode *node = NodeOf(parent);
    return node && !node->Expanded && !node->Listing && !node->ListFailed && node->HasChildren;
}

void TShellTreeModel::fetchMore(const QModelIndex &parent)
{
    if (TShellNode *node = NodeOf(parent))
        ListChildren(node);
}

// Starts one listing on a worker and returns at once; the children arrive later through
// deliverChildren. Here Expanded means that the children have been listed, not that the node is
// open in the view, so a listed node needs ClearChildren before it can be read again.
void TShellTreeModel::ListChildren(TShellNode *node)
{
    if (!node || node->Expanded || node->Listing)
        return;
    node->Listing = true;
    node->ListFailed = false;
    // The worker knows the node only by this number. Taking the entry out of m_pending is enough
    // to cancel a request: its result is then ignored on arrival.
    const quint64 request = m_nextRequest++;
    m_pending.insert(request, node);
    auto listed = std::make_shared<Listed>();
    listed->folderPIDL = node->FullPIDL;
    listed->showHidden = ShowHidden;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<TShellTreeModel> self(this);
    // Listings start with priority 1 and probes with 0, so a folder the user opens goes ahead of
    // child-button probes still waiting in the queue.
    pool().start(
        [listed, request, alive, self] {
            // The task may have waited in the queue for long, so the model is checked for once
            // more before the folder is read.
            if (alive.expired() || !*alive.lock())
                return;
            listed->run();
            if (alive.expired() || !*alive.lock())
                return;
            // Queued, so deliverChildren runs in the model's own thread, the only one that may
            // change the nodes.
            QMetaObject::invokeMethod(
                self.data(),
                [listed, request, self] {
                    if (self)
                        self->deliverChildren(request, listed);
                },
                Qt::QueuedConnection);
        },
        1);
}

// Turns a finished listing into nodes, or reports its failure. The entry leaves m_pending first,
// so each request is answered at most once.
void TShellTreeModel::deliverChildren(quint64 request, const std::shared_ptr<Listed> &listed)
{
    TShellNode *node = m_pending.take(request);
    if (!node)
        return; // refreshed or gone meanwhile
    node->Listing = false;
    if (FAILED(listed->hr)) {
        node->ListFailed = true;
        // The node is not touched after this signal: the frame answers it with a modal dialog,
        // whose event loop may let the node go.
        Q_EMIT listFailed(node, hresultText(listed->hr));
        return;
    }
    const QModelIndex parentIndex = IndexOf(node);
    const int count = int(listed->children.size());
    if (count > 0) {
        // An unlisted node has no children, so the new rows always start at 0: 5 children are
        // inserted as rows 0 to 4.
        beginInsertRows(parentIndex, 0, count - 1);
        node->Children.reserve(size_t(count));
        for (auto &c : listed->children) {
            auto child = std::make_unique<TShellNode>();
            child->Parent = node;
            // All children of one listing share the same folder object; ProbeSubFolders relies on
            // that when it takes the folder from the first child.
            child->ShellFolder = listed->folder;
            child->FullPIDL = node->FullPIDL.appended(c.childId);
            child->SimplePIDL = c.childId;
            child->FileData = c.findData;
            child->Attributes = c.attributes;
            child->Name = c.name;
            node->Children.push_back(std::move(child));
        }
        // Set before endInsertRows, because the view may query the model while it handles the new
        // rows. Listing is already false here, so canFetchMore would otherwise allow a second
        // listing of the same folder.
        node->Expanded = true;
        endInsertRows();
    } else {
        // Nothing listed: the child button goes.
        node->Expanded = true;
        node->HasChildren = false;
        Q_EMIT dataChanged(parentIndex, parentIndex);
        // No row was inserted, so only a layout change makes the view drop the button.
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
    }
    // Sent for an empty folder too: a selection or reopening that waits for this level has to go
    // on or give up.
    Q_EMIT childrenListed(node);
}

// Asks on workers which children have subfolders, rows first to last before the others. With 2500
// children and rows 0 to 29 on screen, the batches hold 30, 1000, 1000 and 470 children.
void TShellTreeModel::ProbeSubFolders(TShellNode *node, int first, int last)
{
    if (!node || node->Children.empty())
        return;
    const int n = int(node->Children.size());
    first = qBound(0, first, n - 1);
    // The lower bound of first - 1 allows an empty range: with first 0 and last -1 no row counts
    // as visible and all children go into the chunks.
    last = qBound(first - 1, last, n - 1);
    // The rows on screen, then the others in chunks.
    QList<QList<PIDL>> batches;
    QList<PIDL> visible;
    for (int r = first; r <= last; ++r)
        visible.append(node->Children[size_t(r)]->SimplePIDL);
    if (!visible.isEmpty())
        batches.append(visible);
    QList<PIDL> rest;
    for (int r = 0; r < n; ++r) {
        if (r >= first && r <= last)
            continue;
        rest.append(node->Children[size_t(r)]->SimplePIDL);
        if (rest.size() == ProbeChunk) {
            batches.append(rest);
            rest.clear();
        }
    }
    if (!rest.isEmpty())
        batches.append(rest);

    std::weak_ptr<bool> alive = m_alive;
    QPointer<TShellTreeModel> self(this);
    const IShellFolder folder = node->Children.front()->ShellFolder;
    for (const QList<PIDL> &batch : batches) {
        const quint64 request = m_nextRequest++;
        // Several requests may point to the same node at once; each batch takes out its own entry.
        m_pending.insert(request, node);
        auto probe = std::make_shared<Probe>();
        probe->folder = folder;
        probe->childIds = batch;
        probe->showHidden = ShowHidden;
        pool().start(
            [probe, request, alive, self] {
                if (alive.expired() || !*alive.lock())
                    return;
                probe->run();
                QMetaObject::invokeMethod(
                    self.data(),
                    [probe, request, self] {
                        if (self)
                            self->deliverProbe(request, probe);
                    },
                    Qt::QueuedConnection);
            },
            0);
    }
}

// Applies one batch of answers. They are matched by the child's own PIDL and not by row, so a
// child renamed since the batch was sent finds no answer and keeps its state.
void TShellTreeModel::deliverProbe(quint64 request, const std::shared_ptr<Probe> &probe)
{
    TShellNode *node = m_pending.take(request);
    if (!node)
        return;
    QHash<PIDL, bool> answers;
    for (int i = 0; i < probe->childIds.size(); ++i)
        answers.insert(probe->childIds[i], probe->hasSubFolders.value(i));
    bool changed = false;
    for (auto &child : node->Children) {
        const auto it = answers.constFind(child->SimplePIDL);
        // A child that has been listed meanwhile knows better than the probe, so its button is
        // left alone.
        if (it == answers.cend() || child->Expanded)
            continue;
        child->SubFoldersKnown = true;
        if (child->HasChildren != *it) {
            child->HasChildren = *it;
            changed = true;
        }
    }
    if (changed) {
        // The view keeps each row's child button from its last layout.
        Q_EMIT layoutAboutToBeChanged({IndexOf(node)});
        Q_EMIT layoutChanged({IndexOf(node)});
    }
}

// Drops the requests of the subtree's top node and of every node below it by walking up from each
// waiting node. It reads Parent pointers, so it must run while those nodes still exist.
void TShellTreeModel::forgetRequests(const TShellNode *subtree)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const TShellNode *n = it.value();
        while (n && n != subtree)
            n = n->Parent;
        if (n)
            it = m_pending.erase(it);
        else
            ++it;
    }
}

// Returns a node to its unlisted state and destroys everything below it. A listing still running
// is not stopped, but its result finds no request any more. Pointers to nodes below are invalid
// afterwards, so callers keep PIDLs instead.
void TShellTreeModel::ClearChildren(TShellNode *node)
{
    if (!node)
        return;
    forgetRequests(node);
    node->Listing = false;
    node->ListFailed = false;
    if (!node->Children.empty()) {
        const QModelIndex parentIndex = IndexOf(node);
        beginRemoveRows(parentIndex, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        // Cleared before endRemoveRows, so a view that queries the node then sees one not yet
        // listed instead of a listed one without children.
        node->Expanded = false;
        endRemoveRows();
    }
    node->Expanded = false;
    node->HasChildren = true; // until listed again
}

// The next step on the way from node to pidl: the direct child that is the target itself or an
// ancestor of it. Null means that the target is not below node or that this level is not listed.
TShellNode *TShellTreeModel::ChildTowards(const TShellNode *node, const PIDL &pidl) const
{
    if (!node || !pidl)
        return nullptr;
    for (const auto &child : node->Children)
        if (child->FullPIDL == pidl || child->FullPIDL.isParentOf(pidl))
            return child.get();
    return nullptr;
}

// The nodes whose children have been read, whether open or collapsed in the view, with each parent
// before its descendants. Unlisted nodes are left out, as nothing is cached below them.
QList<TShellNode *> TShellTreeModel::ListedNodes() const
{
    QList<TShellNode *> out;
    if (!m_root)
        return out;
    QList<TShellNode *> stack{m_root.get()};
    while (!stack.isEmpty()) {
        TShellNode *n = stack.takeLast();
        if (!n->Expanded)
            continue;
        out.append(n);
        for (auto &c : n->Children)
            stack.append(c.get());
    }
    return out;
}

// The desktop root has no parent folder to rename it in; for other nodes the attribute from the
// listing decides.
bool TShellTreeModel::CanRename(const TShellNode *node) const
{
    return node && node->Parent && node->ShellFolder && (node->Attributes & SFGAO_CANRENAME);
}

// Renames through the parent folder and returns the new full PIDL, or an empty one if that failed,
// in which case the node is unchanged. The node keeps its row: the new name is sorted in only when
// the parent is listed again.
PIDL TShellTreeModel::RenameNode(TShellNode *node, const QString &newName)
{
    if (!CanRename(node))
        return {};
    PIDL newChild;
    if (FAILED(node->ShellFolder->setNameOf(node->SimplePIDL, newName, &newChild)) || !newChild)
        return {};
    ClearChildren(node); // their PIDLs name the old place
    node->SimplePIDL = newChild;
    node->FullPIDL = node->Parent->FullPIDL.appended(newChild);
    // The find data must follow the rename, because setData compares typed text with cFileName and
    // the colours come from the attributes.
    node->ShellFolder->findDataOf(newChild, node->FileData);
    node->Name = node->ShellFolder->getDisplayNameOf(newChild, SHGDN_NORMAL | SHGDN_INFOLDER);
    if (node->Name.isEmpty())
        node->Name = newName;
    // A negative index makes iconOf ask for the icon again, since a new name may bring another
    // one.
    node->ClosedImageIndex = -1;
    const QModelIndex idx = IndexOf(node);
    Q_EMIT dataChanged(idx, idx);
    Q_EMIT nodeRenamed(node, node->FullPIDL);
    return node->FullPIDL;
}

void TShellTreeModel::SetBolded(TShellNode *node, bool bolded)
{
    if (!node || node->Bolded == bolded)
        return;
    node->Bolded = bolded;
    const QModelIndex idx = IndexOf(node);
    Q_EMIT dataChanged(idx, idx);
}

// Fetches image indexes on first use and keeps them in the node, even though the method is const.
// The highlighted drop target shows the open-folder icon.
QIcon TShellTreeModel::iconOf(TShellNode *node) const
{
    if (node->ClosedImageIndex < 0) {
        node->ClosedImageIndex = node->Parent
                                     ? GetSysIconIndexOfChildPIDL(node->ShellFolder, node->SimplePIDL, node->FullPIDL)
                                     : GetSysIconIndexOfPIDL(node->FullPIDL);
        node->SelectedIndex = node->ClosedImageIndex;
    }
    int index = node->ClosedImageIndex;
    if (node->Bolded) {
        if (node->OpenedImageIndex < 0)
            node->OpenedImageIndex = GetSysIconIndexOfPIDL(node->FullPIDL, true);
        index = node->OpenedImageIndex;
    }
    node->ImageIndex = index;
    // Icons are kept by image index, so all nodes with the same index share one QIcon and the
    // image is extracted once.
    auto it = m_icons.find(index);
    if (it == m_icons.end()) {
        QIcon icon;
        GetSmallSystemImageList().ExtractIcon(index, icon);
        it = m_icons.insert(index, icon);
    }
    return *it;
}

QVariant TShellTreeModel::data(const QModelIndex &index, int role) const
{
    TShellNode *node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->Name;
    case Qt::EditRole:
        // The text offered for editing can differ from the one displayed, so the folder is asked
        // for its editing form.
        if (node->Parent && node->ShellFolder)
            return node->ShellFolder->getDisplayNameOf(node->SimplePIDL, SHGDN_INFOLDER | SHGDN_FOREDITING);
        return node->Name;
    case Qt::DecorationRole:
        return iconOf(node);
    case Qt::ToolTipRole:
        return node->Parent ? GetPIDLParsingName(node->FullPIDL) : QString();
    case Qt::ForegroundRole:
        if (node->isHidden()) {
            // Hidden folders are dimmed, as cut items are.
            return ColorHidden.isValid() ? ColorHidden
                                         : QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        }
        if ((node->FileData.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED_BIT) && ColorCompressed.isValid())
            return ColorCompressed;
        return {};
    case Qt::FontRole:
        if (node->Bolded) {
            QFont f = QApplication::font();
            // Inverts the weight instead of setting it, so the drop target still differs when the
            // application font is bold already.
            f.setBold(!f.bold());
            return f;
        }
        return {};
    default:
        return {};
    }
}

// Called when the editor commits. Empty or unchanged text is turned down before the folder is
// asked, so leaving the editor without a change renames nothing.
bool TShellTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TShellNode *node = NodeOf(index);
    if (role != Qt::EditRole || !node)
        return false;
    const QString text = value.toString();
    if (text.isEmpty() || text == node->FileData.cFileName)
        return false;
    return bool(RenameNode(node, text));
}

Qt::ItemFlags TShellTreeModel::flags(const QModelIndex &index) const
{
    const TShellNode *node = NodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    // Every node takes drops as far as the model is concerned; whether a given drop is allowed is
    // decided in dragMoveEvent.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (node->Parent)
        f |= Qt::ItemIsDragEnabled;
    if (CanRename(node))
        f |= Qt::ItemIsEditable;
    return f;
}

// ---------------------------------------------------------------------------------------------
// The view

TShellTreeView::TShellTreeView(TframeShellTree *frame) : QTreeView(frame), m_frame(frame)
{
    setObjectName(QStringLiteral("TreeView"));
    setHeaderHidden(true);
    setIndentation(TreeIndent);
    setRootIsDecorated(false);
    // probeVisible also counts on equal heights when it works out the rows on screen from the
    // height of one.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoExpandDelay(-1); // the frame's own hover timer expands
    setExpandsOnDoubleClick(true);
}

// Notes where and on which node the left button went down. BoldedNode has two roles: the pressed
// node before a drag, and the highlighted drop target during one.
void TShellTreeView::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex idx = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && idx.isValid()) {
        m_frame->DragSourcePt = e->position().toPoint();
        m_frame->NodeUnderMDown = true;
        m_frame->BoldedNode = m_frame->Model()->NodeOf(idx);
    }
    QTreeView::mousePressEvent(e);
}

void TShellTreeView::mouseReleaseEvent(QMouseEvent *e)
{
    m_frame->NodeUnderMDown = false;
    if (!m_frame->IsDragging)
        m_frame->BoldedNode = nullptr;
    QTreeView::mouseReleaseEvent(e);
}

// Starts a drag once the pointer has moved the platform's drag distance along one axis. With a
// distance of 10, a move of 3 across and 10 down starts it, 7 and 7 does not. The desktop root
// cannot be dragged.
void TShellTreeView::mouseMoveEvent(QMouseEvent *e)
{
    const Qt::MouseButtons b = e->buttons();
    TShellNode *node = m_frame->BoldedNode;
    if (m_frame->NodeUnderMDown && node && node->Parent && (b == Qt::LeftButton || b == Qt::RightButton)) {
        const QPoint d = e->position().toPoint() - m_frame->DragSourcePt;
        const int threshold = QApplication::startDragDistance();
        if (qAbs(d.x()) >= threshold || qAbs(d.y()) >= threshold) {
            // Cleared before exec, which runs an event loop of its own: further moves must not
            // start a second drag.
            m_frame->NodeUnderMDown = false;
            auto *data = new QMimeData;
            SetDragDataOfItems(*data, {node->FullPIDL}, {GetPIDLParsingName(node->FullPIDL)});
            auto *drag = new QDrag(this);
            drag->setMimeData(data);
            drag->setPixmap(m_frame->Model()->data(m_frame->Model()->IndexOf(node), Qt::DecorationRole)
                                .value<QIcon>()
                                .pixmap(16, 16));
            // The source node gives up its role here, so that dragMoveEvent can use BoldedNode for
            // the drop target if the drag passes over this same tree.
            m_frame->BoldedNode = nullptr;
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
            return;
        }
    }
    QTreeView::mouseMoveEvent(e);
}

// Goes on into dragMoveEvent, so the first node under the pointer is highlighted and judged at
// once; that call may still refuse what was accepted here.
void TShellTreeView::dragEnterEvent(QDragEnterEvent *e)
{
    m_frame->IsDragging = true;
    e->acceptProposedAction();
    dragMoveEvent(e);
}

// Highlights the node under the pointer and asks which drop effect it allows. The answer stays in
// LastDropEffect, where -1 means not asked yet, so further moves over the same node do not query
// the shell again.
void TShellTreeView::dragMoveEvent(QDragMoveEvent *e)
{
    m_frame->IsDragging = true;
    const QPoint pos = e->position().toPoint();
    TShellNode *node = m_frame->Model()->NodeOf(indexAt(pos));
    if (!node) {
        m_frame->clearHighlight();
        e->ignore();
        return;
    }
    if (node != m_frame->BoldedNode || node->LastDropEffect < 0) {
        m_frame->clearHighlight();
        m_frame->BoldedNode = node;
        m_frame->Model()->SetBolded(node, true);
        // TimerOn keeps the hover timer from being started twice for one node; clearHighlight and
        // hoverTimeout reset it.
        if (!node->TimerOn) {
            node->TimerOn = true;
            m_frame->m_hoverTimer.start();
        }
        const TIDListArray dragged = DragDataPIDLs(*e->mimeData());
        quint32 effect = 0;
        QueryDropEffectOnPIDL(e->mimeData(), this, int(dragged.size()), effect, pos,
                              ShiftStateOf(e->modifiers(), e->buttons()), node->FullPIDL,
                              dragged.isEmpty() ? PIDL() : dragged.first());
        node->LastDropEffect = int(effect);
    }
    const Qt::DropAction action = DropActionOfEffect(quint32(node->LastDropEffect));
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void TShellTreeView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_frame->IsDragging = false;
    m_frame->clearHighlight();
}

void TShellTreeView::dropEvent(QDropEvent *e)
{
    m_frame->IsDragging = false;
    TShellNode *node = m_frame->BoldedNode;
    // Read before clearHighlight, which sets LastDropEffect back to -1.
    const int effect = node ? node->LastDropEffect : 0;
    m_frame->clearHighlight();
    // The target is the node under the pointer at the moment of release, looked up afresh; over
    // empty space the drop ends here.
    node = m_frame->Model()->NodeOf(indexAt(e->position().toPoint()));
    if (!node)
        return;
    const TIDListArray dragged = DragDataPIDLs(*e->mimeData());
    // Data that carries PIDLs goes to OnDropItems with the effect agreed while hovering; anything
    // else is handed on as raw data, with the target folder only.
    if (!dragged.isEmpty()) {
        if (m_frame->OnDropItems)
            m_frame->OnDropItems(node->FullPIDL, dragged, effect);
    } else if (m_frame->OnDropDataNoPIDL) {
        m_frame->OnDropDataNoPIDL(e->mimeData(), node->FullPIDL);
    }
    e->setDropAction(DropActionOfEffect(quint32(effect)));
    e->accept();
}

void TShellTreeView::contextMenuEvent(QContextMenuEvent *e)
{
    TShellNode *node = m_frame->Model()->NodeOf(indexAt(e->pos()));
    if (node)
        m_frame->ShowNodeContextMenu(node, e->globalPos());
}

// ---------------------------------------------------------------------------------------------
// The frame

TframeShellTree::TframeShellTree(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frameShellTree"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new TShellTreeView(this);
    m_view->setItemDelegate(new TreeNameDelegate(this));
    layout->addWidget(m_view);
    m_model = new TShellTreeModel(this);
    // A single-shot timer restarted by each selection change: moving through ten nodes with the
    // arrow keys reports the last one only, once the selection has rested for SelectionSettleMs.
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(SelectionSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &TframeShellTree::settleTimeout);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(HoverExpandMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &TframeShellTree::hoverTimeout);
    connect(m_model, &TShellTreeModel::childrenListed, this, &TframeShellTree::childrenListed);
    connect(m_model, &TShellTreeModel::listFailed, this, &TframeShellTree::listFailed);
    // After a rename the listener gets the node's new PIDL at once, without the settle delay, as
    // the old one no longer names the folder.
    connect(m_model, &TShellTreeModel::nodeRenamed, this, [this](TShellNode *, const PIDL &pidl) {
        if (OnNodeSelect)
            OnNodeSelect(pidl);
    });
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &idx) {
        // A folder whose listing failed is tried again when the user opens it again.
        TShellNode *node = m_model->NodeOf(idx);
        if (node && node->ListFailed) {
            node->ListFailed = false;
            m_model->ListChildren(node);
        }
    });
}

TframeShellTree::~TframeShellTree()
{
    DestroyShellTree();
}

// Builds the tree and shows it; it may be called again to start over. ShowHidden has to reach the
// model before the root is expanded, because expanding starts the first listing.
void TframeShellTree::InitShellTree()
{
    SkipNextChange = false;
    m_model->ShowHidden = FShowHidden;
    m_model->InitRoot();
    m_view->setModel(m_model);
    // The selection model exists only once the view has its model, so this follows setModel. The
    // unique connection keeps a repeated call from reporting every change twice.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TframeShellTree::selectionChanged, Qt::UniqueConnection);
    applyColours();
    m_view->expand(m_model->IndexOf(m_model->Root()));
    continueSelect(); // a selection under way starts again from the new root
    // Made once, however often the tree is rebuilt. The mount points read here are the state that
    // mountsChanged compares with.
    if (!m_mountWatcher) {
        m_mountWatcher = new MountWatcher(this);
        connect(m_mountWatcher, &MountWatcher::mountsChanged, this, &TframeShellTree::mountsChanged);
        for (const MountEntry &m : mountTable())
            m_mountPoints.append(m.mountPoint);
    }
}

// Stops the timers and drops the waiting selection, the nodes to reopen and the raw node pointers,
// then takes the model off the view. The model itself stays, so InitShellTree can follow.
void TframeShellTree::DestroyShellTree()
{
    m_settleTimer.stop();
    m_hoverTimer.stop();
    m_pendingSelect = PIDL();
    m_toReopen.clear();
    BoldedNode = nullptr;
    FNodeUnderContextMenu = nullptr;
    if (m_view->model())
        m_view->setModel(nullptr);
}

void TframeShellTree::applyColours()
{
    m_model->ColorCompressed = ColorCompressed;
    m_view->viewport()->update();
}

TShellNode *TframeShellTree::SelectedNode() const
{
    return m_model->NodeOf(m_view->currentIndex());
}

PIDL TframeShellTree::GetFullPIDL() const
{
    const TShellNode *node = SelectedNode();
    return node ? node->FullPIDL : PIDL();
}

void TframeShellTree::SetShowHidden(bool value)
{
    FShowHidden = value;
    m_model->ShowHidden = value;
    if (m_model->Root())
        RefreshNode(m_model->Root());
}

// Has a node read again while keeping the selection and the open folders below it. These are
// stored as PIDLs, because ClearChildren destroys the nodes; what is read here must be read before
// that call.
void TframeShellTree::RefreshNode(TShellNode *Node)
{
    if (!Node)
        return;
    // A selection still walking down goes on to its own target: clearing the node drops the
    // listing it may be waiting for, which would never arrive.
    const PIDL remembered = m_pendingSelect ? m_pendingSelect : GetFullPIDL();
    // The nodes open below it open again once listed anew (which hidden folders it lists may
    // have changed meanwhile).
    rememberOpenNodes(Node);
    m_model->ClearChildren(Node);
    // Only a selection at or below the cleared node has to be walked again: refreshing /home with
    // /home/a/b selected lists /home and a anew. A selection elsewhere stays as it is, and the
    // node is read again when next opened.
    if (remembered && (Node->FullPIDL == remembered || Node->FullPIDL.isParentOf(remembered)))
        SelectNodeByPIDL(remembered);
    else if (Node == m_model->Root())
        m_view->expand(m_model->IndexOf(Node));
    reopenNodes();
}

// The nodes below `node` open in the view, parents before their children.
void TframeShellTree::rememberOpenNodes(TShellNode *node)
{
    for (const auto &child : node->Children) {
        // Both tests are needed: a node can be listed and yet collapsed in the view. Nothing below
        // a collapsed node is remembered.
        if (!child->Expanded || !m_view->isExpanded(m_model->IndexOf(child.get())))
            continue;
        if (!m_toReopen.contains(child->FullPIDL))
            m_toReopen.append(child->FullPIDL);
        rememberOpenNodes(child.get());
    }
}

// Opens each remembered node whose level has been listed; a level still to come is listed, and
// the rest waits for it. A node no longer listed (gone, or a hidden folder now hidden) is
// forgotten.
void TframeShellTree::reopenNodes()
{
    for (qsizetype i = 0; i < m_toReopen.size();) {
        const PIDL target = m_toReopen[i];
        TShellNode *node = m_model->Root();
        // The walk ends in one of three ways: at the target, at null when a listed level does not
        // contain it, or at an ancestor that is not listed yet.
        while (node && node->FullPIDL != target && node->Expanded)
            node = m_model->ChildTowards(node, target);
        if (node && node->FullPIDL != target) {
            // A folder that could not be read is not tried again here; with no listing under way,
            // the target is forgotten below.
            if (!node->ListFailed)
                m_model->ListChildren(node);
            if (node->Listing) {
                // The index moves on only past a target that must wait; otherwise the entry is
                // removed and the next one takes its place.
                ++i;
                continue;
            }
            node = nullptr;
        }
        if (node)
            m_view->expand(m_model->IndexOf(node));
        m_toReopen.removeAt(i);
    }
}

// A path that resolves to no PIDL leaves the selection as it is.
void TframeShellTree::SelectNodeByPath(const QString &FullPath)
{
    const PIDL pidl = TryPathToPIDL(FullPath.trimmed());
    if (pidl)
        SelectNodeByPIDL(pidl);
}

// Remembers the target and starts walking. A newer target replaces one still on its way, whose
// listings then simply serve the new walk.
void TframeShellTree::SelectNodeByPIDL(const PIDL &FullPIDL)
{
    if (!FullPIDL || !m_model->Root())
        return;
    m_pendingSelect = FullPIDL;
    continueSelect();
}

// Walks from the root towards the pending target, opening each level. At an unlisted level it
// starts the listing and returns; childrenListed calls it again and the walk repeats from the root
// through the levels now known. With nothing pending it does nothing, so it can be called after
// any listing.
void TframeShellTree::continueSelect()
{
    const PIDL target = m_pendingSelect;
    if (!target)
        return;
    TShellNode *node = m_model->Root();
    m_view->expand(m_model->IndexOf(node));
    while (node->FullPIDL != target) {
        if (!node->Expanded) {
            m_model->ListChildren(node);
            if (node->Listing)
                return; // goes on when this level arrives
            break;
        }
        TShellNode *child = m_model->ChildTowards(node, target);
        // The level is listed but does not lead to the target, so the deepest folder reached is
        // selected instead.
        if (!child)
            break;
        m_view->expand(m_model->IndexOf(node));
        node = child;
    }
    // Cleared once the walk has ended; otherwise every later listing would pull the selection back
    // to this target.
    m_pendingSelect = PIDL();
    const QModelIndex idx = m_model->IndexOf(node);
    m_view->setCurrentIndex(idx);
    m_view->scrollTo(idx);
}

void TframeShellTree::childrenListed(TShellNode *node)
{
    probeVisible(node);
    continueSelect();
    reopenNodes();
}

// Works out which of the new rows are on screen, so that their buttons are settled first. With
// rows 20 high, the first child at y = -100 and a viewport of 400, these are rows 5 to 26. For a
// collapsed node the range stays empty.
void TframeShellTree::probeVisible(TShellNode *node)
{
    const QModelIndex idx = m_model->IndexOf(node);
    const int n = int(node->Children.size());
    if (n == 0)
        return;
    int first = 0;
    int last = -1;
    if (m_view->isExpanded(idx)) {
        const QRect r0 = m_view->visualRect(m_model->index(0, 0, idx));
        const int h = qMax(1, r0.height());
        first = qBound(0, -r0.top() / h, n - 1);
        last = qMin(n - 1, first + m_view->viewport()->height() / h + 1);
    }
    m_model->ProbeSubFolders(node, first, last);
}

void TframeShellTree::listFailed(TShellNode *node, const QString &message)
{
    // A selection that has to go through this folder stops at it: walking on would list it
    // again, and fail again, without end.
    const PIDL path = node->FullPIDL;
    if (m_pendingSelect && path.isParentOf(m_pendingSelect))
        m_pendingSelect = path;
    // Closed again so that the next attempt to open it sends the expanded signal, which is what
    // starts a new listing.
    m_view->collapse(m_model->IndexOf(node));
    // No dialog during a drag over the tree, where hovering may have opened the folder: the
    // failure then passes silently.
    if (!IsDragging) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationName(), message, QMessageBox::Ok, this);
        runModalDialog(box);
    }
    continueSelect();
    reopenNodes();
}

// SkipNextChange suppresses the report of a single selection change and then resets itself.
void TframeShellTree::selectionChanged()
{
    if (SkipNextChange) {
        SkipNextChange = false;
        return;
    }
    m_settleTimer.start();
}

void TframeShellTree::settleTimeout()
{
    // Reads the current node when the timer fires, not the one that started it, so a node removed
    // meanwhile is never reported.
    const TShellNode *node = SelectedNode();
    if (node && OnNodeSelect)
        OnNodeSelect(node->FullPIDL);
}

// Opens the folder the pointer rests on during a drag. The position is taken now, as the pointer
// may have moved since the timer started; the highlighted node stands in when no row is under it.
void TframeShellTree::hoverTimeout()
{
    TShellNode *node = m_model->NodeOf(m_view->indexAt(m_view->viewport()->mapFromGlobal(QCursor::pos())));
    if (!node)
        node = BoldedNode;
    if (node) {
        node->TimerOn = false;
        if (m_model->hasChildren(m_model->IndexOf(node)))
            m_view->expand(m_model->IndexOf(node));
    }
}

// Ends the highlight and forgets the node's drop effect, so that coming back to the same node
// queries it again.
void TframeShellTree::clearHighlight()
{
    if (BoldedNode) {
        BoldedNode->TimerOn = false;
        BoldedNode->LastDropEffect = -1;
        m_model->SetBolded(BoldedNode, false);
    }
    BoldedNode = nullptr;
    m_hoverTimer.stop();
}

void TframeShellTree::mountsChanged()
{
    QStringList now;
    for (const MountEntry &m : mountTable())
        now.append(m.mountPoint);
    // Mount points present in only one of the two lists: going from / and /mnt/a to / and /mnt/b
    // yields /mnt/b and /mnt/a.
    QStringList changed;
    for (const QString &p : now)
        if (!m_mountPoints.contains(p))
            changed.append(p);
    for (const QString &p : m_mountPoints)
        if (!now.contains(p))
            changed.append(p);
    m_mountPoints = now;
    if (changed.isEmpty() || !m_model->Root())
        return;
    // The volume lists, and the folders where something was mounted or unmounted, are listed
    // again; the selection stays, or moves to its nearest folder that still exists.
    QList<PIDL> toRefresh;
    for (TShellNode *node : m_model->ListedNodes()) {
        QString path;
        const ShellFolder::Place place = ShellFolder::resolve(node->FullPIDL, &path);
        if (place == ShellFolder::Place::Computer || place == ShellFolder::Place::Network ||
            (!path.isEmpty() && changed.contains(path)))
            toRefresh.append(node->FullPIDL);
    }
    for (const PIDL &pidl : toRefresh) {
        // Find the node again: an earlier refresh may have dropped it.
        TShellNode *node = m_model->Root();
        // Ends at null when the node lies below a folder just cleared; that folder is read afresh
        // anyway, so nothing is left to do for it.
        while (node && node->FullPIDL != pidl)
            node = m_model->ChildTowards(node, pidl);
        if (node)
            RefreshNode(node);
    }
}

void TframeShellTree::ShowNodeContextMenu(TShellNode *node, const QPoint &globalPos)
{
    if (!node)
        return;
    FNodeUnderContextMenu = node;
    const PIDL pidl = node->FullPIDL;
    TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(this, this);
    manager->Clear();
    manager->AddFullPidl(pidl);
    manager->StringToAdd0 = qbText(QStringLiteral("QBTreeRefresh"));
    manager->StringToAdd1 = qbText(QStringLiteral("QBTreeOpenInList"));
    manager->StringToAdd2.clear();
    // Stays at this value when the menu returns without calling back, and the switch below then
    // does nothing.
    int result = CtxCancelled;
    manager->OnShellCtxtMenuReturned = [&result](TShellCtxtMenuManager *m) { result = m->LastResult(); };
    manager->ShowMenu(globalPos.x(), globalPos.y());
    // The callback refers to the local result, so it must be removed from the manager before this
    // method returns.
    manager->OnShellCtxtMenuReturned = nullptr;
    FNodeUnderContextMenu = nullptr;

    // The menu ran an event loop: the node may have gone meanwhile.
    node = m_model->Root();
    // Looks the folder up again by its PIDL from the root; if a level on the way is no longer
    // listed, the choice is dropped.
    while (node && node->FullPIDL != pidl)
        node = m_model->ChildTowards(node, pidl);
    if (!node)
        return;
    const QModelIndex idx = m_model->IndexOf(node);
    switch (result) {
    case CtxOwnEntry0:
        RefreshNode(node);
        break;
    case CtxOwnEntry1:
        // Opening in the list is just a selection: the settle timer then reports the folder
        // through OnNodeSelect.
        m_view->setCurrentIndex(idx);
        break;
    case CtxRename:
        if (m_model->CanRename(node)) {
            m_view->setCurrentIndex(idx);
            m_view->edit(idx);
        }
        break;
    case CtxFind:
        if (OnSearchInFolder)
            OnSearchInFolder(this, {GetPIDLParsingName(pidl)});
        break;
    default:
        break;
    }
}

} // namespace qb
