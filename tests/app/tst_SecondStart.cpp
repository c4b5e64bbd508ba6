// SPDX-License-Identifier: GPL-3.0-or-later
// The window started twice, the second time on the settings file the first one wrote, as a user
// meets it the next morning: it looks as it did (selected rows, the cursor on them and the tree's
// current folder stand out in each skin), the panes, tabs, favorites and the history come back
// with every byte of their names, and a pane coming back to a virtual folder names it while it
// waits. Also: Return in the path field opens the typed folder with its completion list open.
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmLV/QBCrumbBar.h"
#include "frmLV/clsQBFavList.h"
#include "frmLV/frmShellTree.h"
#include "platform/FileName.h"
#include "platform/ShellFolder.h"
#include "tests/app/MainWindowFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace
{

// The colour most of a rectangle of `shot` shows: a row's background.
QColor dominantColour(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top() + 1; y < r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The contrast of the pixel of `area` farthest from `background`: its text against it.
double textContrast(const QImage &shot, const QRect &area, const QColor &background)
{
    double best = 1.0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top() + 1; y < r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, ContrastRatio(QColor::fromRgb(shot.pixel(x, y)), background));
    return best;
}

// A row of a view as painted, over the view's whole width.
QRect rowRect(QAbstractItemView *view, const QModelIndex &index)
{
    QRect r = view->visualRect(index.siblingAtColumn(0));
    r.setLeft(0);
    r.setRight(view->viewport()->width() - 1);
    return r;
}

// The backgrounds of the marked and plain rows of the left pane's list and folder tree.
struct Look {
    QColor plain, selected, cursorOnSelected, treePlain, treeCurrent;
    double leastText = 21.0; // the text of the marked rows against their backgrounds
};

QString describe(const Look &l)
{
    return QStringLiteral("plain %1, selected %2, cursor on selected %3, tree plain %4, tree current %5, text %6:1")
        .arg(l.plain.name(), l.selected.name(), l.cursorOnSelected.name(), l.treePlain.name(), l.treeCurrent.name())
        .arg(l.leastText, 0, 'f', 2);
}

// The folders the tree lists under `folder` once it has listed them, each with whether it is
// drawn dimmed; empty while the tree has not got there.
QMap<QString, bool> treeChildren(TframeShellTree *tree, const QString &folder)
{
    QMap<QString, bool> children;
    TShellTreeModel *model = tree->Model();
    const PIDL target = TryPathToPIDL(folder);
    TShellNode *node = model->Root();
    while (node && node->FullPIDL != target)
        node = model->ChildTowards(node, target);
    if (!node)
        return children;
    if (!node->Expanded) {
        tree->TreeView()->expand(model->IndexOf(node));
        return children;
    }
    const QColor dim = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    for (const auto &child : node->Children)
        children.insert(child->Name,
                        model->data(model->IndexOf(child.get()), Qt::ForegroundRole).value<QColor>() == dim);
    return children;
}

} // namespace

