// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialog runner: QDialog::exec() by default, replaceable by tests.
#include "common/DialogRunner.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace qb
{

namespace
{
// Sends modal dialogs to one replaceable runner, or to QDialog::exec while that runner is empty.
// ScopedModalDialogRunner moves the old runner out of this shared slot and puts it back in its
// destructor, so nested scopes must end in reverse order.
ModalDialogRunner &currentRunner()
{
    static ModalDialogRunner runner;
    return runner;
}
} // namespace

int runModalDialog(QDialog &dialog)
{
    if (const auto &runner = currentRunner())
        return runner(dialog);
    if (auto *files = qobject_cast<QFileDialog *>(&dialog))
        FitFileDialogColumns(*files);
    return dialog.exec();
}

void FitFileDialogColumns(QFileDialog &dialog)
{
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!details)
        return;
    QHeaderView *header = details->header();
    // Stretching the last section is turned off so that column 0 alone takes the spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

ScopedModalDialogRunner::ScopedModalDialogRunner(ModalDialogRunner runner)
    : m_previous(std::move(currentRunner()))
{
    currentRunner() = std::move(runner);
}

ScopedModalDialogRunner::~ScopedModalDialogRunner()
{
    currentRunner() = std::move(m_previous);
}

int pressDialogButton(QDialog &dialog, const QString &objectName)
{
    auto *button = dialog.findChild<QAbstractButton *>(objectName);
    if (!button || button->isHidden() || !button->isEnabled())
        return -1;
    button->click();
    // click() runs directly connected slots before it returns, so a result they set is already
    // there.
    return dialog.result();
}

} // namespace qb
