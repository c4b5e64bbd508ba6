// SPDX-License-Identifier: GPL-3.0-or-later
// The hash tool window under the offscreen platform, with scripted answers.
#include "common/DeferredIconStyle.h"
#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "frmDiff/uFormHashes.h"
#include "frmDiff/uFormPopupChooseHashesToSave.h"
#include "platform/FileName.h"
#include "platform/IniDocument.h"
#include "ScriptedMessageBoxes.h"
#include "tests/FullVolume.h"
#include "tests/TestFiles.h"

#include <QCheckBox>
#include <QListWidget>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace qb;

using qbtest::writeFile;
using qbtest::writtenFile;

// Drives the hash window from the outside with Qt Test. Most tests build a window over a settings
// file in the shared temporary folder, add inputs, call ComputeHashes and let the event loop run
// until computationFinished arrives. Only then do they read the records in HashList, the tree in
// resultsModel, the saved files or the scripted message texts. Qt Test calls init() before each
// test function and each data row, which puts the settings and the message script back to their
// starting state. The files a test writes stay in the shared folder for the rest of the run.
class tst_uFormHashes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void algorithmBoxes();
    void computeWithDefaultsAndCopy();
    void sapphireAndSquareAreComputed();
    void noAlgorithmAndVanishedInput();
    void cancelBackAndCloseWhileHashing();
    void listFileOnlyFromPrivateFolder();
    void saveToFilesThroughChooser();
    void checksumFileVerifiesWhereSaved_data();
    void checksumFileVerifiesWhereSaved();
    void digestsShowWhole();
    void savesOnAFullVolumeSayWhy();
    void pickersAnswerThroughTheDialogRunner();
    void skinOfTheCommandLine();
    void emptyAlgorithmBoxesShow_data();
    void emptyAlgorithmBoxesShow();
    void saveChooserStaysOnTheScreen();
    void specialFilesAreListedNotRead();
    void namesThatAreNotUtf8AreHashed();

private:
    std::unique_ptr<TformHashes> makeWindow();
    // One folder serves the whole run and is deleted with the test object, so a test that counts
    // files or records needs a subfolder or file names of its own.
    QTemporaryDir m_dir;
    // Optional so that init() can replace it: it records the texts of the message boxes and holds
    // the queued answers, such as "btnNo", that the window gets in place of a user's click.
    std::optional<ScriptedMessageBoxes> m_boxes;
};

void tst_uFormHashes::init()
{
    // Set before a window exists, so that its private folder lies inside the temporary folder. The
    // list file test relies on this when it puts its lists under run/QBTmp.
    qputenv("XDG_RUNTIME_DIR", m_dir.filePath("run").toUtf8());
    QDir().mkpath(m_dir.filePath("run"));
    // emplace destroys the previous object before it builds the new one, so messages and unused
    // answers of an earlier test cannot show up in the next.
    m_boxes.emplace();
    QFile::remove(m_dir.filePath("Quillbarrow.ini")); // each test starts from the defaults
}

// The windows of one test share the same settings path. The caller owns the window, and the end of
// its scope destroys it, even when a failed check returns early.
std::unique_ptr<TformHashes> tst_uFormHashes::makeWindow()
{
    auto w = std::make_unique<TformHashes>(m_dir.filePath("Quillbarrow.ini"));
    return w;
}

// The VirusTotal box takes control of the MD5 and SHA-1 boxes: while it is ticked they are
// disabled, and MD5 is ticked even though it was cleared just before.
void tst_uFormHashes::algorithmBoxes()
{
    auto w = makeWindow();
    for (const HashAlgoInfo &info : hashAlgorithms())
        QVERIFY2(w->algorithmBox(info.algo)->isEnabled(), info.displayName);
    auto *vt = w->findChild<QCheckBox *>("chkVirusTotal");
    w->algorithmBox(THashAlgo::MD5)->setChecked(false);
    vt->setChecked(true);
    QVERIFY(w->algorithmBox(THashAlgo::MD5)->isChecked());
    QVERIFY(!w->algorithmBox(THashAlgo::MD5)->isEnabled());
    QVERIFY(!w->algorithmBox(THashAlgo::SHA1)->isEnabled());
    vt->setChecked(false);
    QVERIFY(w->algorithmBox(THashAlgo::MD5)->isEnabled());
    // Releasing the lock does not bring back the earlier state: MD5 was unticked before the
    // VirusTotal box forced it on, and it stays ticked.
    QVERIFY(w->algorithmBox(THashAlgo::MD5)->isChecked());
    // No input has been added to this window, so there is nothing to compute.
    QVERIFY(!w->findChild<QPushButton *>("btnComputeHashes")->isEnabled());
}

