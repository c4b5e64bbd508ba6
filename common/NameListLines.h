// SPDX-License-Identifier: GPL-3.0-or-later
// A list of paths as text lines, one path a line, that keeps every name: a path's bytes that
// are not UTF-8 and the characters that would break the line are written as escapes.
#pragma once

#include <QString>
#include <optional>

namespace qb {

// The line of `path`: "\\" for a backslash, "\n" and "\r" for the line breaks, "\xHH" for a
// byte that is not UTF-8; every other character as it stands.
QString escapedNameLine(const QString &path);

// The path back from its line; nothing when the line is not one escapedNameLine writes (an
// unknown or cut escape, or a character that stands for no byte).
std::optional<QString> nameFromEscapedLine(const QString &line);

} // namespace qb
