// SPDX-License-Identifier: GPL-3.0-or-later
// The common list model: the order of every list (tables of the comparison rules, checked against
// the single comparison too), a real temporary folder listed, sorted, filtered, selected, focused
// and coloured, drag feedback over the list, drops of data without items, and the drag data.
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "models/clsColumnHeaders.h"
#include "platform/FileName.h"
#include "tests/TestFiles.h"
#include "tests/models/FolderListModel.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

using namespace qb;
using qbtest::FolderListModel;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

// A list entry in short form for the test tables. It is filled by position, so the order of the
// members is part of its use: {"f-big", false, FILE_ATTRIBUTE_ARCHIVE, 500, 1} sets size 500 and
// time 1. Whatever is left out keeps its default, so {"file10"} is an ordinary file.
struct Spec {
    QString name;
    bool folder = false;
    // 0 marks an entry that is not in the file system; record() then clears IsFileSystem as well.
    quint32 attributes = FILE_ATTRIBUTE_ARCHIVE;
    qint64 size = 0;
    quint64 time = 0;
    bool upDir = false;
};

// Builds a record with the fields that sorting, selection and focus read. It is allocated with
// new, and the tests pass it straight on to a model's addItem.
PFSItem record(const Spec &s)
{
    auto *item = new TFSItem;
    item->IsUpDir = s.upDir;
    item->FileData.cFileName = s.upDir ? QStringLiteral("..") : s.name;
    item->FileData.dwFileAttributes = s.attributes | (s.folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    // Comes after the directory bit was added and removes it again. {"b-virtual", true, 0} is thus
    // a folder by IsFolder, yet has no attributes, as a virtual entry should.
    if (s.attributes == 0)
        item->FileData.dwFileAttributes = 0;
    item->FileData.setFileSize(s.size);
    item->FileData.ftLastWriteTime = FILETIME::fromValue(s.time);
    item->DisplayName = s.upDir ? QStringLiteral("..") : s.name;
    item->IsFolder = s.folder || s.upDir;
    item->IsFileSystem = s.attributes != 0;
    // The ID is made from the bytes of the display name, so it has to be set after DisplayName.
    // Names that are not UTF-8 keep their original bytes in it.
    item->SetFullID(ItemIdList::ofItem(ItemIdList::KindFileSystem, fileNameToBytes(item->DisplayName)));
    return item;
}

QStringList names(const TBaseFrmLVModel &model)
{
    QStringList out;
    for (PFSItem item : model.List())
        out << item->DisplayName;
    return out;
}

// What must hold after every change of a model: positions written, ".." first and never
// selected, one focused record at FocusedIndex, the order of the single comparison respected,
// the drop highlight on a listed record.
void checkInvariants(TCommonFrmLVModel &model, const char *where)
{
    int focused = 0;
    for (int i = 0; i < model.Count(); ++i) {
        const TFSItem &item = *model.Items(i);
        QVERIFY2(item.IndexInList == i, where);
        // ".." may be missing, but where it exists it stands at index 0.
        QVERIFY2(!item.IsUpDir || i == 0, where);
        QVERIFY2(!(item.IsUpDir && item.Selected), where);
        // A list without a focused record is accepted. When one is marked, the mark in the record
        // and FocusedIndex have to agree, since both are kept separately.
        if (item.Focused) {
            ++focused;
            QVERIFY2(model.FocusedIndex == i, where);
        }
        // Comparing neighbours is enough for the whole list as long as the comparison is
        // consistent. Ties give 0 and pass, so this check does not replace the expected order in
        // the tables.
        if (i > 0)
            QVERIFY2(model.CompareFSItems(model.Items(i - 1), model.Items(i)) <= 0, where);
    }
    // As everywhere in this helper, a failed check leaves the helper alone: the failure is
    // recorded with the text in where, and the calling test goes on.
    QVERIFY2(focused <= 1, where);
    QVERIFY2(!model.BoldedListItem || model.List().contains(model.BoldedListItem), where);
}

// Sets access and modification time alike, in whole seconds since 1970.
void setTimes(const QString &path, time_t modified)
{
    struct utimbuf t{modified, modified};
    QVERIFY(::utime(fileNameToBytes(path).constData(), &t) == 0);
}

QString onlyEntry(const QString &folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // With any count but one the result is a text such as "<2 entries>", which matches no file
    // name the tests expect, so the failed comparison shows how many there were. Hidden entries
    // count too, so leftover temporary files are noticed.
    return entries.size() == 1 ? entries.first() : QString("<%1 entries>").arg(entries.size());
}

// An alternative view that writes down what the models tell it.
class RecordingAltView : public TfrmLVAlterBase
{
public:
    // Calls are kept in the order they arrive, so a test can compare the whole list and notice
    // missing, extra or swapped messages. Added items go into a list of their own and leave no
    // line here.
    QStringList calls;
    QList<PFSItem> items;
    void SetParentLV(QObject *Value) override { FParentLV = Value; }
    void SetFocusedItem(int ItemIndex) override { calls << QString("focus %1").arg(ItemIndex); }
    // Taking back a selection is not written down, so calls shows newly selected rows alone.
    void SetSelectedItem(int ItemIndex, bool Selected) override
    {
        if (Selected)
            calls << QString("selected %1").arg(ItemIndex);
    }
    // Empties items as well, so that list mirrors what a real view would still be showing.
    void Clear() override
    {
        calls << "clear";
        items.clear();
    }
    void AddItem(PFSItem FSItem) override { items << FSItem; }
    void BeginUpdate() override { calls << "begin"; }
    void EndUpdate() override { calls << "end"; }
    void ThumbGenerated(PFSItem FSItem) override { calls << "thumb " + FSItem->DisplayName; }
    void IconGenerated(PFSItem FSItem) override { calls << "icon " + FSItem->DisplayName; }
};

} // namespace

// Lets a test table carry a list of Spec in one column. It stands outside the unnamed namespace
// because it specialises a template of Qt.
Q_DECLARE_METATYPE(QList<Spec>)

