// SPDX-License-Identifier: GPL-3.0-or-later
// Several digests of one file at once (each on its own thread over one reading), and one digest
// fed in turn with the reading or, after the measured start of a large file, beside a reader: the
// same results as the system's own tools, whatever the file's size against the chunks and the
// measured span; a cancel ends every digest's thread.
#include "frmDiff/HashThread.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

Q_DECLARE_METATYPE(qb::SingleDigestFeed)

namespace {

// The digest that `tool` (md5sum, sha1sum, ...) prints for `path`, upper case.
QString toolDigest(const QString &tool, const QString &path)
{
    QProcess p;
    p.start(tool, {path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("(%1 failed)").arg(tool);
    return QString::fromLatin1(p.readAllStandardOutput().split(' ').value(0)).toUpper();
}

} // namespace

class tst_HashSeveralAtOnce : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAsTheStandardTools_data();
    void sameAsTheStandardTools();
    void cancelEndsEveryDigest_data();
    void cancelEndsEveryDigest();
};

void tst_HashSeveralAtOnce::sameAsTheStandardTools_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("digests");
    QTest::addColumn<SingleDigestFeed>("feed");
    const qint64 MiB = 1024 * 1024;
    const auto measured = SingleDigestFeed::AsMeasured, inTurn = SingleDigestFeed::InTurn,
               beside = SingleDigestFeed::BesideReader;
    QTest::newRow("empty") << qint64(0) << 4 << measured;
    QTest::newRow("one byte") << qint64(1) << 4 << measured;
    QTest::newRow("one chunk exactly") << HashChunkSize << 4 << measured;
    QTest::newRow("the ring of chunks wrapped twice, and a tail") << qint64(19 * MiB + 333) << 4 << measured;
    // A single digest: in turn over the measured span, then in turn or beside a reader.
    QTest::newRow("one digest in turn throughout") << qint64(19 * MiB + 333) << 1 << inTurn;
    QTest::newRow("one digest, a reader beside it for the rest") << qint64(19 * MiB + 333) << 1 << beside;
    QTest::newRow("one digest, the file ends with the measured span") << HashMeasuredSpan << 1 << beside;
    QTest::newRow("one digest, a byte past the measured span") << HashMeasuredSpan + 1 << 1 << beside;
    QTest::newRow("one digest, a chunk and a byte short of the span") << HashMeasuredSpan - HashChunkSize - 1 << 1
                                                                       << beside;
    QTest::newRow("one digest of a large file, as measured") << ReaderBesideFrom + 5 << 1 << measured;
}

void tst_HashSeveralAtOnce::sameAsTheStandardTools()
{
    QFETCH(qint64, size);
    QFETCH(int, digests);
    QFETCH(SingleDigestFeed, feed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(quint32(size) + 7);
        for (char &c : bytes)
            c = char(generator.generate());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), size);
    }
    const struct {
        THashAlgo algo;
        const char *tool;
    } cases[] = {{THashAlgo::MD5, "md5sum"}, {THashAlgo::SHA1, "sha1sum"}, {THashAlgo::SHA256, "sha256sum"},
                 {THashAlgo::SHA512, "sha512sum"}};
    // One digest: SHA-256, the one users pick most.
    const QList<int> picked = digests == 1 ? QList<int>{2} : QList<int>{0, 1, 2, 3};
    THashSelection selected{};
    for (int i : picked)
        selected[std::size_t(cases[i].algo)] = true;
    QString error;
    QList<qint64> positions;
    const auto results = hashFile(path, selected, &error, nullptr, [&](qint64 position, qint64) { positions << position; },
                                  nullptr, 0, feed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(results.size(), digests);
    for (int k = 0; k < picked.size(); ++k) {
        const int i = picked.at(k);
        const THashResult &result = results.at(k);
        QCOMPARE(result.HashName, QString::fromLatin1(hashAlgoInfo(cases[i].algo).displayName));
        QCOMPARE(result.HashValue, toolDigest(QString::fromLatin1(cases[i].tool), path));
    }
    // Each read reported once, the positions rising to the end.
    QVERIFY(std::adjacent_find(positions.cbegin(), positions.cend(), std::greater_equal<qint64>()) == positions.cend());
    QCOMPARE(positions.isEmpty() ? qint64(0) : positions.last(), size);
}

void tst_HashSeveralAtOnce::cancelEndsEveryDigest_data()
{
    QTest::addColumn<bool>("alone");
    QTest::addColumn<SingleDigestFeed>("feed");
    QTest::addColumn<qint64>("cancelAt");
    const qint64 MiB = 1024 * 1024;
    QTest::newRow("two digests") << false << SingleDigestFeed::AsMeasured << 3 * MiB;
    QTest::newRow("one digest in the measured span") << true << SingleDigestFeed::BesideReader << 3 * MiB;
    QTest::newRow("one digest beside its reader") << true << SingleDigestFeed::BesideReader
                                                  << HashMeasuredSpan + 3 * MiB;
}

void tst_HashSeveralAtOnce::cancelEndsEveryDigest()
{
    QFETCH(bool, alone);
    QFETCH(SingleDigestFeed, feed);
    QFETCH(qint64, cancelAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(64 * 1024 * 1024));
    }
    THashSelection selected{};
    selected[std::size_t(THashAlgo::MD5)] = true;
    selected[std::size_t(THashAlgo::SHA512)] = !alone;
    std::atomic<bool> cancel{false};
    qint64 lastPosition = 0;
    hashFile(
        path, selected, nullptr, &cancel,
        [&](qint64 position, qint64) {
            lastPosition = position;
            if (position >= cancelAt)
                cancel = true;
        },
        nullptr, 0, feed);
    // Returned at all: every digest's thread saw the end; nothing was read after the cancel.
    QCOMPARE(lastPosition, cancelAt);
}

QTEST_GUILESS_MAIN(tst_HashSeveralAtOnce)
#include "tst_HashSeveralAtOnce.moc"
