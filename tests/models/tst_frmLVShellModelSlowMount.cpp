// SPDX-License-Identifier: GPL-3.0-or-later
// The shell model on a mount that does not answer: a FUSE file system whose listing and lookups
// sleep until the test releases them. Opening it (by text and by PIDL), re-reading it and
// watching it keep the GUI loop turning; a newer opening takes over; destroying the model does
// not wait; once released, the list comes whole. Skipped where mounting is refused.
#include "common/libQBPIDLFcts.h"
#include "models/frmLVShellModel.h"
#include "platform/FileSystem.h"
#include "tests/LoopLateness.h"
#include "tests/models/SlowFsMount.h"
#include "tests/TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

using namespace qb;

class tst_frmLVShellModelSlowMount : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_mount;
    QString m_gate;
    QString m_plain;
    qbtest::SlowFsMount m_slow;

    void release() { m_slow.release(); }

private Q_SLOTS:
    void initTestCase()
    {
        InitShellGlobals();
        m_mount = m_root.path() + QStringLiteral("/mnt");
        m_gate = m_root.path() + QStringLiteral("/gate");
        m_plain = m_root.path() + QStringLiteral("/plain");
        QDir().mkpath(m_mount);
        QDir().mkpath(m_plain);
        qbtest::writeFile(m_plain + QStringLiteral("/x"));
        if (const QString why = m_slow.mount(m_mount, m_gate); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void cleanupTestCase()
    {
        m_slow.unmount();
    }

    void openingAStuckMountKeepsTheLoopTurning()
    {
        TIShellFolderList model;
        model.InitFS(nullptr, nullptr);
        model.SetPath(m_plain, true);
        QVERIFY(model.WaitForListing(5000));

        // By text: the listing sleeps.
        model.SetPath(m_mount, true);
        const qint64 worst = qbtest::loopExcessDuring(600);
        QVERIFY(model.IsOpening());
        QCOMPARE(model.Path, m_plain); // nothing changes while the mount is silent
        QVERIFY2(worst < 250, qPrintable(QString::number(worst)));

        // A newer opening takes over.
        model.SetPath(m_plain, true);
        QVERIFY(model.WaitForListing(5000));
        QCOMPARE(model.Path, m_plain);

        // By PIDL of an item whose lookup sleeps.
        model.SetPath(PIDL(TryPathToPIDL(m_mount)).appended(ItemIdList::KindFileSystem, "sub"), PIDL(), 0);
        QVERIFY(qbtest::loopExcessDuring(300) < 250);
        QVERIFY(model.IsOpening());
        model.SetPath(m_plain, true);
        QVERIFY(model.WaitForListing(5000));
    }

    void watchingAndReReadingAStuckMount()
    {
        TIShellFolderList model;
        model.InitFS(nullptr, nullptr);
        model.SetWatchChanges(true);
        model.SetPath(m_plain, true);
        QVERIFY(model.WaitForListing(5000));
        model.SetPath(m_mount, true);
        QVERIFY(qbtest::loopExcessDuring(300) < 250);
        model.ReReadSource(); // merged into the opening under way
        QVERIFY(qbtest::loopExcessDuring(300) < 250);
        QVERIFY(model.IsOpening());
    }

    void destroyingTheModelDoesNotWait()
    {
        auto model = std::make_unique<TIShellFolderList>();
        model->InitFS(nullptr, nullptr);
        model->SetPath(m_mount + QStringLiteral("/sub/deeper"), true);
        QTest::qWait(100);
        QVERIFY(model->IsOpening());
        QElapsedTimer clock;
        clock.start();
        model.reset();
        QVERIFY(clock.elapsed() < 1000);
    }

    void releasedTheListComesWhole()
    {
        TIShellFolderList model;
        model.InitFS(nullptr, nullptr);
        model.SetPath(m_mount, true);
        QTest::qWait(200);
        QVERIFY(model.IsOpening());
        release();
        QVERIFY(model.WaitForListing(10000));
        QCOMPARE(model.Path, m_mount);
        QStringList names;
        for (PFSItem item : model.List())
            names << item->DisplayName;
        QCOMPARE(names, (QStringList{"..", "sub", "one", "two"}));
    }
};

QTEST_MAIN(tst_frmLVShellModelSlowMount)
#include "tst_frmLVShellModelSlowMount.moc"
