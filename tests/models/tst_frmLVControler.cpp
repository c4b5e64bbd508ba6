// SPDX-License-Identifier: GPL-3.0-or-later
// The pane controller on real folders: which model a typed text, a PIDL or an opened item goes
// to (shell folders, files focused in their folder, archives with a folder inside, the forced
// archive test), FTP addresses and the connections' life, operations between panes and into
// archives, virtual items made real, the search panel's checks, settings reaching the models,
// and background results released once. The archive and FTP models are stand-ins registered
// through the controller's routes, as the real ones plug in.
#include "common/DialogRunner.h"
#include "common/NetworkModule.h"
#include "common/QuillbarrowSetting.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "models/frmLVControler.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileSystem.h"
#include "tests/TestFiles.h"
#include "tests/models/SlowFsMount.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace
{

// What the stand-ins of the archive and FTP models were asked.
struct RouteLog {
    QStringList calls;
    bool lastForce = false;
    TFTPSettings lastFTP;
    int ftpAttempts = 0;
};
RouteLog *g_log = nullptr;

void logCall(const QString &call)
{
    if (g_log)
        g_log->calls << call;
}

class FakeNonFS : public TCommonNonWinFSFrmLVModel
{
public:
    QString name; // CurrentNonWinFSName
    TIDListArray launched;
    TOperationBetweenFrames launchedOp = opNone;
    int launches = 0;
    bool extractOk = true;

    bool SetPath(const PIDL &aFullID, const PIDL &, int) override
    {
        const QString path = GetPIDLParsingName(aFullID);
        logCall(QStringLiteral("open ") + ExtractFileName(path));
        if (path.contains(QLatin1String("broken")))
            throw std::runtime_error("damaged archive");
        name = path;
        // Its root: ".." and one entry.
        ClearFSItems();
        auto *up = new TFSItem;
        up->IsUpDir = true;
        up->DisplayName = QStringLiteral("..");
        auto *inner = new TFSItem;
        inner->DisplayName = QStringLiteral("inner.txt");
        inner->IndexInList = 1;
        FItems << up << inner;
        FullPIDL = aFullID;
        Path = Address = path;
        DisplayName = ExtractFileName(path);
        return true;
    }
    bool SetPath(const QString &Value, bool) override
    {
        logCall(QStringLiteral("inner ") + Value);
        return true;
    }
    void Back() override
    {
        if (INeedToQuit())
            INeedToQuit()(this);
    }
    void ReReadSource() override { logCall(QStringLiteral("reread ") + name); }
    void ListViewDblClick() override { logCall(QStringLiteral("dblclick")); }
    bool IsThisPathRelative(QString &) override { return false; }
    bool IsThisPathAbsolute(QString &) override { return false; }
    bool IsPathStillAvailable() override { return pathExists(name); }
    void CloseNonWinFSHandler() override
    {
        logCall(QStringLiteral("release ") + ExtractFileName(name));
        ClearFSItems();
    }
    void CloseFS() override
    {
        logCall(QStringLiteral("close ") + ExtractFileName(name));
        TCommonNonWinFSFrmLVModel::CloseFS();
    }
    bool LaunchFileOperation(const PIDL &, const TNotifyEvent &, const TNotifyEvent &, const TNotifyEvent &,
                             const TIDListArray &ArrFullPIDLs, TOperationBetweenFrames OperationType,
                             TShiftState, bool, bool) override
    {
        launched = ArrFullPIDLs;
        launchedOp = OperationType;
        ++launches;
        return true;
    }
    bool LaunchFileOperation(const PIDL &, const TNotifyEvent &, const TNotifyEvent &, const TNotifyEvent &,
                             TOperationBetweenFrames OperationType, bool, bool) override
    {
        launchedOp = OperationType;
        ++launches;
        return true;
    }
    bool ExtractFilesSelected(const QString &DestinationPath, bool, bool, bool, bool) override
    {
        writeFile(DestinationPath + QStringLiteral("b.txt"));
        writeFile(DestinationPath + QStringLiteral("a.txt"));
        QDir().mkdir(DestinationPath + QStringLiteral("folder"));
        return extractOk;
    }
};

TNonFSModelRoutes fakeRoutes()
{
    TNonFSModelRoutes r;
    r.CreateArchiveModel = [] { return new FakeNonFS; };
    r.DoYouHandleThisNonFSAndKeepHandler = [](TCommonNonWinFSFrmLVModel &, const PIDL &pidl, bool force) {
        const QString path = GetPIDLParsingName(pidl);
        if (g_log)
            g_log->lastForce = force;
        return path.endsWith(QLatin1String(".zip")) || (force && readFile(path).startsWith("ARC"));
    };
    r.CreateFTPModel = [] { return new FakeNonFS; };
    r.SetPathFTP = [](TCommonNonWinFSFrmLVModel &model, const TFTPSettings &rec, QStringList *log) {
        if (g_log) {
            g_log->lastFTP = rec;
            ++g_log->ftpAttempts;
        }
        if (log)
            log->append(QStringLiteral("connecting to ") + rec.TargetHost);
        if (rec.TargetHost == QLatin1String("throw"))
            throw EFTPError(QStringLiteral("refused"));
        if (!rec.TargetHost.startsWith(QLatin1String("good"), Qt::CaseInsensitive))
            return false;
        static_cast<FakeNonFS &>(model).name = QStringLiteral("ftp://") + rec.TargetHost.toLower();
        return true;
    };
    r.ArchiveCurrentNonWinFSName = [](TCommonNonWinFSFrmLVModel &model) {
        return static_cast<FakeNonFS &>(model).name;
    };
    r.FTPCurrentNonWinFSName = r.ArchiveCurrentNonWinFSName;
    return r;
}

// Answers every dialog with the button named `button` and keeps the texts shown.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(const QString &button)
        : m_runner([this, button](QDialog &dialog) {
              if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                  asked << box->text();
              else
                  asked << dialog.objectName();
              return pressDialogButton(dialog, button);
          })
    {
    }
    QStringList asked;

private:
    ScopedModalDialogRunner m_runner;
};

