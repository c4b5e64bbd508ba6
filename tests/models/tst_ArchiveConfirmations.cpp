// SPDX-License-Identifier: GPL-3.0-or-later
// A confirmation of an archive operation answered Yes with "Apply my choice to following similar
// questions" ticked goes on as Yes does.
#include "models/uNonWinFS.h"
#include "models/sevenzip.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

// Runs real archive operations with scripted answers instead of a user, then checks both what was
// asked and what ended up on disk. Each test packs small files with an external tool in a
// temporary folder, hands the archive to the operation thread together with a ScriptedUser, and
// compares the outcome with the row its _data function supplied. One test renames an entry onto a
// name already taken; the other extracts a tar that holds the same name twice.
class tst_ArchiveConfirmations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip raised here skips the whole class, so no test runs without the engine.
    void initTestCase()
    {
        if (!QFile::exists(sevenzip::defaultEnginePath()))
            QSKIP("the 7-Zip engine is not installed");
    }

    void aRenameOverAnEntryTakesYesForAll_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("yes") << int(dmmrYes) << true;
        QTest::newRow("yes, for all") << int(dmmrYesToAll) << true;
        QTest::newRow("no") << int(dmmrNo) << false;
        QTest::newRow("no, for all") << int(dmmrNoToAll) << false;
    }

    void aRenameOverAnEntryTakesYesForAll()
    {
        QFETCH(int, answer);
        QFETCH(bool, renamed);
        QTemporaryDir dir;
        qbtest::writeFile(dir.filePath("src/a.txt"), "alpha");
        qbtest::writeFile(dir.filePath("src/b.txt"), "beta");
        const QString arc = dir.filePath("two.zip");
        QProcess pack;
        pack.setWorkingDirectory(dir.filePath("src"));
        pack.start("7z", {"a", "-bd", arc, "a.txt", "b.txt"});
        QVERIFY(pack.waitForFinished(60000) && pack.exitCode() == 0);

        qbtest::ScriptedUser user;
        user.answers = {{TDlgMessModalResult(answer), {}}};
        // b.txt is already in the archive, so renaming a.txt to it raises the question. A refusal
        // makes the run return false, which is why one column serves as both result and
        // expectation.
        QCOMPARE(qbtest::runArchiveThreadOn(user, arc, opRenameItems, {"a.txt"}, "b.txt"), renamed);
        QCOMPARE(user.keys(), QStringList{QStringLiteral("msgConfirmation")});
        // A fresh object reads the archive back from disk, so the check doesn't rest on what the
        // thread held in memory.
        TArcSevenZipNonWinFS after;
        after.OpenNonWinFS(arc);
        QCOMPARE(qbtest::recordPaths(after).contains("a.txt"), !renamed);
    }

    // A tar holding two members of one name (the second appended with tar -r) comes out as tar
    // gives it: the later member is the newer version and replaces the earlier without a
    // question, a link member too; only a file there before the extraction is asked about.
    void aTarsLaterMemberReplacesTheEarlier_data()
    {
        QTest::addColumn<bool>("earlierIsLink");
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("into an empty folder") << false << false;
        QTest::newRow("a link member, then the file") << true << false;
        QTest::newRow("over an old file") << false << true;
    }

    void aTarsLaterMemberReplacesTheEarlier()
    {
        QFETCH(bool, earlierIsLink);
        QFETCH(bool, oldFile);
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        qbtest::writeFile(src + "/target.txt", "target");
        // Only f.txt is packed, so in the link row the first member points to a target.txt that
        // the output folder lacks.
        if (earlierIsLink)
            QVERIFY(QFile::link("target.txt", src + "/f.txt"));
        else
            qbtest::writeFile(src + "/f.txt", "earlier");
        const auto tar = [&src](const QString &mode) {
            QProcess p;
            p.setWorkingDirectory(src);
            p.start("tar", {mode, "../two.tar", "f.txt"});
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        QVERIFY(tar("-cf"));
        // Without this removal the write below would follow the link into target.txt, and the
        // appended member would be a link again.
        QVERIFY(QFile::remove(src + "/f.txt"));
        qbtest::writeFile(src + "/f.txt", "the later version");
        QVERIFY(tar("-rf"));
        const QString out = dir.filePath("out");
        if (oldFile)
            qbtest::writeFile(out + "/f.txt", "there before");
        QDir().mkpath(out);
        qbtest::ScriptedUser user;
        // Yes is ready in every row; the count of questions below shows whether it was needed.
        user.answers = {{dmmrYes, {}}};
        QVERIFY(qbtest::runArchiveThreadOn(user, dir.filePath("two.tar"), opExtract, {}, out));
        QCOMPARE(user.asked.size(), oldFile ? 1 : 0);
        // Reading follows links, so the content check alone could not tell a link from a regular
        // file.
        QVERIFY(!QFileInfo(out + "/f.txt").isSymLink());
        QCOMPARE(qbtest::readFile(out + "/f.txt"), QByteArray("the later version"));
        QProcess bsdtar;
        QDir().mkpath(dir.filePath("ref"));
        bsdtar.start("bsdtar", {"-xf", dir.filePath("two.tar"), "-C", dir.filePath("ref")});
        QVERIFY(bsdtar.waitForFinished(60000) && bsdtar.exitCode() == 0);
        QCOMPARE(qbtest::readFile(dir.filePath("ref/f.txt")), QByteArray("the later version"));
    }
};

QTEST_MAIN(tst_ArchiveConfirmations)
#include "tst_ArchiveConfirmations.moc"
