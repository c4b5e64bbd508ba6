// SPDX-License-Identifier: GPL-3.0-or-later
// PIDL routines: the text form and its ini pieces, binding, globals, find-data texts, drop effect.
#include "common/libQBPIDLFcts.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/IniDocument.h"

#include <QMimeData>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

// Checks the PIDL routines with real items in one temporary folder and with the fixed places of
// the shell, such as the desktop, the computer and the trash. A PIDL is taken from a path, turned
// into text, bytes or ini entries and back, or bound to its parent folder and child, which the
// type-name and drop-target routines then use. The find-data tests need no files: this helper
// fills a record with the attributes, name and size under test. The temporary folder lasts for the
// whole run, so the tests use names of their own in it.
WIN32_FIND_DATAW findData(quint32 attributes, const QString &name = QStringLiteral("x"), qint64 size = 0)
{
    WIN32_FIND_DATAW fd;
    fd.dwFileAttributes = attributes;
    fd.cFileName = name;
    fd.setFileSize(size);
    return fd;
}

} // namespace

class tst_libQBPIDLFcts : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void textForm()
    {
        // The text form writes each byte as a hash sign and a decimal number. The desktop is the
        // empty list, so just its two-byte zero terminator is left.
        QCOMPARE(PIDLToText(PIDL::desktop()), QStringLiteral("#0#0"));
        QCOMPARE(TextToPIDL(QStringLiteral("#0#0")), PIDL::desktop());
        // The size field counts itself: two bytes of size plus 65 and 66 make 4, stored low byte
        // first. The two zeros after the item end the list.
        const PIDL ab = PIDL::ofItem(65, QByteArray("B")); // item ID bytes 4, 0, 65, 66
        QCOMPARE(PIDLToText(ab), QStringLiteral("#4#0#65#66#0#0"));
        QCOMPARE(TextToPIDL(PIDLToText(ab)), ab);
        QByteArray bytes;
        PIDLToByteString(ab, bytes);
        // The length is given because the data hold zero bytes, at which a plain C string would
        // stop.
        QCOMPARE(bytes, QByteArray("\x04\x00\x41\x42\x00\x00", 6));
        const PIDL deep = TryPathToPIDL(m_dir.path());
        QVERIFY(!deep.isNull());
        QCOMPARE(TextToPIDL(PIDLToText(deep)), deep);

        // A name that is not UTF-8 keeps its bytes through the PIDL, its text form and back.
        const QByteArray raw = QFile::encodeName(m_dir.path()) + "/caf\xe9";
        // The folder is made through the system call, because the name in raw bytes would not be
        // certain to survive a conversion to text and back.
        QVERIFY(::mkdir(raw.constData(), 0700) == 0);
        const PIDL odd = TryPathToPIDL(fileNameFromBytes(raw));
        QCOMPARE(odd.lastItem().name, QByteArray("caf\xe9"));
        QCOMPARE(TextToPIDL(PIDLToText(odd)), odd);
        QCOMPARE(fileNameToBytes(GetPIDLParsingName(TextToPIDL(PIDLToText(odd)))), raw);
        QVERIFY(::rmdir(raw.constData()) == 0);
    }

    void malformedTextIsNoPidl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("lone hash") << "#";
        QTest::newRow("double hash") << "##0#0";
        QTest::newRow("trailing hash") << "#0#0#";
        QTest::newRow("over 255") << "#256#0";
        QTest::newRow("not a number") << "#a#0";
        QTest::newRow("negative") << "#-1#0";
        QTest::newRow("text before") << "x#0#0";
        // The first item claims 9 bytes but the whole list has 5, so reading it would run past the
        // end.
        QTest::newRow("size overruns") << "#9#0#65#0#0";
        // The item itself is complete, but the two zero bytes that end a list are absent, so the
        // text may have been cut off.
        QTest::newRow("no terminator") << "#4#0#65#66";
        // One byte cannot hold even the two-byte size field.
        QTest::newRow("one byte") << "#0";
    }
    void malformedTextIsNoPidl()
    {
        QFETCH(QString, text);
        QVERIFY(TextToPIDL(text).isNull());
    }

    void iniPieces()
    {
        // A PIDL deep enough for its text to need three pieces.
        PIDL deep = PIDL::desktop();
        for (int i = 0; i < 40; ++i)
            deep = deep.appended(ItemIdList::KindFileSystem, QByteArray("folder-name-") + QByteArray::number(i));
        const QString text = PIDLToText(deep);
        // More than two full pieces means that a third is needed, which is what the check for the
        // key ending in -3 relies on.
        QVERIFY(text.size() > 2 * PIDLTextPieceLength);
        IniDocument ini;
        WritePIDLTextPieces(ini, "Tabs", "FullPIDL3", text);
        // Pieces are numbered from 1, and those before the last are filled completely, so a reader
        // can join them in order without a separator.
        QCOMPARE(ini.readString("Tabs", "FullPIDL3-1").size(), PIDLTextPieceLength);
        QVERIFY(ini.valueExists("Tabs", "FullPIDL3-3"));
        QCOMPARE(ReadPIDLFromIni(ini, "Tabs", "FullPIDL3"), deep);
        // A shorter PIDL written over it leaves no stale continuation.
        WritePIDLTextPieces(ini, "Tabs", "FullPIDL3", PIDLToText(PIDL::desktop()));
        // The reader would otherwise join the short new text with the old second piece and get a
        // damaged PIDL.
        QVERIFY(!ini.valueExists("Tabs", "FullPIDL3-2"));
        QCOMPARE(ReadPIDLFromIni(ini, "Tabs", "FullPIDL3"), PIDL::desktop());
        // Nothing stored, or a damaged text, is no PIDL.
        QVERIFY(ReadPIDLFromIni(ini, "Tabs", "FullPIDL4").isNull());
        // The item says 4 bytes and has 3, so this text is found but cannot be read. The result is
        // the same null PIDL as for an entry that is not there.
        ini.writeString("Tabs", "PIDL1-1", "#4#0#65");
        QVERIFY(ReadPIDLFromIni(ini, "Tabs", "PIDL1").isNull());
    }

    void globalsAndBinding()
    {
        QVERIFY(ShellGlobalsReady);
        QVERIFY(DesktopShellFolder);
        QVERIFY(DesktopPIDL.isDesktop());
        QVERIFY(!MyComputerPIDL.isNull() && !RecycleBinPIDL.isNull() && !NetworkPIDL.isNull());
        // These three have no counterpart here and stay null, so code that uses them must be ready
        // for a null PIDL.
        QVERIFY(ControlPanelPIDL.isNull() && SystemFolderPIDL.isNull() && LibrariesPIDL.isNull());
        // Every routine copes with the nil globals.
        QVERIFY(GetPIDLDisplayName(ControlPanelPIDL).isEmpty());
        QVERIFY(!PIDLIsFolder(SystemFolderPIDL));
        QVERIFY(!PIDLStillExists(LibrariesPIDL));
        QVERIFY(!IsVirtualFolderPIDL(LibrariesPIDL));
        // The value -1 means no icon; it is not an index into the icon list.
        QCOMPARE(GetSysIconIndexOfPIDL(LibrariesPIDL), -1);

        PIDL mine = MyComputerPIDL;
        // The variable freed is a copy. It becomes null, while the global it was copied from has
        // to stay usable.
        FreePIDL(mine);
        QVERIFY(mine.isNull());
        QVERIFY(!MyComputerPIDL.isNull());

        IShellFolder parent;
        PIDL child;
        // A null PIDL has no parent to bind to and gives an error code, unlike the desktop, which
        // is an empty but valid list.
        QCOMPARE(BindToParentOfPIDL(PIDL(), nullptr, parent, child), E_POINTER);
        QCOMPARE(BindToParentOfPIDL(MyComputerPIDL, nullptr, parent, child), S_OK);
        QCOMPARE(parent, DesktopShellFolder);
        QCOMPARE(child, MyComputerPIDL);
        // The desktop has no parent, so the call still succeeds and hands back the desktop itself
        // as the child.
        QCOMPARE(BindToParentOfPIDL(DesktopPIDL, nullptr, parent, child), S_OK);
        QVERIFY(child.isDesktop());
        const PIDL dir = TryPathToPIDL(m_dir.path());
        QCOMPARE(BindToParentOfPIDL(dir, nullptr, parent, child), S_OK);
        QCOMPARE(parent->pidl(), dir.parent());
        QCOMPARE(child, dir.lastId());
        QCOMPARE(GetPIDLParsingName(dir), m_dir.path());
        // The trash has no path of its own, so its parsing name is a class identifier after two
        // colons.
        QCOMPARE(GetPIDLParsingName(RecycleBinPIDL), QStringLiteral("::{645FF040-5081-101B-9F08-00AA002F954E}"));
        // PathToPIDL throws for a missing path, so its callers need no null check but have to be
        // ready for the exception.
        QVERIFY_THROWS_EXCEPTION(EOleSysError, PathToPIDL(nullptr, m_dir.path() + "/missing"));
        QCOMPARE(PathToPIDL(nullptr, m_dir.path()), dir);
    }

    void existenceAndKind()
    {
        QDir(m_dir.path()).mkdir("gone");
        QFile f(m_dir.path() + "/file.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The PIDL is taken while the folder exists. It is a stored description and stays valid
        // after the folder is removed, so whether the item is still there has to be asked of the
        // disk each time.
        const PIDL gone = TryPathToPIDL(m_dir.path() + "/gone");
        const PIDL file = TryPathToPIDL(m_dir.path() + "/file.txt");
        QVERIFY(PIDLStillExists(gone));
        QVERIFY(PIDLIsFolderNotFile(gone) && !PIDLIsFile(gone));
        QVERIFY(PIDLIsFile(file) && !PIDLIsFolderNotFile(file));
        QVERIFY(!IsVirtualFolderPIDL(gone));
        QVERIFY(IsVirtualFolderPIDL(MyComputerPIDL));
        QVERIFY(PIDLStillExists(RecycleBinPIDL));
        QVERIFY(QDir(m_dir.path() + "/gone").removeRecursively());
        QVERIFY(!PIDLStillExists(gone));
        // Computer is a virtual place, so it has no file system item behind it although it can be
        // browsed like a folder.
        QVERIFY(PIDLIsFileSystem(file) && !PIDLIsFileSystem(MyComputerPIDL));
        QCOMPARE(GetSysIconIndexOfPIDL(TryPathToPIDL(m_dir.path())), int(IconRegistry::ClosedFolder));
        QCOMPARE(GetSysIconIndexOfPIDL(TryPathToPIDL(m_dir.path()), true), int(IconRegistry::OpenFolder));
        QCOMPARE(GetSysIconIndexOfPIDL(MyComputerPIDL), int(IconRegistry::Computer));
        IShellFolder parent;
        PIDL child;
        // Binding the desktop gives the desktop as its own child, and this pair must still be
        // accepted as a drop target.
        BindToParentOfPIDL(DesktopPIDL, nullptr, parent, child);
        QVERIFY(ChildPIDLIsDropTarget(parent, child));
    }

    void attributeLetters_data()
    {
        QTest::addColumn<quint32>("attributes");
        QTest::addColumn<QString>("letters");
        QTest::newRow("none") << 0u << "";
        QTest::newRow("hidden archive compressed") << (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_COMPRESSED) << "HAC";
        // The order of the letters is fixed by the routine and not by the order of the flags: R
        // comes first and the bracketed mark after it.
        QTest::newRow("pinned last") << (FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_READONLY) << "R(P)";
        // 0x7FF7 has the lowest fifteen bits set except 0x8, which makes fourteen bits for
        // fourteen letters. The last row shows that 0x8 alone gives no letter.
        QTest::newRow("every letter") << 0x7FF7u << "RHSDAXNTPLCOIE";
        QTest::newRow("cloud marks") << (FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_UNPINNED) << "(U)(M)";
        QTest::newRow("unknown bits") << 0x8u << "";
    }
    void attributeLetters()
    {
        QFETCH(quint32, attributes);
        QFETCH(QString, letters);
        QCOMPARE(FindDataAttributesText(findData(attributes)), letters);
    }

    void findDataSize()
    {
        // Folders give -1, and a record with attributes 0 gives -2, so the two cases can be told
        // apart and neither looks like an empty file.
        QCOMPARE(GetFindDataSize(findData(FILE_ATTRIBUTE_DIRECTORY), false), qint64(-1));
        QCOMPARE(GetFindDataSize(findData(0, "x", 7), false), qint64(-2));
        // With attributes 0 the size of 7 is ignored, and the flag turns the marker into 0 for
        // callers that want a plain number.
        QCOMPARE(GetFindDataSize(findData(0, "x", 7), true), qint64(0));
        // Five thousand million is above 4294967295, the largest 32-bit value, so the size has to
        // come through without being cut to 32 bits.
        QCOMPARE(GetFindDataSize(findData(FILE_ATTRIBUTE_NORMAL, "x", 5000000000LL), false), qint64(5000000000LL));
    }

    void typeNameText()
    {
        QFile f(m_dir.path() + "/Report.TXT");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QDir(m_dir.path()).mkdir("folder");
        IShellFolder parent;
        PIDL child;
        const PIDL report = TryPathToPIDL(f.fileName());
        BindToParentOfPIDL(report, nullptr, parent, child);
        // The expected name is asked from the folder at run time, because it depends on the
        // system's type database and language.
        const QString type = parent->typeNameOf(child);
        QVERIFY(!type.isEmpty());
        QString text;
        GetPIDLTypeName(parent, child, report, text, true, findData(FILE_ATTRIBUTE_NORMAL, "Report.TXT"));
        // The extension is shown in lower case although the file is Report.TXT. Two blanks follow:
        // one ends the bracket part, the other stands before the shell's type name and is also
        // there without the bracket.
        QCOMPARE(text, "[.txt]  " + type);
        GetPIDLTypeName(parent, child, report, text, false, findData(FILE_ATTRIBUTE_NORMAL, "Report.TXT"));
        QCOMPARE(text, " " + type);
        const PIDL folder = TryPathToPIDL(m_dir.path() + "/folder");
        BindToParentOfPIDL(folder, nullptr, parent, child);
        GetPIDLTypeName(parent, child, folder, text, true, findData(FILE_ATTRIBUTE_DIRECTORY, "folder"));
        // A folder gets no bracket even when the extension is asked for, since a dot in its name
        // does not mark a type.
        QCOMPARE(text, QStringLiteral(" Folder"));
        // No shell name: the name of the extension.
        GetPIDLTypeName(nullptr, PIDL(), PIDL(), text, true, findData(FILE_ATTRIBUTE_NORMAL, "a.txt"));
        QVERIFY(text.startsWith("[.txt] "));
    }

    void dateTexts()
    {
        WIN32_FIND_DATAW fd = findData(FILE_ATTRIBUTE_NORMAL);
        QVERIFY(FindDataAccessedText(fd).isEmpty()); // never a date in 1601
        const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
        fd.ftLastWriteTime = LocalDateTimeToFileTime(midnight);
        QCOMPARE(FileTimeToLocalDateTime(fd.ftLastWriteTime), midnight);
        // A time of exactly midnight is left out and the date stands alone, so a file changed at
        // 00:00:00 shows no time.
        QCOMPARE(FindDataModifiedText(fd), QLocale::system().toString(midnight.date(), QLocale::ShortFormat));
        const QDateTime afternoon(QDate(2024, 7, 1), QTime(15, 4, 5));
        fd.ftCreationTime = LocalDateTimeToFileTime(afternoon);
        const QString created = FindDataCreatedText(fd);
        QVERIFY(created.startsWith(QLocale::system().toString(afternoon.date(), QLocale::ShortFormat) + " "));
        // 04 and 05 are the minutes and seconds of 15:04:05. The hour is not checked, as its form
        // depends on the locale.
        QVERIFY(created.contains("04") && created.contains("05"));
        QVERIFY(!FileTimeToLocalDateTime(FILETIME{}).isValid());
        // File times count steps of 100 nanoseconds from 1601. This value is the distance to the
        // start of 1970, so it has to give zero milliseconds since the epoch.
        QCOMPARE(FileTimeToLocalDateTime(FILETIME::fromValue(116444736000000000ULL)).toMSecsSinceEpoch(), qint64(0));
    }

    void dropEffect_data()
    {
        QTest::addColumn<QString>("source");   // relative to the temp folder
        QTest::addColumn<QString>("target");   // relative, or "trash" / "computer"
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("effect");
        // The item is already in that folder, so a move would change nothing and no effect is
        // offered. The rows for a folder dropped onto itself or below itself expect none either.
        QTest::newRow("own folder") << "a/item" << "a" << 0 << 0;
        QTest::newRow("same volume moves") << "a/item" << "b" << 0 << int(DROPEFFECT_MOVE);
        QTest::newRow("ctrl copies") << "a/item" << "b" << int(ssCtrl) << int(DROPEFFECT_COPY);
        QTest::newRow("shift moves") << "a/item" << "b" << int(ssShift) << int(DROPEFFECT_MOVE);
        QTest::newRow("alt links") << "a/item" << "b" << int(ssAlt) << int(DROPEFFECT_LINK);
        // Ctrl alone copies and Shift alone moves, but both together link, so the pair has to be
        // tested before the single keys.
        QTest::newRow("ctrl shift links") << "a/item" << "b" << int(ssCtrl | ssShift) << int(DROPEFFECT_LINK);
        QTest::newRow("onto itself") << "a" << "a" << 0 << 0;
        QTest::newRow("into its own subfolder") << "a" << "a/sub" << 0 << 0;
        QTest::newRow("onto a file") << "a/item" << "b/file" << 0 << 0;
        QTest::newRow("onto the trash") << "a/item" << "trash" << 0 << int(DROPEFFECT_MOVE);
        QTest::newRow("onto computer") << "a/item" << "computer" << 0 << 0;
    }
    void dropEffect()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, keys);
        QFETCH(int, effect);
        const QString root = m_dir.path() + "/drop";
        // Each row runs this again over the same tree; mkpath succeeds for folders that are
        // already there.
        QDir().mkpath(root + "/a/sub");
        QDir().mkpath(root + "/b");
        for (const QString &f : {root + "/a/item", root + "/b/file"}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const PIDL targetPidl = target == "trash" ? RecycleBinPIDL
                                : target == "computer" ? MyComputerPIDL
                                                       : TryPathToPIDL(root + "/" + target);
        QVERIFY(!targetPidl.isNull());
        const PIDL dragged = TryPathToPIDL(root + "/" + source);
        // 99 is not an expected effect in the table, so a routine that returned without setting
        // the result would fail even the rows that expect 0.
        quint32 result = 99;
        QueryDropEffectOnPIDL(nullptr, nullptr, 1, result, QPoint(), TShiftState(keys), targetPidl, dragged);
        QCOMPARE(int(result), effect);
    }

    void dropFromDataOnAnotherVolume()
    {
        // The dragged data alone name the source; a volume other than the target's copies.
        const QString other = QStringLiteral("/dev/shm");
        // The test needs a source on another file system. Where /dev/shm is on the same one or
        // cannot be written, the copy rule cannot be seen, so the test is skipped and not failed.
        if (!isWritableFolder(other) || sameFileSystem(other, m_dir.path()))
            QSKIP("no second writable volume");
        QTemporaryDir there(other + "/qbdrop-XXXXXX");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(there.path())});
        quint32 result = 0;
        // The dragged PIDL is null, so the source has to come from the URL in the data. No key is
        // held, so the copy follows from the two volumes, where the same drop within one volume
        // would move.
        QueryDropEffectOnPIDL(&data, nullptr, 1, result, QPoint(), {}, TryPathToPIDL(m_dir.path()), PIDL());
        QCOMPARE(result, DROPEFFECT_COPY);
    }
};

QTEST_MAIN(tst_libQBPIDLFcts)
#include "tst_libQBPIDLFcts.moc"
