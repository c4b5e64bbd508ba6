// SPDX-License-Identifier: GPL-3.0-or-later
// How the program names a user in what it tells: the name the user database gives, else the number.
// On a desktop or a build machine a uid such as 1001 is often a person with a name.
#pragma once

#include <QString>

#include <pwd.h>
#include <sys/types.h>

namespace qbtest
{

inline QString userText(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// The words that say a place belongs to another user, as the trash and restore questions put them.
inline QString belongsTo(uid_t uid)
{
    return QStringLiteral("belongs to the user \"%1\"").arg(userText(uid));
}

} // namespace qbtest
