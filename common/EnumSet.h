// SPDX-License-Identifier: GPL-3.0-or-later
// A set of the values of a small enumeration, one bit per ordinal (bit n = ordinal n), so that
// the raw bits equal the masks the program stores and exchanges.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace qb
{

template <typename E, typename Bits = std::uint32_t> class EnumSet
{
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values)
    {
        for (E v : values)
            m_bits |= bit(v);
    }
    static constexpr EnumSet fromBits(Bits bits)
    {
        EnumSet s;
        s.m_bits = bits;
        return s;
    }

    constexpr Bits bits() const { return m_bits; }
    constexpr bool contains(E v) const { return (m_bits & bit(v)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr EnumSet &insert(E v)
    {
        m_bits |= bit(v);
        return *this;
    }
    constexpr EnumSet &remove(E v)
    {
        m_bits &= Bits(~bit(v));
        return *this;
    }
    constexpr EnumSet operator|(EnumSet o) const { return fromBits(Bits(m_bits | o.m_bits)); }
    constexpr EnumSet operator|(E v) const { return fromBits(Bits(m_bits | bit(v))); }
    constexpr bool operator==(const EnumSet &) const = default;

private:
    static constexpr Bits bit(E v) { return Bits(Bits(1) << static_cast<std::underlying_type_t<E>>(v)); }
    Bits m_bits = 0;
};

} // namespace qb
