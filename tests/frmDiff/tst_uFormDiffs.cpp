// SPDX-License-Identifier: GPL-3.0-or-later
// The compare window: the command line, the settings sections, the report, the requests of the
// folder compare, and the progress window of a folder comparison.
#include "common/QuillbarrowSetting.h"
#include "frmDiff/DiffDirCompare.h"
#include "DropOn.h"
#include "ScriptedMessageBoxes.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/DialogRunner.h"
#include "frmDiff/frmComparisonProgress.h"
#include "frmDiff/frmDiffDir.h"
#include "frmDiff/frmDiffText.h"
#include "frmDiff/uFormDiffs.h"
#include "platform/IniDocument.h"
#include "tests/FullVolume.h"
#include "tests/OverflowChevron.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QWindow>
#include <QLineEdit>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QScopeGuard>
#include <optional>
#include <thread>

using namespace qb;

namespace {

// Writes a test file and returns its path, so that a caller can create a file and name it in one
// expression. An existing file is truncated, so calling it twice with one path leaves only the
// second content. A path that cannot be opened ends the whole run through qFatal, since the test
// asking for it has nothing to compare.
QString put(const QString &path, const QByteArray &bytes)
{
    // Makes the parent folders first: QFile::open does not create them, and the tests name nested
    // paths such as "sub/deeper/same.txt" directly. mkpath also succeeds when the folder is
    // already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// Shows the window and waits until it has acted on its command line.
bool showWindow(TFormDiffs &window)
{
    // The spy has to exist before show(), because the signal may come while show() is still
    // running and would then go unseen.
    QSignalSpy handled(&window, &TFormDiffs::commandLineHandled);
    window.show();
    // QSignalSpy::wait() only reports an emission that comes after it is called, so one already
    // counted is looked for first. Without the count check a signal sent inside show() would cost
    // the full 20 seconds and then fail.
    return handled.count() > 0 || handled.wait(20000);
}

} // namespace

// Drives real TFormDiffs windows through their public methods and named child widgets. Qt Test
// runs the slots in the order of declaration, with init() and cleanup() around each data row, and
// pairs a test with its rows by the "_data" suffix. The temporary folder, the settings file and
// the skin outlive a single test: tests therefore keep to their own subfolder, erase the settings
// section when they need defaults, and put the Default skin back when they look at colours.
class tst_uFormDiffs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void filesFromTheCommandLineAreComparedAndPatchable();
    void foldersFromTheCommandLine();
    void reportOnAFullVolumeSaysWhy_data();
    void reportOnAFullVolumeSaysWhy();
    void fileAndFolderOpenNothing();
    void answersComeOverTheShownWindow_data();
    void answersComeOverTheShownWindow();
    void folderOptionsDefaultOnAndAreSaved();
    void placementOffTheDesktopComesBack();
    void requestsStartOurOwnExecutable();
    void compareWithoutPathsIsRefused();
    void progressPauseAndCancel();
    void droppedFoldersAreCompared();
    void darkSkinKeepsDiffColoursReadable();
    void overflowButtonsShowInTheSkin_data();
    void overflowButtonsShowInTheSkin();
    void toolBarShowsImagesAboveCaptions_data();
    void toolBarShowsImagesAboveCaptions();
    void everyTextRowReadableInEveryShippedSkin_data();
    void everyTextRowReadableInEveryShippedSkin();
    void closingEmptiesTheFolderCompare_data();
    void closingEmptiesTheFolderCompare();
    void syncOfAWholeExpandedSelection_data();
    void syncOfAWholeExpandedSelection();

private:
    // Lives as long as the test object and is removed with it, along with the test files and the
    // configuration folders that initTestCase() points into it.
    QTemporaryDir m_dir;
    // Optional, so that init() can build a new one and cleanup() can destroy it: the recorded
    // messages and the chosen answer of one test never reach the next.
    std::optional<ScriptedMessageBoxes> m_boxes;
};

void tst_uFormDiffs::initTestCase()
{
    // The variables are set before the settings paths are reset and worked out again, so that the
    // paths taken from them lie in the temporary folder. In the opposite order the paths would
    // still follow the old environment.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_dir.filePath("run").toUtf8());
    QDir().mkpath(m_dir.filePath("run"));
    ResetSettingsPaths();
    InitSettingsPaths();
}

void tst_uFormDiffs::init()
{
    // emplace() also destroys a previous object if there is one, so the message list starts empty.
    // Several tests compare the entire list and depend on that.
    m_boxes.emplace();
}

void tst_uFormDiffs::cleanup()
{
    m_boxes.reset();
}

