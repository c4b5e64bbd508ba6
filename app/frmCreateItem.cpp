// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/frmCreateItem.h"

#include "common/DialogRunner.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/clsQBImageList.h"
#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "common/libShellNew.h"
#include "models/frmLVShellModel.h"
#include "models/uBaseFrmLVModel.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Lets the user pick a kind of item and a name, has the pane's model create it, and then
// optionally opens the result. The chosen combo entry becomes a tag that steers the name field,
// the after-creation choices and the checks on the typed name. ShowCreateItemDialog drives one
// reused dialog: it sets the model, then the kind, runs the dialog and reads back the created
// path. The model must come before the kind, because the type of the model decides whether the
// after-creation choices are enabled.
const CatalogueTexts frmCreateItemTexts{
    {"QBNewSmthg", "New %s"},
    {"QBErrDestPathNotSet", "The destination path has not been specified"},
    {"frmMainShellNewInVirtual", "No Item can be added to this path"},
    {"QBErrNewItemBadName", "The name cannot hold \"/\" or be \"..\": %s"},
    {"QBErrNewFolderBadLevels", "A folder's levels cannot be \".\" or \"..\": %s"},
};

// Puts the argument in place of %s in a catalogue text: "New %s" with "Folder" gives "New Folder".
// Percent signs inside the argument, such as those in a typed file name, are not expanded again.
QString texted(const char *key, const QString &arg)
{
    return qbText(QString::fromLatin1(key)).replace(QLatin1String("%s"), arg);
}

} // namespace

