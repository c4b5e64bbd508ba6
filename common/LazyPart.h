// SPDX-License-Identifier: GPL-3.0-or-later
// A part of a value that few values have, made the first time it is written: a value itself
// (copying it copies the part), one pointer while absent. Read while absent, it gives T's defaults.
#pragma once

#include <memory>
#include <utility>

namespace qb {

template <typename T>
class TLazyPart
{
public:
    TLazyPart() = default;
    TLazyPart(const TLazyPart &other) : m_part(other.m_part ? std::make_unique<T>(*other.m_part) : nullptr) {}
    TLazyPart &operator=(const TLazyPart &other)
    {
        if (this != &other)
            m_part = other.m_part ? std::make_unique<T>(*other.m_part) : nullptr;
        return *this;
    }
    TLazyPart(TLazyPart &&) noexcept = default;
    TLazyPart &operator=(TLazyPart &&) noexcept = default;

    bool has() const { return bool(m_part); }
    void set(T &&part) { m_part = std::make_unique<T>(std::move(part)); }
    // The part, made when first asked for (to write it), by its own initialisers (make_unique
    // would clear it all first: a listing makes a hundred thousand).
    T &get()
    {
        if (!m_part)
            m_part.reset(new T);
        return *m_part;
    }
    // The part, or T's defaults.
    const T &get() const
    {
        static const T none;
        return m_part ? *m_part : none;
    }
    // Lets the part go, handing it over.
    T take()
    {
        T part = m_part ? std::move(*m_part) : T();
        m_part.reset();
        return part;
    }
    void reset() { m_part.reset(); }

private:
    std::unique_ptr<T> m_part;
};

} // namespace qb
