// SPDX-License-Identifier: GPL-3.0-or-later
// Lets a test act on a file operation the moment its dialog launches it (before its thread runs).
#pragma once

#include "fileops/frmFileOperationsProgress.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace qbtest {

// When `dialog` is the file operation dialog: `then` gets the control of the operation it
// launches, before the operation's thread starts. False for any other dialog.
bool onOperationLaunched(QDialog &dialog, std::function<void(std::shared_ptr<qb::TOperationControl>)> then);

} // namespace qbtest
