// SPDX-License-Identifier: GPL-3.0-or-later
// The password dialog.
#include "common/frmGetPassWord.h"

#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace qb
{

// Asks for a password, and on request a user name, for the item named in ArcPathName. The
// constructor builds and wires the widgets once, while prepareForShow applies ArcPathName and
// ShowUserField, so both must be set before the dialog is shown. OK, Cancel and the overridden
// reject all end in done, with 1 or 2 as the result. The typed text stays in the public line edits
// after closing, until the next showing empties the password.
static const CatalogueTexts frmGetPassWordTexts{
    {"QBArcPwdNeeded", "A password is needed for\\r\\n%s"},
};

// A null owner falls back to the active window, which can itself be null; the dialog then has no
// parent.
TformGetPassword::TformGetPassword(QWidget *owner) : QDialog(owner ? owner : QApplication::activeWindow())
{
    setObjectName(QStringLiteral("formGetPassword"));
    setWindowTitle(tr("Enter Password"));
    setModal(true);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    SpTBXPanel1 = new QWidget(this);
    SpTBXPanel1->setObjectName(QStringLiteral("SpTBXPanel1"));
    auto *grid = new QGridLayout(SpTBXPanel1);
    grid->setContentsMargins(8, 8, 16, 8);
    grid->setHorizontalSpacing(15);
    grid->setColumnMinimumWidth(0, 129);
    grid->setColumnMinimumWidth(1, 265);

    TntlblMsg = new QLabel(SpTBXPanel1);
    TntlblMsg->setObjectName(QStringLiteral("TntlblMsg"));
    // The message contains a path, which must appear literally and not be read as markup.
    TntlblMsg->setTextFormat(Qt::PlainText);
    TntlblMsg->setWordWrap(true);
    TntlblMsg->setMinimumSize(417, 33);
    grid->addWidget(TntlblMsg, 0, 0, 1, 2);

    lbUser = new QLabel(tr("&User"), SpTBXPanel1);
    lbUser->setObjectName(QStringLiteral("lbUser"));
    lbUser->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TntEdTypeUserName = new QLineEdit(SpTBXPanel1);
    TntEdTypeUserName->setObjectName(QStringLiteral("TntEdTypeUserName"));
    lbUser->setBuddy(TntEdTypeUserName);
    grid->addWidget(lbUser, 1, 0);
    grid->addWidget(TntEdTypeUserName, 1, 1);

    lbPassword = new QLabel(tr("&Password"), SpTBXPanel1);
    lbPassword->setObjectName(QStringLiteral("lbPassword"));
    lbPassword->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TntEdTypePwd = new QLineEdit(SpTBXPanel1);
    TntEdTypePwd->setObjectName(QStringLiteral("TntEdTypePwd"));
    TntEdTypePwd->setEchoMode(QLineEdit::Password);
    lbPassword->setBuddy(TntEdTypePwd);
    grid->addWidget(lbPassword, 2, 0);
    grid->addWidget(TntEdTypePwd, 2, 1);

    TntChkShowPwd = new QCheckBox(tr("&Show password"), SpTBXPanel1);
    TntChkShowPwd->setObjectName(QStringLiteral("TntChkShowPwd"));
    grid->addWidget(TntChkShowPwd, 3, 1);
    main->addWidget(SpTBXPanel1, 1);

    pnlbtn = new QWidget(this);
    pnlbtn->setObjectName(QStringLiteral("pnlbtn"));
    pnlbtn->setMinimumHeight(40);
    auto *row = new QHBoxLayout(pnlbtn);
    row->setContentsMargins(8, 4, 8, 8);
    Image1 = new QLabel(pnlbtn);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(36, 36);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-password"),
                                       style()->standardIcon(QStyle::SP_MessageBoxQuestion))
                          .pixmap(32, 32));
    row->addWidget(Image1);
    row->addStretch(1);
    btnOK = new QPushButton(tr("&OK"), pnlbtn);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), pnlbtn);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(tr("&Help"), pnlbtn);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    // A hidden widget takes no room in the layout, so the row shows just OK and Cancel.
    btnHelp->hide();
    for (QPushButton *b : {btnOK, btnCancel, btnHelp}) {
        b->setMinimumSize(100, 26);
        row->addWidget(b);
    }
    main->addWidget(pnlbtn);

    // Cancel's 2 is not QDialog::Rejected, which is 0, so a caller must compare the result with 1
    // and not just test it for non-zero.
    connect(btnOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(TntChkShowPwd, &QCheckBox::toggled, this, [this](bool shown) {
        TntEdTypePwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    setTabOrder(TntEdTypeUserName, TntEdTypePwd);
    setTabOrder(TntEdTypePwd, TntChkShowPwd);
    setTabOrder(TntChkShowPwd, btnOK);
    setTabOrder(btnOK, btnCancel);

    TextCatalogue::instance().translateForm(this);
}

void TformGetPassword::prepareForShow()
{
    // Settles the style and font first, because the text is measured with the label's font metrics
    // below.
    ensurePolished();
    // Uses no less than the label's minimum of 417 pixels, even before a layout has run. A path
    // measuring 600 pixels then loses its middle and keeps its start and its end.
    const int width = std::max(TntlblMsg->width(), TntlblMsg->minimumWidth());
    const QString shortened = TntlblMsg->fontMetrics().elidedText(ArcPathName, Qt::ElideMiddle, width);
    // Starts from the catalogue text each time, so the placeholder is there again on a repeated
    // call. The replacement is not scanned again, so a path that itself contains %s stays intact.
    TntlblMsg->setText(qbText(QStringLiteral("QBArcPwdNeeded")).replace(QLatin1String("%s"), shortened));
    lbUser->setVisible(ShowUserField);
    TntEdTypeUserName->setVisible(ShowUserField);
    // The check box keeps its state between showings, so the echo mode is taken from it again.
    TntEdTypePwd->setEchoMode(TntChkShowPwd->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    // Drops a password left from an earlier showing; the user name is kept.
    TntEdTypePwd->clear();
    ApplyThemeToControlTree(this);
    // With the user field shown and already filled in, the cursor goes straight to the password.
    if (ShowUserField && TntEdTypeUserName->text().isEmpty())
        TntEdTypeUserName->setFocus();
    else
        TntEdTypePwd->setFocus();
}

// Fills in the form before handing it to the runner; showEvent repeats the same preparation, which
// gives the same result as long as nothing has been typed.
int TformGetPassword::ShowModal()
{
    prepareForShow();
    return runModalDialog(*this);
}

// Covers callers that show the dialog without going through ShowModal.
void TformGetPassword::showEvent(QShowEvent *event)
{
    prepareForShow();
    QDialog::showEvent(event);
}

} // namespace qb
