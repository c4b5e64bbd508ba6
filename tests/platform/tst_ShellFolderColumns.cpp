// SPDX-License-Identifier: GPL-3.0-or-later
// The detail columns of Trash and Computer, and folders without their own, over a temporary
// Trash of known records and the real mount table.
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/TestFiles.h"
#include "tests/helpers/HangFsMount.h"

#include <QtTest>

using namespace qb;

using qbtest::writeFile;

namespace {

// A trashed file with a record of its own making.
void trashRecord(const QString &trashDir, const QString &name, const QByteArray &content, const QString &originalPath,
                 const QString &deletionDate)
{
    // Each trashed item is a pair: the data in files/ and a record of the same name plus
    // ".trashinfo" in info/.
    writeFile(trashDir + "/files/" + name, content);
    // The path is percent-encoded from its bytes, with '/' left as it is. The date has no time
    // zone and is read as local time.
    writeFile(trashDir + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=" + QFile::encodeName(originalPath).toPercentEncoding("/")
                  + "\nDeletionDate=" + deletionDate.toLatin1() + "\n");
}

// Linux keeps one folder per thread in /proc/self/task, so this counts the threads of the whole
// process, the main one included.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A null PIDL asks for a column's heading instead of a cell. The number of columns is found by
// asking until a call fails, so a folder that accepted every index would keep this loop going for
// ever.
QStringList titles(const IShellFolder &folder)
{
    QStringList result;
    SHELLDETAILS d;
    for (int i = 0; SUCCEEDED(folder->getDetailsOf(PIDL(), i, d)); ++i)
        result << d.str;
    return result;
}

} // namespace

