// The two orders in which the program compares texts for the user: the logical order of names
// (digits compare as numbers, letter case aside) and the plain order of the user's locale
// (letter case counts). Both are collations of the user's locale; a locale without collation
// rules (C, POSIX) takes the English rules for the logical order, since code-point order
// knows no numbers. Names equal in either order can be told apart by their bytes.
#pragma once

#include <QCollator>
#include <QString>

namespace qb {

// A new collator of the logical order: numeric, without regard to case.
QCollator logicalCollator();
// A new collator of the plain order: the user's locale, case counts.
QCollator localeCollator();

// Compares with a collator of the calling thread (made once per thread): -1, 0 or 1.
int compareLogical(const QString &a, const QString &b);
int compareLocale(const QString &a, const QString &b);
// Orders two file names by their bytes (lossless names compare as the kernel stores them).
int compareNameBytes(const QString &a, const QString &b);

} // namespace qb
