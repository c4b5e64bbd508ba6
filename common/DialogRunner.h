// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the program's modal dialogs. Every modal question goes through runModalDialog, so that a
// test (or a scripted answerer) can stand in for the user without a nested event loop.
#pragma once

#include <QString>
#include <functional>

class QDialog;
class QFileDialog;

namespace qb
{

// Receives a fully built dialog and returns its result, as QDialog::exec() would.
using ModalDialogRunner = std::function<int(QDialog &)>;

// Shows `dialog` modally through the current runner (QDialog::exec() unless replaced).
int runModalDialog(QDialog &dialog);

// Gives the columns of a file dialog's detailed list the width of what they show (a date, a kind
// of file), the name taking the rest, when the dialog is Qt's own; a desktop's dialog is left as
// it is. runModalDialog does it for every file dialog it shows.
void FitFileDialogColumns(QFileDialog &dialog);

// Replaces the runner for its lifetime (GUI thread only), restoring the previous one after.
class ScopedModalDialogRunner
{
public:
    explicit ScopedModalDialogRunner(ModalDialogRunner runner);
    ~ScopedModalDialogRunner();
    ScopedModalDialogRunner(const ScopedModalDialogRunner &) = delete;
    ScopedModalDialogRunner &operator=(const ScopedModalDialogRunner &) = delete;

private:
    ModalDialogRunner m_previous;
};

// Clicks the button named `objectName` inside `dialog` (never a hidden or disabled one, as a
// user could not press it) and returns the dialog's result afterwards.
// Returns -1 when there is no such visible, enabled button.
int pressDialogButton(QDialog &dialog, const QString &objectName);

} // namespace qb
