// SPDX-License-Identifier: GPL-3.0-or-later
// The extract dialog driven by its object names under the offscreen platform: its two layouts,
// the destination it accepts or refuses, the shared recent list and the password's road.
#include "common/DialogRunner.h"
#include "common/FormSpComboList.h"
#include "fileops/frmUnArchive.h"
#include "platform/IniDocument.h"
#include "tests/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace qb;

// Drives TformExtractArchive through the object names of its child widgets, the way a user's
// clicks would. The tests build a fresh form with dialog(), which points it at an INI file in the
// temporary folder, and then read the widgets, the resolved path or the saved file. init() deletes
// that INI file before each test, so recent destinations saved by one test do not show in the
// next. The last test uses AskExtractArchive and the shared form of formExtractArchive() instead,
// with a ScopedModalDialogRunner playing the user.
class tst_frmUnArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

    QString ini() const { return m_tmp.path() + "/settings.ini"; }

    // The paths, the filter and the FTP flag go in before show(), because layouts() checks the FTP
    // title on the form as it is returned from here.
    std::unique_ptr<TformExtractArchive> dialog(const QString &dest, bool ftp = false)
    {
        auto form = std::make_unique<TformExtractArchive>();
        form->IniFilePath = ini();
        form->CurrentDirectory = m_tmp.path();
        form->ConfirmForFTP = ftp;
        form->setDstPath(dest);
        form->setFilter("*.txt");
        form->show();
        return form;
    }

    // Needs both signs: accepted and hidden. A refused destination leaves the form open, so the
    // same click then gives false.
    static bool pressOK(TformExtractArchive &form)
    {
        pressDialogButton(form, "btnOK");
        return form.result() == QDialog::Accepted && !form.isVisible();
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(ini());
    }

    void layouts()
    {
        auto form = dialog(m_tmp.path(), true);
        QCOMPARE(form->windowTitle(), QString("Download from FTP"));
        QVERIFY(form->findChild<QGroupBox *>("gbSetPassword")->isHidden());
        QVERIFY(form->findChild<QCheckBox *>("chkCreateFolderForEach")->isHidden());
        QCOMPARE(form->focusWidget(), form->findChild<QLineEdit *>("cboPathAndHist"));
        form->reject();
        // The FTP layout holds for one show only.
        form->show();
        QCOMPARE(form->windowTitle(), QString("Extract from archive"));
        QVERIFY(form->findChild<QGroupBox *>("gbSetPassword")->isVisible());
        QVERIFY(form->findChild<QCheckBox *>("chkCreateFolderForEach")->isVisible());
        auto *pw = form->findChild<QLineEdit *>("TntEdTypePwd");
        QCOMPARE(pw->echoMode(), QLineEdit::Password);
        form->findChild<QCheckBox *>("TntChkShowPwd")->click();
        QCOMPARE(pw->echoMode(), QLineEdit::Normal);
        form->reject();
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("resolved"); // under the temporary folder
        QTest::newRow("relative") << "sub/dir" << "/sub/dir";
        // "@" becomes the temporary folder's path in the test, so this row is an absolute path
        // that must not be joined to CurrentDirectory again.
        QTest::newRow("absolute") << "@/abs" << "/abs";
        QTest::newRow("blank is the pane's folder") << "  " << "/";
    }
    void destinations()
    {
        QFETCH(QString, typed);
        typed.replace("@", m_tmp.path());
        auto form = dialog(typed);
        form->findChild<QCheckBox *>("chkCreateFolderForEach")->setChecked(true);
        QVERIFY(pressOK(*form));
        QFETCH(QString, resolved);
        QCOMPARE(QDir::cleanPath(form->ResolvedDstPath()), QDir::cleanPath(m_tmp.path() + resolved));
        QVERIFY(QFileInfo(form->ResolvedDstPath()).isDir());
        // DstPath() gives the text back as typed, blanks included; only ResolvedDstPath() is
        // worked out from it.
        QCOMPARE(form->DstPath(), typed);
        QCOMPARE(form->Filter(), QString("*.txt"));
        QVERIFY(form->CreateOneFolderPerArc());
        // The recent list takes the typed text, not the resolved path. A blank entry is not kept:
        // the list stays empty and value(0) is an empty string.
        QCOMPARE(form->recentDestinations().value(0), typed.trimmed().isEmpty() ? QString() : typed);
    }

    void folderThatCannotBeMade()
    {
        qbtest::writeFile(m_tmp.path() + "/file", "x");
        auto form = dialog(m_tmp.path() + "/file/below");
        QStringList asked;
        {
            // The message box opens inside the click on OK, so the runner must exist before
            // pressOK() is called.
            ScopedModalDialogRunner runner([&](QDialog &d) {
                asked << static_cast<QMessageBox &>(d).text();
                return pressDialogButton(d, "btnOK");
            });
            QVERIFY(!pressOK(*form));
        }
        QCOMPARE(asked, QStringList{"Failed to create the destination folder."});
        QVERIFY(form->isVisible());
        form->reject();
    }

    void recentListIsSharedAndCut()
    {
        IniDocument doc(ini());
        // Forty keys are stored, with Rec3 empty. Rec1 to Rec20 are read and the empty one is
        // dropped, which leaves 19.
        for (int i = 1; i <= 40; ++i)
            doc.writeString("RecentDest", QString("Rec%1").arg(i), i == 3 ? QString() : QString("/r%1").arg(i));
        QVERIFY(doc.save());
        auto form = dialog("/r5");
        QCOMPARE(form->recentDestinations().size(), 19); // 20 keys read, one of them empty

        // The drop-down lists them under the edit; a click takes one.
        form->findChild<QToolButton *>("btnRecent")->click();
        QVERIFY(form->FormEditPathList->isVisible());
        QCOMPARE(form->FormEditPathList->ItemCount(), 19);
        QCOMPARE(form->FormEditPathList->width(), form->cboPathAndHist->width());
        QListWidget *list = form->FormEditPathList->list();
        emit list->itemClicked(list->item(1));
        QVERIFY(!form->FormEditPathList->isVisible());
        QCOMPARE(form->DstPath(), QString("/r2"));

        form->setDstPath(m_tmp.path() + "/new");
        QVERIFY(pressOK(*form));
        const IniDocument saved(ini());
        QCOMPARE(saved.readString("RecentDest", "Rec1"), m_tmp.path() + "/new");
        QCOMPARE(saved.readString("RecentDest", "Rec2"), QString("/r1"));
        // The new path comes first, then /r1, /r2, /r4 and so on to /r20: one new and 19 old fill
        // the 20 places. The gap at Rec3 has closed, so /r20 is still at Rec20, and Rec21 to Rec40
        // of the old file are gone.
        QCOMPARE(saved.readString("RecentDest", "Rec20"), QString("/r20"));
        QVERIFY(!saved.valueExists("RecentDest", "Rec21"));
    }

    void askExtractArchiveHandsThePasswordOver()
    {
        ScopedModalDialogRunner runner([](QDialog &d) {
            d.show();
            d.findChild<QLineEdit *>("TntEdTypePwd")->setText("hunter2");
            return pressDialogButton(d, "btnOK");
        });
        formExtractArchive().IniFilePath = ini();
        const std::optional<TExtractArchiveChoice> choice =
            AskExtractArchive({QStringLiteral("out"), QStringLiteral("*.*"), m_tmp.path(), false});
        QVERIFY(choice);
        QCOMPARE(choice->Password, QString("hunter2"));
        QCOMPARE(choice->DstPath, QString("out"));
        QCOMPARE(choice->ResolvedDstPath, m_tmp.path() + "/out");
        // The password leaves only through the returned choice: the shared form must not keep it
        // for its next showing, nor may the INI file hold it.
        QVERIFY(formExtractArchive().Password().isEmpty());
        QFile settings(ini());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("hunter2"));

        ScopedModalDialogRunner cancel([](QDialog &d) {
            d.show();
            return pressDialogButton(d, "btnCancel");
        });
        // Cancel gives an empty optional, not a choice with empty fields.
        QVERIFY(!AskExtractArchive({}));
    }
};

QTEST_MAIN(tst_frmUnArchive)
#include "tst_frmUnArchive.moc"