// Defaults give five columns in table order; the settings are saved; each file gets its child
// rows; the copy menu copies the selected file's value.
void tst_uFormHashes::computeWithDefaultsAndCopy()
{
    auto w = makeWindow();
    const QString sub = m_dir.filePath("in");
    QDir().mkpath(sub + "/deep");
    writeFile(sub + "/abc.txt", "abc");
    writeFile(sub + "/deep/empty", "");
    w->AddFolder(sub);
    // Ticked after AddFolder and still effective: deep/empty is among the two records below, so
    // the folder is walked with the setting that holds when the computation starts.
    w->findChild<QCheckBox *>("chkRecursive")->setChecked(true);
    // The spy has to be connected before the start. wait() counts only signals that arrive while
    // it runs, so the end of the computation must come through the event loop after ComputeHashes
    // has returned.
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));
    // The signal's first argument is false here, for a run that nobody cancelled.
    QCOMPARE(finished.first().first().toBool(), false);

    QCOMPARE(w->resultsModel()->hashColumns(),
             QStringList({"CRC (16)", "MD5 (128)", "SHA-1 (160)", "SHA (256)", "SHA (512)"}));
    QCOMPARE(w->HashList().size(), 2);
    HashResultsModel *model = w->resultsModel();
    const QModelIndex abc = model->index(0, 0);
    QCOMPARE(abc.data().toString(), QString("abc.txt"));
    // One child row per algorithm, in the order of the columns. Row 1 under a file and column
    // FirstHashColumn + 1 of the file's own row therefore both hold its MD5.
    QCOMPARE(model->rowCount(abc), 5);
    QCOMPARE(model->index(1, 1, abc).data().toString(), QString("900150983CD24FB0D6963F7D28E17F72"));
    // The parent index is left out, so this reads top-level row 1, the empty file. The expected
    // text is the well-known MD5 of zero bytes.
    QCOMPARE(model->index(1, HashResultsModel::FirstHashColumn + 1).data().toString(),
             QString("D41D8CD98F00B204E9800998ECF8427E"));

    // ComputeHashes has written the settings by now: the ticked recursion box and the default
    // algorithms are in the file. No API key was entered, and no entry for one is created.
    IniDocument ini(m_dir.filePath("Quillbarrow.ini"));
    QVERIFY(ini.readBool("HashTool", "RecursiveInFolders", false));
    QVERIFY(ini.readBool("HashTool", "SHA512", false));
    QVERIFY(!ini.valueExists("HashTool", "VirusTotalAPIKey"));

    QCOMPARE(w->copyMenu()->actions().size(), 5);
    QCOMPARE(w->copyMenu()->actions().at(1)->text(), QString("Copy MD5 (128) value"));
    // The selection is a child row, not the file's own row, and the copy action must still find
    // the value. Action 1 is MD5 because the menu follows the column order.
    w->resultsView()->selectionModel()->select(model->index(1, 0, abc), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->updateCopyHints();
    w->copyMenu()->actions().at(1)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("900150983CD24FB0D6963F7D28E17F72"));

    // Sorting by name descending puts "empty" first.
    w->resultsView()->header()->sectionClicked(0);
    // The first click on the name column sorts ascending, the second descending, so "empty" comes
    // before "abc.txt".
    w->resultsView()->header()->sectionClicked(0);
    QCOMPARE(model->index(0, 0).data().toString(), QString("empty"));
    // The file is looked up by a new index because a plain QModelIndex is not updated when rows
    // move. The five child rows must have travelled with their file.
    QCOMPARE(model->rowCount(model->index(0, 0)), 5);
}

