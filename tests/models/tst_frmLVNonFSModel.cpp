// SPDX-License-Identifier: GPL-3.0-or-later
// The archive model over real zip, 7z and tar archives made by 7z and GNU tar, opened and changed
// through the real 7-Zip engine, with a real view manager; the archive commands on file-system
// items on their multi-archive thread; the container's own queries.
#include "tests/MappedFiles.h"
#include "tests/TestProcesses.h"
#include "models/frmLVNonFSModel.h"

#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "fileops/frmUnArchive.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellNew.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "models/clsColumnHeaders.h"
#include "platform/ShellFolder.h"
#include "platform/TextCatalogue.h"
#include "tests/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace
{

// Tool names in args are relative, so cwd decides what an archive stores: run in src, the entries
// are a.txt and dir/b.txt and not src/a.txt.
bool run(const QString &program, const QStringList &args, const QString &cwd)
{
    return qbtest::runTool(program, args, cwd);
}

// Lists files and folders alike, hidden ones included, as paths relative to dir. A folder
// therefore shows up as an entry of its own, and the expected lists hold "dir" as well as
// "dir/b.txt".
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The cut of dir.size() + 1 drops the folder and the slash after it: for dir "/x/out",
    // "/x/out/dir/b.txt" becomes "dir/b.txt". Pass dir without a trailing slash.
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    // The iterator promises no order, so the list is sorted before anyone compares it.
    out.sort();
    return out;
}

// Every modal dialog's texts, answered with `answer` (a cancel unless a test says otherwise).
struct DialogRecorder {
    // One string per dialog, so size() is the number of dialogs shown while the recorder lives.
    QStringList texts;
    // 0 is QDialog::Rejected; a yes/no box takes it as No.
    int answer = 0;
    // The handler captures this, so a recorder must stay where it was built and not be copied.
    // Being the last member, the runner starts after texts and answer exist and goes before they
    // do.
    ScopedModalDialogRunner runner{[this](QDialog &d) {
        QString all;
        // Every label goes into one text, title lines and hints included, which is why the tests
        // look for a phrase with contains() and not for equality.
        for (QLabel *l : d.findChildren<QLabel *>())
            all += l->text() + u'\n';
        texts << all;
        return answer;
    }};
};

// Filled by the question hook that initTestCase installs and emptied by init() before each test.
// An empty list at the end of a test means that no file operation stopped to ask or to report an
// error.
QList<TOperationQuestion> g_questions;
// The dialogs the program starts with, kept before init() puts silent ones in their place;
// withTheProgramsDialogs brings them back.
TArchiveDialogs g_programDialogs;

} // namespace

