// SPDX-License-Identifier: GPL-3.0-or-later
// HAVAL with a chosen number of passes (3, 4 or 5) and output length (128 to 256 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb {

class HavalHash
{
public:
    HavalHash(int passes, int bits);
    void update(const std::uint8_t *data, std::size_t size);
    std::vector<std::uint8_t> final();

private:
    void compress(const std::uint8_t *block);
    void tailor();

    int m_passes;
    int m_bits;
    std::uint32_t m_state[8];
    std::uint64_t m_byteCount = 0;
    std::uint8_t m_buffer[128];
    std::size_t m_buffered = 0;
};

} // namespace qb
