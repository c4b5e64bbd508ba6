// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog that shows a server certificate which failed verification and lets the user accept
// or refuse it.
#pragma once

#include "models/FTP.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qb
{

class FtpCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FtpCertificateDialog(const FtpCertificateQuestion &question, QWidget *owner = nullptr);

    // Shows the dialog modally (through runModalDialog); true when the user accepts.
    bool ask();

    QLabel *lblWarning = nullptr;
    QLabel *lblHost = nullptr;
    QLabel *lblSubject = nullptr;
    QLabel *lblIssuer = nullptr;
    QLabel *lblValidity = nullptr;
    QLabel *lblFingerprint = nullptr;
    QLabel *lblPrevious = nullptr;
    QPlainTextEdit *memErrors = nullptr;
    QPushButton *btnAccept = nullptr;
    QPushButton *btnRefuse = nullptr;
};

// The certificate question of an FTP client running on any thread: the dialog is shown on the
// GUI thread; a worker that must give up (the application quits) gets a refusal.
bool askFtpCertificate(const FtpCertificateQuestion &question);

} // namespace qb
