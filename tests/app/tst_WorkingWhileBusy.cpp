// SPDX-License-Identifier: GPL-3.0-or-later
// The main window stays the user's while work goes on: keys pressed as a copy starts, runs and
// ends all reach the pane, in order; a file that keeps changing ends up shown as it is.
#include "tests/app/MainWindowFixture.h"

#include "fileops/frmFileOperationsProgress.h"
#include "tests/app/OperationLaunchHook.h"
#include "platform/FolderWatcher.h"

#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace qb;
using namespace qbtest;

class tst_WorkingWhileBusy : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
    }

    void init() { writeOfflineSettings(IniFilePath); }

    // F5, OK, then Down keys pressed as a user holds them: while the copy starts (held at its
    // first step), while it runs with its progress window up, and once it has ended. Each key
    // goes where the platform sends it (the window that has the keyboard) and moves the pane's
    // cursor one row on.
    void keysReachThePaneWhileACopyStartsRunsAndEnds()
    {
        const QString left = m_tmp.filePath(QStringLiteral("keys/left"));
        const QString right = m_tmp.filePath(QStringLiteral("keys/right"));
        QVERIFY(QDir().mkpath(left + QStringLiteral("/tree")));
        QVERIFY(QDir().mkpath(right));
        for (int i = 0; i < 20; ++i)
            writeFile(left + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "row");
        for (int i = 0; i < 30; ++i)
            writeFile(left + QStringLiteral("/tree/x%1").arg(i, 2, 10, QLatin1Char('0')), "copied");

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        w.Frame21->ChangePath(left);
        w.Frame22->ChangePath(right);
        QVERIFY(settle(w.Frame21));
        QVERIFY(settle(w.Frame22));
        focusItem(w, w.Frame21, QStringLiteral("tree"));
        const int start = w.Frame21->frmLVSyncsManager1->FocusedItemIndex();
        QVERIFY(start >= 0);

        QList<int> rows; // the cursor's row after each press; -1: no window had the keyboard
        auto press = [&] {
            QCoreApplication::processEvents(); // what the window system reported before the key
            QWindow *target = QGuiApplication::focusWindow();
            if (!target) {
                rows << -1;
                return;
            }
            QTest::keyClick(target, Qt::Key_Down);
            QCoreApplication::processEvents();
            rows << w.Frame21->frmLVSyncsManager1->FocusedItemIndex();
        };

        std::shared_ptr<TOperationControl> control;
        QTest::keyClick(w.Frame21->frmLVSyncsManager1->CurrentListView(), Qt::Key_F5);
        QDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog("qb::TformFileOp")), 20000);
        QVERIFY(onOperationLaunched(*dialog, [&](std::shared_ptr<TOperationControl> launched) {
            control = std::move(launched);
            control->setPaused(true); // held at its first step until the keys are in
        }));
        pressDialogButton(*dialog, QStringLiteral("btOK"));
        QVERIFY(control);

        // Starts: the dialog is gone, the work is held.
        for (int i = 0; i < 5; ++i)
            press();
        QTRY_VERIFY_WITH_TIMEOUT(control->ThreadRunning, 20000);
        // Runs: the progress window shows as it does when the work takes a while.
        TfrmFileOpProgr *progress = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TfrmFileOpProgr *>(top); p && p->control() == control)
                progress = p;
        QVERIFY(progress);
        progress->Timer1Timer();
        QVERIFY(progress->isVisible());
        for (int i = 0; i < 5; ++i)
            press();
        control->setPaused(false);
        // Ends: the end has been handled (the window gone, the alert shown).
        QTRY_VERIFY_WITH_TIMEOUT(control->EveryOpAreDone && !control->ThreadRunning, 20000);
        QVERIFY(!control->anyFailure);
        QCOMPARE(readFile(right + QStringLiteral("/tree/x29")), QByteArray("copied"));
        for (int i = 0; i < 5; ++i)
            press();

        QList<int> expected;
        for (int i = 1; i <= 15; ++i)
            expected << start + i;
        QCOMPARE(rows, expected);
    }

    // A file appended to every 100 ms: once it stops, the pane shows its last size.
    void aFileThatKeepsChangingShowsItsFinalSize()
    {
        const QString folder = m_tmp.filePath(QStringLiteral("growing"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/log.txt");
        writeFile(path, "start\n");

        TfrmMainGui w;
        w.resize(1000, 700);
        showActive(w);
        w.Frame21->ChangePath(folder);
        QVERIFY(settle(w.Frame21));
        QCOMPARE(w.Frame21->MyFrmLVControler()->TotFileSize(), qint64(6));
        // Listed once the pane watches the folder: a change before that would be in the list.
        QTRY_VERIFY_WITH_TIMEOUT(w.Frame21->ShellChangeNotifier()->isWatching(), 20000);

        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        qint64 size = 6;
        for (int i = 0; i < 12; ++i) {
            const QByteArray line = QByteArray::number(i) + QByteArray(40, 'x') + '\n';
            QCOMPARE(file.write(line), qint64(line.size()));
            QVERIFY(file.flush());
            size += line.size();
            QTest::qWait(100);
        }
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(w.Frame21->MyFrmLVControler()->TotFileSize(), size, 20000);
        // What the list draws, not only the pane's totals.
        QTRY_VERIFY_WITH_TIMEOUT(listShows(w.Frame21, QStringLiteral("%1 B").arg(size)), 20000);
    }

private:
    static bool listShows(TFrame2 *pane, const QString &text)
    {
        const QAbstractItemModel *m = listOf(pane)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                if (m->data(m->index(r, c)).toString() == text)
                    return true;
        return false;
    }
};

QTEST_MAIN(tst_WorkingWhileBusy)
#include "tst_WorkingWhileBusy.moc"