// The two digests built on ciphers give their columns: Square its published value, Sapphire
// its full 64 bytes.
void tst_uFormHashes::sapphireAndSquareAreComputed()
{
    auto w = makeWindow();
    w->AddFile(writtenFile(m_dir.filePath("abc.txt"), "abc"));
    // Sets each box explicitly, which also clears the default algorithms, so that exactly two
    // columns remain.
    for (const HashAlgoInfo &info : hashAlgorithms())
        w->algorithmBox(info.algo)->setChecked(info.algo == THashAlgo::Sapphire || info.algo == THashAlgo::Square);
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));
    QCOMPARE(w->resultsModel()->hashColumns(), QStringList({"Sapphire (128)", "Square (128)"}));
    const QModelIndex abc = w->resultsModel()->index(0, 0);
    QCOMPARE(w->resultsModel()->index(0, HashResultsModel::FirstHashColumn).data().toString(),
             hashHex(THashAlgo::Sapphire, "abc"));
    // The comparison above takes its expected value from hashHex, so a digest cut short in both
    // places would pass it. The length is checked on its own: 64 bytes at two hex digits each make
    // 128 characters.
    QCOMPARE(w->resultsModel()->index(0, HashResultsModel::FirstHashColumn).data().toString().size(), 128);
    QCOMPARE(w->resultsModel()->index(1, 1, abc).data().toString(), QString("931B73D1A404F6F18880068056F6FC12"));
}

