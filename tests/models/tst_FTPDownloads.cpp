// SPDX-License-Identifier: GPL-3.0-or-later
// FTP downloads against real pyftpdlib servers that refuse chosen files, folders and names, that
// serve link loops or folders without end, and that list names which are not UTF-8: nothing is
// reported done that was not, every download ends, and names keep their bytes.
#include "models/frmLVNonFSModelFTP.h"

#include "common/QuillbarrowSetting.h"
#include "fileops/frmFileOperationsProgress.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "tests/TestFiles.h"
#include "tests/models/FtpTestServer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using namespace qbtest;

namespace
{

const QString Secret = QStringLiteral("s3cret-Ftp");

QList<TOperationQuestion> g_questions;
TDlgMessModalResult g_answer = dmmrOK;

// The deepest chain of folders below `folder` (1 for a folder holding only files).
int depthOf(const QString &folder)
{
    int deepest = 0;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        deepest = qMax(deepest, int(rel.count(u'/')) + 1);
    }
    return deepest;
}

// The end of an operation that had errors: its message and the log shown with it.
const TOperationQuestion *endMessage()
{
    for (const TOperationQuestion &q : std::as_const(g_questions))
        if (q.key == QLatin1String("msgError"))
            return &q;
    return nullptr;
}

} // namespace

