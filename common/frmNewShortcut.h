// SPDX-License-Identifier: GPL-3.0-or-later
// The new-shortcut dialog: asks what a new shortcut points to (a path, completed as it is typed
// or picked, or a web address) and its name, and makes it in a folder: a symbolic link for a
// path, a .desktop link (Type=Link) for an address. It takes the place of the desktop shell's
// new-shortcut wizard for the "New" menu, the new-item dialog and the shell model.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qb
{

// True for a web (or other non-file) address: it gets a .desktop link, not a symbolic link.
bool IsShortcutAddress(const QString &target);

// Makes the shortcut `name` in `destFolder` to `target`: a symbolic link to a path (absolute,
// relative to `destFolder`, or starting with "~/"), or `name` + ".desktop" linking to an address.
// The target path must exist; a folder never receives a shortcut to itself; an existing item is
// never replaced. `createdPath` receives the new item's path. False with `error` otherwise.
bool CreateShortcutTo(const QString &destFolder, const QString &target, const QString &name, QString &createdPath,
                      QString *error = nullptr);

// Shows the dialog for `destFolder` (through the dialog runner) and makes the shortcut the user
// asks for. The path of the shortcut made, or empty when the user cancelled.
QString NewShortcutHere(QWidget *parent, const QString &destFolder);

class TfrmNewShortcut : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewShortcut(const QString &destFolder, QWidget *parent = nullptr);

    QString CreatedPath() const { return m_created; }
    QString DestFolder() const { return m_destFolder; }

    QLabel *lblTarget = nullptr;
    QLineEdit *edtTarget = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *lblName = nullptr;
    QLineEdit *edtName = nullptr;
    QLabel *lblError = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // Makes the shortcut; on a refusal the dialog stays open and says why.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void targetEdited(const QString &text);
    void browse();
    void updateButtons();
    void showError(const QString &text);

    QString m_destFolder;
    QString m_created;
    bool m_nameTyped = false; // the user typed a name: the target no longer proposes one
};

} // namespace qb
