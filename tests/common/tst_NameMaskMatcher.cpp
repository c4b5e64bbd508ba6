// SPDX-License-Identifier: GPL-3.0-or-later
// The name-mask matcher: pattern rules, errors, and masks that must not blow up.
#include "common/NameMaskMatcher.h"
#include "common/QuillbarrowSetting.h"

#include <QtTest>

using namespace qb;

// Runs name masks through the matcher, mostly as data tables: a slot ending in _data fills the
// rows, and QtTest then calls the slot of the same base name once per row. Valid masks come first,
// then malformed ones, then huge masks and long lists that are slow to answer if matched naively.
// The last slots check that a copy keeps its own mask and that the path-based helper gives the
// matcher's answers. The class has no fields, so the tests can run in any order.
class tst_NameMaskMatcher : public QObject
{
    Q_OBJECT

private slots:
    void matching_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");

        QTest::newRow("star ext") << "*.txt"
                                  << "notes.txt" << true;
        QTest::newRow("star ext other") << "*.txt"
                                        << "notes.txt.bak" << false;
        QTest::newRow("case ignored") << "*.TXT"
                                      << "Notes.txt" << true;
        // Folding must cover more than ASCII: É in the mask has to equal é in the name.
        QTest::newRow("case ignored non-ascii") << "ÉTÉ*"
                                                << "été 2024" << true;
        // The dot is not required here: README has none and still matches.
        QTest::newRow("star dot star every name") << "*.*"
                                                  << "README" << true;
        QTest::newRow("star dot star dotfile") << "*.*"
                                               << ".profile" << true;
        QTest::newRow("star alone") << "*"
                                    << "" << true;
        QTest::newRow("many stars") << "***a**"
                                    << "xay" << true;
        QTest::newRow("question one char") << "?.c"
                                           << "a.c" << true;
        QTest::newRow("question not zero") << "?.c"
                                           << ".c" << false;
        // The emoji lies outside the basic plane, so QString holds it as two UTF-16 units. One
        // question mark must take both, or the second half would be compared with the dot.
        QTest::newRow("question one emoji") << "?.png"
                                            << "😀.png" << true;
        // 0xDC80 + 0x7F is 0xDCFF, a low surrogate with no partner. It still counts as one
        // character for the question mark.
        QTest::newRow("question one escaped byte")
            << "a?b" << QStringLiteral("a") + QChar(0xDC80 + 0x7F) + QStringLiteral("b") << true;
        // The blank after the semicolon is not part of the second pattern; otherwise x.png would
        // need a leading blank.
        QTest::newRow("list second") << "*.jpg; *.png"
                                     << "x.png" << true;
        QTest::newRow("list none") << "*.jpg;*.png"
                                   << "x.gif" << false;
        QTest::newRow("set") << "file[123].log"
                             << "file2.log" << true;
        QTest::newRow("set miss") << "file[123].log"
                                  << "file4.log" << false;
        QTest::newRow("range") << "[a-c]*"
                               << "Beta" << true;
        QTest::newRow("range upper") << "[A-C]*"
                                     << "beta" << true;
        QTest::newRow("negated") << "[!a-c]*"
                                 << "delta" << true;
        QTest::newRow("negated miss") << "[!a-c]*"
                                      << "alpha" << false;
        // A closing bracket straight after the opening one is a member, so this set holds ] and x
        // and ends at the second ].
        QTest::newRow("bracket member first") << "[]x]"
                                              << "]" << true;
        // With no upper bound after it, the dash is a plain member next to a.
        QTest::newRow("dash at end literal") << "[a-]"
                                             << "-" << true;
        QTest::newRow("colon ordinary") << "a:b*"
                                        << "a:bc" << true;
        QTest::newRow("literal whole") << "Makefile"
                                       << "makefile" << true;
        QTest::newRow("literal prefix only") << "Makefile"
                                             << "Makefile.am" << false;
        // The four single-letter segments can take the first four a's, the last star the other
        // 246, and b ends the name.
        QTest::newRow("middle segments greedy")
            << "*a*a*a*a*b" << QString(250, u'a') + QStringLiteral("b") << true;
        // No b ends the name, so no split works. Trying each placement of the four a's among 255
        // would mean about 172 million attempts before giving up.
        QTest::newRow("middle segments fail") << "*a*a*a*a*b" << QString(255, u'a') << false;
        // The prefix and suffix may not share the middle b: together they need four characters and
        // the name has three.
        QTest::newRow("prefix and suffix overlap") << "ab*ba"
                                                   << "aba" << false;
        QTest::newRow("prefix and suffix") << "ab*ba"
                                           << "abba" << true;
        // The segment of 101 characters fits this 151-character name only at offset 50, so the
        // search has to move past 50 near misses.
        QTest::newRow("long segment")
            << "*" + QString(100, u'x') + "y*" << QString(150, u'x') + QStringLiteral("y") << true;
        QTest::newRow("long segment miss") << "*" + QString(100, u'x') + "y*" << QString(150, u'x') << false;
        // A mask without patterns is valid, yet matches nothing.
        QTest::newRow("only semicolons") << ";;;"
                                         << "a" << false;
        QTest::newRow("empty") << ""
                               << "a" << false;
        QTest::newRow("control char literal") << "a\nb"
                                              << "a\nb" << true;
        QTest::newRow("control char vs blank") << "a\nb"
                                               << "a b" << false;
    }

    void matching()
    {
        QFETCH(QString, mask);
        QFETCH(QString, name);
        QFETCH(bool, expected);
        const NameMaskMatcher m(mask);
        // Checked for the rows expecting false too, so that a miss cannot come from a mask that
        // failed to compile.
        QVERIFY(m.isValid());
        QCOMPARE(m.matches(name), expected);
    }

    void invalid_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::newRow("open bracket") << "[";
        QTest::newRow("open negation") << "[!";
        QTest::newRow("reversed range") << "[z-a]";
        // One bad pattern makes the whole list invalid, even though *.txt alone is fine.
        QTest::newRow("unclosed in list") << "*.txt;file[12";
        // The bracket after the exclamation mark counts as a member, so the set is never closed.
        QTest::newRow("empty negated") << "[!]";
    }

    void invalid()
    {
        QFETCH(QString, mask);
        QString error;
        QVERIFY(!NameMaskMatcher::isValidMask(mask, &error));
        QVERIFY(!error.isEmpty());
        // An invalid mask can still be constructed, but it then matches nothing: the mask "[" does
        // not fall back to the literal name "[".
        const NameMaskMatcher m(mask);
        QVERIFY(!m.matches(QStringLiteral("file1")));
        QVERIFY(!m.matches(QStringLiteral("[")));
    }

    void emptyAndEverything()
    {
        QVERIFY(NameMaskMatcher(QStringLiteral(" ; ;")).isEmpty());
        QVERIFY(NameMaskMatcher(QStringLiteral("*.txt;*.*")).matchesEverything());
        QVERIFY(!NameMaskMatcher(QStringLiteral("*.txt")).matchesEverything());
    }

    // Hostile masks compile and answer at once, whatever the name.
    void hostileMasks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("matchesLongA");
        QTest::newRow("10000 stars") << QString(10000, u'*') << true;
        QTest::newRow("64 KiB literal") << QString(65536, u'a') << false;
        QTest::newRow("64 KiB question marks") << QString(65536, u'?') << false;
        QString list;
        // Each turn adds three patterns, and the loop stops once the list has reached 65536
        // characters, so the last turn may go a little past that.
        for (int i = 0; list.size() < 65536; ++i)
            list += QStringLiteral("*.e%1;n%1*;x%1?y;").arg(i);
        QTest::newRow("64 KiB list") << list << false;
        QTest::newRow("stars between") << QStringLiteral("*a*a*a*a*b") << false;
    }

    void hostileMasks()
    {
        QFETCH(QString, mask);
        QFETCH(bool, matchesLongA);
        const NameMaskMatcher m(mask);
        QVERIFY(m.isValid());
        const QString longA(255, u'a');
        // The repeats multiply the cost of one match, so a mask whose cost explodes shows up as a
        // stalled run rather than as a wrong answer.
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(m.matches(longA), matchesLongA);
    }

    // Long lists are looked up by whole name, by suffix and by first characters: every kind of
    // pattern is still found.
    void longListFindsEachKind()
    {
        QString list;
        // arg() puts the same number in all five places, which gives 15000 patterns. The [q] ones
        // begin with a set, so they have no literal first character to be looked up by.
        for (int i = 0; i < 3000; ++i)
            list += QStringLiteral("*.e%1;n%1*;x%1?y;Exact%1;[q]%1*;").arg(i);
        const NameMaskMatcher m(list);
        QVERIFY(m.isValid());
        QVERIFY(m.matches(QStringLiteral("photo.E2999")));
        QVERIFY(m.matches(QStringLiteral("N17 notes")));
        QVERIFY(m.matches(QStringLiteral("x5zy")));
        QVERIFY(m.matches(QStringLiteral("exact42")));
        QVERIFY(m.matches(QStringLiteral("Q2998.bin")));
        // The numbers stop at 2999, so this suffix is one past the last pattern.
        QVERIFY(!m.matches(QStringLiteral("photo.e3000")));
        QVERIFY(!m.matches(QStringLiteral("x5zzy")));
        // Blanks in a name count, unlike those around the patterns of a list.
        QVERIFY(!m.matches(QStringLiteral("exact42 ")));
        QVERIFY(!m.matches(QStringLiteral("n")));
    }

    void copiesShareCompiledMask()
    {
        NameMaskMatcher a(QStringLiteral("*.c"));
        const NameMaskMatcher b = a;
        // Changing one copy must leave the other with the mask it had when copied.
        a.setMask(QStringLiteral("*.h"));
        QVERIFY(b.matches(QStringLiteral("x.c")));
        QVERIFY(a.matches(QStringLiteral("x.h")));
        QVERIFY(!a.matches(QStringLiteral("x.c")));
    }

    // The settings' own mask test goes through the same matcher.
    void pathMatchSpecMask()
    {
        QVERIFY(PathMatchSpecMask(QStringLiteral("/home/u/Photo.JPG"), QStringLiteral("*.jpg")));
        // Only the last part of the path is tested: the whole path does not begin with a.
        QVERIFY(PathMatchSpecMask(QStringLiteral("/home/u/a1"), QStringLiteral("a[0-9]")));
        QVERIFY(!PathMatchSpecMask(QStringLiteral("/home/u/a1"), QStringLiteral("a[")));
        QVERIFY(PathMatchSpecMask(QStringLiteral("/x/y"), QStringLiteral("*.*")));
    }
};

QTEST_GUILESS_MAIN(tst_NameMaskMatcher)
#include "tst_NameMaskMatcher.moc"