class tst_FTPDownloads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TNonFSFTPFolderList> m_model;
    QObject m_pane;
    QStringList m_log;

    QString freshFolder(const QString &stem)
    {
        static int n = 0;
        const QString folder = m_tmp.filePath(stem + QString::number(++n));
        QDir().mkpath(folder);
        return folder;
    }

    TFTPSettings settingsFor(quint16 port)
    {
        TFTPSettings s;
        s.TargetHost = QStringLiteral("127.0.0.1:%1").arg(port);
        s.UserName = QStringLiteral("joe");
        s.Password = Secret;
        s.Timeout = 8000;
        return s;
    }

    // Every progress that the foreground operations publish on their thread, in order.
    struct Published {
        QMutex lock;
        QList<TOperationProgress> all;
        QList<TOperationProgress> taken()
        {
            QMutexLocker l(&lock);
            return all;
        }
    };
    std::shared_ptr<Published> recordProgress()
    {
        auto published = std::make_shared<Published>();
        auto &wait = TArcSevenZipNonWinFS::foregroundWait();
        if (!m_originalWait)
            m_originalWait = wait;
        wait = [original = m_originalWait, published](TTrdNonFS *thread,
                                                      const std::function<bool()> &finished) {
            thread->control()->onPublished = [published](const TOperationProgress &p) {
                QMutexLocker l(&published->lock);
                published->all << p;
            };
            original(thread, finished);
        };
        return published;
    }
    std::function<void(TTrdNonFS *, const std::function<bool()> &)> m_originalWait;

    int indexOf(const QString &name) const
    {
        const QList<PFSItem> list = m_model->List();
        for (int i = 0; i < list.size(); ++i)
            if (list[i]->DisplayName == name)
                return i;
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath("xdg/config").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_tmp.filePath("xdg/cache").toLocal8Bit());
        IniFilePath = IniFileInUse = m_tmp.filePath("Quillbarrow.ini");
        TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) {
            g_questions << q;
            return TQuestionAnswer{g_answer, {}};
        };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        TFTPNonWinFS::passwordQuestion() = [](const QString &, QString &, QString &) { return false; };
        TFTPNonWinFS::waitWindowDelay() = 100;
    }

    void init()
    {
        g_questions.clear();
        g_answer = dmmrOK;
        m_log.clear();
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_model = std::make_unique<TNonFSFTPFolderList>();
        m_model->InitFS(m_views.get(), &m_pane);
    }

    void cleanup()
    {
        if (m_originalWait)
            TArcSevenZipNonWinFS::foregroundWait() = std::exchange(m_originalWait, nullptr);
        if (m_model)
            m_model->CloseFS();
        m_model.reset();
        m_views.reset();
    }

    // A folder download from a server that refuses some of it: the rest arrives, each refused
    // item is asked about and listed at the end, and the operation does not end as a success.
    void refusedItemsAreTold_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QString>("refused"); // below the downloaded folder
        QTest::newRow("file refused (550 on RETR)") << QStringList{"--refuse-retr", "secret.bin"} << "secret.bin";
        QTest::newRow("folder refused (550 on CWD)") << QStringList{"--refuse-cwd", "locked"} << "locked";
        QTest::newRow("name refused (501)") << QStringList{"--refuse-name", "bad.txt"} << "bad.txt";
    }

    void refusedItemsAreTold()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(QString, refused);
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/top/ok.txt"), "ok");
        writeFile(root + QStringLiteral("/top/secret.bin"), "secret");
        writeFile(root + QStringLiteral("/top/bad.txt"), "bad");
        writeFile(root + QStringLiteral("/top/locked/inner.txt"), "inner");
        writeFile(root + QStringLiteral("/top/sub/deep.txt"), "deep");
        FtpServer server(Secret);
        QVERIFY(server.start(root, serverArgs));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));

        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/top")}, dest, true, false, false));
        QCOMPARE(readFile(dest + QStringLiteral("/top/ok.txt")), QByteArray("ok"));
        QCOMPARE(readFile(dest + QStringLiteral("/top/sub/deep.txt")), QByteArray("deep"));
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/top/") + refused));
        const QString path = QStringLiteral("/top/") + refused;
        bool asked = false;
        for (const TOperationQuestion &q : std::as_const(g_questions))
            asked = asked || (q.key != QLatin1String("msgError") && q.text.contains(path));
        QVERIFY2(asked, "the refused item is asked about");
        const TOperationQuestion *end = endMessage();
        QVERIFY2(end, "the end says the operation had errors");
        QVERIFY(end->log.contains(path));
        for (const char *other : {"ok.txt", "sub"})
            QVERIFY(!end->log.contains(QStringLiteral("/top/") + QLatin1String(other)));
        // The box itself names what was not downloaded, not only that something went wrong.
        QVERIFY2(end->text.contains(path) && !end->text.contains(QStringLiteral("An error occured")),
                 qPrintable(end->text));
    }

    // The user stops at the first refusal: nothing after it is fetched.
    void stopAtRefusal()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/top/a.bin"), "a");
        writeFile(root + QStringLiteral("/top/z.txt"), "z");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--refuse-retr"), QStringLiteral("a.bin")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        g_answer = dmmrNo;
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/top")}, dest, true, false, false));
        QVERIFY(!server.log().contains("RETR /top/z.txt"));
    }

    // A sub-folder whose listing the client could not take whole: what could be read arrives, and
    // the download ends as not complete, naming what was left out.
    void folderNotWholeIsNotSuccess_data()
    {
        QTest::addColumn<QStringList>("serverArgs"); // "@" stands for the odd listing's file
        QTest::addColumn<QStringList>("told");        // in the end message's log
        QTest::newRow("lines not read")
            << QStringList{"--listing-of", "odd", "@"}
            << QStringList{"/top/odd - 3 listing lines were left out", "this is no listing line", "13\u6708 45\u65e5",
                           "../evil"};
        QTest::newRow("listing without end")
            << QStringList{"--endless-listing", "odd"} << QStringList{"/top/odd - The listing was cut"};
        QTest::newRow("listing trickling until cancelled") << QStringList{"--trickle", "odd"} << QStringList{};
    }

    void folderNotWholeIsNotSuccess()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(QStringList, told);
        const FtpSession::ListingBounds saved = FtpSession::listingBounds();
        auto restore = qScopeGuard([saved] { FtpSession::listingBounds() = saved; });
        FtpSession::listingBounds().lines = 200;
        g_answer = dmmrYesToAll; // the endless listing's names are not there to fetch
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/top/ok.txt"), "ok");
        writeFile(root + QStringLiteral("/top/odd/good.txt"), "good");
        const QString listing = m_tmp.filePath(QStringLiteral("odd-listing.txt"));
        writeFile(listing, "-rw-r--r-- 1 ftp ftp 4 Jan 01 2024 good.txt\r\n"
                           "this is no listing line\r\n"
                           "-rw-r--r-- 1 ftp ftp 3 13\xE6\x9C\x88 45\xE6\x97\xA5 2020 date.txt\r\n"
                           "-rw-r--r-- 1 ftp ftp 1 Jan 01 2024 ../evil\r\n");
        serverArgs.replaceInStrings(QRegularExpression(QStringLiteral("^@$")), listing);
        FtpServer server(Secret);
        QVERIFY(server.start(root, serverArgs));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const bool cancel = told.isEmpty();
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (server.log().contains("CWD /top/odd"))
                CancelAllOperations(); // as the progress window's Cancel, or the process's end
        });
        if (cancel)
            canceller.start(200);
        bool serverStopped = false;
        QTimer guard; // without a working Cancel
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [&] {
            serverStopped = true;
            server.stop();
        });
        guard.start(40000);
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/top")}, dest, true, false, false));
        QVERIFY(!serverStopped);
        if (cancel)
            return;
        QCOMPARE(readFile(dest + QStringLiteral("/top/ok.txt")), QByteArray("ok"));
        if (serverArgs.contains(listing))
            QCOMPARE(readFile(dest + QStringLiteral("/top/odd/good.txt")), QByteArray("good"));
        const TOperationQuestion *end = endMessage();
        QVERIFY2(end, "the end says the operation had errors");
        for (const QString &text : told)
            QVERIFY2(end->log.contains(text), qPrintable(text + u'|' + end->log));
    }

    // Links that lead back into the folders being downloaded, and a server that never errs:
    // the download ends, follows a link at most once per real folder and never goes deeper than
    // a delete does.
    void loopsEnd_data()
    {
        QTest::addColumn<QString>("link");       // below /top, "name -> target"
        QTest::addColumn<QStringList>("present"); // below dest
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("link to itself") << "loop -> ." << QStringList{"top/a.txt"} << QStringList{"top/loop/a.txt"};
        QTest::newRow("link to the parent")
            << "up -> .." << QStringList{"top/a.txt", "top/up/b.txt"} << QStringList{"top/up/top/a.txt"};
    }

    void loopsEnd()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/b.txt"), "b");
        writeFile(root + QStringLiteral("/top/a.txt"), "a");
        const QStringList parts = link.split(QStringLiteral(" -> "));
        QVERIFY(QFile::link(parts[1], root + QStringLiteral("/top/") + parts[0]));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString dest = freshFolder(QStringLiteral("dest"));
        m_model->ExtractItems({QStringLiteral("/top")}, dest, true, false, false);
        for (const QString &p : present)
            QVERIFY2(QFileInfo::exists(dest + u'/' + p), qPrintable(p));
        for (const QString &p : absent)
            QVERIFY2(!QFileInfo::exists(dest + u'/' + p), qPrintable(p));
        QVERIFY(depthOf(dest) <= 3);
        const TOperationQuestion *end = endMessage();
        QVERIFY2(end, "the link not followed is told");
        QVERIFY(end->log.contains(QStringLiteral("not followed")));
    }

    // Links to a folder beside them are no loop: the folder and each link are downloaded whole,
    // whichever the server lists first.
    void linksToASiblingFolder()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/tree/sub1/deep/c.txt"), "c");
        QVERIFY(QFile::link(QStringLiteral("sub1"), root + QStringLiteral("/tree/link1")));
        QVERIFY(QFile::link(QStringLiteral("sub1"), root + QStringLiteral("/tree/link2")));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(m_model->ExtractItems({QStringLiteral("/tree")}, dest, true, false, false));
        for (const char *name : {"sub1", "link1", "link2"})
            QVERIFY2(QFileInfo::exists(dest + QStringLiteral("/tree/") + QLatin1String(name) +
                                       QStringLiteral("/deep/c.txt")),
                     name);
        QVERIFY(!endMessage());
    }

    // A folder download counts the files it finds in the folders it lists: its progress is a part
    // of all it writes, not 0 % throughout.
    void folderDownloadCountsWhatItFinds()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        const QByteArray block(300 * 1024, 'x');
        writeFile(root + QStringLiteral("/tree/a.bin"), block);
        writeFile(root + QStringLiteral("/tree/sub/b.bin"), block);
        writeFile(root + QStringLiteral("/tree/sub/deep/c.bin"), block);
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        auto total = std::make_shared<std::atomic<qint64>>(0), done = std::make_shared<std::atomic<qint64>>(0);
        auto &wait = TArcSevenZipNonWinFS::foregroundWait();
        const auto original = wait;
        auto restore = qScopeGuard([&] { wait = original; });
        wait = [original, total, done](TTrdNonFS *thread, const std::function<bool()> &finished) {
            thread->control()->onPublished = [total, done](const TOperationProgress &p) {
                *total = p.VolTotal;
                *done = p.VolDone;
            };
            original(thread, finished);
        };
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(m_model->ExtractItems({QStringLiteral("/tree")}, dest, true, false, false));
        QCOMPARE(total->load(), qint64(3 * block.size()));
        QVERIFY(done->load() > 0 && done->load() <= total->load());
    }

    // The abort question stands for a pause, as its button says: while it is open nothing is read
    // or sent, however long it stays. "No" goes on from where the transfer stood (the file
    // arrives whole); "Yes" ends it at once and leaves no part of it.
    void abortQuestionHoldsTheTransfer_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<int>("size");
        QTest::newRow("download, Yes") << false << true << 8 * 1024 * 1024;
        QTest::newRow("download, No") << false << false << 1536 * 1024;
        QTest::newRow("upload, Yes") << true << true << 8 * 1024 * 1024;
    }

    void abortQuestionHoldsTheTransfer()
    {
        QFETCH(bool, upload);
        QFETCH(bool, abort);
        QFETCH(int, size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char('a' + (i / 4096) % 26); // a byte moved twice or lost shows
        const QString root = freshFolder(QStringLiteral("root"));
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile((upload ? local : root) + QStringLiteral("/slow.bin"), bytes);
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("409600")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString dest = upload ? root : local;
        const auto received = [&dest] {
            qint64 bytes = 0;
            for (const QFileInfo &f : QDir(dest).entryInfoList(QDir::Files | QDir::Hidden))
                bytes += f.size();
            return bytes;
        };
        QPointer<TfrmFileOpProgr> window;
        auto &wait = TArcSevenZipNonWinFS::foregroundWait();
        const auto original = wait;
        auto restore = qScopeGuard([&] { wait = original; });
        wait = [original, &window](TTrdNonFS *thread, const std::function<bool()> &finished) {
            window = thread->progressWindow();
            original(thread, finished);
        };
        qint64 aSecondIn = -1, later = -1;
        QElapsedTimer sinceAnswer;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!window || received() < 300 * 1024)
                return;
            user.stop();
            window->confirmAbort = [&] {
                // What was already on its way as the question opened may still land meanwhile.
                QTest::qWait(1000);
                aSecondIn = received();
                QTest::qWait(1500);
                later = received();
                sinceAnswer.start();
                return abort;
            };
            window->btnCancelClick();
        });
        user.start(20);
        const bool done = upload ? m_model->NonWinFSHandler->PutFiles({local + QStringLiteral("/slow.bin")},
                                                                      m_model->CurrentNonWinFSName, m_model->Path,
                                                                      QStringLiteral("*.*"), {}, false)
                                 : m_model->ExtractItems({QStringLiteral("/slow.bin")}, dest, true, false, false);
        QVERIFY(aSecondIn > 0 && aSecondIn < size);
        if (upload) {
            // What the system had taken before the question (its send queue, the server's
            // window) reaches the server at the throttle's pace, which sleeps up to 2 s between
            // its bursts: it may land late, but nothing more follows it.
            QVERIFY2(later - aSecondIn <= 256 * 1024, qPrintable(QStringLiteral("%1 -> %2").arg(aSecondIn).arg(later)));
        } else {
            QCOMPARE(later, aSecondIn);
        }
        if (!abort) {
            QVERIFY(done);
            QCOMPARE(readFile(dest + QStringLiteral("/slow.bin")), bytes);
            return;
        }
        QVERIFY2(sinceAnswer.elapsed() < 2000, qPrintable(QString::number(sinceAnswer.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList(), 5000);
    }

    // A file that sends more than its listed size: the end names it and the progress never
    // shows more done than the whole.
    void moreThanListedIsTold()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        const QByteArray bytes(300000, 'g');
        writeFile(root + QStringLiteral("/grow/big.bin"), bytes);
        const QString listing = m_tmp.filePath(QStringLiteral("grow-listing.txt"));
        writeFile(listing, "-rw-r--r-- 1 ftp ftp 1000 Jan 01 2024 big.bin\r\n");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--listing-of"), QStringLiteral("grow"), listing,
                                    QStringLiteral("--throttle"), QStringLiteral("204800")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        auto beyond = std::make_shared<std::atomic<qint64>>(0), done = std::make_shared<std::atomic<qint64>>(0);
        auto &wait = TArcSevenZipNonWinFS::foregroundWait();
        const auto original = wait;
        auto restore = qScopeGuard([&] { wait = original; });
        wait = [original, beyond, done](TTrdNonFS *thread, const std::function<bool()> &finished) {
            thread->control()->onPublished = [beyond, done](const TOperationProgress &p) {
                *beyond = qMax(beyond->load(), p.VolDone - p.VolTotal);
                *done = p.VolDone;
            };
            original(thread, finished);
        };
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/grow")}, dest, true, false, false));
        QCOMPARE(readFile(dest + QStringLiteral("/grow/big.bin")), bytes);
        QCOMPARE(done->load(), qint64(bytes.size()));
        QCOMPARE(beyond->load(), qint64(0));
        const TOperationQuestion *end = endMessage();
        QVERIFY2(end && end->log.contains(QStringLiteral("/grow/big.bin - The server sent")) &&
                     end->log.contains(QStringLiteral("where its listing said")),
                 qPrintable(end ? end->log : QString()));
    }

    // A file that runs far past its listed size stops at a margin and the user decides: "No"
    // ends it (nothing of it stays, it is not done), "Yes" lets it come whole. The progress never
    // shows all done while bytes still come, and the current item's size is the item's.
    void runPastListedSizeAsks_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("stopped") << false;
        QTest::newRow("let come") << true;
    }

    void runPastListedSizeAsks()
    {
        QFETCH(bool, goOn);
        const auto savedMargin = std::exchange(TFTPInArchive::overrunMargin(), 20000);
        auto restoreMargin = qScopeGuard([savedMargin] { TFTPInArchive::overrunMargin() = savedMargin; });
        const QString root = freshFolder(QStringLiteral("root"));
        const QByteArray bytes(300000, 'g'), plain(300000, 'p');
        writeFile(root + QStringLiteral("/grow/big.bin"), bytes);
        writeFile(root + QStringLiteral("/grow/plain.bin"), plain);
        const QString listing = m_tmp.filePath(QStringLiteral("run-past-listing.txt"));
        writeFile(listing, "-rw-r--r-- 1 ftp ftp 1000 Jan 01 2024 big.bin\r\n"
                           "-rw-r--r-- 1 ftp ftp 300000 Jan 01 2024 plain.bin\r\n");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--listing-of"), QStringLiteral("grow"), listing,
                                    QStringLiteral("--throttle"), QStringLiteral("409600")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        g_answer = goOn ? dmmrYes : dmmrNo;
        const auto published = recordProgress();
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/grow")}, dest, true, false, false));
        QCOMPARE(readFile(dest + QStringLiteral("/grow/plain.bin")), plain);
        const QStringList asked = [] {
            QStringList texts;
            for (const TOperationQuestion &q : std::as_const(g_questions))
                if (q.text.contains(QStringLiteral("Go on downloading it?")))
                    texts << q.text;
            return texts;
        }();
        QVERIFY(!asked.isEmpty());
        QVERIFY2(asked[0].contains(QStringLiteral("/grow/big.bin")), qPrintable(asked[0]));
        const QList<TOperationProgress> all = published->taken();
        QVERIFY(!all.isEmpty());
        for (const TOperationProgress &p : all) {
            if (p.FichierDstEnCours.endsWith(QStringLiteral("big.bin")) && p.CurrentFileProgress > 0 &&
                p.CurrentFileProgress < bytes.size())
                QVERIFY2(p.CurrentFileProgress < p.CurrentFileSize && p.VolDone < p.VolTotal,
                         qPrintable(QStringLiteral("%1 of %2 while more comes")
                                        .arg(p.CurrentFileProgress)
                                        .arg(p.CurrentFileSize)));
            if (p.FichierDstEnCours.endsWith(QStringLiteral("plain.bin")) && p.CurrentFileProgress > 0)
                QCOMPARE(p.VolCurFile, qint64(plain.size()));
        }
        const TOperationProgress &end = all.last();
        if (goOn) {
            QCOMPARE(readFile(dest + QStringLiteral("/grow/big.bin")), bytes);
            QCOMPARE(end.ItemsNotDone, qint64(0));
            return;
        }
        QCOMPARE(asked.size(), 1);
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/grow/big.bin")));
        QCOMPARE(QDir(dest + QStringLiteral("/grow"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"plain.bin"_qs});
        QCOMPARE(end.ItemsDone, qint64(1));
        QCOMPARE(end.ItemsNotDone, qint64(1));
        QVERIFY(end.NotDoneItems.join(u'\n').contains(QStringLiteral("/grow/big.bin")));
    }

    // A link that the listing shows as a folder but that cannot be entered leads to a file: it is
    // fetched, chosen itself or met inside a folder. A link not followed (a loop) is an item not
    // done.
    void serverLinks()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/files/data.bin"), "linked data");
        writeFile(root + QStringLiteral("/top/a.txt"), "a");
        QVERIFY(QFile::link(QStringLiteral("../files/data.bin"), root + QStringLiteral("/top/lnk")));
        QVERIFY(QFile::link(QStringLiteral("."), root + QStringLiteral("/top/loop")));
        QVERIFY(QFile::link(QStringLiteral("files/data.bin"), root + QStringLiteral("/rootlnk")));
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const int link = indexOf(QStringLiteral("rootlnk"));
        QVERIFY(link >= 0);
        QVERIFY(m_model->List()[link]->IsFolder); // as the listing's "->" makes it
        const auto published = recordProgress();
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/top"), QStringLiteral("/rootlnk")}, dest, true,
                                       false, false));
        QCOMPARE(readFile(dest + QStringLiteral("/rootlnk")), QByteArray("linked data"));
        QCOMPARE(readFile(dest + QStringLiteral("/top/lnk")), QByteArray("linked data"));
        QCOMPARE(readFile(dest + QStringLiteral("/top/a.txt")), QByteArray("a"));
        const QList<TOperationProgress> all = published->taken();
        QVERIFY(!all.isEmpty());
        QCOMPARE(all.last().ItemsDone, qint64(3));
        QCOMPARE(all.last().ItemsNotDone, qint64(1));
        QVERIFY2(all.last().NotDoneItems.join(u'\n').contains(QStringLiteral("/top/loop")),
                 qPrintable(all.last().NotDoneItems.join(u'\n')));
    }

    void endlessServerEnds()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--endless")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QVERIFY(indexOf(QStringLiteral("deeper")) >= 0);
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(!m_model->ExtractItems({QStringLiteral("/deeper")}, dest, true, false, false));
        const qsizetype entered = server.log().count("CWD /deeper");
        QVERIFY2(entered > 10 && entered <= TFTPInArchive::MaxFolderDepth + 2, qPrintable(QString::number(entered)));
        const TOperationQuestion *end = endMessage();
        QVERIFY(end && end->log.contains(QStringLiteral("too deep")));
    }

    // A name that is not UTF-8 is shown without loss and saved locally as the server's bytes.
    void namesKeepTheirBytes()
    {
        const QByteArray name("latin\xe9name.bin");
        const QString root = freshFolder(QStringLiteral("root"));
        const QByteArray full = QFile::encodeName(root) + '/' + name;
        const QString dest = freshFolder(QStringLiteral("dest"));
        const QByteArray saved = QFile::encodeName(dest) + '/' + name;
        // The temporary folder cannot remove names that are not UTF-8 by itself.
        auto unlinkBoth = qScopeGuard([&] {
            ::unlink(full.constData());
            ::unlink(saved.constData());
        });
        {
            QFile f;
            const int fd = openPath(fileNameFromBytes(full), O_WRONLY | O_CREAT | O_TRUNC);
            QVERIFY(fd >= 0 && f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            f.write("latin bytes");
        }
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--byte-names")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString shown = fileNameFromBytes(name);
        QVERIFY(indexOf(shown) >= 0);
        QVERIFY(displayFileName(shown).contains(QChar(0xFFFD)));
        QVERIFY(m_model->ExtractItems({u'/' + shown}, dest, true, false, false));
        struct stat st{};
        QCOMPARE(::stat(saved.constData(), &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(11));
        QVERIFY(::stat((QFile::encodeName(dest) + "/latin\xc3\xa9name.bin").constData(), &st) != 0);
    }

    // A rename that changes only the case of letters renames.
    void caseOnlyRename()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/Report.txt"), "report");
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        m_model->SetFocusedItem(indexOf(QStringLiteral("Report.txt")), false);
        QVERIFY(m_model->RenameItem(indexOf(QStringLiteral("Report.txt")), QStringLiteral("report.txt")));
        QCOMPARE(QDir(root).entryList(QDir::Files), QStringList{"report.txt"});
    }

    // Lines that a worker queues for the pane's log are dropped once the pane is gone.
    void logLinesDieWithTheirPane()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/a.txt"), "a");
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        auto pane = std::make_unique<QObject>();
        TNonFSFTPFolderList model;
        model.InitFS(m_views.get(), pane.get());
        QStringList log;
        QVERIFY(model.SetPathFTP(settingsFor(server.port), &log));
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(model.ExtractItems({QStringLiteral("/a.txt")}, dest, true, true, false));
        pane.reset();
        const qsizetype before = log.size();
        // The worker logs in, downloads and logs out while this thread handles no event.
        for (int i = 0; i < 200 && !server.log().contains("QUIT"); ++i)
            QThread::msleep(50);
        QVERIFY(server.log().contains("QUIT"));
        QTest::qWait(300);
        QCOMPARE(log.size(), before);
        model.CloseFS();
    }
};

QTEST_MAIN(tst_FTPDownloads)
#include "tst_FTPDownloads.moc"
