// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation dialog of running operations: a message with an icon, up to nine buttons, a
// check box that applies the choice to the following similar questions, and a hidden log pane.
// Its answers are TDlgMessModalResult ordinals.
#pragma once

#include "common/EnumSet.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qb
{

enum TBtnType : std::uint8_t {
    btYes,
    btNo,
    btOK,
    btCancel,
    btRetry,
    btIgnore,
    btNoToAll,
    btYesToAll,
    btHelp,
    btRename,
    btIgnoreAll,
    btViewLog,
    btElevate,
};
using TBtnTypes = EnumSet<TBtnType, std::uint16_t>;

enum TDlgType : std::uint8_t { dtWarning, dtError, dtInformation, dtConfirmation, dtCustom };

enum TDlgMessModalResult : int {
    dmmrNone,
    dmmrOK,
    dmmrCancel,
    dmmrRetry,
    dmmrIgnore,
    dmmrYes,
    dmmrNo,
    dmmrNoToAll,
    dmmrYesToAll,
    dmmrHelp,
    dmmrRename,
    dmmrIgnoreAll,
    dmmrTryElevated,
};

// Full path of the item that the Rename button renames: set by the asker before the question,
// holding the new path after a dmmrRename answer. GUI thread only: it belongs to the question
// being shown and is read back within the same hand-off to the GUI thread.
extern QString ConfirmDialogRenameTarget;

class TfrmConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfirmDialog(QWidget *owner = nullptr);

    // Prepares the dialog; fill MemLog and ConfirmDialogRenameTarget before, call ShowModal after.
    void Design(TBtnTypes BtnsTypes, TDlgType DialogType, const QString &Text, const QString &aTitle);
    // Shows the dialog modally (through runModalDialog); the answer is a TDlgMessModalResult.
    int ShowModal();

    TDlgType dialogType() const { return TDlgType(pDialogType); }

    // The sound a question makes when it shows: the desktop's bell. Replaceable, so that a
    // headless session (which has no bell) can still hear it.
    static std::function<void()> Bell;

    QPlainTextEdit *MemLog = nullptr;
    QWidget *SpTBXPanel1 = nullptr;
    QLabel *VirtualImage1 = nullptr;
    QLabel *lblText = nullptr;
    QWidget *pnlBtns = nullptr;
    QWidget *pnlApplyToAll = nullptr;
    QCheckBox *chkApplytoAll = nullptr;
    QPushButton *btnElevate = nullptr;
    QPushButton *btnYes = nullptr;
    QPushButton *btnNo = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnIgnore = nullptr;
    QPushButton *btnRetry = nullptr;
    QPushButton *btnRename = nullptr;
    QPushButton *btnViewLog = nullptr;
    QPushButton *btnCancel = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *makeButton(const char *name, const char *caption, const char *hint, int width);
    void answerWithApplyToAll(TDlgMessModalResult single, TDlgMessModalResult toAll);
    void viewLog();
    void rename();
    void updateApplyToAll();

    unsigned pDialogType = dtCustom;
};

// Asks the user for a new full path for `current` (the Rename button's save dialog); empty when
// the user cancels. Built from a QFileDialog run through runModalDialog.
QString askRenameTarget(QWidget *parent, const QString &current);

} // namespace qb
