// SPDX-License-Identifier: GPL-3.0-or-later
// File and folder routines over real temporary folders.
#include "common/libFileFolderFcts.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "tests/NameBytes.h"
#include "tests/TestFiles.h"

#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

using qbtest::readFile;
using qbtest::writeFile;

namespace {

} // namespace

// Runs the file and folder routines against real files, links and environment variables, and
// checks both the return value and what is left on disk. A new folder is made and the
// temporary-folder state is reset before each test function and table row, so leftovers in one
// folder do not disturb the next test. The trash lies in a data folder shared by the whole run.
// Table tests cover the text routines, while the file tests build a small tree, call a routine and
// look at the tree again.
class tst_libFileFolderFcts : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    QString m_dir; // a fresh folder per test

private Q_SLOTS:
    // QtTest calls this before each test function and each table row. The static counter gives t1,
    // t2 and so on. The reset comes after the runtime folder is set, so that the next
    // GetAppTempDir works from the new value and not from the folder of an earlier test.
    void init()
    {
        static int n = 0;
        m_dir = m_tmp.path() + "/t" + QString::number(++n);
        QVERIFY(QDir().mkpath(m_dir));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + "/data"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir));
        ResetAppTempDirForTests();
    }

    void ensureDirectoryExists()
    {
        writeFile(m_dir + "/file");
        // The result tells four cases apart: 2 when a file has the name, 1 when the folder is
        // already there, 0 when it was made with its missing parents, and 3 when it cannot be
        // made, here because a parent is a file. An empty path is a caller's error and throws.
        QCOMPARE(EnsureDirectoryExists(m_dir + "/file"), 2);
        QCOMPARE(EnsureDirectoryExists(m_dir), 1);
        QCOMPARE(EnsureDirectoryExists(m_dir + "/a/b/c"), 0);
        QVERIFY(QFileInfo(m_dir + "/a/b/c").isDir());
        QCOMPARE(EnsureDirectoryExists(m_dir + "/file/below"), 3);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, EnsureDirectoryExists(QString()));
    }

    void fileSizeByPathTakesNamesLiterally()
    {
        // Both * and ? are legal in Linux file names. Read as a pattern, "a*" further down would
        // find one of these two files; read literally, it names nothing and gives -1.
        writeFile(m_dir + "/a*?", "12345");
        writeFile(m_dir + "/ab?", "1");
        QCOMPARE(GetFileSizeByPath(m_dir + "/a*?", false), qint64(5));
        QCOMPARE(GetFileSizeByPath(m_dir, false), qint64(-1));
        // The flag turns the failure value into 0, for a folder here and for a missing item below,
        // so a caller that adds up sizes can pass true and needs no check for -1.
        QCOMPARE(GetFileSizeByPath(m_dir, true), qint64(0));
        QCOMPARE(GetFileSizeByPath(m_dir + "/a*", false), qint64(-1));
        QCOMPARE(GetFileSizeByPath(m_dir + "/missing", true), qint64(0));
    }

    void resolveDots_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("dot and dot-dot") << "a/./b/../c" << "a/c";
        QTest::newRow("backslashes") << "a\\.\\b\\..\\c" << "a\\c";
        // A relative path has no folder before the dot-dot that could cancel it, so the dot-dot
        // has to stay or the path would name another place.
        QTest::newRow("leading dot-dot kept") << "../x" << "../x";
        QTest::newRow("absolute keeps root") << "/home/./u/../v" << "/home/v";
        // The first dot-dot cancels "a", the second finds nothing left above the root and is
        // dropped, which leaves /b.
        QTest::newRow("never above the root") << "/a/../../b" << "/b";
        QTest::newRow("root dot-dot") << "/.." << "/";
        QTest::newRow("no dots") << "/usr/lib" << "/usr/lib";
        QTest::newRow("dotted names stay") << "/a/.hidden/b..c" << "/a/.hidden/b..c";
        QTest::newRow("blank") << "   " << "";
        // When the last part is cancelled the result is empty and not ".", so callers have to
        // expect an empty string from a path that was not empty.
        QTest::newRow("all gone") << "a/.." << "";
    }
    void resolveDots()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        QCOMPARE(ResolveDotsInPath(path), resolved);
    }

    void renameMask_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("result");
        // The star gives the base name abc, "_x" is added as it stands, and the star after the dot
        // gives the extension txt.
        QTest::newRow("star and ext") << "/src/abc.txt" << "*_x.*" << "abc_x.txt";
        // Marks beyond the end of the name add nothing. This mask has no dot, so the extension is
        // dropped as well.
        QTest::newRow("more marks than letters") << "/src/abc.txt" << "????" << "abc";
        // Two marks take "a" and "b", and the star then gives the whole base name again from its
        // start, not the rest of it. The literal is split because two question marks followed by a
        // dash form a trigraph.
        QTest::newRow("marks and ext") << "/src/abcdef.txt" << "?" "?-*.*" << "ab-abcdef.txt";
        QTest::newRow("folder kept") << "/src/abc.txt" << "/dst/*.bak" << "/dst/abc.bak";
        QTest::newRow("no extension") << "/src/noext" << "*.*" << "noext";
        // Mask characters in the source are plain letters: the star gives "a?b*", and the mark
        // after the dash takes the first letter "a", since the star does not use letters up.
        QTest::newRow("name with mask characters") << "/src/a?b*.txt" << "*-?.*" << "a?b*-a.txt";
        // The base name before the dot is empty, so mark and star give nothing and the literal "x"
        // is left.
        QTest::newRow("empty name") << "/src/.txt" << "?x*" << "x";
    }
    void renameMask()
    {
        QFETCH(QString, source);
        QFETCH(QString, mask);
        QFETCH(QString, result);
        QCOMPARE(ApplyRenameMask(source, mask), result);
    }

    void byteSizes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        // Automatic mode moves to the next unit when the value is above 1024, so exactly 1024
        // stays in bytes, while 1536 becomes 1536 / 1024 = 1.5 KB.
        QTest::newRow("1024 is not above 1024") << 255 << 1024.0 << "1,024 B";
        QTest::newRow("auto KB") << 255 << 1536.0 << "1.5 KB";
        QTest::newRow("fixed KB") << 1 << 1536.0 << "1.5 KB";
        QTest::newRow("fixed bytes grouped") << 0 << 1234567.0 << "1,234,567 B";
        QTest::newRow("whole MB") << 2 << 1048576.0 << "1 MB";
        // 0x80 | 1 is 0x81; without the high bit it is mode 1, so 2048 bytes are shown as KB.
        QTest::newRow("high bit ignored") << (0x80 | 1) << 2048.0 << "2 KB";
        QTest::newRow("zero") << 255 << 0.0 << "0 B";
        // The value is 1024 to the fifth power times 2048, that is 2048 PB. With no larger unit to
        // go to, the number itself grows past 1024.
        QTest::newRow("auto stops at PB") << 255 << 1024.0 * 1024 * 1024 * 1024 * 1024 * 2048 << "2,048 PB";
    }
    void byteSizes()
    {
        QFETCH(int, mode);
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormatByteSize(quint8(mode), bytes), text);
    }

    void typeNamesAndIcons()
    {
        const QString txt = GetFileTypeNameOfExt("txt", 0);
        // The prefix "[.txt] " is seven characters long, so a size above 8 means that a type name
        // of at least two characters follows it.
        QVERIFY(txt.startsWith("[.txt] ") && txt.size() > 8);
        QCOMPARE(GetFileTypeNameOfExt(".txt", 0), txt);
        QCOMPARE(GetFileTypeNameOfExt(".TXT", 0), txt);
        QCOMPARE(GetFileTypeNameOfExt("", 0), QStringLiteral("File"));
        // With 0x10 in the attributes the answer is the folder's, and the extension passed along
        // is ignored.
        QCOMPARE(GetFileTypeNameOfExt("txt", 0x10), QStringLiteral("Folder"));
        QCOMPARE(GetSysIconIndexOfExt("", false, 0x10), 3);
        QCOMPARE(GetSysIconIndexOfExt("", true, 0x10), 4);
        QCOMPARE(GetSysIconIndexOfExt("txt", false, 0), GetSysIconIndexOfExt(".txt", false, 0));
    }

    void invalidCharacters()
    {
        QCOMPARE(ReplaceInvalidPathChars("/a:b/c*d?e|f\"g<h>", '_'), QStringLiteral("/a_b/c_d_e_f_g_h_"));
        // The colon after a leading drive letter is kept, while the one inside a folder name in
        // the line above is replaced.
        QCOMPARE(ReplaceInvalidPathChars("C:x", '_'), QStringLiteral("C:x"));
        // A file name may not hold separators, so here slash and backslash are replaced too, as is
        // the line break.
        QCOMPARE(ReplaceInvalidFileNameChars("a/b\\c:d*e\nf"), QStringLiteral("a_b_c_d_e_f"));
        // Positions count from 1, which leaves 0 free to mean "not found": "ca" starts at index 2,
        // so the result is 3.
        QCOMPARE(FindTextPos("abcabc", "ca"), 3);
        QCOMPARE(FindTextPos("", "a"), 0);
        QCOMPARE(FindTextPos("abc", "x"), 0);
        qputenv("QB_TEST_VAR", "/opt/x");
        // The blanks around the text are trimmed, and a variable that is not set keeps its percent
        // signs instead of turning into nothing.
        QCOMPARE(ExpandEnvironmentVars(" %QB_TEST_VAR%/y %QB_NOT_SET% "), QStringLiteral("/opt/x/y %QB_NOT_SET%"));
        QVERIFY(IsAbsolutePath("/x") && !IsAbsolutePath("x") && !IsAbsolutePath(""));
    }

    void sameFileContent()
    {
        // At 3 MB the files are far larger than a small read buffer, and the changed copy differs
        // in its last byte alone. Equal sizes or an equal beginning must therefore not be enough
        // for "same".
        QByteArray big(3 * 1024 * 1024, 'x');
        writeFile(m_dir + "/a", big);
        writeFile(m_dir + "/b", big);
        QVERIFY(SameFileContent(m_dir + "/a", m_dir + "/b"));
        big[big.size() - 1] = 'y';
        writeFile(m_dir + "/c", big);
        QVERIFY(!SameFileContent(m_dir + "/a", m_dir + "/c"));
        writeFile(m_dir + "/e1");
        writeFile(m_dir + "/e2");
        QVERIFY(SameFileContent(m_dir + "/e1", m_dir + "/e2"));
        QVERIFY(!SameFileContent(m_dir + "/e1", m_dir + "/a"));
        // A missing file throws instead of returning false, so a caller can tell "different" from
        // "could not compare".
        QVERIFY_THROWS_EXCEPTION(EInOutError, SameFileContent(m_dir + "/a", m_dir + "/missing"));
        // A read that fails (a folder opens but cannot be read) is never "same".
        QDir(m_dir).mkdir("d1");
        QDir(m_dir).mkdir("d2");
        QVERIFY_THROWS_EXCEPTION(EInOutError, SameFileContent(m_dir + "/d1", m_dir + "/d2"));
    }

    void tempFolders()
    {
        const QString app = GetAppTempDir();
        QCOMPARE(app, m_dir + "/QBTmp/");
        const QFile::Permissions perms = QFileInfo(app).permissions();
        QCOMPARE(perms & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // In the Qt permission bits 0x0070 is the group and 0x0007 is others, so the mask covers
        // both at once.
        QCOMPARE(int(perms & 0x0077), 0); // nothing for group and others
        QDir(app).mkdir("Tmp0");
        QDir(app).mkdir("Tmp1");
        // Tmp0 and Tmp1 are taken, so the first free number is 2.
        QCOMPARE(CreateUniqueTempSubDir(), app + "Tmp2");
        const QString file = GetTempFileNameIn(app, "QBx");
        QVERIFY(file.startsWith(app + "QBx"));
        // The file is already there on return, which keeps the name from being given out again.
        QVERIFY(QFile::exists(file));
        // For a folder that does not exist the result starts with the prefix itself, without any
        // folder in front, so callers cannot count on a full path.
        QCOMPARE(GetTempFileNameIn(m_dir + "/missing", "QBx").left(3), QStringLiteral("QBx"));

        // A QBTmp that is a link to somewhere else is not used: a private folder of its own is made.
        const QString other = m_tmp.path() + "/runtime2";
        QDir().mkpath(other + "/elsewhere");
        QCOMPARE(createSymbolicLink(other + "/elsewhere", other + "/QBTmp"), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other));
        ResetAppTempDirForTests();
        const QString own = GetAppTempDir();
        QVERIFY2(own.startsWith(QStringLiteral("/tmp/QBTmp-%1-").arg(::getuid())), qPrintable(own));
        QVERIFY(!own.startsWith(other));
        // The trailing slash is cut off for the link test, because a path that ends in a slash is
        // resolved through the link and would hide it.
        QVERIFY(QFileInfo(own).isDir() && !QFileInfo(own.chopped(1)).isSymLink());
        QCOMPARE(int(QFileInfo(own).permissions() & 0x0077), 0);
        // This folder lies in /tmp, outside m_tmp, so it is not removed along with the other test
        // files.
        QDir(own).removeRecursively();
    }

    void listings()
    {
        QDir(m_dir).mkpath("Beta/inner");
        QDir(m_dir).mkpath("alpha");
        writeFile(m_dir + "/b.TXT");
        writeFile(m_dir + "/A.txt");
        writeFile(m_dir + "/.hidden.txt");
        writeFile(m_dir + "/c.doc");
        writeFile(m_dir + "/Beta/inner/deep.txt");
        QCOMPARE(createSymbolicLink("..", m_dir + "/Beta/loop"), 0); // a loop back up the tree
        // The mask ignores case, so b.TXT matches, and so does the sorting, which puts "A" before
        // "b". The hidden file is left out.
        QCOMPARE(ListFolderItems(m_dir, "*.txt", true, true, false, false),
                 QStringList({"A.txt", "b.TXT"}));
        // "*.*" matches names without a dot too, as on Windows; otherwise neither folder would be
        // listed.
        QCOMPARE(ListFolderItems(m_dir, "*.*", true, false, false, false), QStringList({"alpha", "Beta"}));
        QCOMPARE(ListFolderItems(m_dir, "*", false, true, true, true),
                 QStringList({m_dir + "/.hidden.txt", m_dir + "/A.txt", m_dir + "/b.TXT", m_dir + "/c.doc"}));
        int calls = 0;
        // The callback sets cancel on its second call, and the two items reached by then are still
        // returned instead of being thrown away.
        const QStringList first = ListFolderItems(m_dir, "*", true, true, false, true,
                                                  [&](const QString &, int, int, bool &cancel) { cancel = ++calls == 2; });
        QCOMPARE(first.size(), 2);

        const QStringList all = ListFilesRecursively(m_dir, "*", true, true, false);
        // Beta/loop points back to m_dir. It is listed as an item but not entered, since following
        // it would go round without end. Paths are sorted as a whole without regard to case, so
        // the contents of Beta follow directly after it.
        QCOMPARE(all, QStringList({m_dir + "/A.txt", m_dir + "/alpha", m_dir + "/b.TXT", m_dir + "/Beta",
                                   m_dir + "/Beta/inner", m_dir + "/Beta/inner/deep.txt", m_dir + "/Beta/loop",
                                   m_dir + "/c.doc"}));
    }

    void fileTests()
    {
        writeFile(m_dir + "/f");
        QVERIFY(!HasSeveralHardLinks(m_dir + "/f"));
        QVERIFY(::link(QFile::encodeName(m_dir + "/f").constData(), QFile::encodeName(m_dir + "/g").constData()) == 0);
        QVERIFY(HasSeveralHardLinks(m_dir + "/f"));
        QDir(m_dir).mkpath("d/sub");
        // Many file systems count a folder's subfolders in its link count, so this folder with
        // "sub" inside may well have more than one link. A folder must still not be reported as
        // hard linked.
        QVERIFY(!HasSeveralHardLinks(m_dir + "/d"));
        QCOMPARE(createSymbolicLink("f", m_dir + "/l"), 0);
        // The test looks at the link itself; if it followed the link it would see the plain file
        // "f" and say no.
        QVERIFY(IsReparsePoint(m_dir + "/l") && !IsReparsePoint(m_dir + "/f"));
        QVERIFY(GetFreeDiskSpace(m_dir) > 0);
        QCOMPARE(GetFreeDiskSpace(m_dir + "/missing"), qint64(-1));
        QVERIFY(IsDriveReady(QStringLiteral("/")));
        QCOMPARE(GetShortPathOf(m_dir), m_dir);
        QVERIFY(!IsShortNameCreationEnabled(m_dir));
    }

    void shellFileOperation()
    {
        QDir(m_dir).mkpath("src/folder");
        QDir(m_dir).mkpath("dst");
        writeFile(m_dir + "/src/a.txt", "new");
        writeFile(m_dir + "/src/folder/x", "x");
        QCOMPARE(createSymbolicLink("/etc/hostname", m_dir + "/src/folder/link"), 0);
        writeFile(m_dir + "/dst/a.txt", "old");
        // Several sources travel in one string, separated by a zero character, which cannot occur
        // in a file name.
        const QString both = m_dir + "/src/a.txt" + QChar(0) + m_dir + "/src/folder";
        QString error;
        // A taken name fails that item; nothing is replaced.
        QVERIFY(!ShellFileOperation(both, m_dir + "/dst", FO_COPY, FOF_NOCONFIRMATION, &error));
        QVERIFY(error.contains("a.txt"));
        QCOMPARE(readFile(m_dir + "/dst/a.txt"), QByteArray("old"));
        // The call returned false because of a.txt, yet the folder after it in the list was
        // copied. A false result therefore does not mean that nothing was done.
        QCOMPARE(readFile(m_dir + "/dst/folder/x"), QByteArray("x"));
        // The link is copied as a link; the file it points to is not read.
        QVERIFY(isSymbolicLink(m_dir + "/dst/folder/link"));
        QVERIFY(ShellFileOperation(m_dir + "/src/a.txt", m_dir + "/dst", FO_COPY, FOF_RENAMEONCOLLISION, &error));
        // With FOF_RENAMEONCOLLISION a taken name gets a number before the extension, and the
        // existing a.txt stays.
        QCOMPARE(readFile(m_dir + "/dst/a (2).txt"), QByteArray("new"));
        // Into itself: refused.
        QVERIFY(!ShellFileOperation(m_dir + "/src", m_dir + "/src/folder", FO_MOVE, 0, &error));
        QVERIFY(QFile::exists(m_dir + "/src/a.txt"));
        // No folder named moved.txt exists, so the target is taken as the new full name and not as
        // a folder to move into.
        QVERIFY(ShellFileOperation(m_dir + "/src/a.txt", m_dir + "/moved.txt", FO_MOVE, 0, &error));
        QCOMPARE(readFile(m_dir + "/moved.txt"), QByteArray("new"));
        writeFile(m_dir + "/taken.txt", "taken");
        // A rename target without a folder counts from the source's folder, so this one meets the
        // taken.txt written just above.
        QVERIFY(!ShellFileOperation(m_dir + "/moved.txt", "taken.txt", FO_RENAME, 0, &error));
        QCOMPARE(readFile(m_dir + "/taken.txt"), QByteArray("taken"));
        QVERIFY(!ShellFileOperation(m_dir + "/moved.txt", m_dir + "/dst/a.txt", FO_RENAME, 0, &error));
        QVERIFY(ShellFileOperation(m_dir + "/moved.txt", "renamed.txt", FO_RENAME, 0, &error));
        QVERIFY(QFile::exists(m_dir + "/renamed.txt"));
        QVERIFY2(ShellFileOperation(m_dir + "/renamed.txt", {}, FO_DELETE, FOF_ALLOWUNDO, &error), qPrintable(error));
        QVERIFY(!QFile::exists(m_dir + "/renamed.txt"));
        // The home trash follows XDG_DATA_HOME, which init() points into the temporary folder, so
        // the user's own trash is not touched.
        QVERIFY(QFile::exists(Trash::homeTrashDir() + "/files/renamed.txt"));
        // Without FOF_ALLOWUNDO the item is deleted for good, and a folder goes together with its
        // contents.
        QVERIFY(ShellFileOperation(m_dir + "/dst", {}, FO_DELETE, 0, &error));
        QVERIFY(!QFile::exists(m_dir + "/dst"));
    }

    // Names of every byte but "/": copied, moved across folders, renamed, compared and deleted
    // with their bytes unchanged on disk.
    void shellFileOperationKeepsNameBytes()
    {
        const QByteArray root = QFile::encodeName(m_dir);
        const QList<QByteArray> names = qbtest::everyByteNames();
        // The lone bytes e9 and fe are not valid UTF-8, so the folder names also fail if a path
        // goes through an ordinary text conversion on the way.
        QVERIFY(::mkdir((root + "/src\xe9").constData(), 0755) == 0);
        QVERIFY(::mkdir((root + "/dst\xfe").constData(), 0755) == 0);
        QStringList sources;
        for (const QByteArray &name : names) {
            // The content of each file is its own name in bytes, so a file that ends up under the
            // wrong name can be recognised by what it holds.
            QVERIFY(qbtest::writeRaw(root + "/src\xe9/" + name, name));
            sources << fileNameFromBytes(root + "/src\xe9/" + name);
        }
        const QString src = fileNameFromBytes(root + "/src\xe9"), dst = fileNameFromBytes(root + "/dst\xfe");
        QString error;
        QVERIFY2(ShellFileOperation(sources.join(QChar(0)), dst, FO_COPY, 0, &error), qPrintable(error));
        QCOMPARE(qbtest::rawTree(root + "/dst\xfe"), qbtest::rawTree(root + "/src\xe9"));
        QVERIFY(SameFileContent(sources.first(), fileNameFromBytes(root + "/dst\xfe/" + names.first())));
        // The destination exists, so the source folder goes inside it under its own name, and the
        // checks below look in dst/src.
        QVERIFY2(ShellFileOperation(src, dst, FO_MOVE, 0, &error), qPrintable(error));
        QVERIFY(!pathExists(src));
        QCOMPARE(qbtest::rawTree(root + "/dst\xfe/src\xe9").size(), names.size());
        const QString moved = fileNameFromBytes(root + "/dst\xfe/src\xe9/" + names.last());
        QVERIFY2(ShellFileOperation(moved, fileNameFromBytes(names.first() + "\xff"), FO_RENAME, 0, &error), qPrintable(error));
        // Found under the new name with the old name as content, so it is the same file and its
        // bytes were not changed.
        QCOMPARE(qbtest::rawTree(root + "/dst\xfe/src\xe9").value(names.first() + "\xff"), names.last());
        QVERIFY2(ShellFileOperation(dst, {}, FO_DELETE, 0, &error), qPrintable(error));
        // The source folder was moved into the destination and the destination was deleted, so the
        // root has to be empty again.
        QVERIFY(qbtest::rawTree(root).isEmpty());
    }

    void browseForFolderResult()
    {
        QString folder = "/unchanged";
        std::unique_ptr<QFileDialog> dialog(CreateBrowseForFolderDialog("Pick", m_dir, false));
        QCOMPARE(dialog->directory().absolutePath(), m_dir);
        // A rejected dialog must leave the caller's variable as it was, so that it can hold a
        // default beforehand.
        QVERIFY(!ApplyBrowseForFolderResult(*dialog, QDialog::Rejected, folder));
        QCOMPARE(folder, QStringLiteral("/unchanged"));
        dialog->selectFile(m_dir);
        QVERIFY(ApplyBrowseForFolderResult(*dialog, QDialog::Accepted, folder));
        QCOMPARE(folder, m_dir);
    }

    void autoCompleteKeepsCurrentFolder()
    {
        const QString before = QDir::currentPath();
        QLineEdit edit;
        SetEditAutoComplete(&edit, true, m_dir);
        SetAutoCompleteOfHandle(&edit, true, m_tmp.path());
        QCOMPARE(QDir::currentPath(), before);
        // Both calls were for the same edit field; the second replaces the first entry instead of
        // adding another.
        QCOMPARE(AutoCompleteCount(), 1);
        QVERIFY(edit.completer());
        // Relative text completes against the working folder.
        QCOMPARE(edit.completer()->splitPath("t1").first(), QStringLiteral("/"));
        // The folder name of m_tmp shows that the second call's folder is the one in use. The
        // process-wide current folder has not changed, so the completer has to add its own.
        QVERIFY(edit.completer()->splitPath("t1").contains(QFileInfo(m_tmp.path()).fileName()));
        RemoveEditAutoComplete(&edit);
        QCOMPARE(AutoCompleteCount(), 0);
        QVERIFY(!edit.completer());
    }

    void shortenText()
    {
        const QFontMetrics fm(QFont("Sans", 10));
        // Text that fits comes back with blanks appended, so the result is not equal to the input
        // even when nothing was cut.
        QCOMPARE(ShortenTextToWidth(fm, "abc", 1000, false), QStringLiteral("abc     "));
        QCOMPARE(ShortenTextToWidth(fm, "abc", 0, false), QString());
        const QString path = "/very/long/folder/names/that/do/not/fit/file.txt";
        // Half the full width forces a cut. It is made before the last part, so the file name
        // stays readable, and the result must fit the width including whatever marks the cut.
        const QString shortened = ShortenTextToWidth(fm, path, fm.horizontalAdvance(path) / 2, false);
        QVERIFY(shortened.endsWith("/file.txt"));
        QVERIFY(fm.horizontalAdvance(shortened) <= fm.horizontalAdvance(path) / 2);
    }
};

QTEST_MAIN(tst_libFileFolderFcts)
#include "tst_libFileFolderFcts.moc"
