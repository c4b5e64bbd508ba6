// SPDX-License-Identifier: GPL-3.0-or-later
// Names in a folder comparison are kept one byte a character where they can be: whatever way each
// is kept, it pairs, orders and comes back as the very name on disk.
#include "frmDiff/DiffDirCompare.h"
#include "platform/FileName.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

// Builds small trees whose names are given as raw bytes, compares them with FolderComparison and
// checks that names and paths turn back into the very bytes on disk. Entries are made with system
// calls, so no QString conversion touches a name on its way to the disk, and pairs are found again
// by relative path. The last test leaves the disk alone and holds compareNamesIgnoringCase to Qt's
// UTF-16 compare. The folder tests need a file system that tells case apart and takes bytes that
// are not UTF-8.
class tst_FolderCompareNames : public QObject
{
    Q_OBJECT

    // Makes the folders of `path` and a one-byte file at its end, all by their raw bytes.
    static bool put(const QByteArray &root, const QByteArray &path)
    {
        const QList<QByteArray> parts = path.split('/');
        QByteArray at = root;
        // Stops before the last part, which is the file: "d/s/f" makes root/d and root/d/s, and a
        // path without "/" makes no folder. An existing folder is no error, since many entries
        // share one. The root itself must exist already.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            at += '/' + parts[i];
            if (::mkdir(at.constData(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        at += '/' + parts.last();
        const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // The result is kept so that the descriptor is closed also when the write fails. Each file
        // gets the same byte, so files present on both sides are equal in content.
        const bool written = ::write(fd, "x", 1) == 1;
        ::close(fd);
        return written;
    }

    // Searches all pairs for the path, taking the left entry's path where there is one and the
    // right entry's otherwise. Gives null when no pair has it, so callers check before use.
    static const TFolderDiffItem *pairAt(const FolderComparison &c, const QString &relativePath)
    {
        for (const TFolderDiffItem *p : c.FFolderDiffItems) {
            const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
            if (e && e->RelativePath() == relativePath)
                return p;
        }
        return nullptr;
    }

private Q_SLOTS:
    void namesComeBackByteForByte_data()
    {
        QTest::addColumn<QByteArray>("path");
        // The rows cross the line between one byte a character and UTF-16: C3 A9 is U+00E9 and
        // fits Latin-1, CE A9 is U+03A9 and does not, and F0 9F 98 80 is U+1F600, which takes two
        // UTF-16 units.
        QTest::newRow("ASCII") << QByteArray("plain.txt");
        QTest::newRow("Latin-1 letters") << QByteArray("caf\xc3\xa9 \xc2\xb5m.txt");
        QTest::newRow("beyond Latin-1") << QByteArray("\xce\xa9mega");
        QTest::newRow("outside the BMP") << QByteArray("\xf0\x9f\x98\x80x");
        // FF and FE never occur in UTF-8. The literal is split because "b" is a hex digit and
        // would otherwise be read as part of the escape.
        QTest::newRow("not UTF-8") << QByteArray("a\xff\xfe" "b");
        QTest::newRow("Latin-1 file in a wider folder") << QByteArray("\xce\xa9/sub/\xc3\xa9t\xc3\xa9.txt");
        QTest::newRow("wider file in a Latin-1 folder") << QByteArray("\xc3\xa9t\xc3\xa9/\xce\xa9.txt");
        QTest::newRow("bad byte in a folder") << QByteArray("d\x80/\xc3\xa9/f.txt");
    }
    void namesComeBackByteForByte()
    {
        QFETCH(QByteArray, path);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray left = QFile::encodeName(dir.filePath(QStringLiteral("L")));
        const QByteArray right = QFile::encodeName(dir.filePath(QStringLiteral("R")));
        QVERIFY(::mkdir(left.constData(), 0755) == 0 && ::mkdir(right.constData(), 0755) == 0);
        QVERIFY(put(left, path));
        QVERIFY(put(right, path));
        // Lies on the right only, in the same folder as the pair, so one folder holds both kinds
        // of result.
        QVERIFY(put(right, path + ".only"));

        FolderComparison c(fileNameFromBytes(left), fileNameFromBytes(right), FolderCompareOptions());
        CompareControl control;
        c.CompareFolders(control);

        const TFolderDiffItem *both = pairAt(c, fileNameFromBytes(path));
        QVERIFY(both);
        QCOMPARE(both->Existence, esBoth);
        QVERIFY(!both->Modified);
        QCOMPARE(fileNameToBytes(both->FolderItem1->AbsolutePath()), left + '/' + path);
        QCOMPARE(fileNameToBytes(both->FolderItem2->AbsolutePath()), right + '/' + path);
        // Without a "/" lastIndexOf gives -1, and mid(0) is the whole path.
        QCOMPARE(fileNameToBytes(both->DisplayName().toString()), path.mid(path.lastIndexOf('/') + 1));
        const TFolderDiffItem *only = pairAt(c, fileNameFromBytes(path + ".only"));
        QVERIFY(only);
        QCOMPARE(only->Existence, esRight);
        // Every folder on the way pairs too, and the report names each file with its own bytes.
        for (const TFolderDiffItem *p : c.FFolderDiffItems)
            QCOMPARE(p->Existence, p == only ? esRight : esBoth);
        // A fixed time keeps the report independent of the clock.
        const QByteArray report = c.report(QDateTime::fromSecsSinceEpoch(0));
        // Matching up to the line end matters: the path alone is also the start of the path with
        // ".only".
        QVERIFY(report.contains(" and " + right + '/' + path + "\r\n"));
        QVERIFY(report.contains("File only in " + right + '/' + path + ".only\r\n"));
    }

    // A name met in folder after folder is stored once per side: each entry still gives back its
    // own name and path, and names that differ in case alone or by one character stay apart.
    void repeatedNamesStayTheirOwn()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray left = QFile::encodeName(dir.filePath(QStringLiteral("L")));
        const QByteArray right = QFile::encodeName(dir.filePath(QStringLiteral("R")));
        QVERIFY(::mkdir(left.constData(), 0755) == 0 && ::mkdir(right.constData(), 0755) == 0);
        const QList<QByteArray> names {"x.txt", "X.txt", "x.txt2", "\xc3\xa9.txt", "\xce\xa9.txt", "a\xff" "b"};
        QSet<QString> leftOnly, rightOnly, both;
        for (int folder = 0; folder < 40; ++folder) {
            for (qsizetype n = 0; n < names.size(); ++n) {
                const QByteArray path = "d" + QByteArray::number(folder) + '/' + names[n];
                // "X.txt" lies where "x.txt" lies: names that differ in case only would
                // meet across the sides.
                const qsizetype k = folder + (n == 1 ? 0 : n);
                // The remainder picks the side: 0 is right only, 1 left only, 2 both. In folder 0,
                // "x.txt" and "X.txt" have k = 0 and lie on the right, "x.txt2" has k = 2 and lies
                // on both sides, and the name at n = 4 lies on the left. Each folder shifts this
                // by one.
                const bool inLeft = k % 3 != 0, inRight = k % 3 != 1;
                if (inLeft)
                    QVERIFY(put(left, path));
                if (inRight)
                    QVERIFY(put(right, path));
                (inLeft && inRight ? both : inLeft ? leftOnly : rightOnly) << fileNameFromBytes(path);
            }
        }
        FolderComparison c(fileNameFromBytes(left), fileNameFromBytes(right), FolderCompareOptions());
        CompareControl control;
        c.CompareFolders(control);

        QSet<QString> seenLeft, seenRight, seenBoth;
        for (const TFolderDiffItem *p : c.FFolderDiffItems) {
            // The expected sets hold files only.
            if (p->IsFolder)
                continue;
            const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
            const QString path = e->RelativePath();
            if (p->FolderItem1 && p->FolderItem2)
                QCOMPARE(p->FolderItem2->RelativePath(), path);
            (p->Existence == esBoth ? seenBoth : p->Existence == esLeft ? seenLeft : seenRight) << path;
            // With no left entry, e is the right one, so its root must be the right root.
            QCOMPARE(fileNameToBytes(e->AbsolutePath()),
                     (p->FolderItem1 ? left : right) + '/' + fileNameToBytes(path));
        }
        QCOMPARE(seenBoth, both);
        QCOMPARE(seenLeft, leftOnly);
        QCOMPARE(seenRight, rightOnly);
    }

    void namesOrderWithoutCaseAsTheirUtf16Forms_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // Compared byte by byte, "ABD" would come first, as capitals precede small letters in
        // ASCII; without case, "c" comes before "D".
        QTest::newRow("ASCII") << QStringLiteral("abc") << QStringLiteral("ABD");
        QTest::newRow("Latin-1 cases") << QStringLiteral("\u00C9t\u00E9") << QStringLiteral("\u00E9T\u00C9");
        // U+00B5 folds beyond Latin-1, U+00DF stays itself.
        QTest::newRow("micro and sharp s") << QStringLiteral("\u00B5") << QStringLiteral("\u00DF");
        // U+00B5 folds to U+03BC, just below U+03BD. One name fits Latin-1 and the other does not,
        // so this compares across the two forms.
        QTest::newRow("micro and nu") << QStringLiteral("\u00B5") << QStringLiteral("\u03BD");
        // U+0178 folds to U+00FF: a name kept in one byte must equal one kept as UTF-16.
        QTest::newRow("y diaeresis") << QStringLiteral("\u00FF") << QStringLiteral("\u0178");
        QTest::newRow("prefix") << QStringLiteral("\u00E9") << QStringLiteral("\u00C9x");
    }
    void namesOrderWithoutCaseAsTheirUtf16Forms()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const int expected = QStringView(a).compare(QStringView(b), Qt::CaseInsensitive);
        const QByteArray la = a.toLatin1(), lb = b.toLatin1();
        // Characters beyond Latin-1 do not survive toLatin1, so only a name that fits comes back
        // equal: U+00B5 counts as narrow, U+03BD does not.
        const bool aNarrow = QString::fromLatin1(la) == a, bNarrow = QString::fromLatin1(lb) == b;
        // The views hold no copy, so la, lb, a and b must outlive them.
        const QAnyStringView as = aNarrow ? QAnyStringView(QLatin1StringView(la)) : QAnyStringView(a);
        const QAnyStringView bs = bNarrow ? QAnyStringView(QLatin1StringView(lb)) : QAnyStringView(b);
        // Only the sign is compared, as the two functions need not return the same number. The
        // swapped call below must give the mirrored order.
        QCOMPARE(compareNamesIgnoringCase(as, bs) < 0, expected < 0);
        QCOMPARE(compareNamesIgnoringCase(as, bs) == 0, expected == 0);
        QCOMPARE(compareNamesIgnoringCase(bs, as) < 0, expected > 0);
    }
};

// No widget is used, so the test runs without a window system.
QTEST_GUILESS_MAIN(tst_FolderCompareNames)
#include "tst_FolderCompareNames.moc"
