// SPDX-License-Identifier: GPL-3.0-or-later
// Shell links: symbolic links, .desktop links and .url files, written and read back.
#include "common/libQBPIDLFcts.h"
#include "common/libShellLink.h"
#include "platform/DesktopApplications.h"
#include "platform/FileSystem.h"

#include <QtTest>

using namespace qb;

class tst_libShellLink : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_target;

private Q_SLOTS:
    void initTestCase()
    {
        m_target = m_dir.path() + "/target file.txt";
        QFile f(m_target);
        // Opening for writing is enough to create the file; the links need it to exist, not to
        // have content.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void plainLinkIsASymbolicLink()
    {
        const PIDL target = TryPathToPIDL(m_target);
        QString error;
        QVERIFY2(CreateShellLink(target, {}, m_dir.path() + "/plain.lnk", &error), qPrintable(error));
        // The ".lnk" ending is dropped from the requested name, so "plain.lnk" is created as
        // "plain".
        const QString link = m_dir.path() + "/plain";
        QVERIFY(isSymbolicLink(link));
        QVERIFY(IsShellLinkFile(link));
        TShellLinkInfo info;
        QVERIFY(GetShellLinkInfo(link, info));
        QCOMPARE(info.PathName, m_target);
        QCOMPARE(info.PIDL, target);
        QCOMPARE(GetShellLinkTargetPIDLOfItem(TryPathToPIDL(link)), target);
        // An existing name is never replaced, and the failure is reported.
        QVERIFY(!CreateShellLink(target, {}, link, &error));
        QVERIFY(error.contains("exists"));
        // A null target is refused as well, although the name is free.
        QVERIFY(!CreateShellLink(PIDL(), {}, m_dir.path() + "/none", &error));
    }

    void describedLinkIsADesktopFile()
    {
        const PIDL target = TryPathToPIDL(m_target);
        QString error;
        QVERIFY2(CreateShellLink(target, "My notes", m_dir.path() + "/notes", &error), qPrintable(error));
        TShellLinkInfo info;
        // A symbolic link has no room for a description, so a .desktop file is written and its
        // ending added to the requested name.
        QVERIFY(GetShellLinkInfo(m_dir.path() + "/notes.desktop", info));
        QCOMPARE(info.PathName, m_target);
        QCOMPARE(info.Description, QStringLiteral("My notes"));
        QCOMPARE(info.PIDL, target);
    }

    void virtualFolderLink()
    {
        QString error;
        // A virtual folder has no file path for a symbolic link to point to, so even without a
        // description the result is a .desktop file.
        QVERIFY2(CreateShellLink(RecycleBinPIDL, {}, m_dir.path() + "/bin", &error), qPrintable(error));
        QCOMPARE(GetShellLinkTargetPIDL(m_dir.path() + "/bin.desktop"), RecycleBinPIDL);
    }

    // The desktop's address of a place, as a user types it: the scheme in any case, with up to
    // three slashes and nothing after them.
    void desktopPlaceOfAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("place"); // -1: no place
        QTest::newRow("trash:///") << "trash:///" << int(ShellFolder::Place::Trash);
        QTest::newRow("trash:") << "trash:" << int(ShellFolder::Place::Trash);
        // Outer blanks and letter case are ignored, and one slash is as good as three.
        QTest::newRow("Trash:/ with blanks") << " Trash:/ " << int(ShellFolder::Place::Trash);
        QTest::newRow("computer://") << "computer://" << int(ShellFolder::Place::Computer);
        QTest::newRow("a name in the Trash") << "trash:///a.txt" << -1;
        QTest::newRow("four slashes") << "trash:////" << -1;
        QTest::newRow("a longer scheme") << "trashcan:///" << -1;
        QTest::newRow("another scheme") << "smb:///" << -1;
        QTest::newRow("no scheme") << ":///" << -1;
        QTest::newRow("the word alone") << "trash" << -1;
    }
    void desktopPlaceOfAddress()
    {
        QFETCH(QString, address);
        QFETCH(int, place);
        const PIDL pidl = DesktopPlaceOfAddress(address);
        // -1 is only a mark for "no place" and must not be turned into a Place.
        if (place < 0)
            QVERIFY(pidl.isNull());
        else
            QCOMPARE(pidl, ShellFolder::virtualFolderPIDL(ShellFolder::Place(place)));
    }

    void programShortcutRoundTrip()
    {
        TShellLinkInfo in;
        in.PathName = "/bin/sh";
        // In an Exec line "%" starts a field code, so the sign has to be escaped on writing and
        // restored on reading: "100% done" must come back with a single "%".
        in.Arguments = "-c \"echo 100% done\"";
        in.WorkingDirectory = m_dir.path();
        in.Description = "Says done";
        in.IconLocation = "utilities-terminal";
        QString error;
        QVERIFY2(CreateShellLinkFromInfo(in, m_dir.path() + "/say", &error), qPrintable(error));
        TShellLinkInfo out;
        QVERIFY(GetShellLinkInfo(m_dir.path() + "/say.desktop", out));
        QCOMPARE(out.PathName, in.PathName);
        QCOMPARE(out.Arguments, in.Arguments);
        QCOMPARE(out.WorkingDirectory, in.WorkingDirectory);
        QCOMPARE(out.Description, in.Description);
        QCOMPARE(out.IconLocation, in.IconLocation);
    }

    void fieldsNeverWriteANewLine_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("icon");
        // Written as it is, each break would start a new line, and the text after it would be read
        // as a key or group of its own.
        QTest::newRow("line breaks everywhere")
            << "\"a\nExec=/bin/evil\" b" << "one\n[Desktop Entry]\nExec=evil" << "/tmp/x\nTerminal=true" << "i\r\nHidden=true";
        // Three double quotes stand for a literal one in QProcess::splitCommand, so the first
        // argument is: say "hi".
        QTest::newRow("quotes, percent, dollar, backquote, backslash")
            << "\"say \"\"\"hi\"\"\"\" 100% $HOME `id` \"back\\slash\"" << "50% \"off\" $PATH" << "/tmp/$x" << "%i";
        // Blanks next to the equals sign are not part of a value in a desktop file, so leading
        // ones survive only if they are escaped.
        QTest::newRow("blanks at the ends, tab, empty argument")
            << "\" lead\" \"trail \" \"\" \"a\tb\"" << "  padded  " << "/tmp/ dir " << " icon";
        // These must stay plain text. The start is expected to be the program followed by "%f",
        // "%U" and "%%", with nothing filled in or removed.
        QTest::newRow("field codes as text") << "%f %U %%" << "%c" << "/tmp/%k" << "%%";
    }

    void fieldsNeverWriteANewLine()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, description);
        QFETCH(QString, folder);
        QFETCH(QString, icon);
        TShellLinkInfo in;
        // The program itself is never created; a link can be written and read back without it.
        in.PathName = m_dir.path() + "/my \"program\"";
        in.Arguments = arguments;
        in.Description = description;
        in.WorkingDirectory = folder;
        in.IconLocation = icon;
        // The row's name serves as the file name, so rows do not collide. A new row's name must
        // therefore be unique and free of slashes.
        const QString link = m_dir.path() + "/" + QTest::currentDataTag();
        QString error;
        QVERIFY2(CreateShellLinkFromInfo(in, link, &error), qPrintable(error));
        QFile file(link + ".desktop");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
        QStringList keys;
        // Skips the group header and the empty piece after the final newline: six keys give eight
        // pieces, of which the middle six are read.
        for (const QByteArray &line : lines.mid(1, lines.size() - 2))
            keys << QString::fromUtf8(line.left(line.indexOf('=')));
        // The exact list of keys is what catches a value that broke out of its line, since it
        // would appear here as an extra key.
        QCOMPARE(keys, QStringList({"Type", "Name", "Comment", "Exec", "Icon", "Path"}));
        QCOMPARE(lines.last(), QByteArray());

        TShellLinkInfo out;
        QVERIFY(GetShellLinkInfo(link + ".desktop", out));
        QCOMPARE(out.PathName, in.PathName);
        // Compared as split arguments because the same arguments can be quoted in more than one
        // way.
        QCOMPARE(QProcess::splitCommand(out.Arguments), QProcess::splitCommand(in.Arguments));
        QCOMPARE(out.Description, in.Description);
        QCOMPARE(out.WorkingDirectory, in.WorkingDirectory);
        QCOMPARE(out.IconLocation, in.IconLocation);
        // A launcher reading the file starts exactly the program and arguments that were given.
        DesktopEntry entry;
        QVERIFY(readDesktopEntry(link + ".desktop", entry));
        // The empty list means no files are passed, so anything beyond the program and the given
        // arguments would come from a wrongly escaped field code.
        QCOMPARE(execArguments(entry, {}), QStringList{in.PathName} + QProcess::splitCommand(in.Arguments));
    }

    void urlFiles()
    {
        QString error;
        QVERIFY(CreateUrlShortcut("https://example.org/a?b=c", m_dir.path() + "/site.url", &error));
        QCOMPARE(GetShellLinkTargetPath(m_dir.path() + "/site.url"), QStringLiteral("https://example.org/a?b=c"));
        // A web address is no shell item, so the path is returned but the PIDL stays null.
        QVERIFY(GetShellLinkTargetPIDL(m_dir.path() + "/site.url").isNull());
        // The line break would put a second key into the file, so the address is refused instead
        // of being written.
        QVERIFY(!CreateUrlShortcut("https://x\nIconFile=/etc/passwd", m_dir.path() + "/bad.url", &error));
        // site.url was created above, and like the other links it is not overwritten.
        QVERIFY(!CreateUrlShortcut("https://example.org", m_dir.path() + "/site.url", &error));
    }

    void brokenLinksReadQuietly()
    {
        QCOMPARE(createSymbolicLink(m_dir.path() + "/gone", m_dir.path() + "/dangling"), 0);
        TShellLinkInfo info;
        // A dangling link still counts as read: the stored path is returned, and only the null
        // PIDL shows that the target is gone.
        QVERIFY(GetShellLinkInfo(m_dir.path() + "/dangling", info));
        QCOMPARE(info.PathName, m_dir.path() + "/gone");
        QVERIFY(info.PIDL.isNull());
        QFile bad(m_dir.path() + "/broken.desktop");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The quote is never closed, so the Exec line cannot be split into a program and
        // arguments, and reading must fail.
        bad.write("[Desktop Entry]\nType=Application\nExec=\"unclosed\n");
        // Closing flushes the buffered text, which has to be on disk before the file is read by
        // name.
        bad.close();
        QVERIFY(!GetShellLinkInfo(bad.fileName(), info));
        QVERIFY(GetShellLinkTargetPath(m_dir.path() + "/missing.url").isEmpty());
        // An ordinary file is no link, and asking about one gives false.
        QVERIFY(!GetShellLinkInfo(m_target, info));
    }
};

// Only a core application object is created, so these tests run without a display.
QTEST_GUILESS_MAIN(tst_libShellLink)
#include "tst_libShellLink.moc"
