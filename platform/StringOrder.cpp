// SPDX-License-Identifier: GPL-3.0-or-later
// Collations standing in for the logical and the plain string comparisons of the desktop.
#include "platform/StringOrder.h"

#include "platform/FileName.h"

#include <QLocale>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <unicode/ucol.h>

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

// The collators above are ICU collators inside QCollator; the arena opens the same rules
// (locale, normalisation, strength by letter case, numeric mode, punctuation not ignored) to
// write the keys into its own block.
SortKeyArena::SortKeyArena(Order order) : m_order(order)
{
    const QLocale locale = userLocale(order == Logical);
    m_keys.reserve(1024);
    m_bytes.reserve(32 * 1024);
    if (isCLocale(locale))
        return; // code-unit order, case counting: the key is the text's UTF-16, big-endian
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1().constData(), &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, order == Logical ? UCOL_SECONDARY : UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, order == Logical ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    m_collator = collator;
}

SortKeyArena::~SortKeyArena()
{
    if (m_collator)
        ucol_close(static_cast<UCollator *>(m_collator));
}

int SortKeyArena::add(const QString &text)
{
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
    const int parts = std::clamp(std::min(threads, count / 16384), 1, 16);
    if (parts == 1) {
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
    const int r = std::memcmp(m_bytes.data() + ka.offset, m_bytes.data() + kb.offset, std::min(ka.length, kb.length));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return ka.length < kb.length ? -1 : ka.length > kb.length ? 1 : 0;
}

} // namespace qb
