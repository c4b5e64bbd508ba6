// SPDX-License-Identifier: GPL-3.0-or-later
// An action on items waits for their paths to answer a look on a worker: it runs once they did,
// only the latest of an owner's actions runs, and nothing runs for an owner that has gone.
#include "common/WhenPathsAnswer.h"
#include "common/libShellExecute.h"

#include <QtTest>

#include <memory>

using namespace qb;

class tst_WhenPathsAnswer : public QObject
{
    Q_OBJECT

private:
    QStringList m_errors;

private Q_SLOTS:
    void init()
    {
        m_errors.clear();
        SetShowErrorDlgHandler([this](const QString &, const QString &text) { m_errors << text; });
    }
    void cleanup() { SetShowErrorDlgHandler({}); }

    void runsOnceThePathsAnswered_data()
    {
        QTest::addColumn<QStringList>("names"); // in the temporary folder; "" for the folder itself
        QTest::newRow("a file") << QStringList{QStringLiteral("a.txt")};
        QTest::newRow("a file and its folder") << QStringList{QStringLiteral("a.txt"), QString()};
        QTest::newRow("an item that went away") << QStringList{QStringLiteral("gone.txt")};
        QTest::newRow("nothing to look at") << QStringList{};
    }

    void runsOnceThePathsAnswered()
    {
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QStringList paths;
        for (const QString &name : names)
            paths << (name.isEmpty() ? dir.path() : dir.filePath(name));
        QObject owner;
        TLatestAnswer latest;
        int runs = 0;
        whenPathsAnswer(&owner, latest, paths, [&runs] { ++runs; });
        QCOMPARE(runs, 0); // never on the asking turn
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
        // The time limit passes: nothing more comes, nothing is reported.
        QTest::qWait(PathsAnswerTimeoutMs + 300);
        QCOMPARE(runs, 1);
        QCOMPARE(m_errors, QStringList());
    }

    // The user asked again before the first answer came: the first action does not run.
    void aNewerActionDropsTheOlder()
    {
        QTemporaryDir dir;
        QObject owner;
        TLatestAnswer latest;
        QStringList ran;
        whenPathsAnswer(&owner, latest, {dir.path()}, [&ran] { ran << QStringLiteral("first"); });
        whenPathsAnswer(&owner, latest, {dir.path()}, [&ran] { ran << QStringLiteral("second"); });
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList{QStringLiteral("second")}, 10000);
        QTest::qWait(PathsAnswerTimeoutMs + 300);
        QCOMPARE(ran, QStringList{QStringLiteral("second")});
        QCOMPARE(m_errors, QStringList());
    }

    // The window that asked has closed when the answer comes: nothing runs, nothing is told.
    void nothingRunsForAnOwnerThatWent()
    {
        QTemporaryDir dir;
        auto owner = std::make_unique<QObject>();
        TLatestAnswer latest;
        int runs = 0;
        whenPathsAnswer(owner.get(), latest, {dir.path()}, [&runs] { ++runs; });
        owner.reset();
        QTest::qWait(PathsAnswerTimeoutMs + 300);
        QCOMPARE(runs, 0);
        QCOMPARE(m_errors, QStringList());
    }
};

QTEST_MAIN(tst_WhenPathsAnswer)
#include "tst_WhenPathsAnswer.moc"
