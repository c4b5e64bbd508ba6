// SPDX-License-Identifier: GPL-3.0-or-later
// The logical and plain orders: the sort keys of a sort order texts exactly as the collators
// compare them, in a locale with collation rules and in the C locale.
#include "platform/FileName.h"
#include "platform/StringOrder.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

using namespace qb;

namespace {

QStringList sample()
{
    return {"file10.txt", "File2.txt", "file2.txt", "file1", "a b", "a-b", "ab", "Ab", "AB", "\u00e9t\u00e9", "ete",
            "\u00c9T\u00c9", "e\u0301te", "z", "Z9", "z10", "\u6f22\u5b57", "\U0001F600", ".hidden", "_x", "10", "9",
            "", "x" + fileNameFromBytes(QByteArray("\xff", 1)), "x" + fileNameFromBytes(QByteArray("\xfe", 1))};
}

// Sorts by the arena's keys and checks each neighbour pair against the collator's answer.
void checkOrder(SortKeyArena::Order order, int (*compare)(const QString &, const QString &))
{
    const QStringList texts = sample();
    SortKeyArena arena(order);
    QList<int> keys;
    for (const QString &t : texts)
        keys << arena.add(t);
    QList<int> byKey(texts.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return arena.compare(keys[a], keys[b]) < 0; });
    for (int i = 1; i < byKey.size(); ++i) {
        const QString &a = texts[byKey[i - 1]], &b = texts[byKey[i]];
        QVERIFY2(compare(a, b) <= 0, qPrintable(a + " / " + b));
        QCOMPARE(arena.compare(keys[byKey[i - 1]], keys[byKey[i]]), compare(a, b));
    }
}

} // namespace