void tst_uFormDiffs::filesFromTheCommandLineAreComparedAndPatchable()
{
    const QByteArray a = "alpha\nbeta\ngamma\n", b = "alpha\nBETA2\ngamma\ndelta\n";
    const QString pa = put(m_dir.filePath("cl/a.txt"), a), pb = put(m_dir.filePath("cl/b.txt"), b);
    TFormDiffs window({"quillbarrow", "-QBDiff", pa, pb, "Dark"});
    QVERIFY(showWindow(window));
    QCOMPARE(window.DiffMode(), dmFiles);
    QVERIFY(window.FrameDiffTxt1()->hasResult());
    QCOMPARE(window.windowTitle(), QStringLiteral("a.txt <> b.txt"));
    const QString report = m_dir.filePath("cl/DiffReport.txt");
    // The report is judged by use and not by its wording: GNU patch must be able to apply it. The
    // checks up to here also count on a machine without patch, as the skip comes after them.
    QVERIFY(window.saveReport(report));
    const QString patch = QStandardPaths::findExecutable("patch");
    if (patch.isEmpty())
        QSKIP("GNU patch is not installed");
    // A fresh copy of A, handed to patch by name, so the file names written in the report do not
    // decide what is patched and a.txt stays untouched.
    const QString target = put(m_dir.filePath("cl/target.txt"), a);
    QProcess p;
    p.start(patch, {"-s", "-i", report, target});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QFile t(target);
    QVERIFY(t.open(QIODevice::ReadOnly));
    // Compared as bytes: A with the report applied has to be exactly B, line ends included.
    QCOMPARE(t.readAll(), b);
}

void tst_uFormDiffs::foldersFromTheCommandLine()
{
    const QString l = m_dir.filePath("fl/L"), r = m_dir.filePath("fl/R");
    put(l + "/x.txt", "1");
    put(r + "/x.txt", "22");
    TFormDiffs window({"quillbarrow", "-QBDiff", l + "/", r + "//"}); // as a shell completes them
    // Created before the window is shown, because the comparison is started by the command line
    // that showWindow() waits for.
    QSignalSpy done(window.FrameDiffDir1(), &TFrameDiffDir::comparisonFinished);
    QVERIFY(showWindow(window));
    QCOMPARE(window.DiffMode(), dmFolders);
    // A handled command line does not mean a finished comparison, so the end is awaited
    // separately, again looking first for a signal that has already come.
    QVERIFY(done.count() > 0 || done.wait(20000));
    QVERIFY(window.FrameDiffDir1()->result());
    // The title shows the bare folder names although the arguments ended in "/" and "//". A path
    // split at its last slash would give an empty name here.
    QCOMPARE(window.windowTitle(), QStringLiteral("L <> R"));
    // In folder mode the picker for files is off, the one for folders is on, and switching to the
    // mode already active is not offered.
    QVERIFY(!window.action("actSelectFileA")->isEnabled());
    QVERIFY(window.action("actSelectFolderA")->isEnabled());
    QVERIFY(!window.action("actSwitchToFolders")->isEnabled());
    const QString report = m_dir.filePath("fl/report.txt");
    QVERIFY(window.saveReport(report));
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The path in the report has a single slash before x.txt, so the trailing slashes of the
    // command line must not be carried into the paths below the folder.
    QVERIFY(f.readAll().contains("Files are different " + l.toUtf8() + "/x.txt and "));
}

void tst_uFormDiffs::reportOnAFullVolumeSaysWhy_data()
{
    QTest::addColumn<bool>("folders");
    QTest::newRow("text report") << false;
    QTest::newRow("folder report") << true;
}

// A report that cannot be written whole is told with the system's reason, and an older report
// of that name stays as it was.
void tst_uFormDiffs::reportOnAFullVolumeSaysWhy()
{
    QFETCH(bool, folders);
    // The row's name becomes part of the folder, with spaces replaced: "text report" gives
    // "full-text-report". Each row thus has its own files and its own mount point.
    const QString base = m_dir.filePath(QStringLiteral("full-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    const QString l = base + "/L", r = base + "/R";
    const QString a = put(l + "/x.txt", "alpha\nbeta\n"), b = put(r + "/x.txt", "alpha\ngamma\n");
    TFormDiffs window(folders ? QStringList{"quillbarrow", "-QBDiff", l, r}
                              : QStringList{"quillbarrow", "-QBDiff", a, b});
    // The spy is made for both rows but only awaited for folders; in the text row the comparison
    // is one of files and this signal is not expected.
    QSignalSpy done(window.FrameDiffDir1(), &TFrameDiffDir::comparisonFinished);
    QVERIFY(showWindow(window));
    if (folders)
        QVERIFY(done.count() > 0 || done.wait(20000));
    const QString full = base + "/full";
    // The volume is mounted over this path for the life of the object. Whatever is to be on it has
    // to be written after this line.
    qbtest::FullVolume volume(full);
    if (!volume.mounted())
        QSKIP("cannot mount a tmpfs here (needs root)");
    // The order matters: after mounting, or the file would lie underneath the volume, and before
    // fill(), or there would be no room left for it.
    const QString report = put(full + "/DiffReport.txt", "an older report\n");
    QVERIFY(volume.fill());
    QVERIFY(!window.saveReport(report));
    // The whole list is compared, so a second box or a different wording fails as well. The joined
    // messages are printed to show what was said instead.
    QVERIFY2(m_boxes->messages == QStringList{"The report cannot be written:\n" + qbtest::FullVolume::reason()},
             qPrintable(m_boxes->messages.join(u'|')));
    QFile kept(report);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("an older report\n"));
    // Apart from the filler and the older report nothing may be left, so a failed attempt has to
    // remove any partly written file it made under another name.
    QCOMPARE(qbtest::entriesOf(full), QStringList({".filler", "DiffReport.txt"}));
}

// A file paired with a folder cannot be compared. The command line still counts as handled, or
// showWindow() would time out, but no path is taken over, no comparison is made and no box
// appears.
void tst_uFormDiffs::fileAndFolderOpenNothing()
{
    const QString file = put(m_dir.filePath("mix/a.txt"), "x\n");
    TFormDiffs window({"quillbarrow", "-QBDiff", file, m_dir.filePath("mix")});
    QVERIFY(showWindow(window));
    QVERIFY(window.PathA().isEmpty());
    QVERIFY(window.PathB().isEmpty());
    QVERIFY(!window.FrameDiffTxt1()->hasResult());
    QVERIFY(m_boxes->messages.isEmpty());
}

// The files are written here because Qt Test calls this function before the first row runs. The
// folder row gives the second path a trailing slash, so the two differ as text and must still be
// recognised as one folder.
void tst_uFormDiffs::answersComeOverTheShownWindow_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("answer");
    const QString a = put(m_dir.filePath("eq/a.txt"), "same\n"), b = put(m_dir.filePath("eq/b.txt"), "same\n");
    QTest::newRow("no difference") << a << b << "There is no difference between the two files";
    QTest::newRow("one file twice") << a << a << "The two paths are identical";
    QTest::newRow("one folder twice") << m_dir.filePath("eq") << m_dir.filePath("eq") + "/" << "The two paths are identical";
}

