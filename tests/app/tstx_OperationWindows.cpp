// SPDX-License-Identifier: GPL-3.0-or-later
// An operation's progress window on a real X server with openbox as the window manager: while a
// copy from a slow source and an FTP download run, the window stands over the main window in the
// window manager's stacking order (_NET_CLIENT_LIST_STACKING), also once the main window is
// activated again, while the keys stay in the list; given the keys, the window takes Escape, and
// once it is gone the list has them back. An extraction that ends under its real abort question
// takes the question with it and is told once. Pause, clicked with the real pointer, holds an
// extraction out of a 7z and an archive creation until Resume.
#include "fileops/frmFileOperationsProgress.h"
#include "models/frmLVNonFSModelFTP.h"
#include "models/uNonWinFS.h"
#include "platform/TextCatalogue.h"
#include "tests/X11Fixture.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/helpers/HangFsMount.h"
#include "tests/models/FtpTestServer.h"
#include "tests/TestFiles.h"
#include "tests/TestProcesses.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRandomGenerator>

using namespace qb;
using namespace qbtest;

namespace
{

const QString Secret = QStringLiteral("windows-Secr3t");

// The client windows as the window manager stacks them, bottom first.
QList<quint32> stackingOrder()
{
    const XServer x;
    return x.ok() ? x.windowsNamedBy(x.root(), "_NET_CLIENT_LIST_STACKING") : QList<quint32>();
}

// Empty when `front` stands over `back` in the window manager's stacking order, else what is found.
QString standsOver(const QWidget *front, const QWidget *back)
{
    const QList<quint32> order = stackingOrder();
    const qsizetype f = order.indexOf(quint32(front->winId())), b = order.indexOf(quint32(back->winId()));
    if (f < 0 || b < 0)
        return QStringLiteral("not both managed (%1, %2)").arg(f).arg(b);
    return f > b ? QString() : QStringLiteral("under the main window (%1 below %2)").arg(f).arg(b);
}

// The progress window of the operation under way, once it shows.
TfrmFileOpProgr *shownProgressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<TfrmFileOpProgr *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// The bytes this process has written so far (files, and the little its X connection takes).
qint64 writtenByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Far less than the work writes in a second, more than the windows' repaints send to X.
constexpr qint64 HeldSlackBytes = 256 * 1024;

// Writes `mib` MiB of the same noise for the same `seed` to `path`, a piece at a time; the
// digest of what was written.
QByteArray writeNoise(const QString &path, int mib, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator noise(seed);
    QCryptographicHash digest(QCryptographicHash::Sha1);
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < mib; ++i) {
        noise.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        digest.addData(piece);
        if (file.write(piece) != piece.size())
            return {};
    }
    return digest.result();
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash digest(QCryptographicHash::Sha1);
    return file.open(QIODevice::ReadOnly) && digest.addData(&file) ? digest.result() : QByteArray();
}

// A click of the real pointer in the middle of `button`.
bool clickThroughX(const QWidget *button)
{
    return button && button->isVisible() && clickAt(onScreen(button, button->rect().center()));
}

TNonFSFTPFolderList *ftpModel(TFrame2 *pane)
{
    TFrmLVControler &c = *pane->MyFrmLVControler();
    return c.ModelInUse() == c.ModelInUseForNonWinFSFTP() ? qobject_cast<TNonFSFTPFolderList *>(c.ModelInUse())
                                                          : nullptr;
}

} // namespace

class tstx_OperationWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;
    WindowManager m_wm;
    QStringList m_ends;

