// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation dialog: visible buttons, apply-to-all answers, Escape, text area, log and Rename.
#include "common/DialogRunner.h"
#include "platform/FileName.h"
#include "common/frmConfirmationdlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

// design_data() has a column of this type, and QTest carries column values through the meta-type
// system.
Q_DECLARE_METATYPE(qb::TBtnTypes)

class TestConfirmDialog : public QObject
{
    Q_OBJECT

    static QStringList visibleLeftToRight(TfrmConfirmDialog &dlg)
    {
        dlg.show(); // lays the button row out
        QList<QPushButton *> shown;
        for (auto *b : dlg.pnlBtns->findChildren<QPushButton *>())
            if (b->isVisible())
                shown << b;
        // findChildren() follows the object tree, not the screen, so the order is taken from x().
        // That is relative to the parent widget and compares well for buttons that share one
        // parent.
        std::sort(shown.begin(), shown.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        QStringList names;
        for (auto *b : shown)
            names << b->objectName();
        return names;
    }

private Q_SLOTS:
    // The Save As list shows whole dates and kinds of file, the name taking what is left.
    void fileDialogColumnsShowWhole()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a-rather-long-playlist-name.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QFileDialog dialog(nullptr, QStringLiteral("Save as"), dir.path());
        // The tree view looked up below belongs to Qt's own dialog; with a native one there would
        // be no such child to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setViewMode(QFileDialog::Detail);
        // The widths a dialog of an earlier start left behind (Qt keeps them), too narrow now.
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        // Column 0, the name, is left out here and in the check further down, because it gets
        // whatever width the others leave.
        for (int column = 1; column < view->header()->count(); ++column)
            view->header()->resizeSection(column, 30);
        FitFileDialogColumns(dialog);
        dialog.resize(640, 420);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Qt's file system model reads the folder in the background, so the row may not exist yet
        // when the window is first exposed.
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
        const QModelIndex row = view->model()->index(0, 0, view->rootIndex());
        for (int column = 1; column < view->header()->count(); ++column) {
            const QString text = row.siblingAtColumn(column).data().toString();
            // A cell counts as whole when the column holds its text plus 6 pixels. The check is
            // retried because widths may still settle after the row arrives.
            const int needed = view->fontMetrics().horizontalAdvance(text) + 6;
            QTRY_VERIFY2(view->columnWidth(column) >= needed,
                         qPrintable(QStringLiteral("%1: %2 < %3").arg(text).arg(view->columnWidth(column)).arg(needed)));
        }
        // Fitting the other columns must not squeeze the name away in a dialog 640 pixels wide.
        QVERIFY(view->columnWidth(0) > 100);
    }

