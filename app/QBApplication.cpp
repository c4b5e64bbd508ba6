// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QBApplication.h"

#include "common/DeferredIconStyle.h"
#include "common/GuiThreadCall.h"
#include "common/frmConfirmationdlg.h"
#include "fileops/frmFileOperationsProgress.h"
#include "platform/IconRegistry.h"

#include <QDialog>
#include <QIcon>
#include <cstdio>
#include <exception>

namespace qb
{

namespace
{
TQBApplication::ExceptionHandler g_handler;

// Every dialog on screen is given the answer Cancel; the progress windows stay until their
// operation has ended (it was cancelled already).
void answerDialogsCancel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (!dialog || !dialog->isVisible() || qobject_cast<TfrmFileOpProgr *>(dialog))
            continue;
        if (auto *question = qobject_cast<TfrmConfirmDialog *>(dialog))
            question->done(dmmrCancel);
        else
            dialog->reject();
    }
}
} // namespace

void EndProcessOnRequest(const std::function<void()> &save)
{
    if (ProcessEnding())
        return;
    MarkProcessEnding();
    CancelAllOperations();
    answerDialogsCancel();
    if (save)
        save();
    // Every loop, the nested ones of the dialogs included; a loop started from now on returns
    // at once.
    QCoreApplication::exit(0);
}

TQBApplication::TQBApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The desktop entry the windows belong to (their application id under Wayland), and the
    // icon they show.
    setDesktopFileName(QStringLiteral("quillbarrow"));
    setWindowIcon(ProgramIcon());
    // The desktop's style, its icons read when drawn.
    SetApplicationStyle(ApplicationStyleName());
}

void TQBApplication::SetExceptionHandler(ExceptionHandler handler)
{
    g_handler = std::move(handler);
}

bool TQBApplication::notify(QObject *receiver, QEvent *event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("unknown exception");
    }
    if (closingDown())
        return false;
    const QString className =
        receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("(none)");
    if (g_handler)
        g_handler(message, className);
    else
        std::fprintf(stderr, "Unexpected error: %s (%s)\n", qPrintable(message), qPrintable(className));
    return false;
}

} // namespace qb
