// SPDX-License-Identifier: GPL-3.0-or-later
// Message routines: remembered answers, input query, message boxes, and questions from workers.
#include "common/DialogRunner.h"
#include "common/GuiThreadCall.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "platform/IniDocument.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace qb;

// Drives the message routines with a ScopedModalDialogRunner handler in the user's place: the
// handler receives the dialog, works its controls and returns a result code. The cases compare the
// answer the routine gives back and, for remembered answers, what reached the settings file. The
// last cases move the question to a worker thread and check that it is served on the GUI thread,
// or given up when that thread is blocked. The settings file lies in one temporary directory
// shared by all cases, so an answer remembered there lasts until its key is deleted.
class TestSynTaskDialogExt : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

    QString iniPath() const { return m_config.path() + "/Quillbarrow.ini"; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Must be set before the first question: remembered answers are written to this file, and
        // the checks below read them from the same path.
        IniFileInUse = iniPath();
    }

    void rememberedAnswerSkipsTheQuestion_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << "btnNo" << 7;
        QTest::newRow("cancel is remembered too") << "btnCancel" << 2;
    }
    void rememberedAnswerSkipsTheQuestion()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        const QString key = "List_TabRemoveLocked";
        int asked = 0;
        // Captured by reference, so setting it to false later changes what the same handler does
        // at the next question.
        bool tick = true;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            ++asked;
            d.findChild<QCheckBox *>("chkVerification")->setChecked(tick);
            return pressDialogButton(d, button);
        });
        const TCommonButtons buttons{cbYes, cbNo, cbCancel};
        QCOMPARE(
            TaskMessageDlgRemChoice(key, "Remove the locked tab?", "Do not ask again", buttons, ticQuestion),
            answer);
        QCOMPARE(asked, 1);
        // A new IniDocument reads the file afresh, and the default of -1 is no button's answer, so
        // it stands for a missing key.
        QCOMPARE(IniDocument(iniPath()).readInteger("MsgBoxRemChoices", key, -1), answer);

        QCOMPARE(
            TaskMessageDlgRemChoice(key, "Remove the locked tab?", "Do not ask again", buttons, ticQuestion),
            answer);
        QCOMPARE(asked, 1); // answered from the settings file

        // Removing the key brings the question back, which shows that the routine looks in the
        // file at each call. The row also ends without the key, so the next row starts by being
        // asked.
        IniDocument ini(iniPath());
        ini.deleteKey("MsgBoxRemChoices", key);
        QVERIFY(ini.save());
        tick = false;
        QCOMPARE(
            TaskMessageDlgRemChoice(key, "Remove the locked tab?", "Do not ask again", buttons, ticQuestion),
            answer);
        QCOMPARE(asked, 2); // asked again, and not remembered without the tick
        QCOMPARE(IniDocument(iniPath()).readInteger("MsgBoxRemChoices", key, -1), -1);
    }

    // Escape answers every question box as its Cancel, else its No, else its Close.
    void escapeAnswersQuestionBoxes_data()
    {
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes, No") << QList<int>{cbYes, cbNo} << int(IDNO);
        QTest::newRow("Yes, No, Cancel") << QList<int>{cbYes, cbNo, cbCancel} << int(IDCANCEL);
        QTest::newRow("OK, Cancel") << QList<int>{cbOK, cbCancel} << int(IDCANCEL);
        // With a single button Escape has nothing to cancel and gives that button's answer, OK.
        QTest::newRow("OK") << QList<int>{cbOK} << int(IDOK);
        QTest::newRow("Retry, Close") << QList<int>{cbRetry, cbClose} << int(IDCLOSE_EMULATED);
    }
    void escapeAnswersQuestionBoxes()
    {
        QFETCH(QList<int>, buttons);
        QFETCH(int, answer);
        TCommonButtons set;
        for (int b : buttons)
            set.insert(TCommonButton(b));
        bool stillOpen = false;
        ScopedModalDialogRunner runner([&stillOpen](QDialog &d) {
            d.show();
            if (!QTest::qWaitForWindowExposed(&d))
                return -1;
            // The key goes to the focused control, as a real key press would, so a control that
            // swallowed Escape would be noticed.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Escape);
            // Both values are read before hide(), after which isVisible() is false in any case. A
            // box that ignored Escape yields -1, which matches no row.
            stillOpen = d.isVisible();
            const int result = d.result();
            d.hide();
            return stillOpen ? -1 : result;
        });
        const int got = TaskMessageDlgRemChoice(QStringLiteral("EscapeTest"), QStringLiteral("Go on?"),
                                                QStringLiteral("Remember"), set, ticWarning);
        QVERIFY(!stillOpen);
        QCOMPARE(got, answer);
    }

    void inputQuery()
    {
        QString value = "old";
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        {
            ScopedModalDialogRunner runner([&](QDialog &d) {
                auto *edit = d.findChild<QLineEdit *>("edQuery");
                echo = edit->echoMode();
                edit->setText("typed");
                return pressDialogButton(d, "btnOK");
            });
            QVERIFY(TaskInputQuery("Password", "Enter it", value, true));
        }
        QCOMPARE(echo, QLineEdit::Password);
        QCOMPARE(value, QString("typed"));

        ScopedModalDialogRunner runner([&](QDialog &d) {
            d.findChild<QLineEdit *>("edQuery")->setText("thrown away");
            return pressDialogButton(d, "btnCancel");
        });
        // Cancel returns false and leaves value alone: it still holds "typed" from the first call.
        QVERIFY(!TaskInputQuery("Name", "New name", value));
        QCOMPARE(value, QString("typed"));
    }

    void appMessageBox_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("escape"); // -1: left to the box
        QTest::newRow("ok") << unsigned(MB_OK | MB_ICONINFORMATION) << "btnOK" << 1 << 1;
        QTest::newRow("yes no cancel") << unsigned(MB_YESNOCANCEL | MB_ICONQUESTION) << "btnNo" << 7 << 2;
        QTest::newRow("yes no") << unsigned(MB_YESNO) << "btnYes" << 6 << -1;
        QTest::newRow("retry cancel") << unsigned(MB_RETRYCANCEL | MB_ICONERROR) << "btnRetry" << 4 << 2;
        QTest::newRow("abort retry ignore") << unsigned(MB_ABORTRETRYIGNORE) << "btnIgnore" << 5 << -1;
    }
    void appMessageBox()
    {
        QFETCH(unsigned, flags);
        QFETCH(QString, button);
        QFETCH(int, answer);
        QFETCH(int, escape);
        ScopedModalDialogRunner runner([&](QDialog &d) {
            d.findChild<QPushButton *>(button)->click();
            return d.result();
        });
        QCOMPARE(AppMessageBox("Message", flags), answer);

        // A second box is built but not run, only to ask which answer its Escape button stands
        // for; for Yes, No, Cancel that is 2. The caller owns the box, hence the unique_ptr.
        std::unique_ptr<QMessageBox> box(createAppMessageBox("Message", flags));
        if (escape != -1)
            QCOMPARE(appMessageBoxAnswer(*box, box->escapeButton()), escape);
    }

    // A box carries the application's title, also where the display name is left empty (the
    // file manager's): the window manager then reads the same name in WM_NAME and _NET_WM_NAME.
    void boxCarriesTheApplicationTitle()
    {
        // Both names are process-wide, so they are saved here and put back at the end.
        const QString name = QCoreApplication::applicationName(), shown = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(QStringLiteral("Quillbarrow"));
        // With an empty display name Qt falls back to the application name, so the title expected
        // is the one set just above.
        QGuiApplication::setApplicationDisplayName(QString());
        std::unique_ptr<QMessageBox> box(createAppMessageBox("Message", MB_YESNO | MB_ICONQUESTION));
        QCOMPARE(box->windowTitle(), QStringLiteral("Quillbarrow"));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillbarrow Diff & Sync"));
        box.reset(createAppMessageBox("Message", MB_OK));
        QCOMPARE(box->windowTitle(), QStringLiteral("Quillbarrow Diff & Sync"));
        QCoreApplication::setApplicationName(name);
        QGuiApplication::setApplicationDisplayName(shown);
    }

    void questionFromWorkerThread()
    {
        QThread *asker = nullptr;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            asker = QThread::currentThread();
            return pressDialogButton(d, "btnYes");
        });
        std::atomic_int answer{0};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            answer = TaskMessageDlg("Overwrite?", "The file exists", {cbYes, cbNo}, ticWarning);
        }));
        worker->start();
        // The macro keeps processing events while it waits, and the worker's question can only be
        // served that way; a plain wait() here would block the thread the dialog needs.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        QCOMPARE(answer.load(), 6);
        QCOMPARE(asker, QThread::currentThread()); // the dialog ran on the GUI thread
    }

    void guiThreadCallRunsAtOnceOnTheGuiThread()
    {
        int ran = 0;
        QVERIFY(callOnGuiThread([&] { ++ran; }));
        QCOMPARE(ran, 1);
        // -1 is the fallback for a call that is not carried out; 42 shows that the function itself
        // ran.
        QCOMPARE(askOnGuiThread<int>([] { return 42; }, -1), 42);
    }

    void blockedGuiThreadDoesNotDeadlock()
    {
        // The GUI thread stops the worker and waits for it, as a closing window does: the worker
        // gives up its pending question instead of waiting for a GUI that is not serving.
        std::atomic_bool stop{false};
        std::atomic_bool ran{false};
        std::atomic_int answer{0};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // The arguments are the function to run, the fallback 2, and a check for giving up. A
            // run of the function would give 6, so the two outcomes cannot be confused.
            answer = askOnGuiThread<int>(
                [&] {
                    ran = true;
                    return 6;
                },
                2, [&] { return stop.load(); });
        }));
        worker->start();
        // Sleeping handles no events, so the request stays pending on this side while the worker
        // gets time to make it.
        QThread::msleep(50);
        stop = true;
        QVERIFY(worker->wait(5000));
        QCOMPARE(answer.load(), 2);
        // Gives a call left in the queue its chance to run. Its lambda holds references to locals
        // of this function, so a call surviving past the return would write to dead variables.
        QCoreApplication::processEvents();
        QVERIFY(!ran); // the given-up call never runs later
    }
};

QTEST_MAIN(TestSynTaskDialogExt)
#include "tst_SynTaskDialogExtZKV.moc"
