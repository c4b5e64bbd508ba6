// SPDX-License-Identifier: GPL-3.0-or-later
// The shell namespace over a real temporary folder: listing into find data, names, parsing,
// attributes, and the awkward names Linux allows.
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "tests/NameBytes.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace qb;

namespace {

// A failed check here returns from this helper alone: QtTest records the failure, but the calling
// test goes on to its next line. An existing file is truncated, and the destructor closes and
// flushes f.
void touch(const QString &path, const QByteArray &content = {})
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
}

// Indexes a listing by its shown name. QMap keeps its keys sorted by UTF-16 code unit, so tests
// can compare keys() with a fixed list whatever order the folder was read in. A failed enumeration
// gives an empty map, the same as an empty folder.
QMap<QString, ShellEnumItem> listByName(const IShellFolder &folder, quint32 flags)
{
    QMap<QString, ShellEnumItem> byName;
    QList<ShellEnumItem> items;
    if (folder->enumObjects(flags, items) != S_OK)
        return byName;
    for (const ShellEnumItem &i : items)
        byName.insert(i.findData.cFileName, i);
    return byName;
}

} // namespace

// QtTest runs the slots in the order they are declared, and they share the one folder that
// initTestCase fills. Later tests add to it ("bytes", files in "sub"), so listsEveryNameOnce,
// which compares the whole listing, has to run before them.
class tst_ShellFolder : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_root;
    IShellFolder m_folder;