void tst_uFormHashes::noAlgorithmAndVanishedInput()
{
    auto w = makeWindow();
    const QString file = writtenFile(m_dir.filePath("x.txt"), "x");
    w->AddFile(file);
    // This file is never created; the path is accepted as an input and the problem surfaces only
    // when the computation starts.
    w->AddFile(m_dir.filePath("vanished.txt"));
    for (const HashAlgoInfo &info : hashAlgorithms())
        w->algorithmBox(info.algo)->setChecked(false);
    w->ComputeHashes();
    // With no algorithm ticked the start is refused by a message and no worker runs. The inputs
    // stay in the window, so the second ComputeHashes below needs only a ticked box.
    QCOMPARE(m_boxes->messages, QStringList{"Please select at least one algorithm."});
    QVERIFY(!w->isComputing());

    w->algorithmBox(THashAlgo::CRC32)->setChecked(true);
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    // Checked before waiting: the unreadable input is reported while ComputeHashes is still on the
    // caller's stack. It does not stop the run, and the remaining file is hashed, leaving one
    // record.
    QVERIFY(m_boxes->messages.last().startsWith("Cannot read \"" + m_dir.filePath("vanished.txt") + "\".\nThe item"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(w->HashList().size(), 1);
}

// Going back or closing while the worker runs frees the records at once; the worker's late
// results never reach them.
void tst_uFormHashes::cancelBackAndCloseWhileHashing()
{
    // 24 << 20 is 25,165,824 bytes. Five entries of that size with three extra algorithms are
    // meant to keep the worker busy long enough to be interrupted.
    const QString big = writtenFile(m_dir.filePath("big.bin"), QByteArray(24 << 20, 'b'));
    for (int round = 0; round < 2; ++round) {
        auto w = makeWindow();
        // The same path is added five times and gives five records, so duplicates among the inputs
        // are kept.
        for (int i = 0; i < 5; ++i)
            w->AddFile(big);
        for (THashAlgo a : {THashAlgo::Haval256, THashAlgo::MD2, THashAlgo::Whirlpool})
            w->algorithmBox(a)->setChecked(true);
        w->ComputeHashes();
        // Waits for the records, not for computationFinished, so that the cancel or the close
        // comes once there are records to free.
        QTRY_COMPARE_WITH_TIMEOUT(w->HashList().size(), 5, 20000);
        if (round == 0) {
            w->cancelAndBackToSettings();
            QVERIFY(w->HashList().isEmpty());
            QCOMPARE(w->resultsModel()->rowCount(), 0);
            // Keeps the event loop running so that results the worker had already queued are
            // delivered. The model must still be empty afterwards.
            QTest::qWait(200);
            QCOMPARE(w->resultsModel()->rowCount(), 0);
        } else {
            w->close();
        }
    } // the window's end joins the cancelled worker
}

void tst_uFormHashes::listFileOnlyFromPrivateFolder()
{
    const QString a = writtenFile(m_dir.filePath("a.txt"), "a");
    const QString folder = m_dir.filePath("in");
    QDir().mkpath(folder);
    QStringConverter::Encoding utf16 = QStringConverter::Utf16LE;
    QStringEncoder enc(utf16, QStringConverter::Flag::WriteBom);
    // The list is UTF-16 little endian with a byte order mark, one path per line ending in CR LF.
    // The third path does not exist, and the window is expected to leave it out.
    const QByteArray list = enc(a + "\r\n" + folder + "\r\n" + m_dir.filePath("missing") + "\r\n");

    const QString privateList = m_dir.filePath("run/QBTmp/QBHash.lst");
    QDir().mkpath(m_dir.filePath("run/QBTmp"));
    writeFile(privateList, list);
    auto w = makeWindow();
    w->takeArgument(privateList);
    // The folder is kept as one input and not expanded into its files at this point.
    QCOMPARE(w->inputPaths(), QStringList({a, folder}));
    // A list taken from the private folder is used up: the window deletes it after reading.
    QVERIFY(!QFile::exists(privateList));

    // The numbered list of a second start, taken the same way.
    const QString numberedList = m_dir.filePath("run/QBTmp/QBHash-2.lst");
    writeFile(numberedList, list);
    auto w1 = makeWindow();
    w1->takeArgument(numberedList);
    QCOMPARE(w1->inputPaths(), QStringList({a, folder}));
    QVERIFY(!QFile::exists(numberedList));

    // Same name and same bytes as the private list, but outside the private folder. The location
    // alone decides: the file becomes an ordinary input to be hashed and must not be deleted.
    const QString userList = writtenFile(m_dir.filePath("QBHash.lst"), list);
    auto w2 = makeWindow();
    w2->takeArgument(userList);
    QCOMPARE(w2->inputPaths(), QStringList{userList});
    QVERIFY(QFile::exists(userList));
}

void tst_uFormHashes::saveToFilesThroughChooser()
{
    auto w = makeWindow();
    const QString report = writtenFile(m_dir.filePath("report.txt"), "data");
    w->AddFile(report);
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));

    QStringList proposed;
    // Stands in for the save dialog: it records the proposed name and returns a path without an
    // extension, to which the window adds one for each algorithm.
    w->AskSavePath = [&](const QString &name, const QStringList &, int *) {
        proposed << name;
        return m_dir.filePath("out/report");
    };
    QDir().mkpath(m_dir.filePath("out"));
    // An existing file under the target name provokes the question that the scripted "btnNo"
    // answers.
    writeFile(m_dir.filePath("out/report.md5"), "old");
    TfrmPopupChooseHash *chooser = w->chooser();
    // Filled by hand because the test does not open the chooser through its menu. A position in
    // the list is then the position in hashResultNames.
    chooser->fill(hashResultNames(w->HashList()));
    chooser->confirmButton()->click();
    QCOMPARE(m_boxes->messages, QStringList{"Please select at least one item"});

    chooser->setChecked(1, true); // MD5
    // "No" refuses the overwrite but does not give up the save: the digest goes to the next free
    // name, "report (1).md5", and the old file keeps its name.
    m_boxes->answers << "btnNo";
    chooser->confirmButton()->click();
    // The proposal is the hashed file's full path with its extension removed, so report.txt gives
    // "report".
    QCOMPARE(proposed, QStringList{m_dir.filePath("report")}); // in the hashed file's folder
    QVERIFY2(m_boxes->messages.value(1).startsWith("The file \"report.md5\" already exists."), qPrintable(m_boxes->messages.join("|")));
    QCOMPARE(m_boxes->messages.last(), QString("The operation completed successfully"));
    // The expected line is the digest, a space, an asterisk, the relative name and CR LF. From
    // out/ to the hashed file one folder up, that name is ../report.txt.
    QFile out(m_dir.filePath("out/report (1).md5"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Saved elsewhere, the name leads from there to the file.
    QCOMPARE(out.readAll(), w->HashList().first()->Hashes.at(1).HashValue.toLatin1() + " *../report.txt\r\n");

    // The table goes to the chosen file with the chosen separator.
    w->AskSavePath = [&](const QString &, const QStringList &filters, int *index) {
        *index = 1;
        // Two filters are expected. Index 1 with the .tsv name gives tabs between the columns,
        // which the header line checked below shows.
        return filters.size() == 2 ? m_dir.filePath("out/t.tsv") : QString();
    };
    w->SaveToCsv();
    QFile tsv(m_dir.filePath("out/t.tsv"));
    QVERIFY(tsv.open(QIODevice::ReadOnly));
    QVERIFY(tsv.readAll().startsWith("FileName\tFolder\tCRC (16)\tMD5 (128)\tSHA-1 (160)\tSHA (256)\tSHA (512)\r\n"));
}

// "Save to files" from the window, through its save dialog: the dialog opens in the hashed files'
// folder, and the checksum file saved there, or in another folder, passes `sha256sum -c` run
// where it lies (files in a subfolder included), and fails once a file changed.
void tst_uFormHashes::checksumFileVerifiesWhereSaved_data()
{
    QTest::addColumn<QString>("saveIn"); // relative to the hashed folder; empty: where the dialog opens
    QTest::newRow("where the dialog opens") << QString();
    // Resolved against the hashed folder by cleanPath, so it lands in elsewhere/deeper beside that
    // folder, and the saved names have to climb out of it with "..".
    QTest::newRow("another folder") << QStringLiteral("../elsewhere/deeper");
}

void tst_uFormHashes::checksumFileVerifiesWhereSaved()
{
    QFETCH(QString, saveIn);
    // The row's tag is part of the folder name, so the two rows do not see each other's files. It
    // also puts spaces into the path, as "b b.txt" does for a file name.
    const QString hashed = m_dir.filePath(QStringLiteral("checked %1").arg(QTest::currentDataTag()));
    writtenFile(hashed + "/a.txt", "alpha\n");
    const QString inner = writtenFile(hashed + "/sub/b b.txt", "beta\n");
    auto w = makeWindow();
    w->AddFolder(hashed);
    w->findChild<QCheckBox *>("chkRecursive")->setChecked(true);
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));

    QString openedIn;
    const QString target = saveIn.isEmpty() ? hashed : QDir::cleanPath(hashed + "/" + saveIn);
    QDir().mkpath(target);
    // Answers the modal dialogs that open while the runner is in scope. The cast tells the file
    // dialog from the closing message, which is just accepted.
    ScopedModalDialogRunner runner([&](QDialog &d) {
        auto *picker = qobject_cast<QFileDialog *>(&d);
        if (!picker)
            return int(QDialog::Accepted); // the end message
        // Read before selectFile, because selecting an absolute path moves the dialog to that
        // path's folder and the opening folder would be lost.
        openedIn = picker->directory().absolutePath();
        picker->selectFile(target + "/sums");
        return int(QDialog::Accepted);
    });
    TfrmPopupChooseHash *chooser = w->chooser();
    chooser->fill(hashResultNames(w->HashList()));
    // Looked up by name so that the test does not depend on the order of the algorithms; indexOf
    // gives -1 when the name is absent.
    const int sha256 = int(hashResultNames(w->HashList()).indexOf("SHA (256)"));
    QVERIFY(sha256 >= 0);
    chooser->setChecked(sha256, true);
    chooser->confirmButton()->click();
    QCOMPARE(openedIn, hashed);
    QVERIFY(QFile::exists(target + "/sums.sha256"));

    QProcess check;
    // sha256sum resolves relative names against its working directory, so it has to run in the
    // folder that holds the checksum file.
    check.setWorkingDirectory(target);
    // Error output joins the normal output, so a failed check below prints the tool's own
    // explanation.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start("sha256sum", {"-c", "sums.sha256"});
    QVERIFY(check.waitForFinished(10000));
    const QByteArray said = check.readAll();
    QVERIFY2(check.exitCode() == 0, said.constData());
    // One line for a.txt and one for the file in the subfolder. The count shows that neither was
    // left out, which the exit code alone would not.
    QCOMPARE(said.count(": OK\n"), 2);
    // The check is a real one: a changed file fails it.
    writeFile(inner, "changed\n");
    check.start("sha256sum", {"-c", "sums.sha256"});
    QVERIFY(check.waitForFinished(10000));
    QVERIFY(check.exitCode() != 0);
}

