// SPDX-License-Identifier: GPL-3.0-or-later
// Several digests of one file at once (each on its own thread over one reading): the same
// results as the system's own tools, whatever the file's size against the chunks; a cancel ends
// every digest's thread.
#include "frmDiff/HashThread.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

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
    void cancelEndsEveryDigest();
};

void tst_HashSeveralAtOnce::sameAsTheStandardTools_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("one chunk exactly") << HashChunkSize;
    QTest::newRow("the ring of chunks wrapped twice, and a tail") << qint64(19 * 1024 * 1024 + 333);
}

void tst_HashSeveralAtOnce::sameAsTheStandardTools()
{
    QFETCH(qint64, size);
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
    THashSelection selected{};
    for (const auto &c : cases)
        selected[std::size_t(c.algo)] = true;
    QString error;
    qint64 lastPosition = -1;
    const auto results = hashFile(path, selected, &error, nullptr, [&](qint64 position, qint64) { lastPosition = position; });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(results.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(results.at(i).HashName, QString::fromLatin1(hashAlgoInfo(cases[i].algo).displayName));
        QCOMPARE(results.at(i).HashValue, toolDigest(QString::fromLatin1(cases[i].tool), path));
    }
    if (size > 0)
        QCOMPARE(lastPosition, size);
}

void tst_HashSeveralAtOnce::cancelEndsEveryDigest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(64 * 1024 * 1024));
    }
    THashSelection selected{};
    selected[std::size_t(THashAlgo::MD5)] = true;
    selected[std::size_t(THashAlgo::SHA512)] = true;
    std::atomic<bool> cancel{false};
    qint64 lastPosition = 0;
    hashFile(path, selected, nullptr, &cancel, [&](qint64 position, qint64) {
        lastPosition = position;
        if (position >= 3 * 1024 * 1024)
            cancel = true;
    });
    // Returned at all: every digest's thread saw the end; nothing was read after the cancel.
    QCOMPARE(lastPosition, qint64(3 * 1024 * 1024));
}

QTEST_GUILESS_MAIN(tst_HashSeveralAtOnce)
#include "tst_HashSeveralAtOnce.moc"