// What the comparison of the command line answers comes once the window is on the screen, over
// it: never alone before the window, which then showed only after the box was closed.
void tst_uFormDiffs::answersComeOverTheShownWindow()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, answer);
    TFormDiffs window({"quillbarrow", "-QBDiff", a, b});
    QStringList seen;
    // Answers each modal dialog and notes three things about it at that moment: its text, whether
    // the window was on the screen, and whether the window was its parent. A dialog that is no
    // message box is noted by its object name, so an unexpected one shows up in the failure.
    ScopedModalDialogRunner boxes([&](QDialog &d) {
        const auto *box = qobject_cast<QMessageBox *>(&d);
        // windowHandle() is null until the native window has been created, so it is tested before
        // isExposed() is asked.
        const bool onScreen = window.windowHandle() && window.windowHandle()->isExposed();
        seen << (box ? box->text() : d.objectName()) + (onScreen ? "|shown" : "|not shown") +
                    (d.parentWidget() == &window ? "|over it" : "|alone");
        return int(QDialog::Accepted);
    });
    QVERIFY(showWindow(window));
    // Comparing with a list of one also proves that the answer is given exactly once.
    QCOMPARE(seen, QStringList{answer + "|shown|over it"});
}

void tst_uFormDiffs::folderOptionsDefaultOnAndAreSaved()
{
    IniDocument ini(IniFilePath);
    // Earlier windows in this run may have saved their options. Only with the section gone, and
    // the file saved before the window is built, do the built-in defaults show.
    ini.eraseSection("FolderComparison");
    QVERIFY(ini.save());
    {
        // This window lives in a block of its own, so it is closed and destroyed before the
        // settings file is read again below.
        TFormDiffs window;
        const FolderCompareOptions o = window.FrameDiffDir1()->options();
        QVERIFY(o.IgnoreNameCase && o.Recursive && o.IgnoreDate && o.IgnoreContent);
        QVERIFY(window.FrameDiffDir1()->ShowSimilar());
        window.FrameDiffDir1()->setIgnoreDate(false);
        window.FrameDiffDir1()->setShowSimilar(false);
        // Closing is the step that must write the options; the test calls nothing else to save
        // them.
        window.close();
    }
    const IniDocument saved(IniFilePath);
    // The fallback passed to readBool is the opposite of the expected value in each of these
    // checks. A missing key therefore fails the test and cannot pass as a saved one.
    QCOMPARE(saved.readBool("FolderComparison", "IgnoreDate", true), false);
    QCOMPARE(saved.readBool("FolderComparison", "ShowSimilar", true), false);
    QCOMPARE(saved.readBool("FolderComparison", "Recursive", false), true);
    QVERIFY(saved.valueExists("Comparison", "WinWidth"));
    // The other half of the round trip: a new window must start from what the first one saved.
    TFormDiffs again;
    QVERIFY(!again.FrameDiffDir1()->options().IgnoreDate);
    QVERIFY(!again.FrameDiffDir1()->ShowSimilar());
}

