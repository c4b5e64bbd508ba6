// SPDX-License-Identifier: GPL-3.0-or-later
// The name a thread shows in the system's tools (top, a debugger, /proc), at most 15 bytes.
#pragma once

namespace qb
{

void nameCurrentThread(const char *name);

} // namespace qb