class tst_StringOrder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First, while nothing has readied the order yet: sorts that start while it is being readied
    // on its own thread wait for it and take the quick route with the collator's answers.
    void sortsBesideTheReadyingTakeTheQuickRoute()
    {
        const QStringList texts = {"file10.txt", "File2.txt", "file2.txt", "file02", "a b", "a-b", "Ab", "9", "10"};
        SortKeyArena::PrepareLogicalOrder();
        std::atomic<int> wrong{0};
        std::vector<std::thread> sorts;
        for (int t = 0; t < 4; ++t)
            sorts.emplace_back([&] {
                SortKeyArena arena(SortKeyArena::Logical);
                const int first = arena.addMany(int(texts.size()), [&](int i) { return texts[i]; }, 1);
                wrong += !arena.quick();
                for (int i = 0; i < texts.size(); ++i)
                    for (int j = 0; j < texts.size(); ++j)
                        wrong += arena.compare(first + i, first + j) != compareLogical(texts[i], texts[j]);
            });
        for (std::thread &t : sorts)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }

    void keysOrderAsCollatorsCompare()
    {
        QCOMPARE(QLocale::system().name(), qEnvironmentVariableIsEmpty("QB_TEST_C_LOCALE") ? QString("de_DE") : QString("C"));
        checkOrder(SortKeyArena::Logical, compareLogical);
        checkOrder(SortKeyArena::Plain, compareLocale);
    }

    // Keys made by several threads at once name the same keys as keys made one by one.
    void keysMadeTogetherAreTheSame()
    {
        const QStringList base = sample();
        QStringList texts;
        for (int i = 0; i < 40000; ++i)
            texts << base[i % base.size()] + QString::number(i % 977);
        for (SortKeyArena::Order order : {SortKeyArena::Logical, SortKeyArena::Plain}) {
            SortKeyArena alone(order), together(order);
            QCOMPARE(together.add(QStringLiteral("before")), 0);
            const int first = together.addMany(int(texts.size()), [&](int i) { return texts[i]; }, 4);
            QCOMPARE(first, 1);
            QList<int> keys;
            for (const QString &t : texts)
                keys << alone.add(t);
            for (int i = 1; i < texts.size(); i += 7) {
                QCOMPARE(together.compare(first + i - 1, first + i), alone.compare(keys[i - 1], keys[i]));
                QCOMPARE(together.compare(first + i, first + (i * 31) % int(texts.size())),
                         alone.compare(keys[i], keys[(i * 31) % int(texts.size())]));
            }
        }
    }

    // Names of printable ASCII alone, keyed together in the logical order, are compared on their
    // characters' ranks: the answers are the collator's, numbers, zeros, case and marks included.
    void plainAsciiNamesTakeTheQuickRouteInTheCollatorsOrder()
    {
        QStringList texts = {"file10.txt", "File2.txt", "file2.txt", "file02.txt", "file002", "file0", "file00",
                             "file", "file 2", "file-2", "file_2", "file.2", "file~2", "a b", "a-b", "ab", "Ab",
                             "AB", "a", "A1", "a01b", "a1b", "a1", "a1.5", "a1.50", "a10", "9", "10", "010",
                             "0", "", " ", "!", "~", "{x}", "[x]", "(x)", "x@y", "x#1", "x$", "x%", "x^", "x&",
                             "x*", "x+", "x=", "x|", "x\\", "x/", "x:", "x;", "x\"", "x'", "x<", "x>", "x?",
                             "x,", "x`", "99999999999999999999", "100000000000000000000", "Z9", "z10", "z9a"};
        // And names drawn from these characters, many with numbers inside, half of them after a
        // beginning longer than what a key's prefix holds.
        const QString alphabet = QStringLiteral("aAbBzZ0019 ._-~!()[]{}+,;@#$%&'`^=");
        quint32 seed = 12345;
        const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
        for (int i = 0; i < 3000; ++i) {
            QString t = i % 2 ? QStringLiteral("Holiday 2024 photos 0") : QString();
            for (int n = int(next() % 12); n > 0; --n)
                t += alphabet[int(next() % alphabet.size())];
            texts << t;
        }
        SortKeyArena arena(SortKeyArena::Logical);
        const int first = arena.addMany(int(texts.size()), [&](int i) { return texts[i]; }, 4);
        QVERIFY(arena.quick());
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j)
                QVERIFY2(arena.compare(first + i, first + j) == compareLogical(texts[i], texts[j]),
                         qPrintable(texts[i] + " / " + texts[j]));
        for (int i = 1; i < texts.size(); ++i) {
            const int j = int(next() % texts.size());
            QVERIFY2(arena.compare(first + i, first + j) == compareLogical(texts[i], texts[j]),
                     qPrintable(texts[i] + " / " + texts[j]));
            QVERIFY2(arena.compare(first + i - 1, first + i) == compareLogical(texts[i - 1], texts[i]),
                     qPrintable(texts[i - 1] + " / " + texts[i]));
        }

        // One name outside ASCII: every key is the collator's.
        texts << QStringLiteral("\u00e9t\u00e9");
        SortKeyArena mixed(SortKeyArena::Logical);
        mixed.addMany(int(texts.size()), [&](int i) { return texts[i]; }, 4);
        QVERIFY(!mixed.quick());
        QCOMPARE(mixed.compare(int(texts.size()) - 1, 0), compareLogical(texts.last(), texts[0]));
    }

    // The quick route is taken only where no contraction ("ch" in Czech, "aa" in Danish) and no
    // expansion joins or splits printable ASCII characters in the collation.
    void quickRouteOfLocales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("quick");
        for (const char *name : {"root", "en_US", "de_DE", "de_DE@collation=phonebook", "fr_FR", "sv_SE",
                                 "fi_FI", "tr_TR", "pl_PL", "es_ES", "ja_JP", "zh_CN"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char *name : {"cs_CZ", "sk_SK", "hu_HU", "cy_GB", "da_DK", "nb_NO", "br_FR", "hr_HR",
                                 "sq_AL", "lt_LT", "es_ES@collation=traditional"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void quickRouteOfLocales()
    {
        QFETCH(QString, locale);
        QFETCH(bool, quick);
        QCOMPARE(SortKeyArena::HasQuickRoute(locale), quick);
    }

    // Keys added one by one as the texts of a series come are those made of the whole series at
    // once: on the quick route while every text takes it, the collator's from the first that
    // does not (the keys before it made again).
    void keysOfASeriesAsTheyCome_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("leaving"); // where a text outside ASCII stands; -1: nowhere
        QTest::newRow("ascii") << int(SortKeyArena::Logical) << -1;
        QTest::newRow("leaves the quick route midway") << int(SortKeyArena::Logical) << 700;
        QTest::newRow("first text outside ascii") << int(SortKeyArena::Logical) << 0;
        QTest::newRow("plain order") << int(SortKeyArena::Plain) << -1;
    }

    void keysOfASeriesAsTheyCome()
    {
        QFETCH(int, order);
        QFETCH(int, leaving);
        QStringList texts;
        for (int i = 0; i < 1500; ++i)
            texts << QStringLiteral("File %1 of %2.txt").arg((i * 7919) % 1013).arg(i % 3 ? "a" : "B");
        if (leaving >= 0)
            texts[leaving] = QStringLiteral("\u00e9t\u00e9 %1").arg(leaving);
        const auto arenaOrder = SortKeyArena::Order(order);
        SortKeyArena whole(arenaOrder), series(arenaOrder);
        whole.addMany(int(texts.size()), [&](int i) { return texts[i]; }, 4);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(series.addNext(texts[i]), i);
        QCOMPARE(series.size(), int(texts.size()));
        QCOMPARE(series.quick(), whole.quick());
        QCOMPARE(series.quick(), order == SortKeyArena::Logical && leaving < 0);
        const auto compare = order == SortKeyArena::Logical ? compareLogical : compareLocale;
        for (int i = 0; i < texts.size(); ++i) {
            const int j = (i * 31 + 17) % int(texts.size());
            QCOMPARE(series.compare(i, j), whole.compare(i, j));
            QCOMPARE(series.compare(i, j), compare(texts[i], texts[j]));
        }
    }

    void logicalOrderRules()
    {
        QCOMPARE(compareLogical("file2", "file10"), -1);
        QCOMPARE(compareLogical("File2", "file2"), 0);
        QCOMPARE(compareLogical("a", "B"), -1);
    }

    void bytesTellEqualNamesApart()
    {
        const QString a = fileNameFromBytes(QByteArray("n\xfe", 2)), b = fileNameFromBytes(QByteArray("n\xff", 2));
        QCOMPARE(compareNameBytes(a, b), -1);
        QCOMPARE(compareNameBytes(b, a), 1);
        QCOMPARE(compareNameBytes(a, a), 0);
    }
};

int main(int argc, char **argv)
{
    // A locale with collation rules for the plain order (the C locale is checked by a second run).
    if (qEnvironmentVariableIsEmpty("QB_TEST_C_LOCALE"))
        qputenv("LC_ALL", "de_DE.UTF-8");
    else
        qputenv("LC_ALL", "C");
    QCoreApplication app(argc, argv);
    tst_StringOrder test;
    int rc = QTest::qExec(&test, argc, argv);
    if (rc == 0 && qEnvironmentVariableIsEmpty("QB_TEST_C_LOCALE")) {
        QProcess again;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_TEST_C_LOCALE", "1");
        again.setProcessEnvironment(env);
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(QCoreApplication::applicationFilePath(), {});
        again.waitForFinished(-1);
        rc = again.exitStatus() == QProcess::NormalExit ? again.exitCode() : 1;
    }
    return rc;
}

#include "tst_StringOrder.moc"
