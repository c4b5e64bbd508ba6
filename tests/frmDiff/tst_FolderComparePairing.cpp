// SPDX-License-Identifier: GPL-3.0-or-later
// Which entries a folder comparison pairs: an entry meets the entry of the other side with the
// same relative path and kind (file or folder), whatever names sort between them, and every
// pair hangs below the pair of its folder.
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
        QTest::newRow("names that differ in case") << QStringList {"Q/f", "q/F"} << QStringList {"q/f", "Q/f"};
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
        const QString l = dir.filePath(QStringLiteral("L")), r = dir.filePath(QStringLiteral("R"));
        QVERIFY(QDir().mkpath(l) && QDir().mkpath(r));
        QVERIFY(make(l, left) && make(r, right));
        FolderComparison c(l, r, FolderCompareOptions {});
        CompareControl control;
        c.CompareFolders(control);

        const QSet<QString> inLeft = keys(left), inRight = keys(right);
        QSet<QString> both, leftOnly, rightOnly;
        for (const TFolderDiffItem *p : c.FFolderDiffItems) {
            const TFolderItem *a = p->FolderItem1, *b = p->FolderItem2;
            QVERIFY(a || b);
            if (a && b) {
                QCOMPARE(keyOf(a), keyOf(b));
                QVERIFY2(!both.contains(keyOf(a)), qPrintable(keyOf(a)));
                both.insert(keyOf(a));
                QCOMPARE(p->Existence, esBoth);
            } else {
                (a ? leftOnly : rightOnly).insert(keyOf(a ? a : b));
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
                QCOMPARE(keyOf(f), key.left(slash + 1));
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
};

QTEST_GUILESS_MAIN(tst_FolderComparePairing)
#include "tst_FolderComparePairing.moc"
