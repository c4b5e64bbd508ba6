// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP requests made in a helper process (createHttpAccessInHelper in NetworkModule.h): each reply
// starts this executable again in the HTTP role; that helper loads the network module, makes the
// request and streams the answer back in frames (each redirect, the data as it comes, progress,
// the end). The program itself never loads the network module or Qt's network and TLS libraries
// for these requests, which keeps them out of its memory for the rest of the session.
//
// The role is taken before main() (any executable linking this code serves it, the program and the
// tests alike): the helper runs a bare QCoreApplication and none of the program's start-up.
#pragma once

namespace qb::httphelper
{

// The first argument of a helper process in the HTTP role.
inline constexpr char RoleArgument[] = "--qb-http-helper";

} // namespace qb::httphelper
