// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the user in front of the program's message boxes, through the dialog runner: each
// box's text is recorded and a button is pressed by name, without a modal loop.
#pragma once

#include "common/DialogRunner.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <functional>

class ScriptedMessageBoxes
{
public:
    QStringList messages;    // texts of the boxes shown, in order
    QStringList answers;     // buttons to press, taken in order ("btnYes", "btnNo", ...)
    QString answer = QStringLiteral("btnYes"); // pressed once `answers` is used up
    std::function<void(QDialog &)> onShown;  // looks at the program while a box is up

    ScriptedMessageBoxes()
        : m_runner([this](QDialog &d) {
              if (onShown)
                  onShown(d);
              auto *box = qobject_cast<QMessageBox *>(&d);
              if (!box) {
                  messages << d.objectName();
                  return int(QDialog::Rejected);
              }
              messages << box->text();
              const QString wanted = answers.isEmpty() ? answer : answers.takeFirst();
              int result = qb::pressDialogButton(d, wanted);
              if (result < 0) // a box without that button: its first one (OK of an OK box)
                  result = qb::pressDialogButton(d, box->buttons().value(0)->objectName());
              return result;
          })
    {
    }

private:
    qb::ScopedModalDialogRunner m_runner;
};
