// SPDX-License-Identifier: GPL-3.0-or-later
// Which entries a folder comparison pairs: an entry meets the entry of the other side with the
// same relative path and kind (file or folder), without regard to case, whatever names sort
// between them, and every pair hangs below the pair of its folder.
#include "frmDiff/DiffDirCompare.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tst_FolderComparePairing : public QObject
{
    Q_OBJECT

    // Makes the entries below `root`: a path ending with "/" is a folder, any other a file.
    static bool make(const QString &root, const QStringList &entries)
    {
        for (const QString &e : entries) {
            const QString path = root + u'/' + e;
            if (e.endsWith(u'/')) {
                if (!QDir().mkpath(path))
                    return false;
                continue;
            }
            if (!QDir().mkpath(path.left(path.lastIndexOf(u'/'))))
                return false;
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write("x");
        }
        return true;
    }

    // The pairing key of every entry of a tree, folders given with a trailing "/", with the
    // folders that the entries lie in.
    static QSet<QString> keys(const QStringList &entries)
    {
        QSet<QString> out;
        for (const QString &e : entries) {
            out.insert(e);
            for (qsizetype slash = e.indexOf(u'/'); slash >= 0 && slash + 1 < e.size(); slash = e.indexOf(u'/', slash + 1))
                out.insert(e.left(slash + 1));
        }
        return out;
    }

    static QString keyOf(const TFolderItem *e) { return e->RelativePath() + (e->IsFolder ? QStringLiteral("/") : QString()); }

    static std::unique_ptr<FolderComparison> compareTrees(const QTemporaryDir &dir, const QStringList &left,
                                                          const QStringList &right, bool ignoreNameCase = true)
    {
        const QString l = dir.filePath(QStringLiteral("L")), r = dir.filePath(QStringLiteral("R"));
        if (!QDir().mkpath(l) || !QDir().mkpath(r) || !make(l, left) || !make(r, right))
            return nullptr;
        FolderCompareOptions options;
        options.IgnoreNameCase = ignoreNameCase;
        auto c = std::make_unique<FolderComparison>(l, r, options);
        CompareControl control;
        c->CompareFolders(control);
        return c;
    }

private Q_SLOTS:
    void entriesMeetTheirCounterparts_data()
    {
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        // "." and "-" sort before "/", "0" after it: a folder "a" lies between "a-b" and "a0"
        // by its key, its entries among them by their paths.
        QTest::newRow("names around the separator")
            << QStringList {"a/x", "a.b/x", "a-b", "a0/y", "a/a.b/z", "a/a/z"}
            << QStringList {"a/x", "a.b", "a-b/x", "a0/y", "a0/z", "a/a.b/z", "a/a/z", "a/a-b"};
        QTest::newRow("a file and a folder of one name")
            << QStringList {"n", "m/", "k/k"} << QStringList {"n/", "n/m", "m", "k/k/"};
        QTest::newRow("deep and one-sided trees")
            << QStringList {"a/b/c/d/e", "a/b/x/", "l/m/n"} << QStringList {"a/b/c/d/e", "a/b/c/d/f", "r/s/"};
        QTest::newRow("names outside ASCII")
            << QStringList {"\u00E9/x", "e/x", "\U0001F600/a", "\U0001F600b"}
            << QStringList {"\u00E9/x", "E/x", "\U0001F600/a", "\U0001F600/b", "\uFFFD"};
    }

    void entriesMeetTheirCounterparts()
    {
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto cp = compareTrees(dir, left, right);
        QVERIFY(cp);
        const FolderComparison &c = *cp;

        // No row has two names on one side that differ in case only: a key's folded form tells it.
        auto folded = [](const QSet<QString> &set) {
            QSet<QString> out;
            for (const QString &k : set)
                out.insert(k.toCaseFolded());
            return out;
        };
        const QSet<QString> inLeft = folded(keys(left)), inRight = folded(keys(right));
        QSet<QString> both, leftOnly, rightOnly;
        for (const TFolderDiffItem *p : c.FFolderDiffItems) {
            const TFolderItem *a = p->FolderItem1, *b = p->FolderItem2;
            QVERIFY(a || b);
            if (a && b) {
                QCOMPARE(keyOf(a).toCaseFolded(), keyOf(b).toCaseFolded());
                QVERIFY2(!both.contains(keyOf(a).toCaseFolded()), qPrintable(keyOf(a)));
                both.insert(keyOf(a).toCaseFolded());
                QCOMPARE(p->Existence, esBoth);
            } else {
                (a ? leftOnly : rightOnly).insert(keyOf(a ? a : b).toCaseFolded());
                QCOMPARE(p->Existence, a ? esLeft : esRight);
            }
            // The pair hangs below the pair of its folder, and is among that pair's children.
            const TFolderItem *e = a ? a : b;
            const QString key = keyOf(e);
            const qsizetype slash = key.lastIndexOf(u'/', key.size() - 2);
            if (slash < 0) {
                QVERIFY(!p->ParentItem);
            } else {
                QVERIFY(p->ParentItem);
                const TFolderItem *f = p->ParentItem->FolderItem1 ? p->ParentItem->FolderItem1 : p->ParentItem->FolderItem2;
                QCOMPARE(keyOf(f).toCaseFolded(), key.left(slash + 1).toCaseFolded());
                const auto &siblings = p->ParentItem->ChildrenItems;
                QVERIFY(std::find(siblings.begin(), siblings.end(), p) != siblings.end());
            }
        }
        QCOMPARE(both, inLeft & inRight);
        QCOMPARE(leftOnly, inLeft - inRight);
        QCOMPARE(rightOnly, inRight - inLeft);
        qsizetype children = 0;
        for (const TFolderDiffItem *p : c.FFolderDiffItems)
            children += qsizetype(p->ChildrenItems.size());
        QCOMPARE(children + qsizetype(c.FVTVRootList.size()), qsizetype(c.FFolderDiffItems.size()));
    }

    // Names that differ in case only meet, as copies from FAT and NTFS sticks have them; "ignore
    // name case" off, such a pair differs (bit 64). Where one side holds names that differ in case
    // only, the exact namesake meets first, no entry is in two pairs, and a pair never joins
    // entries of folders that did not meet.
    void namesMeetWithoutRegardToCase_data()
    {
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<bool>("ignoreNameCase");
        QTest::addColumn<QStringList>("pairs"); // "left <> right", "-" for none, " case" for bit 64
        const QStringList name {"Name.txt"}, lower {"name.txt"};
        QTest::newRow("case ignored") << name << lower << true << QStringList {"Name.txt <> name.txt"};
        QTest::newRow("case counted") << name << lower << false << QStringList {"Name.txt <> name.txt case"};
        QTest::newRow("a folder and its content")
            << QStringList {"Sub/a.txt"} << QStringList {"sub/a.txt"} << false
            << QStringList {"Sub/ <> sub/ case", "Sub/a.txt <> sub/a.txt case"};
        QTest::newRow("a folder and its content, case ignored")
            << QStringList {"Sub/a.txt"} << QStringList {"sub/a.txt"} << true
            << QStringList {"Sub/ <> sub/", "Sub/a.txt <> sub/a.txt"};
        QTest::newRow("a file and a folder") << QStringList {"Name"} << QStringList {"name/"} << false
                                             << QStringList {"Name <> -", "- <> name/"};
        QTest::newRow("the exact namesake first") << QStringList {"a.txt", "A.txt"} << QStringList {"A.txt"} << false
                                                  << QStringList {"A.txt <> A.txt", "a.txt <> -"};
        QTest::newRow("one partner each") << QStringList {"a.txt", "A.txt"} << QStringList {"A.TXT"} << false
                                          << QStringList {"A.txt <> A.TXT case", "a.txt <> -"};
        QTest::newRow("only in the folder's counterpart")
            << QStringList {"Sub/", "sub/x"} << QStringList {"SUB/x"} << true
            << QStringList {"Sub/ <> SUB/", "sub/ <> -", "sub/x <> -", "- <> SUB/x"};
    }

    void namesMeetWithoutRegardToCase()
    {
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QFETCH(bool, ignoreNameCase);
        QFETCH(QStringList, pairs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto c = compareTrees(dir, left, right, ignoreNameCase);
        QVERIFY(c);
        QStringList seen;
        for (const TFolderDiffItem *p : c->FFolderDiffItems) {
            const TFolderItem *a = p->FolderItem1, *b = p->FolderItem2;
            seen << (a ? keyOf(a) : QStringLiteral("-")) + QStringLiteral(" <> ") + (b ? keyOf(b) : QStringLiteral("-")) +
                        (p->CommentID & dsCaseDiffers ? QStringLiteral(" case") : QString());
            QCOMPARE(p->Modified, bool(p->CommentID & dsCaseDiffers)); // the contents are equal
            if (a && b && p->ParentItem) {
                QCOMPARE(p->ParentItem->FolderItem1, a->ParentFolder());
                QCOMPARE(p->ParentItem->FolderItem2, b->ParentFolder());
            }
        }
        seen.sort();
        pairs.sort();
        QCOMPARE(seen, pairs);
    }
};

QTEST_GUILESS_MAIN(tst_FolderComparePairing)
#include "tst_FolderComparePairing.moc"
