// SPDX-License-Identifier: GPL-3.0-or-later
// The task dialog: a question record (`TTaskDialog`) and its `Execute`, always shown by our own
// emulated dialog (there is no native task dialog on this system).
//
// Building and running are separate: `TEmulatedTaskDialog` builds the whole window from a record
// without showing it, so tests press its buttons directly; `Execute` builds it, runs it through
// runModalDialog and writes the answers back into the record.
#pragma once

#include "common/EnumSet.h"

#include <QCommandLinkButton>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class QRadioButton;

namespace qb
{

enum TCommonButton : std::uint8_t { cbOK, cbYes, cbNo, cbCancel, cbRetry, cbClose };
// Bit n = ordinal n: the byte equals the common-button mask (OK 1, Yes 2, No 4, Cancel 8, Retry 16, Close
// 32).
using TCommonButtons = EnumSet<TCommonButton, std::uint8_t>;

enum TTaskIcon : std::uint8_t {
    ticNone,
    ticWarning,
    ticQuestion,
    ticError,
    ticInformation,
    ticReserved,
    ticShield
};
enum TTaskFooterIcon : std::uint8_t {
    tficNone,
    tficWarning,
    tficQuestion,
    tficError,
    tficInformation,
    tficShield
};

// Bits 0-15 keep the published task-dialog flag order; 16 and 17 are our own.
enum TTaskFlag : std::uint8_t {
    TDF_ENABLE_HYPERLINKS,
    TDF_USE_HICON_MAIN,
    TDF_USE_HICON_FOOTER,
    TDF_ALLOW_DIALOG_CANCELLATION,
    TDF_USE_COMMAND_LINKS,
    TDF_USE_COMMAND_LINKS_NO_ICON,
    TDF_EXPAND_FOOTER_AREA,
    TDF_EXPANDED_BY_DEFAULT,
    TDF_VERIFICATION_FLAG_CHECKED,
    TDF_SHOW_PROGRESS_BAR,
    TDF_SHOW_MARQUEE_PROGRESS_BAR,
    TDF_CALLBACK_TIMER,
    TDF_POSITION_RELATIVE_TO_WINDOW,
    TDF_RTL_LAYOUT,
    TDF_NO_DEFAULT_RADIO_BUTTON,
    TDF_CAN_BE_MINIMIZED,
    tfgQuery,       // a text input
    tfgQueryMasked, // the input shows "*"
};
using TTaskFlags = EnumSet<TTaskFlag, std::uint32_t>;

// Answer numbers of message boxes and the task dialog.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDCLOSE_EMULATED = 3, // Close in our dialog
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
    FirstCustomButtonId = 100,
    FirstRadioButtonId = 200,
};

// Caption and answer of a common button.
QString commonButtonCaption(TCommonButton button);
int commonButtonAnswer(TCommonButton button);

// One question. Every text may use the two characters backslash-n for a line break.
struct TTaskDialog {
    QString Caption;        // empty: the main window's title, or the application name
    QString Instruction;    // large first line
    QString Content;        // body
    QString CustomButtons;  // one per line: "text" or "text\\nhint"; button i answers 100 + i
    QString RadioButtons;   // one per line, same form; radio i is 200 + i
    QString ExpandedText;   // extra information (always shown)
    QString ExpandedLabel;  // not used by the emulated dialog
    QString CollapsedLabel; // not used by the emulated dialog
    QString FooterText;
    QString VerificationText;         // empty: no check box
    QString ChoiceItems;              // one per line: a drop-down choice
    QString QueryText;                // in: initial text / item to preselect; out: typed or chosen text
    int RadioResult = 0;              // out: 200 + i of the checked radio, 0 when none
    int ChoiceResult = -1;            // out: index of the chosen item, -1 when none
    bool VerificationChecked = false; // in/out

