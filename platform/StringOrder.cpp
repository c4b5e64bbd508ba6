// SPDX-License-Identifier: GPL-3.0-or-later
// Collations standing in for the logical and the plain string comparisons of the desktop.
#include "platform/StringOrder.h"

#include "platform/FileName.h"

#include <QLocale>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

namespace qb {

namespace {

bool isCLocale(const QLocale &locale)
{
    return locale.language() == QLocale::C || locale.name() == QLatin1String("C");
}

QLocale userLocale(bool needsRules)
{
    const QLocale system = QLocale::system();
    if (needsRules && isCLocale(system))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

QCollator logicalCollator()
{
    QCollator c(userLocale(true));
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

QCollator localeCollator()
{
    QCollator c(userLocale(false));
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
}

int compareLogical(const QString &a, const QString &b)
{
    thread_local const QCollator collator = logicalCollator();
    return sign(collator.compare(a, b));
}

int compareLocale(const QString &a, const QString &b)
{
    thread_local const QCollator collator = localeCollator();
    return sign(collator.compare(a, b));
}

int compareNameBytes(const QString &a, const QString &b)
{
    const QByteArray ba = fileNameToBytes(a), bb = fileNameToBytes(b);
    return sign(ba.compare(bb));
}

// ---- The quick route of the logical order ----
//
// A collation compares texts of printable ASCII characters as their ranks, one character after
// the other, when each character is one collation element of its own (no contraction, no
// expansion), distinct ranks differ in their primary weights, no character is ignorable and the
// digits lie together: in the numeric mode a run of digits is one element, ordered by its value
// (leading zeros aside) where the digits stand. Keys are then the texts themselves: the first
// bytes of the sequence "rank" per character, "number rank, count of digits, digits" per number
// make the prefix, and the rest is compared on the texts. Collations that break a condition
// (a locale's "ch" or "aa") keep the collator's keys.
struct SortKeyArena::AsciiRanks {
    quint8 rank[128] = {}; // 0 for a character outside printable ASCII
    quint8 numberRank = 0;
};

namespace {

constexpr char16_t FirstPrintable = 0x20, LastPrintable = 0x7E;
// Longer runs of digits are split by the collation: such texts keep its keys.
constexpr int LongestQuickNumber = 200;
constexpr quint8 UnrankedCharacter = 255;
// From this many keys on, a series of keys added one by one grows by LongSeriesStep keys at least.
constexpr size_t LongSeries = 1 << 16;
constexpr size_t LongSeriesStep = 1 << 21;

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

UCollationResult collate(const UCollator *collator, char16_t a, char16_t b)
{
    return ucol_strcoll(collator, reinterpret_cast<const UChar *>(&a), 1, reinterpret_cast<const UChar *>(&b), 1);
}

// Whether a mapping of the collation (a contraction, or a character with a prefix) is made of
// printable ASCII characters only.
bool hasAsciiMapping(const USet *strings)
{
    const int32_t items = uset_getItemCount(strings);
    for (int32_t i = 0; i < items; ++i) {
        UChar32 start = 0, end = 0;
        UChar text[64];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uset_getItem(strings, i, &start, &end, text, 64, &status);
        if (length <= 0)
            continue; // a range of single characters: none of them is a contraction by itself
        if (U_FAILURE(status))
            return true; // a long one: taken for one
        if (std::all_of(text, text + length, [](UChar c) { return c >= FirstPrintable && c <= LastPrintable; }))
            return true;
    }
    return false;
}

// Whether a printable ASCII character of `chars` stands for more than one collation element.
bool expandsAscii(const UCollator *collator, const USet *chars)
{
    for (char16_t c = FirstPrintable; c <= LastPrintable; ++c) {
        if (!uset_contains(chars, c))
            continue;
        UErrorCode status = U_ZERO_ERROR;
        UCollationElements *elements =
            ucol_openElements(collator, reinterpret_cast<const UChar *>(&c), 1, &status);
        int count = 0;
        while (U_SUCCESS(status) && ucol_next(elements, &status) != UCOL_NULLORDER)
            ++count;
        ucol_closeElements(elements);
        if (U_FAILURE(status) || count > 1)
            return true;
    }
    return false;
}

std::unique_ptr<SortKeyArena::AsciiRanks> makeAsciiRanks(const UCollator *collator, const char *localeName)
{
    // The root collation joins and splits no printable ASCII character: only a tailoring can
    // (Czech "ch", Danish "aa"). Its own set is read, not the whole collation's mappings, which
    // take milliseconds to list at every start.
    UErrorCode status = U_ZERO_ERROR;
    USet *tailored = ucol_getTailoredSet(collator, &status);
    const bool mapped = U_FAILURE(status) || hasAsciiMapping(tailored) || expandsAscii(collator, tailored);
    uset_close(tailored);
    if (mapped)
        return nullptr;
    std::vector<char16_t> chars;
    for (char16_t c = FirstPrintable; c <= LastPrintable; ++c) {
        if (ucol_strcoll(collator, reinterpret_cast<const UChar *>(&c), 1, nullptr, 0) == UCOL_EQUAL)
            return nullptr; // ignorable
        chars.push_back(c);
    }
    std::stable_sort(chars.begin(), chars.end(),
                     [&](char16_t a, char16_t b) { return collate(collator, a, b) == UCOL_LESS; });
    // Characters of distinct ranks must differ at the first level already.
    status = U_ZERO_ERROR;
    UCollator *primary = ucol_open(localeName, &status);
    if (U_FAILURE(status)) {
        ucol_close(primary);
        return nullptr;
    }
    ucol_setStrength(primary, UCOL_PRIMARY);
    ucol_setAttribute(primary, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    auto ranks = std::make_unique<SortKeyArena::AsciiRanks>();
    quint8 rank = 2;
    bool sound = true;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && collate(collator, chars[i - 1], chars[i]) != UCOL_EQUAL) {
            sound = sound && collate(primary, chars[i - 1], chars[i]) != UCOL_EQUAL;
            ++rank;
        }
        ranks->rank[chars[i]] = rank;
    }
    ucol_close(primary);
    // The digits side by side, nothing between them.
    const quint8 lowest = ranks->rank[u'0'], highest = ranks->rank[u'9'];
    for (char16_t c = FirstPrintable; c <= LastPrintable; ++c) {
        const quint8 r = ranks->rank[c];
        if (isDigit(c) ? r < lowest || r > highest : r >= lowest && r <= highest)
            sound = false;
    }
    ranks->numberRank = lowest;
    return sound ? std::move(ranks) : nullptr;
}

// The ranks of the collation (null when it has no quick route), made once per locale.
const SortKeyArena::AsciiRanks *asciiRanksOf(const UCollator *collator, const QString &localeName)
{
    // Never destroyed: a thread that readies the order may still run while the process ends.
    static auto *const mutex = new std::mutex;
    static auto *const made = new QHash<QString, std::shared_ptr<const SortKeyArena::AsciiRanks>>;
    std::lock_guard lock(*mutex);
    auto known = made->constFind(localeName);
    if (known == made->cend())
        known = made->insert(localeName, makeAsciiRanks(collator, localeName.toLatin1().constData()));
    return known->get();
}

quint8 rankOf(const SortKeyArena::AsciiRanks &ranks, char16_t c)
{
    return c < 128 && ranks.rank[c] ? ranks.rank[c] : UnrankedCharacter;
}

// Whether every character is ranked and no number is too long.
bool takesQuickRoute(const SortKeyArena::AsciiRanks &ranks, QStringView text)
{
    int digits = 0;
    for (const QChar q : text) {
        const char16_t c = q.unicode();
        if (c >= 128 || !ranks.rank[c])
            return false;
        digits = isDigit(c) ? digits + 1 : 0;
        if (digits > LongestQuickNumber)
            return false;
    }
    return true;
}

// The end of the number that starts at `at`, and where its digits start without leading zeros.
qsizetype numberEnd(QStringView text, qsizetype at, qsizetype &significant)
{
    while (at < text.size() && text[at] == u'0')
        ++at;
    significant = at;
    while (at < text.size() && isDigit(text[at].unicode()))
        ++at;
    return at;
}

SortKeyArena::Prefix quickPrefix(const SortKeyArena::AsciiRanks &ranks, QStringView text)
{
    quint8 bytes[16] = {};
    int n = 0;
    for (qsizetype i = 0; i < text.size() && n < 16;) {
        const char16_t c = text[i].unicode();
        if (!isDigit(c)) {
            bytes[n++] = rankOf(ranks, c);
            ++i;
            continue;
        }
        qsizetype from = 0;
        const qsizetype end = numberEnd(text, i, from);
        bytes[n++] = ranks.numberRank;
        if (n < 16)
            bytes[n++] = quint8(std::min<qsizetype>(end - from, 255));
        for (qsizetype d = from; d < end && n < 16; ++d)
            bytes[n++] = quint8(text[d].unicode());
        i = end;
    }
    SortKeyArena::Prefix prefix;
    for (int i = 0; i < 16; ++i) {
        quint64 &half = i < 8 ? prefix.high : prefix.low;
        half = (half << 8) | bytes[i];
    }
    return prefix;
}

// The order of the prefix's sequence over the whole texts.
int compareRanked(const SortKeyArena::AsciiRanks &ranks, QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t ca = a[i].unicode(), cb = b[j].unicode();
        const bool da = isDigit(ca), db = isDigit(cb);
        const quint8 ra = da ? ranks.numberRank : rankOf(ranks, ca), rb = db ? ranks.numberRank : rankOf(ranks, cb);
        if (ra != rb)
            return ra < rb ? -1 : 1;
        if (!da || !db) {
            ++i;
            ++j;
            continue;
        }
        qsizetype fromA = 0, fromB = 0;
        const qsizetype endA = numberEnd(a, i, fromA), endB = numberEnd(b, j, fromB);
        if (endA - fromA != endB - fromB)
            return endA - fromA < endB - fromB ? -1 : 1;
        for (qsizetype d = 0; d < endA - fromA; ++d)
            if (a[fromA + d] != b[fromB + d])
                return a[fromA + d] < b[fromB + d] ? -1 : 1;
        i = endA;
        j = endB;
    }
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

} // namespace

// The collators above are ICU collators inside QCollator; the arena opens the same rules
// (locale, normalisation, strength by letter case, numeric mode, punctuation not ignored) to
// write the keys into its own block.
namespace {

// The ICU collator of an order in a locale (an ICU name: "de_DE"), or null.
UCollator *openCollator(const QByteArray &localeName, SortKeyArena::Order order)
{
    const bool logical = order == SortKeyArena::Logical;
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(localeName.constData(), &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, logical ? UCOL_SECONDARY : UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, logical ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

QString icuLocaleName(const QLocale &locale)
{
    return locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_'));
}

} // namespace

SortKeyArena::SortKeyArena(Order order) : m_order(order)
{
    const QLocale locale = userLocale(order == Logical);
    m_keys.reserve(1024);
    m_bytes.reserve(32 * 1024);
    if (isCLocale(locale))
        return; // code-unit order, case counting: the key is the text's UTF-16, big-endian
    m_localeName = icuLocaleName(locale);
    m_collator = openCollator(m_localeName.toLatin1(), order);
}

SortKeyArena::~SortKeyArena()
{
    if (m_collator)
        ucol_close(static_cast<UCollator *>(m_collator));
}

void SortKeyArena::PrepareLogicalOrder()
{
    // The locale is read here: the thread touches ICU alone, whatever the process is doing.
    const QLocale locale = userLocale(true);
    if (isCLocale(locale))
        return;
    const QString name = icuLocaleName(locale);
    std::thread([name] {
        if (UCollator *collator = openCollator(name.toLatin1(), Logical)) {
            asciiRanksOf(collator, name);
            ucol_close(collator);
        }
    }).detach();
}

bool SortKeyArena::HasQuickRoute(const QString &localeName)
{
    UCollator *collator = openCollator(localeName.toLatin1(), Logical);
    if (!collator)
        return false;
    const bool quick = asciiRanksOf(collator, localeName) != nullptr;
    ucol_close(collator);
    return quick;
}

int SortKeyArena::add(const QString &text)
{
    if (m_ranks) {
        m_keys.push_back({quickPrefix(*m_ranks, text), quint32(m_texts.size()), quint32(text.size())});
        m_texts.push_back(text);
        return int(m_keys.size() - 1);
    }
    const size_t offset = m_bytes.size();
    if (m_collator) {
        const auto *units = reinterpret_cast<const UChar *>(text.utf16());
        const int32_t length = int32_t(text.size());
        m_bytes.resize(offset + 64 + size_t(length) * 4);
        int32_t needed = ucol_getSortKey(static_cast<UCollator *>(m_collator), units, length, m_bytes.data() + offset,
                                         int32_t(m_bytes.size() - offset));
        if (needed > int32_t(m_bytes.size() - offset)) {
            m_bytes.resize(offset + size_t(needed));
            needed = ucol_getSortKey(static_cast<UCollator *>(m_collator), units, length, m_bytes.data() + offset, needed);
        }
        m_bytes.resize(offset + size_t(std::max(needed, 0)));
    } else {
        for (const QChar c : text) {
            m_bytes.push_back(quint8(c.unicode() >> 8));
            m_bytes.push_back(quint8(c.unicode() & 0xFF));
        }
    }
    Key key{{}, quint32(offset), quint32(m_bytes.size() - offset)};
    for (quint32 i = 0; i < 16; ++i) {
        quint64 &half = i < 8 ? key.prefix.high : key.prefix.low;
        half = (half << 8) | (i < key.length ? m_bytes[offset + i] : 0);
    }
    m_keys.push_back(key);
    return int(m_keys.size() - 1);
}

int SortKeyArena::addMany(int count, const std::function<QString(int)> &text, int threads)
{
    const int first = int(m_keys.size());
    if (addManyQuick(count, text, threads))
        return first;
    const int parts = std::clamp(std::min(threads, count / 16384), 1, 16);
    if (parts == 1 || m_ranks) {
        for (int i = 0; i < count; ++i)
            add(text(i));
        return first;
    }
    // Each part with an arena (and a collator) of its own, then joined in order.
    std::vector<std::unique_ptr<SortKeyArena>> made;
    std::vector<std::thread> helpers;
    for (int part = 0; part < parts; ++part) {
        made.push_back(std::make_unique<SortKeyArena>(m_order));
        SortKeyArena *into = made.back().get();
        const int from = int(qint64(count) * part / parts), to = int(qint64(count) * (part + 1) / parts);
        helpers.emplace_back([into, from, to, &text] {
            into->m_keys.reserve(size_t(to - from));
            for (int i = from; i < to; ++i)
                into->add(text(i));
        });
    }
    for (std::thread &h : helpers)
        h.join();
    size_t bytes = m_bytes.size(), keys = m_keys.size();
    for (const auto &part : made) {
        bytes += part->m_bytes.size();
        keys += part->m_keys.size();
    }
    m_bytes.reserve(bytes);
    m_keys.reserve(keys);
    for (const auto &part : made)
        append(*part);
    return first;
}

int SortKeyArena::addNext(const QString &text)
{
    if (m_keys.empty() && !m_ranks && m_order == Logical && m_collator)
        m_ranks = asciiRanksOf(static_cast<UCollator *>(m_collator), m_localeName);
    // A long series grows its lists in large steps, each a mapping of its own (its pages are
    // made as keys fill them), not by doublings that leave their smaller blocks in the heap.
    if (m_keys.size() == m_keys.capacity() && m_keys.size() >= LongSeries) {
        const size_t room = std::max(2 * m_keys.size(), LongSeriesStep);
        m_keys.reserve(room);
        if (m_ranks)
            m_texts.reserve(room);
    }
    if (m_ranks && !takesQuickRoute(*m_ranks, text)) {
        const std::vector<QString> texts = std::exchange(m_texts, {});
        m_ranks = nullptr;
        m_keys.clear();
        for (const QString &t : texts)
            add(t);
    }
    return add(text);
}

bool SortKeyArena::addManyQuick(int count, const std::function<QString(int)> &text, int threads)
{
    if (m_order != Logical || !m_collator || !m_keys.empty() || count <= 0)
        return false;
    const AsciiRanks *ranks = asciiRanksOf(static_cast<UCollator *>(m_collator), m_localeName);
    if (!ranks)
        return false;
    m_keys.resize(size_t(count));
    m_texts.resize(size_t(count));
    std::atomic<bool> refused{false};
    const auto makePart = [&](int from, int to) {
        for (int i = from; i < to && !refused; ++i) {
            QString t = text(i);
            if (!takesQuickRoute(*ranks, t)) {
                refused = true;
                return;
            }
            m_keys[size_t(i)] = {quickPrefix(*ranks, t), quint32(i), quint32(t.size())};
            m_texts[size_t(i)] = std::move(t);
        }
    };
    const int parts = std::clamp(std::min(threads, count / 16384), 1, 16);
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part) {
        const int from = int(qint64(count) * part / parts), to = int(qint64(count) * (part + 1) / parts);
        try {
            helpers.emplace_back(makePart, from, to);
        } catch (const std::system_error &) {
            makePart(from, to); // no thread to be had: this one makes the part
        }
    }
    makePart(0, int(qint64(count) / parts));
    for (std::thread &h : helpers)
        h.join();
    if (refused) {
        m_keys.clear();
        m_texts.clear();
        return false;
    }
    m_ranks = ranks;
    return true;
}

void SortKeyArena::append(const SortKeyArena &other)
{
    const auto shift = quint32(m_bytes.size());
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    for (Key key : other.m_keys) {
        key.offset += shift;
        m_keys.push_back(key);
    }
}

int SortKeyArena::compare(int a, int b) const
{
    const Key &ka = m_keys[size_t(a)], &kb = m_keys[size_t(b)];
    if (!(ka.prefix == kb.prefix))
        return ka.prefix < kb.prefix ? -1 : 1;
    if (m_ranks)
        return compareRanked(*m_ranks, m_texts[ka.offset], m_texts[kb.offset]);
    const int r = std::memcmp(m_bytes.data() + ka.offset, m_bytes.data() + kb.offset, std::min(ka.length, kb.length));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return ka.length < kb.length ? -1 : ka.length > kb.length ? 1 : 0;
}

} // namespace qb
