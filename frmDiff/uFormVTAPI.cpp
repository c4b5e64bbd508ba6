// SPDX-License-Identifier: GPL-3.0-or-later
// The VirusTotal key dialog.
#include "frmDiff/uFormVTAPI.h"

#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {
// Asks the user for a personal VirusTotal key and ends in one of three ways: accepted with a valid
// key, UseSharedKey, or rejected. Each change of the text runs the key check, which switches the
// two buttons in opposite directions. The caller sets the current key first, runs the dialog, and
// reads key() only when it was accepted.
const CatalogueTexts uFormVTAPITexts{
    {"QBVTKeyExplain",
     "A VirusTotal API key is needed to look files up. Register for a free VirusTotal Community account; "
     "a free key allows 4 reports a minute."},
    {"QBVTKeyLink", "<a href=\"https://www.virustotal.com\">https://www.virustotal.com</a>"},
    {"QBVTKeyHowTo",
     "Once you have a valid VirusTotal Community account you will find your personal API key in your personal "
     "settings section.\\r\\n\\r\\nCopy and paste your key in the Editbox below.\\r\\n - The key will be "
     "remembered for futur uses.\\r\\n - The key will NEVER be shared or used outside your own private usage."},
    {"QBVTKeyNote",
     "Note: \\r\\nYou can ignore this step and use the interal Quillbarrow's key, but the quota will be shared by "
     "all the users using that key.\\r\\nWhich means that there is no garantee that your calls will succeed..."},
    {"QBVTKeyNoShared", "This installation provides no shared key: without a key of your own, files are not looked up."},
    {"QBVTKeyDone", "Done"},
    {"QBVTKeyUseInternal", "Use QB's internal key"},
};
} // namespace

void TfrmVirusTotalKey::showEvent(QShowEvent *event)
{
    // Applied on each showing and before the base handler, by which time the constructor has
    // created all the child controls.
    ApplyThemeToControlTree(this);
    QDialog::showEvent(event);
}

TfrmVirusTotalKey::TfrmVirusTotalKey(bool sharedKeyAvailable, QWidget *parent)
    : QDialog(parent), m_sharedKeyAvailable(sharedKeyAvailable)
{
    setObjectName(QStringLiteral("frmVirusTotalKey"));
    setWindowTitle(QStringLiteral("VirusTotal"));
    auto *layout = new QVBoxLayout(this);
    const auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        layout->addWidget(l);
        return l;
    };
    label("lblExplain", qbText(QStringLiteral("QBVTKeyExplain")));
    QLabel *link = label("lblLink", qbText(QStringLiteral("QBVTKeyLink")));
    link->setAlignment(Qt::AlignCenter);
    link->setOpenExternalLinks(true);
    label("lblHowTo", qbText(QStringLiteral("QBVTKeyHowTo")));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edtKey"));
    // The key is masked because it is a personal secret, including an existing one put in by
    // setKey().
    m_edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_edit);
    label("lblNote", qbText(sharedKeyAvailable ? QStringLiteral("QBVTKeyNote") : QStringLiteral("QBVTKeyNoShared")));
    auto *buttons = new QHBoxLayout;
    m_done = new QPushButton(qbText(QStringLiteral("QBVTKeyDone")), this);
    m_done->setObjectName(QStringLiteral("btnDone"));
    m_done->setDefault(true);
    // The field starts empty and textChanged fires only on a change, so the initial state must be
    // set by hand. A key given through setKey() then updates it.
    m_done->setEnabled(false);
    m_internal = new QPushButton(qbText(QStringLiteral("QBVTKeyUseInternal")), this);
    m_internal->setObjectName(QStringLiteral("btnUseInternalKey"));
    // Hidden when the installation has no shared key; the note above the buttons is chosen by the
    // same flag, so the two agree.
    m_internal->setVisible(sharedKeyAvailable);
    buttons->addStretch();
    buttons->addWidget(m_done);
    buttons->addWidget(m_internal);
    layout->addLayout(buttons);
    connect(m_edit, &QLineEdit::textChanged, this, &TfrmVirusTotalKey::keyChanged);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Ends with a result code of its own, which lets the caller tell this choice from both
    // accepting and cancelling.
    connect(m_internal, &QPushButton::clicked, this, [this] { done(UseSharedKey); });
}

// Accepts exactly 64 hexadecimal digits in either case. Nothing is trimmed, so a key pasted with
// one extra space has 65 characters and fails. This checks the form only, not whether the service
// knows the key.
bool TfrmVirusTotalKey::isValidKey(const QString &key)
{
    if (key.size() != 64)
        return false;
    for (QChar c : key.toLower())
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// Keeps the choice unambiguous: with a valid key only Done is enabled, and otherwise only the
// shared-key button. A user with a key of their own must therefore clear or alter the field before
// switching to the shared key.
void TfrmVirusTotalKey::keyChanged()
{
    const bool valid = isValidKey(m_edit->text());
    m_done->setEnabled(valid);
    m_internal->setEnabled(!valid);
}

// Returns the text exactly as typed, upper case included, and without checking it; Done being
// enabled only for a valid key is what ensures its form.
QString TfrmVirusTotalKey::key() const { return m_edit->text(); }
void TfrmVirusTotalKey::setKey(const QString &key) { m_edit->setText(key); }

} // namespace qb
