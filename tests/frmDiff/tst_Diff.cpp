// SPDX-License-Identifier: GPL-3.0-or-later
// The line and character diff engines and the line hash.
#include "frmDiff/Diff.h"
#include "frmDiff/HashUnit.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

using namespace qb;

namespace {

using List = std::vector<quint32>;

// Checks the two difference engines and the line hash. Small examples fix the exact records;
// random, long and costly inputs, for which several scripts may be right, go through Execute() and
// then checkScript(), which replays the records and demands that they rebuild both inputs. Lists
// and strings share that replay, with positions from 0 for lists and from 1 for strings. The tests
// of reentry and cancelling act from the callback that Execute() calls on long runs, so they need
// inputs as costly as those of reversedLists(). The hash tests compare with fixed values or with
// the CRC of the expected UTF-16 text.
List listOf(const char *letters)
{
    List l;
    for (const char *p = letters; *p; ++p)
        l.push_back(quint32(*p));
    return l;
}

// Replays a result: the non-added elements must give back A and the non-deleted ones B, in
// order and at consecutive positions, and a match must pair equal elements.
template <typename Elem1, typename Elem2>
QString checkScript(const std::vector<TCompareRec> &recs, qsizetype n1, qsizetype n2, int base, Elem1 elem1,
                    Elem2 elem2, const std::function<bool(quint32, quint32)> &same)
{
    // The next position due on each side. A match or a modification uses up one element on both
    // sides, a deletion one on the left, an addition one on the right. For the kinds = - ~ from
    // base 0, next1 goes to 1, 2, 3 and next2 to 1, 1, 2.
    qint32 next1 = base, next2 = base;
    for (size_t i = 0; i < recs.size(); ++i) {
        const TCompareRec &r = recs[i];
        // Both functions are called for every record, even for the side an addition or deletion
        // does not have, so they must not index the input by position there.
        const quint32 e1 = elem1(r), e2 = elem2(r);
        if (r.Kind != ckAdd) {
            if (r.oldIndex1 != next1)
                return QStringLiteral("record %1: left position %2, expected %3").arg(i).arg(r.oldIndex1).arg(next1);
            ++next1;
        }
        if (r.Kind != ckDelete) {
            if (r.oldIndex2 != next2)
                return QStringLiteral("record %1: right position %2, expected %3").arg(i).arg(r.oldIndex2).arg(next2);
            ++next2;
        }
        if (r.Kind == ckNone && !same(e1, e2))
            return QStringLiteral("record %1: a match of unequal elements").arg(i);
        if (r.Kind == ckAdd && e1 != 0)
            return QStringLiteral("record %1: an addition carries a left element").arg(i);
        if (r.Kind == ckDelete && e2 != 0)
            return QStringLiteral("record %1: a deletion carries a right element").arg(i);
    }
    // The loop proves only that the positions present are consecutive; this catches a script that
    // stops before the end of either input.
    if (next1 != n1 + base || next2 != n2 + base)
        return QStringLiteral("script ends at %1/%2 of %3/%4").arg(next1).arg(next2).arg(n1).arg(n2);
    return {};
}

List randomList(QRandomGenerator &rng, int maxLen, int alphabet)
{
    // bounded() excludes its bound, so the length runs from 0 to maxLen, empty lists included. The
    // values run from 1 to `alphabet`, which keeps 0 free to mean no element in checkScript().
    List l(size_t(rng.bounded(maxLen + 1)));
    for (quint32 &v : l)
        v = quint32(rng.bounded(alphabet)) + 1;
    return l;
}

} // namespace

class tst_Diff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listExamples_data();
    void listExamples();
    void stringExample();
    void stringIgnoreCase();
    void randomScriptsAreValid_data();
    void randomScriptsAreValid();
    void longSequencesWithFewChanges();
    void costlyScriptsStayValid_data();
    void costlyScriptsStayValid();
    void reentryIsRefused();
    void cancelLeavesNoResult();
    void lineHash_data();
    void lineHash();
    void lineHashInTurkish();
};

