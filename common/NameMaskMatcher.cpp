// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one name-mask matcher.
//
// A pattern is cut at its "*" runs into segments of fixed length (characters, "?" and sets).
// A name matches when the first segment stands at its start (unless the pattern begins with
// "*"), the last at its end (unless it ends with "*"), and the others, in order, in between.
// Taking each middle segment at its leftmost place is always right for such patterns, so no
// backtracking is needed; each segment is searched with a bit-parallel scan (one machine word
// per 64 positions), which reads every character of the name once.
#include "common/NameMaskMatcher.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <array>

namespace qb
{

namespace
{

using Word = quint64;

// Folds one code point to exactly one, so a folded name keeps its length and its positions agree
// with the original. Masks and names must both be folded here, or equal letters would not compare
// equal.
char32_t foldChar(char32_t c)
{
    if (c < 128)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return char32_t(QChar::toCaseFolded(uint(c)));
}

// Code points of a name; a lone surrogate (a byte that is not UTF-8) stands for itself.
template <typename Out> void decode(QStringView s, Out &out)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        // A pair becomes one code point, so "?" takes the whole character and lengths count
        // characters rather than UTF-16 units.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out.append(QChar::surrogateToUcs4(u, s[i + 1].unicode()));
            ++i;
        } else {
            out.append(char32_t(u));
        }
    }
}

struct CharSet {
    bool negate = false;
    // Code >> 6 picks the word and code & 63 the bit: "a" (97) is bit 33 of word 1.
    std::array<Word, 2> ascii{};             // folded ASCII members
    QList<QPair<char32_t, char32_t>> ranges; // other members, as written and folded

    bool contains(char32_t folded, char32_t original) const
    {
        bool in = false;
        if (folded < 128)
            in = ascii[folded >> 6] >> (folded & 63) & 1;
        if (!in) {
            for (const auto &[lo, hi] : ranges) {
                // Both forms of the name's character are tried because a range is kept as written.
                // With a range U+0410 to U+042F, the name's U+0414 fits as it stands, while its
                // folded form U+0434 lies outside that range.
                if ((folded >= lo && folded <= hi) || (original >= lo && original <= hi)) {
                    in = true;
                    break;
                }
            }
        }
        // Negation is applied last, to the joint result of the bits and the ranges: in "[!a-c]"
        // the character "b" is a member and is therefore refused.
        return in != negate;
    }
};

enum class ElemKind : quint8 { Literal, Any, Set };
struct Elem {
    ElemKind kind = ElemKind::Literal;
    char32_t ch = 0; // folded
    // Index into Compiled::sets; stays -1 for the other kinds.
    int set = -1;
};

// A run of elements without "*", with its bit-parallel search tables.
struct Segment {
    QList<Elem> elems;
    // Words per position mask, 64 elements to a word. A segment of 70 elements needs 2, with
    // element 69 at bit 5 of the second word.
    int words = 0;
    QList<Word> anyMask;            // positions that take any character
    std::array<int, 128> asciiMask; // offset into masks, or -1
    QHash<char32_t, int> otherMask; // offset into masks
    // Rows of `words` words, one row for each distinct literal; bit k of a row is set when element
    // k is that character. The offsets above point to the start of a row.
    QList<Word> masks;
    QList<int> setPositions;

    int size() const { return int(elems.size()); }
};

struct Pattern {
    QList<Segment> segments;
    bool leadingStar = false;
    bool trailingStar = false;
    // The sum of the segments' sizes in code points, the stars counting nothing: "ab*c?" gives 4.
    int minLength = 0;
};

// The two arrays have equal length, and index i means the same character in both. Sets need the
// original beside the folded form.
struct Name {
    QVarLengthArray<char32_t, 256> folded;
    QVarLengthArray<char32_t, 256> original;
    int size() const { return int(folded.size()); }
};

using Text = QList<char32_t>;

