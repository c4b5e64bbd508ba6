// SPDX-License-Identifier: GPL-3.0-or-later
// The end asked by a signal: a call on the GUI thread, and the deadline armed, without a thread
// that waits for either. (That the process does end, at the deadline or at a second signal, is
// shown on the whole program by tst_ProcessEnd.)
#include "platform/TerminationSignal.h"

#include <QDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace qb;

namespace {

qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class tst_TerminationSignal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signalCallsBackOnTheGuiThreadOnceWithoutAThread()
    {
        QObject context;
        int calls = 0;
        bool onGuiThread = false;
        const qsizetype before = threadCount();
        WatchTerminationSignals(&context, [&] {
            ++calls;
            onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        QCOMPARE(threadCount(), before);

        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(onGuiThread);
        // The deadline runs (taken back here: it would end the test).
        QVERIFY(::alarm(0) > 0);
        QTest::qWait(50);
        QCOMPARE(calls, 1);
        QCOMPARE(threadCount(), before);
    }
};

QTEST_GUILESS_MAIN(tst_TerminationSignal)
#include "tst_TerminationSignal.moc"
