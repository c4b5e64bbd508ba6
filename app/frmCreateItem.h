// SPDX-License-Identifier: GPL-3.0-or-later
// The new-item dialog: creates an empty file, a folder, a shortcut or a file of a template kind in
// the folder of a pane, then optionally opens it in the editor or its default application.
#pragma once

#include "models/uBaseFrmLVModel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qb {

class TformCreateItem : public QDialog
{
    Q_OBJECT
public:
    explicit TformCreateItem(QWidget *parent = nullptr);

    // The list model of the pane to create in (the one its controller has current); not owned.
    TBaseFrmLVModel *ControlerToUse() const { return FControlerToUse; }
    void setControlerToUse(TBaseFrmLVModel *model) { FControlerToUse = model; }
    // The name typed; after creation the full path of the item made (empty when nothing was made).
    QString CreatedItem() const { return FCreatedItem; }
    int ItemToCreateTag() const { return FItemToCreateTag; }
    // The after-creation choice: 0 nothing, 1 the editor, 2 the default application.
    int ActionAfterCreation() const;
    bool ActionAfterCreationEnabled() const;

    // True when a pane is set and its folder can receive new items.
    bool AllowCreation() const;
    // Selects the kind (the combo's entry i has the tag i - 3) and adapts the fields.
    void SelectItemType(int entry);
    void cbItemTypeClick();
    void btnOKClick();

    QLabel *lblItemType;
    QComboBox *cbItemType;
    QLabel *lblItemName;
    QLineEdit *edItemName;
    QGroupBox *rgActionAfterCreation;
    QRadioButton *rbAction[3];
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool splitTypedName(const QString &typed, QString &folder, QString &name, QString &error) const;

    QPointer<TBaseFrmLVModel> FControlerToUse;
    int FItemToCreateTag = -2;
    QString FCreatedItem;
};

// What the main window lends the dialog for its after-creation actions.
struct TCreateItemHooks {
    std::function<void(const QString &path)> LaunchEditor;    // default: the configured editor
    std::function<void(const QString &path)> OpenWithDefault; // default: the associated program
    std::function<void()> RefreshOpposite;                    // the other pane re-reads its folder
};

// The one dialog of the process, made on first use.
TformCreateItem *CreateItemDialog();

// Opens the dialog for a pane's model with the kind `shellNewIndex` (-3 file, -2 folder,
// -1 shortcut, 0... a template) selected. A folder that takes no new items is told
// "No Item can be added to this path". Answers the path of the item made (empty when none).
QString ShowCreateItemDialog(TBaseFrmLVModel *model, int shellNewIndex, const TCreateItemHooks &hooks = {});

} // namespace qb
