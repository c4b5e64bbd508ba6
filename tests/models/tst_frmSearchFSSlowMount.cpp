// SPDX-License-Identifier: GPL-3.0-or-later
// The search model on a mount that does not answer: a FUSE file system whose listing and lookups
// sleep until the test releases them. Searching it keeps the GUI loop turning and lists the hits
// of the folders that answer; closing the model does not wait; once released, the search ends
// with the mount's hits. Skipped where mounting is refused.
#include "common/libQBPIDLFcts.h"
#include "models/frmSearchFS.h"
#include "platform/FileSystem.h"
#include "tests/LoopLateness.h"
#include "tests/models/SlowFsMount.h"
#include "tests/TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

class tst_frmSearchFSSlowMount : public QObject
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

    void start(TFrmSearchFS &model)
    {
        model.InitFS(nullptr, nullptr);
        TFindFileWQB *engine = model.FindFileObject();
        engine->Criteria.Files.FileName = QStringLiteral("*");
        engine->Criteria.Files.Location = m_plain + QLatin1Char(';') + m_mount;
        model.SearchStart();
    }

    QStringList names(const TFrmSearchFS &model) const
    {
        QStringList out;
        for (PFSItem item : model.List())
            out << item->DisplayName;
        return out;
    }

    void closingWhileStuckDoesNotWait()
    {
        auto model = std::make_unique<TFrmSearchFS>();
        start(*model);
        QVERIFY(qbtest::loopExcessDuring(300) < 250);
        QVERIFY(model->IsSearching());
        QElapsedTimer clock;
        clock.start();
        model->SearchAbort();
        model.reset();
        QVERIFY(clock.elapsed() < 1000);
    }

    void searchingAStuckMountKeepsTheLoopTurning()
    {
        TFrmSearchFS model;
        start(model);
        const qint64 worst = qbtest::loopExcessDuring(600);
        QVERIFY2(worst < 250, qPrintable(QString::number(worst)));
        QVERIFY(model.IsSearching());
        QTRY_COMPARE_WITH_TIMEOUT(names(model), QStringList{"x"}, 10000); // the folder that answers is listed meanwhile
        release();
        QVERIFY(model.FindFileObject()->WaitForFinish(10000));
        QStringList found = names(model);
        found.sort();
        QCOMPARE(found, (QStringList{"one", "sub", "two", "x"}));
    }
};

QTEST_MAIN(tst_frmSearchFSSlowMount)
#include "tst_frmSearchFSSlowMount.moc"
