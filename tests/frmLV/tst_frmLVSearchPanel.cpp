// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel: a pane turned into a search pane, the criteria its controls give, a real
// search over a temporary tree, and saved-search files written, read back and damaged.
#include "PaneHarness.h"

#include "common/QuillbarrowSetting.h"
#include "common/RollPanel.h"
#include "frmLV/frmLVGlue.h"
#include "frmLV/frmLVSearchPanel.h"
#include "platform/IniDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

using namespace qb;
using namespace qb::test;

// Tests the search panel on two levels: criteria() uses a bare TSearchPanel, while the other tests
// reach it through a TPaneGlue on a harness pane. The panel's controls are the shared state:
// SearchShow sets them to defaults, BuildCriteria turns them into a TSearchCriteria, and
// SaveSearch and LoadSearch carry them to and from an ini file. Control values are therefore set
// first and the action called after, with a fresh SearchShow wherever leftovers could hide a
// failure. Results that arrive later, such as found files, checked folders and focus changes, are
// polled with a timeout, while direct effects of a call are compared at once.
Q_DECLARE_METATYPE(TFileAttributeStatus)

class tst_frmLVSearchPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchShowResetsThePanel()
    {
        PaneHarness h;
        auto *glue = new TPaneGlue(h.pane);
        h.makeFolder(QStringLiteral("x"));
        // One folder exists and one does not. Only the existing one may reach the folder box, so
        // the later comparison with a single path also proves that the missing one was dropped.
        const QStringList bases{h.path(QStringLiteral("x")), h.path(QStringLiteral("missing"))};
        glue->SearchShow({QStringLiteral("*.txt"), QStringLiteral("*.doc")}, &bases);
        TSearchPanel *s = glue->SearchPanel;
        QVERIFY(h.pane->SearchMode());
        QVERIFY(s->isVisible());
        QVERIFY(!h.pane->pnlCrumbBar->isVisible());
        QVERIFY(!h.pane->SpTBXPnlTabFolder->isVisible());
        QVERIFY(!h.pane->pnlTreeSpb->isVisible());
        // A separator follows each mask, the last one included, so two masks give two semicolons.
        QCOMPARE(s->cboFileMasks->currentText(), QStringLiteral("*.txt;*.doc;"));
        QTRY_COMPARE_WITH_TIMEOUT(s->edFolderList->text(), h.path(QStringLiteral("x")), 5000); // looked at on a worker
        QVERIFY(s->rbDepthUnlimited->isChecked());
        QVERIFY(!s->seDepthCustom->isEnabled());
        QVERIFY(s->rbDontRememberDate->isChecked());
        QVERIFY(!s->TntChkModDate->isEnabled());
        QVERIFY(s->rbSizeDontCare->isChecked());
        QVERIFY(!s->seSizeNum1->isEnabled());
        // The attribute boxes have three states. Archive starts in the middle one and Hidden
        // starts off; damagedSavedSearches expects the same pair when the stored values are
        // unusable.
        QCOMPARE(s->chkArchive->checkState(), Qt::PartiallyChecked);
        QCOMPARE(s->chkHidden->checkState(), Qt::Unchecked);
        QCOMPARE(s->rpSearchNameLocation->RollState(), rsExpanded);
        QCOMPARE(s->rpSearchDateTime->RollState(), rsCollapsed);
        QCOMPARE(s->rpSearchSizeAttr->RollState(), rsCollapsed);

        // Without masks or folders: "*.*" in the home folder.
        glue->SearchShow({}, nullptr);
        QCOMPARE(s->cboFileMasks->currentText(), QStringLiteral("*.*"));
        QCOMPARE(s->edFolderList->text(), QDir::homePath());

        // Entering the panel takes the keyboard from the pane; leaving gives it back.
        h.events.clear();
        // Qt delivers focus events only in an active window, and activation may come later than
        // this call, so the focus event below is waited for.
        h.window->activateWindow();
        s->cboFileMasks->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(h.events.contains(PaneEvent(pcFrame2Focused, false)), 20000);
        // The default state of the button follows the focus. It is read only after the focus event
        // was seen, as it could still be the old one before.
        QVERIFY(s->btnSearch->isDefault());
        h.list()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(h.events.contains(PaneEvent(pcFrame2Focused, true)), 20000);
        QVERIFY(!s->btnSearch->isDefault());

        // One roll panel open at a time.
        s->rpSearchSizeAttr->SetRollState(rsExpanded);
        // The state is set by hand, so the header handler is called by hand too. It gets the panel
        // that has just opened and must collapse the others; the name and location panel has been
        // open since SearchShow.
        s->SearchPanelHeaderClick(s->rpSearchSizeAttr);
        QCOMPARE(s->rpSearchNameLocation->RollState(), rsCollapsed);
        QCOMPARE(s->rpSearchDateTime->RollState(), rsCollapsed);
    }

    // The same criteria object goes through every BuildCriteria call, so each call has to
    // overwrite what the one before left: Directory goes from fsUnset to fsSet, and Subfolders
    // from true to false.
    void criteria()
    {
        TSearchPanel s;
        TSearchCriteria c;
        // Mixed case and a double space are accepted: the text gives the three bytes 0a, 1b and
        // ff.
        s.cboFileContent->setEditText(QStringLiteral("0A 1b  ff"));
        s.chkHexadecimal->setChecked(true);
        QVERIFY(s.BuildCriteria(c));
        QCOMPARE(c.Content.Phrase, QByteArray("\x0a\x1b\xff", 3));
        QVERIFY(!c.Content.PhraseIsText);
        // A content search looks at files only, whatever the box says.
        s.chkDirectory->setCheckState(Qt::Checked);
        QVERIFY(s.BuildCriteria(c));
        QCOMPARE(c.Attributes.Directory, TFileAttributeStatus::fsUnset);

        // A single digit, a character outside 0-9 and a-f, and an odd number of digits are each
        // refused. The message begins with the refused text, so the user sees which input was
        // meant.
        for (const QString &bad : {QStringLiteral("A"), QStringLiteral("0g"), QStringLiteral("abc")}) {
            s.cboFileContent->setEditText(bad);
            QString error;
            QVERIFY2(!s.BuildCriteria(c, &error), qPrintable(bad));
            QVERIFY(error.startsWith(bad));
        }

        // The content has to be emptied first, since any content would force Directory to fsUnset
        // again and the ticked box could not show in the result.
        s.cboFileContent->setEditText(QString());
        s.chkHexadecimal->setChecked(false);
        s.chkDirectory->setCheckState(Qt::Checked);
        s.rbSizeBetween->setChecked(true);
        s.seSizeNum1->setValue(1);
        // Unit index 2 multiplies by 1024 * 1024, so 1 becomes 1048576 and, for the upper bound, 2
        // becomes 2097152.
        s.cbSizeUnit1->setCurrentIndex(2);
        s.seSizeNum2->setValue(2);
        s.cbSizeUnit2->setCurrentIndex(2);
        s.rbDepthCustom->setChecked(true);
        s.seDepthCustom->setValue(4);
        QVERIFY(s.seDepthCustom->isEnabled());
        QVERIFY(s.BuildCriteria(c));
        QCOMPARE(c.Size.Min, qint64(1048576));
        QCOMPARE(c.Size.Max, qint64(2097152));
        QCOMPARE(c.Attributes.Directory, TFileAttributeStatus::fsSet);
        QCOMPARE(c.Files.MaxLevel, 4);
        QVERIFY(c.Files.Subfolders);
        // The size boxes hold up to 999,999,999,999,999.
        s.seSizeNum2->setValue(999999999999999.0);
        // Index 0 counts plain bytes, so the number passes unscaled. The box holds a double, which
        // is exact for whole numbers up to 2^53, about 9 * 10^15, so this limit arrives without
        // rounding.
        s.cbSizeUnit2->setCurrentIndex(0);
        QVERIFY(s.BuildCriteria(c));
        QCOMPARE(c.Size.Max, qint64(999999999999999));

        s.rbDepthOnlyCurrentDirs->setChecked(true);
        s.rbWithinLastWeek->setChecked(true);
        QVERIFY(s.BuildCriteria(c));
        QVERIFY(!c.Files.Subfolders);
        // The week starts at midnight seven days back, not 168 hours ago: a search on the 15th at
        // 16:00 takes files changed since the 8th at 00:00.
        QCOMPARE(c.TimeStamp.ModifiedAfter, QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0)));
    }

    void aRealSearch()
    {
        PaneHarness h;
        auto *glue = new TPaneGlue(h.pane);
        // The files keep mask and content apart. The mask alone finds two, one of them a level
        // deeper. Mask and content together find only match.txt, because match2.txt lacks the word
        // and other.doc has it but fails the mask.
        h.makeFile(QStringLiteral("one/match.txt"), "needle here");
        h.makeFile(QStringLiteral("one/two/match2.txt"), "no");
        h.makeFile(QStringLiteral("other.doc"), "needle");
        const QStringList bases{h.root};
        glue->SearchShow({QStringLiteral("*.txt")}, &bases);
        glue->SearchPanel->btnSearch->click();
        QTRY_COMPARE_WITH_TIMEOUT(glue->SearchPanel->btnLoadSearch->isEnabled() && !glue->GetSearchModeSearching(),
                                  true, 20000);
        // The list is filled separately from the end of the search, so the count is polled as
        // well.
        QTRY_COMPARE_WITH_TIMEOUT(h.controler().Count(), 2, 20000);
        QCOMPARE(h.pane->stbLbl1->text(), QStringLiteral("Search finished"));

        glue->SearchPanel->cboFileContent->setEditText(QStringLiteral("needle"));
        glue->SearchPanel->btnSearch->click();
        QTRY_COMPARE_WITH_TIMEOUT(glue->SearchPanel->btnLoadSearch->isEnabled() && !glue->GetSearchModeSearching(),
                                  true, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(h.controler().Count(), 1, 20000);
        QCOMPARE(glue->LastValidSearchExpression, QStringLiteral("needle"));

        // A content that is no hexadecimal expression is refused with an error box; nothing starts.
        glue->SearchPanel->chkHexadecimal->setChecked(true);
        glue->SearchPanel->cboFileContent->setEditText(QStringLiteral("0x zz"));
        // The answer is queued before the click because the error box runs inside it: the click
        // returns only once the box is closed, and the checks below need no waiting.
        h.script.push_back([](QDialog &) { return int(QDialog::Accepted); });
        glue->SearchPanel->btnSearch->click();
        QCOMPARE(h.dialogsShown.size(), 1);
        QVERIFY(!glue->GetSearchModeSearching());
        QCOMPARE(h.controler().Count(), 1);
        QCOMPARE(glue->LastValidSearchExpression, QStringLiteral("needle"));

        // The folder picker cancelled: the list stays.
        const QString folders = glue->SearchPanel->edFolderList->text();
        glue->SearchPanel->edFolderListButton->click();
        // The counter runs over the whole test, so 2 means the earlier error box plus this picker.
        QCOMPARE(h.dialogsShown.size(), 2);
        QCOMPARE(glue->SearchPanel->edFolderList->text(), folders);

        int quit = 0;
        h.pane->OnSearchQuit = [&quit](TFrame2 *) { ++quit; };
        glue->SearchPanel->btnExit->click();
        QCOMPARE(quit, 1);
    }

    void savedSearchRoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/search.ini");
        {
            // A foreign section is already in the file, and saving must leave it alone. The inner
            // block closes the file, so these bytes are on disk before SaveSearch opens it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Other]\nkeep=1\n");
        }
        PaneHarness h;
        auto *glue = new TPaneGlue(h.pane);
        glue->SearchShow({}, nullptr);
        TSearchPanel *s = glue->SearchPanel;
        s->cboFileMasks->setEditText(QStringLiteral("*.log;"));
        s->edFolderList->setText(QStringLiteral("/var/log;/tmp"));
        s->rbDepthCustom->setChecked(true);
        s->seDepthCustom->setValue(5);
        s->cboFileContent->setEditText(QStringLiteral("de ad be ef"));
        s->chkHexadecimal->setChecked(true);
        s->chkWholeWordOnly->setChecked(true);
        s->rbSpecifyDate->setChecked(true);
        s->TntChkModDate->setChecked(true);
        s->ModDate.fromDate->setDate(QDate(2021, 3, 4));
        s->ModDate.fromTime->setTime(QTime(5, 6, 7));
        s->ModDate.toDate->setDate(QDate(2024, 11, 30));
        s->ModDate.toTime->setTime(QTime(23, 59, 58));
        s->rbSizeBetween->setChecked(true);
        s->seSizeNum1->setValue(12);
        s->cbSizeUnit1->setCurrentIndex(1);
        s->seSizeNum2->setValue(3);
        s->cbSizeUnit2->setCurrentIndex(3);
        s->chkReadOnly->setCheckState(Qt::Checked);
        // Hidden starts unchecked, so the middle state here shows that it is stored as a value of
        // its own and not reduced to on or off.
        s->chkHidden->setCheckState(Qt::PartiallyChecked);
        QString error;
        QVERIFY2(glue->SaveSearch(file, &error), qPrintable(error));
        // The file is read directly, without LoadSearch, to pin down its key names. A key renamed
        // in both saving and loading would survive the round trip but could no longer read older
        // files.
        const IniDocument written(file);
        QCOMPARE(written.readString(QStringLiteral("Other"), QStringLiteral("keep")), QStringLiteral("1"));
        QCOMPARE(written.readString(QStringLiteral("Criteria.Files"), QStringLiteral("MaxLevel")), QStringLiteral("5"));
        QCOMPARE(written.readString(QStringLiteral("Criteria.Content"), QStringLiteral("Options.Hexadecimal")),
                 QStringLiteral("1"));
        QCOMPARE(written.readString(QStringLiteral("Criteria.Attributes"), QStringLiteral("Readonly")),
                 QStringLiteral("1"));

        // Without this reset the controls would still hold the values just set, and a LoadSearch
        // that did nothing would pass.
        glue->SearchShow({}, nullptr); // back to the defaults
        QVERIFY(glue->LoadSearch(file));
        QCOMPARE(s->cboFileMasks->currentText(), QStringLiteral("*.log;"));
        QCOMPARE(s->edFolderList->text(), QStringLiteral("/var/log;/tmp"));
        QVERIFY(s->rbDepthCustom->isChecked());
        QCOMPARE(s->seDepthCustom->value(), 5);
        QVERIFY(s->chkHexadecimal->isChecked());
        QVERIFY(s->chkWholeWordOnly->isChecked());
        QVERIFY(s->rbSpecifyDate->isChecked());
        QVERIFY(s->TntChkModDate->isChecked());
        QVERIFY(!s->TntChkLastAccDate->isChecked());
        QCOMPARE(s->ModDate.fromDate->date(), QDate(2021, 3, 4));
        QCOMPARE(s->ModDate.toDate->date(), QDate(2024, 11, 30));
        QCOMPARE(s->ModDate.toTime->time(), QTime(23, 59, 58));
        QVERIFY(s->rbSizeBetween->isChecked());
        // Number and unit are stored apart, so 12 comes back as the 12 that was entered, not as a
        // total in bytes.
        QCOMPARE(s->seSizeNum1->value(), 12.0);
        QCOMPARE(s->cbSizeUnit2->currentIndex(), 3);
        QCOMPARE(s->chkReadOnly->checkState(), Qt::Checked);
        QCOMPARE(s->chkHidden->checkState(), Qt::PartiallyChecked);

        // "Ignore dates" comes back as "Specify date" with no box checked: no date criteria.
        s->rbDontRememberDate->setChecked(true);
        // The file still holds the date criteria of the first save. This save has to replace them,
        // or the load would tick the modification box again.
        QVERIFY(glue->SaveSearch(file));
        QVERIFY(glue->LoadSearch(file));
        QVERIFY(s->rbSpecifyDate->isChecked());
        QVERIFY(!s->TntChkModDate->isChecked() && !s->TntChkLastAccDate->isChecked() && !s->TntChkCreatDate->isChecked());
        TSearchCriteria c;
        s->cboFileContent->setEditText(QString());
        QVERIFY(s->BuildCriteria(c));
        // An invalid QDateTime stands for a limit that is not set.
        QVERIFY(!c.TimeStamp.ModifiedAfter.isValid() && !c.TimeStamp.CreatedBefore.isValid());
    }

    void damagedSavedSearches_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length is given because the data starts with a zero byte; without it the QByteArray
        // would be empty.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe[\x80\x81]\n\x02=\x03", 12);
        QTest::newRow("truncated") << QByteArray("[Criteria.Files]\nFilename=*.tx");
        QTest::newRow("bad dates") << QByteArray("[Criteria.TimeStamp]\nMod=1\nModifiedAfterD=99/99/99\n"
                                                 "ModifiedAfterT=25:61\nModifiedBeforeD=\n");
        // Text where numbers belong, units outside the list, a negative size and check states
        // beyond the three known ones.
        QTest::newRow("bad units and numbers")
            << QByteArray("[Criteria.Size]\nDontCare=0\nMin=lots\nMinUnit=9\nMax=-5\nMaxUnit=-7\n"
                          "[Criteria.Files]\nMaxLevel=x\n[Criteria.Attributes]\nArchive=7\nHidden=-1\n");
    }
    // Damage is no load error: LoadSearch returns true for each row, and an unusable value gives
    // way to a default, leaving criteria that can still be built.
    void damagedSavedSearches()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/bad.ini");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        PaneHarness h;
        auto *glue = new TPaneGlue(h.pane);
        glue->SearchShow({}, nullptr);
        TSearchPanel *s = glue->SearchPanel;
        QVERIFY(glue->LoadSearch(file));
        QVERIFY(s->rbDepthUnlimited->isChecked());
        QCOMPARE(s->seSizeNum1->value(), 0.0);
        QCOMPARE(s->seSizeNum2->value(), 0.0);
        QCOMPARE(s->chkArchive->checkState(), Qt::PartiallyChecked);
        QCOMPARE(s->chkHidden->checkState(), Qt::Unchecked);
        // Only the row with bad dates switches this box on. Whether it stays ticked is left open,
        // but if it does, unreadable dates must have become today.
        if (s->TntChkModDate->isChecked()) {
            QCOMPARE(s->ModDate.fromDate->date(), QDate::currentDate());
            QCOMPARE(s->ModDate.toDate->date(), QDate::currentDate());
        }
        TSearchCriteria c;
        QVERIFY(s->BuildCriteria(c));
        QVERIFY(c.Size.Min >= 0 && c.Size.Max >= 0);
        // The file is only read.
        QFile back(file);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), content);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included below, after the
// class; without it the meta-object code would be missing at link time.
QTEST_MAIN(tst_frmLVSearchPanel)
#include "tst_frmLVSearchPanel.moc"
