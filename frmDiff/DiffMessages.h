// Message boxes of the compare tool, captioned with the application title. Tests replace the
// answerer so that no modal loop runs.
#pragma once

#include <QMessageBox>
#include <functional>

namespace qb {

using DiffMessageAnswerer = std::function<QMessageBox::StandardButton(
    QWidget *parent, QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)>;

// Shows a message box (or asks the installed answerer) and returns the button pressed.
QMessageBox::StandardButton diffMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Installs an answerer in place of the real boxes; an empty one restores them.
void setDiffMessageAnswerer(DiffMessageAnswerer answerer);

} // namespace qb
