// SPDX-License-Identifier: GPL-3.0-or-later
// The maps dialog.
#include "app/frmMapsSettings.h"

#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

// Lets the user choose the map service and type API keys, working on copies of the shared
// StaticMapsService and StaticMapsKeys. The constructor makes one edit for each service that needs
// a key, and showEvent fills the edits from memory and again when the stored keys arrive. The
// provider list is derived from the edits, so it has to be rebuilt whenever their text may have
// changed. Only Confirm writes back to the shared values and saves them; Cancel leaves them as
// they were.
static const CatalogueTexts frmMapsSettingsTexts{
    {"QBMapsProviderNeedsAPIKey", "%s needs an API Key to be used."},
    {"QBTitleNormal", "Quillbarrow"},
    {"QBMapsKeysInMemoryOnly",
     "No keyring answered: the API keys are kept only until Quillbarrow closes. They are not written to any file."},
};

TformMapsSettings::TformMapsSettings(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("formMapsSettings"));
    setWindowTitle(QStringLiteral("Maps settings"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    lblProvider = new QLabel(QStringLiteral("Select here the map provider to use. If a provider requires an API Key, "
                                            "the key must be filled in the form below before it appears in the drop "
                                            "list."),
                             this);
    lblProvider->setObjectName(QStringLiteral("lblProvider"));
    lblProvider->setWordWrap(true);
    v->addWidget(lblProvider);
    cbProvider = new QComboBox(this);
    cbProvider->setObjectName(QStringLiteral("cbProvider"));
    v->addWidget(cbProvider);

    sbKeys = new QScrollArea(this);
    sbKeys->setObjectName(QStringLiteral("sbKeys"));
    sbKeys->setWidgetResizable(true);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("pnlKeys"));
    auto *keys = new QVBoxLayout(panel);
    for (size_t i = 0; i < MapServices.size(); ++i) {
        const TMapServiceInfo &service = MapServices[i];
        if (!service.NeedsAPIKey)
            continue;
        auto *label = new QLabel(QLatin1String(service.Name), panel);
        label->setObjectName(QStringLiteral("lbl_") + QLatin1String(service.IniKey));
        auto *edit = new QLineEdit(StaticMapsKeys[i], panel);
        edit->setObjectName(QStringLiteral("Edit_") + QLatin1String(service.IniKey));
        // The tag is the index in MapServices and StaticMapsKeys, which differs from the position
        // in KeyEdits because services without a key are skipped: if only the second service needs
        // one, KeyEdits[0] carries tag 1.
        edit->setProperty("tag", int(i));
        // A key shows only while it is typed.
        edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        // Leaving the edit rebuilds the list; Return does not leave it (it presses "&OK" on what
        // the list shows), so the list is rebuilt on the focus going elsewhere in the dialog.
        edit->installEventFilter(this);
        label->setBuddy(edit);
        keys->addWidget(label);
        keys->addWidget(edit);
        KeyEdits << edit;
    }
    keys->addStretch(1);
    sbKeys->setWidget(panel);
    v->addWidget(sbKeys, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {btnOK, btnCancel}) {
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Confirm())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    KeysKeptInMemoryNotice = [] {
        AppMessageBox(qbText(QStringLiteral("QBMapsKeysInMemoryOnly")), MB_OK | MB_ICONWARNING);
    };
    // Reads KeyEdits, so it must come after the loop that fills them.
    RebuildProviders();
    TextCatalogue::instance().translateForm(this);
    resize(440, 360);
}

void TformMapsSettings::selectCurrentService()
{
    // An index outside the table falls back to the first service. If the service is not in the
    // list, findText gives -1 and the combo box is left with nothing selected.
    const int current = StaticMapsService >= 0 && StaticMapsService < int(MapServices.size()) ? StaticMapsService : 0;
    cbProvider->setCurrentIndex(cbProvider->findText(QLatin1String(MapServices[current].Name)));
}

void TformMapsSettings::RebuildProviders()
{
    cbProvider->clear();
    for (size_t i = 0; i < MapServices.size(); ++i) {
        const TMapServiceInfo &service = MapServices[i];
        // Services without a key are listed at once. For the others the edit with the matching tag
        // decides, so a key typed but not yet confirmed already counts.
        bool listed = !service.NeedsAPIKey;
        for (QLineEdit *edit : std::as_const(KeyEdits))
            if (edit->property("tag").toInt() == int(i))
                listed = !edit->text().isEmpty();
        if (listed)
            cbProvider->addItem(QLatin1String(service.Name));
    }
    selectCurrentService();
}