    void design_data()
    {
        // The order on screen is the dialog's own, not that of the types given: "error with
        // elevation" names btRetry before btIgnore, yet btnIgnore is expected to the left of
        // btnRetry.
        QTest::addColumn<TBtnTypes>("types");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("applyToAll");
        QTest::newRow("yes no cancel")
            << TBtnTypes{btYes, btNo, btCancel} << QStringList{"btnYes", "btnNo", "btnCancel"} << true;
        // OK, Cancel and the log leave nothing to repeat for further items, so this is the one row
        // without the apply-to-all panel.
        QTest::newRow("ok cancel log") << TBtnTypes{btOK, btCancel, btViewLog}
                                       << QStringList{"btnOK", "btnViewLog", "btnCancel"} << false;
        QTest::newRow("error with elevation")
            << TBtnTypes{btElevate, btRetry, btIgnore, btCancel}
            << QStringList{"btnElevate", "btnIgnore", "btnRetry", "btnCancel"} << true;
        QTest::newRow("every button")
            << TBtnTypes{btYes, btNo, btOK, btCancel, btRetry, btIgnore, btRename, btViewLog, btElevate}
            << QStringList{"btnElevate", "btnYes",    "btnNo",      "btnOK",    "btnIgnore",
                           "btnRetry",   "btnRename", "btnViewLog", "btnCancel"}
            << true;
    }
    void design()
    {
        QFETCH(TBtnTypes, types);
        QFETCH(QStringList, buttons);
        QFETCH(bool, applyToAll);
        TfrmConfirmDialog dlg;
        dlg.Design(types, dtWarning, "The file exists.", "Copy");
        // This check has to come first: the helper shows the dialog, and until then isVisible() is
        // false for the panel and the buttons tested below.
        QCOMPARE(visibleLeftToRight(dlg), buttons);
        QCOMPARE(dlg.pnlApplyToAll->isVisible(), applyToAll);
        QCOMPARE(dlg.windowTitle(), QString("Copy"));
        for (auto *b : dlg.pnlBtns->findChildren<QPushButton *>()) // captions are not cut
            if (b->isVisible())
                QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->objectName()));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("applyToAll");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << "btnYes" << false << int(dmmrYes);
        QTest::newRow("yes to all") << "btnYes" << true << int(dmmrYesToAll);
        QTest::newRow("no to all") << "btnNo" << true << 7;
        QTest::newRow("ignore all") << "btnIgnore" << true << int(dmmrIgnoreAll);
        // The ticked box turns Yes into dmmrYesToAll and Ignore into dmmrIgnoreAll, but Cancel and
        // Retry give the same answer with it as without.
        QTest::newRow("cancel stays cancel") << "btnCancel" << true << int(dmmrCancel);
        QTest::newRow("retry") << "btnRetry" << true << int(dmmrRetry);
        QTest::newRow("ok") << "btnOK" << false << int(dmmrOK);
        QTest::newRow("elevate") << "btnElevate" << false << int(dmmrTryElevated);
    }
    void answers()
    {
        QFETCH(QString, button);
        QFETCH(bool, applyToAll);
        QFETCH(int, answer);
        TfrmConfirmDialog dlg;
        dlg.Design({btYes, btNo, btOK, btCancel, btRetry, btIgnore, btElevate}, dtConfirmation, "Replace?",
                   {});
        dlg.chkApplytoAll->setChecked(applyToAll);
        QCOMPARE(pressDialogButton(dlg, button), answer);
    }

    void escape()
    {
        TfrmConfirmDialog withCancel;
        withCancel.Design({btYes, btCancel}, dtWarning, "Go on?", {});
        withCancel.show();
        QTest::keyClick(&withCancel, Qt::Key_Escape);
        QCOMPARE(withCancel.result(), int(dmmrCancel));

        // With no Cancel among the buttons Escape has no answer to stand for, so the dialog must
        // stay open until a button is pressed.
        TfrmConfirmDialog withoutCancel;
        withoutCancel.Design({btYes, btNo}, dtWarning, "Go on?", {});
        withoutCancel.show();
        QTest::keyClick(&withoutCancel, Qt::Key_Escape);
        QVERIFY(withoutCancel.isVisible());
    }

    void textArea()
    {
        TfrmConfirmDialog oneLine;
        // The ampersand must come through as text, neither doubled nor dropped, and even a single
        // line gets an area at least 100 pixels high.
        oneLine.Design({btOK}, dtInformation, "Fish & Chips", {});
        oneLine.show();
        QCOMPARE(oneLine.lblText->text(), QString("Fish & Chips"));
        QVERIFY(oneLine.lblText->height() >= 100);

        TfrmConfirmDialog longLine;
        // "word " 400 times makes 2000 characters without a line break. The label has to wrap them
        // within 760 pixels and be as high as heightForWidth() asks, or the last lines would be
        // cut.
        longLine.Design({btOK}, dtError, QString("word ").repeated(400), {});
        longLine.show();
        QVERIFY(longLine.lblText->width() <= 760);
        QVERIFY(longLine.lblText->height() >= longLine.lblText->heightForWidth(longLine.lblText->width()));
    }

    void viewLog()
    {
        TfrmConfirmDialog dlg;
        dlg.MemLog->setPlainText("copied a\ncopied b");
        dlg.Design({btOK, btViewLog}, dtError, "Failed.", {});
        dlg.show();
        // Taken before the click, since opening the log has to make the dialog grow rather than
        // take room from the message.
        const int before = dlg.height();
        // click() runs the connected slots before it returns, so the checks can follow directly.
        // The button is disabled afterwards, as the log is already open.
        dlg.btnViewLog->click();
        QVERIFY(dlg.MemLog->isVisible());
        QVERIFY(!dlg.btnViewLog->isEnabled());
        QVERIFY(dlg.isVisible()); // the question is still open
        QVERIFY(dlg.height() > before);
    }

    // Every kind of question sounds once when it shows, a custom one included.
    void soundsWhenShown_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("warning") << int(dtWarning);
        QTest::newRow("error") << int(dtError);
        QTest::newRow("information") << int(dtInformation);
        QTest::newRow("confirmation") << int(dtConfirmation);
        QTest::newRow("custom") << int(dtCustom);
    }
    void soundsWhenShown()
    {
        QFETCH(int, type);
        int rings = 0;
        // Bell is shared by all dialogs. It is put back before the last checks, because a failing
        // QCOMPARE returns at once and would leave behind a lambda that refers to the dead local
        // counter.
        const auto bell = TfrmConfirmDialog::Bell;
        TfrmConfirmDialog::Bell = [&rings] { ++rings; };
        TfrmConfirmDialog dlg;
        dlg.Design({btOK}, TDlgType(type), "Done.", {});
        // Design() alone is silent; the sound belongs to show().
        QCOMPARE(rings, 0);
        dlg.show();
        TfrmConfirmDialog::Bell = bell;
        QCOMPARE(rings, 1);
        // A custom question is the only kind without a picture.
        QCOMPARE(dlg.VirtualImage1->pixmap().isNull(), type == dtCustom);
    }

    // "Try Elevated" shows the desktop's shield, or the program's own where the theme has none.
    void elevateShowsAShield_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("iconName");
        QTest::newRow("desktop theme") << QString("Adwaita") << QString("security-high");
        // QIcon::name() is empty for an icon that does not come from a theme, so an empty name
        // together with a non-null icon means the program's own shield.
        QTest::newRow("theme without one") << QString("QbNoSuchTheme") << QString();
    }
    void elevateShowsAShield()
    {
        QFETCH(QString, theme);
        QFETCH(QString, iconName);
        TfrmConfirmDialog first; // lets the program choose its theme before the row sets one
        const QString themeBefore = QIcon::themeName(), fallbackBefore = QIcon::fallbackThemeName();
        QIcon::setThemeName(theme);
        // The fallback theme is replaced too, or it could supply a shield for the theme that has
        // none.
        QIcon::setFallbackThemeName(theme);
        TfrmConfirmDialog dlg;
        // The icon is read straight after construction, while the row's theme is still set. Both
        // theme names are then restored before the first check, since they hold for the whole
        // process and a failing check returns early.
        const QIcon shield = dlg.btnElevate->icon();
        QIcon::setThemeName(themeBefore);
        QIcon::setFallbackThemeName(fallbackBefore);
        QVERIFY(!shield.isNull());
        QCOMPARE(shield.name(), iconName);
        const QImage small = shield.pixmap(16, 16).toImage();
        QVERIFY(!small.isNull());
        QVERIFY(small.pixelColor(8, 8).alpha() > 0); // something is drawn in the middle
        dlg.Design({btElevate, btCancel}, dtError, "Access denied.", {});
        dlg.show();
        QVERIFY(dlg.btnElevate->isVisible());
        QVERIFY(dlg.btnElevate->width() >= dlg.btnElevate->sizeHint().width()); // picture and caption fit
    }

    // Scripts the save dialog (a name or a cancel) and the follow-up question.
    void rename_data()
    {
        QTest::addColumn<QStringList>("script"); // one step per dialog: a file name, or a button name
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("target");
        QTest::newRow("new name") << QStringList{"b.txt"} << int(dmmrRename) << "b.txt";
        // Giving up in the save dialog does not end the question: another button can still be
        // chosen, and the target keeps its old path, a.txt.
        QTest::newRow("save cancelled, then cancel")
            << QStringList{"", "btnCancel"} << int(dmmrCancel) << "a.txt";
        QTest::newRow("save cancelled, then ignore")
            << QStringList{"", "btnIgnore"} << int(dmmrIgnore) << "a.txt";
        // Three dialogs in turn: the save dialog is cancelled by the empty step, the question is
        // answered with btnRename, and the second save dialog picks c.txt, which becomes the
        // target.
        QTest::newRow("back to rename")
            << QStringList{"", "btnRename", "c.txt"} << int(dmmrRename) << "c.txt";
    }
    void rename()
    {
        QFETCH(QStringList, script);
        QFETCH(int, answer);
        QFETCH(QString, target);
        QTemporaryDir dir;
        // This shared variable works both ways: it holds the existing item's path before the
        // question and the chosen path after a rename.
        ConfirmDialogRenameTarget = dir.filePath("a.txt");
        QString offeredName;
        ScopedModalDialogRunner runner([&](QDialog &d) -> int {
            // Each dialog uses up one step. takeFirst() needs a list that is not empty, so a row
            // must have a step for every dialog it causes.
            const QString step = script.takeFirst();
            if (auto *save = qobject_cast<QFileDialog *>(&d)) {
                offeredName = save->selectedFiles().value(0);
                if (step.isEmpty())
                    return QDialog::Rejected;
                save->selectFile(dir.filePath(step));
                return QDialog::Accepted;
            }
            return pressDialogButton(d, step);
        });
        TfrmConfirmDialog dlg;
        dlg.Design({btRename, btCancel}, dtConfirmation, "The item exists.", {});
        QCOMPARE(pressDialogButton(dlg, "btnRename"), answer);
        // Steps left over would mean that fewer dialogs opened than the row describes.
        QVERIFY(script.isEmpty());
        QCOMPARE(ConfirmDialogRenameTarget, dir.filePath(target));
        // Each save dialog overwrites offeredName, so in "back to rename" this is what the second
        // one offered: again the original name, not an empty one.
        QCOMPARE(offeredName, dir.filePath("a.txt"));
    }

    // A folder whose name is not UTF-8: the new name comes back in that very folder, its bytes
    // unchanged, whether the picker shows it or cannot.
    void renameInAFolderThatIsNotUtf8()
    {
        QTemporaryDir dir;
        // A lone 0xE9 followed by a slash is not valid UTF-8. The folder is therefore made with
        // mkdir() from raw bytes, and fileNameFromBytes() carries them into the QString path.
        const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        ConfirmDialogRenameTarget = fileNameFromBytes(folder + "/a.txt");
        QString offered;
        ScopedModalDialogRunner runner([&](QDialog &d) -> int {
            auto *save = qobject_cast<QFileDialog *>(&d);
            if (!save)
                return QDialog::Rejected;
            offered = save->selectedFiles().value(0);
            // Only a bare name is picked, without a folder; the result must still lie in the
            // folder of the rename target.
            save->selectFile(QStringLiteral("b.txt"));
            return QDialog::Accepted;
        });
        TfrmConfirmDialog dlg;
        dlg.Design({btRename, btCancel}, dtConfirmation, "The item exists.", {});
        QCOMPARE(pressDialogButton(dlg, "btnRename"), int(dmmrRename));
        QVERIFY(offered.endsWith("/a.txt"));
        // Compared as bytes, because a decoded path could look right after the odd byte had been
        // replaced.
        QCOMPARE(fileNameToBytes(ConfirmDialogRenameTarget), folder + "/b.txt");
        // rmdir() refuses a folder that has entries, so this also shows that asking for a name
        // created no file there.
        QVERIFY(::rmdir(folder.constData()) == 0);
    }
};

// Widgets need a full QApplication, which this main provides.
QTEST_MAIN(TestConfirmDialog)
#include "tst_frmConfirmationdlg.moc"
