// SPDX-License-Identifier: GPL-3.0-or-later
// The 32-bit hash of one line of text, by which the text compare matches lines.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace qb {

// How upper-casing treats the letter i. Turkish and Azerbaijani upper-case it to the dotted
// capital I (U+0130); every other one-to-one upper-casing is the same in every locale.
enum class LineCasing { Common, Turkic };

// The casing of the user's locale (QLocale's default, which is the system's unless the program
// sets another). Resolve it once for a pass over many lines: asking the locale costs a lock.
LineCasing userLineCasing();

// CRC-32 (as zlib computes it) of the line's UTF-16 code units, low byte first, after optional
// removal of white space and upper-casing in the user's locale. An empty text hashes to 0.
quint32 ComputeLineHash(QStringView Line, bool IgnoreCase, bool IgnoreBlanks);
// The same with the casing given.
quint32 ComputeLineHash(QStringView Line, bool IgnoreCase, bool IgnoreBlanks, LineCasing casing);

// The same hash of a line given as bytes, when they are all ASCII (one character a byte): false
// at the first byte that is not, with `hash` untouched.
bool asciiLineHash(QByteArrayView line, bool ignoreCase, bool ignoreBlanks, LineCasing casing, quint32 &hash);

// CRC-32 of raw bytes (the same kind), continuing from `crc` (0 to start).
quint32 crc32Update(quint32 crc, const void *data, size_t length);

} // namespace qb