// initTestCase fills a private Trash and keeps each item's ID in m_trashed, from which the Trash
// tests take their cells and comparisons. The Computer tests use the mount table of the machine
// instead, so they compare sizes with nothing fixed.
class tst_ShellFolderColumns : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QMap<QString, PIDL> m_trashed; // by original name

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the Trash is first asked for its place, so that the records go into the
        // temporary folder and not into the user's own Trash.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/data"));
        const QString trash = Trash::homeTrashDir();
        trashRecord(trash, "b.txt", "12345", "/srv/docs/b.txt", "2024-03-01T10:00:00");
        trashRecord(trash, "a.txt", QByteArray(2000, 'x'), "/home/u/a.txt", "2024-05-01T10:00:00");
        trashRecord(trash, "c.txt", "", "/c.txt", "2023-01-01T10:00:00");
        // A trashed folder, made by hand because trashRecord writes files. Its original path has
        // no character that needs encoding.
        QVERIFY(QDir().mkpath(trash + "/files/dir"));
        writeFile(trash + "/info/dir.trashinfo", "[Trash Info]\nPath=/tmp/dir\nDeletionDate=2022-01-01T00:00:00\n");

        IShellFolder folder = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash));
        QVERIFY(folder);
        QList<ShellEnumItem> items;
        QCOMPARE(folder->enumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items), S_OK);
        for (const ShellEnumItem &i : items) {
            // The ID of a trashed item holds its full path. The Trash may also list items from
            // other volumes, and this prefix keeps them out of the map and out of the count of
            // four below.
            if (i.childId.lastItem().name.startsWith(QFile::encodeName(trash)))
                m_trashed.insert(i.findData.cFileName, i.childId);
        }
        QCOMPARE(m_trashed.size(), 4);
    }

    // Checks the five columns by index, so the headings and the types must stay in the same order.
    // Index 5 is one past the end and must be refused, which is also what ends the loop in titles.
    void trashColumnsTitlesAndStates()
    {
        IShellFolder trash = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash));
        QCOMPARE(titles(trash), (QStringList{"Name", "Original location", "Date deleted", "Size", "Type"}));
        const quint32 types[] = {SHCOLSTATE_TYPE_STR, SHCOLSTATE_TYPE_STR, SHCOLSTATE_TYPE_DATE, SHCOLSTATE_TYPE_INT,
                                 SHCOLSTATE_TYPE_STR};
        for (int i = 0; i < 5; ++i) {
            quint32 state = 0;
            QCOMPARE(trash->getDefaultColumnState(i, state), S_OK);
            QCOMPARE(state & SHCOLSTATE_TYPEMASK, types[i]);
            QVERIFY(state & SHCOLSTATE_ONBYDEFAULT);
        }
        quint32 state = 0;
        QCOMPARE(trash->getDefaultColumnState(5, state), E_INVALIDARG);
        SHELLDETAILS d;
        QCOMPARE(trash->getDetailsOf(PIDL(), 3, d), S_OK);
        QCOMPARE(d.fmt, LVCFMT_RIGHT);
    }

    void trashTexts()
    {
        IShellFolder trash = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash));
        // A failed call gives "<failed>", since an empty text is a valid answer for a folder's
        // size. A name missing from the map would give a null PIDL and so ask for the heading.
        auto text = [&](const QString &name, int column) {
            SHELLDETAILS d;
            return SUCCEEDED(trash->getDetailsOf(m_trashed.value(name), column, d)) ? d.str : QStringLiteral("<failed>");
        };
        QCOMPARE(text("b.txt", 0), QStringLiteral("b.txt"));
        QCOMPARE(text("b.txt", 1), QStringLiteral("/srv/docs"));
        // The column shows the folder an item came from, without the item's name. For an item
        // directly in the root that is "/", not an empty text.
        QCOMPARE(text("c.txt", 1), QStringLiteral("/"));
        QCOMPARE(text("b.txt", 2), QLocale::system().toString(QDateTime(QDate(2024, 3, 1), QTime(10, 0)), QLocale::ShortFormat));
        // The traditional format divides by 1024: 2000 / 1024 is about 1.95, shown as 2.0 with one
        // decimal. The expected text uses the system locale, as the cell does.
        QCOMPARE(text("a.txt", 3), QLocale::system().formattedDataSize(2000, 1, QLocale::DataSizeTraditionalFormat));
        QCOMPARE(text("dir", 3), QString()); // a folder's size is not computed
        // Each line holds a size, a time and a folder's name. The first line belongs to another
        // name, so taking its 12 would show a lookup that ignores names. The file appears after
        // the same folder already gave an empty size, so that answer must not be kept.
        writeFile(Trash::homeTrashDir() + "/directorysizes", "12 1700000000 other\n4096 1700000000 dir\n");
        QCOMPARE(text("dir", 3), QLocale::system().formattedDataSize(4096, 1, QLocale::DataSizeTraditionalFormat));
        // Removed again because the size order in trashOrdersByEachColumn expects "dir" to have no
        // known size.
        QFile::remove(Trash::homeTrashDir() + "/directorysizes");
        QVERIFY(!text("a.txt", 4).isEmpty());
    }

    // The rows follow from the records. The locations are "/", "/home/u", "/srv/docs" and "/tmp";
    // the dates run from 2022 for "dir" to May 2024 for "a.txt"; the sizes are unknown, 0, 5 and
    // 2000 bytes, with unknown first.
    void trashOrdersByEachColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("name") << 0 << QStringList{"a.txt", "b.txt", "c.txt", "dir"};
        QTest::newRow("original location") << 1 << QStringList{"c.txt", "a.txt", "b.txt", "dir"};
        QTest::newRow("date deleted") << 2 << QStringList{"dir", "c.txt", "b.txt", "a.txt"};
        QTest::newRow("size") << 3 << QStringList{"dir", "c.txt", "b.txt", "a.txt"};
    }

    void trashOrdersByEachColumn()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        IShellFolder trash = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Trash));
        QStringList names = m_trashed.keys();
        // compareIDs returns its order packed in an HRESULT, and compareIDsResult unpacks it to
        // -1, 0 or 1. The sort needs a strict "less than", so equal items must give false.
        std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
            return compareIDsResult(trash->compareIDs(column, m_trashed[a], m_trashed[b])) < 0;
        });
        QCOMPARE(names, ascending);
        QCOMPARE(compareIDsResult(trash->compareIDs(column, m_trashed["a.txt"], m_trashed["a.txt"])), 0);
        // Sorting only uses results below zero, so the opposite direction is checked on its own.
        QCOMPARE(compareIDsResult(trash->compareIDs(column, m_trashed[ascending.last()], m_trashed[ascending.first()])), 1);
    }

    // Uses the root volume, which every Linux system has. Its sizes differ between machines, so
    // the cell only has to hold some text, while the file system is compared with what mountOf
    // reads.
    void computerColumns()
    {
        IShellFolder computer = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer));
        QCOMPARE(titles(computer), (QStringList{"Name", "Type", "Total size", "Free space", "File system"}));
        const PIDL root = ItemIdList::ofItem(ItemIdList::KindVolume, "/");
        SHELLDETAILS d;
        QCOMPARE(computer->getDetailsOf(root, 1, d), S_OK);
        QCOMPARE(d.str, computer->typeNameOf(root));
        QCOMPARE(computer->getDetailsOf(root, 2, d), S_OK);
        QVERIFY(!d.str.isEmpty());
        QCOMPARE(d.fmt, LVCFMT_RIGHT);
        QCOMPARE(computer->getDetailsOf(root, 4, d), S_OK);
        QCOMPARE(d.str, mountOf("/").fsType);
        QCOMPARE(compareIDsResult(computer->compareIDs(2, root, root)), 0);
        QCOMPARE(computer->getDetailsOf(root, 5, d), E_INVALIDARG);
    }

    // A volume whose file system never answers (a dead network mount): its sizes stay empty, no
    // cell or comparison waits until it answers, and it holds one reading thread, not one per cell.
    void computerSizesOfVolumeThatDoesNotAnswer()
    {
        QTemporaryDir dir;
        const QString point = dir.filePath(QStringLiteral("dead"));
        QVERIFY(QDir().mkdir(point));
        qbtest::HangFsMount dead;
        // Only a cell held on the mount waits for the watchdog, which the end checks.
        if (const QString refused = dead.mount(point, 30000); !refused.isEmpty())
            QSKIP(qPrintable(refused));
        IShellFolder computer = ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Computer));
        const PIDL volume = ItemIdList::ofItem(ItemIdList::KindVolume, fileNameToBytes(point));
        const PIDL root = ItemIdList::ofItem(ItemIdList::KindVolume, "/");
        // Counted after the mount is up, so that threads started for the mount itself are not
        // charged to the cells.
        const int threadsBefore = threadCount();
        // Ten rounds over two columns ask for 20 cells of the dead volume and make 20 comparisons
        // with it. A thread for each would go far past the limit of one checked below.
        for (int i = 0; i < 10; ++i) {
            SHELLDETAILS d;
            for (int column : {2, 3}) {
                QCOMPARE(computer->getDetailsOf(volume, column, d), S_OK);
                QCOMPARE(d.str, QString());
                QCOMPARE(computer->getDetailsOf(root, column, d), S_OK);
                // The root volume must still show its sizes while the reading of the dead one
                // hangs.
                QVERIFY(!d.str.isEmpty());
                // Unknown sizes order before known ones.
                QCOMPARE(compareIDsResult(computer->compareIDs(column, volume, root)), -1);
            }
        }
        // Readings of volumes that do answer may still be finishing, so the count is polled. The
        // one extra thread allowed is the reading held by the dead mount.
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore + 1, 10000); // the other readings end
        // If a cell had waited on the mount, only the watchdog could have let it go on, so a
        // watchdog that never fired shows that none did.
        QVERIFY(!dead.watchdogFired());
        dead.unmount();
    }

    // A plain folder, the desktop and the network refuse even column 0 with E_NOTIMPL. That tells
    // a folder without columns of its own from a bad index, which gives E_INVALIDARG.
    void otherFoldersHaveNoColumns()
    {
        PIDL pidl;
        QCOMPARE(ShellFolder::pidlOfPath(m_dir.path(), pidl), S_OK);
        for (const IShellFolder &folder : {ShellFolder::bind(pidl), ShellFolder::desktop(),
                                           ShellFolder::bind(ShellFolder::virtualFolderPIDL(ShellFolder::Place::Network))}) {
            SHELLDETAILS d;
            QCOMPARE(folder->getDetailsOf(PIDL(), 0, d), E_NOTIMPL);
            quint32 state = 0;
            QCOMPARE(folder->getDefaultColumnState(0, state), E_NOTIMPL);
        }
        // Names still order in a plain folder, digits as numbers.
        IShellFolder folder = ShellFolder::bind(pidl);
        // Neither file exists; the order comes from the names in the IDs. Compared by character,
        // "File10" would come first, as 'F' sorts before 'f' and '1' before '2'. The -1 therefore
        // needs both case ignored and 2 < 10 read as numbers.
        const PIDL n2 = ItemIdList::ofItem(ItemIdList::KindFileSystem, "file2");
        const PIDL n10 = ItemIdList::ofItem(ItemIdList::KindFileSystem, "File10");
        QCOMPARE(compareIDsResult(folder->compareIDs(0, n2, n10)), -1);
        // Without columns of its own, a folder orders by name alone, so any column after 0 is a
        // bad argument.
        QCOMPARE(folder->compareIDs(1, n2, n10), E_INVALIDARG);
    }
};

QTEST_GUILESS_MAIN(tst_ShellFolderColumns)
#include "tst_ShellFolderColumns.moc"
