// SPDX-License-Identifier: GPL-3.0-or-later
// Queued operations through the own engine and the Trash, on real folders with a private Trash.
#include "fileops/libIFileOperation.h"
#include "fileops/trdFileOperations.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolder.h"
#include "platform/Trash.h"
#include "tests/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qb;

using qbtest::readFile;
using qbtest::writeFile;

namespace
{
// Records every question and answers from a queue ("Cancel" when it is empty).
class Answerer : public IOperationAnswerer
{
public:
    QStringList asked;
    QStringList texts;
    QList<TDlgMessModalResult> answers;
    TQuestionAnswer ask(const TOperationQuestion &q) override
    {
        asked << q.key;
        texts << q.text;
        return {answers.isEmpty() ? dmmrCancel : answers.takeFirst(), {}};
    }
};

bool inTrashAs(const QString &originalPath, TrashEntry *found = nullptr)
{
    for (const TrashEntry &e : Trash::list())
        if (e.originalPath == originalPath) {
            if (found)
                *found = e;
            return true;
        }
    return false;
}
} // namespace

class tst_libIFileOperation : public QObject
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

    // A copy or move whose destination is the Trash recycles the items.
    void intoTheTrashRecycles_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("destination");
        QTest::newRow("move to the Trash") << true << RecycleBinParsingName;
        QTest::newRow("copy to the Trash") << false << RecycleBinParsingName;
        QTest::newRow("move into its files folder") << true << Trash::homeTrashDir() + "/files";
    }

    void intoTheTrashRecycles()
    {
        QFETCH(bool, move);
        QFETCH(QString, destination);
        QDir().mkpath(Trash::homeTrashDir() + "/files");
        QDir().mkpath(Trash::homeTrashDir() + "/info");
        writeFile(m_dir + "/a.txt", "a");
        writeFile(m_dir + "/folder/b.txt", "b");
        Answerer answerer;
        TFileOperation op(&answerer);
        for (const QString &p : {m_dir + "/a.txt", m_dir + "/folder"})
            QCOMPARE(move ? op.AddMoveItemToQueue(p, destination) : op.AddCopyItemToQueue(p, destination),
                     S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), S_OK);
        QVERIFY2(answerer.asked.isEmpty(), qPrintable(answerer.asked.join(',')));
        QVERIFY(!pathExists(m_dir + "/a.txt") && !pathExists(m_dir + "/folder"));
        TrashEntry e;
        QVERIFY(inTrashAs(m_dir + "/a.txt"));
        QVERIFY(inTrashAs(m_dir + "/folder", &e));
        QCOMPARE(readFile(e.trashedPath() + "/b.txt"), QByteArray("b"));
    }

    // An item of the Trash is deleted with its record, whether recycled again or deleted for good.
    void trashItemsGoWithTheirRecord_data()
    {
        QTest::addColumn<bool>("allowUndo");
        QTest::newRow("delete to the Trash") << true;
        QTest::newRow("delete for good") << false;
    }

    void trashItemsGoWithTheirRecord()
    {
        QFETCH(bool, allowUndo);
        writeFile(m_dir + "/gone.txt", "x");
        writeFile(m_dir + "/dir/inner.txt", "y");
        QString trashedFile, trashedDir;
        QCOMPARE(Trash::moveToTrash(m_dir + "/gone.txt", &trashedFile), S_OK);
        QCOMPARE(Trash::moveToTrash(m_dir + "/dir", &trashedDir), S_OK);
        TrashEntry fileEntry, dirEntry;
        QVERIFY(Trash::entryOf(trashedFile, fileEntry) && Trash::entryOf(trashedDir, dirEntry));
        Answerer answerer;
        TFileOperation op(&answerer);
        op.AllowUndo = allowUndo;
        QCOMPARE(op.AddDeleteItemToQueue(trashedFile), S_OK);
        QCOMPARE(op.AddDeleteItemToQueue(trashedDir), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), S_OK);
        QVERIFY2(answerer.asked.isEmpty(), qPrintable(answerer.asked.join(',')));
        for (const TrashEntry &e : {fileEntry, dirEntry}) {
            QVERIFY(!pathExists(e.trashedPath()));
            QVERIFY(!pathExists(e.infoPath()));
        }
        QVERIFY(!inTrashAs(m_dir + "/gone.txt"));
    }

    // A move out of the Trash restores the item under its own name; its record goes.
    void moveOutOfTheTrashRestores()
    {
        writeFile(m_dir + "/back.txt", "back");
        QString trashed;
        QCOMPARE(Trash::moveToTrash(m_dir + "/back.txt", &trashed), S_OK);
        TrashEntry e;
        QVERIFY(Trash::entryOf(trashed, e));
        TFileOperation op;
        QCOMPARE(op.AddMoveItemToQueue(trashed, m_dir + "/restored"), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), S_OK);
        QCOMPARE(readFile(m_dir + "/restored/back.txt"), QByteArray("back"));
        QVERIFY(!pathExists(trashed) && !pathExists(e.infoPath()));
    }

    // A destination that does not exist yet is made, as the system engine does, without a question.
    void missingDestinationIsMade()
    {
        writeFile(m_dir + "/s/a.txt", "a");
        QVERIFY(!TFileOperation::GetDestinationBindContext(m_dir + "/s"));
        WIN32_FIND_DATAW find;
        QCOMPARE(TFileOperation::GetDestinationBindContext(m_dir + "/new/deep")->GetFindData(find), S_OK);
        QCOMPARE(find.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        Answerer answerer;
        TFileOperation op(&answerer);
        QCOMPARE(op.AddCopyItemToQueue(m_dir + "/s/a.txt", m_dir + "/new/deep"), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), S_OK);
        QVERIFY(answerer.asked.isEmpty());
        QCOMPARE(readFile(m_dir + "/new/deep/a.txt"), QByteArray("a"));
        QCOMPARE(readFile(m_dir + "/s/a.txt"), QByteArray("a"));
    }

    void renameAndNewItems()
    {
        writeFile(m_dir + "/old.txt", "o");
        writeFile(m_dir + "/template.txt", "template");
        writeFile(m_dir + "/taken.txt", "t");
        Answerer answerer;
        answerer.answers = {dmmrYes};
        TFileOperation op(&answerer);
        QCOMPARE(op.AddRenameItemToQueue(m_dir + "/old.txt", "new.txt"), S_OK);
        QCOMPARE(op.AddRenameItemToQueue(m_dir + "/new.txt", "../escape.txt"), E_INVALID_NAME);
        QCOMPARE(op.AddNewItemToQueue(m_dir, "folder", FILE_ATTRIBUTE_DIRECTORY), S_OK);
        QCOMPARE(op.AddNewItemToQueue(m_dir, "from template.txt", 0, m_dir + "/template.txt"), S_OK);
        QCOMPARE(op.AddNewItemToQueue(m_dir, "taken.txt", 0), S_OK);
        QCOMPARE(op.PerformOperationsInQueue(), E_FAIL); // the taken name is said, and left as it was
        QCOMPARE(answerer.asked, QStringList{"QBOpsTrdErrCreateFile"});
        QCOMPARE(readFile(m_dir + "/new.txt"), QByteArray("o"));
        QVERIFY(isFolderPath(m_dir + "/folder"));
        QCOMPARE(readFile(m_dir + "/from template.txt"), QByteArray("template"));
        QCOMPARE(readFile(m_dir + "/taken.txt"), QByteArray("t"));
    }

    // Through the thread with the system engine chosen: the work is done and counted in the
    // thread's own control; an item that is not on disk is said, never dropped in silence, and
    // named again in the end box.
    void threadRunsTheQueueAndSaysWhatItCannotDo()
    {
        writeFile(m_dir + "/s/a.txt", "a");
        writeFile(m_dir + "/s/sub/b.txt", "bb");
        Answerer answerer;
        answerer.answers = {dmmrOK};
        TtrdFileOperations op(true, false);
        op.setAnswerer(&answerer);
        op.OperationKind = okCopy;
        op.UseSystemForFileOperationsForVistaUp = true;
        op.ListFullPIDLs = {m_dir + "/s/a.txt", m_dir + "/s/sub", ComputerParsingName};
        op.DestPath = m_dir + "/d";
        op.Execute();
        QCOMPARE(answerer.asked, QStringList{"QBOpsTrdErrCantRead"});
        QCOMPARE(readFile(m_dir + "/d/a.txt"), QByteArray("a"));
        QCOMPARE(readFile(m_dir + "/d/sub/b.txt"), QByteArray("bb"));
        QVERIFY(op.control()->anyFailure);
        QVERIFY(op.control()->EveryOpAreDone);
        QVERIFY(op.control()->snapshot().NbDoneFiles >= 3);
        // The end box says it again, though the batches that ran after it had nothing to say.
        const QString last = op.control()->snapshot().LastProblem;
        QVERIFY2(last.startsWith(QLatin1String("Unable to read")) && last.contains(ComputerParsingName),
                 qPrintable(last));
    }

    // Items gone before the work reached them (another window moved them away): said once with
    // the reason; "ignore all" leaves the others that are gone without a question and does the
    // rest, Cancel stops before anything is done.
    void vanishedItemsAreAskedOnce_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("ignore all") << int(dmmrIgnoreAll);
        QTest::newRow("cancel") << int(dmmrCancel);
    }

    void vanishedItemsAreAskedOnce()
    {
        QFETCH(int, reply);
        QStringList paths;
        for (int i = 0; i < 300; ++i)
            paths << m_dir + QStringLiteral("/gone/%1.txt").arg(i);
        writeFile(m_dir + "/s/kept.txt", "k");
        paths << m_dir + "/s/kept.txt";
        Answerer answerer;
        answerer.answers = {TDlgMessModalResult(reply)};
        TtrdFileOperations op(true, false);
        op.setAnswerer(&answerer);
        op.OperationKind = okMove;
        op.UseSystemForFileOperationsForVistaUp = true;
        op.ListPaths = paths;
        op.DestPath = m_dir + "/d";
        op.Execute();
        QCOMPARE(answerer.asked, QStringList{"QBOpsTrdErrCantRead"});
        QCOMPARE(answerer.texts.first(), QStringLiteral("Unable to read\n%1\nSystem error message: %2")
                                             .arg(paths.first(), hresultText(E_FILE_NOT_FOUND)));
        QVERIFY(op.control()->anyFailure);
        const bool cancelled = reply == dmmrCancel;
        QCOMPARE(bool(op.control()->bCancel), cancelled);
        QCOMPARE(QFile::exists(m_dir + "/d/kept.txt"), !cancelled);
        QCOMPARE(QFile::exists(m_dir + "/s/kept.txt"), cancelled);
    }

    // Items of the Trash go out under the names they had (the second item of a name is held
    // under another one there), folders with all they hold; a move takes them out of the Trash
    // with their records, also to another volume, where their bytes are copied.
    void outOfTheTrashUnderTheirNames_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("otherVolume");
        QTest::newRow("copy") << false << false;
        QTest::newRow("move") << true << false;
        QTest::newRow("copy to another volume") << false << true;
        QTest::newRow("move to another volume") << true << true;
    }

    void outOfTheTrashUnderTheirNames()
    {
        QFETCH(bool, move);
        QFETCH(bool, otherVolume);
        QString dest = m_dir + "/out";
        std::unique_ptr<QTemporaryDir> elsewhere;
        if (otherVolume) {
            elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/qbtrash-XXXXXX"));
            if (!elsewhere->isValid() || (QDir().mkpath(m_dir) && fileprim::sameVolume(elsewhere->path(), m_dir)))
                QSKIP("no second volume to move to");
            dest = elsewhere->path() + "/out";
        }
        QStringList trashed;
        QList<TrashEntry> entries;
        for (const char *round : {"first", "second"}) {
            writeFile(m_dir + "/same.txt", round);
            writeFile(m_dir + "/tree/inner/leaf.txt", round);
            QString file, folder;
            QCOMPARE(Trash::moveToTrash(m_dir + "/same.txt", &file), S_OK);
            QCOMPARE(Trash::moveToTrash(m_dir + "/tree", &folder), S_OK);
            trashed = {file, folder};
        }
        QVERIFY2(!trashed.at(0).endsWith("/same.txt"), qPrintable(trashed.at(0)));
        for (const QString &t : std::as_const(trashed)) {
            TrashEntry e;
            QVERIFY(Trash::entryOf(t, e));
            entries << e;
        }
        Answerer answerer;
        TtrdFileOperations op(true, false);
        op.setAnswerer(&answerer);
        op.OperationKind = move ? okMove : okCopy;
        op.UseSystemClipboard = true;
        op.ListPaths = trashed;
        op.DestPath = dest;
        op.Execute();
        QVERIFY2(answerer.asked.isEmpty(), qPrintable(answerer.texts.join('|')));
        QVERIFY(!op.control()->anyFailure && !op.control()->bCancel);
        QCOMPARE(readFile(dest + "/same.txt"), QByteArray("second"));
        QCOMPARE(readFile(dest + "/tree/inner/leaf.txt"), QByteArray("second"));
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"same.txt", "tree"}));
        for (const TrashEntry &e : std::as_const(entries)) {
            QCOMPARE(pathExists(e.trashedPath()), !move);
            QCOMPARE(pathExists(e.infoPath()), !move);
        }
        QVERIFY(inTrashAs(m_dir + "/same.txt")); // the first one stays
    }

    // A name taken where an item of the Trash goes is asked about as in any copy or move;
    // Cancel leaves both as they were, the item still in the Trash with its record.
    void outOfTheTrashOntoATakenName_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("copy") << false;
        QTest::newRow("move") << true;
    }

    void outOfTheTrashOntoATakenName()
    {
        QFETCH(bool, move);
        writeFile(m_dir + "/taken.txt", "trashed");
        QString trashed;
        QCOMPARE(Trash::moveToTrash(m_dir + "/taken.txt", &trashed), S_OK);
        TrashEntry e;
        QVERIFY(Trash::entryOf(trashed, e));
        writeFile(m_dir + "/out/taken.txt", "there");
        Answerer answerer;
        TtrdFileOperations op(true, false);
        op.setAnswerer(&answerer);
        op.OperationKind = move ? okMove : okCopy;
        op.UseSystemClipboard = true;
        op.ListPaths = {trashed};
        op.DestPath = m_dir + "/out";
        op.Execute();
        QCOMPARE(answerer.asked.size(), 1);
        QVERIFY2(answerer.texts.first().contains(m_dir + "/out/taken.txt"), qPrintable(answerer.texts.first()));
        QVERIFY(op.control()->bCancel);
        QCOMPARE(readFile(m_dir + "/out/taken.txt"), QByteArray("there"));
        QCOMPARE(readFile(trashed), QByteArray("trashed"));
        QVERIFY(pathExists(e.infoPath()));
    }

    // Deleting items of the Trash through the thread takes them with their records.
    void threadDeletesTrashItemsWithTheirRecords()
    {
        writeFile(m_dir + "/t.txt", "t");
        QString trashed;
        QCOMPARE(Trash::moveToTrash(m_dir + "/t.txt", &trashed), S_OK);
        TrashEntry e;
        QVERIFY(Trash::entryOf(trashed, e));
        Answerer answerer;
        TtrdFileOperations op(true, false);
        op.setAnswerer(&answerer);
        op.OperationKind = okKill;
        op.UseSystemClipboard = true;
        op.ListPaths = {trashed};
        op.Execute();
        QVERIFY2(answerer.asked.isEmpty(), qPrintable(answerer.asked.join(',')));
        QVERIFY(!pathExists(trashed) && !pathExists(e.infoPath()));
        QVERIFY(!op.control()->anyFailure && !op.control()->bCancel);
    }
};

QTEST_GUILESS_MAIN(tst_libIFileOperation)
#include "tst_libIFileOperation.moc"
