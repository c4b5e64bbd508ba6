// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog: message, user field, shown password, always-empty password field.
#include "common/DialogRunner.h"
#include "common/frmGetPassWord.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qb;

// Drives the password dialog in two ways. One test runs its modal loop, with a runner callback
// that reads the field, types a password and presses OK. The other shows it without that loop and
// works the widgets directly. Each test builds its own dialog, so no state passes between them.
class TestGetPassword : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void askAndAnswer()
    {
        TformGetPassword dlg;
        dlg.ArcPathName = "/home/user/backup.7z";
        QString seenPassword;
        ScopedModalDialogRunner runner([&](QDialog &d) {
            auto &pwd = static_cast<TformGetPassword &>(d);
            // Read before the typing, so after the second run it holds what that run opened with.
            // The s3cret of the first run would turn up here if the field were not cleared.
            seenPassword = pwd.TntEdTypePwd->text();
            pwd.TntEdTypePwd->setText("s3cret");
            return pressDialogButton(d, "btnOK");
        });
        QCOMPARE(dlg.ShowModal(), 1);
        QCOMPARE(dlg.TntEdTypePwd->text(), QString("s3cret"));
        QVERIFY(dlg.TntlblMsg->text().startsWith("A password is needed for\n"));
        QVERIFY(dlg.TntlblMsg->text().contains("backup.7z"));
        QVERIFY(dlg.TntEdTypeUserName->isHidden());

        // Shown again: the field starts empty.
        QCOMPARE(dlg.ShowModal(), 1);
        QCOMPARE(seenPassword, QString());
    }

    void userFieldAndShownPassword()
    {
        TformGetPassword dlg;
        dlg.ShowUserField = true;
        dlg.TntEdTypeUserName->setText("anonymous");
        dlg.show();
        QVERIFY(dlg.TntEdTypeUserName->isVisible());
        QCOMPARE(dlg.TntEdTypeUserName->text(), QString("anonymous"));
        QCOMPARE(dlg.TntChkShowPwd->text(), QString("&Show password"));
        QCOMPARE(dlg.TntEdTypePwd->echoMode(), QLineEdit::Password);
        dlg.TntChkShowPwd->click();
        QCOMPARE(dlg.TntEdTypePwd->echoMode(), QLineEdit::Normal);
        dlg.TntChkShowPwd->click();
        QCOMPARE(dlg.TntEdTypePwd->echoMode(), QLineEdit::Password);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        // Escape ends with 2, not with the 0 of QDialog::Rejected.
        QCOMPARE(dlg.result(), 2);
    }
};

QTEST_MAIN(TestGetPassword)
#include "tst_frmGetPassWord.moc"
