// SPDX-License-Identifier: GPL-3.0-or-later
// Who runs this process.
#pragma once

#include <QString>

namespace qb {

// The real user id of the process as decimal text ("1000").
QString currentUserIdText();

} // namespace qb
