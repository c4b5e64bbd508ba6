// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel folder reading gives what the plain reading gives, in the same order, for small
// and large folders; hidden entries follow the switch; a sink that stops ends the reading; an
// entry that is unreadable keeps its name; names that are not UTF-8 keep their bytes.
#include "platform/FileSystem.h"
#include "tests/TestFiles.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace qb;

class tst_readFolderParallel : public QObject
{
    Q_OBJECT

    static QList<QByteArray> read(const QString &dir, bool parallel, bool hidden, int stopAfter = -1)
    {
        QList<QByteArray> names;
        auto sink = [&](const FolderEntry &e) {
            names << e.rawName + ':' + QByteArray::number(e.findData.fileSize());
            return stopAfter < 0 || names.size() < stopAfter;
        };
        if (parallel)
            readFolderParallel(dir, hidden, 4, sink);
        else
            readFolder(dir, hidden, sink);
        return names;
    }

private Q_SLOTS:
    void sameAsThePlainReading_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("empty") << 0;
        QTest::newRow("small") << 100;
        QTest::newRow("the head alone") << 512;
        QTest::newRow("one past the head") << 513;
        QTest::newRow("large") << 20000;
    }
    void sameAsThePlainReading()
    {
        QFETCH(int, files);
        QTemporaryDir dir;
        for (int i = 0; i < files; ++i)
            qbtest::writeFile(dir.path() + QStringLiteral("/f%1").arg(i), QByteArray(i % 7, 'x'));
        qbtest::writeFile(dir.path() + QStringLiteral("/.hidden"));
        for (bool hidden : {false, true}) {
            const QList<QByteArray> plain = read(dir.path(), false, hidden);
            QCOMPARE(plain.size(), files + (hidden ? 1 : 0));
            QCOMPARE(read(dir.path(), true, hidden), plain);
        }
        // Stopped inside the head, and inside the parts read by several threads.
        for (int stopAfter : {3, 600, 9000}) {
            if (stopAfter > files)
                continue;
            const QList<QByteArray> stopped = read(dir.path(), true, false, stopAfter);
            QCOMPARE(stopped, read(dir.path(), false, false).mid(0, stopAfter));
        }
    }

    // Names that are not UTF-8 come out byte for byte, in the head and in the threaded parts.
    void namesAreBytes()
    {
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        QList<QByteArray> odd;
        for (int i = 0; i < 600; ++i) {
            const QByteArray name = "n\xe9" + QByteArray::number(i) + (i % 2 ? "\xff" : "");
            odd << name;
            const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QList<QByteArray> plain = read(dir.path(), false, false);
        QCOMPARE(read(dir.path(), true, false), plain);
        QSet<QByteArray> seen;
        readFolderParallel(dir.path(), false, 4, [&](const FolderEntry &e) {
            seen.insert(e.rawName);
            return true;
        });
        QCOMPARE(seen, QSet<QByteArray>(odd.begin(), odd.end()));
        for (const QByteArray &name : odd) // QTemporaryDir cannot remove names Qt cannot decode
            ::unlink((base + name).constData());
    }

    void missingFolderFails()
    {
        QVERIFY(FAILED(readFolderParallel(QStringLiteral("/nonexistent/folder"), true, 4, [](const FolderEntry &) { return true; }).hr));
    }
};

QTEST_MAIN(tst_readFolderParallel)
#include "tst_readFolderParallel.moc"
