// SPDX-License-Identifier: GPL-3.0-or-later
// Message routines built on the task dialog, and the remembered answers of questions.
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"

#include "common/DialogRunner.h"
#include "common/GuiThreadCall.h"
#include "common/QuillbarrowSetting.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace qb
{

// Offers ready-made message boxes, questions and a text query whose callers get a plain answer
// number or a bool. Each routine that shows a dialog wraps its work in onGui, which runs it on the
// GUI thread and answers IDCANCEL when that is impossible. AppMessageBox builds a Qt message box
// from combined flags and maps the pressed button back to a number; the other routines fill a task
// dialog and execute it. Results besides the answer pass through local variables that are handed
// to the caller after the GUI call.
static const CatalogueTexts SynTaskDialogExtZKVTexts{
    {"SMsgDlgError", "Error"},
    {"SMsgDlgInformation", "Information"},
};

namespace
{

void beepFor(TTaskIcon icon)
{
    // These two icon values stay silent; a dialog with another icon is announced by a beep.
    if (icon != ticNone && icon != ticReserved)
        QApplication::beep();
}

// Runs `body` on the GUI thread; Cancel when it cannot.
int onGui(const std::function<int()> &body)
{
    return askOnGuiThread<int>(body, IDCANCEL);
}

} // namespace

QMessageBox *createAppMessageBox(const QString &Text, unsigned Flags, QWidget *parent)
{
    // With neither a parent nor an active window the box is a top-level window of its own.
    auto *box = new QMessageBox(parent ? parent : QApplication::activeWindow());
    // The file manager leaves the display name empty (its window's title says it all): a box
    // without a title would have an empty WM_NAME for the window manager.
    const QString title = QGuiApplication::applicationDisplayName();
    box->setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    // replace() changes its string in place, so it works on a copy of the caller's text.
    box->setText(QString(Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box->setTextFormat(Qt::PlainText);
    // The icon is a number within the masked field, not a set of bits: MB_ICONWARNING (0x30)
    // contains the bits of both MB_ICONERROR (0x10) and MB_ICONQUESTION (0x20). The whole field
    // has to be compared.
    switch (Flags & MB_ICONMASK) {
    case MB_ICONERROR:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Btn {
        QMessageBox::StandardButton button;
        const char *name;
    };
    QList<Btn> buttons;
    switch (Flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, "btnOK"}, {QMessageBox::Cancel, "btnCancel"}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, "btnAbort"},
                   {QMessageBox::Retry, "btnRetry"},
                   {QMessageBox::Ignore, "btnIgnore"}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, "btnYes"}, {QMessageBox::No, "btnNo"}, {QMessageBox::Cancel, "btnCancel"}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, "btnYes"}, {QMessageBox::No, "btnNo"}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, "btnRetry"}, {QMessageBox::Cancel, "btnCancel"}};
        break;
    // Qt has no standard buttons for these two answers, so Retry and Ignore stand in. Their object
    // names are what lets appMessageBoxAnswer tell them apart; renaming them changes the answers.
    case MB_CANCELTRYCONTINUE:
        buttons = {{QMessageBox::Cancel, "btnCancel"},
                   {QMessageBox::Retry, "btnTryAgain"},
                   {QMessageBox::Ignore, "btnContinue"}};
        break;
    default:
        buttons = {{QMessageBox::Ok, "btnOK"}};
        break;
    }
    for (const Btn &b : buttons)
        box->addButton(b.button)->setObjectName(QString::fromLatin1(b.name));
    // The field holds a zero-based position: MB_YESNO with MB_DEFBUTTON2 gives 0x100 >> 8 = 1, the
    // No button. A position beyond the last button leaves the default to Qt.
    const int defaultIndex = int((Flags & MB_DEFMASK) >> 8);
    if (defaultIndex < buttons.size())
        box->setDefaultButton(buttons[defaultIndex].button);
    // Escape: Cancel when there is one, OK when it is the only button; otherwise the box's own
    // choice when shown (No of a Yes/No box).
    if (box->button(QMessageBox::Cancel))
        box->setEscapeButton(QMessageBox::Cancel);
    else if (buttons.size() == 1)
        box->setEscapeButton(buttons.first().button);
    return box;
}

