// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog that shows a server certificate which failed verification and lets the user accept
// or refuse it.
#include "models/FTPCertificateDialog.h"

#include "common/DialogRunner.h"
#include "common/GuiThreadCall.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qb
{

namespace
{

// The ids are looked up by name through qbText() in joined() and in the dialog's constructor, so
// an id renamed here must be renamed there too.
const CatalogueTexts FTPCertificateDialogTexts{
    {"QBFTPCertUnverified", "The identity of this server could not be verified. Accept its certificate only "
                            "if you know it is the server's own: otherwise someone may read or change "
                            "what you send, your password included."},
    {"QBFTPCertChanged", "The certificate of this server has CHANGED since you accepted it. This may mean "
                         "that someone stands between you and the server."},
    {"QBFTPCertNone", "(none)"},
};

// Drops empty parts before joining, so {"host", "", "Org"} gives "host, Org" with no stray comma.
// An empty list, or one of empty strings only, gives the QBFTPCertNone text, so the row still says
// something.
QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.isEmpty() ? qbText(QStringLiteral("QBFTPCertNone")) : kept.join(QStringLiteral(", "));
}


// A SHA-256 fingerprint in two lines of sixteen bytes, so that two of them line up for comparing.
QString fingerprintLines(const QByteArray &digest)
{
    QString text = formatFingerprint(digest);
    // Relies on two digits and one separator for each byte: sixteen bytes take 16 * 3 - 1 = 47
    // characters, so index 47 is the separator after the sixteenth. Swapping it for a line end
    // keeps the length. A shorter or empty text stays on one line, and the size test keeps the
    // index in range.
    if (text.size() > 48)
        text[47] = u'\n';
    return text;
}

QLabel *valueLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    // Certificate names are text from the server. QLabel guesses the format by default and would
    // render a name that looks like HTML as markup.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
}

} // namespace

// `q` is read only while the dialog is built and no reference to it is kept. The widgets are
// children of the dialog, which deletes them.
FtpCertificateDialog::FtpCertificateDialog(const FtpCertificateQuestion &q, QWidget *owner)
    : QDialog(owner ? owner : QApplication::activeWindow())
{
    setObjectName(QStringLiteral("frmFTPCertificate"));
    setWindowTitle(tr("Server certificate"));
    setModal(true);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);

    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgWarning"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    lblWarning = valueLabel(this, "lblWarning",
                            qbText(q.changed() ? u"QBFTPCertChanged"_qs : u"QBFTPCertUnverified"_qs));
    lblWarning->setMinimumWidth(440);
    if (q.changed()) {
        QFont bold = lblWarning->font();
        bold.setBold(true);
        lblWarning->setFont(bold);
    }
    top->addWidget(lblWarning, 1);
    main->addLayout(top);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    const QLocale locale;
    lblHost = valueLabel(this, "lblHost", q.host + u':' + QString::number(q.port));
    lblSubject = valueLabel(this, "lblSubject", joined(q.subject));
    lblIssuer = valueLabel(this, "lblIssuer", joined(q.issuer));
    // Both dates are turned into local time and written in the user's short format; an invalid
    // date leaves its side of the dash empty.
    lblValidity =
        valueLabel(this, "lblValidity",
                   locale.toString(q.effectiveDate.toLocalTime(), QLocale::ShortFormat) +
                       QStringLiteral(" \u2013 ") +
                       locale.toString(q.expiryDate.toLocalTime(), QLocale::ShortFormat));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lblFingerprint = valueLabel(this, "lblFingerprint", fingerprintLines(q.fingerprint));
    // The line end from fingerprintLines() must be the only break: wrapping would spoil the
    // alignment that the fixed font gives to the two fingerprints.
    lblFingerprint->setWordWrap(false);
    lblFingerprint->setFont(fixed);
    form->addRow(tr("Server:"), lblHost);
    form->addRow(tr("Issued to:"), lblSubject);
    form->addRow(tr("Issued by:"), lblIssuer);
    form->addRow(tr("Valid:"), lblValidity);
    form->addRow(tr("SHA-256 fingerprint:"), lblFingerprint);
    // Only a changed certificate has an earlier fingerprint to compare; otherwise lblPrevious
    // stays null, so test it before use.
    if (q.changed()) {
        lblPrevious = valueLabel(this, "lblPrevious", fingerprintLines(q.acceptedFingerprint));
        lblPrevious->setWordWrap(false);
        lblPrevious->setFont(fixed);
        form->addRow(tr("Accepted before:"), lblPrevious);
    }
    main->addLayout(form);

    auto *errorsTitle = new QLabel(tr("Problems found:"), this);
    errorsTitle->setObjectName(QStringLiteral("lblErrors"));
    main->addWidget(errorsTitle);
    memErrors = new QPlainTextEdit(this);
    memErrors->setObjectName(QStringLiteral("memErrors"));
    memErrors->setReadOnly(true);
    // Tab passes the list by, but a click still lets the user select and copy its text.
    memErrors->setFocusPolicy(Qt::ClickFocus);
    memErrors->setPlainText(q.errors.join(u'\n'));
    // Room for about four lines, longer lists scroll: a line spacing of 16 gives 4 * 16 + 12 = 76
    // pixels.
    memErrors->setFixedHeight(memErrors->fontMetrics().lineSpacing() * 4 + 12);
    main->addWidget(memErrors);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    btnAccept = new QPushButton(tr("&Accept certificate"), this);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnRefuse = new QPushButton(tr("&Refuse"), this);
    btnRefuse->setObjectName(QStringLiteral("btnRefuse"));
    // Refusing is the safe answer: it is what Enter and Escape do.
    btnRefuse->setDefault(true);
    for (QPushButton *b : {btnAccept, btnRefuse}) {
        b->setMinimumSize(100, 26);
        row->addWidget(b);
    }
    main->addLayout(row);
    connect(btnAccept, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnRefuse, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(btnAccept, btnRefuse);

    TextCatalogue::instance().translateForm(this);
}

bool FtpCertificateDialog::ask()
{
    ApplyThemeToControlTree(this);
    // A focused push button in a dialog takes Enter from the default one. btnAccept comes first in
    // the tab order and would get the focus on showing, so Enter would accept without this call.
    btnRefuse->setFocus();
    // Closing the window counts as a refusal too, since only accept() gives Accepted.
    return runModalDialog(*this) == QDialog::Accepted;
}

bool askFtpCertificate(const FtpCertificateQuestion &question)
{
    // The dialog is built, run and destroyed inside the lambda because Qt widgets may live only on
    // the GUI thread. `question` is captured by reference, so it must outlive the lambda's run.
    return askOnGuiThread<bool>([&question] { return FtpCertificateDialog(question).ask(); }, false);
}

} // namespace qb