class tst_SecondStart : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

    // A new window on the settings file as it stands: the panes come back where the last one left
    // them. Shown and active; nothing is listed yet.
    void start()
    {
        m_w = std::make_unique<TfrmMainGui>();
        m_w->resize(1000, 700);
        m_w->show();
        // The end of an earlier test's operation may still show its notice, which takes the
        // activation: it is closed.
        const auto active = [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w != m_w.get() && w->isVisible())
                    w->close();
            m_w->activateWindow();
            return QApplication::activeWindow() == m_w.get();
        };
        QTRY_VERIFY_WITH_TIMEOUT(active(), 20000);
    }

    // The window closes as the user closes it (its settings are saved) and is gone.
    void quit()
    {
        QVERIFY(m_w->close());
        m_w.reset();
    }

    // The picture `take` gives once two of them 200 ms apart are alike; null when that has not
    // happened within 10 s.
    template <class Take>
    static QImage settled(Take take)
    {
        QImage last = take();
        for (int tries = 0; tries < 50; ++tries) {
            QTest::qWait(200);
            QImage now = take();
            if (now == last)
                return now;
            last = std::move(now);
        }
        return {};
    }

    // Reads the left pane's rows from a grab: a plain row, a selected one and the cursor on a
    // selected one, and in the folder tree the pane's folder and another node.
    Look measure()
    {
        Look look;
        TFrame2 *left = m_w->Frame21;
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(left->FPath, m_left, 20000);
            QVERIFY(settle(left));
            focusItem(*m_w, left, QStringLiteral("a.txt"));
            TFrmLVControler &c = *left->MyFrmLVControler();
            c.SetItemSelected(indexOf(left, QStringLiteral("a.txt")), true);
            c.SetItemSelected(indexOf(left, QStringLiteral("b.txt")), true);
            QAbstractItemView *list = listOf(left);
            QTRY_COMPARE(QApplication::focusWidget(), list);
            left->frmLVSyncsManager1->RepaintAll();
            // What the start leaves, not a moment of it: two pictures 200 ms apart alike.
            const QImage shot = settled([list] { return list->viewport()->grab().toImage(); });
            QVERIFY2(!shot.isNull(), "the list's look kept changing");
            const auto row = [list](int i) { return rowRect(list, list->model()->index(i, 0)); };
            look.cursorOnSelected = dominantColour(shot, row(indexOf(left, QStringLiteral("a.txt"))));
            look.selected = dominantColour(shot, row(indexOf(left, QStringLiteral("b.txt"))));
            look.leastText = std::min(textContrast(shot, row(indexOf(left, QStringLiteral("a.txt"))), look.cursorOnSelected),
                                      textContrast(shot, row(indexOf(left, QStringLiteral("b.txt"))), look.selected));
            look.plain = dominantColour(shot, row(indexOf(left, QStringLiteral("c.txt"))));

            TPaneGlue *glue = glueOf(left);
            if (!glue->TreeVisible())
                glue->spShellTreeClick();
            QTRY_VERIFY(glue->TreeVisible());
            TframeShellTree *tree = glue->frmShellTree1;
            QTreeView *view = tree->TreeView();
            // The name's part of the node: the branch lines and the icon left of it are the view's.
            const auto node = [view](const QModelIndex &i) {
                QRect r = view->visualRect(i);
                r.setLeft(r.left() + view->iconSize().width() + 6);
                return r;
            };
            const auto shown = [view, node](const QModelIndex &i) {
                return i.isValid() && view->viewport()->rect().contains(node(i).center());
            };
            // A tree just shown may not have painted yet: its look once it has settled. A volume
            // mounted meanwhile by another program lists the tree's volumes again, and the node
            // is chosen again a moment later: the look is taken again.
            QImage treeShot;
            QPersistentModelIndex current;
            QElapsedTimer trying;
            trying.start();
            while (!trying.hasExpired(30000)) {
                const auto chosen = [tree, view] {
                    return !tree->SelectionPending() && tree->SelectedNode() &&
                           view->currentIndex().parent().isValid();
                };
                if (!QTest::qWaitFor(chosen, 20000))
                    continue;
                current = view->currentIndex();
                view->scrollTo(current, QAbstractItemView::PositionAtCenter);
                if (!QTest::qWaitFor([&] { return shown(current) && shown(current.parent()); }, 5000))
                    continue;
                treeShot = settled([view] { return view->viewport()->grab().toImage(); });
                if (!treeShot.isNull() && current == view->currentIndex() && shown(current) &&
                    shown(current.parent()))
                    break;
                treeShot = QImage();
            }
            QVERIFY2(!treeShot.isNull(), "the tree's look kept changing");
            look.treeCurrent = dominantColour(treeShot, node(view->currentIndex()));
            look.treePlain = dominantColour(treeShot, node(view->currentIndex().parent()));
            look.leastText =
                std::min(look.leastText, textContrast(treeShot, node(view->currentIndex()), look.treeCurrent));
            if (const QByteArray dir = qgetenv("QB_SHOTS"); !dir.isEmpty())
                m_w->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/second-start-%1.png")
                                                                   .arg(SkinManager().CurrentSkinName()));
        }();
        return look;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void init()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
    }

    void cleanup()
    {
        m_w.reset();
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // Each start draws the selected rows, the cursor on a selected row and the tree's current
    // folder apart from the plain rows (3:1) with their text readable (4.5:1), and the second
    // start as the first.
    void marksStandOutOnEveryStart_data()
    {
        QTest::addColumn<QString>("skin"); // empty: the skin of a first start
        QTest::newRow("first start's skin") << QString();
        QTest::newRow("Dark") << QStringLiteral("Dark");
    }

    void marksStandOutOnEveryStart()
    {
        QFETCH(QString, skin);
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(m_left + u'/' + QLatin1String(name));
        if (!skin.isEmpty()) {
            IniDocument ini(IniFilePath);
            ini.writeString(QStringLiteral("General"), QStringLiteral("LastTheme"), skin);
            QVERIFY(ini.save());
        }
        QList<Look> looks;
        for (int run = 0; run < 2; ++run) {
            start();
            if (run == 0)
                m_w->Frame21->ChangePath(m_left);
            QCOMPARE(SkinManager().CurrentSkinName(), skin.isEmpty() ? QStringLiteral("Default") : skin);
            const Look look = measure();
            if (QTest::currentTestFailed())
                return;
            const QString seen = QStringLiteral("start %1: %2").arg(run + 1).arg(describe(look));
            qInfo("%s", qPrintable(seen));
            QVERIFY2(ContrastRatio(look.selected, look.plain) >= 3.0, qPrintable(seen));
            QVERIFY2(ContrastRatio(look.cursorOnSelected, look.plain) >= 3.0, qPrintable(seen));
            // After Ctrl+A the user still sees which row F2, F3 or Insert acts on.
            QVERIFY2(ContrastRatio(look.cursorOnSelected, look.selected) >= 1.5, qPrintable(seen));
            QVERIFY2(ContrastRatio(look.treeCurrent, look.treePlain) >= 3.0, qPrintable(seen));
            QVERIFY2(look.leastText >= 4.5, qPrintable(seen));
            looks << look;
            quit();
        }
        QCOMPARE(looks[1].selected, looks[0].selected);
        QCOMPARE(looks[1].cursorOnSelected, looks[0].cursorOnSelected);
        QCOMPARE(looks[1].treeCurrent, looks[0].treeCurrent);
    }

    // View > Show hidden items reaches the folder tree as it reaches the list, and the next start
    // from the settings the first wrote shows the tree the same way; turned off, the folder goes.
    void treeFollowsShowHidden()
    {
        const QString fx = m_left + QStringLiteral("/fx");
        QVERIFY(QDir().mkpath(fx + QStringLiteral("/.hid")));
        QVERIFY(QDir().mkpath(fx + QStringLiteral("/plain")));
        for (int run = 0; run < 2; ++run) {
            start();
            TFrame2 *left = m_w->Frame21;
            if (run == 0)
                left->ChangePath(fx);
            QTRY_COMPARE_WITH_TIMEOUT(left->FPath, fx, 20000);
            QVERIFY(settle(left));
            TPaneGlue *glue = glueOf(left);
            if (!glue->TreeVisible())
                glue->spShellTreeClick();
            QTRY_VERIFY(glue->TreeVisible());
            TframeShellTree *tree = glue->frmShellTree1;
            QAction *showHidden = m_w->Action(QStringLiteral("ActShowHideHiddenItems"));
            QCOMPARE(showHidden->isChecked(), run == 1);
            if (run == 0) {
                QTRY_COMPARE_WITH_TIMEOUT(treeChildren(tree, fx).keys(), QStringList{QStringLiteral("plain")}, 20000);
                showHidden->trigger();
                QVERIFY(showHidden->isChecked());
                QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral(".hid")) >= 0, 20000);
            }
            const QMap<QString, bool> expected{{QStringLiteral(".hid"), true}, {QStringLiteral("plain"), false}};
            QTRY_COMPARE_WITH_TIMEOUT(treeChildren(tree, fx), expected, 20000);
            if (run == 1) {
                showHidden->trigger();
                QTRY_COMPARE_WITH_TIMEOUT(treeChildren(tree, fx).keys(), QStringList{QStringLiteral("plain")}, 20000);
            }
            quit();
        }
    }

    // F5 into a folder whose name is not UTF-8, a favorite of it, quit, start: the pane, its tab,
    // the favorite and the history name that folder by its bytes, and F5 with the history's first
    // entry copies into it without a question.
    void namesKeepTheirBytesOverRestart()
    {
        const QString target = fileNameFromBytes(fileNameToBytes(m_right) + "/d\xe9st");
        QCOMPARE(::mkdir(fileNameToBytes(target).constData(), 0755), 0);
        const QString elsewhere = m_right + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        writeFile(m_left + QStringLiteral("/a.txt"));
        writeFile(m_left + QStringLiteral("/b.txt"));
        QStringList asked;
        ScopedModalDialogRunner runner([&asked](QDialog &d) {
            QStringList texts{QString::fromLatin1(d.metaObject()->className())};
            for (const QLabel *label : d.findChildren<QLabel *>())
                texts << label->text();
            asked << texts.join(u' ');
            return int(QDialog::Rejected);
        });

        start();
        m_w->Frame21->ChangePath(m_left);
        m_w->Frame22->ChangePath(target);
        QVERIFY(settle(m_w->Frame21));
        QVERIFY(settle(m_w->Frame22));
        QCOMPARE(m_w->Frame22->FPath, target);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        const QByteArray copied = fileNameToBytes(target) + "/a.txt";
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && ::access(copied.constData(), F_OK) == 0, 20000);
        QVERIFY(m_w->MyQBFavList->AddFav(m_w->Frame22->FullPIDL(), QStringLiteral("note"), QString()));
        const QStringList tabs = tabCaptions(m_w->Frame22);
        const int favorite = m_w->MyQBFavList->Count() - 1;
        const QString favoriteAlias = m_w->MyQBFavList->GetAlias(favorite);
        quit();

        // The file holds the folder's own bytes, once.
        const QByteArray saved = readFile(IniFilePath);
        QVERIFY2(saved.contains("Rec1=" + fileNameToBytes(target) + '\n'), saved.constData());
        QVERIFY2(!saved.contains("d?st"), saved.constData());

        start();
        TFrame2 *right = m_w->Frame22;
        // The last folders are looked at on a worker before the panes go there.
        QTRY_COMPARE_WITH_TIMEOUT(m_w->Frame21->FPath, m_left, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(right->FPath, target, 20000);
        QVERIFY(settle(m_w->Frame21));
        QVERIFY(settle(right));
        QCOMPARE(tabCaptions(right), tabs);
        QVERIFY(m_w->MyQBFavList->Count() > favorite);
        QCOMPARE(m_w->MyQBFavList->GetPath(favorite), target);
        QCOMPARE(m_w->MyQBFavList->GetAlias(favorite), favoriteAlias);

        right->ChangePath(elsewhere);
        QVERIFY(settle(right));
        focusItem(*m_w, m_w->Frame21, QStringLiteral("b.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QDialog *operation = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((operation = shownDialog("qb::TformFileOp")), 20000);
        auto *destination = operation->findChild<QComboBox *>(QStringLiteral("BEdDestination"));
        QVERIFY(destination);
        QVERIFY(destination->count() > 0);
        QCOMPARE(destination->itemText(0), target);
        destination->setCurrentIndex(0);
        pressDialogButton(*operation, QStringLiteral("btOK"));
        const QByteArray second = fileNameToBytes(target) + "/b.txt";
        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty() || ::access(second.constData(), F_OK) == 0, 20000);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u'\n')));
        QVERIFY(::access((fileNameToBytes(m_right) + "/d?st").constData(), F_OK) != 0);
    }

    // A pane that comes back to a virtual folder names it as the breadcrumb does while it waits,
    // in its status bar and its tab.
    void virtualFolderNamedWhileAwaited_data()
    {
        QTest::addColumn<int>("place");
        QTest::newRow("Trash") << int(ShellFolder::Place::Trash);
        QTest::newRow("Computer") << int(ShellFolder::Place::Computer);
    }

    void virtualFolderNamedWhileAwaited()
    {
        QFETCH(int, place);
        const PIDL folder = ShellFolder::virtualFolderPIDL(ShellFolder::Place(place));
        const QString name = GetPIDLDisplayName(folder);
        if (place == int(ShellFolder::Place::Trash))
            QCOMPARE(name, QStringLiteral("Trash"));
        start();
        m_w->Frame21->ChangePath(folder, PIDL());
        QTRY_VERIFY_WITH_TIMEOUT(m_w->Frame21->FullPIDL() == folder, 20000);
        QVERIFY(settle(m_w->Frame21));
        quit();

        // Read before the window goes back to its event loop: the pane waits for the folder then.
        m_w = std::make_unique<TfrmMainGui>();
        TFrame2 *left = m_w->Frame21;
        QCOMPARE(left->stbLbl0->text(), QStringLiteral("Waiting for %1\u2026").arg(name));
        const TQBTabRow *row = glueOf(left)->TCFolderTabs;
        QVERIFY(row->count() > 0);
        QCOMPARE(row->tabCaption(row->currentIndex()), name);
        m_w->show();
        QTRY_VERIFY_WITH_TIMEOUT(left->FullPIDL() == folder, 20000);
    }

    // Return in the path field opens the typed folder at once, also while its completion list
    // shows the folder.
    void returnOpensTypedFolder_data()
    {
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("completion list open") << true;
        QTest::newRow("completion list closed") << false;
    }

    void returnOpensTypedFolder()
    {
        QFETCH(bool, listOpen);
        start();
        TFrame2 *left = m_w->Frame21;
        left->ChangePath(m_left);
        QVERIFY(settle(left));
        left->QBCrumbBar1->SetEditing(true);
        QLineEdit *edit = left->QBCrumbBar1->EditCrumb();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // The completer goes with the edit's end.
        const QPointer<QCompleter> completer = edit->completer();
        QVERIFY(completer);
        const QPointer<QWidget> list = completer->popup();
        // The list fills as the root folder is read: typed again until it shows.
        const auto typed = [&] {
            if (list->isVisible())
                return true;
            edit->clear();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/etc"));
            return list->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(typed(), 20000);
        QCOMPARE(edit->text(), QStringLiteral("/etc"));
        if (!listOpen) {
            list->hide();
            QTRY_COMPARE(QApplication::focusWidget(), edit);
        }
        // Where the window system sends the key: the open list, else the field.
        QWidget *keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QCOMPARE(keys == list, listOpen);
        QTest::keyClick(keys, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(placeOf(left) == QLatin1String("/etc"), 20000);
        QVERIFY(!edit->isVisible());
        QVERIFY(!list || !list->isVisible());
    }
};

QTEST_MAIN(tst_SecondStart)
#include "tst_SecondStart.moc"
