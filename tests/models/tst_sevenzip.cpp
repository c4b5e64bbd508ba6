// SPDX-License-Identifier: GPL-3.0-or-later
// The engine binding against the real 7-Zip engine, with archives made by 7z, tar and python3.
#include "tests/MappedFiles.h"
#include "tests/TestProcesses.h"
#include "models/sevenzip.h"

#include "platform/ContainedFolder.h"
#include "tests/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Tests the archive reader and writer classes against the installed engine library by comparing
// names, sizes and bytes with what separate tools produce or read back. initTestCase builds one
// small source tree that many tests pack. The reading tests let 7z, tar or a Python script make an
// archive, open it through openArchive with a forced format and collect its data with
// extractAllToMemory. The writing tests run the other way, and the result is unpacked by 7z or
// opened again by the reader. Archives land in one shared temporary folder, so a new test needs a
// file name of its own: "7z a" on an existing archive would add to it.
Q_DECLARE_METATYPE(qb::sevenzip::abi::GUID)

using namespace qb::sevenzip;
using qbtest::readFile;
using qbtest::writeFile;

namespace
{

// The tests state the format themselves through setForcedClassID. A name such as split.7z.001 or
// plain.txt therefore plays no part in which handler is asked.
const abi::GUID Clsid7z = abi::formatClassId(0x07);
const abi::GUID ClsidZip = abi::formatClassId(0x01);
const abi::GUID ClsidTar = abi::formatClassId(0xEE);

// Runs a program; fails the test when it does not end with status 0.
bool run(const QString &program, const QStringList &args, const QString &cwd = {}, QByteArray *out = nullptr)
{
    // Asks for standard output alone, because exportsNoEngineNames takes the captured text apart
    // line by line.
    return qbtest::runTool(program, args, cwd, out, qbtest::ToolOutput::StandardOnly);
}

// The script goes to python3 as a single argument after -c, so its line breaks and leading blanks
// are part of the program. The single blank before each z.writestr line is what puts it inside the
// with block.
bool python(const QString &script, const QString &cwd)
{
    return run(QStringLiteral("python3"), {QStringLiteral("-c"), script}, cwd);
}

// Constructs the reader, forces the format, then opens; the format has to be set before OpenFile,
// which is the step that uses it. An E7zError from the constructor or from OpenFile passes through
// to the caller, and several tests count on that.
std::shared_ptr<T7zInArchive> openArchive(const QString &path, const abi::GUID &clsid)
{
    auto arc = std::make_shared<T7zInArchive>(defaultEnginePath());
    arc->setForcedClassID(clsid);
    arc->OpenFile(path);
    return arc;
}

// Every item's data, by path, extracted into memory.
QMap<QString, QByteArray> extractAllToMemory(T7zInArchive &arc, QList<qint64> *results = nullptr)
{
    QMap<QString, QByteArray> out;
    // Holds a share of each memory stream, so the data can still be read once the engine has let
    // go of its own stream objects. The key is the item index, because the path is looked up after
    // extraction.
    std::map<std::uint32_t, std::shared_ptr<TMemoryStream>> streams;
    // Negative values that are not totals are item results, and the sign is turned before they are
    // stored. A result r of 2 arrives as -3 and is listed as 3, so a list of successes holds
    // nothing but 1.
    arc.SetProgressCallback([&](bool total, qint64 value) {
        if (!total && value < 0 && results)
            *results << -value;
        return abi::S_OK;
    });
    arc.ExtractAll(
        false, [&](std::uint32_t index, abi::ComPtr<abi::ISequentialOutStream> &stream, NAskMode mode) {
            // Leaving the stream empty and answering S_OK passes over a folder, or an item the
            // engine is not extracting, without ending the operation.
            if (mode != NAskMode::kExtract || arc.GetItemIsFolder(index))
                return abi::S_OK;
            auto mem = std::make_shared<TMemoryStream>();
            streams[index] = mem;
            auto s = T7zStream::New(mem, {});
            stream = abi::ComPtr<abi::ISequentialOutStream>(static_cast<abi::IOutStream *>(s.get()));
            return abi::S_OK;
        });
    // An item is listed as soon as a stream was made for it, even if its data failed part of the
    // way. A caller who must tell whole items from broken ones has to look at results. Two items
    // with the same path share one entry, and the higher index wins.
    for (const auto &[index, mem] : streams)
        out[arc.GetItemPath(index)] = mem->data();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first. A slot
// whose name ends in _data fills the table for the slot of the same name and is not a test itself.
class tst_sevenzip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    // The source tree is shared and must stay as initTestCase leaves it.
    // createsArchivesOfFolderTrees compares its full list of entries and its byte total, so an
    // extra file here would break that test.
    QString m_src;

    QString path(const QString &name) const { return m_tmp.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // A skip inside initTestCase skips the remaining tests too, so a machine without the
        // engine reports a skip and not a row of failures.
        if (!QFile::exists(defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        m_src = path(QStringLiteral("src"));
        writeFile(m_src + "/a.txt", "alpha");
        // 70000 bytes is more than 65536, so this item cannot fit a 16-bit size or a single 64 KiB
        // buffer.
        writeFile(m_src + "/sub/b.txt", QByteArray(70000, 'b'));
        writeFile(m_src + "/.hidden/c.txt", "gamma");
        QDir().mkpath(m_src + "/empty");
        // The target is relative, so the link points at the a.txt beside it wherever the tree is
        // unpacked. createsArchivesOfFolderTrees relies on this when it checks the link in another
        // folder.
        QVERIFY(::symlink("a.txt", QFile::encodeName(m_src + "/link").constData()) == 0);
    }

    void refusesWhatIsNoEngine()
    {
        // The expression does nothing but construct and destroy the object, so the error has to
        // come from the constructor, before any archive is named.
        QVERIFY_THROWS_EXCEPTION(E7zError, T7zInArchive(QStringLiteral("/nonexistent/7z.so")));
        // A real library without the engine's exports.
        QVERIFY_THROWS_EXCEPTION(E7zError, T7zInArchive(QStringLiteral("libz.so.1")));
        T7zInArchive engine(defaultEnginePath());
        QVERIFY(!engine.Name().isEmpty());
        QCOMPARE(engine.ClassID().Data1, 0x23170F69u);
        // The FTP operations belong to the FTP client.
        try {
            engine.FTPCurrentDir();
            // QFAIL records the failure and leaves the function, so it does not run into the catch
            // block below.
            QFAIL("answered");
        } catch (const E7zError &e) {
            QVERIFY(e.text().contains("TFTPInArchive"));
        }
    }

    // Once an archive has used it, the engine stays loaded for the next one; a library that would
    // not load, ahead or when used, is not taken for loaded.
    void engineStaysLoadedOnceUsed()
    {
        const QString archive = path(QStringLiteral("kept.7z"));
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", archive, "a.txt"}, m_src));
        // The archive object is a temporary and is gone at the end of this statement. The library
        // still being mapped on the next line therefore shows that the engine outlives the archive
        // that used it.
        QCOMPARE(openArchive(archive, Clsid7z)->GetNumberOfItems(), 1u);
        QVERIFY(!qbtest::mappedFiles(QStringLiteral("/7z.so")).isEmpty());
        LoadEngineAhead(QStringLiteral("/nonexistent/7z.so"));
        // The load ahead may still be running on the global thread pool. Waiting for it makes sure
        // that the failed attempt is over before the constructor is tried with the same path.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY_THROWS_EXCEPTION(E7zError, T7zInArchive(QStringLiteral("/nonexistent/7z.so")));
    }

    void listsAndExtracts7z()
    {
        const QString arcPath = path(QStringLiteral("t.7z"));
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", arcPath, "a.txt", "sub"}, m_src));
        auto arc = openArchive(arcPath, Clsid7z);
        QStringList paths;
        for (std::uint32_t i = 0; i < arc->GetNumberOfItems(); ++i)
            paths << arc->GetItemPath(i);
        paths.sort();
        // The folder "sub" is an item of its own here, because 7z stores one for it. The list is
        // sorted first, so the test does not depend on the order in which 7z arranged the items.
        QCOMPARE(paths, (QStringList{"a.txt", "sub", "sub/b.txt"}));
        QList<qint64> results;
        const auto data = extractAllToMemory(*arc, &results);
        QCOMPARE(data.value("a.txt"), QByteArray("alpha"));
        QCOMPARE(data.value("sub/b.txt"), QByteArray(70000, 'b'));
        // Each item reports its result as -(r + 1): -1 for success.
        QVERIFY(!results.isEmpty());
        for (qint64 r : results)
            QCOMPARE(r, 1);
    }

    void wrongFormatRaisesTheSystemMessage()
    {
        const QString arcPath = path(QStringLiteral("plain.txt"));
        writeFile(arcPath, "no archive here");
        try {
            openArchive(arcPath, Clsid7z);
            QFAIL("opened");
        } catch (const E7zError &e) {
            // Code 1 is S_FALSE, which the engine answers for data its handler does not recognise.
            // It is not a failing HRESULT by sign, so the binding has to treat it as an error
            // explicitly.
            QCOMPARE(e.code(), 1);
            QCOMPARE(e.text(), SystemMessage(1));
        }
    }

    void listsZipAndTar()
    {
        const QString zip = path(QStringLiteral("py.zip"));
        QVERIFY(python(
            QStringLiteral("import zipfile\nwith zipfile.ZipFile('%1','w',zipfile.ZIP_DEFLATED) as z:\n"
                           " z.writestr('d/x.txt','zip data')\n z.writestr('e/','')\n")
                .arg(zip),
            m_src));
        auto z = openArchive(zip, ClsidZip);
        // There are two items and not three: "e/" was written as an entry, while the folder "d"
        // exists just as part of the path d/x.txt.
        QCOMPARE(z->GetNumberOfItems(), 2u);
        QCOMPARE(extractAllToMemory(*z).value("d/x.txt"), QByteArray("zip data"));
        const QString tar = path(QStringLiteral("t.tar"));
        QVERIFY(run(QStringLiteral("tar"), {"cf", tar, "a.txt", "sub"}, m_src));
        auto t = openArchive(tar, ClsidTar);
        QCOMPARE(extractAllToMemory(*t).value("sub/b.txt"), QByteArray(70000, 'b'));
        // Adds up a.txt with 5 bytes, the folder sub with 0 and sub/b.txt with 70000. The sum
        // holds whatever order tar wrote them in.
        QCOMPARE(t->GetItemSize(0) + t->GetItemSize(1) + t->GetItemSize(2), quint64(70005));
    }

    // A split archive opens through its first part, which reports the summed size at once.
    void readsSplitVolumes()
    {
        QTemporaryDir dir;
        // The digits at the end make the tail differ from the rest, so a missing or misplaced last
        // volume shows when the bytes are compared.
        writeFile(dir.filePath("big.bin"),
                  QByteArray(50000, 'q') + QByteArray::number(qHash(QStringLiteral("x"))));
        // Storing without compression (-mx0) is what makes three volumes: two of 20480 bytes hold
        // 40960, and the rest of the 50000 and more goes into a third. Compressed, the run of
        // equal bytes would fit into one.
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", "-mx0", "-v20k", "split.7z", "big.bin"}, dir.path()));
        QVERIFY(QFile::exists(dir.filePath("split.7z.003")));
        // The list holds the parts that follow the given one and leaves out the first itself: .002
        // and .003 make 2. A later part gives an empty list, so it cannot be taken for the start
        // of a set.
        QCOMPARE(T7zStream::FindVolumeParts(dir.filePath("split.7z.001")).size(), 2);
        QVERIFY(T7zStream::FindVolumeParts(dir.filePath("split.7z.002")).isEmpty());
        auto arc = openArchive(dir.filePath("split.7z.001"), Clsid7z);
        QCOMPARE(extractAllToMemory(*arc).value("big.bin"), readFile(dir.filePath("big.bin")));
        // Without its last part the archive is incomplete and does not open.
        QVERIFY(QFile::remove(dir.filePath("split.7z.003")));
        // A 7z archive keeps its list of contents at the end, so losing the last volume already
        // fails the opening and not just the extraction of some item.
        QVERIFY_THROWS_EXCEPTION(E7zError, openArchive(dir.filePath("split.7z.001"), Clsid7z));
    }

    void volumeNumbersGrowBeyondThreeDigits()
    {
        QTemporaryDir dir;
        // The width of 3 is a minimum: 999 stays "999" and 1000 becomes "1000", the way volume
        // names go on after three digits.
        for (int n : {999, 1000, 1001})
            writeFile(dir.filePath(QStringLiteral("v.7z.%1").arg(n, 3, 10, QLatin1Char('0'))));
        writeFile(dir.filePath("w.7z.001"));
        writeFile(dir.filePath("w.7z.002"));
        QCOMPARE(T7zStream::FindVolumeParts(dir.filePath("w.7z.001")), QStringList{dir.filePath("w.7z.002")});
        // 999 is no first part; ".000" starts at 001.
        QVERIFY(T7zStream::FindVolumeParts(dir.filePath("v.7z.999")).isEmpty());
    }

    // Encrypted names: the archive opens once the password callback answers; the password is
    // asked once for the whole operation.
    void passwordsWhileOpeningAndExtracting()
    {
        const QString arcPath = path(QStringLiteral("enc.7z"));
        // -mhe=on encrypts the headers as well, so the names cannot be read without the password
        // and OpenFile itself has to ask. Without that switch, as in encdata.7z below, opening
        // works and the question comes with extraction.
        QVERIFY(
            run(QStringLiteral("7z"), {"a", "-bd", "-psecret", "-mhe=on", arcPath, "a.txt", "sub"}, m_src));
        {
            auto arc = std::make_shared<T7zInArchive>(defaultEnginePath());
            arc->setForcedClassID(Clsid7z);
            QVERIFY_THROWS_EXCEPTION(E7zError, arc->OpenFile(arcPath));
        }
        auto arc = std::make_shared<T7zInArchive>(defaultEnginePath());
        arc->setForcedClassID(Clsid7z);
        int asked = 0;
        // Must be set before OpenFile, which is the first to need the password. The extraction
        // afterwards needs it again, so a count of 1 shows that the answer was kept between the
        // two.
        arc->SetPasswordCallback([&](QString &pw) {
            ++asked;
            pw = QStringLiteral("secret");
            return abi::S_OK;
        });
        arc->OpenFile(arcPath);
        QCOMPARE(extractAllToMemory(*arc).value("sub/b.txt"), QByteArray(70000, 'b'));
        QCOMPARE(asked, 1);

        // Only data encrypted: a refused password fails the items, a cancelled one the operation.
        const QString dataOnly = path(QStringLiteral("encdata.7z"));
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", "-psecret", dataOnly, "a.txt"}, m_src));
        auto second = openArchive(dataOnly, Clsid7z);
        second->SetPasswordCallback([](QString &) { return abi::E_ABORT; });
        QVERIFY_THROWS_EXCEPTION(E7zError, extractAllToMemory(*second));
        // The same open archive is used again after the aborted run. The stored password is
        // enough, although the callback set before would have cancelled.
        second->SetPassword(QStringLiteral("secret"));
        QCOMPARE(extractAllToMemory(*second).value("a.txt"), QByteArray("alpha"));
    }

    // A name longer than 32 Ki characters is refused, not converted.
    void overLongNamesAreRefused()
    {
        const QString zip = path(QStringLiteral("long.zip"));
        QVERIFY(python(QStringLiteral("import zipfile\nwith zipfile.ZipFile('%1','w') as z:\n"
                                      " z.writestr('n'*40000,'x')\n z.writestr('ok.txt','y')\n")
                           .arg(zip),
                       m_src));
        auto arc = openArchive(zip, ClsidZip);
        QCOMPARE(arc->GetNumberOfItems(), 2u);
        int refused = 0;
        for (std::uint32_t i = 0; i < 2; ++i) {
            // Each index may hold either name, so the test asks that one call throws and that the
            // other gives ok.txt. The refusal belongs to the single item: the archive opens and
            // counts both.
            try {
                QCOMPARE(arc->GetItemPath(i), QStringLiteral("ok.txt"));
            } catch (const E7zError &) {
                ++refused;
            }
        }
        QCOMPARE(refused, 1);
    }

    // ExtractTo keeps every item beneath the destination and names files only when whole.
    void extractToStaysBeneath()
    {
        const QString zip = path(QStringLiteral("evil.zip"));
        QVERIFY(python(QStringLiteral("import zipfile\nwith zipfile.ZipFile('%1','w') as z:\n"
                                      " z.writestr('../escaped.txt','bad')\n z.writestr('/abs.txt','bad')\n"
                                      " z.writestr('fine/ok.txt','good')\n")
                           .arg(zip),
                       m_src));
        // The destination lies one level down in a folder of its own. An entry written through
        // "../" would then land in outer, where the test can look for it and where it is removed
        // afterwards.
        QTemporaryDir outer;
        const QString dest = outer.filePath("dest");
        QDir().mkpath(dest);
        auto arc = openArchive(zip, ClsidZip);
        // Whether refused entries end in an error is left open here. What counts is the state of
        // the disk afterwards.
        try {
            arc->ExtractTo(dest);
        } catch (const E7zError &) {
        }
        QVERIFY(!QFile::exists(outer.filePath("escaped.txt")));
        QCOMPARE(readFile(dest + "/fine/ok.txt"), QByteArray("good"));
        // Hidden files are listed too, so a leftover under a temporary name would show up beside
        // ok.txt.
        QCOMPARE(QDir(dest + "/fine").entryList(QDir::Files | QDir::Hidden), QStringList{"ok.txt"});
    }

    // Writing: every kind of entry of a folder tree, hidden folders included, links as links.
    void createsArchivesOfFolderTrees_data()
    {
        QTest::addColumn<QString>("name");
        // The column can hold a GUID because the type is declared to Qt's meta type system at the
        // top.
        QTest::addColumn<abi::GUID>("clsid");
        QTest::newRow("7z") << "out.7z" << Clsid7z;
        QTest::newRow("zip") << "out.zip" << ClsidZip;
        QTest::newRow("tar") << "out.tar" << ClsidTar;
    }
    void createsArchivesOfFolderTrees()
    {
        QFETCH(QString, name);
        QFETCH(abi::GUID, clsid);
        const QString arcPath = path(name);
        {
            // The block ends the writer's life before 7z is started on the file it wrote.
            T7zOutArchive out(defaultEnginePath());
            out.setForcedClassID(clsid);
            out.AddFiles(m_src, QString(), QStringLiteral("*.*"), true);
            qint64 total = -1;
            out.SetProgressCallback([&](bool isTotal, qint64 value) {
                if (isTotal)
                    total = value;
                return abi::S_OK;
            });
            QStringList packed;
            for (const auto &item : out.batch())
                packed << item->PackedPath;
            packed.sort();
            // Folders with contents have no entry, since the paths of their files already carry
            // them; "empty" needs one or it would be lost. The mask *.* also takes names without a
            // dot, such as "link".
            QCOMPARE(packed, (QStringList{".hidden/c.txt", "a.txt", "empty", "link", "sub/b.txt"}));
            out.SaveToFile(arcPath);
            // The tree holds 5 + 70000 + 5 = 70010 bytes in its three files. The comparison leaves
            // room for bytes counted for the link, and the start value of -1 fails if no total was
            // announced.
            QVERIFY(total >= 70010);
        }
        // 7z itself reads what we wrote; the link comes back as a link.
        QTemporaryDir check;
        QVERIFY(run(QStringLiteral("7z"), {"x", "-bd", "-y", "-snld", arcPath}, check.path()));
        QCOMPARE(readFile(check.filePath(".hidden/c.txt")), QByteArray("gamma"));
        QCOMPARE(readFile(check.filePath("sub/b.txt")), QByteArray(70000, 'b'));
        QVERIFY(QFileInfo(check.filePath("empty")).isDir());
        QCOMPARE(QFileInfo(check.filePath("link")).symLinkTarget(), check.filePath("a.txt"));
    }

    void addFilesWithMasks()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("t/one.TXT"), "1");
        writeFile(dir.filePath("t/two.doc"), "2");
        writeFile(dir.filePath("t/three.bin"), "3");
        writeFile(dir.filePath("t/nomatch/x.bin"), "4");
        T7zOutArchive out(defaultEnginePath());
        out.AddFiles(dir.filePath("t"), QStringLiteral("in"), QStringLiteral("*.txt;*.doc"), true);
        QStringList packed;
        for (const auto &item : out.batch())
            packed << item->PackedPath + (item->IsFolder ? "/" : "");
        packed.sort();
        // The masks are separated by semicolons and ignore case, so *.txt takes one.TXT. The
        // folder nomatch has no matching file and is kept as an empty folder, which the added
        // slash makes visible.
        QCOMPARE(packed, (QStringList{"in/nomatch/", "in/one.TXT", "in/two.doc"}));
        const qint64 before = out.BatchCount();
        // A path that does not exist is passed over without an error and leaves the batch as it
        // was.
        out.AddFile(dir.filePath("missing"), QStringLiteral("m"));
        QCOMPARE(out.BatchCount(), before);
    }

    // Updates: one slot per old entry (nil keeps, new properties rename, kept index deletes).
    void updatesThroughSlots()
    {
        const QString arcPath = path(QStringLiteral("upd.7z"));
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", arcPath, "a.txt", "sub"}, m_src));
        auto arc = openArchive(arcPath, Clsid7z);
        const std::uint32_t n = arc->GetNumberOfItems();
        // Starts at n, which is no valid index, so a name that is not found is caught by the check
        // after the loop.
        std::uint32_t aIndex = n;
        for (std::uint32_t i = 0; i < n; ++i)
            if (arc->GetItemPath(i) == QLatin1String("a.txt"))
                aIndex = i;
        QVERIFY(aIndex < n);
        // Rename a.txt to renamed.txt.
        TBatchList batch(n);
        auto rename = std::make_unique<T7zBatchItem>();
        // No stream is set on this item: with NewProperties alone the packed data is taken over
        // from the old entry. The comparison with "alpha" further down confirms it.
        rename->SourceMode = TSourceMode::smStream;
        rename->PackedPath = QStringLiteral("renamed.txt");
        rename->Modifications = T7zBatchItem::NewProperties;
        rename->Attributes = 0x20;
        batch[aIndex] = std::move(rename);
        const QString renamed = path(QStringLiteral("upd2.7z"));
        auto out = CreateOutArchiveFromUpdater(defaultEnginePath(), arc->GetUpdater());
        // The result goes to a new file, because the open archive is still the source of the
        // entries that are kept. It also leaves the old indices valid for the deletion below.
        out->RenameItem(std::make_shared<TUnicodeFileStream>(renamed, TUnicodeFileStream::fmCreate), n,
                        batch);
        auto check = openArchive(renamed, Clsid7z);
        const auto data = extractAllToMemory(*check);
        QCOMPARE(data.value("renamed.txt"), QByteArray("alpha"));
        QVERIFY(!data.contains("a.txt"));

        // Delete: every kept entry carries its old index.
        TBatchList keep;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i == aIndex)
                continue;
            auto k = std::make_unique<T7zBatchItem>();
            k->Modifications = T7zBatchItem::KeepsOldEntry;
            // The list is one shorter than the archive, so position and old index drift apart.
            // With three entries and a.txt at 0, slot 0 holds old index 1 and slot 1 holds old
            // index 2.
            k->IndexBeforeDelete = i;
            keep.push_back(std::move(k));
        }
        const QString deleted = path(QStringLiteral("upd3.7z"));
        auto del = CreateOutArchiveFromUpdater(defaultEnginePath(), arc->GetUpdater());
        del->DeleteItems(std::make_shared<TUnicodeFileStream>(deleted, TUnicodeFileStream::fmCreate),
                         std::uint32_t(keep.size()), keep);
        auto check2 = openArchive(deleted, Clsid7z);
        QCOMPARE(check2->GetNumberOfItems(), n - 1);
        QCOMPARE(extractAllToMemory(*check2).value("sub/b.txt"), QByteArray(70000, 'b'));
    }

    // A progress answer other than 0 stops the engine: the operation ends with an error.
    void progressAnswerStops()
    {
        const QString arcPath = path(QStringLiteral("stop.7z"));
        QVERIFY(run(QStringLiteral("7z"), {"a", "-bd", arcPath, "a.txt", "sub"}, m_src));
        auto arc = openArchive(arcPath, Clsid7z);
        arc->SetProgressCallback([](bool, qint64) { return abi::S_FALSE; });
        try {
            // No stream is handed out and each request is answered with S_OK, so the progress
            // answer is the one thing here that asks the engine to stop.
            arc->ExtractAll(false, [](std::uint32_t, abi::ComPtr<abi::ISequentialOutStream> &, NAskMode) {
                return abi::S_OK;
            });
            QFAIL("not stopped");
        } catch (const E7zError &e) {
            // The engine may hand back the S_FALSE it was given, which is 1, or turn it into
            // E_ABORT; both count as stopped.
            QVERIFY(e.code() == 1 || e.code() == std::int32_t(abi::E_ABORT));
        }
    }

    // Sizes are 64-bit: a file of 4 GiB and more is announced with its whole size.
    void sizesBeyondFourGiB()
    {
        const QString sparse = path(QStringLiteral("sparse.bin"));
        {
            QFile f(sparse);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sets the length without writing data, so a file system with sparse files needs
            // hardly any space. The extra 5 exposes a size cut to 32 bits, which would read 5.
            QVERIFY(f.resize((qint64(1) << 32) + 5));
        }
        T7zOutArchive out(defaultEnginePath());
        out.AddFile(sparse, QStringLiteral("sparse.bin"));
        QCOMPARE(out.BatchVolume(), (qint64(1) << 32) + 5);
        abi::PROPVARIANT v;
        // Calls the property function directly, as the engine does while updating, so the size is
        // checked without packing 4 GiB.
        QCOMPARE(out.engineGetProperty(0, prop::Size, &v), abi::S_OK);
        QCOMPARE(v.vt, std::uint16_t(abi::VT_UI8));
        QCOMPARE(v.uhVal, (std::uint64_t(1) << 32) + 5);
        QFile::remove(sparse);
    }

    void wideTextIsLossless()
    {
        const QString name = QString::fromUtf8("é😀") + QChar(0xDC80) + QStringLiteral("x");
        const std::wstring w = toEngineText(name);
        // The QString has five UTF-16 units, two of them for the emoji. wchar_t has 32 bits on
        // Linux, so the pair becomes one character and the total is 4. The lone U+DC80 stands for
        // a raw byte of a file name and must pass unchanged.
        QCOMPARE(w.size(), size_t(4));
        QCOMPARE(fromEngineText(w.data(), w.size()), name);
    }

    // Our executables export none of the engine's C names (it is loaded RTLD_LOCAL and our layer
    // keeps to namespaces).
    void exportsNoEngineNames()
    {
        QByteArray engine, ours;
        QVERIFY(run(QStringLiteral("nm"), {"-D", "--defined-only", defaultEnginePath()}, {}, &engine));
        QStringList binaries{QCoreApplication::applicationFilePath()};
        if (QFile::exists(QStringLiteral(QB_BIN_DIR "/quillbarrow")))
            binaries << QStringLiteral(QB_BIN_DIR "/quillbarrow");
        for (const QString &binary : binaries) {
            QByteArray symbols;
            QVERIFY(run(QStringLiteral("nm"), {"-D", "--defined-only", binary}, {}, &symbols));
            ours += symbols;
        }
        QSet<QByteArray> engineNames;
        for (const QByteArray &line : engine.split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            // nm prints address, type and name for a defined symbol, so other lines are dropped by
            // the count of 3. Names starting with _Z are mangled C++ names and are left out, as
            // the rule is about plain C names.
            if (parts.size() == 3 && !parts[2].startsWith("_Z"))
                engineNames.insert(parts[2]);
        }
        // A guard against an empty set: if the output of nm were not understood, the loop below
        // would find nothing to complain about.
        QVERIFY(engineNames.contains("SysAllocString"));
        for (const QByteArray &line : ours.split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() == 3)
                QVERIFY2(!engineNames.contains(parts[2]), parts[2].constData());
        }
    }
};

// Starts with a QCoreApplication and needs no display; applicationFilePath above depends on that
// object.
QTEST_GUILESS_MAIN(tst_sevenzip)
#include "tst_sevenzip.moc"
