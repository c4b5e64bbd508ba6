// SPDX-License-Identifier: GPL-3.0-or-later
// The taskbar progress of the progress window as a dock reads it: the launcher-entry signal on
// a private session bus (run under dbus-run-session), and silence without any bus.
#include "fileops/frmFileOperationsProgress.h"
#include "platform/TaskbarProgress.h"

#include <QDBusConnection>
#include <QtTest>

using namespace qb;

// Drives a progress window and then the shared taskbar object directly, checking both the object's
// own state and the signal it sends. Updates that arrive on a second bus connection are appended
// by onUpdate() to two parallel lists, and the checks read the newest through last(). Delivery is
// asynchronous, so checks on the signal poll with a timeout, while the object's state is compared
// at once. Checks on the signal run only when the environment announces a session bus; the rest
// hold with or without one.
class tstx_TaskbarProgress : public QObject
{
    Q_OBJECT
    QList<QVariantMap> m_updates;
    QStringList m_uris;
    bool m_expectBus = qEnvironmentVariableIsSet("QB_EXPECT_SESSION_BUS");

    // Before the first signal the index is -1, for which value() returns an empty map, so polling
    // checks read false or 0 instead of going out of range.
    QVariantMap last() const { return m_updates.value(m_updates.size() - 1); }

public Q_SLOTS:
    void onUpdate(const QString &uri, const QVariantMap &properties)
    {
        m_uris << uri;
        m_updates << properties;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        QDBusConnection receiver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "receiver");
        // Fails both ways: when an announced bus is absent, and when a bus is reachable although
        // none was announced.
        QCOMPARE(receiver.isConnected(), m_expectBus);
        // The empty service and path match any sender and object, so only the interface and the
        // signal name select what is received.
        if (m_expectBus)
            QVERIFY(receiver.connect({}, {}, TaskbarProgress::Interface, "Update", this,
                                     SLOT(onUpdate(QString, QVariantMap))));
    }

    void windowDrivesTheTaskbarButton()
    {
        auto &taskbar = TaskbarProgress::instance();
        TfrmFileOpProgr window;
        QCOMPARE(taskbar.state(), TaskbarProgressState::Normal);
        if (m_expectBus) {
            QTRY_VERIFY_WITH_TIMEOUT(last().value("progress-visible").toBool(), 20000);
            QCOMPARE(m_uris.last(), TaskbarProgress::applicationUri());
            QCOMPARE(last().value("urgent").toBool(), false);
        }

        // The gauge value, divided among the windows alive (one here).
        window.control()->ThreadRunning = true;
        // 80 of 200 is 40 percent: the object holds it as 40, the signal carries it as the
        // fraction 0.4.
        TOperationProgress p;
        p.VolTotal = 200;
        p.VolDone = 80;
        window.control()->publish(p);
        // The tick is called by hand, so the value can be compared on the next line without
        // running the event loop.
        window.Timer1Timer();
        QCOMPARE(taskbar.value(), 40);
        if (m_expectBus)
            QTRY_COMPARE_WITH_TIMEOUT(last().value("progress").toDouble(), 0.4, 20000);

        window.BtnPauseClick();
        QCOMPARE(taskbar.state(), TaskbarProgressState::Paused);
        window.btnResumeClick();
        QCOMPARE(taskbar.state(), TaskbarProgressState::Normal);

        // An error question asks for attention while it is shown.
        bool urgentWhileAsked = false;
        // Runs inside DisplayMessage() in place of the dialog, the only moment at which the error
        // state can be observed. The outcome goes into a flag because QVERIFY returns without a
        // value and so cannot be used in a lambda that returns an answer.
        TfrmFileOpProgr::questionDialog() = [&](QWidget *, const TOperationQuestion &) {
            urgentWhileAsked =
                taskbar.state() == TaskbarProgressState::Error &&
                (!m_expectBus || QTest::qWaitFor([&] { return last().value("urgent").toBool(); }, 5000));
            return TQuestionAnswer{dmmrOK, {}};
        };
        TOperationQuestion q;
        q.type = dtError;
        window.DisplayMessage(q);
        QVERIFY(urgentWhileAsked);
        QCOMPARE(taskbar.state(), TaskbarProgressState::Normal);
        if (m_expectBus)
            QTRY_VERIFY_WITH_TIMEOUT(!last().value("urgent").toBool(), 20000);

        // The last window's end removes the progress from the button.
        window.ThreadEnded(nullptr);
        QCOMPARE(taskbar.state(), TaskbarProgressState::None);
        QCOMPARE(taskbar.value(), 0);
        if (m_expectBus) {
            QTRY_VERIFY_WITH_TIMEOUT(!last().value("progress-visible").toBool(), 20000);
            QCOMPARE(last().value("progress").toDouble(), 0.0);
        }
    }

    void statesAsTheSignalCarriesThem_data()
    {
        // Kept as int and cast back in the test, so the enum needs no metatype registration.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("urgent");
        QTest::newRow("None") << int(TaskbarProgressState::None) << false << 0.0 << false;
        QTest::newRow("Normal") << int(TaskbarProgressState::Normal) << true << 0.25 << false;
        QTest::newRow("Paused") << int(TaskbarProgressState::Paused) << true << 0.25 << false;
        QTest::newRow("Error") << int(TaskbarProgressState::Error) << true << 0.25 << true;
        // The test sets the value 25 for each row, yet here, as for None, the fraction sent must
        // be 0.0 and not 0.25.
        QTest::newRow("Indeterminate") << int(TaskbarProgressState::Indeterminate) << true << 0.0 << false;
    }

    void statesAsTheSignalCarriesThem()
    {
        QFETCH(int, state);
        auto &taskbar = TaskbarProgress::instance();
        taskbar.setValue(25);
        taskbar.setState(TaskbarProgressState(state));
        const QVariantMap sent = taskbar.properties();
        QTEST(sent.value("progress-visible").toBool(), "visible");
        QTEST(sent.value("progress").toDouble(), "progress");
        QTEST(sent.value("urgent").toBool(), "urgent");
        if (m_expectBus)
            QTRY_COMPARE_WITH_TIMEOUT(last(), sent, 20000);
        // The instance is shared by all rows and tests, so the state is put back for the next one.
        taskbar.setState(TaskbarProgressState::None);
    }
};

QTEST_MAIN(tstx_TaskbarProgress)
#include "tstx_TaskbarProgress.moc"
