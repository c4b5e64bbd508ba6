// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog on a real settings file: every page's settings through the file and back,
// OK without a change leaving the file's bytes as they were, Apply storing only the pages shown
// in their order, the font rule and its restart, what acts at once, the forced view modes, the
// file-colour and editor rules, the viewer's page alone, and the preferences preparation.
#include "app/QBOptionsUnit.h"
#include "app/QBOptionsWidgets.h"

#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace qb;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to a caller. The tests compare these raw bytes rather than parsed values, which also
// catches keys that were added, dropped or written in another order.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a row of the round-trip table does to the dialog, and checks after the file is read back.
struct RoundTrip {
    // Label of the test row, shown by QTest when the row fails and usable to run that row alone.
    const char *name;
    // Selected before the change is made, because Apply stores nothing from a page that was not
    // shown.
    int page;
    // Must leave btnApply enabled, which the test checks straight after calling it.
    std::function<void(TQBOptions &)> change;
    // Takes no dialog on purpose: it runs when the dialog is gone and the file has been loaded
    // again, so it can look only at the global settings.
    std::function<bool()> check;
};

} // namespace

// The settings, the skin, the language and a pending restart are state of the whole process,
// shared by all tests here. No test may rely on what an earlier one left behind; init() builds the
// starting state again before each test function and each data row.
class tst_QBOptionsUnit : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QStringList m_messages; // message boxes shown, in order
    // Read by the runner of fontRule() when a box opens, not when the runner is made, so a test
    // can change the answer between two presses of OK.
    int m_answer = QMessageBox::Ok;

    // A settings file as the program writes it, with a few values that are not defaults.
    void writeSettings()
    {
        // Set again on each call because a test may have pointed the global path somewhere else,
        // as aFailedSaveIsReported() does.
        IniFilePath = m_tmp.filePath("Quillbarrow.ini");
        QFile::remove(IniFilePath);
        QFile seed(IniFilePath);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // The three forced view modes cover three kinds of entry: a proper one, one whose mode is
        // no number, and one without a bar. ForcedViewModeCnt has to match the number of entries
        // written. UserColor=1 with ImmersiveSkin=0 makes the user colours the stored choice,
        // which colourSourceChangeRethemes() starts from.
        seed.write("[General]\nRunOnce=1\nGUIFontUseSystem=1\nLanguageID=1033\nLastTheme=Default\n"
                   "[Colors]\nUserColor=1\nImmersiveSkin=0\nColorBackground=-16777211\n"
                   "[QuickView]\nForcedViewModeCnt=3\nForcedViewMode_0=*.zz|2\nForcedViewMode_1=*.aa|x\n"
                   "ForcedViewMode_2=nobar\n"
                   "[Editors]\nDefault=/usr/bin/vi\n1=*.txt|/bin/cat %1\n");
        seed.close();
        // The seed is written by hand and holds few keys. Loading and saving it once turns it into
        // the form SaveSettings() writes, without which a later save would differ from it even
        // with no setting changed. The second load puts the globals in step with that final file.
        QVERIFY(LoadSettings(IniFilePath));
        QVERIFY(SaveSettings(IniFilePath));
        QVERIFY(LoadSettings(IniFilePath));
    }

    static void prepare(TQBOptions &dlg)
    {
        // The position in this list is the index the tests pass to the display mode boxes: 2 is
        // Icons, 3 is List and 5 is Thumb Flow. The viewer modes work the same way, so the stored
        // rule "*.zz|2" is shown as Hexa. The tests that use this call it before show().
        dlg.ListDispLeft = dlg.ListDispRight = {"Details", "Large Report", "Icons", "List", "Thumbnails", "Thumb Flow"};
        dlg.SelectedDisplayModeLeft = "Details";
        dlg.SelectedDisplayModeRight = "List";
        dlg.ListViewerModes = {"Text", "Binary", "Hexa"};
    }

    static void showAllPages(TQBOptions &dlg)
    {
        // Visiting every page matters for the test of an unchanged OK: a page that was never shown
        // is not stored, so a fault in filling it and reading it back would stay unseen.
        dlg.show();
        for (int i = 0; i < OptionsPageCount; ++i)
            dlg.SelectPage(i);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Sends lookups of the user's configuration folder into the temporary directory, so the
        // tests neither read nor change the real one. forcedViewModesPage() puts its zathurarc
        // below this same folder.
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath("config").toUtf8());
    }

    void init()
    {
        writeSettings();
        m_messages.clear();
        m_answer = QMessageBox::Ok;
        // A restart request outlives the test that made it. restartStartsANewProcessAfterTheExit()
        // begins by expecting that none is pending.
        CancelPendingRestart();
        SkinManager().SetSkin("Default");
    }

    void okWithoutChangeLeavesTheFileAlone()
    {
        const QByteArray before = fileBytes(IniFilePath);
        // Notes any modal dialog that turns up while the pages are shown or OK is pressed. The
        // list must still be empty at the end, so an unexpected question or error box fails the
        // test.
        ScopedModalDialogRunner runner([this](QDialog &d) {
            m_messages << d.objectName();
            return 0;
        });
        TQBOptions dlg;
        prepare(dlg);
        showAllPages(dlg);
        QVERIFY(!dlg.btnApply->isEnabled()); // filling the pages is no change
        QCOMPARE(pressDialogButton(dlg, "btnOK"), int(QDialog::Accepted));
        QCOMPARE(fileBytes(IniFilePath), before);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!dlg.tvPages->isHidden());
    }

    void pagesRoundTripThroughTheFile_data()
    {
        // The column carries just an index; the entry with its functions stays in the static table
        // of roundTrips(), which the test function looks up again by the same index.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(roundTrips().size()); ++i)
            QTest::newRow(roundTrips()[size_t(i)].name) << i;
    }

    void pagesRoundTripThroughTheFile()
    {
        QFETCH(int, row);
        const RoundTrip &trip = roundTrips()[size_t(row)];
        {
            // The inner block destroys the dialog before the file is read, so nothing the dialog
            // does while closing can come after the reload and hide a value missing from the file.
            TQBOptions dlg;
            prepare(dlg);
            dlg.show();
            dlg.SelectPage(trip.page);
            trip.change(dlg);
            // Shows that the dialog noticed the change. The row that clears lvForcedModes directly
            // goes round the page's own buttons, and therefore enables Apply itself.
            QVERIFY(dlg.btnApply->isEnabled());
            QCOMPARE(pressDialogButton(dlg, "btnOK"), int(QDialog::Accepted));
        }
        // Another value in memory, then the file read back.
        LoadSettings(m_tmp.filePath("none.ini"));
        QVERIFY(LoadSettings(IniFilePath));
        QVERIFY(trip.check());
    }

    static const std::vector<RoundTrip> &roundTrips()
    {
        // Many checks also look at a neighbouring value that must not move. Choosing index 5 on
        // the left gives StyleLV1 0 plus ThumbFlowLV1Visible, since thumb flow is a flag beside
        // the style and not a sixth style, while the right side keeps List, 3. The default editor
        // is typed with blanks around it and comes back trimmed as EditFiles[0], ahead of the mask
        // rules.
        static const std::vector<RoundTrip> trips = {
            {"run once off", tiDisplay, [](TQBOptions &d) { d.chkRunOnce->setChecked(false); }, [] { return !RunOnce; }},
            {"update weekly", tiDisplay, [](TQBOptions &d) { d.cbUpdateFrequency->setCurrentIndex(1); },
             [] { return AutoUpdateFrequency == 1; }},
            {"tray on close", tiDisplay, [](TQBOptions &d) { d.chkSysTrayClose->setChecked(true); },
             [] { return PutInSysTrayOnClose && !PutInSysTray; }},
            {"news off", tiDisplay, [](TQBOptions &d) { d.chkNewsRSS->setChecked(false); }, [] { return !GetNewsRSS; }},
            {"central toolbar off", tiDisplay, [](TQBOptions &d) { d.ChckCentralToolBar->setChecked(false); },
             [] { return !CentralToolBarVisible; }},
            {"grid lines", tiExploration, [](TQBOptions &d) { d.chkGridLines->setChecked(true); }, [] { return GridLine; }},
            {"columns", tiExploration,
             [](TQBOptions &d) {
                 // One box is switched on and another off; ShowColumnCreationDate is not touched
                 // here and must come back still off.
                 d.chkColAttributes->setChecked(true);
                 d.chkUnderlineFolders->setChecked(false);
             },
             [] { return ShowColumnAttributes && !UnderlineFolders && !ShowColumnCreationDate; }},
            {"left thumb flow", tiExploration, [](TQBOptions &d) { d.cbDisplayModeLeft->setCurrentIndex(5); },
             [] { return StyleLV1 == 0 && ThumbFlowLV1Visible && StyleLV2 == 3 && !ThumbFlowLV2Visible; }},
            {"right icons", tiExploration, [](TQBOptions &d) { d.cbDisplayModeRight->setCurrentIndex(2); },
             [] { return StyleLV2 == 2 && !ThumbFlowLV2Visible; }},
            {"user colour", tiColors, [](TQBOptions &d) { d.ColourPickers[2]->setColour(0x123456, true); },
             [] { return ColorSelection == 0x123456 && ColorBackground == clWindow && UserColor; }},
            {"system colours", tiColors, [](TQBOptions &d) { d.rbSystemColors->click(); },
             [] { return !UserColor && !ImmersiveSkin; }},
            {"immersive keeps user colours", tiColors, [](TQBOptions &d) { d.rbImmersiveColors->click(); },
             [] { return UserColor && ImmersiveSkin; }},
            {"odd lines, bold", tiColors,
             [](TQBOptions &d) {
                 d.chkOddLines->setChecked(false);
                 d.chkSelectedBold->setChecked(true);
             },
             [] { return !OddLine && SelectedBold; }},
            {"size format", tiFileColors, [](TQBOptions &d) { d.cbSizeFormat->setCurrentIndex(3); }, [] { return FormatSize == 3; }},
            {"hidden, sort", tiFileColors,
             [](TQBOptions &d) {
                 d.chkShowHidden->setChecked(true);
                 d.chkSortFolders->setChecked(true);
                 d.chkLogicalOrder->setChecked(false);
                 d.chkColorize->setChecked(false);
             },
             [] { return ShowHiddenSystem && SortFolders && !SortWithLogicalOrder && !CustomizeColors; }},
            {"default editor", tiFileEdition, [](TQBOptions &d) { d.edtDefaultEditor->setText("  /usr/bin/nano  "); },
             [] { return EditFiles.size() == 2 && EditFiles[0].AppForEdition == "/usr/bin/nano" &&
                         EditFiles[1] == TEditFile{"*.txt", "/bin/cat %1"}; }},
            {"thumbnail size", tiThumbs, [](TQBOptions &d) { d.tbThumbSize->setValue(150); },
             [] { return ThumbnailSize == 150; }},
            {"thumbnail order", tiThumbs, [](TQBOptions &d) { d.rbThumbsNever->setChecked(true); },
             [] { return IExtractPrior == 2; }},
            {"thumb in infotip", tiThumbs, [](TQBOptions &d) { d.chkThumbInInfotip->setChecked(false); },
             [] { return !ThumbnailInInfotip; }},
            {"external diff", tiDiff,
             [](TQBOptions &d) {
                 // The box is the opposite of the stored flag: checked means UseInternalDiffTool
                 // is false. The parameters are given as "%2 %1" so that a reordering or a
                 // replacement by the usual order would be noticed.
                 d.chkExternalDiff->setChecked(true);
                 d.edtExternalDiffTool->setText("/usr/bin/meld");
                 d.edtExternalDiffParams->setText("%2 %1");
                 d.cpColorMissing->setColour(0x010203, true);
             },
             [] { return !UseInternalDiffTool && PathOfExternalDiffTool == "/usr/bin/meld" &&
                         ParamsOfExternalDiffTool == "%2 %1" && ColorMissing == 0x010203; }},
            {"forced mode added", tiViewers,
             [](TQBOptions &d) {
                 // Both masks stay together in one entry, and index 2 becomes the "|2" behind
                 // them. The new entry comes last, after "*.zz|2", although sorting would put it
                 // before that one. Of the seeded entries, "*.aa|x" comes back as "*.aa|0" and
                 // "nobar" is gone.
                 d.edtForcedMasks->setText("*.log;*.out");
                 d.cbForcedMode->setCurrentIndex(2);
                 d.btnAddForcedMode->click();
             },
             [] { return ForcedViewModes == QStringList{"*.aa|0", "*.zz|2", "*.log;*.out|2"}; }},
            {"every forced mode removed", tiViewers, [](TQBOptions &d) { d.lvForcedModes->clear(); d.btnApply->setEnabled(true); },
             [] { return ForcedViewModes.has_value() ? ForcedViewModes->isEmpty() : true; }},
            {"pdf display mode", tiViewers, [](TQBOptions &d) { d.cbPdfDisplayMode->setCurrentIndex(5); },
             [] { return SumatraPDFDefaultDisplayMode == 5; }},
        };
        return trips;
    }

    void applyStoresOnlyShownPagesInOrder()
    {
        QStringList calls;
        // Starts as true, so the check further down can pass only if CallBackApplySettings ran and
        // found the file unchanged.
        bool savedBeforeCallbacks = true;
        const QByteArray before = fileBytes(IniFilePath);
        TQBOptions dlg;
        prepare(dlg);
        dlg.CallBackSwitchMenuToClassic = [&] { calls << "classic"; };
        dlg.CallBackSwitchMenuToRibbon = [&] { calls << "ribbon"; };
        dlg.CallBackApplySettings = [&] {
            calls << "apply";
            // Compares the file at the moment of the callback. The old bytes are expected here,
            // and the new value is expected in the file once Apply() has returned, so the save
            // comes after the callbacks. A callback that reads the file instead of the globals
            // would see old settings.
            savedBeforeCallbacks = fileBytes(IniFilePath) != before;
        };
        dlg.CallBackRefreshLists = [&] { calls << "refresh"; };
        dlg.show();
        dlg.chkClassicUI->setChecked(true);
        // A page never shown: its controls say something else, nothing of it is stored.
        dlg.chkGridLines->setChecked(true);
        // Set without visiting the page; the value must stay at 100 in the file, not become 222.
        dlg.tbThumbSize->setValue(222);
        dlg.SelectPage(tiColors); // first visit after the change
        QVERIFY(dlg.btnApply->isEnabled());
        QVERIFY(dlg.Apply());
        // Just the callback of the chosen menu style runs, so "ribbon" is missing, and the menu is
        // switched before the settings are applied and the lists refreshed.
        QCOMPARE(calls, QStringList({"classic", "apply", "refresh"}));
        QVERIFY(!savedBeforeCallbacks);
        QVERIFY(!dlg.btnApply->isEnabled());
        QVERIFY(LoadSettings(IniFilePath));
        QVERIFY(ShowOldToolbars);
        QVERIFY(!GridLine);
        QCOMPARE(ThumbnailSize, 100);
    }

    void colourSourceChangeRethemes()
    {
        // Counts the notices of the one shared skin manager. The first Apply() has to give exactly
        // one, and the second none, because by then the dialog and the settings agree.
        QSignalSpy skinNotices(&SkinManager(), &TSpTBXSkinManager::skinChanged);
        TQBOptions dlg;
        prepare(dlg);
        dlg.show();
        dlg.SelectPage(tiColors);
        QVERIFY(dlg.rbUserColors->isChecked());
        QVERIFY(dlg.ColourPickers[0]->isEnabled());
        dlg.rbUserColors->click(); // the stored choice: no change
        QVERIFY(!dlg.btnApply->isEnabled());
        dlg.rbSystemColors->click();
        QVERIFY(dlg.btnApply->isEnabled());
        QVERIFY(!dlg.ColourPickers[0]->isEnabled());
        // The preview follows the radio button at once, before Apply: with the system colours
        // chosen it takes its background from the first system sample, and the user's own pickers
        // are disabled.
        QCOMPARE(dlg.ColourPreview->colours().background, dlg.SystemSamples[0]->qcolour());
        QVERIFY(dlg.Apply());
        QCOMPARE(skinNotices.count(), 1);
        QVERIFY(!UserColor);
        QVERIFY(dlg.Apply()); // nothing differs now
        QCOMPARE(skinNotices.count(), 1);
    }

    void fontRule()
    {
        // Presses the button named by m_answer in each message box. A dialog of another kind gets
        // no click and no entry in m_messages.
        ScopedModalDialogRunner runner([this](QDialog &d) {
            auto *box = qobject_cast<QMessageBox *>(&d);
            if (!box)
                return 0;
            m_messages << box->text();
            box->button(QMessageBox::StandardButton(m_answer))->click();
            return 0;
        });
        const QByteArray before = fileBytes(IniFilePath);
        int restarts = 0;
        QByteArray atRestart;
        {
            TQBOptions dlg;
            prepare(dlg);
            // Keeps the file as it is when the restart is asked for. The new font must already be
            // in it, because a newly started process knows nothing but what the file says. This is
            // the other way round from CallBackApplySettings, which runs before the save.
            dlg.CallBackRestartApplication = [&] {
                ++restarts;
                atRestart = fileBytes(IniFilePath);
            };
            dlg.show();
            // The stored settings use the system font, so this is the switch between system and
            // custom font that leads to the question.
            dlg.chkCustomFont->setChecked(true);
            QVERIFY(dlg.cbFont->isEnabled());
            dlg.cbFont->setEditText("DejaVu Serif");
            dlg.seFontSize->setValue(17);
            // A second change that has nothing to do with the font. It shows that Cancel drops
            // everything entered on the page, not the font alone.
            dlg.chkRunOnce->setChecked(false);
            // Cancel: nothing stored, the page shows the settings again, the dialog stays.
            m_answer = QMessageBox::Cancel;
            // The result 0 stands for a dialog that was not closed: neither Accepted nor Rejected
            // was reached.
            QCOMPARE(pressDialogButton(dlg, "btnOK"), 0);
            QVERIFY(dlg.isVisible());
            QCOMPARE(m_messages, QStringList{"To apply those changes, Quillbarrow needs a restart"});
            QCOMPARE(fileBytes(IniFilePath), before);
            QVERIFY(!dlg.chkCustomFont->isChecked());
            QVERIFY(dlg.chkRunOnce->isChecked());
            QVERIFY(RunOnce);
            QCOMPARE(restarts, 0);
            // OK: stored, saved, and then the restart.
            dlg.chkCustomFont->setChecked(true);
            // Cancel filled the page from the settings again, so the name and size entered before
            // are lost and have to be given a second time.
            dlg.cbFont->setEditText("DejaVu Serif");
            dlg.seFontSize->setValue(17);
            m_answer = QMessageBox::Ok;
            QCOMPARE(pressDialogButton(dlg, "btnOK"), int(QDialog::Accepted));
            QCOMPARE(restarts, 1);
            QVERIFY(atRestart.contains("GUIFont=DejaVu Serif"));
        }
        QVERIFY(LoadSettings(IniFilePath));
        QVERIFY(!GUIFontUseSystem);
        QCOMPARE(GUIFont, QString("DejaVu Serif"));
        QCOMPARE(GUIFontSize, 17);
        // A font change while the custom font stays on: no question.
        m_messages.clear();
        {
            // Builds on the custom font stored by the first half. The size goes from 17 to 12 and
            // is saved, but the choice between system and custom font stays the same, so no box
            // opens and the restart count remains 1.
            TQBOptions dlg;
            prepare(dlg);
            dlg.CallBackRestartApplication = [&] { ++restarts; };
            dlg.show();
            dlg.seFontSize->setValue(12);
            QCOMPARE(pressDialogButton(dlg, "btnOK"), int(QDialog::Accepted));
        }
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(restarts, 1);
        QVERIFY(LoadSettings(IniFilePath));
        QCOMPARE(GUIFontSize, 12);
    }

    void aFailedSaveIsReported()
    {
        ScopedModalDialogRunner runner([this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
            return 0;
        });
        TQBOptions dlg;
        prepare(dlg);
        dlg.show();
        // Changed only after the dialog is open, so the settings it shows are the good ones. The
        // folder does not exist and must not be created by the save, which is what makes writing
        // fail.
        IniFilePath = m_tmp.filePath("no-such-folder/Quillbarrow.ini");
        dlg.chkRunOnce->setChecked(false);
        // Apply() reports success even though the file could not be written; the failure reaches
        // the user through the message box alone.
        QVERIFY(dlg.Apply());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].startsWith("The settings could not be saved:\n"));
        QVERIFY(!RunOnce); // the new values stay in memory
        QVERIFY(!QFileInfo::exists(IniFilePath));
        IniFilePath = m_tmp.filePath("Quillbarrow.ini");
    }

    void restartStartsANewProcessAfterTheExit()
    {
        QStringList started;
        // Takes the place of the real process start, so that no second program is launched. It
        // returns true to report that the start worked.
        const auto recorder = [&](const QString &program, const QStringList &arguments) {
            started << program << arguments;
            return true;
        };
        // With no request pending the function returns false and does not call the starter; the
        // recorded list, compared later as a whole, would show it.
        QVERIFY(!RunPendingRestart(recorder));
        RequestRestartAfterExit();
        QVERIFY(RestartPending());
        QVERIFY(started.isEmpty()); // nothing starts while this process lives
        QVERIFY(RunPendingRestart(recorder));
        // The running program's own path is started, with -New as its single argument. The request
        // is used up by this, so a further call would start nothing.
        QCOMPARE(started, QStringList({QCoreApplication::applicationFilePath(), "-New"}));
        QVERIFY(!RestartPending());
        QCoreApplication::processEvents(); // the queued close of the windows
    }

    void forcedViewModesPage()
    {
        TQBOptions dlg;
        prepare(dlg);
        dlg.show();
        dlg.SelectPage(tiViewers);
        // Sorted, the mode name shown, a number that is none taken as 0, an entry without "|" skipped.
        QCOMPARE(dlg.lvForcedModes->topLevelItemCount(), 2);
        QCOMPARE(dlg.lvForcedModes->topLevelItem(0)->text(0), QString("*.aa"));
        QCOMPARE(dlg.lvForcedModes->topLevelItem(0)->text(1), QString("Text"));
        QCOMPARE(dlg.lvForcedModes->topLevelItem(1)->text(1), QString("Hexa"));
        QCOMPARE(dlg.cbForcedMode->currentIndex(), 0);
        // Blanks count as no mask: no row is added, and Apply stays disabled because nothing
        // changed.
        dlg.edtForcedMasks->setText("   ");
        dlg.btnAddForcedMode->click();
        QCOMPARE(dlg.lvForcedModes->topLevelItemCount(), 2);
        QVERIFY(!dlg.btnApply->isEnabled());
        // The hover editor changes a row's mode; a double click takes a selected row back to the edits.
        dlg.lvForcedModes->setCurrentItem(dlg.lvForcedModes->topLevelItem(1));
        const QRect row = dlg.lvForcedModes->visualItemRect(dlg.lvForcedModes->topLevelItem(1));
        QTest::mouseMove(dlg.lvForcedModes->viewport(), row.center());
        // Sent straight to the viewport, so the hover does not depend on the window system
        // delivering a mouse move. The editor may appear with a delay, hence the waiting check
        // after it.
        QMouseEvent move(QEvent::MouseMove, QPointF(row.center()), QPointF(dlg.lvForcedModes->viewport()->mapToGlobal(row.center())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.lvForcedModes->viewport(), &move);
        QTRY_VERIFY_WITH_TIMEOUT(dlg.ForcedModeEditor->isVisible(), 20000);
        QCOMPARE(dlg.cbRowMode->currentIndex(), 2);
        dlg.cbRowMode->setCurrentIndex(1);
        // QComboBox emits activated() when the user picks an entry, not when setCurrentIndex() is
        // called, so the tests emit it by hand wherever the dialog acts on a user's choice.
        Q_EMIT dlg.cbRowMode->activated(1);
        QCOMPARE(dlg.lvForcedModes->topLevelItem(1)->text(1), QString("Binary"));
        // The row leaves the list and its mask and mode go to the edit fields. It is not added
        // again in this test, which is why "*.aa|0" is the one rule left after Apply.
        Q_EMIT dlg.lvForcedModes->itemDoubleClicked(dlg.lvForcedModes->topLevelItem(1), 0);
        QCOMPARE(dlg.edtForcedMasks->text(), QString("*.zz"));
        QCOMPARE(dlg.cbForcedMode->currentIndex(), 1);
        QCOMPARE(dlg.lvForcedModes->topLevelItemCount(), 1);
        // The PDF viewer's display mode words.
        QFile rc(m_tmp.filePath("config/zathura/zathurarc"));
        // The QFile above holds just the path, so the folder can still be made afterwards, as long
        // as that happens before open(). The file starts empty; the line looked for at the end has
        // to come from the dialog.
        QVERIFY(QDir().mkpath(m_tmp.filePath("config/zathura")));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.close();
        dlg.cbPdfDisplayMode->setCurrentIndex(3);
        Q_EMIT dlg.cbPdfDisplayMode->activated(3);
        QCOMPARE(SumatraPDFDisplayModeText, QString("book view"));
        QVERIFY(dlg.Apply());
        QCOMPARE(ForcedViewModes, QStringList{"*.aa|0"});
        QVERIFY(fileBytes(rc.fileName()).contains("pages-per-row 2"));
    }

    void fileColorRulesActAtOnce()
    {
        // Set directly in the global list and before the dialog exists, so the page has one rule
        // to show when it is filled.
        FileColors = {TFileColor{"*.c", 0x0000FF}};
        {
            TQBOptions dlg;
            prepare(dlg);
            dlg.show();
            dlg.SelectPage(tiFileColors);
            QCOMPARE(dlg.lbFileColors->count(), 1);
            // A mask of blanks adds no rule, the same as on the page of the forced view modes.
            dlg.edtFileColorMask->setText("  ");
            dlg.btnAddFileColor->click();
            QCOMPARE(FileColors.size(), 1);
            dlg.edtFileColorMask->setText("*.h; *.hpp");
            dlg.cpFileColor->setColour(0x00FF00, true);
            dlg.btnAddFileColor->click();
            QCOMPARE(FileColors.size(), 2);
            // The mask text is kept as typed, including the blank after the semicolon. The rule is
            // in the global list without any Apply.
            QCOMPARE(FileColors[1], (TFileColor{"*.h; *.hpp", 0x00FF00}));
            QVERIFY(dlg.edtFileColorMask->text().isEmpty());
            QCOMPARE(dlg.lbFileColors->item(1)->foreground().color(), QColor(0, 255, 0));
            // The editor over the hovered row changes its colour at once, and removes it.
            const QRect row = dlg.lbFileColors->visualItemRect(dlg.lbFileColors->item(1));
            // The row's rectangle is taken from the list itself, so the event hits row 1 whatever
            // the font or row height. The editor must then show that row's colour and act on that
            // row.
            QMouseEvent move(QEvent::MouseMove, QPointF(row.center()),
                             QPointF(dlg.lbFileColors->viewport()->mapToGlobal(row.center())), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(dlg.lbFileColors->viewport(), &move);
            QVERIFY(dlg.FileColorEditor->isVisible());
            QCOMPARE(dlg.cpRuleColor->colour(), 0x00FF00);
            dlg.cpRuleColor->setColour(0x112233, true);
            QCOMPARE(FileColors[1].FileColor, 0x112233);
            dlg.btnDeleteRule->click();
            QCOMPARE(FileColors.size(), 1);
            QVERIFY(!dlg.FileColorEditor->isVisible());
            // Puts the deleted rule back, so that there are two again and the double click on row
            // 0 leaves one that can be told apart from it.
            dlg.edtFileColorMask->setText("*.h; *.hpp");
            dlg.cpFileColor->setColour(0x00FF00, true);
            dlg.btnAddFileColor->click();
            // Double click: back into the add controls, out of the rules.
            Q_EMIT dlg.lbFileColors->itemDoubleClicked(dlg.lbFileColors->item(0));
            QCOMPARE(dlg.edtFileColorMask->text(), QString("*.c"));
            QCOMPARE(dlg.cpFileColor->colour(), 0x0000FF);
            QCOMPARE(FileColors, QList<TFileColor>{(TFileColor{"*.h; *.hpp", 0x00FF00})});
            QCOMPARE(pressDialogButton(dlg, "btnCancel"), int(QDialog::Rejected));
        }
        // Cancel takes nothing back.
        QCOMPARE(FileColors.size(), 1);
    }

    void editorRules()
    {
        ScopedModalDialogRunner runner([this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
            return 0;
        });
        TQBOptions dlg;
        prepare(dlg);
        dlg.show();
        dlg.SelectPage(tiFileEdition);
        // EditFiles holds two entries at this point, but the first is the default editor, which
        // has a field of its own. The list shows the mask rules alone.
        QCOMPARE(dlg.lvEditors->topLevelItemCount(), 1);
        dlg.edtEditorMasks->setText("*.md");
        // The command is still empty, which gives the first message. The next try has both fields
        // filled but names a program that does not exist, which gives the second. Neither adds a
        // row.
        dlg.btnAddEditor->click();
        dlg.edtEditorCommand->setText("/no/such/editor %1");
        dlg.btnAddEditor->click();
        QCOMPARE(m_messages, QStringList({"Please fill both fields", "The application selected doesn't exist"}));
        QCOMPARE(dlg.lvEditors->topLevelItemCount(), 1);
        // Accepted although no file has this whole name: the check is for the program in front,
        // not for its arguments.
        dlg.edtEditorCommand->setText("/bin/sh -c %1");
        dlg.btnAddEditor->click();
        QCOMPARE(dlg.lvEditors->topLevelItemCount(), 2);
        QVERIFY(dlg.edtEditorMasks->text().isEmpty());
        dlg.lvEditors->setCurrentItem(dlg.lvEditors->topLevelItem(1));
        // The selection moves along with the row, so pressing the button repeatedly keeps moving
        // the same rule.
        dlg.btnEditorUp->click();
        QCOMPARE(dlg.lvEditors->topLevelItem(0)->text(0), QString("*.md"));
        QCOMPARE(dlg.lvEditors->currentItem(), dlg.lvEditors->topLevelItem(0));
        // After the move, row 1 is the "*.txt" rule. Deleting it leaves "*.md", which becomes the
        // current row.
        dlg.lvEditors->setCurrentItem(dlg.lvEditors->topLevelItem(1));
        dlg.btnEditorDelete->click();
        QCOMPARE(dlg.lvEditors->topLevelItemCount(), 1);
        QCOMPARE(dlg.lvEditors->currentItem(), dlg.lvEditors->topLevelItem(0));
        QVERIFY(dlg.Apply());
        QCOMPARE(EditFiles.size(), 2);
        // Index 1, since EditFiles[0] is the default editor even when a single mask rule is left.
        QCOMPARE(EditFiles[1], (TEditFile{"*.md", "/bin/sh -c %1"}));
    }

    void volumeCheckWarnsOnce()
    {
        ScopedModalDialogRunner runner([this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                m_messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
            return 0;
        });
        TQBOptions dlg;
        prepare(dlg);
        dlg.show();
        dlg.SelectPage(tiFileColors);
        // click() behaves like the user's press and emits clicked(), which setChecked() would not
        // do.
        dlg.chkAlternateNames->click();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].startsWith("/\n\nThis partition/volume/disk does not have short names (8.3)"));
        QVERIFY(dlg.chkAlternateNames->isChecked()); // the setting is kept as chosen
    }

    void themeAndLanguageActAtOnce()
    {
        const QString langDir = m_tmp.filePath("Lang");
        QVERIFY(QDir().mkpath(langDir));
        QFile lng(langDir + "/Francais.lng");
        QVERIFY(lng.open(QIODevice::WriteOnly));
        // The keys below [QBOptions] are the names of the page and the control whose text they
        // replace. Texts without a key here keep another source.
        lng.write("[Language]\nLangID=1036\nName=French\n[QBOptions]\ntiColors=Couleurs\nchkRunOnce=Une seule instance\n"
                  "[FrmViewer]\n00000005=Binaire\n");
        lng.close();
        {
            TQBOptions dlg;
            prepare(dlg);
            dlg.LanguageFolder = langDir;
            dlg.show();
            QCOMPARE(dlg.cbLanguage->count(), 2); // the file and the built-in English
            QCOMPARE(dlg.cbLanguage->currentText(), QString("English"));
            QCOMPARE(dlg.cbTheme->itemText(0), QString("Dark"));
            QCOMPARE(dlg.cbTheme->itemText(1), QString("Default"));
            // The entry is named after the file, Francais, and not after the Name=French inside
            // it.
            dlg.cbLanguage->setCurrentIndex(dlg.cbLanguage->findText("Francais"));
            Q_EMIT dlg.cbLanguage->activated(dlg.cbLanguage->currentIndex());
            QCOMPARE(TextCatalogue::instance().languageId(), 1036);
            QCOMPARE(dlg.tvPages->topLevelItem(tiColors)->text(0), QString("Couleurs"));
            QCOMPARE(dlg.chkRunOnce->text(), QString("Une seule instance"));
            // Translating a combo box means replacing its entries, which can lose the selection.
            // The chosen update frequency has to survive that.
            QCOMPARE(dlg.cbUpdateFrequency->currentIndex(), int(AutoUpdateFrequency));
            QCOMPARE(ListViewerModesFromLanguageFile(lng.fileName()).at(1), QString("Binaire"));
            QCOMPARE(ListViewerModesFromLanguageFile({}).size(), 10);
            // A language file written in Windows-1252 reads as its text, not as name bytes.
            QFile ansi(m_tmp.filePath("Deutsch-1252.lng"));
            QVERIFY(ansi.open(QIODevice::WriteOnly));
            // The byte E4 followed by "r" is not valid UTF-8, so the reader must notice this and
            // fall back to the other encoding. The escape ends by itself before the "r", which is
            // no hexadecimal digit.
            ansi.write("[FrmViewer]\n00000005=Bin\xe4r\n");
            ansi.close();
            QCOMPARE(ListViewerModesFromLanguageFile(ansi.fileName()).at(1), QStringLiteral("Bin\u00e4r"));
            dlg.cbTheme->setCurrentIndex(0);
            Q_EMIT dlg.cbTheme->activated(0);
            QCOMPARE(SkinManager().CurrentSkinName(), QString("Dark"));
            QCOMPARE(pressDialogButton(dlg, "btnCancel"), int(QDialog::Rejected));
        }
        // Cancelled: both are taken back on screen, and the file still holds the old ones.
        QCOMPARE(SkinManager().CurrentSkinName(), QString("Default"));
        QCOMPARE(TextCatalogue::instance().languageId(), 1033);
        QVERIFY(LoadSettings(IniFilePath));
        QCOMPARE(LastTheme, QString("Default"));
        {
            TQBOptions dlg;
            prepare(dlg);
            dlg.LanguageFolder = langDir;
            dlg.show();
            QCOMPARE(dlg.chkRunOnce->text(), QString("Allow only one Instance of Quillbarrow"));
            dlg.cbLanguage->setCurrentIndex(dlg.cbLanguage->findText("Francais"));
            Q_EMIT dlg.cbLanguage->activated(dlg.cbLanguage->currentIndex());
            QCOMPARE(dlg.chkRunOnce->text(), QString("Une seule instance"));
            // English has no file in the folder, so there is nothing to load the words from; the
            // built-in texts must come back in place of the French ones.
            dlg.cbLanguage->setCurrentIndex(dlg.cbLanguage->findText("English"));
            Q_EMIT dlg.cbLanguage->activated(dlg.cbLanguage->currentIndex());
            QCOMPARE(dlg.chkRunOnce->text(), QString("Allow only one Instance of Quillbarrow"));
            QCOMPARE(dlg.tvPages->topLevelItem(tiColors)->text(0), QString("Colors"));
            dlg.cbTheme->setCurrentIndex(0);
            Q_EMIT dlg.cbTheme->activated(0);
            QCOMPARE(pressDialogButton(dlg, "btnOK"), int(QDialog::Accepted));
        }
        // Reads the file on its own rather than through the globals, which already hold the new
        // values. The default of 0 for LanguageID makes a missing key fail the check.
        const IniDocument ini(IniFilePath);
        QCOMPARE(ini.readString("General", "LastTheme"), QString("Dark"));
        QCOMPARE(ini.readInteger("General", "LanguageID", 0), 1033);
        SkinManager().SetSkin("Default");
    }

    void actionBoundBoxesActAtOnce()
    {
        QAction tabs("Folder tabs at bottom");
        tabs.setCheckable(true);
        tabs.setChecked(true);
        int triggered = 0;
        connect(&tabs, &QAction::triggered, this, [&] { ++triggered; });
        TQBOptions dlg;
        prepare(dlg);
        // The action is declared before the dialog and so destroyed after it; the pointer kept by
        // the dialog stays valid for the dialog's whole life.
        dlg.ActFolderTabBottom = &tabs;
        dlg.show();
        dlg.SelectPage(tiExploration);
        QVERIFY(dlg.chkFolderTabBottom->isEnabled() && dlg.chkFolderTabBottom->isChecked());
        QVERIFY(!dlg.chkItemCheckBoxes->isEnabled()); // no action given
        QVERIFY(dlg.chk64bitsContextMenu->isHidden());
        // A click on the box has to go through the action, exactly once, so that whatever is
        // connected to triggered() runs. The other direction is tested below it: setChecked() on
        // the action emits no triggered(), yet the box must follow.
        dlg.chkFolderTabBottom->click();
        QCOMPARE(triggered, 1);
        QVERIFY(!tabs.isChecked());
        tabs.setChecked(true);
        QVERIFY(dlg.chkFolderTabBottom->isChecked());
    }

    void viewerPageAlone()
    {
        TQBOptions dlg;
        prepare(dlg);
        // Before the first show() a dialog can be narrower than its layout allows and is then
        // widened. The larger of the two values is the width to expect when all pages are
        // available.
        const int fullWidth = std::max(dlg.width(), dlg.minimumSizeHint().width());
        dlg.OptionRequestedPage = "tiViewers";
        dlg.show();
        QVERIFY(dlg.tvPages->isHidden());
        QCOMPARE(dlg.CurrentPage(), int(tiViewers));
        QVERIFY(dlg.bVisionneuses && !dlg.bAffichage);
        // The request holds for one showing. It is used up here, and closing brings back the page
        // list and the full width, so the same dialog object can be opened again with all its
        // pages.
        QVERIFY(dlg.OptionRequestedPage.isEmpty());
        QVERIFY(dlg.width() < fullWidth);
        QCOMPARE(pressDialogButton(dlg, "btnCancel"), int(QDialog::Rejected));
        QVERIFY(!dlg.tvPages->isHidden());
        QCOMPARE(dlg.width(), fullWidth);
    }

    // The placement stored is the frame's; the dialog opens again with the same frame.
    void placement()
    {
        QRect frame;
        {
            TQBOptions dlg;
            QCOMPARE(dlg.size(), QSize(800, 600)); // nothing stored: the designed size
            dlg.show();
            dlg.resize(900, 700);
            // Taken while the window is still open. It includes the title bar and borders if the
            // platform draws any; without them it equals the 900 by 700 of the contents, hence the
            // "at least" in the check below.
            frame = dlg.frameGeometry();
            QCOMPARE(pressDialogButton(dlg, "btnCancel"), int(QDialog::Rejected));
        }
        QVERIFY(frame.width() >= 900 && frame.height() >= 700);
        const IniDocument ini(IniFilePath);
        // Stored although the dialog was cancelled: the placement does not belong to the settings
        // that Cancel drops.
        QCOMPARE(ini.readInteger("Options", "WinWidth", 0), frame.width());
        QCOMPARE(ini.readInteger("Options", "WinHeight", 0), frame.height());
        TQBOptions again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.frameGeometry().size(), frame.size());
        // Taking the stored frame size for the size of the contents would make the dialog grow by
        // its borders at each opening. The contents must therefore be 900 by 700 again as well.
        QCOMPARE(again.size(), QSize(900, 700));
    }

    void preferencesPreparation()
    {
        std::array<QAction *, 6> left{}, right{};
        // Owns all twelve actions, left and right in turn; the arrays hold plain pointers. Growth
        // of the vector moves the owners, not the actions, so those pointers stay valid.
        std::vector<std::unique_ptr<QAction>> owned;
        const char *names[6] = {"Details", "Large Report", "Icons", "List", "Thumbnails", "Thumb Flow"};
        for (int i = 0; i < 6; ++i) {
            owned.push_back(std::make_unique<QAction>(names[i]));
            left[i] = owned.back().get();
            left[i]->setCheckable(true);
            owned.push_back(std::make_unique<QAction>(names[i]));
            right[i] = owned.back().get();
            right[i]->setCheckable(true);
        }
        // The text of the checked action on each side becomes the selected display mode: index 4
        // gives Thumbnails, index 5 gives Thumb Flow.
        left[4]->setChecked(true);
        right[5]->setChecked(true);
        TPreferencesSources sources;
        sources.LeftModes = left;
        sources.RightModes = right;
        sources.CentralToolBarVisible = false;
        int refreshed = 0;
        sources.RefreshLists = [&] { ++refreshed; };
        TQBOptions dlg;
        PrepareOptions(dlg, sources);
        QCOMPARE(dlg.ListDispLeft.size(), 6);
        QCOMPARE(dlg.SelectedDisplayModeLeft, QString("Thumbnails"));
        QCOMPARE(dlg.SelectedDisplayModeRight, QString("Thumb Flow"));
        QVERIFY(!dlg.ChckCentralToolBar->isChecked());
        QCOMPARE(dlg.ListViewerModes.size(), 10);
        QCOMPARE(dlg.ListViewerModes.at(9), QString("SumatraPDF"));
        dlg.show();
        dlg.SelectPage(tiExploration);
        QCOMPARE(dlg.cbDisplayModeLeft->currentText(), QString("Thumbnails"));
        QCOMPARE(dlg.cbDisplayModeRight->currentIndex(), 5);
        QVERIFY(dlg.Apply());
        // The function handed over in the sources is what the dialog calls as its refresh
        // callback, once for one Apply().
        QCOMPARE(refreshed, 1);
        QVERIFY(ThumbFlowLV2Visible);
        // Thumbnails is an ordinary style and is stored as its index 4, whereas Thumb Flow on the
        // right shows in ThumbFlowLV2Visible.
        QCOMPARE(StyleLV1, 4);
    }
};

// Makes a QApplication before running the tests, which the widgets need. The .moc file is included
// below because a class with Q_OBJECT defined in a source file has its generated code compiled
// along with it.
QTEST_MAIN(tst_QBOptionsUnit)
#include "tst_QBOptionsUnit.moc"
