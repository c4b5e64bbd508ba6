// SPDX-License-Identifier: GPL-3.0-or-later
// An FTP server in a pane of the real main window, against pyftpdlib on 127.0.0.x: uploads from a
// local pane (F5, F6, paste), addresses typed into a pane that shows a connection, the password
// question, and what the pane shows of its connection (tab, folders, log).
#include <QAbstractItemView>

#include "common/SpTBXSkinsHelper.h"
#include "common/frmGetPassWord.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "fileops/frmFileOperationsProgress.h"
#include "fileops/frmUnArchive.h"
#include "models/frmLVNonFSModelFTP.h"
#include "platform/FileName.h"
#include "tests/app/MainWindowFixture.h"
#include "common/SpTBXSkins.h"
#include "frmLV/QBCrumbBar.h"
#include "tests/models/FtpTestServer.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QMimeData>
#include <QDropEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <QRandomGenerator>

#include <cmath>
#include <csignal>

using namespace qb;
using namespace qbtest;

namespace
{

const QString Secret = QStringLiteral("pane-Secr3t");

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TNonFSFTPFolderList *ftpModel(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    return c.ModelInUse() == c.ModelInUseForNonWinFSFTP() ? qobject_cast<TNonFSFTPFolderList *>(c.ModelInUse())
                                                          : nullptr;
}

QString address(const FtpServer &server, const QString &host = QStringLiteral("127.0.0.1"))
{
    return QStringLiteral("ftp://joe:%1@%2:%3").arg(Secret, host).arg(server.port);
}

QString shownAddress(const FtpServer &server, const QString &host = QStringLiteral("127.0.0.1"))
{
    return QStringLiteral("ftp://joe@%1:%2").arg(host).arg(server.port);
}

// What the pane's list shows in `column` for the row of `name`.
QString cellText(TFrame2 *pane, const QString &name, int column)
{
    const int row = indexOf(pane, name);
    if (row < 0)
        return {};
    QAbstractItemView *view = pane->frmLVSyncsManager1->CurrentListView();
    return view->model()->index(row, column).data().toString();
}


TfrmFileOpProgr *visibleProgressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<TfrmFileOpProgr *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

QStringList logLines(TFrame2 *pane)
{
    QStringList lines;
    for (int i = 0; i < pane->spTBXlbFTPLog->count(); ++i)
        lines << pane->spTBXlbFTPLog->item(i)->text();
    return lines;
}

} // namespace

