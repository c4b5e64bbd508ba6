// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP model and back-end against a real pyftpdlib server on 127.0.0.1 (clear text and TLS),
// and against a test socket that never answers: browsing, typed paths, downloads, uploads, new
// folders, renames and deletions through the model, with the password kept out of every trace.
#include "models/frmLVNonFSModelFTP.h"

#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "models/frmLVControler.h"
#include "models/frmLVSyncs.h"
#include "tests/TestFiles.h"
#include "tests/models/FtpTestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <sys/stat.h>

using namespace qb;
using namespace qbtest;

namespace
{

const QString Secret = QStringLiteral("pa55-Wd!x");

QList<TOperationQuestion> g_questions;
TDlgMessModalResult g_answer = dmmrOK;

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

} // namespace

class tst_frmLVNonFSModelFTP : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_certPem;
    std::unique_ptr<TfrmLVSyncsManager> m_views;
    std::unique_ptr<TNonFSFTPFolderList> m_model;
    QObject m_pane;
    QStringList m_log;
    int m_quits = 0;

    QString path(const QString &name) const { return m_tmp.filePath(name); }

    QString freshFolder(const QString &stem)
    {
        static int n = 0;
        const QString folder = path(stem + QString::number(++n));
        QDir().mkpath(folder);
        return folder;
    }

    QStringList names() const
    {
        QStringList out;
        for (PFSItem item : m_model->List())
            out << item->DisplayName;
        out.sort();
        return out;
    }

    int indexOf(const QString &name) const
    {
        const QList<PFSItem> list = m_model->List();
        for (int i = 0; i < list.size(); ++i)
            if (list[i]->DisplayName == name)
                return i;
        return -1;
    }

    PFSItem item(const QString &name) const
    {
        const int i = indexOf(name);
        return i >= 0 ? m_model->List().at(i) : nullptr;
    }

    TFTPSettings settingsFor(quint16 port, bool tls = false)
    {
        TFTPSettings s;
        s.TargetHost = QStringLiteral("127.0.0.1:%1").arg(port);
        s.UserName = QStringLiteral("joe");
        s.Password = Secret;
        s.Timeout = 8000;
        s.AutoTLS = tls;
        return s;
    }

    // A server root with a file, a folder and a folder below it.
    QString serverRoot()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/a.txt"), "alpha");
        writeFile(root + QStringLiteral("/sub/b.txt"), "beta");
        writeFile(root + QStringLiteral("/sub/deep/c.txt"), "gamma");
        return root;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "Debian's python3 is needed");
        qputenv("XDG_CONFIG_HOME", path("xdg/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("xdg/data").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", path("xdg/cache").toLocal8Bit());
        IniFilePath = IniFileInUse = path("Quillbarrow.ini");
        TfrmFileOpProgr::questionDialog() = [](QWidget *, const TOperationQuestion &q) {
            g_questions << q;
            return TQuestionAnswer{g_answer, {}};
        };
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        TFTPNonWinFS::certificateQuestion() = [](const FtpCertificateQuestion &) { return true; };
        TFTPNonWinFS::passwordQuestion() = [](const QString &, QString &, QString &) { return false; };
        TFTPNonWinFS::waitWindowDelay() = 100;
        const QString key = path("server.key"), crt = path("server.crt");
        QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                                    "-days", "2", "-subj", "/CN=localhost", "-batch"}),
                 0);
        m_certPem = path("server.pem");
        writeFile(m_certPem, readFile(crt) + readFile(key));
    }

    void init()
    {
        g_questions.clear();
        g_answer = dmmrOK;
        m_log.clear();
        ArchiveDialogs().Extract = [](TExtractChoice &c) { return c.ForFTP; };
        m_views = std::make_unique<TfrmLVSyncsManager>();
        m_views->resize(600, 400);
        m_model = std::make_unique<TNonFSFTPFolderList>();
        m_model->InitFS(m_views.get(), &m_pane);
        m_quits = 0;
        m_model->SetINeedToQuit([this](QObject *) { ++m_quits; });
        TNonFSFTPFolderList *model = m_model.get();
        m_views->OnLVQueryGetText = [model](int index, int column, QString &text) {
            model->ListviewGetText(index, column, text, 0);
        };
    }

    void cleanup()
    {
        if (m_model)
            m_model->CloseFS();
        m_model.reset();
        m_views.reset();
    }

    // An entry's size and time are the listing's, in the columns and in the order of a sort by
    // them, and its path is the folder's and its name.
    void sizesDatesAndPathsAreTheListings()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        // Sizes and times in different orders, so that each sort shows its own.
        const struct {
            const char *name;
            int size;
            qint64 time;
        } files[] = {{"small.bin", 5, 1546300800}, {"large.bin", 3000, 1514764800}, {"middle.bin", 300, 1577836800}};
        for (const auto &f : files) {
            const QString file = root + QStringLiteral("/sub/") + QLatin1String(f.name);
            writeFile(file, QByteArray(f.size, 'x'));
            QFile h(file);
            QVERIFY(h.open(QIODevice::ReadWrite));
            QVERIFY(h.setFileTime(QDateTime::fromSecsSinceEpoch(f.time, Qt::UTC), QFileDevice::FileModificationTime));
        }
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QVERIFY(m_model->SetPath(QStringLiteral("/sub"), true));
        for (const auto &f : files) {
            const PFSItem entry = item(QLatin1String(f.name));
            QVERIFY(entry);
            QCOMPARE(entry->UnpackedSize(), qint64(f.size));
            QCOMPARE(entry->FileData.fileSize(), qint64(f.size));
            QCOMPARE(fileTimeToUnixMs(entry->EntryTime()) / 1000, f.time);
            QCOMPARE(entry->FullPath(), QStringLiteral("/sub/") + QLatin1String(f.name));
            QVERIFY(entry->FullPathIs(QStringLiteral("/sub/") + QLatin1String(f.name)));
            QString cell;
            m_model->ListviewGetText(indexOf(QLatin1String(f.name)), 1, cell, 0);
            QString digits;
            for (const QChar c : std::as_const(cell))
                if (c.isDigit())
                    digits += c;
            QVERIFY2(digits == QString::number(f.size), qPrintable(cell)); // "3,000 B"
            m_model->ListviewGetText(indexOf(QLatin1String(f.name)), 3, cell, 0);
            QCOMPARE(cell, QLocale::system().toString(QDateTime::fromSecsSinceEpoch(f.time, Qt::UTC).toLocalTime(),
                                                      QLocale::ShortFormat));
        }
        const auto orderAfterSortBy = [this](int column) {
            m_model->SortList(column);
            QStringList order;
            for (PFSItem entry : m_model->List())
                if (!entry->IsUpDir)
                    order << entry->DisplayName;
            return order;
        };
        const auto isEitherWay = [](QStringList order, const QStringList &wanted) {
            if (order == wanted)
                return true;
            std::reverse(order.begin(), order.end());
            return order == wanted;
        };
        const QStringList bySize = orderAfterSortBy(1);
        QVERIFY2(isEitherWay(bySize, {"small.bin", "middle.bin", "large.bin"}), qPrintable(bySize.join(u' ')));
        const QStringList byDate = orderAfterSortBy(3);
        QVERIFY2(isEitherWay(byDate, {"large.bin", "small.bin", "middle.bin"}), qPrintable(byDate.join(u' ')));
    }

    // The selection's totals (kept between asks while nothing changes) are a full walk's after
    // each change: one row, all, none, inverted, by a mask, and after a listing with a row less.
    void selectionTotalsFollowEachChange()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/one.txt"), QByteArray(10, 'x'));
        writeFile(root + QStringLiteral("/two.bin"), QByteArray(200, 'x'));
        writeFile(root + QStringLiteral("/three.txt"), QByteArray(3000, 'x'));
        writeFile(root + QStringLiteral("/sub/inner.txt"), "inner");
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const auto totals = [this] {
            qint64 items = 0, files = 0, folders = 0, virtuals = 0, sizeFiles = 0, sizeFolders = 0;
            m_model->ReturnSelectionStats(items, files, folders, virtuals, sizeFiles, sizeFolders);
            return QList<qint64>{items, files, folders, virtuals, sizeFiles, sizeFolders};
        };
        const auto walked = [this] {
            qint64 files = 0, folders = 0, sizeFiles = 0;
            for (PFSItem entry : m_model->List()) {
                if (!entry->Selected)
                    continue;
                entry->IsFolder ? ++folders : ++files;
                sizeFiles += entry->IsFolder ? 0 : entry->FileData.fileSize();
            }
            return QList<qint64>{files + folders, files, folders, 0, sizeFiles, 0};
        };
        QCOMPARE(totals(), walked());
        QCOMPARE(totals().at(0), 0);
        item(QStringLiteral("two.bin"))->Selected = true;
        m_model->SelectionChanged();
        QCOMPARE(totals(), (QList<qint64>{1, 1, 0, 0, 200, 0}));
        m_model->SelectAll(true);
        QCOMPARE(totals(), (QList<qint64>{4, 3, 1, 0, 3210, 0}));
        m_model->InvertSelection();
        QCOMPARE(totals(), walked());
        QCOMPARE(totals().at(0), 0);
        m_model->SelectAll(false);
        QCOMPARE(totals(), (QList<qint64>{3, 3, 0, 0, 3210, 0}));
        m_model->SelectionAttrs.bFilterOnFN = true;
        QVERIFY(m_model->SelectionAttrs.setFilterFN(QStringLiteral("*.txt")));
        m_model->DeselectByFilter();
        QCOMPARE(totals(), (QList<qint64>{1, 1, 0, 0, 200, 0}));
        m_model->DeselectAll();
        m_model->SelectByFilter();
        QCOMPARE(totals(), (QList<qint64>{2, 2, 0, 0, 3010, 0}));
        m_model->InvertSelection();
        QCOMPARE(totals(), walked());

        // A file deleted: the listing read again shows a row less.
        m_model->SelectAll(true);
        QCOMPARE(totals(), (QList<qint64>{4, 3, 1, 0, 3210, 0}));
        QVERIFY(m_model->NonWinFSHandler->DeleteItems({item(QStringLiteral("two.bin"))}, QStringLiteral("*.*"), {}, false));
        QVERIFY(!QFile::exists(root + QStringLiteral("/two.bin")));
        m_model->ReReadSource();
        QCOMPARE(indexOf(QStringLiteral("two.bin")), -1);
        QCOMPARE(totals(), walked());
        m_model->SelectAll(true);
        QCOMPARE(totals(), (QList<qint64>{3, 2, 1, 0, 3010, 0}));
    }

    // Browsing in clear text and with TLS: the address, the columns, typed paths, going up to the
    // root and closing from there; the password appears nowhere.
    void browse_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("tls") << true;
    }

    void browse()
    {
        QFETCH(bool, tls);
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root, tls ? QStringList{QStringLiteral("--cert"), m_certPem} : QStringList{}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port, tls), &m_log));
        const QString address =
            (tls ? QStringLiteral("ftps://") : QStringLiteral("ftp://")) + QStringLiteral("joe@127.0.0.1:%1").arg(server.port);
        QCOMPARE(m_model->CurrentNonWinFSName, address);
        QCOMPARE(names(), (QStringList{"..", "a.txt", "sub"}));
        QString cell;
        m_model->ListviewGetText(indexOf("sub"), 1, cell, 0);
        QCOMPARE(cell, QStringLiteral("[folder]"));
        m_model->ListviewGetText(indexOf("a.txt"), 0, cell, 0);
        QCOMPARE(cell, QStringLiteral("a.txt"));
        m_model->ListviewGetText(indexOf("a.txt"), 3, cell, 0);
        QVERIFY(!cell.isEmpty());

        // Typed paths: this connection's address, server paths, local and foreign texts.
        QString typed = address + QStringLiteral("/sub");
        QVERIFY(m_model->IsThisPathAbsolute(typed));
        QCOMPARE(typed, QStringLiteral("/sub"));
        for (QString other : {QStringLiteral("ftp://joe@127.0.0.2:21/sub"), QStringLiteral("file:///tmp"),
                              QStringLiteral("~/x"), QStringLiteral("nothing-here")})
            QVERIFY2(!m_model->IsThisPathAbsolute(other), qPrintable(other));
        typed = QStringLiteral("sub");
        QVERIFY(m_model->IsThisPathRelative(typed));

        QVERIFY(m_model->SetPath(QStringLiteral("sub"), true));
        QCOMPARE(names(), (QStringList{"..", "b.txt", "deep"}));
        QCOMPARE(m_model->Path, address + QStringLiteral("/sub"));
        QVERIFY(m_model->SetPath(QStringLiteral("/sub/deep"), true));
        QCOMPARE(names(), (QStringList{"..", "c.txt"}));
        m_model->Back();
        QCOMPARE(names(), (QStringList{"..", "b.txt", "deep"}));
        QCOMPARE(m_model->GetFSItem(m_model->FocusedIndex)->DisplayName, QStringLiteral("deep"));
        m_model->Back();
        QCOMPARE(names(), (QStringList{"..", "a.txt", "sub"}));
        // At the root a remembered OK closes the connection without asking.
        QVERIFY(WriteMsgBoxRemChoice(QStringLiteral("List_FTPConfirmClose"), IDOK));
        auto forget = qScopeGuard([] { WriteMsgBoxRemChoice(QStringLiteral("List_FTPConfirmClose"), -1); });
        m_model->Back();
        QCOMPARE(m_quits, 1);

        m_model->CloseFS();
        QTRY_VERIFY_WITH_TIMEOUT(!m_log.isEmpty() && m_log.last() == QStringLiteral("END QB FTP LOG:"), 20000);
        const QString all = m_log.join(u'\n');
        QVERIFY(all.contains(QStringLiteral("BEGIN QB FTP LOG:")));
        QVERIFY(all.contains(QStringLiteral("PASS <hidden>")));
        QVERIFY(!all.contains(Secret));
        QVERIFY(!m_model->Path.contains(Secret));
        QVERIFY(!readFile(IniFilePath).contains(Secret.toUtf8()));
        // Going back up listed nothing again: "/", "/sub" and "/sub/deep" were listed once each.
        QCOMPARE(server.log().count("<- MLSD") + server.log().count("<- LIST"), qsizetype(3));
    }

    // A delete or rename that the server refuses is told once, in the server's words, and fails.
    void refusalToldOnce_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("delete") << false;
        QTest::newRow("rename") << true;
    }

    void refusalToldOnce()
    {
        QFETCH(bool, rename);
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--refuse-name"), QStringLiteral("a.txt")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        if (rename) {
            m_model->SetFocusedItem(indexOf("a.txt"), false);
            QVERIFY(!m_model->RenameItem(indexOf("a.txt"), QStringLiteral("b.txt")));
        } else {
            QVERIFY(!m_model->NonWinFSHandler->DeleteItems({item("a.txt")}, QStringLiteral("*.*"), {}, false));
        }
        QVERIFY(QFile::exists(root + QStringLiteral("/a.txt")));
        QStringList texts;
        for (const TOperationQuestion &q : std::as_const(g_questions))
            texts << q.text;
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(QStringLiteral("Invalid name")), qPrintable(texts[0]));
    }

    // A server whose MLSD names links without their targets: a link to a folder is listed as a
    // folder and opens, a link to a file stays a file, and a listing read again asks nothing.
    void mlsdLinksResolved()
    {
        const QString root = serverRoot();
        QVERIFY(QFile::link(QStringLiteral("sub"), root + QStringLiteral("/link-to-dir")));
        QVERIFY(QFile::link(QStringLiteral("a.txt"), root + QStringLiteral("/link-to-file")));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--mlsd-slinks")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QCOMPARE(names(), (QStringList{"..", "a.txt", "link-to-dir", "link-to-file", "sub"}));
        QVERIFY(item(QStringLiteral("link-to-dir"))->IsFolder);
        QVERIFY(!item(QStringLiteral("link-to-file"))->IsFolder);
        QVERIFY(m_model->SetPath(QStringLiteral("link-to-dir"), true));
        QCOMPARE(names(), (QStringList{"..", "b.txt", "deep"}));
        m_model->Back();
        QVERIFY(item(QStringLiteral("link-to-dir"))->IsFolder);
        QCOMPARE(server.log().count("CWD /link-to-file"), qsizetype(1)); // asked once, then known
    }

    // The folders of another server folder (a crumb's list) are asked beside the folder shown: the
    // pane's rows stay the records they were, a link is told a folder by entering it, and the
    // server's current folder is the one shown again.
    void subfoldersAskedBesideTheFolderShown()
    {
        const QString root = serverRoot();
        QVERIFY(QFile::link(QStringLiteral("deep"), root + QStringLiteral("/sub/link-to-deep")));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--mlsd-slinks")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QList<PFSItem> shown = m_model->List();
        QStringList folders, all;
        QVERIFY(m_model->EnumeratePath(QStringLiteral("/sub"), true, true, false, folders));
        QCOMPARE(folders, (QStringList{"/sub/deep", "/sub/link-to-deep"}));
        QVERIFY(m_model->EnumeratePath(QStringLiteral("/sub"), false, true, false, all));
        QCOMPARE(all, (QStringList{"/sub/b.txt", "/sub/deep", "/sub/link-to-deep"}));
        QVERIFY(m_model->List() == shown);
        QCOMPARE(names(), (QStringList{"..", "a.txt", "sub"}));
        const QByteArray log = server.log();
        const qsizetype lastChange = log.lastIndexOf("CWD ");
        QCOMPARE(log.mid(lastChange, log.indexOf('\n', lastChange) - lastChange).trimmed(), QByteArray("CWD /"));
        QVERIFY(m_model->SetPath(QStringLiteral("sub"), true));
        QCOMPARE(names(), (QStringList{"..", "b.txt", "deep", "link-to-deep"}));
    }

    // A certificate the user refuses ends the connection before the user name is sent; "ftps://"
    // never falls back to clear text.
    void certificateRefused()
    {
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--cert"), m_certPem}));
        int asked = 0;
        auto restore = qScopeGuard(
            [] { TFTPNonWinFS::certificateQuestion() = [](const FtpCertificateQuestion &) { return true; }; });
        TFTPNonWinFS::certificateQuestion() = [&](const FtpCertificateQuestion &) {
            ++asked;
            return false;
        };
        qputenv("XDG_CONFIG_HOME", path("xdg/refusing").toLocal8Bit()); // no certificate accepted before
        auto back = qScopeGuard([this] { qputenv("XDG_CONFIG_HOME", path("xdg/config").toLocal8Bit()); });
        QStringList shown;
        ScopedModalDialogRunner answer([&](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                shown << box->text();
            return 1;
        });
        QVERIFY(!m_model->SetPathFTP(settingsFor(server.port, true), &m_log));
        QVERIFY(asked >= 1);
        QCOMPARE(shown.size(), 1);
        QVERIFY(!server.log().contains("USER"));
        QVERIFY(!m_model->NonWinFSHandler);
    }

    // A missing password is asked once, with the user name; the operations' own connections use
    // the answer without asking again. A refused login is shown and opens nothing.
    void passwordQuestion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("right password") << Secret;
        QTest::newRow("refused") << QStringLiteral("wrong");
    }

    void passwordQuestion()
    {
        QFETCH(QString, typed);
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        int asked = 0;
        QString seenUser, seenAddress;
        auto restore = qScopeGuard([] {
            TFTPNonWinFS::passwordQuestion() = [](const QString &, QString &, QString &) { return false; };
        });
        TFTPNonWinFS::passwordQuestion() = [&](const QString &address, QString &user, QString &password) {
            ++asked;
            seenUser = user;
            seenAddress = address;
            user = QStringLiteral("joe");
            password = typed;
            return true;
        };
        QStringList shown;
        ScopedModalDialogRunner answer([&](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                shown << box->text();
            return 1;
        });
        TFTPSettings s = settingsFor(server.port);
        s.UserName = QStringLiteral("nobody");
        s.Password.clear();
        const bool right = typed == Secret;
        QCOMPARE(m_model->SetPathFTP(s, &m_log), right);
        QCOMPARE(asked, 1);
        QCOMPARE(seenUser, QStringLiteral("nobody"));
        QCOMPARE(seenAddress, QStringLiteral("ftp://nobody@127.0.0.1:%1").arg(server.port));
        if (!right) {
            QCOMPARE(shown.size(), 1);
            QVERIFY(!m_model->NonWinFSHandler);
            return;
        }
        QCOMPARE(m_model->CurrentNonWinFSName, QStringLiteral("ftp://joe@127.0.0.1:%1").arg(server.port));
        QVERIFY(m_model->CreateNewDir(QString(), QStringLiteral("made")));
        QVERIFY(QFileInfo(root + QStringLiteral("/made")).isDir());
        QCOMPARE(asked, 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_log.join(u'\n').contains(QStringLiteral("LOGIN SUCCEEDED")), 20000);
        QVERIFY(!m_log.join(u'\n').contains(Secret));
    }

    // Download, upload, new folder, rename and delete through the model, each on a connection of
    // its own.
    void operations()
    {
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));

        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(m_model->ExtractItems({QStringLiteral("/a.txt"), QStringLiteral("/sub")}, dest, true, false, false));
        QCOMPARE(readFile(dest + QStringLiteral("/a.txt")), QByteArray("alpha"));
        QCOMPARE(readFile(dest + QStringLiteral("/sub/b.txt")), QByteArray("beta"));
        QCOMPARE(readFile(dest + QStringLiteral("/sub/deep/c.txt")), QByteArray("gamma"));
        QCOMPARE(entries(dest), (QStringList{"a.txt", "sub"})); // no part file left

        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/u.txt"), "upload");
        writeFile(local + QStringLiteral("/tree/t1.txt"), "t1");
        writeFile(local + QStringLiteral("/tree/inner/t2.txt"), QByteArray(300000, 't'));
        QVERIFY(m_model->NonWinFSHandler->PutFiles({local + QStringLiteral("/u.txt"), local + QStringLiteral("/tree")},
                                                   m_model->CurrentNonWinFSName, m_model->Path, QStringLiteral("*.*"),
                                                   {}, false));
        QCOMPARE(readFile(root + QStringLiteral("/u.txt")), QByteArray("upload"));
        QCOMPARE(readFile(root + QStringLiteral("/tree/inner/t2.txt")), QByteArray(300000, 't'));
        m_model->ReReadSource();
        QCOMPARE(names(), (QStringList{"..", "a.txt", "sub", "tree", "u.txt"}));

        QVERIFY(m_model->CreateNewDir(QString(), QStringLiteral("made")));
        QVERIFY(QFileInfo(root + QStringLiteral("/made")).isDir());
        QCOMPARE(m_model->GetFSItem(m_model->FocusedIndex)->DisplayName, QStringLiteral("made"));
        g_questions.clear();
        m_model->CreateNewDir(QString(), QStringLiteral("made"));
        QCOMPARE(g_questions.size(), 1);
        QVERIFY(g_questions[0].text.contains(QStringLiteral("The folder already exists")));

        // Renaming: onto a listed folder is refused; a free name is taken.
        m_model->SetFocusedItem(indexOf("u.txt"), false);
        g_questions.clear();
        QVERIFY(!m_model->RenameItem(indexOf("u.txt"), QStringLiteral("sub")));
        QVERIFY(!g_questions.isEmpty());
        QVERIFY(g_questions[0].text.contains(QStringLiteral("A folder already exists with the name")));
        QVERIFY(QFile::exists(root + QStringLiteral("/u.txt")));
        m_model->ReReadSource();
        m_model->SetFocusedItem(indexOf("u.txt"), false);
        QVERIFY(m_model->RenameItem(indexOf("u.txt"), QStringLiteral("v.txt")));
        QCOMPARE(readFile(root + QStringLiteral("/v.txt")), QByteArray("upload"));
        QVERIFY(!QFile::exists(root + QStringLiteral("/u.txt")));

        // Deleting two of the listed items, a folder tree among them.
        m_model->ReReadSource();
        QVERIFY(m_model->NonWinFSHandler->DeleteItems({item("tree"), item("v.txt")}, QStringLiteral("*.*"), {}, false));
        QCOMPARE(entries(root), (QStringList{"a.txt", "made", "sub"}));
        m_model->ReReadSource();
        QCOMPARE(names(), (QStringList{"..", "a.txt", "made", "sub"}));
        QVERIFY(!m_log.join(u'\n').contains(Secret));
    }

    // A server folder whose name stands in the destination as a link to elsewhere: nothing is
    // written through it.
    void downloadStaysInDestination()
    {
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString dest = freshFolder(QStringLiteral("dest"));
        const QString outside = freshFolder(QStringLiteral("outside"));
        QVERIFY(QFile::link(outside, dest + QStringLiteral("/sub")));
        m_model->ExtractItems({QStringLiteral("/sub")}, dest, true, false, false);
        QCOMPARE(entries(outside), QStringList());
        QVERIFY(m_log.join(u'\n').contains(QStringLiteral("outside the destination")) ||
                !g_questions.isEmpty());
    }

    // A listing with hostile names: they never become items, commands or local paths.
    void hostileNames()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/report.doc"), "doc");
        const QString listing = path("hostile.txt");
        writeFile(listing, "01-12-20  10:30PM                3 report.doc\r\n"
                           "06-01-2024  05:45PM                5 ../x\r\n"
                           "06-01-2024  05:45PM                5 /etc/passwd\r\n"
                           "06-01-2024  05:45PM                5 a\rDELE b\r\n"
                           "06-01-2024  05:45PM       <DIR>          ..\r\n");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--listing"), listing}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QCOMPARE(names(), (QStringList{"..", "report.doc"}));
        const QString dest = freshFolder(QStringLiteral("dest"));
        QVERIFY(m_model->ExtractItems({QStringLiteral("/report.doc"), QStringLiteral("/../x"),
                                       QStringLiteral("/etc/passwd")},
                                      dest, true, false, false));
        QCOMPARE(entries(dest), QStringList{"report.doc"});
        QCOMPARE(readFile(dest + QStringLiteral("/report.doc")), QByteArray("doc"));
        const QByteArray sent = server.log();
        QVERIFY(!sent.contains("DELE"));
        QVERIFY(!sent.contains("../x"));
        QVERIFY(!sent.contains("passwd"));
        QTRY_VERIFY_WITH_TIMEOUT(m_log.join(u'\n').contains(QStringLiteral("../x")), 20000); // left out, and said so
    }

    // The server dies in the middle of a download: the old file stays whole, no part file stays.
    void serverKilledMidDownload()
    {
        const QString root = freshFolder(QStringLiteral("root"));
        writeFile(root + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'n'));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("262144")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString dest = freshFolder(QStringLiteral("dest"));
        writeFile(dest + QStringLiteral("/big.bin"), "old content");
        g_answer = dmmrYes; // overwrite
        QTimer killer;
        bool killed = false;
        connect(&killer, &QTimer::timeout, this, [&] {
            for (const QString &name : entries(dest))
                if (name.endsWith(QStringLiteral(".part")) && QFileInfo(dest + u'/' + name).size() > 0) {
                    server.stop();
                    killed = true;
                    killer.stop();
                }
        });
        killer.start(20);
        m_model->ExtractItems({QStringLiteral("/big.bin")}, dest, false, false, false);
        QVERIFY(killed);
        QCOMPARE(readFile(dest + QStringLiteral("/big.bin")), QByteArray("old content"));
        QCOMPARE(entries(dest), QStringList{"big.bin"});
    }

    // A server that accepts and never answers: the GUI thread keeps running; the wait window's
    // Cancel ends the attempt, and a time-out ends it without the user.
    void silentServer_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("time-out") << false;
        QTest::newRow("cancel") << true;
    }

    void silentServer()
    {
        QFETCH(bool, cancel);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        TFTPSettings s = settingsFor(silent.serverPort());
        s.Timeout = cancel ? 120000 : 3000;
        int ticks = 0;
        bool waitShown = false;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *wait = qobject_cast<QProgressDialog *>(w); wait && wait->isVisible()) {
                    waitShown = true;
                    if (cancel)
                        if (auto *button = wait->findChild<QPushButton *>())
                            button->click();
                }
        });
        ticker.start(50);
        QStringList shown;
        ScopedModalDialogRunner answer([&](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                shown << box->text();
            return 1;
        });
        QVERIFY(!m_model->SetPathFTP(s, &m_log));
        QVERIFY(ticks > 0);
        QVERIFY(waitShown);
        QVERIFY(!m_model->NonWinFSHandler);
        QVERIFY(!m_log.join(u'\n').contains(Secret));
        qDeleteAll(held);
    }

    // A folder whose listing keeps coming, slowly, or one without end cut at its bound whose ABOR
    // the server answers late: the wait window's Cancel ends it, the pane goes on showing the folder
    // it showed (no error box, nothing of the cut listing opened), and the connection serves the
    // next folder.
    void cancelledListingKeepsTheFolderShown_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<QByteArray>("cancelWhen"); // in the server's log
        QTest::newRow("trickling") << QStringList{"--trickle", "slow"} << QByteArray("<- LIST");
        QTest::newRow("cut, then cancelled")
            << QStringList{"--endless-listing", "slow", "--abor-reply", "delay:1", "--abor-reply", "226 Abort done."}
            << QByteArray("<- ABOR");
    }

    void cancelledListingKeepsTheFolderShown()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(QByteArray, cancelWhen);
        const FtpSession::ListingBounds saved = FtpSession::listingBounds();
        auto restore = qScopeGuard([saved] { FtpSession::listingBounds() = saved; });
        FtpSession::listingBounds().lines = 2000;
        const QString root = serverRoot();
        QDir(root).mkdir(QStringLiteral("slow"));
        FtpServer server(Secret);
        QVERIFY(server.start(root, serverArgs));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString shown = m_model->Path;
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *wait = qobject_cast<QProgressDialog *>(w); wait && wait->isVisible())
                    if (auto *button = wait->findChild<QPushButton *>(); button && server.log().contains(cancelWhen))
                        button->click();
        });
        clicker.start(100);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [&server] { server.stop(); });
        guard.start(30000); // without a working Cancel
        QStringList boxes;
        ScopedModalDialogRunner answer([&](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                boxes << box->text();
            return 1;
        });
        m_model->SetPath(QStringLiteral("/slow"), true); // returns once cancelled
        clicker.stop();
        QVERIFY(server.log().contains("ABOR"));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'|')));
        QCOMPARE(m_model->Path, shown);
        QCOMPARE(names(), (QStringList{"..", "a.txt", "slow", "sub"}));
        QVERIFY(m_model->SetPath(QStringLiteral("/sub"), true));
        QCOMPARE(names(), (QStringList{"..", "b.txt", "deep"}));
    }

    // A listing past the bound: the pane shows what came before it and says it was cut.
    // A listing cut at its bound shows the lines before it; one large enough to have its records
    // made on several threads beside its sort gives each record its own entry's path, place in
    // the index and permissions, in the list's order.
    void endlessListingIsCut_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("small") << 3000;
        QTest::newRow("large") << 12000;
    }

    void endlessListingIsCut()
    {
        QFETCH(int, lines);
        const FtpSession::ListingBounds saved = FtpSession::listingBounds();
        auto restore = qScopeGuard([saved] { FtpSession::listingBounds() = saved; });
        FtpSession::listingBounds().lines = lines;
        const QString root = serverRoot();
        QDir(root).mkdir(QStringLiteral("big"));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--endless-listing"), QStringLiteral("big")}));
        m_model->SetSortColumnIndex(0);
        m_model->SetSortOrderAsc(true);
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QVERIFY(m_model->SetPath(QStringLiteral("/big"), true));
        QCOMPARE(m_model->Count(), lines + 1); // with ".."
        QVERIFY(m_model->FTPBackend()->ListingCut());
        const QList<PFSItem> shown = m_model->List();
        TFTPNonWinFS *backend = m_model->FTPBackend();
        QSet<QString> names;
        for (PFSItem record : shown) {
            if (record->IsUpDir)
                continue;
            names.insert(record->DisplayName);
            QCOMPARE(record->FullPath(), QStringLiteral("/big/") + record->DisplayName);
            QCOMPARE(backend->recordOf(record->FullPath()), record);
            QCOMPARE(backend->PermissionsOf(record), QStringLiteral("-rw-r--r--"));
            QCOMPARE(record->UnpackedSize(), qint64(1));
        }
        QCOMPARE(names.size(), lines);
        QVERIFY(names.contains(QStringLiteral("f0")) && names.contains(QStringLiteral("f%1").arg(lines - 1)));
        m_model->SortItems();
        QCOMPARE(m_model->List(), shown);
        QTRY_VERIFY_WITH_TIMEOUT(m_log.join(u'\n').contains(QStringLiteral("The listing was cut")), 20000);
        QVERIFY(m_model->SetPath(QStringLiteral("/sub"), true));
        QVERIFY(!m_model->FTPBackend()->ListingCut());
    }

    // A server that cuts a listing short itself and says so only in its end reply (pure-ftpd's
    // "226 Output truncated to N matches"): the entries that came show, the cut is told with the
    // server's words, and the listing is not kept as the folder's: the next visit asks again.
    void serverTruncationIsTold()
    {
        const QString root = serverRoot();
        QDir(root).mkdir(QStringLiteral("big"));
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--truncate-listing"), QStringLiteral("big"), QStringLiteral("50")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QVERIFY(m_model->SetPath(QStringLiteral("/big"), true));
        QCOMPARE(m_model->Count(), 51); // with ".."
        TFTPNonWinFS *backend = m_model->FTPBackend();
        QVERIFY(backend->ListingCut());
        QVERIFY2(backend->ListingTruncatedBy().contains(QStringLiteral("Output truncated to 50 matches")),
                 qPrintable(backend->ListingTruncatedBy()));
        QVERIFY(m_model->SetPath(QStringLiteral("/sub"), true));
        QVERIFY(!backend->ListingCut());
        QVERIFY(backend->ListingTruncatedBy().isEmpty());
        const qsizetype listings = server.log().count("<- LIST") + server.log().count("<- MLSD");
        QVERIFY(m_model->SetPath(QStringLiteral("/big"), true));
        QCOMPARE(server.log().count("<- LIST") + server.log().count("<- MLSD"), listings + 1);
        QVERIFY(backend->ListingCut());
    }

    // A listing comes in the order the list's settings give: the same order as the list's own
    // sort of the same entries (names that differ in case and in numbers, folders among files,
    // equal sizes and times whose ties go by name). The names' keys are made as the lines come:
    // names of plain ASCII alone, a name outside it, and a line of another layout left out at
    // the end give the list's order all the same.
    void listingComesInTheListsOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("asc");
        QTest::addColumn<bool>("foldersByName");
        QTest::addColumn<bool>("logical");
        QTest::addColumn<QByteArray>("lastName"); // of the last line but one
        QTest::addColumn<QByteArray>("extraLine");
        const QByteArray accented = "\xc3\xa9t\xc3\xa9.txt";
        QTest::newRow("name") << 0 << true << false << true << accented << QByteArray();
        QTest::newRow("name, plain ASCII") << 0 << true << false << true << QByteArray("ete.txt") << QByteArray();
        QTest::newRow("name, a line of another layout")
            << 0 << true << false << true << QByteArray("ete.txt") << QByteArray("01-12-20  10:30PM  12 d.doc\r\n");
        QTest::newRow("name, descending") << 0 << false << false << true << accented << QByteArray();
        QTest::newRow("name, not logical") << 0 << true << false << false << accented << QByteArray();
        QTest::newRow("size") << 1 << true << false << true << accented << QByteArray();
        QTest::newRow("size, descending, folders by name") << 1 << false << true << true << accented << QByteArray();
        QTest::newRow("date") << 3 << true << false << true << accented << QByteArray();
        QTest::newRow("date, plain ASCII") << 3 << true << false << true << QByteArray("ete.txt") << QByteArray();
        QTest::newRow("permissions (sorted by the list)") << 4 << true << false << true << accented << QByteArray();
    }

    void listingComesInTheListsOrder()
    {
        QFETCH(int, column);
        QFETCH(bool, asc);
        QFETCH(bool, foldersByName);
        QFETCH(bool, logical);
        QFETCH(QByteArray, lastName);
        QFETCH(QByteArray, extraLine);
        const QString root = serverRoot();
        QDir(root).mkdir(QStringLiteral("many"));
        const QString listing = path(QStringLiteral("many-listing.txt"));
        writeFile(listing, "-rw-r--r--    1 ftp ftp   300 Mar 14  2021 b10.txt\r\n"
                           "drwxr-xr-x    2 ftp ftp  4096 Jan  2  2020 zeta\r\n"
                           "-rw-r--r--    1 ftp ftp   300 Mar 14  2021 b9.txt\r\n"
                           "-rw-------    1 ftp ftp    20 Feb  1  2019 B2.txt\r\n"
                           "-rw-r--r--    1 ftp ftp  9000 Mar 14  2021 a.TXT\r\n"
                           "drwxr-xr-x    2 ftp ftp  4096 Dec 24  2022 Alpha\r\n"
                           "-rw-r--r--    1 ftp ftp     0 Jul  4  2018 " + lastName + "\r\n" + extraLine +
                           "-rw-r--r--    1 ftp ftp    20 Feb  1  2019 b2.txt\r\n");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--listing-of"), QStringLiteral("many"), listing}));
        m_model->SetSortColumnIndex(column);
        m_model->SetSortOrderAsc(asc);
        m_model->SetbSortFolders(!foldersByName);
        m_model->SetSortWithLogicalOrder(logical);
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QVERIFY(m_model->SetPath(QStringLiteral("/many"), true));
        const auto order = [this] {
            QStringList names;
            for (PFSItem entry : m_model->List())
                names << entry->DisplayName;
            return names;
        };
        const QStringList listed = order();
        QCOMPARE(listed.size(), 9);
        QCOMPARE(listed.first(), QStringLiteral(".."));
        // Each row shows its own line's permissions, in the order listed and in another one.
        const auto permissionsShown = [this] {
            QStringList wrong;
            for (PFSItem entry : m_model->List()) {
                const char *expected = entry->IsFolder                                ? "drwxr-xr-x"
                                       : entry->DisplayName == QLatin1String("B2.txt") ? "-rw-------"
                                                                                       : "-rw-r--r--";
                if (!entry->IsUpDir && m_model->permissionsOf(entry) != QLatin1String(expected))
                    wrong << entry->DisplayName;
            }
            return wrong;
        };
        QCOMPARE(permissionsShown(), QStringList());
        m_model->SortItems();
        QCOMPARE(listed, order());
        m_model->SetSortOrderAsc(!asc);
        m_model->SortList(column == 1 ? 3 : 1);
        QCOMPARE(permissionsShown(), QStringList());
    }

    // A name longer than the list shows: its find data's name is cut as the list shows it; the
    // name shown in full and its path stay whole.
    void longNameCutAsTheListShowsIt()
    {
        const QString root = serverRoot();
        QDir(root).mkdir(QStringLiteral("long"));
        const QString name = QString(300, u'n') + QStringLiteral(".txt");
        const QString listing = path(QStringLiteral("long-listing.txt"));
        writeFile(listing, "-rw-r--r--    1 ftp ftp   300 Mar 14  2021 " + name.toLatin1() + "\r\n");
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--listing-of"), QStringLiteral("long"), listing}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        QVERIFY(m_model->SetPath(QStringLiteral("/long"), true));
        const PFSItem entry = item(name);
        QVERIFY(entry);
        QCOMPARE(entry->FileData.cFileName, name.left(MaxListedNameLength));
        QCOMPARE(entry->FullPath(), QStringLiteral("/long/") + name);
        QCOMPARE(entry->FileData.dwFileAttributes, quint32(FILE_ATTRIBUTE_NORMAL));
        QCOMPARE(entry->FileData.fileSize(), 300);
    }

    // Cancel at the overwrite question of an upload: nothing is stored and the end says the
    // operation did not complete.
    void uploadCancelledAtOverwrite()
    {
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/a.txt"), "new");
        g_answer = dmmrCancel;
        struct Alert {
            QString text;
            bool error = false;
        };
        std::optional<Alert> alert;
        TfrmFileOpProgr::desktopAlert() = [&alert](const QString &, const QString &text, bool error) {
            alert = Alert{text, error};
        };
        auto quiet = qScopeGuard([] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
        QVERIFY(m_model->NonWinFSHandler->PutFiles({local + QStringLiteral("/a.txt")}, m_model->CurrentNonWinFSName,
                                                   m_model->Path, QStringLiteral("*.*"), {}, true));
        QTRY_VERIFY_WITH_TIMEOUT(alert.has_value(), 20000);
        QVERIFY2(alert->error, qPrintable(alert->text));
        QVERIFY2(!alert->text.contains(QStringLiteral("successfully")), qPrintable(alert->text));
        QVERIFY(!g_questions.isEmpty());
        QVERIFY(g_questions.first().text.contains(QStringLiteral("already exists")));
        QCOMPARE(g_questions.size(), 1); // no error box after the user's own Cancel
        QCOMPARE(readFile(root + QStringLiteral("/a.txt")), QByteArray("alpha"));
        QVERIFY(!server.log().contains("STOR"));
    }

    // Cancel in the middle of an upload that replaces a server file: the old file stays whole, and
    // the end names the upload as cancelled and says what became of the cut file.
    void uploadCancelledMidTransfer()
    {
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--throttle"), QStringLiteral("1048576")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/a.txt"), QByteArray(16 * 1024 * 1024, 'n'));
        g_answer = dmmrYes;
        std::optional<QString> alert;
        TfrmFileOpProgr::desktopAlert() = [&alert](const QString &, const QString &text, bool) {
            alert = text;
        };
        auto quiet = qScopeGuard(
            [] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (server.log().contains("STOR"))
                CancelAllOperations(); // as the progress window's Cancel
        });
        canceller.start(200);
        QVERIFY(m_model->NonWinFSHandler->PutFiles({local + QStringLiteral("/a.txt")},
                                                   m_model->CurrentNonWinFSName, m_model->Path,
                                                   QStringLiteral("*.*"), {}, true));
        QTRY_VERIFY_WITH_TIMEOUT(alert.has_value(), 30000);
        QVERIFY2(alert->contains(QStringLiteral("0 of 1 items done")), qPrintable(*alert));
        QVERIFY2(alert->contains(
                     QStringLiteral("/a.txt - Cancelled. The cut upload was removed from the server.")),
                 qPrintable(*alert));
        QCOMPARE(readFile(root + QStringLiteral("/a.txt")), QByteArray("alpha"));
        QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.txt"_qs});
        QVERIFY2(!m_log.join(u'\n').contains(QStringLiteral("LOGOUT FAILED")), qPrintable(m_log.join(u'\n')));
    }

    // An upload over a 0755 script on a server that refuses SITE CHMOD: the content is replaced,
    // and the end does not call it a success: it names the mode the server did not set back.
    void modeNotSetBackIsTold()
    {
        const QString root = serverRoot();
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/a.txt")).constData(), 0755) == 0);
        FtpServer server(Secret);
        QVERIFY(server.start(root, {QStringLiteral("--refuse-chmod")}));
        QVERIFY(m_model->SetPathFTP(settingsFor(server.port), &m_log));
        const QString local = freshFolder(QStringLiteral("local"));
        writeFile(local + QStringLiteral("/a.txt"), "new");
        g_answer = dmmrYes;
        std::optional<QString> alert;
        TfrmFileOpProgr::desktopAlert() = [&alert](const QString &, const QString &text, bool) {
            alert = text;
        };
        auto quiet = qScopeGuard(
            [] { TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {}; });
        QVERIFY(m_model->NonWinFSHandler->PutFiles({local + QStringLiteral("/a.txt")},
                                                   m_model->CurrentNonWinFSName, m_model->Path,
                                                   QStringLiteral("*.*"), {}, true));
        QTRY_VERIFY_WITH_TIMEOUT(alert.has_value(), 20000);
        QCOMPARE(readFile(root + QStringLiteral("/a.txt")), QByteArray("new"));
        QVERIFY2(!alert->contains(QStringLiteral("successfully")), qPrintable(*alert));
        QVERIFY2(
            alert->contains(QStringLiteral("/a.txt - The server did not give the file back its mode 0755")),
            qPrintable(*alert));
    }

    // The server restarts on the same port: a remembered Yes reconnects and the listing goes on.
    void reconnectAfterRestart()
    {
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        const quint16 port = server.port;
        QVERIFY(m_model->SetPathFTP(settingsFor(port), &m_log));
        server.stop();
        FtpServer again(Secret);
        QVERIFY(again.start(root, {QStringLiteral("--port"), QString::number(port)}));
        QVERIFY(WriteMsgBoxRemChoice(QStringLiteral("List_FTPConfirmReconnect"), IDYES));
        auto forget = qScopeGuard([] { WriteMsgBoxRemChoice(QStringLiteral("List_FTPConfirmReconnect"), -1); });
        QVERIFY(m_model->SetPath(QStringLiteral("/sub"), true));
        QCOMPARE(names(), (QStringList{"..", "b.txt", "deep"}));
        QVERIFY(again.log().contains("USER joe"));
    }

    // The controller's FTP route: an address typed in a pane opens the server as a folder; in
    // the FTP pane a text beginning with "/" is a server path.
    void controllerOpensAddress()
    {
        m_model->CloseFS();
        m_model.reset(); // the controller's models take the views
        RegisterFTPModelRoutes();
        auto unregister = qScopeGuard([] { RegisterNonFSModelRoutes({}); });
        const QString root = serverRoot();
        FtpServer server(Secret);
        QVERIFY(server.start(root));
        TFrmLVControler ctl(m_views.get(), &m_pane);
        ctl.SetFTPLog(&m_log);
        ctl.SetPath(QStringLiteral("ftp://joe:%1@127.0.0.1:%2/sub").arg(Secret).arg(server.port), true);
        QTRY_COMPARE_WITH_TIMEOUT(int(ctl.FTPModels().size()), 1, 20000);
        auto *model = qobject_cast<TNonFSFTPFolderList *>(ctl.FTPModels().front().get());
        QVERIFY(model);
        QCOMPARE(model->CurrentNonWinFSName, QStringLiteral("ftp://joe@127.0.0.1:%1").arg(server.port));
        auto listed = [model] {
            QStringList out;
            for (PFSItem i : model->List())
                out << i->DisplayName;
            out.sort();
            return out;
        };
        QCOMPARE(listed(), (QStringList{"..", "b.txt", "deep"}));
        ctl.SetPath(QStringLiteral("/sub/deep"), true);
        QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{"..", "c.txt"}), 20000);
        QVERIFY(!model->Path.contains(Secret));
        QVERIFY(!m_log.join(u'\n').contains(Secret));
    }
};

QTEST_MAIN(tst_frmLVNonFSModelFTP)
#include "tst_frmLVNonFSModelFTP.moc"
