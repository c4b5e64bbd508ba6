// SPDX-License-Identifier: GPL-3.0-or-later
// The two orders in which the program compares texts for the user: the logical order of names
// (digits compare as numbers, letter case aside) and the plain order of the user's locale
// (letter case counts). Both are collations of the user's locale; a locale without collation
// rules (C, POSIX) takes the English rules for the logical order, since code-point order
// knows no numbers. Names equal in either order can be told apart by their bytes.
#pragma once

#include <QCollator>
#include <QString>

#include <functional>
#include <vector>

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

// Sort keys of one of the two orders, made once per sort and kept as bytes in one block: two
// keys compare as the collator compares their texts (memcmp of the keys). Cheap to compare and
// to free, which a sort of 100,000 names needs.
class SortKeyArena
{
public:
    enum Order { Logical, Plain };
    explicit SortKeyArena(Order order);
    ~SortKeyArena();
    SortKeyArena(const SortKeyArena &) = delete;
    SortKeyArena &operator=(const SortKeyArena &) = delete;

    // Adds the key of `text`; the answer names it.
    int add(const QString &text);
    // Adds the keys of `count` texts at once, made by up to `threads` threads (`text` is called
    // from all of them); the key of text i is named by the answer plus i.
    // Into an empty arena of the logical order, texts that are all printable ASCII take a quicker
    // route (no collator's key is made: their characters' ranks are compared on the texts); an
    // arena so filled compares the keys of other texts added later only roughly (their
    // characters outside printable ASCII rank after all others): keep it for those texts alone.
    int addMany(int count, const std::function<QString(int)> &text, int threads);
    // Adds the key of the next text of a series whose texts come one at a time (a listing's
    // names as its lines arrive), into an arena that holds that series alone: the keys are those
    // addMany makes of the whole series (the quick route while every text so far takes it; the
    // first text that does not makes the keys before it the collator's).
    int addNext(const QString &text);
    int size() const { return int(m_keys.size()); }
    Order order() const { return m_order; }
    // The first sixteen bytes of a key, big-endian: unequal prefixes order their keys.
    struct Prefix {
        quint64 high = 0;
        quint64 low = 0;
        friend bool operator==(const Prefix &, const Prefix &) = default;
        friend bool operator<(const Prefix &a, const Prefix &b)
        {
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        }
    };
    const Prefix &prefix(int key) const { return m_keys[size_t(key)].prefix; }
    // -1, 0 or 1.
    int compare(int a, int b) const;

    // Whether the keys were made by the quick route of addMany.
    bool quick() const { return m_ranks != nullptr; }

    // Readies the logical order on a thread of its own, which ends once done: the collation's data
    // read and its quick route's ranks found (once per process), so that the first sort (a
    // listing's, at start) finds them made instead of waiting for them.
    static void PrepareLogicalOrder();
    // Whether texts of printable ASCII take the quick route in the logical order of a locale (an
    // ICU locale name, such as "cs_CZ").
    static bool HasQuickRoute(const QString &localeName);

    // The ranks of the printable ASCII characters in a collation, when comparing texts of them
    // by their ranks gives the collation's own answers (see StringOrder.cpp).
    struct AsciiRanks;

private:
    // Takes over the keys of `other`, after this arena's own.
    void append(const SortKeyArena &other);
    bool addManyQuick(int count, const std::function<QString(int)> &text, int threads);

    Order m_order;
    struct Key {
        Prefix prefix;
        quint32 offset;
        quint32 length;
    };
    void *m_collator = nullptr; // the ICU collator; null for code-unit order (the C locale)
    std::vector<Key> m_keys;
    std::vector<quint8> m_bytes;
    // The quick route: the ranks, and the texts themselves (a key's offset names its text).
    const AsciiRanks *m_ranks = nullptr;
    std::vector<QString> m_texts;
    QString m_localeName;
};

} // namespace qb
