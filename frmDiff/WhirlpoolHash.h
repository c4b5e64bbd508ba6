// SPDX-License-Identifier: GPL-3.0-or-later
// Whirlpool in its 2001 revision ("Whirlpool-T") and, for cross-checks, its final ISO form:
// the two differ only in the circulant diffusion matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb {

class WhirlpoolHash
{
public:
    enum class Version { T2001, Final };
    explicit WhirlpoolHash(Version version);
    void update(const std::uint8_t *data, std::size_t size);
    std::vector<std::uint8_t> final();

private:
    void compress(const std::uint8_t *block);

    const std::uint64_t (*m_tables)[256];
    std::uint64_t m_hash[8] = {};
    std::uint64_t m_byteCount = 0; // lengths beyond 2^64 bits do not occur for files here
    std::uint8_t m_buffer[64];
    std::size_t m_buffered = 0;
};

} // namespace qb
