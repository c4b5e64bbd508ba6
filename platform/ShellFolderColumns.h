// SPDX-License-Identifier: GPL-3.0-or-later
// The detail columns of the Trash and of Computer (ShellFolder::getDetailsOf and its kin).
#pragma once

#include <QString>

#include <functional>

namespace qb {

// How the size columns of those folders write a number of bytes. The panes set it, so that
// these columns read as their own size columns do.
std::function<QString(qint64)> &detailSizeText();

} // namespace qb
