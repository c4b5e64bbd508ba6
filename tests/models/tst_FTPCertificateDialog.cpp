// SPDX-License-Identifier: GPL-3.0-or-later
// The certificate dialog: what it shows, that refusing is the default, and a changed certificate.
#include "models/FTPCertificateDialog.h"

#include "common/DialogRunner.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QtConcurrent>

using namespace qb;

// Fills one certificate question before the tests run, then gives it to the dialog directly or
// through askFtpCertificate. The direct tests build the dialog without showing it and read its
// widgets. The worker test makes the call from a pool thread while the main thread keeps handling
// events and a runner presses a button. A test that needs another question changes a copy, so the
// shared one stays as it was filled.
class tst_FTPCertificateDialog : public QObject
{
    Q_OBJECT

    FtpCertificateQuestion m_q;

private slots:
    void initTestCase()
    {
        m_q.host = QStringLiteral("ftp.example.org");
        m_q.port = 21;
        m_q.subject = {u"ftp.example.org"_qs, u"Example Ltd"_qs, QString(), QString()};
        m_q.issuer = {u"ftp.example.org"_qs, u"Example Ltd"_qs, QString(), QString()};
        m_q.effectiveDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
        m_q.expiryDate = m_q.effectiveDate.addDays(2);
        m_q.fingerprint = QCryptographicHash::hash("certificate", QCryptographicHash::Sha256);
        m_q.errors = {u"The certificate is self-signed, and untrusted"_qs};
    }

    void showsTheCertificate()
    {
        FtpCertificateDialog dlg(m_q);
        QCOMPARE(dlg.lblHost->text(), u"ftp.example.org:21"_qs);
        QVERIFY(dlg.lblSubject->text().contains(u"ftp.example.org"_qs));
        QVERIFY(dlg.lblSubject->text().contains(u"Example Ltd"_qs));
        QVERIFY(dlg.lblIssuer->text().contains(u"ftp.example.org"_qs));
        QCOMPARE(dlg.lblFingerprint->text().replace(u'\n', u':'), formatFingerprint(m_q.fingerprint));
        // Each of the 32 bytes takes two hex digits, with 31 separators between them: 95
        // characters. The first line break is at index 47, after 16 bytes.
        QCOMPARE(dlg.lblFingerprint->text().size(), 32 * 3 - 1);
        QCOMPARE(dlg.lblFingerprint->text().indexOf(u'\n'), 16 * 3 - 1);
        QCOMPARE(dlg.memErrors->toPlainText(), m_q.errors[0]);
        // The two empty name fields must leave no stray separators behind.
        QCOMPARE(dlg.lblSubject->text(), u"ftp.example.org, Example Ltd"_qs);
        QVERIFY(!dlg.memErrors->toPlainText().isEmpty());
        QVERIFY(!dlg.lblPrevious);
        QVERIFY(dlg.btnRefuse->isDefault());
        QVERIFY(!dlg.btnAccept->isDefault());
    }

    void changedCertificate()
    {
        FtpCertificateQuestion q = m_q;
        // Differs from the SHA-256 value in m_q, so the question carries two unequal fingerprints.
        q.acceptedFingerprint = QByteArray(32, '\x11');
        FtpCertificateDialog dlg(q);
        QVERIFY(dlg.lblWarning->text().contains(u"CHANGED"_qs));
        QVERIFY(dlg.lblPrevious);
        QVERIFY(dlg.lblPrevious->text().startsWith(u"11:11:"_qs));
    }

    // Asked from a worker thread, the dialog runs on the GUI thread; each button gives its answer.
    void askFromWorker_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accept") << u"btnAccept"_qs << true;
        QTest::newRow("refuse") << u"btnRefuse"_qs << false;
    }

    void askFromWorker()
    {
        QFETCH(QString, button);
        bool sawFocusOnRefuse = false;
        ScopedModalDialogRunner runner([&](QDialog &dlg) {
            dlg.show();
            // Read before the press, which ends the dialog. focusWidget() can be null, hence the
            // check first.
            sawFocusOnRefuse = dlg.focusWidget() && dlg.focusWidget()->objectName() == u"btnRefuse"_qs;
            return pressDialogButton(dlg, button);
        });
        const FtpCertificateQuestion q = m_q;
        QFuture<bool> answer = QtConcurrent::run([q] { return askFtpCertificate(q); });
        // Waits by handling events, which the dialog needs on this thread; calling result()
        // straight away would block it and the worker would never get its answer.
        QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), 5000);
        QTEST(answer.result(), "accepted");
        QVERIFY(sawFocusOnRefuse);
    }
};

QTEST_MAIN(tst_FTPCertificateDialog)
#include "tst_FTPCertificateDialog.moc"