// A long digest shows whole in its column once the computation has ended.
void tst_uFormHashes::digestsShowWhole()
{
    auto w = makeWindow();
    w->AddFile(writtenFile(m_dir.filePath("whole.txt"), "whole"));
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *results = w->findChild<QTreeView *>("vstResults");
    QVERIFY(results);
    const QFontMetrics metrics(results->font());
    int checked = 0;
    for (int c = 0; c < results->model()->columnCount(); ++c) {
        const QString shown = results->model()->index(0, c).data().toString();
        // Hex takes four bits per character: SHA-256 gives 64 characters and SHA-512 gives 128,
        // while SHA-1 with 40 and MD5 with 32 fall below the limit.
        if (shown.size() < 64) // the digests of SHA (256) and SHA (512)
            continue;
        ++checked;
        QVERIFY2(results->columnWidth(c) > metrics.horizontalAdvance(shown),
                 qPrintable(QStringLiteral("%1 is %2 pixels wide, its column %3").arg(shown).arg(metrics.horizontalAdvance(shown)).arg(results->columnWidth(c))));
    }
    // Without this count the test would also pass if no column had held a long digest and the loop
    // had measured nothing.
    QCOMPARE(checked, 2);
    // The window's title says what it is once, as the role's title is the same tool.
    QVERIFY(!w->windowTitle().contains("Hash Tool"));
}

