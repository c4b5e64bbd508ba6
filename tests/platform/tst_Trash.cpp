// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash in a temporary XDG_DATA_HOME: records, listing, restore, delete, empty.
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"

#include <QtTest>

using namespace qb;

using qbtest::readFile;
using qbtest::writeFile;

namespace {

QList<TrashEntry> homeEntries()
{
    return Trash::listDir(Trash::homeTrashDir(), {});
}

} // namespace

class tst_Trash : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_items;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString data = m_dir.path() + "/data";
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QDir(m_dir.path()).mkpath("data");
        m_items = m_dir.path() + "/items";
        QDir(m_items).removeRecursively();
        QDir(Trash::homeTrashDir()).removeRecursively();
        QVERIFY(QDir().mkpath(m_items));
    }

    void moveWritesRecordAndListsIt()
    {
        const QString path = m_items + "/a b%#.txt";
        writeFile(path, "x");
        QString trashed;
        QCOMPARE(Trash::moveToTrash(path, &trashed), S_OK);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(trashed, Trash::homeTrashDir() + "/files/a b%#.txt");
        const QByteArray info = readFile(Trash::homeTrashDir() + "/info/a b%#.txt.trashinfo");
        QVERIFY(info.startsWith("[Trash Info]\nPath="));
        QVERIFY(info.contains("Path=" + QFile::encodeName(m_items).toPercentEncoding("/") + "/a%20b%25%23.txt\n"));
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
        QVERIFY(isSymbolicLink(trashed));
        QCOMPARE(readFile(m_items + "/target"), QByteArray("t"));
    }

    void restoreNeverReplaces()
    {
        writeFile(m_items + "/r.txt", "old");
        QCOMPARE(Trash::moveToTrash(m_items + "/r.txt"), S_OK);
        writeFile(m_items + "/r.txt", "new");
        const TrashEntry e = homeEntries().value(0);
        QString error;
        QCOMPARE(Trash::restore(e, &error), E_FILE_EXISTS);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(m_items + "/r.txt"), QByteArray("new"));
        QVERIFY(QFile::exists(e.trashedPath()));
        QFile::remove(m_items + "/r.txt");
        QDir(m_items).removeRecursively(); // the parent folder is made again
        QCOMPARE(Trash::restore(e, &error), S_OK);
        QCOMPARE(readFile(m_items + "/r.txt"), QByteArray("old"));
        QVERIFY(!QFile::exists(e.infoPath()));
        QVERIFY(homeEntries().isEmpty());
        QVERIFY(Trash::homeIsEmpty());
    }

    // Names of any bytes, in a folder whose own name is not UTF-8: the record keeps the bytes
    // percent-encoded, the listing gives them back, and a restore (which makes the folder again)
    // puts back exactly those bytes; deleting from the trash takes the item and its record.
    void everyByteNameIsTrashedAndRestoredExactly()
    {
        const QByteArray folder = QFile::encodeName(m_items) + "/dir\xe9\xff";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QList<QByteArray> names = qbtest::everyByteNames();
        for (const QByteArray &name : names) {
            QVERIFY(qbtest::writeRaw(folder + '/' + name, name));
            QString trashed, error;
            QCOMPARE(Trash::moveToTrash(fileNameFromBytes(folder + '/' + name), &trashed, &error), S_OK);
            QCOMPARE(fileNameToBytes(trashed), fileNameToBytes(Trash::homeTrashDir()) + "/files/" + name);
            const QByteArray record = qbtest::rawTree(fileNameToBytes(Trash::homeTrashDir() + "/info")).value(name + ".trashinfo");
            QVERIFY2(record.contains("Path=" + (folder + '/' + name).toPercentEncoding("/") + '\n'), record);
        }
        QVERIFY(qbtest::rawTree(folder).isEmpty());
        QVERIFY(::rmdir(folder.constData()) == 0);

        const QList<TrashEntry> entries = homeEntries();
        QCOMPARE(entries.size(), names.size());
        QSet<QByteArray> originals;
        for (const TrashEntry &e : entries) {
            originals.insert(fileNameToBytes(e.originalPath));
            QString error;
            if (fileNameToBytes(e.originalName()) == names.last()) {
                QCOMPARE(Trash::remove(e, &error), S_OK);
                continue;
            }
            QCOMPARE(Trash::restore(e, &error), S_OK);
            QVERIFY(!pathExists(e.infoPath()));
        }
        QSet<QByteArray> expected;
        for (const QByteArray &name : names)
            expected.insert(folder + '/' + name);
        QCOMPARE(originals, expected);
        QMap<QByteArray, QByteArray> back;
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
        QCOMPARE(createSymbolicLink(m_items + "/keep", m_items + "/folder/inner/link"), 0);
        QCOMPARE(Trash::moveToTrash(m_items + "/folder"), S_OK);
        writeFile(m_items + "/g", "g");
        QCOMPARE(Trash::moveToTrash(m_items + "/g"), S_OK);
        QList<TrashEntry> list = homeEntries();
        QCOMPARE(list.size(), 2);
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
        QCOMPARE(Trash::moveToTrash(m_items + "/x"), S_OK);
        QCOMPARE(Trash::moveToTrash(Trash::homeTrashDir()), E_INVALIDARG);
        QCOMPARE(Trash::moveToTrash(Trash::homeTrashDir() + "/files/x"), E_INVALIDARG);
        QVERIFY(!Trash::deletesPermanently(m_items));
        QVERIFY(Trash::deletesPermanently("/proc/self/status"));
    }

    void damagedRecordsAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("topDir");
        QTest::addColumn<QString>("expected"); // empty: skipped
        QTest::newRow("good") << QByteArray("[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2024-01-02T03:04:05\n")
                              << QString() << "/home/u/a b";
        QTest::newRow("no group") << QByteArray("Path=/home/u/a\n") << QString() << QString();
        QTest::newRow("no path") << QByteArray("[Trash Info]\nDeletionDate=2024-01-02T03:04:05\n") << QString()
                                 << QString();
        QTest::newRow("relative in home trash") << QByteArray("[Trash Info]\nPath=u/a\n") << QString() << QString();
        QTest::newRow("climbs out") << QByteArray("[Trash Info]\nPath=/home/u/../../etc/passwd\n") << QString()
                                    << QString();
        QTest::newRow("encoded nul") << QByteArray("[Trash Info]\nPath=/home/u/a%00b\n") << QString() << QString();
        QTest::newRow("not utf-8") << QByteArray("[Trash Info]\nPath=/home/u/%FF\n") << QString()
                                   << fileNameFromBytes("/home/u/\xff");
        QTest::newRow("relative on volume") << QByteArray("[Trash Info]\nPath=docs/a\n") << "/media/usb"
                                            << "/media/usb/docs/a";
        QTest::newRow("volume record pointing elsewhere") << QByteArray("[Trash Info]\nPath=/etc/cron.d/x\n")
                                                          << "/media/usb" << QString();
        QTest::newRow("volume record climbing out") << QByteArray("[Trash Info]\nPath=../../etc/x\n") << "/media/usb"
                                                    << QString();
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
        QCOMPARE(Trash::parseTrashInfo(record, topDir, path, date), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(path, expected);
    }

    void listingSkipsOrphansAndDamage()
    {
        writeFile(m_items + "/ok", "o");
        QCOMPARE(Trash::moveToTrash(m_items + "/ok"), S_OK);
        const QString t = Trash::homeTrashDir();
        writeFile(t + "/info/orphan.trashinfo", "[Trash Info]\nPath=/tmp/orphan\n");
        writeFile(t + "/files/broken", "b");
        writeFile(t + "/info/broken.trashinfo", "garbage\n\x01\x02");
        const QList<TrashEntry> list = homeEntries();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].name, QStringLiteral("ok"));
    }

    void trashFolderOfTheNamespace()
    {
        writeFile(m_items + "/shown.txt", "s");
        QCOMPARE(Trash::moveToTrash(m_items + "/shown.txt"), S_OK);
        PIDL trash;
        QCOMPARE(ShellFolder::desktop()->parseDisplayName(RecycleBinParsingName, trash), S_OK);
        const IShellFolder folder = ShellFolder::bind(trash);
        QVERIFY(folder);
        QList<ShellEnumItem> items;
        QCOMPARE(folder->enumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items), S_OK);
        auto it = std::find_if(items.begin(), items.end(),
                               [](const ShellEnumItem &i) { return i.findData.cFileName == "shown.txt"; });
        QVERIFY(it != items.end());
        QCOMPARE(folder->getDisplayNameOf(it->childId, SHGDN_NORMAL), QStringLiteral("shown.txt"));
        QCOMPARE(folder->getDisplayNameOf(it->childId, SHGDN_FORPARSING), Trash::homeTrashDir() + "/files/shown.txt");
        QVERIFY(!(folder->getAttributesOf(it->childId, SFGAO_CANRENAME)));
    }
};

QTEST_GUILESS_MAIN(tst_Trash)
#include "tst_Trash.moc"