void tst_Diff::listExamples_data()
{
    QTest::addColumn<int>("alg");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("kinds");   // one letter per record: = + - ~
    QTest::addColumn<QString>("indexes"); // oldIndex1/oldIndex2 per record
    for (int alg : {int(algNP), int(algND)}) {
        const char *n = alg == algNP ? "NP" : "ND";
        QTest::addRow("%s both empty", n) << alg << "" << "" << "" << "";
        // With nothing on the left, each added record holds -1 as its left position while the
        // right one counts up; the next row is the mirror image.
        QTest::addRow("%s empty first", n) << alg << "" << "xyz" << "+++" << "-1/0 -1/1 -1/2";
        QTest::addRow("%s empty second", n) << alg << "xyz" << "" << "---" << "0/-1 1/-1 2/-1";
        QTest::addRow("%s identical", n) << alg << "abc" << "abc" << "===" << "0/0 1/1 2/2";
        // The surplus deletion keeps the right position it was appended at, which depends on
        // the order in which the engine appends; only the pairing is common to both.
        QTest::addRow("%s three deleted two added", n)
            << alg << "aBCDe" << "aXYe" << "=~~-=" << (alg == algND ? "0/0 1/1 2/2 3/0 4/3" : "*");
    }
}

void tst_Diff::listExamples()
{
    QFETCH(int, alg);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, kinds);
    QFETCH(QString, indexes);
    const List la = listOf(a.toLatin1().constData()), lb = listOf(b.toLatin1().constData());
    TDiff diff;
    QVERIFY(diff.Execute(la, lb, TDiffAlgorithm(alg)));
    QString gotKinds, gotIndexes;
    for (const TCompareRec &r : diff.compareList()) {
        // The kind is used as an index, so the enum must keep the order match, addition, deletion,
        // modification, numbered from 0.
        gotKinds += QChar("=+-~"[r.Kind]);
        gotIndexes += QStringLiteral("%1/%2 ").arg(r.oldIndex1).arg(r.oldIndex2);
    }
    QCOMPARE(gotKinds, kinds);
    // A star leaves the positions of that row unchecked; the kinds above are still compared.
    if (indexes != "*")
        QCOMPARE(gotIndexes.trimmed(), indexes);
    QCOMPARE(diff.Count(), qint32(kinds.size()));
    // For "=~~-=" that is 2 matches, 2 modifications, 1 deletion and no addition: 5 elements used
    // on the left, 4 on the right.
    const TDiffStats s = diff.DiffStats();
    QCOMPARE(s.matches, qint32(kinds.count('=')));
    QCOMPARE(s.modifies, qint32(kinds.count('~')));
    QCOMPARE(s.deletes, qint32(kinds.count('-')));
    QCOMPARE(s.adds, qint32(kinds.count('+')));
}

void tst_Diff::stringExample()
{
    for (TDiffAlgorithm alg : {algNP, algND}) {
        TDiff diff;
        QVERIFY(diff.Execute(QStringLiteral("abc"), QStringLiteral("abd"), alg, false));
        QCOMPARE(diff.Count(), 3);
        // Compares() counts records from 0 although the positions inside count from 1, so record 2
        // holds position 3.
        const TCompareRec c = diff.Compares(2);
        QCOMPARE(diff.Compares(0).Kind, ckNone);
        QCOMPARE(diff.Compares(0).oldIndex1, 1); // strings count from 1
        QCOMPARE(c.Kind, ckModify);
        QCOMPARE(c.oldIndex1, 3);
        QCOMPARE(c.oldIndex2, 3);
        QCOMPARE(c.chr1, u'c');
        QCOMPARE(c.chr2, u'd');
        QCOMPARE(diff.DiffStats().matches, 2);
        QCOMPARE(diff.DiffStats().modifies, 1);
    }
}

