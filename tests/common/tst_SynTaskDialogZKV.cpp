// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated task dialog: button rows, defaults, Escape, widths and the answers it writes back.
#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace qb;

// Builds emulated task dialogs from a record of texts and a set of options, then checks the
// widgets they hold, found by object name. Most cases run the options through prepareTaskDialog,
// pass record and result to the dialog's constructor and read geometry, texts or the answer of a
// pressed button. Two cases go through Execute instead; it returns once the dialog is answered, so
// a runner set up beforehand has to press the button from inside.
Q_DECLARE_METATYPE(qb::TCommonButtons)

// Options with the buttons Yes and No, the rest as they come.
static TTaskDialogOptions yesNoOptions()
{
    TTaskDialogOptions options;
    options.CommonButtons = {cbYes, cbNo};
    return options;
}

class TestSynTaskDialog : public QObject
{
    Q_OBJECT

    // Row buttons from left to right (row by row), as object names.
    static QStringList rowLeftToRight(const TEmulatedTaskDialog &dlg)
    {
        QList<QPushButton *> buttons;
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            if (!qobject_cast<TSynButton *>(b))
                buttons << b;
        // Pairs compare y first and x second, so a button at (300, 10) comes before one at (20,
        // 42). findChildren promises no order by position.
        std::sort(buttons.begin(), buttons.end(),
                  [](auto *a, auto *b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        QStringList names;
        for (auto *b : buttons)
            names << b->objectName();
        return names;
    }

private Q_SLOTS:
    void textHelpers()
    {
        QCOMPARE(taskDialogLineBreaks("a\\nb\\n"), QString("a\nb\n"));
        // CR and LF both end a line, outer blanks are trimmed and empty lines dropped. The blank
        // inside the second entry stays.
        QCOMPARE(taskDialogLines("  \r\nFirst\r\n\r\nSecond line\nThird\r  "),
                 QStringList({"First", "Second line", "Third"}));
        QVERIFY(taskDialogLines(" \n\r ").isEmpty());
    }

    void buttonRow_data()
    {
        QTest::addColumn<TCommonButtons>("buttons");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QStringList>("leftToRight");
        QTest::addColumn<int>("escapeAnswer"); // 0: Escape does nothing
        QTest::addColumn<int>("width");

        // With neither common nor custom buttons the dialog gets an OK button, and Escape then
        // answers 1 although there is no Cancel.
        QTest::newRow("none gives OK") << TCommonButtons{} << QString() << QStringList{"btnOK"} << 1 << 0;
        QTest::newRow("yes no") << TCommonButtons{cbNo, cbYes} << QString() << QStringList{"btnYes", "btnNo"}
                                << 7 << 0; // Escape is No
        QTest::newRow("retry close") << TCommonButtons{cbRetry, cbClose} << QString()
                                     << QStringList{"btnRetry", "btnClose"} << 3 << 0; // Escape is Close
        // No, Cancel and Close are all present: Escape picks Cancel (2) over No (7) and Close (3).
        QTest::newRow("all six") << TCommonButtons{cbClose, cbRetry, cbCancel, cbNo, cbYes, cbOK} << QString()
                                 << QStringList{"btnOK",     "btnYes",   "btnNo",
                                                "btnCancel", "btnRetry", "btnClose"}
                                 << 2 << 700;
        // A real line break parts two buttons, while the characters backslash and n part a caption
        // from its hint. So this list makes two buttons, Keep and Replace, not three.
        QTest::newRow("custom right of common")
            << TCommonButtons{cbCancel} << QString("Keep\nReplace\\nOverwrite the file")
            << QStringList{"btnCancel", "btnCustom0", "btnCustom1"} << 2 << 0;
        QTest::newRow("ok and custom")
            << TCommonButtons{cbOK} << QString("Later") << QStringList{"btnOK", "btnCustom0"} << 1 << 0;
    }
    void buttonRow()
    {
        QFETCH(TCommonButtons, buttons);
        QFETCH(QString, custom);
        QFETCH(QStringList, leftToRight);
        QFETCH(int, escapeAnswer);
        QFETCH(int, width);

        TTaskDialog rec;
        rec.Content = "Proceed?";
        rec.CustomButtons = custom;
        TTaskDialogOptions opt;
        opt.CommonButtons = buttons;
        opt.DialogWidth = width;
        opt = prepareTaskDialog(rec, opt);
        TEmulatedTaskDialog dlg(rec, opt);
        QCOMPARE(rowLeftToRight(dlg), leftToRight);
        if (auto *ok = dlg.findChild<QPushButton *>("btnOK"))
            QVERIFY(ok->isDefault());
        for (auto *b : dlg.findChildren<QPushButton *>()) // every caption fits its button
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(), qPrintable(b->text()));

        // Shown first, so that a hidden dialog after the key press means Escape closed it.
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), escapeAnswer);
        QCOMPARE(dlg.isVisible(), escapeAnswer == 0);
    }

    void customButtonHintAndAnswer()
    {
        TTaskDialog rec;
        // Just the first backslash-n of an entry ends the caption. The later one becomes a line
        // break within the hint, which gives a tooltip of two lines.
        rec.CustomButtons = "Keep\nReplace\\nOverwrite the file\\nwith the new one";
        TTaskDialogOptions opt = prepareTaskDialog(rec, {});
        TEmulatedTaskDialog dlg(rec, opt);
        auto *replace = dlg.findChild<QPushButton *>("btnCustom1");
        QCOMPARE(replace->text(), QString("Replace"));
        QCOMPARE(replace->toolTip(), QString("Overwrite the file\nwith the new one"));
        QVERIFY(!dlg.findChild<QPushButton *>("btnOK")); // custom buttons only: no OK added
        // Custom buttons answer 100 plus their index from zero: btnCustom1 gives 101.
        QCOMPARE(pressDialogButton(dlg, "btnCustom1"), 101);
    }

    void commandLinks()
    {
        TTaskDialog rec;
        rec.Instruction = "What do you want to do?";
        rec.CustomButtons = "Copy\\nCopies the files\nMove\\nMoves them";
        // The flag turns the custom list into command links, named cmdLink plus index; caption,
        // hint and answer follow the same rules as for row buttons.
        TTaskDialogOptions opt = prepareTaskDialog(rec, TTaskDialogOptions{{}, 100, {TDF_USE_COMMAND_LINKS}});
        TEmulatedTaskDialog dlg(rec, opt);
        auto *move = dlg.findChild<TSynButton *>("cmdLink1");
        QVERIFY(move);
        QCOMPARE(move->text(), QString("Move"));
        QCOMPARE(move->toolTip(), QString("Moves them"));
        QVERIFY(!dlg.findChild<QPushButton *>("btnCustom0")); // no button row for command links
        QCOMPARE(pressDialogButton(dlg, "cmdLink1"), 101);
    }

    void automaticWidth_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<int>("width");
        QTest::newRow("short") << "Short"
                               << "One" << 420;
        // The list has 43 characters with its line break, while the content stays as in the first
        // row, so the custom buttons alone bring the width from 420 to 480.
        QTest::newRow("long custom list") << "Short"
                                          << "A button caption\nthat makes more than forty" << 480;
        QTest::newRow("long content") << QString(80, 'W') << "" << 480;
    }
    void automaticWidth()
    {
        QFETCH(QString, content);
        QFETCH(QString, custom);
        QFETCH(int, width);
        TTaskDialog rec;
        rec.Content = content;
        rec.CustomButtons = custom;
        // The width is settled in the constructor: it is read without showing the dialog.
        TEmulatedTaskDialog dlg(rec, prepareTaskDialog(rec, {}));
        QCOMPARE(dlg.width(), width);
    }

    void verificationMovesBelowButtonsWhenTooLong()
    {
        TTaskDialog rec;
        rec.Content = "Delete?";
        rec.VerificationText = "Do not ask";
        TEmulatedTaskDialog shortBox(rec, prepareTaskDialog(rec, yesNoOptions()));
        auto *chk = shortBox.findChild<QCheckBox *>("chkVerification");
        auto *yes = shortBox.findChild<QPushButton *>("btnYes");
        QCOMPARE(chk->y(), yes->y());
        QVERIFY(chk->geometry().right() < yes->x());

        rec.VerificationText = "Do not ask this question again for the items of this folder";
        // A second dialog is built from the same record after the text changed; chk and yes are
        // then pointed at its widgets, as those of shortBox belong to the old layout.
        TEmulatedTaskDialog longBox(rec, prepareTaskDialog(rec, yesNoOptions()));
        chk = longBox.findChild<QCheckBox *>("chkVerification");
        yes = longBox.findChild<QPushButton *>("btnYes");
        QCOMPARE(chk->y(), yes->y() + 32);
        // bottom() is the last pixel row of the box, so it has to be less than height(): for a
        // height of 200 at most 199. The dialog has to leave room for the extra row.
        QVERIFY(chk->geometry().bottom() < longBox.height());
    }

    void textsAreNotCut()
    {
        TTaskDialog rec;
        rec.Instruction = "The folder could not be opened";
        rec.Content =
            QString("A long explanation of what went wrong, ").repeated(8) + "\\nand a second paragraph.";
        rec.FooterText = "Footer & notes";
        TEmulatedTaskDialog dlg(rec, prepareTaskDialog(rec, TTaskDialogOptions{{cbOK}, 0, {}, ticError}));
        for (const char *name : {"lblInstruction", "lblContent", "lblFooter"}) {
            auto *label = dlg.findChild<QLabel *>(name);
            QVERIFY(label);
            // heightForWidth gives the height the wrapped text needs at the label's actual width;
            // a lower label would cut its last lines.
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
            QVERIFY(label->geometry().bottom() < dlg.height());
        }
        QVERIFY(dlg.findChild<QLabel *>("lblContent")->text().contains("\nand a second"));
        QCOMPARE(dlg.findChild<QLabel *>("lblFooter")->text(), QString("Footer & notes"));
    }

    void executeWritesAnswersBack()
    {
        TTaskDialog rec;
        rec.Content = "Pick";
        rec.RadioButtons = "Alpha\nBeta\nGamma";
        rec.ChoiceItems = "red\ngreen\nblue";
        rec.QueryText = "green";
        rec.VerificationText = "Remember";
        int runs = 0;
        bool defaultRadio = false;
        QString preselected;
        // The runner has to exist before Execute opens the dialog. The lambda returns an int, so
        // it just records what it sees in the locals: QVERIFY leaves with a plain return and could
        // not stand inside it.
        ScopedModalDialogRunner runner([&](QDialog &d) -> int {
            ++runs;
            // Read before the selections below change it, to catch the state the dialog opened
            // with.
            defaultRadio = d.findChild<QRadioButton *>("rbRadio1")->isChecked();
            preselected = d.findChild<QComboBox *>("cbChoice")->currentText();
            d.findChild<QRadioButton *>("rbRadio2")->setChecked(true);
            d.findChild<QComboBox *>("cbChoice")->setCurrentIndex(2);
            d.findChild<QCheckBox *>("chkVerification")->setChecked(true);
            return pressDialogButton(d, "btnRetry");
        });
        // Radio buttons count from 200: 201 preselects rbRadio1, and choosing rbRadio2 gives 202
        // in RadioResult.
        QCOMPARE(rec.Execute({cbRetry, cbCancel}, 0, {}, ticQuestion, tficNone, 201), int(IDRETRY));
        QVERIFY(defaultRadio);
        QCOMPARE(preselected, QString("green"));
        QCOMPARE(runs, 1);
        QCOMPARE(rec.RadioResult, 202);
        QCOMPARE(rec.ChoiceResult, 2);
        // QueryText is both input and output: green went in to preselect an item, and the text of
        // the chosen one comes back.
        QCOMPARE(rec.QueryText, QString("blue"));
        QVERIFY(rec.VerificationChecked);
        QVERIFY(!rec.Caption.isEmpty()); // the application name stands in for an empty caption
    }

    void closeButtonAnswersThree()
    {
        TTaskDialog rec;
        ScopedModalDialogRunner runner([](QDialog &d) { return pressDialogButton(d, "btnClose"); });
        QCOMPARE(rec.Execute({cbClose}), 3);
    }

    void maskedQueryField()
    {
        TTaskDialog rec;
        rec.QueryText = "secret";
        TEmulatedTaskDialog dlg(
            rec, prepareTaskDialog(rec, TTaskDialogOptions{{cbOK, cbCancel}, 0, {tfgQuery, tfgQueryMasked}}));
        auto *edit = dlg.findChild<QLineEdit *>("edQuery");
        // Masking changes just the display: text() still returns the plain characters.
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->text(), QString("secret"));
    }
};

QTEST_MAIN(TestSynTaskDialog)
#include "tst_SynTaskDialogZKV.moc"