int appMessageBoxAnswer(const QMessageBox &box, const QAbstractButton *clicked)
{
    if (!clicked)
        return IDCANCEL;
    const QString name = clicked->objectName();
    // The names come first, since the switch below would report these buttons as IDRETRY and
    // IDIGNORE.
    if (name == QLatin1String("btnTryAgain"))
        return IDTRYAGAIN;
    if (name == QLatin1String("btnContinue"))
        return IDCONTINUE;
    // standardButton() takes a non-const pointer, hence the cast; the button is not changed.
    switch (box.standardButton(const_cast<QAbstractButton *>(clicked))) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

int AppMessageBox(const QString &Text, unsigned Flags, QWidget *Owner)
{
    // Guarded because the owner may be destroyed while the call waits for the GUI thread; it then
    // reads as null and the active window is used.
    const QPointer<QWidget> owner(Owner);
    return onGui([&] {
        // The box is its owner's child: an owner that goes while it is open takes it along, and
        // the box then answers Cancel.
        const QPointer<QMessageBox> box(createAppMessageBox(Text, Flags, owner));
        runModalDialog(*box);
        if (!box)
            return int(IDCANCEL);
        // The clicked button belongs to the box, so the answer is read before the box is deleted.
        const int answer = appMessageBoxAnswer(*box, box->clickedButton());
        delete box;
        return answer;
    });
}

int TaskMessageDlg(const QString &Content, const QString &Instruction, TCommonButtons Buttons, TTaskIcon Icon)
{
    return onGui([&] {
        TTaskDialog dlg;
        dlg.Instruction = Instruction;
        dlg.Content = Content;
        beepFor(Icon);
        return dlg.Execute(Buttons, 0, {}, Icon, tficWarning);
    });
}

int TaskMessageDlgVerify(const QString &Content, TCommonButtons Buttons, TTaskIcon Icon,
                         const QString &VerifyText, bool &VerifyChecked)
{
    // Stays false when the dialog could not run, so the caller gets IDCANCEL together with an
    // unticked box.
    bool checked = false;
    const int answer = onGui([&] {
        TTaskDialog dlg;
        dlg.Content = Content;
        dlg.VerificationText = VerifyText;
        dlg.VerificationChecked = false;
        beepFor(Icon);
        const int result = dlg.Execute(Buttons, 0, {}, Icon, tficWarning);
        checked = dlg.VerificationChecked;
        return result;
    });
    VerifyChecked = checked;
    return answer;
}

int TaskMessageDlgRemChoice(const QString &Key, const QString &Content, const QString &VerifyText,
                            TCommonButtons Buttons, TTaskIcon Icon)
{
    return onGui([&] {
        // -1 stands for no remembered answer. Reading, asking and writing happen within one GUI
        // call; TaskMessageDlgVerify then enters onGui again from inside it.
        const int remembered = ReadMsgBoxRemChoice(Key);
        if (remembered != -1)
            return remembered;
        bool checked = false;
        const int answer = TaskMessageDlgVerify(Content, Buttons, Icon, VerifyText, checked);
        // Cancel is stored like the other answers when the box is ticked, and later calls then
        // return it unasked.
        if (checked)
            WriteMsgBoxRemChoice(Key, answer); // a failure to remember does not change the answer
        return answer;
    });
}

void ShowInfoOrErrorDlg(const QString &Text, bool IsError)
{
    ShowInfoOrErrorDlgTitled(
        Text, qbText(IsError ? QStringLiteral("SMsgDlgError") : QStringLiteral("SMsgDlgInformation")),
        IsError);
}

void ShowInfoOrErrorDlgTitled(const QString &Content, const QString &Instruction, bool IsError)
{
    // The answer is dropped: with OK as the sole button there is nothing to decide.
    onGui([&] {
        TTaskDialog dlg;
        dlg.Instruction = Instruction;
        dlg.Content = Content;
        return dlg.Execute({cbOK}, IDOK, {}, IsError ? ticError : ticInformation, tficWarning);
    });
}

bool TaskInputQuery(const QString &Instruction, const QString &Prompt, QString &Value, bool Masked)
{
    QString typed;
    const int answer = onGui([&] {
        TTaskDialog dlg;
        dlg.Instruction = Instruction;
        dlg.Content = Prompt;
        // The current value is offered as the starting text.
        dlg.QueryText = Value;
        TTaskFlags flags{tfgQuery};
        if (Masked)
            flags.insert(tfgQueryMasked);
        const int result = dlg.Execute({cbOK, cbCancel}, 0, flags, ticQuestion, tficWarning);
        // Copied whatever the answer is, because the dialog object ends with this function; the
        // test below decides whether the text counts.
        typed = dlg.QueryText;
        return result;
    });
    if (answer != IDOK)
        return false;
    Value = typed;
    return true;
}

} // namespace qb
