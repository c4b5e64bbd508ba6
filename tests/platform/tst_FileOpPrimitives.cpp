// SPDX-License-Identifier: GPL-3.0-or-later
// Calls under the file operations on a real temporary folder: whole-file writes through a part
// file and entry metadata, on names that are not UTF-8.
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"
#include "tests/NameBytes.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace qb;
using namespace qb::fileprim;

class tst_FileOpPrimitives : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_root;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = QFile::encodeName(m_dir.path()) + "/caf\xe9";
        QVERIFY(::mkdir(m_root.constData(), 0755) == 0);
    }

    void cleanupTestCase() { QVERIFY(removeTree(fileNameFromBytes(m_root))); }

    // A new file is made, a replaced one keeps its mode, and no part file stays behind.
    void wholeFileWrites()
    {
        const QByteArray name = "img\xff.qoi";
        const QString path = fileNameFromBytes(m_root + '/' + name);
        QCOMPARE(writeWholeFile(path, "first"), 0);
        QCOMPARE(qbtest::rawTree(m_root), (QMap<QByteArray, QByteArray>{{name, "first"}}));
        QVERIFY(::chmod((m_root + '/' + name).constData(), 0640) == 0);
        QCOMPARE(writeWholeFile(path, "second"), 0);
        QCOMPARE(qbtest::rawTree(m_root), (QMap<QByteArray, QByteArray>{{name, "second"}}));
        QCOMPARE(readMetadata(path).mode, 0640u);
        QCOMPARE(writeWholeFile(fileNameFromBytes(m_root + "/missing\xfe/x"), "x"), ENOENT);
        QCOMPARE(qbtest::rawTree(m_root), (QMap<QByteArray, QByteArray>{{name, "second"}}));
        QVERIFY(::unlink((m_root + '/' + name).constData()) == 0);
    }

    // A rewritten archive takes its old one's place only if the name still holds the file that was
    // read: another program's file put there after the last look is kept, and ours goes.
    void replacementKeepsAnotherProgramsFile_data()
    {
        QTest::addColumn<bool>("replacedMeanwhile");
        QTest::newRow("the file read is still there") << false;
        QTest::newRow("another program renamed its file onto the name") << true;
    }
    void replacementKeepsAnotherProgramsFile()
    {
        QFETCH(bool, replacedMeanwhile);
        const QByteArray name = "arch\xff.zip";
        const QString archive = fileNameFromBytes(m_root + '/' + name);
        const QString ours = fileNameFromBytes(m_root + "/.new");
        QCOMPARE(writeWholeFile(archive, "as read"), 0);
        const QByteArray read = fileIdentity(archive);
        QCOMPARE(writeWholeFile(ours, "ours"), 0);
        if (replacedMeanwhile) {
            const QString theirs = fileNameFromBytes(m_root + "/theirs");
            QCOMPARE(writeWholeFile(theirs, "theirs"), 0);
            QCOMPARE(renameReplace(theirs, archive), 0);
        }
        QCOMPARE(replaceIfStill(ours, archive, read), replacedMeanwhile ? ESTALE : 0);
        QCOMPARE(qbtest::rawTree(m_root),
                 (QMap<QByteArray, QByteArray>{{name, replacedMeanwhile ? "theirs" : "ours"}}));
        QVERIFY(::unlink((m_root + '/' + name).constData()) == 0);
    }

    // A save that cannot reach the disk whole (a full volume, a file-size limit) fails with the
    // system's reason, leaves the old file as it was and no part file beside it.
    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("fullVolume");
        QTest::newRow("full volume") << true;
        QTest::newRow("file-size limit") << false;
    }

    void failedSaveKeepsTheOldFile()
    {
        QFETCH(bool, fullVolume);
        const QString folder = m_dir.filePath(QStringLiteral("save-%1").arg(QTest::currentDataTag()));
        qbtest::FullVolume volume(folder);
        if (fullVolume && !volume.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        const QString path = folder + "/kept.ini";
        QVERIFY(saveWholeFile(path, "old content\n", nullptr));
        const QStringList before = qbtest::entriesOf(folder);
        // Under 16 KiB: what a buffered writer would hold back until its end.
        const QByteArray content(8000, 'n');
        QString why;
        if (fullVolume) {
            QVERIFY(volume.fill());
            QVERIFY(!saveWholeFile(path, content, &why));
            QCOMPARE(why, qbtest::FullVolume::reason());
        } else {
            qbtest::FileSizeLimit limit(4096);
            QVERIFY(!saveWholeFile(path, content, &why));
            QCOMPARE(why, qbtest::FileSizeLimit::reason());
        }
        QCOMPARE(qbtest::readFile(path), QByteArray("old content\n"));
        QStringList expected = fullVolume ? before + QStringList{".filler"} : before;
        expected.sort();
        QCOMPARE(qbtest::entriesOf(folder), expected);
        volume.clear();
        QVERIFY2(saveWholeFile(path, content, &why), qPrintable(why));
        QCOMPARE(qbtest::readFile(path), content);
    }

    // A long write counted with the room watch stops before the volume is full: its reserve stays
    // free, every write it let through succeeded, and once stopped it refuses every later one. A
    // volume already full (which tells no free block) stops it at the write's own failure.
    void roomWatchStopsBeforeTheVolumeIsFull()
    {
        const QString folder = m_dir.filePath(QStringLiteral("room"));
        qbtest::FullVolume volume(folder, "size=4m");
        if (!volume.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        const QByteArray path = QFile::encodeName(folder) + "/long.bin";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        RoomWatch watch;
        const QByteArray chunk(192 * 1024, 'd');
        qint64 written = 0;
        int refused = 0;
        while (!refused && written < (8 << 20)) {
            refused = watch.take(fd, chunk.size());
            if (!refused) {
                QCOMPARE(::write(fd, chunk.constData(), size_t(chunk.size())), ssize_t(chunk.size()));
                written += chunk.size();
            }
        }
        QCOMPARE(refused, ENOSPC);
        QVERIFY(watch.stopped());
        QCOMPARE(watch.taken(), written);
        struct statvfs fs;
        QVERIFY(::fstatvfs(fd, &fs) == 0);
        const qint64 free = qint64(fs.f_bfree) * qint64(fs.f_frsize);
        QVERIFY2(free >= RoomWatch::reserveOf(qint64(fs.f_blocks) * qint64(fs.f_frsize)), qPrintable(QString::number(free)));
        QVERIFY2(free < 2 * chunk.size() + RoomWatch::reserveOf(4 << 20), qPrintable(QString::number(free)));
        QCOMPARE(watch.freeWhenStopped(), free);
        QCOMPARE(watch.take(fd, 1), ENOSPC);
        ::close(fd);
        QVERIFY(::unlink(path.constData()) == 0);

        QVERIFY(volume.fill());
        const int full = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(full >= 0);
        RoomWatch onFull;
        QCOMPARE(onFull.take(full, chunk.size()), 0);
        QVERIFY(::write(full, chunk.constData(), size_t(chunk.size())) < 0);
        onFull.failed(full, errno);
        QVERIFY(onFull.stopped());
        QCOMPARE(onFull.error(), ENOSPC);
        QCOMPARE(onFull.freeWhenStopped(), qint64(0));
        ::close(full);
    }

    // A save through a link replaces the file it leads to; the link stays a link.
    void saveThroughALink()
    {
        const QByteArray target = m_root + "/linked.ini", link = m_root + "/link.ini";
        QCOMPARE(writeWholeFile(fileNameFromBytes(target), "first"), 0);
        QVERIFY(::symlink("linked.ini", link.constData()) == 0);
        QCOMPARE(writeWholeFile(fileNameFromBytes(link), "second"), 0);
        QCOMPARE(qbtest::rawTree(m_root),
                 (QMap<QByteArray, QByteArray>{{"link.ini", "<link>linked.ini"}, {"linked.ini", "second"}}));
        QVERIFY(::unlink(link.constData()) == 0 && ::unlink(target.constData()) == 0);
    }

    // Metadata read from one entry and given to another, also after the first is gone.
    void metadataOutlivesItsEntry()
    {
        const QString from = fileNameFromBytes(m_root + "/from\xe9"), to = fileNameFromBytes(m_root + "/to\xe9");
        QCOMPARE(makeFolders(from), MakeFolderResult::Created);
        QCOMPARE(makeFolders(to), MakeFolderResult::Created);
        const QByteArray f = fileNameToBytes(from);
        QVERIFY(::chmod(f.constData(), 0751) == 0);
        const struct timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
        QVERIFY(::utimensat(AT_FDCWD, f.constData(), times, 0) == 0);
        const EntryMetadata md = readMetadata(from);
        QVERIFY(md.valid);
        QCOMPARE(removeFolder(from), 0);
        QVERIFY(!readMetadata(from).valid);
        QCOMPARE(applyMetadata(to, md), 0);
        struct stat st;
        QVERIFY(::stat(fileNameToBytes(to).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, 0751u);
        QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1200000000));
        QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(7));
        QCOMPARE(removeFolder(to), 0);
    }
};

QTEST_GUILESS_MAIN(tst_FileOpPrimitives)
#include "tst_FileOpPrimitives.moc"
