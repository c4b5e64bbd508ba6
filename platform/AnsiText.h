// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of 8-bit text that carries no byte-order mark ("ANSI" text).
#pragma once

#include <QByteArrayView>
#include <QString>

namespace qb {

// Windows-1252, byte by byte; the five bytes it leaves undefined map to the same code point.
QString decodeWindows1252(QByteArrayView bytes);

// Code page 437 (the DOS code page), byte by byte; the bytes under 0x80 are ASCII.
QString decodeCp437(QByteArrayView bytes);

// The bytes in the character set of the system's locale (LC_CTYPE) into `text`; false when they
// are not text of that set.
bool decodeLocaleText(QByteArrayView bytes, QString &text);

// The bytes as UTF-8 when they are valid UTF-8, else as Windows-1252.
QString decodeAnsi(QByteArrayView bytes);

} // namespace qb
