// SPDX-License-Identifier: GPL-3.0-or-later
// A program whose network module is missing: every feature that goes on line says why and ends
// its request, nothing crashes. The test runs a copy of itself from a folder that has the other
// modules but not that one.
#include "app/RSSReader.h"
#include "app/uFrmAutoUpdater.h"
#include "common/DialogRunner.h"
#include "common/NetworkModule.h"
#include "common/QuillbarrowSetting.h"
#include "frmDiff/clsVirusTotal.h"
#include "frmDiff/uFormHashes.h"
#include "models/FTP.h"
#include "platform/IniDocument.h"
#include "tests/frmDiff/ScriptedMessageBoxes.h"
#include "viewer/StaticMapRequester.h"
#include "tests/app/MainWindowFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qb;

class tst_NetworkModuleMissing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static TFTPSettings ftpSettings()
    {
        TFTPSettings s;
        s.TargetHost = QStringLiteral("127.0.0.1");
        s.UserName = QStringLiteral("anonymous");
        s.Password = QStringLiteral("x");
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY(!networkModule(&why));
        QVERIFY2(why.contains(u"libqb_network.so is not installed"_qs), qPrintable(why));
        QVERIFY(!networkSupportsTls());
        QVERIFY(!createHttpAccess(this));
        QVERIFY(networkModuleMissingText(why).contains(why));
    }

    void ftpClientFailsWithTheReason()
    {
        TQBFTPSend ftp(ftpSettings());
        QVERIFY(!ftp.login());
        QVERIFY2(ftp.resultString().contains(u"network module"_qs), qPrintable(ftp.resultString()));
        QVERIFY(!ftp.isConnected());
        QCOMPARE(ftp.command("NOOP"), 0);
        QVERIFY(!ftp.list());
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QVERIFY(!ftp.RetrieveFileStream(sink, "a"));
        QVERIFY(!ftp.retrieveFile("a", m_dir.filePath(u"a"_qs), false));
        QVERIFY(!QFile::exists(m_dir.filePath(u"a"_qs)));
        QVERIFY(m_dir.isValid() && QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!ftp.logout());
    }

    void ftpConnectionTellsTheUser()
    {
        TFTPInArchive archive;
        TFTPSettings s = ftpSettings();
        QStringList log;
        try {
            archive.OpenFTP(s, &log);
            QFAIL("the connection opened without the network module");
        } catch (const EFTPError &e) {
            QVERIFY2(e.message().contains(u"network module"_qs), qPrintable(e.message()));
        }
    }

    void virusTotalEndsItsRequests()
    {
        TVirusTotal lookup(u"http://127.0.0.1:9"_qs);
        lookup.AddHashResource(u"d41d8cd98f00b204e9800998ecf8427e"_qs);
        QSignalSpy looked(&lookup, &TVirusTotal::reportFinished);
        lookup.Execute();
        QVERIFY(looked.wait(5000));
        QCOMPARE(looked.first().at(0).toBool(), false);
        QCOMPARE(lookup.VirusTotalResponse.VTResponseCode, 0);

        const QString file = m_dir.filePath(u"sample"_qs);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        f.close();
        TVirusTotal upload(u"http://127.0.0.1:9"_qs);
        QSignalSpy submitted(&upload, &TVirusTotal::submitFinished);
        upload.SubmitFile(file);
        QVERIFY(submitted.wait(5000));
        QCOMPARE(submitted.first().at(0).toInt(), 0);
    }

    // The hash tool's lookup, started when the digests are done, tells the user instead.
    void hashToolLookupTellsTheUser()
    {
        const QString file = m_dir.filePath(u"abc.txt"_qs);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("abc") == 3);
        f.close();
        const QString iniPath = m_dir.filePath(u"hashes.ini"_qs);
        IniDocument ini(iniPath);
        ini.writeString(u"HashTool"_qs, u"VirusTotalURL"_qs, u"http://127.0.0.1:9"_qs);
        ini.writeBool(u"HashTool"_qs, u"VirusTotal"_qs, true);
        QVERIFY(ini.save());
        TformHashes w(iniPath);
        w.AskApiKey = [](const QString &, bool) { return std::optional<QString>(QString(64, u'b')); };
        w.AddFile(file);
        ScriptedMessageBoxes boxes;
        QSignalSpy computed(&w, &TformHashes::computationFinished);
        w.ComputeHashes();
        QVERIFY(computed.wait(10000));
        // (A box about the key kept in memory may come first: there is no keyring here.)
        QTRY_VERIFY2_WITH_TIMEOUT(boxes.messages.join(u'\n').contains(u"network module"_qs),
                                  qPrintable(boxes.messages.join(u'\n')), 5000);
        QVERIFY(!w.bVirusTotalFetched);
    }

    void mapFailsWithTheReason()
    {
        StaticMapRequest request;
        request.MapURL = u"http://127.0.0.1:9/t.png"_qs;
        auto *requester = new TStaticMapRequester(request, u"/p.jpg"_qs, nullptr);
        QSignalSpy failed(requester, &TStaticMapRequester::mapFailed);
        requester->start();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(1).toString(), u"no network module"_qs);
    }

    void newsFetchEnds()
    {
        TRSSFeedFetcher *feed = TRSSFeedFetcher::RSSFetchInstance(u"http://127.0.0.1:9/feed/"_qs);
        QSignalSpy ended(feed, &TRSSFeedFetcher::fetchEnded);
        feed->StartFetch();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(ended.first().at(0).toBool(), false);
        QVERIFY(!feed->IsFetchCompleted());
    }

    // Started on a server address: the user is told that the network module is missing, and the
    // pane no longer says that it waits for the server (its password never shown).
    void serverAddressAtStartTellsTheUser()
    {
        QTemporaryDir settings;
        qbtest::useTemporarySettings(settings);
        qbtest::writeOfflineSettings(IniFilePath);
        QStringList boxes;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                boxes << box->text();
            return pressDialogButton(d, u"btnOK"_qs);
        });
        TfrmMainGui w(nullptr, ParseCommandLinePaths({u"qb"_qs, u"-QBRight"_qs, u"ftp://joe:pw5ecret@127.0.0.1:9/"_qs}));
        w.resize(1000, 700);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 30000);
        QVERIFY2(boxes.first().contains(u"network module"_qs), qPrintable(boxes.first()));
        QLabel *status = w.Frame22->stbLbl0;
        QTRY_VERIFY2_WITH_TIMEOUT(status->text().contains(u"network module"_qs), qPrintable(status->text()), 20000);
        QVERIFY2(status->text().contains(u"ftp://joe@127.0.0.1:9"_qs), qPrintable(status->text()));
        QVERIFY(!status->text().contains(u"Waiting for"_qs));
        QVERIFY(!status->text().contains(u"pw5ecret"_qs));
    }

    void manualUpdateCheckTellsTheUser()
    {
        IniFileInUse = m_dir.filePath(u"Quillbarrow.ini"_qs);
        IniDocument ini(IniFileInUse);
        ini.writeString(u"AutoUpdate"_qs, u"QBWebSiteVersionInfo"_qs,
                        u"http://127.0.0.1:9/LastVersion.txt"_qs);
        QVERIFY(ini.save());
        QStringList messages;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                messages << box->text();
            return pressDialogButton(d, u"btnOK"_qs);
        });
        TUpdateChecker checker(true);
        QSignalSpy done(&checker, &TUpdateChecker::finished);
        checker.start();
        QVERIFY(done.count() == 1 || done.wait(5000));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(u"network module"_qs), qPrintable(messages.first()));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QB_TEST_COPY_WITHOUT_MODULES")) {
        tst_NetworkModuleMissing test;
        return QTest::qExec(&test, argc, argv);
    }
    // The modules are looked for beside the program.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tst_NetworkModuleMissing"));
    if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy) ||
        !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCritical("cannot copy the test program to %s", qPrintable(copy));
        return 1;
    }
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString &module : bin.entryList({QStringLiteral("libqb_*.so")}, QDir::Files))
        if (module != QLatin1String("libqb_network.so"))
            QFile::link(bin.filePath(module), dir.filePath(module));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_TEST_COPY_WITHOUT_MODULES"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(copy, QCoreApplication::arguments().mid(1));
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        qCritical("the copy did not end");
        return 1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

#include "tst_NetworkModuleMissing.moc"
