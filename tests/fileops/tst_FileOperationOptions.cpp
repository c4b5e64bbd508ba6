// SPDX-License-Identifier: GPL-3.0-or-later
// The options of a batch of queued operations change what the engine does or asks, each as its
// name says: none is taken and then left unused.
#include "fileops/libIFileOperation.h"
#include "tests/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

// Records every question with its buttons and answers from a queue ("Cancel" when empty).
class Answerer : public IOperationAnswerer
{
public:
    QStringList asked;
    QList<TBtnTypes> buttons;
    QList<TDlgMessModalResult> answers;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key;
        buttons << q.buttons;
        return {answers.isEmpty() ? dmmrCancel : answers.takeFirst(), {}};
    }
};

} // namespace

class tst_FileOperationOptions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    int m_case = 0;
    QString m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + "/data"));
    }

    void init() { m_dir = m_tmp.path() + "/c" + QString::number(++m_case); }

    // A name taken at the destination: with the option the item gets a free numbered name and
    // nobody is asked; without it the user is asked.
    void renameOnCollision_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("option on") << true;
        QTest::newRow("option off") << false;
    }
    void renameOnCollision()
    {
        QFETCH(bool, rename);
        writeFile(m_dir + "/a.txt", "new");
        writeFile(m_dir + "/to/a.txt", "old");
        writeFile(m_dir + "/to/a (2).txt", "older");
        Answerer user;
        TFileOperation op(&user);
        op.RenameOnCollision = rename;
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/a.txt", m_dir + "/to"), S_OK);
        op.PerformOperationsInQueue();
        QCOMPARE(readFile(m_dir + "/to/a.txt"), QByteArray("old"));
        QCOMPARE(readFile(m_dir + "/to/a (2).txt"), QByteArray("older"));
        if (rename) {
            QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(u',')));
            QCOMPARE(readFile(m_dir + "/to/a (3).txt"), QByteArray("new"));
        } else {
            QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCreateCollision"});
            QVERIFY(!QFile::exists(m_dir + "/to/a (3).txt"));
        }
    }

    // An item that fails: without error questions it is passed over and the batch says failed.
    void noErrorUIPassesOverFailures()
    {
        writeFile(m_dir + "/x", "file");
        writeFile(m_dir + "/y.txt", "other");
        writeFile(m_dir + "/to/x/inside", "a folder in the file's way");
        Answerer user;
        TFileOperation op(&user);
        op.NoErrorUI = true;
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/x", m_dir + "/to"), S_OK);
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/y.txt", m_dir + "/to"), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), E_FAIL);
        QVERIFY2(user.asked.isEmpty(), qPrintable(user.asked.join(u',')));
        QCOMPARE(readFile(m_dir + "/to/y.txt"), QByteArray("other"));
        QVERIFY(QFileInfo(m_dir + "/to/x").isDir());
    }

    // Folders are left as they are, each said; files go.
    void filesOnlyLeavesFolders()
    {
        writeFile(m_dir + "/f.txt", "f");
        writeFile(m_dir + "/folder/g.txt", "g");
        Answerer user;
        user.answers << dmmrYes;
        TFileOperation op(&user);
        op.FilesOnly = true;
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/folder", m_dir + "/to"), S_OK);
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/f.txt", m_dir + "/to"), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), E_FAIL);
        QCOMPARE(user.asked, QStringList{"QBOpsFilesOnlyFolder"});
        QCOMPARE(readFile(m_dir + "/to/f.txt"), QByteArray("f"));
        QVERIFY(!QFile::exists(m_dir + "/to/folder"));
    }

    // No progress is published to the operation's window; the work is done all the same.
    void silentShowsNoProgress_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent") << true;
        QTest::newRow("with progress") << false;
    }
    void silentShowsNoProgress()
    {
        QFETCH(bool, silent);
        writeFile(m_dir + "/a.bin", QByteArray(100000, 'a'));
        auto control = std::make_shared<TOperationControl>();
        int published = 0;
        control->onPublished = [&published](const TOperationProgress &) { ++published; };
        Answerer user;
        TFileOperation op(&user, control);
        op.Silent = silent;
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/a.bin", m_dir + "/to"), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), S_OK);
        QCOMPARE(readFile(m_dir + "/to/a.bin"), QByteArray(100000, 'a'));
        QCOMPARE(published == 0, silent);
    }

    // Without the elevation prompt an error never offers to try again elevated; with it, a refusal
    // that more rights cannot change (a read-only volume) offers it neither. (Where rights can
    // change the answer, the offer is seen as an ordinary user: tst_OrdinaryUser.)
    void noElevationPromptOffersNoElevation_data()
    {
        QTest::addColumn<bool>("prompt");
        QTest::newRow("prompt") << true;
        QTest::newRow("no prompt") << false;
    }
    void noElevationPromptOffersNoElevation()
    {
        QFETCH(bool, prompt);
        if (::geteuid() != 0)
            QSKIP("needs root to mount a read-only volume");
        writeFile(m_dir + "/a.txt", "a");
        const QString readOnly = m_dir + "/ro";
        QDir().mkpath(readOnly);
        if (::mount("tmpfs", QFile::encodeName(readOnly).constData(), "tmpfs", MS_RDONLY, "size=1m") != 0)
            QSKIP("cannot mount a read-only volume here");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(readOnly).constData(), MNT_DETACH); });
        Answerer user;
        user.answers << dmmrYes;
        TFileOperation op(&user);
        op.ShowElevationPrompt = prompt;
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/a.txt", readOnly), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), E_FAIL);
        QCOMPARE(user.asked, QStringList{"QBOpsTrdErrCreateFile"});
        QVERIFY(!user.buttons.first().contains(btElevate));
    }
};

QTEST_GUILESS_MAIN(tst_FileOperationOptions)
#include "tst_FileOperationOptions.moc"
