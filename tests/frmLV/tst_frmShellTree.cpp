// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree on real folders: lazy sorted listings, hidden folders, selection that settles,
// refresh, the context menu's entries, rename in place, a tmpfs unmounted under the tree, and a
// folder another user cannot read.
#include "common/ContextMenuX64/uShellCtxtMenuManager.h"
#include "common/DialogRunner.h"
#include "common/libQBPIDLFcts.h"
#include "frmLV/frmShellTree.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace
{

// Gives the form in which the tree names folders, so that expected places can be compared with
// FullPIDL. The outcome of the lookup is not checked here; the tests pass paths of folders that
// exist at that moment.
PIDL pidlOf(const QString &path)
{
    PIDL pidl;
    ShellFolder::pidlOfPath(path, pidl);
    return pidl;
}

// mkdir makes one level and refuses a folder that exists, so parents come first and each name is
// made once. A failed QVERIFY2 marks the test as failed but returns from this helper only; the
// calling test goes on.
void makeDir(const QString &path)
{
    QVERIFY2(::mkdir(fileNameToBytes(path).constData(), 0755) == 0, qPrintable(path));
}

void makeFile(const QString &path)
{
    // O_EXCL makes an existing file an error, so a name used twice by two tests shows up here.
    const int fd = openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, qPrintable(path));
    ::close(fd);
}

// Reads the names through the model, in the order of Children, so checks of order and spelling
// apply to what the view shows. A node not listed yet gives an empty list.
QStringList childNames(TShellTreeModel *model, TShellNode *node)
{
    QStringList out;
    for (const auto &c : node->Children)
        out.append(model->data(model->IndexOf(c.get()), Qt::DisplayRole).toString());
    return out;
}

// A shown tree that records what it reports.
struct Tree {
    TframeShellTree frame;
    QList<PIDL> selected;
    Tree()
    {
        // The callback holds this, so a Tree has to stay where it was built. It is set before
        // InitShellTree, so a report made during the set-up is recorded too.
        frame.OnNodeSelect = [this](const PIDL &p) { selected.append(p); };
        frame.resize(300, 400);
        frame.InitShellTree();
        frame.show();
    }
    // Selects a folder and waits until the walk down to it has ended.
    TShellNode *select(const QString &path)
    {
        // The walk needs listings that arrive through the event loop, which qWaitFor keeps
        // running. Null means only that the walk did not end in time: it can also end at a folder
        // above the one asked for, so callers compare FullPIDL.
        frame.SelectNodeByPIDL(pidlOf(path));
        if (!QTest::qWaitFor([this] { return !frame.SelectionPending(); }, 20000))
            return nullptr;
        return frame.SelectedNode();
    }
};

} // namespace

