// SPDX-License-Identifier: GPL-3.0-or-later
// What the 7-Zip back-end's opening and listing (uNonWinFSSevenZipList.cpp) shares with its
// operations (uNonWinFSSevenZip.cpp) and the container of records (uNonWinFS.cpp).
#pragma once

#include <QString>

namespace qb
{

// The catalogue text of `key` with its "%s" replaced by `arg`.
QString sevenZipWithArg(const QString &key, const QString &arg);

} // namespace qb
