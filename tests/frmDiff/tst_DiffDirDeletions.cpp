// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting from the folder compare on real folders and the real Trash: the dialog names what
// really goes (a folder with the hidden items and those outside the masks in it), and both
// delete modes take exactly that, a folder as one item.
#include "ScriptedMessageBoxes.h"
#include "frmDiff/frmDiffDir.h"
#include "frmDiff/uFormDiffOps.h"
#include "common/DialogRunner.h"
#include "tests/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace qb;
using qbtest::readFile;
using qbtest::writeFile;

namespace {

// Deletes from the right side of a folder compare and checks the dialog's text, the folders on
// disk and the Trash. Before each row init builds a fresh pair of folders and empties the Trash. A
// test then compares, selects pairs, triggers the delete action, reads the lists in the dialog it
// gets back, and runs the operations until the frame reports a finished comparison again. Pairs
// are looked up here by plain relative path, without the leading slash for folders.
TFolderDiffItem *pairOf(const TFrameDiffDir &frame, const QString &rel)
{
    for (TFolderDiffItem *p : frame.result()->FFolderDiffItems) {
        const TFolderItem *e = p->FolderItem1 ? p->FolderItem1 : p->FolderItem2;
        if (e->RelativePath() == rel)
            return p;
    }
    return nullptr;
}

// Hidden names are included and the list is sorted, so it can be compared whole. A folder that
// doesn't exist gives an empty list, which is how an unused Trash shows.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class tst_DiffDirDeletions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void wholeFolderGoesAsOneItem_data();
    void wholeFolderGoesAsOneItem();
    void folderWithKeptItemStays_data();
    void folderWithKeptItemStays();

private:
    bool compare(TFrameDiffDir &frame);
    TfrmDiffOps *deleteRight(TFrameDiffDir &frame, const QStringList &rels);
    void runAndWait(TFrameDiffDir &frame, TfrmDiffOps *ops, bool toTrash);
    QTemporaryDir m_root;
    // Optional so that init can replace it: emplace destroys the former folder, and its files with
    // it, before making the new one.
    std::optional<QTemporaryDir> m_dir;
    QString m_left, m_right, m_trash;
};

// Runs once before the tests and moves the data folder, where the home Trash lives, into m_root,
// so that the user's own Trash isn't touched.
void tst_DiffDirDeletions::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", m_root.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", m_root.filePath("data").toUtf8());
}

void tst_DiffDirDeletions::init()
{
    QDir(m_root.filePath("data/Trash")).removeRecursively();
    m_trash = m_root.filePath("data/Trash/files");
    m_dir.emplace(m_root.filePath("XXXXXX"));
    m_left = m_dir->filePath("L");
    m_right = m_dir->filePath("R");
    writeFile(m_left + "/same.txt", "same");
    writeFile(m_right + "/same.txt", "same");
    // Shown, hidden and masked-out items in a folder that exists only on the right.
    writeFile(m_right + "/gone/shown.txt", "s");
    writeFile(m_right + "/gone/.hidden.txt", "h");
    writeFile(m_right + "/gone/notes.md", "md");
    writeFile(m_right + "/gone/.cache/deep.txt", "d");
}

bool tst_DiffDirDeletions::compare(TFrameDiffDir &frame)
{
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    frame.setMaskExclude("*.md");
    frame.OpenFolder1(m_left);
    frame.OpenFolder2(m_right);
    frame.ResetAndCompare();
    // The signal may come while ResetAndCompare is still running. As wait looks just for a further
    // one, the count has to be checked first or such a run would time out.
    return done.count() > 0 || done.wait(20000);
}

TfrmDiffOps *tst_DiffDirDeletions::deleteRight(TFrameDiffDir &frame, const QStringList &rels)
{
    std::vector<TFolderDiffItem *> pairs;
    for (const QString &rel : rels)
        pairs.push_back(pairOf(frame, rel));
    frame.selectPairs(pairs);
    ScriptedMessageBoxes boxes; // "Are you sure you want to delete?" answered Yes
    frame.action(otDelRight)->trigger();
    return frame.syncDialog();
}