private Q_SLOTS:
    // Builds one entry for each case the later tests look up by name, then binds m_folder to the
    // directory. A new entry here also belongs in the expected list of listsEveryNameOnce.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path();
        touch(m_root + "/a.txt", "hello");
        touch(m_root + "/.hidden");
        touch(m_root + "/with\nnewline");
        touch(m_root + "/pipe|star*?");
        touch(m_root + "/-dash");
        QVERIFY(QDir(m_root).mkdir("sub"));
        touch(m_root + "/readonly.txt");
        // The write permission goes only after the file was made, since touch has to open it for
        // writing.
        QVERIFY(::chmod(QFile::encodeName(m_root + "/readonly.txt").constData(), 0444) == 0);
        // The target comes first, the link's own place second. This link points at itself, so the
        // link can be examined but never followed to a file.
        QCOMPARE(createSymbolicLink("loop", m_root + "/loop"), 0);
        // A relative target is resolved from the folder that holds the link, so this leads to the
        // "sub" made above.
        QCOMPARE(createSymbolicLink("sub", m_root + "/linkdir"), 0);
        // Opening a FIFO for reading normally blocks until a writer comes, so a listing that
        // opened its entries would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(m_root + "/fifo").constData(), 0600) == 0);
        const int fd = ::open(QFile::encodeName(m_root + "/sparse").constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        // Growing an empty file this way sets its length to 8388608 bytes without writing data,
        // which leaves a hole for the sparse attribute to report.
        QVERIFY(::ftruncate(fd, 8 * 1024 * 1024) == 0);
        ::close(fd);
        // A name whose bytes are not UTF-8 is listed like any other.
        const QByteArray bad = QFile::encodeName(m_root) + "/bad\xff\xfe";
        // Made from raw bytes, past any QString: 0xFF and 0xFE occur nowhere in valid UTF-8.
        const int bfd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(bfd >= 0);
        ::close(bfd);
        // The access time comes first in utimbuf, the modification time second. They differ so
        // that findDataSizeAndTimes would notice the two being swapped. They are set after the
        // content is written, as writing would renew the modification time.
        struct utimbuf times{1000000000, 1234567890};
        QVERIFY(::utime(QFile::encodeName(m_root + "/a.txt").constData(), &times) == 0);

        PIDL pidl;
        QCOMPARE(ShellFolder::pidlOfPath(m_root, pidl), S_OK);
        m_folder = ShellFolder::bind(pidl);
        QVERIFY(m_folder);
        QCOMPARE(m_folder->path(), m_root);
    }

    void cleanupTestCase()
    {
        QVERIFY(removeTree(m_root)); // names Qt's own removal cannot spell
    }

    void listsEveryNameOnce()
    {
        const auto all = listByName(m_folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
        // In the order of the map's keys: '-' (0x2D) sorts before '.' (0x2E), and both before the
        // letters.
        const QStringList expected = {"-dash", ".hidden", "a.txt", fileNameFromBytes("bad\xff\xfe"), "fifo", "linkdir",
                                      "loop", "pipe|star*?", "readonly.txt", "sparse", "sub", "with\nnewline"};
        QCOMPARE(all.keys(), expected);
        QVERIFY(!listByName(m_folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS).contains(".hidden"));
        // A link counts as a folder when its target is one, so "linkdir" stays while "loop", which
        // leads nowhere, is left out.
        QCOMPARE(listByName(m_folder, SHCONTF_FOLDERS).keys(), QStringList({"linkdir", "sub"}));
    }

    // Each row gives the whole set of bits, not a minimum. FILE_ATTRIBUTE_NORMAL stands for a file
    // with nothing else to say and so is absent from the other rows.
    void findDataAttributes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("attributes");
        QTest::newRow("plain file") << "a.txt" << FILE_ATTRIBUTE_NORMAL;
        QTest::newRow("hidden") << ".hidden" << FILE_ATTRIBUTE_HIDDEN;
        QTest::newRow("read-only") << "readonly.txt" << FILE_ATTRIBUTE_READONLY;
        QTest::newRow("folder") << "sub" << FILE_ATTRIBUTE_DIRECTORY;
        QTest::newRow("link to folder") << "linkdir" << (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        // Without a target to ask, the entry is known only as a link, so the directory bit that
        // "linkdir" has is missing.
        QTest::newRow("link loop") << "loop" << FILE_ATTRIBUTE_REPARSE_POINT;
        QTest::newRow("fifo") << "fifo" << FILE_ATTRIBUTE_DEVICE;
        QTest::newRow("sparse") << "sparse" << FILE_ATTRIBUTE_SPARSE_FILE;
    }
    void findDataAttributes()
    {
        QFETCH(QString, name);
        QFETCH(quint32, attributes);
        const auto all = listByName(m_folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
        QVERIFY(all.contains(name));
        // The compressed bit is masked out, so the rows hold whether or not the listing sets it
        // for the file system below the temporary folder. Any other extra bit fails the
        // comparison.
        QCOMPARE(all[name].findData.dwFileAttributes & ~FILE_ATTRIBUTE_COMPRESSED, attributes);
        // Asking the item alone gives the same answer as the listing.
        WIN32_FIND_DATAW single;
        QVERIFY(m_folder->findDataOf(all[name].childId, single));
        // Compared without the mask: both ways of asking must agree on the compressed bit too.
        QCOMPARE(single.dwFileAttributes, all[name].findData.dwFileAttributes);
    }

    void findDataSizeAndTimes()
    {
        const auto all = listByName(m_folder, SHCONTF_NONFOLDERS);
        const WIN32_FIND_DATAW &fd = all["a.txt"].findData;
        // The five bytes of "hello".
        QCOMPARE(fd.fileSize(), qint64(5));
        // 1234567890 s after 1970 in 100 ns units after 1601.
        QCOMPARE(fd.ftLastWriteTime.value(), (1234567890ULL + 11644473600ULL) * 10000000ULL);
        // The access time set in initTestCase, converted the same way: (1000000000 + 11644473600)
        // * 10000000 = 126444736000000000.
        QCOMPARE(fd.ftLastAccessTime.value(), (1000000000ULL + 11644473600ULL) * 10000000ULL);
        // The size is the file's length, not the space its blocks take on disk.
        QCOMPARE(all["sparse"].findData.fileSize(), qint64(8 * 1024 * 1024));
    }

    // Takes each name through the three forms of getDisplayNameOf: the plain name, the parsing
    // name within the folder, and the full path. Only the last can be parsed from the desktop, and
    // it must lead back to the ID it came from. The newline, the wildcards and the leading dash
    // must come through unchanged.
    void namesAndParsingRoundTrip()
    {
        const auto all = listByName(m_folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
        for (const QString &name : {QStringLiteral("with\nnewline"), QStringLiteral("pipe|star*?"), QStringLiteral("-dash"),
                                    QStringLiteral("sub")}) {
            const PIDL child = all[name].childId;
            QCOMPARE(m_folder->getDisplayNameOf(child, SHGDN_NORMAL), name);
            QCOMPARE(m_folder->getDisplayNameOf(child, SHGDN_FORPARSING | SHGDN_INFOLDER), name);
            const QString path = m_folder->getDisplayNameOf(child, SHGDN_FORPARSING);
            QCOMPARE(path, m_root + "/" + name);
            PIDL parsed;
            QCOMPARE(ShellFolder::desktop()->parseDisplayName(path, parsed), S_OK);
            // A child ID is relative to its folder, while parsing from the desktop gives an
            // absolute one. Appending the child to the folder's own PIDL makes the two comparable.
            QCOMPARE(parsed, m_folder->pidl().appended(child));
        }
    }

    // Names of any bytes: listed with their own bytes as the item ID, turned into a path and
    // parsed back to the same ID, and renamed to and from, with the bytes on disk as given.
    void everyByteNameListsParsesAndRenames()
    {
        const QByteArray folder = QFile::encodeName(m_root) + "/bytes";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QList<QByteArray> names = qbtest::everyByteNames();
        // Each file holds its own name as content. That ties a size or a content found later to
        // the one file it belongs to, even where names look alike.
        for (const QByteArray &name : names)
            QVERIFY(qbtest::writeRaw(folder + '/' + name, name));
        IShellFolder box = ShellFolder::bind(m_folder->pidl().appended(ItemIdList::KindFileSystem, "bytes"));
        QVERIFY(box);
        QList<ShellEnumItem> items;
        QCOMPARE(box->enumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items), S_OK);
        // The count and the set below work together: the set alone would hide a name listed twice,
        // and the count alone would miss a wrong name.
        QCOMPARE(items.size(), names.size());
        QSet<QByteArray> listed;
        for (const ShellEnumItem &item : items) {
            const QByteArray raw = item.childId.lastItem().name;
            listed.insert(raw);
            QCOMPARE(fileNameToBytes(item.findData.cFileName), raw);
            // The content is the name, so the file's size must equal the number of bytes in the
            // name.
            QCOMPARE(item.findData.nFileSizeLow, quint32(raw.size()));
            const QString path = box->getDisplayNameOf(item.childId, SHGDN_FORPARSING);
            QCOMPARE(fileNameToBytes(path), folder + '/' + raw);
            PIDL parsed;
            QCOMPARE(ShellFolder::desktop()->parseDisplayName(path, parsed), S_OK);
            QCOMPARE(parsed, box->pidl().appended(item.childId));
            // The sum is 0xDCFF, a lone low surrogate. It must not reach the text meant for
            // display, though cFileName itself has to keep whatever it needs to give the raw bytes
            // back.
            QVERIFY(!displayFileName(item.findData.cFileName).contains(QChar(0xDC80 + 0x7F)));
        }
        QCOMPARE(listed, QSet<QByteArray>(names.begin(), names.end()));

        // Renamed to a name of other bytes and back.
        const QByteArray first = names.first();
        PIDL renamed;
        // 0xE9 would open a three-byte sequence in UTF-8, and 'y' cannot continue it, so the new
        // name is not valid UTF-8 either. The new ID comes back through the last argument.
        QCOMPARE(box->setNameOf(PIDL::ofItem(ItemIdList::KindFileSystem, first), fileNameFromBytes("x\xe9y"), &renamed),
                 S_OK);
        QCOMPARE(renamed.lastItem().name, QByteArray("x\xe9y"));
        QVERIFY(qbtest::rawTree(folder).contains("x\xe9y"));
        // The ID returned by the first rename is used to find the file again, which shows that it
        // names the file under its new bytes. The same variable then takes the second result.
        QCOMPARE(box->setNameOf(renamed, fileNameFromBytes(first), &renamed), S_OK);
        QCOMPARE(renamed.lastItem().name, first);
        QMap<QByteArray, QByteArray> expected;
        for (const QByteArray &name : names)
            expected.insert(name, name);
        // Comparing the full tree of names and contents shows that the two renames left no extra
        // entry behind and changed no other file.
        QCOMPARE(qbtest::rawTree(folder), expected);
    }

    // getAttributesOf answers only for the bits it is asked about, so a nonzero result means that
    // at least one of them is set. The last check asks for two at once and expects neither.
    void shellAttributes()
    {
        const auto all = listByName(m_folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
        QVERIFY(m_folder->getAttributesOf(all["sub"].childId, SFGAO_FOLDER));
        QVERIFY(!m_folder->getAttributesOf(all["a.txt"].childId, SFGAO_FOLDER));
        QVERIFY(m_folder->getAttributesOf(all["a.txt"].childId, SFGAO_FILESYSTEM));
        QVERIFY(m_folder->getAttributesOf(all["loop"].childId, SFGAO_LINK));
        QVERIFY(m_folder->getAttributesOf(all[".hidden"].childId, SFGAO_GHOSTED));
        QCOMPARE(m_folder->getAttributesOf(all["a.txt"].childId, SFGAO_LINK | SFGAO_FOLDER), 0u);
    }

    void typeNamesAndIcons()
    {
        const auto all = listByName(m_folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
        QCOMPARE(m_folder->typeNameOf(all["sub"].childId), QStringLiteral("Folder"));
        QVERIFY(m_folder->typeNameOf(all["a.txt"].childId).contains("text", Qt::CaseInsensitive));
        // The icon name is the MIME type text/plain with a dash for the slash. Only the first name
        // is checked, as the list may go on with fallbacks.
        QCOMPARE(m_folder->iconNamesOf(all["a.txt"].childId).first(), QStringLiteral("text-plain"));
        // The second argument asks for the open form of the folder's icon.
        QCOMPARE(m_folder->iconNamesOf(all["sub"].childId, true).first(), QStringLiteral("folder-open"));
        // The link emblem depends on the entry being a link, not on a target that can be reached.
        QCOMPARE(m_folder->overlayNameOf(all["loop"].childId), QStringLiteral("emblem-symbolic-link"));
    }

    // The desktop begins with four fixed places in a fixed order: home, Computer, trash and
    // network. What follows them depends on the machine and is not compared.
    void desktopTree()
    {
        const IShellFolder desktop = ShellFolder::desktop();
        QVERIFY(desktop);
        QList<ShellEnumItem> items;
        QCOMPARE(desktop->enumObjects(SHCONTF_FOLDERS, items), S_OK);
        // Guards the loop below, which reads items 0 to 3 by index.
        QVERIFY(items.size() >= 4);
        QStringList parsing;
        for (int i = 0; i < 4; ++i)
            parsing << desktop->getDisplayNameOf(items[i].childId, SHGDN_FORPARSING);
        QCOMPARE(parsing, QStringList({QDir::homePath(), ComputerParsingName, RecycleBinParsingName, NetworkParsingName}));
        // The lower-case GUID shows that parsing ignores case. Each place parses to a single item,
        // so it sits directly below the desktop.
        for (const QString &guid : {ComputerParsingName, RecycleBinParsingName.toLower(), NetworkParsingName}) {
            PIDL p;
            QCOMPARE(desktop->parseDisplayName(guid, p), S_OK);
            QCOMPARE(p.count(), 1);
            QVERIFY(ShellFolder::bind(p));
        }
        PIDL bad;
        // A well-formed GUID that belongs to no place must fail, and the output must stay null so
        // that a caller cannot go on with half a result.
        QVERIFY(FAILED(desktop->parseDisplayName("::{00000000-0000-0000-0000-000000000000}", bad)));
        QVERIFY(bad.isNull());
        QVERIFY(FAILED(desktop->parseDisplayName("relative/path", bad)));
        // The parent exists and only the last name is missing, which has its own error code.
        QCOMPARE(desktop->parseDisplayName(m_root + "/nothing-here", bad), E_FILE_NOT_FOUND);

        // Computer lists the root volume; the root's children are the top folders.
        PIDL computer;
        desktop->parseDisplayName(ComputerParsingName, computer);
        QList<ShellEnumItem> volumes;
        QCOMPARE(ShellFolder::bind(computer)->enumObjects(SHCONTF_FOLDERS, volumes), S_OK);
        // The root volume may stand anywhere in the list, since the other volumes depend on what
        // is mounted.
        QVERIFY(std::any_of(volumes.begin(), volumes.end(),
                            [](const ShellEnumItem &i) { return i.childId.lastItem().name == "/"; }));
    }

    // Names that are no single entry of a folder. Joined to the path, ".." would lead to the
    // parent, "a/b" two levels down, and "." or an empty name back to the folder itself.
    void forgedPidlsNameNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("dot dot") << QByteArray("..");
        QTest::newRow("slash") << QByteArray("a/b");
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("empty") << QByteArray();
    }
    // The same ID is refused in three places: resolve calls it invalid, bind gives no folder, and
    // getDisplayNameOf gives no path. The last is asked with the item alone, relative to m_folder.
    void forgedPidlsNameNothing()
    {
        QFETCH(QByteArray, name);
        const PIDL forged = m_folder->pidl().appended(ItemIdList::KindFileSystem, name);
        QCOMPARE(ShellFolder::resolve(forged), ShellFolder::Place::Invalid);
        QVERIFY(!ShellFolder::bind(forged));
        QVERIFY(m_folder->getDisplayNameOf(forged.lastId(), SHGDN_FORPARSING).isEmpty());
    }

    // The reason for a failed bind comes through the optional second argument: E_POINTER for a
    // null PIDL, E_FILE_NOT_FOUND for a missing entry. bindToObject, in contrast, takes an ID
    // relative to its folder and returns the code itself.
    void bindFailures()
    {
        HRESULT hr = S_OK;
        QVERIFY(!ShellFolder::bind(PIDL(), &hr));
        QCOMPARE(hr, E_POINTER);
        QVERIFY(!ShellFolder::bind(m_folder->pidl().appended(ItemIdList::KindFileSystem, "gone"), &hr));
        QCOMPARE(hr, E_FILE_NOT_FOUND);
        IShellFolder sub;
        QCOMPARE(m_folder->bindToObject(PIDL::ofItem(ItemIdList::KindFileSystem, "sub"), sub), S_OK);
        QCOMPARE(sub->path(), m_root + "/sub");
        // A link loop binds to nothing and lists nothing.
        QVERIFY(!ShellFolder::bind(m_folder->pidl().appended(ItemIdList::KindFileSystem, "loop")));
    }

    // The order matters: both refused renames must leave "one" where it is, or the third would
    // have nothing to rename. "One" differs from "one" only in case and counts as a free name.
    void renameNeverReplaces()
    {
        touch(m_root + "/sub/one");
        touch(m_root + "/sub/two", "keep");
        IShellFolder sub = ShellFolder::bind(m_folder->pidl().appended(ItemIdList::KindFileSystem, "sub"));
        PIDL renamed;
        QCOMPARE(sub->setNameOf(PIDL::ofItem(ItemIdList::KindFileSystem, "one"), "two", &renamed), E_FILE_EXISTS);
        QCOMPARE(sub->setNameOf(PIDL::ofItem(ItemIdList::KindFileSystem, "one"), "../escape", &renamed), E_INVALID_NAME);
        QCOMPARE(sub->setNameOf(PIDL::ofItem(ItemIdList::KindFileSystem, "one"), "One", &renamed), S_OK);
        QCOMPARE(renamed.lastItem().name, QByteArray("One"));
        QVERIFY(QFile::exists(m_root + "/sub/One"));
        QFile two(m_root + "/sub/two");
        QVERIFY(two.open(QIODevice::ReadOnly));
        // "one" was empty, so finding "keep" here shows that the refused rename did not replace
        // the file.
        QCOMPARE(two.readAll(), QByteArray("keep"));
    }

    // The text follows /proc/self/mountinfo: the fifth field is the mount point, and the file
    // system type and the source follow the lone dash. Entries keep the order of the lines, so
    // m[0] is the root and m[5] is /run.
    void mountInfoParsing()
    {
        const QByteArray text =
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "30 22 8:2 / /media/u/My\\040Disk rw - vfat /dev/sdb1 rw\n"
            "31 22 0:5 / /proc rw - proc proc rw\n"
            "32 22 0:40 / /mnt/share rw - cifs //srv/share rw\n"
            "33 22 0:41 / /mnt/ram rw - tmpfs tmpfs rw\n"
            "34 22 0:42 / /run rw - tmpfs tmpfs rw\n"
            "garbage line\n";
        const QList<MountEntry> m = parseMountInfo(text);
        // Seven lines go in and six come out: the line that does not parse is dropped without
        // losing the others.
        QCOMPARE(m.size(), 6);
        // A RAM disk the user mounted is a volume; the system's own are not.
        QVERIFY(m[4].isPseudo() && m[4].isBrowsable());
        QVERIFY(!m[5].isBrowsable());
        // The kernel writes a space in a mount point as the octal escape \040. The doubled
        // backslash in the literal above puts that escape in the text, and the parser has to undo
        // it.
        QCOMPARE(m[1].mountPoint, QStringLiteral("/media/u/My Disk"));
        QVERIFY(m[1].isBrowsable() && m[1].isRemovable());
        QVERIFY(m[2].isPseudo() && !m[2].isBrowsable());
        // A network mount is recognised by its type, cifs, and kept out of the browsable volumes.
        QVERIFY(m[3].isNetwork() && !m[3].isBrowsable());
        QVERIFY(m[0].isBrowsable());
    }
};

// Runs with a QCoreApplication and needs no display, which is enough because icons are checked by
// name only.
QTEST_GUILESS_MAIN(tst_ShellFolder)
#include "tst_ShellFolder.moc"