// Takes whole code points and must be given folded text on both sides. An equal hash is only a
// candidate; sameText decides.
quint64 hashOf(const char32_t *p, int n)
{
    quint64 h = 1469598103934665603ull; // FNV-1a
    for (int i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

bool sameText(const Text &t, const char32_t *p, int n)
{
    return t.size() == n && std::equal(t.cbegin(), t.cend(), p);
}

// Each character has its own 32 bits, so the order counts and two different pairs never share a
// key.
quint64 pairKey(char32_t a, char32_t b)
{
    return (quint64(a) << 32) | b;
}

} // namespace

// The compiled form of one mask. setMask fills a fresh object and stores it only when done; after
// that the methods only read it, which lets several matchers share it.
struct NameMaskMatcher::Compiled {
    QString mask;
    QString error;
    bool all = false;
    bool empty = true;
    QList<CharSet> sets;
    // Patterns without wildcards, and patterns "*text", found by a hash of their folded text.
    QList<Text> literals;
    QMultiHash<quint64, int> literalIndex;
    QList<Text> suffixes;
    QMultiHash<quint64, int> suffixIndex;
    QList<int> suffixLengths; // distinct lengths of the suffixes, ascending
    // The other patterns, found by the one or two characters they must begin with.
    QList<Pattern> patterns;
    QHash<quint64, QList<int>> byTwoFirst;
    QHash<char32_t, QList<int>> byFirst;
    QList<int> unindexed;

    // `i` must lie inside the name; the callers see to that by comparing lengths first.
    bool elemMatches(const Elem &e, const Name &name, int i) const
    {
        switch (e.kind) {
        case ElemKind::Literal:
            return name.folded[i] == e.ch;
        case ElemKind::Any:
            return true;
        case ElemKind::Set:
            return sets[e.set].contains(name.folded[i], name.original[i]);
        }
        return false;
    }

    // Needs pos + seg.size() to be at most the name's length, as there is no bounds check here.
    bool segmentAt(const Segment &seg, const Name &name, int pos) const
    {
        for (int k = 0; k < seg.size(); ++k) {
            if (!elemMatches(seg.elems[k], name, pos + k))
                return false;
        }
        return true;
    }

    // The end (exclusive) of the leftmost place of `seg` in name[from, limit), or -1.
    int findSegment(const Segment &seg, const Name &name, int from, int limit) const
    {
        // Bit k of `state` means that elements 0 to k match the characters ending at the current
        // one. Searching "ab" in "aab" gives the states 1, 1 and 2; the last holds the final bit,
        // so the answer is 3. The segment must not be empty, which setMask ensures.
        const int m = seg.size();
        if (limit - from < m)
            return -1;
        const int W = seg.words;
        QVarLengthArray<Word, 8> state(W), mask(W);
        std::fill(state.begin(), state.end(), 0);
        const Word lastBit = Word(1) << ((m - 1) & 63);
        for (int i = from; i < limit; ++i) {
            const char32_t c = name.folded[i];
            int offset = -1;
            if (c < 128)
                offset = seg.asciiMask[c];
            else
                offset = seg.otherMask.value(c, -1);
            // An offset of -1 means that no literal of the segment is this character, so only the
            // "?" positions are left.
            for (int w = 0; w < W; ++w)
                mask[w] = seg.anyMask[w] | (offset >= 0 ? seg.masks[offset + w] : 0);
            // Sets are tested per character instead of through the tables, since a negated set can
            // take almost any character and the test also looks at the unfolded form.
            for (const int p : seg.setPositions) {
                if (sets[seg.elems[p].set].contains(c, name.original[i]))
                    mask[p >> 6] |= Word(1) << (p & 63);
            }
            // The 1 shifted into the lowest bit starts a new attempt at each character, beside
            // those already under way.
            Word carry = 1;
            for (int w = 0; w < W; ++w) {
                // The top bit must be saved before the shift drops it; it moves to bit 0 of the
                // next word, which joins positions 63 and 64.
                const Word next = state[w] >> 63;
                state[w] = ((state[w] << 1) | carry) & mask[w];
                carry = next;
            }
            if (state[W - 1] & lastBit)
                return i + 1;
        }
        return -1;
    }

    // Fixes both ends first, then searches what lies between. For "a*b*c" and the name "axbxc",
    // the head leaves pos = 1, the tail leaves limit = 4, and "b" is found in between with its end
    // at 3.
    bool patternMatches(const Pattern &p, const Name &name) const
    {
        const int n = name.size();
        // Beyond saving time, this guarantees that the head and the tail fit into the name without
        // overlapping, as segmentAt requires.
        if (n < p.minLength)
            return false;
        if (p.segments.isEmpty())
            return true; // only stars
        // Without a star the only segment is head and tail at once. The general path would ask for
        // it twice, so "a?c" would fail on "abc" with pos = 3 and limit = 0.
        if (!p.leadingStar && !p.trailingStar && p.segments.size() == 1)
            return n == p.segments[0].size() && segmentAt(p.segments[0], name, 0);
        int first = 0;
        int last = int(p.segments.size());
        int pos = 0;
        int limit = n;
        if (!p.leadingStar) {
            if (!segmentAt(p.segments[0], name, 0))
                return false;
            pos = p.segments[0].size();
            ++first;
        }
        if (!p.trailingStar) {
            const Segment &tail = p.segments[last - 1];
            limit = n - tail.size();
            if (limit < pos || !segmentAt(tail, name, limit))
                return false;
            --last;
        }
        // Each search starts where the previous one ended and stops before the tail, so no
        // character is used twice.
        for (int s = first; s < last; ++s) {
            pos = findSegment(p.segments[s], name, pos, limit);
            if (pos < 0)
                return false;
        }
        return true;
    }

    // Goes from cheap to costly: the flags, then the hashed literals and endings, then the
    // patterns whose first characters fit. One hit is enough, so the order of the mask's parts
    // does not matter.
    bool matches(QStringView text) const
    {
        if (all)
            return true;
        if (empty)
            return false;
        Name name;
        QVarLengthArray<char32_t, 256> cps;
        decode(text, cps);
        name.original = cps;
        name.folded.resize(cps.size());
        for (qsizetype i = 0; i < cps.size(); ++i)
            name.folded[i] = foldChar(cps[i]);
        const int n = name.size();
        if (!literalIndex.isEmpty()) {
            const quint64 h = hashOf(name.folded.constData(), n);
            // Entries with the same key stand together in a QMultiHash, so the loop ends at the
            // first other key. Texts that merely share a hash are all compared.
            for (auto it = literalIndex.constFind(h); it != literalIndex.cend() && it.key() == h; ++it) {
                if (sameText(literals[it.value()], name.folded.constData(), n))
                    return true;
            }
        }
        // The lengths ascend, so the first one longer than the name ends the search. For
        // "notes.txt" (9) and the length 4, the tail starts at 5 and is ".txt".
        for (const int len : suffixLengths) {
            if (len > n)
                break;
            const char32_t *tail = name.folded.constData() + (n - len);
            const quint64 h = hashOf(tail, len);
            for (auto it = suffixIndex.constFind(h); it != suffixIndex.cend() && it.key() == h; ++it) {
                if (sameText(suffixes[it.value()], tail, len))
                    return true;
            }
        }
        auto tryAll = [&](const QList<int> &list) {
            for (const int i : list) {
                if (patternMatches(patterns[i], name))
                    return true;
            }
            return false;
        };
        // A pattern listed here begins with two literals, so a shorter name cannot match it; the
        // length test also guards the reads of folded[0] and folded[1].
        if (n >= 2 && !byTwoFirst.isEmpty()) {
            const auto it = byTwoFirst.constFind(pairKey(name.folded[0], name.folded[1]));
            if (it != byTwoFirst.cend() && tryAll(*it))
                return true;
        }
        if (n >= 1 && !byFirst.isEmpty()) {
            const auto it = byFirst.constFind(name.folded[0]);
            if (it != byFirst.cend() && tryAll(*it))
                return true;
        }
        // Patterns that begin with "*", "?" or a set fit no first character in particular and are
        // tried for every name that gets this far.
        return tryAll(unindexed);
    }
};

namespace
{

// Parses a "[...]" starting at `i` (on the "["); `i` ends after the "]". False with `error`.
bool parseSet(const QList<char32_t> &cps, qsizetype &i, CharSet &set, QString &error)
{
    // `i` moves only on success. After a failure the caller gives up the whole mask, so a
    // half-filled set does no harm.
    qsizetype j = i + 1;
    if (j < cps.size() && cps[j] == '!') {
        set.negate = true;
        ++j;
    }
    // A "]" in first place, also after "!", is a member and does not close the set: "[]a]" holds
    // "]" and "a".
    bool firstMember = true;
    bool any = false;
    auto addRange = [&](char32_t lo, char32_t hi) {
        any = true;
        const char32_t flo = foldChar(lo), fhi = foldChar(hi);
        // Each ASCII member is folded singly, so "[A-C]" sets the bits of a, b and c. The loop
        // stops at 127, where the bits end.
        for (char32_t c = lo; c <= hi && c < 128; ++c) {
            const char32_t f = foldChar(c);
            set.ascii[f >> 6] |= Word(1) << (f & 63);
        }
        // Only the part from 128 upwards goes in here, as the bits above already hold the rest.
        if (hi >= 128)
            set.ranges.append({std::max<char32_t>(lo, 128), hi});
        if (flo <= fhi && (flo != lo || fhi != hi))
            set.ranges.append({flo, fhi});
    };
    while (j < cps.size()) {
        const char32_t c = cps[j];
        if (c == ']' && !firstMember) {
            if (!any) {
                error = QStringLiteral("A set \"[]\" holds no character.");
                return false;
            }
            i = j + 1;
            return true;
        }
        firstMember = false;
        // A "-" makes a range only with a character on both sides, so "[a-]" holds "a" and "-".
        if (j + 2 < cps.size() && cps[j + 1] == '-' && cps[j + 2] != ']') {
            const char32_t hi = cps[j + 2];
            // The ends are compared as written, before folding: "[a-Z]" is refused because "a" is
            // 97 and "Z" is 90.
            if (hi < c) {
                error = QStringLiteral("The range \"%1-%2\" goes backwards.")
                            .arg(QString::fromUcs4(&c, 1), QString::fromUcs4(&hi, 1));
                return false;
            }
            addRange(c, hi);
            j += 3;
        } else {
            addRange(c, c);
            ++j;
        }
    }
    error = QStringLiteral("A \"[\" is not closed by \"]\".");
    return false;
}

// Must run before findSegment uses the segment. For "aba" the row of "a" becomes binary 101 and
// the row of "b" binary 010.
void buildTables(Segment &seg)
{
    const int m = seg.size();
    seg.words = (m + 63) / 64;
    seg.anyMask = QList<Word>(seg.words, 0);
    // The array has no initial values of its own, and -1 is what marks a character without a row.
    seg.asciiMask.fill(-1);
    auto maskOf = [&](char32_t c) -> int {
        int *slot = nullptr;
        int found = -1;
        if (c < 128) {
            slot = &seg.asciiMask[c];
            found = *slot;
        } else {
            found = seg.otherMask.value(c, -1);
        }
        if (found >= 0)
            return found;
        // The row is named by its offset, not by a pointer, because the next resize may move the
        // whole list.
        found = int(seg.masks.size());
        seg.masks.resize(seg.masks.size() + seg.words, 0);
        if (slot)
            *slot = found;
        else
            seg.otherMask.insert(c, found);
        return found;
    };
    for (int k = 0; k < m; ++k) {
        const Elem &e = seg.elems[k];
        const Word bit = Word(1) << (k & 63);
        switch (e.kind) {
        case ElemKind::Literal:
            seg.masks[maskOf(e.ch) + (k >> 6)] |= bit;
            break;
        case ElemKind::Any:
            seg.anyMask[k >> 6] |= bit;
            break;
        case ElemKind::Set:
            seg.setPositions.append(k);
            break;
        }
    }
}

} // namespace

// A matcher without a mask counts as valid and empty, and matches no name.
NameMaskMatcher::NameMaskMatcher() : d(std::make_shared<Compiled>())
{
}

NameMaskMatcher::NameMaskMatcher(const QString &mask) : NameMaskMatcher()
{
    setMask(mask);
}

NameMaskMatcher::~NameMaskMatcher() = default;
// Copies share one Compiled. setMask replaces the pointer instead of changing the object, so the
// other copies keep their mask.
NameMaskMatcher::NameMaskMatcher(const NameMaskMatcher &other) = default;
NameMaskMatcher &NameMaskMatcher::operator=(const NameMaskMatcher &other) = default;
NameMaskMatcher::NameMaskMatcher(NameMaskMatcher &&other) noexcept = default;
NameMaskMatcher &NameMaskMatcher::operator=(NameMaskMatcher &&other) noexcept = default;

// Sorts each part of the mask into one of three stores: plain texts, endings or general patterns.
// The first bad set ends the work with false.
bool NameMaskMatcher::setMask(const QString &mask)
{
    auto c = std::make_shared<Compiled>();
    c->mask = mask;
    QSet<QString> seen;
    QSet<int> suffixLengths;
    // The split comes before any set is read, so ";" separates parts even between brackets.
    const auto parts = QStringView(mask).split(u';');
    for (QStringView part : parts) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        c->empty = false;
        QList<char32_t> cps;
        decode(part, cps);
        Pattern pattern;
        Segment current;
        bool wild = false;
        bool lastWasStar = false;
        bool onlyStarsAndLiterals = true;
        // Skips an empty run, so a stored segment has at least one element; findSegment and the
        // reads of segments[0] rely on it.
        auto closeSegment = [&] {
            if (!current.elems.isEmpty()) {
                pattern.minLength += current.size();
                pattern.segments.append(std::move(current));
                current = Segment();
            }
        };
        for (qsizetype i = 0; i < cps.size();) {
            const char32_t ch = cps[i];
            if (ch == '*') {
                if (i == 0)
                    pattern.leadingStar = true;
                // Only the first star of a run closes a segment, so "a**b" compiles just like
                // "a*b".
                if (!lastWasStar)
                    closeSegment();
                lastWasStar = true;
                wild = true;
                ++i;
                continue;
            }
            lastWasStar = false;
            Elem e;
            if (ch == '?') {
                e.kind = ElemKind::Any;
                wild = true;
                onlyStarsAndLiterals = false;
                ++i;
            } else if (ch == '[') {
                CharSet set;
                QString error;
                // The parts compiled so far are dropped too. The result keeps the mask's text and
                // the error but is otherwise empty, so an invalid mask matches nothing.
                if (!parseSet(cps, i, set, error)) {
                    *c = Compiled();
                    c->mask = mask;
                    c->error = error;
                    d = std::move(c);
                    return false;
                }
                e.kind = ElemKind::Set;
                e.set = int(c->sets.size());
                c->sets.append(set);
                wild = true;
                onlyStarsAndLiterals = false;
            } else {
                e.ch = foldChar(ch);
                ++i;
            }
            current.elems.append(e);
        }
        pattern.trailingStar = lastWasStar;
        closeSegment();
        // Goes on instead of returning, so that an error in a later part is still found: "*;[a" is
        // invalid.
        if (pattern.segments.isEmpty() && pattern.leadingStar) {
            c->all = true; // "*", "**", ...
            continue;
        }
        // Taken as every name, even one without a dot; as an ordinary pattern it would require the
        // dot.
        if (part == u"*.*") {
            c->all = true;
            continue;
        }
        // Text without wildcards, or one text after leading stars, can be looked up by hash. A "?"
        // or a set rules this out, having no fixed text to hash.
        if (!wild || (onlyStarsAndLiterals && pattern.leadingStar && !pattern.trailingStar &&
                      pattern.segments.size() == 1)) {
            Text folded;
            for (const Elem &e : pattern.segments[0].elems)
                folded.append(e.ch);
            QList<Text> &texts = wild ? c->suffixes : c->literals;
            QMultiHash<quint64, int> &index = wild ? c->suffixIndex : c->literalIndex;
            const quint64 h = hashOf(folded.constData(), int(folded.size()));
            // Compared after folding, so "*.JPG;*.jpg" leaves one entry.
            bool known = false;
            for (auto it = index.constFind(h); it != index.cend() && it.key() == h; ++it)
                known = known || texts[it.value()] == folded;
            if (!known) {
                index.insert(h, int(texts.size()));
                texts.append(folded);
                if (wild)
                    suffixLengths.insert(int(folded.size()));
            }
            continue;
        }
        // Identical patterns (after folding) are kept once.
        QString key = QString::number(pattern.leadingStar) + QString::number(pattern.trailingStar);
        // The separator marks where a star stood; without it "x?a*b" and "x?ab" would get the same
        // key.
        for (const Segment &s : pattern.segments) {
            key += u'\x1';
            for (const Elem &e : s.elems)
                key += QString::number(int(e.kind)) + u':' + QString::number(uint(e.ch)) + u':' +
                       QString::number(e.set) + u',';
        }
        if (seen.contains(key))
            continue;
        seen.insert(key);
        for (Segment &s : pattern.segments)
            buildTables(s);
        // The position the pattern will have in the list, so it must be read before the append
        // below.
        const int index = int(c->patterns.size());
        // Counts up to two: "ab*" is listed under both characters, "a?c" and "a*b" under "a"
        // alone, and "?a" or "*a*" under none.
        int leading = 0; // literal characters the name must begin with
        if (!pattern.leadingStar) {
            const QList<Elem> &first = pattern.segments[0].elems;
            while (leading < 2 && leading < first.size() && first[leading].kind == ElemKind::Literal)
                ++leading;
        }
        if (leading == 2)
            c->byTwoFirst[pairKey(pattern.segments[0].elems[0].ch, pattern.segments[0].elems[1].ch)].append(
                index);
        else if (leading == 1)
            c->byFirst[pattern.segments[0].elems[0].ch].append(index);
        else
            c->unindexed.append(index);
        c->patterns.append(std::move(pattern));
    }
    // A QSet has no order, and the search in matches() stops at the first length that is too long,
    // so sorting is required.
    c->suffixLengths = QList<int>(suffixLengths.begin(), suffixLengths.end());
    std::sort(c->suffixLengths.begin(), c->suffixLengths.end());
    d = std::move(c);
    return true;
}

QString NameMaskMatcher::mask() const
{
    return d->mask;
}

bool NameMaskMatcher::isValid() const
{
    // Judges the syntax only: a mask without any part is valid, though it matches nothing.
    return d->error.isEmpty();
}

QString NameMaskMatcher::errorText() const
{
    return d->error;
}

bool NameMaskMatcher::isEmpty() const
{
    // Also true after a failed setMask, so ask isValid() to tell a bad mask from a blank one.
    return d->empty && !d->all;
}

bool NameMaskMatcher::matchesEverything() const
{
    return d->all;
}

bool NameMaskMatcher::matches(QStringView name) const
{
    return d->matches(name);
}

bool NameMaskMatcher::isValidMask(const QString &mask, QString *error)
{
    const NameMaskMatcher m(mask);
    // Written on success as well, so that an older text in `error` is cleared.
    if (error)
        *error = m.errorText();
    return m.isValid();
}

} // namespace qb
