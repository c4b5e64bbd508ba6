// SPDX-License-Identifier: GPL-3.0-or-later
// The search-results model on real folders with a real view manager: hits listed once, counts
// to the view, the end (sorted, focused), columns and sort keys, hints, double clicks, renames,
// drops on the empty area, and folder skips decided from a snapshot rule.
#include "common/DialogRunner.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVSyncs.h"
#include "models/frmSearchFS.h"
#include "tests/TestFiles.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace qb;
using qbtest::writeFile;

// Runs real searches over small folder trees in a temporary directory and checks what the model
// lists, counts, sorts and reports to its view. The trees persist across tests, while the view
// manager and the model are built anew before each one and torn down after it. Most tests set a
// mask and a location on the model's search engine, start the search, wait for its end and then
// read the list back through the model and the view. The tests that need a slow or stuck walk get
// it by sleeping inside the folder skip rule.
class tst_frmSearchFS : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Registered once with the common thread manager and then handed to each model's InitFS(), so
    // it has to outlive all of them.
    QObject m_pane;
    // Declared before the model, which holds a raw pointer to it: members are destroyed in reverse
    // order, so the model goes first.
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TFrmSearchFS> m_model;
    int m_begins = 0, m_finishes = 0;

    QString tree() const { return m_root.path() + "/tree"; }

    QStringList names() const
    {
        QStringList out;
        for (PFSItem item : m_model->List())
            out << item->DisplayName;
        return out;
    }

    // Replaces the whole criteria, so nothing set by an earlier search in the same test carries
    // over. An empty location means tree(); several masks or locations are separated by
    // semicolons. A failing QVERIFY here returns from run() only, and the calling test carries on
    // with its own checks.
    void run(const QString &masks, const QString &location = {})
    {
        TFindFileWQB *engine = m_model->FindFileObject();
        engine->Criteria = TSearchCriteria{};
        engine->Criteria.Files.FileName = masks;
        engine->Criteria.Files.Location = location.isEmpty() ? tree() : location;
        m_model->SearchStart();
        QVERIFY(m_model->IsSearching());
        QVERIFY(engine->WaitForFinish(20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        InitShellGlobals();
        GetCommonThreadManager()->RegisterControl(&m_pane);
        writeFile(tree() + "/b.txt", "bbb");
        writeFile(tree() + "/a.log", "a");
        writeFile(tree() + "/sub/c.txt", "cc");
        writeFile(tree() + "/sub/d.dat", "d");
        // A folder whose name fits "*.txt", so that folder hits are counted and sorted alongside
        // file hits.
        QDir().mkpath(tree() + "/folder.txt");
    }

    void init()
    {
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_views->resize(800, 400);
        m_model = std::make_unique<TFrmSearchFS>();
        m_model->InitFS(m_views.get(), &m_pane);
        // The callbacks read m_model when called instead of keeping a pointer, so they follow a
        // test that replaces the model.
        m_views->OnLVQueryGetText = [this](int index, int column, QString &text) {
            m_model->ListviewGetText(index, column, text, 5);
        };
        m_views->OnLVQueryInitItem = [this](int index) { m_model->InitFSItems(index, index); };
        m_begins = m_finishes = 0;
        m_model->OnSearchBegin = [this](QObject *) { ++m_begins; };
        m_model->OnSearchFinish = [this](QObject *) { ++m_finishes; };
    }

    // Calls CloseFS() unconditionally, so a test that destroys the model must put another in its
    // place. The model is released before the view manager it was given.
    void cleanup()
    {
        m_model->CloseFS();
        m_model.reset();
        m_views.reset();
    }

    void twoMasksListEachHitOnceSortedAndFocused()
    {
        // The second target lies inside the first: its hits are found twice and listed once.
        run("*.txt;*.log", tree() + ";" + tree() + "/sub");
        QCOMPARE(names(), (QStringList{"folder.txt", "a.log", "b.txt", "c.txt"})); // folders first
        QCOMPARE(m_views->ItemsCount(), 4);
        QCOMPARE(m_model->NbrOfFiles, 3);
        QCOMPARE(m_model->NbrOfFolders, 1);
        // a.log has 1 byte, b.txt 3 and c.txt 2, which makes 6; the folder adds nothing, and c.txt
        // counted twice would give 8.
        QCOMPARE(m_model->TotFileSize, 6);
        QCOMPARE(m_views->FocusedItemIndex(), 0);
        QCOMPARE(m_begins, 1);
        QCOMPARE(m_finishes, 1);
        // Each item's stored index has to match its row after the final sort, not the order in
        // which the hits arrived.
        for (int i = 0; i < m_model->Count(); ++i)
            QCOMPARE(m_model->Items(i)->IndexInList, i);

        // Columns: the full path after the status column, the shell's columns shifted right.
        QCOMPARE(m_model->HeaderCol().size(), 9);
        QString text;
        m_model->ListviewGetText(2, 0, text, 5);
        QCOMPARE(text, QStringLiteral("b.txt"));
        m_model->ListviewGetText(2, 2, text, 5);
        QCOMPARE(text, tree() + "/b.txt");
        m_model->ListviewGetText(2, 4, text, 5);
        QCOMPARE(text, m_model->Items(2)->TypeName);
        QVERIFY(m_model->ColumnIsSize(3) && !m_model->ColumnIsSize(2));
        QVERIFY(m_model->ColumnIsDate(5) && m_model->ColumnIsDate(7) && !m_model->ColumnIsDate(4));
        // The size column yields the 3 bytes of "bbb"; a column that holds no size answers -1.
        QCOMPARE(m_model->GetItemColumnSize(m_model->Items(2), 3), 3);
        QCOMPARE(m_model->GetItemColumnSize(m_model->Items(2), 2), -1);

        // A new search starts from an empty list.
        run("*.dat");
        QCOMPARE(names(), QStringList{"d.dat"});
        QCOMPARE(m_views->ItemsCount(), 1);
        // The counters restart with the list: carried over, the 3 files of the first search would
        // make this 4.
        QCOMPARE(m_model->NbrOfFiles, 1);
    }

    void nothingFoundLeavesAnEmptyList()
    {
        run("*.none");
        QCOMPARE(m_model->Count(), 0);
        QCOMPARE(m_views->ItemsCount(), 0);
        // The end is announced even when there is no hit.
        QCOMPARE(m_finishes, 1);
    }

    void sortsByFullPathAndByModificationTime()
    {
        const QString dir = m_root.path() + "/sort";
        writeFile(dir + "/z/a.txt", "1");
        writeFile(dir + "/b.txt", "2");
        // The ages are set against the names: a.txt is three days old and b.txt five, so name
        // order and time order differ.
        QFile old(dir + "/z/a.txt");
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        old.close();
        QFile newer(dir + "/b.txt");
        QVERIFY(newer.open(QIODevice::ReadWrite));
        QVERIFY(
            newer.setFileTime(QDateTime::currentDateTime().addDays(-5), QFileDevice::FileModificationTime));
        newer.close();
        run("*.txt", dir);
        QCOMPARE(names(), (QStringList{"a.txt", "b.txt"}));
        m_model->SortList(2); // full path: ".../b.txt" before ".../z/a.txt"
        QCOMPARE(names(), (QStringList{"b.txt", "a.txt"}));
        // Path and time both put b.txt first. Going back to name order in between keeps the next
        // check from passing on a leftover order.
        m_model->SortList(0);
        QCOMPARE(names(), (QStringList{"a.txt", "b.txt"}));
        m_model->SortList(5); // modification time: b.txt is older
        QCOMPARE(names(), (QStringList{"b.txt", "a.txt"}));
    }

    void countReachesTheViewAtMostOnceASecond()
    {
        const QString dir = m_root.path() + "/slow";
        for (int f = 0; f < 6; ++f)
            writeFile(QString("%1/d%2/x.txt").arg(dir).arg(f), "x");
        // Each folder takes 250 ms: hits arrive in several batches over about 1.5 s.
        m_model->SetFolderSkipRule([](const QString &) {
            QThread::msleep(250);
            return TFolderIgnore::fiNone;
        });
        QList<int> seen;
        QTimer poll;
        // Records a count only when it differs from the last one seen, so the size of the list is
        // the number of changes noticed, plus the first value.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (seen.isEmpty() || seen.last() != m_views->ItemsCount())
                seen << m_views->ItemsCount();
        });
        poll.start(10);
        QElapsedTimer t;
        t.start();
        TFindFileWQB *engine = m_model->FindFileObject();
        engine->Criteria.Files.FileName = "*.txt";
        engine->Criteria.Files.Location = dir;
        m_model->SearchStart();
        m_model->SortList(3); // ignored while the search runs
        QVERIFY(engine->WaitForFinish(20000));
        poll.stop();
        // Rounds up to whole seconds: 1600 ms gives 2, which allows 4 recorded counts.
        const int seconds = int(t.elapsed() / 1000) + 1;
        QCOMPARE(m_views->ItemsCount(), 6);
        QCOMPARE(m_model->Count(), 6);
        // The empty start, at most one count a second, and the final one.
        QVERIFY2(seen.size() <= seconds + 2, qPrintable(QString::number(seen.size())));
    }

    void skipRuleLeavesFoldersOut()
    {
        // The rule compares whole strings and receives folders with a trailing slash; without it
        // "sub" would not match and c.txt would be listed.
        const QString sub = tree() + "/sub/";
        m_model->SetFolderSkipRule([sub](const QString &folder) {
            return folder == sub ? TFolderIgnore::fiThisAndSubfolders : TFolderIgnore::fiNone;
        });
        QStringList shown;
        m_model->OnFolderChange = [&shown](QObject *, const QString &folder) { shown << folder; };
        run("*.txt");
        QCOMPARE(names(), (QStringList{"folder.txt", "b.txt"}));
        QVERIFY(!shown.isEmpty());
    }

    void closingWhileSearchingDoesNotWait()
    {
        // The walk is held in its first folder until after the model is gone: a close that
        // waited for it would never return.
        auto release = std::make_shared<std::atomic_bool>(false);
        // This blocks the walk and not the test, because the flag is set further down by the
        // test's own thread.
        m_model->SetFolderSkipRule([release](const QString &) {
            while (!release->load())
                QThread::msleep(1);
            return TFolderIgnore::fiNone;
        });
        TFindFileWQB *engine = m_model->FindFileObject();
        engine->Criteria.Files.FileName = "*";
        engine->Criteria.Files.Location = tree();
        m_model->SearchStart();
        QVERIFY(m_model->IsSearching());
        m_model->SearchStart(); // running: the list and the search are kept
        QVERIFY(m_model->IsSearching());
        m_model->CloseFS();
        QVERIFY(!m_model->IsSearching());
        m_model.reset();
        release->store(true);
        // Keeps events running for a moment while the released walk goes on without its model.
        QTest::qWait(50);
        // CloseFS() in cleanup() thus meets a model on which InitFS() was never called.
        m_model = std::make_unique<TFrmSearchFS>(); // for cleanup()
    }

    void doubleClickAsksToOpenAFolder()
    {
        run("folder.txt");
        PIDL asked;
        m_model->OnFolderToOpen = [&asked](QObject *, const PIDL &id) { asked = id; };
        // ListViewDblClick() takes no row, so the focus has to be set first.
        m_model->SetFocusedItem(0, false);
        m_model->ListViewDblClick();
        QCOMPARE(asked, m_model->Items(0)->FullID());
        QCOMPARE(GetPIDLParsingName(asked), tree() + "/folder.txt");
    }

    void hintEndsWithTheFullPath()
    {
        run("b.txt");
        QString hint;
        m_model->GetHintText(0, hint);
        QVERIFY(hint.endsWith("\r\n" + tree() + "/b.txt"));
    }

    void renameIsAnnouncedAndTheListKept()
    {
        const QString dir = m_root.path() + "/rename";
        writeFile(dir + "/inner/old.txt", "o");
        run("old.txt", dir);
        QStringList asked;
        // Has to be in place before the rename, whose modal message box would otherwise wait for a
        // user.
        ScopedModalDialogRunner runner([&asked](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                asked << box->text();
            return int(QDialog::Accepted);
        });
        QVERIFY(m_model->RenameItem(0, "new.txt"));
        QVERIFY(QFile::exists(dir + "/inner/new.txt"));
        QVERIFY(!QFile::exists(dir + "/inner/old.txt"));
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().startsWith("Item renamed successfully!"));
        QCOMPARE(names(), QStringList{"old.txt"}); // until the search runs again
        QVERIFY(m_model->Path.isEmpty());
    }

    void dropsOnTheResultsThemselvesAreRefused()
    {
        run("*.txt");
        // Starts at 1 so that the 0 below can only come from the call.
        int effect = 1;
        QMimeData data;
        m_model->GetDropEffectOnPath(&data, effect, {}, QPoint());
        QCOMPARE(effect, 0);
        effect = 1;
        // Below the last row: the empty area.
        m_model->DoDrop(&data, {}, QPoint(5, 390), effect, true, {}, {}, {});
        QCOMPARE(effect, 1);
        QVERIFY(!m_model->CanCreateDir());
        QVERIFY(m_model->CreateShortcut(0, tree(), "x").isEmpty());
        // SetPath() reports success even though the list stays as it was: folder.txt, b.txt and
        // c.txt.
        QVERIFY(m_model->SetPath(QStringLiteral("/"), true));
        QCOMPARE(names().size(), 3); // SetPath changes nothing
    }
};

QTEST_MAIN(tst_frmSearchFS)
#include "tst_frmSearchFS.moc"
