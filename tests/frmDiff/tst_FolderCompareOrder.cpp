// SPDX-License-Identifier: GPL-3.0-or-later
// The order of a folder comparison's pairs (folders first, then names without regard to case,
// as their case-folded forms compare) and the names and paths the compact entries give back.
#include "frmDiff/DiffDirCompare.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tst_FolderCompareOrder : public QObject
{
    Q_OBJECT

    static void put(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

private Q_SLOTS:
    void pairsAreOrderedByFoldedName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString left = dir.filePath(QStringLiteral("L")), right = dir.filePath(QStringLiteral("R"));
        // ASCII in both cases, characters between the two letter ranges, non-ASCII letters
        // whose folded forms differ from their lower-case ASCII neighbours, and a long name.
        const QStringList names {QStringLiteral("b.txt"), QStringLiteral("A.txt"), QStringLiteral("a.txt"),
                                 QStringLiteral("_under"), QStringLiteral("Zeta"), QStringLiteral("\u00C4rger"),
                                 QStringLiteral("\u00E4rger2"), QStringLiteral("\u03A3igma"), QStringLiteral("ab"),
                                 QStringLiteral("AB"), QStringLiteral("a"), QString(200, u'q')};
        for (const QString &n : names) {
            put(left + u'/' + n);
            put(right + QStringLiteral("/sub/") + n);
        }
        put(right + u'/' + names.first());
        FolderCompareOptions o;
        FolderComparison c(left, right, o);
        CompareControl control;
        c.CompareFolders(control);

        const auto &pairs = c.FFolderDiffItems;
        QCOMPARE(qsizetype(pairs.size()), 2 * names.size() + 1);
        QVERIFY(pairs.front()->IsFolder);
        QCOMPARE(pairs.front()->DisplayName().toString(), QStringLiteral("sub"));
        for (size_t i = 1; i < pairs.size(); ++i) {
            const TFolderDiffItem *a = pairs[i - 1], *b = pairs[i];
            QVERIFY(a->IsFolder || !b->IsFolder);
            if (a->IsFolder == b->IsFolder)
                QVERIFY2(a->DisplayName().toString().toCaseFolded() <= b->DisplayName().toString().toCaseFolded(),
                         qPrintable(a->DisplayName().toString() + QStringLiteral(" / ") + b->DisplayName().toString()));
        }
        // Every entry gives back its own name, relative path and full path.
        for (const TFolderDiffItem *p : pairs) {
            for (const TFolderItem *e : {p->FolderItem1, p->FolderItem2}) {
                if (!e)
                    continue;
                QVERIFY(e->RelativePath().endsWith(e->Name()));
                QCOMPARE(e->AbsolutePath(), (e == p->FolderItem1 ? left : right) + u'/' + e->RelativePath());
                QVERIFY(QFileInfo::exists(e->AbsolutePath()));
            }
        }
    }
};

QTEST_MAIN(tst_FolderCompareOrder)
#include "tst_FolderCompareOrder.moc"
