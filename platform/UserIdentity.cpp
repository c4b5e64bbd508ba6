// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserIdentity.h"

#include <unistd.h>

namespace qb {

QString currentUserIdText()
{
    return QString::number(::getuid());
}

} // namespace qb
