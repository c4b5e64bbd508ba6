// SPDX-License-Identifier: GPL-3.0-or-later
// Listing lines of the servers met in practice, and lines that must never become entries.
#include "models/FTPListParser.h"
#include "platform/FileName.h"

#include <QTest>

using namespace qb::ftp;

// Checks the readers in FTPListParser.h at three levels: one line (parseListLine, parseMlsdLine),
// one name (isAcceptableName) and a whole listing (parseListing, or ListingParser fed in pieces).
// Most tests come in pairs: QtTest calls the _data slot to fill a table and then runs the slot of
// the same name once per row, fetching columns by name. Calls that read LIST text are given the
// fixed clock in now, noon UTC on 15 June 2024, because such lines may leave out the year. The
// later tests compare results of whole listings, down to the lines that gave no entry.
class tst_FTPListParser : public QObject
{
    Q_OBJECT

    const QDateTime now{QDate(2024, 6, 15), QTime(12, 0), Qt::UTC};

private slots:
    // One row per line layout. The pattern column pins which layout must recognise the line, so a
    // change that lets a looser layout match first fails here even when name, size and date still
    // come out right.
    void listLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<int>("pattern");

        // Builds the expected time in UTC, as now is. Hour and minute default to 0 for lines that
        // carry a year and no time of day.
        const auto at = [](int y, int mo, int d, int h = 0, int mi = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
        };
        QTest::newRow("unix owner group")
            << QByteArray("-rw-r--r--   1 joe  staff   1234 Jan 12 10:30 notes.txt")
            << QByteArray("notes.txt") << false << qint64(1234) << at(2024, 1, 12, 10, 30)
            << int(PatternUnixOwnerGroup);
        // A year stands where the time would be, so the expected time is midnight. The blank
        // inside the name must survive: the name runs to the end of the line and is not one more
        // column.
        QTest::newRow("unix folder with year")
            << QByteArray("drwxr-xr-x   2 joe  staff   4096 Dec 31  2020 old dir") << QByteArray("old dir")
            << true << qint64(4096) << at(2020, 12, 31) << int(PatternUnixOwnerGroup);
        // With one word between the link count and the size, that word is the owner: 1 is the link
        // count, joe the owner, 77 the size.
        QTest::newRow("unix without group")
            << QByteArray("-rw-r--r-- 1 joe 77 Mar  3 09:05 a") << QByteArray("a") << false << qint64(77)
            << at(2024, 3, 3, 9, 5) << int(PatternUnixOwner);
        // Two numbers stand before the month. The first is the link count and the second the size,
        // so 5 is expected, not 1.
        QTest::newRow("unix without owner and group")
            << QByteArray("-rw-r--r-- 1 5 Mar  3 09:05 b") << QByteArray("b") << false << qint64(5)
            << at(2024, 3, 3, 9, 5) << int(PatternUnixLinks);
        // The line has a time but no year. 20 November 2024 would lie after now (15 June 2024), so
        // the year falls back to 2023. The January and March rows lie before now and stay in 2024.
        QTest::newRow("unix future date is last year")
            << QByteArray("-rw-r--r-- 1 u g 1 Nov 20 08:00 c") << QByteArray("c") << false << qint64(1)
            << at(2023, 11, 20, 8) << int(PatternUnixOwnerGroup);
        // Exactly one blank after the year is a separator. The second one belongs to the name, and
        // trimming it would give a name the server does not have.
        QTest::newRow("name with leading blank and arrow text kept")
            << QByteArray("-rw-r--r-- 1 u g 1 Jan  1 2001  spaced") << QByteArray(" spaced") << false
            << qint64(1) << at(2001, 1, 1) << int(PatternUnixOwnerGroup);
        QTest::newRow("french month utf8")
            << QByteArray("-rw-r--r-- 1 u g 9 f\xC3\xA9v  7 2019 fr") << QByteArray("fr") << false
            << qint64(9) << at(2019, 2, 7) << int(PatternUnixOwnerGroup);
        // The byte FB is û in Windows-1252 but not valid UTF-8 here, so the month word has to be
        // matched on bytes of either encoding.
        QTest::newRow("french month 1252")
            << QByteArray("-rw-r--r-- 1 u g 9 ao\xFB  7 2019 fr") << QByteArray("fr") << false << qint64(9)
            << at(2019, 8, 7) << int(PatternUnixOwnerGroup);
        // The short form jui could begin juin or juillet; it is read as June. The file name juin
        // comes after the date and must not be taken for a month.
        QTest::newRow("french avr and jui")
            << QByteArray("-rw-r--r-- 1 u g 9 jui 30 2019 juin") << QByteArray("juin") << false << qint64(9)
            << at(2019, 6, 30) << int(PatternUnixOwnerGroup);
        // The literal is split after A9 because a hex escape takes in all hex digits that follow:
        // the c of the month would otherwise become part of the escape. The rows below split
        // before digits for the same reason.
        QTest::newRow("day before month")
            << QByteArray("-rw-r--r-- 1 u g 9 7 d\xC3\xA9"
                          "c. 2019 x")
            << QByteArray("x") << false << qint64(9) << at(2019, 12, 7) << int(PatternUnixDayFirst);
        // The name comes back as the bytes received. E9 alone is not UTF-8, and converting it here
        // would lose what the server needs to find the file.
        QTest::newRow("latin1 name bytes")
            << QByteArray("-rw-r--r-- 1 u g 9 Jan  7 2019 caf\xE9") << QByteArray("caf\xE9") << false
            << qint64(9) << at(2019, 1, 7) << int(PatternUnixOwnerGroup);
        // The link count run into the permissions, after an ACL mark or without one.
        QTest::newRow("links after acl mark")
            << QByteArray("drwxr-x---+1464 chrism   chrism     4096 Jul 14  2009 files") << QByteArray("files")
            << true << qint64(4096) << at(2009, 7, 14) << int(PatternUnixOwnerGroup);
        // The permission text takes the first ten characters, so the 12 right behind it is the
        // link count and the columns after it keep their places.
        QTest::newRow("links after permissions")
            << QByteArray("-rw-r--r--12 u g 9 Jan  7 2019 x") << QByteArray("x") << false << qint64(9)
            << at(2019, 1, 7) << int(PatternUnixOwnerGroup);
        // Chinese, Japanese and Korean servers: the numbers carry marks for month, day and year.
        QTest::newRow("zh month")
            << QByteArray("-rw-r--r--   1 ftp ftp  1024 3\xE6\x9C\x88 15 2020 file") << QByteArray("file")
            << false << qint64(1024) << at(2020, 3, 15) << int(PatternUnixOwnerGroup);
        QTest::newRow("ja month with time")
            << QByteArray("-rw-r--r--   1 ftp ftp  1024 12\xE6\x9C\x88  3 10:21 notes") << QByteArray("notes")
            << false << qint64(1024) << at(2023, 12, 3, 10, 21) << int(PatternUnixOwnerGroup);
        // The month is padded with a blank to line up, which puts two blanks after the size. Runs
        // of blanks between columns count as one separator, unlike the blanks before a name.
        QTest::newRow("ja month padded")
            << QByteArray("drwxr-xr-x 2 u g 4096  1\xE6\x9C\x88  9  2021 d") << QByteArray("d") << true
            << qint64(4096) << at(2021, 1, 9) << int(PatternUnixOwnerGroup);
        QTest::newRow("day and year marks")
            << QByteArray("-rw-r--r-- 1 ftp ftp 7 3\xE6\x9C\x88 15\xE6\x97\xA5 2020\xE5\xB9\xB4 a b")
            << QByteArray("a b") << false << qint64(7) << at(2020, 3, 15) << int(PatternUnixOwnerGroup);
        // No blank parts month and day, so the marks themselves have to end the numbers: 3 and 15.
        // With a time in place of the year, the year is taken from now, giving 2024.
        QTest::newRow("month and day run together")
            << QByteArray("-rw-r--r-- 1 ftp ftp 7 3\xE6\x9C\x88" "15\xE6\x97\xA5 10:21 t") << QByteArray("t") << false
            << qint64(7) << at(2024, 3, 15, 10, 21) << int(PatternUnixOwnerGroup);
        // Here the whole date is a single word, and the name follows directly with no time column
        // between them.
        QTest::newRow("year first, run together")
            << QByteArray("-rw-r--r-- 1 ftp 7 2020\xE5\xB9\xB4" "03\xE6\x9C\x88" "15\xE6\x97\xA5 y.txt")
            << QByteArray("y.txt") << false << qint64(7) << at(2020, 3, 15) << int(PatternUnixOwner);
        // Both 10:21 and 10:22 look like times. The first belongs to the date, and what follows is
        // the name, even though it could be read as a time itself.
        QTest::newRow("year first with time")
            << QByteArray("-rw-r--r-- 1 u g 7 2020\xE5\xB9\xB4 3\xE6\x9C\x88 15\xE6\x97\xA5 10:21 10:22")
            << QByteArray("10:22") << false << qint64(7) << at(2020, 3, 15, 10, 21) << int(PatternUnixOwnerGroup);
        QTest::newRow("ko year month day")
            << QByteArray("-rw-r--r-- 1 u g 7 2020\xEB\x85\x84 3\xEC\x9B\x94 15\xEC\x9D\xBC k") << QByteArray("k")
            << false << qint64(7) << at(2020, 3, 15) << int(PatternUnixOwnerGroup);
        QTest::newRow("zh month in words")
            << QByteArray("-rw-r--r-- 1 u g 7 \xE5\x8D\x81\xE4\xBA\x8C\xE6\x9C\x88 3 2019 w") << QByteArray("w")
            << false << qint64(7) << at(2019, 12, 3) << int(PatternUnixOwnerGroup);
        // The same marks as above in another encoding, two bytes each instead of three. This row
        // and the next three keep the matching from relying on UTF-8.
        QTest::newRow("gbk marks")
            << QByteArray("-rw-r--r-- 1 u g 7 3\xD4\xC2 15\xC8\xD5 2020\xC4\xEA g") << QByteArray("g") << false
            << qint64(7) << at(2020, 3, 15) << int(PatternUnixOwnerGroup);
        QTest::newRow("shift_jis marks")
            << QByteArray("-rw-r--r-- 1 u g 7 11\x8C\x8E 5 2020 s") << QByteArray("s") << false << qint64(7)
            << at(2020, 11, 5) << int(PatternUnixOwnerGroup);
        // 1 June 08:00 is two weeks before now, so the year stays 2024, where the December row
        // above falls back to 2023.
        QTest::newRow("big5 marks")
            << QByteArray("-rw-r--r-- 1 u g 7 6\xA4\xEB 1\xA4\xE9 08:00 b") << QByteArray("b") << false
            << qint64(7) << at(2024, 6, 1, 8) << int(PatternUnixOwnerGroup);
        QTest::newRow("euc-jp marks")
            << QByteArray("-rw-r--r-- 1 u g 7 2\xB7\xEE 29 2020 e") << QByteArray("e") << false << qint64(7)
            << at(2020, 2, 29) << int(PatternUnixOwnerGroup);
        // The order is month, day, year: 01-12-20 is 12 January 2020, and 10:30PM becomes 22:30.
        // The 2020 inside the name must not be mistaken for a column.
        QTest::newRow("dos file") << QByteArray("01-12-20  10:30PM             1234 report 2020.doc")
                                  << QByteArray("report 2020.doc") << false << qint64(1234)
                                  << at(2020, 1, 12, 22, 30) << int(PatternDos);
        // 12:05AM is five minutes past midnight, hour 0 and not 12. A folder has <DIR> in place of
        // a size, and its size is then 0.
        QTest::newRow("dos folder four-digit year")
            << QByteArray("12-31-1999  12:05AM       <DIR>          Old Stuff") << QByteArray("Old Stuff")
            << true << qint64(0) << at(1999, 12, 31, 0, 5) << int(PatternDos);
        QTest::newRow("dos 24h") << QByteArray("06-01-2024  17:45                 5 x.bin")
                                 << QByteArray("x.bin") << false << qint64(5) << at(2024, 6, 1, 17, 45)
                                 << int(PatternDos);
    }

    // QVERIFY leaves the slot when there is no entry, so the dereferences below it are reached
    // with a value present.
    void listLine()
    {
        QFETCH(QByteArray, line);
        const auto e = parseListLine(line, now);
        QVERIFY(e);
        QTEST(e->name, "name");
        QTEST(e->isDir, "isDir");
        QTEST(e->size, "size");
        QTEST(e->modified, "modified");
        QTEST(e->patternId, "pattern");
        // The line is kept unchanged next to the fields read from it, whatever its encoding.
        QCOMPARE(e->rawLine, line);
    }

    // Near misses as well as plain noise: the last four rows have the shape of an entry and fail
    // on a single point.
    void notAnEntry_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("total") << QByteArray("total 48");
        QTest::newRow("blank") << QByteArray("   ");
        QTest::newRow("garbage") << QByteArray("220 hello there");
        // Everything up to the year is right, but nothing follows it. An entry without a name
        // could not be shown or asked for.
        QTest::newRow("no name") << QByteArray("-rw-r--r-- 1 u g 9 Jan  7 2019");
        // The first number is the month, so 13 is refused; the fields are not swapped to make the
        // date fit.
        QTest::newRow("bad dos date") << QByteArray("13-45-20  10:30PM  12 x");
        QTest::newRow("month 13") << QByteArray("-rw-r--r-- 1 u g 9 13\xE6\x9C\x88 15 2020 x");
        // The mark decides what a number means. A 3 with the day mark in the month's place is not
        // read as March.
        QTest::newRow("day mark as month") << QByteArray("-rw-r--r-- 1 u g 9 3\xE6\x97\xA5 15 2020 x");
    }

    void notAnEntry()
    {
        QFETCH(QByteArray, line);
        QVERIFY(!parseListLine(line, now));
    }

    // For rows with entry set to false the columns behind it are fillers, since mlsd() returns
    // before reading them.
    void mlsd_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("perm");

        QTest::newRow("file") << QByteArray("type=file;size=1024;modify=20200112103000;perm=adfrw; a b.txt")
                              << true << QByteArray("a b.txt") << false << qint64(1024) << "adfrw";
        // Fact names are matched without regard to case, a fraction of a second is accepted, and
        // the permission text comes from UNIX.mode when there is no perm fact. Without a size fact
        // the size is 0.
        QTest::newRow("dir with unix mode")
            << QByteArray("Type=dir;Modify=20200112103000.123;UNIX.mode=0755; sub") << true
            << QByteArray("sub") << true << qint64(0) << "0755";
        QTest::newRow("cdir") << QByteArray("type=cdir;modify=20200112103000; .") << false << QByteArray()
                              << false << qint64(0) << QString();
        QTest::newRow("pdir") << QByteArray("type=pdir; ..") << false << QByteArray() << false << qint64(0)
                              << QString();
        // Without a type fact it is unknown whether x is a file or a folder, so the line gives no
        // entry.
        QTest::newRow("no type") << QByteArray("size=3; x") << false << QByteArray() << false << qint64(0)
                                 << QString();
    }

    void mlsd()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, entry);
        const auto e = parseMlsdLine(line);
        QCOMPARE(bool(e), entry);
        // An expected refusal ends here. A wrong result in either direction has already failed at
        // the comparison above.
        if (!e)
            return;
        QTEST(e->name, "name");
        QTEST(e->isDir, "isDir");
        QTEST(e->size, "size");
        QTEST(e->permissions, "perm");
        // The date is no column: both rows that give an entry carry the same day, 12 January 2020.
        QCOMPARE(e->modified.date(), QDate(2020, 1, 12));
        QCOMPARE(e->patternId, int(PatternMlsd));
    }

    // Names come from the server and end up in paths and commands, so this check stands between a
    // listing line and its entry.
    void acceptableNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << QByteArray("a.txt") << true;
        QTest::newRow("blank inside") << QByteArray(" a ") << true;
        // Three dots are an ordinary file name. The refusal is for exactly one or two dots, not
        // for names made of dots.
        QTest::newRow("dots") << QByteArray("...") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("dot") << QByteArray(".") << false;
        QTest::newRow("dotdot") << QByteArray("..") << false;
        QTest::newRow("parent path") << QByteArray("../x") << false;
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << false;
        // The length is passed because the array would otherwise end at the NUL and the row would
        // test the plain name a.
        QTest::newRow("nul") << QByteArray("a\0b", 3) << false;
        // FTP commands end at a line break, so a name holding one would cut its command short and
        // let DELE b be read as the next.
        QTest::newRow("cr") << QByteArray("a\rDELE b") << false;
        QTest::newRow("lf") << QByteArray("a\nb") << false;
    }

    void acceptableNames()
    {
        QFETCH(QByteArray, name);
        QTEST(isAcceptableName(name), "ok");
    }

    // One listing with a total line, refused names, links, plain files and a line of another
    // layout, to check that they are sorted apart and that indexes into the side tables still fit.
    void wholeListing()
    {
        QByteArray data = "total 12\r\n"
                          "drwxr-xr-x 2 u g 4096 Jan  1 2020 .\r\n"
                          "drwxr-xr-x 2 u g 4096 Jan  1 2020 ..\r\n"
                          "-rw-r--r-- 1 u g 3 Jan  1 2020 a\rDELE b\r\n"
                          "-rw-r--r-- 1 u g 3 Jan  1 2020 ../x\r\n"
                          "-rw-r--r-- 1 u g 3 Jan  1 2020 /etc/passwd\r\n"
                          "lrwxrwxrwx 1 u g 3 Jan  1 2020 pub -> /srv/pub\r\n"
                          "lrwxrwxrwx 1 u g 3 Jan  1 2020 src -> files/src.tar.gz\r\n";
        // Thirty more Unix lines make the majority plain, so the one DOS line after them is the
        // odd one out.
        for (int i = 0; i < 30; ++i)
            data += "-rw-r--r-- 1 u g 3 Jan  1 2020 f" + QByteArray::number(i) + "\r\n";
        data += "01-12-20  10:30PM  1234 stray.doc\r\n";
        const Listing l = parseListing(data, ListFormat::List, now);
        // Two links and thirty files: 2 + 30 = 32. Refused names take up no place in the entries.
        QCOMPARE(l.entries.size(), 32);
        // The five are ".", "..", the name with CR, ../x and /etc/passwd. The dot folders are held
        // here too, although linesNotShown() does not count them.
        QCOMPARE(l.refusedNames.size(), 5);
        QVERIFY(l.refusedNames.contains(QByteArray("a\rDELE b")));
        QCOMPARE(l.entries[0].name(), QByteArray("pub"));
        // A listing does not say what a link points to. The target /srv/pub is taken for a folder,
        // while files/src.tar.gz below is taken for a file.
        QVERIFY(l.entries[0].isDir);
        QVERIFY(l.entries[0].isLink);
        // Link targets are held apart from the entries, under the index of the entry they belong
        // to. That index counts shown entries, so pub has 0 in spite of the lines before it.
        QCOMPARE(l.linkTargets.value(0), QByteArray("/srv/pub"));
        QCOMPARE(l.entries[1].name(), QByteArray("src"));
        QVERIFY(!l.entries[1].isDir);
        // An entry holds an index into permissionTexts instead of the text itself; the index has
        // to be looked up in the same Listing.
        QCOMPARE(l.permissionTexts.value(qsizetype(l.entries[1].permissionIndex)), QStringLiteral("lrwxrwxrwx"));
        QCOMPARE(l.permissionTexts.value(qsizetype(l.entries[2].permissionIndex)), QStringLiteral("-rw-r--r--"));
        for (const ListedEntry &e : l.entries)
            QVERIFY(e.name() != "stray.doc");
    }

    // Every line that shows no entry is kept with why, except those that are no entry by nature:
    // the "total" line in the server's language, blank lines, "." and "..", MLSD's folder lines.
    void linesNotShownAreKept_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<QByteArray>>("unread");
        QTest::addColumn<QList<QByteArray>>("otherLayout");
        QTest::addColumn<int>("notShown");
        const QByteArray unix = "-rw-r--r-- 1 u g 3 Jan  1 2020 a\r\n-rw-r--r-- 1 u g 3 Jan  1 2020 b\r\n";
        // None of the extra lines counts: the total line, the two dot folders and the blank line
        // at the end leave both lists empty and the count at 0.
        QTest::newRow("clean, total in Japanese")
            << int(ListFormat::List)
            << QByteArray("\xE5\x90\x88\xE8\xA8\x88 12\r\n") + unix +
                   "drwxr-xr-x 2 u g 4096 Jan  1 2020 .\r\ndrwxr-xr-x 2 u g 4096 Jan  1 2020 ..\r\n\r\n"
            << QList<QByteArray>{} << QList<QByteArray>{} << 0;
        // Three lines, three reasons: Smarch is no month, the DOS line is readable but of the
        // losing layout, and ../x is refused by name. The count of 3 includes the refused name,
        // which is in neither list.
        QTest::newRow("unreadable, other layout, hostile name")
            << int(ListFormat::List)
            << QByteArray("total 12\r\n") + unix +
                   "-rw-r--r-- 1 u g 3 Smarch 1 2020 c\r\n01-12-20  10:30PM  12 d.doc\r\n"
                   "-rw-r--r-- 1 u g 3 Jan  1 2020 ../x\r\n"
            << QList<QByteArray>{"-rw-r--r-- 1 u g 3 Smarch 1 2020 c"}
            << QList<QByteArray>{"01-12-20  10:30PM  12 d.doc"}
            << 3;
        // The first line does not settle the layout. Two Unix lines outvote it, and it has to be
        // moved out after having been read.
        QTest::newRow("first line of the layout that loses")
            << int(ListFormat::List) << QByteArray("01-12-20  10:30PM  12 d.doc\r\n") + unix
            << QList<QByteArray>{} << QList<QByteArray>{"01-12-20  10:30PM  12 d.doc"} << 1;
        // The total line is let off for its place and not for its word: behind entries it is an
        // unreadable line like others.
        QTest::newRow("total line only first")
            << int(ListFormat::List) << unix + "total 12\r\n" << QList<QByteArray>{"total 12"}
            << QList<QByteArray>{} << 1;
        // The cdir and pdir lines are folders MLSD reports about the listing itself and are not
        // counted; the line without a type is.
        QTest::newRow("mlsd")
            << int(ListFormat::Mlsd)
            << QByteArray("type=cdir;modify=20200112103000; /pub\r\ntype=pdir; ..\r\n"
                          "type=file;size=3; a\r\nsize=3; no type\r\n")
            << QList<QByteArray>{"size=3; no type"} << QList<QByteArray>{} << 1;
    }

    void linesNotShownAreKept()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        const Listing l = parseListing(data, ListFormat(format), now);
        QTEST(l.unreadLines, "unread");
        QTEST(l.otherLayoutLines, "otherLayout");
        QTEST(int(l.linesNotShown()), "notShown");
        // Guards against a parser that passes by giving nothing at all, since some rows expect
        // empty lists.
        QVERIFY(!l.entries.isEmpty());
    }

    // The data connection hands a listing over in pieces cut anywhere: the pieces give the listing
    // that the whole gives, lines not shown, refused names and a last line without LF included.
    void listingInPieces_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<qsizetype>>("cuts"); // where a piece ends; -1: after every byte

        const QByteArray unix = "total 12\r\n"
                                "-rw-r--r-- 1 u g 3 Jan  1 2020 caf\xC3\xA9.txt\r\n"
                                "drwxr-xr-x 2 u g 4096 f\xC3\xA9v  7 2019 dir\r\n"
                                "\r\n"
                                "-rw-r--r-- 1 u g 3 Smarch 1 2020 unread\r\n"
                                "-rw-r--r-- 1 u g 3 Jan  1 2020 ../x\r\n"
                                "-rw-r--r-- 1 u g 9 Mar  3 09:05 last \xE6\x97\xA5";
        // The index is that of the byte A9, so the first piece ends after C3, halfway through the
        // é.
        const qsizetype inName = unix.indexOf("\xA9.txt");
        QTest::newRow("inside a multi-byte name") << int(ListFormat::List) << unix << QList<qsizetype>{inName};
        // The first cut is at 9, behind the CR of "total 12". The second falls between CR and LF
        // of the blank line, where a lone LF starting a piece must not count as a further line.
        QTest::newRow("between CR and LF")
            << int(ListFormat::List) << unix << QList<qsizetype>{unix.indexOf('\n'), unix.indexOf("\n\r\n") + 2};
        // The first piece is "tot". The last cut leaves two bytes, which also splits the
        // three-byte character that ends the name.
        QTest::newRow("inside the first and the last line")
            << int(ListFormat::List) << unix << QList<qsizetype>{3, unix.size() - 2};
        QTest::newRow("a byte a piece") << int(ListFormat::List) << unix << QList<qsizetype>{-1};
        // Lines of two layouts: those of the layout that loses are left out whole, however the
        // pieces cut them (the first line among them, and one line in two pieces).
        const QByteArray mixed = "01-12-20  10:30PM  12 first.doc\r\n"
                                 "-rw-r--r-- 1 u g 3 Jan  1 2020 a\r\n"
                                 "lrwxrwxrwx 1 u g 3 Jan  1 2020 l -> /srv/l\r\n"
                                 "01-13-20  10:31PM  <DIR> second\r\n"
                                 "-rw-r--r-- 1 u g 3 Jan  1 2020 b\r\n"
                                 "-rw-r--r-- 1 u g 3 Smarch 1 2020 unread\r\n"
                                 "-rw-r--r-- 1 u g 3 Jan  1 2020 ../x\r\n"
                                 "-rw-r--r-- 1 u g 3 Jan  1 2020 c";
        QTest::newRow("two layouts, a byte a piece") << int(ListFormat::List) << mixed << QList<qsizetype>{-1};
        // Cut 5 ends the first piece at "01-12", before a layout can be known; the other cut falls
        // between 31 and PM of the second DOS line.
        QTest::newRow("two layouts, inside the lines left out")
            << int(ListFormat::List) << mixed << QList<qsizetype>{5, mixed.indexOf("31PM") + 2};
        const QByteArray mlsd = "type=cdir; /pub\r\ntype=file;size=3; a\xC3\xA9\r\nsize=3; no type\r\ntype=dir; d\r\n";
        QTest::newRow("mlsd, a byte a piece") << int(ListFormat::Mlsd) << mlsd << QList<qsizetype>{-1};
    }

    // Parses the data once whole and once in pieces, then compares the two results field by field.
    // Absolute values are checked at the end, as two equal results could both be wrong.
    void listingInPieces()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        QFETCH(QList<qsizetype>, cuts);
        // Expands the -1 into cuts at 1, 2 and so on up to size - 1, which feeds one byte at a
        // time.
        if (cuts == QList<qsizetype>{-1}) {
            cuts.clear();
            for (qsizetype i = 1; i < data.size(); ++i)
                cuts << i;
        }
        const Listing whole = parseListing(data, ListFormat(format), now);
        ListingParser parser(ListFormat(format), now);
        qsizetype from = 0;
        // The end of the data is the last cut; without it the final piece would not be fed. Cuts
        // have to be in rising order, since a piece is the stretch from the previous cut to this
        // one.
        cuts << data.size();
        for (const qsizetype cut : std::as_const(cuts)) {
            parser.feed(QByteArrayView(data).sliced(from, cut - from));
            from = cut;
        }
        // finish() is given the full text again after the pieces. Its last line has no LF in most
        // rows and still counts as whole, as no second argument says otherwise.
        const Listing pieces = parser.finish(data);
        // Two empty results would be equal as well, so the data must give at least two entries.
        QVERIFY(whole.entries.size() >= 2);
        QCOMPARE(pieces.entries.size(), whole.entries.size());
        for (qsizetype i = 0; i < whole.entries.size(); ++i) {
            QCOMPARE(pieces.entries[i].name(), whole.entries[i].name());
            QCOMPARE(pieces.entries[i].isDir, whole.entries[i].isDir);
            QCOMPARE(pieces.entries[i].size, whole.entries[i].size);
            QCOMPARE(pieces.entries[i].modified(), whole.entries[i].modified());
            QCOMPARE(pieces.entries[i].permissionIndex, whole.entries[i].permissionIndex);
        }
        QCOMPARE(pieces.permissionTexts, whole.permissionTexts);
        QCOMPARE(pieces.linkTargets, whole.linkTargets);
        QCOMPARE(pieces.unreadLines, whole.unreadLines);
        QCOMPARE(pieces.otherLayoutLines, whole.otherLayoutLines);
        QCOMPARE(pieces.refusedNames, whole.refusedNames);
        QCOMPARE(pieces.linesNotShown(), whole.linesNotShown());
        if (data.startsWith("01-12-20")) {
            QCOMPARE(whole.otherLayoutLines, (QList<QByteArray>{"01-12-20  10:30PM  12 first.doc",
                                                                "01-13-20  10:31PM  <DIR> second"}));
            // The link is the third line but entry 1, after a: taking out the DOS line that came
            // first must shift the index along with the entries.
            QCOMPARE(whole.linkTargets, (QHash<quint32, QByteArray>{{1, "/srv/l"}}));
            QCOMPARE(whole.entries.last().name(), QByteArray("c"));
            // Two DOS lines, the Smarch line and ../x make 4.
            QCOMPARE(pieces.linesNotShown(), 4);
        } else if (format == int(ListFormat::List)) {
            // The Smarch line and ../x; the total line and the blank one do not count.
            QCOMPARE(pieces.linesNotShown(), 2);
            QCOMPARE(whole.entries[0].name(), QByteArray("caf\xC3\xA9.txt"));
            QCOMPARE(whole.entries.last().name(), QByteArray("last \xE6\x97\xA5"));
        } else {
            QCOMPARE(pieces.linesNotShown(), 1);
        }
    }

    // A listing cut at a bound: the line the bound fell in is not whole and is left out.
    void cutListingLeavesItsLastLineOut()
    {
        ListingParser parser(ListFormat::List, now);
        const QByteArray fed = "-rw-r--r-- 1 u g 3 Jan  1 2020 a\r\n-rw-r--r-- 1 u g 3 Jan  1 2020 b";
        parser.feed(fed);
        // The false says that the end of the text is not the end of a line. The second line looks
        // complete, yet its name could have gone on after b, so it gives no entry and is not
        // reported as unread either.
        const Listing l = parser.finish(fed, false);
        QCOMPARE(l.entries.size(), 1);
        QCOMPARE(l.entries[0].name(), QByteArray("a"));
        QVERIFY(l.unreadLines.isEmpty());
    }

    // The same, fed a byte at a time, with lines of another layout before the bound and in the
    // line it fell in: only whole lines are kept or left out.
    void cutListingOfTwoLayoutsInPieces()
    {
        // Counted in, the cut line would make two DOS lines against two Unix ones, and a tie goes
        // to the layout that came first, here DOS. Leaving it out therefore decides the whole
        // result.
        const QByteArray lines = "01-12-20  10:30PM  12 first.doc\r\n"
                                 "-rw-r--r-- 1 u g 3 Jan  1 2020 a\r\n"
                                 "-rw-r--r-- 1 u g 3 Jan  1 2020 b\r\n"
                                 "01-13-20  10:31PM  <DIR> cut";
        ListingParser parser(ListFormat::List, now);
        for (qsizetype i = 0; i < lines.size(); ++i)
            parser.feed(QByteArrayView(lines).sliced(i, 1));
        // feed() has seen the cut line too, but finish() is given the text just up to the last LF,
        // so the parser has to drop the rest it was holding.
        const Listing l = parser.finish(lines.first(lines.lastIndexOf('\n') + 1), false);
        QCOMPARE(l.entries.size(), 2);
        QCOMPARE(l.entries[1].name(), QByteArray("b"));
        QCOMPARE(l.otherLayoutLines, QList<QByteArray>{"01-12-20  10:30PM  12 first.doc"});
        QCOMPARE(l.linesNotShown(), 1);
    }

    // One line of each layout: the one seen first wins, so the outcome does not depend on chance.
    void majorityKeepsFirstOnTie()
    {
        const QByteArray data = "01-12-20  10:30PM  1 dos\r\n-rw-r--r-- 1 u g 3 Jan  1 2020 unix\r\n";
        const Listing l = parseListing(data, ListFormat::List, now);
        QCOMPARE(l.entries.size(), 1);
        QCOMPARE(l.entries[0].name(), QByteArray("dos"));
    }

    void displayName()
    {
        ListEntry e;
        e.name = "caf\xC3\xA9";
        QCOMPARE(e.displayName(), QString::fromUtf8("café"));
        e.name = "caf\xE9"; // not UTF-8: the byte is kept, to go back to the server as it came
        // The byte E9 becomes the lone surrogate DC00 + E9 = DCE9. Valid UTF-8 cannot produce it,
        // so fileNameToBytes() can tell it from a real é and turn it back into the one byte.
        QCOMPARE(e.displayName(), QStringLiteral("caf") + QChar(0xDCE9));
        QCOMPARE(qb::fileNameToBytes(e.displayName()), e.name);
    }
};

// Runs the tests without a GUI application, so no display is needed. As the Q_OBJECT class is
// defined in a .cpp file, its moc output has to be included below.
QTEST_GUILESS_MAIN(tst_FTPListParser)
#include "tst_FTPListParser.moc"