void tst_Diff::stringIgnoreCase()
{
    for (TDiffAlgorithm alg : {algNP, algND}) {
        TDiff diff;
        // All 8 characters match, the space among them; the Ä shows that case is ignored beyond
        // ASCII too.
        QVERIFY(diff.Execute(QStringLiteral("Ärger Xy"), QStringLiteral("äRGER xY"), alg, true));
        QCOMPARE(diff.DiffStats().matches, 8);
        // The same object runs again and its figures must be those of this run alone: with case
        // respected only the b matches.
        QVERIFY(diff.Execute(QStringLiteral("Ab"), QStringLiteral("ab"), alg, false));
        QCOMPARE(diff.DiffStats().matches, 1);
    }
}

void tst_Diff::randomScriptsAreValid_data()
{
    QTest::addColumn<int>("alg");
    QTest::addColumn<bool>("strings");
    // A small alphabet repeats elements often and so allows many equally short scripts; a wide one
    // leaves few matches.
    QTest::addColumn<int>("alphabet");
    QTest::addRow("NP lists") << int(algNP) << false << 4;
    QTest::addRow("NP lists wide") << int(algNP) << false << 40;
    QTest::addRow("ND lists") << int(algND) << false << 4;
    QTest::addRow("ND lists wide") << int(algND) << false << 40;
    QTest::addRow("NP strings") << int(algNP) << true << 3;
    QTest::addRow("ND strings") << int(algND) << true << 3;
}

void tst_Diff::randomScriptsAreValid()
{
    QFETCH(int, alg);
    QFETCH(bool, strings);
    QFETCH(int, alphabet);
    // The seed depends only on the row, so a failing round comes back with the same input on the
    // next run.
    QRandomGenerator rng(1234u + quint32(alg) * 7 + quint32(alphabet));
    // One object serves all 3000 rounds, so anything a run left behind would disturb the next.
    TDiff diff;
    for (int round = 0; round < 3000; ++round) {
        List a = randomList(rng, 30, alphabet);
        List b = randomList(rng, 30, alphabet);
        if (round % 3 == 0) { // a small edit of a, as real files are
            b = a;
            // Removes one to four elements, since the loop still runs at e = 0, and stops early
            // once the list is empty.
            for (int e = rng.bounded(4); e >= 0 && !b.empty(); --e)
                b.erase(b.begin() + rng.bounded(int(b.size())));
            // One above the largest random value, so this element has no partner in `a`.
            b.insert(b.begin() + rng.bounded(int(b.size()) + 1), quint32(alphabet + 1));
        }
        QString bad;
        if (!strings) {
            QVERIFY(diff.Execute(a, b, TDiffAlgorithm(alg)));
            auto e1 = [&](const TCompareRec &r) {
                // For an addition the raw field is handed on, so that checkScript() can see it is
                // 0. Otherwise the element stored in the record must equal the input at its
                // position; if not, a marker is returned. The two sides use different markers, so
                // a wrong copy on both sides still cannot pass as a match.
                return r.Kind == ckAdd ? r.int1 : (r.int1 == a[size_t(r.oldIndex1)] ? r.int1 : 0xFFFFFFFFu);
            };
            auto e2 = [&](const TCompareRec &r) {
                return r.Kind == ckDelete ? r.int2 : (r.int2 == b[size_t(r.oldIndex2)] ? r.int2 : 0xFFFFFFFEu);
            };
            bad = checkScript(diff.compareList(), qsizetype(a.size()), qsizetype(b.size()), 0, e1, e2,
                              [](quint32 x, quint32 y) { return x == y; });
        } else {
            // With an alphabet of 3 the values 1, 2, 3 become b, C, d and the inserted 4 becomes
            // E, so different values stay different even when case is ignored.
            QString sa, sb;
            for (quint32 v : a)
                sa += QChar(char16_t((v % 2) ? 'a' + v : 'A' + v));
            for (quint32 v : b)
                sb += QChar(char16_t((v % 2) ? 'a' + v : 'A' + v));
            QVERIFY(diff.Execute(sa, sb, TDiffAlgorithm(alg), true));
            auto e1 = [&](const TCompareRec &r) {
                // String positions start at 1, hence the - 1. The markers 0xFFFF and 0xFFFE lie
                // outside the letters used.
                return r.Kind == ckAdd ? quint32(r.chr1) : (r.chr1 == sa[r.oldIndex1 - 1].unicode() ? r.chr1 : 0xFFFFu);
            };
            auto e2 = [&](const TCompareRec &r) {
                return r.Kind == ckDelete ? quint32(r.chr2) : (r.chr2 == sb[r.oldIndex2 - 1].unicode() ? r.chr2 : 0xFFFEu);
            };
            // The run ignored case, so a matched pair is compared in lower case rather than for
            // identity.
            bad = checkScript(diff.compareList(), sa.size(), sb.size(), 1, e1, e2, [](quint32 x, quint32 y) {
                return QChar::toLower(x) == QChar::toLower(y);
            });
        }
        if (!bad.isEmpty()) {
            QString dump;
            for (quint32 v : a)
                dump += QString::number(v);
            dump += " / ";
            for (quint32 v : b)
                dump += QString::number(v);
            QFAIL(qPrintable(bad + " for " + dump));
        }
    }
}

