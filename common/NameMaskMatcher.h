// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one name-mask matcher: filters, file colours, select by mask and search all
// match names through it. A mask is a ";" list of patterns; a pattern matches a whole name,
// "*" any run of characters, "?" one character, "[set]" one character of a set ("a-z" ranges,
// a leading "!" negates), everything else itself, letters without regard to case. "*.*" is
// every name. A mask is compiled once; matching a name takes time linear in the name's length.
#pragma once

#include <QString>
#include <QStringView>
#include <memory>

namespace qb
{

class NameMaskMatcher
{
public:
    // An empty matcher matches nothing.
    NameMaskMatcher();
    // Compiles `mask`; a mask that does not compile matches nothing (see isValid / errorText).
    explicit NameMaskMatcher(const QString &mask);
    ~NameMaskMatcher();
    NameMaskMatcher(const NameMaskMatcher &other);
    NameMaskMatcher &operator=(const NameMaskMatcher &other);
    NameMaskMatcher(NameMaskMatcher &&other) noexcept;
    NameMaskMatcher &operator=(NameMaskMatcher &&other) noexcept;

    // Compiles `mask` in place of the current one; false when it does not compile.
    bool setMask(const QString &mask);
    QString mask() const;

    // The mask compiled: every "[" closed, no empty set, no range whose ends are reversed.
    bool isValid() const;
    // Why the mask did not compile (English); empty when it did.
    QString errorText() const;
    // The mask holds no pattern at all (empty, blanks or only ";").
    bool isEmpty() const;
    // Every name matches ("*", "*.*" among the patterns).
    bool matchesEverything() const;

    // True when `name` matches one of the patterns. A name, not a path: callers pass the
    // last component.
    bool matches(QStringView name) const;

    // True when `mask` compiles; `error` gets the reason when it does not.
    static bool isValidMask(const QString &mask, QString *error = nullptr);

private:
    struct Compiled;
    std::shared_ptr<const Compiled> d; // immutable once compiled: copies share it
};

} // namespace qb
