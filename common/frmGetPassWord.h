// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog of archives and FTP servers (optionally with the user name).
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qb
{

class TformGetPassword : public QDialog
{
    Q_OBJECT
public:
    explicit TformGetPassword(QWidget *owner = nullptr);

    QString ArcPathName;        // the archive or server named in the message
    bool ShowUserField = false; // also ask the user name

    // Shows the dialog modally (through runModalDialog): 1 = OK, 2 = Cancel.
    int ShowModal();
    // What showing does before the window appears: message, user field, empty password.
    void prepareForShow();

    QWidget *SpTBXPanel1 = nullptr;
    QLabel *TntlblMsg = nullptr;
    QLabel *lbUser = nullptr;
    QLabel *lbPassword = nullptr;
    QLineEdit *TntEdTypeUserName = nullptr;
    QLineEdit *TntEdTypePwd = nullptr;
    QCheckBox *TntChkShowPwd = nullptr;
    QWidget *pnlbtn = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnHelp = nullptr;

    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace qb