QStringList names(const TBaseFrmLVModel &model)
{
    QStringList out;
    for (PFSItem item : model.List())
        out << item->DisplayName;
    return out;
}

QStringList pathsOf(const TIDListArray &pidls)
{
    QStringList out;
    for (const PIDL &p : pidls)
        out << GetPIDLParsingName(p);
    return out;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The longest gap between the turns of a 20 ms timer while the event loop runs for `ms`.
qint64 worstTurn(int ms)
{
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    QTest::qWait(ms);
    return std::max(worst, clock.elapsed() - last);
}

} // namespace

class tst_frmLVControler : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_dir; // holds a/ with sub/x, file.txt, arc.zip, broken.zip, data.bin, plain.bin
    QString m_a;
    RouteLog m_log;
    QObject m_pane;
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TFrmLVControler> m_ctl;
    // The slow FUSE file system: its root answers, looking up or listing anything in it sleeps
    // until the gate file exists.
    qbtest::SlowFsMount m_slow;
    QString m_mount;
    QString m_gate;
    QString m_noMount; // why it could not be mounted

    FakeNonFS *archive() const { return static_cast<FakeNonFS *>(m_ctl->ModelInUseForNonWinFS()); }
    TIShellFolderList *shell() const { return m_ctl->ModelInUseForThisFS(); }
    QString focusedName() const
    {
        PFSItem item = m_ctl->GetFocusedFSItem();
        return item ? item->DisplayName : QString();
    }
    int indexOf(const QString &name) const { return int(names(*m_ctl->ModelInUse()).indexOf(name)); }
    // Waits until the controller's tests and the shell model's listing are done.
    bool settle()
    {
        QElapsedTimer clock;
        clock.start();
        while ((m_ctl->IsResolving() || shell()->IsOpening()) && clock.elapsed() < 20000)
            QTest::qWait(10);
        return !m_ctl->IsResolving() && !shell()->IsOpening();
    }
    void open(const QString &text)
    {
        m_ctl->SetPath(text, true);
        QVERIFY(settle());
    }
    void makeController()
    {
        m_ctl = std::make_unique<TFrmLVControler>(m_views.get(), &m_pane);
        m_ctl->SetUseShellNameSpacesIfPossible(true);
        m_ctl->SetImageSortAscIdx(1);
        m_ctl->SetImageSortDescIdx(2);
    }

    void mountSlowFileSystem()
    {
        m_mount = m_root.path() + QStringLiteral("/mnt");
        m_gate = m_root.path() + QStringLiteral("/gate");
        QDir().mkpath(m_mount);
        m_noMount = m_slow.mount(m_mount, m_gate);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString run = m_root.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkpath(run));
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        ResetAppTempDirForTests();
        IniFileInUse = m_root.path() + QStringLiteral("/Quillbarrow.ini");
        InitShellGlobals();
        g_log = &m_log;
        mountSlowFileSystem();
    }

    void cleanupTestCase()
    {
        g_log = nullptr;
        m_slow.unmount();
    }

    void init()
    {
        static int n = 0;
        m_dir = m_root.path() + QStringLiteral("/case") + QString::number(++n);
        m_a = m_dir + QStringLiteral("/a");
        writeFile(m_a + QStringLiteral("/sub/x"));
        writeFile(m_a + QStringLiteral("/file.txt"), "text");
        writeFile(m_a + QStringLiteral("/arc.zip"), "PK");
        writeFile(m_a + QStringLiteral("/broken.zip"), "PK");
        writeFile(m_a + QStringLiteral("/data.bin"), "ARC");
        writeFile(m_a + QStringLiteral("/plain.bin"), "xyz");
        m_log = RouteLog();
        RegisterNonFSModelRoutes(fakeRoutes());
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_views->resize(600, 400);
        makeController();
    }

    void cleanup()
    {
        m_ctl.reset();
        m_views.reset();
        RegisterNonFSModelRoutes({});
    }

    // ---- the model a text goes to ----

    void typedTextOpensItsPlace_data()
    {
        QTest::addColumn<QString>("text");      // "@" stands for the folder a
        QTest::addColumn<QString>("model");     // "shell" or "archive"
        QTest::addColumn<QString>("path");      // the shell model's folder afterwards
        QTest::addColumn<QString>("focused");   // the shell model's focused item
        QTest::addColumn<QStringList>("calls"); // what the archive model was asked
        QTest::newRow("absolute folder") << "@/sub"
                                         << "shell"
                                         << "@/sub"
                                         << ".." << QStringList();
        QTest::newRow("relative folder") << "sub"
                                         << "shell"
                                         << "@/sub"
                                         << ".." << QStringList();
        QTest::newRow("dots resolved") << "@/sub/../sub/."
                                       << "shell"
                                       << "@/sub"
                                       << ".." << QStringList();
        QTest::newRow("file focused in its folder") << "@/file.txt"
                                                    << "shell"
                                                    << "@"
                                                    << "file.txt" << QStringList();
        QTest::newRow("missing text stays, told") << "@/nothing/here"
                                             << "shell"
                                             << "@"
                                             << ".." << QStringList();
        QTest::newRow("archive") << "@/arc.zip"
                                 << "archive"
                                 << "@"
                                 << ".." << QStringList{"open arc.zip"};
        QTest::newRow("archive with a folder inside")
            << "@/arc.zip/dir/deeper"
            << "archive"
            << "@"
            << ".." << QStringList{"open arc.zip", "inner dir/deeper"};
        QTest::newRow("archive that fails opens its folder")
            << "@/broken.zip"
            << "shell"
            << "@"
            << "broken.zip" << QStringList{"open broken.zip"};
        // A file that is no archive holds no folders: the path is refused, the folder stays.
        QTest::newRow("path below an unclaimed file, told") << "@/file.txt/dir"
                                                            << "shell"
                                                            << "@"
                                                            << ".." << QStringList();
    }
    void typedTextOpensItsPlace()
    {
        QFETCH(QString, text);
        QFETCH(QString, model);
        QFETCH(QString, path);
        QFETCH(QString, focused);
        QFETCH(QStringList, calls);
        open(m_a);
        m_log.calls.clear();
        QSignalSpy changed(m_ctl.get(), &TFrmLVControler::ModelInUseChanged);
        QStringList boxes; // a place that cannot be opened is told, and the pane stays
        ScopedModalDialogRunner runner([&boxes](QDialog &d) {
            boxes << d.windowTitle();
            return int(QDialog::Accepted);
        });
        open(text.replace(QLatin1Char('@'), m_a));
        QCOMPARE(boxes.size(), QByteArray(QTest::currentDataTag()).endsWith(", told") ? 1 : 0);
        QCOMPARE(m_log.calls, calls);
        QCOMPARE(m_ctl->ModelInUse() == archive(), model == QLatin1String("archive"));
        QCOMPARE(changed.count(), model == QLatin1String("archive") ? 1 : 0);
        QCOMPARE(shell()->Path, path.replace(QLatin1Char('@'), m_a));
        PFSItem shellFocus = shell()->GetFSItemFocused();
        QCOMPARE(shellFocus ? shellFocus->DisplayName : QString(), focused);
    }

    void emptyTextAndDotDot()
    {
        open(QString());
        QCOMPARE(m_ctl->Path(), QStringLiteral("/"));
        open(m_a + QStringLiteral("/sub"));
        open(QStringLiteral(".."));
        QCOMPARE(m_ctl->Path(), m_a);
        QCOMPARE(focusedName(), QStringLiteral("sub"));

        // ".." in an archive's root leaves it for the archive's folder, the archive focused.
        open(m_a + QStringLiteral("/arc.zip"));
        QCOMPARE(m_ctl->ModelInUse(), archive());
        m_log.calls.clear();
        open(QStringLiteral(".."));
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QCOMPARE(m_log.calls, (QStringList{"release arc.zip", "close arc.zip"}));
        QCOMPARE(m_ctl->Path(), m_a);
        QCOMPARE(focusedName(), QStringLiteral("arc.zip"));
    }

    // An archive left for a folder, whichever way, keeps no records; one left for another archive
    // is the model's own business (it replaces its back-end).
    void leftArchiveKeepsNoRecords_data()
    {
        QTest::addColumn<QString>("to");            // "@" stands for the folder a
        QTest::addColumn<QStringList>("calls");     // what the archive model was asked
        QTest::newRow("a typed folder") << "@/sub" << QStringList{"release arc.zip"};
        QTest::newRow("its own folder typed") << "@" << QStringList{"release arc.zip"};
        QTest::newRow("a file of a folder") << "@/file.txt" << QStringList{"release arc.zip"};
        QTest::newRow("another archive") << "@/second.zip" << QStringList{"open second.zip"};
    }

    void leftArchiveKeepsNoRecords()
    {
        QFETCH(QString, to);
        QFETCH(QStringList, calls);
        writeFile(m_a + QStringLiteral("/second.zip"), "PK");
        open(m_a + QStringLiteral("/arc.zip"));
        QCOMPARE(m_ctl->ModelInUse(), archive());
        QCOMPARE(archive()->Count(), 2);
        m_log.calls.clear();
        open(to.replace(u'@', m_a));
        QCOMPARE(m_log.calls, calls);
        const bool left = calls.first().startsWith(QLatin1String("release"));
        QCOMPARE(m_ctl->ModelInUse() == shell(), left);
        if (left)
            QCOMPARE(archive()->Count(), 0);
        // Entered again, it is listed again.
        open(m_a + QStringLiteral("/arc.zip"));
        QCOMPARE(m_ctl->ModelInUse(), archive());
        QCOMPARE(archive()->Count(), 2);
    }

    void withoutAnArchiveHandlerNoFileIsClaimed()
    {
        m_ctl.reset();
        RegisterNonFSModelRoutes({});
        makeController();
        open(m_a);
        // An archive nobody reads is a file like any other: a path below it is refused.
        int boxes = 0;
        ScopedModalDialogRunner runner([&boxes](QDialog &) {
            ++boxes;
            return int(QDialog::Accepted);
        });
        open(m_a + QStringLiteral("/arc.zip/dir"));
        QCOMPARE(boxes, 1);
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QCOMPARE(m_ctl->Path(), m_a);
        QVERIFY(!m_ctl->DoArchiveSelected(shell()->FullPIDL, false, true)); // nothing to make archives with
    }

    void pidlOpensItsPlace()
    {
        const PIDL folder = TryPathToPIDL(m_a);
        m_ctl->SetPath(folder, folder.appended(ItemIdList::KindFileSystem, "plain.bin"), 0);
        QVERIFY(settle());
        QCOMPARE(m_ctl->Path(), m_a);
        QCOMPARE(focusedName(), QStringLiteral("plain.bin"));

        m_ctl->SetPath(folder.appended(ItemIdList::KindFileSystem, "arc.zip"), PIDL(), 0);
        QVERIFY(settle());
        QCOMPARE(m_ctl->ModelInUse(), archive());
        QCOMPARE(m_log.calls, QStringList{"open arc.zip"});
    }

    void forcedArchiveTest_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("opens");
        QTest::newRow("content claimed") << "data.bin" << true;
        QTest::newRow("nobody reads it: nothing happens") << "plain.bin" << false;
    }
    void forcedArchiveTest()
    {
        QFETCH(QString, file);
        QFETCH(bool, opens);
        open(m_a + QStringLiteral("/sub"));
        m_ctl->ForceInArchive();
        open(m_a + QLatin1Char('/') + file);
        QVERIFY(m_log.lastForce);
        QCOMPARE(m_ctl->ModelInUse() == archive(), opens);
        if (!opens)
            QCOMPARE(m_ctl->Path(), m_a + QStringLiteral("/sub")); // left as it was
        // The flag serves one browse only.
        m_ctl->SetPath(TryPathToPIDL(m_a + QStringLiteral("/data.bin")), PIDL(), 0);
        QVERIFY(settle());
        QVERIFY(!m_log.lastForce);
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QCOMPARE(focusedName(), QStringLiteral("data.bin"));
    }

    void enterOnItems()
    {
        open(m_a);
        m_ctl->EnterOrDblClickPressed(indexOf(QStringLiteral("sub")));
        QVERIFY(settle());
        QCOMPARE(m_ctl->Path(), m_a + QStringLiteral("/sub"));
        m_ctl->EnterOrDblClickPressed(0); // ".."
        QVERIFY(settle());
        QCOMPARE(m_ctl->Path(), m_a);
        QCOMPARE(focusedName(), QStringLiteral("sub"));
        int key = Qt::Key_Return;
        m_ctl->SetFocusedItem(indexOf(QStringLiteral("arc.zip")));
        m_ctl->KeyDown(key, {});
        QTRY_COMPARE_WITH_TIMEOUT(m_ctl->ModelInUse(), archive(), 10000);
        QCOMPARE(m_log.calls, QStringList{"open arc.zip"});
        m_ctl->EnterOrDblClickPressed(1); // the archive model opens its own items
        QCOMPARE(m_log.calls.last(), QStringLiteral("dblclick"));
        key = Qt::Key_Backspace;
        m_ctl->KeyDown(key, {});
        QVERIFY(settle());
        QCOMPARE(m_ctl->ModelInUse(), shell());
    }

    void vanishedArchiveReReadsItsFolder()
    {
        open(m_a + QStringLiteral("/arc.zip"));
        QCOMPARE(m_ctl->ModelInUse(), archive());
        QVERIFY(QFile::remove(m_a + QStringLiteral("/arc.zip")));
        m_ctl->ReReadSource();
        QVERIFY(settle());
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QCOMPARE(m_ctl->Path(), m_a);
    }

    void focusByParenthoodSkipsUpDir()
    {
        open(m_a);
        const PIDL deep = TryPathToPIDL(m_a + QStringLiteral("/sub/x"));
        QVERIFY(m_ctl->SetFocusedByParenthood(deep));
        QCOMPARE(focusedName(), QStringLiteral("sub"));
        QVERIFY(!m_ctl->SetFocusedByParenthood(TryPathToPIDL(m_dir))); // only ".." holds it
        QCOMPARE(focusedName(), QStringLiteral("sub"));
    }

    // ---- FTP ----

    void ftpAddressSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("tls");
        QTest::newRow("user, password, folder") << "ftp://Me:Secret@goodhost/Pub/Dir"
                                                << "Me"
                                                << "Secret"
                                                << "goodhost"
                                                << "/Pub/Dir" << false;
        QTest::newRow("host alone") << "ftp://goodhost"
                                    << "anonymous"
                                    << ""
                                    << "goodhost"
                                    << "" << false;
        QTest::newRow("port stays with the host") << "ftp://goodhost:2121/x"
                                                  << "anonymous"
                                                  << ""
                                                  << "goodhost:2121"
                                                  << "/x" << false;
        QTest::newRow("empty password") << "ftp://me:@goodhost"
                                        << "me"
                                        << ""
                                        << "goodhost"
                                        << "" << false;
        QTest::newRow("upper-case scheme") << "FTP://GoodHost/Up"
                                           << "anonymous"
                                           << ""
                                           << "GoodHost"
                                           << "/Up" << false;
        if (networkSupportsTls())
            QTest::newRow("ftps") << "ftps://u@goodtls"
                                  << "u"
                                  << ""
                                  << "goodtls"
                                  << "" << true;
    }
    void ftpAddressSplit()
    {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(QString, dir);
        QFETCH(bool, tls);
        open(m_a);
        QStringList log{QStringLiteral("old line")};
        m_ctl->SetFTPLog(&log);
        open(text);
        QCOMPARE(m_log.ftpAttempts, 1);
        QCOMPARE(m_log.lastFTP.UserName, user);
        QCOMPARE(m_log.lastFTP.Password, password);
        QCOMPARE(m_log.lastFTP.TargetHost, host);
        QCOMPARE(m_log.lastFTP.InitDir, dir);
        QCOMPARE(m_log.lastFTP.AutoTLS, tls);
        QCOMPARE(m_log.lastFTP.TargetPort, QStringLiteral("21"));
        QCOMPARE(m_log.lastFTP.Timeout, 15000);
        QVERIFY(m_log.lastFTP.PassiveMode);
        QCOMPARE(log, QStringList{QStringLiteral("connecting to ") + host}); // cleared first
        QCOMPARE(m_ctl->ModelInUse(), m_ctl->ModelInUseForNonWinFSFTP());
    }

    void ftpConnectionsLife()
    {
        QList<QPair<QString, int>> events; // "+name" / "-name", index
        m_ctl->SetOnFTPConnectAction(
            [&](QObject *, const QString &name, int index, FTPConnectionAction action) {
                events.append(
                    {(action == ftpcaConnect ? QStringLiteral("+") : QStringLiteral("-")) + name, index});
            });
        open(m_a);
        open(QStringLiteral("ftp://good1"));
        TBaseFrmLVModel *first = m_ctl->ModelInUse();
        QCOMPARE(first, m_ctl->ModelInUseForNonWinFSFTP());
        QCOMPARE(events, (QList<QPair<QString, int>>{{"+ftp://good1", 0}}));

        // An open connection is reused in its current folder, whatever folder the text names.
        open(m_a);
        QCOMPARE(m_ctl->ModelInUse(), shell());
        m_log.calls.clear();
        open(QStringLiteral("FTP://good1/deeper/folder"));
        QCOMPARE(m_ctl->ModelInUse(), first);
        QCOMPARE(m_log.ftpAttempts, 1);
        QCOMPARE(m_log.calls, QStringList{"reread ftp://good1"});

        // A second connection while one is shown: kept (No), then the new one is current.
        {
            DialogAnswerer no(QStringLiteral("btnNo"));
            open(QStringLiteral("ftp://good2"));
            QCOMPARE(no.asked.size(), 1);
        }
        QCOMPARE(m_ctl->FTPModels().size(), size_t(2));
        QCOMPARE(m_ctl->ModelInUse(), m_ctl->FTPModels()[1].get());

        // Closing the shown one (Yes) and failing to connect returns to the model before FTP.
        {
            DialogAnswerer yes(QStringLiteral("btnYes"));
            open(QStringLiteral("ftp://nobody"));
        }
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QCOMPARE(m_ctl->Path(), m_a);
        QCOMPARE(m_ctl->FTPModels().size(), size_t(1));
        QCOMPARE(events.last(), (QPair<QString, int>{"-ftp://good2", 1}));

        // The connection ends from the server's side: the pane goes back to the shell model.
        open(QStringLiteral("ftp://good1"));
        QCOMPARE(m_ctl->ModelInUse(), first);
        m_ctl->Back(); // at the server's root: the stand-in asks to be left
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QVERIFY(m_ctl->FTPModels().empty());
        QVERIFY(!m_ctl->ModelInUseForNonWinFSFTP());
        QCOMPARE(events.last(), (QPair<QString, int>{"-ftp://good1", 0}));
        QVERIFY(settle());
        QCOMPARE(m_ctl->Path(), m_a);
    }

    void ftpFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("routes");
        QTest::addColumn<int>("messages");
        QTest::newRow("refused") << "ftp://nobody" << true << 0;
        QTest::newRow("raises") << "ftp://throw" << true << 0;
        QTest::newRow("no FTP model yet") << "ftp://goodhost" << false << 0;
        QTest::newRow("sftp") << "sftp://goodhost" << true << 1;
    }
    void ftpFailures()
    {
        QFETCH(QString, text);
        QFETCH(bool, routes);
        QFETCH(int, messages);
        if (!routes) {
            m_ctl.reset();
            RegisterNonFSModelRoutes({});
            makeController();
        }
        open(m_a);
        m_ctl->SetFocusedByFileName(QStringLiteral("file.txt"));
        DialogAnswerer ok(QStringLiteral("btnOK"));
        open(text);
        QCOMPARE(ok.asked.size(), messages);
        QCOMPARE(m_ctl->ModelInUse(), shell());
        QVERIFY(m_ctl->FTPModels().empty());
        QCOMPARE(m_ctl->Path(), m_a); // re-read, focus kept
        QCOMPARE(focusedName(), QStringLiteral("file.txt"));
    }

    // ---- operations between panes and archives ----

    void copyIntoAnArchivePane_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("selection, without ..")
            << QStringList{"..", "sub", "plain.bin"} << "file.txt" << QStringList{"sub", "plain.bin"};
        QTest::newRow("nothing selected: the focused item")
            << QStringList() << "file.txt" << QStringList{"file.txt"};
        QTest::newRow("only .. focused: nothing") << QStringList() << ".." << QStringList();
    }
    void copyIntoAnArchivePane()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, focused);
        QFETCH(QStringList, sent);
        TfrmLVSyncsManager otherViews;
        TFrmLVControler other(&otherViews, &m_pane);
        other.SetPath(m_a + QStringLiteral("/arc.zip"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!other.IsResolving(), 20000);
        auto *target = static_cast<FakeNonFS *>(other.ModelInUseForNonWinFS());
        QCOMPARE(other.ModelInUse(), target);

        open(m_a);
        for (const QString &name : selected)
            m_ctl->SetItemSelected(indexOf(name), true);
        m_ctl->SetFocusedItem(indexOf(focused));
        QVERIFY(m_ctl->QueryFileOpFromOuterFrame(&other, opCopy, {}, {}, {}, false, true));
        QCOMPARE(target->launchedOp, opCopy);
        QStringList got;
        for (const QString &p : pathsOf(target->launched))
            got << ExtractFileName(p);
        QCOMPARE(got, sent);
    }

    void archivingAndExtracting()
    {
        open(m_a);
        m_ctl->SetItemSelected(indexOf(QStringLiteral("arc.zip")), true);
        const PIDL into = TryPathToPIDL(m_a + QStringLiteral("/sub"));
        QVERIFY(m_ctl->UnArchiveSelected(into, false, true));
        QCOMPARE(archive()->launchedOp, opUnarchive);
        QCOMPARE(pathsOf(archive()->launched), QStringList{m_a + QStringLiteral("/arc.zip")});
        QVERIFY(m_ctl->DoArchiveSelected(into, QStringList{m_a + QStringLiteral("/file.txt")}, false, true));
        QCOMPARE(archive()->launchedOp, opArchive);
        QCOMPARE(pathsOf(archive()->launched), QStringList{m_a + QStringLiteral("/file.txt")});

        // Inside an archive both raise; deleting there asks first.
        open(m_a + QStringLiteral("/arc.zip"));
        QVERIFY_THROWS_EXCEPTION(EFrmLVControlerError, m_ctl->UnArchiveSelected(into, false, true));
        try {
            m_ctl->DoArchiveSelected(into, false, true);
            QFAIL("no exception");
        } catch (const EFrmLVControlerError &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("Archive creation is not supported")));
        }
        const int before = archive()->launches;
        {
            DialogAnswerer no(QStringLiteral("btnNo"));
            QVERIFY(!m_ctl->QueryFileOpFromOuterFrame(into, opKill, {}, {}, {}, false, false));
            QCOMPARE(no.asked, QStringList{"Are you sure you want to delete?"});
        }
        QCOMPARE(archive()->launches, before);
        {
            DialogAnswerer yes(QStringLiteral("btnYes"));
            QVERIFY(m_ctl->QueryFileOpFromOuterFrame(into, opRecycle, {}, {}, {}, false, false));
        }
        QCOMPARE(archive()->launches, before + 1);
        QCOMPARE(archive()->launchedOp, opRecycle);
    }

    void virtualItemsMadeReal()
    {
        const QString temp = GetAppTempDir();
        const QStringList tempBefore = entriesOf(temp);
        open(m_a);
        m_ctl->SetItemSelected(indexOf(QStringLiteral("file.txt")), true);
        m_ctl->SetItemSelected(indexOf(QStringLiteral("plain.bin")), true);
        std::unique_ptr<QStringList> list = m_ctl->ForceSelectionToRealShellAndReturnList(true, false, false);
        QVERIFY(list);
        QCOMPARE(*list, (QStringList{m_a + "/file.txt", m_a + "/plain.bin"}));
        list = m_ctl->ForceSelectionToRealShellAndReturnList(false, false, false);
        QCOMPARE(*list, (QStringList{"file.txt", "plain.bin"}));
        QCOMPARE(entriesOf(temp), tempBefore); // the unused temporary folders are gone

        // From an archive the items are extracted into a temporary folder: folders first.
        open(m_a + QStringLiteral("/arc.zip"));
        list = m_ctl->ForceSelectionToRealShellAndReturnList(true, false, false);
        QVERIFY(list);
        QCOMPARE(list->size(), 3);
        const QString folder = ExtractFilePath(list->first());
        QCOMPARE(*list, (QStringList{folder + "folder", folder + "a.txt", folder + "b.txt"}));
        archive()->extractOk = false;
        QVERIFY(!m_ctl->ForceSelectionToRealShellAndReturnList(true, false, false));
        list = m_ctl->ForceSelectionToRealShellAndReturnList(true, true, false);
        QVERIFY(list);
        QCOMPARE(list->size(), 3);
    }

    // ---- search panel, settings, background results ----

    void searchRequestsNeedTheSearchModel_data()
    {
        QTest::addColumn<int>("request");
        const char *rows[] = {"start", "abort", "quit", "search object", "begin event", "open-folder event"};
        for (int i = 0; i < 6; ++i)
            QTest::newRow(rows[i]) << i;
    }
    void searchRequestsNeedTheSearchModel()
    {
        QFETCH(int, request);
        auto call = [&] {
            switch (request) {
            case 0:
                m_ctl->SearchFrameStart();
                break;
            case 1:
                m_ctl->SearchFrameAbort();
                break;
            case 2:
                m_ctl->SearchFrameQuit();
                break;
            case 3:
                m_ctl->SearchFindFile();
                break;
            case 4:
                m_ctl->SetOnSearchBegin({});
                break;
            default:
                m_ctl->SetOnSearchOpenFolder({});
                break;
            }
        };
        open(m_a);
        try {
            call();
            QFAIL("no exception");
        } catch (const EFrmLVControlerError &e) {
            QCOMPARE(e.message(), QStringLiteral("Find requests can not be used outside the Search module"));
        }
        m_ctl->SearchFrameShow();
        QCOMPARE(m_ctl->ModelInUse(), m_ctl->SearchModel());
        if (request != 0) // a search without targets is not started here
            call();       // no exception now
        m_ctl->SearchFrameAbort();
        // Leaving by a PIDL; showing the panel again does not come back by itself.
        m_ctl->SetPath(TryPathToPIDL(m_a), PIDL(), 0);
        QVERIFY(settle());
        QCOMPARE(m_ctl->ModelInUse(), shell());
        m_ctl->SearchFrameShow();
        QCOMPARE(m_ctl->ModelInUse(), shell());
    }

    void settingsReachTheModels()
    {
        open(QStringLiteral("ftp://goodhost"));
        m_ctl->SearchFrameShow();
        m_ctl->SetSortColumn(3);
        m_ctl->SetSortOrderAsc(false);
        m_ctl->SetFolderMustBeSorted(false);
        m_ctl->SetSortWithLogicalOrder(false);
        m_ctl->SetImageSortAscIdx(7);
        const QList<TBaseFrmLVModel *> models{shell(), archive(), m_ctl->FTPModels()[0].get()};
        for (TBaseFrmLVModel *m : models) {
            QCOMPARE(m->SortColumnIndex(), 3);
            QVERIFY(!m->SortOrderAsc());
            QVERIFY(!m->bSortFolders());
            QVERIFY(!m->SortWithLogicalOrder());
            QCOMPARE(m->ImageSortAscIdx(), 7);
        }
        TFrmSearchFS *search = m_ctl->SearchModel();
        QCOMPARE(search->SortColumnIndex(), 3);
        QVERIFY(search->bSortFolders()); // search results always sort folders first, logically
        QVERIFY(search->SortWithLogicalOrder());
        QCOMPARE(search->ImageSortAscIdx(), 7);
        // Hidden items are a setting of the pane: a folder left for an archive, a server or a
        // search lists by it on return without being browsed again.
        m_ctl->SetShowHiddenAndSystem(true);
        QVERIFY(search->bShowHiddenSystem);
        for (TBaseFrmLVModel *m : models)
            QVERIFY(static_cast<TCommonFrmLVModel *>(m)->bShowHiddenSystem);
    }

    void backgroundResultsAreReleasedOnce_data()
    {
        QTest::addColumn<bool>("archiveShown");
        QTest::newRow("passed to the shell model") << false;
        QTest::newRow("dropped while an archive is shown") << true;
    }
    void backgroundResultsAreReleasedOnce()
    {
        QFETCH(bool, archiveShown);
        open(archiveShown ? m_a + QStringLiteral("/arc.zip") : m_a);
        auto *request = new TShellIconThreadRequest;
        request->Item = shell()->Count() > 1 ? shell()->Items(1) : nullptr;
        request->PIDL = shell()->Count() > 1 ? shell()->Items(1)->FullID() : PIDL();
        request->RefCount = 2; // the manager's reference and the pane's
        TWMThreadRequest message(WM_COMMONTHREADCALLBACK, ThreadRequestShellIcon, request);
        {
            TThreadRequestReleaser paneRelease(request); // the pane releases on every path
            m_ctl->WMCommonThreadCallback(message);
        }
        QCOMPARE(request->RefCount.load(), 1);
        request->Release(); // the manager's: freed now
    }

    // ---- a mount that does not answer (these run last: the last one opens the gate) ----

    void slowMountKeepsTheLoopTurning()
    {
        if (!m_noMount.isEmpty())
            QSKIP(qPrintable(m_noMount));
        open(m_a);
        // A text whose existence test sleeps.
        m_ctl->SetPath(m_mount + QStringLiteral("/sub"), true);
        qint64 worst = worstTurn(600);
        QVERIFY(m_ctl->IsResolving());
        QCOMPARE(m_ctl->Path(), m_a); // nothing changes while the mount is silent
        QVERIFY2(worst < 120, qPrintable(QString::number(worst)));
        // A newer request takes over.
        open(m_a + QStringLiteral("/sub"));
        QCOMPARE(m_ctl->Path(), m_a + QStringLiteral("/sub"));

        // By PIDL.
        m_ctl->SetPath(PIDL(TryPathToPIDL(m_mount)).appended(ItemIdList::KindFileSystem, "one"), PIDL(), 0);
        worst = worstTurn(300);
        QVERIFY(m_ctl->IsResolving());
        QVERIFY2(worst < 120, qPrintable(QString::number(worst)));
        open(m_a);
        QCOMPARE(m_ctl->Path(), m_a);

        // The mount's root answers, its listing sleeps: the shell model is opening meanwhile.
        m_ctl->SetPath(m_mount, true);
        worst = worstTurn(300);
        QVERIFY(shell()->IsOpening());
        QVERIFY2(worst < 120, qPrintable(QString::number(worst)));
        m_ctl->ReReadSource(); // merged into the opening under way
        QVERIFY(worstTurn(200) < 120);
        open(m_a);
        QCOMPARE(m_ctl->Path(), m_a);
    }

    void destroyingTheControllerDoesNotWait()
    {
        if (!m_noMount.isEmpty())
            QSKIP(qPrintable(m_noMount));
        m_ctl->SetPath(m_mount + QStringLiteral("/sub/deeper"), true);
        QTest::qWait(100);
        QVERIFY(m_ctl->IsResolving());
        QElapsedTimer clock;
        clock.start();
        m_ctl.reset();
        // With the gate shut a controller that waited would never come back.
        QVERIFY(clock.elapsed() < 5000);
        makeController(); // for cleanup
    }

    void releasedMountOpens()
    {
        if (!m_noMount.isEmpty())
            QSKIP(qPrintable(m_noMount));
        m_ctl->SetPath(m_mount + QStringLiteral("/sub"), true);
        QTest::qWait(200);
        QVERIFY(m_ctl->IsResolving());
        qbtest::writeFile(m_gate);
        QVERIFY(settle());
        QCOMPARE(m_ctl->Path(), m_mount + QStringLiteral("/sub"));
        QCOMPARE(m_ctl->ModelInUse(), shell());
    }
};

QTEST_MAIN(tst_frmLVControler)
#include "tst_frmLVControler.moc"