void tst_uFormDiffs::placementOffTheDesktopComesBack()
{
    IniDocument ini(IniFilePath);
    // Both coordinates are far outside any usual desktop, one on each side: left too small, top
    // too large. The size is an ordinary one.
    ini.writeInteger("Comparison", "WinLeft", -5000);
    ini.writeInteger("Comparison", "WinTop", 90000);
    ini.writeInteger("Comparison", "WinWidth", 400);
    ini.writeInteger("Comparison", "WinHeight", 300);
    QVERIFY(ini.save());
    TFormDiffs window;
    const QRect desk = QApplication::primaryScreen()->availableGeometry();
    QCOMPARE(window.geometry().left(), desk.left());
    // A top of 90000 is expected at the upper edge and not at the nearest, lower one. An
    // impossible position is thus replaced, not merely clamped.
    QCOMPARE(window.geometry().top(), desk.top());
    // The saved 400 holds only if the contents fit: with a least width of 520, for example, 520 is
    // expected.
    QCOMPARE(window.geometry().width(), std::max(400, window.minimumSizeHint().width())); // never below its least
}

void tst_uFormDiffs::requestsStartOurOwnExecutable()
{
    QStringList started;
    // processStarter() hands out a reference to the shared hook that starts processes. The
    // replacement only records the call and reports success, so the test launches nothing.
    TFormDiffs::processStarter() = [&](const QString &program, const QStringList &args, const QString &) {
        started << program + "|" + args.join("|");
        return true;
    };
    TFormDiffs window({"quillbarrow", "-QBDiff", "a", "b", "Dark"});
    // The test program is not the program's own executable: the request is refused plainly.
    window.StartFileCompare("/tmp/one", "/tmp/two");
    // last() is used because two requests are made in this test and each one's refusal is looked
    // at right after it.
    QCOMPARE(m_boxes->messages.last(), QStringLiteral("No handler for File Comparison of \n/tmp/one\n/tmp/two"));
    QVERIFY(started.isEmpty());
    window.ShowQuickView("/tmp/one");
    QCOMPARE(m_boxes->messages.last(), QStringLiteral("No handler for Quick View of \n/tmp/one"));
    // The hook is shared by all windows and the lambda refers to the local list, so it is emptied
    // before that list goes away.
    TFormDiffs::processStarter() = {};
}

void tst_uFormDiffs::compareWithoutPathsIsRefused()
{
    TFormDiffs window;
    window.Compare();
    // Neither files nor folders have been chosen, so Compare() must stop at this one message.
    QCOMPARE(m_boxes->messages, QStringList{"Please select 2 files or 2 folders or 2 images to compare."});
}

void tst_uFormDiffs::progressPauseAndCancel()
{
    TformComparisonProgress progress;
    // The control is shared by the progress window, which sets the pause and the abort, and the
    // compare thread, which reads them at its check points. Here the test itself plays the thread.
    auto control = std::make_shared<CompareControl>();
    progress.setThreadRunning(control);
    progress.showForRun();
    // Pause, then Cancel answered No: still paused.
    progress.togglePause();
    QVERIFY(control->paused());
    m_boxes->answer = "btnNo";
    // tryClose() returns false as long as a run is attached that has not ended, whatever the
    // answer was; the flags of the control tell the answers apart.
    QVERIFY(!progress.tryClose());
    QVERIFY(control->paused());
    QVERIFY(!control->aborted());
    // Cancel answered Yes while paused: aborted, but the run ends only once resumed.
    m_boxes->answer = "btnYes";
    QVERIFY(!progress.tryClose());
    QVERIFY(control->aborted());
    QVERIFY(control->paused());
    // Atomic because the worker writes it while this thread reads it.
    std::atomic<bool> passed{false};
    std::thread worker([&] {
        // checkPoint() has to hold the caller while the control is paused, even though the abort
        // has already been confirmed.
        control->checkPoint();
        passed = true;
    });
    // Gives the worker time to slip through if the pause did not hold it. A slow machine cannot
    // make this check fail wrongly, since a late worker has not passed either.
    QTest::qWait(50);
    QVERIFY(!passed);
    // Resuming must come before join(): the worker is released only by it, and join() would
    // otherwise never return.
    progress.togglePause();
    worker.join();
    QVERIFY(passed);
    // Cancel on a running comparison answered No: it goes on, unpaused.
    auto running = std::make_shared<CompareControl>();
    // A new control takes the place of the aborted one, so the pause and abort flags start clear
    // again.
    progress.setThreadRunning(running);
    m_boxes->answer = "btnNo";
    QVERIFY(!progress.tryClose());
    QVERIFY(!running->paused());
    QVERIFY(!running->aborted());
    // With the run reported as finished the window may close. The scripted answer is still No at
    // this point, so the success does not rest on a confirmation.
    progress.setThreadFinished(true);
    QVERIFY(progress.tryClose());
    // The switch sets its state without a question when set from the code.
    progress.SetIgnoreContent(false);
    QVERIFY(!progress.IgnoreContent());
    // The caption follows the state, so it is checked too and not only the value behind it.
    QCOMPARE(progress.findChild<QCheckBox *>("ToggleIgnoreContent")->text(), QStringLiteral("No"));
}

