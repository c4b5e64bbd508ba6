// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash in a temporary XDG_DATA_HOME: records, listing, restore, delete, empty.
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"
#include "tests/UserNames.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

using qbtest::readFile;
using qbtest::writeFile;

namespace {

// Drives the Trash on real files: a test writes items below m_items, moves them to the Trash and
// compares the moved files, their records and the listing with what it expects. XDG_DATA_HOME
// points into a temporary folder, so the home Trash used here is not the user's. init empties both
// places before each test, which lets a test count entries from zero. homeEntries lists anew at
// each call and passes an empty top folder, which stands for the home Trash, whose records hold
// absolute paths.
QList<TrashEntry> homeEntries()
{
    return Trash::listDir(Trash::homeTrashDir(), {});
}

} // namespace

class tst_Trash : public QObject
{
    Q_OBJECT
private:
    // Holds the items as well as the data folder, so both lie on one file system and trashed items
    // go to the home Trash. It is removed with the test object.
    QTemporaryDir m_dir;
    QString m_items;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString data = m_dir.path() + "/data";
        // Has to come before homeTrashDir() is asked: the folder that call names is deleted with
        // all its content a few lines below, and without the variable it would be the user's own
        // Trash.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QDir(m_dir.path()).mkpath("data");
        m_items = m_dir.path() + "/items";
        QDir(m_items).removeRecursively();
        // The Trash folder is not made again here, so the first moveToTrash of a test also has to
        // create it.
        QDir(Trash::homeTrashDir()).removeRecursively();
        QVERIFY(QDir().mkpath(m_items));
    }

    void moveWritesRecordAndListsIt()
    {
        // The space, the percent sign and the hash must be encoded in the record, yet stay as they
        // are in the name under files.
        const QString path = m_items + "/a b%#.txt";
        writeFile(path, "x");
        QString trashed;
        QCOMPARE(Trash::moveToTrash(path, &trashed), S_OK);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(trashed, Trash::homeTrashDir() + "/files/a b%#.txt");
        const QByteArray info = readFile(Trash::homeTrashDir() + "/info/a b%#.txt.trashinfo");
        QVERIFY(info.startsWith("[Trash Info]\nPath="));
        // The slashes are left out of the encoding, so the path stays split into its parts, while
        // "a b%#.txt" becomes "a%20b%25%23.txt".
        QVERIFY(info.contains("Path=" + QFile::encodeName(m_items).toPercentEncoding("/") + "/a%20b%25%23.txt\n"));
        // Compares the day alone; the "T" shows that a time follows, and the listing's date is
        // held against the clock below with a minute's leeway.
        QVERIFY(info.contains("DeletionDate=" + QDate::currentDate().toString(Qt::ISODate).toLatin1() + "T"));
        const QList<TrashEntry> list = homeEntries();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].originalPath, path);
        QCOMPARE(list[0].originalName(), QStringLiteral("a b%#.txt"));
        QVERIFY(list[0].deletionDate.isValid());
        QVERIFY(qAbs(list[0].deletionDate.secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(!Trash::isEmpty());
        QVERIFY(!Trash::homeIsEmpty());
    }

    void sameNameTwiceGetsNumbered()
    {
        writeFile(m_items + "/n.txt", "1");
        QCOMPARE(Trash::moveToTrash(m_items + "/n.txt"), S_OK);
        writeFile(m_items + "/n.txt", "2");
        QString second;
        QCOMPARE(Trash::moveToTrash(m_items + "/n.txt", &second), S_OK);
        // The number goes before the extension: the second n.txt is stored as "n (2).txt", while
        // both records keep the same original path.
        QCOMPARE(second, Trash::homeTrashDir() + "/files/n (2).txt");
        QCOMPARE(homeEntries().size(), 2);
        for (const TrashEntry &e : homeEntries())
            QCOMPARE(e.originalPath, m_items + "/n.txt");
    }

    void linkIsTrashedAsLink()
    {
        writeFile(m_items + "/target", "t");
        QCOMPARE(createSymbolicLink(m_items + "/target", m_items + "/link"), 0);
        QString trashed;
        QCOMPARE(Trash::moveToTrash(m_items + "/link", &trashed), S_OK);
        // Had the move followed the link, the trashed item would be a regular file and the target
        // might be gone.
        QVERIFY(isSymbolicLink(trashed));
        QCOMPARE(readFile(m_items + "/target"), QByteArray("t"));
    }

    void restoreNeverReplaces()
    {
        writeFile(m_items + "/r.txt", "old");
        QCOMPARE(Trash::moveToTrash(m_items + "/r.txt"), S_OK);
        writeFile(m_items + "/r.txt", "new");
        // value(0) gives an empty entry if the list is empty, so a failed listing shows up as a
        // failed comparison and not as a crash.
        const TrashEntry e = homeEntries().value(0);
        QString error;
        QCOMPARE(Trash::restore(e, &error), E_FILE_EXISTS);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(m_items + "/r.txt"), QByteArray("new"));
        // A refused restore must leave the item in the Trash, because the same entry is used again
        // for the second attempt.
        QVERIFY(QFile::exists(e.trashedPath()));
        QFile::remove(m_items + "/r.txt");
        QDir(m_items).removeRecursively(); // the parent folder is made again
        QCOMPARE(Trash::restore(e, &error), S_OK);
        QCOMPARE(readFile(m_items + "/r.txt"), QByteArray("old"));
        // After a restore the record has to go along with the item, or the Trash would not count
        // as empty.
        QVERIFY(!QFile::exists(e.infoPath()));
        QVERIFY(homeEntries().isEmpty());
        QVERIFY(Trash::homeIsEmpty());
    }

    // Names of any bytes, in a folder whose own name is not UTF-8: the record keeps the bytes
    // percent-encoded, the listing gives them back, and a restore (which makes the folder again)
    // puts back exactly those bytes; deleting from the trash takes the item and its record.
    void everyByteNameIsTrashedAndRestoredExactly()
    {
        // The folder is made with mkdir on raw bytes, as its last two bytes do not form valid
        // UTF-8.
        const QByteArray folder = QFile::encodeName(m_items) + "/dir\xe9\xff";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QList<QByteArray> names = qbtest::everyByteNames();
        for (const QByteArray &name : names) {
            // Each file holds its own name as content, so the comparison at the end also shows
            // that no two files were swapped.
            QVERIFY(qbtest::writeRaw(folder + '/' + name, name));
            QString trashed, error;
            QCOMPARE(Trash::moveToTrash(fileNameFromBytes(folder + '/' + name), &trashed, &error), S_OK);
            QCOMPARE(fileNameToBytes(trashed), fileNameToBytes(Trash::homeTrashDir()) + "/files/" + name);
            const QByteArray record = qbtest::rawTree(fileNameToBytes(Trash::homeTrashDir() + "/info")).value(name + ".trashinfo");
            QVERIFY2(record.contains("Path=" + (folder + '/' + name).toPercentEncoding("/") + '\n'), record);
        }
        // Every item must have left the folder, otherwise rmdir fails; with the folder gone, the
        // restores below have to make it again under the same bytes.
        QVERIFY(qbtest::rawTree(folder).isEmpty());
        QVERIFY(::rmdir(folder.constData()) == 0);

        const QList<TrashEntry> entries = homeEntries();
        QCOMPARE(entries.size(), names.size());
        QSet<QByteArray> originals;
        for (const TrashEntry &e : entries) {
            originals.insert(fileNameToBytes(e.originalPath));
            QString error;
            // One item, the last of the names, is deleted from the Trash instead of restored, so
            // both ways out are tried on such names.
            if (fileNameToBytes(e.originalName()) == names.last()) {
                QCOMPARE(Trash::remove(e, &error), S_OK);
                continue;
            }
            QCOMPARE(Trash::restore(e, &error), S_OK);
            QVERIFY(!pathExists(e.infoPath()));
        }
        // Sets are compared because the order of the listing is not part of the promise.
        QSet<QByteArray> expected;
        for (const QByteArray &name : names)
            expected.insert(folder + '/' + name);
        QCOMPARE(originals, expected);
        QMap<QByteArray, QByteArray> back;
        // Leaves out the last name, the one deleted above: the folder must hold the others and
        // nothing else.
        for (const QByteArray &name : names.mid(0, names.size() - 1))
            back.insert(name, name);
        QCOMPARE(qbtest::rawTree(folder), back);
        QVERIFY(homeEntries().isEmpty());
        QVERIFY(Trash::homeIsEmpty());
        QVERIFY(qbtest::rawTree(fileNameToBytes(Trash::homeTrashDir() + "/files")).isEmpty());
        QVERIFY(removeTree(fileNameFromBytes(folder)));
    }

    void removeAndEmpty()
    {
        QDir(m_items).mkpath("folder/inner");
        writeFile(m_items + "/folder/inner/f", "f");
        writeFile(m_items + "/keep", "k");
        // A link to a file outside the folder, placed two levels deep, shows whether emptying the
        // Trash follows links.
        QCOMPARE(createSymbolicLink(m_items + "/keep", m_items + "/folder/inner/link"), 0);
        QCOMPARE(Trash::moveToTrash(m_items + "/folder"), S_OK);
        writeFile(m_items + "/g", "g");
        QCOMPARE(Trash::moveToTrash(m_items + "/g"), S_OK);
        QList<TrashEntry> list = homeEntries();
        // The folder counts as one entry; what lies inside it has no record of its own.
        QCOMPARE(list.size(), 2);
        // Picks the entry by name, as the test does not rely on which of the two is listed first.
        const TrashEntry g = list[0].name == "g" ? list[0] : list[1];
        QCOMPARE(Trash::remove(g), S_OK);
        QCOMPARE(homeEntries().size(), 1);
        QCOMPARE(Trash::empty(), S_OK);
        QVERIFY(homeEntries().isEmpty());
        QVERIFY(Trash::homeIsEmpty());
        QVERIFY(QDir(Trash::homeTrashDir() + "/files").isEmpty());
        // The link inside the trashed folder went as a link: its target stays.
        QCOMPARE(readFile(m_items + "/keep"), QByteArray("k"));
    }

    void refusals()
    {
        QString error;
        QCOMPARE(Trash::moveToTrash(m_items + "/missing", nullptr, &error), E_FILE_NOT_FOUND);
        QVERIFY(!error.isEmpty());
        QCOMPARE(Trash::moveToTrash("relative"), E_INVALIDARG);
        QCOMPARE(Trash::moveToTrash("/"), E_INVALIDARG);
        writeFile(m_items + "/x", "x");
        // Trashing x first makes sure that the Trash and files/x exist, so the two refusals below
        // come from where they lie and not from a missing path.
        QCOMPARE(Trash::moveToTrash(m_items + "/x"), S_OK);
        QCOMPARE(Trash::moveToTrash(Trash::homeTrashDir()), E_INVALIDARG);
        QCOMPARE(Trash::moveToTrash(Trash::homeTrashDir() + "/files/x"), E_INVALIDARG);
        QVERIFY(!Trash::deletesPermanently(m_items));
        // /proc is a file system of the kernel that can hold no Trash, whereas m_items shares its
        // file system with the home Trash.
        QVERIFY(Trash::deletesPermanently("/proc/self/status"));
    }

    void damagedRecordsAreSkipped_data()
    {
        // An empty topDir means the home Trash, any other value the top folder of a volume that
        // relative paths are joined to.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("topDir");
        QTest::addColumn<QString>("expected"); // empty: skipped
        QTest::newRow("good") << QByteArray("[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2024-01-02T03:04:05\n")
                              << QString() << "/home/u/a b";
        QTest::newRow("no group") << QByteArray("Path=/home/u/a\n") << QString() << QString();
        QTest::newRow("no path") << QByteArray("[Trash Info]\nDeletionDate=2024-01-02T03:04:05\n") << QString()
                                 << QString();
        QTest::newRow("relative in home trash") << QByteArray("[Trash Info]\nPath=u/a\n") << QString() << QString();
        // A path with ".." is refused even though it is absolute, since it would lead from /home/u
        // to /etc/passwd.
        QTest::newRow("climbs out") << QByteArray("[Trash Info]\nPath=/home/u/../../etc/passwd\n") << QString()
                                    << QString();
        // "%00" decodes to a zero byte, which would cut the path short in system calls.
        QTest::newRow("encoded nul") << QByteArray("[Trash Info]\nPath=/home/u/a%00b\n") << QString() << QString();
        // Bytes that are not UTF-8 are no damage: "%FF" comes back as the single byte 0xff in the
        // file name.
        QTest::newRow("not utf-8") << QByteArray("[Trash Info]\nPath=/home/u/%FF\n") << QString()
                                   << fileNameFromBytes("/home/u/\xff");
        // The relative path is joined to the top folder: "/media/usb" and "docs/a" give
        // "/media/usb/docs/a".
        QTest::newRow("relative on volume") << QByteArray("[Trash Info]\nPath=docs/a\n") << "/media/usb"
                                            << "/media/usb/docs/a";
        // A record on a volume may name places on that volume only, so an absolute path elsewhere
        // is refused, as is one that climbs out: "../../etc/x" below /media/usb would be /etc/x.
        QTest::newRow("volume record pointing elsewhere") << QByteArray("[Trash Info]\nPath=/etc/cron.d/x\n")
                                                          << "/media/usb" << QString();
        QTest::newRow("volume record climbing out") << QByteArray("[Trash Info]\nPath=../../etc/x\n") << "/media/usb"
                                                    << QString();
        // The Path of a foreign group is passed over; the one after [Trash Info] counts, so the
        // result is /home/u/y and not /x.
        QTest::newRow("other group first") << QByteArray("[Other]\nPath=/x\n[Trash Info]\nPath=/home/u/y\n") << QString()
                                           << "/home/u/y";
    }
    void damagedRecordsAreSkipped()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, topDir);
        QFETCH(QString, expected);
        QString path;
        QDateTime date;
        // The return value alone tells a good record from a skipped one; path is compared only
        // where the call succeeded.
        QCOMPARE(Trash::parseTrashInfo(record, topDir, path, date), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(path, expected);
    }

    void listingSkipsOrphansAndDamage()
    {
        writeFile(m_items + "/ok", "o");
        QCOMPARE(Trash::moveToTrash(m_items + "/ok"), S_OK);
        const QString t = Trash::homeTrashDir();
        // A well-formed record without an item under files; the next two lines make the reverse,
        // an item whose record cannot be read. Neither may appear in the listing.
        writeFile(t + "/info/orphan.trashinfo", "[Trash Info]\nPath=/tmp/orphan\n");
        writeFile(t + "/files/broken", "b");
        writeFile(t + "/info/broken.trashinfo", "garbage\n\x01\x02");
        const QList<TrashEntry> list = homeEntries();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].name, QStringLiteral("ok"));
    }

    // The way back to an item's place, with what another user (1001) made on it: restore writes
    // nothing where that user could take the item, and says which place stops it. Root plays the
    // user here; the ordinary user's run of the main window does the same as "nobody".
    void restoreChecksTheWayBack_data()
    {
        // The wording of this column is input, not just a label: the test builds the folders from
        // how the text begins, how it ends and whether it contains "1001". A new row has to follow
        // the same pattern.
        QTest::addColumn<QString>("made");      // what lies at <base>/way before the restore
        QTest::addColumn<QString>("target");    // the item's place, below <base>
        QTest::addColumn<QString>("stoppedAt"); // the foreign place, below <base>; empty: restored
        QTest::addColumn<QString>("why");
        QTest::newRow("another user's link") << "link of 1001 to his 0777 folder" << "way/plan.txt" << "way"
                                             << QStringLiteral("is a link that ") + qbtest::belongsTo(1001);
        QTest::newRow("another user's folder") << "0777 folder of 1001" << "way/plan.txt" << "way"
                                               << qbtest::belongsTo(1001);
        // Root owns this folder, but with 0777 and no sticky bit any user may rename or remove
        // what lies in it, so ownership alone is not enough.
        QTest::newRow("root's folder open to all") << "0777 folder of root" << "way/sub/plan.txt" << "way"
                                                   << "other users may take away what is in";
        // The link itself belongs to root and is passed; the place reported is the folder it leads
        // to.
        QTest::newRow("another user's folder behind root's link")
            << "link of root to a folder of 1001" << "way/plan.txt" << "his" << qbtest::belongsTo(1001);
        // With the sticky bit, other users cannot remove or rename root's files in the folder, so
        // this restore goes ahead.
        QTest::newRow("sticky folder open to all") << "1777 folder of root" << "way/plan.txt" << "" << "";
        QTest::newRow("root's link to the user's folder") << "link of root to a folder of root" << "way/plan.txt"
                                                          << "" << "";
        QTest::newRow("missing folders are made") << "nothing" << "way/a/b/plan.txt" << "" << "";
    }
    void restoreChecksTheWayBack()
    {
        QFETCH(QString, made);
        QFETCH(QString, target);
        QFETCH(QString, stoppedAt);
        QFETCH(QString, why);
        if (::geteuid() != 0)
            QSKIP("needs root to give folders to another user");
        // init does not clear these folders, so each row gets its own, named after a hash of its
        // wording, and starts by removing what may be left there.
        const QString base = m_dir.path() + "/way-" + QString::number(qHash(made));
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(base + "/his"));
        // lchown changes a link itself, but chmod would follow it to the target. Mode 0 therefore
        // means that the mode is left alone, as is done for links.
        const auto give = [](const QString &path, uid_t uid, mode_t mode) {
            const QByteArray p = QFile::encodeName(path);
            return ::lchown(p.constData(), uid, uid) == 0 && (mode == 0 || ::chmod(p.constData(), mode) == 0);
        };
        QVERIFY(give(base + "/his", 1001, made.contains("1001") ? 0777 : 0755));
        if (made.startsWith("link")) {
            QVERIFY(QFile::link(base + "/his", base + "/way"));
            QVERIFY(give(base + "/way", made.startsWith("link of 1001") ? 1001 : 0, 0));
            // The folder was given to user 1001 above; this row needs it back with root, so that
            // link and target both have the same owner.
            if (made.endsWith("folder of root"))
                QVERIFY(give(base + "/his", 0, 0755));
        } else if (made != "nothing") {
            QVERIFY(QDir().mkpath(base + "/way"));
            // The mode is set explicitly because the one mkpath gives depends on the umask.
            QVERIFY(give(base + "/way", made.contains("1001") ? 1001 : 0,
                         made.startsWith("1777") ? 01777 : 0777));
        }
        writeFile(m_items + "/plan.txt", "plan");
        // Mode 0600 is set here so that the check after the restore can show that it survived the
        // way through the Trash.
        QVERIFY(QFile::setPermissions(m_items + "/plan.txt", QFile::ReadOwner | QFile::WriteOwner));
        QString trashed;
        QCOMPARE(Trash::moveToTrash(m_items + "/plan.txt", &trashed), S_OK);
        TrashEntry e = homeEntries().value(0);
        // Redirects the entry in memory to the place under test; the record on disk still names
        // the folder the item came from. restore goes by the entry.
        e.originalPath = base + u'/' + target;

        // Asked before the restore, while the way is still as it was built; restore has to come to
        // the same answer by itself.
        const Trash::ForeignPlace foreign = Trash::foreignPlaceOnWayTo(e.originalPath);
        QString error;
        const HRESULT hr = Trash::restore(e, &error);
        if (stoppedAt.isEmpty()) {
            QVERIFY2(foreign.isNull(), qPrintable(foreign.text()));
            QCOMPARE(hr, S_OK);
            struct stat st;
            // canonicalFilePath resolves a link on the way and is empty if the item is not there,
            // in which case lstat fails and so does the test.
            QCOMPARE(::lstat(QFile::encodeName(QFileInfo(e.originalPath).canonicalFilePath()).constData(), &st), 0);
            QCOMPARE(st.st_uid, uid_t(0));
            // The mask drops the file type bits and keeps the permissions with the setuid, setgid
            // and sticky bits.
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QVERIFY(!QFile::exists(trashed));
            return;
        }
        QCOMPARE(foreign.place, base + u'/' + stoppedAt);
        // safeFolder is the folder reached before the foreign place, which is base in each of the
        // stopped rows.
        QCOMPARE(foreign.safeFolder, base);
        QVERIFY2(foreign.text().contains(why), qPrintable(foreign.text()));
        QCOMPARE(hr, Trash::E_FOREIGN_WAY);
        QVERIFY2(error.contains(base + u'/' + stoppedAt) && error.contains(why), qPrintable(error));
        // Nothing was written on the way: the item is still in the Trash with its record.
        QVERIFY(QFile::exists(trashed));
        QVERIFY(QFile::exists(e.infoPath()));
        // Hidden entries are listed too, so that even a leftover under a dot name would be
        // noticed.
        QCOMPARE(QDir(base + "/his").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // For the row whose target lies in way/sub, the refusal must come before missing folders
        // are made.
        QVERIFY(!QFileInfo::exists(base + "/way/sub"));
    }

    void trashFolderOfTheNamespace()
    {
        writeFile(m_items + "/shown.txt", "s");
        QCOMPARE(Trash::moveToTrash(m_items + "/shown.txt"), S_OK);
        PIDL trash;
        // The Trash is reached as the rest of the namespace is: its parsing name gives an item
        // identifier, which is then bound to a folder object.
        QCOMPARE(ShellFolder::desktop()->parseDisplayName(RecycleBinParsingName, trash), S_OK);
        const IShellFolder folder = ShellFolder::bind(trash);
        QVERIFY(folder);
        QList<ShellEnumItem> items;
        QCOMPARE(folder->enumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items), S_OK);
        auto it = std::find_if(items.begin(), items.end(),
                               [](const ShellEnumItem &i) { return i.findData.cFileName == "shown.txt"; });
        QVERIFY(it != items.end());
        QCOMPARE(folder->getDisplayNameOf(it->childId, SHGDN_NORMAL), QStringLiteral("shown.txt"));
        // The two names differ in kind: the normal one is the item's original name, the parsing
        // one its path inside the Trash.
        QCOMPARE(folder->getDisplayNameOf(it->childId, SHGDN_FORPARSING), Trash::homeTrashDir() + "/files/shown.txt");
        // Items in the Trash are not offered for renaming, as the record is tied to the stored
        // name: "a" under files belongs to "a.trashinfo" under info.
        QVERIFY(!(folder->getAttributesOf(it->childId, SFGAO_CANRENAME)));
    }
};

// No test here needs a window, so a core application is enough and the run needs no display.
QTEST_GUILESS_MAIN(tst_Trash)
#include "tst_Trash.moc"