TformCreateItem::TformCreateItem(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formCreateItem"));
    setWindowTitle(tr("Create file or folder"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    if (QWidget *main = parent ? parent->window() : nullptr)
        setFont(main->font());

    lblItemType = new QLabel(tr("Choose the &type of item to create"), this);
    lblItemType->setObjectName(QStringLiteral("lblItemType"));
    cbItemType = new QComboBox(this);
    cbItemType->setObjectName(QStringLiteral("cbItemType"));
    cbItemType->setMaxVisibleItems(20);
    lblItemType->setBuddy(cbItemType);
    lblItemName = new QLabel(
        tr("Type the &name of the item (extension will be added automatically for predefined file types)"), this);
    lblItemName->setObjectName(QStringLiteral("lblItemName"));
    lblItemName->setWordWrap(true);
    edItemName = new QLineEdit(this);
    edItemName->setObjectName(QStringLiteral("edItemName"));
    lblItemName->setBuddy(edItemName);

    rgActionAfterCreation = new QGroupBox(tr("Action to do after creation"), this);
    rgActionAfterCreation->setObjectName(QStringLiteral("rgActionAfterCreation"));
    auto *radios = new QVBoxLayout(rgActionAfterCreation);
    const QString captions[3] = {tr("Don't do &anything"), tr("Open with Quillbarrow's &editor (same as pressing F4)"),
                                 tr("Open with associated &program (same as double click)")};
    for (int i = 0; i < 3; ++i) {
        rbAction[i] = new QRadioButton(captions[i], rgActionAfterCreation);
        rbAction[i]->setObjectName(QStringLiteral("rgActionAfterCreation%1").arg(i));
        radios->addWidget(rbAction[i]);
    }
    rbAction[0]->setChecked(true);

    btnOK = new QPushButton(tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(tr("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblItemType);
    layout->addWidget(cbItemType);
    layout->addWidget(lblItemName);
    layout->addWidget(edItemName);
    layout->addWidget(rgActionAfterCreation);
    layout->addLayout(buttons);

    const int iconSize = GetSmallSystemImageList().Width();
    FillNewItemCombo(cbItemType, GetSmallSystemImageList(), iconSize);
    cbItemType->setMinimumHeight(qMax(QFontMetrics(cbItemType->font()).height() + 4, iconSize + 2));
    // The activated signal comes only from a choice by the user. Code that changes the index must
    // call cbItemTypeClick itself, as SelectItemType does.
    connect(cbItemType, &QComboBox::activated, this, [this] { cbItemTypeClick(); });
    connect(btnOK, &QPushButton::clicked, this, &TformCreateItem::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starts on the folder entry, which gives the tag -2, the member's initial value. No model is
    // set yet, so the after-creation group is disabled for now.
    SelectItemType(1);
    TextCatalogue::instance().translateForm(this);
}

// Reports the checked button even while the group is disabled, so callers must also ask
// ActionAfterCreationEnabled before acting on it.
int TformCreateItem::ActionAfterCreation() const
{
    for (int i = 0; i < 3; ++i)
        if (rbAction[i]->isChecked())
            return i;
    return 0;
}

bool TformCreateItem::ActionAfterCreationEnabled() const
{
    return rgActionAfterCreation->isEnabled();
}

bool TformCreateItem::AllowCreation() const
{
    return FControlerToUse && FControlerToUse->CanCreateDir();
}

// An entry out of range is moved to the nearest end of the list.
void TformCreateItem::SelectItemType(int entry)
{
    cbItemType->setCurrentIndex(qBound(0, entry, cbItemType->count() - 1));
    cbItemTypeClick();
}

// Derives the tag and the state of the fields from the current entry: entry 0 gives tag -3, entry
// 2 gives -1, and entry 3 gives 0, the first template. Calling it replaces a name already typed.
void TformCreateItem::cbItemTypeClick()
{
    const int entry = cbItemType->currentIndex();
    FItemToCreateTag = entry - 3;
    const bool shortcut = entry == 2;
    lblItemName->setEnabled(!shortcut);
    edItemName->setEnabled(!shortcut);
    if (shortcut) {
        edItemName->clear(); // the new-link dialog asks for the name
    } else {
        // The extension shown in brackets is cut off before the name is built: "Text Document
        // [.txt]" suggests "New Text Document".
        QString caption = cbItemType->itemText(entry);
        const int bracket = int(caption.indexOf(QLatin1String(" [.")));
        if (bracket >= 0)
            caption.truncate(bracket);
        edItemName->setText(texted("QBNewSmthg", caption));
    }
    // Opening afterwards is offered only for files and templates, not for folders or shortcuts,
    // and only when the model is a TIShellFolderList.
    const bool shellModel = qobject_cast<TIShellFolderList *>(FControlerToUse.data()) != nullptr;
    rgActionAfterCreation->setEnabled(entry != 1 && entry != 2 && shellModel);
}

void TformCreateItem::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (edItemName->isEnabled())
        edItemName->setFocus();
    else
        cbItemType->setFocus();
    // Sets the suggested name and the group for the current model. The selection has to follow,
    // since setting the text drops it; typing then replaces the whole suggestion.
    cbItemTypeClick();
    edItemName->selectAll();
}

// Splits an absolute path into folder and name: "/tmp/a.txt" gives "/tmp" and "a.txt". Otherwise
// folder stays empty and name holds the typed text. On false, error holds the message to show. The
// rules depend on FItemToCreateTag, so the kind must be settled first.
bool TformCreateItem::splitTypedName(const QString &typed, QString &folder, QString &name, QString &error) const
{
    folder.clear();
    name = typed;
    if (typed.startsWith(QLatin1Char('/'))) {
        // An absolute path: its folder part is where the item is made.
        folder = ExcludeTrailingPathDelimiter(ExtractFilePath(typed));
        // For an item directly under the root, such as "/a.txt", removing the trailing slash can
        // leave nothing. An empty folder would read as no folder given, so the root is put back.
        if (folder.isEmpty())
            folder = QStringLiteral("/");
        name = ExtractFileName(typed);
    }
    // Only relative names can still hold a slash here, as an absolute path was cut to its last
    // part above. Empty levels are dropped: "a//b/" becomes "a/b".
    if (FItemToCreateTag == NewItemFolder && name.contains(QLatin1Char('/'))) {
        // A folder given with its levels ("a/b/c"): all of them are made in one step.
        QStringList levels = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (levels.isEmpty() || levels.contains(QLatin1String("..")) || levels.contains(QLatin1String("."))) {
            error = texted("QBErrNewFolderBadLevels", typed);
            return false;
        }
        name = levels.join(QLatin1Char('/'));
        return true;
    }
    // Here any slash is an error, because only folders may be given with levels. An absolute path
    // ending in a slash, such as "/tmp/", names no item and is refused too.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String(".") ||
        (typed.startsWith(QLatin1Char('/')) && name.isEmpty())) {
        error = texted("QBErrNewItemBadName", typed);
        return false;
    }
    return true;
}

// A missing model or a bad name leaves the dialog open. Once creation is tried, the dialog closes
// with Accepted whether it worked or not; after an exception, the empty FCreatedItem is what tells
// the caller that nothing was made.
void TformCreateItem::btnOKClick()
{
    if (!FControlerToUse) {
        AppMessageBox(qbText(QStringLiteral("QBErrDestPathNotSet")), MB_ICONERROR);
        return;
    }
    FCreatedItem = edItemName->text();
    QString folder, name, error;
    // A shortcut skips the check because its name field is disabled and empty; folder and name are
    // then passed on empty.
    if (FItemToCreateTag != -1 && !splitTypedName(FCreatedItem, folder, name, error)) {
        AppMessageBox(error, MB_ICONERROR); // the dialog stays open for a better name
        edItemName->setFocus();
        return;
    }
    hide();
    try {
        // Despite its name this call serves each kind, told apart by the tag. Its result replaces
        // the typed name in FCreatedItem.
        FCreatedItem = FControlerToUse->CreateShortcut(FItemToCreateTag, folder, name);
    } catch (const std::exception &e) {
        FCreatedItem.clear();
        AppMessageBox(QString::fromUtf8(e.what()), MB_ICONERROR);
    }
    done(QDialog::Accepted);
}

TformCreateItem *CreateItemDialog()
{
    static QPointer<TformCreateItem> dialog;
    if (!dialog) {
        dialog = new TformCreateItem(QApplication::activeWindow());
        // The active window served only to supply the font. Detaching the dialog keeps it from
        // being destroyed with that window, and passing the flags keeps Qt::Tool, which a plain
        // setParent would reset.
        dialog->setParent(nullptr, dialog->windowFlags());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), &QObject::deleteLater);
    }
    return dialog;
}

// Answers an empty path when the folder takes no items, when the dialog is cancelled and when
// creation failed.
QString ShowCreateItemDialog(TBaseFrmLVModel *model, int shellNewIndex, const TCreateItemHooks &hooks)
{
    TformCreateItem *dialog = CreateItemDialog();
    dialog->setControlerToUse(model);
    if (!dialog->AllowCreation()) {
        AppMessageBox(qbText(QStringLiteral("frmMainShellNewInVirtual")), MB_ICONERROR);
        return {};
    }
    // Turns the caller's index back into a combo entry: -3 selects entry 0 and -2 selects entry 1.
    dialog->SelectItemType(shellNewIndex + 3);
    if (runModalDialog(*dialog) != QDialog::Accepted)
        return {};
    const QString created = dialog->CreatedItem();
    // Only an item that was really made is opened.
    if (!created.isEmpty() && dialog->ActionAfterCreationEnabled()) {
        if (dialog->ActionAfterCreation() == 1) {
            if (hooks.LaunchEditor)
                hooks.LaunchEditor(created);
            else
                StartEditorForFile(created);
        } else if (dialog->ActionAfterCreation() == 2) {
            if (hooks.OpenWithDefault)
                hooks.OpenWithDefault(created);
            else
                ShellExecuteFile(nullptr, created, QString(), SW_SHOWNORMAL);
        }
    }
    // Runs after every accepted dialog, even when creation failed, but not after a cancel.
    if (hooks.RefreshOpposite)
        hooks.RefreshOpposite();
    return created;
}

} // namespace qb