    // Shows the dialog modally and returns the identifier of the button pressed.
    // ParentWindow nullptr: the active window. DialogWidth 0: automatic. DefaultButton is the
    // identifier of the button that starts with the focus (0: the layout's default).
    int Execute(TCommonButtons CommonButtons = {}, int DefaultButton = 0, TTaskFlags Flags = {},
                TTaskIcon MainIcon = ticInformation, TTaskFooterIcon FooterIcon = tficWarning,
                int DefaultRadio = 0, int DialogWidth = 0, QWidget *ParentWindow = nullptr,
                bool ForceEmulation = false, bool ClassicLook = false);
};

// The arguments of Execute other than the record, gathered for the dialog builder.
struct TTaskDialogOptions {
    TCommonButtons CommonButtons;
    int DefaultButton = 0;
    TTaskFlags Flags;
    TTaskIcon MainIcon = ticInformation;
    TTaskFooterIcon FooterIcon = tficWarning;
    int DefaultRadio = 0;
    int DialogWidth = 0;
    QWidget *ParentWindow = nullptr;
    bool ClassicLook = false;
};

// Text helpers of the task dialog.
QString taskDialogLineBreaks(const QString &text); // backslash-n -> line feed
QStringList taskDialogLines(const QString &list);  // cut at every run of characters below 32

// The command-link button of the emulated dialog; it may carry a drop-down menu (not owned).
class TSynButton : public QCommandLinkButton
{
    Q_OBJECT
public:
    explicit TSynButton(QWidget *parent = nullptr);
    // A button for a common button: bounds, caption, answer; OK becomes the default button.
    static TSynButton *CreateKind(QWidget *owner, TCommonButton btn, int left, int right, int width,
                                  int height);
    void setDropDownMenu(QMenu *menu) { m_dropDownMenu = menu; }
    QMenu *dropDownMenu() const { return m_dropDownMenu; }
    // Where the drop-down menu opens: the button's bottom-left corner on the screen.
    QPoint dropDownPosition() const;
    void DoDropDown();
    int answer() const { return m_answer; }
    void setAnswer(int answer) { m_answer = answer; }

private:
    QPointer<QMenu> m_dropDownMenu;
    int m_answer = 0;
};

// The emulated task dialog, built completely by its constructor. Object names: "lblInstruction",
// "lblContent", "lblExpanded", "lblFooter", "imgIcon", "imgFooterIcon", "cmdLink<i>", "rbRadio<i>",
// "cbChoice", "edQuery", "chkVerification", and for the row buttons "btnOK", "btnYes", "btnNo",
// "btnCancel", "btnRetry", "btnClose", "btnCustom<i>".
class TEmulatedTaskDialog : public QDialog
{
    Q_OBJECT
public:
    // `dlg` must already be prepared (see prepareTaskDialog).
    TEmulatedTaskDialog(const TTaskDialog &dlg, const TTaskDialogOptions &options);

    // Writes the radio, choice, query and verification answers into `dlg`.
    void collectResults(TTaskDialog &dlg) const;

    QPushButton *buttonForAnswer(int answer) const;
    // Answer used for Escape and for closing the window; 0 when Escape does nothing.
    int cancelAnswer() const { return m_cancelAnswer; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Layout;
    QLabel *addLabel(QWidget *panel, const QString &name, const QString &text, const QFont &font, int x,
                     int &y, int width);
    QPushButton *addRowButton(QWidget *panel, const QString &name, const QString &caption, int answer, int x,
                              int &xb, int &y, int width, bool classic);

    QList<QPushButton *> m_buttons;
    QList<QRadioButton *> m_radios;
    QComboBox *m_choice = nullptr;
    QLineEdit *m_query = nullptr;
    QCheckBox *m_verification = nullptr;
    QWidget *m_focusButton = nullptr;
    int m_cancelAnswer = 0;
};

// Fills the defaults that Execute applies before building: OK when no button at all (default 1),
// the caption from the main window or the application name. Returns the adjusted options.
TTaskDialogOptions prepareTaskDialog(TTaskDialog &dlg, TTaskDialogOptions options);

} // namespace qb