void tst_Diff::longSequencesWithFewChanges()
{
    QRandomGenerator rng(77);
    List a(20000);
    for (quint32 &v : a)
        v = rng.generate();
    List b = a;
    // Up to 200 elements are replaced, fewer if a position is drawn twice. Then 40 are erased and
    // 30 copied in from the start of `a`, so the right side ends with 19990 elements.
    for (int i = 0; i < 200; ++i)
        b[size_t(rng.bounded(int(b.size())))] = rng.generate();
    b.erase(b.begin() + 500, b.begin() + 540);
    b.insert(b.begin() + 9000, a.begin(), a.begin() + 30);
    for (TDiffAlgorithm alg : {algNP, algND}) {
        TDiff diff;
        QVERIFY(diff.Execute(a, b, alg));
        qint32 changed = diff.DiffStats().adds + diff.DiffStats().deletes + diff.DiffStats().modifies;
        // The edits above amount to at most 200 + 40 + 30 = 270 changed records, so the limit of
        // 400 leaves some room but fails an engine that loses the thread.
        QVERIFY2(changed < 400, qPrintable(QString::number(changed)));
        // The values span all 32 bits, so none is free as a marker. The functions therefore answer
        // only 0 when the record agrees with the input and 1 when it does not, and a match needs 0
        // on both sides.
        auto e1 = [&](const TCompareRec &r) { return r.Kind == ckAdd ? 0u : (r.int1 == a[size_t(r.oldIndex1)] ? 0u : 1u); };
        auto e2 = [&](const TCompareRec &r) { return r.Kind == ckDelete ? 0u : (r.int2 == b[size_t(r.oldIndex2)] ? 0u : 1u); };
        const QString bad = checkScript(diff.compareList(), qsizetype(a.size()), qsizetype(b.size()), 0, e1, e2,
                                        [](quint32 x, quint32 y) { return x == y && x == 0; });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
    }
}

// Two sequences without any common element.
static std::pair<List, List> disjointLists(size_t size)
{
    List a(size), b(size);
    for (size_t i = 0; i < size; ++i) {
        // Even values on the left, odd ones on the right: size 3 gives 0 2 4 and 1 3 5.
        a[i] = quint32(i) * 2;
        b[i] = quint32(i) * 2 + 1;
    }
    return {a, b};
}