class tst_frmShellTree : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Shared by all tests, which run in the order they are declared. Later ones add folders of
    // their own here (rename, mnt, locked, passage), so the test that counts the children has to
    // stay ahead of them.
    QString m_root;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // QTemporaryDir makes its folder for the owner alone. The chmod below opens it, since the
        // last test runs a part as another user who has to pass through it to reach the tree.
        m_root = m_tmp.path() + QStringLiteral("/tree");
        ::chmod(fileNameToBytes(m_tmp.path()).constData(), 0755);
        makeDir(m_root);
        // The names each serve a check: mixed case and numbers for the order, a leading dot for
        // hiding, and one folder that gets a subfolder for the child buttons.
        for (const char *name : {"beta", "Alpha", "gamma 10", "gamma 9", ".hidden", "with-sub"})
            makeDir(m_root + QLatin1Char('/') + QLatin1String(name));
        makeDir(m_root + QStringLiteral("/with-sub/child"));
        makeDir(m_root + QStringLiteral("/with-sub/child/grandchild"));
        makeFile(m_root + QStringLiteral("/file.txt"));
        makeFile(m_root + QStringLiteral("/archive.zip"));
        InitShellGlobals();
    }

    void listsFoldersSortedAndLazily()
    {
        Tree tree;
        TShellNode *node = tree.select(m_root);
        QVERIFY(node);
        QCOMPARE(node->FullPIDL, pidlOf(m_root));
        QVERIFY(!node->Expanded); // the selected folder itself is not listed
        // Expanding only asks for the listing; Expanded turns true once it has come, hence the
        // wait.
        tree.frame.TreeView()->expand(tree.frame.Model()->IndexOf(node));
        QTRY_VERIFY_WITH_TIMEOUT(node->Expanded, 20000);
        // Folders only (no file, no archive), no hidden one, in the folder's own order.
        const QStringList names = childNames(tree.frame.Model(), node);
        // Six folders were made in the root and .hidden is left out, which gives five.
        QCOMPARE(names.size(), 5);
        QVERIFY(!names.contains(QLatin1String("file.txt")));
        QVERIFY(!names.contains(QLatin1String("archive.zip")));
        QVERIFY(!names.contains(QLatin1String(".hidden")));
        // Compared character by character, "gamma 10" would come first, as 1 sorts before 9; the
        // order has to take the digits as a number.
        QVERIFY(names.indexOf(QLatin1String("gamma 9")) < names.indexOf(QLatin1String("gamma 10")));
        QVERIFY(names.indexOf(QLatin1String("Alpha")) < names.indexOf(QLatin1String("beta")));
        // The child buttons settle: only "with-sub" has subfolders.
        TShellTreeModel *model = tree.frame.Model();
        // Whether a child has subfolders is found out after the listing itself, so hasChildren is
        // compared only when it is known for every child.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(node->Children.begin(), node->Children.end(),
                                [](const auto &c) { return c->SubFoldersKnown; }), 20000);
        for (const auto &c : node->Children)
            QCOMPARE(model->hasChildren(model->IndexOf(c.get())), c->Name == QLatin1String("with-sub"));
    }

    void hiddenOnlyWithShowHiddenAndDimmed()
    {
        Tree tree;
        // Set before selecting, because the walk can only go through folders that the listings
        // contain.
        tree.frame.SetShowHidden(true);
        TShellNode *node = tree.select(m_root + QStringLiteral("/.hidden"));
        QVERIFY(node);
        QCOMPARE(node->Name, QStringLiteral(".hidden"));
        TShellTreeModel *model = tree.frame.Model();
        const QColor dim = model->data(model->IndexOf(node), Qt::ForegroundRole).value<QColor>();
        QCOMPARE(dim, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        // ChildTowards gives the child of a node that lies on the way to a PIDL; here it finds a
        // listed sibling of the hidden folder.
        const TShellNode *plain = model->ChildTowards(node->Parent, pidlOf(m_root + QStringLiteral("/beta")));
        QVERIFY(plain);
        // An invalid colour leaves the view to use its normal text colour.
        QVERIFY(!model->data(model->IndexOf(plain), Qt::ForegroundRole).isValid());

        // Turned off: the hidden folder goes; selecting it stops at its parent.
        tree.frame.SetShowHidden(false);
        // Changing the setting can start a walk of its own, which has to end before the next one
        // is asked for. The old node stood for the folder now hidden, so it is fetched anew.
        QTRY_VERIFY_WITH_TIMEOUT(!tree.frame.SelectionPending(), 20000);
        node = tree.select(m_root + QStringLiteral("/.hidden"));
        QVERIFY(node);
        QCOMPARE(node->FullPIDL, pidlOf(m_root));
    }

    void selectionSettlesOnce()
    {
        Tree tree;
        // A start this deep leaves rows above it for the three moves up.
        TShellNode *node = tree.select(m_root + QStringLiteral("/with-sub/child/grandchild"));
        QVERIFY(node);
        // The first selection is reported only after the settling time. Clearing the list before
        // that report came would count it among those of the key presses.
        QTRY_COMPARE_WITH_TIMEOUT(tree.selected.size(), 1, 20000);
        tree.selected.clear();
        // Fast moves browse once, after the last one has rested.
        QTreeView *view = tree.frame.TreeView();
        view->setFocus();
        QElapsedTimer moving;
        moving.start();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(view, Qt::Key_Up);
        if (moving.elapsed() < TframeShellTree::SelectionSettleMs / 2)
            QVERIFY(tree.selected.isEmpty()); // nothing yet, unless the machine stalled
        QTRY_COMPARE_WITH_TIMEOUT(tree.selected.size(), 1, 5000);
        // The wait above ends at the first report, so this one outlasts another settling time to
        // catch a second.
        QTest::qWait(TframeShellTree::SelectionSettleMs + 200);
        QCOMPARE(tree.selected.size(), 1);
        QCOMPARE(tree.selected.first(), tree.frame.GetFullPIDL());

        // A change marked to be skipped is not reported.
        tree.selected.clear();
        // Set before the selection it applies to. As nothing is expected, the test has to sit out
        // the settling time; a check that retries would pass at once.
        tree.frame.SkipNextChange = true;
        tree.select(m_root + QStringLiteral("/beta"));
        QTest::qWait(TframeShellTree::SelectionSettleMs + 300);
        QVERIFY(tree.selected.isEmpty());
    }

    // A refresh while the walk to a folder waits for a listing drops that listing: the walk
    // starts again and ends at its own target, not at the node that was current before.
    void refreshWhileTheSelectionWaits_data()
    {
        // The value is a folder's name below the test's root, with two special ones: empty is that
        // root itself, and "computer" is the node at the first element of the PIDL.
        QTest::addColumn<QString>("refreshed");
        QTest::newRow("the folder being listed") << QStringLiteral("with-sub");
        QTest::newRow("its parent, which holds the current node") << QString();
        QTest::newRow("the volumes (a mount came or went)") << QStringLiteral("computer");
    }

    void refreshWhileTheSelectionWaits()
    {
        QFETCH(QString, refreshed);
        Tree tree;
        // Starting on a sibling means the root is already listed while "with-sub" is not, so the
        // walk below has a listing to wait for.
        QVERIFY(tree.select(m_root + QStringLiteral("/beta")));
        const PIDL target = pidlOf(m_root + QStringLiteral("/with-sub/child"));
        // No event is handled between the two calls: the listing of "with-sub" cannot have
        // arrived yet.
        tree.frame.SelectNodeByPIDL(target);
        QVERIFY(tree.frame.SelectionPending());
        const PIDL node = refreshed == QLatin1String("computer") ? target.first(1)
                          : refreshed.isEmpty()                 ? pidlOf(m_root)
                                                                : pidlOf(m_root + u'/' + refreshed);
        TShellNode *n = tree.frame.Model()->Root();
        // Goes down one level at a time until the PIDL matches. It ends with null if no listed
        // child leads there, which the check below catches.
        while (n && n->FullPIDL != node)
            n = tree.frame.Model()->ChildTowards(n, node);
        QVERIFY(n);
        tree.frame.RefreshNode(n);
        QTRY_VERIFY_WITH_TIMEOUT(!tree.frame.SelectionPending(), 20000);
        QCOMPARE(tree.frame.GetFullPIDL(), target);
    }

    void contextMenuEntries_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("refresh keeps the selection") << int(CtxOwnEntry0);
        QTest::newRow("open in list") << int(CtxOwnEntry1);
        QTest::newRow("find") << int(CtxFind);
        QTest::newRow("rename starts editing") << int(CtxRename);
    }

    void contextMenuEntries()
    {
        QFETCH(int, choice);
        Tree tree;
        QStringList searched;
        tree.frame.OnSearchInFolder = [&](QObject *, const QStringList &paths) { searched = paths; };
        int editBegun = 0;
        tree.frame.OnNodeEditBegin = [&](QObject *) { ++editBegun; };
        TShellNode *child = tree.select(m_root + QStringLiteral("/with-sub/child"));
        QVERIFY(child);
        TShellNode *parent = child->Parent;
        QStringList extra;
        TShellCtxtMenuManager *manager = GetShellCtxtMenuManager(&tree.frame, &tree.frame);
        // Replaces the menu on screen, which would wait for a user: it notes the tree's two own
        // entries and answers with the row's choice. It refers to locals of this test, so it is
        // taken out again right after use.
        manager->setMenuRunner([&](TShellContextMenu &menu, int, int, bool) {
            extra = {menu.ItemStringToAdd0, menu.ItemStringToAdd1};
            return choice;
        });
        // The menu is opened on the parent while the child is selected, so acting on the clicked
        // node can be told from acting on the selected one.
        tree.frame.ShowNodeContextMenu(parent, QPoint(10, 10));
        manager->setMenuRunner({});
        QCOMPARE(extra, QStringList({"Refresh", "Open in list"}));
        const PIDL parentPidl = pidlOf(m_root + QStringLiteral("/with-sub"));
        switch (choice) {
        case CtxOwnEntry0:
            // The refresh lists the parent again, so the selection is compared by PIDL and not
            // through the node pointer held from before.
            QTRY_VERIFY_WITH_TIMEOUT(!tree.frame.SelectionPending(), 20000);
            QCOMPARE(tree.frame.GetFullPIDL(), pidlOf(m_root + QStringLiteral("/with-sub/child")));
            break;
        case CtxOwnEntry1:
            // The selection moves at once, but its report waits for the settling time.
            QCOMPARE(tree.frame.GetFullPIDL(), parentPidl);
            QTRY_VERIFY_WITH_TIMEOUT(!tree.selected.isEmpty() && tree.selected.last() == parentPidl, 20000);
            break;
        case CtxFind:
            QCOMPARE(searched, QStringList{m_root + QStringLiteral("/with-sub")});
            break;
        case CtxRename:
            QCOMPARE(editBegun, 1);
            QCOMPARE(tree.frame.GetFullPIDL(), parentPidl);
            break;
        }
    }

    void renameInPlace()
    {
        const QString base = m_root + QStringLiteral("/rename");
        makeDir(base);
        makeDir(base + QStringLiteral("/old"));
        makeDir(base + QStringLiteral("/taken"));
        // This file shows whether the folder was replaced by the refused rename.
        makeFile(base + QStringLiteral("/taken/keep.txt"));
        Tree tree;
        int editEnds = 0;
        tree.frame.OnNodeEditEnd = [&](QObject *) { ++editEnds; };
        TShellNode *node = tree.select(base + QStringLiteral("/old"));
        QVERIFY(node);
        // Takes in the report of the selection itself, so that whatever is recorded from here on
        // comes from renaming.
        QTRY_COMPARE_WITH_TIMEOUT(tree.selected.size(), 1, 20000);
        tree.selected.clear();
        TShellTreeModel *model = tree.frame.Model();
        const QModelIndex idx = model->IndexOf(node);
        QCOMPARE(model->data(idx, Qt::EditRole).toString(), QStringLiteral("old"));

        // Onto an existing folder: refused, nothing replaced, the name stays.
        QVERIFY(!model->setData(idx, QStringLiteral("taken"), Qt::EditRole));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/taken/keep.txt")));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/old")));
        QCOMPARE(model->data(idx, Qt::DisplayRole).toString(), QStringLiteral("old"));
        QVERIFY(tree.selected.isEmpty());

        // Through the editor: the folder is renamed and the new PIDL reported at once.
        QTreeView *view = tree.frame.TreeView();
        view->edit(idx);
        // The view makes the editor as a descendant of its own, found here by type; there is none
        // before edit() is called.
        auto *editor = view->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("new & improved"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(editEnds, 1, 20000);
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/new & improved")));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/old")));
        // The same node object lives on through the rename and only its PIDL and name change; the
        // index is asked for again.
        QCOMPARE(node->FullPIDL, pidlOf(base + QStringLiteral("/new & improved")));
        QCOMPARE(model->data(model->IndexOf(node), Qt::DisplayRole).toString(), QStringLiteral("new & improved"));
        QVERIFY(!tree.selected.isEmpty());
        // The first report, not just the last, has to carry the new name: a report of the old path
        // would send the listener to a folder that is gone.
        QCOMPARE(tree.selected.first(), node->FullPIDL);
    }

    void unmountUnderTheTree()
    {
        const QString point = m_root + QStringLiteral("/mnt");
        makeDir(point);
        const QByteArray pointBytes = fileNameToBytes(point);
        if (::mount("qbtest", pointBytes.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("mounting a tmpfs is refused here");
        // Runs if a check below fails and leaves the test early. MNT_DETACH takes the mount away
        // even while it is in use, so the temporary folder can be removed afterwards.
        auto unmount = qScopeGuard([&] { ::umount2(pointBytes.constData(), MNT_DETACH); });
        // Made after mounting, so both folders live on the tmpfs and vanish with it, leaving the
        // mount point empty.
        makeDir(point + QStringLiteral("/inside"));
        makeDir(point + QStringLiteral("/inside/deeper"));

        Tree tree;
        TShellNode *node = tree.select(point + QStringLiteral("/inside/deeper"));
        QVERIFY(node);
        QCOMPARE(node->FullPIDL, pidlOf(point + QStringLiteral("/inside/deeper")));
        tree.selected.clear();

        // A listing on a worker may hold the folder open for a moment: busy, then free.
        bool unmounted = false; // a reading on a worker may hold the volume a moment
        // The macro may evaluate its condition again after it has held. The flag stops a second
        // umount2, which would fail on a folder no longer mounted and turn the success into a
        // failure.
        QTRY_VERIFY_WITH_TIMEOUT(unmounted || (unmounted = ::umount2(pointBytes.constData(), 0) == 0), 20000);
        unmount.dismiss();
        // The node goes, the selection moves to the nearest folder that exists, which is
        // reported so that the pane follows; the mount point's button goes.
        TShellTreeModel *model = tree.frame.Model();
        QTRY_VERIFY_WITH_TIMEOUT(tree.frame.GetFullPIDL() == pidlOf(point) && !tree.frame.SelectionPending(), 20000);
        TShellNode *mnt = tree.frame.SelectedNode();
        model->ListChildren(mnt);
        // Expanded means that the listing has come, also when it holds nothing, as here.
        QTRY_VERIFY_WITH_TIMEOUT(mnt->Expanded, 20000);
        QVERIFY(mnt->Children.empty());
        QVERIFY(!model->hasChildren(model->IndexOf(mnt)));
        // Looks at the last report, since one for the folder selected earlier may still come in
        // before it.
        QTRY_VERIFY_WITH_TIMEOUT(!tree.selected.isEmpty() && tree.selected.last() == pidlOf(point), 20000);
    }

    // Root can read a folder whatever its mode, so the test starts its own program again as
    // another user. The environment variable tells the two roles apart: set, this is the inner run
    // that does the checks; unset, it prepares the folders and starts that run.
    void unreadableFolderAsAnotherUser()
    {
        const QString target = qEnvironmentVariable("QB_TREE_UNREADABLE");
        if (!target.isEmpty()) {
            // The run under another user: the listing fails with a message, the node stays closed.
            QStringList messages;
            QList<QMessageBox::Icon> icons;
            // Answers modal dialogs in place of a user and records the message boxes. Declared
            // before the tree, it is still in force while the tree is destroyed.
            ScopedModalDialogRunner runner([&](QDialog &dialog) {
                if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
                    icons.append(box->icon());
                    messages.append(box->text());
                }
                return 0;
            });
            Tree tree;
            TShellNode *node = tree.select(target);
            QVERIFY(node);
            QCOMPARE(node->FullPIDL, pidlOf(target));
            // A folder that cannot be looked into keeps its button, so that opening it says why.
            QTRY_VERIFY_WITH_TIMEOUT(node->SubFoldersKnown, 20000);
            QVERIFY(node->HasChildren);
            tree.frame.TreeView()->expand(tree.frame.Model()->IndexOf(node));
            QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 20000);
            QCOMPARE(icons.first(), QMessageBox::Information);
            QVERIFY(!messages.first().isEmpty());
            QVERIFY(!node->Expanded);
            QVERIFY(!tree.frame.TreeView()->isExpanded(tree.frame.Model()->IndexOf(node)));

            // A folder on the way that can be passed through but not listed: told once, and the
            // selection stops at it.
            const QString passage = qEnvironmentVariable("QB_TREE_PASSAGE");
            // The folder's mode 0711 lets others pass through but not list. The path of "inner"
            // therefore resolves, yet the walk cannot find it among the children and ends one
            // level above.
            node = tree.select(passage + QStringLiteral("/inner"));
            QVERIFY(node);
            QCOMPARE(node->FullPIDL, pidlOf(passage));
            // Leaves time for a repeated message to appear before counting: one came from the
            // locked folder, one from this one.
            QTest::qWait(300);
            QCOMPARE(messages.size(), 2);
            return;
        }
        if (::geteuid() != 0)
            QSKIP("needs root to run a part as another user");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed");
        const QString locked = m_root + QStringLiteral("/locked");
        makeDir(locked);
        // A real subfolder behind the closed door, which the other user has no way to see.
        makeDir(locked + QStringLiteral("/secret"));
        ::chmod(fileNameToBytes(locked).constData(), 0700);
        const QString passage = m_root + QStringLiteral("/passage");
        makeDir(passage);
        makeDir(passage + QStringLiteral("/inner"));
        ::chmod(fileNameToBytes(passage).constData(), 0711);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QB_TREE_UNREADABLE"), locked);
        env.insert(QStringLiteral("QB_TREE_PASSAGE"), passage);
        // The home, settings and runtime folders are pointed into the temporary one, so the inner
        // run does not use those of the user who started the test.
        env.insert(QStringLiteral("HOME"), m_tmp.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_tmp.path() + QStringLiteral("/run"));
        // Needs no display, which the other user might not be allowed to open.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Clearing the supplementary groups matters as much as the user id, since a group left
        // over could still grant access. The last argument limits the inner run to this one test.
        child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                              QCoreApplication::applicationFilePath(), "unreadableFolderAsAnotherUser"});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0, output.constData());
        // A skipped test also ends with exit code 0, so the output has to show that it really
        // passed.
        QVERIFY2(output.contains("PASS   : tst_frmShellTree::unreadableFolderAsAnotherUser"), output.constData());
    }
};

QTEST_MAIN(tst_frmShellTree)
#include "tst_frmShellTree.moc"