// "Save to files" and "Save to CSV" on a full volume: the user reads why, nothing is called done,
// and no empty or partial file is left under a name.
void tst_uFormHashes::savesOnAFullVolumeSayWhy()
{
    const QString full = m_dir.filePath("full");
    qbtest::FullVolume volume(full);
    if (!volume.mounted())
        QSKIP("cannot mount a tmpfs here (needs root)");
    // Fills the volume before anything is saved. The input and the settings lie outside it, so
    // hashing works and only the saves fail.
    QVERIFY(volume.fill());
    auto w = makeWindow();
    w->AddFile(writtenFile(m_dir.filePath("input.txt"), "data"));
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));

    w->AskSavePath = [&](const QString &, const QStringList &, int *) { return full + "/sums"; };
    TfrmPopupChooseHash *chooser = w->chooser();
    chooser->fill(hashResultNames(w->HashList()));
    chooser->setChecked(1, true); // MD5
    chooser->setChecked(2, true); // SHA-1
    chooser->confirmButton()->click();
    // Two algorithms are ticked but only one message appears: the save stops at the first file
    // that cannot be written, and no success message follows.
    QCOMPARE(m_boxes->messages, QStringList{full + "/sums.md5: " + qbtest::FullVolume::reason()});
    // Only the file that fills the volume is left, so the failed save has removed whatever it had
    // begun.
    QCOMPARE(qbtest::entriesOf(full), QStringList{".filler"});

    // Cleared so that the next comparison sees only what SaveToCsv reports.
    m_boxes->messages.clear();
    w->AskSavePath = [&](const QString &, const QStringList &, int *) { return full + "/table.csv"; };
    w->SaveToCsv();
    QCOMPARE(m_boxes->messages, QStringList{full + "/table.csv: " + qbtest::FullVolume::reason()});
    QCOMPARE(qbtest::entriesOf(full), QStringList{".filler"});
}

