// SPDX-License-Identifier: GPL-3.0-or-later
// A confirmation of an archive operation answered Yes with "Apply my choice to following similar
// questions" ticked goes on as Yes does.
#include "models/uNonWinFS.h"
#include "models/sevenzip.h"
#include "tests/TestFiles.h"
#include "tests/models/ArchiveBackEnd.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tst_ArchiveConfirmations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QCOMPARE(qbtest::runArchiveThreadOn(user, arc, opRenameItems, {"a.txt"}, "b.txt"), renamed);
        QCOMPARE(user.keys(), QStringList{QStringLiteral("msgConfirmation")});
        TArcSevenZipNonWinFS after;
        after.OpenNonWinFS(arc);
        QCOMPARE(qbtest::recordPaths(after).contains("a.txt"), !renamed);
    }
};

QTEST_MAIN(tst_ArchiveConfirmations)
#include "tst_ArchiveConfirmations.moc"
