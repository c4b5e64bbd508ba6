// SPDX-License-Identifier: GPL-3.0-or-later
// An extraction whose write fails (past the file-size limit) tells which file it was writing,
// from which entry of which archive, into which folder: in its error and at its end.
#include "models/uNonWinFS.h"
#include "models/sevenzip.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace qb;

// Packs three files with the 7z command, unpacks them through TTrdNonFS under a file-size limit
// that one of them exceeds, and checks what the user is told. The archive is made first, by a
// separate process and without the limit; the extraction then runs on the test's own thread,
// because Execute is called directly. The same four facts are looked for twice: in the last
// question put to the scripted user and in the final progress snapshot.
class tst_ExtractionWriteFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSKIP in initTestCase skips the tests of the whole class, so a machine without the
        // engine reports no failure.
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
    }

    void aFailedWriteNamesFileArchiveAndDestination_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("tar") << "tar";
        QTest::newRow("7z") << "7z";
    }

    void aFailedWriteNamesFileArchiveAndDestination()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath("src/a.txt"), "small");
        qbtest::writeFile(dir.filePath("src/b.bin"), QByteArray(256 * 1024, 'b'));
        qbtest::writeFile(dir.filePath("src/c.txt"), "small too");
        const QString arc = dir.filePath("files." + format);
        QProcess pack;
        pack.setWorkingDirectory(dir.filePath("src"));
        pack.start("7z", {"a", "-bd", "-t" + format, arc, "a.txt", "b.bin", "c.txt"});
        QVERIFY(pack.waitForFinished(60000) && pack.exitCode() == 0);
        const QString out = dir.filePath("out");
        QDir().mkpath(out);

        qbtest::ScriptedUser user;
        TTrdNonFS thread(false);
        thread.setAnswerer(&user);
        thread.Operation = opExtract;
        thread.adstFullPath = out;
        thread.aContainerPath = arc;
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(arc);
        thread.NonWinFSObject = std::move(fs);
        {
            // 64 KiB lies between the file sizes: b.bin has 256 KiB and must fail, while the few
            // bytes of a.txt and c.txt fit. The block ends the guard before the checks run.
            qbtest::FileSizeLimit limit(64 * 1024);
            thread.Execute();
        }
        QVERIFY(thread.LastOperOnError);
        QVERIFY(!QFileInfo::exists(out + "/b.bin"));
        // The expected reason comes from the system's own text for EFBIG, so the check follows the
        // wording of the machine it runs on.
        const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
        QVERIFY(!user.asked.isEmpty());
        const QString told = user.asked.last().text;
        const auto namesAll = [&](const QString &text) {
            return text.contains(out + "/b.bin") && text.contains(QLatin1String("b.bin of the archive ") + arc)
                   && text.contains(QLatin1String("extracted into ") + out) && text.contains(reason);
        };
        QVERIFY2(namesAll(told), qPrintable(told));
        const TOperationProgress end = thread.control()->snapshot();
        QVERIFY2(namesAll(end.LastProblem), qPrintable(end.LastProblem));
        QVERIFY2(end.NotDoneItems.contains(QLatin1String("b.bin - ") + reason), qPrintable(end.NotDoneItems.join(u'|')));
    }
};

QTEST_MAIN(tst_ExtractionWriteFailures)
#include "tst_ExtractionWriteFailures.moc"