void tst_uFormHashes::pickersAnswerThroughTheDialogRunner()
{
    auto w = makeWindow();
    const QString picked = m_dir.filePath("picked");
    const QString file = writtenFile(picked + "/one.txt", "1");
    const QString folder = picked + "/sub";
    writtenFile(folder + "/two.txt", "2");
    struct Shown {
        QFileDialog::FileMode mode;
        QString startedIn;
    };
    QList<Shown> shown;
    // Captured by reference in the runner below, so changing it later turns the same runner from
    // accepting to cancelling.
    bool accept = true;
    ScopedModalDialogRunner runner([&](QDialog &d) {
        auto *picker = qobject_cast<QFileDialog *>(&d);
        if (!picker)
            return int(QDialog::Rejected);
        // Recorded before selectFile, which can change the dialog's folder and would spoil the
        // check of where the picker opened.
        shown << Shown{picker->fileMode(), picker->directory().absolutePath()};
        picker->selectFile(picker->fileMode() == QFileDialog::Directory ? folder : file);
        return int(accept ? QDialog::Accepted : QDialog::Rejected);
    });
    w->findChild<QPushButton *>("btnAddFiles")->click();
    QCOMPARE(w->inputPaths(), QStringList{file});
    // The folder picker opens where the files were taken from.
    w->findChild<QPushButton *>("btnAddFolder")->click();
    QCOMPARE(w->inputPaths(), (QStringList{file, folder}));
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).mode, QFileDialog::ExistingFiles);
    QCOMPARE(shown.at(1).mode, QFileDialog::Directory);
    QCOMPARE(shown.at(1).startedIn, picked);
    // Cancelled pickers add nothing.
    accept = false;
    w->findChild<QPushButton *>("btnAddFiles")->click();
    w->findChild<QPushButton *>("btnAddFolder")->click();
    // Four dialogs in all show that both cancelled pickers really opened, so the unchanged input
    // count is not due to buttons that did nothing.
    QCOMPARE(shown.size(), 4);
    QCOMPARE(w->inputPaths().size(), 2);
}

void tst_uFormHashes::skinOfTheCommandLine()
{
    // The skin belongs to the process, not to one window. Starting from Default makes the change
    // to Dark visible, and the last line sets it back for later tests.
    SkinManager().SetSkin(QStringLiteral("Default"));
    auto w = makeWindow();
    w->setSkinName(QStringLiteral("Dark"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(IsDarkSkin());
    // The theme reached the controls: the input list paints in the skin's window colours.
    auto *inputs = w->findChild<QTreeWidget *>();
    QVERIFY(inputs);
    QCOMPARE(inputs->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    // Equal palettes alone would also pass with a light skin on both sides. Lightness runs from 0
    // to 255, so a value under 100 shows that the colour is dark.
    QVERIFY(QApplication::palette().color(QPalette::Base).lightness() < 100);
    SkinManager().SetSkin(QStringLiteral("Default"));
}

void tst_uFormHashes::emptyAlgorithmBoxesShow_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("Dark") << QStringLiteral("Dark");
}

// The empty boxes of the algorithms to save stand out from the list (3:1) in a dark skin.
void tst_uFormHashes::emptyAlgorithmBoxesShow()
{
    QFETCH(QString, skin);
    SetApplicationStyle(ApplicationStyleName()); // as the program's application does
    QVERIFY(SkinManager().SetSkin(skin));
    TfrmPopupChooseHash chooser;
    // Neither item is ticked after fill, which gives the empty boxes to be measured.
    chooser.fill({QStringLiteral("MD5"), QStringLiteral("SHA-1")});
    // The chooser stands alone here, without the hash window around it, so the test applies the
    // theme to its controls itself.
    ApplyThemeToControlTree(&chooser);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    auto *list = chooser.findChild<QListWidget *>(QStringLiteral("chklbHashesToSave"));
    const QImage shot = list->viewport()->grab().toImage();
    const QColor back = list->palette().color(QPalette::Base);
    // visualItemRect uses viewport coordinates, the same as the image grabbed from the viewport,
    // so the rectangle can cut the picture directly.
    const QRect row = list->visualItemRect(list->item(0));
    // A piece at the left end of the first row, slightly wider than the row is high, where the
    // tick box is drawn.
    const QImage box = shot.copy(QRect(row.left(), row.top(), row.height() + 4, row.height()));
    int apart = 0;
    // Each comparison yields 0 or 1, so the sum is the number of pixels that reach the 3:1
    // contrast against the list's background.
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            apart += ContrastRatio(box.pixelColor(x, y), back) >= 3.0;
    // Restored before the check, since a failing QVERIFY2 returns at once and would leave the dark
    // skin to the following tests.
    SkinManager().SetSkin(QStringLiteral("Default"));
    QVERIFY2(apart >= 20, qPrintable(QString::number(apart)));
}

void tst_uFormHashes::saveChooserStaysOnTheScreen()
{
    auto w = makeWindow();
    w->AddFile(writtenFile(m_dir.filePath("one.txt"), "1"));
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));
    const QRect area = w->screen()->availableGeometry();
    w->resize(640, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The window in the bottom right corner: the chooser cannot drop below the button.
    w->move(area.right() - w->frameGeometry().width(), area.bottom() - w->frameGeometry().height());
    auto *button = w->findChild<QToolButton *>("btnSaveToFiles");
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu *menu = w->saveMenu();
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 20000);
    // A menu is a window of its own, so geometry() is already in screen coordinates; the button's
    // position has to be mapped to match.
    const QRect popup = menu->geometry();
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    QVERIFY2(area.contains(popup), qPrintable(QString("%1,%2 %3x%4").arg(popup.x()).arg(popup.y()).arg(popup.width()).arg(popup.height())));
    QVERIFY(popup.bottom() < at.top() || popup.top() > at.bottom()); // beside it, not over it
    // The popup must also touch the button without a gap. QRect::bottom() is the last row inside,
    // so a popup whose bottom() is 699 sits directly above a button whose top() is 700.
    QVERIFY(popup.bottom() + 1 == at.top() || popup.top() == at.bottom() + 1);
    QVERIFY(w->chooser()->isVisible());
    menu->hide();
}