// The same elements in the reverse order: nothing can be left out as unmatched, so the search
// runs long enough to reach the message-processing points of both engines.
static std::pair<List, List> reversedLists(size_t size)
{
    List a(size), b(size);
    for (size_t i = 0; i < size; ++i) {
        // Size 3 gives 0 1 2 and 2 1 0, so every element has a partner but any two stand in
        // opposite order.
        a[i] = quint32(i);
        b[size - 1 - i] = quint32(i);
    }
    return {a, b};
}

// Scripts too costly to search in full: elements that cannot match are left out (the script
// stays minimal), and what is still costly is split at the furthest point the search reached.
void tst_Diff::costlyScriptsStayValid_data()
{
    // The number selects the branch in the test that builds the input and the expectation that
    // goes with it.
    QTest::addColumn<int>("kind");
    QTest::addRow("no element in common") << 0;
    QTest::addRow("a common core amid unmatched elements") << 1;
    QTest::addRow("the same elements reversed") << 2;
    QTest::addRow("two long unrelated strings") << 3;
}

void tst_Diff::costlyScriptsStayValid()
{
    QFETCH(int, kind);
    QRandomGenerator rng(99);
    TDiff diff;
    diff.setProcessMessages([] {});
    // Strings are handled apart and return early, because their positions count from 1 and their
    // elements sit in other fields of the record.
    if (kind == 3) {
        QString sa, sb;
        for (int i = 0; i < 20000; ++i) {
            // With 26 letters over 20000 characters practically every letter occurs on both sides,
            // so leaving out unmatched elements cannot shorten this search.
            sa += QChar(char16_t('a' + rng.bounded(26)));
            sb += QChar(char16_t('a' + rng.bounded(26)));
        }
        QVERIFY(diff.Execute(sa, sb, algNP, false));
        auto e1 = [&](const TCompareRec &r) {
            return r.Kind == ckAdd ? quint32(r.chr1) : (r.chr1 == sa[r.oldIndex1 - 1].unicode() ? r.chr1 : 0xFFFFu);
        };
        auto e2 = [&](const TCompareRec &r) {
            return r.Kind == ckDelete ? quint32(r.chr2) : (r.chr2 == sb[r.oldIndex2 - 1].unicode() ? r.chr2 : 0xFFFEu);
        };
        const QString bad = checkScript(diff.compareList(), sa.size(), sb.size(), 1, e1, e2,
                                        [](quint32 x, quint32 y) { return x == y; });
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        QVERIFY(diff.DiffStats().matches > 0); // common letters still line up
        return;
    }
    List a, b;
    qint32 core = 0;
    if (kind == 0) {
        std::tie(a, b) = disjointLists(20000);
    } else if (kind == 1) {
        // Odd values only on the left, even ones only on the right, and among them 300 values of
        // a common core in the same order: the longest common part is that core.
        for (quint32 i = 0; i < 20000; ++i) {
            a.push_back(2 * i + 1);
            // The core starts at 1000000, far above the other values, which end at 40000. One goes
            // in every 64 elements, and the 300th is placed at i = 299 * 64 = 19136, before the
            // loop ends.
            if (i % 64 == 0 && core < 300)
                a.push_back(1000000u + quint32(core++));
        }
        qint32 placed = 0;
        for (quint32 i = 0; i < 20000; ++i) {
            b.push_back(2 * i + 2);
            // The core follows from the middle on and twice as densely, so its elements lie at
            // quite different positions on the two sides. The 300th comes at i = 10000 + 299 * 32
            // = 19568, so all of them find room.
            if (i >= 10000 && (i - 10000) % 32 == 0 && placed < core)
                b.push_back(1000000u + quint32(placed++));
        }
    } else {
        std::tie(a, b) = reversedLists(6000);
    }
    QVERIFY(diff.Execute(a, b, algNP));
    auto e1 = [&](const TCompareRec &r) { return r.Kind == ckAdd ? 0u : (r.int1 == a[size_t(r.oldIndex1)] ? 0u : 1u); };
    auto e2 = [&](const TCompareRec &r) { return r.Kind == ckDelete ? 0u : (r.int2 == b[size_t(r.oldIndex2)] ? 0u : 1u); };
    QString bad = checkScript(diff.compareList(), qsizetype(a.size()), qsizetype(b.size()), 0, e1, e2,
                              [](quint32 x, quint32 y) { return x == y && x == 0; });
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
    // The functions above only say that each side agrees with its own input, so the equality of
    // matched pairs is checked here.
    for (const TCompareRec &r : diff.compareList())
        QVERIFY(r.Kind != ckNone || r.int1 == r.int2);
    const TDiffStats s = diff.DiffStats();
    if (kind == 0) {
        // With 20000 elements on each side this leaves no single addition or deletion.
        QCOMPARE(s.modifies, 20000); // every deletion pairs with an addition
        QCOMPARE(s.matches, 0);
    } else if (kind == 1) {
        QCOMPARE(s.matches, core); // still a minimal script
    } else {
        // No two of the reversed elements can match in one script, so a single match is also the
        // most a valid one can have.
        QVERIFY(s.matches >= 1);
    }
}

