// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric host addresses, read without the network library.
#pragma once

#include <QString>

namespace qb
{

// Whether `host` (as QUrl::host() gives it: no brackets) is a numeric address of this machine:
// 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6. A name ("localhost") is not.
bool isLoopbackAddress(const QString &host);

} // namespace qb