// A named pipe is listed as what it is and skipped: opening it would wait for a writer, and
// cancelling could not reach a read that never returns.
void tst_uFormHashes::specialFilesAreListedNotRead()
{
    const QString folder = m_dir.filePath("withpipe");
    QDir().mkpath(folder);
    writtenFile(folder + "/a.txt", "abc");
    // Qt has no call for creating a named pipe, so the mkfifo tool does it. Its exit code is
    // checked because the test means nothing without the pipe.
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {folder + "/pipe"}), 0);
    auto w = makeWindow();
    // The pipe comes in twice, named directly and found in its folder, so both ways of listing are
    // covered. That is why "pipe" appears twice in the expected names.
    w->AddFile(folder + "/pipe");
    w->AddFolder(folder);
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));
    QStringList listed;
    for (const THashInputPtr &input : w->HashList()) {
        listed << QFileInfo(input->FileToHash).fileName();
        if (input->FileToHash.endsWith("pipe")) {
            QVERIFY(input->Hashes.isEmpty());
            QCOMPARE(input->ErrorMsg, QStringLiteral("Named pipe: not read"));
            // The table has not been sorted, so a record's position in HashList is also its
            // top-level row in the model.
            const int row = int(w->HashList().indexOf(input));
            QCOMPARE(w->resultsModel()->index(row, HashResultsModel::FirstHashColumn).data().toString(),
                     QStringLiteral("Named pipe: not read")); // shown as what it is
        } else {
            QVERIFY(!input->Hashes.isEmpty());
        }
    }
    // Sorted first because the check is about which files are listed, not about their order.
    listed.sort();
    QCOMPARE(listed, (QStringList{"a.txt", "pipe", "pipe"}));
}

void tst_uFormHashes::namesThatAreNotUtf8AreHashed()
{
    // A lone 0xE9 byte followed by an ASCII character is not valid UTF-8. The escapes end where
    // they should because "s" and "." are not hex digits; a letter from a to f there would be read
    // as part of the number.
    const QByteArray rawName = QFile::encodeName(m_dir.path()) + "/r\xe9sum\xe9.txt";
    // Created through the system call so that the exact bytes reach the disk without passing
    // through a QString.
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
    ::close(fd);
    auto w = makeWindow();
    // The name has to survive the way into a QString and back to the same bytes, otherwise the
    // window would look for a file that does not exist.
    w->AddFile(fileNameFromBytes(rawName));
    QSignalSpy finished(w.get(), &TformHashes::computationFinished);
    w->ComputeHashes();
    QVERIFY(finished.wait(10000));
    QCOMPARE(w->HashList().size(), 1);
    const THashInput &input = *w->HashList().first();
    QVERIFY2(input.ErrorMsg.isEmpty(), qPrintable(input.ErrorMsg));
    // value(1) gives a default-made entry when there is no second digest, so a missing result
    // fails the comparison and does not stop the program on a bad index.
    QCOMPARE(input.Hashes.value(1).HashValue, QStringLiteral("900150983CD24FB0D6963F7D28E17F72")); // MD5 of "abc"
}

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_uFormHashes)
#include "tst_uFormHashes.moc"