void tst_uFormDiffs::droppedFoldersAreCompared()
{
    const QString l = m_dir.filePath("drop/L"), r = m_dir.filePath("drop/R");
    put(l + "/x.txt", "1");
    put(r + "/x.txt", "1");
    TFormDiffs window({"quillbarrow"});
    QVERIFY(showWindow(window));
    // No paths were given on the command line, so folder mode is chosen by hand before anything is
    // dropped on the folder frame.
    window.SetDiffMode(dmFolders);
    TFrameDiffDir *frame = window.FrameDiffDir1();
    QVERIFY(dropOn(frame->findChild<QWidget *>("edPathA"), l));
    QVERIFY(dropOn(frame->findChild<QWidget *>("edPathB"), r));
    QSignalSpy done(frame, &TFrameDiffDir::comparisonFinished);
    window.Compare(); // the folders came through the frame, not through the window's pickers
    // Compare() refuses with a message when it has no paths, as compareWithoutPathsIsRefused()
    // shows. An empty list therefore proves that the dropped folders reached it.
    QVERIFY(m_boxes->messages.isEmpty());
    QVERIFY(done.count() > 0 || done.wait(20000));
    QVERIFY(frame->result());
    QCOMPARE(window.windowTitle(), QStringLiteral("L <> R"));
}

void tst_uFormDiffs::overflowButtonsShowInTheSkin_data()
{
    QTest::addColumn<bool>("folders");
    QTest::addColumn<QString>("skin");
    QTest::newRow("files, Default") << false << "Default";
    QTest::newRow("files, Dark") << false << "Dark";
    QTest::newRow("folders, Dark") << true << "Dark";
}

// A window too narrow for its tool bars shows their "»" in the skin's colours, standing out from
// the bar (the dark skin's chevron was dark grey on dark grey).
void tst_uFormDiffs::overflowButtonsShowInTheSkin()
{
    QFETCH(bool, folders);
    QFETCH(QString, skin);
    const QString l = m_dir.filePath("chevron/L"), r = m_dir.filePath("chevron/R");
    put(l + "/a.txt", "1\n");
    put(r + "/a.txt", "2\n");
    TFormDiffs window(folders ? QStringList {"quillbarrow", "-QBDiff", l, r, skin}
                              : QStringList {"quillbarrow", "-QBDiff", l + "/a.txt", r + "/a.txt", skin});
    // The skin belongs to the whole program, not to the window. The guard also puts it back when a
    // failed check leaves the function early.
    auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    QVERIFY(showWindow(window));
    window.resize(200, window.height());
    // The folder frame has a tool bar of its own, which is only on view in folder mode.
    const QStringList bars = folders ? QStringList {"tbDiffs", "tbDiffDir"} : QStringList {"tbDiffs"};
    for (const QString &name : bars) {
        auto *bar = window.findChild<QToolBar *>(name);
        QVERIFY2(bar, qPrintable(name));
        // Polled, because the tool bar lays itself out anew only when the resize has been
        // processed by the event loop.
        QTRY_VERIFY2(test::overflowButton(bar)->isVisible(), qPrintable(name));
        QTRY_VERIFY2(test::chevronStandsOut(bar) > 100,
                 qPrintable(name + QStringLiteral(": ") + QString::number(test::chevronStandsOut(bar))));
    }
}

void tst_uFormDiffs::toolBarShowsImagesAboveCaptions_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<double>("contrast"); // the least the image's pixels stand out from the bar
    QTest::newRow("Default") << "Default" << 3.0;
    QTest::newRow("Dark") << "Dark" << 3.0;
}

// Every command of the tool bar shows an image above its caption, standing out from the bar
// while the command can be used.
void tst_uFormDiffs::toolBarShowsImagesAboveCaptions()
{
    QFETCH(QString, skin);
    QFETCH(double, contrast);
    const QString l = m_dir.filePath("images/L"), r = m_dir.filePath("images/R");
    put(l + "/a.txt", "1\n");
    put(r + "/a.txt", "2\n");
    TFormDiffs window({"quillbarrow", "-QBDiff", l + "/a.txt", r + "/a.txt", skin});
    auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    QVERIFY(showWindow(window));
    // Wide enough for the tool bar to show its buttons, since one pushed into the overflow menu
    // would not be visible to grab.
    window.resize(1600, window.height());
    auto *bar = window.findChild<QToolBar *>("tbDiffs");
    QVERIFY(bar);
    // Pins the number of commands, so that one which drops out of the bar is noticed and not
    // simply passed over by the loop.
    QCOMPARE(bar->actions().size(), 12);
    for (QAction *action : bar->actions()) {
        // Checked before the skip below, so commands hidden or disabled at the moment need an
        // image too.
        QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
        if (!action->isVisible() || !action->isEnabled()) // the other mode's, or not usable now
            continue;
        QWidget *button = bar->widgetForAction(action);
        QTRY_VERIFY2(button && button->isVisible(), qPrintable(action->objectName()));
        const QImage shot = button->grab().toImage();
        // Counts how often each colour occurs in the picture of the button; the most frequent one
        // is taken as its background. With 900 pixels of one colour and 60 of another, the first
        // is chosen.
        QHash<QRgb, int> counts;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ++counts[shot.pixel(x, y)];
        // The starting value need not occur in the picture: value() gives 0 for a missing key, so
        // the first colour looked at replaces it.
        QRgb back = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(back))
                back = it.key();
        // The image's part: above the caption's line.
        const int imageBottom = shot.height() - button->fontMetrics().height() - 2;
        // Counts the pixels above the caption whose contrast with the background reaches the row's
        // minimum; each comparison adds 0 or 1. For a button 48 pixels high with a 16 pixel font,
        // rows 0 to 29 are looked at, so the caption's own letters cannot stand in for a missing
        // image.
        int standing = 0;
        for (int y = 0; y < imageBottom; ++y)
            for (int x = 0; x < shot.width(); ++x)
                standing += ContrastRatio(QColor(shot.pixel(x, y)), QColor(back)) >= contrast;
        // Asks for 20 such pixels, so a few stray ones, from a frame for instance, do not pass for
        // an image.
        QVERIFY2(standing >= 20, qPrintable(action->objectName() + ": " + QString::number(standing)));
    }
}

