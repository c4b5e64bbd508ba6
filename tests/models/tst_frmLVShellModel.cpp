// SPDX-License-Identifier: GPL-3.0-or-later
// The shell-namespace model on real folders: opening on a worker (".." first, sorted, counters,
// a file's folder with the file focused, relative texts against the shown folder, the climb),
// newer openings superseding older ones, re-reads that keep focus and selection and swap the
// list at once, a shown folder deleted or replaced by a file, a folder filled by another process
// while watched, renames with every answer, folder sizes, and the Trash's operations.
#include "common/DialogRunner.h"
#include "common/frmNewShortcut.h"
#include "common/libShellNew.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "tests/LoopLateness.h"
#include "tests/TestFiles.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QMessageBox>
#include <QProcess>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

// Answers every message box with `button` and keeps the texts asked.
class BoxAnswerer
{
public:
    // The lambda runs for each dialog the runner meets. It captures this and writes to asked, so
    // the object must stay in place while a box can open; the tests keep it as a local for the
    // scope of the questions.
    explicit BoxAnswerer(QMessageBox::StandardButton button)
        : m_runner([this, button](QDialog &dialog) {
              auto *box = qobject_cast<QMessageBox *>(&dialog);
              // A dialog that is not a message box is turned down and leaves no entry in asked, so
              // the count of questions covers message boxes alone.
              if (!box)
                  return int(QDialog::Rejected);
              asked << box->text();
              QAbstractButton *b = box->button(button);
              // A box without the wanted button still gets closed through its first button. If it
              // has no buttons at all, value(0) gives null and the click on it would crash.
              if (!b)
                  b = box->buttons().value(0);
              // A click, rather than a plain result code, lets the box set its own result and
              // clicked button as it would for a user.
              b->click();
              return box->result();
          })
    {
    }
    // Declared before m_runner on purpose: members are built in this order and destroyed in
    // reverse, so the list exists for as long as the runner can call the lambda.
    QStringList asked;

private:
    ScopedModalDialogRunner m_runner;
};

// Returns the display names in row order, ".." included, so an index in this list is also a row of
// the view.
QStringList names(const TIShellFolderList &model)
{
    QStringList out;
    for (PFSItem item : model.List())
        out << item->DisplayName;
    return out;
}

// A pane's view manager answering from the model, as the pane does.
void wire(TfrmLVSyncsManager &views, TIShellFolderList &model)
{
    // These callbacks hold the model by reference and fetch its current state at each call, so
    // nothing is copied into the view and the model has to be there whenever the view asks.
    views.OnLVQueryGetText = [&model](int index, int column, QString &text) { model.ListviewGetText(index, column, text, 5); };
    views.OnLVQueryInitItem = [&model](int index) { model.InitFSItems(index, index); };
    views.OnQuerySelectedState = [&model](int index, bool &selected) {
        PFSItem item = model.GetFSItem(index);
        // A row with no record counts as unselected, which covers a view asking for an index the
        // model does not hold.
        selected = item && item->Selected;
    };
    views.OnLVQueryImageIndex = [&model](int index, int column, bool overlay, bool &ghosted, int &image) {
        model.ListviewGetImageIndex(index, column, overlay, ghosted, image);
    };
}

// Creates prefix0 to prefix(count-1): makeFiles(dir, "f", 50) ends at f49. The numbers are not
// padded, so plain and logical order differ on them.
void makeFiles(const QString &folder, const QString &prefix, int count)
{
    for (int i = 0; i < count; ++i)
        writeFile(folder + QLatin1Char('/') + prefix + QString::number(i));
}

} // namespace

// Qt Test runs the private slots in their order: initTestCase once, then init and cleanup around
// each test function and around each row of its data. A test therefore starts with a new folder, a
// new view and a new model, and shares m_root, m_pane and the Trash with the others.
class tst_frmLVShellModel : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of all the tests and the data folder of the Trash, and deletes the whole
    // tree when the test object goes.
    QTemporaryDir m_root;
    QString m_dir;
    // Declared before m_model so that the model, which was given a raw pointer to this manager, is
    // destroyed first even if cleanup did not run.
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TIShellFolderList> m_model;
    QObject m_pane;

    // Opens a text and waits until the list is whole. A failing QVERIFY here marks the test as
    // failed but returns from this helper only; the calling test goes on to its next line.
    void open(const QString &text)
    {
        m_model->SetPath(text, true);
        QVERIFY(m_model->WaitForListing(20000));
    }
    // Gives -1 for a name that is not listed. Row 0 is ".." in an ordinary folder, so a file found
    // there has an index above 0.
    int indexOf(const QString &name) const
    {
        const QStringList n = names(*m_model);
        return int(n.indexOf(name));
    }
    // Asks the model, not the view; tests that need both to agree also compare FocusedItemIndex
    // with indexOf.
    QString focusedName() const
    {
        PFSItem item = m_model->GetFSItemFocused();
        return item ? item->DisplayName : QString();
    }

