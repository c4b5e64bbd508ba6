// SPDX-License-Identifier: GPL-3.0-or-later
// The names of zip entries stored without the UTF-8 mark: what their bytes read as.
#pragma once

#include <QString>

namespace qb
{

// How the names of a zip without the UTF-8 mark are read.
enum class ZipNameCharset { Dos437, SystemLocale };

// The name of a zip entry as the listing shows it. `engineName` is the engine's reading of the
// stored bytes (valid UTF-8 decoded, other bytes escaped as a file name's bytes are); `utf8Mark`
// the entry's UTF-8 flag; `hostOS` the system the archive says made it. A name with the mark, or
// made on Unix (whose names are bytes, mostly UTF-8), keeps the engine's reading; the others are
// read as `charset` says. `undecoded` is set when the bytes are not text of the charset used:
// the name then keeps its bytes.
QString zipEntryName(const QString &engineName, bool utf8Mark, const QString &hostOS, ZipNameCharset charset,
                     bool &undecoded);

} // namespace qb