void tst_uFormDiffs::darkSkinKeepsDiffColoursReadable()
{
    const QString l = m_dir.filePath("dark/L"), r = m_dir.filePath("dark/R");
    put(l + "/changed.txt", "1");
    put(r + "/changed.txt", "22");
    put(l + "/same.txt", "s");
    put(r + "/same.txt", "s");
    for (const QString &side : {l, r}) { // identical also when dates are compared
        QFile f(side + "/same.txt");
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Both copies of same.txt get one fixed time, since they were written one after the other
        // and could otherwise differ in date. The file has to be open for setFileTime().
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime));
    }
    TFormDiffs window({"quillbarrow", "-QBDiff", l, r, "Dark"});
    auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    QSignalSpy done(window.FrameDiffDir1(), &TFrameDiffDir::comparisonFinished);
    QVERIFY(showWindow(window));
    QVERIFY(done.count() > 0 || done.wait(20000));
    QCOMPARE(SkinManager().CurrentSkinName(), QStringLiteral("Dark"));
    window.FrameDiffDir1()->setShowSimilar(true); // whatever an earlier run saved
    QTreeView *tree = window.FrameDiffDir1()->findChild<QTreeView *>("VTVDir2");
    QAbstractItemModel *model = tree->model();
    // A row's own colours, else the tree's (the skin's) colours.
    auto colours = [model, tree](const QString &text) {
        // Column 1 is searched for the name, from the first row on. If the name is not found the
        // index is invalid and the tree's own colours come back, which is why the first check
        // below compares with the exact colour expected.
        const QModelIndex name = model->match(model->index(0, 1), Qt::DisplayRole, text).value(0);
        const QVariant bg = model->data(name, Qt::BackgroundRole), fg = model->data(name, Qt::ForegroundRole);
        return std::pair{bg.isValid() ? bg.value<QBrush>().color() : tree->palette().color(QPalette::Base),
                         fg.isValid() ? fg.value<QBrush>().color() : tree->palette().color(QPalette::Text)};
    };
    // Lightness runs from 0 to 255. Text of 220 on a background of 30 is 190 apart and passes; two
    // middle greys do not.
    auto readable = [](const std::pair<QColor, QColor> &c) {
        return std::abs(c.first.lightness() - c.second.lightness()) > 100;
    };
    const auto changed = colours("changed.txt"), same = colours("same.txt");
    // The row's own colour for a modified item must hold in the dark skin as well, so its text has
    // to be readable on it.
    QCOMPARE(changed.first, window.FrameDiffDir1()->ColorModified());
    QVERIFY(readable(changed));
    QVERIFY(same.first.lightness() < 100); // the skin's dark background
    QVERIFY(readable(same));
}

void tst_uFormDiffs::everyTextRowReadableInEveryShippedSkin_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("Default") << "Default";
    QTest::newRow("Dark") << "Dark";
}

