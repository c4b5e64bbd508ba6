// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one side of the text compare: encodings, line ends, and large files read whole.
#include "frmDiff/Diff.h"
#include "frmDiff/DiffTextFile.h"
#include "tests/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qb;
using qbtest::writeFile;

class tst_DiffTextFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsLinesAndEnds_data();
    void readsLinesAndEnds();
    void largeFileIsReadWhole();
    void largeFileHashesEachLineAsAlone();
    void missingFileIsAnError();
    void reportIsHandedOverInBlocks();

private:
    QTemporaryDir m_dir;
};

// Each line's end as a letter: n (LF), c (CR), w (CR LF), - (none).
static QString endsOf(const TextFileLines &t)
{
    QString ends;
    for (qsizetype i = 0; i < t.count(); ++i)
        ends += QStringLiteral("-ncw").at(int(t.end(i)) == int(LineEnd::None) ? 0
                                          : t.end(i) == LineEnd::LF       ? 1
                                          : t.end(i) == LineEnd::CR       ? 2
                                                                          : 3);
    return ends;
}

void tst_DiffTextFile::readsLinesAndEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("ends");
    QTest::newRow("UTF-8, LF") << QByteArray("a\nb\u00e9\n") << QStringList{"a", "b\u00e9"} << "nn";
    QTest::newRow("UTF-8 with BOM, CR LF, no last end")
        << QByteArray("\xEF\xBB\xBFone\r\ntwo") << QStringList{"one", "two"} << "w-";
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFEx\0\n\0y\0\r\0", 10) << QStringList{"x", "y"} << "nc";
    QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF\0x\0\r\0\n", 8) << QStringList{"x"} << "w";
    QTest::newRow("invalid UTF-8 line as 8-bit text")
        << QByteArray("caf\xE9\nok \xC3\xA9\n") << QStringList{"caf\u00e9", "ok \u00e9"} << "nn";
    QTest::newRow("empty") << QByteArray() << QStringList{} << "";
}

void tst_DiffTextFile::readsLinesAndEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QString, ends);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    writeFile(path, bytes);
    TextFileLines t;
    QVERIFY(t.read(path));
    QCOMPARE(t.lines(), lines);
    QCOMPARE(endsOf(t), ends);
}

void tst_DiffTextFile::largeFileIsReadWhole()
{
    // Several huge pages of text with a multi-byte character across many page boundaries.
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += "line " + QByteArray::number(i) + " \xC3\xA9\n";
    const QString path = m_dir.filePath("large.txt");
    writeFile(path, bytes);
    TextFileLines t;
    QVERIFY(t.read(path));
    QCOMPARE(t.count(), 300000);
    QCOMPARE(t.line(0), QStringLiteral("line 0 \u00e9"));
    QCOMPARE(t.line(299999), QStringLiteral("line 299999 \u00e9"));
    qsizetype characters = 0;
    for (qsizetype i = 0; i < t.count(); ++i)
        characters += t.line(i).size() + 1;
    QCOMPARE(characters, bytes.size() - 300000); // each é: two bytes, one unit
}

void tst_DiffTextFile::largeFileHashesEachLineAsAlone()
{
    // Enough lines to be hashed on several threads: ASCII and non-ASCII lines, mixed case and
    // blanks, CR LF and LF ends, and blank lines, so that every share meets each kind.
    QByteArray bytes;
    for (int i = 0; i < 400000; ++i) {
        switch (i % 5) {
        case 0: bytes += "Line " + QByteArray::number(i) + "\n"; break;
        case 1: bytes += "  line\t" + QByteArray::number(i / 5) + " \xC3\x89t\xC3\xA9\r\n"; break;
        case 2: bytes += "\n"; break;
        case 3: bytes += "LINE " + QByteArray::number(i - 3) + "  \r\n"; break;
        default: bytes += "caf\xC3\xA9 " + QByteArray::number(i % 1000) + "\n"; break;
        }
    }
    const QString path = m_dir.filePath("hashes.txt");
    writeFile(path, bytes);
    TextFileLines t;
    QVERIFY(t.read(path));
    QCOMPARE(t.count(), 400000);
    for (const bool ignore : {false, true}) {
        const std::vector<quint32> all = t.hashes(ignore, ignore, LineCasing::Common);
        QCOMPARE(qsizetype(all.size()), t.count());
        for (qsizetype i = 0; i < t.count(); ++i)
            if (all[size_t(i)] != ComputeLineHash(t.line(i), ignore, ignore, LineCasing::Common))
                QFAIL(qPrintable(QStringLiteral("line %1 (%2)").arg(i + 1).arg(t.line(i))));
        // Lines that differ only in case and blanks meet when those are ignored.
        QCOMPARE(all[0] == all[3], ignore);
    }
}

void tst_DiffTextFile::missingFileIsAnError()
{
    TextFileLines t;
    QString error;
    QVERIFY(!t.read(m_dir.filePath("missing"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(t.isEmpty());
}

// A report of two unrelated files is as large as both; it reaches its reader in blocks of about
// 64 KiB, which together are the whole report, byte for byte (the same as the report made whole).
void tst_DiffTextFile::reportIsHandedOverInBlocks()
{
    QByteArray left, right;
    for (int i = 0; i < 20000; ++i) {
        left += "left line " + QByteArray::number(i) + (i % 7 ? "\n" : " \xC3\xA9\r\n");
        right += "right line " + QByteArray::number(i) + "\n";
    }
    right += "no end"; // the last line without its end
    const QString leftPath = m_dir.filePath("report-left.txt"), rightPath = m_dir.filePath("report-right.txt");
    writeFile(leftPath, left);
    writeFile(rightPath, right);
    const auto [a, b] = loadTexts(leftPath, rightPath, false, false, userLineCasing());
    QVERIFY(a.ok && b.ok);
    TDiff diff;
    diff.setProcessMessages([] {});
    QVERIFY(diff.Execute(a.hashes, b.hashes, algNP));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const DiffReportSide l{leftPath, when, &a.lines}, r{rightPath, when, &b.lines};

    QByteArray joined;
    int blocks = 0;
    qsizetype largest = 0;
    writeUnifiedDiffReport(l, r, diff.compareList(), [&](QByteArrayView block) {
        QVERIFY(!block.isEmpty());
        joined += block;
        largest = std::max(largest, block.size());
        ++blocks;
    });
    const QByteArray whole = unifiedDiffReport(l, r, diff.compareList());
    QVERIFY(whole.size() > left.size() + right.size());
    QCOMPARE(joined.size(), whole.size());
    QVERIFY(joined == whole);
    QVERIFY(whole.endsWith("+no end\n\\ No newline at end of file\n"));
    QVERIFY2(blocks >= whole.size() / (65 * 1024), qPrintable(QString::number(blocks)));
    QVERIFY2(largest <= 65 * 1024, qPrintable(QString::number(largest)));
}

QTEST_GUILESS_MAIN(tst_DiffTextFile)
#include "tst_DiffTextFile.moc"