class tst_FTPPane : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_folders = 0;
    QStringList m_boxes; // the texts of the message boxes shown, each answered Yes (or OK)
    std::function<bool(const QString &, QString &, QString &)> m_realPasswordQuestion;

    // Answers every message box as a user who agrees would, and keeps its text.
    ModalDialogRunner agreeingUser()
    {
        return [this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_boxes << box->text();
                box->show();
                const int yes = pressDialogButton(d, QStringLiteral("btnYes"));
                return yes >= 0 ? yes : pressDialogButton(d, QStringLiteral("btnOK"));
            }
            return int(QDialog::Rejected);
        };
    }

    QString freshFolder(const QString &stem)
    {
        const QString folder = m_tmp.filePath(stem + QString::number(++m_folders));
        QDir().mkpath(folder);
        return folder;
    }

    // Opens `text` in `pane` and waits for the connection's first listing.
    bool openServer(TFrame2 *pane, const QString &text, const QString &expectedAddress)
    {
        pane->ChangePath(text);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (TNonFSFTPFolderList *m = ftpModel(pane); m && m->CurrentNonWinFSName == expectedAddress)
                return settle(pane);
        }
        return false;
    }

    // The window shown with `local` in the left pane and the server's root in the right one.
    bool showLocalBesideServer(TfrmMainGui &w, const QString &local, const FtpServer &server)
    {
        w.resize(1000, 700);
        showActive(w);
        w.Frame21->ChangePath(local);
        return settle(w.Frame21) && openServer(w.Frame22, address(server), shownAddress(server));
    }

    // A self-signed certificate and its key in one PEM file.
    QString certificate()
    {
        const QString pem = m_tmp.filePath(QStringLiteral("server.pem"));
        if (QFile::exists(pem))
            return pem;
        const QString key = m_tmp.filePath(QStringLiteral("server.key")), crt = m_tmp.filePath(QStringLiteral("server.crt"));
        if (QProcess::execute(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                                         "-out", crt, "-days", "2", "-subj", "/CN=localhost", "-batch"}) != 0)
            return {};
        writeFile(pem, fileBytes(crt) + fileBytes(key));
        return pem;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        m_realPasswordQuestion = TFTPNonWinFS::passwordQuestion();
        TFTPNonWinFS::waitWindowDelay() = 100;
        TFTPNonWinFS::certificateQuestion() = [](const FtpCertificateQuestion &) { return true; };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
    }

    void init()
    {
        m_boxes.clear();
        QFile::remove(IniFilePath);
        writeOfflineSettings(IniFilePath);
        TFTPNonWinFS::passwordQuestion() = [](const QString &, QString &, QString &) { return false; };
    }

    // The window runs without the network module (and Qt's TLS and HTTP libraries behind it): the
    // first server address loads it. First of the tests: once loaded, a module stays.
    void networkModuleLoadsWithTheFirstServer()
    {
        const auto mapped = [](const char *fileName) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(fileName);
        };
        const QString root = freshFolder(QStringLiteral("server"));
        writeFile(root + QStringLiteral("/a.txt"), "a");
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        ScopedModalDialogRunner runner(agreeingUser());
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(settle(w.Frame21));
        QTest::qWait(2000); // the window's first slow turn (news and update check, both off) is behind it
        QVERIFY(!mapped("libqb_network.so"));
        QVERIFY(openServer(w.Frame22, address(server), shownAddress(server)));
        QVERIFY(indexOf(w.Frame22, QStringLiteral("a.txt")) >= 0);
        QVERIFY(mapped("libqb_network.so"));
        QVERIFY(m_boxes.isEmpty());
    }

    // Started on a server (-QBRight ftp://...) that goes silent after PASV: the window is on
    // screen before the connection waits for it, and the pane says it waits for the server (its
    // password not shown). The server goes away after a while; the window carries on.
    void startOnAServerThatStopsAnswering()
    {
        QTcpServer stub;
        QVERIFY(stub.listen(QHostAddress::LocalHost));
        TfrmMainGui *window = nullptr;
        bool silent = false, windowShown = false;
        QString waiting;
        connect(&stub, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = stub.nextPendingConnection();
            c->write("220 stub\r\n");
            connect(c, &QTcpSocket::readyRead, c, [&, c] {
                while (!silent && c->canReadLine()) {
                    const QByteArray verb = c->readLine().trimmed().left(4).toUpper();
                    if (verb == "PASV" || verb == "EPSV") {
                        silent = true;
                        windowShown = window && window->isVisible();
                        waiting = window ? window->Frame22->stbLbl0->text() : QString();
                        QTimer::singleShot(1000, c, [c] { c->abort(); });
                        return;
                    }
                    c->write(verb == "USER"   ? "331 pw\r\n"
                             : verb == "PASS" ? "230 in\r\n"
                             : verb == "SYST" ? "215 UNIX\r\n"
                             : verb == "PWD"  ? "257 \"/\"\r\n"
                             : verb == "FEAT" ? "211 none\r\n"
                                              : "200 ok\r\n");
                }
            });
        });
        ScopedModalDialogRunner runner(agreeingUser());
        const QString url = QStringLiteral("ftp://joe:%1@127.0.0.1:%2/").arg(Secret).arg(stub.serverPort());
        TfrmMainGui w(nullptr, ParseCommandLinePaths({QStringLiteral("qb"), QStringLiteral("-QBRight"), url}));
        window = &w;
        QVERIFY(!silent); // nothing of the server is asked while the window is built
        w.resize(1000, 700);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(silent, 30000);
        QVERIFY(windowShown);
        QVERIFY2(waiting.contains(QStringLiteral("127.0.0.1:%1").arg(stub.serverPort())), qPrintable(waiting));
        QVERIFY2(!waiting.contains(Secret), qPrintable(waiting));
        window = nullptr;
    }

    // Started on a server address that refuses the connection: the user is told why, and the pane
    // no longer says it waits for the server: its status bar says which one was not opened, and
    // why (never with its password). It shows the home folder instead, a place to work from.
    void startOnARefusedServer()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nobody listens there any more
        const QString homePath = freshFolder(QStringLiteral("home-of-")) + QStringLiteral("/home");
        writeFile(homePath + QStringLiteral("/mine.txt"));
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(homePath));
        auto restoreHome = qScopeGuard([savedHome] { qputenv("HOME", savedHome); });
        PIDL home;
        GetSpecialFolderPIDL(home, CSIDL_PROFILE);
        ScopedModalDialogRunner runner(agreeingUser());
        const QString url = QStringLiteral("ftp://joe:%1@127.0.0.1:%2/").arg(Secret).arg(port);
        TfrmMainGui w(nullptr, ParseCommandLinePaths({QStringLiteral("qb"), QStringLiteral("-QBRight"), url}));
        w.resize(1000, 700);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.isEmpty(), 30000);
        QLabel *status = w.Frame22->stbLbl0;
        QTRY_VERIFY2_WITH_TIMEOUT(!status->text().startsWith(QStringLiteral("Waiting for")), qPrintable(status->text()),
                                  20000);
        QVERIFY2(status->text().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(status->text()));
        QVERIFY2(status->text().contains(m_boxes.first().simplified()),
                 qPrintable(status->text() + u'|' + m_boxes.first()));
        QVERIFY(!status->text().contains(Secret));

        // The pane lists the home folder instead, its tab and crumb name it, and the keys work
        // from there: Refresh shows what came meanwhile, Backspace goes up.
        TFrmLVControler &c = *w.Frame22->MyFrmLVControler();
        QTRY_VERIFY_WITH_TIMEOUT(c.FullPIDL() == home, 20000);
        QVERIFY(settle(w.Frame22));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("mine.txt")) >= 0, 20000);
        QCOMPARE(tabCaptions(w.Frame22).value(0), QStringLiteral("Home"));
        QVERIFY2(w.Frame22->QBCrumbBar1->Path().startsWith(homePath), qPrintable(w.Frame22->QBCrumbBar1->Path()));
        QVERIFY2(status->text().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(status->text()));
        writeFile(homePath + QStringLiteral("/new.txt"));
        focusItem(w, w.Frame22, QStringLiteral("mine.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("new.txt")) >= 0, 20000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(c.FullPIDL() == home.parent(), 20000);
        // The Desktop (whose path is the home folder's too) is another place: the note goes.
        QVERIFY(settle(w.Frame22));
        QTRY_VERIFY2_WITH_TIMEOUT(!status->text().contains(QStringLiteral("127.0.0.1:%1").arg(port)),
                                  qPrintable(status->text()), 20000);
    }

    // The program, started on a server folder whose listing keeps coming slowly, is asked to end
    // (SIGTERM): the listing is given up (ABOR reaches the server) and the process ends as asked,
    // not at the end of its grace time.
    void endsDuringATricklingListing()
    {
        const QString root = freshFolder(QStringLiteral("trickle"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("slow")));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--trickle"), QStringLiteral("slow")}));
        const QString home = freshFolder(QStringLiteral("child"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeOfflineSettings(home + QStringLiteral("/config/Quillbarrow/Ini/Quillbarrow.ini"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(QB_BIN_DIR "/quillbarrow"),
                    {QStringLiteral("-QBLeft"), home, QStringLiteral("-QBRight"), address(server) + QStringLiteral("/slow")});
        QVERIFY(child.waitForStarted(20000));
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished(20000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("<- CWD /slow/"), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(server.log().count("<- LIST") == 2, 20000); // the first folder's, then slow's
        QTest::qWait(300); // lines are coming
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY2(child.waitForFinished(60000), "the process did not end");
        stop.dismiss();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // The server takes the ABOR in its turn, maybe after the process has gone.
        QTRY_VERIFY2_WITH_TIMEOUT(server.log().contains("<- ABOR"), server.log().right(600).constData(), 10000);
    }

    // A folder whose listing is cut at the bound: the pane shows every entry that came before
    // the cut, in the list's order (numbers in names in their logical order), says it was cut,
    // and its keys move the current row.
    void cutListingShownWholeAndAnswersKeys()
    {
        const FtpSession::ListingBounds saved = FtpSession::listingBounds();
        auto restore = qScopeGuard([saved] { FtpSession::listingBounds() = saved; });
        FtpSession::listingBounds().lines = 2000;
        const QString root = freshFolder(QStringLiteral("cut"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("big")));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--endless-listing"), QStringLiteral("big")}));
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, address(server) + QStringLiteral("/big"), shownAddress(server)));
        TFrmLVControler &c = *w.Frame22->MyFrmLVControler();
        QTRY_COMPARE_WITH_TIMEOUT(c.Count(), 2001, 20000); // with ".."
        QAbstractItemView *view = w.Frame22->frmLVSyncsManager1->CurrentListView();
        const auto nameAt = [view](int row) { return view->model()->index(row, 0).data().toString(); };
        QCOMPARE(nameAt(1), QStringLiteral("f0"));
        QCOMPARE(nameAt(11), QStringLiteral("f10"));
        QCOMPARE(nameAt(2000), QStringLiteral("f1999"));
        QTRY_VERIFY2_WITH_TIMEOUT(w.Frame22->stbLbl0->text().contains(QStringLiteral("listing cut")),
                                  qPrintable(w.Frame22->stbLbl0->text()), 20000);
        focusItem(w, w.Frame22, QStringLiteral("f10"));
        const int row = view->currentIndex().row();
        QCOMPARE(nameAt(row), QStringLiteral("f10"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(view->currentIndex().row(), row + 1, 20000);
        QCOMPARE(nameAt(row + 1), QStringLiteral("f11"));
    }

    // A server that cut the listing short itself (pure-ftpd's "226 Output truncated"): the pane's
    // status bar says so in the server's words; the folder is not shown as whole.
    void serverTruncationShownInTheStatusBar()
    {
        const QString root = freshFolder(QStringLiteral("trunc"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("big")));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--truncate-listing"), QStringLiteral("big"), QStringLiteral("30")}));
        ScopedModalDialogRunner runner(agreeingUser());
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, address(server) + QStringLiteral("/big"), shownAddress(server)));
        TFrmLVControler &c = *w.Frame22->MyFrmLVControler();
        QTRY_COMPARE_WITH_TIMEOUT(c.Count(), 31, 20000); // with ".."
        QTRY_VERIFY2_WITH_TIMEOUT(w.Frame22->stbLbl0->text().contains(QStringLiteral("cut short by the server")) &&
                                      w.Frame22->stbLbl0->text().contains(QStringLiteral("Output truncated to 30")),
                                  qPrintable(w.Frame22->stbLbl0->text()), 20000);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    }

    // Refresh (Ctrl+R, the tool bar's button) asks the server for the folder again: a file added
    // there since shows. Going into a folder and back up is still served from the listing cache.
    void refreshListsTheServerFolderAgain_data()
    {
        QTest::addColumn<bool>("toolBar");
        QTest::newRow("Ctrl+R") << false;
        QTest::newRow("tool bar") << true;
    }

    void refreshListsTheServerFolderAgain()
    {
        QFETCH(bool, toolBar);
        const QString root = freshFolder(QStringLiteral("server"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("sub")));
        writeFile(root + QStringLiteral("/old.txt"));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        ScopedModalDialogRunner runner(agreeingUser());
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, address(server), shownAddress(server)));
        QVERIFY(indexOf(w.Frame22, QStringLiteral("old.txt")) >= 0);
        focusItem(w, w.Frame22, QStringLiteral("sub"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("old.txt")) < 0, 20000);
        QVERIFY(settle(w.Frame22));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("old.txt")) >= 0, 20000);
        QVERIFY(settle(w.Frame22));
        const auto listings = [&server] { return server.log().count("<- LIST") + server.log().count("<- MLSD"); };
        const qsizetype before = listings();
        QCOMPARE(before, qsizetype(2)); // the root's and sub's: going back up took the cached one

        writeFile(root + QStringLiteral("/new.txt"));
        focusItem(w, w.Frame22, QStringLiteral("old.txt"));
        if (toolBar) {
            QAction *refresh = w.Action(QStringLiteral("ActRefreshR"));
            QWidget *button = nullptr;
            for (QToolBar *bar : w.findChildren<QToolBar *>())
                if (QWidget *b = bar->widgetForAction(refresh))
                    button = b;
            QVERIFY(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        } else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("new.txt")) >= 0, 20000);
        QCOMPARE(listings(), before + 1);
        QVERIFY(indexOf(w.Frame22, QStringLiteral("old.txt")) >= 0);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    }

    // A folder the server refuses to enter (550): the user reads the server's refusal of that
    // folder, not its answer to the way back; the pane stays where it was.
    void refusedFolderShowsTheRefusal()
    {
        const QString root = freshFolder(QStringLiteral("server"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("locked")));
        writeFile(root + QStringLiteral("/locked/secret.txt"));
        writeFile(root + QStringLiteral("/open.txt"));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--refuse-cwd"), QStringLiteral("locked")}));
        ScopedModalDialogRunner runner(agreeingUser());
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, address(server), shownAddress(server)));
        focusItem(w, w.Frame22, QStringLiteral("locked"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_boxes.isEmpty(), 20000);
        QVERIFY2(m_boxes.first().startsWith(QStringLiteral("550")), qPrintable(m_boxes.first()));
        QVERIFY2(m_boxes.first().contains(QStringLiteral("Permission denied")), qPrintable(m_boxes.first()));
        QVERIFY(settle(w.Frame22));
        QVERIFY(indexOf(w.Frame22, QStringLiteral("open.txt")) >= 0);
        QVERIFY(indexOf(w.Frame22, QStringLiteral("secret.txt")) < 0);
    }

    // Files of a local pane given to an FTP pane reach the server byte for byte; the local files
    // stay.
    void uploadFromLocalPane_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("F5") << "F5";
        QTest::newRow("F6") << "F6";
        QTest::newRow("paste") << "paste";
        QTest::newRow("drop") << "drop";
    }

    void uploadFromLocalPane()
    {
        QFETCH(QString, how);
        const QString root = freshFolder(QStringLiteral("server"));
        const QString local = freshFolder(QStringLiteral("local"));
        const QString name = QStringLiteral("up-") + how + QStringLiteral(".bin");
        const QByteArray bytes = randomBytes(300000);
        writeFile(local + u'/' + name, bytes);
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        ScopedModalDialogRunner runner(agreeingUser());

        TfrmMainGui w;
        QVERIFY(showLocalBesideServer(w, local, server));

        focusItem(w, w.Frame21, name);
        QAbstractItemView *leftList = w.Frame21->frmLVSyncsManager1->CurrentListView();
        if (how == QLatin1String("paste")) {
            w.Action(QStringLiteral("ActCopyItems"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->mimeData()->hasUrls(), 20000);
            w.Frame22->frmLVSyncsManager1->CurrentListView()->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(w.FrmLVFocused == w.Frame22, 20000);
            w.Action(QStringLiteral("ActPasteItems"))->trigger();
        } else if (how == QLatin1String("drop")) {
            // The file dragged from the local pane and dropped on the server pane's list.
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(local + u'/' + name)});
            QWidget *target = w.Frame22->frmLVSyncsManager1->CurrentListView()->viewport();
            const QPoint at(target->width() / 2, target->height() - 5);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &dropped);
        } else {
            QTest::keyClick(leftList, how == QLatin1String("F5") ? Qt::Key_F5 : Qt::Key_F6);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(fileBytes(root + u'/' + name) == bytes,
                                  qPrintable(m_boxes.join(u'|') + QString::fromUtf8(server.log().right(600))), 20000);
        QCOMPARE(fileBytes(local + u'/' + name), bytes);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, name) >= 0, 20000); // the server pane shows it
    }

    // F5 of a large file to a slow server, then Cancel and Yes in its progress window: the
    // window shows the local file as From and its server place as To while it runs, nothing
    // reaches the server half a second after Yes, nothing stays there, and the end counts the
    // file as not done.
    void cancelledUploadFromTheWindow()
    {
        const QString root = freshFolder(QStringLiteral("server"));
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/big.bin"), QByteArray(20 * 1024 * 1024, 'b'));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("409600")}));
        ScopedModalDialogRunner runner(agreeingUser());
        QStringList alerts;
        auto &alert = TfrmFileOpProgr::desktopAlert();
        auto restoreAlert = qScopeGuard([&alert] { alert = [](const QString &, const QString &, bool) {}; });
        QStringList titles;
        alert = [&alerts, &titles](const QString &title, const QString &text, bool) {
            titles << title;
            alerts << text;
        };
        const auto received = [&root] {
            qint64 bytes = -1; // nothing there
            for (const QFileInfo &f : QDir(root).entryInfoList(QDir::Files | QDir::Hidden))
                bytes = qMax(bytes, f.size());
            return bytes;
        };

        TfrmMainGui w;
        QVERIFY(showLocalBesideServer(w, local, server));
        focusItem(w, w.Frame21, QStringLiteral("big.bin"));
        QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5);
        TfrmFileOpProgr *progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((progress = visibleProgressWindow()) && received() > 800 * 1024, 20000);
        progress->refreshProgress();
        QVERIFY2(progress->lblFichierEnCours->text().contains(QStringLiteral("big.bin")) &&
                     progress->lblFichierEnCours->text().contains(local.section(u'/', -1)),
                 qPrintable(progress->lblFichierEnCours->text()));
        QVERIFY2(progress->lblFichierEnCree->text().contains(QStringLiteral("/big.bin")) &&
                     !progress->lblFichierEnCree->text().contains(local.section(u'/', -1)),
                 qPrintable(progress->lblFichierEnCree->text()));
        QVERIFY2(progress->GgParFichier->value() < 50, qPrintable(QString::number(progress->GgParFichier->value())));
        QTest::mouseClick(progress->btnCancel, Qt::LeftButton); // the question, answered Yes
        QVERIFY(m_boxes.join(u'|').contains(QStringLiteral("abort")));
        QTest::qWait(500);
        const qint64 atHalfSecond = received();
        QTest::qWait(1000);
        QVERIFY2(received() <= atHalfSecond, qPrintable(QStringLiteral("%1 -> %2").arg(atHalfSecond).arg(received())));
        QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 20000);
        QVERIFY2(alerts.first().contains(QStringLiteral("0 of 1 items done, 1 not done.")), qPrintable(alerts.first()));
        QVERIFY2(titles.first().endsWith(QStringLiteral(" - Upload finished")), qPrintable(titles.first()));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList(), 5000);
    }

    // F5 of a large file to a server that drops the session in the middle: the window tells the
    // connection as lost, never as a cancel.
    void droppedSessionDuringUploadIsToldAsLost()
    {
        const QString root = freshFolder(QStringLiteral("server"));
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/big.bin"), QByteArray(8 * 1024 * 1024, 'b'));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("2097152"),
                                    QStringLiteral("--drop-control-after"), QStringLiteral("1048576")}));
        ScopedModalDialogRunner runner(agreeingUser());
        QStringList alerts;
        auto &alert = TfrmFileOpProgr::desktopAlert();
        auto restoreAlert = qScopeGuard([&alert] { alert = [](const QString &, const QString &, bool) {}; });
        alert = [&alerts](const QString &, const QString &text, bool) { alerts << text; };
        TfrmMainGui w;
        QVERIFY(showLocalBesideServer(w, local, server));
        focusItem(w, w.Frame21, QStringLiteral("big.bin"));
        QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 30000);
        QVERIFY(server.log().contains("control connection dropped"));
        const QString told = m_boxes.join(u'|') + u'|' + alerts.join(u'|');
        QVERIFY2(told.contains(QStringLiteral("The server closed the connection.")), qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("Cancelled")), qPrintable(told));
        QVERIFY2(alerts.first().contains(QStringLiteral("0 of 1 items done, 1 not done.")), qPrintable(alerts.first()));
    }

    // F5 of a server file to a local pane: it arrives, and the end is told as a download.
    void downloadEndsTitledAsADownload()
    {
        const QString root = freshFolder(QStringLiteral("server"));
        const QString local = freshFolder(QStringLiteral("local"));
        const QByteArray bytes = randomBytes(100000);
        writeFile(root + QStringLiteral("/got.bin"), bytes);
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        // The download's dialog is confirmed as it comes (OK), every box agreed to.
        ScopedModalDialogRunner runner([this, agree = agreeingUser()](QDialog &d) {
            if (auto *form = qobject_cast<TformExtractArchive *>(&d)) {
                form->show();
                QTest::mouseClick(form->btnOK, Qt::LeftButton);
                return form->result();
            }
            return agree(d);
        });
        QStringList titles;
        auto &alert = TfrmFileOpProgr::desktopAlert();
        auto restoreAlert = qScopeGuard([&alert] { alert = [](const QString &, const QString &, bool) {}; });
        alert = [&titles](const QString &title, const QString &, bool) { titles << title; };
        TfrmMainGui w;
        QVERIFY(showLocalBesideServer(w, local, server));
        focusItem(w, w.Frame22, QStringLiteral("got.bin"));
        QTest::keyClick(w.Frame22->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(local + QStringLiteral("/got.bin")), bytes, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(titles.size(), 1, 20000);
        QVERIFY2(titles.first().endsWith(QStringLiteral(" - Download finished")), qPrintable(titles.first()));
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    }

    // A file deleted on the server: the status bar counts the rows that are left.
    void statusCountsAfterADelete()
    {
        const QString root = freshFolder(QStringLiteral("del"));
        for (const char *name : {"one.txt", "two.txt", "three.txt", "four.txt"})
            writeFile(root + u'/' + QLatin1String(name), "bytes");
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        ScopedModalDialogRunner runner(agreeingUser());
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame21, address(server), shownAddress(server)));
        QTRY_VERIFY2_WITH_TIMEOUT(w.Frame21->stbLbl0->text().startsWith(QStringLiteral("4 items")),
                                  qPrintable(w.Frame21->stbLbl0->text()), 20000);
        focusItem(w, w.Frame21, QStringLiteral("two.txt"));
        QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(root + QStringLiteral("/two.txt")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame21, QStringLiteral("two.txt")) < 0, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(w.Frame21->stbLbl0->text().startsWith(QStringLiteral("3 items")),
                                  qPrintable(w.Frame21->stbLbl0->text()), 20000);
    }

    // A large server folder: only the rows the list shows look up their pictures; the others
    // wait until they scroll into view.
    void picturesOnlyForShownRows()
    {
        const QString root = freshFolder(QStringLiteral("many"));
        const char *const kinds[] = {".txt", ".png", ".pdf", ".zip", ".mp3", ".html", ""};
        for (int i = 0; i < 3000; ++i)
            writeFile(root + QStringLiteral("/f%1%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(kinds[i % 7])), "");
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame21, address(server), shownAddress(server)));
        TNonFSFTPFolderList *model = ftpModel(w.Frame21);
        QVERIFY(model);
        QTRY_COMPARE_WITH_TIMEOUT(model->Count(), 3001, 20000);
        QTest::qWait(300); // the paints that follow the listing
        const auto withPicture = [&] {
            int n = 0;
            for (int i = 1; i < model->Count(); ++i)
                n += model->GetFSItem(i)->ImageIndex >= 0 ? 1 : 0;
            return n;
        };
        QAbstractItemView *list = w.Frame21->frmLVSyncsManager1->CurrentListView();
        const int rowHeight = qMax(1, list->visualRect(list->model()->index(1, 0)).height());
        const int shownRows = list->viewport()->height() / rowHeight + 2;
        QVERIFY2(withPicture() <= shownRows, qPrintable(QStringLiteral("%1 pictures for %2 shown rows").arg(withPicture()).arg(shownRows)));
        QTest::keyClick(list, Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(model->GetFSItem(model->Count() - 1)->ImageIndex >= 0, 20000);
        QVERIFY(withPicture() <= 2 * shownRows);
    }

    // A listing from a server in Japan: the entries whose dates carry marks and the one whose
    // link count follows its ACL mark show; the line that cannot be read is counted in the status
    // bar and named in the log.
    void oddListingLinesAreReadOrTold()
    {
        const QString root = freshFolder(QStringLiteral("odd"));
        const QString listing = m_tmp.filePath(QStringLiteral("odd-listing.txt"));
        writeFile(listing, "\xE5\x90\x88\xE8\xA8\x88 16\r\n" // "total" in Japanese
                           "drwxr-x---+1464 chrism   chrism     4096 Jul 14  2009 files\r\n"
                           "-rw-r--r--   1 ftp ftp  1024  3\xE6\x9C\x88 15  2020 march.txt\r\n"
                           "-rw-r--r--   1 ftp ftp  2048 12\xE6\x9C\x88  3 10:21 december.txt\r\n"
                           "-rw-r--r--   1 ftp ftp  4096 3\xE6\x9C\x88 15\xE6\x97\xA5 2020\xE5\xB9\xB4 marked.txt\r\n"
                           "-rw-r--r--   1 ftp ftp  9 Smarch 15 2020 never.txt\r\n");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--listing"), listing}));
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, address(server), shownAddress(server)));
        for (const char *name : {"files", "march.txt", "december.txt", "marked.txt"})
            QVERIFY2(indexOf(w.Frame22, QLatin1String(name)) >= 0, name);
        QVERIFY(indexOf(w.Frame22, QStringLiteral("never.txt")) < 0);
        QCOMPARE(cellText(w.Frame22, QStringLiteral("files"), 1), QStringLiteral("[folder]"));
        // Each row shows its own line's permissions, whichever other rows share them.
        QCOMPARE(cellText(w.Frame22, QStringLiteral("files"), 4), QStringLiteral("drwxr-x---+"));
        for (const char *name : {"march.txt", "december.txt", "marked.txt"})
            QCOMPARE(cellText(w.Frame22, QLatin1String(name), 4), QStringLiteral("-rw-r--r--"));
        QTRY_VERIFY2_WITH_TIMEOUT(w.Frame22->stbLbl0->text().contains(QStringLiteral("listing lines not read: 1 ")),
                                  qPrintable(w.Frame22->stbLbl0->text()), 20000);
        QVERIFY(w.Frame22->stbLbl0->text().startsWith(QStringLiteral("4 items")));
        QTRY_VERIFY2_WITH_TIMEOUT(logLines(w.Frame22).join(u'\n').contains(QStringLiteral("Smarch 15 2020 never.txt")),
                                  qPrintable(logLines(w.Frame22).join(u'\n')), 20000);
        QCOMPARE(logLines(w.Frame22).join(u'\n').count(QStringLiteral("could not be read")), 1);

        // Each row's size and date are its line's, and a click on the Size title sorts by size.
        const auto digitsOf = [&](const char *name, int column) {
            QString digits;
            for (const QChar c : cellText(w.Frame22, QLatin1String(name), column))
                if (c.isDigit())
                    digits += c;
            return digits;
        };
        QCOMPARE(digitsOf("march.txt", 1), QStringLiteral("1024"));
        QCOMPARE(digitsOf("december.txt", 1), QStringLiteral("2048"));
        QCOMPARE(digitsOf("marked.txt", 1), QStringLiteral("4096"));
        QVERIFY2(digitsOf("march.txt", 3).contains(QStringLiteral("2020")), qPrintable(cellText(w.Frame22, QStringLiteral("march.txt"), 3)));
        auto *view = qobject_cast<QTreeView *>(w.Frame22->frmLVSyncsManager1->CurrentListView());
        QVERIFY(view);
        QHeaderView *header = view->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        const auto bySize = [&] {
            const int small = indexOf(w.Frame22, QStringLiteral("march.txt")),
                      middle = indexOf(w.Frame22, QStringLiteral("december.txt")),
                      large = indexOf(w.Frame22, QStringLiteral("marked.txt"));
            return (small < middle && middle < large) || (small > middle && middle > large);
        };
        QTRY_VERIFY_WITH_TIMEOUT(bySize(), 5000);
    }

    // An address typed into a pane that shows a connection: another server opens (even one whose
    // address begins with this one's), the same server, port and user is reused.
    void addressInFtpPane()
    {
        const QString rootA = freshFolder(QStringLiteral("a")), rootB = freshFolder(QStringLiteral("b"));
        writeFile(rootA + QStringLiteral("/on-a.txt"));
        writeFile(rootB + QStringLiteral("/on-b.txt"));
        FtpServer a(Secret), b(Secret);
        QVERIFY(a.start(rootA));
        QVERIFY(b.start(rootB, {QStringLiteral("--host"), QStringLiteral("127.0.0.12"), QStringLiteral("--port"),
                                QString::number(a.port)}));
        QVERIFY(WriteMsgBoxRemChoice(QStringLiteral("List_ConfirmCloseFTP"), IDNO));

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, address(a), shownAddress(a)));
        QVERIFY(indexOf(w.Frame22, QStringLiteral("on-a.txt")) >= 0);
        QVERIFY(openServer(w.Frame22, address(b, QStringLiteral("127.0.0.12")), shownAddress(b, QStringLiteral("127.0.0.12"))));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("on-b.txt")) >= 0, 20000);
        QCOMPARE(int(w.Frame22->MyFrmLVControler()->FTPModels().size()), 2);

        // Back to the first server: its connection is taken again, not a new one.
        QVERIFY(openServer(w.Frame22, address(a) + QStringLiteral("/"), shownAddress(a)));
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("on-a.txt")) >= 0, 20000);
        QCOMPARE(int(w.Frame22->MyFrmLVControler()->FTPModels().size()), 2);
        QCOMPARE(a.log().count("USER joe"), 1);
    }

    // An address with a user and no password asks for the password, the user filled in.
    void passwordAsked()
    {
        const QString root = freshFolder(QStringLiteral("server"));
        writeFile(root + QStringLiteral("/x.txt"));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QStringList asked;
        TFTPNonWinFS::passwordQuestion() = [&](const QString &, QString &user, QString &password) {
            asked << user;
            password = Secret;
            return true;
        };
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame22, shownAddress(server), shownAddress(server)));
        QCOMPARE(asked, QStringList{"joe"});
        QVERIFY(indexOf(w.Frame22, QStringLiteral("x.txt")) >= 0);
    }

    // Esc at the password question of a typed address: the pane stays on its folder and says the
    // server was not opened, the cursor stays on its item and the next keys act in the list.
    void escAtThePasswordKeepsTheKeys_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void escAtThePasswordKeepsTheKeys()
    {
        QFETCH(QString, skin);
        const QString root = freshFolder(QStringLiteral("server")), local = freshFolder(QStringLiteral("local"));
        writeFile(root + QStringLiteral("/x.txt"));
        for (const char *name : {"k1.txt", "k2.txt", "k3.txt"})
            writeFile(local + u'/' + QLatin1String(name));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        TFTPNonWinFS::passwordQuestion() = m_realPasswordQuestion;
        int asked = 0;
        ScopedModalDialogRunner runner([&asked](QDialog &d) {
            if (!qobject_cast<TformGetPassword *>(&d))
                return int(QDialog::Rejected);
            ++asked;
            // Esc where the keys go once the question is up.
            auto *poll = new QTimer(&d);
            QObject::connect(poll, &QTimer::timeout, &d, [&d, poll] {
                QWidget *focus = QApplication::focusWidget();
                if (QApplication::activeModalWidget() == &d && focus && d.isAncestorOf(focus)) {
                    poll->stop();
                    QTest::keyClick(focus, Qt::Key_Escape);
                }
            });
            poll->start(20);
            return d.exec();
        });
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(SkinManager().SetSkin(skin));
        TFrame2 *pane = w.Frame21;
        pane->ChangePath(local);
        QVERIFY(settle(pane));
        focusItem(w, pane, QStringLiteral("k3.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
        QLineEdit *editor = pane->QBCrumbBar1->EditCrumb();
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        editor->clear();
        QTest::keyClicks(editor, shownAddress(server) + u'/');
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(pane->stbLbl0->text().contains(QStringLiteral("was not opened")),
                                  qPrintable(pane->stbLbl0->text()), 20000);
        QVERIFY(settle(pane));
        QVERIFY(!ftpModel(pane));
        QCOMPARE(placeOf(pane), local);
        QCOMPARE(focusedName(pane), QStringLiteral("k3.txt"));
        // The note may be cut on a narrow status bar: its tool tip holds it whole.
        const QString note = pane->stbLbl0->text().section(QStringLiteral(" \u2022 "), 0, 0);
        QVERIFY2(note.contains(QStringLiteral("127.0.0.1:%1").arg(server.port)), qPrintable(note));
        QVERIFY2(pane->stbLbl0->toolTip().contains(note), qPrintable(pane->stbLbl0->toolTip()));
        QCOMPARE(pane->QBCrumbBar1->Path(), local);
        // The window keeps the list as its keyboard's widget. A window manager gives the window back
        // the activation when the question closes; the offscreen platform leaves none active.
        QCOMPARE(w.focusWidget(), static_cast<QWidget *>(listOf(pane)));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The keys are the list's: Up moves the cursor, Ctrl+L copies its path, Tab goes on to
        // the other pane.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(listOf(pane)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusedName(pane), QStringLiteral("k2.txt"));
        QApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), local + QStringLiteral("/k2.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(listOf(w.Frame22)));
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Default")));
    }

    // Keys in a pane that shows a folder of a server: Tab goes to the other pane (the log below the
    // list is passed by, so Alt+D opens the other pane's address), Show hidden items (on and off)
    // keeps the folder and the cursor, Go to root goes to the server's root and stays there.
    void keysInAServerPaneKeepTheServer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Tab") << "tab";
        QTest::newRow("Show hidden items") << "hidden";
        QTest::newRow("Go to root twice") << "root";
    }

    void keysInAServerPaneKeepTheServer()
    {
        QFETCH(QString, action);
        const QString root = freshFolder(QStringLiteral("server"));
        QVERIFY(QDir(root).mkdir(QStringLiteral("folder")));
        writeFile(root + QStringLiteral("/folder/inner.txt"));
        writeFile(root + QStringLiteral("/folder/more.txt"));
        writeFile(root + QStringLiteral("/x.txt"));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        TFrame2 *pane = w.Frame22;
        QVERIFY(openServer(pane, address(server), shownAddress(server)));
        const QString serverRoot = pane->FPath;
        focusItem(w, pane, QStringLiteral("folder"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(pane, QStringLiteral("inner.txt")) >= 0, 20000);
        QVERIFY(settle(pane));
        focusItem(w, pane, QStringLiteral("inner.txt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QString place = pane->FPath, item = focusedName(pane);
        QVERIFY(pane->spTBXlbFTPLog->isVisible());

        if (action == QLatin1String("tab")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(listOf(w.Frame21)));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
            QTRY_COMPARE(QApplication::focusWidget(), w.Frame21->QBCrumbBar1->EditCrumb());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (action == QLatin1String("hidden")) {
            QAction *hidden = w.Action(QStringLiteral("ActShowHideHiddenItems"));
            for (int i = 0; i < 2; ++i) {
                hidden->trigger();
                QVERIFY(settle(pane));
                QVERIFY2(ftpModel(pane) && pane->FPath == place, qPrintable(pane->FPath));
            }
        } else {
            place = serverRoot;
            item = QStringLiteral("folder");
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::AltModifier);
                QTRY_COMPARE_WITH_TIMEOUT(pane->FPath, serverRoot, 20000);
                QVERIFY(settle(pane));
            }
        }
        QVERIFY(settle(pane));
        QVERIFY(ftpModel(pane));
        QCOMPARE(pane->FPath, place);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(pane), item, 20000);
    }

    // An address typed into a pane that shows a server, Return pressed from the window's loop as
    // the X server sends it, Yes to closing the connection: the other server's folder stays listed
    // once the closed connection has gone, rows and status bar alike.
    void typedAddressReplacesConnection()
    {
        const QString rootA = freshFolder(QStringLiteral("a")), rootB = freshFolder(QStringLiteral("b"));
        writeFile(rootA + QStringLiteral("/on-a.txt"));
        for (int i = 0; i < 13; ++i)
            writeFile(rootB + QStringLiteral("/on-b%1.txt").arg(i));
        FtpServer a(Secret), b(Secret);
        QVERIFY(a.start(rootA));
        QVERIFY(b.start(rootB));
        int asked = 0;
        ScopedModalDialogRunner runner([&asked](QDialog &d) {
            ++asked;
            QTimer::singleShot(0, &d, [&d] { pressDialogButton(d, QStringLiteral("btnYes")); });
            return d.exec();
        });
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        TFrame2 *pane = w.Frame22;
        QVERIFY(openServer(pane, address(a), shownAddress(a)));
        QPointer<QObject> first = pane->MyFrmLVControler()->ModelInUse();

        w.activateWindow(); // the connection's log may have taken the activation
        QVERIFY(QTest::qWaitForWindowActive(&w));
        pane->QBCrumbBar1->SetEditing(true);
        QLineEdit *edit = pane->QBCrumbBar1->EditCrumb();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->clear();
        QTest::keyClicks(edit, address(b));
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            loop.quit();
        });
        loop.exec();
        QCOMPARE(asked, 1);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 20000);
        QVERIFY(ftpModel(pane) && ftpModel(pane)->CurrentNonWinFSName == shownAddress(b));
        QVERIFY(settle(pane));
        QCOMPARE(pane->frmLVSyncsManager1->CurrentListView()->model()->rowCount(), 14); // "..", 13 files
        QVERIFY(indexOf(pane, QStringLiteral("on-b12.txt")) >= 0);
        QVERIFY2(pane->stbLbl0->text().startsWith(QStringLiteral("13 items")), qPrintable(pane->stbLbl0->text()));
    }

    // What the pane shows of its connection: folders read "[folder]", the log holds the lines of
    // this pane's own connection.
    void paneShowsItsConnection()
    {
        const QString rootA = freshFolder(QStringLiteral("a")), rootB = freshFolder(QStringLiteral("b"));
        QVERIFY(QDir(rootA).mkdir(QStringLiteral("folder")));
        writeFile(rootA + QStringLiteral("/folder/inner.txt"));
        writeFile(rootB + QStringLiteral("/other.txt"));
        FtpServer a(Secret), b(Secret);
        QVERIFY(a.start(rootA));
        QVERIFY(b.start(rootB, {QStringLiteral("--host"), QStringLiteral("127.0.0.12")}));

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        QVERIFY(openServer(w.Frame21, address(b, QStringLiteral("127.0.0.12")), shownAddress(b, QStringLiteral("127.0.0.12"))));
        QVERIFY(openServer(w.Frame22, address(a), shownAddress(a)));
        QCOMPARE(cellText(w.Frame22, QStringLiteral("folder"), 1), QStringLiteral("[folder]"));
        // A file's type is that of its extension.
        QVERIFY2(cellText(w.Frame21, QStringLiteral("other.txt"), 2).startsWith(QStringLiteral("[.txt] ")),
                 qPrintable(cellText(w.Frame21, QStringLiteral("other.txt"), 2)));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(w.Frame22).join(u'\n').contains(QStringLiteral("LOGIN SUCCEEDED")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(logLines(w.Frame22).join(u'\n').contains(QStringLiteral("joe@127.0.0.1 ")), 20000);
        QVERIFY(!logLines(w.Frame22).join(u'\n').contains(QStringLiteral("joe@127.0.0.12 ")));
        QVERIFY(!logLines(w.Frame22).join(u'\n').contains(Secret));
        // The pane that connected first keeps its own server's lines, and its tab names it.
        QTRY_VERIFY2_WITH_TIMEOUT(logLines(w.Frame21).join(u'\n').contains(QStringLiteral("joe@127.0.0.12 ")),
                                  qPrintable(logLines(w.Frame21).join(u'\n')), 20000);
        QVERIFY(!logLines(w.Frame21).join(u'\n').contains(QStringLiteral("joe@127.0.0.1 ")));
        QCOMPARE(tabCaptions(w.Frame21).value(0), QStringLiteral("127.0.0.12"));
        // Its lines read in both skins: the server's replies in their colour, each readable.
        for (const char *skin : {"Default", "Dark"}) {
            QVERIFY(SkinManager().SetSkin(QLatin1String(skin)));
            QCoreApplication::processEvents();
            QListWidget *log = w.Frame21->spTBXlbFTPLog;
            const QColor back = log->palette().color(QPalette::Active, QPalette::Base);
            int replies = 0;
            for (int i = 0; i < log->count(); ++i) {
                const QVariant fore = log->item(i)->data(Qt::ForegroundRole);
                const QColor text = fore.isValid() ? fore.value<QColor>() : log->palette().color(QPalette::Active, QPalette::Text);
                QVERIFY2(ContrastRatio(text, back) >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3").arg(QLatin1String(skin), text.name(), back.name())));
                replies += log->item(i)->text().startsWith(u'<') && fore.isValid();
            }
            QVERIFY(replies > 0);
        }
        QVERIFY(SkinManager().SetSkin(QStringLiteral("Default")));

        // The tab names the server and the folder shown.
        QCOMPARE(tabCaptions(w.Frame22).value(0), QStringLiteral("127.0.0.1"));
        focusItem(w, w.Frame22, QStringLiteral("folder"));
        QTest::keyClick(w.Frame22->frmLVSyncsManager1->CurrentListView(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("inner.txt")) >= 0, 20000);
        QVERIFY(settle(w.Frame22));
        QTRY_COMPARE(tabCaptions(w.Frame22).value(0), QStringLiteral("127.0.0.1/folder"));

        // The status bar counts what the keys select.
        focusItem(w, w.Frame22, QStringLiteral("inner.txt"));
        QTest::keyClick(w.Frame22->frmLVSyncsManager1->CurrentListView(), Qt::Key_Insert);
        QVERIFY2(w.Frame22->stbLbl2->text().startsWith(QStringLiteral("1 items selected (Files: 1,")),
                 qPrintable(w.Frame22->stbLbl2->text()));
    }

    // "ftps://" on port 990, the port of implicit TLS, speaks TLS from the first byte, as does a
    // connection set to implicit TLS on a port of its own.
    void implicitTls_data()
    {
        QTest::addColumn<bool>("address");
        QTest::newRow("an address on port 990") << true;
        QTest::newRow("a connection's own port") << false;
    }

    void implicitTls()
    {
        QFETCH(bool, address);
        const QString pem = certificate();
        QVERIFY(!pem.isEmpty());
        const QString root = freshFolder(QStringLiteral("server"));
        writeFile(root + QStringLiteral("/secure.txt"), "over TLS");
        // Port 990 on an address of the loopback network that no other test takes.
        const QString host = QStringLiteral("127.0.%1.%2")
                                 .arg(QRandomGenerator::global()->bounded(1, 250))
                                 .arg(QRandomGenerator::global()->bounded(2, 250));
        if (address) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(host), 990) && probe.serverError() == QAbstractSocket::SocketAccessError)
                QSKIP("port 990 is below 1024: a user other than root may not listen on it here");
        }
        QStringList options{QStringLiteral("--cert"), pem, QStringLiteral("--implicit"), QStringLiteral("--host"), host};
        if (address)
            options << QStringLiteral("--port") << QStringLiteral("990");
        FtpServer server(Secret);
        QVERIFY(server.start(root, options));
        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        if (address) {
            QVERIFY(openServer(w.Frame22, QStringLiteral("ftps://joe:%1@%2:990").arg(Secret, host),
                               QStringLiteral("ftps://joe@%1:990").arg(host)));
        } else {
            TFTPSettings connection;
            connection.TargetHost = host;
            connection.TargetPort = QString::number(server.port);
            connection.UserName = QStringLiteral("joe");
            connection.Password = Secret;
            connection.FullSSL = true;
            QVERIFY(w.Frame22->MyFrmLVControler()->SetPathFTP(connection, nullptr));
            QTRY_VERIFY_WITH_TIMEOUT(ftpModel(w.Frame22) &&
                                         ftpModel(w.Frame22)->CurrentNonWinFSName.startsWith(QStringLiteral("ftps://joe@") + host),
                                     20000);
            QVERIFY(settle(w.Frame22));
        }
        QVERIFY(indexOf(w.Frame22, QStringLiteral("secure.txt")) >= 0);
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(ftpModel(w.Frame22)->ExtractItems({QStringLiteral("/secure.txt")}, dest, true, false, false));
        QCOMPARE(fileBytes(dest + QStringLiteral("/secure.txt")), QByteArray("over TLS"));
        QVERIFY(!server.log().contains("AUTH"));
    }

    // A server whose certificate the user refuses: the pane shows the folder it showed before the
    // connection, not the listing of a connection that is gone.
    void refusedCertificate()
    {
        const QString pem = certificate();
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/local.txt"));
        const QString rootA = freshFolder(QStringLiteral("a")), rootB = freshFolder(QStringLiteral("b"));
        writeFile(rootA + QStringLiteral("/on-a.txt"));
        writeFile(rootB + QStringLiteral("/on-b.txt"));
        FtpServer a(Secret), b(Secret);
        QVERIFY(a.start(rootA));
        QVERIFY(b.start(rootB, {QStringLiteral("--cert"), pem}));
        QVERIFY(WriteMsgBoxRemChoice(QStringLiteral("List_ConfirmCloseFTP"), IDYES));
        auto forget = qScopeGuard([] { WriteMsgBoxRemChoice(QStringLiteral("List_ConfirmCloseFTP"), -1); });
        TFTPNonWinFS::certificateQuestion() = [](const FtpCertificateQuestion &) { return false; };
        ScopedModalDialogRunner runner(agreeingUser());
        auto accept = qScopeGuard([] { TFTPNonWinFS::certificateQuestion() = [](const FtpCertificateQuestion &) { return true; }; });

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        w.Frame22->ChangePath(local);
        QVERIFY(settle(w.Frame22));
        QVERIFY(openServer(w.Frame22, address(a), shownAddress(a)));
        const QString tls = QStringLiteral("ftps://joe:%1@127.0.0.1:%2").arg(Secret).arg(b.port);
        w.Frame22->ChangePath(tls);
        QVERIFY(settle(w.Frame22));
        QTRY_VERIFY_WITH_TIMEOUT(!ftpModel(w.Frame22), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(w.Frame22, QStringLiteral("local.txt")) >= 0, 20000);
        QAbstractItemView *view = w.Frame22->frmLVSyncsManager1->CurrentListView();
        QStringList shown;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            shown << view->model()->index(row, 0).data().toString();
        QVERIFY2(!shown.contains(QStringLiteral("on-a.txt")) && !shown.contains(QStringLiteral("on-b.txt")),
                 qPrintable(shown.join(u',')));
        QVERIFY(shown.contains(QStringLiteral("local.txt")));
    }
};

QTEST_MAIN(tst_FTPPane)
#include "tst_FTPPane.moc"
