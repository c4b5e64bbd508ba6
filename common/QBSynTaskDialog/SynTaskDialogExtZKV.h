// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message routines on top of the task dialog: message boxes, questions whose answer
// can be remembered, information and error boxes, and the input query.
//
// They run on the GUI thread; called from another thread they hand themselves to the GUI thread
// (callOnGuiThread) and wait, answering Cancel when the application quits meanwhile.
#pragma once

#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"

#include <QString>

class QAbstractButton;
class QMessageBox;

namespace qb
{

// Message-box flags (the values of the Windows message-box API, kept because callers combine them).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONHAND = MB_ICONERROR,
    MB_ICONSTOP = MB_ICONERROR,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = MB_ICONWARNING,
    MB_ICONINFORMATION = 0x40,
    MB_ICONASTERISK = MB_ICONINFORMATION,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
};

// A plain message box with the application name as title; returns the button number (IDOK ...).
// Escape answers Cancel when the box has it (OK for a box with OK only, No for Yes/No). It stands
// over `Owner`, else over the active window (none while a window manager has not yet activated a
// window just shown: the box then comes alone).
int AppMessageBox(const QString &Text, unsigned Flags, QWidget *Owner = nullptr);

// The program's message box: instruction (large) and content, common buttons and an icon.
int TaskMessageDlg(const QString &Content, const QString &Instruction, TCommonButtons Buttons,
                   TTaskIcon Icon);

// The same without instruction, with a verification check box (starting unticked).
int TaskMessageDlgVerify(const QString &Content, TCommonButtons Buttons, TTaskIcon Icon,
                         const QString &VerifyText, bool &VerifyChecked);

// A question whose answer can be remembered under `Key` in [MsgBoxRemChoices] of the settings
// file: a remembered answer is returned without showing anything; otherwise the question is asked
// and, when the box was ticked, its answer (whatever it is) is remembered.
int TaskMessageDlgRemChoice(const QString &Key, const QString &Content, const QString &VerifyText,
                            TCommonButtons Buttons, TTaskIcon Icon);

void ShowInfoOrErrorDlg(const QString &Text, bool IsError);
void ShowInfoOrErrorDlgTitled(const QString &Content, const QString &Instruction, bool IsError);

// Asks for a text; true and `Value` changed on OK, false and `Value` unchanged otherwise.
bool TaskInputQuery(const QString &Instruction, const QString &Prompt, QString &Value, bool Masked = false);

// Builds the box AppMessageBox shows (tests press its buttons); appMessageBoxAnswer maps its result.
QMessageBox *createAppMessageBox(const QString &Text, unsigned Flags, QWidget *parent = nullptr);
// The answer number of `button` of such a box (IDCANCEL for none).
int appMessageBoxAnswer(const QMessageBox &box, const QAbstractButton *button);

} // namespace qb