// Each row kind of the text compare, as painted: its text must stand out from its background.
// With QB_SCREENSHOT_DIR set, the window is also saved there as a picture to look at.
void tst_uFormDiffs::everyTextRowReadableInEveryShippedSkin()
{
    QFETCH(QString, skin);
    const QString pa = put(m_dir.filePath("rows/a.txt"), "same line\nold text here\ngone line\nkept line\n");
    const QString pb = put(m_dir.filePath("rows/b.txt"), "same line\nnew text there\nkept line\nadded line\n");
    TFormDiffs window({"quillbarrow", "-QBDiff", pa, pb, skin});
    auto restore = qScopeGuard([] { SkinManager().SetSkin(QStringLiteral("Default")); });
    window.resize(900, 400);
    QVERIFY(showWindow(window));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.FrameDiffTxt1()->hasResult());
    const QString shots = qEnvironmentVariable("QB_SCREENSHOT_DIR");
    // Rows: 0 match, 1 modification, 2 deletion, 3 match, 4 addition. After the comparison the
    // first change (row 1) is focused and selected; then nothing is.
    for (const bool selection : {true, false}) {
        // In the second round the current index is cleared along with the selection, since a view
        // may still paint a focused row differently when nothing is selected.
        if (!selection) {
            for (const char *name : {"VT1", "VT2"}) {
                auto *view = window.FrameDiffTxt1()->findChild<QAbstractItemView *>(name);
                view->clearSelection();
                view->setCurrentIndex({});
            }
        }
        QTest::qWait(50);
        if (!shots.isEmpty())
            window.grab().save(shots + "/compare-" + skin + (selection ? "-focused" : "") + ".png");
        for (const char *name : {"VT1", "VT2", "VT1Index", "VT2Index"}) {
            auto *view = window.FrameDiffTxt1()->findChild<QAbstractItemView *>(name);
            // Only the two text views carry the selection that is checked; the "Index" views are
            // measured for contrast alone.
            if (!QByteArray(name).endsWith("Index"))
                QCOMPARE(view->selectionModel()->isRowSelected(1, {}), selection);
            const QImage image = view->viewport()->grab().toImage();
            for (int row = 0; row < 5; ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                // Row 4, for example, has no text in VT1, as the added line exists only in B;
                // there is no contrast to measure there.
                if (index.data().toString().isEmpty())
                    continue; // the side without a line
                // Cut down to the picture, because a row can reach beyond the viewport and pixels
                // outside the image have no colour.
                const QRect rect = view->visualRect(index).intersected(image.rect());
                // The background is the colour at the row's right end; the text is the pixel
                // that differs most from it.
                const QColor background = image.pixelColor(rect.right() - 2, rect.center().y());
                // Takes the greatest lightness distance found in the first 200 pixels of the row.
                // On a background of 40, pixels of 60 and 230 give 190: soft letter edges do not
                // lower the result, while text close to its background stays under 100.
                int contrast = 0;
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    for (int x = rect.left(); x < std::min(rect.right(), rect.left() + 200); ++x)
                        contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - background.lightness()));
                QVERIFY2(contrast > 100, qPrintable(QString("%1 row %2 (%3)%4: contrast %5 on %6")
                                                        .arg(name).arg(row).arg(index.data().toString())
                                                        .arg(selection && row == 1 ? " selected" : "")
                                                        .arg(contrast).arg(background.name())));
            }
        }
    }
}

// The three states in which a window can be closed; each must leave the folder frame equally
// empty.
void tst_uFormDiffs::closingEmptiesTheFolderCompare_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("after the comparison") << "finished";
    QTest::newRow("comparison still running") << "running";
    QTest::newRow("paused with an abort confirmed") << "paused";
}

void tst_uFormDiffs::closingEmptiesTheFolderCompare()
{
    QFETCH(QString, run);
    const QString l = m_dir.filePath("close/L"), r = m_dir.filePath("close/R");
    // Spreads 200 pairs of differing files over 20 folders, ten in each: number 57 becomes
    // "/d17/f57.txt". That gives the comparison some work, so that it can be met while running.
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("/d%1/f%2.txt").arg(i % 20).arg(i);
        put(l + name, "left");
        put(r + name, "right");
    }
    TFormDiffs window({"quillbarrow"});
    QVERIFY(showWindow(window));
    window.SetDiffMode(dmFolders);
    TFrameDiffDir *frame = window.FrameDiffDir1();
    QSignalSpy done(frame, &TFrameDiffDir::comparisonFinished);
    window.SetPathA(l);
    window.SetPathB(r);
    window.Compare();
    if (run == "finished") {
        QVERIFY(done.count() > 0 || done.wait(20000));
        QVERIFY(frame->result());
    } else if (run == "paused") {
        // A confirmed abort leaves a paused run waiting for its resumption: closing must not.
        frame->progressWindow()->togglePause();
        m_boxes->answer = "btnYes";
        // The confirmed abort does not end the run, because the paused thread is still held. This
        // is the state window.close() has to cope with.
        QVERIFY(!frame->progressWindow()->tryClose());
    }
    // Makes sure that the row has really reached its state; otherwise closing would be tested on a
    // finished run by mistake.
    QCOMPARE(frame->isComparing(), run != "finished");
    QVERIFY(window.close());
    // Checked right after close(), without waiting: the run must be over when close() returns, not
    // some time later.
    QVERIFY(!frame->isComparing());
    QVERIFY(!frame->result());
    QVERIFY(frame->Folder1().isEmpty() && frame->Folder2().isEmpty());
    // The edit fields, both trees and the count label are checked separately from the paths and
    // the result, since widgets could keep showing the old folders after the data is gone.
    for (const char *edit : {"edPathA", "edPathB"})
        QVERIFY(frame->findChild<QLineEdit *>(edit)->text().isEmpty());
    for (const char *tree : {"VTVDir", "VTVDir2"})
        QCOMPARE(frame->findChild<QTreeView *>(tree)->model()->rowCount(), 0);
    QVERIFY(frame->findChild<QLabel *>("stbLblTotalItems")->text().isEmpty());
    QTest::qWait(50); // whatever the stopped thread had queued brings nothing back
    QVERIFY(!frame->result());
    QCOMPARE(frame->findChild<QTreeView *>("VTVDir")->model()->rowCount(), 0);
}

