// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window and the viewer open beside the panes: the disk properties of a pane's
// volume, the scheduled update check and the news feed against a server on 127.0.0.1, and the
// viewer's "Preferences" on the Viewers page alone.
#include "app/ProgramEntry.h"
#include "app/QBOptionsUnit.h"
#include "app/frmDiskInfos.h"
#include "app/frmMain.h"
#include "app/frmMainMenus.h"
#include "app/uFrmAutoUpdater.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "platform/FileSystem.h"
#include "platform/IniDocument.h"
#include "viewer/frmViewer.h"

#include "../MappedFiles.h"
#include "../frmDiff/ScriptedHttpServer.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace qb;

namespace {

bool settle(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!c.IsResolving() && !c.ModelInUseForThisFS()->IsOpening())
            return true;
    }
    return false;
}

QByteArray feedOf(int items)
{
    QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>";
    for (int i = 0; i < items; ++i)
        xml += "<item><title>Post " + QByteArray::number(i) + "</title><link>https://example.org/" +
               QByteArray::number(i) + "</link><pubDate>Sun, 13 Dec 2026</pubDate></item>";
    return xml + "</channel></rss>";
}

QByteArray requestLine(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n"));
}

} // namespace

class tst_frmMainServices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    ScriptedHttpServer m_server;

    // The settings a window starts from: the update schedule and the feed switch, with every
    // address of the project on the loopback server (a closed port for the ones not served).
    void writeSettings(int frequency, const QDateTime &lastChecked, bool newsFeed)
    {
        QFile::remove(IniFilePath);
        IniDocument ini(IniFilePath);
        ini.writeInteger("AutoUpdate", "Frequency", frequency);
        ini.writeString("AutoUpdate", "LastChecked", DateTimeToIniText(lastChecked));
        ini.writeBool("AutoUpdate", "GetNewsRSS", newsFeed);
        ini.writeString("AutoUpdate", "QBWebSiteVersionInfo", m_server.url() + "/version.txt");
        ini.writeString("AutoUpdate", "QBWebSiteFeed", m_server.url() + "/feed.xml");
        for (const char *key : {"QBWebSiteChangeLog", "QBWebSiteDownload"})
            ini.writeString("AutoUpdate", key, "http://127.0.0.1:9/");
        QVERIFY(ini.save());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.filePath("data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.filePath("run")));
        QDir().mkpath(m_tmp.filePath("data"));
        QDir().mkpath(m_tmp.filePath("run"));
        QFile::setPermissions(m_tmp.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
        ResetSettingsPaths();
        InitSettingsPaths();
        InitShellGlobals();
        TfrmMainGui::FirstSlowTurnDelayMs() = 1500;
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }

    void init()
    {
        m_server.answers.clear();
        m_server.requests.clear();
        writeSettings(3, QDateTime::currentDateTime().addDays(-1), false);
    }

    // The dialog opens on the volume that holds the pane's folder; a folder inside an archive
    // counts as the archive's; FTP servers and virtual folders open nothing.
    void diskPropertiesOfThePanesFolder_data()
    {
        QTest::addColumn<QString>("paneFolder");
        QTest::addColumn<QString>("volumeOf"); // empty: no dialog
        const QString archive = m_tmp.filePath("a.zip");
        QTest::newRow("folder") << m_tmp.path() << m_tmp.path();
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("inside an archive") << archive + "/docs/old" << archive;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/pub") << QString();
        QTest::newRow("computer") << QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}") << QString();
    }
    void diskPropertiesOfThePanesFolder()
    {
        QFETCH(QString, paneFolder);
        QFETCH(QString, volumeOf);
        QFile zip(m_tmp.filePath("a.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.close();
        QStringList opened;
        ScopedModalDialogRunner runner([&opened](QDialog &d) {
            if (auto *disk = qobject_cast<TDiskInfos *>(&d))
                opened << disk->DiskToAnalyse;
            return int(QDialog::Rejected);
        });
        TfrmMainGui w;
        w.Frame21->FPath = paneFolder;
        w.ShowDiskProperties(w.Frame21);
        // The volume is read on a worker before the dialog opens.
        const QStringList expected = volumeOf.isEmpty() ? QStringList() : QStringList{mountPointOf(volumeOf)};
        if (!expected.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(opened, expected, 10000);
        QTest::qWait(100);
        QCOMPARE(opened, expected);
    }

    // The menu's action and the pane's gauge open it for the pane the user is in.
    void diskPropertiesFromActionAndGauge()
    {
        QStringList opened;
        int filledRows = 0;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            if (auto *disk = qobject_cast<TDiskInfos *>(&d)) {
                disk->show();
                opened << disk->DiskToAnalyse;
                filledRows += disk->Grid(1)->rowCount();
            }
            return int(QDialog::Rejected);
        });
        TfrmMainGui w;
        w.resize(900, 600);
        w.show();
        w.Frame22->ChangePath(m_tmp.path());
        QVERIFY(settle(w.Frame22));
        w.FrmLVFocused = w.Frame22;
        w.Action("ActDiskProperties")->trigger();
        QVERIFY(w.Frame22->OnQueryMoreDiskInfos);
        w.Frame22->OnQueryMoreDiskInfos(w.Frame22);
        const QString volume = mountPointOf(m_tmp.path());
        QTRY_COMPARE_WITH_TIMEOUT(opened, (QStringList{volume, volume}), 10000);
        QVERIFY(filledRows > 0); // filled for that volume
    }

    // A due check reads the version page as soon as the window runs and offers the newer
    // version; the date of the check is saved whatever the answer.
    void slowTurnOffersANewerVersion()
    {
        const QByteArray release = "release bytes";
        m_server.answers << ScriptedHttpServer::response(
            200, "mxVersion=999.1\nmxDownload=/QB-setup.bin\nmxSize=" + QByteArray::number(release.size()) +
                     "\nmxSHA256=" + QCryptographicHash::hash(release, QCryptographicHash::Sha256).toHex() + "\n");
        const QDateTime before = QDateTime::currentDateTime().addDays(-2);
        writeSettings(0, before, false);
        QString offered;
        ScopedModalDialogRunner runner([&offered](QDialog &d) {
            if (auto *update = qobject_cast<TfrmAutoUpdate *>(&d)) {
                offered = update->findChild<QLabel *>("lblVersionTo")->text();
                return pressDialogButton(d, "btnPostpone");
            }
            return int(QDialog::Rejected);
        });
        TfrmMainGui w;
        QTRY_COMPARE_WITH_TIMEOUT(offered, QStringLiteral("999.1"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!UpdateCheckRunning, 20000);
        QCOMPARE(m_server.requests.size(), 1);
        QVERIFY(requestLine(m_server.requests.first()).startsWith("GET /version.txt "));
        QVERIFY(AutoUpdateLastChecked > before.addDays(1));
        const IniDocument saved(IniFilePath);
        QCOMPARE(saved.readString("AutoUpdate", "LastChecked"), DateTimeToIniText(AutoUpdateLastChecked));
        // The check ran in a helper process: the program has not loaded the network module.
        QVERIFY2(qbtest::mappedFiles("libqb_network").isEmpty(),
                 qPrintable(qbtest::mappedFiles("libqb_network").join(' ')));
    }

    // The first check starts a helper that loads the network libraries: while the user presses keys
    // just after the start it waits, and it comes once the keys rest.
    void firstCheckWaitsWhileKeysCome()
    {
        m_server.answers << ScriptedHttpServer::response(200, "mxVersion=0.1\n");
        writeSettings(0, QDateTime::currentDateTime().addDays(-2), false);
        TfrmMainGui w;
        w.resize(900, 600);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QElapsedTimer typing;
        typing.start();
        while (typing.elapsed() < 4000) {
            if (QWidget *focus = QApplication::focusWidget())
                QTest::keyClick(focus, Qt::Key_Down);
            QTest::qWait(250);
        }
        QVERIFY(m_server.requests.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests.size(), 1, 20000);
        QVERIFY(requestLine(m_server.requests.first()).startsWith("GET /version.txt "));
        QTRY_VERIFY_WITH_TIMEOUT(!UpdateCheckRunning, 20000);
    }

    // Weekly, checked six days ago: no request for the version page. The feed is read once and
    // its first seven items fill both feed buttons.
    void slowTurnNotDueButFeedShown()
    {
        m_server.answers << ScriptedHttpServer::response(200, feedOf(12));
        const QDateTime sixDaysAgo = QDateTime::currentDateTime().addDays(-6);
        writeSettings(1, sixDaysAgo, true);
        TfrmMainGui w;
        TMainMenus &menus = *w.Menus();
        QVERIFY(menus.btnRSSDropDown1->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!menus.btnRSSDropDown1->isHidden(), 20000);
        QVERIFY(!menus.btnRSSDropDown->isHidden());
        QVERIFY(!menus.lblRSSDropDown->isHidden() && !menus.lblRSSDropDown1->isHidden());
        QCOMPARE(menus.btnRSSDropDown->text(), QStringLiteral("Post 0"));
        QCOMPARE(menus.btnRSSDropDown1->text(), QStringLiteral("Post 0"));
        QCOMPARE(menus.btnRSSDropDown->toolTip(),
                 QStringLiteral("Post 0\nSun, 13 Dec 2026\nhttps://example.org/0"));
        QCOMPARE(menus.btnRSSDropDown1->menu(), menus.btnRSSDropDown->menu());
        const QList<QAction *> items = menus.btnRSSDropDown->menu()->actions();
        QCOMPARE(items.size(), 7);
        QCOMPARE(items.last()->text(), QStringLiteral("Post 6"));

        QTest::qWait(200); // a request for the version page would have arrived by now
        QCOMPARE(m_server.requests.size(), 1);
        QVERIFY(requestLine(m_server.requests.first()).startsWith("GET /feed.xml "));
        QVERIFY(!UpdateCheckRunning);
        QCOMPARE(IniDocument(IniFilePath).readString("AutoUpdate", "LastChecked"), DateTimeToIniText(sixDaysAgo));
        // The feed was read in a helper process: the program has not loaded the network module.
        QVERIFY2(qbtest::mappedFiles("libqb_network").isEmpty(),
                 qPrintable(qbtest::mappedFiles("libqb_network").join(' ')));
    }

    // The viewer's "Preferences": the options dialog on the Viewers page alone, with the ten
    // mode names; what it stores joins the settings file as the file manager left it.
    void viewerPreferencesOnTheViewersPageAlone()
    {
        RegisterViewerPreferences();
        LoadSettings(IniFilePath); // what the viewer process read at its start
        {
            // The file manager saves a setting after that.
            IniDocument ini(IniFilePath);
            ini.writeInteger("AutoUpdate", "Frequency", 2);
            QVERIFY(ini.save());
        }
        bool treeShown = true;
        int page = -1;
        QStringList modes;
        std::array<bool, OptionsPageCount> loaded{};
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto *options = qobject_cast<TQBOptions *>(&d);
            if (!options)
                return int(QDialog::Rejected);
            options->show();
            treeShown = !options->tvPages->isHidden();
            page = options->CurrentPage();
            modes = options->ListViewerModes;
            loaded = options->Loaded;
            options->edtForcedMasks->setText("*.log");
            options->cbForcedMode->setCurrentIndex(vQBmodeHex);
            options->btnAddForcedMode->click();
            return pressDialogButton(d, "btnOK");
        });
        TFrmViewer viewer;
        QAction *preferences = viewer.findChild<QAction *>("TBXItOptions");
        QVERIFY(preferences && preferences->isVisible());
        preferences->trigger();

        QVERIFY(!treeShown);
        QCOMPARE(page, int(tiViewers));
        QCOMPARE(modes.size(), 10);
        QCOMPARE(modes.at(vQBmodeHex), QStringLiteral("Hexa"));
        for (int i = 0; i < OptionsPageCount; ++i)
            QCOMPARE(loaded[i], i == tiViewers);
        QCOMPARE(GetForcedViewMode("server.log"), int(vQBmodeHex));
        const IniDocument saved(IniFilePath);
        QCOMPARE(saved.readInteger("AutoUpdate", "Frequency", -1), 2);
        LoadSettings(IniFilePath);
        QCOMPARE(GetForcedViewMode("server.log"), int(vQBmodeHex));
    }
};

QTEST_MAIN(tst_frmMainServices)
#include "tst_frmMainServices.moc"