private Q_SLOTS:
    void initTestCase()
    {
        if (const char *why = WindowManager::missing())
            QSKIP(why);
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        TfrmFileOpProgr::desktopAlert() = [this](const QString &, const QString &text, bool) { m_ends << text; };
        m_wm.start();
    }

    void cleanup()
    {
        QVERIFY(WaitForOperationsToEnd(30000));
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 30000);
        m_w.reset();
    }

    void progressWindowStandsInFront_data()
    {
        QTest::addColumn<bool>("ftp");
        QTest::newRow("local copy") << false;
        QTest::newRow("FTP download") << true;
    }

    void progressWindowStandsInFront()
    {
        QFETCH(bool, ftp);
        freshPaneFolders(m_tmp, m_left, m_right);
        const QByteArray bytes(8 * 1024 * 1024, 'q');
        // The slow source: a file system whose reads wait, or a server that sends slowly.
        HangFsMount slowMount;
        FtpServer server(Secret);
        QString source, name;
        if (ftp) {
            name = QStringLiteral("big.bin");
            writeFile(m_left + u'/' + name, bytes);
            QVERIFY(server.start(m_left, {QStringLiteral("--throttle"), QStringLiteral("262144")}));
            source = QStringLiteral("ftp://joe:%1@127.0.0.1:%2").arg(Secret).arg(server.port);
        } else {
            name = QStringLiteral("a.7z");
            writeFile(m_tmp.filePath(QStringLiteral("served.bin")), bytes);
            source = m_left + QStringLiteral("-mount");
            QVERIFY(QDir().mkpath(source));
            slowMount.serveFile(m_tmp.filePath(QStringLiteral("served.bin")));
            slowMount.slowReads(300);
            if (const QString why = slowMount.mount(source, 120000, m_tmp.filePath(QStringLiteral("never")));
                !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        extractArchivesInto(m_right);
        ScopedModalDialogRunner runner([](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return pressYes(*box, int(QMessageBox::Ok));
            return int(QDialog::Rejected);
        });
        openPanesWindow(m_w, m_right, m_right);
        TFrame2 *left = m_w->Frame21, *right = m_w->Frame22;
        left->ChangePath(source);
        QTRY_VERIFY_WITH_TIMEOUT(settle(left) && (!ftp || ftpModel(left)) && indexOf(left, name) >= 0, 20000);
        focusItem(*m_w, left, name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        TfrmFileOpProgr *progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && (progress = shownProgressWindow()), 30000);
        QVERIFY(progress->control()->ThreadRunning);

        // Shown without the keys, over the main window, which keeps them in its list.
        QTRY_VERIFY_WITH_TIMEOUT(framed(*progress), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(standsOver(progress, m_w.get()), QString(), 20000);
        QCOMPARE(QApplication::activeWindow(), m_w.get());
        QCOMPARE(QApplication::focusWidget(), listOf(left));
        // The user clicks into the main window: it comes forward, the operation's window with it.
        m_w->raise();
        m_w->activateWindow();
        QTest::qWait(300);
        QTRY_COMPARE_WITH_TIMEOUT(standsOver(progress, m_w.get()), QString(), 20000);
        QVERIFY(progress->control()->ThreadRunning);

        // Given the keys, the window takes Escape, which asks to abort; then the list has them back.
        progress->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(progress));
        bool askedToAbort = false;
        progress->confirmAbort = [&askedToAbort] { return askedToAbort = true; };
        QWidget *keys = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((keys = QApplication::focusWidget()) && keys->window() == progress,
                                  qPrintable(QStringLiteral("%1 in %2, active %3")
                                                 .arg(keys ? keys->metaObject()->className() : "none")
                                                 .arg(keys ? keys->window()->metaObject()->className() : "none")
                                                 .arg(QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")),
                                  5000);
        QTest::keyClick(keys, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(askedToAbort, 5000);
        QVERIFY(WaitForOperationsToEnd(30000));
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 30000);
        QCOMPARE(keysActIn(*m_w, left, right), QString());
        QVERIFY(!QFile::exists(m_right + u'/' + name) || QFileInfo(m_right + u'/' + name).size() < bytes.size());
    }

    // Pause, clicked in the progress window with the real pointer, holds an extraction out of a
    // 7z (F5 in the archive's pane) and an archive creation (Alt+F5): what is written does not grow
    // while it holds; Resume goes on, and the work ends whole.
    void pauseHoldsArchiveWork_data()
    {
        QTest::addColumn<bool>("pack");
        QTest::newRow("F5 extracts out of a 7z") << false;
        QTest::newRow("Alt+F5 packs") << true;
    }

    void pauseHoldsArchiveWork()
    {
        QFETCH(bool, pack);
        if (const char *why = pointerMissing())
            QSKIP(why);
        freshPaneFolders(m_tmp, m_left, m_right);
        // Long enough that the window shows, and is clicked, well before the work ends, also on two
        // busy cores: an extraction out of BZip2 runs several times faster than the packing.
        const QByteArray written = writeNoise(m_left + QStringLiteral("/big.bin"), pack ? 64 : 192, 11);
        QVERIFY(!written.isEmpty());
        const QString archive = pack ? m_right + QStringLiteral("/made.7z") : m_left + QStringLiteral("/big.7z");
        if (pack) {
            ArchiveDialogs() = TArchiveDialogs{{},
                                               [&archive](TCreateChoice &c) {
                                                   c.CompressionInfo.ArcFormat = at7z;
                                                   c.CompressionInfo.ArcType = nwtARCQBX;
                                                   c.CompressionInfo.DestMask = archive;
                                                   return true;
                                               },
                                               [](const QStringList &) { return true; }};
        } else {
            QVERIFY(run7z(m_left, {"a", "-mx1", "-m0=BZip2", "big.7z", "big.bin"}));
            extractArchivesInto(m_right);
        }
        ScopedModalDialogRunner runner([](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                return pressYes(*box, int(QMessageBox::Ok));
            return int(QDialog::Accepted);
        });
        openPanesWindow(m_w, m_left, m_right);
        TFrame2 *left = m_w->Frame21;
        if (!pack) {
            left->ChangePath(archive);
            QTRY_VERIFY_WITH_TIMEOUT(settle(left) && showsArchive(left), 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(left, QStringLiteral("big.bin")) >= 0, 20000);
        focusItem(*m_w, left, QStringLiteral("big.bin"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5, pack ? Qt::AltModifier : Qt::NoModifier);
        TfrmFileOpProgr *progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(answerIfAsked() && (progress = shownProgressWindow()) && framed(*progress), 30000);
        const std::shared_ptr<TOperationControl> control = progress->control();
        const qint64 before = writtenByProcess();
        QVERIFY(before >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(writtenByProcess() > before + 4 * HeldSlackBytes || !control->ThreadRunning, 30000);
        QVERIFY2(control->ThreadRunning, "the work ended before it could be paused");
        QVERIFY(clickThroughX(progress->BtnPause));
        QTRY_VERIFY2_WITH_TIMEOUT(control->isPaused() && progress->btnResume->isVisible(),
                                  qPrintable(QStringLiteral("paused %1, running %2, written %3")
                                                 .arg(control->isPaused())
                                                 .arg(control->ThreadRunning)
                                                 .arg(writtenByProcess() - before)),
                                  10000);
        // What the engine had in hand when it was held is written first (on a busy machine that
        // takes a while): held once nothing has been written for half a second.
        qint64 held = writtenByProcess();
        QElapsedTimer settling;
        settling.start();
        do {
            QTest::qWait(500);
            const qint64 now = writtenByProcess();
            if (now - held < HeldSlackBytes / 4)
                break;
            held = now;
        } while (!settling.hasExpired(20000));
        QTest::qWait(2000);
        const qint64 grew = writtenByProcess() - held;
        QVERIFY2(grew < HeldSlackBytes, qPrintable(QStringLiteral("%1 bytes written while paused").arg(grew)));
        QVERIFY(control->ThreadRunning);
        QVERIFY(clickThroughX(progress->btnResume));
        QTRY_VERIFY_WITH_TIMEOUT(!control->ThreadRunning, 120000);
        QVERIFY(WaitForOperationsToEnd(30000));
        if (pack) {
            const QString check = m_tmp.filePath(QStringLiteral("check"));
            QVERIFY(QDir().mkpath(check));
            QVERIFY(run7z(check, {"x", archive}));
            QCOMPARE(digestOf(check + QStringLiteral("/big.bin")), written);
        } else {
            QCOMPARE(digestOf(m_right + QStringLiteral("/big.bin")), written);
        }
    }

    // An extraction ends while its real abort question is open (the session's end stops it): the
    // program lives, the question goes with the work, and the end is told once.
    void extractionEndsUnderItsAbortQuestion()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        QByteArray bytes(24 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        writeFile(m_left + QStringLiteral("/big.bin"), bytes);
        QVERIFY(run7z(m_left, {"a", "-mx1", "-m0=BZip2", "big.7z", "big.bin"}));
        openPanesWindow(m_w, m_left, m_right);
        auto fs = std::make_unique<TArcSevenZipNonWinFS>();
        fs->OpenNonWinFS(m_left + QStringLiteral("/big.7z"));
        TTrdNonFS *thread = NewExtractionThread(std::move(fs), {}, m_left + QStringLiteral("/big.7z"), m_right, {}, {},
                                                true, true);
        QPointer<TfrmFileOpProgr> progress = thread->progressWindow();
        progress->BtnPauseClick(); // held at its first step, shown after its second
        thread->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && framed(*progress), 20000);
        m_ends.clear();
        QPointer<QMessageBox> box;
        QTimer watch;
        QElapsedTimer sinceEnd;
        connect(&watch, &QTimer::timeout, this, [&box, &sinceEnd] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && !box && b->isVisible() && framed(*b)) {
                    box = b;
                    CancelAllOperations();
                    sinceEnd.start();
                }
            // A question left open by the end is closed here, so that the test fails rather than waits.
            if (box && box->isVisible() && sinceEnd.hasExpired(20000))
                box->reject();
        });
        // A question never seen framed is closed too, told, so that the test fails rather than waits.
        QElapsedTimer sinceClick;
        QString unseen;
        connect(&watch, &QTimer::timeout, this, [&box, &sinceClick, &unseen] {
            if (box || !sinceClick.isValid() || !sinceClick.hasExpired(60000) || !unseen.isEmpty())
                return;
            const XServer x;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    unseen += QStringLiteral("%1 (%2 framed %3, viewable %4, in the root %5); ")
                                  .arg(w->metaObject()->className(), w->windowTitle())
                                  .arg(framed(*w))
                                  .arg(x.viewable(quint32(w->winId())))
                                  .arg(x.parent(quint32(w->winId())) == x.root());
            if (QWidget *modal = QApplication::activeModalWidget())
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
        });
        watch.start(50);
        sinceClick.start();
        QTest::mouseClick(progress->btnCancel, Qt::LeftButton); // returns once the question has
        QVERIFY2(unseen.isEmpty(), qPrintable(QStringLiteral("no question seen framed in 60 s: ") + unseen));
        QVERIFY(box.isNull() || !box->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(progress.isNull(), 30000);
        QVERIFY(box.isNull());
        QCOMPARE(m_ends.size(), 1);
        QVERIFY2(m_ends.first().startsWith(qbText("QBOpsEndError")), qPrintable(m_ends.first()));
        QVERIFY(!QFile::exists(m_right + QStringLiteral("/big.bin")));
        // Nothing more is told later.
        QTest::qWait(500);
        QCOMPARE(m_ends.size(), 1);
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_OperationWindows>(argc, argv);
}

#include "tstx_OperationWindows.moc"
