// SPDX-License-Identifier: GPL-3.0-or-later
// The search tab of a real main window: every way in opens a tab of its own beside "Exploration"
// (the side's pane stays what it was), every way out closes it and leaves no pane behind, a
// found folder opens in the side's pane, and what the window saves is the pane's, not the
// search list's.
#include <QAbstractItemView>

#include "tests/app/MainWindowFixture.h"

#include "app/frmMainMenus.h"
#include "common/SpTBXSkins.h"
#include "frmLV/framePanelDrive.h"
#include "frmLV/frmLVSearchPanel.h"
#include "frmLV/frmShellTree.h"
#include "models/clsColumnHeaders.h"
#include "models/frmSearchFS.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>

using namespace qb;
using namespace qbtest;

class tst_SearchTab : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;


    // A window with both panes on the test's folders and the left list focused.
    void openWindow(TfrmMainGui &w)
    {
        w.resize(1100, 700);
        showActive(w);
        w.Frame21->ChangePath(m_left);
        w.Frame22->ChangePath(m_right);
        QVERIFY(settle(w.Frame21));
        QVERIFY(settle(w.Frame22));
        focusItem(w, w.Frame21, QStringLiteral("notes.txt"));
    }

    static QWidget *searchPage(TfrmMainGui &w) { return w.SearchPage(w.PCLeft); }

    static TSearchPanel *panelOf(TFrame2 *pane) { return glueOf(pane)->SearchPanel; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_left = m_tmp.filePath(QStringLiteral("left"));
        m_right = m_tmp.filePath(QStringLiteral("right"));
        QVERIFY(QDir().mkpath(m_left + QStringLiteral("/docs/deep")));
        QVERIFY(QDir().mkpath(m_right));
        writeFile(m_left + QStringLiteral("/notes.txt"));
        writeFile(m_left + QStringLiteral("/docs/plan.txt"));
        writeFile(m_left + QStringLiteral("/docs/deep/plan.md"));
        writeFile(m_right + QStringLiteral("/other.txt"));
    }

    void init()
    {
        QFile::remove(IniFilePath);
        QFile::remove(IniDir + QStringLiteral("QBToolBars.ini"));
        writeOfflineSettings(IniFilePath);
    }

    // At a 30-70 split (and the other way round) every label and choice of the search panel shows
    // its whole text, in both skins.
    void panelTextsWholeAtNarrowSplit_data()
    {
        QTest::addColumn<QString>("split");
        QTest::addColumn<QString>("skin");
        QTest::newRow("30-70") << "act30_70" << "Default";
        QTest::newRow("30-70, Dark") << "act30_70" << "Dark";
        QTest::newRow("20-80") << "act20_80" << "Default";
    }
    void panelTextsWholeAtNarrowSplit()
    {
        QFETCH(QString, split);
        QFETCH(QString, skin);
        TfrmMainGui w;
        openWindow(w);
        QVERIFY(SkinManager().SetSkin(skin));
        QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(searchPage(w) && w.SearchFrame);
        w.Action(split)->trigger();
        TSearchPanel *panel = panelOf(w.SearchFrame);
        QVERIFY(panel);
        QStringList cut;
        const auto look = [&] {
            cut.clear();
            for (QWidget *c : panel->findChildren<QWidget *>()) {
                if (!c->isVisibleTo(panel) || !(qobject_cast<QAbstractButton *>(c) || qobject_cast<QLabel *>(c)))
                    continue;
                const QString text = qobject_cast<QLabel *>(c) ? static_cast<QLabel *>(c)->text()
                                                               : static_cast<QAbstractButton *>(c)->text();
                if (!text.isEmpty() && c->width() < c->minimumSizeHint().width())
                    cut << QStringLiteral("%1 (%2 < %3)").arg(text).arg(c->width()).arg(c->minimumSizeHint().width());
            }
            return cut.isEmpty();
        };
        QTRY_VERIFY2(look(), qPrintable(cut.join(QStringLiteral(", "))));
        SkinManager().SetSkin(QStringLiteral("Default"));
    }

    // Each way in, each way out: the side's own pane is never the search pane, the closed tab
    // leaves no pane in the window's fields, and a new search opens after it.
    void openAndClose_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("folders"); // the panel's folder list, relative to the left folder
        QTest::addColumn<QString>("masks");
        QTest::newRow("Ctrl+F, exit button") << "ctrlF" << "exit" << "." << "*.*";
        QTest::newRow("Ctrl+F, Esc in the list") << "ctrlF" << "escList" << "." << "*.*";
        QTest::newRow("Ctrl+F, Esc in the masks") << "ctrlF" << "escMasks" << "." << "*.*";
        QTest::newRow("Ctrl+F twice") << "ctrlF" << "ctrlF" << "." << "*.*";
        QTest::newRow("selected file and folder") << "selection" << "exit" << ".;docs" << "notes.txt;";
        QTest::newRow("System tools > Find files") << "findFiles" << "ctrlF" << "." << "*.*";
        QTest::newRow("tree's find") << "tree" << "escList" << "docs" << "*.*";
        QTest::newRow("drive panel's find") << "drives" << "exit" << "docs/deep" << "*.*";
    }
    void openAndClose()
    {
        QFETCH(QString, way);
        QFETCH(QString, exit);
        QFETCH(QString, folders);
        QFETCH(QString, masks);
        TfrmMainGui w;
        openWindow(w);
        const PIDL paneFolder = w.Frame21->FullPIDL();
        TPaneGlue *glue = glueOf(w.Frame21);
        if (way == QLatin1String("ctrlF")) {
            QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        } else if (way == QLatin1String("selection")) {
            TFrmLVControler &c = *w.Frame21->MyFrmLVControler();
            c.SetItemSelected(indexOf(w.Frame21, QStringLiteral("notes.txt")), true);
            c.SetItemSelected(indexOf(w.Frame21, QStringLiteral("docs")), true);
            QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        } else if (way == QLatin1String("findFiles")) {
            auto *find = w.findChild<QAction *>(QStringLiteral("QBFindFiles1"));
            QVERIFY(find);
            find->trigger();
        } else if (way == QLatin1String("tree")) {
            QVERIFY(glue->frmShellTree1->OnSearchInFolder);
            glue->frmShellTree1->OnSearchInFolder(glue->frmShellTree1, {m_left + QStringLiteral("/docs")});
        } else {
            QVERIFY(glue->FrmPanelDrive1->OnSearchInFolder);
            glue->FrmPanelDrive1->OnSearchInFolder(glue->FrmPanelDrive1, {m_left + QStringLiteral("/docs/deep")});
        }

        QWidget *page = searchPage(w);
        QVERIFY(page);
        QCOMPARE(w.PCLeft->currentWidget(), page);
        QCOMPARE(w.PcRight->currentWidget(), w.RExpl);
        QPointer<TFrame2> search = w.SearchFrame.data();
        QVERIFY(search);
        QVERIFY(page->isAncestorOf(search));
        QVERIFY(search->SearchMode());
        QVERIFY(!w.Frame21->SearchMode());
        QCOMPARE(w.Frame21->FullPIDL(), paneFolder);
        QCOMPARE(w.PCLeft->tabText(w.PCLeft->indexOf(page)), QStringLiteral("Search"));
        TSearchPanel *panel = panelOf(search);
        QStringList expected;
        for (const QString &folder : folders.split(u';'))
            expected << QDir::cleanPath(m_left + u'/' + folder);
        QCOMPARE(panel->edFolderList->text(), expected.join(u';'));
        QCOMPARE(panel->cboFileMasks->currentText(), masks);
        // A file among the starting points searches only the folders given.
        QCOMPARE(panel->rbDepthOnlyCurrentDirs->isChecked(), masks != QLatin1String("*.*"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == panel->cboFileMasks ||
                                     panel->cboFileMasks->isAncestorOf(QApplication::focusWidget()),
                                 5000);
        QCOMPARE(w.FrmLVFocused.data(), search.data());

        if (exit == QLatin1String("exit")) {
            panel->btnExit->click();
        } else if (exit == QLatin1String("escMasks")) {
            QTest::keyClick(panel->cboFileMasks->lineEdit(), Qt::Key_Escape);
        } else if (exit == QLatin1String("ctrlF")) {
            QTest::keyClick(panel->cboFileMasks->lineEdit(), Qt::Key_F, Qt::ControlModifier);
        } else {
            listOf(search)->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(listOf(search)->hasFocus(), 20000);
            QTest::keyClick(listOf(search), Qt::Key_Escape);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!search, 20000);
        QVERIFY(!searchPage(w));
        QCOMPARE(w.PCLeft->currentWidget(), w.LExpl);
        QVERIFY(!w.SearchFrame);
        QCOMPARE(w.FrmLVFocused.data(), w.Frame21);
        QCOMPARE(w.Frame21->FullPIDL(), paneFolder);
        QVERIFY(w.Action(QStringLiteral("ActSearchForShellItem"))->isEnabled());

        // Searched again (in the folder), a fresh tab opens.
        w.Frame21->MyFrmLVControler()->DeselectAll();
        QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(searchPage(w));
        QVERIFY(w.SearchFrame && w.SearchFrame->SearchMode());
        QCOMPARE(panelOf(w.SearchFrame)->edFolderList->text(), m_left);
    }

    // A right-side search opens on the right; a second request on a side reuses its tab.
    void oneTabPerSide()
    {
        TfrmMainGui w;
        openWindow(w);
        focusItem(w, w.Frame22, QStringLiteral("other.txt"));
        QTest::keyClick(listOf(w.Frame22), Qt::Key_F, Qt::ControlModifier);
        QWidget *page = w.SearchPage(w.PcRight);
        QVERIFY(page);
        QCOMPARE(w.PcRight->currentWidget(), page);
        QVERIFY(!searchPage(w));
        const int pages = w.PcRight->count();
        TFrame2 *search = w.SearchFrame;
        glueOf(w.Frame22)->FrmPanelDrive1->OnSearchInFolder(nullptr, {m_right});
        QCOMPARE(w.PcRight->count(), pages);
        QCOMPARE(w.SearchFrame.data(), search);
        QCOMPARE(panelOf(search)->edFolderList->text(), m_right);
    }

    // A search that runs lists what it finds in its own list; a found folder opens in the
    // side's pane, which shows again; the search keeps its results.
    void foundFolderOpensInThePane()
    {
        TfrmMainGui w;
        openWindow(w);
        QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
        TFrame2 *search = w.SearchFrame;
        QVERIFY(search);
        TSearchPanel *panel = panelOf(search);
        panel->cboFileMasks->setEditText(QStringLiteral("deep;plan*"));
        panel->btnSearch->click();
        TFrmLVControler &c = *search->MyFrmLVControler();
        QTRY_VERIFY_WITH_TIMEOUT(c.SearchModel() && !c.SearchModel()->IsSearching() && c.Count() >= 3, 20000);
        QCOMPARE(w.Frame21->FPath, m_left); // the side's pane lists what it listed
        int deep = -1;
        for (int i = 0; i < c.Count(); ++i)
            if (c.ItemFolder(i) && c.ItemFileName(i, false) == QLatin1String("deep"))
                deep = i;
        QVERIFY(deep >= 0);
        listOf(search)->setFocus();
        search->frmLVSyncsManager1->SetFocusedItemIndex(deep);
        QTest::keyClick(listOf(search), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(w.PCLeft->currentWidget(), w.LExpl, 20000);
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->FPath, m_left + QStringLiteral("/docs/deep"));
        QVERIFY(searchPage(w));
        QCOMPARE(c.Count() >= 3, true);
    }

    // What the window saves with a search open, or after one, is the side's own pane: its
    // folder, its tabs and its column widths.
    void savedStateIsThePanes_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("search open at exit") << false;
        QTest::newRow("search closed before exit") << true;
    }
    void savedStateIsThePanes()
    {
        QFETCH(bool, closeFirst);
        QStringList tabs;
        {
            TfrmMainGui w;
            openWindow(w);
            // Two tabs on the left, the first active, and a wider name column.
            TPaneGlue *glue = glueOf(w.Frame21);
            if (!w.Frame21->SpTBXPnlTabFolder->isVisibleTo(w.Frame21))
                w.Action(QStringLiteral("actTCFShowHideTabFolders"))->trigger();
            w.Action(QStringLiteral("actTCFNew"))->trigger();
            w.Frame21->ChangePath(m_left + QStringLiteral("/docs"));
            QVERIFY(settle(w.Frame21));
            w.Action(QStringLiteral("actTCFScrollRight"))->trigger();
            QVERIFY(settle(w.Frame21));
            QCOMPARE(w.Frame21->FPath, m_left);
            tabs = tabCaptions(w.Frame21);
            QCOMPARE(tabs.size(), 2);
            auto *view = qobject_cast<QTreeView *>(listOf(w.Frame21));
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(view->header()->count() >= DefaultColumnCount, 20000);
            view->header()->resizeSection(dcSize, 333);

            focusItem(w, w.Frame21, QStringLiteral("notes.txt"));
            QTest::keyClick(listOf(w.Frame21), Qt::Key_F, Qt::ControlModifier);
            TFrame2 *search = w.SearchFrame;
            QVERIFY(search);
            panelOf(search)->btnSearch->click();
            TFrmLVControler &c = *search->MyFrmLVControler();
            QTRY_VERIFY_WITH_TIMEOUT(!c.SearchModel()->IsSearching() && c.Count() > 0, 20000);
            // The search list's own header is narrower.
            if (auto *found = qobject_cast<QTreeView *>(listOf(search)))
                found->header()->resizeSection(dcSize, 90);
            if (closeFirst) {
                panelOf(search)->btnExit->click();
                QTRY_VERIFY_WITH_TIMEOUT(!w.SearchFrame, 20000);
            }
            QCOMPARE(glue->TCFolderTabs->count(), 2);
            w.close();
        }
        QCOMPARE(TextToPIDL(CheminLV1), PathToPIDL(nullptr, m_left));
        IniDocument ini(IniFilePath);
        QCOMPARE(ColumnsWidthLV1.value(dcSize), 333u);
        // Only the two panes' tab sections exist, and the left one holds the two folders.
        for (const QString &section : ini.sections())
            if (section.startsWith(QLatin1String("TabFolder"), Qt::CaseInsensitive))
                QVERIFY2(section.compare(QLatin1String("TabFolder1"), Qt::CaseInsensitive) == 0 ||
                             section.compare(QLatin1String("TabFolder2"), Qt::CaseInsensitive) == 0,
                         qPrintable(section));
        TfrmMainGui again;
        again.resize(1100, 700);
        showActive(again);
        QTRY_VERIFY_WITH_TIMEOUT(!again.InitialFoldersPending(), 20000);
        QVERIFY(settle(again.Frame21));
        QCOMPARE(again.Frame21->FPath, m_left);
        QVERIFY(!again.Frame21->SearchMode());
        QCOMPARE(tabCaptions(again.Frame21), tabs);
        QVERIFY(!searchPage(again));
        QCOMPARE(again.Frame21->frmLVSyncsManager1->QBColumnHeaders()->ColDefaultTitleSizes[dcSize], 333);
    }
};

QTEST_MAIN(tst_SearchTab)
#include "tst_SearchTab.moc"