bool TformMapsSettings::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (event->type() == QEvent::FocusOut && edit && KeyEdits.contains(edit)) {
        // The focus going to another window (the refusal's message, another program) is no leaving.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A popup, such as the edit's own context menu, takes the focus only for a while, so it
        // does not count as leaving either.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            RebuildProviders();
    }
    return QDialog::eventFilter(watched, event);
}

// Overwrites whatever the edits hold. Setting text moves no focus, so eventFilter does not rebuild
// the list after this.
void TformMapsSettings::putStoredKeys()
{
    for (QLineEdit *edit : std::as_const(KeyEdits))
        edit->setText(StaticMapsKeys[size_t(edit->property("tag").toInt())]);
}

void TformMapsSettings::showEvent(QShowEvent *event)
{
    ApplyThemeToControlTree(this);
    putStoredKeys();
    selectCurrentService();
    // The keys live in the Secret Service, which answers later: they join the edits untouched since.
    QPointer<TformMapsSettings> self(this);
    // Taken after putStoredKeys and before the load starts, so that a later difference can only be
    // the user's typing. It is shared with the callback, which may run after this function has
    // returned.
    auto before = std::make_shared<QStringList>();
    for (QLineEdit *edit : std::as_const(KeyEdits))
        *before << edit->text();
    LoadStaticMapsKeys(this, [self, before] {
        if (!self)
            return;
        for (int n = 0; n < self->KeyEdits.size(); ++n) {
            QLineEdit *edit = self->KeyEdits[n];
            // An edit that was empty and now holds "abc" differs from its snapshot and keeps
            // "abc"; one still empty takes the loaded key.
            if (edit->text() == before->value(n))
                edit->setText(StaticMapsKeys[size_t(edit->property("tag").toInt())]);
        }
        // Services whose key has just arrived can be listed only now.
        self->RebuildProviders();
    });
    QDialog::showEvent(event);
}

// Nothing shared changes until the key check has passed, so a refusal leaves the earlier settings
// whole. A failed save is reported but still returns true: the dialog closes and the new values
// stay in memory.
bool TformMapsSettings::Confirm()
{
    // Stays 0, the first service, when the combo box has no selection.
    int chosen = 0;
    for (size_t i = 0; i < MapServices.size(); ++i)
        if (cbProvider->currentText() == QLatin1String(MapServices[i].Name)) {
            chosen = int(i);
            break;
        }
    if (MapServices[size_t(chosen)].NeedsAPIKey) {
        // The list may still offer a service whose key was just cleared, because Return confirms
        // without rebuilding it. Empty keys of services not chosen are accepted.
        for (QLineEdit *edit : std::as_const(KeyEdits))
            if (edit->property("tag").toInt() == chosen && edit->text().isEmpty()) {
                TaskMessageDlg(qbText(QStringLiteral("QBMapsProviderNeedsAPIKey"))
                                   .replace(QLatin1String("%s"), QLatin1String(MapServices[size_t(chosen)].Name)),
                               qbText(QStringLiteral("QBTitleNormal")), TCommonButtons{cbOK}, ticError);
                return false;
            }
    }
    StaticMapsService = chosen;
    for (QLineEdit *edit : std::as_const(KeyEdits))
        StaticMapsKeys[size_t(edit->property("tag").toInt())] = edit->text();
    // The answer about the keys may come after the dialog is gone, hence the guarded pointer.
    QPointer<TformMapsSettings> self(this);
    QString error;
    if (!SaveMapsSettings(nullptr, &error, [self](bool stored) {
            if (!stored && self && self->KeysKeptInMemoryNotice)
                self->KeysKeptInMemoryNotice();
        }))
        AppMessageBox(qbText(QStringLiteral("QBPrefsErrSaveSettings")).replace(QLatin1String("%s"), error.isEmpty() ? IniFilePath : error),
                      MB_OK | MB_ICONERROR);
    return true;
}

TformMapsSettings *MapsSettingsDialog()
{
    // The pointer clears itself when the dialog is deleted. The dialog has no parent, so it is
    // deleted on quitting, as a widget must not outlive the QApplication.
    static QPointer<TformMapsSettings> dialog;
    if (!dialog) {
        dialog = new TformMapsSettings;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), &QObject::deleteLater);
    }
    return dialog;
}

void ShowMapsSettings()
{
    // The same object is shown each time, so showEvent has to replace what a cancelled session
    // left in the edits.
    runModalDialog(*MapsSettingsDialog());
}

} // namespace qb