void tst_Diff::reentryIsRefused()
{
    const auto [a, b] = reversedLists(6000);
    for (TDiffAlgorithm alg : {algNP, algND}) {
        TDiff diff;
        int reentries = 0;
        bool reentryResult = true;
        diff.setProcessMessages([&] {
            ++reentries;
            // Called from within Execute() on the same object. Once an inner call has been
            // refused, the && skips further attempts while the counter goes on.
            reentryResult = reentryResult && diff.Execute(List{1}, List{2}, alg);
        });
        QVERIFY(diff.Execute(a, b, alg));
        QVERIFY(reentries > 0);
        QVERIFY(!reentryResult);
        QVERIFY(!diff.Executing());
        const TDiffStats s = diff.DiffStats();
        // Each left element belongs to one match, deletion or modification, and each right one to
        // a match, addition or modification. Both sums of 6000 show that the refused call with its
        // one-element lists left the outer result whole.
        QCOMPARE(s.matches + s.deletes + s.modifies, 6000);
        QCOMPARE(s.matches + s.adds + s.modifies, 6000);
    }
}

void tst_Diff::cancelLeavesNoResult()
{
    const auto [a, b] = reversedLists(6000);
    for (TDiffAlgorithm alg : {algNP, algND}) {
        TDiff diff;
        // Leaves two records, a match and a modification, so the count of 0 after the cancelled
        // run shows that an older result is cleared as well.
        QVERIFY(diff.Execute(List{1, 2}, List{1, 3}, alg));
        QCOMPARE(diff.Count(), 2);
        diff.setProcessMessages([&] { diff.Cancel(); });
        QVERIFY(diff.Execute(a, b, alg)); // the component answers true ...
        QVERIFY(diff.Cancelled());        // ... and says it was cancelled
        QCOMPARE(diff.Count(), 0);
        // Without the callback nothing cancels the next run, which must also reset the cancelled
        // flag by itself.
        diff.setProcessMessages({});
        QVERIFY(diff.Execute(List{1}, List{1}, alg));
        QVERIFY(!diff.Cancelled());
        QCOMPARE(diff.Count(), 1);
    }
}

void tst_Diff::lineHash_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("ignoreBlanks");
    QTest::addColumn<quint32>("hash");
    QTest::newRow("plain") << "A" << false << false << 0xa8bb6cbbu;
    QTest::newRow("upper-cased, blanks removed") << "hello \twor\u00A0ld" << true << true << 0xf6821ec9u;
    QTest::newRow("non-ASCII upper-casing") << QStringLiteral("ä") << true << false << 0xee4f00b5u;
    QTest::newRow("empty") << "" << false << false << 0u;
    // The em space and the ideographic space count as blanks too. Nothing remains to be hashed, so
    // the result is the 0 of the empty line.
    QTest::newRow("only blanks") << " \t\t \u2003\u3000" << true << true << 0u;
    // A space as one UTF-16 unit, low byte first. The length is given because the text itself
    // contains a zero byte.
    QTest::newRow("blanks kept") << " " << false << false << qb::crc32Update(0, "\x20\x00", 2);
    QTest::newRow("long line, mixed text") << QString(600, u'x') + QStringLiteral("\u00FCn\u00EFcode a\u2003b") << true
                                           << true << 0x81f3c861u; // "X" * 600 + "ÜNÏCODEAB" in UTF-16LE
}