class tst_uBaseFrmLVModel : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_root;
    // The root folder as an ID list, filled at the end of initTestCase. The tests go to the folder
    // through it and append file names to it for single items.
    PIDL m_rootPIDL;

    // Opens the test folder without views, which the model has to support. InitFS comes before
    // SetPath, as in each test that does these steps itself. A failure in here ends this helper
    // and not the test that called it.
    void openRoot(FolderListModel &model)
    {
        model.InitFS(nullptr, nullptr);
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path() + "/list";
        // The sizes add up to 800 without .hidden: 300 + 100 + 200 + 100 + 50 + 50. They tie in
        // pairs on purpose, a10.txt with notes.md and the two logs, so a sort by size has to fall
        // back on names. Several tests compare these sums and orders, so a changed or added file
        // touches them all.
        writeFile(m_root + "/b.txt", QByteArray(300, 'b'));
        writeFile(m_root + "/a10.txt", QByteArray(100, 'a'));
        writeFile(m_root + "/a9.txt", QByteArray(200, 'a'));
        writeFile(m_root + "/notes.md", QByteArray(100, 'n'));
        writeFile(m_root + "/a b.log", QByteArray(50, 'l'));
        writeFile(m_root + "/z.log", QByteArray(50, 'z'));
        writeFile(m_root + "/.hidden", "h");
        // Sub2 and sub10 differ in case and in the number of digits, so their order shows both
        // rules: case is ignored and 2 comes before 10.
        QVERIFY(QDir().mkpath(m_root + "/Sub2"));
        QVERIFY(QDir().mkpath(m_root + "/sub10"));
        QVERIFY(QDir().mkpath(m_root + "/big"));
        // By date the order is b.txt, a9.txt, a10.txt, which is neither that of the names nor that
        // of the sizes ascending. The other files keep the time of their creation.
        setTimes(m_root + "/b.txt", 1000000);
        setTimes(m_root + "/a10.txt", 3000000);
        setTimes(m_root + "/a9.txt", 2000000);
        QCOMPARE(ShellFolder::pidlOfPath(m_root, m_rootPIDL), S_OK);
    }

    // ---- the order of every list ----

    void orderRules_data()
    {
        QTest::addColumn<QList<Spec>>("items");
        // In these rows column 0 is the name, 2 the size and 4 the date.
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("sortFolders");
        QTest::addColumn<bool>("logical");
        QTest::addColumn<QStringList>("expected");

        const Spec up{"..", true, FILE_ATTRIBUTE_DIRECTORY, 0, 0, true};
        // The two folders get sizes and dates that disagree with their names (900 and 1 for D-b, 5
        // and 9 for d-a), so the order tells whether a sort looked at them. The two f-mid files
        // tie in size at 100 but not in date.
        const QList<Spec> mixed = {
            {"f-small", false, FILE_ATTRIBUTE_ARCHIVE, 10, 5},  {"D-b", true, FILE_ATTRIBUTE_DIRECTORY, 900, 1},
            {"f-big", false, FILE_ATTRIBUTE_ARCHIVE, 500, 1},   up,
            {"d-a", true, FILE_ATTRIBUTE_DIRECTORY, 5, 9},      {"f-mid-b", false, FILE_ATTRIBUTE_ARCHIVE, 100, 7},
            {"virtual", false, 0, 0, 0},                        {"f-mid-a", false, FILE_ATTRIBUTE_ARCHIVE, 100, 3},
        };
        // Shows the classes that come before any key: "..", then the entry without attributes,
        // then folders, then files.
        QTest::newRow("name ascending") << mixed << 0 << true << false << true
                                        << QStringList{"..", "virtual", "d-a", "D-b", "f-big", "f-mid-a", "f-mid-b", "f-small"};
        // Only the files are turned round here. With sortFolders off the folders stay d-a, D-b
        // although the direction is descending.
        QTest::newRow("name descending: .. and the classes stay, folders keep name order")
            << mixed << 0 << false << false << true
            << QStringList{"..", "virtual", "d-a", "D-b", "f-small", "f-mid-b", "f-mid-a", "f-big"};
        // The sizes run 500, 100, 100, 10. The tie at 100 still gives f-mid-a before f-mid-b, so
        // the direction applies to the key and not to the name that breaks the tie.
        QTest::newRow("size descending: folders by name, equal sizes by name ascending")
            << mixed << 2 << false << false << true
            << QStringList{"..", "virtual", "d-a", "D-b", "f-big", "f-mid-a", "f-mid-b", "f-small"};
        // Folder sizes not computed yet (-1) tie, and ties go by name.
        QTest::newRow("size descending with folders sorted")
            << mixed << 2 << false << true << true
            << QStringList{"..", "virtual", "d-a", "D-b", "f-big", "f-mid-a", "f-mid-b", "f-small"};
        // The file dates run 7, 5, 3, 1. The folder D-b with date 1 stays behind d-a with date 9
        // for its name, as the ascending row below confirms.
        QTest::newRow("date descending, folders in name order")
            << mixed << 4 << false << false << true
            << QStringList{"..", "virtual", "d-a", "D-b", "f-mid-b", "f-small", "f-mid-a", "f-big"};
        QTest::newRow("date ascending, folders in name order")
            << mixed << 4 << true << false << true
            << QStringList{"..", "virtual", "d-a", "D-b", "f-big", "f-mid-a", "f-small", "f-mid-b"};
        QTest::newRow("size ascending") << mixed << 2 << true << false << true
                                        << QStringList{"..", "virtual", "d-a", "D-b", "f-small", "f-mid-a", "f-mid-b", "f-big"};
        // With sortFolders on, the folders follow the key too: D-b has date 1 and now comes before
        // d-a with date 9. The next row turns both classes round.
        QTest::newRow("date ascending") << mixed << 4 << true << true << true
                                        << QStringList{"..", "virtual", "D-b", "d-a", "f-big", "f-mid-a", "f-small", "f-mid-b"};
        QTest::newRow("date descending") << mixed << 4 << false << true << true
                                         << QStringList{"..", "virtual", "d-a", "D-b", "f-mid-b", "f-small", "f-mid-a", "f-big"};

        const QList<Spec> numbers = {{"file10"}, {"File2"}, {"file1"}, {"file2b"}};
        // Read as a number, 2 is smaller than 10, so file10 goes last. File2 comes before file2b
        // because it is the shorter of two names that agree up to there.
        QTest::newRow("logical: digits as numbers, case aside")
            << numbers << 0 << true << false << true << QStringList{"file1", "File2", "file2b", "file10"};
        // Compared as text, the "1" of file10 is smaller than the "2" of file2, which puts file10
        // between the other two.
        QTest::newRow("plain: text order") << QList<Spec>{{"file10"}, {"file2"}, {"file1"}} << 0 << true << false << false
                                           << QStringList{"file1", "file10", "file2"};
        // Names that are not UTF-8 carry their odd bytes as U+DC80..U+DCFF; equal in the
        // collation, they fall into the order of their bytes.
        const QString x1 = fileNameFromBytes(QByteArray("x\xfe", 2));
        const QString x2 = fileNameFromBytes(QByteArray("x\xff", 2));
        const QString x3 = fileNameFromBytes(QByteArray("x\xc3", 2));
        QTest::newRow("odd bytes by bytes") << QList<Spec>{{x2}, {x3}, {x1}} << 0 << true << false << true
                                            << QStringList{x3, x1, x2};
        // The same names from another starting order. Were the names just treated as equal, a
        // stable sort would leave the input order and one of the two rows would fail.
        QTest::newRow("odd bytes by bytes, other input order") << QList<Spec>{{x1}, {x2}, {x3}} << 0 << true << false << true
                                                               << QStringList{x3, x1, x2};
    }

    void orderRules()
    {
        QFETCH(QList<Spec>, items);
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(bool, sortFolders);
        QFETCH(bool, logical);
        QFETCH(QStringList, expected);
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        // In a location that is not virtual, entries without attributes form a class ahead of the
        // folders. virtualItemsMixInVirtualLocation covers the other case.
        model.PathIsVirtualFolder = false;
        // The options are set before the list is filled, and SortList at the end applies them in
        // one go.
        model.SetbSortFolders(sortFolders);
        model.SetSortOrderAsc(ascending);
        model.SetSortWithLogicalOrder(logical);
        for (const Spec &s : items)
            model.addItem(record(s));
        model.SortList(column);
        QCOMPARE(names(model), expected);
        checkInvariants(model, "after sort");
    }

    // A large list sorted on several threads (in parts, then merged) is in the order one thread
    // gives it: folders among files, names equal but for case or equal outright, sizes and
    // dates that tie, by name, size or date, up and down.
    void largeSortInPartsKeepsTheOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("asc");
        QTest::addColumn<bool>("keepFolderNames");
        QTest::addColumn<bool>("logical");
        // The column numbers are those of this test alone: 1 is declared the size column and 2 the
        // date column further down.
        QTest::newRow("name") << 0 << true << false << true;
        QTest::newRow("name, descending, folders by name") << 0 << false << true << true;
        QTest::newRow("name, plain") << 0 << true << false << false;
        QTest::newRow("size, descending") << 1 << false << false << true;
        QTest::newRow("date, folders by name") << 2 << true << true << true;
    }

    void largeSortInPartsKeepsTheOrder()
    {
        QFETCH(int, column);
        QFETCH(bool, asc);
        QFETCH(bool, keepFolderNames);
        QFETCH(bool, logical);
        const int count = 100000;
        // 7919 shares no factor with 40000, so the numbers run through 40000 different values
        // before they repeat. With 100000 names each number appears two or three times. A number
        // that appears three times gets "File" once and "file" twice, which gives names equal but
        // for case as well as names equal outright.
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("%1 Part %2.txt").arg(i % 3 ? "file" : "File").arg((i * 7919) % 40000);
        TListSortInput in;
        in.count = count;
        in.column = column;
        in.asc = asc;
        in.logical = logical;
        in.keepFolderNames = keepFolderNames;
        in.sizeColumn = column == 1;
        in.dateColumn = column == 2;
        // Every eleventh index is a folder. orderClass and isFolder have to agree on that, since
        // the class puts the folders first and the other decides whether keepFolderNames applies.
        in.orderClass = [](int i) { return i % 11 ? 2 : 1; };
        in.isFolder = [](int i) { return i % 11 == 0; };
        in.columnText = [&](int i, int) { return names[i]; };
        in.caption = [&](int i) { return names[i]; };
        // Just 97 dates and 89 sizes are spread over 100000 entries, so about a thousand share
        // each value and the tie rules decide most comparisons.
        in.date = [](int i) { return quint64(i % 97); };
        in.size = [](int i) { return qint64(i % 89); };
        // Answers "equal" throughout, so a comparison through the folder cannot influence the
        // result.
        in.compareShell = [](int, int) { return 0; };
        // The first run leaves textThreads at its default and gives the reference; the second
        // changes nothing but the number of threads.
        const std::vector<int> alone = ListSortOrder(in);
        in.textThreads = 4;
        const std::vector<int> parts = ListSortOrder(in);
        QCOMPARE(parts.size(), size_t(count));
        // Compares the index lists and not the names, so even entries with identical names must
        // come out in the same places from both runs.
        QVERIFY(parts == alone);
    }

    void virtualItemsMixInVirtualLocation()
    {
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        model.PathIsVirtualFolder = true;
        // In an ordinary folder this entry without attributes would come first. Here both are
        // sorted as one class, by name, and a-folder leads.
        model.addItem(record({"b-virtual", true, 0}));
        model.addItem(record({"a-folder", true, FILE_ATTRIBUTE_DIRECTORY}));
        model.SortList(0);
        QCOMPARE(names(model), (QStringList{"a-folder", "b-virtual"}));
    }

    void computerSortsDrivesByColumn()
    {
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        // The location is recognised by its ID list, so setting FullPIDL is enough and nothing has
        // to be listed.
        model.FullPIDL = ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer);
        // Descending applies to the drives although they are folders and SetbSortFolders was not
        // called. In an ordinary folder they would keep their ascending name order.
        model.SetSortOrderAsc(false);
        model.addItem(record({"a-drive", true, FILE_ATTRIBUTE_DIRECTORY, 5}));
        model.addItem(record({"b-drive", true, FILE_ATTRIBUTE_DIRECTORY, 9}));
        model.SortList(0);
        QCOMPARE(names(model), (QStringList{"b-drive", "a-drive"}));
    }

    void sortCompletesOnceAndOnlyWhatTheKeyNeeds()
    {
        FolderListModel model;
        openRoot(model);
        // Listing the folder may already have completed rows, so the counter is set back to see
        // what the sort alone does.
        model.completedRows = 0;
        model.SortList(3); // type: the getter fills the type names it reads
        QCOMPARE(model.completedRows, 0);
        for (PFSItem item : model.List())
            QVERIFY(item->IsUpDir || !item->TypeName.isEmpty());
        model.lazyKeys = false; // a model that completes rows before a sort: each row once
        model.SortList(2);
        QCOMPARE(model.completedRows, model.Count());
        model.SortList(4);
        // The second sort adds nothing to the counter: rows completed for the first one are not
        // completed again.
        QCOMPARE(model.completedRows, model.Count());
        checkInvariants(model, "after sorts");
    }

    void abstractOperationsRaise()
    {
        // The base classes can be constructed, but operations that need a concrete kind of folder
        // raise an error at once. A derived model that forgets one is noticed and does not
        // silently do nothing.
        TCommonFrmLVModel model;
        QVERIFY_THROWS_EXCEPTION(EAbstractError, model.SetPath(QStringLiteral("/"), true));
        QVERIFY_THROWS_EXCEPTION(EAbstractError, model.InitFSItems(0, 1));
        TCommonNonWinFSFrmLVModel archive;
        QVERIFY_THROWS_EXCEPTION(EAbstractError, archive.CloseNonWinFSHandler());
    }

    // ---- a real folder ----

    void listsRealFolder()
    {
        FolderListModel model;
        openRoot(model);
        // "a b.log" comes before "a9.txt", and a9 before a10 by number. .hidden is missing as long
        // as bShowHiddenSystem is off.
        QCOMPARE(names(model), (QStringList{"..", "big", "Sub2", "sub10", "a b.log", "a9.txt", "a10.txt", "b.txt",
                                             "notes.md", "z.log"}));
        // ".." is a record of the list but is not counted as a folder, so the list has ten rows
        // for 3 folders and 6 files.
        QCOMPARE(model.NbrOfFolders, 3);
        QCOMPARE(model.NbrOfFiles, 6);
        QCOMPARE(model.TotFileSize, 800);
        checkInvariants(model, "listed");
        model.bShowHiddenSystem = true;
        // The flag is read while listing, so the folder has to be opened again for it to show.
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        QVERIFY(names(model).contains(".hidden"));
    }

    void listFilterKeepsFoldersAndRemembersPattern()
    {
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        // The pattern alone is not enough, bFilterOnFN switches the filter on; both are set before
        // SetPath, which applies them. *.TXT also takes names in small letters, and the pattern is
        // kept in Filter as it was typed.
        model.FilterAttrs.setFilterFN(QStringLiteral("*.TXT"));
        model.FilterAttrs.bFilterOnFN = true;
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        QCOMPARE(names(model), (QStringList{"..", "big", "Sub2", "sub10", "a9.txt", "a10.txt", "b.txt"}));
        QCOMPARE(model.Filter, QStringLiteral("*.TXT"));
        checkInvariants(model, "filtered");
    }

    void sortKeepsFocusedItem()
    {
        FolderListModel model;
        openRoot(model);
        QVERIFY(model.SetFocusedByFileName("a9.txt"));
        model.SetSortOrderAsc(false);
        model.SortList(2);
        // mid(4) leaves out ".." and the three folders. The sizes run 300, 200, 100, 100, 50, 50,
        // and within each pair the names stay ascending.
        QCOMPARE(names(model).mid(4), (QStringList{"b.txt", "a9.txt", "a10.txt", "notes.md", "a b.log", "z.log"}));
        QCOMPARE(model.GetFSItemFocused()->DisplayName, QStringLiteral("a9.txt"));
        // ".." and three folders take 0 to 3, b.txt takes 4 and a9.txt 5. The focus follows the
        // record and its index is worked out anew after the sort.
        QCOMPARE(model.FocusedIndex, 5);
        checkInvariants(model, "sorted by size");
        model.SortList(4);
        QCOMPARE(model.GetFSItemFocused()->DisplayName, QStringLiteral("a9.txt"));
        checkInvariants(model, "sorted by date");
    }

    void focusRules()
    {
        FolderListModel model;
        openRoot(model);
        QVERIFY(model.SetFocusedByCaption("b.txt"));
        // A name that is not found returns false and also moves the focus: it leaves b.txt and
        // goes to row 0, as the next two checks show.
        QVERIFY(!model.SetFocusedByFileName("missing.txt"));
        QCOMPARE(model.FocusedIndex, 0);
        QVERIFY(model.Items(0)->Focused);
        checkInvariants(model, "missing name");
        // Both ends are refused: Count() is one past the last row, and -1 lies before the first.
        QVERIFY(!model.SetFocusedItem(model.Count(), false));
        QVERIFY(!model.SetFocusedItem(-1, false));
        QVERIFY(model.SetFocusedByFullPath(m_root + "/notes.md"));
        // Moving the focus has to clear the mark in the old record too, or two rows would count as
        // focused.
        QVERIFY(!model.Items(0)->Focused);
        QVERIFY(!model.SetFocusedByCaption("B.TXT")); // exact, case counts
        QVERIFY(model.SetFocusedByPidl(m_rootPIDL.appended(ItemIdList::KindFileSystem, "z.log")));
        QCOMPARE(model.GetFSItemFocused()->DisplayName, QStringLiteral("z.log"));
        QCOMPARE(model.FindLVIndexByFileName("a10.txt"), names(model).indexOf("a10.txt"));
        // A caption that is not found gives the focused index and not -1, so a caller cannot tell
        // from the result alone whether there was a match.
        QCOMPARE(model.FindLVIndexByCaption("nothing"), model.FocusedIndex);
        QCOMPARE(model.GetFSItem(m_rootPIDL.appended(ItemIdList::KindFileSystem, "b.txt"))->DisplayName,
                 QStringLiteral("b.txt"));
        // An index past the end gives a null record and not an error, so callers have to test the
        // result.
        QVERIFY(!model.GetFSItem(model.Count()));
        checkInvariants(model, "focus");
    }

    void selectionRules()
    {
        FolderListModel model;
        openRoot(model);
        // The argument tells whether folders are taken along: false leaves 6 files, true below
        // gives 6 + 3 = 9. ".." is in neither count.
        model.SelectAll(false);
        qint64 items, files, folders, virtuals, sizeFiles, sizeFolders;
        model.InitFSItems(0, model.Count() - 1);
        // Counts afresh from the marks in the records and writes the six results into the
        // arguments, which is why they may be declared without a value.
        model.ReturnSelectionStats(items, files, folders, virtuals, sizeFiles, sizeFolders);
        QCOMPARE(items, 6);
        QCOMPARE(files, 6);
        QCOMPARE(folders, 0);
        QCOMPARE(sizeFiles, 800);
        QCOMPARE(model.NbrOfSelectedItems, 6);
        checkInvariants(model, "select files");
        model.SelectAll(true);
        model.ReturnSelectionStats(items, files, folders, virtuals, sizeFiles, sizeFolders);
        QCOMPARE(items, 9);
        QCOMPARE(folders, 3);
        QCOMPARE(sizeFolders, 0); // folder sizes not computed add nothing
        checkInvariants(model, "select all");
        // All nine entries were selected, so none is left. Turning it round again gives 9 and not
        // 10, because ".." stays out of it.
        model.InvertSelection();
        model.ReturnSelectionStats(items, files, folders, virtuals, sizeFiles, sizeFolders);
        QCOMPARE(items, 0);
        checkInvariants(model, "inverted");
        model.InvertSelection();
        model.ReturnSelectionStats(items, files, folders, virtuals, sizeFiles, sizeFolders);
        QCOMPARE(items, 9);
        model.DeselectAll();

        model.SelectionAttrs.setFilterFN(QStringLiteral("*.log"));
        model.SelectionAttrs.bFilterOnFN = true;
        model.SelectByFilter();
        QStringList selected;
        for (PFSItem item : model.List())
            if (item->Selected)
                selected << item->DisplayName;
        QCOMPARE(selected, (QStringList{"a b.log", "z.log"}));
        // Starts again from nine selected entries, so taking away the two logs leaves 7.
        model.SelectAll(true);
        model.DeselectByFilter();
        model.ReturnSelectionStats(items, files, folders, virtuals, sizeFiles, sizeFolders);
        QCOMPARE(items, 7);
        checkInvariants(model, "by filter");
    }

    void selectByFilterNeverTakesItemsWithoutAttributes()
    {
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        // Both names match *.log, so the difference in the outcome comes from the missing
        // attributes alone.
        model.addItem(record({"virtual.log", false, 0}));
        model.addItem(record({"real.log"}));
        model.SelectionAttrs.setFilterFN(QStringLiteral("*.log"));
        model.SelectionAttrs.bFilterOnFN = true;
        model.SelectByFilter();
        QVERIFY(!model.Items(0)->Selected);
        QVERIFY(model.Items(1)->Selected);
        // Marked by hand, because SelectByFilter would not do it. DeselectByFilter is more
        // generous than its counterpart and takes the mark away again.
        model.Items(0)->Selected = true;
        model.DeselectByFilter(); // folders not included: entries without attributes pass and go
        QVERIFY(!model.Items(0)->Selected);
    }

    void fileColours()
    {
        // The colour settings are global, so they are saved here and put back at the end for the
        // tests that follow.
        const bool savedCustomize = CustomizeColors;
        const QList<TFileColor> savedColours = FileColors;
        CustomizeColors = true;
        // The patterns of one rule may be separated by semicolons or blanks. A name that contains
        // a blank needs quotation marks, otherwise "a b.log" would be read as two patterns.
        FileColors = {{QStringLiteral("*.txt;*.md"), 0x0000FF}, {QStringLiteral("\"a b.log\" x.y"), 0xFF0000}};
        FolderListModel model;
        openRoot(model);
        // Looks the row up by name on each call, so the helper does not depend on the order of the
        // list.
        auto colourOf = [&](const QString &name) { return model.GetItemTextColor(names(model).indexOf(name)); };
        QCOMPARE(model.GetItemTextColor(0), clNone);
        QCOMPARE(colourOf("a9.txt"), 0x0000FF);
        QCOMPARE(colourOf("notes.md"), 0x0000FF);
        QCOMPARE(colourOf("a b.log"), 0xFF0000);
        QCOMPARE(colourOf("z.log"), clNone);
        FileColors = {{QStringLiteral("*"), 0x00FF00}};
        QCOMPARE(colourOf("a9.txt"), 0x0000FF); // kept in the record
        QCOMPARE(colourOf("z.log"), 0x00FF00);  // not found before: asked again
        CustomizeColors = false;
        // A new model is needed because the first one keeps the colours it found in its records.
        // With CustomizeColors off, even the rule for * gives no colour.
        FolderListModel plain;
        openRoot(plain);
        QCOMPARE(plain.GetItemTextColor(names(plain).indexOf("a9.txt")), clNone);
        CustomizeColors = savedCustomize;
        FileColors = savedColours;
    }

    // ---- drag feedback over the empty part of the list ----

    void dragOverListAsksOncePerShiftState()
    {
        FolderListModel model;
        openRoot(model);
        QMimeData data;
        int effect = 0;
        model.DoDragOver(&data, {}, QPoint(5, 5), effect);
        // The extra DropEffectComputed bit marks an answer that was asked for just now. On the
        // next move with the same keys the effect comes without it, and the question counter stays
        // at 1.
        QCOMPARE(effect, int(DROPEFFECT_COPY | DropEffectComputed));
        model.DoDragOver(&data, {}, QPoint(6, 6), effect);
        QCOMPARE(effect, int(DROPEFFECT_COPY));
        QCOMPARE(model.pathEffectQuestions, 1);
        // Another state of the keys can mean another operation, so the remembered answer no longer
        // holds and the folder is asked again.
        model.DoDragOver(&data, ssShift, QPoint(6, 6), effect);
        QCOMPARE(effect, int(DROPEFFECT_MOVE | DropEffectComputed));
        QCOMPARE(model.pathEffectQuestions, 2);
        // Leaving drops the remembered answer, so coming back with the same keys asks a third
        // time.
        model.DoDragLeave();
        model.DoDragOver(&data, ssShift, QPoint(6, 6), effect);
        QCOMPARE(model.pathEffectQuestions, 3);
        QCOMPARE(model.DragOverWichItem(), -1);
    }

    // ---- drops of data without items ----

    void dropOfLinkWritesUrlFile_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expectedName");
        // 20 characters before the filler plus 200 make 220, so the cut at 128 falls inside the
        // run of "p".
        const QString longUrl = "https://example.org/" + QString(200, 'p');
        // The colon, the slash and the question mark each become an underscore, while the blank
        // stays.
        QTest::newRow("title") << "Example: a/b?" << "https://example.org/x" << "Example_ a_b_.url";
        QTest::newRow("empty title: the first 128 characters of the address")
            << "" << longUrl << ReplaceInvalidFileNameChars(longUrl.left(128)) + ".url";
        // ".." would name the parent folder, so the title counts as missing and the address is
        // used. Its colon and two slashes give the three underscores in a row.
        QTest::newRow("dot-dot title") << ".." << "https://example.org/" << "https___example.org_.url";
        QTest::newRow("address outside ASCII") << "caf\u00e9" << "https://example.org/caf\u00e9?q=\u00e9 x"
                                               << "caf\u00e9.url";
    }

    void dropOfLinkWritesUrlFile()
    {
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, expectedName);
        // Each row gets a folder of its own, so files from other rows cannot cause a numbered
        // name.
        const QString target = m_dir.path() + "/drop-" + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(target));
        PIDL targetPIDL;
        QCOMPARE(ShellFolder::pidlOfPath(target, targetPIDL), S_OK);
        QMimeData data;
        const QString moz = url + "\n" + title;
        // This format carries the address and the title as UTF-16 text with a line break between
        // them. The length is in bytes, two for each unit, and no closing zero is added.
        data.setData("text/x-moz-url", QByteArray(reinterpret_cast<const char *>(moz.utf16()), moz.size() * 2));
        data.setUrls({QUrl(url)});
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        const QStringList written = model.DoDropDataNoPIDL(&data, targetPIDL);
        QCOMPARE(written, QStringList{target + "/" + expectedName});
        // The address is written in its encoded form, so the file stays plain ASCII even for the
        // row with accents, while the title keeps them in the file name.
        QCOMPARE(readFile(written.first()), "[InternetShortcut]\r\nURL=" + QUrl(url).toEncoded() + "\r\n");
        // The same drop again never replaces the first file.
        const QStringList again = model.DoDropDataNoPIDL(&data, targetPIDL);
        QCOMPARE(again.size(), 1);
        QVERIFY(again.first() != written.first());
        // The number goes before the extension, so the second file is still recognised as a link.
        QVERIFY(again.first().endsWith(" (2).url"));
        QCOMPARE(readFile(written.first()), "[InternetShortcut]\r\nURL=" + QUrl(url).toEncoded() + "\r\n");
    }

    void droppedNamesFitAndStayNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected"); // empty: nothing usable
        // "." and ".." name folders and a blank title names nothing. The result is empty for all
        // three, which leaves the choice of another name to the caller.
        QTest::newRow("dot") << "." << "";
        QTest::newRow("dot-dot") << ".." << "";
        QTest::newRow("blank") << "   " << "";
        // With the slashes replaced, the dots are ordinary characters within one name and no
        // longer lead out of the folder.
        QTest::newRow("slashes") << "../../etc/passwd" << ".._.._etc_passwd";
        QTest::newRow("newline") << "a\nb" << "a_b";
        QTest::newRow("plain") << "name" << "name";
    }

    void droppedNamesFitAndStayNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(TCommonFrmLVModel::DroppedBaseName(title, ".url"), expected);
    }

    void droppedLongNamesCutBetweenCharacters()
    {
        // One character of three bytes in UTF-8, one of four and one of a single byte. The limit
        // is counted in bytes, so each allows a different number of characters.
        for (const QString &unit : {QString::fromUtf8("\xe6\xbc\xa2"), QString::fromUtf8("\xf0\x9f\x98\x80"), QString("a")}) {
            const QString base = TCommonFrmLVModel::DroppedBaseName(unit.repeated(300), ".url");
            // The longest ending, " (99999).url", takes 12 bytes, which leaves 243 of the 255 for
            // the base. That is 81 characters of three bytes, or 60 of four bytes with 3 bytes
            // unused. The lower bound of 240 below makes sure the name is not cut much shorter
            // than needed.
            const QByteArray bytes = fileNameToBytes(base + " (99999).url");
            QVERIFY(bytes.size() <= 255);
            QVERIFY(bytes.size() > 240);
            QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes); // no character cut in two
            // Must be a whole number of repeats. The emoji takes two UTF-16 units, so a cut
            // between them would show here as well.
            QCOMPARE(base, unit.repeated(base.size() / unit.size()));
        }
    }

    void dropOfContentWritesTemporaryName()
    {
        const QString target = m_dir.path() + "/drop-content";
        QVERIFY(QDir().mkpath(target));
        PIDL targetPIDL;
        QCOMPARE(ShellFolder::pidlOfPath(target, targetPIDL), S_OK);
        QMimeData data;
        data.setText("ignored text");
        // The length is given explicitly so that the array holds these 10 bytes and nothing else.
        // The text set above is offered along with the image and must not be what is written.
        data.setData("image/png", QByteArray("\x89PNG-bytes", 10));
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        const QStringList written = model.DoDropDataNoPIDL(&data, targetPIDL);
        QCOMPARE(written.size(), 1);
        QVERIFY(written.first().startsWith(target + "/QB_"));
        QCOMPARE(readFile(written.first()), QByteArray("\x89PNG-bytes", 10));
        // The folder holds exactly the file that was returned, so no second file with the text and
        // no temporary one is left. The + 1 skips the slash after the folder.
        QCOMPARE(onlyEntry(target), written.first().mid(target.size() + 1));
    }

    void dropThatCannotBeWrittenTellsTheUser()
    {
        // Files cannot be created in /proc whoever runs the test, while a folder with its write
        // permission removed would still let root write.
        PIDL proc;
        QCOMPARE(ShellFolder::pidlOfPath("/proc", proc), S_OK);
        QMimeData data;
        data.setUrls({QUrl("https://example.org/")});
        QString shown;
        // Answers the modal message box in place of a user, as the test would otherwise wait for
        // someone to close it. The text is kept so that the checks can tell whether a message
        // came.
        ScopedModalDialogRunner runner([&](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                shown = box->text();
            return int(QDialog::Accepted);
        });
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        QVERIFY(model.DoDropDataNoPIDL(&data, proc).isEmpty());
        QVERIFY(!shown.isEmpty());
        // Emptied before each further case, so an old message cannot stand in for a missing one.
        shown.clear();
        QVERIFY(model.DoDropDataNoPIDL(&data, ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash)).isEmpty());
        QVERIFY(!shown.isEmpty()); // not a folder on disk
        shown.clear();
        QVERIFY(model.DoDropDataNoPIDL(nullptr, proc).isEmpty());
        QMimeData nothing;
        nothing.setText("only text");
        QVERIFY(model.DoDropDataNoPIDL(&nothing, m_rootPIDL).isEmpty());
        QVERIFY(shown.isEmpty()); // nothing to write: nothing to tell
    }

    // ---- drag data ----

    void dragDataRoundTrip()
    {
        // One byte of this name is not valid UTF-8. It has to survive both in the ID list and in
        // the address, where it is written as %FF.
        const QString weird = fileNameFromBytes(QByteArray("odd\xff name", 9));
        const TIDListArray pidls = {m_rootPIDL.appended(ItemIdList::KindFileSystem, "b.txt"),
                                    m_rootPIDL.appended(ItemIdList::KindFileSystem, fileNameToBytes(weird))};
        QMimeData data;
        SetDragDataOfItems(data, pidls, {m_root + "/b.txt", m_root + "/" + weird});
        // The ID lists have to come back equal and in the same order.
        QCOMPARE(DragDataPIDLs(data), pidls);
        QCOMPARE(data.urls().size(), 2);
        QCOMPARE(data.urls().first().toLocalFile(), m_root + "/b.txt");
        QVERIFY(data.urls().last().toEncoded().endsWith("/odd%FF%20name"));
        QVERIFY(data.hasFormat("text/x-moz-url"));
        QByteArray damaged = data.data(PIDLListMimeType);
        // Without its last byte the data is incomplete. The whole list is refused, and the first
        // item is not returned on its own although its bytes are all there.
        damaged.chop(1);
        QMimeData bad;
        bad.setData(PIDLListMimeType, damaged);
        QVERIFY(DragDataPIDLs(bad).isEmpty());
        // Four bytes with no items behind them must give an empty list as well.
        bad.setData(PIDLListMimeType, QByteArray("\xff\xff\xff\x7f", 4));
        QVERIFY(DragDataPIDLs(bad).isEmpty());
    }

    void alternativeViewFollowsTheModel()
    {
        RecordingAltView alt;
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        model.SetAlternativeView(&alt);
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        QCOMPARE(alt.CurrentSource, &model);
        // The view gets the same records as the model, not copies, so it must let go of them when
        // the model clears its list.
        QCOMPARE(alt.items, model.List());
        QVERIFY(alt.calls.contains("begin") && alt.calls.contains("end"));
        alt.calls.clear();
        model.SetFocusedItem(3, true);
        // Setting the mark in the record sends no message by itself. The view hears of it through
        // ReturnSelectionStats below, which goes through the records.
        model.Items(2)->Selected = true;
        qint64 a, b, c, d, e, f;
        model.ReturnSelectionStats(a, b, c, d, e, f);
        model.NotifyThumbGenerated(model.Items(4));
        model.NotifyIconGenerated(model.Items(5));
        // Compares the complete list, so an additional message would fail the test just as a
        // missing one.
        QCOMPARE(alt.calls, (QStringList{"focus 3", "selected 2", "thumb " + model.Items(4)->DisplayName,
                                         "icon " + model.Items(5)->DisplayName}));
        // A view showing another model hears nothing from this one.
        FolderListModel other;
        // CurrentSource says which model the view is showing, and the model compares it with
        // itself before each call. A view can thus move on to another model without being
        // disturbed by the old one, not even when that one is cleared.
        alt.CurrentSource = &other;
        alt.calls.clear();
        model.SetFocusedItem(2, false);
        model.NotifyThumbGenerated(model.Items(4));
        model.ClearFSItems();
        QVERIFY(alt.calls.isEmpty());
        alt.CurrentSource = &model;
        // The list was emptied while the view belonged to another model, so it is filled again
        // before clearing is tried with the view attached.
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        alt.calls.clear();
        model.ClearFSItems();
        QCOMPARE(alt.calls, QStringList{"clear"});
        QVERIFY(alt.items.isEmpty());
    }

    void folderColumnsSortThroughTheFolder()
    {
        const QString data = m_dir.path() + "/xdg-data";
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        // The trash of the home folder lies below this folder, so the test works on a trash of its
        // own and not on that of the user.
        qputenv("XDG_DATA_HOME", fileNameToBytes(data));
        const QString trash = data + "/Trash";
        // By date the order is t1, t2, t0, which differs from the order of the names.
        const char *dates[] = {"2024-01-03T00:00:00", "2024-01-01T00:00:00", "2024-01-02T00:00:00"};
        for (int i = 0; i < 3; ++i) {
            const QString name = QString("t%1.txt").arg(i);
            // A trashed item consists of two files with the same base name: the data in files and,
            // in info, a description with the old path and the date of deletion.
            writeFile(trash + "/files/" + name, QByteArray(i + 1, 'x'));
            writeFile(trash + "/info/" + name + ".trashinfo",
                      "[Trash Info]\nPath=/x/" + name.toLatin1() + "\nDeletionDate=" + dates[i] + "\n");
        }
        FolderListModel model;
        model.InitFS(nullptr, nullptr);
        model.shellColumns = true;
        QVERIFY(model.SetPath(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash), PIDL(), 0));
        QStringList ours;
        // The virtual folder may also show trash from other places, so the entries are narrowed to
        // those of the test before they are compared.
        for (PFSItem item : model.List())
            if (item->FullPath().startsWith(trash))
                ours << item->DisplayName;
        QCOMPARE(ours, (QStringList{"t0.txt", "t1.txt", "t2.txt"}));
        model.SortList(2); // date deleted
        ours.clear();
        for (PFSItem item : model.List())
            if (item->FullPath().startsWith(trash))
                ours << item->DisplayName;
        QCOMPARE(ours, (QStringList{"t1.txt", "t2.txt", "t0.txt"}));
        checkInvariants(model, "trash by date deleted");

        // The header reads the folder's own columns and texts through the model's wiring.
        TfrmLVSyncsManager views;
        TQBColumnHeader &header = *views.QBColumnHeaders();
        IShellFolder trashFolder = ShellFolder::bind(model.FullPIDL);
        QCOMPARE(header.GetColumnsTitles(trashFolder, model.FullPIDL), 5);
        PFSItem first = model.GetFSItem(names(model).indexOf("t1.txt"));
        QCOMPARE(header.GetColumnDetails(trashFolder, first->ID(), first->FullID(), *first), 0);
        // The first extra column is the folder the item came from, without its name:
        // Path=/x/t1.txt gives "/x".
        QCOMPARE(first->ExtrasOrNone().VirtColDetails.value(1), QStringLiteral("/x"));
        // An ordinary folder brings no columns of its own and answers -1, which tells the header
        // to use the usual ones.
        QCOMPARE(header.GetColumnsTitles(ShellFolder::bind(m_rootPIDL), m_rootPIDL), -1);
        qputenv("XDG_DATA_HOME", savedData);
    }

    void upDirPictures()
    {
        FolderListModel model;
        const int savedSize = ThumbnailSize;
        ThumbnailSize = 32;
        // Without the pictures: the icon theme's arrow (the thumbnail view draws it large), until
        // pictures come.
        model.SetUpDirIcons(m_dir.path() + "/missing16.png", m_dir.path() + "/missing256.png");
        // The pictures are kept globally and are taken once, so this part holds as long as nothing
        // has loaded them earlier in the same run.
        QVERIFY(UpDirIconIndex >= 0);
        QVERIFY(!UpDirIconLoaded);
        QVERIFY(!UpDirThumbnail().HasBitmap());
        const int themeIndex = UpDirIconIndex;
        // Larger than the thumbnail size of 32, so the check of the width shows that the picture
        // was scaled down.
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const QString png = m_dir.path() + "/up.png";
        QVERIFY(picture.save(png));
        model.SetUpDirIcons(png, png);
        QVERIFY(UpDirIconLoaded);
        QVERIFY(UpDirIconIndex >= 0 && UpDirIconIndex != themeIndex);
        QVERIFY(UpDirThumbnail().HasBitmap());
        QVERIFY(UpDirThumbnail().Bitmap.width() <= 32);
        const int index = UpDirIconIndex;
        model.SetUpDirIcons(m_dir.path() + "/missing16.png", QString());
        QCOMPARE(UpDirIconIndex, index); // taken once, then kept
        ThumbnailSize = savedSize;
    }

    // ---- with the pane's views ----

    void modelDrivesItsViews()
    {
        TfrmLVSyncsManager views;
        views.resize(600, 400);
        views.SetViewMode(vmReport);
        views.show();
        FolderListModel model;
        // The views are connected before InitFS receives them, so they are ready when SetPath
        // fills the list.
        model.wireViews(views);
        model.InitFS(&views, nullptr);
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        QCOMPARE(views.ItemsCount(), model.Count());
        QVERIFY(model.SetFocusedByFileName("b.txt"));
        QCOMPARE(views.FocusedItemIndex(), names(model).indexOf("b.txt"));
        views.QBColumnHeaders()->InsertDefaultColumnHeaders();
        // The two images differ in index, one for each direction. The decoration below must then
        // appear on the sorted column 2 and be absent from column 0.
        model.SetImageSortAscIdx(0);
        model.SetImageSortDescIdx(3);
        model.SetSortOrderAsc(false);
        model.SortList(2);
        // The sort moves b.txt to another row, and the view has to follow with its own focus and
        // not stay at the old row number.
        QCOMPARE(views.FocusedItemIndex(), names(model).indexOf("b.txt"));
        QAbstractItemModel *table = views.CurrentListView()->model();
        QVERIFY(!table->headerData(2, Qt::Horizontal, Qt::DecorationRole).isNull());
        QVERIFY(table->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
        QCOMPARE(model.GetFSItemFocused()->DisplayName, QStringLiteral("b.txt"));
        checkInvariants(model, "sorted with views");
        // Each mode may be shown by another view. Number of rows and focus have to be carried over
        // on each change, and the last step returns to the mode at the start.
        for (TLVViewMode mode : {vmReportLarge, vmIcon, vmList, vmThumbs, vmReport}) {
            views.SetViewMode(mode);
            QCOMPARE(views.ItemsCount(), model.Count());
            QCOMPARE(views.FocusedItemIndex(), names(model).indexOf("b.txt"));
        }
        QVERIFY(!model.SetFocusedItem(views.ItemsCount(), true));
    }

    void dragOverRowsAsksOncePerRowAndKeys()
    {
        TfrmLVSyncsManager views;
        views.resize(600, 400);
        views.SetViewMode(vmReport);
        views.show();
        FolderListModel model;
        model.wireViews(views);
        model.InitFS(&views, nullptr);
        QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        const int folderRow = names(model).indexOf("big");
        const int fileRow = names(model).indexOf("b.txt");
        // Takes positions from the laid out view, so the test does not depend on row heights or
        // fonts. The check with GetItemAt makes sure that the point really hits the row.
        const QPoint overFolder = views.GetDisplayRect(folderRow).center();
        const QPoint overFile = views.GetDisplayRect(fileRow).center();
        QCOMPARE(views.GetItemAt(overFolder.x(), overFolder.y()), folderRow);
        QMimeData data;
        int effect = 0;
        model.DoDragOver(&data, {}, overFolder, effect);
        QCOMPARE(effect, int(DROPEFFECT_COPY | DropEffectComputed));
        QVERIFY(model.Items(folderRow)->Bolded);
        QCOMPARE(model.DragOverWichItem(), folderRow);
        // One pixel further is still the same row, so the remembered answer is used and the
        // counter stays at 1.
        model.DoDragOver(&data, {}, overFolder + QPoint(1, 0), effect);
        QCOMPARE(effect, int(DROPEFFECT_COPY));
        QCOMPARE(model.itemEffectQuestions, 1);
        model.DoDragOver(&data, ssShift, overFolder, effect);
        QCOMPARE(effect, int(DROPEFFECT_MOVE | DropEffectComputed));
        QCOMPARE(model.itemEffectQuestions, 2);
        model.DoDragOver(&data, ssShift, overFile, effect);
        // A file takes no drop, so just the bit for a new answer is left and no operation. The
        // highlight of the folder row goes at the same time, and the file row gets none.
        QCOMPARE(effect, int(DropEffectComputed));
        QVERIFY(!model.Items(folderRow)->Bolded);
        QVERIFY(!model.Items(fileRow)->Bolded);
        checkInvariants(model, "dragging");
        model.DoDragLeave();
        QCOMPARE(model.DragOverWichItem(), -1);
        // The answer is remembered in the record itself. Leaving sets it back to -1, so the next
        // drag over this row asks again.
        QCOMPARE(model.Items(fileRow)->ExtrasOrNone().LastDropEffect, -1);
        checkInvariants(model, "drag left");
    }

    void viewsThatGoFirstAreForgotten()
    {
        FolderListModel model;
        {
            auto views = std::make_unique<TfrmLVSyncsManager>();
            // Both views are destroyed at the end of this block while the model lives on, which is
            // the case under test. The model has to notice and drop its pointers.
            RecordingAltView alt;
            model.InitFS(views.get(), nullptr);
            model.SetAlternativeView(&alt);
            QVERIFY(model.SetPath(m_rootPIDL, PIDL(), 0));
        }
        QVERIFY(!model.LVSync);
        QVERIFY(!model.AlternativeView());
        QVERIFY(model.SetFocusedItem(2, true)); // no view left to ask
        model.NotifyIconGenerated(model.Items(2));
        model.SortList(2);
        checkInvariants(model, "views gone");
        RecordingAltView alt;
        {
            // Now the other way round: the model goes first. It has to detach itself and take its
            // records out of the view, as the view would otherwise point to deleted records.
            FolderListModel shortLived;
            shortLived.InitFS(nullptr, nullptr);
            shortLived.SetAlternativeView(&alt);
            QVERIFY(shortLived.SetPath(m_rootPIDL, PIDL(), 0));
            QCOMPARE(alt.CurrentSource, &shortLived);
        }
        QVERIFY(!alt.CurrentSource);
        QVERIFY(alt.items.isEmpty());
    }

    void clearingForgetsRecords()
    {
        FolderListModel model;
        openRoot(model);
        int effect = 0;
        // The highlight points into the list, so it must be reset when the records are deleted.
        model.BoldedListItem = model.Items(1);
        model.ClearFSItems();
        QCOMPARE(model.Count(), 0);
        QVERIFY(!model.BoldedListItem);
        QMimeData data;
        // A drag over the empty list has neither a row nor a remembered highlight to work with and
        // must still get through.
        model.DoDragOver(&data, {}, QPoint(), effect);
        QVERIFY(!model.GetFSItemFocused());
    }
};

// Unlike the guiless variant, this starts a full application object, which the views, icons and
// message boxes in these tests need.
QTEST_MAIN(tst_uBaseFrmLVModel)
#include "tst_uBaseFrmLVModel.moc"