void tst_DiffDirDeletions::runAndWait(TFrameDiffDir &frame, TfrmDiffOps *ops, bool toTrash)
{
    ops->prepare();
    ops->findChild<QCheckBox *>("chkDel2Recycle")->setChecked(toTrash);
    ScriptedMessageBoxes questions; // any question of the file operations is recorded here
    // Cancel keeps an unexpected question from going ahead, and its recorded text then fails the
    // check at the end.
    questions.answer = "btnCancel";
    QSignalSpy done(&frame, &TFrameDiffDir::comparisonFinished);
    ops->runGroups();
    QVERIFY(done.wait(30000));
    QCOMPARE(questions.messages.join(u'|'), QString());
}

void tst_DiffDirDeletions::wholeFolderGoesAsOneItem_data()
{
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("permanently") << false;
    QTest::newRow("to the trash") << true;
}

void tst_DiffDirDeletions::wholeFolderGoesAsOneItem()
{
    QFETCH(bool, toTrash);
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    QVERIFY(pairOf(frame, "gone/shown.txt"));
    QVERIFY(!pairOf(frame, "gone/notes.md"));
    TfrmDiffOps *ops = deleteRight(frame, {"gone"});
    QVERIFY(ops);
    ops->prepare();
    QCOMPARE(ops->lstDelR, (QStringList{m_right + "/gone", QString()}));
    QCOMPARE(ops->findChild<QCheckBox *>("chkDelR")->text(), QStringLiteral("Delete 1 item(s) from right"));
    // The 5 are shown.txt, .hidden.txt, notes.md, .cache and .cache/deep.txt. Hidden are 3 of
    // them, as deep.txt counts through its hidden folder, and notes.md is the one the mask *.md
    // leaves out.
    QCOMPARE(ops->findChild<QPlainTextEdit *>("lstDeletions")->toPlainText(),
             "Deleted from right:\n  " + m_right +
                 "/gone: the folder and the 5 item(s) in it, 3 of them hidden, 1 of them outside the masks");
    runAndWait(frame, ops, toTrash);
    QVERIFY(!QFileInfo::exists(m_right + "/gone"));
    QCOMPARE(readFile(m_right + "/same.txt"), QByteArray("same"));
    if (toTrash) {
        // One entry, and restoring it brings back everything it held.
        QCOMPARE(entriesOf(m_trash), QStringList{"gone"});
        QCOMPARE(entriesOf(m_trash + "/gone"), (QStringList{".cache", ".hidden.txt", "notes.md", "shown.txt"}));
        QCOMPARE(readFile(m_trash + "/gone/.cache/deep.txt"), QByteArray("d"));
    } else {
        QCOMPARE(entriesOf(m_trash), QStringList());
    }
}

void tst_DiffDirDeletions::folderWithKeptItemStays_data()
{
    wholeFolderGoesAsOneItem_data();
}

void tst_DiffDirDeletions::folderWithKeptItemStays()
{
    QFETCH(bool, toTrash);
    // Written before the compare, so that the folder holds a second shown item that isn't
    // selected.
    writeFile(m_right + "/gone/keep.txt", "k");
    TFrameDiffDir frame;
    QVERIFY(compare(frame));
    TfrmDiffOps *ops = deleteRight(frame, {"gone/shown.txt"});
    QVERIFY(ops);
    ops->prepare();
    QCOMPARE(ops->lstDelR, (QStringList{m_right + "/gone/shown.txt", QString()}));
    QCOMPARE(ops->findChild<QPlainTextEdit *>("lstDeletions")->toPlainText(),
             "Deleted from right:\n  " + m_right + "/gone/shown.txt");
    runAndWait(frame, ops, toTrash);
    QCOMPARE(entriesOf(m_right + "/gone"), (QStringList{".cache", ".hidden.txt", "keep.txt", "notes.md"}));
    // The file lies in the Trash by itself, without the folder it came from.
    QCOMPARE(entriesOf(m_trash), toTrash ? QStringList{"shown.txt"} : QStringList());
}

QTEST_MAIN(tst_DiffDirDeletions)
#include "tst_DiffDirDeletions.moc"
