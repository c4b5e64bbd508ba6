// SPDX-License-Identifier: GPL-3.0-or-later
// The real program asked to end (SIGTERM) while a pane lists a server folder that never ends:
// while the lines come, and once the listing was cut at its bound and shown (a million and a half
// entries). It ends at once with its settings saved, whatever it had listed.
#include "tests/app/MainWindowFixture.h"
#include "tests/models/FtpTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace qb;
using namespace qbtest;

namespace
{

const QString Secret = QStringLiteral("end-Secr3t");

// Generous: the end takes a few hundred milliseconds at most, also on a loaded machine; the grace
// after which the process is ended by force is ten seconds.
constexpr qint64 EndBoundMs = 3000;


} // namespace

class tst_ProcessEndListing : public QObject
{
    Q_OBJECT

private slots:
    void endsAtOnceDuringAnEndlessListing_data()
    {
        QTest::addColumn<bool>("afterTheCut");
        QTest::newRow("while the lines come") << false;
        QTest::newRow("after the listing was cut and shown") << true;
    }

    void endsAtOnceDuringAnEndlessListing()
    {
        QFETCH(bool, afterTheCut);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString root = tmp.filePath(QStringLiteral("server"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/big")));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--endless-listing"), QStringLiteral("big")}));
        const QString home = tmp.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString ini = home + QStringLiteral("/config/Quillbarrow/Ini/Quillbarrow.ini");
        writeOfflineSettings(ini);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
        const QString address = QStringLiteral("ftp://joe:%1@127.0.0.1:%2/big").arg(Secret).arg(server.port);
        child.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"),
                    {QStringLiteral("-QBLeft"), home, QStringLiteral("-QBRight"), address});
        QVERIFY(child.waitForStarted(20000));
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished(20000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("<- LIST"), 90000);
        if (afterTheCut) {
            // The client gives the transfer up at its bound (ABOR); the records are then made
            // and shown: the program holds the whole listing when it is asked to end.
            QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("<- ABOR"), 120000);
            QTest::qWait(10000);
        } else {
            QTest::qWait(1000);
            if (server.log().contains("<- ABOR"))
                QSKIP("the listing reached its bound within a second: nothing came any more");
        }
        QElapsedTimer end;
        end.start();
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY2(child.waitForFinished(60000), "the process did not end");
        const qint64 took = end.elapsed();
        stop.dismiss();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(took < EndBoundMs, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));
        // The listing under way was given up on the server too.
        QVERIFY2(server.log().contains("<- ABOR"), server.log().right(600).constData());
        // The settings were saved whole: the panes' settings stand beside the ones written here.
        const IniDocument saved(ini);
        QVERIFY(saved.sectionExists(QStringLiteral("RightPane")));
        QVERIFY(saved.sectionExists(QStringLiteral("LeftPane")));
    }
};

QTEST_GUILESS_MAIN(tst_ProcessEndListing)
#include "tst_ProcessEndListing.moc"
