// SPDX-License-Identifier: GPL-3.0-or-later
// The operation dialog: what OK checks, the kind and items it hands to the thread, the recent
// destinations, under the offscreen platform with real folders.
#include "common/QuillbarrowSetting.h"
#include "common/RollPanel.h"
#include "common/SpTBXSkins.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/clsQBImageList.h"
#include "common/libQBPIDLFcts.h"
#include "fileops/frmFileOperations.h"
#include "platform/IniDocument.h"
#include "platform/Trash.h"
#include "tests/TestFiles.h"

#include <QComboBox>
#include <QGroupBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>
#include <utility>

using namespace qb;

using qbtest::writeFile;

namespace {

} // namespace

// Drives TformFileOp through its own widgets and public fields. A typical test writes source
// files, builds a form with dialog(), calls btOKClick() directly, and then checks the disk, the
// settings file and what the hooks recorded. Message boxes and questions never open: the hooks
// append them to m_errors and m_questions, and questions are answered with m_answer. init() resets
// those three members before each test function and data row. The temporary folder and its
// settings.ini last for the whole run, so tests use their own subfolders, and recent destinations
// saved by one test can be present in the next.
class tst_frmFileOperations : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Filled by the showError hook, which captures this. After an OK, an empty list means that no
    // check refused the operation.
    QStringList m_errors;
    // Appended by the process-wide questionDialog hook, in the order asked; its size tells whether
    // the operation had to ask at all.
    QList<TOperationQuestion> m_questions;
    // The hook reads this when a question comes up, so a test that wants a refusal must set it
    // before btOKClick().
    TDlgMessModalResult m_answer = dmmrOK;

    // Drags `urls` over the item list and drops them; answers whether the list took them as a copy.
    static bool dropOnList(TformFileOp &form, const QList<QUrl> &urls)
    {
        // Both events keep a bare pointer to this object, so it has to outlive the two sendEvent
        // calls.
        QMimeData data;
        data.setUrls(urls);
        // An item view receives drag and drop events through its viewport, so the position is in
        // viewport coordinates and the events are sent there.
        const QPoint at = form.VT->viewport()->rect().center();
        // Move is offered beside copy, so the final check on the drop action has something to tell
        // apart.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.VT->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.VT->viewport(), &drop);
        // An accepted drop is not enough: the action must also have ended as a copy, which leaves
        // the dragged files where they are.
        const bool copied = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
        return enter.isAccepted() && copied;
    }

    // Builds a shown form, owned by the caller. The kind, target, settings path and items are all
    // in place before show(), because showing reads the settings and fills the widgets from them.
    // Whatever a test changes on the returned form can therefore only affect later steps, such as
    // OK or closing.
    std::unique_ptr<TformFileOp> dialog(TOperationBetweenFrames kind, const QStringList &paths, const QString &target)
    {
        auto form = std::make_unique<TformFileOp>();
        form->showError = [this](const QString &text) { m_errors << text; };
        form->OperationType = kind;
        form->PIDLTarget = target;
        form->IniFilePath = m_tmp.path() + "/settings.ini";
        // The last argument is false with a plain path; pidlItemsAndTargetRunTheOperation passes
        // true with a PIDL.
        for (const QString &p : paths)
            form->ListFOParams(form->AddFOToList(), p, false);
        form->show();
        return form;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The desktop trash standard puts the home trash under this folder, so trashed test files
        // stay inside the temporary folder and out of the user's own Trash.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path() + "/data"));
        // An empty handler, so a finished operation shows no desktop notification during the run.
        TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
        // The accessor returns a reference to a shared handler, so this assignment holds for every
        // form in the process. It records the question first and then returns m_answer as it is at
        // that moment.
        TfrmFileOpProgr::questionDialog() = [this](QWidget *, const TOperationQuestion &q) {
            m_questions << q;
            return TQuestionAnswer{m_answer, {}};
        };
    }

    // Qt Test calls this before each test function and each data row. Without it, an error or a
    // Cancel answer left by one row would make the next one fail.
    void init()
    {
        m_errors.clear();
        m_questions.clear();
        m_answer = dmmrOK;
    }

    // The destination is remembered, and saved before the work starts (a save after a large
    // copy would wait for the copy's data to reach the disk).
    void okRunsTheCopyAndRemembersTheDestination()
    {
        writeFile(m_tmp.path() + "/s/a.txt", "a");
        writeFile(m_tmp.path() + "/s/b.txt", "b");
        QDir().mkpath(m_tmp.path() + "/d");
        // The items are passed as b before a, so the list handed over is not in name order.
        auto form = dialog(opCopy, {m_tmp.path() + "/s/b.txt", m_tmp.path() + "/s/a.txt"}, m_tmp.path() + "/d");
        QCOMPARE(form->BEdDestination->currentText(), m_tmp.path() + "/d");
        QVERIFY(form->rbCopy->isChecked());
        QString savedAtLaunch;
        // Called from within btOKClick(). It opens the file afresh, so it sees what has reached
        // the settings file at launch, not what the form holds in memory.
        form->OnFrmFileOpLaunched = [&](TformFileOp *) {
            savedAtLaunch = IniDocument(m_tmp.path() + "/settings.ini").readString("RecentDest", "Rec1");
        };
        // Returns after the operation has ended, which is why the checks below look at the disk
        // without waiting.
        form->btOKClick();
        QCOMPARE(savedAtLaunch, m_tmp.path() + "/d");
        QVERIFY(m_errors.isEmpty());
        QVERIFY(form->lastOperation()->EveryOpAreDone);
        QVERIFY(QFile::exists(m_tmp.path() + "/d/a.txt") && QFile::exists(m_tmp.path() + "/d/b.txt"));
        // The newest destination comes first: index 0 here is Rec1 in the file. value(0) gives an
        // empty string on an empty list, so a lost entry fails the comparison instead of crashing.
        QCOMPARE(form->recentDestinations().value(0), m_tmp.path() + "/d");
        QCOMPARE(IniDocument(m_tmp.path() + "/settings.ini").readString("RecentDest", "Rec1"), m_tmp.path() + "/d");
    }

    // An OK that changes no setting (the same destination again) leaves the settings file as it
    // was: no save, whose flush to the disk the work would wait for; a new destination is saved.
    void okWithNothingNewLeavesTheSettingsFile()
    {
        writeFile(m_tmp.path() + "/same/s/a.txt", "a");
        const QString ini = m_tmp.path() + "/same/settings.ini";
        // Comparing contents would miss a save that writes the same text again. The inode shows
        // it, because a save puts a new file in place of the old one. 0 stands for a file that
        // does not exist.
        const auto inodeOf = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(ini).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        QList<ino_t> inodes;
        // Three passes with d1, d1, d2: the first creates the file, the second must keep its
        // inode, the third must change it.
        for (const QString &dest : {QStringLiteral("/d1"), QStringLiteral("/d1"), QStringLiteral("/d2")}) {
            QDir().mkpath(m_tmp.path() + "/same" + dest);
            auto form = dialog(opCopy, {m_tmp.path() + "/same/s/a.txt"}, m_tmp.path() + "/same" + dest);
            // Set after dialog() has shown the form, so loading used the shared settings.ini while
            // OK and closing save to this test's own file.
            form->IniFilePath = ini;
            form->btOKClick();
            QVERIFY(m_errors.isEmpty());
            form.reset(); // closing saves nothing new either
            inodes << inodeOf();
            // Checked in every pass, so an unchanged inode in the second cannot hide a missing
            // Rec1 entry.
            QCOMPARE(IniDocument(ini).readString("RecentDest", "Rec1"), m_tmp.path() + "/same" + dest);
        }
        QVERIFY(inodes.at(0) != 0);
        QCOMPARE(inodes.at(1), inodes.at(0));
        QVERIFY(inodes.at(2) != inodes.at(1));
    }

    void okRefusesWhatItCannotDo_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("currentDirectory");
        QTest::addColumn<bool>("itemExists");
        QTest::addColumn<QString>("error");
        QTest::newRow("no destination") << int(opCopy) << "" << "" << true << "The destination path has not been specified";
        // "sub" needs a folder to be resolved against, and the current directory is empty, so
        // there is no full path to build.
        QTest::newRow("relative without a source folder") << int(opCopy) << "sub" << "" << true
            << "The source path of the item is ambiguous\nTo avoid errors, please set the full destination path.";
        // The destination is complete here, so the check on the destination passes and the missing
        // item is what stops the operation.
        QTest::newRow("nothing allowed") << int(opLink) << "/tmp" << "" << false << "There is no file to handle in this operation";
    }

    void okRefusesWhatItCannotDo()
    {
        QFETCH(int, kind);
        QFETCH(QString, destination);
        QFETCH(QString, currentDirectory);
        QFETCH(bool, itemExists);
        // none.txt is never written, so that row lists a path that is not on disk.
        const QString item = m_tmp.path() + (itemExists ? "/r/item.txt" : "/r/none.txt");
        if (itemExists)
            writeFile(item, "x");
        // The target is left empty, so the destination under test comes from setEditText() alone.
        auto form = dialog(TOperationBetweenFrames(kind), {item}, {});
        form->CurrentDirectory = currentDirectory;
        form->BEdDestination->setEditText(destination);
        form->btOKClick();
        QFETCH(QString, error);
        // Compares the whole list: exactly one message must appear, so a failed check also has to
        // stop the checks after it.
        QCOMPARE(m_errors, QStringList{error});
        // No operation object exists until OK gets past its checks.
        QVERIFY(!form->lastOperation());
        QVERIFY(form->isVisible()); // left open for a correction
    }

    // Walks one form from permanent deletion to the Trash and back. The radio buttons write
    // OperationType, and the warning and the destination box follow the kind.
    void deletionKindsAndTheWarning()
    {
        writeFile(m_tmp.path() + "/k/gone.txt", "x");
        auto form = dialog(opKill, {m_tmp.path() + "/k/gone.txt"}, {});
        QVERIFY(form->rbDeletion->isChecked() && form->rbDefinitely->isChecked());
        QVERIFY(form->lblWarning->isVisible());
        QVERIFY(!form->pnlWarning->findChild<QLabel *>("imgWarning")->pixmap().isNull());
        QVERIFY(!form->BEdDestination->isEnabled());
        // setChecked() emits the toggle signal just as a click does, so the form updates the kind
        // and the warning at once.
        form->rbToRecycleBin->setChecked(true);
        QCOMPARE(form->OperationType, opRecycle);
        QVERIFY(!form->lblWarning->isVisible());
        // Back to permanent deletion before OK; otherwise the file would go to the Trash and the
        // run would not exercise opKill.
        form->rbDefinitely->setChecked(true);
        // Earlier tests may have left entries in the shared settings.ini, so the list is compared
        // with this snapshot and not with an empty one.
        const QStringList recentBefore = form->recentDestinations();
        form->btOKClick();
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!QFile::exists(m_tmp.path() + "/k/gone.txt"));
        QCOMPARE(form->recentDestinations(), recentBefore); // deletions have no destination to remember
    }

    // The target is the Recycle Bin's "::{...}" name, the same text threadTakesPIDLs gets from
    // GetRecycleBinPIDL(). By the time the dialog is shown, the requested move has become
    // opRecycle and the deletion buttons are set to match.
    void trashAsTargetMeansRecycle()
    {
        writeFile(m_tmp.path() + "/t/x.txt", "x");
        auto form = dialog(opMoveRename, {m_tmp.path() + "/t/x.txt"}, "::{645FF040-5081-101B-9F08-00AA002F954E}");
        QCOMPARE(form->OperationType, opRecycle);
        QVERIFY(form->rbDeletion->isChecked() && form->rbToRecycleBin->isChecked());
    }

    // Items listed from the Trash go with their records, permanently or "to the Trash" alike.
    void trashItemsAreDeletedWithTheirRecords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("delete permanently") << int(opKill);
        QTest::newRow("delete to the Trash") << int(opRecycle);
    }

    void trashItemsAreDeletedWithTheirRecords()
    {
        QFETCH(int, kind);
        // The kind's number in the folder name keeps the two rows' source files apart.
        const QString file = m_tmp.path() + "/tr" + QString::number(kind) + "/x.txt";
        writeFile(file, "x");
        QString trashed;
        QCOMPARE(Trash::moveToTrash(file, &trashed), S_OK);
        TrashEntry entry;
        // The entry has to be read while the item is still in the Trash, since the path of its
        // record is needed after both are gone.
        QVERIFY(Trash::entryOf(trashed, entry));
        auto form = dialog(TOperationBetweenFrames(kind), {trashed}, QString());
        form->btOKClick();
        QVERIFY(m_errors.isEmpty());
        // Neither kind asks for confirmation, even though the item cannot be restored afterwards.
        QVERIFY(m_questions.isEmpty());
        QVERIFY(!QFileInfo::exists(trashed));
        QVERIFY(!QFileInfo::exists(entry.infoPath()));
    }

    // The namespace hands the items and the target over as PIDLs; they become the paths the
    // engine uses, and the list shows each item's name and icon.
    void pidlItemsAndTargetRunTheOperation()
    {
        const QString item = m_tmp.path() + "/p/one.txt";
        writeFile(item, "1");
        QDir().mkpath(m_tmp.path() + "/pd");
        // Built by hand because dialog() passes plain paths; the hook and the settings path must
        // be set here just as it does.
        TformFileOp form;
        form.showError = [this](const QString &text) { m_errors << text; };
        form.IniFilePath = m_tmp.path() + "/settings.ini";
        form.OperationType = opCopy;
        form.setPIDLTarget(TryPathToPIDL(m_tmp.path() + "/pd"));
        form.ListFOParams(form.AddFOToList(), TryPathToPIDL(item), true);
        form.show();
        // The PIDL has been turned back into the plain path, while the display name is the file
        // name alone.
        QCOMPARE(form.GetFO(0).FOFilePath, item);
        QCOMPARE(form.GetFO(0).FODisplayName, QString("one.txt"));
        QCOMPARE(form.BEdDestination->currentText(), m_tmp.path() + "/pd");
        QVERIFY(!form.VT->topLevelItem(0)->icon(0).isNull());
        form.btOKClick();
        QVERIFY(m_errors.isEmpty());
        QVERIFY(form.lastOperation()->EveryOpAreDone);
        QVERIFY(QFile::exists(m_tmp.path() + "/pd/one.txt"));
    }

    // Exercises the setters only; the operation is never started.
    void threadTakesPIDLs()
    {
        const QString item = m_tmp.path() + "/q/two.txt";
        writeFile(item, "2");
        TtrdFileOperations op(true, false);
        // Three cases in one call: the file has a path and goes to ListPaths, the bin has none and
        // keeps its "::{...}" text in ListFullPIDLs, and the default-constructed PIDL lands in
        // neither list.
        op.setItemPIDLs({TryPathToPIDL(item), GetRecycleBinPIDL(), PIDL()});
        op.setDestPathPIDL(TryPathToPIDL(m_tmp.path()));
        QCOMPARE(op.ListPaths, QStringList{item});
        QCOMPARE(op.ListFullPIDLs, QStringList{"::{645FF040-5081-101B-9F08-00AA002F954E}"});
        QCOMPARE(op.DestPath, m_tmp.path());
        QCOMPARE(op.DestPathPIDL, m_tmp.path());
    }

    // The details roll in and out as the settings say, and the state is kept.
    void detailsPanelFollowsTheSetting()
    {
        // A file of its own, so the details setting does not reach the other tests through
        // settings.ini.
        const QString ini = m_tmp.path() + "/details.ini";
        {
            // The inner scope ends this document before the form opens the same file.
            IniDocument doc(ini);
            doc.writeBool("FileOp", "DetailsVisible", false);
            doc.save();
        }
        TformFileOp form;
        form.IniFilePath = ini;
        form.show();
        QVERIFY(!form.ShowDetails);
        QCOMPARE(form.RollPanel1->RollState(), rsCollapsed);
        QVERIFY(!form.gbDetails->isVisible());
        // click() runs the handler at once, and the panel is already expanded when it returns, so
        // there is no animation to wait for.
        form.RollPanel1->PanelButton()->click();
        QCOMPARE(form.RollPanel1->RollState(), rsExpanded);
        QVERIFY(form.ShowDetails && form.gbDetails->isVisible());
        // Closing by reject() also stores the panel state. The read below defaults to false, so
        // true must have come from the file.
        form.reject();
        QVERIFY(IniDocument(ini).readBool("FileOp", "DetailsVisible", false));
    }

    // The target handed on is the part of the destination that exists; the typed destination
    // stays what the operation makes and fills, after asking.
    void targetIsTheNearestExistingFolder_data()
    {
        // "@" in the typed text and the current directory is replaced by the row's own folder n,
        // whose name is not known until it is created.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("currentDirectory");
        QTest::addColumn<QString>("target");      // relative to the test's folder n/
        QTest::addColumn<QString>("destination"); // where the copy lands, relative to n/
        QTest::newRow("existing folder") << "@/have" << "" << "have" << "have";
        // Climbs from have/x/y past have/x to have, the first folder that exists; the copy still
        // lands in have/x/y.
        QTest::newRow("two levels missing") << "@/have/x/y" << "" << "have" << "have/x/y";
        QTest::newRow("relative, missing") << "new/deep" << "@/have" << "have" << "have/new/deep";
        // Joined to the current directory this is have/../gone/../have/z, which cleans up to
        // have/z. "gone" never exists, so looking folders up before cleaning the path would go
        // wrong.
        QTest::newRow("dots resolved first") << "../gone/../have/z" << "@/have" << "have" << "have/z";
        // The slash must not count as a level: have/made is missing, so the target is have.
        QTest::newRow("trailing slash") << "@/have/made/" << "" << "have" << "have/made";
    }

    void targetIsTheNearestExistingFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, currentDirectory);
        QFETCH(QString, target);
        QFETCH(QString, destination);
        // Qt replaces the XXXXXX with a unique ending, so each row starts with an empty folder and
        // a folder made by one row cannot exist for the next. It is declared before the form and
        // so removed after it.
        QTemporaryDir root(m_tmp.path() + "/nXXXXXX");
        const QString n = root.path();
        writeFile(n + "/src.txt", "s");
        QDir().mkpath(n + "/have");
        auto form = dialog(opCopy, {n + "/src.txt"}, n);
        form->CurrentDirectory = currentDirectory.replace("@", n);
        form->BEdDestination->setEditText(typed.replace("@", n));
        form->btOKClick();
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(form->PIDLTarget, n + "/" + target);
        // Target and destination differ exactly when something has to be made. "have" and "have"
        // ask nothing; "have" and "have/x/y" ask once, although two levels are missing.
        const bool missing = target != destination;
        QCOMPARE(m_questions.size(), missing ? 1 : 0);
        if (missing)
            QVERIFY(m_questions.first().text.contains(n + "/" + destination));
        QVERIFY(QFile::exists(n + "/" + destination + "/src.txt"));
    }

    // Refusing to make the missing folder ends the operation with nothing made.
    void missingDestinationRefused()
    {
        QTemporaryDir root(m_tmp.path() + "/nXXXXXX");
        const QString n = root.path();
        writeFile(n + "/src.txt", "s");
        writeFile(n + "/file.txt", "f");
        // The hook now answers the offer to make the folder with a refusal.
        m_answer = dmmrCancel;
        auto form = dialog(opCopy, {n + "/src.txt"}, n);
        // The climb meets "under", which is missing, then file.txt, which exists but is a file,
        // and stops at n.
        form->BEdDestination->setEditText(n + "/file.txt/under");
        form->btOKClick();
        QCOMPARE(form->PIDLTarget, n); // a file on the way is no folder
        QCOMPARE(m_questions.size(), 1);
        // The flag is true after a refusal too: it says that the operation has ended, not that
        // anything was copied.
        QVERIFY(form->lastOperation()->EveryOpAreDone);
        QVERIFY(QFileInfo(n + "/file.txt").isFile());
    }

    // Pins the ends of the climb: an absolute path stops at "/", which always exists, while a
    // relative path with no folder to start from gives an empty string.
    void nearestExistingFolderEndsAtTheRoot()
    {
        QCOMPARE(NearestExistingFolder("/"), QString("/"));
        QCOMPARE(NearestExistingFolder("/no-such-top-folder-qb/a/b"), QString("/"));
        QCOMPARE(NearestExistingFolder("relative/path"), QString());
    }

    // Waiting for the operation sleeps until its end signal: the GUI thread spends almost no CPU
    // while the worker is held up.
    void waitingForTheOperationSpendsNoCpu()
    {
        writeFile(m_tmp.path() + "/w/a.txt", "a");
        QDir().mkpath(m_tmp.path() + "/wd");
        auto form = dialog(opCopy, {m_tmp.path() + "/w/a.txt"}, m_tmp.path() + "/wd");
        // The destination's completion lists its folders once, on the GUI thread's side too:
        // that is the dialog's showing, not the waiting measured here.
        QTest::qWait(1500);
        // The progress hook is attached at launch because lastOperation() is null before that.
        form->OnFrmFileOpLaunched = [](TformFileOp *f) {
            // "held" lives inside the lambda. std::exchange returns false on the first call, which
            // sleeps 600 ms, and true from then on, so the work is held up once and not at every
            // progress report.
            f->lastOperation()->onPublished = [held = false](const TOperationProgress &) mutable {
                if (!std::exchange(held, true))
                    QThread::msleep(600);
            };
        };
        // This clock counts the calling thread alone, so the worker's CPU time stays out. The
        // result is in milliseconds: 1 s and 250000000 ns give 1250.
        auto cpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        };
        QElapsedTimer wall;
        wall.start();
        const qint64 before = cpu();
        form->btOKClick();
        const qint64 spent = cpu() - before;
        // Shows that btOKClick() really waited through the held-up work; without this, a low CPU
        // figure would prove nothing.
        QVERIFY(wall.elapsed() >= 600);
        // A loop that polled without sleeping would use about as much CPU as the 600 ms it waits.
        // The limit of 200 leaves room for the dialog's own work.
        QVERIFY2(spent < 200, qPrintable(QString("the GUI thread spent %1 ms of CPU").arg(spent)));
        QVERIFY(form->lastOperation()->EveryOpAreDone);
        QVERIFY(QFile::exists(m_tmp.path() + "/wd/a.txt"));
    }

    // The settings file, the engine choice and, when no settings were loaded yet, the GUI font
    // come from the program's settings.
    void settingsComeFromTheProgramSettings()
    {
        const QString savedPath = qb::IniFilePath, savedFont = GUIFont;
        const int savedSize = GUIFontSize;
        const bool savedEngine = qb::UseSystemForFileOperationsForVistaUp;
        // A failed QVERIFY returns from the function at once; the guard still puts the globals
        // back for the tests that follow.
        auto restore = qScopeGuard([&] {
            qb::IniFilePath = savedPath;
            GUIFont = savedFont;
            GUIFontSize = savedSize;
            qb::UseSystemForFileOperationsForVistaUp = savedEngine;
        });
        const QString ini = m_tmp.path() + "/program.ini";
        // The family is the one already in use, so the size 23 is what shows that the file was
        // read.
        writeFile(ini, "[General]\nGUIFontUseSystem=0\nGUIFont=" + QApplication::font().family().toUtf8()
                           + "\nGUIFontSize=23\n");
        qb::IniFilePath = ini;
        qb::UseSystemForFileOperationsForVistaUp = true;
        // A size of 0 is what makes the form load the font settings when it is shown.
        GUIFontSize = 0; // not loaded in this process (the operation role)
        TformFileOp form;
        // Checked before show(): the constructor has already taken the path and the engine choice
        // from the globals, so both must be set before the form is built.
        QCOMPARE(form.IniFilePath, ini);
        QVERIFY(form.UseSystemForFileOperationsForVistaUp);
        form.show();
        QCOMPARE(GUIFontSize, 23);
        QCOMPARE(form.font().pointSize(), 23);
        QCOMPARE(form.VT->font().pointSize(), 23);
    }

    void focusFollowsTheKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("focused");
        QTest::newRow("copy") << int(opCopy) << "BEdDestination";
        QTest::newRow("move") << int(opMoveRename) << "BEdDestination";
        // The kind decides where the first key press lands: on OK for the Trash, on Cancel for
        // permanent deletion, and in the destination box when a destination is needed.
        QTest::newRow("recycle") << int(opRecycle) << "btOK";
        QTest::newRow("delete permanently") << int(opKill) << "btCancel";
    }

    void focusFollowsTheKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, focused);
        writeFile(m_tmp.path() + "/f/a.txt", "a");
        auto form = dialog(TOperationBetweenFrames(kind), {m_tmp.path() + "/f/a.txt"}, m_tmp.path());
        // focusWidget() names the child that holds the focus within the form even while the window
        // is not active, so no activation is needed.
        QWidget *w = form->focusWidget();
        QVERIFY(w);
        // An editable combo box can report its inner line edit as the focused widget; it is mapped
        // back to the combo so that the object name matches the row.
        if (w == static_cast<QWidget *>(form->BEdDestination->lineEdit()))
            w = form->BEdDestination;
        QCOMPARE(w->objectName(), focused);
    }

    // Header and rows follow the list's font; a row always fits a small icon.
    void listRowsAndHeaderFitTheFont_data()
    {
        QTest::addColumn<int>("pointSize");
        // 0 leaves the global font settings as they are.
        QTest::newRow("default font") << 0;
        QTest::newRow("large GUI font") << 28;
    }

    void listRowsAndHeaderFitTheFont()
    {
        QFETCH(int, pointSize);
        const QString savedFont = GUIFont;
        const int savedSize = GUIFontSize;
        if (pointSize > 0) {
            GUIFont = QApplication::font().family();
            GUIFontSize = pointSize;
        }
        writeFile(m_tmp.path() + "/h/a.txt", "a");
        auto form = dialog(opCopy, {m_tmp.path() + "/h/a.txt"}, m_tmp.path());
        // The form took its font while being shown, so the globals can go back now, before a
        // failing check could leave the function with the large font still set.
        GUIFont = savedFont;
        GUIFontSize = savedSize;
        if (pointSize > 0)
            QCOMPARE(form->VT->font().pointSize(), pointSize);
        // The sample has an accented capital and characters that reach below the baseline, so the
        // height covers both extremes of the font.
        const int text = QFontMetrics(form->VT->font()).size(Qt::TextSingleLine, QString::fromUtf8("\u00C9{_j")).height();
        QCOMPARE(form->VT->header()->height(), text + 2);
        const int row = form->VT->visualItemRect(form->VT->topLevelItem(0)).height();
        // The larger of the two needs wins. With a text height of 15 and a 16-pixel icon, max(19,
        // 18) gives 19.
        QCOMPARE(row, qMax(text + 4, GetSmallSystemImageList().Height() + 2));
        // With the large font the row must exceed what the icon needs, which proves that the text
        // set its height.
        if (pointSize > 0)
            QVERIFY(row > GetSmallSystemImageList().Height() + 2);
    }

    // Files dropped on the list join it once each; nothing is taken while the last listed item
    // is not on disk.
    void dropOnTheList_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("virtualAt"); // where a listed item not on disk is: "", "first", "last"
        QTest::addColumn<bool>("accepted");
        QTest::newRow("real items") << int(opCopy) << "" << true;
        QTest::newRow("last item virtual") << int(opCopy) << "last" << false;
        // A missing item blocks drops just when it is the last one listed, so the same item in
        // first place changes nothing.
        QTest::newRow("virtual item not last") << int(opCopy) << "first" << true;
        // opLink skips that condition, so even a missing last item does not block the drop.
        QTest::newRow("shortcuts take any item") << int(opLink) << "last" << true;
    }

    void dropOnTheList()
    {
        QFETCH(int, kind);
        QFETCH(QString, virtualAt);
        QFETCH(bool, accepted);
        const QString dir = m_tmp.path() + "/drop";
        writeFile(dir + "/b.txt", "b");
        writeFile(dir + "/c.txt", "c");
        QStringList listed{dir + "/b.txt"};
        if (virtualAt == "first")
            listed.prepend(dir + "/gone/missing.txt");
        else if (virtualAt == "last")
            listed.append(dir + "/gone/missing.txt");
        auto form = dialog(TOperationBetweenFrames(kind), listed, {});
        const int before = form->count();
        // Of the four URLs one row is added: c.txt is new, b.txt is already listed, "./c.txt" is
        // c.txt again once cleaned, and the https address is no local file.
        const QList<QUrl> urls{QUrl::fromLocalFile(dir + "/c.txt"), QUrl::fromLocalFile(dir + "/b.txt"),
                               QUrl::fromLocalFile(dir + "/./c.txt"), QUrl("https://example.org/d.txt")};
        QCOMPARE(dropOnList(*form, urls), accepted);
        QCOMPARE(form->count(), before + (accepted ? 1 : 0));
        if (accepted)
            QVERIFY(form->VT->findItems("c.txt", Qt::MatchExactly).size() == 1);
        // With no local file among the URLs the drop is refused in every row, including those that
        // accepted the first one.
        QVERIFY(!dropOnList(*form, {QUrl("https://example.org/only-remote.txt")}));
    }

    // A listed link shows its icon with the link emblem on the lower-left quarter; the rest of
    // the picture is the plain item's.
    void itemIconsCarryTheirOverlay()
    {
        const QString dir = m_tmp.path() + "/ov";
        writeFile(dir + "/plain.txt", "p");
        QVERIFY(QFile::link(dir + "/plain.txt", dir + "/link.txt"));
        auto form = dialog(opCopy, {dir + "/plain.txt", dir + "/link.txt"}, m_tmp.path());
        // Gives a null image unless exactly one row has the name, so a missing or doubled row
        // fails the checks below. Both icons are converted to the same pixel format to make the
        // images comparable.
        auto iconOf = [&form](const QString &name) {
            const QList<QTreeWidgetItem *> rows = form->VT->findItems(name, Qt::MatchExactly);
            // A view without an icon size of its own reports an invalid one; 16 by 16 is used
            // then.
            const QSize size = form->VT->iconSize().isValid() ? form->VT->iconSize() : QSize(16, 16);
            return rows.size() == 1 ? rows.first()->icon(0).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32)
                                    : QImage();
        };
        const QImage plain = iconOf("plain.txt");
        const QImage link = iconOf("link.txt");
        QVERIFY(!plain.isNull() && link.size() == plain.size());
        const int w = plain.width(), h = plain.height();
        // For a 16 by 16 icon this is the square from (8,0) to (15,7), and lowerLeft the one from
        // (0,8) to (7,15). Odd sizes leave the middle line to upperRight's width and out of
        // lowerLeft.
        const QRect upperRight(w / 2, 0, w - w / 2, h / 2);
        const QRect lowerLeft(0, h - h / 2, w / 2, h / 2);
        QCOMPARE(link.copy(upperRight), plain.copy(upperRight));
        QVERIFY(link.copy(lowerLeft) != plain.copy(lowerLeft));
        QVERIFY(!form->bbRemoveSelected->icon().isNull()); // the remove button is a picture
        QVERIFY(form->bbRemoveSelected->text().isEmpty());
    }

    // The item list paints its rows in the skin's roles: plain, selected, and the focused row,
    // taken again when the skin changes while the dialog is open.
    void listTakesTheSkinColours_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("Default") << "Default";
        QTest::newRow("Dark") << "Dark";
    }

    void listTakesTheSkinColours()
    {
        QFETCH(QString, skin);
        const QString dir = m_tmp.path() + "/sk";
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(dir + "/" + name, "x");
        // Starting from Default makes the Dark row a real change under an open dialog.
        QVERIFY(SkinManager().SetSkin("Default"));
        auto form = dialog(opCopy, {dir + "/a.txt", dir + "/b.txt", dir + "/c.txt"}, m_tmp.path());
        QVERIFY(SkinManager().SetSkin(skin)); // changed while the dialog is open
        const auto restore = qScopeGuard([] { SkinManager().SetSkin("Default"); });
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        // Keyboard focus needs an active window, and without focus the focused row's colour could
        // not be checked.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTreeWidget *vt = form->VT;
        vt->setFocus();
        QTRY_VERIFY(vt->hasFocus());
        vt->topLevelItem(1)->setSelected(true);
        // The Select flag adds row 2 to the selection without clearing row 1. Row 0 stays plain,
        // row 1 is selected, and row 2 is selected and current.
        vt->setCurrentItem(vt->topLevelItem(2), 0, QItemSelectionModel::Select);
        // One picture taken after all the state is set, so the three rows are compared from the
        // same painting.
        const QImage shot = vt->viewport()->grab().toImage();
        // A point of the name column past its short text.
        auto colourOfRow = [&](int row) {
            const QRect r = vt->visualItemRect(vt->topLevelItem(row));
            return shot.pixelColor(vt->columnViewportPosition(0) + vt->columnWidth(0) - 4, r.center().y());
        };
        const QColor back = GetSkinRoleQColor(1), selBack = GetSkinRoleQColor(3), focusBack = GetSkinRoleQColor(5);
        // If the skin gave both roles the same colour, the checks on rows 0 and 1 could not tell a
        // selected row from a plain one.
        QVERIFY(back != selBack);
        QCOMPARE(colourOfRow(0).rgb(), back.rgb());
        QCOMPARE(colourOfRow(1).rgb(), selBack.rgb());
        QCOMPARE(colourOfRow(2).rgb(), focusBack.rgb());
        QCOMPARE(form->TextColor, GetSkinRoleQColor(0));
        QCOMPARE(vt->palette().color(QPalette::Text), GetSkinRoleQColor(0));
        if (skin == QLatin1String("Dark"))
            QCOMPARE(vt->header()->palette().color(QPalette::ButtonText), GetSkinRoleQColor(0));
    }

    // The remove button follows the selection, and click() does nothing on a disabled button, so
    // its state is checked first. Removing index 0 moves 2.txt down to that index.
    void removeSelectedItems()
    {
        writeFile(m_tmp.path() + "/u/1.txt", "1");
        writeFile(m_tmp.path() + "/u/2.txt", "2");
        auto form = dialog(opCopy, {m_tmp.path() + "/u/1.txt", m_tmp.path() + "/u/2.txt"}, m_tmp.path());
        QVERIFY(!form->bbRemoveSelected->isEnabled());
        form->VT->topLevelItem(0)->setSelected(true);
        QVERIFY(form->bbRemoveSelected->isEnabled());
        form->bbRemoveSelected->click();
        QCOMPARE(form->count(), 1);
        QCOMPARE(form->GetFO(0).FOFilePath, m_tmp.path() + "/u/2.txt");
    }
};

// Supplies main() with a QApplication and runs the private slots. The .moc include below is needed
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_frmFileOperations)
#include "tst_frmFileOperations.moc"