void tst_uFormDiffs::syncOfAWholeExpandedSelection_data()
{
    // The rows select the same items by two routes, the select-all key and a range from the first
    // row to the last, because a tree can build the two selections differently.
    QTest::addColumn<bool>("selectAll");
    QTest::newRow("Ctrl+A") << true;
    QTest::newRow("Home, Shift+End") << false;
}

// Every row of the expanded trees selected, marked for copy from left to right and synchronised:
// the identical folders among the rows must not take back the marks of what differs inside them,
// so the next comparison finds nothing left to copy.
void tst_uFormDiffs::syncOfAWholeExpandedSelection()
{
    QFETCH(bool, selectAll);
    const QString base = m_dir.filePath(QStringLiteral("sync-%1").arg(QTest::currentDataTag()).replace(u' ', u'_'));
    const QString l = base + "/L", r = base + "/R";
    // An identical file on each of three levels makes sure that every folder common to both sides
    // holds something that needs no copying beside what does.
    for (const QString &side : {l, r}) {
        put(side + "/same.txt", "same");
        put(side + "/sub/same.txt", "same");
        put(side + "/sub/deeper/same.txt", "same");
    }
    put(l + "/diff.txt", "left side");
    put(r + "/diff.txt", "right");
    put(l + "/onlyleft.txt", "l");
    put(l + "/sub/diff.txt", "left side");
    put(r + "/sub/diff.txt", "right");
    put(l + "/sub/new.txt", "n");
    put(l + "/sub/deeper/new2.txt", "n2");
    put(l + "/newdir/a/b.txt", "b");
    IniDocument ini(IniFilePath); // the default options: dates ignored, identical items shown
    ini.eraseSection("FolderComparison");
    QVERIFY(ini.save());
    TFormDiffs window({"quillbarrow", "-QBDiff", l, r});
    TFrameDiffDir *frame = window.FrameDiffDir1();
    QSignalSpy done(frame, &TFrameDiffDir::comparisonFinished);
    QVERIFY(showWindow(window));
    QVERIFY(done.count() > 0 || done.wait(20000));
    // The six are onlyleft.txt, sub/new.txt, sub/deeper/new2.txt, newdir, newdir/a and
    // newdir/a/b.txt: folders that exist on one side only are counted like files. The two modified
    // ones are diff.txt and sub/diff.txt.
    QCOMPARE(frame->findChild<QLabel *>("stbLblDel")->text(), QStringLiteral(" Left only: 6"));
    QCOMPARE(frame->findChild<QLabel *>("stbLblMod")->text(), QStringLiteral(" Modified: 2"));

    auto *tree = frame->findChild<QTreeView *>("VTVDir2");
    // Rows inside closed folders would not be selected, so the tree is opened fully first.
    tree->expandAll();
    tree->setFocus();
    if (selectAll) {
        QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
    } else {
        QTest::keyClick(tree, Qt::Key_Home);
        QTest::keyClick(tree, Qt::Key_End, Qt::ShiftModifier);
    }
    // Six items on the left only, two modified, and five that are the same: three files named
    // same.txt and the folders sub and sub/deeper. Both ways of selecting must reach all 13.
    QCOMPARE(tree->selectionModel()->selectedRows().size(), 13);
    frame->action(otCopyLTR)->trigger();
    frame->findChild<QAction *>("actSynchronize")->trigger();
    TfrmDiffOps *ops = frame->syncDialog();
    QVERIFY(ops);
    QTRY_VERIFY(ops->isVisible());
    // The dialog must arrive with this box ticked already, as a result of the marks set on the
    // rows.
    QVERIFY(ops->findChild<QCheckBox *>("chkCpLTR")->isChecked());
    // The two modified files exist on the right and will be overwritten; without this each could
    // bring up a question.
    ops->findChild<QCheckBox *>("chkConfirmOverwrites")->setChecked(false);
    // Forgets the first comparison, so that what is awaited after the click is the one following
    // the synchronisation.
    done.clear();
    ops->findChild<QPushButton *>("btnOK")->click();
    QVERIFY(done.wait(30000)); // after the groups, the frame compares again
    // All three counts at zero mean that both sides are equal. A mark taken back by a folder such
    // as sub would leave its new.txt on the left only, or its diff.txt modified.
    QCOMPARE(frame->findChild<QLabel *>("stbLblDel")->text(), QStringLiteral(" Left only: 0"));
    QCOMPARE(frame->findChild<QLabel *>("stbLblMod")->text(), QStringLiteral(" Modified: 0"));
    QCOMPARE(frame->findChild<QLabel *>("stbLblAdd")->text(), QStringLiteral(" Right only: 0"));
}

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_uFormDiffs)
#include "tst_uFormDiffs.moc"
