// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree of the real window keeps its open nodes open when hidden items are shown or
// hidden again (the tree is listed anew then).
#include <QAbstractItemView>

#include "tests/app/MainWindowFixture.h"

#include "frmLV/frmShellTree.h"

#include <QAction>
#include <QTreeView>

using namespace qb;
using namespace qbtest;

// Builds a small folder tree on disk, shows it in the main window's left pane and drives the tree
// beside it through two flips of the hidden-items action. Nodes are looked up again by PIDL at
// each check rather than held as pointers, because a new listing may replace them. The lookups
// start from the selected node, so the test folder has to stay selected throughout.
class tst_TreeOpenNodes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        writeOfflineSettings(IniFilePath);
    }

    void showHiddenKeepsOpenNodesOpen()
    {
        const QString root = m_tmp.filePath(QStringLiteral("root"));
        // mkpath makes the parents too, so "open" gets two children, "shut" one, and ".hidden"
        // none.
        for (const char *name : {"open/a", "open/b", "shut/c", ".hidden"})
            QVERIFY(QDir().mkpath(root + u'/' + QLatin1String(name)));

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        w.Frame21->ChangePath(root);
        QVERIFY(settle(w.Frame21));
        TPaneGlue *glue = glueOf(w.Frame21);
        if (!glue->TreeVisible())
            glue->spShellTreeClick();
        QTRY_VERIFY(glue->TreeVisible());
        TframeShellTree *tree = glue->frmShellTree1;
        const PIDL rootPidl = PathToPIDL(nullptr, root);
        // Listing and selection finish in the event loop; until the root is selected and expanded,
        // nodeOf has no children to search.
        QTRY_VERIFY_WITH_TIMEOUT(!tree->SelectionPending() && tree->SelectedNode() &&
                                     tree->SelectedNode()->FullPIDL == rootPidl && tree->SelectedNode()->Expanded,
                                 20000);

        // The node of `name` below the folder shown, once listed; null until then.
        const auto nodeOf = [tree, &root](const char *name) -> TShellNode * {
            TShellNode *folder = tree->SelectedNode();
            const PIDL pidl = PathToPIDL(nullptr, root + u'/' + QLatin1String(name));
            if (tree->SelectionPending() || !folder)
                return nullptr;
            for (const auto &child : folder->Children)
                if (child->FullPIDL == pidl)
                    return child.get();
            return nullptr;
        };
        // Both the node's own flag and the view's expansion must agree, since either could be lost
        // alone.
        const auto isOpen = [tree, &nodeOf](const char *name) {
            TShellNode *node = nodeOf(name);
            return node && node->Expanded && tree->TreeView()->isExpanded(tree->Model()->IndexOf(node));
        };
        QTRY_VERIFY_WITH_TIMEOUT(nodeOf("open"), 20000);
        QVERIFY(!nodeOf(".hidden"));
        tree->TreeView()->expand(tree->Model()->IndexOf(nodeOf("open")));
        // isOpen comes first, so the node is known to exist when its children are counted.
        QTRY_VERIFY_WITH_TIMEOUT(isOpen("open") && nodeOf("open")->Children.size() == 2, 20000);

        QAction *showHidden = w.Action(QStringLiteral("ActShowHideHiddenItems"));
        QVERIFY(showHidden);
        // The action toggles, and ".hidden" was absent above: the first trigger shows it, the
        // second hides it.
        for (bool shown : {true, false}) {
            showHidden->trigger();
            // The change in ".hidden" proves the new listing arrived, so the checks below don't
            // read the old one.
            QTRY_VERIFY_WITH_TIMEOUT(bool(nodeOf(".hidden")) == shown && nodeOf("open"), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(isOpen("open"), shown ? "after showing" : "after hiding", 20000);
            QCOMPARE(nodeOf("open")->Children.size(), size_t(2));
            QVERIFY(!isOpen("shut"));
            QCOMPARE(tree->SelectedNode()->FullPIDL, rootPidl);
        }
    }
};

QTEST_MAIN(tst_TreeOpenNodes)
#include "tst_TreeOpenNodes.moc"
