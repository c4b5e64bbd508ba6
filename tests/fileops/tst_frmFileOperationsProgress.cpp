// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window with a real operation thread: delayed showing, questions on the GUI
// thread, pause, cancel, the end action and the end alert.
#include "common/DialogRunner.h"
#include "common/frmGetPassWord.h"
#include "common/QBNotifPopup/uNotificationPopup.h"
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"
#include "fileops/trdFileOperations.h"
#include "platform/TextCatalogue.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

using qbtest::writeFile;

namespace {
struct Alert {
    QString title, text;
    bool error = false;
};

// Every showing and hiding of a window, so that one shown and hidden again between two looks at
// it is seen.
class ShowHideLog : public QObject
{
public:
    QStringList events;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            events << QStringLiteral("shown");
        else if (e->type() == QEvent::Hide)
            events << QStringLiteral("hidden");
        return false;
    }
};

} // namespace

class tst_frmFileOperationsProgress : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QList<Alert> m_alerts;
    QList<TOperationQuestion> m_questions;
    QList<TQuestionAnswer> m_answers;
    bool m_askedOnGuiThread = true;

    TtrdFileOperations *copyOperation(const QString &name)
    {
        const QString src = m_tmp.path() + "/" + name + "/src.txt";
        writeFile(src, "payload");
        QDir().mkpath(m_tmp.path() + "/" + name + "/dst");
        auto *op = new TtrdFileOperations(true, true);
        op->OperationKind = okCopy;
        op->ListPaths = {src};
        op->DestPath = m_tmp.path() + "/" + name + "/dst";
        return op;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        TfrmFileOpProgr::desktopAlert() = [this](const QString &t, const QString &x, bool e) { m_alerts << Alert{t, x, e}; };
        TfrmFileOpProgr::questionDialog() = [this](QWidget *, const TOperationQuestion &q) {
            m_askedOnGuiThread = m_askedOnGuiThread && QThread::currentThread() == qApp->thread();
            m_questions << q;
            return m_answers.isEmpty() ? TQuestionAnswer{} : m_answers.takeFirst();
        };
    }

    void init()
    {
        m_alerts.clear();
        m_questions.clear();
        m_answers.clear();
    }

    // A test's operations end whole, their windows and end alerts too, before the next test
    // begins: a late alert would otherwise be taken for the next test's own.
    void cleanup()
    {
        QVERIFY(WaitForOperationsToEnd(30000));
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 30000);
        QCoreApplication::processEvents();
    }

    void shortOperationNeverShowsButAlertsAndRunsEndAction()
    {
        TtrdFileOperations *op = copyOperation("short");
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        auto control = op->control();
        bool endAction = false;
        op->ActionToPerformAtTerminate = [&] { endAction = true; };
        const int before = ProgressWindowCount();
        QCOMPARE(before, 1);
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(endAction, 20000);
        QVERIFY(control->EveryOpAreDone);
        QVERIFY(!window || !window->isVisible());
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, QCoreApplication::applicationName() + " - Copy finished");
        QCOMPARE(m_alerts.first().text, QString("The operation completed successfully"));
        QTRY_COMPARE_WITH_TIMEOUT(ProgressWindowCount(), 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000); // the thread and its window are gone
    }

    void windowShowsAfterOneSecondAndPauseHolds()
    {
        TtrdFileOperations *op = copyOperation("slow");
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        auto control = op->control();
        window->BtnPauseClick(); // paused before any work: the thread waits at its first step
        ShowHideLog shown;
        window->installEventFilter(&shown);
        op->Resume();
        QTest::qWait(600);
        QCOMPARE(shown.events, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 2000);
        QVERIFY(window->btnResume->isVisible() && !window->BtnPause->isVisible());
        QVERIFY(!QFile::exists(m_tmp.path() + "/slow/dst/src.txt"));
        // Each bar says what it measures.
        QVERIFY(window->GgParFichier->text() != window->GgGenerale->text());
        const QRect resumeAt = window->btnResume->geometry();
        const QRect cancelAt = window->btnCancel->geometry();

        // Cancel answered "No" while paused: the work runs again all the same (Cancel always
        // resumes it), and the window says so: Pause comes back where Resume was; Cancel has
        // not moved.
        window->confirmAbort = [] { return false; };
        window->btnCancelClick();
        QVERIFY(!window->isPaused() && !window->bCancel());
        QVERIFY(window->BtnPause->isVisible() && !window->btnResume->isVisible());
        window->layout()->activate();
        QCOMPARE(window->BtnPause->geometry(), resumeAt);
        QCOMPARE(window->btnCancel->geometry(), cancelAt);
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);
        QVERIFY(QFile::exists(m_tmp.path() + "/slow/dst/src.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts.size(), 1, 20000);
        QVERIFY(!m_alerts.first().error);
        // Shown once, after its second, and hidden only at the end: neither the question nor
        // the pause took it away meanwhile.
        QCOMPARE(shown.events, QStringList({QStringLiteral("shown"), QStringLiteral("hidden")}));
    }

    void cancelAnsweredYesStopsAndAlertsError()
    {
        TtrdFileOperations *op = copyOperation("cancel");
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        auto control = op->control();
        window->BtnPauseClick();
        op->Resume();
        window->confirmAbort = [] { return true; };
        window->btnCancelClick();
        QVERIFY(window->bCancel());
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000); // a paused thread resumes to stop
        QVERIFY(!QFile::exists(m_tmp.path() + "/cancel/dst/src.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts.size(), 1, 20000);
        QVERIFY(m_alerts.first().error);
        // The end box says what was done and what was not.
        QCOMPARE(m_alerts.first().text, QString("The operation has been aborted or has encountered a problem.\n"
                                                "0 of 1 items done, 1 not done."));
    }

    // The work ends while the real abort question is open (here the session's end stops it): the
    // question closes unanswered, the end is told once, and the window goes after the question,
    // not under it.
    void workEndsUnderTheAbortQuestion()
    {
        TtrdFileOperations *op = copyOperation("endUnder");
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        window->BtnPauseClick();
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
        QStringList asked;
        QPointer<QMessageBox> box;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && !box) {
                    box = b;
                    asked << b->text();
                    CancelAllOperations();
                }
        });
        watch.start(20);
        bool returned = false;
        QTimer::singleShot(0, window, [&] {
            window->btnCancelClick();
            returned = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(returned, 20000);
        QCOMPARE(asked, QStringList{"Are you sure you want to abort the operation?"});
        QTRY_VERIFY_WITH_TIMEOUT(!window && !box, 20000);
        QVERIFY(!QFile::exists(m_tmp.path() + "/endUnder/dst/src.txt"));
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts.first().error);
    }

    // A deletion cancelled half-way, its files removed ahead by helper threads: at the abort
    // question the window shows what is gone (within a few percent), not what it showed at its
    // last refresh; the end box counts the files done and not done as they are on the disk.
    void abortQuestionShowsWhatIsDone()
    {
        const QString tree = m_tmp.path() + "/abort/tree";
        constexpr int Folders = 4, Files = 5000;
        for (int d = 0; d < Folders; ++d) {
            QVERIFY(QDir().mkpath(tree + QString("/d%1").arg(d)));
            for (int f = 0; f < Files; ++f) {
                QFile file(tree + QString("/d%1/f%2").arg(d).arg(f));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        const auto filesLeft = [&] {
            int left = 0;
            for (int d = 0; d < Folders; ++d)
                left += int(QDir(tree + QString("/d%1").arg(d)).entryList(QDir::Files).size());
            return left;
        };
        auto *op = new TtrdFileOperations(true, true);
        op->OperationKind = okKill;
        op->ListPaths = {tree};
        op->ActOnDirNotEmpty = aqConfirmOnce;
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        auto control = op->control();
        // Held before its work until a refresh of the window has shown it; the work then runs
        // for less than the next one's wait, so that the window's last refresh is behind it.
        window->BtnPauseClick();
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
        QSignalSpy ticks(window->Timer1, &QTimer::timeout);
        QVERIFY(ticks.wait(20000));
        window->btnResumeClick();
        QTRY_VERIFY_WITH_TIMEOUT(control->snapshot().NbDoneFiles >= Folders * Files / 4 || control->EveryOpAreDone,
                                 20000);
        int shown = -1, gone = -1;
        QString title;
        window->confirmAbort = [&] {
            shown = window->GgGenerale->value();
            title = window->windowTitle();
            gone = (Folders * Files - filesLeft()) * 100 / (Folders * Files);
            return true;
        };
        window->btnCancelClick();
        if (control->EveryOpAreDone && shown < 0)
            QSKIP("the machine removed every file before the question");
        QVERIFY2(qAbs(shown - gone) <= 3, qPrintable(QString("shown %1%, gone %2%").arg(shown).arg(gone)));
        QVERIFY2(title.endsWith(QString(" %1%").arg(shown)), qPrintable(title));
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts.size(), 1, 20000);
        // Counted as they are on the disk: files, and folders (a busy machine may reach some
        // folders before the cancel).
        int left = filesLeft() + int(QFileInfo::exists(tree));
        for (int d = 0; d < Folders; ++d)
            left += int(QFileInfo::exists(tree + QString("/d%1").arg(d)));
        const int all = Folders * Files + Folders + 1;
        const QString counts = QString("%1 of %2 items done, %3 not done.")
                                   .arg(QLocale::system().toString(all - left))
                                   .arg(QLocale::system().toString(all))
                                   .arg(QLocale::system().toString(left));
        QVERIFY2(m_alerts.first().text.endsWith(counts), qPrintable(m_alerts.first().text + " | " + counts));
    }

    // The operation's name in the caption follows a language chosen while it runs.
    void captionFollowsTheLanguage()
    {
        const QString dir = m_tmp.path() + "/lang";
        writeFile(dir + "/a.txt", "a");
        writeFile(dir + "/b.txt", "b");
        QVERIFY(QFile::setPermissions(dir + "/b.txt", QFile::ReadOwner)); // asked about: a question halts it
        const QString lng = m_tmp.path() + "/op.lng";
        writeFile(lng, "[Language]\nLangID=1036\nName=Test\n\n[Catalogue]\nQBOpsTrdKill=Supprimer pour de bon\n");
        auto *op = new TtrdFileOperations(true, true);
        op->OperationKind = okKill;
        op->ListPaths = {dir + "/a.txt", dir + "/b.txt"};
        QPointer<TfrmFileOpProgr> window = op->progressWindow();
        auto control = op->control();
        QStringList titles;
        const auto recorder = TfrmFileOpProgr::questionDialog();
        const auto restore = qScopeGuard([&] { TfrmFileOpProgr::questionDialog() = recorder; });
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &) {
            window->refreshProgress();
            titles << window->windowTitle();
            TextCatalogue::instance().loadLanguageFile(lng);
            QDeadlineTimer deadline(20000);
            while (window->windowTitle() == titles.first() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            titles << window->windowTitle();
            TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId);
            return TQuestionAnswer{dmmrNo, {}};
        };
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);
        QCOMPARE(titles, (QStringList{"Delete permanently 50%", "Supprimer pour de bon 50%"}));
    }

    // Over a question the caption names the operation and how far it is, never the gathering.
    void captionOverAQuestionNamesTheOperation()
    {
        TtrdFileOperations *op = copyOperation("caption");
        writeFile(m_tmp.path() + "/caption/dst/src.txt", "old");
        auto control = op->control();
        QString title;
        const auto recorder = TfrmFileOpProgr::questionDialog();
        const auto restore = qScopeGuard([&] { TfrmFileOpProgr::questionDialog() = recorder; });
        TfrmFileOpProgr::questionDialog() = [&title](QWidget *window, const TOperationQuestion &) {
            title = window->windowTitle();
            return TQuestionAnswer{dmmrNo, {}};
        };
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);
        QCOMPARE(title, QString("Copy 0%"));
    }

    void questionsAreAskedOnTheGuiThread()
    {
        TtrdFileOperations *op = copyOperation("ask");
        writeFile(m_tmp.path() + "/ask/dst/src.txt", "old");
        auto control = op->control();
        m_answers << TQuestionAnswer{dmmrNo, {}};
        m_askedOnGuiThread = true;
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions.first().key, QString("QBOpsTrdErrCreateCollision"));
        QVERIFY(m_questions.first().text.contains(m_tmp.path() + "/ask/dst/src.txt"));
        QVERIFY(m_askedOnGuiThread);
        QFile f(m_tmp.path() + "/ask/dst/src.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }

    // The real desktop alert: a frameless window that asks not to take the focus, with the
    // outcome in it.
    void endAlertWindowTellsTheOutcome_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << false << "The operation completed successfully";
        QTest::newRow("cancelled") << true << "The operation has been aborted or has encountered a problem.";
    }

    void endAlertWindowTellsTheOutcome()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, text);
        const auto scripted = TfrmFileOpProgr::desktopAlert();
        TfrmFileOpProgr::desktopAlert() = ShowOperationEndAlert;
        QMainWindow mainWindow;
        mainWindow.show();
        TtrdFileOperations *op = copyOperation(cancel ? "alertCancel" : "alertOk");
        auto control = op->control();
        if (cancel) {
            op->progressWindow()->BtnPauseClick();
            op->progressWindow()->confirmAbort = [] { return true; };
        }
        op->Resume();
        if (cancel)
            op->progressWindow()->btnCancelClick();
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);

        auto visibleAlerts = [] {
            QList<TSpTBXFormDesktopAlert *> found;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *a = qobject_cast<TSpTBXFormDesktopAlert *>(w); a && a->isVisible())
                    found << a;
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(visibleAlerts().size(), 1, 20000);
        TSpTBXFormDesktopAlert *alert = visibleAlerts().first();
        TfrmFileOpProgr::desktopAlert() = scripted;
        QCOMPARE(mainWindow.findChildren<TSpTBXDesktopAlert *>().size(), 1); // outlives the progress window
        QCOMPARE(alert->lblHeader->text(), QCoreApplication::applicationName() + " - Copy finished");
        QVERIFY2(alert->lblText->text().startsWith(text), qPrintable(alert->lblText->text()));
        QVERIFY(!alert->imIcon->pixmap().isNull());
        // The offscreen platform activates every window it shows: the request not to is checked.
        QVERIFY(alert->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(alert->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(alert->testAttribute(Qt::WA_ShowWithoutActivating));
        alert->close();
        QTRY_VERIFY_WITH_TIMEOUT(visibleAlerts().isEmpty(), 20000);
    }

    // The disk-space question is the task dialog with its two command links; the first one,
    // which also has the focus, cancels.
    void diskSpaceQuestionIsATaskDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << "cmdLink0" << int(dmmrCancel);
        QTest::newRow("continue") << "cmdLink1" << int(dmmrOK);
        QTest::newRow("closed") << QString() << int(dmmrCancel);
    }

    void diskSpaceQuestionIsATaskDialog()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        TfrmFileOpProgr window;
        QStringList instruction, links;
        QString focus;
        ScopedModalDialogRunner runner([&](QDialog &dialog) {
            instruction << dialog.findChild<QLabel *>("lblInstruction")->text()
                        << dialog.findChild<QLabel *>("lblContent")->text();
            for (auto *link : dialog.findChildren<TSynButton *>())
                links << link->text() + " | " + link->toolTip();
            dialog.show();
            focus = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
            const int result = button.isEmpty() ? (dialog.close(), dialog.result()) : pressDialogButton(dialog, button);
            dialog.hide();
            return result;
        });
        TOperationQuestion q;
        q.key = DiskSpaceQuestionKey;
        QCOMPARE(int(OperationQuestionDialog(&window, q).result), answer);
        QCOMPARE(instruction, QStringList({"Not enough disk space", "The destination disk doesn't have enough free disk space"}));
        links.sort();
        QCOMPARE(links, QStringList({"Cancel operation | Cancel if you want to select another destination or want to change the source selection",
                                     "Continue | Continue if you want to be prompted for each file that is too big"}));
        QCOMPARE(focus, QString("cmdLink0"));
    }

    // A real operation whose sources (dense files) exceed the free space of the destination, a
    // small tmpfs: the task dialog comes before any copy, and its Cancel stops the operation with
    // nothing written.
    void diskSpaceCancelStopsBeforeAnyCopy()
    {
        const QString root = m_tmp.path() + "/space";
        QDir().mkpath(root + "/src");
        qbtest::FullVolume small(root + "/dst", "size=4m");
        if (!small.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        for (const char *name : {"a.bin", "b.bin"})
            writeFile(root + "/src/" + name, QByteArray(3 << 20, 'd'));
        const auto scripted = TfrmFileOpProgr::questionDialog();
        TfrmFileOpProgr::questionDialog() = OperationQuestionDialog;
        int dialogs = 0;
        ScopedModalDialogRunner runner([&](QDialog &dialog) {
            ++dialogs;
            return pressDialogButton(dialog, "cmdLink0");
        });
        auto *op = new TtrdFileOperations(true, true);
        op->OperationKind = okCopy;
        op->ListPaths = {root + "/src/a.bin", root + "/src/b.bin"};
        op->DestPath = root + "/dst";
        auto control = op->control();
        op->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone, 20000);
        TfrmFileOpProgr::questionDialog() = scripted;
        QCOMPARE(dialogs, 1);
        QVERIFY(control->bCancel);
        QCOMPARE(QDir(root + "/dst").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(m_alerts.size(), 1, 20000);
        QVERIFY(m_alerts.first().error);
    }

    void transferRate_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("kibPerSecond");
        QTest::newRow("no time") << qint64(0) << qint64(1000) << qint64(0);
        QTest::newRow("negative time") << qint64(-5) << qint64(1000) << qint64(0);
        QTest::newRow("1 MiB in 1 s") << qint64(1000) << qint64(1 << 20) << qint64(1024);
        QTest::newRow("2 GiB in 2 s") << qint64(2000) << (qint64(2) << 30) << qint64(1 << 20);
    }

    void transferRate()
    {
        QFETCH(qint64, ms);
        QFETCH(qint64, bytes);
        QTEST(TfrmFileOpProgr::CalcTransfertDebit(ms, bytes), "kibPerSecond");
    }

    // The window reads in the order of the loaded language, right to left for Arabic or Hebrew.
    void readingOrderFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("languageId");
        QTest::addColumn<int>("direction");
        QTest::newRow("Arabic") << 1025 << int(Qt::RightToLeft);
        QTest::newRow("Hebrew") << 1037 << int(Qt::RightToLeft);
        QTest::newRow("Punjabi (Pakistan)") << 0x0846 << int(Qt::RightToLeft);
        QTest::newRow("Punjabi (India)") << 0x0446 << int(Qt::LeftToRight);
        QTest::newRow("French") << 1036 << int(Qt::LeftToRight);
        QTest::newRow("unknown identifier") << 0x03FF << int(Qt::LeftToRight);
    }

    void readingOrderFollowsTheLanguage()
    {
        QFETCH(int, languageId);
        QFETCH(int, direction);
        const QString lng = m_tmp.path() + "/lang.lng";
        writeFile(lng, QString("[Language]\nLangID=%1\nName=Test\n").arg(languageId).toUtf8());
        QVERIFY(TextCatalogue::instance().loadLanguageFile(lng));
        TfrmFileOpProgr created;
        QCOMPARE(int(created.layoutDirection()), direction);
        QCOMPARE(int(created.btnCancel->layoutDirection()), direction);

        // A window made before the change turns with the language, and back to English.
        TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId);
        TfrmFileOpProgr window;
        QCOMPARE(window.layoutDirection(), Qt::LeftToRight);
        QVERIFY(TextCatalogue::instance().loadLanguageFile(lng));
        QTRY_COMPARE_WITH_TIMEOUT(int(window.layoutDirection()), direction, 20000); // told through the event loop
        TextCatalogue::instance().setLanguage(TextCatalogue::DefaultLanguageId);
        QTRY_COMPARE_WITH_TIMEOUT(window.layoutDirection(), Qt::LeftToRight, 20000);
        QCOMPARE(window.BtnPause->layoutDirection(), Qt::LeftToRight);
    }

    // The archive back-end asks from its worker: the password dialog shows on the GUI thread,
    // owned by the window, and its answer travels back.
    void passwordIsAskedFromTheWorker_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("password");
        QTest::newRow("OK") << "btnOK" << 1 << "s3cret";
        QTest::newRow("Cancel") << "btnCancel" << 2 << "";
    }

    void passwordIsAskedFromTheWorker()
    {
        QFETCH(QString, button);
        TfrmFileOpProgr window;
        QString shownFor;
        bool onGuiThread = false, owned = false;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            onGuiThread = QThread::currentThread() == qApp->thread();
            owned = d.parentWidget() == &window;
            auto &dialog = static_cast<TformGetPassword &>(d);
            shownFor = dialog.TntlblMsg->text();
            dialog.TntEdTypePwd->setText("s3cret");
            return pressDialogButton(d, button);
        });
        QString password = "stale";
        int result = 0;
        std::unique_ptr<QThread> worker(QThread::create([&] { result = window.AskForPassword("/tmp/a.7z", password); }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        QTEST(result, "result");
        QTEST(password, "password");
        QVERIFY(onGuiThread && owned);
        QVERIFY2(shownFor.contains("a.7z"), qPrintable(shownFor));
    }

    // Long texts end with an ellipsis instead of widening the window, and the window is as high
    // as its labels need in a large font.
    void windowFitsItsLabels()
    {
        TfrmFileOpProgr window;
        QFont big = window.font();
        big.setPointSize(26);
        window.setFont(big);
        const QString longText = "Volume to do: " + QString(400, u'9');
        window.lblVolToDo->setText(longText);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.width() < 700);
        auto *label = qobject_cast<TEllipsisLabel *>(window.lblVolToDo);
        QVERIFY(label);
        QVERIFY(label->shownText().endsWith(QChar(0x2026)));
        QVERIFY(label->shownText().startsWith("Volume"));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->contentsRect().width());
        for (QLabel *l : {window.lblItemsToDo, window.lblRemainTime, window.lblVolToDo, window.lblCurSize}) {
            const QRect r(l->mapTo(&window, QPoint(0, 0)), l->size());
            QVERIFY2(r.height() >= l->fontMetrics().height(), qPrintable(l->objectName()));
            QVERIFY2(window.rect().contains(r), qPrintable(l->objectName()));
        }
        QCOMPARE(window.height(), window.layout()->totalSizeHint().height());
    }

    // The counters of a large copy show whole in both columns: the window widens for them.
    void columnsShowTheirCountersWhole()
    {
        TfrmFileOpProgr window;
        TOperationProgress p;
        p.NbTotFiles = 1'234'567;
        p.NbDoneFiles = 1'234'000;
        p.VolTotal = 150 * 1024 * 1024;
        p.VolDone = 149 * 1024 * 1024 + 123'456;
        p.VolCurFile = p.VolTotal;
        window.control()->publish(p);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.refreshProgress();
        QVERIFY(window.lblVolToDo->text().contains(operationSizeText(p.VolTotal)));
        for (QLabel *l : window.findChildren<QLabel *>()) {
            if (auto *label = qobject_cast<TEllipsisLabel *>(l))
                QTRY_VERIFY2(label->shownText() == label->text(), qPrintable(label->shownText()));
        }
        QVERIFY(window.frameGeometry().width() <= window.screen()->availableGeometry().width());
    }
};

QTEST_MAIN(tst_frmFileOperationsProgress)
#include "tst_frmFileOperationsProgress.moc"
