// SPDX-License-Identifier: GPL-3.0-or-later
// The hash worker on real files: results in table order, empty and vanished files, cancel.
#include "frmDiff/HashThread.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

namespace {
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

THashSelection defaults()
{
    THashSelection s{};
    for (const HashAlgoInfo &info : hashAlgorithms())
        s[std::size_t(info.algo)] = info.defaultOn;
    return s;
}
} // namespace

class tst_HashThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hashesEveryFile();
    void bigFileAcrossChunksAndProgress();
    void cancelStopsBeforeFurtherFiles();
    void manyFilesAtOnceGiveEachItsOwnDigests();
};

// Default algorithms in table order; an empty file gets the digests of empty input at 100 %;
// a vanished file gets no results but its reason; a file given twice is hashed twice. Sapphire
// and Square are computed with the others.
void tst_HashThread::hashesEveryFile()
{
    QTemporaryDir dir;
    const QString abc = writeFile(dir, "abc.txt", "abc");
    const QString empty = writeFile(dir, "empty.bin", "");
    THashThread worker;
    worker.Selected = defaults();
    worker.Selected[std::size_t(THashAlgo::CRC32)] = true;
    worker.Selected[std::size_t(THashAlgo::Sapphire)] = true;
    worker.Selected[std::size_t(THashAlgo::Square)] = true;
    QCOMPARE(worker.countSelected(), 8);
    worker.Files = {abc, empty, dir.filePath("gone.txt"), abc};
    QSignalSpy done(&worker, &THashThread::fileHashed);
    QSignalSpy progress(&worker, &THashThread::progressChanged);
    worker.start();
    QVERIFY(worker.wait(10000));
    QCOMPARE(done.size(), 4);

    // Files are hashed several at a time and may end in any order: each result carries its index.
    QMap<int, QVariantList> byIndex;
    for (const QVariantList &signal : std::as_const(done))
        byIndex.insert(signal.at(0).toInt(), signal);
    QCOMPARE(byIndex.keys(), QList<int>({0, 1, 2, 3}));
    const auto results = [&](int i) { return byIndex.value(i).at(1).value<THashResultArray>(); };
    QStringList names;
    for (const THashResult &r : results(0))
        names << r.HashName;
    QCOMPARE(names, QStringList({"CRC (16)", "CRC (32)", "MD5 (128)", "Sapphire (128)", "SHA-1 (160)", "SHA (256)",
                                 "SHA (512)", "Square (128)"}));
    QCOMPARE(results(0).at(2).HashValue, QString("900150983CD24FB0D6963F7D28E17F72"));
    QCOMPARE(results(0).at(3).HashValue.size(), 128); // the full 64-byte digest
    QCOMPARE(results(0).at(7).HashValue, QString("931B73D1A404F6F18880068056F6FC12"));
    QCOMPARE(results(1).at(1).HashValue, QString("00000000"));
    QCOMPARE(results(1).at(2).HashValue, QString("D41D8CD98F00B204E9800998ECF8427E"));
    QCOMPARE(results(1).at(7).HashValue, QString("417B878EAF7D8CA82414E6E4C4A95149"));
    QVERIFY(results(2).isEmpty());
    QVERIFY(!byIndex.value(2).at(2).toString().isEmpty());
    QCOMPARE(results(3).at(2).HashValue, results(0).at(2).HashValue);
    QVERIFY(progress.contains(QVariantList{1, 100}));
}

void tst_HashThread::bigFileAcrossChunksAndProgress()
{
    QTemporaryDir dir;
    QByteArray data(3 * int(HashChunkSize) + 17, 'q');
    const QString path = writeFile(dir, "big", data);
    THashSelection sel{};
    sel[std::size_t(THashAlgo::SHA256)] = true;
    sel[std::size_t(THashAlgo::Whirlpool)] = true;
    QString error;
    QList<qint64> positions;
    const auto results = hashFile(path, sel, &error, nullptr, [&](qint64 pos, qint64 size) {
        QCOMPARE(size, qint64(data.size()));
        positions << pos;
    });
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).HashValue, hashHex(THashAlgo::SHA256, data));
    QCOMPARE(results.at(1).HashValue, hashHex(THashAlgo::Whirlpool, data));
    QCOMPARE(positions.size(), 4);
    QCOMPARE(positions.last(), qint64(data.size()));
    QCOMPARE(percentDone(0, 0), 100);
    QCOMPARE(percentDone(5, 10), 50);
}

void tst_HashThread::cancelStopsBeforeFurtherFiles()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a", QByteArray(1 << 20, 'x'));
    THashThread worker;
    worker.Selected[std::size_t(THashAlgo::Haval256)] = true;
    worker.countSelected();
    for (int i = 0; i < 200; ++i)
        worker.Files << path;
    QSignalSpy done(&worker, &THashThread::fileHashed);
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 1, 20000);
    worker.cancel();
    QVERIFY(worker.wait(10000));
    QVERIFY(done.size() < 200);
}

// Files hashed side by side on all cores each get the digests of their own bytes, small files
// and one big enough to share its digests among threads too.
void tst_HashThread::manyFilesAtOnceGiveEachItsOwnDigests()
{
    QTemporaryDir dir;
    THashThread worker;
    for (THashAlgo algo : {THashAlgo::CRC32, THashAlgo::MD5, THashAlgo::SHA256, THashAlgo::Tiger})
        worker.Selected[std::size_t(algo)] = true;
    worker.countSelected();
    for (int i = 0; i < 60; ++i)
        worker.Files << writeFile(dir, QStringLiteral("f%1").arg(i), QByteArray(1000 + i * 997, char('a' + i % 26)));
    worker.Files << writeFile(dir, "big", QByteArray(int(ParallelDigestsFrom) + 5, 'z'));
    QSignalSpy done(&worker, &THashThread::fileHashed);
    worker.start();
    QVERIFY(worker.wait(60000));
    QCOMPARE(done.size(), worker.Files.size());
    for (const QVariantList &signal : std::as_const(done)) {
        const int index = signal.at(0).toInt();
        QString error;
        const THashResultArray alone = hashFile(worker.Files.at(index), worker.Selected, &error);
        QVERIFY(error.isEmpty());
        const THashResultArray together = signal.at(1).value<THashResultArray>();
        QCOMPARE(together.size(), alone.size());
        for (qsizetype k = 0; k < alone.size(); ++k)
            QCOMPARE(together.at(k).HashValue, alone.at(k).HashValue);
    }
}

QTEST_GUILESS_MAIN(tst_HashThread)
#include "tst_HashThread.moc"