// The archives t.zip, t.7z and t.tar are built once from one source tree, and every test works on
// copies of them or on archives of its own. init() gives each test, and each data row, a new view
// manager and model, with dialogs that answer by themselves. Most tests enter an archive, act on
// the model as a pane would, and compare the names listed, or let the 7z tool or the file system
// confirm the result.
class tst_frmLVNonFSModel : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run, settings included, so tests and data rows use folder names
    // of their own below it.
    QTemporaryDir m_tmp;
    // The model is handed a raw pointer to the view manager, so the views must outlive it;
    // declared first, they are also destroyed last.
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TNonFSFolderList> m_model;
    QObject m_pane;
    // Counts the model's requests to leave the archive. No controller is attached here, so such a
    // request changes nothing but this number.
    int m_quits = 0;

    QString path(const QString &name) const { return m_tmp.filePath(name); }

    // Display names in the model's own order, ".." included, so a position in this list is also
    // the row to pass to the model.
    QStringList names() const
    {
        QStringList out;
        for (PFSItem item : m_model->List())
            out << item->DisplayName;
        return out;
    }

    // A fresh copy of a test archive (tests change them).
    QString archiveCopy(const QString &kind)
    {
        // The counter gives each copy its own folder: work1/t.zip, then work2/t.7z. The file name
        // stays t.<kind>, and a test that extracts beside its archive meets no leftovers from
        // another one.
        static int n = 0;
        const QString copy = path(QStringLiteral("work%1/t.%2").arg(++n).arg(kind));
        QDir().mkpath(ExtractFileDir(copy));
        QFile::copy(path("t." + kind), copy);
        return copy;
    }

    // Returns false when the file is no archive or cannot be opened; the tests of failing input
    // rely on that result.
    bool enter(const QString &archive)
    {
        return m_model->SetPath(TryPathToPIDL(archive), PIDL(), 0);
    }

    // Gives -1 for a name that is not listed. Rows move after sorting, creating or renaming, so
    // look the index up again each time and do not keep it.
    int indexOf(const QString &name) const { return names().indexOf(name); }

    // A QVERIFY that fails in here returns from this helper only. The failure is recorded, but the
    // calling test runs on.
    void focus(const QString &name) { QVERIFY(m_model->SetFocusedItem(indexOf(name), false)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip inside initTestCase skips the whole class, as every test needs the engine.
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
        // The desktop's configuration and data folders are pointed into the temporary folder
        // before any model exists, so the result does not depend on the user's file associations
        // and the user's settings stay untouched.
        qputenv("XDG_CONFIG_HOME", path("xdg/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("xdg/data").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", path("xdg/none").toLocal8Bit());
        // Both settings paths lead to one file, which findsBackEndsInTheRegistry later reads to
        // see what was written.
        IniFilePath = IniFileInUse = path("Quillbarrow.ini");
        // Must happen here: init() runs next and overwrites these dialogs.
        g_programDialogs = ArchiveDialogs();
        // Questions of the progress form are recorded and answered with OK, since a real dialog
        // would block the run. The lambda captures nothing and writes to a file-level list, so it
        // can stay installed for all tests.
        TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) {
            g_questions << q;
            return TQuestionAnswer{dmmrOK, {}};
        };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        // Sizes matter later: a.txt has 5 bytes, dir/b.txt 1000 and dir/sub/c.txt 5, so the total
        // of "dir" is 1005.
        writeFile(path("src/a.txt"), "alpha");
        writeFile(path("src/dir/b.txt"), QByteArray(1000, 'b'));
        writeFile(path("src/dir/sub/c.txt"), "gamma");
        // The archive is written one level above the tree being packed, so it can't become part of
        // it.
        QVERIFY(run("7z", {"a", "-bd", "-tzip", "../t.zip", "a.txt", "dir"}, path("src")));
        QVERIFY(run("7z", {"a", "-bd", "-t7z", "../t.7z", "a.txt", "dir"}, path("src")));
        QVERIFY(run("tar", {"cf", "../t.tar", "a.txt", "dir"}, path("src")));
    }

    // Qt Test calls this before every test function and again for every data row, so rows do not
    // see each other's model.
    void init()
    {
        g_questions.clear();
        // The defaults in order: extraction goes on with the choice as offered, creation is
        // cancelled, and error lines are accepted. A test that needs another answer replaces that
        // one hook, and the next init() undoes it, so a hook may refer to locals of its test.
        ArchiveDialogs() = TArchiveDialogs{[](TExtractChoice &) { return true; },
                                           [](TCreateChoice &) { return false; },
                                           [](const QStringList &) { return true; }};
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_views->resize(600, 400);
        m_model = std::make_unique<TNonFSFolderList>();
        // Connects the model to the views made just above; it has to come before any path is set.
        m_model->InitFS(m_views.get(), &m_pane);
        m_quits = 0;
        m_model->SetINeedToQuit([this](QObject *) { ++m_quits; });
        // The two view callbacks use this raw pointer, so they hold only for the model made here.
        // Replacing m_model in a test would mean setting them again.
        TNonFSFolderList *model = m_model.get();
        m_views->OnLVQueryGetText = [model](int index, int column, QString &text) {
            model->ListviewGetText(index, column, text, 0);
        };
        // Fills in the details of the one row the view asks for. Tests that read cells without a
        // painted view call InitFSItems for the whole range themselves.
        m_views->OnLVQueryInitItem = [model](int index) { model->InitFSItems(index, index); };
    }

    // The model goes first because it still knows the view manager by raw pointer.
    void cleanup()
    {
        m_model.reset();
        m_views.reset();
    }

    // Return right after the cursor came onto an archive, its engine still loading beside (first
    // here: nothing loaded it before), lists the archive whole.
    void entersAnArchiveWhoseEngineLoadsAhead()
    {
        // Qt Test runs the slots in the order they are declared, so this test must stay the first
        // one that opens an archive; further down the engine could already be in memory and the
        // early entry would prove nothing.
        const QString archive = archiveCopy(QStringLiteral("7z"));
        // Starts the loading and returns; the entry follows at once, with no event loop in
        // between, so it has to cope with a load that may still be under way.
        m_model->ReadyToOpen(archive);
        QVERIFY(enter(archive));
        QCOMPARE(names(), (QStringList{QStringLiteral(".."), QStringLiteral("dir"), QStringLiteral("a.txt")}));
    }

    // The engine stays loaded while the user goes from archive to archive, and goes some seconds
    // after the last one was left.
    void engineGoesSomeSecondsAfterTheArchiveIsLeft()
    {
        // Two archives are opened and left in turn, so that the release is measured from the last
        // one and an earlier release can't pull the engine away from the second.
        QVERIFY(enter(archiveCopy(QStringLiteral("zip"))));
        m_model->CloseNonWinFSHandler();
        QVERIFY(enter(archiveCopy(QStringLiteral("7z"))));
        m_model->CloseNonWinFSHandler();
        // Looks at the libraries mapped into this process anew on each call, which lets the wait
        // below poll it.
        const auto engine = [] { return qbtest::mappedFiles(QStringLiteral("/7z.so")); };
        // Still mapped right after closing: leaving an archive must not unload the engine on the
        // spot.
        QVERIFY(!engine().isEmpty());
        // The release comes from a delay, so the condition is polled while events are processed,
        // for up to 30 seconds. A failure prints the files still mapped.
        QTRY_VERIFY2_WITH_TIMEOUT(engine().isEmpty(), qPrintable(engine().join(u' ')), 30000);
    }

    // These rows also serve extracts and changes, so a format added here runs through all three.
    void browses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("zip") << "zip";
        QTest::newRow("7z") << "7z";
        QTest::newRow("tar") << "tar";
    }
    // Walks down and up one archive by each route a user has: a typed relative path, a double
    // click, the Backspace key, a typed absolute path and Back.
    void browses()
    {
        QFETCH(QString, kind);
        const QString arc = archiveCopy(kind);
        QVERIFY(enter(arc));
        // Folders stand before files after the ".." row, hence "dir" before "a.txt".
        QCOMPARE(names(), (QStringList{"..", "dir", "a.txt"}));
        QCOMPARE(m_model->Path, arc);
        QVERIFY(!m_model->IsWindowsFS());

        QVERIFY(m_model->SetPath(QStringLiteral("dir"), false)); // relative to the folder shown
        QCOMPARE(names(), (QStringList{"..", "sub", "b.txt"}));
        QCOMPARE(m_model->Path, arc + "/dir");

        focus("sub");
        // A double click acts on the focused row, so the focus has to be set before it.
        m_model->ListViewDblClick();
        QCOMPARE(m_model->Path, arc + "/dir/sub");
        QCOMPARE(names(), (QStringList{"..", "c.txt"}));

        int key = Qt::Key_Backspace;
        m_model->ListViewKeyDown(key, {});
        QCOMPARE(m_model->Path, arc + "/dir");
        QCOMPARE(m_model->GetFSItemFocused()->DisplayName, QStringLiteral("sub")); // where we came from

        // A leading slash means the root of the archive, not that of the file system.
        QVERIFY(m_model->SetPath(QStringLiteral("/dir/sub/../sub"), false)); // absolute inside, dots resolved
        QCOMPARE(m_model->Path, arc + "/dir/sub");
        m_model->Back();
        m_model->Back();
        // Climbing back to the root gives the archive's path plus a slash, while right after
        // entering, Path was the bare archive path. Code comparing paths has to expect both forms
        // of the root.
        QCOMPARE(m_model->Path, arc + "/");
        QCOMPARE(m_quits, 0);
        m_model->Back(); // at the root: the pane leaves the archive
        QCOMPARE(m_quits, 1);
        // The model only asks to be left and keeps its path; the owner of the pane decides what to
        // show next.
        QCOMPARE(m_model->Path, arc + "/");
    }

    // A damaged archive is told once the pane shows it: at every entry, not at each re-read.
    void damageIsToldOnEntering()
    {
        QStringList told;
        // The handler is shared by all models, so the one in place is kept and put back by the
        // guard, even when a failing check returns early. The guard is declared after told and
        // thus runs before that list is gone.
        const auto shown = TNonFSFolderList::showOpenWarning();
        TNonFSFolderList::showOpenWarning() = [&told](const QString &text) { told << text; };
        const auto restore = qScopeGuard([shown] { TNonFSFolderList::showOpenWarning() = shown; });
        const QString arc = archiveCopy("zip");
        QByteArray data = readFile(arc);
        // These bytes begin a zip's central directory. Cutting there keeps the local headers and
        // the data of all entries, so the names can still be listed although the end of the
        // archive is missing.
        data.truncate(data.indexOf("PK\x01\x02"));
        writeFile(arc, data);
        QVERIFY(enter(arc));
        QCOMPARE(names(), (QStringList{"..", "dir", "a.txt"}));
        QVERIFY(told.isEmpty()); // not while the pane is being filled
        // The message arrives through the event loop, after enter() has returned, so it has to be
        // waited for.
        QTRY_COMPARE(told.size(), 1);
        QVERIFY2(told[0].contains("is damaged") && told[0].contains("Unexpected end of archive") &&
                     told[0].contains(arc),
                 qPrintable(told[0]));
        m_model->ReReadSource();
        // Gives a message that should not come the time to arrive; comparing at once would pass
        // even if one were still on its way.
        QTest::qWait(50);
        QCOMPARE(told.size(), 1);
        // Entering the same path again counts as a new entry and tells a second time.
        QVERIFY(enter(arc));
        QTRY_COMPARE(told.size(), 2);
        // Sound archives say nothing (a tar's zero padding included).
        QVERIFY(enter(archiveCopy("7z")));
        QVERIFY(enter(archiveCopy("tar")));
        QTest::qWait(50);
        QCOMPARE(told.size(), 2);
    }

    // Reads what the pane shows for a row, by column number: 1 is the size, 2 the type, 3 the
    // packed size, 4 the checksum. Row 0 is the ".." row, which has texts of its own.
    void cellsColumnsHintsAndSort()
    {
        const QString arc = archiveCopy("zip");
        QVERIFY(enter(arc));
        TQBColumnHeader *header = m_views->QBColumnHeaders();
        QVERIFY(header);
        QCOMPARE(header->Count(), 8);
        QCOMPARE(header->ColumnItem(0)->Width, 300);
        QCOMPARE(header->ColumnItem(3)->Name, QStringLiteral("Packed size"));

        // No view is painting here, so the details of all rows are loaded by hand before cells are
        // read.
        m_model->InitFSItems(0, m_model->Count() - 1);
        QString cell;
        m_model->ListviewGetText(indexOf("a.txt"), 1, cell, 0);
        // Only the digit is looked for, as the cell is text formatted for display.
        QVERIFY2(cell.contains(u'5'), qPrintable(cell));
        m_model->ListviewGetText(indexOf("dir"), 1, cell, 0); // folders get their totals
        QVERIFY2(cell.contains(QStringLiteral("1")), qPrintable(cell));
        // 1000 bytes of b.txt plus 5 of c.txt one level deeper: the total covers the whole
        // subtree, not just the direct children.
        QCOMPARE(m_model->GetFSItem(indexOf("dir"))->LVSize, 1005);
        m_model->ListviewGetText(0, 2, cell, 0);
        QVERIFY2(cell.startsWith(QStringLiteral("[up] Plugin/")), qPrintable(cell));
        // The parent row stands for no entry, so its checksum cell stays empty and does not show
        // 0.
        m_model->ListviewGetText(0, 4, cell, 0);
        QVERIFY(cell.isEmpty());
        m_model->ListviewGetText(indexOf("a.txt"), 4, cell, 0);
        QCOMPARE(cell, QString::number(m_model->GetFSItem(indexOf("a.txt"))->EntryOrNone().FileCRC));
        // Without this the comparison above would also hold if both sides were an unset 0.
        QVERIFY(cell.toLongLong() != 0);

        QString hint;
        m_model->GetHintText(0, hint);
        QCOMPARE(hint, QStringLiteral("Go to parent folder"));
        m_model->GetHintText(indexOf("a.txt"), hint);
        QVERIFY2(hint.startsWith(QStringLiteral("a.txt\nPacked size: ")), qPrintable(hint));

        // Sorting by size, descending, keeps the focused entry and ".." and folders first.
        focus("a.txt");
        // The direction is set first, then the sort by column 1 applies it.
        m_model->SetSortOrderAsc(false);
        m_model->SortList(1);
        QCOMPARE(names(), (QStringList{"..", "dir", "a.txt"}));
        QCOMPARE(m_model->GetFSItemFocused()->DisplayName, QStringLiteral("a.txt"));
        // Each item carries its own row number, and sorting must renumber them all; an outdated
        // one would lead from an item to the wrong row.
        for (int i = 0; i < m_model->Count(); ++i)
            QCOMPARE(m_model->GetFSItem(i)->IndexInList, i);
    }

    // A symbolic link of an archive shows as a link (its type and the link letter), its size its
    // own (the length of its target's text); the properties (Alt+Enter) show an entry's Unix mode.
    void linksAndUnixModes_data()
    {
        QTest::addColumn<QString>("make"); // run in a folder holding the tree t/
        // With -y, zip stores the link itself; without it the file behind the link would be packed
        // and no link would be left to show.
        QTest::newRow("zip") << "cd t && zip -q -y ../m.arc big.bin lnk run.sh";
        QTest::newRow("tar") << "tar -C t -cf m.arc big.bin lnk run.sh";
    }
    void linksAndUnixModes()
    {
        QFETCH(QString, make);
        // The folder is named after the data row, as both rows build the same tree in the same
        // temporary folder.
        const QString dir = path(QStringLiteral("modes%1").arg(QTest::currentDataTag()).remove(u' '));
        writeFile(dir + "/t/big.bin", QByteArray(5000, 'b'));
        writeFile(dir + "/t/run.sh", "#!/bin/sh\n");
        // The shell sets the mode and the link before packing: 755 is what must come back as
        // -rwxr-xr-x.
        QVERIFY(run("sh", {"-c", "chmod 755 t/run.sh && ln -s big.bin t/lnk && " + make}, dir));
        // Both commands write m.arc; the rename gives the archive the extension of its format.
        QVERIFY(QFile::rename(dir + "/m.arc", dir + (make.contains("zip") ? "/m.zip" : "/m.tar")));
        QVERIFY(enter(dir + (make.contains("zip") ? "/m.zip" : "/m.tar")));
        m_model->InitFSItems(0, m_model->Count() - 1);
        QString type, attributes, size;
        m_model->ListviewGetText(indexOf("lnk"), 2, type, 0);
        QCOMPARE(type, typeNameOfSymbolicLink());
        m_model->ListviewGetText(indexOf("lnk"), 7, attributes, 0);
        QVERIFY2(attributes.contains(u'L'), qPrintable(attributes));
        // The link's target text is "big.bin", 7 characters; following the link would give 5000.
        QCOMPARE(m_model->GetFSItem(indexOf("lnk"))->UnpackedSize(), qint64(7));
        m_model->ListviewGetText(indexOf("big.bin"), 2, type, 0);
        QVERIFY(type != typeNameOfSymbolicLink());

        // Borrowed from the model, which owns the handler, so the pointer holds only while this
        // archive stays open.
        TBaseNonWinFS *fs = m_model->NonWinFSHandler.get();
        // The label comes from the text catalogue, so the search does not depend on the wording of
        // the label.
        const QString attributesLine = qbText(QStringLiteral("QBListColAttrs")) + QStringLiteral(" - ");
        // Returns what stands between the attributes label and the end of that line. Without the
        // label it returns an empty string, so the endsWith checks fail instead of matching some
        // other line.
        const auto propertiesOf = [&](const QString &name) {
            const QString text = fs->GetItemsProperties(false, m_model->GetFSItem(indexOf(name)));
            const qsizetype at = text.indexOf(attributesLine);
            return at < 0 ? QString() : text.mid(at + attributesLine.size()).section(QStringLiteral("\r\n"), 0, 0);
        };
        // Only the end is compared, because the mode follows the other attributes in the same
        // line.
        QVERIFY2(propertiesOf("run.sh").endsWith(QStringLiteral("-rwxr-xr-x")), qPrintable(propertiesOf("run.sh")));
        QVERIFY2(propertiesOf("lnk").endsWith(QStringLiteral("lrwxrwxrwx")), qPrintable(propertiesOf("lnk")));
        const QString type2 = fs->GetItemsProperties(false, m_model->GetFSItem(indexOf("lnk")));
        QVERIFY(type2.contains(qbText(QStringLiteral("QBListColType")) + QStringLiteral(" - ") + typeNameOfSymbolicLink()));
    }

    // Finding a back end for a file goes by extension or by content, the second argument choosing
    // content when true. The registry is a global list, so it is saved and put back by a guard.
    void findsBackEndsInTheRegistry()
    {
        const QString zip = archiveCopy("zip");
        // The same zip bytes under an extension that no record lists, which keeps the two ways of
        // finding a back end apart.
        const QString dat = ExtractFilePath(zip) + "plain.dat";
        QFile::copy(zip, dat);
        const QList<TNonWinFSIniRecord> saved = NonWinFSIniRecords;
        auto restore = qScopeGuard([&] { NonWinFSIniRecords = saved; });
        // Both records claim "zip". The first names a file that does not exist, so the search has
        // to go on to the second instead of giving up at the first match.
        NonWinFSIniRecords = {{"zip", path("missing.wcx"), 4, 1},
                              {QLatin1String("zip;7z"), QStringLiteral("QUILLBARROW.QBX"), 192, 2}};
        // By extension: the missing plug-in is passed over; an unknown extension finds nothing.
        auto byExtension = m_model->DoYouHandleThisNonFSW(zip, false);
        QVERIFY(byExtension);
        QCOMPARE(byExtension->NonWinFSType(), nwtARCQBX);
        QCOMPARE(byExtension->NonFSPIPath(), QStringLiteral("QUILLBARROW.QBX"));
        QVERIFY(!m_model->DoYouHandleThisNonFSW(dat, false));
        // By content.
        QVERIFY(m_model->DoYouHandleThisNonFSW(dat, true));
        QVERIFY(!m_model->DoYouHandleThisNonFSW(path("src/a.txt"), true));
        // A file without a default application is tested by content.
        QVERIFY(m_model->DoYouHandleThisNonFSAndKeepHandler(TryPathToPIDL(dat), false));
        QVERIFY(enter(dat));
        QCOMPARE(names(), (QStringList{"..", "dir", "a.txt"}));

        // Not an archive: the message, and nothing changes.
        DialogRecorder dialogs;
        // A failed entry must leave the earlier archive open: the names compared below are still
        // those of plain.dat.
        QVERIFY(!enter(path("src/a.txt")));
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY(dialogs.texts.first().contains(QStringLiteral("not a known archive format")));
        QCOMPARE(names(), (QStringList{"..", "dir", "a.txt"}));

        // Closing writes the packer lines back.
        m_model->CloseFS();
        // The record whose plug-in was missing is written back too, so a packer that is absent for
        // now is not lost from the settings.
        QVERIFY(readFile(IniFilePath).contains("missing.wcx"));
        // Closing also drops the handler, and with it the open archive.
        QVERIFY(!m_model->NonWinFSHandler);
    }

    void aBrokenArchiveLeaves()
    {
        const QString cut = archiveCopy("7z");
        // A 7z file starts with a header of 32 bytes, so the first 40 still identify the format
        // while the part listing the entries is gone. The file is therefore recognised and fails
        // only on opening, a different path from a file of no known format.
        writeFile(cut, readFile(cut).left(40)); // the signature and little more
        DialogRecorder dialogs;
        QVERIFY(!enter(cut));
        QCOMPARE(m_quits, 1); // the controller takes the pane back
        // And the user is told why, once.
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY(dialogs.texts.first().contains(QStringLiteral("Cannot open the archive")));
        QVERIFY(dialogs.texts.first().contains(cut));
    }

    void encryptedNames()
    {
        const QString arc = path("enc/names.7z");
        QDir().mkpath(path("enc"));
        // With -mhe=on the list of names is encrypted as well. Without it the archive could be
        // listed without a password, and entering would not need the prompt.
        QVERIFY(run("7z", {"a", "-bd", "-psecret", "-mhe=on", arc, "a.txt", "dir"}, path("src")));
        // The prompt is a shared hook; the guard holds the previous one by value and restores it
        // on every way out of the test.
        auto restore = qScopeGuard([saved = TTrdNonFS::passwordPrompt()] { TTrdNonFS::passwordPrompt() = saved; });
        // Cancelled: the pane leaves, without a message of the model's own.
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &) { return false; };
        DialogRecorder dialogs;
        QVERIFY(!enter(arc));
        // A cancelled password ends like an archive that can't be opened, with one request to
        // leave, but silently, since the user made that choice.
        QCOMPARE(m_quits, 1);
        QVERIFY(dialogs.texts.isEmpty());
        // The right password lists and extracts.
        TTrdNonFS::passwordPrompt() = [](const QString &, QString &pw) {
            pw = "secret";
            return true;
        };
        QVERIFY(enter(arc));
        QCOMPARE(names(), (QStringList{"..", "dir", "a.txt"}));
        focus("a.txt");
        QVERIFY(m_model->ExtractFilesSelected(path("enc/out"), true, false, false, true));
        QCOMPARE(readFile(path("enc/out/a.txt")), QByteArray("alpha"));
    }

    // An archive served by a packer plug-in (the test packer, registered for ".qbt"), browsed
    // through the model as a user does: in, down a folder, an entry out, a failing entry, out.
    void packerPlugInArchive()
    {
        // QB_BIN_DIR is set by the build and joined to the text by the preprocessor. The check
        // below separates a packer that was not built from one that misbehaves.
        const QString packer = QStringLiteral(QB_BIN_DIR "/wcxtest/packer.wcx");
        QVERIFY(QFile::exists(packer));
        const QList<TNonWinFSIniRecord> saved = NonWinFSIniRecords;
        auto restore = qScopeGuard([&] { NonWinFSIniRecords = saved; });
        // Replaces the whole registry, so nothing but this packer can answer for the archive.
        NonWinFSIniRecords = {{QStringLiteral("qbt"), packer, 64, 1}};
        const QString arc = path("packer/t.qbt");
        // Each line describes one entry: D a folder, F a file, X a file whose extraction fails,
        // followed by its size and, at the end, its name. No contents are stored; the packer makes
        // them up to the given size, so the 11 bytes of readme.txt come out as "abcdefghijk".
        writeFile(arc, "QBTPACK1\n"
                       "D 0 1389323356 0 docs\n"
                       "F 11 1389323356 32 docs/readme.txt\n"
                       "F 3221225472 1389323356 0 big.bin\n"
                       "X 200000 1389323356 0 broken.bin\n"
                       "F 5 1389323356 0 top.txt\n");
        QVERIFY(enter(arc));
        QCOMPARE(m_model->NonWinFSHandler->NonWinFSType(), nwtARCWCX);
        QCOMPARE(names(), (QStringList{"..", "docs", "big.bin", "broken.bin", "top.txt"}));
        m_model->InitFSItems(0, m_model->Count() - 1);
        // 3221225472 is above 2147483647, the largest signed 32-bit number; squeezed into one it
        // would read -1073741824.
        QCOMPARE(m_model->GetFSItem(indexOf("big.bin"))->LVSize, qint64(3221225472LL)); // not negative

        focus("docs");
        m_model->ListViewDblClick();
        QCOMPARE(m_model->Path, arc + "/docs");
        QCOMPARE(names(), (QStringList{"..", "readme.txt"}));
        focus("readme.txt");
        QVERIFY(m_model->ExtractFilesSelected(path("packer/out"), true, false, false, true));
        // The entry is docs/readme.txt, but extraction starts from the folder shown, so no "docs"
        // folder appears in the destination.
        QCOMPARE(filesBelow(path("packer/out")), (QStringList{"readme.txt"}));
        QCOMPARE(readFile(path("packer/out/readme.txt")), QByteArray("abcdefghijk"));

        m_model->Back();
        QCOMPARE(m_model->Path, arc + "/");
        QCOMPARE(m_model->GetFSItemFocused()->DisplayName, QStringLiteral("docs"));
        // An entry whose extraction fails is not reported done and leaves no file.
        focus("broken.bin");
        // A failure has to reach the caller as false, and the pane must stay in the archive with
        // its list intact.
        QVERIFY(!m_model->ExtractFilesSelected(path("packer/bad"), true, false, false, true));
        QVERIFY(!QFile::exists(path("packer/bad/broken.bin")));
        QCOMPARE(names(), (QStringList{"..", "docs", "big.bin", "broken.bin", "top.txt"})); // still usable

        QCOMPARE(m_quits, 0);
        m_model->Back();
        QCOMPARE(m_quits, 1);
    }

    void extracts_data() { browses_data(); }
    void extracts()
    {
        QFETCH(QString, kind);
        const QString arc = archiveCopy(kind);
        QVERIFY(enter(arc));
        // Nothing selected and ".." focused: the message.
        {
            // The inner block ends the recorder before the real extraction, so it can't answer or
            // hide a dialog that comes later.
            DialogRecorder dialogs;
            QVERIFY(!m_model->ExtractFilesSelected(path("never"), false, false, false, false));
            QCOMPARE(dialogs.texts.size(), 1);
            QVERIFY(dialogs.texts.first().contains(QStringLiteral("Please select at least one item")));
        }
        m_model->GetFSItem(indexOf("dir"))->Selected = true;
        // A relative destination is taken against the archive's folder.
        QString asked;
        // The hook notes the destination it is offered, then replaces it as a user typing into the
        // dialog would. What it writes into the choice is what the extraction uses.
        ArchiveDialogs().Extract = [&asked](TExtractChoice &c) {
            asked = c.DstPath;
            c.DstPath = QStringLiteral("out");
            return true;
        };
        QVERIFY(m_model->ExtractFilesSelected(QStringLiteral("/dest"), false, false, false, false));
        QCOMPARE(asked, QStringLiteral("/dest"));
        // ExtractFilePath keeps the trailing slash, so the name is simply appended. The relative
        // "out" must land here, beside the archive, and not in the process's working directory.
        const QString out = ExtractFilePath(arc) + "out";
        QCOMPARE(filesBelow(out), (QStringList{"dir", "dir/b.txt", "dir/sub", "dir/sub/c.txt"}));
        QCOMPARE(readFile(out + "/dir/sub/c.txt"), QByteArray("gamma"));
        // Inside a folder: the paths start from it.
        QVERIFY(m_model->SetPath(QStringLiteral("dir"), false));
        focus("b.txt");
        QVERIFY(m_model->ExtractFilesSelected(path("flat") + kind, true, false, false, true));
        // The file arrives as b.txt and not as dir/b.txt. The format is part of the destination's
        // name, as the data rows share the temporary folder.
        QCOMPARE(filesBelow(path("flat") + kind), (QStringList{"b.txt"}));
    }

    void changes_data() { browses_data(); }
    // One archive goes through a chain of changes, each building on the one before, so the steps
    // can't be reordered without changing the expected lists.
    void changes()
    {
        QFETCH(QString, kind);
        const QString arc = archiveCopy(kind);
        QVERIFY(enter(arc));
        QVERIFY(m_model->CanCreateDir());
        // A new folder, focused.
        QVERIFY(m_model->CreateNewDir(m_model->Path, QStringLiteral("made")));
        // The new folder is sorted in among the folders, ahead of a.txt, and not appended at the
        // end.
        QCOMPARE(names(), (QStringList{"..", "dir", "made", "a.txt"}));
        QCOMPARE(m_model->GetFSItemFocused()->DisplayName, QStringLiteral("made"));
        // Put files into a folder of the archive.
        QVERIFY(m_model->SetPath(QStringLiteral("made"), false));
        writeFile(path("put/p.txt"), "put");
        // The target is the folder shown inside the archive, given by FullPIDL; the source is an
        // ordinary file on disk.
        QVERIFY(m_model->LaunchFileOperation(m_model->FullPIDL, {}, {}, {}, {TryPathToPIDL(path("put/p.txt"))}, opCopy,
                                             {}, false, false));
        // The list is re-read before comparing, and the re-read must keep the pane inside "made"
        // instead of returning to the root.
        m_model->ReReadSource();
        QCOMPARE(m_model->Path, arc + "/made");
        QCOMPARE(names(), (QStringList{"..", "p.txt"}));
        // New items: a free name inside the archive.
        QCOMPARE(m_model->CreateShortcut(NewItemSimpleFile, QString(), QStringLiteral("p.txt")),
                 arc + "/made/p.txt[2]");
        QCOMPARE(names(), (QStringList{"..", "p.txt", "p.txt[2]"}));
        // Rename.
        focus("p.txt");
        QVERIFY(m_model->RenameItem(indexOf("p.txt"), QStringLiteral("q.txt")));
        m_model->ReReadSource();
        QCOMPARE(names(), (QStringList{"..", "p.txt[2]", "q.txt"}));
        // Delete the selection.
        m_model->GetFSItem(indexOf("q.txt"))->Selected = true;
        // No item list is passed, so the deletion works on the selection. The names are compared
        // right afterwards, without a re-read by the test.
        QVERIFY(m_model->LaunchFileOperation(PIDL(), {}, {}, {}, opKill, false, false));
        QCOMPARE(names(), (QStringList{"..", "p.txt[2]"}));
        // The archive itself says so.
        QTemporaryDir check;
        // Unpacked by the 7z tool and not by the model, so a mistake in the model's own view can't
        // hide. The entries never touched must have survived every rewrite of the archive.
        QVERIFY(run("7z", {"x", "-bd", "-y", arc}, check.path()));
        QCOMPARE(filesBelow(check.path()),
                 (QStringList{"a.txt", "dir", "dir/b.txt", "dir/sub", "dir/sub/c.txt", "made", "made/p.txt[2]"}));
        // None of the changes may have raised a question or an error report.
        QVERIFY(g_questions.isEmpty());
    }

    void runsAnEntryAfterAsking()
    {
        const QString arc = archiveCopy("7z");
        QVERIFY(enter(arc));
        focus("a.txt");
        QString started;
        // Takes the place of launching the file: the path is only noted, and no program starts.
        TNonFSFolderList::runExtractedFile() = [&started](const QString &p) { started = p; };
        {
            DialogRecorder dialogs; // No
            m_model->ListViewDblClick();
            QCOMPARE(dialogs.texts.size(), 1);
            QVERIFY(dialogs.texts.first().contains(QStringLiteral("extract and run")));
            QVERIFY(started.isEmpty());
        }
        // With an answer stored, the question is skipped and the entry is extracted and run
        // straight away.
        QVERIFY(WriteMsgBoxRemChoice(QStringLiteral("List_ArcConfirmRunItem"), 6)); // remembered Yes
        DialogRecorder dialogs;
        m_model->ListViewDblClick();
        QVERIFY(dialogs.texts.isEmpty());
        // The entry is run from a copy in the program's temporary folder, not from beside the
        // archive.
        QVERIFY(started.startsWith(GetAppTempDir()));
        QCOMPARE(readFile(started), QByteArray("alpha"));
        // Stored answers outlast a single test, so this one is set back for those that follow.
        WriteMsgBoxRemChoice(QStringLiteral("List_ArcConfirmRunItem"), -1);
    }

    void clipboardTakesExtractedFiles()
    {
        const QString arc = archiveCopy("zip");
        QVERIFY(enter(arc));
        m_model->GetFSItem(indexOf("dir"))->Selected = true;
        m_model->GetFSItem(indexOf("a.txt"))->Selected = true;
        // A stored Yes keeps the confirmation from appearing, which nobody here would answer.
        QVERIFY(WriteMsgBoxRemChoice(QStringLiteral("List_ArcConfirmCopyCut"), 6));
        m_model->CopyItemsToClipboard();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QVERIFY(data && data->hasUrls());
        QStringList got;
        for (const QUrl &u : data->urls())
            got << ExtractFileName(u.toLocalFile());
        // The order of the files on the clipboard is no part of the rule, only which ones are
        // there.
        got.sort();
        QCOMPARE(got, (QStringList{"a.txt", "dir"}));
        // Both items lie in the same folder, and "dir" must be there with its whole subtree, since
        // the clipboard names only the top items.
        QCOMPARE(readFile(ExtractFilePath(data->urls().first().toLocalFile()) + "dir/sub/c.txt"), QByteArray("gamma"));
        // Pasting into another archive puts them in.
        const QString other = archiveCopy("7z");
        // The source archive is closed before pasting, so the paste has to live on the extracted
        // files alone.
        m_model->CloseNonWinFSHandler();
        QVERIFY(enter(other));
        QVERIFY(m_model->SetPath(QStringLiteral("dir"), false));
        m_model->PasteItemFromClipboard();
        // Pasted inside "dir", so the archive now holds dir/dir and dir/a.txt next to the sub and
        // b.txt that were there before.
        QCOMPARE(names(), (QStringList{"..", "dir", "sub", "a.txt", "b.txt"}));
        WriteMsgBoxRemChoice(QStringLiteral("List_ArcConfirmCopyCut"), -1);
    }

    // Covers two kinds of drag data. Plain mime data gets a path at once and the contents on the
    // drop; TArcDragData extracts when its urls are first read.
    void dragOutExtractsOnDrop()
    {
        const QString arc = archiveCopy("tar");
        QVERIFY(enter(arc));
        focus("a.txt");
        QMimeData data;
        m_model->BeginDrag(&data);
        QCOMPARE(data.urls().size(), 1);
        const QString placeholder = data.urls().first().toLocalFile();
        // The path is already fixed although the file has no contents, because the target may
        // receive the path before it drops.
        QCOMPARE(readFile(placeholder), QByteArray()); // until the target takes it
        // Beginning a drag from the focused row must not select it as a side effect.
        QVERIFY(!m_model->GetFSItem(indexOf("a.txt"))->Selected);
        m_model->GetFSItem(indexOf("a.txt"))->Selected = true;
        // Starts as false, so a true below can only come from the drop handler.
        bool go = false;
        m_model->DoDragSourceOnDrop(nullptr, dtCopy, go);
        QVERIFY(go);
        // The contents must appear under the very path handed out earlier, as the target knows no
        // other.
        QCOMPARE(readFile(placeholder), QByteArray("alpha"));

        // Drag data of our own: the files are made when the target first reads the items.
        m_model->DeselectAll();
        focus("dir");
        TArcDragData lazy;
        m_model->BeginDrag(&lazy);
        // Announcing urls is needed for a target to accept the drag at all.
        QVERIFY(lazy.hasUrls());
        const QList<QUrl> urls = lazy.urls();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(readFile(urls.first().toLocalFile() + "/sub/c.txt"), QByteArray("gamma"));
    }

    // The two archive commands on file-system items.
    void extractsArchivesOfThePane()
    {
        // Both archives are called t, and "t" and "t[1]" exist already, so the two folders to be
        // made are t[2] and t[3].
        const QString base = path("multi");
        QDir().mkpath(base + "/t");
        QDir().mkpath(base + "/t[1]");
        QDir().mkpath(base + "/folder");
        QFile::copy(path("t.zip"), base + "/t.zip");
        QFile::copy(path("t.7z"), base + "/t.7z");
        QStringList errors;
        // Asks for a folder per archive; otherwise both archives would unpack into one place and
        // their equal names would collide.
        ArchiveDialogs().Extract = [](TExtractChoice &c) {
            c.CreateOneFolderPerArc = true;
            return true;
        };
        ArchiveDialogs().ConfirmErrors = [&errors](const QStringList &lines) {
            errors = lines;
            return true;
        };
        // The folder stands between the two archives on purpose: it has to end up in the error
        // lines without stopping the item after it.
        const TIDListArray items{TryPathToPIDL(base + "/t.zip"), TryPathToPIDL(base + "/folder"),
                                 TryPathToPIDL(base + "/t.7z")};
        QVERIFY(m_model->LaunchFileOperation(TryPathToPIDL(base), {}, {}, {}, items, opUnarchive, {}, false, false));
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(QStringLiteral("it's a folder")));
        QCOMPARE(readFile(base + "/t[2]/dir/sub/c.txt"), QByteArray("gamma")); // t and t[1] were taken
        QCOMPARE(readFile(base + "/t[3]/a.txt"), QByteArray("alpha"));
        // Cancelled at the error lines: nothing runs.
        ArchiveDialogs().ConfirmErrors = [](const QStringList &) { return false; };
        QVERIFY(!m_model->LaunchFileOperation(TryPathToPIDL(base), {}, {}, {}, items, opUnarchive, {}, false, false));
        // t[4] would be the next free name, so its absence shows that the run ended before any
        // folder was made.
        QVERIFY(!QFile::exists(base + "/t[4]"));
    }

    void anArchiveThatCannotBeOpenedEndsInError()
    {
        const QString base = path("broken");
        writeFile(base + "/ok.zip", readFile(path("t.zip")));
        const QByteArray whole = readFile(path("t.7z"));
        // Cut the same way as in aBrokenArchiveLeaves: recognisable as 7z, but impossible to open.
        writeFile(base + "/cut.7z", whole.left(40));
        TTrdMultiArc thread(false);
        // Stands in for the user: records every question and answers OK, so the run never waits.
        struct : IOperationAnswerer {
            QList<TOperationQuestion> asked;
            TQuestionAnswer ask(const TOperationQuestion &q) override
            {
                asked << q;
                return {dmmrOK, {}};
            }
        } user;
        thread.setAnswerer(&user);
        thread.Operation = opExtract;
        thread.adstFullPath = base + "/out";
        // The broken archive comes first; placed last, it could not show that the run goes on
        // after a failure.
        thread.ArcsToUnPack = {{base + "/cut.7z", {}, nwtARCQBX}, {base + "/ok.zip", {}, nwtARCQBX}};
        // Called directly, so the work happens on the test's own thread and is finished when the
        // call returns.
        thread.Execute();
        // Finished and failed are separate facts: the run reached its end, and one of its archives
        // went wrong.
        QVERIFY(thread.FMultiOpAreDone);
        QVERIFY(thread.LastOperOnError);
        QCOMPARE(readFile(base + "/out/a.txt"), QByteArray("alpha")); // the others still run
        // One question for the whole run, with the failed archive named in its log, instead of a
        // stop at the moment of failure.
        QCOMPARE(user.asked.size(), 1);
        QVERIFY(user.asked.first().log.contains(QStringLiteral("cut.7z")));
    }

    void createsArchivesOfThePane()
    {
        const QString out = path("created");
        QDir().mkpath(out);
        TCreateChoice seen;
        // The choice is copied first, as the model proposed it, and only then filled in; the
        // checks below look at the proposal. DstPath ends in a slash, so the name can be appended
        // as it is.
        ArchiveDialogs().Create = [&seen](TCreateChoice &c) {
            seen = c;
            c.CompressionInfo.ArcFormat = atZip;
            c.CompressionInfo.ArcType = nwtARCQBX;
            c.CompressionInfo.DestMask = c.DstPath + "src.zip";
            return true;
        };
        const TIDListArray items{TryPathToPIDL(path("src/a.txt")), TryPathToPIDL(path("src/dir"))};
        QVERIFY(m_model->LaunchFileOperation(TryPathToPIDL(out), {}, {}, {}, items, opArchive, {}, false, false));
        // The proposed name comes from the folder holding the items, "src", not from the first
        // item or from the destination "created".
        QCOMPARE(seen.DstFilenameMask, QStringLiteral("src.*"));
        QVERIFY(seen.ForMultipleItems && seen.ForAtLeastOneFolder && seen.EnabledCreateOneArcPerItem);
        QTemporaryDir check;
        QVERIFY(run("7z", {"x", "-bd", "-y", out + "/src.zip"}, check.path()));
        QCOMPARE(filesBelow(check.path()), (QStringList{"a.txt", "dir", "dir/b.txt", "dir/sub", "dir/sub/c.txt"}));

        // Packer plug-ins pack nothing: refused, and the run reports it.
        ArchiveDialogs().Create = [](TCreateChoice &c) {
            c.CompressionInfo.ArcType = nwtARCWCX;
            c.CompressionInfo.DestMask = c.DstPath + "never.zip";
            return true;
        };
        QVERIFY(!m_model->LaunchFileOperation(TryPathToPIDL(out), {}, {}, {}, items, opArchive, {}, false, false));
        // The refusal reaches the user through the question hook, which puts it into the list that
        // init() emptied.
        QCOMPARE(g_questions.size(), 1);
        QVERIFY(g_questions.first().text.contains(QStringLiteral("not supported")));
        QVERIFY(!QFile::exists(out + "/never.zip"));
    }

    // The pane controller's archive route: a typed archive path opens in this model, and leaving
    // its root returns to the folder holding it.
    void throughTheController()
    {
        // Has to come before the controller gets the path, as the routes are what lets it pick
        // this model for an archive.
        RegisterArchiveModelRoutes();
        const QString arc = archiveCopy("zip");
        // This test uses views and a controller of its own, because the controller chooses and
        // replaces its models itself.
        TfrmLVSyncsManager views;
        views.resize(600, 400);
        QObject pane;
        TFrmLVControler controller(&views, &pane);
        controller.SetPath(arc, false);
        // The change of model may finish only through the event loop, so it is polled and not
        // checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TNonFSFolderList *>(controller.ModelInUse()), 20000);
        // Good only while the archive is shown. After Back() the controller may have replaced the
        // model, so the last checks ask ModelInUse() again.
        auto *archive = qobject_cast<TNonFSFolderList *>(controller.ModelInUse());
        QTRY_COMPARE_WITH_TIMEOUT(archive->Count(), 3, 20000);
        QCOMPARE(archive->CurrentNonWinFSName, arc);
        archive->Back();
        QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<TNonFSFolderList *>(controller.ModelInUse()), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.ModelInUse()->Path, ExtractFileDir(arc), 20000);
    }

    // The program's own dialogs, answered with OK.
    void withTheProgramsDialogs()
    {
        // Undoes the silent dialogs of init(), so the real forms are built, filled and read back.
        ArchiveDialogs() = g_programDialogs;
        QStringList shown;
        // Notes the name of each dialog and, where it has one, the state of the box for a folder
        // per archive, before pressing OK as a user would.
        ScopedModalDialogRunner runner([&shown](QDialog &d) {
            shown << d.objectName();
            if (auto *box = d.findChild<QCheckBox *>(QStringLiteral("chkCreateFolderForEach")))
                shown << (box->isChecked() ? "ticked" : "unticked");
            return pressDialogButton(d, QStringLiteral("btnOK"));
        });
        const QString arc = archiveCopy("zip");
        QVERIFY(enter(arc));
        // The box is ticked beforehand and must still show up unticked, so a setting left from an
        // earlier use does not carry over to entries taken from one open archive.
        formExtractArchive().chkCreateFolderForEach->setChecked(true);
        focus("a.txt");
        QVERIFY(m_model->ExtractFilesSelected(path("viaDialog"), false, false, false, true));
        QCOMPARE(readFile(path("viaDialog/a.txt")), QByteArray("alpha"));
        QVERIFY(shown.contains("unticked"));

        const QString out = path("createdViaDialog");
        QDir().mkpath(out);
        const TIDListArray items{TryPathToPIDL(path("src/a.txt")), TryPathToPIDL(path("src/dir"))};
        QVERIFY(m_model->LaunchFileOperation(TryPathToPIDL(out), {}, {}, {}, items, opArchive, {}, false, false));
        const QStringList made = QDir(out).entryList(QDir::Files);
        QCOMPARE(made.size(), 1);
        // The extension depends on the format the dialog offers, so only the name before it is
        // fixed; 7z below recognises the format by itself.
        QVERIFY2(made.first().startsWith("src."), qPrintable(made.first()));
        QTemporaryDir check;
        QVERIFY(run("7z", {"x", "-bd", "-y", out + "/" + made.first()}, check.path()));
        QCOMPARE(filesBelow(check.path()), (QStringList{"a.txt", "dir", "dir/b.txt", "dir/sub", "dir/sub/c.txt"}));
    }

    void folderOfItsOwn()
    {
        const QString base = path("own");
        QDir().mkpath(base + "/x");
        writeFile(base + "/x[1]", "a file takes the name too");
        // x exists as a folder and x[1] as a file, so the first free name is x[2]. Only the
        // archive's name counts; its folder "/else" need not exist.
        QCOMPARE(TTrdMultiArc::FolderOfItsOwn(base, "/else/x.zip"), base + "/x[2]");
        // Only the last extension is removed, so y.tar.gz gives y.tar, and with no such name taken
        // no number is added.
        QCOMPARE(TTrdMultiArc::FolderOfItsOwn(base, "/else/y.tar.gz"), base + "/y.tar");
    }

    // The container's own queries.
    void containerQueries()
    {
        // The container is used without a model or a view here, so its queries must work from the
        // open archive alone.
        TArcSevenZipNonWinFS fs;
        fs.OpenNonWinFS(path("t.7z"));
        QStringList list;
        // With the first flag false files are listed too; with true, as in the next call, only
        // folders. Results are paths from the archive's root without a leading slash, whether or
        // not the question had one.
        QVERIFY(fs.EnumerateSubFolders("/dir", false, true, true, list));
        QCOMPARE(list, (QStringList{"dir/b.txt", "dir/sub"}));
        // "dir/nothing/here" does not exist, so the query goes up to the nearest folder that does,
        // "dir", and lists that one. The list is replaced, not added to.
        QVERIFY(fs.EnumerateSubFolders("dir/nothing/here", true, true, true, list)); // climbs
        QCOMPARE(list, (QStringList{"dir/sub"}));
        QVERIFY(fs.EnumerateSubFolders("", false, true, true, list));
        QCOMPARE(list, (QStringList{"a.txt", "dir"}));
        QVERIFY(fs.HasSubFolder("dir"));
        // sub holds only c.txt, and a file does not count as a subfolder.
        QVERIFY(!fs.HasSubFolder("dir/sub"));
        QVERIFY(fs.HasSubFolder(""));
        // From here on relative paths start at "dir".
        fs.SetPath("dir");
        QVERIFY(fs.FolderIsSubfolderOfThisPath("sub/"));
        // ".." is resolved before the lookup, and an existing file is accepted as well as a
        // folder.
        QVERIFY(fs.FolderIsSubfolderOfThisPath("../a.txt"));
        QVERIFY(!fs.FolderIsSubfolderOfThisPath("nothing"));
        QVERIFY(fs.FolderIsSubfolderOfThisArc("/dir/sub"));
        // This query starts at the root whatever path is set: sub lies in "dir", so at the root
        // there is no such entry.
        QVERIFY(!fs.FolderIsSubfolderOfThisArc("sub"));
        QCOMPARE(fs.ColumnSortType(2), stNumeric);
        QCOMPARE(fs.ColumnSortType(7), stString);
        QCOMPARE(fs.ColumnFormatType(5), ftFileTime);
        QCOMPARE(fs.ColumnFormatType(3), ftNumeric);
    }

    void containerSortAndHint()
    {
        TFSItem folder, big, small, same;
        folder.IsFolder = true;
        folder.DisplayName = "zz";
        big.DisplayName = "b.txt";
        big.Entry().UnpSize = 10;
        small.DisplayName = "a.dat";
        small.Entry().UnpSize = 1;
        same.DisplayName = "A.bin";
        same.Entry().UnpSize = 1;
        QList<TFSItem *> items{&big, &small, &folder, &same};
        // Descending by size gives b.txt with 10, then the two items of size 1, ordered by name
        // descending: a.dat before A.bin. The folder stays on top in either direction.
        std::stable_sort(items.begin(), items.end(), TArcItemComparator{3, false});
        QCOMPARE(items, (QList<TFSItem *>{&folder, &big, &small, &same})); // ties by name, same direction
        // Ascending by name gives A.bin, a.dat, b.txt. The folder comes first even though "zz"
        // would sort last.
        std::stable_sort(items.begin(), items.end(), TArcItemComparator{0, true});
        QCOMPARE(items, (QList<TFSItem *>{&folder, &same, &small, &big}));

        TArcSevenZipNonWinFS fs;
        TFSItem empty;
        empty.DisplayName = "e";
        // With no sizes known there is nothing to divide, so the hint leaves the ratio out.
        QVERIFY(!fs.GetHintText(&empty).contains(QStringLiteral("Ratio")));
        TFSItem packed;
        packed.DisplayName = "p";
        packed.Entry().UnpSize = 200;
        packed.Entry().PackSize = 50;
        // The ratio is the share saved: 50 of 200 bytes remain, which is 25%, so 75% is shown.
        QVERIFY2(fs.GetHintText(&packed).contains(QStringLiteral("Ratio: 75%")), qPrintable(fs.GetHintText(&packed)));
    }
};

// Creates the application object the widgets and the clipboard need, then runs the slots in order.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(tst_frmLVNonFSModel)
#include "tst_frmLVNonFSModel.moc"