private Q_SLOTS:
    // The environment is set and the data folder made before InitShellGlobals and before any model
    // exists, so whatever reads XDG_DATA_HOME from then on gets the temporary one and the user's
    // own Trash stays out of the tests.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The Trash of these tests lives in the temporary folder, on the volume of the items.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + QStringLiteral("/data")));
        QDir().mkpath(m_root.path() + QStringLiteral("/data"));
        InitShellGlobals();
        GetCommonThreadManager()->RegisterControl(&m_pane);
    }

    void init()
    {
        // The counter outlives the test functions, so data rows get their own folders too: case1,
        // case2 and so on. Files left by one case cannot show up in the listing of another, and
        // original paths in the shared Trash stay distinct.
        static int n = 0;
        m_dir = m_root.path() + QStringLiteral("/case") + QString::number(++n);
        QVERIFY(QDir().mkpath(m_dir));
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_views->resize(600, 400);
        m_model = std::make_unique<TIShellFolderList>();
        m_model->InitFS(m_views.get(), &m_pane);
        // The callbacks are set before any opening, so the view can already draw the rows of the
        // first batch.
        wire(*m_views, *m_model);
    }

    void cleanup()
    {
        // The model goes before the manager it points to; the reverse order would leave it with a
        // dangling pointer while it shuts down.
        m_model.reset();
        m_views.reset();
    }

    void opensFolderSortedWithUpFirst()
    {
        writeFile(m_dir + QStringLiteral("/b.txt"), "bb");
        writeFile(m_dir + QStringLiteral("/a.txt"), "a");
        writeFile(m_dir + QStringLiteral("/.hidden"));
        QDir().mkdir(m_dir + QStringLiteral("/zdir"));
        // The spies are connected before SetPath, because a signal sent before the connection
        // would not be counted.
        QSignalSpy located(m_model.get(), &TIShellFolderList::LocationChanged);
        QSignalSpy finished(m_model.get(), &TIShellFolderList::ListingFinished);
        QVERIFY(m_model->SetPath(m_dir, true)); // answers at once
        // Holds because no event loop has run since SetPath: the listing reaches the model during
        // the wait below.
        QVERIFY(m_model->IsOpening());
        QVERIFY(m_model->WaitForListing(10000));
        // The folder comes before the files although "zdir" sorts after them by name, and
        // ".hidden" is absent while hidden entries are off.
        QCOMPARE(names(*m_model), (QStringList{"..", "zdir", "a.txt", "b.txt"}));
        QCOMPARE(m_views->ItemsCount(), 4);
        QCOMPARE(m_model->Path, m_dir);
        QCOMPARE(m_model->NbrOfFiles, 2);
        QCOMPARE(m_model->NbrOfFolders, 1);
        // Two bytes of b.txt and one of a.txt; neither the folder nor the hidden file adds to the
        // sum.
        QCOMPARE(m_model->TotFileSize, 3);
        QCOMPARE(located.count(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(m_model->List().first()->IsUpDir);
        QCOMPARE(focusedName(), QStringLiteral(".."));
        QCOMPARE(m_model->List().first()->ExtrasOrNone().sInfoTip, QStringLiteral("Go to parent folder"));
        QString upHint;
        m_model->GetHintText(0, upHint);
        QCOMPARE(upHint, QStringLiteral("Go to parent folder (") + m_model->List().first()->TypeName + u')');
        // Each record stores its own row, which must match its place after sorting, since a record
        // is otherwise traced to the wrong row.
        for (int i = 0; i < m_model->Count(); ++i)
            QCOMPARE(m_model->Items(i)->IndexInList, i);
        QString cell;
        // Row 3 is "b.txt" and column 3 the type. The next call reads row 1, "zdir", in column 2,
        // the size, where a folder without a computed size shows a fixed text.
        m_model->ListviewGetText(3, 3, cell, 5);
        QVERIFY(!cell.isEmpty()); // typed
        m_model->ListviewGetText(1, 2, cell, 5);
        QCOMPARE(cell, QStringLiteral("[folder]"));

        m_model->bShowHiddenSystem = true;
        // The setting alone does not alter the list being shown; the re-read applies it.
        m_model->ReReadSource();
        QVERIFY(m_model->WaitForListing(10000));
        QVERIFY(names(*m_model).contains(QStringLiteral(".hidden")));
    }

    // The list at the end of an opening and of a re-read is in the order the sort gives it,
    // whether the records came ordered or the settings changed while they were read.
    void listingEndsInTheOrderOfTheSort_data()
    {
        // Column numbers follow the model's columns: 0 name, 2 size, 3 type, 4 modification time,
        // 7 attributes.
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("asc");
        QTest::addColumn<bool>("sortFolders");
        QTest::addColumn<bool>("logical");
        QTest::addColumn<bool>("changeMeanwhile");
        QTest::addColumn<int>("many"); // files beside the named ones
        QTest::newRow("name") << 0 << true << false << true << false << 300;
        QTest::newRow("name descending, plain order") << 0 << false << false << false << false << 300;
        QTest::newRow("modified descending, folders sorted") << 4 << false << true << true << false << 300;
        QTest::newRow("attributes") << 7 << true << false << true << false << 300;
        QTest::newRow("size") << 2 << true << true << true << false << 300;
        QTest::newRow("size descending, folders by name") << 2 << false << false << true << false << 300;
        QTest::newRow("type") << 3 << true << true << true << false << 300;
        QTest::newRow("type descending, folders by name") << 3 << false << false << false << false << 300;
        QTest::newRow("order changed while listing") << 0 << true << false << true << true << 300;
        // Beyond the first entries, several threads read the folder and make its records.
        QTest::newRow("many, by name") << 0 << true << false << true << false << 9000;
        QTest::newRow("many, by type descending") << 3 << false << true << true << false << 9000;
    }

    void listingEndsInTheOrderOfTheSort()
    {
        QFETCH(int, column);
        QFETCH(bool, asc);
        QFETCH(bool, sortFolders);
        QFETCH(bool, logical);
        QFETCH(bool, changeMeanwhile);
        QFETCH(int, many);
        // The names are picked to tell the orders apart: "file10" and "file9" swap between logical
        // and plain order, "File2" and "file2" or "b" and "B" differ in case alone, and one name
        // has accents.
        const QStringList files{"file10", "file9", "File2", "file2", "b", "B", "a.txt", "\u00e9t\u00e9.txt", "zz", "10", "9"};
        const QDateTime base(QDate(2020, 5, 1), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < files.size(); ++i) {
            const QString path = m_dir + QLatin1Char('/') + files.at(i);
            // Sizes repeat, so a sort by size meets ties: index 0 gives 0 bytes, 1 gives 2, 2
            // gives 4, 3 gives 1, 4 gives 3, and 5 gives 0 again.
            writeFile(path, QByteArray((i * 7) % 5, 'x'));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Four different times, 12:00 to 15:00 UTC, are spread over eleven files, so the sort
            // by date has ties to settle as well.
            QVERIFY(f.setFileTime(base.addSecs((i % 4) * 3600), QFileDevice::FileModificationTime));
            // Indexes 0, 3, 6 and 9 become read-only, which gives the sort by attributes two
            // groups of files. This comes last because the file had to be opened for writing
            // first.
            if (i % 3 == 0)
                QVERIFY(f.setPermissions(QFileDevice::ReadOwner));
        }
        for (const char *d : {"zdir", "Adir", "dir10", "dir9"})
            QVERIFY(QDir().mkdir(m_dir + QLatin1Char('/') + QLatin1String(d)));
        makeFiles(m_dir, QStringLiteral("n"), many);
        m_model->SetBatchSize(10, 40); // many batches
        m_model->SetSortColumnIndex(column);
        m_model->SetSortOrderAsc(asc);
        m_model->SetbSortFolders(sortFolders);
        m_model->SetSortWithLogicalOrder(logical);

        QVERIFY(m_model->SetPath(m_dir, true));
        // The order is flipped after the worker was started with the old one and before any batch
        // is taken in, so the end of the listing has to notice that the records were ordered for a
        // setting no longer in force.
        if (changeMeanwhile)
            m_model->SetSortOrderAsc(!asc);
        QVERIFY(m_model->WaitForListing(20000));
        // Checks the order without a second implementation of it: the list is noted, SortItems is
        // run, and the names must not have moved. It therefore proves agreement with the model's
        // own sort, not that this sort is the right one.
        auto expectSorted = [&] {
            const QStringList listed = names(*m_model);
            // Eleven named files, four folders, the numbered files and "..": 316 rows for 300
            // files, 9016 for 9000.
            QCOMPARE(listed.size(), files.size() + 4 + many + 1);
            QCOMPARE(listed.first(), QStringLiteral(".."));
            for (int i = 0; i < m_model->Count(); ++i)
                QCOMPARE(m_model->Items(i)->IndexInList, i);
            m_model->SortItems();
            QCOMPARE(listed, names(*m_model));
        };
        expectSorted();
        // A failed QCOMPARE inside the lambda leaves the lambda alone, so the test has to stop
        // itself before the re-read.
        if (QTest::currentTestFailed())
            return;
        m_model->ReReadSource();
        QVERIFY(m_model->WaitForListing(20000));
        expectSorted();
    }

    // The records of a large folder, made by several threads, each hold what their entry is: its
    // path, its PIDL (with the name's own bytes), its kind and its type, a compressed tar typed
    // by its whole name.
    void recordsOfALargeFolderHoldTheirEntries()
    {
        // Paths are built as bytes because one suffix, 0xff 0xfe, is not valid UTF-8 and has to
        // reach the disk unchanged.
        const QByteArray dir = QFile::encodeName(m_dir);
        const char *suffixes[] = {".tar.gz", ".TAR.XZ", "", ".txt", "\xff\xfe", ".tar", ".gz"};
        // The suffix follows i % 7, so each of the seven is used 1000 times: n0.tar.gz, n4 with
        // the two raw bytes, n7.tar.gz again. Neighbouring entries thus differ in type, which
        // would show a record that took its neighbour's data.
        for (int i = 0; i < 7000; ++i) {
            const QByteArray path = dir + "/n" + QByteArray::number(i) + suffixes[i % 7];
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QVERIFY(QDir().mkdir(m_dir + QStringLiteral("/sub")));
        // Two distinct fixed times, so that a record with access and modification time swapped
        // fails below.
        const timespec subTimes[2] = {{1500000000, 0}, {1600000000, 0}}; // accessed, modified
        QVERIFY(::utimensat(AT_FDCWD, (dir + "/sub").constData(), subTimes, 0) == 0);
        // The target is relative and resolves inside m_dir. Making the link changes the times of
        // m_dir, not those just set on "sub".
        QVERIFY(::symlink("sub", (dir + "/link").constData()) == 0);
        open(m_dir);
        // The files, "sub" and "link", and the ".." row.
        QCOMPARE(m_model->Count(), 7000 + 2 + 1);
        const PIDL folder = m_model->FullPIDL;
        for (PFSItem item : m_model->List()) {
            if (item->IsUpDir)
                continue;
            const QString name = item->FileData.cFileName;
            QCOMPARE(item->DisplayName, name);
            QCOMPARE(item->FullPath(), m_dir + u'/' + name);
            // The expected PIDL is put together from the shown folder's PIDL and the bytes of the
            // name, independently of how the record stores it. For n4 this holds only if the two
            // invalid bytes survive the trip through QString.
            const PIDL expected = folder.appended(ItemIdList::KindFileSystem, fileNameToBytes(name));
            QVERIFY2(item->FullID() == expected, qPrintable(name));
            QVERIFY(item->FullIDIs(expected));
            // A link to a folder counts as a folder and as a link at once, while "sub" is a folder
            // and no link.
            QCOMPARE(item->IsFolder, name == QLatin1String("sub") || name == QLatin1String("link"));
            QCOMPARE(item->IsLink, name == QLatin1String("link"));
            QVERIFY(item->GotTypeName);
            QCOMPARE(item->TypeName, typeNameOfFileName(name, item->IsFolder));
        }
        const WIN32_FIND_DATAW &sub = m_model->Items(indexOf(QStringLiteral("sub")))->FileData;
        // Compared for equality and not as a bit test, so an extra attribute on the plain folder
        // would fail too.
        QCOMPARE(sub.dwFileAttributes, quint32(FILE_ATTRIBUTE_DIRECTORY));
        QCOMPARE(fileTimeToUnixMs(sub.ftLastWriteTime), qint64(1600000000) * 1000);
        QCOMPARE(fileTimeToUnixMs(sub.ftLastAccessTime), qint64(1500000000) * 1000);
        QVERIFY(indexOf(QStringLiteral("n0.tar.gz")) > 0);
        QVERIFY(indexOf(fileNameFromBytes("n4\xff\xfe")) > 0);
    }

    void textOfAFileFocusesItInItsFolder()
    {
        makeFiles(m_dir, QStringLiteral("f"), 50);
        // The text names a file, so the opening must show the folder that holds it and put the
        // focus on its row.
        open(m_dir + QStringLiteral("/f37"));
        QCOMPARE(m_model->Path, m_dir);
        QCOMPARE(focusedName(), QStringLiteral("f37"));
        // The focus is kept in both model and view; they must name the same row once all batches
        // are in.
        QCOMPARE(m_views->FocusedItemIndex(), indexOf(QStringLiteral("f37")));
    }

    void preselectedItemFocusedUnlessTheUserMoved_data()
    {
        QTest::addColumn<bool>("userMoves");
        QTest::newRow("preselected") << false;
        QTest::newRow("user moved") << true;
    }
    void preselectedItemFocusedUnlessTheUserMoved()
    {
        QFETCH(bool, userMoves);
        makeFiles(m_dir, QStringLiteral("f"), 3000);
        // Small batches make rows appear long before the 3000 files are all listed, which leaves a
        // gap in which the user can act.
        m_model->SetBatchSize(10, 50);
        QString moved;
        if (userMoves) {
            // As soon as rows show, the user focuses one of them.
            QObject::connect(m_model.get(), &TIShellFolderList::LocationChanged, this, [&] {
                // The zero timer puts the move in a later turn of the loop, after the handling of
                // LocationChanged has ended. The checks inside make sure that rows are there and
                // that the opening still runs; otherwise the case would test nothing.
                QTimer::singleShot(0, this, [&] {
                    QVERIFY(m_model->IsOpening());
                    QVERIFY(m_views->ItemsCount() > 3);
                    m_views->SetFocusedItemIndex(3);
                    // The name is kept, not the row: later batches may insert rows above it, so
                    // row 3 can end up holding another item.
                    moved = m_model->GetFSItem(3)->DisplayName;
                });
            });
        }
        const PIDL folder = TryPathToPIDL(m_dir);
        m_model->SetPath(folder, folder.appended(ItemIdList::KindFileSystem, "f2999"), 0);
        QVERIFY(m_model->WaitForListing(20000));
        // If the timer never fired, moved stays empty and the comparison fails, so the case cannot
        // pass without the user's move having taken place.
        QCOMPARE(focusedName(), userMoves ? moved : QStringLiteral("f2999"));
        QCOMPARE(m_views->FocusedItemIndex(), indexOf(focusedName()));
    }

    void relativeTextResolvesAgainstTheShownFolder()
    {
        QDir().mkpath(m_dir + QStringLiteral("/sub/deeper"));
        open(m_dir);
        const QString before = QDir::currentPath();
        // Moves the process away from m_dir, so "sub" can be found only by resolving it against
        // the folder the model shows.
        QVERIFY(QDir::setCurrent(QStringLiteral("/")));
        open(QStringLiteral("sub"));
        QCOMPARE(m_model->Path, m_dir + QStringLiteral("/sub"));
        // Goes down and up again in one text, which leaves the shown folder as it was: from sub to
        // sub/deeper and back to sub.
        open(QStringLiteral("deeper/.."));
        QCOMPARE(m_model->Path, m_dir + QStringLiteral("/sub"));
        open(QStringLiteral(".."));
        QCOMPARE(m_model->Path, m_dir);
        QCOMPARE(QDir::currentPath(), QStringLiteral("/")); // never changed by the model
        // The current directory belongs to the whole process, so it is put back for the tests that
        // follow.
        QDir::setCurrent(before);
    }

    // A text that names nothing climbs towards the root, 20 levels at most: past that the
    // desktop opens.
    void missingTextClimbsToWhatExists_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("4 missing levels") << 4 << false;
        QTest::newRow("20 missing levels") << 20 << false;
        QTest::newRow("21 missing levels") << 21 << true;
    }

    void missingTextClimbsToWhatExists()
    {
        QFETCH(int, missing);
        QFETCH(bool, desktop);
        // Builds m_dir/nothing0/nothing1 and so on. With 20 missing levels, 20 steps up reach
        // m_dir exactly; with 21 the last step allowed still stands on nothing0, which does not
        // exist.
        QString text = m_dir;
        for (int level = 0; level < missing; ++level)
            text += QStringLiteral("/nothing%1").arg(level);
        open(text);
        if (desktop)
            QVERIFY2(m_model->FullPIDL.isDesktop(), qPrintable(m_model->Path));
        else
            QCOMPARE(m_model->Path, m_dir);
    }

    void newerOpeningSupersedesARunningOne()
    {
        const QString big = m_dir + QStringLiteral("/big");
        const QString small = m_dir + QStringLiteral("/small");
        QDir().mkpath(big);
        QDir().mkpath(small);
        // Enough entries that the first listing is still going on, or has batches waiting, when
        // the second opening starts.
        makeFiles(big, QStringLiteral("b"), 20000);
        writeFile(small + QStringLiteral("/only"));
        QSignalSpy finished(m_model.get(), &TIShellFolderList::ListingFinished);
        m_model->SetPath(big, true);
        // Called with no event loop in between, so the first opening is replaced before it could
        // deliver anything to the GUI thread.
        m_model->SetPath(small, true);
        QVERIFY(m_model->WaitForListing(20000));
        QTest::qWait(300); // late batches of the first opening would arrive now
        QCOMPARE(m_model->Path, small);
        QCOMPARE(names(*m_model), (QStringList{"..", "only"}));
        QCOMPARE(m_views->ItemsCount(), 2);
        // Two openings, one end: the superseded one must not report that it finished.
        QCOMPARE(finished.count(), 1);
    }

    void reReadKeepsTheOldRowsUntilWholeThenFocusAndSelection()
    {
        makeFiles(m_dir, QStringLiteral("f"), 3000);
        open(m_dir);
        const int count = m_model->Count();
        QVERIFY(m_model->SetFocusedItem(indexOf(QStringLiteral("f2500")), true));
        // The flags are set on the records themselves. The re-read makes a new list, so it has to
        // carry them over by item, as the row numbers change.
        m_model->GetFSItem(indexOf(QStringLiteral("f10")))->Selected = true;
        m_model->GetFSItem(indexOf(QStringLiteral("f11")))->Selected = true;
        // These 500 names sort above every "f" name, so the row of f2500 moves down by 500 and a
        // focus kept by index would land on another file.
        makeFiles(m_dir, QStringLiteral("a"), 500); // sorts before the focused row
        // A selected file disappears, so its selection must vanish with it and not pass to the row
        // that takes its place.
        QFile::remove(m_dir + QStringLiteral("/f11"));
        QSignalSpy located(m_model.get(), &TIShellFolderList::LocationChanged);
        m_model->ReReadSource();
        QCOMPARE(m_model->Count(), count); // nothing changes before the new list is whole
        QVERIFY(m_model->WaitForListing(20000));
        // The folder stays the same, and a re-read of it is not a change of location.
        QCOMPARE(located.count(), 0);
        // 3001 rows before, 500 added and one deleted: 3500. NbrOfFiles leaves out ".." and comes
        // to 3499.
        QCOMPARE(m_model->Count(), count + 500 - 1);
        QCOMPARE(m_views->ItemsCount(), m_model->Count());
        QCOMPARE(focusedName(), QStringLiteral("f2500"));
        QCOMPARE(m_views->FocusedItemIndex(), indexOf(QStringLiteral("f2500")));
        QVERIFY(m_model->GetFSItem(indexOf(QStringLiteral("f10")))->Selected);
        int selected = 0;
        for (PFSItem item : m_model->List())
            selected += item->Selected ? 1 : 0;
        QCOMPARE(selected, 1);
        QCOMPARE(m_model->NbrOfFiles, count - 1 + 500 - 1);
    }

    void shownFolderGoneListsItsParent_data()
    {
        QTest::addColumn<bool>("replacedByFile");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced by a file") << true;
    }
    void shownFolderGoneListsItsParent()
    {
        QFETCH(bool, replacedByFile);
        const QString sub = m_dir + QStringLiteral("/sub");
        QDir().mkpath(sub);
        writeFile(sub + QStringLiteral("/x"));
        writeFile(m_dir + QStringLiteral("/other"));
        open(sub);
        // The shown folder is removed behind the model's back; no watch is on in this test, so the
        // re-read below is what discovers it.
        QVERIFY(QDir(sub).removeRecursively());
        if (replacedByFile)
            writeFile(sub, "now a file");
        m_model->ReReadSource();
        QVERIFY(m_model->WaitForListing(10000));
        QCOMPARE(m_model->Path, m_dir);
        if (replacedByFile) {
            // The old path still exists but is a file now, so it is treated like the text of a
            // file: its folder is listed and it gets the focus.
            QCOMPARE(focusedName(), QStringLiteral("sub"));
            QVERIFY(!m_model->GetFSItemFocused()->IsFolder);
        } else {
            QCOMPARE(names(*m_model), (QStringList{"..", "other"}));
        }
    }

    void watchedFolderFilledByAnotherProcessEndsWhole()
    {
        writeFile(m_dir + QStringLiteral("/keep"));
        // Watching is switched on before the opening, so changes made from the first moment of the
        // shown folder are noticed.
        m_model->SetWatchChanges(true);
        open(m_dir);
        QVERIFY(m_model->SetFocusedItem(indexOf(QStringLiteral("keep")), true));
        QProcess child;
        child.setWorkingDirectory(m_dir);
        // Another process does the writing, as the changes must arrive through the watch and not
        // through a call to the model. xargs splits the names over several touch runs, so they
        // come in bursts.
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("seq -f 'n%g' 1 20000 | xargs touch")});
        qbtest::LoopLatenessProbe probe;
        QVERIFY(child.waitForStarted());
        // The QTRY macros keep the event loop turning while they wait, which lets the change
        // notices and the re-reads they start run meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
        // 20000 new files, "keep" and "..". The count can be reached while a further re-read is
        // under way, hence the wait and the second comparison after it.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->Count(), 20002, 20000);
        QVERIFY(m_model->WaitForListing(20000));
        const qint64 excess = probe.excess();
        QCOMPARE(m_model->Count(), 20002);
        QCOMPARE(focusedName(), QStringLiteral("keep"));
        // How long the loop was held depends on the machine and its load: told, not bounded, here.
        qInfo("longest turn of the GUI loop while the folder filled: %lld ms, %lld ms of it working "
              "(a sleeping thread: %lld ms; held beyond the load: %lld ms)",
              probe.guiWorst(), probe.worstTurnCpu(), probe.referenceWorst(), excess);
    }

    void entriesDeletedDuringTheListingAreLeftOut()
    {
        makeFiles(m_dir, QStringLiteral("f"), 20000);
        QProcess child;
        child.setWorkingDirectory(m_dir);
        // Removes the even numbers from 0 to 19998, which is 10000 files, while the model reads
        // the same folder.
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("seq -f 'f%g' 0 2 19999 | xargs rm -f")});
        QVERIFY(child.waitForStarted());
        open(m_dir);
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
        // The bounds are the list with all deletions seen, 10000 files and "..", and the list with
        // none seen, 20000 and "..". Where it falls in between depends on timing.
        QVERIFY(m_model->Count() >= 10001 && m_model->Count() <= 20001);
        // An entry that vanished between the reading of its name and of its attributes must be
        // dropped, not listed as a record with nothing filled in.
        for (PFSItem item : m_model->List())
            QVERIFY(!item->DisplayName.isEmpty() && (item->IsUpDir || item->FileData.dwFileAttributes != 0));
        m_model->ReReadSource();
        QVERIFY(m_model->WaitForListing(10000));
        // The child has ended by now, so this listing has one right answer.
        QCOMPARE(m_model->Count(), 10001);
    }

    void probePathAnswersOnTheGuiThread()
    {
        writeFile(m_dir + QStringLiteral("/file"));
        QList<TPathKind> answers;
        QObject context;
        for (const QString &p : {m_dir, m_dir + QStringLiteral("/file"), m_dir + QStringLiteral("/missing")})
            TIShellFolderList::ProbePath(p, &context, [&answers](TPathKind k) { answers << k; });
        {
            // This context is destroyed before the event loop runs again, so its answer has nobody
            // left to go to and must be dropped.
            QObject gone;
            TIShellFolderList::ProbePath(m_dir, &gone, [&answers](TPathKind k) { answers << k; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 20000);
        // Gives a fourth answer time to turn up; without the wait, its absence would prove
        // nothing.
        QTest::qWait(100);
        QCOMPARE(answers.size(), 3); // none for a context that went
        // Probes may end in any order, so the answers are sorted by their enum value before the
        // comparison.
        std::sort(answers.begin(), answers.end());
        QCOMPARE(answers, (QList<TPathKind>{TPathKind::Missing, TPathKind::Folder, TPathKind::File}));
    }

    void enumeratePathListsEntriesOnly()
    {
        writeFile(m_dir + QStringLiteral("/f"));
        writeFile(m_dir + QStringLiteral("/.h"));
        QDir().mkdir(m_dir + QStringLiteral("/d"));
        // The old content shows that the call replaces the list and does not append to it.
        QStringList list{QStringLiteral("old")};
        QVERIFY(m_model->EnumeratePath(m_dir, false, true, true, list));
        // Full paths in sorted order, without "..". The second call, with other flags, leaves just
        // the folder.
        QCOMPARE(list, (QStringList{m_dir + "/.h", m_dir + "/d", m_dir + "/f"}));
        QVERIFY(m_model->EnumeratePath(m_dir, true, true, false, list));
        QCOMPARE(list, (QStringList{m_dir + "/d"}));
        // A file cannot be enumerated: the call returns false and also empties the list, so a
        // caller never sees the result of the call before.
        QVERIFY(!m_model->EnumeratePath(m_dir + "/f", false, true, true, list));
        QVERIFY(list.isEmpty());
    }

    void renameWithEveryAnswerLosesNothing_data()
    {
        QTest::addColumn<QString>("existing"); // "", "file" or "folder" under the new name
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QByteArray>("atNewName"); // content found under the new name afterwards
        QTest::addColumn<bool>("oldStays");
        QTest::newRow("free name") << "" << "b.txt" << int(QMessageBox::Yes) << true << 0 << QByteArray("old") << false;
        QTest::newRow("case only, free") << "" << "A.TXT" << int(QMessageBox::Yes) << true << 0 << QByteArray("old") << false;
        // Declining is not a failure: RenameItem returns true although nothing was renamed, and
        // both files keep their content.
        QTest::newRow("file, No") << "file" << "b.txt" << int(QMessageBox::No) << true << 1 << QByteArray("other") << true;
        QTest::newRow("file, Yes") << "file" << "b.txt" << int(QMessageBox::Yes) << true << 1 << QByteArray("old") << false;
        // "A.txt" and "a.txt" must be two separate files here, so this row needs a temporary
        // folder on a case-sensitive file system.
        QTest::newRow("case only, taken, No") << "file" << "A.txt" << int(QMessageBox::No) << true << 1 << QByteArray("other") << true;
        // Yes does not replace a folder by a file: a second box appears, the rename returns false,
        // and both the folder's content and the old file remain.
        QTest::newRow("folder, Yes") << "folder" << "b.txt" << int(QMessageBox::Yes) << false << 2 << QByteArray() << true;
    }
    void renameWithEveryAnswerLosesNothing()
    {
        QFETCH(QString, existing);
        QFETCH(QString, newName);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(int, questions);
        QFETCH(QByteArray, atNewName);
        QFETCH(bool, oldStays);
        const QString oldPath = m_dir + QStringLiteral("/a.txt");
        const QString newPath = m_dir + QLatin1Char('/') + newName;
        writeFile(oldPath, "old");
        if (existing == QLatin1String("file"))
            writeFile(newPath, "other");
        if (existing == QLatin1String("folder")) {
            QDir().mkpath(newPath);
            writeFile(newPath + QStringLiteral("/inside"), "kept");
        }
        open(m_dir);
        BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        QCOMPARE(m_model->RenameItem(indexOf(QStringLiteral("a.txt")), newName), result);
        QVERIFY(m_model->WaitForListing(10000));
        QCOMPARE(answerer.asked.size(), questions);
        // For a folder the proof is the file inside it, so the empty atNewName of that row is not
        // looked at.
        if (existing == QLatin1String("folder"))
            QCOMPARE(readFile(newPath + QStringLiteral("/inside")), QByteArray("kept"));
        else
            QCOMPARE(readFile(newPath), atNewName);
        QCOMPARE(pathExists(oldPath), oldStays);
        if (oldStays)
            QCOMPARE(readFile(oldPath), QByteArray("old"));
        // The focus follows the item to its new name when a rename really took place.
        if (result && !oldStays)
            QCOMPARE(focusedName(), newName);
    }

    void dirSizeWalksWithoutFollowingLinks()
    {
        const QString sub = m_dir + QStringLiteral("/sub");
        QDir().mkpath(sub + QStringLiteral("/nested"));
        writeFile(sub + QStringLiteral("/a"), QByteArray(10, 'a'));
        writeFile(sub + QStringLiteral("/nested/b"), QByteArray(30, 'b'));
        const QString outside = m_root.path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        // Large on purpose: if the walk followed linkdir, the sum would jump from 40 to over
        // 100000.
        writeFile(outside + QStringLiteral("/huge"), QByteArray(100000, 'h'));
        QVERIFY(::symlink(qPrintable(outside), qPrintable(sub + QStringLiteral("/linkdir"))) == 0);
        // A link back to an ancestor; a walk that followed it would go round in a circle.
        QVERIFY(::symlink(qPrintable(sub), qPrintable(sub + QStringLiteral("/nested/loop"))) == 0);
        open(m_dir);
        QSignalSpy done(m_model.get(), &TIShellFolderList::DirSizeDone);
        QVERIFY(m_model->DirSize(indexOf(QStringLiteral("sub"))));
        QVERIFY(done.wait(10000));
        const qint64 expected = 40; // links add nothing and are not followed
        // Argument 1 of the signal is the sum and argument 2 tells whether the walk reached its
        // end. Here 10 bytes of "a" and 30 of "nested/b" make 40.
        QCOMPARE(done.first().at(1).toLongLong(), expected);
        QCOMPARE(done.first().at(2).toBool(), true);
        QCOMPARE(m_model->GetFSItem(indexOf(QStringLiteral("sub")))->LVSize, expected);

        // A folder left before the answer: the sum reaches no record.
        done.clear();
        QVERIFY(m_model->DirSize(indexOf(QStringLiteral("sub"))));
        open(sub);
        // The signal may already have come while open() was waiting, and done.wait() would then
        // wait for another one in vain.
        if (done.isEmpty())
            QVERIFY(done.wait(10000));
        // A negative LVSize means that no size has been computed. The late sum for "sub" must not
        // be stored in a record of the folder now shown.
        QVERIFY(m_model->GetFSItem(indexOf(QStringLiteral("nested")))->LVSize < 0);
    }

    void dirSizeStoppedKeepsThePartialSum()
    {
        const QString sub = m_dir + QStringLiteral("/sub");
        // 40 folders of 200 files with 5 bytes each, 40000 bytes in all, to give the walk enough
        // work to be stopped in the middle.
        for (int d = 0; d < 40; ++d) {
            const QString folder = sub + QStringLiteral("/d%1").arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < 200; ++f)
                writeFile(folder + QStringLiteral("/f%1").arg(f), "12345");
        }
        open(m_dir);
        QSignalSpy done(m_model.get(), &TIShellFolderList::DirSizeDone);
        QVERIFY(m_model->DirSize(indexOf(QStringLiteral("sub"))));
        QVERIFY(m_model->IsCalculatingDirSize());
        // Stops the walk at once, but the signal still comes with what was added up so far.
        m_model->AbortCalcDirSize();
        QVERIFY(done.wait(10000));
        const qint64 sum = done.first().at(1).toLongLong();
        const bool complete = done.first().at(2).toBool();
        QCOMPARE(m_model->GetFSItem(indexOf(QStringLiteral("sub")))->LVSize, sum);
        // The worker may have finished before it saw the stop, so both ends are accepted: complete
        // with exactly 40000 bytes, or incomplete with less.
        QVERIFY(complete ? sum == 40 * 200 * 5 : sum < 40 * 200 * 5);
        QVERIFY(!m_model->IsCalculatingDirSize());
        QVERIFY(!m_model->CalcDirSizeContinue);
    }

    void trashTakesMovesAndDeletesForGood()
    {
        const QString file = m_dir + QStringLiteral("/to-trash");
        writeFile(file, "x");
        open(m_dir);
        const PIDL trash = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash);
        const PIDL item = m_model->GetFSItem(indexOf(QStringLiteral("to-trash")))->FullID();
        // A move whose target is the Trash's PIDL puts the item in the Trash. The item is passed
        // explicitly here, unlike in the deletion below.
        QVERIFY(m_model->LaunchFileOperation(trash, {}, {}, {}, {item}, opMoveRename, {}, false, true));
        QVERIFY(!pathExists(file));
        bool found = false;
        // The Trash is shared by all the tests, so the entry is looked up by its original path,
        // which is unique thanks to the case folder.
        for (const TrashEntry &e : Trash::list())
            found = found || e.originalPath == file;
        QVERIFY(found);

        m_model->SetPath(trash, PIDL(), 0);
        QVERIFY(m_model->WaitForListing(10000));
        QVERIFY(m_model->PathIsVirtualFolder);
        const int row = indexOf(QStringLiteral("to-trash"));
        QVERIFY(row > 0);
        // The deletions below name no items, so they act on the focused row.
        QVERIFY(m_model->SetFocusedItem(row, false));
        {
            // Cancel must leave the entry alone: the call returns false after one question. The
            // block ends the answerer's life before the next one, with another answer, is set up.
            BoxAnswerer answerer(QMessageBox::Cancel);
            QVERIFY(!m_model->LaunchFileOperation(PIDL(), {}, {}, {}, opKill, false, false));
            QCOMPARE(answerer.asked.size(), 1);
            QVERIFY(answerer.asked.first().contains(QStringLiteral("Deletion of 1 item(s)")));
        }
        {
            BoxAnswerer answerer(QMessageBox::Ok);
            QVERIFY(m_model->LaunchFileOperation(PIDL(), {}, {}, {}, opKill, false, false));
        }
        // The entry is gone from the Trash, and the check after the loop shows that it was not put
        // back in its folder instead.
        for (const TrashEntry &e : Trash::list())
            QVERIFY(e.originalPath != file);
        QVERIFY(!pathExists(file));

        // Any other virtual target takes nothing.
        writeFile(file, "y");
        open(m_dir);
        const PIDL again = m_model->GetFSItem(indexOf(QStringLiteral("to-trash")))->FullID();
        BoxAnswerer answerer(QMessageBox::Ok);
        // Computer is a virtual folder that cannot receive files: the copy is refused with one
        // message and the source stays as it was.
        QVERIFY(!m_model->LaunchFileOperation(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer), {}, {}, {},
                                              {again}, opCopy, {}, false, false));
        QCOMPARE(answerer.asked.size(), 1);
        QCOMPARE(readFile(file), QByteArray("y"));
    }

    void copyAndPasteRunAnOperation()
    {
        const QString from = m_dir + QStringLiteral("/from");
        const QString to = m_dir + QStringLiteral("/to");
        QDir().mkpath(from);
        QDir().mkpath(to);
        writeFile(from + QStringLiteral("/pasted"), "content");
        open(from);
        QVERIFY(m_model->SetFocusedItem(indexOf(QStringLiteral("pasted")), false));
        m_model->CopyItemsToClipboard();
        open(to);
        QString shown;
        ScopedModalDialogRunner runner([&](QDialog &dialog) {
            shown = dialog.metaObject()->className();
            // Without this the form would have no destination when btOK is pressed, since the
            // runner takes the place of the usual modal display.
            dialog.show(); // the form takes its destination when shown
            return pressDialogButton(dialog, QStringLiteral("btOK"));
        });
        m_model->PasteItemFromClipboard();
        QCOMPARE(shown, QStringLiteral("qb::TformFileOp"));
        // Polled, because the copy may still be running when the paste call returns.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(to + QStringLiteral("/pasted")), QByteArray("content"), 10000);
        QCOMPARE(readFile(from + QStringLiteral("/pasted")), QByteArray("content")); // a copy
    }

    void newFolderOfSeveralLevelsFocusesTheFirst()
    {
        writeFile(m_dir + QStringLiteral("/zz"));
        open(m_dir);
        // The empty first argument stands for the shown folder. One call makes all three levels,
        // but "one" is the entry that appears in this list, so it takes the focus.
        QVERIFY(m_model->CreateNewDir(QString(), QStringLiteral("one/two/three")));
        QVERIFY(m_model->WaitForListing(10000));
        QVERIFY(isFolderPath(m_dir + QStringLiteral("/one/two/three")));
        QCOMPARE(focusedName(), QStringLiteral("one"));
        BoxAnswerer answerer{QMessageBox::Ok};
        // An existing folder gives false and a single message; nothing is created.
        QVERIFY(!m_model->CreateNewDir(QString(), QStringLiteral("one")));
        QCOMPARE(answerer.asked, QStringList{QStringLiteral("The folder already exists")});
    }

    void newShortcutProposesTheFocusedItemAndFocusesTheLink()
    {
        writeFile(m_dir + QStringLiteral("/target.txt"), "t");
        open(m_dir);
        QVERIFY(m_model->SetFocusedItem(indexOf(QStringLiteral("target.txt")), false));
        QString proposed;
        ScopedModalDialogRunner runner([&](QDialog &dialog) {
            auto *form = qobject_cast<TfrmNewShortcut *>(&dialog);
            if (!form)
                return int(QDialog::Rejected);
            // The proposed target is read before the form is accepted, and kept outside the lambda
            // because the form is gone by the time it is compared.
            proposed = form->edtTarget->text();
            form->edtName->setText(QStringLiteral("the link"));
            form->accept();
            return form->result();
        });
        // The form runs inside this call, so the runner has done its work when it returns with the
        // path of the new link.
        const QString made = m_model->CreateShortcut(NewItemShortcut, QString(), QString());
        QVERIFY(m_model->WaitForListing(10000));
        QCOMPARE(proposed, m_dir + QStringLiteral("/target.txt"));
        QCOMPARE(made, m_dir + QStringLiteral("/the link"));
        QCOMPARE(symbolicLinkTarget(made), m_dir + QStringLiteral("/target.txt"));
        QCOMPARE(focusedName(), QStringLiteral("the link"));
    }

    void computerAndDesktopOpen()
    {
        m_model->SetPath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer), PIDL(), 0);
        QVERIFY(m_model->WaitForListing(10000));
        QVERIFY(m_model->PathIsVirtualFolder);
        QVERIFY(m_model->Count() >= 2); // ".." and at least the root file system
        QVERIFY(m_model->ColumnsAreShell());
        // The model is new in this test and has opened nothing but Computer, so Back has to lead
        // to the parent, the desktop, and not to an earlier folder.
        m_model->Back();
        QVERIFY(m_model->WaitForListing(10000));
        QVERIFY(m_model->FullPIDL.isDesktop());
        QVERIFY(!m_model->List().first()->IsUpDir); // the desktop has no ".."
        // Going up puts the focus on the place just left.
        QCOMPARE(focusedName(), GetPIDLDisplayName(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer)));
    }
};

// Supplies main() with the application object that widgets and message boxes need. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_frmLVShellModel)
#include "tst_frmLVShellModel.moc"