void tst_Diff::lineHash()
{
    QFETCH(QString, line);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, ignoreBlanks);
    QFETCH(quint32, hash);
    QCOMPARE(ComputeLineHash(line, ignoreCase, ignoreBlanks), hash);
    // In rows that ignore both, neither lower case nor two added spaces may change the hash.
    if (ignoreCase && ignoreBlanks)
        QCOMPARE(ComputeLineHash(line.toLower() + "  ", true, true), hash);
    // Guards against case being folded when it was not asked for.
    QVERIFY(ComputeLineHash(u"Abc", false, false) != ComputeLineHash(u"abc", false, false));
    QCOMPARE(qb::crc32Update(0, "123456789", 9), 0xCBF43926u); // the CRC-32 check value
}

// In a Turkish locale i upper-cases to the dotted capital I (U+0130), on the text and on the
// byte (ASCII) path alike; the dotless i upper-cases to I in every locale.
void tst_Diff::lineHashInTurkish()
{
    const QLocale before;
    // The default locale belongs to the whole process. The guard puts it back even when a failing
    // check leaves the method early, so other tests do not run in Turkish.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    // The hash is defined over UTF-16 units, two bytes each, so the expected values are built from
    // the text as it should look after upper-casing.
    auto utf16Crc = [](const QString &s) { return qb::crc32Update(0, s.utf16(), size_t(s.size()) * 2); };
    const QString dotted = QStringLiteral("K\u0130L \u0130"), plain = QStringLiteral("KIL I");
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QCOMPARE(userLineCasing(), LineCasing::Turkic);
    QCOMPARE(ComputeLineHash(u"kil i", true, false), utf16Crc(dotted));
    QCOMPARE(ComputeLineHash(u"k\u0131l \u0131", true, false), utf16Crc(plain));
    // With case respected the locale plays no part, and the text is hashed as it stands.
    QCOMPARE(ComputeLineHash(u"kil i", false, false), utf16Crc(QStringLiteral("kil i")));
    quint32 fromBytes = 0;
    // Takes bytes but must give the same hash as the UTF-16 text, so that a line hashed on either
    // path compares equal.
    QVERIFY(asciiLineHash("kil i", true, false, LineCasing::Turkic, fromBytes));
    QCOMPARE(fromBytes, utf16Crc(dotted));
    QVERIFY(asciiLineHash(" k i l i ", true, true, LineCasing::Turkic, fromBytes));
    QCOMPARE(fromBytes, utf16Crc(QStringLiteral("K\u0130L\u0130")));
    // The dotless i takes two bytes in UTF-8, both beyond ASCII, so the byte path answers false
    // instead of giving a hash.
    QVERIFY(!asciiLineHash("k\xC4\xB1", true, false, LineCasing::Turkic, fromBytes));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(userLineCasing(), LineCasing::Common);
    // Here both the dotted and the dotless small i become a plain I, so the two texts share one
    // hash, which they did not in Turkish.
    QCOMPARE(ComputeLineHash(u"kil i", true, false), utf16Crc(plain));
    QCOMPARE(ComputeLineHash(u"k\u0131l \u0131", true, false), utf16Crc(plain));
    // The dotted capital is already upper case and must not be reduced to a plain I.
    QCOMPARE(ComputeLineHash(dotted, true, false), utf16Crc(dotted));
}

QTEST_GUILESS_MAIN(tst_Diff)
#include "tst_Diff.moc"
